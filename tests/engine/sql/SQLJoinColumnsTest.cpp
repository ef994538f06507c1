// A join's rows carry every column of both sides as the tables hold it:
// tables of eleven columns of different types and sizes (so that the NULL
// flags of a record take two bytes, and columns after the eighth have
// theirs in the second), NULL anywhere, an auto-increment column, joined
// inner, left, right and full on an integer key (the side read into
// memory) and on a text key (the sides in key order), against a model
// join of the rows each table gives alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_join_columns_test {

using namespace ddl_table_test_support;

// The columns after ID; K (1) and T (6) are the keys.
const char16_t ColumnDefinitions[] =
    u"(ID AUTOINC, K INTEGER, B BYTE, S SMALLINT, L LARGEINT, F DOUBLE, T VARCHAR(12), D DATE, O BOOLEAN, "
    u"C CURRENCY, U VARCHAR(3))";
constexpr size_t IntegerKey = 1;
constexpr size_t TextKey = 6;
constexpr size_t ColumnCount = 11;

// One random row's values after ID as SQL literals, a seventh of them NULL.
std::u16string RandomValues(std::mt19937& random) {
  auto orNull = [&](const std::string& value) { return random() % 7 == 0 ? std::string("NULL") : value; };
  const std::string texts[] = {"'ab'", "'AB'", "'kilo meter'", "'e'"};
  const std::string values = orNull(std::to_string(random() % 6)) + ", " + orNull(std::to_string(random() % 250)) +
                             ", " + orNull(std::to_string(int32_t(random() % 60000) - 30000)) + ", " +
                             orNull(std::to_string(int64_t(random()) * 1000003)) + ", " +
                             orNull(std::to_string(random() % 1000) + ".25") + ", " + orNull(texts[random() % 4]) +
                             ", " + orNull("DATE '20" + std::to_string(10 + random() % 20) + "-0" +
                                           std::to_string(1 + random() % 9) + "-1" + std::to_string(random() % 10) +
                                           "'") +
                             ", " + orNull(random() % 2 == 0 ? "TRUE" : "FALSE") + ", " +
                             orNull(std::to_string(random() % 100000) + ".5") + ", " +
                             orNull("'" + std::string(1, char('p' + random() % 3)) + "'");
  return AnsiToWide(values);
}

class TColumnsFixture : public TSQLFixture {
 public:
  TColumnsFixture() {
    std::mt19937 random(59);
    const std::pair<const char16_t*, int32_t> tables[] = {{u"A", 45}, {u"B", 28}};
    for (const auto& [table, count] : tables)
      Exec(u"CREATE TABLE " + std::u16string(table) + u" " + ColumnDefinitions);
    // One commit for all the rows.
    Exec(u"START TRANSACTION");
    for (const auto& [table, count] : tables)
      for (int32_t row = 0; row < count; ++row)
        Exec(u"INSERT INTO " + std::u16string(table) + u" (K, B, S, L, F, T, D, O, C, U) VALUES (" +
             RandomValues(random) + u")");
    Exec(u"COMMIT");
  }

  std::vector<std::vector<std::string>> Rows(const std::u16string& sql) {
    TZIXQuery query;
    query.SetDatabaseName("SQLDB");
    query.SetSQL(sql);
    query.Open();
    std::vector<std::vector<std::string>> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::vector<std::string> row;
      for (int32_t i = 0; i < query.FieldCount(); ++i) {
        TField* field = query.Fields(i);
        row.push_back(field->IsNull() ? std::string("~") : WideToUtf8(field->AsString()));
      }
      rows.push_back(row);
    }
    query.Close();
    return rows;
  }
};

using TRows = std::vector<std::vector<std::string>>;

// Every pair of a left and a right row whose keys are equal and not NULL;
// an outer join adds its side's rows that met none, the other side NULL.
TRows ModelJoin(const TRows& left, const TRows& right, size_t key, bool keepLeft, bool keepRight) {
  TRows rows;
  const std::vector<std::string> nulls(ColumnCount, "~");
  std::vector<bool> rightLinked(right.size(), false);
  for (const auto& l : left) {
    bool linked = false;
    for (size_t r = 0; r < right.size(); ++r) {
      if (l[key] == "~" || l[key] != right[r][key]) continue;
      std::vector<std::string> row = l;
      row.insert(row.end(), right[r].begin(), right[r].end());
      rows.push_back(row);
      linked = true;
      rightLinked[r] = true;
    }
    if (!linked && keepLeft) {
      std::vector<std::string> row = l;
      row.insert(row.end(), nulls.begin(), nulls.end());
      rows.push_back(row);
    }
  }
  for (size_t r = 0; r < right.size() && keepRight; ++r) {
    if (rightLinked[r]) continue;
    std::vector<std::string> row = nulls;
    row.insert(row.end(), right[r].begin(), right[r].end());
    rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace sql_join_columns_test

using namespace sql_join_columns_test;

TEST(SQLJoinColumns, EveryColumnOfBothSidesComesAsTheTableHoldsIt) {
  TColumnsFixture db;
  const TRows left = db.Rows(u"SELECT * FROM A");
  const TRows right = db.Rows(u"SELECT * FROM B");
  ASSERT_EQ(left.size(), 45u);
  ASSERT_EQ(right.size(), 28u);
  ASSERT_EQ(left[0].size(), ColumnCount);
  struct TJoin {
    const char16_t* Words;
    bool KeepLeft, KeepRight;
  };
  const TJoin joins[] = {{u"INNER JOIN", false, false},
                         {u"LEFT OUTER JOIN", true, false},
                         {u"RIGHT OUTER JOIN", false, true},
                         {u"FULL OUTER JOIN", true, true}};
  for (const auto& [key, on] : {std::pair{IntegerKey, u"A.K = B.K"}, std::pair{TextKey, u"A.T = B.T"}})
    for (const TJoin& join : joins) {
      const std::u16string sql = u"SELECT * FROM A " + std::u16string(join.Words) + u" B ON " + on;
      SCOPED_TRACE(WideToUtf8(sql));
      TRows rows = db.Rows(sql);
      std::sort(rows.begin(), rows.end());
      const TRows expected = ModelJoin(left, right, key, join.KeepLeft, join.KeepRight);
      ASSERT_GT(expected.size(), 40u);
      EXPECT_EQ(rows, expected);
    }
}
