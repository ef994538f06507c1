/*
 * Provides the parse steps shared by SQL statements, the making of their database and table
 * components, and the storing of engine values into framework fields. Token reading, the kind
 * checks, the errors raised at a token, and the table reference, alias, name list and field list
 * all go through FReader over LLex. Each step leaves the reader on the first token it did not
 * take, so the next step can start from Token(). Storing a value goes through
 * SetZIXVariantIntoField, which looks up the column type only for integers. StoreValueIntoField
 * then dispatches on the field's type, and integers are checked against the narrower of the
 * field's and the column's range. Field-layer exceptions come back as engine errors carrying a
 * code.
 */
#include "engine/sql/ZIXSQLCommand.h"

#include <algorithm>
#include <cstdint>

#include "engine/dataset/ZIXDataSet.h"
#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXTemporaryNames.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXVariant.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"
#include "platform/os/Variant.h"

namespace {

// The kinds a table name may be written as.
constexpr TTokenTypes AliasAfterAsTokens{tktString, tktQuotedString, tktBracketedString, tktParameter};
// Unlike AliasAfterAsTokens, this set lacks tktQuotedString, so a quoted string becomes an alias
// only after AS.
constexpr TTokenTypes BareAliasTokens{tktString, tktBracketedString, tktParameter};


// The range a column of this type holds; false for a type that is no
// integer of at most 32 bits.
bool IntegerColumnRange(TZIXAdvancedFieldType type, int64_t& min, int64_t& max) {
  // Each auto-increment type shares the range of its plain counterpart.
  switch (type) {
    case aftShortint: case aftAutoIncShortint: min = INT8_MIN; max = INT8_MAX; return true;
    case aftByte: case aftAutoIncByte: min = 0; max = UINT8_MAX; return true;
    case aftSmallint: case aftAutoIncSmallint: min = INT16_MIN; max = INT16_MAX; return true;
    case aftWord: case aftAutoIncWord: min = 0; max = UINT16_MAX; return true;
    case aftInteger: case aftAutoInc: case aftAutoIncInteger: min = INT32_MIN; max = INT32_MAX; return true;
    // UINT32_MAX fits in int64_t, so the unsigned 32-bit range is held exactly.
    case aftCardinal: case aftAutoIncCardinal: min = 0; max = UINT32_MAX; return true;
    default: return false;
  }
}

// The engine type of the column a field shows, or aftUnknown when the
// field belongs to no open engine dataset.
// The range a field of the framework's type holds.
void IntegerFieldRange(TFieldType type, int64_t& min, int64_t& max) {
  // The default branch also covers ftInteger, ftAutoInc and every non-integer type, giving them
  // the signed 32-bit range.
  switch (type) {
    case ftShortint: min = INT8_MIN; max = INT8_MAX; break;
    case ftByte: min = 0; max = UINT8_MAX; break;
    case ftSmallint: min = INT16_MIN; max = INT16_MAX; break;
    case ftWord: min = 0; max = UINT16_MAX; break;
    case ftLongWord: min = 0; max = UINT32_MAX; break;
    // ftLargeint spans all of int64_t, so only the column's range can narrow it.
    case ftLargeint: min = INT64_MIN; max = INT64_MAX; break;
    default: min = INT32_MIN; max = INT32_MAX; break;
  }
}

}  // namespace

// Example: an ftSmallint field (-32768 to 32767) over an aftByte column gives 0 to 255. A column
// type outside IntegerColumnRange, such as aftUnknown, leaves the field's range as it is.
void IntegerStoreRange(const TField& field, TZIXAdvancedFieldType columnType, int64_t& min, int64_t& max) {
  IntegerFieldRange(field.DataType(), min, max);
  int64_t columnMin, columnMax;
  if (IntegerColumnRange(columnType, columnMin, columnMax)) {
    min = std::max(min, columnMin);
    max = std::min(max, columnMax);
  }
}

namespace {

// Stores an integer after checking it against the narrower of the field's
// and the column's range; nothing is written when it does not fit.
void SetIntegerIntoField(const TZIXVariant& value, TField& field, TZIXAdvancedFieldType columnType) {
  int64_t number = value.AsInt64();
  int64_t min, max;
  IntegerStoreRange(field, columnType, min, max);
  // Example: 300 into an aftByte column raises here, and the field is left untouched. The numbers
  // are passed as long double to match %g.
  if (number < min || number > max)
    DatabaseErrorFmt("%g is not a valid value for field '%s'. The allowed range is %g to %g",
                     {(long double)number, WideToAnsi(field.DisplayName()), (long double)min, (long double)max});
  // The range above is within an INTEGER field's.
  TDataSet* dataSet = field.DataSet();
  // Because ftInteger's range is at most the signed 32-bit one, the int32_t cast is exact. When
  // SetIntegerDirectly returns false, SetAsLargeInt stores the value instead.
  if (field.DataType() == ftInteger && dataSet != nullptr && dataSet->SetIntegerDirectly(field, int32_t(number)))
    return;
  field.SetAsLargeInt(number);
}

// ftAutoInc counts as an integer here, and IntegerFieldRange gives it the signed 32-bit range
// through its default branch.
bool IsIntegerField(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte: case ftLongWord:
    case ftLargeint:
      return true;
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// TZIXSQLCommand

TZIXSQLCommand::TZIXSQLCommand(TZIXLexer* lexer, TZIXQuery* query) : LLex(lexer), LQuery(query) {}

TZIXSQLCommand::~TZIXSQLCommand() = default;

// Returns false at the end of the command.
bool TZIXSQLCommand::GetCurrentToken() { return FReader.ReadCurrent(*LLex); }

bool TZIXSQLCommand::GetNextToken() { return FReader.ReadNext(*LLex); }

// The message is taken as a view: it is a constant of the caller's, made
// into text only on the way to an error.
bool TZIXSQLCommand::GetNextToken(TTokenTypes permittedTypes, int32_t nativeErrorCode, std::string_view errorText) {
  if (!FReader.ReadNext(*LLex)) {
    // A code of -1 makes the next token optional: reaching the end returns false without raising.
    if (nativeErrorCode != -1) RaiseUnexpectedEnd();
    return false;
  }
  // An empty permittedTypes accepts a token of any kind.
  if (nativeErrorCode != -1 && !permittedTypes.Empty() && !permittedTypes.Contains(Token().TokenType))
    RaiseAtToken(nativeErrorCode, std::string(errorText));
  return true;
}

void TZIXSQLCommand::RaiseUnexpectedEnd(int32_t nativeErrorCode) const {
  // At the end of the command Token() still holds the last token's line and column, so the error
  // points there.
  EZIXException error(nativeErrorCode, "Unexpected end of SQL command found at line %d, column %d",
                      {Token().LineNum, Token().ColumnNum});
  error.Place = PlaceOf(Token());
  throw error;
}

void TZIXSQLCommand::RaiseAtToken(int32_t code, const std::string& pattern) const {
  // Patterns are formatted with three arguments in this order: the token's text, its line and its
  // column.
  EZIXException error(code, pattern, {Token().Text, Token().LineNum, Token().ColumnNum});
  error.Place = PlaceOf(Token());
  throw error;
}

std::u16string TZIXSQLCommand::NameOf(const TToken& token) const {
  // A parameter with no value, or with a NULL value, names nothing and gives empty text.
  if (token.TokenType != tktParameter) return token.Text;
  if (token.ParamValue == nullptr || token.ParamValue->IsNull()) return std::u16string();
  return token.ParamValue->AsWideString();
}

void TZIXSQLCommand::ParseTableNameToken(std::string& databaseFileName, std::string& tableName,
                                         std::string& tableAlias, std::u16string& password, bool& inMemory) {
  // tableAlias is not reset here; it is cleared only when no alias follows.
  databaseFileName.clear();
  password.clear();
  inMemory = false;
  GetCurrentToken();
  if (!TableNameTokens.Contains(Token().TokenType)) RaiseAtToken(ZIXErrTableNameExpected, TableNameExpectedText);
  // TableNameTokens admits reserved words, so MEMORY is tested first and is always read as the
  // keyword.
  if (IsReservedWord(Token(), rwMEMORY)) {
    inMemory = true;
    GetNextToken(TableNameTokens, ZIXErrTableNameAfterMemoryExpected, TableNameExpectedText);
  }
  // FTablePlace marks the first name and moves to the table part when a database part follows.
  FTablePlace = PlaceOf(Token());
  // Whole, until a dot shows whether it names the table or the database.
  tableName = PathTextAt(NameOf(Token()), Token());
  GetNextToken();
  if (Token().TokenType != tktDot) {
    // Example: with no dot, the path text is cut down to the table name. For db.tbl, "db" becomes
    // databaseFileName and "tbl" is read as the table name.
    tableName = CutName(tableName);
  } else {
    databaseFileName = tableName;
    GetNextToken(TableNameTokens, ZIXErrTableNameExpected, TableNameExpectedText);
    FTablePlace = PlaceOf(Token());
    tableName = NameTextAt(NameOf(Token()), Token());
    GetNextToken();
  }
  // An alias comes before PASSWORD, and a reserved word never counts as a bare alias, so PASSWORD
  // is not taken as one.
  if (!CheckPseudonym(tableAlias)) tableAlias.clear();
  if (IsReservedWord(Token(), rwPASSWORD)) {
    GetNextToken(ZIXPasswordTokens, ZIXErrQuotedPasswordExpected, ZIXQuotedPasswordExpectedText);
    password = NameOf(Token());
    GetNextToken();
  }
}

bool TZIXSQLCommand::CheckPseudonym(std::string& pseudonym) {
  // After AS a name is required. Without AS, only a bare-alias token is taken; otherwise false is
  // returned and the reader stays where it was.
  if (IsReservedWord(Token(), rwAS)) {
    GetNextToken(AliasAfterAsTokens, ZIXErrFieldPseudonymExpected,
                 "Field pseudonym expected, but '%s' found at line %d, column %d");
  } else if (!BareAliasTokens.Contains(Token().TokenType)) {
    return false;
  }
  pseudonym = NameTextAt(NameOf(Token()), Token());
  GetNextToken();
  return true;
}

void TZIXSQLCommand::ParseColumnList(std::unique_ptr<std::vector<std::string>>& fields) {
  // Only the first name is checked here; each later name is checked by the GetNextToken after its
  // comma.
  if (!ZIXNameTokens.Contains(Token().TokenType))
    RaiseAtToken(ZIXErrColumnListNameExpected, "Field name expected, but expression '%s...' found at line %d, column %d");
  for (;;) {
    // The list is created on first use and otherwise appended to, so a second call extends the
    // same list.
    if (!fields) fields = std::make_unique<std::vector<std::string>>();
    fields->push_back(NameTextAt(Token().Text, Token()));
    GetNextToken();
    if (Token().TokenType != tktComma) return;
    GetNextToken(ZIXNameTokens, ZIXErrColumnListUnexpectedToken, "Unexpected token '%s' found at line %d, column %d");
  }
}

void TZIXSQLCommand::ParseFieldList(TZIXFields& fields) {
  for (;;) {
    GetCurrentToken();
    // The mark lets an error point at the first token of the expression instead of where the
    // parser stopped.
    TZIXTokenReader::TMark start = FReader.Mark();
    TZIXExpression expression;
    expression.ParseForValueExpression(LQuery, LLex);
    if (!expression.IsField()) {
      // The reader goes back to the mark, so RaiseAtToken reports the text, line and column of the
      // expression's first token.
      FReader.GoBack(std::move(start));
      RaiseAtToken(ZIXErrFieldListNotAField, "Field name expected, but expression '%s...' found at line %d, column %d");
    }
    TZIXSelectListItem item;
    expression.GetFieldInfo(item.TableName, item.FieldName);
    item.Place = PlaceOf(start.Token());
    fields.Append(item);
    // The expression parser advanced the lexer itself, and GetCurrentToken brings Token() up to
    // date with it.
    GetCurrentToken();
    if (Token().TokenType != tktComma) return;
    GetNextToken(ZIXNameOrWordTokens, ZIXErrFieldListUnexpectedToken, "Unexpected token '%s' found at line %d, column %d");
  }
}

void TZIXSQLCommand::CreateDbAndTableComponents(TZIXQuery* query, const std::string& databaseFileName,
                                                const std::string& tableName, const std::u16string& password,
                                                bool inMemory, std::unique_ptr<TZIXTable>& table,
                                                std::unique_ptr<TZIXDatabase>& db) {
  db = std::make_unique<TZIXDatabase>();
  // Multi-user and temp-file settings are taken from the query's own database component when it
  // has one.
  if (TZIXDatabase* queryDatabase = query->FindDatabaseComponent()) {
    db->SetMultiUser(queryDatabase->MultiUser());
    db->SetDisableTempFiles(queryDatabase->DisableTempFiles());
  }
  db->SetDatabaseFileName(databaseFileName);
  db->SetSessionName(query->SessionName());
  // The callback tells whether the drawn name was accepted: an EDatabaseError from SetDatabaseName
  // turns into false instead of propagating.
  DrawTemporaryName("TEMP_DB", [&](const std::string& name) {
    try {
      db->SetDatabaseName(name);
      return true;
    } catch (const EDatabaseError&) {
      return false;  // the name is taken in the session
    }
  });
  db->SetPassword(password);
  db->SetSilentMode(true);
  // With an empty databaseFileName the table names the query's database, even though db is still
  // made and named.
  table = CreateTableComponent(query, databaseFileName.empty() ? query->DatabaseName() : db->DatabaseName(), tableName,
                               inMemory);
}

std::unique_ptr<TZIXTable> TZIXSQLCommand::CreateTableComponent(TZIXQuery* query, const std::string& databaseName,
                                                                const std::string& tableName, bool inMemory) {
  auto table = std::make_unique<TZIXTable>();
  table->SetSessionName(query->SessionName());
  table->SetDatabaseName(databaseName);
  table->SetTableName(tableName);
  // Either flag makes the table in-memory, so a statement cannot turn off the query's in-memory
  // setting.
  if (inMemory || query->InMemory()) table->SetInMemory(true);
  return table;
}

void TZIXSQLCommand::FreeDbAndTableComponents(std::unique_ptr<TZIXTable>& table, std::unique_ptr<TZIXDatabase>& db) {
  table.reset();
  db.reset();
}

// ---------------------------------------------------------------------------
// TZIXSQLCursorCommand

TZIXSQLCursorCommand::TZIXSQLCursorCommand(TZIXLexer* lexer, TZIXQuery* query) : TZIXSQLCommand(lexer, query) {}

TZIXSQLCursorCommand::~TZIXSQLCursorCommand() = default;

// ---------------------------------------------------------------------------

TZIXAdvancedFieldType FieldColumnType(const TField& field) {
  auto* dataSet = dynamic_cast<TZIXDataSet*>(field.DataSet());
  // A field without an engine dataset or handle, or with a FieldNo below 1, has no column.
  if (dataSet == nullptr || dataSet->Handle() == nullptr || field.FieldNo() < 1) return aftUnknown;
  const TZIXFieldDefs* defs = dataSet->Handle()->FVisibleFieldDefs.get();
  if (defs == nullptr || field.FieldNo() > defs->GetCount()) return aftUnknown;
  // FieldNo is 1-based, so FieldNo 3 reads visible definition 2.
  return defs->GetDef(field.FieldNo() - 1)->FAdvancedFieldType;
}

namespace {

void StoreValueIntoField(const TZIXVariant* value, TField& field, TZIXAdvancedFieldType columnType) {
  // NULL clears a field of any type before the type dispatch.
  if (value->IsNull()) {
    field.Clear();
    return;
  }
  TFieldType type = field.DataType();
  // Integers bypass SetValue so that they go through the range check.
  if (IsIntegerField(type)) {
    SetIntegerIntoField(*value, field, columnType);
    return;
  }
  switch (type) {
    case ftDate: field.SetAsDateTime(value->AsTDate()); return;
    case ftTime: field.SetAsDateTime(value->AsTTime()); return;
    case ftDateTime: case ftTimeStamp: field.SetAsDateTime(value->AsTDateTime()); return;
    case ftBlob: case ftGraphic: case ftMemo: case ftFmtMemo:
      if (value->IsWideStringDataType()) {
        field.SetAsWideString(value->AsWideString());
      } else if (value->IsStringDataType()) {
        field.SetAsAnsiString(value->AsAnsiString());
      } else {
        // Any other value goes in as its raw bytes.
        field.SetAsAnsiString(std::string(static_cast<const char*>(value->pData()), size_t(value->DataSize())));
      }
      return;
    // Every other type is converted by the field layer from the variant, and StoreIntoFieldWith
    // maps its errors.
    default: field.SetValue(value->AsVariant()); return;
  }
}

}  // namespace

namespace {

// What the field layer refuses reaches the statement as the engine's
// error, so that it carries a code; texts are kept as they are.
template <typename TStore>
void StoreIntoFieldWith(TField& field, const TStore& store) {
  // Only these four field-layer exceptions are mapped; any other exception passes on unchanged.
  try {
    store();
  } catch (const EFieldCharacterError& error) {
    // A character error keeps the field layer's message as it is, while conversion and variant
    // errors get a "Column '<name>': " prefix.
    throw EZIXException(ZIXErrValueCharacterLost, error.Message());
  } catch (const EFieldValueError& error) {
    throw EZIXException(ZIXErrValueNotConvertible, error.Message());
  } catch (const EConvertError& error) {
    throw EZIXException(ZIXErrValueNotConvertible, "Column '" + WideToAnsi(field.FieldName()) + "': " + error.Message());
  } catch (const EVariantError& error) {
    throw EZIXException(ZIXErrValueNotConvertible, "Column '" + WideToAnsi(field.FieldName()) + "': " + error.Message());
  }
}

}  // namespace

// A non-template entry point over StoreIntoFieldWith for callers outside this file.
void StoreIntoField(TField& field, const std::function<void()>& store) { StoreIntoFieldWith(field, store); }

void SetZIXVariantIntoField(const TZIXVariant* value, TField& field) {
  // Only an integer's range asks the column.
  const bool integer = value != nullptr && !value->IsNull() && IsIntegerField(field.DataType());
  SetZIXVariantIntoField(value, field, integer ? FieldColumnType(field) : aftUnknown);
}

void SetZIXVariantIntoField(const TZIXVariant* value, TField& field, TZIXAdvancedFieldType columnType) {
  // A missing value object raises an error, while a value that is NULL clears the field.
  if (value == nullptr) throw EZIXException(ZIXErrNoValueForField, "Value is Null");
  StoreIntoFieldWith(field, [&] { StoreValueIntoField(value, field, columnType); });
}
