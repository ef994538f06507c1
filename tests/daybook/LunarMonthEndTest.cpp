// A lunar occasion of the 30th (the last day of Safar) on the month's last
// day: in a year whose month has 29 days it falls on the 29th, in one with
// 30 on the 30th and not the 29th, in the month grid's red days, the day's
// events, the month's events and the event search's day.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "daybook/uDM.h"
#include "daybook/uEvent.h"
#include "daybook/utSolarDate.h"
#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace lunar_month_end_test {

using namespace daybook_test_support;

std::u16string Text(int32_t value) { return Utf8ToWide(std::to_string(value)); }

struct TSolarDay {
  uint16_t Year, Month, Day;
};

// The solar day of a lunar date, from the day table; nothing when it has none.
std::optional<TSolarDay> SolarOf(const TProgramFolder& folder, int32_t lunarYear, int32_t lunarMonth,
                                 int32_t lunarDay) {
  const std::vector<std::u16string> row =
      folder.FirstRow(u"Select M.Year, M.Month, M.Day From tbMain M Where M.GYear = " + Text(lunarYear) +
                      u" and M.GMonth = " + Text(lunarMonth) + u" and M.GDay = " + Text(lunarDay));
  if (row.size() != 3) return std::nullopt;
  auto number = [](const std::u16string& text) { return uint16_t(std::stoi(WideToUtf8(text))); };
  return TSolarDay{number(row[0]), number(row[1]), number(row[2])};
}

// The tags of the events view's lines, each with the day heading above it
// (empty in the day view, which has none).
std::vector<std::pair<std::u16string, int32_t>> TaggedLinesUnderHeadings(const TfMain& main) {
  // The month view's day headings' text style.
  constexpr int32_t DayHeadingStyle = 2;
  std::vector<std::pair<std::u16string, int32_t>> lines;
  std::u16string heading;
  for (const TRVItem& item : main.DaybookRichView->Content().Items()) {
    if (item.Kind != TRVItemKind::Text) continue;
    if (item.TextStyle == DayHeadingStyle) heading = item.Text;
    else if (item.Tag != 0) lines.emplace_back(heading, item.Tag);
  }
  return lines;
}

bool ShowsTag(const std::vector<std::pair<std::u16string, int32_t>>& lines, const std::u16string& heading,
              int32_t tag) {
  for (const auto& line : lines)
    if (line.first == heading && line.second == tag) return true;
  return false;
}

}  // namespace lunar_month_end_test

using namespace lunar_month_end_test;

TEST(DaybookLunarMonthEnd, TheLastDayOfSafarShowsOnTheMonthsLastDayInShortAndLongYears) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // The shipped holiday of the 30th of Safar.
  const std::vector<std::u16string> event =
      folder.FirstRow(u"Select E.EID, E.ETitle From tbEvent E Where E.CType = 'g' and E.Month = 2 and E.Day = 30");
  ASSERT_EQ(event.size(), 2u);
  const int32_t eid = std::stoi(WideToUtf8(event[0]));
  // Lunar 1447 (solar 1404) has a Safar of 29 days, 1446 one of 30.
  constexpr int32_t ShortYear = 1447, LongYear = 1446;
  ASSERT_FALSE(SolarOf(folder, ShortYear, 2, 30));
  ASSERT_TRUE(SolarOf(folder, LongYear, 2, 30));
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  TDM& dm = run.DM();
  for (const auto& [lunarYear, lastDay] : {std::pair{ShortYear, 29}, std::pair{LongYear, 30}}) {
    SCOPED_TRACE(lunarYear);
    const std::optional<TSolarDay> last = SolarOf(folder, lunarYear, 2, lastDay);
    const std::optional<TSolarDay> dayBefore = SolarOf(folder, lunarYear, 2, lastDay - 1);
    ASSERT_TRUE(last && dayBefore);
    EXPECT_EQ(dm.LunarMonthHas29Days(uint16_t(lunarYear), 2), lastDay == 29);

    // The grid's red days.
    EXPECT_TRUE(MonthHolidays(dm, last->Year, last->Month).at(last->Day));
    if (lastDay == 30) {
      const std::vector<bool> holidays = MonthHolidays(dm, dayBefore->Year, dayBefore->Month);
      // The 29th of a 30-day Safar is no holiday (unless a Friday, which
      // the holiday list does not hold).
      EXPECT_FALSE(holidays.at(dayBefore->Day));
    }

    // The day's events.
    main.ChangeCalenderDate(last->Year, last->Month, last->Day);
    main.ShowDayEvents();
    EXPECT_TRUE(ShowsTag(TaggedLinesUnderHeadings(main), u"", eid));
    main.ChangeCalenderDate(dayBefore->Year, dayBefore->Month, dayBefore->Day);
    main.ShowDayEvents();
    EXPECT_FALSE(ShowsTag(TaggedLinesUnderHeadings(main), u"", eid));

    // The month's events, under the day's heading.
    main.ChangeCalenderDate(last->Year, last->Month, 1);
    main.SetEvent(last->Year, last->Month, 1);
    const std::u16string heading = u"روز " + Text(last->Day) + u" " + GetMonthName(last->Month, u"s");
    EXPECT_TRUE(ShowsTag(TaggedLinesUnderHeadings(main), heading, eid));

    // The event search's day, in the lunar year taken as this year's.
    dm.TodayYearGH = uint16_t(lunarYear);
    dm.QryEventSearch.Close();
    dm.QryEventSearch.SetSQL(u"SELECT E.* From tbEvent E Where E.EID = " + Text(eid));
    dm.QryEventSearch.Open();
    EXPECT_EQ(dm.EventSearchHint(), Text(last->Day) + u" " + PersianMonthNames[size_t(last->Month - 1)] + u" " +
                                        Text(last->Year));
    dm.QryEventSearch.Close();
  }
}

// Every lunar occasion of the shipped table falls on a day of every lunar
// year the day table holds whole: its own day, or the month's last when it
// is the 30th of a 29-day month.
TEST(DaybookLunarMonthEnd, EveryShippedLunarOccasionHasADayInEveryWholeYear) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  const auto years = folder.Rows(u"Select Min(M.GYear), Max(M.GYear) From tbMain M");
  ASSERT_EQ(years.size(), 1u);
  // The first and last lunar years are cut by the table's ends.
  const int32_t first = std::stoi(WideToUtf8(years[0][0])) + 1, last = std::stoi(WideToUtf8(years[0][1])) - 1;
  const auto events = folder.Rows(u"Select E.Month, E.Day From tbEvent E Where E.CType = 'g'");
  ASSERT_FALSE(events.empty());
  for (const auto& event : events) {
    const int32_t month = std::stoi(WideToUtf8(event[0])), day = std::stoi(WideToUtf8(event[1]));
    SCOPED_TRACE(WideToUtf8(event[0] + u"/" + event[1]));
    ASSERT_GE(day, 1);
    ASSERT_LE(day, 30);
    const auto held = folder.Rows(u"Select M.GYear From tbMain M Where M.GMonth = " + Text(month) +
                                  u" and M.GDay = " + Text(day) + u" and M.GYear >= " + Text(first) +
                                  u" and M.GYear <= " + Text(last));
    const int32_t count = int32_t(held.size());
    // Days up to the 29th are in every year; the 30th only in some, and the
    // others hold the 29th, the day it then falls on.
    if (day < 30) {
      EXPECT_EQ(count, last - first + 1);
    } else {
      const auto shortYears = folder.Rows(u"Select M.GYear From tbMain M Where M.GMonth = " + Text(month) +
                                          u" and M.GDay = 29 and M.GYear >= " + Text(first) +
                                          u" and M.GYear <= " + Text(last));
      EXPECT_EQ(int32_t(shortYears.size()), last - first + 1);
      EXPECT_LT(count, last - first + 1);
    }
  }
}
