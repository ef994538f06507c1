// Filling a new, empty record index at once from every record of its
// table, as a maintenance copy builds the indexes of the tables it
// copies.
//
// Inserting the keys one by one descends the tree for each, copies and
// moves entries inside the leaves and splits pages half full. Here each
// record's entry (its short key and record ID) is gathered first, the
// entries are sorted once in the tree's own order, and the tree is
// written bottom-up: the leaves filled in that order, evenly, up to what
// a page holds, then each level of nodes over the level below until one
// page holds the level, which becomes the root in the root's own page.
//
// The tree holds the same entries in the same order as inserts one by one
// would give it, and keeps what search, split, merge and the integrity
// check expect: a node's entry names a child by that child's first short
// key (the leftmost node of each level keeps an empty first key, as a
// root split leaves it), the pages of each level are chained both ways,
// every page but a lone root holds at least half what it can, and no page
// holds more. The order is the tree's comparison: the short keys, where a
// column is cut in them the full keys (which the cut prefixes tie on),
// then the record ID.
//
// With a memory limit the entries held are bounded too: past it they are
// sorted and written to a temporary file as one sorted run, memory is
// emptied for the next, and the build merges the runs as it writes the
// leaves. The tree is written as the entries come, every level at once,
// holding two pages of each level; so a table of any size is built in
// the memory the limit gives.
//
// Nothing else may change the tree meanwhile; the caller holds the table.
// A failure leaves pages already written to the caller's session, which
// throws them away with the rest of its changes; a run that cannot be
// written or read raises, and the temporary file goes with the build.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/values/ZIXTypes.h"
#include "platform/os/LargeBuffer.h"

class TZIXBTreeRecordIndex;
class TZIXBTreePage;
class TZIXFileStream;

class TZIXBTreeBulkBuild {
 public:
  TZIXBTreeBulkBuild(TZIXBTreeRecordIndex& index, int32_t sessionID);
  ~TZIXBTreeBulkBuild();
  TZIXBTreeBulkBuild(const TZIXBTreeBulkBuild&) = delete;
  TZIXBTreeBulkBuild& operator=(const TZIXBTreeBulkBuild&) = delete;

  // Whether the index's tree can be built so: an empty root leaf of the
  // usual layout, pages that hold at least two entries.
  static bool CanBuild(TZIXBTreeRecordIndex& index, int32_t sessionID);
  // Room for count entries at once (no more than the memory limit holds):
  // the entries of a large table grown by doubling are copied again at
  // each step into memory the system has to hand out afresh, which cost
  // more than making the keys.
  void Reserve(int64_t count);
  // At most bytes held for the entries and their order before they go to
  // a run, though never fewer than MinRunEntries entries; 0, as at first,
  // for no limit. Set before the first Add.
  void SetMemoryLimit(int64_t bytes) {
    FMemoryLimit = bytes > 0 ? std::max(bytes, MinRunEntries * BytesPerEntry()) : 0;
  }
  // Runs of fewer entries would be more runs than the merge's windows
  // are worth.
  static constexpr int64_t MinRunEntries = 64;
  // The memory one entry takes while held: its bytes and its place in the
  // order.
  int64_t BytesPerEntry() const { return int64_t(FEntrySize) + int64_t(sizeof(uint32_t)); }
  // One record's entry, from its memory record buffer.
  void Add(const uint8_t* recordBuffer, const TZIXPageItemID& recordID);
  // Entries added, held or in runs.
  int64_t Count() const { return FCount; }
  // Sorted runs written to the temporary file so far.
  int32_t RunCount() const { return int32_t(FRuns.size()); }
  // Whether count entries are held in memory at once, without runs.
  bool HoldsInMemory(int64_t count) const { return FMemoryLimit == 0 || count * BytesPerEntry() <= FMemoryLimit; }
  // The entries' order as another index of the same definition holds it
  // (entry numbers, in the numbering of Add), given before the first Add:
  // Build takes it when one comparison of each entry with the one before
  // confirms it, and sorts otherwise. A copied table's index gives it,
  // and the comparisons of a sort (through a collator, for a text column)
  // are most of the build. Each entry is put, as it is added, among those
  // whose places in that order are near its own, so that the check and
  // the tree's writing read the entries a few at a time from memory the
  // cache holds: read in that order from where they were added, each was
  // a wait on memory. An order that does not name each number below its
  // size once, or whose entries memory does not hold at once, is not
  // taken, and the build sorts.
  void SuggestOrder(const std::vector<uint32_t>& order);
  // Entries put at suggested places go to the region of this many bytes
  // their place lies in, one after the other, and are taken in order a
  // region at a time: a region fits the processor's cache and page table
  // cache, a table's entries (tens of megabytes over thousands of pages)
  // do not, and each entry written at or read from a place anywhere in
  // them waited for memory, the more on a virtual machine.
  static constexpr size_t PlaceRegionBytes = 256 * 1024;
  // Orders the entries and writes the tree; the tree must still be empty.
  void Build();

 private:
  struct TRun;
  struct TLevel;
  const uint8_t* ShortKey(uint32_t entry) const { return FEntries.Data() + size_t(entry) * FEntrySize; }
  bool Before(const uint8_t* entry1, const uint8_t* entry2) const;
  // The leading column's value as a number whose unsigned order is the
  // key's order on that column (NULL first, descending reversed), where
  // it is a 32-bit integer, date or time kept whole in the short key.
  uint64_t LeadingNumber(const uint8_t* entry) const;
  bool Before(uint32_t entry1, uint32_t entry2) const { return Before(ShortKey(entry1), ShortKey(entry2)); }
  // The full keys' order (TZIXRecordKeyRef::CompareFullKeys), each part's
  // comparison of two different values remembered: entries in order that
  // tie on the short keys differ mostly in a later column of few values
  // (first names under one surname), whose pairs come again and again,
  // each a call of the collator. The order of two values is a function of
  // their bytes, so a remembered one is exact.
  int32_t CompareFullKeys(const uint8_t* full1, const uint8_t* full2) const;
  int32_t RememberedPartOrder(int32_t partNo, const uint8_t* full1, const uint8_t* full2) const;
  // Pairs are remembered up to this much memory; they stop being
  // looked up when too few of the first comparisons found one (values
  // that seldom repeat), so that a build of distinct keys pays little.
  static constexpr int64_t MaxRememberedPairBytes = int64_t(1) << 20;
  // What a remembered pair takes besides its bytes: the map's node and
  // bucket and the string's own room.
  static constexpr int64_t RememberedPairOverhead = 64;
  static constexpr int64_t PairLookupsJudged = 4096;
  // Asks memory for the held entry at place at of FOrder, when there is
  // one, ahead of its use.
  void PrefetchHeld(size_t at) const;
  // Where the entry being added goes while entries are put at suggested
  // places: the next free room of its place's region.
  uint8_t* PlaceEntry();
  // Once every place's entry was added: FOrder takes the rooms of the
  // places in turn.
  void OrderByPlaces();
  // Whether FOrder holds the entries in order: one comparison each.
  bool HeldInOrder() const;
  // Entries are no longer put at suggested places (more were added than
  // the order named, or fewer at the end): FOrder takes the rooms of those
  // added.
  void StopPlacing();
  // Sorts the entries held (FOrder).
  void SortHeld();
  // The entries held sorted into a new run, and memory emptied.
  void WriteRun();
  // Each run's first entries read, for the merge.
  void StartMerge();
  // The next entry in the tree's order, held or merged from the runs.
  const uint8_t* NextEntry();
  // The merge heap's order.
  bool RunLater(const TRun& run1, const TRun& run2) const;
  // Refills a run's window from the file; False at its end.
  bool RefillRun(TRun& run);
  // Writes the tree of Count() entries under root, level by level at once.
  void WriteTree(TZIXBTreePage& root, int32_t leafEntries, int32_t nodeEntries);
  // Puts an entry (a leaf's) or a child (a node's: its first short key
  // and page number) into level levelNo, the root past the last level;
  // a page it fills goes up to the next level.
  void PutInLevel(size_t levelNo, const uint8_t* key, const uint8_t* entry, int32_t childPageNo);
  // Header of a page of the tree other than the root.
  void InitPage(TZIXBTreePage& page, bool leaf) const;
  // A node entry: the child's key (empty when asked) and page number.
  void PutNodeEntry(TZIXBTreePage& page, int32_t position, const uint8_t* key, int32_t childPageNo,
                    bool emptyKey) const;

  TZIXBTreeRecordIndex& FIndex;
  int32_t FSessionID;
  int32_t FShortKeySize;
  int32_t FReferenceSize;
  int32_t FFullKeySize;  // 0 when no compared column is cut
  size_t FEntrySize;
  int32_t FLeadingNumberAt = -1;  // its offset in the short key; -1: none
  // The short key's bytes whose sameness makes short keys tie (up to its
  // first cut part); 0: only the whole key's.
  int32_t FShortTieBytes = 0;
  bool FLeadingDescending = false;
  int64_t FMemoryLimit = 0;
  int64_t FCount = 0;
  // Short key, record ID, full key where kept; tens of megabytes for a
  // large table, in memory that is quick to fill for the first time.
  TLargeBuffer FEntries;
  // Where each entry lies in FEntries (its number, or its room in its
  // place's region), in the order of Add; sorted by Build.
  std::vector<uint32_t> FOrder;
  // While entries are put at suggested places: the place of each entry
  // number, in FOrder's stead; the places in regions of FRegionEntries,
  // the room of each region filled so far (from its first place), and the
  // place in its region of the entry in each room.
  std::vector<uint32_t> FPlaces;
  int32_t FRegionShift = 0;
  size_t FRegionEntries = 0;
  std::vector<uint32_t> FRegionFilled;
  std::vector<uint16_t> FPlacesInRegion;
  size_t FNextHeld = 0;           // the next of FOrder that NextEntry gives
  // The runs, one after the other in one temporary file, and the merge's
  // heap of those not yet read to their end.
  std::unique_ptr<TZIXFileStream> FRunFile;
  std::vector<std::unique_ptr<TRun>> FRuns;
  std::vector<TRun*> FHeap;
  TRun* FTaken = nullptr;         // the run of the entry NextEntry gave last
  // Remembered part orders: the part number and both parts' bytes, and
  // the sign of their order.
  mutable std::unordered_map<std::string, int8_t> FPartOrders;
  mutable std::string FPairKey;
  mutable int64_t FPairBytes = 0;
  mutable int64_t FPairLookups = 0;
  mutable int64_t FPairsFound = 0;
  mutable bool FRemembersPairs = true;
  // The levels below the root as they are written, leaves first.
  std::vector<TLevel> FLevels;
  TZIXBTreePage* FRoot = nullptr;
  int32_t FRootEntries = 0;
};
