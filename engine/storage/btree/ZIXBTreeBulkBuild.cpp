#include "engine/storage/btree/ZIXBTreeBulkBuild.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/storage/btree/ZIXBTree.h"
#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

// "Index error": a bulk build asked of a tree that already holds entries.
constexpr int32_t BulkBuildOfFilledTreeError = 20026;

}  // namespace

TZIXBTreeBulkBuild::TZIXBTreeBulkBuild(TZIXBTreeRecordIndex& index, int32_t sessionID)
    : FIndex(index), FSessionID(sessionID) {
  TZIXRecordKeyRef& key = *index.KeyRef();
  FShortKeySize = key.FShortKeySize;
  FReferenceSize = key.FReferenceSize;
  FFullKeySize = key.HasComparedCutParts() ? key.FFullKeySize : 0;
  FEntrySize = size_t(FShortKeySize) + size_t(FReferenceSize) + size_t(FFullKeySize);
}

bool TZIXBTreeBulkBuild::CanBuild(TZIXBTreeRecordIndex& index, int32_t sessionID) {
  if (index.RootPageNo() == -1 || index.KeyRef() == nullptr) return false;
  std::unique_ptr<TZIXBTreePage> root = index.GetIndexPage(sessionID, index.RootPageNo());
  const int32_t shortKeySize = index.KeyRef()->FShortKeySize;
  // Nodes of fewer than two entries could not narrow a level.
  const bool nodesNarrow =
      root->GetPageDataSize() - root->EntriesOffset() >= 2 * (shortKeySize + int32_t(ZIXRecordReferenceSize));
  const bool empty = root->IsRoot() && root->IsLeaf() && root->EntryCount() == 0 && !root->HasSuffixes() &&
                     root->PagePrefixSize() == 0 && root->KeyPrefixSize() == shortKeySize && nodesNarrow &&
                     index.KeyRef()->FReferenceSize == ZIXRecordReferenceSize;
  TZIXBTreePage::PutIndexPage(root);
  return empty;
}

void TZIXBTreeBulkBuild::Reserve(int64_t count) {
  if (count <= 0) return;
  FEntries.Reserve(size_t(count) * FEntrySize);
  FOrder.reserve(size_t(count));
}

void TZIXBTreeBulkBuild::Add(const uint8_t* recordBuffer, const TZIXPageItemID& recordID) {
  TZIXRecordKeyRef& key = *FIndex.KeyRef();
  uint8_t* entry = FEntries.Append(FEntrySize);
  key.MakeShortKeyFromRecordBuffer(recordBuffer, entry);
  StoreValue(entry + FShortKeySize, recordID);
  if (FFullKeySize > 0) key.MakeFullKeyFromRecordBuffer(recordBuffer, entry + FShortKeySize + FReferenceSize);
  FOrder.push_back(uint32_t(FOrder.size()));
}

bool TZIXBTreeBulkBuild::Before(uint32_t entry1, uint32_t entry2) const {
  TZIXRecordKeyRef& key = *FIndex.KeyRef();
  // The leaves' order: short keys, a tie on a cut column settled by the
  // full keys (a tie elsewhere is a tie there too), then the record IDs.
  int32_t order = key.CompareShortKeys(ShortKey(entry1), ShortKey(entry2), false, FSessionID, nullptr, nullptr);
  if (order == 0 && FFullKeySize > 0) order = key.CompareFullKeys(FullKey(entry1), FullKey(entry2));
  if (order == 0) order = TZIXBTreeKeyRef::CompareReferences(Reference(entry1), Reference(entry2), FReferenceSize);
  return order < 0;
}

std::vector<int32_t> TZIXBTreeBulkBuild::PageSizes(int64_t count, int32_t perPage) {
  const int64_t pages = (count + perPage - 1) / perPage;
  std::vector<int32_t> sizes(size_t(pages), int32_t(count / pages));
  for (int64_t i = 0; i < count % pages; ++i) ++sizes[size_t(i)];
  return sizes;
}

void TZIXBTreeBulkBuild::InitPage(TZIXBTreePage& page, bool leaf) const {
  page.Init();
  page.SetIsLeaf(leaf);
  page.SetHasKeys(true);
  page.SetKeyPrefixSize(uint16_t(FShortKeySize));
}

void TZIXBTreeBulkBuild::PutNodeEntry(TZIXBTreePage& page, int32_t position, const TChild& child,
                                      bool emptyKey) const {
  uint8_t* entry = page.GetPKey(position);
  if (emptyKey)
    std::memset(entry, 0, size_t(FShortKeySize));
  else
    std::memcpy(entry, ShortKey(child.KeyOf), size_t(FShortKeySize));
  StoreValue(entry + FShortKeySize, child.PageNo);
}

namespace {

// Each page of a level links to the one before it once that one is known.
void ChainAfter(std::unique_ptr<TZIXBTreePage>& previous, TZIXBTreePage& page) {
  if (!previous) return;
  previous->SetRightPageNo(page.GetPageNo());
  page.SetLeftPageNo(previous->GetPageNo());
  previous->SetIsDirty(true);
  TZIXBTreePage::PutIndexPage(previous);
}

}  // namespace

void TZIXBTreeBulkBuild::WriteLeaves(int32_t perPage, std::vector<TChild>& children) {
  std::unique_ptr<TZIXBTreePage> previous;
  size_t next = 0;
  for (int32_t size : PageSizes(Count(), perPage)) {
    std::unique_ptr<TZIXBTreePage> page = FIndex.AddIndexPage(FSessionID);
    InitPage(*page, true);
    children.push_back({page->GetPageNo(), FOrder[next]});
    for (int32_t position = 0; position < size; ++position, ++next)
      std::memcpy(page->GetPKey(position), ShortKey(FOrder[next]), size_t(FShortKeySize + FReferenceSize));
    page->SetEntryCount(uint16_t(size));
    page->SetIsDirty(true);
    ChainAfter(previous, *page);
    previous = std::move(page);
  }
  TZIXBTreePage::PutIndexPage(previous);
}

void TZIXBTreeBulkBuild::WriteNodes(int32_t perPage, std::vector<TChild>& children) {
  std::vector<TChild> parents;
  std::unique_ptr<TZIXBTreePage> previous;
  size_t next = 0;
  for (int32_t size : PageSizes(int64_t(children.size()), perPage)) {
    std::unique_ptr<TZIXBTreePage> page = FIndex.AddIndexPage(FSessionID);
    InitPage(*page, false);
    parents.push_back({page->GetPageNo(), children[next].KeyOf});
    for (int32_t position = 0; position < size; ++position, ++next)
      PutNodeEntry(*page, position, children[next], next == 0);
    page->SetEntryCount(uint16_t(size));
    page->SetIsDirty(true);
    ChainAfter(previous, *page);
    previous = std::move(page);
  }
  TZIXBTreePage::PutIndexPage(previous);
  children = std::move(parents);
}

bool TZIXBTreeBulkBuild::SuggestedOrderHolds() const {
  // Entries in strictly rising order are distinct: as many as there are,
  // each below their count, they are every entry once.
  if (FSuggested.size() != FOrder.size()) return false;
  for (size_t at = 0; at < FSuggested.size(); ++at)
    if (FSuggested[at] >= FOrder.size() || (at > 0 && !Before(FSuggested[at - 1], FSuggested[at]))) return false;
  return true;
}

void TZIXBTreeBulkBuild::Build() {
  if (SuggestedOrderHolds())
    FOrder.swap(FSuggested);
  else
    std::sort(FOrder.begin(), FOrder.end(),
              [this](uint32_t entry1, uint32_t entry2) { return Before(entry1, entry2); });
  FSuggested.clear();
  if (!CanBuild(FIndex, FSessionID))
    throw EZIXException(BulkBuildOfFilledTreeError, "Index error: the tree to build is not empty");
  std::unique_ptr<TZIXBTreePage> root = FIndex.GetIndexPage(FSessionID, FIndex.RootPageNo());
  const int32_t room = root->GetPageDataSize() - root->EntriesOffset();
  const int32_t leafEntries = room / (FShortKeySize + FReferenceSize);
  const int32_t nodeEntries = room / (FShortKeySize + int32_t(ZIXNodeReferenceSize));
  if (Count() <= leafEntries) {
    for (int32_t position = 0; position < int32_t(Count()); ++position)
      std::memcpy(root->GetPKey(position), ShortKey(FOrder[size_t(position)]),
                  size_t(FShortKeySize + FReferenceSize));
    root->SetEntryCount(uint16_t(Count()));
  } else {
    std::vector<TChild> children;
    WriteLeaves(leafEntries, children);
    while (int64_t(children.size()) > nodeEntries) WriteNodes(nodeEntries, children);
    root->SetIsLeaf(false);
    for (size_t position = 0; position < children.size(); ++position)
      PutNodeEntry(*root, int32_t(position), children[position], position == 0);
    root->SetEntryCount(uint16_t(children.size()));
  }
  root->SetIsDirty(true);
  TZIXBTreePage::PutIndexPage(root);
}
