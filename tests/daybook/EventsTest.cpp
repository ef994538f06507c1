// The events view: the occasions of the shown day per calendar, equal to
// the rows the same query returns, and of the shown month, which also
// lists withdrawn occasions.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "daybook/utSolarDate.h"
#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace events_test {

using namespace daybook_test_support;

// The view's text lines with a tag: "<style>|<tag>|<text>".
std::vector<std::string> TaggedLines(const TfMain& main) {
  std::vector<std::string> lines;
  for (const TRVItem& item : main.DaybookRichView->Content().Items())
    if (item.Kind == TRVItemKind::Text && item.Tag != 0)
      lines.push_back(std::to_string(item.TextStyle) + "|" + std::to_string(item.Tag) + "|" + WideToUtf8(item.Text));
  return lines;
}

// The day view's lines as the rows of the query on the copy give them.
std::vector<std::string> ExpectedDayLines(const TProgramFolder& folder, const std::u16string& type, int32_t day,
                                          int32_t month) {
  std::vector<std::string> lines;
  const std::u16string sql = u"SELECT E.EID, E.ETitle, E.Holiday From tbEvent E Where (E.Day = " +
                             Utf8ToWide(std::to_string(day)) + u") And (E.Month = " +
                             Utf8ToWide(std::to_string(month)) + u") And (E.EState <> 'حذفي') And E.CType = '" +
                             type + u"'";
  for (const auto& row : folder.Rows(sql)) {
    const bool holiday = row[2] == u"1";
    lines.push_back(std::string(holiday ? "4" : "5") + "|" + WideToUtf8(row[0]) + "| - " + WideToUtf8(row[1]) +
                    (holiday ? "(تعطیل)" : ""));
  }
  return lines;
}

}  // namespace events_test

using namespace events_test;

TEST(DaybookEvents, TheDayViewListsEachCalendarsRowsOfTheDay) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // A withdrawn solar occasion on 1405/01/01: in the month view only.
  folder.AddRow("tbEvent", {{u"EID", u"90002"}, {u"ETitle", u"withdrawn"}, {u"Day", u"1"}, {u"Month", u"1"},
                            {u"CType", u"s"}, {u"Holiday", u"0"}, {u"EState", u"حذفي"}, {u"FileN", u"0"}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  // Nowruz, a day whose lunar date is a lunar holiday, and Christmas.
  const std::vector<std::u16string> ashura =
      folder.FirstRow(u"Select M.Month, M.Day From tbMain M Where M.Year = 1405 and M.GMonth = 1 and M.GDay = 10");
  ASSERT_EQ(ashura.size(), 2u);
  const std::pair<uint16_t, uint16_t> days[] = {
      {1, 1}, {uint16_t(std::stoi(WideToUtf8(ashura[0]))), uint16_t(std::stoi(WideToUtf8(ashura[1])))}, {10, 4}};
  for (const auto& [month, day] : days) {
    SCOPED_TRACE(std::to_string(month) + "/" + std::to_string(day));
    main.ChangeCalenderDate(1405, month, day);
    main.Refresh();
    const TShownDate& shown = main.ShownDate;
    std::vector<std::string> expected = ExpectedDayLines(folder, u"s", shown.CalDay, shown.CalMonth);
    for (const auto& more : {ExpectedDayLines(folder, u"g", shown.CalDayGH, shown.CalMonthGH),
                             ExpectedDayLines(folder, u"m", shown.CalDayM, shown.CalMonthM)})
      expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(TaggedLines(main), expected);
  }
  main.ChangeCalenderDate(1405, 1, 1);
  main.Refresh();
  const std::vector<std::string> dayLines = TaggedLines(main);
  EXPECT_FALSE(dayLines.empty());
  for (const std::string& line : dayLines) EXPECT_EQ(line.find("withdrawn"), std::string::npos);
  main.SetEvent(1405, 1, 1);
  const std::vector<std::string> monthLines = TaggedLines(main);
  EXPECT_NE(std::find(monthLines.begin(), monthLines.end(), "10|90002|-withdrawn"), monthLines.end());
}

TEST(DaybookEvents, ClickingADescribedEventOpensItsDescriptionWithTheSoundButtonIffItHasOne) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // (EID, description, FileN)
  const std::tuple<const char16_t*, const char16_t*, const char16_t*> events[] = {
      {u"90010", u"first line\r\nsecond line", u"3"}, {u"90011", u"no sound", u"0"}, {u"90012", u"   ", u"5"}};
  for (const auto& [eid, description, file] : events)
    folder.AddRow("tbEvent", {{u"EID", eid}, {u"ETitle", u"title"}, {u"EDesc", description}, {u"Day", u"2"},
                              {u"Month", u"2"}, {u"CType", u"s"}, {u"Holiday", u"0"}, {u"FileN", file}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  TfView& view = run.View();

  main.DaybookRichViewJump(90010);
  EXPECT_TRUE(view.isVisible());
  EXPECT_EQ(view.windowTitle().toStdU16String(), u"شرح رویداد");
  EXPECT_EQ(view.FileN, 3);
  EXPECT_FALSE(view.RzBitBtn2->isHidden());
  std::u16string text;
  for (const TRVItem& item : view.ViewRichView->Content().Items()) text += item.Text + u"|";
  EXPECT_EQ(text, u"title||first line|second line|");
  view.Close();
  EXPECT_TRUE(view.RzBitBtn2->isHidden());

  main.DaybookRichViewJump(90011);
  EXPECT_EQ(view.FileN, 0);
  EXPECT_TRUE(view.RzBitBtn2->isHidden());
  view.Close();
  // A blank description opens nothing.
  main.DaybookRichViewJump(90012);
  EXPECT_FALSE(view.isVisible());
  EXPECT_EQ(view.FileN, 0);
}
