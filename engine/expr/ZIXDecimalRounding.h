// Rounding binary floating-point values to decimal places.
//
// A binary float rarely holds a decimal fraction exactly: 2.345 is stored as
// 2.34499999999999997..., so naive rounding to two places sends many ties the
// wrong way. DecimalRound rounds an 80-bit extended value to a number of
// decimal fraction digits under one of ten rules and treats a value lying
// within a stated relative error of a tie (or, for the directed rules, of a
// whole number of units) as exactly that tie or whole number. The SQL
// function ROUND uses it with the error bound of doubles.
#pragma once

#include <array>
#include <cstdint>

enum tDecimalRoundingCtrl : uint8_t {
  drNone,      // no rounding
  drHalfEven,  // to nearest, ties to the even neighbour
  drHalfPos,   // to nearest, ties toward positive
  drHalfNeg,   // to nearest, ties toward negative
  drHalfDown,  // to nearest, ties toward zero
  drHalfUp,    // to nearest, ties away from zero
  drRndNeg,    // toward negative (floor)
  drRndPos,    // toward positive (ceiling)
  drRndDown,   // toward zero (truncate)
  drRndUp,     // away from zero
};
constexpr int DecimalRoundingCtrlCount = drRndUp + 1;

// Short name and description of a rounding rule (trailing blanks belong to
// the texts).
struct TDecimalRoundingCtrlStr {
  const char* Abbr;
  const char* Dscr;
};
extern const std::array<TDecimalRoundingCtrlStr, DecimalRoundingCtrlCount> DecimalRoundingCtrlStrs;

// The layout of an 80-bit extended value: the 64-bit mantissa with its
// explicit integer bit, then the sign bit and the 15-bit exponent.
#pragma pack(push, 1)
struct TExtPackedRec {
  uint64_t Man;
  uint16_t Exp;
};
#pragma pack(pop)
static_assert(sizeof(TExtPackedRec) == 10);

// The exponent bits of TExtPackedRec::Exp; all set for NaNs and infinities.
constexpr uint16_t ExtExpBits = 0x7FFF;

// The relative error DecimalRoundDbl tolerates: the double whose bits are
// 0x3CC3C0000001E5ED, about 2.47 units of the last place of a double.
extern const double DoubleMaxRelErr;

// Rounds `value` to `ndfd` decimal fraction digits (negative for tens,
// hundreds ...) under `ctrl`, treating values within `maxRelErr` (relative)
// of a tie as the tie. Where that error reaches half a unit of the place
// rounded to, the value is rounded exactly as it is held. NaNs, infinities and drNone give `value` unchanged;
// so does a value whose scaled form leaves the range of a 64-bit integer (it
// has no digits left to round at that place), and one whose rounded form
// would not be finite.
long double DecimalRound(long double value, int32_t ndfd, double maxRelErr, tDecimalRoundingCtrl ctrl);
// DecimalRound with the error bound of doubles.
long double DecimalRoundDbl(double value, int32_t ndfd, tDecimalRoundingCtrl ctrl);

// True for NaNs and for both infinities: every exponent bit set and a
// mantissa that is not zero.
bool IsNAN(long double ext);
