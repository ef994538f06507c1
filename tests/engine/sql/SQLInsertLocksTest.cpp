// INSERT against another process that holds the target in a transaction:
// within the (shrunk) lock budget the statement reports the table locked
// and stores nothing; once the other process commits, it goes through.
#include <gtest/gtest.h>

#include <string>

#include "engine/sql/ZIXSQLInsert.h"
#include "engine/sql/ZIXSQLSettings.h"
#include "tests/engine/sql/SQLInsertTestSupport.h"

namespace sql_insert_locks_test {

using namespace sql_insert_test_support;

// The processor's lock budgets, shrunk for the test's life.
class TShrunkInsertLocks {
 public:
  TShrunkInsertLocks() : FSaved(SQLSettings()) {
    SQLSettings().InsertLockTries = 2;
    SQLSettings().InsertLockDelay = 1;
  }
  ~TShrunkInsertLocks() { SQLSettings() = FSaved; }
  TShrunkInsertLocks(const TShrunkInsertLocks&) = delete;
  TShrunkInsertLocks& operator=(const TShrunkInsertLocks&) = delete;

 private:
  TZIXSQLSettings FSaved;
};

// Another process opens the file, adds a row to T inside a transaction
// and says 'H'; told 'c' it commits and says 'C'; told 'q' it ends.
void HoldInTransaction(const std::string& file, TChildProcess& self) {
  TZIXDatabase database;
  database.SetDatabaseName("HOLDER");
  database.SetDatabaseFileName(file);
  database.SetMultiUser(true);
  database.Open();
  database.StartTransaction();
  TZIXTable table;
  table.SetDatabaseName("HOLDER");
  table.SetTableName("T");
  table.Open();
  table.Append();
  table.FieldByName(u"A")->SetAsInteger(7);
  table.Post();
  self.Send('H');
  self.Receive();
  database.Commit();
  self.Send('C');
  self.Receive();
  table.Close();
  database.Close();
}

}  // namespace sql_insert_locks_test

using namespace sql_insert_locks_test;

TEST(SQLInsertLocks, ATableHeldByAnotherTransactionIsReportedLockedUntilItCommits) {
  TShrunkInsertLocks budgets;
  TInsertFixture db;
  AppendRows(*db.Table("S"), {{u"1", u"one", u"10"}, {u"2", u"two", u"20"}});
  const std::string file = db.File;
  db.Database->Close();
  TChildProcess other([file](TChildProcess& self) { HoldInTransaction(file, self); });
  ASSERT_EQ(other.Receive(), 'H');
  db.Database->Open();

  for (const char16_t* insert : {u"INSERT INTO T (A, B) SELECT X, Y FROM S", u"INSERT INTO T (A) VALUES (3)"}) {
    SCOPED_TRACE(WideToUtf8(insert));
    TSQLError error = db.ErrorOf(insert);
    EXPECT_EQ(error.Code, ZIXErrInsertTableLocked) << error.Message;
    EXPECT_TRUE(Contains(error.Message, "Table is locked")) << error.Message;
  }
  other.Send('c');
  ASSERT_EQ(other.Receive(), 'C');
  EXPECT_EQ(db.Run(u"INSERT INTO T (A, B) SELECT X, Y FROM S"), 2);
  EXPECT_EQ(db.Run(u"INSERT INTO T (A) VALUES (3)"), 1);
  other.Send('q');
  EXPECT_EQ(other.WaitForExit(), 0);
  EXPECT_EQ(db.RowsSeenByAnotherProcess("T"), "7|null|null;1|one|null;2|two|null;3|null|null");
}
