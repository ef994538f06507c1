/*
 * Checks the calendar arithmetic. The day number of a Gregorian date, counting 0001-01-01 as 1, is
 * tested against std::chrono's civil calendar over years 1 to 9999 and past them. The TDateTime
 * encoding counts days from 1899-12-30. Further tests cover rejection of impossible dates and
 * times, time round trips, the day of the week, and DateToStr's use of the short format and
 * separator.
 */
#include "platform/os/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/os/Exceptions.h"
#include "platform/os/FormatSettings.h"

namespace {

using namespace std::chrono;

// Day number of a date by the standard library's civil calendar.
int32_t ReferenceDayNumber(int32_t y, int32_t m, int32_t d) {
  // sys_days counts 1970-01-01 as 0, so adding that day's number puts both counts on the same
  // scale.
  constexpr int32_t DayNumberOf1970 = 719163;  // 1970-01-01
  return int32_t(sys_days(year(y) / month(unsigned(m)) / day(unsigned(d))).time_since_epoch().count()) +
         DayNumberOf1970;
}

TEST(DayNumber, AgreesWithTheCivilCalendarOverTheWholeRange) {
  int32_t expected = 1;
  // Walks every day from 0001-01-01 in order, so each day must encode to one more than the day
  // before and decode back. The date is packed as yyyymmdd so it can be compared in one assertion.
  for (int32_t y = 1; y <= 9999; ++y)
    for (int32_t m = 1; m <= 12; ++m)
      for (int32_t d = 1; d <= GregorianDaysInMonth(y, m); ++d, ++expected) {
        ASSERT_EQ(EncodeDayNumber(y, m, d), expected) << y << "-" << m << "-" << d;
        int32_t ry, rm, rd;
        DecodeDayNumber(expected, ry, rm, rd);
        ASSERT_EQ(ry * 10000 + rm * 100 + rd, y * 10000 + m * 100 + d);
      }
  EXPECT_EQ(EncodeDayNumber(2024, 3, 20), ReferenceDayNumber(2024, 3, 20));
  EXPECT_EQ(EncodeDayNumber(622, 3, 21), ReferenceDayNumber(622, 3, 21));
}

TEST(DayNumber, ReachesPastTheRangeForArithmetic) {
  int32_t y, m, d;
  // Day 0 is the day before 0001-01-01, that is 31 December of year 0. The day number reaches year
  // 0 and years past 9999, even though EncodeDate rejects year 0.
  DecodeDayNumber(0, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 0 * 10000 + 12 * 100 + 31);
  DecodeDayNumber(EncodeDayNumber(10620, 3, 20), y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 10620 * 10000 + 3 * 100 + 20);
  // A bad month raises ERangeError here, unlike EncodeDate's EConvertError.
  EXPECT_THROW(EncodeDayNumber(2024, 13, 1), ERangeError);
}

TEST(DateTime, EncodesDaysFromThe30thOfDecember1899) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(2024, 3, 20), 45371.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
  uint16_t y, m, d;
  DecodeDate(45371.75, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240320);
  // The time part is dropped toward the day it belongs to, so -1.25 decodes to the 29th, not the
  // 30th.
  DecodeDate(-1.25, y, m, d);  // 1899-12-29 06:00
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  // One day before 0001-01-01 lies outside the range and decodes with all three parts zero.
  DecodeDate(-693594, y, m, d);
  EXPECT_EQ(y + m + d, 0);
}

TEST(DateTime, ImpossibleDatesAndTimesRaise) {
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 3, 0), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(1, 60, 0, 0), EConvertError);
  EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
}

TEST(DateTime, TimesRoundTrip) {
  for (uint16_t h : {0, 8, 12, 23})
    for (uint16_t n : {0, 5, 59})
      for (uint16_t ms : {0, 1, 999}) {
        uint16_t rh, rn, rs, rms;
        DecodeTime(EncodeDate(2024, 1, 1) + EncodeTime(h, n, 9, ms), rh, rn, rs, rms);
        ASSERT_EQ((((rh * 60 + rn) * 60) + rs) * 1000 + rms, (((h * 60 + n) * 60) + 9) * 1000 + ms);
      }
}

TEST(DateTime, DayOfWeekCountsFromSunday) {
  // DayOfWeek counts 1 for Sunday up to 7 for Saturday.
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 20)), 4);  // a Wednesday
  EXPECT_EQ(DayOfWeek(EncodeDate(2025, 3, 21)), 6);  // a Friday
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);  // a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);  // a Monday
}

TEST(DateTime, DateToStrFollowsTheShortDateFormat) {
  FormatSettings settings;
  EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5), settings), u"2024/03/05");
  settings.ShortDateFormat = u"d/m/yy 'y' mmm";
  settings.DateSeparator = u'-';
  EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 5), settings), u"5-3-24 y Mar");
}

}  // namespace
