// DELETE through the SQL processor on a database file: the rows each text
// deletes and the path it takes (the live result's record bitmap, or a
// second table by bookmark), the texts refused because their rows would
// not be one table's, each leaving every row, and what a transaction
// keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/ZIXSQLDelete.h"
#include "engine/sql/ZIXSQLProcessor.h"
#include "tests/engine/sql/RowChangeTestSupport.h"

namespace sql_delete_test {

using namespace row_change_test_support;

// What a DELETE run through a processor of its own gave.
struct TDeleteRun {
  TSQLError Error;
  int64_t Rows = 0;
  bool ThroughBitmap = false;
};

TDeleteRun RunDelete(const std::u16string& sql) {
  TZIXQuery query;
  query.SetDatabaseName("SQLDB");
  TZIXLocalSQLProcessor processor(&query);
  processor.PrepareStatement(sql);
  TDeleteRun run;
  run.Error = SQLErrorOf([&] { processor.ExecuteQuery(); });
  run.Rows = processor.RowsAffected();
  if (auto* statement = dynamic_cast<TZIXSQLDelete*>(processor.CurrentStatement()))
    run.ThroughBitmap = statement->DeletedThroughBitmap();
  return run;
}

// T (K, A, B) with K = 1 .. 6, A = 10 * K, B = K mod 2; S (K) with 1 and 2.
class TDeleteFixture : public TRowChangeFixture {
 public:
  TDeleteFixture() {
    Exec(u"CREATE TABLE T (K INTEGER, A INTEGER, B INTEGER); CREATE TABLE S (K INTEGER)");
    Refill("S", {{u"1"}, {u"2"}});
    Reset();
  }
  void Reset() {
    std::vector<std::vector<std::u16string>> rows;
    for (int32_t k = 1; k <= 6; ++k) rows.push_back({IntText(k), IntText(10 * k), IntText(k % 2)});
    Refill("T", rows);
  }
  // The keys left in T, in order.
  std::string Keys() {
    std::string keys;
    for (const std::string& key : Select(u"SELECT K FROM T ORDER BY K")) keys += key;
    return keys;
  }
};

}  // namespace sql_delete_test

using namespace sql_delete_test;

TEST(SQLDelete, EachTextDeletesItsRowsThroughItsPath) {
  struct TCase {
    std::u16string SQL;
    int64_t Rows;
    bool ThroughBitmap;
    std::string Keys;  // left afterwards
  };
  const std::vector<TCase> cases = {
      {u"DELETE FROM T WHERE K = 3", 1, true, "12456"},
      {u"DELETE FROM T WHERE A > 30", 3, true, "123"},
      {u"delete from t x where x.b = 1 and x.k < 5", 2, true, "2456"},
      {u"DELETE FROM T WHERE K IN (SELECT K FROM S)", 2, true, "3456"},
      {u"DELETE FROM T WHERE K > 100", 0, true, "123456"},
      {u"DELETE FROM T", 6, false, ""},
      {u"DELETE FROM T AS X", 6, false, ""},
      // The condition sees the table as it was before any row went: every
      // row has a partner with its B, every row but the first (last) a
      // predecessor (successor).
      {u"DELETE FROM T o WHERE EXISTS (SELECT q.K FROM T q WHERE q.K <> o.K AND q.B = o.B)", 6, true, ""},
      {u"DELETE FROM T o WHERE EXISTS (SELECT q.K FROM T q WHERE q.K = o.K - 1)", 5, true, "1"},
      {u"DELETE FROM T o WHERE EXISTS (SELECT q.K FROM T q WHERE q.K = o.K + 1)", 5, true, "6"},
      {u"DELETE FROM T WHERE (SELECT COUNT(*) FROM T) > 3", 6, true, ""},
      {u"DELETE FROM T o WHERE o.K = (SELECT MIN(q.K) FROM T q WHERE q.B = o.B)", 2, true, "3456"},
  };
  TDeleteFixture db;
  for (const std::u16string index : {u"", u"CREATE INDEX IK ON T (K)", u"CREATE INDEX IB ON T (B DESC)"}) {
    if (!index.empty()) db.Exec(index);
    for (const TCase& c : cases) {
      SCOPED_TRACE(WideToUtf8(index + u" / " + c.SQL));
      db.Reset();
      const TDeleteRun run = RunDelete(c.SQL);
      EXPECT_EQ(run.Error.Code, 0) << run.Error.Message;
      EXPECT_EQ(run.Rows, c.Rows);
      EXPECT_EQ(run.ThroughBitmap, c.ThroughBitmap);
      EXPECT_EQ(db.Keys(), c.Keys);
    }
  }
}

TEST(SQLDelete, TextsWhoseRowsAreNotOneTablesAreRefusedAndLeaveEveryRow) {
  struct TCase {
    std::u16string SQL;
    int32_t Code;
    std::string Named;  // "'token' found at line 1, column n"
  };
  const std::vector<TCase> cases = {
      {u"DELETE FROM T, S WHERE T.K = S.K", 30225, "',' found at line 1, column 14"},
      {u"DELETE FROM T JOIN S ON T.K = S.K", 30225, "'JOIN' found at line 1, column 15"},
      {u"DELETE FROM T INNER JOIN S ON T.K = S.K WHERE T.K = 1", 30225, "'INNER' found at line 1, column 15"},
      {u"DELETE FROM (T CROSS JOIN S)", 30225, "'CROSS' found at line 1, column 16"},
      {u"DELETE FROM T WHERE K = 1 UNION SELECT * FROM T", 30225, "'UNION' found at line 1, column 27"},
      {u"DELETE FROM T WHERE K = 1 EXCEPT SELECT * FROM T", 30225, "'EXCEPT' found at line 1, column 27"},
      {u"DELETE FROM T GROUP BY K", 30225, "'GROUP' found at line 1, column 15"},
      {u"DELETE FROM (SELECT * FROM T)", 30225, "'(' found at line 1, column 13"},
      {u"DELETE FROM (SELECT K FROM T) X WHERE X.K = 1", 30225, "'(' found at line 1, column 13"},
      {u"DELETE INTO R FROM T", 30225, "'INTO' found at line 1, column 8"},
      {u"DELETE FROM T ORDER BY K", 20260, "'ORDER' found at line 1, column 15"},
      {u"DELETE FROM T WHERE K = 1 X Y", 20260, "'X' found at line 1, column 27"},
      {u"DELETE", 30224, "line 1, column 1"},
      {u"DELETE T", 30184, "'T' found at line 1, column 8"},
      {u"DELETE FROM NOSUCH", 10303, ""},
  };
  TDeleteFixture db;
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    const TDeleteRun run = RunDelete(c.SQL);
    EXPECT_EQ(run.Error.Code, c.Code) << run.Error.Message;
    EXPECT_TRUE(Contains(run.Error.Message, c.Named)) << run.Error.Message;
    EXPECT_EQ(db.Keys(), "123456");
  }
  EXPECT_TRUE(Contains(RunDelete(u"DELETE FROM T, S").Error.Message, "DELETE removes rows of one table only"));
}

TEST(SQLDelete, InsideATransactionTheDeletedRowsAreTheTransactionsToKeepOrRollBack) {
  TDeleteFixture db;
  for (const std::u16string end : {u"ROLLBACK", u"COMMIT"}) {
    SCOPED_TRACE(WideToUtf8(end));
    db.Reset();
    db.Exec(u"START TRANSACTION");
    EXPECT_EQ(RunDelete(u"DELETE FROM T WHERE B = 1").Rows, 3);  // the bitmap path
    EXPECT_EQ(RunDelete(u"DELETE FROM T WHERE K > 5").Rows, 1);
    EXPECT_EQ(RunDelete(u"DELETE FROM S").Rows, 2);               // the table path
    EXPECT_EQ(db.Keys(), "24");
    db.Exec(end);
    const std::string left = end == u"COMMIT" ? "24" : "123456";
    EXPECT_EQ(db.Keys(), left);
    EXPECT_EQ(Contains(db.Describe("S"), "1\n2\n"), end == u"ROLLBACK");
    EXPECT_EQ(Contains(db.Describe("T"), "6|60|0"), end == u"ROLLBACK");
    if (end == u"ROLLBACK") continue;
    db.Refill("S", {{u"1"}, {u"2"}});
  }
}

