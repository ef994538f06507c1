/*
 * Converts between Gregorian dates, times of day and the day-count date-time, and writes a date as
 * text. Dates pass through the day number: EncodeDayNumber counts the days up to a date,
 * DecodeDayNumber splits a day number back into 400-, 100-, 4- and 1-year cycles, and the
 * TDateTime routines shift by DayNumberOfDayZero. A time is its milliseconds divided by those of a
 * day. DateToStr decodes the date, then walks ShortDateFormat in runs of equal letters.
 */
#include "platform/os/DateTime.h"

#include <cmath>

#include "platform/os/Exceptions.h"
#include "platform/os/FormatSettings.h"

namespace {

constexpr int32_t HoursInDay = 24;
constexpr int32_t MinutesInHour = 60;
constexpr int32_t SecondsInMinute = 60;
constexpr int32_t MillisecondsInSecond = 1000;
// 86,400,000, which fits in int32_t.
constexpr int32_t MillisecondsInDay = HoursInDay * MinutesInHour * SecondsInMinute * MillisecondsInSecond;

// Days of a common year before each month.
constexpr int32_t DaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Days in 400, 100 and 4 Gregorian years.
constexpr int32_t DaysIn400Years = 146097;
constexpr int32_t DaysIn100Years = 36524;
constexpr int32_t DaysIn4Years = 1461;

// Days of the year before the first of the month.
int32_t DaysBefore(int32_t month, bool leap) { return DaysBeforeMonth[month - 1] + ((leap && month > 2) ? 1 : 0); }

// Rounds toward negative infinity: FloorDiv(-1, 4) is -1 where -1 / 4 gives 0, so leap-day counts
// stay right for years below 1.
int32_t FloorDiv(int32_t a, int32_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool IsValidGregorianDate(int32_t year, int32_t month, int32_t day) {
  // A month outside 1..12 gets 0 days from GregorianDaysInMonth, so it fails here without a
  // separate check.
  return year >= 1 && year <= 9999 && day >= 1 && day <= GregorianDaysInMonth(year, month);
}

// Always two characters, keeping only the last two digits: 7 gives "07", 123 gives "23".
std::u16string TwoDigits(int32_t value) {
  std::u16string text;
  text += char16_t(u'0' + value / 10 % 10);
  text += char16_t(u'0' + value % 10);
  return text;
}

// The do-while makes 0 give "0" rather than an empty string.
std::u16string Digits(int32_t value) {
  std::u16string text;
  do {
    text.insert(text.begin(), char16_t(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  return text;
}

// Only ASCII letters change case.
char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

}  // namespace

bool IsGregorianLeapYear(int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int32_t GregorianDaysInMonth(int32_t year, int32_t month) {
  if (month < 1 || month > 12) return 0;
  int32_t days = DaysBeforeMonth[month] - DaysBeforeMonth[month - 1];
  return (month == 2 && IsGregorianLeapYear(year)) ? days + 1 : days;
}

int32_t EncodeDayNumber(int32_t year, int32_t month, int32_t day) {
  if (month < 1 || month > 12) throw ERangeError("Month out of range");
  int32_t before = year - 1;
  // Days in all whole years before this one. Traced for 1899-12-30: 365 * 1898 + 474 - 18 + 4 =
  // 693230, plus 334 days before December and 30 gives 693594, which is DayNumberOfDayZero.
  int32_t days = 365 * before + FloorDiv(before, 4) - FloorDiv(before, 100) + FloorDiv(before, 400);
  return days + DaysBefore(month, IsGregorianLeapYear(year)) + day;
}

void DecodeDayNumber(int32_t dayNumber, int32_t& year, int32_t& month, int32_t& day) {
  // Zero-based, so that the divisions below give whole cycles.
  int32_t d = dayNumber - 1;
  int32_t cycles400 = FloorDiv(d, DaysIn400Years);
  d -= cycles400 * DaysIn400Years;
  int32_t centuries = d / DaysIn100Years;
  if (centuries == 4) centuries = 3;  // the last day of a 400-year cycle
  d -= centuries * DaysIn100Years;
  int32_t cycles4 = d / DaysIn4Years;
  d -= cycles4 * DaysIn4Years;
  int32_t years = d / 365;
  if (years == 4) years = 3;  // the last day of a 4-year cycle
  d -= years * 365;
  year = cycles400 * 400 + centuries * 100 + cycles4 * 4 + years + 1;
  bool leap = IsGregorianLeapYear(year);
  month = 1;
  while (month < 12 && d >= DaysBefore(month + 1, leap)) ++month;
  day = d - DaysBefore(month, leap) + 1;
}

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& date) {
  if (!IsValidGregorianDate(year, month, day)) return false;
  // 1900-01-01 is day number 693596, so it encodes as 2.0.
  date = double(EncodeDayNumber(year, month, day) - DayNumberOfDayZero);
  return true;
}

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
  TDateTime date;
  if (!TryEncodeDate(year, month, day, date)) throw EConvertError("Invalid argument to date encode");
  return date;
}

void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day) {
  // trunc rounds toward zero, so -1.5 lands on day -1, which is 1899-12-29. The negated test also
  // sends NaN to 0/0/0.
  double days = std::trunc(date) + DayNumberOfDayZero;
  if (!(days >= 1 && days <= EncodeDayNumber(9999, 12, 31))) {
    year = month = day = 0;
    return;
  }
  int32_t y, m, d;
  DecodeDayNumber(int32_t(days), y, m, d);
  year = uint16_t(y);
  month = uint16_t(m);
  day = uint16_t(d);
}

bool TryEncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond,
                   TDateTime& time) {
  // Checked before the arithmetic, so ms is at most 86,399,999.
  if (hour >= HoursInDay || minute >= MinutesInHour || second >= SecondsInMinute || millisecond >= MillisecondsInSecond)
    return false;
  int32_t ms = ((hour * MinutesInHour + minute) * SecondsInMinute + second) * MillisecondsInSecond + millisecond;
  time = double(ms) / MillisecondsInDay;
  return true;
}

TDateTime EncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond) {
  TDateTime time;
  if (!TryEncodeTime(hour, minute, second, millisecond, time))
    throw EConvertError("Invalid argument to time encode");
  return time;
}

void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& millisecond) {
  // fabs keeps a negative date-time's fraction counting forward in its day. A NaN or infinite
  // value decodes as midnight.
  double fraction = std::fabs(time - std::trunc(time));
  int32_t ms = std::isfinite(fraction) ? int32_t(std::lround(fraction * MillisecondsInDay)) : 0;
  if (ms >= MillisecondsInDay) ms = MillisecondsInDay - 1;  // a fraction a hair below the next day
  hour = uint16_t(ms / (MinutesInHour * SecondsInMinute * MillisecondsInSecond));
  minute = uint16_t(ms / (SecondsInMinute * MillisecondsInSecond) % MinutesInHour);
  second = uint16_t(ms / MillisecondsInSecond % SecondsInMinute);
  millisecond = uint16_t(ms % MillisecondsInSecond);
}

int32_t DayOfWeek(TDateTime date) {
  // Day number 1 (0001-01-01) was a Monday.
  int32_t dayNumber = int32_t(std::trunc(date)) + DayNumberOfDayZero;
  // Adding 7 keeps a negative remainder in range. 693594 % 7 is 6, so day zero gives 7, Saturday.
  return (dayNumber % 7 + 7) % 7 + 1;
}

std::u16string DateToStr(TDateTime date, const FormatSettings& settings) {
  uint16_t year, month, day;
  DecodeDate(date, year, month, day);
  const std::u16string& format = settings.ShortDateFormat;
  std::u16string text;
  size_t i = 0;
  while (i < format.size()) {
    char16_t c = format[i];
    // A quote with no closing quote takes the rest of the format; i then passes the end and the
    // loop stops.
    if (c == u'"' || c == u'\'') {
      size_t end = format.find(c, i + 1);
      if (end == std::u16string::npos) end = format.size();
      text.append(format, i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    size_t run = 1;
    while (i + run < format.size() && Upper(format[i + run]) == Upper(c)) ++run;
    switch (Upper(c)) {
      case u'D': text += run == 1 ? Digits(day) : TwoDigits(day); break;
      case u'M':
        if (run <= 2) text += run == 1 ? Digits(month) : TwoDigits(month);
        else if (month >= 1) text += run == 3 ? settings.ShortMonthNames[month - 1] : settings.LongMonthNames[month - 1];
        break;
      // A run of three or more gives the full year, one or two the last two digits. Day runs
      // longer than two still give two digits.
      case u'Y': text += run <= 2 ? TwoDigits(year % 100) : Digits(year); break;
      case u'/': text.append(run, settings.DateSeparator); break;
      default: text.append(run, c);
    }
    i += run;
  }
  return text;
}
