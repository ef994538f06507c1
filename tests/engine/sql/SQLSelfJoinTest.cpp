// A table joined with itself, once under its own name and once under an
// alias: a reference qualified by the table's name means the instance
// that has no alias, the alias's columns answer only to the alias. Where
// the table appears once, under an alias, its own name still reaches it.
// Each statement's rows against a model of the same join over the rows the
// test wrote (as a multiset: no ORDER BY asks for an order).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_self_join_test {

using namespace ddl_table_test_support;

struct TModelRow {
  int32_t K;
  std::optional<int32_t> W;
};

// Rows enough for keys that repeat, keys met once, keys no other row has,
// and NULL keys (which meet nothing).
std::vector<TModelRow> ModelRows() {
  std::vector<TModelRow> rows;
  uint32_t state = 12345;
  for (int32_t k = 1; k <= 40; ++k) {
    state = state * 1103515245u + 12345u;
    const int32_t draw = int32_t((state >> 16) % 9);
    rows.push_back({k, draw == 8 ? std::nullopt : std::optional<int32_t>(draw == 7 ? 100 + k : draw)});
  }
  return rows;
}

class TSelfJoinFixture : public TSQLFixture {
 public:
  TSelfJoinFixture() {
    Exec(u"CREATE TABLE R (K INTEGER, W INTEGER)");
    Exec(u"CREATE TABLE Q (W INTEGER, T VARCHAR(5))");
    Exec(u"START TRANSACTION");
    for (const TModelRow& row : ModelRows())
      Exec(u"INSERT INTO R (K, W) VALUES (" + Utf8ToUtf16(std::to_string(row.K)) + u", " +
           (row.W ? Utf8ToUtf16(std::to_string(*row.W)) : std::u16string(u"NULL")) + u")");
    for (int32_t w = 0; w < 9; w += 2)
      Exec(u"INSERT INTO Q (W, T) VALUES (" + Utf8ToUtf16(std::to_string(w)) + u", 'q" +
           Utf8ToUtf16(std::to_string(w)) + u"')");
    Exec(u"COMMIT");
  }

  static std::u16string Utf8ToUtf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }
};

// The model's row "first K|second K" ("~" for the NULL of a row the outer
// join kept without a match); keep says which matched pairs a WHERE keeps.
std::vector<std::string> ModelJoin(bool outer, const std::function<bool(int32_t, int32_t)>& keep) {
  const std::vector<TModelRow> rows = ModelRows();
  std::vector<std::string> result;
  for (const TModelRow& first : rows) {
    bool matched = false;
    for (const TModelRow& second : rows) {
      if (!first.W || !second.W || *first.W != *second.W) continue;
      matched = true;
      if (keep(first.K, second.K)) result.push_back(std::to_string(first.K) + "|" + std::to_string(second.K));
    }
    if (outer && !matched) result.push_back(std::to_string(first.K) + "|~");
  }
  std::sort(result.begin(), result.end());
  return result;
}

struct TSelfJoinCase {
  const char16_t* Query;  // selects the first instance's K, then the second's
  bool Outer;
  std::function<bool(int32_t, int32_t)> Keep;
};

bool KeepAll(int32_t, int32_t) { return true; }

const TSelfJoinCase SelfJoinCases[] = {
    {u"SELECT R.K, z.K FROM R JOIN R z ON R.W = z.W", false, KeepAll},
    {u"SELECT R.K, z.K FROM R INNER JOIN R z ON z.W = R.W", false, KeepAll},
    {u"SELECT R.K, z.K FROM R LEFT OUTER JOIN R z ON R.W = z.W", true, KeepAll},
    {u"SELECT z.K, R.K FROM R z INNER JOIN R ON z.W = R.W", false, KeepAll},
    {u"SELECT z.K, R.K FROM R z LEFT OUTER JOIN R ON R.W = z.W", true, KeepAll},
    {u"SELECT a.K, b.K FROM R a INNER JOIN R b ON a.W = b.W", false, KeepAll},
    {u"SELECT a.K, b.K FROM R a LEFT OUTER JOIN R b ON a.W = b.W", true, KeepAll},
    // The WHERE's qualified names take the same instances as the ON's.
    {u"SELECT R.K, z.K FROM R JOIN R z ON R.W = z.W WHERE R.K < z.K", false,
     [](int32_t first, int32_t second) { return first < second; }},
    {u"SELECT R.K, z.K FROM R, R z WHERE R.W = z.W AND z.K > 30", false,
     [](int32_t, int32_t second) { return second > 30; }},
};

TEST(SQLSelfJoin, EachInstanceAnswersToItsOwnNameAsTheModelSays) {
  TSelfJoinFixture fixture;
  for (const TSelfJoinCase& test : SelfJoinCases) {
    SCOPED_TRACE(std::string(test.Query, test.Query + std::char_traits<char16_t>::length(test.Query)));
    const std::vector<std::string> expected = ModelJoin(test.Outer, test.Keep);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(fixture.SortedRows(test.Query), expected);
  }
}

TEST(SQLSelfJoin, ATableUnderOneAliasStillAnswersToItsOwnName) {
  TSelfJoinFixture fixture;
  std::vector<std::string> expected;
  for (const TModelRow& row : ModelRows())
    if (row.W && *row.W < 9 && *row.W % 2 == 0)
      expected.push_back(std::to_string(row.K) + "|q" + std::to_string(*row.W));
  std::sort(expected.begin(), expected.end());
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(fixture.SortedRows(u"SELECT R.K, Q.T FROM R z INNER JOIN Q ON R.W = Q.W"), expected);
  EXPECT_EQ(fixture.SortedRows(u"SELECT z.K, Q.T FROM R z INNER JOIN Q ON z.W = Q.W"), expected);
}

TEST(SQLSelfJoin, TwoAliasedInstancesLeaveTheTableNameAmbiguous) {
  TSelfJoinFixture fixture;
  EXPECT_ANY_THROW(fixture.SortedRows(u"SELECT a.K FROM R a INNER JOIN R b ON R.W = b.W"));
}

}  // namespace sql_self_join_test
