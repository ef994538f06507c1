/*
 * Keeps a B-tree whose key is a page number and whose value is a 16-bit count per page: records on
 * a record page, or allocated space on a small-BLOB page. Callers create, drop, empty or persist
 * the root, then add and delete items, which raise a page's value or insert or remove its entry.
 * FFound remembers the last entry found (session, page, root, shape, view generation and leaf
 * path), so that repeated work on one page or the next skips the descent; every use first checks
 * that the leaf still holds it. The record-page index sums values across the leaf chain to turn
 * record numbers into pages and back.
 */
#include "engine/storage/btree/ZIXBTreePageIndex.h"

#include <algorithm>

#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

// A position step's missing root raises the step's neighbour error.
constexpr TZIXTreePositionErrors PageIndexPositionErrors{20115, 20116, 20100, 20102, {20099, 20100}, {20101, 20102}};

// The largest value an entry holds: its reference is 16 bits.
constexpr int32_t MaxPageValue = UINT16_MAX;

// A page number as the key bytes the tree receives, laid out by StoreValue.
struct TPageKey {
  explicit TPageKey(int32_t pageNo) { StoreValue(Bytes, pageNo); }
  uint8_t Bytes[sizeof(int32_t)];
};

// An entry's 16-bit value in the reference bytes a leaf entry carries.
struct TPageValue {
  explicit TPageValue(uint16_t value) { StoreValue(Bytes, value); }
  uint8_t Bytes[ZIXPageValueReferenceSize];
};

int32_t PageNoAt(const TZIXBTreePage& leaf, int32_t entryNo) { return LoadValue<int32_t>(leaf.GetPKey(entryNo)); }

// The entry's value: a record count or allocated space, depending on the index.
uint16_t ValueAt(const TZIXBTreePage& leaf, int32_t entryNo) {
  return LoadValue<uint16_t>(leaf.GetPReference(entryNo));
}

[[noreturn]] void RaiseInvalidPosition(int32_t code) { throw EZIXException(code, "Index error: invalid position"); }

}  // namespace

// The position errors go to the base, whose position steps raise them.
TZIXBTreePageIndex::TZIXBTreePageIndex(TZIXPageManager* pageManager)
    : TZIXBTreePositions(PageIndexPositionErrors), LPageManager(pageManager) {}

TZIXBTreePageIndex::~TZIXBTreePageIndex() = default;

// Each call makes a new key reference and drops the one before, so a pointer from an earlier call
// points to a destroyed object.
TZIXPageKeyRef* TZIXBTreePageIndex::MakeKeyRef() const {
  FKeyRef = std::make_unique<TZIXPageKeyRef>();
  return FKeyRef.get();
}

std::unique_ptr<TZIXBTreePage> TZIXBTreePageIndex::AddIndexPage(int32_t sessionID) {
  return TZIXBTreePage::AddIndexPage(LPageManager, KeyRef(), sessionID);
}

std::unique_ptr<TZIXBTreePage> TZIXBTreePageIndex::GetIndexPage(int32_t sessionID, int32_t pageNo) {
  return TZIXBTreePage::GetIndexPage(LPageManager, KeyRef(), sessionID, pageNo);
}

// FRootPageNo is -1 after DropIndex or before any tree exists; the caller chooses the code raised
// then.
std::unique_ptr<TZIXBTreePage> TZIXBTreePageIndex::RootPage(int32_t sessionID, int32_t noRootCode) {
  if (FRootPageNo == -1) throw EZIXException(noRootCode, "Index error: invalid page number");
  return GetIndexPage(sessionID, FRootPageNo);
}

// ---------------------------------------------------------------------------
// Life cycle

void TZIXBTreePageIndex::CreateIndex(int32_t sessionID) {
  // The new page becomes an empty root; it is marked dirty so its header is written, and its
  // number is taken before the page is put back.
  std::unique_ptr<TZIXBTreePage> root = AddIndexPage(sessionID);
  root->InitAsRoot();
  root->SetIsDirty(true);
  FRootPageNo = root->GetPageNo();
  PutIndexPage(root);
  // A remembered entry stamped with the old shape no longer matches FShape, so no stale path
  // survives the new tree.
  NoteShapeChange();
}

void TZIXBTreePageIndex::LoadRoot(TStream& stream, int32_t errorCode) { OpenIndex(ReadRoot(stream, errorCode)); }

void TZIXBTreePageIndex::SaveRoot(TStream& stream, int32_t errorCode) const {
  WriteRoot(stream, FRootPageNo, errorCode);
}

// The root is persisted as exactly four bytes holding the page number.
int32_t TZIXBTreePageIndex::ReadRoot(TStream& stream, int32_t errorCode) {
  uint8_t bytes[sizeof(int32_t)];
  LoadDataFromStream(bytes, sizeof bytes, stream, errorCode);
  return LoadValue<int32_t>(bytes);
}

void TZIXBTreePageIndex::WriteRoot(TStream& stream, int32_t rootPageNo, int32_t errorCode) {
  uint8_t bytes[sizeof(int32_t)];
  StoreValue(bytes, rootPageNo);
  SaveDataToStream(bytes, sizeof bytes, stream, errorCode);
}

// The shape changes first, so nothing remembered refers to pages being freed; afterwards
// FRootPageNo is -1 and the calls that need a root raise.
void TZIXBTreePageIndex::DropIndex(int32_t sessionID) {
  NoteShapeChange();
  std::unique_ptr<TZIXBTreePage> root = GetIndexPage(sessionID, FRootPageNo);
  root->FreeAllPages(sessionID, false);
  PutIndexPage(root);
  FRootPageNo = -1;
}

// Unlike DropIndex, the root page and its number stay; only its contents are reset, so the saved
// root stays valid.
void TZIXBTreePageIndex::EmptyIndex(int32_t sessionID) {
  NoteShapeChange();
  std::unique_ptr<TZIXBTreePage> root = GetIndexPage(sessionID, FRootPageNo);
  root->FreeAllPages(sessionID, true);
  root->InitAsRoot();
  root->SetIsDirty(true);
  PutIndexPage(root);
}

// ---------------------------------------------------------------------------
// Positions

bool TZIXBTreePageIndex::GetPosition(int32_t sessionID, int32_t pageNo, TZIXKeyPath& position) {
  // An exact search for the page number; false when the tree holds no entry for it, and the
  // position is then left as the search left it.
  position.Clear();
  TPageKey key(pageNo);
  return OnRoot(sessionID, 20117, [&](TZIXBTreePage& root) {
    return root.FindByCondition(sessionID, true, key.Bytes, scEqual, position);
  });
}

namespace {

// The leaf a position stands on and the entry it names there; a position
// that names no entry (none at all, or one kept from before the tree
// changed) raises code.
std::unique_ptr<TZIXBTreePage> LeafAt(TZIXBTreePageIndex& index, int32_t sessionID, const TZIXKeyPath& position,
                                      int32_t code, int32_t& entryNo) {
  // The count is checked before Items is indexed, so a cleared or corrupt position cannot read
  // past the path.
  if (position.Count <= 0 || position.Count > ZIXKeyPathCapacity) RaiseInvalidPosition(code);
  const TZIXKeyPathItem& leafItem = position.Items[size_t(position.Count - 1)];
  std::unique_ptr<TZIXBTreePage> leaf = index.GetIndexPage(sessionID, leafItem.PageNo);
  entryNo = leafItem.EntryNo;
  // A position kept across a split or a delete may name a page that is no longer a leaf or an
  // entry beyond its count; both raise code.
  if (!leaf->IsLeaf() || entryNo < 0 || entryNo >= leaf->EntryCount()) RaiseInvalidPosition(code);
  return leaf;
}

// What read takes from the entry a position names.
template <typename Read>
auto ReadEntry(TZIXBTreePageIndex& index, int32_t sessionID, const TZIXKeyPath& position, int32_t code, Read read) {
  int32_t entryNo = 0;
  std::unique_ptr<TZIXBTreePage> leaf = LeafAt(index, sessionID, position, code, entryNo);
  // The leaf is put back after read has taken its value, so the result never refers to the page.
  auto result = read(*leaf, entryNo);
  TZIXBTreePage::PutIndexPage(leaf);
  return result;
}

}  // namespace

uint16_t TZIXBTreePageIndex::GetPageValue(int32_t sessionID, const TZIXKeyPath& position) {
  return ReadEntry(*this, sessionID, position, 20107, ValueAt);
}

void TZIXBTreePageIndex::SetPageValue(int32_t sessionID, const TZIXKeyPath& position, uint16_t value) {
  int32_t entryNo = 0;
  std::unique_ptr<TZIXBTreePage> leaf = LeafAt(*this, sessionID, position, 20108, entryNo);
  TPageValue bytes(value);
  // Only the value changes, not the key, so the tree's shape and any remembered path stay valid.
  leaf->UpdateReference(entryNo, bytes.Bytes);
  leaf->SetIsDirty(true);
  PutIndexPage(leaf);
}

int32_t TZIXBTreePageIndex::GetPageNo(int32_t sessionID, const TZIXKeyPath& position) {
  return ReadEntry(*this, sessionID, position, 20103, PageNoAt);
}

template <typename Visit>
void TZIXBTreePageIndex::VisitEntries(int32_t sessionID, const TZIXKeyPath& position, bool forward, bool skipFirst,
                                      Visit visit) {
  // With skipFirst the walk starts one entry further in its direction; backward from entry 0 that
  // is -1, so the inner loop is skipped and the walk goes to the prior leaf's last entry.
  const int32_t step = forward ? 1 : -1;
  int32_t entryNo = 0;
  std::unique_ptr<TZIXBTreePage> leaf = LeafAt(*this, sessionID, position, 20107, entryNo);
  if (skipFirst) entryNo += step;
  TZIXPageChainGuard guard(*LPageManager);
  for (;;) {
    for (; entryNo >= 0 && entryNo < leaf->EntryCount(); entryNo += step) {
      // visit returning false ends the walk at once; otherwise it runs to the end of the leaf
      // chain.
      if (!visit(PageNoAt(*leaf, entryNo), ValueAt(*leaf, entryNo))) {
        PutIndexPage(leaf);
        return;
      }
    }
    // The neighbour is fetched before the current leaf is put back; a null neighbour ends the
    // chain.
    std::unique_ptr<TZIXBTreePage> neighbour = leaf->GetNeighbourPage(sessionID, forward, guard);
    if (!neighbour) break;
    PutIndexPage(leaf);
    leaf = std::move(neighbour);
    entryNo = forward ? 0 : leaf->EntryCount() - 1;
  }
  PutIndexPage(leaf);
}

// Descends to the current page's entry, steps one position, and reads the neighbour's page number;
// false at either end of the tree.
bool TZIXBTreePageIndex::GetNeighbourPageNo(int32_t sessionID, int32_t currentPageNo, bool next,
                                            int32_t notInTreeCode, int32_t& neighbourPageNo) {
  TZIXKeyPath position;
  if (!GetPosition(sessionID, currentPageNo, position)) throw EZIXException(notInTreeCode, "Invalid page number");
  if (!(next ? GetNextPosition(sessionID, position) : GetPriorPosition(sessionID, position))) return false;
  neighbourPageNo = GetPageNo(sessionID, position);
  CheckWalkStep(currentPageNo, neighbourPageNo, next);
  return true;
}

// Page numbers must strictly rise going forward and fall going back; for example, next from page
// 10 to 12 passes, to 9 or 10 raises. fromPageNo -1 accepts any non-negative first page.
void TZIXBTreePageIndex::CheckWalkStep(int32_t fromPageNo, int32_t pageNo, bool next) {
  const bool beyond = fromPageNo < 0 || (next ? pageNo > fromPageNo : pageNo < fromPageNo);
  if (!beyond || pageNo < 0) RaiseDamagedPageChain(pageNo);
}

// ---------------------------------------------------------------------------
// Items

bool TZIXBTreePageIndex::FindRoomInLeaf(int32_t sessionID, const TZIXKeyPath& position, bool forward,
                                        int32_t itemSize, int32_t& pageNo) {
  // The leaf's entry count is the number of attempts; trying stops when the
  // attempt number, counted from 1 and raised after each refusal, reaches
  // it. So the entry at the leaf's far end is tried only when it is the
  // leaf's only entry.
  int32_t entryNo = 0;
  std::unique_ptr<TZIXBTreePage> leaf = LeafAt(*this, sessionID, position, 20107, entryNo);
  // The attempt limit is the entry count the position recorded, not a fresh count of the leaf.
  const int32_t attempts = position.Items[size_t(position.Count - 1)].EntryCount;
  bool found = false;
  // The entries' layout is the leaf's, the same for every entry: a search
  // that passes hundreds of full pages steps over them without working it
  // out again for each.
  const int32_t entryCount = leaf->EntryCount();
  const uint8_t* firstEntry = leaf->GetPKey(0);
  const int64_t entrySize = leaf->EntrySize();
  const int32_t valueOffset = leaf->KeyPrefixSize();
  const int64_t roomLimit = RoomLimit(itemSize);
  for (int32_t attempt = 1; entryNo >= 0 && entryNo < entryCount; entryNo += forward ? 1 : -1) {
    const uint8_t* entry = firstEntry + entryNo * entrySize;
    // An entry whose value is below the limit has room. For a blob index whose page data size were
    // 4000, an item of 100 gives a limit of 3898: a value of 3897 fits, 3898 does not.
    if (LoadValue<uint16_t>(entry + valueOffset) < roomLimit) {
      pageNo = LoadValue<int32_t>(entry);
      found = true;
      break;
    }
    if (++attempt >= attempts) break;
  }
  PutIndexPage(leaf);
  // The item found room for is added next: its entry is taken again
  // without a descent.
  if (found) NoteFoundEntry(sessionID, pageNo, position, entryNo);
  return found;
}

// Only two leaves are searched: the last leaf backward from its last entry, then the first leaf
// forward. An empty tree has no last position and yields false.
bool TZIXBTreePageIndex::FindPageForNewItem(int32_t sessionID, int32_t itemSize, int32_t& pageNo) {
  TZIXKeyPath position;
  if (!GetLastPosition(sessionID, position)) return false;
  if (FindRoomInLeaf(sessionID, position, false, itemSize, pageNo)) return true;
  return GetFirstPosition(sessionID, position) && FindRoomInLeaf(sessionID, position, true, itemSize, pageNo);
}

void TZIXBTreePageIndex::AddPageItem(int32_t sessionID, int32_t itemSize, int32_t pageNo) {
  if (FRootPageNo == -1) throw EZIXException(20118, "Index error: invalid page number");
  TZIXKeyPath position;
  // A page without an entry gets a new one holding itemSize, not an error.
  if (!FindPageEntry(sessionID, pageNo, position)) {
    InsertPageEntry(sessionID, itemSize, pageNo);
    return;
  }
  // The value is read and written on one visit of the leaf.
  int32_t entryNo = 0;
  std::unique_ptr<TZIXBTreePage> leaf = LeafAt(*this, sessionID, position, 20107, entryNo);
  const int32_t value = ValueAt(*leaf, entryNo);
  // The value is 16 bits wide: a sum beyond it is no room either.
  if (!CanAddNewItem(value, itemSize) || value + int64_t(itemSize) > MaxPageValue) {
    PutIndexPage(leaf);
    throw EZIXException(20106, "Cannot add data item to page. Page is full");
  }
  TPageValue bytes(uint16_t(value + itemSize));
  leaf->UpdateReference(entryNo, bytes.Bytes);
  leaf->SetIsDirty(true);
  PutIndexPage(leaf);
}

void TZIXBTreePageIndex::AddNewPageItem(int32_t sessionID, int32_t itemSize, int32_t pageNo) {
  if (FRootPageNo == -1) throw EZIXException(20118, "Index error: invalid page number");
  // When the append is refused, the insert descends from the root as usual.
  if (AppendAfterFoundEntry(sessionID, itemSize, pageNo)) return;
  InsertPageEntry(sessionID, itemSize, pageNo);
}

bool TZIXBTreePageIndex::AppendAfterFoundEntry(int32_t sessionID, int32_t itemSize, int32_t pageNo) {
  // With no remembered entry, or an item size a 16-bit value cannot hold, the caller falls back to
  // a descent.
  if (!FFound || itemSize <= 0 || itemSize > MaxPageValue) return false;
  const int32_t foundPageNo = FFound->PageNo;
  const TZIXKeyPathItem* item = FoundLeafItem(sessionID, foundPageNo);
  // Appending keeps page-number order only when the new page is above the remembered one and that
  // entry is the leaf's last.
  if (item == nullptr || pageNo <= foundPageNo) return false;
  std::unique_ptr<TZIXBTreePage> leaf = GetIndexPage(sessionID, item->PageNo);
  TPageKey key(pageNo);
  TPageValue value{uint16_t(itemSize)};
  // AppendLeafEntryHere may still refuse, for example when the leaf has no room; then nothing was
  // written and false sends the caller to InsertPageEntry.
  const bool appended = LeafHoldsFoundEntry(*leaf, *item, foundPageNo) && item->EntryNo + 1 == leaf->EntryCount() &&
                        leaf->AppendLeafEntryHere(key.Bytes, value.Bytes);
  PutIndexPage(leaf);
  if (!appended) return false;
  TZIXKeyPath position;
  position.Assign(FFound->Position);
  TZIXKeyPathItem& leafItem = position.Items[size_t(position.Count - 1)];
  // The remembered path moves to the new entry and counts it, so LeafHoldsFoundEntry matches the
  // leaf's new entry count on the next call.
  ++leafItem.EntryNo;
  ++leafItem.EntryCount;
  // The shape change comes before the new position is remembered, so the position is noted after
  // the change, not before it.
  NoteShapeChange();
  NoteFoundPosition(sessionID, pageNo, position);
  return true;
}

void TZIXBTreePageIndex::InsertPageEntry(int32_t sessionID, int32_t itemSize, int32_t pageNo) {
  // A value of 0 or above 65535 cannot be stored in the 16-bit reference, so the insert is refused
  // before the tree changes.
  if (itemSize <= 0 || itemSize > MaxPageValue) throw EZIXException(20106, "Cannot add data item to page. Page is full");
  NoteShapeChange();
  std::unique_ptr<TZIXBTreePage> root = GetIndexPage(sessionID, FRootPageNo);
  TPageKey key(pageNo);
  TPageValue value{uint16_t(itemSize)};
  TZIXKeyPath keyPath;
  root->InsertLeafEntry(sessionID, key.Bytes, value.Bytes, keyPath);
  PutIndexPage(root);
  // The next page a copy adds most often follows this one: its entry is
  // appended after this one's without a descent. A path that ends on a
  // node (a split) names no entry, which the leaf's check refuses.
  if (keyPath.Count > 0) NoteFoundPosition(sessionID, pageNo, keyPath);
}

// newItemCount > 0 writes that count, a negative one subtracts itemSize from the stored value, and
// 0 removes the entry. For example, stored 5 with itemSize 2 and newItemCount -1 leaves 3; stored
// 2 with itemSize 2 leaves 0 and the entry goes.
void TZIXBTreePageIndex::DeletePageItem(int32_t sessionID, int32_t itemSize, int32_t pageNo, int32_t newItemCount) {
  if (FRootPageNo == -1) throw EZIXException(20110, "Invalid page number");
  // A delete of rows gives each record page's new count in turn: it is
  // written on the visit of the leaf that finds the entry standing.
  if (newItemCount > 0 && newItemCount <= MaxPageValue && SetFoundEntryValue(sessionID, pageNo, uint16_t(newItemCount)))
    return;
  TZIXKeyPath position;
  // Without a remembered entry the page is searched; a page with no entry raises.
  if (!FindPageEntry(sessionID, pageNo, position)) throw EZIXException(20111, "Invalid page number");
  // A new count that leaves items on the page is written without the old
  // one (a record page's delete gives it): one visit of the leaf less.
  const uint16_t storedValue = newItemCount > 0 ? 0 : GetPageValue(sessionID, position);
  int32_t value = newItemCount;
  if (newItemCount < 0) {
    // Taking more than the page holds would wrap the count: the counts no
    // longer match the pages.
    if (storedValue == 0 || itemSize > storedValue) throw EZIXException(20112, "Index error: page is empty");
    value = storedValue - itemSize;
  }
  if (value > MaxPageValue) throw EZIXException(20106, "Cannot add data item to page. Page is full");
  if (value != 0) {
    SetPageValue(sessionID, position, uint16_t(value));
    return;
  }
  NoteShapeChange();
  std::unique_ptr<TZIXBTreePage> root = GetIndexPage(sessionID, FRootPageNo);
  TPageKey key(pageNo);
  // The delete is given the stored value as the entry's reference, which is why it is read
  // whenever newItemCount is not positive.
  TPageValue reference(storedValue);
  TZIXKeyPath keyPath;
  root->DeleteLeafEntry(sessionID, key.Bytes, reference.Bytes, keyPath);
  PutIndexPage(root);
}

bool TZIXBTreePageIndex::FindPageEntry(int32_t sessionID, int32_t pageNo, TZIXKeyPath& position) {
  // The remembered path is copied only after the leaf confirms it; otherwise it is dropped before
  // the search, and the search result is remembered instead.
  if (FoundEntryStands(sessionID, pageNo)) {
    position.Assign(FFound->Position);
    return true;
  }
  FFound.reset();
  if (!GetPosition(sessionID, pageNo, position)) return false;
  NoteFoundEntry(sessionID, pageNo, position, position.Items[size_t(position.Count - 1)].EntryNo);
  return true;
}

void TZIXBTreePageIndex::NoteFoundEntry(int32_t sessionID, int32_t pageNo, const TZIXKeyPath& leafPosition,
                                        int32_t entryNo) {
  // The stamp records what must still match for the path to be reused; the given entryNo replaces
  // the one the path ends on.
  FFound = TFoundEntry{sessionID, pageNo, FRootPageNo, FShape, LPageManager->ViewGeneration(), {}};
  FFound->Position.Assign(leafPosition);
  FFound->Position.Items[size_t(leafPosition.Count - 1)].EntryNo = entryNo;
}

TZIXKeyPathItem* TZIXBTreePageIndex::FoundLeafItem(int32_t sessionID, int32_t pageNo) {
  // Any difference in session, page, root, shape or view generation makes the remembered path
  // unusable.
  if (!FFound || FFound->SessionID != sessionID || FFound->PageNo != pageNo || FFound->RootPageNo != FRootPageNo ||
      FFound->Shape != FShape || FFound->ViewGeneration != LPageManager->ViewGeneration())
    return nullptr;
  TZIXKeyPath& position = FFound->Position;
  if (position.Count <= 0 || position.Count > ZIXKeyPathCapacity) return nullptr;
  return &position.Items[size_t(position.Count - 1)];
}

bool TZIXBTreePageIndex::LeafHoldsFoundEntry(const TZIXBTreePage& leaf, const TZIXKeyPathItem& item, int32_t pageNo) {
  // An equal entry count and the same page number at the entry show that no insert or delete has
  // moved entries in the leaf since the path was kept.
  return leaf.IsLeaf() && leaf.EntryCount() == item.EntryCount && item.EntryNo >= 0 &&
         item.EntryNo < leaf.EntryCount() && PageNoAt(leaf, item.EntryNo) == pageNo;
}

bool TZIXBTreePageIndex::FoundEntryStands(int32_t sessionID, int32_t pageNo) {
  const TZIXKeyPathItem* item = FoundLeafItem(sessionID, pageNo);
  if (item == nullptr) return false;
  std::unique_ptr<TZIXBTreePage> leaf = GetIndexPage(sessionID, item->PageNo);
  const bool stands = LeafHoldsFoundEntry(*leaf, *item, pageNo);
  PutIndexPage(leaf);
  return stands;
}

bool TZIXBTreePageIndex::SetFoundEntryValue(int32_t sessionID, int32_t pageNo, uint16_t value) {
  const TZIXKeyPathItem* item = FoundLeafItem(sessionID, pageNo);
  if (item == nullptr) return false;
  std::unique_ptr<TZIXBTreePage> leaf = GetIndexPage(sessionID, item->PageNo);
  const bool stands = LeafHoldsFoundEntry(*leaf, *item, pageNo);
  if (stands) {
    TPageValue bytes(value);
    leaf->UpdateReference(item->EntryNo, bytes.Bytes);
    leaf->SetIsDirty(true);
  }
  PutIndexPage(leaf);
  // The search that follows a miss need not look at the leaf again.
  if (!stands) FFound.reset();
  return stands;
}

bool TZIXBTreePageIndex::PageAfterFoundEntry(int32_t sessionID, int32_t pageNo, int32_t& nextPageNo) {
  TZIXKeyPathItem* item = FoundLeafItem(sessionID, pageNo);
  if (item == nullptr) return false;
  std::unique_ptr<TZIXBTreePage> leaf = GetIndexPage(sessionID, item->PageNo);
  // The leaf's entries are in page-number order: the one after pageNo's is
  // the next page of the whole tree.
  const bool stands = LeafHoldsFoundEntry(*leaf, *item, pageNo) && item->EntryNo + 1 < leaf->EntryCount();
  if (stands) {
    nextPageNo = PageNoAt(*leaf, item->EntryNo + 1);
    // The remembered entry moves to the page returned, so a scan's next call again reads only this
    // leaf.
    ++item->EntryNo;
    FFound->PageNo = nextPageNo;
  }
  PutIndexPage(leaf);
  return stands;
}

// ---------------------------------------------------------------------------
// Record pages

int64_t TZIXBTreeRecordPageIndex::RoomLimit(int32_t) { return FMaxRecordsOnPage; }

// The walk check with -1 rejects only a negative page number.
bool TZIXBTreeRecordPageIndex::GetFirstRecordPage(int32_t sessionID, int32_t& pageNo) {
  TZIXKeyPath position;
  if (!GetFirstPosition(sessionID, position)) return false;
  pageNo = GetPageNo(sessionID, position);
  CheckWalkStep(-1, pageNo, true);
  return true;
}

bool TZIXBTreeRecordPageIndex::GetRecordPageBeyond(int32_t sessionID, int32_t pageNo, bool next,
                                                   int32_t& beyondPageNo) {
  // A scan in page-number order steps from the page this gave last.
  if (next && PageAfterFoundEntry(sessionID, pageNo, beyondPageNo)) {
    CheckWalkStep(pageNo, beyondPageNo, next);
    return true;
  }
  TZIXKeyPath position;
  TPageKey key(pageNo);
  // Searches strictly above or below pageNo, so pageNo itself need not have an entry.
  const bool found = OnRoot(sessionID, next ? 20100 : 20102, [&](TZIXBTreePage& root) {
    return root.FindByCondition(sessionID, next, key.Bytes, next ? scGreater : scLower, position);
  });
  if (!found) return false;
  beyondPageNo = GetPageNo(sessionID, position);
  CheckWalkStep(pageNo, beyondPageNo, next);
  // Remembering the forward result lets the scan's next step use PageAfterFoundEntry.
  if (next) NoteFoundPosition(sessionID, beyondPageNo, position);
  return true;
}

bool TZIXBTreeRecordPageIndex::GetLastRecordPage(int32_t sessionID, int32_t& pageNo) {
  TZIXKeyPath position;
  if (!GetLastPosition(sessionID, position)) return false;
  pageNo = GetPageNo(sessionID, position);
  CheckWalkStep(-1, pageNo, false);
  return true;
}

// recNo counts from 0 across the pages in page order. With values 3 and 5, recNo 4 passes the
// first (total 3 ≤ 4) and stops at the second (total 8): recNoOnPage = 4 - (8 - 5) = 1. A negative
// recNo or one past every record raises.
void TZIXBTreeRecordPageIndex::GetRecordByRecNo(int32_t sessionID, int64_t recNo, int32_t& pageNo,
                                                int32_t& recNoOnPage) {
  TZIXKeyPath position;
  bool found = false;
  if (recNo >= 0 && GetFirstPosition(sessionID, position)) {
    int64_t total = 0;
    VisitEntries(sessionID, position, true, false, [&](int32_t entryPageNo, uint16_t value) {
      total += value;
      if (total <= recNo) return true;
      pageNo = entryPageNo;
      recNoOnPage = int32_t(recNo - (total - value));
      found = true;
      return false;
    });
  }
  if (!found) throw EZIXException(20113, "Cannot set RecNo greater than RecordCount");
}

// Walks backward from the page's entry, skipping its own, to sum the records of every earlier
// page; with counts 3 and 5 before it and recNoOnPage 2, recNo is 10.
void TZIXBTreeRecordPageIndex::GetRecNoByRecord(int32_t sessionID, int32_t pageNo, int32_t recNoOnPage,
                                                int64_t& recNo) {
  TZIXKeyPath position;
  if (!GetPosition(sessionID, pageNo, position)) throw EZIXException(20114, "Invalid page number");
  int64_t before = 0;
  VisitEntries(sessionID, position, false, true, [&](int32_t, uint16_t value) {
    before += value;
    return true;
  });
  recNo = before + recNoOnPage;
}

// The sum of every entry's value must equal the stored record count; an empty tree sums to 0.
void TZIXBTreeRecordPageIndex::Validate(int32_t sessionID, int64_t storedRecordCount) {
  TZIXKeyPath position;
  int64_t total = 0;
  if (GetFirstPosition(sessionID, position))
    VisitEntries(sessionID, position, true, false, [&](int32_t, uint16_t value) {
      total += value;
      return true;
    });
  if (total != storedRecordCount)
    throw EZIXException(20292,
                        "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, "
                        "MostUpdated.RecordCount=%d",
                        {total, storedRecordCount});
}

// ---------------------------------------------------------------------------
// Small-BLOB pages

int64_t TZIXBTreeBlobPageIndex::RoomLimit(int32_t newItemSize) {
  // The limit subtracts the new item's size and 2 further bytes from the page's data size.
  return int64_t(LPageManager->PageDataSize()) - 2 - newItemSize;
}

// -1 when the page has no entry in the index.
int32_t TZIXBTreeBlobPageIndex::GetBlobPageAllocatedSpace(int32_t sessionID, int32_t pageNo) {
  TZIXKeyPath position;
  if (!GetPosition(sessionID, pageNo, position)) return -1;
  return GetPageValue(sessionID, position);
}
