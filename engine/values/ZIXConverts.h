// The SQL type table and the translations between type systems.
//
// SQLFieldTypes ties each SQL type name to its SQL-level type, its storage
// type and the dataset framework's field type. Every translation scans it
// from its first row and the first match wins, so the row order is part of
// the behaviour (FLOAT maps to ftFloat, not ftBCD; BLOB to ftBlob). The
// unit also holds the predicates over both enumerations and the
// conversions between the engine's day number and milliseconds and the
// platform's day-count date-time (a double of days since 1899-12-30), the
// readers of the ISO date and time forms (YYYY-MM-DD, HH:MM:SS and both
// together) that text conversions and SQL date literals use, and the LIKE
// matchers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/values/ZIXTypes.h"
#include "platform/db/FieldTypes.h"
#include "platform/os/DateText.h"

class TField;

struct TSQLFieldType {
  const char* SqlName;
  TZIXAdvancedFieldType AdvancedFieldType;
  TZIXBaseFieldType BaseFieldType;
  TFieldType FieldType;
};

constexpr int SQLFieldTypeCount = 62;
extern const std::array<TSQLFieldType, SQLFieldTypeCount> SQLFieldTypes;

TZIXBaseFieldType AdvancedFieldTypeToBaseFieldType(TZIXAdvancedFieldType type);
TZIXAdvancedFieldType BaseFieldTypeToAdvancedFieldType(TZIXBaseFieldType type);
// Raises 30289 for a dataset field type without a row.
TZIXAdvancedFieldType FieldTypeToZIXAdvFieldType(TFieldType type);
TFieldType ZIXAdvFieldTypeToFieldType(TZIXAdvancedFieldType type);
std::string AftToStr(TZIXAdvancedFieldType type);
std::string BftToStr(TZIXBaseFieldType type);

bool IsBLOBFieldType(TZIXBaseFieldType type);
bool IsBLOBFieldType(TZIXAdvancedFieldType type);
bool IsStringFieldType(TZIXBaseFieldType type);
bool IsStringFieldType(TZIXAdvancedFieldType type);
bool IsWideStringFieldType(TZIXBaseFieldType type);
bool IsWideStringFieldType(TZIXAdvancedFieldType type);
bool IsBytesFieldType(TZIXAdvancedFieldType type);
bool IsAutoincFieldType(TZIXAdvancedFieldType type);
bool IsNumericFieldType(TZIXBaseFieldType type);
bool IsNumericFieldType(TZIXAdvancedFieldType type);
bool IsDateTimeFieldType(TZIXBaseFieldType type);
bool IsDateTimeFieldType(TZIXAdvancedFieldType type);
bool IsSizebleFieldType(TZIXAdvancedFieldType type);
bool IsConvertableFieldType(TZIXAdvancedFieldType type);

TDateTime ZIXDateToDate(int32_t dayNumber);
// Raises EIntOverflow when the day number leaves 32 bits.
int32_t DateToZIXDate(TDateTime value);
TDateTime ZIXTimeToTime(int32_t milliseconds);
int32_t TimeToZIXTime(TDateTime value);
TDateTime ZIXDateTimeToDateTime(const TZIXDateTime& value);
TZIXDateTime DateTimeToZIXDateTime(TDateTime value);

// Reads a run of digits from the 1-based position `pos` on and steps over
// the run and the one character after it (or past the end). True when the
// run had exactly `digitsCount` digits; `value` is then their number.
bool ExtractNumericPart(const std::string& dateTimeStr, int32_t digitsCount, uint16_t& value, int32_t& pos);

// The ISO forms: parts of 4, 2 and 2 digits (date), 2, 2 and 2 (time) or
// all six (timestamp), each part ended by any one character, and nothing
// after the character that ends the last part. False for text of another
// shape; an impossible date or time of the right shape raises
// EConvertError.
bool ISODateStrToDate(const std::string& dateStr, TDateTime& date);
bool ISOTimeStrToTime(const std::string& timeStr, TDateTime& time);
bool ISOTimeStampStrToDateTime(const std::string& timeStampStr, TDateTime& dateTime);

// LIKE: '%' stands for any run of characters and '_' for one; with
// `isPatternEscaped`, the pattern character after `escapeChar` stands for
// itself. Characters are compared by the text layer's collation. A '%'
// followed by more pattern needs at least one character of text left; only
// a pattern that ends in exactly one '%' also matches where the text is
// used up ("a" matches "a%" and not "a%%"). The texts end at their end or
// at their first zero.
bool IsStrMatchPattern(std::string_view str, std::string_view pattern, bool isPatternEscaped, char escapeChar,
                       bool ignoreCase);
bool IsWideStrMatchPattern(std::u16string_view str, std::u16string_view pattern, bool isPatternEscaped,
                           char16_t escapeChar, bool ignoreCase);

// The classes of 8-bit characters that a LIKE literal tells apart: two
// characters are in one class exactly when the text layer's comparison
// (with or without case) calls them equal, and each class is named by its
// least byte. Worked out once a process for each case rule. With case
// every character is nearly always a class of its own (Identity).
struct TAnsiLikeClasses {
  std::array<uint8_t, 256> Representative;
  bool Identity = true;

  char Of(char c) const { return char(Representative[uint8_t(c)]); }
};
const TAnsiLikeClasses& AnsiLikeClasses(bool ignoreCase);

// A LIKE pattern tokenized once, for matching many texts by the rules
// above (what IsStrMatchPattern and IsWideStrMatchPattern do for one): a
// filter or a WHERE tests every record against one pattern. Matches keeps
// its working rows between calls, so one pattern serves one thread.
template <typename Char>
class TZIXLikePattern {
 public:
  TZIXLikePattern(std::basic_string_view<Char> pattern, bool isPatternEscaped, Char escapeChar, bool ignoreCase);
  bool Matches(std::basic_string_view<Char> text) const;

 private:
  struct TToken {
    enum Kind { AnyRun, AnyOne, Literal, DanglingEscape } What;
    Char Character;
  };
  std::optional<std::basic_string<Char>> TextAnywhere() const;
  bool SameLiteral(Char textCharacter, Char literal) const;

  std::vector<TToken> FTokens;
  bool FIgnoreCase;
  bool FEndsInOneRun = false;
  // Set when a substring search gives the answer ("%text%" with case, or
  // 8-bit text in classes).
  std::optional<std::basic_string<Char>> FAnywhere;
  // 8-bit patterns: the classes their literals are in, and the text in
  // classes where they are not the characters themselves.
  const TAnsiLikeClasses* FClasses = nullptr;
  mutable std::basic_string<Char> FClassText;
  mutable std::vector<char> FNext, FRow;
};

extern template class TZIXLikePattern<char>;
extern template class TZIXLikePattern<char16_t>;

// Copies the value of one dataset field into another across field types,
// for INSERT ... SELECT and the record copying of table components:
// - a var-bytes source gives its bytes, when they differ from the
//   destination's;
// - a 64-bit integer source clears the destination when null, goes to a
//   64-bit integer destination as 64 bits, and to any other by the field's
//   own assignment;
// - a wide-memo source gives its text;
// - between BLOB fields the bytes go through the datasets' BLOB streams (a
//   wide-memo destination takes the source as text); a source that starts
//   with a picture header (count 1, type 0x0100, size of the rest) loses
//   those 8 bytes;
// - a wide-string source gives a BLOB destination its UTF-16 characters,
//   and a BLOB source gives a wide-string destination its bytes as UTF-16;
// - a 64-bit integer destination takes any other source's 64-bit value,
//   and null as null;
// - every other pair uses the field's own assignment.
void AssignField(TField* srcField, TField* destField);
