// Paths of the programs' files.
//
// The programs name their files the way they were written for, with
// backslashes ("Database\DaybookDB.ZIX") and relative to the folder of the
// executable. These helpers turn such names into the file system's own
// (UTF-8, slashes).
#pragma once

#include <string>
#include <string_view>

// The path with every backslash turned into a slash. The 8-bit form takes
// UTF-8; the wide form converts to it.
std::string NativePath(std::string_view path);
std::string NativePath(std::u16string_view path);

// The path with the extension of its last name (from its last dot on)
// replaced by extension, or extension appended when that name has none.
std::u16string ChangeFileExt(std::u16string_view path, std::u16string_view extension);

// The one name of a file however it was spelt: the real path of an
// existing file (symbolic links, "." and ".." resolved, relative to the
// current folder), or the real path of its folder plus the name for a file
// not yet made; the native path as it stands when not even the folder
// exists. Names that differ only in letter case stay different.
std::string CanonicalPath(std::string_view path);

// The folder of the running executable, ending in a slash.
std::string ExecutableFolder();

// A program's file name in the file system: an absolute name stays as it
// is, a relative one counts from the executable's folder.
std::string ProgramFilePath(std::u16string_view path);

// The folder for temporary files: $TMPDIR when set and not empty, else /tmp;
// without a trailing slash.
std::string TemporaryFolder();
