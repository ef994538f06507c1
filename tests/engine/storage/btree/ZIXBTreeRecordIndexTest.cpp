/*
 * Exercises the B-tree record index against a small three-column test table. Each test builds
 * indexes, changes the table, and then checks index order, entries, page counts or raised error
 * codes against what the stored records imply. OrderByA computes the expected order from the
 * records alone, without any index. Navigate reads an index end to end through GetRecordBuffer, so
 * many tests simply compare these two views. Tests that create an index outside AddIndex apply or
 * cancel the pending page changes of the session they used.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/btree/RecordIndexTestSupport.h"

namespace {

// The session number every index call and page count in this file uses, taken from the test table.
constexpr int32_t Session = TRecordIndexTestTable::Session;
// These follow the AddField order in the constructor (A, S, C); reordering those calls would shift
// the numbers.
constexpr int32_t FieldA = 0, FieldS = 1, FieldC = 2;

// Table T (A Integer, S String(12), C Integer); S is cut to 4 bytes in keys.
class RecordIndexTest : public ::testing::Test {
 protected:
  // Layout runs only after the field list is complete; the BLOB test adds a fourth field and calls
  // Layout again for the same reason.
  RecordIndexTest() {
    table.AddField("A", aftInteger);
    table.AddField("S", aftString, 12);
    table.AddField("C", aftInteger);
    table.Layout();
  }

  // Builds a record buffer without storing it. A or S is written only when given, so an omitted
  // column stays as NewRecord left it, which the tests treat as NULL. C is always written and
  // defaults to 0.
  TBytes Row(std::optional<int32_t> a, std::optional<std::string> s = std::nullopt, int32_t c = 0) {
    TBytes record = table.NewRecord();
    if (a) table.SetInt(record, FieldA, *a);
    if (s) table.SetText(record, FieldS, *s);
    table.SetInt(record, FieldC, c);
    return record;
  }
  // Stores the row and flags a test failure if the table refuses it. Even then it returns the ID
  // {-1, 0}, so the calling test keeps running.
  TZIXPageItemID Insert(std::optional<int32_t> a, std::optional<std::string> s = std::nullopt, int32_t c = 0) {
    std::optional<TZIXPageItemID> id = table.Insert(Row(a, s, c));
    EXPECT_TRUE(id.has_value());
    return id.value_or(TZIXPageItemID{-1, 0});
  }

  // Reads column A back from the stored record. The null flag is checked first, so a NULL yields
  // nullopt whatever bytes sit at the field's offset.
  std::optional<int32_t> A(const TZIXPageItemID& id) {
    const TBytes& record = table.Record(id);
    if (CheckNullFlag(FieldA, record.data())) return std::nullopt;
    return LoadValue<int32_t>(record.data() + table.FieldDefs().GetDef(FieldA)->FMemoryOffset);
  }

  // Every record in the order of an index on A: NULL first, ties by record ID.
  std::vector<TZIXPageItemID> OrderByA(bool descending = false) {
    // Starts from the table's own ID order; stable_sort keeps that order among records with equal
    // A, NULLs included.
    std::vector<TZIXPageItemID> ids = table.RecordIDs();
    std::stable_sort(ids.begin(), ids.end(), [&](const TZIXPageItemID& x, const TZIXPageItemID& y) {
      std::optional<int32_t> ax = A(x), ay = A(y);
      // Equal values (or two NULLs) must answer false in both directions. Without this line the
      // descending branch would return true for equal elements and break the strict ordering
      // stable_sort needs.
      if (ax == ay) return false;
      // A NULL sorts before any value: with ax NULL and ay 3, before is true; with ax 3 and ay
      // NULL, it is false.
      bool before = !ax || (ay && *ax < *ay);
      // Descending reverses the whole order, NULLs included: values 2, NULL, 5 come out NULL, 2, 5
      // ascending and 5, 2, NULL descending.
      return descending ? !before : before;
    });
    return ids;
  }

  // A session that has touched no page has no page info at all, and that counts as zero dirty
  // pages.
  size_t DirtyPageCount() {
    const TZIXSessionPageInfo* pages = table.Pages.SessionPages(Session);
    return pages ? size_t(pages->DirtyPages.Count()) : 0;
  }

  TRecordIndexTestTable table;
};

// The record IDs a navigation reads from BOF (forward) or EOF (backward).
std::vector<TZIXPageItemID> Navigate(TRecordIndexTestTable& table, TZIXBTreeRecordIndex& index, bool forward,
                                     TZIXIndexPositionCache* cache = nullptr) {
  // Each successful call copies the found record into this buffer, and the loop checks it against
  // the stored record.
  TBytes buffer = table.NewRecord();
  // The record ID starts as {0, 0}, with FirstPosition set for a forward read and LastPosition for
  // a backward one, so the first step lands on the first or the last record. The result starts as
  // grrError.
  TZIXNavigationInfo info{forward ? grmNext : grmPrior, index.FIndexDef->FObjectID, {0, 0}, buffer.data(),
                          forward, !forward, grrError};
  std::vector<TZIXPageItemID> ids;
  // Each call steps once from the record named in info and overwrites info, so the next call
  // continues from there; the first result other than grrOK ends the walk.
  for (;;) {
    index.GetRecordBuffer(Session, info, cache, 0);
    if (info.GetRecordResult != grrOK) break;
    EXPECT_EQ(buffer, table.Record(info.RecordID));
    ids.push_back(info.RecordID);
  }
  // After the walk, the result and flags must name the end that was reached: EOF and LastPosition
  // going forward, BOF and FirstPosition going backward.
  EXPECT_EQ(info.GetRecordResult, forward ? grrEOF : grrBOF);
  EXPECT_EQ(info.LastPosition, forward);
  EXPECT_EQ(info.FirstPosition, !forward);
  return ids;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle and maintenance

TEST_F(RecordIndexTest, CreatedFromRecordsListsThemInKeyOrderTiesByRecordID) {
  // The fixed seed keeps the data the same on every run. random() % 8 is zero about one time in
  // eight, leaving A NULL; other values fall in 0..19, so keys repeat many times.
  std::mt19937 random(7);
  for (int32_t n = 0; n < 300; ++n) {
    std::optional<int32_t> a;
    if (random() % 8) a = int32_t(random() % 20);
    Insert(a, "s", n);
  }
  // RecordIDs() is read again on every pass because deletes shrink it, and n % size keeps the
  // index within the current list.
  for (int32_t n = 0; n < 300; n += 7) table.Delete(table.RecordIDs()[size_t(n % table.RecordIDs().size())]);
  for (int32_t n = 0; n < 20; ++n) Insert(int32_t(random() % 20));

  // Both indexes are created after the records exist, so they are built from the table rather than
  // kept up to date insert by insert. A true second member marks a column descending.
  TZIXBTreeRecordIndex& ascending = table.AddIndex({{"A"}});
  TZIXBTreeRecordIndex& descending = table.AddIndex({{"A", true}});
  EXPECT_EQ(table.IndexOrder(ascending), OrderByA());
  EXPECT_EQ(table.IndexOrder(descending), OrderByA(true));
  EXPECT_GT(table.Pages.GetPageCount(), 2) << "the trees have more than one level";
  // None of the pages used while building the two trees is left taken.
  EXPECT_EQ(table.Pages.TakenPageCount(), 0);
}

TEST_F(RecordIndexTest, CreateWritesTheRootPageNumberIntoBothDefinitions) {
  // The definition is made directly rather than through AddIndex, so this test applies the page
  // changes itself.
  std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef({{"A"}});
  TZIXBTreeRecordIndex index(&table.IndexManager());
  // With no cursor there are no records to read. The new tree is a single page added under session
  // -2.
  index.CreateIndex(nullptr, *indexDef);
  // Created without a cursor: in the database's internal session.
  EXPECT_EQ(table.Pages.SessionPages(-2)->AddedPageNumbers.ItemCount, 1);
  table.Pages.ApplyChanges(-2);
  // Only after session -2's changes are applied is the root number checked: set in the caller's
  // definition and in the index's own separate copy alike.
  EXPECT_NE(indexDef->FRootPageNo, -1);
  EXPECT_EQ(index.FIndexDef->FRootPageNo, indexDef->FRootPageNo);
  EXPECT_NE(index.FIndexDef.get(), indexDef.get());
  EXPECT_EQ(index.KeyRef()->FReferenceSize, 6);
  TZIXKeyPath position;
  // The freshly created tree holds no entry, so there is no first position.
  EXPECT_FALSE(index.GetFirstPosition(Session, position));
}

TEST_F(RecordIndexTest, OpenedIndexUsesTheStoredTree) {
  // The created index is kept up to date by the four inserts. A second object opened over the same
  // definition must read the same tree.
  TZIXBTreeRecordIndex& created = table.AddIndex({{"A"}});
  for (int32_t a : {5, 3, 9, 3}) Insert(a);
  TZIXBTreeRecordIndex opened(&table.IndexManager());
  opened.OpenIndex(*created.FIndexDef);
  std::vector<TZIXPageItemID> expected = OrderByA();
  EXPECT_EQ(Navigate(table, opened, true), expected);
}

TEST_F(RecordIndexTest, MaintenanceKeepsTheIndexEqualToTheTable) {
  TZIXBTreeRecordIndex& byA = table.AddIndex({{"A"}});
  TZIXBTreeRecordIndex& byCA = table.AddIndex({{"C", true}, {"A"}});
  std::mt19937 random(11);
  // With seed 11, about half the steps insert, three in ten update and two in ten delete. An empty
  // table always inserts, and A is NULL about one time in six.
  for (int32_t step = 0; step < 1500; ++step) {
    std::vector<TZIXPageItemID> ids = table.RecordIDs();
    uint32_t action = random() % 10;
    std::optional<int32_t> a;
    if (random() % 6) a = int32_t(random() % 50);
    if (ids.empty() || action < 5) {
      Insert(a, "x", int32_t(random() % 4));
    } else if (action < 8) {
      TZIXPageItemID id = ids[random() % ids.size()];
      table.Update(id, Row(a, "y", int32_t(random() % 4)));
    } else {
      table.Delete(ids[random() % ids.size()]);
    }
  }
  EXPECT_EQ(table.IndexOrder(byA), OrderByA());
  // The descending-C index is only counted here; its order is checked against a fresh build below.
  EXPECT_EQ(table.IndexOrder(byCA).size(), table.RecordIDs().size());
  // A second index over the same columns is built in one pass from a cursor over the table. Equal
  // orders show that 1500 single-record changes produced the same tree order as a bulk build.
  TZIXBTreeRecordIndex rebuilt(&table.IndexManager());
  TTableRecordCursor cursor(table.Session0(), table);
  std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef({{"C", true}, {"A"}});
  rebuilt.CreateIndex(&cursor, *indexDef);
  EXPECT_EQ(table.IndexOrder(byCA), table.IndexOrder(rebuilt));
  EXPECT_EQ(table.Pages.TakenPageCount(), 0);
  // Discards the pending page changes the throwaway build left in the session.
  table.Pages.CancelChanges(Session);
}

TEST_F(RecordIndexTest, UpdateOfOtherColumnsLeavesTheTreeAlone) {
  // Index on A plus S cut to its first 4 bytes, so column C is outside every key.
  table.AddIndex({{"A"}, {"S", false, false, 4}});
  for (int32_t n = 0; n < 60; ++n) Insert(n % 7, "value", n);
  TZIXPageItemID id = table.RecordIDs()[17];
  TBytes changed = table.Record(id);
  table.SetInt(changed, FieldC, 999);
  // The page write count taken before the update must be unchanged afterwards, because only C
  // changed.
  int32_t writes = table.Pages.WriteCount();
  ASSERT_TRUE(table.Update(id, changed));
  EXPECT_EQ(table.Pages.WriteCount(), writes);

  // A case-insensitive column keeps its entry when only the case changes.
  TZIXBTreeRecordIndex& noCase = table.AddIndex({{"S", false, true, 4}});
  table.SetText(changed, FieldS, "VALUE");
  ASSERT_TRUE(table.Update(id, changed));
  // Skips the key's first byte and reads the four kept text bytes: after the update to "VALUE"
  // every entry still holds "valu", so the case change did not rewrite the entry.
  for (const TBTreeEntry& entry : table.Entries(noCase))
    EXPECT_EQ(std::string(entry.Key.begin() + 1, entry.Key.begin() + 5), "valu");
}

TEST_F(RecordIndexTest, UpdateOfAKeyMovesTheEntry) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  TZIXPageItemID id = Insert(5);
  Insert(7);
  ASSERT_TRUE(table.Update(id, Row(9)));
  EXPECT_EQ(table.IndexOrder(index), OrderByA());
  EXPECT_EQ(table.IndexOrder(index).back(), id);
}

// An update asks every index whether its key changed; identical key bytes
// answer that at once, anything else is left to the collation.
TEST_F(RecordIndexTest, IdenticalKeyBytesAreEqualKeysButNotTheOtherWayRound) {
  // A descends; S is case-insensitive and cut to 4 bytes. Parts counts how many leading columns
  // take part.
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A", true}, {"S", false, true, 4}});
  const TZIXRecordKeyRef& key = *index.KeyRef();
  TBytes base = Row(5, "abcdefgh", 1);
  // Setting A first and then nulling it leaves different stale bytes (5 and 6) under two NULLs.
  TBytes staleNull = Row(5, "abcdefgh", 1), otherStaleNull = Row(6, "abcdefgh", 1);
  table.SetNull(staleNull, FieldA);
  table.SetNull(otherStaleNull, FieldA);
  struct TCase {
    const char* What;
    TBytes First, Second;
    int32_t Parts;
    bool Identical, Equal;
  };
  // Each case expects whether the key bytes are identical and whether the collation finds the
  // records equal. Identical implies equal but not the other way round: "ABCDEFGH" against
  // "abcdefgh" is equal without being identical. Texts that differ only past the 4-byte cut are
  // neither, so both checks look beyond the cut. With one part, S is ignored.
  const TCase cases[] = {
      {"another column", base, Row(5, "abcdefgh", 2), 2, true, true},
      {"the case of a case-insensitive column", base, Row(5, "ABCDEFGH", 1), 2, false, true},
      {"text beyond the short key's cut", base, Row(5, "abcdefgX", 1), 2, false, false},
      {"a descending column", base, Row(6, "abcdefgh", 1), 2, false, false},
      {"a value and a NULL", base, staleNull, 2, false, false},
      {"NULLs over different stale bytes", staleNull, otherStaleNull, 2, true, true},
      {"a column past the leading parts", base, Row(5, "zz", 1), 1, true, true},
  };
  for (const TCase& keyCase : cases) {
    EXPECT_EQ(key.RecordKeysIdentical(keyCase.First.data(), keyCase.Second.data(), keyCase.Parts),
              keyCase.Identical)
        << keyCase.What;
    EXPECT_EQ(index.CompareRecordBuffersByIndex(keyCase.First.data(), keyCase.Second.data(), keyCase.Parts) == 0,
              keyCase.Equal)
        << keyCase.What;
  }
}

// A key that changes leaves its old place and is found at its new one, in
// every kind of column; a unique index checks the new key against other
// records only.
TEST_F(RecordIndexTest, AChangedKeyIsFoundUnderTheNewKeyOnly) {
  // A descending, and S case-insensitive cut to 4 bytes; the S index is made unique.
  std::vector<TIndexColumnSpec> byA = {{"A", true}}, byS = {{"S", false, true, 4}};
  TZIXBTreeRecordIndex& descending = table.AddIndex(byA);
  TZIXBTreeRecordIndex& noCase = table.AddIndex(byS, true);
  // Record n has A = n, S = "key" followed by n, and C = n, so every key starts out distinct.
  for (int32_t n = 0; n < 40; ++n) Insert(n, "key" + std::to_string(n), n);
  struct TCase {
    const char* What;
    int32_t Record;
    std::optional<int32_t> A;
    std::string S;
    bool Taken;
  };
  // Taken is the expected answer of Update. Record 7 turned into "KEY8" clashes with record 8's
  // "key8" once case is ignored, so it is refused. Record 6 turned into "KEY6" only meets its own
  // entry and is allowed.
  const TCase cases[] = {
      {"a descending key", 3, 100, "key3", true},
      {"a key to NULL", 4, std::nullopt, "key4", true},
      {"a cut text beyond its cut", 1, 1, "key1z", true},
      {"its own text in other letter case", 6, 6, "KEY6", true},
      {"another record's text in other letter case", 7, 7, "KEY8", false},
      {"a text of its own", 8, 8, "other", true},
  };
  for (const TCase& changeCase : cases) {
    // Picks the record by its place in RecordIDs().
    TZIXPageItemID id = table.RecordIDs()[size_t(changeCase.Record)];
    EXPECT_EQ(table.Update(id, Row(changeCase.A, changeCase.S, changeCase.Record)), changeCase.Taken)
        << changeCase.What;
    // After every change, both maintained indexes are compared with indexes freshly built from the
    // table, then the fresh build's page changes are cancelled.
    for (const auto& [index, columns] : {std::pair{&descending, byA}, std::pair{&noCase, byS}}) {
      TZIXBTreeRecordIndex rebuilt(&table.IndexManager());
      TTableRecordCursor cursor(table.Session0(), table);
      std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef(columns);
      rebuilt.CreateIndex(&cursor, *indexDef);
      EXPECT_EQ(table.IndexOrder(*index), table.IndexOrder(rebuilt)) << changeCase.What;
      table.Pages.CancelChanges(Session);
    }
  }
  // The first change, the descending key of record 3, is still in the table after all the later
  // cases.
  EXPECT_EQ(A(table.RecordIDs()[3]), 100);
}

// ---------------------------------------------------------------------------
// Unique checks

TEST_F(RecordIndexTest, UniqueIndexRefusesAnEqualKeyAndLeavesTheTreeUnchanged) {
  // Unique over A and S. The 80 rows are distinct, and two more rows hold NULLs: one in both
  // columns, one only in S.
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}, {"S", false, false, 4}}, true);
  for (int32_t n = 0; n < 80; ++n) Insert(n, "k");
  Insert(std::nullopt, std::nullopt);
  Insert(1, std::nullopt);
  std::vector<TBTreeEntry> before = table.Entries(index);
  int32_t pages = table.Pages.GetPageCount();

  struct TCase {
    const char* What;
    std::optional<int32_t> A;
    std::optional<std::string> S;
  };
  // NULL meets NULL as an equal key here: each refused row repeats an existing row exactly, the
  // NULLs included.
  const TCase refused[] = {{"equal values", 40, "k"}, {"both NULL", std::nullopt, std::nullopt},
                           {"NULL in the second column", 1, std::nullopt}};
  for (const TCase& refusedCase : refused) {
    EXPECT_FALSE(table.Insert(Row(refusedCase.A, refusedCase.S))) << refusedCase.What;
    // A refused insert leaves no dirty page, so the check settles the clash before any page is
    // written.
    EXPECT_EQ(DirtyPageCount(), 0u) << refusedCase.What;
  }
  std::vector<TBTreeEntry> after = table.Entries(index);
  ASSERT_EQ(after.size(), before.size());
  for (size_t n = 0; n < after.size(); ++n) EXPECT_EQ(after[n].Key, before[n].Key);
  EXPECT_EQ(table.Pages.GetPageCount(), pages);
  // A NULL paired with "k" exists nowhere yet, and 40 paired with "l" differs in S, so both are
  // accepted.
  EXPECT_TRUE(table.Insert(Row(std::nullopt, "k"))) << "NULL differs from a value";
  EXPECT_TRUE(table.Insert(Row(40, "l")));
}

TEST_F(RecordIndexTest, UniqueLongStringsClashOnlyWhenTheirFullValuesAreEqual) {
  // Unique on S, of which the key keeps only "abcd". The clash check still compares whole values.
  TZIXBTreeRecordIndex& index = table.AddIndex({{"S", false, false, 4}}, true);
  Insert(1, "abcdefgh");
  // Both of these rows share the four key bytes "abcd" with the stored row, yet their full texts
  // differ, so they are accepted.
  EXPECT_TRUE(table.Insert(Row(2, "abcdefgX"))) << "equal in the key, different beyond it";
  EXPECT_TRUE(table.Insert(Row(3, "abcd"))) << "a whole value equal to the kept part";
  // Each of the three full texts now exists once, so repeating any of them is refused and the
  // index keeps three entries.
  EXPECT_FALSE(table.Insert(Row(4, "abcdefgh")));
  EXPECT_FALSE(table.Insert(Row(5, "abcdefgX")));
  EXPECT_FALSE(table.Insert(Row(6, "abcd")));
  EXPECT_EQ(table.IndexOrder(index).size(), 3u);
}

TEST_F(RecordIndexTest, UniqueUpdateRefusesAnotherRecordsKeyButNotItsOwn) {
  table.AddIndex({{"A"}}, true);
  TZIXPageItemID first = Insert(1, "a");
  Insert(2, "b");
  // Taking the other record's key is refused, and the record keeps A = 1.
  EXPECT_FALSE(table.Update(first, Row(2, "a")));
  EXPECT_EQ(A(first), 1) << "nothing changed";
  // Keeping its own key is allowed because the check skips the record being updated; a key no
  // record holds is allowed too.
  EXPECT_TRUE(table.Update(first, Row(1, "z")));
  EXPECT_TRUE(table.Update(first, Row(3, "z")));
}

TEST_F(RecordIndexTest, PrimaryIndexIsCheckedLikeAUniqueOne) {
  // Only FPrimary is set, not FUnique, yet the index must refuse a repeated key.
  std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef({{"A"}});
  indexDef->FPrimary = true;
  TZIXBTreeRecordIndex index(&table.IndexManager());
  index.CreateIndex(nullptr, *indexDef);
  table.Pages.ApplyChanges(-2);
  TBytes record = Row(4);
  TTableRecordCursor cursor(table.Session0(), table);
  // Places the cursor on record {0, 0} holding key 4; InsertRecord takes the entry from that
  // cursor.
  cursor.Stand({0, 0}, record);
  index.InsertRecord(cursor);
  EXPECT_FALSE(index.CanInsertRecord(Session, record.data()));
  EXPECT_TRUE(index.CanInsertRecord(Session, Row(5).data()));
  table.Pages.CancelChanges(Session);
}

TEST_F(RecordIndexTest, UniqueIndexOverRepeatedKeysIsNotBuilt) {
  // 120 distinct values of A, then one more row repeats A = 60 with a different S.
  for (int32_t n = 0; n < 120; ++n) Insert(n, "v");
  Insert(60, "w");
  // Built once as unique and once as primary; each flag expects its own error code.
  for (bool primary : {false, true}) {
    std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef({{"A"}});
    indexDef->FName = "U";
    indexDef->FUnique = !primary;
    indexDef->FPrimary = primary;
    TZIXBTreeRecordIndex index(&table.IndexManager());
    TTableRecordCursor cursor(table.Session0(), table);
    EXPECT_EQ(NativeErrorOf([&] { index.CreateIndex(&cursor, *indexDef); }), primary ? 30319 : 30320);
    // After the refusal and applying the changes, no page remains, and both the definition and the
    // index report root -1.
    table.Pages.ApplyChanges(Session);
    EXPECT_EQ(table.Pages.GetPageCount(), 0) << "the pages of the refused index are freed";
    EXPECT_EQ(indexDef->FRootPageNo, -1);
    EXPECT_EQ(index.RootPageNo(), -1);
  }
  // Over A and S together the two rows with A = 60 differ ("v" against "w"), so the unique index
  // builds; its root page number is expected to be 0.
  EXPECT_EQ(table.AddIndex({{"A"}, {"S", false, false, 4}}, true).RootPageNo(), 0) << "distinct over both columns";
}

TEST_F(RecordIndexTest, NonUniqueIndexTakesEqualKeys) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  // Five NULL keys are all taken, and they appear in record ID order.
  for (int32_t n = 0; n < 5; ++n) EXPECT_TRUE(table.Insert(Row(std::nullopt)));
  EXPECT_EQ(table.IndexOrder(index), table.RecordIDs());
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(RecordIndexTest, EntriesThatAreNotThereAreReported) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  TZIXPageItemID id = Insert(3);
  TTableRecordCursor cursor(table.Session0(), table);
  // The stored record has A = 3, but the cursor holds A = 4, so DeleteRecord looks for a key that
  // is not in the tree.
  cursor.Stand(id, Row(4));
  EXPECT_EQ(NativeErrorOf([&] { index.DeleteRecord(cursor); }), 20027);
  // The edit buffer now holds A = 8, and UpdateRecord fails as well; the lone entry under key 3
  // survives both attempts.
  std::memcpy(cursor.FEditRecordBuffer, Row(8).data(), cursor.FRecordBufferSize);
  EXPECT_EQ(NativeErrorOf([&] { index.UpdateRecord(cursor, true); }), 20250);
  EXPECT_EQ(table.IndexOrder(index), std::vector<TZIXPageItemID>{id});
}

TEST_F(RecordIndexTest, IndexWithoutTreeRaisesInvalidPageNumber) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  TZIXPageItemID id = Insert(3);
  // Dropping the index and applying the changes leaves it with no tree at all.
  index.DropIndex(Session);
  table.Pages.ApplyChanges(Session);
  TBytes record = Row(3);
  TTableRecordCursor cursor(table.Session0(), table);
  cursor.Stand(id, record);
  TZIXKeyPath position;
  TZIXNavigationInfo info{grmNext, 1, id, record.data(), true, false, grrError};
  TZIXScanSearchCondition condition(true);
  condition.Condition = scEqual;
  condition.KeyRecordBuffer = record.data();
  condition.KeyFieldCount = 1;
  // Every operation raises its own error code here, except Next and Prior, which share one.
  const std::pair<int32_t, std::function<void()>> cases[] = {
      {20119, [&] { index.DropIndex(Session); }},
      {20120, [&] { index.EmptyIndex(Session); }},
      {20121, [&] { index.GetFirstPosition(Session, position); }},
      {20122, [&] { index.GetLastPosition(Session, position); }},
      {20069, [&] { index.GetNextPosition(Session, position); }},
      {20069, [&] { index.GetPriorPosition(Session, position); }},
      {20123, [&] { index.GetRecordBuffer(Session, info, nullptr, 0); }},
      {20124, [&] { index.GetIndexPosition(Session, id, record.data(), position); }},
      {20125, [&] { index.GetApproxRangeRecordCount(Session, 1, condition, condition); }},
      {20126, [&] { index.CanInsertRecord(Session, record.data()); }},
      {20127, [&] { index.InsertRecord(cursor); }},
      {20293, [&] { index.GetClosestRecordBuffer(Session, info, nullptr, 0); }},
  };
  for (const auto& [code, action] : cases) EXPECT_EQ(NativeErrorOf(action), code);
  EXPECT_EQ(table.Pages.TakenPageCount(), 0);
}

TEST_F(RecordIndexTest, FillingWithoutACursorOpenerIsRefused) {
  // With no cursor opener set, filling the index from a cursor fails with the missing-object
  // error.
  TableCursorOpener = nullptr;
  std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef({{"A"}});
  TZIXBTreeRecordIndex index(&table.IndexManager());
  TTableRecordCursor cursor(table.Session0(), table);
  EXPECT_EQ(NativeErrorOf([&] { index.CreateIndex(&cursor, *indexDef); }), ZIXIndexMissingObjectError);
  table.Pages.CancelChanges(Session);
}

TEST_F(RecordIndexTest, IndexNeitherCreatedNorOpenedRefusesWork) {
  TZIXBTreeRecordIndex index(&table.IndexManager());
  TBytes record = Row(1);
  // Until created or opened, the index has no key description. Two calls raise the missing-object
  // error, while CanInsertRecord raises its own code.
  EXPECT_EQ(NativeErrorOf([&] { index.GetMaxEntriesPerPage(); }), ZIXIndexMissingObjectError);
  EXPECT_EQ(NativeErrorOf([&] { index.CompareRecordBuffersByIndex(record.data(), record.data(), 1); }),
            ZIXIndexMissingObjectError);
  EXPECT_EQ(NativeErrorOf([&] { index.CanInsertRecord(Session, record.data()); }), 20126);
  // An index with no index manager cannot be opened.
  TZIXBTreeRecordIndex orphan(nullptr);
  EXPECT_EQ(NativeErrorOf([&] { orphan.OpenIndex(*MakeIndexDef({{"A"}})); }), 20044);
}

TEST_F(RecordIndexTest, UnknownOrBLOBColumnsAreRefused) {
  // The BLOB field is added and the layout redone, so the table knows column B. An unknown column
  // and a BLOB column fail with different codes.
  table.AddField("B", aftBlob);
  table.Layout();
  TZIXBTreeRecordIndex index(&table.IndexManager());
  EXPECT_EQ(NativeErrorOf([&] { index.OpenIndex(*MakeIndexDef({{"Z"}})); }), 20043);
  EXPECT_EQ(NativeErrorOf([&] { index.OpenIndex(*MakeIndexDef({{"B"}})); }), 20295);
}

// ---------------------------------------------------------------------------
// Emptying, dropping, rebuilding

TEST_F(RecordIndexTest, EmptyKeepsTheRootAndDropReleasesEveryPage) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  // 200 keys make a tree of more than three pages.
  for (int32_t n = 0; n < 200; ++n) Insert(n);
  int32_t root = index.RootPageNo();
  ASSERT_GT(table.Pages.GetPageCount(), 3);
  // Emptying keeps the same root page and leaves exactly that one page, with no first position.
  // Dropping then frees it and sets the root to -1.
  index.EmptyIndex(Session);
  table.Pages.ApplyChanges(Session);
  EXPECT_EQ(index.RootPageNo(), root);
  EXPECT_EQ(table.Pages.GetPageCount(), 1);
  TZIXKeyPath position;
  EXPECT_FALSE(index.GetFirstPosition(Session, position));
  index.DropIndex(Session);
  table.Pages.ApplyChanges(Session);
  EXPECT_EQ(table.Pages.GetPageCount(), 0);
  EXPECT_EQ(index.RootPageNo(), -1);
}

TEST_F(RecordIndexTest, RebuildingATemporaryIndexReadsTheTableAgain) {
  std::unique_ptr<TZIXIndexDef> indexDef = MakeIndexDef({{"A"}});
  // A temporary index belongs to one session, so its pages go to the temporary store: the main
  // store stays at zero pages, and the session gets one added temporary page.
  indexDef->FTemporary = true;
  indexDef->FSessionID = Session;
  for (int32_t a : {4, 2, 8}) Insert(a);
  TZIXBTreeRecordIndex index(&table.IndexManager());
  TTableRecordCursor cursor(table.Session0(), table);
  index.CreateIndex(&cursor, *indexDef);
  EXPECT_EQ(table.Pages.GetPageCount(), 0) << "a temporary index lives in the temporary store";
  EXPECT_EQ(table.TemporaryPages.SessionPages(Session)->AddedPageNumbers.ItemCount, 1);
  // The table changes behind the index's back.
  table.Store(Row(1), {9, 0});
  // The record stored at {9, 0} bypassed the index; the rebuild reads the table again, so it
  // appears in the index order, in one temporary page.
  index.RebuildTemporaryIndex(cursor);
  table.TemporaryPages.ApplyChanges(Session);
  EXPECT_EQ(table.IndexOrder(index), OrderByA());
  EXPECT_EQ(table.TemporaryPages.GetPageCount(), 1);
}

// ---------------------------------------------------------------------------
// Record numbers and positions

TEST_F(RecordIndexTest, RecordNumbersFollowTheIndexOrder) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A", true}});
  TZIXPageItemID unindexed{77, 0};
  // On an empty index even record number 1 is out of range.
  EXPECT_EQ(NativeErrorOf([&] { index.GetRecordIDByRecNo(Session, 1); }), 20074);
  // 250 records over only 31 values, so the descending order depends heavily on ties.
  for (int32_t n = 0; n < 250; ++n) Insert(n % 31);
  std::vector<TZIXPageItemID> order = table.IndexOrder(index);
  // Record numbers count from 1: the entry at place n of the index order is record number n + 1.
  // Every 13th place is checked in both directions.
  for (size_t n = 0; n < order.size(); n += 13) {
    EXPECT_EQ(index.GetRecNoByRecordID(Session, order[n], table.Record(order[n]).data()), int64_t(n) + 1);
    EXPECT_EQ(index.GetRecordIDByRecNo(Session, int64_t(n) + 1), order[n]);
  }
  EXPECT_EQ(index.GetRecNoByRecordID(Session, order.back(), table.Record(order.back()).data()),
            int64_t(order.size()));
  EXPECT_EQ(index.GetRecordIDByRecNo(Session, int64_t(order.size())), order.back());
  // An ID with no entry yields -1 rather than an error, while record numbers 0 and size + 1 raise
  // one, so the valid range is 1 through size.
  EXPECT_EQ(index.GetRecNoByRecordID(Session, unindexed, Row(3).data()), -1);
  EXPECT_EQ(NativeErrorOf([&] { index.GetRecordIDByRecNo(Session, int64_t(order.size()) + 1); }), 20075);
  EXPECT_EQ(NativeErrorOf([&] { index.GetRecordIDByRecNo(Session, 0); }), 20075);
  EXPECT_EQ(table.Pages.TakenPageCount(), 0);
}

TEST_F(RecordIndexTest, PositionsCompareInIndexOrderAndSurviveTheirNumberForm) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  // 37 and 101 share no factor, so n and n + 101 give the same value: n = 0 and n = 101 both give
  // 0. Of the 101 values, 99 appear twice and 2 appear once.
  for (int32_t n = 0; n < 200; ++n) Insert((n * 37) % 101);
  std::vector<TZIXPageItemID> order = table.IndexOrder(index);
  // Holds the previous position. It is owned by the index and given back through
  // FreeIndexPosition, which also clears the owner.
  TZIXOwned<TZIXKeyPath> previous = index.CreateIndexPosition();
  TZIXKeyPath position;
  ASSERT_TRUE(index.GetFirstPosition(Session, position));
  size_t n = 0;
  do {
    EXPECT_EQ(index.GetRecordID(Session, position), order[n]);
    TZIXKeyPath rebuilt;
    // The position goes to its single-number form and back, using the page's maximum entry count.
    // The rebuilt path must still lead to the same record.
    rebuilt.FillItemsByBitmapRecNo(position.GetBitmapRecNoByIndexPosition(index.GetMaxEntriesPerPage()),
                                   index.GetMaxEntriesPerPage());
    TZIXPageItemID recordID{};
    index.GetRecordIDByIndexPosition(Session, rebuilt, recordID);
    EXPECT_EQ(recordID, order[n]);
    if (n > 0) {
      // Each position compares below the next one and above the one before, matching the index
      // order.
      EXPECT_EQ(index.CompareRecordPositionsInIndex(previous.get(), &position), -1);
      EXPECT_EQ(index.CompareRecordPositionsInIndex(&position, previous.get()), 1);
    }
    previous->Assign(position);
    ++n;
  } while (index.GetNextPosition(Session, position));
  EXPECT_EQ(n, order.size());
  EXPECT_EQ(index.CompareRecordPositionsInIndex(&position, &position), 0);
  // A null position raises an error, with a different code for each side.
  EXPECT_EQ(NativeErrorOf([&] { index.CompareRecordPositionsInIndex(nullptr, &position); }), 10384);
  EXPECT_EQ(NativeErrorOf([&] { index.CompareRecordPositionsInIndex(&position, nullptr); }), 10385);
  index.FreeIndexPosition(previous);
  EXPECT_EQ(previous, nullptr);
}

TEST_F(RecordIndexTest, PositionsThatDoNotFitTheTreeAreRefused) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  for (int32_t n = 0; n < 100; ++n) Insert(n);
  TZIXKeyPath position;
  ASSERT_TRUE(index.GetLastPosition(Session, position));
  TZIXPageItemID recordID{};
  TZIXKeyPath beyond;
  beyond.Assign(position);
  // Moves the last item one entry past the final entry of the last leaf; reading it is refused.
  beyond.Items[size_t(beyond.Count - 1)].EntryNo += 1;
  EXPECT_EQ(NativeErrorOf([&] { index.GetRecordIDByIndexPosition(Session, beyond, recordID); }), 20068);
  EXPECT_EQ(NativeErrorOf([&] { index.GetRecordID(Session, beyond); }), 20068);
  TZIXKeyPath shallow;
  // A path of a single item on page -1, and a path with no items at all, are refused the same way.
  // Stepping from an empty path raises the stepping error.
  shallow.AddItem(-1, 0, 0);
  EXPECT_EQ(NativeErrorOf([&] { index.GetRecordIDByIndexPosition(Session, shallow, recordID); }), 20068);
  EXPECT_EQ(NativeErrorOf([&] { index.GetRecordID(Session, TZIXKeyPath()); }), 20068);
  TZIXKeyPath empty;
  EXPECT_EQ(NativeErrorOf([&] { index.GetNextPosition(Session, empty); }), 20069);
  EXPECT_EQ(NativeErrorOf([&] { index.GetPriorPosition(Session, empty); }), 20069);
  EXPECT_EQ(table.Pages.TakenPageCount(), 0);
}

// ---------------------------------------------------------------------------
// Reading in index order

TEST_F(RecordIndexTest, ReadingWalksTheIndexOrderBothWays) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  // Every third record (n divisible by 3) has a NULL A, and the others take (n * 7) % 40. The
  // backward read must give exactly the reverse order.
  for (int32_t n = 0; n < 150; ++n) Insert(n % 3 ? std::optional<int32_t>((n * 7) % 40) : std::nullopt);
  std::vector<TZIXPageItemID> order = OrderByA();
  EXPECT_EQ(Navigate(table, index, true), order);
  std::reverse(order.begin(), order.end());
  EXPECT_EQ(Navigate(table, index, false), order);
}

TEST_F(RecordIndexTest, ReadingAtTheEndsGivesBOFAndEOF) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  for (int32_t a : {3, 1, 2}) Insert(a);
  std::vector<TZIXPageItemID> order = OrderByA();
  TBytes buffer = table.Record(order.back());
  // Stepping forward from the last record gives EOF with LastPosition set; stepping back from the
  // first gives BOF with FirstPosition set.
  TZIXNavigationInfo info{grmNext, 1, order.back(), buffer.data(), false, false, grrOK};
  index.GetRecordBuffer(Session, info, nullptr, 0);
  EXPECT_EQ(info.GetRecordResult, grrEOF);
  EXPECT_TRUE(info.LastPosition);
  EXPECT_FALSE(info.FirstPosition);
  buffer = table.Record(order.front());
  info = {grmPrior, 1, order.front(), buffer.data(), false, false, grrOK};
  index.GetRecordBuffer(Session, info, nullptr, 0);
  EXPECT_EQ(info.GetRecordResult, grrBOF);
  EXPECT_TRUE(info.FirstPosition);
  EXPECT_FALSE(info.LastPosition);
  // From EOF, whatever the direction, the last record.
  info = {grmNext, 1, {0, 0}, buffer.data(), false, true, grrOK};
  index.GetRecordBuffer(Session, info, nullptr, 0);
  EXPECT_EQ(info.GetRecordResult, grrOK);
  EXPECT_EQ(info.RecordID, order.back());
  EXPECT_EQ(info.GetRecordMode, grmNext);

  // grmCurrent is refused with an error code here.
  info.GetRecordMode = grmCurrent;
  EXPECT_EQ(NativeErrorOf([&] { index.GetRecordBuffer(Session, info, nullptr, 0); }), 20053);
  TBytes unindexed = Row(2);
  // Values of key 2 with an ID that has no entry give grrError as the result instead of raising.
  info = {grmNext, 1, {50, 0}, unindexed.data(), false, false, grrOK};
  index.GetRecordBuffer(Session, info, nullptr, 0);
  EXPECT_EQ(info.GetRecordResult, grrError);
}

TEST_F(RecordIndexTest, AValidPositionCacheSparesTheKeySearch) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  for (int32_t a : {10, 20, 30, 40}) Insert(a);
  std::vector<TZIXPageItemID> order = OrderByA();
  TZIXIndexPositionCache cache;
  // Navigate fills the cache as it reads.
  EXPECT_EQ(Navigate(table, index, true, &cache), order);
  // The cache now names the last record read; step back from it with a
  // buffer that does not hold its values: only the cache can place it.
  ASSERT_EQ(cache.IndexID, 1);
  ASSERT_EQ(cache.RecordID, order.back());
  TBytes stranger = Row(25);
  // The buffer holds key 25, which no record has, so no key search can find the record; only the
  // cache, which names this record, can place it.
  TZIXNavigationInfo info{grmPrior, 1, order.back(), stranger.data(), false, false, grrError};
  index.GetRecordBuffer(Session, info, &cache, 0);
  EXPECT_EQ(info.GetRecordResult, grrOK);
  EXPECT_EQ(info.RecordID, order[2]);
  // Reading through the cache moves the cache on to the record just read.
  EXPECT_EQ(cache.RecordID, order[2]);
  // Under another table state the cache does not count.
  TBytes stranger2 = Row(25);
  info = {grmPrior, 1, order[2], stranger2.data(), false, false, grrError};
  // The last argument differs from the 0 used when the cache was filled, so the cache is ignored;
  // the search for key 25 then fails.
  index.GetRecordBuffer(Session, info, &cache, 1);
  EXPECT_EQ(info.GetRecordResult, grrError);
}

TEST_F(RecordIndexTest, ClosestRecordOfAGoneRecordIsTheNextOneInIndexOrder) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}});
  // Index order: place 0 holds key 1, places 1 to 4 hold key 5 in ID order, and place 5 holds key
  // 9.
  for (int32_t a : {1, 5, 5, 5, 5, 9}) Insert(a);
  std::vector<TZIXPageItemID> order = OrderByA();  // 1, 5 (four records by ID), 9
  struct TCase {
    size_t Gone;
    TZIXGetRecordMode Mode;
    std::optional<size_t> Closest;
  };
  // Records with the gone record's key and a later (earlier) ID come
  // before records with a greater (lower) key.
  const TCase cases[] = {{2, grmNext, 3}, {2, grmPrior, 1}, {4, grmNext, 5}, {1, grmPrior, 0},
                         {5, grmNext, std::nullopt}, {0, grmPrior, std::nullopt}, {1, grmNext, 2}};
  for (const TCase& closestCase : cases) {
    TZIXPageItemID gone = order[closestCase.Gone];
    TBytes values = table.Record(gone);
    table.Delete(gone);
    TZIXNavigationInfo info{closestCase.Mode, 1, gone, values.data(), false, false, grrError};
    index.GetClosestRecordBuffer(Session, info, nullptr, 0);
    if (closestCase.Closest) {
      EXPECT_EQ(info.GetRecordResult, grrOK) << closestCase.Gone;
      EXPECT_EQ(info.RecordID, order[*closestCase.Closest]) << closestCase.Gone;
    } else {
      EXPECT_EQ(info.GetRecordResult, closestCase.Mode == grmNext ? grrEOF : grrBOF);
      EXPECT_EQ(info.LastPosition, closestCase.Mode == grmNext);
      EXPECT_EQ(info.FirstPosition, closestCase.Mode == grmPrior);
    }
    // Each case puts its record back, and the order is recomputed so the next case indexes the
    // current records.
    ASSERT_TRUE(table.Insert(values));
    order = OrderByA();
  }
}

// ---------------------------------------------------------------------------
// Comparing records, DISTINCT

TEST_F(RecordIndexTest, RecordBuffersCompareOnTheLeadingColumns) {
  // S descends, is case-sensitive and is cut to 4 bytes.
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}, {"S", true, false, 4}});
  TBytes x = Row(1, "abcdefgh"), y = Row(1, "abcdefgz"), z = Row(std::nullopt, "a");
  EXPECT_EQ(index.CompareRecordBuffersByIndex(x.data(), y.data(), 1), 0);
  // On two columns, S is compared in full: h sorts below z, but the descending column reverses
  // that, so x compares above y. Against the row with a NULL A, x is greater because NULL sorts
  // first.
  EXPECT_GT(index.CompareRecordBuffersByIndex(x.data(), y.data(), 2), 0) << "S descends, compared in full";
  EXPECT_GT(index.CompareRecordBuffersByIndex(x.data(), z.data(), 2), 0);
  EXPECT_EQ(index.KeyRef()->FCompareFieldCount, 2);
}

TEST_F(RecordIndexTest, DistinctKeepsTheFirstVisibleRecordOfEachRun) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"A"}, {"S", false, false, 4}});
  std::vector<TZIXPageItemID> ids;
  // Runs of A: 1 holds {x, y}, 2 holds {z}, 3 holds {p, q, r}, and 4 holds {s, s}.
  for (auto [a, s] : std::vector<std::pair<int32_t, std::string>>{
           {1, "x"}, {1, "y"}, {2, "z"}, {3, "p"}, {3, "q"}, {3, "r"}, {4, "s"}, {4, "s"}})
    ids.push_back(Insert(a, s));
  TZIXRecordBitmap bitmap(&table);
  TZIXKeyPath position;
  ASSERT_TRUE(index.GetFirstPosition(Session, position));
  do {
    // (3, p) is not in the view.
    if (index.GetRecordID(Session, position) != ids[3]) bitmap.ShowRecord(1, position);
  } while (index.GetNextPosition(Session, position));
  // On one column, each run keeps its first visible record. (3, p) was never shown, so run 3 keeps
  // (3, q): ids 0, 2, 4 and 6 remain.
  index.ApplyDistinctToRecordBitmap(Session, &bitmap, 1);
  std::vector<TZIXPageItemID> visible;
  ASSERT_TRUE(index.GetFirstPosition(Session, position));
  do {
    if (bitmap.IsRecordVisible(1, position)) visible.push_back(index.GetRecordID(Session, position));
  } while (index.GetNextPosition(Session, position));
  EXPECT_EQ(visible, (std::vector<TZIXPageItemID>{ids[0], ids[2], ids[4], ids[6]}));
  EXPECT_EQ(index.KeyRef()->FCompareFieldCount, 2);

  // On both columns only the repeated (4, s) goes.
  TZIXRecordBitmap whole(&table);
  ASSERT_TRUE(index.GetFirstPosition(Session, position));
  do whole.ShowRecord(1, position);
  while (index.GetNextPosition(Session, position));
  // On both columns only the second (4, s) is a repeat, so 7 of the 8 records stay visible. A null
  // bitmap raises an error.
  index.ApplyDistinctToRecordBitmap(Session, &whole, 2);
  EXPECT_EQ(whole.GetRecordCount(), 7);
  EXPECT_EQ(NativeErrorOf([&] { index.ApplyDistinctToRecordBitmap(Session, nullptr, 1); }), 20076);
}

TEST_F(RecordIndexTest, DistinctSettlesCutStringsOnTheirFullValues) {
  TZIXBTreeRecordIndex& index = table.AddIndex({{"S", false, false, 4}});
  // All four texts share the key bytes "abcd". Only the repeated "abcdefgh" is a true duplicate,
  // so 3 records stay visible.
  for (const char* s : {"abcdefgh", "abcdefgh", "abcdefgX", "abcd"}) Insert(1, s);
  TZIXRecordBitmap bitmap(&table);
  TZIXKeyPath position;
  ASSERT_TRUE(index.GetFirstPosition(Session, position));
  do bitmap.ShowRecord(1, position);
  while (index.GetNextPosition(Session, position));
  index.ApplyDistinctToRecordBitmap(Session, &bitmap, 1);
  EXPECT_EQ(bitmap.GetRecordCount(), 3);
}
