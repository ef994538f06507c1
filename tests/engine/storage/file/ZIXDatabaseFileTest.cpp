/*
 * Tests one TZIXDatabaseFile object inside a single process: which operations each open state
 * allows, how opening, creating, renaming and deleting fail, reads and writes by position, the
 * rule that reopens a broken handle, the errors of lock calls, the design-time open count, the
 * TryUsingTimeOut loop and the search for the stored header. The fixture routes file calls through
 * TFaultyFileSystem and time through TPinnedEnvironment, so a test injects errno values and then
 * reads back open counts and recorded sleeps without waiting. The fault switches stay set until
 * Heal, so each test heals before the calls it expects to work.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/file/ZIXDiskEngine.h"
#include "engine/storage/file/ZIXDiskHeader.h"
#include "platform/os/Environment.h"
#include "tests/support/FaultyFileSystem.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/os/FileTestSupport.h"
#include "tests/platform/os/PinnedEnvironment.h"

namespace {

// Copies each char into one char16_t, so a path comes through unchanged only when every character
// is a single byte.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The message of the EZIXException that action raises; empty when none.
std::string MessageOf(const std::function<void()>& action) {
  // Only EZIXException is caught; any other exception escapes and fails the test, and an action
  // that throws nothing yields the empty string, which no expected message equals.
  try {
    action();
  } catch (const EZIXException& error) {
    return error.what();
  }
  return std::string();
}

void WriteRaw(const std::string& path, const std::string& content) {
  // Writes content at offset 0 of the file that CreateFile returns.
  DefaultFileSystem().CreateFile(path, false)->Write(content.data(), int64_t(content.size()), 0);
}

// The stored head of a new database file.
std::string StoredHead() {
  // The head is zero-filled and sized ZIXStandardOffsetToFirstPage; the searches below count it as
  // 380 bytes, since a real head placed after 500 + 3000 bytes and a 380-byte fake is expected at
  // 3880.
  std::string head(size_t(ZIXStandardOffsetToFirstPage), '\0');
  TZIXDBHeader header = TZIXDBHeader::Initial();
  // This page size has to match the 4096 passed to GetPageOffset in the header search test.
  header.PageSize = 4096;
  header.SaveTo(head.data());
  TZIXCryptoHeader::Initial().SaveTo(head.data() + ZIXStandardOffsetToCryptoHeader);
  TZIXLockedBytes::Initial().SaveTo(head.data() + ZIXStandardOffsetToLockedBytes);
  return head;
}

// A database file object over a scratch file through a faulty file
// system, with a pinned clock.
class DatabaseFile : public testing::Test {
 protected:
  // Every test starts from this 20-byte file; sizes of 20, short reads and the unchanged-content
  // checks all rest on it.
  DatabaseFile() { WriteRaw(Path, "0123456789abcdefghij"); }

  void Open(TZIXAccessMode access = amReadWrite, TZIXShareMode share = smShareDenyNone) {
    File.OpenFile(Wide(Path), access, share);
  }

  TScratchFolder Folder;
  // Path is built from Folder, so Folder has to be declared first.
  std::string Path = Folder.File("db.zix");
  TFaultyFileSystem Faulty;
  // Each scope refers to the member declared just before it, so it is built after that member and
  // torn down before it.
  TFileSystemScope FileSystemScope{Faulty};
  TPinnedEnvironment Clock;
  TEnvironmentScope EnvironmentScope{Clock};
  // Declared last, File is destroyed first, while the faulty file system and the pinned clock are
  // still in place.
  TZIXDatabaseFile File;
};

}  // namespace

// ---- Opening, closing and the operations of either state ------------------

TEST_F(DatabaseFile, EveryOperationNamesItselfWhenTheStateIsWrong) {
  char buffer[4] = {};
  int64_t offset = 0;
  // The closed-file checks. FindSignature's failure names GetPosition, which shows it asks the
  // position before it searches.
  const std::vector<std::pair<std::string, std::function<void()>>> closedOperations = {
      {"Seek", [&] { File.Seek(0, 1); }},
      {"SetPosition", [&] { File.SetPosition(1); }},
      {"GetPosition", [&] { File.GetPosition(); }},
      {"SetSize", [&] { File.SetSize(1); }},
      {"GetSize", [&] { File.GetSize(); }},
      {"CloseFile", [&] { File.CloseFile(); }},
      {"ReadBuffer", [&] { File.ReadBuffer(buffer, 777, 0, 1); }},
      {"ReadBuffer", [&] { File.ReadBuffer(buffer, 0, 1); }},
      {"WriteBuffer", [&] { File.WriteBuffer(buffer, 777, 0, 1); }},
      {"FlushFileBuffers", [&] { File.FlushFileBuffers(); }},
      {"LockByte", [&] { File.LockByte(360, 1); }},
      {"UnlockByte", [&] { File.UnlockByte(360, 1); }},
      {"UpgradeByte", [&] { File.UpgradeByte(360, 1, 1, 1); }},
      {"IsByteLocked", [&] { File.IsByteLocked(360); }},
      {"IsRegionLocked", [&] { File.IsRegionLocked(360, 2); }},
      {"GetPosition", [&] { File.FindSignature(offset); }},
  };
  // Each message carries the name of the refused operation and native error 30376.
  for (const auto& [name, operation] : closedOperations)
    EXPECT_EQ(MessageOf(operation),
              "Cannot perform this operation (" + name + ") on a closed file - Native error: 30376");
  // Once open, only the create, open and delete calls are refused, with 30377 and the wording "a
  // opened" exactly as the code writes it.
  Open();
  const std::vector<std::pair<std::string, std::function<void()>>> openOperations = {
      {"CreateFile", [&] { File.CreateAndOpenFile(Wide(Path)); }},
      {"OpenFile", [&] { Open(); }},
      {"DeleteFile", [&] { File.DeleteFile(); }},
  };
  for (const auto& [name, operation] : openOperations)
    EXPECT_EQ(MessageOf(operation),
              "Cannot perform this operation (" + name + ") on a opened file - Native error: 30377");
  EXPECT_TRUE(File.IsOpened());
  File.CloseFile();
  EXPECT_FALSE(File.IsOpened());
}

TEST_F(DatabaseFile, BlankNamesMissingFilesAndUnknownModesAreRefused) {
  // A blank name is refused with 30374 before any file call: the injected open failure never fires
  // and the open count stays at 0.
  Faulty.FailOpens(EIO);
  EXPECT_EQ(NativeErrorOf([&] { File.CreateAndOpenFile(u""); }), 30374);
  EXPECT_EQ(Faulty.Opens(), 0) << "no file call for a blank name";
  Faulty.Heal();
  const std::string missing = Folder.File("missing.zix");
  // The errno of the failed open (2) and its text appear in the message under 30364.
  EXPECT_EQ(MessageOf([&] { File.OpenFile(Wide(missing), amReadWrite, smShareDenyNone); }),
            "Cannot open file:'" + missing + "' Error code: 2. ErrorMessage: No such file or directory" +
                " - Native error: 30364");
  // Access mode 2 and share mode 3 lie outside the known modes and give 30366 and 30367, and the
  // object stays closed.
  EXPECT_EQ(MessageOf([&] { File.OpenFile(Wide(Path), TZIXAccessMode(2), smShareDenyNone); }),
            "Unknown Access mode: '2' - Native error: 30366");
  EXPECT_EQ(NativeErrorOf([&] { File.OpenFile(Wide(Path), amReadOnly, TZIXShareMode(3)); }), 30367);
  EXPECT_FALSE(File.IsOpened());
}

TEST_F(DatabaseFile, CreatingReplacesAnyFileEvenAReadOnlyOne) {
  // Even with the file read-only, creating truncates it (size 0) and opens it read-write and
  // exclusive; the final content "new" shows the old 20 bytes are gone.
  ASSERT_EQ(::chmod(Path.c_str(), 0444), 0);
  File.CreateAndOpenFile(Wide(Path));
  EXPECT_EQ(File.GetSize(), 0);
  EXPECT_EQ(File.AccessMode(), amReadWrite);
  EXPECT_EQ(File.ShareMode(), smExclusive);
  File.WriteBuffer("new", 30, 0, 3);
  File.CloseFile();
  EXPECT_EQ(ContentOf(Path), "new");
}

TEST_F(DatabaseFile, AShortReadAtTheEndChangesOnlyWhatItReadAndSaysHowMuch) {
  Open();
  std::string buffer(100, '.');
  int64_t bytesRead = -1;
  // Reading 100 bytes from position 10 of a 20-byte file returns true with 10 read, leaves the
  // other 90 bytes of the buffer as they were and moves the position to 20.
  EXPECT_TRUE(File.ReadBuffer(buffer.data(), 10, 100, &bytesRead));
  EXPECT_EQ(bytesRead, 10);
  EXPECT_EQ(buffer, "abcdefghij" + std::string(90, '.'));
  EXPECT_EQ(File.GetPosition(), 20);
  buffer.assign(100, '.');
  // The overload with an error code (777) returns the count read instead, here 10.
  EXPECT_EQ(File.ReadBuffer(buffer.data(), 777, 10, 100), 10);
  EXPECT_EQ(buffer.substr(8, 4), "ij..");
  // A read starting past the end is not an error: true, with 0 bytes read.
  EXPECT_TRUE(File.ReadBuffer(buffer.data(), 30, 5, &bytesRead));
  EXPECT_EQ(bytesRead, 0);
}

TEST_F(DatabaseFile, WritesPositionsAndSizesReachPastFourGigabytes) {
  Open();
  // 5 << 30 = 5368709120, past 4 GiB, so positions and sizes must be 64-bit; the size after the
  // write is that value plus 3.
  const int64_t far = int64_t(5) << 30;
  File.WriteBuffer("far", 40, far, 3);
  EXPECT_EQ(File.GetPosition(), far + 3);
  EXPECT_EQ(File.GetSize(), far + 3);
  char back[3] = {};
  EXPECT_EQ(File.ReadBuffer(back, 41, far, 3), 3);
  EXPECT_EQ(std::string(back, 3), "far");
  File.SetSize(12);
  EXPECT_EQ(File.GetSize(), 12);
  File.SetPosition(7);
  EXPECT_EQ(File.GetPosition(), 7);
  File.FlushFileBuffers();
  // The first Seek argument is the code to report: 0 gives the default 30372, while 555 and the
  // write's 556 come back as given.
  EXPECT_EQ(MessageOf([&] { File.Seek(0, -5); }),
            "Cannot Set File Position to -5. FileName='" + Path +
                "'. FilePosition = 7, FileSize = 12 - Native error: 30372");
  EXPECT_EQ(NativeErrorOf([&] { File.Seek(555, -5); }), 555);
  EXPECT_EQ(NativeErrorOf([&] { File.WriteBuffer("x", 556, -1, 1); }), 556);
  EXPECT_EQ(NativeErrorOf([&] { File.SetSize(-1); }), 30372);
  // None of the failed calls moved the position from 7.
  EXPECT_EQ(File.GetPosition(), 7);
}

TEST_F(DatabaseFile, AReadOnlyOpenRefusesWritesItself) {
  Open(amReadOnly);
  char byte = 0;
  EXPECT_EQ(File.ReadBuffer(&byte, 30, 3, 1), 1);
  // The read-only handle makes the write fail with errno 9 under the caller's code 10469, while a
  // truncate reports 30370; the file stays unchanged.
  EXPECT_EQ(MessageOf([&] { File.WriteBuffer("x", 10469, 0, 1); }),
            "Cannot Write to file: '" + Path +
                "' Position = 0, Count = 1, FilePosition = 0, FileSize = 20, ErrorCode:9. ErrorMessage: Bad file "
                "descriptor - Native error: 10469");
  EXPECT_EQ(NativeErrorOf([&] { File.SetSize(0); }), 30370);
  EXPECT_EQ(ContentOf(Path), "0123456789abcdefghij");
  // The exclusive lock is taken on the read-only handle even so.
  EXPECT_TRUE(File.LockByte(360, 1)) << "exclusive locks work on a file this process may write";
}

TEST_F(DatabaseFile, RenamingNeverReplacesAndDeletingNeedsAClosedObject) {
  const std::string other = Folder.File("other.zix");
  WriteRaw(other, "other");
  // A rename never replaces an existing target, and renaming a source that no longer exists also
  // gives 30378.
  EXPECT_EQ(NativeErrorOf([&] { File.RenameFile(Wide(Path), Wide(other)); }), 30378);
  EXPECT_EQ(ContentOf(Path), "0123456789abcdefghij");
  EXPECT_EQ(ContentOf(other), "other");
  const std::string moved = Folder.File("moved.zix");
  File.RenameFile(Wide(Path), Wide(moved));
  EXPECT_EQ(ContentOf(moved), "0123456789abcdefghij");
  EXPECT_EQ(NativeErrorOf([&] { File.RenameFile(Wide(Path), Wide(moved)); }), 30378);

  File.OpenFile(Wide(moved), amReadWrite, smShareDenyNone);
  File.CloseFile();
  // DeleteFile takes no name: it uses the name of the last open, here the moved file, and a second
  // call reports errno 2 under 30362.
  File.DeleteFile();
  EXPECT_FALSE(DefaultFileSystem().FileExists(moved));
  EXPECT_EQ(MessageOf([&] { File.DeleteFile(); }),
            "Cannot delete file: '" + moved + "' Error code: 2. ErrorMessage: No such file or directory" +
                " - Native error: 30362");
}

TEST_F(DatabaseFile, FilesAnotherHandleHasOpenAreNeitherReplacedNorDeletedNorRenamed) {
  TZIXDatabaseFile user;
  user.OpenFile(Wide(Path), amReadOnly, smShareDenyNone);
  // A second object of the same process that holds the file open blocks creating (30361), deleting
  // (30362) and renaming (30378); once it closes, the delete goes through.
  EXPECT_EQ(NativeErrorOf([&] { File.CreateAndOpenFile(Wide(Path)); }), 30361);
  EXPECT_FALSE(File.IsOpened());
  File.OpenFile(Wide(Path), amReadOnly, smShareDenyNone);
  File.CloseFile();
  EXPECT_EQ(NativeErrorOf([&] { File.DeleteFile(); }), 30362);
  EXPECT_EQ(NativeErrorOf([&] { File.RenameFile(Wide(Path), Wide(Folder.File("new.zix"))); }), 30378);
  EXPECT_EQ(ContentOf(Path), "0123456789abcdefghij");
  EXPECT_FALSE(DefaultFileSystem().FileExists(Folder.File("new.zix")));
  user.CloseFile();
  File.DeleteFile();
  EXPECT_FALSE(DefaultFileSystem().FileExists(Path));
}

// Pairs of share modes: an exclusive open excludes all others, a deny-write open excludes writers
// but admits a reader that also denies writes, and an open for writing refuses a later deny-write
// open.
TEST_F(DatabaseFile, ShareModesOfTwoObjects) {
  TZIXDatabaseFile other;
  Open(amReadWrite, smExclusive);
  EXPECT_EQ(NativeErrorOf([&] { other.OpenFile(Wide(Path), amReadOnly, smShareDenyNone); }), 30364);
  File.CloseFile();
  Open(amReadOnly, smShareDenyWrite);
  EXPECT_EQ(NativeErrorOf([&] { other.OpenFile(Wide(Path), amReadWrite, smShareDenyNone); }), 30364);
  other.OpenFile(Wide(Path), amReadOnly, smShareDenyWrite);
  other.CloseFile();
  File.CloseFile();
  Open(amReadWrite, smShareDenyNone);
  EXPECT_EQ(NativeErrorOf([&] { other.OpenFile(Wide(Path), amReadOnly, smShareDenyWrite); }), 30364);
  other.OpenFile(Wide(Path), amReadWrite, smShareDenyNone);
}

// ---- The reopen rule ----------------------------------------------------------

TEST_F(DatabaseFile, AFailedReadIsRepeatedOnceWhenTheHandleStillWorks) {
  Open();
  char buffer[4] = {};
  // A single failed read is repeated on the same handle and succeeds; two failures surface with
  // the caller's code 701, and the boolean overload answers false.
  Faulty.FailNextReads(1);
  EXPECT_EQ(File.ReadBuffer(buffer, 700, 0, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  Faulty.FailNextReads(2);
  EXPECT_EQ(NativeErrorOf([&] { File.ReadBuffer(buffer, 701, 0, 4); }), 701) << "repeated once, not twice";
  Faulty.FailNextReads(2);
  EXPECT_FALSE(File.ReadBuffer(buffer, 0, 4));
  // Since the handle still answers GetSize, it is kept: no sleep and no second open.
  EXPECT_TRUE(Clock.FSleeps.empty());
  EXPECT_EQ(Faulty.Opens(), 1);
}

TEST_F(DatabaseFile, ABrokenHandleIsReplacedByANewOpen) {
  Open();
  // A failing GetSize marks the handle as broken, so the failed read leads to a fresh open (count
  // 2), and the read on the new handle returns bytes 4 to 7.
  Faulty.FailGetSize(EIO);
  Faulty.FailNextReads(1);
  char buffer[4] = {};
  EXPECT_EQ(File.ReadBuffer(buffer, 700, 4, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "4567");
  EXPECT_EQ(Faulty.Opens(), 2);
  EXPECT_TRUE(Clock.FSleeps.empty());
}

TEST_F(DatabaseFile, ReopeningGivesUpAfterThreeAttemptsAndTwoWaits) {
  Open();
  Faulty.FailGetSize(EIO);
  Faulty.FailNextReads(1000);
  // Every reopen fails, so the read gives up after three opens with two 1000 ms waits between
  // them; the message shows FileSize = -1 and the read's errno 5.
  Faulty.FailOpens(ENOENT);
  char buffer[4] = {};
  EXPECT_EQ(MessageOf([&] { File.ReadBuffer(buffer, 10464, 0, 4); }),
            "Cannot Read from file: '" + Path +
                "' Position = 0, Count = 4, FilePosition = 0, FileSize = -1, ErrorCode:5. ErrorMessage: "
                "Input/output error - Native error: 10464");
  EXPECT_EQ(Faulty.Opens(), 1 + 3);
  EXPECT_EQ(Clock.FSleeps, std::vector<int32_t>({1000, 1000}));
  EXPECT_EQ(Clock.FNow, 2000);
  // Without a handle every call tries again, and works once the file is back.
  Faulty.Heal();
  // The object is left without a handle; the next call opens again and works once the faults are
  // healed.
  EXPECT_EQ(File.ReadBuffer(buffer, 10464, 0, 4), 4);
  // No locks were held when the handle dropped, so locking is not refused afterwards.
  EXPECT_TRUE(File.LockByte(360, 1)) << "no locks were held, so none were lost";
}

TEST_F(DatabaseFile, EveryOperationWithoutAWorkingHandleReportsItsOwnCode) {
  Open();
  char byte = 0;
  const std::vector<std::pair<int32_t, std::function<void()>>> operations = {
      {30371, [&] { File.GetSize(); }},
      {30372, [&] { File.SetSize(4); }},  // its seek fails first
      {30379, [&] { File.FlushFileBuffers(); }},
      {30373, [&] { File.GetPosition(); }},
      {30372, [&] { File.Seek(0, 4); }},
      {888, [&] { File.WriteBuffer("x", 888, 0, 1); }},
  };
  // Each round first drops the handle with a failed read that cannot reopen, then checks that the
  // next operation reports its own code; WriteBuffer reports the caller's 888.
  for (const auto& [code, operation] : operations) {
    Faulty.FailGetSize(EIO);
    Faulty.FailOpens(EIO);
    Faulty.FailSetSize(EIO);
    Faulty.FailFlush(EIO);
    Faulty.FailWritesAfter(0);
    Faulty.FailNextReads(1);
    EXPECT_FALSE(File.ReadBuffer(&byte, 0, 1));  // the handle is gone now
    EXPECT_EQ(NativeErrorOf(operation), code);
    Faulty.Heal();
    // GetPosition reopens the healed file, so the next round starts with a working handle.
    File.GetPosition();  // a new handle for the next one
  }
  Faulty.FailSetSize(EFBIG);
  // With only the truncate failing, errno 27 and its text reach the message under 30370, and the
  // content is untouched.
  EXPECT_EQ(MessageOf([&] { File.SetSize(4); }),
            "Cannot Truncate File '" + Path + "' to 4 bytes. ErrorCode:27. ErrorMessage: File too large" +
                " - Native error: 30370");
  EXPECT_EQ(ContentOf(Path), "0123456789abcdefghij");
}

TEST_F(DatabaseFile, AReopenThatDropsHeldLocksIsReportedAndLocksAndWritesStop) {
  Open();
  ASSERT_TRUE(File.LockByte(360, 1));
  Faulty.FailGetSize(EIO);
  Faulty.FailNextReads(1);
  char buffer[4] = {};
  // The reopen succeeds but loses the lock held on byte 360, which is reported as 30369 rather
  // than the read's own code.
  EXPECT_EQ(NativeErrorOf([&] { File.ReadBuffer(buffer, 10464, 0, 4); }), 30369);
  Faulty.Heal();
  // After that, taking, releasing and upgrading locks, writing and truncating are all refused with
  // 30369 even once healed, while reads go on.
  EXPECT_EQ(NativeErrorOf([&] { File.LockByte(361, 1); }), 30369);
  EXPECT_EQ(NativeErrorOf([&] { File.UnlockByte(360, 1); }), 30369);
  EXPECT_EQ(NativeErrorOf([&] { File.UpgradeByte(360, 1, 1, 1); }), 30369);
  EXPECT_EQ(NativeErrorOf([&] { File.WriteBuffer("x", 10469, 0, 1); }), 30369);
  EXPECT_EQ(NativeErrorOf([&] { File.SetSize(0); }), 30369);
  EXPECT_EQ(File.ReadBuffer(buffer, 10464, 0, 4), 4) << "reads go on";
  EXPECT_EQ(ContentOf(Path), "0123456789abcdefghij");
  File.CloseFile();
  // Closing and opening again clears that state, so the lock can be taken anew.
  Open();
  EXPECT_TRUE(File.LockByte(360, 1));
}

TEST_F(DatabaseFile, LosingLocksWhileReopeningFailsIsReportedToo) {
  Open();
  ASSERT_TRUE(File.LockByte(360, 1));
  Faulty.FailGetSize(EIO);
  Faulty.FailOpens(EIO);
  Faulty.FailFlush(EIO);
  // The same 30369 comes when all three reopen attempts fail, after two sleeps, because the held
  // lock is gone all the same.
  EXPECT_EQ(NativeErrorOf([&] { File.FlushFileBuffers(); }), 30369);
  EXPECT_EQ(Clock.FSleeps.size(), 2u);
}

// ---- Locks and the errors of lock calls ----------------------------------------

TEST_F(DatabaseFile, LocksAreNotReentrantAndProbesKeepThem) {
  Open();
  TZIXDatabaseFile other;
  other.OpenFile(Wide(Path), amReadWrite, smShareDenyNone);
  EXPECT_TRUE(File.LockByte(360, 1));
  // Locks are not reentrant: a second lock of the same byte through the same object answers false.
  EXPECT_FALSE(File.LockByte(360, 1));
  EXPECT_TRUE(File.IsByteLocked(360));
  // Two objects of one process conflict like two processes; the region 356..375 covers the held
  // byte 360, while 361..380 does not.
  EXPECT_FALSE(other.LockByte(360, 1)) << "two objects of one process conflict";
  EXPECT_TRUE(other.IsRegionLocked(356, 20));
  EXPECT_FALSE(other.IsRegionLocked(361, 20));
  EXPECT_TRUE(File.LockByte(361, 1, TLockMode::Shared));
  EXPECT_TRUE(other.LockByte(362, 1, TLockMode::Shared));
  EXPECT_TRUE(File.LockByte(362, 1, TLockMode::Shared));
  // Shared locks from both objects coexist on 362, but one object cannot release the other's
  // shared lock on 361.
  EXPECT_FALSE(other.UnlockByte(361, 1, TLockMode::Shared));
  EXPECT_TRUE(File.UnlockByte(360, 1));
  EXPECT_TRUE(other.LockByte(360, 1));
  EXPECT_TRUE(Clock.FSleeps.empty()) << "a refused lock answers at once";
}

TEST_F(DatabaseFile, ALockCallThatFailsRaisesAndNothingAnswersTrueAfter) {
  // EIO, ENOLCK and EBADF count as failures, not conflicts: the call raises 30368, and every later
  // take, release or upgrade raises 30368 even after healing.
  for (int error : {EIO, ENOLCK, EBADF}) {
    Open();
    ASSERT_TRUE(File.LockByte(360, 1));
    Faulty.FailLocks(error);
    EXPECT_EQ(MessageOf([&] { File.LockByte(361, 1); }),
              "Cannot lock bytes of file: '" + Path + "' Offset = 361, Count = 1. ErrorCode:" + std::to_string(error) +
                  ". ErrorMessage: " + SysErrorMessage(error) + " - Native error: 30368");
    Faulty.Heal();
    EXPECT_EQ(NativeErrorOf([&] { File.LockByte(361, 1); }), 30368) << error;
    EXPECT_EQ(NativeErrorOf([&] { File.UnlockByte(360, 1); }), 30368) << error;
    EXPECT_EQ(NativeErrorOf([&] { File.UpgradeByte(360, 1, 1, 1); }), 30368) << error;
    // Byte 360 is still reported locked; the close at the end of each round clears the failure,
    // since the next round's first lock succeeds.
    EXPECT_TRUE(File.IsByteLocked(360));
    File.CloseFile();
  }
  Open();
  ASSERT_TRUE(File.LockByte(360, 1));
  // A failed unlock puts the object in the same refusing state.
  Faulty.FailUnlocks(ENOLCK);
  EXPECT_EQ(NativeErrorOf([&] { File.UnlockByte(360, 1); }), 30368);
  Faulty.Heal();
  EXPECT_EQ(NativeErrorOf([&] { File.LockByte(361, 1); }), 30368);
}

TEST_F(DatabaseFile, OwnLocksCanStillBeGivenBackAfterALockCallFailed) {
  Open();
  ASSERT_TRUE(File.LockByte(360, 1));
  ASSERT_TRUE(File.LockByte(362, 2));
  Faulty.FailLocks(EIO);
  EXPECT_EQ(NativeErrorOf([&] { File.LockByte(361, 1); }), 30368);
  Faulty.Heal();
  // ReleaseOwnLock still gives back the locks already held, here 360 and the two bytes from 362,
  // while taking new locks stays refused.
  EXPECT_TRUE(File.ReleaseOwnLock(360, 1));
  EXPECT_TRUE(File.ReleaseOwnLock(362, 2));
  EXPECT_FALSE(File.IsRegionLocked(360, 4));
  EXPECT_EQ(NativeErrorOf([&] { File.LockByte(360, 1); }), 30368) << "taking locks stays refused";
}

TEST_F(DatabaseFile, ConflictsAnswerFalseAndLeaveTheObjectWorking) {
  Open();
  ASSERT_TRUE(File.LockByte(360, 1));
  // EAGAIN and EACCES are conflicts: they answer false and leave no failure behind, so the calls
  // work once healed.
  for (int error : {EAGAIN, EACCES}) {
    Faulty.FailLocks(error);
    Faulty.FailUnlocks(error);
    EXPECT_FALSE(File.LockByte(361, 1));
    EXPECT_FALSE(File.UnlockByte(360, 1));
  }
  Faulty.Heal();
  EXPECT_TRUE(File.LockByte(361, 1));
  EXPECT_TRUE(File.UnlockByte(360, 1));
  EXPECT_TRUE(File.UnlockByte(361, 1));
}

TEST_F(DatabaseFile, DesignModeOpensAroundEachOperationAndForgivesRefusedUnlocks) {
  // Design mode is a global switch, so the test turns it off again at its end.
  SetDesignMode(true);
  Open();
  File.CloseFile();
  // Each design-time open adds to a count; the file stays open until as many closes have been
  // made, and a further close keeps the count at 0.
  File.OpenFileForDesignTime();
  File.OpenFileForDesignTime();
  EXPECT_EQ(File.DesignOpenCount(), 2);
  EXPECT_TRUE(File.IsOpened());
  // In design mode an unlock that finds nothing to release answers true, but a real failure (EIO)
  // still raises 30368.
  EXPECT_TRUE(File.UnlockByte(360, 1)) << "never locked, yet True in design mode";
  Faulty.FailUnlocks(EIO);
  EXPECT_EQ(NativeErrorOf([&] { File.UnlockByte(360, 1); }), 30368) << "a failure is no refusal";
  Faulty.Heal();
  File.CloseFileForDesignTime();
  EXPECT_TRUE(File.IsOpened());
  File.CloseFileForDesignTime();
  EXPECT_FALSE(File.IsOpened());
  EXPECT_EQ(File.DesignOpenCount(), 0);
  File.CloseFileForDesignTime();
  EXPECT_EQ(File.DesignOpenCount(), 0);
  File.OpenFileForDesignTime();
  // Closing the last design-time open cleared the failure left by the unlock, so the next lock
  // works.
  EXPECT_TRUE(File.LockByte(360, 1)) << "the critical error went with the close";
  File.CloseFileForDesignTime();
  SetDesignMode(false);
  EXPECT_FALSE(File.IsOpened());
}

TEST(TryUsingTimeOut, SleepsAfterEveryRefusalAndStopsAtTheFirstSuccess) {
  TPinnedEnvironment clock;
  TEnvironmentScope scope(clock);
  int calls = 0;
  // 4500 calls and 90000 ms on the pinned clock mean 4500 tries of 20 ms, with a sleep after every
  // refusal including the last.
  EXPECT_FALSE(TryUsingTimeOut([&] { return ++calls < 0; }, ZIXStandardLockTries, ZIXStandardLockDelay));
  EXPECT_EQ(calls, 4500);
  EXPECT_EQ(clock.FNow, 90000);
  calls = 0;
  clock.FNow = 0;
  // Success on the third call stops the loop after two sleeps of 20 ms: 40 ms.
  EXPECT_TRUE(TryUsingTimeOut([&] { return ++calls == 3; }, 10, 20));
  EXPECT_EQ(clock.FNow, 40);
  EXPECT_FALSE(TryUsingTimeOut([] { return false; }, 0, 20));
}

// ---- The header search ------------------------------------------------------

TEST_F(DatabaseFile, TheHeaderIsFoundBehindAnyStub) {
  // The head is found at every stub length, the position set before the search (123) is restored,
  // and page 0 begins right after the 380-byte head.
  for (int64_t stub : {int64_t(0), int64_t(1000), int64_t(9983), int64_t(9990), int64_t(25000)}) {
    WriteRaw(Path, std::string(size_t(stub), 'x') + StoredHead());
    Open();
    File.SetPosition(123);
    int64_t offset = -1;
    EXPECT_TRUE(File.FindSignature(offset)) << stub;
    EXPECT_EQ(offset, stub);
    EXPECT_EQ(GetPageOffset(offset + ZIXStandardOffsetToFirstPage, 4096, 0), stub + 380) << stub;
    EXPECT_EQ(File.GetPosition(), 123);
    File.CloseFile();
  }
}

TEST_F(DatabaseFile, EveryHeaderStartAroundTheWindowEdgesIsFound) {
  // Every start whose probe one window cuts, on the edges of the first two
  // windows; a search that read past its window or skipped the overlap
  // misses some.
  std::vector<int64_t> stubs;
  // For each of the two edges the stubs run from 24 below to 4 above it, 29 starts per edge.
  for (int64_t edge : {int64_t(ZIXSignatureWindowSize), 2 * int64_t(ZIXSignatureWindowSize) - 76})
    for (int64_t stub = edge - 24; stub <= edge + 4; ++stub) stubs.push_back(stub);
  for (int64_t stub : stubs) {
    WriteRaw(Path, std::string(size_t(stub), 'x') + StoredHead());
    Open();
    int64_t offset = -1;
    EXPECT_TRUE(File.FindSignature(offset)) << stub;
    EXPECT_EQ(offset, stub);
    File.CloseFile();
  }
}

TEST_F(DatabaseFile, ASignatureWithAnotherHeaderSizeIsSkipped) {
  std::string fake = StoredHead();
  // A head differing in byte 16 is passed over: the search goes on to the real head at 500 + 380 +
  // 3000 = 3880.
  fake[16] = 77;
  WriteRaw(Path, std::string(500, 'x') + fake + std::string(3000, 'y') + StoredHead());
  Open();
  int64_t offset = -1;
  EXPECT_TRUE(File.FindSignature(offset));
  EXPECT_EQ(offset, 500 + 380 + 3000);
  File.CloseFile();

  WriteRaw(Path, fake + std::string(20000, 'z'));
  Open();
  // A file with only the altered head, and an empty file, answer false and leave the offset at 0.
  EXPECT_FALSE(File.FindSignature(offset));
  EXPECT_EQ(offset, 0);
  File.CloseFile();

  WriteRaw(Path, "");
  Open();
  EXPECT_FALSE(File.FindSignature(offset));
  EXPECT_EQ(offset, 0);
}
