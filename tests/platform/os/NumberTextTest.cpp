/*
 * Tests the text and number conversions: integers with decimal or hex prefixes, floats and
 * currency read with the decimal separator from FormatSettings, and the text written back out.
 * Currency keeps its value in Scaled as the number times 10000, rounding halves to even. Malformed
 * or out-of-range text throws EConvertError, while a float outside the currency range throws
 * EOverflow.
 */
#include "platform/os/NumberText.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/os/Exceptions.h"
#include "platform/os/FormatSettings.h"

namespace {

// Default settings with only the separator changed; the tests use a default FormatSettings as the
// dot form.
FormatSettings CommaDecimals() {
  FormatSettings settings;
  settings.DecimalSeparator = u',';
  return settings;
}

}  // namespace

TEST(NumberText, IntegersInRangeAndOutOfIt) {
  EXPECT_EQ(StrToInt("300"), 300);
  EXPECT_EQ(StrToInt("  -42"), -42);
  EXPECT_EQ(StrToInt("+7"), 7);
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  EXPECT_EQ(StrToInt("2147483647"), INT32_MAX);
  // The prefixes '$' and "0x" read hex, and an all-ones 32-bit pattern gives -1.
  EXPECT_EQ(StrToInt("$1F"), 31);
  EXPECT_EQ(StrToInt("0xFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64("5000000000"), 5000000000LL);
  EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(StrToInt(u"12"), 12);
  // Leading blanks are accepted, but a trailing blank ("12 ") is not.
  for (const char* bad : {"", " ", "-", "2147483648", "-2147483649", "12 ", "1.5", "abc", "$", "0x1G"})
    EXPECT_THROW(StrToInt(bad), EConvertError) << bad;
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

TEST(NumberText, FloatsUseTheGivenSeparator) {
  FormatSettings dot;
  EXPECT_EQ(StrToFloat("1.5", dot), 1.5L);
  // Floats, unlike integers, accept blanks on both sides.
  EXPECT_EQ(StrToFloat(" -2.25e2 ", dot), -225.0L);
  EXPECT_EQ(StrToFloat(".5", dot), 0.5L);
  EXPECT_EQ(StrToFloat("0", dot), 0.0L);
  EXPECT_EQ(StrToFloat("1,5", CommaDecimals()), 1.5L);
  EXPECT_THROW(StrToFloat("1,5", dot), EConvertError);
  EXPECT_THROW(StrToFloat("1.5", CommaDecimals()), EConvertError);
  for (const char* bad : {"", ".", "1e", "1.2.3", "e5", "1e99999", "- 1"})
    EXPECT_THROW(StrToFloat(bad, dot), EConvertError) << bad;
}

TEST(NumberText, CurrencyParsesExactlyAndRoundsToEven) {
  FormatSettings dot;
  // Scaled is the value times 10000, so 2.5 gives 25000.
  EXPECT_EQ(StrToCurr(u"2.5", dot).Scaled, 25000);
  // 0.5 of the last place rounds to even (0), 1.5 rounds to 2, and anything past the half rounds
  // up: 0.51 gives 1.
  EXPECT_EQ(StrToCurr(u"0.00005", dot).Scaled, 0);
  EXPECT_EQ(StrToCurr(u"0.00015", dot).Scaled, 2);
  EXPECT_EQ(StrToCurr(u"0.000051", dot).Scaled, 1);
  // -12345.6 rounds away from zero, to -12346.
  EXPECT_EQ(StrToCurr(u"-1.23456", dot).Scaled, -12346);
  EXPECT_EQ(StrToCurr(u"1e2", dot).Scaled, 1000000);
  // The exact int64 bounds are accepted; one unit past them throws.
  EXPECT_EQ(StrToCurr(u"922337203685477.5807", dot).Scaled, INT64_MAX);
  EXPECT_EQ(StrToCurr(u"-922337203685477.5808", dot).Scaled, INT64_MIN);
  EXPECT_THROW(StrToCurr(u"922337203685477.5808", dot), EConvertError);
  EXPECT_THROW(StrToCurr(u"1e30", dot), EConvertError);
  EXPECT_EQ(StrToCurr(u"3,75", CommaDecimals()).Scaled, 37500);
}

TEST(NumberText, FloatToCurrencyChecksItsRange) {
  EXPECT_EQ(FloatToCurr(2.5L).Scaled, 25000);
  EXPECT_EQ(FloatToCurr(0.00005L).Scaled, 0);  // half of the last place rounds to even
  EXPECT_EQ(FloatToCurr(-1.5L).Scaled, -15000);
  // 1e16 times 10000 is 1e20, far past int64's roughly 9.22e18.
  EXPECT_THROW(FloatToCurr(1e16L), EOverflow);
  EXPECT_THROW(FloatToCurr(std::numeric_limits<long double>::quiet_NaN()), EOverflow);
  EXPECT_EQ(CurrToFloat({25000}), 2.5L);
}

TEST(NumberText, TextOfNumbers) {
  FormatSettings dot;
  EXPECT_EQ(FloatToStr(1.5L, dot), u"1.5");
  EXPECT_EQ(FloatToStr(1.5L, CommaDecimals()), u"1,5");
  EXPECT_EQ(FloatToStr(-0.1L, dot), u"-0.1");
  // Large values are written in exponent form with a capital E.
  EXPECT_EQ(FloatToStr(1e20L, dot), u"1E20");
  EXPECT_EQ(CurrToStr({25000}, dot), u"2.5");
  // Trailing zeros of the fraction are dropped, and a whole number has no separator.
  EXPECT_EQ(CurrToStr({1000000}, dot), u"100");
  EXPECT_EQ(CurrToStr({-12345}, CommaDecimals()), u"-1,2345");
  // INT64_MIN prints in full.
  EXPECT_EQ(CurrToStr({INT64_MIN}, dot), u"-922337203685477.5808");
}
