/*
 * Holds the tables of the TEMP database: their table data, its store and the mapping between
 * cursor record numbers and temporary record IDs. The database makes a table data with the TEMP
 * page and growth sizes. PrepareStore then picks memory-only or file-backed storage and makes the
 * page manager, which the index manager built afterwards also uses, so PrepareStore must come
 * first. The record manager is sized from the record buffer, and a BLOB file exists only when the
 * fields include BLOBs. Inserts go to the record store first, then the bitmap and indexes; a bulk
 * append skips both when nothing needs them.
 */
#include "engine/storage/tables/ZIXTemporaryTables.h"

#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/values/ZIXExcept.h"

// ---------------------------------------------------------------------------
// TZIXTemporaryDatabaseData

TZIXTableData* TZIXTemporaryDatabaseData::CreateTableData(TZIXCursor& cursor) {
  TZIXDatabaseLockHold hold(*this);
  auto tableData =
      std::make_unique<TZIXTemporaryTableData>(this, ZIXTemporaryRecordsPerPage, ZIXTemporaryAllocRecordsBy);
  tableData->FTableName = cursor.FTableName;
  return AddTableData(std::move(tableData));
}

// ---------------------------------------------------------------------------
// TZIXTemporaryTableData

TZIXTemporaryTableData::TZIXTemporaryTableData(TZIXDatabaseData* databaseData, int32_t recordsPerPage,
                                               int32_t allocRecordsBy)
    : TZIXProcessTableData(databaseData, NoFieldsOnCreateError), FRecordsPerPage(recordsPerPage), FAllocRecordsBy(allocRecordsBy) {}

TZIXTemporaryTableData::~TZIXTemporaryTableData() {
  // The indexes read their pages while they go, so they go first.
  FreeStore();
}

// The base frees the indexes while the page manager still exists. FPageManager is cleared before
// the object it points to is destroyed, so it never holds a dangling pointer.
void TZIXTemporaryTableData::FreeStore() {
  TZIXProcessTableData::FreeStore();
  FBLOBFile.reset();
  FPageManager = nullptr;
  FTemporaryPageManager.reset();
}

void TZIXTemporaryTableData::PrepareStore(TZIXCursor* cursor) {
  // With no cursor the earlier setting of FDisableTempFiles is kept, while FPrivate always turns
  // false.
  if (cursor != nullptr) FDisableTempFiles = cursor->FDisableTempFiles;
  FPrivate = cursor != nullptr && cursor->FPrivateTemporary;
  FTemporaryPageManager = std::make_unique<TZIXTemporaryPageManager>(FDisableTempFiles);
  FPageManager = FTemporaryPageManager.get();
}

TZIXTemporaryRecordManager& TZIXTemporaryTableData::Records() const {
  return static_cast<TZIXTemporaryRecordManager&>(*FRecordManager);
}

void TZIXTemporaryTableData::CreateRecordManager() {
  // The old manager, with its memory array and record file, is freed before the new one is made,
  // so both never exist together.
  FRecordManager.reset();
  FRecordManager = std::make_unique<TZIXTemporaryRecordManager>(GetRecordBufferSize(), FRecordsPerPage,
                                                                FAllocRecordsBy, FDisableTempFiles);
  // The fields are the table's for good by now (made just before).
  FAutoincFields = FFieldManager && FFieldManager->AutoincFieldsPresent();
}

void TZIXTemporaryTableData::CreateIndexManager(const TZIXIndexDefs& indexDefs) {
  // The table's own pages serve its temporary indexes too.
  FIndexManager = MakeOwned<TZIXBaseIndexManager>(this, FTemporaryPageManager.get());
  TZIXStorageTableData::CreateIndexManager(indexDefs);
}

void TZIXTemporaryTableData::CreateBLOBStore() {
  FBLOBFile.reset();
  if (FFieldManager->BlobFieldsPresent()) FBLOBFile = std::make_unique<TZIXTemporaryBLOBFile>(FDisableTempFiles);
}

void TZIXTemporaryTableData::EmptyTable(TZIXCursor*) {
  TZIXTableDataLock lock(*this);
  // The base empties first. Then the BLOB entries, the records and the pending page changes go,
  // leaving record numbering to restart at 0.
  TZIXStorageTableData::EmptyTable(nullptr);
  if (FBLOBFile) FBLOBFile->Reset();
  if (FRecordManager) Records().Empty(InternalSessionID);
  if (FPageManager) FPageManager->ApplyChanges(InternalSessionID);
}

int64_t TZIXTemporaryTableData::GetBitmapRecordCount(int32_t) {
  // The bitmap numbers records from 0 in append order, the same numbers TemporaryRecordNo recovers
  // from an ID.
  return FRecordManager ? Records().FRecordCount : 0;
}

int64_t TZIXTemporaryTableData::GetBitmapRecNoByRecordID(const TZIXPageItemID& recordID) {
  return TemporaryRecordNo(recordID);
}

TZIXPageItemID TZIXTemporaryTableData::GetRecordIDByBitmapRecNo(int64_t recordNo) {
  return TemporaryRecordID(recordNo);
}

const TZIXFieldDef& TZIXTemporaryTableData::FieldDef(int32_t fieldNo) { return *GetFieldDefs()->GetDef(fieldNo); }

void TZIXTemporaryTableData::WriteBLOBFieldToRecordBuffer(TZIXCursor& cursor, int32_t fieldNo,
                                                          TZIXStream& blobStream) {
  TZIXTableDataLock lock(*this);
  auto* stream = dynamic_cast<TZIXLocalBLOBStream*>(&blobStream);
  if (!FBLOBFile || stream == nullptr || cursor.FCurrentRecordBuffer == nullptr)
    throw EZIXException(NoBLOBFileOnWriteError, "Nil pointer occured");
  FBLOBFile->WriteBLOBField(cursor.FCurrentRecordBuffer, fieldNo, FieldDef(fieldNo), *stream);
}

std::unique_ptr<TZIXStream> TZIXTemporaryTableData::InternalCreateBlobStream(TZIXCursor& cursor, bool toInsert,
                                                                             int32_t fieldNo,
                                                                             TZIXBLOBOpenMode openMode) {
  TZIXTableDataLock lock(*this);
  if (!FBLOBFile) throw EZIXException(NoBLOBFileOnReadError, "Nil pointer occured");
  return FBLOBFile->CreateBLOBStream(cursor.FCurrentRecordBuffer, fieldNo, FieldDef(fieldNo), &cursor, toInsert,
                                     openMode);
}

bool TZIXTemporaryTableData::InsertRecord(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  if (!FRecordManager) throw EZIXException(NoRecordManagerOnInsertError, "Nil pointer occured");
  if (cursor.FCurrentRecordBuffer == nullptr) throw EZIXException(NoRecordBufferOnInsertError, "Nil pointer occured");
  const int32_t sessionID = SessionIDOf(cursor);
  TZIXPageItemID recordID{0, 0};
  // The record is stored first because that is what yields its ID. If AddRecord raises, the
  // bitmap, indexes and cursor are left untouched.
  if (!Records().AddRecord(sessionID, cursor.FCurrentRecordBuffer, recordID)) return false;
  cursor.CurrentRecordID = recordID;
  MarkInBitmap(cursor);
  FIndexManager->InsertRecord(cursor);
  cursor.FirstPosition = cursor.LastPosition = false;
  ApplyChanges(sessionID, InTransaction(&cursor));
  return true;
}

bool TZIXTemporaryTableData::AppendRecords(TZIXCursor& cursor, const uint8_t* images, size_t count,
                                           size_t imageSize) {
  TZIXTableDataLock lock(*this);
  if (!FRecordManager) throw EZIXException(NoRecordManagerOnInsertError, "Nil pointer occured");
  // The bulk path is taken only when no BLOBs, autoinc values, index entries or active bitmap need
  // per-record work.
  const bool plain = !FBLOBFile && FFieldManager && !FAutoincFields &&
                     (!FIndexManager || FIndexManager->FIndexDefs->GetCount() == 0) &&
                     (!cursor.FRecordBitmap || !cursor.FRecordBitmap->Active());
  // Returns False without adding anything, so the records must then be inserted one at a time.
  if (!plain) return false;
  // With zero records the cursor and table state stay as they were.
  if (count == 0) return true;
  TZIXPageItemID recordID{0, 0};
  Records().AddRecords(images, count, imageSize, recordID);
  cursor.CurrentRecordID = recordID;
  cursor.FirstPosition = cursor.LastPosition = false;
  ApplyChanges(SessionIDOf(cursor), InTransaction(&cursor));
  return true;
}

int64_t TZIXTemporaryTableData::InternalGetRecordCount(TZIXCursor&) {
  if (!FRecordManager) throw EZIXException(NoRecordManagerOnCountError, "Nil pointer occured");
  return Records().FRecordCount;
}

void TZIXTemporaryTableData::InternalSetRecNo(TZIXCursor& cursor, int64_t recNo) {
  if (!FRecordManager) throw EZIXException(NoRecordManagerOnSetRecNoError, "Nil pointer occured");
  // Cursor numbers start at 1 and store numbers at 0, so 0 and 1 both give record 0. For example,
  // 5 gives record 4, the ID with PageNo 4 and item 0, and 2^32 + 1 gives PageNo 0 and item 1.
  cursor.CurrentRecordID = TemporaryRecordID(recNo <= 1 ? 0 : recNo - 1);
}

int64_t TZIXTemporaryTableData::InternalGetRecNo(TZIXCursor& cursor) {
  if (!FRecordManager) throw EZIXException(NoRecordManagerOnGetRecNoError, "Nil pointer occured");
  // The inverse: ID {4, 0} gives record 4, reported as 5.
  return TemporaryRecordNo(cursor.CurrentRecordID) + 1;
}
