// The built sample databases checked from outside, through the zixsql
// shell run as a child process: the shell's file check passes on both
// files; every SQL text the two programs send, written with the line
// breaks they use and filled with representative values, returns the rows
// computed from the sources without the engine; the stored pictures decode;
// the stored city coordinates agree with the fetched GeoNames package.
//
// The expected rows follow the engine's comparison rules: a column
// compared with an integer uses three-valued logic (a NULL never matches),
// a column compared with a string constant two-valued logic (NULL sorts
// below every text, so it passes "<>" and "<"), and LIKE reads a NULL as
// an empty text.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXTable.h"
#include "platform/db/Field.h"
#include "platform/os/File.h"
#include "platform/os/ProgramSettings.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/tools/BuiltSampleData.h"
#include "tests/tools/GeoNamesPlaces.h"
#include "tests/tools/zixsql/ZixsqlRun.h"
#include "tools/sampledb/SampleDbBuilder.h"
#include "tools/sampledb/SampleRows.h"
#include "versebook/VerseText.h"

namespace sample_db_checks_test {

using namespace sampledb;
using zixsql_run::SplitTabs;
using zixsql_run::TShellRun;
using zixsql_run::WriteFileText;

// Checks the built databases from outside, through the zixsql shell run as a child process. The
// SQL the two programs send is compared with rows computed from the sources without the engine.
// TChecked is built once: it parses the sources into TModelTables (column name to printed text),
// copies both databases into a scratch folder and appends user rows and a translation to the
// copies through the engine. For each database, CheckCases joins its cases into one script run
// with --mark --header. ParseResults splits the output by "#n" marks, and result i is matched to
// case i. Each case's Expected lambda runs on the model, in the columns the shell printed, and the
// rows are compared in order or as a multiset, numbers by value.
#define SKIP_CHECKS_WITHOUT_PACKAGES()                                                       \
  if (!FileSystem().FileExists(QuranJsonPath()))                                             \
  GTEST_SKIP() << "data packages not fetched (run scripts/fetch-data.sh); looked in "        \
               << DataCacheFolder()

// Paths are built under the repository data folder ZIX_DATA_DIR.
std::string SourceDataPath(const std::string& name) { return std::string(ZIX_DATA_DIR) + "/" + name; }

// ---- The shell ----

enum class TShellOutput { Plain, Headed };

// Runs zixsql on a database with the arguments after it, the shipped
// password given through the environment setting. Headed output opens
// each statement's result with "#<number>", then its column names.
TShellRun RunShell(const TScratchFolder& folder, const std::string& database,
                   const std::vector<std::string>& arguments, TShellOutput output = TShellOutput::Plain) {
  // The options come first, then the database, then the SQL or dot-command arguments.
  std::vector<std::string> all;
  if (output == TShellOutput::Headed) all = {"--mark", "--header"};
  all.push_back(database);
  all.insert(all.end(), arguments.begin(), arguments.end());
  // The shipped password is handed over as UTF-8 for the environment setting, never on the command
  // line.
  return zixsql_run::RunShell(folder, all, WideToUtf8(std::u16string(ShippedDatabasePassword)).c_str());
}

// A result printed with --header: its column names and rows.
struct TResult {
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
};

// The results of a headed run, one per statement, by the statement's
// number from 0 (the shell counts from 1).
std::map<int32_t, TResult> ParseResults(const std::string& out) {
  std::map<int32_t, TResult> results;
  std::istringstream stream(out);
  std::string line;
  TResult* current = nullptr;
  bool header = false;
  while (std::getline(stream, line)) {
    // Only a "#" followed by digits alone is a mark. A lone "#" fails the size test and is read as
    // data; find_first_not_of returns npos when every character after '#' is a digit.
    if (line.size() > 1 && line[0] == '#' && line.find_first_not_of("0123456789", 1) == std::string::npos) {
      // The shell counts from 1, so "#3" is filed under key 2. The line after a mark is always
      // read as the column names.
      current = &results[std::stoi(line.substr(1)) - 1];
      header = true;
    } else if (current == nullptr) {
      // The failure is recorded and parsing goes on; the line is otherwise dropped.
      ADD_FAILURE() << "output before the first statement's mark: " << line;
    } else if (header) {
      current->Columns = SplitTabs(line);
      header = false;
    } else {
      current->Rows.push_back(SplitTabs(line));
    }
  }
  return results;
}

// The result of a headed run of one statement.
TResult ParseResult(const std::string& out) { return ParseResults(out)[0]; }

// ---- The rows computed without the engine ----

// A row by column name, each value as the shell prints it; a column that
// is absent holds NULL.
using TModelRow = std::map<std::string, std::string>;
using TModelTable = std::vector<TModelRow>;
using TModelTables = std::map<std::string, TModelTable>;

// %.17g prints enough digits to give back the same double. For example, 35.7 becomes
// "35.700000000000003", which SameCell still matches with the shell's shorter form.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The rows of INSERT statements as they are stored: texts as written,
// numbers as their text; the reminders' ManageIns defaults to 0.
void AddInsertRows(TModelTables& tables, const std::vector<TInsertRow>& rows) {
  for (const TInsertRow& insert : rows) {
    TModelRow row;
    // Values are kept as written, numbers included, converted to UTF-8.
    for (size_t i = 0; i < insert.Columns.size(); ++i) row[insert.Columns[i]] = WideToUtf8(insert.Values[i]);
    // Without this the reminders case would see these rows' ManageIns as NULL and drop them, while
    // the table's default lets them match "ManageIns = 0".
    if (insert.Table == "tbToDo" && !row.count("ManageIns")) row["ManageIns"] = "0";
    tables[insert.Table].push_back(row);
  }
}

// Builds the calendar tables in the order the sources list their rows: days, holidays, places, day
// verses, layout, the expanded sample inserts, and finally the user rows file.
TModelTables CalendarModel(const TVerseBook& book, const std::string& userRowsFile) {
  TModelTables tables;
  for (const TDayRow& day : CalendarDays()) {
    tables["tbMain"].push_back({{"Year", std::to_string(day.Year)},   {"Month", std::to_string(day.Month)},
                                {"Day", std::to_string(day.Day)},     {"GYear", std::to_string(day.GYear)},
                                {"GMonth", std::to_string(day.GMonth)}, {"GDay", std::to_string(day.GDay)},
                                {"MYear", std::to_string(day.MYear)}, {"MMonth", std::to_string(day.MMonth)},
                                {"MDay", std::to_string(day.MDay)}});
  }
  // EIDs count from 1 in the holidays file's order, so EID 3 is the third holiday line, which the
  // description case selects.
  int32_t eventID = 0;
  for (const TEventRow& event : ReadHolidays(SourceDataPath("calendar/holidays.tsv"))) {
    tables["tbEvent"].push_back({{"EID", std::to_string(++eventID)},
                                 {"ETitle", WideToUtf8(event.ETitle)},
                                 {"Day", std::to_string(event.Day)},
                                 {"Month", std::to_string(event.Month)},
                                 {"CType", std::string(1, event.CType)},
                                 {"Holiday", std::to_string(event.Holiday)}});
  }
  for (const TPlaceRow& place : ReadPlaces(SourceDataPath("calendar/places.tsv"))) {
    // Each place adds one tbTown row and one tbCity row, with the country fixed at 1.
    tables["tbTown"].push_back(
        {{"TownID", std::to_string(place.TownID)}, {"TownName", WideToUtf8(place.TownName)}, {"CountryID", "1"}});
    tables["tbCity"].push_back({{"CityID", std::to_string(place.CityID)},
                                {"CityName", WideToUtf8(place.CityName)},
                                {"TownID", std::to_string(place.TownID)},
                                {"Latitude", Number(place.Latitude)},
                                {"Longitude", Number(place.Longitude)}});
  }
  for (const TDayVerseRow& verse : DayVerseRows(SourceDataPath("calendar/day-verses.tsv"), book)) {
    tables["tbQuran"].push_back({{"QID", std::to_string(verse.QID)},
                                 {"Subject", WideToUtf8(verse.Subject)},
                                 {"AText", WideToUtf8(verse.AText)},
                                 {"ATrans", WideToUtf8(verse.ATrans)},
                                 {"ANum", std::to_string(verse.ANum)},
                                 {"SName", WideToUtf8(verse.SName)},
                                 {"Tafsir", WideToUtf8(verse.Tafsir)}});
  }
  for (const TLayoutRow& layout : ReadLayoutRows(SourceDataPath("calendar/layout.tsv"))) {
    // Absent layout values are left out of the row, so InColumns and the conditions read them as
    // NULL.
    TModelRow row{{"ID", std::to_string(layout.ID)}};
    auto put = [&row](const char* column, const std::optional<int32_t>& value) {
      if (value) row[column] = std::to_string(*value);
    };
    put("PHeight", layout.PHeight);
    put("PWidth", layout.PWidth);
    put("PLeft", layout.PLeft);
    put("PUp", layout.PUp);
    put("FontSize", layout.FontSize);
    if (layout.FontName) row["FontName"] = WideToUtf8(*layout.FontName);
    if (layout.FontColor) row["FontColor"] = *layout.FontColor;
    tables["tbMainDesign"].push_back(row);
  }
  AddInsertRows(tables, RowsForEveryDay(ReadInsertRows(SourceDataPath("calendar/samples.sql"))));
  // The same user rows AppendRows adds to the calendar copy, so the model and the copy agree.
  AddInsertRows(tables, ReadInsertRows(userRowsFile));
  return tables;
}

// Builds the verse tables from the book. The translation goes only into tbFr1, the one table the
// copy receives it in.
TModelTables VerseModel(const TVerseBook& book, const std::vector<TTranslationRow>& translation) {
  TModelTables tables;
  for (const TSuraRow& sura : book.Suras)
    tables["tbQuran"].push_back({{"SID", std::to_string(sura.SID)}, {"SName", WideToUtf8(sura.SName)}});
  for (const TVerseRow& verse : book.Verses) {
    tables["tbAye"].push_back({{"AID", std::to_string(verse.AID)},
                               {"SID", std::to_string(verse.SID)},
                               {"ANum", std::to_string(verse.ANum)},
                               {"AText", WideToUtf8(verse.AText)},
                               {"AText2", WideToUtf8(verse.AText2)},
                               {"Sejde", verse.Sejde ? "1" : "0"}});
  }
  for (const TTranslationRow& row : translation) {
    tables["tbFr1"].push_back(
        {{"SID", std::to_string(row.SID)}, {"ANum", std::to_string(row.ANum)}, {"AText", WideToUtf8(row.AText)}});
  }
  return tables;
}

// ---- Conditions as the engine evaluates them ----

const std::string* Cell(const TModelRow& row, const std::string& column) {
  const auto found = row.find(column);
  // A null pointer stands for a NULL cell; every condition helper starts from this.
  return found == row.end() ? nullptr : &found->second;
}

// column = number, three-valued: a NULL never matches.
bool IntIs(const TModelRow& row, const std::string& column, int64_t value) {
  const std::string* cell = Cell(row, column);
  // The cell is parsed with stoll, so "07" and "7" both match 7.
  return cell != nullptr && std::stoll(*cell) == value;
}

// column <op> 'text', two-valued: NULL is below every text.
int CompareWithText(const TModelRow& row, const std::string& column, const std::string& text) {
  const std::string* cell = Cell(row, column);
  // Returning -1 for NULL makes "<>" and "<" pass and "=" fail, whatever text it is compared with.
  if (cell == nullptr) return -1;
  const std::u16string left = Utf8ToWide(*cell), right = Utf8ToWide(text);
  // The comparison runs on UTF-16 code units, not UTF-8 bytes, so the order follows char16_t
  // values.
  return left < right ? -1 : left == right ? 0 : 1;
}

// LIKE with "%" and "_" on UTF-16 units; a NULL value is an empty text.
bool LikeFrom(std::u16string_view value, std::u16string_view pattern) {
  // An exhausted pattern matches only an exhausted value.
  if (pattern.empty()) return value.empty();
  if (pattern[0] == u'%') {
    // "%" tries every suffix, the empty one included. With value "ab" and pattern "%b", skip 0
    // compares "ab" with "b" and fails, and skip 1 compares "b" with "b" and matches.
    for (size_t skip = 0; skip <= value.size(); ++skip)
      if (LikeFrom(value.substr(skip), pattern.substr(1))) return true;
    return false;
  }
  // "_" takes any one unit; any other unit must be equal, case included. No character escapes a
  // wildcard.
  if (value.empty() || (pattern[0] != u'_' && pattern[0] != value[0])) return false;
  return LikeFrom(value.substr(1), pattern.substr(1));
}

bool Like(const TModelRow& row, const std::string& column, const std::string& pattern) {
  const std::string* cell = Cell(row, column);
  // NULL reads as empty text, so "%" and "%%" match NULL cells while "a%" does not.
  return LikeFrom(Utf8ToWide(cell ? *cell : std::string()), Utf8ToWide(pattern));
}

// ---- The cases ----

enum class TDatabase { Calendar, Verse };

using TExpect = std::function<TModelTable(const TModelTables&)>;

struct TSqlCase {
  // Used only in failure labels.
  const char* Program;  // who sends it and on what occasion
  // Written without a final semicolon; RunCases adds ";\n" after each case.
  std::string Sql;
  // Runs on the model only when CheckCases compares, so it sees the appended user rows.
  TExpect Expected;
  // Compared in order (the verse windows show rows as returned), else as
  // a multiset.
  bool Ordered = false;
  // A count of rows known beforehand, checked besides the computed rows.
  std::optional<size_t> PinnedCount = std::nullopt;
};

TExpect Where(const std::string& table, std::function<bool(const TModelRow&)> keep) {
  // Keeps the matching rows in model order. A table the model never filled yields no rows rather
  // than an error.
  return [table, keep](const TModelTables& tables) {
    TModelTable rows;
    const auto found = tables.find(table);
    if (found != tables.end())
      std::copy_if(found->second.begin(), found->second.end(), std::back_inserter(rows), keep);
    return rows;
  };
}

TExpect All(const std::string& table) {
  return Where(table, [](const TModelRow&) { return true; });
}

TExpect Rows(TModelTable rows) {
  // Fixed rows hold only the columns listed. Any other column the shell prints reads as NULL in
  // InColumns, so these cases select exactly those columns.
  return [rows](const TModelTables&) { return rows; };
}

// The single quotes of a text doubled and the whole quoted, as the
// programs quote what a user typed.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // For example, O'N becomes 'O''N'.
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// Persian yeh folded to the Arabic yeh the stored titles and names use.
std::string FoldYeh(const std::string& typed) {
  std::u16string text = Utf8ToWide(typed);
  // Only U+06CC is replaced; every other character passes through unchanged.
  std::replace(text.begin(), text.end(), u'\u06CC', u'\u064A');
  return WideToUtf8(text);
}

// The programs' SQL texts break lines with CRLF or with CR alone; the cases keep whichever their
// program uses, so the engine is run on both.
const std::string CRLF = "\r\n";
const std::string CR = "\r";

// The reminders, contacts and timetable a user enters: the shipped tables
// are empty, so the checks add these to a copy of the database.
const char UserRowsSql[] = R"SQL(
INSERT INTO tbToDo (TTitle, TDate, WDate, WTime, TType, TState, DayNum, MonthDay) VALUES ('once due', '1405/09/01', '1405/09/21', '08:00', 1, 1, 0, 0);
INSERT INTO tbToDo (TTitle, WDate, TType, TState) VALUES ('once later', '1405/09/22', 1, 1);
INSERT INTO tbToDo (TTitle, TType, TState) VALUES ('once without a date', 1, 1);
INSERT INTO tbToDo (TTitle, TType, TState) VALUES ('daily', 2, 1);
INSERT INTO tbToDo (TTitle, TType, TState) VALUES ('daily, off', 2, 0);
INSERT INTO tbToDo (TTitle, TType, TState, ManageIns) VALUES ('daily, managed', 2, 1, 1);
INSERT INTO tbToDo (TTitle, TType, TState, DayNum) VALUES ('weekly on Friday', 3, 1, 6);
INSERT INTO tbToDo (TTitle, TType, TState, DayNum) VALUES ('weekly on Saturday', 3, 1, 0);
INSERT INTO tbToDo (TTitle, TType, TState, MonthDay) VALUES ('monthly on the 21st', 4, 1, 21);
INSERT INTO tbToDo (TTitle, TType, TState, MonthDay) VALUES ('monthly on the 7th', 4, 1, 7);
INSERT INTO tbPhoneBook (PersonID, FName, LName, Tel1, Tel2, Mobile1, GroupID, PType) VALUES (1, 'علي', 'رضايي', '02188001122', '02166001122', '09121234567', 1, 0);
INSERT INTO tbPhoneBook (PersonID, FName, LName, Tel1, Mobile1, Mobile2, GroupID, PType) VALUES (2, 'علیرضا', 'O''Neil', '03132223344', '09131112233', '09351112233', 2, 0);
INSERT INTO tbPhoneBook (PersonID, LName, Tel2, Mobile2, GroupID, PType) VALUES (3, 'بدون نام', '02133445566', '09121230000', 2, 1);
INSERT INTO tbPhoneBook (PersonID, FName, GroupID) VALUES (4, 'عليرضا', 1);
INSERT INTO tbSchedule (SID, SDay, STitle, BTime, ETime) VALUES (1, 0, 'morning', '08:00', '10:00');
INSERT INTO tbSchedule (SID, SDay, STitle, BTime, ETime) VALUES (2, 0, 'noon', '10:00', '12:00');
INSERT INTO tbSchedule (SID, SDay, STitle, BTime, ETime) VALUES (3, 1, 'other day', '09:00', '11:00');
INSERT INTO tbSchedule (SID, SDay, STitle, ETime) VALUES (4, 0, 'no start', '11:30');
INSERT INTO tbSchedule (SID, SDay, STitle, BTime, ETime) VALUES (5, 0, 'afternoon', '13:00', '15:00');
)SQL";

// A translation with a quote, Persian text and a verse 0, in tbFr1 of the
// copy of the verse database.
const std::string TranslationText =
    "1|1|\xD8\xA8\xD9\x87 \xD9\x86\xD8\xA7\xD9\x85 \xD8\xAE\xD8\xAF\xD8\xA7\xDB\x8C 'x'\n"
    "1|2|second\n2|0|opening\n2|1|first of two\n";

// A column of the shipped settings row: the start-up's and the settings
// window's parameters.
std::string SettingsValue(const TModelTables& tables, const std::string& column) {
  // Reads the first row of tbProperty; at() throws when the table, its first row or the column is
  // missing.
  return tables.at("tbProperty").at(0).at(column);
}

const TModelRow& DayOfSolar(const TModelTables& tables, int year, int month, int day) {
  // A linear scan over every day row; a date the table lacks throws.
  for (const TModelRow& row : tables.at("tbMain"))
    if (IntIs(row, "Year", year) && IntIs(row, "Month", month) && IntIs(row, "Day", day)) return row;
  throw std::runtime_error("no such day");
}

// The first day of a solar year on which a lunar or Gregorian month and
// day fall.
const TModelRow& FirstDayWith(const TModelTables& tables, int solarYear, const std::string& monthColumn,
                              const std::string& dayColumn, int month, int day) {
  // Day rows are in calendar order, so the first match is the earliest such day in that solar
  // year.
  for (const TModelRow& row : tables.at("tbMain"))
    if (IntIs(row, "Year", solarYear) && IntIs(row, monthColumn, month) && IntIs(row, dayColumn, day)) return row;
  throw std::runtime_error("no such day");
}

std::vector<TSqlCase> CalendarCases(const TModelTables& tables);
std::vector<TSqlCase> VerseCases(const TVerseBook& book);

// Appends rows to the tables of a database file through table components,
// as the programs' editors post them (columns not named are left to the
// table's defaults): one component and one transaction per table, since a
// commit per row would sync the file each time.
void AppendRows(const std::string& file, const std::vector<TInsertRow>& rows) {
  // A name of its own, distinct from the one TBuiltDatabase uses.
  static constexpr char Name[] = "SAMPLEDB_CHECKS_COPY";
  // Started here because this runs before any reader in this file opens a database.
  ZIXEngineStartup();
  TZIXDatabase database;
  database.SetDatabaseName(Name);
  database.SetDatabaseFileName(file);
  database.SetPassword(std::u16string(ShippedDatabasePassword));
  database.Open();
  std::map<std::string, std::vector<const TInsertRow*>> byTable;
  // Rows are grouped by table, and each table keeps the order the rows were given in.
  for (const TInsertRow& row : rows) byTable[row.Table].push_back(&row);
  for (const auto& [tableName, tableRows] : byTable) {
    TZIXTable table;
    table.SetDatabaseName(Name);
    table.SetTableName(tableName);
    table.Open();
    // All rows of one table are posted inside one transaction and committed together.
    database.StartTransaction();
    for (const TInsertRow* row : tableRows) {
      table.Append();
      for (size_t i = 0; i < row->Columns.size(); ++i) {
        TField& field = *table.FieldByName(AnsiToWide(row->Columns[i]));
        // Non-text values go in through SetAsLargeInt; every non-text value in the user rows and
        // the translation is an integer.
        if (row->IsText[i])
          field.SetAsString(row->Values[i]);
        else
          field.SetAsLargeInt(std::stoll(WideToUtf8(row->Values[i])));
      }
      table.Post();
    }
    database.Commit();
    table.Close();
  }
  database.Close();
}

// The rows of a translation as rows of tbFr1.
std::vector<TInsertRow> TranslationInserts(const std::vector<TTranslationRow>& translation) {
  std::vector<TInsertRow> rows;
  for (const TTranslationRow& row : translation)
    rows.push_back({"tbFr1", {"SID", "ANum", "AText"}, {Utf8ToWide(std::to_string(row.SID)),
                    Utf8ToWide(std::to_string(row.ANum)), row.AText}, {false, false, true}});
  return rows;
}

// The shared build of the sample data, and copies of its databases in a
// scratch folder with what a user adds: the rows above in the calendar
// database, a translation in tbFr1 of the verse database.
struct TChecked {
  // The folder that holds the user rows file and both database copies, and the folder the shell
  // runs in.
  TScratchFolder Folder;
  TVerseBook Book;
  TModelTables Calendar;
  TModelTables Verse;
  std::string UserCalendarFile;
  std::string UserVerseFile;

  TChecked() {
    // The user rows file is written first because CalendarModel reads it.
    const std::string userRowsFile = Folder.File("user-rows.sql");
    WriteFileText(userRowsFile, UserRowsSql);
    // The book must be read before ParseTranslation, which needs its VerseCounts.
    Book = ReadVerseBook(QuranJsonPath(), ReadProstrationPlaces(SourceDataPath("quran/prostration.tsv")));
    const std::vector<TTranslationRow> translation = ParseTranslation(TranslationText, Book.VerseCounts);
    Calendar = CalendarModel(Book, userRowsFile);
    Verse = VerseModel(Book, translation);
    UserCalendarFile = Folder.File("DaybookUser.ZIX");
    UserVerseFile = Folder.File("QuranUser.ZIX");
    // copy_file fails on an existing target; Folder is new, so both copies are fresh. Calling File
    // also makes the shared build if none exists yet.
    std::filesystem::copy_file(File(CalendarDatabaseFile), UserCalendarFile);
    std::filesystem::copy_file(File(VerseDatabaseFile), UserVerseFile);
    // Rows are appended to the copies only, so the shared build stays as built for the other
    // tests.
    AppendRows(UserCalendarFile, ReadInsertRows(userRowsFile));
    AppendRows(UserVerseFile, TranslationInserts(translation));
  }

  // A file of the shared build's run folder.
  static std::string File(const char* runFile) {
    // Makes the shared build on first use.
    return built_sample_data::BuiltSampleFolder().File(runFile);
  }
};

const TChecked& Checked() {
  // Built once per process, by the first test that needs it. Tests skipped for missing packages
  // never build it.
  static const TChecked checked;
  return checked;
}

// The expected rows in the columns the shell named, a column the model
// lacks as NULL.
std::vector<std::vector<std::string>> InColumns(const TModelTable& rows, const std::vector<std::string>& columns) {
  std::vector<std::vector<std::string>> cells;
  for (const TModelRow& row : rows) {
    std::vector<std::string> line;
    for (const std::string& column : columns) {
      const std::string* cell = Cell(row, column);
      // Cells come out in the shell's column order; a column the model lacks prints as "NULL".
      line.push_back(cell == nullptr ? "NULL" : *cell);
    }
    cells.push_back(line);
  }
  return cells;
}

bool ParsesAsNumber(const std::string& text, double& value) {
  // Rejects empty text and partial parses. For example, "12:00" stops at ':' and "1405/09/21" at
  // '/', so such values compare only as text.
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// Numbers compare by value (the shell prints floats in their shortest
// form); an empty text is stored as NULL.
bool SameCell(const std::string& got, const std::string& expected) {
  // An expected empty text matches a printed NULL, since empty text is stored as NULL.
  if (got == expected || (got == "NULL" && expected.empty())) return true;
  double a = 0, b = 0;
  // The tolerance scales with the expected value. For example, 35.700000000000003 and 35.7 differ
  // by about 4e-15, far inside 1e-9 times 35.7.
  return ParsesAsNumber(got, a) && ParsesAsNumber(expected, b) && std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

bool SameRow(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  if (got.size() != expected.size()) return false;
  for (size_t i = 0; i < got.size(); ++i)
    if (!SameCell(got[i], expected[i])) return false;
  return true;
}

std::string RowText(const std::vector<std::string>& row) {
  std::string text;
  // Each cell is cut to 60 characters to keep failure messages readable.
  for (const std::string& cell : row) text += (text.empty() ? "" : " | ") + cell.substr(0, 60);
  return text;
}

// Compares the rows the shell printed with the expected ones, in order or
// as multisets (each expected row matched once).
void ExpectSameRows(const TResult& got, const std::vector<std::vector<std::string>>& expected, bool ordered,
                    const std::string& label) {
  // With unequal counts the comparison stops here, returning from this function only.
  ASSERT_EQ(got.Rows.size(), expected.size()) << label;
  if (ordered) {
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_TRUE(SameRow(got.Rows[i], expected[i]))
          << label << "\nrow " << i << ": " << RowText(got.Rows[i]) << "\nexpected: " << RowText(expected[i]);
    return;
  }
  // Each printed row claims the first unused equal expected row. With equal counts and every
  // printed row matched, every expected row has been used once.
  std::vector<bool> used(expected.size(), false);
  for (const std::vector<std::string>& row : got.Rows) {
    bool matched = false;
    for (size_t i = 0; i < expected.size() && !matched; ++i)
      if (!used[i] && SameRow(row, expected[i])) used[i] = matched = true;
    EXPECT_TRUE(matched) << label << "\nunexpected row: " << RowText(row);
  }
}

std::string DatabaseFileOf(const TChecked& checked, TDatabase database) {
  return database == TDatabase::Calendar ? checked.UserCalendarFile : checked.UserVerseFile;
}

// The cases of one database run as one script, statement i being case i:
// the shell prints each result after its number.
std::map<int32_t, TResult> RunCases(const TChecked& checked, TDatabase database, const std::vector<TSqlCase>& cases) {
  std::string script;
  // Statement i is numbered i+1 by the shell, and ParseResults files it back under i.
  for (const TSqlCase& c : cases) script += c.Sql + ";\n";
  // The whole script is one argument, run against the user copy of the chosen database.
  const TShellRun run = RunShell(checked.Folder, DatabaseFileOf(checked, database), {script}, TShellOutput::Headed);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  return ParseResults(run.Out);
}

std::string Escaped(const std::string& sql) {
  std::string text;
  // Makes CR and LF visible in failure labels, so a case's line breaks can be seen.
  for (char c : sql) text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
  return text;
}

void CheckCases(TDatabase database, const std::vector<TSqlCase>& cases, const TModelTables& tables) {
  // Runs every case of one database in a single shell run, then judges each result by its index.
  std::map<int32_t, TResult> results = RunCases(Checked(), database, cases);
  for (size_t i = 0; i < cases.size(); ++i) {
    const TSqlCase& c = cases[i];
    const std::string label = "statement " + std::to_string(i) + ", " + c.Program + "\n  " + Escaped(c.Sql);
    const auto found = results.find(int32_t(i));
    // No entry means the shell printed no mark for that statement; the other cases are still
    // judged.
    if (found == results.end()) {
      ADD_FAILURE() << label << "\nnot run";
      continue;
    }
    if (c.PinnedCount) {
      // A known row count is checked besides the model's rows, so a model and a database that both
      // went wrong in the same way would not pass.
      EXPECT_EQ(found->second.Rows.size(), *c.PinnedCount) << label;
    }
    // The expected rows are taken in the shell's columns, so "SELECT *" and explicit column lists
    // both work.
    ExpectSameRows(found->second, InColumns(c.Expected(tables), found->second.Columns), c.Ordered, label);
  }
}

// ---- Calendar cases ----

std::vector<TSqlCase> SolarToLunarCases() {
  auto text = [](int year, int month, int day) {
    return "Select GYear, GMonth, GDay From tbMain M" + CRLF + "Where M.Day = " + std::to_string(day) + CRLF +
           "and M.Month = " + std::to_string(month) + CRLF + "and M.Year = " + std::to_string(year);
  };
  auto day = [](int year, int month, int dayOfMonth) {
    return Where("tbMain", [=](const TModelRow& row) {
      return IntIs(row, "Year", year) && IntIs(row, "Month", month) && IntIs(row, "Day", dayOfMonth);
    });
  };
  // The first two cases fix known dates. The rest take their expected rows from the model: the
  // table's first and last days, a leap day, a 30 Esfand that a common year lacks, and a day
  // before the table, which returns nothing.
  return {
      {"lunar date of 1405/09/21", text(1405, 9, 21),
       Rows({{{"GYear", "1448"}, {"GMonth", "7"}, {"GDay", "3"}}})},
      {"lunar date of 1403/01/01", text(1403, 1, 1),
       Rows({{{"GYear", "1445"}, {"GMonth", "9"}, {"GDay", "10"}}})},
      {"lunar date of the first day", text(1300, 1, 1), day(1300, 1, 1)},
      {"lunar date of the last day", text(1500, 12, 29), day(1500, 12, 29)},
      {"lunar date of a leap day", text(1403, 12, 30), day(1403, 12, 30)},
      {"lunar date of a day a common year lacks", text(1404, 12, 30), Rows({})},
      {"lunar date before the table", text(1299, 12, 29), Rows({})},
  };
}

std::vector<TSqlCase> HolidayCases() {
  auto solarMonth = [](int month) {
    // Selects Holiday and Day for the solar holidays of one month.
    return "SELECT E.Holiday, E.Day From tbEvent E" + CRLF + "Where E.Month = " + std::to_string(month) + CRLF +
           "And E.CType = 's'" + CRLF + "And E.Holiday = 1";
  };
  auto lunarDay = [](int month, int day) {
    return "SELECT E.Holiday From tbEvent E" + CRLF + "Where E.Day = " + std::to_string(day) + CRLF +
           "And E.Month = " + std::to_string(month) + CRLF + "And E.CType = 'g'" + CRLF + "And E.Holiday = 1";
  };
  auto holidays = [](char type, int month, int day) {
    // Day 0 stands for any day of the month.
    return Where("tbEvent", [=](const TModelRow& row) {
      return IntIs(row, "Month", month) && (day == 0 || IntIs(row, "Day", day)) &&
             CompareWithText(row, "CType", std::string(1, type)) == 0 && IntIs(row, "Holiday", 1);
    });
  };
  TModelTable farvardin;
  // Farvardin's holidays are fixed here as days 1, 2, 3, 4, 12 and 13, independently of the
  // holidays file.
  for (const char* day : {"1", "2", "3", "4", "12", "13"}) farvardin.push_back({{"Holiday", "1"}, {"Day", day}});
  return {
      {"month grid: Farvardin's solar holidays", solarMonth(1), Rows(farvardin)},
      {"month grid: Esfand's solar holidays", solarMonth(12), holidays('s', 12, 0)},
      {"month grid: Khordad's solar holidays", solarMonth(3), holidays('s', 3, 0)},
      {"month grid: a month without solar holidays", solarMonth(2), Rows({})},
      {"month grid: a lunar holiday", lunarDay(1, 10), holidays('g', 1, 10)},
      {"month grid: the last day of Safar", lunarDay(2, 30), holidays('g', 2, 30)},
      {"month grid: a lunar day without a holiday", lunarDay(1, 11), Rows({})},
  };
}

std::vector<TSqlCase> EventCases(const TModelTables& tables) {
  // The day's events, where a deleted mark of NULL passes "<>".
  auto dayEvents = [](int day, int month, char type) {
    // EState is compared with a quoted constant, so rows whose EState is NULL pass "<>" by the
    // two-valued rule.
    return "SELECT E.EID, E.ETitle, E.Holiday From tbEvent E" + CRLF + "Where (E.Day = " + std::to_string(day) +
           CRLF + ")And (E.Month = " + std::to_string(month) + CRLF + ")And (E.EState <> " +
           Quoted("\xD8\xAD\xD8\xB0\xD9\x81\xD9\x8A") + CRLF + ")And E.CType = " + Quoted(std::string(1, type));
  };
  auto dayEventRows = [](int day, int month, char type) {
    return Where("tbEvent", [=](const TModelRow& row) {
      return IntIs(row, "Day", day) && IntIs(row, "Month", month) &&
             CompareWithText(row, "EState", "\xD8\xAD\xD8\xB0\xD9\x81\xD9\x8A") != 0 &&
             CompareWithText(row, "CType", std::string(1, type)) == 0;
    });
  };
  // The event list of a solar day: its own events and those of its lunar
  // and Gregorian dates.
  auto monthList = [](const TModelRow& day) {
    auto part = [&](const char* month, const char* dayColumn, const char* type) {
      // Within a part the lines break with CR alone and between parts with CRLF, and the values
      // are read from the day's model row.
      return "(E.Month = " + day.at(month) + CR + "and E.Day = " + day.at(dayColumn) + CR + "and E.CType = '" +
             type + "')";
    };
    return "SELECT E.* From tbEvent E" + CRLF + "Where " + part("Month", "Day", "s") + CRLF + "or " +
           part("GMonth", "GDay", "g") + CRLF + "or " + part("MMonth", "MDay", "m");
  };
  auto monthListRows = [](const TModelRow& day) {
    return Where("tbEvent", [day](const TModelRow& row) {
      auto on = [&](const char* month, const char* dayColumn, const char* type) {
        return IntIs(row, "Month", std::stoi(day.at(month))) && IntIs(row, "Day", std::stoi(day.at(dayColumn))) &&
               CompareWithText(row, "CType", type) == 0;
      };
      // An event matches when any of the three dates of the day fits, each with its own CType.
      return on("Month", "Day", "s") || on("GMonth", "GDay", "g") || on("MMonth", "MDay", "m");
    });
  };
  auto solarOfOther = [](const char* prefix, int day, int month, int year) {
    const std::string p(prefix);
    return "SELECT M.Day, M.Month, M.Year From tbMain M" + CR + "Where M." + p + "Day = " + std::to_string(day) +
           CR + "And M." + p + "Month = " + std::to_string(month) + CR + "And M." + p +
           "Year = " + std::to_string(year);
  };
  auto solarOfOtherRows = [](const char* prefix, int day, int month, int year) {
    const std::string p(prefix);
    return Where("tbMain", [=](const TModelRow& row) {
      return IntIs(row, p + "Day", day) && IntIs(row, p + "Month", month) && IntIs(row, p + "Year", year);
    });
  };
  // These are references into the model held by Checked, which lives as long as the process.
  const TModelRow& newYear = DayOfSolar(tables, 1404, 1, 1);
  const TModelRow& ashura = FirstDayWith(tables, 1404, "GMonth", "GDay", 1, 10);
  const TModelRow& january = FirstDayWith(tables, 1403, "MMonth", "MDay", 1, 1);
  const std::string searched = FoldYeh("\xD8\xB9\xDB\x8C\xD8\xAF");  // "eid", typed with the Persian yeh
  auto titleSearch = [](const std::string& typed) {
    return "SELECT E.* From tbEvent E" + CR + "Where E.ETitle Like " + Quoted("%" + typed + "%");
  };
  auto titleRows = [](const std::string& typed) {
    return Where("tbEvent", [typed](const TModelRow& row) { return Like(row, "ETitle", "%" + typed + "%"); });
  };
  return {
      {"events tab: the day's solar events", dayEvents(1, 1, 's'), dayEventRows(1, 1, 's')},
      {"events tab: the day's lunar events", dayEvents(10, 1, 'g'), dayEventRows(10, 1, 'g')},
      {"events tab: the day's Gregorian events", dayEvents(25, 12, 'm'),
       dayEventRows(25, 12, 'm')},
      {"events tab: the event list of New Year's day", monthList(newYear),
       monthListRows(newYear)},
      {"events tab: the event list of Ashura in 1404", monthList(ashura),
       monthListRows(ashura)},
      {"events tab: the event list of 1 January in 1403", monthList(january),
       monthListRows(january)},
      {"events tab: an event's description",
       "SELECT E.EDesc, E.ETitle, E.FileN From tbEvent E" + CRLF + "Where E.EID = 3",
       Where("tbEvent", [](const TModelRow& row) { return IntIs(row, "EID", 3); })},
      {"events tab: the saving advice of the day",
       "SELECT E.* From tbPrEvent E" + CRLF + "Where E.CType = 's'" + CRLF + "and E.Day = 1" + CRLF +
           "And E.Month = 1",
       Where("tbPrEvent",
             [](const TModelRow& row) {
               return CompareWithText(row, "CType", "s") == 0 && IntIs(row, "Day", 1) && IntIs(row, "Month", 1);
             })},
      {"event search: the solar date of a lunar event", solarOfOther("G", 10, 1, 1446),
       solarOfOtherRows("G", 10, 1, 1446)},
      {"event search: the solar date of 2026-12-12", solarOfOther("M", 12, 12, 2026),
       Rows({{{"Day", "21"}, {"Month", "9"}, {"Year", "1405"}}})},
      {"event search: titles with a word", titleSearch(searched), titleRows(searched)},
      {"event search: a quote in the text", titleSearch("'"), titleRows("'")},
      {"event search: an empty text", titleSearch(""), titleRows("")},
      {"album: the months' saving advice",
       "SELECT E.* From tbPrEvent E" + CR + "Where E.Month = 1",
       Where("tbPrEvent", [](const TModelRow& row) { return IntIs(row, "Month", 1); })},
  };
}

std::vector<TSqlCase> SettingsCases(const TModelTables& tables) {
  // The query values come from the shipped settings row, so the cases follow whatever city and
  // province it names.
  const std::string city = SettingsValue(tables, "CityID");
  const std::string town = SettingsValue(tables, "TownID");
  auto byColumn = [](const char* table, const char* column, const std::string& value) {
    // The value is parsed as an integer and matched with the three-valued IntIs.
    return Where(table, [=](const TModelRow& row) { return IntIs(row, column, std::stoll(value)); });
  };
  return {
      {"start-up: the city's name",
       "SELECT C.CityName From tbCity C" + CRLF + "Where CityID = " + city, byColumn("tbCity", "CityID", city)},
      {"start-up: an unknown city", "SELECT C.CityName From tbCity C" + CRLF + "Where CityID = 0",
       Rows({})},
      {"layout: the design rows", "Select * From tbMainDesign", All("tbMainDesign")},
      {"layout: the background",
       "SELECT B.FileN, B.BackColor From tbBackground B" + CR + "where B.id = 1", byColumn("tbBackground", "id", "1")},
      {"settings: the countries", "SELECT * From tbCountry", All("tbCountry")},
      {"settings: the backgrounds", "SELECT id, Title From tbBackground", All("tbBackground")},
      {"settings: the provinces", "SELECT * From tbTown" + CRLF + "Where CountryID = 1",
       byColumn("tbTown", "CountryID", "1")},
      {"settings: the cities of the province",
       "SELECT CityID, CityName From tbCity" + CRLF + "Where TownID = " + town, byColumn("tbCity", "TownID", town)},
      {"settings: the city's position",
       "SELECT Latitude, Longitude From tbCity" + CRLF + "Where CityID = " + city, byColumn("tbCity", "CityID", city)},
      {"settings: the position of 'other'",
       "SELECT Latitude, Longitude From tbCity" + CRLF + "Where CityID = 0", Rows({})},
      {"album: the albums", "SELECT * From tbAlbum", All("tbAlbum")},
  };
}

std::vector<TSqlCase> SectionCases() {
  const struct {
    const char* Alias;
    const char* Table;
    const char* Key;
  } sections[] = {{"Q", "tbQuran", "QID"},    {"H", "tbHadis", "HID"},    {"Q", "tbQA", "QID"},
                  {"A", "tbAhkam", "HokmID"}, {"M", "tbMoshavere", "MID"}, {"S", "tbSokhan", "SID"},
                  {"V", "tbVelayat", "VID"},  {"S", "tbShohada", "SID"}};
  std::vector<TSqlCase> cases;
  for (const auto& section : sections) {
    // Keys 1, 2 and 367 are tried on each section table; a key without a row expects none.
    for (int key : {1, 2, 367}) {
      const std::string alias = section.Alias;
      cases.push_back({"day sections: the day's row",
                       "SELECT " + alias + ".* From " + section.Table + " " + alias + CRLF + "Where " + alias + "." +
                           section.Key + " = " + std::to_string(key),
                       Where(section.Table, [key, column = std::string(section.Key)](const TModelRow& row) {
                         return IntIs(row, column, key);
                       })});
    }
  }
  // DayNum 0, 3 and 6 each select one of three weekday columns of tbDoa.
  for (const auto& [column, dayNum] : {std::pair<const char*, int>{"Doa", 0}, {"Namaz", 3}, {"Ziyarat", 6}}) {
    cases.push_back({"deeds tab: the weekday's text",
                     std::string("SELECT D.Day, D.") + column + " From tbDoa D" + CRLF +
                         "Where D.DayNum = " + std::to_string(dayNum),
                     Where("tbDoa", [dayNum = dayNum](const TModelRow& row) { return IntIs(row, "DayNum", dayNum); })});
  }
  for (const auto& [month, day] : {std::pair<int, int>{9, 1}, {1, 5}, {2, 1}}) {
    cases.push_back({"deeds tab: the lunar day's and month's deeds",
                     "SELECT A.* From tbAmal A" + CRLF + "Where A.Month = " + std::to_string(month) + CR +
                         "and A.Day in(0," + std::to_string(day) + ")",
                     Where("tbAmal", [month = month, day = day](const TModelRow& row) {
                       // "in(0, d)" returns the month's own rows (day 0) together with the rows of
                       // day d.
                       return IntIs(row, "Month", month) && (IntIs(row, "Day", 0) || IntIs(row, "Day", day));
                     })});
  }
  return cases;
}

std::vector<TSqlCase> UserTableCases() {
  // The start-up's reminders of 1405/09/21, a Friday (weekday 6).
  const std::string reminders = "Select * From tbToDo" + CRLF + "Where (TState = 1)" + CRLF +
                                "and (((TType = 1) and (WDate = " + Quoted("1405/09/21") + "))" + CRLF +
                                "or (TType = 2)" + CRLF + "or ((TType = 3) and (DayNum = 6))" + CRLF +
                                "or ((TType = 4) and (MonthDay = 21)))" + CRLF + "and (ManageIns = 0)";
  auto due = [](const TModelRow& row) {
    // 'once due' matches by its WDate. 'daily, off' fails on TState and 'daily, managed' on
    // ManageIns. The Friday and 21st rows match, the Saturday and 7th rows do not.
    return IntIs(row, "TState", 1) &&
           ((IntIs(row, "TType", 1) && CompareWithText(row, "WDate", "1405/09/21") == 0) || IntIs(row, "TType", 2) ||
            (IntIs(row, "TType", 3) && IntIs(row, "DayNum", 6)) ||
            (IntIs(row, "TType", 4) && IntIs(row, "MonthDay", 21))) &&
           IntIs(row, "ManageIns", 0);
  };
  // The phone book's filter as the tab builds it from the typed text T.
  auto phone = [](int field, const std::string& typed, int group) {
    const std::string t = FoldYeh(typed);
    const std::string filters[] = {
        "FName Like " + Quoted(t + "%"), "LName Like " + Quoted(t + "%"),
        "(Tel1 Like " + Quoted(t + "%") + ")" + "or (Tel2 Like " + Quoted(t + "%") + ")",
        "(Mobile1 Like " + Quoted(t + "%") + ")" + "or (Mobile2 Like " + Quoted(t + "%") + ")"};
    // The field index from 0 to 3 selects first name, last name, the two telephones or the two
    // mobiles.
    std::string filter = filters[field];
    // The group is added as plain text after the filter; phoneRows models how it binds.
    if (group != 0) filter += CRLF + "And GroupID = " + std::to_string(group);
    return "SELECT * FROM tbPhoneBook WHERE " + filter;
  };
  auto phoneRows = [](int field, const std::string& typed, int group) {
    const std::string pattern = FoldYeh(typed) + "%";
    return Where("tbPhoneBook", [=](const TModelRow& row) {
      const char* columns[][2] = {{"FName", nullptr}, {"LName", nullptr}, {"Tel1", "Tel2"}, {"Mobile1", "Mobile2"}};
      const bool inGroup = group == 0 || IntIs(row, "GroupID", group);
      // The group is joined to the filter without parentheses, and AND
      // binds before OR: with two columns the group limits only the
      // second.
      if (columns[field][1] == nullptr) return Like(row, columns[field][0], pattern) && inGroup;
      return Like(row, columns[field][0], pattern) || (Like(row, columns[field][1], pattern) && inGroup);
    });
  };
  // The timetable's overlap test of a new block 09:00-10:30 on Saturday.
  const std::string overlap = "SELECT S.SID From tbSchedule S" + CRLF + "Where (((S.BTime < " + Quoted("09:00") +
                              ") and (S.ETime > " + Quoted("09:00") + "))" + CRLF + "or ((S.BTime < " +
                              Quoted("10:30") + ") and (S.ETime > " + Quoted("10:30") + ")))" + CRLF +
                              "and (S.SDay = 0)";
  // Times are zero-padded "HH:MM" texts, so text order is time order. Row 'no start' has NULL
  // BTime, which passes "<" by the two-valued rule: NULL < '10:30' and '11:30' > '10:30', so it
  // overlaps along with 'morning' and 'noon'.
  auto overlapping = [](const TModelRow& row) {
    auto covers = [&](const std::string& time) {
      return CompareWithText(row, "BTime", time) < 0 && CompareWithText(row, "ETime", time) > 0;
    };
    return (covers("09:00") || covers("10:30")) && IntIs(row, "SDay", 0);
  };
  const std::string ali = "\xD8\xB9\xD9\x84\xDB\x8C";  // typed with the Persian yeh
  return {
      {"start-up: today's reminders", reminders, Where("tbToDo", due)},
      {"phone book: first names", phone(0, ali, 0), phoneRows(0, ali, 0)},
      {"phone book: first names in a group", phone(0, ali, 1), phoneRows(0, ali, 1)},
      {"phone book: last names with a quote", phone(1, "O'N", 0), phoneRows(1, "O'N", 0)},
      {"phone book: telephones", phone(2, "021", 0), phoneRows(2, "021", 0)},
      {"phone book: telephones in a group", phone(2, "021", 2), phoneRows(2, "021", 2)},
      {"phone book: mobiles", phone(3, "0912", 0), phoneRows(3, "0912", 0)},
      {"phone book: an empty text", phone(0, "", 0), phoneRows(0, "", 0)},
      {"timetable: blocks that overlap", overlap, Where("tbSchedule", overlapping)},
  };
}

std::vector<TSqlCase> CalendarCases(const TModelTables& tables) {
  std::vector<TSqlCase> cases;
  // Case order here sets the statement numbers CheckCases pairs with results.
  for (std::vector<TSqlCase> group : {SolarToLunarCases(), HolidayCases(), EventCases(tables), SettingsCases(tables),
                                      SectionCases(), UserTableCases()})
    std::move(group.begin(), group.end(), std::back_inserter(cases));
  return cases;
}

// ---- Verse cases ----

std::vector<TSqlCase> VerseCases(const TVerseBook& book) {
  std::vector<TSqlCase> cases;
  // The verse rows of a sura, its verse 0 included.
  const std::map<int, size_t> suraRows = {{1, 7}, {2, 287}, {9, 129}, {114, 7}};
  for (const auto& [sura, count] : suraRows) {
    cases.push_back({"main window: the sura's verses",
                     "SELECT A.* From tbAye A" + CR + "Where (A.SID = " + std::to_string(sura) + ")",
                     Where("tbAye", [sura = sura](const TModelRow& row) { return IntIs(row, "SID", sura); }), true,
                     count});
    cases.push_back({"main window: the sura's translation",
                     "SELECT T.* From tbFr1 T" + CR + "Where (T.SID = " + std::to_string(sura) + ")",
                     Where("tbFr1", [sura = sura](const TModelRow& row) { return IntIs(row, "SID", sura); })});
  }
  // (2, 0) asks for a verse 0, which the translation text supplies.
  for (const auto& [sura, verse] : {std::pair<int, int>{1, 1}, {2, 0}, {2, 2}}) {
    cases.push_back({"search: the hit's translation",
                     "SELECT T.* From tbFr1 T" + CR + "Where (T.SID = " + std::to_string(sura) +
                         ") and (T.ANum = " + std::to_string(verse) + ")",
                     Where("tbFr1", [sura = sura, verse = verse](const TModelRow& row) {
                       return IntIs(row, "SID", sura) && IntIs(row, "ANum", verse);
                     })});
  }
  // Typed texts and the verses found with and without diacritics.
  const struct {
    std::u16string Text;
    std::optional<size_t> Exact, Loose;
  } searches[] = {{u"\u0631\u062D\u06CC\u0645", 0, 227},
                  {u"\u0645\u0648\u0633\u06CC", 0, 131},
                  {u"\u0671\u0644\u06E1\u0643\u0650\u062A\u064E\u0670\u0628\u064E", 75, 162},
                  {u"'", std::nullopt, std::nullopt}};
  for (const auto& search : searches) {
    const std::u16string& text = search.Text;
    // q is the folded text, matched against AText. d is further passed through DelErab and matched
    // against AText2 in the loose search.
    const std::string q = WideToUtf8(versebook::FoldLetters(text));
    const std::string d = WideToUtf8(versebook::DelErab(versebook::FoldLetters(text)));
    for (bool exact : {true, false}) {
      std::set<std::string> hits;
      // SearchVerses computes the hits from the book without the engine, and the model rows are
      // kept by AID.
      for (const TVerseRow* verse : SearchVerses(book, text, exact)) hits.insert(std::to_string(verse->AID));
      std::string sql = "Select A.* From tbAye A" + CRLF + "Where (A.AText Like " + Quoted("%" + q + "%") + ")";
      if (!exact) sql += CRLF + "or (A.AText2 Like " + Quoted("%" + d + "%") + ")";
      cases.push_back({exact ? "search: exact" : "search: with or without diacritics", sql,
                       Where("tbAye", [hits](const TModelRow& row) { return hits.count(row.at("AID")) > 0; }), true,
                       exact ? search.Exact : search.Loose});
    }
  }
  // Quoting that doubles only the single quote leaves a typed "%" or "_" a
  // wildcard of the pattern, not a letter looked for. Versebook's own search
  // escapes both (its window tests show that); this case checks the
  // engine's reading of the plain pattern.
  for (const std::string typed : {"%", "_"}) {
    // The patterns "%%%" and "%_%" are expected to match every verse row, so the fixed count is
    // the book's row count.
    cases.push_back({"search: a typed wildcard",
                     "Select A.* From tbAye A" + CRLF + "Where (A.AText Like " + Quoted("%" + typed + "%") + ")",
                     Where("tbAye", [typed](const TModelRow& row) { return Like(row, "AText", "%" + typed + "%"); }),
                     true, book.Verses.size()});
  }
  return cases;
}



}  // namespace sample_db_checks_test

using namespace sample_db_checks_test;

TEST(SampleDbChecks, TheShellFindsBothFilesSound) {
  SKIP_CHECKS_WITHOUT_PACKAGES();
  const TChecked& checked = Checked();
  // Run on the shared build's own files, not the user copies.
  for (const std::string& file : {checked.File(CalendarDatabaseFile), checked.File(VerseDatabaseFile)}) {
    const TShellRun run = RunShell(checked.Folder, file, {".check"});
    EXPECT_EQ(run.ExitCode, 0) << file << ": " << run.Err;
    // The whole output must be exactly "ok" and a newline.
    EXPECT_EQ(run.Out, "ok\n") << file;
  }
}

TEST(SampleDbChecks, TheDaybookQueriesReturnTheComputedRows) {
  SKIP_CHECKS_WITHOUT_PACKAGES();
  const TChecked& checked = Checked();
  CheckCases(TDatabase::Calendar, CalendarCases(checked.Calendar), checked.Calendar);
}

TEST(SampleDbChecks, TheVersebookQueriesReturnTheComputedRows) {
  SKIP_CHECKS_WITHOUT_PACKAGES();
  const TChecked& checked = Checked();
  CheckCases(TDatabase::Verse, VerseCases(checked.Book), checked.Verse);
}

TEST(SampleDbChecks, TheStoredLayoutPicturesDecodeAsPng) {
  SKIP_CHECKS_WITHOUT_PACKAGES();
  const TChecked& checked = Checked();
  const TShellRun run = RunShell(checked.Folder, checked.File(CalendarDatabaseFile), {"SELECT PicID, Pic FROM tbPic"}, TShellOutput::Headed);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const TResult result = ParseResult(run.Out);
  ASSERT_EQ(result.Columns, (std::vector<std::string>{"PicID", "Pic"}));
  size_t decoded = 0;
  for (const std::vector<std::string>& row : result.Rows) {
    ASSERT_EQ(row.size(), 2u);
    // The shell prints the picture bytes as hex, which fromHex turns back into raw bytes.
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(row[1]));
    QImage image;
    EXPECT_TRUE(image.loadFromData(bytes, "PNG")) << "picture " << row[0];
    decoded += image.isNull() ? 0 : 1;
  }
  // Counts only pictures that decoded to a non-null image.
  EXPECT_EQ(decoded, 37u);
}

TEST(SampleDbChecks, StoredCitiesLieWithinAGeoNamesTolerance) {
  SKIP_CHECKS_WITHOUT_PACKAGES();
  const TChecked& checked = Checked();
  // Keyed by (first-level division, name) as the places file records them.
  const std::map<std::pair<std::string, std::string>, std::pair<double, double>> geoNames = geonames_places::GeoNamesOfIran();
  std::map<std::string, const TPlaceRow*> placeOfCity;
  const std::vector<TPlaceRow> places = ReadPlaces(SourceDataPath("calendar/places.tsv"));
  for (const TPlaceRow& place : places) placeOfCity[std::to_string(place.CityID)] = &place;
  const TShellRun run = RunShell(checked.Folder, checked.File(CalendarDatabaseFile),
                                 {"SELECT CityID, Latitude, Longitude FROM tbCity"}, TShellOutput::Headed);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const TResult result = ParseResult(run.Out);
  // Every place row must reach tbCity; each printed city must be a known place.
  EXPECT_EQ(result.Rows.size(), places.size());
  for (const std::vector<std::string>& row : result.Rows) {
    ASSERT_EQ(row.size(), 3u);
    ASSERT_TRUE(placeOfCity.count(row[0])) << "city " << row[0];
    const TPlaceRow& place = *placeOfCity[row[0]];
    const auto found = geoNames.find({place.GeoNamesAdmin1, place.GeoNamesName});
    ASSERT_NE(found, geoNames.end()) << place.GeoNamesName;
    // Both coordinates must lie within 0.05 degrees of the GeoNames position.
    EXPECT_NEAR(std::stod(row[1]), found->second.first, 0.05) << place.GeoNamesName;
    EXPECT_NEAR(std::stod(row[2]), found->second.second, 0.05) << place.GeoNamesName;
  }
}
