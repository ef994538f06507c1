// The date picker: picking a day moves the shown date or only names it,
// the today button, the grid of another month, and closing from the tray.
#include <gtest/gtest.h>

#include <QTimer>

#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace calendar_test {

using namespace daybook_test_support;

int32_t CellOfDay(const TfCalendar& calendar, const std::u16string& day) {
  for (int32_t cell = 0; cell < MonthGridCells; ++cell)
    if (calendar.DayBtn[size_t(cell)]->Caption() == day) return cell;
  return -1;
}

}  // namespace calendar_test

using namespace calendar_test;

TEST(DaybookCalendar, APickedDayMovesTheMainWindowOnlyWhenAsked) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  main.FormActivate();
  TfCalendar& calendar = run.Calendar();
  EXPECT_EQ(calendar.MonthCmbBox->Value(), u"9");
  EXPECT_EQ(calendar.YearSpinner->Value(), 1405);
  EXPECT_EQ(CellOfDay(calendar, u"1"), 1);

  // Opened from the day panel: choosing Dey 1404, day 10, moves the window.
  QTimer::singleShot(0, &calendar, [&calendar] {
    calendar.YearSpinner->SetValue(1404);
    calendar.MonthCmbBox->SetValue(u"10");
    calendar.DayBtn0Click(CellOfDay(calendar, u"10"));
  });
  main.ImgChoiceDateClick();
  EXPECT_EQ(main.ShownDate.CalDate, u"1404/10/10");
  EXPECT_EQ(main.MonthLabel->Caption(), u"دی");
  EXPECT_EQ(main.DayBtn[size_t(CellOfDay(calendar, u"10"))]->Caption(), u"10");

  // Only picking: the date is named, the shown day stays.
  main.ShownDate.ChangeDate = false;
  calendar.MonthCmbBox->SetValue(u"2");
  calendar.DayBtn0Click(CellOfDay(calendar, u"5"));
  EXPECT_EQ(main.ShownDate.CalDate, u"1404/02/05");
  EXPECT_EQ(main.ShownDate.CalDay, 10);
  // An empty cell does nothing; the today button names today.
  const int32_t empty = CellOfDay(calendar, u"");
  ASSERT_GE(empty, 0);
  calendar.DayBtn0Click(empty);
  EXPECT_EQ(main.ShownDate.CalDate, u"1404/02/05");
  calendar.YearSpinner->SetValue(1390);
  calendar.RzToolbarButton1Click();
  EXPECT_EQ(main.ShownDate.CalDate, u"1405/09/21");
}

TEST(DaybookCalendar, ClosingThePickerOpenedFromTheTrayCentresItAndHidesTheBorder) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfCalendar& calendar = run.Calendar();
  calendar.SetPosition(poBottomRight);
  calendar.Show();
  calendar.RzBorder1->show();
  calendar.Close();
  EXPECT_EQ(calendar.Position(), poScreenCenter);
  EXPECT_TRUE(calendar.RzBorder1->isHidden());
}
