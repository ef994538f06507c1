// The table lock manager over a plain file's bytes: each handle of the file
// acts as one process, so two managers on two handles meet through the
// byte locks alone, as two processes do.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "engine/storage/file/ZIXTableLocks.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/file/DiskDatabaseTestSupport.h"
#include "tests/engine/storage/file/TableLocksTestSupport.h"
#include "tests/platform/os/PinnedEnvironment.h"

namespace {

// The slot count the fixture's locks file is created with; sessions 0 to 7 are valid, and the
// destructor clears each of them.
constexpr int32_t Slots = 8;
constexpr int32_t Table = 7;  // the locks file's start page: the table's name in every lock

// Sets up one locks file with two handles, each with its own lock manager, Here and There,
// standing for two processes. Members are built in the order declared: the pinned environment and
// its scope come first so every manager sees the pinned clock, and the file exists before the
// handles open it.
class TableLockManager : public testing::Test {
 protected:
  // Releases whatever a test left held, one lock at a time, in both managers, so a failed
  // expectation does not leave locks held when the managers are destroyed.
  ~TableLockManager() override {
    for (int32_t session = 0; session < Slots; ++session) {
      while (Here.HasLocks(session)) Release(Here, *HereFile, session);
      while (There.HasLocks(session)) Release(There, *ThereFile, session);
    }
  }

  static void Release(TZIXDatabaseTableLockManager& manager, TZIXTableLocksFile& file, int32_t session) {
    // Takes the first listed lock each time; ltU marks a record lock, which is released by its
    // record ID, while every other type is a table lock.
    const TZIXTableLock lock = manager.SessionLocks(session).Item(0);
    if (lock.LockType == ltU)
      manager.UnlockRecord(session, file, lock.RecordID);
    else
      manager.UnlockTable(session, lock.LockType, file, false, true);
  }

  // A manager of one "process": every locks file it opens is on handle.
  static std::unique_ptr<TZIXDatabaseTableLockManager> Manager(std::shared_ptr<TFile> handle) {
    // The opener captures the shared handle by value, so the handle lives as long as the manager
    // and every locks file it opens on it.
    return std::make_unique<TZIXDatabaseTableLockManager>(
        Slots, nullptr, [handle](int32_t page) { return OpenPlainLocksFile(handle, page); });
  }

  bool Lock(TZIXDatabaseTableLockManager& manager, TZIXTableLocksFile& file, int32_t session, TZIXLockType type,
            bool allowXIRWAfterSIRW = false) {
    // One try with a delay of 20, so a refused lock returns false instead of retrying; the record
    // lock tests pass their own tries and delay.
    return manager.LockTable(session, type, file, 1, 20, false, allowXIRWAfterSIRW);
  }
  // Whether a fresh handle sees byte n of the locks file locked.
  bool Held(int32_t byteNo) { return TPlainFileLockBytes(Path, Table).IsRegionLocked(byteNo, 1); }

  // The pinned environment supplies the clock, the recorded sleeps and a list of random values,
  // here {0}, that the pauses draw from.
  TPinnedEnvironment Pinned{{0}};
  TEnvironmentScope Scope{Pinned};
  TScratchFolder Folder;
  std::string Path = Folder.File("locks");
  // The comma expression creates the file with Slots slots during member initialization, before
  // the two handles below open it; the bool itself is not used.
  bool Created = (TPlainFileLockBytes::Create(Path, Slots), true);
  // Two separate handles of one file: byte locks taken through one are seen through the other as
  // another process's.
  std::shared_ptr<TFile> HereHandle = TPlainFileLockBytes::OpenHandle(Path);
  std::shared_ptr<TFile> ThereHandle = TPlainFileLockBytes::OpenHandle(Path);
  std::unique_ptr<TZIXTableLocksFile> HereFile = OpenPlainLocksFile(HereHandle, Table);
  std::unique_ptr<TZIXTableLocksFile> ThereFile = OpenPlainLocksFile(ThereHandle, Table);
  std::unique_ptr<TZIXDatabaseTableLockManager> HereOwner = Manager(HereHandle);
  std::unique_ptr<TZIXDatabaseTableLockManager> ThereOwner = Manager(ThereHandle);
  TZIXDatabaseTableLockManager& Here = *HereOwner;
  TZIXDatabaseTableLockManager& There = *ThereOwner;
};

TEST(LockStrength, FollowsTheCompatibilityTable) {
  // IsLockStronger(a, b) says whether a covers b: RW and XIRW each cover S but not each other,
  // every type covers itself, and X covers all.
  EXPECT_TRUE(IsLockStronger(ltRW, ltS));
  EXPECT_TRUE(IsLockStronger(ltXIRW, ltS));
  EXPECT_FALSE(IsLockStronger(ltS, ltRW));
  EXPECT_FALSE(IsLockStronger(ltRW, ltXIRW));
  EXPECT_FALSE(IsLockStronger(ltXIRW, ltRW));
  for (int type = 0; type < ZIXLockTypeCount; ++type) {
    EXPECT_TRUE(IsLockStronger(TZIXLockType(type), TZIXLockType(type)));
    EXPECT_TRUE(IsLockStronger(ltX, TZIXLockType(type)));
  }
}

TEST(TableLockList, CountsRemovesAndRefusesWhatIsNotHeld) {
  TZIXTableLockList list;
  // Adding the same type for the same table raises the count; the flags passed the first time
  // stay.
  list.AddLock(ltS, 3, true, false);
  list.AddLock(ltS, 3, false, true);  // counted; the flags stay
  list.AddLock(ltS, 4, false, false);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Item(0).LockCount, 2);
  EXPECT_TRUE(list.Item(0).HasPhysicalLock);
  EXPECT_FALSE(list.Item(0).IsXIRWAfterSIRWAllowed);
  EXPECT_TRUE(list.LockExists(ltS, 3, false));
  EXPECT_FALSE(list.LockExists(ltS, 3, true));
  bool physical = true;
  // RemoveLock reports through physical whether the last count went, that is, whether the byte
  // should go: false with one count left, true after the second removal.
  list.RemoveLock(ltS, 3, false, physical);
  EXPECT_FALSE(physical);
  list.RemoveLock(ltS, 3, false, physical);
  EXPECT_TRUE(physical);
  EXPECT_FALSE(list.LockExists(ltS, 3));
  // Removing a lock that is not in the list raises 20202.
  EXPECT_EQ(NativeErrorOf([&] { list.RemoveLock(ltS, 3, false, physical); }), 20202);
  list.AddLock(ltS, 4, false, false);
  list.RemoveLock(ltS, 4, true, physical);  // the whole count at once
  EXPECT_EQ(list.Count(), 0);
}

TEST(TableLockList, ARecordLockCoversNoTableLock) {
  TZIXTableLockList list;
  // ltU is the record lock type here; it covers no table lock, not even IS.
  list.AddLock(ltU, 3, true, false);
  EXPECT_FALSE(list.StrongerLockExists(ltIS, 3));
  list.AddLock(ltRW, 3, true, false);
  EXPECT_TRUE(list.StrongerLockExists(ltS, 3));
  EXPECT_FALSE(list.StrongerLockExists(ltS, 4));
  // Unlike IsLockStronger, StrongerLockExists does not count a held lock of the same type.
  EXPECT_FALSE(list.StrongerLockExists(ltRW, 3));
}

TEST(TableLocksFile, PlacesEveryByteOfFiveHundredSlots) {
  TScratchFolder folder;
  const std::string path = folder.File("locks");
  TPlainFileLockBytes::Create(path, 500);
  auto file = OpenPlainLocksFile(TPlainFileLockBytes::OpenHandle(path), Table);
  EXPECT_EQ(file->MaxSessionCount(), 500);
  // With 500 slots, session 7's bytes sit at offset 7 in blocks of 500: the RW table byte at 2007
  // and the record lock byte at 2507; record IDs take six bytes a slot from 3000, so 3000 + 7 × 6
  // = 3042.
  EXPECT_EQ(file->GetTableLockByteNo(7, ltRW), 2007);
  EXPECT_EQ(file->GetRecordLockByteNo(7), 2507);
  EXPECT_EQ(file->GetRecordLockRecordIDByteNo(7), 3042);
  ASSERT_TRUE(file->LockRecord(7, {0x01020304, 0x0506}));
  TPlainFileLockBytes other(path, Table);
  EXPECT_TRUE(other.IsRegionLocked(2507, 1));
  EXPECT_FALSE(other.IsRegionLocked(2506, 1));
  uint8_t slot[6];
  other.ReadBuffer(slot, 6, 3042);
  // The record ID is stored low byte first: the 32-bit part 0x01020304 as 4, 3, 2, 1 and the
  // 16-bit part 0x0506 as 6, 5.
  EXPECT_EQ(std::vector<uint8_t>(slot, slot + 6), (std::vector<uint8_t>{4, 3, 2, 1, 6, 5}));
  // Session 500 is one past the last slot and raises 20200.
  EXPECT_EQ(NativeErrorOf([&] { file->LockTable(500, ltS); }), 20200);
  // A file object that was never opened or attached raises on each call, with its own code for
  // each.
  TZIXTableLocksFile closed;
  EXPECT_EQ(NativeErrorOf([&] { closed.GetStartPageNo(); }), 10483);
  EXPECT_EQ(NativeErrorOf([&] { closed.LockTable(0, ltS); }), 10489);
  EXPECT_EQ(NativeErrorOf([&] { closed.IsRecordLockedByAnyOtherSession(0, {1, 1}); }), 10493);
}

// For every held type H and requested type R, once between two "processes"
// and once between two sessions of one manager.
TEST_F(TableLockManager, AnswersTheCompatibilityTableBetweenProcessesAndBetweenSessions) {
  for (int held = 0; held < ZIXLockTypeCount; ++held) {
    for (int requested = 0; requested < ZIXLockTypeCount; ++requested) {
      const TZIXLockType h = TZIXLockType(held), r = TZIXLockType(requested);
      SCOPED_TRACE(testing::Message() << "held " << held << " requested " << requested);
      // Each pair is checked across managers, session 1 of There against session 2 of Here, and
      // then between sessions 3 and 4 of Here alone.
      ASSERT_TRUE(Lock(There, *ThereFile, 1, h));
      EXPECT_EQ(Lock(Here, *HereFile, 2, r), LocksCompatible[h][r]);
      // The requested lock is released only when it was granted.
      if (Here.HasLocks(2)) Here.UnlockTable(2, r, *HereFile, false, false);
      ASSERT_TRUE(There.UnlockTable(1, h, *ThereFile, false, false));

      ASSERT_TRUE(Lock(Here, *HereFile, 3, h));
      EXPECT_EQ(Lock(Here, *HereFile, 4, r), LocksCompatible[h][r]);
      if (Here.HasLocks(4)) Here.UnlockTable(4, r, *HereFile, false, false);
      ASSERT_TRUE(Here.UnlockTable(3, h, *HereFile, false, false));
    }
  }
  // Region -1 is the whole-file lock; after all the pairs it must be free.
  EXPECT_FALSE(TPlainFileLockBytes(Path, Table).IsRegionLocked(-1, 1)) << "the whole-file lock is left held";
}

TEST_F(TableLockManager, AnExclusiveLockBlocksEveryAttemptOfOthersUntilItGoes) {
  // There's X must refuse every table lock type and a record lock to Here.
  ASSERT_TRUE(Lock(There, *ThereFile, 1, ltX));
  for (int type = 0; type < ZIXLockTypeCount; ++type)
    EXPECT_FALSE(Lock(Here, *HereFile, 2, TZIXLockType(type))) << type;
  EXPECT_FALSE(Here.LockRecord(2, *HereFile, {5, 1}, 1, 10));
  ASSERT_TRUE(There.UnlockTable(1, ltX, *ThereFile, false, false));
  // Once X goes, a shared lock is granted.
  EXPECT_TRUE(Lock(Here, *HereFile, 2, ltS));
}

TEST_F(TableLockManager, XIRWWithTheExceptionFollowsSIRWOnly) {
  struct TCase {
    TZIXLockType Held;
    bool Granted;
  };
  for (const TCase& c : {TCase{ltSIRW, true}, TCase{ltXIRW, false}, TCase{ltRW, false}}) {
    ASSERT_TRUE(Lock(There, *ThereFile, 1, c.Held));
    // With allowXIRWAfterSIRW set, XIRW is granted only against SIRW; session 3, without the flag,
    // is refused against every held type, SIRW included.
    EXPECT_EQ(Lock(Here, *HereFile, 2, ltXIRW, true), c.Granted) << c.Held;
    EXPECT_FALSE(Lock(Here, *HereFile, 3, ltXIRW, false));
    if (c.Granted) Here.UnlockTable(2, ltXIRW, *HereFile, false, false);
    There.UnlockTable(1, c.Held, *ThereFile, false, false);
  }
}

TEST_F(TableLockManager, CountsRepeatedLocksAndKeepsTheByteToTheLastUnlock) {
  // The byte of session 2's S lock, looked up first so a fresh handle can check it.
  const int32_t sByte = HereFile->GetTableLockByteNo(2, ltS);
  ASSERT_TRUE(Lock(Here, *HereFile, 2, ltS));
  ASSERT_TRUE(Lock(Here, *HereFile, 2, ltS));
  EXPECT_EQ(Here.SessionLocks(2).Item(0).LockCount, 2);
  EXPECT_TRUE(Here.UnlockTable(2, ltS, *HereFile, false, false));
  // One count is left, so the byte stays held.
  EXPECT_TRUE(Held(sByte));
  EXPECT_TRUE(Here.UnlockTable(2, ltS, *HereFile, false, false));
  EXPECT_FALSE(Held(sByte));
  // With no count left, a further unlock raises 20202, while the same unlock with the fourth
  // argument true returns true instead.
  EXPECT_EQ(NativeErrorOf([&] { Here.UnlockTable(2, ltS, *HereFile, false, false); }), 20202);
  EXPECT_TRUE(Here.UnlockTable(2, ltS, *HereFile, true, false));

  ASSERT_TRUE(Lock(Here, *HereFile, 2, ltSIRW));
  // SIRW is not counted: a second request is refused and the count stays at 1.
  EXPECT_FALSE(Lock(Here, *HereFile, 2, ltSIRW));
  EXPECT_EQ(Here.SessionLocks(2).Item(0).LockCount, 1);
}

TEST_F(TableLockManager, HandsTheByteToACoveredLockBeforeTheCoveringOneGoes) {
  std::vector<std::string> log;
  TZIXTableLocksFile file;
  file.Attach(std::make_unique<TRecordingLockBytes>(std::make_unique<TPlainFileLockBytes>(HereHandle, Table), log));
  ASSERT_TRUE(Lock(Here, file, 2, ltRW));
  ASSERT_TRUE(Lock(Here, file, 2, ltS));  // covered: no byte
  EXPECT_FALSE(Here.SessionLocks(2).Item(1).HasPhysicalLock);
  EXPECT_FALSE(Held(file.GetTableLockByteNo(2, ltS)));
  log.clear();
  // Releasing RW hands its protection to the covered S: inside the whole-file lock the S byte is
  // taken before the RW byte goes, so at no moment is neither byte held.
  ASSERT_TRUE(Here.UnlockTable(2, ltRW, file, false, false));
  const std::string sByte = "+" + std::to_string(file.GetTableLockByteNo(2, ltS));
  const std::string rwByte = "-" + std::to_string(file.GetTableLockByteNo(2, ltRW));
  EXPECT_EQ(log, (std::vector<std::string>{"F+", sByte, rwByte, "F-"}));
  EXPECT_TRUE(Held(file.GetTableLockByteNo(2, ltS)));
  EXPECT_TRUE(Here.SessionLocks(2).Item(0).HasPhysicalLock);
  // Another process can no longer write the table.
  EXPECT_FALSE(Lock(There, *ThereFile, 1, ltRW));
  Here.UnlockTable(2, ltS, file, false, false);
}

// A covered lock released before or after its covering lock: the whole-file
// lock is taken only where a byte is handed over, and after every step the other
// process finds the table as protected as the locks still held say.
TEST_F(TableLockManager, ReleasesACoveredAndItsCoveringLockInEitherOrderTouchingOnlyBytesThatChange) {
  // One release in an order: the lock type released, the byte calls it must make, and whether
  // another process may take RW afterwards.
  struct TStep {
    TZIXLockType Released;
    std::vector<std::string> Calls;
    bool OthersMayWrite;
  };
  std::vector<std::string> log;
  TZIXTableLocksFile file;
  file.Attach(std::make_unique<TRecordingLockBytes>(std::make_unique<TPlainFileLockBytes>(HereHandle, Table), log));
  const int32_t sByte = file.GetTableLockByteNo(2, ltS), rwByte = file.GetTableLockByteNo(2, ltRW);
  const std::string takeS = "+" + std::to_string(sByte), dropS = "-" + std::to_string(sByte);
  const std::string dropRW = "-" + std::to_string(rwByte);
  // RW first: its release hands the byte to S, and S then drops only its own byte. S first: S has
  // no byte, so nothing is touched, and RW keeps others from writing until it goes.
  const std::vector<std::vector<TStep>> orders = {
      {{ltRW, {"F+", takeS, dropRW, "F-"}, false}, {ltS, {dropS}, true}},
      {{ltS, {}, false}, {ltRW, {dropRW}, true}},
  };
  for (const std::vector<TStep>& order : orders) {
    SCOPED_TRACE(testing::Message() << "first released " << order[0].Released);
    ASSERT_TRUE(Lock(Here, file, 2, ltRW));
    ASSERT_TRUE(Lock(Here, file, 2, ltS));
    ASSERT_TRUE(Lock(Here, file, 2, ltS));  // counted: still no byte
    for (const TStep& step : order) {
      log.clear();
      // With the last argument true, one call releases the whole count: S was taken twice, yet a
      // single S step leaves no locks at the end.
      ASSERT_TRUE(Here.UnlockTable(2, step.Released, file, false, true));
      EXPECT_EQ(log, step.Calls) << step.Released;
      const bool sHeld = Here.SessionLocks(2).LockExists(ltS, Table);
      const bool rwHeld = Here.SessionLocks(2).LockExists(ltRW, Table);
      // S's byte is held only while S remains without RW.
      EXPECT_EQ(Held(sByte), sHeld && !rwHeld);
      EXPECT_EQ(Held(rwByte), rwHeld);
      EXPECT_FALSE(TPlainFileLockBytes(Path, Table).IsRegionLocked(-1, 1)) << "the whole-file lock is left held";
      // Another process may write the table only once none of Here's locks remain.
      EXPECT_EQ(Lock(There, *ThereFile, 1, ltRW), step.OthersMayWrite);
      if (There.HasLocks(1)) There.UnlockTable(1, ltRW, *ThereFile, false, false);
    }
    EXPECT_FALSE(Here.HasLocks(2));
  }
}

// A statement's end does not wait for another process's lock attempt: a
// byte that goes with nothing handed over is released while the other
// holds the whole-file lock, and that process then finds the table free.
TEST_F(TableLockManager, ALockWithNothingToHandOverGoesWhileAnotherHoldsTheWholeFileLock) {
  // Lock types whose release has nothing to hand over.
  for (TZIXLockType type : {ltIS, ltS, ltRW}) {
    SCOPED_TRACE(testing::Message() << "lock type " << type);
    ASSERT_TRUE(Lock(Here, *HereFile, 2, type));
    const int32_t byteNo = HereFile->GetTableLockByteNo(2, type);
    // There holds the whole-file lock while Here releases; the release still goes through and
    // frees the byte.
    ASSERT_TRUE(ThereFile->LockFile());
    EXPECT_TRUE(Here.UnlockTable(2, type, *HereFile, false, false));
    EXPECT_FALSE(Here.HasLocks(2));
    EXPECT_FALSE(Held(byteNo));
    // There, still inside its whole-file lock, now sees X allowed for its session 1.
    EXPECT_TRUE(ThereFile->IsTableLockAllowed(1, ltX, false));
    ASSERT_TRUE(ThereFile->UnlockFile());
  }
}

TEST_F(TableLockManager, ARecordLockUnderAnExclusiveLockTakesItsByteAndSlotWhenThatGoes) {
  ASSERT_TRUE(Lock(Here, *HereFile, 2, ltX));
  ASSERT_TRUE(Here.LockRecord(2, *HereFile, {40, 3}, 1, 10));
  // IsRecordLocked asks about sessions other than the caller, so Here does not see its own record
  // lock.
  EXPECT_FALSE(Here.IsRecordLocked(2, *HereFile, {40, 3}));
  // Releasing X writes the record lock's byte and slot, so There sees record {40, 3} locked and
  // {40, 4} not.
  ASSERT_TRUE(Here.UnlockTable(2, ltX, *HereFile, false, false));
  EXPECT_TRUE(There.IsRecordLocked(1, *ThereFile, {40, 3}));
  EXPECT_FALSE(There.IsRecordLocked(1, *ThereFile, {40, 4}));
}

TEST_F(TableLockManager, RecordLocksExcludeEachOtherPerRecord) {
  ASSERT_TRUE(Here.LockRecord(2, *HereFile, {10, 1}, 1, 10));
  EXPECT_FALSE(Here.LockRecord(2, *HereFile, {10, 2}, 1, 10));  // one per table
  EXPECT_TRUE(There.IsRecordLocked(1, *ThereFile, {10, 1}));
  EXPECT_FALSE(Here.IsRecordLocked(2, *HereFile, {10, 1}));
  // Other sessions are refused the same record but may lock another record of the same table.
  EXPECT_FALSE(There.LockRecord(1, *ThereFile, {10, 1}, 1, 10));
  EXPECT_TRUE(There.LockRecord(1, *ThereFile, {10, 2}, 1, 10));
  EXPECT_TRUE(Here.UnlockRecord(2, *HereFile, {10, 1}));
  // A second unlock of the same record returns false rather than raising.
  EXPECT_FALSE(Here.UnlockRecord(2, *HereFile, {10, 1}));
  EXPECT_FALSE(There.IsRecordLocked(1, *ThereFile, {10, 1}));
}

TEST_F(TableLockManager, ARecordWaitEndsAfterTriesTimesDelayOnTheClock) {
  ASSERT_TRUE(There.LockRecord(1, *ThereFile, {10, 1}, 1, 10));
  const int64_t start = Pinned.FNow;
  // Record waits pause for the full delay on each try, with no random part: six tries of 25
  // advance the pinned clock by 150.
  EXPECT_FALSE(Here.LockRecord(2, *HereFile, {10, 1}, 6, 25));
  EXPECT_EQ(Pinned.FNow - start, 6 * 25);
  EXPECT_EQ(Pinned.FSleeps, std::vector<int32_t>(6, 25));
}

TEST_F(TableLockManager, PausesBetweenHalfAndAllOfTheDelayFromTheRandomSource) {
  // Random values 7, 49 and 50 for three tries with a delay of 100.
  TPinnedEnvironment pinned({7, 49, 50});
  TEnvironmentScope scope(pinned);
  ASSERT_TRUE(Lock(There, *ThereFile, 1, ltX));
  EXPECT_FALSE(Here.LockTable(2, ltS, *HereFile, 3, 100, false, false));
  // Each pause is half the delay plus a part taken from the random value: 7 gives 57 and 49 gives
  // 99, while 50 gives 50 rather than 100.
  EXPECT_EQ(pinned.FSleeps, (std::vector<int32_t>{57, 99, 50}));
}

TEST_F(TableLockManager, ACommitThatCannotWriteAChangedTableTakesNothing) {
  ASSERT_TRUE(Lock(Here, *HereFile, 2, ltXIRW));
  ASSERT_TRUE(Lock(There, *ThereFile, 1, ltS));
  // There's S blocks the RW the commit needs on top of XIRW, so the call fails after the
  // transaction lock budget's tries, one pause each, and leaves no RW lock or byte behind.
  EXPECT_FALSE(Here.AddRWLocksBeforeCommit(2));
  EXPECT_FALSE(Here.SessionLocks(2).LockExists(ltRW, Table));
  EXPECT_FALSE(Held(HereFile->GetTableLockByteNo(2, ltRW)));
  EXPECT_EQ(Pinned.FSleeps.size(), size_t(TZIXTransactionLockBudget().Tries));
  There.UnlockTable(1, ltS, *ThereFile, false, false);
  // Once S goes, the RW is added and its byte taken.
  EXPECT_TRUE(Here.AddRWLocksBeforeCommit(2));
  EXPECT_TRUE(Held(HereFile->GetTableLockByteNo(2, ltRW)));
  // Clearing the transaction's locks drops both RW and XIRW along with their bytes.
  EXPECT_TRUE(Here.ClearTransactionLocks(2));
  EXPECT_FALSE(Here.HasLocks(2));
  EXPECT_FALSE(Held(HereFile->GetTableLockByteNo(2, ltRW)));
  EXPECT_FALSE(Held(HereFile->GetTableLockByteNo(2, ltXIRW)));
}

TEST_F(TableLockManager, TransactionEndKeepsRecordLockedTablesUnderSIRW) {
  // XIRW with the SIRW exception, plus a record lock on the same table.
  ASSERT_TRUE(Lock(Here, *HereFile, 2, ltXIRW, true));
  ASSERT_TRUE(Here.LockRecord(2, *HereFile, {9, 9}, 1, 10));
  for (int round = 0; round < 2; ++round) {
    // The clear turns XIRW into SIRW on a table holding a record lock; the second round shows that
    // a clear with SIRW alone keeps it too.
    EXPECT_TRUE(Here.ClearTransactionLocks(2));
    EXPECT_TRUE(Here.SessionLocks(2).LockExists(ltSIRW, Table));
    EXPECT_FALSE(Here.SessionLocks(2).LockExists(ltXIRW, Table));
    EXPECT_TRUE(Held(HereFile->GetTableLockByteNo(2, ltSIRW)));
    // There, asking without the exception, cannot take XIRW against that SIRW.
    EXPECT_FALSE(Lock(There, *ThereFile, 1, ltXIRW));
  }
}

TEST_F(TableLockManager, ALockCallThatFailsRaisesAndLeavesTheWholeFileLockFree) {
  TZIXTableLocksFile file;
  // TFailingByteLocks makes the byte lock calls fail.
  file.Attach(std::make_unique<TFailingByteLocks>(HereHandle, Table));
  // A failing lock call raises 30368 for table and record locks alike; no lock is recorded, and
  // the whole-file lock is not left held.
  EXPECT_EQ(NativeErrorOf([&] { Lock(Here, file, 2, ltS); }), 30368);
  EXPECT_EQ(NativeErrorOf([&] { Here.LockRecord(2, file, {1, 1}, 1, 10); }), 30368);
  EXPECT_FALSE(Here.HasLocks(2));
  EXPECT_FALSE(TPlainFileLockBytes(Path, Table).IsRegionLocked(-1, 1));
}

// Sleeps by asking another thread to take the manager's section, and notes
// whether it could while the sleeper waited.
class TSectionProbingSleep : public TPinnedEnvironment {
 public:
  explicit TSectionProbingSleep(TZIXDatabaseTableLockManager& manager) : FManager(manager) {}

  // The pinned sleep advances the clock, then a second thread takes and drops the manager's
  // section; if the sleeper held it, the probe would not finish within five seconds and false
  // would be recorded.
  void Sleep(int32_t milliseconds) override {
    TPinnedEnvironment::Sleep(milliseconds);
    std::future<void> probe = std::async(std::launch::async, [this] {
      FManager.Lock();
      FManager.Unlock();
    });
    // A future from std::async waits in its destructor, so a probe that timed out still holds up
    // this call until the section is free.
    FSectionFree.push_back(probe.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
  }

  std::vector<bool> FSectionFree;

 private:
  TZIXDatabaseTableLockManager& FManager;
};

TEST_F(TableLockManager, OtherThreadsTakeTheSectionWhileALockWaits) {
  ASSERT_TRUE(Lock(There, *ThereFile, 1, ltX));
  TSectionProbingSleep probing(Here);
  TEnvironmentScope scope(probing);
  // Three table tries and two record tries sleep five times in all, and the section must be free
  // at each one.
  EXPECT_FALSE(Here.LockTable(2, ltS, *HereFile, 3, 10, false, false));
  EXPECT_FALSE(Here.LockRecord(2, *HereFile, {1, 1}, 2, 10));
  EXPECT_EQ(probing.FSectionFree, std::vector<bool>(5, true));
}

TEST_F(TableLockManager, ClosingWithLocksHeldRaises) {
  ASSERT_TRUE(Lock(Here, *HereFile, 5, ltIS));
  // Closing with a lock held raises 20201; after the unlock, the manager closes.
  EXPECT_EQ(NativeErrorOf([&] { Here.Close(); }), 20201);
  Here.UnlockTable(5, ltIS, *HereFile, false, false);
  EXPECT_NO_THROW(Here.Close());
}

}  // namespace

namespace {

// The locks file inside a real database: created with 500 slots in session -2, then reopened from
// its start page by a second object.
TEST(TableLocksFileInADatabase, IsADirectAccessFileOfTwelveBytesPerSlot) {
  TScratchDatabase database(4096);
  TZIXTableLocksFile created(database.Manager.get());
  const int32_t startPageNo = created.CreateFile(500);
  database.Manager->ApplyChanges(-2);
  EXPECT_EQ(created.MaxSessionCount(), 500);
  TZIXTableLocksFile opened(database.Manager.get());
  opened.OpenFile(startPageNo);
  EXPECT_EQ(opened.GetStartPageNo(), startPageNo);
  EXPECT_EQ(opened.MaxSessionCount(), 500);
  ASSERT_TRUE(opened.LockRecord(7, {3, 4}));
  // A record lock taken through one object is seen through the other by session 8 but not by
  // session 7, its owner, and only for that record.
  EXPECT_TRUE(created.IsRecordLockedByAnyOtherSession(8, {3, 4}));
  EXPECT_FALSE(created.IsRecordLockedByAnyOtherSession(7, {3, 4}));
  EXPECT_FALSE(created.IsRecordLockedByAnyOtherSession(8, {3, 5}));
  opened.UnlockRecord(7, {3, 4});
  // Deleting closes the object; after the commit, the start page is free in the page map.
  opened.DeleteFile();
  EXPECT_FALSE(opened.IsOpen());
  database.Manager->ApplyChanges(-2);
  EXPECT_FALSE(database.Map().GetPageUsageFromPFS(startPageNo));
}

}  // namespace
