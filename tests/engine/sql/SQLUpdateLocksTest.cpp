// UPDATE and DELETE against another process and against failing rows: a
// table another process holds is reported locked once the lock's passes
// run out, with no retry, and both statements work once it is let go; a
// batch that fails on a row (a key violation, a record another process
// edits) is cancelled, an UPDATE tried again within its attempts, and the
// file, as another process reads it, keeps every row as it was. Inside a
// transaction the rows changed before the failure stay for the caller to
// roll back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/ZIXSQLDelete.h"
#include "engine/sql/ZIXSQLUpdate.h"
#include "tests/engine/sql/RowChangeTestSupport.h"

namespace sql_update_locks_test {

using namespace row_change_test_support;

// T (K, A) with K = 1 .. 6 and A = 10 * K, and a unique index on K.
class TLocksFixture : public TRowChangeFixture {
 public:
  TLocksFixture() {
    Exec(u"CREATE TABLE T (K INTEGER, A INTEGER); CREATE UNIQUE INDEX UK ON T (K)");
    Reset();
  }
  void Reset() {
    std::vector<std::vector<std::u16string>> rows;
    for (int32_t k = 1; k <= 6; ++k) rows.push_back({IntText(k), IntText(10 * k)});
    Refill("T", rows);
  }
  TTexts T() { return Select(u"SELECT K, A FROM T ORDER BY K"); }
  // T's rows as another process reads them from the file.
  std::string TInAnotherProcess() {
    std::string text = Describe("T");
    return text.substr(text.find("1|10"));
  }
};

const TTexts LocksUnchanged = {"1|10", "2|20", "3|30", "4|40", "5|50", "6|60"};
const std::string LocksUnchangedInFile = "1|10\n2|20\n3|30\n4|40\n5|50\n6|60\n";

}  // namespace sql_update_locks_test

using namespace sql_update_locks_test;

TEST(SQLUpdateLocks, ATableAnotherProcessHoldsIsReportedLockedAfterThePassesAndFreedOnRelease) {
  TLocksFixture db;
  TShrunkRowChangeBudgets budgets(4);
  TSleepLog sleeps;
  TTableHolder holder(db, "T", THold::Transaction);
  ASSERT_TRUE(holder.Held());
  for (const std::u16string sql : {u"UPDATE T SET A = 1", u"UPDATE T SET A = 1 WHERE K = 2", u"DELETE FROM T",
                                   u"DELETE FROM T WHERE K = 2"}) {
    SCOPED_TRACE(WideToUtf8(sql));
    const int32_t before = sleeps.Count(TShrunkRowChangeBudgets::LockSleep);
    const TSQLError error = db.ErrorOf(sql);
    EXPECT_EQ(error.Code, 20223) << error.Message;
    EXPECT_TRUE(Contains(error.Message, "Table is locked")) << error.Message;
    // One attempt's passes, and no attempt after it.
    EXPECT_EQ(sleeps.Count(TShrunkRowChangeBudgets::LockSleep) - before, 3);
    EXPECT_EQ(sleeps.Count(TShrunkRowChangeBudgets::RetrySleep), 0);
  }
  EXPECT_TRUE(holder.Release());
  EXPECT_EQ(db.Run(u"UPDATE T SET A = A + 1 WHERE K < 3"), 2);
  EXPECT_EQ(db.Run(u"DELETE FROM T WHERE K > 4"), 2);
  EXPECT_EQ(db.T(), (TTexts{"1|11", "2|21", "3|30", "4|40"}));
}

TEST(SQLUpdateLocks, AKeyViolationOutsideATransactionIsTriedAgainAndChangesNoRow) {
  TLocksFixture db;
  TShrunkRowChangeBudgets budgets;
  TSleepLog sleeps;
  // Row K = 3 takes 7; row K = 4 then breaks the unique key.
  const TSQLError error = RecordErrorOf([&] { db.Exec(u"UPDATE T SET K = 7 WHERE K > 2"); });
  EXPECT_EQ(error.Code, DBIERR_CONSTRAINT) << error.Message;
  EXPECT_TRUE(Contains(error.Message, "violated")) << error.Message;
  EXPECT_EQ(sleeps.Count(TShrunkRowChangeBudgets::RetrySleep), 14) << "15 attempts in all";
  EXPECT_EQ(db.T(), LocksUnchanged);
  EXPECT_EQ(db.TInAnotherProcess(), LocksUnchangedInFile);
  // An attempt that succeeds ends the statement.
  EXPECT_EQ(db.Run(u"UPDATE T SET K = K + 10 WHERE K > 5"), 1);
  EXPECT_EQ(sleeps.Count(TShrunkRowChangeBudgets::RetrySleep), 14);
}

TEST(SQLUpdateLocks, InsideATransactionAFailureLeavesTheChangedRowsForTheCallerToRollBack) {
  TLocksFixture db;
  TShrunkRowChangeBudgets budgets;
  TSleepLog sleeps;
  db.Exec(u"START TRANSACTION");
  EXPECT_EQ(RecordErrorOf([&] { db.Exec(u"UPDATE T SET K = 7 WHERE K > 2"); }).Code, DBIERR_CONSTRAINT);
  EXPECT_EQ(sleeps.Count(TShrunkRowChangeBudgets::RetrySleep), 0) << "no second attempt in a transaction";
  EXPECT_EQ(db.T(), (TTexts{"1|10", "2|20", "4|40", "5|50", "6|60", "7|30"}));
  db.Exec(u"ROLLBACK");
  EXPECT_EQ(db.T(), LocksUnchanged);
  EXPECT_EQ(db.TInAnotherProcess(), LocksUnchangedInFile);
}

TEST(SQLUpdateLocks, ARecordAnotherProcessEditsFailsTheWholeBatch) {
  TLocksFixture db;
  TShrunkRowChangeBudgets budgets;
  TSleepLog sleeps;
  {
    // The fourth row is held: three rows are changed before the batch fails.
    TTableHolder holder(db, "T", THold::Record, 3);
    ASSERT_TRUE(holder.Held());
    EXPECT_EQ(RecordErrorOf([&] { db.Exec(u"UPDATE T SET A = A + 1"); }).Code, DBIERR_RECORD_LOCKED);
    EXPECT_EQ(sleeps.Count(TShrunkRowChangeBudgets::RetrySleep), 14);
    EXPECT_EQ(RecordErrorOf([&] { db.Exec(u"DELETE FROM T"); }).Code, DBIERR_RECORD_LOCKED);
    EXPECT_EQ(RecordErrorOf([&] { db.Exec(u"DELETE FROM T WHERE K > 1"); }).Code, DBIERR_RECORD_LOCKED);
    EXPECT_EQ(sleeps.Count(TShrunkRowChangeBudgets::RetrySleep), 14) << "a DELETE is not tried again";
    EXPECT_EQ(db.T(), LocksUnchanged);
    EXPECT_TRUE(holder.Release());
  }
  EXPECT_EQ(db.TInAnotherProcess(), LocksUnchangedInFile);
  EXPECT_EQ(db.Run(u"UPDATE T SET A = A + 1"), 6);
  EXPECT_EQ(db.Run(u"DELETE FROM T WHERE K > 1"), 5);
  EXPECT_EQ(db.T(), TTexts{"1|11"});
}
