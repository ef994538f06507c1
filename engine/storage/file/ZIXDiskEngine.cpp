/*
 * Wraps a database file's OS handle with the engine's error codes, a reopen-and-retry rule,
 * byte-range locks, held writes and the header search. Each I/O call goes through CallWithReopen.
 * It tries the current handle, then ReopenDatabaseFile, which keeps a handle that still answers
 * GetSize and otherwise reopens up to ZIXReopenAttempts times. A reopened handle that had held
 * locks sets FLocksLost, and from then on writes, size changes and lock changes raise 30369 until
 * CloseFile. While FHolding is set, writes go to FHeld in memory and reads lay the held bytes over
 * the stored ones; WriteHeldWrites writes them out and DropHeldWrites discards them. FPosition is
 * bookkeeping only, because every read and write passes its own position.
 */
#include "engine/storage/file/ZIXDiskEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/file/ZIXDiskHeader.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Environment.h"
#include "platform/os/OSError.h"
#include "platform/os/Paths.h"

namespace {

// Each window of the header search starts this far after the one before.
constexpr int64_t SignatureWindowStep = ZIXSignatureWindowSize - ZIXSignatureWindowOverlap;
// The header search first reads a whole header's worth at offset 0.
constexpr int64_t FirstHeaderProbeSize = ZIXDBSignature.size() + ZIXDBHeaderSize;

// The last position tested in a full window is size minus probe. The next window starts at size
// minus overlap, which is no later, so no position between the windows is skipped.
static_assert(ZIXSignatureWindowOverlap >= ZIXSignatureProbeSize,
              "a header start that one window cuts must lie whole in the next");

// Every mode other than amReadOnly opens for reading and writing.
TFileAccess FileAccessOf(TZIXAccessMode accessMode) {
  return accessMode == amReadOnly ? TFileAccess::ReadOnly : TFileAccess::ReadWrite;
}

// Any other value falls to DenyNone. OpenFile refuses values above smShareDenyWrite before this is
// reached.
TFileShare FileShareOf(TZIXShareMode shareMode) {
  switch (shareMode) {
    case smExclusive: return TFileShare::Exclusive;
    case smShareDenyWrite: return TFileShare::DenyWrite;
    default: return TFileShare::DenyNone;
  }
}

// An exclusive open of path, which keeps every other opener out while it
// lasts; EBUSY while another handle has the file open. Null when the file
// cannot be opened for another reason, which the caller's own operation
// then meets.
std::unique_ptr<TFile> KeepOthersOut(const std::string& path) {
  // The returned guard stays open until the caller's enclosing block ends, which covers the delete
  // or move that follows it.
  try {
    return FileSystem().OpenFile(path, TFileAccess::ReadOnly, TFileShare::Exclusive);
  } catch (const EOSError& error) {
    // Only EBUSY is passed on. The caller turns it into its own error code, such as 30361, 30362
    // or 30378.
    if (error.ErrorCode() == EBUSY) throw;
    return nullptr;
  }
}

}  // namespace

// Sleeps delayMS after every failed try, the last one included. Three tries at 100 ms can
// therefore sleep 300 ms. A tryCount of 0 or less answers False without trying.
bool TryUsingTimeOut(const std::function<bool()>& attempt, int32_t tryCount, int32_t delayMS) {
  for (int32_t tries = 0; tries < tryCount; ++tries) {
    if (attempt()) return true;
    Environment().Sleep(delayMS);
  }
  return false;
}

// Close errors are swallowed because a destructor must not let them escape.
TZIXDatabaseFile::~TZIXDatabaseFile() {
  if (!FHandle) return;
  try {
    FHandle->Close();
  } catch (const EOSError&) {
  }
}

// ---- Opening and closing --------------------------------------------------

void TZIXDatabaseFile::CreateAndOpenFile(const std::u16string& fileName) {
  CheckClosed("CreateFile");
  if (fileName.empty()) throw EZIXException(30374, "Cannot create file with blank FileName");
  FFileName = fileName;
  FNativePath = NativePath(fileName);
  FAccessMode = amReadWrite;
  FShareMode = smExclusive;
  const std::string& path = FNativePath;
  try {
    if (FileSystem().FileExists(path)) {
      // The old file goes first, as a read-only one could not be opened
      // for writing; but not while another handle has it open.
      std::unique_ptr<TFile> guard = KeepOthersOut(path);
      try {
        FileSystem().DeleteFile(path);
      } catch (const EOSError&) {
        // The create below meets whatever kept the file.
      }
    }
    // FHandle and FIsOpened are set only once the create succeeded. The modes set above make a
    // later reopen open the file read-write and exclusive.
    FHandle = FileSystem().CreateFile(path, false, TFileShare::Exclusive);
  } catch (const EOSError& error) {
    throw EZIXException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                        {fileName, error.ErrorCode(), SysErrorMessage(error.ErrorCode())});
  }
  FIsOpened = true;
  FPosition = 0;
}

void TZIXDatabaseFile::OpenFile(const std::u16string& fileName, TZIXAccessMode accessMode,
                                TZIXShareMode shareMode) {
  CheckClosed("OpenFile");
  // Only values above the highest known mode are refused.
  if (accessMode > amReadWrite) throw EZIXException(30366, "Unknown Access mode: '%d'", {int32_t(accessMode)});
  if (shareMode > smShareDenyWrite) throw EZIXException(30367, "Unknown Share mode: '%d'", {int32_t(shareMode)});
  FFileName = fileName;
  FNativePath = NativePath(fileName);
  FAccessMode = accessMode;
  FShareMode = shareMode;
  // Cleared before the attempt, so it holds the platform code of the latest failed open or 0.
  FOpenErrorCode = 0;
  try {
    FHandle = OpenHandle();
  } catch (const EOSError& error) {
    FOpenErrorCode = error.ErrorCode();
    throw EZIXException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                        {fileName, error.ErrorCode(), SysErrorMessage(error.ErrorCode())});
  }
  FIsOpened = true;
  FPosition = 0;
}

void TZIXDatabaseFile::CloseFile() {
  CheckOpened("CloseFile");
  if (FHandle) {
    // FHandle is emptied before Close, so a failing close does not leave the broken handle in
    // place.
    std::unique_ptr<TFile> handle = std::move(FHandle);
    try {
      handle->Close();
    } catch (const EOSError& error) {
      throw EZIXException(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                          {FFileName, error.ErrorCode(), SysErrorMessage(error.ErrorCode())});
    }
  }
  // Held writes that were not yet written are discarded, not written.
  DropHeldWrites();
  FIsOpened = false;
  // Clearing these lets the next open trust its locks again.
  FWasCriticalError = false;
  FLocksLost = false;
  FPosition = 0;
}

void TZIXDatabaseFile::DeleteFile() {
  CheckClosed("DeleteFile");
  // Uses the name of the last create or open; the file must be closed.
  const std::string path = NativePath(FFileName);
  try {
    std::unique_ptr<TFile> guard = KeepOthersOut(path);
    FileSystem().DeleteFile(path);
  } catch (const EOSError& error) {
    throw EZIXException(30362, "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s",
                        {FFileName, error.ErrorCode(), SysErrorMessage(error.ErrorCode())});
  }
}

// Works on the names it is given, not on this object's file, and does not check whether the file
// is open.
void TZIXDatabaseFile::RenameFile(const std::u16string& oldFileName, const std::u16string& newFileName) {
  const std::string oldPath = NativePath(oldFileName);
  try {
    std::unique_ptr<TFile> guard = KeepOthersOut(oldPath);
    FileSystem().MoveFile(oldPath, NativePath(newFileName));
  } catch (const EOSError& error) {
    throw EZIXException(30378, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s",
                        {oldFileName, newFileName, error.ErrorCode(), SysErrorMessage(error.ErrorCode())});
  }
}

bool TZIXDatabaseFile::IsStillAtItsName() {
  if (!FHandle) return true;
  try {
    // Answers whether the open handle still refers to the file at FNativePath.
    return FHandle->IsNamedBy(FNativePath);
  } catch (const EOSError&) {
    // What cannot be told is not trusted to be written.
    return false;
  }
}

std::unique_ptr<TFile> TZIXDatabaseFile::OpenHandle() const {
  // Uses the stored path and modes, so a reopen gets the same access and sharing as the first
  // open.
  return FileSystem().OpenFile(FNativePath, FileAccessOf(FAccessMode), FileShareOf(FShareMode));
}

void TZIXDatabaseFile::CheckOpened(const char* operation) const {
  if (!FIsOpened) throw EZIXException(30376, "Cannot perform this operation (%s) on a closed file", {operation});
}

void TZIXDatabaseFile::CheckClosed(const char* operation) const {
  if (FIsOpened) throw EZIXException(30377, "Cannot perform this operation (%s) on a opened file", {operation});
}

// ---- The reopen rule --------------------------------------------------------

bool TZIXDatabaseFile::CallOnHandle(const TFileCall& call, int& errorCode) {
  if (!FHandle) {
    // A missing handle is reported as EBADF, which lets CallWithReopen try a reopen.
    errorCode = EBADF;
    return false;
  }
  try {
    call(*FHandle);
    return true;
  } catch (const EOSError& error) {
    errorCode = error.ErrorCode();
    return false;
  }
}

bool TZIXDatabaseFile::CallWithReopen(const TFileCall& call, int& errorCode) {
  if (CallOnHandle(call, errorCode)) return true;
  // At most one retry: call, reopen, call again. errorCode then comes from the last failure.
  return ReopenDatabaseFile() && CallOnHandle(call, errorCode);
}

bool TZIXDatabaseFile::ReopenDatabaseFile() {
  if (!FIsOpened) return false;
  if (FHandle) {
    try {
      // Tells a broken handle from a failure of the call itself. A handle that answers is kept,
      // and the caller retries its call once on it.
      FHandle->GetSize();
      return true;  // the handle works; the failure had another cause
    } catch (const EOSError&) {
    }
  }
  // Read before the old handle is closed, because the new handle holds none of those locks.
  const bool hadLocks = FHandle && FHandle->HoldsLocks();
  for (int32_t attempt = 0; attempt < ZIXReopenAttempts; ++attempt) {
    // Sleeps only between attempts, not before the first one.
    if (attempt > 0) Environment().Sleep(ZIXReopenDelay);
    if (FHandle) {
      std::unique_ptr<TFile> broken = std::move(FHandle);
      try {
        broken->Close();
      } catch (const EOSError&) {
        // It was broken already; closing it is all that is left to do.
      }
    }
    try {
      FHandle = OpenHandle();
      break;
    } catch (const EOSError&) {
    }
  }
  // Raises even when the reopen worked. FLocksLost makes RefuseAfterLockLoss refuse every later
  // write, size change and lock change until CloseFile.
  if (hadLocks) {
    FLocksLost = true;
    throw EZIXException(30369, "The byte locks of file '%s' were lost when its handle was reopened", {FFileName});
  }
  return FHandle != nullptr;
}

// ---- Position, size, reads and writes -----------------------------------

void TZIXDatabaseFile::Seek(int32_t errorCode, int64_t position) {
  CheckOpened("Seek");
  SeekTo(errorCode, position);
}

void TZIXDatabaseFile::SeekTo(int32_t errorCode, int64_t position) {
  int platformError = 0;
  // No OS position moves. The call only checks through the handle, reopening if needed, that the
  // position is not negative, and FPosition records it.
  const bool moved = CallWithReopen(
      [&](TFile& file) {
        if (position < 0) throw EOSError(EINVAL, "seek in", file.Path());
      },
      platformError);
  if (!moved)
    throw EZIXException(errorCode != 0 ? errorCode : 30372,
                        "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                        {position, FFileName, FPosition, SizeForMessage()});
  FPosition = position;
}

int64_t TZIXDatabaseFile::GetPosition() {
  CheckOpened("GetPosition");
  int platformError = 0;
  // Only checks that the handle works, reopening if needed; the position answered is the recorded
  // one.
  if (!CallWithReopen([](TFile&) {}, platformError))
    throw EZIXException(30373, "Cannot Get File Position. FileName='%s' ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, platformError, SysErrorMessage(platformError)});
  return FPosition;
}

void TZIXDatabaseFile::SetPosition(int64_t position) {
  CheckOpened("SetPosition");
  SeekTo(0, position);
}

int64_t TZIXDatabaseFile::GetSize() {
  CheckOpened("GetSize");
  int64_t size = 0;
  int platformError = 0;
  if (!CallWithReopen([&](TFile& file) { size = file.GetSize(); }, platformError))
    throw EZIXException(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, platformError, SysErrorMessage(platformError)});
  // While writes are held, the size is the larger of the two ends. For example, 8192 stored bytes
  // and held bytes up to 12288 give 12288.
  return FHolding ? std::max(size, FHeld.End()) : size;
}

void TZIXDatabaseFile::SetSize(int64_t newSize) {
  CheckOpened("SetSize");
  RefuseAfterLockLoss();
  // The seek refuses a negative size, raising 30372, before the file is touched.
  SeekTo(0, newSize);
  int platformError = 0;
  if (!CallWithReopen([&](TFile& file) { file.SetSize(newSize); }, platformError))
    throw EZIXException(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, newSize, platformError, SysErrorMessage(platformError)});  if (FHolding) FHeld.CutAt(newSize);
}

// Answers -1 when there is no handle or the size fails, so building an error message never raises
// a second error.
int64_t TZIXDatabaseFile::SizeForMessage() {
  if (!FHandle) return -1;
  try {
    return FHandle->GetSize();
  } catch (const EOSError&) {
    return -1;
  }
}

// Does not raise: a platform failure answers False with errorCode set. A short read counts as
// success.
bool TZIXDatabaseFile::Read(void* buffer, int64_t position, int64_t count, int64_t& bytesRead, int& errorCode) {
  bytesRead = 0;
  // A range the commit holds whole is read from memory: the commit reads
  // back every range it saved to record what it will hold.
  if (FHolding && count > 0 && FHeld.Covers(position, count)) {
    FHeld.LayOver(buffer, position, count);
    bytesRead = count;
    FPosition = position + count;
    return true;
  }
  if (!CallWithReopen([&](TFile& file) { bytesRead = file.Read(buffer, count, position); }, errorCode))
    return false;
  if (FHolding && !FHeld.Empty()) {
    // Held bytes past the stored end lengthen the file; what lies between
    // the two ends and was not written reads as zeros, as it would.
    const int64_t heldEnd = std::min(count, FHeld.End() - position);
    if (heldEnd > bytesRead) {
      std::memset(static_cast<char*>(buffer) + bytesRead, 0, size_t(heldEnd - bytesRead));
      bytesRead = heldEnd;
    }
    FHeld.LayOver(buffer, position, bytesRead);
  }
  FPosition = position + bytesRead;
  return true;
}

template <typename TWork>
auto TZIXDatabaseFile::PastHeldWrites(TWork work) {
  // The destructor restores FHolding even when work throws, so holding resumes exactly as it was.
  struct TResume {
    bool& Holding;
    bool Was;
    ~TResume() { Holding = Was; }
  } resume{FHolding, FHolding};
  FHolding = false;
  return work();
}

// Reads the stored bytes alone, ignoring any held writes.
int64_t TZIXDatabaseFile::ReadStored(void* buffer, int32_t errorCode, int64_t position, int64_t count) {
  return PastHeldWrites([&] { return ReadBuffer(buffer, errorCode, position, count); });
}

void TZIXDatabaseFile::WriteStored(const void* buffer, int32_t errorCode, int64_t position, int64_t count) {
  // Writes straight to the file even while writes are held.
  PastHeldWrites([&] { WriteBuffer(buffer, errorCode, position, count); });
}

// Raises errorCode on a platform failure; a short read is not an error and answers the bytes read.
int64_t TZIXDatabaseFile::ReadBuffer(void* buffer, int32_t errorCode, int64_t position, int64_t count) {
  CheckOpened("ReadBuffer");
  int64_t bytesRead = 0;
  int platformError = 0;
  if (!Read(buffer, position, count, bytesRead, platformError))
    throw EZIXException(errorCode,
                        "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                        "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, position, count, FPosition, SizeForMessage(), platformError,
                         SysErrorMessage(platformError)});
  return bytesRead;
}

// The non-raising form; bytesRead may be null.
bool TZIXDatabaseFile::ReadBuffer(void* buffer, int64_t position, int64_t count, int64_t* bytesRead) {
  CheckOpened("ReadBuffer");
  int64_t done = 0;
  int platformError = 0;
  const bool read = Read(buffer, position, count, done, platformError);
  if (bytesRead) *bytesRead = done;
  return read;
}

void TZIXDatabaseFile::WriteBuffer(const void* buffer, int32_t errorCode, int64_t position, int64_t count) {
  CheckOpened("WriteBuffer");
  RefuseAfterLockLoss();
  if (FHolding) {
    // Held writes touch neither the file nor FPosition. A negative position still goes through
    // SeekTo so that it raises the same error as an unheld write.
    if (position < 0) SeekTo(errorCode, position);
    FHeld.Write(buffer, position, count);
    return;
  }
  // The seek comes first, so a negative position raises the caller's code before anything is
  // written.
  SeekTo(errorCode, position);
  int platformError = 0;
  if (!CallWithReopen([&](TFile& file) { file.Write(buffer, count, position); }, platformError))
    throw EZIXException(errorCode,
                        "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                        "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, position, count, FPosition, SizeForMessage(), platformError,
                         SysErrorMessage(platformError)});
  FPosition = position + count;
}

void TZIXDatabaseFile::WriteHeldWrites(int32_t errorCode) {
  // Cleared first so that each WriteBuffer below goes to the file rather than back into FHeld. On
  // a failure the rest is discarded all the same and the error propagates.
  FHolding = false;
  try {
    FHeld.ForEachFromTheEnd([&](const std::string& bytes, int64_t position) {
      WriteBuffer(bytes.data(), errorCode, position, int64_t(bytes.size()));
    });
  } catch (...) {
    FHeld.Clear();
    throw;
  }
  FHeld.Clear();
}

void TZIXDatabaseFile::DropHeldWrites() {
  FHolding = false;
  FHeld.Clear();
}

void TZIXDatabaseFile::Allocate(int32_t errorCode, int64_t position, int64_t count) {
  CheckOpened("Allocate");
  RefuseAfterLockLoss();
  int platformError = 0;
  // Not retried on a reopened handle: the usual failure is a full disk,
  // which another try does not mend.
  if (!CallOnHandle([&](TFile& file) { file.Allocate(position, count); }, platformError))
    throw EZIXException(errorCode,
                        "Cannot allocate space in file: '%s' Position = %d, Count = %d, FileSize = %d, "
                        "ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, position, count, SizeForMessage(), platformError, SysErrorMessage(platformError)});
}

void TZIXDatabaseFile::FlushFileBuffers() {
  CheckOpened("FlushFileBuffers");
  int platformError = 0;
  if (!CallWithReopen([](TFile& file) { file.Flush(); }, platformError))
    throw EZIXException(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, platformError, SysErrorMessage(platformError)});
}

void TZIXDatabaseFile::StartWriteBack() {
  // A hint: the handle is not reopened for it, and what it cannot start
  // the flush still hands over.
  if (FIsOpened && FHandle) FHandle->StartWriteBack();
}

// ---- Byte locks -------------------------------------------------------------

void TZIXDatabaseFile::RefuseAfterLockLoss() const {
  if (FLocksLost)
    throw EZIXException(30369, "The byte locks of file '%s' were lost when its handle was reopened", {FFileName});
}

// FWasCriticalError is set by any lock call that raised. After that, every lock change and upgrade
// raises 30368 until CloseFile.
void TZIXDatabaseFile::RefuseUnknownLocks(const char* action, int64_t offset, int64_t count) const {
  RefuseAfterLockLoss();
  if (FWasCriticalError)
    throw EZIXException(30368,
                        "Cannot %s bytes of file: '%s' Offset = %d, Count = %d. An earlier lock call failed, "
                        "so the locks of the file are not known",
                        {action, FFileName, offset, count});
}

bool TZIXDatabaseFile::CallLock(const char* action, int64_t offset, int64_t count, const TLockCall& change) {
  // No handle answers False without raising. A platform error marks the lock state unknown and
  // raises 30368.
  if (!FHandle) return false;
  try {
    return change(*FHandle);
  } catch (const EOSError& error) {
    FWasCriticalError = true;
    throw EZIXException(30368, "Cannot %s bytes of file: '%s' Offset = %d, Count = %d. ErrorCode:%d. ErrorMessage: %s",
                        {action, FFileName, offset, count, error.ErrorCode(), SysErrorMessage(error.ErrorCode())});
  }
}

bool TZIXDatabaseFile::ChangeLock(const char* action, int64_t offset, int64_t count, const TLockCall& change) {
  RefuseUnknownLocks(action, offset, count);
  // A plain False, such as a byte held elsewhere, also goes through the reopen check. A working
  // handle is kept and the call is tried once more.
  if (CallLock(action, offset, count, change)) return true;
  return ReopenDatabaseFile() && CallLock(action, offset, count, change);
}

bool TZIXDatabaseFile::LockByte(int64_t offset, int64_t count, TLockMode mode) {
  CheckOpened("LockByte");
  return ChangeLock("lock", offset, count, [&](TFile& file) { return file.Lock(offset, count, mode); });
}

bool TZIXDatabaseFile::UnlockByte(int64_t offset, int64_t count, TLockMode mode) {
  CheckOpened("UnlockByte");
  const bool unlocked =
      ChangeLock("unlock", offset, count, [&](TFile& file) { return file.Unlock(offset, count, mode); });
  // In design mode the answer is True whatever the unlock returned.
  return unlocked || IsDesignMode();
}

bool TZIXDatabaseFile::ReleaseOwnLock(int64_t offset, int64_t count) {
  CheckOpened("UnlockByte");
  // Skips the critical-error refusal and any reopen. After a lock loss it answers False, as the
  // reopened handle holds none of those locks.
  if (FLocksLost) return false;
  return CallLock("unlock", offset, count,
                  [&](TFile& file) { return file.Unlock(offset, count, TLockMode::Exclusive); });
}

bool TZIXDatabaseFile::UpgradeByte(int64_t offset, int64_t count, int32_t tryCount, int32_t delayMS) {
  CheckOpened("UpgradeByte");
  RefuseUnknownLocks("upgrade", offset, count);
  // No reopen retry; tryCount and delayMS go to the handle.
  return CallLock("upgrade", offset, count,
                  [&](TFile& file) { return file.Upgrade(offset, count, tryCount, delayMS); });
}

bool TZIXDatabaseFile::IsByteLocked(int64_t offset) {
  CheckOpened("IsByteLocked");
  return Probe(offset, 1);
}

bool TZIXDatabaseFile::IsRegionLocked(int64_t offset, int64_t count) {
  CheckOpened("IsRegionLocked");
  return Probe(offset, count);
}

bool TZIXDatabaseFile::Probe(int64_t offset, int64_t count) {
  // Without a handle to ask through, the bytes count as held: that keeps
  // a caller off them rather than on them.
  if (!FHandle && !ReopenDatabaseFile()) return true;
  // A failing probe raises 30368 but does not mark the locks unknown, since probing changes no
  // lock.
  try {
    return FHandle->IsLocked(offset, count);
  } catch (const EOSError& error) {
    throw EZIXException(30368, "Cannot %s bytes of file: '%s' Offset = %d, Count = %d. ErrorCode:%d. ErrorMessage: %s",
                        {"test", FFileName, offset, count, error.ErrorCode(), SysErrorMessage(error.ErrorCode())});
  }
}

// ---- Design mode ------------------------------------------------------------

void TZIXDatabaseFile::OpenFileForDesignTime() {
  // Nested: only the first call opens and only the matching last close closes, using the name and
  // modes of the last open. Extra closes are ignored.
  if (FDesignOpenCount == 0) OpenFile(FFileName, FAccessMode, FShareMode);
  ++FDesignOpenCount;
}

void TZIXDatabaseFile::CloseFileForDesignTime() {
  if (FDesignOpenCount < 1) return;
  if (--FDesignOpenCount == 0) CloseFile();
}

// ---- The header search --------------------------------------------------------

bool TZIXDatabaseFile::FindSignature(int64_t& offset) {
  // Saved because the reads below move FPosition.
  const int64_t savedPosition = GetPosition();
  ZIXMemoryBlock window(ZIXSignatureWindowSize);
  offset = 0;
  bool found = false;
  int64_t bytesRead = 0;
  // The quick path reads a whole header at offset 0. It needs at least ZIXSignatureProbeSize bytes
  // before it tests the start.
  if (ReadBuffer(window.Data(), 0, FirstHeaderProbeSize, &bytesRead) && bytesRead >= ZIXSignatureProbeSize &&
      IsDBHeaderStart(window.Data())) {
    found = true;
  } else {
    const int64_t size = GetSize();
    // The window starts advance by SignatureWindowStep until the size is passed or a start is
    // found. A failed read ends the search as not found.
    for (int64_t start = 0; start < size && !found; start += SignatureWindowStep) {
      if (!ReadBuffer(window.Data(), start, ZIXSignatureWindowSize, &bytesRead)) break;
      // Only positions whose whole probe lies in what was read.
      for (int64_t at = 0; at + ZIXSignatureProbeSize <= bytesRead; ++at) {
        if (IsDBHeaderStart(window.Data() + at)) {
          offset = start + at;
          found = true;
          break;
        }
      }
    }
  }
  // Restored whether or not a header was found. offset stays 0 when none was.
  SetPosition(savedPosition);
  return found;
}
