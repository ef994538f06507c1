// Daybook's data module: the calendar database and what start-up computes.
//
// TDM owns the connection to Database\DaybookDB.ZIX beside the program
// (opened with the password of Daybook.ini) and the tables and queries the
// windows share. DataModuleCreate opens them, reads the settings row, keeps
// the start-up entry as the row asks, and runs the today routine: today in
// the three calendars, today's reminders and today's prayer and sun times.
// The routine runs again whenever the date has changed (RollToday), so a
// Daybook left running overnight follows the new day.
//
// The lunar date of a solar day is looked up in the day table tbMain with
// the general query; a day the table lacks gets the arithmetic date.
//
// The event search window lists its results from QryEventSearch; after
// every move in them the module tells the window, through the hook it
// installs, the current event's day in the solar calendar of this year, so
// that this module needs nothing of the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "daybook/PhoneSearch.h"
#include "daybook/uDayTimes.h"
#include "daybook/uShownDate.h"
#include "daybook/uUpdate.h"
#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "platform/db/DataLink.h"
#include "daybook/HomeZone.h"
#include "platform/os/Clock.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MediaPlayer.h"
#include "platform/ui/Net.h"
#include "platform/ui/Shell.h"
#include "platform/ui/StartupEntry.h"

class TApplication;
class TDialogs;

// The files of the program folder.
inline constexpr char16_t CalendarDatabaseFile[] = u"Database\\DaybookDB.ZIX";
inline constexpr char DaybookProgramName[] = "Daybook";
// The name of the start-up entry.
inline constexpr char16_t StartupEntryTitle[] = u"Velmora";
// The program's title: the main window's caption, and the caption of a
// window that shows no text of its own.
inline constexpr char16_t ProductTitle[] = u"Velmora";
// The write guard's message, shown instead of any change of the user's
// data while the calendar database is open read-only.
inline constexpr char16_t ReadOnlyDatabaseMessage[] =
    u"لطفا برای استفاده از این قسمت ، نرم افزار را بصورت\r\nRun As Administrator\r\nاجرا نمایید.";
// The database component's name, which the tables and queries name.
inline constexpr char CalendarDatabaseName[] = "Data";
// The city name when the settings row names no known city.
inline constexpr char16_t UnknownCityName[] = u"نامشخص";

// The settings row's StartUp values: not in the start-up list, in it, and
// to be put there at the next start.
constexpr int32_t StartUpOff = 0;
constexpr int32_t StartUpOn = 1;
constexpr int32_t StartUpPending = 2;

// A phone-book column's name as a person reads it: the caption of its
// box in the contact editor, and the name an error about its value gives;
// the column's own name for a column without one.
std::u16string ContactFieldCaption(const std::u16string& field);

// What the program's start records as it goes, so that a test can check
// the order of the objects made and their creation handlers.
using TStartRecorder = std::function<void(const std::string& step)>;

// Makes a media player for a window that plays sounds; the window owns it.
using TMediaPlayerMaker = std::function<std::unique_ptr<TMediaPlayer>()>;

// The services the data module reaches the system through; all outlive it.
struct TDaybookServices {
  const TClock* Clock = &HomeClock();
  TStartupEntry* StartupEntry = nullptr;
  // The program's path written in the start-up entry.
  std::u16string ExecutablePath;
  TStartRecorder Record;
  // Opens the windows' documents and links; the desktop's when none is given.
  TShell* Shell = nullptr;
  // The players of the windows that play sounds; the desktop's audio when
  // none is given.
  TMediaPlayerMaker MakeMediaPlayer;
  // The network the module's requests go through; one with the standard
  // time-outs (2 s a connection, 10 s a request) when none is given.
  TNet* Net = nullptr;
};

class TDM : public TDayTimes, public TLunarDayTable {
 public:
  // folder: the program folder, ending in a slash.
  TDM(std::string folder, TDaybookServices services);
  ~TDM() override;
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // The creation handler; errors pass to the caller.
  void DataModuleCreate();

  // Today in the three calendars, today's reminders and today's prayer and
  // sun times, from the clock's now.
  void SetToday();
  // Today's call and sun times at the module's place; what cannot be
  // computed there today is left blank and its error kept in times.
  void SetTodayTimes(TTimeComputations& times);
  // Runs SetToday when the clock's date is no longer TodayYearM/MonthM/DayM;
  // true when it ran.
  bool RollToday();

  // Enters the program in the user's start-up list, or takes it out; the
  // second of two calls does nothing more.
  void RunOnStartup();
  void RemoveOnStartup();

  // The update check, run by the main window as it is made (uUpdate.cpp).
  // With no update service configured it does nothing. Otherwise, when the
  // service can be reached and names a newer version, it asks whether to
  // open the download address and then terminates the application; when
  // the service names no newer version it reports the installation once.
  // A failed request leaves the start as it is. The requests run off the
  // user-interface thread, which goes on handling events meanwhile.
  void UPDateAPP(TDialogs& dialogs, TApplication& application);
  // True when a TCP connection to the update service could be opened, in
  // up to three attempts.
  bool IsConnectedToInternet();
  // Asks the service for its version and compares it with the settings
  // row's Version; NotChecked when the request failed.
  TVersionCheck CheckVersion();
  // Sends the install report of version ver; true when it was accepted.
  bool InsSetup(const std::u16string& ver);

  // Tells OnEventSearchHint the current search result's day in the solar
  // calendar of this year: "day month" for a solar event, "day month year"
  // for a lunar or Gregorian one found in the day table (a lunar one of the
  // 30th on the 29th when this year's month has 29 days); empty when the
  // search is closed or empty, or the day table lacks the day this year.
  void QryEventSearchAfterScroll();
  std::u16string EventSearchHint();

  void ShamsiToGhamari2(uint16_t& Y, uint16_t& M, uint16_t& D);
  // The day table's rows of solar year/month, by one query
  // (MonthLunarDatesSQL); other days are this module's.
  TMonthLunarDays MonthLunarDays(uint16_t year, uint16_t month);
  // True when the day table gives lunar month M of year Y exactly 29 days:
  // it holds the month's 29th and the next month's first day, and no 30th.
  bool LunarMonthHas29Days(uint16_t Y, uint16_t M);
  // The condition on E.Day of the lunar events of lunar day Y/M/D
  // (LunarEventDayCondition with the day table's month length).
  std::u16string LunarEventDays(uint16_t Y, uint16_t M, uint16_t D);
  bool FindLunarDate(uint16_t year, uint16_t month, uint16_t day, uint16_t& lunarYear,
                     uint16_t& lunarMonth, uint16_t& lunarDay) override;

  const std::string& Folder() const { return FFolder; }
  // A file of the program folder, named the program's way.
  std::string ProgramFile(std::u16string_view name) const;
  const TClock& Clock() const { return *FServices.Clock; }
  // The services' shell, or the desktop's when they give none.
  TShell& Shell() const;
  // The services' network, or the system's with the standard time-outs (2 s
  // a connection, 10 s a request) when they give none.
  TNet& Net() const;
  // A player for a window that plays sounds: the services' maker's, or one
  // on the desktop's audio when they give none.
  std::unique_ptr<TMediaPlayer> MakeMediaPlayer() const;
  // Daybook.ini beside the program.
  std::string ProgramSettingsFile() const;

  // What the phone book's search lists: tbPhoneBook's record test. Made
  // before the table, so that it outlives every use the table makes of it.
  TPhoneSearch PhoneSearch;

  // The components, in the order the module makes them.
  TZIXDatabase Database;
  TZIXQuery QryDefult;
  TZIXQuery QryEvent;
  TZIXTable tbProperty;
  TZIXTable tbPhoneBook;
  TDataSource tbPhoneBookDS;
  TZIXTable tbGroup;
  TDataSource tbGroupDS;
  TZIXTable tbRss;
  TZIXTable tbToDo;
  TDataSource tbToDoDS;
  TZIXQuery QryToDo;
  TZIXTable tbSchedule;
  TDataSource tbScheduleDS;
  TZIXTable tbAccount;
  TZIXTable tbPic;
  TZIXQuery QryEventSearch;
  TDataSource QryEventSearchDS;
  TZIXQuery QryDefult2;

  uint16_t TodayYear = 0, TodayMonth = 0, TodayDay = 0;
  uint16_t TodayYearGH = 0;
  int16_t TodayMonthGH = 0, TodayDayGH = 0;
  uint16_t TodayYearM = 0;
  int16_t TodayMonthM = 0, TodayDayM = 0;
  std::u16string CityName;
  std::u16string BackgroundID;
  // Set by the event search window for as long as it lives: shows the hint
  // on its grid.
  std::function<void(const std::u16string& hint)> OnEventSearchHint;

 private:
  void OpenDatabase();
  void ReadCityName();
  void KeepStartupEntry();
  void SelectTodayReminders();
  void ReadToday();
  void ReportInstall();
  void OfferNewVersion(TDialogs& dialogs);
  // A row being inserted without its key gets the next free one: the keys
  // of the phone book (PersonID, which also names the photo) and of its
  // groups have no counter of their own.
  void NumberNewRow(TZIXTable& table, const std::u16string& key);

  std::string FFolder;
  TDaybookServices FServices;
  // The update service of Daybook.ini, read as the module is made.
  TUpdateService FUpdateService;
};

// What an edit of a managed row (shipped with the database) gets.
inline constexpr char16_t ManagedRowEditMessage[] = u"شما قادر به ویرایش رکورد مدیریتی نمی باشید";
// The write guard before every change of the user's data: true, after
// ReadOnlyDatabaseMessage, when the database was opened read-only.
bool WriteGuardRefuses(TDM& dm, TDialogs& dialogs);

// The SQL text of lines, joined by carriage return and line feed.
std::u16string SQLLines(const std::vector<std::u16string>& lines);
// The day table's query for the lunar date of solar year/month/day.
std::u16string LunarDateSQL(uint16_t year, uint16_t month, uint16_t day);
// The day table's query for the lunar dates of the days of solar
// year/month: the solar day, then the lunar year, month and day.
std::u16string MonthLunarDatesSQL(uint16_t year, uint16_t month);

// The condition on an event's day (E.Day) for the lunar events of a lunar
// day: its own day, and on the last day of a month of 29 days also day 30,
// which that month lacks (the two in parentheses). An occasion of the 30th (the last day of Safar)
// then falls on the month's real last day instead of on no day at all.
std::u16string LunarEventDayCondition(uint16_t lunarDay, bool lastDayOfShortMonth);
