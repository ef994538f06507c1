// A private folder for tests that touch files.
//
// It is made under the temporary folder with a unique name and removed,
// with everything in it, when the object is freed. With asTemporaryFolder
// it also stands in as $TMPDIR for its lifetime, so that a test sees every
// temporary file the code under test makes, and no other program's.
#pragma once

#include <optional>
#include <string>
#include <vector>

class TScratchFolder {
 public:
  explicit TScratchFolder(bool asTemporaryFolder = false);
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  ~TScratchFolder();

  // The folder, without a trailing slash.
  const std::string& Path() const { return FPath; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const { return FPath + "/" + name; }
  // The names of the entries in the folder, sorted.
  std::vector<std::string> Entries() const;

 private:
  std::string FPath;
  std::optional<std::string> FOldTemporaryFolder;
  bool FSetsTemporaryFolder;
};
