#include "engine/sql/ZIXSQLUpdate.h"

#include <algorithm>
#include <optional>

#include "engine/dataset/ZIXCursorHolds.h"
#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLRowChanges.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/sql/ZIXSQLSettings.h"
#include "engine/storage/tables/ZIXTableData.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXInterrupt.h"
#include "engine/values/ZIXTypes.h"
#include "engine/values/ZIXUnaligned.h"
#include "engine/values/ZIXVariant.h"
#include "platform/os/Environment.h"
#include "platform/os/Text.h"

namespace sql_update {

// The kinds a table name may be written as.
constexpr char EndExpectedText[] = "End of SQL command expected, but '%s' found at line %d, column %d";

bool IsEqualsSign(const TToken& token) { return token.TokenType == tktString && token.Text == u"="; }

[[noreturn]] void RaiseEndExpected(const TToken& token) {
  throw EZIXException(ZIXErrUpdateEndExpected, EndExpectedText, {token.Text, token.LineNum, token.ColumnNum});
}

// A copy of a SET value; no value at all (an expression that is missing,
// a column the row subquery does not give) cannot be stored.
const TZIXVariant& RequiredValue(const TZIXVariant* value) {
  if (value == nullptr) throw EZIXException(ZIXErrNoValueForField, "Value is Null");
  return *value;
}

// The SET values of every row, all computed before the first row changes,
// packed one after another: held as a variant each, a row's value took
// several times its bytes. A value is an 8-byte head (type, NULL flag,
// size) and its bytes, padded so that the next value starts 8-aligned.
class THeldValues {
 public:
  void Reserve(size_t bytes) { FBytes.resize(bytes); }

  void Append(const TZIXVariant& value) {
    const size_t at = FUsed;
    const int32_t size = value.IsNull() ? 0 : value.DataSize();
    const size_t length = HeadSize + Padded(size);
    // The room is not cleared when it is taken: the head's unused bytes
    // and the padding are never read.
    if (FBytes.size() - at < length) FBytes.resize(std::max(FBytes.size() * 2, at + length));
    FUsed = at + length;
    uint8_t* head = FBytes.data() + at;
    head[0] = uint8_t(value.DataType());
    head[1] = value.IsNull() ? 1 : 0;
    StoreValue(head + 4, size);
    if (size > 0) MoveValueBytes(head + HeadSize, value.pData(), size_t(size));
  }

  // The value held at `at`, borrowing the held bytes; gives where the
  // next value starts.
  size_t Read(size_t at, TZIXVariant& value) {
    uint8_t* head = FBytes.data() + at;
    const auto type = TZIXBaseFieldType(head[0]);
    const int32_t size = LoadValue<int32_t>(head + 4);
    if (head[1] != 0)
      value.Clear(type);
    else
      value.SetData(head + HeadSize, size, type, false);
    return at + HeadSize + Padded(size);
  }

 private:
  static constexpr size_t HeadSize = 8;
  static size_t Padded(int32_t size) { return (size_t(size) + 7) / 8 * 8; }

  TZIXRunBytes FBytes;
  // The bytes of FBytes the values take; the rest is room.
  size_t FUsed = 0;
};

void CancelEditQuietly(TZIXTable& table) {
  try {
    table.Cancel();
  } catch (...) {
    // The failure that ended the edit is the one reported.
  }
}

// An INTEGER field whose values a statement stores into record after
// record: SetZIXVariantIntoField's checks that hold for every record are
// made once, and Store puts an integer in the column's range straight into
// the record being edited. It answers false for any other value, and when
// the dataset no longer takes it that way or the field has a handler of its
// own (a handler's error is reported as SetZIXVariantIntoField reports it):
// the usual way then stores it or raises its error.
class TIntegerStore {
 public:
  TIntegerStore(TZIXDataSet& dataSet, TField& field, TZIXAdvancedFieldType columnType) : FDataSet(dataSet) {
    if (field.DataType() != ftInteger) return;
    FDirect = dataSet.DirectIntegerOf(field);
    IntegerStoreRange(field, columnType, FMin, FMax);
  }
  bool Store(const TZIXVariant& value) const {
    if (!FDirect || value.IsNull() || !IsIntegerType(value.DataType()) || FDirect->Field->OnValidate ||
        FDirect->Field->OnChange)
      return false;
    const int64_t number = value.AsInt64();
    return number >= FMin && number <= FMax && FDataSet.SetIntegerAt(*FDirect, int32_t(number));
  }

 private:
  // The types AsInt64 reads as they are, without a conversion that could fail.
  static bool IsIntegerType(TZIXBaseFieldType type) { return type >= bftSignedInt8 && type <= bftUnsignedInt32; }

  TZIXDataSet& FDataSet;
  std::optional<TZIXDataSet::TDirectInteger> FDirect;
  int64_t FMin = 0;
  int64_t FMax = 0;
};

}  // namespace sql_update

using namespace sql_update;

TZIXSQLUpdate::TZIXSQLUpdate(TZIXLexer* lexer, TZIXQuery* query)
    : TZIXSQLCommand(lexer, query), FSelectLexer(std::make_unique<TZIXLexer>(u"", nullptr, false)) {}

TZIXSQLUpdate::~TZIXSQLUpdate() = default;

// ---------------------------------------------------------------------------
// Parsing

void TZIXSQLUpdate::Parse() {
  if (!GetCurrentToken()) throw EZIXException(ZIXErrUpdateBlank, "Blank SQL command");
  GetNextToken(TableNameTokens, ZIXErrUpdateTableNameExpected, TableNameExpectedText);
  const TToken tableToken = Token();
  ParseTableNameToken(FDatabaseFileName, FTableName, FTablePseudonym, FPassword, IntoMemory);
  if (Token().TokenType == tktNone) RaiseUnexpectedEnd(ZIXErrUpdateUnexpectedEnd);
  if (!IsReservedWord(Token(), rwSET)) RaiseTokenExpected(ZIXErrUpdateSetExpected, "SET");
  RequireNextToken();
  if (Token().TokenType == tktLeftParenthesis)
    ParseRowSubqueryForm();
  else
    ParseListForm();
  BuildInternalQuery(tableToken);
}

void TZIXSQLUpdate::RequireNextToken() {
  if (!GetNextToken()) RaiseUnexpectedEnd(ZIXErrUpdateUnexpectedEnd);
}

void TZIXSQLUpdate::RaiseTokenExpected(int32_t code, const std::string& expected) const {
  if (Token().TokenType == tktNone) RaiseUnexpectedEnd(ZIXErrUpdateUnexpectedEnd);
  throw EZIXException(code, ZIXTokenExpectedText, {expected, Token().Text, Token().LineNum, Token().ColumnNum});
}

void TZIXSQLUpdate::ParseColumnReference() {
  FFieldPlaces.push_back(PlaceOf(Token()));
  std::string name = NameTextAt(NameOf(Token()), Token());
  GetNextToken();
  // Only the table's own name qualifies a column; an alias does not.
  if (Token().TokenType == tktDot && SameName(name, FTableName)) {
    RequireNextToken();
    name = NameTextAt(NameOf(Token()), Token());
    GetNextToken();
  }
  FFieldNames.push_back(name);
}

void TZIXSQLUpdate::ParseRowSubqueryForm() {
  FIsFieldValuesSubquery = true;
  RequireNextToken();
  for (;;) {
    ParseColumnReference();
    if (Token().TokenType != tktComma) break;
    RequireNextToken();
  }
  if (Token().TokenType != tktRightParenthesis) RaiseTokenExpected(ZIXErrUpdateParenthesisExpected, ")");
  RequireNextToken();
  if (!IsEqualsSign(Token())) RaiseTokenExpected(ZIXErrUpdateRowEqualsExpected, "=");
  RequireNextToken();
  FFieldValuesSubqueryExpr = std::make_unique<TZIXExpression>();
  FFieldValuesSubqueryExpr->ParseForRowSubqueryExpression(LQuery, LLex);
  // Only a WHERE clause may follow the subquery; anything else would be
  // dropped unseen.
  if (GetCurrentToken() && !IsReservedWord(Token(), rwWHERE)) RaiseEndExpected(Token());
}

void TZIXSQLUpdate::ParseListForm() {
  for (;;) {
    ParseColumnReference();
    if (!IsEqualsSign(Token())) RaiseTokenExpected(ZIXErrUpdateEqualsExpected, "=");
    RequireNextToken();
    FValuePlaces.push_back(PlaceOf(Token()));
    auto value = std::make_unique<TZIXExpression>();
    value->FInMemory = LQuery != nullptr && LQuery->InMemory();
    value->ParseForValueExpression(LQuery, LLex);
    FFieldValues.push_back(std::move(value));
    if (!GetCurrentToken() || IsReservedWord(Token(), rwWHERE)) return;
    if (Token().TokenType != tktComma) RaiseTokenExpected(ZIXErrUpdateCommaExpected, ",");
    RequireNextToken();
  }
}

void TZIXSQLUpdate::BuildInternalQuery(const TToken& tableToken) {
  TZIXLexer& lexer = *FSelectLexer;
  lexer.AddCommand();
  auto add = [&](TTokenType type, TReservedWord word, const std::u16string& text) {
    lexer.AddToken(InternalQueryToken(type, word, text, tableToken));
  };
  add(tktReservedWord, rwSELECT, u"select");
  add(tktString, rwNone, u"*");
  add(tktReservedWord, rwFROM, u"from");
  if (IntoMemory) add(tktReservedWord, rwMEMORY, u"MEMORY");
  if (!FDatabaseFileName.empty()) {
    add(tktQuotedString, rwNone, AnsiToWide(FDatabaseFileName));
    add(tktDot, rwNone, u".");
  }
  // Names go in as name tokens, whatever they were written as: a name
  // never becomes SQL text.
  add(tktString, rwNone, AnsiToWide(FTableName));
  if (!FTablePseudonym.empty()) add(tktString, rwNone, AnsiToWide(FTablePseudonym));
  if (!FPassword.empty()) {
    add(tktReservedWord, rwPASSWORD, u"PASSWORD");
    add(tktQuotedString, rwNone, FPassword);
  }
  // The condition's tokens, parameter values with them.
  if (IsReservedWord(Token(), rwWHERE)) {
    do {
      lexer.AddToken(Token());
    } while (GetNextToken());
  }
  lexer.SetCurrentTokenNo(0);
  InternalSelecter = MakeParsedCommand<TZIXSQLSelect>(&lexer, LQuery);
  CheckInternalQueryEnds();
}

void TZIXSQLUpdate::CheckInternalQueryEnds() {
  TToken left;
  if (FSelectLexer->GetCurrentToken(left)) RaiseEndExpected(left);
  // Grouped rows are not the table's rows, and an order the table has no
  // index for would make the query copy them; the order of the walk does
  // not matter anyway, as the rows are fixed before any changes.
  const TZIXSQLSelect& select = *InternalSelecter;
  const std::pair<TReservedWord, bool> clauses[] = {{rwGROUP, !select.GroupByFields.Items.empty()},
                                                    {rwHAVING, select.HavingCondition != nullptr},
                                                    {rwORDER, !select.OrderBy().empty()}};
  for (const auto& [word, written] : clauses) {
    if (!written) continue;
    if (const TToken* token = FindCommandWord(*FSelectLexer, 0, word)) RaiseEndExpected(*token);
  }
}

// ---------------------------------------------------------------------------
// Running

void TZIXSQLUpdate::ExecSQL(TZIXQuery* query, bool isRoot, bool, bool&, TZIXAO*, TZIXCursor*) {
  FRowsAffected = 0;
  TZIXSQLLiveResult result(*InternalSelecter, query, isRoot);
  TZIXTable* live = result.Table();
  if (live == nullptr) throw EZIXException(ZIXErrUpdateNoLiveTable, "Nil pointer occured");
  std::unique_ptr<TZIXTable> table = OpenSecondTable(*live);
  TZIXSQLTableDataHold hold(*live->Handle());
  RunUpdate(*live, *table);
}

void TZIXSQLUpdate::RunUpdate(TZIXTable& live, TZIXTable& table) {
  TZIXCursor& liveCursor = *live.Handle();
  TZIXCursor& tableCursor = *table.Handle();
  if (SessionInTransaction(liveCursor)) {
    RunTableLoop(live, table);
    return;
  }
  const TZIXSQLSettings& settings = SQLSettings();
  // Trying again makes sense only where a failed attempt leaves no trace.
  const int32_t attempts = BatchCanBeUndone(tableCursor) ? std::max(settings.UpdateAttempts, 1) : 1;
  for (int32_t attempt = 1;; ++attempt) {
    TZIXSQLWriteLock lock(liveCursor, settings.RowChangeLockPasses, settings.RowChangeLockSleep);
    if (!lock.Taken()) throw EZIXException(ZIXErrUpdateTableLocked, "Table is locked");
    bool succeeded = false;
    try {
      TZIXSQLRowLocksHeld held(tableCursor, lock);
      tableCursor.BeginBatchUpdate();
      FRowsAffected = 0;
      RunTableLoop(live, table);
      tableCursor.EndBatchUpdate();
      succeeded = true;
    } catch (...) {
      CancelBatchQuietly(tableCursor);
      // A statement stopped from outside is not tried again.
      if (attempt >= attempts || StatementInterrupted()) throw;
    }
    lock.Release();
    if (succeeded) return;
    Environment().Sleep(settings.UpdateRetrySleep);
  }
}

std::vector<TField*> TZIXSQLUpdate::FieldsToSet(TZIXTable& table) const {
  std::vector<TField*> fields;
  for (size_t k = 0; k < FFieldNames.size(); ++k) {
    TField* field = table.FindField(AnsiToWide(FFieldNames[k]));
    if (field == nullptr)
      AtPlace(FFieldPlaces[k], [&] { throw EZIXException(30197, "Field '%s' not found", {FFieldNames[k]}); });
    fields.push_back(field);
  }
  return fields;
}

void TZIXSQLUpdate::StoreValue(const TZIXVariant& value, TField& field, size_t k) const {
  AtPlace(k < FValuePlaces.size() ? FValuePlaces[k] : FFieldPlaces[k], [&] { SetZIXVariantIntoField(&value, field); });
}

void TZIXSQLUpdate::StoreValue(const TZIXVariant& value, TField& field, size_t k,
                               TZIXAdvancedFieldType columnType) const {
  AtPlace(k < FValuePlaces.size() ? FValuePlaces[k] : FFieldPlaces[k],
          [&] { SetZIXVariantIntoField(&value, field, columnType); });
}

void TZIXSQLUpdate::RunTableLoop(TZIXTable& live, TZIXTable& table) {
  const std::vector<TField*> fields = FieldsToSet(table);
  if (ChangesRecordsInHand(live, table)) {
    StoreRecordsInHand(live, table, fields);
    return;
  }
  TZIXCursor& cursor = *table.Handle();
  const bool keepOldValues = !SessionInTransaction(cursor) && !BatchCanBeUndone(cursor);
  const std::vector<TRowChange> rows = FixRows(live, table, fields, keepOldValues);
  size_t stored = 0;
  try {
    for (const TRowChange& row : rows) {
      StoreRow(table, fields, row.Bookmark, row.Values, &row.Record);
      ++stored;
      ++FRowsAffected;
    }
  } catch (...) {
    if (keepOldValues) PutBackOldValues(table, fields, rows, stored);
    throw;
  }
}

std::vector<TZIXSQLUpdate::TRowChange> TZIXSQLUpdate::FixRows(TZIXTable& live, TZIXTable& table,
                                                             const std::vector<TField*>& fields,
                                                             bool keepOldValues) {
  std::vector<TZIXSQLShownRow> shownRows = CollectShownRows(live);
  std::vector<TRowChange> rows;
  rows.reserve(shownRows.size());
  for (TZIXSQLShownRow& shown : shownRows) {
    // The values are computed from the row the condition chose, which the
    // change then finds stored as it was.
    GoToShownRow(table, shown, DBIERR_UPDATE_MODIFIED);
    TRowChange row{std::move(shown.Bookmark), std::move(shown.Record), ComputeValues(table), {}};
    if (keepOldValues)
      for (TField* field : fields) table.GetFieldValue(row.OldValues.emplace_back(), field->FieldNo() - 1, false);
    rows.push_back(std::move(row));
  }
  return rows;
}

template <typename TTake>
void TZIXSQLUpdate::AppendValues(TZIXCursor& cursor, uint8_t* record, const TTake& take, bool boundToCursor) {
  // The expressions read the row, and correlated subqueries take it as
  // their enclosing row.
  TZIXCurrentBufferHold row(cursor, record);
  if (FIsFieldValuesSubquery) {
    FFieldValuesSubqueryExpr->AssignCursor(&cursor, nullptr, nullptr);
    FFieldValuesSubqueryExpr->ResetSubqueryFieldValues();
    for (size_t k = 0; k < FFieldNames.size(); ++k)
      take(RequiredValue(FFieldValuesSubqueryExpr->GetSubqueryFieldValue(int32_t(k))));
    return;
  }
  for (size_t k = 0; k < FFieldValues.size(); ++k) {
    TZIXExpression& expression = *FFieldValues[k];
    AtPlace(FValuePlaces[k], [&] {
      // A binding finds each field by its name; the next record of the
      // same cursor needs only its buffer.
      if (boundToCursor)
        expression.MoveToRecordBuffer(record);
      else
        expression.AssignCursor(&cursor, nullptr, nullptr);
      take(RequiredValue(expression.GetValue(true)));
    });
  }
}

std::vector<TZIXVariant> TZIXSQLUpdate::ComputeValues(TZIXTable& table) {
  std::vector<TZIXVariant> values;
  values.reserve(FFieldNames.size());
  AppendValues(*table.Handle(), table.GetActiveRecordBuffer(),
               [&](const TZIXVariant& value) { values.push_back(value); });
  return values;
}

void TZIXSQLUpdate::StoreRecordsInHand(TZIXTable& live, TZIXTable& table, const std::vector<TField*>& fields) {
  TZIXSQLRecordsInHand rows = CollectRecords(live);
  const size_t count = rows.Count();
  THeldValues held;
  // Room for a number per column (the head and 8 bytes).
  held.Reserve(count * fields.size() * 16);
  const auto hold = [&held](const TZIXVariant& value) { held.Append(value); };
  for (size_t i = 0; i < count; ++i) AppendValues(*table.Handle(), rows.Record(i), hold, i > 0);
  std::vector<TZIXAdvancedFieldType> columnTypes;
  std::vector<TIntegerStore> integerStores;
  for (TField* field : fields) {
    columnTypes.push_back(FieldColumnType(*field));
    integerStores.emplace_back(table, *field, columnTypes.back());
  }
  size_t at = 0;
  TZIXVariant value;
  for (size_t i = 0; i < count; ++i) {
    // The edit and the post compare the stored record with the one the
    // values were computed from: a row another process changed meanwhile
    // fails with the record-modified error.
    table.EditRecordInHand(rows.Record(i));
    try {
      for (size_t k = 0; k < fields.size(); ++k) {
        at = held.Read(at, value);
        if (!integerStores[k].Store(value)) StoreValue(value, *fields[k], k, columnTypes[k]);
      }
      table.PostInPlace(fields);
    } catch (...) {
      CancelEditQuietly(table);
      throw;
    }
    ++FRowsAffected;
  }
}

void TZIXSQLUpdate::StoreRow(TZIXTable& table, const std::vector<TField*>& fields, const TBookmark& bookmark,
                             const std::vector<TZIXVariant>& values, const std::vector<uint8_t>* computedFrom) {
  table.GotoBookmark(bookmark);
  table.Edit();
  try {
    // The edit read the row again under its locks. Outside a transaction
    // the statement's write lock kept every other writer out since the
    // values were computed; inside one nothing did, and another process
    // may have committed a change of the row in between.
    if (computedFrom != nullptr && !ShowsStoredRecord(table, *computedFrom))
      DbiError(DBIERR_UPDATE_MODIFIED, std::string());
    for (size_t k = 0; k < fields.size(); ++k) StoreValue(values[k], *fields[k], k);
    table.Post();
  } catch (...) {
    CancelEditQuietly(table);
    throw;
  }
}

void TZIXSQLUpdate::PutBackOldValues(TZIXTable& table, const std::vector<TField*>& fields,
                                     const std::vector<TRowChange>& rows, size_t count) {
  for (size_t i = count; i-- > 0;) {
    try {
      StoreRow(table, fields, rows[i].Bookmark, rows[i].OldValues, nullptr);
    } catch (...) {
      // The failure that ended the statement is the one reported.
    }
  }
}
