// The index manager: definitions and open indexes, temporary indexes,
// maintenance that changes every index or none, and navigation.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "engine/storage/btree/ZIXBTreeChangeJournal.h"
#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "tests/engine/storage/tables/ManagedTableTestSupport.h"

namespace {

// Persian letters (windows-1256) and Latin letters in both cases, so that
// case folding and the collation both decide the order.
std::string RandomText(std::mt19937& random) {
  static const uint8_t letters[] = {0xC7, 0xC8, 0x81, 0xCA, 0xD3, 0xE1, 'a', 'A', 'b', 'B', 'z'};
  std::string text(size_t(1 + random() % 12), ' ');
  for (char& c : text) c = char(letters[random() % sizeof(letters)]);
  return text;
}

// A table with a unique index on A, a descending one on B and a
// case-insensitive one on the first 4 bytes of S.
struct TThreeIndexTable {
  explicit TThreeIndexTable(uint16_t pageDataSize = 256) : table(pageDataSize) {
    table.AddField("A", aftInteger);
    table.AddField("B", aftInteger);
    table.AddField("S", aftString, 30);
    table.Layout();
    indexIDs.push_back(table.CreateIndex({{"A"}}, true, "BY_A"));
    indexIDs.push_back(table.CreateIndex({{"B", true}}, false, "BY_B"));
    indexIDs.push_back(table.CreateIndex({{"S", false, true, 4}}, false, "BY_S"));
  }
  // count records with A = 0, step, 2 * step ..., committed.
  std::vector<TZIXPageItemID> Fill(int32_t count, uint32_t seed, int32_t step = 1) {
    std::mt19937 random(seed);
    std::vector<TZIXPageItemID> ids;
    for (int32_t n = 0; n < count; ++n) ids.push_back(table.Insert(Make(n * step, random)));
    table.Pages.ApplyChanges(0);
    return ids;
  }
  TBytes Make(int32_t a, std::mt19937& random) {
    TBytes record = table.NewRecord();
    table.SetInt(record, 0, a);
    if (random() % 10 != 0) table.SetInt(record, 1, int32_t(random() % 50) - 25);  // some NULLs
    table.SetText(record, 2, RandomText(random));
    return record;
  }

  TManagedTable table;
  std::vector<int32_t> indexIDs;
};

}  // namespace

TEST(ZIXIndexManager, RandomChangesKeepEveryIndexInTheModelsOrder) {
  TThreeIndexTable t;
  std::mt19937 random(23);
  int32_t nextA = 0;
  std::vector<TZIXPageItemID> live;
  int32_t offsetA = t.table.FieldDefs().GetDef(0)->FMemoryOffset;
  for (int i = 0; i < 2000; ++i) {
    live.push_back(t.table.Insert(t.Make(nextA++, random)));
    t.table.Pages.ApplyChanges(0);
  }
  for (int step = 0; step < 5000; ++step) {
    size_t at = live.empty() ? 0 : size_t(random() % live.size());
    switch (live.empty() ? 0 : random() % 3) {
      case 0:
        live.push_back(t.table.Insert(t.Make(nextA++, random)));
        break;
      case 1:
        // A quarter of the updates keep the unique key.
        t.table.Update(live[at], t.Make(random() % 4 == 0 ? LoadValue<int32_t>(t.table.Record(live[at]).data() + offsetA)
                                                          : nextA++,
                                        random));
        break;
      default:
        t.table.Delete(live[at]);
        live.erase(live.begin() + int64_t(at));
    }
    t.table.Pages.ApplyChanges(0);
    if (step % 1000 == 999) {
      ASSERT_TRUE(t.table.IndexesMatchModel(t.indexIDs)) << step;
    }
  }
  ASSERT_TRUE(t.table.IndexesMatchModel(t.indexIDs));
  for (int32_t indexID : t.indexIDs) {
    const TZIXIndexDef& def =
        *static_cast<const TZIXIndexDef*>(t.table.Manager().FIndexDefs->GetDefByObjectId(indexID));
    EXPECT_EQ(def.FTableState, 7000) << "one count per insert, update and delete";
  }
}

// A read that fails at any point of a change of the three indexes: the
// change is undone in every index, with or without the session's pages
// being thrown away afterwards.
TEST(ZIXIndexManager, AFailingReadChangesNoIndex) {
  enum TOp { opInsert, opUpdate, opDelete };
  for (TOp op : {opInsert, opUpdate, opDelete}) {
    for (bool cancel : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "op " << op << (cancel ? ", cancelled" : ", undone in place"));
      TThreeIndexTable t(128);
      std::vector<TZIXPageItemID> ids = t.Fill(60, 5, 2);
      std::mt19937 random(6);
      t.table.Pages.SetCacheCapacity(0);  // every page taken is read
      int failures = 0;
      for (int32_t n = 1;; ++n) {
        t.table.Pages.FailReadAt(n);
        TBytes record = t.Make(1001 + n, random);
        try {
          if (op == opInsert) t.table.Insert(record);
          if (op == opUpdate) t.table.Update(ids[size_t(n) % ids.size()], record);
          if (op == opDelete) t.table.Delete(ids[size_t(n) % ids.size()]);
        } catch (const EZIXException&) {
          ++failures;
          if (cancel)
            t.table.Pages.CancelChanges(0);
          else
            t.table.Pages.ApplyChanges(0);
          ASSERT_TRUE(t.table.IndexesMatchModel(t.indexIDs)) << "read " << n;
          continue;
        }
        t.table.Pages.FailReadAt(0);
        t.table.Pages.ApplyChanges(0);
        ASSERT_TRUE(t.table.IndexesMatchModel(t.indexIDs));
        break;
      }
      EXPECT_GT(failures, 3) << "faults reached more than the first index";
    }
  }
}

// A table of one integer column and a B-tree on it, its pages of
// pageDataSize bytes.
struct TIntegerKeyTree {
  explicit TIntegerKeyTree(uint16_t pageDataSize) {
    table.AddField("A", aftInteger);
    table.Layout();
    keyRef.Assign(*MakeIndexDef({{"A"}}), &table);
    keyRef.FReferenceSize = ZIXRecordReferenceSize;
    tree = std::make_unique<TBTreeTestTree>(keyRef, pageDataSize);
  }
  TBTreeTestTable table;
  TZIXRecordKeyRef keyRef;
  std::unique_ptr<TBTreeTestTree> tree;
};

// The tree alone: a read failing at any step of an insert or a delete
// that splits or merges pages leaves a sound tree with its old entries;
// on pages of a few entries and on pages with room to spare past them
// (bytes the undo does not restore).
TEST(ZIXIndexManager, ATreeStaysSoundWhenItsChangeFailsAtAnyStep) {
  for (uint16_t pageDataSize : {uint16_t(64), uint16_t(160)})
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "page " << pageDataSize << (cancel ? ", cancelled" : ", undone in place"));
    TIntegerKeyTree fixture(pageDataSize);
    TBTreeTestTable& table = fixture.table;
    TZIXRecordKeyRef& keyRef = fixture.keyRef;
    TBTreeTestTree& tree = *fixture.tree;
    for (int32_t value = 0; value < 120; value += 2) {
      TBytes record = table.NewRecord();
      table.SetInt(record, 0, value);
      tree.Insert(table.ShortKey(keyRef, record), table.Store(record, {value, 0}));
    }
    tree.Store.SetCacheCapacity(0);
    for (int32_t value = 1; value < 120; value += 7) {
      TBytes record = table.NewRecord();
      table.SetInt(record, 0, value);
      table.Store(record, {value, 0});
      for (bool insert : {true, false}) {
        TBytes key = table.ShortKey(keyRef, insert ? record : table.Records().Records.begin()->second);
        TZIXPageItemID id = insert ? TZIXPageItemID{value, 0} : TZIXPageItemID{table.Records().Records.begin()->first.first, 0};
        std::vector<TBTreeEntry> before;
        ASSERT_TRUE(CheckBTree(tree, &before));
        for (int32_t n = 1;; ++n) {
          tree.Store.FailReadAt(n);
          std::unique_ptr<TZIXBTreePage> root;
          bool failed = false;
          try {
            root = tree.Root();
            TZIXKeyPath keyPath;
            if (insert)
              root->InsertLeafEntry(0, key.data(), RecordIDBytes(id).data(), keyPath);
            else
              root->DeleteLeafEntry(0, key.data(), RecordIDBytes(id).data(), keyPath);
          } catch (const EZIXException&) {
            failed = true;
          }
          TZIXBTreePage::PutIndexPage(root);
          if (!failed) {
            tree.Store.FailReadAt(0);
            tree.Store.ApplyChanges(0);
            break;
          }
          if (cancel) tree.Store.CancelChanges(0); else tree.Store.ApplyChanges(0);
          std::vector<TBTreeEntry> after;
          ASSERT_TRUE(CheckBTree(tree, &after)) << "read " << n << (insert ? " of an insert" : " of a delete");
          ASSERT_EQ(after.size(), before.size());
        }
        if (!insert) table.Erase(id);
        ASSERT_TRUE(CheckBTree(tree));
      }
    }
  }
}

// Rows deleted one after another, between inserts and updates that split
// and merge leaves, in changes applied only now and then: a delete that
// goes straight to the leaf the last one reached (most of them here) takes
// the same entry as a descent from the root would, and never one of a
// leaf that left the tree.
TEST(ZIXIndexManager, DeletesOnTheLastLeafKeepEveryIndexInTheModelsOrder) {
  TThreeIndexTable t(128);
  std::mt19937 random(31);
  int32_t nextA = 0;
  std::vector<TZIXPageItemID> live;
  for (int32_t n = 0; n < 1500; ++n) live.push_back(t.table.Insert(t.Make(nextA++, random)));
  t.table.Pages.ApplyChanges(0);
  const int64_t shortcutsBefore = TZIXBTreeRecordIndex::LastLeafDeletes();
  for (int32_t step = 0; step < 3000; ++step) {
    const uint32_t kind = random() % 10;
    if (kind < 6 && !live.empty()) {
      // A run of neighbouring rows, as a statement's delete takes them.
      size_t at = size_t(random() % live.size());
      for (uint32_t run = 1 + random() % 12; run > 0 && at < live.size(); --run) {
        t.table.Delete(live[at]);
        live.erase(live.begin() + int64_t(at));
      }
    } else if (kind < 8 || live.empty()) {
      for (uint32_t run = 1 + random() % 8; run > 0; --run) live.push_back(t.table.Insert(t.Make(nextA++, random)));
    } else {
      const size_t at = size_t(random() % live.size());
      t.table.Update(live[at], t.Make(nextA++, random));
    }
    if (random() % 8 == 0) t.table.Pages.ApplyChanges(0);
    if (step % 500 == 499) {
      ASSERT_TRUE(t.table.IndexesMatchModel(t.indexIDs)) << step;
    }
  }
  t.table.Pages.ApplyChanges(0);
  ASSERT_TRUE(t.table.IndexesMatchModel(t.indexIDs));
  EXPECT_GT(TZIXBTreeRecordIndex::LastLeafDeletes() - shortcutsBefore, 1000) << "most deletes went to the last leaf";
}

// 1,500 rows of A 0 to 1,499 in order, B in runs of 60 equal values, the
// changes applied: the rows' ids in A's order.
std::vector<TZIXPageItemID> InsertRowsWithRunsOfEqualB(TThreeIndexTable& t, std::mt19937& random) {
  std::vector<TZIXPageItemID> rows;
  for (int32_t n = 0; n < 1500; ++n) {
    TBytes record = t.Make(n, random);
    t.table.SetInt(record, 1, -(n / 60));
    rows.push_back(t.table.Insert(record));
  }
  t.table.Pages.ApplyChanges(0);
  return rows;
}

// A delete that runs through the rows in the order of integer keys takes
// each entry on the leaf about where it took the last one: over long runs
// of equal keys (the descending index on B) and a unique key, with rows
// kept between, updates that move other rows' entries, and changes
// applied now and then, every index keeps the model's order.
TEST(ZIXIndexManager, DeletesInTheOrderOfIntegerKeysWithEqualKeysKeepEveryIndexInTheModelsOrder) {
  TThreeIndexTable t(128);
  std::mt19937 random(47);
  std::vector<TZIXPageItemID> rows = InsertRowsWithRunsOfEqualB(t, random);
  const int64_t shortcutsBefore = TZIXBTreeRecordIndex::LastLeafDeletes();
  int32_t nextA = 1500;
  int64_t deletes = 0;
  for (size_t at = 0; at < rows.size(); ++at) {
    const uint32_t kind = random() % 10;
    if (kind < 7) {
      t.table.Delete(rows[at]);
      ++deletes;
    } else if (kind == 7 && at + 1 < rows.size()) {
      // A row ahead of the run moves to another key, as often as not an
      // equal one of its neighbours.
      const size_t ahead = at + 1 + random() % std::min<size_t>(rows.size() - at - 1, 40);
      TBytes record = t.Make(nextA++, random);
      t.table.SetInt(record, 1, -int32_t((ahead + random() % 3) / 60));
      t.table.Update(rows[ahead], record);
    }
    if (random() % 50 == 0) t.table.Pages.ApplyChanges(0);
    if (at % 300 == 299) {
      ASSERT_TRUE(t.table.IndexesMatchModel(t.indexIDs)) << at;
    }
  }
  t.table.Pages.ApplyChanges(0);
  ASSERT_TRUE(t.table.IndexesMatchModel(t.indexIDs));
  // The string index's cut keys never take that way.
  EXPECT_GT(TZIXBTreeRecordIndex::LastLeafDeletes() - shortcutsBefore, deletes / 2)
      << "most deletes of the integer indexes went to the last leaf";
}

// A delete of the first rows in key order (as "WHERE id <= n" takes them)
// takes each leaf's first entry in turn: on the leaf the last one left,
// as a descent would, until the leaf is half empty and merges; every
// index keeps the model's order.
TEST(ZIXIndexManager, ADeleteFromTheLowestKeyOnTakesEachLeafsFirstEntryOnTheLastLeaf) {
  TThreeIndexTable t(128);
  std::mt19937 random(53);
  std::vector<TZIXPageItemID> rows = InsertRowsWithRunsOfEqualB(t, random);
  const int64_t shortcutsBefore = TZIXBTreeRecordIndex::LastLeafDeletes();
  const int64_t deletes = int64_t(rows.size()) * 2 / 3;
  for (int64_t at = 0; at < deletes; ++at) {
    t.table.Delete(rows[size_t(at)]);
    if (at % 250 == 249) {
      ASSERT_TRUE(t.table.IndexesMatchModel(t.indexIDs)) << at;
    }
  }
  t.table.Pages.ApplyChanges(0);
  ASSERT_TRUE(t.table.IndexesMatchModel(t.indexIDs));
  // Both integer indexes reach their entries in order; the string index's
  // cut keys never take that way.
  EXPECT_GT(TZIXBTreeRecordIndex::LastLeafDeletes() - shortcutsBefore, deletes)
      << "the deletes of the integer indexes went to the last leaf";
  // The rest, in no order: each descent from the root still finds its
  // entry under the separators those deletes left.
  std::vector<TZIXPageItemID> rest(rows.begin() + deletes, rows.end());
  std::shuffle(rest.begin(), rest.end(), random);
  for (const TZIXPageItemID& id : rest) t.table.Delete(id);
  t.table.Pages.ApplyChanges(0);
  EXPECT_TRUE(t.table.IndexesMatchModel(t.indexIDs));
}

// A change's undo image of a leaf is the part of it in use: deleting a
// key from a leaf of a few entries copies those, not the whole page.
TEST(ZIXIndexManager, AChangeKeepsTheLeafOnlyAsFarAsItIsFilled) {
  TIntegerKeyTree fixture(4000);
  TBTreeTestTable& table = fixture.table;
  TZIXRecordKeyRef& keyRef = fixture.keyRef;
  TBTreeTestTree& tree = *fixture.tree;
  std::vector<std::pair<TBytes, TZIXPageItemID>> entries;
  for (int32_t value = 0; value < 5; ++value) {
    TBytes record = table.NewRecord();
    table.SetInt(record, 0, value);
    entries.emplace_back(table.ShortKey(keyRef, record), table.Store(record, {value, 0}));
    tree.Insert(entries.back().first, entries.back().second);
  }
  const int64_t images = TZIXBTreeChangeJournal::ImagesKept();
  const int64_t bytes = TZIXBTreeChangeJournal::ImageBytesKept();
  ASSERT_TRUE(tree.Delete(entries[2].first, RecordIDBytes(entries[2].second)));
  EXPECT_EQ(TZIXBTreeChangeJournal::ImagesKept(), images + 1);
  const int64_t kept = TZIXBTreeChangeJournal::ImageBytesKept() - bytes;
  EXPECT_GT(kept, 5 * int64_t(ZIXRecordReferenceSize));
  EXPECT_LT(kept, 400) << "five entries and the headers, of a page of 4,000 bytes";
  ASSERT_TRUE(CheckBTree(tree));
}

TEST(ZIXIndexManager, DeletingAGoneRecordChangesNoIndex) {
  TThreeIndexTable t;
  TZIXPageItemID gone = t.Fill(2, 3).back();
  TBytes goneRecord = t.table.Record(gone);
  t.table.Erase(gone);  // deleted by the record manager, the indexes not told
  TTableRecordCursor cursor(t.table.Session0(), t.table);
  cursor.Stand(gone, goneRecord);
  t.table.Manager().DeleteRecord(cursor);
  for (int32_t indexID : t.indexIDs) {
    std::vector<TZIXPageItemID> order = t.table.IndexOrder(t.table.Index(indexID));
    EXPECT_EQ(order.size(), 2u) << "no entry removed";
  }
}

TEST(ZIXIndexManager, OpensCreatesDropsAndEmpties) {
  TThreeIndexTable t;
  t.Fill(30, 4);
  TZIXBaseIndexManager& manager = t.table.Manager();
  EXPECT_EQ(t.indexIDs, (std::vector<int32_t>{1001, 1002, 1003})) << "object IDs from the table data";
  EXPECT_EQ(manager.OpenIndex(1002), manager.OpenIndex(1002)) << "kept open";

  // An index added to a filled table holds every record.
  int32_t late = t.table.CreateIndex({{"B"}, {"A"}}, false, "LATE");
  EXPECT_EQ(t.table.IndexOrder(t.table.Index(late)), t.table.ModelOrder(late));

  manager.EmptyIndex(0, late);
  EXPECT_EQ(manager.FindOpenIndex(late), nullptr) << "emptying closes";
  EXPECT_TRUE(t.table.IndexOrder(t.table.Index(late)).empty());
  int32_t pagesBefore = t.table.Pages.GetPageCount();
  manager.DropIndex(0, late);
  t.table.Pages.ApplyChanges(0);
  EXPECT_LT(t.table.Pages.GetPageCount(), pagesBefore);
  EXPECT_EQ(NativeErrorOf([&] { manager.OpenIndex(late); }), 20018);
  EXPECT_EQ(manager.FIndexDefs->GetCount(), 3);

  // A unique index over repeated keys cannot be built and leaves no definition.
  TZIXIndexDef duplicates;
  duplicates.SetColumnCount(1);
  duplicates.GetIndexColumn(0).FFieldName = "B";
  duplicates.FUnique = true;
  TTableRecordCursor cursor(t.table.Session0(), t.table);
  EXPECT_EQ(NativeErrorOf([&] { manager.CreateIndex(&cursor, duplicates); }), 30320);
  EXPECT_EQ(manager.FIndexDefs->GetCount(), 3);
}

// What one definition of a list shows: its name, first column, change
// count and root page.
std::vector<std::string> DefinitionsOf(const TZIXIndexDefs& defs) {
  std::vector<std::string> shown;
  for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo) {
    const TZIXIndexDef& def = *defs.GetIndexDef(defNo);
    shown.push_back(def.FName + " " + def.GetIndexColumn(0).FFieldName + " " + std::to_string(def.FTableState) +
                    " " + std::to_string(def.FRootPageNo));
  }
  return shown;
}

TEST(ZIXIndexManager, SharedDefinitionsStayAsHandedOutWhateverTheManagerChanges) {
  struct TCase {
    const char* name;
    std::function<void(TThreeIndexTable&)> change;
  };
  const std::vector<TCase> cases = {
      {"insert", [](TThreeIndexTable& t) { t.Fill(1, 5, 1000); }},
      {"update", [](TThreeIndexTable& t) {
         std::mt19937 random(9);
         t.table.Update(t.table.RecordIDs().front(), t.Make(500, random));
       }},
      {"delete", [](TThreeIndexTable& t) { t.table.Delete(t.table.RecordIDs().front()); }},
      {"rename", [](TThreeIndexTable& t) { t.table.Manager().RenameField("A", "a"); }},
      {"drop", [](TThreeIndexTable& t) { t.table.Manager().DropIndex(0, t.indexIDs[1]); }},
      {"temporary index", [](TThreeIndexTable& t) {
         TTableRecordCursor cursor(t.table.Session0(), t.table);
         bool isCreated = false;
         t.table.Manager().FindOrCreateIndex(cursor, {"B", "A"}, {"ASC", "ASC"}, {"", ""}, isCreated);
       }},
  };
  for (const TCase& c : cases) {
    TThreeIndexTable t;
    t.Fill(30, 4);
    TZIXBaseIndexManager& manager = t.table.Manager();
    // As a table's parse keeps them for the opens after it.
    auto kept = std::make_shared<TZIXIndexDefs>();
    kept->Assign(*manager.FIndexDefs);
    const std::vector<std::string> handedOut = DefinitionsOf(*kept);
    manager.ShareIndexDefs(kept);
    ASSERT_EQ(manager.FIndexDefs.get(), kept.get()) << c.name << ": read where it is";
    c.change(t);
    t.table.Pages.ApplyChanges(0);
    EXPECT_EQ(DefinitionsOf(*kept), handedOut) << c.name;
    EXPECT_NE(DefinitionsOf(*manager.FIndexDefs), handedOut) << c.name << ": the manager's own list changed";
    std::vector<int32_t> left;
    for (int32_t indexID : t.indexIDs)
      if (manager.FIndexDefs->GetDefByObjectId(indexID) != nullptr) left.push_back(indexID);
    EXPECT_TRUE(t.table.IndexesMatchModel(left)) << c.name;
  }
}

TEST(ZIXIndexManager, RenamingAFieldIgnoresLetterCase) {
  TThreeIndexTable t;
  TZIXBaseIndexManager& manager = t.table.Manager();
  manager.FIndexDefs.Edit().GetIndexDef(1)->GetIndexColumn(0).FFieldName = "b";
  manager.OpenIndex(t.indexIDs[1]);
  manager.RenameField("B", "BETA");
  EXPECT_EQ(manager.FIndexDefs->GetIndexDef(1)->GetIndexColumn(0).FFieldName, "BETA");
  EXPECT_EQ(manager.FindOpenIndex(t.indexIDs[1])->FIndexDef->GetIndexColumn(0).FFieldName, "BETA");
  EXPECT_EQ(manager.FIndexDefs->GetIndexDef(0)->GetIndexColumn(0).FFieldName, "A");
}

// ---------------------------------------------------------------------------
// Temporary indexes

TEST(ZIXIndexManager, FindOrCreateIndexBuildsOnceAndRebuildsWhenTheTableMoves) {
  TThreeIndexTable t;
  t.Fill(40, 8);
  TZIXBaseIndexManager& manager = t.table.Manager();
  TTableRecordCursor cursor(t.table.Session0(), t.table);
  bool isCreated = false;
  int32_t temporary = manager.FindOrCreateIndex(cursor, {"S", "A"}, {"DESC", "ASC"}, {"NO_CASE", ""}, isCreated);
  EXPECT_TRUE(isCreated);
  const TZIXIndexDef& def = *static_cast<const TZIXIndexDef*>(manager.FIndexDefs->GetDefByObjectId(temporary));
  EXPECT_TRUE(def.FTemporary);
  EXPECT_EQ(def.FName.rfind(ZIXTemporaryIndexPrefix, 0), 0u);
  EXPECT_GT(t.table.TemporaryPages.GetPageCount(), 0) << "in the temporary store";
  EXPECT_EQ(t.table.IndexOrder(t.table.Index(temporary)), t.table.ModelOrder(temporary));
  EXPECT_EQ(manager.FindOrCreateIndex(cursor, {"S", "A"}, {"DESC", "ASC"}, {"NO_CASE", ""}, isCreated), temporary);
  EXPECT_FALSE(isCreated);
  EXPECT_EQ(manager.FindOrCreateIndex(cursor, {"A"}, {"ASC"}, {""}, isCreated), t.indexIDs[0]) << "a permanent one fits";
  EXPECT_FALSE(isCreated);

  bool isChanged = true;
  manager.SynchronizeTemporaryIndexes(cursor, isChanged);
  EXPECT_FALSE(isChanged) << "current";
  // Another session changes the table: the record moves, no index is told.
  TZIXPageItemID first = t.table.RecordIDs().front();
  TBytes changed = t.table.Record(first);
  t.table.SetText(changed, 2, "ZZZZZZ");
  t.table.Store(changed, first);
  t.table.Records().FTableState += 5;
  manager.SynchronizeTemporaryIndexes(cursor, isChanged);
  EXPECT_TRUE(isChanged);
  EXPECT_EQ(t.table.IndexOrder(t.table.Index(temporary)), t.table.ModelOrder(temporary));
  manager.SynchronizeTemporaryIndexes(cursor, isChanged);
  EXPECT_FALSE(isChanged) << "rebuilt once";

  manager.FSynchronizingTemporaryIndexes = true;
  t.table.Records().FTableState += 1;
  manager.SynchronizeTemporaryIndexes(cursor, isChanged);
  EXPECT_FALSE(isChanged) << "no re-entry";
  manager.FSynchronizingTemporaryIndexes = false;
}

TEST(ZIXIndexManager, TemporaryIndexNamesNeverCollide) {
  TManagedTable table;
  table.AddField("A", aftInteger);
  table.Layout();
  TTableRecordCursor cursor(table.Session0(), table);
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    int32_t indexID = table.Manager().CreateTemporaryIndex(cursor, {"A"}, {""}, {""});
    names.insert(table.Manager().FIndexDefs->GetDefByObjectId(indexID)->FName);
  }
  EXPECT_EQ(names.size(), 1000u);
}

namespace {

// A record source that fails at its n-th record, as a read of a damaged
// record page would.
int32_t RecordsBeforeFailure = 0;

class TFailingRecordCursor : public TTableRecordCursor {
 public:
  using TTableRecordCursor::TTableRecordCursor;
  TZIXGetRecordResult GetRecordBuffer(TZIXGetRecordMode mode) override {
    if (--RecordsBeforeFailure == 0) throw EZIXException(MemoryPageStoreChecksumError, "Damaged record page");
    return TTableRecordCursor::GetRecordBuffer(mode);
  }
};

std::unique_ptr<TZIXCursor> OpenFailingCursor(TZIXCursor& cursor, TZIXTableData& tableData) {
  return std::make_unique<TFailingRecordCursor>(*cursor.FSession, static_cast<TBTreeTestTable&>(tableData));
}

// count records of a number A and a random text S, committed.
void FillTexts(TManagedTable& table, int32_t count, uint32_t seed) {
  table.AddField("A", aftInteger);
  table.AddField("S", aftString, 20);
  table.Layout();
  std::mt19937 random(seed);
  for (int32_t a = 0; a < count; ++a) {
    TBytes record = table.NewRecord();
    table.SetInt(record, 0, a);
    table.SetText(record, 1, RandomText(random));
    table.Insert(record);
  }
  table.Pages.ApplyChanges(0);
}

}  // namespace

TEST(ZIXIndexManager, AFailedTemporaryBuildLeavesNoPagesOrDefinition) {
  TManagedTable table(128);
  FillTexts(table, 80, 9);
  TZIXTableCursorOpener saved = TableCursorOpener;
  TableCursorOpener = &OpenFailingCursor;
  TTableRecordCursor cursor(table.Session0(), table);
  for (int32_t n = 1; n <= 81; n += 5) {
    RecordsBeforeFailure = n;
    bool isCreated = false;
    EXPECT_EQ(NativeErrorOf([&] { table.Manager().FindOrCreateIndex(cursor, {"S"}, {""}, {""}, isCreated); }),
              MemoryPageStoreChecksumError) << n;
    EXPECT_EQ(table.Manager().FIndexDefs->GetCount(), 0);
    EXPECT_EQ(table.TemporaryPages.GetPageCount(), 0) << "the build's pages are given back at once";
    EXPECT_EQ(table.TemporaryPages.TakenPageCount(), 0);
  }
  RecordsBeforeFailure = 0;
  bool isCreated = false;
  int32_t indexID = table.Manager().FindOrCreateIndex(cursor, {"S"}, {""}, {""}, isCreated);
  EXPECT_TRUE(isCreated);
  EXPECT_EQ(table.IndexOrder(table.Index(indexID)), table.ModelOrder(indexID));
  TableCursorOpener = saved;
}

// A new index is read by nobody before its build ends: the build copies
// no page image, while a change of the built index still keeps them.
TEST(ZIXIndexManager, BuildingAnIndexKeepsNoPageImages) {
  TManagedTable table(128);
  FillTexts(table, 300, 21);  // an index of many small pages
  TTableRecordCursor cursor(table.Session0(), table);
  const int64_t before = TZIXBTreeChangeJournal::ImagesKept();
  bool isCreated = false;
  const int32_t indexID = table.Manager().FindOrCreateIndex(cursor, {"S"}, {""}, {""}, isCreated);
  ASSERT_TRUE(isCreated);
  EXPECT_GT(table.TemporaryPages.GetPageCount(), 20) << "the build split many pages";
  EXPECT_EQ(TZIXBTreeChangeJournal::ImagesKept(), before);
  EXPECT_EQ(table.IndexOrder(table.Index(indexID)), table.ModelOrder(indexID));
  std::mt19937 random(22);
  TBytes record = table.NewRecord();
  table.SetInt(record, 0, 1000);
  table.SetText(record, 1, RandomText(random));
  table.Insert(record);
  EXPECT_GT(TZIXBTreeChangeJournal::ImagesKept(), before) << "a live tree's change can still be undone";
  EXPECT_EQ(table.IndexOrder(table.Index(indexID)), table.ModelOrder(indexID));
}

// A page that cannot be allocated at any point of the build, in the
// middle of a split as well: a clean error, no definition, every page of
// the half-built tree given back; the next build gives the whole index.
TEST(ZIXIndexManager, ABuildFailingAtAnyNewPageLeavesNoPagesOrDefinition) {
  TManagedTable table(128);
  FillTexts(table, 300, 21);  // an index of many small pages
  TTableRecordCursor cursor(table.Session0(), table);
  int32_t failures = 0;
  for (int32_t n = 1;; ++n) {
    table.TemporaryPages.FailAddAt(n);
    bool isCreated = false;
    const int32_t code =
        NativeErrorOf([&] { table.Manager().FindOrCreateIndex(cursor, {"S"}, {""}, {""}, isCreated); });
    if (code == 0) {
      EXPECT_TRUE(isCreated);
      break;
    }
    ++failures;
    ASSERT_EQ(code, MemoryPageStoreAddError) << n;
    ASSERT_EQ(table.Manager().FIndexDefs->GetCount(), 0) << n;
    ASSERT_EQ(table.TemporaryPages.GetPageCount(), 0) << "page " << n << " of the build";
    ASSERT_EQ(table.TemporaryPages.TakenPageCount(), 0) << n;
  }
  EXPECT_GT(failures, 20);
  ASSERT_EQ(table.Manager().FIndexDefs->GetCount(), 1);
  const int32_t indexID = table.Manager().FIndexDefs->GetIndexDef(0)->FObjectID;
  EXPECT_EQ(table.IndexOrder(table.Index(indexID)), table.ModelOrder(indexID));
  table.TemporaryPages.FailAddAt(0);
}

// ---------------------------------------------------------------------------
// Navigation

TEST(ZIXIndexManager, ReadingFromAGoneRecordGoesOnFromWhereItStood) {
  TThreeIndexTable t;
  t.Fill(10, 11, 10);
  std::vector<TZIXPageItemID> order = t.table.IndexOrder(t.table.Index(t.indexIDs[0]));
  TBytes buffer(t.table.Record(order[4]).size());
  auto read = [&](const TZIXPageItemID& from, const TBytes& fromRecord) {
    std::memcpy(buffer.data(), fromRecord.data(), buffer.size());
    TZIXNavigationInfo info{};
    info.GetRecordMode = grmNext;
    info.IndexID = t.indexIDs[0];
    info.RecordID = from;
    info.RecordBuffer = buffer.data();
    t.table.Manager().GetRecordBuffer(0, info, nullptr, 0);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    return info.RecordID;
  };
  EXPECT_EQ(read(order[4], t.table.Record(order[4])), order[5]);
  // Record 4 goes (and its entry with it): the next one is still record 5.
  TBytes gone = t.table.Record(order[4]);
  t.table.Delete(order[4]);
  t.table.Pages.ApplyChanges(0);
  EXPECT_EQ(read(order[4], gone), order[5]);
}
