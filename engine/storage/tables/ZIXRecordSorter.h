// An external merge sort of record buffers by an index's key.
//
// A statement that needs rows in an order no index gives (ORDER BY of a
// result, the runs of GROUP BY) hands each row's record buffer to a
// TZIXRecordSorter in the order it reads them, and takes them back sorted.
// The order is exactly the one a B-tree index of the same definition over
// the same table would give: every row's full key is made and compared by
// that index's own key reference (NULL first, descending and
// case-insensitive columns, the engine's text comparison), and rows with
// equal keys keep the order they were added in, as an index keeps ties in
// record ID order.
//
// Rows are kept in memory, each as its full key followed by its record
// buffer, up to the memory the temporary store may use. Where the key
// starts with 32- or 64-bit integer, date or time columns, each row's
// values of the first two of them are also kept as numbers whose unsigned
// order is the key's order on those columns, beside the row's number: the
// sort compares those numbers, in one array, and reads the full keys only
// on a tie (never, where the numbers are the whole key). Sorted, the held
// entries are read a few rows after memory was asked for them, since their
// order scatters the reads over all of them. Past it the rows
// held are sorted and written to a temporary file as one sorted run, and
// memory is emptied for the next rows; at the end every run is merged,
// an earlier run winning a tie. The run files are made through the file
// layer as temporary files that vanish when the sorter is freed, also when
// a write fails (the failure is raised and the sort is over).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/values/ZIXBase.h"

class TZIXRecordKeyRef;
class TZIXTableData;
class TZIXFileStream;

// The leading integer columns of a key that the sort compares as numbers.
constexpr size_t ZIXSorterPrefixColumns = 2;
// The bytes one run file is written and read in, at most (a run's read
// buffer is smaller when many runs share the memory).
constexpr int64_t ZIXSorterFileBufferSize = 1 << 20;

class TZIXRecordSorter {
 public:
  // Rows of tableData's records of recordSize bytes, ordered as an index
  // of indexDef would order them; memoryLimit bytes held before a run is
  // written (the temporary store's own limit when negative); with
  // disableTempFiles nothing is ever written and memory is not limited.
  TZIXRecordSorter(const TZIXIndexDef& indexDef, TZIXTableData* tableData, int32_t recordSize,
                   int64_t memoryLimit, bool disableTempFiles);
  TZIXRecordSorter(const TZIXRecordSorter&) = delete;
  TZIXRecordSorter& operator=(const TZIXRecordSorter&) = delete;
  ~TZIXRecordSorter();

  // Adds one record (recordSize bytes). Raises when a run cannot be written.
  void Add(const uint8_t* recordBuffer);
  // Ends the adding and sorts; then Next hands the records out in order.
  void Finish();
  // From here on Next hands out only the first record of each run of equal
  // keys (equal as the index's own comparison finds them, the test a unique
  // index of the same definition makes): a DISTINCT over the key.
  void DropRepeats() { FDropRepeats = true; }
  // Copies the next record into recordBuffer; False after the last.
  bool Next(uint8_t* recordBuffer);
  // Whether the record Next hands out next has the key of the one it
  // handed out last (equal as the index's own comparison finds them); false
  // before the first and after the last. A reader of runs of equal keys
  // (the groups of GROUP BY) sees where a run ends without reading past it.
  // Not with DropRepeats, where no two records handed out repeat a key.
  bool NextRepeatsKey();

  int64_t RowCount() const { return FRowCount; }
  // Runs written to temporary files so far.
  int32_t RunCount() const { return int32_t(FRuns.size()); }

 private:
  struct TRun;
  // A held entry in the sort: the order numbers of its leading integer key
  // columns (0 for each the key lacks) and its place in FEntries.
  struct TSortItem {
    uint64_t Prefix[ZIXSorterPrefixColumns];
    uint32_t EntryNo;
  };
  // How a leading key column gives an order number.
  enum class TPrefixKind { None, Int32, Int64 };
  struct TPrefixColumn {
    TPrefixKind Kind = TPrefixKind::None;
    int32_t Offset = 0;  // of the column's NULL marker in the key
    bool Descending = false;
  };
  const uint8_t* Entry(uint32_t entryNo) const { return FEntries.data() + size_t(entryNo) * size_t(FEntrySize); }
  const uint8_t* Entry(const TSortItem& item) const { return Entry(item.EntryNo); }
  uint64_t PrefixOf(const uint8_t* entry, const TPrefixColumn& column) const;
  TSortItem ItemOf(uint32_t entryNo) const;
  // The order of two items' numbers alone: below, at or above 0.
  static int32_t PrefixCompare(const TSortItem& item1, const TSortItem& item2);
  bool ItemBefore(const TSortItem& item1, const TSortItem& item2) const;
  bool Before(const uint8_t* entry1, const uint8_t* entry2) const;
  void SortHeld();
  void WriteRun();
  bool RefillRun(TRun& run);
  bool RunLater(const TRun& run1, const TRun& run2) const;
  bool NextMerged(uint8_t* recordBuffer);
  bool NextInOrder(uint8_t* recordBuffer);
  void KeepKey(const uint8_t* entry);
  // Asks memory for a held entry that will soon be read.
  void PrefetchEntry(const uint8_t* entry) const;
  // The entry Next takes next, or none after the last (after Finish).
  const uint8_t* NextEntry() const;

  std::unique_ptr<TZIXRecordKeyRef> FKey;
  int32_t FRecordSize;
  int32_t FEntrySize;
  int64_t FMemoryLimit;
  bool FDisableTempFiles;
  bool FFinished = false;
  bool FDropRepeats = false;
  // With DropRepeats: the key of the entry just taken, and of the last
  // record handed out. Once runs are merged the taken key is kept always,
  // for NextRepeatsKey (the entry's buffer is refilled under it).
  std::vector<uint8_t> FTakenKey;
  std::vector<uint8_t> FLastKey;
  int64_t FRowCount = 0;
  // The entries held in memory (key, then record), and their sorted order.
  std::vector<uint8_t> FEntries;
  std::vector<TSortItem> FOrder;
  TPrefixColumn FPrefixColumns[ZIXSorterPrefixColumns];
  int32_t FPrefixCount = 0;
  // Equal order numbers are equal keys: every column has them, and they
  // are one to one with its values (a 64-bit column's NULL shares the
  // lowest value's number).
  bool FPrefixDecidesTies = false;
  size_t FNextHeld = 0;
  std::vector<std::unique_ptr<TRun>> FRuns;
  // The merge's heap of runs with an entry left, the next one on top.
  std::vector<TRun*> FHeap;
};
