// Copying a table's records into a new table of the same fields as they
// are stored, as the maintenance operations (compact, password change,
// settings change) rebuild a database into a new file.
//
// A copy through two datasets pays per record for what a valid source
// and a new, unseen target do not need: the dataset's insert state and
// field objects, a value per field, the constraint and unique key checks,
// a table lock and a counter save per post. Here each record read from
// the source (a page of them at a time) is stored into the target as the
// same memory record: its BLOB values carried over as their compressed
// bytes, the texts' bytes past their terminator zeroed (what a copy
// through field values leaves), the auto-increment counters moved as an
// insert moves them, then placed on a record page. The new table's
// indexes, empty as it was made, are then each built at once from the
// keys of all records (ZIXBTreeBulkBuild.h), in the order the source's
// index of the same name gives them where one comparison per entry
// confirms it; an index that cannot be built so takes each record's entry
// as it is stored. The builds share ZIXCopyIndexMemory: a table whose keys
// do not fit it is built from sorted runs in a temporary file, without
// the source's order, so that a copy's memory does not grow with its
// table. The records keep their order, so the new table holds what a
// copy record by record would, value for value and key for key.
//
// The caller holds both tables open and keeps the target's changes in one
// batch that it commits or cancels (a failure leaves the pages changed so
// far to that cancel); the source is only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/tables/ZIXDiskBlobManager.h"
#include "engine/values/ZIXTypes.h"

class TZIXBTreeBulkBuild;
class TZIXBTreeRecordIndex;

// The memory a copy's index builds hold their keys in, with what the
// source's order takes (a source ID and an order place per record): the
// temporary store's share of the free memory, at most ZIXCopyIndexMemory
// and at least ZIXMinCopyIndexMemory. A table whose keys fit is built in
// memory in the source's order; a larger one sorts its keys through a
// temporary file in this much.
constexpr int64_t ZIXCopyIndexMemory = int64_t(32) << 20;
// Below this a copy's runs would be many for what it saves.
constexpr int64_t ZIXMinCopyIndexMemory = int64_t(16) << 10;
class TZIXCursor;
class TZIXDiskTableData;
class TZIXFieldDefs;

class TZIXRecordImageCopy {
 public:
  // Whether records of the one field list can be stored as they are into
  // a table of the other: the same fields with the same types, sizes,
  // memory places, BLOB settings and auto-increment rules.
  static bool SameRecordLayout(const TZIXFieldDefs& source, const TZIXFieldDefs& target);

  // Both cursors open on their tables; the target's record buffer is
  // borrowed for each record stored and given back at the end.
  TZIXRecordImageCopy(TZIXCursor& sourceCursor, TZIXDiskTableData& source, TZIXCursor& targetCursor,
                      TZIXDiskTableData& target);
  ~TZIXRecordImageCopy();
  TZIXRecordImageCopy(const TZIXRecordImageCopy&) = delete;
  TZIXRecordImageCopy& operator=(const TZIXRecordImageCopy&) = delete;

  // Stores every row of a run read from the source (ReadRecordRun). The
  // rows are spent: a BLOB value's cache handle is written into its row.
  void StoreRun(TZIXRecordRun& run);
  // The indexes built and the target's counters saved; the commit is the
  // caller's.
  void Finish();
  int64_t Copied() const { return FCopied; }

 private:
  // The source row's BLOB values into the record buffer, as new values.
  void CarryBlobs(uint8_t* sourceRow, uint8_t* record);
  // The source's index of that name, if it has one.
  TZIXBTreeRecordIndex* SourceIndex(const std::string& name);
  // Each build is given the order of the source's index of its name
  // before the first record comes (the records' numbers in the copy taken
  // as their places in the source's physical order, which the copy reads
  // it in), so that it puts each entry at its place; where every build
  // holds its entries in memory. An index that cannot be read or does not
  // name each record once suggests nothing.
  void SuggestSourceOrders();

  TZIXCursor& FSourceCursor;
  TZIXDiskTableData& FSource;
  TZIXCursor& FTargetCursor;
  TZIXDiskTableData& FTarget;
  uint8_t* FRecord = nullptr;        // the target cursor's buffer while it is borrowed
  uint8_t* FSavedBuffer = nullptr;   // the target cursor's own buffer
  // Builders of the target's indexes, one per index definition; none when
  // an index cannot be built at once, and each record then enters them all.
  std::vector<std::unique_ptr<TZIXBTreeBulkBuild>> FBuilds;
  std::vector<int32_t> FBlobFields;  // field numbers of the BLOB fields
  // The source's BLOB values are read in the order they were stored.
  TZIXBlobReadHint FBlobReadHint;
  std::vector<TZIXCursor::TTextFieldPlace> FTextFields;
  std::vector<int32_t> FAutoincFields;
  // The target was empty: its records go onto the pages the copy fills.
  bool FAppendPages = false;
  // The source's record pages are read in runs until the indexes are
  // built (their leaves lie anywhere in the file).
  bool FSourceInRuns = false;
  void EndSourceRuns() noexcept;
  int32_t FRecordSize = 0;           // bytes of the memory record a row starts with
  // The target's records into its disk layout, worked out once.
  std::unique_ptr<TZIXBaseFieldManager::TLayoutCopy> FToDisk;
  int64_t FCopied = 0;
};
