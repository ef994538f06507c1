#include "platform/os/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os/OSError.h"
#include "platform/os/Paths.h"

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

namespace {

// The most one pread or pwrite call is asked for; larger counts loop.
constexpr int64_t MaxTransferPerCall = int64_t(1) << 30;
// Permissions of a new file before the process's umask.
constexpr mode_t NewFileMode = 0666;

class TPosixFile final : public TFile {
 public:
  TPosixFile(std::string path, int handle) : TFile(std::move(path)), FHandle(handle) {}
  ~TPosixFile() override {
    if (FHandle >= 0) ::close(FHandle);
  }

  int64_t Read(void* buffer, int64_t count, int64_t offset) override {
    CheckRange("read", count, offset);
    auto* bytes = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count) {
      ssize_t got = ::pread(FHandle, bytes + done, size_t(std::min(count - done, MaxTransferPerCall)),
                            off_t(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw EOSError(errno, "read", Path());
      if (got == 0) break;
      done += got;
    }
    return done;
  }

  void Write(const void* buffer, int64_t count, int64_t offset) override {
    CheckRange("write", count, offset);
    auto* bytes = static_cast<const char*>(buffer);
    int64_t done = 0;
    while (done < count) {
      ssize_t put = ::pwrite(FHandle, bytes + done, size_t(std::min(count - done, MaxTransferPerCall)),
                             off_t(offset + done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) throw EOSError(errno, "write", Path());
      if (put == 0) throw EOSError(ENOSPC, "write", Path());
      done += put;
    }
  }

  int64_t GetSize() override {
    CheckOpen("get the size of");
    struct stat status {};
    if (::fstat(FHandle, &status) != 0) throw EOSError(errno, "get the size of", Path());
    return status.st_size;
  }

  void SetSize(int64_t newSize) override {
    CheckOpen("set the size of");
    int result;
    do result = ::ftruncate(FHandle, off_t(newSize));
    while (result != 0 && errno == EINTR);
    if (result != 0) throw EOSError(errno, "set the size of", Path());
  }

  void Flush() override {
    CheckOpen("flush");
    if (::fdatasync(FHandle) != 0) throw EOSError(errno, "flush", Path());
  }

  void Close() override {
    if (FHandle < 0) return;
    int handle = FHandle;
    FHandle = -1;
    // Linux releases the descriptor even when close reports an error, so
    // it is never closed twice.
    if (::close(handle) != 0 && errno != EINTR) throw EOSError(errno, "close", Path());
  }

  bool IsOpen() const override { return FHandle >= 0; }

 private:
  void CheckOpen(const char* operation) const {
    if (FHandle < 0) throw EOSError(EBADF, operation, Path());
  }

  // An open file and a range that lies within what a 64-bit offset reaches.
  void CheckRange(const char* operation, int64_t count, int64_t offset) const {
    CheckOpen(operation);
    if (count < 0 || offset < 0 || count > INT64_MAX - offset) throw EOSError(EINVAL, operation, Path());
  }

  int FHandle;
};

int OpenFlags(TFileAccess access) {
  switch (access) {
    case TFileAccess::ReadOnly: return O_RDONLY;
    case TFileAccess::WriteOnly: return O_WRONLY;
    case TFileAccess::ReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

int OpenHandle(const std::string& path, int flags, const char* operation) {
  int handle;
  do handle = ::open(path.c_str(), flags | O_CLOEXEC, NewFileMode);
  while (handle < 0 && errno == EINTR);
  if (handle < 0) throw EOSError(errno, operation, path);
  return handle;
}

class TPosixFileSystem final : public TFileSystem {
 public:
  std::unique_ptr<TFile> OpenFile(const std::string& path, TFileAccess access) override {
    return std::make_unique<TPosixFile>(path, OpenHandle(path, OpenFlags(access), "open"));
  }

  std::unique_ptr<TFile> CreateFile(const std::string& path, bool temporary) override {
    auto file = std::make_unique<TPosixFile>(path, OpenHandle(path, O_RDWR | O_CREAT | O_TRUNC, "create"));
    if (temporary && ::unlink(path.c_str()) != 0) throw EOSError(errno, "delete", path);
    return file;
  }

  std::string CreateTemporaryFileName(const std::string& prefix, const std::string& suffix) override {
    std::string pattern = TemporaryFolder() + "/" + prefix + "XXXXXX" + suffix;
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int handle = ::mkostemps(name.data(), int(suffix.size()), O_CLOEXEC);
    if (handle < 0) throw EOSError(errno, "create temporary file", pattern);
    ::close(handle);
    return name.data();
  }

  bool FileExists(const std::string& path) override {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
  }

  void DeleteFile(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) throw EOSError(errno, "delete", path);
  }

  void RenameFile(const std::string& oldPath, const std::string& newPath) override {
    if (::rename(oldPath.c_str(), newPath.c_str()) != 0)
      throw EOSError(errno, "rename", oldPath, " to '" + newPath + "'");
  }
};

std::atomic<TFileSystem*> CurrentFileSystem{nullptr};

}  // namespace

TFileSystem& DefaultFileSystem() {
  static TPosixFileSystem fileSystem;
  return fileSystem;
}

TFileSystem& FileSystem() {
  TFileSystem* current = CurrentFileSystem.load();
  return current ? *current : DefaultFileSystem();
}

TFileSystemScope::TFileSystemScope(TFileSystem& fileSystem)
    : FPrevious(CurrentFileSystem.exchange(&fileSystem)) {}

TFileSystemScope::~TFileSystemScope() { CurrentFileSystem.store(FPrevious); }
