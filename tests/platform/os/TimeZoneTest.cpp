/*
 * Checks LocalUtcOffsetSeconds against the zone database on dates either side of Tehran's
 * summer-time changes, and checks that LocalNow returns fields inside their calendar and clock
 * ranges; both tests rely on the process's zone being Asia/Tehran.
 */
#include "platform/os/TimeZone.h"

#include <gtest/gtest.h>

namespace {

// The tests run with TZ=Asia/Tehran: +3:30, and +4:30 in summer until Iran
// ended summer time in 2022.
constexpr int32_t IranStandardTime = 12600;
constexpr int32_t IranSummerTime = 16200;

TEST(TimeZone, OffsetFollowsTheZoneDatabaseForTheDate) {
  EXPECT_EQ(LocalUtcOffsetSeconds(2020, 3, 20), IranStandardTime);
  // The change falls between these two dates, so the 20th reads +3:30 and the 21st +4:30.
  EXPECT_EQ(LocalUtcOffsetSeconds(2020, 3, 21), IranSummerTime);
  EXPECT_EQ(LocalUtcOffsetSeconds(2020, 6, 21), IranSummerTime);
  EXPECT_EQ(LocalUtcOffsetSeconds(2020, 9, 21), IranStandardTime);
  EXPECT_EQ(LocalUtcOffsetSeconds(2024, 6, 21), IranStandardTime);
  EXPECT_EQ(LocalUtcOffsetSeconds(2026, 12, 12), IranStandardTime);
}

TEST(TimeZone, NowIsAValidLocalReading) {
  TLocalTime now = LocalNow();
  // This check fails if the machine's clock is set before 2024.
  EXPECT_GE(now.Year, 2024);
  EXPECT_TRUE(now.Month >= 1 && now.Month <= 12);
  EXPECT_TRUE(now.Day >= 1 && now.Day <= 31);
  EXPECT_LT(now.Hour, 24);
  EXPECT_LT(now.Minute, 60);
  EXPECT_LT(now.Second, 60);
  EXPECT_LT(now.Millisecond, 1000);
}

}  // namespace
