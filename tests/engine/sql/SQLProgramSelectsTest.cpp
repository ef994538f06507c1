// The programs' own SELECT forms, as they send them (keywords in any case,
// CR LF or a lone CR between clauses, ")And" without a blank, alias
// prefixes, in(...) lists, Like with '%' at either end, Persian text with
// doubled quotes, hours:minutes and year/month/day texts), run on tables
// filled with generated rows; each result equals a brute-force filter
// under the engine's rules (a NULL number satisfies no comparison with a
// constant; a NULL text is compared as the empty text). The first test
// keeps to letters the 8-bit text columns store as they are; the second
// runs every form of both programs on their tables as the sample
// databases declare them, before and after their indexes exist, and again
// in a second process that opens the file afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_program_selects_test {

using namespace ddl_table_test_support;

// One generated row; an empty text and -1 stand for NULL.
struct TProgramRow {
  int32_t ID;
  std::u16string Title;
  int32_t Day;
  int32_t Month;
  std::u16string CType;
  int32_t Holiday;
  std::u16string State;
  std::u16string Time;
  std::u16string Date;
};

// A negative value becomes the empty text, the same text a row uses for NULL. For example, -1
// gives u"" and 12 gives u"12".
std::u16string Number(int32_t value) { return value < 0 ? u"" : Utf8ToWide(std::to_string(value)); }
// The empty text becomes "~", the mark SortedRows writes for NULL, so expected and actual row
// strings compare. A stored empty text and a NULL therefore look alike.
std::string Text(const std::u16string& value) { return value.empty() ? "~" : WideToUtf8(value); }

// Builds 240 rows whose columns cycle with different periods, so that every form below meets some
// rows. For i = 5: title "Mother's day", Day 5, Month 1, CType "g", Holiday 0, State empty, Time
// "05:30", Date "1405/03/02".
std::vector<TProgramRow> GeneratedRows() {
  const std::vector<std::u16string> titles = {u"روز 'قدس'", u"عيد نوروز", u"", u"ولادت امام", u"روز مادر",
                                              u"Mother's day"};
  const std::vector<std::u16string> types = {u"s", u"g", u"m", u""};
  const std::vector<std::u16string> states = {u"حذفي", u"فعال", u""};
  std::vector<TProgramRow> rows;
  for (int32_t i = 0; i < 240; ++i) {
    TProgramRow row;
    row.ID = i + 1;
    row.Title = titles[size_t(i % 6)];
    // Day is NULL (-1) on every 17th row (i = 0, 17, 34, ...) and otherwise 0..6, so "Day > 5" can
    // only match 6.
    row.Day = i % 17 == 0 ? -1 : i % 7;
    row.Month = i % 5 + 1;
    row.CType = types[size_t(i % 4)];
    // A multiple of 3 wins over a multiple of 11. So i = 33 has Holiday 1, while i = 11 and i = 22
    // have NULL.
    row.Holiday = i % 3 == 0 ? 1 : (i % 11 == 0 ? -1 : 0);
    row.State = states[size_t(i % 3)];
    // Hours are padded to two digits and even rows get ":00", odd ones ":30"; every 13th row has
    // no time. For example, i = 9 gives "09:30" and i = 14 gives "14:00".
    row.Time = i % 13 == 0 ? u"" : Utf8ToWide((i % 24 < 10 ? "0" : "") + std::to_string(i % 24) + ":" +
                                              (i % 2 == 0 ? "00" : "30"));
    // Month 1..3 and day 1..4 are single digits, so the leading "0" gives two digits each. The
    // date "1405/02/03" needs i % 3 == 1 and i % 4 == 2, which holds for i = 10, 22, 34, ...
    row.Date = Utf8ToWide("1405/0" + std::to_string(i % 3 + 1) + "/0" + std::to_string(i % 4 + 1));
    rows.push_back(row);
  }
  return rows;
}

// The rows of an open query, columns joined by '|', NULL as "~", sorted.
std::vector<std::string> SortedRows(TZIXQuery& query) {
  std::vector<std::string> rows;
  // Walks the result from First until Eof, reading every field of each row.
  for (query.First(); !query.Eof(); query.Next()) {
    std::string row;
    for (int32_t i = 0; i < query.FieldCount(); ++i)
      row += (i == 0 ? "" : "|") + Text(query.Fields(i)->IsNull() ? u"" : query.Fields(i)->AsString());
    rows.push_back(row);
  }
  // The forms have no ORDER BY, so both sides are sorted and only the set of rows is compared.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// An empty text contains nothing, not even an empty part. So an empty title never satisfies a LIKE
// test here.
bool Contains16(const std::u16string& text, const std::u16string& part) {
  return !text.empty() && text.find(part) != std::u16string::npos;
}

// One form of the first test: the SQL as the program sends it, the brute-force condition over a
// generated row, and how that row's selected columns print.
struct TProgramCase {
  std::u16string SQL;
  std::function<bool(const TProgramRow&)> Keep;
  std::function<std::string(const TProgramRow&)> Columns;
};

// The "EID|ETitle" shape most forms select; an empty title prints as "~".
std::string IdTitle(const TProgramRow& row) { return std::to_string(row.ID) + "|" + Text(row.Title); }

}  // namespace sql_program_selects_test

using namespace sql_program_selects_test;

TEST(SQLProgramSelects, TheProgramsFormsGiveTheRowsOfABruteForceFilter) {
  TSQLFixture db;
  // The text columns are 8-bit VARCHARs; the column order here is the order each text row below
  // follows.
  db.Exec(
      u"CREATE TABLE tbEvent (EID INTEGER, ETitle VARCHAR(40), Day INTEGER, Month INTEGER, CType VARCHAR(1), "
      u"Holiday INTEGER, EState VARCHAR(10), WTime VARCHAR(5), WDate VARCHAR(10))");
  const std::vector<TProgramRow> rows = GeneratedRows();
  // Each generated row becomes one text per column, in the CREATE TABLE order, with NULL numbers
  // as empty texts.
  std::vector<std::vector<std::u16string>> text;
  for (const TProgramRow& row : rows)
    text.push_back({Number(row.ID), row.Title, Number(row.Day), Number(row.Month), row.CType, Number(row.Holiday),
                    row.State, row.Time, row.Date});
  std::unique_ptr<TZIXTable> table = db.Table("tbEvent");
  AppendRows(*table, text);
  // The table object is released before any query opens, so none of the queries runs while it is
  // held.
  table.reset();
  const std::vector<TProgramCase> cases = {
      {u"SELECT E.EID, E.ETitle From tbEvent E\r\nWhere (E.Day = 5\r\n)And (E.Month = 3\r\n)And (E.EState <> "
       u"'حذفي'\r\n)And E.CType = 's'",
       [](const TProgramRow& r) {
         // A NULL text stands against a constant as the empty text.
         return r.Day == 5 && r.Month == 3 && r.State != u"حذفي" && r.CType == u"s";
       },
       IdTitle},
      {u"SELECT E.Holiday, E.Day From tbEvent E\r\nWhere E.Month = 4\r\nAnd E.CType = 'g'\r\nAnd E.Holiday = 1",
       [](const TProgramRow& r) { return r.Month == 4 && r.CType == u"g" && r.Holiday == 1; },
       [](const TProgramRow& r) { return std::to_string(r.Holiday) + "|" + Text(Number(r.Day)); }},
      {u"SELECT E.EID, E.ETitle From tbEvent E\rWhere E.ETitle Like '%''قدس''%'",
       [](const TProgramRow& r) { return Contains16(r.Title, u"'قدس'"); }, IdTitle},
      {u"select E.EID, E.ETitle from tbEvent E where E.Day in(0,5) and E.Month < 3",
       [](const TProgramRow& r) { return (r.Day == 0 || r.Day == 5) && r.Month < 3; }, IdTitle},
      {u"Select E.EID, E.ETitle From tbEvent E\r\nWhere (E.ETitle Like 'روز%')\r\nor (E.ETitle Like '%day')",
       [](const TProgramRow& r) {
         // rfind(prefix, 0) == 0 is a starts-with test. It matches "روز 'قدس'" and "روز مادر", and
         // the second test matches "Mother's day" through its "day" ending.
         return r.Title.rfind(u"روز", 0) == 0 ||
                (r.Title.size() >= 3 && r.Title.compare(r.Title.size() - 3, 3, u"day") == 0);
       },
       IdTitle},
      {u"SELECT EID, ETitle From tbEvent Where (WTime > '08:00') and (WDate = '1405/02/03') and Holiday <> 1",
       [](const TProgramRow& r) {
         // Holiday >= 0 drops rows whose Holiday is NULL (-1). Under the engine's rule, NULL <> 1
         // is not satisfied; without this test C++ would keep such rows because -1 != 1.
         return !r.Time.empty() && r.Time > u"08:00" && r.Date == u"1405/02/03" && r.Holiday >= 0 && r.Holiday != 1;
       },
       IdTitle},
      {u"SELECT E.EID, E.ETitle From tbEvent E\r\nWHERE E.ETitle = 'Mother''s day' OR E.Day > 5",
       [](const TProgramRow& r) { return r.Title == u"Mother's day" || r.Day > 5; }, IdTitle},
  };
  // The same cases run first on the plain table and then after two indexes exist, so both ways of
  // finding rows must give the brute-force result.
  for (bool indexed : {false, true}) {
    if (indexed) {
      db.Exec(u"CREATE INDEX ixDay ON tbEvent (Day)");
      db.Exec(u"CREATE INDEX ixTitle ON tbEvent (ETitle)");
    }
    for (const TProgramCase& c : cases) {
      // Labels any failure with the form's SQL and the pass it came from.
      SCOPED_TRACE(WideToUtf8(c.SQL) + (indexed ? " (indexed)" : ""));
      std::vector<std::string> expected;
      for (const TProgramRow& row : rows)
        if (c.Keep(row)) expected.push_back(c.Columns(row));
      std::sort(expected.begin(), expected.end());
      TZIXQuery query;
      query.SetDatabaseName("SQLDB");
      query.SetSQL(c.SQL);
      query.Open();
      // The results of these SELECTs must open as read-only.
      EXPECT_FALSE(query.CanModify());
      EXPECT_EQ(SortedRows(query), expected);
      // Each form must match at least one generated row; otherwise two empty results would agree
      // and prove nothing.
      EXPECT_FALSE(expected.empty());
    }
  }
}

// ---------------------------------------------------------------------------
// Every SELECT form of both programs, on the tables they name as the
// sample databases declare them, in a file reopened by a second process.

namespace sql_program_selects_test {

// The tables the programs' SELECTs name, as the calendar and verse
// databases declare them (tbQuran here is the calendar's).
const std::vector<std::u16string> ProgramTables = {
    u"CREATE TABLE tbMain (Year INTEGER NOT NULL, Month INTEGER NOT NULL, Day INTEGER NOT NULL, "
    u"GYear INTEGER NOT NULL, GMonth INTEGER NOT NULL, GDay INTEGER NOT NULL, MYear INTEGER NOT NULL, "
    u"MMonth INTEGER NOT NULL, MDay INTEGER NOT NULL)",
    u"CREATE TABLE tbEvent (EID INTEGER NOT NULL, ETitle WIDEVARCHAR(200), EDesc WIDEMEMO, Day INTEGER, "
    u"Month INTEGER, CType VARCHAR(1), Holiday INTEGER, EState WIDEVARCHAR(10), FileN INTEGER, PRIMARY KEY (EID))",
    u"CREATE TABLE tbPrEvent (CType VARCHAR(1), Day INTEGER, Month INTEGER, EDesc WIDEMEMO)",
    u"CREATE TABLE tbCountry (CountryID INTEGER NOT NULL, CName WIDEVARCHAR(50), PRIMARY KEY (CountryID))",
    u"CREATE TABLE tbTown (TownID INTEGER NOT NULL, TownName WIDEVARCHAR(50), CountryID INTEGER, "
    u"PRIMARY KEY (TownID))",
    u"CREATE TABLE tbCity (CityID INTEGER NOT NULL, CityName WIDEVARCHAR(50), TownID INTEGER, Latitude DOUBLE, "
    u"Longitude DOUBLE, PRIMARY KEY (CityID))",
    u"CREATE TABLE tbBackground (id INTEGER NOT NULL, Title WIDEVARCHAR(50), FileN VARCHAR(50), "
    u"BackColor VARCHAR(30), PRIMARY KEY (id))",
    u"CREATE TABLE tbMainDesign (ID INTEGER NOT NULL, PHeight INTEGER, PWidth INTEGER, PLeft INTEGER, PUp INTEGER, "
    u"FontName WIDEVARCHAR(100), FontSize INTEGER, FontColor VARCHAR(30), PRIMARY KEY (ID))",
    u"CREATE TABLE tbToDo (TTitle WIDEMEMO, TDate VARCHAR(10), TTime VARCHAR(5), WDate VARCHAR(10), "
    u"WTime VARCHAR(5), TType INTEGER, TypeName WIDEVARCHAR(20), TState INTEGER, DayNum INTEGER, "
    u"DayName WIDEVARCHAR(20), MonthDay INTEGER, DoPlay INTEGER, PlayFile WIDEVARCHAR(255), "
    u"ManageIns INTEGER DEFAULT 0)",
    u"CREATE TABLE tbSchedule (SID INTEGER NOT NULL, SDay INTEGER, DayName WIDEVARCHAR(20), STitle WIDEVARCHAR(100), "
    u"Teacher WIDEVARCHAR(100), BTime VARCHAR(5), ETime VARCHAR(5), TotalTime INTEGER, SColor VARCHAR(30), "
    u"PRIMARY KEY (SID))",
    u"CREATE TABLE tbAlbum (AlbumID INTEGER NOT NULL, ATitle WIDEVARCHAR(100), PRIMARY KEY (AlbumID))",
    u"CREATE TABLE tbQuran (QID INTEGER NOT NULL, Subject WIDEVARCHAR(200), AText WIDEMEMO, ATrans WIDEMEMO, "
    u"ANum INTEGER, SName WIDEVARCHAR(40), Tafsir WIDEMEMO, PRIMARY KEY (QID))",
    u"CREATE TABLE tbHadis (HID INTEGER NOT NULL, HTitle WIDEVARCHAR(200), Writer WIDEVARCHAR(100), WNum INTEGER, "
    u"HText WIDEMEMO, HTrans WIDEMEMO, Mine WIDEMEMO, PRIMARY KEY (HID))",
    u"CREATE TABLE tbAmal (Month INTEGER NOT NULL, Day INTEGER NOT NULL, DayName WIDEVARCHAR(50), "
    u"MonthName WIDEVARCHAR(50), AText WIDEMEMO)",
    u"CREATE TABLE tbDoa (DayNum INTEGER NOT NULL, Day WIDEVARCHAR(20), Doa WIDEMEMO, Namaz WIDEMEMO, "
    u"Ziyarat WIDEMEMO, PRIMARY KEY (DayNum))",
    u"CREATE TABLE tbAye (AID INTEGER NOT NULL, SID INTEGER NOT NULL, ANum INTEGER NOT NULL, AText WIDEMEMO, "
    u"AText2 WIDEMEMO, Sejde BOOLEAN, PRIMARY KEY (AID))",
    u"CREATE TABLE tbFr1 (SID INTEGER NOT NULL, ANum INTEGER NOT NULL, AText WIDEMEMO)",
};
// The databases' other indexes; the forms run once before and once after
// they exist.
const std::vector<std::u16string> ProgramIndexes = {
    u"CREATE INDEX ixMainSolar ON tbMain (Year, Month, Day)",
    u"CREATE INDEX ixMainLunar ON tbMain (GYear, GMonth, GDay)",
    u"CREATE INDEX ixEventDay ON tbEvent (CType, Month, Day)",
    u"CREATE INDEX ixCityTown ON tbCity (TownID)",
    u"CREATE INDEX ixAyeSura ON tbAye (SID, ANum)",
    u"CREATE INDEX ixFr1Sura ON tbFr1 (SID, ANum)",
};

// A column as its CREATE TABLE declares it.
struct TModelColumn {
  std::string Name;
  std::string Type;  // upper case, without size
  // Stays 0 when the type carries no "(size)", as with INTEGER or WIDEMEMO.
  int32_t Size = 0;
  bool Required = false;  // NOT NULL, or a default
  // Set by the table's PRIMARY KEY item; GenerateRows numbers such a column instead of drawing a
  // value for it.
  bool Key = false;
};

// A stored value as text: integers in decimal, booleans and doubles as
// the engine shows them; none for NULL.
using TModelValue = std::optional<std::u16string>;

// A table's columns in declaration order and its generated rows. Each row holds one value per
// column, in the same order.
struct TModelTable {
  std::string Name;
  std::vector<TModelColumn> Columns;
  std::vector<std::vector<TModelValue>> Rows;

  // A linear search that ignores case, so "id" and "ID" both find a column. An unknown name throws
  // rather than reading some other column.
  int32_t ColumnNo(const std::string& name) const {
    for (size_t i = 0; i < Columns.size(); ++i)
      if (AnsiUpper(Columns[i].Name) == AnsiUpper(name)) return int32_t(i);
    throw std::runtime_error("no column " + name);
  }
};

// The columns of a CREATE TABLE text: "name TYPE[(size)] [NOT NULL] ...",
// and PRIMARY KEY (name).
TModelTable ParseCreateTable(const std::u16string& create) {
  // The parse below works on the UTF-8 bytes; the declarations hold only Latin text.
  const std::string text = WideToUtf8(create);
  TModelTable table;
  const size_t open = text.find('(');
  // "CREATE TABLE " is 13 characters, and the name ends at the blank before the first '('. For
  // "CREATE TABLE tbMain (", '(' sits at 20, and 20 - 14 = 6 characters give "tbMain".
  table.Name = text.substr(13, open - 14);
  // The body runs from the first '(' to the last ')', so the outer parentheses are dropped.
  const std::string body = text.substr(open + 1, text.rfind(')') - open - 1);
  std::vector<std::string> items;
  // Depth counts open parentheses, so a comma inside "(...)" does not end an item.
  int32_t depth = 0;
  std::string item;
  for (char c : body) {
    if (c == ',' && depth == 0) {
      items.push_back(item);
      item.clear();
      continue;
    }
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    item += c;
  }
  // The last item has no comma after it, so it is added once the loop ends.
  items.push_back(item);
  for (std::string entry : items) {
    // Drops the blanks that follow each comma.
    entry.erase(0, entry.find_first_not_of(' '));
    // The key item names one column between its parentheses. That column must already be parsed,
    // since ColumnNo throws otherwise; every declaration here puts the key last.
    if (entry.rfind("PRIMARY KEY", 0) == 0) {
      const std::string key = entry.substr(entry.find('(') + 1, entry.find(')') - entry.find('(') - 1);
      table.Columns[size_t(table.ColumnNo(key))].Key = true;
      continue;
    }
    TModelColumn column;
    // The name runs to the first blank; the rest of the item is the type and its modifiers.
    column.Name = entry.substr(0, entry.find(' '));
    std::string type = entry.substr(column.Name.size() + 1);
    // A column with a default never stays NULL: an append fills it.
    column.Required = type.find("NOT NULL") != std::string::npos || type.find("DEFAULT") != std::string::npos;
    // Only the first word is kept as the type, so "INTEGER NOT NULL" becomes "INTEGER" and
    // "VARCHAR(5)" stays whole until the size is cut off below.
    type = type.substr(0, type.find(' '));
    if (type.find('(') != std::string::npos) {
      // stoi reads the digits after '(' and stops at ')'. For example, "WIDEVARCHAR(200)" gives
      // size 200 and type "WIDEVARCHAR".
      column.Size = std::stoi(type.substr(type.find('(') + 1));
      type = type.substr(0, type.find('('));
    }
    column.Type = type;
    table.Columns.push_back(column);
  }
  return table;
}

// The values a column draws from: small sets, so that the programs'
// equalities find rows; Persian text with quotes in wide columns, Latin
// text in 8-bit ones, hours:minutes and year/month/day texts; a NULL
// wherever the column allows one.
std::vector<TModelValue> ValuePool(const TModelColumn& column) {
  // Numeric types are tested first, then names, then the 8-bit VARCHAR type; every other text type
  // falls to the wide-text list. So FileN draws integers in tbEvent and 8-bit texts in
  // tbBackground.
  std::vector<TModelValue> pool;
  const std::string name = column.Name;
  if (column.Type == "INTEGER") {
    std::vector<int32_t> numbers = {0, 1, 2, 3, 4, 5, 7, 9, 12, 13, 26};
    // Narrow pools make the three-column equalities hit often. tbMain has 6 days, 6 months and 2
    // years, so Day = 5, Month = 3, Year = 1405 matches about 1 row in 72, or about 5.6 of its
    // 400.
    if (name == "Month" || name == "GMonth") numbers = {2, 3, 4, 5, 7, 9};
    if (name == "Day" || name == "GDay") numbers = {3, 4, 5, 7, 12, 13};
    if (name == "Year" || name == "GYear" || name == "MYear") numbers = {1405, 1447};
    if (name == "TType") numbers = {1, 2, 3, 4};
    // These columns are flags the forms test against 0 or 1 only.
    if (name == "Holiday" || name == "TState" || name == "ManageIns") numbers = {0, 1};
    // Integers are kept as decimal text, the way a result field shows them.
    for (int32_t n : numbers) pool.push_back(Utf8ToWide(std::to_string(n)));
  } else if (column.Type == "DOUBLE") {
    pool = {u"35.5", u"51.25", u"-12.75"};
  } else if (column.Type == "BOOLEAN") {
    // StoreModel turns these two texts back into a boolean when it writes the row.
    pool = {u"True", u"False"};
  } else if (name == "CType") {
    pool = {u"s", u"g", u"m"};
  } else if (name.find("Time") != std::string::npos) {
    pool = {u"08:00", u"09:30", u"10:00", u"11:30", u"12:15"};
  } else if (name.find("Date") != std::string::npos) {
    // Any name containing "Date" (TDate, WDate) draws here; "1405/02/03" is the date the tbToDo
    // form tests.
    pool = {u"1405/02/03", u"1405/02/04", u"1405/11/29"};
  } else if (name == "EState") {
    // EState gets both values, so the "<> 'حذفي'" form has rows to keep and rows to drop.
    pool = {u"حذفي", u"فعال"};
  } else if (column.Type == "VARCHAR") {
    pool = {u"clRed", u"bg1.jpg", u"O'Neil", u"#FFEECC"};
  } else {
    // These texts hold the pieces the LIKE forms look for: "'قدس'", "رحیم", the start "بسم" and
    // the end "day". A text longer than a column's size is left out; the 22-unit "بسم الله الرحمن
    // الرحیم" is left out of WIDEVARCHAR(20) columns.
    for (const std::u16string text : {u"روز 'قدس'", u"عید نوروز", u"رحمت و رحیم", u"بسم الله الرحمن الرحیم",
                                      u"Mother's day", u"سلام"})
      if (column.Size == 0 || int32_t(text.size()) <= column.Size) pool.push_back(text);
  }
  // A column with NOT NULL or a default gets no NULL; every other column can draw one.
  if (!column.Required) pool.push_back(std::nullopt);
  return pool;
}

// rowCount generated rows; a key column numbers them from 1.
void GenerateRows(TModelTable& table, int32_t rowCount, uint32_t seed) {
  // A fixed seed gives the same rows on every run, since std::mt19937 is fully specified by its
  // seed.
  std::mt19937 random(seed);
  std::vector<std::vector<TModelValue>> pools;
  for (const TModelColumn& column : table.Columns) pools.push_back(ValuePool(column));
  for (int32_t i = 0; i < rowCount; ++i) {
    std::vector<TModelValue> row;
    for (size_t c = 0; c < table.Columns.size(); ++c)
      row.push_back(table.Columns[c].Key ? TModelValue(Utf8ToWide(std::to_string(i + 1)))
                                         : pools[c][random() % pools[c].size()]);
    table.Rows.push_back(row);
  }
}

// One row of a model table as a condition sees it: a NULL number satisfies
// no comparison with a constant, a NULL text is the empty text.
class TModelRow {
 public:
  // Holds references only, so a row must not outlive its table or its values; ExpectedRows builds
  // each one for a single call.
  TModelRow(const TModelTable& table, const std::vector<TModelValue>& values) : FTable(table), FValues(values) {}
  const TModelValue& Value(const std::string& column) const { return FValues[size_t(FTable.ColumnNo(column))]; }
  // Parses the stored decimal text, so it is meant for integer columns; a NULL gives no number.
  std::optional<int32_t> N(const std::string& column) const {
    const TModelValue& value = Value(column);
    return value ? std::optional<int32_t>(std::stoi(WideToUtf8(*value))) : std::nullopt;
  }
  // An empty optional never equals a number, so a NULL number satisfies no equality with a
  // constant.
  bool Is(const std::string& column, int32_t number) const { return N(column) == number; }
  // A NULL text reads as the empty text. For example, a NULL EState passes "<> 'حذفي'", and a NULL
  // BTime is less than "10:00".
  std::u16string S(const std::string& column) const { return Value(column).value_or(u""); }
  // LIKE with '%' at either end or both.
  bool Like(const std::string& column, const std::u16string& pattern) const {
    const std::u16string text = S(column);
    // Reads the first and last characters, so the pattern must not be empty.
    const bool anyStart = pattern.front() == u'%', anyEnd = pattern.back() == u'%';
    // Strips the '%' at either end; "%'قدس'%" leaves the part "'قدس'".
    const std::u16string part = pattern.substr(anyStart ? 1 : 0, pattern.size() - (anyStart ? 1 : 0) - (anyEnd ? 1 : 0));
    if (anyStart && anyEnd) return text.find(part) != std::u16string::npos;
    // Only a trailing '%' means the text must start with the part.
    if (anyEnd) return text.rfind(part, 0) == 0;
    // Only a leading '%' means the text must end with the part; the size test keeps compare in
    // range.
    if (anyStart) return text.size() >= part.size() && text.compare(text.size() - part.size(), part.size(), part) == 0;
    // With no '%', LIKE is plain equality.
    return text == part;
  }

 private:
  const TModelTable& FTable;
  const std::vector<TModelValue>& FValues;
};

// One form of the second test: its SQL, the table it reads, the columns it selects and the
// brute-force condition.
struct TFormCase {
  std::u16string SQL;
  std::string Table;
  // An empty list stands for "*" or "alias.*", which yield every column in declaration order.
  std::vector<std::string> Columns;  // empty: all, in table order
  std::function<bool(const TModelRow&)> Keep;
};

// Built once, so RunForms, the child process and the test's loop all see the forms in the same
// order, and result i always belongs to form i.
const std::vector<TFormCase>& ProgramForms() {
  static const std::vector<TFormCase> forms = {
      {u"Select GYear, GMonth, GDay From tbMain M\r\nWhere M.Day = 5\r\nand M.Month = 3\r\nand M.Year = 1405",
       "tbMain", {"GYear", "GMonth", "GDay"},
       [](const TModelRow& r) { return r.Is("Day", 5) && r.Is("Month", 3) && r.Is("Year", 1405); }},
      {u"SELECT M.Day, M.Month, M.Year From tbMain M\rWhere M.GDay = 7\rAnd M.GMonth = 9\rAnd M.GYear = 1447",
       "tbMain", {"Day", "Month", "Year"},
       [](const TModelRow& r) { return r.Is("GDay", 7) && r.Is("GMonth", 9) && r.Is("GYear", 1447); }},
      {u"SELECT E.Holiday, E.Day From tbEvent E\r\nWhere E.Month = 4\r\nAnd E.CType = 's'\r\nAnd E.Holiday = 1",
       "tbEvent", {"Holiday", "Day"},
       [](const TModelRow& r) { return r.Is("Month", 4) && r.S("CType") == u"s" && r.Is("Holiday", 1); }},
      {u"SELECT E.Holiday From tbEvent E\r\nWhere E.Day = 3\r\nAnd E.Month = 2\r\nAnd E.CType = 'g'\r\n"
       u"And E.Holiday = 1",
       "tbEvent", {"Holiday"},
       [](const TModelRow& r) {
         return r.Is("Day", 3) && r.Is("Month", 2) && r.S("CType") == u"g" && r.Is("Holiday", 1);
       }},
      {u"SELECT E.EID, E.ETitle, E.Holiday From tbEvent E\r\nWhere (E.Day = 5\r\n)And (E.Month = 3\r\n)And "
       u"(E.EState <> 'حذفي'\r\n)And E.CType = 's'",
       "tbEvent", {"EID", "ETitle", "Holiday"},
       [](const TModelRow& r) {
         // S reads a NULL EState as empty, which differs from "حذفي", so such rows are kept.
         return r.Is("Day", 5) && r.Is("Month", 3) && r.S("EState") != u"حذفي" && r.S("CType") == u"s";
       }},
      {u"SELECT E.* From tbEvent E\r\nWhere (E.Month = 3\rand E.Day = 5\rand E.CType = 's')\r\n"
       u"or (E.Month = 9\rand E.Day = 12\rand E.CType = 'g')\r\nor (E.Month = 5\rand E.Day = 4\rand E.CType = 'm')",
       "tbEvent", {},
       [](const TModelRow& r) {
         // Three alternatives of three equalities each, with a lone CR between the conditions
         // inside the parentheses.
         return (r.Is("Month", 3) && r.Is("Day", 5) && r.S("CType") == u"s") ||
                (r.Is("Month", 9) && r.Is("Day", 12) && r.S("CType") == u"g") ||
                (r.Is("Month", 5) && r.Is("Day", 4) && r.S("CType") == u"m");
       }},
      {u"SELECT E.EDesc, E.ETitle, E.FileN From tbEvent E\r\nWhere E.EID = 17", "tbEvent",
       {"EDesc", "ETitle", "FileN"}, [](const TModelRow& r) { return r.Is("EID", 17); }},
      {u"SELECT E.* From tbEvent E\rWhere E.ETitle Like '%''قدس''%'", "tbEvent", {},
       [](const TModelRow& r) { return r.Like("ETitle", u"%'قدس'%"); }},
      {u"SELECT E.* From tbPrEvent E\r\nWhere E.CType = 's'\r\nand E.Day = 4\r\nAnd E.Month = 2", "tbPrEvent", {},
       [](const TModelRow& r) { return r.S("CType") == u"s" && r.Is("Day", 4) && r.Is("Month", 2); }},
      {u"SELECT E.* From tbPrEvent E\rWhere E.Month = 3", "tbPrEvent", {},
       [](const TModelRow& r) { return r.Is("Month", 3); }},
      {u"SELECT C.CityName From tbCity C\r\nWhere CityID = 7", "tbCity", {"CityName"},
       [](const TModelRow& r) { return r.Is("CityID", 7); }},
      {u"SELECT CityID, CityName From tbCity\r\nWhere TownID = 2", "tbCity", {"CityID", "CityName"},
       [](const TModelRow& r) { return r.Is("TownID", 2); }},
      {u"SELECT Latitude, Longitude From tbCity\r\nWhere CityID = 3", "tbCity", {"Latitude", "Longitude"},
       [](const TModelRow& r) { return r.Is("CityID", 3); }},
      {u"SELECT * From tbCountry", "tbCountry", {}, [](const TModelRow&) { return true; }},
      {u"SELECT * From tbTown\r\nWhere CountryID = 1", "tbTown", {},
       [](const TModelRow& r) { return r.Is("CountryID", 1); }},
      {u"SELECT id, Title From tbBackground", "tbBackground", {"id", "Title"}, [](const TModelRow&) { return true; }},
      {u"SELECT B.FileN, B.BackColor From tbBackground B\rwhere B.id = 2", "tbBackground", {"FileN", "BackColor"},
       [](const TModelRow& r) { return r.Is("id", 2); }},
      {u"Select * From tbMainDesign", "tbMainDesign", {}, [](const TModelRow&) { return true; }},
      {u"Select * From tbToDo\r\nWhere (TState = 1)\r\nand (((TType = 1) and (WDate = '1405/02/03'))\r\n"
       u"or (TType = 2)\r\nor ((TType = 3) and (DayNum = 3))\r\nor ((TType = 4) and (MonthDay = 3)))\r\n"
       u"and (ManageIns = 0)",
       "tbToDo", {},
       [](const TModelRow& r) {
         // ManageIns has a default, so it is never NULL and "ManageIns = 0" depends only on the
         // drawn value.
         return r.Is("TState", 1) &&
                ((r.Is("TType", 1) && r.S("WDate") == u"1405/02/03") || r.Is("TType", 2) ||
                 (r.Is("TType", 3) && r.Is("DayNum", 3)) || (r.Is("TType", 4) && r.Is("MonthDay", 3))) &&
                r.Is("ManageIns", 0);
       }},
      {u"SELECT S.SID From tbSchedule S\r\nWhere (((S.BTime < '10:00') and (S.ETime > '10:00'))\r\n"
       u"or ((S.BTime < '11:30') and (S.ETime > '11:30')))\r\nand (S.SDay = 2)",
       "tbSchedule", {"SID"},
       [](const TModelRow& r) {
         // A row with a NULL BTime, ETime "12:15" and SDay 2 is kept, because an empty BTime is
         // less than "10:00".
         return ((r.S("BTime") < u"10:00" && r.S("ETime") > u"10:00") ||
                 (r.S("BTime") < u"11:30" && r.S("ETime") > u"11:30")) &&
                r.Is("SDay", 2);
       }},
      {u"SELECT * From tbAlbum", "tbAlbum", {}, [](const TModelRow&) { return true; }},
      {u"SELECT Q.* From tbQuran Q\r\nWhere Q.QID = 5", "tbQuran", {},
       [](const TModelRow& r) { return r.Is("QID", 5); }},
      {u"SELECT H.* From tbHadis H\r\nWhere H.HID = 9", "tbHadis", {},
       [](const TModelRow& r) { return r.Is("HID", 9); }},
      {u"SELECT D.Day, D.Namaz From tbDoa D\r\nWhere D.DayNum = 3", "tbDoa", {"Day", "Namaz"},
       [](const TModelRow& r) { return r.Is("DayNum", 3); }},
      {u"SELECT A.* From tbAmal A\r\nWhere A.Month = 7\rand A.Day in(0,13)", "tbAmal", {},
       [](const TModelRow& r) { return r.Is("Month", 7) && (r.Is("Day", 0) || r.Is("Day", 13)); }},
      {u"SELECT A.* From tbAye A\rWhere (A.SID = 2)", "tbAye", {}, [](const TModelRow& r) { return r.Is("SID", 2); }},
      {u"Select A.* From tbAye A\r\nWhere (A.AText Like '%رحیم%')", "tbAye", {},
       [](const TModelRow& r) { return r.Like("AText", u"%رحیم%"); }},
      {u"Select A.* From tbAye A\r\nWhere (A.AText Like '%روز ''قدس%')\r\nor (A.AText2 Like '%رحیم%')", "tbAye", {},
       [](const TModelRow& r) { return r.Like("AText", u"%روز 'قدس%") || r.Like("AText2", u"%رحیم%"); }},
      {u"Select A.* From tbAye A\r\nWhere (A.AText Like 'بسم%')\r\nor (A.AText2 Like '%day')", "tbAye", {},
       [](const TModelRow& r) { return r.Like("AText", u"بسم%") || r.Like("AText2", u"%day"); }},
      {u"SELECT T.* From tbFr1 T\rWhere (T.SID = 2)", "tbFr1", {}, [](const TModelRow& r) { return r.Is("SID", 2); }},
      {u"SELECT T.* From tbFr1 T\rWhere (T.SID = 2) and (T.ANum = 3)", "tbFr1", {},
       [](const TModelRow& r) { return r.Is("SID", 2) && r.Is("ANum", 3); }},
  };
  return forms;
}

// The model tables with their generated rows.
std::vector<TModelTable> ProgramModel() {
  std::vector<TModelTable> tables;
  // Each table gets the next seed, 38, 39, ..., so the tables draw different rows that stay the
  // same from run to run.
  uint32_t seed = 38;
  for (const std::u16string& create : ProgramTables) {
    TModelTable table = ParseCreateTable(create);
    // Tables whose forms test several columns at once get more rows.
    const bool large = table.Name == "tbMain" || table.Name == "tbEvent" || table.Name == "tbPrEvent" ||
                       table.Name == "tbSchedule" || table.Name == "tbToDo";
    // Large tables get 400 rows and the others 60, enough for every key the forms name, the
    // highest being 17.
    GenerateRows(table, large ? 400 : 60, seed++);
    tables.push_back(std::move(table));
  }
  return tables;
}

// Finds a model table by its exact name and throws if none matches.
const TModelTable& ModelTable(const std::vector<TModelTable>& tables, const std::string& name) {
  for (const TModelTable& table : tables)
    if (table.Name == name) return table;
  throw std::runtime_error("no table " + name);
}

// A model value as a result row shows it.
std::string Shown(const TModelValue& value) { return value ? WideToUtf8(*value) : "~"; }

// The rows a form should give: columns joined by '|', NULL as "~", sorted.
std::vector<std::string> ExpectedRows(const std::vector<TModelTable>& tables, const TFormCase& form) {
  const TModelTable& table = ModelTable(tables, form.Table);
  std::vector<std::string> rows;
  for (const std::vector<TModelValue>& values : table.Rows) {
    // Applies the form's condition to each model row, with NULLs handled as TModelRow defines.
    if (!form.Keep(TModelRow(table, values))) continue;
    std::string row;
    if (form.Columns.empty()) {
      for (size_t c = 0; c < values.size(); ++c) row += (c == 0 ? "" : "|") + Shown(values[c]);
    } else {
      for (size_t c = 0; c < form.Columns.size(); ++c)
        row += (c == 0 ? "" : "|") + Shown(values[size_t(table.ColumnNo(form.Columns[c]))]);
    }
    rows.push_back(row);
  }
  // Sorted like SortedRows, so the two lists compare element by element.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Writes the model's rows into the database's tables, one commit for all.
void StoreModel(TSQLFixture& db, const std::vector<TModelTable>& tables) {
  // All tables are written inside one transaction and committed once at the end.
  db.Database->StartTransaction();
  for (const TModelTable& model : tables) {
    std::unique_ptr<TZIXTable> table = db.Table(model.Name);
    table->Open();
    for (const std::vector<TModelValue>& values : model.Rows) {
      // Each row is appended, filled and posted in turn.
      table->Append();
      for (size_t c = 0; c < values.size(); ++c) {
        // A NULL value sets nothing on its field.
        if (!values[c]) continue;
        TField* field = table->Fields(int32_t(c));
        // Booleans are set from the "True" or "False" text; every other value is set from its
        // text.
        if (model.Columns[c].Type == "BOOLEAN")
          field->SetAsBoolean(*values[c] == u"True");
        else
          field->SetAsString(*values[c]);
      }
      table->Post();
    }
    table->Close();
  }
  db.Database->Commit();
}

// Runs every form through a query on databaseName; the rows of each,
// sorted, one result per form.
std::vector<std::vector<std::string>> RunForms(const std::string& databaseName) {
  std::vector<std::vector<std::string>> results;
  for (const TFormCase& form : ProgramForms()) {
    TZIXQuery query;
    query.SetDatabaseName(databaseName);
    query.SetSQL(form.SQL);
    query.Open();
    // A modifiable result is recorded as the single line "live result" instead of its rows, so it
    // differs from the expected rows.
    results.push_back(query.CanModify() ? std::vector<std::string>{"live result"} : SortedRows(query));
    query.Close();
  }
  return results;
}

// The same in another process that opens the file itself; a form that
// fails there gives the line "error: " and its message.
std::vector<std::vector<std::string>> RunFormsInAnotherProcess(const std::string& file) {
  // These separators cannot appear in any generated value, so they mark row and form ends without
  // escaping.
  constexpr char RowEnd = '\n', FormEnd = '\x01';
  TChildProcess child([&](TChildProcess& self) {
    TZIXDatabase database;
    // The child registers its own database under "READER" on the same file and opens it in
    // multi-user mode.
    database.SetDatabaseName("READER");
    database.SetDatabaseFileName(file);
    database.SetMultiUser(true);
    database.Open();
    std::vector<std::vector<std::string>> results;
    // A failing form replaces all results with a single line holding the error. The parent then
    // counts one form, so the size check in the test fails and prints the message.
    try {
      results = RunForms("READER");
    } catch (const std::exception& error) {
      results = {{std::string("error: ") + error.what()}};
    }
    for (const std::vector<std::string>& rows : results) {
      for (const std::string& row : rows) {
        for (char c : row) self.Send(c);
        self.Send(RowEnd);
      }
      self.Send(FormEnd);
    }
    database.Close();
  });
  // Parsing starts with one open form, and each FormEnd opens another. The stream "a\nb\n\x01\x01"
  // gives [[a, b], [], []], and dropping the last gives [[a, b], []].
  std::vector<std::vector<std::string>> results(1);
  std::string row;
  // Reading stops at the first '\0' received.
  for (char c = child.Receive(); c != '\0'; c = child.Receive()) {
    if (c == FormEnd) {
      results.emplace_back();
    } else if (c == RowEnd) {
      results.back().push_back(row);
      row.clear();
    } else {
      row += c;
    }
  }
  results.pop_back();
  // The child must also end with exit code 0.
  EXPECT_EQ(child.WaitForExit(), 0);
  return results;
}

}  // namespace sql_program_selects_test

TEST(SQLProgramSelects, EveryFormOfBothProgramsOnTheirOwnTablesAndAfterAReopen) {
  // Every query in this test names the database "PROGDB", and the child names its own.
  TSQLFixture db("PROGDB");
  for (const std::u16string& create : ProgramTables) db.Exec(create);
  const std::vector<TModelTable> model = ProgramModel();
  // The rows are written before any query runs, and the expected rows below come from the same
  // model.
  StoreModel(db, model);
  std::vector<std::vector<std::string>> expected;
  for (const TFormCase& form : ProgramForms()) expected.push_back(ExpectedRows(model, form));

  // Before the secondary indexes exist, in this process.
  std::vector<std::vector<std::string>> results = RunForms("PROGDB");
  // The indexes exist only for the run in the other process.
  for (const std::u16string& index : ProgramIndexes) db.Exec(index);
  // With them, in a process that opens the file after this one closed it.
  db.Query.reset();
  db.Database->Close();
  std::vector<std::vector<std::string>> reopened = RunFormsInAnotherProcess(db.File);
  // The database is opened again once the child has finished.
  db.Database->Open();
  ASSERT_EQ(results.size(), expected.size());
  // When the child failed, the first row it sent holds its error, and that row is printed with
  // this failure.
  ASSERT_EQ(reopened.size(), expected.size()) << (reopened.empty() || reopened[0].empty() ? "" : reopened[0][0]);
  for (size_t i = 0; i < expected.size(); ++i) {
    // Labels every mismatch below with the form's SQL.
    SCOPED_TRACE(WideToUtf8(ProgramForms()[i].SQL));
    EXPECT_EQ(results[i], expected[i]);
    EXPECT_EQ(reopened[i], expected[i]);
    // The generated rows meet every form.
    EXPECT_FALSE(expected[i].empty());
  }
}
