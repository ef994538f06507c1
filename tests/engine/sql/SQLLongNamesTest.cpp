// Names longer than a definition keeps. A table, column or index name is
// kept cut to its first 255 characters; every statement that writes the
// name as CREATE did finds the object, in every place a statement names
// one, and two names alike in their first 255 characters are one name.
// Also a select list far wider than any table: each item's value at its
// place, names repeated.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_long_names_test {

using namespace ddl_table_test_support;

// A name of length characters: the letter, then x up to its last, which
// is end (so that a cut name differs from the whole one at its end).
std::u16string Name(char16_t letter, size_t length, char16_t end = u'Z') {
  std::u16string name(length, u'x');
  name.front() = letter;
  name.back() = end;
  return name;
}

// C300 and D256 are cut where they are kept; E255 is kept whole.
const std::u16string C300 = Name(u'c', 300);
const std::u16string D256 = Name(u'd', 256);
const std::u16string E255 = Name(u'e', 255);
const std::u16string T300 = Name(u't', 300);
const std::u16string I300 = Name(u'i', 300);
const std::u16string A300 = Name(u'a', 300);

// One statement and, for a query, the rows it gives (none expected of the
// others); each runs after those before it.
struct TStep {
  std::u16string Sql;
  std::vector<std::string> Rows;
};

TEST(SQLLongNames, EveryStatementFindsTheColumnsTablesAndIndexesCreateNamed) {
  TSQLFixture db;
  const std::u16string table = u"CREATE TABLE " + T300 + u" (ID INTEGER, " + C300 + u" INTEGER, " + D256 +
                               u" VARCHAR(10), " + E255 + u" INTEGER)";
  const std::vector<TStep> steps = {
      {table, {}},
      {u"INSERT INTO " + T300 + u" (ID, " + C300 + u", " + D256 + u", " + E255 + u") VALUES (1, 10, 'p', 100)",
       {}},
      {u"INSERT INTO " + T300 + u" ([ID], [" + C300 + u"], [" + D256 + u"], [" + E255 + u"]) VALUES (2, 20, 'q', 200)",
       {}},
      {u"SELECT " + C300 + u", " + D256 + u", " + E255 + u" FROM " + T300 + u" ORDER BY ID", {"10|p|100", "20|q|200"}},
      {u"SELECT ID FROM " + T300 + u" WHERE " + C300 + u" = 20 AND " + D256 + u" = 'q'", {"2"}},
      {u"SELECT ID FROM " + T300 + u" ORDER BY " + C300 + u" DESC", {"2", "1"}},
      {u"SELECT " + D256 + u", SUM(" + C300 + u") FROM " + T300 + u" GROUP BY " + D256 + u" ORDER BY " + D256,
       {"p|10", "q|20"}},
      {u"SELECT X." + C300 + u", X.[" + D256 + u"] FROM " + T300 + u" X WHERE X." + E255 + u" > 100", {"20|q"}},
      {u"SELECT [" + C300 + u"] FROM " + T300 + u" WHERE [" + D256 + u"] = 'p'", {"10"}},
      {u"SELECT " + T300 + u"." + C300 + u" FROM " + T300 + u" WHERE ID = 1", {"10"}},
      {u"SELECT " + C300 + u" AS " + A300 + u" FROM " + T300 + u" ORDER BY " + A300 + u" DESC", {"20", "10"}},
      // Repeated, or from two tables under a window: the second column's
      // name is numbered within the length a name keeps, and differs.
      {u"SELECT " + E255 + u", " + E255 + u", " + C300 + u", " + C300 + u" FROM " + T300 + u" WHERE ID = 1",
       {"100|100|10|10"}},
      {u"SELECT TOP 1 X." + E255 + u", Y." + E255 + u" FROM " + T300 + u" X, " + T300 +
           u" Y WHERE X.ID = 1 AND Y.ID = 2",
       {"100|200"}},
      {u"UPDATE " + T300 + u" SET " + C300 + u" = " + C300 + u" + 1 WHERE " + D256 + u" = 'p'", {}},
      {u"SELECT " + C300 + u" FROM " + T300 + u" ORDER BY ID", {"11", "20"}},
      {u"CREATE INDEX " + I300 + u" ON " + T300 + u" (" + C300 + u", " + D256 + u")", {}},
      {u"SELECT ID FROM " + T300 + u" WHERE " + C300 + u" = 11", {"1"}},
      {u"DROP INDEX " + T300 + u"." + I300, {}},
      {u"ALTER TABLE " + T300 + u" RENAME COLUMN " + C300 + u" TO " + A300, {}},
      {u"SELECT " + A300 + u" FROM " + T300 + u" ORDER BY ID", {"11", "20"}},
      {u"ALTER TABLE " + T300 + u" DROP (" + D256 + u")", {}},
      {u"ALTER TABLE " + T300 + u" ADD (" + D256 + u" INTEGER)", {}},
      {u"UPDATE " + T300 + u" SET " + D256 + u" = ID * 7", {}},
      {u"SELECT ID, " + D256 + u" FROM " + T300 + u" ORDER BY " + D256 + u" DESC", {"2|14", "1|7"}},
      {u"DELETE FROM " + T300 + u" WHERE " + A300 + u" = 11", {}},
      {u"SELECT COUNT(*) FROM " + T300, {"1"}},
      {u"DROP TABLE " + T300, {}},
  };
  for (const TStep& step : steps) {
    const std::string shown = WideToUtf8(step.Sql).substr(0, 120);
    if (step.Rows.empty()) {
      const TSQLError error = db.ErrorOf(step.Sql);
      EXPECT_EQ(error.Code, 0) << shown << ": " << error.Message;
    } else {
      std::vector<std::string> rows;
      const TSQLError error = SQLErrorOf([&] { rows = db.Rows(step.Sql); });
      EXPECT_EQ(error.Code, 0) << shown << ": " << error.Message;
      EXPECT_EQ(rows, step.Rows) << shown;
    }
  }
}

TEST(SQLLongNames, NamesAlikeInTheirFirst255CharactersAreOneName) {
  TSQLFixture db;
  const std::u16string first = Name(u'n', 300, u'1'), second = Name(u'n', 300, u'2');
  // A duplicate is refused as any duplicate column is.
  const TSQLError plain = db.ErrorOf(u"CREATE TABLE P (A INTEGER, a INTEGER)");
  const TSQLError alike = db.ErrorOf(u"CREATE TABLE L (" + first + u" INTEGER, " + second + u" INTEGER)");
  EXPECT_NE(plain.Code, 0);
  EXPECT_EQ(alike.Code, plain.Code) << alike.Message;
  // Written either way, quoted or not, the name finds the one column.
  db.Exec(u"CREATE TABLE L (ID INTEGER, \"" + first + u"\" INTEGER)");
  db.Exec(u"INSERT INTO L (ID, \"" + second + u"\") VALUES (1, 5)");
  EXPECT_EQ(db.Rows(u"SELECT " + first + u", " + second + u" FROM L WHERE " + second + u" = 5"),
            std::vector<std::string>{"5|5"});
  // So is a table's name.
  const TSQLError table = db.ErrorOf(u"CREATE TABLE " + Name(u't', 256, u'1') + u" (ID INTEGER)");
  EXPECT_EQ(table.Code, 0) << table.Message;
  const TSQLError again = db.ErrorOf(u"CREATE TABLE " + Name(u't', 256, u'2') + u" (ID INTEGER)");
  EXPECT_NE(again.Code, 0);
}

TEST(SQLLongNames, AWideSelectListGivesEveryItemAtItsPlace) {
  TSQLFixture db;
  db.Exec(u"CREATE TABLE W (A INTEGER, B VARCHAR(10), C INTEGER)");
  db.Exec(u"INSERT INTO W (A, B, C) VALUES (1, 'one', 10)");
  db.Exec(u"INSERT INTO W (A, B, C) VALUES (2, 'two', 20)");
  // Far wider than the table, each column many times, some under aliases,
  // some in expressions: items at positions a search by name would mix up.
  constexpr int32_t Items = 3000;
  std::u16string sql = u"SELECT ";
  std::vector<std::string> expected;
  for (int32_t item = 0; item < Items; ++item) {
    const std::u16string number = AnsiToWide(std::to_string(item));
    if (item > 0) sql += u", ";
    switch (item % 5) {
      case 0: sql += u"A"; expected.push_back("2"); break;
      case 1: sql += u"B"; expected.push_back("two"); break;
      case 2: sql += u"C AS K" + number; expected.push_back("20"); break;
      case 3: sql += u"A + " + number; expected.push_back(std::to_string(2 + item)); break;
      default: sql += u"W.C"; expected.push_back("20"); break;
    }
  }
  sql += u" FROM W WHERE A = 2";
  TZIXQuery query;
  query.SetDatabaseName("SQLDB");
  query.SetSQL(sql);
  query.Open();
  ASSERT_EQ(query.FieldCount(), Items);
  ASSERT_FALSE(query.Eof());
  for (int32_t item = 0; item < Items; ++item)
    ASSERT_EQ(WideToUtf8(query.Fields(item)->AsString()), expected[size_t(item)]) << "item " << item;
  // Each alias names its own item.
  EXPECT_EQ(WideToUtf8(query.FieldByName(u"K2997")->AsString()), "20");
  query.Next();
  EXPECT_TRUE(query.Eof());
  query.Close();
}

}  // namespace sql_long_names_test
