#include "engine/sql/ZIXSQLProcessor.h"

#include <algorithm>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXKeptState.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXExprNodeLeaves.h"
#include "engine/expr/ZIXExprNodeSubquery.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/sql/ZIXDDLTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXRelationalAlgebra.h"
#include "engine/sql/ZIXSQLDelete.h"
#include "engine/sql/ZIXSQLIndexStatements.h"
#include "engine/sql/ZIXSQLInsert.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/sql/ZIXSQLTransactionStatements.h"
#include "engine/sql/ZIXSQLUpdate.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXExcept.h"

namespace {

constexpr char ObjectTypeExpectedText[] = "Object type keyword expected, but '%s' found at line %d, column %d";
constexpr char SQLTokenExpectedText[] = "SQL token expected, but '%s' found at line %d, column %d";

[[noreturn]] void RaiseAt(int32_t code, const char* pattern, const TToken& token) {
  throw EZIXException(code, pattern, {token.Text, token.LineNum, token.ColumnNum});
}

[[noreturn]] void RaiseEndAfter(int32_t code, const TToken& keyword) {
  throw EZIXException(code, UnexpectedEndText, {keyword.LineNum, keyword.ColumnNum});
}

}  // namespace

TZIXSQLProcessor::TZIXSQLProcessor(TZIXQuery* query)
    : ZIXQuery(query), FSQLParams(std::make_unique<TZIXSQLParams>()) {}

TZIXSQLProcessor::~TZIXSQLProcessor() {
  // Statements borrow the lexer: they go first.
  ClearQueries();
  FLex.reset();
  FKeptTables.clear();
}

namespace {

// A kept table on a shared database stays open only under a lock of the
// session's transaction that refuses the others at least what its open's
// lock refuses.
bool CoveredByTransactionLock(TZIXTable& table) {
  TZIXCursor* cursor = table.Handle();
  return cursor != nullptr && cursor->HoldsLockUntilTransactionEnd();
}

}  // namespace

TZIXTable* TZIXSQLProcessor::KeptTable(const std::string& tableName, const std::u16string& password) {
  TZIXDatabase* database = ZIXQuery->FindDatabaseComponent();
  if (database == nullptr || !database->Connected() || !password.empty()) return nullptr;
  const bool shared = database->MultiUser();
  if (shared && !database->InTransaction()) {
    ForgetKeptTable(tableName);
    return nullptr;
  }
  // On a database of one process a table is kept only where it may stay
  // open idle, while the run's mark (ForgetWhatTheFileMoved) holds.
  if (!shared && (!FKeptStateMark.IsSet() || !MayKeepOpenTables(database))) {
    ForgetKeptTable(tableName);
    return nullptr;
  }
  for (auto kept = FKeptTables.begin(); kept != FKeptTables.end(); ++kept) {
    if (!SameName(kept->TableName, tableName)) continue;
    // Closed meanwhile with its database, or (shared) its transaction's
    // lock gone: opened again below.
    if (kept->Table->Active() && (!shared || CoveredByTransactionLock(*kept->Table))) return kept->Table.get();
    FKeptTables.erase(kept);
    break;
  }
  auto table = std::make_unique<TZIXTable>();
  table->SetSessionName(ZIXQuery->SessionName());
  table->SetDatabaseName(ZIXQuery->DatabaseName());
  table->SetTableName(tableName);
  table->Open();
  FKeptTables.push_back({tableName, std::move(table)});
  return FKeptTables.back().Table.get();
}

void TZIXSQLProcessor::KeepTableIfCovered(const std::string& tableName) {
  TZIXDatabase* database = ZIXQuery->FindDatabaseComponent();
  if (database == nullptr || !database->MultiUser()) return;
  for (const TKeptTable& kept : FKeptTables)
    if (SameName(kept.TableName, tableName) && !CoveredByTransactionLock(*kept.Table)) {
      ForgetKeptTable(tableName);
      return;
    }
}

void TZIXSQLProcessor::ForgetKeptTable(const std::string& tableName) {
  std::erase_if(FKeptTables, [&](const TKeptTable& kept) { return SameName(kept.TableName, tableName); });
}

void TZIXSQLProcessor::ReleaseIdleTables() {
  if (!FKeptTablesBusy) FKeptTables.clear();
  if (!FKeptPlanBusy) DropKeptPlan();
  // A table of the text is about to change.
  if (FLex != nullptr) FLex->ForgetKeptAnswers();
}

void TZIXSQLProcessor::ForgetWhatTheFileMoved() {
  TZIXDatabase* database = ZIXQuery->FindDatabaseComponent();
  const bool shared = database != nullptr && database->Connected() && database->MultiUser();
  if (!shared && FKeptStateMark.Holds(database)) return;
  // Kept on a shared database: only tables a transaction's lock covers
  // (KeptTable), which stay.
  if (!shared && !FKeptTablesBusy) FKeptTables.clear();
  if (!FKeptPlanBusy) DropKeptPlan();
  if (FLex != nullptr) FLex->ForgetKeptAnswers();
  if (!shared) FKeptStateMark.Set(database);
}

namespace {

// The constants of a kept plan's WHERE that parameters gave; false where
// it holds a subquery, which plans and reads on its own.
bool CollectParamConstants(TZIXExprNode& node, std::vector<TZIXExprNodeConst*>& constants) {
  if (SubqueryNodeOf(&node) != nullptr) return false;
  if (auto* constant = ConstNodeOf(&node); constant != nullptr && constant->ParamSource != nullptr)
    constants.push_back(constant);
  for (const std::unique_ptr<TZIXExprNode>& child : node.Children)
    if (child != nullptr && !CollectParamConstants(*child, constants)) return false;
  return true;
}

bool CollectParamConstants(TZIXExpression* filter, std::vector<TZIXExprNodeConst*>& constants) {
  return filter == nullptr || filter->Root() == nullptr || CollectParamConstants(*filter->Root(), constants);
}

}  // namespace

bool TZIXSQLProcessor::PlanMayBeKept() const {
  if (FRequestLive || FLex == nullptr || FLex->NumCommands() != 1) return false;
  return FKeptStateMark.IsSet() && MayKeepOpenTables(ZIXQuery->FindDatabaseComponent());
}

bool TZIXSQLProcessor::KeepPlanFor(TZIXExpression* tableFilter) const {
  std::vector<TZIXExprNodeConst*> constants;
  return CollectParamConstants(tableFilter, constants) && ParamsAreTheseConstants(constants);
}

bool TZIXSQLProcessor::ParamsAreTheseConstants(const std::vector<TZIXExprNodeConst*>& constants) const {
  // Each parameter token is one value of the lexer; each must be one
  // constant, holding the value as given (a LIKE pattern read as a
  // prefix, a value folded into another constant, a name or a count
  // taken from a parameter would not follow a new value).
  std::vector<const TZIXVariant*> sources;
  for (TZIXExprNodeConst* constant : constants) {
    if (constant->Value.IsNull() != constant->ParamSource->IsNull() ||
        (!constant->Value.IsNull() && constant->Value.Compare(*constant->ParamSource) != cmprEqual))
      return false;
    sources.push_back(constant->ParamSource);
  }
  std::vector<const TZIXVariant*> values = FLex->ParamValues();
  std::sort(sources.begin(), sources.end());
  std::sort(values.begin(), values.end());
  return sources == values;
}

bool TZIXSQLProcessor::KeptPlanServes() {
  if (!FKeptStateMark.IsSet() || !MayKeepOpenTables(ZIXQuery->FindDatabaseComponent()) || FRequestLive ||
      !FLex->RebindParams(*FSQLParams))
    return false;
  const std::vector<const TZIXVariant*> values = FLex->ParamValues();
  if (values.size() != FKeptPlanParamKinds.size()) return false;
  for (size_t i = 0; i < values.size(); ++i)
    if (FKeptPlanParamKinds[i] != std::make_pair(int32_t(values[i]->DataType()), values[i]->IsNull())) return false;
  return true;
}

void TZIXSQLProcessor::RememberParamKinds() {
  FKeptPlanParamKinds.clear();
  for (const TZIXVariant* value : FLex->ParamValues())
    FKeptPlanParamKinds.emplace_back(int32_t(value->DataType()), value->IsNull());
}

template <typename TRun>
void TZIXSQLProcessor::RunKeptPlan(const std::vector<TZIXExprNodeConst*>& constants, TRun run) {
  for (TZIXExprNodeConst* constant : constants) constant->Value.Assign(*constant->ParamSource, true);
  FKeptPlanBusy = true;
  try {
    run();
  } catch (...) {
    FKeptPlanBusy = false;
    // The statement stays, as a failed one does, until the next run, which
    // parses again.
    DropKeptPlan();
    throw;
  }
  FKeptPlanBusy = false;
  ++FKeptPlanRunCount;
}

TZIXCursor* TZIXSQLProcessor::RerunKeptPlan() {
  if (FKeptPlan == nullptr) return nullptr;
  std::vector<TZIXExprNodeConst*> constants;
  if (!FKeptPlan->KeptPlanTableActive() || !KeptPlanServes() ||
      !CollectParamConstants(FKeptPlan->KeptPlanFilter(), constants)) {
    DropKeptPlan();
    return nullptr;
  }
  RunKeptPlan(constants, [&] { FKeptPlan->RerunKeptPlan(true, FReadOnly); });
  TZIXCursor* cursor = FKeptPlan->GetResultCursor();
  if (cursor != nullptr) cursor->InternalFirst();
  return cursor;
}

bool TZIXSQLProcessor::KeptTableActive(const std::string& tableName) const {
  for (const TKeptTable& kept : FKeptTables)
    if (SameName(kept.TableName, tableName)) return kept.Table->Active();
  return false;
}

bool TZIXSQLProcessor::KeepInsertFor(TZIXSQLInsert& insert) const {
  std::vector<TZIXExprNodeConst*> constants;
  if (!insert.ParamConstantsForRerun(constants) || !KeptTableActive(insert.TableName)) return false;
  // The value is stored as it is: the constant must also be of the
  // parameter's own type.
  for (TZIXExprNodeConst* constant : constants)
    if (constant->Value.DataType() != constant->ParamSource->DataType()) return false;
  return ParamsAreTheseConstants(constants);
}

bool TZIXSQLProcessor::RerunKeptInsert() {
  if (FKeptInsert == nullptr) return false;
  if (!KeptTableActive(FKeptInsert->TableName) || !KeptPlanServes()) {
    DropKeptPlan();
    return false;
  }
  RunKeptPlan(FKeptInsertConstants, [&] { FKeptInsert->ExecSQL(ZIXQuery, true, FRequestLive, FReadOnly, nullptr, nullptr); });
  FRowsAffected = int64_t(FKeptInsert->RowsAffected());
  return true;
}

void TZIXSQLProcessor::DropKeptPlan() {
  // A kept INSERT holds nothing but its parse; its table is a kept table.
  FKeptInsert = nullptr;
  if (FKeptPlan == nullptr) return;
  TZIXSQLCursorCommand* plan = FKeptPlan;
  FKeptPlan = nullptr;
  plan->ReleaseKeptPlan();
}

void TZIXSQLProcessor::PrepareStatement(const std::u16string& sqlText) {
  ClearQueries();
  FLex.reset();
  FSqlText = sqlText;
}

void TZIXSQLProcessor::ReuseFor(const std::u16string& sqlText) {
  PrepareStatement(sqlText);
  // Nothing points into the last text's parameters any more: the lexer and
  // the statements that did went with PrepareStatement.
  FSQLParams->Clear();
  FReadOnly = false;
  FRowsAffected = 0;
  FTokenizeCount = 0;
}

void TZIXSQLProcessor::Empty() {
  // Statements borrow the lexer: they go first.
  ClearQueries();
  FLex.reset();
  FSqlText.clear();
  FKeptTables.clear();
  FKeptTablesBusy = false;
  FKeptStateMark.Clear();
  FKeptInsertConstants.clear();
  FKeptPlanBusy = false;
  FKeptPlanRunCount = 0;
  FKeptPlanParamKinds.clear();
}

bool TZIXSQLProcessor::KeepsTablesForTransaction() const {
  if (FKeptTables.empty()) return false;
  TZIXDatabase* database = ZIXQuery->FindDatabaseComponent();
  return database != nullptr && database->MultiUser() && database->InTransaction();
}

TZIXCursor* TZIXSQLProcessor::OpenQuery() {
  FRowsAffected = 0;
  ForgetWhatTheFileMoved();
  if (RerunKeptInsert()) return nullptr;
  if (TZIXCursor* cursor = RerunKeptPlan()) return cursor;
  HandResultTableToQuery();
  ClearQueries();
  // The tokens of the text are the same from run to run; only the values
  // of the parameters change. A run without a kept plan parses and plans
  // again from the tokens, so what it reads of tables and values is of
  // that moment.
  if (FLex == nullptr || !FLex->RebindParams(*FSQLParams)) {
    FLex.reset();
    FLex = std::make_unique<TZIXLexer>(FSqlText, FSQLParams.get(), false);
    ++FTokenizeCount;
  }
  const bool planMayBeKept = PlanMayBeKept();
  while (ParseNextCommand(*FLex)) {
    TZIXSQLCommand& statement = *Queries.back();
    auto* select = planMayBeKept ? statement.AsCursorCommand() : nullptr;
    if (select != nullptr)
      select->KeepPlanIf([this](TZIXExpression* tableFilter) { return KeepPlanFor(tableFilter); });
    // An error that names no place of its own is about the statement's
    // table, where it names one.
    AtPlace(statement.TablePlace(), [&] { statement.ExecSQL(ZIXQuery, true, FRequestLive, FReadOnly, nullptr, nullptr); });
    FRowsAffected += int64_t(statement.RowsAffected());
    if (select != nullptr && select->PlanKept()) {
      FKeptPlan = select;
      RememberParamKinds();
    }
    auto* insert = planMayBeKept ? dynamic_cast<TZIXSQLInsert*>(&statement) : nullptr;
    if (insert != nullptr && KeepInsertFor(*insert)) {
      FKeptInsert = insert;
      FKeptInsertConstants.clear();
      insert->ParamConstantsForRerun(FKeptInsertConstants);
      RememberParamKinds();
    }
  }
  TZIXSQLCommand* last = CurrentStatement();
  TZIXCursor* cursor = last != nullptr ? last->GetResultCursor() : nullptr;
  if (cursor != nullptr) cursor->InternalFirst();
  return cursor;
}

TZIXKeptResultTables TZIXSQLProcessor::TakeResultTablesToKeep() {
  TZIXSQLCommand* statement = CurrentStatement();
  TZIXSQLCursorCommand* select = statement != nullptr ? statement->AsCursorCommand() : nullptr;
  return select != nullptr ? select->TakeResultTablesToKeep() : TZIXKeptResultTables();
}

void TZIXSQLProcessor::HandResultTableToQuery() {
  if (ZIXQuery != nullptr && !Queries.empty()) ZIXQuery->KeepResultTables(TakeResultTablesToKeep());
}

void TZIXSQLProcessor::ClearQueries() {
  FKeptPlan = nullptr;
  FKeptInsert = nullptr;
  Queries.clear();
}

bool TZIXSQLProcessor::ParseNextCommand(TZIXLexer& lexer) {
  if (lexer.NumCommands() == 0) throw EZIXException(ZIXErrBlankScript, "Blank SQL command");
  if (!lexer.GetNextCommand()) return false;
  HandResultTableToQuery();
  ClearQueries();
  const TToken* firstToken = lexer.TokenAhead(0);
  if (!firstToken) throw EZIXException(ZIXErrBlankCommand, "Blank SQL command");
  const TToken& first = *firstToken;
  if (first.TokenType == tktLeftParenthesis || IsReservedWord(first, rwSELECT)) {
    AddSelectQuery(lexer);
    return true;
  }
  if (first.TokenType != tktReservedWord) RaiseAt(ZIXErrUnknownStatementToken, SQLTokenExpectedText, first);
  switch (first.ReservedWord) {
    case rwINSERT: AddInsertQuery(lexer); break;
    case rwUPDATE: AddUpdateQuery(lexer); break;
    case rwDELETE: AddDeleteQuery(lexer); break;
    case rwCREATE: AddCreateStatement(lexer, first); break;
    case rwDROP: AddDropStatement(lexer, first); break;
    case rwALTER: AddAlterStatement(lexer, first); break;
    case rwRENAME: AddRenameStatement(lexer, first); break;
    case rwTRUNCATE: AddTruncateTableQuery(lexer); break;
    case rwSTART: AddStartTransaction(lexer); break;
    case rwCOMMIT: AddCommit(lexer); break;
    case rwROLLBACK: AddRollback(lexer); break;
    default: RaiseAt(ZIXErrUnknownStatementWord, SQLTokenExpectedText, first);
  }
  return true;
}

void TZIXSQLProcessor::AddCreateStatement(TZIXLexer& lexer, const TToken& first) {
  TToken second;
  if (!lexer.GetNextToken(second)) RaiseEndAfter(ZIXErrCreateAlone, first);
  if (IsReservedWord(second, rwTABLE))
    AddCreateTableQuery(lexer);
  else if (IsReservedWord(second, rwUNIQUE) || IsReservedWord(second, rwINDEX))
    AddCreateIndex(lexer);
  else
    RaiseAt(ZIXErrCreateObjectType, ObjectTypeExpectedText, second);
}

void TZIXSQLProcessor::AddDropStatement(TZIXLexer& lexer, const TToken& first) {
  TToken second;
  if (!lexer.GetNextToken(second)) RaiseEndAfter(ZIXErrDropAlone, first);
  if (IsReservedWord(second, rwTABLE))
    AddDropTableQuery(lexer);
  else if (IsReservedWord(second, rwINDEX))
    AddDropIndexQuery(lexer);
  else
    RaiseAt(ZIXErrDropObjectType, ObjectTypeExpectedText, second);
}

void TZIXSQLProcessor::AddAlterStatement(TZIXLexer& lexer, const TToken& first) {
  TToken second;
  if (!lexer.GetNextToken(second)) RaiseEndAfter(ZIXErrAlterAlone, first);
  if (!IsReservedWord(second, rwTABLE)) RaiseAt(ZIXErrAlterObjectType, ObjectTypeExpectedText, second);
  AddAlterTableQuery(lexer);
}

void TZIXSQLProcessor::AddRenameStatement(TZIXLexer& lexer, const TToken& first) {
  TToken second;
  if (!lexer.GetNextToken(second)) RaiseEndAfter(ZIXErrRenameAlone, first);
  // TABLE may be left out: the statement begins at the table's name.
  if (IsReservedWord(second, rwTABLE)) lexer.GetNextToken(second);
  AddRenameTableQuery(lexer);
}

template <typename T>
void TZIXSQLProcessor::AddStatement(TZIXLexer& lexer) {
  Queries.push_back(MakeParsedCommand<T>(&lexer, ZIXQuery));
}

void TZIXSQLProcessor::StatementNotAvailable(TZIXLexer& lexer) {
  TToken first;
  lexer.SetCurrentTokenNo(0, first);
  RaiseAt(ZIXErrUnknownStatementWord, SQLTokenExpectedText, first);
}

// The statements of this build. An entry without its class refuses the
// command as one no statement begins with.

void TZIXSQLProcessor::AddSelectQuery(TZIXLexer& lexer) {
  AddStatement<TZIXSQLUnion>(lexer);
  CheckEndOfSelect(lexer);
}
void TZIXSQLProcessor::AddInsertQuery(TZIXLexer& lexer) { AddStatement<TZIXSQLInsert>(lexer); }
void TZIXSQLProcessor::AddUpdateQuery(TZIXLexer& lexer) { AddStatement<TZIXSQLUpdate>(lexer); }
void TZIXSQLProcessor::AddDeleteQuery(TZIXLexer& lexer) { AddStatement<TZIXSQLDelete>(lexer); }
void TZIXSQLProcessor::AddTruncateTableQuery(TZIXLexer& lexer) { AddStatement<TZIXDDLTruncateTable>(lexer); }
void TZIXSQLProcessor::AddCreateTableQuery(TZIXLexer& lexer) { AddStatement<TZIXDDLCreateTable>(lexer); }
void TZIXSQLProcessor::AddDropTableQuery(TZIXLexer& lexer) { AddStatement<TZIXDDLDropTable>(lexer); }
void TZIXSQLProcessor::AddAlterTableQuery(TZIXLexer& lexer) { AddStatement<TZIXDDLAlterTable>(lexer); }
void TZIXSQLProcessor::AddRenameTableQuery(TZIXLexer& lexer) { AddStatement<TZIXDDLRenameTable>(lexer); }
void TZIXSQLProcessor::AddCreateIndex(TZIXLexer& lexer) { AddStatement<TZIXDDLCreateIndex>(lexer); }
void TZIXSQLProcessor::AddDropIndexQuery(TZIXLexer& lexer) { AddStatement<TZIXDDLDropIndex>(lexer); }
void TZIXSQLProcessor::AddStartTransaction(TZIXLexer& lexer) { AddStatement<TZIXSQLStartTransaction>(lexer); }
void TZIXSQLProcessor::AddCommit(TZIXLexer& lexer) { AddStatement<TZIXSQLCommit>(lexer); }
void TZIXSQLProcessor::AddRollback(TZIXLexer& lexer) { AddStatement<TZIXSQLRollback>(lexer); }

void TZIXSQLProcessor::CheckEndOfSelect(TZIXLexer& lexer) {
  if (const TToken* token = lexer.TokenAhead(0))
    RaiseAt(ZIXErrEndOfSelectExpected, "End of SQL command expected, but '%s' found at line %d, column %d", *token);
}
