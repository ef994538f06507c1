// Daybook's cold start, day step, month grid and month view on the sample
// calendar database, and the month view's queries beside SQLite.
//
//   bench_daybook [sample folder] [runs]   (default build/sample-data/, 20 runs)
//   bench_daybook --smoke <sample folder>  (one of each; checks rows, never times)
//   bench_daybook --queries <sample folder> [months]  (only the month view's
//     queries beside SQLite, default 36 months: for a profiler, which cannot
//     follow the cold start's children)
//
// The program folder is the benchmark's own: a scratch folder with a copy of
// the sample calendar database (the program writes its settings row at the
// first activation) and the sample pictures.
//
// Cold start: the benchmark starts itself again as a child (offscreen) that
// does what the program's start does (the application, font substitutes,
// the engine's faces, the data module and the windows; a fake start-up entry
// and fake dialogs, so that it never writes the user's start-up list or
// waits on a box) and writes one line after the main window's first paint;
// the time runs from the spawn to that line, the median of the runs.
//
// In the benchmark's own process the program then runs on the same folder at
// a fixed instant (2026-12-12 10:00, 1405/09/21), its main window shown, and
// each case is timed with the paint it causes (the posted events processed):
// - day step: ImgNextDayClick, its day step and the refresh R, many steps
//   from the start-up day on; the steps into a new month draw the grid anew
//   and are also given apart;
// - month grid: SetCalenderDateMonth for each month of the year in turn, so
//   that every draw reads its month's holidays (about 32 queries);
// - month view: SetEvent for each month in turn (32 queries: the month's lunar
//   dates, then each day's occasions).
//
// The month view's queries (the day table's lunar dates of the month, then for
// each day its occasions in the three calendars, every field of every row read)
// run on the engine through TZIXQuery, with the program's own SQL texts, and
// through SQLite 3 on copies of tbMain and tbEvent in memory with the same
// indexes. Both sides must find the same lunar dates and the same events.
#include <sqlite3.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/ColdStart.h"
#include "bench/support/TableBench.h"
#include "daybook/Daybook.h"
#include "daybook/uMain.h"
#include "daybook/utSolarDate.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "platform/db/Field.h"
#include "platform/os/Clock.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontSubstitutes.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StartupEntry.h"
#include "programs/EngineFaces.h"

namespace {

using bench_support::Median;
using bench_support::MillisecondsSince;
using bench_support::Percentile;
using bench_support::TStopwatch;

// The targets the results are set against.
constexpr double ColdStartTarget = 300;  // milliseconds to the first paint
constexpr double FrameTarget = 16;       // milliseconds for a step, a grid, a view
constexpr double SQLiteRatioTarget = 2;  // engine time at most twice SQLite's

// The exit code CTest takes for a skipped test: no sample data built.
constexpr int SkippedExitCode = 77;

// The shown year of the fixed instant, whose months the grid and view cases
// go through.
constexpr uint16_t BenchYear = 1405;

TClockReading BenchMorning() {
  TClockReading reading;
  reading.Year = 2026;
  reading.Month = 12;
  reading.Day = 12;
  reading.Hour = 10;
  return reading;
}

// How much of each case a run does.
struct TSizes {
  int32_t ColdStarts;
  int32_t DaySteps;
  int32_t Draws;          // grid draws, and month views, each
  int32_t QueryMonths;    // months of the SQLite comparison (each side)
  bool WholeDayTable;     // SQLite gets every day, not only BenchYear's
};

TSizes FullSizes(int32_t runs) { return {runs, 240, 24, 36, true}; }
// One of each, and two months (of 31 and of 30 days) for the comparison.
TSizes SmokeSizes() { return {1, 3, 1, 2, false}; }
TSizes QueriesOnlySizes(int32_t months) { return {0, 0, 0, months, true}; }

const char* Verdict(bool met) { return met ? "met" : "missed"; }

// ---- The program folder ----

class TBenchFolder {
 public:
  explicit TBenchFolder(const std::string& sample) {
    namespace fs = std::filesystem;
    fs::create_directories(FFolder.File("Database"));
    fs::copy_file(sample + "Database/DaybookDB.ZIX", FFolder.File("Database/DaybookDB.ZIX"));
    if (fs::exists(sample + "Pic")) fs::copy(sample + "Pic", FFolder.File("Pic"), fs::copy_options::recursive);
  }
  // Ending in a slash, as the program takes it.
  std::string Path() const { return FFolder.Path() + "/"; }

 private:
  TScratchFolder FFolder;
};

// ---- Cold start ----

int RunChild(int argc, char** argv, const std::string& folder) {
  // Declared first so that it outlives the windows the application owns.
  std::unique_ptr<TDM> dm;
  TApplication application(argc, argv);
  InstallFontSubstitutes();
  TFakeDialogs dialogs;
  TEngineFaces faces(application, dialogs);
  TFakeStartupEntry startupEntry;
  TDaybookServices services;
  services.StartupEntry = &startupEntry;
  if (!CreateDaybook(application, dm, folder, dialogs, services)) return 1;
  bench_support::TFirstPaint firstPaint;
  application.MainForm()->installEventFilter(&firstPaint);
  application.Run();
  return 1;
}

void BenchColdStart(const char* self, const std::string& folder, int32_t runs) {
  std::vector<double> starts;
  for (int32_t run = 0; run < runs; ++run) starts.push_back(bench_support::ColdStartMilliseconds(self, folder));
  std::sort(starts.begin(), starts.end());
  const double median = Median(starts);
  std::printf("cold start to first paint      median %7.1f ms  (min %.1f, max %.1f, %d runs)  target %.0f ms: %s\n",
              median, starts.front(), starts.back(), runs, ColdStartTarget, Verdict(median <= ColdStartTarget));
}

// ---- The program in this process ----

// Daybook started on the folder at the fixed instant, its main window shown.
class TDaybookInProcess {
 public:
  TDaybookInProcess(int argc, char** argv, const std::string& folder) : FClock(BenchMorning()) {
    FApplication = std::make_unique<TApplication>(argc, argv);
    InstallFontSubstitutes();
    FFaces = std::make_unique<TEngineFaces>(*FApplication, FDialogs);
    TDaybookServices services;
    services.Clock = &FClock;
    services.StartupEntry = &FStartupEntry;
    if (!CreateDaybook(*FApplication, FModule, folder, FDialogs, services))
      throw std::runtime_error("Daybook did not start");
    Main().Show();
    Settle();
  }
  ~TDaybookInProcess() {
    // The windows go before the data module they use.
    FFaces.reset();
    FApplication.reset();
    FModule.reset();
  }
  TDaybookInProcess(const TDaybookInProcess&) = delete;
  TDaybookInProcess& operator=(const TDaybookInProcess&) = delete;

  TfMain& Main() const { return *static_cast<TfMain*>(FApplication->MainForm()); }

  // The posted events processed, the paints among them; an error the
  // program reported ends the benchmark.
  void Settle() {
    QCoreApplication::processEvents();
    // The day's advice is shown as a window of its own, not a report.
    for (const TFakeDialogs::TCall& call : FDialogs.Calls)
      if (call.Kind != "modal") throw std::runtime_error("Daybook reported: " + WideToUtf8(call.Text));
  }

 private:
  TFixedClock FClock;
  TFakeStartupEntry FStartupEntry;
  TFakeDialogs FDialogs;
  std::unique_ptr<TDM> FModule;
  std::unique_ptr<TApplication> FApplication;
  std::unique_ptr<TEngineFaces> FFaces;
};

void PrintFrameCase(const char* name, const std::vector<double>& times) {
  const double median = Median(times);
  std::printf("%-30s median %7.2f ms  (p90 %.2f, max %.2f, %zu times)  target %.0f ms: %s\n", name, median,
              Percentile(times, 0.9), *std::max_element(times.begin(), times.end()), times.size(), FrameTarget,
              Verdict(median <= FrameTarget));
}

void BenchDaySteps(TDaybookInProcess& daybook, int32_t steps) {
  TfMain& main = daybook.Main();
  std::vector<double> all, intoNewMonth;
  for (int32_t step = 0; step < steps; ++step) {
    const uint16_t month = main.ShownDate.CalMonth;
    const TStopwatch::time_point start = TStopwatch::now();
    main.ImgNextDayClick();
    daybook.Settle();
    const double elapsed = MillisecondsSince(start);
    all.push_back(elapsed);
    if (main.ShownDate.CalMonth != month) intoNewMonth.push_back(elapsed);
  }
  PrintFrameCase("day step (ImgNextDayClick)", all);
  if (!intoNewMonth.empty())
    std::printf("  of which into a new month    median %7.2f ms  (%zu steps)\n", Median(intoNewMonth),
                intoNewMonth.size());
}

// Runs draw(month) for the months of BenchYear in turn, each draw timed.
template <class Draw>
std::vector<double> TimeMonths(TDaybookInProcess& daybook, int32_t draws, Draw draw) {
  std::vector<double> times;
  for (int32_t i = 0; i < draws; ++i) {
    const uint16_t month = uint16_t(i % 12 + 1);
    const TStopwatch::time_point start = TStopwatch::now();
    draw(month);
    daybook.Settle();
    times.push_back(MillisecondsSince(start));
  }
  return times;
}

void BenchGridAndView(TDaybookInProcess& daybook, int32_t draws) {
  TfMain& main = daybook.Main();
  PrintFrameCase("month grid (SetCalenderDateMonth)",
                 TimeMonths(daybook, draws, [&](uint16_t month) { main.SetCalenderDateMonth(BenchYear, month, 1); }));
  PrintFrameCase("month view (SetEvent)",
                 TimeMonths(daybook, draws, [&](uint16_t month) { main.SetEvent(BenchYear, month, 1); }));
}

// ---- The month view's queries on both sides ----

// What one day of the month view found: its lunar date and its events.
struct TDayFound {
  uint16_t LunarYear = 0, LunarMonth = 0, LunarDay = 0;
  std::vector<int32_t> EventIDs;  // sorted
  bool operator==(const TDayFound&) const = default;
};

// A side runs the SQL texts of the month view and reads every field.
class TQuerySide : public TLunarDayTable {
 public:
  // The first value of each row of sql (as an integer), every field read;
  // with rows, also every row's values as integers.
  virtual std::vector<int32_t> FirstColumn(const std::u16string& sql, std::vector<std::vector<int32_t>>* rows) = 0;

  bool FindLunarDate(uint16_t year, uint16_t month, uint16_t day, uint16_t& lunarYear, uint16_t& lunarMonth,
                     uint16_t& lunarDay) override {
    std::vector<std::vector<int32_t>> rows;
    FirstColumn(LunarDateSQL(year, month, day), &rows);
    if (rows.empty() || rows[0].size() < 3) return false;
    lunarYear = uint16_t(rows[0][0]);
    lunarMonth = uint16_t(rows[0][1]);
    lunarDay = uint16_t(rows[0][2]);
    return true;
  }

  // The month view's queries for solar BenchYear/month, as SetEvent runs them:
  // the month's lunar dates, then each day's occasions (each lunar day in its
  // one-day form; the 29th of a short month, which also asks for the 30th,
  // costs the same).
  std::vector<TDayFound> Month(uint16_t month) {
    TMonthLunarDays lunarDates(BenchYear, month, *this);
    std::vector<std::vector<int32_t>> rows;
    FirstColumn(MonthLunarDatesSQL(BenchYear, month), &rows);
    for (const std::vector<int32_t>& row : rows)
      lunarDates.Add(row.at(0), uint16_t(row.at(1)), uint16_t(row.at(2)), uint16_t(row.at(3)));
    std::vector<TDayFound> days;
    const uint16_t dayCount = month <= 6 ? 31 : 30;
    for (uint16_t day = 1; day <= dayCount; ++day) {
      TDayFound& found = days.emplace_back();
      found.LunarYear = BenchYear, found.LunarMonth = month, found.LunarDay = day;
      ShamsiToGhamari2(found.LunarYear, found.LunarMonth, found.LunarDay, lunarDates);
      uint16_t gregorianYear = BenchYear, gregorianMonth = month, gregorianDay = day;
      PersianToGregorian(gregorianYear, gregorianMonth, gregorianDay);
      found.EventIDs = FirstColumn(
          MonthViewDaySQL(month, day, found.LunarMonth, LunarEventDayCondition(found.LunarDay, false), gregorianMonth,
                          gregorianDay),
          nullptr);
      std::sort(found.EventIDs.begin(), found.EventIDs.end());
    }
    return days;
  }
};

class TEngineQueries final : public TQuerySide {
 public:
  TEngineQueries() { FQuery.SetDatabaseName(CalendarDatabaseName); }

  std::vector<int32_t> FirstColumn(const std::u16string& sql, std::vector<std::vector<int32_t>>* rows) override {
    FQuery.Close();
    FQuery.SetSQL(sql);
    FQuery.Open();
    std::vector<int32_t> firsts;
    size_t characters = 0;
    for (FQuery.First(); !FQuery.Eof(); FQuery.Next()) {
      firsts.push_back(FQuery.Fields(0)->AsInteger());
      if (rows != nullptr) rows->emplace_back();
      for (int32_t i = 0; i < FQuery.FieldCount(); ++i) {
        const std::u16string value = FQuery.Fields(i)->AsString();
        characters += value.size();
        if (rows != nullptr) rows->back().push_back(std::stoi(WideToUtf8(value)));
      }
    }
    (void)characters;
    FQuery.Close();
    return firsts;
  }

 private:
  TZIXQuery FQuery;
};

// A column copied to SQLite: its name, and whether it holds text.
struct TCopiedColumn {
  const char* Name;
  bool Text;
};

class TSQLiteQueries final : public TQuerySide {
 public:
  // Copies tbMain (every day, or BenchYear's) and tbEvent from the engine's
  // calendar database, with the engine's indexes.
  explicit TSQLiteQueries(bool wholeDayTable) : FConnection(":memory:") {
    FConnection.Exec(
        "CREATE TABLE tbMain (Year INTEGER NOT NULL, Month INTEGER NOT NULL, Day INTEGER NOT NULL, "
        "GYear INTEGER NOT NULL, GMonth INTEGER NOT NULL, GDay INTEGER NOT NULL, "
        "MYear INTEGER NOT NULL, MMonth INTEGER NOT NULL, MDay INTEGER NOT NULL)");
    FConnection.Exec("CREATE INDEX ixMainSolar ON tbMain (Year, Month, Day)");
    FConnection.Exec("CREATE INDEX ixMainLunar ON tbMain (GYear, GMonth, GDay)");
    FConnection.Exec("CREATE INDEX ixMainGregorian ON tbMain (MYear, MMonth, MDay)");
    FConnection.Exec(
        "CREATE TABLE tbEvent (EID INTEGER NOT NULL PRIMARY KEY, ETitle TEXT, EDesc TEXT, Day INTEGER, "
        "Month INTEGER, CType TEXT, Holiday INTEGER, EState TEXT, FileN INTEGER)");
    FConnection.Exec("CREATE INDEX ixEventDay ON tbEvent (CType, Month, Day)");
    const std::u16string days = wholeDayTable ? u"Select * From tbMain"
                                              : u"Select * From tbMain M Where M.Year = " +
                                                    Utf8ToWide(std::to_string(BenchYear));
    Copy(days, "tbMain",
         {{"Year", false}, {"Month", false}, {"Day", false}, {"GYear", false}, {"GMonth", false},
          {"GDay", false}, {"MYear", false}, {"MMonth", false}, {"MDay", false}});
    Copy(u"Select * From tbEvent", "tbEvent",
         {{"EID", false}, {"ETitle", true}, {"EDesc", true}, {"Day", false}, {"Month", false},
          {"CType", true}, {"Holiday", false}, {"EState", true}, {"FileN", false}});
  }

  std::vector<int32_t> FirstColumn(const std::u16string& sql, std::vector<std::vector<int32_t>>* rows) override {
    sqlite3_stmt* statement = FConnection.Prepare(WideToUtf8(sql).c_str());
    std::vector<int32_t> firsts;
    size_t bytes = 0;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
      firsts.push_back(sqlite3_column_int(statement, 0));
      if (rows != nullptr) rows->emplace_back();
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const unsigned char* text = sqlite3_column_text(statement, column);
        if (text != nullptr) bytes += std::strlen(reinterpret_cast<const char*>(text));
        if (rows != nullptr) rows->back().push_back(sqlite3_column_int(statement, column));
      }
    }
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE) throw std::runtime_error("sqlite: " + std::string(sqlite3_errmsg(FConnection.DB())));
    (void)bytes;
    return firsts;
  }

 private:
  // The rows of the engine's query into the SQLite table, column by column.
  void Copy(const std::u16string& select, const std::string& table, const std::vector<TCopiedColumn>& columns) {
    std::string names, marks;
    for (const TCopiedColumn& column : columns) {
      names += (names.empty() ? "" : ", ") + std::string(column.Name);
      marks += marks.empty() ? "?" : ", ?";
    }
    sqlite3_stmt* insert = FConnection.Prepare(("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")").c_str());
    TZIXQuery rows;
    rows.SetDatabaseName(CalendarDatabaseName);
    rows.SetSQL(select);
    rows.Open();
    FConnection.Exec("BEGIN");
    for (rows.First(); !rows.Eof(); rows.Next()) {
      for (size_t i = 0; i < columns.size(); ++i) {
        const TField* field = rows.FieldByName(Utf8ToWide(columns[i].Name));
        const int place = int(i + 1);
        if (field->IsNull())
          sqlite3_bind_null(insert, place);
        else if (columns[i].Text)
          sqlite3_bind_text(insert, place, WideToUtf8(field->AsString()).c_str(), -1, SQLITE_TRANSIENT);
        else
          sqlite3_bind_int(insert, place, field->AsInteger());
      }
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("sqlite insert into " + table);
      sqlite3_reset(insert);
    }
    FConnection.Exec("COMMIT");
    sqlite3_finalize(insert);
    rows.Close();
  }

  table_bench::TSQLiteConnection FConnection;
};

// Runs the month view's queries for months on both sides, the side that
// goes first alternating; false when the sides disagree.
bool BenchMonthQueries(int32_t months, bool wholeDayTable) {
  TEngineQueries engine;
  TSQLiteQueries sqlite(wholeDayTable);
  std::vector<double> engineTimes, sqliteTimes;
  size_t events = 0;
  for (int32_t i = 0; i < months; ++i) {
    // Months of 31 and of 30 days in turn.
    const uint16_t month = uint16_t((i * 7) % 12 + 1);
    std::vector<TDayFound> engineDays, sqliteDays;
    auto timeEngine = [&] {
      const TStopwatch::time_point start = TStopwatch::now();
      engineDays = engine.Month(month);
      engineTimes.push_back(MillisecondsSince(start));
    };
    auto timeSQLite = [&] {
      const TStopwatch::time_point start = TStopwatch::now();
      sqliteDays = sqlite.Month(month);
      sqliteTimes.push_back(MillisecondsSince(start));
    };
    if (i % 2 == 0) {
      timeEngine();
      timeSQLite();
    } else {
      timeSQLite();
      timeEngine();
    }
    if (engineDays != sqliteDays) {
      std::fprintf(stderr, "bench_daybook: the month view of %d/%d differs between the sides\n", BenchYear, month);
      return false;
    }
    for (const TDayFound& day : engineDays) events += day.EventIDs.size();
  }
  if (events == 0) {
    std::fprintf(stderr, "bench_daybook: the month views found no events\n");
    return false;
  }
  const double engineMedian = Median(engineTimes), sqliteMedian = Median(sqliteTimes);
  const double ratio = engineMedian / sqliteMedian;
  std::printf("month view queries (32/month)  engine %7.2f ms  sqlite %.2f ms  ratio %.2f  (%d months, %zu events)"
              "  target %.0fx: %s\n",
              engineMedian, sqliteMedian, ratio, months, events, SQLiteRatioTarget,
              Verdict(ratio <= SQLiteRatioTarget));
  return true;
}

int Run(int argc, char** argv, const std::string& sample, const TSizes& sizes) {
  const TBenchFolder folder(sample);
  if (sizes.ColdStarts > 0) BenchColdStart(argv[0], folder.Path(), sizes.ColdStarts);
  // The program's start also opens the calendar database the queries use.
  TDaybookInProcess daybook(argc, argv, folder.Path());
  if (sizes.DaySteps > 0) BenchDaySteps(daybook, sizes.DaySteps);
  if (sizes.Draws > 0) BenchGridAndView(daybook, sizes.Draws);
  return BenchMonthQueries(sizes.QueryMonths, sizes.WholeDayTable) ? 0 : 1;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], bench_support::FirstPaintChildFlag) == 0)
    return RunChild(argc, argv, argv[2]);
  const bool smoke = argc >= 2 && std::strcmp(argv[1], "--smoke") == 0;
  const bool queriesOnly = argc >= 2 && std::strcmp(argv[1], "--queries") == 0;
  const int32_t firstArgument = smoke || queriesOnly ? 2 : 1;
  const std::string sample = WithSlash(argc > firstArgument ? argv[firstArgument] : "build/sample-data/");
  if (!std::filesystem::exists(sample + "Database/DaybookDB.ZIX")) {
    std::fprintf(stderr, "bench_daybook: no sample calendar database in %s (build the sample_data target)\n",
                 sample.c_str());
    return smoke ? SkippedExitCode : 1;
  }
  const int32_t runs = argc > firstArgument + 1 && !smoke ? std::max(1, std::atoi(argv[firstArgument + 1]))
                       : queriesOnly                    ? 36
                                                        : 20;
  // The program's windows, here and in the children, are drawn offscreen.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  try {
    return Run(argc, argv, sample, smoke ? SmokeSizes() : queriesOnly ? QueriesOnlySizes(runs) : FullSizes(runs));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_daybook: %s\n", error.what());
    return 1;
  }
}
