/*
 * Checks the Gregorian and solar Persian conversions against ICU's Persian calendar and by round
 * trips, then leap years, month lengths and day-of-year numbers. It also covers encoding and
 * decoding dates in either calendar, the clock-based date and time text, and parsing dates with a
 * format. ToPersian and ToGregorian wrap the in-place converters and check the success flag they
 * return. TIcuPersian maps day numbers to and from ICU's Persian dates, and At builds the clock
 * readings that TFixedClock serves.
 */
#include "daybook/utSolarDate.h"

#include <gtest/gtest.h>
#include <unicode/ucal.h>

#include <memory>

#include "platform/os/Exceptions.h"

namespace {

struct TDate {
  uint16_t Year, Month, Day;
  bool operator==(const TDate&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TDate& d) {
  return out << d.Year << "/" << d.Month << "/" << d.Day;
}

// The triple is taken by value, converted in place, and returned whether or not the conversion
// succeeded.
TDate ToPersian(TDate d, bool expectOk = true) {
  EXPECT_EQ(GregorianToPersian(d.Year, d.Month, d.Day), expectOk);
  return d;
}

TDate ToGregorian(TDate d, bool expectOk = true) {
  EXPECT_EQ(PersianToGregorian(d.Year, d.Month, d.Day), expectOk);
  return d;
}

// The time parts default to midnight, so date-only tests need give only the day.
TClockReading At(uint16_t y, uint16_t m, uint16_t d, uint16_t h = 0, uint16_t n = 0, uint16_t s = 0) {
  TClockReading reading;
  reading.Year = y, reading.Month = m, reading.Day = d;
  reading.Hour = h, reading.Minute = n, reading.Second = s;
  return reading;
}

// ICU's Persian calendar, the independent reference of the conversion.
class TIcuPersian {
 public:
  TIcuPersian() {
    UErrorCode status = U_ZERO_ERROR;
    // Working in UTC means no time zone offset can move a reading onto a different day.
    FCalendar.reset(ucal_open(u"UTC", -1, "fa_IR@calendar=persian", UCAL_DEFAULT, &status));
    EXPECT_TRUE(U_SUCCESS(status));
  }
  // Sets the calendar to noon of the given day and reads year, month and day; ICU counts months
  // from 0, hence the + 1.
  TDate FromDayNumber(int32_t dayNumber) {
    UErrorCode status = U_ZERO_ERROR;
    ucal_setMillis(FCalendar.get(), MillisOf(dayNumber), &status);
    TDate d{Field(UCAL_YEAR), uint16_t(Field(UCAL_MONTH) + 1), Field(UCAL_DATE)};
    return d;
  }
  // ICU takes months from 0, and the date is set at noon. The result is the number of whole days
  // since noon of 1970-01-01, plus that day's number.
  int32_t ToDayNumber(const TDate& d) {
    UErrorCode status = U_ZERO_ERROR;
    ucal_clear(FCalendar.get());
    ucal_setDateTime(FCalendar.get(), d.Year, d.Month - 1, d.Day, 12, 0, 0, &status);
    UDate millis = ucal_getMillis(FCalendar.get(), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    // Both instants are at noon UTC, so the division gives a whole number of days; noon 1970-01-01
    // itself gives 0 + 719163.
    return int32_t((millis - MillisOf(DayNumberOf1970)) / MillisPerDay) + DayNumberOf1970;
  }

 private:
  // The day number of 1970-01-01 on the scale that EncodeDayNumber's numbers are compared with in
  // these tests.
  static constexpr int32_t DayNumberOf1970 = 719163;
  static constexpr double MillisPerDay = 86400000.0;
  // The 0.5 puts each day at noon, away from the midnight boundary where rounding could pick the
  // wrong day.
  static UDate MillisOf(int32_t dayNumber) { return (dayNumber - DayNumberOf1970 + 0.5) * MillisPerDay; }
  uint16_t Field(UCalendarDateFields field) {
    UErrorCode status = U_ZERO_ERROR;
    return uint16_t(ucal_get(FCalendar.get(), field, &status));
  }
  // Lets the unique_ptr close the ICU calendar when the test's TIcuPersian goes away.
  struct Closer {
    void operator()(UCalendar* c) const { ucal_close(c); }
  };
  std::unique_ptr<UCalendar, Closer> FCalendar;
};

int32_t DayNumberOf(const TDate& gregorian) {
  return EncodeDayNumber(gregorian.Year, gregorian.Month, gregorian.Day);
}

TEST(SolarDate, GregorianToPersianAgreesWithIcuFrom1925To2100) {
  TIcuPersian icu;
  // Every Gregorian day from 1925 to 2100 is converted and compared with ICU's Persian date for
  // the same day number.
  for (int32_t n = EncodeDayNumber(1925, 1, 1); n <= EncodeDayNumber(2100, 12, 31); ++n) {
    int32_t y, m, d;
    DecodeDayNumber(n, y, m, d);
    TDate solar{uint16_t(y), uint16_t(m), uint16_t(d)};
    ASSERT_TRUE(GregorianToPersian(solar.Year, solar.Month, solar.Day));
    ASSERT_EQ(solar, icu.FromDayNumber(n)) << y << "-" << m << "-" << d;
  }
}

TEST(SolarDate, PersianToGregorianAgreesWithIcuFrom1925To2100) {
  TIcuPersian icu;
  TDate first = ToPersian({1925, 1, 1}), last = ToPersian({2100, 12, 31});
  int32_t expected = EncodeDayNumber(1925, 1, 1);
  // Walks every solar date of the years spanned, skipping the days before the first and after the
  // last converted bound.
  for (uint16_t y = first.Year; y <= last.Year; ++y)
    for (uint16_t m = 1; m <= 12; ++m)
      for (uint16_t d = 1; d <= DaysInMonth(csPersian, y, m); ++d) {
        TDate solar{y, m, d};
        if (solar.Year == first.Year && DaysToDate(csPersian, y, m, d) < DaysToDate(csPersian, first.Year, first.Month, first.Day)) continue;
        if (solar.Year == last.Year && DaysToDate(csPersian, y, m, d) > DaysToDate(csPersian, last.Year, last.Month, last.Day)) continue;
        TDate gregorian = solar;
        ASSERT_TRUE(PersianToGregorian(gregorian.Year, gregorian.Month, gregorian.Day));
        ASSERT_EQ(DayNumberOf(gregorian), icu.ToDayNumber(solar)) << solar;
        // expected starts at the Gregorian day number of 1925-01-01 and rises by one for each
        // solar date, so the mapping has no gaps or repeats.
        ASSERT_EQ(DayNumberOf(gregorian), expected++) << solar;  // one-to-one, no gaps
      }
  // After the loop, the count must end just past 2100-12-31, so every day in the range was
  // reached.
  EXPECT_EQ(expected, EncodeDayNumber(2100, 12, 31) + 1);
}

TEST(SolarDate, ConversionRoundTripsOverTheWholeRange) {
  // Runs from 622-03-21, which is solar 1/1/1, to 9999-12-31, the whole span both converters
  // accept.
  for (int32_t n = EncodeDayNumber(622, 3, 21); n <= EncodeDayNumber(9999, 12, 31); n += 1) {
    int32_t y, m, d;
    DecodeDayNumber(n, y, m, d);
    TDate gregorian{uint16_t(y), uint16_t(m), uint16_t(d)};
    TDate solar = gregorian;
    ASSERT_TRUE(GregorianToPersian(solar.Year, solar.Month, solar.Day)) << gregorian;
    ASSERT_TRUE(IsValidDate(csPersian, solar.Year, solar.Month, solar.Day)) << gregorian;
    TDate back = solar;
    ASSERT_TRUE(PersianToGregorian(back.Year, back.Month, back.Day)) << solar;
    ASSERT_EQ(back, gregorian);
  }
}

TEST(SolarDate, LeapYearsFollowTheOfficialCalendar) {
  // Official leap years near the present: 1399, 1403, 1408, 1412.
  for (uint16_t y = 1395; y <= 1413; ++y) {
    // 1395 counts as leap as well as the years named above.
    bool leap = y == 1395 || y == 1399 || y == 1403 || y == 1408 || y == 1412;
    EXPECT_EQ(IsLeapYear(csPersian, y), leap) << y;
  }
  EXPECT_EQ(DaysInMonth(csPersian, 1403, 12), 30);
  EXPECT_EQ(DaysInMonth(csPersian, 1404, 12), 29);
  EXPECT_FALSE(IsValidDate(csPersian, 1404, 12, 30));
  EXPECT_TRUE(IsValidDate(csPersian, 1403, 12, 30));
  EXPECT_TRUE(IsLeapYear(csGregorian, 2000));
  EXPECT_FALSE(IsLeapYear(csGregorian, 1900));
  EXPECT_TRUE(IsLeapYear(csGregorian, 2024));
}

TEST(SolarDate, RangesAndDayOfYear) {
  // A year outside 1 to 9999 or a month past 12 gives 0 days rather than failing.
  EXPECT_EQ(DaysInMonth(csPersian, 0, 1), 0);
  EXPECT_EQ(DaysInMonth(csPersian, 10000, 1), 0);
  EXPECT_EQ(DaysInMonth(csGregorian, 2024, 13), 0);
  EXPECT_EQ(DaysInMonth(csGregorian, 2024, 2), 29);
  EXPECT_FALSE(IsValidDate(csPersian, 1403, 1, 0));
  EXPECT_EQ(DaysToDate(csPersian, 1403, 7, 1), 187);
  EXPECT_EQ(DaysToDate(csPersian, 1403, 12, 30), 366);
  // 31 + 29 + 1 = 61 in the leap year 2024, one less in 2023.
  EXPECT_EQ(DaysToDate(csGregorian, 2024, 3, 1), 61);
  EXPECT_EQ(DaysToDate(csGregorian, 2023, 3, 1), 60);
  // An invalid date gives 0 as its day of the year.
  EXPECT_EQ(DaysToDate(csPersian, 1404, 12, 30), 0);
}

TEST(SolarDate, DateOfDayGivesDay366OnlyInLeapYears) {
  uint16_t m, d;
  EXPECT_TRUE(DateOfDay(csPersian, 366, 1403, m, d));
  EXPECT_EQ(m * 100 + d, 1230);
  EXPECT_FALSE(DateOfDay(csPersian, 366, 1404, m, d));
  // On failure month and day are both set to 0.
  EXPECT_EQ(m + d, 0);
  EXPECT_TRUE(DateOfDay(csPersian, 187, 1404, m, d));
  EXPECT_EQ(m * 100 + d, 701);
  EXPECT_TRUE(DateOfDay(csGregorian, 60, 2024, m, d));
  EXPECT_EQ(m * 100 + d, 229);
  EXPECT_TRUE(DateOfDay(csGregorian, 60, 2023, m, d));
  // Day 60 is 29 February only in a leap year, and 1 March otherwise.
  EXPECT_EQ(m * 100 + d, 301);
  EXPECT_FALSE(DateOfDay(csGregorian, 0, 2023, m, d));
  // Wherever DateOfDay succeeds, DaysToDate must give back the same day number.
  for (TCalendar c : {csPersian, csGregorian})
    for (uint16_t year : {1403, 1404, 2023, 2024})
      for (uint16_t n = 1; n <= 366; ++n)
        if (DateOfDay(c, n, year, m, d)) {
          ASSERT_EQ(DaysToDate(c, year, m, d), n);
        }
}

TEST(SolarDate, OfficialDatesAroundThePresent) {
  struct Case {
    TDate Gregorian, Solar;
  };
  // Each pair is checked in both directions, including the last days of the leap year 1403 and the
  // common year 1404.
  const Case cases[] = {
      {{2024, 3, 20}, {1403, 1, 1}},  {{2025, 3, 21}, {1404, 1, 1}},  {{2025, 3, 20}, {1403, 12, 30}},
      {{2025, 1, 1}, {1403, 10, 12}}, {{2024, 12, 31}, {1403, 10, 11}}, {{2021, 3, 20}, {1399, 12, 30}},
      {{2000, 1, 1}, {1378, 10, 11}}, {{2026, 12, 12}, {1405, 9, 21}},  {{2026, 3, 21}, {1405, 1, 1}},
      {{2026, 3, 20}, {1404, 12, 29}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToPersian(c.Gregorian), c.Solar) << c.Gregorian;
    EXPECT_EQ(ToGregorian(c.Solar), c.Gregorian) << c.Solar;
  }
}

TEST(SolarDate, TheFirstDayAndTheRangeEnds) {
  // 1 Farvardin of year 1 is 622-03-21; the day before is in year 0.
  EXPECT_EQ(ToGregorian({1, 1, 1}), (TDate{622, 3, 21}));
  EXPECT_EQ(ToPersian({622, 3, 21}), (TDate{1, 1, 1}));
  EXPECT_EQ(ToPersian({622, 3, 22}), (TDate{1, 1, 2}));
  // The day before solar 1/1/1 reports failure but still writes year 0.
  TDate yearZero = ToPersian({622, 3, 20}, false);
  EXPECT_EQ(yearZero.Year, 0);
  TDate before = ToPersian({1, 1, 1}, false);
  // On failure the triple still holds the out-of-range year, wrapped as an unsigned 16-bit value.
  EXPECT_GT(before.Year, 9999);  // a year below 1, modulo 65536
  EXPECT_EQ(ToPersian({9999, 12, 31}), (TDate{9378, 10, 10}));
  // Solar 9999/12/29 lies past Gregorian 9999, so the conversion reports failure with a year above
  // 9999.
  TDate past = ToGregorian({9999, 12, 29}, false);
  EXPECT_GT(past.Year, 9999);
}

// Invalid input, unlike an out-of-range result, leaves all three parts unchanged.
TEST(SolarDate, InvalidInputLeavesTheTripleUnchanged) {
  EXPECT_EQ(ToPersian({0, 1, 1}, false), (TDate{0, 1, 1}));
  EXPECT_EQ(ToPersian({2023, 2, 29}, false), (TDate{2023, 2, 29}));
  EXPECT_EQ(ToGregorian({1404, 12, 30}, false), (TDate{1404, 12, 30}));
  EXPECT_EQ(ToGregorian({1403, 13, 1}, false), (TDate{1403, 13, 1}));
}

TEST(SolarDate, EncodeAndDecodeInEitherCalendar) {
  EXPECT_EQ(EncodeDate(csPersian, 1403, 1, 1), EncodeDate(2024, 3, 20));
  EXPECT_EQ(EncodeDate(csGregorian, 2024, 3, 20), EncodeDate(2024, 3, 20));
  EXPECT_THROW(EncodeDate(csPersian, 1404, 12, 30), EConvertError);
  // Solar year 9999 starts after Gregorian 9999-12-31, so it cannot be encoded.
  EXPECT_THROW(EncodeDate(csPersian, 9999, 1, 1), EConvertError);  // past 9999-12-31
  uint16_t y, m, d;
  // The fraction is the time of day, and decoding ignores it.
  DecodeDate(csPersian, EncodeDate(2025, 3, 20) + 0.75, y, m, d);
  EXPECT_EQ((TDate{y, m, d}), (TDate{1403, 12, 30}));
  DecodeDate(csGregorian, EncodeDate(2025, 3, 20), y, m, d);
  EXPECT_EQ((TDate{y, m, d}), (TDate{2025, 3, 20}));
  // 2024-07-28 is 1403/05/07, so the solar month began six days earlier, on 2024-07-22.
  EXPECT_EQ(StartOfMonth(csPersian, EncodeDate(2024, 7, 28)), EncodeDate(2024, 7, 22));  // 1403/05/01
  EXPECT_EQ(StartOfMonth(csGregorian, EncodeDate(2024, 7, 28)), EncodeDate(2024, 7, 1));
}

TEST(SolarDate, GetDatePadsMonthAndDay) {
  EXPECT_EQ(GetDate(TFixedClock(At(2024, 7, 28, 10))), u"1403/05/07");
  EXPECT_EQ(GetDate(TFixedClock(At(2026, 12, 12))), u"1405/09/21");
  // A time just before midnight still gives that day's date.
  EXPECT_EQ(GetDate(TFixedClock(At(2025, 3, 20, 23, 59, 59))), u"1403/12/30");
}

TEST(SolarDate, GetTimeWritesMidnightAsHour24) {
  struct Case {
    TClockReading Now;
    const char16_t* WithSeconds;
    const char16_t* Without;
  };
  // Hour 0 is written as 24; every other hour is two digits as on a 24-hour clock.
  const Case cases[] = {
      {At(2024, 1, 1, 0, 5, 9), u"24:05:09", u"24:05"},    // 00:05:09 on a 24-hour clock
      {At(2024, 1, 1, 20, 5, 9), u"20:05:09", u"20:05"},   // 8:05:09 PM
      {At(2024, 1, 1, 0, 30, 0), u"24:30:00", u"24:30"},   // 12:30 AM
      {At(2024, 1, 1, 12, 30, 0), u"12:30:00", u"12:30"},  // 12:30 PM
      {At(2024, 1, 1, 8, 5, 9), u"08:05:09", u"08:05"},
  };
  for (const Case& c : cases) {
    TFixedClock clock(c.Now);
    EXPECT_EQ(GetTime(true, clock), c.WithSeconds);
    EXPECT_EQ(GetTime(false, clock), c.Without);
  }
}

TEST(SolarDate, DateSplitPadsOneCharacterParts) {
  std::u16string y, m, d;
  // One-character month and day parts are padded to two digits.
  DateSplit(u"1403/5/7", y, m, d);
  EXPECT_EQ(y + u"|" + m + u"|" + d, u"1403|05|07");
  DateSplit(u"1403/12/30", y, m, d);
  EXPECT_EQ(y + u"|" + m + u"|" + d, u"1403|12|30");
}

TEST(SolarDate, ShamsiToMiladi) {
  // Empty or blank text gives "1900/00/00", as an impossible solar date does below.
  EXPECT_EQ(ShamsiToMiladi(u""), u"1900/00/00");
  EXPECT_EQ(ShamsiToMiladi(u"   "), u"1900/00/00");
  EXPECT_EQ(ShamsiToMiladi(u"1403/01/01"), u"2024/03/20");
  EXPECT_EQ(ShamsiToMiladi(u"1403/12/30"), u"2025/03/20");
  // Unpadded input is accepted and the output is padded.
  EXPECT_EQ(ShamsiToMiladi(u"1405/9/21"), u"2026/12/12");
  // An impossible solar date has no Gregorian day.
  EXPECT_EQ(ShamsiToMiladi(u"1404/12/30"), u"1900/00/00");
  EXPECT_EQ(ShamsiToMiladi(u"1403/13/01"), u"1900/00/00");
  // A year that is not a number raises instead of giving "1900/00/00".
  EXPECT_THROW(ShamsiToMiladi(u"abcd/01/01"), EConvertError);
}

TEST(SolarDate, StrToDateReadsEitherCalendar) {
  EXPECT_EQ(StrToDate(csPersian, u"1403/01/01"), EncodeDate(2024, 3, 20));
  EXPECT_EQ(StrToDate(csGregorian, u"2024/03/20"), EncodeDate(2024, 3, 20));
  EXPECT_EQ(StrToDate(csGregorian, ShamsiToMiladi(u"1403/05/07")), EncodeDate(2024, 7, 28));
  // Text that is not a date gives 0, but a well-formed impossible date raises.
  EXPECT_EQ(StrToDate(csPersian, u"nothing"), 0);
  EXPECT_THROW(StrToDate(csPersian, u"1404/12/30"), EConvertError);
}

TEST(SolarDate, ScanDateTimeFollowsTheFormat) {
  const FormatSettings& persian = DefaultPersianFormatSettings();
  TFixedClock clock(At(2024, 7, 28));  // solar year 1403
  EXPECT_EQ(ScanDateTime(csPersian, u"d mmmm yyyy", u"7 مرداد 1403", persian, clock), EncodeDate(2024, 7, 28));
  // With the clock in solar 1403, "03" is read as 1403 and "60" as 1360.
  EXPECT_EQ(ScanDateTime(csPersian, u"yy/mm/dd", u"03/05/07", persian, clock), EncodeDate(2024, 7, 28));
  EXPECT_EQ(ScanDateTime(csPersian, u"yy/mm/dd", u"60/05/07", persian, clock),
            EncodeDate(csPersian, 1360, 5, 7));
  EXPECT_EQ(ScanDateTime(csGregorian, u"hh:nn AM/PM", u"08:05 PM", persian, clock), EncodeTime(20, 5, 0, 0));
  // With the a/p marker, 12 and "a" give 12:30.
  EXPECT_EQ(ScanDateTime(csGregorian, u"h:m:s a/p", u"12:30:00 a", persian, clock), EncodeTime(12, 30, 0, 0));
  EXPECT_EQ(ScanDateTime(csGregorian, u"hh:nn ampm", u"11:15 PM", persian, clock), EncodeTime(23, 15, 0, 0));
  // An empty format reads both a date and a time.
  EXPECT_EQ(ScanDateTime(csGregorian, u"", u"2024/03/20 08:05:09", persian, clock),
            EncodeDate(2024, 3, 20) + EncodeTime(8, 5, 9, 0));
  // Quoted text must match as written, and the weekday name is read and passed over.
  EXPECT_EQ(ScanDateTime(csGregorian, u"'on' dddd yyyy/mm/dd", u"on Monday 2024/03/20", persian, clock),
            EncodeDate(2024, 3, 20));
  EXPECT_EQ(ScanDateTime(csPersian, u"d mmm yyyy", u"1 اسفند 1403", persian, clock), EncodeDate(2025, 2, 19));
  // A date without a day is day 0, which no calendar has.
  EXPECT_THROW(ScanDateTime(csPersian, u"mmm yyyy", u"اسفند 1403", persian, clock), EConvertError);
  // "ddddd" reads the short date form.
  EXPECT_EQ(ScanDateTime(csGregorian, u"ddddd", u"2024/03/20", persian, clock), EncodeDate(2024, 3, 20));
  // An hour of 25 cannot be encoded and raises.
  EXPECT_THROW(ScanDateTime(csGregorian, u"hh:nn", u"25:00", persian, clock), EConvertError);
}

TEST(SolarDate, PersianSettingsNameTheSolarMonths) {
  // Index 0 holds the first solar month's long name and index 11 the last month's short name.
  EXPECT_EQ(DefaultPersianFormatSettings().LongMonthNames[0], u"فروردین");
  EXPECT_EQ(DefaultPersianFormatSettings().ShortMonthNames[11], u"اسفند");
  EXPECT_EQ(DefaultGregorianFormatSettings().LongMonthNames[0], u"January");
}

}  // namespace
