/*
 * Turns the programs' backslash names into native UTF-8 paths and resolves them. CanonicalPath
 * calls realpath on the whole path and, when that fails, on its folder alone, appending the last
 * name. ProgramFilePath puts the executable's folder, read from the /proc/self/exe link, in front
 * of relative names.
 */
#include "platform/os/Paths.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os/OSError.h"
#include "platform/os/Text.h"

namespace {

// The link that names the running executable.
constexpr const char* SelfExecutableLink = "/proc/self/exe";

}  // namespace

std::string NativePath(std::string_view path) {
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::string NativePath(std::u16string_view path) { return NativePath(WideToUtf8(path)); }

std::u16string ChangeFileExt(std::u16string_view path, std::u16string_view extension) {
  const size_t nameStart = path.find_last_of(u"/\\");
  const size_t dot = path.rfind(u'.');
  // A dot counts only inside the last name: for "a.b/c" the dot lies before the last slash, so
  // ".x" is appended, giving "a.b/c.x".
  const bool hasExtension = dot != std::u16string_view::npos && (nameStart == std::u16string_view::npos || dot > nameStart);
  return std::u16string(hasExtension ? path.substr(0, dot) : path) + std::u16string(extension);
}

std::string CanonicalPath(std::string_view path) {
  const std::string native = NativePath(path);
  if (native.empty()) return native;
  if (char* resolved = ::realpath(native.c_str(), nullptr)) {
    std::string result(resolved);
    std::free(resolved);
    return result;
  }
  const size_t slash = native.rfind('/');
  // Splitting off the last name this way gives folder "." for "x" and "/" for "/x", so realpath
  // never gets an empty folder.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : native.substr(0, slash);
  const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return native;
  if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
    std::string result(resolved);
    std::free(resolved);
    // The root resolves to "/", so the name is appended without a second slash.
    return result == "/" ? "/" + name : result + "/" + name;
  }
  return native;
}

std::string ExecutableFolder() {
  std::vector<char> target(256);
  for (;;) {
    ssize_t length = ::readlink(SelfExecutableLink, target.data(), target.size());
    if (length < 0) throw EOSError(errno, "read the link", SelfExecutableLink);
    // readlink writes no terminator and silently truncates, so a result that fills the buffer may
    // be cut short; the buffer doubles and the read repeats.
    if (size_t(length) < target.size()) {
      std::string path(target.data(), size_t(length));
      return path.substr(0, path.rfind('/') + 1);
    }
    target.resize(target.size() * 2);
  }
}

std::string ProgramFilePath(std::u16string_view path) {
  std::string native = NativePath(path);
  if (!native.empty() && native.front() == '/') return native;
  return ExecutableFolder() + native;
}

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string result = folder && *folder ? folder : "/tmp";
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}
