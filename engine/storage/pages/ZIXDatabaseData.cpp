/*
 * Implements the database lock's outermost entry and exit, the bookkeeping of sessions and table
 * data objects, commit and rollback, and the process's registry. Each public operation of
 * TZIXDatabaseData takes the re-entrant lock through TZIXDatabaseLockHold, so nested calls, such
 * as FindOrCreateTableData calling FindTableData or the destructor calling FreeTableData, only
 * deepen FLockDepth. FTableDataList owns the table data objects, and an object leaves the list
 * before it is freed. The registry guards its own list with its own mutex and hands objects in and
 * out as unique_ptr.
 */
#include "engine/storage/pages/ZIXDatabaseData.h"

#include <algorithm>

#include "engine/storage/pages/ZIXPage.h"

TZIXDatabaseData::TZIXDatabaseData() = default;

// FLockDepth becomes 1 and FHolder is set before the hook runs, so a Lock that the hook makes on
// this thread only counts. If the hook raises, the steps are undone in reverse order, and the
// caller gets the exception with the lock free.
void TZIXDatabaseData::LockOutermost() {
  FCSect.lock();
  ++FLockDepth;
  FHolder.store(std::this_thread::get_id(), std::memory_order_relaxed);
  try {
    BeginOutermostHold();
  } catch (...) {
    FHolder.store(std::thread::id(), std::memory_order_relaxed);
    --FLockDepth;
    FCSect.unlock();
    throw;
  }
}

// FHolder is cleared before the mutex is freed: in the other order, a thread that took the mutex
// in between and stored its own ID would have that ID wiped.
void TZIXDatabaseData::UnlockOutermost() {
  EndOutermostHold();
  FHolder.store(std::thread::id(), std::memory_order_relaxed);
  --FLockDepth;
  FCSect.unlock();
}

TZIXDatabaseData::~TZIXDatabaseData() {
  // Table data objects may reach their database while they go.
  while (!FTableDataList.empty()) FreeTableData(FTableDataList.front().get());
}

void TZIXDatabaseData::ConnectSession(TZIXBaseSession& session) {
  TZIXDatabaseLockHold hold(*this);
  FSessionList.push_back(&session);
  // Every connected session gets ID 0 here, however many are connected.
  session.FSessionID = 0;
}

void TZIXDatabaseData::DisconnectSession(TZIXBaseSession& session) {
  TZIXDatabaseLockHold hold(*this);
  std::erase(FSessionList, &session);
}

bool TZIXDatabaseData::NoSessionsConnected() { return FSessionList.empty(); }

void TZIXDatabaseData::FreeIfNoSessionsConnected(std::unique_ptr<TZIXDatabaseData>& data) {
  if (data && data->NoSessionsConnected()) data.reset();
}

void TZIXDatabaseData::GetTablesList(std::vector<std::string>& list) {
  TZIXDatabaseLockHold hold(*this);
  for (const auto& tableData : FTableDataList) list.push_back(tableData->FTableName);
}

TZIXTableData* TZIXDatabaseData::FindTableData(TZIXCursor& cursor) {
  TZIXDatabaseLockHold hold(*this);
  for (const auto& tableData : FTableDataList)
    if (SameName(tableData->FTableName, cursor.FTableName)) return tableData.get();
  return nullptr;
}

TZIXTableData* TZIXDatabaseData::FindOrCreateTableData(TZIXCursor& cursor) {
  TZIXDatabaseLockHold hold(*this);
  // The lock is held across both the search and the creation, so no other thread can add the same
  // table between them; the inner hold only raises the depth to 2.
  TZIXTableData* tableData = FindTableData(cursor);
  return tableData ? tableData : CreateTableData(cursor);
}

bool TZIXDatabaseData::TableExists(const std::string& tableName) {
  TZIXDatabaseLockHold hold(*this);
  return std::any_of(FTableDataList.begin(), FTableDataList.end(),
                     [&](const auto& tableData) { return SameName(tableData->FTableName, tableName); });
}

TZIXTableData* TZIXDatabaseData::AddTableData(std::unique_ptr<TZIXTableData> tableData) {
  TZIXDatabaseLockHold hold(*this);
  FTableDataList.push_back(std::move(tableData));
  return FTableDataList.back().get();
}

void TZIXDatabaseData::FreeTableData(TZIXTableData* tableData) {
  TZIXDatabaseLockHold hold(*this);
  auto found = std::find_if(FTableDataList.begin(), FTableDataList.end(),
                            [&](const auto& item) { return item.get() == tableData; });
  // A pointer that is not in the list, such as one freed already, is ignored.
  if (found == FTableDataList.end()) return;
  // Out of the list before it goes, so that nothing it does on the way
  // finds it there.
  std::unique_ptr<TZIXTableData> owned = std::move(*found);
  FTableDataList.erase(found);
  // The object is destroyed while the lock is still held.
  owned.reset();
}

// The flag is not read here.
void TZIXDatabaseData::Commit(int32_t sessionID, bool) {
  TZIXDatabaseLockHold hold(*this);
  if (FPageManager) FPageManager->ApplyChanges(sessionID);
}

void TZIXDatabaseData::Rollback(int32_t sessionID) {
  TZIXDatabaseLockHold hold(*this);
  // The page manager drops the pages first, and then each table data object follows.
  if (FPageManager) FPageManager->CancelChanges(sessionID);
  for (const auto& tableData : FTableDataList) tableData->Rollback(sessionID);
}

int32_t TZIXDatabaseData::SessionCount() {
  TZIXDatabaseLockHold hold(*this);
  return int32_t(FSessionList.size());
}

int32_t TZIXDatabaseData::TableDataCount() {
  TZIXDatabaseLockHold hold(*this);
  return int32_t(FTableDataList.size());
}

// ---------------------------------------------------------------------------
// TZIXDatabaseDataList

TZIXDatabaseData* TZIXDatabaseDataList::Add(std::unique_ptr<TZIXDatabaseData> data) {
  std::lock_guard<std::recursive_mutex> guard(FCSect);
  FList.push_back(std::move(data));
  return FList.back().get();
}

std::unique_ptr<TZIXDatabaseData> TZIXDatabaseDataList::Extract(TZIXDatabaseData* data) {
  std::lock_guard<std::recursive_mutex> guard(FCSect);
  auto found = std::find_if(FList.begin(), FList.end(), [&](const auto& item) { return item.get() == data; });
  if (found == FList.end()) return nullptr;
  std::unique_ptr<TZIXDatabaseData> owned = std::move(*found);
  FList.erase(found);
  return owned;
}

TZIXDatabaseData* TZIXDatabaseDataList::Find(const std::string& databaseName, const std::string& sessionName) {
  std::lock_guard<std::recursive_mutex> guard(FCSect);
  for (const auto& data : FList)
    if (data->FDatabaseName == databaseName && SameName(data->FSessionName, sessionName)) return data.get();
  return nullptr;
}

std::unique_ptr<TZIXDatabaseData> TZIXDatabaseDataList::ExtractFirst() {
  std::lock_guard<std::recursive_mutex> guard(FCSect);
  if (FList.empty()) return nullptr;
  std::unique_ptr<TZIXDatabaseData> owned = std::move(FList.front());
  FList.erase(FList.begin());
  return owned;
}

bool TZIXDatabaseDataList::Contains(const TZIXDatabaseData* data) {
  std::lock_guard<std::recursive_mutex> guard(FCSect);
  return std::any_of(FList.begin(), FList.end(), [&](const auto& item) { return item.get() == data; });
}

int32_t TZIXDatabaseDataList::Count() {
  std::lock_guard<std::recursive_mutex> guard(FCSect);
  return int32_t(FList.size());
}

TZIXDatabaseDataList& DBDataList() {
  // A function-local static, built on the first call; C++ makes that build thread-safe.
  static TZIXDatabaseDataList list;
  return list;
}
