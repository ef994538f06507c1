// The side-by-side correctness harness: runs SQL scripts through the
// zixsql shell and through the SQLite library on the same data and
// compares what each query returns.
//
//   sql_compare ZIXSQL_PROGRAM [--drop-one-zix-row] SCRIPT...
//
// Each script runs whole in both engines, statement by statement (zixsql
// marks each statement's output with "#N", N from 1). The only mapping between the
// dialects: "TOP n[, f]" becomes "LIMIT n [OFFSET f-1]" for SQLite, and
// SQLite runs with case-sensitive LIKE. Rows are compared as multisets,
// numbers as numbers (floats to a relative 1e-9). A query with an ORDER
// BY of result positions or column names is also compared in order: the
// sequence of its sort keys must be the same in both, which for a total
// ORDER BY means the rows come in the same order. A mismatch, or a
// statement that fails in one engine only, is reported with file, line,
// query and the first differing rows; the exit code is then 1.
// --drop-one-zix-row drops the first row ZIX returns, to show that the
// harness notices a wrong answer.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using TRow = std::string;  // values joined by tabs, as zixsql prints them
using TRows = std::vector<TRow>;

// Floats of the two engines agree when this close, relatively.
constexpr double FloatTolerance = 1e-9;

struct TStatement {
  std::string Text;
  int Line = 1;
  // The result columns, from 0, of the statement's own ORDER BY; empty
  // when it has none or one the harness cannot place in the result.
  std::vector<int> OrderColumns;
};

struct TEngineRun {
  std::map<int, TRows> Rows;  // by statement number, for statements with rows
  int FailedStatement = -1;   // -1 when every statement ran
  std::string Error;
};

std::string ReadFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// "SELECT TOP n[, f]" as SQLite writes it: "LIMIT n [OFFSET f-1]" at the
// statement's end.
std::string ToSQLite(const std::string& text) {
  static const std::regex Top(R"(\bTOP\s+(\d+)(\s*,\s*(\d+))?)", std::regex::icase);
  std::smatch match;
  if (!std::regex_search(text, match, Top)) return text;
  std::string limit = " LIMIT " + match[1].str();
  if (match[3].matched) limit += " OFFSET " + std::to_string(std::stol(match[3].str()) - 1);
  std::string mapped = match.prefix().str() + match.suffix().str();
  size_t end = mapped.find_last_not_of(" \t\r\n;");
  return mapped.substr(0, end + 1) + limit;
}

std::string EscapeText(const char* text) {
  // zixsql writes a text that reads NULL as \NULL, apart from NULL itself.
  if (std::string_view(text) == "NULL") return "\\NULL";
  std::string escaped;
  for (const char* c = text; *c; ++c) {
    switch (*c) {
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      case '\n': escaped += "\\n"; break;
      case '\\': escaped += "\\\\"; break;
      default: escaped += *c;
    }
  }
  return escaped;
}

std::string SQLiteValue(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL: return "NULL";
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: {
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", sqlite3_column_double(statement, column));
      return text;
    }
    default: return EscapeText(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
  }
}

std::string UpperAscii(std::string text) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The items of the statement's last ORDER BY outside parentheses and
// quotes, each without ASC or DESC; empty when there is none.
std::vector<std::string> OrderByItems(const std::string& text) {
  std::string upper = UpperAscii(text);
  int depth = 0;
  size_t orderBy = std::string::npos;
  for (size_t i = 0; i < upper.size(); ++i) {
    const char c = upper[i];
    if (c == '\'') {
      i = upper.find('\'', i + 1);
      if (i == std::string::npos) return {};
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && upper.compare(i, 8, "ORDER BY") == 0 && (i == 0 || std::isspace(upper[i - 1]))) {
      orderBy = i + 8;
    }
  }
  if (orderBy == std::string::npos) return {};
  std::vector<std::string> items;
  std::istringstream list(text.substr(orderBy));
  std::string item;
  while (std::getline(list, item, ',')) {
    static const std::regex Item(R"(^\s*([A-Za-z_0-9.]+)(\s+(ASC|DESC))?\s*;?\s*$)", std::regex::icase);
    std::smatch match;
    if (!std::regex_match(item, match, Item)) return {};
    items.push_back(match[1].str());
  }
  return items;
}

// The result columns the ORDER BY items name: a position, or a name equal
// to exactly one result column's. Empty when an item names neither.
std::vector<int> OrderColumns(const std::string& text, sqlite3_stmt* prepared) {
  std::vector<int> columns;
  const int count = sqlite3_column_count(prepared);
  for (const std::string& item : OrderByItems(text)) {
    int column = -1;
    if (std::all_of(item.begin(), item.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      column = std::stoi(item) - 1;
      if (column >= count) return {};
    } else {
      for (int i = 0; i < count; ++i) {
        if (UpperAscii(sqlite3_column_name(prepared, i)) != UpperAscii(item)) continue;
        if (column >= 0) return {};
        column = i;
      }
      if (column < 0) return {};
    }
    columns.push_back(column);
  }
  return columns;
}

// Runs the script in SQLite, statement by statement, splitting it where
// SQLite does; the statements are kept for the report.
TEngineRun RunSQLite(const std::string& script, std::vector<TStatement>& statements) {
  TEngineRun run;
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
  const char* rest = script.c_str();
  while (*rest) {
    const char* start = rest;
    // The statement is reported at its first line that is not blank or a
    // comment.
    while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n' ||
           (start[0] == '-' && start[1] == '-')) {
      if (*start == '-') {
        while (*start && *start != '\n') ++start;
      } else {
        ++start;
      }
    }
    sqlite3_stmt* prepared = nullptr;
    TStatement statement;
    statement.Line = 1 + int(std::count(script.c_str(), start, '\n'));
    // A statement ends at the first ';' after which SQLite finds it
    // complete (no ';' inside quotes or comments), so that a text SQLite
    // cannot parse (TOP) is still split where zixsql splits it.
    const char* tail = start;
    while (*tail) {
      const char* semicolon = std::strchr(tail, ';');
      tail = semicolon == nullptr ? start + std::strlen(start) : semicolon + 1;
      if (semicolon == nullptr || sqlite3_complete(std::string(start, tail).c_str())) break;
    }
    statement.Text = std::string(start, tail);
    rest = tail;
    if (statement.Text.find_first_not_of(" \t\r\n;") == std::string::npos) continue;
    const int number = int(statements.size());
    statements.push_back(statement);
    std::string mapped = ToSQLite(statement.Text);
    if (sqlite3_prepare_v2(db, mapped.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
      run.FailedStatement = number;
      run.Error = sqlite3_errmsg(db);
      break;
    }
    TRows rows;
    int step;
    while ((step = sqlite3_step(prepared)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(prepared); ++i) row += (i ? "\t" : "") + SQLiteValue(prepared, i);
      rows.push_back(row);
    }
    const bool returnsRows = sqlite3_column_count(prepared) > 0;
    statements.back().OrderColumns = OrderColumns(statement.Text, prepared);
    sqlite3_finalize(prepared);
    if (step != SQLITE_DONE) {
      run.FailedStatement = number;
      run.Error = sqlite3_errmsg(db);
      break;
    }
    if (returnsRows) run.Rows[number] = rows;
  }
  sqlite3_close(db);
  return run;
}

// Runs the script file through zixsql on a new database file.
TEngineRun RunZix(const std::string& program, const std::string& scriptFile, bool dropOneRow) {
  char folder[] = "/tmp/sql_compare_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    std::cerr << "cannot make a folder\n";
    std::exit(2);
  }
  const std::string db = std::string(folder) + "/compare.zix";
  const std::string out = std::string(folder) + "/out", err = std::string(folder) + "/err";
  pid_t child = fork();
  if (child == 0) {
    if (!std::freopen(out.c_str(), "wb", stdout) || !std::freopen(err.c_str(), "wb", stderr)) _exit(127);
    execl(program.c_str(), program.c_str(), "--mark", db.c_str(), "-f", scriptFile.c_str(), (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  TEngineRun run;
  std::istringstream lines(ReadFileText(out));
  std::string line;
  int number = -1;
  while (std::getline(lines, line)) {
    // zixsql counts statements from 1, the comparison from 0.
    if (line.size() > 1 && line[0] == '#' && line.find_first_not_of("0123456789", 1) == std::string::npos) {
      number = std::stoi(line.substr(1)) - 1;
      continue;
    }
    run.Rows[number].push_back(line);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.Error = ReadFileText(err);
    run.FailedStatement = number;
    static const std::regex Statement(R"(statement (\d+),)");
    std::smatch match;
    if (std::regex_search(run.Error, match, Statement)) run.FailedStatement = std::stoi(match[1].str()) - 1;
  }
  if (dropOneRow) {
    for (auto& [statement, rows] : run.Rows) {
      if (!rows.empty()) {
        rows.erase(rows.begin());
        break;
      }
    }
  }
  std::remove(out.c_str());
  std::remove(err.c_str());
  std::remove(db.c_str());
  rmdir(folder);
  return run;
}

// What the run compared, for the summary line.
struct TTotals {
  int Queries = 0;
  int Ordered = 0;
} Totals;

bool ValuesAgree(const std::string& zix, const std::string& sqlite) {
  if (zix == sqlite) return true;
  char* zixEnd = nullptr;
  char* sqliteEnd = nullptr;
  double a = std::strtod(zix.c_str(), &zixEnd), b = std::strtod(sqlite.c_str(), &sqliteEnd);
  if (zix.empty() || sqlite.empty() || *zixEnd || *sqliteEnd) return false;
  return std::fabs(a - b) <= FloatTolerance * std::max(std::fabs(a), std::fabs(b));
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  std::istringstream stream(row);
  while (std::getline(stream, cell, '\t')) cells.push_back(cell);
  return cells;
}

bool RowsAgree(const TRow& zix, const TRow& sqlite) {
  std::vector<std::string> a = Cells(zix), b = Cells(sqlite);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!ValuesAgree(a[i], b[i])) return false;
  return true;
}

// A number when the whole text reads as one.
bool ReadNumber(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == 0;
}

// Rows in one order for both engines: cells compared as numbers when both
// are numbers, else as texts, so that the same values sort alike however
// each engine spells a float.
bool RowLess(const TRow& left, const TRow& right) {
  std::vector<std::string> a = Cells(left), b = Cells(right);
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    double x, y;
    if (ReadNumber(a[i], x) && ReadNumber(b[i], y)) {
      if (ValuesAgree(a[i], b[i])) continue;
      return x < y;
    }
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return a.size() < b.size();
}

// The rows one side has more often than the other: both sides are sorted
// and merged, rows that agree pairing off.
struct TRowDifference {
  TRows OnlyZix;
  TRows OnlySqlite;
  bool Empty() const { return OnlyZix.empty() && OnlySqlite.empty(); }
};

TRowDifference MultisetDifference(TRows zix, TRows sqlite) {
  std::sort(zix.begin(), zix.end(), RowLess);
  std::sort(sqlite.begin(), sqlite.end(), RowLess);
  TRowDifference difference;
  size_t i = 0, j = 0;
  while (i < zix.size() || j < sqlite.size()) {
    if (i < zix.size() && j < sqlite.size() && RowsAgree(zix[i], sqlite[j])) {
      ++i, ++j;
    } else if (j == sqlite.size() || (i < zix.size() && RowLess(zix[i], sqlite[j]))) {
      difference.OnlyZix.push_back(zix[i++]);
    } else {
      difference.OnlySqlite.push_back(sqlite[j++]);
    }
  }
  return difference;
}

// The first few rows of a list, for a report.
std::string FirstRows(const TRows& rows) {
  constexpr size_t Shown = 3;
  if (rows.empty()) return "(none)";
  std::string text;
  for (size_t i = 0; i < std::min(rows.size(), Shown); ++i) text += (i ? " | " : "") + rows[i];
  if (rows.size() > Shown) text += " | ... (" + std::to_string(rows.size()) + " rows)";
  return text;
}

// The row's sort key: its cells in the ORDER BY's columns.
std::string SortKey(const TRow& row, const std::vector<int>& columns) {
  std::vector<std::string> cells = Cells(row);
  std::string key;
  for (size_t i = 0; i < columns.size(); ++i) {
    const size_t column = size_t(columns[i]);
    key += (i ? "\t" : "") + (column < cells.size() ? cells[column] : std::string("(none)"));
  }
  return key;
}

// Rows with equal multisets come in the same order when their sort keys
// follow each other alike; rows whose keys tie may come in any order.
// Gives back the first place where the keys differ, or -1.
long FirstOrderDifference(const TRows& zix, const TRows& sqlite, const std::vector<int>& columns) {
  for (size_t i = 0; i < std::min(zix.size(), sqlite.size()); ++i)
    if (!RowsAgree(SortKey(zix[i], columns), SortKey(sqlite[i], columns))) return long(i);
  return -1;
}

int CompareScript(const std::string& program, const std::string& file, bool dropOneRow) {
  const std::string script = ReadFileText(file);
  std::vector<TStatement> statements;
  TEngineRun sqlite = RunSQLite(script, statements);
  TEngineRun zix = RunZix(program, file, dropOneRow);
  auto report = [&](int number, const std::string& what, const std::string& details) {
    const TStatement& statement = statements.at(size_t(number));
    std::string query = statement.Text;
    std::replace(query.begin(), query.end(), '\n', ' ');
    std::cout << file << ":" << statement.Line << ": " << what << "\n  query: " << query << "\n" << details;
  };
  int failures = 0;
  if (zix.FailedStatement != sqlite.FailedStatement) {
    const int number = std::min(unsigned(zix.FailedStatement), unsigned(sqlite.FailedStatement));
    report(number, zix.FailedStatement == number ? "fails in ZIX only" : "fails in SQLite only",
           "  error: " + (zix.FailedStatement == number ? zix.Error : sqlite.Error + "\n"));
    ++failures;
  }
  // Both engines stop at their first failure: only statements before it
  // are compared.
  const unsigned ranUpTo = std::min(unsigned(zix.FailedStatement), unsigned(sqlite.FailedStatement));
  for (const auto& [number, rows] : sqlite.Rows) {
    if (number < 0 || unsigned(number) >= ranUpTo) continue;
    ++Totals.Queries;
    const TRows& zixRows = zix.Rows[number];
    const TRowDifference difference = MultisetDifference(zixRows, rows);
    if (!difference.Empty()) {
      report(number,
             "the rows differ (" + std::to_string(zixRows.size()) + " in ZIX, " + std::to_string(rows.size()) +
                 " in SQLite)",
             "  only in ZIX: " + FirstRows(difference.OnlyZix) + "\n  only in SQLite: " +
                 FirstRows(difference.OnlySqlite) + "\n");
      ++failures;
      continue;
    }
    const std::vector<int>& columns = statements.at(size_t(number)).OrderColumns;
    if (columns.empty()) continue;
    ++Totals.Ordered;
    const long place = FirstOrderDifference(zixRows, rows, columns);
    if (place >= 0) {
      report(number, "the rows come in another order",
             "  first differing at row " + std::to_string(place + 1) + ": ZIX " + zixRows[size_t(place)] +
                 " | SQLite " + rows[size_t(place)] + "\n");
      ++failures;
    }
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: sql_compare ZIXSQL_PROGRAM [--drop-one-zix-row] SCRIPT...\n";
    return 2;
  }
  const std::string program = argv[1];
  bool dropOneRow = false;
  int failures = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--drop-one-zix-row") {
      dropOneRow = true;
      continue;
    }
    failures += CompareScript(program, argv[i], dropOneRow);
  }
  std::cout << Totals.Queries << " queries compared, " << Totals.Ordered << " of them also in order: "
            << (failures == 0 ? "all agree\n"
                : std::to_string(failures) + (failures == 1 ? " mismatch\n" : " mismatches\n"));
  return failures == 0 ? 0 : 1;
}
