/*
 * Tracks the sessions connected to a database file by byte-range locks on a direct-access internal
 * file that holds one byte per slot. Connect, claim and count run through UnderFileLock, which
 * takes the file's whole-file lock within a bounded number of tries and runs the work. If that
 * lock then cannot be given back, it calls an undo that returns what the work took. Disconnects
 * run through Disconnect, which gives back this process's own bytes even without the whole-file
 * lock and raises the first failure afterwards. Every call that reaches the file needs OpenFile
 * first, which also sets FMaxSessionCount, the bound of every slot loop.
 */
#include "engine/storage/file/ZIXActiveSessionsFile.h"

#include <algorithm>
#include <exception>

#include "engine/storage/file/ZIXDiskEngine.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/values/ZIXExcept.h"

namespace {

// The whole-file lock could not be had within its tries: nothing changed.
constexpr int32_t MultiUserConnectLockError = 20304;
// Each operation has its own lock-failure code, so a report shows which operation could not get
// the whole-file lock.
constexpr int32_t MultiUserDisconnectLockError = 20305;
constexpr int32_t SingleUserConnectLockError = 20306;
constexpr int32_t SingleUserDisconnectLockError = 20307;
constexpr int32_t ConnectionsCountLockError = 20308;

[[noreturn]] void RaiseCannotLock(int32_t code) { throw EZIXException(code, "Cannot lock sessions file"); }

[[noreturn]] void RaiseCannotUnlock(int32_t code) { throw EZIXException(code, "Cannot unlock sessions file"); }

}  // namespace

// Only a pointer to the page manager is kept, so the page manager must outlive this object.
TZIXActiveSessionsFile::TZIXActiveSessionsFile(TZIXDiskPageManager& pageManager) : LPageManager(&pageManager) {}

TZIXActiveSessionsFile::~TZIXActiveSessionsFile() = default;

// Only FMaxSessionCount is set here and FHandle stays empty; the file is used only after OpenFile
// on the start page this returns.
int32_t TZIXActiveSessionsFile::CreateFile(int32_t aMaxSessionCount) {
  FMaxSessionCount = aMaxSessionCount;
  TZIXInternalDBDirectAccessFile file(*LPageManager, ptActiveSessionListPage);
  file.CreateFile(aMaxSessionCount);
  return file.StartPageNo();
}

void TZIXActiveSessionsFile::OpenFile(int32_t aStartPageNo) {
  auto handle = std::make_unique<TZIXInternalDBDirectAccessFile>(*LPageManager, ptActiveSessionListPage);
  handle->OpenFile(aStartPageNo);
  // Takes the smaller of the stored size and the position limit, clamped at 0. For example, size
  // 500 and limit 300 give 300 slots, and a negative value gives none, so every slot loop runs
  // zero times.
  FMaxSessionCount = std::max(std::min(handle->GetSize(), handle->FileSize()), 0);
  // Assigned only after OpenFile returned, so a failing open leaves FHandle as it was.
  FHandle = std::move(handle);
}

void TZIXActiveSessionsFile::CloseFile() { FHandle.reset(); }

// -1 stands for a closed file.
int32_t TZIXActiveSessionsFile::GetStartPageNo() const { return FHandle ? FHandle->StartPageNo() : -1; }

TZIXInternalDBDirectAccessFile& TZIXActiveSessionsFile::Handle() {
  if (!FHandle) throw EZIXException(20156, "Cannot perform this operation (%s) on closed internal file", {"LockFile"});
  return *FHandle;
}

template <typename TWork, typename TUndo>
auto TZIXActiveSessionsFile::UnderFileLock(int32_t lockErrorCode, int32_t unlockErrorCode, TWork work, TUndo undo) {
  // A closed file raises 20156 here, before any lock is tried.
  TZIXInternalDBDirectAccessFile& handle = Handle();
  if (!TryUsingTimeOut([&] { return handle.LockFile(); }, ZIXStandardLockTries, ZIXStandardLockDelay))
    RaiseCannotLock(lockErrorCode);
  // Declared outside the try so it can be handed to undo and returned; value-initialised because
  // the assignment below may never happen.
  decltype(work()) result{};
  try {
    result = work();
  } catch (...) {
    // Released as this process's own, so that a critical lock error in
    // work still leaves the file to the others.
    try {
      LPageManager->ReleaseOwnPageByte(handle.StartPageNo(), 0);
    } catch (const std::exception&) {
      // The first failure is the one to report.
    }
    throw;
  }
  bool unlocked = false;
  try {
    // A throwing or failing unlock first undoes the work, so a caller that gets the error holds
    // nothing. For example, the slot MultiUserConnect found is released before 20093 is raised.
    unlocked = handle.UnlockFile();
  } catch (...) {
    undo(result);
    throw;
  }
  if (!unlocked) {
    undo(result);
    RaiseCannotUnlock(unlockErrorCode);
  }
  return result;
}

// Used only as SingleUserConnect's undo, when FHandle is set; it frees the same
// 0..FMaxSessionCount region the claim locked.
void TZIXActiveSessionsFile::ReleaseClaim() noexcept {
  try {
    FHandle->ReleaseOwnRegion(0, FMaxSessionCount);
  } catch (const std::exception&) {
    // Best effort: the bytes are this process's own and go with it.
  }
}

int32_t TZIXActiveSessionsFile::MultiUserConnect() {
  // Outside multi-user mode every session is ID 0.
  if (!LPageManager->MultiUser()) return 0;
  return UnderFileLock(
      MultiUserConnectLockError, 20093,
      [&] {
        // The first byte LockByte gets becomes the ID. If bytes 0 and 1 are held by other
        // sessions, the ID is 2. With no slots at all, 20094 is raised at once.
        for (int32_t byteNo = 0; byteNo < FMaxSessionCount; ++byteNo)
          if (FHandle->LockByte(byteNo)) return byteNo;
        throw EZIXException(20094,
                            "Cannot connect session. Maximum connections quantity exceeded or database is open in "
                            "single-user mode");
      },
      [&](int32_t slot) {
        try {
          // Runs only after the whole-file unlock failed. A failure here is swallowed so that the
          // unlock error is the one raised.
          FHandle->ReleaseOwnByte(slot);
        } catch (const std::exception&) {
          // The slot goes with the process.
        }
      });
}

template <typename TRelease>
void TZIXActiveSessionsFile::Disconnect(int32_t lockErrorCode, int32_t unlockErrorCode, TRelease release) {
  TZIXInternalDBDirectAccessFile& handle = Handle();
  // The outcome of the lock attempt is kept rather than thrown, so that release below still runs.
  bool locked = false;
  std::exception_ptr lockError;
  try {
    locked = TryUsingTimeOut([&] { return handle.LockFile(); }, ZIXStandardLockTries, ZIXStandardLockDelay);
  } catch (...) {
    lockError = std::current_exception();
  }
  // The bytes are this process's own: they go back whether or not the
  // whole-file lock was had.
  std::exception_ptr releaseError;
  try {
    release();
  } catch (...) {
    releaseError = std::current_exception();
  }
  bool unlocked = true;
  if (locked) {
    try {
      // The whole-file lock is handed back through the page manager only if it was actually had.
      unlocked = LPageManager->ReleaseOwnPageByte(handle.StartPageNo(), 0);
    } catch (...) {
      if (!releaseError) releaseError = std::current_exception();
    }
  }
  // Report order: the lock attempt's exception, then release's or the unlock's exception, then the
  // lock not had, then the failed unlock.
  if (lockError) std::rethrow_exception(lockError);
  if (releaseError) std::rethrow_exception(releaseError);
  if (!locked) throw EZIXException(lockErrorCode, "Cannot update sessions file: it is locked");
  if (!unlocked) RaiseCannotUnlock(unlockErrorCode);
}

void TZIXActiveSessionsFile::MultiUserDisconnect(int32_t sessionID) {
  if (!LPageManager->MultiUser()) return;
  Disconnect(MultiUserDisconnectLockError, 20096, [&] {
    // A false answer means this process did not hold that slot.
    if (!FHandle->ReleaseOwnByte(sessionID)) throw EZIXException(20095, "Cannot disconnect session");
  });
}

bool TZIXActiveSessionsFile::SingleUserConnect() {
  return UnderFileLock(
      SingleUserConnectLockError, 20240,
      [&] {
        // Any byte of the region held by another session answers False before anything is locked.
        if (FHandle->IsRegionLocked(0, FMaxSessionCount)) return false;
        // Another process came first: the region took back what it had.
        return FHandle->LockRegion(0, FMaxSessionCount);
      },
      [&](bool claimed) {
        if (claimed) ReleaseClaim();
      });
}

void TZIXActiveSessionsFile::SingleUserDisconnect() {
  Disconnect(SingleUserDisconnectLockError, 20241, [&] {
    if (!FHandle->ReleaseOwnRegion(0, FMaxSessionCount)) throw EZIXException(20095, "Cannot disconnect session");
  });
}

int32_t TZIXActiveSessionsFile::GetDBFileConnectionsCount() {
  return UnderFileLock(
      ConnectionsCountLockError, 30484,
      [&] {
        int32_t count = 0;
        // Adds one for each slot byte reported locked. The undo below is empty because counting
        // takes nothing.
        for (int32_t byteNo = 0; byteNo < FMaxSessionCount; ++byteNo) count += FHandle->IsByteLocked(byteNo);
        return count;
      },
      [](int32_t) {});
}
