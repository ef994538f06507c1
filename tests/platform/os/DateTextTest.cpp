/*
 * Checks the text side of date-times: combining dates with times, formatting by pattern and by the
 * settings' own formats, and reading dates, times and both from text. DayMonthYear gives settings
 * that differ from the defaults in date order and separator. It also gives a 12-hour long time
 * with its own AM and PM strings. Together these show that each reader and writer follows the
 * settings it is given rather than a fixed form.
 */
#include "platform/os/DateText.h"

#include <gtest/gtest.h>


#include "platform/os/Exceptions.h"
#include "platform/os/FormatSettings.h"

namespace {

FormatSettings DayMonthYear() {
  FormatSettings settings;
  settings.ShortDateFormat = u"dd.mm.yyyy";
  settings.DateSeparator = u'.';
  settings.LongTimeFormat = u"h:nn:ss ampm";
  settings.TimeAMString = u"ق.ظ";
  settings.TimePMString = u"ب.ظ";
  return settings;
}

}  // namespace

TEST(DateText, TimesOfDaysBeforeDayZeroCountForward) {
  // Day -1 is 1899-12-29, and the 0.25 of 06:00 is added away from zero, giving -1.25 rather than
  // -0.75. Formatting reads that value back as 06:00 of the same day.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  EXPECT_EQ(EncodeDateTime(2000, 1, 1, 12, 0, 0, 0), 36526.5);
  EXPECT_EQ(CombineDateTime(-2, 0.5), -2.5);
  EXPECT_THROW(EncodeDateTime(2023, 2, 29, 0, 0, 0, 0), EConvertError);
  EXPECT_EQ(FormatDateTime(u"yyyy/mm/dd hh:nn", -1.25, FormatSettings()), u"1899/12/29 06:00");
}

TEST(DateText, FormatsWithTheSettings) {
  FormatSettings settings;
  TDateTime value = EncodeDate(2024, 1, 5) + EncodeTime(14, 7, 9, 45);
  // With default settings, "mm" right after an hour is written as minutes, and the am/pm marker
  // keeps the case of the pattern. Quoted text is copied as it stands, "c" is the short date plus
  // the long time, and "t" is the short time.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"yyyy/mm/dd", u"2024/01/05"},
      {u"d/m/yy", u"5/1/24"},
      {u"hh:mm:ss.zzz", u"14:07:09.045"},
      {u"h:n am/pm", u"2:7 pm"},
      {u"hh AM/PM", u"02 PM"},
      {u"h a/p", u"2 p"},
      {u"ddd dddd mmm mmmm", u"Fri Friday Jan January"},
      {u"'yyyy' \"mm\" dd", u"yyyy mm 05"},
      {u"c", u"2024/01/05 14:07:09"},
      {u"tt t", u"14:07:09 14:07"},
  };
  for (const auto& [format, expected] : cases) EXPECT_EQ(FormatDateTime(format, value, settings), expected);
  EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 1, 5), settings), u"2024/01/05");
  EXPECT_EQ(DateToStr(value, DayMonthYear()), u"05.01.2024");
  // The long time format's "ampm" writes the settings' PM string, and its single "h" drops the
  // leading zero of the hour.
  EXPECT_EQ(TimeToStr(value, DayMonthYear()), u"2:07:09 ب.ظ");
}

TEST(DateText, ReadsDatesInTheOrderOfTheShortFormat) {
  FormatSettings settings;
  EXPECT_EQ(StrToDate(u"2024/01/15", settings), EncodeDate(2024, 1, 15));
  EXPECT_EQ(StrToDate(u" 2024 / 1 / 15 ", settings), EncodeDate(2024, 1, 15));
  EXPECT_EQ(StrToDate(u"15.01.2024", DayMonthYear()), EncodeDate(2024, 1, 15));
  // With only two parts the year is left out, and the current year is used.
  EXPECT_EQ(StrToDate(u"1/15", settings), EncodeDate(CurrentYear(), 1, 15));
  EXPECT_THROW(StrToDate(u"2024-01-15", settings), EConvertError);
  EXPECT_THROW(StrToDate(u"2024/02/30", settings), EConvertError);
  EXPECT_THROW(StrToDate(u"2024/01/15x", settings), EConvertError);
  // A two-digit year is widened to a full year; the test only requires that it end in 24 and lie
  // after 1900.
  TDateTime twoDigit = StrToDate(u"24/01/15", settings);
  uint16_t y, m, d;
  DecodeDate(twoDigit, y, m, d);
  EXPECT_EQ(y % 100, 24);
  EXPECT_GT(y, 1900);
}

TEST(DateText, ReadsTimesAndDateTimes) {
  FormatSettings settings;
  EXPECT_EQ(StrToTime(u"10:30", settings), EncodeTime(10, 30, 0, 0));
  EXPECT_EQ(StrToTime(u"10:30:15.250", settings), EncodeTime(10, 30, 15, 250));
  EXPECT_EQ(StrToTime(u"10", settings), EncodeTime(10, 0, 0, 0));
  EXPECT_EQ(StrToTime(u"2:05 PM", settings), EncodeTime(14, 5, 0, 0));
  // 12 am is midnight, so the result is exactly 0.
  EXPECT_EQ(StrToTime(u"12:00 am", settings), 0.0);
  EXPECT_EQ(StrToTime(u"2:05 ب.ظ", DayMonthYear()), EncodeTime(14, 5, 0, 0));
  EXPECT_THROW(StrToTime(u"25:00", settings), EConvertError);
  EXPECT_THROW(StrToTime(u"13:00 PM", settings), EConvertError);
  EXPECT_EQ(StrToDateTime(u"2024/01/15 10:30:00", settings), EncodeDate(2024, 1, 15) + EncodeTime(10, 30, 0, 0));
  EXPECT_EQ(StrToDateTime(u"2024/01/15", settings), EncodeDate(2024, 1, 15));
  EXPECT_EQ(StrToDateTime(u"10:30", settings), EncodeTime(10, 30, 0, 0));
  EXPECT_EQ(StrToDateTime(u"1899/12/29 06:00", settings), -1.25);
  EXPECT_THROW(StrToDateTime(u"2024/01/15 10:30 x", settings), EConvertError);
}
