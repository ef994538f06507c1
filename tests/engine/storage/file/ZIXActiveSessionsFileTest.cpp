#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "engine/storage/file/ZIXActiveSessionsFile.h"
#include "engine/values/ZIXExcept.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/file/SystemFilesTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/platform/os/PinnedEnvironment.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

constexpr int32_t Slots = 500;

// A process that opens the database itself and works its sessions file
// as the test asks, one byte a command:
//   'm' multi-user connect: the slot as '0' + slot, 'X' for 20094
//   'd' disconnect that slot, 's' single-user claim, 'u' give the claim up
//   'c' count: '0' + count; 'L' / 'U' take / release the whole-file lock
//   'r' whether any slot byte is locked; 'b' whether slot 0 is locked
//   'q' end
// Answers are 'T' / 'F'; 'E' for any other error.
class TSessionProcess {
 public:
  explicit TSessionProcess(const TSystemDatabase& db)
      : FChild(std::make_unique<TChildProcess>([&db](TChildProcess& self) { Serve(db, self); })) {}

  char Ask(char command) {
    FChild->Send(command);
    return FChild->Receive();
  }
  void Kill() { FChild->Kill(); }

 private:
  static char Answer(TZIXActiveSessionsFile& sessions, char command, int32_t& slot) {
    switch (command) {
      case 'm':
        slot = sessions.MultiUserConnect();
        return char('0' + slot);
      case 'd':
        sessions.MultiUserDisconnect(slot);
        return 'T';
      case 's': return sessions.SingleUserConnect() ? 'T' : 'F';
      case 'u':
        sessions.SingleUserDisconnect();
        return 'T';
      case 'c': return char('0' + sessions.GetDBFileConnectionsCount());
      case 'r': {
        TZIXInternalDBDirectAccessFile file(*sessionsManager, ptActiveSessionListPage);
        file.OpenFile(sessions.GetStartPageNo());
        return file.IsRegionLocked(0, sessions.MaxSessionCount()) ? 'T' : 'F';
      }
      case 'b': {
        TZIXInternalDBDirectAccessFile file(*sessionsManager, ptActiveSessionListPage);
        file.OpenFile(sessions.GetStartPageNo());
        return file.IsByteLocked(0) ? 'T' : 'F';
      }
      case 'L': return sessionsManager->LockPageByte(sessions.GetStartPageNo(), 0) ? 'T' : 'F';
      case 'U': return sessionsManager->UnlockPageByte(sessions.GetStartPageNo(), 0) ? 'T' : 'F';
      default: return 'E';
    }
  }

  static void Serve(const TSystemDatabase& db, TChildProcess& self) {
    TSystemFiles files(db);
    sessionsManager = files.Manager.get();
    int32_t slot = -1;
    for (char command = self.Receive(); command != 'q' && command != '\0'; command = self.Receive()) {
      char answer = 'E';
      try {
        answer = Answer(files.Sessions, command, slot);
      } catch (const EZIXException& error) {
        answer = error.NativeError == 20094 ? 'X' : 'E';
      }
      self.Send(answer);
    }
  }

  static inline TZIXDiskPageManager* sessionsManager = nullptr;
  std::unique_ptr<TChildProcess> FChild;
};

TEST(ActiveSessionsFileTest, ProcessesTakeFreeSlotsAndSingleUserKeepsThemOut) {
  TSystemDatabase db(Slots);
  TSessionProcess first(db);
  TSessionProcess second(db);
  TSessionProcess third(db);
  EXPECT_EQ(first.Ask('m'), '0');
  EXPECT_EQ(second.Ask('m'), '1');
  EXPECT_EQ(third.Ask('m'), '2');
  for (TSessionProcess* process : {&first, &second, &third}) EXPECT_EQ(process->Ask('c'), '3');
  second.Kill();
  TSessionProcess fourth(db);
  EXPECT_EQ(fourth.Ask('m'), '1');
  TSessionProcess single(db);
  EXPECT_EQ(single.Ask('s'), 'F');
  EXPECT_EQ(first.Ask('d'), 'T');
  EXPECT_EQ(third.Ask('d'), 'T');
  EXPECT_EQ(single.Ask('s'), 'F') << "slot 1 is still held";
  EXPECT_EQ(single.Ask('r'), 'T');
  fourth.Kill();
  EXPECT_EQ(single.Ask('s'), 'T');
  EXPECT_EQ(first.Ask('m'), 'X');
  EXPECT_EQ(first.Ask('s'), 'F');
  EXPECT_EQ(single.Ask('u'), 'T');
  EXPECT_EQ(first.Ask('r'), 'F');
  EXPECT_EQ(first.Ask('m'), '0');
  EXPECT_EQ(third.Ask('c'), '1');
}

// The claim locks its bytes a run at a time: seen from another process
// every slot byte is still held, on every page of the file, and none is
// once it is given up.
TEST(ActiveSessionsFileTest, ClaimHoldsEverySlotByteAgainstAnotherProcess) {
  struct TCase {
    int32_t SlotCount;
    uint16_t PageSize;
  };
  for (const TCase& shape : {TCase{Slots, 512}, TCase{Slots, 4096}, TCase{1500, 512}, TCase{1, 512}}) {
    SCOPED_TRACE(testing::Message() << shape.SlotCount << " slots, pages of " << shape.PageSize);
    TSystemDatabase db(shape.SlotCount, shape.PageSize);
    TSessionProcess single(db);
    TSystemFiles files(db);
    ASSERT_EQ(files.Sessions.MaxSessionCount(), shape.SlotCount);
    ASSERT_EQ(single.Ask('s'), 'T');
    EXPECT_EQ(files.Sessions.GetDBFileConnectionsCount(), shape.SlotCount);
    EXPECT_EQ(NativeErrorOf([&] { files.Sessions.MultiUserConnect(); }), 20094);
    EXPECT_FALSE(files.Sessions.SingleUserConnect());
    EXPECT_EQ(single.Ask('u'), 'T');
    EXPECT_EQ(files.Sessions.GetDBFileConnectionsCount(), 0);
    EXPECT_TRUE(files.Sessions.SingleUserConnect());
    EXPECT_EQ(single.Ask('m'), 'X');
    EXPECT_EQ(single.Ask('s'), 'F');
    files.Sessions.SingleUserDisconnect();
    EXPECT_EQ(single.Ask('m'), '0');
  }
}

TEST(ActiveSessionsFileTest, SingleUserManagerConnectsAsSessionZeroWithoutALock) {
  TSystemDatabase db(Slots);
  TSystemFiles files(db, false);
  EXPECT_EQ(files.Sessions.MaxSessionCount(), Slots);
  EXPECT_EQ(files.Sessions.MultiUserConnect(), 0);
  EXPECT_EQ(files.Sessions.GetDBFileConnectionsCount(), 0);
  EXPECT_TRUE(files.Sessions.SingleUserConnect());
  EXPECT_EQ(files.Sessions.GetDBFileConnectionsCount(), Slots);
  files.Sessions.SingleUserDisconnect();
  EXPECT_EQ(files.Sessions.GetDBFileConnectionsCount(), 0);
}

TEST(ActiveSessionsFileTest, ClaimCutShortByALockErrorGivesBackEveryByte) {
  TSystemDatabase db(Slots);
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  TSystemFiles files(db);
  // The whole-file lock is the first lock call; the claim's first run of
  // bytes the second, its next run (500 slots lie on two pages of 512
  // bytes) the third.
  faulty.FailLocksFromCall(3, EIO);
  EXPECT_EQ(NativeErrorOf([&] { files.Sessions.SingleUserConnect(); }), 30368);
  faulty.Heal();
  TSessionProcess witness(db);
  EXPECT_EQ(witness.Ask('r'), 'F');
  EXPECT_EQ(witness.Ask('L'), 'T') << "the whole-file lock was given back too";
  EXPECT_EQ(witness.Ask('U'), 'T');
  EXPECT_EQ(witness.Ask('s'), 'T');
}

TEST(ActiveSessionsFileTest, ClaimThatMeetsAnotherProcessGivesBackWhatItTook) {
  TSystemDatabase db(Slots);
  TSystemFiles files(db);
  TFaultyFileSystem faulty;
  // A conflict in the claim's second run of bytes, as when another
  // process took one of them between the probe and the claim.
  TFileSystemScope scope(faulty);
  TSystemFiles claimer(db);
  faulty.FailLocksFromCall(3, EAGAIN);
  EXPECT_FALSE(claimer.Sessions.SingleUserConnect());
  EXPECT_EQ(files.Sessions.GetDBFileConnectionsCount(), 0);
  faulty.Heal();
  EXPECT_TRUE(claimer.Sessions.SingleUserConnect());
}

TEST(ActiveSessionsFileTest, HeldWholeFileLockStopsConnectClaimAndCountButNotDisconnect) {
  TSystemDatabase db(Slots);
  TSessionProcess holder(db);
  TSystemFiles files(db);
  TPinnedEnvironment pinned;
  TEnvironmentScope environment(pinned);
  ASSERT_EQ(holder.Ask('L'), 'T');
  EXPECT_EQ(NativeErrorOf([&] { files.Sessions.MultiUserConnect(); }), 20304);
  EXPECT_EQ(NativeErrorOf([&] { files.Sessions.SingleUserConnect(); }), 20306);
  EXPECT_EQ(NativeErrorOf([&] { files.Sessions.GetDBFileConnectionsCount(); }), 20308);
  EXPECT_EQ(pinned.FNow, 3 * int64_t(ZIXStandardLockTries) * ZIXStandardLockDelay);
  EXPECT_EQ(holder.Ask('r'), 'F') << "no slot was taken";
  ASSERT_EQ(holder.Ask('U'), 'T');

  EXPECT_EQ(files.Sessions.MultiUserConnect(), 0);
  ASSERT_EQ(holder.Ask('L'), 'T');
  EXPECT_EQ(NativeErrorOf([&] { files.Sessions.MultiUserDisconnect(0); }), 20305);
  EXPECT_EQ(holder.Ask('b'), 'F');
  ASSERT_EQ(holder.Ask('U'), 'T');

  EXPECT_TRUE(files.Sessions.SingleUserConnect());
  ASSERT_EQ(holder.Ask('L'), 'T');
  EXPECT_EQ(NativeErrorOf([&] { files.Sessions.SingleUserDisconnect(); }), 20307);
  EXPECT_EQ(holder.Ask('r'), 'F');
  ASSERT_EQ(holder.Ask('U'), 'T');
  EXPECT_EQ(files.Sessions.GetDBFileConnectionsCount(), 0);
}

}  // namespace
