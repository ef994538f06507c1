/*
 * Checks that closing a file whose name has been deleted releases its locks at once. For files of
 * at least BackgroundCloseMinimumSize, the descriptor itself may be closed later in the
 * background, and WaitForBackgroundCloses waits for that. Small files and files that still have a
 * name must be closed by the time Close returns. OpenDescriptorsOf counts this process's
 * descriptors still open on a path, so a pending close shows as a nonzero count. A forked child
 * must close at once and exit without waiting for a worker it never had.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/DeletedFileClose.h"
#include "platform/os/File.h"
#include "platform/os/ScratchFolder.h"

namespace {

// A file of bytes bytes at path, synced so that its blocks are counted.
std::unique_ptr<TFile> MakeFile(const std::string& path, int64_t bytes) {
  // Writes in 1 MiB blocks, with the last block cut to the bytes left over.
  std::unique_ptr<TFile> file = DefaultFileSystem().CreateFile(path, false);
  const std::vector<char> block(1 << 20, 'x');
  for (int64_t at = 0; at < bytes; at += int64_t(block.size()))
    file->Write(block.data(), std::min(int64_t(block.size()), bytes - at), at);
  file->Flush();
  return file;
}

// Descriptors of this process open on the file that was at path.
int32_t OpenDescriptorsOf(const std::string& path) {
  int32_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    // Linux shows an unlinked file's link target with " (deleted)" appended, so both forms are
    // counted.
    if (!error && (target == path || target == path + " (deleted)")) ++count;
  }
  return count;
}

// One MiB over the threshold, so a deleted file of this size takes the background path.
constexpr int64_t LargeFile = BackgroundCloseMinimumSize + (int64_t(1) << 20);

TEST(DeletedFileClose, ALargeDeletedFileLosesItsLocksAtCloseAndItsDescriptorSoonAfter) {
  TScratchFolder folder;
  const std::string path = folder.File("replaced.db");
  std::unique_ptr<TFile> holder = MakeFile(path, LargeFile);
  std::unique_ptr<TFile> other = DefaultFileSystem().OpenFile(path, TFileAccess::ReadWrite);
  ASSERT_TRUE(holder->Lock(0, 1, TLockMode::Exclusive));
  ASSERT_FALSE(other->Lock(0, 1, TLockMode::Shared));
  DefaultFileSystem().DeleteFile(path);

  holder->Close();
  EXPECT_FALSE(holder->IsOpen());
  EXPECT_TRUE(other->Lock(0, 1, TLockMode::Exclusive)) << "a closed handle's locks must be gone at once";
  other->Close();
  WaitForBackgroundCloses();
  EXPECT_EQ(OpenDescriptorsOf(path), 0);
}

TEST(DeletedFileClose, FilesThatAreSmallOrStillNamedCloseAtOnce) {
  TScratchFolder folder;
  struct TCase {
    const char* name;
    int64_t bytes;
    bool deleted;
  };
  // There is no WaitForBackgroundCloses here, so these closes must leave no descriptor by the time
  // Close returns.
  for (const TCase& one : {TCase{"small-deleted", 4096, true}, TCase{"large-named", LargeFile, false}}) {
    const std::string path = folder.File(one.name);
    std::unique_ptr<TFile> file = MakeFile(path, one.bytes);
    if (one.deleted) DefaultFileSystem().DeleteFile(path);
    file->Close();
    EXPECT_EQ(OpenDescriptorsOf(path), 0) << one.name;
  }
}

// A forked child has no worker: it closes at once, and its exit does not
// wait for a thread it never had.
TEST(DeletedFileClose, AForkedChildClosesItselfAndEnds) {
  TScratchFolder folder;
  const std::string parentPath = folder.File("parent.db");
  std::unique_ptr<TFile> parentFile = MakeFile(parentPath, LargeFile);
  DefaultFileSystem().DeleteFile(parentPath);
  parentFile->Close();  // the parent's worker now runs

  const std::string childPath = folder.File("child.db");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      std::unique_ptr<TFile> file = MakeFile(childPath, LargeFile);
      DefaultFileSystem().DeleteFile(childPath);
      file->Close();
      // Exit status 2 means a descriptor was left behind and 3 means an exception; the parent
      // expects 0.
      if (OpenDescriptorsOf(childPath) != 0) status = 2;
    } catch (...) {
      status = 3;
    }
    std::exit(status);  // runs the exit handlers, the closer's among them
  }
  int status = 0;
  pid_t ended = 0;
  // Polls for up to 3000 tries of 10 ms, about 30 seconds, then kills the child so that a hang
  // fails the test instead of blocking it.
  for (int32_t tries = 0; tries < 3000 && ended == 0; ++tries) {
    ended = ::waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    FAIL() << "the child's exit waited for a worker it does not have";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  WaitForBackgroundCloses();
  EXPECT_EQ(OpenDescriptorsOf(parentPath), 0);
}

}  // namespace
