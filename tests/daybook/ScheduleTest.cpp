// The weekly timetable: the blocks of the view, the editor's checks of the
// times and of overlapping items on saving, the move of a block to another
// day, the list's delete, the reminder made from an item, and the write
// guard of the view's paths into the editor and the list. Each test starts
// Daybook on a copy holding Saturday 08:00-10:00 and Saturday 11:00-12:00.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <vector>

#include "daybook/uScheduleGrid.h"
#include "daybook/uScheduleIns.h"
#include "daybook/uScheduleView.h"
#include "daybook/uTodoIns.h"
#include "daybook/uTodoView.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"
#include "platform/ui/QtText.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace schedule_test {

using namespace daybook_test_support;

constexpr int32_t Saturday = 0;
constexpr int32_t Monday = 2;
// The items of the copy: the class the checks are about, and another one
// later on the same day.
constexpr int32_t ClassSID = 1;
constexpr int32_t LaterSID = 2;

// Adds one Saturday row (SDay 0) to tbSchedule in the copy, with a fixed teacher and colour
// clAqua. The SID is turned into text through std::to_string and Utf8ToWide. TotalTime is stored
// as given, and the callers pass the minutes between begin and end, for example 120 for
// 08:00-10:00.
void AddItem(const TProgramFolder& folder, int32_t sid, const std::u16string& title, const std::u16string& begin,
             const std::u16string& end, const std::u16string& minutes) {
  folder.AddRow("tbSchedule", {{u"SID", Utf8ToWide(std::to_string(sid))}, {u"SDay", u"0"}, {u"DayName", u"شنبه"},
                               {u"STitle", title}, {u"Teacher", u"استاد نمونه"}, {u"BTime", begin}, {u"ETime", end},
                               {u"TotalTime", minutes}, {u"SColor", u"clAqua"}});
}

// A copy holding the two items.
class TTimetableFolder : public TProgramFolder {
 public:
  // The later tests read a newly inserted row as SID 3, right after these two.
  TTimetableFolder() {
    AddItem(*this, ClassSID, u"ریاضی", u"08:00", u"10:00", u"120");
    AddItem(*this, LaterSID, u"فیزیک", u"11:00", u"12:00", u"60");
  }
};

// The texts of the information boxes shown since the call count `from`.
std::vector<std::u16string> MessagesSince(const TDaybookRun& run, size_t from) {
  // Only boxes of kind "info" count. Callers take Calls.size() before an action, so the result
  // holds just the messages that action raised.
  std::vector<std::u16string> texts;
  for (size_t i = from; i < run.Dialogs.Calls.size(); ++i)
    if (run.Dialogs.Calls[i].Kind == "info") texts.push_back(run.Dialogs.Calls[i].Text);
  return texts;
}

// Counts every modal call in the whole log whose text equals the caption, not just those since
// some point. Each bool match adds 0 or 1.
size_t ModalRuns(const TDaybookRun& run, const std::u16string& caption) {
  size_t runs = 0;
  for (const TFakeDialogs::TCall& call : run.Dialogs.Calls) runs += call.Kind == "modal" && call.Text == caption;
  return runs;
}

// Types the times into the open editor, picks the day and saves.
void Save(TfScheduleIns& ins, const std::u16string& begin, const std::u16string& end, int32_t day) {
  // Both times go in as typed text. The day goes in as the text of its number, so -1 becomes "-1",
  // which names no day.
  ins.BTime->SetText(begin);
  ins.ETime->SetText(end);
  ins.RzDBComboBox1->SetValue(Utf8ToWide(std::to_string(day)));
  ins.SaveButtonClick();
}

// Walks the table from First to Eof, which leaves the cursor at the end. Callers that need a given
// row locate it again afterwards.
int32_t ItemCount(TDM& dm) {
  int32_t count = 0;
  for (dm.tbSchedule.First(); !dm.tbSchedule.Eof(); dm.tbSchedule.Next()) ++count;
  return count;
}

}  // namespace schedule_test

using namespace schedule_test;

// Daybook started on a copy holding the two items.
class DaybookSchedule : public ::testing::Test {
 protected:
  // The folder must exist before the run, which opens it. If Daybook did not start, the assertion
  // stops the test before any window is used.
  void SetUp() override {
    SKIP_WITHOUT_CALENDAR_DATABASE();
    Folder = std::make_unique<TTimetableFolder>();
    Run = std::make_unique<TDaybookRun>(*Folder);
    ASSERT_TRUE(Run->Started);
  }
  TDM& DM() const { return Run->DM(); }
  TfScheduleView& View() const { return Run->Window<TfScheduleView>(); }
  TfScheduleGrid& Grid() const { return Run->Window<TfScheduleGrid>(); }
  TfScheduleIns& Ins() const { return Run->Window<TfScheduleIns>(); }

  std::unique_ptr<TTimetableFolder> Folder;
  std::unique_ptr<TDaybookRun> Run;
};

// These are the pure helpers, checked without a database. An empty Problem means the pair is
// accepted.
TEST(DaybookScheduleTexts, TimesAndTheOverlapQueryAreCheckedAsTexts) {
  struct TCase {
    const char16_t* Begin;
    const char16_t* End;
    const char16_t* Problem;
  };
  // 24:00 is allowed as an end but 24:30 is not. Equal times fail the order check, not the format
  // check. A one-digit hour or a dash separator fails the format.
  const TCase cases[] = {{u"08:00", u"10:00", u""},
                         {u"00:00", u"24:00", u""},
                         {u"11:00", u"10:00", ScheduleTimeOrderMessage},
                         {u"10:00", u"10:00", ScheduleTimeOrderMessage},
                         {u"8:00", u"10:00", ScheduleTimeFormatMessage},
                         {u"08:00", u"24:30", ScheduleTimeFormatMessage},
                         {u"08:60", u"10:00", ScheduleTimeFormatMessage},
                         {u"08-00", u"10:00", ScheduleTimeFormatMessage},
                         {u"", u"10:00", ScheduleTimeFormatMessage}};
  for (const TCase& c : cases)
    EXPECT_EQ(ScheduleTimesProblem(c.Begin, c.End), c.Problem) << WideToUtf8(c.Begin) << "-" << WideToUtf8(c.End);
  // Both comparisons are strict. An item clashes only if it begins before the new end and ends
  // after the new begin, so 10:00-11:00 beside 08:00-10:00 is no clash. The day goes in unquoted.
  // The optional SID leaves the edited item out of the query.
  EXPECT_EQ(ScheduleOverlapSQL(u"09:00", u"11:00", u"0", std::nullopt),
            u"SELECT S.SID From tbSchedule S\r\nWhere ((S.BTime < '11:00') and (S.ETime > '09:00'))\r\n"
            u"and (S.SDay = 0)");
  EXPECT_EQ(ScheduleOverlapSQL(u"09:00", u"11:00", u"3", 7),
            u"SELECT S.SID From tbSchedule S\r\nWhere ((S.BTime < '11:00') and (S.ETime > '09:00'))\r\n"
            u"and (S.SDay = 3)\r\nand (S.SID <> 7)");
  // The hint puts the title, begin time, end time and teacher on their own lines, joined by CRLF.
  EXPECT_EQ(BlockHint(u"t", u"08:00", u"10:00", u"x"), u"t\r\nساعت شروع: 08:00\r\nساعت پایان: 10:00\r\nاستاد: x");
}

TEST_F(DaybookSchedule, AnItemIsABlockOnItsDayRowRightToLeft) {
  TDaybookRun& run = *Run;
  TfScheduleView& view = View();
  EXPECT_EQ(view.Caption(), u"برنامه هفتگی");
  TScheduleBlock* block = view.Block(Saturday, ClassSID);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->parentWidget(), view.DayPanels[Saturday]);
  EXPECT_EQ(block->objectName(), "ProPanel1");
  // The numbers show 20 px per hour, with later begins placed further left. 08:00-10:00 spans x
  // 280-320 (width 40), and 11:00-12:00 spans x 240-260 (width 20).
  EXPECT_EQ(block->geometry(), QRect(280, 0, 40, 30));
  EXPECT_EQ(block->Caption(), u"ریاضی");
  EXPECT_EQ(block->Tag, ClassSID);
  EXPECT_EQ(block->Color(), clAqua);
  EXPECT_EQ(FromQString(block->toolTip()), u"ریاضی\r\nساعت شروع: 08:00\r\nساعت پایان: 10:00\r\nاستاد: استاد نمونه");
  ASSERT_NE(view.Block(Saturday, LaterSID), nullptr);
  EXPECT_EQ(view.Block(Saturday, LaterSID)->geometry(), QRect(240, 0, 20, 30));
  // Every day row has the same fixed size, whether or not it holds blocks.
  for (TPanel* row : view.DayPanels) EXPECT_EQ(row->size(), QSize(DayRowWidth, DayRowHeight));
  // The tool strip's button shows the view modally.
  run.Main().BtnSchedule->Click();
  EXPECT_EQ(ModalRuns(run, u"برنامه هفتگی"), 1u);
  // A click on a block opens the editor on its item once the click's own
  // event is over, since saving frees the block.
  TfScheduleIns& ins = Ins();
  // The click alone must not open the editor. Only once the event loop runs does the editor open,
  // in edit on the clicked item's row.
  QTest::mouseClick(block, Qt::LeftButton);
  EXPECT_EQ(ModalRuns(run, ins.Caption()), 0u);
  QCoreApplication::processEvents();
  EXPECT_EQ(ModalRuns(run, ins.Caption()), 1u);
  EXPECT_EQ(run.DM().tbSchedule.State(), dsEdit);
  EXPECT_EQ(run.DM().tbSchedule.FieldByName(u"SID")->AsInteger(), ClassSID);
  // Cancelling returns the table to browse, so no edit is left open at teardown.
  ins.CancelButtonClick();
}

TEST_F(DaybookSchedule, ANewItemIsRefusedWhenItOverlapsOrItsTimesAreWrong) {
  TTimetableFolder& folder = *Folder;
  TDaybookRun& run = *Run;
  TDM& dm = DM();
  TfScheduleView& view = View();
  TfScheduleGrid& grid = Grid();
  TfScheduleIns& ins = Ins();
  struct TCase {
    const char16_t* Begin;
    const char16_t* End;
    const char16_t* Message;  // empty: accepted
    int32_t Day = Saturday;   // -1: none chosen
  };
  // The first four clash with 08:00-10:00. 10:00-11:00 touches both items and 07:00-08:00 touches
  // the first, and both are accepted. Both accepted rows last 60 minutes.
  const TCase cases[] = {{u"09:00", u"11:00", OverlapMessage},
                         {u"07:00", u"11:00", OverlapMessage},
                         {u"08:00", u"10:00", OverlapMessage},
                         {u"09:00", u"09:30", OverlapMessage},
                         {u"11:00", u"10:00", ScheduleTimeOrderMessage},
                         {u"7:00", u"08:00", ScheduleTimeFormatMessage},
                         {u"10:00", u"11:00", ScheduleDayMessage, -1},
                         {u"10:00", u"11:00", u""},
                         {u"07:00", u"08:00", u""}};
  // This opens the list modally. Its insert button is what opens the editor in each case.
  view.AdvGlowButton7Click();
  ASSERT_EQ(ModalRuns(run, grid.Caption()), 1u);
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Begin) + "-" + WideToUtf8(c.End));
    const size_t calls = run.Dialogs.Calls.size();
    grid.InsertButtonClick();
    // The list's insert puts the table in insert before the editor shows, with the begin time
    // preset to 00:00.
    ASSERT_EQ(dm.tbSchedule.State(), dsInsert);
    EXPECT_EQ(ins.BTime->Text(), u"00:00");
    // The title is set on the field directly, so only the times and the day decide each case.
    dm.tbSchedule.FieldByName(u"STitle")->SetAsString(u"زبان");
    Save(ins, c.Begin, c.End, c.Day);
    const std::u16string message = c.Message;
    if (!message.empty()) {
      EXPECT_EQ(MessagesSince(run, calls), std::vector<std::u16string>{message});
      // The editor stays open on the unsaved row until it is left.
      EXPECT_EQ(dm.tbSchedule.State(), dsInsert);
      EXPECT_EQ(ins.ModalResult(), mrNone);
      ins.CancelButtonClick();
      EXPECT_EQ(dm.tbSchedule.State(), dsBrowse);
      EXPECT_EQ(ItemCount(dm), 2);
      continue;
    }
    EXPECT_TRUE(MessagesSince(run, calls).empty());
    EXPECT_EQ(dm.tbSchedule.State(), dsBrowse);
    EXPECT_EQ(ins.ModalResult(), mrOk);
    // The save fills in the day name and TotalTime itself. The colour is expected to default to
    // clAqua.
    const std::vector<std::u16string> row = folder.FirstRow(
        u"SELECT SID, SDay, DayName, BTime, ETime, TotalTime, SColor FROM tbSchedule WHERE SID = 3");
    EXPECT_EQ(row, (std::vector<std::u16string>{u"3", u"0", u"شنبه", c.Begin, c.End, u"60", u"clAqua"}));
    EXPECT_NE(view.Block(Saturday, 3), nullptr);
    // The list deletes it again, block and row, after asking.
    ASSERT_TRUE(dm.tbSchedule.Locate(u"SID", Variant(int32_t(3)), {}));
    // The yes answer has to be queued before the delete, because the fake's yes/no box takes its
    // reply from this queue.
    run.Dialogs.YesNoAnswers.push_back(true);
    grid.DeleteButtonClick();
    EXPECT_EQ(run.Dialogs.Calls.back().Kind, "yesno");
    EXPECT_EQ(run.Dialogs.Calls.back().Icon, mtWarning);
    EXPECT_EQ(view.Block(Saturday, 3), nullptr);
    // Deleting brings the table back to two items, so each case starts from the same timetable.
    EXPECT_EQ(ItemCount(dm), 2);
  }
  // Every case opened the editor exactly once, whether its save was refused or accepted.
  EXPECT_EQ(ModalRuns(run, ins.Caption()), std::size(cases));
}

TEST_F(DaybookSchedule, AChangedItemIsCheckedWithoutItselfAndItsBlockFollowsIt) {
  TTimetableFolder& folder = *Folder;
  TDaybookRun& run = *Run;
  TDM& dm = DM();
  TfScheduleView& view = View();
  TfScheduleIns& ins = Ins();
  // The item itself, shortened: accepted.
  view.PanelOnClick(*view.Block(Saturday, ClassSID));
  ASSERT_EQ(dm.tbSchedule.State(), dsEdit);
  // In edit mode the editor keeps the item's SID. The overlap check leaves that SID out, which
  // lets the item overlap its own old hours.
  EXPECT_FALSE(ins.DoInsert);
  EXPECT_EQ(ins.SID, ClassSID);
  EXPECT_EQ(ins.BTime->Text(), u"08:00");
  EXPECT_EQ(ins.RzDBComboBox1->Text(), u"شنبه");
  Save(ins, u"08:30", u"10:00", Saturday);
  EXPECT_TRUE(run.Messages().empty());
  ASSERT_NE(view.Block(Saturday, ClassSID), nullptr);
  // 08:30-10:00 is 1.5 hours at 20 px, giving width 30. The right edge is 310, half an hour left
  // of 320.
  EXPECT_EQ(view.Block(Saturday, ClassSID)->geometry(), QRect(280, 0, 30, 30));
  // The later item moved into the first one's hours: refused, unchanged.
  view.PanelOnClick(*view.Block(Saturday, LaterSID));
  Save(ins, u"09:00", u"09:30", Saturday);
  // Messages() returns every box since start, so the later checks compare counts against this
  // single overlap message.
  EXPECT_EQ(run.Messages(), std::vector<std::u16string>{OverlapMessage});
  ins.CancelButtonClick();
  EXPECT_EQ(folder.FirstRow(u"SELECT BTime, ETime FROM tbSchedule WHERE SID = 2"),
            (std::vector<std::u16string>{u"11:00", u"12:00"}));
  // The first item moved from Saturday to Monday, in a new colour.
  view.PanelOnClick(*view.Block(Saturday, ClassSID));
  // The fake colour dialog returns the preset answer when the colour edit's button is pressed.
  run.Dialogs.ColorAnswer = clYellow;
  ins.RzColorEdit1->ButtonClick();
  Save(ins, u"08:00", u"10:00", Monday);
  EXPECT_EQ(run.Messages().size(), 1u);
  EXPECT_EQ(view.Block(Saturday, ClassSID), nullptr);
  ASSERT_NE(view.Block(Monday, ClassSID), nullptr);
  // On Monday the block keeps the same hours, so it keeps the same geometry it had on Saturday.
  EXPECT_EQ(view.Block(Monday, ClassSID)->geometry(), QRect(280, 0, 40, 30));
  EXPECT_EQ(view.Block(Monday, ClassSID)->Color(), clYellow);
  // The save rewrites SDay, the day name and TotalTime from the chosen day and times, along with
  // the new colour.
  EXPECT_EQ(folder.FirstRow(u"SELECT SDay, DayName, TotalTime, SColor FROM tbSchedule WHERE SID = 1"),
            (std::vector<std::u16string>{u"2", u"دوشنبه", u"120", u"clYellow"}));
  // Back on Saturday, the later item may now take those hours.
  view.PanelOnClick(*view.Block(Saturday, LaterSID));
  // With the first item on Monday, 09:00-09:30 no longer clashes. The message count stays at one.
  Save(ins, u"09:00", u"09:30", Saturday);
  EXPECT_EQ(run.Messages().size(), 1u);
  EXPECT_NE(view.Block(Saturday, LaterSID), nullptr);
}

TEST_F(DaybookSchedule, ATimeLeftIsNormalisedIntoItsColumn) {
  TTimetableFolder& folder = *Folder;
  TDaybookRun& run = *Run;
  TfScheduleView& view = View();
  TfScheduleIns& ins = Ins();
  view.PanelOnClick(*view.Block(Saturday, ClassSID));
  ins.BTime->SetText(u"9:5");
  // Leaving the field pads "9:5" to "09:05" in both the field and the edit.
  ins.BTimeExit();
  EXPECT_EQ(run.DM().tbSchedule.FieldByName(u"BTime")->AsString(), u"09:05");
  EXPECT_EQ(ins.BTime->Text(), u"09:05");
  ins.ETime->SetText(u"1030");
  // "1030" has no colon. It raises one message and stays in the edit as typed.
  ins.ETimeExit();
  EXPECT_EQ(run.Messages().size(), 1u);
  EXPECT_EQ(ins.ETime->Text(), u"1030");
  // Leaving the editor drops the change.
  ins.Close();
  EXPECT_EQ(run.DM().tbSchedule.State(), dsBrowse);
  EXPECT_EQ(folder.FirstRow(u"SELECT BTime, ETime FROM tbSchedule WHERE SID = 1"),
            (std::vector<std::u16string>{u"08:00", u"10:00"}));
}

TEST_F(DaybookSchedule, AnItemMakesADailyReminderDueTodayAtItsBeginTime) {
  TTimetableFolder& folder = *Folder;
  TDaybookRun& run = *Run;
  TDM& dm = run.DM();
  TfScheduleGrid& grid = Grid();
  // The reminder editor's part: the user saves, and today's due list follows.
  size_t shown = 0;
  // This hook takes the place of the reminder editor. It posts the prepared row and refreshes
  // today's due list, as a user's save would.
  grid.ShowTodoIns = [&] {
    ++shown;
    dm.tbToDo.Post();
    dm.SetToday();
  };
  ASSERT_TRUE(dm.tbSchedule.Locate(u"SID", Variant(ClassSID), {}));
  grid.ReminderButtonClick();
  EXPECT_EQ(shown, 1u);
  const std::u16string title = u"یادآور برای ریاضی";
  // Both times come from the item's begin time, and DayNum 0 comes from its SDay. The other fields
  // are the fixed values the reminder is built with.
  EXPECT_EQ(folder.FirstRow(u"SELECT TTime, WTime, TType, TypeName, TState, DayNum, DayName, ManageIns FROM tbToDo "
                            u"WHERE TTitle = '" + title + u"'"),
            (std::vector<std::u16string>{u"08:00", u"08:00", u"2", u"روزانه", u"1", u"0", u"شنبه", u"0"}));
  bool due = false;
  for (dm.QryToDo.First(); !dm.QryToDo.Eof(); dm.QryToDo.Next())
    due |= dm.QryToDo.FieldByName(u"TTitle")->AsString() == title;
  EXPECT_TRUE(due);
  // At 08:00 its notice shows.
  TClockReading eight = SampleMorning();
  eight.Hour = 8;
  eight.Minute = 0;
  run.Clock.Set(eight);
  run.Main().Timer1Timer();
  bool noticed = false;
  // The notice is found by scanning every open TfTodoView form for a memo line holding the title.
  for (int32_t index = 0; index < run.Application->FormCount(); ++index)
    if (auto* notice = dynamic_cast<TfTodoView*>(run.Application->Forms(index)))
      for (const std::u16string& line : notice->RzMemo1->Lines()) noticed |= line.find(title) != std::u16string::npos;
  EXPECT_TRUE(noticed);
  // Without a reminder editor the row is dropped.
  grid.ShowTodoIns = nullptr;
  grid.ReminderButtonClick();
  EXPECT_EQ(dm.tbToDo.State(), dsBrowse);
  EXPECT_EQ(folder.Rows(u"SELECT TTitle FROM tbToDo WHERE TTitle = '" + title + u"'").size(), 1u);
}

TEST_F(DaybookSchedule, AReadOnlyDatabaseKeepsTheEditorAndTheListShut) {
  TDaybookRun& run = *Run;
  TDM& dm = run.DM();
  dm.Database.Close();
  dm.Database.SetReadOnly(true);
  dm.Database.Open();
  // The table is reopened after the database is reopened read-only.
  dm.tbSchedule.Open();
  TfScheduleView& view = View();
  view.PanelOnClick(*view.Block(Saturday, ClassSID));
  view.AdvGlowButton7Click();
  // The block click and the list button each give one read-only message, and neither opens a
  // window.
  EXPECT_EQ(run.Messages(), std::vector<std::u16string>(2, ReadOnlyDatabaseMessage));
  EXPECT_EQ(dm.tbSchedule.State(), dsBrowse);
  for (const TFakeDialogs::TCall& call : run.Dialogs.Calls) EXPECT_NE(call.Kind, "modal");
}

TEST_F(DaybookSchedule, AnItemsReminderIsFinishedInTheReminderEditor) {
  TDaybookRun& run = *Run;
  TDM& dm = run.DM();
  ASSERT_TRUE(dm.tbSchedule.Locate(u"SID", Variant(ClassSID), {}));
  // The log is cleared so the reminder editor's run is the only call left in it.
  run.Dialogs.Calls.clear();
  Grid().ReminderButtonClick();
  ASSERT_EQ(run.Dialogs.Calls.size(), 1u);
  EXPECT_EQ(run.Dialogs.Calls[0].Kind, "modal");
  EXPECT_EQ(run.Dialogs.Calls[0].Text, run.Window<TfTodoIns>().Caption());
  // The fake shows nothing, so the new reminder still waits in the editor.
  EXPECT_EQ(dm.tbToDo.State(), dsInsert);
  EXPECT_EQ(dm.tbToDo.FieldByName(u"TTitle")->AsString(), u"یادآور برای ریاضی");
  dm.tbToDo.Cancel();
}
