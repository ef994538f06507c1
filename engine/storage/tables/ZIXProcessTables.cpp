/*
 * Holds what the process-only databases share. Object IDs are counted under the database lock. A
 * cursor yields its session's ID, or 0 without a session. Tables are created by building managers
 * in a fixed order and undoing all of it on failure. After table creation, index changes and
 * drops, the base's changes are applied with the session and transaction state taken from the
 * cursor.
 */
#include "engine/storage/tables/ZIXProcessTables.h"

#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/storage/pages/ZIXPage.h"
#include "engine/values/ZIXExcept.h"

// ---------------------------------------------------------------------------
// TZIXProcessDatabaseData

TZIXProcessDatabaseData::TZIXProcessDatabaseData(const std::string& databaseName) {
  FDatabaseName = databaseName;
}

int32_t TZIXProcessDatabaseData::GetNewObjectId() {
  TZIXDatabaseLockHold hold(*this);
  // Pre-increment from 0, so the first ID is 1.
  return ++FLastObjectID;
}

// ---------------------------------------------------------------------------
// TZIXProcessTableData

TZIXProcessTableData::TZIXProcessTableData(TZIXDatabaseData* databaseData, int32_t noFieldsError)
    : TZIXStorageTableData(databaseData), FNoFieldsError(noFieldsError) {}

int32_t TZIXProcessTableData::SessionIDOf(const TZIXCursor& cursor) {
  // A cursor with no session counts as session 0.
  return cursor.FSession ? cursor.FSession->FSessionID : 0;
}

int32_t TZIXProcessTableData::SessionIDOrInternal(const TZIXCursor* cursor) {
  // With no cursor, the internal session is used.
  return cursor != nullptr ? SessionIDOf(*cursor) : InternalSessionID;
}

bool TZIXProcessTableData::InTransaction(const TZIXCursor* cursor) {
  return cursor != nullptr && cursor->FSession != nullptr && cursor->FSession->FInTransaction;
}

void TZIXProcessTableData::CreateFieldManager(const TZIXFieldDefs& fieldDefs) {
  // Set before the base call, which fills in this manager.
  FFieldManager = MakeOwned<TZIXBaseFieldManager>(this);
  TZIXStorageTableData::CreateFieldManager(fieldDefs);
}

void TZIXProcessTableData::CreateConstraintManager(const TZIXConstraintDefs& constraintDefs) {
  FConstraintManager = MakeOwned<TZIXBaseConstraintManager>(this);
  TZIXStorageTableData::CreateConstraintManager(constraintDefs);
}

void TZIXProcessTableData::FreeStore() {
  FConstraintManager.reset();
  FIndexManager.reset();
  FFieldManager.reset();
  FRecordManager.reset();
}

void TZIXProcessTableData::CreateTable(TZIXCursor* cursor, TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                                       TZIXConstraintDefs& constraintDefs) {
  TZIXTableDataLock lock(*this);
  // A table with no fields is refused before anything is made, unless in design mode.
  if (fieldDefs.GetCount() == 0 && !IsDesignMode())
    throw EZIXException(FNoFieldsError, "Error creating table - no fields were specified");
  if (cursor != nullptr) FTableName = cursor->FTableName;
  try {
    // The order matters: the page manager, then fields and the BLOB check, indexes, constraints,
    // the record manager, the cursor, the BLOB store, and last the indexes built from their
    // definitions.
    PrepareStore(cursor);
    CreateFieldManager(fieldDefs);
    FFieldManager->CheckBLOBFieldDefs();
    CreateIndexManager(indexDefs);
    CreateConstraintManager(constraintDefs);
    CreateRecordManager();
    if (cursor != nullptr) InitCursor(*cursor);
    CreateBLOBStore();
    FIndexManager->CreateIndexesByIndexDefs(cursor);
  } catch (...) {
    // Page changes are cancelled before the managers are freed, then the original exception is
    // rethrown.
    if (FPageManager != nullptr) FPageManager->CancelChanges(SessionIDOrInternal(cursor));
    FreeStore();
    throw;
  }
  // Only a creation through a cursor applies its changes here.
  if (cursor != nullptr) ApplyChanges(SessionIDOf(*cursor), InTransaction(cursor));
}

void TZIXProcessTableData::DeleteTable(TZIXCursor* cursor, bool designMode) {
  TZIXDatabaseData* database = DatabaseData();
  if (database == nullptr) {
    TZIXStorageTableData::DeleteTable(cursor, designMode);
    return;
  }
  // Held on the database, which outlives this object.
  TZIXDatabaseLockHold hold(*database);
  TZIXStorageTableData::DeleteTable(cursor, designMode);
  // In design mode, a table that cursors still have open is not freed.
  if (designMode && !FCursorList.empty()) return;
  // After this call the object may be gone, so nothing may follow it.
  database->FreeTableData(this);
}

void TZIXProcessTableData::OpenTable(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  FTableName = cursor.FTableName;
  TZIXStorageTableData::OpenTable(cursor);
}

void TZIXProcessTableData::AddIndex(TZIXIndexDef& indexDef, TZIXCursor* cursor) {
  TZIXTableDataLock lock(*this);
  TZIXStorageTableData::AddIndex(indexDef, cursor);
  ApplyChanges(SessionIDOrInternal(cursor), InTransaction(cursor));
}

void TZIXProcessTableData::DeleteIndex(int32_t indexID, TZIXCursor* cursor) {
  TZIXTableDataLock lock(*this);
  TZIXStorageTableData::DeleteIndex(indexID, cursor);
  ApplyChanges(SessionIDOrInternal(cursor), InTransaction(cursor));
}
