/*
 * Exercises the file layer through DefaultFileSystem and its TFile handles against the real disk,
 * inside a TScratchFolder each test creates. The helpers turn a thrown EOSError into its errno and
 * path, move strings through Read and Write at explicit offsets, read bytes back with ifstream so
 * the file layer is bypassed, and walk /proc/self/fd to find the descriptors open on a path. The
 * tests cover positioned I/O, resizing and allocation, how IsNamedBy answers as names are renamed
 * or deleted, access modes, error codes and messages, close-on-exec, temporary files, and the
 * scope that swaps in another TFileSystem.
 */
#include "platform/os/File.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/OSError.h"
#include "platform/os/ScratchFolder.h"

namespace {

// The errno and path of the EOSError that action raises; 0 when none.
struct RaisedError {
  // Stays 0 when the action returns normally, because ErrorOf then returns a value-initialised
  // RaisedError; every errno the tests compare against is nonzero, so 0 cannot be mistaken for a
  // raised error.
  int Code = 0;
  std::string Path;
};

// Only EOSError is caught, so any other exception escapes and fails the test instead of reading as
// Code 0.
RaisedError ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EOSError& error) {
    return {error.ErrorCode(), error.Path()};
  }
  return {};
}

std::string ContentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(TFile& file, const std::string& text, int64_t offset) {
  file.Write(text.data(), int64_t(text.size()), offset);
}

// The buffer is sized to count and then cut to what Read reports, so a read running past the end
// gives a shorter string. For example, count 100 at offset 12 of a 15-byte file gives 3 bytes.
std::string ReadText(TFile& file, int64_t count, int64_t offset) {
  std::string text(size_t(count), '\0');
  text.resize(size_t(file.Read(text.data(), count, offset)));
  return text;
}

// The open descriptors of this process whose target is path, with whether
// each is close-on-exec.
std::vector<bool> CloseOnExecOfDescriptorsOn(const std::string& path) {
  std::vector<bool> result;
  // Each entry is a symlink named by a descriptor number, and its target is the file that
  // descriptor has open; this listing exists only on Linux.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The error_code overload turns an unreadable entry into an empty path, which is skipped like
    // any other non-matching target. The match is exact text, so path must be spelled the way the
    // kernel reports it.
    if (std::filesystem::read_symlink(entry.path(), error) != path) continue;
    // F_GETFD returns the descriptor flags, and only FD_CLOEXEC is kept from them.
    int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
    result.push_back((flags & FD_CLOEXEC) != 0);
  }
  return result;
}

}  // namespace

TEST(File, CreateWriteReadAtOffsetsAndSize) {
  TScratchFolder folder;
  std::string path = folder.File("data.bin");
  auto file = DefaultFileSystem().CreateFile(path, false);
  WriteText(*file, "hello", 0);
  // Size becomes 10 + 5 = 15, and bytes 5 to 9 read back as zeros.
  WriteText(*file, "world", 10);  // leaves a hole of zero bytes
  EXPECT_EQ(file->GetSize(), 15);
  EXPECT_EQ(ReadText(*file, 15, 0), std::string("hello\0\0\0\0\0world", 15));
  EXPECT_EQ(ReadText(*file, 100, 12), "rld");  // short only at the end
  // Offset 15 equals the size, so the read returns nothing rather than raising an error.
  EXPECT_EQ(ReadText(*file, 4, 15), "");
  file->Flush();
  file->Close();
  EXPECT_FALSE(file->IsOpen());
  file->Close();  // a second close does nothing
  // The size is measured past the file layer, so it shows the bytes really reached the file.
  EXPECT_EQ(ContentOf(path).size(), 15u);
}

TEST(File, ReadsAndWritesPastFourGigabytes) {
  TScratchFolder folder;
  auto file = DefaultFileSystem().CreateFile(folder.File("sparse.bin"), false);
  // 5 * 2^30 + 7 = 5368709127 does not fit in 32 bits, so an offset narrowed anywhere along the
  // path would put the bytes elsewhere or fail.
  const int64_t offset = (int64_t(5) << 30) + 7;
  WriteText(*file, "far", offset);
  EXPECT_EQ(file->GetSize(), offset + 3);
  EXPECT_EQ(ReadText(*file, 3, offset), "far");
}

TEST(File, SetSizeCutsAndExtendsWithZeros) {
  TScratchFolder folder;
  auto file = DefaultFileSystem().CreateFile(folder.File("f"), false);
  WriteText(*file, "abcdef", 0);
  file->SetSize(2);
  EXPECT_EQ(ReadText(*file, 10, 0), "ab");
  // Growing the file again gives zeros, not the "cd" that was cut off earlier.
  file->SetSize(4);
  EXPECT_EQ(ReadText(*file, 10, 0), std::string("ab\0\0", 4));
}

TEST(File, AllocateGivesBlocksKeepsTheContentAndExtends) {
  TScratchFolder folder;
  const std::string path = folder.File("f");
  auto file = DefaultFileSystem().CreateFile(path, false);
  WriteText(*file, "abcdef", 0);
  // A hole of a megabyte holds no block until it is allocated.
  file->SetSize(int64_t(1) << 20);
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // This is the baseline block count with the megabyte still a hole.
  const int64_t sparseBlocks = status.st_blocks;
  // Offset 2 plus length 2^20 + 100 ends at 2^20 + 102, beyond the current size of 2^20, so
  // Allocate must also grow the file to that end.
  file->Allocate(2, (int64_t(1) << 20) + 100);
  EXPECT_EQ(file->GetSize(), (int64_t(1) << 20) + 102);
  EXPECT_EQ(ReadText(*file, 6, 0), "abcdef");
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // st_blocks counts 512-byte units.
  EXPECT_GE(int64_t(status.st_blocks) * 512, int64_t(1) << 20);
  EXPECT_GT(status.st_blocks, sparseBlocks);
  // Allocate needs a writable handle: on a ReadOnly handle it must raise EBADF, and ADD_FAILURE
  // reports the case where it returns instead.
  auto reader = DefaultFileSystem().OpenFile(path, TFileAccess::ReadOnly);
  try {
    reader->Allocate(0, 10);
    ADD_FAILURE() << "a read-only handle allocated";
  } catch (const EOSError& error) {
    EXPECT_EQ(error.ErrorCode(), EBADF);
  }
}

TEST(File, CreateReplacesAnExistingFile) {
  TScratchFolder folder;
  std::string path = folder.File("f");
  // This handle is destroyed at the end of the statement, so the file is closed before it is
  // created again.
  WriteText(*DefaultFileSystem().CreateFile(path, false), "old content", 0);
  auto file = DefaultFileSystem().CreateFile(path, false);
  EXPECT_EQ(file->GetSize(), 0);
}

TEST(File, IsNamedByTellsWhetherTheNameStillNamesTheOpenFile) {
  TScratchFolder folder;
  const std::string path = folder.File("f");
  auto file = DefaultFileSystem().CreateFile(path, false);
  EXPECT_TRUE(file->IsNamedBy(path));
  EXPECT_FALSE(file->IsNamedBy(folder.File("other")));
  // Another file renamed over the name, as a copy tool or a restore does.
  WriteText(*DefaultFileSystem().CreateFile(folder.File("copy"), false), "copy", 0);
  DefaultFileSystem().RenameFile(folder.File("copy"), path);
  // The handle is still open, but the name now resolves to a different file.
  EXPECT_FALSE(file->IsNamedBy(path));
  // A file opened by its new name, and one whose name is gone.
  auto copy = DefaultFileSystem().OpenFile(path, TFileAccess::ReadOnly);
  EXPECT_TRUE(copy->IsNamedBy(path));
  DefaultFileSystem().DeleteFile(path);
  // A name that no longer exists gives false rather than an error.
  EXPECT_FALSE(copy->IsNamedBy(path));
}

TEST(File, IsNamedByAnswersForTheNameAsItIsAtEachAsk) {
  TScratchFolder folder;
  const std::string path = folder.File("f");
  auto file = DefaultFileSystem().CreateFile(path, false);
  WriteText(*file, "open", 0);
  // Each row: what the name is made to name, and the answer then. The open
  // file's own identity is asked once; the name's never stays answered.
  const std::string aside = folder.File("aside");
  const std::string other = folder.File("other");
  WriteText(*DefaultFileSystem().CreateFile(other, false), "other", 0);
  struct TStep {
    std::function<void()> Change;
    bool Named;
  };
  // Tracing the table: step 1 moves the file aside, so the name is gone; step 2 puts "other" under
  // the name; step 3 moves it away, so the name is empty again; step 4 brings the open file back
  // and the answer is true; step 5 deletes it.
  const std::vector<TStep> steps = {
      {[] {}, true},
      {[&] { DefaultFileSystem().RenameFile(path, aside); }, false},
      {[&] { DefaultFileSystem().RenameFile(other, path); }, false},
      {[&] { DefaultFileSystem().RenameFile(path, other); }, false},
      {[&] { DefaultFileSystem().RenameFile(aside, path); }, true},
      {[&] { DefaultFileSystem().DeleteFile(path); }, false},
  };
  for (size_t step = 0; step < steps.size(); ++step) {
    steps[step].Change();
    EXPECT_EQ(file->IsNamedBy(path), steps[step].Named) << "step " << step;
    // Asking twice in a row would catch an answer about the name that was remembered from an
    // earlier ask.
    EXPECT_EQ(file->IsNamedBy(path), steps[step].Named) << "step " << step << ", asked again";
  }
}

TEST(File, OpenHonoursTheAccess) {
  TScratchFolder folder;
  std::string path = folder.File("f");
  WriteText(*DefaultFileSystem().CreateFile(path, false), "abc", 0);

  auto reader = DefaultFileSystem().OpenFile(path, TFileAccess::ReadOnly);
  EXPECT_EQ(ReadText(*reader, 3, 0), "abc");
  EXPECT_EQ(ErrorOf([&] { WriteText(*reader, "x", 0); }).Code, EBADF);

  auto writer = DefaultFileSystem().OpenFile(path, TFileAccess::WriteOnly);
  WriteText(*writer, "X", 1);
  EXPECT_EQ(ErrorOf([&] { ReadText(*writer, 1, 0); }).Code, EBADF);

  auto both = DefaultFileSystem().OpenFile(path, TFileAccess::ReadWrite);
  // OpenFile with WriteOnly did not truncate, unlike CreateFile, so only byte 1 changed.
  EXPECT_EQ(ReadText(*both, 3, 0), "aXc");
}

TEST(File, FailuresCarryErrnoAndPath) {
  TScratchFolder folder;
  std::string missing = folder.File("missing");
  RaisedError open = ErrorOf([&] { DefaultFileSystem().OpenFile(missing, TFileAccess::ReadOnly); });
  EXPECT_EQ(open.Code, ENOENT);
  EXPECT_EQ(open.Path, missing);
  // A missing parent folder also reports ENOENT.
  EXPECT_EQ(ErrorOf([&] { DefaultFileSystem().CreateFile(folder.File("no/such/folder"), false); }).Code, ENOENT);

  auto file = DefaultFileSystem().CreateFile(folder.File("f"), false);
  char byte = 0;
  EXPECT_EQ(ErrorOf([&] { file->Read(&byte, 1, -1); }).Code, EINVAL);
  // The write would end 2 bytes past INT64_MAX - 1, which overflows the offset range, so it must
  // be refused with EINVAL.
  EXPECT_EQ(ErrorOf([&] { file->Write(&byte, 2, INT64_MAX - 1); }).Code, EINVAL);
  EXPECT_EQ(ErrorOf([&] { file->SetSize(-1); }).Code, EINVAL);
  file->Close();
  // Calls on a closed handle raise EBADF instead of touching a stale descriptor.
  EXPECT_EQ(ErrorOf([&] { file->Read(&byte, 1, 0); }).Code, EBADF);
  EXPECT_EQ(ErrorOf([&] { file->GetSize(); }).Code, EBADF);
}

TEST(File, MessageNamesOperationPathAndSystemText) {
  try {
    DefaultFileSystem().OpenFile("/nonexistent-folder/x", TFileAccess::ReadOnly);
    FAIL() << "no error";
  } catch (const EOSError& error) {
    // The message is built as "Cannot open '<path>'. Error code: <errno>. <system text>", with
    // ENOENT being 2 on Linux.
    EXPECT_EQ(error.Message(),
              "Cannot open '/nonexistent-folder/x'. Error code: 2. No such file or directory");
  }
}

TEST(File, EveryDescriptorIsCloseOnExec) {
  TScratchFolder folder;
  std::string path = folder.File("f");
  auto created = DefaultFileSystem().CreateFile(path, false);
  auto opened = DefaultFileSystem().OpenFile(path, TFileAccess::ReadOnly);
  // Both entries must be true; the order follows the directory listing, which doesn't matter here
  // because the values are equal.
  EXPECT_EQ(CloseOnExecOfDescriptorsOn(path), std::vector<bool>({true, true}));
  created->Close();
  // Destroying the handle releases its descriptor just as Close does.
  opened.reset();
  EXPECT_TRUE(CloseOnExecOfDescriptorsOn(path).empty());
}

TEST(File, TemporaryFileHasNoNameButKeepsItsData) {
  TScratchFolder folder;
  // With true as the second argument the file gets no directory entry, yet its data can still be
  // read and written.
  auto file = DefaultFileSystem().CreateFile(folder.File("scratch"), true);
  EXPECT_TRUE(folder.Entries().empty());
  WriteText(*file, "kept", 0);
  EXPECT_EQ(ReadText(*file, 4, 0), "kept");
}

TEST(File, TemporaryFileNamesAreUniqueInTheTemporaryFolder) {
  TScratchFolder folder(true);
  std::string first = DefaultFileSystem().CreateTemporaryFileName("ZIX", ".tmp");
  std::string second = DefaultFileSystem().CreateTemporaryFileName("ZIX", ".tmp");
  EXPECT_NE(first, second);
  std::string start = folder.Path() + "/ZIX";
  // The expected length is the prefix plus 6 generated characters plus the 4 characters of ".tmp".
  EXPECT_EQ(first.size(), start.size() + 6 + 4) << first;
  EXPECT_EQ(first.rfind(start, 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 4), ".tmp");
  // The name is reserved by creating its file, which is why two entries exist after two calls.
  EXPECT_TRUE(DefaultFileSystem().FileExists(first));
  EXPECT_EQ(folder.Entries().size(), 2u);
  EXPECT_TRUE(CloseOnExecOfDescriptorsOn(first).empty());  // the name's file is closed
}

TEST(File, ExistsDeleteAndRename) {
  TScratchFolder folder;
  std::string a = folder.File("a");
  std::string b = folder.File("b");
  EXPECT_FALSE(DefaultFileSystem().FileExists(a));
  EXPECT_FALSE(DefaultFileSystem().FileExists(folder.Path()));  // a folder is no file
  WriteText(*DefaultFileSystem().CreateFile(a, false), "A", 0);
  WriteText(*DefaultFileSystem().CreateFile(b, false), "B", 0);
  EXPECT_TRUE(DefaultFileSystem().FileExists(a));

  // Renaming onto an existing name replaces that file's content.
  DefaultFileSystem().RenameFile(a, b);
  EXPECT_FALSE(DefaultFileSystem().FileExists(a));
  EXPECT_EQ(ContentOf(b), "A");
  EXPECT_EQ(ErrorOf([&] { DefaultFileSystem().RenameFile(a, b); }).Code, ENOENT);

  DefaultFileSystem().DeleteFile(b);
  EXPECT_FALSE(DefaultFileSystem().FileExists(b));
  // A second delete of the same name fails with ENOENT and carries the path it was given.
  RaisedError again = ErrorOf([&] { DefaultFileSystem().DeleteFile(b); });
  EXPECT_EQ(again.Code, ENOENT);
  EXPECT_EQ(again.Path, b);
}

TEST(File, ScopeInstallsAndRestoresTheFileSystem) {
  EXPECT_EQ(&FileSystem(), &DefaultFileSystem());
  // Every member is a do-nothing override; only the object's address matters to this test.
  struct TOther : TFileSystem {
    std::unique_ptr<TFile> OpenFile(const std::string&, TFileAccess, TFileShare) override { return nullptr; }
    void ProbeOpen(const std::string&, TFileAccess, TFileShare) override {}
    std::unique_ptr<TFile> CreateFile(const std::string&, bool, TFileShare) override { return nullptr; }
    std::string CreateTemporaryFileName(const std::string&, const std::string&) override { return ""; }
    bool FileExists(const std::string&) override { return true; }
    void DeleteFile(const std::string&) override {}
    void RenameFile(const std::string&, const std::string&) override {}
    void MoveFile(const std::string&, const std::string&) override {}
    void SyncFolder(const std::string&) override {}
    void CopyPermissions(const std::string&, const std::string&) override {}
  } other;
  {
    // While the scope lives, FileSystem() returns the installed object; its destruction restores
    // the default.
    TFileSystemScope scope(other);
    EXPECT_EQ(&FileSystem(), &other);
  }
  EXPECT_EQ(&FileSystem(), &DefaultFileSystem());
}
