// The main window's timers: the minute tick's alignment, the notice before
// a call to prayer, the call's arming and playing, the reminder notices and
// the new day at midnight. The ticks are driven by calling the handlers
// with the fixed clock moved.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QTimer>
#include <vector>

#include "daybook/uScheduleView.h"
#include "daybook/uTodoView.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace timers_test {

using namespace daybook_test_support;

// The sample morning with day and time replaced; month and year stay the sample's.
TClockReading At(uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
  TClockReading reading = SampleMorning();
  reading.Day = day;
  reading.Hour = hour;
  reading.Minute = minute;
  reading.Second = second;
  return reading;
}

// Moves the clock of the sample day and runs the handler.
void MinuteTick(TDaybookRun& run, uint16_t hour, uint16_t minute, uint16_t second, uint16_t day = 12) {
  // The clock is set first because the handler reads the time from it.
  run.Clock.Set(At(day, hour, minute, second));
  run.Main().Timer1Timer();
}

// Every open reminder notice, in the application's form order.
std::vector<TfTodoView*> ReminderViews(const TDaybookRun& run) {
  std::vector<TfTodoView*> views;
  for (int32_t index = 0; index < run.Application->FormCount(); ++index)
    if (auto* view = dynamic_cast<TfTodoView*>(run.Application->Forms(index))) views.push_back(view);
  return views;
}

const std::vector<std::u16string>& PlayerLog(const TMediaPlayer& player) {
  // A reference cast throws std::bad_cast when the player is not the fake one, so a wrong player
  // fails the test loudly.
  return dynamic_cast<const TFakeMediaPlayer&>(player).Log;
}

size_t Beeps(const TDaybookRun& run) {
  size_t beeps = 0;
  // Counts only the calls recorded as beeps among every dialog call.
  for (const TFakeDialogs::TCall& call : run.Dialogs.Calls) beeps += call.Kind == "beep" ? 1 : 0;
  return beeps;
}

// A daily reminder at wTime, sounding playFile when given.
void AddReminder(const TProgramFolder& folder, const std::u16string& title, const std::u16string& wTime,
                 const std::u16string& playFile = {}) {
  // A daily reminder (kind 2), active, not managed, with its reminder and alert times both set to
  // wTime; sound is on only when a file is given.
  folder.AddRow("tbToDo", {{u"TTitle", title}, {u"TDate", u"1405/09/21"}, {u"TTime", wTime}, {u"WTime", wTime},
                           {u"TType", u"2"}, {u"TState", u"1"}, {u"ManageIns", u"0"},
                           {u"DoPlay", playFile.empty() ? u"0" : u"1"}, {u"PlayFile", playFile}});
}

void SetSetting(TDM& dm, const std::u16string& field, const std::u16string& value) {
  // Edit, set and Post, so the value is stored in the settings table where the program reads it.
  dm.tbProperty.Edit();
  dm.tbProperty.FieldByName(field)->SetAsString(value);
  dm.tbProperty.Post();
}

TEST(DaybookTimers, TheMinuteTimerWaitsForAMinuteToBeginAndThenRunsOnceAMinute) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // Emptied so only the reminders added here can fire.
  folder.Execute(u"DELETE FROM tbToDo");
  // Each reminder's title is its own time, so a notice tells which minute fired.
  for (const char16_t* time : {u"10:15", u"10:16", u"10:17", u"10:18"}) AddReminder(folder, time, time);
  // The program starts at 10:15:37, in the middle of a minute.
  TDaybookRun run(folder, At(12, 10, 15, 37));
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  EXPECT_EQ(main.Timer1->Interval(), 1000);
  EXPECT_TRUE(main.Timer1->Enabled());
  EXPECT_EQ(main.Timer2->Interval(), 1000);
  EXPECT_FALSE(main.Timer2->Enabled());

  // (clock, interval after the tick, reminder notices open after it)
  struct TCase {
    uint16_t Minute, Second;
    int32_t Interval;
    std::vector<std::u16string> Titles;
  };
  // At :37 and :59 no minute has begun, so the timer keeps polling at 1000 ms; at 16:00 it handles
  // 10:16 and waits 60000 ms; at 18:02 it waits 60000 - 2000 = 58000 ms; at 18:30, 30000 ms. The
  // 10:15 reminder never opens, as its minute was under way at start.
  const TCase cases[] = {
      {15, 37, 1000, {}},
      {15, 59, 1000, {}},
      {16, 0, 60000, {u"شرح یادآور: 10:16"}},
      // An early tick in a minute already handled waits for the next one.
      {16, 59, 1000, {u"شرح یادآور: 10:16"}},
      {17, 0, 60000, {u"شرح یادآور: 10:16", u"شرح یادآور: 10:17"}},
      // A late tick handles its minute and aims at the next minute's start.
      {18, 2, 58000, {u"شرح یادآور: 10:16", u"شرح یادآور: 10:17", u"شرح یادآور: 10:18"}},
      {18, 30, 30000, {u"شرح یادآور: 10:16", u"شرح یادآور: 10:17", u"شرح یادآور: 10:18"}},
  };
  for (const TCase& c : cases) {
    MinuteTick(run, 10, c.Minute, c.Second);
    EXPECT_EQ(main.Timer1->Interval(), c.Interval) << c.Minute << ":" << c.Second;
    std::vector<std::u16string> titles;
    // The third line of a notice holds its title.
    for (TfTodoView* view : ReminderViews(run)) titles.push_back(view->RzMemo1->Lines().at(2));
    EXPECT_EQ(titles, c.Titles) << c.Minute << ":" << c.Second;
  }
}

TEST(DaybookTimers, TheNoticeComesTheSetMinutesBeforeTheCallWithTheKindAndTheCity) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // The notice before a call is on, ten minutes ahead, with the morning call's flag set.
  folder.SetProperty(u"AzanToDo", u"1");
  folder.SetProperty(u"AzanToDoTime", u"10");
  folder.SetProperty(u"Azan1", u"1");
  TDaybookRun run(folder, At(12, 4, 52, 0));
  ASSERT_TRUE(run.Started);
  TDM& dm = run.DM();
  TfMain& main = run.Main();
  // A morning call at 05:03:10, its notice ten minutes before.
  dm.AzanTime = u"05:03:10";
  dm.AzanType = atMorning;
  dm.AzanToDo = u"04:53";

  // One minute before the notice nothing shows and nothing beeps.
  MinuteTick(run, 4, 52, 0);
  EXPECT_FALSE(run.Pray().isVisible());
  EXPECT_EQ(Beeps(run), 0u);

  // Set true beforehand to show that the notice clears it.
  run.Pray().AzanState = true;
  MinuteTick(run, 4, 53, 0);
  EXPECT_TRUE(run.Pray().isVisible());
  EXPECT_EQ(Beeps(run), 1u);
  EXPECT_FALSE(run.Pray().AzanState);
  // The caption gives the minutes left and the kind of call over two lines.
  EXPECT_EQ(run.Pray().AzanLabel->Caption(), u"10 دقیقه\r\n تا اذان صبح");
  EXPECT_EQ(run.Pray().CityLabel->Caption(), u"به افق " + dm.CityName);
  // The notice neither arms the call timer nor plays a sound.
  EXPECT_FALSE(main.Timer2->Enabled());
  EXPECT_TRUE(PlayerLog(*run.Pray().MediaPlayer1).empty());

  // The call's minute arms the per-second timer and shows no second notice.
  MinuteTick(run, 5, 3, 0);
  EXPECT_TRUE(main.Timer2->Enabled());
  EXPECT_EQ(Beeps(run), 1u);
}

TEST(DaybookTimers, EachKindsFlagArmsItsCallWhileItsNoticeShowsEitherWay) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.SetProperty(u"AzanToDo", u"1");
  // Notices and playing are both on; each case decides only its kind's flag.
  folder.SetProperty(u"AzanPlay", u"1");
  TDaybookRun run(folder, At(12, 11, 0, 0));
  ASSERT_TRUE(run.Started);
  TDM& dm = run.DM();
  TfMain& main = run.Main();
  // (kind, its flag, its notice's kind text)
  struct TCase {
    int32_t Type;
    const char16_t* Flag;
    bool On;
    const char16_t* Kind;
  };
  const TCase cases[] = {
      {atNoon, u"Azan2", false, u"اذان ظهر"},   {atNoon, u"Azan2", true, u"اذان ظهر"},
      {atMorning, u"Azan1", false, u"اذان صبح"}, {atEvening, u"Azan3", false, u"اذان مغرب"},
      {atEvening, u"Azan3", true, u"اذان مغرب"},
  };
  for (const TCase& c : cases) {
    // Every flag is first set opposite to the case's value, then the case's own flag, so only its
    // own flag can decide: noon with the flag on leaves Azan1 and Azan3 at 0 and Azan2 at 1.
    for (const char16_t* flag : {u"Azan1", u"Azan2", u"Azan3"}) SetSetting(dm, flag, c.On ? u"0" : u"1");
    SetSetting(dm, c.Flag, c.On ? u"1" : u"0");
    dm.AzanTime = u"12:00:30";
    dm.AzanType = c.Type;
    dm.AzanToDo = u"11:50";
    // Hidden first, so the visibility below shows this round's notice.
    run.Pray().Hide();
    auto& log = dynamic_cast<TFakeMediaPlayer&>(*run.Pray().MediaPlayer1).Log;
    log.clear();

    // The notice shows at 11:50 whatever the flag.
    MinuteTick(run, 11, 50, 0);
    EXPECT_TRUE(run.Pray().isVisible()) << c.Type << c.On;
    EXPECT_NE(run.Pray().AzanLabel->Caption().find(c.Kind), std::u16string::npos) << c.Type << c.On;
    // The call's minute arms the per-second timer only when the kind's flag is on.
    MinuteTick(run, 12, 0, 0);
    EXPECT_EQ(main.Timer2->Enabled(), c.On) << c.Type;
    run.Clock.Set(At(12, 12, 0, 30));
    // The per-second handler runs only when armed; it plays and then turns itself off.
    if (main.Timer2->Enabled()) main.Timer2Timer();
    EXPECT_EQ(!log.empty(), c.On) << c.Type;
    EXPECT_FALSE(main.Timer2->Enabled());
  }
}

TEST(DaybookTimers, TheCallPlaysAtItsSecondThenTheNextCallIsComputed) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // A real file in the program folder for the call to use.
  folder.WriteFile("own-call.mp3", "sound");
  TDaybookRun run(folder, At(12, 12, 0, 0));
  ASSERT_TRUE(run.Started);
  TDM& dm = run.DM();
  TfMain& main = run.Main();
  const std::u16string own = Utf8ToWide(folder.File("own-call.mp3"));
  // The sound used when the chosen file is empty or missing.
  const std::u16string fallback = Utf8ToWide(folder.Path() + "Files/Azan/01.mp3");
  // (AzanPlay, AzanFile, the player's calls)
  struct TCase {
    const char16_t* Play;
    std::u16string File;
    std::vector<std::u16string> Log;
  };
  // An existing file is opened and played; a missing or empty one falls back; with playing off
  // nothing is played, though the notice still shows.
  const TCase cases[] = {
      {u"1", own, {u"open " + own, u"play"}},
      {u"1", own + u".missing", {u"open " + fallback, u"play"}},
      {u"1", u"", {u"open " + fallback, u"play"}},
      {u"0", own, {}},
  };
  for (const TCase& c : cases) {
    SetSetting(dm, u"AzanPlay", c.Play);
    SetSetting(dm, u"AzanFile", c.File);
    dm.AzanTime = u"12:00:30";
    dm.AzanType = atNoon;
    run.Pray().Hide();
    run.Pray().AzanState = false;
    auto& log = dynamic_cast<TFakeMediaPlayer&>(*run.Pray().MediaPlayer1).Log;
    log.clear();
    // Armed by hand, as the call's minute tick would arm it.
    main.Timer2->SetEnabled(true);

    // A second before the call nothing happens and the timer stays on.
    run.Clock.Set(At(12, 12, 0, 29));
    main.Timer2Timer();
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(run.Pray().isVisible());
    EXPECT_TRUE(main.Timer2->Enabled());

    // At the call's second the sound plays, the notice shows and the timer turns off.
    run.Clock.Set(At(12, 12, 0, 30));
    main.Timer2Timer();
    EXPECT_EQ(log, c.Log) << WideToUtf8(c.File);
    EXPECT_TRUE(run.Pray().AzanState);
    EXPECT_TRUE(run.Pray().isVisible());
    // At the call the caption names the kind with no minutes, and the city has its own label.
    EXPECT_EQ(run.Pray().AzanLabel->Caption(), u"اذان ظهر به افق");
    EXPECT_EQ(run.Pray().CityLabel->Caption(), dm.CityName);
    EXPECT_FALSE(main.Timer2->Enabled());
    // The next call is worked out again from the same place, day and clock; the handler must have
    // stored the same result.
    TDayTimes next;
    next.Latitude = dm.Latitude;
    next.Longitude = dm.Longitude;
    next.SetAzanTime(dm.TodayDay, dm.TodayMonth, dm.TodayYear, dm.tbProperty.FieldByName(u"AzanToDoTime")->AsInteger(),
                     run.Clock);
    EXPECT_EQ(dm.AzanTime, next.AzanTime);
    EXPECT_EQ(dm.AzanType, next.AzanType);
    EXPECT_EQ(dm.AzanToDo, next.AzanToDo);
    // The handler replaced the pinned call rather than keeping it.
    EXPECT_NE(dm.AzanTime, u"12:00:30");
  }
}

TEST(DaybookTimers, EveryReminderDueOpensItsOwnNoticeAndOnlyASoundedOnePlays) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"DELETE FROM tbToDo");
  // Two reminders at 10:16, one with a sound file, and one at 10:30 that is not due yet.
  AddReminder(folder, u"with sound", u"10:16", u"C:\\Sounds\\bell.mp3");
  AddReminder(folder, u"silent", u"10:16");
  AddReminder(folder, u"later", u"10:30");
  TDaybookRun run(folder, At(12, 10, 16, 0));
  ASSERT_TRUE(run.Started);
  // One tick at 10:16:00.
  run.Main().Timer1Timer();
  const std::vector<TfTodoView*> views = ReminderViews(run);
  // Each due reminder gets its own window; the 10:30 one opens none.
  ASSERT_EQ(views.size(), 2u);
  std::vector<std::vector<std::u16string>> logs;
  for (TfTodoView* view : views) {
    EXPECT_EQ(view->Caption(), u"یادآور");
    EXPECT_TRUE(view->isVisible());
    EXPECT_TRUE(view->StayOnTop());
    EXPECT_TRUE(view->RzMemo1->ReadOnly());
    logs.push_back(PlayerLog(*view->MediaPlayer1));
  }
  const std::vector<std::u16string> sounded = {u"تاریخ: 1405/09/21", u"ساعت: 10:16", u"شرح یادآور: with sound"};
  const std::vector<std::u16string> silent = {u"تاریخ: 1405/09/21", u"ساعت: 10:16", u"شرح یادآور: silent"};
  // The notices' order among the forms is not fixed, so the sounded one is found by its lines.
  const size_t first = views[0]->RzMemo1->Lines() == sounded ? 0 : 1;
  EXPECT_EQ(views[first]->RzMemo1->Lines(), sounded);
  EXPECT_EQ(views[1 - first]->RzMemo1->Lines(), silent);
  // Only the sounded notice opens its file and plays.
  EXPECT_EQ(logs[first], (std::vector<std::u16string>{u"open C:\\Sounds\\bell.mp3", u"play"}));
  EXPECT_TRUE(logs[1 - first].empty());

  // Dismissing a notice silences it.
  views[first]->Button1->Click();
  EXPECT_FALSE(views[first]->isVisible());
  // Stop is the last call its player received.
  EXPECT_EQ(PlayerLog(*views[first]->MediaPlayer1).back(), u"stop");
  EXPECT_FALSE(views[first]->MediaPlayer1->Playing());
  // Escape in the memo dismisses a notice too.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(views[1 - first]->RzMemo1, &escape);
  EXPECT_FALSE(views[1 - first]->isVisible());
  // The silent notice's player receives a stop though it never played.
  EXPECT_EQ(PlayerLog(*views[1 - first]->MediaPlayer1), (std::vector<std::u16string>{u"stop"}));
}

TEST(DaybookTimers, AMinuteTickPastMidnightMovesToTheNewDayAndItsReminders) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"DELETE FROM tbToDo");
  // Hour 0 is written 24 in the times the timer compares.
  for (const char16_t* date : {u"1405/09/21", u"1405/09/22"})
    folder.AddRow("tbToDo", {{u"TTitle", date}, {u"TDate", date}, {u"TTime", u"24:00"}, {u"WDate", date},
                             {u"WTime", u"24:00"}, {u"TType", u"1"}, {u"TState", u"1"}, {u"ManageIns", u"0"},
                             {u"DoPlay", u"0"}});
  // Starts at 23:59 on day 12.
  TDaybookRun run(folder, At(12, 23, 59, 0));
  ASSERT_TRUE(run.Started);
  TfMain& main = run.Main();
  // Activation fills in the main window's shown date.
  main.FormActivate();
  // At 23:59 neither 24:00 reminder is due and the first date is still shown.
  MinuteTick(run, 23, 59, 0);
  EXPECT_EQ(main.ShownDate.CalDate, u"1405/09/21");
  EXPECT_TRUE(ReminderViews(run).empty());

  // Hour 0 of day 13: today's day moves on by one, the shown date follows, and only the reminder
  // of the new date fires.
  MinuteTick(run, 0, 0, 0, 13);
  EXPECT_EQ(run.DM().TodayDay, 22);
  EXPECT_EQ(main.ShownDate.CalDate, u"1405/09/22");
  const std::vector<TfTodoView*> views = ReminderViews(run);
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]->RzMemo1->Lines().at(0), u"تاریخ: 1405/09/22");
}

}  // namespace timers_test

namespace timers_test {

TEST(DaybookTimers, TheCallPlaysAtTheFirstTickAtOrAfterItsSecond) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // Playing is on, so the tick that plays records an open and a play.
  folder.SetProperty(u"AzanPlay", u"1");
  TDaybookRun run(folder, At(12, 11, 59, 0));
  ASSERT_TRUE(run.Started);
  TDM& dm = run.DM();
  TfMain& main = run.Main();
  // (the call's time, the ticks before it, the tick that plays it)
  struct TCase {
    const char16_t* Call;
    std::vector<uint16_t> SilentSeconds;
    uint16_t PlayingSecond;
  };
  // A call exactly at :00 plays on the first tick after arming; a skipped :30 plays at :31; an
  // exact :30 plays at :30, never before.
  const TCase cases[] = {
      {u"12:00:00", {}, 1},         // armed at :00, its first tick is :01
      {u"12:00:30", {28, 29}, 31},  // the clock skipped :30
      {u"12:00:30", {29}, 30},
  };
  for (const TCase& c : cases) {
    dm.AzanTime = c.Call;
    dm.AzanType = atNoon;
    run.Pray().Hide();
    auto& log = dynamic_cast<TFakeMediaPlayer&>(*run.Pray().MediaPlayer1).Log;
    log.clear();
    // Armed by hand with the call written straight into the data module; no minute tick runs.
    main.Timer2->SetEnabled(true);
    for (uint16_t second : c.SilentSeconds) {
      run.Clock.Set(At(12, 12, 0, second));
      main.Timer2Timer();
    }
    // The ticks before the call play nothing and keep the timer on.
    EXPECT_TRUE(log.empty()) << WideToUtf8(c.Call);
    EXPECT_TRUE(main.Timer2->Enabled());
    run.Clock.Set(At(12, 12, 0, c.PlayingSecond));
    main.Timer2Timer();
    // Open and play, once each.
    EXPECT_EQ(log.size(), 2u) << WideToUtf8(c.Call);
    EXPECT_TRUE(run.Pray().isVisible());
    EXPECT_FALSE(main.Timer2->Enabled());
  }
}

TEST(DaybookTimers, AReminderInHourZeroFiresInTheClocksHour24) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"DELETE FROM tbToDo");
  // A daily reminder half an hour after midnight.
  AddReminder(folder, u"after midnight", u"00:30");
  TDaybookRun run(folder, At(12, 0, 29, 0));
  ASSERT_TRUE(run.Started);
  // The clock reads hour 0; nothing is due at 0:29 and the notice must open at 0:30.
  MinuteTick(run, 0, 29, 0);
  EXPECT_TRUE(ReminderViews(run).empty());
  MinuteTick(run, 0, 30, 0);
  ASSERT_EQ(ReminderViews(run).size(), 1u);
  EXPECT_EQ(ReminderViews(run)[0]->RzMemo1->Lines().at(2), u"شرح یادآور: after midnight");
}

// A left click at point of the window, as the window system delivers it:
// Qt holds it back from a window a modal one blocks.
void ClickAt(QWidget& window, QPoint point) {
  // The point is in the window's own coordinates.
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, point);
}

// A reminder due while the weekly timetable runs modally opens its notice,
// and «متوجه شدم» dismisses it then; the prayer notice's close picture does
// too.
TEST(DaybookTimers, TheNoticesTakeClicksWhileTheTimetableIsModal) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  folder.Execute(u"DELETE FROM tbToDo");
  AddReminder(folder, u"during the timetable", u"10:16");
  folder.SetProperty(u"AzanToDo", u"1");
  folder.SetProperty(u"Azan1", u"1");
  // Starts at 10:15, before both the reminder and the notice.
  TDaybookRun run(folder, At(12, 10, 15, 0));
  ASSERT_TRUE(run.Started);
  // The notice before a noon call comes at 10:17.
  run.DM().AzanTime = u"10:27:00";
  run.DM().AzanType = atNoon;
  run.DM().AzanToDo = u"10:17";
  // The weekly timetable window, run modally below.
  TfScheduleView& timetable = run.Window<TfScheduleView>();
  TfPray& prayer = run.Pray();
  bool reminderDismissed = false, prayerDismissed = false;
  // The show handler only queues the work; the zero-delay timer runs it inside the timetable's
  // modal loop, while ShowModal blocks.
  timetable.OnShow = [&](TForm&) {
    QTimer::singleShot(0, &timetable, [&] {
      // The 10:16 tick opens the reminder's notice while the timetable is modal.
      MinuteTick(run, 10, 16, 0);
      const std::vector<TfTodoView*> views = ReminderViews(run);
      // Clicks only when exactly one notice opened and shows; otherwise the flag stays false and
      // the test fails.
      if (views.size() == 1 && views[0]->isVisible()) {
        ClickAt(*views[0], views[0]->Button1->geometry().center());
        reminderDismissed = !views[0]->isVisible();
      }
      // The 10:17 tick shows the prayer notice, ten minutes before the pinned 10:27 call.
      MinuteTick(run, 10, 17, 0);
      if (prayer.isVisible()) {
        ClickAt(prayer, prayer.Image1->geometry().center());
        prayerDismissed = !prayer.isVisible();
      }
      // Ending the timetable lets ShowModal return to the checks.
      timetable.SetModalResult(mrCancel);
    });
  };
  timetable.ShowModal();
  EXPECT_TRUE(reminderDismissed);
  EXPECT_TRUE(prayerDismissed);
}

}  // namespace timers_test
