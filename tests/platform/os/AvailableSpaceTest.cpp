// The space a folder's file system has left for this process, against what
// statvfs says directly, and the faked answer of the fault-injecting file
// system.
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include "platform/os/File.h"
#include "platform/os/OSError.h"
#include "platform/os/ScratchFolder.h"
#include "tests/support/FaultyFileSystem.h"

TEST(AvailableSpace, IsWhatAnUnprivilegedWriterMayFillAndAMissingFolderRaises) {
  TScratchFolder folder;
  struct statvfs status {};
  ASSERT_EQ(::statvfs(folder.Path().c_str(), &status), 0);
  const uint64_t expected = uint64_t(status.f_bavail) * uint64_t(status.f_frsize);
  const uint64_t answered = DefaultFileSystem().AvailableSpace(folder.Path());
  // Other writers on the machine move the number a little between calls.
  const uint64_t slack = uint64_t(64) << 20;
  EXPECT_LE(answered, expected + slack);
  EXPECT_GE(answered + slack, expected);
  EXPECT_THROW(DefaultFileSystem().AvailableSpace(folder.File("missing")), EOSError);

  TFaultyFileSystem faulty;
  EXPECT_GT(faulty.AvailableSpace(folder.Path()), 0u);  // the real answer until faked
  faulty.FakeAvailableSpace(1234);
  EXPECT_EQ(faulty.AvailableSpace(folder.Path()), 1234u);
  faulty.Heal();
  EXPECT_NE(faulty.AvailableSpace(folder.Path()), 1234u);
}
