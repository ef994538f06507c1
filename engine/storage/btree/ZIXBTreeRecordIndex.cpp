#include "engine/storage/btree/ZIXBTreeRecordIndex.h"

#include <algorithm>
#include <cmath>

#include "engine/storage/btree/ZIXBTreeChangeJournal.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"

TZIXTableCursorOpener TableCursorOpener = nullptr;

namespace {

// The database's internal session: the session of an index created
// without a cursor.
constexpr int32_t InternalSessionID = -2;

// A position step's missing root raises the step's invalid-position error.
constexpr TZIXTreePositionErrors RecordIndexPositionErrors{20121, 20122, 20069, 20069, {20069, 20070}, {20069, 20071}};

// Entries a walk along the leaves may compare to find where a range ends
// before a second descent is the cheaper way: a descent through a tree of
// a few levels compares about as many keys.
constexpr int32_t CloseRangeEntries = 32;

// Whether an entry that orders as `order` (below 0, 0, above 0) against the
// search key lies where the condition selects; scNone selects all.
bool SatisfiesCondition(TZIXSearchCondition condition, int32_t order) {
  switch (condition) {
    case scEqual:
      return order == 0;
    case scLower:
      return order < 0;
    case scGreater:
      return order > 0;
    case scLowerEqual:
      return order <= 0;
    case scGreaterEqual:
      return order >= 0;
    case scNone:
      break;
  }
  return true;
}

[[noreturn]] void RaiseMissingObject() { throw EZIXException(ZIXIndexMissingObjectError, "Pointer is nil"); }

[[noreturn]] void RaiseInvalidPosition() { throw EZIXException(20068, "Index error: invalid position"); }

int32_t SessionOf(const TZIXCursor& cursor) {
  if (!cursor.FSession) RaiseMissingObject();
  return cursor.FSession->FSessionID;
}

// A record ID in the six bytes of a leaf reference.
struct TRecordReference {
  explicit TRecordReference(const TZIXPageItemID& recordID) { StoreValue(Bytes, recordID); }
  uint8_t Bytes[ZIXRecordReferenceSize];
};

TZIXPageItemID RecordIDAt(const TZIXBTreePage& leaf, int32_t entryNo) {
  return LoadValue<TZIXPageItemID>(leaf.GetPReference(entryNo));
}

// The span of one record search, which only reads the tree: a leaf entry
// a descent found stays what it was until the search ends, however it ends.
class TFoundEntryScope {
 public:
  explicit TFoundEntryScope(TZIXBTreeKeyRef& keyRef) : FKeyRef(keyRef) {
    FKeyRef.FFoundEntry = {};
    FKeyRef.FNotesFoundEntry = true;
  }
  ~TFoundEntryScope() {
    FKeyRef.FNotesFoundEntry = false;
    FKeyRef.FFoundEntry = {};
  }
  TFoundEntryScope(const TFoundEntryScope&) = delete;
  TFoundEntryScope& operator=(const TFoundEntryScope&) = delete;

 private:
  TZIXBTreeKeyRef& FKeyRef;
};

// The mode of a navigation info is grmCurrent while the record manager
// reads one record, and is given back afterwards.
class TCurrentModeScope {
 public:
  explicit TCurrentModeScope(TZIXNavigationInfo& navigationInfo)
      : FNavigationInfo(navigationInfo), FMode(navigationInfo.GetRecordMode) {
    navigationInfo.GetRecordMode = grmCurrent;
  }
  ~TCurrentModeScope() { FNavigationInfo.GetRecordMode = FMode; }
  TCurrentModeScope(const TCurrentModeScope&) = delete;
  TCurrentModeScope& operator=(const TCurrentModeScope&) = delete;

 private:
  TZIXNavigationInfo& FNavigationInfo;
  TZIXGetRecordMode FMode;
};

void SetEndOfIndex(TZIXNavigationInfo& navigationInfo) {
  bool forward = navigationInfo.GetRecordMode == grmNext;
  navigationInfo.GetRecordResult = forward ? grrEOF : grrBOF;
  navigationInfo.FirstPosition = !forward;
  navigationInfo.LastPosition = forward;
}

}  // namespace

// Lowers the key's compare field count (and sets compare lengths) for one
// search, and sets both back when it leaves scope.
class TZIXBTreeRecordIndex::TCompareScope {
 public:
  TCompareScope(TZIXRecordKeyRef& keyRef, int32_t compareFieldCount) : FKeyRef(keyRef) {
    keyRef.FCompareFieldCount = compareFieldCount;
  }
  ~TCompareScope() {
    FKeyRef.SetPartialCompare(nullptr, false);
    FKeyRef.FCompareFieldCount = FKeyRef.GetPartCount();
  }
  TCompareScope(const TCompareScope&) = delete;
  TCompareScope& operator=(const TCompareScope&) = delete;

 private:
  TZIXRecordKeyRef& FKeyRef;
};

TZIXBTreeRecordIndex::TZIXBTreeRecordIndex(TZIXBaseIndexManager* indexManager)
    : TZIXIndex(indexManager), TZIXBTreePositions(RecordIndexPositionErrors) {}

TZIXBTreeRecordIndex::~TZIXBTreeRecordIndex() = default;

// ---------------------------------------------------------------------------
// Pages

TZIXPageManager* TZIXBTreeRecordIndex::PageManager() const {
  TZIXPageManager* pageManager = FIndexManager ? FIndexManager->GetPageManager(*this) : nullptr;
  if (!pageManager) RaiseMissingObject();
  return pageManager;
}

TZIXTableData& TZIXBTreeRecordIndex::TableData() const {
  if (!FIndexManager || !FIndexManager->FTableData) RaiseMissingObject();
  return *FIndexManager->FTableData;
}

TZIXRecordKeyRef& TZIXBTreeRecordIndex::Key() const {
  if (!FKeyRef) RaiseMissingObject();
  return *FKeyRef;
}

std::unique_ptr<TZIXBTreePage> TZIXBTreeRecordIndex::AddIndexPage(int32_t sessionID) {
  return TZIXBTreePage::AddIndexPage(PageManager(), &Key(), sessionID);
}

std::unique_ptr<TZIXBTreePage> TZIXBTreeRecordIndex::GetIndexPage(int32_t sessionID, int32_t pageNo) {
  return TZIXBTreePage::GetIndexPage(PageManager(), &Key(), sessionID, pageNo);
}

std::unique_ptr<TZIXBTreePage> TZIXBTreeRecordIndex::RootPage(int32_t sessionID, int32_t noRootCode) {
  if (RootPageNo() == -1) throw EZIXException(noRootCode, "Invalid page number");
  return GetIndexPage(sessionID, RootPageNo());
}

// ---------------------------------------------------------------------------
// Life cycle

void TZIXBTreeRecordIndex::MakeKeyRef() {
  auto keyRef = std::make_unique<TZIXRecordKeyRef>();
  keyRef->Assign(*FIndexDef, FIndexManager ? FIndexManager->FTableData : nullptr);
  keyRef->FReferenceSize = ZIXRecordReferenceSize;
  FKeyRef = std::move(keyRef);
  FLastLeaf.reset();
}

void TZIXBTreeRecordIndex::CreateIndex(TZIXCursor* cursor, TZIXIndexDef& indexDef) {
  TZIXIndex::CreateIndex(cursor, indexDef);
  MakeKeyRef();
  int32_t sessionID = cursor ? SessionOf(*cursor) : InternalSessionID;
  // An index that could not be built leaves no pages behind, and nobody
  // reads the tree while it is built: no page images are kept.
  TZIXBTreeChangeJournal build(Key(), *PageManager(), sessionID, TZIXBTreeChangeJournal::TKind::NewTree);
  try {
    std::unique_ptr<TZIXBTreePage> root = AddIndexPage(sessionID);
    root->InitAsRoot();
    root->SetIsDirty(true);
    indexDef.FRootPageNo = root->GetPageNo();
    FIndexDef->FRootPageNo = root->GetPageNo();
    PutIndexPage(root);
    if (cursor) FillFromTable(*cursor);
  } catch (...) {
    indexDef.FRootPageNo = -1;
    FIndexDef->FRootPageNo = -1;
    throw;
  }
  build.Commit();
}

void TZIXBTreeRecordIndex::FillFromTable(TZIXCursor& cursor) {
  if (!TableCursorOpener) RaiseMissingObject();
  // Records go in one at a time in the table's physical order. A unique
  // index over records that repeat a key cannot be built.
  std::unique_ptr<TZIXCursor> source = TableCursorOpener(cursor, TableData());
  bool unique = FIndexDef->FUnique || FIndexDef->FPrimary;
  while (source->GetRecordBuffer(grmNext) == grrOK) {
    if (unique && !CanInsertRecord(SessionOf(*source), source->FCurrentRecordBuffer)) {
      if (FIndexDef->FPrimary)
        throw EZIXException(30319, "Primary Key constraint '%s' violated. Duplicate found.", {FIndexDef->FName});
      throw EZIXException(30320, "Constraint unique '%s' violated. Duplicate found.", {FIndexDef->FName});
    }
    InsertRecord(*source);
  }
}

void TZIXBTreeRecordIndex::OpenIndex(const TZIXIndexDef& indexDef) {
  TZIXIndex::OpenIndex(indexDef);
  MakeKeyRef();
}

void TZIXBTreeRecordIndex::DropIndex(int32_t sessionID) {
  std::unique_ptr<TZIXBTreePage> root = RootPage(sessionID, 20119);
  root->FreeAllPages(sessionID, false);
  PutIndexPage(root);
  // The root is gone too; the index has no tree until it is created again.
  FIndexDef->FRootPageNo = -1;
}

void TZIXBTreeRecordIndex::EmptyIndex(int32_t sessionID) {
  std::unique_ptr<TZIXBTreePage> root = RootPage(sessionID, 20120);
  root->FreeAllPages(sessionID, true);
  root->InitAsRoot();
  root->SetIsDirty(true);
  PutIndexPage(root);
}

void TZIXBTreeRecordIndex::RebuildTemporaryIndex(TZIXCursor& cursor) {
  DropIndex(SessionOf(cursor));
  CreateIndex(&cursor, *FIndexDef);
}

// ---------------------------------------------------------------------------
// Maintenance

void TZIXBTreeRecordIndex::InsertEntry(int32_t sessionID, const uint8_t* recordBuffer,
                                       const TZIXPageItemID& recordID) {
  std::unique_ptr<TZIXBTreePage> root = RootPage(sessionID, 20127);
  TZIXSearchKey key(Key().FShortKeySize);
  Key().MakeShortKeyFromRecordBuffer(recordBuffer, key.Data());
  TRecordReference reference(recordID);
  TZIXKeyPath keyPath;
  root->InsertLeafEntry(sessionID, key.Data(), reference.Bytes, keyPath);
  PutIndexPage(root);
}

bool TZIXBTreeRecordIndex::DeleteEntry(int32_t sessionID, const uint8_t* recordBuffer,
                                       const TZIXPageItemID& recordID) {
  if (RootPageNo() == -1) return false;
  TZIXSearchKey key(Key().FShortKeySize);
  Key().MakeShortKeyFromRecordBuffer(recordBuffer, key.Data());
  TRecordReference reference(recordID);
  if (DeleteOnLastLeaf(sessionID, key.Data(), reference.Bytes)) return true;
  FLastLeaf.reset();
  // A key with cut parts is never deleted on the last leaf alone
  // (DeleteLeafEntryHere): no leaf is remembered for it.
  const bool remember = !Key().HasComparedCutParts();
  std::unique_ptr<TZIXBTreePage> root = GetIndexPage(sessionID, RootPageNo());
  TZIXKeyPath keyPath;
  TZIXRecordKeyRef& keyRef = Key();
  const uint64_t pageChanges = keyRef.FPageChanges;
  keyRef.FLastDeleteLeafPageNo = -1;
  bool deleted = root->DeleteLeafEntry(sessionID, key.Data(), reference.Bytes, keyPath);
  PutIndexPage(root);
  // A delete that split or merged no page left its leaf in the tree.
  if (remember && deleted && keyRef.FPageChanges == pageChanges && keyRef.FLastDeleteLeafPageNo >= 0)
    FLastLeaf = TLastLeaf{sessionID, keyRef.FLastDeleteLeafPageNo, RootPageNo(), pageChanges,
                          PageManager()->ViewGeneration()};
  return deleted;
}

std::atomic<int64_t> TZIXBTreeRecordIndex::FLastLeafDeletes{0};

bool TZIXBTreeRecordIndex::LastLeafStands(int32_t sessionID) const {
  // Another session's or process's change, a commit or a cancel moves the
  // store's view; a page that left the tree through this index counts in
  // the key's page changes. Nothing else takes a leaf out of the tree.
  return FLastLeaf && FLastLeaf->SessionID == sessionID && FLastLeaf->RootPageNo == RootPageNo() &&
         FLastLeaf->PageChanges == Key().FPageChanges && FLastLeaf->ViewGeneration == PageManager()->ViewGeneration();
}

bool TZIXBTreeRecordIndex::DeleteOnLastLeaf(int32_t sessionID, const uint8_t* key, const uint8_t* reference) {
  if (!LastLeafStands(sessionID)) return false;
  std::unique_ptr<TZIXBTreePage> leaf =
      TZIXBTreePage::GetIndexPageUnnoted(PageManager(), &Key(), sessionID, FLastLeaf->PageNo);
  const bool deleted = leaf->DeleteLeafEntryHere(sessionID, key, reference);
  PutIndexPage(leaf);
  if (deleted) ++FLastLeafDeletes;
  return deleted;
}

void TZIXBTreeRecordIndex::InsertRecord(TZIXCursor& cursor) {
  InsertEntry(SessionOf(cursor), cursor.FCurrentRecordBuffer, cursor.CurrentRecordID);
}

void TZIXBTreeRecordIndex::DeleteRecord(TZIXCursor& cursor) {
  if (!DeleteEntry(SessionOf(cursor), cursor.FCurrentRecordBuffer, cursor.CurrentRecordID))
    throw EZIXException(20027, "Index error: cannot delete entry. Entry not found");
}

void TZIXBTreeRecordIndex::UpdateRecord(TZIXCursor& cursor, bool beforeNewRecordIsStored) {
  if (!cursor.FEditRecordBuffer || !cursor.FCurrentRecordBuffer) RaiseMissingObject();
  if (CompareRecordBuffersByIndex(cursor.FEditRecordBuffer, cursor.FCurrentRecordBuffer, Key().GetPartCount()) == 0)
    return;  // the index does not depend on the changed fields
  int32_t sessionID = SessionOf(cursor);
  if (!beforeNewRecordIsStored) {
    InsertEntry(sessionID, cursor.FCurrentRecordBuffer, cursor.CurrentRecordID);
  } else if (!DeleteEntry(sessionID, cursor.FEditRecordBuffer, cursor.CurrentRecordID)) {
    throw EZIXException(20250, "Index error: cannot delete entry. Entry not found");
  }
}

bool TZIXBTreeRecordIndex::CanInsertRecord(int32_t sessionID, const uint8_t* recordBuffer) {
  if (RootPageNo() == -1) throw EZIXException(20126, "Invalid page number");
  if (!FIndexDef->FUnique && !FIndexDef->FPrimary) return true;
  // Equal over every column: a NULL equals a NULL, and a string cut in the
  // key is compared on the full values of the records.
  std::unique_ptr<TZIXBTreePage> root = GetIndexPage(sessionID, RootPageNo());
  TZIXSearchKey key(Key().FShortKeySize);
  Key().MakeShortKeyFromRecordBuffer(recordBuffer, key.Data());
  TZIXKeyPath position;
  bool found = root->FindByCondition(sessionID, true, key.Data(), scEqual, position);
  PutIndexPage(root);
  return !found;
}

bool TZIXBTreeRecordIndex::CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecordBuffer,
                                           const uint8_t* newRecordBuffer) {
  if (CompareRecordBuffersByIndex(oldRecordBuffer, newRecordBuffer, Key().GetPartCount()) == 0) return true;
  return CanInsertRecord(sessionID, newRecordBuffer);
}

bool TZIXBTreeRecordIndex::KeyBytesEqual(const uint8_t* buffer1, const uint8_t* buffer2) const {
  return Key().RecordKeysIdentical(buffer1, buffer2, Key().GetPartCount());
}

const std::vector<TZIXKeyPart>& TZIXBTreeRecordIndex::KeyParts() const { return Key().Parts; }

int32_t TZIXBTreeRecordIndex::CompareRecordBuffersByIndex(const uint8_t* buffer1, const uint8_t* buffer2,
                                                          int32_t indexFieldCount) {
  // An update of columns outside the index asks this for every index, up
  // to three times a record: identical key bytes settle it without the
  // keys and the collation.
  if (Key().RecordKeysIdentical(buffer1, buffer2, indexFieldCount)) return 0;
  TZIXSearchKey key1(Key().FFullKeySize), key2(Key().FFullKeySize);
  Key().MakeFullKeyFromRecordBuffer(buffer1, key1.Data());
  Key().MakeFullKeyFromRecordBuffer(buffer2, key2.Data());
  TCompareScope scope(Key(), indexFieldCount);
  return Key().CompareFullKeys(key1.Data(), key2.Data());
}

// ---------------------------------------------------------------------------
// Record numbers

int32_t TZIXBTreeRecordIndex::GetMaxEntriesPerPage() {
  return PageManager()->PageDataSize() / (Key().FShortKeySize + ZIXNodeReferenceSize);
}

int64_t TZIXBTreeRecordIndex::GetRecNoByRecordID(int32_t sessionID, const TZIXPageItemID& recordID,
                                                 const uint8_t* recordBuffer) {
  TZIXKeyPath position;
  if (!GetIndexPosition(sessionID, recordID, recordBuffer, position)) return -1;
  const TZIXKeyPathItem& leafItem = position.Items[size_t(position.Count - 1)];
  int64_t recNo = int64_t(leafItem.EntryNo) + 1;
  // No node counts its entries: every leaf to the left is read.
  std::unique_ptr<TZIXBTreePage> page = GetIndexPage(sessionID, leafItem.PageNo);
  TZIXPageChainGuard guard(*PageManager());
  while (std::unique_ptr<TZIXBTreePage> left = page->GetNeighbourPage(sessionID, false, guard)) {
    recNo += left->EntryCount();
    PutIndexPage(page);
    page = std::move(left);
  }
  PutIndexPage(page);
  return recNo;
}

TZIXPageItemID TZIXBTreeRecordIndex::GetRecordIDByRecNo(int32_t sessionID, int64_t recNo) {
  TZIXKeyPath position;
  if (!GetFirstPosition(sessionID, position))
    throw EZIXException(20074, "Cannot retrieve record from empty index");
  // Numbers count from 1; one below would name the entry before a page.
  if (recNo < 1) throw EZIXException(20075, "Cannot set RecNo greater than RecordCount");
  std::unique_ptr<TZIXBTreePage> page = GetIndexPage(sessionID, position.Items[size_t(position.Count - 1)].PageNo);
  TZIXPageChainGuard guard(*PageManager());
  int64_t counter = 0;
  while (counter + page->EntryCount() < recNo) {
    counter += page->EntryCount();
    std::unique_ptr<TZIXBTreePage> right = page->GetNeighbourPage(sessionID, true, guard);
    if (!right) throw EZIXException(20075, "Cannot set RecNo greater than RecordCount");
    PutIndexPage(page);
    page = std::move(right);
  }
  TZIXPageItemID recordID = RecordIDAt(*page, int32_t(recNo - counter - 1));
  PutIndexPage(page);
  return recordID;
}

// ---------------------------------------------------------------------------
// Positions

TZIXOwned<TZIXKeyPath> TZIXBTreeRecordIndex::CreateIndexPosition() { return MakeOwned<TZIXKeyPath>(); }

void TZIXBTreeRecordIndex::FreeIndexPosition(TZIXOwned<TZIXKeyPath>& indexPosition) { indexPosition.reset(); }

bool TZIXBTreeRecordIndex::GetPosition(int32_t sessionID, bool restart, bool goForward, TZIXKeyPath& position) {
  if (restart) return goForward ? GetFirstPosition(sessionID, position) : GetLastPosition(sessionID, position);
  // A step within the leaf needs no page: the position holds the leaf's
  // entry count. Other steps go up the path from the root.
  if (RootPageNo() != -1 && position.Count > 0 && position.Count <= ZIXKeyPathCapacity) {
    TZIXKeyPathItem& leafItem = position.Items[size_t(position.Count - 1)];
    int32_t entryNo = leafItem.EntryNo + (goForward ? 1 : -1);
    if (entryNo >= 0 && entryNo < leafItem.EntryCount) {
      leafItem.EntryNo = entryNo;
      return true;
    }
  }
  return goForward ? GetNextPosition(sessionID, position) : GetPriorPosition(sessionID, position);
}

bool TZIXBTreeRecordIndex::GetIndexPosition(int32_t sessionID, const TZIXPageItemID& recordID,
                                            const uint8_t* recordBuffer, TZIXKeyPath& indexPosition) {
  indexPosition.Clear();
  TZIXSearchKey key(Key().FShortKeySize);
  Key().MakeShortKeyFromRecordBuffer(recordBuffer, key.Data());
  TRecordReference reference(recordID);
  return OnRoot(sessionID, 20124, [&](TZIXBTreePage& root) {
    return root.FindEntry(sessionID, key.Data(), reference.Bytes, indexPosition);
  });
}

TZIXPageItemID TZIXBTreeRecordIndex::GetRecordID(int32_t sessionID, const TZIXKeyPath& position) {
  if (position.Count <= 0 || position.Count > ZIXKeyPathCapacity) RaiseInvalidPosition();
  const TZIXKeyPathItem& leafItem = position.Items[size_t(position.Count - 1)];
  std::unique_ptr<TZIXBTreePage> leaf = GetIndexPage(sessionID, leafItem.PageNo);
  // A position kept from before a change of the tree may no longer fit it.
  if (!leaf->IsLeaf() || leafItem.EntryNo < 0 || leafItem.EntryNo >= leaf->EntryCount()) RaiseInvalidPosition();
  TZIXPageItemID recordID = RecordIDAt(*leaf, leafItem.EntryNo);
  PutIndexPage(leaf);
  return recordID;
}

TZIXPageItemID TZIXBTreeRecordIndex::FoundRecordID(int32_t sessionID, const TZIXKeyPath& position) {
  const TZIXBTreeKeyRef::TFoundEntry& found = Key().FFoundEntry;
  if (position.Count > 0 && position.Count <= ZIXKeyPathCapacity && Key().FReferenceSize == ZIXRecordReferenceSize) {
    const TZIXKeyPathItem& leafItem = position.Items[size_t(position.Count - 1)];
    if (found.PageNo == leafItem.PageNo && found.EntryNo == leafItem.EntryNo)
      return LoadValue<TZIXPageItemID>(found.Reference);
  }
  return GetRecordID(sessionID, position);
}

void TZIXBTreeRecordIndex::ForEachLeafOfRecordIDs(
    int32_t sessionID, const std::function<bool(const std::vector<TZIXPageItemID>& recordIDs)>& take) {
  if (RootPageNo() == -1) return;
  TZIXKeyPath position;
  if (!GetFirstPosition(sessionID, position)) return;
  const TZIXKeyPathItem& firstLeaf = position.Items[size_t(position.Count - 1)];
  int32_t pageNo = firstLeaf.PageNo;
  int32_t entryNo = firstLeaf.EntryNo;
  TZIXPageChainGuard guard(*PageManager());
  std::vector<TZIXPageItemID> recordIDs;
  while (pageNo != -1) {
    std::unique_ptr<TZIXBTreePage> leaf = GetIndexPage(sessionID, pageNo);
    if (!leaf->IsLeaf()) RaiseInvalidPosition();
    recordIDs.clear();
    for (int32_t entry = entryNo; entry < leaf->EntryCount(); ++entry) recordIDs.push_back(RecordIDAt(*leaf, entry));
    pageNo = leaf->RightPageNo();
    PutIndexPage(leaf);
    if (pageNo != -1) guard.Step(pageNo);
    entryNo = 0;
    if (!recordIDs.empty() && !take(recordIDs)) return;
  }
}

void TZIXBTreeRecordIndex::ForEachLeafWithPosition(int32_t sessionID, const TLeafTake& take) {
  if (RootPageNo() == -1) return;
  TZIXKeyPath position;
  std::vector<TZIXPageItemID> recordIDs;
  ForEachLeafUnder(sessionID, RootPageNo(), position, recordIDs, take);
}

bool TZIXBTreeRecordIndex::ForEachLeafUnder(int32_t sessionID, int32_t pageNo, TZIXKeyPath& position,
                                            std::vector<TZIXPageItemID>& recordIDs, const TLeafTake& take) {
  // A child that leads back up the tree (a damaged file) would recurse
  // without end; no tree is deeper than a key path holds.
  if (position.Count >= ZIXKeyPathCapacity) RaiseInvalidPosition();
  std::unique_ptr<TZIXBTreePage> page = GetIndexPage(sessionID, pageNo);
  const int32_t entryCount = page->EntryCount();
  const size_t level = size_t(position.Count);
  position.AddItem(pageNo, 0, entryCount);
  if (page->IsLeaf()) {
    recordIDs.clear();
    for (int32_t entry = 0; entry < entryCount; ++entry) recordIDs.push_back(RecordIDAt(*page, entry));
    PutIndexPage(page);
    const bool more = recordIDs.empty() || take(position, recordIDs);
    position.DeleteLastItem();
    return more;
  }
  // The children's numbers first: the page is given back before the walk
  // goes down.
  std::vector<int32_t> children(size_t(std::max(entryCount, 0)));
  for (int32_t entry = 0; entry < entryCount; ++entry) children[size_t(entry)] = page->ChildPageNo(entry);
  PutIndexPage(page);
  for (int32_t entry = 0; entry < entryCount; ++entry) {
    position.Items[level].EntryNo = entry;
    if (!ForEachLeafUnder(sessionID, children[size_t(entry)], position, recordIDs, take)) return false;
  }
  position.DeleteLastItem();
  return true;
}

int32_t TZIXBTreeRecordIndex::CompareRecordPositionsInIndex(const TZIXKeyPath* recordPosition1,
                                                            const TZIXKeyPath* recordPosition2) {
  if (!recordPosition1) throw EZIXException(10384, "Nil pointer occured");
  if (!recordPosition2) throw EZIXException(10385, "Nil pointer occured");
  return recordPosition1->Compare(*recordPosition2);
}

void TZIXBTreeRecordIndex::GetRecordIDByIndexPosition(int32_t sessionID, const TZIXKeyPath& indexPos,
                                                      TZIXPageItemID& recordID) {
  if (indexPos.Count <= 0 || indexPos.Count > ZIXKeyPathCapacity) RaiseInvalidPosition();
  std::unique_ptr<TZIXBTreePage> page = RootPage(sessionID, 20068);
  // Only the entry numbers count: a position rebuilt from its number form
  // carries no page numbers. Each must name an entry of the page reached,
  // and the leaves must lie at the position's depth.
  for (int32_t level = 0;; ++level) {
    int32_t entryNo = indexPos.Items[size_t(level)].EntryNo;
    bool deepest = level == indexPos.Count - 1;
    if (entryNo < 0 || entryNo >= page->EntryCount() || deepest != page->IsLeaf()) RaiseInvalidPosition();
    if (deepest) {
      recordID = RecordIDAt(*page, entryNo);
      PutIndexPage(page);
      return;
    }
    std::unique_ptr<TZIXBTreePage> child = GetIndexPage(sessionID, page->ChildPageNo(entryNo));
    PutIndexPage(page);
    page = std::move(child);
  }
}

// ---------------------------------------------------------------------------
// Reading in index order

void TZIXBTreeRecordIndex::ReadRecordAt(int32_t sessionID, const TZIXKeyPath& position,
                                        TZIXNavigationInfo& navigationInfo,
                                        TZIXIndexPositionCache* indexPositionCache, int32_t tableState) {
  TZIXBaseRecordManager* recordManager = TableData().FRecordManager.get();
  if (!recordManager) RaiseMissingObject();
  navigationInfo.GetRecordResult = grrOK;
  navigationInfo.FirstPosition = false;
  navigationInfo.LastPosition = false;
  navigationInfo.RecordID = GetRecordID(sessionID, position);
  {
    TCurrentModeScope currentMode(navigationInfo);
    recordManager->GetRecordBuffer(sessionID, navigationInfo);
  }
  if (!indexPositionCache) return;
  indexPositionCache->IndexID = FIndexDef->FObjectID;
  indexPositionCache->TableState = tableState;
  indexPositionCache->RecordID = navigationInfo.RecordID;
  if (!indexPositionCache->Position) indexPositionCache->Position = MakeOwned<TZIXKeyPath>();
  indexPositionCache->Position->Assign(position);
}

void TZIXBTreeRecordIndex::GetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                                           TZIXIndexPositionCache* indexPositionCache, int32_t tableState) {
  if (navigationInfo.GetRecordMode == grmCurrent)
    throw EZIXException(20053, "Invalid 'get record' mode for index: grmCurrent");
  if (RootPageNo() == -1) throw EZIXException(20123, "Invalid page number");
  TZIXKeyPath position;
  bool found = false, stepped = true;
  if (navigationInfo.FirstPosition) {
    found = GetFirstPosition(sessionID, position);
  } else if (navigationInfo.LastPosition) {
    found = GetLastPosition(sessionID, position);
  } else {
    if (indexPositionCache && indexPositionCache->Holds(FIndexDef->FObjectID, navigationInfo.RecordID, tableState)) {
      position.Assign(*indexPositionCache->Position);
      found = true;
    } else {
      found = GetIndexPosition(sessionID, navigationInfo.RecordID, navigationInfo.RecordBuffer, position);
    }
    // The position is current (kept under this table state, or just
    // found): a step within its leaf takes no page.
    if (found) stepped = GetPosition(sessionID, false, navigationInfo.GetRecordMode == grmNext, position);
  }
  if (!found) {
    navigationInfo.GetRecordResult = grrError;
  } else if (stepped) {
    ReadRecordAt(sessionID, position, navigationInfo, indexPositionCache, tableState);
  } else {
    SetEndOfIndex(navigationInfo);
  }
}

bool TZIXBTreeRecordIndex::FindClosestPosition(int32_t sessionID, const TZIXNavigationInfo& navigationInfo,
                                               TZIXKeyPath& position) {
  bool forward = navigationInfo.GetRecordMode == grmNext;
  TZIXSearchKey key(Key().FShortKeySize);
  Key().MakeShortKeyFromRecordBuffer(navigationInfo.RecordBuffer, key.Data());
  std::unique_ptr<TZIXBTreePage> root = RootPage(sessionID, 20293);
  position.Clear();
  bool found = root->FindByCondition(sessionID, forward, key.Data(), forward ? scGreaterEqual : scLowerEqual, position);
  PutIndexPage(root);
  // Entries with the gone record's key are ordered by record ID: those on
  // the near side of its ID are passed over, those beyond it are the
  // closest records.
  TRecordReference goneReference(navigationInfo.RecordID);
  while (found) {
    const TZIXKeyPathItem& leafItem = position.Items[size_t(position.Count - 1)];
    std::unique_ptr<TZIXBTreePage> leaf = GetIndexPage(sessionID, leafItem.PageNo);
    const uint8_t* entryReference = leaf->GetPReference(leafItem.EntryNo);
    bool sameKey = Key().CompareShortKeys(key.Data(), leaf->GetPKey(leafItem.EntryNo), true, sessionID, nullptr,
                                             entryReference) == 0;
    int32_t order = TZIXBTreeKeyRef::CompareReferences(entryReference, goneReference.Bytes, ZIXRecordReferenceSize);
    PutIndexPage(leaf);
    if (!sameKey || (forward ? order > 0 : order < 0)) return true;
    found = GetPosition(sessionID, false, forward, position);
  }
  return false;
}

void TZIXBTreeRecordIndex::GetClosestRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                                                  TZIXIndexPositionCache* indexPositionCache, int32_t tableState) {
  if (RootPageNo() == -1) throw EZIXException(20293, "Invalid page number");
  TZIXKeyPath position;
  if (FindClosestPosition(sessionID, navigationInfo, position))
    ReadRecordAt(sessionID, position, navigationInfo, indexPositionCache, tableState);
  else
    SetEndOfIndex(navigationInfo);
}

// ---------------------------------------------------------------------------
// Range scans

TZIXOwned<TZIXBTreeSearchInfo> TZIXBTreeRecordIndex::CreateSearchInfo() {
  return MakeOwned<TZIXBTreeSearchInfo>();
}

void TZIXBTreeRecordIndex::FreeSearchInfo(TZIXOwned<TZIXBTreeSearchInfo>& searchInfo) { searchInfo.reset(); }

bool TZIXBTreeRecordIndex::FindByScanCondition(int32_t sessionID, bool first, const TZIXScanSearchCondition& condition,
                                               bool partialCompare, TZIXKeyPath& position) {
  if (!condition.KeyRecordBuffer) RaiseMissingObject();
  std::unique_ptr<TZIXBTreePage> root = RootPage(sessionID, 20121);
  TCompareScope scope(Key(), condition.KeyFieldCount);
  TZIXSearchKey key(Key().FShortKeySize);
  Key().MakeShortKeyFromRecordBuffer(condition.KeyRecordBuffer, key.Data());
  Key().SetPartialCompare(condition.KeyRecordBuffer, partialCompare);
  position.Clear();
  bool found = root->FindByCondition(sessionID, first, key.Data(), condition.Condition, position);
  PutIndexPage(root);
  return found;
}

bool TZIXBTreeRecordIndex::GetCurrentPosition(int32_t sessionID, bool restart, bool goForward,
                                              const TZIXScanSearchCondition* startScanCondition,
                                              const uint8_t* recordBuffer, const TZIXPageItemID& recordID,
                                              TZIXBTreeSearchInfo& searchInfo, bool& onFirstMatch) {
  TZIXKeyPath& current = searchInfo.CurrentKeyPath;
  onFirstMatch = restart;
  if (!startScanCondition) {
    if (restart) return GetPosition(sessionID, true, goForward, current);
    return GetIndexPosition(sessionID, recordID, recordBuffer, current);
  }
  // The range's first match in scan direction, found already when the plan
  // estimated the range.
  bool found;
  if (FKept && IsKeptDescent(FKept->Start, sessionID, goForward, *startScanCondition, nullptr)) {
    // The key as the descent would have left it for the comparisons after.
    Key().LRecordBuffer = startScanCondition->KeyRecordBuffer;
    Key().SetPartialCompare(startScanCondition->KeyRecordBuffer, false);
    found = FKept->Start.Found;
    current.Assign(FKept->Start.Path);
  } else {
    found = FindByScanCondition(sessionID, goForward, *startScanCondition, startScanCondition->PartialCompare,
                                current);
  }
  if (!found || restart) return found;
  TZIXKeyPath recordPosition;
  if (!GetIndexPosition(sessionID, recordID, recordBuffer, recordPosition)) return false;
  int32_t order = recordPosition.Compare(current);
  if (goForward ? order < 0 : order > 0) {
    // The cursor's record lies before the range: the scan begins on the
    // range's first match itself.
    onFirstMatch = true;
  } else {
    current.Assign(recordPosition);  // the scan goes on after the cursor's record
  }
  return true;
}

bool TZIXBTreeRecordIndex::GetEndPosition(int32_t sessionID, bool goForward,
                                          const TZIXScanSearchCondition* startScanCondition,
                                          const TZIXScanSearchCondition* endScanCondition, bool onFirstMatch,
                                          TZIXBTreeSearchInfo& searchInfo) {
  if (!startScanCondition) {
    searchInfo.EndKeyPath.reset();  // the range stays open
    return true;
  }
  // One condition alone bounds the range on both sides. A search state
  // used again keeps its end position object.
  const TZIXScanSearchCondition& bounding = endScanCondition ? *endScanCondition : *startScanCondition;
  if (!searchInfo.EndKeyPath) searchInfo.EndKeyPath = std::make_unique<TZIXKeyPath>();
  // The end is first looked for near the scan's position. A search over
  // part of a string may select entries that are not one run of the order,
  // so the walk is only for whole values. The range's first match, found by
  // the start condition alone, is selected by it without a comparison.
  bool fromSelected = onFirstMatch && !endScanCondition;
  if (fromSelected && searchInfo.SingleEntryRange) {
    searchInfo.EndKeyPath->Assign(searchInfo.CurrentKeyPath);
    return true;
  }
  if (fromSelected && FKept && IsKeptDescent(FKept->End, sessionID, goForward, bounding, &searchInfo.CurrentKeyPath)) {
    Key().LRecordBuffer = bounding.KeyRecordBuffer;
    searchInfo.EndKeyPath->Assign(FKept->End.Path);
    return FKept->End.Found;
  }
  if (!bounding.PartialCompare && FindCloseEnd(sessionID, goForward, bounding, searchInfo.CurrentKeyPath,
                                               fromSelected, *searchInfo.EndKeyPath))
    return true;
  return FindByScanCondition(sessionID, !goForward, bounding, bounding.PartialCompare, *searchInfo.EndKeyPath);
}

bool TZIXBTreeRecordIndex::FindCloseEnd(int32_t sessionID, bool goForward, const TZIXScanSearchCondition& bounding,
                                        const TZIXKeyPath& from, bool fromSelected, TZIXKeyPath& end) {
  // The entries a condition selects are one run of the order. Walking from
  // an entry of that run, the run ends before the first entry that is not
  // selected; a walk that starts outside the run, or does not see its end
  // soon, leaves the end to a descent.
  if (!bounding.KeyRecordBuffer) RaiseMissingObject();
  if (from.Count <= 0 || from.Count > ZIXKeyPathCapacity) return false;
  TCompareScope scope(Key(), bounding.KeyFieldCount);
  TZIXSearchKey key(Key().FShortKeySize);
  Key().MakeShortKeyFromRecordBuffer(bounding.KeyRecordBuffer, key.Data());
  TZIXKeyPath position;
  position.Assign(from);
  std::unique_ptr<TZIXBTreePage> leaf;
  bool inRun = false;
  for (int32_t entries = 0; entries <= CloseRangeEntries; ++entries) {
    TZIXKeyPathItem& leafItem = position.Items[size_t(position.Count - 1)];
    if (!leaf || leaf->GetPageNo() != leafItem.PageNo) {
      PutIndexPage(leaf);
      leaf = GetIndexPage(sessionID, leafItem.PageNo);
    }
    if (!leaf->IsLeaf() || leafItem.EntryNo < 0 || leafItem.EntryNo >= leaf->EntryCount()) break;
    bool selected = entries == 0 && fromSelected;
    if (!selected) {
      int32_t order = -Key().CompareShortKeys(key.Data(), leaf->GetPKey(leafItem.EntryNo), true, sessionID, nullptr,
                                              leaf->GetPReference(leafItem.EntryNo));
      selected = SatisfiesCondition(bounding.Condition, order);
    }
    if (!selected) {
      PutIndexPage(leaf);
      return inRun;
    }
    inRun = true;
    end.Assign(position);
    // Within the leaf the step is a count; across leaves the path moves.
    int32_t nextEntryNo = leafItem.EntryNo + (goForward ? 1 : -1);
    if (nextEntryNo >= 0 && nextEntryNo < leaf->EntryCount()) {
      leafItem.EntryNo = nextEntryNo;
    } else if (!GetPosition(sessionID, false, goForward, position)) {
      PutIndexPage(leaf);
      return true;  // the run goes on to the end of the index
    }
  }
  PutIndexPage(leaf);
  return false;
}

bool TZIXBTreeRecordIndex::FindRecord(int32_t sessionID, bool restart, bool goForward,
                                      const TZIXScanSearchCondition* startScanCondition,
                                      const TZIXScanSearchCondition* endScanCondition, const uint8_t* recordBuffer,
                                      TZIXPageItemID& recordID, TZIXBTreeSearchInfo* searchInfo) {
  if (!searchInfo) throw EZIXException(20077, "Pointer is nil");
  if (restart && searchInfo->IsFilled) throw EZIXException(20078, "Index error: invalid params");
  bool found = true, onFirstMatch = false;
  TFoundEntryScope foundEntry(Key());
  if (!searchInfo->IsFilled) {
    found = GetCurrentPosition(sessionID, restart, goForward, startScanCondition, recordBuffer, recordID,
                               *searchInfo, onFirstMatch) &&
            GetEndPosition(sessionID, goForward, startScanCondition, endScanCondition, onFirstMatch, *searchInfo);
  }
  TZIXKeyPath& current = searchInfo->CurrentKeyPath;
  if (found && !restart && !onFirstMatch) {
    // A scan standing on the range's last record is done without a step.
    bool onEnd = searchInfo->EndKeyPath && searchInfo->IsFilled && current.Compare(*searchInfo->EndKeyPath) == 0;
    found = !onEnd && GetPosition(sessionID, false, goForward, current);
  }
  if (found && searchInfo->EndKeyPath) {
    int32_t order = current.Compare(*searchInfo->EndKeyPath);
    found = goForward ? order <= 0 : order >= 0;
  }
  if (!found) return false;
  recordID = FoundRecordID(sessionID, current);
  if (!searchInfo->IsFilled) {
    searchInfo->GoForward = goForward;
    searchInfo->IsFilled = true;
  }
  return true;
}

int32_t TZIXBTreeRecordIndex::CompareConditions(const TZIXScanSearchCondition& condition1,
                                                const TZIXScanSearchCondition&) {
  switch (condition1.Condition) {
    case scGreater:
    case scGreaterEqual:
      return -1;
    case scLower:
    case scLowerEqual:
      return 1;
    default:
      return 0;
  }
}

int64_t TZIXBTreeRecordIndex::GetApproxRangeRecordCount(int32_t sessionID, int64_t tableRecordCount,
                                                        const TZIXScanSearchCondition& rangeCondition1,
                                                        const TZIXScanSearchCondition& rangeCondition2) {
  if (RootPageNo() == -1) throw EZIXException(20125, "Invalid page number");
  bool firstIsStart = CompareConditions(rangeCondition1, rangeCondition2) < 0;
  const TZIXScanSearchCondition& start = firstIsStart ? rangeCondition1 : rangeCondition2;
  const TZIXScanSearchCondition& end = firstIsStart ? rangeCondition2 : rangeCondition1;
  // Each bound is searched as a scan searches it: on its own columns and
  // string lengths.
  TZIXKeyPath path;
  const bool startFound = FindByScanCondition(sessionID, true, start, start.PartialCompare, path);
  // A scan forward over the range descends to the same first entry.
  if (FKeepsRangeDescents && !start.PartialCompare)
    KeepDescent(KeptDescents().Start, sessionID, true, start, nullptr, startFound, path);
  if (!startFound) return 0;
  double startFraction = path.GetApproxRecNoInPercents();
  // An equal condition's run is short as a rule: its end is walked to from
  // its first entry, as a scan finds it, and a descent is left for a long
  // run or another kind of range. Either way it is the same entry, so the
  // estimate does not change.
  TZIXKeyPath endPath;
  const bool equalRun = &start == &end && end.Condition == scEqual && !end.PartialCompare;
  bool endFound = equalRun && FindCloseEnd(sessionID, true, end, path, true, endPath);
  if (!endFound) endFound = FindByScanCondition(sessionID, false, end, end.PartialCompare, endPath);
  // The scan that stands on the run's first entry ends it the same way.
  if (FKeepsRangeDescents && equalRun)
    KeepDescent(KeptDescents().End, sessionID, true, end, &path, endFound, endPath);
  if (!endFound) return 0;
  double endFraction = endPath.GetApproxRecNoInPercents();
  double estimate = std::rint((endFraction - startFraction) * double(tableRecordCount));
  if (estimate <= 0) return 0;
  if (estimate >= double(tableRecordCount)) return tableRecordCount;
  return int64_t(estimate);
}

void TZIXBTreeRecordIndex::ForgetRangeDescents() {
  FKeepsRangeDescents = false;
  if (FKept) FKept->Start.Held = FKept->End.Held = false;
}

TZIXBTreeRecordIndex::TKeptDescents& TZIXBTreeRecordIndex::KeptDescents() {
  if (!FKept) FKept = std::make_unique<TKeptDescents>();
  return *FKept;
}

void TZIXBTreeRecordIndex::KeepDescent(TKeptDescent& kept, int32_t sessionID, bool first,
                                       const TZIXScanSearchCondition& condition, const TZIXKeyPath* from, bool found,
                                       const TZIXKeyPath& path) {
  kept.Held = condition.KeyRecordBufferSize > 0;
  if (!kept.Held) return;
  kept.First = first;
  kept.SessionID = sessionID;
  kept.Kind = condition.Condition;
  kept.KeyFieldCount = condition.KeyFieldCount;
  kept.KeyRecord.assign(condition.KeyRecordBuffer, condition.KeyRecordBuffer + condition.KeyRecordBufferSize);
  if (from != nullptr) kept.From.Assign(*from);
  kept.Found = found;
  kept.Path.Assign(path);
}

namespace {

bool SamePosition(const TZIXKeyPath& path1, const TZIXKeyPath& path2) {
  if (path1.Count != path2.Count || path1.Count < 0 || path1.Count > ZIXKeyPathCapacity) return false;
  for (int32_t level = 0; level < path1.Count; ++level) {
    const TZIXKeyPathItem &item1 = path1.Items[size_t(level)], &item2 = path2.Items[size_t(level)];
    if (item1.PageNo != item2.PageNo || item1.EntryNo != item2.EntryNo) return false;
  }
  return true;
}

}  // namespace

bool TZIXBTreeRecordIndex::IsKeptDescent(const TKeptDescent& kept, int32_t sessionID, bool first,
                                         const TZIXScanSearchCondition& condition, const TZIXKeyPath* from) const {
  // Every byte of the search record alike: its NULL flags and the whole
  // values behind cut keys decide a descent as much as the short key.
  return kept.Held && FKeepsRangeDescents && !condition.PartialCompare && kept.First == first &&
         kept.SessionID == sessionID && kept.Kind == condition.Condition &&
         kept.KeyFieldCount == condition.KeyFieldCount && condition.KeyRecordBuffer != nullptr &&
         kept.KeyRecord.size() == size_t(std::max(condition.KeyRecordBufferSize, 0)) &&
         std::equal(kept.KeyRecord.begin(), kept.KeyRecord.end(), condition.KeyRecordBuffer) &&
         (from == nullptr || SamePosition(kept.From, *from));
}

// ---------------------------------------------------------------------------
// DISTINCT

void TZIXBTreeRecordIndex::ApplyDistinctToRecordBitmap(int32_t sessionID, TZIXRecordBitmap* bitmap,
                                                       int32_t distinctFieldCount) {
  if (!bitmap) throw EZIXException(20076, "Pointer is nil");
  TCompareScope scope(Key(), distinctFieldCount);
  TZIXKeyPath position;
  if (!GetFirstPosition(sessionID, position)) return;
  const int32_t indexID = FIndexDef->FObjectID;
  ZIXMemoryBlock keptKey = Key().AllocShortKeyBuffer();
  uint8_t keptReference[ZIXRecordReferenceSize];
  bool kept = false;
  std::unique_ptr<TZIXBTreePage> leaf;
  do {
    const TZIXKeyPathItem& leafItem = position.Items[size_t(position.Count - 1)];
    if (!leaf || leaf->GetPageNo() != leafItem.PageNo) {
      PutIndexPage(leaf);
      leaf = GetIndexPage(sessionID, leafItem.PageNo);
    }
    if (!bitmap->IsRecordVisible(indexID, position)) continue;
    const uint8_t* key = leaf->GetPKey(leafItem.EntryNo);
    const uint8_t* reference = leaf->GetPReference(leafItem.EntryNo);
    if (kept && Key().CompareShortKeys(key, keptKey.Data(), true, sessionID, reference, keptReference) == 0) {
      bitmap->HideRecord(indexID, position);
    } else {
      std::copy(key, key + Key().FShortKeySize, keptKey.Data());
      std::copy(reference, reference + ZIXRecordReferenceSize, keptReference);
      kept = true;
    }
  } while (GetNextPosition(sessionID, position));
  PutIndexPage(leaf);
}
