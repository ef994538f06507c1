// Versebook's cold start and verse search on the real verse database.
//
//   bench_versebook [program folder] [runs]
//     (default build/app/Quran/, laid out by ./run.sh; 20 runs)
//
// Cold start: the benchmark starts itself again as a child (offscreen)
// that does what the program does (the application, font substitutes, the
// engine's faces, the three windows on the folder, the main window shown)
// and writes one line when the main window is first painted; the time is
// from the spawn to that line, the median of the runs. The folder's
// Font.ini decides the view: start it once by hand for the default.
//
// Search: each of three words is searched as the search window does (the
// same SQL text through a TZIXQuery on the database) and every row read;
// the same SQL runs through SQLite 3 on a copy of tbAye in memory (UTF-8,
// LIKE with its escape). Both sides must find the same rows. Prints the
// median of the runs of each side and the ratio engine / SQLite.
#include <sqlite3.h>

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/ColdStart.h"
#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "platform/db/Field.h"
#include "platform/os/ProgramSettings.h"
#include "platform/os/Text.h"
#include "platform/ui/FontSubstitutes.h"
#include "programs/EngineFaces.h"
#include "versebook/Versebook.h"

namespace {

using bench_support::Median;
using bench_support::MillisecondsSince;
using TClock = bench_support::TStopwatch;

int RunChild(int argc, char** argv, const std::string& folder) {
  TApplication application(argc, argv);
  InstallFontSubstitutes();
  TQtDialogs dialogs;
  TEngineFaces faces(application, dialogs);
  TVersebookWindows windows = CreateVersebookWindows(application, folder, dialogs);
  if (windows.Main == nullptr || windows.Main->CreateFailed()) return 1;
  bench_support::TFirstPaint firstPaint;
  windows.Main->installEventFilter(&firstPaint);
  application.Run();
  return 1;
}

struct TVerse {
  int32_t AID;
  std::string AText;
  std::string AText2;
};

class TSQLite {
 public:
  TSQLite() {
    if (sqlite3_open(":memory:", &FDB) != SQLITE_OK) throw std::runtime_error("sqlite open");
  }
  ~TSQLite() { sqlite3_close(FDB); }
  TSQLite(const TSQLite&) = delete;
  TSQLite& operator=(const TSQLite&) = delete;

  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(FDB, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error("sqlite: " + message);
    }
  }

  void Load(const std::vector<TVerse>& verses) {
    Exec("CREATE TABLE tbAye (AID INTEGER PRIMARY KEY, SID INTEGER, ANum INTEGER, AText TEXT, AText2 TEXT, "
         "Sejde INTEGER)");
    Exec("BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(FDB, "INSERT INTO tbAye (AID, AText, AText2) VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (const TVerse& verse : verses) {
      sqlite3_bind_int(insert, 1, verse.AID);
      sqlite3_bind_text(insert, 2, verse.AText.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 3, verse.AText2.c_str(), -1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec("COMMIT");
  }

  // The AIDs of the rows, every column read.
  std::vector<int32_t> Select(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDB, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(FDB));
    std::vector<int32_t> ids;
    size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      ids.push_back(sqlite3_column_int(statement, 0));
      for (int column = 1; column < sqlite3_column_count(statement); ++column) {
        const unsigned char* text = sqlite3_column_text(statement, column);
        if (text != nullptr) bytes += std::strlen(reinterpret_cast<const char*>(text));
      }
    }
    sqlite3_finalize(statement);
    (void)bytes;
    return ids;
  }

 private:
  sqlite3* FDB = nullptr;
};

// The AIDs of the engine's rows, every field read.
std::vector<int32_t> EngineSelect(const std::u16string& sql) {
  TZIXQuery query;
  query.SetDatabaseName(VerseDatabaseName);
  query.SetSQL(sql);
  query.Open();
  std::vector<int32_t> ids;
  size_t characters = 0;
  for (query.First(); !query.Eof(); query.Next()) {
    ids.push_back(query.FieldByName(u"AID")->AsInteger());
    for (TField* field : query.FieldList()) characters += field->AsString().size();
  }
  (void)characters;
  return ids;
}

std::vector<TVerse> ReadVerses() {
  TZIXTable table;
  table.SetDatabaseName(VerseDatabaseName);
  table.SetTableName("tbAye");
  table.Open();
  std::vector<TVerse> verses;
  for (table.First(); !table.Eof(); table.Next())
    verses.push_back({table.FieldByName(u"AID")->AsInteger(), WideToUtf8(table.FieldByName(u"AText")->AsString()),
                      WideToUtf8(table.FieldByName(u"AText2")->AsString())});
  return verses;
}

void BenchSearches(const std::string& folder, int32_t runs) {
  ZIXEngineStartup();
  TZIXDatabase database;
  database.SetDatabaseName(VerseDatabaseName);
  database.SetDatabaseFileName(folder + "Database/QuranDB.ZIX");
  database.SetPassword(DatabasePassword(folder + "Versebook.ini"));
  database.Open();
  TSQLite sqlite;
  sqlite.Load(ReadVerses());
  const struct {
    const char* Name;
    std::u16string Typed;
    bool Exact;
  } searches[] = {
      {"rahim (not exact)", u"\u0631\u062D\u06CC\u0645", false},
      {"musa (not exact)", u"\u0645\u0648\u0633\u06CC", false},
      {"al-kitab (exact)", u"\u0671\u0644\u06E1\u0643\u0650\u062A\u064E\u0670\u0628\u064E", true},
  };
  for (const auto& search : searches) {
    const std::u16string sql = VerseSearchSQL(search.Typed, search.Exact);
    std::vector<double> engineTimes, sqliteTimes;
    std::vector<int32_t> engineIds, sqliteIds;
    for (int32_t run = 0; run < runs; ++run) {
      TClock::time_point start = TClock::now();
      engineIds = EngineSelect(sql);
      engineTimes.push_back(MillisecondsSince(start));
      start = TClock::now();
      sqliteIds = sqlite.Select(WideToUtf8(sql));
      sqliteTimes.push_back(MillisecondsSince(start));
    }
    std::sort(engineIds.begin(), engineIds.end());
    std::sort(sqliteIds.begin(), sqliteIds.end());
    if (engineIds != sqliteIds) throw std::runtime_error(std::string(search.Name) + ": the sides disagree");
    const double engine = Median(engineTimes), peer = Median(sqliteTimes);
    std::printf("search %-20s %5zu rows   engine %7.2f ms   sqlite %7.2f ms   ratio %5.2f\n", search.Name,
                engineIds.size(), engine, peer, engine / peer);
  }
  database.Close();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], bench_support::FirstPaintChildFlag) == 0) return RunChild(argc, argv, argv[2]);
  std::string folder = argc >= 2 ? argv[1] : "build/app/Quran/";
  if (folder.back() != '/') folder += '/';
  const int32_t runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 20;
  try {
    std::vector<double> starts;
    for (int32_t run = 0; run < runs; ++run) starts.push_back(bench_support::ColdStartMilliseconds(argv[0], folder));
    std::sort(starts.begin(), starts.end());
    std::printf("cold start to first paint: median %.1f ms (min %.1f, max %.1f, %d runs)\n", Median(starts),
                starts.front(), starts.back(), runs);
    BenchSearches(folder, runs);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_versebook: %s\n", error.what());
    return 1;
  }
  return 0;
}
