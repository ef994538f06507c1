#include "engine/storage/tables/ZIXTableImageCopy.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/storage/btree/ZIXBTreeBulkBuild.h"
#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/tables/ZIXDiskRecordManager.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/storage/tables/ZIXTempEngine.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXMemory.h"

namespace {

// Two fields whose stored values mean the same in either table.
bool SameFieldLayout(const TZIXFieldDef& source, const TZIXFieldDef& target) {
  return source.FBaseFieldType == target.FBaseFieldType && source.FAdvancedFieldType == target.FAdvancedFieldType &&
         source.FFieldSize == target.FFieldSize && source.FDiskDataSize == target.FDiskDataSize &&
         source.FMemoryDataSize == target.FMemoryDataSize && source.FMemoryOffset == target.FMemoryOffset &&
         source.FBLOBCompressionAlgorithm == target.FBLOBCompressionAlgorithm &&
         source.FBLOBCompressionMode == target.FBLOBCompressionMode && source.FBLOBBlockSize == target.FBLOBBlockSize &&
         source.FAutoincIncrement == target.FAutoincIncrement &&
         source.FAutoincInitialValue == target.FAutoincInitialValue &&
         source.FAutoincMinValue == target.FAutoincMinValue && source.FAutoincMaxValue == target.FAutoincMaxValue &&
         source.FAutoincCycled == target.FAutoincCycled;
}

// Record IDs in physical order: by page, then slot.
bool IDBefore(const TZIXPageItemID& id1, const TZIXPageItemID& id2) {
  return id1.PageNo != id2.PageNo ? id1.PageNo < id2.PageNo : id1.PageItemNo < id2.PageItemNo;
}

// Where each record ID of a list in physical order stands in it: a table
// of the first position of each page's IDs, then a search among that
// page's few. A lookup per entry of every index of a large table, which a
// search of the whole list made dear.
class TRisingIDPositions {
 public:
  explicit TRisingIDPositions(const std::vector<TZIXPageItemID>& ids) : FIDs(ids) {
    if (ids.empty()) return;
    FFirstPageNo = ids.front().PageNo;
    const int64_t pages = int64_t(ids.back().PageNo) - FFirstPageNo + 1;
    // A page's IDs run from its first position to the next page's.
    FStarts.assign(size_t(pages) + 1, uint32_t(ids.size()));
    for (size_t at = ids.size(); at-- > 0;) FStarts[size_t(ids[at].PageNo - FFirstPageNo)] = uint32_t(at);
    for (size_t page = FStarts.size() - 1; page-- > 0;) FStarts[page] = std::min(FStarts[page], FStarts[page + 1]);
  }
  // The position of id, or -1 when the list lacks it.
  int64_t Find(const TZIXPageItemID& id) const {
    if (FIDs.empty() || id.PageNo < FFirstPageNo || int64_t(id.PageNo) - FFirstPageNo >= int64_t(FStarts.size()) - 1)
      return -1;
    const size_t page = size_t(id.PageNo - FFirstPageNo);
    // A page whose slots are all in use holds slot n at its n-th place.
    const size_t direct = size_t(FStarts[page]) + id.PageItemNo;
    if (direct < FStarts[page + 1] && FIDs[direct] == id) return int64_t(direct);
    auto first = FIDs.begin() + FStarts[page];
    auto last = FIDs.begin() + FStarts[page + 1];
    auto found = std::lower_bound(first, last, id, IDBefore);
    return found != last && *found == id ? int64_t(found - FIDs.begin()) : -1;
  }

 private:
  const std::vector<TZIXPageItemID>& FIDs;
  int32_t FFirstPageNo = 0;
  std::vector<uint32_t> FStarts;
};

}  // namespace

bool TZIXRecordImageCopy::SameRecordLayout(const TZIXFieldDefs& source, const TZIXFieldDefs& target) {
  if (source.GetCount() != target.GetCount() ||
      source.GetMemoryRecordBufferSize() != target.GetMemoryRecordBufferSize())
    return false;
  for (int32_t fieldNo = 0; fieldNo < source.GetCount(); ++fieldNo)
    if (!SameFieldLayout(*source.GetDef(fieldNo), *target.GetDef(fieldNo))) return false;
  return true;
}

TZIXRecordImageCopy::TZIXRecordImageCopy(TZIXCursor& sourceCursor, TZIXDiskTableData& source,
                                         TZIXCursor& targetCursor, TZIXDiskTableData& target)
    : FSourceCursor(sourceCursor), FSource(source), FTargetCursor(targetCursor), FTarget(target) {
  const TZIXFieldDefs& defs = *targetCursor.FFieldDefs;
  FRecordSize = defs.GetMemoryRecordBufferSize();
  for (int32_t fieldNo = 0; fieldNo < defs.GetCount(); ++fieldNo)
    if (IsBLOBFieldType(defs.GetDef(fieldNo)->FBaseFieldType)) FBlobFields.push_back(fieldNo);
  FTextFields = targetCursor.TextFieldPlaces();
  FAutoincFields = target.FFieldManager->AutoincFieldNumbers();
  const int32_t sessionID = targetCursor.FSession != nullptr ? targetCursor.FSession->FSessionID : 0;
  TZIXBaseIndexManager& indexes = *target.FIndexManager;
  for (int32_t defNo = 0; defNo < indexes.FIndexDefs->GetCount(); ++defNo) {
    auto* index = dynamic_cast<TZIXBTreeRecordIndex*>(indexes.OpenIndex(indexes.FIndexDefs->GetIndexDef(defNo)->FObjectID));
    if (index == nullptr || !TZIXBTreeBulkBuild::CanBuild(*index, sessionID)) {
      FBuilds.clear();
      break;
    }
    FBuilds.push_back(std::make_unique<TZIXBTreeBulkBuild>(*index, sessionID));
  }
  // Each build's share of the memory is in proportion to its entries', so
  // that a table whose keys fit holds every one in memory.
  const int64_t memory = std::clamp(TemporaryMemoryBudget(MemoryManager.GetFreeMemorySize()), ZIXMinCopyIndexMemory,
                                    ZIXCopyIndexMemory);
  int64_t bytesPerRecord = int64_t(sizeof(TZIXPageItemID) + sizeof(uint32_t));
  for (const auto& build : FBuilds) bytesPerRecord += build->BytesPerEntry();
  for (const auto& build : FBuilds) build->SetMemoryLimit(memory * build->BytesPerEntry() / bytesPerRecord);
  SuggestSourceOrders();
  for (const auto& build : FBuilds) build->Reserve(source.DiskRecords().FRecordCount);
  FAppendPages = target.DiskRecords().FRecordCount == 0;
  target.ForgetCopiedBlobPage();
  FToDisk = std::make_unique<TZIXBaseFieldManager::TLayoutCopy>(target.FFieldManager->MemoryToDiskCopy());
  FRecord = targetCursor.AllocateRecordBuffer();
  FSavedBuffer = targetCursor.FCurrentRecordBuffer;
  targetCursor.FCurrentRecordBuffer = FRecord;
  source.BeginPageRuns();
  FSourceInRuns = true;
}

void TZIXRecordImageCopy::EndSourceRuns() noexcept {
  if (!FSourceInRuns) return;
  FSourceInRuns = false;
  try {
    FSource.EndPageRuns();
  } catch (...) {
    // Only the table's lock can fail here, and then the runs' end waits
    // for the next scope's: what was read stays good until a write.
  }
}

TZIXRecordImageCopy::~TZIXRecordImageCopy() {
  EndSourceRuns();
  // A run that failed leaves its page taken; the caller's cancel needs it
  // given back.
  try {
    FTarget.PutCopiedPage();
  } catch (...) {
  }
  // After Finish nothing is left to forget; a failed copy's pages go with
  // the cancel.
  FTarget.ForgetCopiedBlobPage();
  // BLOB values of a record that failed to be stored are dropped with it.
  try {
    if (!FBlobFields.empty()) FTarget.ClearBLOBFieldsInRecordBuffer(FRecord);
  } catch (...) {
  }
  FTargetCursor.FCurrentRecordBuffer = FSavedBuffer;
  FTargetCursor.FreeRecordBuffer(FRecord);
}

void TZIXRecordImageCopy::CarryBlobs(uint8_t* sourceRow, uint8_t* record) {
  const TZIXFieldDefs& defs = *FTargetCursor.FFieldDefs;
  bool carriesBytes = FAppendPages;
  for (int32_t fieldNo : FBlobFields) {
    const TZIXFieldDef& field = *defs.GetDef(fieldNo);
    // The source's BLOB ID means nothing in the target's file.
    std::memset(record + field.FMemoryOffset, 0, size_t(field.FMemoryDataSize));
    if (CheckNullFlag(fieldNo, sourceRow)) continue;
    // A small value goes from page to page as its bytes; the caches carry
    // the rest, written when the record is stored. The values are written
    // in field order as a store writes them: after one carried by its
    // cache, so are the record's later ones.
    carriesBytes = carriesBytes &&
                   FTarget.CarryCopiedBlob(FTargetCursor, FSource, FSourceCursor, sourceRow, record, fieldNo,
                                                   FBlobReadHint);
    if (carriesBytes) continue;
    TZIXPartialTemporaryBLOBDescriptor descriptor{};
    const uint8_t* data = nullptr;
    FSource.GetDirectBlobData(FSourceCursor, fieldNo, sourceRow, descriptor, data);
    try {
      FTarget.SetDirectBlobData(FTargetCursor, fieldNo, record, descriptor, data);
    } catch (...) {
      FSource.FreeDirectBlobData(FSourceCursor, fieldNo, sourceRow, descriptor, data);
      throw;
    }
    FSource.FreeDirectBlobData(FSourceCursor, fieldNo, sourceRow, descriptor, data);
  }
}

void TZIXRecordImageCopy::StoreRun(TZIXRecordRun& run) {
  TZIXBaseFieldManager& fields = *FTarget.FFieldManager;
  const size_t recordBytes = std::min(size_t(FRecordSize), run.RowSize);
  for (size_t at = 0; at < run.Rows.size(); at += run.RowSize) {
    // The row's bytes cover the record; only what lies past them is zeroed.
    std::memcpy(FRecord, run.Rows.data() + at, recordBytes);
    std::memset(FRecord + recordBytes, 0, size_t(FTargetCursor.FRecordBufferSize) - recordBytes);
    // The record buffer took the row's bytes before a BLOB value's cache
    // handle is written into the row.
    if (!FBlobFields.empty()) CarryBlobs(run.Rows.data() + at, FRecord);
    TZIXCursor::ClearTextFieldsGarbage(FTextFields, run.Rows.data() + at, FRecord);
    fields.ApplyAutoincsToFields(*FTargetCursor.FSession, FRecord, FAutoincFields);
    FTarget.StoreCopiedRecord(FTargetCursor, FBuilds.empty(), FAppendPages, FBlobFields, *FToDisk);
    for (const auto& build : FBuilds) build->Add(FRecord, FTargetCursor.CurrentRecordID);
    ++FCopied;
  }
  FTarget.PutCopiedPage();
}

namespace {

// Growing page runs of the source for one walk, ended however it ends.
class TSourceRuns {
 public:
  explicit TSourceRuns(TZIXDiskTableData& source) : FSource(source) { FSource.BeginPageRuns(true); }
  ~TSourceRuns() {
    try {
      FSource.EndPageRuns();
    } catch (...) {
      // Only the table's lock can fail here (EndSourceRuns).
    }
  }
  TSourceRuns(const TSourceRuns&) = delete;
  TSourceRuns& operator=(const TSourceRuns&) = delete;

 private:
  TZIXDiskTableData& FSource;
};

// The record IDs an index names, in physical order; whether the index
// named them so (an index of the table's key, as often) through inOrder.
std::vector<TZIXPageItemID> PhysicalOrderOfIDs(TZIXBTreeRecordIndex& index, int32_t sessionID, bool& inOrder) {
  std::vector<TZIXPageItemID> ids;
  index.ForEachLeafOfRecordIDs(sessionID, [&](const std::vector<TZIXPageItemID>& recordIDs) {
    ids.insert(ids.end(), recordIDs.begin(), recordIDs.end());
    return true;
  });
  inOrder = std::is_sorted(ids.begin(), ids.end(), IDBefore);
  if (!inOrder) std::sort(ids.begin(), ids.end(), IDBefore);
  return ids;
}

// The positions in physical (ids') order of the record IDs an index names,
// in its order; empty where one of them is not among ids.
std::vector<uint32_t> IndexOrder(TZIXBTreeRecordIndex& index, int32_t sessionID,
                                 const std::vector<TZIXPageItemID>& ids) {
  std::vector<uint32_t> order;
  const TRisingIDPositions positions(ids);
  order.reserve(ids.size());
  bool complete = true;
  index.ForEachLeafOfRecordIDs(sessionID, [&](const std::vector<TZIXPageItemID>& recordIDs) {
    for (const TZIXPageItemID& recordID : recordIDs) {
      const int64_t found = positions.Find(recordID);
      complete = found >= 0 && order.size() < ids.size();
      if (!complete) return false;
      order.push_back(uint32_t(found));
    }
    return true;
  });
  if (!complete) order.clear();
  return order;
}

}  // namespace

TZIXBTreeRecordIndex* TZIXRecordImageCopy::SourceIndex(const std::string& name) {
  TZIXBaseIndexManager* indexes = FSource.FIndexManager.get();
  const TZIXIndexDef* def = indexes ? indexes->FIndexDefs->GetIndexDefByName(name) : nullptr;
  return def != nullptr ? dynamic_cast<TZIXBTreeRecordIndex*>(indexes->OpenIndex(def->FObjectID)) : nullptr;
}

void TZIXRecordImageCopy::SuggestSourceOrders() {
  // The source is read in its physical order: the records' numbers in the
  // copy are their places in it, known before a record is read.
  const int64_t records = FSource.DiskRecords().FRecordCount;
  if (FBuilds.empty() || records <= 0) return;
  for (const auto& build : FBuilds)
    if (!build->HoldsInMemory(records)) return;
  try {
    TZIXTableDataLock lock(FSource);
    const int32_t sessionID = FSourceCursor.FSession != nullptr ? FSourceCursor.FSession->FSessionID : 0;
    TZIXBaseIndexManager& targetIndexes = *FTarget.FIndexManager;
    // Leaves written in key order lie together; the others cost a read each.
    const TSourceRuns runs(FSource);
    std::vector<TZIXPageItemID> ids;
    for (size_t defNo = 0; defNo < FBuilds.size(); ++defNo) {
      TZIXBTreeRecordIndex* index = SourceIndex(targetIndexes.FIndexDefs->GetIndexDef(int32_t(defNo))->FName);
      if (index == nullptr) continue;
      if (ids.empty()) {
        bool inOrder = false;
        ids = PhysicalOrderOfIDs(*index, sessionID, inOrder);
        if (inOrder) {
          // Its order is the physical one, the numbers in turn.
          std::vector<uint32_t> order(ids.size());
          std::iota(order.begin(), order.end(), uint32_t(0));
          FBuilds[defNo]->SuggestOrder(order);
          continue;
        }
      }
      FBuilds[defNo]->SuggestOrder(IndexOrder(*index, sessionID, ids));
    }
  } catch (const std::exception&) {
    // An index that cannot be read suggests nothing: the builds sort.
  }
}

void TZIXRecordImageCopy::Finish() {
  EndSourceRuns();
  TZIXIndexDefs& defs = FTarget.FIndexManager->FIndexDefs.Edit();
  for (size_t defNo = 0; defNo < FBuilds.size(); ++defNo) {
    FBuilds[defNo]->Build();
    // Each entry counts as a change of the index, as an insert counts it.
    TZIXIndexDef& def = *defs.GetIndexDef(int32_t(defNo));
    def.FTableState = int32_t(uint32_t(def.FTableState) + uint32_t(FBuilds[defNo]->Count()));
  }
  FBuilds.clear();
  FTarget.SaveCopiedCounters(FTargetCursor);
}
