// Locking the tables of an operator tree against another process that
// holds a table for writing: the tree's shared lock is refused while it
// does, taken once it lets go, and given back by UnlockTables.
#include <gtest/gtest.h>

#include "tests/engine/sql/OperatorTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace operator_locks_test {

// The table T of a database file opened multi-user by this process.
class TSharedDatabase {
 public:
  explicit TSharedDatabase(const std::string& file) {
    Database.SetDatabaseName("SHARED");
    Database.SetDatabaseFileName(file);
    Database.SetMultiUser(true);
    Database.Open();
  }
  ~TSharedDatabase() { Database.Close(); }
  TSharedDatabase(const TSharedDatabase&) = delete;
  TSharedDatabase& operator=(const TSharedDatabase&) = delete;

  std::unique_ptr<TZIXTable> Table() {
    auto table = std::make_unique<TZIXTable>();
    table->SetDatabaseName("SHARED");
    table->SetTableName("T");
    return table;
  }

  TZIXDatabase Database;
};

}  // namespace operator_locks_test

using namespace operator_locks_test;

TEST(OperatorLocksTest, ATableAnotherProcessWritesIsNotLockedUntilItLetsGo) {
  TScratchFolder folder;
  const std::string file = folder.File("SHARED.ZIX");
  {
    TDataSetFixture maker("MAKER", file);
    maker.CreateTable("T", {{"A", aftInteger}});
  }
  // The other process opens T, takes it for reading and writing when told
  // 'l', lets it go when told 'u', and ends when told 'q'. It starts
  // before this process opens the file, so that it shares nothing of it.
  TChildProcess other([file](TChildProcess& self) {
    TSharedDatabase shared(file);
    std::unique_ptr<TZIXTable> table = shared.Table();
    table->Open();
    self.Send('O');
    self.Receive();
    self.Send(table->Handle()->LockTable(ltRW, 1, 0, false));
    self.Receive();
    table->Handle()->UnlockTable(ltRW, false);
    self.Send('U');
    self.Receive();
    table->Close();
  });
  ASSERT_EQ(other.Receive(), 'O');
  TSharedDatabase shared(file);
  TZIXAOTableExpr expr(std::make_unique<TZIXAOTable>("T", "", &shared.Database, shared.Table()));
  ASSERT_TRUE(expr.OpenTables());
  other.Send('l');
  ASSERT_TRUE(other.ReceiveAnswer());
  EXPECT_FALSE(expr.LockTables());
  other.Send('u');
  ASSERT_EQ(other.Receive(), 'U');
  EXPECT_TRUE(expr.LockTables());
  EXPECT_TRUE(expr.UnlockTables());
  // Nothing held any more: unlocking again is no error.
  EXPECT_TRUE(expr.UnlockTables());
  other.Send('q');
  EXPECT_EQ(other.WaitForExit(), 0);
}
