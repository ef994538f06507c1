/*
 * Checks Format, a formatter that takes a list of FormatArg, together with FloatToGeneralText. The
 * tests cover what each specifier produces, the EConvertError raised on mismatches, and that
 * separators come from FormatSettings rather than from the C locale.
 */
#include "platform/os/Format.h"

#include <gtest/gtest.h>

#include <clocale>

#include "platform/os/Exceptions.h"
#include "platform/os/FormatSettings.h"

TEST(Format, Specifiers) {
  struct Case {
    const char* pattern;
    std::initializer_list<FormatArg> args;
    const char* expected;
  };
  // "%u" of -1 shows the value is taken as 32-bit unsigned. "%1:s" selects an argument by index,
  // "%*d" takes its width from the arguments, "%f" defaults to 2 decimals, "%n" groups thousands,
  // and "%g" switches to an uppercase exponent.
  const Case cases[] = {
      {"%.5d", {2011}, "02011"},
      {"%5d", {2011}, " 2011"},
      {"%-5d|", {42}, "42   |"},
      {"%d", {int64_t(-9000000000)}, "-9000000000"},
      {"%.3d", {-7}, "-007"},
      {"%x", {255}, "FF"},
      {"%u", {-1}, "4294967295"},
      {"%s and %s", {"a", std::u16string(u"b")}, "a and b"},
      {"%.2s", {"abc"}, "ab"},
      {"%1:s %0:s", {"x", "y"}, "y x"},
      {"%*d", {4, 7}, "   7"},
      {"100%%", {}, "100%"},
      {"%f", {1.5}, "1.50"},
      {"%.1f", {2.26}, "2.3"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%g", {0.1}, "0.1"},
      {"%g", {1e20}, "1E20"},
      {"%g", {123456.0}, "123456"},
      {"%g", {0.000001}, "1E-6"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format(c.pattern, c.args), c.expected) << c.pattern;
}

TEST(Format, MismatchesRaiseConvertErrors) {
  // Errors are raised for a wrong argument type, too few arguments, an unknown specifier and a
  // trailing lone %.
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s", {1}), EConvertError);
  EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
  EXPECT_THROW(Format("%", {1}), EConvertError);
}

TEST(Format, UsesTheGivenDecimalSeparator) {
  FormatSettings settings;
  settings.DecimalSeparator = u'/';
  EXPECT_EQ(Format("%.1f", {2.5}, settings), "2/5");
  EXPECT_EQ(FloatToGeneralText(2.5, 15, settings), u"2/5");
}

TEST(Format, IgnoresTheProcessLocale) {
  // A locale whose decimal character is a comma, if the machine has one.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = previous ? previous : "C";
  // The test tries two common comma-decimal locales; the expected text is the same whether or not
  // either switch worked.
  bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_EQ(Format("%.2f|%g|%e", {1.5, 0.25, 2.0}), "1.50|0.25|2.00000000000000E+000");
  // EXPECT_EQ does not return on failure, so the locale is always restored before the test ends.
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!switched) GTEST_LOG_(INFO) << "no comma-decimal locale installed; checked under the C locale";
}
