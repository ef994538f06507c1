// The database data base class and the registry of database data objects.
#include <gtest/gtest.h>

#include "engine/storage/pages/ZIXDatabaseData.h"
#include "tests/engine/TestCursor.h"
#include "tests/engine/storage/pages/MemoryPageStore.h"

namespace {

// A table data object that notes its rollbacks and its end in a shared log.
class TLoggingTableData : public TZIXTableData {
 public:
  // The log is held by reference, so it must outlive this object. The destructor's "free <name>"
  // entry is how the tests see that the owner destroyed a table data object.
  TLoggingTableData(const std::string& name, std::vector<std::string>& log) : FLog(log) { FTableName = name; }
  ~TLoggingTableData() override { FLog.push_back("free " + FTableName); }

  // The bitmap and index members return fixed zeros or do nothing. Only Rollback and the
  // destructor leave entries that the tests check.
  int64_t GetBitmapRecordCount(int32_t) override { return 0; }
  int64_t GetBitmapRecNoByRecordID(const TZIXPageItemID&) override { return 0; }
  TZIXPageItemID GetRecordIDByBitmapRecNo(int64_t) override { return {0, 0}; }
  int64_t GetBitmapRecNoByIndexPosition(int32_t, const TZIXKeyPath&) override { return 0; }
  void GetIndexPositionByBitmapRecNo(int32_t, int64_t, TZIXKeyPath&) override {}
  int32_t GetNewObjectID() override { return 0; }
  // Each rollback appends "rollback <table> <session>", so the log records which tables were
  // reached and in what order.
  void Rollback(int32_t sessionID) override { FLog.push_back("rollback " + FTableName + " " + std::to_string(sessionID)); }

 private:
  std::vector<std::string>& FLog;
};

class TLoggingDatabaseData : public TZIXDatabaseData {
 public:
  // The page manager defaults to null, so most tests run without pages. With no page manager,
  // Commit is expected not to throw.
  explicit TLoggingDatabaseData(std::vector<std::string>& log, TZIXPageManager* pageManager = nullptr) : FLog(log) {
    FPageManager = pageManager;
  }

  TZIXTableData* CreateTableData(TZIXCursor& cursor) override {
    // The new object takes the cursor's table name, and ownership passes to AddTableData through
    // the unique_ptr. The returned pointer is what the lookups are compared against.
    return AddTableData(std::make_unique<TLoggingTableData>(cursor.FTableName, FLog));
  }
  // Object ids start at 1 and rise by one per call.
  int32_t GetNewObjectId() override { return ++FLastObjectID; }

 private:
  std::vector<std::string>& FLog;
  int32_t FLastObjectID = 0;
};

class DatabaseData : public testing::Test {
 protected:
  TZIXTableData* Table(const std::string& name) {
    // Every call builds a cursor for the fixture's session, so asking for the same name again
    // returns the object made the first time.
    TZIXTestCursor cursor(Session, name);
    return Data.FindOrCreateTableData(cursor);
  }

  std::vector<std::string> Log;
  // Data is declared after Log, so Log is built before it and destroyed after it. This lets Data's
  // table objects still write "free" entries while Data is being destroyed.
  TLoggingDatabaseData Data{Log};
  // The session starts with id -1; ConnectSession is expected to set it to 0.
  TZIXTestSession Session{-1};
};

TEST_F(DatabaseData, FindsTablesByNameWithCaseFoldedAndTheFirstOfTwo) {
  TZIXTestCursor cursor(Session, "orders");
  EXPECT_EQ(Data.FindTableData(cursor), nullptr);
  // CreateTableData adds a new object even when a case-folded match already exists, so "orders"
  // and "ORDERS" end up as two objects.
  TZIXTableData* first = Data.CreateTableData(cursor);
  TZIXTestCursor upper(Session, "ORDERS");
  Data.CreateTableData(upper);
  ASSERT_EQ(Data.TableDataCount(), 2);
  // Lookup folds case and returns the first match in creation order, so "ORDERS" finds the object
  // made for "orders".
  EXPECT_EQ(Data.FindTableData(upper), first);
  EXPECT_EQ(Data.FindOrCreateTableData(upper), first);
  EXPECT_EQ(Data.TableDataCount(), 2);
  EXPECT_TRUE(Data.TableExists("Orders"));
  EXPECT_FALSE(Data.TableExists("Order"));
  // GetTablesList appends to the vector instead of clearing it. It lists names in creation order,
  // each in its original case.
  std::vector<std::string> names{"before"};
  Data.GetTablesList(names);
  EXPECT_EQ(names, (std::vector<std::string>{"before", "orders", "ORDERS"}));
}

TEST_F(DatabaseData, ConnectingGivesSessionIDZeroAndTheLastDisconnectLetsItGo) {
  TZIXTestSession other{7};
  Data.ConnectSession(Session);
  Data.ConnectSession(other);
  // Both sessions come out with id 0, whatever id they started with (-1 and 7).
  EXPECT_EQ(Session.FSessionID, 0);
  EXPECT_EQ(other.FSessionID, 0);
  Data.DisconnectSession(Session);
  // Connections are counted: after one of two sessions disconnects, sessions are still connected.
  EXPECT_FALSE(Data.NoSessionsConnected());
  Data.DisconnectSession(other);
  EXPECT_TRUE(Data.NoSessionsConnected());
}

TEST_F(DatabaseData, RollbackReachesEveryTableInOrderAndCommitWithoutPagesDoesNothing) {
  Table("A");
  Table("B");
  // The commit has no page manager to act on, but Rollback still reaches every table object.
  EXPECT_NO_THROW(Data.Commit(3, true));
  Data.Rollback(3);
  EXPECT_EQ(Log, (std::vector<std::string>{"rollback A 3", "rollback B 3"}));
}

TEST_F(DatabaseData, CommitAndRollbackWorkOnThePageManager) {
  TMemoryPageStore store;
  std::vector<std::string> log;
  TLoggingDatabaseData data(log, &store);
  TZIXPage* page = store.AddPage(0, ptTableIndexPage);
  const int32_t kept = page->PageNo();
  store.PutPage(page);
  // Committing session 0, the id that AddPage used, is expected to apply that session's changes in
  // the store. No dirty pages remain and the page stays allocated.
  data.Commit(0, false);
  EXPECT_EQ(store.SessionPages(0)->DirtyPages.Count(), 0);
  EXPECT_TRUE(store.IsAllocated(kept));
  page = store.AddPage(0, ptTableIndexPage);
  const int32_t dropped = page->PageNo();
  store.PutPage(page);
  // Rollback is expected to cancel the store's changes, so the page added after the commit is
  // freed again.
  data.Rollback(0);
  EXPECT_FALSE(store.IsAllocated(dropped));
}

TEST(DatabaseDataList, OwnsItsObjectsAndHandsThemBack) {
  std::vector<std::string> log;
  auto owned = std::make_unique<TLoggingDatabaseData>(log);
  owned->FDatabaseName = "/data/Day.zix";
  owned->FSessionName = "Default";
  TZIXDatabaseDataList list;
  TZIXDatabaseData* data = list.Add(std::move(owned));
  // The session name is matched with case folded, but the file name is compared exactly, as the
  // next line shows.
  EXPECT_EQ(list.Find("/data/Day.zix", "DEFAULT"), data);
  EXPECT_EQ(list.Find("/data/day.zix", "Default"), nullptr);  // another file
  EXPECT_EQ(list.Find("/data/Day.zix", "Other"), nullptr);
  TZIXTestSession session;
  TZIXTestCursor cursor(session, "T");
  data->FindOrCreateTableData(cursor);
  data->ConnectSession(session);
  // Extract removes the object from the list and hands ownership back to the caller.
  std::unique_ptr<TZIXDatabaseData> back = list.Extract(data);
  EXPECT_FALSE(list.Contains(data));
  // FreeIfNoSessionsConnected resets the pointer only when no session is connected, so with one
  // session connected the object survives.
  TZIXDatabaseData::FreeIfNoSessionsConnected(back);
  ASSERT_NE(back, nullptr);  // a session is still there
  back->DisconnectSession(session);
  TZIXDatabaseData::FreeIfNoSessionsConnected(back);
  EXPECT_EQ(back, nullptr);
  // Freeing the database data also destroyed its one table object, which logged "free T"; no
  // rollback ran on the way.
  EXPECT_EQ(log, (std::vector<std::string>{"free T"}));
}

}  // namespace
