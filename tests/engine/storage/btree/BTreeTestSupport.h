// What the B-tree tests share: a table whose records live in memory (so
// that ties on cut string columns can read full keys), index definitions,
// a tree over the in-memory page store, and the checker of every invariant
// a tree keeps. The engine-wide helpers (error codes, whether an order
// satisfies a search condition) come with it.
//
// Use:
//   TBTreeTestTable table;
//   table.AddField("A", aftInteger);
//   table.AddField("S", aftString, 12);
//   table.Layout();
//   TZIXRecordKeyRef keyRef;
//   keyRef.Assign(*MakeIndexDef({{"A", true}, {"S", false, true, 4}}), &table);
//   keyRef.FReferenceSize = ZIXRecordReferenceSize;
//   TBTreeTestTree tree(keyRef, 120);          // 120 data bytes per page
//   std::vector<uint8_t> record = table.NewRecord();
//   table.SetInt(record, 0, 7);
//   TZIXPageItemID id = table.Store(record, {3, 1});
//   tree.Insert(table.ShortKey(keyRef, record), id);
//   EXPECT_TRUE(CheckBTree(tree));             // after every step
//
// Every step of the tree commits the session, so that the checker also
// sees that the pages allocated are exactly the pages of the tree.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/btree/ZIXBTree.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Exceptions.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/pages/MemoryPageStore.h"

// The step errors of record indexes.
inline constexpr TZIXPositionStepErrors RecordIndexNextErrors{20069, 20070};
inline constexpr TZIXPositionStepErrors RecordIndexPriorErrors{20069, 20071};

using TBytes = std::vector<uint8_t>;

inline TBytes RecordIDBytes(const TZIXPageItemID& id) {
  TBytes bytes(sizeof(TZIXPageItemID));
  StoreValue(bytes.data(), id);
  return bytes;
}

inline TBytes PageKeyBytes(int32_t pageNo) {
  TBytes bytes(sizeof(int32_t));
  StoreValue(bytes.data(), pageNo);
  return bytes;
}

inline TBytes PageValueBytes(uint16_t value) {
  TBytes bytes(sizeof(uint16_t));
  StoreValue(bytes.data(), value);
  return bytes;
}

// One stored entry of a page.
struct TBTreeEntry {
  TBytes Key;
  TBytes Reference;
};

// Entries of a page-number tree: a leaf's (page number, value), a node's
// (separator, child page).
inline TBTreeEntry PageLeafEntry(int32_t key, uint16_t value) { return {PageKeyBytes(key), PageValueBytes(value)}; }
inline TBTreeEntry PageNodeEntry(int32_t key, int32_t childPageNo) { return {PageKeyBytes(key), PageKeyBytes(childPageNo)}; }

// Records by ID, read back as the table's record manager reads them.
class TBTreeTestRecordManager : public TZIXBaseRecordManager {
 public:
  void Empty(int32_t) override { Records.clear(); }
  bool AddRecord(int32_t, const uint8_t*, TZIXPageItemID&) override { return false; }
  bool UpdateRecord(int32_t, const uint8_t*, const TZIXPageItemID&) override { return false; }
  bool DeleteRecord(int32_t, TZIXPageItemID&) override { return false; }
  void GetRecordBuffer(int32_t, TZIXNavigationInfo& navigationInfo) override {
    ++ReadCount;
    auto found = Records.find(Key(navigationInfo.RecordID));
    if (navigationInfo.GetRecordMode != grmCurrent || found == Records.end()) {
      navigationInfo.GetRecordResult = grrError;
      return;
    }
    std::memcpy(navigationInfo.RecordBuffer, found->second.data(), found->second.size());
    navigationInfo.GetRecordResult = grrOK;
  }
  int32_t CompareRecordID(const TZIXPageItemID& a, const TZIXPageItemID& b) override {
    return TZIXBTreeKeyRef::CompareReferences(RecordIDBytes(a).data(), RecordIDBytes(b).data(), 6);
  }
  int64_t GetApproximateRecNo(int32_t, const TZIXPageItemID&) override { return 0; }

  static std::pair<int32_t, uint16_t> Key(const TZIXPageItemID& id) {
    return {int32_t(id.PageNo), uint16_t(id.PageItemNo)};  // copies: the fields are packed
  }

  std::map<std::pair<int32_t, uint16_t>, TBytes> Records;
  int32_t ReadCount = 0;
};

// Fields and records of a test table, built value by value over the
// table's field definitions.
class TTestRecordMaker {
 public:
  virtual ~TTestRecordMaker() = default;
  virtual TZIXFieldDefs& FieldDefs() = 0;

  TZIXFieldDef* AddField(const std::string& name, TZIXAdvancedFieldType type, int32_t size = 0) {
    TZIXFieldDef* field = FieldDefs().AddCreated();
    field->FName = name;
    field->FObjectID = FieldDefs().GetCount();
    field->SetFieldDefDataType(type, size);
    return field;
  }
  // A record whose every field is NULL.
  TBytes NewRecord() {
    TBytes record(size_t(FieldDefs().GetMemoryRecordBufferSize()), 0);
    for (int32_t fieldNo = 0; fieldNo < FieldDefs().GetCount(); ++fieldNo) SetNullFlag(true, fieldNo, record.data());
    return record;
  }
  void SetInt(TBytes& record, int32_t fieldNo, int32_t value) {
    StoreValue(record.data() + FieldDefs().GetDef(fieldNo)->FMemoryOffset, value);
    SetNullFlag(false, fieldNo, record.data());
  }
  void SetText(TBytes& record, int32_t fieldNo, const std::string& text) {
    const TZIXFieldDef& field = *FieldDefs().GetDef(fieldNo);
    uint8_t* data = record.data() + field.FMemoryOffset;
    std::memset(data, 0, size_t(field.FMemoryDataSize));
    std::memcpy(data, text.data(), std::min(text.size(), size_t(field.FMemoryDataSize - 1)));
    SetNullFlag(false, fieldNo, record.data());
  }
  void SetNull(TBytes& record, int32_t fieldNo) { SetNullFlag(true, fieldNo, record.data()); }
};

// Records over field definitions someone else keeps (a table's).
class TDefsRecordMaker : public TTestRecordMaker {
 public:
  // The maker only reads them (AddField is for makers that own theirs).
  explicit TDefsRecordMaker(const TZIXFieldDefs& fieldDefs) : FDefs(fieldDefs) {}
  TZIXFieldDefs& FieldDefs() override { return const_cast<TZIXFieldDefs&>(FDefs); }

 private:
  const TZIXFieldDefs& FDefs;
};

class TBTreeTestTable : public TZIXTableData, public TTestRecordMaker {
 public:
  TBTreeTestTable() {
    FRecordManager = std::make_unique<TBTreeTestRecordManager>();
    FFieldManager = MakeOwned<TZIXBaseFieldManager>(this);
  }

  TZIXFieldDefs& FieldDefs() override { return FFieldManager->FFieldDefs.Edit(); }
  TBTreeTestRecordManager& Records() { return static_cast<TBTreeTestRecordManager&>(*FRecordManager); }

  void Layout() { FieldDefs().RecalcFieldOffsets(); }

  TZIXPageItemID Store(const TBytes& record, const TZIXPageItemID& id) {
    Records().Records[TBTreeTestRecordManager::Key(id)] = record;
    return id;
  }
  void Erase(const TZIXPageItemID& id) { Records().Records.erase(TBTreeTestRecordManager::Key(id)); }

  TBytes ShortKey(TZIXRecordKeyRef& keyRef, const TBytes& record) {
    TBytes key(size_t(keyRef.FShortKeySize), 0);
    keyRef.MakeShortKeyFromRecordBuffer(record.data(), key.data());
    return key;
  }

  int64_t GetBitmapRecordCount(int32_t) override { return 0; }
  int64_t GetBitmapRecNoByRecordID(const TZIXPageItemID&) override { return 0; }
  TZIXPageItemID GetRecordIDByBitmapRecNo(int64_t) override { return {0, 0}; }
  int64_t GetBitmapRecNoByIndexPosition(int32_t, const TZIXKeyPath&) override { return 0; }
  void GetIndexPositionByBitmapRecNo(int32_t, int64_t, TZIXKeyPath&) override {}
  int32_t GetNewObjectID() override { return ++LastObjectID; }

  int32_t LastObjectID = 1000;
};

struct TIndexColumnSpec {
  std::string FieldName;
  bool Descending = false;
  bool CaseInsensitive = false;
  int32_t MaxIndexedSize = 20;
};

inline std::unique_ptr<TZIXIndexDef> MakeIndexDef(const std::vector<TIndexColumnSpec>& columns) {
  auto indexDef = std::make_unique<TZIXIndexDef>();
  indexDef->FName = "IDX";
  indexDef->SetColumnCount(int32_t(columns.size()));
  for (size_t columnNo = 0; columnNo < columns.size(); ++columnNo) {
    TZIXIndexColumn& column = indexDef->GetIndexColumn(int32_t(columnNo));
    column.FFieldName = columns[columnNo].FieldName;
    column.FDescending = columns[columnNo].Descending;
    column.FCaseInsensitive = columns[columnNo].CaseInsensitive;
    column.FMaxIndexedSize = columns[columnNo].MaxIndexedSize;
  }
  return indexDef;
}

// A tree over an in-memory page store, one session, committed after every
// operation.
class TBTreeTestTree {
 public:
  static constexpr int32_t Session = 0;

  TBTreeTestTree(TZIXBTreeKeyRef& keyRef, uint16_t pageDataSize) : Store(pageDataSize), KeyRef(keyRef) {
    std::unique_ptr<TZIXBTreePage> root = TZIXBTreePage::AddIndexPage(&Store, &KeyRef, Session);
    root->InitAsRoot();
    root->SetIsDirty(true);
    RootPageNo = root->GetPageNo();
    TZIXBTreePage::PutIndexPage(root);
    Store.ApplyChanges(Session);
  }

  std::unique_ptr<TZIXBTreePage> Page(int32_t pageNo) {
    return TZIXBTreePage::GetIndexPage(&Store, &KeyRef, Session, pageNo);
  }
  std::unique_ptr<TZIXBTreePage> Root() { return Page(RootPageNo); }

  void Insert(const TBytes& key, const TBytes& reference) {
    std::unique_ptr<TZIXBTreePage> root = Root();
    TZIXKeyPath keyPath;
    root->InsertLeafEntry(Session, key.data(), reference.data(), keyPath);
    TZIXBTreePage::PutIndexPage(root);
    Store.ApplyChanges(Session);
  }
  void Insert(const TBytes& key, const TZIXPageItemID& id) { Insert(key, RecordIDBytes(id)); }

  bool Delete(const TBytes& key, const TBytes& reference) {
    std::unique_ptr<TZIXBTreePage> root = Root();
    TZIXKeyPath keyPath;
    bool deleted = root->DeleteLeafEntry(Session, key.data(), reference.data(), keyPath);
    TZIXBTreePage::PutIndexPage(root);
    Store.ApplyChanges(Session);
    return deleted;
  }
  bool Delete(const TBytes& key, const TZIXPageItemID& id) { return Delete(key, RecordIDBytes(id)); }

  bool FindByCondition(bool first, const TBytes& key, TZIXSearchCondition condition, TZIXKeyPath& position) {
    std::unique_ptr<TZIXBTreePage> root = Root();
    position.Clear();
    bool found = root->FindByCondition(Session, first, key.data(), condition, position);
    TZIXBTreePage::PutIndexPage(root);
    return found;
  }
  bool Step(TZIXKeyPath& position, bool forward) {
    std::unique_ptr<TZIXBTreePage> root = Root();
    bool moved = forward ? root->GetNextPosition(Session, position, RecordIndexNextErrors)
                         : root->GetPriorPosition(Session, position, RecordIndexPriorErrors);
    TZIXBTreePage::PutIndexPage(root);
    return moved;
  }
  // The entry a position stands on.
  TBTreeEntry EntryAt(const TZIXKeyPath& position) {
    const TZIXKeyPathItem& leafItem = position.Items[size_t(position.Count - 1)];
    std::unique_ptr<TZIXBTreePage> leaf = Page(leafItem.PageNo);
    const uint8_t* key = leaf->GetPKey(leafItem.EntryNo);
    TBTreeEntry entry{TBytes(key, key + leaf->KeyPrefixSize()),
                      TBytes(leaf->GetPReference(leafItem.EntryNo),
                             leaf->GetPReference(leafItem.EntryNo) + leaf->ReferenceSize())};
    TZIXBTreePage::PutIndexPage(leaf);
    return entry;
  }

  // Hand-made trees: a new empty non-root leaf, and a page's content.
  int32_t NewPage() {
    std::unique_ptr<TZIXBTreePage> page = TZIXBTreePage::AddIndexPage(&Store, &KeyRef, Session);
    page->InitAsRoot();
    page->SetIsRoot(false);
    int32_t pageNo = page->GetPageNo();
    TZIXBTreePage::PutIndexPage(page);
    Store.ApplyChanges(Session);
    return pageNo;
  }
  void WritePage(int32_t pageNo, bool isLeaf, int32_t leftPageNo, int32_t rightPageNo,
                 const std::vector<TBTreeEntry>& entries) {
    std::unique_ptr<TZIXBTreePage> page = Page(pageNo);
    page->SetIsLeaf(isLeaf);
    page->SetLeftPageNo(leftPageNo);
    page->SetRightPageNo(rightPageNo);
    page->SetEntryCount(0);
    for (size_t entryNo = 0; entryNo < entries.size(); ++entryNo)
      page->Controller().InsertEntry(entries[entryNo].Key.data(), entries[entryNo].Reference.data(),
                                     int32_t(entryNo));
    page->SetIsDirty(true);
    TZIXBTreePage::PutIndexPage(page);
    Store.ApplyChanges(Session);
  }

  // Page numbers per level, the root first, each level in key order.
  std::vector<std::vector<int32_t>> Levels() {
    std::vector<std::vector<int32_t>> levels;
    CollectLevels(RootPageNo, 0, levels);
    return levels;
  }
  int32_t Depth() { return int32_t(Levels().size()); }

  TMemoryPageStore Store;
  TZIXBTreeKeyRef& KeyRef;
  int32_t RootPageNo = -1;

 private:
  void CollectLevels(int32_t pageNo, size_t depth, std::vector<std::vector<int32_t>>& levels) {
    if (levels.size() <= depth) levels.emplace_back();
    levels[depth].push_back(pageNo);
    std::unique_ptr<TZIXBTreePage> page = Page(pageNo);
    if (!page->IsLeaf())
      for (int32_t entryNo = 0; entryNo < page->EntryCount(); ++entryNo)
        CollectLevels(page->ChildPageNo(entryNo), depth + 1, levels);
    TZIXBTreePage::PutIndexPage(page);
  }
};

// Checks every invariant of a committed tree and gives its leaf entries in
// order: leaves sorted by (key, reference) and all on one level; every
// level chained both ways in key order with -1 at its ends; in nodes, the
// key of entry i >= 1 a lower bound of child i and an upper bound of child
// i - 1; only the root flagged as root; no page over its data size and no
// empty page but an empty root leaf; the root where it was; every page
// given back and every allocated page part of the tree.
class TBTreeChecker {
 public:
  explicit TBTreeChecker(TBTreeTestTree& tree) : TBTreeChecker(tree.Store, tree.KeyRef, tree.RootPageNo) {}
  // Any tree whose pages alone fill a memory page store, such as a record
  // index's.
  TBTreeChecker(TMemoryPageStore& store, TZIXBTreeKeyRef& keyRef, int32_t rootPageNo)
      : FStore(store), FKeyRef(keyRef), FRootPageNo(rootPageNo) {}

  ::testing::AssertionResult Check(std::vector<TBTreeEntry>* entries = nullptr) {
    FProblems.str("");
    FEntries.clear();
    FLevels.clear();
    FSeen.clear();
    FLeafDepth = -1;
    Visit(FRootPageNo, 0);
    CheckChains();
    CheckOrder();
    if (FStore.TakenPageCount() != 0) Problem() << "pages not given back: " << FStore.TakenPageCount();
    if (int32_t(FSeen.size()) != FStore.GetPageCount())
      Problem() << "tree has " << FSeen.size() << " pages, the store " << FStore.GetPageCount();
    if (entries) *entries = FEntries;
    if (FProblems.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << FProblems.str();
  }

 private:
  struct TRange {
    int32_t First = -1;  // indexes into FEntries; First > Last: no entries
    int32_t Last = -2;
  };

  std::ostream& Problem() { return FProblems << "\n  "; }

  std::unique_ptr<TZIXBTreePage> Page(int32_t pageNo) {
    return TZIXBTreePage::GetIndexPage(&FStore, &FKeyRef, TBTreeTestTree::Session, pageNo);
  }

  int32_t CompareKeys(const TBytes& key1, const TBytes& key2) {
    return FKeyRef.CompareShortKeys(key1.data(), key2.data(), false, TBTreeTestTree::Session, nullptr, nullptr);
  }

  TRange Visit(int32_t pageNo, size_t depth) {
    if (!FSeen.insert(pageNo).second) {
      Problem() << "page " << pageNo << " reached twice";
      return {};
    }
    if (FLevels.size() <= depth) FLevels.emplace_back();
    FLevels[depth].push_back(pageNo);
    std::unique_ptr<TZIXBTreePage> page = Page(pageNo);
    CheckHeader(*page, depth);
    TRange range;
    if (page->IsLeaf()) {
      if (FLeafDepth == -1) FLeafDepth = int32_t(depth);
      if (FLeafDepth != int32_t(depth)) Problem() << "leaf " << pageNo << " on level " << depth;
      range.First = int32_t(FEntries.size());
      for (int32_t entryNo = 0; entryNo < page->EntryCount(); ++entryNo) {
        const uint8_t* key = page->GetPKey(entryNo);
        const uint8_t* reference = page->GetPReference(entryNo);
        FEntries.push_back({TBytes(key, key + page->KeyPrefixSize()),
                            TBytes(reference, reference + page->ReferenceSize())});
      }
      range.Last = int32_t(FEntries.size()) - 1;
    } else {
      range = VisitChildren(*page, depth);
    }
    TZIXBTreePage::PutIndexPage(page);
    return range;
  }

  TRange VisitChildren(TZIXBTreePage& page, size_t depth) {
    TRange range;
    std::vector<TBytes> separators;
    for (int32_t entryNo = 0; entryNo < page.EntryCount(); ++entryNo)
      separators.emplace_back(page.GetPKey(entryNo), page.GetPKey(entryNo) + page.KeyPrefixSize());
    std::vector<int32_t> children;
    for (int32_t entryNo = 0; entryNo < page.EntryCount(); ++entryNo) children.push_back(page.ChildPageNo(entryNo));
    TRange previous;
    for (size_t entryNo = 0; entryNo < children.size(); ++entryNo) {
      TRange child = Visit(children[entryNo], depth + 1);
      if (entryNo == 0) range.First = child.First;
      range.Last = child.Last;
      if (entryNo > 0 && child.First <= child.Last && CompareKeys(separators[entryNo], FEntries[size_t(child.First)].Key) > 0)
        Problem() << "separator " << entryNo << " of page " << page.GetPageNo() << " above its child's first key";
      if (entryNo > 0 && previous.First <= previous.Last &&
          CompareKeys(FEntries[size_t(previous.Last)].Key, separators[entryNo]) > 0)
        Problem() << "separator " << entryNo << " of page " << page.GetPageNo() << " below its left child's last key";
      previous = child;
    }
    return range;
  }

  void CheckHeader(TZIXBTreePage& page, size_t depth) {
    int32_t pageNo = page.GetPageNo();
    if (page.IsRoot() != (depth == 0)) Problem() << "page " << pageNo << " root flag " << page.IsRoot();
    if (page.KeyPrefixSize() != FKeyRef.FShortKeySize) Problem() << "page " << pageNo << " key size";
    if (page.HasSuffixes() || page.PagePrefixSize() != 0) Problem() << "page " << pageNo << " suffixes or prefix";
    if (page.EntriesOffset() + page.EntryCount() * page.EntrySize() > page.GetPageDataSize())
      Problem() << "page " << pageNo << " over its data size";
    if (page.EntryCount() == 0 && !(depth == 0 && page.IsLeaf())) Problem() << "page " << pageNo << " empty";
  }

  void CheckChains() {
    for (size_t depth = 0; depth < FLevels.size(); ++depth) {
      const std::vector<int32_t>& level = FLevels[depth];
      for (size_t position = 0; position < level.size(); ++position) {
        std::unique_ptr<TZIXBTreePage> page = Page(level[position]);
        int32_t expectedLeft = position == 0 ? -1 : level[position - 1];
        int32_t expectedRight = position + 1 == level.size() ? -1 : level[position + 1];
        if (page->LeftPageNo() != expectedLeft || page->RightPageNo() != expectedRight)
          Problem() << "page " << level[position] << " links " << page->LeftPageNo() << "/" << page->RightPageNo()
                    << ", expected " << expectedLeft << "/" << expectedRight;
        TZIXBTreePage::PutIndexPage(page);
      }
    }
  }

  void CheckOrder() {
    for (size_t entryNo = 1; entryNo < FEntries.size(); ++entryNo) {
      const TBTreeEntry &previous = FEntries[entryNo - 1], &entry = FEntries[entryNo];
      int32_t result = FKeyRef.CompareShortKeys(previous.Key.data(), entry.Key.data(), true,
                                                TBTreeTestTree::Session, previous.Reference.data(),
                                                entry.Reference.data());
      if (result == 0)
        result = TZIXBTreeKeyRef::CompareReferences(previous.Reference.data(), entry.Reference.data(),
                                                    FKeyRef.FReferenceSize);
      if (result > 0) Problem() << "leaf entries " << entryNo - 1 << " and " << entryNo << " out of order";
    }
  }

  TMemoryPageStore& FStore;
  TZIXBTreeKeyRef& FKeyRef;
  int32_t FRootPageNo;
  std::ostringstream FProblems;
  std::vector<TBTreeEntry> FEntries;
  std::vector<std::vector<int32_t>> FLevels;
  std::set<int32_t> FSeen;
  int32_t FLeafDepth = -1;
};

inline ::testing::AssertionResult CheckBTree(TBTreeTestTree& tree, std::vector<TBTreeEntry>* entries = nullptr) {
  return TBTreeChecker(tree).Check(entries);
}
