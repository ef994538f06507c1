// The rows a query gives do not depend on the indexes of its tables: each
// case runs over its tables without an index, with an ascending and with a
// descending one, and expects the same rows every time. The cases are the
// ones where an index key differs from the comparison's constant: a
// constant the column's type cannot hold exactly or at all, and a NULL
// value from an enclosing query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_index_answers_test {

using namespace ddl_table_test_support;

struct TIndexAnswerCase {
  std::u16string Setup;     // makes and fills the tables
  std::u16string IndexOn;   // "table (column" of the index, closed by ASC or DESC
  std::u16string Query;
  std::vector<std::string> Rows;
};

// Each case's rows without an index, then with each kind of index; the
// cases of one setup share its database.
void ExpectSameRowsWithAndWithoutIndex(const std::vector<TIndexAnswerCase>& cases) {
  size_t first = 0;
  while (first < cases.size()) {
    size_t end = first + 1;
    while (end < cases.size() && cases[end].Setup == cases[first].Setup && cases[end].IndexOn == cases[first].IndexOn)
      ++end;
    TSQLFixture db;
    db.Exec(cases[first].Setup);
    for (const std::u16string order : {u"", u" ASC)", u" DESC)"}) {
      if (!order.empty()) db.Exec(u"CREATE INDEX ix ON " + cases[first].IndexOn + order);
      for (size_t caseNo = first; caseNo < end; ++caseNo)
        EXPECT_EQ(RowsOf(cases[caseNo].Query), cases[caseNo].Rows)
            << WideToAnsi(cases[caseNo].Query)
            << (order.empty() ? " without an index" : " with an index" + WideToAnsi(order));
      if (!order.empty()) db.Exec(u"DROP INDEX " + cases[first].IndexOn.substr(0, cases[first].IndexOn.find(u' ')) + u".ix");
    }
    first = end;
  }
}

// T (id, v) with v of the given type and the given values, id counting
// from 1.
std::u16string NumberedValues(const std::u16string& type, const std::vector<std::u16string>& values) {
  std::u16string script = u"CREATE TABLE t (id INTEGER, v " + type + u");";
  int32_t id = 0;
  for (const std::u16string& value : values)
    script += u"INSERT INTO t VALUES (" + AnsiToWide(std::to_string(++id)) + u", " + value + u");";
  return script;
}

}  // namespace sql_index_answers_test

using namespace sql_index_answers_test;

TEST(SQLIndexAnswers, AConstantTheColumnCannotHoldSelectsWhatTheComparisonSays) {
  const std::u16string integers = NumberedValues(u"INTEGER", {u"-2", u"-1", u"0", u"1", u"2", u"3"});
  const std::u16string smallints = NumberedValues(u"SMALLINT", {u"4464", u"-5", u"32767"});
  const std::u16string bytes = NumberedValues(u"BYTE", {u"4", u"255", u"0"});
  const std::u16string largeints = NumberedValues(u"LARGEINT", {u"5000000000", u"1"});
  const std::u16string singles = NumberedValues(u"SINGLE", {u"0.1", u"0.5"});
  const std::u16string dates =
      NumberedValues(u"DATE", {u"DATE '2020-01-01'", u"DATE '2020-01-02'", u"DATE '2019-12-31'"});
  const std::u16string index = u"t (v";
  ExpectSameRowsWithAndWithoutIndex({
      // Equality with a value between two column values selects nothing.
      {integers, index, u"SELECT id FROM t WHERE v = 2.25", {}},
      {integers, index, u"SELECT id FROM t WHERE 2.25 = v", {}},
      {integers, index, u"SELECT id FROM t WHERE v = -1.5", {}},
      {integers, index, u"SELECT id FROM t WHERE v = 2.0 ORDER BY id", {"5"}},
      // A range keeps the column values on the constant's side.
      {integers, index, u"SELECT id FROM t WHERE v < 2.75 AND v > 0 ORDER BY id", {"4", "5"}},
      {integers, index, u"SELECT id FROM t WHERE v <= 2.75 AND v > 0 ORDER BY id", {"4", "5"}},
      {integers, index, u"SELECT id FROM t WHERE v > 2.25 ORDER BY id", {"6"}},
      {integers, index, u"SELECT id FROM t WHERE v >= 2.25 ORDER BY id", {"6"}},
      {integers, index, u"SELECT id FROM t WHERE 2.25 < v ORDER BY id", {"6"}},
      {integers, index, u"SELECT id FROM t WHERE v < -1.5 ORDER BY id", {"1"}},
      {integers, index, u"SELECT id FROM t WHERE v <= -1.5 ORDER BY id", {"1"}},
      {integers, index, u"SELECT id FROM t WHERE v > -1.5 AND v < 1 ORDER BY id", {"2", "3"}},
      {integers, index, u"SELECT id FROM t WHERE v >= -1.5 AND v < 1 ORDER BY id", {"2", "3"}},
      // Beyond the type's range: all or nothing, as the comparison says.
      {smallints, index, u"SELECT id FROM t WHERE v = 70000", {}},
      {smallints, index, u"SELECT id FROM t WHERE v < 70000 ORDER BY id", {"1", "2", "3"}},
      {smallints, index, u"SELECT id FROM t WHERE v >= 70000", {}},
      {smallints, index, u"SELECT id FROM t WHERE v > -70000 ORDER BY id", {"1", "2", "3"}},
      {smallints, index, u"SELECT id FROM t WHERE v <= -70000", {}},
      {bytes, index, u"SELECT id FROM t WHERE v = 260", {}},
      {bytes, index, u"SELECT id FROM t WHERE v > 300", {}},
      {bytes, index, u"SELECT id FROM t WHERE v <= 300 ORDER BY id", {"1", "2", "3"}},
      {bytes, index, u"SELECT id FROM t WHERE v >= -1 ORDER BY id", {"1", "2", "3"}},
      {bytes, index, u"SELECT id FROM t WHERE v < -1", {}},
      {largeints, index, u"SELECT id FROM t WHERE v = 5000000000.5", {}},
      {largeints, index, u"SELECT id FROM t WHERE v > 5000000000.5", {}},
      {largeints, index, u"SELECT id FROM t WHERE v < 5000000000.5 ORDER BY id", {"1", "2"}},
      // A SINGLE holds 0.1 a little above the DOUBLE 0.1.
      {singles, index, u"SELECT id FROM t WHERE v = 0.1", {}},
      {singles, index, u"SELECT id FROM t WHERE v > 0.1 ORDER BY id", {"1", "2"}},
      {singles, index, u"SELECT id FROM t WHERE v <= 0.1", {}},
      // A time of day no DATE has.
      {dates, index, u"SELECT id FROM t WHERE v = TIMESTAMP '2020-01-01 10:00:00'", {}},
      {dates, index, u"SELECT id FROM t WHERE v > TIMESTAMP '2020-01-01 10:00:00' ORDER BY id", {"2"}},
      {dates, index, u"SELECT id FROM t WHERE v <= TIMESTAMP '2020-01-01 10:00:00' ORDER BY id", {"1", "3"}},
      {dates, index, u"SELECT id FROM t WHERE v = TIMESTAMP '2020-01-01 00:00:00' ORDER BY id", {"1"}},
  });
}

TEST(SQLIndexAnswers, SubqueriesCompareTheirValuesAsTheScanDoes) {
  const std::u16string tables =
      u"CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2); INSERT INTO t VALUES (3);"
      u"CREATE TABLE b (n INTEGER, f FLOAT); INSERT INTO b VALUES (1, 1.5); INSERT INTO b VALUES (2, 2);";
  ExpectSameRowsWithAndWithoutIndex({
      {tables, u"t (id", u"SELECT n FROM b WHERE 2.25 IN (SELECT id FROM t)", {}},
      {tables, u"t (id", u"SELECT n FROM b WHERE f IN (SELECT id FROM t) ORDER BY n", {"2"}},
      {tables, u"t (id", u"SELECT n, (SELECT COUNT(*) FROM t WHERE t.id = b.f) FROM b ORDER BY n",
       {"1|0", "2|1"}},
      {tables, u"t (id", u"SELECT n, (SELECT COUNT(*) FROM t WHERE t.id < b.f) FROM b ORDER BY n",
       {"1|1", "2|1"}},
  });
}

TEST(SQLIndexAnswers, ANullOuterValueSatisfiesNoComparison) {
  const std::u16string tables =
      u"CREATE TABLE t (b INTEGER); INSERT INTO t VALUES (1); INSERT INTO t VALUES (5); INSERT INTO t VALUES (NULL);"
      u"CREATE TABLE u (n INTEGER, a INTEGER); INSERT INTO u VALUES (1, NULL); INSERT INTO u VALUES (2, 3);";
  const std::u16string oneRow = u"CREATE TABLE g (id INTEGER, a INTEGER, b INTEGER); INSERT INTO g VALUES (10, NULL, 8);";
  std::vector<TIndexAnswerCase> cases;
  for (const char16_t* op : {u"=", u"<>", u"<", u"<=", u">", u">="})
    cases.push_back({tables, u"t (b",
                     u"SELECT n, (SELECT COUNT(*) FROM t WHERE t.b " + std::u16string(op) + u" u.a) FROM u WHERE n = 1",
                     {"1|0"}});
  cases.push_back(
      {tables, u"t (b", u"SELECT n, (SELECT COUNT(*) FROM t WHERE t.b > u.a) FROM u ORDER BY n", {"1|0", "2|1"}});
  // GROUP BY makes a temporary index of its own on b, which the
  // subquery's search finds.
  cases.push_back({oneRow, u"g (b",
                   u"SELECT X.b, COUNT(*) FROM g X WHERE EXISTS (SELECT Q.b FROM g Q WHERE Q.b > X.a) GROUP BY X.b",
                   {}});
  cases.push_back({oneRow, u"g (a",
                   u"SELECT X.b, COUNT(*) FROM g X WHERE EXISTS (SELECT Q.b FROM g Q WHERE Q.b > X.a) GROUP BY X.b",
                   {}});
  ExpectSameRowsWithAndWithoutIndex(cases);
}
