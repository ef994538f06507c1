// Searching a B-tree: the in-page binary search, searches by condition in
// a leaf and across nodes, exact entries, steps along the leaves, and the
// key path with its comparisons and number forms.
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"

namespace {

class BTreeSearchTest : public ::testing::Test {
 protected:
  // The value of the entry a search finds, or nothing.
  std::optional<uint16_t> FoundValue(TBTreeTestTree& target, bool first, int32_t key, TZIXSearchCondition condition) {
    TZIXKeyPath position;
    // The first flag picks the first or the last match in key order; a failed search becomes
    // nullopt, so each case compares against a plain expected value.
    if (!target.FindByCondition(first, PageKeyBytes(key), condition, position)) return std::nullopt;
    // Reads back the uint16_t that each insertion stored as the entry's reference.
    return LoadValue<uint16_t>(target.EntryAt(position).Reference.data());
  }

  // Declared before tree because members are built in declaration order and tree is constructed
  // with keyRef.
  TZIXPageKeyRef keyRef;
  TBTreeTestTree tree{keyRef, 66};  // leaves of 8 entries, nodes of 6
};

TEST_F(BTreeSearchTest, ConditionsInOneLeaf) {
  uint16_t value = 0;
  // Values follow insertion order, so 10 holds 1, the two entries of key 20 hold 2 and 3, and 30
  // holds 4.
  for (int32_t key : {10, 20, 20, 30}) tree.Insert(PageKeyBytes(key), PageValueBytes(++value));
  struct TCase {
    bool First;
    TZIXSearchCondition Condition;
    int32_t Key;
    std::optional<uint16_t> Value;  // the entry found, by its value 1 to 4
  };
  // For example, first scGreater 20 skips both 20s and lands on 30 (value 4), and last scLower 20
  // lands on 10 (value 1). scNone ignores the key, so 99 and -99 still give the first and last
  // entries.
  for (const TCase& c : std::vector<TCase>{{true, scEqual, 20, 2},
                                           {false, scEqual, 20, 3},
                                           {true, scGreater, 20, 4},
                                           {false, scLower, 20, 1},
                                           {true, scLowerEqual, 5, std::nullopt},
                                           {false, scGreaterEqual, 35, std::nullopt},
                                           {true, scGreater, 30, std::nullopt},
                                           {true, scLower, 20, 1},
                                           {false, scLowerEqual, 20, 3},
                                           {true, scGreaterEqual, 15, 2},
                                           {false, scGreater, 10, 4},
                                           {true, scNone, 99, 1},
                                           {false, scNone, -99, 4},
                                           {true, scEqual, 25, std::nullopt}})
    EXPECT_EQ(FoundValue(tree, c.First, c.Key, c.Condition), c.Value)
        << (c.First ? "first " : "last ") << int(c.Condition) << " " << c.Key;
}

TEST_F(BTreeSearchTest, AnEmptyPageReportsEndOfFile) {
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  TZIXKeyPathPosition type = kppUnknown;
  TBytes key = PageKeyBytes(5);
  // On an empty root, GetKeyPosition returns entry 0 and reports kppEOF through the type pointer.
  EXPECT_EQ(root->Controller().GetKeyPosition(true, 0, key.data(), nullptr, 0, &type, kstAny), 0);
  EXPECT_EQ(type, kppEOF);
  TZIXKeyPath position;
  EXPECT_FALSE(root->FindByCondition(0, true, key.data(), scNone, position));
  EXPECT_FALSE(root->GetFirstPosition(0, position));
  EXPECT_FALSE(root->GetLastPosition(0, position));
  // Each page taken with Root() is handed back here; later tests check TakenPageCount() after the
  // same pattern.
  TZIXBTreePage::PutIndexPage(root);
}

// Twenty entries of key 5 spread over three leaves between others: every
// condition finds the first or last match in key order.
TEST_F(BTreeSearchTest, DuplicatesAcrossLeavesAreFoundFirstAndLast) {
  // The 5s go in first with values 1 to 20. Keys 1 to 4 and 6 to 9 then get values 101 to 104 and
  // 106 to 109, so the nearest smaller entry is 104 and the nearest greater is 106.
  for (uint16_t value = 1; value <= 20; ++value) tree.Insert(PageKeyBytes(5), PageValueBytes(value));
  for (int32_t key = 1; key <= 4; ++key) tree.Insert(PageKeyBytes(key), PageValueBytes(uint16_t(100 + key)));
  for (int32_t key = 6; key <= 9; ++key) tree.Insert(PageKeyBytes(key), PageValueBytes(uint16_t(100 + key)));
  ASSERT_TRUE(CheckBTree(tree));
  // Twenty-eight entries in leaves of 8 need at least four leaves, so the twenty 5s cannot all fit
  // in one.
  ASSERT_GE(tree.Levels().back().size(), 4u);
  EXPECT_EQ(FoundValue(tree, true, 5, scEqual), 1);
  EXPECT_EQ(FoundValue(tree, false, 5, scEqual), 20);
  EXPECT_EQ(FoundValue(tree, false, 5, scLower), 104);
  EXPECT_EQ(FoundValue(tree, true, 5, scGreater), 106);
  EXPECT_EQ(FoundValue(tree, true, 5, scGreaterEqual), 1);
  EXPECT_EQ(FoundValue(tree, false, 5, scLowerEqual), 20);
  // The tree-level searches above must give back every page they read.
  EXPECT_EQ(tree.Store.TakenPageCount(), 0);
  // The children looked at for key 5 run from the one before the first
  // separator 5 to the last separator 5.
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  int32_t start, end;
  TBytes key = PageKeyBytes(5);
  // start and end come back as entry numbers of the root, that is, as indexes of its children.
  root->NodeController().GetChildPagesToCheck(0, true, key.data(), scEqual, start, end);
  std::vector<int32_t> separators;
  for (int32_t entryNo = 0; entryNo < root->EntryCount(); ++entryNo)
    separators.push_back(LoadValue<int32_t>(root->GetPKey(entryNo)));
  // The search starts past entry 0 because the first entry's key is not a separator. With
  // separators {0, 3, 5, 5, 7}, firstFive is 2, so start must be 1.
  auto firstFive = std::find(separators.begin() + 1, separators.end(), 5) - separators.begin();
  // The reverse search stops before entry 0. For an iterator k steps from rbegin, the index is
  // rend() - it - 1 = n - k - 1; in the example this gives lastFive = 3.
  auto lastFive = separators.rend() - std::find(separators.rbegin(), separators.rend() - 1, 5) - 1;
  EXPECT_EQ(start, firstFive - 1);
  EXPECT_EQ(end, lastFive);
  TZIXBTreePage::PutIndexPage(root);
}

TEST_F(BTreeSearchTest, FindEntryFindsEveryKeyAndReferenceAndNothingElse) {
  // Keys n % 7 repeat each of 0 to 6 eight or nine times. Each value n is unique, so each key and
  // value pair names exactly one entry.
  for (int32_t n = 0; n < 60; ++n) tree.Insert(PageKeyBytes(n % 7), PageValueBytes(uint16_t(n)));
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  for (int32_t n = 0; n < 60; ++n) {
    TZIXKeyPath position;
    TBytes key = PageKeyBytes(n % 7), value = PageValueBytes(uint16_t(n));
    ASSERT_TRUE(root->FindEntry(0, key.data(), value.data(), position)) << n;
    EXPECT_EQ(tree.EntryAt(position).Reference, value);
    // A found path holds one item per level, and its current level is left at the leaf.
    EXPECT_EQ(position.Count, tree.Depth());
    EXPECT_EQ(position.ItemNo, position.Count);
  }
  TZIXKeyPath position;
  // Key 3 holds the values n with n % 7 == 3 (3, 10, 17, ...), so the pair of key 3 and value 4
  // does not exist.
  TBytes key = PageKeyBytes(3), otherValue = PageValueBytes(4);
  EXPECT_FALSE(root->FindEntry(0, key.data(), otherValue.data(), position));
  // A failed FindEntry leaves the path empty.
  EXPECT_EQ(position.Count, 0);
  TZIXBTreePage::PutIndexPage(root);
  EXPECT_EQ(tree.Store.TakenPageCount(), 0);
}

TEST_F(BTreeSearchTest, StepsAlongTheLeavesVisitEveryEntryBothWays) {
  for (int32_t key = 0; key < 100; ++key) tree.Insert(PageKeyBytes(key), PageValueBytes(uint16_t(key)));
  // One hundred keys in leaves of 8 under nodes of 6 need at least three levels, so the steps
  // cross node boundaries as well as leaf boundaries.
  ASSERT_GE(tree.Depth(), 3);
  TZIXKeyPath position;
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  ASSERT_TRUE(root->GetFirstPosition(0, position));
  for (int32_t key = 0; key < 100; ++key) {
    EXPECT_EQ(LoadValue<int32_t>(tree.EntryAt(position).Key.data()), key);
    // The step succeeds for every key but 99, the last one.
    EXPECT_EQ(root->GetNextPosition(0, position, RecordIndexNextErrors), key < 99);
  }
  // On the last entry a step forward fails and leaves the position alone.
  TZIXKeyPath last;
  // position still points at key 99, so it should match what GetLastPosition builds from a cleared
  // path.
  last.Assign(position);
  EXPECT_EQ(position.Compare(last), 0);
  position.Clear();
  ASSERT_TRUE(root->GetLastPosition(0, position));
  EXPECT_EQ(position.Compare(last), 0);
  for (int32_t key = 99; key >= 0; --key) {
    EXPECT_EQ(LoadValue<int32_t>(tree.EntryAt(position).Key.data()), key);
    EXPECT_EQ(root->GetPriorPosition(0, position, RecordIndexPriorErrors), key > 0);
  }
  TZIXBTreePage::PutIndexPage(root);
  EXPECT_EQ(tree.Store.TakenPageCount(), 0);
}

TEST_F(BTreeSearchTest, StepsRaiseTheirTreesErrors) {
  for (int32_t key = 0; key < 12; ++key) tree.Insert(PageKeyBytes(key), PageValueBytes(uint16_t(key)));
  // Twelve keys overflow one leaf of 8, which gives a root over two leaves.
  ASSERT_EQ(tree.Depth(), 2);
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  TZIXKeyPath empty;
  EXPECT_EQ(NativeErrorOf([&] { root->GetNextPosition(0, empty, RecordIndexNextErrors); }), 20069);
  // For an empty path, the first code of the pair passed in is raised, as this explicit pair
  // shows.
  EXPECT_EQ(NativeErrorOf([&] { root->GetPriorPosition(0, empty, {20101, 20102}); }), 20101);
  // A path whose leaf is the last of its level but whose root entry is not.
  std::vector<int32_t> leaves = tree.Levels()[1];
  TZIXKeyPath position;
  // AddItem takes a page, an entry number and an entry count. Here the root says entry 0 of 2
  // still has a right sibling, but the leaf is the level's last, so the forward step raises the
  // pair's second code.
  position.AddItem(tree.RootPageNo, 0, 2);
  position.AddItem(leaves.back(), 0, 1);
  EXPECT_EQ(NativeErrorOf([&] { root->GetNextPosition(0, position, RecordIndexNextErrors); }), 20070);
  position.Clear();
  // The root is at its last entry, 1 of 2, but the leaf is the level's first, so stepping back
  // from entry 0 finds no left page.
  position.AddItem(tree.RootPageNo, 1, 2);
  position.AddItem(leaves.front(), 0, 1);
  EXPECT_EQ(NativeErrorOf([&] { root->GetPriorPosition(0, position, RecordIndexPriorErrors); }), 20071);
  TZIXBTreePage::PutIndexPage(root);
  EXPECT_EQ(tree.Store.TakenPageCount(), 0);
}

TEST(BTreeKeyPathTest, ComparePositions) {
  TZIXKeyPath a, b;
  a.AddItem(0, 1, 3);
  a.AddItem(7, 2, 5);
  b.AddItem(0, 1, 3);
  b.AddItem(7, 4, 5);
  // The paths first differ at level 1, where entry 2 comes before entry 4.
  EXPECT_EQ(a.Compare(b), -1);
  EXPECT_EQ(b.Compare(a), 1);
  EXPECT_EQ(a.Compare(a), 0);
  TZIXKeyPath c;
  c.AddItem(0, 2, 3);
  c.AddItem(9, 0, 5);
  // Level 0 decides the order (entry 1 before entry 2) before the differing pages below are
  // reached.
  EXPECT_EQ(a.Compare(c), -1);
  TZIXKeyPath d;
  d.AddItem(0, 1, 3);
  d.AddItem(8, 0, 5);
  // The same root entry leads to different pages (7 and 8), so the paths belong to different
  // trees.
  EXPECT_EQ(NativeErrorOf([&] { a.Compare(d); }), 20052);
  TZIXKeyPath shallow;
  shallow.AddItem(0, 1, 3);
  // Paths of different depths cannot be compared.
  EXPECT_EQ(NativeErrorOf([&] { a.Compare(shallow); }), 20051);
}

TEST(BTreeKeyPathTest, ItemsLevelsAndCopies) {
  TZIXKeyPath path;
  path.AddItem(4, 1, 3);
  path.AddItem(6, 0, 2);
  EXPECT_EQ(path.Count, 2);
  EXPECT_EQ(path.ItemNo, 2);
  EXPECT_TRUE(path.PageExists(6));
  EXPECT_FALSE(path.PageExists(5));
  // Each DecLevel moves the current level one item back toward the root: first to the leaf item on
  // page 6, then to the root item, whose page 4 becomes 5.
  path.DecLevel();
  EXPECT_EQ(path.CurrentPageNo(), 6);
  path.DecLevel();
  path.SetCurrentPageNo(5);
  EXPECT_TRUE(path.PageExists(5));
  path.IncLevel();
  path.IncLevel();
  path.PositionType = kppOnKey;
  path.IndexState = 17;
  TZIXKeyPath copy;
  // Assign copies the position type and index state as well as the items.
  copy.Assign(path);
  EXPECT_EQ(copy.Count, 2);
  EXPECT_EQ(copy.ItemNo, 2);
  EXPECT_EQ(copy.PositionType, kppOnKey);
  EXPECT_EQ(copy.IndexState, 17);
  EXPECT_EQ(copy.Compare(path), 0);
  copy.DeleteLastItem();
  EXPECT_EQ(copy.Count, 1);
  copy.Clear();
  EXPECT_EQ(copy.Count, 0);
  EXPECT_EQ(copy.ItemNo, 0);
}

TEST(BTreeKeyPathTest, ApproximatePositionAsAFraction) {
  TZIXKeyPath path;
  path.AddItem(0, 1, 4);
  path.AddItem(3, 2, 5);
  // Each entry number is weighted by the counts below it: (1 × 5 + 2) / (4 × 5) = 0.35, a fraction
  // rather than a percentage.
  EXPECT_DOUBLE_EQ(path.GetApproxRecNoInPercents(), (2.0 + 1.0 * 5) / 20);
  TZIXKeyPath first;
  first.AddItem(0, 0, 4);
  first.AddItem(3, 0, 5);
  EXPECT_DOUBLE_EQ(first.GetApproxRecNoInPercents(), 0.0);
}

TEST(BTreeKeyPathTest, NumberFormRoundTripsTheEntryNumbers) {
  TZIXKeyPath path;
  path.AddItem(0, 1, 3);
  path.AddItem(5, 0, 9);
  path.AddItem(8, 2, 9);
  // 213 reads as the digits 2, 1, 3: the entry numbers 1, 0, 2 from root to leaf, each plus one,
  // in base 9 + 1.
  EXPECT_EQ(path.GetBitmapRecNoByIndexPosition(9), 2 * 100 + 1 * 10 + 3);
  TZIXKeyPath filled;
  // filled starts with an item so the test shows that the fill replaces existing items.
  filled.AddItem(1, 1, 1);
  filled.FillItemsByBitmapRecNo(path.GetBitmapRecNoByIndexPosition(9), 9);
  ASSERT_EQ(filled.Count, 3);
  EXPECT_EQ(filled.ItemNo, 0);
  for (int32_t level = 0; level < 3; ++level) {
    EXPECT_EQ(filled.Items[size_t(level)].EntryNo, path.Items[size_t(level)].EntryNo);
    // The number holds only entry numbers, so pages come back as -1 and counts as 0.
    EXPECT_EQ(filled.Items[size_t(level)].PageNo, -1);
    EXPECT_EQ(filled.Items[size_t(level)].EntryCount, 0);
  }
  filled.FillItemsByBitmapRecNo(0, 9);
  // Zero holds no digits, so no levels are built.
  EXPECT_EQ(filled.Count, 0);
}

TEST_F(BTreeSearchTest, NumberFormsOfATreesPositionsAreDistinctAndInKeyOrder) {
  for (int32_t key = 0; key < 80; ++key) tree.Insert(PageKeyBytes(key), PageValueBytes(uint16_t(key)));
  // Matches the leaf size of this tree, which also covers the nodes of 6.
  int32_t maxEntriesPerPage = 8;
  TZIXKeyPath position;
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  ASSERT_TRUE(root->GetFirstPosition(0, position));
  // Starting below zero lets the first number pass the strictly-greater check.
  int64_t previous = -1;
  do {
    int64_t number = position.GetBitmapRecNoByIndexPosition(maxEntriesPerPage);
    EXPECT_GT(number, previous);
    previous = number;
  } while (root->GetNextPosition(0, position, RecordIndexNextErrors));
  TZIXBTreePage::PutIndexPage(root);
}

}  // namespace
