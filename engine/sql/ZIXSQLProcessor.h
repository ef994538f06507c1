// The SQL processor: runs the SQL text of one query component.
//
// The text is tokenized once per run; then, command after command, the
// statement the command's first words call for is made (which parses it),
// executed, and its affected rows added up. Statements run strictly one
// after another and each is freed when the next command is parsed, so only
// the last statement's result survives the run: its cursor, positioned on
// the first record, is what OpenQuery returns. The first error ends the
// run; statements already executed keep their effects, and the statement
// that failed stays until the next run.
//
// A processor belongs to one query component and is used by one thread at
// a time; it takes no locks itself (the statements lock their tables).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/ZIXLexer.h"
#include "engine/sql/ZIXSQLCommand.h"

class TZIXCursor;
class TZIXQuery;

// Errors of the dispatch.
constexpr int32_t ZIXErrBlankScript = 30145;        // "Blank SQL command": no command at all
constexpr int32_t ZIXErrBlankCommand = 30146;       // "Blank SQL command": a command without tokens
constexpr int32_t ZIXErrCreateObjectType = 30147;   // CREATE followed by an unknown object type
constexpr int32_t ZIXErrCreateAlone = 30148;
constexpr int32_t ZIXErrDropObjectType = 30149;
constexpr int32_t ZIXErrDropAlone = 30150;
constexpr int32_t ZIXErrAlterObjectType = 30151;
constexpr int32_t ZIXErrAlterAlone = 30152;
constexpr int32_t ZIXErrUnknownStatementWord = 30153;  // a reserved word no statement begins with
constexpr int32_t ZIXErrUnknownStatementToken = 30154; // a first token that is no reserved word
constexpr int32_t ZIXErrRenameAlone = 30353;
constexpr int32_t ZIXErrEndOfSelectExpected = 20260;   // a token left after a SELECT

class TZIXSQLProcessor {
 public:
  explicit TZIXSQLProcessor(TZIXQuery* query);
  virtual ~TZIXSQLProcessor();
  TZIXSQLProcessor(const TZIXSQLProcessor&) = delete;
  TZIXSQLProcessor& operator=(const TZIXSQLProcessor&) = delete;

  // Stores the text; nothing is parsed yet.
  void PrepareStatement(const std::u16string& sqlText);
  // Runs the whole text and returns the last statement's result cursor on
  // its first record, or nullptr. The cursor belongs to that statement.
  TZIXCursor* OpenQuery();
  void ExecuteQuery() { OpenQuery(); }

  // Moves the lexer to its next command and makes that command's
  // statement; false when the script has no further command.
  bool ParseNextCommand(TZIXLexer& lexer);

  // The parameter values of the next run, filled by the query component.
  TZIXSQLParams& SQLParams() { return *FSQLParams; }
  int64_t RowsAffected() const { return FRowsAffected; }
  bool ReadOnly() const { return FReadOnly; }
  bool RequestLive() const { return FRequestLive; }
  void SetRequestLive(bool value) { FRequestLive = value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value) { FInMemory = value; }
  const std::u16string& SqlText() const { return FSqlText; }
  // The statement being, or last, executed; nullptr before the first.
  TZIXSQLCommand* CurrentStatement() const { return Queries.empty() ? nullptr : Queries.back().get(); }

 protected:
  // One per entry of the dispatch table; each makes (and so parses) its
  // statement with the lexer's cursor where that statement's grammar
  // begins.
  void AddSelectQuery(TZIXLexer& lexer);
  void AddInsertQuery(TZIXLexer& lexer);
  void AddUpdateQuery(TZIXLexer& lexer);
  void AddDeleteQuery(TZIXLexer& lexer);
  void AddTruncateTableQuery(TZIXLexer& lexer);
  void AddCreateTableQuery(TZIXLexer& lexer);
  void AddDropTableQuery(TZIXLexer& lexer);
  void AddAlterTableQuery(TZIXLexer& lexer);
  void AddRenameTableQuery(TZIXLexer& lexer);
  void AddCreateIndex(TZIXLexer& lexer);
  void AddDropIndexQuery(TZIXLexer& lexer);
  void AddStartTransaction(TZIXLexer& lexer);
  void AddCommit(TZIXLexer& lexer);
  void AddRollback(TZIXLexer& lexer);
  void ClearQueries();
  // After a SELECT: a token left in the command raises 20260.
  void CheckEndOfSelect(TZIXLexer& lexer);

 private:
  template <typename T>
  void AddStatement(TZIXLexer& lexer);
  // A statement this build has no class for: the command is refused
  // naming its first word, as one no statement begins with.
  [[noreturn]] void StatementNotAvailable(TZIXLexer& lexer);
  // Dispatches on the second word of CREATE, DROP, ALTER and RENAME.
  void AddCreateStatement(TZIXLexer& lexer, const TToken& first);
  void AddDropStatement(TZIXLexer& lexer, const TToken& first);
  void AddAlterStatement(TZIXLexer& lexer, const TToken& first);
  void AddRenameStatement(TZIXLexer& lexer, const TToken& first);

  TZIXQuery* ZIXQuery;  // borrowed: the query component that owns the processor
  bool FReadOnly = false;
  bool FRequestLive = false;
  bool FInMemory = false;
  int64_t FRowsAffected = 0;
  std::unique_ptr<TZIXLexer> FLex;
  std::u16string FSqlText;
  std::unique_ptr<TZIXSQLParams> FSQLParams;
  // At most one statement: the one being, or last, executed.
  std::vector<std::unique_ptr<TZIXSQLCommand>> Queries;
};

// The processor the query component makes; it adds nothing.
class TZIXLocalSQLProcessor : public TZIXSQLProcessor {
 public:
  using TZIXSQLProcessor::TZIXSQLProcessor;
};
