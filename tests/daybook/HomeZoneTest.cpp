// Daybook reads every time on Tehran's clock, whatever zone the machine is
// in; the test program also runs with TZ=UTC, where the machine's clock is
// three and a half hours behind it.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "daybook/HomeZone.h"
#include "daybook/uDM.h"
#include "daybook/utSolarDate.h"

namespace home_zone_test {

// Tehran's wall clock at the instant as the system's own date command
// reads the time-zone database: "YYYY-MM-DD HH:MM:SS".
std::string TehranByDateCommand(int64_t utcSeconds) {
  const std::string command = "TZ=Asia/Tehran date -d @" + std::to_string(utcSeconds) + " '+%Y-%m-%d %H:%M:%S'";
  std::unique_ptr<FILE, int (*)(FILE*)> output(popen(command.c_str(), "r"), pclose);
  if (!output) return "no date command";
  char line[64] = {};
  if (fgets(line, sizeof line, output.get()) == nullptr) return "no output";
  std::string text(line);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string Text(const TClockReading& reading) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", reading.Year, reading.Month, reading.Day,
                reading.Hour, reading.Minute, reading.Second);
  return text;
}

TEST(HomeZone, TheProgramsClockIsTehransWallClockInAnyMachineZone) {
  // The instant must not change between the two readings.
  bool compared = false;
  for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
    const int64_t before = int64_t(std::time(nullptr));
    const TClockReading home = HomeClock().Now();
    // The time texts read that clock unless given another.
    const std::u16string timeText = GetTime(true);
    if (int64_t(std::time(nullptr)) != before) continue;
    EXPECT_EQ(Text(home), TehranByDateCommand(before));
    EXPECT_EQ(timeText, GetTime(true, TFixedClock(home)));
    compared = true;
  }
  EXPECT_TRUE(compared);
  // So does the data module unless a test gives it another; and summer
  // time is Tehran's, which ended in 2022.
  EXPECT_EQ(TDaybookServices().Clock, &HomeClock());
  EXPECT_EQ(HomeZone().OffsetOnDate(2020, 6, 21), 16200);
  EXPECT_EQ(HomeZone().OffsetOnDate(2024, 6, 21), HomeStandardOffset);
}

}  // namespace home_zone_test
