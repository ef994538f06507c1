/*
 * Creates a uniquely named folder under the temporary folder with mkdtemp and, on request, points
 * TMPDIR at it while remembering any earlier value. On destruction it restores or unsets TMPDIR,
 * then deletes the folder with its contents.
 */
#include "platform/os/ScratchFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/os/OSError.h"
#include "platform/os/Paths.h"

TScratchFolder::TScratchFolder(bool asTemporaryFolder) : FSetsTemporaryFolder(asTemporaryFolder) {
  std::string pattern = TemporaryFolder() + "/scratch-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) throw EOSError(errno, "create folder", pattern);
  FPath = name.data();
  if (!asTemporaryFolder) return;
  if (const char* old = std::getenv("TMPDIR")) FOldTemporaryFolder = old;
  ::setenv("TMPDIR", FPath.c_str(), 1);
}

TScratchFolder::~TScratchFolder() {
  if (FSetsTemporaryFolder) {
    if (FOldTemporaryFolder)
      ::setenv("TMPDIR", FOldTemporaryFolder->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  // Errors are ignored so that the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

std::vector<std::string> TScratchFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(FPath))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
