/*
 * Checks each table of a database for what its pages and counters should agree on. Each
 * TTableCheck loads one table for inspection, reads its records in physical order to count them
 * and to try each non-null BLOB, then reads each permanent index in key order and compares its
 * entries with those records. Every check adds its errors to one list that all tables share, and
 * adds walkers for its record pages, BLOB pages and indexes. The page-level CheckDatabaseIntegrity
 * then runs those walkers over the whole file with the system files walker, and the table errors
 * are appended to its report.
 */
#include "engine/storage/tables/ZIXTableIntegrity.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/tables/ZIXDiskBlobManager.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/tables/ZIXDiskRecordManager.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/storage/file/ZIXSystemFilesWalker.h"
#include "engine/storage/tables/ZIXTablePageWalkers.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Exceptions.h"

namespace {

using TRecordIDs = std::vector<int64_t>;

// Page number in the upper bits, item number in the low 16, so that IDs can be sorted and compared
// as one number; page 3, item 5 gives 3 * 65536 + 5 = 196613.
int64_t Packed(const TZIXPageItemID& id) { return (int64_t(id.PageNo) << 16) | id.PageItemNo; }

// One loaded table and what its check found.
class TTableCheck {
 public:
  TTableCheck(TZIXDiskDatabaseData& data, const std::string& name, int32_t sessionID,
              std::vector<TZIXIntegrityError>& errors)
      : FTable(data), FSessionID(sessionID), FErrors(errors) {
    FTable.FTableName = name;
  }
  ~TTableCheck() { FTable.EndInspection(); }

  // A failure is reported with page -1, meaning no single page; the caller then lists the table as
  // unloadable and never calls Check on it.
  bool Load() {
    try {
      FTable.BeginInspection(FSessionID);
      return true;
    } catch (const Exception& error) {
      Error(-1, "cannot be loaded: " + error.Message());
      return false;
    }
  }

  // Reads every record, checks counts, BLOBs and indexes; adds the walkers.
  void Check(std::vector<std::unique_ptr<TZIXPageWalker>>& walkers) {
    TZIXDiskRecordManager& records = FTable.DiskRecords();
    std::vector<int32_t> largeBlobs;
    TRecordIDs physical;
    // A read that fails part way keeps the IDs gathered so far, so the count comparison below also
    // reports the shortfall.
    try {
      ReadPhysical(records, physical, largeBlobs);
    } catch (const Exception& error) {
      Error(-1, "records cannot be read: " + error.Message());
    }
    if (int64_t(physical.size()) != records.FRecordCount)
      Error(-1, "holds " + std::to_string(physical.size()) + " records, its counters say " +
                    std::to_string(records.FRecordCount));
    // The walker refers to the record manager that FTable owns, so this TTableCheck must outlive
    // the page check that runs the walker.
    walkers.push_back(std::make_unique<TZIXRecordPagesWalker>(Name("records"), records, FSessionID));
    if (FTable.BlobManager() != nullptr && HasBlobFields())
      walkers.push_back(
          std::make_unique<TZIXBlobPagesWalker>(Name("BLOBs"), *FTable.BlobManager(), FSessionID, largeBlobs));
    // Indexes are checked against the IDs actually found on the pages, not against the counter.
    CheckIndexes(physical, walkers);
  }

 private:
  std::string Name(const std::string& part) const { return "table " + FTable.FTableName + " " + part; }
  void Error(int32_t pageNo, const std::string& what) { FErrors.push_back({pageNo, Name(what)}); }

  bool HasBlobFields() {
    const TZIXFieldDefs& defs = *FTable.GetFieldDefs();
    for (int32_t fieldNo = 0; fieldNo < defs.GetCount(); ++fieldNo)
      if (IsBLOBFieldType(defs.GetDef(fieldNo)->FBaseFieldType)) return true;
    return false;
  }

  void ReadPhysical(TZIXDiskRecordManager& records, TRecordIDs& physical, std::vector<int32_t>& largeBlobs) {
    const TZIXFieldDefs& defs = *FTable.GetFieldDefs();
    std::vector<uint8_t> buffer(size_t(defs.GetMemoryRecordBufferSize()), 0);
    TZIXNavigationInfo info{grmNext, -1, {0, 0}, buffer.data(), true, false, grrOK};
    // Page numbers are int32, so no more distinct record IDs can exist than this; with 100 records
    // on a page the limit is 100 * 2^31. A walk past it must be repeating records, and it stops
    // there.
    const int64_t limit = int64_t(FTable.DiskRecords().MaxRecordsOnPage()) * (int64_t(INT32_MAX) + 1);
    for (records.GetRecordBuffer(FSessionID, info); info.GetRecordResult == grrOK;
         records.GetRecordBuffer(FSessionID, info)) {
      info.GetRecordMode = grmNext;
      physical.push_back(Packed(info.RecordID));
      // The entry past the limit is kept without its BLOBs being checked, so the count above still
      // differs from the counter.
      if (int64_t(physical.size()) > limit) break;
      CheckBlobs(buffer.data(), info.RecordID, largeBlobs);
    }
  }

  void CheckBlobs(uint8_t* record, const TZIXPageItemID& recordID, std::vector<int32_t>& largeBlobs) {
    const TZIXFieldDefs& defs = *FTable.GetFieldDefs();
    for (int32_t fieldNo = 0; fieldNo < defs.GetCount(); ++fieldNo) {
      const TZIXFieldDef& field = *defs.GetDef(fieldNo);
      if (!IsBLOBFieldType(field.FBaseFieldType) || CheckNullFlag(fieldNo, record)) continue;
      const TZIXPageItemID blobID = LoadValue<TZIXPageItemID>(record + field.FMemoryOffset);
      // Large BLOBs live on their own pages; their header pages are collected for the BLOB walker
      // to name.
      if (blobID.PageItemNo == ZIXLargeBlobItemNo) largeBlobs.push_back(blobID.PageNo);
      try {
        TZIXPartialTemporaryBLOBDescriptor descriptor{};
        const uint8_t* data = nullptr;
        FTable.BlobManager()->GetDirectBlobInfoFromRecordBuffer(FSessionID, record, fieldNo, descriptor, data);
      } catch (const Exception& error) {
        Error(recordID.PageNo, "record " + std::to_string(recordID.PageNo) + ":" +
                                   std::to_string(recordID.PageItemNo) + " names a BLOB that cannot be read: " +
                                   error.Message());
      }
      // Runs after a failed read as well as a good one, because the same buffer is reused for the
      // next record.
      FTable.BlobManager()->ClearBlobInRecordBuffer(record, fieldNo, true);
    }
  }

  void CheckIndexes(const TRecordIDs& physical, std::vector<std::unique_ptr<TZIXPageWalker>>& walkers) {
    const TZIXIndexDefs& defs = *FTable.GetIndexDefs();
    // Sorted once and shared by every index, since each index's entries are compared as a sorted
    // list.
    TRecordIDs expected = physical;
    std::sort(expected.begin(), expected.end());
    for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo) {
      const auto& def = static_cast<const TZIXIndexDef&>(*defs.GetDefAt(defNo));
      if (def.FTemporary) continue;
      try {
        auto& index = static_cast<TZIXBTreeRecordIndex&>(*FTable.OpenIndex(def.FObjectID));
        // The walker is added before the content check, so an index whose content is wrong still
        // has its pages named; one that cannot be opened adds no walker.
        walkers.push_back(std::make_unique<TZIXBTreeWalker>(Name("index " + def.FName), *index.KeyRef(),
                                                            index.RootPageNo(), FSessionID));
        CheckIndexContent(index, def, expected);
      } catch (const Exception& error) {
        Error(-1, "index " + def.FName + " cannot be read: " + error.Message());
      }
    }
  }

  void CheckIndexContent(TZIXBTreeRecordIndex& index, const TZIXIndexDef& def, const TRecordIDs& expected) {
    const int32_t size = FTable.GetFieldDefs()->GetMemoryRecordBufferSize();
    std::vector<uint8_t> previous(size_t(size), 0), current(size_t(size), 0);
    TZIXNavigationInfo info{grmNext, def.FObjectID, {0, 0}, current.data(), true, false, grrOK};
    TRecordIDs found;
    bool first = true;
    const int32_t parts = index.KeyRef()->GetPartCount();
    for (FTable.FIndexManager->GetRecordBuffer(FSessionID, info, nullptr, -1); info.GetRecordResult == grrOK;
         FTable.FIndexManager->GetRecordBuffer(FSessionID, info, nullptr, -1)) {
      info.GetRecordMode = grmNext;
      found.push_back(Packed(info.RecordID));
      // More entries than records can never match; stopping here also ends a walk that loops, and
      // found, now one longer than expected, still fails the comparison below.
      if (found.size() > expected.size()) break;
      if (!first) {
        const int32_t order = index.CompareRecordBuffersByIndex(previous.data(), current.data(), parts);
        // Keys compare over every part of the index; equal neighbours are allowed only in an index
        // that is not unique.
        if (order > 0 || (order == 0 && def.FUnique))
          Error(info.RecordID.PageNo, "index " + def.FName + " is out of key order");
      }
      first = false;
      previous = current;
    }
    std::sort(found.begin(), found.end());
    // Sorting makes the comparison catch a missing record, a stray ID and a duplicate entry alike;
    // for example, IDs {1,2,2} against {1,2,3} differ.
    if (found != expected) Error(-1, "index " + def.FName + " does not hold exactly the table's records");
  }

  TZIXDiskTableData FTable;
  int32_t FSessionID;
  std::vector<TZIXIntegrityError>& FErrors;
};

}  // namespace

TZIXIntegrityReport CheckDatabaseIntegrity(TZIXDiskDatabaseData& data, int32_t sessionID) {
  // The lock is held until the report is built, so that the tables and the pages are read in one
  // state.
  TZIXDatabaseLockHold hold(data);
  std::vector<std::string> names;
  data.GetTablesList(names);
  std::vector<TZIXIntegrityError> errors;
  // The checks are kept until the page check has run, because their walkers refer to the managers
  // of the tables they hold.
  std::vector<std::unique_ptr<TTableCheck>> tables;
  std::vector<std::unique_ptr<TZIXPageWalker>> walkers;
  std::vector<std::string> unloadable;
  walkers.push_back(std::make_unique<TZIXSystemFilesWalker>());
  for (const std::string& name : names) {
    tables.push_back(std::make_unique<TTableCheck>(data, name, sessionID, errors));
    if (tables.back()->Load())
      tables.back()->Check(walkers);
    else
      unloadable.push_back(name);
  }
  std::vector<TZIXPageWalker*> pointers;
  for (const auto& walker : walkers) pointers.push_back(walker.get());
  TZIXIntegrityReport report = CheckDatabaseIntegrity(*data.DiskPageManager(), pointers);
  // Table errors follow the page-level errors in the report.
  report.Errors.insert(report.Errors.end(), errors.begin(), errors.end());
  report.UnloadableTables = std::move(unloadable);
  return report;
}
