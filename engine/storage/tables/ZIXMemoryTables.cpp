/*
 * Implements the memory database's table data on top of the record manager, page manager and BLOB
 * block table declared alongside it. A record ID maps one-to-one to a slot, which also serves as
 * the record's bit in cursor bitmaps. Insert, update and delete first check that every BLOB handle
 * in the cursor's buffer is in the block table. They then change the record and the indexes in an
 * order that lets a failing index step undo the record change. Only after that does PostRecord or
 * FreeRecordBLOBs move BLOB ownership. Each mutating entry point takes the table data lock.
 */
#include "engine/storage/tables/ZIXMemoryTables.h"

#include <cstring>

#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"

namespace {

// The slot of a record ID of the memory store.
int64_t SlotOf(const TZIXPageItemID& recordID) { return recordID.PageNo; }
// Item is always 0, so slot 7 becomes {7, 0}; a slot must fit in 32 bits.
TZIXPageItemID RecordIDOf(int64_t slot) { return {int32_t(slot), 0}; }

}  // namespace

// ---------------------------------------------------------------------------
// TZIXMemoryDatabaseData

TZIXTableData* TZIXMemoryDatabaseData::CreateTableData(TZIXCursor& cursor) {
  // The database lock is held while the new table data is registered.
  TZIXDatabaseLockHold hold(*this);
  auto tableData = std::make_unique<TZIXMemoryTableData>(this, ZIXMemoryAllocRecordsBy);
  tableData->FTableName = cursor.FTableName;
  return AddTableData(std::move(tableData));
}

// ---------------------------------------------------------------------------
// TZIXMemoryTableData

TZIXMemoryTableData::TZIXMemoryTableData(TZIXDatabaseData* databaseData, int32_t allocRecordsBy)
    : TZIXProcessTableData(databaseData, NoFieldsOnCreateError),
      FAllocRecordsBy(allocRecordsBy),
      FMemoryPageManager(std::make_unique<TZIXMemoryPageManager>()) {
  // FPageManager only borrows the manager; FMemoryPageManager owns it and keeps its concrete type
  // for the index and empty-table calls.
  FPageManager = FMemoryPageManager.get();
}

TZIXMemoryTableData::~TZIXMemoryTableData() {
  // The indexes read their pages while they go, so they go first.
  FreeStore();
  FBLOBs.Clear();
}

// Valid only once CreateRecordManager has run; callers test FRecordManager before calling this.
TZIXMemoryRecordManager& TZIXMemoryTableData::Records() const {
  return static_cast<TZIXMemoryRecordManager&>(*FRecordManager);
}

void TZIXMemoryTableData::CreateRecordManager() {
  // The old manager and its record block are freed before the new block is allocated, so the two
  // never coexist.
  FRecordManager.reset();
  FRecordManager = std::make_unique<TZIXMemoryRecordManager>(GetRecordBufferSize(), FAllocRecordsBy);
}

void TZIXMemoryTableData::CreateIndexManager(const TZIXIndexDefs& indexDefs) {
  // Temporary indexes keep their pages beside the permanent ones.
  FIndexManager = MakeOwned<TZIXBaseIndexManager>(this, FMemoryPageManager.get());
  TZIXStorageTableData::CreateIndexManager(indexDefs);
}

void TZIXMemoryTableData::CreateConstraintManager(const TZIXConstraintDefs& constraintDefs) {
  // Every definition is checked before any constraint is created, so a foreign key or any type
  // ordered after ctCheck raises ForeignKeyRefusedError and creates nothing.
  for (int32_t defNo = 0; defNo < constraintDefs.GetCount(); ++defNo) {
    TZIXConstraintType type = constraintDefs.GetDef(defNo)->FConstraintType;
    if (type == ctFK || type > ctCheck) throw EZIXException(ForeignKeyRefusedError, "Not implemented yet");
  }
  TZIXProcessTableData::CreateConstraintManager(constraintDefs);
}

void TZIXMemoryTableData::EmptyTable(TZIXCursor*) {
  TZIXTableDataLock lock(*this);
  TZIXStorageTableData::EmptyTable(nullptr);
  // Every block belongs to a stored record or to an edit that cannot be
  // posted into an emptied table any more.
  FBLOBs.Clear();
  // Without a record manager, only the blocks and pages are cleared.
  if (FRecordManager) Records().Empty(InternalSessionID);
  FMemoryPageManager->ApplyChanges(InternalSessionID);
}

// Deleted slots still count: live slots 0, 1 and 9 with LastRecordID 9 give 10 bits. An empty
// table gives 0 whatever LastRecordID holds.
int64_t TZIXMemoryTableData::GetBitmapRecordCount(int32_t) {
  // Bits are slots: up to the last slot in use.
  if (!FRecordManager || Records().FRecordCount == 0) return 0;
  return int64_t(Records().LastRecordID()) + 1;
}

// Slot and bitmap number are the same value, so the two conversions are exact inverses.
int64_t TZIXMemoryTableData::GetBitmapRecNoByRecordID(const TZIXPageItemID& recordID) { return SlotOf(recordID); }

TZIXPageItemID TZIXMemoryTableData::GetRecordIDByBitmapRecNo(int64_t recordNo) { return RecordIDOf(recordNo); }

bool TZIXMemoryTableData::IsDatabaseFileTable() const {
  // Deleted slots in the middle cannot be marked read without reading.
  return FRecordManager && !Records().NoRecordsDeleted();
}

// Raises NoFieldsError when the table has no field definitions; fieldNo itself is not
// range-checked here.
const TZIXFieldDef& TZIXMemoryTableData::BLOBFieldDef(int32_t fieldNo) {
  const TZIXFieldDefs* fieldDefs = GetFieldDefs();
  if (fieldDefs == nullptr) throw EZIXException(NoFieldsError, "Error creating table - no fields were specified");
  return *fieldDefs->GetDef(fieldNo);
}

// Only a local BLOB stream can be written. Any other stream type, or a cursor without a record
// buffer, raises NoRecordBufferError.
void TZIXMemoryTableData::WriteBLOBFieldToRecordBuffer(TZIXCursor& cursor, int32_t fieldNo, TZIXStream& blobStream) {
  TZIXTableDataLock lock(*this);
  auto* stream = dynamic_cast<TZIXLocalBLOBStream*>(&blobStream);
  if (stream == nullptr || cursor.FCurrentRecordBuffer == nullptr)
    throw EZIXException(NoRecordBufferError, "Nil pointer occured");
  FBLOBs.WriteBLOBField(cursor.FCurrentRecordBuffer, fieldNo, BLOBFieldDef(fieldNo), *stream);
}

// Does nothing when the table has no BLOB fields, the buffer is null, or the field is already NULL
// (handle 0). A stored record's block is kept, because that record still names it.
void TZIXMemoryTableData::ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo) {
  TZIXTableDataLock lock(*this);
  if (!FFieldManager || !FFieldManager->BlobFieldsPresent() || recordBuffer == nullptr) return;
  const TZIXFieldDef& fieldDef = BLOBFieldDef(fieldNo);
  uint32_t handle = TZIXMemoryBLOBBlocks::FieldHandle(recordBuffer, fieldNo, fieldDef);
  if (handle == ZIXNoBLOBHandle) return;
  if (!FBLOBs.IsStored(handle)) FBLOBs.Free(handle);  // refuses a handle it never gave out
  SetNullFlag(true, fieldNo, recordBuffer);
}

std::unique_ptr<TZIXStream> TZIXMemoryTableData::InternalCreateBlobStream(TZIXCursor& cursor, bool toInsert,
                                                                          int32_t fieldNo,
                                                                          TZIXBLOBOpenMode openMode) {
  TZIXTableDataLock lock(*this);
  return FBLOBs.CreateBLOBStream(cursor.FCurrentRecordBuffer, fieldNo, BLOBFieldDef(fieldNo), &cursor, toInsert,
                                 openMode);
}

// Returns an empty block when the slot lies outside first..last, is deleted, or the table is
// empty; callers test it with !stored. The copy lets update restore the record and lets delete
// free BLOBs after the slot has gone.
ZIXMemoryBlock TZIXMemoryTableData::StoredRecordCopy(const TZIXPageItemID& recordID) const {
  const int64_t slot = SlotOf(recordID);
  if (slot < Records().FirstRecordID() || slot > Records().LastRecordID() || Records().IsSlotDeleted(slot) ||
      Records().FRecordCount == 0)
    return ZIXMemoryBlock();
  ZIXMemoryBlock copy(Records().FRecordBufferSize);
  std::memcpy(copy.Data(), Records().SlotBuffer(slot), size_t(Records().FRecordBufferSize));
  return copy;
}

// Get raises 10560 for any handle not in the table, and this runs before any change, so a buffer
// with a stale handle leaves the table untouched.
void TZIXMemoryTableData::CheckBLOBHandles(const uint8_t* recordBuffer) {
  const TZIXFieldDefs& fieldDefs = *GetFieldDefs();
  for (int32_t fieldNo = 0; fieldNo < fieldDefs.GetCount(); ++fieldNo) {
    const TZIXFieldDef& fieldDef = *fieldDefs.GetDef(fieldNo);
    if (!IsBLOBFieldType(fieldDef.FBaseFieldType)) continue;
    uint32_t handle = TZIXMemoryBLOBBlocks::FieldHandle(recordBuffer, fieldNo, fieldDef);
    if (handle != ZIXNoBLOBHandle) FBLOBs.Get(handle);
  }
}

// A null buffer is ignored; every BLOB field of a real buffer gets its NULL flag set.
void TZIXMemoryTableData::NullBLOBFields(uint8_t* recordBuffer) {
  if (recordBuffer == nullptr) return;
  const TZIXFieldDefs& fieldDefs = *GetFieldDefs();
  for (int32_t fieldNo = 0; fieldNo < fieldDefs.GetCount(); ++fieldNo)
    if (IsBLOBFieldType(fieldDefs.GetDef(fieldNo)->FBaseFieldType)) SetNullFlag(true, fieldNo, recordBuffer);
}

bool TZIXMemoryTableData::InsertRecord(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  if (!FRecordManager) throw EZIXException(NoRecordManagerOnInsertError, "Nil pointer occured");
  if (cursor.FCurrentRecordBuffer == nullptr) throw EZIXException(NoRecordBufferOnInsertError, "Nil pointer occured");
  const int32_t sessionID = SessionIDOf(cursor);
  // Restored if the index insert fails, so the cursor does not point at a slot that is deleted
  // again.
  const TZIXPageItemID previousID = cursor.CurrentRecordID;
  CheckBLOBHandles(cursor.FCurrentRecordBuffer);
  TZIXPageItemID recordID{0, 0};
  // A false result leaves the table, the indexes and the cursor unchanged.
  if (!Records().AddRecord(sessionID, cursor.FCurrentRecordBuffer, recordID)) return false;
  cursor.CurrentRecordID = recordID;
  try {
    FIndexManager->InsertRecord(cursor);
  } catch (...) {
    // The record goes again, so that no index misses it.
    TZIXPageItemID added = recordID;
    Records().DeleteRecord(sessionID, added);
    cursor.CurrentRecordID = previousID;
    throw;
  }
  // Blocks become stored only after the indexes accepted the record, so a failed insert leaves
  // them owned by the edit.
  FBLOBs.PostRecord(cursor.FCurrentRecordBuffer, nullptr, *GetFieldDefs());
  MarkInBitmap(cursor);
  cursor.FirstPosition = cursor.LastPosition = false;
  ApplyChanges(sessionID, InTransaction(&cursor));
  return true;
}

// The index update is split around the record write. The call with true comes before the write,
// and CancelUpdateRecord undoes it when the write returns false or raises.
bool TZIXMemoryTableData::UpdateRecord(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  if (!FRecordManager) throw EZIXException(NoRecordManagerOnUpdateError, "Nil pointer occured");
  if (cursor.FCurrentRecordBuffer == nullptr) throw EZIXException(NoRecordBufferOnUpdateError, "Nil pointer occured");
  const int32_t sessionID = SessionIDOf(cursor);
  ZIXMemoryBlock stored = StoredRecordCopy(cursor.CurrentRecordID);
  if (!stored) return false;
  CheckBLOBHandles(cursor.FCurrentRecordBuffer);
  FIndexManager->UpdateRecord(cursor, true);
  bool updated = false;
  try {
    updated = Records().UpdateRecord(sessionID, cursor.FCurrentRecordBuffer, cursor.CurrentRecordID);
  } catch (...) {
    FIndexManager->CancelUpdateRecord(cursor);
    throw;
  }
  if (!updated) {
    FIndexManager->CancelUpdateRecord(cursor);
    return false;
  }
  try {
    FIndexManager->UpdateRecord(cursor, false);
  } catch (...) {
    // The indexes hold the old entries again; so does the record.
    Records().UpdateRecord(sessionID, stored.Data(), cursor.CurrentRecordID);
    throw;
  }
  // Passing the old copy lets blocks that the old record named, but the new one does not, be
  // freed.
  FBLOBs.PostRecord(cursor.FCurrentRecordBuffer, stored.Data(), *GetFieldDefs());
  MarkInBitmap(cursor);
  ApplyChanges(sessionID, InTransaction(&cursor));
  return true;
}

// Tries the next record and then the prior one from the current position. Reading goes into a
// scratch buffer, so the cursor's own buffer and its edits stay untouched. For example, deleting
// the last record fails grmNext and then finds the prior record. The position is restored on every
// path, including when an exception is raised.
bool TZIXMemoryTableData::FindPositionAfterDelete(TZIXCursor& cursor, TZIXPageItemID& recordID) {
  ZIXMemoryBlock saved = cursor.SavePosition();
  uint8_t* ownBuffer = cursor.FCurrentRecordBuffer;
  ZIXMemoryBlock scratch(cursor.FRecordBufferSize, true);
  cursor.FCurrentRecordBuffer = scratch.Data();
  bool found = false;
  try {
    for (TZIXGetRecordMode mode : {grmNext, grmPrior}) {
      cursor.RestorePosition(saved);
      if (GetRecordBuffer(cursor, mode) == grrOK) {
        recordID = cursor.CurrentRecordID;
        found = true;
        break;
      }
    }
  } catch (...) {
    cursor.FCurrentRecordBuffer = ownBuffer;
    cursor.RestorePosition(saved);
    throw;
  }
  cursor.FCurrentRecordBuffer = ownBuffer;
  cursor.RestorePosition(saved);
  return found;
}

bool TZIXMemoryTableData::DeleteRecord(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  if (!FRecordManager) throw EZIXException(NoRecordManagerOnDeleteError, "Nil pointer occured");
  const int32_t sessionID = SessionIDOf(cursor);
  TZIXPageItemID recordID = cursor.CurrentRecordID;
  ZIXMemoryBlock stored = StoredRecordCopy(recordID);
  if (!stored) return false;
  TZIXPageItemID nextID{0, 0};
  // The neighbour is looked up while the record still exists, because navigation starts from its
  // position.
  const bool moves = FindPositionAfterDelete(cursor, nextID);
  FIndexManager->DeleteRecord(cursor);
  // Captured before the delete. A bitmap that matched the old state, with no distinct applied, is
  // moved to the new state so the delete does not make it look stale.
  const int32_t tableState = Records().FTableState;
  const bool deleted = Records().DeleteRecord(sessionID, recordID);
  if (deleted) {
    // Blocks are freed through the stored copy, not the cursor's buffer, so the handles freed are
    // exactly those the stored record named.
    FBLOBs.FreeRecordBLOBs(stored.Data(), *GetFieldDefs());
    // The cursor's copy names the freed blocks no more.
    NullBLOBFields(cursor.FCurrentRecordBuffer);
    if (cursor.FRecordBitmap && cursor.FRecordBitmap->Active()) {
      cursor.FRecordBitmap->HideRecord(cursor.CurrentRecordID);
      if (cursor.FRecordBitmap->FTableState == tableState && !cursor.IsDistinctApplied())
        cursor.FRecordBitmap->FTableState = Records().FTableState;
    }
    if (moves) {
      cursor.CurrentRecordID = nextID;
      cursor.FirstPosition = cursor.LastPosition = false;
    } else {
      // No neighbour was found, so the table has no records left and the cursor goes to its first
      // position.
      cursor.FirstPosition = true;
      cursor.LastPosition = false;
    }
    ApplyChanges(sessionID, InTransaction(&cursor));
  }
  return deleted;
}

int64_t TZIXMemoryTableData::InternalGetRecordCount(TZIXCursor&) {
  if (!FRecordManager) throw EZIXException(NoRecordManagerOnCountError, "Nil pointer occured");
  return Records().FRecordCount;
}

// Record numbers count from 1; an out-of-range recNo leaves the cursor where it was. With live
// slots 0, 2 and 3, recNo 3 calls FindRecord(2), which gives slot 3.
void TZIXMemoryTableData::InternalSetRecNo(TZIXCursor& cursor, int64_t recNo) {
  if (!FRecordManager) throw EZIXException(NoRecordManagerOnSetRecNoError, "Nil pointer occured");
  if (recNo < 1 || recNo > Records().FRecordCount) return;
  int64_t slot = Records().FindRecord(recNo - 1);
  if (slot >= 0) cursor.CurrentRecordID = RecordIDOf(slot);
}

int64_t TZIXMemoryTableData::InternalGetRecNo(TZIXCursor& cursor) {
  if (!FRecordManager) throw EZIXException(NoRecordManagerOnGetRecNoError, "Nil pointer occured");
  // Gives -1 when the cursor's slot is at or beyond the allocated slots.
  return Records().GetTablePositionByRecordID(SlotOf(cursor.CurrentRecordID));
}

int64_t TZIXMemoryTableData::LastAutoincValue(int32_t fieldNo, TZIXBaseSession& session) {
  TZIXTableDataLock lock(*this);
  // Without a field manager there is no autoinc state, so the result is 0.
  return FFieldManager ? FFieldManager->GetLastAutoinc(session, fieldNo) : 0;
}
