// Page-number trees: which data pages of a table hold records or small
// BLOBs, and how much.
//
// The disk record store and the disk small-BLOB store keep one 16-bit
// number per data page they use: the records it holds, or the bytes of
// small BLOBs it holds. They keep these numbers in a B-tree keyed by page
// number (signed 32-bit), whose leaf reference is the number itself, built
// from the same pages and algorithms as the record indexes. A page is in
// the tree while its number is above 0. The tree answers which page has
// room for a new item, which pages hold data in page-number order, which
// page holds the n-th record, and how many records lie before a page.
//
// The owning store keeps the root page number in the table's metadata and
// calls CreateIndex for a new table or OpenIndex for an existing one. Every
// page taken is given back, also on error; nothing here locks: the owning
// store works under the table lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/storage/btree/ZIXBTree.h"
#include "engine/storage/btree/ZIXBTreePositions.h"

class TStream;

class TZIXBTreePageIndex : public TZIXBTreePositions {
 public:
  // No tree (root -1) until CreateIndex or OpenIndex.
  explicit TZIXBTreePageIndex(TZIXPageManager* pageManager);
  ~TZIXBTreePageIndex() override;

  // Whether a page whose number is oldValue takes an item of newItemSize:
  // room is a bound on the value alone, so a search over many entries asks
  // for the bound once.
  bool CanAddNewItem(int32_t oldValue, int32_t newItemSize) { return oldValue < RoomLimit(newItemSize); }
  // The values below it take an item of newItemSize.
  virtual int64_t RoomLimit(int32_t newItemSize) = 0;

  std::unique_ptr<TZIXBTreePage> AddIndexPage(int32_t sessionID);
  std::unique_ptr<TZIXBTreePage> GetIndexPage(int32_t sessionID, int32_t pageNo);
  static void PutIndexPage(std::unique_ptr<TZIXBTreePage>& page) { TZIXBTreePage::PutIndexPage(page); }

  // A new empty tree whose root the caller keeps.
  void CreateIndex(int32_t sessionID);
  void OpenIndex(int32_t rootPageNo) {
    FRootPageNo = rootPageNo;
    NoteShapeChange();
  }
  // The root page number as the owner's metadata keeps it: 4 bytes,
  // little-endian, -1 for none. A short stream raises errorCode.
  void LoadRoot(TStream& stream, int32_t errorCode);
  // The same form for an owner that keeps the root without an index made.
  static int32_t ReadRoot(TStream& stream, int32_t errorCode);
  static void WriteRoot(TStream& stream, int32_t rootPageNo, int32_t errorCode);
  void SaveRoot(TStream& stream, int32_t errorCode) const;
  // Releases every page, the root too.
  void DropIndex(int32_t sessionID);
  // Releases every page but the root, which becomes an empty leaf.
  void EmptyIndex(int32_t sessionID);

  // GetFirstPosition, GetLastPosition, GetNextPosition and
  // GetPriorPosition: without a root 20115, 20116, 20100 and 20102; a
  // position that cannot step 20099 (next) or 20101 (prior).
  // The position of a page's entry; without a root 20117.
  bool GetPosition(int32_t sessionID, int32_t pageNo, TZIXKeyPath& position);
  // The value, or the page number, at a position's deepest entry. A
  // position that names no entry raises 20107, 20108 or 20103.
  uint16_t GetPageValue(int32_t sessionID, const TZIXKeyPath& position);
  void SetPageValue(int32_t sessionID, const TZIXKeyPath& position, uint16_t value);
  int32_t GetPageNo(int32_t sessionID, const TZIXKeyPath& position);

  // A page with room for an item: the last leaf's entries from the highest
  // page number down, then the first leaf's from the lowest up; pages in
  // between are not looked at. False when neither end has room.
  bool FindPageForNewItem(int32_t sessionID, int32_t itemSize, int32_t& pageNo);
  // A page not in the tree enters with itemSize; a page in it grows by
  // itemSize (20106 when it has no room). Without a root 20118.
  void AddPageItem(int32_t sessionID, int32_t itemSize, int32_t pageNo);
  // AddPageItem of a page the caller has just added to the file, which
  // no entry can name yet: entered without the search for its entry
  // (a descent that finds nothing), as a copy enters each page it fills.
  void AddNewPageItem(int32_t sessionID, int32_t itemSize, int32_t pageNo);
  // The page's value becomes newItemCount, or (newItemCount < 0) shrinks by
  // itemSize; at 0 the page leaves the tree. Without a root 20110, a page
  // not in the tree 20111, a value smaller than itemSize 20112.
  void DeletePageItem(int32_t sessionID, int32_t itemSize, int32_t pageNo, int32_t newItemCount);

  // Made on the first read of a page of the tree: a table opened for one
  // statement mostly reads its records by their IDs alone.
  TZIXPageKeyRef* KeyRef() const { return FKeyRef ? FKeyRef.get() : MakeKeyRef(); }
  int32_t RootPageNo() const { return FRootPageNo; }

 protected:
  // The neighbour page number in the tree's order; False at the end. A page
  // not in the tree raises notInTreeCode.
  bool GetNeighbourPageNo(int32_t sessionID, int32_t currentPageNo, bool next, int32_t notInTreeCode,
                          int32_t& neighbourPageNo);
  // A walk in page-number order (GetFirst/LastRecordPage, then neighbour
  // after neighbour) goes on to pageNo from fromPageNo (-1 at its start):
  // pageNo must be a page number (not below 0) beyond fromPageNo in the
  // walk's direction. A tree that names a page twice or out of order (a
  // damaged file, or metadata gone stale) would otherwise turn the walk
  // back to a page it passed, and the walk would never end; it raises
  // ZIXPageChainDamagedError instead. A walk so visits each page at most
  // once, and its owner bounds it by the store's pages.
  static void CheckWalkStep(int32_t fromPageNo, int32_t pageNo, bool next);
  // Calls visit (page number, value) for the entries from position on, in
  // the given direction, until it returns False; the entry at position is
  // visited unless skipFirst.
  template <typename Visit>
  void VisitEntries(int32_t sessionID, const TZIXKeyPath& position, bool forward, bool skipFirst, Visit visit);
  // A walk in page-number order asks for the page after the one it gave
  // last: while the found entry stands for pageNo and its leaf holds an
  // entry after it, that entry's page, which becomes the found entry,
  // without a descent. False otherwise.
  bool PageAfterFoundEntry(int32_t sessionID, int32_t pageNo, int32_t& nextPageNo);
  // Remembers the deepest entry of position as pageNo's.
  void NoteFoundPosition(int32_t sessionID, int32_t pageNo, const TZIXKeyPath& position) {
    NoteFoundEntry(sessionID, pageNo, position, position.Items[size_t(position.Count - 1)].EntryNo);
  }

  int32_t FRootPageNo = -1;
  mutable std::unique_ptr<TZIXPageKeyRef> FKeyRef;
  TZIXPageManager* LPageManager;  // not owned

 private:
  TZIXPageKeyRef* MakeKeyRef() const;
  // The position of the page the last delete or add found, or the last
  // search for room chose. A delete of rows runs through a record page's
  // rows one after another, each writing the page's new count, and an
  // item is added to the page its search for room has just chosen: the
  // next one takes the same entry again without a descent while nothing
  // can have moved it (FoundEntryStands).
  struct TFoundEntry {
    int32_t SessionID = 0;
    int32_t PageNo = 0;
    int32_t RootPageNo = 0;
    uint64_t Shape = 0;
    uint64_t ViewGeneration = 0;
    TZIXKeyPath Position;
  };
  // GetPosition, by the found entry when it stands.
  bool FindPageEntry(int32_t sessionID, int32_t pageNo, TZIXKeyPath& position);
  // The found entry stands for pageNo when it was found for it in the
  // same session under the same root, no entry entered or left the tree
  // through this object since (FShape), the store's view has not moved
  // (no commit, cancel or dropped images: another session's or process's
  // change), and its leaf still holds as many entries with pageNo's at
  // the same place.
  bool FoundEntryStands(int32_t sessionID, int32_t pageNo);
  // Writes value into the found entry when it stands for pageNo, on the
  // one visit of its leaf; False (nothing written) otherwise.
  bool SetFoundEntryValue(int32_t sessionID, int32_t pageNo, uint16_t value);
  // The found entry's leaf item when everything but its leaf's content
  // still stands for pageNo; null otherwise.
  TZIXKeyPathItem* FoundLeafItem(int32_t sessionID, int32_t pageNo);
  // Whether the leaf still holds the found entry where item says.
  static bool LeafHoldsFoundEntry(const TZIXBTreePage& leaf, const TZIXKeyPathItem& item, int32_t pageNo);
  // Remembers entry entryNo of the leaf leafPosition stands on as pageNo's.
  void NoteFoundEntry(int32_t sessionID, int32_t pageNo, const TZIXKeyPath& leafPosition, int32_t entryNo);
  // An entry entered or left the tree, or the tree was replaced.
  void NoteShapeChange() {
    ++FShape;
    FFound.reset();
  }
  uint64_t FShape = 0;
  std::optional<TFoundEntry> FFound;

  std::unique_ptr<TZIXBTreePage> RootPage(int32_t sessionID, int32_t noRootCode) override;
  // A new entry of pageNo with value itemSize (20106 outside 1..65535).
  void InsertPageEntry(int32_t sessionID, int32_t itemSize, int32_t pageNo);
  // The same entry appended to the found entry's leaf, as the insert
  // would put it, when the found entry is the tree's last and pageNo
  // comes after it and the leaf has room (pages a copy adds one after
  // another). False, changing nothing, otherwise.
  bool AppendAfterFoundEntry(int32_t sessionID, int32_t itemSize, int32_t pageNo);
  // Tries the entries of one leaf from its end, by the rule of FindPageForNewItem.
  bool FindRoomInLeaf(int32_t sessionID, const TZIXKeyPath& position, bool forward, int32_t itemSize,
                      int32_t& pageNo);
};

// The pages of a table's records; each entry's value is the number of
// records the page holds.
class TZIXBTreeRecordPageIndex : public TZIXBTreePageIndex {
 public:
  using TZIXBTreePageIndex::TZIXBTreePageIndex;

  // Room while the page holds fewer than MaxRecordsOnPage records.
  int64_t RoomLimit(int32_t newItemSize) override;

  bool FindPageForNewRecord(int32_t sessionID, int32_t& pageNo) { return FindPageForNewItem(sessionID, 1, pageNo); }
  void AddRecord(int32_t sessionID, int32_t pageNo, int32_t addCount) { AddPageItem(sessionID, addCount, pageNo); }
  void AddNewRecordPage(int32_t sessionID, int32_t pageNo, int32_t recordCount) {
    AddNewPageItem(sessionID, recordCount, pageNo);
  }
  // The page's count becomes newItemCount.
  void DeleteRecord(int32_t sessionID, int32_t pageNo, int32_t newItemCount) {
    DeletePageItem(sessionID, 1, pageNo, newItemCount);
  }
  uint16_t GetPageRecordCount(int32_t sessionID, const TZIXKeyPath& position) {
    return GetPageValue(sessionID, position);
  }
  // The lowest or highest page number in the tree; False when it is empty.
  bool GetFirstRecordPage(int32_t sessionID, int32_t& pageNo);
  bool GetLastRecordPage(int32_t sessionID, int32_t& pageNo);
  // The neighbouring page number; False at the end. A page not in the tree
  // raises 20104 (next) or 20105 (prior).
  bool GetNextRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& nextPageNo) {
    return GetNeighbourPageNo(sessionID, currentPageNo, true, 20104, nextPageNo);
  }
  bool GetPriorRecordPage(int32_t sessionID, int32_t currentPageNo, int32_t& priorPageNo) {
    return GetNeighbourPageNo(sessionID, currentPageNo, false, 20105, priorPageNo);
  }
  // The nearest page in the tree above pageNo (next) or below it, whether
  // or not pageNo is in the tree: a read that stands on a page which has
  // since lost its last record goes on from there. False when there is
  // none; without a root 20100 (next) or 20102 (prior).
  bool GetRecordPageBeyond(int32_t sessionID, int32_t pageNo, bool next, int32_t& beyondPageNo);
  // The page and slot (from 0) of record recNo (from 0) in page-number
  // order; beyond the last record 20113.
  void GetRecordByRecNo(int32_t sessionID, int64_t recNo, int32_t& pageNo, int32_t& recNoOnPage);
  // The records before the page plus recNoOnPage; a page not in the tree
  // raises 20114.
  void GetRecNoByRecord(int32_t sessionID, int32_t pageNo, int32_t recNoOnPage, int64_t& recNo);
  // The counts must add up to storedRecordCount, else 20292.
  void Validate(int32_t sessionID, int64_t storedRecordCount);

  int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  void SetMaxRecordsOnPage(int32_t value) { FMaxRecordsOnPage = value; }

 private:
  int32_t FMaxRecordsOnPage = 0;  // record slots of one record page, set by the record store
};

// The pages of a table's small BLOBs; each entry's value is the bytes its
// BLOBs take.
class TZIXBTreeBlobPageIndex : public TZIXBTreePageIndex {
 public:
  using TZIXBTreePageIndex::TZIXBTreePageIndex;

  // Room while the bytes stay below the page data size less 2.
  int64_t RoomLimit(int32_t newItemSize) override;

  bool FindPageForNewBlob(int32_t sessionID, int32_t blobSize, int32_t& pageNo) {
    return FindPageForNewItem(sessionID, blobSize, pageNo);
  }
  void AddBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo) { AddPageItem(sessionID, blobSize, pageNo); }
  void DeleteBlob(int32_t sessionID, int32_t blobSize, int32_t pageNo) {
    DeletePageItem(sessionID, blobSize, pageNo, -1);
  }
  // The page's bytes, -1 when the page is not in the tree.
  int32_t GetBlobPageAllocatedSpace(int32_t sessionID, int32_t pageNo);
};
