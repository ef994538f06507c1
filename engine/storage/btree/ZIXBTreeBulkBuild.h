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
// Nothing else may change the tree meanwhile; the caller holds the table.
// A failure leaves pages already written to the caller's session, which
// throws them away with the rest of its changes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/values/ZIXTypes.h"
#include "platform/os/LargeBuffer.h"

class TZIXBTreeRecordIndex;
class TZIXBTreePage;

class TZIXBTreeBulkBuild {
 public:
  TZIXBTreeBulkBuild(TZIXBTreeRecordIndex& index, int32_t sessionID);

  // Whether the index's tree can be built so: an empty root leaf of the
  // usual layout, pages that hold at least two entries.
  static bool CanBuild(TZIXBTreeRecordIndex& index, int32_t sessionID);
  // Room for count entries at once: the entries of a large table grown by
  // doubling are copied again at each step into memory the system has to
  // hand out afresh, which cost more than making the keys.
  void Reserve(int64_t count);
  // One record's entry, from its memory record buffer.
  void Add(const uint8_t* recordBuffer, const TZIXPageItemID& recordID);
  int64_t Count() const { return int64_t(FOrder.size()); }
  // The entries' order as another index of the same definition holds it
  // (entry numbers, in the numbering of Add): Build takes it when one
  // comparison of each entry with the one before confirms it, and sorts
  // otherwise. A copied table's index gives it, and the comparisons of a
  // sort (through a collator, for a text column) are most of the build.
  void SuggestOrder(std::vector<uint32_t> order) { FSuggested = std::move(order); }
  // Orders the entries and writes the tree; the tree must still be empty.
  void Build();

 private:
  // A child of the level being written: its page and its first short key.
  struct TChild {
    int32_t PageNo;
    uint32_t KeyOf;  // the entry (of FEntries) whose short key it starts with
  };
  const uint8_t* ShortKey(uint32_t entry) const { return FEntries.Data() + size_t(entry) * FEntrySize; }
  const uint8_t* Reference(uint32_t entry) const { return ShortKey(entry) + FShortKeySize; }
  const uint8_t* FullKey(uint32_t entry) const { return Reference(entry) + FReferenceSize; }
  bool Before(uint32_t entry1, uint32_t entry2) const;
  // Whether the suggested order holds every entry once, in order.
  bool SuggestedOrderHolds() const;
  // Pages of count entries at most perPage each, as even as can be.
  static std::vector<int32_t> PageSizes(int64_t count, int32_t perPage);
  // The leaves, in order; their first entries go to children.
  void WriteLeaves(int32_t perPage, std::vector<TChild>& children);
  // One level of nodes over children, which become the new level's pages.
  void WriteNodes(int32_t perPage, std::vector<TChild>& children);
  // Header of a page of the tree other than the root.
  void InitPage(TZIXBTreePage& page, bool leaf) const;
  // A node entry: the child's key (empty when asked) and page number.
  void PutNodeEntry(TZIXBTreePage& page, int32_t position, const TChild& child, bool emptyKey) const;

  TZIXBTreeRecordIndex& FIndex;
  int32_t FSessionID;
  int32_t FShortKeySize;
  int32_t FReferenceSize;
  int32_t FFullKeySize;  // 0 when no compared column is cut
  size_t FEntrySize;
  // Short key, record ID, full key where kept; tens of megabytes for a
  // large table, in memory that is quick to fill for the first time.
  TLargeBuffer FEntries;
  std::vector<uint32_t> FOrder;   // entry numbers, sorted by Build
  std::vector<uint32_t> FSuggested;
};
