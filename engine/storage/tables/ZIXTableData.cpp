/*
 * Carries out a table's storage work over its record, field, index and constraint managers, each
 * checked for presence before use. Store-specific operations raise an error naming themselves, and
 * new definitions get fresh object IDs on a copy before a manager takes them. Searches go through
 * FindRecord: it gathers the cursor's conditions, merges them, picks an index range by rule or by
 * estimated cost, and hands a TZIXScanRequest to one of four scans chosen by the cursor's index
 * and the range's index. A restricted view may keep its visible records in a bitmap that those
 * scans fill and later steps walk.
 */
#include "engine/storage/tables/ZIXTableData.h"

#include <algorithm>
#include <cstring>

#include "engine/expr/ZIXExpressions.h"
#include "engine/expr/ZIXRecordCondition.h"
#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/codec/ZIXBlobStream.h"
#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/storage/pages/ZIXDatabaseData.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/tables/ZIXDiskRecordManager.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/storage/pages/ZIXPage.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

// The greater conditions are lower bounds and the lower ones upper bounds, since a key greater
// than the condition's lies above it in the index. scEqual and the other kinds are neither, so an
// equality never forms a pair in BoundOneEachSide.
bool IsLowerBound(TZIXSearchCondition kind) { return kind == scGreater || kind == scGreaterEqual; }
bool IsUpperBound(TZIXSearchCondition kind) { return kind == scLower || kind == scLowerEqual; }

// An index scans a range from one bound to the other. Two conditions that
// stayed apart after merging (an equality on fewer key fields than a
// strict inequality) do not make such a pair: the range from the first
// match of one to the last match of the other holds keys that fail one of
// them, so the second is tested on each record instead.
bool BoundOneEachSide(const TZIXScanSearchCondition& condition1, const TZIXScanSearchCondition& condition2) {
  // The two may come in either order. ChooseScanConditions later puts the one whose key orders
  // lower at the start of a forward scan.
  return (IsLowerBound(condition1.Condition) && IsUpperBound(condition2.Condition)) ||
         (IsUpperBound(condition1.Condition) && IsLowerBound(condition2.Condition));
}

// A cursor without a session reads and writes as session 0.
int32_t SessionOf(const TZIXCursor& cursor) { return cursor.FSession ? cursor.FSession->FSessionID : 0; }

// Binds every expression condition to a scan's buffer, and back to the
// cursor's current buffer when the scan ends. Each condition is made ready
// for the scan's records as the scan's tree stands.
class TExpressionBinding {
 public:
  // The conditions are bound to the scan's buffer before Prepare, so each is made ready on the
  // buffer the scan fills. An empty expression is bound but not prepared.
  TExpressionBinding(TZIXScanSearchConditionArray& conditions, TZIXCursor& cursor, uint8_t* buffer)
      : FConditions(conditions), FCursor(cursor) {
    Bind(buffer);
    for (auto& item : FConditions.Items)
      if (item->Expression != nullptr && !item->Expression->IsEmpty())
        item->Expression->RecordCondition().Prepare(item->Expression->Root());
  }
  // Rebinds to the cursor's current buffer as it stands when the scope ends, not as it stood when
  // the scope began. Under BuildCursorRecordBitmap that buffer is null during the fill.
  ~TExpressionBinding() { Bind(FCursor.FCurrentRecordBuffer); }
  TExpressionBinding(const TExpressionBinding&) = delete;
  TExpressionBinding& operator=(const TExpressionBinding&) = delete;

 private:
  // Conditions with no expression, such as those made from a cursor's key, range or distinct
  // buffers, have nothing to bind.
  void Bind(uint8_t* buffer) {
    for (auto& item : FConditions.Items)
      if (item->Expression != nullptr) item->Expression->AssignCursorBuffer(buffer, false);
  }
  TZIXScanSearchConditionArray& FConditions;
  TZIXCursor& FCursor;
};

// The chosen conditions' nodes are out of their expressions while it lives.
class TExtractedConditions {
 public:
  // A number of -1 passes through as it stands; ExtractableConditionNo gives -1 where a chosen
  // condition's node must stay in its expression. The destructor returns the nodes on every way
  // out of the scope, including a throw from the scan.
  TExtractedConditions(TZIXScanSearchConditionArray& conditions, int32_t startNo, int32_t endNo)
      : FConditions(conditions), FStartNo(startNo), FEndNo(endNo) {
    FConditions.ExtractChosenConditionsFromExpressions(FStartNo, FEndNo);
  }
  ~TExtractedConditions() { FConditions.ReturnExtractedConditionsToExpressions(FStartNo, FEndNo); }
  TExtractedConditions(const TExtractedConditions&) = delete;
  TExtractedConditions& operator=(const TExtractedConditions&) = delete;

 private:
  TZIXScanSearchConditionArray& FConditions;
  int32_t FStartNo, FEndNo;
};

// A search state of an index, given back when the scope ends.
class TSearchInfoScope {
 public:
  // The search info is freed through the same index that made it.
  explicit TSearchInfoScope(TZIXIndex& index) : FIndex(index), FInfo(index.CreateSearchInfo()) {}
  ~TSearchInfoScope() { FIndex.FreeSearchInfo(FInfo); }
  TSearchInfoScope(const TSearchInfoScope&) = delete;
  TSearchInfoScope& operator=(const TSearchInfoScope&) = delete;
  TZIXBTreeSearchInfo* Get() const { return FInfo.get(); }

 private:
  TZIXIndex& FIndex;
  TZIXOwned<TZIXBTreeSearchInfo> FInfo;
};

// An index position, given back when the scope ends.
class TPositionScope {
 public:
  explicit TPositionScope(TZIXIndex& index) : FIndex(index), FPosition(index.CreateIndexPosition()) {}
  ~TPositionScope() { FIndex.FreeIndexPosition(FPosition); }
  TPositionScope(const TPositionScope&) = delete;
  TPositionScope& operator=(const TPositionScope&) = delete;
  TZIXKeyPath& operator*() const { return *FPosition; }
  TZIXKeyPath* Get() const { return FPosition.get(); }

 private:
  TZIXIndex& FIndex;
  TZIXOwned<TZIXKeyPath> FPosition;
};

// The cursor's distinct buffer lives for one step.
class TDistinctBufferScope {
 public:
  // Frees FDistinctRecordBuffer on every return from GetRecordBuffer, so the distinct key copied
  // for one step never carries over to the next.
  explicit TDistinctBufferScope(TZIXCursor& cursor) : FCursor(cursor) {}
  ~TDistinctBufferScope() { FCursor.FreeRecordBuffer(FCursor.FDistinctRecordBuffer); }
  TDistinctBufferScope(const TDistinctBufferScope&) = delete;
  TDistinctBufferScope& operator=(const TDistinctBufferScope&) = delete;

 private:
  TZIXCursor& FCursor;
};

// order is the record's comparison with the condition's key, below 0 when the record orders first.
// For scLowerEqual an order of -1 or 0 satisfies and 1 does not. scNone and any other kind never
// do.
bool SatisfiesCondition(TZIXSearchCondition condition, int32_t order) {
  switch (condition) {
    case scEqual: return order == 0;
    case scLower: return order < 0;
    case scGreater: return order > 0;
    case scLowerEqual: return order <= 0;
    case scGreaterEqual: return order >= 0;
    default: return false;
  }
}

// The condition points at the caller's key bytes; no copy is made here. An IndexID of -1, from a
// cursor without an index, is refused by PrepareConditions for a key search.
std::unique_ptr<TZIXScanSearchCondition> CursorCondition(int32_t indexID, uint8_t* key, int32_t keySize,
                                                         int32_t keyFieldCount, TZIXSearchCondition kind) {
  auto condition = std::make_unique<TZIXScanSearchCondition>(true);
  condition->IndexID = indexID;
  condition->KeyRecordBuffer = key;
  condition->KeyRecordBufferSize = keySize;
  condition->KeyFieldCount = keyFieldCount;
  condition->Condition = kind;
  return condition;
}

}  // namespace

// ---------------------------------------------------------------------------
// Slots

namespace {

// Marked noreturn so the value-returning slots below may end in it without a return statement.
[[noreturn]] void Abstract(const char* operation) {
  throw EZIXException(TZIXStorageTableData::AbstractOperationError, "Not implemented yet: %s", {operation});
}

}  // namespace

// Each of these slots depends on how a store keeps records and BLOBs. At this level it raises
// AbstractOperationError naming itself.
void TZIXStorageTableData::CreateRecordManager() { Abstract("CreateRecordManager"); }
void TZIXStorageTableData::CreateTable(TZIXCursor*, TZIXFieldDefs&, TZIXIndexDefs&, TZIXConstraintDefs&) {
  Abstract("CreateTable");
}
void TZIXStorageTableData::WriteBLOBFieldToRecordBuffer(TZIXCursor&, int32_t, TZIXStream&) {
  Abstract("WriteBLOBFieldToRecordBuffer");
}
std::unique_ptr<TZIXStream> TZIXStorageTableData::InternalCreateBlobStream(TZIXCursor&, bool, int32_t,
                                                                           TZIXBLOBOpenMode) {
  Abstract("InternalCreateBlobStream");
}
void TZIXStorageTableData::GetDirectBlobData(TZIXCursor&, int32_t, uint8_t*, TZIXPartialTemporaryBLOBDescriptor&,
                                              const uint8_t*&) {
  Abstract("GetDirectBlobData");
}
void TZIXStorageTableData::SetDirectBlobData(TZIXCursor&, int32_t, uint8_t*, TZIXPartialTemporaryBLOBDescriptor&,
                                              const uint8_t*&) {
  Abstract("SetDirectBlobData");
}
void TZIXStorageTableData::FreeDirectBlobData(TZIXCursor&, int32_t, uint8_t*, TZIXPartialTemporaryBLOBDescriptor&,
                                              const uint8_t*&) {
  Abstract("FreeDirectBlobData");
}
bool TZIXStorageTableData::InsertRecord(TZIXCursor&) { Abstract("InsertRecord"); }
bool TZIXStorageTableData::DeleteRecord(TZIXCursor&) { Abstract("DeleteRecord"); }
bool TZIXStorageTableData::UpdateRecord(TZIXCursor&) { Abstract("UpdateRecord"); }
int64_t TZIXStorageTableData::GetBitmapRecordCount(int32_t) { Abstract("GetBitmapRecordCount"); }
int64_t TZIXStorageTableData::GetBitmapRecNoByRecordID(const TZIXPageItemID&) {
  Abstract("GetBitmapRecNoByRecordID");
}
TZIXPageItemID TZIXStorageTableData::GetRecordIDByBitmapRecNo(int64_t) { Abstract("GetRecordIDByBitmapRecNo"); }
int64_t TZIXStorageTableData::InternalGetRecordCount(TZIXCursor&) { Abstract("InternalGetRecordCount"); }
void TZIXStorageTableData::InternalSetRecNo(TZIXCursor&, int64_t) { Abstract("InternalSetRecNo"); }
int64_t TZIXStorageTableData::InternalGetRecNo(TZIXCursor&) { Abstract("InternalGetRecNo"); }

// FFieldValuesOffset is where the first field's value starts in a memory record, after the NULL
// flags; a table with no fields gives 0. GetRecordBufferSize raises when there are no fields
// outside design mode.
void TZIXStorageTableData::InitCursor(TZIXCursor& cursor) {
  const TZIXFieldDefs* fieldDefs = GetFieldDefs();
  cursor.FFieldValuesOffset =
      fieldDefs != nullptr && fieldDefs->GetCount() > 0 ? fieldDefs->GetDef(0)->FMemoryOffset : 0;
  cursor.FRecordSize = GetRecordBufferSize();
}

// Inside a transaction the session's changes are left for the transaction's end, and with no page
// manager there is nothing to apply. CancelChanges keeps the same rule.
void TZIXStorageTableData::ApplyChanges(int32_t sessionID, bool inTransaction) {
  if (!inTransaction && FPageManager != nullptr) FPageManager->ApplyChanges(sessionID);
}

void TZIXStorageTableData::CancelChanges(int32_t sessionID, bool inTransaction) {
  if (!inTransaction && FPageManager != nullptr) FPageManager->CancelChanges(sessionID);
}

// Outside design mode any cursor in FCursorList blocks the delete. The cursor passed in is not
// consulted.
void TZIXStorageTableData::DeleteTable(TZIXCursor*, bool designMode) {
  if (!designMode && !FCursorList.empty())
    throw EZIXException(TableOpenOnDeleteError, "Cannot delete table '%s'. Table is open by another dataset",
                        {FTableName});
}

// Unlike DeleteTable, design mode gives no way past open cursors; the name changes only when no
// cursor is registered.
void TZIXStorageTableData::RenameTable(const std::string& newTableName, TZIXCursor*) {
  if (!FCursorList.empty())
    throw EZIXException(TableOpenOnRenameError, "Cannot rename table '%s'. Table is open by another dataset",
                        {FTableName});
  FTableName = newTableName;
}

// Each open adds one entry, so a cursor opened twice is listed twice. CloseTable takes out only
// the first entry it finds for that cursor on each call.
void TZIXStorageTableData::OpenTable(TZIXCursor& cursor) { FCursorList.push_back(&cursor); }

void TZIXStorageTableData::CloseTable(TZIXCursor& cursor) {
  auto found = std::find(FCursorList.begin(), FCursorList.end(), &cursor);
  if (found != FCursorList.end()) FCursorList.erase(found);
}

void TZIXStorageTableData::ClearBLOBFieldsInRecordBuffer(uint8_t* recordBuffer) {
  if (!FFieldManager) return;
  // The field manager's layout names the BLOB fields of its definitions:
  // each row's delete clears them without passing every field.
  for (int32_t fieldNo : FFieldManager->BlobFieldNumbers()) ClearBLOBFieldInRecordBuffer(recordBuffer, fieldNo);
}

// A table without database data has no source of object IDs and raises as the slots do.
int32_t TZIXStorageTableData::GetNewObjectID() {
  if (FDatabaseData == nullptr) Abstract("GetNewObjectID");
  return FDatabaseData->GetNewObjectId();
}

// Uses the database's lock when the table belongs to one, else its own FLock. Unlock takes the
// same branch, so FDatabaseData must not change between a Lock and its Unlock.
void TZIXStorageTableData::Lock() {
  if (FDatabaseData != nullptr)
    FDatabaseData->Lock();
  else
    FLock.lock();
}

void TZIXStorageTableData::Unlock() {
  if (FDatabaseData != nullptr)
    FDatabaseData->Unlock();
  else
    FLock.unlock();
}

// The auto-increment counters start over before the indexes are emptied. With no cursor, the
// internal session empties them.
void TZIXStorageTableData::EmptyTable(TZIXCursor* cursor) {
  if (FFieldManager) FFieldManager->InitLastAutoIncValues();
  EmptyAllIndexes(cursor != nullptr ? SessionOf(*cursor) : InternalSessionID);
}

// A rollback here only resynchronizes the temporary indexes of that session's cursors.
void TZIXStorageTableData::Rollback(int32_t sessionID) { RebuildTemporaryIndexes(sessionID); }

void TZIXStorageTableData::RebuildTemporaryIndexes(int32_t sessionID) {
  if (!FIndexManager) return;
  // A rebuild reads the table through cursors of its own, which open and
  // close the table: walk a copy of the list.
  const std::vector<TZIXCursor*> cursors = FCursorList;
  for (TZIXCursor* cursor : cursors) {
    // Only cursors of the given session are resynchronized; a cursor with no session never
    // matches, even for session 0. The isChanged result is not used.
    if (cursor->FSession == nullptr || cursor->FSession->FSessionID != sessionID) continue;
    bool isChanged = false;
    FIndexManager->SynchronizeTemporaryIndexes(*cursor, isChanged);
  }
}

// Null without an index manager. IndexOf turns that null into an exception for callers that need
// an index.
TZIXIndex* TZIXStorageTableData::OpenIndex(int32_t indexID) {
  return FIndexManager ? FIndexManager->OpenIndex(indexID) : nullptr;
}

const TZIXIndexDefs* TZIXStorageTableData::GetIndexDefs() const {
  return FIndexManager ? FIndexManager->FIndexDefs.get() : nullptr;
}

const TZIXFieldDefs* TZIXStorageTableData::GetFieldDefs() const {
  return FFieldManager ? FFieldManager->FFieldDefs.get() : nullptr;
}

std::shared_ptr<const TZIXFieldDefs> TZIXStorageTableData::SharedFieldDefs() const {
  return FFieldManager ? FFieldManager->FFieldDefs.Shared() : nullptr;
}

// Each definition gets a new object ID, replacing whatever ID it came with; the callers below
// number a copy, so their argument stays as it was.
void TZIXStorageTableData::FillDefsByObjectId(TZIXMetaObjectDefs& defs) {
  for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo) defs.GetDefAt(defNo)->FObjectID = GetNewObjectID();
}

// The definitions are copied and numbered before assignment. Offsets are recalculated after it,
// since the record layout follows the new definitions, and the last auto-increment values start
// over.
void TZIXStorageTableData::CreateFieldManager(const TZIXFieldDefs& fieldDefs) {
  if (!FFieldManager) throw EZIXException(NoRecordManagerError, "Nil pointer occured");
  TZIXFieldDefs numbered;
  numbered.Assign(fieldDefs);
  FillDefsByObjectId(numbered);
  FFieldManager->FFieldDefs.Edit().Assign(numbered);
  FFieldManager->RecalcFieldOffsets();
  FFieldManager->InitLastAutoIncValues();
}

// Numbered on a copy as in CreateFieldManager; the index manager then builds its definitions from
// that copy.
void TZIXStorageTableData::CreateIndexManager(const TZIXIndexDefs& indexDefs) {
  if (!FIndexManager) throw EZIXException(NoIndexManagerError, "Nil pointer occured");
  TZIXIndexDefs numbered;
  numbered.Assign(indexDefs);
  FillDefsByObjectId(numbered);
  FIndexManager->CreateIndexDefs(numbered);
}

namespace {

// The cursor's position comes back when the scope ends.
class TSavedPosition {
 public:
  // With a null cursor nothing is saved or restored. The restore runs on any way out of the scope,
  // so the cursor comes back even when an index creation throws.
  explicit TSavedPosition(TZIXCursor* cursor) : FCursor(cursor) {
    if (FCursor != nullptr) FPosition = FCursor->SavePosition();
  }
  ~TSavedPosition() {
    if (FCursor != nullptr) FCursor->RestorePosition(FPosition);
  }
  TSavedPosition(const TSavedPosition&) = delete;
  TSavedPosition& operator=(const TSavedPosition&) = delete;

 private:
  TZIXCursor* FCursor;
  ZIXMemoryBlock FPosition;
};

}  // namespace

void TZIXStorageTableData::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  // Cursors open before keep the names they were given.
  TZIXFieldDefs* fieldDefs = FFieldManager ? &FFieldManager->FFieldDefs.Edit() : nullptr;
  TZIXFieldDef* field = fieldDefs ? fieldDefs->FindByName(fieldName) : nullptr;
  if (field == nullptr) throw EZIXException(FieldNotFoundError, "Field '%s' not found", {fieldName});
  if (fieldDefs->FindByName(newFieldName) != nullptr)
    throw EZIXException(FieldExistsError, "Cannot rename field '%s'. Field '%s' already exists",
                        {fieldName, newFieldName});
  // The new name is stored cut to MaxFieldNameLength. The index manager is given the old name and
  // that stored name, so index columns follow the field.
  field->FName = newFieldName.substr(0, MaxFieldNameLength);
  if (FIndexManager) FIndexManager->RenameField(fieldName, field->FName);
}

void TZIXStorageTableData::AddIndex(TZIXIndexDef& indexDef, TZIXCursor* cursor) {
  if (!FIndexManager) throw EZIXException(NoIndexManagerError, "Nil pointer occured");
  TSavedPosition position(cursor);
  FIndexManager->CreateIndex(cursor, indexDef);
  // A constraint is made only for an index that is not temporary, added through a cursor that is
  // not temporary; having no cursor counts as not temporary.
  if (FConstraintManager && !indexDef.FTemporary && !(cursor != nullptr && cursor->FTemporary))
    FConstraintManager->AddConstraintFromIndex(indexDef);
}

void TZIXStorageTableData::DeleteIndex(int32_t indexID, TZIXCursor* cursor) {
  if (!FIndexManager) throw EZIXException(NoIndexManagerError, "Nil pointer occured");
  // The constraint is dropped before the index, while the index's definition can still be found by
  // its ID, and only with a non-temporary cursor and a non-temporary index. Without a cursor, the
  // internal session drops the index.
  if (cursor != nullptr && FConstraintManager && !cursor->FTemporary) {
    const auto* indexDef = static_cast<const TZIXIndexDef*>(GetIndexDefs()->GetDefByObjectId(indexID));
    if (indexDef != nullptr && !indexDef->FTemporary) FConstraintManager->DeleteConstraintForIndexID(indexID);
  }
  FIndexManager->DropIndex(cursor != nullptr ? SessionOf(*cursor) : InternalSessionID, indexID);
}

void TZIXStorageTableData::CreateConstraintManager(const TZIXConstraintDefs& constraintDefs) {
  if (!FConstraintManager) throw EZIXException(NoRecordManagerError, "Nil pointer occured");
  // Every definition is checked before anything changes, so a foreign key, or any type after
  // ctCheck, leaves the manager as it was.
  for (int32_t defNo = 0; defNo < constraintDefs.GetCount(); ++defNo) {
    TZIXConstraintType type = constraintDefs.GetDef(defNo)->FConstraintType;
    if (type == ctFK || type > ctCheck) throw EZIXException(AbstractOperationError, "Not implemented yet");
  }
  TZIXConstraintDefs numbered;
  numbered.Assign(constraintDefs);
  FillDefsByObjectId(numbered);
  for (int32_t defNo = 0; defNo < numbered.GetCount(); ++defNo) {
    TZIXConstraintDef& constraint = *numbered.GetDef(defNo);
    // Unique-key and column constraints are given the table's name.
    if (auto* key = dynamic_cast<TZIXConstraintDefUnique*>(&constraint)) key->FTableName = FTableName;
    if (auto* column = dynamic_cast<TZIXColumnConstraintDef*>(&constraint)) column->FTableName = FTableName;
  }
  // Object IDs are linked after the assignment, then the automatic constraint names are filled in.
  FConstraintManager->FConstraintDefs.Edit().Assign(numbered);
  FConstraintManager->LinkObjectIds();
  FConstraintManager->FillConstraintAutoNames();
}

// Deletes the first definition again and again until none is left, so the loop ends only because
// each DeleteIndex takes that definition out of the list.
void TZIXStorageTableData::DeleteAllIndexes(TZIXCursor* cursor) {
  while (GetIndexDefs() != nullptr && GetIndexDefs()->GetCount() > 0)
    DeleteIndex(GetIndexDefs()->GetDefAt(0)->FObjectID, cursor);
}

// Runs under the table's lock and restores the cursor's position on the way out. Outside a
// transaction, the session's changes are applied once the index is found or made and its name
// read. They are cancelled on any throw, including a definition missing after creation. Inside a
// transaction both are left to the transaction.
std::string TZIXStorageTableData::FindOrCreateIndex(TZIXCursor& cursor,
                                                    const std::vector<std::string>& fieldNamesList,
                                                    const std::vector<std::string>& ascDescList,
                                                    const std::vector<std::string>& caseSensitivityList,
                                                    bool& isCreated) {
  TZIXTableDataLock lock(*this);
  if (!FIndexManager) throw EZIXException(NoIndexManagerError, "Nil pointer occured");
  TSavedPosition position(&cursor);
  const int32_t sessionID = SessionOf(cursor);
  const bool inTransaction = cursor.FSession != nullptr && cursor.FSession->FInTransaction;
  try {
    const int32_t indexID =
        FIndexManager->FindOrCreateIndex(cursor, fieldNamesList, ascDescList, caseSensitivityList, isCreated);
    const TZIXMetaObjectDef* indexDef = GetIndexDefs()->GetDefByObjectId(indexID);
    if (indexDef == nullptr) throw EZIXException(IndexNotFoundError, "Cannot find index by ID = %d", {indexID});
    std::string name = indexDef->FName;
    ApplyChanges(sessionID, inTransaction);
    return name;
  } catch (...) {
    CancelChanges(sessionID, inTransaction);
    throw;
  }
}

// False without an index manager. Otherwise the index manager checks in the cursor's session,
// against the cursor's own field definitions.
bool TZIXStorageTableData::IndexExists(TZIXCursor& cursor, const std::vector<std::string>& fieldNamesList,
                                       const std::vector<std::string>& ascDescList,
                                       const std::vector<std::string>& caseSensitivityList) {
  TZIXTableDataLock lock(*this);
  return FIndexManager != nullptr && FIndexManager->IsIndexExists(&fieldNamesList, &ascDescList,
                                                                  &caseSensitivityList, SessionOf(cursor),
                                                                  cursor.FFieldDefs.get());
}

void TZIXStorageTableData::EmptyIndex(int32_t indexID, int32_t sessionID) {
  TZIXTableDataLock lock(*this);
  if (FIndexManager) FIndexManager->EmptyIndex(sessionID, indexID);
}

void TZIXStorageTableData::EmptyAllIndexes(int32_t sessionID) {
  if (FIndexManager) FIndexManager->EmptyAllIndexes(sessionID);
}

// ---------------------------------------------------------------------------
// What the store supplies

uint16_t TZIXStorageTableData::GetPageDataSize() const {
  return FPageManager != nullptr ? FPageManager->PageDataSize() : 0;
}

// Design mode allows a table without fields and gives a size of 0.
int32_t TZIXStorageTableData::GetRecordBufferSize() {
  const TZIXFieldDefs* fieldDefs = GetFieldDefs();
  if ((fieldDefs == nullptr || fieldDefs->GetCount() == 0) && !IsDesignMode())
    throw EZIXException(NoFieldsError, "Error creating table - no fields were specified");
  return fieldDefs == nullptr ? 0 : fieldDefs->GetMemoryRecordBufferSize();
}

TZIXBaseRecordManager& TZIXStorageTableData::RecordManager() {
  if (!FRecordManager) throw EZIXException(NoRecordManagerError, "Nil pointer occured");
  return *FRecordManager;
}

// missingCode names the error raised when the index cannot be opened. Only NoIndexManagerError
// carries the message "Nil pointer occured".
TZIXIndex& TZIXStorageTableData::IndexOf(int32_t indexID, int32_t missingCode) {
  TZIXIndex* index = OpenIndex(indexID);
  if (index == nullptr) throw EZIXException(missingCode, missingCode == NoIndexManagerError ? "Nil pointer occured" : "Pointer is nil");
  return *index;
}

// Reads the record with recordID into buffer as a grmCurrent read without an index. True only on
// grrOK, so any other result gives false rather than a throw from here.
bool TZIXStorageTableData::ReadRecord(int32_t sessionID, const TZIXPageItemID& recordID, uint8_t* buffer) {
  TZIXNavigationInfo navigationInfo{grmCurrent, -1, recordID, buffer, false, false, grrOK};
  RecordManager().GetRecordBuffer(sessionID, navigationInfo);
  return navigationInfo.GetRecordResult == grrOK;
}

// The bytes of one B-tree entry: its short key plus its reference. An index that is not a B-tree,
// or has no key reference, gives 0, and GetIndexScanCost then counts nothing for reading its
// entries.
int32_t TZIXStorageTableData::KeyEntrySize(TZIXIndex& index) {
  auto* recordIndex = dynamic_cast<TZIXBTreeRecordIndex*>(&index);
  if (recordIndex == nullptr || recordIndex->KeyRef() == nullptr) return 0;
  return recordIndex->KeyRef()->FShortKeySize + recordIndex->KeyRef()->FReferenceSize;
}

// ---------------------------------------------------------------------------
// Reading

void TZIXStorageTableData::InternalGetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                                                   TZIXIndexPositionCache* indexPositionCache, int32_t tableState) {
  TZIXBaseRecordManager& recordManager = RecordManager();
  if (!FIndexManager) throw EZIXException(NoIndexManagerError, "Nil pointer occured");
  if (navigationInfo.RecordBuffer == nullptr) throw EZIXException(NoRecordBufferError, "Nil pointer occured");
  // A step through an index goes through the index manager, which can use the position cache.
  // grmCurrent, or no index, reads by record ID from the record manager.
  if (navigationInfo.IndexID != -1 && navigationInfo.GetRecordMode != grmCurrent)
    FIndexManager->GetRecordBuffer(sessionID, navigationInfo, indexPositionCache, tableState);
  else
    recordManager.GetRecordBuffer(sessionID, navigationInfo);
}

// Moves the cursor one step, or rereads its record, and copies the record's ID and end flags into
// the cursor. In a restricted view, a step is a FindRecord search for the next visible record.
// Without a restriction, it is a plain read in the cursor's index order.
TZIXGetRecordResult TZIXStorageTableData::InternalFindOrGetRecordBuffer(TZIXCursor& cursor,
                                                                        TZIXGetRecordMode getRecordMode,
                                                                        bool forceFillWholeBitmap) {
  const int32_t sessionID = SessionOf(cursor);
  // Past the end in the direction of the step there is nothing to read; a
  // search or an index read from that end would wrap round to the other.
  if (getRecordMode == grmNext && cursor.LastPosition) return grrEOF;
  if (getRecordMode == grmPrior && cursor.FirstPosition) return grrBOF;
  // At BOF going forward, a restart finds the first visible record; at EOF going back, it finds
  // the last. From a record between the ends, the search goes on past that record.
  if (getRecordMode != grmCurrent && cursor.IsViewRestricted()) {
    const bool restart = cursor.FirstPosition || cursor.LastPosition;
    const bool goForward = getRecordMode == grmNext;
    TZIXPageItemID found{0, 0};
    if (!FindRecord(cursor, nullptr, nullptr, restart, goForward, &found, cursor.FRecordBitmap.get(),
                    forceFillWholeBitmap))
      return goForward ? grrEOF : grrBOF;
    // The found record is read into the cursor's buffer, and that read's result is the step's
    // result.
    TZIXNavigationInfo navigationInfo{grmCurrent, -1, found, cursor.FCurrentRecordBuffer, false, false, grrOK};
    RecordManager().GetRecordBuffer(sessionID, navigationInfo);
    cursor.CurrentRecordID = navigationInfo.RecordID;
    cursor.FirstPosition = navigationInfo.FirstPosition;
    cursor.LastPosition = navigationInfo.LastPosition;
    return navigationInfo.GetRecordResult;
  }
  TZIXNavigationInfo navigationInfo{getRecordMode,         cursor.FIndexID,      cursor.CurrentRecordID,
                                    cursor.FCurrentRecordBuffer, cursor.FirstPosition, cursor.LastPosition,
                                    grrOK};
  InternalGetRecordBuffer(sessionID, navigationInfo, cursor.FIndexPositionCache.get(), RecordManager().FTableState);
  // A restricted view reaches here only with grmCurrent. A reread record that is no longer visible
  // gives grrError and leaves the cursor's ID and end flags as they were.
  if (navigationInfo.GetRecordResult == grrOK && cursor.IsViewRestricted() && !IsRecordVisible(cursor))
    return grrError;
  cursor.CurrentRecordID = navigationInfo.RecordID;
  cursor.FirstPosition = navigationInfo.FirstPosition;
  cursor.LastPosition = navigationInfo.LastPosition;
  return navigationInfo.GetRecordResult;
}

// An empty table gives grrEOF for every mode, before any buffer is made.
TZIXGetRecordResult TZIXStorageTableData::GetRecordBuffer(TZIXCursor& cursor, TZIXGetRecordMode getRecordMode) {
  if (RecordManager().FRecordCount == 0) return grrEOF;
  TDistinctBufferScope distinctBuffer(cursor);
  // For a step from a record under DISTINCT, the current record is read afresh into
  // FDistinctRecordBuffer. PrepareConditions makes it a condition greater (or lower, going back)
  // than its first FDistinctFieldCount key fields, so the step passes the rest of the current
  // group. The scope frees the buffer when the step returns.
  const bool distinctStep = cursor.IsDistinctApplied() && getRecordMode != grmCurrent && !cursor.FirstPosition &&
                            !cursor.LastPosition;
  if (distinctStep) {
    cursor.FDistinctRecordBuffer = cursor.AllocateRecordBuffer();
    TZIXNavigationInfo navigationInfo{grmCurrent, -1, cursor.CurrentRecordID, cursor.FDistinctRecordBuffer,
                                      cursor.FirstPosition, cursor.LastPosition, grrOK};
    RecordManager().GetRecordBuffer(SessionOf(cursor), navigationInfo);
    if (navigationInfo.GetRecordResult != grrOK) return grrError;
  }
  return InternalFindOrGetRecordBuffer(cursor, getRecordMode, false);
}

bool TZIXStorageTableData::ReadRecordRun(TZIXCursor& cursor, TZIXRecordRun& run) {
  return RecordManager().GetRecordRun(SessionOf(cursor), run);
}

namespace {

// The cursor's index when it reads the whole table through a B-tree
// index, else none.
TZIXBTreeRecordIndex* WholeTableIndex(TZIXCursor& cursor, TZIXBaseIndexManager* indexManager) {
  // Any of these conditions gives none, and so does an index that is not a B-tree, since the cast
  // then yields null. The callers then return false without reading.
  if (cursor.FIndexID == -1 || cursor.IsViewRestricted() || cursor.FCurrentRecordBuffer == nullptr || !indexManager)
    return nullptr;
  return dynamic_cast<TZIXBTreeRecordIndex*>(indexManager->OpenIndex(cursor.FIndexID));
}

// Hands each record ID of the index in its order to read, until it
// returns false.
void ForEachRecordID(TZIXBTreeRecordIndex& index, int32_t sessionID,
                     const std::function<bool(const TZIXPageItemID& recordID)>& read) {
  // A false from read stops the current leaf, and returned from the leaf callback it stops the
  // whole walk.
  index.ForEachLeafOfRecordIDs(sessionID, [&](const std::vector<TZIXPageItemID>& recordIDs) {
    for (const TZIXPageItemID& recordID : recordIDs)
      if (!read(recordID)) return false;
    return true;
  });
}

// The places of a run's record IDs in the order of their pages, a page's
// in run order. A run's pages usually lie within a few times as many page
// numbers as the run has records (a table's own pages): they are then
// counted out, each page number's places after the ones before; a run
// spread wider is sorted.
class TPageOrder {
 public:
  const std::vector<uint32_t>& Of(const std::vector<TZIXPageItemID>& run) {
    FOrder.resize(run.size());
    if (run.empty()) return FOrder;
    int32_t low = run[0].PageNo, high = low;
    for (const TZIXPageItemID& recordID : run) {
      // Copied first: the packed ID's field may lie unaligned, and min and max bind references.
      const int32_t pageNo = recordID.PageNo;
      low = std::min(low, pageNo);
      high = std::max(high, pageNo);
    }
    // Taken in 64 bits so the distance between far-apart 32-bit page numbers cannot overflow; the
    // +1 counts both ends.
    const uint64_t range = uint64_t(int64_t(high) - low) + 1;
    // A run of 100 records is counted out when its pages lie within 8 × 100 + 1024 = 1824 page
    // numbers; otherwise it is sorted.
    if (range > CountedRangePerRecord * run.size() + CountedRangeAtLeast) return Sorted(run);
    // With pages 10, 12, 10 the range is 3. The counts by page offset plus one are 0, 2, 0, 1, and
    // their running sums are 0, 2, 2, 3. Placing places 0, 1, 2 in turn then gives the order 0, 2,
    // 1: both page-10 records first, in run order.
    FCounts.assign(size_t(range) + 1, 0);
    for (const TZIXPageItemID& recordID : run) ++FCounts[size_t(recordID.PageNo - low) + 1];
    for (size_t page = 1; page < FCounts.size(); ++page) FCounts[page] += FCounts[page - 1];
    for (size_t i = 0; i < run.size(); ++i) FOrder[FCounts[size_t(run[i].PageNo - low)]++] = uint32_t(i);
    return FOrder;
  }

 private:
  // A page range counted out at most: this many page numbers per record
  // of the run, and this many more, so that the counts cost about as much
  // as the run's records themselves.
  static constexpr uint64_t CountedRangePerRecord = 8;
  static constexpr uint64_t CountedRangeAtLeast = 1024;

  const std::vector<uint32_t>& Sorted(const std::vector<TZIXPageItemID>& run) {
    // Page number and place in the run in one sortable number (a run is
    // shorter than 2^32).
    FKeys.clear();
    // The page number goes in the upper 32 bits and the place in the lower, so std::sort orders by
    // page and, within a page, by place. The cast to uint32_t below gets the place back.
    for (size_t i = 0; i < run.size(); ++i) FKeys.push_back(uint64_t(uint32_t(run[i].PageNo)) << 32 | i);
    std::sort(FKeys.begin(), FKeys.end());
    for (size_t i = 0; i < run.size(); ++i) FOrder[i] = uint32_t(FKeys[i]);
    return FOrder;
  }

  std::vector<uint32_t> FOrder;
  std::vector<uint32_t> FCounts;
  std::vector<uint64_t> FKeys;
};

[[noreturn]] void RaiseUnreadableIndexedRecord() {
  throw EZIXException(TZIXStorageTableData::UnreadableIndexedRecordError, "Cannot retrieve record");
}

}  // namespace

// False, reading nothing, when the cursor does not read the whole table through a B-tree index.
// True otherwise, also for an empty table, where take is never called. Each record is read into
// the cursor's current buffer and handed to take there, so after the walk that buffer holds the
// last record read. take returning false ends the walk.
bool TZIXStorageTableData::ReadAllInIndexOrder(TZIXCursor& cursor,
                                               const std::function<bool(const uint8_t* record)>& take) {
  TZIXBTreeRecordIndex* index = WholeTableIndex(cursor, FIndexManager.get());
  if (index == nullptr) return false;
  if (RecordManager().FRecordCount == 0) return true;
  const int32_t sessionID = SessionOf(cursor);
  uint8_t* buffer = cursor.FCurrentRecordBuffer;
  ForEachRecordID(*index, sessionID, [&](const TZIXPageItemID& recordID) {
    // Under the table's lock every entry names a record that is there.
    if (!ReadRecord(sessionID, recordID, buffer)) RaiseUnreadableIndexedRecord();
    return take(buffer);
  });
  return true;
}

// Hands out, in index order, images of imageSize bytes each: blank's bytes with the chosen fields
// of one record laid over them. False, reading nothing, when there is no whole-table B-tree index
// or no field manager. A record manager other than the disk one gives one image per takeRun call;
// the disk one gives runs fetched page by page.
bool TZIXStorageTableData::ReadFieldsInIndexOrder(TZIXCursor& cursor, const std::vector<TZIXFieldCopy>& copies,
                                                  const uint8_t* blank, int32_t imageSize,
                                                  const TZIXImageRunTake& takeRun) {
  TZIXBTreeRecordIndex* index = WholeTableIndex(cursor, FIndexManager.get());
  if (index == nullptr || !FFieldManager) return false;
  if (RecordManager().FRecordCount == 0) return true;
  const int32_t sessionID = SessionOf(cursor);
  const size_t size = size_t(imageSize);
  std::vector<uint8_t> images(blank, blank + size);
  auto* disk = dynamic_cast<TZIXDiskRecordManager*>(&RecordManager());
  if (disk == nullptr) {
    uint8_t* buffer = cursor.FCurrentRecordBuffer;
    const TZIXBaseFieldManager::TFieldsCopy fieldsCopy = FFieldManager->FieldsCopy(false, copies);
    ForEachRecordID(*index, sessionID, [&](const TZIXPageItemID& recordID) {
      if (!ReadRecord(sessionID, recordID, buffer)) RaiseUnreadableIndexedRecord();
      std::memcpy(images.data(), blank, size);
      fieldsCopy.Copy(buffer, images.data());
      return takeRun(images.data(), 1);
    });
    return true;
  }
  std::vector<TZIXPageItemID> run;
  TPageOrder pageOrder;
  std::vector<TZIXDiskRecordManager::TFieldsFetch> fetches;
  size_t runLength = 1;
  // A run starts at 1 record and doubles up to FetchRunBytes / imageSize records, at least 1. With
  // 64-byte images it goes 1, 2, 4 and on up to FetchRunBytes / 64.
  const size_t mostRunLength = std::max<size_t>(FetchRunBytes / size, 1);
  // Fetches the run's records page by page into their images, which lie
  // in index order; false once takeRun asks for no more.
  auto handRun = [&] {
    images.resize(run.size() * size);
    fetches.clear();
    // Each image's slot is its record's place in the run, which is index order, while fetches are
    // listed in page order. The disk therefore reads pages in order, yet the images come out in
    // index order.
    for (uint32_t i : pageOrder.Of(run)) {
      uint8_t* image = images.data() + size_t(i) * size;
      std::memcpy(image, blank, size);
      fetches.push_back({run[i], image});
    }
    if (!disk->ReadFields(sessionID, fetches, copies)) RaiseUnreadableIndexedRecord();
    const size_t count = run.size();
    run.clear();
    // The run doubles only after one is handed out. The first records thus reach takeRun after a
    // single small fetch, and a takeRun that stops early has had few records fetched for nothing.
    runLength = std::min(runLength * 2, mostRunLength);
    return takeRun(images.data(), count);
  };
  bool more = true;
  index->ForEachLeafOfRecordIDs(sessionID, [&](const std::vector<TZIXPageItemID>& recordIDs) {
    for (const TZIXPageItemID& recordID : recordIDs) {
      run.push_back(recordID);
      // more keeps takeRun's answer. A false ends the leaf walk, and any run not yet handed out is
      // left unread.
      if (run.size() >= runLength && !(more = handRun())) return false;
    }
    return true;
  });
  // The tail, shorter than runLength, unless takeRun already asked to stop.
  if (more && !run.empty()) handRun();
  return true;
}

// True without a range. The record's key is compared with each bound on that bound's own key field
// count. With an exclusive start, an order of 0 (a key equal to the start) is outside, while an
// inclusive start lets it in; the end bound works the same way from above.
bool TZIXStorageTableData::IsRecordInRange(TZIXCursor& cursor) {
  if (!cursor.IsRangeApplied()) return true;
  TZIXIndex& index = IndexOf(cursor.FIndexID, NoIndexManagerError);
  if (cursor.FRangeStartBuffer != nullptr) {
    int32_t order = index.CompareRecordBuffersByIndex(cursor.FCurrentRecordBuffer, cursor.FRangeStartBuffer,
                                                      cursor.FRangeStartKeyFieldCount);
    if (cursor.FRangeStartExclusive ? order <= 0 : order < 0) return false;
  }
  if (cursor.FRangeEndBuffer != nullptr) {
    int32_t order = index.CompareRecordBuffersByIndex(cursor.FCurrentRecordBuffer, cursor.FRangeEndBuffer,
                                                      cursor.FRangeEndKeyFieldCount);
    if (cursor.FRangeEndExclusive ? order >= 0 : order > 0) return false;
  }
  return true;
}

// Only an active bitmap is kept in step. The current record's bit is set or cleared by whether the
// record is visible now.
void TZIXStorageTableData::MarkInBitmap(TZIXCursor& cursor) {
  if (!cursor.FRecordBitmap || !cursor.FRecordBitmap->Active()) return;
  if (IsRecordVisible(cursor))
    cursor.FRecordBitmap->ShowRecord(cursor.CurrentRecordID);
  else
    cursor.FRecordBitmap->HideRecord(cursor.CurrentRecordID);
}

// Checks the range first, then the cursor's filter and the SQL filter, each bound to the current
// buffer before it is evaluated, and last the dataset's callback. The first check that refuses
// decides.
bool TZIXStorageTableData::IsRecordVisible(TZIXCursor& cursor) {
  if (!IsRecordInRange(cursor)) return false;
  for (TZIXExpression* filter : {cursor.FFilterExpression.get(), cursor.FSQLFilterExpression}) {
    if (filter == nullptr) continue;
    filter->AssignCursorBuffer(cursor.FCurrentRecordBuffer, false);
    if (!filter->GetResult()) return false;
  }
  if (cursor.FilterRecord) {
    bool accept = true;
    cursor.FilterRecord(cursor.Dataset, accept);
    return accept;
  }
  return true;
}

// Searches from the start forward, and on a miss or a throw the saved position comes back. On a
// hit, the end flags are cleared, the cursor is put on the record and its buffer is read through
// GetRecordBuffer as a grmCurrent read.
bool TZIXStorageTableData::Locate(TZIXCursor& cursor, TZIXExpression* searchExpression) {
  if (searchExpression == nullptr) throw EZIXException(NoSearchExpressionError, "Nil pointer occured");
  TZIXTableDataLock lock(*this);
  ZIXMemoryBlock saved = cursor.SavePosition();
  try {
    TZIXPageItemID found{0, 0};
    if (!FindRecord(cursor, searchExpression, nullptr, true, true, &found, nullptr, false)) {
      cursor.RestorePosition(saved);
      return false;
    }
    cursor.FirstPosition = cursor.LastPosition = false;
    cursor.CurrentRecordID = found;
    GetRecordBuffer(cursor, grmCurrent);
    return true;
  } catch (...) {
    cursor.RestorePosition(saved);
    throw;
  }
}

// Searches from the start forward with the cursor's key buffer, key size and key field count under
// its index. Unlike Locate, a hit only moves the cursor; the record is not read into its buffer
// here.
bool TZIXStorageTableData::FindKey(TZIXCursor& cursor, TZIXSearchCondition searchCondition) {
  TZIXTableDataLock lock(*this);
  ZIXMemoryBlock saved = cursor.SavePosition();
  try {
    auto key = CursorCondition(cursor.FIndexID, cursor.FKeyBuffer, cursor.FKeyBufferSize, cursor.FKeyFieldCount,
                               searchCondition);
    TZIXPageItemID found{0, 0};
    if (!FindRecord(cursor, nullptr, key.get(), true, true, &found, nullptr, false)) {
      cursor.RestorePosition(saved);
      return false;
    }
    cursor.CurrentRecordID = found;
    cursor.FirstPosition = cursor.LastPosition = false;
    return true;
  } catch (...) {
    cursor.RestorePosition(saved);
    throw;
  }
}

// ---------------------------------------------------------------------------
// Counts and record numbers

int64_t TZIXStorageTableData::GetRecordCount(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  // An unrestricted view counts in the store. A restricted one counts its bitmap's visible
  // records, building the bitmap first when it is inactive or out of date.
  if (!cursor.IsViewRestricted()) return InternalGetRecordCount(cursor);
  RefreshCursorRecordBitmap(cursor);
  return cursor.FRecordBitmap->GetRecordCount();
}

// With no records the cursor stays where it is, and a recNo at or past the count becomes the
// count. The cursor's index and view restriction pick one of four ways to the record ID; an
// index-based bitmap goes through the index position.
void TZIXStorageTableData::SetRecNo(TZIXCursor& cursor, int64_t recNo) {
  TZIXTableDataLock lock(*this);
  const int64_t count = GetRecordCount(cursor);
  if (count == 0) return;
  if (recNo >= count) recNo = count;
  cursor.FirstPosition = cursor.LastPosition = false;
  const bool restricted = cursor.IsViewRestricted();
  if (cursor.IsIndexApplied() && restricted) {
    TZIXIndex& index = IndexOf(cursor.FIndexID, NoIndexManagerError);
    TPositionScope position(index);
    cursor.FRecordBitmap->GetIndexPosByRecNo(cursor.FIndexID, *position, recNo);
    GetRecordIDByIndexPosition(SessionOf(cursor), cursor.FIndexID, *position, cursor.CurrentRecordID);
  } else if (cursor.IsIndexApplied()) {
    cursor.CurrentRecordID = IndexOf(cursor.FIndexID, NoIndexManagerError).GetRecordIDByRecNo(SessionOf(cursor), recNo);
  } else if (restricted) {
    cursor.CurrentRecordID = cursor.FRecordBitmap->GetRecordIDByRecNo(recNo);
  } else {
    InternalSetRecNo(cursor, recNo);
  }
}

// -1 at BOF, at EOF, with no visible records, when the current record cannot be read, or when its
// index entry cannot be placed. Under an index the record is read first, so the index can find its
// entry by key.
int64_t TZIXStorageTableData::GetRecNo(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  if (cursor.FirstPosition || cursor.LastPosition || GetRecordCount(cursor) == 0) return -1;
  const bool restricted = cursor.IsViewRestricted();
  const int32_t sessionID = SessionOf(cursor);
  if (cursor.IsIndexApplied()) {
    ZIXMemoryBlock buffer(GetRecordBufferSize(), true);
    if (!ReadRecord(sessionID, cursor.CurrentRecordID, buffer.Data())) return -1;
    TZIXIndex& index = IndexOf(cursor.FIndexID, NoIndexManagerError);
    if (!restricted) return index.GetRecNoByRecordID(sessionID, cursor.CurrentRecordID, buffer.Data());
    TPositionScope position(index);
    if (!index.GetIndexPosition(sessionID, cursor.CurrentRecordID, buffer.Data(), *position)) return -1;
    return cursor.FRecordBitmap->GetRecNoByIndexPos(cursor.FIndexID, *position);
  }
  if (restricted) return cursor.FRecordBitmap->GetRecNoByRecordID(cursor.CurrentRecordID);
  return InternalGetRecNo(cursor);
}

// ---------------------------------------------------------------------------
// The cursor's record bitmap

void TZIXStorageTableData::InitRecordBitmap(TZIXRecordBitmap& recordBitmap, int32_t indexID) {
  // Cleared and stamped with the record manager's table state. With an index, its bits count index
  // positions; otherwise they count records.
  recordBitmap.Clear();
  recordBitmap.FTableState = RecordManager().FTableState;
  recordBitmap.FIndexBased = indexID != -1;
}

void TZIXStorageTableData::RefreshCursorRecordBitmap(TZIXCursor& cursor) {
  TZIXRecordBitmap& bitmap = *cursor.FRecordBitmap;
  // Rebuilt when active but out of date, or when a restricted view has no active bitmap yet.
  if ((bitmap.Active() && bitmap.Outdated()) || (!bitmap.Active() && cursor.IsViewRestricted()))
    BuildCursorRecordBitmap(cursor);
}

// The bitmap is sized to the store's bitmap record count before anything is shown. The fill is one
// FindRecord from the start forward with forceFillWholeBitmap, which shows every visible record
// and sets the bitmap active. Meanwhile the cursor's buffer is null and its position is at BOF;
// both come back afterwards, also on a throw.
void TZIXStorageTableData::BuildCursorRecordBitmap(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  TZIXRecordBitmap& bitmap = *cursor.FRecordBitmap;
  bitmap.Clear();
  bitmap.SetSize(GetBitmapRecordCount(SessionOf(cursor)));
  // An empty table leaves a cleared, sized bitmap and the cursor untouched.
  if (RecordManager().FRecordCount <= 0) return;
  ZIXMemoryBlock saved = cursor.SavePosition();
  uint8_t* savedBuffer = cursor.FCurrentRecordBuffer;
  cursor.FCurrentRecordBuffer = nullptr;
  cursor.FirstPosition = true;
  cursor.LastPosition = false;
  auto restore = [&] {
    cursor.FCurrentRecordBuffer = savedBuffer;
    cursor.RestorePosition(saved);
  };
  try {
    FindRecord(cursor, nullptr, nullptr, true, true, nullptr, &bitmap, true);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// Converts an index position to a bitmap record number through the index's most entries per page;
// GetIndexPositionByBitmapRecNo goes the other way with the same figure.
int64_t TZIXStorageTableData::GetBitmapRecNoByIndexPosition(int32_t indexID, const TZIXKeyPath& indexPos) {
  return indexPos.GetBitmapRecNoByIndexPosition(IndexOf(indexID, NoIndexManagerError).GetMaxEntriesPerPage());
}

void TZIXStorageTableData::GetIndexPositionByBitmapRecNo(int32_t indexID, int64_t recordNo, TZIXKeyPath& indexPos) {
  indexPos.FillItemsByBitmapRecNo(recordNo, IndexOf(indexID, NoIndexManagerError).GetMaxEntriesPerPage());
}

// Reads the record so the index can find its entry by the record's key; false when the record
// cannot be read.
bool TZIXStorageTableData::GetIndexPositionByRecordID(int32_t sessionID, int32_t indexID,
                                                      const TZIXPageItemID& recordID, TZIXKeyPath& indexPos) {
  ZIXMemoryBlock buffer(RecordManager().FRecordBufferSize, true);
  if (!ReadRecord(sessionID, recordID, buffer.Data())) return false;
  return IndexOf(indexID, NoIndexManagerError).GetIndexPosition(sessionID, recordID, buffer.Data(), indexPos);
}

void TZIXStorageTableData::GetRecordIDByIndexPosition(int32_t sessionID, int32_t indexID,
                                                      const TZIXKeyPath& indexPos, TZIXPageItemID& recordID) {
  IndexOf(indexID, NoIndexManagerError).GetRecordIDByIndexPosition(sessionID, indexPos, recordID);
}

// ---------------------------------------------------------------------------
// Searching

namespace {

// The span of one search in which an index may keep its range estimates'
// descents for the scan: the tree does not change between the plan and
// the scan's first step, both under the table's lock. Every index told to
// keep is told to forget when the search ends, however it ends.
class TRangeDescentsScope {
 public:
  // The table's FRangeDescentIndexes points at this scope's list while the scope lives and gets
  // the outer search's list back at its end. A search nested inside another therefore restores the
  // enclosing search's list.
  explicit TRangeDescentsScope(std::vector<TZIXIndex*>*& current) : FCurrent(current), FOuter(current) {
    current = &FIndexes;
  }
  ~TRangeDescentsScope() {
    for (TZIXIndex* index : FIndexes) index->ForgetRangeDescents();
    FCurrent = FOuter;
  }
  TRangeDescentsScope(const TRangeDescentsScope&) = delete;
  TRangeDescentsScope& operator=(const TRangeDescentsScope&) = delete;

 private:
  std::vector<TZIXIndex*>*& FCurrent;
  std::vector<TZIXIndex*>* const FOuter;
  std::vector<TZIXIndex*> FIndexes;
};

}  // namespace

bool TZIXStorageTableData::FindRecord(TZIXCursor& cursor, TZIXExpression* searchExpression,
                                      const TZIXScanSearchCondition* keyCondition, bool restart, bool goForward,
                                      TZIXPageItemID* resultRecordID, TZIXRecordBitmap* recordBitmap,
                                      bool forceFillWholeBitmap) {
  TZIXTableDataLock lock(*this);
  // An empty table finds nothing, and any bitmap passed in is left as it was.
  if (RecordManager().FRecordCount <= 0) return false;
  const int32_t sessionID = SessionOf(cursor);
  // A full fill, or a bitmap that is out of date, starts from a cleared bitmap stamped with the
  // current table state.
  if (recordBitmap != nullptr && (forceFillWholeBitmap || recordBitmap->Outdated()))
    InitRecordBitmap(*recordBitmap, cursor.FIndexID);
  // An active bitmap already holds the visible records, so the step goes to the next set bit.
  // searchExpression and keyCondition take no part in that path.
  if (recordBitmap != nullptr && recordBitmap->Active())
    return FindRecordByBitmapScan(sessionID, restart, goForward, cursor.CurrentRecordID, resultRecordID,
                                  *recordBitmap, cursor.FIndexID);
  // The cursor still stands on a record found by a unique equality, or by a forward walk that
  // showed nothing past it. Stepping forward then finds nothing; stepping back finds nothing only
  // after a unique match, since EitherWay is set from uniqueness.
  if (!restart && searchExpression == nullptr && keyCondition == nullptr && IsAfterUniqueMatch(cursor) &&
      (goForward || cursor.FUniqueMatch.EitherWay))
    return false;
  // Dropped before any new search; set again only when this search qualifies.
  cursor.FUniqueMatch.Held = false;

  TZIXScanSearchConditionArray conditions;
  PrepareConditions(cursor, conditions, keyCondition, searchExpression, goForward);
  // Only the SQL filter lives as long as what a kept plan keeps of it: a
  // caller's search expression or the cursor's own filter may be made anew
  // where the last one was.
  TZIXKeptIndexCandidates* kept =
      searchExpression == nullptr && !cursor.FFilterExpression ? cursor.KeptIndexCandidates() : nullptr;
  // Index conditions are made from the expressions against the table's index definitions. Without
  // definitions none are made, and the scan has no range to choose.
  if (const TZIXIndexDefs* indexDefs = GetIndexDefs())
    conditions.CreateIndexScanConditionsFromExpressions(*indexDefs, sessionID, kept);
  bool contradictory = false;
  // Merged conditions that no record can meet end the search without a scan.
  OptimizeSearchConditions(conditions, contradictory);
  if (contradictory) return false;

  const TZIXFilterRecordEvent* filterRecord = cursor.FilterRecord ? &cursor.FilterRecord : nullptr;
  int32_t startNo = -1, endNo = -1;
  // Range estimates made while choosing may keep their descents; all of them are forgotten when
  // this scope ends, however FindRecord exits from here on.
  TRangeDescentsScope descents(FRangeDescentIndexes);
  ChooseScanConditions(sessionID, conditions, cursor.FIndexID, cursor.CurrentRecordID, goForward, filterRecord,
                       startNo, endNo);
  // Index conditions made from expressions that the scan will not use are dropped, so
  // IsRecordMatchConditions does not also compare them on each record.
  conditions.RemoveUnusedConditionsCreatedFromExpressions(startNo, endNo);
  bool found;
  {
    // The chosen range's nodes leave their expressions for the scan, so records are not retested
    // on what the range already guarantees. The scope returns the nodes before the result is used
    // below.
    TExtractedConditions extracted(conditions, ExtractableConditionNo(conditions, startNo),
                                   ExtractableConditionNo(conditions, endNo));
    TZIXScanRequest request;
    request.Cursor = &cursor;
    request.SessionID = sessionID;
    request.Conditions = &conditions;
    request.ScanConditionNo = startNo;
    request.ScanEndConditionNo = endNo;
    request.CurrentIndexID = cursor.FIndexID;
    request.FilterRecord = filterRecord;
    request.CurrentRecordID = cursor.CurrentRecordID;
    request.Restart = restart;
    request.GoForward = goForward;
    request.ResultRecordID = resultRecordID;
    request.RecordBitmap = recordBitmap;
    request.ForceFillWholeBitmap = forceFillWholeBitmap;
    bool lastForward = false;
    request.LastForward = &lastForward;
    request.StartIsUniqueMatch = startNo != -1 && IsUniqueMatchCondition(conditions.Item(startNo));
    found = FindRecordByScan(request);
    // Remembered only for a plain step: no search expression, key or callback; a result wanted; no
    // full fill; an index range chosen; and a steady search. It is kept when the start was a
    // unique match, or when the forward walk found nothing past the result.
    if (found && searchExpression == nullptr && keyCondition == nullptr && filterRecord == nullptr &&
        resultRecordID != nullptr && !forceFillWholeBitmap && startNo != -1 && HasSteadySearch(cursor)) {
      const bool unique = request.StartIsUniqueMatch;
      if (unique || lastForward)
        cursor.FUniqueMatch = {true, unique, *resultRecordID, RecordManager().FTableState, cursor.FIndexID,
                               cursor.FFilterExpression.get(), cursor.FSQLFilterExpression};
    }
  }
  // After a full fill, the bitmap holds every visible record and serves later steps.
  if (recordBitmap != nullptr && forceFillWholeBitmap) recordBitmap->SetActive(true);
  // Under DISTINCT, the index applies it to a freshly filled bitmap over the first
  // FDistinctFieldCount key fields.
  if (recordBitmap != nullptr && restart && recordBitmap->Active() && cursor.IsDistinctApplied())
    IndexOf(cursor.FIndexID, NoIndexManagerError)
        .ApplyDistinctToRecordBitmap(sessionID, recordBitmap, cursor.FDistinctFieldCount);
  return found;
}

bool TZIXStorageTableData::IsAfterUniqueMatch(const TZIXCursor& cursor) {
  const TZIXUniqueMatch& match = cursor.FUniqueMatch;
  // Every part must agree: the same record, an unchanged table state, the same index, the same
  // filter objects, and the cursor at neither end.
  return match.Held && match.RecordID == cursor.CurrentRecordID && match.TableState == RecordManager().FTableState &&
         match.IndexID == cursor.FIndexID && match.FilterExpression == cursor.FFilterExpression.get() &&
         match.SQLFilterExpression == cursor.FSQLFilterExpression && !cursor.FirstPosition && !cursor.LastPosition;
}

namespace {

// Types whose index keys are equal only for equal values: no collation,
// no key cut short, no NaN.
bool ComparesExactly(TZIXBaseFieldType type) {
  switch (type) {
    case bftSignedInt8:
    case bftSignedInt16:
    case bftSignedInt32:
    case bftSignedInt64:
    case bftUnsignedInt8:
    case bftUnsignedInt16:
    case bftUnsignedInt32:
    case bftDate:
    case bftTime:
    case bftLogical:
      return true;
    default:
      return false;
  }
}

}  // namespace

// A correlated SQL filter, a range or DISTINCT can change what a step finds while the record,
// table state, index and filter objects compared by IsAfterUniqueMatch stay the same.
bool TZIXStorageTableData::HasSteadySearch(const TZIXCursor& cursor) {
  return !cursor.FSQLFilterCorrelated && !cursor.IsRangeApplied() && !cursor.IsDistinctApplied();
}

// True for an exact equality, made from an expression, on every column of a unique or primary
// index whose columns all compare exactly; at most one record can then match. With a unique index
// on two Int32 columns, a condition over both key fields qualifies, while one over only the first
// field does not.
bool TZIXStorageTableData::IsUniqueMatchCondition(const TZIXScanSearchCondition& condition) {
  if (condition.Condition != scEqual || condition.PartialCompare || condition.SelectsNothing ||
      !condition.CreatedFromExpression)
    return false;
  const TZIXIndexDefs* indexDefs = GetIndexDefs();
  const TZIXFieldDefs* fieldDefs = GetFieldDefs();
  const auto* indexDef =
      indexDefs ? static_cast<const TZIXIndexDef*>(indexDefs->GetDefByObjectId(condition.IndexID)) : nullptr;
  if (indexDef == nullptr || fieldDefs == nullptr || !(indexDef->FUnique || indexDef->FPrimary) ||
      indexDef->GetColumnCount() == 0 || condition.KeyFieldCount < indexDef->GetColumnCount())
    return false;
  for (int32_t columnNo = 0; columnNo < indexDef->GetColumnCount(); ++columnNo) {
    const TZIXFieldDef* field = fieldDefs->FindByName(indexDef->GetIndexColumn(columnNo).FFieldName);
    if (field == nullptr || !ComparesExactly(field->FBaseFieldType)) return false;
  }
  return true;
}

// Adds, in this order, the key condition; the search, filter and SQL filter expressions; the
// range's start and end; and the DISTINCT bound. The range conditions use the key buffer's size
// with each bound's own field count. The DISTINCT bound is greater (or lower, going back) than the
// copied record's first FDistinctFieldCount key fields, and applies only from a record, not from
// either end.
void TZIXStorageTableData::PrepareConditions(TZIXCursor& cursor, TZIXScanSearchConditionArray& conditions,
                                             const TZIXScanSearchCondition* keyCondition,
                                             TZIXExpression* searchExpression, bool goForward) {
  if (keyCondition != nullptr) {
    if (keyCondition->IndexID == -1)
      throw EZIXException(KeySearchWithoutIndexError,
                          "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
    conditions.AddCondition(*keyCondition);
  }
  for (TZIXExpression* expression : {searchExpression, cursor.FFilterExpression.get(), cursor.FSQLFilterExpression})
    if (expression != nullptr) conditions.AddExpression(expression);
  if (cursor.FRangeStartBuffer != nullptr)
    conditions.AddCondition(*CursorCondition(cursor.FIndexID, cursor.FRangeStartBuffer, cursor.FKeyBufferSize,
                                             cursor.FRangeStartKeyFieldCount,
                                             cursor.FRangeStartExclusive ? scGreater : scGreaterEqual));
  if (cursor.FRangeEndBuffer != nullptr)
    conditions.AddCondition(*CursorCondition(cursor.FIndexID, cursor.FRangeEndBuffer, cursor.FKeyBufferSize,
                                             cursor.FRangeEndKeyFieldCount,
                                             cursor.FRangeEndExclusive ? scLower : scLowerEqual));
  if (cursor.IsDistinctApplied() && cursor.FDistinctRecordBuffer != nullptr && !cursor.FirstPosition &&
      !cursor.LastPosition)
    conditions.AddCondition(*CursorCondition(cursor.FIndexID, cursor.FDistinctRecordBuffer, cursor.FRecordBufferSize,
                                             cursor.FDistinctFieldCount, goForward ? scGreater : scLower));
}

void TZIXStorageTableData::OptimizeSearchConditions(TZIXScanSearchConditionArray& conditions,
                                                    bool& nonCompatibleConditions) {
  ::OptimizeSearchConditions(
      conditions, [this](int32_t indexID) -> TZIXIndex& { return IndexOf(indexID, NoIndexManagerError); },
      nonCompatibleConditions);
}

// Tries the rules first and estimated costs otherwise. A chosen pair is then ordered by its
// index's comparison of the two conditions, the lower one first going forward. With X > 5 as item
// 0 and X < 10 as item 1, going back, the scan starts at item 1 and ends at item 0.
void TZIXStorageTableData::ChooseScanConditions(int32_t sessionID, TZIXScanSearchConditionArray& conditions,
                                                int32_t currentIndexID, const TZIXPageItemID& currentRecordID,
                                                bool goForward, const TZIXFilterRecordEvent* filterRecord,
                                                int32_t& scanConditionNo, int32_t& scanEndConditionNo) {
  scanConditionNo = scanEndConditionNo = -1;
  if (!ChooseScanConditionsByHeuristsics(conditions, currentIndexID, scanConditionNo, scanEndConditionNo))
    ChooseScanConditionsWithMinScanCost(sessionID, conditions, currentIndexID, currentRecordID, filterRecord,
                                        scanConditionNo, scanEndConditionNo);
  if (scanConditionNo == -1 || scanEndConditionNo == -1) return;
  TZIXScanSearchCondition& start = conditions.Item(scanConditionNo);
  TZIXIndex& index = IndexOf(start.IndexID, ChosenIndexMissingError);
  const bool startIsLower = index.CompareConditions(start, conditions.Item(scanEndConditionNo)) < 0;
  const int32_t lower = startIsLower ? scanConditionNo : scanEndConditionNo;
  const int32_t higher = startIsLower ? scanEndConditionNo : scanConditionNo;
  scanConditionNo = goForward ? lower : higher;
  scanEndConditionNo = goForward ? higher : lower;
}

// Unique if the index is unique or primary, or if its first column has an auto-increment type
// (from aftAutoInc to aftAutoIncCardinal), whose values count as unique here.
bool TZIXStorageTableData::IsIndexUnique(int32_t indexID) {
  const TZIXIndexDefs* indexDefs = GetIndexDefs();
  const auto* indexDef = indexDefs ? static_cast<const TZIXIndexDef*>(indexDefs->GetDefByObjectId(indexID)) : nullptr;
  if (indexDef == nullptr) return false;
  if (indexDef->FUnique || indexDef->FPrimary) return true;
  const TZIXFieldDefs* fieldDefs = GetFieldDefs();
  if (fieldDefs == nullptr || indexDef->GetColumnCount() == 0) return false;
  const TZIXFieldDef* field = fieldDefs->FindByName(indexDef->GetIndexColumn(0).FFieldName);
  return field != nullptr && field->FAdvancedFieldType >= aftAutoInc && field->FAdvancedFieldType <= aftAutoIncCardinal;
}

// An equality on a one-column unique index wins at once, on its own. Otherwise a single index
// condition on the cursor's own index is taken. False leaves the choice to the costs; no end
// condition is ever chosen here.
bool TZIXStorageTableData::ChooseScanConditionsByHeuristsics(TZIXScanSearchConditionArray& conditions,
                                                             int32_t currentIndexID, int32_t& scanConditionNo,
                                                             int32_t& scanEndConditionNo) {
  scanEndConditionNo = -1;
  const TZIXIndexDefs* indexDefs = GetIndexDefs();
  for (int32_t itemNo = 0; itemNo < conditions.Count(); ++itemNo) {
    TZIXScanSearchCondition& condition = conditions.Item(itemNo);
    if (!IsIndexCondition(condition) || condition.Condition != scEqual || indexDefs == nullptr) continue;
    const auto* indexDef = static_cast<const TZIXIndexDef*>(indexDefs->GetDefByObjectId(condition.IndexID));
    if (indexDef != nullptr && indexDef->GetColumnCount() == 1 && IsIndexUnique(condition.IndexID)) {
      scanConditionNo = itemNo;
      return true;
    }
  }
  int32_t indexConditionCount = 0, onlyNo = -1;
  for (int32_t itemNo = 0; itemNo < conditions.Count(); ++itemNo)
    if (IsIndexCondition(conditions.Item(itemNo))) {
      ++indexConditionCount;
      onlyNo = itemNo;
    }
  if (indexConditionCount == 1 && conditions.Item(onlyNo).IndexID == currentIndexID) {
    scanConditionNo = onlyNo;
    return true;
  }
  return false;
}

void TZIXStorageTableData::ChooseScanConditionsWithMinScanCost(
    int32_t sessionID, TZIXScanSearchConditionArray& conditions, int32_t currentIndexID,
    const TZIXPageItemID& currentRecordID, const TZIXFilterRecordEvent* filterRecord, int32_t& scanConditionNo,
    int32_t& scanEndConditionNo) {
  // An index range must look cheaper than reading every record once, which is the cost's starting
  // value.
  double bestCost = double(RecordManager().FRecordCount);
  int32_t itemNo = 0;
  while (itemNo < conditions.Count()) {
    TZIXScanSearchCondition& start = conditions.Item(itemNo);
    if (!IsIndexCondition(start)) {
      ++itemNo;
      continue;
    }
    int32_t startNo = itemNo, endNo = -1;
    // Neighbouring items on the same index, one bound on each side, are costed as one range and
    // both consumed. Otherwise an item is costed alone as an open range.
    if (itemNo + 1 < conditions.Count() && IsIndexCondition(conditions.Item(itemNo + 1)) &&
        conditions.Item(itemNo + 1).IndexID == start.IndexID &&
        BoundOneEachSide(start, conditions.Item(itemNo + 1))) {
      endNo = itemNo + 1;
      itemNo += 2;
    } else {
      ++itemNo;
    }
    double cost = GetIndexScanCost(sessionID, conditions, startNo, endNo, currentIndexID, filterRecord);
    if (cost < bestCost) {
      bestCost = cost;
      scanConditionNo = startNo;
      scanEndConditionNo = endNo;
    }
  }
  // Without a page size the two costs are in different units; the index
  // range, which reads no more records than the full scan, stays.
  if (scanConditionNo != -1 && GetPageDataSize() != 0 &&
      GetFullScanCost(sessionID, currentIndexID, currentRecordID) < bestCost)
    scanConditionNo = scanEndConditionNo = -1;
}

// Counts the pages read: the range's entries, plus its records when other conditions must be
// tested or the cursor is ordered by another index, plus the entries again for that other order.
// With 4096-byte pages, 16-byte entries, 200-byte records and 1000 records in range, that is about
// 3.9, or 52.7 with the records, or 56.6 in another order. With no page size it is 1000, 2000 or
// 3000.
double TZIXStorageTableData::GetIndexScanCost(int32_t sessionID, TZIXScanSearchConditionArray& conditions,
                                              int32_t startNo, int32_t endNo, int32_t currentIndexID,
                                              const TZIXFilterRecordEvent* filterRecord) {
  TZIXScanSearchCondition& start = conditions.Item(startNo);
  TZIXScanSearchCondition& end = endNo == -1 ? start : conditions.Item(endNo);
  TZIXIndex& index = IndexOf(start.IndexID, CandidateIndexMissingError);
  if (FRangeDescentIndexes != nullptr) {
    // The chosen range's scan then starts where the estimate found it.
    index.KeepRangeDescents();
    // Each index is listed once, however many of its ranges are costed.
    if (std::find(FRangeDescentIndexes->begin(), FRangeDescentIndexes->end(), &index) == FRangeDescentIndexes->end())
      FRangeDescentIndexes->push_back(&index);
  }
  const double rangeCount =
      double(index.GetApproxRangeRecordCount(sessionID, RecordManager().FRecordCount, start, end));
  // With an unknown page size the cost counts entries and records read
  // instead of pages, so that a range still compares with the table's size.
  const bool pagesKnown = GetPageDataSize() != 0;
  const double pageSize = pagesKnown ? double(GetPageDataSize()) : 1.0;
  const double entrySize = pagesKnown ? double(KeyEntrySize(index)) : 1.0;
  const double recordSize = !pagesKnown ? 1.0 : GetFieldDefs() ? GetFieldDefs()->GetDiskRecordBufferSize() : 0.0;
  const bool otherOrder = currentIndexID != -1 && currentIndexID != start.IndexID;
  double cost = rangeCount * entrySize / pageSize;
  bool mustReadRecords;
  {
    // Costed as the scan would run, with the range's nodes out of their expressions, so an
    // expression emptied by the extraction adds no work per record.
    TExtractedConditions extracted(conditions, ExtractableConditionNo(conditions, startNo),
                                   ExtractableConditionNo(conditions, endNo));
    mustReadRecords = NeedToCheckOtherConditions(conditions, startNo, endNo, filterRecord);
  }
  if (mustReadRecords || otherOrder) cost += rangeCount * recordSize / pageSize;
  if (otherOrder) cost += rangeCount * entrySize / pageSize;
  return cost;
}

// The records left after the current one's approximate number. In an index order that count is the
// cost; without one it is turned into pages by the record size. Only called from
// ChooseScanConditionsWithMinScanCost, and only when the page size is known.
double TZIXStorageTableData::GetFullScanCost(int32_t sessionID, int32_t currentIndexID,
                                             const TZIXPageItemID& currentRecordID) {
  const int64_t recordCount = RecordManager().FRecordCount;
  const int64_t remaining = recordCount - RecordManager().GetApproximateRecNo(sessionID, currentRecordID);
  if (currentIndexID != -1) return double(remaining);
  const double recordSize = GetFieldDefs() ? GetFieldDefs()->GetDiskRecordBufferSize() : 0;
  return double(remaining) * recordSize / double(GetPageDataSize());
}

// True when the range may hold keys with a NULL in one of the condition's key columns. Also true
// when the index's or table's definitions or the key are missing, or a column's field cannot be
// found. Otherwise, for x < 3, a copy of the key with x set to NULL orders before 3 and satisfies
// the condition, giving true; for x > 3 it does not.
bool TZIXStorageTableData::RangeMayHoldNullKeys(const TZIXScanSearchCondition& condition) {
  TZIXIndex& index = IndexOf(condition.IndexID, NoIndexManagerError);
  const TZIXFieldDefs* fieldDefs = GetFieldDefs();
  if (index.FIndexDef == nullptr || fieldDefs == nullptr || condition.KeyRecordBuffer == nullptr) return true;
  // A key equal to the condition's up to one column that is NULL. In the
  // index order a NULL equals a NULL and nothing else: an equal condition
  // selects such a key only where its own value of that column is NULL.
  const bool equal = condition.Condition == scEqual;
  for (int32_t columnNo = 0; columnNo < condition.KeyFieldCount; ++columnNo) {
    int32_t fieldNo = fieldDefs->GetDefNumberByName(index.FIndexDef->GetIndexColumn(columnNo).FFieldName);
    if (fieldNo < 0) return true;
    if (equal) {
      if (CheckNullFlag(fieldNo, condition.KeyRecordBuffer)) return true;
      continue;
    }
    ZIXMemoryBlock key(condition.KeyRecordBufferSize, false);
    std::memcpy(key.Data(), condition.KeyRecordBuffer, size_t(condition.KeyRecordBufferSize));
    SetNullFlag(true, fieldNo, key.Data());
    if (IsRecordMatchCondition(condition, key.Data())) return true;
  }
  return false;
}

int32_t TZIXStorageTableData::ExtractableConditionNo(TZIXScanSearchConditionArray& conditions, int32_t conditionNo) {
  // A comparison may reject a NULL that orders inside the index range (x <
  // 3 is not true for a NULL x, which the index keeps before 3): then the
  // expression keeps its node and tests every record the range gives.
  if (conditionNo < 0 || conditionNo >= conditions.Count()) return conditionNo;
  const TZIXScanSearchCondition& condition = conditions.Item(conditionNo);
  return condition.CreatedFromExpression && RangeMayHoldNullKeys(condition) ? -1 : conditionNo;
}

// Records must be read when the dataset has a filter callback, or when any item other than the two
// excluded still tests something: a directly given index condition, or an expression not emptied.
// Conditions made from expressions are skipped, since the items of their expressions stand for
// them.
bool TZIXStorageTableData::NeedToCheckOtherConditions(TZIXScanSearchConditionArray& conditions,
                                                      int32_t excludedConditionNo, int32_t excludedConditionNo2,
                                                      const TZIXFilterRecordEvent* filterRecord) {
  if (filterRecord != nullptr) return true;
  for (int32_t itemNo = 0; itemNo < conditions.Count(); ++itemNo) {
    if (itemNo == excludedConditionNo || itemNo == excludedConditionNo2) continue;
    const TZIXScanSearchCondition& condition = conditions.Item(itemNo);
    if (condition.CreatedFromExpression) continue;
    if (condition.Expression != nullptr && condition.Expression->IsEmpty()) continue;
    return true;
  }
  return false;
}

// scNone never matches. Otherwise the record's key is compared with the condition's key on its key
// field count.
bool TZIXStorageTableData::IsRecordMatchCondition(const TZIXScanSearchCondition& condition,
                                                  const uint8_t* recordBuffer) {
  if (condition.Condition == scNone) return false;
  TZIXIndex& index = IndexOf(condition.IndexID, NoIndexManagerError);
  return SatisfiesCondition(
      condition.Condition,
      index.CompareRecordBuffersByIndex(recordBuffer, condition.KeyRecordBuffer, condition.KeyFieldCount));
}

// The scan's own start and end items are skipped, since the range already holds them. The other
// index conditions are compared by key and the expressions tested on the memory record, before the
// dataset's callback runs.
bool TZIXStorageTableData::IsRecordMatchConditions(const TZIXScanRequest& request, const uint8_t* recordBuffer,
                                                   const TZIXPageItemID& recordID) {
  TZIXScanSearchConditionArray& conditions = *request.Conditions;
  for (int32_t itemNo = 0; itemNo < conditions.Count(); ++itemNo) {
    if (itemNo == request.ScanConditionNo || itemNo == request.ScanEndConditionNo) continue;
    const TZIXScanSearchCondition& condition = conditions.Item(itemNo);
    if (IsIndexCondition(condition)) {
      if (!IsRecordMatchCondition(condition, recordBuffer)) return false;
    } else if (!condition.Expression->IsEmpty() &&
               !condition.Expression->RecordCondition().Matches(recordBuffer, TZIXRecordLayout::Memory)) {
      return false;
    }
  }
  if (request.FilterRecord == nullptr) return true;
  // The dataset's callback reads the record as its cursor's current one.
  TZIXCursor& cursor = *request.Cursor;
  // The callback sees a candidate buffer swapped in as the current buffer, holding the record with
  // its record ID stored at the bookmark offset. On both the normal and the throwing path, the
  // original buffer comes back, the candidate's BLOB cache is cleared and the candidate is freed.
  uint8_t* candidate = cursor.AllocateRecordBuffer();
  uint8_t* current = cursor.FCurrentRecordBuffer;
  bool accept = true;
  try {
    // The memory record, NULL flags first, starts the buffer (the field
    // values follow the flags at FFieldValuesOffset).
    std::memcpy(candidate, recordBuffer, size_t(RecordManager().FRecordBufferSize));
    StoreValue(candidate + cursor.FBookmarkOffset, recordID);
    cursor.FCurrentRecordBuffer = candidate;
    (*request.FilterRecord)(cursor.Dataset, accept);
  } catch (...) {
    cursor.FCurrentRecordBuffer = current;
    cursor.ClearBlobsCacheInRecordBuffer(candidate);
    cursor.FreeRecordBuffer(candidate);
    throw;
  }
  cursor.FCurrentRecordBuffer = current;
  cursor.ClearBlobsCacheInRecordBuffer(candidate);
  cursor.FreeRecordBuffer(candidate);
  return accept;
}

bool TZIXStorageTableData::FindRecordByScan(const TZIXScanRequest& request) {
  // -1 is allowed; a number past the items raises.
  if (request.ScanConditionNo >= request.Conditions->Count())
    throw EZIXException(InvalidConditionNumberError, "Invalid condition number = %d, count = %d",
                        {request.ScanConditionNo, request.Conditions->Count()});
  // The scan buffer, and the expressions bound to it, last for the whole scan. The scan is picked
  // as follows: without a range, a plain walk; with no cursor index, record-ID order; a range on
  // the cursor's own index, one walk; a range on another index, a search for the nearest match in
  // the cursor's order.
  ZIXMemoryBlock buffer(RecordManager().FRecordBufferSize, true);
  TExpressionBinding binding(*request.Conditions, *request.Cursor, buffer.Data());
  if (request.ScanConditionNo == -1) return FindRecordByScanWithoutCondition(request, buffer.Data());
  const int32_t scanIndexID = request.Conditions->Item(request.ScanConditionNo).IndexID;
  if (request.CurrentIndexID == -1) return FindRecordByConditionIndexWithoutCurrentIndex(request, buffer.Data());
  if (scanIndexID == request.CurrentIndexID) return FindRecordByScanWithConditionIndex(request, buffer.Data());
  return FindRecordByConditionIndexInOtherIndexOrder(request, buffer.Data());
}

namespace {

// The conditions of a scan tested on records where their store keeps them.
class TStoredRecordConditions final : public TZIXStoredRecordTest {
 public:
  // With showAll, every accepted record is shown in it and the scan goes
  // on to the end.
  explicit TStoredRecordConditions(TZIXScanSearchConditionArray& conditions, TZIXRecordBitmap* showAll = nullptr)
      : FShowAll(showAll) {
    // Built only after ConditionsReadStoredRecords has found no index condition among the items,
    // so each item has an expression. Empty expressions test nothing and are left out.
    for (int32_t itemNo = 0; itemNo < conditions.Count(); ++itemNo) {
      TZIXExpression* expression = conditions.Item(itemNo).Expression;
      if (!expression->IsEmpty()) FConditions.push_back(&expression->RecordCondition());
    }
  }
  // Accepts a stored record when every condition matches it in the stored layout; with no
  // conditions, every record is accepted.
  bool Accepts(const uint8_t* storedRecord) const override {
    for (const TZIXRecordCondition* condition : FConditions)
      if (!condition->Matches(storedRecord, TZIXRecordLayout::Stored)) return false;
    return true;
  }
  bool TakesAndGoesOn(const TZIXPageItemID& recordID) const override {
    // With showAll, the accepted record is shown in it and true is returned, so the store goes on;
    // without showAll, false is returned.
    if (FShowAll == nullptr) return false;
    FShowAll->ShowRecord(recordID);
    return true;
  }

 private:
  std::vector<const TZIXRecordCondition*> FConditions;
  TZIXRecordBitmap* FShowAll;  // not owned
};

}  // namespace

// Stored records are tested only going forward in record order, and never for an index-based
// bitmap, whose bits follow index positions.
bool TZIXStorageTableData::ConditionsTestStoredRecords(const TZIXScanRequest& request) {
  if (!request.GoForward || request.CurrentIndexID != -1) return false;
  if (request.RecordBitmap != nullptr && request.RecordBitmap->IndexBased()) return false;
  return ConditionsReadStoredRecords(request);
}

bool TZIXStorageTableData::ConditionsReadStoredRecords(const TZIXScanRequest& request) {
  // The store must be able to test stored records, and a dataset callback needs the memory record,
  // so either case stops here.
  if (!RecordManager().TestsStoredRecords() || request.FilterRecord != nullptr) return false;
  const TZIXFieldDefs* fieldDefs = GetFieldDefs();
  if (fieldDefs == nullptr) return false;
  TZIXScanSearchConditionArray& conditions = *request.Conditions;
  for (int32_t itemNo = 0; itemNo < conditions.Count(); ++itemNo) {
    const TZIXScanSearchCondition& condition = conditions.Item(itemNo);
    if (IsIndexCondition(condition)) return false;
    if (condition.Expression->IsEmpty()) continue;
    TZIXRecordCondition& recordCondition = condition.Expression->RecordCondition();
    if (!recordCondition.ReadsRecordOnly()) return false;
    // A field bound elsewhere than to this table's layout keeps to its
    // bound buffer.
    recordCondition.SetStoredOffsets([fieldDefs](int32_t fieldNo, int32_t memoryOffset) {
      if (fieldNo >= fieldDefs->GetCount()) return -1;
      const TZIXFieldDef& field = *fieldDefs->GetDef(fieldNo);
      // A field maps to its stored offset only where the condition reads it at the field's own
      // memory offset and its stored and memory sizes match; otherwise the mapping gives -1.
      const bool sameBytes = field.FMemoryOffset == memoryOffset && field.FDiskDataSize == field.FMemoryDataSize;
      return sameBytes ? field.FDiskOffset : -1;
    });
    // A condition whose offsets could not all be mapped keeps the memory path for the whole scan.
    if (!recordCondition.StoredLayoutKnown()) return false;
  }
  return true;
}

bool TZIXStorageTableData::FindRecordByStoredRecordTest(const TZIXScanRequest& request) {
  TZIXRecordBitmap* bitmap = request.RecordBitmap;
  // A whole bitmap's fill shows each accepted record as the scan passes
  // it: a record page is taken once for all its records.
  const TStoredRecordConditions test(*request.Conditions, request.ForceFillWholeBitmap ? bitmap : nullptr);
  // Nothing reads the record itself: the scan gives record IDs.
  TZIXNavigationInfo navigationInfo{grmNext, -1, request.CurrentRecordID, nullptr, request.Restart, false, grrOK};
  for (;;) {
    RecordManager().GetNextAcceptedRecord(request.SessionID, navigationInfo, test);
    if (navigationInfo.GetRecordResult != grrOK) return false;
    if (bitmap != nullptr) bitmap->ShowRecord(navigationInfo.RecordID);
    // With a full fill, the loop asks again after each accepted record until the walk ends, so the
    // result is false. Otherwise the first accepted record is the answer.
    if (request.ForceFillWholeBitmap) continue;
    if (request.ResultRecordID != nullptr) *request.ResultRecordID = navigationInfo.RecordID;
    return true;
  }
}

// Fills an index-based bitmap in one pass over the cursor's B-tree index. Each leaf's record IDs
// are tested together in the store, and each accepted entry sets the bit at the leaf's first
// bitmap number plus its place. With a first bit of 300 and accepted flags 1, 0, 1, bits 300 and
// 302 are set. Returns false, doing nothing, unless every requirement below holds.
bool TZIXStorageTableData::FillIndexBitmapByStoredRecordTest(const TZIXScanRequest& request) {
  TZIXRecordBitmap* bitmap = request.RecordBitmap;
  if (bitmap == nullptr || !bitmap->IndexBased() || !request.ForceFillWholeBitmap || !request.Restart ||
      !request.GoForward || request.CurrentIndexID == -1 || !FIndexManager)
    return false;
  auto* disk = dynamic_cast<TZIXDiskRecordManager*>(&RecordManager());
  auto* index = dynamic_cast<TZIXBTreeRecordIndex*>(FIndexManager->OpenIndex(request.CurrentIndexID));
  if (disk == nullptr || index == nullptr || !ConditionsReadStoredRecords(request)) return false;
  const TStoredRecordConditions test(*request.Conditions);
  std::vector<uint8_t> accepted;
  index->ForEachLeafWithPosition(
      request.SessionID, [&](const TZIXKeyPath& leafPosition, const std::vector<TZIXPageItemID>& recordIDs) {
        // Under the table's lock every entry names a record that is there.
        if (!disk->TestRecords(request.SessionID, recordIDs, test, accepted)) RaiseUnreadableIndexedRecord();
        const int64_t firstBit = GetBitmapRecNoByIndexPosition(request.CurrentIndexID, leafPosition);
        for (size_t entry = 0; entry < accepted.size(); ++entry)
          if (accepted[entry] != 0) bitmap->ShowIndexBit(firstBit + int64_t(entry));
        return true;
      });
  return true;
}

bool TZIXStorageTableData::FindRecordByScanWithoutCondition(const TZIXScanRequest& request, uint8_t* buffer) {
  TZIXRecordBitmap* bitmap = request.RecordBitmap;
  // In record order with nothing to test, a full fill of a table that is not a database file's
  // sets every bit without reading a record, and no record is handed back.
  if (!IsDatabaseFileTable() && bitmap != nullptr && request.ForceFillWholeBitmap &&
      request.Conditions->Count() == 0 && request.FilterRecord == nullptr && request.CurrentIndexID == -1) {
    bitmap->SetSize(GetBitmapRecordCount(request.SessionID));
    bitmap->SetAllBits();
    return false;
  }
  if (ConditionsTestStoredRecords(request)) return FindRecordByStoredRecordTest(request);
  // The whole bitmap filled: no record found is handed back.
  if (FillIndexBitmapByStoredRecordTest(request)) return false;
  TZIXIndexPositionCache positionCache;
  // A restart stands the walk at BOF going forward, or at EOF going back, so the first step lands
  // on the first or the last record.
  TZIXNavigationInfo navigationInfo{request.GoForward ? grmNext : grmPrior,
                                    request.CurrentIndexID,
                                    request.CurrentRecordID,
                                    buffer,
                                    request.Restart && request.GoForward,
                                    request.Restart && !request.GoForward,
                                    grrOK};
  for (;;) {
    InternalGetRecordBuffer(request.SessionID, navigationInfo, &positionCache, RecordManager().FTableState);
    if (navigationInfo.GetRecordResult != grrOK) return false;
    const TZIXPageItemID recordID = navigationInfo.RecordID;
    if (!IsRecordMatchConditions(request, buffer, recordID)) continue;
    if (bitmap != nullptr) {
      // An index-based bitmap needs the record's index position. The cache has it when the step
      // just came through that entry under the current table state; otherwise it is looked up by
      // the record's key.
      if (bitmap->IndexBased() &&
          positionCache.Holds(request.CurrentIndexID, recordID, RecordManager().FTableState)) {
        // The step through the index just found the record's entry.
        bitmap->ShowRecord(request.CurrentIndexID, *positionCache.Position);
      } else if (bitmap->IndexBased()) {
        TZIXIndex& index = IndexOf(request.CurrentIndexID, NoIndexManagerError);
        TPositionScope position(index);
        if (index.GetIndexPosition(request.SessionID, recordID, buffer, *position))
          bitmap->ShowRecord(request.CurrentIndexID, *position);
      } else {
        bitmap->ShowRecord(recordID);
      }
    }
    // A full fill walks to the end and hands back no single record.
    if (request.ForceFillWholeBitmap) continue;
    if (request.ResultRecordID != nullptr) *request.ResultRecordID = recordID;
    return true;
  }
}

// The range is on the cursor's own index, so the walk's order is the cursor's order and the first
// match is the answer. A walk that goes on from the current record reads that record first, so the
// index can place its key. Each entry's record is read and tested only when other conditions need
// it.
bool TZIXStorageTableData::FindRecordByScanWithConditionIndex(const TZIXScanRequest& request, uint8_t* buffer) {
  TZIXScanSearchConditionArray& conditions = *request.Conditions;
  const TZIXScanSearchCondition& start = conditions.Item(request.ScanConditionNo);
  const TZIXScanSearchCondition* end =
      request.ScanEndConditionNo == -1 ? nullptr : &conditions.Item(request.ScanEndConditionNo);
  TZIXIndex& index = IndexOf(start.IndexID, NoIndexManagerError);
  if (!request.Restart && !ReadRecord(request.SessionID, request.CurrentRecordID, buffer)) return false;
  const bool mustRead = NeedToCheckOtherConditions(conditions, request.ScanConditionNo, request.ScanEndConditionNo,
                                                   request.FilterRecord);
  TSearchInfoScope searchInfo(index);
  TZIXPageItemID recordID = request.CurrentRecordID;
  bool restart = request.Restart;
  while (index.FindRecord(request.SessionID, restart, request.GoForward, &start, end, buffer, recordID,
                          searchInfo.Get())) {
    restart = false;
    if (mustRead && !(ReadRecord(request.SessionID, recordID, buffer) &&
                      IsRecordMatchConditions(request, buffer, recordID)))
      continue;
    // The bitmap bit comes from the walk's current key path, with no lookup.
    if (request.RecordBitmap != nullptr)
      request.RecordBitmap->ShowRecord(start.IndexID, searchInfo.Get()->CurrentKeyPath);
    if (request.ForceFillWholeBitmap) continue;
    if (request.ResultRecordID != nullptr) *request.ResultRecordID = recordID;
    return true;
  }
  return false;
}

// The cursor goes in record-ID order but the range gives key order, so the whole range is walked
// and the match nearest past the current record is kept, unless the first one found can be
// returned at once. With a one-column index on A and A = 5 at records 3, 7 and 9, a forward step
// from 3 goes on from its entry and stops at 7.
bool TZIXStorageTableData::FindRecordByConditionIndexWithoutCurrentIndex(const TZIXScanRequest& request,
                                                                         uint8_t* buffer) {
  TZIXScanSearchConditionArray& conditions = *request.Conditions;
  const TZIXScanSearchCondition& start = conditions.Item(request.ScanConditionNo);
  const TZIXScanSearchCondition* end =
      request.ScanEndConditionNo == -1 ? nullptr : &conditions.Item(request.ScanEndConditionNo);
  TZIXIndex& index = IndexOf(start.IndexID, NoIndexManagerError);
  const int32_t columnCount = index.FIndexDef ? index.FIndexDef->GetColumnCount() : 0;
  // Equal keys of a one-column index follow record ID order, so the first
  // entry found is the nearest record.
  const bool mayReturnFirstFoundRecord = start.Condition == scEqual && !start.PartialCompare && columnCount == 1;
  bool restartSearch = request.Restart || !mayReturnFirstFoundRecord;
  if (!restartSearch) {
    if (!ReadRecord(request.SessionID, request.CurrentRecordID, buffer)) return false;
    // Going on from the current record's entry reaches the equal keys only
    // when the current record has that key itself.
    if (!IsRecordMatchCondition(start, buffer)) restartSearch = true;
  }
  TZIXRecordBitmap* bitmap = request.RecordBitmap;
  if (bitmap != nullptr && request.Restart) InitRecordBitmap(*bitmap, -1);
  const bool mustRead = NeedToCheckOtherConditions(conditions, request.ScanConditionNo, request.ScanEndConditionNo,
                                                   request.FilterRecord);
  TZIXBaseRecordManager& recordManager = RecordManager();
  TSearchInfoScope searchInfo(index);
  // An equality that is a unique match, with no end, covers at most one entry, and the search info
  // is told so.
  searchInfo.Get()->SingleEntryRange = end == nullptr && request.StartIsUniqueMatch;
  TZIXPageItemID recordID = request.CurrentRecordID, kept{0, 0};
  bool haveKept = false, first = true;
  while (index.FindRecord(request.SessionID, first && restartSearch, request.GoForward, &start, end, buffer,
                          recordID, searchInfo.Get())) {
    first = false;
    if (mustRead && !(ReadRecord(request.SessionID, recordID, buffer) &&
                      IsRecordMatchConditions(request, buffer, recordID)))
      continue;
    if (bitmap != nullptr) bitmap->ShowRecord(recordID);
    if (request.ForceFillWholeBitmap) continue;
    auto before = [&](const TZIXPageItemID& a, const TZIXPageItemID& b) {
      int32_t order = recordManager.CompareRecordID(a, b);
      return request.GoForward ? order < 0 : order > 0;
    };
    // A match not past the current record in the step's direction is passed over.
    if (!request.Restart && !before(request.CurrentRecordID, recordID)) continue;
    if (!haveKept || before(recordID, kept)) {
      kept = recordID;
      haveKept = true;
    }
    // The stop at the first match found is taken only on a restart or going forward. A backward
    // step from a record walks the rest of the range and keeps the nearest match.
    if (mayReturnFirstFoundRecord && (request.Restart || request.GoForward)) break;
  }
  // The first record of the key, going forward: one more step of the same
  // walk tells whether a step on from it could find another.
  if (haveKept && mayReturnFirstFoundRecord && request.Restart && request.GoForward &&
      !request.ForceFillWholeBitmap && request.LastForward != nullptr)
    *request.LastForward =
        !index.FindRecord(request.SessionID, false, true, &start, end, buffer, recordID, searchInfo.Get());
  // Made active only when the whole range was walked. Where the first match found may stop the
  // walk, the bitmap could lack later records.
  if (bitmap != nullptr && request.Restart && !request.ForceFillWholeBitmap && !mayReturnFirstFoundRecord)
    bitmap->SetActive(true);
  if (haveKept && request.ResultRecordID != nullptr) *request.ResultRecordID = kept;
  return haveKept && !request.ForceFillWholeBitmap;
}

// The cursor goes in another index's order, so every match in the range is placed in that index
// and the one nearest past the current position is kept; the range is always walked from its
// start. The current record is checked first, and each failure raises its own error: unreadable,
// its ID changed by the read, no entry found, or its ID changed by the lookup.
bool TZIXStorageTableData::FindRecordByConditionIndexInOtherIndexOrder(const TZIXScanRequest& request,
                                                                       uint8_t* buffer) {
  TZIXScanSearchConditionArray& conditions = *request.Conditions;
  const TZIXScanSearchCondition& start = conditions.Item(request.ScanConditionNo);
  const TZIXScanSearchCondition* end =
      request.ScanEndConditionNo == -1 ? nullptr : &conditions.Item(request.ScanEndConditionNo);
  TZIXIndex& scanIndex = IndexOf(start.IndexID, NoIndexManagerError);
  TZIXIndex& orderIndex = IndexOf(request.CurrentIndexID, NoIndexManagerError);
  auto positionError = [&](int32_t code, const TZIXPageItemID& recordID) {
    return EZIXException(code, "Cannot find record position in index %d, RecordID = %d %d",
                         {request.CurrentIndexID, recordID.PageNo, int32_t(recordID.PageItemNo)});
  };
  TPositionScope currentPosition(orderIndex);
  if (!request.Restart) {
    TZIXPageItemID recordID = request.CurrentRecordID;
    if (!ReadRecord(request.SessionID, recordID, buffer)) throw positionError(CurrentRecordUnreadableError, recordID);
    if (!(recordID == request.CurrentRecordID)) throw positionError(CurrentRecordChangedError, recordID);
    if (!orderIndex.GetIndexPosition(request.SessionID, recordID, buffer, *currentPosition))
      throw positionError(CurrentRecordNoPositionError, recordID);
    if (!(recordID == request.CurrentRecordID)) throw positionError(CurrentRecordMovedError, recordID);
  }
  TZIXRecordBitmap* bitmap = request.RecordBitmap;
  if (bitmap != nullptr && request.Restart) InitRecordBitmap(*bitmap, request.CurrentIndexID);
  TSearchInfoScope searchInfo(scanIndex);
  TPositionScope candidate(orderIndex), kept(orderIndex);
  TZIXPageItemID recordID = request.CurrentRecordID, keptID{0, 0};
  bool haveKept = false, first = true;
  auto before = [&](const TZIXKeyPath* a, const TZIXKeyPath* b) {
    int32_t order = orderIndex.CompareRecordPositionsInIndex(a, b);
    return request.GoForward ? order < 0 : order > 0;
  };
  while (scanIndex.FindRecord(request.SessionID, first, request.GoForward, &start, end, buffer, recordID,
                              searchInfo.Get())) {
    first = false;
    if (!(ReadRecord(request.SessionID, recordID, buffer) && IsRecordMatchConditions(request, buffer, recordID)))
      continue;
    // A match with no entry in the order index raises an error rather than being skipped.
    if (!orderIndex.GetIndexPosition(request.SessionID, recordID, buffer, *candidate))
      throw positionError(CandidateNoPositionError, recordID);
    if (bitmap != nullptr) bitmap->ShowRecord(request.CurrentIndexID, *candidate);
    if (request.ForceFillWholeBitmap) continue;
    if (!request.Restart && !before(currentPosition.Get(), candidate.Get())) continue;
    if (!haveKept || before(candidate.Get(), kept.Get())) {
      (*kept).Assign(*candidate);
      keptID = recordID;
      haveKept = true;
    }
  }
  // A bitmap started fresh and filled by the whole walk serves later steps.
  if (bitmap != nullptr && request.Restart && !request.ForceFillWholeBitmap) bitmap->SetActive(true);
  if (haveKept && request.ResultRecordID != nullptr) *request.ResultRecordID = keptID;
  return haveKept && !request.ForceFillWholeBitmap;
}

// Steps to the next set bit in the given direction, or from the start on a restart. An index-based
// bitmap works on index positions: the current record's entry is found by its key, and the bit
// found is turned back into a record ID. Otherwise, bits stand for records directly.
bool TZIXStorageTableData::FindRecordByBitmapScan(int32_t sessionID, bool restart, bool goForward,
                                                  const TZIXPageItemID& currentRecordID,
                                                  TZIXPageItemID* resultRecordID, TZIXRecordBitmap& recordBitmap,
                                                  int32_t indexID) {
  TZIXPageItemID found{0, 0};
  if (recordBitmap.IndexBased()) {
    TZIXIndex& index = IndexOf(indexID, NoIndexManagerError);
    TPositionScope current(index), position(index);
    if (!restart && !GetIndexPositionByRecordID(sessionID, indexID, currentRecordID, *current)) return false;
    if (!recordBitmap.FindRecord(restart, goForward, indexID, *position, *current)) return false;
    GetRecordIDByIndexPosition(sessionID, indexID, *position, found);
  } else if (!recordBitmap.FindRecord(restart, goForward, found, currentRecordID)) {
    return false;
  }
  if (resultRecordID != nullptr) *resultRecordID = found;
  return true;
}
