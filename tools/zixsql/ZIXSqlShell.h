// The command-line SQL shell: runs SQL scripts on a database file.
//
// A shell opens one database file (created when missing, with 4096-byte
// pages, encrypted when a password is given) in multi-user, silent mode,
// splits each script at ';' with the engine's own lexer, so that a ';'
// inside quotes or comments never splits, and runs the statements through
// a query component in order. A script is read and run one statement at a
// time, so that its memory does not grow with its length: a text error
// (an unterminated string) late in a script is found after the statements
// before it have run. Every result's rows are written one line per
// row, values tab-separated, in a form that does not depend on the locale:
// integers in decimal, floats in the shortest text that reads back the
// same, Booleans as 1 and 0, dates "YYYY-MM-DD", times "HH:MM:SS[.mmm]",
// text as UTF-8 with tab, CR, LF and backslash escaped, bytes as lower-case
// hex, NULL as "NULL".
//
// At the first failing statement the shell stops; the failure names the
// engine's message (with its native code), the statement's number (from
// 1) and the line and column in the whole input, once: the place of the
// token the engine names (else the one the message gives, whose own "at
// line L, column C" is then left out), moved by the statement's place,
// else the statement's start.
#pragma once

#include <cstdint>
#include <istream>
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
  bool ReturnsRows = false;  // a query whose rows are printed
};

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
  std::string Message;  // without a place of its own
  int32_t StatementNo = -1;
  int32_t Line = 0;
  int32_t Column = 0;
  int32_t Code = 0;           // the engine's native code; 0 for none
  std::u16string Statement;   // the failing statement's text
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
  // Runs the UTF-8 script a stream gives (a byte-order mark at its start
  // skipped), reading it piece by piece and running each statement once
  // its ';' is read; false with failure filled at the first failing
  // statement. Statements are numbered across all scripts of the run.
  bool RunStream(std::istream& input, TZIXShellFailure& failure);
  const std::string& DatabaseFile() const { return FOptions.DatabaseFile; }
  // ".tables": the table names, one per line, in name order.
  void ListTables();
  // ".check": "ok", or one line per problem; false when there is one.
  bool CheckIntegrity();

 private:
  // Runs the statements that text read so far closes, taking them from
  // FPending; with atEnd, the rest is the script's last statement.
  bool RunPending(bool atEnd, TZIXShellFailure& failure);
  bool RunNumbered(const TZIXShellStatement& statement, TZIXShellFailure& failure);
  void RunStatement(const TZIXShellStatement& statement);
  void PrintRows();

  TZIXShellOptions FOptions;
  std::ostream& FOut;
  std::unique_ptr<TZIXDatabase> FDatabase;
  std::unique_ptr<TZIXQuery> FQuery;
  int32_t FStatementNo = 0;
  // Script text read and not yet run, and where it starts in its script.
  std::u16string FPending;
  int32_t FPendingLine = 1;
  int32_t FPendingColumn = 1;
};
