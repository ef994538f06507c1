/*
 * Turns text into 32- and 64-bit integers, floating point values and the four-decimal Currency
 * type, and turns floats and Currency back into text. Integer text goes through ParseInteger.
 * Decimal text is first split by ParseDecimal into a sign, digits without leading zeros and a
 * power of ten. StrToFloat hands those parts to std::from_chars, and StrToCurr scales them exactly
 * with ScaleDigits. The decimal separator comes from the FormatSettings passed in, and every
 * rejected text raises EConvertError through NotA.
 */
#include "platform/os/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include "platform/os/Exceptions.h"
#include "platform/os/Format.h"
#include "platform/os/FormatSettings.h"
#include "platform/os/Text.h"

namespace {

// Decimal places of the currency type, and its scale.
constexpr int CurrencyDecimals = 4;
// Currency holds its value times 10^4 in an int64, so 1.5 is stored as 15000.
constexpr int64_t CurrencyScale = 10000;
// Exponents beyond this are clamped while reading: they overflow or
// underflow every target anyway, and the clamp keeps the arithmetic small.
constexpr int64_t ExponentClamp = 100000;

// The message carries the text converted to the ANSI code page.
[[noreturn]] void NotA(const char* what, std::u16string_view text) {
  throw EConvertError("'" + WideToAnsi(text) + "' is not a valid " + what);
}

// Returns -1 for any character that is not a digit of the base, which makes ParseInteger reject
// the text.
int DigitValue(char16_t c, int base) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (base == 16 && c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (base == 16 && c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Only spaces are skipped, not tabs.
size_t SkipBlanks(std::u16string_view text, size_t index) {
  while (index < text.size() && text[index] == u' ') ++index;
  return index;
}

// Decimal text has the range of T; hexadecimal text gives T's bit pattern.
template <typename T>
T ParseInteger(std::u16string_view text) {
  using Bits = std::make_unsigned_t<T>;
  // Blanks are allowed only before the sign; a blank after the digits is not a digit, so it
  // rejects the text.
  size_t index = SkipBlanks(text, 0);
  bool negative = false;
  // The sign comes before a "$" or "0x" prefix: "-$10" is accepted and "$-10" is not.
  if (index < text.size() && (text[index] == u'-' || text[index] == u'+')) negative = text[index++] == u'-';
  int base = 10;
  if (index < text.size() && text[index] == u'$') {
    base = 16;
    ++index;
  } else if (index + 1 < text.size() && text[index] == u'0' && (text[index + 1] | 0x20) == u'x') {
    base = 16;
    index += 2;
  }
  // Nothing left after the sign and prefix, as in "", "-" or "$", is an error.
  if (index == text.size()) NotA("integer value", text);
  // For int32, decimal text allows 2147483647, and 2147483648 with a minus; hexadecimal allows up
  // to 0xFFFFFFFF, so "$FFFFFFFF" reads as -1.
  uint64_t limit = base == 16 ? std::numeric_limits<Bits>::max()
                              : uint64_t(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
  uint64_t value = 0;
  for (; index < text.size(); ++index) {
    int digit = DigitValue(text[index], base);
    // Rejects before the multiply would pass the limit. With limit 2147483647 and value 214748364,
    // digit 8 fails because (2147483647 - 8) / 10 = 214748363; digit 7 passes and gives
    // 2147483647.
    if (digit < 0 || value > (limit - uint64_t(digit)) / uint64_t(base)) NotA("integer value", text);
    value = value * uint64_t(base) + uint64_t(digit);
  }
  Bits bits = Bits(value);
  // Negating in the unsigned type keeps the minimum exact: 2147483648 becomes 0x80000000, read as
  // -2147483648.
  if (negative) bits = Bits(Bits(0) - bits);
  return T(bits);
}

// A decimal number as written: Digits (no leading zeros) times ten to the
// power Exponent.
struct DecimalNumber {
  bool Negative = false;
  std::string Digits;
  int64_t Exponent = 0;
};

// Blanks, sign, digits with at most one separator, an optional exponent,
// blanks. At least one digit.
DecimalNumber ParseDecimal(std::u16string_view text, char16_t separator) {
  DecimalNumber number;
  size_t index = SkipBlanks(text, 0);
  if (index < text.size() && (text[index] == u'-' || text[index] == u'+'))
    number.Negative = text[index++] == u'-';
  bool anyDigit = false;
  bool afterSeparator = false;
  for (; index < text.size(); ++index) {
    char16_t c = text[index];
    if (c >= u'0' && c <= u'9') {
      anyDigit = true;
      // Leading zeros are dropped, so a number made only of zeros has empty Digits and means zero.
      if (!number.Digits.empty() || c != u'0') number.Digits += char(c);
      // Each digit after the separator lowers the exponent: "012.50" gives Digits "1250" and
      // Exponent -2.
      if (afterSeparator) --number.Exponent;
    } else if (c == separator && !afterSeparator) {
      afterSeparator = true;
    } else {
      // Any other character ends the digits; a second separator or a thousands separator stops
      // here and is rejected below unless an exponent follows it.
      break;
    }
  }
  // At least one digit is needed on either side of the separator, so ".5" and "5." pass but "."
  // fails.
  if (!anyDigit) NotA("floating point value", text);
  // Either 'e' or 'E' starts an exponent, which needs at least one digit after its optional sign.
  if (index < text.size() && (text[index] | 0x20) == u'e') {
    ++index;
    bool negativeExponent = false;
    if (index < text.size() && (text[index] == u'-' || text[index] == u'+'))
      negativeExponent = text[index++] == u'-';
    int64_t exponent = 0;
    size_t start = index;
    for (; index < text.size() && text[index] >= u'0' && text[index] <= u'9'; ++index)
      exponent = std::min(exponent * 10 + (text[index] - u'0'), ExponentClamp);
    if (index == start) NotA("floating point value", text);
    number.Exponent += negativeExponent ? -exponent : exponent;
  }
  // Only spaces may follow the number; anything else rejects the whole text.
  if (SkipBlanks(text, index) != text.size()) NotA("floating point value", text);
  return number;
}

// Digits times ten to the power `shift`, rounded half to even; false when
// the result passes `limit`.
bool ScaleDigits(const std::string& digits, int64_t shift, uint64_t limit, uint64_t& result) {
  // wholeCount is the number of digits before the point after scaling; a uint64 has at most 20
  // digits.
  int64_t wholeCount = int64_t(digits.size()) + shift;
  if (wholeCount > 20) return false;
  // 128 bits keep value * 10 + digit from overflowing before the limit check.
  unsigned __int128 value = 0;
  for (int64_t i = 0; i < wholeCount; ++i) {
    // Positions beyond the given digits are zeros supplied by a positive shift.
    value = value * 10 + (i < int64_t(digits.size()) ? unsigned(digits[size_t(i)] - '0') : 0u);
    if (value > limit) return false;
  }
  if (wholeCount < int64_t(digits.size())) {
    size_t first = size_t(std::max<int64_t>(wholeCount, 0));
    // Digits between the whole part and the first dropped digit are zeros.
    bool droppedLeadIsFirst = wholeCount >= 0;
    // When wholeCount is negative, the first dropped position is an implicit zero, so the result
    // never rounds up.
    char lead = droppedLeadIsFirst ? digits[first] : '0';
    bool restNonZero = digits.find_first_not_of('0', droppedLeadIsFirst ? first + 1 : first) != std::string::npos;
    // Example for StrToCurr: "0.00015" gives digits "15", shift -1, value 1 and a lead '5' with
    // nothing after it. Because 1 is odd, the value rounds to 2, which is 0.0002, while "0.00005"
    // stays 0.
    bool roundUp = lead > '5' || (lead == '5' && (restNonZero || (value & 1) != 0));
    if (roundUp && ++value > limit) return false;
  }
  result = uint64_t(value);
  return true;
}

// Widens byte by byte, so it suits only ASCII text such as digits.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

int32_t StrToInt(std::u16string_view text) { return ParseInteger<int32_t>(text); }
// The narrow forms convert from the ANSI code page and then parse as the wide ones do.
int32_t StrToInt(std::string_view text) { return StrToInt(AnsiToWide(text)); }
int64_t StrToInt64(std::u16string_view text) { return ParseInteger<int64_t>(text); }
int64_t StrToInt64(std::string_view text) { return StrToInt64(AnsiToWide(text)); }

long double StrToFloat(std::u16string_view text, const FormatSettings& settings) {
  DecimalNumber number = ParseDecimal(text, settings.DecimalSeparator);
  // A number of zeros returns +0, even with a minus sign.
  if (number.Digits.empty()) return 0.0L;
  // Digits and exponent are rejoined, as in "1250e-2", so from_chars rounds the decimal value only
  // once into long double.
  std::string plain = number.Digits + "e" + std::to_string(number.Exponent);
  long double value = 0;
  auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // A value that from_chars reports as out of range, or one that is not finite, raises
  // EConvertError.
  if (error != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
    NotA("floating point value", text);
  return number.Negative ? -value : value;
}

long double StrToFloat(std::string_view text, const FormatSettings& settings) {
  return StrToFloat(AnsiToWide(text), settings);
}

Currency StrToCurr(std::u16string_view text, const FormatSettings& settings) {
  DecimalNumber number = ParseDecimal(text, settings.DecimalSeparator);
  // The limit lets a negative amount reach int64's minimum, which is one more in size than the
  // positive maximum.
  uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max()) + (number.Negative ? 1 : 0);
  uint64_t magnitude = 0;
  // Example: "1.23456" has Digits "123456" and Exponent -5, which gives shift -1 and 12345.6; that
  // rounds to 12346, which is 1.2346.
  if (!number.Digits.empty() &&
      !ScaleDigits(number.Digits, number.Exponent + CurrencyDecimals, limit, magnitude))
    NotA("floating point value", text);
  return {int64_t(number.Negative ? uint64_t(0) - magnitude : magnitude)};
}

Currency FloatToCurr(long double value) {
  // std::nearbyint rounds in the current rounding mode: under the default round-to-nearest,
  // 1.23456 scales to 12345.6 and becomes 12346.
  long double scaled = std::nearbyint(value * CurrencyScale);
  constexpr long double bound = 9223372036854775808.0L;  // 2^63
  // The accepted range is [-2^63, 2^63); NaN fails both comparisons, so it also raises EOverflow.
  if (!(scaled >= -bound && scaled < bound)) throw EOverflow("Floating point overflow");
  return {int64_t(scaled)};
}

long double CurrToFloat(Currency value) { return (long double)value.Scaled / CurrencyScale; }

std::u16string FloatToStr(long double value, const FormatSettings& settings) {
  // The general form with fifteen significant digits.
  return FloatToGeneralText(value, 15, settings);
}

std::u16string CurrToStr(Currency value, const FormatSettings& settings) {
  bool negative = value.Scaled < 0;
  // Negating in uint64 gives the size of the value even for int64's minimum.
  uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value.Scaled) : uint64_t(value.Scaled);
  std::u16string text = Ascii(std::to_string(magnitude / CurrencyScale));
  if (uint64_t fraction = magnitude % CurrencyScale) {
    std::string decimals = std::to_string(fraction);
    // The fraction is padded to four digits and then loses its trailing zeros. Scaled -12050 gives
    // "1" with fraction 2050, so the text is "-1.205"; 10005 gives "1.0005"; a zero fraction shows
    // no separator.
    decimals.insert(0, size_t(CurrencyDecimals) - decimals.size(), '0');
    decimals.erase(decimals.find_last_not_of('0') + 1);
    text += settings.DecimalSeparator + Ascii(decimals);
  }
  return negative ? u"-" + text : text;
}
