#include "platform/os/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <stdio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "platform/os/DeletedFileClose.h"
#include "platform/os/Environment.h"
#include "platform/os/OSError.h"
#include "platform/os/Paths.h"

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

namespace {

// The most one pread or pwrite call is asked for; larger counts loop.
constexpr int64_t MaxTransferPerCall = int64_t(1) << 30;
// Permissions of a new file before the process's umask.
constexpr mode_t NewFileMode = 0666;

// The bytes at FileShareLockBase that carry share modes. Every handle holds
// a shared lock on the byte of each access it has and of each access it
// denies, then looks whether another handle holds the opposite byte: a
// reader looks for deny-readers, a deny-reader for readers, and so on. Only
// shared locks are taken there, so they never fail for a conflict, and of
// two opens that race one always sees the other (each takes its lock before
// it looks).
constexpr int64_t ReaderByte = FileShareLockBase;
constexpr int64_t WriterByte = FileShareLockBase + 1;
constexpr int64_t DenyReaderByte = FileShareLockBase + 2;
constexpr int64_t DenyWriterByte = FileShareLockBase + 3;

using TByteRange = std::pair<int64_t, int64_t>;  // [first, end)

// The ranges one handle holds in one mode, none overlapping, in ascending
// order of their first byte. A handle holds a few at a time, each taken and
// released within a statement: a vector that keeps its capacity takes them
// without allocating once it has grown, where a tree would allocate a node
// for every lock.
class TLockedRanges {
 public:
  bool Overlaps(int64_t first, int64_t end) const {
    auto next = FirstFrom(first);
    if (next != FRanges.end() && next->first < end) return true;
    if (next == FRanges.begin()) return false;
    return std::prev(next)->second > first;
  }
  bool Holds(int64_t first, int64_t end) const {
    auto found = FirstFrom(first);
    return found != FRanges.end() && found->first == first && found->second == end;
  }
  // The caller made sure that [first, end) overlaps none of the ranges.
  void Add(int64_t first, int64_t end) { FRanges.insert(FirstFrom(first), TByteRange(first, end)); }
  void Remove(int64_t first) {
    auto found = FirstFrom(first);
    if (found != FRanges.end() && found->first == first) FRanges.erase(found);
  }
  void Clear() { FRanges.clear(); }
  bool Empty() const { return FRanges.empty(); }

  // Calls visit(from, to) for each part of [first, end) that these ranges
  // cover (covered) or leave free (!covered), in ascending order, until
  // visit returns false; false then, true when every part was visited.
  template <typename TVisit>
  bool VisitParts(int64_t first, int64_t end, bool covered, TVisit&& visit) const {
    int64_t at = first;
    auto range = std::upper_bound(FRanges.begin(), FRanges.end(), first,
                                  [](int64_t offset, const TByteRange& held) { return offset < held.first; });
    if (range != FRanges.begin()) --range;
    for (; range != FRanges.end() && range->first < end; ++range) {
      int64_t from = std::max(range->first, first);
      int64_t to = std::min(range->second, end);
      if (to <= at) continue;
      if (!covered && from > at && !visit(at, from)) return false;
      if (covered && !visit(std::max(from, at), to)) return false;
      at = to;
    }
    return covered || at >= end || visit(at, end);
  }

 private:
  // The first range that starts at first or after it.
  std::vector<TByteRange>::const_iterator FirstFrom(int64_t first) const {
    return std::lower_bound(FRanges.begin(), FRanges.end(), first,
                            [](const TByteRange& held, int64_t offset) { return held.first < offset; });
  }

  std::vector<TByteRange> FRanges;
};

// A file with no name left and enough blocks that freeing them is worth
// taking off the caller's thread (DeletedFileClose.h).
bool IsLargeDeletedFile(int handle) {
  struct stat status {};
  return ::fstat(handle, &status) == 0 && status.st_nlink == 0 && S_ISREG(status.st_mode) &&
         status.st_blocks * 512 >= BackgroundCloseMinimumSize;
}

class TPosixFile final : public TFile {
 public:
  // descriptorWritable: the descriptor was opened for writing, which Linux
  // asks of an exclusive lock.
  TPosixFile(std::string path, int handle, TFileAccess access, bool descriptorWritable)
      : TFile(std::move(path)), FHandle(handle), FAccess(access), FDescriptorWritable(descriptorWritable) {}
  ~TPosixFile() override {
    if (FHandle >= 0) ::close(FHandle);
  }

  int64_t Read(void* buffer, int64_t count, int64_t offset) override {
    CheckRange("read", count, offset);
    if (FAccess == TFileAccess::WriteOnly) throw EOSError(EBADF, "read", Path());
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
    CheckWritable("write");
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
    CheckWritable("set the size of");
    Truncate(newSize);
  }

  void Allocate(int64_t offset, int64_t count) override {
    CheckRange("allocate", count, offset);
    CheckWritable("allocate");
    if (count == 0) return;
    // Where the file system has no fallocate, the C library writes a zero
    // byte into each block that reads as zero, which keeps the content.
    int result;
    do result = ::posix_fallocate(FHandle, off_t(offset), off_t(count));
    while (result == EINTR);
    if (result != 0) throw EOSError(result, "allocate", Path());
  }

  void Flush() override {
    CheckOpen("flush");
    if (::fdatasync(FHandle) != 0) throw EOSError(errno, "flush", Path());
  }

  void StartWriteBack() override {
    // A length of 0 reaches to the end of the file; the answer is ignored,
    // as the hint's own contract says.
    if (FHandle >= 0) (void)::sync_file_range(FHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  void Close() override {
    if (FHandle < 0) return;
    int handle = FHandle;
    FHandle = -1;
    FShared.Clear();
    FExclusive.Clear();
    if (IsLargeDeletedFile(handle)) {
      // Its locks go now, as a close would take them; only the freeing of
      // its blocks is left to the worker.
      struct flock whole = LockRequest(F_UNLCK, 0, 0);
      while (::fcntl(handle, F_OFD_SETLK, &whole) != 0 && errno == EINTR) {
      }
      CloseDeletedFileInBackground(handle);
      return;
    }
    // Linux releases the descriptor even when close reports an error, so
    // it is never closed twice.
    if (::close(handle) != 0 && errno != EINTR) throw EOSError(errno, "close", Path());
  }

  bool IsOpen() const override { return FHandle >= 0; }

  bool Lock(int64_t offset, int64_t count, TLockMode mode) override {
    CheckLockRange("lock", count, offset);
    const int64_t end = offset + count;
    if (Held(mode).Overlaps(offset, end)) return false;
    if (mode == TLockMode::Exclusive) {
      // One call: bytes this handle holds shared turn exclusive with the
      // rest, or nothing changes.
      if (!SetLock(ExclusiveLockType(), offset, end)) return false;
    } else if (!LockSharedParts(offset, end)) {
      return false;
    }
    Held(mode).Add(offset, end);
    return true;
  }

  bool Unlock(int64_t offset, int64_t count, TLockMode mode) override {
    CheckLockRange("unlock", count, offset);
    const int64_t end = offset + count;
    if (!Held(mode).Holds(offset, end)) return false;
    // Bytes that the other mode still holds keep that lock: an exclusive
    // lock gives way to the shared one below it, a shared lock under an
    // exclusive one changes nothing.
    const TLockedRanges& other = Held(mode == TLockMode::Exclusive ? TLockMode::Shared : TLockMode::Exclusive);
    other.VisitParts(offset, end, false, [&](int64_t from, int64_t to) {
      SetLock(F_UNLCK, from, to);
      return true;
    });
    if (mode == TLockMode::Exclusive)
      other.VisitParts(offset, end, true, [&](int64_t from, int64_t to) {
        SetLock(F_RDLCK, from, to);
        return true;
      });
    Held(mode).Remove(offset);
    return true;
  }

  bool IsLocked(int64_t offset, int64_t count) override {
    CheckLockRange("test the lock of", count, offset);
    const int64_t end = offset + count;
    if (FShared.Overlaps(offset, end) || FExclusive.Overlaps(offset, end)) return true;
    return LockedByOthers(offset, end);
  }

  bool HoldsLocks() const override { return !FShared.Empty() || !FExclusive.Empty(); }

  bool IsNamedBy(const std::string& path) override {
    CheckOpen("identify");
    const TIdentity& open = Identity();
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return false;
      throw EOSError(errno, "identify", path);
    }
    return open.Device == named.st_dev && open.Inode == named.st_ino;
  }

  // Takes the share-mode locks of an open with this access and share; EBUSY
  // when another handle's open conflicts. The handle is closed then.
  void TakeShareLocks(TFileShare share, const char* operation) {
    const auto bytes = ShareBytes(share);
    try {
      // Nobody takes these bytes exclusively; one that is so held all the
      // same keeps this open out.
      for (const auto& [held, pair] : bytes)
        if (held && !SetLock(F_RDLCK, pair.first, pair.first + 1)) throw EOSError(EBUSY, operation, Path());
      for (const auto& [held, pair] : bytes)
        if (held && LockedByOthers(pair.second, pair.second + 1)) throw EOSError(EBUSY, operation, Path());
    } catch (...) {
      ::close(FHandle);
      FHandle = -1;
      throw;
    }
  }

  // EBUSY when another handle's open conflicts with one in this share
  // mode; takes nothing.
  void CheckShareConflicts(TFileShare share, const char* operation) const {
    for (const auto& [held, pair] : ShareBytes(share))
      if (held && LockedByOthers(pair.second, pair.second + 1)) throw EOSError(EBUSY, operation, Path());
  }

  void Truncate(int64_t newSize) {
    int result;
    do result = ::ftruncate(FHandle, off_t(newSize));
    while (result != 0 && errno == EINTR);
    if (result != 0) throw EOSError(errno, "set the size of", Path());
  }

 private:
  void CheckOpen(const char* operation) const {
    if (FHandle < 0) throw EOSError(EBADF, operation, Path());
  }

  void CheckWritable(const char* operation) const {
    if (FAccess == TFileAccess::ReadOnly) throw EOSError(EBADF, operation, Path());
  }

  // An open file and a range that lies within what a 64-bit offset reaches.
  void CheckRange(const char* operation, int64_t count, int64_t offset) const {
    CheckOpen(operation);
    if (count < 0 || offset < 0 || count > INT64_MAX - offset) throw EOSError(EINVAL, operation, Path());
  }

  // A range of at least one byte below the share-mode bytes.
  void CheckLockRange(const char* operation, int64_t count, int64_t offset) const {
    CheckOpen(operation);
    if (count < 1 || offset < 0 || offset >= FileShareLockBase || count > FileShareLockBase - offset)
      throw EOSError(EINVAL, operation, Path());
  }

  TLockedRanges& Held(TLockMode mode) { return mode == TLockMode::Shared ? FShared : FExclusive; }
  const TLockedRanges& Held(TLockMode mode) const { return mode == TLockMode::Shared ? FShared : FExclusive; }

  short ExclusiveLockType() const { return FDescriptorWritable ? F_WRLCK : F_RDLCK; }

  // Shared locks on the parts of [first, end) that this handle's exclusive
  // locks leave free (there it holds nothing else, the caller made sure).
  // Either every part is locked or, refused, none.
  bool LockSharedParts(int64_t first, int64_t end) {
    size_t taken = 0;
    bool allTaken;
    try {
      allTaken = FExclusive.VisitParts(first, end, false, [&](int64_t from, int64_t to) {
        if (!SetLock(F_RDLCK, from, to)) return false;
        ++taken;
        return true;
      });
    } catch (...) {
      ReleaseParts(first, end, taken);
      throw;
    }
    if (!allTaken) ReleaseParts(first, end, taken);
    return allTaken;
  }

  // Unlocks the first count free parts of [first, end), after a failure
  // that is reported anyway; the exclusive ranges are as they were when
  // those parts were locked.
  void ReleaseParts(int64_t first, int64_t end, size_t count) noexcept {
    size_t released = 0;
    FExclusive.VisitParts(first, end, false, [&](int64_t from, int64_t to) {
      if (released == count) return false;
      ++released;
      try {
        SetLock(F_UNLCK, from, to);
      } catch (const EOSError&) {
      }
      return true;
    });
  }

  // A request about [first, end); open-file-description locks want l_pid 0.
  static struct flock LockRequest(short type, int64_t first, int64_t end) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(first);
    lock.l_len = off_t(end - first);
    return lock;
  }

  // The one place that sets byte-range locks. True when done, False when
  // another handle holds a conflicting lock.
  bool SetLock(short type, int64_t first, int64_t end) {
    struct flock lock = LockRequest(type, first, end);
    while (::fcntl(FHandle, F_OFD_SETLK, &lock) != 0) {
      if (errno == EINTR) continue;
      if (IsLockConflict(errno)) return false;
      throw EOSError(errno, type == F_UNLCK ? "unlock" : "lock", Path());
    }
    return true;
  }

  // The bytes an open in this share mode holds, each with the byte whose
  // holders it conflicts with.
  std::array<std::pair<bool, std::pair<int64_t, int64_t>>, 4> ShareBytes(TFileShare share) const {
    const bool reads = FAccess != TFileAccess::WriteOnly;
    const bool writes = FAccess != TFileAccess::ReadOnly;
    const bool deniesRead = share == TFileShare::DenyRead || share == TFileShare::Exclusive;
    const bool deniesWrite = share == TFileShare::DenyWrite || share == TFileShare::Exclusive;
    return {{
        {reads, {ReaderByte, DenyReaderByte}},
        {writes, {WriterByte, DenyWriterByte}},
        {deniesRead, {DenyReaderByte, ReaderByte}},
        {deniesWrite, {DenyWriterByte, WriterByte}},
    }};
  }

  // Whether another handle holds a lock on any byte of [first, end); the
  // kernel leaves this handle's own locks out of the answer.
  bool LockedByOthers(int64_t first, int64_t end) const {
    struct flock lock = LockRequest(F_WRLCK, first, end);
    while (::fcntl(FHandle, F_OFD_GETLK, &lock) != 0) {
      if (errno == EINTR) continue;
      throw EOSError(errno, "test the lock of", Path());
    }
    return lock.l_type != F_UNLCK;
  }

  // The file the descriptor is open on: the same for as long as it is
  // open (its inode cannot be reused meanwhile), so asked of the system
  // once; a multi-user statement asks whether the name still names it.
  struct TIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
  };
  const TIdentity& Identity() {
    if (FIdentity) return *FIdentity;
    struct stat open {};
    if (::fstat(FHandle, &open) != 0) throw EOSError(errno, "identify", Path());
    FIdentity = TIdentity{open.st_dev, open.st_ino};
    return *FIdentity;
  }

  int FHandle;
  TFileAccess FAccess;
  bool FDescriptorWritable;
  TLockedRanges FShared;
  TLockedRanges FExclusive;
  std::optional<TIdentity> FIdentity;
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

// The errors of a read-write open that a narrower access may not meet: no
// permission to write, a read-only file system, a running program.
bool RefusesWriting(int errorCode) {
  return errorCode == EACCES || errorCode == EPERM || errorCode == EROFS || errorCode == ETXTBSY;
}

class TPosixFileSystem final : public TFileSystem {
 public:
  using TFileSystem::CreateFile;
  using TFileSystem::OpenFile;

  std::unique_ptr<TFile> OpenFile(const std::string& path, TFileAccess access, TFileShare share) override {
    std::unique_ptr<TPosixFile> file = OpenUnshared(path, access);
    file->TakeShareLocks(share, "open");
    return file;
  }

  void ProbeOpen(const std::string& path, TFileAccess access, TFileShare share) override {
    OpenUnshared(path, access)->CheckShareConflicts(share, "open");
  }

  // The file opened without its share locks yet.
  static std::unique_ptr<TPosixFile> OpenUnshared(const std::string& path, TFileAccess access) {
    int handle;
    bool writable = true;
    try {
      handle = OpenHandle(path, O_RDWR, "open");
    } catch (const EOSError& error) {
      if (access == TFileAccess::ReadWrite || !RefusesWriting(error.ErrorCode())) throw;
      // A descriptor that may only write cannot carry the shared share
      // locks, so a file this process may write but not read stays shut.
      handle = OpenHandle(path, OpenFlags(access), "open");
      writable = access == TFileAccess::WriteOnly;
    }
    return std::make_unique<TPosixFile>(path, handle, access, writable);
  }

  std::unique_ptr<TFile> CreateFile(const std::string& path, bool temporary, TFileShare share) override {
    // The old content goes only once the share locks are held, so that a
    // file another handle has open in a conflicting mode stays as it was.
    auto file = std::make_unique<TPosixFile>(path, OpenHandle(path, O_RDWR | O_CREAT, "create"),
                                             TFileAccess::ReadWrite, true);
    file->TakeShareLocks(share, "create");
    file->Truncate(0);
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

  void MoveFile(const std::string& oldPath, const std::string& newPath) override {
    if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    // File systems without the no-replace form fall back to a test first.
    if (error == EINVAL || error == ENOSYS) {
      if (FileExists(newPath)) error = EEXIST;
      else if (::rename(oldPath.c_str(), newPath.c_str()) == 0) return;
      else error = errno;
    }
    throw EOSError(error, "move", oldPath, " to '" + newPath + "'");
  }

  void SyncFolder(const std::string& folderPath) override {
    int handle = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) throw EOSError(errno, "open folder", folderPath);
    int error = ::fsync(handle) == 0 ? 0 : errno;
    ::close(handle);
    if (error != 0) throw EOSError(error, "sync folder", folderPath);
  }

  void CopyPermissions(const std::string& fromPath, const std::string& toPath) override {
    struct stat status {};
    if (::stat(fromPath.c_str(), &status) != 0) throw EOSError(errno, "read the permissions of", fromPath);
    if (::chmod(toPath.c_str(), status.st_mode & 07777) != 0) throw EOSError(errno, "set the permissions of", toPath);
  }
};

std::atomic<TFileSystem*> CurrentFileSystem{nullptr};

}  // namespace

uint64_t TFileSystem::AvailableSpace(const std::string& folderPath) {
  struct statvfs status {};
  if (::statvfs(folderPath.c_str(), &status) != 0) throw EOSError(errno, "read the free space of", folderPath);
  return uint64_t(status.f_bavail) * uint64_t(status.f_frsize);
}

bool IsLockConflict(int errorCode) { return errorCode == EAGAIN || errorCode == EACCES; }

bool TFile::Upgrade(int64_t offset, int64_t count, int32_t tries, int32_t delayMilliseconds) {
  if (!Unlock(offset, count, TLockMode::Shared)) return false;
  for (int32_t attempt = 0; attempt < tries; ++attempt) {
    if (attempt > 0) Environment().Sleep(delayMilliseconds);
    if (Lock(offset, count, TLockMode::Exclusive)) return true;
  }
  return false;
}

TFileSystem& DefaultFileSystem() {
  // Never destroyed: what runs at exit (the engine's shutdown, an atexit
  // handler registered before the first file was opened) still reaches
  // files after the statics made later are gone.
  static TPosixFileSystem* const fileSystem = new TPosixFileSystem;
  return *fileSystem;
}

TFileSystem& FileSystem() {
  TFileSystem* current = CurrentFileSystem.load();
  return current ? *current : DefaultFileSystem();
}

TFileSystemScope::TFileSystemScope(TFileSystem& fileSystem)
    : FPrevious(CurrentFileSystem.exchange(&fileSystem)) {}

TFileSystemScope::~TFileSystemScope() { CurrentFileSystem.store(FPrevious); }
