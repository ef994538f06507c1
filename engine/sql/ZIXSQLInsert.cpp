/*
 * INSERT INTO reads a target table, an optional column list and a source: rows of VALUES
 * expressions, or a query parsed into InternalSelecter. ExecSQL first offers a plain VALUES insert
 * to a table the root processor keeps open, else opens table and database components for the run.
 * A query's result is copied into a temporary table before any row reaches the target, then copied
 * row by row. RunAtomically makes each run all or nothing: outside a transaction the rows go in a
 * locked batch cancelled on failure, and in a transaction or an in-memory table the posted rows
 * are tracked by bookmark and deleted again.
 */
#include "engine/sql/ZIXSQLInsert.h"

#include <exception>
#include <string>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXExprNodeLeaves.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLProcessor.h"
#include "engine/sql/ZIXSQLRowChanges.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/sql/ZIXSQLSettings.h"
#include "engine/sql/ZIXTemporaryNames.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/Field.h"
#include "platform/db/Names.h"
#include "platform/os/Text.h"
#include "platform/os/TryFinally.h"

namespace sql_insert {

// Reserved words may name the target so that MEMORY, checked next, can be read; after a dot they
// are no longer accepted.
constexpr TTokenTypes TargetNameTokens{tktString, tktQuotedString, tktBracketedString, tktReservedWord,
                                       tktParameter};
constexpr TTokenTypes TableAfterDotTokens{tktString, tktQuotedString, tktBracketedString, tktParameter};
// Column names may be reserved words, but not parameters.
constexpr TTokenTypes ColumnNameTokens{tktString, tktQuotedString, tktBracketedString, tktReservedWord};


// The prefix of the temporary table the SELECT form copies its result into.
constexpr char TemporaryTablePrefix[] = "TmpTableForInsert";

// A parameter that was given no value keeps no type; the expression
// grammar reads it as a NULL, so it is recognised by its token.
bool IsUndefinedParameter(const TToken& token) {
  // Undefined means no value object at all, or one whose data type is still unknown.
  return token.TokenType == tktParameter && (token.ParamValue == nullptr || token.ParamValue->DataType() == bftUnknown);
}

// A cursor with no session counts as outside a transaction.
bool InTransaction(const TZIXCursor& cursor) { return cursor.FSession != nullptr && cursor.FSession->FInTransaction; }

// Called on every path of the SELECT copy; the Exists test keeps a table never created from being
// deleted, and only std::exception is swallowed.
void DeleteTemporaryTableQuietly(TZIXTable& table) {
  try {
    table.Close();
    if (table.Exists()) table.DeleteTable();
  } catch (const std::exception&) {
    // The statement's own error is the one reported.
  }
}

}  // namespace sql_insert

using namespace sql_insert;

TZIXSQLInsert::TZIXSQLInsert(TZIXLexer* lexer, TZIXQuery* query) : TZIXSQLCommand(lexer, query) {}

TZIXSQLInsert::~TZIXSQLInsert() = default;

// ---------------------------------------------------------------------------
// Parsing

void TZIXSQLInsert::RequireNextToken(int32_t endCode) {
  // Each step passes its own error code, so an end of command reports where the statement stopped.
  if (!GetNextToken()) RaiseUnexpectedEnd(endCode);
}

// Names come first: "(A, B) VALUES (1)" reports "2 <> 1" at the row's '('.
void TZIXSQLInsert::RaiseValueCount(int32_t names, int32_t values, int32_t line, int32_t column) const {
  throw EZIXException(ZIXErrInsertValueCount,
                      "Number of field names does not equal the number of field values: %d <> %d. "
                      "Found at line %d, column %d",
                      {names, values, line, column});
}

void TZIXSQLInsert::Parse() {
  // The current token is the INSERT word; its absence means an empty command.
  if (!GetCurrentToken()) throw EZIXException(ZIXErrInsertBlank, "Blank SQL command");
  RequireNextToken(ZIXErrInsertEndAfterInsert);
  if (!IsReservedWord(Token(), rwINTO))
    throw EZIXException(ZIXErrInsertIntoExpected, ZIXTokenExpectedText,
                        {std::string("INTO"), Token().Text, Token().LineNum, Token().ColumnNum});
  ParseTarget();
  // ParseColumnListOrQuery sets InternalSelecter only for "(SELECT ...)"; after a column list the
  // token is VALUES, SELECT or '('.
  if (Token().TokenType == tktLeftParenthesis) ParseColumnListOrQuery();
  if (InternalSelecter) {
    // The parenthesised query was the source.
  } else if (IsReservedWord(Token(), rwVALUES)) {
    RequireNextToken(ZIXErrInsertValuesParenthesis);
    if (Token().TokenType != tktLeftParenthesis)
      RaiseAtToken(ZIXErrInsertValuesParenthesis, "'(' symbol expected, but '%s' found at line %d, column %d");
    ParseValuesList();
  } else {
    // ParseQuery raises for anything but SELECT or "(SELECT", as in "INSERT INTO t (a) FOO".
    ParseQuery();
  }
  ParseAfterSource();
}

void TZIXSQLInsert::ParseTarget() {
  RequireNextToken(ZIXErrInsertTableExpected);
  if (!TargetNameTokens.Contains(Token().TokenType)) RaiseAtToken(ZIXErrInsertTableExpected, TableNameExpectedText);
  // A leading MEMORY marks an in-memory target; the table's name must still follow it.
  if (IsReservedWord(Token(), rwMEMORY)) {
    IntoMemory = true;
    RequireNextToken(ZIXErrInsertTableAfterMemory);
    if (!TargetNameTokens.Contains(Token().TokenType))
      RaiseAtToken(ZIXErrInsertTableAfterMemory, TableNameExpectedText);
  }
  TablePlace = PlaceOf(Token());
  // Whole, until a dot shows whether it names the table or the database.
  TableName = PathTextAt(NameOf(Token()), Token());
  RequireNextToken(ZIXErrInsertEndAfterTable);
  if (Token().TokenType != tktDot) {
    // CutName applies only to a name without a database part.
    TableName = CutName(TableName);
  } else {
    // For "db.t" the first name becomes the database file, and TablePlace moves to t so later
    // errors point at the table.
    DatabaseFileName = TableName;
    RequireNextToken(ZIXErrInsertTableAfterDot);
    if (!TableAfterDotTokens.Contains(Token().TokenType)) RaiseAtToken(ZIXErrInsertTableAfterDot, TableNameExpectedText);
    TablePlace = PlaceOf(Token());
    TableName = NameTextAt(NameOf(Token()), Token());
    RequireNextToken(ZIXErrInsertEndAfterTable);
  }
  // PASSWORD follows the table name; afterwards the token past the password is current.
  if (IsReservedWord(Token(), rwPASSWORD)) {
    RequireNextToken(ZIXErrInsertPasswordExpected);
    if (!ZIXPasswordTokens.Contains(Token().TokenType))
      RaiseAtToken(ZIXErrInsertPasswordExpected, ZIXQuotedPasswordExpectedText);
    Password = NameOf(Token());
    RequireNextToken(ZIXErrInsertEndAfterPassword);
  }
}

// At '(': a parenthesised query, or the column list.
void TZIXSQLInsert::ParseColumnListOrQuery() {
  TToken next;
  // Peeking leaves '(' current, so the column loop below still starts from it.
  LLex->LookNextToken(next);
  if (IsReservedWord(next, rwSELECT)) {
    GetNextToken();
    ParseQuery();
    // ParseQuery was entered at SELECT, not '(', so this form checks its own ')' and steps past
    // it.
    if (Token().TokenType != tktRightParenthesis)
      throw EZIXException(ZIXErrInsertQueryParenthesis, "Missing symbol ')' at line %d, column %d",
                          {Token().LineNum, Token().ColumnNum});
    GetNextToken();
    return;
  }
  do {
    // "()" fails at once, since ')' is not a column name token.
    RequireNextToken(ZIXErrInsertFieldNameExpected);
    if (!ColumnNameTokens.Contains(Token().TokenType))
      RaiseAtToken(ZIXErrInsertFieldNameExpected, "Field name expected, but '%s' found at line %d, column %d");
    FieldPlaces.push_back(PlaceOf(Token()));
    FieldNames.push_back(NameTextAt(Token().Text, Token()));
    RequireNextToken(ZIXErrInsertColumnListSymbol);
    if (Token().TokenType != tktRightParenthesis && Token().TokenType != tktComma)
      RaiseAtToken(ZIXErrInsertColumnListSymbol, "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  } while (Token().TokenType != tktRightParenthesis);
  // A source must follow the list: "INSERT INTO t (a)" alone fails here.
  RequireNextToken(ZIXErrInsertEndAfterColumns);
}

// SELECT ..., or "(" SELECT ... ")" after a column list. An INSERT with
// neither rows nor a query is refused rather than run as one that stores
// nothing.
void TZIXSQLInsert::ParseQuery() {
  const bool parenthesised = Token().TokenType == tktLeftParenthesis;
  if (parenthesised) GetNextToken();
  // A parenthesised source must open with SELECT too; anything else is reported as an unexpected
  // end at that token.
  if (!IsReservedWord(Token(), rwSELECT))
    throw EZIXException(ZIXErrInsertEndAfterColumns, UnexpectedEndText, {Token().LineNum, Token().ColumnNum});
  // Kept because InsertSelect reports column count mismatches after parsing, with no token at
  // hand.
  FQueryLine = Token().LineNum;
  FQueryColumn = Token().ColumnNum;
  // The query is parsed from the statement's own lexer, which it leaves past its last token.
  InternalSelecter = MakeParsedCommand<TZIXSQLUnion>(LLex, LQuery);
  // The rows go into the target: a query that would write them into a
  // table of its own is refused rather than leave one behind.
  if (!InternalSelecter->IntoTableName().empty())
    throw EZIXException(ZIXErrInsertQueryInto,
                        "INSERT subselect cannot contain INTO clause. Found at line %d, column %d",
                        {FQueryLine, FQueryColumn});
  // Brings Token() up to the lexer position the query's parse left.
  GetCurrentToken();
  if (parenthesised && Token().TokenType == tktRightParenthesis) GetNextToken();
}

void TZIXSQLInsert::ParseValuesList() {
  // Each "(...)" group is one row; rows are separated by commas.
  while (Token().TokenType == tktLeftParenthesis) {
    TValuesRow& row = FieldValues.emplace_back();
    row.LineNum = Token().LineNum;
    row.ColumnNum = Token().ColumnNum;
    do {
      RequireNextToken(ZIXErrInsertEndInValues);
      row.Places.push_back(PlaceOf(Token()));
      // alone means the expression took exactly one token: ":p" with p unset is flagged and never
      // evaluated, while ":p + 1" is evaluated.
      const int32_t start = LLex->GetCurrentTokenNo();
      const bool undefined = IsUndefinedParameter(Token());
      auto value = std::make_unique<TZIXExpression>();
      value->ParseForValueExpression(LQuery, LLex);
      const bool alone = LLex->GetCurrentTokenNo() == start + 1;
      GetCurrentToken();
      // A value must be followed by the next one or by the row's end: a
      // word left between them would otherwise be passed over unread.
      if (value->IsEmpty() || (Token().TokenType != tktComma && Token().TokenType != tktRightParenthesis))
        RaiseAtToken(ZIXErrInsertValueUnparsable, "Error parsing parameter '%s' at line %d, column %d");
      row.Values.push_back(std::move(value));
      // Undefined, Values and Places stay parallel, one entry per value.
      row.Undefined.push_back(undefined && alone);
    } while (Token().TokenType != tktRightParenthesis);
    // Rows are matched with a column list here; without one CheckRowsFitTable compares them with
    // the table at run time.
    if (!FieldNames.empty() && row.Values.size() != FieldNames.size())
      RaiseValueCount(int32_t(FieldNames.size()), int32_t(row.Values.size()), row.LineNum, row.ColumnNum);
    GetNextToken();
    // After a row's ')', anything but a comma ends the list and is left for ParseAfterSource.
    if (Token().TokenType != tktComma) return;
    GetNextToken();
  }
}

void TZIXSQLInsert::ParseAfterSource() {
  // Any token left over is refused with the unexpected-end text at its place.
  if (GetCurrentToken())
    throw EZIXException(ZIXErrInsertEndAfterColumns, UnexpectedEndText, {Token().LineNum, Token().ColumnNum});
}

bool TZIXSQLInsert::ParamConstantsForRerun(std::vector<TZIXExprNodeConst*>& constants) const {
  // Only a single VALUES row into a table of the current database, not in memory and without
  // password, qualifies.
  if (InternalSelecter || FieldValues.size() != 1 || !DatabaseFileName.empty() || IntoMemory || !Password.empty())
    return false;
  for (const std::unique_ptr<TZIXExpression>& value : FieldValues.front().Values) {
    auto* constant = ConstNodeOf(value->Root());
    // A value that is not a constant node refuses the statement; constants may already hold
    // earlier entries then.
    if (constant == nullptr) return false;
    // Only constants taken from parameters are collected.
    if (constant->ParamSource != nullptr) constants.push_back(constant);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Execution

void TZIXSQLInsert::ExecSQL(TZIXQuery* query, bool isRoot, bool, bool& readOnly, TZIXAO*, TZIXCursor*) {
  // Reset each run so the count covers this run only.
  FRowsAffected = 0;
  // What has no place of its own (the table missing, locked, a key
  // violated) points at the target's name.
  AtPlace(TablePlace, [&] { InsertInto(query, isRoot, readOnly); });
}

void TZIXSQLInsert::InsertInto(TZIXQuery* query, bool isRoot, bool& readOnly) {
  // A kept table takes the VALUES rows without opening components.
  if (InsertValuesIntoKeptTable(query, isRoot)) return;
  std::unique_ptr<TZIXTable> table;
  std::unique_ptr<TZIXDatabase> db;
  CreateDbAndTableComponents(query, DatabaseFileName, TableName, Password, IntoMemory, table, db);
  // Components are freed on every path; Close runs only after the rows are in.
  TryFinally(
      [&] {
        table->Open();
        if (InternalSelecter)
          InsertSelect(query, isRoot, readOnly, *table);
        else
          InsertValues(*table);
        table->Close();
      },
      [&] { FreeDbAndTableComponents(table, db); });
}

bool TZIXSQLInsert::InsertValuesIntoKeptTable(TZIXQuery* query, bool isRoot) {
  // Only a root statement has a processor to ask.
  TZIXSQLProcessor* processor = isRoot ? query->StmtHandle() : nullptr;
  if (processor == nullptr || InternalSelecter || !DatabaseFileName.empty() || IntoMemory || query->InMemory())
    return false;
  TZIXTable* table = processor->KeptTable(TableName, Password);
  // No kept table of this name: the caller opens one as usual.
  if (table == nullptr) return false;
  // Busy is cleared on both paths before the table is forgotten or kept.
  processor->SetKeptTablesBusy(true);
  try {
    InsertValues(*table);
  } catch (...) {
    processor->SetKeptTablesBusy(false);
    // The next run starts from a table opened anew.
    processor->ForgetKeptTable(TableName);
    throw;
  }
  processor->SetKeptTablesBusy(false);
  processor->KeepTableIfCovered(TableName);
  return true;
}

void TZIXSQLInsert::CheckRowsFitTable(TZIXTable& table) const {
  if (!FieldNames.empty()) return;  // each row was matched with the list
  // A row fills the leading columns: for a table of 3 columns, (1, 2) fills the first two, and (1,
  // 2, 3, 4) fails with "3 <> 4".
  for (const TValuesRow& row : FieldValues)
    if (int32_t(row.Values.size()) > table.FieldCount())
      RaiseValueCount(table.FieldCount(), int32_t(row.Values.size()), row.LineNum, row.ColumnNum);
}

std::vector<TField*> TZIXSQLInsert::CheckNamesFitTable(TZIXTable& table) const {
  std::vector<TField*> listed;
  FindListedFields(table, listed);
  CheckValuesReadNoColumn();
  return listed;
}

void TZIXSQLInsert::CheckValuesReadNoColumn() const {
  // The value check runs once per command object; after a pass that raised nothing the flag skips
  // it on later runs.
  if (FValuesReadNoColumn) return;
  for (const TValuesRow& row : FieldValues)
    for (const std::unique_ptr<TZIXExpression>& value : row.Values) value->RaiseFieldMatchingNothing(nullptr, nullptr, nullptr);
  FValuesReadNoColumn = true;
}

void TZIXSQLInsert::FindListedFields(TZIXTable& table, std::vector<TField*>& fields) const {
  // The wide names and index cache are built on the first run, when their size differs from
  // FieldNames.
  if (FWideFieldNames.size() != FieldNames.size()) {
    FWideFieldNames.clear();
    for (const std::string& name : FieldNames) FWideFieldNames.push_back(AnsiToWide(name));
    FListedFieldIndexes.assign(FieldNames.size(), -1);
  }
  fields.clear();
  for (size_t k = 0; k < FieldNames.size(); ++k) {
    // A table's column names are unique: the field of this name where it
    // was found last is the one a search would find.
    const int32_t last = FListedFieldIndexes[k];
    // The cached position is used only when still in range and holding the same name; a column
    // moved from 2 to 3 fails that test, is found by FindField, and 3 is cached.
    TField* field = last >= 0 && last < table.FieldCount() ? table.Fields(last) : nullptr;
    if (field == nullptr || !SameName(field->FieldName(), FWideFieldNames[k])) {
      field = table.FindField(FWideFieldNames[k]);
      if (field == nullptr)
        AtPlace(FieldPlaces[k], [&] { throw EZIXException(30197, "Field '%s' not found", {FieldNames[k]}); });
      FListedFieldIndexes[k] = field->Index();
    }
    fields.push_back(field);
  }
}

TField& TZIXSQLInsert::TargetField(TZIXTable& table, const std::vector<TField*>& listed, size_t j) {
  // Without a list, value j goes to the table's j-th column by position.
  return listed.empty() ? *table.Fields(int32_t(j)) : *listed[j];
}

void TZIXSQLInsert::InsertValues(TZIXTable& table) {
  // Names are resolved and counts checked before any row is inserted.
  const std::vector<TField*> listed = CheckNamesFitTable(table);
  CheckRowsFitTable(table);
  RunAtomically(table, [&] {
    for (const TValuesRow& row : FieldValues) InsertValuesRow(table, listed, row);
  });
}

void TZIXSQLInsert::InsertValuesRow(TZIXTable& table, const std::vector<TField*>& listed, const TValuesRow& row) {
  // If any value or Post fails, the catch cancels this record, so no half-filled record remains.
  table.Insert();
  try {
    for (size_t j = 0; j < row.Values.size(); ++j) {
      TField& field = TargetField(table, listed, j);
      AtPlace(row.Places[j], [&] {
        // A bare undefined parameter is not evaluated; a null from GetValue is treated the same
        // way.
        TZIXVariant* value = row.Undefined[j] ? nullptr : row.Values[j]->GetValue(true);
        if (value == nullptr) {
          // Names the field as written in the list, else as the table has it.
          const std::string name = FieldNames.empty() ? WideToAnsi(field.FieldName()) : FieldNames[j];
          throw EZIXException(ZIXErrInsertParameterUndefined, "Parameter Value undefined (FieldName='%s', Type='%s')",
                              {name, AftToStr(FieldTypeToZIXAdvFieldType(field.DataType()))});
        }
        SetZIXVariantIntoField(value, field);
      });
    }
    PostInsertedRecord(table);
  } catch (...) {
    table.Cancel();
    throw;
  }
}

void TZIXSQLInsert::PostInsertedRecord(TZIXTable& table) {
  table.Post();
  ++FRowsAffected;
  // Bookmarks are kept only when RunAtomically must remove rows itself on failure.
  if (FKeepInsertedRows) FInsertedRows.push_back(table.GetBookmark());
}

void TZIXSQLInsert::InsertSelect(TZIXQuery* query, bool isRoot, bool& readOnly, TZIXTable& table) {
  const std::vector<TField*> listed = CheckNamesFitTable(table);
  // The query runs after the target's names are resolved and before any copy.
  InternalSelecter->ExecSQL(query, isRoot, false, readOnly, nullptr, nullptr);
  TZIXDataSet* result = InternalSelecter->GetResultDataset();
  // The result is copied first, so that a query over the target reads the
  // table as it was before the statement.
  TZIXTable source;
  source.SetSessionName(query->SessionName());
  source.SetTemporary(true);
  TZIXDatabase* database = query->FindDatabaseComponent();
  // Temporary files are disabled when the query is in memory or its database disables them.
  source.SetDisableTempFiles(query->InMemory() || (database != nullptr && database->DisableTempFiles()));
  // Each candidate name is set on source and tested with Exists; the name returned is then set for
  // good.
  source.SetTableName(DrawTemporaryName(TemporaryTablePrefix, [&](const std::string& name) {
    source.SetTableName(name);
    return !source.Exists();
  }));
  TryFinally(
      [&] {
        // The copy is made from the result with its index definitions cleared.
        result->AdvIndexDefs().Clear();
        std::string log;
        if (!source.ImportTable(*result, log))
          throw EZIXException(ZIXErrInsertQueryCopy, "Error importing table. Cannot copy data due to error: %s",
                              {log});
        // The query's result is released once copied; from here rows are read from source.
        InternalSelecter->FreeRootOperator();
        source.Open();
        const int32_t columns = source.FieldCount();
        // With a list the counts must be equal: list (a, b) and a 3-column query report "2 <> 3"
        // at the SELECT; without a list the query may have fewer columns than the table, not more.
        if (!FieldNames.empty() ? columns != int32_t(FieldNames.size()) : columns > table.FieldCount())
          RaiseValueCount(FieldNames.empty() ? table.FieldCount() : int32_t(FieldNames.size()), columns, FQueryLine,
                          FQueryColumn);
        source.First();
        RunAtomically(table, [&] { CopyTemporaryRows(source, table, listed); });
      },
      [&] { DeleteTemporaryTableQuietly(source); });
}

void TZIXSQLInsert::CopyTemporaryRows(TZIXTable& source, TZIXTable& table, const std::vector<TField*>& listed) {
  // Source column k goes to target column k, or to the k-th listed field.
  for (; !source.Eof(); source.Next()) {
    table.Insert();
    try {
      for (int32_t k = 0; k < source.FieldCount(); ++k) {
        TField* destination = &TargetField(table, listed, size_t(k));
        StoreIntoField(*destination, [&] { AssignField(source.Fields(k), destination); });
      }
      PostInsertedRecord(table);
    } catch (...) {
      // A failing row leaves no half-filled record; rows already posted are left to RunAtomically.
      table.Cancel();
      throw;
    }
  }
}

// ---------------------------------------------------------------------------
// All or nothing

template <typename TWork>
void TZIXSQLInsert::RunAtomically(TZIXTable& table, TWork insertRows) {
  // insertRows runs once as one unit; on any failure the tracked rows are removed, the count set
  // back to 0 and the error rethrown.
  TZIXCursor& cursor = *table.Handle();
  const bool inTransaction = InTransaction(cursor);
  // The storage discards a batch only of a table in a database file and
  // outside a transaction; elsewhere the statement takes its rows out.
  FKeepInsertedRows = inTransaction || table.InMemory();
  // Cleared so that only this run's bookmarks are removed.
  FInsertedRows.clear();
  try {
    if (inTransaction)
      insertRows();
    else
      RunInLockedBatch(table, insertRows);
  } catch (...) {
    if (FKeepInsertedRows) RemoveInsertedRows(table);
    FInsertedRows.clear();
    // A failed run reports no rows affected.
    FRowsAffected = 0;
    throw;
  }
  FInsertedRows.clear();
}

// Takes the read-write lock with the configured tries and delay, then tries ltXIRW once without
// waiting; the batch runs between them and both locks are released in reverse order on every path.
template <typename TWork>
void TZIXSQLInsert::RunInLockedBatch(TZIXTable& table, TWork insertRows) {
  TZIXCursor& cursor = *table.Handle();
  const TZIXSQLSettings& settings = SQLSettings();
  if (!cursor.LockTable(ltRW, settings.InsertLockTries, settings.InsertLockDelay, true))
    throw EZIXException(ZIXErrInsertTableLocked, "Table is locked");
  // Its result is kept so that only a lock actually taken is released.
  const bool readersLocked = cursor.LockTable(ltXIRW, 1, 0, false);
  TryFinally(
      [&] {
        cursor.BeginBatchUpdate();
        try {
          insertRows();
          cursor.EndBatchUpdate();
        } catch (...) {
          // Also after a failed commit: nothing it left pending may reach
          // a later one.
          CancelBatchQuietly(cursor);
          throw;
        }
      },
      [&] {
        if (readersLocked) cursor.UnlockTable(ltXIRW, false);
        cursor.UnlockTable(ltRW, false);
      });
}

void TZIXSQLInsert::RemoveInsertedRows(TZIXTable& table) {
  // Newest first; a row that cannot be reached or deleted is skipped so the others are still
  // tried.
  for (auto row = FInsertedRows.rbegin(); row != FInsertedRows.rend(); ++row) {
    try {
      table.GotoBookmark(*row);
      table.Delete();
    } catch (const std::exception&) {
      // The statement's own error is the one reported.
    }
  }
}
