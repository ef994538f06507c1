/*
 * Checks the prayer and sun time functions against a reference CSV, against known noon times in
 * Tehran around summer-time changes, and on input they cannot answer. It also checks the hms and
 * MidNightTime text helpers with worked values. Each event function takes a solar year, month and
 * day, then longitude before latitude, and returns "HH:MM:SS" text that Seconds turns into a count
 * for comparison.
 */
#include "daybook/uSharee.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "daybook/TextNumbers.h"
#include "platform/os/Exceptions.h"
#include "platform/os/Text.h"

namespace {

constexpr double TehranLatitude = 35.6892, TehranLongitude = 51.3890;
// The most the times may differ from the reference library's, in seconds.
constexpr int32_t Tolerance = 30;

// Reads the two-digit hours, minutes and seconds at offsets 0, 3 and 6, so "05:03:10" gives 5*3600
// + 3*60 + 10 = 18190.
int32_t Seconds(const std::u16string& time) {
  return StrToInt(time.substr(0, 2)) * 3600 + StrToInt(time.substr(3, 2)) * 60 + StrToInt(time.substr(6, 2));
}

std::vector<std::string> SplitCsv(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
  return fields;
}

using TEvent = std::u16string (*)(uint16_t, uint16_t, uint16_t, double, double);

// The reference file holds, for four cities and every day of the solar
// years 1399 (with summer time) and 1403 (without), the times a published
// prayer-times library gives at the same angles; make-prayer-times.js
// beside it made it.
TEST(Sharee, AgreesWithTheReferenceWithinHalfAMinuteEveryDay) {
  const char* folder = std::getenv("ZIX_TEST_DATA");
  ASSERT_NE(folder, nullptr);
  std::ifstream file(std::string(folder) + "/prayer-times.csv");
  ASSERT_TRUE(file.is_open());
  std::string line;
  std::getline(file, line);
  ASSERT_EQ(line, "city,latitude,longitude,solar,gregorian,fajr,sunrise,dhuhr,sunset,maghrib");
  // The order matches the CSV columns fajr to maghrib, so events[k] is compared with field 5 + k.
  const TEvent events[] = {MorningPray, SunRise, NoonPray, SunSet, EveningPray};
  int rows = 0;
  while (std::getline(file, line)) {
    std::vector<std::string> f = SplitCsv(line);
    ASSERT_EQ(f.size(), 10u) << line;
    double latitude = std::stod(f[1]), longitude = std::stod(f[2]);
    std::u16string solar = Utf8ToWide(f[3]);
    // The solar date is read at fixed offsets, so it must be written as YYYY/MM/DD with two-digit
    // month and day.
    uint16_t y = uint16_t(StrToInt(solar.substr(0, 4))), m = uint16_t(StrToInt(solar.substr(5, 2))),
             d = uint16_t(StrToInt(solar.substr(8, 2)));
    for (int k = 0; k < 5; ++k) {
      // Longitude goes before latitude here, the reverse of the CSV's column order.
      int32_t ours = Seconds(events[k](y, m, d, longitude, latitude));
      int32_t reference = Seconds(Utf8ToWide(f[5 + k]));
      ASSERT_LE(std::abs(ours - reference), Tolerance) << line << " event " << k;
    }
    ++rows;
  }
  // Both years have 366 days, so four cities give 2928 rows; any other count means rows were lost
  // or added.
  EXPECT_EQ(rows, 4 * (366 + 366));
}

TEST(Sharee, SummerTimeComesFromTheZoneDatabaseNotTheMonth) {
  // Iran kept summer time from 2 Farvardin to 30 Shahrivar until 2022.
  auto noon = [](uint16_t y, uint16_t m, uint16_t d) {
    // Only HH:MM is compared, so seconds never affect these checks.
    return NoonPray(y, m, d, TehranLongitude, TehranLatitude).substr(0, 5);
  };
  EXPECT_EQ(noon(1399, 1, 1), u"12:11");
  // Noon moves by exactly one hour between 1 and 2 Farvardin 1399, when summer time begins.
  EXPECT_EQ(noon(1399, 1, 2), u"13:11");
  EXPECT_EQ(noon(1399, 4, 1), u"13:06");
  EXPECT_EQ(noon(1399, 6, 30), u"12:57");
  // From 31 Shahrivar the clock is back on standard time, and the same day in 1403 and 1405 shows
  // no summer-time hour.
  EXPECT_EQ(noon(1399, 6, 31), u"11:57");
  EXPECT_EQ(noon(1403, 4, 1), u"12:06");
  EXPECT_EQ(noon(1405, 4, 1), u"12:06");
}

TEST(Sharee, TheSunThatNeverReachesTheAngleRaises) {
  // At 60 degrees north the sun does not sink 18 degrees in midsummer.
  EXPECT_THROW(MorningPray(1403, 4, 1, 25.0, 60.0), EInvalidOp);
  // At 89 degrees north in Dey the sun never rises, so there is no sunrise to give.
  EXPECT_THROW(SunRise(1403, 10, 1, 25.0, 89.0), EInvalidOp);
  // A NaN latitude also raises rather than returning a time.
  EXPECT_THROW(NoonPray(1403, 4, 1, 25.0, std::nan("")), EInvalidOp);
  EXPECT_NO_THROW(SunRise(1403, 4, 1, 25.0, 60.0));
  EXPECT_NO_THROW(MorningPray(1403, 10, 1, 25.0, 60.0));
}

TEST(Sharee, AnImpossibleDateRaises) {
  // 1404 is not a leap year, so Esfand has no 30th day.
  EXPECT_THROW(NoonPray(1404, 12, 30, TehranLongitude, TehranLatitude), EConvertError);
}

TEST(Sharee, HmsTruncatesToSecondsAndKeepsHoursPast23) {
  EXPECT_EQ(hms(23.5), u"23:30:00");
  EXPECT_EQ(hms(24.5), u"24:30:00");
  // The 10.9 seconds are cut to 10, not rounded to 11.
  EXPECT_EQ(hms(5.0 + 3.0 / 60 + 10.9 / 3600), u"05:03:10");
  EXPECT_EQ(hms(0), u"00:00:00");
}

TEST(Sharee, MidNightTimeIsHalfWayFromSunsetToTheMorningCall) {
  // From 18:00 to 04:30 the next morning is 10.5 hours; half of that is 5.25 hours, and 18:00 plus
  // 5:15 gives 23:15. The expected text has no zero padding.
  EXPECT_EQ(MidNightTime(u"18:00:00", u"04:30:00"), u"23:15:0");
  // The midpoint can pass 24: 19:30 plus half of 9:10 gives 24:05.
  EXPECT_EQ(MidNightTime(u"19:30:00", u"04:40:00"), u"24:5:0");
  // The span is 43139 seconds; half is 21569.5, cut to 21569, and 17:01:01 plus 5:59:29 gives
  // 23:00:30.
  EXPECT_EQ(MidNightTime(u"17:01:01", u"05:00:00"), u"23:0:30");
  // A time without seconds cannot be read and raises.
  EXPECT_THROW(MidNightTime(u"18:00", u"04:30:00"), EConvertError);
}

}  // namespace
