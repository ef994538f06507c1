#include "engine/values/ZIXVariant.h"

#include <cfloat>
#include <cmath>
#include <string>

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

}  // namespace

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
