/*
 * Converts values between the engine's storage types, finds the common type of two types from a
 * compile-time table, compares value buffers, and implements TZIXVariant. A TZIXVariant is a typed
 * value that may be NULL and whose data lies inline, in an owned block or in a linked outside
 * buffer. Every conversion goes through CastToNewBuffer: it checks HasCastRule, loads the source
 * by kind and builds a new block through one of the From* functions. Comparing two different types
 * first casts both to the table's comparison type. TZIXVariant's setters, getters, arithmetic and
 * stream form rest on these, and Clear, TakeBlock and OwnRoom keep the value in one storage mode
 * at a time.
 */
#include "engine/values/ZIXVariant.h"

#include <cfloat>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "engine/values/ZIXStream.h"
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

// Every type outside these cases maps to None, which has no cast rule in either direction.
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
  // Text converts to every kind except None and the large objects, and Blob is reachable only from
  // 8-bit or wide text. Logical and Currency have narrower targets. No kind converts to Clob or
  // WideClob.
  switch (from) {
    case Ansi:
    case Wide:
      return IsOneOf(to, {Ansi, Wide, Integer, Float, Date, Time, DateTime, Logical, Currency, Blob});
    case Clob:
    case WideClob:
      // A negative dataSize means the size is unknown; ClobToAnsi copies exactly dataSize bytes of
      // a Clob, so without a size there is no rule.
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

// A new block and the number of value bytes in it, which is what CastToNewBuffer hands back.
struct CastResult {
  ZIXMemoryBlock Block;
  int32_t Size = 0;
};

// Allocates size bytes, copies the first count from data and zeroes the rest; the text helpers use
// that zeroed tail as the terminator. Example: NewAnsi("ab") copies 2 bytes into a 3-byte block
// whose last byte is 0. A size above INT32_MAX raises EIntOverflow before anything is allocated.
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

// An 8-bit target gets the text narrowed by WideToAnsi; every other kind reaching here is written
// as wide text.
CastResult NewText(ValueKind kind, std::u16string_view text) {
  return kind == ValueKind::Ansi ? NewAnsi(WideToAnsi(text)) : NewWide(text);
}

// Each char becomes one UTF-16 code unit of the same value; callers pass digit strings from
// std::to_string.
CastResult NewText(ValueKind kind, const std::string& asciiText) {
  return NewText(kind, std::u16string(asciiText.begin(), asciiText.end()));
}

template <typename T>
CastResult NewValue(T value) {
  // The bytes of value, in a block of exactly its size.
  return NewBytes(&value, sizeof(T), sizeof(T));
}

// The low bytes of the two's-complement pattern: truncation without a
// range check, as the engine's integer conversions are.
CastResult NewInteger(TZIXBaseFieldType type, int64_t value) {
  // Example: -1 into bftUnsignedInt8 keeps the low byte 0xFF, read back as 255; 300 into
  // bftSignedInt8 keeps 0x2C, that is 44.
  uint64_t bits = uint64_t(value);
  // The width is the type's in-memory size, 1 to 8 bytes for the integer kind.
  size_t width = size_t(GetDataSizeInMemory(type, 0));
  return NewBytes(&bits, width, width);  // little-endian: the low bytes come first
}

// True is stored as a 16-bit -1 and false as 0; every reader treats any nonzero pattern as true.
CastResult NewLogical(bool value) { return NewValue<int16_t>(value ? -1 : 0); }
CastResult NewDateTime(int32_t date, int32_t time) { return NewValue(TZIXDateTime{date, time}); }

[[noreturn]] void FloatOverflow() { throw EOverflow("Floating point overflow"); }

// A long double beyond double's range raises EOverflow instead of becoming infinity; the negated
// test catches NaN as well.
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
      // StoreExtended writes the 10 stored bytes and leaves out the long double's padding.
      StoreExtended(block.Data(), value);
      return {std::move(block), int32_t(ExtendedSize)};
    }
  }
}

// Currency is held as a double, so it shares Double's range check.
CastResult NewCurrency(long double value) { return NewValue(ToDouble(value)); }

// Truncation toward zero into 64 bits; a value beyond them is an error
// rather than an undefined conversion.
int64_t TruncToInt64(long double value) {
  // The negated test also fails for NaN and infinities. 2^63 itself is excluded because it is one
  // past INT64_MAX. Example: 3.9 gives 3, and -3.9 gives -3.
  long double whole = std::trunc(value);
  constexpr long double bound = 9223372036854775808.0L;  // 2^63
  if (!(whole >= -bound && whole < bound)) throw EInvalidOp("Invalid floating point operation");
  return int64_t(whole);
}

// Keeps the low 32 bits of the pattern: 2^32 + 5 gives 5, and 2^31 gives INT32_MIN.
int32_t Low32(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }

// Every conversion to or from text reads the default format settings; none takes settings from its
// caller.
const FormatSettings& UserSettings() { return DefaultFormatSettings(); }

// Raised for a target kind that a From* function has no case for; inside CastToNewBuffer it
// becomes error 30051.
[[noreturn]] void NoRule() { throw EConvertError("No conversion between these types"); }

CastResult FromInteger(int64_t value, TZIXBaseFieldType to) {
  switch (ValueKind kind = KindOf(to)) {
    // Digits from std::to_string, so the text never depends on the user's format settings.
    case ValueKind::Ansi: case ValueKind::Wide: return NewText(kind, std::to_string(value));
    case ValueKind::Integer: return NewInteger(to, value);
    case ValueKind::Float: return NewFloat(to, (long double)value);
    case ValueKind::Currency: return NewCurrency((long double)value);
    // Date and time targets take the integer's low 32 bits as the stored number itself.
    case ValueKind::Date: case ValueKind::Time: return NewValue(Low32(value));
    // A date-time target takes the integer as its date, with time 0.
    case ValueKind::DateTime: return NewDateTime(Low32(value), 0);
    case ValueKind::Logical: return NewLogical(value != 0);
    default: NoRule();
  }
}

// The engine's own day numbering: no offset to the platform's day zero.
CastResult FromFloat(long double value, TZIXBaseFieldType to) {
  switch (ValueKind kind = KindOf(to)) {
    // Float text uses the user's format settings, while parsing text back uses a dot decimal
    // separator (see DotDecimalSettings).
    case ValueKind::Ansi: case ValueKind::Wide: return NewText(kind, FloatToStr(value, UserSettings()));
    // The number is truncated toward zero into 64 bits, then NewInteger keeps the target's low
    // bytes.
    case ValueKind::Integer: return NewInteger(to, TruncToInt64(value));
    case ValueKind::Float: return NewFloat(to, value);
    case ValueKind::Currency: return NewCurrency(value);
    case ValueKind::Date: return NewValue(Low32(TruncToInt64(value)));
    case ValueKind::Time: return NewValue(int32_t(TruncToInt64(value) % MSecsPerDay));
    case ValueKind::DateTime:
      // The whole part becomes the date and the fraction of a day becomes the time. Example: 2.25
      // gives date 2 and time 0.25 * MSecsPerDay.
      return NewDateTime(Low32(TruncToInt64(value)),
                         int32_t(std::trunc((value - std::trunc(value)) * MSecsPerDay)));
    // Any nonzero number, a fraction such as 0.5 included, gives true.
    case ValueKind::Logical: return NewLogical(value != 0);
    default: NoRule();
  }
}

CastResult FromDate(int32_t date, TZIXBaseFieldType to) {
  switch (ValueKind kind = KindOf(to)) {
    case ValueKind::Ansi: case ValueKind::Wide:
      // DATE_IS_NULL becomes empty text; any other date is formatted in the user's date format.
      return NewText(kind, date == DATE_IS_NULL ? u"" : DateToStr(ZIXDateToDate(date), UserSettings()));
    case ValueKind::Integer: return NewInteger(to, date);
    case ValueKind::Float: return NewFloat(to, date);
    case ValueKind::Currency: return NewCurrency(date);
    case ValueKind::Date: return NewValue(date);
    case ValueKind::Time: return NewValue(int32_t(date % MSecsPerDay));
    // A date becomes a date-time at time 0.
    case ValueKind::DateTime: return NewDateTime(date, 0);
    // DATE_IS_NULL is false; every real date is true.
    case ValueKind::Logical: return NewLogical(date != DATE_IS_NULL);
    default: NoRule();
  }
}

CastResult FromTime(int32_t time, TZIXBaseFieldType to) {
  switch (ValueKind kind = KindOf(to)) {
    case ValueKind::Ansi: case ValueKind::Wide:
      // A time of 0 becomes empty text, so midnight reads back as empty text.
      return NewText(kind, time == 0 ? u"" : TimeToStr(ZIXTimeToTime(time), UserSettings()));
    case ValueKind::Integer: return NewInteger(to, time);
    case ValueKind::Float: return NewFloat(to, time);
    case ValueKind::Currency: return NewCurrency(time);
    case ValueKind::Date: case ValueKind::Time: return NewValue(time);
    // A time on its own becomes a date-time whose date is DATE_IS_NULL.
    case ValueKind::DateTime: return NewDateTime(DATE_IS_NULL, time);
    case ValueKind::Logical: return NewLogical(time != 0);
    default: NoRule();
  }
}

CastResult FromDateTime(TZIXDateTime value, TZIXBaseFieldType to) {
  bool noDate = value.Date == DATE_IS_NULL;
  // Counts the days, taken as 0 when there is no date, plus the time as a fraction of a day.
  // Example: date 10 with a time of a quarter of MSecsPerDay gives 10.25.
  long double number = (long double)(noDate ? 0 : value.Date) + (long double)value.Time / MSecsPerDay;
  switch (ValueKind kind = KindOf(to)) {
    case ValueKind::Ansi: case ValueKind::Wide:
      // Only a date-time with neither a date nor a time becomes empty text.
      return NewText(kind, noDate && value.Time == 0 ? u""
                                                     : DateTimeToStr(ZIXDateTimeToDateTime(value), UserSettings()));
    // An integer target takes only the date and drops the time.
    case ValueKind::Integer: return NewInteger(to, value.Date);
    case ValueKind::Date: return NewValue(value.Date);
    case ValueKind::Time: return NewValue(value.Time);
    case ValueKind::DateTime: return NewValue(value);
    case ValueKind::Float: return NewFloat(to, number);
    // The number goes through FloatToCurr and back, so it takes on whatever rounding the currency
    // form applies before it is stored as a double.
    case ValueKind::Currency: return NewCurrency(CurrToFloat(FloatToCurr(number)));
    case ValueKind::Logical: return NewLogical(!noDate || value.Time != 0);
    default: NoRule();
  }
}

// Any nonzero pattern is true. Text gets True or False, and numbers get 1 or 0. A Logical target
// copies the stored bits unchanged, so a nonzero pattern other than -1 is kept.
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
    // The double passes through FloatToCurr before it is formatted with the user's currency
    // settings.
    case ValueKind::Ansi: case ValueKind::Wide: return NewText(kind, CurrToStr(FloatToCurr(value), UserSettings()));
    // Integer targets truncate toward zero; a value beyond 64 bits raises EInvalidOp.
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
  // Filled for every source: 8-bit texts are widened with AnsiToWide, so the number and date
  // parsers need read only this field.
  std::u16string Wide;  // the text as wide characters
};

// The user's settings with '.' as the decimal separator. Only float parsing uses them; currency
// text still reads the user's own separator.
FormatSettings DotDecimalSettings() {
  FormatSettings settings = UserSettings();
  settings.DecimalSeparator = u'.';
  return settings;
}

// 8-bit text tries the ISO timestamp and date forms before the user's
// format; the date and the date-time read the same text.
TDateTime TextToDate(const TextSource& text, TDateTime (*userForm)(std::u16string_view, const FormatSettings&)) {
  TDateTime value;
  // The timestamp form is tried before the date form, and the first that parses wins; wide text
  // skips both.
  if (text.Kind == ValueKind::Ansi &&
      (ISOTimeStampStrToDateTime(text.Ansi, value) || ISODateStrToDate(text.Ansi, value)))
    return value;
  return userForm(text.Wide, UserSettings());
}

// The same order for times: the ISO time form for 8-bit text only, then StrToTime with the user's
// settings.
TDateTime TextToTime(const TextSource& text) {
  TDateTime value;
  if (text.Kind == ValueKind::Ansi && ISOTimeStrToTime(text.Ansi, value)) return value;
  return StrToTime(text.Wide, UserSettings());
}

// Clob texts read LARGEINT as a 32-bit integer.
int64_t TextToInteger(const TextSource& text, TZIXBaseFieldType to) {
  // Only Ansi and Wide sources going to bftSignedInt64 parse all 64 bits. Every other target, and
  // every Clob or WideClob source, parses through StrToInt, and NewInteger then cuts the result to
  // the target's width.
  bool fullWidth = to == bftSignedInt64 && (text.Kind == ValueKind::Ansi || text.Kind == ValueKind::Wide);
  return fullWidth ? StrToInt64(text.Wide) : int64_t(StrToInt(text.Wide));
}

CastResult FromText(const TextSource& text, TZIXBaseFieldType to) {
  // Clob counts as 8-bit, so its bytes go to 8-bit targets directly, without the round trip
  // through wide text.
  bool eightBit = text.Kind == ValueKind::Ansi || text.Kind == ValueKind::Clob;
  switch (KindOf(to)) {
    case ValueKind::Ansi: return eightBit ? NewAnsi(text.Ansi) : NewAnsi(WideToAnsi(text.Wide));
    case ValueKind::Wide: return NewWide(text.Wide);
    // A Blob target keeps the text's own width: 8-bit text with one terminator byte, wide text
    // with two.
    case ValueKind::Blob: return eightBit ? NewAnsi(text.Ansi) : NewWide(text.Wide);
    case ValueKind::Integer: return NewInteger(to, TextToInteger(text, to));
    case ValueKind::Float: return NewFloat(to, StrToFloat(text.Wide, DotDecimalSettings()));
    case ValueKind::Date: return NewValue(DateToZIXDate(TextToDate(text, StrToDate)));
    case ValueKind::Time: return NewValue(TimeToZIXTime(TextToTime(text)));
    case ValueKind::DateTime: return NewValue(DateTimeToZIXDateTime(TextToDate(text, StrToDateTime)));
    case ValueKind::Logical: {
      std::u16string upper = WideUpper(text.Wide);
      // Only 1 and TRUE, in any case, give true; FALSE, empty text and every other text give
      // false.
      return NewLogical(upper == u"1" || upper == u"TRUE");
    }
    case ValueKind::Currency: return NewCurrency(CurrToFloat(StrToCurr(text.Wide, UserSettings())));
    default: NoRule();
  }
}

// Text of a string type stops at its zero, and within the known size.
TextSource LoadTextSource(const void* buffer, int32_t dataSize, ValueKind kind) {
  TextSource text{kind, {}, {}};
  // A negative dataSize means the size is unknown, and the text then runs to its zero.
  bool sized = dataSize >= 0;
  switch (kind) {
    case ValueKind::Ansi:
      text.Ansi = LoadAnsiText(buffer, sized ? size_t(dataSize) : SIZE_MAX);
      break;
    case ValueKind::Clob:
      // A sized Clob takes all dataSize bytes, zeros included, since nothing marks its end.
      text.Ansi = sized ? std::string(static_cast<const char*>(buffer), size_t(dataSize)) : LoadAnsiText(buffer);
      break;
    case ValueKind::Wide:
      // dataSize counts bytes, so wide text reads at most dataSize / 2 characters.
      text.Wide = LoadWideText(buffer, sized ? size_t(dataSize) / 2 : SIZE_MAX);
      return text;
    default: {  // WideClob: all its characters when the size is known
      if (!sized) {
        text.Wide = LoadWideText(buffer);
      } else {
        // An odd byte count drops its last byte.
        text.Wide.resize(size_t(dataSize) / 2);
        std::memcpy(text.Wide.data(), buffer, text.Wide.size() * 2);
      }
      return text;
    }
  }
  // Reached only for Ansi and Clob, whose wide form is built from the 8-bit text.
  text.Wide = AnsiToWide(text.Ansi);
  return text;
}

// Refuses a fixed-size source whose known size is below its type's size, before any load reads
// beyond the data; an unknown size (negative) passes.
void CheckFixedSize(TZIXBaseFieldType type, int32_t dataSize) {
  if (dataSize >= 0 && dataSize < GetDataSizeInMemory(type, 0))
    throw EConvertError("Value data shorter than its type");
}

// A stored NaN or infinity (a damaged buffer) is refused, never passed on.
long double LoadFloat(const void* at, TZIXBaseFieldType type) {
  // bftExtended is the only other Float kind, read from its 10 stored bytes.
  long double value = type == bftSingle   ? (long double)LoadValue<float>(at)
                      : type == bftDouble ? (long double)LoadValue<double>(at)
                                          : LoadExtended(at);
  if (!std::isfinite(value)) throw EInvalidOp("Invalid floating point operation");
  return value;
}

// A Clob or WideClob whose whole text becomes 8-bit text.
CastResult ClobToAnsi(const void* buffer, int32_t dataSize, ValueKind kind) {
  // A Clob's bytes are copied as they are and one zero byte is appended: 5 bytes give a 6-byte
  // block. CastToNewBuffer has checked HasCastRule, which demands a size of at least 1 here.
  if (kind == ValueKind::Clob) return NewBytes(buffer, size_t(dataSize), size_t(dataSize) + 1);
  return NewAnsi(WideToAnsi(LoadTextSource(buffer, dataSize, kind).Wide));
}

CastResult Convert(const void* buffer, int32_t dataSize, TZIXBaseFieldType from, TZIXBaseFieldType to) {
  // A missing buffer raises an error here, which CastToNewBuffer reports as 30051.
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
  // Only fixed-size kinds get past the text cases, so this check covers every load below it.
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
      // A stored NaN or infinity is refused here, just as LoadFloat refuses it for the float
      // types.
      if (!std::isfinite(value)) throw EInvalidOp("Invalid floating point operation");
      return FromCurrency(value, to);
    }
    default: NoRule();
  }
}

// ---------------------------------------------------------------------------
// Common types

struct CommonTypeCell {
  // Plain is the type two values meet in for arithmetic, and ForCompare is the type used when they
  // are compared. They differ only where text meets a date, a time or a date-time.
  TZIXBaseFieldType Plain;
  TZIXBaseFieldType ForCompare;
};

// The rows and columns of the common-type table, in order.
constexpr TZIXBaseFieldType CommonTypeOrder[] = {
    bftChar, bftWideChar, bftVarchar, bftWideVarchar, bftSignedInt8, bftSignedInt16, bftSignedInt32,
    bftSignedInt64, bftUnsignedInt8, bftUnsignedInt16, bftUnsignedInt32, bftSingle, bftDouble, bftExtended,
    bftDate, bftTime, bftDateTime, bftClob, bftWideClob, bftLogical, bftCurrency};
constexpr size_t CommonTypeCount = std::size(CommonTypeOrder);

// The labels the rows are written in; "-" maps to bftUnknown, which GetCommonDataType returns for
// "no common type".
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

// Runs at compile time for CommonTypes: a label missing from CommonTypeLabels reaches the throw,
// which makes the constant evaluation fail and stops the build.
constexpr TZIXBaseFieldType TypeOfLabel(std::string_view label) {
  for (const auto& [name, type] : CommonTypeLabels)
    if (name == label) return type;
  throw "unknown label in the common-type table";
}

// A token without a slash uses one type for both purposes; "C/DATE" gives Plain bftChar and
// ForCompare bftDate.
constexpr CommonTypeCell CellOf(std::string_view token) {
  size_t slash = token.find('/');
  if (slash == std::string_view::npos) return {TypeOfLabel(token), TypeOfLabel(token)};
  return {TypeOfLabel(token.substr(0, slash)), TypeOfLabel(token.substr(slash + 1))};
}

using CommonTypeTable = std::array<std::array<CommonTypeCell, CommonTypeCount>, CommonTypeCount>;

// Splits each row on single spaces into exactly CommonTypeCount tokens. A short row leaves an
// empty token, which TypeOfLabel rejects; a long row reaches the throw below. Either way the build
// stops. Example: row I8, column U8 gives I16. Rows and columns are not mirror images everywhere:
// row SGL, column CUR gives CUR, but row CUR, column SGL gives SGL.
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

// Built once at compile time; GetCommonDataType only indexes it.
constexpr CommonTypeTable CommonTypes = BuildCommonTypeTable();

// Arithmetic on two integers of one type keeps that type without asking
// the table (TZIXVariant::Arithmetic's shortcut).
constexpr bool IntegerTypesKeepTheirType() {
  for (size_t i = 0; i < CommonTypeCount; ++i) {
    const TZIXBaseFieldType type = CommonTypeOrder[i];
    if ((type == bftSignedInt32 || type == bftSignedInt64) && CommonTypes[i][i].Plain != type) return false;
  }
  return true;
}
// If the diagonal cell of I32 or I64 ever stops naming its own type, this assertion stops the
// build rather than letting Arithmetic's shortcut disagree with the table.
static_assert(IntegerTypesKeepTheirType());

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
// Both compare the values where they lie, without copies on the heap.
TZIXCompareResult CompareAnsi(const void* a, const void* b, int32_t partial, bool ignoreCase) {
  // A negative partial means no limit. Example: a partial of 2 compares "abc" and "abd" as equal.
  size_t limit = partial >= 0 ? size_t(partial) : SIZE_MAX;
  const char* textA = static_cast<const char*>(a);
  const char* textB = static_cast<const char*>(b);
  return OrderOfSign(CompareAnsiText(std::string_view(textA, strnlen(textA, limit)),
                                     std::string_view(textB, strnlen(textB, limit)), ignoreCase));
}

TZIXCompareResult CompareWide(const void* a, const void* b, int32_t partial, bool ignoreCase) {
  size_t limit = partial >= 0 ? size_t(partial) : SIZE_MAX;
  TWideTextScratch wideA, wideB;
  return OrderOfSign(CompareText(wideA.View(a, WideTextLength(a, limit)), wideB.View(b, WideTextLength(b, limit)),
                                 ignoreCase));
}

// Currency shares Double's 8-byte storage, so it takes the default branch.
long double LoadFloatingForCompare(const void* at, TZIXBaseFieldType type) {
  switch (type) {
    case bftSingle: return LoadValue<float>(at);
    case bftExtended: return LoadExtended(at);
    default: return LoadValue<double>(at);  // Double and Currency
  }
}

TZIXCompareResult CompareData(const void* a, const void* b, TZIXBaseFieldType type, int32_t partial, bool ignoreCase) {
  switch (type) {
    // bftBytes compares like 8-bit text, stopping at its first zero byte.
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
      // The dates decide first; the times only break a tie.
      TZIXCompareResult dates = Order(first.Date, second.Date);
      return dates != cmprEqual ? dates : Order(first.Time, second.Time);
    }
    // Compares truth, not bits: -1 and 1 are equal, and false orders before true.
    case bftLogical: return Order(LoadValue<int16_t>(a) != 0, LoadValue<int16_t>(b) != 0);
    default: throw EZIXException(30047, "Unknown DataType: '%s'", {BftToStr(type)});
  }
}

// The bytes of an integer type, as GetDataSizeInMemory gives them, told
// without its call: every integer a statement stores is asked this.
constexpr int32_t IntegerTypeSize(TZIXBaseFieldType type) {
  switch (type) {
    case bftSignedInt8: case bftUnsignedInt8: return 1;
    case bftSignedInt16: case bftUnsignedInt16: return 2;
    case bftSignedInt64: return 8;
    // bftSignedInt32 and bftUnsignedInt32 both land here; AsInt64 asks only for integer types.
    default: return 4;
  }
}

}  // namespace

// Widens each integer type to int64_t by its signedness: a stored 0xFF reads as -1 for
// bftSignedInt8 and as 255 for bftUnsignedInt8. Any type not listed is read as a uint32_t, so
// callers pass an integer type.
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

TZIXBaseFieldType GetCommonDataType(TZIXBaseFieldType a, TZIXBaseFieldType b, bool forCompare) {
  size_t row = CommonTypeIndex(a), column = CommonTypeIndex(b);
  // Types outside the table give bftUnknown, just as a "-" cell does.
  if (row == CommonTypeCount || column == CommonTypeCount) return bftUnknown;
  const CommonTypeCell& cell = CommonTypes[row][column];
  return forCompare ? cell.ForCompare : cell.Plain;
}

// When the common base type equals an operand's base type, that operand's advanced type is
// returned as it is. Only a third type is rebuilt from the base type.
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
  // The NULL cases come first, so a NULL side never needs a buffer or a common type.
  if (isField1Null && isField2Null) return cmprBothNull;
  if (isField1Null) return cmprLeftNull;
  if (isField2Null) return cmprRightNull;
  TZIXBaseFieldType common = baseFieldType1;
  // Clob and WideClob are always converted, even against their own type: the table maps CLOB with
  // CLOB to C and WCLOB with WCLOB to WC.
  bool convert = baseFieldType1 != baseFieldType2 || baseFieldType1 == bftClob || baseFieldType1 == bftWideClob;
  if (convert) {
    common = GetCommonDataType(baseFieldType1, baseFieldType2, true);
    // A pair whose cell is "-" raises 30044.
    if (common == bftUnknown) Incompatible(baseFieldType1, baseFieldType2);
  }
  // The buffers are checked after the types, so an incompatible pair raises 30044 even without
  // data.
  if (buffer1 == nullptr || buffer2 == nullptr) throw EZIXException(30140, "Value is Null");
  ZIXMemoryBlock converted1, converted2;
  // Each converted copy stays alive in converted1 or converted2 until CompareData has read it; -1
  // passes the size as unknown.
  if (baseFieldType1 != common) buffer1 = (converted1 = CastToNewBuffer(buffer1, -1, baseFieldType1, common)).Data();
  if (baseFieldType2 != common) buffer2 = (converted2 = CastToNewBuffer(buffer2, -1, baseFieldType2, common)).Data();
  // partialCompareLength and ignoreCase matter only when the common type is a text type.
  return CompareData(buffer1, buffer2, common, partialCompareLength, ignoreCase);
}

// Folds the result into -1, 0 or 1: NULL orders before every value, and two NULLs are equal.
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
  // A pair without a rule raises 30052. Any error during the conversion itself, whatever its kind,
  // becomes 30051, so a failed cast reaches callers as one of these two codes.
  if (!HasCastRule(KindOf(dataType), KindOf(newDataType), dataSize))
    throw EZIXException(30052, "Cannot cast from '%s' to '%s'", {BftToStr(dataType), BftToStr(newDataType)});
  CastResult result;
  try {
    result = Convert(buffer, dataSize, dataType, newDataType);
  } catch (...) {
    throw EZIXException(30051, "Cannot cast from '%s' to '%s'", {BftToStr(dataType), BftToStr(newDataType)});
  }
  // newDataSize is set only on success.
  newDataSize = result.Size;
  return std::move(result.Block);
}

// For callers that need only the block; the size is dropped.
ZIXMemoryBlock CastToNewBuffer(const void* buffer, int32_t dataSize, TZIXBaseFieldType dataType,
                               TZIXBaseFieldType newDataType) {
  int32_t newDataSize;
  return CastToNewBuffer(buffer, dataSize, dataType, newDataType, newDataSize);
}

// ---------------------------------------------------------------------------
// TZIXVariant

namespace {

// Error codes of the stream form: short writes of type, flag, size and
// data, then short or invalid reads of the same fields.
constexpr int32_t WriteTypeError = 10179, WriteNullError = 10180, WriteSizeError = 10181, WriteDataError = 10182;
constexpr int32_t ReadTypeError = 10183, ReadNullError = 10184, ReadSizeError = 10185, ReadDataError = 10186;
// The NULL flag of the stream form.
constexpr uint8_t StreamNull = 0xFF;

template <typename T>
constexpr bool IsTextType = std::is_same_v<T, std::string> || std::is_same_v<T, std::u16string>;

// Integer arithmetic wraps in the type's width, through unsigned numbers.
template <typename T>
T WrappingSum(T a, T b) {
  // Example for int8_t: 100 + 100 is 200 in the unsigned sum, and its low byte reads back as -56.
  return T(uint64_t(a) + uint64_t(b));
}

template <typename T>
T WrappingProduct(T a, T b) {
  return T(uint64_t(a) * uint64_t(b));
}

// Truncates toward zero; a zero divisor and the one quotient beyond the
// type (its smallest value divided by -1) raise the platform's errors.
template <typename T>
T CheckedQuotient(T a, T b) {
  if (b == 0) throw EDivByZero("Division by zero");
  if constexpr (std::is_signed_v<T>)
    if (a == std::numeric_limits<T>::min() && b == T(-1)) throw EIntOverflow("Integer overflow");
  // Example: -7 / 2 gives -3.
  return T(a / b);
}

template <typename F>
F FiniteResult(F result) {
  if (!std::isfinite(result)) throw EOverflow("Floating point overflow");
  return result;
}

template <typename F>
F FloatQuotient(F a, F b) {
  // 0 / 0 raises EInvalidOp, and any other number divided by 0 raises EZeroDivide. An overflowing
  // quotient such as DBL_MAX / 0.5 raises EOverflow through FiniteResult.
  if (b == 0) {
    if (a == 0) throw EInvalidOp("Invalid floating point operation");
    throw EZeroDivide("Floating point division by zero");
  }
  return FiniteResult(F(a / b));
}

template <typename T>
T Negated(T value) {
  // The smallest value has no positive counterpart in the type, so negating INT32_MIN raises
  // instead of wrapping.
  if (value == std::numeric_limits<T>::min()) throw EIntOverflow("Integer overflow");
  return T(-value);
}

// The size a value of the type has in the stream form, or -1 when it is
// variable; false for a type whose data can never be stored.
bool StoredSizeRule(TZIXBaseFieldType type, int32_t& fixedSize) {
  fixedSize = -1;
  switch (type) {
    // Variable-length types leave fixedSize at -1; their size comes from the stream.
    case bftChar: case bftVarchar: case bftWideChar: case bftWideVarchar:
    case bftBlob: case bftClob: case bftWideClob: case bftBytes: case bftVarBytes:
      return true;
    case bftUnknown: case bftBFile:
      return false;
    default:
      // Codes past bftBFile are not storage types; LoadFromStream refuses them before this as
      // well.
      if (type > bftBFile) return false;
      // Every other type must have exactly its in-memory size, for example 8 bytes for bftDouble.
      fixedSize = GetDataSizeInMemory(type, 0);
      return true;
  }
}

// A block for `size` bytes of value data; an empty value still gets a
// (zeroed) byte, since a value with data always has a buffer.
ZIXMemoryBlock DataBlock(int32_t size) { return ZIXMemoryBlock(std::max<int64_t>(size, 1), true); }

// Text data must end in its terminator, so that no reader runs past it.
bool WellFormedData(TZIXBaseFieldType type, const uint8_t* data, int32_t size) {
  switch (type) {
    // Example: the text "ab" is stored in 3 bytes, the last of them 0; bftBytes is held to the
    // same rule.
    case bftChar: case bftVarchar: case bftBytes: return size >= 1 && data[size - 1] == 0;
    // Wide text needs an even size ending in a zero character, so it has at least 2 bytes.
    case bftWideChar: case bftWideVarchar: return size >= 2 && size % 2 == 0 && data[size - 1] == 0 && data[size - 2] == 0;
    // A WideClob has no terminator, only whole characters; a Clob and the fixed types pass here
    // unchecked.
    case bftWideClob: return size % 2 == 0;
    case bftBlob: return size >= 1;
    default: return true;
  }
}

// Arithmetic passes 30124, 30126 or 30127 for '+', '*' or '/'.
[[noreturn]] void NotNumericOperator(char operatorChar, int32_t code) {
  throw EZIXException(code, "Not numeric argument in numeric operator '%s'", {std::string(1, operatorChar)});
}

}  // namespace

TZIXVariant::TZIXVariant(TZIXBaseFieldType dataType) : FDataType(dataType) {}

// A copy always duplicates the data (copyDataFlag true), so it never links to the source's buffer.
TZIXVariant::TZIXVariant(const TZIXVariant& source) { Assign(source, true); }

TZIXVariant& TZIXVariant::operator=(const TZIXVariant& source) {
  Assign(source, true);
  return *this;
}

TZIXVariant::TZIXVariant(TZIXVariant&& source) noexcept
    : FDataType(source.FDataType),
      FDataSize(source.FDataSize),
      FOwnedData(std::move(source.FOwnedData)),
      FLinkedData(source.FLinkedData),
      FIsDataLinked(source.FIsDataLinked),
      FIsNull(source.FIsNull),
      FInlineUsed(source.FInlineUsed) {
  // Inline bytes live inside the object and must be copied; an owned block moves with FOwnedData,
  // and a linked pointer is taken as it is.
  if (FInlineUsed) std::memcpy(FInline, source.FInline, sizeof(FInline));
  // The source becomes a NULL that holds nothing but keeps its type.
  source.FLinkedData = nullptr;
  source.FDataSize = 0;
  source.FIsDataLinked = false;
  source.FIsNull = true;
  source.FInlineUsed = false;
}

TZIXVariant& TZIXVariant::operator=(TZIXVariant&& source) noexcept {
  if (&source != this) {
    FDataType = source.FDataType;
    FDataSize = source.FDataSize;
    FOwnedData = std::move(source.FOwnedData);
    FLinkedData = source.FLinkedData;
    FIsDataLinked = source.FIsDataLinked;
    FIsNull = source.FIsNull;
    FInlineUsed = source.FInlineUsed;
    // The same transfer as the move constructor.
    if (FInlineUsed) std::memcpy(FInline, source.FInline, sizeof(FInline));
    source.FLinkedData = nullptr;
    source.FDataSize = 0;
    source.FIsDataLinked = false;
    source.FIsNull = true;
    source.FInlineUsed = false;
  }
  return *this;
}

TZIXVariant::~TZIXVariant() = default;

// Makes the value a NULL of dataType that holds no inline bytes, no owned block and no link;
// TakeBlock, OwnRoom and most setters start from this state.
void TZIXVariant::Clear(TZIXBaseFieldType dataType) {
  // The value is a NULL before the old block goes, so that it stays sound
  // when freeing reports a damaged block.
  ZIXMemoryBlock owned = std::move(FOwnedData);
  FLinkedData = nullptr;
  FDataSize = 0;
  FIsDataLinked = false;
  FIsNull = true;
  FInlineUsed = false;
  FDataType = dataType;
  owned.Free();
}

// Only the flag changes: the type, the size and any inline bytes or owned block stay where they
// are.
void TZIXVariant::SetNull() { FIsNull = true; }

// Clear keeps FDataType, so a caller storing a block of another type sets the type first, as Cast
// does.
void TZIXVariant::TakeBlock(ZIXMemoryBlock block, int32_t size) {
  Clear(FDataType);
  FOwnedData = std::move(block);
  FDataSize = size;
  FIsNull = false;
}

// Returns room for size bytes, which the caller then fills: a zeroed owned block above
// InlineDataSize, otherwise the inline array. Either way the value is afterwards non-NULL, keeps
// its type and has FDataSize set.
uint8_t* TZIXVariant::OwnRoom(int32_t size) {
  if (size > InlineDataSize) {
    TakeBlock(DataBlock(size), size);
    return FOwnedData.Data();
  }
  Clear(FDataType);
  // An empty value still reads a zero byte, as a block of its own would
  // give it.
  FInline[0] = 0;
  FInlineUsed = true;
  FDataSize = size;
  FIsNull = false;
  return FInline;
}

// A failed conversion does not raise: the value becomes a NULL of the new type instead.
void TZIXVariant::SetDataType(TZIXBaseFieldType dataType) {
  if (IsNull()) {
    Clear(dataType);
    return;
  }
  try {
    Cast(dataType);
  } catch (...) {
    Clear(dataType);
  }
}

void TZIXVariant::Assign(const TZIXVariant& source, bool copyDataFlag) {
  if (&source == this) return;
  // The fast path needs the value to hold no owned block, so nothing has to be freed, and a linked
  // or inline value is simply overwritten.
  if (copyDataFlag && !source.IsNull() && source.FDataSize <= InlineDataSize && !FOwnedData) {
    // A copy that fits the inline room of a value holding no block (an
    // expression node's result, row after row): the state Clear and
    // OwnRoom leave, without their steps.
    const int32_t size = source.FDataSize;
    // MoveValueBytes does a 4- or 8-byte value as one load and one store.
    if (size > 0)
      MoveValueBytes(FInline, source.Data(), size_t(size));
    else
      FInline[0] = 0;
    FLinkedData = nullptr;
    FDataType = source.FDataType;
    FDataSize = size;
    FIsDataLinked = false;
    FInlineUsed = true;
    FIsNull = false;
    return;
  }
  Clear(source.FDataType);
  // Set before the NULL return, so linking a NULL source still leaves the value marked as linked.
  FIsDataLinked = !copyDataFlag;
  if (source.IsNull()) return;
  if (copyDataFlag) {
    // ZIXMove takes the source first and the destination second.
    ZIXMove(source.Data(), OwnRoom(source.FDataSize), source.FDataSize);
    return;
  }
  // The link points into the source: at its inline array, its owned block or its own link. It
  // therefore reads the source's bytes and must not outlive them.
  FLinkedData = source.Data();
  FDataSize = source.FDataSize;
  FIsNull = false;
}

void TZIXVariant::SetData(void* buffer, int32_t size, TZIXBaseFieldType dataType, bool copyDataFlag) {
  // A null buffer or a negative size gives a NULL of dataType.
  if (buffer == nullptr || size < 0) {
    Clear(dataType);
    return;
  }
  if (!copyDataFlag) {
    // A value that owns no block (one linked to a field's bytes, row after
    // row) has nothing to give back: the fields below are all Clear sets.
    if (FOwnedData) Clear(dataType);
    FInlineUsed = false;
    FLinkedData = buffer;
    FIsDataLinked = true;
  } else if (size <= InlineDataSize) {
    // Copied before an owned block goes: the buffer may lie in it.
    uint8_t bytes[InlineDataSize];
    ZIXMove(buffer, bytes, size);
    std::memcpy(OwnRoom(size), bytes, size_t(size));
  } else {
    // An owned block of exactly this size is written in place, without a new allocation; a linked
    // value owns nothing to reuse.
    bool reuse = !FIsDataLinked && FOwnedData && FOwnedData.Size() == size;
    if (!reuse) {
      // The block is allocated before Clear, so a failed allocation leaves the old value as it
      // was.
      ZIXMemoryBlock block = DataBlock(size);
      Clear(dataType);
      FOwnedData = std::move(block);
    }
    ZIXMove(buffer, FOwnedData.Data(), size);
  }
  // Set on all three paths, the linking one included.
  FDataType = dataType;
  FDataSize = size;
  FIsNull = false;
}

bool TZIXVariant::CopyDataToAddress(void* buffer, int32_t maxSize) const {
  if (IsNull()) return false;
  // A maxSize of -1 means no limit.
  if (maxSize != -1 && maxSize < FDataSize) throw EZIXException(20056, "Buffer size exceeded");
  // A string of one byte or less holds only its terminator, so empty text copies nothing and
  // answers false, as NULL does.
  if (IsStringDataType() && FDataSize <= 1) return false;
  ZIXMove(Data(), buffer, FDataSize);
  return true;
}

void TZIXVariant::CheckDataForNull() const {
  if (IsNull()) throw EZIXException(30016, "Value is Null");
}

template <typename T>
T TZIXVariant::GetDataValue(TZIXBaseFieldType valueType) const {
  if (IsNull()) {
    // A NULL reads as empty text through the string getters but raises 30016 through every other
    // getter.
    if constexpr (IsTextType<T>) return T();
    else throw EZIXException(30016, "Value is Null");
  }
  const void* data = Data();
  int32_t size = FDataSize;
  ZIXMemoryBlock converted;
  if (valueType != FDataType) {
    // A value of another type is converted into a temporary block; a failure raises 30052 or 30051
    // from CastToNewBuffer.
    converted = CastToNewBuffer(Data(), FDataSize, FDataType, valueType, size);
    data = converted.Data();
  }
  if constexpr (std::is_same_v<T, std::string>) {
    // The size bounds the read, so text whose data lacks a terminator stops at its end.
    return LoadAnsiText(data, size_t(size));
  } else if constexpr (std::is_same_v<T, std::u16string>) {
    return LoadWideText(data, size_t(size) / 2);
  } else {
    T result{};
    // Copies at most the type's size and at most the data present, and a short value leaves the
    // rest of the result zero. For long double only the 10 stored bytes are copied.
    std::memcpy(&result, data, std::min(size_t(size), size_t(GetDataSizeInMemory(valueType, 0))));
    return result;
  }
}

template <typename T>
void TZIXVariant::SetDataValue(TZIXBaseFieldType valueType, const T& value) {
  if constexpr (!IsTextType<T>) {
    // Fast path for a number of the value's own type in the value's own storage of the right size:
    // the bytes are overwritten in place, and a NULL value with that storage becomes non-NULL.
    if (FDataType == valueType && !FIsDataLinked && HoldsOwnData() &&
        FDataSize == GetDataSizeInMemory(valueType, 0)) {
      std::memcpy(Data(), &value, size_t(FDataSize));
      FIsNull = false;
      return;
    }
  }
  // A value without a type takes the type of what is set. Otherwise it keeps its type, and the new
  // value is converted into it.
  Clear(FDataType == bftUnknown ? valueType : FDataType);
  const void* source = &value;
  if constexpr (IsTextType<T>) {
    if (value.empty() || value[0] == 0) return;  // an empty text leaves the value NULL
    // Text converts from its c_str, so only the characters before a first zero are stored.
    source = value.c_str();
  }
  if (FDataType != valueType) {
    int32_t size;
    // A size of -1 tells the conversion that the source's size is unknown, so text is read up to
    // its zero.
    ZIXMemoryBlock block = CastToNewBuffer(source, -1, valueType, FDataType, size);
    TakeBlock(std::move(block), size);
    return;
  }
  if constexpr (!IsTextType<T>) {
    const int32_t size = GetDataSizeInMemory(valueType, 0);
    // The sizeof test keeps memcpy from reading beyond value.
    if (size <= InlineDataSize && size_t(size) <= sizeof(T)) {
      std::memcpy(OwnRoom(size), &value, size_t(size));
      return;
    }
  }
  ZIXMemoryBlock block;
  int32_t size = 0;
  // Texts, and fixed types too large for the inline room, go through AllocMemAndSetData into a
  // block of their own.
  AllocMemAndSetData(valueType, &value, block, size);
  TakeBlock(std::move(block), size);
}

int8_t TZIXVariant::AsShortint() const { return GetDataValue<int8_t>(bftSignedInt8); }
void TZIXVariant::SetAsShortint(int8_t value) { SetDataValue(bftSignedInt8, value); }
int16_t TZIXVariant::AsSmallint() const { return GetDataValue<int16_t>(bftSignedInt16); }
void TZIXVariant::SetAsSmallint(int16_t value) { SetDataValue(bftSignedInt16, value); }
int32_t TZIXVariant::AsInteger() const { return GetDataValue<int32_t>(bftSignedInt32); }
void TZIXVariant::SetAsInteger(int32_t value) { SetDataValue(bftSignedInt32, value); }
int64_t TZIXVariant::AsInt64() const {
  // An integer of a smaller type widens as the conversion would widen it,
  // without the converted copy the conversion makes (SUM reads every
  // value this way).
  if (FDataType >= bftSignedInt8 && FDataType <= bftUnsignedInt32 && !IsNull() &&
      FDataSize == IntegerTypeSize(FDataType))
    return LoadInteger(Data(), FDataType);
  return GetDataValue<int64_t>(bftSignedInt64);
}
void TZIXVariant::SetAsInt64(int64_t value) { SetDataValue(bftSignedInt64, value); }
uint8_t TZIXVariant::AsByte() const { return GetDataValue<uint8_t>(bftUnsignedInt8); }
void TZIXVariant::SetAsByte(uint8_t value) { SetDataValue(bftUnsignedInt8, value); }
uint16_t TZIXVariant::AsWord() const { return GetDataValue<uint16_t>(bftUnsignedInt16); }
void TZIXVariant::SetAsWord(uint16_t value) { SetDataValue(bftUnsignedInt16, value); }
uint32_t TZIXVariant::AsCardinal() const { return GetDataValue<uint32_t>(bftUnsignedInt32); }
void TZIXVariant::SetAsCardinal(uint32_t value) { SetDataValue(bftUnsignedInt32, value); }
float TZIXVariant::AsSingle() const { return GetDataValue<float>(bftSingle); }
// The float setters refuse infinity and NaN with EOverflow before anything is stored.
void TZIXVariant::SetAsSingle(float value) { SetDataValue(bftSingle, FiniteResult(value)); }
double TZIXVariant::AsDouble() const { return GetDataValue<double>(bftDouble); }
void TZIXVariant::SetAsDouble(double value) { SetDataValue(bftDouble, FiniteResult(value)); }
long double TZIXVariant::AsExtended() const { return GetDataValue<long double>(bftExtended); }
void TZIXVariant::SetAsExtended(long double value) { SetDataValue(bftExtended, FiniteResult(value)); }
// A value of another type is converted to Varchar text first.
std::string TZIXVariant::AsAnsiString() const { return GetDataValue<std::string>(bftVarchar); }
void TZIXVariant::SetAsAnsiString(const std::string& value) { SetDataValue(bftVarchar, value); }
std::u16string TZIXVariant::AsWideString() const { return GetDataValue<std::u16string>(bftWideVarchar); }
void TZIXVariant::SetAsWideString(const std::u16string& value) { SetDataValue(bftWideVarchar, value); }

void TZIXVariant::ReadAsWideString(int64_t length, const std::function<int64_t(void*)>& read) {
  // A value of another type converts, and a text too long for a value
  // raises, as SetAsWideString does them.
  if ((FDataType != bftWideVarchar && FDataType != bftUnknown) || length < 0 || length >= INT32_MAX / 2) {
    std::u16string text(size_t(std::max<int64_t>(length, 0)), u'\0');
    text.resize(size_t(std::clamp<int64_t>(read(text.data()), 0, int64_t(text.size()))));
    // Sent through SetAsWideString, so the text converts into the value's type.
    SetAsWideString(text);
    return;
  }
  Clear(bftWideVarchar);
  // The memory manager's blocks need not be aligned for char16_t: the
  // characters are handled as bytes.
  ZIXMemoryBlock block(GetDataSizeInMemory(bftWideVarchar, int32_t(length)));
  uint8_t* bytes = block.Data();
  // read answers how many characters it wrote, clamped here to the range 0 to length.
  const int64_t count = std::clamp<int64_t>(read(bytes), 0, length);
  std::memset(bytes + count * 2, 0, 2);
  // The text ends at its first zero character, in a block of its size;
  // an empty one leaves the value NULL.
  int64_t textLength = 0;
  while (textLength < count && (bytes[textLength * 2] != 0 || bytes[textLength * 2 + 1] != 0)) ++textLength;
  if (textLength == 0) return;
  // A zero among the read characters shortens the text, which is then copied out and stored at its
  // real length.
  if (textLength < count) {
    std::u16string text(size_t(textLength), u'\0');
    std::memcpy(text.data(), bytes, size_t(textLength) * 2);
    SetAsWideString(text);
    return;
  }
  // The block becomes the value's data as it is. Its size counts only the read characters and the
  // terminator, so a short read leaves unused room after them.
  TakeBlock(std::move(block), GetDataSizeInMemory(bftWideVarchar, int32_t(count)));
}
int32_t TZIXVariant::AsZIXDate() const { return GetDataValue<int32_t>(bftDate); }
void TZIXVariant::SetAsZIXDate(int32_t value) { SetDataValue(bftDate, value); }
int32_t TZIXVariant::AsZIXTime() const { return GetDataValue<int32_t>(bftTime); }
void TZIXVariant::SetAsZIXTime(int32_t value) { SetDataValue(bftTime, value); }
TZIXDateTime TZIXVariant::AsZIXDateTime() const { return GetDataValue<TZIXDateTime>(bftDateTime); }
void TZIXVariant::SetAsZIXDateTime(TZIXDateTime value) { SetDataValue(bftDateTime, value); }
// The TDateTime forms pass through the ZIX date, time and date-time numbers, so a value of another
// type is converted in ZIX form first.
TDateTime TZIXVariant::AsTDate() const { return ZIXDateToDate(AsZIXDate()); }
void TZIXVariant::SetAsTDate(TDateTime value) { SetAsZIXDate(DateToZIXDate(value)); }
TDateTime TZIXVariant::AsTTime() const { return ZIXTimeToTime(AsZIXTime()); }
void TZIXVariant::SetAsTTime(TDateTime value) { SetAsZIXTime(TimeToZIXTime(value)); }
TDateTime TZIXVariant::AsTDateTime() const { return ZIXDateTimeToDateTime(AsZIXDateTime()); }
void TZIXVariant::SetAsTDateTime(TDateTime value) { SetAsZIXDateTime(DateTimeToZIXDateTime(value)); }
// Any nonzero stored pattern reads as true; SetAsBoolean stores -1 for true.
bool TZIXVariant::AsBoolean() const { return GetDataValue<int16_t>(bftLogical) != 0; }
void TZIXVariant::SetAsBoolean(bool value) { SetDataValue(bftLogical, int16_t(value ? -1 : 0)); }
double TZIXVariant::AsCurrency() const { return GetDataValue<double>(bftCurrency); }
void TZIXVariant::SetAsCurrency(double value) { SetDataValue(bftCurrency, FiniteResult(value)); }

void TZIXVariant::Cast(TZIXBaseFieldType newDataType) {
  // The same type needs no work, even for a linked value, which stays linked.
  if (newDataType == FDataType) return;
  // A NULL changes only its type.
  if (IsNull()) {
    Clear(newDataType);
    return;
  }
  int32_t size;
  ZIXMemoryBlock block;
  if (FDataType == bftClob && newDataType == bftVarchar) {
    // The text gets its terminator in a block of its own, so that a
    // borrowed buffer is never resized.
    size = FDataSize + 1;
    block = ZIXMemoryBlock(int64_t(size));
    ZIXMove(Data(), block.Data(), FDataSize);
    block.Data()[FDataSize] = 0;
  } else {
    block = CastToNewBuffer(Data(), FDataSize, FDataType, newDataType, size);
  }
  // The type is set before TakeBlock, whose Clear keeps FDataType, so the new block is read as the
  // new type.
  FDataType = newDataType;
  TakeBlock(std::move(block), size);
}

bool TZIXVariant::IsNumericDataType() const { return IsNumericFieldType(FDataType); }
bool TZIXVariant::IsStringDataType() const { return IsStringFieldType(FDataType); }
bool TZIXVariant::IsWideStringDataType() const { return IsWideStringFieldType(FDataType); }
bool TZIXVariant::IsBlobDataType() const { return IsBLOBFieldType(FDataType); }
bool TZIXVariant::IsDateTimeDataType() const { return IsDateTimeFieldType(FDataType); }

int32_t TZIXVariant::StrLen() const {
  if (IsNull() || !IsStringDataType()) return -1;
  // Counts the characters before the terminator from the size: a Varchar of 4 bytes has 3, and a
  // WideVarchar of 8 bytes also has 3.
  return IsWideStringDataType() ? FDataSize / 2 - 1 : FDataSize - 1;
}

void TZIXVariant::InvertValue() {
  if (IsNull()) return;
  switch (FDataType) {
    // The 8- and 16-bit types negate through unsigned arithmetic and wrap, so -128 as an int8
    // stays -128; the 32- and 64-bit types raise on their smallest value.
    case bftSignedInt8: SetAsShortint(int8_t(0u - uint8_t(AsShortint()))); break;
    case bftSignedInt16: SetAsSmallint(int16_t(0u - uint16_t(AsSmallint()))); break;
    case bftSignedInt32: SetAsInteger(Negated(AsInteger())); break;
    case bftSignedInt64: SetAsInt64(Negated(AsInt64())); break;
    case bftDate: SetAsZIXDate(Negated(AsZIXDate())); break;  // DATE_IS_NULL is the smallest day number
    // Unsigned values wrap: 1 becomes 255 for a byte.
    case bftUnsignedInt8: SetAsByte(uint8_t(0u - AsByte())); break;
    case bftUnsignedInt16: SetAsWord(uint16_t(0u - AsWord())); break;
    case bftUnsignedInt32: SetAsCardinal(0u - AsCardinal()); break;
    case bftSingle: SetAsSingle(-AsSingle()); break;
    case bftDouble: SetAsDouble(-AsDouble()); break;
    case bftExtended: SetAsExtended(-AsExtended()); break;
    case bftCurrency: SetAsCurrency(-AsCurrency()); break;
    // A logical value flips its truth.
    case bftLogical: SetAsBoolean(!AsBoolean()); break;
    default:
      throw EZIXException(30123, "Cannot invert value with not numeric type '%s'", {BftToStr(FDataType)});
  }
}

// The NULL rules depend on the type. Adding NULL to a string keeps the string, and adding to a
// NULL string copies the other value, type included. For every other type a NULL argument makes
// the result NULL, and a NULL value stays NULL.
void TZIXVariant::Add(const TZIXVariant& value) {
  if (value.IsNull()) {
    if (!IsStringDataType()) Clear(FDataType);
    return;
  }
  if (IsNull()) {
    if (IsStringDataType()) Assign(value, true);
    return;
  }
  Arithmetic(value, TArithmetic::Add);
}

void TZIXVariant::Mul(const TZIXVariant& value) {
  // Either operand being NULL gives NULL: a NULL argument clears this value, and a NULL value
  // stays NULL.
  if (value.IsNull()) Clear(FDataType);
  if (IsNull()) return;
  Arithmetic(value, TArithmetic::Mul);
}

void TZIXVariant::Division(const TZIXVariant& value) {
  if (value.IsNull()) Clear(FDataType);
  if (IsNull()) return;
  // Errors that are not EZIXException but derive from Exception become 30128 with their message;
  // engine exceptions pass through unchanged.
  try {
    Arithmetic(value, TArithmetic::Division);
  } catch (const EZIXException&) {
    throw;
  } catch (const Exception& error) {
    throw EZIXException(30128, "Division error: %s", {error.Message()});
  }
}

template <typename T>
void TZIXVariant::IntegerArithmetic(const TZIXVariant& value, TZIXBaseFieldType type, TArithmetic operation) {
  // Both operands are read as T in the common type, the argument being converted if its type
  // differs, and the result is stored back in that type.
  T a = GetDataValue<T>(type), b = value.GetDataValue<T>(type);
  switch (operation) {
    case TArithmetic::Add: SetDataValue(type, WrappingSum(a, b)); break;
    case TArithmetic::Mul: SetDataValue(type, WrappingProduct(a, b)); break;
    case TArithmetic::Division: SetDataValue(type, CheckedQuotient(a, b)); break;
  }
}

// Two numbers of one integer type, each held whole in a value of its own,
// are what an UPDATE's SET c = c + 1 meets at every row: the result goes
// into this value's bytes with the steps of IntegerArithmetic, without
// the common type, the copies and the size checks the general path takes.
// Anything else answers false and leaves the value untouched.
template <typename T>
bool TZIXVariant::SameTypeIntegerArithmetic(const TZIXVariant& value, TArithmetic operation) {
  constexpr int32_t size = int32_t(sizeof(T));
  // These conditions make each side's bytes exactly one T in storage the value holds itself, so
  // the reads and the write below stay inside it.
  if (value.FDataType != FDataType || IsNull() || value.IsNull() || FIsDataLinked || !HoldsOwnData() ||
      FDataSize != size || value.FDataSize != size)
    return false;
  T a, b;
  std::memcpy(&a, Data(), sizeof(T));
  std::memcpy(&b, value.Data(), sizeof(T));
  T result{};
  switch (operation) {
    case TArithmetic::Add: result = WrappingSum(a, b); break;
    case TArithmetic::Mul: result = WrappingProduct(a, b); break;
    case TArithmetic::Division: result = CheckedQuotient(a, b); break;
  }
  std::memcpy(Data(), &result, sizeof(T));
  return true;
}

template <typename T>
void TZIXVariant::FloatArithmetic(const TZIXVariant& value, TZIXBaseFieldType type, TArithmetic operation) {
  T a = GetDataValue<T>(type), b = value.GetDataValue<T>(type);
  switch (operation) {
    // The sum and the product are cast to T before the check, so a float sum beyond FLT_MAX is
    // caught as a float infinity.
    case TArithmetic::Add: SetDataValue(type, FiniteResult(T(a + b))); break;
    case TArithmetic::Mul: SetDataValue(type, FiniteResult(T(a * b))); break;
    case TArithmetic::Division: SetDataValue(type, FloatQuotient(a, b)); break;
  }
}

// Dates and times separately; whole days that a time above one day holds
// move into the date.
void TZIXVariant::DateTimeArithmetic(const TZIXVariant& value, TArithmetic operation) {
  TZIXDateTime a = AsZIXDateTime(), b = value.AsZIXDateTime();
  int32_t date = 0;
  int64_t time = 0;
  switch (operation) {
    // Dates wrap in 32 bits, while times are widened to 64 bits so that their sum or product
    // cannot overflow before it is reduced.
    case TArithmetic::Add: date = WrappingSum(a.Date, b.Date), time = int64_t(a.Time) + b.Time; break;
    case TArithmetic::Mul: date = WrappingProduct(a.Date, b.Date), time = int64_t(a.Time) * b.Time; break;
    case TArithmetic::Division: date = CheckedQuotient(a.Date, b.Date), time = CheckedQuotient(a.Time, b.Time); break;
  }
  // Example: two times of 0.75 * MSecsPerDay add up to 1.5 days; one day moves into the date and
  // half a day remains as the time.
  if (time >= MSecsPerDay) {
    date = WrappingSum(date, int32_t(uint32_t(uint64_t(time / MSecsPerDay))));
    time %= MSecsPerDay;
  }
  SetAsZIXDateTime({date, int32_t(uint32_t(uint64_t(time)))});
}

// Tries only the in-place shortcut: false leaves the value untouched, for the caller to add the
// general way.
bool TZIXVariant::AddSameTypeInteger(const TZIXVariant& value) {
  if (FDataType == bftSignedInt32) return SameTypeIntegerArithmetic<int32_t>(value, TArithmetic::Add);
  if (FDataType == bftSignedInt64) return SameTypeIntegerArithmetic<int64_t>(value, TArithmetic::Add);
  return false;
}

void TZIXVariant::Arithmetic(const TZIXVariant& value, TArithmetic operation) {
  static constexpr char operatorChars[] = {'+', '*', '/'};
  // Indexed by TArithmetic in the order Add, Mul, Division.
  static constexpr int32_t errorCodes[] = {30124, 30126, 30127};
  // The common type of two equal integer types is that type.
  if (FDataType == bftSignedInt32 && SameTypeIntegerArithmetic<int32_t>(value, operation)) return;
  if (FDataType == bftSignedInt64 && SameTypeIntegerArithmetic<int64_t>(value, operation)) return;
  char operatorChar = operatorChars[int(operation)];
  int32_t errorCode = errorCodes[int(operation)];
  // Only this value is cast to the common type; the argument is converted as the typed getters
  // read it, so it never changes. A pair whose cell is "-" gives bftUnknown, which has no cast
  // rule, so Cast raises 30052.
  Cast(GetCommonDataType(FDataType, value.FDataType, false));
  switch (FDataType) {
    case bftChar: case bftVarchar:
      if (operation != TArithmetic::Add) NotNumericOperator(operatorChar, errorCode);
      // Text adds by concatenation; any other operator on text raises with that operator's code.
      SetAsAnsiString(AsAnsiString() + value.AsAnsiString());
      break;
    case bftWideChar: case bftWideVarchar:
      if (operation != TArithmetic::Add) NotNumericOperator(operatorChar, errorCode);
      SetAsWideString(AsWideString() + value.AsWideString());
      break;
    case bftSignedInt8: IntegerArithmetic<int8_t>(value, FDataType, operation); break;
    case bftSignedInt16: IntegerArithmetic<int16_t>(value, FDataType, operation); break;
    // Dates and times compute as plain 32-bit numbers.
    case bftSignedInt32: case bftDate: case bftTime: IntegerArithmetic<int32_t>(value, FDataType, operation); break;
    case bftSignedInt64: IntegerArithmetic<int64_t>(value, FDataType, operation); break;
    case bftUnsignedInt8: IntegerArithmetic<uint8_t>(value, FDataType, operation); break;
    case bftUnsignedInt16: IntegerArithmetic<uint16_t>(value, FDataType, operation); break;
    case bftUnsignedInt32: IntegerArithmetic<uint32_t>(value, FDataType, operation); break;
    case bftSingle: FloatArithmetic<float>(value, FDataType, operation); break;
    // Currency is computed as a double.
    case bftDouble: case bftCurrency: FloatArithmetic<double>(value, FDataType, operation); break;
    case bftExtended: FloatArithmetic<long double>(value, FDataType, operation); break;
    case bftDateTime: DateTimeArithmetic(value, operation); break;
    // A logical result is the OR of both truths.
    case bftLogical: SetAsBoolean(AsBoolean() || value.AsBoolean()); break;
    default: NotNumericOperator(operatorChar, errorCode);
  }
}

TZIXCompareResult TZIXVariant::Compare(const TZIXVariant& value, bool trueFalseNullLogic, bool caseInsensitive,
                                       bool partialKey) const {
  // With partialKey the argument's length bounds the compare, so "abc" against the key "ab" is
  // equal.
  int32_t partialLength = partialKey ? value.StrLen() : -1;
  TZIXCompareResult result = CompareValueBuffers(Data(), value.Data(), FDataType, value.FDataType, IsNull(),
                                                 value.IsNull(), partialLength, caseInsensitive, DefaultCompareLocale);
  // With true/false/NULL logic the NULL results come back as they are; otherwise NULL orders
  // before every value, and two NULLs are equal.
  if (trueFalseNullLogic) return result;
  switch (result) {
    case cmprLeftNull: return cmprLower;
    case cmprRightNull: return cmprGreater;
    case cmprBothNull: return cmprEqual;
    default: return result;
  }
}

// Narrows only when the round trip through 8-bit text gives back the same characters, so no
// character is lost; otherwise the value stays wide.
void TZIXVariant::TryToReduceWideStringToAnsiString() {
  if (!IsWideStringDataType() || IsNull()) return;
  std::u16string text = AsWideString();
  std::string narrow = WideToAnsi(text);
  if (AnsiToWide(narrow) != text) return;
  // Clearing to bftUnknown makes SetAsAnsiString store Varchar rather than convert the text back
  // into the old wide type.
  Clear(bftUnknown);
  SetAsAnsiString(narrow);
}

// The stream form is one type byte, then one flag byte (StreamNull or 0), then, for a non-NULL
// value, a 4-byte little-endian size and the data bytes. Each short write raises its own code.
void TZIXVariant::SaveToStream(TStream& stream) const {
  uint8_t type = FDataType;
  SaveDataToStream(&type, 1, stream, WriteTypeError);
  uint8_t nullFlag = IsNull() ? StreamNull : 0;
  SaveDataToStream(&nullFlag, 1, stream, WriteNullError);
  if (IsNull()) return;
  uint8_t size[4];
  StoreValue(size, FDataSize);
  SaveDataToStream(size, 4, stream, WriteSizeError);
  SaveDataToStream(Data(), FDataSize, stream, WriteDataError);
}

void TZIXVariant::LoadFromStream(TStream& stream) {
  Clear();
  uint8_t type, nullFlag;
  LoadDataFromStream(&type, 1, stream, ReadTypeError);
  if (type > bftBFile) throw EZIXException(ReadTypeError, "Invalid value type %d in stream", {int32_t(type)});
  LoadDataFromStream(&nullFlag, 1, stream, ReadNullError);
  FDataType = TZIXBaseFieldType(type);
  // Any nonzero flag reads as NULL, not only StreamNull.
  if (nullFlag != 0) return;
  uint8_t sizeBytes[4];
  LoadDataFromStream(sizeBytes, 4, stream, ReadSizeError);
  int32_t size = LoadValue<int32_t>(sizeBytes);
  int32_t fixedSize;
  bool storable = StoredSizeRule(FDataType, fixedSize);
  // The size is checked against the bytes left in the stream before anything is allocated, so a
  // damaged size cannot ask for more memory than the stream holds.
  int64_t remaining = stream.Size() - stream.Position();
  if (!storable || size < 0 || (fixedSize >= 0 && size != fixedSize) || size > remaining)
    throw EZIXException(ReadSizeError, "Invalid size %d of a %s value in stream", {size, BftToStr(FDataType)});
  ZIXMemoryBlock block = DataBlock(size);
  LoadDataFromStream(block.Data(), size, stream, ReadDataError);
  if (!WellFormedData(FDataType, block.Data(), size))
    throw EZIXException(ReadDataError, "Invalid data of a %s value in stream", {BftToStr(FDataType)});
  // The value changes only here, after every check; until then it is the NULL that Clear left,
  // with the type read from the stream.
  TakeBlock(std::move(block), size);
}

Variant TZIXVariant::AsVariant() const {
  if (IsNull()) return Variant::Null();
  switch (FDataType) {
    case bftChar: case bftVarchar: return Variant(AsAnsiString());
    case bftWideChar: case bftWideVarchar: return Variant(AsWideString());
    case bftSignedInt8: return Variant(AsShortint());
    case bftSignedInt16: return Variant(AsSmallint());
    case bftSignedInt32: return Variant(AsInteger());
    case bftSignedInt64: return Variant(AsInt64());
    case bftUnsignedInt8: return Variant(AsByte());
    case bftUnsignedInt16: return Variant(AsWord());
    case bftUnsignedInt32: return Variant(AsCardinal());
    // Every float kind and currency becomes a double Variant; an Extended value beyond double's
    // range fails its cast with 30051.
    case bftSingle: case bftDouble: case bftExtended: case bftCurrency: return Variant(AsDouble());
    case bftDate: return Variant::FromDateTime(AsTDate());
    case bftTime: return Variant::FromDateTime(AsTTime());
    case bftDateTime: return Variant::FromDateTime(AsTDateTime());
    case bftLogical: return Variant(AsBoolean());
    case bftBlob:
      // The Variant holds every byte except the last; a Blob of one byte gives empty text.
      return Variant(std::string(static_cast<const char*>(Data()), size_t(std::max(FDataSize - 1, 0))));
    default: throw EZIXException(30114, "Unsupported Variant Type %s", {BftToStr(FDataType)});
  }
}

void TZIXVariant::SetAsVariant(const Variant& value) {
  uint16_t code = value.VarType();
  switch (code) {
    // Only the NULL flag is set; the type and data stay.
    case varEmpty: case varNull: SetNull(); return;
    // The integer codes cut the Variant's 64-bit integer to the setter's width.
    case varSmallint: SetAsSmallint(int16_t(value.AsInt64())); return;
    case varInteger: SetAsInteger(int32_t(value.AsInt64())); return;
    case varSingle: SetAsSingle(float(value.AsDouble())); return;
    case varDouble: SetAsDouble(value.AsDouble()); return;
    case varCurrency: SetAsCurrency(double(CurrToFloat(value.AsCurrency()))); return;
    case varDate: SetAsTDateTime(value.AsDateTime()); return;
    case varOleStr: case varUString: SetAsWideString(value.AsWideString()); return;
    case varBoolean: SetAsBoolean(value.AsBoolean()); return;
    case varShortInt: SetAsShortint(int8_t(value.AsInt64())); return;
    case varByte: SetAsByte(uint8_t(value.AsInt64())); return;
    case varWord: SetAsWord(uint16_t(value.AsInt64())); return;
    case varLongWord: SetAsCardinal(uint32_t(value.AsInt64())); return;
    case varInt64: SetAsInt64(value.AsInt64()); return;
    default:
      // The other codes of the string range are all 8-bit text.
      if (code >= varString && code <= varString + 31) {
        SetAsAnsiString(value.AsAnsiString());
        return;
      }
      throw EZIXException(30113, "Unsupported Variant Type %s", {std::to_string(code)});
  }
}

// True for the 8-bit text types Char, Varchar and Clob.
bool IsCodePageTextType(TZIXBaseFieldType type) { return type == bftChar || type == bftVarchar || type == bftClob; }

// A wide value whose text CharacterCodePageLacks reports on stays wide and takes CodePageSpelling
// of its text; any other wide value is cast to Varchar. A NULL value is tested as empty text.
void SpellAsCodePageText(TZIXVariant& value) {
  if (!value.IsWideStringDataType()) return;
  const std::u16string text = value.IsNull() ? std::u16string() : value.AsWideString();
  if (CharacterCodePageLacks(text))
    value.SetAsWideString(CodePageSpelling(text));
  else
    value.Cast(bftVarchar);
}
