// The SQL processor: runs the SQL text of one query component.
//
// The text is tokenized on the first run, and its tokens serve the later
// runs with the parameter values of each; then, command after command, the
// statement the command's first words call for is made (which parses it),
// executed, and its affected rows added up. Statements run strictly one
// after another and each is freed when the next command is parsed, so only
// the last statement's result survives the run: its cursor, positioned on
// the first record, is what OpenQuery returns. The first error ends the
// run; statements already executed keep their effects, and the statement
// that failed stays until the next run.
//
// The table an INSERT writes into stays open from run to run where its open
// refuses no other process anything (KeptTable): on a database of one
// process (its file's single-user claim held, ZIXKeptState.h), and on one
// several processes share while this session's
// transaction holds a write lock on the table (which refuses the others
// all that the open's lock would, until the transaction ends; its commit
// or rollback first closes the kept tables). An operation of this process
// that an open table would refuse (dropping, renaming, altering it...) has
// it closed first (ZIXIdleTables.h), and the next run opens it again and so
// reads it as it is then.
//
// A text of one single SELECT that copies the plain columns of one table
// of the query's own database (WHERE over an index or a scan, no order,
// grouping, distinct, TOP or INTO) keeps its plan from run to run on a
// database of one process: the statement, its table open (whose cursor
// keeps which of the WHERE's comparisons may use which of the table's
// indexes), and the constants its WHERE took from parameters. A run with
// new parameter values of the same types puts them into those constants
// and runs the plan again: the table's filter is applied anew and its
// rows of that moment copied into a new result. A plan is kept only where
// every parameter of the text became such a constant (none gave a name, a
// TOP or a LIKE pattern read as a prefix), so that the rows are those a
// new parse would give. It is dropped, and the text parsed again, when the
// text changes, a parameter's type or NULL-ness changes, the table closes
// (with its database), and before this process drops, alters or renames
// the table (ZIXIdleTables.h); on a database several processes share no
// plan is kept, as its open table would hold a lock between runs. What is
// kept on a database of one process, answers the parse found about the
// text's tables included, serves a run only while the file shows no
// commit but this process's own since (ZIXKeptState.h); otherwise the run
// opens and parses anew.
//
// A processor belongs to one query component and is used by one thread at
// a time; it takes no locks itself (the statements lock their tables).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "engine/dataset/ZIXIdleTables.h"
#include "engine/dataset/ZIXKeptState.h"
#include "engine/expr/ZIXLexer.h"
#include "engine/sql/ZIXKeptResultTable.h"
#include "engine/sql/ZIXSQLCommand.h"

class TZIXCursor;
class TZIXExprNodeConst;
class TZIXExpression;
class TZIXQuery;
class TZIXSQLInsert;
class TZIXTable;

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

class TZIXSQLProcessor : public TZIXIdleTableHolder {
 public:
  explicit TZIXSQLProcessor(TZIXQuery* query);
  ~TZIXSQLProcessor() override;
  TZIXSQLProcessor(const TZIXSQLProcessor&) = delete;
  TZIXSQLProcessor& operator=(const TZIXSQLProcessor&) = delete;

  // Stores the text; nothing is parsed yet.
  void PrepareStatement(const std::u16string& sqlText);
  // Starts over with another text, as a new processor would, but for the
  // tables it keeps open.
  void ReuseFor(const std::u16string& sqlText);
  // Drops the text and all it keeps (statements, lexer, tables, plan), so
  // that ReuseFor serves as a new processor would: the query component
  // keeps the processor for its next text rather than free and make one
  // for every statement of a script.
  void Empty();
  // Whether its kept tables are worth the processor's staying when its
  // query's text changes: open on a shared database within a transaction,
  // whose end closes them; the next text's INSERT then need not open its
  // table again (a shell runs a script as one text per statement).
  bool KeepsTablesForTransaction() const;
  // Runs the whole text and returns the last statement's result cursor on
  // its first record, or nullptr. The cursor belongs to that statement.
  // The text is tokenized on the first run and again only when the
  // parameters no longer bind to its placeholders.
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
  // How often this processor tokenized its text.
  int64_t TokenizeCount() const { return FTokenizeCount; }
  // The open table component of tableName in the query's own database
  // that an INSERT of this text writes into: the one an earlier run left
  // open, else one opened now and kept for the next run. nullptr where no
  // table is kept: on a database several processes share outside a
  // transaction (an open table holds a lock there that would refuse their
  // changes of the table), on none, and for a table reached with a
  // password. On a shared database a kept table is used again only while
  // the session's transaction holds its write lock on it.
  TZIXTable* KeptTable(const std::string& tableName, const std::u16string& password);
  // After a use of the kept table of tableName: on a shared database it is
  // closed unless the session's transaction now holds a write lock on it.
  void KeepTableIfCovered(const std::string& tableName);
  // While set, the kept tables are in use and stay open.
  void SetKeptTablesBusy(bool value) { FKeptTablesBusy = value; }
  // Closes the kept table of tableName; the next run opens it again.
  void ForgetKeptTable(const std::string& tableName);
  int32_t KeptTableCount() const { return int32_t(FKeptTables.size()); }
  // TZIXIdleTableHolder: the kept tables are closed unless in use, and
  // a kept plan is dropped (its last result stays readable).
  void ReleaseIdleTables() override;
  // Whether the last run kept its plan (a SELECT's, or an INSERT's parsed
  // statement); how often a kept plan ran.
  bool PlanKept() const { return FKeptPlan != nullptr || FKeptInsert != nullptr; }
  int64_t KeptPlanRunCount() const { return FKeptPlanRunCount; }

  // The statement being, or last, executed; nullptr before the first.
  TZIXSQLCommand* CurrentStatement() const { return Queries.empty() ? nullptr : Queries.back().get(); }
  // The last statement's result table where the query may keep it
  // (ZIXKeptResultTable.h), and the query's other kept tables it was
  // offered; emptied and no longer the statement's.
  TZIXKeptResultTables TakeResultTablesToKeep();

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
  // Before the statements go: the last one's result table to the query
  // that owns the processor, where it may keep it.
  void HandResultTableToQuery();
  // After a SELECT: a token left in the command raises 20260.
  void CheckEndOfSelect(TZIXLexer& lexer);

 private:
  template <typename T>
  void AddStatement(TZIXLexer& lexer);
  // The kept plan. PlanMayBeKept: the text and database allow one, before
  // a run parses. KeepPlanFor: every parameter of the text is a constant
  // of the table's WHERE, as the parse read it. RerunKeptPlan: the result
  // of the kept plan run with the parameters now given, or nullptr where
  // no plan is kept or it no longer serves (it is then dropped).
  bool PlanMayBeKept() const;
  bool KeepPlanFor(TZIXExpression* tableFilter) const;
  TZIXCursor* RerunKeptPlan();
  void DropKeptPlan();
  // Each parameter value of the lexer is the source of one of constants,
  // which holds it as given.
  bool ParamsAreTheseConstants(const std::vector<TZIXExprNodeConst*>& constants) const;
  // A kept plan may run again: the database still of one process, the
  // parameters rebound, each of the type and NULL-ness it was planned for.
  bool KeptPlanServes();
  void RememberParamKinds();
  // Puts the parameters' new values into constants and runs the kept
  // plan; a failure drops it.
  template <typename TRun>
  void RunKeptPlan(const std::vector<TZIXExprNodeConst*>& constants, TRun run);
  // A prepared one-row INSERT keeps its parsed statement where it wrote
  // through a kept table and every parameter is one of its values
  // (KeepInsertFor); RerunKeptInsert runs it with the values now given,
  // false where none is kept or it no longer serves (it is then dropped).
  bool KeepInsertFor(TZIXSQLInsert& insert) const;
  bool RerunKeptInsert();
  bool KeptTableActive(const std::string& tableName) const;
  // Before a run: on a database of one process, what is kept (tables,
  // plan, answers about the text's tables) is dropped unless the mark
  // still holds, and the mark is set anew; on a shared one, the plan and
  // the answers are dropped (its tables rest on the transaction's locks).
  void ForgetWhatTheFileMoved();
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
  int64_t FTokenizeCount = 0;
  std::unique_ptr<TZIXLexer> FLex;
  std::u16string FSqlText;
  std::unique_ptr<TZIXSQLParams> FSQLParams;
  // At most one statement: the one being, or last, executed.
  std::vector<std::unique_ptr<TZIXSQLCommand>> Queries;
  struct TKeptTable {
    std::string TableName;
    std::unique_ptr<TZIXTable> Table;
  };
  std::vector<TKeptTable> FKeptTables;
  bool FKeptTablesBusy = false;
  // The file's State that what is kept on a database of one process
  // stands for (ZIXKeptState.h); unset where nothing may be kept.
  TZIXKeptStateMark FKeptStateMark;
  // The statement whose plan is kept (the last of Queries), or none.
  TZIXSQLCursorCommand* FKeptPlan = nullptr;
  // The INSERT kept (the last of Queries), or none; never both kept.
  TZIXSQLInsert* FKeptInsert = nullptr;
  // Its constants that parameters give, found when it was kept: its parse
  // stays as it is while it is kept.
  std::vector<TZIXExprNodeConst*> FKeptInsertConstants;
  bool FKeptPlanBusy = false;
  int64_t FKeptPlanRunCount = 0;
  // Per parameter value of the lexer, its type and NULL-ness when the
  // plan was made: the parse chose by them.
  std::vector<std::pair<int32_t, bool>> FKeptPlanParamKinds;
};

// The processor the query component makes; it adds nothing.
class TZIXLocalSQLProcessor : public TZIXSQLProcessor {
 public:
  using TZIXSQLProcessor::TZIXSQLProcessor;
};
