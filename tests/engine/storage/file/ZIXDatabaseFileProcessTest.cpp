// The database file between processes. Every child opens the file itself
// (TChildProcess closes what it inherited): one that used the parent's
// descriptor would share its locks and prove nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "engine/storage/file/ZIXDiskEngine.h"
#include "engine/storage/file/ZIXDiskHeader.h"
#include "platform/os/Environment.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/platform/os/FileTestSupport.h"

namespace {

// The file-header lock byte of a file whose head starts at 0.
constexpr int64_t HeaderByte = ZIXStandardOffsetToLockedBytes + ZIXDBHeaderByteOffset;

class DatabaseFileBetweenProcesses : public testing::Test {
 protected:
  DatabaseFileBetweenProcesses() {
    DefaultFileSystem().CreateFile(Path, false)->Write(Content.data(), int64_t(Content.size()), 0);
  }

  std::u16string Name() const { return std::u16string(Path.begin(), Path.end()); }

  // An object of this process on the file.
  std::unique_ptr<TZIXDatabaseFile> Open(TZIXAccessMode access = amReadWrite,
                                         TZIXShareMode share = smShareDenyNone) const {
    auto file = std::make_unique<TZIXDatabaseFile>();
    file->OpenFile(Name(), access, share);
    return file;
  }

  // A child that opens the file, locks `bytes` one by one in `mode`, tells
  // whether all were taken, answers probes ('?' then the byte offset as one
  // character after '0') until told to end.
  std::unique_ptr<TChildProcess> Holder(std::vector<int64_t> bytes, TLockMode mode = TLockMode::Exclusive,
                                        TZIXAccessMode access = amReadWrite) const {
    return std::make_unique<TChildProcess>([this, bytes, mode, access](TChildProcess& self) {
      auto file = Open(access);
      bool all = true;
      for (int64_t byte : bytes) all = file->LockByte(byte, 1, mode) && all;
      self.Send(all);
      for (char command = self.Receive(); command == '?'; command = self.Receive())
        self.Send(file->IsByteLocked(HeaderByte - 5 + (self.Receive() - '0')));
    });
  }

  // A child that opens the file in these modes and keeps it open; it says
  // 'o' once the file is open.
  std::unique_ptr<TChildProcess> Opener(TZIXAccessMode access, TZIXShareMode share) const {
    auto child = std::make_unique<TChildProcess>([this, access, share](TChildProcess& self) {
      auto file = Open(access, share);
      self.Send('o');
      self.Receive();
    });
    if (child->Receive() != 'o') throw std::runtime_error("the child could not open the file");
    return child;
  }

  // Asks a Holder child whether it finds byte HeaderByte - 5 + index locked.
  static bool ChildFindsLocked(TChildProcess& child, int index) {
    child.Send('?');
    child.Send(char('0' + index));
    return child.ReceiveAnswer();
  }

  TScratchFolder Folder;
  std::string Path = Folder.File("shared.zix");
  std::string Content = std::string(size_t(ZIXStandardOffsetToFirstPage), 'h').append("page data");
};

}  // namespace

TEST_F(DatabaseFileBetweenProcesses, ALockHeldByAnotherProcessIsRefusedUntilThatProcessDies) {
  auto child = Holder({HeaderByte});
  ASSERT_TRUE(child->ReceiveAnswer());
  auto file = Open();
  EXPECT_FALSE(file->LockByte(HeaderByte, 1));
  EXPECT_TRUE(file->IsByteLocked(HeaderByte));
  EXPECT_FALSE(file->LockByte(HeaderByte, 1)) << "the probe did not take the lock over";
  child->Kill();
  EXPECT_FALSE(file->IsByteLocked(HeaderByte));
  EXPECT_TRUE(file->LockByte(HeaderByte, 1));
}

TEST_F(DatabaseFileBetweenProcesses, ProbingAnOwnByteKeepsItLockedForOthers) {
  auto file = Open();
  ASSERT_TRUE(file->LockByte(HeaderByte, 1));
  EXPECT_FALSE(file->LockByte(HeaderByte, 1)) << "a second lock through the same handle";
  EXPECT_TRUE(file->IsByteLocked(HeaderByte));
  EXPECT_TRUE(file->IsRegionLocked(HeaderByte - 2, 5));
  auto child = Holder({});
  ASSERT_TRUE(child->ReceiveAnswer());
  EXPECT_TRUE(ChildFindsLocked(*child, 5));
  EXPECT_FALSE(ChildFindsLocked(*child, 6));
}

TEST_F(DatabaseFileBetweenProcesses, UnlockingOneOfFiveBytesLeavesItsNeighboursLocked) {
  auto file = Open();
  for (int64_t byte = HeaderByte - 2; byte <= HeaderByte + 2; ++byte) ASSERT_TRUE(file->LockByte(byte, 1));
  ASSERT_TRUE(file->UnlockByte(HeaderByte, 1));
  auto child = Holder({});
  ASSERT_TRUE(child->ReceiveAnswer());
  EXPECT_TRUE(ChildFindsLocked(*child, 3));
  EXPECT_TRUE(ChildFindsLocked(*child, 4));
  EXPECT_FALSE(ChildFindsLocked(*child, 5));
  EXPECT_TRUE(ChildFindsLocked(*child, 6));
  EXPECT_TRUE(ChildFindsLocked(*child, 7));
  EXPECT_FALSE(ChildFindsLocked(*child, 8));
}

TEST_F(DatabaseFileBetweenProcesses, SharedLocksCoexistAndExcludeExclusiveOnes) {
  auto shared = Holder({HeaderByte}, TLockMode::Shared);
  ASSERT_TRUE(shared->ReceiveAnswer());
  auto file = Open();
  EXPECT_TRUE(file->LockByte(HeaderByte, 1, TLockMode::Shared));
  EXPECT_FALSE(file->LockByte(HeaderByte, 1)) << "exclusive over another process's shared lock";
  shared->Kill();
  ASSERT_TRUE(file->UnlockByte(HeaderByte, 1, TLockMode::Shared));
  ASSERT_TRUE(file->LockByte(HeaderByte, 1));
  auto refused = Holder({HeaderByte}, TLockMode::Shared);
  EXPECT_FALSE(refused->ReceiveAnswer()) << "a shared lock under another process's exclusive one";
}

TEST_F(DatabaseFileBetweenProcesses, AReadOnlyHandleSharesAndExcludesExclusiveLocks) {
  // The child may only read the file, so its handle is read-only.
  auto file = Open();  // before the file turns read-only
  ASSERT_EQ(::chmod(Folder.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Path.c_str(), 0444), 0);
  TChildProcess child([this](TChildProcess& self) {
    BecomeUnprivileged();
    auto file = Open(amReadOnly);
    self.Send(file->LockByte(HeaderByte, 1, TLockMode::Shared));
    self.Send(file->LockByte(HeaderByte + 1, 1));
    self.Receive();
    self.Send(file->LockByte(HeaderByte + 2, 1, TLockMode::Shared));
    self.Send(file->LockByte(HeaderByte + 3, 1));
    self.Receive();
  });
  ASSERT_TRUE(child.ReceiveAnswer());
  ASSERT_TRUE(child.ReceiveAnswer());
  EXPECT_FALSE(file->LockByte(HeaderByte, 1));
  EXPECT_FALSE(file->LockByte(HeaderByte + 1, 1)) << "its exclusive lock is at least a shared one";
  EXPECT_TRUE(file->LockByte(HeaderByte, 1, TLockMode::Shared));
  ASSERT_TRUE(file->LockByte(HeaderByte + 2, 1));
  ASSERT_TRUE(file->LockByte(HeaderByte + 3, 1));
  child.Send('g');
  EXPECT_FALSE(child.ReceiveAnswer());
  EXPECT_FALSE(child.ReceiveAnswer());
}

TEST_F(DatabaseFileBetweenProcesses, TwoProcessesUpgradingOneByteAtOnceNeverWaitOnEachOther) {
  // Both hold the byte shared, then both upgrade, hold the byte a moment
  // and let go. Holding the shared lock while waiting would leave each
  // waiting on the other's shared lock for ever; letting go first, one of
  // them gets the byte, and the other once the first lets go.
  constexpr int32_t Tries = 2000;
  constexpr int32_t Delay = 1;
  constexpr int32_t Hold = 20;
  auto upgradeHoldAndRelease = [](TZIXDatabaseFile& file) {
    if (!file.UpgradeByte(HeaderByte, 1, Tries, Delay)) return false;
    DefaultEnvironment().Sleep(Hold);
    return file.UnlockByte(HeaderByte, 1);
  };
  TChildProcess child([&](TChildProcess& self) {
    auto file = Open();
    self.Send(file->LockByte(HeaderByte, 1, TLockMode::Shared));
    self.Receive();
    self.Send(upgradeHoldAndRelease(*file));
  });
  auto file = Open();
  ASSERT_TRUE(file->LockByte(HeaderByte, 1, TLockMode::Shared));
  ASSERT_TRUE(child.ReceiveAnswer());
  child.Send('g');
  EXPECT_TRUE(upgradeHoldAndRelease(*file));
  EXPECT_TRUE(child.ReceiveAnswer());
  EXPECT_EQ(child.WaitForExit(), 0);
  EXPECT_FALSE(file->IsByteLocked(HeaderByte));
}

TEST_F(DatabaseFileBetweenProcesses, AnExclusiveOpenExcludesEveryOtherOpen) {
  auto exclusive = Opener(amReadWrite, smExclusive);
  TZIXDatabaseFile file;
  EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(Name(), amReadOnly, smShareDenyNone); }), 30364);
  exclusive->Kill();
  auto reader = Opener(amReadOnly, smShareDenyNone);
  EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(Name(), amReadWrite, smExclusive); }), 30364);
  // Single-user open probe: no one else may read meanwhile.
  EXPECT_EQ(ErrnoOf([&] { DefaultFileSystem().OpenFile(Path, TFileAccess::ReadWrite, TFileShare::DenyRead); }),
            EBUSY);
  file.OpenFile(Name(), amReadOnly, smShareDenyWrite);
}

TEST_F(DatabaseFileBetweenProcesses, ADenyWriteOpenRefusesWriters) {
  auto reader = Opener(amReadOnly, smShareDenyWrite);
  TZIXDatabaseFile file;
  EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(Name(), amReadWrite, smShareDenyNone); }), 30364);
  file.OpenFile(Name(), amReadOnly, smShareDenyNone);
}

TEST_F(DatabaseFileBetweenProcesses, AFileAnotherProcessHasOpenIsNeitherReplacedNorDeletedNorRenamed) {
  auto reader = Opener(amReadOnly, smShareDenyNone);
  TZIXDatabaseFile file;
  EXPECT_EQ(NativeErrorOf([&] { file.CreateAndOpenFile(Name()); }), 30361);
  file.OpenFile(Name(), amReadOnly, smShareDenyNone);
  file.CloseFile();
  EXPECT_EQ(NativeErrorOf([&] { file.DeleteFile(); }), 30362);
  const std::string newName = Folder.File("renamed.zix");
  EXPECT_EQ(NativeErrorOf([&] { file.RenameFile(Name(), std::u16string(newName.begin(), newName.end())); }),
            30378);
  EXPECT_EQ(ContentOf(Path), Content);
  EXPECT_FALSE(DefaultFileSystem().FileExists(newName));
  reader->Kill();
  file.RenameFile(Name(), std::u16string(newName.begin(), newName.end()));
  EXPECT_EQ(ContentOf(newName), Content);
}
