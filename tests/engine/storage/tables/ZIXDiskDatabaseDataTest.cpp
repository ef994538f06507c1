// The disk database data: creating, opening, connecting, committing and
// rolling back, within one process and between processes. Every child
// process opens the database itself.
#include <gtest/gtest.h>

#include "engine/storage/file/ZIXActiveSessionsFile.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/file/ZIXTableListFile.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/tables/DiskDatabaseDataTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/platform/os/FileTestSupport.h"
#include "tests/platform/os/PinnedEnvironment.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

class DiskDatabaseData : public testing::Test {
 protected:
  // Each test starts with a fresh database file in its own scratch folder.
  DiskDatabaseData() { CreateDiskDatabase(Path); }

  TScratchFolder Folder;
  std::string Path = Folder.File("db.zix");
};

TEST_F(DiskDatabaseData, ANewDatabaseHasSixPagesAndListsTheSessionsFileFirst) {
  // The header is read through a connection that closes before the second open below.
  const TZIXDBHeader header = [&] {
    TOpenDatabase open(Path, false);
    return open.Pages().DBHeader();
  }();
  // The file is the fixed offset to the first page plus six 4096-byte pages.
  EXPECT_EQ(int64_t(ContentOf(Path).size()), ZIXStandardOffsetToFirstPage + 6 * 4096);
  TOpenDatabase open(Path, false);
  const auto& files = open.Data.SystemDirectory()->FileList();
  // The sessions file comes first at page 3, then the tables list at page 4.
  ASSERT_EQ(files.size(), size_t(2));
  EXPECT_EQ(files[0].FileID, dbftActiveSessionsList);
  EXPECT_EQ(files[0].FirstPageNo, 3);
  EXPECT_EQ(files[1].FileID, dbftTablesList);
  EXPECT_EQ(files[1].FirstPageNo, 4);
  EXPECT_EQ(open.Data.MaxSessionCount(), 500u);
  EXPECT_EQ(open.Data.PageSize(), 4096u);
  EXPECT_EQ(open.Data.PageCountInExtent(), 8u);
  std::vector<std::string> tables;
  open.Data.GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
  // The only process, opened single-user, gets the writable single-user connection.
  EXPECT_TRUE(open.Data.SingleUserConnected());
  EXPECT_FALSE(open.Data.ReadOnly());
  (void)header;
}

TEST_F(DiskDatabaseData, RefusesMixedModesInOneProcess) {
  TOpenDatabase open(Path, true);
  TDiskTestSession single(false);
  // The database was opened multi-user, so a single-user session in the same process is refused
  // with 20235 and the count stays at one.
  EXPECT_EQ(NativeErrorOf([&] { open.Data.ConnectSession(single); }), 20235);
  EXPECT_EQ(open.Data.SessionCount(), 1);
}

TEST_F(DiskDatabaseData, AnExclusiveDatabaseGrantsEveryTableLockWithoutTouchingTheFile) {
  TZIXDiskDatabaseData data;
  data.FDatabaseName = Path;
  TDiskTestSession session;
  session.FExclusive = true;
  data.ConnectSession(session);
  // The locks file is never opened, so each grant below shows that the exclusive path does not
  // touch it.
  TZIXTableLocksFile closed;  // any use of it would raise
  TZIXDatabaseTableLockManager& manager = *data.TableLockManager();
  for (int type = 0; type < ZIXLockTypeCount; ++type) {
    EXPECT_TRUE(manager.LockTable(0, TZIXLockType(type), closed, 1, 2, false, false));
    EXPECT_TRUE(manager.UnlockTable(0, TZIXLockType(type), closed, false, false));
  }
  EXPECT_FALSE(manager.HasLocks(0));
  data.DisconnectSession(session);
}

TEST_F(DiskDatabaseData, KeepsTheTableListAndHandsOutRisingObjectIDs) {
  TOpenDatabase open(Path, false);
  const int32_t first = open.Data.GetNewObjectId();
  EXPECT_GT(open.Data.GetNewObjectId(), first);
  open.Data.AddTable(first, "Orders", 10, 11, 12);
  // ApplyChanges(-2) writes the pending table list change before the next step reads it.
  open.Pages().ApplyChanges(-2);
  // Names are matched without regard to case: Orders is found as ORDERS, renamed through orders,
  // and opened through sales.
  EXPECT_TRUE(open.Data.TableExists("ORDERS"));
  open.Data.RenameTable("orders", "Sales");
  open.Pages().ApplyChanges(-2);
  int32_t id = 0, metadata = 0, mostUpdated = 0, locks = 0;
  open.Data.OpenTable("sales", id, metadata, mostUpdated, locks);
  // OpenTable hands back the object ID and the three page numbers given to AddTable.
  EXPECT_EQ(std::vector<int32_t>({id, metadata, mostUpdated, locks}), std::vector<int32_t>({first, 10, 11, 12}));
  open.Data.RemoveTable("Sales");
  open.Pages().ApplyChanges(-2);
  EXPECT_FALSE(open.Data.TableExists("Sales"));

  TZIXDiskDatabaseData closed;
  // A data object that was never opened refuses with a code of its own for each call.
  EXPECT_EQ(NativeErrorOf([&] { closed.OpenTable("x", id, metadata, mostUpdated, locks); }), 20129);
  EXPECT_EQ(NativeErrorOf([&] { closed.RemoveTable("x"); }), 20130);
  EXPECT_EQ(NativeErrorOf([&] { closed.RenameTable("x", "y"); }), 20131);
  EXPECT_NO_THROW(closed.Commit(0, true));  // no page manager: nothing to do
}

TEST_F(DiskDatabaseData, TheLastSessionLeavingInsideATransactionIsRolledBackFirst) {
  int32_t generationPage = -1;
  {
    TOpenDatabase open(Path, false);
    generationPage = CreateGenerationTable(open.Data).MetadataPageNo;
    open.Session.FInTransaction = true;
    WriteGeneration(open.Pages(), generationPage, 0, 5);
    // The session is in a transaction and is the last one, so disconnecting rolls back exactly
    // once before the database closes.
    open.Data.DisconnectSession(open.Session);
    EXPECT_EQ(open.Session.FRollbacks, 1);
    EXPECT_FALSE(open.Data.IsOpened());
  }
  TOpenDatabase again(Path, false);
  // The write of 5 never reached the file.
  EXPECT_EQ(ReadGeneration(again.Pages(), generationPage, 0), 0);
}

TEST_F(DiskDatabaseData, ClosingRefusesWhileChangesOrLocksAreLeft) {
  TOpenDatabase open(Path, true);
  const TGenerationTable table = CreateGenerationTable(open.Data);
  WriteGeneration(open.Pages(), table.MetadataPageNo, open.Session.FSessionID, 1);
  // Uncommitted changes block the close with 20097.
  EXPECT_EQ(NativeErrorOf([&] { open.Data.CloseDatabase(); }), 20097);
  EXPECT_TRUE(open.Data.IsOpened());
  // Rolling back first means the next refusal, 20201, comes from the held lock alone.
  open.Data.Rollback(open.Session.FSessionID);
  TZIXTableLocksFile locks(open.Data.DiskPageManager());
  locks.OpenFile(table.LocksPageNo);
  ASSERT_TRUE(open.Data.TableLockManager()->LockTable(open.Session.FSessionID, ltS, locks, 1, 2, false, false));
  EXPECT_EQ(NativeErrorOf([&] { open.Data.CloseDatabase(); }), 20201);
  open.Data.TableLockManager()->UnlockTable(open.Session.FSessionID, ltS, locks, false, false);
  EXPECT_NO_THROW(open.Data.CloseDatabase());
}

// Every write of a commit fails once in turn: the file keeps the last
// commit, the session has nothing left, and the next commit carries only
// its own change.
TEST_F(DiskDatabaseData, AFailedCommitLeavesTheFileAndRollsTheSessionBack) {
  int32_t generationPage = -1;
  {
    TOpenDatabase open(Path, false);
    generationPage = CreateGenerationTable(open.Data).MetadataPageNo;
  }
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  // Round n fails the nth write call of the commit. The loop ends at the first n where the commit
  // gets through, which must be at least 2, so the first write's failure is always caught.
  for (int64_t write = 1;; ++write) {
    SCOPED_TRACE(write);
    TOpenDatabase open(Path, false);
    const std::string before = ContentOf(Path);
    WriteGeneration(open.Pages(), generationPage, 0, 1000 + int32_t(write));
    open.Session.FInTransaction = true;
    // Failing write 0 turns the fault off again, as at 769, so the follow-up commit runs unharmed.
    faulty.FailWriteCall(write);
    const int64_t callsBefore = faulty.WriteCalls();
    int32_t error = NativeErrorOf([&] { open.Data.Commit(0, false); });
    faulty.FailWriteCall(0);
    if (error == 0) {
      EXPECT_GE(write, 2);
      EXPECT_EQ(ReadGeneration(open.Pages(), generationPage, 0), 1000 + int32_t(write));
      // Back to what the sweep started from for the next database.
      WriteGeneration(open.Pages(), generationPage, 0, 0);
      open.Data.Commit(0, false);
      break;
    }
    EXPECT_GT(faulty.WriteCalls(), callsBefore);
    // A failed commit leaves the file byte for byte as before and ends the session's transaction
    // with no dirty pages.
    EXPECT_EQ(ContentOf(Path), before);
    EXPECT_FALSE(open.Session.FInTransaction);
    const TZIXSessionPageInfo* pages = open.Pages().SessionPages(0);
    EXPECT_TRUE(!pages || pages->DirtyPages.Count() == 0);
    // Nothing of the failed commit rides along with the next one.
    open.Data.Commit(0, false);
    EXPECT_EQ(ContentOf(Path), before);
    // The follow-up commit writes nothing, and the value read is the last committed 0, not the
    // failed round's.
    EXPECT_EQ(ReadGeneration(open.Pages(), generationPage, 0), 0);
  }
}

TEST_F(DiskDatabaseData, LockTablesGivesUpAfterTwoHundredTries) {
  // The child takes the table lock and holds it until the parent sends anything.
  TChildProcess holder([&](TChildProcess& self) {
    TOpenDatabase open(Path, true);
    self.Send(open.Pages().LockTables());
    self.Receive();
  });
  ASSERT_TRUE(holder.ReceiveAnswer());
  TOpenDatabase open(Path, true);
  TPinnedEnvironment pinned;
  {
    TEnvironmentScope scope(pinned);
    // With the pinned environment, LockTables records its sleeps and gives up with 20210.
    EXPECT_EQ(NativeErrorOf([&] { open.Data.LockTables(); }), 20210);
  }
  // One sleep of Delay per try, Tries times.
  EXPECT_EQ(pinned.FSleeps, std::vector<int32_t>(TZIXLockTablesBudget().Tries, TZIXLockTablesBudget().Delay));
  holder.Send('q');
  holder.WaitForExit();
  EXPECT_NO_THROW(open.Data.LockTables());
  EXPECT_NO_THROW(open.Data.UnlockTables());
  // A second unlock without a lock raises 20211.
  EXPECT_EQ(NativeErrorOf([&] { open.Data.UnlockTables(); }), 20211);
}

TEST_F(DiskDatabaseData, ASecondSingleUserProcessGetsSessionZeroAndOnlyReads) {
  TOpenDatabase first(Path, false);
  TChildProcess second([&](TChildProcess& self) {
    TOpenDatabase open(Path, false);
    // The first process holds the single-user connection, so the second gets session 0, opened
    // only for reading.
    self.Send(open.Session.FSessionID == 0 && open.Data.ReadOnly() && !open.Data.SingleUserConnected());
  });
  EXPECT_TRUE(second.ReceiveAnswer());
  EXPECT_EQ(second.WaitForExit(), 0);
}

TEST_F(DiskDatabaseData, AKilledMultiUserProcessLeavesItsSlotAndTableLocksFree) {
  int32_t locksPage = -1;
  {
    TOpenDatabase open(Path, true);
    locksPage = CreateGenerationTable(open.Data).LocksPageNo;
  }
  TOpenDatabase open(Path, true);
  TChildProcess other([&](TChildProcess& self) {
    TOpenDatabase theirs(Path, true);
    TZIXTableLocksFile locks(theirs.Data.DiskPageManager());
    locks.OpenFile(locksPage);
    // The child holds an X lock on the table until it is killed.
    self.Send(theirs.Data.TableLockManager()->LockTable(theirs.Session.FSessionID, ltX, locks, 1, 2, false, false));
    self.Receive();
  });
  ASSERT_TRUE(other.ReceiveAnswer());
  EXPECT_EQ(open.Data.GetDBFileConnectionsCount(), 2);
  TZIXTableLocksFile locks(open.Data.DiskPageManager());
  locks.OpenFile(locksPage);
  TZIXDatabaseTableLockManager& manager = *open.Data.TableLockManager();
  EXPECT_FALSE(manager.LockTable(open.Session.FSessionID, ltS, locks, 1, 2, false, false));
  other.Kill();
  // The killed child's connection is no longer counted, so its slot is free.
  EXPECT_EQ(open.Data.GetDBFileConnectionsCount(), 1);
  // Its X lock went with it, so an X lock is now granted here.
  EXPECT_TRUE(manager.LockTable(open.Session.FSessionID, ltX, locks, 1, 2, false, false));
  manager.UnlockTable(open.Session.FSessionID, ltX, locks, false, false);
}

// ---------------------------------------------------------------------------
// Table locks between processes

class TableLocksBetweenProcesses : public DiskDatabaseData {
 protected:
  TableLocksBetweenProcesses() {
    TOpenDatabase open(Path, true);
    // The table is made through a connection that closes before the test body, and only its locks
    // page is kept.
    LocksPage = CreateGenerationTable(open.Data).LocksPageNo;
  }

  // A child that connects, takes `type` on the table and holds it until
  // told; it says whether it got it.
  std::unique_ptr<TChildProcess> Holder(TZIXLockType type) {
    // The child sends whether it got the lock, then keeps holding it until it receives a message.
    return std::make_unique<TChildProcess>([this, type](TChildProcess& self) {
      TTableUser user(Path, LocksPage);
      self.Send(user.Lock(type));
      self.Receive();
    });
  }

  int32_t LocksPage = -1;
};

TEST_F(TableLocksBetweenProcesses, AnswerTheCompatibilityTable) {
  TTableUser user(Path, LocksPage);
  for (int held = 0; held < ZIXLockTypeCount; ++held) {
    auto holder = Holder(TZIXLockType(held));
    ASSERT_TRUE(holder->ReceiveAnswer());
    for (int requested = 0; requested < ZIXLockTypeCount; ++requested) {
      const bool granted = user.Lock(TZIXLockType(requested));
      EXPECT_EQ(granted, LocksCompatible[held][requested]) << "held " << held << " requested " << requested;
      // Each granted request is released, so the next one meets only the child's lock.
      if (granted) user.Unlock(TZIXLockType(requested));
    }
    const bool withException = user.Lock(ltXIRW, 1, 2, true);
    // With the exception flag set, XIRW is also granted over a held SIRW.
    EXPECT_EQ(withException, held == ltSIRW || LocksCompatible[held][ltXIRW]) << "held " << held;
    if (withException) user.Unlock(ltXIRW);
    holder->Send('q');
    EXPECT_EQ(holder->WaitForExit(), 0);
  }
}

TEST_F(TableLocksBetweenProcesses, ASessionsBytesLieWhereAnotherProcessLooks) {
  TOpenDatabase open(Path, true);
  TZIXTableLocksFile locks(open.Data.DiskPageManager());
  locks.OpenFile(LocksPage);
  // Session 7 of this process, as the slot it would have.
  TZIXDatabaseTableLockManager& manager = *open.Data.TableLockManager();
  // Session 7 takes an RW table lock and a lock on one record.
  ASSERT_TRUE(manager.LockTable(7, ltRW, locks, 1, 2, false, false));
  ASSERT_TRUE(manager.LockRecord(7, locks, {0x0A0B0C0D, 0x0E0F}, 1, 2));
  TChildProcess looker([&](TChildProcess& self) {
    TOpenDatabase theirs(Path, true);
    TZIXInternalDBDirectAccessFile file(*theirs.Data.DiskPageManager(), ptTableLocksPage);
    file.OpenFile(LocksPage);
    uint8_t slot[6] = {};
    file.ReadBuffer(slot, 6, 3042);
    // The child checks the raw page at fixed offsets: the file size, one locked byte whose
    // neighbours are free, a second locked byte, and the record ID written low byte first.
    self.Send(file.GetSize() == 6000 && file.IsRegionLocked(2007, 1) && !file.IsRegionLocked(2006, 1) &&
              !file.IsRegionLocked(2008, 1) && file.IsRegionLocked(2507, 1) &&
              std::vector<uint8_t>(slot, slot + 6) == std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A, 0x0F, 0x0E});
  });
  EXPECT_TRUE(looker.ReceiveAnswer());
  EXPECT_EQ(looker.WaitForExit(), 0);
  manager.UnlockRecord(7, locks, {0x0A0B0C0D, 0x0E0F});
  manager.UnlockTable(7, ltRW, locks, false, false);
  // Session 500, equal to the 500 sessions a new database allows, is refused with 20200.
  EXPECT_EQ(NativeErrorOf([&] { manager.LockTable(500, ltS, locks, 1, 2, false, false); }), 20200);
}

TEST_F(TableLocksBetweenProcesses, ACommitRefusedItsWriteLockIsRolledBackWithItsLocks) {
  TTableUser user(Path, LocksPage);
  TOpenDatabase& open = user.Open;
  TZIXDatabaseTableLockManager& manager = user.Manager();
  const int32_t session = user.Session();
  int32_t generationPage = -1, id = 0, mostUpdated = 0, locksPage = 0;
  open.Data.OpenTable("T", id, generationPage, mostUpdated, locksPage);
  auto reader = Holder(ltS);
  ASSERT_TRUE(reader->ReceiveAnswer());
  // The reader's S lock lets this XIRW through, but the commit needs a write lock that the S lock
  // blocks.
  ASSERT_TRUE(user.Lock(ltXIRW));
  WriteGeneration(open.Pages(), generationPage, session, 7);
  open.Session.FInTransaction = true;
  const std::string before = ContentOf(Path);
  TPinnedEnvironment pinned;
  {
    TEnvironmentScope scope(pinned);
    // The refused write lock fails the commit with 20233.
    EXPECT_EQ(NativeErrorOf([&] { open.Data.Commit(session, false); }), 20233);
  }
  EXPECT_EQ(ContentOf(Path), before);
  EXPECT_FALSE(open.Session.FInTransaction);
  // The failed commit rolls back and drops every lock the session held, as well as its dirty pages
  // and the written value.
  EXPECT_FALSE(manager.HasLocks(session));
  const TZIXSessionPageInfo* pages = open.Pages().SessionPages(session);
  EXPECT_TRUE(!pages || pages->DirtyPages.Count() == 0);
  EXPECT_EQ(ReadGeneration(open.Pages(), generationPage, session), 0);
  reader->Send('q');
  reader->WaitForExit();
}

}  // namespace
