// What the record index tests share: a table whose records live in memory
// with record indexes over an in-memory page store, driven the way the
// storage core will drive them, and a cursor over the table's records that
// stands where the dataset layer's cursor will fill a new index.
//
// Use:
//   TRecordIndexTestTable table;              // 256 data bytes per page: deep trees
//   table.AddField("A", aftInteger);
//   table.AddField("S", aftString, 12);
//   table.Layout();
//   TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}, {"S", false, false, 4}}, /*unique*/ true);
//   TBytes record = table.NewRecord();
//   table.SetInt(record, 0, 7);
//   std::optional<TZIXPageItemID> id = table.Insert(record);   // nullopt: a unique index refused it
//   table.Update(*id, changed);  table.Delete(*id);
//   std::vector<TZIXPageItemID> ids = table.IndexOrder(index); // the leaves, left to right
//
// Records get the lowest free record ID of the sequence {0,0} .. {0,4},
// {1,0} ..., so that a freed ID is handed out again and physical order is
// not insertion order. Every change of the table commits session 0.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "tests/engine/TestCursor.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"

// A cursor over the records of a test table in physical (record ID) order,
// standing before the first record when made. Maintenance calls take their
// record buffers and record ID from it.
class TTableRecordCursor : public TZIXTestCursor {
 public:
  TTableRecordCursor(TZIXBaseSession& session, TBTreeTestTable& table)
      : TZIXTestCursor(session, table.FTableName), FTable(table) {
    FFieldDefs.Edit().Assign(table.FieldDefs());
    Open();
    FEditRecordBuffer = AllocateRecordBuffer();
  }

  TZIXGetRecordResult GetRecordBuffer(TZIXGetRecordMode mode) override {
    const auto& records = FTable.Records().Records;
    auto key = TBTreeTestRecordManager::Key(CurrentRecordID);
    auto found = records.end();
    if (mode == grmNext) found = FirstPosition ? records.begin() : LastPosition ? records.end() : records.upper_bound(key);
    if (mode == grmCurrent) found = records.find(key);
    if (mode == grmPrior && !FirstPosition) {
      auto after = LastPosition ? records.end() : records.lower_bound(key);
      found = after == records.begin() ? records.end() : std::prev(after);
    }
    if (found == records.end()) {
      if (mode == grmPrior) InternalFirst(); else InternalLast();
      return mode == grmPrior ? grrBOF : grrEOF;
    }
    FirstPosition = LastPosition = false;
    CurrentRecordID = TZIXPageItemID{found->first.first, found->first.second};
    std::memcpy(FCurrentRecordBuffer, found->second.data(), found->second.size());
    return grrOK;
  }

  // The cursor stands on a record with these values.
  void Stand(const TZIXPageItemID& recordID, const TBytes& record) {
    CurrentRecordID = recordID;
    FirstPosition = LastPosition = false;
    std::memcpy(FCurrentRecordBuffer, record.data(), record.size());
  }

 private:
  TBTreeTestTable& FTable;
};

class TRecordIndexTestTable : public TBTreeTestTable {
 public:
  static constexpr int32_t Session = 0;
  static constexpr int32_t RecordsPerPage = 5;

  explicit TRecordIndexTestTable(uint16_t pageDataSize = 256)
      : Pages(pageDataSize), TemporaryPages(pageDataSize), FSession(Session) {
    FTableName = "T";
    FPageManager = &Pages;
    FIndexManager = MakeOwned<TZIXBaseIndexManager>(this, &TemporaryPages);
    FSavedOpener = TableCursorOpener;
    TableCursorOpener = &OpenCursor;
  }
  ~TRecordIndexTestTable() override { TableCursorOpener = FSavedOpener; }

  // A new index over the table's records; unique, primary or temporary on
  // request. Its object ID is its number from 1.
  TZIXBTreeRecordIndex& AddIndex(const std::vector<TIndexColumnSpec>& columns, bool unique = false,
                                 bool fill = true) {
    std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef(columns);
    indexDef->FObjectID = int32_t(Indexes.size()) + 1;
    indexDef->FUnique = unique;
    auto index = std::make_unique<TZIXBTreeRecordIndex>(FIndexManager.get());
    TTableRecordCursor cursor(FSession, *this);
    index->CreateIndex(fill ? &cursor : nullptr, *indexDef);
    Commit(index->FIndexDef->FTemporary ? TemporaryPages : Pages);
    Indexes.push_back(std::move(index));
    return *Indexes.back();
  }

  // Stores a new record and enters it in every index; nothing changes when
  // a unique index already holds its key.
  std::optional<TZIXPageItemID> Insert(const TBytes& record) {
    for (auto& index : Indexes)
      if (!index->CanInsertRecord(Session, record.data())) return std::nullopt;
    TZIXPageItemID recordID = FreeRecordID();
    Store(record, recordID);
    TTableRecordCursor cursor(FSession, *this);
    cursor.Stand(recordID, record);
    for (auto& index : Indexes) index->InsertRecord(cursor);
    Commit(Pages);
    return recordID;
  }

  // Changes a record as the storage core does: the indexes are told before
  // and after the new values are stored. False, changing nothing, when a
  // unique index refuses the new key.
  bool Update(const TZIXPageItemID& recordID, const TBytes& record) {
    TBytes old = Records().Records.at(TBTreeTestRecordManager::Key(recordID));
    for (auto& index : Indexes)
      if (!index->CanUpdateRecord(Session, old.data(), record.data())) return false;
    TTableRecordCursor cursor(FSession, *this);
    cursor.Stand(recordID, record);
    std::memcpy(cursor.FEditRecordBuffer, old.data(), old.size());
    for (auto& index : Indexes) index->UpdateRecord(cursor, true);
    Store(record, recordID);
    for (auto& index : Indexes) index->UpdateRecord(cursor, false);
    Commit(Pages);
    return true;
  }

  void Delete(const TZIXPageItemID& recordID) {
    TTableRecordCursor cursor(FSession, *this);
    cursor.Stand(recordID, Records().Records.at(TBTreeTestRecordManager::Key(recordID)));
    for (auto& index : Indexes) index->DeleteRecord(cursor);
    Erase(recordID);
    Commit(Pages);
  }

  const TBytes& Record(const TZIXPageItemID& recordID) {
    return Records().Records.at(TBTreeTestRecordManager::Key(recordID));
  }

  // The record IDs of an index's leaf entries, left to right, read page by
  // page without the index's own stepping.
  std::vector<TZIXPageItemID> IndexOrder(TZIXBTreeRecordIndex& index) {
    std::vector<TZIXPageItemID> ids;
    for (const TBTreeEntry& entry : Entries(index)) ids.push_back(LoadValue<TZIXPageItemID>(entry.Reference.data()));
    return ids;
  }
  std::vector<TBTreeEntry> Entries(TZIXBTreeRecordIndex& index) {
    std::vector<TBTreeEntry> entries;
    std::unique_ptr<TZIXBTreePage> page = index.GetIndexPage(Session, index.RootPageNo());
    while (!page->IsLeaf()) {
      std::unique_ptr<TZIXBTreePage> child = index.GetIndexPage(Session, page->ChildPageNo(0));
      TZIXBTreePage::PutIndexPage(page);
      page = std::move(child);
    }
    for (;;) {
      for (int32_t entryNo = 0; entryNo < page->EntryCount(); ++entryNo)
        entries.push_back({TBytes(page->GetPKey(entryNo), page->GetPKey(entryNo) + page->KeyPrefixSize()),
                           TBytes(page->GetPReference(entryNo), page->GetPReference(entryNo) + 6)});
      if (page->RightPageNo() == -1) break;
      std::unique_ptr<TZIXBTreePage> right = index.GetIndexPage(Session, page->RightPageNo());
      TZIXBTreePage::PutIndexPage(page);
      page = std::move(right);
    }
    TZIXBTreePage::PutIndexPage(page);
    return entries;
  }

  // Every record ID in physical order.
  std::vector<TZIXPageItemID> RecordIDs() {
    std::vector<TZIXPageItemID> ids;
    for (const auto& [key, record] : Records().Records) ids.push_back({key.first, key.second});
    return ids;
  }

  TZIXBTreeRecordIndex* FindIndex(int32_t indexID) {
    for (auto& index : Indexes)
      if (index->FIndexDef->FObjectID == indexID) return index.get();
    return nullptr;
  }

  // Index positions are numbered through the index's entries per page.
  int64_t GetBitmapRecNoByIndexPosition(int32_t indexID, const TZIXKeyPath& indexPos) override {
    return indexPos.GetBitmapRecNoByIndexPosition(FindIndex(indexID)->GetMaxEntriesPerPage());
  }
  void GetIndexPositionByBitmapRecNo(int32_t indexID, int64_t recordNo, TZIXKeyPath& indexPos) override {
    indexPos.FillItemsByBitmapRecNo(recordNo, FindIndex(indexID)->GetMaxEntriesPerPage());
  }

  TZIXBaseSession& Session0() { return FSession; }
  TZIXBaseIndexManager& IndexManager() { return *FIndexManager; }

  TMemoryPageStore Pages;
  TMemoryPageStore TemporaryPages;
  std::vector<std::unique_ptr<TZIXBTreeRecordIndex>> Indexes;

 private:
  static std::unique_ptr<TZIXCursor> OpenCursor(TZIXCursor& cursor, TZIXTableData& tableData) {
    return std::make_unique<TTableRecordCursor>(*cursor.FSession, static_cast<TBTreeTestTable&>(tableData));
  }

  static void Commit(TMemoryPageStore& store) { store.ApplyChanges(Session); }

  TZIXPageItemID FreeRecordID() {
    for (int32_t n = 0;; ++n) {
      TZIXPageItemID id{n / RecordsPerPage, uint16_t(n % RecordsPerPage)};
      if (!Records().Records.count(TBTreeTestRecordManager::Key(id))) return id;
    }
  }

  TZIXTestSession FSession;
  TZIXTableCursorOpener FSavedOpener = nullptr;
};
