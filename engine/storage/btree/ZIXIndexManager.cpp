#include "engine/storage/btree/ZIXIndexManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/pages/ZIXPage.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

// The cursor's record buffers trade places while a change of an update is
// undone: the index's own update steps then move the entry back.
class TSwappedRecordBuffers {
 public:
  explicit TSwappedRecordBuffers(TZIXCursor& cursor) : FCursor(cursor) {
    std::swap(cursor.FCurrentRecordBuffer, cursor.FEditRecordBuffer);
  }
  ~TSwappedRecordBuffers() { std::swap(FCursor.FCurrentRecordBuffer, FCursor.FEditRecordBuffer); }
  TSwappedRecordBuffers(const TSwappedRecordBuffers&) = delete;
  TSwappedRecordBuffers& operator=(const TSwappedRecordBuffers&) = delete;

 private:
  TZIXCursor& FCursor;
};

int32_t SessionOf(const TZIXCursor& cursor) {
  if (!cursor.FSession) throw EZIXException(ZIXIndexMissingObjectError, "Pointer is nil");
  return cursor.FSession->FSessionID;
}

// The list a manager starts with: one for every manager, as most of them
// take the definitions the table's parse keeps before reading any.
const std::shared_ptr<const TZIXIndexDefs>& NoIndexDefs() {
  static const std::shared_ptr<const TZIXIndexDefs> none = std::make_shared<const TZIXIndexDefs>();
  return none;
}

}  // namespace

TZIXBaseIndexManager::TZIXBaseIndexManager(TZIXTableData* tableData, TZIXPageManager* temporaryPageManager)
    : FTableData(tableData),
      FPageManager(tableData ? tableData->FPageManager : nullptr),
      FTemporaryPageManager(temporaryPageManager) {
  FIndexDefs.Share(NoIndexDefs());
}

TZIXBaseIndexManager::TZIXBaseIndexManager(TZIXTableData* tableData,
                                           std::function<TZIXPageManager*()> makeTemporaryPages)
    : TZIXBaseIndexManager(tableData, nullptr) {
  FMakeTemporaryPages = std::move(makeTemporaryPages);
}

TZIXBaseIndexManager::~TZIXBaseIndexManager() {
  while (!FOpenIndexList.empty()) FOpenIndexList.erase(FOpenIndexList.begin());
}

// ---------------------------------------------------------------------------
// Definitions

void TZIXBaseIndexManager::LoadMetadata(TStream& stream) {
  ForgetKeyColumns();
  FOpenIndexList.clear();
  FIndexDefs.reset();
  FIndexDefs.Edit().LoadFromStream(stream);
}

void TZIXBaseIndexManager::SaveMetadata(TStream& stream) const { FIndexDefs->SaveToStream(stream); }

void TZIXBaseIndexManager::CreateIndexDefs(const TZIXIndexDefs& indexDefs) {
  ForgetKeyColumns();
  FOpenIndexList.clear();
  FIndexDefs.reset();
  FIndexDefs.Edit().Assign(indexDefs);
}

void TZIXBaseIndexManager::ShareIndexDefs(std::shared_ptr<const TZIXIndexDefs> indexDefs) {
  ForgetKeyColumns();
  FOpenIndexList.clear();
  FIndexDefs.Share(std::move(indexDefs));
}

// ---------------------------------------------------------------------------
// Opening and closing

TZIXIndex* TZIXBaseIndexManager::FindOpenIndex(int32_t indexID) const {
  for (const auto& index : FOpenIndexList)
    if (index->FIndexDef && index->FIndexDef->FObjectID == indexID) return index.get();
  return nullptr;
}

TZIXIndex* TZIXBaseIndexManager::OpenIndex(int32_t indexID) {
  TZIXIndex* index = FindOpenIndex(indexID);
  return index ? index : InternalOpenIndex(indexID);
}

TZIXIndex* TZIXBaseIndexManager::InternalOpenIndex(int32_t indexID) {
  const TZIXIndexDef* indexDef = static_cast<const TZIXIndexDef*>(FIndexDefs->GetDefByObjectId(indexID));
  if (!indexDef) throw EZIXException(20018, "Index not found");
  auto index = std::make_unique<TZIXBTreeRecordIndex>(this);
  index->OpenIndex(*indexDef);
  ForgetKeyColumns();
  FOpenIndexList.push_back(std::move(index));
  return FOpenIndexList.back().get();
}

void TZIXBaseIndexManager::CloseIndex(int32_t indexID) {
  for (auto index = FOpenIndexList.begin(); index != FOpenIndexList.end(); ++index) {
    if ((*index)->FIndexDef && (*index)->FIndexDef->FObjectID == indexID) {
      ForgetKeyColumns();
      FOpenIndexList.erase(index);
      return;
    }
  }
}

TZIXPageManager* TZIXBaseIndexManager::GetPageManager(const TZIXIndex& index) const {
  return index.FIndexDef && index.FIndexDef->FTemporary ? TemporaryPages() : FPageManager;
}

TZIXPageManager* TZIXBaseIndexManager::TemporaryPages() const {
  if (!FTemporaryPageManager && FMakeTemporaryPages) FTemporaryPageManager = FMakeTemporaryPages();
  return FTemporaryPageManager;
}

// ---------------------------------------------------------------------------
// Creating, dropping, emptying

int32_t TZIXBaseIndexManager::CreateIndex(TZIXCursor* cursor, TZIXIndexDef& indexDef) {
  if (!FTableData) throw EZIXException(ZIXIndexMissingObjectError, "Pointer is nil");
  indexDef.FObjectID = FTableData->GetNewObjectID();
  ForgetKeyColumns();
  auto stored = std::make_unique<TZIXIndexDef>();
  stored->Assign(indexDef);
  FIndexDefs.Edit().Add(std::move(stored));
  InternalCreateIndex(cursor, indexDef);
  return indexDef.FObjectID;
}

void TZIXBaseIndexManager::InternalCreateIndex(TZIXCursor* cursor, TZIXIndexDef& indexDef) {
  // The index object only builds the tree; it is opened again on first use.
  auto index = std::make_unique<TZIXBTreeRecordIndex>(this);
  try {
    index->CreateIndex(cursor, indexDef);
  } catch (...) {
    int32_t defNo = FIndexDefs->GetDefNumberByObjectId(indexDef.FObjectID);
    if (defNo >= 0) FIndexDefs.Edit().Delete(defNo);
    throw;
  }
  ForgetKeyColumns();
  TZIXMetaObjectDef* stored = FIndexDefs.Edit().GetDefByObjectId(indexDef.FObjectID);
  if (stored && stored != &indexDef) stored->Assign(indexDef);
}

void TZIXBaseIndexManager::CreateIndexesByIndexDefs(TZIXCursor* cursor) {
  for (int32_t defNo = 0; defNo < FIndexDefs->GetCount(); ++defNo)
    InternalCreateIndex(cursor, *FIndexDefs.Edit().GetIndexDef(defNo));
}

void TZIXBaseIndexManager::DropIndex(int32_t sessionID, int32_t indexID) {
  OpenIndex(indexID)->DropIndex(sessionID);
  CloseIndex(indexID);
  ForgetKeyColumns();
  FIndexDefs.Edit().Delete(FIndexDefs->GetDefNumberByObjectId(indexID));
}

void TZIXBaseIndexManager::EmptyIndex(int32_t sessionID, int32_t indexID) {
  OpenIndex(indexID)->EmptyIndex(sessionID);
  CloseIndex(indexID);
}

void TZIXBaseIndexManager::EmptyAllIndexes(int32_t sessionID) {
  for (int32_t defNo = 0; defNo < FIndexDefs->GetCount(); ++defNo)
    EmptyIndex(sessionID, FIndexDefs->GetIndexDef(defNo)->FObjectID);
}

// ---------------------------------------------------------------------------
// Temporary indexes

std::string TZIXBaseIndexManager::NewTemporaryIndexName() const {
  std::string name;
  do {
    name = GetTemporaryName(ZIXTemporaryIndexPrefix);
  } while (FIndexDefs->GetDefByName(name) != nullptr);
  return name;
}

int32_t TZIXBaseIndexManager::CreateTemporaryIndex(TZIXCursor& cursor, const std::vector<std::string>& fieldNamesList,
                                                   const std::vector<std::string>& ascDescList,
                                                   const std::vector<std::string>& caseSensitivityList) {
  TZIXIndexDef indexDef;
  indexDef.FName = NewTemporaryIndexName();
  indexDef.FTemporary = true;
  indexDef.FIndexType = itBTree;
  indexDef.AssignByNames(fieldNamesList, ascDescList, caseSensitivityList);
  indexDef.FSessionID = SessionOf(cursor);
  indexDef.FTableState = FTableData && FTableData->FRecordManager ? FTableData->FRecordManager->FTableState : 0;
  // The build reads the table through a cursor, and a read may find that
  // another process moved the table on: it must not rebuild the temporary
  // indexes then, least of all this half-built one. The state kept from
  // before the build then differs, and the next read rebuilds the index.
  if (FSynchronizingTemporaryIndexes) return CreateIndex(&cursor, indexDef);
  FSynchronizingTemporaryIndexes = true;
  try {
    const int32_t indexID = CreateIndex(&cursor, indexDef);
    FSynchronizingTemporaryIndexes = false;
    return indexID;
  } catch (...) {
    FSynchronizingTemporaryIndexes = false;
    throw;
  }
}

int32_t TZIXBaseIndexManager::FindIndex(const std::vector<std::string>* fieldNames,
                                        const std::vector<std::string>* ascDescList,
                                        const std::vector<std::string>* caseSensitivityList, int32_t sessionID,
                                        const TZIXFieldDefs* fieldDefs) const {
  return FIndexDefs->FindIndex(fieldNames, ascDescList, caseSensitivityList, sessionID, fieldDefs);
}

bool TZIXBaseIndexManager::IsIndexExists(const std::vector<std::string>* fieldNames,
                                         const std::vector<std::string>* ascDescList,
                                         const std::vector<std::string>* caseSensitivityList, int32_t sessionID,
                                         const TZIXFieldDefs* fieldDefs) const {
  return FindIndex(fieldNames, ascDescList, caseSensitivityList, sessionID, fieldDefs) != -1;
}

bool TZIXBaseIndexManager::SessionHasTemporaryChanges(int32_t sessionID) const {
  const TZIXSessionPageInfo* pages = FTemporaryPageManager ? FTemporaryPageManager->SessionPages(sessionID) : nullptr;
  return pages && pages->HasChanges();
}

int32_t TZIXBaseIndexManager::FindOrCreateIndex(TZIXCursor& cursor, const std::vector<std::string>& fieldNamesList,
                                                const std::vector<std::string>& ascDescList,
                                                const std::vector<std::string>& caseSensitivityList,
                                                bool& isCreated) {
  int32_t sessionID = SessionOf(cursor);
  int32_t indexID = FindIndex(&fieldNamesList, &ascDescList, &caseSensitivityList, sessionID, cursor.FFieldDefs.get());
  isCreated = false;
  if (indexID != -1) return indexID;
  // Only what this build changed may be thrown away.
  bool cancelOnFailure = TemporaryPages() && !SessionHasTemporaryChanges(sessionID);
  try {
    indexID = CreateTemporaryIndex(cursor, fieldNamesList, ascDescList, caseSensitivityList);
  } catch (...) {
    if (cancelOnFailure) {
      try {
        FTemporaryPageManager->CancelChanges(sessionID);
      } catch (...) {
        // The build's error is the one to report.
      }
    }
    throw;
  }
  isCreated = true;
  return indexID;
}

void TZIXBaseIndexManager::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  auto rename = [&](TZIXIndexDef& indexDef) {
    for (int32_t columnNo = 0; columnNo < indexDef.GetColumnCount(); ++columnNo) {
      TZIXIndexColumn& column = indexDef.GetIndexColumn(columnNo);
      if (SameName(column.FFieldName, fieldName)) column.FFieldName = newFieldName;
    }
  };
  TZIXIndexDefs& indexDefs = FIndexDefs.Edit();
  for (int32_t defNo = 0; defNo < indexDefs.GetCount(); ++defNo) rename(*indexDefs.GetIndexDef(defNo));
  for (auto& index : FOpenIndexList)
    if (index->FIndexDef) rename(*index->FIndexDef);
}

void TZIXBaseIndexManager::SynchronizeTemporaryIndexes(TZIXCursor& cursor, bool& isChanged) {
  isChanged = false;
  if (FSynchronizingTemporaryIndexes || !FTableData || !FTableData->FRecordManager) return;
  int32_t tableState = FTableData->FRecordManager->FTableState;
  // Asked before every change and read of a multi-user table: the list is
  // walked without a virtual call per definition, the list and its count
  // read again only after a rebuild, whose reads of the table are the only
  // step here that could change them.
  const TZIXIndexDefs* indexDefs = FIndexDefs.get();
  int32_t count = indexDefs->GetCount();
  for (int32_t defNo = 0; defNo < count; ++defNo) {
    const TZIXIndexDef& seen = *indexDefs->GetDef(defNo);
    if (!seen.FTemporary || seen.FTableState == tableState) continue;
    TZIXIndexDef& indexDef = *FIndexDefs.Edit().GetDef(defNo);
    FSynchronizingTemporaryIndexes = true;
    try {
      TZIXIndex* index = OpenIndex(indexDef.FObjectID);
      index->RebuildTemporaryIndex(cursor);
      indexDef.FRootPageNo = index->FIndexDef->FRootPageNo;
    } catch (...) {
      FSynchronizingTemporaryIndexes = false;
      throw;
    }
    FSynchronizingTemporaryIndexes = false;
    indexDef.FTableState = tableState;
    isChanged = true;
    indexDefs = FIndexDefs.get();
    count = indexDefs->GetCount();
  }
}

// ---------------------------------------------------------------------------
// Maintenance

void TZIXBaseIndexManager::Apply(TZIXIndex& index, TZIXCursor& cursor, TStep step) {
  switch (step) {
    case TStep::Insert:
      index.InsertRecord(cursor);
      break;
    case TStep::Delete:
      index.DeleteRecord(cursor);
      break;
    case TStep::UpdateBefore:
      index.UpdateRecord(cursor, true);
      break;
    case TStep::UpdateAfter:
      index.UpdateRecord(cursor, false);
      break;
  }
}

void TZIXBaseIndexManager::Undo(TZIXIndex& index, TZIXCursor& cursor, TStep step) noexcept {
  try {
    switch (step) {
      case TStep::Insert:
        index.DeleteRecord(cursor);
        break;
      case TStep::Delete:
        index.InsertRecord(cursor);
        break;
      case TStep::UpdateBefore: {
        // The old entry goes in again.
        TSwappedRecordBuffers swapped(cursor);
        index.UpdateRecord(cursor, false);
        break;
      }
      case TStep::UpdateAfter: {
        // The new entry comes out again.
        TSwappedRecordBuffers swapped(cursor);
        index.UpdateRecord(cursor, true);
        break;
      }
    }
  } catch (...) {
    // The first error is the one to report; a database-file table throws
    // the session's pages away after it anyway.
  }
}

void TZIXBaseIndexManager::ApplyToAll(TZIXCursor& cursor, TStep step, const TStep* undoAlsoOnAll) {
  // The indexes that took the step are the definitions before defNo, each
  // open by then: a count, not a list, so that a step allocates nothing.
  for (int32_t defNo = 0; defNo < FIndexDefs->GetCount(); ++defNo) {
    try {
      TZIXIndex* index = OpenIndex(FIndexDefs->GetIndexDef(defNo)->FObjectID);
      Apply(*index, cursor, step);
    } catch (...) {
      for (int32_t doneNo = defNo - 1; doneNo >= 0; --doneNo) {
        TZIXIndex* index = FindOpenIndex(FIndexDefs->GetIndexDef(doneNo)->FObjectID);
        if (index) Undo(*index, cursor, step);
      }
      if (undoAlsoOnAll) {
        for (int32_t undoNo = FIndexDefs->GetCount() - 1; undoNo >= 0; --undoNo) {
          TZIXIndex* index = FindOpenIndex(FIndexDefs->GetIndexDef(undoNo)->FObjectID);
          if (index) Undo(*index, cursor, *undoAlsoOnAll);
        }
      }
      throw;
    }
  }
}

void TZIXBaseIndexManager::CountChangesOfOpenIndexes() {
  TZIXIndexDefs& indexDefs = FIndexDefs.Edit();
  for (const auto& index : FOpenIndexList)
    if (auto* indexDef = static_cast<TZIXIndexDef*>(indexDefs.GetDefByObjectId(index->FIndexDef->FObjectID)))
      CountChange(*indexDef, *index);
}

void TZIXBaseIndexManager::CountChange(TZIXIndexDef& indexDef, const TZIXIndex& index) {
  ++indexDef.FTableState;
  if (index.FIndexDef && index.FIndexDef->FRootPageNo != indexDef.FRootPageNo)
    indexDef.FRootPageNo = index.FIndexDef->FRootPageNo;
}

void TZIXBaseIndexManager::InsertRecord(TZIXCursor& cursor) {
  ApplyToAll(cursor, TStep::Insert);
  CountChangesOfOpenIndexes();
}

void TZIXBaseIndexManager::UpdateRecord(TZIXCursor& cursor, bool beforeNewRecordIsStored) {
  if (beforeNewRecordIsStored) {
    ApplyToAll(cursor, TStep::UpdateBefore);
    return;
  }
  const TStep before = TStep::UpdateBefore;
  ApplyToAll(cursor, TStep::UpdateAfter, &before);
  CountChangesOfOpenIndexes();
}

bool TZIXBaseIndexManager::UpdateChangesKeys(TZIXCursor& cursor) {
  if (!cursor.FEditRecordBuffer || !cursor.FCurrentRecordBuffer) return true;
  return KeyColumnsDiffer(cursor.FEditRecordBuffer, cursor.FCurrentRecordBuffer);
}

bool TZIXBaseIndexManager::KeyColumnsDiffer(const uint8_t* record1, const uint8_t* record2) {
  if (FKeyColumnsDefCount != FIndexDefs->GetCount() && !MakeKeyColumns()) {
    for (int32_t defNo = 0; defNo < FIndexDefs->GetCount(); ++defNo) {
      const TZIXIndex* index = OpenIndex(FIndexDefs->GetIndexDef(defNo)->FObjectID);
      if (!index->KeyBytesEqual(record1, record2)) return true;
    }
    return false;
  }
  // As each index's KeyBytesEqual compares its parts: the NULL flag, then
  // the bytes of a value that is there, integers and dates as one load.
  for (const TKeyColumn& column : FKeyColumns) {
    const uint8_t flags1 = record1[column.NullByte];
    if (((flags1 ^ record2[column.NullByte]) & column.NullMask) != 0) return true;
    if ((flags1 & column.NullMask) != 0) continue;
    const uint8_t* value1 = record1 + column.Offset;
    const uint8_t* value2 = record2 + column.Offset;
    if (column.Size == 4) {
      if (LoadValue<uint32_t>(value1) != LoadValue<uint32_t>(value2)) return true;
    } else if (column.Size == 8) {
      if (LoadValue<uint64_t>(value1) != LoadValue<uint64_t>(value2)) return true;
    } else if (std::memcmp(value1, value2, size_t(column.Size)) != 0) {
      return true;
    }
  }
  return false;
}

bool TZIXBaseIndexManager::MakeKeyColumns() {
  ForgetKeyColumns();
  FKeyColumns.clear();
  const int32_t count = FIndexDefs->GetCount();
  for (int32_t defNo = 0; defNo < count; ++defNo) {
    const auto* index = dynamic_cast<const TZIXBTreeRecordIndex*>(OpenIndex(FIndexDefs->GetIndexDef(defNo)->FObjectID));
    if (index == nullptr) return false;
    for (const TZIXKeyPart& part : index->KeyParts()) {
      const TKeyColumn column{part.FieldNo / 8, uint8_t(1u << (part.FieldNo % 8)), part.OffsetInRecordBuffer,
                              part.FullSize - 1};
      if (std::find(FKeyColumns.begin(), FKeyColumns.end(), column) == FKeyColumns.end())
        FKeyColumns.push_back(column);
    }
  }
  // Opening the indexes above forgot the columns as they were made.
  FKeyColumnsDefCount = count;
  return true;
}

void TZIXBaseIndexManager::CountUpdateKeepingKeys() {
  // Counted as UpdateRecord counts it, entries moved or not: each open
  // index that has a definition, found from the definitions' side.
  TZIXIndexDefs& indexDefs = FIndexDefs.Edit();
  const int32_t count = indexDefs.GetCount();
  for (int32_t defNo = 0; defNo < count; ++defNo) {
    TZIXIndexDef& indexDef = *indexDefs.GetIndexDef(defNo);
    if (const TZIXIndex* index = FindOpenIndex(indexDef.FObjectID)) CountChange(indexDef, *index);
  }
}

void TZIXBaseIndexManager::CancelUpdateRecord(TZIXCursor& cursor) {
  for (int32_t defNo = FIndexDefs->GetCount() - 1; defNo >= 0; --defNo) {
    TZIXIndex* index = FindOpenIndex(FIndexDefs->GetIndexDef(defNo)->FObjectID);
    if (index) Undo(*index, cursor, TStep::UpdateBefore);
  }
}

void TZIXBaseIndexManager::DeleteRecord(TZIXCursor& cursor) {
  if (!FTableData || !FTableData->FRecordManager)
    throw EZIXException(ZIXIndexMissingObjectError, "Pointer is nil");
  TZIXNavigationInfo navigationInfo{};
  navigationInfo.GetRecordMode = grmCurrent;
  navigationInfo.IndexID = -1;
  navigationInfo.RecordID = cursor.CurrentRecordID;
  navigationInfo.RecordBuffer = cursor.FCurrentRecordBuffer;
  FTableData->FRecordManager->GetRecordBuffer(SessionOf(cursor), navigationInfo);
  if (navigationInfo.GetRecordResult == grrError) return;  // already gone
  DeleteStoredRecord(cursor);
}

void TZIXBaseIndexManager::DeleteStoredRecord(TZIXCursor& cursor) {
  ApplyToAll(cursor, TStep::Delete);
  CountChangesOfOpenIndexes();
}

// ---------------------------------------------------------------------------
// Navigation

void TZIXBaseIndexManager::GetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                                           TZIXIndexPositionCache* indexPositionCache, int32_t tableState) {
  TZIXIndex* index = OpenIndex(navigationInfo.IndexID);
  if (navigationInfo.FirstPosition || navigationInfo.LastPosition || !FTableData || !FTableData->FRecordManager) {
    index->GetRecordBuffer(sessionID, navigationInfo, indexPositionCache, tableState);
    return;
  }
  // A step goes on from the current record when it is still there, and
  // otherwise from the closest one. The record is read again into the
  // buffer, which a search for its index position builds its key from.
  // Where the kept position stands for it, the table unchanged since, the
  // step needs no key: only its being there is asked, and it is read only
  // when the step finds no record to read over it.
  TZIXNavigationInfo current = navigationInfo;
  current.GetRecordMode = grmCurrent;
  TZIXBaseRecordManager& recordManager = *FTableData->FRecordManager;
  const bool positionKept = indexPositionCache && index->FIndexDef &&
                            indexPositionCache->Holds(index->FIndexDef->FObjectID, navigationInfo.RecordID, tableState);
  if (positionKept ? recordManager.IsRecordGone(sessionID, navigationInfo.RecordID)
                   : (recordManager.GetRecordBuffer(sessionID, current), current.GetRecordResult == grrError)) {
    index->GetClosestRecordBuffer(sessionID, navigationInfo, indexPositionCache, tableState);
    return;
  }
  index->GetRecordBuffer(sessionID, navigationInfo, indexPositionCache, tableState);
  if (positionKept && navigationInfo.GetRecordResult != grrOK) recordManager.GetRecordBuffer(sessionID, current);
}
