/*
 * Coordinates table and record locks between sessions and processes through byte-range locks on a
 * locks file kept inside the database for each table. TZIXTableLocksFile maps each session and
 * lock type to one byte of that file and keeps one record-ID slot per session. Its whole-file lock
 * serves both as the guard around check-then-lock steps and as the exclusive table lock ltX
 * itself. TZIXTableLockList is each session's in-memory record of the locks it holds, counting
 * repeats and marking which entries own a physical byte. TZIXDatabaseTableLockManager joins the
 * two under its recursive section FCSect: it consults the list first, takes physical locks with
 * retries and pauses, and on release hands bytes over to weaker locks that relied on a stronger
 * one.
 */
#include "engine/storage/file/ZIXTableLocks.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/file/ZIXDiskEngine.h"
#include "engine/storage/pages/ZIXDiskFormat.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXInternalFiles.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Environment.h"

// Tries and delay used by the transaction steps AddRWLocksBeforeCommit and ClearTransactionLocks.
TZIXTransactionLockBudget TransactionLockBudget;

// True when every lock type compatible with a is also compatible with b, so a admits no more than
// b; by this test a type is stronger than itself, which is why callers exclude equal types.
bool IsLockStronger(TZIXLockType a, TZIXLockType b) {
  for (int type = 0; type < ZIXLockTypeCount; ++type)
    if (LocksCompatible[a][type] && !LocksCompatible[b][type]) return false;
  return true;
}

// ---------------------------------------------------------------------------
// TZIXTableLocksFile

TZIXTableLocksFile::TZIXTableLocksFile(TZIXDiskPageManager* pageManager) : LPageManager(pageManager) {}

TZIXTableLocksFile::~TZIXTableLocksFile() = default;

void TZIXTableLocksFile::Attach(std::unique_ptr<TZIXLockFileBytes> bytes) {
  FHandle = std::move(bytes);
  // The session count follows from the file's size, so it matches whatever count the file was
  // created with.
  FMaxSessionCount = FHandle->GetSize() / ZIXLockFileBytesPerSession;
}

void TZIXTableLocksFile::CloseFile() { FHandle.reset(); }

TZIXLockFileBytes& TZIXTableLocksFile::Handle(int32_t errorCode, const char* operation) {
  if (!FHandle) throw EZIXException(errorCode, "Nil pointer occured (%s)", {std::string(operation)});
  return *FHandle;
}

int32_t TZIXTableLocksFile::GetStartPageNo() { return Handle(10483, "GetStartPageNo").GetStartPageNo(); }

int32_t TZIXTableLocksFile::GetTableLockByteNo(int32_t sessionID, TZIXLockType lockType) const {
  // Bytes are grouped by lock type, one byte per session: with FMaxSessionCount 10, session 3
  // asking for the type whose value is 2 uses byte 23.
  return int32_t(lockType) * FMaxSessionCount + sessionID;
}

int32_t TZIXTableLocksFile::GetRecordLockByteNo(int32_t sessionID) const {
  // Record locks use the byte group of ltU, one byte per session.
  return int32_t(ltU) * FMaxSessionCount + sessionID;
}

int32_t TZIXTableLocksFile::GetRecordLockRecordIDByteNo(int32_t sessionID) const {
  // Each session owns a slot of sizeof(TZIXPageItemID) bytes for the ID of the record it locked,
  // at byte sizeof(TZIXPageItemID) × (sessionID + FMaxSessionCount).
  return int32_t(sizeof(TZIXPageItemID)) * (sessionID + FMaxSessionCount);
}

void TZIXTableLocksFile::CheckSessionID(int32_t sessionID) const {
  // Every byte operation goes through this check, since a session number past the count would land
  // in the next type's group.
  if (sessionID < 0 || sessionID >= FMaxSessionCount)
    throw EZIXException(20200,
                        "Cannot set table lock. Try to repair database or to increase number of allowed connections");
}

bool TZIXTableLocksFile::LockTable(int32_t sessionID, TZIXLockType lockType) {
  TZIXLockFileBytes& handle = Handle(10489, "LockTable");
  CheckSessionID(sessionID);
  // ltX has no byte of its own, since the whole-file lock stands for it, so both byte calls answer
  // false for it.
  if (lockType == ltX) return false;
  return handle.LockByte(GetTableLockByteNo(sessionID, lockType));
}

bool TZIXTableLocksFile::UnlockTable(int32_t sessionID, TZIXLockType lockType) {
  TZIXLockFileBytes& handle = Handle(10494, "UnlockTable");
  CheckSessionID(sessionID);
  if (lockType == ltX) return false;
  return handle.UnlockByte(GetTableLockByteNo(sessionID, lockType));
}

bool TZIXTableLocksFile::IsTableLockedByAnyOtherSession(int32_t sessionID, TZIXLockType lockType) {
  TZIXLockFileBytes& handle = Handle(10490, "IsTableLockedByAnyOtherSession");
  if (lockType == ltX) return false;
  const int32_t group = GetTableLockByteNo(0, lockType);
  // Probes the group on both sides of the caller's own byte: with FMaxSessionCount 8 and session
  // 3, bytes group to group+2, then the 4 bytes group+4 to group+7. Session 0 skips the first
  // probe and the last session skips the second.
  if (sessionID > 0 && handle.IsRegionLocked(group, sessionID)) return true;
  const int32_t after = FMaxSessionCount - sessionID - 1;
  return after > 0 && handle.IsRegionLocked(group + sessionID + 1, after);
}

bool TZIXTableLocksFile::IsTableLockAllowed(int32_t sessionID, TZIXLockType lockType, bool allowXIRWAfterSIRW) {
  // Each held type that conflicts with the requested one is probed across the other sessions; the
  // ltX round always passes here because ltX owns no byte.
  for (int held = ltIS; held <= ltX; ++held) {
    const TZIXLockType heldType = TZIXLockType(held);
    if (LocksCompatible[heldType][lockType]) continue;
    // With the allowance, a request for ltXIRW is not refused because other sessions hold ltSIRW.
    if (allowXIRWAfterSIRW && lockType == ltXIRW && heldType == ltSIRW) continue;
    if (IsTableLockedByAnyOtherSession(sessionID, heldType)) return false;
  }
  return true;
}

bool TZIXTableLocksFile::LockRecord(int32_t sessionID, const TZIXPageItemID& recordID) {
  TZIXLockFileBytes& handle = Handle(10491, "LockRecord");
  CheckSessionID(sessionID);
  // The byte is taken before the slot is written; the manager holds the whole-file lock around
  // both, so a reader under that lock never sees the byte with an old slot.
  if (!handle.LockByte(GetRecordLockByteNo(sessionID))) return false;
  uint8_t slot[sizeof(TZIXPageItemID)];
  // Copies: the packed record ID's fields may lie misaligned.
  StoreValue<int32_t>(slot, int32_t{recordID.PageNo});
  StoreValue<uint16_t>(slot + sizeof(int32_t), uint16_t{recordID.PageItemNo});
  handle.WriteBuffer(slot, int32_t(sizeof(slot)), GetRecordLockRecordIDByteNo(sessionID));
  return true;
}

bool TZIXTableLocksFile::UnlockRecord(int32_t sessionID, const TZIXPageItemID&) {
  TZIXLockFileBytes& handle = Handle(10492, "UnlockRecord");
  CheckSessionID(sessionID);
  // Only the byte is freed; the slot keeps the old ID, which readers ignore because they read only
  // slots whose byte is locked.
  return handle.UnlockByte(GetRecordLockByteNo(sessionID));
}

bool TZIXTableLocksFile::IsRecordLockedByAnyOtherSession(int32_t sessionID, const TZIXPageItemID& recordID) {
  TZIXLockFileBytes& handle = Handle(10493, "IsRecordLockedByAnyOtherSession");
  // One probe of the other sessions' ltU group avoids reading any slot when no other session holds
  // a record.
  if (!IsTableLockedByAnyOtherSession(sessionID, ltU)) return false;
  for (int32_t other = 0; other < FMaxSessionCount; ++other) {
    if (other == sessionID || !handle.IsRegionLocked(GetRecordLockByteNo(other), 1)) continue;
    uint8_t slot[sizeof(TZIXPageItemID)];
    handle.ReadBuffer(slot, int32_t(sizeof(slot)), GetRecordLockRecordIDByteNo(other));
    // The fields are read back from the unaligned slot in the same layout LockRecord wrote them.
    const TZIXPageItemID held{LoadValue<int32_t>(slot), LoadValue<uint16_t>(slot + sizeof(int32_t))};
    if (held == recordID) return true;
  }
  return false;
}

bool TZIXTableLocksFile::LockFile() { return Handle(10489, "LockFile").LockFile(); }

bool TZIXTableLocksFile::UnlockFile() { return Handle(10494, "UnlockFile").UnlockFile(); }

// ---------------------------------------------------------------------------
// TZIXTableLockList

bool TZIXTableLockList::FindLock(TZIXLockType lockType, int32_t locksFilePageNo, int32_t& itemNo) const {
  // Matches on type and table only, ignoring the XIRW-after-SIRW flag; itemNo is -1 on a miss.
  for (itemNo = 0; itemNo < Count(); ++itemNo) {
    const TZIXTableLock& lock = FLockList[size_t(itemNo)];
    if (lock.LockType == lockType && lock.LocksFilePageNo == locksFilePageNo) return true;
  }
  itemNo = -1;
  return false;
}

bool TZIXTableLockList::FindLock(TZIXLockType lockType, int32_t locksFilePageNo, bool isXIRWAfterSIRWAllowed,
                                 int32_t& itemNo) const {
  for (itemNo = 0; itemNo < Count(); ++itemNo) {
    const TZIXTableLock& lock = FLockList[size_t(itemNo)];
    // Also matches the flag, so that LockRecord can pick out an ltXIRW taken without the
    // allowance.
    if (lock.LockType == lockType && lock.LocksFilePageNo == locksFilePageNo &&
        lock.IsXIRWAfterSIRWAllowed == isXIRWAfterSIRWAllowed)
      return true;
  }
  itemNo = -1;
  return false;
}

bool TZIXTableLockList::LockExists(TZIXLockType lockType, int32_t locksFilePageNo) const {
  int32_t itemNo;
  return FindLock(lockType, locksFilePageNo, itemNo);
}

bool TZIXTableLockList::LockExists(TZIXLockType lockType, int32_t locksFilePageNo, bool isXIRWAfterSIRWAllowed) const {
  int32_t itemNo;
  return FindLock(lockType, locksFilePageNo, isXIRWAfterSIRWAllowed, itemNo);
}

void TZIXTableLockList::AddLock(TZIXLockType lockType, int32_t locksFilePageNo, bool hasPhysicalLock,
                                bool isXIRWAfterSIRWAllowed, const TZIXPageItemID& recordID) {
  int32_t itemNo;
  if (FindLock(lockType, locksFilePageNo, itemNo)) {
    // A repeat only counts up, and the first entry's flags and record ID stay, so there is one
    // entry per type and table.
    ++FLockList[size_t(itemNo)].LockCount;
    return;
  }
  FLockList.push_back({lockType, locksFilePageNo, 1, hasPhysicalLock, isXIRWAfterSIRWAllowed, recordID});
}

void TZIXTableLockList::RemoveLock(TZIXLockType lockType, int32_t locksFilePageNo, bool ignoreCount,
                                   bool& hasPhysicalLock) {
  int32_t itemNo;
  if (!FindLock(lockType, locksFilePageNo, itemNo))
    throw EZIXException(20202, "Cannot remove table lock. Lock not found");
  TZIXTableLock& lock = FLockList[size_t(itemNo)];
  --lock.LockCount;
  hasPhysicalLock = false;
  // hasPhysicalLock is reported only when the entry goes, so a counted repeat never releases the
  // byte; ignoreCount removes the entry whatever its count.
  if (lock.LockCount > 0 && !ignoreCount) return;
  hasPhysicalLock = lock.HasPhysicalLock;
  FLockList.erase(FLockList.begin() + itemNo);
}

// Puts back a snapshot taken before RemoveLock, replacing the entry when a count was left on it,
// so a failed release leaves the list as it was.
void TZIXTableLockList::RestoreLock(const TZIXTableLock& lock) {
  int32_t itemNo;
  if (FindLock(lock.LockType, lock.LocksFilePageNo, itemNo))
    FLockList[size_t(itemNo)] = lock;
  else
    FLockList.push_back(lock);
}

bool TZIXTableLockList::StrongerLockExists(TZIXLockType lockType, int32_t locksFilePageNo) const {
  for (const TZIXTableLock& lock : FLockList)
    if (lock.LocksFilePageNo == locksFilePageNo && lock.LockType != lockType && lock.LockType != ltU &&
        IsLockStronger(lock.LockType, lockType))
      return true;
  return false;
}

bool TZIXTableLockList::IsWeakerNonPhysicalLock(int32_t itemNo, TZIXLockType lockType) const {
  const TZIXTableLock& lock = FLockList[size_t(itemNo)];
  // True for an entry that rode on a stronger lock without a byte of its own and is weaker than
  // lockType, that is, one that needs a byte when lockType goes.
  return !lock.HasPhysicalLock && IsLockStronger(lockType, lock.LockType);
}

// ---------------------------------------------------------------------------
// TZIXDatabaseTableLockManager

namespace {

// Runs action under the whole-file lock the caller took, and releases that
// lock after it, also when action raises.
template <typename TAction>
bool ReleasingFileLock(TZIXTableLocksFile& file, TAction action) {
  bool result = false;
  try {
    result = action();
  } catch (...) {
    file.UnlockFile();
    throw;
  }
  file.UnlockFile();
  return result;
}

}  // namespace

// Holds FCSect for a scope unless the caller holds it already.
class TZIXDatabaseTableLockManager::TSectionHold {
 public:
  // With noThreadLock the caller already holds FCSect, and the hold then neither locks nor unlocks
  // it.
  TSectionHold(TZIXDatabaseTableLockManager& owner, bool noThreadLock) : FOwner(owner), FTaken(!noThreadLock) {
    if (FTaken) FOwner.Lock();
  }
  TSectionHold(const TSectionHold&) = delete;
  TSectionHold& operator=(const TSectionHold&) = delete;
  ~TSectionHold() {
    if (FTaken) FOwner.Unlock();
  }

 private:
  TZIXDatabaseTableLockManager& FOwner;
  bool FTaken;
};

// A negative session count gives no lists, so every session ID is then out of range.
TZIXDatabaseTableLockManager::TZIXDatabaseTableLockManager(int32_t maxSessionCount, TZIXDiskPageManager* pageManager,
                                                           TLocksFileOpener opener)
    : FSessionLockList(size_t(std::max(maxSessionCount, 0))), LPageManager(pageManager), FOpener(std::move(opener)) {}

TZIXDatabaseTableLockManager::~TZIXDatabaseTableLockManager() = default;

void TZIXDatabaseTableLockManager::Close() {
  std::lock_guard<std::recursive_mutex> guard(FCSect);
  // Close releases nothing; it only refuses with 20201 while any session still holds a lock.
  for (const auto& list : FSessionLockList)
    if (list.Count() > 0) throw EZIXException(20201, "Some table locks still exist");
}

const TZIXTableLockList& TZIXDatabaseTableLockManager::SessionLocks(int32_t sessionID) const {
  // The same range check and error as the locks file's, so a bad session ID fails before any
  // lookup.
  if (sessionID < 0 || sessionID >= MaxSessionCount())
    throw EZIXException(20200,
                        "Cannot set table lock. Try to repair database or to increase number of allowed connections");
  return FSessionLockList[size_t(sessionID)];
}

bool TZIXDatabaseTableLockManager::HoldsLockUntilTransactionEnd(int32_t sessionID, TZIXTableLocksFile& tableLocksFile) {
  TSectionHold hold(*this, false);
  const TZIXTableLockList& list = SessionLocks(sessionID);
  const int32_t table = tableLocksFile.GetStartPageNo();
  return list.LockExists(ltXIRW, table) || list.LockExists(ltRW, table) || list.LockExists(ltX, table);
}

bool TZIXDatabaseTableLockManager::HoldsRecordLock(int32_t sessionID, TZIXTableLocksFile& tableLocksFile) {
  TSectionHold hold(*this, false);
  return SessionLocks(sessionID).LockExists(ltU, tableLocksFile.GetStartPageNo());
}

bool TZIXDatabaseTableLockManager::HasLocks(int32_t sessionID) {
  TSectionHold hold(*this, false);
  return SessionLocks(sessionID).Count() > 0;
}

TZIXTableLockList& TZIXDatabaseTableLockManager::List(int32_t sessionID) {
  // Reuses SessionLocks' range check for the list the lock calls change.
  return const_cast<TZIXTableLockList&>(SessionLocks(sessionID));
}

// In an exclusive database LockTable and UnlockTable answer true at once and keep no list entries.
bool TZIXDatabaseTableLockManager::IsExclusive() const { return LPageManager && LPageManager->Exclusive(); }

int32_t TZIXDatabaseTableLockManager::RandomisedDelay(int32_t delayMS) const {
  const int32_t half = delayMS / 2;
  // Example: delayMS 100 gives 50 plus RandomBelow(50), while delayMS 1 gives half 0 and no random
  // part, so no pause.
  return half + (half > 0 ? int32_t(RandomBelow(uint64_t(half))) : 0);
}

void TZIXDatabaseTableLockManager::Pause(int32_t milliseconds, bool noThreadLock) {
  // Other threads of the process lock and unlock meanwhile.
  if (!noThreadLock) Unlock();
  // With noThreadLock the caller's hold on FCSect stays through the sleep.
  Environment().Sleep(milliseconds);
  if (!noThreadLock) Lock();
}

bool TZIXDatabaseTableLockManager::TryTableLock(int32_t sessionID, TZIXLockType lockType, TZIXTableLocksFile& file,
                                                bool allowXIRWAfterSIRW) {
  // The whole-file lock makes the compatibility check and the byte lock one step for other
  // processes.
  if (!file.LockFile()) return false;
  bool granted = false;
  try {
    if (file.IsTableLockAllowed(sessionID, lockType, allowXIRWAfterSIRW)) {
      if (lockType != ltX && !file.LockTable(sessionID, lockType))
        throw EZIXException(20203, "Cannot set table lock");
      granted = true;
    }
  } catch (...) {
    file.UnlockFile();
    throw;
  }
  // A granted ltX keeps the whole-file lock, which is the exclusive lock; every other outcome
  // releases it.
  if (!(granted && lockType == ltX)) file.UnlockFile();
  return granted;
}

bool TZIXDatabaseTableLockManager::LockTable(int32_t sessionID, TZIXLockType lockType,
                                             TZIXTableLocksFile& tableLocksFile, int32_t tryCount, int32_t delayMS,
                                             bool noThreadLock, bool allowXIRWAfterSIRW) {
  if (IsExclusive()) return true;
  TSectionHold hold(*this, noThreadLock);
  TZIXTableLockList& list = List(sessionID);
  const int32_t table = tableLocksFile.GetStartPageNo();
  if (list.LockExists(lockType, table)) {
    // ltSIRW is not counted up: a second request answers false and leaves the existing entry
    // untouched.
    if (lockType == ltSIRW) return false;
    list.AddLock(lockType, table, true, allowXIRWAfterSIRW);
    return true;
  }
  if (list.StrongerLockExists(lockType, table)) {
    // A lock covered by a stronger one of the session's own needs no byte; the entry is marked
    // non-physical so that releasing the stronger lock hands a byte over to it.
    list.AddLock(lockType, table, false, allowXIRWAfterSIRW);
    return true;
  }
  // A tryCount of 0 or less makes no attempt and answers false.
  for (int32_t attempt = 0; attempt < tryCount; ++attempt) {
    if (TryTableLock(sessionID, lockType, tableLocksFile, allowXIRWAfterSIRW)) {
      list.AddLock(lockType, table, true, allowXIRWAfterSIRW);
      // What the session reads next must not be a dead writer's half
      // commit: a journal it left is rolled back first.
      if (LPageManager) LPageManager->CheckJournal();
      return true;
    }
    // Randomised pauses keep competing processes from retrying in step.
    Pause(RandomisedDelay(delayMS), noThreadLock);
  }
  return false;
}

bool TZIXDatabaseTableLockManager::TakeFileLock(TZIXTableLocksFile& file, int32_t tryCount) {
  for (int32_t attempt = 0; attempt < tryCount; ++attempt) {
    if (file.LockFile()) return true;
    Pause(ZIXStandardLockDelay, false);
  }
  return false;
}

bool TZIXDatabaseTableLockManager::HandOverToWeakerLocks(int32_t sessionID, TZIXLockType lockType,
                                                         TZIXTableLocksFile& file) {
  TZIXTableLockList& list = List(sessionID);
  const int32_t table = file.GetStartPageNo();
  bool result = true;
  for (int32_t itemNo = 0; itemNo < list.Count(); ++itemNo) {
    const TZIXTableLock& lock = list.Item(itemNo);
    if (lock.LocksFilePageNo != table || !list.IsWeakerNonPhysicalLock(itemNo, lockType)) continue;
    // A record lock takes its slot as well, so that others see which
    // record it is.
    result = lock.LockType == ltU ? file.LockRecord(sessionID, lock.RecordID) : file.LockTable(sessionID, lock.LockType);
    // Entries that get their byte are marked physical, so that their own later release unlocks it.
    if (result) list.SetPhysicalLock(itemNo);
  }
  return result;
}

bool TZIXDatabaseTableLockManager::HasWeakerNonPhysicalLock(int32_t sessionID, TZIXLockType lockType,
                                                            TZIXTableLocksFile& file) {
  const TZIXTableLockList& list = List(sessionID);
  const int32_t table = file.GetStartPageNo();
  for (int32_t itemNo = 0; itemNo < list.Count(); ++itemNo)
    if (list.Item(itemNo).LocksFilePageNo == table && list.IsWeakerNonPhysicalLock(itemNo, lockType)) return true;
  return false;
}

bool TZIXDatabaseTableLockManager::ReleaseTableLock(int32_t sessionID, TZIXLockType lockType,
                                                    TZIXTableLocksFile& file) {
  // The exclusive lock is the whole-file lock itself: it is held already,
  // and stays held when the hand-over fails or raises.
  if (lockType == ltX) return HandOverToWeakerLocks(sessionID, lockType, file) && file.UnlockFile();
  // An ltU release always takes the whole-file lock, the lock that record readers hold while they
  // read slots.
  if (lockType != ltU && !HasWeakerNonPhysicalLock(sessionID, lockType, file)) {
    // Nothing to hand over: a byte that only goes needs no whole-file
    // lock (see the lock rules).
    if (!file.UnlockTable(sessionID, lockType)) throw EZIXException(20204, "Cannot unlock table");
    return true;
  }
  // When the whole-file lock cannot be had in ZIXStandardLockTries attempts, nothing is released
  // and the caller restores its entry.
  if (!TakeFileLock(file, ZIXStandardLockTries)) return false;
  return ReleasingFileLock(file, [&] {
    if (!HandOverToWeakerLocks(sessionID, lockType, file)) return false;
    if (!file.UnlockTable(sessionID, lockType)) throw EZIXException(20204, "Cannot unlock table");
    return true;
  });
}

bool TZIXDatabaseTableLockManager::UnlockTable(int32_t sessionID, TZIXLockType lockType,
                                               TZIXTableLocksFile& tableLocksFile, bool ignoreIfNoLock,
                                               bool ignoreCount) {
  if (IsExclusive()) return true;
  TSectionHold hold(*this, false);
  TZIXTableLockList& list = List(sessionID);
  const int32_t table = tableLocksFile.GetStartPageNo();
  int32_t itemNo;
  // Without ignoreIfNoLock a missing lock goes on to RemoveLock, which throws 20202.
  if (!list.FindLock(lockType, table, itemNo) && ignoreIfNoLock) return true;
  // The entry is copied before RemoveLock changes or erases it, so that a failed release can put
  // it back.
  const TZIXTableLock removed = itemNo >= 0 ? list.Item(itemNo) : TZIXTableLock{};
  bool hasPhysicalLock = false;
  list.RemoveLock(lockType, table, ignoreCount, hasPhysicalLock);
  // Only the last release of an entry that owns a byte touches the file; counted repeats and
  // non-physical entries end here.
  if (!hasPhysicalLock) return true;
  // Weaker locks get their bytes before this one goes, in the same section
  // of the whole-file lock, so that other processes never see a gap; when
  // they cannot, nothing is released.
  const bool result = ReleaseTableLock(sessionID, lockType, tableLocksFile);
  if (!result) list.RestoreLock(removed);
  return result;
}

bool TZIXDatabaseTableLockManager::TryRecordLock(int32_t sessionID, TZIXTableLocksFile& file,
                                                 const TZIXPageItemID& recordID) {
  if (!file.LockFile()) return false;
  return ReleasingFileLock(file, [&] {
    if (file.IsRecordLockedByAnyOtherSession(sessionID, recordID)) return false;
    if (!file.LockRecord(sessionID, recordID)) throw EZIXException(20205, "Cannot lock record");
    return true;
  });
}

bool TZIXDatabaseTableLockManager::LockRecord(int32_t sessionID, TZIXTableLocksFile& tableLocksFile,
                                              const TZIXPageItemID& recordID, int32_t tryCount, int32_t delayMS) {
  TSectionHold hold(*this, false);
  TZIXTableLockList& list = List(sessionID);
  const int32_t table = tableLocksFile.GetStartPageNo();
  // One record lock per session and table: the slot holds a single record ID, so a second
  // LockRecord answers false.
  if (list.LockExists(ltU, table)) return false;
  // Under its own ltX, or an ltXIRW taken without the XIRW-after-SIRW allowance, the record needs
  // no byte and gets a non-physical entry.
  if (list.LockExists(ltX, table) || list.LockExists(ltXIRW, table, false)) {
    list.AddLock(ltU, table, false, false, recordID);
    return true;
  }
  const int64_t start = Environment().MonotonicMilliseconds();
  // Besides the try count, the loop stops once the total wait reaches tryCount × delayMS: with 5
  // tries of 100 ms it gives up after 500 ms of monotonic time, even with tries left, when the
  // sleeps ran long.
  const int64_t limit = int64_t(tryCount) * delayMS;
  for (int32_t attempt = 0; attempt < tryCount; ++attempt) {
    if (TryRecordLock(sessionID, tableLocksFile, recordID)) {
      list.AddLock(ltU, table, true, false, recordID);
      return true;
    }
    Pause(delayMS, false);
    if (Environment().MonotonicMilliseconds() - start >= limit) break;
  }
  return false;
}

bool TZIXDatabaseTableLockManager::UnlockRecord(int32_t sessionID, TZIXTableLocksFile& tableLocksFile,
                                                const TZIXPageItemID& recordID) {
  TSectionHold hold(*this, false);
  TZIXTableLockList& list = List(sessionID);
  const int32_t table = tableLocksFile.GetStartPageNo();
  int32_t itemNo;
  // A session with no record lock on the table answers false.
  if (!list.FindLock(ltU, table, itemNo)) return false;
  const TZIXTableLock removed = list.Item(itemNo);
  bool hasPhysicalLock = false;
  list.RemoveLock(ltU, table, false, hasPhysicalLock);
  if (!hasPhysicalLock) return true;
  // Without the whole-file lock the entry is put back and the byte stays held.
  if (!TakeFileLock(tableLocksFile, ZIXStandardLockTries)) {
    list.RestoreLock(removed);
    return false;
  }
  // Once the file lock is held, failing to free the byte raises 20206, and by then the entry is
  // already gone from the list.
  if (!ReleasingFileLock(tableLocksFile, [&] { return tableLocksFile.UnlockRecord(sessionID, recordID); })) throw EZIXException(20206, "Cannot unlock record");
  return true;
}

bool TZIXDatabaseTableLockManager::IsRecordLocked(int32_t sessionID, TZIXTableLocksFile& tableLocksFile,
                                                  const TZIXPageItemID& recordID) {
  TSectionHold hold(*this, false);
  // Under its own exclusive lock (whose whole-file lock it holds) no other
  // session can hold a record of the table.
  if (List(sessionID).LockExists(ltX, tableLocksFile.GetStartPageNo())) return false;
  // When the whole-file lock cannot be had in ZIXRecordProbeTries attempts, the record is treated
  // as locked.
  if (!TakeFileLock(tableLocksFile, ZIXRecordProbeTries)) return true;
  return ReleasingFileLock(tableLocksFile,
                           [&] { return tableLocksFile.IsRecordLockedByAnyOtherSession(sessionID, recordID); });
}

std::unique_ptr<TZIXTableLocksFile> TZIXDatabaseTableLockManager::OpenLocksFile(int32_t startPageNo) {
  // An opener given at construction replaces the default, which opens a file on the same page
  // manager.
  if (FOpener) return FOpener(startPageNo);
  auto file = std::make_unique<TZIXTableLocksFile>(LPageManager);
  file->OpenFile(startPageNo);
  return file;
}

bool TZIXDatabaseTableLockManager::AddRWLocksBeforeCommit(int32_t sessionID) {
  TSectionHold hold(*this, false);
  TZIXTableLockList& list = List(sessionID);
  if (list.Count() == 0) return true;
  std::vector<int32_t> changedTables;
  for (int32_t itemNo = 0; itemNo < list.Count(); ++itemNo)
    if (list.Item(itemNo).LockType == ltXIRW) changedTables.push_back(list.Item(itemNo).LocksFilePageNo);
  std::vector<std::unique_ptr<TZIXTableLocksFile>> taken;
  bool granted = true;
  for (int32_t table : changedTables) {
    // Tables already covered by ltRW or a stronger lock get nothing new.
    if (list.LockExists(ltRW, table) || list.StrongerLockExists(ltRW, table)) continue;
    std::unique_ptr<TZIXTableLocksFile> file = OpenLocksFile(table);
    // noThreadLock is true because this method's hold already has FCSect.
    granted = LockTable(sessionID, ltRW, *file, TransactionLockBudget.Tries, TransactionLockBudget.Delay, true, true);
    if (!granted) break;
    // The files stay open so that the same objects can release these locks if a later table fails.
    taken.push_back(std::move(file));
  }
  if (granted) return true;
  // Only what this step took goes back; ltRW locks the session took for
  // itself stay until its transaction ends.
  for (const auto& file : taken) {
    UnlockTable(sessionID, ltRW, *file, false, false);
    // If an ltRW entry for the table survives the unlock, 20234 is raised.
    if (list.LockExists(ltRW, file->GetStartPageNo())) throw EZIXException(20234, "Some table locks still exist");
  }
  return false;
}

bool TZIXDatabaseTableLockManager::ClearTransactionLocks(int32_t sessionID) {
  TSectionHold hold(*this, false);
  TZIXTableLockList& list = List(sessionID);
  std::vector<int32_t> recordLockedTables;
  for (int32_t itemNo = 0; itemNo < list.Count(); ++itemNo)
    if (list.Item(itemNo).LockType == ltU) recordLockedTables.push_back(list.Item(itemNo).LocksFilePageNo);
  // A table with a record lock still held stays protected after the
  // transaction; a second transaction end finds its ltSIRW already there.
  for (int32_t table : recordLockedTables) {
    if (list.LockExists(ltSIRW, table)) continue;
    std::unique_ptr<TZIXTableLocksFile> file = OpenLocksFile(table);
    // A table whose ltSIRW cannot be had fails the whole step before any transaction lock is
    // released.
    if (!LockTable(sessionID, ltSIRW, *file, TransactionLockBudget.Tries, TransactionLockBudget.Delay, true, true))
      return false;
  }
  for (int32_t itemNo = 0; itemNo < list.Count();) {
    // A copy, because UnlockTable erases the entry it would refer to.
    const TZIXTableLock lock = list.Item(itemNo);
    if (lock.LockType != ltXIRW && lock.LockType != ltRW) {
      ++itemNo;
      continue;
    }
    std::unique_ptr<TZIXTableLocksFile> file = OpenLocksFile(lock.LocksFilePageNo);
    // ignoreCount drops the entry whatever its count, so repeated transaction locks go in one
    // call; on a failure the remaining locks stay.
    if (!UnlockTable(sessionID, lock.LockType, *file, false, true)) return false;
    // The scan restarts from the front because the erase shifted the items after it.
    itemNo = 0;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The locks file in the database

namespace {

// The bytes of a direct-access internal file of the database.
class TDirectAccessLockBytes : public TZIXLockFileBytes {
 public:
  // Forwards each byte operation to the direct-access internal file it owns.
  explicit TDirectAccessLockBytes(std::unique_ptr<TZIXInternalDBDirectAccessFile> file) : FFile(std::move(file)) {}

  int32_t GetStartPageNo() override { return FFile->StartPageNo(); }
  int32_t GetSize() override { return FFile->GetSize(); }
  bool LockFile() override { return FFile->LockFile(); }
  bool UnlockFile() override { return FFile->UnlockFile(); }
  bool LockByte(int32_t byteNo) override { return FFile->LockByte(byteNo); }
  bool UnlockByte(int32_t byteNo) override { return FFile->UnlockByte(byteNo); }
  bool IsRegionLocked(int32_t byteNo, int32_t byteCount) override { return FFile->IsRegionLocked(byteNo, byteCount); }
  void ReadBuffer(void* buffer, int32_t count, int32_t position) override { FFile->ReadBuffer(buffer, count, position); }
  void WriteBuffer(const void* buffer, int32_t count, int32_t position) override {
    FFile->WriteBuffer(buffer, count, position);
  }

  TZIXInternalDBDirectAccessFile& File() { return *FFile; }

 private:
  std::unique_ptr<TZIXInternalDBDirectAccessFile> FFile;
};

}  // namespace

TZIXDiskPageManager& TZIXTableLocksFile::PageManager() {
  // Creating, opening and deleting need the page manager, and without one they raise 10483.
  if (!LPageManager) throw EZIXException(10483, "Nil pointer occured");
  return *LPageManager;
}

int32_t TZIXTableLocksFile::CreateFile(int32_t maxSessionCount) {
  auto file = std::make_unique<TZIXInternalDBDirectAccessFile>(PageManager(), ptTableLocksPage);
  // The size is ZIXLockFileBytesPerSession per session, the same ratio Attach and OpenFile divide
  // by to get the count back.
  file->CreateFile(ZIXLockFileBytesPerSession * maxSessionCount);
  FHandle = std::make_unique<TDirectAccessLockBytes>(std::move(file));
  FMaxSessionCount = maxSessionCount;
  return FHandle->GetStartPageNo();
}

void TZIXTableLocksFile::OpenFile(int32_t startPageNo) {
  TZIXDirectAccessLayout layout;
  OpenFile(startPageNo, layout);
}

void TZIXTableLocksFile::OpenFile(int32_t startPageNo, TZIXDirectAccessLayout& layout) {
  auto file = std::make_unique<TZIXInternalDBDirectAccessFile>(PageManager(), ptTableLocksPage);
  // An empty layout is filled from the file and handed back so that the caller can pass it to
  // later opens; a given layout is used as it is.
  if (layout.Pages.empty()) {
    file->OpenFile(startPageNo);
    layout = file->Layout();
  } else {
    file->OpenFile(startPageNo, layout);
  }
  FHandle = std::make_unique<TDirectAccessLockBytes>(std::move(file));
  // The session count follows from the layout's stored size.
  FMaxSessionCount = layout.StoredSize / ZIXLockFileBytesPerSession;
}

void TZIXTableLocksFile::DeleteFile() {
  // The start page is read while the file is open, since GetStartPageNo raises 10483 once the file
  // is closed.
  const int32_t startPageNo = GetStartPageNo();
  CloseFile();
  // After the handle is gone, a separate file object deletes the chain by its start page.
  TZIXInternalDBDirectAccessFile(PageManager(), ptTableLocksPage).DeleteFile(startPageNo);
}
