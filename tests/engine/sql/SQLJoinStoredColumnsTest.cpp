// A join stores in its result only the columns someone reads: those the
// select list shows, and those a statement part above the join names
// (ORDER BY, GROUP BY, an aggregate, an outer query, a further join). Its
// key fields, which the join itself reads from its inputs, are not stored
// unless asked for; a DISTINCT over a joined subquery still tells its rows
// apart by them. Each case against the rows the same statement gives when
// every column is stored (SELECT * below the same statement part).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_join_stored_columns_test {

using namespace ddl_table_test_support;

class TStoredColumnsFixture : public TSQLFixture {
 public:
  TStoredColumnsFixture() {
    Exec(u"CREATE TABLE L (ID INTEGER, K INTEGER, S VARCHAR(10))");
    Exec(u"CREATE TABLE R (K INTEGER, NAME VARCHAR(10), W INTEGER)");
    Exec(u"CREATE TABLE Q (W INTEGER, T VARCHAR(5))");
    Exec(u"START TRANSACTION");
    // ID 1 twice with different keys: a DISTINCT that forgot the key
    // would keep one of them.
    const char16_t* const left[] = {u"(1, 10, 'a')", u"(1, 20, 'b')", u"(2, 10, 'c')", u"(3, 30, 'd')",
                                    u"(4, NULL, 'e')", u"(5, 20, 'f')"};
    for (const char16_t* values : left) Exec(u"INSERT INTO L (ID, K, S) VALUES " + std::u16string(values));
    const char16_t* const right[] = {u"(10, 'ten', 7)", u"(20, 'twenty', 8)", u"(20, 'twenty', 9)",
                                     u"(40, 'forty', 6)"};
    for (const char16_t* values : right) Exec(u"INSERT INTO R (K, NAME, W) VALUES " + std::u16string(values));
    for (const char16_t* values : {u"(7, 'w7')", u"(9, 'w9')", u"(9, 'x9')"})
      Exec(u"INSERT INTO Q (W, T) VALUES " + std::u16string(values));
    Exec(u"COMMIT");
  }

  // The rows of a query, and the number of columns its result table holds.
  std::vector<std::string> Rows(const std::u16string& sql, int32_t* storedColumns = nullptr) {
    TZIXQuery query;
    query.SetDatabaseName("SQLDB");
    query.SetSQL(sql);
    query.Open();
    if (storedColumns != nullptr) *storedColumns = query.Handle()->FFieldDefs->GetCount();
    std::vector<std::string> rows = DataRows(query);
    query.Close();
    return rows;
  }
};

struct TStoredCase {
  const char16_t* Query;
  const char16_t* SameRows;  // the same rows from a join that stores every column
  bool Ordered;              // the rows come in an order both must keep
  bool DropRepeats = false;  // SameRows without DISTINCT: its repeats are dropped here
};

const TStoredCase StoredCases[] = {
    {u"SELECT L.ID, R.NAME FROM L INNER JOIN R ON L.K = R.K",
     u"SELECT x.ID, x.NAME FROM (SELECT * FROM L INNER JOIN R ON L.K = R.K) x", false},
    {u"SELECT L.ID, R.NAME FROM L LEFT OUTER JOIN R ON L.K = R.K",
     u"SELECT x.ID, x.NAME FROM (SELECT * FROM L LEFT OUTER JOIN R ON L.K = R.K) x", false},
    {u"SELECT L.ID, R.W FROM L FULL OUTER JOIN R ON L.K = R.K",
     u"SELECT x.ID, x.W FROM (SELECT * FROM L FULL OUTER JOIN R ON L.K = R.K) x", false},
    {u"SELECT L.ID, R.W FROM L INNER JOIN R ON L.K = R.K ORDER BY L.K DESC, R.W",
     u"SELECT x.ID, x.W FROM (SELECT L.ID, L.K, R.W FROM L INNER JOIN R ON L.K = R.K) x ORDER BY x.K DESC, x.W",
     true},
    {u"SELECT R.NAME, SUM(L.K), COUNT(*) FROM L INNER JOIN R ON L.K = R.K GROUP BY R.NAME",
     u"SELECT x.NAME, SUM(x.K), COUNT(*) FROM (SELECT * FROM L INNER JOIN R ON L.K = R.K) x GROUP BY x.NAME", false},
    {u"SELECT DISTINCT y.ID, R.NAME FROM (SELECT ID, K FROM L) y INNER JOIN R ON y.K = R.K",
     u"SELECT x.ID, x.NAME FROM (SELECT * FROM L INNER JOIN R ON L.K = R.K) x", false, true},
    // DISTINCT is handed down to a joined input that is not a table: the
    // input must keep rows that differ only in the key the join reads.
    {u"SELECT DISTINCT y.ID, R.NAME FROM (SELECT ID, K + 0 AS K FROM L) y INNER JOIN R ON y.K = R.K",
     u"SELECT L.ID, R.NAME FROM L INNER JOIN R ON L.K = R.K", false, true},
    {u"SELECT DISTINCT L.ID, Q.T FROM L INNER JOIN R ON L.K = R.K INNER JOIN Q ON R.W = Q.W",
     u"SELECT L.ID, Q.T FROM L INNER JOIN R ON L.K = R.K INNER JOIN Q ON R.W = Q.W", false, true},
    {u"SELECT L.S, Q.T FROM L INNER JOIN R ON L.K = R.K INNER JOIN Q ON R.W = Q.W",
     u"SELECT x.S, Q.T FROM (SELECT * FROM L INNER JOIN R ON L.K = R.K) x INNER JOIN Q ON x.W = Q.W", false},
    {u"SELECT L.ID, R.NAME FROM L, R WHERE L.K = R.K AND L.ID > 1",
     u"SELECT x.ID, x.NAME FROM (SELECT * FROM L INNER JOIN R ON L.K = R.K) x WHERE x.ID > 1", false},
};

}  // namespace sql_join_stored_columns_test

using namespace sql_join_stored_columns_test;

TEST(SQLJoinStoredColumns, EachStatementGivesTheRowsOfAJoinThatStoresEveryColumn) {
  TStoredColumnsFixture db;
  for (const TStoredCase& c : StoredCases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    std::vector<std::string> rows = db.Rows(c.Query);
    std::vector<std::string> expected = db.Rows(c.SameRows);
    ASSERT_FALSE(expected.empty());
    if (!c.Ordered) {
      std::sort(rows.begin(), rows.end());
      std::sort(expected.begin(), expected.end());
    }
    if (c.DropRepeats) expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(rows, expected);
  }
}

TEST(SQLJoinStoredColumns, AJoinStoresTheColumnsItShowsAndNotItsKeys) {
  TStoredColumnsFixture db;
  int32_t stored = 0;
  EXPECT_EQ(db.Rows(u"SELECT L.ID, R.NAME FROM L INNER JOIN R ON L.K = R.K", &stored).size(), 6u);
  EXPECT_EQ(stored, 2);
  // A key the select list shows is stored once, the other side's not.
  EXPECT_EQ(db.Rows(u"SELECT R.K, L.S FROM L INNER JOIN R ON L.K = R.K", &stored).size(), 6u);
  EXPECT_EQ(stored, 2);
  // SELECT * shows (and stores) every column, the keys among them.
  EXPECT_EQ(db.Rows(u"SELECT * FROM L INNER JOIN R ON L.K = R.K", &stored).size(), 6u);
  EXPECT_EQ(stored, 6);
}
