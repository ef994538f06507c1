// The element list of CREATE TABLE and ALTER TABLE ... ADD / MODIFY:
// columns with their types and options, and the indexes written beside
// them.
#include <charconv>
#include <cstdint>
#include <exception>

#include "engine/dataset/ZIXAdvDefs.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/expr/ZIXFunctionSyntax.h"
#include "engine/sql/ZIXDDLTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLIndexStatements.h"
#include "engine/storage/codec/ZIXCompression.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

namespace {

// The kinds of token that may follow a column option left on its last word.
constexpr TTokenTypes OptionFollowerTypes = {tktString,       tktQuotedString,     tktBracketedString,
                                             tktReservedWord, tktRightParenthesis, tktComma};

// Defaults a record computes when it is created; stored as their word.
const char* const DefaultFunctionWords[] = {"NOW", "CURRENT_TIMESTAMP", "CURRENT_TIME", "CURRENT_DATE", "SYSDATE"};

// The counter width a type word inside AUTOINC(...) chooses; aftUnknown
// when the word names no such width.
TZIXAdvancedFieldType AutoincTypeOf(TZIXAdvancedFieldType type) {
  // A plain integer type chosen inside AUTOINC(...) becomes its counter type: AUTOINC(SMALLINT)
  // gives aftSmallint from GetFieldType and aftAutoIncSmallint here, while AUTOINC(INTEGER) keeps
  // aftAutoInc.
  switch (type) {
    case aftShortint:
      return aftAutoIncShortint;
    case aftSmallint:
      return aftAutoIncSmallint;
    case aftInteger:
      return aftAutoInc;
    case aftLargeint:
      return aftAutoIncLargeint;
    case aftByte:
      return aftAutoIncByte;
    case aftWord:
      return aftAutoIncWord;
    case aftCardinal:
      return aftAutoIncCardinal;
    default:
      // A word that already names a counter type passes unchanged; any other type, such as a
      // string or float type, gives aftUnknown, which ParseAutoincOptions refuses with 30295.
      return IsAutoincFieldType(type) ? type : aftUnknown;
  }
}

std::string TokenName(const TToken& token) {
  return NameTextAt(token.Text, token);
}

// A text default is kept as the literal a new record evaluates: in double
// quotes, with a double quote inside doubled so that the literal ends
// where the text does.
std::u16string DoubleQuoted(const std::u16string& text) {
  // Example: the text a"b becomes "a""b", so the literal's closing quote is the last character.
  std::u16string quoted = u"\"";
  for (char16_t c : text) {
    quoted += c;
    if (c == u'"') quoted += c;
  }
  return quoted + u"\"";
}

// The token's text as a signed 64-bit integer written in decimal; false
// when it is none or does not fit.
bool TokenInteger(const TToken& token, int64_t& value) {
  // Whole: leading zeros may make a number longer than a name.
  std::string text = PathTextAt(token.Text, token);
  const char* end = text.data() + text.size();
  // from_chars reads an optional minus and decimal digits only, so "007" gives 7 and true, "12x"
  // stops before the end and gives false, and 9223372036854775808 reports result_out_of_range and
  // gives false.
  auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && !text.empty();
}

}  // namespace

// ---------------------------------------------------------------------------
// Token steps

void TZIXDDLTableManipulation::GetRequiredNextToken() {
  GetNextToken({}, ZIXErrUnexpectedEndOfCommand, std::string());
}

void TZIXDDLTableManipulation::RaiseTokenExpected(int32_t code, const std::string& expected) const {
  // The message holds the expected word and the token actually found with its line and column,
  // e.g. "NOT" after a column's IF.
  throw EZIXException(code, ZIXTokenExpectedText, {expected, Token().Text, Token().LineNum, Token().ColumnNum});
}

// ---------------------------------------------------------------------------
// The element list

void TZIXDDLTableManipulation::ParseTableElementList() {
  // The cursor must already stand on the list's "(".
  if (!GetCurrentToken() || Token().TokenType != tktLeftParenthesis)
    RaiseTokenExpected(ZIXErrDDLElementListExpected, "(");
  // Each element parser leaves the cursor on the "," or ")" after it, so each pass steps past "("
  // or "," to the element's first word. "()" fails at once with 30227, and the loop stops on the
  // closing ")", which it leaves for the caller. Example: "(a INT, b INT)" reads a, stops on ",",
  // reads b, stops on ")".
  while (GetCurrentToken() && Token().TokenType != tktRightParenthesis) {
    GetNextToken(ZIXNameOrWordTokens, ZIXErrDDLFieldNameExpected, "Field name expected, but '%s' found at line %d, column %d");
    // A bare reserved word PRIMARY, UNIQUE or INDEX starts a table-level index, so it is never
    // read as a column name here.
    if (IsReservedWord(Token(), rwPRIMARY))
      ParsePrimaryKey();
    else if (IsReservedWord(Token(), rwUNIQUE) || IsReservedWord(Token(), rwINDEX))
      ParseIndex();
    else
      ParseColumn();
  }
}

void TZIXDDLTableManipulation::ParseColumn() {
  // The definition is added before it is parsed, and the steps below fill it in place.
  TSQLFieldDef& def = *SQLFieldDefs.AddCreated();
  if (IsReservedWord(Token(), rwIF)) {
    GetRequiredNextToken();
    // A column's IF NOT EXISTS has its own codes (30488, 30489), apart from those of CREATE TABLE
    // IF NOT EXISTS.
    if (!IsReservedWord(Token(), rwNOT)) RaiseTokenExpected(ZIXErrDDLIfWithoutNotForColumn, "NOT");
    GetRequiredNextToken();
    if (!IsReservedWord(Token(), rwEXISTS)) RaiseTokenExpected(ZIXErrDDLIfNotWithoutExistsForColumn, "EXISTS");
    def.CreateIfNotExists = true;
    GetNextToken(ZIXNameOrWordTokens, ZIXErrDDLFieldNameExpected, "Field name expected, but '%s' found at line %d, column %d");
  }
  def.FieldName = TokenName(Token());
  // The type may be a reserved word such as INTEGER as well as a plain or bracketed name.
  GetNextToken({tktString, tktBracketedString, tktReservedWord}, ZIXErrDDLFieldTypeExpected,
               "Field type expected, but '%s' found at line %d, column %d");
  FillColumnType(def);
  ParseColumnOptions(def);
}

void TZIXDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& def) {
  // A "," or ")" ends the column. Each branch leaves the cursor past its option, so the loop
  // always sees the next option or the column's end.
  while (GetCurrentToken() && Token().TokenType != tktRightParenthesis && Token().TokenType != tktComma) {
    if (IsReservedWord(Token(), rwNOT) || IsReservedWord(Token(), rwNULL)) {
      ParseColumnRequared(def);
      // ParseColumnRequared leaves the cursor on NULL, so this step moves past it.
      NextColumnOptionToken();
    } else if (IsReservedWord(Token(), rwBLOBBLOCKSIZE)) {
      // ParseIntegerUpTo has already bounded the value to 0..INT32_MAX, so the cast keeps it
      // whole. The new... flag marks the option as written.
      def.BlobBlockSize = int32_t(ParseIntegerUpTo(INT32_MAX));
      def.newBlobBlockSize = true;
      NextColumnOptionToken();
    } else if (IsReservedWord(Token(), rwBLOBCOMPRESSIONMODE)) {
      def.BlobCompressionMode = uint8_t(ParseIntegerUpTo(MaxCompressionMode));
      def.newBlobCompressionMode = true;
      NextColumnOptionToken();
    } else if (IsReservedWord(Token(), rwBLOBCOMPRESSIONALGORITHM)) {
      GetRequiredNextToken();
      // The algorithm's name, a word or a name, goes to GetCompressionAlgorithm, and its result is
      // stored as one byte.
      def.BlobCompressionAlgorithm = uint8_t(GetCompressionAlgorithm(TokenName(Token())));
      def.newBlobCompressionAlgorithm = true;
      NextColumnOptionToken();
    } else if (IsReservedWord(Token(), rwDEFAULT)) {
      // DEFAULT, the bounds and the column keys move past their own tokens, so no
      // NextColumnOptionToken follows them.
      ParseDefaultValue(def);
    } else if (IsReservedWord(Token(), rwMINVALUE) || IsReservedWord(Token(), rwNOMINVALUE)) {
      ParseMinValue(def);
    } else if (IsReservedWord(Token(), rwMAXVALUE) || IsReservedWord(Token(), rwNOMAXVALUE)) {
      ParseMaxValue(def);
    } else if (IsReservedWord(Token(), rwPRIMARY)) {
      ParseFieldPrimaryKey(def);
    } else if (IsReservedWord(Token(), rwUNIQUE)) {
      ParseFieldUnique(def);
    } else {
      // A word no branch knows is stepped over. Only the token after it is checked against
      // OptionFollowerTypes.
      NextColumnOptionToken();
    }
  }
}

void TZIXDDLTableManipulation::NextColumnOptionToken() {
  GetNextToken(OptionFollowerTypes, ZIXErrDDLOptionEndExpected,
               "')' or ',' symbol expected, but '%s' found at line %d, column %d");
}

// ---------------------------------------------------------------------------
// Column type

void TZIXDDLTableManipulation::FillColumnType(TSQLFieldDef& def) {
  def.FieldType = GetFieldType(TokenName(Token()));
  def.newFieldType = true;
  // A type word GetFieldType does not know stops the parse at that word.
  if (def.FieldType == aftUnknown)
    RaiseAtToken(ZIXErrDDLUnknownFieldType, "Unknown field type '%s' at line %d, column %d");
  // String and byte types need a length, as in VARCHAR(20), which sets Length 20. GUID counts as
  // such a type but takes none.
  if ((IsStringFieldType(def.FieldType) || IsBytesFieldType(def.FieldType)) && def.FieldType != aftGuid) {
    GetNextToken({tktLeftParenthesis}, ZIXErrDDLLengthParenthesisExpected,
                 "'(' symbol expected, but '%s' found at line %d, column %d");
    GetNextToken({tktInt}, ZIXErrDDLLengthExpected, "Decimal constant expected, but '%s' found at line %d, column %d");
    int64_t length = 0;
    // The length must be a decimal integer that fits 32 bits: 3000000000 passes the token check
    // but fails here with 30235.
    if (!TokenInteger(Token(), length) || length > INT32_MAX)
      RaiseAtToken(ZIXErrDDLLengthExpected, "Decimal constant expected, but '%s' found at line %d, column %d");
    def.Length = int32_t(length);
    def.newLength = true;
    GetNextToken({tktRightParenthesis}, ZIXErrDDLLengthEndExpected,
                 "')' or ',' symbol expected, but '%s' found at line %d, column %d");
  } else {
    def.Length = 0;
  }
  if (IsAutoincFieldType(def.FieldType)) {
    TToken next;
    // LookNextToken peeks without moving, so a counter type not followed by "(" is left as it is.
    if (LLex->LookNextToken(next) && next.TokenType == tktLeftParenthesis) {
      // The cursor moves onto "(", and ParseAutoincOptions reads from the token after it.
      GetNextToken();
      ParseAutoincOptions(def);
    }
  }
  // This moves past the type word, the length's ")" or the AUTOINC ")", onto the first option or
  // the column's end.
  GetNextToken();
}

// Leaves the cursor on the closing ')'.
void TZIXDDLTableManipulation::ParseAutoincOptions(TSQLFieldDef& def) {
  // Only plain AUTOINC may take a width word, and only one. Example: AUTOINC(LARGEINT, INCREMENT
  // 5) sets aftAutoIncLargeint and increment 5, and a second width word raises 30294.
  bool widthChosen = def.FieldType != aftAutoInc;
  for (;;) {
    // Running out of tokens before ")" raises 30290.
    if (!GetNextToken()) RaiseUnexpectedEnd(ZIXErrDDLAutoincEndExpected);
    if (Token().TokenType == tktRightParenthesis) return;
    // Commas are optional: "INCREMENT 2 MINVALUE 1" reads the same as "INCREMENT 2, MINVALUE 1".
    if (Token().TokenType == tktComma) continue;
    if (IsReservedWord(Token(), rwINCREMENT)) {
      def.AutoincIncrement = ParseInteger();
      def.newAutoincIncrement = true;
    } else if (IsReservedWord(Token(), rwINITIALVALUE) || IsReservedWord(Token(), rwSTARTVALUE)) {
      // INITIALVALUE and STARTVALUE both set the counter's last value.
      def.AutoincLastValue = ParseInteger();
      def.newAutoincLastValue = true;
    } else if (IsReservedWord(Token(), rwMINVALUE)) {
      def.AutoincMinValue = ParseInteger();
      def.newAutoincMinValue = true;
    } else if (IsReservedWord(Token(), rwMAXVALUE)) {
      def.AutoincMaxValue = ParseInteger();
      def.newAutoincMaxValue = true;
    } else if (IsReservedWord(Token(), rwCYCLED) || IsReservedWord(Token(), rwNOCYCLED)) {
      def.AutoincCycled = IsReservedWord(Token(), rwCYCLED);
      def.newAutoincCycled = true;
    } else if (IsReservedWord(Token(), rwNOMAXVALUE)) {
      // NOMAXVALUE sets the widest 64-bit maximum, and NOMINVALUE sets a minimum of 0.
      def.AutoincMaxValue = INT64_MAX;
      def.newAutoincMaxValue = true;
    } else if (IsReservedWord(Token(), rwNOMINVALUE)) {
      def.AutoincMinValue = 0;
      def.newAutoincMinValue = true;
    } else if (!widthChosen) {
      TZIXAdvancedFieldType width = AutoincTypeOf(GetFieldType(TokenName(Token())));
      if (width == aftUnknown)
        RaiseAtToken(ZIXErrDDLAutoincUnsupportedType, "Unsupported Autoinc DataType (%s) found at line %d, column %d");
      def.FieldType = width;
      widthChosen = true;
    } else {
      RaiseAtToken(ZIXErrDDLAutoincUnexpectedToken, "Unexpected token '%s' found at line %d, column %d");
    }
  }
}

int64_t TZIXDDLTableManipulation::ParseInteger() {
  const char* pattern = "Integer expected, but '%s' found at line %d, column %d";
  // A token that is not an integer raises 30292. An integer that does not fit 64 bits, such as
  // 99999999999999999999, raises 30291 with the same message.
  GetNextToken({tktInt}, ZIXErrDDLIntegerExpected, pattern);
  int64_t value = 0;
  if (!TokenInteger(Token(), value)) RaiseAtToken(ZIXErrDDLIntegerOutOfRange, pattern);
  return value;
}

int64_t TZIXDDLTableManipulation::ParseIntegerUpTo(int64_t maximum) {
  int64_t value = ParseInteger();
  // Example: BLOBBLOCKSIZE 3000000000 lies above INT32_MAX and raises 30291.
  if (value < 0 || value > maximum)
    RaiseAtToken(ZIXErrDDLIntegerOutOfRange, "Integer expected, but '%s' found at line %d, column %d");
  return value;
}

// ---------------------------------------------------------------------------
// Column options

void TZIXDDLTableManipulation::ParseColumnRequared(TSQLFieldDef& def) {
  if (IsReservedWord(Token(), rwNOT)) {
    GetRequiredNextToken();
    const char* pattern = "'NULL' expected (for NOT NULL), but '%s' found at line %d, column %d";
    // After NOT, a token that is not a reserved word raises 30237, and another reserved word
    // raises 2011. Both NOT NULL and a lone NULL leave the cursor on NULL.
    if (Token().TokenType != tktReservedWord) RaiseAtToken(ZIXErrDDLNotWithoutWord, pattern);
    if (!IsReservedWord(Token(), rwNULL)) RaiseAtToken(ZIXErrDDLNotWithoutNull, pattern);
    def.Required = true;
  } else {
    def.Required = false;
  }
  // The flag is set for NULL too, so an explicit NULL is written as "not required".
  def.newRequired = true;
}

void TZIXDDLTableManipulation::ParseDefaultValue(TSQLFieldDef& def) {
  GetRequiredNextToken();
  // Upper-casing makes now, Now and a quoted 'now' all match. The stored form is the function word
  // from the table, not the text as written.
  if (Token().TokenType == tktString || Token().TokenType == tktReservedWord || Token().TokenType == tktQuotedString) {
    // Read as a word, not as a name: a literal's text may hold any
    // character.
    const std::u16string word = WideUpper(Token().Text);
    for (const char* function : DefaultFunctionWords)
      if (word == AnsiToWide(function)) {
        def.DefaultValue.Clear();
        def.DefaultValue.SetAsAnsiString(function);
        def.newDefaultValue = true;
        NextColumnOptionToken();
        return;
      }
  }
  // A quoted string is kept as a double-quoted literal, so 'a"b' is stored as "a""b".
  if (Token().TokenType == tktQuotedString) {
    def.DefaultValue.Clear();
    def.DefaultValue.SetAsWideString(DoubleQuoted(Token().Text));
    def.newDefaultValue = true;
    NextColumnOptionToken();
    return;
  }
  // The first token is kept so that a failed expression is reported at the place where the default
  // begins.
  TToken start = Token();
  std::u16string text;
  bool isNull = false;
  if (IsReservedWord(Token(), rwNULL)) {
    // DEFAULT NULL: the column has no default value.
    isNull = true;
    // DEFAULT NULL consumes only its word, and the cursor moves to the next option.
    GetNextToken();
  } else {
    TZIXExpression expression;
    try {
      // The expression reads its tokens from the statement's lexer, which moves past them.
      expression.ParseForValueExpression(LQuery, LLex);
      TZIXVariant* value = expression.IsEmpty() ? nullptr : expression.GetValue(true);
      if (value == nullptr) throw EZIXException(ZIXErrDDLDefaultUnparsable, "empty default");
      // The value is kept as the literal that gives it back: a number as
      // its digits, anything else as quoted text, so that no text (a
      // parameter's least of all) is read as an expression when a record
      // takes the default.
      text = value->IsNull() || value->IsNumericDataType() ? value->AsWideString()
                                                            : DoubleQuoted(value->AsWideString());
    } catch (const std::exception&) {
      // Any failure, whether parsing, evaluating or an empty expression, becomes 30297 at the
      // default's first token.
      throw EZIXException(ZIXErrDDLDefaultUnparsable, "Error parsing parameter '%s' at line %d, column %d",
                          {start.Text, start.LineNum, start.ColumnNum});
    }
    // The current token is read again, because the expression has moved the lexer.
    GetCurrentToken();
    isNull = IsReservedWord(Token(), rwNULL);
  }
  // Any earlier DEFAULT has set newDefaultValue, so an expression or NULL default written after it
  // raises 30299.
  if (def.newDefaultValue)
    throw EZIXException(ZIXErrDDLDefaultTwice, "default value for column '%s' declared twice", {def.FieldName});
  def.DefaultValue.Clear();
  if (isNull)
    def.DefaultValue.SetNull();
  else
    def.DefaultValue.SetAsWideString(text);
  def.newDefaultValue = true;
}

void TZIXDDLTableManipulation::ParseBound(TZIXVariant& value, bool& written) {
  // NOMINVALUE and NOMAXVALUE leave the bound cleared but still mark it written. MINVALUE 10 casts
  // the text 10 to a 64-bit integer.
  bool none = IsReservedWord(Token(), rwNOMINVALUE) || IsReservedWord(Token(), rwNOMAXVALUE);
  value.Clear();
  if (!none) {
    GetRequiredNextToken();
    TZIXVariant bound;
    bound.SetAsWideString(Token().Text);
    bound.Cast(bftSignedInt64);
    value.SetAsInt64(bound.AsInt64());
  }
  written = true;
  // This moves past the bound's value, or past the NO... word.
  GetNextToken();
}

void TZIXDDLTableManipulation::ParseMinValue(TSQLFieldDef& def) {
  ParseBound(def.MinValue, def.newMinValue);
}

void TZIXDDLTableManipulation::ParseMaxValue(TSQLFieldDef& def) {
  ParseBound(def.MaxValue, def.newMaxValue);
}

void TZIXDDLTableManipulation::AddColumnIndex(const TSQLFieldDef& def, bool primary, bool unique) {
  // The index has no name and covers this one column.
  TZIXIndex index;
  index.Primary = primary;
  index.Unique = unique;
  index.IndexFields.push_back({def.FieldName, false, false});
  Indexes.push_back(std::move(index));
}

void TZIXDDLTableManipulation::ParseFieldPrimaryKey(TSQLFieldDef& def) {
  AddColumnIndex(def, true, false);
  // KEY is optional, so "a INT PRIMARY" and "a INT PRIMARY KEY" give the same index.
  if (GetNextToken() && IsReservedWord(Token(), rwKEY)) GetNextToken();
}

void TZIXDDLTableManipulation::ParseFieldUnique(TSQLFieldDef& def) {
  AddColumnIndex(def, false, true);
  GetNextToken();
}

// ---------------------------------------------------------------------------
// Table-level indexes

void TZIXDDLTableManipulation::ParsePrimaryKey() {
  GetRequiredNextToken();
  // Table-level syntax: PRIMARY [KEY] [name] "(" fields ")". Any token other than "(" is taken as
  // the key's name.
  if (IsReservedWord(Token(), rwKEY)) GetRequiredNextToken();
  TZIXIndex index;
  index.Primary = true;
  if (Token().TokenType != tktLeftParenthesis) {
    index.IndexName = TokenName(Token());
    GetRequiredNextToken();
  }
  // The index is added before its fields, and ParseIndexField reaches it by its number in Indexes.
  Indexes.push_back(std::move(index));
  ParseIndexFields(int32_t(Indexes.size()) - 1);
}

void TZIXDDLTableManipulation::ParseIndex() {
  const char* pattern = "'INDEX' keyword expected, but '%s' found at line %d, column %d";
  TZIXIndex index;
  if (IsReservedWord(Token(), rwUNIQUE)) {
    index.Unique = true;
    // After UNIQUE, a token that is not a reserved word fails here, and a reserved word other than
    // INDEX fails on the next line.
    GetNextToken({tktReservedWord}, ZIXErrIndexKeywordAfterUnique, pattern);
  }
  if (!IsReservedWord(Token(), rwINDEX)) RaiseAtToken(ZIXErrIndexKeywordExpected, pattern);
  GetRequiredNextToken();
  if (Token().TokenType != tktLeftParenthesis) {
    // An index name must be a name or word token, unlike a primary key's name.
    if (!ZIXNameOrWordTokens.Contains(Token().TokenType))
      RaiseAtToken(ZIXErrIndexNameExpected, "index name expected, but '%s' found at line %d, column %d");
    index.IndexName = TokenName(Token());
    GetRequiredNextToken();
  }
  Indexes.push_back(std::move(index));
  ParseIndexFields(int32_t(Indexes.size()) - 1);
}

void TZIXDDLTableManipulation::ParseIndexFields(int32_t indexNo) {
  // Each pass steps past "(" or "," to a field name, and ParseIndexField leaves the cursor on the
  // "," or ")" after that field.
  while (GetCurrentToken() && Token().TokenType != tktRightParenthesis) {
    GetNextToken(ZIXNameOrWordTokens, ZIXErrIndexFieldNameExpected,
                 "Field name expected, but '%s' found at line %d, column %d");
    ParseIndexField(indexNo);
  }
  // This moves past the list's ")", so the element list sees "," or its own ")".
  GetNextToken();
}

// Leaves the cursor on the token after the field's words.
void TZIXDDLTableManipulation::ParseIndexField(int32_t indexNo) {
  TZIXIndexField& field = Indexes[size_t(indexNo)].IndexFields.emplace_back();
  field.FieldName = TokenName(Token());
  // Modifiers may repeat, and the last one wins: "a ASC DESC NOCASE" gives a descending field
  // compared without case.
  for (;;) {
    GetRequiredNextToken();
    if (IsReservedWord(Token(), rwASC))
      field.desc = false;
    else if (IsReservedWord(Token(), rwDESC))
      field.desc = true;
    else if (IsReservedWord(Token(), rwCASE))
      field.nocase = false;
    else if (IsReservedWord(Token(), rwNOCASE))
      field.nocase = true;
    else
      return;
  }
}
