// The reminders: which ones fall due on which day and minute through the
// minute timer, the tab's commands with their guards, and the editor's
// save, cancel and time checks. The editor is shown through the fake
// dialogs, which leave it hidden; the tests then act on it as the user
// would while it is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "daybook/uTodoIns.h"
#include "daybook/uTodoView.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"
#include "platform/ui/DBGrids.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace todo_test {

using namespace daybook_test_support;

// December 2026 of the sample clock: 11 Friday 1405/09/20, 12 Saturday
// 1405/09/21, 13 Sunday 1405/09/22, 28 Monday 1405/10/07.
TClockReading On(uint16_t day, uint16_t hour, uint16_t minute) {
  // Like the timers' helper, but the seconds stay the sample's.
  TClockReading reading = SampleMorning();
  reading.Day = day;
  reading.Hour = hour;
  reading.Minute = minute;
  return reading;
}

using TRow = std::vector<std::pair<std::u16string, std::u16string>>;

void AddToDo(const TProgramFolder& folder, const std::u16string& title, const std::u16string& type,
             const std::u16string& wTime, TRow more = {}) {
  // The base row: fixed date, both times at wTime, the given kind, active, not managed and silent.
  TRow row = {{u"TTitle", title}, {u"TDate", u"1405/09/21"}, {u"TTime", wTime}, {u"WTime", wTime},
              {u"TType", type},   {u"TState", u"1"},         {u"ManageIns", u"0"}, {u"DoPlay", u"0"}};
  // A later value of a column replaces the first.
  for (const auto& [column, value] : more) {
    // A column of more replaces the base value in place; an unknown column is appended, so
    // {{TState, 0}} makes the row inactive and {{DayNum, 6}} adds a weekday.
    auto found = std::find_if(row.begin(), row.end(), [&](const auto& cell) { return cell.first == column; });
    if (found != row.end()) found->second = value;
    else row.emplace_back(column, value);
  }
  folder.AddRow("tbToDo", row);
}

std::vector<TfTodoView*> Notices(const TDaybookRun& run) {
  // Every reminder notice open, in form order.
  std::vector<TfTodoView*> views;
  for (int32_t index = 0; index < run.Application->FormCount(); ++index)
    if (auto* view = dynamic_cast<TfTodoView*>(run.Application->Forms(index))) views.push_back(view);
  return views;
}

// The titles in today's due list.
std::vector<std::u16string> DueTitles(TDM& dm) {
  std::vector<std::u16string> titles;
  // Walks the due query from its first row, leaving its cursor past the end.
  for (dm.QryToDo.First(); !dm.QryToDo.Eof(); dm.QryToDo.Next())
    titles.push_back(dm.QryToDo.FieldByName(u"TTitle")->AsString());
  return titles;
}

// Every reminder row through the program's connection, columns as named.
std::vector<std::vector<std::u16string>> ToDoRows(TDM& dm, const std::u16string& columns) {
  // Borrows the data module's spare query; closing it before and after leaves it as other code
  // expects.
  TZIXQuery& query = dm.QryDefult2;
  query.Close();
  // The column list goes into the SQL as written; "*" gives every column.
  query.SetSQL(u"Select " + columns + u" From tbToDo");
  query.Open();
  std::vector<std::vector<std::u16string>> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    std::vector<std::u16string>& values = rows.emplace_back();
    // Every value is compared as text.
    for (int32_t i = 0; i < query.FieldCount(); ++i) values.push_back(query.Fields(i)->AsString());
  }
  query.Close();
  return rows;
}

size_t ModalRuns(const TDaybookRun& run, const std::u16string& caption) {
  // Counts the modal runs the dialogs recorded for windows with this caption.
  return size_t(std::count_if(run.Dialogs.Calls.begin(), run.Dialogs.Calls.end(), [&](const auto& call) {
    return call.Kind == "modal" && call.Text == caption;
  }));
}

// Types text into an edit as the user would.
template <class Edit>
void TypeInto(Edit& edit, const std::u16string& text) {
  // setText does not emit textEdited, which Qt sends only for user edits, so it is emitted by hand
  // to run the handlers tied to typing.
  edit.setText(ToQString(text));
  emit edit.textEdited(edit.text());
}

TEST(DaybookReminders, EachKindFiresInItsMinuteOnItsDaysOnly) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // (title, kind, alert time, other columns, the December days it fires)
  struct TCase {
    std::u16string Title, Type, WTime;
    TRow More;
    std::vector<uint16_t> Days;
  };
  // Kind 1 fires on its alert date, 2 daily, 3 weekly on DayNum (6 on Friday the 11th, 0 on
  // Saturday the 12th), 4 monthly on MonthDay (7 on the 28th); inactive or managed rows never
  // fire.
  const std::vector<TCase> cases = {
      {u"once", u"1", u"10:20", {{u"WDate", u"1405/09/21"}}, {12}},
      {u"daily", u"2", u"10:22", {}, {11, 12, 13, 28}},
      {u"daily after midnight", u"2", u"00:30", {}, {11, 12, 13, 28}},
      {u"weekly on Friday", u"3", u"10:24", {{u"DayNum", u"6"}}, {11}},
      {u"weekly on Saturday", u"3", u"10:26", {{u"DayNum", u"0"}}, {12}},
      {u"monthly on the 7th", u"4", u"10:28", {{u"MonthDay", u"7"}}, {28}},
      {u"inactive", u"2", u"10:30", {{u"TState", u"0"}}, {}},
      {u"managed", u"2", u"10:32", {{u"ManageIns", u"1"}}, {}},
      {u"inactive once", u"1", u"10:34", {{u"WDate", u"1405/09/21"}, {u"TState", u"0"}}, {}},
  };
  std::vector<std::tuple<uint16_t, std::u16string, std::u16string>> expected;
  // Each alert minute is visited with the minute before and after it, so firing a minute early or
  // late shows: 10:20 gives 10:19, 10:20 and 10:21.
  std::vector<std::pair<uint16_t, uint16_t>> minutes;  // each alert minute with its neighbours
  for (const TCase& c : cases) {
    AddToDo(folder, c.Title, c.Type, c.WTime, c.More);
    const uint16_t hour = uint16_t(std::stoi(WideToUtf8(c.WTime.substr(0, 2))));
    const uint16_t minute = uint16_t(std::stoi(WideToUtf8(c.WTime.substr(3, 2))));
    for (int32_t step = -1; step <= 1; ++step) minutes.emplace_back(hour, uint16_t(minute + step));
    for (uint16_t day : c.Days) expected.emplace_back(day, c.WTime, c.Title);
  }
  // Sorted and deduplicated, so each minute runs once per day in clock order; 10:21 is a neighbour
  // of both 10:20 and 10:22.
  std::sort(minutes.begin(), minutes.end());
  minutes.erase(std::unique(minutes.begin(), minutes.end()), minutes.end());

  // The run starts at midnight of the 11th.
  TDaybookRun run(folder, On(11, 0, 0));
  ASSERT_TRUE(run.Started);
  std::vector<std::tuple<uint16_t, std::u16string, std::u16string>> fired;
  size_t seen = 0;
  for (uint16_t day : {11, 12, 13, 28}) {
    for (const auto& [hour, minute] : minutes) {
      run.Clock.Set(On(day, hour, minute));
      run.Main().Timer1Timer();
      const std::vector<TfTodoView*> views = Notices(run);
      // Notices stay open, so only the windows past seen were opened by this tick and belong to
      // this day and minute.
      for (; seen < views.size(); ++seen) {
        // Zero-padded to the HH:MM form of WTime.
        const std::u16string time = Utf8ToWide((hour < 10 ? "0" : "") + std::to_string(hour) + ":" +
                                               (minute < 10 ? "0" : "") + std::to_string(minute));
        const std::u16string line = views[seen]->RzMemo1->Lines().at(2);
        // Every line of the notice stands at its right edge.
        EXPECT_EQ(views[seen]->RzMemo1->Alignment(), Qt::AlignRight | Qt::AlignAbsolute);
        // The title is the third line with its label removed.
        fired.emplace_back(day, time, line.substr(std::u16string(u"شرح یادآور: ").size()));
      }
    }
  }
  // Both lists sorted, so the order of firing does not matter.
  std::sort(expected.begin(), expected.end());
  std::sort(fired.begin(), fired.end());
  EXPECT_EQ(fired, expected);
}

TEST(DaybookReminders, TheTabShowsEveryReminderAndTintsTheActiveAndSelectedRows) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  AddToDo(folder, u"active", u"2", u"08:00", {{u"TypeName", u"روزانه"}});
  AddToDo(folder, u"inactive", u"2", u"09:00", {{u"TState", u"0"}});
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  // The button switches the page and the caption.
  main.BtnToDO->Click();
  EXPECT_EQ(main.RzPageControl1->currentWidget(), main.TabToDo);
  EXPECT_EQ(main.CaptionLabel->Caption(), u"یادآوری");
  EXPECT_EQ(main.ActName, u"ToDo");
  std::vector<std::u16string> titles;
  for (const TColumn& column : main.DBGrid2->Columns()) titles.push_back(column.Title);
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"عنوان", u"تاریخ", u"ساعت", u"تاریخ هشدار", u"ساعت", u"نوع هشدار"}));
  EXPECT_TRUE(main.DBGrid2->ReadOnly());
  EXPECT_TRUE(main.DBGrid2->RowSelect());
  EXPECT_EQ(main.DBGrid2->DataSet(), &run.DM().tbToDo);
  EXPECT_EQ(main.DBGrid2->CellText(0, 4), u"08:00");
  EXPECT_EQ(main.DBGrid2->CellText(0, 5), u"روزانه");

  // (row, selected, the brush it gets)
  const std::tuple<int32_t, bool, TColor> cases[] = {
      {0, false, TColor(0xE8DDBB)}, {1, false, clWindow}, {0, true, TColor(0xEACC5E)}, {1, true, TColor(0xEACC5E)}};
  for (const auto& [row, selected, brush] : cases) {
    // The draw handler reads the current record, so the row is chosen by moving the table cursor.
    run.DM().tbToDo.First();
    if (row == 1) run.DM().tbToDo.Next();
    TDrawColumnCell cell;
    cell.Selected = selected;
    main.DBGrid2DrawColumnCell(*main.DBGrid2, cell);
    EXPECT_EQ(cell.BrushColor, brush) << row << selected;
  }
}

TEST(DaybookReminders, ANewReminderIsSavedWithItsNamesAndTimesAndIsDueAtOnce) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder, On(12, 10, 0));
  ASSERT_TRUE(run.Started);
  TDM& dm = run.DM();
  TfMain& main = run.Main();
  // One editor window serves every case.
  auto& editor = run.Window<TfTodoIns>();
  // (kind, weekday, time typed, the row kept; due today, Saturday 10:00)
  struct TCase {
    std::u16string Kind, Weekday, Title, WTime;
    std::vector<std::u16string> Row;
    bool Due;
  };
  // "9:5" is kept as 09:05; only the weekly kind keeps a weekday and its name; the Friday reminder
  // is not due on Saturday, while the daily and once reminders at 10:00 are due in the current
  // minute.
  const TCase cases[] = {
      {u"3", u"6", u"Friday's", u"9:5", {u"Friday's", u"3", u"هفتگی", u"6", u"جمعه", u"09:05", u"1405/09/21"}, false},
      {u"2", u"", u"this minute", u"10:00", {u"this minute", u"2", u"روزانه", u"", u"", u"10:00", u"1405/09/21"}, true},
      {u"1", u"", u"today once", u"10:0", {u"today once", u"1", u"یکبار", u"", u"", u"10:00", u"1405/09/21"}, true},
  };
  size_t saved = 0;
  for (const TCase& c : cases) {
    // Checked before opening, to show that a new row clears the sound box.
    editor.DoPlayChBox->SetChecked(true);
    // Opens the editor on a new row; each opening is one modal run under its caption.
    main.AdvGlowButton4Click();
    ASSERT_EQ(ModalRuns(run, TodoInsCaption), ++saved);
    EXPECT_EQ(dm.tbToDo.State(), dsInsert);
    // A new reminder: today in both dates, now and midnight as its times,
    // active, entered by the user, silent.
    EXPECT_EQ(editor.DateEdit1->Text(), u"1405/09/21");
    EXPECT_EQ(editor.DateEdit2->Text(), u"1405/09/21");
    EXPECT_EQ(editor.RzDBEdit3->Text(), u"10:00");
    EXPECT_EQ(editor.RzDBEdit2->Text(), u"00:00");
    EXPECT_EQ(editor.RzDBComboBox3->Text(), u"فعال");
    EXPECT_FALSE(editor.DoPlayChBox->Checked());
    // The editor stays hidden, so its show handler is run by hand.
    editor.FormShow();

    editor.RzDBMemo1->SetText(c.Title);
    editor.RzDBComboBox1->SetValue(c.Kind);
    if (!c.Weekday.empty()) editor.RzDBComboBox2->SetValue(c.Weekday);
    // The alert time is saved without leaving its edit first.
    TypeInto(*editor.RzDBEdit2, c.WTime);
    editor.SaveButtonClick();
    EXPECT_EQ(dm.tbToDo.State(), dsBrowse);
    // The due list is refreshed on save, so a row due in this minute appears at once.
    const std::vector<std::u16string> titles = DueTitles(dm);
    EXPECT_EQ(std::find(titles.begin(), titles.end(), c.Title) != titles.end(), c.Due) << WideToUtf8(c.Title);
  }
  const auto rows = ToDoRows(dm, u"TTitle, TType, TypeName, DayNum, DayName, WTime, WDate, TState, ManageIns, DoPlay");
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::u16string> row = cases[i].Row;
    // The last three columns: active, not managed, and silent even though the box was checked
    // before opening.
    for (const char16_t* rest : {u"1", u"0", u"0"}) row.push_back(rest);
    EXPECT_EQ(rows[i], row);
  }
  EXPECT_TRUE(run.Messages().empty());
}

TEST(DaybookReminders, TheEditorShowsTheKindsControlsAndFillsDatesFilesAndTheSound) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder, On(12, 10, 0));
  ASSERT_TRUE(run.Started);
  TDM& dm = run.DM();
  auto& editor = run.Window<TfTodoIns>();
  run.Main().AdvGlowButton4Click();
  // The show handler run by hand, as the editor stays hidden.
  editor.FormShow();
  // Every line of the title stands at the box's right edge.
  EXPECT_EQ(editor.RzDBMemo1->Alignment(), Qt::AlignRight | Qt::AlignAbsolute);
  // Before a kind is chosen nothing of a kind can be set.
  EXPECT_FALSE(editor.DateEdit2->isEnabled());
  EXPECT_FALSE(editor.RzDBComboBox2->isEnabled());
  EXPECT_FALSE(editor.RzDBSpinEdit1->isEnabled());
  // (kind, alert date, weekday, month day enabled)
  const std::tuple<const char16_t*, bool, bool, bool> kinds[] = {
      {u"1", true, false, false}, {u"2", false, false, false}, {u"3", false, true, false}, {u"4", false, false, true}};
  for (const auto& [kind, date, weekday, monthDay] : kinds) {
    editor.RzDBComboBox1->SetValue(kind);
    EXPECT_EQ(editor.DateEdit2->isEnabled(), date) << WideToUtf8(kind);
    EXPECT_EQ(editor.RzDBComboBox2->isEnabled(), weekday) << WideToUtf8(kind);
    EXPECT_EQ(editor.RzDBSpinEdit1->isEnabled(), monthDay) << WideToUtf8(kind);
  }

  // The calendar button asks the picker for a date only; "today" is today.
  TypeInto(*editor.DateEdit2, u"1405/01/01");
  // The picker's answer is read from the main window's shown date after its modal run, without
  // raising ChangeDate.
  run.Main().ShownDate.CalDate = u"1405/11/15";
  editor.DateEdit2->ButtonClick();
  EXPECT_EQ(ModalRuns(run, run.Calendar().Caption()), 1u);
  EXPECT_FALSE(run.Main().ShownDate.ChangeDate);
  EXPECT_EQ(editor.DateEdit2->Text(), u"1405/11/15");
  // The today button writes today into the first date.
  editor.TodayButton1->Click();
  EXPECT_EQ(editor.DateEdit1->Text(), u"1405/09/21");
  // The sound file from the open dialog; a cancelled dialog keeps it.
  run.Dialogs.FileAnswers.push_back(u"/music/bell.mp3");
  editor.RzDBButtonEdit1->ButtonClick();
  editor.RzDBButtonEdit1->ButtonClick();
  EXPECT_EQ(editor.RzDBButtonEdit1->Text(), u"/music/bell.mp3");
  EXPECT_EQ(run.Dialogs.Calls.back().Kind, "open");
  EXPECT_EQ(run.Dialogs.Calls.back().Text, u"Music File(*.mp3)|*.mp3");
  editor.DoPlayChBox->SetChecked(true);
  // A monthly reminder keeps the day its spin edit shows.
  editor.SaveButtonClick();
  EXPECT_EQ(ToDoRows(dm, u"TType, TypeName, MonthDay, WDate, TDate, PlayFile, DoPlay"),
            (std::vector<std::vector<std::u16string>>{
                {u"4", u"ماهیانه", u"1", u"1405/11/15", u"1405/09/21", u"/music/bell.mp3", u"1"}}));

  // Editing shows the sound as stored.
  editor.DoPlayChBox->SetChecked(false);
  // Opening for edit loads the stored sound flag, overriding the box unchecked just before.
  run.Main().AdvGlowButton5Click();
  EXPECT_EQ(dm.tbToDo.State(), dsEdit);
  EXPECT_TRUE(editor.DoPlayChBox->Checked());
  // Cancel returns the table to browsing.
  editor.CancelButtonClick();
  EXPECT_EQ(dm.tbToDo.State(), dsBrowse);
}

TEST(DaybookReminders, LeavingATimeEditNormalisesItOrReportsIt) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder, On(12, 10, 0));
  ASSERT_TRUE(run.Started);
  auto& editor = run.Window<TfTodoIns>();
  run.Main().AdvGlowButton4Click();
  // The message for a time without a colon.
  const std::u16string noColon =
      u"از کارکتر \":\" برای تفکیک ساعت و دقیقه استفاده نمایید";
  // (typed, kept, message)
  const std::tuple<std::u16string, std::u16string, std::u16string> cases[] = {
      {u"9:5", u"09:05", u""},
      {u"12:30", u"12:30", u""},
      {u"7:45", u"07:45", u""},
      {u"1230", u"1230", noColon},
      {u"123:4", u"123:4", u"فرمت ساعت وارد شده صحیح نمی باشد"},
  };
  // Both time edits follow the same rule.
  for (TDBEdit* edit : {editor.RzDBEdit3, editor.RzDBEdit2}) {
    for (const auto& [typed, kept, message] : cases) {
      run.Dialogs.Calls.clear();
      TypeInto(*edit, typed);
      // The exit handlers run as when focus leaves the edit.
      if (edit == editor.RzDBEdit3) editor.RzDBEdit3Exit();
      else editor.RzDBEdit2Exit();
      EXPECT_EQ(edit->Text(), kept) << WideToUtf8(typed);
      // The field holds the edit's text, so even a refused time reaches the record.
      EXPECT_EQ(edit->Field()->AsString(), kept) << WideToUtf8(typed);
      EXPECT_EQ(run.Messages(), message.empty() ? std::vector<std::u16string>{}
                                                : std::vector<std::u16string>{message})
          << WideToUtf8(typed);
    }
  }
  // A text that is no time is not saved; its message was shown on leaving.
  run.Dialogs.Calls.clear();
  // Both edits still hold "123:4", so the save is refused with the time message and the row stays
  // in insert.
  editor.SaveButtonClick();
  EXPECT_EQ(run.Messages(), std::vector<std::u16string>{ReminderTimeMessage});
  EXPECT_TRUE(ToDoRows(run.DM(), u"TTime, WTime").empty());
  EXPECT_EQ(run.DM().tbToDo.State(), dsInsert);
}

// A time or a date that never comes is refused with its message and the
// row stays unsaved in the editor; the limits of a clock and of a month
// are kept.
TEST(DaybookReminders, AnImpossibleTimeOrDateIsRefusedWithAMessageAndNothingIsSaved) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder, On(12, 10, 0));
  ASSERT_TRUE(run.Started);
  auto& editor = run.Window<TfTodoIns>();
  // (reminder time, alert time, date, alert date, the message; empty saves)
  struct TCase {
    std::u16string Time, AlertTime, Date, AlertDate, Message;
  };
  // Hour 25, minute 99 or 60, and a letter are refused; month 13, day 45, day 31 in month 7, a
  // letter in the year and a one-digit month are refused; hour 24:59, 00:00, day 31 in month 6 and
  // day 30 in month 12 of the last case save.
  const TCase cases[] = {
      {u"25:99", u"10:00", u"1405/09/21", u"1405/09/21", ReminderTimeMessage},
      {u"10:00", u"25:00", u"1405/09/21", u"1405/09/21", ReminderTimeMessage},
      {u"10:00", u"10:60", u"1405/09/21", u"1405/09/21", ReminderTimeMessage},
      {u"10:00", u"1a:00", u"1405/09/21", u"1405/09/21", ReminderTimeMessage},
      {u"10:00", u"10:00", u"1405/13/45", u"1405/09/21", ReminderDateMessage},
      {u"10:00", u"10:00", u"1405/09/21", u"1405/13/45", ReminderDateMessage},
      {u"10:00", u"10:00", u"1405/09/21", u"1405/07/31", ReminderDateMessage},
      {u"10:00", u"10:00", u"1405/09/21", u"14o5/01/01", ReminderDateMessage},
      {u"10:00", u"10:00", u"1405/09/21", u"1405/9/21", ReminderDateMessage},
      {u"24:59", u"00:00", u"1405/06/31", u"1403/12/30", u""},
  };
  size_t saved = 0;
  for (const TCase& c : cases) {
    // Names the case in any failure below.
    SCOPED_TRACE(WideToUtf8(c.Time + u" " + c.AlertTime + u" " + c.Date + u" " + c.AlertDate));
    // Each case opens a fresh new row.
    run.Main().AdvGlowButton4Click();
    ASSERT_EQ(run.DM().tbToDo.State(), dsInsert);
    run.Dialogs.Calls.clear();
    editor.RzDBMemo1->SetText(u"a reminder");
    TypeInto(*editor.RzDBEdit3, c.Time);
    TypeInto(*editor.RzDBEdit2, c.AlertTime);
    TypeInto(*editor.DateEdit1, c.Date);
    TypeInto(*editor.DateEdit2, c.AlertDate);
    editor.SaveButtonClick();
    if (c.Message.empty()) {
      EXPECT_TRUE(run.Messages().empty());
      EXPECT_EQ(run.DM().tbToDo.State(), dsBrowse);
      ++saved;
    } else {
      EXPECT_EQ(run.Messages(), std::vector<std::u16string>{c.Message});
      EXPECT_EQ(run.DM().tbToDo.State(), dsInsert);
      // Cancelling drops the refused row, so the next case starts clean.
      editor.CancelButtonClick();
    }
    // Only accepted cases add a row.
    EXPECT_EQ(ToDoRows(run.DM(), u"TTime").size(), saved);
  }
  EXPECT_EQ(ToDoRows(run.DM(), u"TTime, WTime, TDate, WDate"),
            (std::vector<std::vector<std::u16string>>{{u"24:59", u"00:00", u"1405/06/31", u"1403/12/30"}}));
}

TEST(DaybookReminders, CancellingTheEditorLeavesTheRowsAsTheyWere) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  AddToDo(folder, u"kept", u"2", u"08:00");
  TDaybookRun run(folder, On(12, 10, 0));
  ASSERT_TRUE(run.Started);
  TDM& dm = run.DM();
  auto& editor = run.Window<TfTodoIns>();
  // Every column of every row before the edits.
  const auto before = ToDoRows(dm, u"*");

  run.Main().AdvGlowButton4Click();
  editor.RzDBMemo1->SetText(u"dropped");
  editor.CancelButtonClick();
  EXPECT_EQ(dm.tbToDo.State(), dsBrowse);

  // A double click opens the current row for editing.
  run.Main().DBGrid2DblClick();
  EXPECT_EQ(dm.tbToDo.State(), dsEdit);
  TypeInto(*editor.RzDBEdit2, u"9:5");
  editor.RzDBEdit2Exit();
  // The alert time has reached the field and the state is set inactive; closing must drop both.
  editor.RzDBComboBox3->SetValue(u"0");
  // Closing the window in any way cancels.
  editor.Close();
  EXPECT_EQ(dm.tbToDo.State(), dsBrowse);
  // The rows are unchanged and the reminder is still due, so the inactive state was not kept.
  EXPECT_EQ(ToDoRows(dm, u"*"), before);
  EXPECT_EQ(DueTitles(dm), std::vector<std::u16string>{u"kept"});
}

TEST(DaybookReminders, DeletingAsksFirstAndTheDueListFollows) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  AddToDo(folder, u"to delete", u"2", u"08:00");
  TDaybookRun run(folder, On(12, 10, 0));
  ASSERT_TRUE(run.Started);
  TDM& dm = run.DM();
  // The first question is answered no, which leaves the row in place.
  run.Dialogs.YesNoAnswers = {false};
  run.Main().AdvGlowButton6Click();
  EXPECT_EQ(run.Dialogs.Calls.back().Kind, "yesno");
  EXPECT_EQ(run.Dialogs.Calls.back().Text, u"آیا از حذف یادآور اطمینان دارید؟");
  EXPECT_EQ(run.Dialogs.Calls.back().Icon, mtWarning);
  EXPECT_EQ(ToDoRows(dm, u"TTitle").size(), 1u);
  run.Dialogs.YesNoAnswers = {true};
  run.Main().AdvGlowButton6Click();
  EXPECT_TRUE(ToDoRows(dm, u"TTitle").empty());
  EXPECT_TRUE(DueTitles(dm).empty());
  // Nothing to edit or delete: no question, no editor.
  const size_t calls = run.Dialogs.Calls.size();
  run.Main().AdvGlowButton5Click();
  run.Main().AdvGlowButton6Click();
  EXPECT_EQ(run.Dialogs.Calls.size(), calls);
}

TEST(DaybookReminders, AManagedRowIsNeitherEditedNorDeleted) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  AddToDo(folder, u"shipped", u"2", u"08:00", {{u"ManageIns", u"1"}});
  TDaybookRun run(folder, On(12, 10, 0));
  ASSERT_TRUE(run.Started);
  // One yes is queued; finding it unused shows the delete question was never asked.
  run.Dialogs.YesNoAnswers = {true};
  run.Main().AdvGlowButton5Click();
  run.Main().AdvGlowButton6Click();
  // Edit and delete each give the managed-row message.
  EXPECT_EQ(run.Messages(), (std::vector<std::u16string>(2, ManagedRowEditMessage)));
  EXPECT_EQ(ModalRuns(run, TodoInsCaption), 0u);
  EXPECT_EQ(run.Dialogs.YesNoAnswers.size(), 1u);
  EXPECT_EQ(run.DM().tbToDo.State(), dsBrowse);
  EXPECT_EQ(ToDoRows(run.DM(), u"TTitle").size(), 1u);
}

TEST(DaybookReminders, AReadOnlyDatabaseChangesNothing) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  AddToDo(folder, u"user's", u"2", u"08:00");
  AddToDo(folder, u"shipped", u"2", u"09:00", {{u"ManageIns", u"1"}});
  // Read through the folder, not the program's connection, before and after the run.
  const auto before = folder.Rows(u"Select * From tbToDo");
  {
    TDaybookRun run(folder, On(12, 10, 0));
    ASSERT_TRUE(run.Started);
    // The database opened again read-only, as a second Daybook finds it.
    TDM& dm = run.DM();
    dm.Database.Close();
    dm.Database.SetReadOnly(true);
    // The tables are opened again on the reopened database.
    dm.Database.Open();
    dm.tbToDo.Open();
    dm.QryToDo.Open();
    ASSERT_TRUE(dm.Database.ReadOnly());
    // Two yes answers queued; both remain at the end, so no question was asked.
    run.Dialogs.YesNoAnswers = {true, true};
    // New, edit and delete on the first row each give the read-only message.
    run.Main().AdvGlowButton4Click();
    run.Main().AdvGlowButton5Click();
    run.Main().AdvGlowButton6Click();
    // The managed row gets its own message first.
    dm.tbToDo.Next();
    run.Main().AdvGlowButton5Click();
    EXPECT_EQ(run.Messages(), (std::vector<std::u16string>{ReadOnlyDatabaseMessage, ReadOnlyDatabaseMessage,
                                                          ReadOnlyDatabaseMessage, ManagedRowEditMessage}));
    EXPECT_EQ(ModalRuns(run, TodoInsCaption), 0u);
    EXPECT_EQ(run.Dialogs.YesNoAnswers.size(), 2u);
    EXPECT_EQ(dm.tbToDo.State(), dsBrowse);
  }
  // After the run ends, the rows read straight from the folder are unchanged.
  EXPECT_EQ(folder.Rows(u"Select * From tbToDo"), before);
}

}  // namespace todo_test
