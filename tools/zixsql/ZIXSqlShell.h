// The command-line SQL shell: runs SQL scripts on a database file.
//
// A shell opens one database file (created when missing, with 4096-byte
// pages, encrypted when a password is given) in multi-user, silent mode,
// splits each script at ';' with the engine's own lexer, so that a ';'
// inside quotes or comments never splits, and runs the statements through
// a query component in order. A script is read and run one statement at a
// time, so that its memory does not grow with its length: a text error
// (an unterminated string) late in a script is found after the statements
// before it have run. A terminal's lines are given one at a time
// (RunLine), and each statement runs as soon as its ';' is read. Every
// result's rows are written in the shell's mode (ZIXSqlOutput.h): by
// default one line per row, values tab-separated; a computed column is
// shown under its expression (ZIXSqlHeaders.h).
//
// At the first failing statement the shell stops; the failure names the
// engine's message (with its native code), the statement's number (from
// 1) and the line and column in the whole input, once: the place of the
// token the engine names (else the one the message gives, whose own "at
// line L, column C" is then left out), moved by the statement's place,
// else the statement's start. A script a terminal's lines make up is
// numbered within the failing statement instead: a session's lines are
// no file a person can count in. The failure keeps the statement's text
// and start, for a report that shows the failing line.
//
// A stop asked for from outside (RequestStop, from a signal handler) ends
// the running statement as a failure of it, which the engine rolls back,
// and runs none of the statements read after it. A transaction open then
// is rolled back whole, as the other shells do with an interrupted change
// inside a transaction: a statement stopped inside one may have left part
// of its rows changed in it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/zixsql/ZIXSqlOutput.h"

class TZIXDatabase;
class TZIXQuery;

// One statement of a script: its text and where it starts in the script.
struct TZIXShellStatement {
  std::u16string Text;
  int32_t Line = 1;    // from 1
  int32_t Column = 1;  // from 1, in UTF-16 code units
  bool ReturnsRows = false;  // a query whose rows are printed
};

// "line L, column C" of a message moved from a statement's own text into
// the whole script; false when the message names no place.
bool FindMessagePlace(const std::string& message, const TZIXShellStatement& statement, int32_t& line,
                      int32_t& column);

struct TZIXShellOptions {
  std::string DatabaseFile;
  std::u16string Password;
  bool Header = false;
  bool Mark = false;
  // Reports show the engine's whole text beside its innermost cause.
  bool Verbose = false;
  TZIXShellMode Mode = TZIXShellMode::Tabs;
  // Asked for a password when the file does not open with the one given
  // (at a terminal); none or no answer gives up.
  std::function<std::optional<std::u16string>()> AskPassword;
};

// A failure of a statement, with what the shell reports of it.
struct TZIXShellFailure {
  std::string Message;  // without a place of its own
  int32_t StatementNo = -1;
  int32_t Line = 0;
  int32_t Column = 0;
  // The script the statement came from when not the one being run (a
  // file that .read ran); empty otherwise.
  std::string Source;
  // A stop from outside ended it (or came before it ran: Statement is
  // empty), and whether an open transaction was rolled back then.
  bool Interrupted = false;
  bool TransactionRolledBack = false;
  // The end of the input cut the statement off, before any of it ran.
  bool Incomplete = false;
  // The statement's number within the script it came from.
  int32_t StatementInScript = -1;
  // Where the failing statement starts, counted as Line and Column are.
  int32_t StatementLine = 0;
  int32_t StatementColumn = 0;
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
  // Adds one typed line (UTF-8, without its line break) to the text read
  // so far and runs the statements it closes; false with failure filled
  // at a failing one, and the rest of the text read is dropped.
  bool RunLine(const std::string& line, TZIXShellFailure& failure);
  // Text read that holds the start of a statement not yet closed.
  bool HasPendingStatement() const;
  // At the end of a terminal's input: runs the text read and not closed
  // by ';' as the last statement; false with failure filled when it fails
  // or is no whole statement (failure.Incomplete).
  bool RunRest(TZIXShellFailure& failure);
  // Drops the text read and not run; the next line starts a statement.
  void DiscardPending();
  const std::string& DatabaseFile() const { return FOptions.DatabaseFile; }
  // ".tables": the table names, one per line, in name order.
  void ListTables();
  // ".schema": each table's CREATE TABLE statement (its columns with their
  // types, sizes and NOT NULL, its primary key and indexes), in name
  // order, or only the one of table; raises the engine's error for a table
  // that is not there.
  void WriteSchema(const std::string& table);
  // ".check": "ok", or one line per problem; false when there is one.
  bool CheckIntegrity();
  // ".pages": the file's pages by what holds them and how full they are.
  void AccountPages();
  // Writes text to the shell's output as it stands.
  void Write(const std::string& text);

  TZIXShellMode Mode() const { return FOptions.Mode; }
  void SetMode(TZIXShellMode mode) { FOptions.Mode = mode; }
  bool Header() const { return FOptions.Header; }
  void SetHeader(bool header) { FOptions.Header = header; }
  bool Verbose() const { return FOptions.Verbose; }
  void SetVerbose(bool verbose) { FOptions.Verbose = verbose; }

  // Stops the running statement and those read after it. Safe in a
  // signal handler.
  void RequestStop() noexcept;
  // Forgets a stop, before the next line is read.
  void ClearStop() noexcept { FStopRequested.store(false); }

 private:
  // Runs the statements that text read so far closes, taking them from
  // FPending; with atEnd, the rest is the script's last statement.
  bool RunPending(bool atEnd, TZIXShellFailure& failure);
  bool RunNumbered(const TZIXShellStatement& statement, TZIXShellFailure& failure);
  void RunStatement(const TZIXShellStatement& statement);
  void PrintRows(const TZIXShellStatement& statement);
  // After a statement stopped from outside: rolls back an open
  // transaction; true when there was one.
  bool RollBackStoppedTransaction();
  // A failure of a terminal's lines, counted from its statement's start.
  void CountWithinStatement(TZIXShellFailure& failure) const;

  TZIXShellOptions FOptions;
  std::ostream& FOut;
  std::unique_ptr<TZIXDatabase> FDatabase;
  std::unique_ptr<TZIXQuery> FQuery;
  int32_t FStatementNo = 0;
  // Statements of the script being run, for its own numbering.
  int32_t FScriptStatementNo = 0;
  // Script text read and not yet run, and where it starts in its script.
  std::u16string FPending;
  int32_t FPendingLine = 1;
  int32_t FPendingColumn = 1;
  // Lines given to RunLine, so that a line after a failure is numbered on.
  int32_t FLinesRead = 0;
  // A row's cells as PrintRows hands them to the writer, their room kept
  // from statement to statement: a short statement's one row took a list
  // of its own from the allocator.
  std::vector<TZIXShellCell> FCells;
  std::atomic<bool> FStopRequested{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
};
