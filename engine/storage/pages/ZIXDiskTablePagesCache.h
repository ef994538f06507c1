// Per-session table state that lets cached pages skip their check.
//
// In multi-user mode another process may change and commit a page that
// this process holds in its cache; comparing each page's State with the file
// on every access would be safe but slow. While a session holds a shared or
// read-write lock on a table, no other process can change that table, so
// the table state the session read under that lock stays current: pages
// checked during that time carry the state for the session
// (TZIXPage::SetTableState) and are used without another check while it is
// still the session's current work table state. When the session's last
// such lock on the table goes, the state is forgotten and pages are checked
// again. The disk page manager owns one manager; its callers hold the
// database lock, so nothing here locks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TZIXPage;

// One session's locks on one table and the table state read under them.
class TZIXDTPCTableInfo {
 public:
  explicit TZIXDTPCTableInfo(int32_t tableID) : TableID(tableID) {}

  void TableIsSLocked() { CountLock(TableSLockCount); }
  void TableIsSUnlocked() { CountUnlock(TableSLockCount); }
  void TableIsRWLocked() { CountLock(TableRWLockCount); }
  void TableIsRWUnlocked() { CountUnlock(TableRWLockCount); }
  // Keeps the first state loaded under the current locks.
  void SetIsMostUpdatedLoaded(int32_t tableState);
  bool IsTableLockedFromModification() const { return TableSLockCount + TableRWLockCount > 0; }
  // Forgets the loaded state.
  void Clear();

  int32_t TableID;
  int32_t TableSLockCount = 0;
  int32_t TableRWLockCount = 0;
  bool IsMostUpdatedLoaded = false;
  int32_t TableState = -1;  // -1: unknown
  // After one of the current locks was granted, the file's State was
  // looked at (TZIXDiskPageManager::CheckJournal): pages of the table read
  // or checked since that look's view generation began are the file's.
  bool CheckedUnderLock = false;

 private:
  void CountLock(int32_t& count);
  void CountUnlock(int32_t& count);
};

// One session's tables, and the tables it is working with now.
class TZIXDTPCSessionInfo {
 public:
  // The table's info, appended on first use. A statement asks for one
  // table several times a row: the last one found is tried first (infos
  // are never removed, so the pointer stays good).
  TZIXDTPCTableInfo& GetTableInfo(int32_t tableID) {
    if (LLastTableInfo != nullptr && LLastTableInfo->TableID == tableID) return *LLastTableInfo;
    return FindTableInfo(tableID);
  }
  void BeginWorkWithTable(int32_t tableID) { FWorkTableIDs.push_back(tableID); }
  void EndWorkWithTable(int32_t tableID);
  // The state of the table begun last; True when it is locked against
  // change and its state was loaded under that lock.
  bool GetWorkTableState(int32_t& workTableState);

 private:
  TZIXDTPCTableInfo& FindTableInfo(int32_t tableID);

  std::vector<std::unique_ptr<TZIXDTPCTableInfo>> FTableInfo;
  TZIXDTPCTableInfo* LLastTableInfo = nullptr;  // one of FTableInfo
  std::vector<int32_t> FWorkTableIDs;  // most recent last
};

class TZIXDiskTablePagesCacheManager {
 public:
  // Called after each successful shared (ltS) or read-write (ltRW) table
  // lock and unlock; other lock types are not counted.
  void TableIsSLocked(int32_t sessionID, int32_t tableID);
  void TableIsSUnlocked(int32_t sessionID, int32_t tableID);
  void TableIsRWLocked(int32_t sessionID, int32_t tableID);
  void TableIsRWUnlocked(int32_t sessionID, int32_t tableID);
  bool GetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID);
  // Called after a shared or read-write lock whose grant looked at the
  // file's State; CheckedUnderLock answers True until the session's last
  // such lock on the table goes.
  void NoteCheckUnderLock(int32_t sessionID, int32_t tableID);
  bool CheckedUnderLock(int32_t sessionID, int32_t tableID);
  // Whether loaded, and whether loaded under the session's locks on the
  // table, which it still holds: one look-up, as a change asks at every row.
  struct TMostUpdatedLoad {
    bool Loaded;
    bool LoadedUnderLock;
  };
  TMostUpdatedLoad MostUpdatedLoad(int32_t sessionID, int32_t tableID);
  void SetIsMostUpdatedLoaded(int32_t sessionID, int32_t tableID, int32_t tableState);
  // Bracket every multi-user read of a table, inside its lock.
  void BeginWorkWithTable(int32_t sessionID, int32_t tableID);
  void EndWorkWithTable(int32_t sessionID, int32_t tableID);
  bool GetWorkTableState(int32_t sessionID, int32_t& workTableState);

  // Whether the page was checked under the session's current work table
  // state, so that it can be used without another check.
  bool IsPageValidForWorkTableState(int32_t sessionID, const TZIXPage& page);
  // Marks the page as checked under the session's current work table
  // state, when that state is known.
  void StorePageTableState(int32_t sessionID, TZIXPage& page);

 private:
  // Indexed by SessionID + 2 (session IDs start at -2); entries are made
  // for every index up to the one asked for.
  TZIXDTPCSessionInfo& GetSessionInfo(int32_t sessionID) {
    const int64_t index = int64_t(sessionID) + 2;
    if (index >= 0 && index < int64_t(FSessionInfo.size())) return *FSessionInfo[size_t(index)];
    return AddSessionInfo(sessionID);
  }
  TZIXDTPCSessionInfo& AddSessionInfo(int32_t sessionID);

  std::vector<std::unique_ptr<TZIXDTPCSessionInfo>> FSessionInfo;
};
