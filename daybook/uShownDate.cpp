#include "daybook/uShownDate.h"

#include <cmath>
#include <cstdlib>

#include "daybook/TextNumbers.h"
#include "daybook/utSolarDate.h"
#include "platform/os/Format.h"

namespace {

// Days of the model's lunar year: twelve months of 30 and 29 days.
constexpr int32_t LunarYearDays = 354;
// Lunar years per solar year (the ratio of their lengths).
constexpr long double LunarYearsPerSolarYear = 1.030689L;
// Fraction of a lunar year by which the lunar years run ahead of the
// solar year count: the lunar year starts this much before Y x ratio.
constexpr double LunarYearOffset = 0.3665;

int32_t LunarMonthDays(int32_t month) { return month % 2 == 1 ? 30 : 29; }

// Nearest integer, ties to the even one.
int32_t RoundHalfEven(double x) {
  double whole = std::floor(x);
  double fraction = x - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2) != 0)) whole += 1;
  return int32_t(whole);
}

uint16_t SolarMonthDays(uint16_t year, uint16_t month) {
  if (month <= 6) return 31;
  if (month <= 11) return 30;
  return IsLeapYear(csPersian, year) ? 30 : 29;
}

// One day forward (+1) or back (-1) in the solar calendar.
void StepOneDay(uint16_t& year, uint16_t& month, uint16_t& day, int32_t step) {
  int32_t next = int32_t(day) + step;
  uint16_t length = SolarMonthDays(year, month);
  if (next >= 1 && next <= length) {
    day = uint16_t(next);
  } else if (next > length) {
    day = uint16_t(next - length);
    if (++month > 12) {
      month = 1;
      ++year;
    }
  } else {
    if (--month < 1) {
      month = 12;
      --year;
    }
    day = SolarMonthDays(year, month);
  }
}

}  // namespace

void ShamsiToGhamari(uint16_t& Y, uint16_t& M, uint16_t& D) {
  uint16_t dayOfYear = DaysToDate(csPersian, Y, M, D);
  if (dayOfYear == 0) return;
  double F = double(Y * LunarYearsPerSolarYear);
  int32_t L = int32_t(std::floor(F));
  int32_t offset = RoundHalfEven((F - LunarYearOffset - L) * LunarYearDays);
  // Days since the start of lunar year L, 0-based; early in a solar year
  // this may fall in the lunar year before, late in it in the one after.
  int32_t days = offset + dayOfYear;
  int32_t years = days >= 0 ? days / LunarYearDays : -((LunarYearDays - 1 - days) / LunarYearDays);
  L += years;
  days -= years * LunarYearDays;
  int32_t month = 1;
  while (days >= LunarMonthDays(month)) days -= LunarMonthDays(month++);
  Y = uint16_t(L);
  M = uint16_t(month);
  D = uint16_t(days + 1);
}

void ShamsiToGhamari2(uint16_t& Y, uint16_t& M, uint16_t& D, TLunarDayTable& table) {
  uint16_t lunarYear, lunarMonth, lunarDay;
  if (table.FindLunarDate(Y, M, D, lunarYear, lunarMonth, lunarDay)) {
    Y = lunarYear;
    M = lunarMonth;
    D = lunarDay;
    return;
  }
  ShamsiToGhamari(Y, M, D);
}

TMonthLunarDays::TMonthLunarDays(uint16_t year, uint16_t month, TLunarDayTable& other)
    : FYear(year), FMonth(month), FOther(other) {}

void TMonthLunarDays::Add(int32_t day, uint16_t lunarYear, uint16_t lunarMonth, uint16_t lunarDay) {
  // A day no solar month has is no day the month's days ask for.
  if (day < 0 || size_t(day) >= DaySlots || FDays[size_t(day)].has_value()) return;
  FDays[size_t(day)] = TLunarDate{lunarYear, lunarMonth, lunarDay};
}

bool TMonthLunarDays::FindLunarDate(uint16_t year, uint16_t month, uint16_t day, uint16_t& lunarYear,
                                    uint16_t& lunarMonth, uint16_t& lunarDay) {
  if (year != FYear || month != FMonth) return FOther.FindLunarDate(year, month, day, lunarYear, lunarMonth, lunarDay);
  if (day >= DaySlots || !FDays[day].has_value()) return false;
  lunarYear = FDays[day]->Year;
  lunarMonth = FDays[day]->Month;
  lunarDay = FDays[day]->Day;
  return true;
}

void NextPriorDay(TShownDate& shown, uint16_t Year, uint16_t Month, uint16_t Day, int32_t DayCount,
                  TLunarDayTable& table) {
  int32_t step = DayCount < 0 ? -1 : 1;
  for (int64_t left = std::llabs(int64_t(DayCount)); left > 0; --left) StepOneDay(Year, Month, Day, step);
  shown.CalYear = Year;
  shown.CalMonth = Month;
  shown.CalDay = Day;
  uint16_t year = Year, month = Month, day = Day;
  PersianToGregorian(year, month, day);
  shown.CalYearM = year;
  shown.CalMonthM = int16_t(month);
  shown.CalDayM = day;
  year = Year, month = Month, day = Day;
  ShamsiToGhamari2(year, month, day, table);
  shown.CalYearGH = year;
  shown.CalMonthGH = int16_t(month);
  shown.CalDayGH = day;
  shown.CalDate = IntToWideStr(Year) + u"/" + PadTwo(Month) + u"/" + PadTwo(Day);
}

uint16_t DayCountInDate(uint16_t D, uint16_t M) {
  return M <= 6 ? uint16_t(D + 31 * (M - 1)) : uint16_t(D + 30 * (M - 1) + 6);
}
