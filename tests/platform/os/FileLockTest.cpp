/*
 * Checks TFile's byte-range locks and share modes. Within one process, handles of one file exclude
 * each other, and a handle cannot take an overlapping lock twice in one mode. An unlock must name
 * exactly a range and mode that were locked, and a random run of three handles is compared with a
 * model of these rules. Other tests cover bad ranges, closed handles, Upgrade's waits, every pair
 * of share modes, creating or moving over files and injected lock faults. The last group uses
 * TChildProcess to check locks as another process sees them.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/os/Environment.h"
#include "tests/support/FaultyFileSystem.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"
#include "platform/os/ScratchFolder.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/platform/os/FileTestSupport.h"
#include "tests/platform/os/PinnedEnvironment.h"

namespace {

// Uses the fixed name shared.bin, so each test makes one such file in its folder.
std::string MakeFile(const TScratchFolder& folder, const std::string& content = "content") {
  std::string path = folder.File("shared.bin");
  DefaultFileSystem().CreateFile(path, false)->Write(content.data(), int64_t(content.size()), 0);
  return path;
}

std::unique_ptr<TFile> Open(const std::string& path) {
  return DefaultFileSystem().OpenFile(path, TFileAccess::ReadWrite);
}

// Two handles of one file in this process.
class FileLockOfTwoHandles : public testing::Test {
 protected:
  // Members are built in declaration order, so the folder exists before Path creates the file in
  // it, and both handles open that file.
  TScratchFolder Folder;
  std::string Path = MakeFile(Folder);
  std::unique_ptr<TFile> First = Open(Path);
  std::unique_ptr<TFile> Second = Open(Path);
};

}  // namespace

TEST_F(FileLockOfTwoHandles, HandlesOfOneProcessExcludeEachOtherAndLocksAreNotReentrant) {
  auto& first = First;
  auto& second = Second;
  EXPECT_TRUE(first->Lock(360, 1, TLockMode::Exclusive));
  EXPECT_FALSE(first->Lock(360, 1, TLockMode::Exclusive)) << "a second lock through the same handle";
  EXPECT_FALSE(first->Lock(358, 5, TLockMode::Exclusive)) << "a range over a held byte";
  EXPECT_FALSE(second->Lock(360, 1, TLockMode::Exclusive));
  EXPECT_FALSE(second->Lock(360, 1, TLockMode::Shared));
  // IsLocked reports a held byte whether the lock belongs to this handle or another. A range
  // counts as locked when any one of its bytes is held.
  EXPECT_TRUE(first->IsLocked(360, 1)) << "probing an own byte";
  EXPECT_TRUE(second->IsLocked(355, 10));
  EXPECT_FALSE(second->IsLocked(361, 10));
  EXPECT_FALSE(second->Lock(360, 1, TLockMode::Exclusive)) << "the probes released the lock";
  EXPECT_TRUE(first->HoldsLocks());
  EXPECT_FALSE(second->HoldsLocks());
  EXPECT_TRUE(first->Unlock(360, 1, TLockMode::Exclusive));
  EXPECT_FALSE(first->HoldsLocks());
  EXPECT_TRUE(second->Lock(360, 1, TLockMode::Exclusive));
}

TEST_F(FileLockOfTwoHandles, UnlockReleasesExactlyARangeThatWasLocked) {
  auto& holder = First;
  auto& other = Second;
  for (int64_t byte = 358; byte <= 362; ++byte) ASSERT_TRUE(holder->Lock(byte, 1, TLockMode::Exclusive));
  ASSERT_TRUE(holder->Lock(400, 10, TLockMode::Exclusive));
  EXPECT_FALSE(holder->Unlock(358, 5, TLockMode::Exclusive)) << "five locks are no one range";
  EXPECT_FALSE(holder->Unlock(400, 5, TLockMode::Exclusive)) << "part of a range";
  EXPECT_FALSE(holder->Unlock(360, 1, TLockMode::Shared)) << "held in the other mode";
  EXPECT_FALSE(holder->Unlock(500, 1, TLockMode::Exclusive)) << "never locked";
  // Only the exact one-byte range at 360 is released; its neighbours and the range at 400 stay
  // held, as the probes below show.
  EXPECT_TRUE(holder->Unlock(360, 1, TLockMode::Exclusive));
  EXPECT_FALSE(holder->Unlock(360, 1, TLockMode::Exclusive)) << "already released";
  EXPECT_TRUE(other->IsLocked(359, 1));
  EXPECT_FALSE(other->IsLocked(360, 1));
  EXPECT_TRUE(other->IsLocked(361, 1));
  EXPECT_TRUE(other->IsLocked(405, 1));
}

TEST_F(FileLockOfTwoHandles, SharedLocksCoexistAndExcludeExclusiveOnes) {
  auto& first = First;
  auto& second = Second;
  EXPECT_TRUE(first->Lock(10, 4, TLockMode::Shared));
  EXPECT_FALSE(first->Lock(12, 1, TLockMode::Shared)) << "same mode, same handle";
  EXPECT_TRUE(second->Lock(11, 1, TLockMode::Shared));
  EXPECT_FALSE(second->Lock(13, 1, TLockMode::Exclusive));
  // An exclusive lock over an own shared one: held both ways, exclusive
  // until its own release, shared after.
  EXPECT_FALSE(first->Lock(10, 4, TLockMode::Exclusive)) << "the other handle shares byte 11";
  EXPECT_TRUE(second->Unlock(11, 1, TLockMode::Shared));
  EXPECT_TRUE(first->Lock(10, 4, TLockMode::Exclusive));
  EXPECT_FALSE(second->Lock(10, 1, TLockMode::Shared));
  EXPECT_TRUE(first->Unlock(10, 4, TLockMode::Exclusive));
  // After the exclusive release, the shared lock over bytes 10 to 13 is still in place, so another
  // shared lock fits there.
  EXPECT_TRUE(second->Lock(10, 1, TLockMode::Shared));
  EXPECT_FALSE(second->Lock(13, 1, TLockMode::Exclusive)) << "the shared lock stayed";
  EXPECT_TRUE(first->Unlock(10, 4, TLockMode::Shared));
  EXPECT_TRUE(second->Lock(13, 1, TLockMode::Exclusive));
}

TEST(FileLock, RandomOperationsOfThreeHandlesAgreeWithAModel) {
  // Bytes 0..15, three handles; the model keeps each handle's ranges per
  // mode and answers every call the way the contract of TFile says.
  struct TRange {
    // A half-open range: First is held, End is not.
    int64_t First, End;
  };
  using THeld = std::vector<TRange>;
  struct THandleModel {
    // Index 0 is shared and index 1 is exclusive, following TLockMode's values.
    std::array<THeld, 2> Held;  // by mode
  };
  // Two half-open ranges overlap when each starts before the other ends; for example, [2,5) and
  // [4,6) share byte 4.
  auto overlaps = [](const THeld& held, int64_t first, int64_t end) {
    for (const TRange& range : held)
      if (range.First < end && first < range.End) return true;
    return false;
  };
  TScratchFolder folder;
  std::string path = MakeFile(folder);
  std::vector<std::unique_ptr<TFile>> handles;
  std::vector<THandleModel> models(3);
  for (int index = 0; index < 3; ++index) handles.push_back(Open(path));

  // The fixed seed replays the same 6000 calls on every run, so a failing step number can be
  // reproduced.
  std::mt19937 random(19);
  for (int step = 0; step < 6000; ++step) {
    const int who = int(random() % 3);
    const int64_t first = random() % 16;
    // Lengths run from 1 to 4 and never pass byte 16; for example, first = 14 allows min(4, 2) =
    // 2, so end is 15 or 16.
    const int64_t end = first + 1 + random() % std::min<int64_t>(4, 16 - first);
    const auto mode = TLockMode(random() % 2);
    const int modeIndex = int(mode);
    THandleModel& model = models[size_t(who)];
    bool othersHold = false;
    bool othersHoldExclusive = false;
    for (int other = 0; other < 3; ++other) {
      if (other == who) continue;
      othersHold |= overlaps(models[size_t(other)].Held[0], first, end) ||
                    overlaps(models[size_t(other)].Held[1], first, end);
      othersHoldExclusive |= overlaps(models[size_t(other)].Held[1], first, end);
    }
    const std::string context = "step " + std::to_string(step);
    switch (random() % 3) {
      case 0: {
        // A lock is granted when this handle holds no overlapping range in the same mode. For an
        // exclusive lock, no other handle may hold any overlapping byte; for a shared lock, none
        // may hold one exclusively. The handle's own ranges in the other mode never block it.
        bool expected = !overlaps(model.Held[size_t(modeIndex)], first, end) &&
                        !(mode == TLockMode::Exclusive ? othersHold : othersHoldExclusive);
        ASSERT_EQ(handles[size_t(who)]->Lock(first, end - first, mode), expected) << context;
        if (expected) model.Held[size_t(modeIndex)].push_back({first, end});
        break;
      }
      case 1: {
        THeld& held = model.Held[size_t(modeIndex)];
        // Unlock a held range most of the time, an arbitrary one otherwise.
        TRange target{first, end};
        // One time in four, or whenever nothing is held, the random range is tried instead, and it
        // must be refused unless it matches a held range exactly.
        if (!held.empty() && random() % 4 != 0) target = held[random() % held.size()];
        auto found = std::find_if(held.begin(), held.end(), [&](const TRange& range) {
          return range.First == target.First && range.End == target.End;
        });
        ASSERT_EQ(handles[size_t(who)]->Unlock(target.First, target.End - target.First, mode),
                  found != held.end())
            << context;
        if (found != held.end()) held.erase(found);
        break;
      }
      default: {
        // A probe sees any overlapping lock, this handle's own included.
        bool expected = othersHold || overlaps(model.Held[0], first, end) || overlaps(model.Held[1], first, end);
        ASSERT_EQ(handles[size_t(who)]->IsLocked(first, end - first), expected) << context;
      }
    }
  }
}

TEST(FileLock, BadRangesAndClosedFilesRaise) {
  TScratchFolder folder;
  auto file = Open(MakeFile(folder));
  // A zero length, a negative start and a range reaching FileShareLockBase all raise EINVAL, while
  // the last byte below that base can still be locked.
  EXPECT_EQ(ErrnoOf([&] { file->Lock(0, 0, TLockMode::Exclusive); }), EINVAL);
  EXPECT_EQ(ErrnoOf([&] { file->Lock(-1, 1, TLockMode::Exclusive); }), EINVAL);
  EXPECT_EQ(ErrnoOf([&] { file->Lock(FileShareLockBase - 1, 2, TLockMode::Shared); }), EINVAL);
  EXPECT_EQ(ErrnoOf([&] { file->IsLocked(FileShareLockBase, 1); }), EINVAL);
  EXPECT_TRUE(file->Lock(FileShareLockBase - 1, 1, TLockMode::Exclusive));
  // Closing drops the handle's locks, and every lock call on the closed handle raises EBADF.
  file->Close();
  EXPECT_FALSE(file->HoldsLocks());
  EXPECT_EQ(ErrnoOf([&] { file->Lock(0, 1, TLockMode::Exclusive); }), EBADF);
  EXPECT_EQ(ErrnoOf([&] { file->Unlock(0, 1, TLockMode::Exclusive); }), EBADF);
  EXPECT_EQ(ErrnoOf([&] { file->IsLocked(0, 1); }), EBADF);
}

TEST_F(FileLockOfTwoHandles, UpgradeReleasesTheSharedLockBeforeItWaits) {
  auto& upgrader = First;
  auto& reader = Second;
  // The pinned environment records each requested sleep instead of waiting, so FSleeps shows how
  // often Upgrade waited and for how long.
  TPinnedEnvironment environment;
  TEnvironmentScope scope(environment);

  // With no shared lock held, Upgrade fails at once without sleeping.
  EXPECT_FALSE(upgrader->Upgrade(5, 1, 3, 20)) << "without a shared lock to upgrade";
  EXPECT_TRUE(environment.FSleeps.empty());

  ASSERT_TRUE(upgrader->Lock(5, 1, TLockMode::Shared));
  ASSERT_TRUE(reader->Lock(5, 1, TLockMode::Shared));
  EXPECT_FALSE(upgrader->Upgrade(5, 1, 3, 20));
  // With the reader's shared lock in the way, the upgrade fails after two recorded waits of 20 ms.
  EXPECT_EQ(environment.FSleeps, std::vector<int32_t>({20, 20}));
  EXPECT_FALSE(upgrader->HoldsLocks()) << "a failed upgrade holds nothing";
  // The shared lock was gone while it waited: the reader could upgrade.
  EXPECT_TRUE(reader->Upgrade(5, 1, 1, 20));
  // The reader now holds the byte exclusively, so even a shared lock is refused.
  EXPECT_FALSE(upgrader->Lock(5, 1, TLockMode::Shared));
  // A successful upgrade leaves an exclusive lock, which is released in exclusive mode.
  ASSERT_TRUE(reader->Unlock(5, 1, TLockMode::Exclusive));

  ASSERT_TRUE(upgrader->Lock(5, 1, TLockMode::Shared));
  EXPECT_TRUE(upgrader->Upgrade(5, 1, 3, 20));
  EXPECT_FALSE(reader->Lock(5, 1, TLockMode::Shared));
  EXPECT_TRUE(upgrader->Unlock(5, 1, TLockMode::Exclusive));
  // Nothing is held after that release, so the upgrade replaced the shared lock rather than adding
  // to it.
  EXPECT_FALSE(upgrader->HoldsLocks());
}

TEST(FileLock, ShareModesOfEveryPairAgreeWithTheirMeaning) {
  TScratchFolder folder;
  std::string path = MakeFile(folder);
  const TFileAccess accesses[] = {TFileAccess::ReadOnly, TFileAccess::WriteOnly, TFileAccess::ReadWrite};
  const TFileShare shares[] = {TFileShare::DenyNone, TFileShare::DenyWrite, TFileShare::DenyRead,
                               TFileShare::Exclusive};
  auto reads = [](TFileAccess access) { return access != TFileAccess::WriteOnly; };
  auto writes = [](TFileAccess access) { return access != TFileAccess::ReadOnly; };
  auto deniesRead = [](TFileShare share) { return share == TFileShare::DenyRead || share == TFileShare::Exclusive; };
  auto deniesWrite = [](TFileShare share) {
    return share == TFileShare::DenyWrite || share == TFileShare::Exclusive;
  };
  // All 144 pairs of access and share mode are tried. A pair conflicts when either handle reads or
  // writes what the other's share mode denies. For example, after a ReadOnly/DenyWrite open, a
  // ReadOnly/DenyNone open succeeds but a ReadWrite one raises EBUSY.
  for (TFileAccess firstAccess : accesses)
    for (TFileShare firstShare : shares)
      for (TFileAccess secondAccess : accesses)
        for (TFileShare secondShare : shares) {
          bool conflict = (reads(firstAccess) && deniesRead(secondShare)) ||
                          (writes(firstAccess) && deniesWrite(secondShare)) ||
                          (reads(secondAccess) && deniesRead(firstShare)) ||
                          (writes(secondAccess) && deniesWrite(firstShare));
          // The first handle lives until the end of this iteration, and the second is dropped as
          // soon as its open returns, so every pair starts with no other open.
          auto first = DefaultFileSystem().OpenFile(path, firstAccess, firstShare);
          std::string context = std::to_string(int(firstAccess)) + "/" + std::to_string(int(firstShare)) +
                                " then " + std::to_string(int(secondAccess)) + "/" +
                                std::to_string(int(secondShare));
          EXPECT_EQ(ErrnoOf([&] { DefaultFileSystem().OpenFile(path, secondAccess, secondShare); }),
                    conflict ? EBUSY : 0)
              << context;
          // A probe answers as the open would.
          EXPECT_EQ(ErrnoOf([&] { DefaultFileSystem().ProbeOpen(path, secondAccess, secondShare); }),
                    conflict ? EBUSY : 0)
              << context << ", probed";
        }
  // The share locks went with the handles; a probe took none.
  DefaultFileSystem().OpenFile(path, TFileAccess::ReadWrite, TFileShare::Exclusive);
}

TEST(FileLock, CreatingOverAFileInUseLeavesItAsItWas) {
  TScratchFolder folder;
  std::string path = MakeFile(folder, "keep me");
  {
    auto user = DefaultFileSystem().OpenFile(path, TFileAccess::ReadOnly, TFileShare::DenyWrite);
    // A create refused for sharing leaves the file's bytes untouched rather than truncating them.
    EXPECT_EQ(ErrnoOf([&] { DefaultFileSystem().CreateFile(path, false, TFileShare::DenyNone); }), EBUSY);
    EXPECT_EQ(ErrnoOf([&] { DefaultFileSystem().CreateFile(path, false, TFileShare::Exclusive); }), EBUSY);
    EXPECT_EQ(ContentOf(path), "keep me");
  }
  {
    // An exclusive create is refused even against a plain read-only open.
    auto user = DefaultFileSystem().OpenFile(path, TFileAccess::ReadOnly);
    EXPECT_EQ(ErrnoOf([&] { DefaultFileSystem().CreateFile(path, false, TFileShare::Exclusive); }), EBUSY);
    EXPECT_EQ(ContentOf(path), "keep me");
  }
  // With no other handle left, the create succeeds and leaves an empty file.
  auto created = DefaultFileSystem().CreateFile(path, false, TFileShare::Exclusive);
  EXPECT_EQ(created->GetSize(), 0);
}

TEST(FileLock, MoveNeverReplacesAFile) {
  TScratchFolder folder;
  std::string from = folder.File("from");
  std::string to = folder.File("to");
  DefaultFileSystem().CreateFile(from, false)->Write("F", 1, 0);
  DefaultFileSystem().CreateFile(to, false)->Write("T", 1, 0);
  // MoveFile raises EEXIST rather than replacing the target, and both files keep their content.
  EXPECT_EQ(ErrnoOf([&] { DefaultFileSystem().MoveFile(from, to); }), EEXIST);
  EXPECT_EQ(ContentOf(from), "F");
  EXPECT_EQ(ContentOf(to), "T");
  DefaultFileSystem().DeleteFile(to);
  DefaultFileSystem().MoveFile(from, to);
  EXPECT_EQ(ContentOf(to), "F");
  EXPECT_FALSE(DefaultFileSystem().FileExists(from));
  EXPECT_EQ(ErrnoOf([&] { DefaultFileSystem().MoveFile(from, to); }), ENOENT);
}

TEST(FileLock, InjectedFaultsRaiseAndConflictsAnswerFalse) {
  TScratchFolder folder;
  std::string path = MakeFile(folder);
  TFaultyFileSystem faulty;
  auto file = faulty.OpenFile(path, TFileAccess::ReadWrite);
  ASSERT_TRUE(file->Lock(1, 1, TLockMode::Exclusive));
  // Errors other than a lock conflict are raised with their errno.
  for (int error : {EIO, ENOLCK, EBADF}) {
    faulty.FailLocks(error);
    faulty.FailUnlocks(error);
    EXPECT_EQ(ErrnoOf([&] { file->Lock(2, 1, TLockMode::Exclusive); }), error);
    EXPECT_EQ(ErrnoOf([&] { file->Unlock(1, 1, TLockMode::Exclusive); }), error);
  }
  // EAGAIN and EACCES count as conflicts, so Lock and Unlock just return false.
  for (int error : {EAGAIN, EACCES}) {
    faulty.FailLocks(error);
    faulty.FailUnlocks(error);
    EXPECT_FALSE(file->Lock(2, 1, TLockMode::Exclusive));
    EXPECT_FALSE(file->Unlock(1, 1, TLockMode::Exclusive));
  }
  faulty.Heal();
  EXPECT_TRUE(file->IsLocked(1, 1)) << "the failed unlocks kept the lock";
  EXPECT_TRUE(file->Unlock(1, 1, TLockMode::Exclusive));
  EXPECT_FALSE(file->HoldsLocks());
}

// ---- Between processes ------------------------------------------------------

TEST(FileLockBetweenProcesses, AKilledHoldersLocksAreGone) {
  TScratchFolder folder;
  std::string path = MakeFile(folder);
  // The child reports its lock result and then blocks in Receive, holding the lock until it is
  // killed.
  TChildProcess child([&](TChildProcess& self) {
    auto file = Open(path);
    self.Send(file->Lock(360, 1, TLockMode::Exclusive));
    self.Receive();  // holds until killed
  });
  ASSERT_TRUE(child.ReceiveAnswer());
  auto file = Open(path);
  EXPECT_FALSE(file->Lock(360, 1, TLockMode::Exclusive));
  EXPECT_TRUE(file->IsLocked(360, 1));
  // Once the child is killed its lock is gone, so both the probe and the lock below succeed.
  child.Kill();
  EXPECT_FALSE(file->IsLocked(360, 1));
  EXPECT_TRUE(file->Lock(360, 1, TLockMode::Exclusive));
}

TEST(FileLockBetweenProcesses, AStartedProgramInheritsNoLock) {
  TScratchFolder folder;
  std::string path = MakeFile(folder);
  auto file = Open(path);
  ASSERT_TRUE(file->Lock(360, 1, TLockMode::Exclusive));
  // The pipe's write end closes when the program starts (or the child
  // ends), so reading up to its end waits for the exec.
  int started[2];
  // O_CLOEXEC closes the child's copy of the write end at exec, so the read below returns only
  // once sleep has started or the child has exited.
  ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
  pid_t program = ::fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(started[1]);
  char byte;
  // The parent's own write end was closed above; otherwise the read would never see end of file.
  while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(started[0]);
  // With this handle's lock released, only a lock passed on to the started program could still
  // block byte 360.
  file->Close();
  TChildProcess third([&](TChildProcess& self) {
    auto own = Open(path);
    self.Send(own->Lock(360, 1, TLockMode::Exclusive));
  });
  EXPECT_TRUE(third.ReceiveAnswer()) << "the started program kept the lock";
  EXPECT_EQ(third.WaitForExit(), 0);
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
}

TEST(FileLockBetweenProcesses, ExclusiveOpenKeepsOtherProcessesOut) {
  TScratchFolder folder;
  std::string path = MakeFile(folder);
  // The child and the parent step through the opens with one-character messages: 'o' once the
  // exclusive open is held, 'g' to let the child close it, and 'c' once it is closed.
  TChildProcess child([&](TChildProcess& self) {
    auto file = DefaultFileSystem().OpenFile(path, TFileAccess::ReadWrite, TFileShare::Exclusive);
    self.Send('o');
    self.Receive();
    file->Close();
    self.Send('c');
    self.Receive();
  });
  ASSERT_EQ(child.Receive(), 'o');
  // Both opening and creating are refused with EBUSY, and the refused create leaves the content in
  // place.
  EXPECT_EQ(ErrnoOf([&] { DefaultFileSystem().OpenFile(path, TFileAccess::ReadOnly); }), EBUSY);
  EXPECT_EQ(ErrnoOf([&] { DefaultFileSystem().CreateFile(path, false); }), EBUSY);
  EXPECT_EQ(ContentOf(path), "content");
  child.Send('g');
  ASSERT_EQ(child.Receive(), 'c');
  // After the child's close, even a DenyRead open succeeds.
  auto file = DefaultFileSystem().OpenFile(path, TFileAccess::ReadOnly, TFileShare::DenyRead);
  EXPECT_NE(file, nullptr);
}

TEST(FileLockBetweenProcesses, AHandleThatMayOnlyReadTakesSharedLocks) {
  TScratchFolder folder;
  std::string path = MakeFile(folder);
  auto file = Open(path);  // before the file turns read-only
  // Mode 0444 leaves the unprivileged child only a read-only open, while the parent's handle,
  // opened before the change, can still lock exclusively.
  ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  TChildProcess child([&](TChildProcess& self) {
    BecomeUnprivileged();
    auto file = DefaultFileSystem().OpenFile(path, TFileAccess::ReadOnly);
    // Asked for exclusive, given shared: still a lock that writers respect.
    self.Send(file->Lock(360, 1, TLockMode::Exclusive));
    self.Send(file->Lock(361, 1, TLockMode::Shared));
    self.Receive();
    self.Send(file->IsLocked(362, 1));
    self.Send(file->Lock(362, 1, TLockMode::Shared));
    self.Receive();
  });
  // Both of the child's locks must be granted.
  ASSERT_TRUE(child.ReceiveAnswer());
  ASSERT_TRUE(child.ReceiveAnswer());
  // A shared lock blocks the parent's exclusive request on either byte, but not its shared request
  // on 361.
  EXPECT_FALSE(file->Lock(360, 1, TLockMode::Exclusive));
  EXPECT_FALSE(file->Lock(361, 1, TLockMode::Exclusive));
  EXPECT_TRUE(file->Lock(361, 1, TLockMode::Shared));
  // The child's probe and its shared request on 362 must both see this exclusive lock.
  ASSERT_TRUE(file->Lock(362, 1, TLockMode::Exclusive));
  child.Send('g');
  EXPECT_TRUE(child.ReceiveAnswer()) << "a probe through a read-only descriptor";
  EXPECT_FALSE(child.ReceiveAnswer()) << "a shared lock under another process's exclusive one";
}

TEST(FileLockBetweenProcesses, RandomLocksOfOneHandleShowEachByteAsTheModelHoldsIt) {
  // One handle here locks and unlocks overlapping ranges in both modes,
  // the others of its ranges left in place; after every call another
  // process reads each byte's state as the kernel keeps it: 'X' where its
  // shared lock is refused, 'S' where only its exclusive one is, '-' where
  // the byte is free. The model: a byte in a held exclusive range is 'X',
  // else in a held shared range 'S'.
  constexpr int64_t Bytes = 16;
  TScratchFolder folder;
  std::string path = MakeFile(folder);
  TChildProcess child([&](TChildProcess& self) {
    auto file = Open(path);
    // Each 'p' asks for one line of byte states; any other message, such as 'q', ends the loop and
    // the child.
    while (self.Receive() == 'p') {
      std::string states;
      for (int64_t byte = 0; byte < Bytes; ++byte) {
        char state = '-';
        // A refused shared lock means the parent holds the byte exclusively.
        if (!file->Lock(byte, 1, TLockMode::Shared)) {
          state = 'X';
        } else {
          // The probe runs after the child releases its own shared lock, so it sees only the
          // parent's locks. A parent shared lock thus lets the child share the byte yet still
          // shows it as locked.
          file->Unlock(byte, 1, TLockMode::Shared);
          if (file->IsLocked(byte, 1)) state = 'S';
        }
        states += state;
      }
      self.SendText(states);
    }
  });
  struct TRange {
    int64_t First, End;
  };
  std::array<std::vector<TRange>, 2> held;  // by mode
  auto overlaps = [](const std::vector<TRange>& ranges, int64_t first, int64_t end) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const TRange& range) { return range.First < end && first < range.End; });
  };
  auto file = Open(path);
  std::mt19937 random(23);
  for (int step = 0; step < 1500; ++step) {
    const int64_t first = random() % Bytes;
    // Lengths run from 1 to 5 and never pass byte 16.
    const int64_t end = first + 1 + random() % std::min<int64_t>(5, Bytes - first);
    const auto mode = TLockMode(random() % 2);
    std::vector<TRange>& ranges = held[size_t(mode)];
    const std::string context = "step " + std::to_string(step);
    // An empty list of held ranges in the chosen mode forces a lock; otherwise locking and
    // unlocking are equally likely.
    if (random() % 2 == 0 || ranges.empty()) {
      // Only overlap with the same mode's ranges refuses the lock; the handle's ranges in the
      // other mode may overlap freely.
      const bool expected = !overlaps(ranges, first, end);
      ASSERT_EQ(file->Lock(first, end - first, mode), expected) << context;
      if (expected) ranges.push_back({first, end});
    } else {
      const size_t index = random() % ranges.size();
      // Unlocking an exact held range in its own mode must succeed.
      ASSERT_TRUE(file->Unlock(ranges[index].First, ranges[index].End - ranges[index].First, mode)) << context;
      ranges.erase(ranges.begin() + ptrdiff_t(index));
    }
    std::string expected;
    for (int64_t byte = 0; byte < Bytes; ++byte)
      expected += overlaps(held[1], byte, byte + 1) ? 'X' : overlaps(held[0], byte, byte + 1) ? 'S' : '-';
    child.Send('p');
    ASSERT_EQ(child.ReceiveText(), expected) << context;
  }
  // 'q' ends the child's loop, and its exit status must be 0.
  child.Send('q');
  EXPECT_EQ(child.WaitForExit(), 0);
}
