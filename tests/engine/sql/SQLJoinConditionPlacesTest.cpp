// Where the parts of a WHERE or ON apply in a FROM of nested joins. A
// WHERE equality between two tables links them where they are
// inner-joined, and a WHERE part of one table filters it before the joins,
// only where the WHERE would test the same rows there: not inside a side
// that an outer join above pads with NULLs, whose padded rows the WHERE
// tests (and rejects) after the padding. An outer join's ON parts beyond
// its key read the rows of its inputs as they are, so a DISTINCT above
// must not drop repeats of an input before the join. Each case gives the
// rows SQLite gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_join_condition_places_test {

using namespace ddl_table_test_support;

// X, Y and Z (ID, A, B) with partners and rows without.
const char16_t* const Tables[] = {
    u"CREATE TABLE X (ID INTEGER, A INTEGER, B INTEGER)", u"CREATE TABLE Y (ID INTEGER, A INTEGER, B INTEGER)",
    u"CREATE TABLE Z (ID INTEGER, A INTEGER, B INTEGER)", u"INSERT INTO X VALUES (1, 1, 1)",
    u"INSERT INTO X VALUES (2, 2, 3)",                   u"INSERT INTO X VALUES (3, 3, NULL)",
    u"INSERT INTO Y VALUES (11, 1, 1)",                  u"INSERT INTO Y VALUES (12, 2, 2)",
    u"INSERT INTO Y VALUES (13, 4, 4)",                  u"INSERT INTO Z VALUES (21, 1, 0)",
    u"INSERT INTO Z VALUES (22, 2, 0)",                  u"INSERT INTO Z VALUES (23, 5, 0)"};

struct TPlaceCase {
  const char16_t* Query;
  std::vector<std::string> Rows;  // sorted, columns joined by '|', NULL as '~'
};

// Each case on tables made anew by the statements.
template <size_t StatementCount, size_t CaseCount>
void ExpectRowsOnNewTables(const char16_t* const (&statements)[StatementCount],
                           const TPlaceCase (&cases)[CaseCount]) {
  for (const TPlaceCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Query));
    TSQLFixture db;
    for (const char16_t* statement : statements) db.Exec(statement);
    EXPECT_EQ(db.SortedRows(c.Query), c.Rows);
  }
}

}  // namespace sql_join_condition_places_test

TEST(SQLJoinConditionPlaces, AWhereEqualityOfAPaddedSideTestsThePaddedRows) {
  using namespace sql_join_condition_places_test;
  const TPlaceCase cases[] = {
      // X.B = Y.B holds for X 1 / Y 11 alone; Z's rows padded on the left
      // fail it.
      {u"SELECT X.ID, Y.ID, Z.ID FROM X JOIN Y ON X.A = Y.A RIGHT JOIN Z ON Y.A = Z.A WHERE X.B = Y.B",
       {"1|11|21"}},
      {u"SELECT X.ID, Y.ID, Z.ID FROM Z LEFT JOIN (X JOIN Y ON X.A = Y.A) ON Y.A = Z.A WHERE X.B = Y.B",
       {"1|11|21"}},
      {u"SELECT X.ID, Y.ID, Z.ID FROM X JOIN Y ON X.A = Y.A FULL JOIN Z ON Y.A = Z.A WHERE X.B = Y.B",
       {"1|11|21"}},
      // The kept side of an outer join: the equality may link there.
      {u"SELECT X.ID, Y.ID, Z.ID FROM X JOIN Y ON X.A = Y.A LEFT JOIN Z ON Y.A = Z.A WHERE X.B = Y.B",
       {"1|11|21"}},
      {u"SELECT X.ID, Y.ID, Z.ID FROM X JOIN Y ON X.A = Y.A LEFT JOIN Z ON Y.B = Z.B WHERE X.B = Y.B",
       {"1|11|~"}},
      // An inner join over the outer one links by the equality as before.
      {u"SELECT X.ID, Y.ID, Z.ID FROM X LEFT JOIN Y ON X.A = Y.A JOIN Z ON X.A = Z.A WHERE Y.B = X.B",
       {"1|11|21"}},
      // A WHERE part of one table of a padded side.
      {u"SELECT X.ID, Y.ID, Z.ID FROM X JOIN Y ON X.A = Y.A RIGHT JOIN Z ON Y.A = Z.A WHERE Y.B >= 1",
       {"1|11|21", "2|12|22"}},
      {u"SELECT X.ID, Y.ID, Z.ID FROM X JOIN Y ON X.A = Y.A RIGHT JOIN Z ON Y.A = Z.A WHERE X.B IS NULL",
       {"~|~|23"}},
  };
  ExpectRowsOnNewTables(Tables, cases);
}

// D2's two rows differ only in C, which nothing shows: DISTINCT may not
// keep one of them for both before the outer join's ON reads C.
TEST(SQLJoinConditionPlaces, ADistinctKeepsTheInputRowsAnOuterJoinsOnPartsRead) {
  using namespace sql_join_condition_places_test;
  const char16_t* const tables[] = {
      u"CREATE TABLE D1 (ID INTEGER, A INTEGER)", u"CREATE TABLE D2 (A INTEGER, B INTEGER, C INTEGER)",
      u"CREATE TABLE D3 (A INTEGER, B INTEGER)",  u"INSERT INTO D1 VALUES (1, 1)",
      u"INSERT INTO D2 VALUES (1, 5, 1)",         u"INSERT INTO D2 VALUES (1, 6, 9)",
      u"INSERT INTO D3 VALUES (1, 7)"};
  const TPlaceCase cases[] = {
      {u"SELECT DISTINCT D1.ID, D3.B FROM D1 JOIN D2 ON D1.A = D2.A LEFT JOIN D3 ON D2.A = D3.A AND D2.C > 5",
       {"1|7", "1|~"}},
      {u"SELECT DISTINCT D1.ID, D3.B FROM D3 RIGHT JOIN (D1 JOIN D2 ON D1.A = D2.A) ON D2.A = D3.A AND D2.C > 5",
       {"1|7", "1|~"}},
      {u"SELECT DISTINCT D1.ID, D3.B FROM D1 JOIN D2 ON D1.A = D2.A FULL JOIN D3 ON D2.A = D3.A AND D2.C > 5",
       {"1|7", "1|~"}},
      {u"SELECT DISTINCT D3.B, D1.ID FROM D3 LEFT JOIN (D1 JOIN D2 ON D1.A = D2.A) ON D2.A = D3.A AND D2.C > 5",
       {"7|1"}},
  };
  ExpectRowsOnNewTables(tables, cases);
}
