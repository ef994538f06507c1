#include "engine/sql/ZIXSQLDelete.h"

#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXSQLRowChanges.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/sql/ZIXSQLSettings.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXExcept.h"

namespace sql_delete {

// The query's own words ("select", "*") come first; what was written
// after DELETE follows.
constexpr int32_t FirstWrittenToken = 2;

bool IsSetOperationWord(const TToken& token) {
  return IsReservedWord(token, rwUNION) || IsReservedWord(token, rwEXCEPT) || IsReservedWord(token, rwMINUS) ||
         IsReservedWord(token, rwINTERSECT);
}

bool BeginsAJoin(const TToken& token) {
  for (TReservedWord word : {rwJOIN, rwCROSS, rwNATURAL, rwINNER, rwLEFT, rwRIGHT, rwFULL})
    if (IsReservedWord(token, word)) return true;
  return false;
}

[[noreturn]] void RaiseEndExpected(const TToken& token) {
  throw EZIXException(ZIXErrDeleteEndExpected, "End of SQL command expected, but '%s' found at line %d, column %d",
                      {token.Text, token.LineNum, token.ColumnNum});
}

}  // namespace sql_delete

using namespace sql_delete;

TZIXSQLDelete::TZIXSQLDelete(TZIXLexer* lexer, TZIXQuery* query)
    : TZIXSQLCommand(lexer, query), FSelectLexer(std::make_unique<TZIXLexer>(u"", nullptr, false)) {}

TZIXSQLDelete::~TZIXSQLDelete() = default;

// ---------------------------------------------------------------------------
// Parsing

void TZIXSQLDelete::Parse() {
  GetCurrentToken();
  TZIXLexer& lexer = *FSelectLexer;
  lexer.AddCommand();
  lexer.AddToken(InternalQueryToken(tktReservedWord, rwSELECT, u"select", Token()));
  lexer.AddToken(InternalQueryToken(tktString, rwNone, u"*", Token()));
  // The written tokens, parameter values with them.
  bool anyWritten = false;
  while (GetNextToken()) {
    lexer.AddToken(Token());
    anyWritten = true;
  }
  if (!anyWritten) RaiseUnexpectedEnd(ZIXErrDeleteUnexpectedEnd);
  lexer.SetCurrentTokenNo(0);
  InternalSelecter = MakeParsedCommand<TZIXSQLSelect>(&lexer, LQuery);
  CheckOneTable();
}

void TZIXSQLDelete::CheckOneTable() {
  const TZIXLexer& lexer = *FSelectLexer;
  TToken left;
  if (lexer.GetCurrentToken(left)) {
    if (IsSetOperationWord(left)) RaiseNotOneTable(&left);
    RaiseEndExpected(left);
  }
  const TZIXSQLSelect& select = *InternalSelecter;
  // An order the table has no index for would make the query copy the
  // rows; the order of deletion makes no difference anyway.
  if (!select.OrderBy().empty()) {
    const TToken* order = FindCommandWord(lexer, FirstWrittenToken, rwORDER);
    RaiseEndExpected(order != nullptr ? *order : Token());
  }
  if (!select.IntoTableName().empty()) RaiseNotOneTable(FindCommandWord(lexer, FirstWrittenToken, rwINTO));
  if (select.Distinct) RaiseNotOneTable(FindCommandWord(lexer, FirstWrittenToken, rwDISTINCT));
  if (select.FromTables.size() > 1)
    RaiseNotOneTable(FindCommandToken(lexer, FirstWrittenToken, true,
                                      [](const TToken& token) { return token.TokenType == tktComma; }));
  const TZIXTableReference& from = *select.FromTables.front();
  if (from.TableType == attJoinedTable) RaiseNotOneTable(FindCommandToken(lexer, FirstWrittenToken, false, BeginsAJoin));
  if (from.TableType == attSubQuery) RaiseNotOneTable(FromItemToken());
  if (!select.GroupByFields.Items.empty()) RaiseNotOneTable(FindCommandWord(lexer, FirstWrittenToken, rwGROUP));
  if (select.HavingCondition != nullptr) RaiseNotOneTable(FindCommandWord(lexer, FirstWrittenToken, rwHAVING));
}

const TToken* TZIXSQLDelete::FromItemToken() const {
  const TZIXLexer& lexer = *FSelectLexer;
  const TToken* from = FindCommandWord(lexer, FirstWrittenToken, rwFROM);
  if (from == nullptr) return nullptr;
  const std::vector<TToken>& tokens = lexer.Commands()[size_t(lexer.CurrentCommandNo())].Tokens;
  const size_t next = size_t(from - tokens.data()) + 1;
  return next < tokens.size() ? &tokens[next] : from;
}

void TZIXSQLDelete::RaiseNotOneTable(const TToken* token) const {
  if (token == nullptr) token = FromItemToken();
  const TToken fallback = Token();
  if (token == nullptr) token = &fallback;
  throw EZIXException(ZIXErrDeleteOneTableOnly,
                      "DELETE removes rows of one table only, but '%s' found at line %d, column %d",
                      {token->Text, token->LineNum, token->ColumnNum});
}

// ---------------------------------------------------------------------------
// Running

void TZIXSQLDelete::ExecSQL(TZIXQuery* query, bool isRoot, bool, bool&, TZIXAO*, TZIXCursor*) {
  FRowsAffected = 0;
  FDeletedThroughBitmap = false;
  TZIXSQLLiveResult result(*InternalSelecter, query, isRoot);
  TZIXTable* live = result.Table();
  if (live == nullptr) RaiseNotOneTable(FromItemToken());
  TZIXCursor& cursor = *live->Handle();
  // A condition's rows are marked in the cursor's record bitmap once they
  // are counted.
  if (cursor.IsViewRestricted()) cursor.GetRecordCount();
  FDeletedThroughBitmap = cursor.FRecordBitmap != nullptr && cursor.FRecordBitmap->Active();
  // Every row is fixed before the first goes: the live result would test
  // the rows after a deletion against the table without it (a condition
  // over the table's other rows changes its answer), so the rows are
  // deleted through a second table component by bookmark.
  std::unique_ptr<TZIXTable> table = OpenSecondTable(*live);
  TZIXSQLTableDataHold hold(cursor);
  if (SessionInTransaction(cursor)) {
    RunDeleteByBookmarks(*live, *table);
    return;
  }
  const TZIXSQLSettings& settings = SQLSettings();
  TZIXSQLWriteLock lock(cursor, settings.RowChangeLockPasses, settings.RowChangeLockSleep);
  if (!lock.Taken()) throw EZIXException(ZIXErrDeleteTableLocked, "Table is locked");
  {
    TZIXSQLRowLocksHeld held(*table->Handle(), lock);
    RunDeleteByBookmarks(*live, *table);
  }
  lock.Release();
}

void TZIXSQLDelete::RunDeleteByBookmarks(TZIXTable& live, TZIXTable& table) {
  TZIXCursor& cursor = *table.Handle();
  cursor.BeginBatchUpdate();
  try {
    RunTableLoop(live, table);
    cursor.EndBatchUpdate();
  } catch (...) {
    CancelBatchQuietly(cursor);
    throw;
  }
}

void TZIXSQLDelete::RunTableLoop(TZIXTable& live, TZIXTable& table) {
  if (ChangesRecordsInHand(live, table)) {
    // Each row read once by the walk; the delete checks it is still the
    // stored record.
    TZIXSQLRecordsInHand rows = CollectRecords(live);
    for (size_t i = 0; i < rows.Count(); ++i) {
      table.DeleteRecordInHand(rows.Record(i));
      ++FRowsAffected;
    }
    return;
  }
  for (const TZIXSQLShownRow& row : CollectShownRows(live)) {
    // The delete compares the stored record with the one positioning
    // read; that must still be the row the condition chose.
    GoToShownRow(table, row, DBIERR_DELETE_MODIFIED);
    table.Delete();
    ++FRowsAffected;
  }
}
