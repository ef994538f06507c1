// Files: the one way the system reaches the file system.
//
// Every file the engine and the programs open goes through the current
// TFileSystem, so that tests can put a file system in its place that fails
// on demand (tests/support/FaultyFileSystem.h) and see each failure reach the caller.
//
// A TFile is an open file. It keeps no position: every read and write
// names its 64-bit offset. Failures raise EOSError with errno and the path;
// a read that ends at the end of the file is not a failure and returns the
// bytes there were. Every descriptor is opened close-on-exec, so a program
// that starts another one hands it no open file.
//
// Byte-range locks coordinate the processes (and the handles of one
// process) that share a file. They are open-file-description locks: each
// TFile is one holder, two handles of one process exclude each other like
// two processes do, and a lock is gone when its handle is closed or its
// process ends. They never wait: a lock that another handle holds is
// refused at once. Locks are advisory; reads and writes ignore them.
//
// Share modes (TFileShare) are kept with the same locks on bytes far past
// any data, so that an exclusive open fails while another handle has the
// file open, wherever that handle is.
//
// A TFile serves one caller at a time (its lock registry has no lock of
// its own); the file system objects may be used from any thread.
//
// Paths are the file system's own (UTF-8); Paths.h maps the programs'
// backslash paths to them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum class TFileAccess : uint8_t { ReadOnly, WriteOnly, ReadWrite };

// What an open lets other handles do meanwhile. An open that conflicts with
// a handle already open fails with EBUSY, the way the other order makes the
// later open fail: a deny-read open while any handle reads the file, a
// deny-write open while any handle may write it, an exclusive open while
// any handle has it open.
enum class TFileShare : uint8_t { DenyNone, DenyWrite, DenyRead, Exclusive };

// A shared lock coexists with other shared locks; an exclusive lock with no
// lock of another handle.
enum class TLockMode : uint8_t { Shared, Exclusive };

// Locks that an open file keeps for its share mode lie from here on; no
// byte range lock may reach them.
constexpr int64_t FileShareLockBase = int64_t(1) << 62;

// True for the errno values that mean "another handle holds the lock" (as
// opposed to a failure of the call).
bool IsLockConflict(int errorCode);

class TFile {
 public:
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;
  virtual ~TFile() = default;

  const std::string& Path() const { return FPath; }

  // Reads up to count bytes at offset; fewer only at the end of the file.
  virtual int64_t Read(void* buffer, int64_t count, int64_t offset) = 0;
  // Writes all count bytes at offset, extending the file as needed.
  virtual void Write(const void* buffer, int64_t count, int64_t offset) = 0;
  virtual int64_t GetSize() = 0;
  // Cuts the file or extends it with zero bytes.
  virtual void SetSize(int64_t newSize) = 0;
  // Gives the count bytes at offset real disk space, keeping their content
  // and extending the file (with zero bytes) when they reach past its end.
  // A later write into them then needs no new block, so it cannot fail for
  // lack of space; ENOSPC comes here instead.
  virtual void Allocate(int64_t offset, int64_t count) = 0;
  // Hands the file's data to the disk (not its metadata unless needed to
  // read the data back).
  virtual void Flush() = 0;
  // Asks the system to start handing the file's written data to the disk
  // now, without waiting for it: a later Flush then finds less to do. Only
  // a hint: it makes nothing durable, and a system that refuses it (or
  // has no such call) just leaves the data to the Flush. Never raises.
  virtual void StartWriteBack() {}
  // Closes the file; the handle is gone even when this raises. Closing a
  // closed file does nothing. The destructor closes silently.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Locks count bytes at offset (count > 0, offset + count within
  // FileShareLockBase), at once or not at all. False when another handle
  // holds a conflicting lock on any of them, or when this handle already
  // holds one of them in the same mode: locks are not re-entrant, so two
  // users of one handle cannot both get a byte. This handle's shared and
  // exclusive locks are kept apart, and a byte it holds in both modes stays
  // exclusive until the exclusive lock goes. On a descriptor this process
  // may not write (a file it may only read) an exclusive lock is taken as a
  // shared one, which still keeps out every other handle's exclusive lock.
  // Any failure but a conflict raises EOSError.
  virtual bool Lock(int64_t offset, int64_t count, TLockMode mode) = 0;
  // Releases exactly a range that Lock took in that mode; False, changing
  // nothing, for any other range. A failure of the call raises EOSError.
  virtual bool Unlock(int64_t offset, int64_t count, TLockMode mode) = 0;
  // True when any of the bytes is locked by this handle (in either mode) or
  // by another handle (in any mode). The probe takes and drops no lock.
  virtual bool IsLocked(int64_t offset, int64_t count) = 0;
  // True while this handle holds any byte-range lock.
  virtual bool HoldsLocks() const = 0;
  // Whether path names this open file now (the same file of the same
  // device). False when it names another file or none, as after another
  // program renamed a new file over the name or deleted it: what this
  // handle writes then reaches nobody who opens the name. A failure of the
  // calls raises EOSError, but a path that names nothing answers False.
  virtual bool IsNamedBy(const std::string& path) = 0;

  // Turns this handle's shared lock on the range into an exclusive one. The
  // shared lock goes first, and the exclusive lock is then tried up to tries
  // times with a sleep of delayMilliseconds after each refusal: holding the
  // shared lock while waiting would let two upgraders wait on each other for
  // ever. So whatever the shared lock protected may have changed before the
  // exclusive lock came, and the caller looks at it again. False, holding no
  // lock on the range, when this handle held no such shared lock or every
  // try was refused.
  bool Upgrade(int64_t offset, int64_t count, int32_t tries, int32_t delayMilliseconds);

 protected:
  explicit TFile(std::string path) : FPath(std::move(path)) {}

 private:
  std::string FPath;
};

class TFileSystem {
 public:
  virtual ~TFileSystem() = default;

  // Opens an existing file. A handle that is to only read or only write
  // gets a read-write descriptor when the process may have one, so that it
  // can take exclusive locks, and refuses the other access itself (EBADF).
  virtual std::unique_ptr<TFile> OpenFile(const std::string& path, TFileAccess access,
                                          TFileShare share) = 0;
  std::unique_ptr<TFile> OpenFile(const std::string& path, TFileAccess access) {
    return OpenFile(path, access, TFileShare::DenyNone);
  }
  // Raises what OpenFile with these arguments would (no permission, EBUSY
  // for a handle open in a conflicting mode), but takes no share locks
  // while it looks: an open that only asks keeps no other open out, as the
  // open it stands for would for as long as it lasted.
  virtual void ProbeOpen(const std::string& path, TFileAccess access, TFileShare share) = 0;
  // Creates the file anew, empty and read-write, replacing any file of that
  // name. A file that another handle holds open in a conflicting share mode
  // is left as it is (EBUSY). A temporary file loses its name at once, so
  // that nothing of it remains once it is closed or the process ends.
  virtual std::unique_ptr<TFile> CreateFile(const std::string& path, bool temporary, TFileShare share) = 0;
  std::unique_ptr<TFile> CreateFile(const std::string& path, bool temporary) {
    return CreateFile(path, temporary, TFileShare::DenyNone);
  }
  // Creates an empty file of a new unique name prefix + six characters +
  // suffix in the temporary folder ($TMPDIR, else /tmp), closes it and
  // returns its path.
  virtual std::string CreateTemporaryFileName(const std::string& prefix, const std::string& suffix) = 0;
  // True for an existing file that is not a folder.
  virtual bool FileExists(const std::string& path) = 0;
  virtual void DeleteFile(const std::string& path) = 0;
  // Moves a file, replacing one of the new name.
  virtual void RenameFile(const std::string& oldPath, const std::string& newPath) = 0;
  // Moves a file but never onto an existing one (EEXIST).
  virtual void MoveFile(const std::string& oldPath, const std::string& newPath) = 0;
  // Hands the folder's entries to the disk, so that files created in it or
  // deleted from it stay so after a crash.
  virtual void SyncFolder(const std::string& folderPath) = 0;
  // Gives the file at toPath the permission bits of the file at fromPath,
  // so that a companion file is open to the same users.
  virtual void CopyPermissions(const std::string& fromPath, const std::string& toPath) = 0;
  // The bytes of the file system holding the folder that this process may
  // still use (what an unprivileged writer can fill, statvfs's f_bavail).
  virtual uint64_t AvailableSpace(const std::string& folderPath);
};

// The operating system's file system.
TFileSystem& DefaultFileSystem();
// The file system in use: the default one unless a scope put another there.
TFileSystem& FileSystem();

// Puts a file system in use for its lifetime and then restores the one
// before it. Tests use it to install fakes.
class TFileSystemScope {
 public:
  explicit TFileSystemScope(TFileSystem& fileSystem);
  TFileSystemScope(const TFileSystemScope&) = delete;
  TFileSystemScope& operator=(const TFileSystemScope&) = delete;
  ~TFileSystemScope();

 private:
  TFileSystem* FPrevious;
};
