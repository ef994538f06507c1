// A statement stopped from outside (a terminal's Ctrl-C): it fails with
// 20331 (which a failure to open its table carries on) at its next record
// read or lock wait, and leaves its table as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/values/ZIXInterrupt.h"
#include "tests/engine/sql/RowChangeTestSupport.h"

namespace sql_interrupt_test {

using namespace row_change_test_support;

class TInterruptFixture : public TRowChangeFixture {
 public:
  TInterruptFixture() {
    Exec(u"CREATE TABLE T (K INTEGER, A INTEGER, B INTEGER)");
    std::vector<std::vector<std::u16string>> rows;
    for (int32_t k = 1; k <= 200; ++k) rows.push_back({IntText(k), IntText(10 * k), IntText(k)});
    Refill("T", rows);
  }
  TTexts T() { return Select(u"SELECT K, A, B FROM T ORDER BY K"); }
};

// The interrupt's code in an error the statement raised, maybe wrapped.
bool Interrupted(const TSQLError& error) {
  return error.Code == ZIXErrStatementInterrupted ||
         error.Message.find("Native error: " + std::to_string(ZIXErrStatementInterrupted)) != std::string::npos;
}

// An environment whose sleeps ask the running statement to stop, as a
// Ctrl-C during a wait for a lock does.
class TInterruptingSleeps : public TSleepLog {
 public:
  void Sleep(int32_t milliseconds) override {
    ++Sleeps;
    RequestStatementInterrupt();
    TSleepLog::Sleep(milliseconds);
  }

  std::atomic<int32_t> Sleeps{0};
};

// Arms the interrupt for a block, as the shell does around a statement.
class TArmed {
 public:
  TArmed() { ArmStatementInterrupt(); }
  ~TArmed() { DisarmStatementInterrupt(); }
  TArmed(const TArmed&) = delete;
  TArmed& operator=(const TArmed&) = delete;
};

}  // namespace sql_interrupt_test

// The helpers' names are taken inside each test only: this file is compiled
// together with others that have names of their own.

TEST(SQLInterrupt, AStoppedStatementFailsAndLeavesItsTableAsItWas) {
  using namespace sql_interrupt_test;
  TInterruptFixture db;
  const TTexts before = db.T();
  for (const std::u16string& sql :
       {std::u16string(u"SELECT K FROM T WHERE A > 5 ORDER BY B DESC"), std::u16string(u"UPDATE T SET A = A + 1"),
        std::u16string(u"UPDATE T SET A = 0 WHERE K > 100"), std::u16string(u"DELETE FROM T WHERE K > 2"),
        std::u16string(u"INSERT INTO T (K, A, B) SELECT K + 1000, A, B FROM T")}) {
    SCOPED_TRACE(WideToUtf8(sql));
    {
      TArmed armed;
      RequestStatementInterrupt();
      const TSQLError error = db.ErrorOf(sql);
      EXPECT_TRUE(Interrupted(error)) << error.Message;
      EXPECT_TRUE(StatementInterrupted());
    }
    EXPECT_EQ(db.T(), before);
  }
}

TEST(SQLInterrupt, AStopInATransactionLeavesItOpenForTheCallerToRollBack) {
  using namespace sql_interrupt_test;
  TInterruptFixture db;
  const TTexts before = db.T();
  db.Database->StartTransaction();
  db.Exec(u"DELETE FROM T WHERE K = 1");
  {
    TArmed armed;
    RequestStatementInterrupt();
    EXPECT_TRUE(Interrupted(db.ErrorOf(u"UPDATE T SET A = A + 1")));
  }
  ASSERT_TRUE(db.Database->InTransaction());
  db.Database->Rollback();
  EXPECT_EQ(db.T(), before);
}

TEST(SQLInterrupt, ARequestIsRaisedOncePerArmingAndDroppedOutsideOne) {
  using namespace sql_interrupt_test;
  TInterruptFixture db;
  RequestStatementInterrupt();  // no statement armed: dropped
  EXPECT_EQ(db.Select(u"SELECT COUNT(*) FROM T"), TTexts({"200"}));
  TArmed armed;
  RequestStatementInterrupt();
  EXPECT_TRUE(Interrupted(db.ErrorOf(u"SELECT K FROM T ORDER BY A")));
  // What undoes the statement, and anything after it in the same arming,
  // reads on.
  EXPECT_EQ(db.Select(u"SELECT COUNT(*) FROM T WHERE K > 0"), TTexts({"200"}));
}

TEST(SQLInterrupt, AStatementWaitingForALockStopsAtTheRequest) {
  using namespace sql_interrupt_test;
  TInterruptFixture db;
  const TTexts before = db.T();
  TTableHolder holder(db, "T", THold::Transaction);
  ASSERT_TRUE(holder.Held());
  // Another process's open transaction makes a change wait for the table.
  for (const std::u16string& sql : {std::u16string(u"UPDATE T SET A = 1"), std::u16string(u"DELETE FROM T")}) {
    SCOPED_TRACE(WideToUtf8(sql));
    TInterruptingSleeps sleeps;
    TArmed armed;
    const TSQLError error = db.ErrorOf(sql);
    EXPECT_TRUE(Interrupted(error)) << error.Message;
    EXPECT_LE(sleeps.Sleeps.load(), 3) << "the wait ends at the first look after the request";
  }
  holder.Release();
  EXPECT_EQ(db.T(), before);
}
