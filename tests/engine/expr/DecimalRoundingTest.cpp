/*
 * Checks DecimalRound and its double wrapper DecimalRoundDbl under the rounding rules named by
 * tDecimalRoundingCtrl. Values such as 2.345 are held in binary just below the tie, and the tests
 * expect them to round as the written decimal would. Both sides are compared after converting to
 * double. Further tests check edge cases: zero results keep no sign, infinities, NaN and drNone
 * pass through, and scaled values past 64 bits come back unchanged. Large values, where the error
 * bound would span half a unit, are rounded as held. The file also checks IsNAN and the rule
 * description table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/expr/ZIXDecimalRounding.h"

namespace {

struct RoundCase {
  // Places after the decimal point. A negative count rounds to tens or hundreds, so −2 turns 1250
  // into 1200 under half-even.
  double Value;
  int32_t Digits;
  tDecimalRoundingCtrl Ctrl;
  long double Expected;
};

// The expected results are the decimal numbers rounded in double, which is
// what the rounded extended value is compared with after the same rounding.
const RoundCase RoundCases[] = {
    {2.345, 2, drHalfEven, 2.34},   {2.345, 2, drHalfUp, 2.35},     {2.355, 2, drHalfEven, 2.36},
    {-2.345, 2, drHalfUp, -2.35},   {-2.345, 2, drHalfDown, -2.34}, {-2.345, 2, drHalfPos, -2.34},
    {-2.345, 2, drHalfNeg, -2.35},  {2.345, 2, drHalfPos, 2.35},    {2.345, 2, drHalfNeg, 2.34},
    {2.345, 2, drHalfDown, 2.34},   {2.5, 0, drHalfEven, 2},        {3.5, 0, drHalfEven, 4},
    {-2.5, 0, drHalfEven, -2},      {2.3, 2, drRndNeg, 2.3},        {2.31, 1, drRndPos, 2.4},
    {-2.31, 1, drRndDown, -2.3},    {-2.31, 1, drRndUp, -2.4},      {2.31, 1, drRndNeg, 2.3},
    {-2.31, 1, drRndNeg, -2.4},     {-2.31, 1, drRndPos, -2.3},     {2.31, 1, drRndDown, 2.3},
    {2.31, 1, drRndUp, 2.4},        {1250, -2, drHalfEven, 1200},   {1350, -2, drHalfEven, 1400},
    {1234, -2, drHalfEven, 1200},   {2.1, 0, drRndPos, 3},          {0.4, 0, drHalfUp, 0},
    {-0.4, 0, drHalfUp, 0},         {7, 0, drRndUp, 7},             {1.005, 2, drHalfUp, 1.01},
    {5, -4932, drHalfEven, 0},      {5, -6000, drRndUp, 0},
};

// The cases show the rules. HalfUp and HalfDown send ties away from or towards zero (−2.345 gives
// −2.35 or −2.34). HalfPos and HalfNeg send ties towards +∞ or −∞. RndUp and RndDown move away
// from or towards zero, and RndPos and RndNeg act as ceiling and floor. A place far above the
// value, such as −4932, gives 0.
TEST(DecimalRoundingTest, RoundsEachRuleAsTheDecimalValueWouldBe) {
  for (const RoundCase& c : RoundCases) {
    long double result = DecimalRoundDbl(c.Value, c.Digits, c.Ctrl);
    EXPECT_EQ(double(result), double(c.Expected))
        << c.Value << " to " << c.Digits << " digits, " << DecimalRoundingCtrlStrs[c.Ctrl].Abbr;
  }
}

TEST(DecimalRoundingTest, ZeroResultsAreUnsigned) {
  // −0.4 rounds to +0, not −0.
  EXPECT_FALSE(std::signbit(DecimalRoundDbl(-0.4, 0, drHalfUp)));
  EXPECT_FALSE(std::signbit(DecimalRoundDbl(-0.4, 0, drHalfEven)));
}

TEST(DecimalRoundingTest, NonFiniteValuesAndNoRoundingPassUnchanged) {
  const long double inf = std::numeric_limits<long double>::infinity();
  EXPECT_EQ(DecimalRound(inf, 2, DoubleMaxRelErr, drHalfEven), inf);
  EXPECT_EQ(DecimalRound(-inf, 2, DoubleMaxRelErr, drHalfUp), -inf);
  EXPECT_TRUE(std::isnan(DecimalRound(std::numeric_limits<long double>::quiet_NaN(), 2, 0, drRndUp)));
  // drNone returns the input as it came, with no digits dropped.
  EXPECT_EQ(DecimalRoundDbl(2.345678, 2, drNone), (long double)2.345678);
}

// Rounding at a place beyond the 64-bit range of the scaled value leaves
// the value as it is instead of overflowing the integer conversion.
TEST(DecimalRoundingTest, ScaledValuesBeyondSixtyFourBitsAreReturnedUnchanged) {
  EXPECT_EQ(DecimalRoundDbl(1e300, 2, drHalfEven), (long double)1e300);
  // 1e19 is above the int64 maximum of about 9.22e18, so it comes back as it is even under
  // drRndUp.
  EXPECT_EQ(DecimalRoundDbl(1e19, 0, drRndUp), (long double)1e19);
  EXPECT_EQ(DecimalRoundDbl(2.5, 5000, drHalfEven), 2.5L);
  EXPECT_EQ(DecimalRoundDbl(2.5, INT32_MAX, drHalfUp), 2.5L);
  EXPECT_EQ(DecimalRoundDbl(-9.2e18, 0, drHalfEven), (long double)-9.2e18);
  const long double largest = std::numeric_limits<long double>::max();
  EXPECT_EQ(DecimalRound(largest, -4932, 0, drRndUp), largest);
}

// Where the tolerated error covers half a unit or more, the tolerance would
// move whole units; such values are rounded exactly as they are held.
TEST(DecimalRoundingTest, LargeValuesAreRoundedWithoutMovingWholeUnits) {
  // Above 2^53 doubles are spaced by 2 or more, and by 16 near 1e17, so these values are already
  // whole and must not move.
  EXPECT_EQ(DecimalRoundDbl(1e17, 0, drHalfEven), (long double)1e17);
  EXPECT_EQ(DecimalRoundDbl(1e17 + 16, 0, drRndDown), (long double)(1e17 + 16));
  EXPECT_EQ(double(DecimalRoundDbl(123456789012.345, 4, drHalfEven)), 123456789012.345);
  EXPECT_EQ(double(DecimalRoundDbl(123456789012.345, 2, drHalfEven)), 123456789012.34);
  // Near 1e15 doubles are spaced 0.125 apart, so 1e15+0.5 is an exact tie. Half-even keeps the
  // even 1e15, and half-up moves away from zero to 1e15+1.
  EXPECT_EQ(DecimalRoundDbl(1e15 + 0.5, 0, drHalfEven), (long double)1e15);
  EXPECT_EQ(DecimalRoundDbl(1e15 + 0.5, 0, drHalfUp), (long double)(1e15 + 1));
  EXPECT_EQ(DecimalRoundDbl(-(1e15 + 0.5), 0, drHalfUp), (long double)-(1e15 + 1));
  EXPECT_EQ(DecimalRoundDbl(-(1e15 + 0.25), 0, drRndNeg), (long double)-(1e15 + 1));
  EXPECT_EQ(DecimalRoundDbl(-(1e15 + 0.25), 0, drRndDown), (long double)-1e15);
  EXPECT_EQ(DecimalRoundDbl(1e15 + 0.25, 0, drRndPos), (long double)(1e15 + 1));
  EXPECT_EQ(DecimalRoundDbl(1e15 + 0.75, 0, drHalfNeg), (long double)(1e15 + 1));
}

TEST(DecimalRoundingTest, IsNanHoldsForNaNsAndInfinitiesOnly) {
  // IsNAN also holds for both infinities. Finite values, the largest and the denormals included,
  // give false.
  EXPECT_TRUE(IsNAN(std::numeric_limits<long double>::quiet_NaN()));
  EXPECT_TRUE(IsNAN(std::numeric_limits<long double>::infinity()));
  EXPECT_TRUE(IsNAN(-std::numeric_limits<long double>::infinity()));
  EXPECT_FALSE(IsNAN(0.0L));
  EXPECT_FALSE(IsNAN(std::numeric_limits<long double>::max()));
  EXPECT_FALSE(IsNAN(std::numeric_limits<long double>::denorm_min()));
}

TEST(DecimalRoundingTest, ErrorBoundOfDoublesIsItsBitPattern) {
  // The description string keeps its trailing space, so it must match exactly.
  EXPECT_DOUBLE_EQ(DoubleMaxRelErr, 5.481726184209375e-16);
  EXPECT_EQ(std::string(DecimalRoundingCtrlStrs[drHalfEven].Dscr),
            "Round to nearest or to even whole number (a.k.a Bankers) ");
  EXPECT_EQ(std::string(DecimalRoundingCtrlStrs[drRndUp].Abbr), "RndUp");
}

}  // namespace
