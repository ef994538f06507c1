/*
 * Computes the SQL function library on TZIXVariant values, each routine reading its arguments and
 * writing one result value. The numeric routines pass every float result through
 * CheckedMathResult, and WithEngineMathErrors maps the platform's overflow and invalid-operation
 * exceptions to the engine's 30139 and 30135. The string routines work on either 8-bit or wide
 * text. They write back in the value's own kind and store an empty result through SetEmptyText, so
 * the value stays a non-NULL empty text. The CAST, date and BLOB routines convert between the
 * value types through the platform's date text, time and Base64 helpers.
 */
#include "engine/expr/ZIXExprFunctionValues.h"

#include <cmath>
#include <limits>

#include "engine/values/ZIXBase64.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/DateText.h"
#include "platform/os/Environment.h"
#include "platform/os/Exceptions.h"
#include "platform/os/Text.h"
#include "platform/os/TimeZone.h"

// ---------------------------------------------------------------------------
// Numeric results

void RaiseMathDomainError(std::string_view functionName) {
  throw EZIXException(30135, "Invalid argument in function '%s'", {std::string(functionName)});
}

void RaiseMathOverflow(std::string_view functionName) {
  throw EZIXException(30139, "Numeric overflow in function '%s'", {std::string(functionName)});
}

// NaN is tested before infinity, so a result such as 0/0 reports the domain error rather than an
// overflow.
long double CheckedMathResult(long double result, std::string_view functionName) {
  if (std::isnan(result)) RaiseMathDomainError(functionName);
  if (std::isinf(result)) RaiseMathOverflow(functionName);
  return result;
}

namespace {

// Runs a typed value operation and turns the platform's float errors into
// the engine's: an overflow into 30139, an invalid operation into 30135.
template <typename Operation>
void WithEngineMathErrors(std::string_view functionName, Operation operation) {
  // Only EOverflow and EInvalidOp are translated; any other exception from the operation
  // propagates unchanged.
  try {
    operation();
  } catch (const EOverflow&) {
    RaiseMathOverflow(functionName);
  } catch (const EInvalidOp&) {
    RaiseMathDomainError(functionName);
  }
}

// Low and High are inclusive bounds, because MathFunction rejects only arguments strictly below
// Low or strictly above High.
struct MathRoutine {
  std::string_view Name;
  double (*Function)(double);
  // The argument range outside which the function has no value.
  double Low, High;
};

// Comparing against an infinite bound never rejects an infinite argument. COS(inf) then yields NaN
// and raises 30135 through CheckedMathResult, and EXP(inf) yields inf and raises 30139.
constexpr double Unbounded = std::numeric_limits<double>::infinity();

// LOG's lower bound is the smallest positive subnormal, so zero and every negative argument are
// rejected. SQRT's bound of 0 admits -0, since -0 < 0 is false.
const MathRoutine MathRoutines[] = {
    {"ACOS", [](double x) { return std::acos(x); }, -1, 1},
    {"ASIN", [](double x) { return std::asin(x); }, -1, 1},
    {"ATAN", [](double x) { return std::atan(x); }, -Unbounded, Unbounded},
    {"COS", [](double x) { return std::cos(x); }, -Unbounded, Unbounded},
    {"SIN", [](double x) { return std::sin(x); }, -Unbounded, Unbounded},
    {"EXP", [](double x) { return std::exp(x); }, -Unbounded, Unbounded},
    {"LOG", [](double x) { return std::log(x); }, std::numeric_limits<double>::denorm_min(), Unbounded},
    {"SQRT", [](double x) { return std::sqrt(x); }, 0, Unbounded},
};

// The negated range test would also catch NaN, which is tested first so that it raises the domain
// error. Example: a ceiling of 3e9 exceeds INT32_MAX and raises 30139. Callers pass values already
// through ceil or floor, so the int32_t conversion drops no fraction.
int32_t CheckedInt32(double value, std::string_view functionName) {
  if (std::isnan(value)) RaiseMathDomainError(functionName);
  if (!(value >= double(INT32_MIN) && value <= double(INT32_MAX))) RaiseMathOverflow(functionName);
  return int32_t(value);
}

// Whether a negative number of a signed integer type is the type's smallest
// value, which has no positive counterpart in the type.
bool IsSmallestSigned(const TZIXVariant& value) {
  // Unsigned, float and non-numeric types give false, because only the four signed integer types
  // have an unmatched minimum.
  switch (value.DataType()) {
    case bftSignedInt8: return value.AsShortint() == INT8_MIN;
    case bftSignedInt16: return value.AsSmallint() == INT16_MIN;
    case bftSignedInt32: return value.AsInteger() == INT32_MIN;
    case bftSignedInt64: return value.AsInt64() == INT64_MIN;
    default: return false;
  }
}

// The value is checked twice because a finite long double can overflow when narrowed. Example:
// 1e400L passes the first check, becomes inf as a double and raises 30139 on the second.
void SetDouble(TZIXVariant& result, long double value, std::string_view functionName) {
  double stored = double(CheckedMathResult(value, functionName));
  CheckedMathResult(stored, functionName);
  result.Clear(bftDouble);
  result.SetAsDouble(stored);
}

}  // namespace

// The name is matched by exact, case-sensitive comparison in table order, and an unknown name
// raises 30135. NaN needs its own test because every comparison with NaN is false.
double MathFunction(std::string_view functionName, double argument) {
  for (const MathRoutine& routine : MathRoutines) {
    if (routine.Name != functionName) continue;
    if (std::isnan(argument) || argument < routine.Low || argument > routine.High)
      RaiseMathDomainError(functionName);
    return double(CheckedMathResult(routine.Function(argument), functionName));
  }
  RaiseMathDomainError(functionName);
}

double PowerFunction(double base, double exponent) {
  // Zero to a negative power would give an infinity, and it is reported as a domain error rather
  // than an overflow. A negative base with a fractional exponent makes pow return NaN, which
  // CheckedMathResult turns into 30135.
  if (base == 0 && exponent < 0) RaiseMathDomainError("POWER");
  return double(CheckedMathResult(std::pow(base, exponent), "POWER"));
}

int32_t CeilFunction(double argument) { return CheckedInt32(std::ceil(argument), "CEIL"); }
int32_t FloorFunction(double argument) { return CheckedInt32(std::floor(argument), "FLOOR"); }

// NaN and -0 both give 0, since neither comparison holds for them.
int32_t SignFunction(double argument) { return argument > 0 ? 1 : argument < 0 ? -1 : 0; }

int32_t RandFunction(int32_t bound) {
  // A bound of 1 or less returns before the random source is touched, so RandomBelow always gets
  // at least 2. Its result is below bound and fits int32_t.
  if (bound <= 1) return 0;
  // The environment's source is shared by every thread and guards itself.
  return int32_t(RandomBelow(uint64_t(bound)));
}

void AbsFunction(TZIXVariant& result, const TZIXVariant& argument) {
  result.Assign(argument, true);
  if (result.IsNull()) return;
  if (result.IsStringDataType()) {
    SetDouble(result, std::fabs(argument.AsDouble()), "ABS");
    return;
  }
  // Types that are neither string nor numeric stay unchanged. The test is written as !(x < 0) so
  // that NaN and -0 are also left as they are.
  if (!result.IsNumericDataType() || !(result.AsExtended() < 0)) return;
  // The overflow check must run before InvertValue, because negating INT32_MIN in 32 bits has no
  // representable result.
  if (IsSmallestSigned(result)) RaiseMathOverflow("ABS");
  result.InvertValue();
}

void SqrFunction(TZIXVariant& result, const TZIXVariant& argument) {
  result.Assign(argument, true);
  // The result starts as a copy of the argument and is multiplied by it, so the product is
  // computed in the argument's type.
  WithEngineMathErrors("SQR", [&] { result.Mul(argument); });
}

void RoundToInteger(TZIXVariant& result, const TZIXVariant& x) {
  // DecimalRoundDbl leaves NaN, infinities and values too large to have a units digit unchanged,
  // and nearbyint then removes any fraction left under the current rounding mode. Example: 2.5
  // gives 2 and 3.5 gives 4.
  long double rounded = std::nearbyint(DecimalRoundDbl(x.AsDouble(), 0, drHalfEven));
  // For NaN both comparisons fail and SetDouble raises 30135. A finite value such as 3e9 is stored
  // as a Double.
  if (rounded >= INT32_MIN && rounded <= INT32_MAX) {
    result.Clear(bftSignedInt32);
    result.SetAsInteger(int32_t(rounded));
  } else {
    SetDouble(result, rounded, "ROUND");
  }
}

void RoundToDigits(TZIXVariant& result, const TZIXVariant& x, const TZIXVariant& digits, tDecimalRoundingCtrl ctrl) {
  double value = x.AsDouble();
  // The result is always a Double. With drNone the value comes back unrounded, and a non-finite
  // result raises through SetDouble.
  SetDouble(result, DecimalRoundDbl(value, digits.AsInteger(), ctrl), "ROUND");
}

void CheckedAdd(TZIXVariant& value, const TZIXVariant& operand, std::string_view functionName) {
  WithEngineMathErrors(functionName, [&] { value.Add(operand); });
}

void CheckedMul(TZIXVariant& value, const TZIXVariant& operand, std::string_view functionName) {
  WithEngineMathErrors(functionName, [&] { value.Mul(operand); });
}

// ---------------------------------------------------------------------------
// Strings

namespace {

// Every UTF-16 unit up to U+0020 counts, which includes NUL and all C0 control characters.
bool IsBlankOrControl(char16_t c) { return c <= u' '; }

std::u16string_view TrimmedView(std::u16string_view text, bool left, bool right) {
  size_t begin = 0, end = text.size();
  while (left && begin < end && IsBlankOrControl(text[begin])) ++begin;
  while (right && end > begin && IsBlankOrControl(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// A string value holding empty text: the typed properties make a value NULL
// for an empty text, so the empty text is written as its bare terminator.
void SetEmptyText(TZIXVariant& value) {
  if (value.IsWideStringDataType()) {
    // The terminator is 2 bytes for wide text and 1 byte for 8-bit text, and the value keeps its
    // current DataType.
    char16_t terminator = 0;
    value.SetData(&terminator, sizeof(terminator), value.DataType(), true);
  } else {
    char terminator = 0;
    value.SetData(&terminator, sizeof(terminator), value.DataType(), true);
  }
}

// Replaces the text of a string value, keeping its wide or 8-bit kind.
void SetText(TZIXVariant& value, const std::u16string& text) {
  // Non-empty wide text is narrowed with WideToAnsi when the value is an 8-bit string.
  if (text.empty())
    SetEmptyText(value);
  else if (value.IsWideStringDataType())
    value.SetAsWideString(text);
  else
    value.SetAsAnsiString(WideToAnsi(text));
}

std::u16string WideText(const TZIXVariant& value) {
  return value.IsWideStringDataType() ? value.AsWideString() : AnsiToWide(value.AsAnsiString());
}

}  // namespace

TZIXBaseFieldType ValueTypeOfFieldType(TZIXBaseFieldType type) {
  return type == bftClob ? bftVarchar : type == bftWideClob ? bftWideVarchar : type;
}

bool IsMemoType(TZIXAdvancedFieldType type) {
  const TZIXBaseFieldType base = AdvancedFieldTypeToBaseFieldType(type);
  return base == bftClob || base == bftWideClob;
}

TZIXAdvancedFieldType MemoTypeOfText(TZIXAdvancedFieldType textType) {
  const TZIXBaseFieldType base = AdvancedFieldTypeToBaseFieldType(textType);
  // Any wide string type or WideClob gives the wide memo, and every other type gives aftMemo.
  return base == bftWideClob || IsWideStringFieldType(base) ? aftWideMemo : aftMemo;
}

void CopyAsString(TZIXVariant& result, const TZIXVariant& source) {
  result.Assign(source, true);
  if (!result.IsStringDataType()) result.Cast(bftVarchar);
}

namespace {

// Maps the text of a string value by the conversion of its kind.
void MapText(TZIXVariant& value, std::u16string (*wide)(std::u16string_view),
             std::string (*ansi)(std::string_view)) {
  // NULL returns before any conversion, so a NULL keeps its type.
  if (value.IsNull()) return;
  if (value.IsWideStringDataType())
    value.SetAsWideString(wide(value.AsWideString()));
  else
    value.SetAsAnsiString(ansi(value.AsAnsiString()));
}

}  // namespace

void UpperCaseValue(TZIXVariant& value) { MapText(value, WideUpper, AnsiUpper); }
void LowerCaseValue(TZIXVariant& value) { MapText(value, WideLower, AnsiLower); }

void TrimValue(TZIXVariant& value, bool left, bool right) {
  if (value.IsNull()) return;
  // 8-bit text is widened and written back through SetText, so trimming always goes through a wide
  // round trip.
  std::u16string text = WideText(value);
  SetText(value, std::u16string(TrimmedView(text, left, right)));
}

int32_t TextLength(const TZIXVariant& value) {
  TZIXVariant text;
  CopyAsString(text, value);
  if (text.IsNull()) return 0;
  // Not the data size: a field's value spans the field's whole slot, and
  // its text ends at the first zero.
  return int32_t(text.IsWideStringDataType() ? text.AsWideString().size() : text.AsAnsiString().size());
}

int32_t TextPosition(const TZIXVariant& searched, const TZIXVariant& text) {
  TZIXVariant needle, haystack;
  CopyAsString(needle, searched);
  CopyAsString(haystack, text);
  if (needle.IsNull() || haystack.IsNull()) return 0;
  size_t found;
  if (needle.IsWideStringDataType() || haystack.IsWideStringDataType()) {
    std::u16string n = WideText(needle);
    // An empty needle gives npos, and so the result 0, never position 1. When either operand is
    // wide, both sides are compared as wide text.
    found = n.empty() ? std::u16string::npos : WideText(haystack).find(n);
  } else {
    std::string n = needle.AsAnsiString();
    found = n.empty() ? std::string::npos : haystack.AsAnsiString().find(n);
  }
  // u16string::npos and string::npos are both the largest size_t, so one comparison covers both
  // branches. Example: "b" in "abc" is found at index 1 and reported as 2.
  return found == std::string::npos ? 0 : int32_t(found + 1);
}

namespace {

template <typename Text>
Text Part(const Text& text, int32_t start, int32_t count) {
  // Only start is clamped, and count is not shortened by the clamp. substr caps count at the end
  // of the text. Example: "abcdef" with start 5 and count 10 gives "ef", start 6 gives "f", and
  // start 7 gives empty.
  if (start < 1) start = 1;
  if (count < 1 || size_t(start) > text.size()) return Text();
  return text.substr(size_t(start - 1), size_t(count));
}

}  // namespace

void SubstringValue(TZIXVariant& value, int32_t start, int32_t count) {
  if (value.IsNull()) return;
  if (value.IsWideStringDataType()) {
    std::u16string part = Part(value.AsWideString(), start, count);
    // An empty part is written through SetEmptyText, so the result stays a non-NULL empty text.
    part.empty() ? SetEmptyText(value) : value.SetAsWideString(part);
  } else {
    std::string part = Part(value.AsAnsiString(), start, count);
    part.empty() ? SetEmptyText(value) : value.SetAsAnsiString(part);
  }
}

void TruncateText(TZIXVariant& value, int32_t maxLength) {
  if (value.IsNull() || value.StrLen() <= maxLength) return;
  // For wide text, WholeCharactersWithin may lower the cut so that a surrogate pair stays whole. A
  // maxLength of 0 or less reaches SubstringValue as a count below 1 and gives the empty text.
  if (maxLength > 0 && value.IsWideStringDataType())
    maxLength = int32_t(WholeCharactersWithin(value.AsWideString(), size_t(maxLength)));
  SubstringValue(value, 1, maxLength);
}

// ---------------------------------------------------------------------------
// CAST

int32_t CastStringSize(TZIXAdvancedFieldType operandType, int32_t operandSize) {
  // Each integer size is the length of the type's longest decimal text: Shortint 4 ("-128"),
  // Integer 11 ("-2147483648"), Largeint 20 (a sign and 19 digits), Byte 3 ("255"), Cardinal 10.
  // The Guid size of 38 is 36 characters plus two braces.
  switch (operandType) {
    case aftChar: case aftString: case aftWideChar: case aftWideString:
    case aftBytes: case aftVarBytes: case aftBlob: case aftGraphic:
      return operandSize;
    case aftShortint: case aftAutoIncShortint: return 4;
    case aftSmallint: case aftAutoIncSmallint: return 6;
    case aftInteger: case aftAutoInc: case aftAutoIncInteger: return 11;
    case aftLargeint: case aftAutoIncLargeint: return 20;
    case aftByte: case aftAutoIncByte: return 3;
    case aftWord: case aftAutoIncWord: return 5;
    case aftCardinal: case aftAutoIncCardinal: return 10;
    case aftSingle: case aftDouble: case aftExtended: return 26;
    case aftBoolean: return 5;
    case aftCurrency: return 21;
    case aftDate: case aftTime: case aftDateTime: case aftTimeStamp: return 26;
    case aftMemo: case aftFormattedMemo: case aftWideMemo: return DefaultCastStringLength;
    case aftGuid: return 38;
    case aftUnknown: break;
  }
  // aftUnknown, and any enumerator without a case in the switch, reaches this throw.
  throw EZIXException(30466, "Unsupported data type '%s'", {AftToStr(operandType)});
}

// ---------------------------------------------------------------------------
// Dates

TDateTime CurrentDateTime() {
  TLocalTime now = LocalNow();
  // The encoded value has millisecond precision and uses the local time zone.
  return EncodeDateTime(now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second, now.Millisecond);
}

void SetCurrentDateTime(TZIXVariant& result, TDateTime now, TZIXBaseFieldType type) {
  // The result is cleared to the requested type before the matching setter runs, and any type
  // other than Date or Time is set as a DateTime.
  result.Clear(type);
  switch (type) {
    case bftDate: result.SetAsTDate(now); break;
    case bftTime: result.SetAsTTime(now); break;
    default: result.SetAsTDateTime(now); break;
  }
}

void ToDateFunction(TZIXVariant& result, const TZIXVariant& text, const TDateFormater& formater) {
  // Clearing to DateTime first makes a NULL text give a NULL DateTime.
  result.Clear(bftDateTime);
  if (text.IsNull()) return;
  TDateTime value = formater.ToDate(AnsiToWide(text.AsAnsiString()));
  // The test reads only the integer and fractional parts of the value. Example: 45000.0 becomes a
  // Date, 45000.25 a DateTime, and 0.25 a Time. An exact 0 has neither part, so it becomes a Date.
  const bool noDay = std::trunc(value) == 0;
  const bool noTime = value == std::trunc(value);
  if (noDay && !noTime) {
    result.Clear(bftTime);
    result.SetAsTTime(value);
  } else if (noTime) {
    result.Clear(bftDate);
    result.SetAsTDate(value);
  } else {
    result.SetAsTDateTime(value);
  }
}

void ToStringFunction(TZIXVariant& result, const TZIXVariant& value, const TDateFormater& formater) {
  result.Clear(bftVarchar);
  if (value.IsNull()) return;
  // The formatter's wide text is narrowed, so the result is always 8-bit Varchar.
  result.SetAsAnsiString(WideToAnsi(formater.ToString(value.AsTDateTime())));
}

void ExtractFunction(TZIXVariant& result, const TZIXVariant& value, TZIXDateTimeExtractField field) {
  result.Clear(bftUnsignedInt16);
  if (value.IsNull()) return;
  uint16_t year, month, day, hour, minute, second, millisecond;
  uint16_t part;
  // Only hour, minute and second decode the time part. Every other field decodes the date, and any
  // field that is not year or month yields the day.
  if (field == dtefHour || field == dtefMinute || field == dtefSecond) {
    DecodeTime(value.AsTTime(), hour, minute, second, millisecond);
    part = field == dtefHour ? hour : field == dtefMinute ? minute : second;
  } else {
    DecodeDate(value.AsTDate(), year, month, day);
    part = field == dtefYear ? year : field == dtefMonth ? month : day;
  }
  result.SetAsWord(part);
}

// ---------------------------------------------------------------------------
// BLOBs

void MimeToBinFunction(TZIXVariant& result, const TZIXVariant& text) {
  result.Clear(bftBlob);
  if (text.IsNull()) return;
  std::string encoded = text.AsAnsiString();
  // Blob data is its bytes followed by one more byte.
  std::string data = TStringFormat_MIME64::ToStr(encoded.data(), int32_t(encoded.size()));
  // The appended NUL is counted in the size passed to SetData, so the stored length is the decoded
  // byte count plus one.
  data.push_back('\0');
  result.SetData(data.data(), int32_t(data.size()), bftBlob, true);
}
