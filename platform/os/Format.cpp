/*
 * Renders a printf-like pattern against a list of typed arguments. Format walks the pattern once
 * and copies plain characters. For each % it reads an optional argument index, left alignment,
 * width and precision into a Spec, takes the next argument from an ArgumentCursor, and passes it
 * to the formatter for the type letter before padding. Float text comes from std::to_chars, with
 * the decimal point and thousands separator taken from a FormatSettings, and FloatToGeneralText
 * chooses between plain and exponent form for %g. A bad pattern, a missing argument or an argument
 * of the wrong type raises EConvertError.
 */
#include "platform/os/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/os/FormatSettings.h"
#include "platform/os/Text.h"

namespace {

// A width or precision of -1 means none was given; type holds the lowercased conversion letter.
struct Spec {
  bool leftAlign = false;
  int width = -1;
  int precision = -1;
  char type = 0;
};

[[noreturn]] void InvalidFormat(std::string_view pattern) {
  throw EConvertError("Format '" + std::string(pattern) + "' invalid or incompatible with argument");
}

// FNext is the position of the next argument; Seek moves it, so the arguments after an indexed
// spec are read from that index on.
class ArgumentCursor {
 public:
  ArgumentCursor(std::initializer_list<FormatArg> args, std::string_view pattern)
      : FArgs(args), FPattern(pattern) {}

  // Asking past the last argument raises EConvertError instead of reading out of range.
  const FormatArg::Value& Next() {
    if (FNext >= FArgs.size()) throw EConvertError("No argument for format '" + std::string(FPattern) + "'");
    return FArgs.begin()[FNext++].Get();
  }
  void Seek(size_t index) { FNext = index; }
  // Serves "*" widths and precisions; an integer argument is cut to int, and any other type
  // raises.
  int NextInteger() {
    const auto& value = Next();
    if (auto* i = std::get_if<int64_t>(&value)) return int(*i);
    if (auto* u = std::get_if<uint64_t>(&value)) return int(*u);
    InvalidFormat(FPattern);
  }

 private:
  std::initializer_list<FormatArg> FArgs;
  std::string_view FPattern;
  size_t FNext = 0;
};

// Only pads and never cuts. For example, width 5 turns "ab" into "   ab", or "ab   " when
// left-aligned, while "abcdef" stays whole.
std::string Pad(std::string text, const Spec& spec) {
  if (spec.width > 0 && int(text.size()) < spec.width) {
    std::string blanks(size_t(spec.width) - text.size(), ' ');
    return spec.leftAlign ? text + blanks : blanks + text;
  }
  return text;
}

// Hex digits are uppercase and have no prefix; 32 bytes hold the 20 decimal digits of the largest
// uint64_t.
std::string Digits(uint64_t magnitude, bool hex) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, hex ? "%llX" : "%llu", (unsigned long long)magnitude);
  return buffer;
}

// Only 'd' shows a minus sign. The magnitude comes from unsigned subtraction, so INT64_MIN gives
// 9223372036854775808 without signed overflow.
std::string FormatInteger(const FormatArg::Value& value, const Spec& spec, std::string_view pattern) {
  bool negative = false;
  uint64_t magnitude;
  if (auto* i = std::get_if<int64_t>(&value)) {
    negative = *i < 0 && spec.type == 'd';
    magnitude = negative ? uint64_t(0) - uint64_t(*i) : uint64_t(*i);
    // Unsigned and hex forms of a negative number show its 32-bit pattern,
    // or its 64-bit pattern when it does not fit 32 bits.
    if (*i < 0 && spec.type != 'd')
      magnitude = *i >= INT32_MIN ? uint64_t(uint32_t(int32_t(*i))) : uint64_t(*i);
  } else if (auto* u = std::get_if<uint64_t>(&value)) {
    magnitude = *u;
  } else {
    InvalidFormat(pattern);
  }
  std::string digits = Digits(magnitude, spec.type == 'x');
  // Precision zero-fills the digits before the sign is added, so %.4d of -7 gives "-0007".
  if (spec.precision > int(digits.size())) digits.insert(0, size_t(spec.precision) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Always prints 16 uppercase hex digits and ignores precision; width still applies through Pad.
std::string FormatPointer(const FormatArg::Value& value, std::string_view pattern) {
  auto* pointer = std::get_if<const void*>(&value);
  if (!pointer) InvalidFormat(pattern);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%016llX", (unsigned long long)(uintptr_t)*pointer);
  return buffer;
}

long double FloatArgument(const FormatArg::Value& value, std::string_view pattern) {
  if (auto* f = std::get_if<long double>(&value)) return *f;
  InvalidFormat(pattern);
}

// Only the first '.' is replaced. The separator is one UTF-16 unit turned into ANSI text, so it
// may be longer than one byte.
std::string ReplaceDecimalPoint(std::string text, const FormatSettings& settings) {
  std::string separator = WideToAnsi(std::u16string(1, settings.DecimalSeparator));
  auto point = text.find('.');
  if (point != std::string::npos) text.replace(point, 1, separator);
  return text;
}

// Counts digits back from the '.' and puts a separator before each full group of three. For
// example, "-1234567.50" becomes "-1,234,567.50" with ','. Callers group before replacing the
// point, because this function finds the integer part by the '.'.
std::string GroupThousands(const std::string& fixed, const FormatSettings& settings) {
  size_t start = (fixed[0] == '-') ? 1 : 0;
  size_t end = fixed.find('.');
  if (end == std::string::npos) end = fixed.size();
  std::string separator = WideToAnsi(std::u16string(1, settings.ThousandSeparator));
  std::string result = fixed.substr(0, start);
  for (size_t i = start; i < end; ++i) {
    result += fixed[i];
    size_t left = end - i - 1;
    if (left > 0 && left % 3 == 0) result += separator;
  }
  return result + fixed.substr(end);
}

// Float text never goes through printf: printf follows the process locale's
// decimal character, which a GUI toolkit may set from the environment.
std::string CharsText(long double value, std::chars_format format, int precision) {
  char buffer[6000];
  // A result that does not fit the buffer raises EConvertError rather than being cut short.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
  if (result.ec != std::errc()) throw EConvertError("Number too long to format");
  return std::string(buffer, result.ptr);
}

std::string FixedText(long double value, int decimals) {
  // Decimals are capped at 4000 so the fixed text has room in the buffer.
  return CharsText(value, std::chars_format::fixed, std::min(decimals, 4000));
}

// Scientific form d.ddd...E+ddd with the given number of significant digits.
std::string ScientificText(long double value, int precision) {
  // to_chars counts the digits after the point, hence precision - 1. For example, 1234.5 with
  // precision 4 gives "1.235e+03", which is rebuilt below as "1.235E+003" with a three-digit
  // exponent.
  std::string text = CharsText(value, std::chars_format::scientific, precision - 1);
  auto e = text.find('e');
  std::string mantissa = text.substr(0, e);
  char sign = text[e + 1];
  std::string exponent = text.substr(e + 2);
  while (exponent.size() < 3) exponent.insert(0, "0");
  return mantissa + "E" + sign + exponent;
}

std::string FloatText(const FormatArg::Value& value, const Spec& spec, std::string_view pattern,
                      const FormatSettings& settings) {
  // NaN and infinities are answered before any conversion, so no format letter ever sees them.
  long double number = FloatArgument(value, pattern);
  if (std::isnan(number)) return "NAN";
  if (std::isinf(number)) return number > 0 ? "INF" : "-INF";
  switch (spec.type) {
    case 'f':
      return ReplaceDecimalPoint(FixedText(number, spec.precision < 0 ? 2 : spec.precision), settings);
    case 'n':
      return ReplaceDecimalPoint(
          GroupThousands(FixedText(number, spec.precision < 0 ? 2 : spec.precision), settings), settings);
    case 'm': {
      // The amount is formatted from the absolute value and the minus goes in front of the whole
      // text. For example, -5 with CurrencyFormat 0 and "$" gives "-$5.00".
      int decimals = spec.precision < 0 ? settings.CurrencyDecimals : spec.precision;
      std::string amount = ReplaceDecimalPoint(GroupThousands(FixedText(std::fabs(number), decimals), settings),
                                               settings);
      std::string currency = WideToAnsi(settings.CurrencyString);
      std::string text;
      // Values 1 to 3 choose a placement; any other value puts the currency straight before the
      // amount.
      switch (settings.CurrencyFormat) {
        case 1: text = amount + currency; break;
        case 2: text = currency + " " + amount; break;
        case 3: text = amount + " " + currency; break;
        default: text = currency + amount; break;
      }
      return number < 0 ? "-" + text : text;
    }
    case 'e':
      return ReplaceDecimalPoint(ScientificText(number, spec.precision < 0 ? 15 : spec.precision), settings);
    default: {
      // A missing precision, or one above 18, falls back to 15 significant digits.
      int precision = spec.precision < 0 || spec.precision > 18 ? 15 : spec.precision;
      std::u16string text = FloatToGeneralText(number, precision, settings);
      return WideToAnsi(text);
    }
  }
}

std::string StringText(const FormatArg::Value& value, const Spec& spec, std::string_view pattern) {
  std::string text;
  if (auto* s = std::get_if<std::string>(&value)) text = *s;
  else if (auto* w = std::get_if<std::u16string>(&value)) text = WideToAnsi(*w);
  else InvalidFormat(pattern);
  // Precision cuts the converted text by bytes.
  if (spec.precision >= 0 && int(text.size()) > spec.precision) text.resize(size_t(spec.precision));
  return text;
}

// Reads a number or "*" at pattern[index]; -1 when there is neither.
int ReadNumber(std::string_view pattern, size_t& index, ArgumentCursor& args) {
  if (index < pattern.size() && pattern[index] == '*') {
    ++index;
    return args.NextInteger();
  }
  int number = -1;
  while (index < pattern.size() && pattern[index] >= '0' && pattern[index] <= '9') {
    number = (number < 0 ? 0 : number) * 10 + (pattern[index] - '0');
    if (number > 100000) InvalidFormat(pattern);
    ++index;
  }
  return number;
}

}  // namespace

// Gets precision significant digits in scientific form, reads the exponent and drops trailing
// zeros. It then writes plain text when the exponent is below precision and |value| is at least
// 0.00001, and d.dddE±n otherwise. For example, 1234.5 gives "1234.5", 0.000001 gives "1E-6", and
// 1e20 at precision 15 gives "1E20".
std::u16string FloatToGeneralText(long double value, int precision, const FormatSettings& settings) {
  if (value == 0) return u"0";
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value > 0 ? u"INF" : u"-INF";
  std::string text = CharsText(value, std::chars_format::scientific, precision - 1);
  auto e = text.find('e');
  int exponent = 0;
  // The '+' is skipped because std::from_chars does not accept a leading plus sign.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  std::string mantissa = text.substr(0, e);
  bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string result;
  if (exponent + 1 <= precision && std::fabs(value) >= 0.00001L) {
    if (exponent < 0) {
      result = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else if (size_t(exponent + 1) >= digits.size()) {
      // The exponent reaches past the digits, so zeros fill the integer part: digits "12" with
      // exponent 3 give "1200".
      result = digits + std::string(size_t(exponent + 1) - digits.size(), '0');
    } else {
      result = digits.substr(0, size_t(exponent + 1)) + "." + digits.substr(size_t(exponent + 1));
    }
  } else {
    result = digits.substr(0, 1);
    if (digits.size() > 1) result += "." + digits.substr(1);
    result += "E" + std::string(exponent < 0 ? "-" : "") + std::to_string(std::abs(exponent));
  }
  if (negative) result.insert(0, "-");
  // Widening byte by byte works because the text is ASCII at this point; the decimal separator is
  // swapped in the wide form.
  std::u16string wide(result.begin(), result.end());
  for (char16_t& c : wide)
    if (c == u'.') c = settings.DecimalSeparator;
  return wide;
}

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args,
                   const FormatSettings& settings) {
  ArgumentCursor cursor(args, pattern);
  std::string result;
  size_t index = 0;
  while (index < pattern.size()) {
    char c = pattern[index++];
    if (c != '%') {
      result += c;
      continue;
    }
    // "%%" writes one percent sign and uses no argument.
    if (index < pattern.size() && pattern[index] == '%') {
      result += '%';
      ++index;
      continue;
    }
    Spec spec;
    int number = ReadNumber(pattern, index, cursor);
    // A number followed by ':' is a zero-based argument index rather than a width, so "%1:s"
    // formats the second argument.
    if (index < pattern.size() && pattern[index] == ':') {
      if (number < 0) InvalidFormat(pattern);
      cursor.Seek(size_t(number));
      ++index;
      number = -1;
    }
    // A '-' is recognised only where no width has been read yet, so "%-5d" aligns left while
    // "%5-d" is invalid.
    if (number < 0) {
      if (index < pattern.size() && pattern[index] == '-') {
        spec.leftAlign = true;
        ++index;
      }
      number = ReadNumber(pattern, index, cursor);
    }
    spec.width = number;
    if (index < pattern.size() && pattern[index] == '.') {
      ++index;
      spec.precision = ReadNumber(pattern, index, cursor);
      // A '.' with no digits after it means precision 0.
      if (spec.precision < 0) spec.precision = 0;
    }
    if (index >= pattern.size()) InvalidFormat(pattern);
    // OR-ing 0x20 lowercases the letter, so %D behaves like %d.
    spec.type = char(pattern[index++] | 0x20);
    // The value is taken only after the spec is parsed, so arguments for "*" come before it in the
    // list.
    const FormatArg::Value& value = cursor.Next();
    std::string text;
    switch (spec.type) {
      case 'd': case 'u': case 'x': text = FormatInteger(value, spec, pattern); break;
      case 'e': case 'f': case 'g': case 'n': case 'm': text = FloatText(value, spec, pattern, settings); break;
      case 's': text = StringText(value, spec, pattern); break;
      case 'p': text = FormatPointer(value, pattern); break;
      default: InvalidFormat(pattern);
    }
    result += Pad(std::move(text), spec);
  }
  return result;
}

std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args) {
  return Format(pattern, args, DefaultFormatSettings());
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

// The decimal digits are ASCII, so each char widens to one char16_t.
std::u16string IntToWideStr(int64_t value) {
  std::string text = std::to_string(value);
  return std::u16string(text.begin(), text.end());
}
