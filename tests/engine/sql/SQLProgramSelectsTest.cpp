// The programs' own SELECT forms, as they send them (keywords in any case,
// CR LF or a lone CR between clauses, ")And" without a blank, alias
// prefixes, in(...) lists, Like with '%' at either end, Persian text with
// doubled quotes, hours:minutes and year/month/day texts), run on tables
// filled with generated rows; each result equals a brute-force filter
// under the engine's rules (a NULL number satisfies no comparison with a
// constant; a NULL text is compared as the empty text). The
// texts keep to letters the 8-bit text columns store as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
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

std::u16string Number(int32_t value) { return value < 0 ? u"" : Utf8ToWide(std::to_string(value)); }
std::string Text(const std::u16string& value) { return value.empty() ? "~" : WideToUtf8(value); }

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
    row.Day = i % 17 == 0 ? -1 : i % 7;
    row.Month = i % 5 + 1;
    row.CType = types[size_t(i % 4)];
    row.Holiday = i % 3 == 0 ? 1 : (i % 11 == 0 ? -1 : 0);
    row.State = states[size_t(i % 3)];
    row.Time = i % 13 == 0 ? u"" : Utf8ToWide((i % 24 < 10 ? "0" : "") + std::to_string(i % 24) + ":" +
                                              (i % 2 == 0 ? "00" : "30"));
    row.Date = Utf8ToWide("1405/0" + std::to_string(i % 3 + 1) + "/0" + std::to_string(i % 4 + 1));
    rows.push_back(row);
  }
  return rows;
}

// The rows of an open query, columns joined by '|', NULL as "~", sorted.
std::vector<std::string> SortedRows(TZIXQuery& query) {
  std::vector<std::string> rows;
  for (query.First(); !query.Eof(); query.Next()) {
    std::string row;
    for (int32_t i = 0; i < query.FieldCount(); ++i)
      row += (i == 0 ? "" : "|") + Text(query.Fields(i)->IsNull() ? u"" : query.Fields(i)->AsString());
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool Contains16(const std::u16string& text, const std::u16string& part) {
  return !text.empty() && text.find(part) != std::u16string::npos;
}

struct TProgramCase {
  std::u16string SQL;
  std::function<bool(const TProgramRow&)> Keep;
  std::function<std::string(const TProgramRow&)> Columns;
};

std::string IdTitle(const TProgramRow& row) { return std::to_string(row.ID) + "|" + Text(row.Title); }

}  // namespace sql_program_selects_test

using namespace sql_program_selects_test;

TEST(SQLProgramSelects, TheProgramsFormsGiveTheRowsOfABruteForceFilter) {
  TSQLFixture db;
  db.Exec(
      u"CREATE TABLE tbEvent (EID INTEGER, ETitle VARCHAR(40), Day INTEGER, Month INTEGER, CType VARCHAR(1), "
      u"Holiday INTEGER, EState VARCHAR(10), WTime VARCHAR(5), WDate VARCHAR(10))");
  const std::vector<TProgramRow> rows = GeneratedRows();
  std::vector<std::vector<std::u16string>> text;
  for (const TProgramRow& row : rows)
    text.push_back({Number(row.ID), row.Title, Number(row.Day), Number(row.Month), row.CType, Number(row.Holiday),
                    row.State, row.Time, row.Date});
  std::unique_ptr<TZIXTable> table = db.Table("tbEvent");
  AppendRows(*table, text);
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
         return r.Title.rfind(u"روز", 0) == 0 ||
                (r.Title.size() >= 3 && r.Title.compare(r.Title.size() - 3, 3, u"day") == 0);
       },
       IdTitle},
      {u"SELECT EID, ETitle From tbEvent Where (WTime > '08:00') and (WDate = '1405/02/03') and Holiday <> 1",
       [](const TProgramRow& r) {
         return !r.Time.empty() && r.Time > u"08:00" && r.Date == u"1405/02/03" && r.Holiday >= 0 && r.Holiday != 1;
       },
       IdTitle},
      {u"SELECT E.EID, E.ETitle From tbEvent E\r\nWHERE E.ETitle = 'Mother''s day' OR E.Day > 5",
       [](const TProgramRow& r) { return r.Title == u"Mother's day" || r.Day > 5; }, IdTitle},
  };
  for (bool indexed : {false, true}) {
    if (indexed) {
      db.Exec(u"CREATE INDEX ixDay ON tbEvent (Day)");
      db.Exec(u"CREATE INDEX ixTitle ON tbEvent (ETitle)");
    }
    for (const TProgramCase& c : cases) {
      SCOPED_TRACE(WideToUtf8(c.SQL) + (indexed ? " (indexed)" : ""));
      std::vector<std::string> expected;
      for (const TProgramRow& row : rows)
        if (c.Keep(row)) expected.push_back(c.Columns(row));
      std::sort(expected.begin(), expected.end());
      TZIXQuery query;
      query.SetDatabaseName("SQLDB");
      query.SetSQL(c.SQL);
      query.Open();
      EXPECT_FALSE(query.CanModify());
      EXPECT_EQ(SortedRows(query), expected);
      EXPECT_FALSE(expected.empty());
    }
  }
}
