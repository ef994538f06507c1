#include "engine/expr/ZIXDecimalRounding.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

const std::array<TDecimalRoundingCtrlStr, DecimalRoundingCtrlCount> DecimalRoundingCtrlStrs{{
    {"None", "No rounding."},
    {"HalfEven", "Round to nearest or to even whole number (a.k.a Bankers) "},
    {"HalfPos", "Round to nearest or toward positive"},
    {"HalfNeg", "Round to nearest or toward negative"},
    {"HalfDown", "Round to nearest or toward zero"},
    {"HalfUp", "Round to nearest or away from zero"},
    {"RndNeg", "Round toward negative. (a.k.a. Floor) "},
    {"RndPos", "Round toward positive. (a.k.a. Ceil ) "},
    {"RndDown", "Round toward zero. (a.k.a. Trunc) "},
    {"RndUp", "Round away from zero."},
}};

const double DoubleMaxRelErr = std::bit_cast<double>(uint64_t(0x3CC3C0000001E5EDull));

namespace {

// 2^63: the first magnitude a signed 64-bit integer cannot hold.
constexpr long double Int64Limit = 9223372036854775808.0L;

// 10 to the power `exponent` by repeated multiplication in extended
// precision; stops once the power is infinite.
long double PowerOfTen(int64_t exponent) {
  long double power = 1;
  for (int64_t i = 0; i < exponent && std::isfinite(power); ++i) power *= 10;
  return power;
}

// Rounds to the nearest whole number, ties to even. False when the result
// does not fit a signed 64-bit integer (or `x` is not finite).
bool RoundToInt64(long double x, int64_t& result) {
  long double rounded = std::nearbyint(x);
  if (!(std::fabs(rounded) < Int64Limit)) return false;
  result = int64_t(rounded);
  return true;
}

// The rules that round the magnitude and give the value's sign back after.
bool WorksOnMagnitude(tDecimalRoundingCtrl ctrl) {
  return ctrl == drHalfDown || ctrl == drHalfUp || ctrl == drRndDown || ctrl == drRndUp;
}

// The scaled value `s` rounded under `ctrl` exactly as it is held, without a
// tolerance; `s` is not negative for the rules that work on the magnitude.
long double RoundWithoutTolerance(long double s, tDecimalRoundingCtrl ctrl) {
  const long double low = std::floor(s);
  const long double fraction = s - low;
  if (fraction == 0) return low;
  switch (ctrl) {
    case drHalfEven:
    case drHalfPos:
    case drHalfNeg:
    case drHalfDown:
    case drHalfUp:
      if (fraction != 0.5L) return fraction < 0.5L ? low : low + 1;
      if (ctrl == drHalfEven) return std::fmod(low, 2.0L) == 0 ? low : low + 1;
      return ctrl == drHalfPos || ctrl == drHalfUp ? low + 1 : low;
    case drRndNeg:
    case drRndDown: return low;
    case drRndPos:
    case drRndUp: return low + 1;
    default: return std::nearbyint(s);
  }
}

// The scaled value `s` with its scaled error `e` rounded under `ctrl`. The
// error term makes a value within the error of a tie behave as the tie; once
// it reaches half a unit it would swallow whole units (a value of about
// 10^15 rounded to whole numbers, or of 10^11 to four places), and the
// value is rounded as it is held instead.
bool RoundScaled(long double s, long double e, tDecimalRoundingCtrl ctrl, int64_t& i) {
  const long double half = 0.5L;
  if (WorksOnMagnitude(ctrl)) s = std::fabs(s);
  if (e >= half) return RoundToInt64(RoundWithoutTolerance(s, ctrl), i);
  switch (ctrl) {
    case drHalfEven:
      if (!RoundToInt64(s - e, i)) return false;
      return i % 2 == 0 || RoundToInt64(s + e, i);
    case drHalfPos:
    case drHalfUp: return RoundToInt64(s + e, i);
    case drHalfNeg:
    case drHalfDown: return RoundToInt64(s - e, i);
    case drRndNeg:
    case drRndDown: return RoundToInt64(s + (e - half), i);
    case drRndPos:
    case drRndUp: return RoundToInt64(s - (e - half), i);
    default: return RoundToInt64(s, i);
  }
}

}  // namespace

bool IsNAN(long double ext) {
  TExtPackedRec packed;
  std::memcpy(&packed, &ext, sizeof(packed));
  return (packed.Exp & ExtExpBits) == ExtExpBits && packed.Man != 0;
}

long double DecimalRound(long double value, int32_t ndfd, double maxRelErr, tDecimalRoundingCtrl ctrl) {
  if (IsNAN(value) || ctrl == drNone) return value;
  const long double m = PowerOfTen(std::abs(int64_t(ndfd)));
  const long double error = std::fabs(maxRelErr * value);
  const long double s = ndfd >= 0 ? value * m : value / m;
  const long double e = ndfd >= 0 ? error * m : error / m;
  int64_t i = 0;
  if (!RoundScaled(s, e, ctrl, i)) return value;
  // Zero stays an unsigned zero (and never becomes 0 times an infinite
  // power of ten).
  if (i == 0) return 0;
  long double result = ndfd >= 0 ? (long double)i / m : (long double)i * m;
  // Rounding away from zero next to the largest extended value has no
  // representable result; the value stays as it is.
  if (!std::isfinite(result)) return value;
  if (WorksOnMagnitude(ctrl) && value < 0) result = -result;
  return result;
}

long double DecimalRoundDbl(double value, int32_t ndfd, tDecimalRoundingCtrl ctrl) {
  return DecimalRound(value, ndfd, DoubleMaxRelErr, ctrl);
}
