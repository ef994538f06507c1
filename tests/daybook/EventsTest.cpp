// The events view: the occasions of the shown day per calendar, equal to
// the rows the same query returns (also through the SQL shell), and of the
// shown month, which asks for each of its days once and also lists
// withdrawn occasions.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "daybook/utSolarDate.h"
#include "platform/os/ProgramSettings.h"
#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"
#include "tests/tools/zixsql/ZixsqlRun.h"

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

std::u16string Decimal(int32_t value) { return Utf8ToWide(std::to_string(value)); }

// The calendar pictures of the run folder, by file name.
const char* const CalendarPictures[] = {"shams.png", "ghamar.png", "milad.png"};

// Which calendar picture an image is, by its pixels; "?" for none.
std::string PictureName(const QImage& image) {
  for (const char* name : CalendarPictures)
    if (image == QImage(QString::fromStdString(PristineFolder() + "Pic/" + name))) return name;
  return "?";
}

// Every item of the view: "text|<paragraph>|<style>|<tag>|<text>",
// "picture|<paragraph>|<name>|<alignment>|<file>" or "break".
std::vector<std::string> ViewItems(const TRichView& view) {
  std::vector<std::string> items;
  for (const TRVItem& item : view.Content().Items()) {
    if (item.Kind == TRVItemKind::Text)
      items.push_back("text|" + std::to_string(item.ParaStyle) + "|" + std::to_string(item.TextStyle) + "|" +
                      std::to_string(item.Tag) + "|" + WideToUtf8(item.Text));
    else if (item.Kind == TRVItemKind::Picture)
      items.push_back("picture|" + std::to_string(item.ParaStyle) + "|" + item.Name + "|" +
                      std::to_string(int32_t(item.VAlign)) + "|" + PictureName(item.Picture));
    else
      items.push_back("break");
  }
  return items;
}

// The SQL texts the query sends while work runs.
template <class Work>
std::vector<std::u16string> SentSQL(TZIXQuery& query, Work work) {
  std::vector<std::u16string> sent;
  query.BeforeOpen = [&sent](TDataSet& dataSet) { sent.push_back(static_cast<TZIXQuery&>(dataSet).SQL()); };
  work();
  query.BeforeOpen = nullptr;
  return sent;
}

// The day view's query of one calendar's day, as the events view words it.
std::u16string DayQuery(const std::u16string& type, int32_t day, int32_t month) {
  return u"SELECT E.EID, E.ETitle, E.Holiday From tbEvent E\r\nWhere (E.Day = " + Decimal(day) +
         u"\r\n)And (E.Month = " + Decimal(month) + u"\r\n)And (E.EState <> 'حذفي'\r\n)And E.CType = '" + type +
         u"'";
}

// Each statement's rows as the SQL shell prints them, run on the copy's
// database with the shipped password.
std::vector<std::vector<std::vector<std::string>>> ShellResults(const TProgramFolder& folder,
                                                                const std::vector<std::u16string>& statements) {
  TScratchFolder output;
  std::vector<std::string> arguments{"--mark", folder.File("Database/DaybookDB.ZIX")};
  for (const std::u16string& statement : statements) arguments.push_back(WideToUtf8(statement));
  const zixsql_run::TShellRun run =
      zixsql_run::RunShell(output, arguments, WideToUtf8(std::u16string(ShippedDatabasePassword)).c_str());
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  std::vector<std::vector<std::vector<std::string>>> results;
  std::istringstream lines(run.Out);
  for (std::string line; std::getline(lines, line);) {
    // The shell counts statements from 1.
    if (line == "#" + std::to_string(results.size() + 1))
      results.emplace_back();
    else if (!results.empty())
      results.back().push_back(zixsql_run::SplitTabs(line));
    else
      ADD_FAILURE() << "a row before the first statement: " << line;
  }
  EXPECT_EQ(results.size(), statements.size()) << run.Out;
  return results;
}

// Solar Y/M/D's lunar date as the day table gives it: month and day.
std::pair<int32_t, int32_t> LunarOf(const TProgramFolder& folder, int32_t year, int32_t month, int32_t day) {
  const std::vector<std::u16string> row =
      folder.FirstRow(u"Select M.GMonth, M.GDay From tbMain M Where M.Year = " + Decimal(year) +
                      u" and M.Month = " + Decimal(month) + u" and M.Day = " + Decimal(day));
  EXPECT_EQ(row.size(), 2u) << year << "/" << month << "/" << day;
  if (row.size() != 2) return {0, 0};
  return {std::stoi(WideToUtf8(row[0])), std::stoi(WideToUtf8(row[1]))};
}

// The calendar pictures beside the program, as the run folder has them.
void CopyCalendarPictures(const TProgramFolder& folder) {
  std::filesystem::create_directories(folder.File("Pic"));
  for (const char* name : CalendarPictures)
    std::filesystem::copy_file(PristineFolder() + "Pic/" + name, folder.File(std::string("Pic/") + name));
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

TEST(DaybookEvents, TheDayViewsLinesAreTheRowsTheShellGivesForTheSameQueriesOfEachCalendar) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  CopyCalendarPictures(folder);
  // On 1405/01/01 in each calendar: a withdrawn occasion, a holiday and an
  // ordinary one, one with an empty state and one with none.
  uint16_t gregorianYear = 1405, gregorianMonth = 1, gregorianDay = 1;
  ASSERT_TRUE(PersianToGregorian(gregorianYear, gregorianMonth, gregorianDay));
  const auto [lunarMonth, lunarDay] = LunarOf(folder, 1405, 1, 1);
  const std::tuple<const char16_t*, int32_t, int32_t> calendars[] = {
      {u"s", 1, 1}, {u"g", lunarDay, lunarMonth}, {u"m", gregorianDay, gregorianMonth}};
  int32_t eid = 90100;
  for (const auto& [type, day, month] : calendars)
    for (const auto& [title, holiday, state] :
         {std::tuple<std::u16string, const char16_t*, const char16_t*>{u"withdrawn", u"1", u"حذفي"},
          {u"holiday", u"1", u""},
          {u"ordinary", u"0", nullptr}}) {
      std::vector<std::pair<std::u16string, std::u16string>> row = {
          {u"EID", Decimal(++eid)}, {u"ETitle", title + u" " + type}, {u"Day", Decimal(day)},
          {u"Month", Decimal(month)}, {u"CType", type}, {u"Holiday", holiday}, {u"FileN", u"0"}};
      if (state != nullptr) row.emplace_back(u"EState", state);
      folder.AddRow("tbEvent", row);
    }

  // The days: Nowruz, the day of 10 Muharram 1448 and Christmas 1405.
  const std::vector<std::u16string> ashura =
      folder.FirstRow(u"Select M.Month, M.Day From tbMain M Where M.Year = 1405 and M.GMonth = 1 and M.GDay = 10");
  ASSERT_EQ(ashura.size(), 2u);
  const std::pair<uint16_t, uint16_t> days[] = {
      {1, 1}, {uint16_t(std::stoi(WideToUtf8(ashura[0]))), uint16_t(std::stoi(WideToUtf8(ashura[1])))}, {10, 4}};
  std::vector<std::u16string> statements;
  std::vector<std::vector<std::string>> shown;
  {
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    TfMain& main = run.Main();
    main.FormActivate();
    for (const auto& [month, day] : days) {
      SCOPED_TRACE(std::to_string(month) + "/" + std::to_string(day));
      main.ChangeCalenderDate(1405, month, day);
      main.Refresh();
      const TShownDate& date = main.ShownDate;
      const std::vector<std::u16string> expected = {DayQuery(u"s", date.CalDay, date.CalMonth),
                                                    DayQuery(u"g", date.CalDayGH, date.CalMonthGH),
                                                    DayQuery(u"m", date.CalDayM, date.CalMonthM)};
      EXPECT_EQ(SentSQL(run.DM().QryEvent, [&main] { main.ActDo(); }), expected);
      statements.insert(statements.end(), expected.begin(), expected.end());
      shown.push_back(ViewItems(*main.DaybookRichView));
    }
  }

  const auto results = ShellResults(folder, statements);
  ASSERT_EQ(results.size(), 3 * shown.size());
  for (size_t day = 0; day < shown.size(); ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    std::vector<std::string> expected = {"text|1|1|0|رویدادها و مناسبت های امروز", "break"};
    for (size_t calendar = 0; calendar < 3; ++calendar) {
      const auto& rows = results[3 * day + calendar];
      if (!rows.empty()) expected.push_back(std::string("picture|0|Name|4|") + CalendarPictures[calendar]);
      for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 3u);
        const bool holiday = row[2] == "1";
        expected.push_back(std::string("text|0|") + (holiday ? "4" : "5") + "|" + row[0] + "| - " + row[1] +
                           (holiday ? "(تعطیل)" : ""));
      }
    }
    EXPECT_EQ(shown[day], expected);
  }
  // Nowruz lists the added occasions of every calendar but the withdrawn.
  for (const char* type : {"s", "g", "m"})
    for (const char* title : {"holiday", "ordinary"})
      EXPECT_EQ(std::count_if(shown[0].begin(), shown[0].end(),
                              [&](const std::string& item) {
                                return item.find(std::string(" - ") + title + " " + type) != std::string::npos;
                              }),
                1)
          << title << " " << type;
  for (const auto& items : shown)
    for (const std::string& item : items) EXPECT_EQ(item.find("withdrawn"), std::string::npos) << item;
}

TEST(DaybookEvents, TheMonthViewAsksForEachDayOfTheMonthOnceAndHeadsTheDaysWithOccasions) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // 30 December, 1405/10/09: a Gregorian occasion that the thirtieth of a
  // 29-day Esfand must not show.
  folder.AddRow("tbEvent", {{u"EID", u"90200"}, {u"ETitle", u"December 30"}, {u"Day", u"30"}, {u"Month", u"12"},
                            {u"CType", u"m"}, {u"Holiday", u"0"}, {u"FileN", u"0"}});
  // A withdrawn lunar occasion on the lunar date of 1405/08/05.
  const auto [lunarMonth, lunarDay] = LunarOf(folder, 1405, 8, 5);
  folder.AddRow("tbEvent", {{u"EID", u"90201"}, {u"ETitle", u" withdrawn g "}, {u"Day", Decimal(lunarDay)},
                            {u"Month", Decimal(lunarMonth)}, {u"CType", u"g"}, {u"Holiday", u"1"},
                            {u"EState", u"حذفي"}, {u"FileN", u"0"}});
  // (year, month, days asked for): Aban, Farvardin, Esfand of a leap year
  // and of a common one, and Dey.
  const std::tuple<uint16_t, uint16_t, uint16_t> months[] = {
      {1405, 8, 30}, {1405, 1, 31}, {1403, 12, 30}, {1405, 12, 29}, {1405, 10, 30}};
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  for (const auto& [year, month, days] : months) {
    SCOPED_TRACE(std::to_string(year) + "/" + std::to_string(month));
    main.ChangeCalenderDate(year, month, 1);
    const std::vector<std::u16string> sent =
        SentSQL(run.DM().QryEvent, [&main, year = year, month = month] { main.SetEvent(year, month, 1); });
    ASSERT_EQ(sent.size(), days);
    const std::u16string monthName = GetMonthName(month, u"s");
    // The day table's lunar dates of the month's days, by day.
    std::map<std::u16string, std::pair<std::u16string, std::u16string>> lunarOf;
    // The days that are the 29th of a lunar month of 29 days, which also
    // take the occasions of the 30th.
    std::set<std::u16string> shortMonthEnds;
    for (const auto& row : folder.Rows(u"Select M.Day, M.GMonth, M.GDay, M.GYear From tbMain M Where M.Year = " +
                                       Decimal(year) + u" and M.Month = " + Decimal(month))) {
      lunarOf[row[0]] = {row[1], row[2]};
      if (row[2] == u"29" && folder.Rows(u"Select M.Day From tbMain M Where M.GDay = 30 and M.GMonth = " + row[1] +
                                         u" and M.GYear = " + row[3])
                                 .empty())
        shortMonthEnds.insert(row[0]);
    }
    std::set<std::string> withRows;
    TZIXQuery& check = run.DM().QryDefult2;
    for (uint16_t day = 1; day <= days; ++day) {
      const auto& [dayLunarMonth, dayLunarDay] = lunarOf[Decimal(day)];
      uint16_t y = year, m = month, d = day;
      ASSERT_TRUE(PersianToGregorian(y, m, d));
      EXPECT_EQ(sent[day - 1u], u"SELECT E.* From tbEvent E\r\nWhere (E.Month = " + Decimal(month) + u"\rand E.Day = " +
                                   Decimal(day) + u"\rand E.CType = 's')\r\nor (E.Month = " + dayLunarMonth +
                                   u"\rand " +
                                   (shortMonthEnds.count(Decimal(day)) != 0 ? u"(E.Day = 29 Or E.Day = 30)"
                                                                             : u"E.Day = " + dayLunarDay) +
                                   u"\rand E.CType = 'g')\r\nor (E.Month = " +
                                   Decimal(m) + u"\rand E.Day = " + Decimal(d) + u"\rand E.CType = 'm')");
      check.Close();
      check.SetSQL(sent[day - 1u]);
      check.Open();
      if (!check.IsEmpty()) withRows.insert(WideToUtf8(u"روز " + Decimal(day) + u" " + monthName));
      check.Close();
    }
    std::set<std::string> headed;
    for (const TRVItem& item : main.DaybookRichView->Content().Items())
      if (item.Kind == TRVItemKind::Text && item.TextStyle == 2) headed.insert(WideToUtf8(item.Text));
    EXPECT_EQ(headed, withRows);
    const std::vector<std::string> lines = TaggedLines(main);
    const bool aban = month == 8, dey = month == 10;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "11|90201|-withdrawn g(تعطیل)"), aban ? 1 : 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "10|90200|-December 30"), dey ? 1 : 0);
  }
}

TEST(DaybookEvents, TheMonthViewsAndGridsLunarDatesComeFromOneQueryOfTheMonthAndMatchEachDaysOwn) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // A second row of 1405/08/05 after the shipped one: a day's own query
  // takes the first, and so must the month's.
  folder.AddRow("tbMain", {{u"Year", u"1405"}, {u"Month", u"8"}, {u"Day", u"5"}, {u"GYear", u"1300"},
                           {u"GMonth", u"3"}, {u"GDay", u"3"}, {u"MYear", u"2026"}, {u"MMonth", u"10"},
                           {u"MDay", u"27"}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  TDM& dm = run.DM();
  // Months of 31, 30 and 29 days, and one before the day table's years.
  for (const auto& [year, month] : {std::pair<uint16_t, uint16_t>{1405, 8}, {1405, 1}, {1405, 12}, {1300, 1}}) {
    SCOPED_TRACE(std::to_string(year) + "/" + std::to_string(month));
    TMonthLunarDays lunarDates = dm.MonthLunarDays(year, month);
    for (uint16_t day = 1; day <= 31; ++day) {
      uint16_t ownYear = 0, ownMonth = 0, ownDay = 0, monthYear = 0, monthMonth = 0, monthDay = 0;
      const bool own = dm.FindLunarDate(year, month, day, ownYear, ownMonth, ownDay);
      EXPECT_EQ(lunarDates.FindLunarDate(year, month, day, monthYear, monthMonth, monthDay), own) << day;
      EXPECT_EQ(std::tie(monthYear, monthMonth, monthDay), std::tie(ownYear, ownMonth, ownDay)) << day;
    }
    // The view and the grid ask the day table once for the month's days
    // (and only about the ends of lunar months beside that).
    for (const auto& draw : {std::function<void()>([&main, year = year, month = month] { main.SetEvent(year, month, 1); }),
                             std::function<void()>([&dm, year = year, month = month] { MonthHolidays(dm, year, month); })}) {
      const std::vector<std::u16string> sent = SentSQL(dm.QryDefult, draw);
      EXPECT_EQ(std::count(sent.begin(), sent.end(), MonthLunarDatesSQL(year, month)), 1);
      for (const std::u16string& sql : sent) {
        if (sql.find(u"tbMain") != std::u16string::npos) {
          EXPECT_TRUE(sql == MonthLunarDatesSQL(year, month) || sql.find(u"M.GDay = ") != std::u16string::npos)
              << WideToUtf8(sql);
        }
      }
    }
  }
}
