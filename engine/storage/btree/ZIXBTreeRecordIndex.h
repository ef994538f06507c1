// The record index: a table index kept as a B-tree.
//
// TZIXBTreeRecordIndex is the engine's one kind of table index. Its leaf
// entries are (short key of a record, the record's ID), ordered by key and,
// among equal keys, by record ID. The table's index manager creates one per
// index definition and keeps it in step with every inserted, changed and
// deleted record; unique and primary-key indexes refuse a second record
// with an equal key (NULL equals NULL; a string cut in the key is settled
// on its full value). Reading goes in index order from record to record,
// keeps and compares positions (key paths), numbers records, runs range
// scans between a start and an end condition, estimates the size of a
// range, and hides repeated values in a cursor's bitmap for DISTINCT.
//
// The tree's root page number is the definition's FRootPageNo (-1: none);
// its pages live in the page manager the index manager names for the index.
// Every page taken is given back, and the key's compare field count and
// compare lengths, lowered for one scan or DISTINCT pass, are set back,
// also when an operation fails. Nothing here locks: the table data calls
// under its lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/storage/btree/ZIXBTree.h"
#include "engine/storage/btree/ZIXBTreePositions.h"
#include "engine/values/ZIXBaseEngine.h"

// A new index is filled by reading every record of its table through a
// cursor of the dataset layer, which storage cannot make itself. The
// dataset layer sets this hook: a new cursor in the given cursor's session
// on the same table, opened on tableData, standing before its first record
// with a record buffer of its own. Until it is set, creating an index from
// a cursor raises ZIXIndexMissingObjectError.
using TZIXTableCursorOpener = std::unique_ptr<TZIXCursor> (*)(TZIXCursor& cursor, TZIXTableData& tableData);
extern TZIXTableCursorOpener TableCursorOpener;

// "Pointer is nil": the index lacks an object it must be given (its index
// manager, table data or page manager, the cursor opener, an edit buffer
// of an update, the search values of a condition).
constexpr int32_t ZIXIndexMissingObjectError = 20031;

// The state of one range scan: made by CreateSearchInfo, filled at the
// first record found, freed by FreeSearchInfo. With IsFilled set back to
// False it serves another scan, keeping its position objects.
struct TZIXBTreeSearchInfo {
  bool GoForward = false;  // the direction, stored at the first record found
  bool IsFilled = false;   // the scan has found its first record
  // Set by the caller: the start condition, bounding the range alone,
  // selects at most one entry (every column of a unique key, equal), so
  // the range ends where it begins and its end is not searched for.
  bool SingleEntryRange = false;
  // The range's last record in scan direction; nil while the range is open.
  std::unique_ptr<TZIXKeyPath> EndKeyPath;
  TZIXKeyPath CurrentKeyPath;
};

class TZIXBTreeRecordIndex : public TZIXIndex, public TZIXBTreePositions {
 public:
  // No definition, no key and no tree until CreateIndex or OpenIndex.
  explicit TZIXBTreeRecordIndex(TZIXBaseIndexManager* indexManager);
  ~TZIXBTreeRecordIndex() override;

  // Life cycle. CreateIndex takes a new root page (in the cursor's session,
  // else the internal session -2), writes its number into both definitions
  // and, given a cursor, inserts every record of the table. A unique or
  // primary index over records that repeat a key is refused (30320, 30319)
  // and, like any index whose build fails, leaves no pages and no root.
  void CreateIndex(TZIXCursor* cursor, TZIXIndexDef& indexDef) override;
  void OpenIndex(const TZIXIndexDef& indexDef) override;
  // Without a root: 20119 (drop), 20120 (empty).
  void DropIndex(int32_t sessionID) override;
  void EmptyIndex(int32_t sessionID) override;
  void RebuildTemporaryIndex(TZIXCursor& cursor) override;

  // Maintenance, from the cursor's record buffers and CurrentRecordID. An
  // update is called before (True) and after (False) the record is stored:
  // the first removes the old entry, the second inserts the new one, and
  // both do nothing when the index's columns kept their values.
  void InsertRecord(TZIXCursor& cursor) override;
  void DeleteRecord(TZIXCursor& cursor) override;
  void UpdateRecord(TZIXCursor& cursor, bool beforeNewRecordIsStored) override;
  // False when a unique or primary index already holds an equal key.
  bool CanInsertRecord(int32_t sessionID, const uint8_t* recordBuffer) override;
  bool CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecordBuffer, const uint8_t* newRecordBuffer) override;
  // The two records on the first indexFieldCount columns, by full keys.
  int32_t CompareRecordBuffersByIndex(const uint8_t* buffer1, const uint8_t* buffer2,
                                      int32_t indexFieldCount) override;
  bool KeyBytesEqual(const uint8_t* buffer1, const uint8_t* buffer2) const override;
  // The record columns the key is made of, in key order.
  const std::vector<TZIXKeyPart>& KeyParts() const;

  // Record numbers in index order, from 1. GetRecNoByRecordID gives -1 for
  // a record the index does not hold.
  int64_t GetRecNoByRecordID(int32_t sessionID, const TZIXPageItemID& recordID, const uint8_t* recordBuffer) override;
  TZIXPageItemID GetRecordIDByRecNo(int32_t sessionID, int64_t recNo) override;
  // The base of the number form of positions: page data size div
  // (short key size + 4), more than any page holds entries.
  int32_t GetMaxEntriesPerPage() override;

  // Reading in index order: the next or prior record after the navigation
  // info's record (the first or last from BOF or EOF) into its buffer.
  void GetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                       TZIXIndexPositionCache* indexPositionCache, int32_t tableState) override;
  // The same when the navigation info's record has gone: the record after
  // (before) where its key and ID stood.
  void GetClosestRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                              TZIXIndexPositionCache* indexPositionCache, int32_t tableState) override;

  // Positions.
  TZIXOwned<TZIXKeyPath> CreateIndexPosition() override;
  void FreeIndexPosition(TZIXOwned<TZIXKeyPath>& indexPosition) override;
  // The position of a record, by the key of the values it was indexed
  // under and its ID.
  bool GetIndexPosition(int32_t sessionID, const TZIXPageItemID& recordID, const uint8_t* recordBuffer,
                        TZIXKeyPath& indexPosition) override;
  // Nil positions raise 10384 (first) and 10385 (second).
  int32_t CompareRecordPositionsInIndex(const TZIXKeyPath* recordPosition1,
                                        const TZIXKeyPath* recordPosition2) override;
  // The record at a position given by entry numbers only (page numbers are
  // not read); a position that does not fit the tree raises 20068.
  void GetRecordIDByIndexPosition(int32_t sessionID, const TZIXKeyPath& indexPos, TZIXPageItemID& recordID) override;
  // GetFirstPosition, GetLastPosition, GetNextPosition and
  // GetPriorPosition: without a root 20121, 20122, 20069 and 20069; a
  // position that cannot step 20069, or 20070 (next) and 20071 (prior).
  // Restart: the first (forward) or last position; else the next or prior.
  bool GetPosition(int32_t sessionID, bool restart, bool goForward, TZIXKeyPath& position);
  // The record ID at the deepest level of a position; 20068 without levels.
  TZIXPageItemID GetRecordID(int32_t sessionID, const TZIXKeyPath& position);
  // GetRecordID, from the entry a leaf search of the running record
  // search noted when the position stands on it.
  TZIXPageItemID FoundRecordID(int32_t sessionID, const TZIXKeyPath& position);
  // Hands the record IDs of all entries in index order, one leaf's IDs at a
  // time, the leaf given back before they are handed (so the taker may
  // read records), until take returns false. The tree must not change
  // meanwhile: the caller holds the table's lock.
  void ForEachLeafOfRecordIDs(int32_t sessionID,
                              const std::function<bool(const std::vector<TZIXPageItemID>& recordIDs)>& take);
  // The same, each leaf's IDs with the leaf's position at its first entry
  // (the other entries follow it one by one), the tree walked down from
  // its root; a tree deeper than a key path holds raises 20068.
  using TLeafTake =
      std::function<bool(const TZIXKeyPath& leafPosition, const std::vector<TZIXPageItemID>& recordIDs)>;
  void ForEachLeafWithPosition(int32_t sessionID, const TLeafTake& take);

  // Range scans. The first call of a scan restarts at the range's start or
  // continues from the record named by recordID and recordBuffer; later
  // calls step on. Going backward the caller swaps the conditions: the
  // start condition is the one at the high end of the range.
  TZIXOwned<TZIXBTreeSearchInfo> CreateSearchInfo() override;
  void FreeSearchInfo(TZIXOwned<TZIXBTreeSearchInfo>& searchInfo) override;
  bool FindRecord(int32_t sessionID, bool restart, bool goForward, const TZIXScanSearchCondition* startScanCondition,
                  const TZIXScanSearchCondition* endScanCondition, const uint8_t* recordBuffer,
                  TZIXPageItemID& recordID, TZIXBTreeSearchInfo* searchInfo) override;
  // -1 for a lower bound (greater, greater or equal), 1 for an upper bound
  // (lower, lower or equal), 0 otherwise; by the first condition alone.
  int32_t CompareConditions(const TZIXScanSearchCondition& condition1,
                            const TZIXScanSearchCondition& condition2) override;
  // The records between the two conditions, estimated from the fractions of
  // the index that lie before the range's first and last entries; from 0
  // to tableRecordCount.
  int64_t GetApproxRangeRecordCount(int32_t sessionID, int64_t tableRecordCount,
                                    const TZIXScanSearchCondition& rangeCondition1,
                                    const TZIXScanSearchCondition& rangeCondition2) override;
  void KeepRangeDescents() override { FKeepsRangeDescents = true; }
  void ForgetRangeDescents() override;
  // Hides every record whose first distinctFieldCount columns repeat those
  // of the visible record before it in index order.
  void ApplyDistinctToRecordBitmap(int32_t sessionID, TZIXRecordBitmap* bitmap, int32_t distinctFieldCount) override;

  // Pages of the index's page manager, in page objects with its key.
  std::unique_ptr<TZIXBTreePage> AddIndexPage(int32_t sessionID);
  std::unique_ptr<TZIXBTreePage> GetIndexPage(int32_t sessionID, int32_t pageNo);
  static void PutIndexPage(std::unique_ptr<TZIXBTreePage>& page) { TZIXBTreePage::PutIndexPage(page); }

  TZIXRecordKeyRef* KeyRef() const { return FKeyRef.get(); }
  // Entries deleted on the leaf the last delete reached (DeleteOnLastLeaf)
  // by every index of the process, so far.
  static int64_t LastLeafDeletes() { return FLastLeafDeletes.load(); }
  int32_t RootPageNo() const { return FIndexDef ? FIndexDef->FRootPageNo : -1; }

 private:
  class TCompareScope;

  TZIXPageManager* PageManager() const;
  TZIXTableData& TableData() const;
  // The key; an index neither created nor opened has none.
  TZIXRecordKeyRef& Key() const;
  // The root page; an index without one raises "Invalid page number" with
  // the operation's code.
  std::unique_ptr<TZIXBTreePage> RootPage(int32_t sessionID, int32_t noRootCode) override;
  void MakeKeyRef();
  // The leaves under pageNo, whose position down to it is `position`;
  // false once take asks for no more.
  bool ForEachLeafUnder(int32_t sessionID, int32_t pageNo, TZIXKeyPath& position,
                        std::vector<TZIXPageItemID>& recordIDs, const TLeafTake& take);
  void FillFromTable(TZIXCursor& cursor);
  void InsertEntry(int32_t sessionID, const uint8_t* recordBuffer, const TZIXPageItemID& recordID);
  bool DeleteEntry(int32_t sessionID, const uint8_t* recordBuffer, const TZIXPageItemID& recordID);
  // DeleteEntry on the leaf the last delete reached, without a descent,
  // when that leaf is certainly still one of the tree (LastLeafStands) and
  // the entry is there; false, changing nothing, otherwise.
  bool DeleteOnLastLeaf(int32_t sessionID, const uint8_t* key, const uint8_t* reference);
  bool LastLeafStands(int32_t sessionID) const;
  // Reads the record at position into the navigation info and notes the
  // position in the cache.
  void ReadRecordAt(int32_t sessionID, const TZIXKeyPath& position, TZIXNavigationInfo& navigationInfo,
                    TZIXIndexPositionCache* indexPositionCache, int32_t tableState);
  // The first entry after (forward) or last before the gone record's key
  // and ID.
  bool FindClosestPosition(int32_t sessionID, const TZIXNavigationInfo& navigationInfo, TZIXKeyPath& position);
  bool GetCurrentPosition(int32_t sessionID, bool restart, bool goForward,
                          const TZIXScanSearchCondition* startScanCondition, const uint8_t* recordBuffer,
                          const TZIXPageItemID& recordID, TZIXBTreeSearchInfo& searchInfo, bool& onFirstMatch);
  // Also for a scan that stands on its first match, known to be selected.
  bool GetEndPosition(int32_t sessionID, bool goForward, const TZIXScanSearchCondition* startScanCondition,
                      const TZIXScanSearchCondition* endScanCondition, bool onFirstMatch,
                      TZIXBTreeSearchInfo& searchInfo);
  // The last entry in scan direction of the run of entries a condition
  // selects, found by walking on from an entry of that run (fromSelected:
  // known to be in it); False when the walk does not start in the run or
  // does not reach its end within a few entries.
  bool FindCloseEnd(int32_t sessionID, bool goForward, const TZIXScanSearchCondition& bounding,
                    const TZIXKeyPath& from, bool fromSelected, TZIXKeyPath& end);
  // The first or last entry that satisfies a condition, compared on its key
  // field count (strings by the search value's length when partial).
  bool FindByScanCondition(int32_t sessionID, bool first, const TZIXScanSearchCondition& condition,
                           bool partialCompare, TZIXKeyPath& position);

  // A search's result kept from a range estimate for the scan that asks
  // the same: the same kind of condition on the same key bytes and, for a
  // range's end, walked to from the same first entry.
  struct TKeptDescent {
    bool Held = false;
    bool First = false;
    int32_t SessionID = 0;
    TZIXSearchCondition Kind = scNone;
    int32_t KeyFieldCount = 0;
    std::vector<uint8_t> KeyRecord;
    TZIXKeyPath From;  // the range's first entry, for its end
    bool Found = false;
    TZIXKeyPath Path;
  };
  void KeepDescent(TKeptDescent& kept, int32_t sessionID, bool first, const TZIXScanSearchCondition& condition,
                   const TZIXKeyPath* from, bool found, const TZIXKeyPath& path);
  bool IsKeptDescent(const TKeptDescent& kept, int32_t sessionID, bool first,
                     const TZIXScanSearchCondition& condition, const TZIXKeyPath* from) const;
  // The range's first entry, then its end, of an equal run or other range
  // whose whole values are compared.
  struct TKeptDescents {
    TKeptDescent Start, End;
  };
  // Made at the first descent kept: an index opened for one statement's
  // lookup keeps none and does not clear their room.
  TKeptDescents& KeptDescents();
  bool FKeepsRangeDescents = false;
  std::unique_ptr<TKeptDescents> FKept;

  std::unique_ptr<TZIXRecordKeyRef> FKeyRef;
  // The leaf the last delete reached and what must not have moved since
  // for it to be a leaf of the tree still: rows deleted one after another
  // mostly find their next entry on it.
  struct TLastLeaf {
    int32_t SessionID = 0;
    int32_t PageNo = -1;
    int32_t RootPageNo = -1;
    uint64_t PageChanges = 0;
    uint64_t ViewGeneration = 0;
  };
  std::optional<TLastLeaf> FLastLeaf;
  static std::atomic<int64_t> FLastLeafDeletes;
};
