/*
 * Checks the solar-to-lunar date conversion, a month's own lunar rows, and NextPriorDay, which
 * steps a shown date and fills its solar, Gregorian and lunar parts. Lunar lookups go first to a
 * day table and otherwise to a computed fallback, and TFakeDayTable counts how often the table is
 * asked. The tests use that count to show which calls reach the table.
 */
#include "daybook/uShownDate.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "daybook/utSolarDate.h"

namespace {

using TTriple = std::tuple<uint16_t, uint16_t, uint16_t>;

// A day table holding the rows it is given.
class TFakeDayTable final : public TLunarDayTable {
 public:
  std::map<TTriple, TTriple> Rows;
  int Lookups = 0;
  // Counts every call, found or not, and writes the outputs only when a row matches.
  bool FindLunarDate(uint16_t y, uint16_t m, uint16_t d, uint16_t& ly, uint16_t& lm, uint16_t& ld) override {
    ++Lookups;
    auto row = Rows.find({y, m, d});
    if (row == Rows.end()) return false;
    std::tie(ly, lm, ld) = row->second;
    return true;
  }
};

// ShamsiToGhamari changes its arguments in place, so the copies made by value carry the result
// back.
TTriple Lunar(uint16_t y, uint16_t m, uint16_t d) {
  ShamsiToGhamari(y, m, d);
  return {y, m, d};
}

TEST(LunarDate, FallbackOfTheSeventhOfMordad1403) {
  EXPECT_EQ(Lunar(1403, 5, 7), TTriple(1446, 1, 22));
}

TEST(LunarDate, FallbackIsDefinedForEveryDayAndStepsByOneDay) {
  for (uint16_t year = 1300; year <= 1500; ++year) {
    TTriple previous = Lunar(year, 1, 1);
    // n runs from day 2 to the year's last day, 365 or 366, and each day is compared with the day
    // before it.
    for (uint16_t n = 2; n <= DaysToDate(csPersian, year, 12, DaysInMonth(csPersian, year, 12)); ++n) {
      uint16_t m, d;
      ASSERT_TRUE(DateOfDay(csPersian, n, year, m, d));
      TTriple lunar = Lunar(year, m, d);
      auto [ly, lm, ld] = lunar;
      // Odd lunar months may have up to 30 days and even ones up to 29 in the fallback.
      ASSERT_TRUE(lm >= 1 && lm <= 12 && ld >= 1 && ld <= (lm % 2 ? 30 : 29)) << year << "/" << m << "/" << d;
      auto [py, pm, pd] = previous;
      // The lunar date has advanced by exactly one day: the next day of the month, the first of
      // the next month, or 1/1 of the next year after month 12.
      bool nextDay = (ly == py && lm == pm && ld == pd + 1) || (ly == py && lm == pm + 1 && ld == 1) ||
                     (ly == py + 1 && lm == 1 && ld == 1 && pm == 12);
      ASSERT_TRUE(nextDay) << year << "/" << m << "/" << d;
      previous = lunar;
    }
  }
}

TEST(LunarDate, EarlyDaysOfTheSolarYearFallInTheLunarYearBefore) {
  // 1403/01/01 lies before the start of lunar 1446 by the model.
  EXPECT_EQ(std::get<0>(Lunar(1403, 1, 1)), 1445);
  // The solar day 1403/04/16 is the last day of lunar 1445, and the next solar day starts 1446.
  EXPECT_EQ(Lunar(1403, 4, 16), TTriple(1445, 12, 29));
  EXPECT_EQ(Lunar(1403, 4, 17), TTriple(1446, 1, 1));
}

TEST(LunarDate, InvalidSolarDateIsLeftAsItIs) {
  EXPECT_EQ(Lunar(1404, 12, 30), TTriple(1404, 12, 30));
}

TEST(LunarDate, TheDayTableComesBeforeTheFallback) {
  TFakeDayTable table;
  table.Rows[{1403, 1, 1}] = {1445, 9, 10};
  uint16_t y = 1403, m = 1, d = 1;
  // The table's row wins even though the fallback would give a different day.
  ShamsiToGhamari2(y, m, d, table);
  EXPECT_EQ(TTriple(y, m, d), TTriple(1445, 9, 10));
  y = 1403, m = 5, d = 7;
  ShamsiToGhamari2(y, m, d, table);
  // With no table row, the fallback answers, as in the first test of this file.
  EXPECT_EQ(TTriple(y, m, d), TTriple(1446, 1, 22));
  // Each conversion asks the table once, found or not.
  EXPECT_EQ(table.Lookups, 2);
}

TEST(LunarDate, AMonthsRowsAnswerItsDaysAndOnlyOtherMonthsAskTheTable) {
  TFakeDayTable table;
  // The month's own rows must answer its days, so this table row for day 5 must never be returned.
  table.Rows[{1405, 8, 5}] = {1448, 1, 1};  // a row the month's own days must not reach
  table.Rows[{1405, 9, 1}] = {1448, 6, 1};
  TMonthLunarDays month(1405, 8, table);
  month.Add(5, 1447, 5, 5);
  month.Add(5, 1447, 9, 9);  // a second row of the day: the first one stands
  month.Add(30, 1447, 6, 1);
  month.Add(-1, 1, 1, 1);  // days no month has are no days of this one
  month.Add(32, 1, 1, 1);
  const std::tuple<TTriple, bool, TTriple> cases[] = {
      {{1405, 8, 5}, true, {1447, 5, 5}},     // the month's row
      {{1405, 8, 30}, true, {1447, 6, 1}},    // its last day
      {{1405, 8, 6}, false, {0, 0, 0}},       // a day of the month without a row
      {{1405, 9, 1}, true, {1448, 6, 1}},     // another month: the table's row
      {{1404, 8, 5}, false, {0, 0, 0}},       // another year, not in the table
  };
  for (const auto& [solar, found, lunar] : cases) {
    // Names the case in failures by month*100 + day, for example 805.
    SCOPED_TRACE(std::get<1>(solar) * 100 + std::get<2>(solar));
    uint16_t y = 0, m = 0, d = 0;
    EXPECT_EQ(month.FindLunarDate(std::get<0>(solar), std::get<1>(solar), std::get<2>(solar), y, m, d), found);
    if (found) { EXPECT_EQ(TTriple(y, m, d), lunar); }
  }
  // Only the two days of other months went to the table.
  EXPECT_EQ(table.Lookups, 2);
}

// Count is the signed number of days to step from From; To is the expected solar date.
struct StepCase {
  TTriple From;
  int32_t Count;
  TTriple To;
};

class NextPriorDayTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(NextPriorDayTest, CrossesMonthAndYearEnds) {
  const StepCase& c = GetParam();
  TNoLunarDayTable table;
  TShownDate shown;
  auto [y, m, d] = c.From;
  // The result is read from shown, not from the triple passed in.
  NextPriorDay(shown, y, m, d, c.Count, table);
  EXPECT_EQ(TTriple(shown.CalYear, shown.CalMonth, shown.CalDay), c.To);
}

// 1403 is a leap year (Esfand has 30 days), 1404 is not.
INSTANTIATE_TEST_SUITE_P(Steps, NextPriorDayTest,
                         ::testing::Values(StepCase{{1403, 12, 29}, 1, {1403, 12, 30}},
                                           StepCase{{1403, 12, 30}, 1, {1404, 1, 1}},
                                           StepCase{{1404, 1, 1}, -1, {1403, 12, 30}},
                                           StepCase{{1404, 12, 29}, 1, {1405, 1, 1}},
                                           StepCase{{1405, 1, 1}, -1, {1404, 12, 29}},
                                           StepCase{{1403, 7, 1}, -1, {1403, 6, 31}},
                                           StepCase{{1403, 6, 31}, 1, {1403, 7, 1}},
                                           StepCase{{1403, 7, 30}, 1, {1403, 8, 1}},
                                           StepCase{{1403, 2, 1}, -1, {1403, 1, 31}},
                                           StepCase{{1403, 3, 4}, 1, {1403, 3, 5}},
                                           StepCase{{1403, 12, 28}, 4, {1404, 1, 2}},
                                           StepCase{{1404, 1, 2}, -4, {1403, 12, 28}},
                                           StepCase{{1403, 5, 7}, 0, {1403, 5, 7}}));

TEST(NextPriorDay, FillsAllThreeCalendarsAndTheText) {
  TFakeDayTable table;
  table.Rows[{1403, 3, 5}] = {1445, 11, 17};
  TShownDate shown;
  // Stepping one day from 1403/03/04 lands on the day the table has a row for.
  NextPriorDay(shown, 1403, 3, 4, 1, table);
  EXPECT_EQ(shown.CalDate, u"1403/03/05");
  EXPECT_EQ(TTriple(shown.CalYearM, shown.CalMonthM, shown.CalDayM), TTriple(2024, 5, 25));
  EXPECT_EQ(TTriple(shown.CalYearGH, shown.CalMonthGH, shown.CalDayGH), TTriple(1445, 11, 17));
  // Stepping past 30 Esfand of the leap year 1403 wraps to the first day of 1404.
  NextPriorDay(shown, 1403, 12, 30, 1, table);
  EXPECT_EQ(shown.CalDate, u"1404/01/01");
  EXPECT_EQ(TTriple(shown.CalYearM, shown.CalMonthM, shown.CalDayM), TTriple(2025, 3, 21));
}

TEST(NextPriorDay, StepsEveryDayOfACenturyInOrder) {
  TNoLunarDayTable table;
  TShownDate shown;
  NextPriorDay(shown, 1380, 1, 1, 0, table);
  int32_t dayNumber = EncodeDayNumber(shown.CalYearM, shown.CalMonthM, shown.CalDayM);
  // Steps one day at a time from 1380/01/01 until the year reaches 1480.
  while (shown.CalYear < 1480) {
    NextPriorDay(shown, shown.CalYear, shown.CalMonth, shown.CalDay, 1, table);
    ASSERT_TRUE(IsValidDate(csPersian, shown.CalYear, shown.CalMonth, shown.CalDay)) << shown.CalYear;
    // Each step must raise the Gregorian day number by exactly one, so no day is skipped or
    // repeated.
    ASSERT_EQ(EncodeDayNumber(shown.CalYearM, shown.CalMonthM, shown.CalDayM), ++dayNumber);
  }
}

// The arguments are day then month; the first six months have 31 days and the rest 30.
TEST(DayCountInDate, CountsThirtyOneAndThirtyDayMonths) {
  EXPECT_EQ(DayCountInDate(1, 1), 1);
  // 31 Shahrivar is 6 * 31 = 186.
  EXPECT_EQ(DayCountInDate(31, 6), 186);
  EXPECT_EQ(DayCountInDate(1, 7), 187);
  // 29 Esfand is 186 + 5 * 30 + 29 = 365.
  EXPECT_EQ(DayCountInDate(29, 12), 365);
  EXPECT_EQ(DayCountInDate(30, 12), 366);
}

}  // namespace
