// The base of every SQL statement, and what all statements share.
//
// A statement object parses the current command of a lexer when it is
// made and keeps what it read; the processor then executes it and, for
// the statements that produce rows, asks for its result. TZIXSQLCommand
// holds the lexer (borrowed), the current token and the query component
// the statement runs for, and offers the parse steps that several
// statements use (a table reference, an alias, a list of names, a list of
// field references) and the making of the database and table components
// through which a statement reaches a table. TZIXSQLCursorCommand is the
// base of the statements that produce a result set.
//
// A statement is made through MakeParsedCommand: the constructor cannot
// call the subclass's Parse, so the two steps are one call there, and a
// parse error leaves nothing behind.
//
// Names and values given by parameters stay what they are: a parameter
// that stands for a table, alias, database or password is used only as
// that name, and no parameter value ever becomes SQL text.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/expr/ZIXLexer.h"
#include "engine/expr/ZIXRelationalOperator.h"
#include "engine/sql/ZIXKeptResultTable.h"
#include "engine/values/ZIXTypes.h"

// The kinds of token a table name may be written as.
inline constexpr TTokenTypes TableNameTokens{tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                                             tktParameter};
inline constexpr char TableNameExpectedText[] = "Table name expected, but '%s' found at line %d, column %d";
inline constexpr char UnexpectedEndText[] = "Unexpected end of SQL command found at line %d, column %d";

class TField;
class TZIXAOBase;
class TZIXSQLCursorCommand;
class TZIXCursor;
class TZIXDataSet;
class TZIXDatabase;
class TZIXExpression;
class TZIXQuery;
class TZIXTable;
class TZIXVariant;

// "Unexpected end of SQL command found at line %d, column %d": a required
// token is missing at the end of the command.
constexpr int32_t ZIXErrUnexpectedEndOfCommand = 30161;
// Errors of the table reference.
constexpr int32_t ZIXErrTableNameExpected = 30230;          // "Table name expected, but '%s' found ..."
constexpr int32_t ZIXErrTableNameAfterMemoryExpected = 30231;
constexpr int32_t ZIXErrQuotedPasswordExpected = 30238;     // after PASSWORD
constexpr int32_t ZIXErrFieldPseudonymExpected = 30177;     // after AS
// Errors of the lists of names and of field references.
constexpr int32_t ZIXErrColumnListUnexpectedToken = 10406;
constexpr int32_t ZIXErrColumnListNameExpected = 10408;
constexpr int32_t ZIXErrFieldListNotAField = 10409;
constexpr int32_t ZIXErrFieldListUnexpectedToken = 10410;
// SetZIXVariantIntoField without a value object: "Value is Null".
constexpr int32_t ZIXErrNoValueForField = 30359;
// A value its column cannot take: a text with a character the column's
// 8-bit code page lacks (the field's message, naming the column and the
// character), and a value the column's type cannot be made of (the
// conversion's message, after the column's name).
constexpr int32_t ZIXErrValueCharacterLost = 30507;
constexpr int32_t ZIXErrValueNotConvertible = 30508;

// One column of an index written in a statement.
struct TZIXIndexField {
  std::string FieldName;
  bool desc = false;    // DESC
  bool nocase = false;  // NOCASE
};

// The token kinds that may name a table, a field or an alias.
inline constexpr TTokenTypes ZIXNameTokens{tktString, tktQuotedString, tktBracketedString};
inline constexpr TTokenTypes ZIXNameOrWordTokens{tktString, tktQuotedString, tktBracketedString, tktReservedWord};
// The token kinds a password may be written as.
inline constexpr TTokenTypes ZIXPasswordTokens{tktQuotedString, tktParameter};
inline constexpr char ZIXQuotedPasswordExpectedText[] =
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d";
inline constexpr char ZIXTokenExpectedText[] = "Token '%s' expected, but '%s' found at line %d, column %d";

class TZIXSQLCommand {
 public:
  // Keeps lexer and query; nothing is parsed until Parse.
  TZIXSQLCommand(TZIXLexer* lexer, TZIXQuery* query);
  virtual ~TZIXSQLCommand();
  TZIXSQLCommand(const TZIXSQLCommand&) = delete;
  TZIXSQLCommand& operator=(const TZIXSQLCommand&) = delete;

  // Reads the statement from the lexer's current command, whose cursor the
  // processor has put where the statement's grammar begins.
  virtual void Parse() = 0;
  // Runs the statement for query. isRoot is true for a statement the
  // processor runs and false for a subquery; readOnly receives whether
  // the result may be edited; parentQueryAO and parentCursor are the
  // enclosing query's operator and cursor for a subquery.
  virtual void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
                       TZIXCursor* parentCursor) = 0;
  // The result set's cursor and dataset; none for statements without rows.
  virtual TZIXCursor* GetResultCursor() { return nullptr; }
  virtual TZIXDataSet* GetResultDataset() { return nullptr; }
  // The statement as one that makes its rows through operators, or
  // nullptr: asked of every statement, without a cast.
  virtual TZIXSQLCursorCommand* AsCursorCommand() { return nullptr; }

  int32_t RowsAffected() const { return FRowsAffected; }
  const TToken& CurrentToken() const { return Token(); }

  // Shared parse steps. Each works on the current token and leaves the
  // cursor on the first token it did not take.

  // Reads the lexer's current token into Token(); false at the end of the
  // command (Token() keeps its text and position, its kind becomes tktNone).
  bool GetCurrentToken();
  // Advances and reads the token there.
  bool GetNextToken();
  // Advances; at the end of the command raises 30161 (unless
  // nativeErrorCode is -1), and a token whose kind is not in
  // permittedTypes raises nativeErrorCode with errorText formatted with
  // the token's text, line and column.
  bool GetNextToken(TTokenTypes permittedTypes, int32_t nativeErrorCode, std::string_view errorText);
  // Raises 30161 at the position of the last token read.
  [[noreturn]] void RaiseUnexpectedEnd(int32_t nativeErrorCode = ZIXErrUnexpectedEndOfCommand) const;
  // Raises code with pattern formatted with the current token's text,
  // line and column.
  [[noreturn]] void RaiseAtToken(int32_t code, const std::string& pattern) const;
  static TZIXPlace PlaceOf(const TToken& token) { return {token.LineNum, token.ColumnNum}; }
  // Where the statement's table is named (ParseTableNameToken); none for
  // a statement without one.
  TZIXPlace TablePlace() const { return FTablePlace; }

  // The text a name token stands for: a parameter's value as text, any
  // other token's text.
  std::u16string NameOf(const TToken& token) const;

  // [MEMORY] [database "."] table [[AS] alias] [PASSWORD password].
  void ParseTableNameToken(std::string& databaseFileName, std::string& tableName, std::string& tableAlias,
                           std::u16string& password, bool& inMemory);
  // An optional alias: AS name, or a bare name; true when one was read.
  bool CheckPseudonym(std::string& pseudonym);
  // name {"," name} into fields (made on first use).
  void ParseColumnList(std::unique_ptr<std::vector<std::string>>& fields);
  // field reference {"," field reference} into fields.
  void ParseFieldList(TZIXFields& fields);

  // A table component for tableName in the query's session and the
  // database named databaseName, not opened.
  static std::unique_ptr<TZIXTable> CreateTableComponent(TZIXQuery* query, const std::string& databaseName,
                                                         const std::string& tableName, bool inMemory);
  // A database component for databaseFileName (a temporary name in the
  // query's session) and a table component for tableName in it, or in
  // the query's own database when databaseFileName is empty. Neither is
  // opened here; the caller owns both.
  static void CreateDbAndTableComponents(TZIXQuery* query, const std::string& databaseFileName,
                                         const std::string& tableName, const std::u16string& password,
                                         bool inMemory, std::unique_ptr<TZIXTable>& table,
                                         std::unique_ptr<TZIXDatabase>& db);
  // Frees the table before its database.
  static void FreeDbAndTableComponents(std::unique_ptr<TZIXTable>& table, std::unique_ptr<TZIXDatabase>& db);

 protected:
  TZIXLexer* LLex;      // borrowed
  // The current token, read in place in the lexer's store.
  const TToken& Token() const { return FReader.Token(); }
  TZIXQuery* LQuery;    // borrowed
  TZIXTokenReader FReader;
  int32_t FRowsAffected = 0;
  bool IntoMemory = false;  // the statement's table is an in-memory table
  TZIXPlace FTablePlace;
};

// The base of the statements that produce a result set. The relational
// operator tree that makes the rows, and the SELECT statements built on
// this class, provide the result.
class TZIXSQLCursorCommand : public TZIXSQLCommand {
 public:
  TZIXSQLCursorCommand(TZIXLexer* lexer, TZIXQuery* query);
  ~TZIXSQLCursorCommand() override;

  // Whether every condition of the statement was applied by the operators.
  virtual bool AllConditionsApplied() = 0;
  // Builds the operator tree that makes the statement's rows.
  virtual void BuildAOTree(TZIXQuery* query, bool requestLive, TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                           bool allowNotAppliedConditions) = 0;

  const std::vector<TZIXSortSpecification>& OrderBy() const { return OrderBySpecs; }
  const std::string& IntoTableName() const { return IntoTable; }
  const std::string& IntoDatabaseName() const { return IntoDatabase; }
  bool IntoMemoryTable() const { return IntoMemory; }
  bool IntoImmediateTable() const { return IntoImmediate; }
  // The operator tree BuildAOTree made, or none.
  TZIXAO* RootOperator() const { return RootAO.get(); }
  void FreeRootOperator() { RootAO.reset(); }
  // Hands the tree to the caller, which plans it into its own.
  std::unique_ptr<TZIXAOBase> TakeRootView();

  // The root operator's result table and its cursor; none before a run.
  TZIXCursor* GetResultCursor() override;
  TZIXDataSet* GetResultDataset() override;
  TZIXSQLCursorCommand* AsCursorCommand() override { return this; }
  // The root's result table where the query may keep it, and what the
  // root was offered and did not take (TZIXAOBase::TakeResultTablesToKeep).
  TZIXKeptResultTables TakeResultTablesToKeep();

  // A kept plan. Before the first run, keepIf tells whether the plan may
  // be kept, judging the WHERE the table's operator took (nullptr
  // without one); it is asked only where the tree copies the plain
  // columns of one table's rows without INTO (CopiesOneTableForRerun).
  // A kept plan runs again with the constants its WHERE holds then, and
  // reads the table's rows of that moment.
  void KeepPlanIf(std::function<bool(TZIXExpression* tableFilter)> keepIf) { FKeepPlanIf = std::move(keepIf); }
  bool PlanKept() const { return FPlanKept; }
  // The WHERE of the kept plan's table, nullptr without one.
  TZIXExpression* KeptPlanFilter() const;
  // The kept plan's table, open while the plan is kept.
  bool KeptPlanTableActive() const;
  void RerunKeptPlan(bool isRoot, bool& readOnly);
  // The plan is not kept any more: its table closes, the result of the
  // last run stays.
  void ReleaseKeptPlan();

 protected:
  // ORDER BY item {"," item}, when ORDER is the current token; false when
  // it is not.
  bool ParseOrderByClause();
  void ParseSortSpecification();

  // Running a query: builds the tree, opens and share-locks its tables
  // within the budget, executes it, and writes the INTO table.
  void RunQuery(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
                TZIXCursor* parentCursor);
  // RunQuery after its tree is built: the kept plan's choice, the INTO
  // table, the run under the locks and the INTO table's fill.
  void PrepareAndExecute(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
                         TZIXCursor* parentCursor);
  // BuildAOTree, its table operators keeping the shared lock their open
  // takes; a table that could not be opened because another session
  // holds it raises 20225 "Table is locked".
  void BuildTreeReportingLockedTables(TZIXQuery* query, bool requestLive, TZIXAO* parentQueryAO,
                                      TZIXCursor* parentCursor);
  // Every table of the tree open and locked; false when the lock budget
  // ran out. A table that fails to open raises its own error.
  bool OpenAndLockTablesBeforeSelect();
  void UnlockTablesAfterSelect();
  // The tree's tables opened and locked, the root executed, the locks
  // released (also when the execution fails).
  void ExecuteUnderLocks(bool isRoot, TZIXAO* parentQueryAO, TZIXCursor* parentCursor);
  // The ORDER BY items become the operator's ordering index; a number is
  // the 1-based result column.
  void ApplyOrderBy(TZIXAO* ao);
  // The planner's tree becomes the root, its operator view known from the
  // start.
  void SetRootOperator(std::unique_ptr<TZIXAOBase> tree);

  TZIXQuery* ResultDataset = nullptr;  // the query of the run
  std::string IntoDatabase;
  std::string IntoTable;
  bool IntoImmediate = false;
  std::vector<TZIXSortSpecification> OrderBySpecs;
  std::unique_ptr<TZIXAO> RootAO;
  // The database component of an INTO table in another file; it lives
  // while the root may still write through it.
  std::unique_ptr<TZIXDatabase> FIntoDatabase;
  std::function<bool(TZIXExpression*)> FKeepPlanIf;
  bool FPlanKept = false;

 private:
  // The root's operator view, kept from the last cast (the cast through
  // the virtual base costs hundreds of instructions, and a run asks for it
  // several times): the same object of the same type gives the same view.
  TZIXAOBase* RootView() const;
  mutable const TZIXAO* FRootViewOf = nullptr;
  mutable const std::type_info* FRootViewType = nullptr;
  mutable TZIXAOBase* FRootView = nullptr;
};

// Makes a statement of class T over the lexer's current command and parses
// it; a parse error frees it and passes on.
template <typename T>
std::unique_ptr<T> MakeParsedCommand(TZIXLexer* lexer, TZIXQuery* query) {
  auto command = std::make_unique<T>(lexer, query);
  command->Parse();
  return command;
}

// Stores a typed value into a field of a dataset: NULL clears the field,
// otherwise the value is converted to the field's type. An integer that
// does not fit the column's width raises the field's range error and
// leaves the field as it was; no value is ever wrapped. A value the field
// cannot take raises 30507 or 30508; no value object at all raises 30359.
void SetZIXVariantIntoField(const TZIXVariant* value, TField& field);
// The same for a field whose column type (FieldColumnType) the caller
// worked out once for many rows.
void SetZIXVariantIntoField(const TZIXVariant* value, TField& field, TZIXAdvancedFieldType columnType);
// The SQL type of the field's column in its table; aftUnknown for a field
// of no engine table.
TZIXAdvancedFieldType FieldColumnType(const TField& field);
// The integers an integer field of that column type takes: the narrower
// of the field's range and the column's.
void IntegerStoreRange(const TField& field, TZIXAdvancedFieldType columnType, int64_t& min, int64_t& max);
// Runs store, which sets field: what the field layer refuses (a character
// the column's code page lacks, a value its type cannot be made of) is
// raised as the engine's 30507 or 30508, with the field layer's text.
void StoreIntoField(TField& field, const std::function<void()>& store);
