/*
 * Checks TFaultyFileSystem, which passes calls through to real files but can fail them on demand.
 * Failures can come from byte budgets for writes and reads, or from chosen errno values for size
 * changes, flushes, opens, temporary names, locks and allocations. A step hook reports reads,
 * writes, locks and unlocks in order. A space limit counts only bytes that need new allocation, so
 * overwrites and holes are told apart. Heal lets the failed calls succeed again.
 */
#include "tests/support/FaultyFileSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "platform/os/OSError.h"
#include "platform/os/ScratchFolder.h"
#include "tests/platform/os/FileTestSupport.h"

TEST(FaultyFileSystem, WritesFailAfterTheBudgetAndKeepTheBytesBeforeIt) {
  TScratchFolder folder;
  TFaultyFileSystem faulty;
  auto file = faulty.CreateFile(folder.File("f"), false);
  faulty.FailWritesAfter(6);
  file->Write("abcd", 4, 0);
  // With 4 of the 6 budget bytes used, this write stores "ef" and then raises ENOSPC, so the file
  // keeps exactly the 6 bytes that fit.
  EXPECT_EQ(ErrnoOf([&] { file->Write("efgh", 4, 4); }), ENOSPC);
  EXPECT_EQ(ErrnoOf([&] { file->Write("i", 1, 8); }), ENOSPC);
  EXPECT_EQ(faulty.BytesWritten(), 6);
  char back[8] = {};
  EXPECT_EQ(file->Read(back, 8, 0), 6);
  EXPECT_EQ(std::string(back, 6), "abcdef");
  faulty.Heal();
  file->Write("i", 1, 8);
}

TEST(FaultyFileSystem, ReadsFailAfterTheBudget) {
  TScratchFolder folder;
  TFaultyFileSystem faulty;
  auto file = faulty.CreateFile(folder.File("f"), false);
  file->Write("0123456789", 10, 0);
  faulty.FailReadsAfter(5);
  char buffer[10];
  EXPECT_EQ(file->Read(buffer, 3, 0), 3);
  // Only 2 bytes of the read budget remain, so a 3-byte read fails whole and uses none of them.
  // The 2-byte read below still fits, bringing the total to 5.
  EXPECT_EQ(ErrnoOf([&] { file->Read(buffer, 3, 3); }), EIO);
  EXPECT_EQ(file->Read(buffer, 2, 3), 2);
  EXPECT_EQ(ErrnoOf([&] { file->Read(buffer, 1, 5); }), EIO);
  EXPECT_EQ(faulty.BytesRead(), 5);
}

TEST(FaultyFileSystem, ChosenCallsFailWithTheChosenErrno) {
  TScratchFolder folder;
  TFaultyFileSystem faulty;
  auto file = faulty.CreateFile(folder.File("f"), false);
  faulty.FailSetSize(EFBIG);
  faulty.FailFlush(EIO);
  faulty.FailOpens(EACCES);
  faulty.FailTemporaryFileNames(EMFILE);
  EXPECT_EQ(ErrnoOf([&] { file->SetSize(1); }), EFBIG);
  EXPECT_EQ(ErrnoOf([&] { file->Flush(); }), EIO);
  EXPECT_EQ(ErrnoOf([&] { faulty.OpenFile(folder.File("f"), TFileAccess::ReadOnly); }), EACCES);
  // FailOpens covers creating files as well as opening them.
  EXPECT_EQ(ErrnoOf([&] { faulty.CreateFile(folder.File("g"), false); }), EACCES);
  EXPECT_EQ(ErrnoOf([&] { faulty.CreateTemporaryFileName("ZIX", ".tmp"); }), EMFILE);
  faulty.Heal();
  file->SetSize(1);
  file->Flush();
  EXPECT_EQ(faulty.OpenFile(folder.File("f"), TFileAccess::ReadOnly)->GetSize(), 1);
}

TEST(FaultyFileSystem, TheStepHookSeesEveryReadWriteLockAndUnlockInOrder) {
  TScratchFolder folder;
  TFaultyFileSystem faulty;
  std::string seen;
  faulty.SetStepHook([&](TFileStep step, const std::string& path, int64_t offset, int64_t count) {
    // The names are in the order of TFileStep's values. A granted lock reports "lock" and then
    // "locked".
    const char* names[] = {"read", "write", "lock", "locked", "unlock"};
    seen += std::string(names[int(step)]) + " " + std::to_string(offset) + "+" + std::to_string(count) + ";";
    EXPECT_EQ(path, folder.File("f"));
  });
  auto file = faulty.CreateFile(folder.File("f"), false);
  file->Write("abcd", 4, 0);
  char back[2];
  file->Read(back, 2, 1);
  ASSERT_TRUE(file->Lock(100, 1, TLockMode::Exclusive));
  ASSERT_TRUE(file->Unlock(100, 1, TLockMode::Exclusive));
  EXPECT_EQ(seen, "write 0+4;read 1+2;lock 100+1;locked 100+1;unlock 100+1;");
  // A lock another handle holds is asked for but not granted.
  auto other = DefaultFileSystem().OpenFile(folder.File("f"), TFileAccess::ReadWrite, TFileShare::DenyNone);
  // This handle comes from the default file system, so its lock goes past the hook unreported.
  ASSERT_TRUE(other->Lock(200, 1, TLockMode::Exclusive));
  seen.clear();
  EXPECT_FALSE(file->Lock(200, 1, TLockMode::Exclusive));
  EXPECT_EQ(seen, "lock 200+1;");
}

TEST(FaultyFileSystem, AFullDiskRefusesNewSpaceButNotOverwrites) {
  TScratchFolder folder;
  TFaultyFileSystem faulty;
  const std::string path = folder.File("f");
  auto file = faulty.CreateFile(path, false);
  file->Write("abcdefgh", 8, 0);
  // Grown by a size change: the new bytes are a hole.
  file->SetSize(20);
  EXPECT_EQ(faulty.AllocatedBytes(path), 8);
  faulty.LimitSpace(4);
  EXPECT_EQ(faulty.AvailableSpace(folder.Path()), 4u);
  EXPECT_EQ(ErrnoOf([&] { file->Write("0123456789", 10, 8); }), ENOSPC);
  EXPECT_EQ(ErrnoOf([&] { file->Allocate(8, 12); }), ENOSPC);
  EXPECT_EQ(file->GetSize(), 20);
  file->Write("ABCDEFGH", 8, 0);
  // Bytes 6 and 7 are already allocated, so only byte 8 is new, and the available space drops from
  // 4 to 3.
  file->Write("xyz", 3, 6);
  EXPECT_EQ(faulty.AvailableSpace(folder.Path()), 3u);
  // Cut bytes are free again, and an allocation past the end grows the file.
  file->SetSize(4);
  // Cutting the size to 4 frees the five allocated bytes 4 to 8, giving 3 + 5 = 8.
  EXPECT_EQ(faulty.AvailableSpace(folder.Path()), 8u);
  // Bytes 2 to 11 are wanted, and bytes 4 to 11 are new. Those eight bytes use up all the space
  // left and make the size 12.
  file->Allocate(2, 10);
  EXPECT_EQ(file->GetSize(), 12);
  EXPECT_EQ(faulty.AllocatedBytes(path), 12);
  char back[4] = {};
  EXPECT_EQ(file->Read(back, 4, 0), 4);
  EXPECT_EQ(std::string(back, 4), "ABCD");
  EXPECT_EQ(faulty.AvailableSpace(folder.Path()), 0u);
  // A deleted file gives all of its space back; a hole made in an existing
  // file needs space again.
  file.reset();
  faulty.DeleteFile(path);
  EXPECT_EQ(faulty.AvailableSpace(folder.Path()), 12u);
  DefaultFileSystem().CreateFile(path, false)->Write("0123456789", 10, 0);
  // Bytes 2 to 4 become a hole, leaving 7 of the 10 bytes allocated.
  faulty.MakeHole(path, 2, 3);
  EXPECT_EQ(faulty.AllocatedBytes(path), 7);
  auto opened = faulty.OpenFile(path, TFileAccess::ReadWrite);
  faulty.LimitSpace(2);
  // Bytes 1 to 4 cover all three hole bytes, which is more than the 2 allowed. Bytes 3 and 4 below
  // need exactly 2.
  EXPECT_EQ(ErrnoOf([&] { opened->Write("abcd", 4, 1); }), ENOSPC);
  opened->Write("ab", 2, 3);
  EXPECT_EQ(faulty.AvailableSpace(folder.Path()), 0u);
}

TEST(FaultyFileSystem, AllocationsFailOnDemandAndAreNoWriteCalls) {
  TScratchFolder folder;
  TFaultyFileSystem faulty;
  auto file = faulty.CreateFile(folder.File("f"), false);
  faulty.FailWriteCall(1);
  file->Allocate(0, 10);
  // Allocate is not counted as a write call, so the failure armed for the first write call is
  // still pending.
  EXPECT_EQ(faulty.WriteCalls(), 0);
  faulty.FailAllocations(EDQUOT);
  EXPECT_EQ(ErrnoOf([&] { file->Allocate(0, 20); }), EDQUOT);
  EXPECT_EQ(file->GetSize(), 10);
  // The first real write call meets that pending failure and raises ENOSPC.
  EXPECT_EQ(ErrnoOf([&] { file->Write("a", 1, 0); }), ENOSPC);
}
