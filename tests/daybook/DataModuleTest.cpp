// The data module: the start order, the database open with Daybook.ini's
// password, today in three calendars with its prayer and sun times, the
// today routine at a new date, today's reminders and the start-up entry.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "daybook/uSharee.h"
#include "daybook/utSolarDate.h"
#include "platform/os/ProgramSettings.h"
#include "platform/os/Text.h"
#include "tests/daybook/DaybookTestSupport.h"

namespace data_module_test {

using namespace daybook_test_support;

// Builds a Gregorian clock reading for TDaybookRun and Clock.Set. The tests pair 2026/12/12 with
// solar 1405/09/21.
TClockReading At(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute) {
  TClockReading reading;
  reading.Year = year;
  reading.Month = month;
  reading.Day = day;
  reading.Hour = hour;
  reading.Minute = minute;
  return reading;
}

// std::stoi skips leading zeros, so "07" gives 7. Text with no digits throws.
int32_t Number(const std::u16string& text) { return std::stoi(WideToUtf8(text)); }

// The data module's today: the solar and Gregorian dates given, the lunar
// one the day table's for the solar date.
void ExpectToday(const TDM& dm, const TProgramFolder& folder, const std::vector<int32_t>& solar,
                 const std::vector<int32_t>& gregorian) {
  EXPECT_EQ((std::vector<int32_t>{dm.TodayYear, dm.TodayMonth, dm.TodayDay}), solar);
  EXPECT_EQ((std::vector<int32_t>{dm.TodayYearM, dm.TodayMonthM, dm.TodayDayM}), gregorian);
  // The lunar date is not fixed in the test. It is looked up in tbMain for the solar date, so the
  // check follows the table.
  const std::vector<std::u16string> lunar = folder.FirstRow(
      u"Select M.GYear, M.GMonth, M.GDay From tbMain M Where M.Year = " + Utf8ToWide(std::to_string(solar[0])) +
      u" and M.Month = " + Utf8ToWide(std::to_string(solar[1])) + u" and M.Day = " +
      Utf8ToWide(std::to_string(solar[2])));
  // An ASSERT inside this void helper ends only the helper. The calling test goes on.
  ASSERT_EQ(lunar.size(), 3u);
  EXPECT_EQ((std::vector<int32_t>{dm.TodayYearGH, dm.TodayMonthGH, dm.TodayDayGH}),
            (std::vector<int32_t>{Number(lunar[0]), Number(lunar[1]), Number(lunar[2])}));
}

// The titles of the reminders the today routine selected, in query order.
std::vector<std::string> SelectedReminders(TDM& dm) {
  std::vector<std::string> titles;
  // The loop walks QryToDo from First to Eof, so the cursor is left at the end.
  for (dm.QryToDo.First(); !dm.QryToDo.Eof(); dm.QryToDo.Next())
    titles.push_back(WideToUtf8(dm.QryToDo.FieldByName(u"TTitle")->AsString()));
  return titles;
}

// HH:MM of a time text less some minutes, within the day.
std::u16string MinutesBefore(const std::u16string& time, int32_t minutes) {
  // The hours sit at positions 0–1 and the minutes at 3–4. For example, "05:30" less 10 gives
  // 5*60+30-10 = 320. The result is only valid while that total stays between 0 and 1439.
  const int32_t at = Number(time.substr(0, 2)) * 60 + Number(time.substr(3, 2)) - minutes;
  // Adding 100 and dropping the first digit pads each part to two digits: 320 gives 105 and 120,
  // which become "05:20".
  const std::string text = std::to_string(100 + at / 60).substr(1) + ":" + std::to_string(100 + at % 60).substr(1);
  return Utf8ToWide(text);
}

}  // namespace data_module_test

using namespace data_module_test;

TEST(DaybookStart, TheDataModuleComesFirstThenTheMainWindowWithTheUpdateCheckInItsHandler) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  // The update check (UPDateAPP) runs inside the main window's FormCreate, before SetDesign and
  // before any other form is made.
  EXPECT_EQ(run.StartOrder, (std::vector<std::string>{"DM", "DataModuleCreate", "fMain", "TfMain.FormCreate", "UPDateAPP", "SetDesign", "fCalendar", "TfCalendar.FormCreate", "fMedia", "fView",
                                                      "PreviewForm", "fPhoneIns", "fGroup", "fTodoIns", "fScheduleGrid", "fScheduleIns", "fProperties", "TfProperties.FormCreate", "fPhoneView", "fScheduleView", "fPray", "fPlayer", "fEvent"}));
  // A normal start shows no message.
  EXPECT_TRUE(run.Messages().empty());
}

TEST(DaybookStart, AMissingDatabaseIsReportedAndTheProgramEnds) {
  SharedApplication();
  // The folder is made without its database file.
  TProgramFolder folder(false);
  TDaybookRun run(folder);
  EXPECT_FALSE(run.Started);
  EXPECT_TRUE(run.Application->Terminated());
  ASSERT_EQ(run.Messages().size(), 1u);
  // The single message names the full path of Database/DaybookDB.ZIX.
  EXPECT_EQ(run.Messages()[0], u"Database file '" + Utf8ToWide(folder.File("Database/DaybookDB.ZIX")) +
                                   u"' does not exist");
}

TEST(DaybookStart, AWrongPasswordInDaybookIniAndACancelledPromptAreReportedAndTheProgramEnds) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // A wrong password in Daybook.ini makes the program ask for one.
  folder.WriteFile("Daybook.ini", "[Database]\nPassword=wrong\n");
  SharedApplication();
  // The faces are installed before the data module is made: answer the
  // prompt from the application's first event.
  TFakeDialogs dialogs;
  // These are static so they outlive the application object that receives them.
  static int argc = 1;
  static char name[] = "test_daybook";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<TDM> dm;
  TApplication application(argc, argv);
  TEngineFaces faces(application, dialogs);
  int asked = 0;
  // Each prompt is counted, and its cancel click is queued with a zero timer so it happens once
  // the prompt window is running.
  faces.Prompt().OnAsk = [&asked](TPasswordWindow& window) {
    ++asked;
    QTimer::singleShot(0, &window, [&window] { window.cbCancel->Click(); });
  };
  TFakeStartupEntry entry;
  TDaybookServices services;
  services.StartupEntry = &entry;
  // Cancelling the prompt makes CreateDaybook fail and ends the application.
  EXPECT_FALSE(CreateDaybook(application, dm, folder.Path(), dialogs, services));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(application.Terminated());
  ASSERT_EQ(dialogs.Calls.size(), 1u);
  // Exactly one dialog appears, and its text must carry this error-code line.
  EXPECT_NE(dialogs.Calls[0].Text.find(u"کد خطا: 30445"), std::u16string::npos) << WideToUtf8(dialogs.Calls[0].Text);
}

TEST(DaybookDataModule, TodayIsReadInThreeCalendarsWithThePlacesPrayerAndSunTimes) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  TDaybookRun run(folder);
  ASSERT_TRUE(run.Started);
  const TDM& dm = run.DM();
  // TDaybookRun's default clock reads 2026/12/12, which is solar 1405/09/21.
  ExpectToday(dm, folder, {1405, 9, 21}, {2026, 12, 12});

  // The expected coordinates come from the folder's Lat and Long properties.
  const double latitude = std::stod(WideToUtf8(folder.Property(u"Lat")));
  const double longitude = std::stod(WideToUtf8(folder.Property(u"Long")));
  EXPECT_DOUBLE_EQ(dm.Latitude, latitude);
  EXPECT_DOUBLE_EQ(dm.Longitude, longitude);
  // Only HH:MM is compared; any text after the first five characters is ignored.
  EXPECT_EQ(dm.SunRiseTime.substr(0, 5), SunRise(1405, 9, 21, longitude, latitude).substr(0, 5));
  EXPECT_EQ(dm.SunSetTime.substr(0, 5), SunSet(1405, 9, 21, longitude, latitude).substr(0, 5));
  // At ten in the morning the next call is the noon call.
  EXPECT_EQ(dm.AzanType, atNoon);
  EXPECT_EQ(dm.AzanTime, NoonPray(1405, 9, 21, longitude, latitude));
  EXPECT_FALSE(dm.CityName.empty());
}

TEST(DaybookDataModule, TheTodayRoutineRunsAgainAtTheFirstTickOfANewDate) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // The run starts one minute before midnight.
  TDaybookRun run(folder, At(2026, 12, 12, 23, 59));
  ASSERT_TRUE(run.Started);
  TDM& dm = run.DM();
  // RollToday returns false while the date is unchanged.
  EXPECT_FALSE(dm.RollToday());
  EXPECT_EQ(dm.TodayDay, 21);
  run.Clock.Set(At(2026, 12, 13, 0, 0));
  EXPECT_TRUE(dm.RollToday());
  EXPECT_EQ((std::vector<int32_t>{dm.TodayYear, dm.TodayMonth, dm.TodayDay}), (std::vector<int32_t>{1405, 9, 22}));
  EXPECT_EQ(dm.TodayDayM, 13);
  const std::vector<std::u16string> lunar =
      folder.FirstRow(u"Select M.GDay From tbMain M Where M.Year = 1405 and M.Month = 9 and M.Day = 22");
  ASSERT_EQ(lunar.size(), 1u);
  EXPECT_EQ(dm.TodayDayGH, Number(lunar[0]));
  // Just after midnight the next call is the new day's morning call.
  EXPECT_EQ(dm.AzanType, atMorning);
  EXPECT_EQ(dm.AzanTime, MorningPray(1405, 9, 22, dm.Longitude, dm.Latitude));
  // The reminder query is rebuilt: the old WDate is gone and the new one is used.
  EXPECT_EQ(dm.QryToDo.SQL().find(u"WDate = '1405/09/21'"), std::u16string::npos);
  EXPECT_NE(dm.QryToDo.SQL().find(u"WDate = '1405/09/22'"), std::u16string::npos);
  EXPECT_FALSE(dm.RollToday());
}

TEST(DaybookDataModule, PastMidnightTheTodayRoutineGivesTheNewDaysDatesRemindersAndMorningCall) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // With tbToDo cleared, only the nine rows below decide which reminders are selected.
  folder.Execute(u"DELETE FROM tbToDo");
  // (title, TType, WDate, DayNum, MonthDay, TState, ManageIns); 1405/09/21
  // is a Saturday (DayNum 0), the 22nd a Sunday (DayNum 1).
  const std::tuple<const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                   const char16_t*, const char16_t*>
      reminders[] = {
          {u"once on the 21st", u"1", u"1405/09/21", u"0", u"0", u"1", u"0"},
          {u"once on the 22nd", u"1", u"1405/09/22", u"0", u"0", u"1", u"0"},
          {u"daily", u"2", u"", u"0", u"0", u"1", u"0"},
          {u"on Saturdays", u"3", u"", u"0", u"0", u"1", u"0"},
          {u"on Sundays", u"3", u"", u"1", u"0", u"1", u"0"},
          {u"on the 21st", u"4", u"", u"0", u"21", u"1", u"0"},
          {u"on the 22nd", u"4", u"", u"0", u"22", u"1", u"0"},
          {u"daily, switched off", u"2", u"", u"0", u"0", u"0", u"0"},
          {u"daily, managed", u"2", u"", u"0", u"0", u"1", u"1"},
      };
  // Every row shares the time 09:00 and DoPlay 0, so only the listed columns differ.
  for (const auto& [title, type, date, weekday, monthDay, state, managed] : reminders)
    folder.AddRow("tbToDo", {{u"TTitle", title}, {u"TType", type}, {u"WDate", date}, {u"WTime", u"09:00"},
                             {u"DayNum", weekday}, {u"MonthDay", monthDay}, {u"TState", state},
                             {u"ManageIns", managed}, {u"DoPlay", u"0"}});
  TDaybookRun run(folder, At(2026, 12, 12, 23, 59));
  ASSERT_TRUE(run.Started);
  TDM& dm = run.DM();
  // On Saturday the 21st, the single-date, weekday and month-day rows for the 21st are selected
  // along with "daily". Rows with TState 0 or ManageIns 1 are left out.
  EXPECT_EQ(SelectedReminders(dm),
            (std::vector<std::string>{"once on the 21st", "daily", "on Saturdays", "on the 21st"}));

  run.Clock.Set(At(2026, 12, 13, 0, 0));
  ASSERT_TRUE(dm.RollToday());
  ExpectToday(dm, folder, {1405, 9, 22}, {2026, 12, 13});
  EXPECT_EQ(SelectedReminders(dm),
            (std::vector<std::string>{"once on the 22nd", "daily", "on Sundays", "on the 22nd"}));

  // The morning call of the new day, its notice and the new day's sun.
  const double latitude = std::stod(WideToUtf8(folder.Property(u"Lat")));
  const double longitude = std::stod(WideToUtf8(folder.Property(u"Long")));
  const std::u16string morning = MorningPray(1405, 9, 22, longitude, latitude);
  // The two mornings differ, so a matching time proves the call was computed again.
  ASSERT_NE(morning, MorningPray(1405, 9, 21, longitude, latitude));
  EXPECT_EQ(dm.AzanType, atMorning);
  EXPECT_EQ(dm.AzanTime, morning);
  // AzanToDo is the morning time less the AzanToDoTime property in minutes, worked out as in
  // MinutesBefore.
  EXPECT_EQ(dm.AzanToDo, MinutesBefore(morning, Number(folder.Property(u"AzanToDoTime"))));
  EXPECT_EQ(dm.SunRiseTime.substr(0, 5), SunRise(1405, 9, 22, longitude, latitude).substr(0, 5));
  EXPECT_EQ(dm.SunSetTime.substr(0, 5), SunSet(1405, 9, 22, longitude, latitude).substr(0, 5));
}

TEST(DaybookDataModule, TodaysRemindersNameTheWeekdayAndTheMonthDayWithoutItsZero) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  // (Gregorian date, weekday as the rows count it, solar month day)
  struct TCase {
    TClockReading Now;
    const char16_t* Weekday;
    const char16_t* MonthDay;
  };
  // The third case checks that day 7 is written as 7, not 07.
  const TCase cases[] = {
      {At(2026, 12, 12, 10, 0), u"(DayNum = 0)", u"(MonthDay = 21)"},  // Saturday
      {At(2026, 12, 18, 10, 0), u"(DayNum = 6)", u"(MonthDay = 27)"},  // Friday
      {At(2026, 11, 28, 10, 0), u"(DayNum = 0)", u"(MonthDay = 7)"},   // Saturday, 1405/09/07
  };
  TProgramFolder folder;
  for (const TCase& c : cases) {
    // Every case reuses the same folder; a new run is started for each clock.
    TDaybookRun run(folder, c.Now);
    ASSERT_TRUE(run.Started);
    const std::u16string sql = run.DM().QryToDo.SQL();
    EXPECT_NE(sql.find(c.Weekday), std::u16string::npos) << WideToUtf8(sql);
    EXPECT_NE(sql.find(c.MonthDay), std::u16string::npos) << WideToUtf8(sql);
    // The ManageIns filter follows a CRLF in the query text.
    EXPECT_NE(sql.find(u"\r\nand (ManageIns = 0)"), std::u16string::npos);
  }
}

TEST(DaybookDataModule, StartUpTwoWritesTheEntryAndBecomesOne) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  TProgramFolder folder;
  // StartUp 2 asks for the start-up entry to be written.
  folder.SetProperty(u"StartUp", u"2");
  {
    // The block ends the run before the property is read back.
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    // Exactly one entry, named Velmora, is written, and its command holds the executable path.
    ASSERT_EQ(run.StartupEntry.Entries.count(u"Velmora"), 1u);
    EXPECT_NE(run.StartupEntry.Entries.at(u"Velmora").find("/opt/daybook/daybook"), std::string::npos);
  }
  EXPECT_EQ(folder.Property(u"StartUp"), u"1");
  // A later start leaves the entry alone.
  TDaybookRun again(folder);
  EXPECT_TRUE(again.StartupEntry.Entries.empty());
}

TEST(DaybookDataModule, TheDesktopEntryIsWrittenAndRemovedUnderXdgConfigHome) {
  TScratchFolder config;
  // The old XDG_CONFIG_HOME is saved and then pointed at the scratch folder. It is restored at the
  // end.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
  // The entry needs no database: the module is made but not opened.
  TProgramFolder folder(false);
  TXdgStartupEntry entry;
  TDaybookServices services;
  services.StartupEntry = &entry;
  services.ExecutablePath = u"/opt/daybook/daybook";
  // The data module is built on the folder path without opening the database.
  TDM dm(folder.Path(), services);
  // The desktop file is expected under autostart in the scratch config folder.
  const std::string file = config.File("autostart/Velmora.desktop");
  dm.RunOnStartup();
  std::ifstream written(file);
  const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Exec=/opt/daybook/daybook"), std::string::npos) << text;
  dm.RemoveOnStartup();
  EXPECT_FALSE(std::filesystem::exists(file));
  // A second removal, with the file already gone, must not throw.
  EXPECT_NO_THROW(dm.RemoveOnStartup());
  // If the variable was set before the test, its old value comes back; otherwise it is unset.
  if (saved != nullptr) setenv("XDG_CONFIG_HOME", restore.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

TEST(DaybookDataModule, AnAccountsPasswordAppearsInNoWindowAndNoOutput) {
  SKIP_WITHOUT_CALENDAR_DATABASE();
  const std::u16string secret = u"s3cret-Account-Word";
  TProgramFolder folder;
  // The account row carries a distinctive password so any leak is easy to find.
  folder.AddRow("tbAccount", {{u"ATitle", u"mail"}, {u"UserName", u"user"}, {u"Password", secret}});
  // Both standard streams are captured for the whole run.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::u16string shown;
  {
    TDaybookRun run(folder);
    ASSERT_TRUE(run.Started);
    run.Main().Show();
    run.Calendar().Show();
    // Every form's widgets are walked. Label, button and combo-box texts, tooltips and window
    // titles are all collected.
    for (int32_t index = 0; index < run.Application->FormCount(); ++index)
      for (const QWidget* widget : run.Application->Forms(index)->findChildren<QWidget*>()) {
        if (const auto* label = qobject_cast<const QLabel*>(widget)) shown += label->text().toStdU16String();
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
          shown += button->text().toStdU16String();
        if (const auto* combo = qobject_cast<const QComboBox*>(widget))
          for (int32_t item = 0; item < combo->count(); ++item) shown += combo->itemText(item).toStdU16String();
        shown += widget->toolTip().toStdU16String() + widget->windowTitle().toStdU16String();
      }
    // The texts of any dialogs shown are added to the collected text.
    for (const TFakeDialogs::TCall& call : run.Dialogs.Calls) shown += call.Text;
  }
  const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // A non-empty collection shows the search really covered on-screen text.
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(shown.find(secret), std::u16string::npos);
  EXPECT_EQ(output.find(WideToUtf8(secret)), std::string::npos);
  // The password stays unchanged in tbAccount.
  EXPECT_EQ(folder.FirstRow(u"Select A.Password From tbAccount A Where A.ATitle = 'mail'").at(0), secret);
}
