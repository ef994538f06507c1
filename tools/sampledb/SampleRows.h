// The rows of the sample databases, computed without the engine.
//
// The sample builder and the tests that check its databases both need the
// rows the databases should hold: the day table in three calendars, the
// suras and verses of the verse text package, the official holidays, the
// provinces and cities, and a translation a user loads. This unit computes
// them from the sources under data/ and the fetched packages, so that the
// tests compare the engine's answers with rows that never passed through
// the engine. Every text it returns is already in the stored spelling of
// versebook/VerseText.h where the databases require it.
//
// Faulty input raises ESampleData with a message that names the file and,
// for line-based files, the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Exceptions.h"

namespace sampledb {

class ESampleData : public Exception {
  using Exception::Exception;
};

// ---- Days ----

// The first and last solar days of the day table.
constexpr uint16_t FirstSolarYear = 1300;
constexpr uint16_t LastSolarYear = 1500;

// One day in the solar, lunar (Umm al-Qura) and Gregorian calendars.
struct TDayRow {
  uint16_t Year, Month, Day;     // solar Hijri
  uint16_t GYear, GMonth, GDay;  // lunar Hijri
  uint16_t MYear, MMonth, MDay;  // Gregorian
  bool operator==(const TDayRow&) const = default;
};

// Every day from 1 Farvardin of FirstSolarYear to the last day of
// LastSolarYear, in order: solar and Gregorian from the calendar library,
// lunar from ICU's islamic-umalqura calendar.
std::vector<TDayRow> CalendarDays();

// The Umm al-Qura date of a Gregorian date.
void GregorianToUmalqura(int32_t year, int32_t month, int32_t day, uint16_t& lunarYear,
                         uint16_t& lunarMonth, uint16_t& lunarDay);

// ---- Verses ----

struct TSuraRow {
  int32_t SID;
  std::u16string SName;
};

struct TVerseRow {
  int32_t AID;
  int32_t SID;
  int32_t ANum;  // 0 for the opening formula before verse 1
  std::u16string AText;
  std::u16string AText2;
  bool Sejde;
};

struct TVerseBook {
  std::vector<TSuraRow> Suras;
  std::vector<TVerseRow> Verses;
  // The number of verses of sura k at index k - 1 (verse 0 not counted).
  std::vector<int32_t> VerseCounts;
};

// A verse of prostration.
struct TVersePlace {
  int32_t Sura;
  int32_t Verse;
  bool operator==(const TVersePlace&) const = default;
};

// The suras whose verses are not preceded by the opening formula: the
// opening itself, whose first verse is the formula, and the ninth.
constexpr int32_t OpeningSura = 1;
constexpr int32_t SuraWithoutFormula = 9;
// The sign that marks a verse of prostration in the text.
constexpr char16_t ProstrationSign = u'\u06E9';

// Reads quran.json of the verse text package (an array of suras with `id`,
// `name` and `verses`, each verse with `id` and `text`) and makes the rows.
// The verses marked with the prostration sign must be exactly `prostration`,
// else ESampleData.
TVerseBook ReadVerseBook(const std::string& quranJsonPath,
                         const std::vector<TVersePlace>& prostration);

// Reads data/quran/prostration.tsv: "sura<TAB>verse" lines.
std::vector<TVersePlace> ReadProstrationPlaces(const std::string& path);

// The verses the verse search finds for a typed text, as its SQL selects
// them: the text folded to the stored letters, in each of its spellings in
// the Quran's marks, is looked for in `AText`, and unless the search is
// exact its everyday spelling without diacritics also in `AText2`. A LIKE pattern of "%" + text + "%" with the text matched
// literally is a plain substring test. In book order.
std::vector<const TVerseRow*> SearchVerses(const TVerseBook& book, std::u16string_view typed,
                                           bool exact);

// ---- Translations ----

struct TTranslationRow {
  int32_t SID;
  int32_t ANum;
  std::u16string AText;
};

// Parses a UTF-8 translation file of "sura|verse|text" lines (CR LF or LF;
// blank lines skipped; the text may hold any character, "|" included).
// The whole file is checked before any row is returned: a line without two
// bars, a sura or verse that the book lacks (verse 0 is the opening
// formula, which suras 1 and 9 lack), a repeated verse, an empty text
// or text that is not UTF-8 raises ESampleData naming the line.
std::vector<TTranslationRow> ParseTranslation(std::string_view utf8,
                                              const std::vector<int32_t>& verseCounts);

// ---- Calendar tables ----

struct TEventRow {
  char CType;  // 's' solar, 'g' lunar, 'm' Gregorian
  int32_t Month;
  int32_t Day;
  int32_t Holiday;
  std::u16string ETitle;
};

// Reads data/calendar/holidays.tsv.
std::vector<TEventRow> ReadHolidays(const std::string& path);

struct TPlaceRow {
  int32_t TownID;
  std::u16string TownName;
  std::string GeoNamesAdmin1;
  int32_t CityID;
  std::u16string CityName;
  std::string GeoNamesName;
  double Latitude;
  double Longitude;
};

// Reads data/calendar/places.tsv.
std::vector<TPlaceRow> ReadPlaces(const std::string& path);

// A row of the main window's layout table (data/calendar/layout.tsv);
// a column the control does not use is empty (NULL).
struct TLayoutRow {
  int32_t ID;
  std::optional<int32_t> PHeight, PWidth, PLeft, PUp;
  std::optional<std::u16string> FontName;
  std::optional<int32_t> FontSize;
  std::optional<std::string> FontColor;
  // The control the row lays out; documentation, not stored.
  std::string Control;
};

// Reads data/calendar/layout.tsv: ID, PHeight, PWidth, PLeft, PUp,
// FontName, FontSize, FontColor and Control, "-" for an empty column.
std::vector<TLayoutRow> ReadLayoutRows(const std::string& path);

// A row of INSERT statements in data/: its table and each column's value
// as written, a string literal without its quotes (inner quotes undoubled)
// or a number's text.
struct TInsertRow {
  std::string Table;
  std::vector<std::string> Columns;
  std::vector<std::u16string> Values;
  std::vector<bool> IsText;
  // The value of a column; ESampleData when the row has no such column.
  const std::u16string& Value(const std::string& column) const;
};

// Reads the "INSERT INTO t (c, ...) VALUES (v, ...);" statements of a file
// of sample rows ("--" comments allowed).
std::vector<TInsertRow> ReadInsertRows(const std::string& path);

// The mark that starts every content text we wrote ourselves ("sample:").
extern const std::u16string SampleMark;

// A row of the calendar database's day-indexed verse table.
struct TDayVerseRow {
  int32_t QID;
  std::u16string Subject;
  std::u16string AText;
  std::u16string ATrans;
  int32_t ANum;
  std::u16string SName;
  std::u16string Tafsir;
};

// The day indexes of the tables that hold one row per day of the solar
// year (DayCountInDate: 1 to 366).
constexpr int32_t DaysInDayIndex = 366;

// The verse of every day index 1 to 366: the days of
// data/calendar/day-verses.tsv ("day<TAB>sura<TAB>verse") show the verse
// named there, every other day the verse at its share of the book (day d
// the verse (d - 1) x verses / 366 of the numbered verses, so that the
// year reads through the whole book). The verse and sura name come from
// the book, the translation from `translation` where it has the verse;
// every other text (subject, commentary, a missing translation) is a
// sample mark. In day order.
std::vector<TDayVerseRow> DayVerseRows(const std::string& path, const TVerseBook& book,
                                       const std::vector<TTranslationRow>& translation = {});

// The day-indexed content tables whose rows are samples, each with its key
// column (the day index).
struct TDayIndexedTable {
  const char* Table;
  const char* Key;
};
extern const std::vector<TDayIndexedTable> DayIndexedTables;

// The lunar deeds table: a row per lunar month (Day 0) and per day 1 to
// this of each month.
constexpr int32_t LunarDaysInMonth = 30;

// The sample rows with every section filled for every day: each
// day-indexed table's samples repeated in turn for day indexes 1 to 366
// (a row given for a day keeps it), and the lunar deeds' month samples and
// day samples for every lunar month and day, named with the month's name
// and the day's ordinal. Other tables' rows pass as they are.
std::vector<TInsertRow> RowsForEveryDay(const std::vector<TInsertRow>& rows);

// ---- Sources ----

// The folder the data packages are fetched into: $ZIX_DATA_CACHE, else
// $XDG_CACHE_HOME/zix-data, else $HOME/.cache/zix-data.
std::string DataCacheFolder();
// quran.json and cities.json inside it.
std::string QuranJsonPath();
std::string CitiesJsonPath();

// The whole content of a file, through the platform's file system.
std::string ReadWholeFile(const std::string& path);

}  // namespace sampledb
