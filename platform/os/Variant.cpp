/*
 * Converts a tagged Variant into the kind a caller asks for, and builds the variants whose type
 * code differs from what the plain constructors give. Each As... reader first returns a matching
 * stored alternative, then parses text with the process-wide format settings, then falls back on
 * another reader, mostly AsDouble. Conversion errors from the text routines are caught, and every
 * failure ends in CannotConvert, which throws EVariantError naming both types.
 */
#include "platform/os/Variant.h"

#include <cmath>

#include "platform/os/DateText.h"
#include "platform/os/Format.h"
#include "platform/os/FormatSettings.h"
#include "platform/os/Text.h"

namespace {

// Used only for error messages; every code not listed here, varVariant and the array codes
// included, reads as "Array".
const char* TypeName(uint16_t varType) {
  switch (varType) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varBoolean: return "Boolean";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varString: return "String";
    case varUString: return "UnicodeString";
    default: return "Array";
  }
}

// A float rounded to the nearest integer, ties to even; beyond 64 bits an
// error rather than an undefined conversion.
bool RoundToInt64(long double value, int64_t& result) {
  // The range test is negated so that a NaN, which fails both comparisons, is refused as well;
  // -2^63 is accepted, 2^63 is not.
  long double rounded = std::nearbyint(value);
  constexpr long double bound = 9223372036854775808.0L;  // 2^63
  if (!(rounded >= -bound && rounded < bound)) return false;
  result = int64_t(rounded);
  return true;
}

}  // namespace

// Only the code changes and the value stays the empty alternative, so IsEmpty is false while
// IsNull is true.
Variant Variant::Null() {
  Variant variant;
  variant.FVarType = varNull;
  return variant;
}

// Retagged as varDate, which is what makes AsWideString format the double as a date rather than a
// number.
Variant Variant::FromDateTime(TDateTime value) {
  Variant variant(value);
  variant.FVarType = varDate;
  return variant;
}

// The u16string constructor tags varOleStr; only the code tells the two wide kinds apart, and the
// readers treat them alike.
Variant Variant::UnicodeString(std::u16string value) {
  Variant variant(std::move(value));
  variant.FVarType = varUString;
  return variant;
}

Variant Variant::Array(std::vector<Variant> items) {
  Variant variant;
  variant.FVarType = varArray | varVariant;
  variant.FValue = std::move(items);
  return variant;
}

void Variant::CannotConvert(const char* target) const {
  throw EVariantError(std::string("Could not convert variant of type (") + TypeName(FVarType) + ") into type (" +
                      target + ")");
}

// Wide text matches true or false in any case, and 8-bit text is widened and tried again. Any
// other text, and any number, is true when AsDouble is non-zero, so "0" gives false.
bool Variant::AsBoolean() const {
  if (auto* flag = std::get_if<bool>(&FValue)) return *flag;
  if (auto* text = std::get_if<std::u16string>(&FValue)) {
    std::u16string upper = WideUpper(*text);
    if (upper == u"TRUE") return true;
    if (upper == u"FALSE") return false;
  }
  if (auto* text = std::get_if<std::string>(&FValue)) return Variant(AnsiToWide(*text)).AsBoolean();
  if (IsEmpty()) return false;
  if (IsNull() || std::holds_alternative<std::vector<Variant>>(FValue)) CannotConvert("Boolean");
  return AsDouble() != 0;
}

int64_t Variant::AsInt64() const {
  try {
    if (auto* number = std::get_if<int64_t>(&FValue)) return *number;
    // True reads as -1, the platform's boolean integer.
    if (auto* flag = std::get_if<bool>(&FValue)) return *flag ? -1 : 0;
    if (auto* text = std::get_if<std::string>(&FValue)) return StrToInt64(*text);
    if (auto* text = std::get_if<std::u16string>(&FValue)) return StrToInt64(*text);
    if (IsEmpty()) return 0;
    int64_t result;
    // Currency and doubles are rounded ties to even, so 2.5 gives 2 and 3.5 gives 4; a value
    // outside the 64-bit range falls through to the error.
    if (auto* amount = std::get_if<Currency>(&FValue); amount && RoundToInt64(CurrToFloat(*amount), result))
      return result;
    if (auto* number = std::get_if<double>(&FValue); number && RoundToInt64(*number, result)) return result;
  } catch (const EConvertError&) {
  }
  // Reached for Null, arrays, text that StrToInt64 rejects and floats out of range.
  CannotConvert("Int64");
}

double Variant::AsDouble() const {
  try {
    if (auto* number = std::get_if<double>(&FValue)) return *number;
    if (auto* number = std::get_if<int64_t>(&FValue)) return double(*number);
    if (auto* flag = std::get_if<bool>(&FValue)) return *flag ? -1 : 0;
    if (auto* amount = std::get_if<Currency>(&FValue)) return double(CurrToFloat(*amount));
    if (auto* text = std::get_if<std::string>(&FValue)) return double(StrToFloat(*text, DefaultFormatSettings()));
    if (auto* text = std::get_if<std::u16string>(&FValue)) return double(StrToFloat(*text, DefaultFormatSettings()));
    if (IsEmpty()) return 0;
  } catch (const EConvertError&) {
  }
  CannotConvert("Double");
}

Currency Variant::AsCurrency() const {
  // Currency is returned unchanged; text goes straight to StrToCurr, and every other kind goes
  // through AsDouble, where an out-of-range amount raises EOverflow that ends here as
  // EVariantError.
  if (auto* amount = std::get_if<Currency>(&FValue)) return *amount;
  try {
    if (auto* text = std::get_if<std::u16string>(&FValue)) return StrToCurr(*text, DefaultFormatSettings());
    if (auto* text = std::get_if<std::string>(&FValue)) return StrToCurr(AnsiToWide(*text), DefaultFormatSettings());
    return FloatToCurr(AsDouble());
  } catch (const EConvertError&) {
  } catch (const EOverflow&) {
  }
  CannotConvert("Currency");
}

// Only text is parsed as a date; every other kind, a date variant included, comes back through
// AsDouble, so Empty gives 0 and Null raises.
TDateTime Variant::AsDateTime() const {
  try {
    if (auto* text = std::get_if<std::u16string>(&FValue)) return StrToDateTime(*text, DefaultFormatSettings());
    if (auto* text = std::get_if<std::string>(&FValue)) return StrToDateTime(AnsiToWide(*text), DefaultFormatSettings());
  } catch (const EConvertError&) {
    CannotConvert("Date");
  }
  return AsDouble();
}

std::u16string Variant::AsWideString() const {
  if (auto* text = std::get_if<std::u16string>(&FValue)) return *text;
  if (auto* text = std::get_if<std::string>(&FValue)) return AnsiToWide(*text);
  if (auto* number = std::get_if<int64_t>(&FValue)) return IntToWideStr(*number);
  if (auto* flag = std::get_if<bool>(&FValue)) return *flag ? u"True" : u"False";
  if (auto* amount = std::get_if<Currency>(&FValue)) return CurrToStr(*amount, DefaultFormatSettings());
  // Dates and both float kinds share the double alternative, so only the code chooses between date
  // and number formatting.
  if (auto* number = std::get_if<double>(&FValue))
    return FVarType == varDate ? DateTimeToStr(*number, DefaultFormatSettings())
                               : FloatToStr(*number, DefaultFormatSettings());
  if (IsEmpty()) return {};
  CannotConvert("OleStr");
}

std::string Variant::AsAnsiString() const {
  // 8-bit text is returned as it is; every other kind is formatted as wide text first and then
  // narrowed.
  if (auto* text = std::get_if<std::string>(&FValue)) return *text;
  return WideToAnsi(AsWideString());
}

const std::vector<Variant>& Variant::Items() const {
  if (auto* items = std::get_if<std::vector<Variant>>(&FValue)) return *items;
  CannotConvert("Array");
}
