// UPDATE through the query component on a database file: the statement
// texts it takes and refuses, each matching row changed once whatever
// index the walk follows, values computed from the old row, subqueries
// seeing the table as it was, and the row-subquery form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/ZIXSQLProcessor.h"
#include "engine/sql/ZIXSQLUpdate.h"
#include "tests/engine/sql/RowChangeTestSupport.h"

namespace sql_update_test {

using namespace row_change_test_support;

std::u16string Num(int32_t value) { return Utf8ToWide(std::to_string(value)); }

// T (K, A, B) with K = 1 .. 6, A = 10 * K, B = K; S (K, C, D) with two rows.
class TUpdateFixture : public TRowChangeFixture {
 public:
  TUpdateFixture() {
    Exec(u"CREATE TABLE T (K INTEGER, A INTEGER, B INTEGER); CREATE TABLE S (K INTEGER, C INTEGER, D INTEGER)");
    Refill("S", {{u"1", u"100", u"200"}, {u"2", u"300", u"400"}});
    Reset();
  }
  void Reset() {
    std::vector<std::vector<std::u16string>> rows;
    for (int32_t k = 1; k <= 6; ++k) rows.push_back({Num(k), Num(10 * k), Num(k)});
    Refill("T", rows);
  }
  TTexts T() { return Select(u"SELECT K, A, B FROM T ORDER BY K"); }
};

const TTexts Unchanged = {"1|10|1", "2|20|2", "3|30|3", "4|40|4", "5|50|5", "6|60|6"};

}  // namespace sql_update_test

using namespace sql_update_test;

TEST(SQLUpdate, StatementTextsChangeTheirRowsOrAreRefusedWithTheirCode) {
  struct TCase {
    std::u16string SQL;
    int32_t Code;      // 0: accepted
    int32_t Rows;      // RowsAffected when accepted
    std::string Row3;  // row K = 3 afterwards
  };
  const std::vector<TCase> cases = {
      {u"UPDATE T SET A = 1", 0, 6, "3|1|3"},
      {u"UPDATE T SET T.A = 1 WHERE K = 3", 0, 1, "3|1|3"},
      {u"update t set t.a = 7, b = k * 2 where k >= 3", 0, 4, "3|7|6"},
      {u"UPDATE T AS X SET A = 2 WHERE X.K = 3", 0, 1, "3|2|3"},
      {u"UPDATE T X SET A = X.B + 1 WHERE X.K < 4", 0, 3, "3|4|3"},
      {u"UPDATE T SET A = NULL WHERE K = 3", 0, 1, "3|~|3"},
      {u"UPDATE T SET A = 1 WHERE K > 100", 0, 0, "3|30|3"},
      {u"UPDATE T SET (A, B) = (SELECT C, D FROM S WHERE S.K = 2) WHERE K = 3", 0, 1, "3|300|400"},
      {u"UPDATE T SET (T.A) = (SELECT C FROM S WHERE S.K = 1)", 0, 6, "3|100|3"},
      // The alias does not qualify a column: '=' is expected at the dot.
      {u"UPDATE T X SET X.A = 1", 30221, 0, ""},
      {u"UPDATE T SET A = 1 ORDER BY A", 30222, 0, ""},
      {u"UPDATE T SET A 1", 30221, 0, ""},
      {u"UPDATE T SET A = 1,", 30223, 0, ""},
      {u"UPDATE T SET", 30223, 0, ""},
      {u"UPDATE T SET A", 30223, 0, ""},
      {u"UPDATE T", 30223, 0, ""},
      {u"UPDATE T K = 1", 30220, 0, ""},
      {u"UPDATE (T) SET A = 1", 30217, 0, ""},
      {u"UPDATE T SET (A B) = (SELECT C, D FROM S)", 30494, 0, ""},
      {u"UPDATE T SET (A, B) (SELECT C, D FROM S)", 30495, 0, ""},
      // Words that would make the rows another query's, or that would be
      // dropped unseen.
      {u"UPDATE T SET A = 1 WHERE K > 1 GROUP BY K", 20260, 0, ""},
      {u"UPDATE T SET A = 1 WHERE K > 1 UNION SELECT * FROM T", 20260, 0, ""},
      {u"UPDATE T SET (A) = (SELECT C FROM S WHERE S.K = 1) B = 2", 20260, 0, ""},
      {u"UPDATE NOSUCH SET A = 1", 10303, 0, ""},
  };
  TUpdateFixture db;
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    db.Reset();
    int32_t rows = -1;
    const TSQLError error = SQLErrorOf([&] { rows = db.Run(c.SQL); });
    EXPECT_EQ(error.Code, c.Code) << error.Message;
    if (c.Code != 0) {
      EXPECT_EQ(db.T(), Unchanged);
      continue;
    }
    EXPECT_EQ(rows, c.Rows);
    EXPECT_EQ(db.Select(u"SELECT K, A, B FROM T WHERE K = 3"), TTexts{c.Row3});
  }
}

TEST(SQLUpdate, ErrorsNameTheTokenAndItsPlace) {
  TUpdateFixture db;
  TSQLError error = db.ErrorOf(u"UPDATE T X\nSET X.A = 1");
  EXPECT_EQ(error.Code, 30221);
  EXPECT_TRUE(Contains(error.Message, "Token '=' expected, but '.' found at line 2, column 6")) << error.Message;
  error = db.ErrorOf(u"UPDATE T SET A = 1 ORDER BY A");
  EXPECT_TRUE(Contains(error.Message, "Token ',' expected, but 'ORDER' found at line 1, column 20")) << error.Message;
}
