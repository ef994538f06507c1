// Access to the file of a database.
//
// TZIXDatabaseFile is the engine's only handle on the file of a database.
// It creates, opens and closes the file in an access and share mode, reads
// and writes byte ranges at 64-bit positions, reports and changes the size,
// flushes, takes and releases the byte-range locks through which processes
// that share the file coordinate (their targets are in ZIXDiskHeader.h),
// and finds the file header behind a program stub (FindSignature).
//
// Reopen rule: a handle can stop working (a network share that went away).
// Every failing seek, read, write, size, position or flush call then runs
// ReopenDatabaseFile once and, when it answers True, repeats itself once
// before it reports the failure. Reopening closes the old handle, and the
// byte locks held through it go with it; when there were any, the object
// raises 30369 and refuses locks and writes until it is closed, for its
// owner can no longer tell which of its bytes other processes may hold.
//
// Locks are never taken on trust: a lock or unlock refused because another
// handle holds the bytes answers False, and one that fails for any other
// reason raises 30368 and leaves every later lock or unlock of the object
// raising 30368 too, until it is closed; only ReleaseOwnLock still gives
// back a range the object itself locked. Locks are advisory; reads and
// writes do not look at them.
//
// A file may not be created over, deleted or renamed while another handle
// has it open: the other process would write on into a file nobody can
// find. Renaming never replaces a file.
//
// Errors are EZIXException with the codes of each operation; a read or
// write raises the code its caller passes, so that the failure says which
// structure was being read or written. Messages carry the file name and the
// system's error number and text.
//
// The object takes no lock of its own: its owner serialises every call.
// Waits (the reopen rule, TryUsingTimeOut, UpgradeByte) sleep through the
// environment (platform/os/Environment.h), so tests can pin them.
//
// Held writes: between HoldWrites and WriteHeldWrites (or DropHeldWrites)
// writes stay in memory (ZIXHeldWrites.h); reads and the size see them
// over the stored bytes, ReadStored sees the file alone. Cutting the file
// goes to the file at once and cuts what is held with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/storage/file/ZIXHeldWrites.h"
#include "engine/values/ZIXTypes.h"
#include "platform/os/File.h"

// The storage core's usual retries of a lock: 4,500 tries 20 ms apart, up
// to 90 seconds.
constexpr int32_t ZIXStandardLockTries = 4500;
constexpr int32_t ZIXStandardLockDelay = 20;
// The reopen rule's attempts to open the file again and its wait between
// two of them.
constexpr int32_t ZIXReopenAttempts = 3;
constexpr int32_t ZIXReopenDelay = 1000;
// The header search reads the file in windows of this many bytes, each
// starting ZIXSignatureWindowOverlap bytes before the end of the one
// before, so that a header that one window cuts lies whole in the next.
constexpr int32_t ZIXSignatureWindowSize = 10000;
constexpr int32_t ZIXSignatureWindowOverlap = 76;

// Calls attempt up to tryCount times until it answers True, sleeping
// delayMS milliseconds after every False answer (the last one included).
// False when every try failed.
bool TryUsingTimeOut(const std::function<bool()>& attempt, int32_t tryCount, int32_t delayMS);

class TZIXDatabaseFile {
 public:
  TZIXDatabaseFile() = default;
  TZIXDatabaseFile(const TZIXDatabaseFile&) = delete;
  TZIXDatabaseFile& operator=(const TZIXDatabaseFile&) = delete;
  // Closes the file when it is open; a failure of the close is dropped.
  ~TZIXDatabaseFile();

  // Creates the file anew (read-write, exclusive), in place of any file of
  // that name that no other handle has open. Blank name: 30374; failure:
  // 30361; on an open object: 30377.
  void CreateAndOpenFile(const std::u16string& fileName);
  // Opens an existing file. Unknown modes: 30366, 30367; failure, a
  // missing file or a conflicting share mode of another handle included:
  // 30364; on an open object: 30377.
  void OpenFile(const std::u16string& fileName, TZIXAccessMode accessMode, TZIXShareMode shareMode);
  // Failure: 30365, and the object stays open (without a handle).
  void CloseFile();
  // Deletes the file FileName names. Failure, another handle having it
  // open included: 30362; on an open object: 30377.
  void DeleteFile();
  // Moves a file that no handle has open to a name no file has. Failure:
  // 30378.
  void RenameFile(const std::u16string& oldFileName, const std::u16string& newFileName);

  // Sets the position. A negative one raises errorCode, 30372 when that
  // is 0.
  void Seek(int32_t errorCode, int64_t position);
  // Failure: 30373.
  int64_t GetPosition();
  void SetPosition(int64_t position);
  // Failure: 30371.
  int64_t GetSize();
  // Cuts or extends the file. Failure: 30370.
  void SetSize(int64_t newSize);

  // Reads count bytes at position; fewer only at the end of the file, the
  // rest of the buffer keeping what it held. Answers the bytes read;
  // failure raises errorCode.
  int64_t ReadBuffer(void* buffer, int32_t errorCode, int64_t position, int64_t count);
  // The same read, False when it failed; bytesRead (when given) receives
  // the bytes read, so that a caller can refuse a short one.
  bool ReadBuffer(void* buffer, int64_t position, int64_t count, int64_t* bytesRead = nullptr);
  // Writes count bytes at position. Failure raises errorCode.
  void WriteBuffer(const void* buffer, int32_t errorCode, int64_t position, int64_t count);
  // Reads what the file itself holds, and writes to it, past any held
  // writes; as ReadBuffer and WriteBuffer.
  int64_t ReadStored(void* buffer, int32_t errorCode, int64_t position, int64_t count);
  void WriteStored(const void* buffer, int32_t errorCode, int64_t position, int64_t count);
  // From now on writes are held (see the head of this file).
  void HoldWrites() { FHolding = true; }
  bool HoldsWrites() const { return FHolding; }
  // Writes what is held, in order, and stops holding. Failure raises
  // errorCode; what was not written then is dropped.
  void WriteHeldWrites(int32_t errorCode);
  // Forgets what is held and stops holding.
  void DropHeldWrites();
  // Gives count bytes at position real disk space (extending the file when
  // they reach past its end) without changing what they hold, so that
  // writing them later cannot fail for lack of space. Failure raises
  // errorCode.
  void Allocate(int32_t errorCode, int64_t position, int64_t count);
  // Hands the written data to the disk. Failure: 30379.
  void FlushFileBuffers();
  // Starts the written data on its way to the disk without waiting, so
  // that the next FlushFileBuffers waits for less; durable only after it.
  void StartWriteBack();

  // Locks count bytes at offset (exclusive unless said otherwise; a file
  // opened read-only that this process may not write takes it shared).
  // True when held; False when another handle holds any of them or this
  // object already holds one in that mode.
  bool LockByte(int64_t offset, int64_t count, TLockMode mode = TLockMode::Exclusive);
  // Releases exactly a range LockByte took in that mode. True when done,
  // and in design mode always.
  bool UnlockByte(int64_t offset, int64_t count, TLockMode mode = TLockMode::Exclusive);
  // Releases an exclusive range this object locked itself, also after a
  // critical error: what it gives back is its own, so no knowledge of
  // other holders is needed, and a caller can undo a claim cut short.
  bool ReleaseOwnLock(int64_t offset, int64_t count);
  // Turns a shared lock into an exclusive one: the shared lock goes first
  // and the exclusive one is then tried tryCount times, delayMS apart
  // (TFile::Upgrade). Whatever the shared lock protected is to be looked at
  // again after a True answer; after False the object holds neither.
  bool UpgradeByte(int64_t offset, int64_t count, int32_t tryCount, int32_t delayMS);
  // Whether any handle, this one included, holds a lock on the byte or
  // any byte of the region. The probe takes and drops no lock.
  bool IsByteLocked(int64_t offset);
  bool IsRegionLocked(int64_t offset, int64_t count);

  // In design mode the file is open only around each operation of its
  // owner: the first of nested opens opens it with the stored name and
  // modes, the last close closes it.
  void OpenFileForDesignTime();
  void CloseFileForDesignTime();

  // True when the handle answers a size query; otherwise up to
  // ZIXReopenAttempts opens of the file by name, ZIXReopenDelay ms apart,
  // and True when one worked. Raises 30369 when the broken handle held
  // byte locks.
  bool ReopenDatabaseFile();

  // Whether FileName still names the file this object has open: False once
  // another program renamed another file over the name, or removed it, and
  // also when that cannot be told. True while no handle is open (in design
  // mode each operation opens the name anew).
  bool IsStillAtItsName();

  // Looks for the file header: at offset 0, else at the first position of
  // the file where ZIXDBSignature is followed by the int16 76 (windows of
  // ZIXSignatureWindowSize bytes). True with its offset when found, else
  // False with offset 0. The position is kept.
  bool FindSignature(int64_t& offset);

  const std::u16string& FileName() const { return FFileName; }
  // The system's error number of the last OpenFile that failed; 0 after
  // one that worked.
  int OpenErrorCode() const { return FOpenErrorCode; }
  TZIXAccessMode AccessMode() const { return FAccessMode; }
  TZIXShareMode ShareMode() const { return FShareMode; }
  bool IsOpened() const { return FIsOpened; }
  int32_t DesignOpenCount() const { return FDesignOpenCount; }

 private:
  // An operation on the handle, borrowed for the one call that runs it:
  // every read and every lock of a statement passes one, and a
  // std::function would allocate for each.
  template <typename TResult>
  class TBorrowedCall {
   public:
    // Implicit, so that a lambda is passed as it stands.
    template <typename TCall>
    TBorrowedCall(const TCall& call)
        : FCall(&call),
          FRun([](const void* borrowed, TFile& file) -> TResult {
            return (*static_cast<const TCall*>(borrowed))(file);
          }) {}
    TResult operator()(TFile& file) const { return FRun(FCall, file); }

   private:
    const void* FCall;
    TResult (*FRun)(const void* borrowed, TFile& file);
  };
  using TFileCall = TBorrowedCall<void>;
  using TLockCall = TBorrowedCall<bool>;

  // Runs work with the writes held meanwhile set aside, and answers it.
  template <typename TWork>
  auto PastHeldWrites(TWork work);
  std::unique_ptr<TFile> OpenHandle() const;
  void CheckOpened(const char* operation) const;
  void CheckClosed(const char* operation) const;
  bool CallOnHandle(const TFileCall& call, int& errorCode);
  bool CallWithReopen(const TFileCall& call, int& errorCode);
  bool Read(void* buffer, int64_t position, int64_t count, int64_t& bytesRead, int& errorCode);
  void SeekTo(int32_t errorCode, int64_t position);
  int64_t SizeForMessage();
  void RefuseAfterLockLoss() const;
  void RefuseUnknownLocks(const char* action, int64_t offset, int64_t count) const;
  bool ChangeLock(const char* action, int64_t offset, int64_t count, const TLockCall& change);
  bool CallLock(const char* action, int64_t offset, int64_t count, const TLockCall& change);
  bool Probe(int64_t offset, int64_t count);

  std::u16string FFileName;
  // FFileName as the system names it, made once per open: every statement
  // of a multi-user file asks whether the name still leads to the file.
  std::string FNativePath;
  TZIXAccessMode FAccessMode = amReadWrite;
  TZIXShareMode FShareMode = smExclusive;
  std::unique_ptr<TFile> FHandle;  // null while closed or after a failed reopen
  bool FIsOpened = false;
  int32_t FDesignOpenCount = 0;
  bool FWasCriticalError = false;  // a lock call failed: the locks are unknown
  bool FLocksLost = false;         // a reopen dropped held locks
  int64_t FPosition = 0;
  int FOpenErrorCode = 0;
  bool FHolding = false;
  TZIXHeldWrites FHeld;
};
