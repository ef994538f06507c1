#include "engine/values/ZIXVariant.h"

#include <cfloat>
#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "engine/values/ZIXConst.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXTypesRoutines.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/DateText.h"
#include "platform/os/FormatSettings.h"
#include "platform/os/NumberText.h"
#include "platform/os/Text.h"

namespace {

// ---------------------------------------------------------------------------
// Conversions between storage types

// What a storage type is, as far as the conversion rules tell types apart.
enum class ValueKind { None, Ansi, Wide, Integer, Float, Date, Time, DateTime, Clob, WideClob, Blob, Logical, Currency };

ValueKind KindOf(TZIXBaseFieldType type) {
  switch (type) {
    case bftChar: case bftVarchar: return ValueKind::Ansi;
    case bftWideChar: case bftWideVarchar: return ValueKind::Wide;
    case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64:
    case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32: return ValueKind::Integer;
    case bftSingle: case bftDouble: case bftExtended: return ValueKind::Float;
    case bftDate: return ValueKind::Date;
    case bftTime: return ValueKind::Time;
    case bftDateTime: return ValueKind::DateTime;
    case bftClob: return ValueKind::Clob;
    case bftWideClob: return ValueKind::WideClob;
    case bftBlob: return ValueKind::Blob;
    case bftLogical: return ValueKind::Logical;
    case bftCurrency: return ValueKind::Currency;
    default: return ValueKind::None;  // bytes, BFile, unknown and damaged type bytes
  }
}

bool IsOneOf(ValueKind kind, std::initializer_list<ValueKind> kinds) {
  for (ValueKind k : kinds)
    if (k == kind) return true;
  return false;
}

// Whether the engine converts values of one kind into the other. A Clob
// becomes 8-bit text only when its size is known. A date, time or
// date-time converts to its own type by a copy.
bool HasCastRule(ValueKind from, ValueKind to, int32_t dataSize) {
  using enum ValueKind;
  switch (from) {
    case Ansi:
    case Wide:
      return IsOneOf(to, {Ansi, Wide, Integer, Float, Date, Time, DateTime, Logical, Currency, Blob});
    case Clob:
    case WideClob:
      if (to == Ansi) return dataSize >= 1;
      return IsOneOf(to, {Wide, Integer, Float, Date, Time, DateTime, Logical, Currency});
    case Integer:
    case Float:
    case Date:
    case Time:
    case DateTime:
      return IsOneOf(to, {Ansi, Wide, Integer, Float, Date, Time, DateTime, Logical, Currency});
    case Logical:
      return IsOneOf(to, {Ansi, Wide, Integer, Float, Logical});
    case Currency:
      return IsOneOf(to, {Ansi, Wide, Integer, Float, Logical, Currency});
    default:
      return false;
  }
}

struct CastResult {
  ZIXMemoryBlock Block;
  int32_t Size = 0;
};

CastResult NewBytes(const void* data, size_t count, size_t size) {
  if (size > size_t(INT32_MAX)) throw EIntOverflow("Integer overflow");
  ZIXMemoryBlock block{int64_t(size)};
  if (count > 0) std::memcpy(block.Data(), data, count);
  if (size > count) std::memset(block.Data() + count, 0, size - count);
  return {std::move(block), int32_t(size)};
}

CastResult NewAnsi(std::string_view text) { return NewBytes(text.data(), text.size(), text.size() + 1); }
CastResult NewWide(std::u16string_view text) {
  return NewBytes(text.data(), text.size() * 2, (text.size() + 1) * 2);
}

CastResult NewText(ValueKind kind, std::u16string_view text) {
  return kind == ValueKind::Ansi ? NewAnsi(WideToAnsi(text)) : NewWide(text);
}

CastResult NewText(ValueKind kind, const std::string& asciiText) {
  return NewText(kind, std::u16string(asciiText.begin(), asciiText.end()));
}

template <typename T>
CastResult NewValue(T value) {
  return NewBytes(&value, sizeof(T), sizeof(T));
}

// The low bytes of the two's-complement pattern: truncation without a
// range check, as the engine's integer conversions are.
CastResult NewInteger(TZIXBaseFieldType type, int64_t value) {
  uint64_t bits = uint64_t(value);
  size_t width = size_t(GetDataSizeInMemory(type, 0));
  return NewBytes(&bits, width, width);  // little-endian: the low bytes come first
}

CastResult NewLogical(bool value) { return NewValue<int16_t>(value ? -1 : 0); }
CastResult NewDateTime(int32_t date, int32_t time) { return NewValue(TZIXDateTime{date, time}); }

[[noreturn]] void FloatOverflow() { throw EOverflow("Floating point overflow"); }

double ToDouble(long double value) {
  if (!(std::fabs(value) <= DBL_MAX)) FloatOverflow();
  return double(value);
}

CastResult NewFloat(TZIXBaseFieldType type, long double value) {
  switch (type) {
    case bftSingle:
      if (!(std::fabs(value) <= FLT_MAX)) FloatOverflow();
      return NewValue(float(value));
    case bftDouble:
      return NewValue(ToDouble(value));
    default: {
      if (!std::isfinite(value)) FloatOverflow();
      ZIXMemoryBlock block{int64_t(ExtendedSize)};
      StoreExtended(block.Data(), value);
      return {std::move(block), int32_t(ExtendedSize)};
    }
  }
}

CastResult NewCurrency(long double value) { return NewValue(ToDouble(value)); }

// Truncation toward zero into 64 bits; a value beyond them is an error
// rather than an undefined conversion.
int64_t TruncToInt64(long double value) {
  long double whole = std::trunc(value);
  constexpr long double bound = 9223372036854775808.0L;  // 2^63
  if (!(whole >= -bound && whole < bound)) throw EInvalidOp("Invalid floating point operation");
  return int64_t(whole);
}

int32_t Low32(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }

const FormatSettings& UserSettings() { return DefaultFormatSettings(); }

[[noreturn]] void NoRule() { throw EConvertError("No conversion between these types"); }

CastResult FromInteger(int64_t value, TZIXBaseFieldType to) {
  switch (ValueKind kind = KindOf(to)) {
    case ValueKind::Ansi: case ValueKind::Wide: return NewText(kind, std::to_string(value));
    case ValueKind::Integer: return NewInteger(to, value);
    case ValueKind::Float: return NewFloat(to, (long double)value);
    case ValueKind::Currency: return NewCurrency((long double)value);
    case ValueKind::Date: case ValueKind::Time: return NewValue(Low32(value));
    case ValueKind::DateTime: return NewDateTime(Low32(value), 0);
    case ValueKind::Logical: return NewLogical(value != 0);
    default: NoRule();
  }
}

// The engine's own day numbering: no offset to the platform's day zero.
CastResult FromFloat(long double value, TZIXBaseFieldType to) {
  switch (ValueKind kind = KindOf(to)) {
    case ValueKind::Ansi: case ValueKind::Wide: return NewText(kind, FloatToStr(value, UserSettings()));
    case ValueKind::Integer: return NewInteger(to, TruncToInt64(value));
    case ValueKind::Float: return NewFloat(to, value);
    case ValueKind::Currency: return NewCurrency(value);
    case ValueKind::Date: return NewValue(Low32(TruncToInt64(value)));
    case ValueKind::Time: return NewValue(int32_t(TruncToInt64(value) % MSecsPerDay));
    case ValueKind::DateTime:
      return NewDateTime(Low32(TruncToInt64(value)),
                         int32_t(std::trunc((value - std::trunc(value)) * MSecsPerDay)));
    case ValueKind::Logical: return NewLogical(value != 0);
    default: NoRule();
  }
}

CastResult FromDate(int32_t date, TZIXBaseFieldType to) {
  switch (ValueKind kind = KindOf(to)) {
    case ValueKind::Ansi: case ValueKind::Wide:
      return NewText(kind, date == DATE_IS_NULL ? u"" : DateToStr(ZIXDateToDate(date), UserSettings()));
    case ValueKind::Integer: return NewInteger(to, date);
    case ValueKind::Float: return NewFloat(to, date);
    case ValueKind::Currency: return NewCurrency(date);
    case ValueKind::Date: return NewValue(date);
    case ValueKind::Time: return NewValue(int32_t(date % MSecsPerDay));
    case ValueKind::DateTime: return NewDateTime(date, 0);
    case ValueKind::Logical: return NewLogical(date != DATE_IS_NULL);
    default: NoRule();
  }
}

CastResult FromTime(int32_t time, TZIXBaseFieldType to) {
  switch (ValueKind kind = KindOf(to)) {
    case ValueKind::Ansi: case ValueKind::Wide:
      return NewText(kind, time == 0 ? u"" : TimeToStr(ZIXTimeToTime(time), UserSettings()));
    case ValueKind::Integer: return NewInteger(to, time);
    case ValueKind::Float: return NewFloat(to, time);
    case ValueKind::Currency: return NewCurrency(time);
    case ValueKind::Date: case ValueKind::Time: return NewValue(time);
    case ValueKind::DateTime: return NewDateTime(DATE_IS_NULL, time);
    case ValueKind::Logical: return NewLogical(time != 0);
    default: NoRule();
  }
}

CastResult FromDateTime(TZIXDateTime value, TZIXBaseFieldType to) {
  bool noDate = value.Date == DATE_IS_NULL;
  long double number = (long double)(noDate ? 0 : value.Date) + (long double)value.Time / MSecsPerDay;
  switch (ValueKind kind = KindOf(to)) {
    case ValueKind::Ansi: case ValueKind::Wide:
      return NewText(kind, noDate && value.Time == 0 ? u""
                                                     : DateTimeToStr(ZIXDateTimeToDateTime(value), UserSettings()));
    case ValueKind::Integer: return NewInteger(to, value.Date);
    case ValueKind::Date: return NewValue(value.Date);
    case ValueKind::Time: return NewValue(value.Time);
    case ValueKind::DateTime: return NewValue(value);
    case ValueKind::Float: return NewFloat(to, number);
    case ValueKind::Currency: return NewCurrency(CurrToFloat(FloatToCurr(number)));
    case ValueKind::Logical: return NewLogical(!noDate || value.Time != 0);
    default: NoRule();
  }
}

CastResult FromLogical(int16_t bits, TZIXBaseFieldType to) {
  bool value = bits != 0;
  switch (ValueKind kind = KindOf(to)) {
    case ValueKind::Ansi: case ValueKind::Wide: return NewText(kind, value ? u"True" : u"False");
    case ValueKind::Integer: return NewInteger(to, value ? 1 : 0);
    case ValueKind::Float: return NewFloat(to, value ? 1.0L : 0.0L);
    case ValueKind::Logical: return NewValue(bits);
    default: NoRule();
  }
}

CastResult FromCurrency(double value, TZIXBaseFieldType to) {
  switch (ValueKind kind = KindOf(to)) {
    case ValueKind::Ansi: case ValueKind::Wide: return NewText(kind, CurrToStr(FloatToCurr(value), UserSettings()));
    case ValueKind::Integer: return NewInteger(to, TruncToInt64(value));
    case ValueKind::Float: return NewFloat(to, value);
    case ValueKind::Currency: return NewValue(value);
    case ValueKind::Logical: return NewLogical(value != 0);
    default: NoRule();
  }
}

// A text value on its way to another type.
struct TextSource {
  ValueKind Kind;       // Ansi, Wide, Clob or WideClob
  std::string Ansi;     // the 8-bit text of an 8-bit source
  std::u16string Wide;  // the text as wide characters
};

FormatSettings DotDecimalSettings() {
  FormatSettings settings = UserSettings();
  settings.DecimalSeparator = u'.';
  return settings;
}

// 8-bit text tries the ISO timestamp and date forms before the user's
// format; the date and the date-time read the same text.
TDateTime TextToDate(const TextSource& text, TDateTime (*userForm)(std::u16string_view, const FormatSettings&)) {
  TDateTime value;
  if (text.Kind == ValueKind::Ansi &&
      (ISOTimeStampStrToDateTime(text.Ansi, value) || ISODateStrToDate(text.Ansi, value)))
    return value;
  return userForm(text.Wide, UserSettings());
}

TDateTime TextToTime(const TextSource& text) {
  TDateTime value;
  if (text.Kind == ValueKind::Ansi && ISOTimeStrToTime(text.Ansi, value)) return value;
  return StrToTime(text.Wide, UserSettings());
}

// Clob texts read LARGEINT as a 32-bit integer.
int64_t TextToInteger(const TextSource& text, TZIXBaseFieldType to) {
  bool fullWidth = to == bftSignedInt64 && (text.Kind == ValueKind::Ansi || text.Kind == ValueKind::Wide);
  return fullWidth ? StrToInt64(text.Wide) : int64_t(StrToInt(text.Wide));
}

CastResult FromText(const TextSource& text, TZIXBaseFieldType to) {
  bool eightBit = text.Kind == ValueKind::Ansi || text.Kind == ValueKind::Clob;
  switch (KindOf(to)) {
    case ValueKind::Ansi: return eightBit ? NewAnsi(text.Ansi) : NewAnsi(WideToAnsi(text.Wide));
    case ValueKind::Wide: return NewWide(text.Wide);
    case ValueKind::Blob: return eightBit ? NewAnsi(text.Ansi) : NewWide(text.Wide);
    case ValueKind::Integer: return NewInteger(to, TextToInteger(text, to));
    case ValueKind::Float: return NewFloat(to, StrToFloat(text.Wide, DotDecimalSettings()));
    case ValueKind::Date: return NewValue(DateToZIXDate(TextToDate(text, StrToDate)));
    case ValueKind::Time: return NewValue(TimeToZIXTime(TextToTime(text)));
    case ValueKind::DateTime: return NewValue(DateTimeToZIXDateTime(TextToDate(text, StrToDateTime)));
    case ValueKind::Logical: {
      std::u16string upper = WideUpper(text.Wide);
      return NewLogical(upper == u"1" || upper == u"TRUE");
    }
    case ValueKind::Currency: return NewCurrency(CurrToFloat(StrToCurr(text.Wide, UserSettings())));
    default: NoRule();
  }
}

// Text of a string type stops at its zero, and within the known size.
TextSource LoadTextSource(const void* buffer, int32_t dataSize, ValueKind kind) {
  TextSource text{kind, {}, {}};
  bool sized = dataSize >= 0;
  switch (kind) {
    case ValueKind::Ansi:
      text.Ansi = LoadAnsiText(buffer, sized ? size_t(dataSize) : SIZE_MAX);
      break;
    case ValueKind::Clob:
      text.Ansi = sized ? std::string(static_cast<const char*>(buffer), size_t(dataSize)) : LoadAnsiText(buffer);
      break;
    case ValueKind::Wide:
      text.Wide = LoadWideText(buffer, sized ? size_t(dataSize) / 2 : SIZE_MAX);
      return text;
    default: {  // WideClob: all its characters when the size is known
      if (!sized) {
        text.Wide = LoadWideText(buffer);
      } else {
        text.Wide.resize(size_t(dataSize) / 2);
        std::memcpy(text.Wide.data(), buffer, text.Wide.size() * 2);
      }
      return text;
    }
  }
  text.Wide = AnsiToWide(text.Ansi);
  return text;
}

void CheckFixedSize(TZIXBaseFieldType type, int32_t dataSize) {
  if (dataSize >= 0 && dataSize < GetDataSizeInMemory(type, 0))
    throw EConvertError("Value data shorter than its type");
}

int64_t LoadInteger(const void* at, TZIXBaseFieldType type) {
  switch (type) {
    case bftSignedInt8: return LoadValue<int8_t>(at);
    case bftSignedInt16: return LoadValue<int16_t>(at);
    case bftSignedInt32: return LoadValue<int32_t>(at);
    case bftSignedInt64: return LoadValue<int64_t>(at);
    case bftUnsignedInt8: return LoadValue<uint8_t>(at);
    case bftUnsignedInt16: return LoadValue<uint16_t>(at);
    default: return LoadValue<uint32_t>(at);
  }
}

// A stored NaN or infinity (a damaged buffer) is refused, never passed on.
long double LoadFloat(const void* at, TZIXBaseFieldType type) {
  long double value = type == bftSingle   ? (long double)LoadValue<float>(at)
                      : type == bftDouble ? (long double)LoadValue<double>(at)
                                          : LoadExtended(at);
  if (!std::isfinite(value)) throw EInvalidOp("Invalid floating point operation");
  return value;
}

// A Clob or WideClob whose whole text becomes 8-bit text.
CastResult ClobToAnsi(const void* buffer, int32_t dataSize, ValueKind kind) {
  if (kind == ValueKind::Clob) return NewBytes(buffer, size_t(dataSize), size_t(dataSize) + 1);
  return NewAnsi(WideToAnsi(LoadTextSource(buffer, dataSize, kind).Wide));
}

CastResult Convert(const void* buffer, int32_t dataSize, TZIXBaseFieldType from, TZIXBaseFieldType to) {
  if (buffer == nullptr) throw EConvertError("No value data");
  ValueKind source = KindOf(from);
  if (source == ValueKind::Clob || source == ValueKind::WideClob) {
    if (KindOf(to) == ValueKind::Ansi) return ClobToAnsi(buffer, dataSize, source);
  }
  switch (source) {
    case ValueKind::Ansi: case ValueKind::Wide: case ValueKind::Clob: case ValueKind::WideClob:
      return FromText(LoadTextSource(buffer, dataSize, source), to);
    default: break;
  }
  CheckFixedSize(from, dataSize);
  switch (source) {
    case ValueKind::Integer: return FromInteger(LoadInteger(buffer, from), to);
    case ValueKind::Float: return FromFloat(LoadFloat(buffer, from), to);
    case ValueKind::Date: return FromDate(LoadValue<int32_t>(buffer), to);
    case ValueKind::Time: return FromTime(LoadValue<int32_t>(buffer), to);
    case ValueKind::DateTime: return FromDateTime(LoadValue<TZIXDateTime>(buffer), to);
    case ValueKind::Logical: return FromLogical(LoadValue<int16_t>(buffer), to);
    case ValueKind::Currency: {
      double value = LoadValue<double>(buffer);
      if (!std::isfinite(value)) throw EInvalidOp("Invalid floating point operation");
      return FromCurrency(value, to);
    }
    default: NoRule();
  }
}

// ---------------------------------------------------------------------------
// Common types

struct CommonTypeCell {
  TZIXBaseFieldType Plain;
  TZIXBaseFieldType ForCompare;
};

// The rows and columns of the common-type table, in order.
constexpr TZIXBaseFieldType CommonTypeOrder[] = {
    bftChar, bftWideChar, bftVarchar, bftWideVarchar, bftSignedInt8, bftSignedInt16, bftSignedInt32,
    bftSignedInt64, bftUnsignedInt8, bftUnsignedInt16, bftUnsignedInt32, bftSingle, bftDouble, bftExtended,
    bftDate, bftTime, bftDateTime, bftClob, bftWideClob, bftLogical, bftCurrency};
constexpr size_t CommonTypeCount = std::size(CommonTypeOrder);

constexpr std::pair<std::string_view, TZIXBaseFieldType> CommonTypeLabels[] = {
    {"C", bftChar},           {"WC", bftWideChar},        {"V", bftVarchar},         {"WV", bftWideVarchar},
    {"I8", bftSignedInt8},    {"I16", bftSignedInt16},    {"I32", bftSignedInt32},   {"I64", bftSignedInt64},
    {"U8", bftUnsignedInt8},  {"U16", bftUnsignedInt16},  {"U32", bftUnsignedInt32}, {"SGL", bftSingle},
    {"DBL", bftDouble},       {"EXT", bftExtended},       {"DATE", bftDate},         {"TIME", bftTime},
    {"DT", bftDateTime},      {"CLOB", bftClob},          {"WCLOB", bftWideClob},    {"LOG", bftLogical},
    {"CUR", bftCurrency},     {"-", bftUnknown}};

// Rows are the first type, columns the second, both in CommonTypeOrder.
// "X/Y" gives X, and Y when the types meet in a comparison; "-" means no
// common type.
constexpr std::string_view CommonTypeRows[CommonTypeCount] = {
    "C WC V WV C C C C C C C C C C C/DATE C/TIME C/DT C WC C C",  // C
    "WC WC WC WV WC WC WC WC WC WC WC WC WC WC WC/DATE WC/TIME WC/DT WC WC WC WC",  // WC
    "V WC V WV V V V V V V V V V V V/DATE V/TIME V/DT V WV V V",  // V
    "WV WV WV WV WV WV WV WV WV WV WV WV WV WV WV/DATE WV/TIME WV/DT WV WV WV WV",  // WV
    "C WC V WV I8 I16 I32 I64 I16 U16 U32 SGL DBL EXT DATE TIME DT - - I8 CUR",  // I8
    "C WC V WV I16 I16 I32 I64 I16 U16 U32 SGL DBL EXT DATE TIME DT - - I16 CUR",  // I16
    "C WC V WV I32 I32 I32 I64 I32 I32 I64 SGL DBL EXT DATE TIME DT - - I32 CUR",  // I32
    "C WC V WV I64 I64 I64 I64 I64 I64 I64 SGL DBL EXT DATE TIME DT - - I64 CUR",  // I64
    "C WC V WV I16 I16 I32 I64 U8 U16 U32 SGL DBL EXT DATE TIME DT - - U8 CUR",  // U8
    "C WC V WV I32 I32 I32 I64 U16 U16 U32 SGL DBL EXT DATE TIME DT - - U16 CUR",  // U16
    "C WC V WV I64 I64 I64 I64 U32 U32 U32 SGL DBL EXT DATE TIME DT - - U32 CUR",  // U32
    "C WC V WV SGL SGL SGL SGL SGL SGL SGL SGL DBL EXT DATE TIME DT - - SGL CUR",  // SGL
    "C WC V WV DBL DBL DBL DBL DBL DBL DBL DBL DBL EXT DATE TIME DT - - DBL CUR",  // DBL
    "C WC V WV EXT EXT EXT EXT EXT EXT EXT EXT EXT EXT DATE TIME DT - - EXT CUR",  // EXT
    "C/DATE WC/DATE V/DATE WV/DATE DATE DATE DATE DATE DATE DATE DATE DATE DATE DATE DATE DT DT - - - -",  // DATE
    "C/TIME WC/TIME V/TIME WV/TIME TIME TIME TIME TIME TIME TIME TIME TIME TIME TIME DT TIME DT - - - -",  // TIME
    "C/DT WC/DT V/DT WV/DT DT DT DT DT DT DT DT DT DT DT DT DT DT - - - -",  // DT
    "C WC V WV - - - - - - - - - - - - - C WC - -",  // CLOB
    "WC WC WV WV - - - - - - - - - - - - - WC WC - -",  // WCLOB
    "C WC V WV I8 I16 I32 I64 U8 U16 U32 SGL DBL EXT - - - - - LOG -",  // LOG
    "C WC V WV CUR CUR CUR CUR CUR CUR CUR SGL DBL EXT - - - - - - CUR",  // CUR
};

constexpr TZIXBaseFieldType TypeOfLabel(std::string_view label) {
  for (const auto& [name, type] : CommonTypeLabels)
    if (name == label) return type;
  throw "unknown label in the common-type table";
}

constexpr CommonTypeCell CellOf(std::string_view token) {
  size_t slash = token.find('/');
  if (slash == std::string_view::npos) return {TypeOfLabel(token), TypeOfLabel(token)};
  return {TypeOfLabel(token.substr(0, slash)), TypeOfLabel(token.substr(slash + 1))};
}

using CommonTypeTable = std::array<std::array<CommonTypeCell, CommonTypeCount>, CommonTypeCount>;

constexpr CommonTypeTable BuildCommonTypeTable() {
  CommonTypeTable table{};
  for (size_t row = 0; row < CommonTypeCount; ++row) {
    std::string_view text = CommonTypeRows[row];
    for (size_t column = 0; column < CommonTypeCount; ++column) {
      size_t end = text.find(' ');
      table[row][column] = CellOf(text.substr(0, end));
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (!text.empty()) throw "a row of the common-type table is too long";
  }
  return table;
}

constexpr CommonTypeTable CommonTypes = BuildCommonTypeTable();

// The row or column of a type; CommonTypeCount for types without one.
size_t CommonTypeIndex(TZIXBaseFieldType type) {
  for (size_t i = 0; i < CommonTypeCount; ++i)
    if (CommonTypeOrder[i] == type) return i;
  return CommonTypeCount;
}

// ---------------------------------------------------------------------------
// Comparison

[[noreturn]] void Incompatible(TZIXBaseFieldType a, TZIXBaseFieldType b) {
  throw EZIXException(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'", {BftToStr(a), BftToStr(b)});
}

template <typename T>
TZIXCompareResult Order(T a, T b) {
  if (a < b) return cmprLower;
  if (b < a) return cmprGreater;
  return cmprEqual;  // also NaN against anything
}

TZIXCompareResult OrderOfSign(int sign) { return sign < 0 ? cmprLower : sign > 0 ? cmprGreater : cmprEqual; }

// The characters of each text up to its zero, and at most `partial`.
TZIXCompareResult CompareAnsi(const void* a, const void* b, int32_t partial, bool ignoreCase) {
  size_t limit = partial >= 0 ? size_t(partial) : SIZE_MAX;
  return OrderOfSign(CompareAnsiText(LoadAnsiText(a, limit), LoadAnsiText(b, limit), ignoreCase));
}

TZIXCompareResult CompareWide(const void* a, const void* b, int32_t partial, bool ignoreCase) {
  size_t limit = partial >= 0 ? size_t(partial) : SIZE_MAX;
  return OrderOfSign(CompareText(LoadWideText(a, limit), LoadWideText(b, limit), ignoreCase));
}

long double LoadFloatingForCompare(const void* at, TZIXBaseFieldType type) {
  switch (type) {
    case bftSingle: return LoadValue<float>(at);
    case bftExtended: return LoadExtended(at);
    default: return LoadValue<double>(at);  // Double and Currency
  }
}

TZIXCompareResult CompareData(const void* a, const void* b, TZIXBaseFieldType type, int32_t partial, bool ignoreCase) {
  switch (type) {
    case bftChar: case bftVarchar: case bftBytes: return CompareAnsi(a, b, partial, ignoreCase);
    case bftWideChar: case bftWideVarchar: return CompareWide(a, b, partial, ignoreCase);
    case bftSignedInt8: return Order(LoadValue<int8_t>(a), LoadValue<int8_t>(b));
    case bftSignedInt16: return Order(LoadValue<int16_t>(a), LoadValue<int16_t>(b));
    case bftSignedInt32: case bftDate: case bftTime: return Order(LoadValue<int32_t>(a), LoadValue<int32_t>(b));
    case bftSignedInt64: return Order(LoadValue<int64_t>(a), LoadValue<int64_t>(b));
    case bftUnsignedInt8: return Order(LoadValue<uint8_t>(a), LoadValue<uint8_t>(b));
    case bftUnsignedInt16: return Order(LoadValue<uint16_t>(a), LoadValue<uint16_t>(b));
    case bftUnsignedInt32: return Order(LoadValue<uint32_t>(a), LoadValue<uint32_t>(b));
    case bftSingle: case bftDouble: case bftExtended: case bftCurrency:
      return Order(LoadFloatingForCompare(a, type), LoadFloatingForCompare(b, type));
    case bftDateTime: {
      auto first = LoadValue<TZIXDateTime>(a), second = LoadValue<TZIXDateTime>(b);
      TZIXCompareResult dates = Order(first.Date, second.Date);
      return dates != cmprEqual ? dates : Order(first.Time, second.Time);
    }
    case bftLogical: return Order(LoadValue<int16_t>(a) != 0, LoadValue<int16_t>(b) != 0);
    default: throw EZIXException(30047, "Unknown DataType: '%s'", {BftToStr(type)});
  }
}

}  // namespace

TZIXBaseFieldType GetCommonDataType(TZIXBaseFieldType a, TZIXBaseFieldType b, bool forCompare) {
  size_t row = CommonTypeIndex(a), column = CommonTypeIndex(b);
  if (row == CommonTypeCount || column == CommonTypeCount) return bftUnknown;
  const CommonTypeCell& cell = CommonTypes[row][column];
  return forCompare ? cell.ForCompare : cell.Plain;
}

TZIXAdvancedFieldType GetCommonDataType(TZIXAdvancedFieldType a, TZIXAdvancedFieldType b, bool forCompare) {
  TZIXBaseFieldType baseA = AdvancedFieldTypeToBaseFieldType(a);
  TZIXBaseFieldType baseB = AdvancedFieldTypeToBaseFieldType(b);
  TZIXBaseFieldType common = GetCommonDataType(baseA, baseB, forCompare);
  if (common == baseA) return a;
  if (common == baseB) return b;
  return BaseFieldTypeToAdvancedFieldType(common);
}

TZIXCompareResult CompareValueBuffers(const void* buffer1, const void* buffer2, TZIXBaseFieldType baseFieldType1,
                                      TZIXBaseFieldType baseFieldType2, bool isField1Null, bool isField2Null,
                                      int32_t partialCompareLength, bool ignoreCase, int32_t /*localeID*/) {
  if (isField1Null && isField2Null) return cmprBothNull;
  if (isField1Null) return cmprLeftNull;
  if (isField2Null) return cmprRightNull;
  TZIXBaseFieldType common = baseFieldType1;
  bool convert = baseFieldType1 != baseFieldType2 || baseFieldType1 == bftClob || baseFieldType1 == bftWideClob;
  if (convert) {
    common = GetCommonDataType(baseFieldType1, baseFieldType2, true);
    if (common == bftUnknown) Incompatible(baseFieldType1, baseFieldType2);
  }
  if (buffer1 == nullptr || buffer2 == nullptr) throw EZIXException(30140, "Value is Null");
  ZIXMemoryBlock converted1, converted2;
  if (baseFieldType1 != common) buffer1 = (converted1 = CastToNewBuffer(buffer1, -1, baseFieldType1, common)).Data();
  if (baseFieldType2 != common) buffer2 = (converted2 = CastToNewBuffer(buffer2, -1, baseFieldType2, common)).Data();
  return CompareData(buffer1, buffer2, common, partialCompareLength, ignoreCase);
}

int32_t CompareValueBuffersForOrder(const void* buffer1, const void* buffer2, TZIXBaseFieldType baseFieldType1,
                                    TZIXBaseFieldType baseFieldType2, bool isField1Null, bool isField2Null,
                                    int32_t partialCompareLength, bool ignoreCase, int32_t localeID) {
  switch (CompareValueBuffers(buffer1, buffer2, baseFieldType1, baseFieldType2, isField1Null, isField2Null,
                              partialCompareLength, ignoreCase, localeID)) {
    case cmprLower: case cmprLeftNull: return -1;
    case cmprGreater: case cmprRightNull: return 1;
    default: return 0;
  }
}

ZIXMemoryBlock CastToNewBuffer(const void* buffer, int32_t dataSize, TZIXBaseFieldType dataType,
                               TZIXBaseFieldType newDataType, int32_t& newDataSize) {
  if (!HasCastRule(KindOf(dataType), KindOf(newDataType), dataSize))
    throw EZIXException(30052, "Cannot cast from '%s' to '%s'", {BftToStr(dataType), BftToStr(newDataType)});
  CastResult result;
  try {
    result = Convert(buffer, dataSize, dataType, newDataType);
  } catch (...) {
    throw EZIXException(30051, "Cannot cast from '%s' to '%s'", {BftToStr(dataType), BftToStr(newDataType)});
  }
  newDataSize = result.Size;
  return std::move(result.Block);
}

ZIXMemoryBlock CastToNewBuffer(const void* buffer, int32_t dataSize, TZIXBaseFieldType dataType,
                               TZIXBaseFieldType newDataType) {
  int32_t newDataSize;
  return CastToNewBuffer(buffer, dataSize, dataType, newDataType, newDataSize);
}
