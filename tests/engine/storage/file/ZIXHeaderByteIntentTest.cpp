// A process that waits to take the file's header byte exclusive (a commit,
// an opener) while readers hold it shared goes before the readers that
// come after it: it holds the byte's intent while it waits, and a reader's
// check of the header waits while any process holds the intent. So the
// writer waits only for the readers it found. Each side is a process of
// its own; each one that gets the byte writes its mark into a log file,
// whose order tells who got it first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "engine/storage/file/ZIXDiskPageManager.h"
#include "tests/engine/storage/file/DiskDatabaseTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace zix_header_byte_intent_test {

void AppendMark(const std::string& log, char mark) { std::ofstream(log, std::ios::app) << mark; }

// Waits up to ten seconds for the probe to answer True.
bool WaitUntil(const std::function<bool()>& probe) {
  for (int32_t tries = 0; tries < 1000; ++tries) {
    if (probe()) return true;
    ::usleep(10000);
  }
  return false;
}

}  // namespace zix_header_byte_intent_test

using namespace zix_header_byte_intent_test;

TEST(ZIXHeaderByteIntent, AWriterWaitingForTheHeaderByteGoesBeforeReadersThatComeAfterIt) {
  TScratchDatabase db;
  db.Manager.reset();
  const std::string path = db.Path, log = db.Folder.File("order.log");
  // A reader mid-statement: the header byte held shared.
  std::unique_ptr<TZIXDiskPageManager> reader = OpenMultiUser(path);
  const int64_t headerByte = reader->OffsetToLockedBytes() + ZIXDBHeaderByteOffset;
  const int64_t intentByte = reader->OffsetToLockedBytes() + ZIXDBHeaderIntentByteOffset;
  ASSERT_TRUE(reader->DatabaseFile().LockByte(headerByte, 1, TLockMode::Shared));

  TChildProcess writer([&](TChildProcess&) {
    std::unique_ptr<TZIXDiskPageManager> manager = OpenMultiUser(path);
    manager->TakeHeaderLock(20213);
    AppendMark(log, 'W');
    ::usleep(100000);
    manager->UnlockDBHeader();
  });
  ASSERT_TRUE(WaitUntil([&] { return reader->DatabaseFile().IsByteLocked(intentByte); }))
      << "the waiting writer holds the intent";
  TChildProcess laterReader([&](TChildProcess&) {
    std::unique_ptr<TZIXDiskPageManager> manager = OpenMultiUser(path);
    manager->CheckJournal();
    AppendMark(log, 'R');
  });
  // The later reader's check would find the byte shared and take it at
  // once, were it not for the intent.
  ::usleep(300000);
  EXPECT_EQ(ContentOf(log), "") << "nobody got past the first reader";
  ASSERT_TRUE(reader->DatabaseFile().UnlockByte(headerByte, 1, TLockMode::Shared));
  EXPECT_EQ(writer.WaitForExit(), 0);
  EXPECT_EQ(laterReader.WaitForExit(), 0);
  EXPECT_EQ(ContentOf(log), "WR") << "the writer got the byte first";
  EXPECT_FALSE(reader->DatabaseFile().IsByteLocked(intentByte)) << "the intent went with the wait";
}
