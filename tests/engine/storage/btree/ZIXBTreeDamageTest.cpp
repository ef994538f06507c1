// Damaged trees (a corrupted file) give the engine's error: a path deeper
// than a key path holds, a child that leads back up, a level chain that
// loops or whose links disagree. No array is written past, no walk goes
// on forever, and every page taken is given back.
#include <gtest/gtest.h>

#include "engine/storage/btree/ZIXBTreePageIndex.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"

namespace {

TEST(BTreeKeyPathCapacityTest, APathDeeperThanItsCapacityIsRefused) {
  TZIXKeyPath path;
  for (int32_t level = 0; level < ZIXKeyPathCapacity; ++level) path.AddItem(level, 0, 1);
  EXPECT_EQ(NativeErrorOf([&] { path.AddItem(99, 0, 1); }), ZIXKeyPathTooDeepError);
  EXPECT_EQ(path.Count, ZIXKeyPathCapacity);
  EXPECT_EQ(NativeErrorOf([&] { path.CurrentItem(); }), ZIXKeyPathTooDeepError);
  TZIXKeyPath empty;
  EXPECT_EQ(NativeErrorOf([&] { empty.DeleteLastItem(); }), ZIXKeyPathTooDeepError);
  empty.DecLevel();
  EXPECT_EQ(NativeErrorOf([&] { empty.CurrentPageNo(); }), ZIXKeyPathTooDeepError);
  // 2^40 in base 2 has 41 digits; a base below 2 has no digits at all.
  EXPECT_EQ(NativeErrorOf([&] { empty.FillItemsByBitmapRecNo(int64_t(1) << 40, 1); }), ZIXKeyPathTooDeepError);
  EXPECT_EQ(NativeErrorOf([&] { empty.FillItemsByBitmapRecNo(5, 0); }), ZIXKeyPathTooDeepError);
}

class BTreeDamageTest : public ::testing::Test {
 protected:
  TZIXPageKeyRef keyRef;
  TBTreeTestTree tree{keyRef, 66};
};

// Root -> node N, whose only child is N itself.
TEST_F(BTreeDamageTest, AChildThatLeadsBackUpIsRefused) {
  int32_t node = tree.NewPage();
  tree.WritePage(node, false, -1, -1, {PageNodeEntry(0, node)});
  tree.WritePage(tree.RootPageNo, false, -1, -1, {PageNodeEntry(0, node)});
  TBytes key = PageKeyBytes(5), value = PageValueBytes(5);
  std::vector<std::function<void(TZIXBTreePage&)>> operations{
      [&](TZIXBTreePage& root) {
        TZIXKeyPath path;
        root.InsertLeafEntry(0, key.data(), value.data(), path);
      },
      [&](TZIXBTreePage& root) {
        TZIXKeyPath path;
        root.DeleteLeafEntry(0, key.data(), value.data(), path);
      },
      [&](TZIXBTreePage& root) {
        TZIXKeyPath path;
        root.FindEntry(0, key.data(), value.data(), path);
      },
      [&](TZIXBTreePage& root) {
        TZIXKeyPath path;
        root.FindByCondition(0, true, key.data(), scGreater, path);
      },
      [&](TZIXBTreePage& root) {
        TZIXKeyPath path;
        root.GetLastPosition(0, path);
      },
      [&](TZIXBTreePage& root) {
        TBytes firstKey(4);
        root.GetFirstKey(0, firstKey.data());
      },
      [&](TZIXBTreePage& root) { root.FreeAllPages(0, true); }};
  for (size_t operationNo = 0; operationNo < operations.size(); ++operationNo) {
    std::unique_ptr<TZIXBTreePage> root = tree.Root();
    EXPECT_EQ(NativeErrorOf([&] { operations[operationNo](*root); }), ZIXKeyPathTooDeepError) << operationNo;
    TZIXBTreePage::PutIndexPage(root);
    EXPECT_EQ(tree.Store.TakenPageCount(), 0);
    tree.Store.CancelChanges(0);
  }
}

TEST_F(BTreeDamageTest, AChainThatLoopsStopsTheWalk) {
  int32_t a = tree.NewPage(), b = tree.NewPage();
  // A ring whose links agree both ways: only the count of steps finds it.
  tree.WritePage(a, true, b, b, {PageLeafEntry(1, 1)});
  tree.WritePage(b, true, a, a, {PageLeafEntry(2, 2)});
  TZIXPageChainGuard guard(tree.Store);
  std::unique_ptr<TZIXBTreePage> page = tree.Page(a);
  int32_t steps = 0;
  int32_t error = NativeErrorOf([&] {
    while (std::unique_ptr<TZIXBTreePage> next = page->GetNeighbourPage(0, true, guard)) {
      page = std::move(next);
      ++steps;
    }
  });
  EXPECT_EQ(error, ZIXPageChainDamagedError);
  EXPECT_EQ(steps, tree.Store.GetPageCount());
  TZIXBTreePage::PutIndexPage(page);
  EXPECT_EQ(tree.Store.TakenPageCount(), 0);
}

TEST_F(BTreeDamageTest, ANeighbourThatDoesNotLinkBackIsRefused) {
  int32_t a = tree.NewPage(), b = tree.NewPage(), node = tree.NewPage();
  tree.WritePage(a, true, -1, b, {PageLeafEntry(1, 1)});
  tree.WritePage(b, true, -1, -1, {PageLeafEntry(2, 2)});
  tree.WritePage(node, false, a, -1, {PageNodeEntry(0, a)});
  TZIXPageChainGuard guard(tree.Store);
  std::unique_ptr<TZIXBTreePage> pageA = tree.Page(a), pageB = tree.Page(b), pageNode = tree.Page(node);
  EXPECT_EQ(NativeErrorOf([&] { pageA->GetNeighbourPage(0, true, guard); }), ZIXPageChainDamagedError);
  EXPECT_EQ(pageB->GetNeighbourPage(0, true, guard), nullptr);
  EXPECT_EQ(pageB->GetNeighbourPage(0, false, guard), nullptr);
  // A leaf whose right link names a node on another level.
  pageB->SetRightPageNo(node);
  EXPECT_EQ(NativeErrorOf([&] { pageB->GetNeighbourPage(0, true, guard); }), ZIXPageChainDamagedError);
  pageB->SetRightPageNo(-1);
  TZIXBTreePage::PutIndexPage(pageA);
  TZIXBTreePage::PutIndexPage(pageB);
  TZIXBTreePage::PutIndexPage(pageNode);
  EXPECT_EQ(tree.Store.TakenPageCount(), 0);
}

TEST_F(BTreeDamageTest, AMergeIntoANeighbourThatDoesNotLinkBackIsRefused) {
  int32_t a = tree.NewPage(), b = tree.NewPage();
  tree.WritePage(a, true, -1, -1, {PageLeafEntry(1, 1), PageLeafEntry(2, 2)});
  tree.WritePage(b, true, a, -1, {PageLeafEntry(5, 5), PageLeafEntry(6, 6)});
  tree.WritePage(tree.RootPageNo, false, -1, -1, {PageNodeEntry(0, a), PageNodeEntry(5, b)});
  EXPECT_EQ(NativeErrorOf([&] { tree.Delete(PageKeyBytes(5), PageValueBytes(5)); }), ZIXPageChainDamagedError);
  EXPECT_EQ(tree.Store.TakenPageCount(), 0);
}

// A node with a single entry: a search whose key equals that entry's key
// asks for children from one entry before the first. Only real entries
// are visited (page 1 would be what the header bytes before entry 0 name).
TEST_F(BTreeDamageTest, ASingleEntryNodeIsSearchedOnlyThroughItsEntry) {
  int32_t decoy = tree.NewPage(), leaf = tree.NewPage();
  ASSERT_EQ(decoy, 1);
  tree.WritePage(decoy, true, -1, -1, {PageLeafEntry(100, 100)});
  tree.WritePage(leaf, true, -1, -1, {PageLeafEntry(-5, 1), PageLeafEntry(0, 2), PageLeafEntry(3, 3)});
  tree.WritePage(tree.RootPageNo, false, -1, -1, {PageNodeEntry(0, leaf)});
  struct TCase {
    bool First;
    TZIXSearchCondition Condition;
    int32_t Found;
  };
  for (const TCase& c : std::vector<TCase>{{true, scGreaterEqual, 0},
                                           {false, scGreaterEqual, 3},
                                           {false, scLower, -5},
                                           {true, scLower, -5},
                                           {true, scGreater, 3},
                                           {false, scLowerEqual, 0}}) {
    TZIXKeyPath position;
    ASSERT_TRUE(tree.FindByCondition(c.First, PageKeyBytes(0), c.Condition, position));
    EXPECT_EQ(LoadValue<int32_t>(tree.EntryAt(position).Key.data()), c.Found) << int(c.Condition);
    EXPECT_EQ(position.Items[0].EntryNo, 0);
  }
  EXPECT_EQ(tree.Store.TakenPageCount(), 0);
}

}  // namespace

// A record page tree is read in page-number order, one neighbour after
// another. A leaf that names a page twice or out of order, or a number
// below 0 (a damaged file, or a tree read through metadata gone stale),
// would turn the walk back to a page it passed: each page of the walk must
// lie beyond the one before, and a walk that cannot go on so is refused as
// a damaged chain. Every walk ends within as many steps as the store has
// pages.
TEST_F(BTreeDamageTest, ARecordPageWalkThatTurnsBackIsRefused) {
  struct TCase {
    const char* Name;
    std::vector<TBTreeEntry> Entries;
    // Whether the walk from the last page back meets the damage too.
    bool BackwardRefused;
  };
  const std::vector<TCase> cases = {
      {"a page named twice", {PageLeafEntry(3, 1), PageLeafEntry(5, 1), PageLeafEntry(3, 1)}, false},
      {"pages out of order", {PageLeafEntry(3, 1), PageLeafEntry(7, 1), PageLeafEntry(5, 1), PageLeafEntry(7, 1)},
       false},
      {"a number below 0", {PageLeafEntry(-2, 1), PageLeafEntry(3, 1)}, true},
  };
  // Pages for the leaf to name: the store holds pages 0 to 7.
  while (tree.Store.GetPageCount() < 8) tree.NewPage();
  for (const TCase& damaged : cases) {
    SCOPED_TRACE(damaged.Name);
    tree.WritePage(tree.RootPageNo, true, -1, -1, damaged.Entries);
    TZIXBTreeRecordPageIndex index(&tree.Store);
    index.OpenIndex(tree.RootPageNo);
    for (const bool forward : {true, false}) {
      int32_t steps = 0;
      const int32_t error = NativeErrorOf([&] {
        int32_t pageNo = -1;
        if (!(forward ? index.GetFirstRecordPage(0, pageNo) : index.GetLastRecordPage(0, pageNo))) return;
        // Bounded here too, so that an endless walk fails the test instead
        // of holding it.
        for (int32_t next = -1; steps <= 2 * tree.Store.GetPageCount(); pageNo = next, ++steps)
          if (!(forward ? index.GetNextRecordPage(0, pageNo, next) : index.GetPriorRecordPage(0, pageNo, next)))
            break;
      });
      const bool refused = forward || damaged.BackwardRefused;
      EXPECT_EQ(error, refused ? ZIXPageChainDamagedError : 0) << (forward ? "forward" : "backward");
      EXPECT_LE(steps, tree.Store.GetPageCount());
    }
    EXPECT_EQ(tree.Store.TakenPageCount(), 0);
  }
}
