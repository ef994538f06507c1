// The command-line SQL shell: runs SQL scripts on a database file.
//
// A shell opens one database file (created when missing, with 4096-byte
// pages, encrypted when a password is given) in multi-user, silent mode,
// splits each script at ';' with the engine's own lexer, so that a ';'
// inside quotes or comments never splits, and runs the statements through
// a query component in order. Every result's rows are written one line per
// row, values tab-separated, in a form that does not depend on the locale:
// integers in decimal, floats in the shortest text that reads back the
// same, Booleans as 1 and 0, dates "YYYY-MM-DD", times "HH:MM:SS[.mmm]",
// text as UTF-8 with tab, CR, LF and backslash escaped, bytes as lower-case
// hex, NULL as "NULL".
//
// At the first failing statement the shell stops; the failure names the
// engine's message (with its native code), the statement's number and the
// line and column in the whole input: those the message gives, moved by
// the statement's place, else the statement's start.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class TField;
class TZIXDatabase;
class TZIXQuery;

// One statement of a script: its text and where it starts in the script.
struct TZIXShellStatement {
  std::u16string Text;
  int32_t Line = 1;    // from 1
  int32_t Column = 1;  // from 1, in UTF-16 code units
};

// The script's statements, split by the engine's lexer; raises the lexer's
// error for a script it cannot read (an unterminated string).
std::vector<TZIXShellStatement> SplitScript(const std::u16string& script);

// The value of a field as the shell prints it.
std::string FormatFieldValue(const TField& field);

// Text with tab, CR, LF and backslash escaped.
std::string EscapeShellText(const std::string& text);

// "line L, column C" of a message moved from a statement's own text into
// the whole script; false when the message names no place.
bool FindMessagePlace(const std::string& message, const TZIXShellStatement& statement, int32_t& line,
                      int32_t& column);

struct TZIXShellOptions {
  std::string DatabaseFile;
  std::u16string Password;
  bool Header = false;
  bool Mark = false;
};

// A failure of a statement, with what the shell reports of it.
struct TZIXShellFailure {
  std::string Message;
  int32_t StatementNo = -1;
  int32_t Line = 0;
  int32_t Column = 0;
};

class TZIXShell {
 public:
  TZIXShell(const TZIXShellOptions& options, std::ostream& out);
  ~TZIXShell();
  TZIXShell(const TZIXShell&) = delete;
  TZIXShell& operator=(const TZIXShell&) = delete;

  // Opens (creating when missing) the database file; raises the engine's
  // error.
  void Open();
  // Runs a script; false with failure filled at the first failing
  // statement. Statements are numbered across all scripts of the run.
  bool RunScript(const std::u16string& script, TZIXShellFailure& failure);
  // ".tables": the table names, one per line, in name order.
  void ListTables();
  // ".check": "ok", or one line per problem; false when there is one.
  bool CheckIntegrity();

 private:
  void RunStatement(const TZIXShellStatement& statement);
  void PrintRows();

  TZIXShellOptions FOptions;
  std::ostream& FOut;
  std::unique_ptr<TZIXDatabase> FDatabase;
  std::unique_ptr<TZIXQuery> FQuery;
  int32_t FStatementNo = 0;
};
