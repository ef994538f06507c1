// Readers of a database that another process writes: a second process on
// a single-user database reads guarded, and a multi-user waiter granted a
// table after its writer died mid-commit reads what was committed. Every
// child process opens the database itself.
#include <gtest/gtest.h>

#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/file/ZIXIntegrity.h"
#include "engine/storage/file/ZIXSystemFilesWalker.h"
#include "platform/os/Environment.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/tables/DiskDatabaseDataTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build runs each round many times slower: it reads fewer
// rounds and kills the writer at every fourth write only.
constexpr int32_t GuardedRounds = 200;
constexpr int64_t CrashWriteStride = 4;
#else
constexpr int32_t GuardedRounds = 2000;
constexpr int64_t CrashWriteStride = 1;
#endif

class DatabaseReaders : public testing::Test {
 protected:
  void Create(bool multiUser) {
    CreateDiskDatabase(Path);
    TOpenDatabase open(Path, multiUser);
    Table = CreateGenerationTable(open.Data);
  }

  TScratchFolder Folder;
  std::string Path = Folder.File("db.zix");
  TGenerationTable Table;
};

TEST_F(DatabaseReaders, ASecondProcessOnASingleUserDatabaseReadsWholeGenerationsAndCannotWrite) {
  TShortWaits shortWaits;
  TEnvironmentScope waits(shortWaits);
  Create(false);
  TChildProcess writer([&](TChildProcess& self) {
    // Syncs are what would make the run long; no crash is asked of this
    // writer, so they need not reach the disk.
    TFaultyFileSystem faulty;
    faulty.ModelSyncsOnly(true);
    TFileSystemScope scope(faulty);
    TOpenDatabase open(Path, false);
    self.Send('r');
    for (int32_t generation = 1; generation <= GuardedRounds; ++generation) {
      TZIXDatabaseLockHold hold(open.Data);
      WriteGeneration(open.Pages(), Table.MetadataPageNo, 0, generation);
      open.Data.Commit(0, false);
    }
    self.Send('d');
    self.Receive();
  });
  ASSERT_EQ(writer.Receive(), 'r');
  TOpenDatabase reader(Path, false);
  ASSERT_TRUE(reader.Data.ReadOnly());
  int32_t last = 0;
  int32_t torn = 0;
  for (int32_t round = 0; round < GuardedRounds; ++round) {
    {
      TZIXDatabaseLockHold hold(reader.Data);
      const int32_t generation = ReadGeneration(reader.Pages(), Table.MetadataPageNo, 0);
      if (generation < last) ++torn;  // a torn read is -1
      last = std::max(last, generation);
    }
    // A reader that takes the header byte again at once, round after
    // round, would keep the writer's commit out for as long as it reads.
    Environment().Sleep(1);
  }
  EXPECT_EQ(torn, 0);
  ASSERT_EQ(writer.Receive(), 'd');
  {
    TZIXDatabaseLockHold hold(reader.Data);
    EXPECT_EQ(ReadGeneration(reader.Pages(), Table.MetadataPageNo, 0), GuardedRounds);
    WriteGeneration(reader.Pages(), Table.MetadataPageNo, 0, -5);
    EXPECT_EQ(NativeErrorOf([&] { reader.Data.Commit(0, false); }), ZIXReadOnlyDatabaseError);
    // A new page would need the header byte the reader holds shared.
    EXPECT_EQ(NativeErrorOf([&] { reader.Pages().AddPage(0, ptTableRecordPage); }), ZIXReadOnlyDatabaseError);
    const TZIXSessionPageInfo* pages = reader.Pages().SessionPages(0);
    EXPECT_TRUE(!pages || pages->DirtyPages.Count() == 0);
  }

  // The writer dies in the middle of its next commit: the reader rolls
  // the journal back and goes on reading the last commit.
  writer.Send('q');
  writer.WaitForExit();
  TChildProcess dying([&](TChildProcess& self) {
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    TOpenDatabase open(Path, false);
    WriteGeneration(open.Pages(), Table.MetadataPageNo, 0, GuardedRounds + 1);
    self.Send('r');
    faulty.CrashAtWrite(12, true);
    open.Data.Commit(0, false);
    self.Send('c');
  });
  ASSERT_EQ(dying.Receive(), 'r');
  EXPECT_EQ(dying.Receive(), '\0') << "the commit was to die";
  dying.WaitForExit();
  TZIXDatabaseLockHold hold(reader.Data);
  EXPECT_EQ(ReadGeneration(reader.Pages(), Table.MetadataPageNo, 0), GuardedRounds);
}

// A multi-user writer rewrites the file under ltRW and is killed at write k
// of its commit, for every k, while this process waits for ltS.
TEST_F(DatabaseReaders, AWaiterGrantedAfterItsWriterDiedReadsOneWholeGenerationAndBuildsOnIt) {
  TFaultyFileSystem syncsModelled;
  syncsModelled.ModelSyncsOnly(true);
  TFileSystemScope scope(syncsModelled);
  Create(true);
  int32_t expected = 0;
  for (int64_t write = 1;; write += CrashWriteStride) {
    SCOPED_TRACE(write);
    TChildProcess writer([&](TChildProcess& self) {
      TFaultyFileSystem faulty;
      faulty.ModelSyncsOnly(true);
      TFileSystemScope scope(faulty);
      TOpenDatabase open(Path, true);
      TZIXTableLocksFile locks(open.Data.DiskPageManager());
      locks.OpenFile(Table.LocksPageNo);
      const int32_t session = open.Session.FSessionID;
      if (!open.Data.TableLockManager()->LockTable(session, ltRW, locks, 100, 20, false, false)) return;
      const int32_t generation = ReadGeneration(open.Pages(), Table.MetadataPageNo, session);
      WriteGeneration(open.Pages(), Table.MetadataPageNo, session, generation + 1);
      self.Send('l');
      self.Receive();
      faulty.CrashAtWrite(write, write % 2 == 0);
      // The commit's end released ltRW with the transaction's locks.
      open.Data.Commit(session, false);
      self.Send(open.Data.TableLockManager()->HasLocks(session) ? 'h' : 'c');
      self.Receive();
    });
    ASSERT_EQ(writer.Receive(), 'l');
    TOpenDatabase waiter(Path, true);
    TZIXTableLocksFile locks(waiter.Data.DiskPageManager());
    locks.OpenFile(Table.LocksPageNo);
    TZIXDatabaseTableLockManager& manager = *waiter.Data.TableLockManager();
    const int32_t session = waiter.Session.FSessionID;
    writer.Send('g');
    const char outcome = writer.Receive();
    EXPECT_NE(outcome, 'h') << "the commit left locks held";
    const bool committed = outcome != '\0';
    if (committed) {
      ++expected;
      writer.Send('q');
    }
    ASSERT_TRUE(manager.LockTable(session, ltS, locks, 4500, 20, false, false));
    writer.WaitForExit();
    const int32_t seen = ReadGeneration(waiter.Pages(), Table.MetadataPageNo, session);
    EXPECT_EQ(seen, expected);
    ASSERT_TRUE(manager.LockTable(session, ltXIRW, locks, 1, 2, false, false));
    WriteGeneration(waiter.Pages(), Table.MetadataPageNo, session, seen + 1);
    waiter.Data.Commit(session, false);
    manager.UnlockTable(session, ltS, locks, false, false);
    expected = seen + 1;
    {
      TChildProcess fresh([&](TChildProcess& self) {
        TOpenDatabase open(Path, true);
        self.Send(ReadGeneration(open.Pages(), Table.MetadataPageNo, open.Session.FSessionID) == expected);
      });
      EXPECT_TRUE(fresh.ReceiveAnswer());
      fresh.WaitForExit();
    }
    TZIXSystemFilesWalker walker;
    const TZIXIntegrityReport report = CheckDatabaseIntegrity(waiter.Pages(), {&walker});
    EXPECT_TRUE(report.IsClean()) << report.Text();
    if (committed || HasFailure()) break;
  }
}

}  // namespace
