// Message formatting with typed arguments.
//
// Format takes a pattern in the classic "%s %d %.5d %5d %x %f %g %e %n %m %u
// %%" language ([index:][-][width][.precision]type, width or precision may
// be "*") and a list of typed arguments. An argument of the wrong kind for
// its specifier, or too few arguments, raises EConvertError; nothing is
// ever read from a variadic call stack, so user data in an argument can
// never change what is read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

struct FormatSettings;

class FormatArg {
 public:
  using Value = std::variant<int64_t, uint64_t, long double, std::string, std::u16string, const void*>;

  FormatArg(int32_t v) : FValue(int64_t(v)) {}
  FormatArg(int64_t v) : FValue(v) {}
  FormatArg(long long v) : FValue(int64_t(v)) {}
  FormatArg(uint32_t v) : FValue(int64_t(v)) {}
  FormatArg(uint64_t v) : FValue(v) {}
  FormatArg(unsigned long long v) : FValue(uint64_t(v)) {}
  FormatArg(int16_t v) : FValue(int64_t(v)) {}
  FormatArg(uint16_t v) : FValue(int64_t(v)) {}
  FormatArg(double v) : FValue((long double)v) {}
  FormatArg(long double v) : FValue(v) {}
  FormatArg(const char* v) : FValue(std::string(v ? v : "")) {}
  FormatArg(std::string v) : FValue(std::move(v)) {}
  FormatArg(std::string_view v) : FValue(std::string(v)) {}
  FormatArg(std::u16string v) : FValue(std::move(v)) {}
  FormatArg(const char16_t* v) : FValue(std::u16string(v ? v : u"")) {}
  FormatArg(const void* v) : FValue(v) {}

  const Value& Get() const { return FValue; }

 private:
  Value FValue;
};

// Formats with the process-wide settings (DefaultFormatSettings).
std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args);
std::string Format(std::string_view pattern, std::initializer_list<FormatArg> args,
                   const FormatSettings& settings);

// The general float form: shortest fixed text when the value has at most
// `precision` digits before the point and is at least 0.00001 in size,
// else d.dddE[-]x; trailing zeros dropped; the settings' decimal separator.
std::u16string FloatToGeneralText(long double value, int precision, const FormatSettings& settings);

// The platform's integer-to-text routines.
std::string IntToStr(int64_t value);
std::u16string IntToWideStr(int64_t value);
