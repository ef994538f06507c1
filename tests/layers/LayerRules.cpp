#include "tests/layers/LayerRules.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace layers {

namespace {

// The heading of the README section that holds the table.
constexpr std::string_view FoldersHeading = "## Folders";

// The third column's phrase that takes in the rows listed above a folder's.
constexpr std::string_view BeforeItSuffix = "and the folders before it";

// The outside libraries a third column may name, as the table names them.
constexpr std::string_view KnownLibraries[] = {CppLibrary, "ICU", "zlib", "bzip2", "Qt", OperatingSystem};

// Headers of the C library that C++ also offers under their C names.
constexpr std::string_view CHeaders[] = {
    "assert.h", "complex.h", "ctype.h",    "errno.h",   "fenv.h",     "float.h",    "inttypes.h", "iso646.h",
    "limits.h", "locale.h",  "math.h",     "setjmp.h",  "signal.h",   "stdalign.h", "stdarg.h",   "stdatomic.h",
    "stdbool.h", "stddef.h", "stdint.h",   "stdio.h",   "stdlib.h",   "stdnoreturn.h", "string.h", "tgmath.h",
    "threads.h", "time.h",   "uchar.h",    "wchar.h",   "wctype.h"};

// Headers and header folders of the operating system's own interface.
constexpr std::string_view OperatingSystemHeaders[] = {
    "unistd.h", "fcntl.h",  "pthread.h", "dlfcn.h", "dirent.h",  "poll.h",  "sched.h",
    "pwd.h",    "grp.h",    "termios.h", "netdb.h", "spawn.h",   "syslog.h", "semaphore.h",
    "sys/",     "net/",     "netinet/",  "arpa/",   "linux/",    "asm/"};

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator)) {
    parts.push_back(Trim(text.substr(0, at)));
    text.remove_prefix(at + separator.size());
  }
  parts.push_back(Trim(text));
  return parts;
}

// The words between backticks.
std::vector<std::string> Quoted(std::string_view cell) {
  std::vector<std::string> words;
  for (auto open = cell.find('`'); open != std::string_view::npos; open = cell.find('`')) {
    const auto close = cell.find('`', open + 1);
    if (close == std::string_view::npos) break;
    words.emplace_back(cell.substr(open + 1, close - open - 1));
    cell.remove_prefix(close + 1);
  }
  return words;
}

// The folder a phrase names when it is exactly one folder in backticks.
std::string FolderOf(std::string_view phrase) {
  if (phrase.size() < 3 || phrase.front() != '`' || phrase.back() != '`') return {};
  const auto folder = phrase.substr(1, phrase.size() - 2);
  return folder.find('`') == std::string_view::npos ? std::string(folder) : std::string();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Whether the path lies in the folder: the folder itself or below it, never
// a folder whose name merely starts the same way.
bool InFolder(std::string_view path, std::string_view folder) {
  return StartsWith(path, folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The cells of a table line, without the outer bars.
std::vector<std::string_view> Cells(std::string_view line) {
  line = Trim(line);
  line.remove_prefix(1);
  if (!line.empty() && line.back() == '|') line.remove_suffix(1);
  return Split(line, "|");
}

bool IsSeparatorLine(std::string_view line) { return line.find_first_not_of("|-: \t\r") == std::string_view::npos; }

// The index of the row naming the folder, or -1.
int32_t RowIndexOf(const std::vector<TLayerRow>& rows, const std::string& folder) {
  for (size_t index = 0; index < rows.size(); ++index)
    if (std::ranges::find(rows[index].Folders, folder) != rows[index].Folders.end()) return int32_t(index);
  return -1;
}

// Adds to the row what one phrase of its third column names; a phrase that
// names no row's folder and no library the checker knows is kept aside.
void ReadUse(const std::vector<TLayerRow>& rows, std::string_view phrase, TLayerRow& row) {
  if (EndsWith(phrase, BeforeItSuffix)) {
    const std::string folder = FolderOf(Trim(phrase.substr(0, phrase.size() - BeforeItSuffix.size())));
    const int32_t index = RowIndexOf(rows, folder);
    if (folder.empty() || index < 0) {
      row.Unreadable.emplace_back(phrase);
      return;
    }
    row.UsableFolders.insert(folder);
    for (int32_t before = 0; before < index; ++before)
      row.UsableFolders.insert(rows[before].Folders.begin(), rows[before].Folders.end());
    return;
  }
  for (const auto part : Split(phrase, " and ")) {
    const std::string folder = FolderOf(part);
    if (!folder.empty() && RowIndexOf(rows, folder) >= 0)
      row.UsableFolders.insert(folder);
    else if (std::ranges::find(KnownLibraries, part) != std::end(KnownLibraries))
      row.UsableLibraries.emplace(part);
    else
      row.Unreadable.emplace_back(part);
  }
}

// The list of what a row may use, for a message.
std::string UsesOf(const TLayerRow& row) { return row.Uses.empty() ? "nothing else" : row.Uses; }

std::string RowName(const TLayerRow& row) {
  std::string name;
  for (const auto& folder : row.Folders) name += (name.empty() ? "`" : ", `") + folder + "`";
  return name;
}

// Why a quoted include breaks the table, or empty when it does not.
std::string CheckQuoted(const TLayerTable& table, const TLayerRow& row, const std::string& name,
                        const TFileExists& fileExists) {
  const auto parts = Split(name, "/");
  const bool walksAround = std::ranges::any_of(parts, [](std::string_view part) {
    return part.empty() || part == "." || part == "..";
  });
  if (name.empty() || name.front() == '/' || walksAround)
    return "a quoted include must be a plain path from the source root";
  if (!fileExists(name)) return "no file of the tree has this path from the source root";
  std::string folder;
  const TLayerRow* owner = table.RowOf(name, &folder);
  if (owner == nullptr) return "the file lies in a folder no row of the README's layer table names";
  if (owner == &row || row.UsableFolders.contains(folder)) return {};
  return "the row " + RowName(row) + " may use its own folder and [" + UsesOf(row) + "], not `" + folder + "`";
}

// Why an angle include breaks the table, or empty when it does not.
std::string CheckAngled(const TLayerRow& row, const std::string& name) {
  const std::string library = LibraryOfHeader(name);
  if (library.empty()) return "a header of no outside library the README's layer table names";
  // Every folder is written in C++: its library is the language's, not a layer.
  if (library == CppLibrary) return {};
  if (row.UsableLibraries.contains(library)) return {};
  return "the row " + RowName(row) + " may use its own folder and [" + UsesOf(row) + "], not " + library;
}

}  // namespace

const TLayerRow* TLayerTable::RowOf(std::string_view path, std::string* folder) const {
  const TLayerRow* found = nullptr;
  size_t longest = 0;
  for (const auto& row : Rows)
    for (const auto& candidate : row.Folders)
      if (InFolder(path, candidate) && candidate.size() > longest) {
        found = &row;
        longest = candidate.size();
        if (folder != nullptr) *folder = candidate;
      }
  return found;
}

TLayerTable ReadLayerTable(std::string_view readme) {
  std::vector<std::string_view> tableLines;
  bool inSection = false;
  for (const auto line : Lines(readme)) {
    const auto trimmed = Trim(line);
    if (StartsWith(trimmed, "## ")) {
      if (inSection) break;
      inSection = trimmed == FoldersHeading;
    } else if (inSection && StartsWith(trimmed, "|")) {
      tableLines.push_back(trimmed);
    }
  }
  // The first line is the heading row, the second the separator.
  if (tableLines.size() < 3 || !IsSeparatorLine(tableLines[1]))
    throw std::runtime_error("the README has no table under \"" + std::string(FoldersHeading) + "\"");
  TLayerTable table;
  std::vector<std::string_view> usesCells;
  for (size_t index = 2; index < tableLines.size(); ++index) {
    const auto cells = Cells(tableLines[index]);
    if (cells.size() < 3) throw std::runtime_error("a row of the layer table has fewer than three columns");
    TLayerRow row;
    row.Folders = Quoted(cells.front());
    row.Uses = std::string(cells.back());
    if (row.Folders.empty()) throw std::runtime_error("a row of the layer table names no folder");
    table.Rows.push_back(std::move(row));
    usesCells.push_back(cells.back());
  }
  // Every row's folders must be known before a third column can refer to a
  // row listed after its own.
  for (size_t index = 0; index < table.Rows.size(); ++index)
    for (const auto phrase : Split(usesCells[index], ","))
      if (!phrase.empty()) ReadUse(table.Rows, phrase, table.Rows[index]);
  return table;
}

std::vector<TInclude> FindIncludes(std::string_view source) {
  std::vector<TInclude> includes;
  int32_t lineNumber = 0;
  for (const auto line : Lines(source)) {
    ++lineNumber;
    auto rest = Trim(line);
    if (!StartsWith(rest, "#")) continue;
    rest = Trim(rest.substr(1));
    if (!StartsWith(rest, "include")) continue;
    rest = Trim(rest.substr(std::string_view("include").size()));
    if (rest.empty() || (rest.front() != '"' && rest.front() != '<')) continue;
    const char close = rest.front() == '"' ? '"' : '>';
    const auto end = rest.find(close, 1);
    if (end == std::string_view::npos) continue;
    includes.push_back({lineNumber, std::string(Trim(line)), std::string(rest.substr(1, end - 1)), close == '"'});
  }
  return includes;
}

std::string LibraryOfHeader(std::string_view header) {
  if (StartsWith(header, "unicode/")) return "ICU";
  if (header == "zlib.h" || header == "zconf.h") return "zlib";
  if (header == "bzlib.h") return "bzip2";
  if (header.size() > 1 && header[0] == 'Q' && ((header[1] >= 'A' && header[1] <= 'Z') || header[1] == 't'))
    return "Qt";
  for (const auto name : OperatingSystemHeaders)
    if (EndsWith(name, "/") ? StartsWith(header, name) : header == name) return std::string(OperatingSystem);
  if (std::ranges::find(CHeaders, header) != std::end(CHeaders)) return std::string(CppLibrary);
  // The compiler's own headers (its C++ runtime's, its processor
  // instructions') come with its C++ library.
  if (header == "cxxabi.h" || EndsWith(header, "intrin.h")) return std::string(CppLibrary);
  const bool standardName = !header.empty() && std::ranges::all_of(header, [](char letter) {
    return (letter >= 'a' && letter <= 'z') || letter == '_';
  });
  return standardName ? std::string(CppLibrary) : std::string();
}

std::vector<TViolation> CheckIncludes(const TLayerTable& table, const std::string& path,
                                      std::string_view source, const TFileExists& fileExists) {
  const TLayerRow* row = table.RowOf(path);
  if (row == nullptr) return {{path, 0, "", "the file lies in a folder no row of the README's layer table names"}};
  std::vector<TViolation> violations;
  for (const auto& include : FindIncludes(source)) {
    const std::string rule =
        include.Quoted ? CheckQuoted(table, *row, include.Name, fileExists) : CheckAngled(*row, include.Name);
    if (!rule.empty()) violations.push_back({path, include.Line, include.Text, rule});
  }
  return violations;
}

std::vector<std::string> UnreadableRows(const TLayerTable& table, const std::vector<std::string>& scopes) {
  std::vector<std::string> problems;
  for (const auto& row : table.Rows) {
    const bool checked = std::ranges::any_of(row.Folders, [&](const std::string& folder) {
      return std::ranges::any_of(scopes, [&](const std::string& scope) { return InFolder(folder, scope); });
    });
    if (!checked) continue;
    for (const auto& phrase : row.Unreadable)
      problems.push_back("the row " + RowName(row) + ": \"" + phrase +
                         "\" names no folder of a row and no library the checker knows");
  }
  return problems;
}

std::string Describe(const std::vector<TViolation>& violations) {
  std::string text;
  for (const auto& violation : violations) {
    // A file of no row breaks the table as a whole, at no line of its own.
    const std::string where =
        violation.Line > 0 ? violation.File + ":" + std::to_string(violation.Line) + ": " + violation.Include
                           : violation.File;
    text += where + ": " + violation.Rule + "\n";
  }
  return text;
}

}  // namespace layers
