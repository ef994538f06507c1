// A join whose side has an index on the join fields reads that side
// through it, or on integer keys reads the table into memory: the rows and
// their order are those of the same join after the index is dropped (when
// the side is ordered by a temporary index of its own or read into memory). An index that does not give the join's order, descending or
// blind to letter case on a text key, must not be read: the merge would
// then miss partners. Inner, left, right and full joins over random tables
// with NULL and repeated keys, one- and two-field keys, a text key whose
// values differ only in letter case, and either side indexed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_join_indexed_side_test {

using namespace ddl_table_test_support;

// L (ID, K, S, V) and R (ID, K, S, W): K a small integer, S one of a few
// texts in both letter cases, both sometimes NULL.
class TJoinFixture : public TSQLFixture {
 public:
  explicit TJoinFixture(uint32_t seed) {
    std::mt19937 random(seed);
    for (const char16_t* table : {u"L", u"R"}) {
      Exec(u"CREATE TABLE " + std::u16string(table) + u" (ID INTEGER, K INTEGER, S VARCHAR(10), X INTEGER)");
      std::vector<std::vector<std::u16string>> rows;
      const int32_t count = table[0] == u'L' ? 60 : 30;
      for (int32_t id = 1; id <= count; ++id) {
        static const char16_t* const texts[] = {u"ab", u"AB", u"Ab", u"cd", u"CD", u"e"};
        rows.push_back({AnsiToWide(std::to_string(id)),
                        random() % 7 == 0 ? u"" : AnsiToWide(std::to_string(random() % 6)),
                        random() % 7 == 0 ? u"" : texts[random() % 6],
                        AnsiToWide(std::to_string(random() % 5))});
      }
      // One commit for all the rows.
      Database->StartTransaction();
      AppendRows(*Table(WideToUtf8(table)), rows);
      Database->Commit();
    }
  }
};

struct TJoinCase {
  const char16_t* On;     // the join condition
  const char16_t* Index;  // CREATE INDEX ... of one side
  bool SameOrder;         // ties keep their order (the index's key is the join's)
};

const TJoinCase Cases[] = {
    {u"L.K = R.K", u"CREATE INDEX IX ON R (K)", true},
    {u"L.K = R.K", u"CREATE INDEX IX ON L (K)", true},
    {u"L.K = R.K AND L.S = R.S", u"CREATE INDEX IX ON R (K, S)", true},
    {u"L.K = R.K AND L.S = R.S", u"CREATE INDEX IX ON L (K, S)", true},
    {u"L.S = R.S", u"CREATE INDEX IX ON R (S)", true},
    // Not the join's order: never read.
    {u"L.K = R.K", u"CREATE INDEX IX ON R (K DESC)", true},
    {u"L.K = R.K", u"CREATE INDEX IX ON L (K DESC)", true},
    {u"L.S = R.S", u"CREATE INDEX IX ON R (S NOCASE)", true},
    {u"L.S = R.S", u"CREATE INDEX IX ON L (S NOCASE)", true},
    {u"L.K = R.K AND L.S = R.S", u"CREATE INDEX IX ON R (K, S DESC)", true},
    {u"L.K = R.K AND L.S = R.S", u"CREATE INDEX IX ON R (S, K)", true},
    // An index whose leading field is the key: rows of equal keys follow
    // its further field, so only the rows and the key order are the same.
    {u"L.K = R.K", u"CREATE INDEX IX ON R (K, X)", false},
    {u"L.K = R.K", u"CREATE INDEX IX ON L (K, ID)", false},
};

// The rows sorted, for cases where only rows of equal keys may move.
std::vector<std::string> Sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace sql_join_indexed_side_test

using namespace sql_join_indexed_side_test;

// Each case on new databases: a temporary index a join made stays with
// its table for the session and would be read in place of the index.
TEST(SQLJoinIndexedSide, GivesTheRowsAndOrderOfTheSameJoinWithoutTheIndex) {
  const char16_t* const joins[] = {u"INNER JOIN", u"LEFT OUTER JOIN", u"RIGHT OUTER JOIN", u"FULL OUTER JOIN"};
  auto statement = [](const TJoinCase& c, const char16_t* join) {
    return u"SELECT L.ID, L.K, L.S, R.ID, R.K, R.S FROM L " + std::u16string(join) + u" R ON " + c.On;
  };
  for (uint32_t seed : {3u})
    for (const TJoinCase& c : Cases) {
      std::vector<std::vector<std::string>> without;
      {
        TJoinFixture db(seed);
        for (const char16_t* join : joins) without.push_back(db.Rows(statement(c, join)));
      }
      TJoinFixture db(seed);
      db.Exec(c.Index);
      for (size_t j = 0; j < std::size(joins); ++j) {
        SCOPED_TRACE(WideToUtf8(statement(c, joins[j]) + u" / " + c.Index) + " seed " + std::to_string(seed));
        ASSERT_GT(without[j].size(), 15u);
        const std::vector<std::string> with = db.Rows(statement(c, joins[j]));
        if (c.SameOrder)
          EXPECT_EQ(with, without[j]);
        else
          EXPECT_EQ(Sorted(with), Sorted(without[j]));
      }
    }
}

// A side without an index on an integer key is read into memory, not in
// key order: after deletes and new rows stored in the freed slots, and
// under a WHERE part that an index of another field answers (which reads
// the table in that index's order), its rows of equal keys still come in
// record ID order, as through an index on the key.
TEST(SQLJoinIndexedSide, ASideReadIntoMemoryKeepsTheOrderOfAnIndexOnTheKey) {
  const char16_t* const joins[] = {u"INNER JOIN", u"LEFT OUTER JOIN", u"RIGHT OUTER JOIN"};
  auto statement = [](const char16_t* join) {
    return u"SELECT L.ID, L.K, R.ID, R.K FROM L " + std::u16string(join) +
           u" R ON L.K = R.K WHERE L.X >= 1 AND R.X >= 1";
  };
  auto reshape = [](TJoinFixture& db) {
    db.Exec(u"DELETE FROM L WHERE ID > 10 AND ID < 30");
    db.Exec(u"DELETE FROM R WHERE ID > 5 AND ID < 15");
    for (int32_t id = 100; id < 110; ++id)
      for (const char16_t* table : {u"L", u"R"})
        db.Exec(u"INSERT INTO " + std::u16string(table) + u" (ID, K, S, X) VALUES (" + AnsiToWide(std::to_string(id)) +
                u", " + AnsiToWide(std::to_string(id % 4)) + u", 'ab', " + AnsiToWide(std::to_string(id % 5)) + u")");
    db.Exec(u"CREATE INDEX LX ON L (X DESC)");
    db.Exec(u"CREATE INDEX RX ON R (X DESC)");
  };
  std::vector<std::vector<std::string>> inMemory;
  {
    TJoinFixture db(5);
    reshape(db);
    for (const char16_t* join : joins) inMemory.push_back(db.Rows(statement(join)));
  }
  TJoinFixture db(5);
  reshape(db);
  db.Exec(u"CREATE INDEX LK ON L (K)");
  db.Exec(u"CREATE INDEX RK ON R (K)");
  for (size_t j = 0; j < std::size(joins); ++j) {
    SCOPED_TRACE(WideToUtf8(statement(joins[j])));
    ASSERT_GT(inMemory[j].size(), 25u);
    EXPECT_EQ(db.Rows(statement(joins[j])), inMemory[j]);
  }
}

// The scanned side's index on the join field alone is not read record by
// record: its rows of equal keys come in record ID order (here the order
// of ID, the rows being stored one after the other), as through the
// index. An index with a further column orders those rows by it, and the
// join keeps that order. The order is written out as an ORDER BY.
TEST(SQLJoinIndexedSide, RowsOfEqualKeysFollowTheScannedSidesIndex) {
  struct TOrderCase {
    const char16_t* Index;
    const char16_t* Join;
    const char16_t* Order;
  };
  const TOrderCase cases[] = {
      // The smaller R drives an inner join.
      {u"CREATE INDEX IX ON L (K)", u"L INNER JOIN R", u"R.K, R.ID, L.ID"},
      {u"CREATE INDEX IX ON L (K, X)", u"L INNER JOIN R", u"R.K, R.ID, L.X, L.ID"},
      // A left join scans its right side.
      {u"CREATE INDEX IX ON R (K)", u"L LEFT OUTER JOIN R", u"L.K, L.ID, R.ID"},
      {u"CREATE INDEX IX ON R (K, X)", u"L LEFT OUTER JOIN R", u"L.K, L.ID, R.X, R.ID"},
  };
  for (const TOrderCase& c : cases) {
    TJoinFixture db(7);
    db.Exec(c.Index);
    const std::u16string select =
        u"SELECT L.ID, L.K, L.X, R.ID, R.K, R.X FROM " + std::u16string(c.Join) + u" ON L.K = R.K";
    SCOPED_TRACE(WideToUtf8(select + u" / " + c.Index));
    const std::vector<std::string> rows = db.Rows(select);
    ASSERT_GT(rows.size(), 15u);
    EXPECT_EQ(rows, db.Rows(select + u" ORDER BY " + c.Order));
  }
}

// A scanned side read into memory a record page at a time gives the rows
// of the same side read record by record (a WHERE part true of every row
// makes the side filtered, which is read so): a table of many pages with
// holes left by deletes, changed keys, NULL keys and rows of a transaction
// not yet committed, on either side of the join.
TEST(SQLJoinIndexedSide, ASideReadByPagesGivesTheRowsReadOneByOne) {
  TJoinFixture db(9);
  db.Exec(u"CREATE TABLE BIG (ID INTEGER, K INTEGER, PAD VARCHAR(200))");
  db.Exec(u"CREATE TABLE SMALL (K INTEGER, NAME VARCHAR(10))");
  const std::u16string pad(150, u'p');
  std::vector<std::vector<std::u16string>> big, small;
  for (int32_t id = 1; id <= 1500; ++id)
    big.push_back({AnsiToWide(std::to_string(id)), id % 11 == 0 ? u"" : AnsiToWide(std::to_string(id % 37)), pad});
  for (int32_t k = 0; k < 40; k += 2) small.push_back({AnsiToWide(std::to_string(k)), u"n" + AnsiToWide(std::to_string(k))});
  db.Database->StartTransaction();
  AppendRows(*db.Table("BIG"), big);
  AppendRows(*db.Table("SMALL"), small);
  db.Database->Commit();
  db.Exec(u"DELETE FROM BIG WHERE ID >= 200 AND ID < 260");
  db.Exec(u"DELETE FROM BIG WHERE ID > 600 AND ID < 1300 AND K < 20");
  db.Exec(u"UPDATE BIG SET K = K + 1 WHERE ID > 1000");
  db.Database->StartTransaction();
  for (int32_t id = 2000; id < 2040; ++id)
    db.Exec(u"INSERT INTO BIG (ID, K, PAD) VALUES (" + AnsiToWide(std::to_string(id)) + u", " +
            AnsiToWide(std::to_string(id % 9)) + u", 'q')");
  const char16_t* const joins[] = {u"SMALL INNER JOIN BIG", u"BIG INNER JOIN SMALL"};
  for (const char16_t* join : joins) {
    const std::u16string select = u"SELECT BIG.ID, BIG.K, SMALL.K, SMALL.NAME FROM " + std::u16string(join) +
                                  u" ON SMALL.K = BIG.K";
    SCOPED_TRACE(WideToUtf8(select));
    const std::vector<std::string> rows = db.Rows(select);
    ASSERT_GT(rows.size(), 400u);
    EXPECT_EQ(rows, db.Rows(select + u" WHERE BIG.ID >= 0"));
  }
  db.Database->Rollback();
}

namespace sql_join_indexed_side_test {

// p, q and r each hold (4, 6), (5, 1), (6, 0) as (ID, B).
const char16_t* const ChainTables[] = {
    u"CREATE TABLE p (ID INTEGER, B INTEGER)", u"CREATE TABLE q (ID INTEGER, B INTEGER)",
    u"CREATE TABLE r (ID INTEGER, B INTEGER)", u"INSERT INTO p VALUES (4, 6)", u"INSERT INTO p VALUES (5, 1)",
    u"INSERT INTO p VALUES (6, 0)",           u"INSERT INTO q VALUES (4, 6)", u"INSERT INTO q VALUES (5, 1)",
    u"INSERT INTO q VALUES (6, 0)",           u"INSERT INTO r VALUES (4, 6)", u"INSERT INTO r VALUES (5, 1)",
    u"INSERT INTO r VALUES (6, 0)"};

// t1 (A, S) = (7, 1), (18, 2) under an index led by A; t2 (ID, B, T).
const char16_t* const TwoFieldIndexTables[] = {
    u"CREATE TABLE t1 (A INTEGER, S INTEGER)", u"CREATE INDEX i ON t1 (A, S)",
    u"CREATE TABLE t2 (ID INTEGER, B INTEGER, T INTEGER)", u"INSERT INTO t1 VALUES (7, 1)",
    u"INSERT INTO t1 VALUES (18, 2)", u"INSERT INTO t2 VALUES (10, 9, 1)", u"INSERT INTO t2 VALUES (14, 7, 2)"};

struct TFilteredSideCase {
  const std::vector<const char16_t*>* Setup;
  const char16_t* Query;
  std::vector<std::string> Rows;  // sorted, as SQLite gives them
};

const std::vector<const char16_t*> ChainSetup(std::begin(ChainTables), std::end(ChainTables));
const std::vector<const char16_t*> TwoFieldIndexSetup(std::begin(TwoFieldIndexTables),
                                                      std::end(TwoFieldIndexTables));

}  // namespace sql_join_indexed_side_test

// A WHERE part on a join column that narrows one side makes that side the
// smaller: counted through a range of its own, it then drives the merge,
// and must come in key order all the same. It drives a side that is not
// read into memory: the rows of an earlier join of a chain, or a table
// read through an index with a field beyond the key.
TEST(SQLJoinIndexedSide, ASideNarrowedOnItsJoinColumnLosesNoPartner) {
  const TFilteredSideCase cases[] = {
      {&ChainSetup, u"SELECT X.ID, Z.ID FROM p X JOIN q Y ON X.ID = Y.ID JOIN r Z ON Y.B = Z.B WHERE Z.B >= 1",
       {"4|4", "5|5"}},
      {&ChainSetup, u"SELECT X.ID, Z.ID FROM p X JOIN q Y ON X.ID = Y.ID JOIN r Z ON Y.B = Z.B WHERE Z.B > 0",
       {"4|4", "5|5"}},
      {&ChainSetup, u"SELECT X.ID, Z.ID FROM p X, q Y, r Z WHERE X.ID = Y.ID AND Y.B = Z.B AND Z.B >= 1",
       {"4|4", "5|5"}},
      {&ChainSetup,
       u"SELECT X.ID, Z.ID FROM p X LEFT JOIN q Y ON X.ID = Y.ID JOIN r Z ON Y.B = Z.B WHERE Z.B >= 1",
       {"4|4", "5|5"}},
      {&ChainSetup,
       u"SELECT X.ID, Z.ID FROM p X RIGHT JOIN q Y ON X.ID = Y.ID JOIN r Z ON Y.B = Z.B WHERE Z.B > 0",
       {"4|4", "5|5"}},
      {&ChainSetup, u"SELECT X.ID, Z.ID FROM p X JOIN q Y ON X.ID = Y.ID JOIN r Z ON Y.B = Z.B WHERE Z.B <= 1",
       {"5|5", "6|6"}},
      {&TwoFieldIndexSetup, u"SELECT X.ID FROM t2 X, t1 Y WHERE X.B = Y.A AND X.B > 0", {"14"}},
      {&TwoFieldIndexSetup, u"SELECT X.ID FROM t2 X JOIN t1 Y ON X.B = Y.A WHERE X.B IS NOT NULL", {"14"}},
      {&TwoFieldIndexSetup, u"SELECT X.ID FROM t2 X JOIN t1 Y ON X.B = Y.A WHERE Y.A > 0", {"14"}},
      {&TwoFieldIndexSetup, u"SELECT X.ID, Y.S FROM t2 X LEFT JOIN t1 Y ON X.B = Y.A WHERE X.B >= 7",
       {"10|~", "14|1"}},
  };
  for (const TFilteredSideCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    TSQLFixture db;
    for (const char16_t* statement : *c.Setup) db.Exec(statement);
    EXPECT_EQ(db.SortedRows(c.Query), c.Rows);
  }
}
