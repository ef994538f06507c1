/*
 * Tracks, for each session and each table, how many shared and read-write locks the session holds
 * and which table state it loaded under them, and marks pages with that state or tests pages
 * against it. The manager turns a session ID into a vector index, the session info finds table
 * infos by a linear search behind a one-entry memo, and each table info counts its locks. When the
 * total lock count is zero at a lock or an unlock, the table info forgets the loaded state and the
 * under-lock check. Work-table brackets form a stack, and the table begun last supplies the state
 * that pages are compared with.
 */
#include "engine/storage/pages/ZIXDiskTablePagesCache.h"

#include <algorithm>

#include "engine/storage/pages/ZIXPage.h"
#include "engine/values/ZIXExcept.h"

// ------------------------------------------------------- TZIXDTPCTableInfo

void TZIXDTPCTableInfo::Clear() {
  IsMostUpdatedLoaded = false;
  TableState = -1;
  CheckedUnderLock = false;
}

// `count` is either the S or the RW counter, but the test adds both. Taking an RW lock while an S
// lock is held (S 1, RW 0) clears nothing, and only RW rises to 1.
void TZIXDTPCTableInfo::CountLock(int32_t& count) {
  // The first lock starts a new period: what was loaded before it may
  // have been changed by another process since.
  if (!IsTableLockedFromModification()) Clear();
  ++count;
}

void TZIXDTPCTableInfo::CountUnlock(int32_t& count) {
  // An unlock with the counter already at zero leaves it at zero, so the total never goes
  // negative. The state is forgotten only when neither counter remains: with S 1 and RW 1, an S
  // unlock leaves RW 1 and keeps the state.
  if (count > 0) --count;
  if (!IsTableLockedFromModification()) Clear();
}

void TZIXDTPCTableInfo::SetIsMostUpdatedLoaded(int32_t tableState) {
  // A later call with another state is ignored until Clear resets the flag, so pages marked with
  // the first state go on matching it.
  if (IsMostUpdatedLoaded) return;
  IsMostUpdatedLoaded = true;
  TableState = tableState;
}

// ----------------------------------------------------- TZIXDTPCSessionInfo

TZIXDTPCTableInfo& TZIXDTPCSessionInfo::FindTableInfo(int32_t tableID) {
  // A linear search over every info of the session; a hit also becomes the memo for the next
  // GetTableInfo.
  for (auto& info : FTableInfo)
    if (info->TableID == tableID) return *(LLastTableInfo = info.get());
  // Infos are only appended, and unique_ptr targets stay put when the vector reallocates, so
  // LLastTableInfo stays valid.
  FTableInfo.push_back(std::make_unique<TZIXDTPCTableInfo>(tableID));
  LLastTableInfo = FTableInfo.back().get();
  return *LLastTableInfo;
}

void TZIXDTPCSessionInfo::EndWorkWithTable(int32_t tableID) {
  // The brackets nest: the work that ends is the latest begun with the
  // table, the last of the list as a rule.
  auto latest = std::find(FWorkTableIDs.rbegin(), FWorkTableIDs.rend(), tableID);
  if (latest != FWorkTableIDs.rend()) FWorkTableIDs.erase(std::next(latest).base());
}

bool TZIXDTPCSessionInfo::GetWorkTableState(int32_t& workTableState) {
  // With no work begun, the answer is false and workTableState is left as the caller set it.
  if (FWorkTableIDs.empty()) return false;
  TZIXDTPCTableInfo& info = GetTableInfo(FWorkTableIDs.back());
  // The state is written even when the answer is false (for example -1 after a Clear), so callers
  // may use it only on true.
  workTableState = info.TableState;
  return info.IsTableLockedFromModification() && info.IsMostUpdatedLoaded;
}

// ------------------------------------------ TZIXDiskTablePagesCacheManager

TZIXDTPCSessionInfo& TZIXDiskTablePagesCacheManager::AddSessionInfo(int32_t sessionID) {
  // Session -2 maps to slot 0 and -1 to slot 1. The sum is taken in 64 bits, so INT32_MAX cannot
  // overflow it, and any ID below -2 gives a negative index and throws.
  int64_t index = int64_t(sessionID) + 2;
  if (index < 0) throw EZIXException(20186, "Invalid Session ID");
  while (int64_t(FSessionInfo.size()) <= index) FSessionInfo.push_back(std::make_unique<TZIXDTPCSessionInfo>());
  return *FSessionInfo[size_t(index)];
}

void TZIXDiskTablePagesCacheManager::TableIsSLocked(int32_t sessionID, int32_t tableID) {
  // The table info is created on the first lock, through GetTableInfo.
  GetSessionInfo(sessionID).GetTableInfo(tableID).TableIsSLocked();
}

void TZIXDiskTablePagesCacheManager::TableIsSUnlocked(int32_t sessionID, int32_t tableID) {
  GetSessionInfo(sessionID).GetTableInfo(tableID).TableIsSUnlocked();
}

void TZIXDiskTablePagesCacheManager::TableIsRWLocked(int32_t sessionID, int32_t tableID) {
  GetSessionInfo(sessionID).GetTableInfo(tableID).TableIsRWLocked();
}

void TZIXDiskTablePagesCacheManager::TableIsRWUnlocked(int32_t sessionID, int32_t tableID) {
  GetSessionInfo(sessionID).GetTableInfo(tableID).TableIsRWUnlocked();
}

void TZIXDiskTablePagesCacheManager::NoteCheckUnderLock(int32_t sessionID, int32_t tableID) {
  TZIXDTPCTableInfo& info = GetSessionInfo(sessionID).GetTableInfo(tableID);
  // A note taken while no S or RW lock is held is dropped, since the next lock would clear it
  // anyway.
  if (info.IsTableLockedFromModification()) info.CheckedUnderLock = true;
}

bool TZIXDiskTablePagesCacheManager::CheckedUnderLock(int32_t sessionID, int32_t tableID) {
  const TZIXDTPCTableInfo& info = GetSessionInfo(sessionID).GetTableInfo(tableID);
  // Both conditions are tested: the flag alone could outlive the lock only if Clear were skipped,
  // and the lock test keeps the answer tied to a lock still held.
  return info.CheckedUnderLock && info.IsTableLockedFromModification();
}

bool TZIXDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID) {
  return GetSessionInfo(sessionID).GetTableInfo(tableID).IsMostUpdatedLoaded;
}

TZIXDiskTablePagesCacheManager::TMostUpdatedLoad TZIXDiskTablePagesCacheManager::MostUpdatedLoad(int32_t sessionID,
                                                                                                int32_t tableID) {
  const TZIXDTPCTableInfo& info = GetSessionInfo(sessionID).GetTableInfo(tableID);
  // LoadedUnderLock can be true only while an S or RW lock is held. The unlock that removes the
  // last lock also clears Loaded.
  return {info.IsMostUpdatedLoaded, info.IsMostUpdatedLoaded && info.IsTableLockedFromModification()};
}

void TZIXDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID,
                                                            int32_t tableState) {
  GetSessionInfo(sessionID).GetTableInfo(tableID).SetIsMostUpdatedLoaded(tableState);
}

void TZIXDiskTablePagesCacheManager::BeginWorkWithTable(int32_t sessionID, int32_t tableID) {
  TZIXDTPCSessionInfo& session = GetSessionInfo(sessionID);
  // The table info is made before the table becomes the work table, so later state queries for it
  // find an entry.
  session.GetTableInfo(tableID);
  session.BeginWorkWithTable(tableID);
}

void TZIXDiskTablePagesCacheManager::EndWorkWithTable(int32_t sessionID, int32_t tableID) {
  // The begin made the table's info.
  GetSessionInfo(sessionID).EndWorkWithTable(tableID);
}

bool TZIXDiskTablePagesCacheManager::GetWorkTableState(int32_t sessionID, int32_t& workTableState) {
  return GetSessionInfo(sessionID).GetWorkTableState(workTableState);
}

bool TZIXDiskTablePagesCacheManager::IsPageValidForWorkTableState(int32_t sessionID, const TZIXPage& page) {
  int32_t workTableState = 0;
  int32_t pageTableState = 0;
  // All three must hold: a work state known under a lock, a state stored on the page for this
  // session, and equality. Work state 17 against page state 17 lets the page be used; a page
  // marked 16 under an earlier lock gives false and is checked again.
  return GetWorkTableState(sessionID, workTableState) && page.GetTableState(sessionID, pageTableState) &&
         pageTableState == workTableState;
}

void TZIXDiskTablePagesCacheManager::StorePageTableState(int32_t sessionID, TZIXPage& page) {
  int32_t workTableState = 0;
  // With no known state nothing is stored, and the page keeps any older mark, which only matches
  // if the same state comes back.
  if (GetWorkTableState(sessionID, workTableState)) page.SetTableState(sessionID, workTableState);
}
