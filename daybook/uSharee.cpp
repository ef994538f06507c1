#include "daybook/uSharee.h"

#include <cmath>

#include "daybook/HomeZone.h"
#include "daybook/TextNumbers.h"
#include "daybook/utSolarDate.h"
#include "platform/os/Exceptions.h"
#include "platform/os/Format.h"

namespace {

// The zone the model's sidereal-time constant is set for: +3:30, in hours.
constexpr double ModelZoneHours = 3.5;
// The solar year whose 1 Farvardin is day 1 of the model's day count.
constexpr uint16_t ModelEpochYear = 1385;

constexpr int64_t SecondsPerDay = 86400;

// Solar depressions below the horizon, as zenith angles in degrees.
constexpr double SunRiseZenith = 90.833;
constexpr double MorningPrayZenith = 108;
constexpr double EveningPrayZenith = 94.3;

// The platform's integer part: truncation toward zero.
double Floor(double x) { return std::trunc(x); }
double mod2(double a, double b) { return a - b * Floor(a / b); }
// x reduced into [0, a).
double rRound(double x, double a) {
  double r = mod2(x, a);
  return r < 0 ? r + a : r;
}
double sind(double x) { return std::sin(x * PI / 180); }
double cosd(double x) { return std::cos(x * PI / 180); }
double tand(double x) { return std::tan(x * PI / 180); }
double atand(double x) { return std::atan(x) * 180 / PI; }
double asind(double x) { return std::asin(x) * 180 / PI; }
double acosd(double x) { return std::acos(x) * 180 / PI; }
int sgn(double n) { return (n > 0) - (n < 0); }
double ATan2(double y, double x) {
  if (x > 0) return std::atan(y / x);
  if (x < 0) return std::atan(y / x) + PI;
  return sgn(y) * PI / 2;
}

[[noreturn]] void NeverReached() { throw EInvalidOp("Invalid floating point operation"); }

// Hour angle (hours) at which the sun stands at zenith distance z, for
// declination delta and latitude phi; raises when the sun never gets there.
double loc2hor(double z, double delta, double phi) {
  double cosine = (cosd(z) - sind(delta) * sind(phi)) / (cosd(delta) * cosd(phi));
  if (!(cosine >= -1 && cosine <= 1)) NeverReached();
  return acosd(cosine) / 15;
}

struct TSun {
  double Transit;      // hours, model zone
  double Declination;  // degrees
};

// The sun at hour h (model zone) of model day `day` (1 = 1 Farvardin 1385).
TSun sun(double day, double h, double lg) {
  double t = day + h / 24;
  double M = 0.98560026 * t + 74.2023;  // mean anomaly
  double L = 0.98564735 * t - 2.75043;  // mean longitude
  double S = Floor(t) * 0.065709824 + 8.3162159 + mod2(t, 1) * 24.06570984 + lg / 15;
  double e = 0.0167065;
  double node = 4.85131 - 0.052954 * t;
  double obliquity = 0.00256 * cosd(node) + 23.4384717;
  double eDegrees = 180 / PI * e;
  double E = M;  // Kepler's equation, four Newton steps
  for (int step = 0; step < 4; ++step) E = E - (E - eDegrees * sind(E) - M) / (1 - e * cosd(E));
  double nu = 2 * atand(std::sqrt((1 + e) / (1 - e)) * tand(E / 2));
  double lambda = L + nu - M - 0.00569 - 0.00479 * sind(node);
  double delta = asind(sind(obliquity) * sind(lambda));
  double alpha = 180 / PI * ATan2(cosd(obliquity) * sind(lambda), cosd(lambda));
  double H = S - alpha / 15;
  return {rRound(h - H, 24), delta};
}

enum class TSunEvent { Rise, Set, Morning, Noon, Evening };

struct TEventRule {
  double FirstGuess;  // hours
  double Zenith;      // degrees; unused at noon
  int Side;           // -1 before the transit, +1 after, 0 the transit
};

TEventRule RuleOf(TSunEvent event) {
  switch (event) {
    case TSunEvent::Rise: return {6, SunRiseZenith, -1};
    case TSunEvent::Set: return {18, SunRiseZenith, 1};
    case TSunEvent::Morning: return {4, MorningPrayZenith, -1};
    case TSunEvent::Noon: return {12, 0, 0};
    case TSunEvent::Evening: return {18.5, EveningPrayZenith, 1};
  }
  return {12, 0, 0};
}

double EventPass(const TEventRule& rule, double day, double h, double lg, double lat) {
  TSun position = sun(day, h, lg);
  if (rule.Side == 0) return position.Transit;
  return rRound(position.Transit + rule.Side * loc2hor(rule.Zenith, position.Declination, lat), 24);
}

// Hours the home zone is ahead of the model's zone on the Gregorian date.
double ZoneShiftHours(TDateTime date) {
  uint16_t year, month, day;
  DecodeDate(date, year, month, day);
  return HomeZone().OffsetOnDate(year, month, day) / 3600.0 - ModelZoneHours;
}

std::u16string EventTime(TSunEvent event, uint16_t year, uint16_t m, uint16_t d, double lg, double lat) {
  if (!std::isfinite(lg) || !std::isfinite(lat)) NeverReached();
  TDateTime date = EncodeDate(csPersian, year, m, d);
  double day = date - EncodeDate(csPersian, ModelEpochYear, 1, 1) + 1;
  TEventRule rule = RuleOf(event);
  double first = EventPass(rule, day, rule.FirstGuess, lg, lat);
  double hours = EventPass(rule, day, first, lg, lat) + ZoneShiftHours(date);
  return hms(hours < 0 ? hours + 24 : hours);
}

// Two characters from `position`; shorter (or empty) past the text's end.
std::u16string TwoAt(const std::u16string& text, size_t position) {
  return position < text.size() ? text.substr(position, 2) : std::u16string();
}

// HH:MM:SS as seconds since midnight.
int32_t SecondsOfDay(const std::u16string& time) {
  return StrToInt(TwoAt(time, 0)) * 3600 + StrToInt(TwoAt(time, 3)) * 60 + StrToInt(TwoAt(time, 6));
}

}  // namespace

std::u16string hms(double hours) {
  double x = Floor(hours * 3600);
  double h = Floor(x / 3600);
  double r = x - 3600 * h;
  double n = Floor(r / 60);
  double s = Floor(r - 60 * n);
  return PadTwo(int64_t(h)) + u":" + PadTwo(int64_t(n)) + u":" + PadTwo(int64_t(s));
}

std::u16string SunRise(uint16_t year, uint16_t m, uint16_t d, double lg, double lat) {
  return EventTime(TSunEvent::Rise, year, m, d, lg, lat);
}

std::u16string SunSet(uint16_t year, uint16_t m, uint16_t d, double lg, double lat) {
  return EventTime(TSunEvent::Set, year, m, d, lg, lat);
}

std::u16string MorningPray(uint16_t year, uint16_t m, uint16_t d, double lg, double lat) {
  return EventTime(TSunEvent::Morning, year, m, d, lg, lat);
}

std::u16string NoonPray(uint16_t year, uint16_t m, uint16_t d, double lg, double lat) {
  return EventTime(TSunEvent::Noon, year, m, d, lg, lat);
}

std::u16string EveningPray(uint16_t year, uint16_t m, uint16_t d, double lg, double lat) {
  return EventTime(TSunEvent::Evening, year, m, d, lg, lat);
}

std::u16string MidNightTime(const std::u16string& SunSetTime, const std::u16string& MorningPrayTime) {
  int64_t sunset = SecondsOfDay(SunSetTime);
  int64_t morning = SecondsOfDay(MorningPrayTime);
  int64_t middle = sunset + (morning - sunset + SecondsPerDay) / 2;
  return IntToWideStr(middle / 3600) + u":" + IntToWideStr(middle % 3600 / 60) + u":" +
         IntToWideStr(middle % 60);
}
