// Insertion and deletion at the edges: splits in the middle of a level,
// equal keys, merges to the left and right and across parents, the root
// losing a level, emptied and freed trees, and errors half-way through.
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"

namespace {

std::vector<TBTreeEntry> LeafEntries(int32_t firstKey, int32_t count) {
  std::vector<TBTreeEntry> entries;
  for (int32_t key = firstKey; key < firstKey + count; ++key) entries.push_back(PageLeafEntry(key, uint16_t(key)));
  return entries;
}

// Page-number trees of 66 data bytes: leaves hold 8 entries and nodes 6,
// both filling the page exactly; a leaf underflows below 4 entries, a node
// below 3.
class BTreeUpdateTest : public ::testing::Test {
 protected:
  std::vector<int32_t> Keys(int32_t pageNo) {
    std::unique_ptr<TZIXBTreePage> page = tree.Page(pageNo);
    std::vector<int32_t> keys;
    for (int32_t entryNo = 0; entryNo < page->EntryCount(); ++entryNo)
      keys.push_back(LoadValue<int32_t>(page->GetPKey(entryNo)));
    TZIXBTreePage::PutIndexPage(page);
    return keys;
  }
  std::vector<int32_t> Children(int32_t pageNo) {
    std::unique_ptr<TZIXBTreePage> page = tree.Page(pageNo);
    std::vector<int32_t> children;
    for (int32_t entryNo = 0; entryNo < page->EntryCount(); ++entryNo) children.push_back(page->ChildPageNo(entryNo));
    TZIXBTreePage::PutIndexPage(page);
    return children;
  }
  std::pair<int32_t, int32_t> Links(int32_t pageNo) {
    std::unique_ptr<TZIXBTreePage> page = tree.Page(pageNo);
    std::pair<int32_t, int32_t> links{page->LeftPageNo(), page->RightPageNo()};
    TZIXBTreePage::PutIndexPage(page);
    return links;
  }
  bool Delete(int32_t key) { return tree.Delete(PageKeyBytes(key), PageValueBytes(uint16_t(key))); }
  void Insert(int32_t key) { tree.Insert(PageKeyBytes(key), PageValueBytes(uint16_t(key))); }

  // Root -> three leaves: l entries from 10, four from 20, r from 30.
  void BuildThreeLeaves(int32_t leftCount, int32_t rightCount) {
    left = tree.NewPage(), middle = tree.NewPage(), right = tree.NewPage();
    tree.WritePage(left, true, -1, middle, LeafEntries(10, leftCount));
    tree.WritePage(middle, true, left, right, LeafEntries(20, 4));
    tree.WritePage(right, true, middle, -1, LeafEntries(30, rightCount));
    tree.WritePage(tree.RootPageNo, false, -1, -1,
                   {PageNodeEntry(0, left), PageNodeEntry(20, middle), PageNodeEntry(30, right)});
  }

  TZIXPageKeyRef keyRef;
  TBTreeTestTree tree{keyRef, 66};
  int32_t left = -1, middle = -1, right = -1;
};

TEST_F(BTreeUpdateTest, ANonRootSplitKeepsTheLevelChainedBothWays) {
  BuildThreeLeaves(4, 4);
  for (int32_t key = 24; key < 29; ++key) Insert(key);  // the middle leaf holds 9 and splits
  ASSERT_TRUE(CheckBTree(tree));
  std::vector<int32_t> children = Children(tree.RootPageNo);
  ASSERT_EQ(children.size(), 4u);
  int32_t newPage = children[2];
  EXPECT_EQ(children, (std::vector<int32_t>{left, middle, newPage, right}));
  EXPECT_EQ(Links(middle), std::make_pair(left, newPage));
  EXPECT_EQ(Links(newPage), std::make_pair(middle, right));
  EXPECT_EQ(Links(right), std::make_pair(newPage, -1));
  EXPECT_EQ(Keys(middle), (std::vector<int32_t>{20, 21, 22, 23}));
  EXPECT_EQ(Keys(newPage), (std::vector<int32_t>{24, 25, 26, 27, 28}));
  EXPECT_EQ(Keys(tree.RootPageNo), (std::vector<int32_t>{0, 20, 24, 30}));
}

TEST_F(BTreeUpdateTest, EqualKeysGoInReferenceOrderAcrossLeaves) {
  for (uint16_t value = 40; value >= 1; --value) tree.Insert(PageKeyBytes(7), PageValueBytes(value));
  std::vector<TBTreeEntry> entries;
  ASSERT_TRUE(CheckBTree(tree, &entries));
  ASSERT_EQ(entries.size(), 40u);
  for (uint16_t value = 1; value <= 40; ++value) EXPECT_EQ(entries[value - 1].Reference, PageValueBytes(value));
  EXPECT_GE(tree.Levels().back().size(), 5u);
  std::vector<int32_t> separators = Keys(tree.RootPageNo);
  EXPECT_EQ(std::count(separators.begin() + 1, separators.end(), 7), int32_t(separators.size()) - 1);
  EXPECT_EQ(tree.RootPageNo, 0);
  for (uint16_t value = 1; value <= 40; value += 3) EXPECT_TRUE(tree.Delete(PageKeyBytes(7), PageValueBytes(value)));
  EXPECT_TRUE(CheckBTree(tree));
}

TEST_F(BTreeUpdateTest, DeletingWhatIsNotThereChangesNothing) {
  for (int32_t key = 0; key < 30; ++key) Insert(key);
  int32_t writes = tree.Store.WriteCount();
  EXPECT_FALSE(tree.Delete(PageKeyBytes(5), PageValueBytes(6)));
  EXPECT_FALSE(Delete(99));
  EXPECT_EQ(tree.Store.WriteCount(), writes);
  EXPECT_TRUE(CheckBTree(tree));
}

TEST_F(BTreeUpdateTest, DeletingALeafsFirstEntryKeepsTheParentsSeparator) {
  BuildThreeLeaves(4, 8);
  ASSERT_TRUE(Delete(30));
  EXPECT_EQ(Keys(tree.RootPageNo), (std::vector<int32_t>{0, 20, 30}));
  EXPECT_EQ(Keys(right).front(), 31);
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  for (int32_t key : {10, 13, 20, 23, 31, 37}) {
    TZIXKeyPath position;
    TBytes keyBytes = PageKeyBytes(key), value = PageValueBytes(uint16_t(key));
    EXPECT_TRUE(root->FindEntry(0, keyBytes.data(), value.data(), position)) << key;
  }
  TZIXBTreePage::PutIndexPage(root);
  EXPECT_TRUE(CheckBTree(tree));
}

struct TMergeCase {
  int32_t LeftCount, RightCount;
  std::vector<int32_t> RootKeys;  // after the middle leaf lost key 20
  std::vector<int32_t> LeftKeys, RightKeys;
};

class BTreeMergeTest : public BTreeUpdateTest, public ::testing::WithParamInterface<TMergeCase> {};

TEST_P(BTreeMergeTest, AnUnderflowingLeafMergesLeftElseRightElseStays) {
  const TMergeCase& c = GetParam();
  BuildThreeLeaves(c.LeftCount, c.RightCount);
  ASSERT_TRUE(Delete(20));
  ASSERT_TRUE(CheckBTree(tree));
  EXPECT_EQ(Keys(tree.RootPageNo), c.RootKeys);
  std::vector<int32_t> children = Children(tree.RootPageNo);
  EXPECT_EQ(Keys(children.front()), c.LeftKeys);
  EXPECT_EQ(Keys(children.back()), c.RightKeys);
}

INSTANTIATE_TEST_SUITE_P(
    Neighbours, BTreeMergeTest,
    ::testing::Values(TMergeCase{4, 4, {0, 30}, {10, 11, 12, 13, 21, 22, 23}, {30, 31, 32, 33}},
                      TMergeCase{5, 4, {0, 20}, {10, 11, 12, 13, 14}, {21, 22, 23, 30, 31, 32, 33}},
                      TMergeCase{5, 5, {0, 20, 30}, {10, 11, 12, 13, 14}, {30, 31, 32, 33, 34}}));

// Root -> Q1 (A, B), Q2 (X, C, D, E). X merges into B under Q1: the root's
// separator of Q2 becomes the smallest key left in Q2.
TEST_F(BTreeUpdateTest, AMergeAcrossParentsMovesTheSeparatorUp) {
  int32_t q1 = tree.NewPage(), q2 = tree.NewPage();
  int32_t a = tree.NewPage(), b = tree.NewPage(), x = tree.NewPage(), c = tree.NewPage(), d = tree.NewPage(),
          e = tree.NewPage();
  tree.WritePage(a, true, -1, b, LeafEntries(1, 4));
  tree.WritePage(b, true, a, x, LeafEntries(10, 4));
  tree.WritePage(x, true, b, c, LeafEntries(20, 4));
  tree.WritePage(c, true, x, d, LeafEntries(30, 4));
  tree.WritePage(d, true, c, e, LeafEntries(40, 4));
  tree.WritePage(e, true, d, -1, LeafEntries(50, 4));
  tree.WritePage(q1, false, -1, q2, {PageNodeEntry(0, a), PageNodeEntry(10, b)});
  tree.WritePage(q2, false, q1, -1,
                 {PageNodeEntry(20, x), PageNodeEntry(30, c), PageNodeEntry(40, d), PageNodeEntry(50, e)});
  tree.WritePage(tree.RootPageNo, false, -1, -1, {PageNodeEntry(0, q1), PageNodeEntry(20, q2)});
  ASSERT_TRUE(CheckBTree(tree));
  ASSERT_TRUE(Delete(20));
  ASSERT_TRUE(CheckBTree(tree));
  EXPECT_EQ(Keys(tree.RootPageNo), (std::vector<int32_t>{0, 30}));
  EXPECT_EQ(Keys(b), (std::vector<int32_t>{10, 11, 12, 13, 21, 22, 23}));
  EXPECT_EQ(Children(q2), (std::vector<int32_t>{c, d, e}));
  EXPECT_EQ(Links(b), std::make_pair(a, c));
  EXPECT_EQ(Links(c), std::make_pair(b, d));
}

// Root -> Q1 (A, X), Q2 (C, D, E). X merges into C under Q2; Q1 is left
// with one child and merges into Q2; the root is left with one child and
// takes its place: the tree is one level lower and the root where it was.
TEST_F(BTreeUpdateTest, AMergeToTheRightCanLowerTheTree) {
  int32_t q1 = tree.NewPage(), q2 = tree.NewPage();
  int32_t a = tree.NewPage(), x = tree.NewPage(), c = tree.NewPage(), d = tree.NewPage(), e = tree.NewPage();
  tree.WritePage(a, true, -1, x, LeafEntries(1, 5));
  tree.WritePage(x, true, a, c, LeafEntries(20, 4));
  tree.WritePage(c, true, x, d, LeafEntries(30, 4));
  tree.WritePage(d, true, c, e, LeafEntries(40, 4));
  tree.WritePage(e, true, d, -1, LeafEntries(50, 4));
  tree.WritePage(q1, false, -1, q2, {PageNodeEntry(0, a), PageNodeEntry(20, x)});
  tree.WritePage(q2, false, q1, -1, {PageNodeEntry(30, c), PageNodeEntry(40, d), PageNodeEntry(50, e)});
  tree.WritePage(tree.RootPageNo, false, -1, -1, {PageNodeEntry(0, q1), PageNodeEntry(30, q2)});
  ASSERT_TRUE(Delete(20));
  ASSERT_TRUE(CheckBTree(tree));
  EXPECT_EQ(tree.RootPageNo, 0);
  EXPECT_EQ(tree.Depth(), 2);
  EXPECT_EQ(Children(tree.RootPageNo), (std::vector<int32_t>{a, c, d, e}));
  EXPECT_EQ(Keys(tree.RootPageNo), (std::vector<int32_t>{0, 21, 40, 50}));
  EXPECT_EQ(Keys(c), (std::vector<int32_t>{21, 22, 23, 30, 31, 32, 33}));
  EXPECT_EQ(Links(a), std::make_pair(-1, c));
}

// Root -> Q1 (A), Q2 (X), Q3 (B). No search reads the key of a node's
// first entry, so nothing keeps it: Q2's says 50 while X starts at 40. X,
// Q2's only child, merges into B under Q3 (A is full); the root's
// separator of Q3 must fall to X's first key, not to Q2's first entry's,
// or 40 and 41 would be searched under Q1 and never found again.
TEST_F(BTreeUpdateTest, AMergeToTheRightAcrossParentsTakesNoFirstEntrysKey) {
  int32_t q1 = tree.NewPage(), q2 = tree.NewPage(), q3 = tree.NewPage();
  int32_t a = tree.NewPage(), x = tree.NewPage(), b = tree.NewPage();
  tree.WritePage(a, true, -1, x, LeafEntries(10, 8));
  tree.WritePage(x, true, a, b, LeafEntries(40, 3));
  tree.WritePage(b, true, x, -1, LeafEntries(60, 2));
  tree.WritePage(q1, false, -1, q2, {PageNodeEntry(0, a)});
  tree.WritePage(q2, false, q1, q3, {PageNodeEntry(50, x)});
  tree.WritePage(q3, false, q2, -1, {PageNodeEntry(60, b)});
  tree.WritePage(tree.RootPageNo, false, -1, -1, {PageNodeEntry(0, q1), PageNodeEntry(30, q2), PageNodeEntry(60, q3)});
  ASSERT_TRUE(CheckBTree(tree));
  ASSERT_TRUE(Delete(42));
  ASSERT_TRUE(CheckBTree(tree));
  EXPECT_EQ(Keys(b), (std::vector<int32_t>{40, 41, 60, 61}));
  EXPECT_EQ(Children(tree.RootPageNo), (std::vector<int32_t>{q1, q3}));
  EXPECT_EQ(Keys(tree.RootPageNo)[1], 40);
  for (int32_t key : {40, 41, 60, 61, 10, 17}) {
    ASSERT_TRUE(Delete(key)) << key;
    ASSERT_TRUE(CheckBTree(tree)) << key;
  }
}

TEST_F(BTreeUpdateTest, DeletingEverythingLeavesAnEmptyRootLeaf) {
  for (int32_t key = 0; key < 120; ++key) Insert((key * 37) % 120);
  ASSERT_GE(tree.Depth(), 3);
  for (int32_t key = 0; key < 120; ++key) {
    ASSERT_TRUE(Delete((key * 53) % 120));
    ASSERT_TRUE(CheckBTree(tree));
  }
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  EXPECT_TRUE(root->IsRoot());
  EXPECT_TRUE(root->IsLeaf());
  EXPECT_EQ(root->EntryCount(), 0);
  EXPECT_EQ(root->GetPageNo(), 0);
  TZIXBTreePage::PutIndexPage(root);
  EXPECT_EQ(tree.Store.GetPageCount(), 1);
}

// A page whose last entry goes between two exactly full neighbours merges
// all the same: an empty leaf left in the level would end walks and first
// positions there.
TEST_F(BTreeUpdateTest, AnEmptiedPageMergesEvenIntoAFullNeighbour) {
  left = tree.NewPage(), middle = tree.NewPage(), right = tree.NewPage();
  tree.WritePage(left, true, -1, middle, LeafEntries(10, 8));
  tree.WritePage(middle, true, left, right, LeafEntries(20, 1));
  tree.WritePage(right, true, middle, -1, LeafEntries(30, 8));
  tree.WritePage(tree.RootPageNo, false, -1, -1,
                 {PageNodeEntry(0, left), PageNodeEntry(20, middle), PageNodeEntry(30, right)});
  ASSERT_TRUE(Delete(20));
  ASSERT_TRUE(CheckBTree(tree));
  EXPECT_EQ(Children(tree.RootPageNo), (std::vector<int32_t>{left, right}));
  EXPECT_EQ(Links(left), std::make_pair(-1, right));
  TZIXKeyPath position;
  ASSERT_TRUE(tree.FindByCondition(true, PageKeyBytes(20), scGreaterEqual, position));
  EXPECT_EQ(LoadValue<int32_t>(tree.EntryAt(position).Key.data()), 30);
}

TEST_F(BTreeUpdateTest, FreeAllPagesKeepsTheRootOrFreesEverything) {
  for (int32_t key = 0; key < 100; ++key) Insert(key);
  ASSERT_GE(tree.Depth(), 3);
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  root->FreeAllPages(0, true);
  root->InitAsRoot();
  root->SetIsDirty(true);
  TZIXBTreePage::PutIndexPage(root);
  tree.Store.ApplyChanges(0);
  EXPECT_EQ(tree.Store.GetPageCount(), 1);
  EXPECT_TRUE(CheckBTree(tree));
  for (int32_t key = 0; key < 100; ++key) Insert(key);
  root = tree.Root();
  root->FreeAllPages(0, false);
  TZIXBTreePage::PutIndexPage(root);
  tree.Store.ApplyChanges(0);
  EXPECT_EQ(tree.Store.GetPageCount(), 0);
}

// A page that cannot be read half-way through an insertion or a deletion:
// the error comes through, every page taken is given back, and cancelling
// the session leaves the tree as it was.
TEST_F(BTreeUpdateTest, AReadErrorHalfWayGivesEveryPageBack) {
  for (int32_t key = 0; key < 150; key += 2) Insert(key);
  std::vector<TBTreeEntry> before;
  ASSERT_TRUE(CheckBTree(tree, &before));
  tree.Store.SetCacheCapacity(0);  // every clean page is read again
  for (bool insert : {true, false}) {
    int32_t failures = 0;
    for (int32_t readNo = 1; readNo < 30; ++readNo) {
      tree.Store.FailReadAt(readNo);
      int32_t error = NativeErrorOf([&] {
        std::unique_ptr<TZIXBTreePage> root = tree.Root();
        TZIXKeyPath keyPath;
        for (int32_t key = 1; key < 40; key += 2) {
          TBytes keyBytes = PageKeyBytes(insert ? key : key - 1), value = PageValueBytes(uint16_t(insert ? key : key - 1));
          if (insert)
            root->InsertLeafEntry(0, keyBytes.data(), value.data(), keyPath);
          else
            root->DeleteLeafEntry(0, keyBytes.data(), value.data(), keyPath);
          keyPath.Clear();
        }
        TZIXBTreePage::PutIndexPage(root);
      });
      tree.Store.FailReadAt(0);
      if (error != 0) {
        EXPECT_EQ(error, 20299);
        ++failures;
      }
      EXPECT_EQ(tree.Store.TakenPageCount(), 0);
      tree.Store.CancelChanges(0);
      std::vector<TBTreeEntry> after;
      ASSERT_TRUE(CheckBTree(tree, &after));
      ASSERT_EQ(after.size(), before.size());
    }
    EXPECT_GT(failures, 10);
  }
}

}  // namespace
