// The main window: the day and prayer panels, the month grid with its
// holidays, the selectors, day stepping and the move to a new today.
#include <gtest/gtest.h>

#include <QPalette>
#include <map>

#include "daybook/uSharee.h"
#include "daybook/utSolarDate.h"
#include "platform/os/Text.h"
#include "platform/ui/Graphics.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace main_window_test {

using namespace daybook_test_support;

// The window as the first activation leaves it.
TfMain& Activated(TDaybookRun& run) {
  // Each test that reads the panels or the grid goes through this first, so every check below sees
  // the window as activation left it.
  run.Main().FormActivate();
  return run.Main();
}

std::string Caption(const TLabel& label) { return WideToUtf8(label.Caption()); }

// The grid as one line: "cell:day" for every cell with a caption, red
// cells marked "r", the green one "g".
std::string GridText(const TfMain& main) {
  // Walks the cells in index order and skips those with an empty caption, so only the shown
  // month's days appear; for example cell 6 holding day 6 in red adds "6:6r ".
  std::string text;
  for (int32_t cell = 0; cell < MonthGridCells; ++cell) {
    const TButton& button = *main.DayBtn[size_t(cell)];
    if (button.Caption().empty()) continue;
    // The mark comes from the button's text colour, not its background; only red and green get a
    // letter, and any other colour adds nothing.
    const TColor color = FromQColor(button.palette().color(QPalette::ButtonText));
    text += std::to_string(cell) + ":" + WideToUtf8(button.Caption());
    text += color == clRed ? "r" : color == clGreen ? "g" : "";
    // Every entry ends with a space, so a search such as ":14r " matches day 14 exactly and not
    // 114 or 14 without the red mark.
    text += " ";
  }
  return text;
}

std::u16string CellOf(const TfMain& main, int32_t cell) { return main.DayBtn[size_t(cell)]->Caption(); }

}  // namespace main_window_test

using namespace main_window_test;

TEST(DaybookMainWindow, TheDayAndPrayerPanelsShowTodayInThreeCalendars) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = Activated(run);
  EXPECT_EQ(Caption(*main.DayLabel), "21");
  EXPECT_EQ(main.DayNameLabel->Caption(), u"شنبه");
  EXPECT_EQ(main.MonthLabel->Caption(), u"آذر");
  EXPECT_EQ(Caption(*main.YearLabel), "1405");
  // The lunar date is read from the day table rather than written in, so the expectation follows
  // whatever the table holds for 1405/09/21.
  const std::vector<std::u16string> lunar = folder.FirstRow(
      u"Select M.GYear, M.GMonth, M.GDay From tbMain M Where M.Year = 1405 and M.Month = 9 and M.Day = 21");
  ASSERT_EQ(lunar.size(), 3u);
  EXPECT_EQ(main.GhDayLabel->Caption(), lunar[2]);
  // GetMonthName takes "g" for lunar names; "s" gives solar and "m" Gregorian ones, as used in the
  // stepping test.
  EXPECT_EQ(main.GhMonthLabel->Caption(), GetMonthName(uint16_t(std::stoi(WideToUtf8(lunar[1]))), u"g"));
  EXPECT_EQ(main.GhYearLabel->Caption(), lunar[0]);
  EXPECT_EQ(Caption(*main.MDayLabel), "12");
  EXPECT_EQ(Caption(*main.MMonthLabel), "December");
  EXPECT_EQ(Caption(*main.MYearLabel), "2026");

  // The settings row's place.
  const double lat = std::stod(WideToUtf8(folder.Property(u"Lat")));
  const double lg = std::stod(WideToUtf8(folder.Property(u"Long")));
  // The expected times come from the same functions, called with the settings' place and longitude
  // before latitude, so this checks that the panel is wired to them, not the astronomy.
  EXPECT_EQ(main.MPrayLabel->Caption(), MorningPray(1405, 9, 21, lg, lat));
  EXPECT_EQ(main.SunRiseLabel->Caption(), SunRise(1405, 9, 21, lg, lat));
  EXPECT_EQ(main.NPrayLabel->Caption(), NoonPray(1405, 9, 21, lg, lat));
  EXPECT_EQ(main.SunSetLabel->Caption(), SunSet(1405, 9, 21, lg, lat));
  EXPECT_EQ(main.EPrayLabel->Caption(), EveningPray(1405, 9, 21, lg, lat));
  // Midnight is derived from sunset and the morning prayer, so it is only as right as those two.
  EXPECT_EQ(main.MidNightLabel->Caption(),
            MidNightTime(SunSet(1405, 9, 21, lg, lat), MorningPray(1405, 9, 21, lg, lat)));
  EXPECT_EQ(folder.Property(u"ShowHelp"), u"1");
}

TEST(DaybookMainWindow, TheMonthGridPlacesEveryMonthsDays) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  // (year, month, the cell of day 1, cells 0 and 1)
  struct TCase {
    uint16_t Year, Month;
    int32_t FirstDayCell;
    const char16_t* Cell0;
    const char16_t* Cell1;
  };
  // Cell 0 is Saturday and cell 6 Friday, and day d sits in cell FirstDayCell + d - 1; days past
  // cell 34 wrap to the first row, as in Farvardin 1404, where 30 and 31 land in cells 0 and 1.
  const TCase cases[] = {
      {1405, 9, 1, u"", u"1"},      // Azar 1405 starts on a Sunday
      {1403, 12, 4, u"", u""},      // Esfand 1403: 30 days from a Tuesday
      {1404, 12, 6, u"", u""},      // Esfand 1404: 29 days from a Friday, nothing spills
      {1404, 1, 6, u"30", u"31"},   // Farvardin 1404 from a Friday
      {1404, 3, 5, u"31", u""},     // Khordad 1404 from a Thursday
      {1405, 8, 6, u"30", u""},     // Aban 1405 from a Friday
  };
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = Activated(run);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Year) + "/" + std::to_string(c.Month));
    main.SetCalenderDateMonth(c.Year, c.Month, 1);
    EXPECT_EQ(CellOf(main, c.FirstDayCell), u"1");
    EXPECT_EQ(CellOf(main, 0), c.Cell0);
    EXPECT_EQ(CellOf(main, 1), c.Cell1);
    int32_t captioned = 0;
    // The number of captioned cells must equal the month's length, so a wrapped day is neither
    // lost nor shown twice.
    for (int32_t cell = 0; cell < MonthGridCells; ++cell) captioned += CellOf(main, cell).empty() ? 0 : 1;
    EXPECT_EQ(captioned, DaysInMonth(csPersian, c.Year, c.Month));
  }
}

TEST(DaybookMainWindow, TheGridHighlightsTheDayAndShowsFridaysAndHolidaysRed) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // A Gregorian holiday on 1405/09/23 (2026-12-14) is not marked.
  folder.AddRow("tbEvent", {{u"EID", u"90001"}, {u"ETitle", u"test"}, {u"Day", u"14"}, {u"Month", u"12"},
                            {u"CType", u"m"}, {u"Holiday", u"1"}, {u"FileN", u"0"}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = Activated(run);
  // Azar 1405 starts on a Sunday, so day d is in cell d; the Friday column (cells 6, 13, 20, 27)
  // is red, today's 21 is green, and the Gregorian holiday on cell 23 stays plain.
  EXPECT_EQ(GridText(main),
            "1:1 2:2 3:3 4:4 5:5 6:6r 7:7 8:8 9:9 10:10 11:11 12:12 13:13r 14:14 15:15 16:16 17:17 18:18 "
            "19:19 20:20r 21:21g 22:22 23:23 24:24 25:25 26:26 27:27r 28:28 29:29 30:30 ");
  // Only today's cell is underlined and bold; its neighbour checks that the style does not spread.
  EXPECT_TRUE(main.DayBtn[21]->font().underline());
  EXPECT_TRUE(main.DayBtn[21]->font().bold());
  EXPECT_FALSE(main.DayBtn[22]->font().underline());

  // Khordad's solar holidays, the 14th and 15th.
  main.SetCalenderDateMonth(1405, 3, 1);
  const std::string khordad = GridText(main);
  EXPECT_NE(khordad.find(":14r "), std::string::npos) << khordad;
  EXPECT_NE(khordad.find(":15r "), std::string::npos) << khordad;
  // The lunar holiday of 10 Dhu al-Hijjah, wherever the day table puts it.
  const std::vector<std::u16string> lunarHoliday =
      folder.FirstRow(u"Select M.Month, M.Day From tbMain M Where M.Year = 1405 and M.GMonth = 12 and M.GDay = 10");
  ASSERT_EQ(lunarHoliday.size(), 2u);
  // The grid is moved to the solar month that holds 10 Dhu al-Hijjah, and its solar day must then
  // be red.
  main.SetCalenderDateMonth(1405, uint16_t(std::stoi(WideToUtf8(lunarHoliday[0]))), 1);
  EXPECT_NE(GridText(main).find(":" + WideToUtf8(lunarHoliday[1]) + "r "), std::string::npos) << GridText(main);
}

TEST(DaybookMainWindow, DayStepsMoveTheGridAndAClickOnItPicksADayOfTheShownMonth) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = Activated(run);
  // Azar has 30 days here, so the next step must cross into Dey and move the month selector with
  // it.
  main.ChangeCalenderDate(1405, 9, 30);
  main.Refresh();
  main.ImgNextDayClick();
  EXPECT_EQ(main.ShownDate.CalDate, u"1405/10/01");
  EXPECT_EQ(main.MonthLabel->Caption(), u"دی");
  EXPECT_EQ(main.MonthChoiceCmbBox->Value(), u"10");
  // Dey 1405 starts on a Tuesday: day 5 is in cell 3 + 4.
  ASSERT_EQ(CellOf(main, 7), u"5");
  // A click picks the day by the cell's caption, here cell 7 holding day 5.
  main.DayBtn0Click(7);
  EXPECT_EQ(main.ShownDate.CalDate, u"1405/10/05");
  // An empty cell changes nothing.
  ASSERT_EQ(CellOf(main, 0), u"");
  main.DayBtn0Click(0);
  EXPECT_EQ(main.ShownDate.CalDate, u"1405/10/05");

  // 400 steps forward and back: the panel always equals the conversions,
  // the lunar date the day table's and the weekday one on per step.
  std::map<std::u16string, std::vector<std::u16string>> lunarOf;
  // The map key is built without leading zeros, matching the to_string key built in the loop,
  // unlike CalDate's padded "1405/10/01".
  for (const auto& row : folder.Rows(u"Select M.Year, M.Month, M.Day, M.GYear, M.GMonth, M.GDay From tbMain M "
                                     u"Where M.Year >= 1405 and M.Year <= 1406"))
    lunarOf[row[0] + u"/" + row[1] + u"/" + row[2]] = {row[3], row[4], row[5]};
  // Saturday is 7 in this numbering, and Sunday to Friday are 1 to 6, as the header test also
  // uses.
  const int32_t saturday = 7;  // 1405/10/05, in the platform's numbering
  ASSERT_EQ(main.DayNameLabel->Caption(), WeekdayName(saturday));
  const int32_t steps = 400;
  int32_t offset = 0;
  // After 400 steps forward and 400 back the offset returns to 0, which is why the final date must
  // again be 1405/10/05.
  for (int32_t direction : {1, -1})
    for (int32_t step = 0; step < steps; ++step) {
      direction > 0 ? main.ImgNextDayClick() : main.ImgPriorDayClick();
      offset += direction;
      const TShownDate& shown = main.ShownDate;
      uint16_t y = shown.CalYear, m = shown.CalMonth, d = shown.CalDay;
      // The conversion works in place on y, m and d, turning them into the Gregorian date the M
      // labels should show.
      PersianToGregorian(y, m, d);
      ASSERT_EQ(main.MDayLabel->Caption(), Utf8ToWide(std::to_string(d)));
      ASSERT_EQ(main.MMonthLabel->Caption(), GetMonthName(m, u"m"));
      ASSERT_EQ(main.MYearLabel->Caption(), Utf8ToWide(std::to_string(y)));
      ASSERT_EQ(main.DayLabel->Caption(), Utf8ToWide(std::to_string(shown.CalDay)));
      ASSERT_EQ(main.MonthLabel->Caption(), GetMonthName(shown.CalMonth, u"s"));
      ASSERT_EQ(main.YearLabel->Caption(), Utf8ToWide(std::to_string(shown.CalYear)));
      // The + 7 keeps the sum non-negative, since C++ % keeps the dividend's sign; for offset -1
      // this gives (6 - 1 + 7) % 7 + 1 = 6, Friday, and for offset 1 it gives 1, Sunday.
      ASSERT_EQ(main.DayNameLabel->Caption(), WeekdayName((saturday - 1 + offset % 7 + 7) % 7 + 1));
      const auto lunar = lunarOf.find(Utf8ToWide(std::to_string(shown.CalYear) + "/" +
                                                 std::to_string(shown.CalMonth) + "/" + std::to_string(shown.CalDay)));
      // ASSERT stops at the first wrong step instead of reporting every later one.
      ASSERT_NE(lunar, lunarOf.end()) << WideToUtf8(shown.CalDate);
      ASSERT_EQ(main.GhYearLabel->Caption(), lunar->second[0]);
      ASSERT_EQ(main.GhMonthLabel->Caption(), GetMonthName(uint16_t(std::stoi(WideToUtf8(lunar->second[1]))), u"g"));
      ASSERT_EQ(main.GhDayLabel->Caption(), lunar->second[2]);
    }
  EXPECT_EQ(main.ShownDate.CalDate, u"1405/10/05");
}

// The calendar's first and last days: a step beyond is refused with the
// message, and the grid, the year selector and a click on the grid stay in
// the shown month.
TEST(DaybookMainWindow, ADayStepStopsAtTheCalendarsFirstAndLastDayWithAMessage) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = Activated(run);
  // (the edge, the step that would leave it, the step back in, the day after it)
  struct TCase {
    uint16_t Year, Month, Day;
    int32_t Direction;
    const char16_t* Inside;
  } const cases[] = {{1300, 1, 1, -1, u"1300/01/02"},
                     {1500, 12, DaysInMonth(csPersian, 1500, 12), 1, nullptr}};
  for (const TCase& edge : cases) {
    main.ChangeCalenderDate(edge.Year, edge.Month, edge.Day);
    main.Refresh();
    const std::u16string date = main.ShownDate.CalDate;
    // Clearing the recorded dialogs means Messages holds only what this one step showed.
    run.Dialogs.Calls.clear();
    edge.Direction < 0 ? main.ImgPriorDayClick() : main.ImgNextDayClick();
    // Exactly one message, the range message, is expected, and the shown date must not move.
    EXPECT_EQ(run.Messages(), std::vector<std::u16string>{CalendarRangeMessage});
    EXPECT_EQ(main.ShownDate.CalDate, date);
    EXPECT_EQ(main.YearChoiceSpinner->Value(), edge.Year);
    EXPECT_EQ(main.MonthChoiceCmbBox->Value(), Utf8ToWide(std::to_string(edge.Month)));
    // The other way steps as ever.
    run.Dialogs.Calls.clear();
    edge.Direction < 0 ? main.ImgNextDayClick() : main.ImgPriorDayClick();
    EXPECT_TRUE(run.Messages().empty());
    EXPECT_NE(main.ShownDate.CalDate, date);
    EXPECT_EQ(main.ShownDate.CalYear, edge.Year);
    // Only the first edge names the exact day inside; for the last edge, staying in the same year
    // is the only check.
    if (edge.Inside != nullptr) { EXPECT_EQ(main.ShownDate.CalDate, edge.Inside); }
  }
}

TEST(DaybookMainWindow, AChosenMonthLackingTheDayClampsItToTheLastDay) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = Activated(run);
  // Shahrivar has 31 days and Mehr 30, so choosing month 7 on the 31st must land on 1405/07/30.
  main.ChangeCalenderDate(1405, 6, 31);
  main.Refresh();
  main.MonthChoiceCmbBox->SetValue(u"7");
  EXPECT_EQ(main.ShownDate.CalDate, u"1405/07/30");
  main.ChangeCalenderDate(1403, 12, 30);
  main.Refresh();
  main.YearChoiceSpinner->SetValue(1404);
  // The year change is driven by calling Change after SetValue, while the month box above reacted
  // to SetValue alone; Esfand 1404's 29 days clamp the 30th to 29.
  main.YearChoiceSpinner->Change();
  EXPECT_EQ(main.ShownDate.CalDate, u"1404/12/29");
}

TEST(DaybookMainWindow, AWindowOnTodayFollowsTheNewDateAndOneOnAnotherDayStays) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // At 23:59 on the sample day, a tick must keep the window on 1405/09/21.
  TClockReading lateEvening = SampleMorning();
  lateEvening.Hour = 23;
  lateEvening.Minute = 59;
  TDaybookRun run(folder, lateEvening);
  ASSERT_TRUE(run.Started);
  TfMain& main = Activated(run);
  main.TodayTick();
  EXPECT_EQ(main.ShownDate.CalDate, u"1405/09/21");
  // The Gregorian day 13 at midnight is the next solar day, so a window showing today moves to
  // 1405/09/22.
  TClockReading midnight = SampleMorning();
  midnight.Day = 13;
  midnight.Hour = 0;
  run.Clock.Set(midnight);
  main.TodayTick();
  EXPECT_EQ(main.ShownDate.CalDate, u"1405/09/22");
  EXPECT_EQ(main.DayLabel->Caption(), u"22");
  EXPECT_EQ(main.DayNameLabel->Caption(), u"یکشنبه");

  // Once the window shows another day, the next tick advances only the data module's today, to the
  // 23rd, and the shown date stays.
  main.ChangeCalenderDate(1405, 9, 1);
  main.Refresh();
  midnight.Day = 14;
  run.Clock.Set(midnight);
  main.TodayTick();
  EXPECT_EQ(run.DM().TodayDay, 23);
  EXPECT_EQ(main.ShownDate.CalDate, u"1405/09/01");
}

TEST(DaybookMainWindow, TheMinimisePictureMinimisesTheApplication) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  run.Main().MinimizeImage->Click();
  EXPECT_TRUE(run.Application->Minimized());
}

TEST(DaybookMainWindow, TheMonthGridNamesTheWeekdaysOverItsColumnsSaturdayOnTheRight) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = Activated(run);
  // The window is shown so that isVisible and the geometry reflect the laid-out headers.
  main.Show();
  // The first row's cells stand in the columns, Saturday's first.
  const std::u16string names[WeekDays] = {WeekdayName(7), WeekdayName(1), WeekdayName(2), WeekdayName(3),
                                          WeekdayName(4), WeekdayName(5), WeekdayName(6)};
  for (int32_t column = 0; column < WeekDays; ++column) {
    const QRect cell = main.DayBtn[size_t(column)]->geometry();
    const TLabel* header = nullptr;
    // The header is the visible label in the month panel with that weekday's caption; if several
    // match, the last one found is used.
    for (const TLabel* label : main.MonthViewPanel->findChildren<TLabel*>())
      if (label->Caption() == names[column] && label->isVisible()) header = label;
    ASSERT_NE(header, nullptr) << WideToUtf8(names[column]);
    // Each header must be centred over its column, end above the first row's cell and lie inside
    // the panel.
    EXPECT_EQ(header->geometry().center().x(), cell.center().x()) << WideToUtf8(names[column]);
    EXPECT_LE(header->geometry().bottom(), cell.top()) << WideToUtf8(names[column]);
    EXPECT_GE(header->geometry().top(), 0);
  }
  // Saturday reads on the right, as the grid runs right to left.
  EXPECT_GT(main.DayBtn[0]->x(), main.DayBtn[6]->x());
  // The window is hidden again after the check.
  main.Hide();
}
