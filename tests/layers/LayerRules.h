// The README's layer table read as rules, and the check of a source file's
// #include lines against them.
//
// Every library is compiled with the whole source root on its include path,
// so nothing in the build stops a lower folder from including a higher one:
// the link order only catches it when the higher code is also called. These
// functions give the table in the README's "## Folders" section the force of
// a rule. Its first column names a row's folders, its third what the row may
// use: folders (`X`, or "`X` and the folders before it": X and the folders
// of every row listed above X's row) and outside libraries by name. A
// source file belongs to the row whose folder is the longest prefix of its
// path, and may use exactly what its row names plus its own row's folders.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace layers {

// One row of the table.
struct TLayerRow {
  std::vector<std::string> Folders;       // the first column's folders
  std::set<std::string> UsableFolders;    // the third column's folders, "before it" spelled out
  std::set<std::string> UsableLibraries;  // the third column's outside libraries
  std::vector<std::string> Unreadable;    // third-column phrases that name neither
  std::string Uses;                       // the third column as written, for messages
};

struct TLayerTable {
  std::vector<TLayerRow> Rows;  // in the README's order: from the bottom layer up

  // The row holding the path, or nullptr when no row's folder is a prefix of
  // it; `folder` receives the matching folder.
  const TLayerRow* RowOf(std::string_view path, std::string* folder = nullptr) const;
};

// Reads the table of the "## Folders" section; throws std::runtime_error
// when the section or its table is missing.
TLayerTable ReadLayerTable(std::string_view readme);

// One #include line of a source file.
struct TInclude {
  int32_t Line = 0;   // counted from 1
  std::string Text;   // the line as written, trimmed
  std::string Name;   // between the quotes or the angle brackets
  bool Quoted = false;
};

std::vector<TInclude> FindIncludes(std::string_view source);

// The names the table gives the outside libraries.
inline constexpr std::string_view CppLibrary = "the C++ library";
inline constexpr std::string_view OperatingSystem = "the operating system";

// The outside library an angle include belongs to, by the table's name for
// it; empty when it is none the checker knows.
std::string LibraryOfHeader(std::string_view header);

// An include that breaks the table.
struct TViolation {
  std::string File;
  int32_t Line = 0;
  std::string Include;
  std::string Rule;  // the rule broken, in words
};

// Whether a path from the source root names a file of the tree.
using TFileExists = std::function<bool(const std::string& path)>;

// Every include of the file at `path` (from the source root) that its row
// does not allow.
std::vector<TViolation> CheckIncludes(const TLayerTable& table, const std::string& path,
                                      std::string_view source, const TFileExists& fileExists);

// The rows holding folders under one of the scopes whose third column has
// phrases the checker cannot read: their files could not be checked.
std::vector<std::string> UnreadableRows(const TLayerTable& table, const std::vector<std::string>& scopes);

// One line per violation: "file:line: include: rule" (just "file: rule"
// for a file outside every row).
std::string Describe(const std::vector<TViolation>& violations);

}  // namespace layers
