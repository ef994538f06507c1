// DELETE through the SQL processor on a database file: the rows each text
// deletes and the path it takes (the live result's record bitmap, or a
// second table by bookmark), the texts refused because their rows would
// not be one table's, each leaving every row, and what a transaction
// keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/ZIXSQLDelete.h"
#include "engine/sql/ZIXSQLProcessor.h"
#include "tests/engine/sql/RowChangeTestSupport.h"
#include "tests/engine/sql/SQLInsertTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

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

// A read of the file that fails while a DELETE removes its rows (an index
// page not yet cached, most often) fails the statement and leaves every
// row, to this process and to another, the index with them; the same
// DELETE then removes them. Each round lets two more pages' worth of reads
// through, until the statement needs none of those that fail.
TEST(SQLDelete, AReadFailingAmidTheRowsLeavesEveryRowAndTheNextTryDeletesThem) {
  constexpr int32_t RowCount = 200;
  std::vector<std::vector<std::u16string>> rows;
  for (int32_t k = 1; k <= RowCount; ++k)
    rows.push_back({IntText(k), std::u16string(140, char16_t(u'a' + k % 26)) + IntText((k * 7) % RowCount)});
  int32_t failed = 0;
  for (int64_t budget = 0;; budget += 8192) {
    SCOPED_TRACE(budget);
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    TRowChangeFixture db;
    db.Exec(u"CREATE TABLE D (K INTEGER, S VARCHAR(160)); CREATE INDEX DS ON D (S)");
    db.Refill("D", rows);
    const TTexts before = db.Select(u"SELECT K, S FROM D ORDER BY S");
    // Every page is read from the file again.
    db.Database->Close();
    db.Database->Open();
    faulty.FailReadsAfter(budget);
    const TSQLError error = db.ErrorOf(u"DELETE FROM D WHERE K > 2");
    faulty.Heal();
    if (error.Code == 0) {
      EXPECT_EQ(db.Select(u"SELECT K FROM D ORDER BY S"), (TTexts{"1", "2"}));
      break;
    }
    ++failed;
    EXPECT_EQ(db.Select(u"SELECT K, S FROM D ORDER BY S"), before) << error.Message;
    db.Query.reset();
    db.Database->Close();
    const std::string seen = sql_insert_test_support::RowsInAnotherProcess(db.File, "D");
    db.Database->Open();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), ';'), RowCount - 1) << "another process finds every row";
    EXPECT_EQ(db.ErrorOf(u"DELETE FROM D WHERE K > 2").Code, 0);
    EXPECT_EQ(db.Select(u"SELECT K FROM D ORDER BY S"), (TTexts{"1", "2"}));
    ASSERT_LT(budget, 1 << 21);
  }
  EXPECT_GT(failed, 1);
}
