/*
 * Exercises the day-time routines for Tehran on one solar date. SetAzanTime runs against a fixed
 * clock and is checked for which call comes next, the time of that call, and the notice time given
 * minutes before it. A latitude of 60 must throw and leave every field as it was. SetSunTime,
 * CheckTime and DifferenceTime are each checked on small literal tables.
 */
#include "daybook/uDayTimes.h"

#include <gtest/gtest.h>

#include "daybook/uSharee.h"
#include "platform/os/Exceptions.h"

namespace {

// Seconds default to zero, so most cases give only the hour and minute.
TClockReading At(uint16_t y, uint16_t m, uint16_t d, uint16_t h, uint16_t n, uint16_t s = 0) {
  TClockReading reading;
  reading.Year = y, reading.Month = m, reading.Day = d;
  reading.Hour = h, reading.Minute = n, reading.Second = s;
  return reading;
}

TDayTimes InTehran() {
  TDayTimes times;
  times.Latitude = 35.6892;
  times.Longitude = 51.3890;
  return times;
}

// 1403/04/01 (2024-06-21) in Tehran: morning 03:00:01, noon 12:06:20,
// evening 19:43:43 by the reference times.
struct AzanCase {
  TClockReading Now;
  int32_t Type;
  const char16_t* TimeStart;
};

class SetAzanTimeTest : public ::testing::TestWithParam<AzanCase> {};

TEST_P(SetAzanTimeTest, PicksTheNextCallOfTheDay) {
  const AzanCase& c = GetParam();
  TDayTimes times = InTehran();
  // The solar date goes in as day, month, year (1403/04/01); 10 is the notice lead in minutes, and
  // only the clock reading differs between cases.
  times.SetAzanTime(1, 4, 1403, 10, TFixedClock(c.Now));
  EXPECT_EQ(times.AzanType, c.Type);
  // Only hh:mm is compared against the reference times; the size check pins the full hh:mm:ss form
  // of eight characters.
  EXPECT_EQ(times.AzanTime.substr(0, 5), c.TimeStart);
  EXPECT_EQ(times.AzanTime.size(), 8u);
}

// The cases walk the day: before the morning call, after morning, after noon, and after the
// evening call, which wraps to the next morning call.
INSTANTIATE_TEST_SUITE_P(
    Day, SetAzanTimeTest,
    ::testing::Values(AzanCase{At(2024, 6, 21, 0, 10), atMorning, u"03:00"},   // 24:10 is after every call
                      AzanCase{At(2024, 6, 21, 2, 59), atMorning, u"03:00"},
                      AzanCase{At(2024, 6, 21, 3, 1), atNoon, u"12:06"},
                      AzanCase{At(2024, 6, 21, 12, 7), atEvening, u"19:43"},
                      AzanCase{At(2024, 6, 21, 19, 44), atMorning, u"03:00"}));

TEST(SetAzanTime, NoticeComesTheGivenMinutesBefore) {
  const struct {
    uint16_t Hour, Minute;  // now, on 2024-06-21
    int32_t MinutesBefore;
    const char16_t* Notice;
  } cases[] = {
      {3, 30, 10, u"11:56"},  // noon 12:06
      {3, 30, 5, u"12:01"},
      {3, 30, 75, u"10:51"},
      {1, 0, 10, u"02:50"},  // morning 03:00
      // Before one o'clock the notice hour is written 24, like midnight.
      {1, 0, 150, u"24:30"},
      {1, 0, 185, u"23:55"},
      {1, 0, 180, u"24:00"},
  };
  // One object is reused, so each call must overwrite AzanToDo. Example: 03:00 less 150 minutes is
  // 00:30, written 24:30; less 185 is 23:55.
  TDayTimes times = InTehran();
  for (const auto& c : cases) {
    times.SetAzanTime(1, 4, 1403, c.MinutesBefore, TFixedClock(At(2024, 6, 21, c.Hour, c.Minute)));
    EXPECT_EQ(times.AzanToDo, c.Notice) << c.Hour << ":" << c.Minute << " less " << c.MinutesBefore;
  }
}

TEST(SetAzanTime, HighLatitudesRaiseAndLeaveTheFieldsAlone) {
  TDayTimes times;
  times.Latitude = 60;
  times.Longitude = 25;
  times.AzanTime = u"05:03:10";
  times.AzanType = atNoon;
  times.AzanToDo = u"04:53";
  // The expectations below require the throw to come before any field is assigned.
  EXPECT_THROW(times.SetAzanTime(1, 4, 1403, 10, TFixedClock(At(2024, 6, 21, 1, 0))), EInvalidOp);
  EXPECT_EQ(times.AzanTime, u"05:03:10");
  EXPECT_EQ(times.AzanType, atNoon);
  EXPECT_EQ(times.AzanToDo, u"04:53");
}

TEST(SetSunTime, KeepsHoursAndMinutes) {
  TDayTimes times = InTehran();
  times.SetSunTime(1, 4, 1403);
  EXPECT_EQ(times.SunRiseTime, u"04:48");
  EXPECT_EQ(times.SunSetTime, u"19:23");
  // In 1399 both times come one hour later, so summer time applies to that year and not to 1403.
  times.SetSunTime(1, 4, 1399);  // summer time
  EXPECT_EQ(times.SunRiseTime, u"05:48");
  EXPECT_EQ(times.SunSetTime, u"20:23");
}

TEST(CheckTime, NormalisesHoursAndMinutes) {
  const std::u16string noColon = u"از کارکتر \":\" برای تفکیک ساعت و دقیقه استفاده نمایید";
  const std::u16string badFormat = u"فرمت ساعت وارد شده صحیح نمی باشد";
  struct Case {
    const char16_t* Input;
    const char16_t* Time;
    std::u16string Message;
  };
  // Text without a colon keeps its input and gets the no-colon message; a three-digit hour or an
  // empty hour gets the format message; a seconds part is dropped, as in 7:45:10 to 07:45.
  const Case cases[] = {
      {u"9:5", u"09:05", u""},    {u"12:30", u"12:30", u""},      {u"1230", u"1230", noColon},
      {u"123:4", u"123:4", badFormat}, {u":30", u":30", badFormat}, {u"9:30", u"09:30", u""},
      {u"12:5", u"12:05", u""},   {u"7:45:10", u"07:45", u""},
  };
  for (const Case& c : cases) {
    TCheckedTime checked = CheckTime(c.Input);
    EXPECT_EQ(checked.Time, c.Time);
    EXPECT_EQ(checked.Message, c.Message);
  }
}

TEST(DifferenceTime, CountsMinutesAcrossMidnight) {
  // The count runs forward over midnight: 30 minutes to midnight plus 75 after gives 105. A dot
  // also separates, and equal times give "0".
  EXPECT_EQ(DifferenceTime(u"23:30", u"01:15"), u"105");
  EXPECT_EQ(DifferenceTime(u"08.30", u"09.45"), u"75");
  EXPECT_EQ(DifferenceTime(u"08:00", u"08:00"), u"0");
  EXPECT_EQ(DifferenceTime(u"10:45", u"12:15"), u"90");
  EXPECT_THROW(DifferenceTime(u"ab:cd", u"10:00"), EConvertError);
  EXPECT_THROW(DifferenceTime(u"10", u"11:00"), EConvertError);
}

}  // namespace
