#include "engine/values/ZIXConverts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "engine/values/ZIXConst.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/DateTime.h"
#include "platform/db/BlobField.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"

const std::array<TSQLFieldType, SQLFieldTypeCount> SQLFieldTypes = {{
    {"CHAR", aftChar, bftChar, ftFixedChar},
    {"FIXEDCHAR", aftChar, bftChar, ftFixedChar},
    {"STRING", aftString, bftVarchar, ftString},
    {"VARCHAR", aftString, bftVarchar, ftString},
    {"VARCHAR2", aftString, bftVarchar, ftString},
    {"WIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"FIXEDWIDECHAR", aftWideChar, bftWideChar, ftWideString},
    {"WIDESTRING", aftWideString, bftWideVarchar, ftWideString},
    {"WIDEVARCHAR", aftWideString, bftWideVarchar, ftWideString},
    {"SMALLINT", aftSmallint, bftSignedInt16, ftSmallint},
    {"SIGNEDINT16", aftSmallint, bftSignedInt16, ftSmallint},
    {"SHORTINT", aftShortint, bftSignedInt8, ftSmallint},
    {"SIGNEDINT8", aftShortint, bftSignedInt8, ftSmallint},
    {"INTEGER", aftInteger, bftSignedInt32, ftInteger},
    {"SIGNEDINT32", aftInteger, bftSignedInt32, ftInteger},
    {"LARGEINT", aftLargeint, bftSignedInt64, ftLargeint},
    {"INT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"SIGNEDINT64", aftLargeint, bftSignedInt64, ftLargeint},
    {"WORD", aftWord, bftUnsignedInt16, ftWord},
    {"UNSIGNEDINT16", aftWord, bftUnsignedInt16, ftWord},
    {"BYTE", aftByte, bftUnsignedInt8, ftWord},
    {"UNSIGNEDINT8", aftByte, bftUnsignedInt8, ftWord},
    {"CARDINAL", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"UNSIGNEDINT32", aftCardinal, bftUnsignedInt32, ftLargeint},
    {"AUTOINC", aftAutoInc, bftSignedInt32, ftAutoInc},
    {"AUTOINCSHORTINT", aftAutoIncShortint, bftSignedInt8, ftAutoInc},
    {"AUTOINCSMALLINT", aftAutoIncSmallint, bftSignedInt16, ftAutoInc},
    {"AUTOINCINTEGER", aftAutoIncInteger, bftSignedInt32, ftAutoInc},
    {"AUTOINCLARGEINT", aftAutoIncLargeint, bftSignedInt64, ftLargeint},
    {"AUTOINCBYTE", aftAutoIncByte, bftUnsignedInt8, ftAutoInc},
    {"AUTOINCWORD", aftAutoIncWord, bftUnsignedInt16, ftAutoInc},
    {"AUTOINCCARDINAL", aftAutoIncCardinal, bftUnsignedInt32, ftAutoInc},
    {"FLOAT", aftDouble, bftDouble, ftFloat},
    {"FLOAT", aftDouble, bftDouble, ftBCD},
    {"SINGLE", aftSingle, bftSingle, ftFloat},
    {"DOUBLE", aftDouble, bftDouble, ftFloat},
    {"EXTENDED", aftExtended, bftExtended, ftFloat},
    {"LOGICAL", aftBoolean, bftLogical, ftBoolean},
    {"BOOLEAN", aftBoolean, bftLogical, ftBoolean},
    {"BOOL", aftBoolean, bftLogical, ftBoolean},
    {"BIT", aftBoolean, bftLogical, ftBoolean},
    {"CURRENCY", aftCurrency, bftCurrency, ftCurrency},
    {"MONEY", aftCurrency, bftCurrency, ftCurrency},
    {"DATE", aftDate, bftDate, ftDate},
    {"TIME", aftTime, bftTime, ftTime},
    {"DATETIME", aftDateTime, bftDateTime, ftDateTime},
    {"TIMESTAMP", aftTimeStamp, bftDateTime, ftTimeStamp},
    {"BYTES", aftBytes, bftBytes, ftBytes},
    {"VARBYTES", aftVarBytes, bftVarBytes, ftVarBytes},
    {"BLOB", aftBlob, bftBlob, ftBlob},
    {"BLOB", aftBlob, bftBlob, ftParadoxOle},
    {"BLOB", aftBlob, bftBlob, ftTypedBinary},
    {"BLOB", aftBlob, bftBlob, ftDBaseOle},
    {"BLOB", aftBlob, bftBlob, ftOraBlob},
    {"BLOB", aftBlob, bftBlob, ftOraClob},
    {"GRAPHIC", aftGraphic, bftBlob, ftGraphic},
    {"MEMO", aftMemo, bftClob, ftMemo},
    {"CLOB", aftMemo, bftClob, ftMemo},
    {"FORMATTEDMEMO", aftFormattedMemo, bftClob, ftFmtMemo},
    {"WIDEMEMO", aftWideMemo, bftWideClob, ftWideMemo},
    {"WIDECLOB", aftWideMemo, bftWideClob, ftWideMemo},
    {"GUID", aftGuid, bftChar, ftGuid},
}};

namespace {

template <typename Match>
const TSQLFieldType* FirstRow(Match match) {
  for (const TSQLFieldType& row : SQLFieldTypes)
    if (match(row)) return &row;
  return nullptr;
}

// The first row of each type, by the type's number: asked for every
// column of every table a statement opens, so looked up in one step rather
// than searched along the table.
template <typename Type, typename Member>
std::array<const TSQLFieldType*, 256> FirstRowsBy(Member member) {
  static_assert(sizeof(Type) == 1, "a type's number indexes 256 rows");
  std::array<const TSQLFieldType*, 256> rows{};
  for (auto row = SQLFieldTypes.rbegin(); row != SQLFieldTypes.rend(); ++row) rows[size_t((*row).*member)] = &*row;
  return rows;
}

const TSQLFieldType* FirstRowOf(TZIXAdvancedFieldType type) {
  static const std::array<const TSQLFieldType*, 256> rows =
      FirstRowsBy<TZIXAdvancedFieldType>(&TSQLFieldType::AdvancedFieldType);
  return rows[size_t(type)];
}

const TSQLFieldType* FirstRowOf(TZIXBaseFieldType type) {
  static const std::array<const TSQLFieldType*, 256> rows = FirstRowsBy<TZIXBaseFieldType>(&TSQLFieldType::BaseFieldType);
  return rows[size_t(type)];
}

}  // namespace

TZIXBaseFieldType AdvancedFieldTypeToBaseFieldType(TZIXAdvancedFieldType type) {
  const TSQLFieldType* row = FirstRowOf(type);
  return row ? row->BaseFieldType : bftUnknown;
}

TZIXAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TZIXBaseFieldType type) {
  const TSQLFieldType* row = FirstRowOf(type);
  return row ? row->AdvancedFieldType : aftUnknown;
}

TZIXAdvancedFieldType FieldTypeToZIXAdvFieldType(TFieldType type) {
  const TSQLFieldType* row = FirstRow([type](const TSQLFieldType& r) { return r.FieldType == type; });
  if (!row) throw EZIXException(30289, "Unknown DataType: '%s'", {std::to_string(int(type))});
  return row->AdvancedFieldType;
}

TFieldType ZIXAdvFieldTypeToFieldType(TZIXAdvancedFieldType type) {
  const TSQLFieldType* row = FirstRowOf(type);
  return row ? row->FieldType : ftUnknown;
}

std::string AftToStr(TZIXAdvancedFieldType type) {
  const TSQLFieldType* row = FirstRowOf(type);
  return row ? row->SqlName : "Unknown";
}

std::string BftToStr(TZIXBaseFieldType type) {
  const TSQLFieldType* row = FirstRowOf(type);
  return row ? row->SqlName : "Unknown";
}

bool IsBLOBFieldType(TZIXBaseFieldType type) {
  return type == bftBlob || type == bftClob || type == bftWideClob;
}

bool IsBLOBFieldType(TZIXAdvancedFieldType type) {
  return type == aftBlob || type == aftGraphic || type == aftMemo || type == aftFormattedMemo ||
         type == aftWideMemo;
}

bool IsStringFieldType(TZIXBaseFieldType type) {
  return type == bftChar || type == bftWideChar || type == bftVarchar || type == bftWideVarchar;
}

bool IsStringFieldType(TZIXAdvancedFieldType type) {
  return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
         type == aftGuid;
}

bool IsWideStringFieldType(TZIXBaseFieldType type) {
  return type == bftWideChar || type == bftWideVarchar;
}

bool IsWideStringFieldType(TZIXAdvancedFieldType type) {
  return type == aftWideChar || type == aftWideString;
}

bool IsBytesFieldType(TZIXAdvancedFieldType type) { return type == aftBytes || type == aftVarBytes; }

bool IsAutoincFieldType(TZIXAdvancedFieldType type) {
  return type >= aftAutoInc && type <= aftAutoIncCardinal;
}

bool IsNumericFieldType(TZIXBaseFieldType type) {
  return (type >= bftSignedInt8 && type <= bftExtended) || type == bftCurrency;
}

bool IsNumericFieldType(TZIXAdvancedFieldType type) {
  return IsNumericFieldType(AdvancedFieldTypeToBaseFieldType(type));
}

bool IsDateTimeFieldType(TZIXBaseFieldType type) {
  return type == bftDate || type == bftTime || type == bftDateTime;
}

bool IsDateTimeFieldType(TZIXAdvancedFieldType type) {
  return IsDateTimeFieldType(AdvancedFieldTypeToBaseFieldType(type));
}

bool IsSizebleFieldType(TZIXAdvancedFieldType type) {
  return type == aftChar || type == aftString || type == aftWideChar || type == aftWideString ||
         type == aftBytes || type == aftVarBytes;
}

bool IsConvertableFieldType(TZIXAdvancedFieldType type) {
  return (type >= aftChar && type <= aftTimeStamp) || type == aftMemo || type == aftFormattedMemo ||
         type == aftWideMemo;
}

TDateTime ZIXDateToDate(int32_t dayNumber) { return double(int64_t(dayNumber) - DayNumberOfDayZero); }

int32_t DateToZIXDate(TDateTime value) {
  double days = std::trunc(value) + DayNumberOfDayZero;
  if (!(days >= INT32_MIN && days <= INT32_MAX))
    throw EIntOverflow("Integer overflow");
  return int32_t(days);
}

TDateTime ZIXTimeToTime(int32_t milliseconds) {
  double days = double(milliseconds) / MSecsPerDay;
  return days - std::trunc(days);
}

int32_t TimeToZIXTime(TDateTime value) {
  double fraction = value - std::trunc(value);
  // nearbyint rounds ties to even under the default rounding mode.
  return int32_t(std::nearbyint(fraction * MSecsPerDay));
}

TDateTime ZIXDateTimeToDateTime(const TZIXDateTime& value) {
  return ZIXDateToDate(value.Date) + ZIXTimeToTime(value.Time);
}

TZIXDateTime DateTimeToZIXDateTime(TDateTime value) {
  return {DateToZIXDate(value), TimeToZIXTime(value)};
}

bool ExtractNumericPart(const std::string& dateTimeStr, int32_t digitsCount, uint16_t& value, int32_t& pos) {
  int32_t count = 0;
  uint32_t number = 0;
  while (pos >= 1 && size_t(pos) <= dateTimeStr.size() && dateTimeStr[size_t(pos) - 1] >= '0' &&
         dateTimeStr[size_t(pos) - 1] <= '9') {
    if (count < 5) number = number * 10 + uint32_t(dateTimeStr[size_t(pos) - 1] - '0');
    ++count;
    ++pos;
  }
  ++pos;
  if (count != digitsCount) return false;
  value = uint16_t(number);
  return true;
}

namespace {

// Reads the parts of the given digit counts; true when all are there and
// the text is used up.
template <size_t N>
bool ExtractParts(const std::string& text, const int32_t (&digits)[N], uint16_t (&parts)[N]) {
  int32_t pos = 1;
  for (size_t i = 0; i < N; ++i)
    if (!ExtractNumericPart(text, digits[i], parts[i], pos)) return false;
  return size_t(pos) > text.size();
}

}  // namespace

bool ISODateStrToDate(const std::string& dateStr, TDateTime& date) {
  uint16_t parts[3];
  if (!ExtractParts(dateStr, {4, 2, 2}, parts)) return false;
  date = EncodeDate(parts[0], parts[1], parts[2]);
  return true;
}

bool ISOTimeStrToTime(const std::string& timeStr, TDateTime& time) {
  uint16_t parts[3];
  if (!ExtractParts(timeStr, {2, 2, 2}, parts)) return false;
  time = EncodeTime(parts[0], parts[1], parts[2], 0);
  return true;
}

bool ISOTimeStampStrToDateTime(const std::string& timeStampStr, TDateTime& dateTime) {
  uint16_t parts[6];
  if (!ExtractParts(timeStampStr, {4, 2, 2, 2, 2, 2}, parts)) return false;
  dateTime = EncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], 0);
  return true;
}

namespace {

template <typename Char>
std::basic_string_view<Char> UpToZero(std::basic_string_view<Char> text) {
  return text.substr(0, std::min(text.size(), text.find(Char(0))));
}

bool SameCharacter(char a, char b, bool ignoreCase) {
  return a == b || CompareAnsiText(std::string_view(&a, 1), std::string_view(&b, 1), ignoreCase) == 0;
}

// Every 8-bit character, as the comparison sees it: its UTF-16 form, and
// the unit both comparisons' last tie-break reads (itself, or its folded
// form when case is ignored). Bytes the converter gives other than one
// unit for have no such unit.
struct TAnsiCharacterForms {
  std::array<std::u16string, 256> Wide;
  std::array<bool, 256> OneUnit{};
};

TAnsiCharacterForms MakeAnsiCharacterForms() {
  TAnsiCharacterForms forms;
  for (size_t byte = 1; byte < forms.Wide.size(); ++byte) {
    const char c = char(byte);
    forms.Wide[byte] = AnsiToWide(std::string_view(&c, 1));
    forms.OneUnit[byte] = forms.Wide[byte].size() == 1;
  }
  return forms;
}

TAnsiLikeClasses MakeAnsiLikeClasses(bool ignoreCase) {
  static const TAnsiCharacterForms forms = MakeAnsiCharacterForms();
  // The comparison calls two texts equal only when its last tie-break
  // does: their code units are equal (with case) or their folded units
  // are (without). Only characters whose units agree so can be one class,
  // and the comparison itself is asked only about those (the letters'
  // other cases): the table costs no more than a few collator calls.
  std::array<char16_t, 256> tieBreak{};
  for (size_t byte = 1; byte < tieBreak.size(); ++byte)
    if (forms.OneUnit[byte])
      tieBreak[byte] = ignoreCase ? FoldedCharacter(forms.Wide[byte][0]) : forms.Wide[byte][0];
  TAnsiLikeClasses classes;
  for (size_t byte = 0; byte < classes.Representative.size(); ++byte) {
    classes.Representative[byte] = uint8_t(byte);
    if (byte == 0) continue;  // a zero ends a text: it is never compared
    for (size_t first = 1; first < byte; ++first) {
      if (classes.Representative[first] != first) continue;
      const bool mayMatch = !forms.OneUnit[byte] || !forms.OneUnit[first] || tieBreak[byte] == tieBreak[first];
      if (mayMatch && SameCharacter(char(first), char(byte), ignoreCase)) {
        classes.Representative[byte] = uint8_t(first);
        classes.Identity = false;
        break;
      }
    }
  }
  return classes;
}

bool SameCharacter(char16_t a, char16_t b, bool ignoreCase) {
  if (a == b) return true;
  // The locale comparison ends in a code-point tie-break, so with letter
  // case two different characters never compare equal: asking the collator
  // (the most of a LIKE's time) could only say no.
  if (!ignoreCase) return false;
  // Equal ignoring case needs equal folded forms (the comparison's last
  // tie-break); only then is the collator asked.
  if (FoldedCharacter(a) != FoldedCharacter(b)) return false;
  return CompareText(std::u16string_view(&a, 1), std::u16string_view(&b, 1), ignoreCase) == 0;
}

}  // namespace

const TAnsiLikeClasses& AnsiLikeClasses(bool ignoreCase) {
  static const TAnsiLikeClasses withCase = MakeAnsiLikeClasses(false);
  if (!ignoreCase) return withCase;
  static const TAnsiLikeClasses withoutCase = MakeAnsiLikeClasses(true);
  return withoutCase;
}

template <typename Char>
TZIXLikePattern<Char>::TZIXLikePattern(std::basic_string_view<Char> pattern, bool isPatternEscaped, Char escapeChar,
                                       bool ignoreCase)
    : FIgnoreCase(ignoreCase) {
  pattern = UpToZero(pattern);
  for (size_t i = 0; i < pattern.size(); ++i) {
    Char c = pattern[i];
    if (c == Char('%')) FTokens.push_back({TToken::AnyRun, c});
    else if (c == Char('_')) FTokens.push_back({TToken::AnyOne, c});
    else if (isPatternEscaped && c == escapeChar) {
      if (++i < pattern.size()) FTokens.push_back({TToken::Literal, pattern[i]});
      else FTokens.push_back({TToken::DanglingEscape, c});  // an escape with nothing after it matches nothing
    } else FTokens.push_back({TToken::Literal, c});
  }
  FEndsInOneRun = !FTokens.empty() && FTokens.back().What == TToken::AnyRun;
  if constexpr (std::is_same_v<Char, char>) {
    // 8-bit literals and texts are matched as their characters' classes:
    // a literal matches exactly the characters of its own class.
    FClasses = &AnsiLikeClasses(ignoreCase);
    for (TToken& token : FTokens)
      if (token.What == TToken::Literal) token.Character = FClasses->Of(token.Character);
    FAnywhere = TextAnywhere();
  } else if (!ignoreCase) {
    // With letter case a wide literal matches only its own character (see
    // SameCharacter), so "%text%" is a plain substring search (the verse
    // search's pattern).
    FAnywhere = TextAnywhere();
  }
  FNext.resize(FTokens.size() + 1);
  FRow.resize(FTokens.size() + 1);
}

// The literal text between a leading and a trailing '%' when that is the
// whole pattern ("%text%", the search for a text anywhere, text not
// empty); nothing for any other pattern.
template <typename Char>
std::optional<std::basic_string<Char>> TZIXLikePattern<Char>::TextAnywhere() const {
  if (FTokens.size() < 2 || FTokens.front().What != TToken::AnyRun || FTokens.back().What != TToken::AnyRun)
    return std::nullopt;
  std::basic_string<Char> text;
  for (size_t p = 1; p + 1 < FTokens.size(); ++p) {
    if (FTokens[p].What != TToken::Literal) return std::nullopt;
    text.push_back(FTokens[p].Character);
  }
  // "%%" keeps the general matcher's answer for an empty text.
  if (text.empty()) return std::nullopt;
  return text;
}

// Match(t, p): does the text from t match the tokens from p? Filled from
// the end of the text backwards, one row of pattern positions per text
// position, so that time is the product of the lengths and no pattern can
// make it grow faster:
//   a pattern that is exactly one trailing '%' matches anything left;
//   a used-up text matches only a used-up pattern;
//   '%' (not last) needs a character: Match(t, p + 1) or Match(t + 1, p);
//   '_' takes one character, a literal one equal character.
template <typename Char>
bool TZIXLikePattern<Char>::Matches(std::basic_string_view<Char> text) const {
  if constexpr (std::is_same_v<Char, char>) {
    // Each character of the text is put in its class once, not once for
    // every literal it meets.
    if (!FClasses->Identity) {
      text = UpToZero(text);
      FClassText.resize(text.size());
      std::transform(text.begin(), text.end(), FClassText.begin(), [this](char c) { return FClasses->Of(c); });
      text = FClassText;
    }
  }
  if (FAnywhere) {
    // The text ends at its first zero: found before one is found in it.
    // A text without the search (most rows) is read once, not twice.
    const size_t at = text.find(*FAnywhere);
    return at != std::basic_string_view<Char>::npos && text.substr(0, at).find(Char(0)) == text.npos;
  }
  text = UpToZero(text);
  const size_t count = FTokens.size();
  std::vector<char>& next = FNext;  // Match(t + 1, .)
  std::vector<char>& row = FRow;    // Match(t, .)
  for (size_t t = text.size() + 1; t-- > 0;) {
    for (size_t p = count + 1; p-- > 0;) {
      bool match;
      if (FEndsInOneRun && p == count - 1) match = true;
      else if (t == text.size()) match = p == count;
      else if (p == count) match = false;
      else switch (FTokens[p].What) {
        case TToken::AnyRun: match = row[p + 1] || next[p]; break;
        case TToken::AnyOne: match = next[p + 1]; break;
        case TToken::Literal: match = next[p + 1] && SameLiteral(text[t], FTokens[p].Character); break;
        default: match = false; break;
      }
      row[p] = match;
    }
    std::swap(row, next);
  }
  return next[0];
}

template <typename Char>
bool TZIXLikePattern<Char>::SameLiteral(Char textCharacter, Char literal) const {
  if constexpr (std::is_same_v<Char, char>) return textCharacter == literal;  // both are classes
  else return SameCharacter(textCharacter, literal, FIgnoreCase);
}

template class TZIXLikePattern<char>;
template class TZIXLikePattern<char16_t>;

bool IsStrMatchPattern(std::string_view str, std::string_view pattern, bool isPatternEscaped, char escapeChar,
                       bool ignoreCase) {
  return TZIXLikePattern<char>(pattern, isPatternEscaped, escapeChar, ignoreCase).Matches(str);
}

bool IsWideStrMatchPattern(std::u16string_view str, std::u16string_view pattern, bool isPatternEscaped,
                           char16_t escapeChar, bool ignoreCase) {
  return TZIXLikePattern<char16_t>(pattern, isPatternEscaped, escapeChar, ignoreCase).Matches(str);
}

namespace {

// The header a picture BLOB may start with: Count (16 bits) = 1, HType
// (16 bits) = 0x0100, Size (32 bits) = the bytes after the header.
constexpr int64_t GraphicHeaderSize = 8;
constexpr uint16_t GraphicHeaderCount = 1;
constexpr uint16_t GraphicHeaderType = 0x0100;

bool StartsWithGraphicHeader(TStream& blob) {
  int64_t size = blob.Size();
  if (size < GraphicHeaderSize) return false;
  uint8_t header[GraphicHeaderSize];
  blob.SetPosition(0);
  if (blob.Read(header, GraphicHeaderSize) != GraphicHeaderSize) return false;
  uint16_t count = uint16_t(header[0] | header[1] << 8);
  uint16_t type = uint16_t(header[2] | header[3] << 8);
  uint32_t rest = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 | uint32_t(header[7]) << 24;
  return count == GraphicHeaderCount && type == GraphicHeaderType && int64_t(rest) == size - GraphicHeaderSize;
}

std::unique_ptr<TStream> OpenBlob(TField* field, TBlobStreamMode mode) {
  return field->DataSet()->CreateBlobStream(field, mode);
}

void CopyBlob(TField* srcField, TField* destField) {
  std::unique_ptr<TStream> source = OpenBlob(srcField, bmRead);
  if (!StartsWithGraphicHeader(*source)) source->SetPosition(0);
  std::unique_ptr<TStream> dest = OpenBlob(destField, bmWrite);
  CopyStreamContent(*source, *dest);
}

void AssignVarBytes(TField* srcField, TField* destField) {
  if (srcField->IsNull()) {
    if (!destField->IsNull()) destField->Clear();
    return;
  }
  if (destField->Value() == srcField->Value()) return;
  TBytes bytes = srcField->AsBytes();
  if (dynamic_cast<TBinaryField*>(destField) != nullptr || destField->IsBlob())
    destField->SetAsBytes(bytes);
  else
    destField->SetAsAnsiString(std::string(bytes.begin(), bytes.end()));
}

void AssignToLargeint(TField* srcField, TField* destField) {
  if (srcField->IsNull())
    destField->Clear();
  else
    destField->SetAsLargeInt(srcField->AsLargeInt());
}

}  // namespace

void AssignField(TField* srcField, TField* destField) {
  TFieldType sourceType = srcField->DataType();
  TFieldType destType = destField->DataType();
  if (sourceType == ftVarBytes) return AssignVarBytes(srcField, destField);
  if (sourceType == ftLargeint) {
    if (destType == ftLargeint || srcField->IsNull()) return AssignToLargeint(srcField, destField);
    return destField->Assign(srcField);
  }
  if (sourceType == ftWideMemo) return destField->SetAsWideString(srcField->AsWideString());
  if (srcField->IsBlob() && destField->IsBlob()) {
    if (destType == ftWideMemo) return destField->SetAsWideString(srcField->AsString());
    return CopyBlob(srcField, destField);
  }
  if (sourceType == ftWideString && destField->IsBlob()) {
    std::u16string text = srcField->AsWideString();
    std::unique_ptr<TStream> dest = OpenBlob(destField, bmWrite);
    int64_t size = int64_t(text.size()) * 2;
    if (size > 0 && dest->Write(text.data(), size) != size) DatabaseError("Stream write error");
    return;
  }
  if (destType == ftWideString && srcField->IsBlob()) {
    if (srcField->IsNull()) return destField->Clear();
    TBytes bytes = srcField->AsBytes();
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return destField->SetAsWideString(text);
  }
  // The 64-bit value, not a 32-bit one that would fail or wrap beyond 32
  // bits; and null stays null rather than becoming 0.
  if (destType == ftLargeint) return AssignToLargeint(srcField, destField);
  destField->Assign(srcField);
}
