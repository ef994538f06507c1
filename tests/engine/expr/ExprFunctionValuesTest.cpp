/*
 * Checks the engine's value functions one at a time: math, power and rounding, absolute value and
 * square, checked float arithmetic, string case, trim, length, position and substring, cast sizes,
 * date conversion and extraction, the current time, and MIME decoding. Each test calls a function
 * directly on variants built by the support helpers. It then compares the result's type and value,
 * or captures through NativeErrorOf the native code that a bad input raises. Random draws are
 * checked against a pinned environment that fixes the sequence, and against the shared default
 * source from several threads.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/expr/ZIXExprFunctionValues.h"
#include "platform/os/DateText.h"
#include "tests/engine/expr/FunctionTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/os/PinnedEnvironment.h"

namespace {

// Shorthand for an integer of a chosen field type, so tests can check that a function keeps a
// narrow type such as bftSignedInt8.
TZIXVariant Typed(TZIXBaseFieldType type, int64_t value) { return TypedInt(type, value); }
TZIXVariant Dbl(double value) { return DoubleValue(value); }


// Valid inputs give exact results. Every input outside a function's domain, NaN for COS included,
// raises 30135. An EXP result beyond the double range raises 30139, while EXP(-1000) underflows to
// 0 with no error.
TEST(ExprFunctionValuesTest, MathFunctionsRaiseOutsideTheirDomain) {
  EXPECT_DOUBLE_EQ(MathFunction("SQRT", 9), 3);
  EXPECT_DOUBLE_EQ(MathFunction("LOG", std::exp(2.0)), 2);
  EXPECT_DOUBLE_EQ(MathFunction("ACOS", 1), 0);
  EXPECT_DOUBLE_EQ(MathFunction("COS", 0), 1);
  EXPECT_EQ(NativeErrorOf([] { MathFunction("SQRT", -1); }), 30135);
  EXPECT_EQ(NativeErrorOf([] { MathFunction("LOG", 0); }), 30135);
  EXPECT_EQ(NativeErrorOf([] { MathFunction("LOG", -3); }), 30135);
  EXPECT_EQ(NativeErrorOf([] { MathFunction("ASIN", 1.5); }), 30135);
  EXPECT_EQ(NativeErrorOf([] { MathFunction("ACOS", -1.01); }), 30135);
  EXPECT_EQ(NativeErrorOf([] { MathFunction("COS", std::numeric_limits<double>::quiet_NaN()); }), 30135);
  EXPECT_EQ(NativeErrorOf([] { MathFunction("EXP", 1000); }), 30139);
  EXPECT_DOUBLE_EQ(MathFunction("EXP", -1000), 0);
}

TEST(ExprFunctionValuesTest, PowerCeilFloorSignAndRand) {
  EXPECT_DOUBLE_EQ(PowerFunction(2, 10), 1024);
  // 1.0 / 3 * 3 rounds to exactly 1.0 in double arithmetic, so the exponent is integral and (-8)^1
  // gives -8; with 0.5 the same base raises.
  EXPECT_DOUBLE_EQ(PowerFunction(-8, 1.0 / 3 * 3), -8);
  EXPECT_EQ(NativeErrorOf([] { PowerFunction(-8, 0.5); }), 30135);
  EXPECT_EQ(NativeErrorOf([] { PowerFunction(0, -1); }), 30135);
  EXPECT_EQ(NativeErrorOf([] { PowerFunction(10, 400); }), 30139);
  EXPECT_EQ(CeilFunction(2.1), 3);
  EXPECT_EQ(CeilFunction(-2.1), -2);
  EXPECT_EQ(FloorFunction(-2.1), -3);
  // 3e9 lies outside the 32-bit range (about ±2.1e9), so ceiling and floor raise 30139 rather than
  // returning a wrapped integer.
  EXPECT_EQ(NativeErrorOf([] { CeilFunction(3e9); }), 30139);
  EXPECT_EQ(NativeErrorOf([] { FloorFunction(-3e9); }), 30139);
  EXPECT_EQ(SignFunction(-0.5), -1);
  EXPECT_EQ(SignFunction(0), 0);
  EXPECT_EQ(SignFunction(7), 1);
  // With one choice or fewer RAND gives 0; the loop checks that RAND(3) stays within 0 to 2.
  EXPECT_EQ(RandFunction(1), 0);
  EXPECT_EQ(RandFunction(-5), 0);
  for (int i = 0; i < 50; ++i) {
    int32_t r = RandFunction(3);
    EXPECT_TRUE(r >= 0 && r < 3) << r;
  }
}

TEST(ExprFunctionValuesTest, RandDrawsFromTheEnvironment) {
  // The pinned environment hands out 12, 7 and INT32_MAX + 5 in turn, and each expected result is
  // that draw modulo the limit: 12 mod 10 = 2, 7 mod 10 = 7, (INT32_MAX + 5) mod INT32_MAX = 5.
  TPinnedEnvironment pinned({12, 7, uint64_t(INT32_MAX) + 5});
  TEnvironmentScope scope(pinned);
  EXPECT_EQ(RandFunction(10), 2);
  EXPECT_EQ(RandFunction(10), 7);
  EXPECT_EQ(RandFunction(INT32_MAX), 5);
  EXPECT_EQ(RandFunction(1), 0);  // no draw for a single choice
  // RAND(1) consumed nothing, so exactly three pinned values were taken.
  EXPECT_EQ(pinned.RandomDraws(), 3);
}

TEST(ExprFunctionValuesTest, RandFromSeveralThreadsStaysInRange) {
  // The default source is shared; under the thread sanitizer's eye or not,
  // concurrent draws must neither race nor leave the range.
  constexpr int Threads = 4, Draws = 2000;
  // Each thread writes only to its own vector, so the only state shared between threads is the
  // random source behind RandFunction.
  std::vector<std::vector<int32_t>> drawn(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < Draws; ++i) drawn[size_t(t)].push_back(RandFunction(1000));
    });
  for (std::thread& thread : threads) thread.join();
  std::set<int32_t> seen;
  for (const std::vector<int32_t>& values : drawn)
    for (int32_t value : values) {
      ASSERT_GE(value, 0);
      ASSERT_LT(value, 1000);
      seen.insert(value);
    }
  EXPECT_GT(seen.size(), 900u);  // 8000 draws of 1000 values miss almost none
}

// ABS keeps the operand's integer type, passes null through and turns numeric text into a double.
// It raises 30139 where the magnitude has no positive counterpart in that type: INT32_MIN for 32
// bits, -128 for 8 bits.
TEST(ExprFunctionValuesTest, AbsKeepsTheTypeAndNull) {
  TZIXVariant result;
  AbsFunction(result, IntValue(-5));
  EXPECT_EQ(result.DataType(), bftSignedInt32);
  EXPECT_EQ(result.AsInteger(), 5);
  AbsFunction(result, Typed(bftSignedInt8, -100));
  EXPECT_EQ(result.DataType(), bftSignedInt8);
  EXPECT_EQ(result.AsShortint(), 100);
  AbsFunction(result, Dbl(-2.5));
  EXPECT_EQ(result.AsDouble(), 2.5);
  AbsFunction(result, TZIXVariant(bftSignedInt32));
  EXPECT_TRUE(result.IsNull());
  AbsFunction(result, TextValue("-3.5"));
  EXPECT_EQ(result.DataType(), bftDouble);
  EXPECT_EQ(result.AsDouble(), 3.5);
  EXPECT_EQ(NativeErrorOf([&] { AbsFunction(result, IntValue(INT32_MIN)); }), 30139);
  EXPECT_EQ(NativeErrorOf([&] { AbsFunction(result, Typed(bftSignedInt8, -128)); }), 30139);
}

// 3 as a 16-bit integer squares to 9, still 16-bit; 1e200 squared would be 1e400, beyond the
// double range, so it raises 30139.
TEST(ExprFunctionValuesTest, SqrMultipliesInTheOperandsType) {
  TZIXVariant result;
  SqrFunction(result, Typed(bftSignedInt16, 3));
  EXPECT_EQ(result.DataType(), bftSignedInt16);
  EXPECT_EQ(result.AsSmallint(), 9);
  EXPECT_EQ(NativeErrorOf([&] { SqrFunction(result, Dbl(1e200)); }), 30139);
}

// Halves round to even: 2.5 gives 2, 3.5 gives 4, -7.5 gives -8. The result is a 32-bit integer
// when it fits and a double otherwise, so 1e30 stays a double, and 5e9 + 0.5 rounds to the even
// 5e9, also as a double.
TEST(ExprFunctionValuesTest, RoundGivesIntegersOrDoubles) {
  TZIXVariant result;
  RoundToInteger(result, Dbl(2.5));
  EXPECT_EQ(result.DataType(), bftSignedInt32);
  EXPECT_EQ(result.AsInteger(), 2);
  RoundToInteger(result, Dbl(3.5));
  EXPECT_EQ(result.AsInteger(), 4);
  RoundToInteger(result, Dbl(-7.5));
  EXPECT_EQ(result.AsInteger(), -8);
  RoundToInteger(result, Dbl(1e30));
  EXPECT_EQ(result.DataType(), bftDouble);
  EXPECT_EQ(result.AsDouble(), 1e30);
  RoundToInteger(result, Dbl(5e9 + 0.5));
  EXPECT_EQ(result.DataType(), bftDouble);
  EXPECT_EQ(result.AsDouble(), 5e9);
  // Keeping two digits of 2.345 gives 2.34 half-even and 2.35 half-up. A negative digit count
  // rounds left of the point, so 1234 at -2 gives 1200, and 1e300 at two digits comes back
  // unchanged.
  RoundToDigits(result, Dbl(2.345), IntValue(2), drHalfEven);
  EXPECT_EQ(result.AsDouble(), 2.34);
  RoundToDigits(result, Dbl(2.345), IntValue(2), drHalfUp);
  EXPECT_EQ(result.AsDouble(), 2.35);
  RoundToDigits(result, IntValue(1234), IntValue(-2), drHalfEven);
  EXPECT_EQ(result.AsDouble(), 1200);
  RoundToDigits(result, Dbl(1e300), IntValue(2), drHalfEven);
  EXPECT_EQ(result.AsDouble(), 1e300);
  // A null value or a null digit count raises 30016 instead of giving null.
  EXPECT_EQ(NativeErrorOf([&] { RoundToInteger(result, TZIXVariant(bftDouble)); }), 30016);
  EXPECT_EQ(NativeErrorOf([&] { RoundToDigits(result, Dbl(1), TZIXVariant(bftSignedInt32), drHalfUp); }), 30016);
  // Rounding the largest double upward at 300 digits left of the point exceeds the range and
  // raises 30139.
  EXPECT_EQ(NativeErrorOf([&] {
              RoundToDigits(result, Dbl(std::numeric_limits<double>::max()), IntValue(-300), drRndUp);
            }),
            30139);
}

// After the failed CheckedAdd the left operand still holds 1e308, so a raised overflow leaves the
// target untouched. Division by zero raises 30128 for doubles and integers alike.
TEST(ExprFunctionValuesTest, FloatArithmeticRaisesTheEnginesErrors) {
  TZIXVariant value = Dbl(1e308);
  EXPECT_EQ(NativeErrorOf([&] { CheckedAdd(value, Dbl(1e308)); }), 30139);
  EXPECT_EQ(value.AsDouble(), 1e308);
  EXPECT_EQ(NativeErrorOf([&] { CheckedMul(value, Dbl(10)); }), 30139);
  EXPECT_EQ(NativeErrorOf([&] { value.Division(Dbl(0)); }), 30128);
  TZIXVariant integer = IntValue(7);
  EXPECT_EQ(NativeErrorOf([&] { integer.Division(IntValue(0)); }), 30128);
}

// Case and trim change the value in place and keep its string kind. The wide value stays
// bftWideVarchar after tab, CR and LF are trimmed and it is upper-cased, and its caseless letters
// pass through as they are. Trimming a text of blanks leaves an empty string, not null.
TEST(ExprFunctionValuesTest, CaseAndTrimKeepTheStringKind) {
  TZIXVariant value = TextValue("  abC ");
  UpperCaseValue(value);
  EXPECT_EQ(value.AsAnsiString(), "  ABC ");
  TrimValue(value, true, false);
  EXPECT_EQ(value.AsAnsiString(), "ABC ");
  TrimValue(value, false, true);
  EXPECT_EQ(value.AsAnsiString(), "ABC");
  LowerCaseValue(value);
  EXPECT_EQ(value.AsAnsiString(), "abc");
  TZIXVariant wide = WideValue(u"\t\u0628\u0627 Ab\r\n");
  TrimValue(wide, true, true);
  UpperCaseValue(wide);
  EXPECT_EQ(wide.DataType(), bftWideVarchar);
  EXPECT_EQ(wide.AsWideString(), u"\u0628\u0627 AB");
  TZIXVariant blanks = TextValue("   ");
  TrimValue(blanks, true, true);
  EXPECT_FALSE(blanks.IsNull());
  EXPECT_EQ(blanks.StrLen(), 0);
}

// TextLength of null is 0, and of an integer it counts the characters of its text (123 gives 3).
// TextPosition is 1-based and gives 0 when the needle is absent or null; it works across narrow
// and wide operands and on integers read as text.
TEST(ExprFunctionValuesTest, LengthPositionAndSubstring) {
  EXPECT_EQ(TextLength(TZIXVariant(bftVarchar)), 0);
  EXPECT_EQ(TextLength(IntValue(123)), 3);
  EXPECT_EQ(TextLength(WideValue(u"\u0628\u0627")), 2);
  EXPECT_EQ(TextPosition(TextValue("b"), TextValue("abc")), 2);
  EXPECT_EQ(TextPosition(TextValue("x"), TextValue("abc")), 0);
  EXPECT_EQ(TextPosition(TZIXVariant(bftVarchar), TextValue("abc")), 0);
  EXPECT_EQ(TextPosition(TextValue("c"), WideValue(u"abc")), 3);
  EXPECT_EQ(TextPosition(IntValue(3), IntValue(123)), 3);

  struct Case {
    int32_t Start, Count;
    std::string Expected;
  };
  // A start below 1 counts as 1, so 0 and -5 both begin at 'a'. A count running past the end is
  // cut at the end, a start past the end or a negative count gives an empty string, and no case
  // gives null.
  const Case cases[] = {{0, 2, "ab"}, {5, 99, "ef"}, {7, 3, ""}, {2, -1, ""}, {1, 6, "abcdef"}, {-5, 3, "abc"}};
  for (const Case& c : cases) {
    TZIXVariant value = TextValue("abcdef");
    SubstringValue(value, c.Start, c.Count);
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(value.AsAnsiString(), c.Expected) << c.Start << " " << c.Count;
  }
  TZIXVariant wide = WideValue(u"\u0628\u0627\u0628");
  SubstringValue(wide, 2, 1);
  EXPECT_EQ(wide.AsWideString(), u"\u0627");
  TZIXVariant null(bftVarchar);
  SubstringValue(null, 1, 1);
  EXPECT_TRUE(null.IsNull());
  // 5000 characters are cut to DefaultCastStringLength, which must be 4096.
  TZIXVariant longText = TextValue(std::string(5000, 'x'));
  TruncateText(longText, DefaultCastStringLength);
  EXPECT_EQ(longText.StrLen(), 4096);
}

// Each operand type maps to the width of its text form, e.g. 11 for a 32-bit integer
// ("-2147483648") and 20 for a 64-bit one. A string type passes the given length through, and
// aftUnknown raises 30466.
TEST(ExprFunctionValuesTest, CastStringSizesByOperandType) {
  EXPECT_EQ(CastStringSize(aftInteger, 0), 11);
  EXPECT_EQ(CastStringSize(aftString, 30), 30);
  EXPECT_EQ(CastStringSize(aftAutoIncLargeint, 0), 20);
  EXPECT_EQ(CastStringSize(aftBoolean, 0), 5);
  EXPECT_EQ(CastStringSize(aftCurrency, 0), 21);
  EXPECT_EQ(CastStringSize(aftTimeStamp, 0), 26);
  EXPECT_EQ(CastStringSize(aftWideMemo, 0), 4096);
  EXPECT_EQ(CastStringSize(aftGuid, 0), 38);
  EXPECT_EQ(NativeErrorOf([] { CastStringSize(aftUnknown, 0); }), 30466);
}

// The result type follows the format: a time-only pattern gives bftTime, a date-only one bftDate,
// and both together bftDateTime; null text gives null.
TEST(ExprFunctionValuesTest, DateFunctions) {
  TZIXVariant result;
  TDateFormater time(u"HH24:NN"), date(u"YYYY-MM-DD"), both(u"YYYY-MM-DD HH24:NN");
  ToDateFunction(result, TextValue("12:30"), time);
  EXPECT_EQ(result.DataType(), bftTime);
  EXPECT_EQ(result.AsTTime(), EncodeTime(12, 30, 0, 0));
  ToDateFunction(result, TextValue("2010-05-01"), date);
  EXPECT_EQ(result.DataType(), bftDate);
  EXPECT_EQ(result.AsTDate(), EncodeDate(2010, 5, 1));
  ToDateFunction(result, TextValue("2010-05-01 13:45"), both);
  EXPECT_EQ(result.DataType(), bftDateTime);
  EXPECT_EQ(result.AsTDateTime(), EncodeDateTime(2010, 5, 1, 13, 45, 0, 0));
  ToDateFunction(result, TZIXVariant(bftVarchar), date);
  EXPECT_TRUE(result.IsNull());

  TZIXVariant moment(bftDateTime);
  moment.SetAsTDateTime(EncodeDateTime(2010, 5, 1, 13, 45, 0, 0));
  ToStringFunction(result, moment, both);
  EXPECT_EQ(result.DataType(), bftVarchar);
  EXPECT_EQ(result.AsAnsiString(), "2010-05-01 13:45");
  ToStringFunction(result, TZIXVariant(bftDateTime), both);
  EXPECT_TRUE(result.IsNull());

  // Every extracted part comes back as an unsigned 16-bit integer, and extracting from a null date
  // gives null.
  const std::pair<TZIXDateTimeExtractField, uint16_t> parts[] = {
      {dtefYear, 2010}, {dtefMonth, 5}, {dtefDay, 1}, {dtefHour, 13}, {dtefMinute, 45}, {dtefSecond, 0}};
  for (auto [field, expected] : parts) {
    ExtractFunction(result, moment, field);
    EXPECT_EQ(result.DataType(), bftUnsignedInt16);
    EXPECT_EQ(result.AsWord(), expected) << int(field);
  }
  ExtractFunction(result, TZIXVariant(bftDate), dtefMonth);
  EXPECT_TRUE(result.IsNull());
}

// The result is bracketed by readings taken just before and after; the 1e-8 tolerance is a
// fraction of a day, under a millisecond. The fixed moment then shows that bftDate keeps only the
// date and bftTime only the time.
TEST(ExprFunctionValuesTest, CurrentDateTimeIsNowInTheRequestedType) {
  TDateTime before = CurrentDateTime();
  TZIXVariant result;
  SetCurrentDateTime(result, CurrentDateTime(), bftDateTime);
  TDateTime after = CurrentDateTime();
  EXPECT_GE(result.AsTDateTime(), before - 1e-8);
  EXPECT_LE(result.AsTDateTime(), after + 1e-8);
  const TDateTime moment = EncodeDateTime(2024, 2, 29, 23, 59, 58, 0);
  SetCurrentDateTime(result, moment, bftDate);
  EXPECT_EQ(result.DataType(), bftDate);
  EXPECT_EQ(result.AsTDate(), EncodeDate(2024, 2, 29));
  SetCurrentDateTime(result, moment, bftTime);
  EXPECT_EQ(result.DataType(), bftTime);
  EXPECT_EQ(result.AsTTime(), EncodeTime(23, 59, 58, 0));
}

// Decoding text fills a blob; null text gives null.
TEST(ExprFunctionValuesTest, MimeToBinDecodesIntoABlob) {
  TZIXVariant result;
  MimeToBinFunction(result, TextValue("SGVsbG8="));
  EXPECT_EQ(result.DataType(), bftBlob);
  ASSERT_EQ(result.DataSize(), 6);
  EXPECT_EQ(std::string(static_cast<const char*>(result.pData()), 5), "Hello");
  MimeToBinFunction(result, TZIXVariant(bftVarchar));
  EXPECT_TRUE(result.IsNull());
}

}  // namespace
