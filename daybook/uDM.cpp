/*
 * Sets up the data module's database, tables and queries, runs the start-up and today routines,
 * and builds the SQL text of the day-table lookups. The constructor only names the components and
 * wires their events; DataModuleCreate must then open the database before any table, and
 * tbProperty before anything that reads the settings row. Most lookups share QryDefult, each
 * closing it before it sets new SQL and again after reading, so one lookup never reads another's
 * rows. The destructor closes every query and table before the database.
 */
#include "daybook/uDM.h"

#include "daybook/utSolarDate.h"
#include "platform/db/Field.h"
#include "platform/db/Quoting.h"
#include "platform/os/DateTime.h"
#include "platform/os/Paths.h"
#include "platform/os/ProgramSettings.h"
#include "platform/os/Text.h"
#include "programs/EngineFaces.h"

namespace udm {

// Plain decimal text of value for the SQL lines, with no padding: 7 gives 7, not 07.
std::u16string Number(int64_t value) { return Utf8ToWide(std::to_string(value)); }

// Points a table at the module's database component by its name; every table of the constructor is
// named through it.
void NameTable(TZIXTable& table, const char* name) {
  table.SetDatabaseName(CalendarDatabaseName);
  table.SetTableName(name);
}

// The weekday the reminder rows count: Saturday 0, Sunday 1 ... Friday 6.
int32_t ReminderWeekday(const TClockReading& now) {
  const int32_t weekday = DayOfWeek(ReadingToDateTime(now));  // 1 Sunday ... 7 Saturday
  return weekday == 7 ? 0 : weekday;
}

// The solar month's name, empty for a number that names no month.
std::u16string SolarMonthName(int32_t month) {
  // Month 1 gives the first of PersianMonthNames and 12 the last; 0, 13 or a negative number give
  // empty text.
  return month >= 1 && month <= 12 ? PersianMonthNames[size_t(month - 1)] : std::u16string();
}

}  // namespace udm

// Puts CR LF between lines, not after the last: an empty list gives empty text and a single line
// comes back as it is.
std::u16string SQLLines(const std::vector<std::u16string>& lines) {
  std::u16string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += u"\r\n";
    text += lines[i];
  }
  return text;
}

// Asks the database's read-only state on each call, so while it stays read-only every guarded
// change is refused and the message shown each time.
bool WriteGuardRefuses(TDM& dm, TDialogs& dialogs) {
  if (!dm.Database.ReadOnly()) return false;
  dialogs.ShowInformation(ReadOnlyDatabaseMessage, MessageBoxCaption(mtInformation));
  return true;
}

// Day 7 of month 5 gives the lines Where M.Day = 7, and M.Month = 5, and M.Year with the year,
// each on a line of its own.
std::u16string LunarDateSQL(uint16_t year, uint16_t month, uint16_t day) {
  return SQLLines({u"Select GYear, GMonth, GDay From tbMain M", u"Where M.Day = " + udm::Number(day),
                   u"and M.Month = " + udm::Number(month), u"and M.Year = " + udm::Number(year)});
}

std::u16string MonthLunarDatesSQL(uint16_t year, uint16_t month) {
  return SQLLines({u"Select M.Day, M.GYear, M.GMonth, M.GDay From tbMain M", u"Where M.Month = " + udm::Number(month),
                   u"and M.Year = " + udm::Number(year)});
}

// Day 12 gives E.Day = 12; day 29 of a 29-day month gives (E.Day = 29 Or E.Day = 30). The flag is
// taken as given: LunarEventDays sets it only for day 29.
std::u16string LunarEventDayCondition(uint16_t lunarDay, bool lastDayOfShortMonth) {
  // The longest lunar month; a 29-day month lacks this day.
  constexpr uint16_t LongestLunarMonth = 30;
  if (!lastDayOfShortMonth) return u"E.Day = " + udm::Number(lunarDay);
  return u"(E.Day = " + udm::Number(lunarDay) + u" Or E.Day = " + udm::Number(LongestLunarMonth) + u")";
}

std::u16string ContactFieldCaption(const std::u16string& field) {
  // Searched in order by exact comparison; a name not in the list, or differing in case, comes
  // back unchanged.
  static const std::vector<std::pair<std::u16string_view, std::u16string_view>> captions = {
      {u"FName", u"نام"},           {u"LName", u"نام خانوادگی"},  {u"Tel1", u"تلفن ثابت 1"},
      {u"Tel2", u"تلفن ثابت 2"},    {u"Dakheli", u"داخلی"},        {u"Mobile1", u"تلفن همراه 1"},
      {u"Mobile2", u"تلفن همراه 2"}, {u"Address", u"آدرس"},         {u"WebSite", u"وب سایت"},
      {u"Email", u"پست الکترونیک"}, {u"PDesc", u"توضیحات"},         {u"GroupID", u"گروه"}};
  for (const auto& [name, caption] : captions)
    if (name == field) return std::u16string(caption);
  return field;
}

// Nothing is opened here; the tables and queries only get their database and table names and their
// event handlers until DataModuleCreate runs.
TDM::TDM(std::string folder, TDaybookServices services) : FFolder(std::move(folder)), FServices(std::move(services)) {
  Database.SetDatabaseName(CalendarDatabaseName);
  Database.SetSessionName("Default");
  Database.SetExclusive(false);
  Database.SetMultiUser(false);
  Database.SetMaxConnections(500);
  for (TZIXQuery* query : {&QryDefult, &QryEvent, &QryToDo, &QryEventSearch, &QryDefult2})
    query->SetDatabaseName(CalendarDatabaseName);
  udm::NameTable(tbProperty, "tbProperty");
  udm::NameTable(tbPhoneBook, "tbPhoneBook");
  tbPhoneBook.SetFiltered(true);
  // The filtered table asks PhoneSearch for each record whether to accept it.
  tbPhoneBook.SetOnFilterRecord([this](TDataSet& contacts, bool& accept) { accept = PhoneSearch.Accepts(contacts); });
  tbPhoneBookDS.SetDataSet(&tbPhoneBook);
  // A new contact posted without a PersonID gets the next free one; groups get their GroupID the
  // same way below.
  tbPhoneBook.BeforePost = [this](TDataSet&) { NumberNewRow(tbPhoneBook, u"PersonID"); };
  // An error about a value names its column as the editor's box does.
  tbPhoneBook.AfterOpen = [](TDataSet& contacts) {
    for (TField* field : contacts.FieldList()) field->SetDisplayLabel(ContactFieldCaption(field->FieldName()));
  };
  udm::NameTable(tbGroup, "tbGroup");
  tbGroupDS.SetDataSet(&tbGroup);
  tbGroup.BeforePost = [this](TDataSet&) { NumberNewRow(tbGroup, u"GroupID"); };
  udm::NameTable(tbRss, "tbRss");
  udm::NameTable(tbToDo, "tbToDo");
  tbToDoDS.SetDataSet(&tbToDo);
  udm::NameTable(tbSchedule, "tbSchedule");
  tbScheduleDS.SetDataSet(&tbSchedule);
  // Opened as the other tables are; no window shows its rows.
  udm::NameTable(tbAccount, "tbAccount");
  tbAccount.SetFiltered(true);
  udm::NameTable(tbPic, "tbPic");
  QryEventSearchDS.SetDataSet(&QryEventSearch);
  // Each move in the search results recomputes the hint and passes it to the hook, if one is set.
  QryEventSearch.AfterScroll = [this](TDataSet&) { QryEventSearchAfterScroll(); };
}

TDM::~TDM() {
  // The datasets go before the database they run on.
  for (TZIXQuery* query : {&QryDefult, &QryEvent, &QryToDo, &QryEventSearch, &QryDefult2}) query->Close();
  for (TZIXTable* table : {&tbProperty, &tbPhoneBook, &tbGroup, &tbRss, &tbToDo, &tbSchedule, &tbAccount, &tbPic})
    table->Close();
  Database.Close();
}

// FFolder ends in a slash, so the native form of name is appended inside the folder.
std::string TDM::ProgramFile(std::u16string_view name) const { return FFolder + NativePath(name); }

std::unique_ptr<TMediaPlayer> TDM::MakeMediaPlayer() const {
  if (FServices.MakeMediaPlayer) return FServices.MakeMediaPlayer();
  return std::make_unique<TQtMediaPlayer>();
}

// DataModuleCreate's order: database, then the settings row, whose BackgroundID, city, start-up
// flag and position are read before SetToday, which reads AzanToDoTime from the same row.
void TDM::DataModuleCreate() {
  if (FServices.Record) FServices.Record("DataModuleCreate");
  OpenDatabase();
  tbProperty.Open();
  BackgroundID = tbProperty.FieldByName(u"BackgroundID")->AsString();
  for (TZIXTable* table : {&tbGroup, &tbToDo, &tbSchedule, &tbAccount, &tbPic}) table->Open();
  ReadCityName();
  KeepStartupEntry();
  Latitude = tbProperty.FieldByName(u"Lat")->AsFloat();
  Longitude = tbProperty.FieldByName(u"Long")->AsFloat();
  SetToday();
  // Where the update check connects, if anywhere.
  FUpdateService = ReadUpdateService(ProgramSettingsFile());
}

void TDM::OpenDatabase() {
  // Closing first lets the call reopen an already open database with the settings file's current
  // password and file.
  Database.Close();
  Database.SetPassword(DatabasePassword(ProgramSettingsFile()));
  Database.SetDatabaseFileName(ProgramFile(CalendarDatabaseFile));
  Database.Open();
}

void TDM::NumberNewRow(TZIXTable& table, const std::u16string& key) {
  TField* field = table.FieldByName(key);
  // Acts only on a row being inserted whose key is still null, so an edit, or a key already given,
  // is left alone.
  if (table.State() != dsInsert || !field->IsNull()) return;
  // A filter may hide rows, so the highest key is asked of the table.
  TZIXQuery highest;
  highest.SetDatabaseName(CalendarDatabaseName);
  highest.SetSQL(u"SELECT MAX(" + key + u") AS Highest From " + Utf8ToWide(table.TableName()));
  highest.Open();
  const TField* found = highest.FieldByName(u"Highest");
  // Keys 1, 2 and 5 in the table give 6; an empty table, where MAX is null, gives 1.
  field->SetAsInteger(found->IsNull() ? 1 : found->AsInteger() + 1);
  highest.Close();
}

std::string TDM::ProgramSettingsFile() const {
  return FFolder + DaybookProgramName + ".ini";
}

void TDM::ReadCityName() {
  QryDefult.Close();
  QryDefult.SetSQL(SQLLines({u"SELECT C.CityName From tbCity C",
                             u"Where CityID = " + tbProperty.FieldByName(u"CityID")->AsString()}));
  QryDefult.Open();
  CityName = QryDefult.IsEmpty() ? std::u16string(UnknownCityName) : QryDefult.FieldByName(u"CityName")->AsString();
  QryDefult.Close();
}

void TDM::KeepStartupEntry() {
  // Only the pending value acts; StartUpOff and StartUpOn leave both the start-up list and the row
  // as they are.
  if (tbProperty.FieldByName(u"StartUp")->AsInteger() != StartUpPending) return;
  RunOnStartup();
  // A database opened read-only keeps its row; the entry is written.
  if (Database.ReadOnly()) return;
  // The row is set to StartUpOn, so the next start adds no entry again.
  tbProperty.Edit();
  tbProperty.FieldByName(u"StartUp")->SetAsInteger(StartUpOn);
  tbProperty.Post();
}

void TDM::RunOnStartup() {
  // Without a StartupEntry service both this and RemoveOnStartup do nothing.
  if (FServices.StartupEntry != nullptr) FServices.StartupEntry->Add(StartupEntryTitle, FServices.ExecutablePath, {});
}

void TDM::RemoveOnStartup() {
  if (FServices.StartupEntry != nullptr) FServices.StartupEntry->Remove(StartupEntryTitle);
}

// Reminders first, then ReadToday fills the Today fields that SetTodayTimes reads, so the times
// must come after it; errors of the time computations are kept in times and reported at the end,
// after every time that could be computed is set.
void TDM::SetToday() {
  SelectTodayReminders();
  ReadToday();
  TTimeComputations times;
  SetTodayTimes(times);
  times.ReportFirstError();
}

void TDM::SetTodayTimes(TTimeComputations& times) {
  SetDayTimes(TodayDay, TodayMonth, TodayYear, tbProperty.FieldByName(u"AzanToDoTime")->AsInteger(), Clock(), times);
}

bool TDM::RollToday() {
  const TClockReading now = Clock().Now();
  // Compares the Gregorian fields ReadToday keeps, so the routine reruns only on the first call
  // after the clock's date has changed.
  if (now.Year == TodayYearM && int16_t(now.Month) == TodayMonthM && int16_t(now.Day) == TodayDayM) return false;
  SetToday();
  return true;
}

void TDM::SelectTodayReminders() {
  const TClockReading now = Clock().Now();
  const std::u16string date = GetDate(Clock());
  // The month day is read without its leading zero.
  const std::u16string monthDay = udm::Number(std::stoi(WideToUtf8(date.substr(8, 2))));
  QryToDo.Close();
  // Active reminders (TState 1) that are not managed rows (ManageIns 0), of four kinds: type 1 on
  // today's date, type 2 always, type 3 on today's weekday, type 4 on today's month day.
  QryToDo.SetSQL(SQLLines({u"Select * From tbToDo", u"Where (TState = 1)",
                           u"and (((TType = 1) and (WDate = " + QuotedStr(date) + u"))", u"or (TType = 2)",
                           u"or ((TType = 3) and (DayNum = " + udm::Number(udm::ReminderWeekday(now)) + u"))",
                           u"or ((TType = 4) and (MonthDay = " + monthDay + u")))", u"and (ManageIns = 0)"}));
  QryToDo.Open();
}

void TDM::ReadToday() {
  const TClockReading now = Clock().Now();
  // The same three variables are converted in place: the clock's Gregorian date is kept in the M
  // fields, then turned solar for the plain fields, then lunar for the GH fields; each step reads
  // the previous one's result, so the order cannot change.
  uint16_t year = now.Year, month = now.Month, day = now.Day;
  TodayYearM = year;
  TodayMonthM = int16_t(month);
  TodayDayM = int16_t(day);
  GregorianToPersian(year, month, day);
  TodayYear = year;
  TodayMonth = month;
  TodayDay = day;
  ShamsiToGhamari2(year, month, day);
  TodayYearGH = year;
  TodayMonthGH = int16_t(month);
  TodayDayGH = int16_t(day);
}

// Passes the module as the day table, so the conversion can look the date up through
// FindLunarDate.
void TDM::ShamsiToGhamari2(uint16_t& Y, uint16_t& M, uint16_t& D) { ::ShamsiToGhamari2(Y, M, D, *this); }

TMonthLunarDays TDM::MonthLunarDays(uint16_t year, uint16_t month) {
  TMonthLunarDays days(year, month, *this);
  QryDefult.Close();
  QryDefult.SetSQL(MonthLunarDatesSQL(year, month));
  QryDefult.Open();
  // Fields are read by position, in the order of MonthLunarDatesSQL's SELECT: solar day, lunar
  // year, month and day.
  for (QryDefult.First(); !QryDefult.Eof(); QryDefult.Next())
    days.Add(QryDefult.Fields(0)->AsInteger(), uint16_t(QryDefult.Fields(1)->AsInteger()),
             uint16_t(QryDefult.Fields(2)->AsInteger()), uint16_t(QryDefult.Fields(3)->AsInteger()));
  QryDefult.Close();
  return days;
}

bool TDM::LunarMonthHas29Days(uint16_t Y, uint16_t M) {
  constexpr uint16_t MonthsInLunarYear = 12;
  auto holds = [this](uint16_t year, uint16_t month, uint16_t day) {
    QryDefult.Close();
    QryDefult.SetSQL(SQLLines({u"Select M.GDay From tbMain M", u"Where M.GDay = " + udm::Number(day),
                               u"and M.GMonth = " + udm::Number(month), u"and M.GYear = " + udm::Number(year)}));
    QryDefult.Open();
    const bool found = !QryDefult.IsEmpty();
    QryDefult.Close();
    return found;
  };
  // Month 12 of year Y is followed by month 1 of Y + 1; other months by M + 1 of the same year.
  const uint16_t nextYear = M == MonthsInLunarYear ? uint16_t(Y + 1) : Y;
  const uint16_t nextMonth = M == MonthsInLunarYear ? uint16_t(1) : uint16_t(M + 1);
  // Without the 29th or the next month's first day, the table cannot tell the length and the
  // answer is false; a 30th makes it false too.
  return holds(Y, M, 29) && !holds(Y, M, 30) && holds(nextYear, nextMonth, 1);
}

std::u16string TDM::LunarEventDays(uint16_t Y, uint16_t M, uint16_t D) {
  // Only day 29 asks the day table; every other day gets its own condition without a query.
  return LunarEventDayCondition(D, D == 29 && LunarMonthHas29Days(Y, M));
}

bool TDM::FindLunarDate(uint16_t year, uint16_t month, uint16_t day, uint16_t& lunarYear, uint16_t& lunarMonth,
                        uint16_t& lunarDay) {
  QryDefult.Close();
  QryDefult.SetSQL(LunarDateSQL(year, month, day));
  QryDefult.Open();
  const bool found = !QryDefult.IsEmpty();
  // The three outputs are set only when a row is found; on false they keep what the caller passed.
  if (found) {
    lunarDay = uint16_t(QryDefult.FieldByName(u"GDay")->AsInteger());
    lunarMonth = uint16_t(QryDefult.FieldByName(u"GMonth")->AsInteger());
    lunarYear = uint16_t(QryDefult.FieldByName(u"GYear")->AsInteger());
  }
  QryDefult.Close();
  return found;
}

void TDM::QryEventSearchAfterScroll() {
  if (OnEventSearchHint) OnEventSearchHint(EventSearchHint());
}

std::u16string TDM::EventSearchHint() {
  if (!QryEventSearch.Active() || QryEventSearch.IsEmpty()) return {};
  const std::u16string type = QryEventSearch.FieldByName(u"CType")->AsString();
  const std::u16string day = udm::Number(QryEventSearch.FieldByName(u"Day")->AsInteger());
  const std::u16string month = udm::Number(QryEventSearch.FieldByName(u"Month")->AsInteger());
  // A solar event's day and month are already solar, so no lookup is made and the hint has no
  // year.
  if (type == u"s") return day + u" " + udm::SolarMonthName(QryEventSearch.FieldByName(u"Month")->AsInteger());
  // The day table has one row per solar day with its lunar and Gregorian
  // dates: this year's row of the event's day names its solar day.
  const bool lunar = type == u"g";
  // Any type other than s, g and m gives no hint.
  if (!lunar && type != u"m") return {};
  const std::u16string prefix = lunar ? u"G" : u"M";
  // A lunar event is sought in the day table's G columns for this lunar year, a Gregorian one in
  // its M columns for this Gregorian year.
  const uint16_t year = lunar ? TodayYearGH : TodayYearM;
  auto dayOfYear = [&](const std::u16string& eventDay) {
    QryDefult.Close();
    // A lunar event of day 10 of month 1 gives Where M.GDay = 10 And M.GMonth = 1 And M.GYear =
    // TodayYearGH.
    QryDefult.SetSQL(u"SELECT M.Day, M.Month, M.Year From tbMain M\rWhere M." + prefix + u"Day = " + eventDay +
                     u"\rAnd M." + prefix + u"Month = " + month + u"\rAnd M." + prefix + u"Year = " +
                     udm::Number(year));
    QryDefult.Open();
    std::u16string hint;
    if (!QryDefult.IsEmpty())
      hint = QryDefult.FieldByName(u"Day")->AsString() + u" " +
             udm::SolarMonthName(QryDefult.FieldByName(u"Month")->AsInteger()) + u" " +
             QryDefult.FieldByName(u"Year")->AsString();
    QryDefult.Close();
    return hint;
  };
  std::u16string hint = dayOfYear(day);
  // A lunar occasion of the 30th falls on the last day of a 29-day month.
  const int32_t lunarMonth = QryEventSearch.FieldByName(u"Month")->AsInteger();
  // Only a lunar event of the 30th whose first lookup found nothing, whose month is 1 to 12 and
  // whose month has 29 days this year tries the 29th.
  if (hint.empty() && lunar && day == u"30" && lunarMonth >= 1 && lunarMonth <= 12 &&
      LunarMonthHas29Days(year, uint16_t(lunarMonth)))
    hint = dayOfYear(u"29");
  return hint;
}

TShell& TDM::Shell() const {
  // Made on first use and kept for the program's life; a shell given in the services is always
  // used instead.
  static TDesktopShell desktop;
  return FServices.Shell != nullptr ? *FServices.Shell : desktop;
}

TNet& TDM::Net() const {
  // The default limits: 10 s a request, so a silent server never holds the
  // window for long.
  static TQtNet system;
  return FServices.Net != nullptr ? *FServices.Net : system;
}
