// Zones of the system's time-zone database, read whatever zone the tests
// run in: the offsets agree with the C library's reading of the database
// over two centuries of instants, in zones north and south of the equator, east and
// west of UTC, with half- and three-quarter-hour offsets; the rule after a
// file's last transition in each of its forms; the zone's clock; names that
// would leave the database's folder; and every damaged file refused.
#include "platform/os/ZoneRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <time.h>
#include <vector>

#include "platform/os/DateTime.h"
#include "platform/os/Exceptions.h"
#include "platform/os/ScratchFolder.h"
#include "tests/support/FaultyFileSystem.h"

namespace zone_rules_test {

constexpr int64_t Day = 86400;
constexpr int64_t Hour = 3600;
constexpr int32_t IranStandardTime = 12600;
constexpr int32_t IranSummerTime = 16200;

// Seconds since 1970-01-01 UTC of a UTC date and time.
int64_t Utc(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0, int32_t second = 0) {
  const int64_t days = EncodeDayNumber(year, month, day) - EncodeDayNumber(1970, 1, 1);
  return days * Day + hour * Hour + minute * 60 + second;
}

// The C library's reading of the same database: the process's zone is
// set to the zone for the time of one reading and then put back.
class TProcessZone {
 public:
  explicit TProcessZone(const char* name) {
    if (const char* old = std::getenv("TZ")) FSaved = old;
    setenv("TZ", name, 1);
    tzset();
  }
  ~TProcessZone() {
    if (FSaved) setenv("TZ", FSaved->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  TProcessZone(const TProcessZone&) = delete;
  TProcessZone& operator=(const TProcessZone&) = delete;

  static int32_t OffsetAt(int64_t utcSeconds) {
    const time_t at = time_t(utcSeconds);
    struct tm local = {};
    localtime_r(&at, &local);
    return int32_t(local.tm_gmtoff);
  }

 private:
  std::optional<std::string> FSaved;
};

TZoneRules Loaded(const char* name) {
  std::optional<TZoneRules> zone = TZoneRules::Load(name);
  if (!zone) ADD_FAILURE() << name << " is not in the system's database";
  return zone ? *zone : TZoneRules::Fixed(0);
}

TEST(ZoneRules, OffsetsAgreeWithTheCLibrarysFrom1900To2100) {
  const char* const names[] = {"Asia/Tehran",       "Europe/Berlin", "Australia/Sydney", "America/New_York",
                               "America/Sao_Paulo", "Asia/Kolkata",  "Pacific/Chatham",  "America/St_Johns",
                               "Africa/Casablanca", "UTC"};
  // Three days and an hour: every hour of the day and day of the week.
  constexpr int64_t step = 3 * Day + Hour + 1;
  for (const char* name : names) {
    const TZoneRules zone = Loaded(name);
    TProcessZone reference(name);
    int32_t differences = 0;
    for (int64_t at = Utc(1900, 1, 1); at < Utc(2100, 1, 1) && differences < 5; at += step) {
      const int32_t expected = TProcessZone::OffsetAt(at);
      if (zone.OffsetAt(at) != expected) {
        ++differences;
        ADD_FAILURE() << name << " at " << at << ": " << zone.OffsetAt(at) << " != " << expected;
      }
    }
  }
}

TEST(ZoneRules, TehranKeptSummerTimeUntil2022AndTheOffsetOfADateIsItsNoons) {
  const TZoneRules tehran = Loaded("Asia/Tehran");
  EXPECT_EQ(tehran.OffsetOnDate(2020, 3, 20), IranStandardTime);
  EXPECT_EQ(tehran.OffsetOnDate(2020, 3, 21), IranSummerTime);
  EXPECT_EQ(tehran.OffsetOnDate(2020, 9, 21), IranStandardTime);
  EXPECT_EQ(tehran.OffsetOnDate(2022, 6, 21), IranSummerTime);
  EXPECT_EQ(tehran.OffsetOnDate(2024, 6, 21), IranStandardTime);
  EXPECT_EQ(tehran.OffsetOnDate(2050, 6, 21), IranStandardTime);
  // Summer time began at 1399/01/02 00:00 local (2020-03-20 20:30 UTC).
  EXPECT_EQ(tehran.OffsetAt(Utc(2020, 3, 20, 20, 29, 59)), IranStandardTime);
  EXPECT_EQ(tehran.OffsetAt(Utc(2020, 3, 20, 20, 30)), IranSummerTime);
}

TEST(ZoneRules, TheClockIsTheZonesWallClockAtTheInstant) {
  const TZoneRules tehran = Loaded("Asia/Tehran");
  struct Case {
    int64_t At;
    TLocalTime Local;
  } const cases[] = {
      {Utc(2024, 3, 20, 20, 29, 59), {2024, 3, 20, 23, 59, 59, 7}},
      {Utc(2024, 3, 20, 20, 30), {2024, 3, 21, 0, 0, 0, 7}},
      {Utc(2020, 6, 21, 0, 0), {2020, 6, 21, 4, 30, 0, 7}},
      {Utc(1960, 1, 1, 0, 0), {1960, 1, 1, 3, 30, 0, 7}},
  };
  for (const Case& c : cases) {
    const TLocalTime local = tehran.LocalTimeAt(c.At, 7);
    EXPECT_EQ(std::vector<int>({local.Year, local.Month, local.Day, local.Hour, local.Minute, local.Second,
                                local.Millisecond}),
              std::vector<int>({c.Local.Year, c.Local.Month, c.Local.Day, c.Local.Hour, c.Local.Minute,
                                c.Local.Second, c.Local.Millisecond}))
        << c.At;
  }
  // Now, read the same second from the machine's clock and shifted. The
  // seconds around it come from the clock Now reads: time() reads a coarser
  // one, which may still show the second before.
  const auto realSeconds = [] {
    struct timespec instant = {};
    clock_gettime(CLOCK_REALTIME, &instant);
    return int64_t(instant.tv_sec);
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int64_t before = realSeconds();
    const TLocalTime now = tehran.Now();
    const TLocalTime expected = tehran.LocalTimeAt(before, 0);
    if (realSeconds() != before) continue;  // a second passed meanwhile
    EXPECT_EQ(std::vector<int>({now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second}),
              std::vector<int>({expected.Year, expected.Month, expected.Day, expected.Hour, expected.Minute,
                                expected.Second}));
    break;
  }
  const TZoneRules fixed = TZoneRules::Fixed(-Hour);
  EXPECT_EQ(fixed.OffsetAt(Utc(2030, 7, 1)), -Hour);
  EXPECT_EQ(fixed.LocalTimeAt(Utc(2030, 1, 1), 0).Year, 2029);
}

// A TZif file (RFC 8536) of the given version ('\0', '2', '3') with the
// transitions and the offsets of their types, then (from version 2) the
// footer rule; every field the reader passes over is present too: a name,
// a leap second, the standard and UT flags.
std::string TZifBytes(char version, const std::vector<int64_t>& transitions, const std::vector<uint8_t>& types,
                      const std::vector<int32_t>& typeOffsets, const std::string& footer) {
  auto put = [](std::string& bytes, uint64_t value, size_t size) {
    for (size_t i = size; i-- > 0;) bytes.push_back(char(value >> (i * 8)));
  };
  auto block = [&](std::string& bytes, size_t timeSize) {
    bytes += "TZif";
    bytes.push_back(version);
    bytes.append(15, '\0');
    const uint32_t typeCount = uint32_t(typeOffsets.size());
    for (uint32_t count : {typeCount, typeCount, 1u, uint32_t(transitions.size()), typeCount, 4u})
      put(bytes, count, 4);
    for (int64_t at : transitions) put(bytes, uint64_t(at), timeSize);
    for (uint8_t type : types) bytes.push_back(char(type));
    for (int32_t offset : typeOffsets) {
      put(bytes, uint32_t(offset), 4);
      bytes.push_back('\0');
      bytes.push_back('\0');
    }
    bytes += std::string("ABC", 4);
    put(bytes, 78796800, timeSize);  // 1972-07-01, the first leap second
    put(bytes, 1, 4);
    bytes.append(2 * typeCount, '\0');
  };
  std::string bytes;
  block(bytes, 4);
  if (version == '\0') return bytes;
  block(bytes, 8);
  return bytes + "\n" + footer + "\n";
}

TEST(ZoneRules, TransitionsGiveTheOffsetFromEachOnAndTheFirstTypeBefore) {
  const std::vector<int64_t> transitions = {Utc(1990, 1, 1), Utc(2000, 1, 1)};
  const std::vector<uint8_t> types = {1, 2};
  const std::vector<int32_t> offsets = {100, 200, 300};
  for (char version : {'\0', '2', '3'}) {
    const TZoneRules zone = TZoneRules::FromTZif(TZifBytes(version, transitions, types, offsets, ""));
    EXPECT_EQ(zone.OffsetAt(Utc(1980, 1, 1)), 100) << int(version);
    EXPECT_EQ(zone.OffsetAt(Utc(1990, 1, 1) - 1), 100) << int(version);
    EXPECT_EQ(zone.OffsetAt(Utc(1990, 1, 1)), 200) << int(version);
    EXPECT_EQ(zone.OffsetAt(Utc(2000, 1, 1)), 300) << int(version);
    EXPECT_EQ(zone.OffsetAt(Utc(2100, 1, 1)), 300) << int(version);
  }
  // After the last transition the footer's rule decides.
  const TZoneRules ruled = TZoneRules::FromTZif(TZifBytes('2', transitions, types, offsets, "<+01>-1"));
  EXPECT_EQ(ruled.OffsetAt(Utc(1995, 1, 1)), 200);
  EXPECT_EQ(ruled.OffsetAt(Utc(2000, 1, 1)), 3600);
}

TEST(ZoneRules, TheRuleAfterTheLastTransitionInEachOfItsForms) {
  struct Case {
    const char* Rule;
    int64_t At;
    int32_t Offset;
  } const cases[] = {
      {"<+0330>-3:30", Utc(2040, 6, 1), IranStandardTime},
      {"<-0330>3:30", Utc(2040, 6, 1), -IranStandardTime},
      {"EST5", Utc(2040, 6, 1), -5 * Hour},
      // Last Sunday of March 01:00 UTC to last Sunday of October 01:00 UTC
      // (2040: 25 March and 28 October).
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2040, 3, 25, 0, 59, 59), Hour},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2040, 3, 25, 1), 2 * Hour},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2040, 10, 28, 0, 59, 59), 2 * Hour},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Utc(2040, 10, 28, 1), Hour},
      // Second Sunday of March (2041: the 10th) at 02:00 local.
      {"EST5EDT,M3.2.0,M11.1.0", Utc(2041, 3, 10, 6, 59, 59), -5 * Hour},
      {"EST5EDT,M3.2.0,M11.1.0", Utc(2041, 3, 10, 7), -4 * Hour},
      // South of the equator summer spans the new year.
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2041, 1, 15), 11 * Hour},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2041, 7, 15), 10 * Hour},
      {"AEST-10AEDT,M10.1.0,M4.1.0/3", Utc(2041, 12, 31, 23), 11 * Hour},
      // Its own summer offset, 45 minutes past the hour.
      {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", Utc(2041, 1, 10), 13 * Hour + 45 * 60},
      {"<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45", Utc(2041, 6, 10), 12 * Hour + 45 * 60},
      // Julian days skip 29 February; zero-based days count it (2040 is a
      // leap year: J60 is 1 March, day 59 is 29 February).
      {"AAA0BBB,J60/0,J300/0", Utc(2040, 2, 29, 23, 59, 59), 0},
      {"AAA0BBB,J60/0,J300/0", Utc(2040, 3, 1), Hour},
      {"AAA0BBB,59/0,300/0", Utc(2040, 2, 28, 23, 59, 59), 0},
      {"AAA0BBB,59/0,300/0", Utc(2040, 2, 29), Hour},
      // Change times past a day and before midnight (version 3).
      // (2041-03-10 -2:00 is 22:00 of the 9th, local standard time.)
      {"<-03>3<-02>,M3.2.0/-2,M11.1.0/-1", Utc(2041, 3, 10, 0, 59, 59), -3 * Hour},
      {"<-03>3<-02>,M3.2.0/-2,M11.1.0/-1", Utc(2041, 3, 10, 1), -2 * Hour},
      {"EST5EDT,0/0,J365/25", Utc(2041, 6, 1), -4 * Hour},
      {"EST5EDT,0/0,J365/25", Utc(2041, 1, 1, 12), -4 * Hour},
      // The fifth week is the month's last (2041: 26 May, not 5 weeks on).
      {"AAA0BBB,M5.5.0/0,M9.1.0/0", Utc(2041, 5, 25, 23), 0},
      {"AAA0BBB,M5.5.0/0,M9.1.0/0", Utc(2041, 5, 26), Hour},
  };
  for (const Case& c : cases) {
    const TZoneRules zone = TZoneRules::FromTZif(TZifBytes('3', {}, {}, {0}, c.Rule));
    EXPECT_EQ(zone.OffsetAt(c.At), c.Offset) << c.Rule << " at " << c.At;
    EXPECT_EQ(TZoneYearRule::Parse(c.Rule).OffsetAt(c.At), c.Offset) << c.Rule;
  }
}

TEST(ZoneRules, EveryDamagedFileIsRefused) {
  const std::string good =
      TZifBytes('2', {Utc(1990, 1, 1), Utc(2000, 1, 1)}, {1, 0}, {100, 200}, "CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_NO_THROW(TZoneRules::FromTZif(good));
  for (size_t size = 0; size < good.size(); ++size)
    EXPECT_THROW(TZoneRules::FromTZif(good.substr(0, size)), EConvertError) << size;
  const std::vector<std::string> damaged = {
      "TZjf" + good.substr(4),
      TZifBytes('2', {Utc(2000, 1, 1), Utc(1990, 1, 1)}, {1, 0}, {100, 200}, ""),  // out of order
      TZifBytes('2', {Utc(1990, 1, 1)}, {2}, {100, 200}, ""),                       // no type 2
      TZifBytes('2', {}, {}, {}, ""),                                               // no types at all
      TZifBytes('2', {}, {}, {30 * 3600}, ""),                                      // 30 hours east
      TZifBytes('2', {}, {}, {0}, "") + "x",                                        // after the footer
  };
  for (const std::string& bytes : damaged) EXPECT_THROW(TZoneRules::FromTZif(bytes), EConvertError);
  const char* const badRules[] = {"",
                                  "AB-1",
                                  "CET",
                                  "CET-25",
                                  "CET-1CEST",
                                  "CET-1CEST,M3.5.0",
                                  "CET-1CEST,M13.5.0,M10.5.0",
                                  "CET-1CEST,M3.6.0,M10.5.0",
                                  "CET-1CEST,M3.5.7,M10.5.0",
                                  "CET-1CEST,J0,J100",
                                  "CET-1CEST,366,5",
                                  "CET-1CEST,M3.5.0/168,M10.5.0",
                                  "CET-1CEST,M3.5.0,M10.5.0 ",
                                  "<+01-1"};
  for (const char* rule : badRules) {
    EXPECT_THROW(TZoneYearRule::Parse(rule), EConvertError) << rule;
    if (*rule != '\0') {
      EXPECT_THROW(TZoneRules::FromTZif(TZifBytes('2', {}, {}, {0}, rule)), EConvertError) << rule;
    }
  }
}

TEST(ZoneRules, ANameIsAFileOfTheDatabaseFolderAndTZDIRMovesTheFolder) {
  for (const char* name : {"", "/etc/passwd", "../etc/passwd", "Asia/../../etc/passwd", "Asia/", "Asia//Tehran",
                           "Asia/./Tehran", "No/Such_Zone", "Asia/Teh ran"})
    EXPECT_FALSE(TZoneRules::Load(name).has_value()) << name;
  TScratchFolder folder;
  std::filesystem::create_directories(folder.File("Home"));
  {
    std::ofstream file(folder.File("Home/Zone"), std::ios::binary);
    file << TZifBytes('2', {}, {}, {0}, "<+05>-5");
  }
  {
    std::ofstream file(folder.File("Home/Broken"), std::ios::binary);
    file << "TZif";
  }
  const char* old = std::getenv("TZDIR");
  const std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
  setenv("TZDIR", folder.Path().c_str(), 1);
  std::optional<TZoneRules> zone = TZoneRules::Load("Home/Zone");
  EXPECT_THROW(TZoneRules::Load("Home/Broken"), EConvertError);
  const bool tehranThere = TZoneRules::Load("Asia/Tehran").has_value();
  {
    // A read that fails is the file system's error, not a zone.
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    faulty.FailNextReads(1);
    EXPECT_ANY_THROW(TZoneRules::Load("Home/Zone"));
  }
  if (saved) setenv("TZDIR", saved->c_str(), 1);
  else unsetenv("TZDIR");
  ASSERT_TRUE(zone.has_value());
  EXPECT_EQ(zone->OffsetAt(Utc(2030, 1, 1)), 5 * Hour);
  EXPECT_FALSE(tehranThere);
}

}  // namespace zone_rules_test
