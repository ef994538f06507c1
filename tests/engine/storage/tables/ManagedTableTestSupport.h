// A table whose managers are the storage core's own: the records live in
// memory (the B-tree tests' record manager), the field, index and
// constraint managers are the real ones, and every change goes through
// the index manager as a table data object drives it.
//
// Use:
//   TManagedTable table;                         // 256 data bytes per page
//   table.AddField("A", aftInteger);
//   table.Layout();
//   int32_t indexID = table.CreateIndex({{"A"}}, /*unique*/ true, "BY_A");
//   TZIXPageItemID id = table.Insert(record);    // then table.Pages.ApplyChanges(0)
//   table.Update(id, changed);  table.Delete(id);
//   EXPECT_TRUE(table.IndexesMatchModel({indexID}));
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "tests/engine/storage/btree/RecordIndexTestSupport.h"

// A table whose indexes the index manager keeps; every change goes through
// the manager and commits session 0, as a table data object drives it.
class TManagedTable : public TRecordIndexTestTable {
 public:
  explicit TManagedTable(uint16_t pageDataSize = 256) : TRecordIndexTestTable(pageDataSize) {
    FConstraintManager = MakeOwned<TZIXBaseConstraintManager>(this);
  }

  TZIXBaseIndexManager& Manager() { return IndexManager(); }
  TZIXBaseConstraintManager& Constraints() { return *FConstraintManager; }

  int32_t CreateIndex(const std::vector<TIndexColumnSpec>& columns, bool unique = false, const std::string& name = "IDX") {
    std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef(columns);
    indexDef->FName = name;
    indexDef->FUnique = unique;
    TTableRecordCursor cursor(Session0(), *this);
    int32_t indexID = Manager().CreateIndex(&cursor, *indexDef);
    Pages.ApplyChanges(Session);
    return indexID;
  }

  TZIXPageItemID Insert(const TBytes& record) {
    TZIXPageItemID recordID = NextRecordID();
    Store(record, recordID);
    ++Records().FTableState;
    TTableRecordCursor cursor(Session0(), *this);
    cursor.Stand(recordID, record);
    try {
      Manager().InsertRecord(cursor);
    } catch (...) {
      Erase(recordID);
      throw;
    }
    ++Records().FRecordCount;
    return recordID;
  }

  void Update(const TZIXPageItemID& recordID, const TBytes& record) {
    TBytes old = Record(recordID);
    TTableRecordCursor cursor(Session0(), *this);
    cursor.Stand(recordID, record);
    std::memcpy(cursor.FEditRecordBuffer, old.data(), old.size());
    Manager().UpdateRecord(cursor, true);
    Store(record, recordID);
    ++Records().FTableState;
    try {
      Manager().UpdateRecord(cursor, false);
    } catch (...) {
      Store(old, recordID);  // the table puts the old record back
      throw;
    }
  }

  // The cursor's record buffer holds stale values: the manager reads the
  // stored record first.
  void Delete(const TZIXPageItemID& recordID) {
    TTableRecordCursor cursor(Session0(), *this);
    cursor.Stand(recordID, NewRecord());
    Manager().DeleteRecord(cursor);
    Erase(recordID);
    --Records().FRecordCount;
    ++Records().FTableState;
  }

  TZIXBTreeRecordIndex& Index(int32_t indexID) {
    return static_cast<TZIXBTreeRecordIndex&>(*Manager().OpenIndex(indexID));
  }

  // The record IDs in the order a model sorts them: by the index's full
  // keys, then by record ID.
  std::vector<TZIXPageItemID> ModelOrder(int32_t indexID) {
    TZIXBTreeRecordIndex& index = Index(indexID);
    std::vector<TZIXPageItemID> ids = RecordIDs();
    std::stable_sort(ids.begin(), ids.end(), [&](const TZIXPageItemID& a, const TZIXPageItemID& b) {
      int32_t order = index.CompareRecordBuffersByIndex(Record(a).data(), Record(b).data(), index.KeyRef()->GetPartCount());
      return order < 0;
    });
    return ids;
  }

  ::testing::AssertionResult IndexesMatchModel(const std::vector<int32_t>& indexIDs) {
    for (int32_t indexID : indexIDs) {
      if (IndexOrder(Index(indexID)) != ModelOrder(indexID))
        return ::testing::AssertionFailure() << "index " << indexID << " differs from the model";
    }
    if (Pages.TakenPageCount() != 0) return ::testing::AssertionFailure() << "pages not given back";
    return ::testing::AssertionSuccess();
  }

 private:
  TZIXPageItemID NextRecordID() {
    for (int32_t n = 0;; ++n) {
      TZIXPageItemID id{n / RecordsPerPage, uint16_t(n % RecordsPerPage)};
      if (!Records().Records.count(TBTreeTestRecordManager::Key(id))) return id;
    }
  }
};

