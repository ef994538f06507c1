// The B-tree page: its bytes, the entry moves and the fill tests that
// decide splits and merges, and the pages it refuses to read.
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"

namespace {

// Page-number trees: leaf entries of 6 bytes, node entries of 8.
class BTreePageTest : public ::testing::Test {
 protected:
  // Copies size bytes of page pageNo as stored, starting after the store's own page header, so
  // offset 0 is the first byte of the B-tree page's data.
  TBytes DataOf(int32_t pageNo, size_t size) {
    const uint8_t* data = tree.Store.StoredPage(pageNo) + tree.Store.PageHeaderSize();
    return TBytes(data, data + size);
  }
  // Keys rise by 10 and values by 1, so count 3 gives keys 10, 20, 30 with values 1, 2, 3.
  void FillRoot(TBTreeTestTree& target, int32_t count) {
    for (int32_t key = 1; key <= count; ++key) target.Insert(PageKeyBytes(key * 10), PageValueBytes(uint16_t(key)));
  }
  // Levels() lists page numbers level by level; the last list is the leaf level, so its size is
  // the number of leaves.
  int32_t LeafCount(TBTreeTestTree& target) { return int32_t(target.Levels().back().size()); }

  TZIXPageKeyRef keyRef;
  // With an 18-byte header and 6-byte leaf entries, 18 + 7 × 6 = 60 fills the data area exactly,
  // so an eighth entry has no room.
  TBTreeTestTree tree{keyRef, 60};  // leaves hold 7 entries
};

TEST_F(BTreePageTest, AFreshTreeIsOneEmptyRootLeaf) {
  // EntriesOffset() is 18, so these bytes are the whole header of an empty root leaf; its fields
  // are checked by the accessors below.
  TBytes expected{1, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 4, 0, 0, 0, 0, 0};
  EXPECT_EQ(DataOf(tree.RootPageNo, 18), expected);
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  EXPECT_TRUE(root->IsRoot());
  EXPECT_TRUE(root->IsLeaf());
  EXPECT_TRUE(root->HasKeys());
  EXPECT_FALSE(root->HasSuffixes());
  EXPECT_EQ(root->EntrySize(), 6);
  EXPECT_EQ(root->EntriesOffset(), 18);
  // Each page taken with Root() or Page() is handed back with PutIndexPage; other tests check that
  // TakenPageCount() returns to 0.
  TZIXBTreePage::PutIndexPage(root);
}

TEST_F(BTreePageTest, ARootLeafTakesEntriesUntilOneMoreWouldNotFit) {
  // Seven entries use all 60 bytes and still fit one page; the eighth makes the tree two levels
  // deep.
  FillRoot(tree, 7);
  EXPECT_EQ(tree.Depth(), 1);
  EXPECT_EQ(tree.Store.GetPageCount(), 1);
  tree.Insert(PageKeyBytes(80), PageValueBytes(8));
  EXPECT_EQ(tree.Depth(), 2);
  EXPECT_TRUE(CheckBTree(tree));
}

TEST_F(BTreePageTest, TheFirstSplitWritesTheseBytes) {
  // The eighth entry overflows the root leaf. The root stays on page 0 and its entries move to new
  // pages 1 and 2.
  FillRoot(tree, 8);
  // Root (page 0): a node with a zero key for page 1 and key 50 for page 2.
  TBytes root{1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 4, 0, 2, 0, 0, 0,
              0, 0, 0, 0, 1, 0, 0, 0,
              50, 0, 0, 0, 2, 0, 0, 0};
  // A node entry is a 4-byte key and then a 4-byte child page number, little-endian: 50, 0, 0, 0
  // and then 2, 0, 0, 0.
  EXPECT_EQ(DataOf(0, root.size()), root);
  TBytes left{0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 1, 0, 4, 0, 4, 0, 0, 0,
              10, 0, 0, 0, 1, 0, 20, 0, 0, 0, 2, 0, 30, 0, 0, 0, 3, 0, 40, 0, 0, 0, 4, 0};
  EXPECT_EQ(DataOf(1, left.size()), left);
  TBytes right{0, 1, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 4, 0, 4, 0, 0, 0,
               50, 0, 0, 0, 5, 0, 60, 0, 0, 0, 6, 0, 70, 0, 0, 0, 7, 0, 80, 0, 0, 0, 8, 0};
  EXPECT_EQ(DataOf(2, right.size()), right);
}

TEST_F(BTreePageTest, ARootOfSevenSplitsThreeFourAndOfEightFourFour) {
  struct TCase {
    uint16_t PageDataSize;
    int32_t Entries, Left, Right;
  };
  // A size of 54 leaves room for 6 entries (18 + 36), so 7 entries split into 3 and 4. A size of
  // 60 holds 7, so 8 entries split into 4 and 4; an odd count gives the right page the extra
  // entry.
  for (const TCase& c : std::vector<TCase>{{54, 7, 3, 4}, {60, 8, 4, 4}}) {
    TBTreeTestTree splitTree(keyRef, c.PageDataSize);
    FillRoot(splitTree, c.Entries);
    std::vector<std::vector<int32_t>> levels = splitTree.Levels();
    ASSERT_EQ(levels.size(), 2u);
    ASSERT_EQ(levels[1].size(), 2u);
    std::unique_ptr<TZIXBTreePage> left = splitTree.Page(levels[1][0]), right = splitTree.Page(levels[1][1]);
    EXPECT_EQ(left->EntryCount(), c.Left);
    EXPECT_EQ(right->EntryCount(), c.Right);
    TZIXBTreePage::PutIndexPage(left);
    TZIXBTreePage::PutIndexPage(right);
    // The split moves the root's entries out to two new pages, and the root stays on page 0.
    EXPECT_EQ(splitTree.RootPageNo, 0);
    EXPECT_TRUE(CheckBTree(splitTree));
  }
}

TEST_F(BTreePageTest, InsertEntryGrowsAFullPagesBufferByOneEntry) {
  FillRoot(tree, 7);
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  TZIXBTreePageController& controller = root->Controller();
  // At 7 entries the page is full, so it takes no more entries, but it is not yet in overflow.
  EXPECT_FALSE(controller.CanAddEntry());
  EXPECT_FALSE(controller.IsOverflow());
  TBTreeEntry entry = PageLeafEntry(75, 9);
  // Position 7 is just past the last entry, so the new entry is appended as the eighth.
  controller.InsertEntry(entry.Key.data(), entry.Reference.data(), 7);
  EXPECT_TRUE(controller.IsOverflow());
  EXPECT_EQ(root->EntryCount(), 8);
  // The entry's 6 bytes are the 4-byte key 75 and then the 2-byte value 9.
  EXPECT_EQ(TBytes(root->GetPKey(7), root->GetPKey(7) + 6), (TBytes{75, 0, 0, 0, 9, 0}));
  // A second entry would not fit the grown buffer either.
  EXPECT_EQ(NativeErrorOf([&] { controller.InsertEntry(entry.Key.data(), entry.Reference.data(), 0); }),
            ZIXIndexPageDamagedError);
  // Removing the extra entry brings the page back within its 60 bytes.
  controller.DeleteEntry(7);
  EXPECT_FALSE(controller.IsOverflow());
  TZIXBTreePage::PutIndexPage(root);
}

TEST_F(BTreePageTest, DeleteEntryMovesTheRestAndRefusesAnEmptyPage) {
  FillRoot(tree, 3);
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  TZIXBTreePageController& controller = root->Controller();
  // Deleting entry 0 shifts the later entries down, so key 20 becomes entry 0.
  controller.DeleteEntry(0);
  EXPECT_EQ(root->EntryCount(), 2);
  EXPECT_EQ(LoadValue<int32_t>(root->GetPKey(0)), 20);
  controller.DeleteEntry(1);
  controller.DeleteEntry(0);
  // After the last entry goes, a delete on the empty page raises the engine's error 20025.
  EXPECT_EQ(NativeErrorOf([&] { controller.DeleteEntry(0); }), 20025);
  TZIXBTreePage::PutIndexPage(root);
}

TEST_F(BTreePageTest, NodeOperationsRefuseALeaf) {
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  TZIXKeyPath keyPath;
  TBytes key = PageKeyBytes(1), child = PageKeyBytes(1);
  // The fresh root is a leaf, so the node insert and the node delete each raise their own error.
  EXPECT_EQ(NativeErrorOf([&] { root->InsertNodeEntry(0, key.data(), child.data(), keyPath); }), 20020);
  EXPECT_EQ(NativeErrorOf([&] { root->DeleteNodeEntry(0, keyPath, true); }), 20024);
  TZIXBTreePage::PutIndexPage(root);
}

// The room is the page data size minus the 18-byte header. Size 66 leaves 48, whose half is 24
// bytes, exactly four entries, so four entries do not underflow. Size 68 leaves 50, whose half is
// 25, and 24 bytes fall below it.
TEST_F(BTreePageTest, CanUnderflowIsFalseAtExactlyHalf) {
  struct TCase {
    uint16_t PageDataSize;
    int32_t Entries;
    bool Underflows;
  };
  // Room 48: half is 24 bytes, four entries. Room 50: half is 25.
  for (const TCase& c : std::vector<TCase>{{66, 4, false}, {68, 4, true}, {66, 3, true}, {66, 0, true}}) {
    TBTreeTestTree sized(keyRef, c.PageDataSize);
    FillRoot(sized, c.Entries);
    std::unique_ptr<TZIXBTreePage> root = sized.Root();
    EXPECT_EQ(root->Controller().CanUnderflow(), c.Underflows) << c.PageDataSize << " " << c.Entries;
    TZIXBTreePage::PutIndexPage(root);
  }
}

TEST_F(BTreePageTest, CanMergeWithPageIsFalseWhenTheDataAreaWouldBeExactlyFull) {
  // 66 − 18 = 48 bytes, which is eight 6-byte entries.
  TBTreeTestTree sized(keyRef, 66);  // 8 entries fill the page exactly
  int32_t ownNo = sized.NewPage(), otherNo = sized.NewPage();
  struct TCase {
    int32_t Own, Other;
    bool CanMerge;
  };
  // 4+4 and 1+7 would fill all 48 bytes and are refused. 3+4 leaves 6 bytes free and is accepted,
  // and so is an empty own page beside eight entries.
  for (const TCase& c : std::vector<TCase>{{4, 4, false}, {3, 4, true}, {1, 7, false}, {0, 8, true}}) {
    std::vector<TBTreeEntry> own, other;
    for (int32_t n = 0; n < c.Own; ++n) own.push_back(PageLeafEntry(n, 0));
    for (int32_t n = 0; n < c.Other; ++n) other.push_back(PageLeafEntry(n, 0));
    // The two pages are made once and rewritten for each case, so no entries carry over from an
    // earlier case.
    sized.WritePage(ownNo, true, -1, -1, own);
    sized.WritePage(otherNo, true, -1, -1, other);
    std::unique_ptr<TZIXBTreePage> ownPage = sized.Page(ownNo), otherPage = sized.Page(otherNo);
    EXPECT_EQ(ownPage->Controller().CanMergeWithPage(*otherPage), c.CanMerge) << c.Own << "+" << c.Other;
    TZIXBTreePage::PutIndexPage(ownPage);
    TZIXBTreePage::PutIndexPage(otherPage);
  }
}

TEST_F(BTreePageTest, CopyFromTakesTheWholeHeaderRootFlagIncluded) {
  FillRoot(tree, 5);
  int32_t copyNo = tree.NewPage();
  std::unique_ptr<TZIXBTreePage> root = tree.Root(), copy = tree.Page(copyNo);
  // Entries 1 to 3 (keys 20, 30, 40) are copied together with the root's header.
  copy->CopyFrom(*root, 1, 3);
  EXPECT_TRUE(copy->IsRoot());
  EXPECT_TRUE(copy->IsLeaf());
  EXPECT_EQ(copy->EntryCount(), 3);
  EXPECT_EQ(LoadValue<int32_t>(copy->GetPKey(0)), 20);
  // Entry 4 (key 50) goes to the end, and InsertFrom then puts entry 0 (key 10) in front, giving
  // keys 10 to 50 in order.
  copy->AppendFrom(*root, 4, 1);
  EXPECT_EQ(LoadValue<int32_t>(copy->GetPKey(3)), 50);
  copy->InsertFrom(*root, 0, 1);
  EXPECT_EQ(copy->EntryCount(), 5);
  for (int32_t entryNo = 0; entryNo < 5; ++entryNo)
    EXPECT_EQ(LoadValue<int32_t>(copy->GetPKey(entryNo)), (entryNo + 1) * 10);
  // Entries that would not fit the page are refused.
  EXPECT_EQ(NativeErrorOf([&] { copy->AppendFrom(*root, 0, 5); }), ZIXIndexPageDamagedError);
  TZIXBTreePage::PutIndexPage(root);
  TZIXBTreePage::PutIndexPage(copy);
}

TEST_F(BTreePageTest, SuffixesAndAPagePrefixWidenTheSizes) {
  std::unique_ptr<TZIXBTreePage> root = tree.Root();
  root->SetHasSuffixes(true);
  root->SetPagePrefixSize(4);
  // A 4-byte prefix moves the entries from offset 18 to 22 and widens each entry, and suffixes add
  // 2 bytes per entry.
  EXPECT_EQ(root->EntrySize(), 4 + 2 + 6);
  EXPECT_EQ(root->EntriesOffset(), 22);
  EXPECT_EQ(root->GetPKey(1) - root->GetPageData(), 22 + 12);
  EXPECT_EQ(root->GetPReference(1) - root->GetPKey(1), 4);
  // The flags are reset before the page is handed back, so the fixture's root is again a plain
  // leaf.
  root->SetHasSuffixes(false);
  root->SetPagePrefixSize(0);
  TZIXBTreePage::PutIndexPage(root);
}

TEST_F(BTreePageTest, APageOfAnotherTypeIsRefused) {
  // With no cache, Page() reads the page from storage, which is where its type is compared.
  tree.Store.SetCacheCapacity(0);  // read from storage, where the type is checked
  TZIXPage* other = tree.Store.AddPage(0, ptTableIndexPage + 1);
  int32_t otherNo = other->PageNo();
  tree.Store.PutPage(other);
  tree.Store.ApplyChanges(0);
  // The failed read leaves no page taken.
  EXPECT_EQ(NativeErrorOf([&] { tree.Page(otherNo); }), 20153);
  EXPECT_EQ(tree.Store.TakenPageCount(), 0);
}

// A page read from the file must fit its tree and its page; otherwise the
// engine's error is raised instead of reading or writing past the page.
TEST_F(BTreePageTest, ADamagedPageHeaderIsRefusedWhenRead) {
  // Eight entries make the root a node with two children, so clearing its entry count gives a node
  // without entries.
  FillRoot(tree, 8);
  struct TCase {
    int32_t Offset;
    TBytes Bytes;
  };
  // Entry count too large; another key size; a node without entries.
  for (const TCase& c : std::vector<TCase>{{14, {0xFF, 0x7F}}, {12, {5, 0}}, {14, {0, 0}}}) {
    TZIXPage* page = tree.Store.GetPage(0, tree.RootPageNo, ptTableIndexPage, true);
    // The 18 header bytes are saved before each case and restored afterwards, so the next case and
    // the final tree check see an intact root.
    TBytes saved(page->PageData(), page->PageData() + 18);
    std::memcpy(page->PageData() + c.Offset, c.Bytes.data(), c.Bytes.size());
    // The damaged header is refused when the root page is read.
    EXPECT_EQ(NativeErrorOf([&] { tree.Root(); }), ZIXIndexPageDamagedError);
    std::memcpy(page->PageData(), saved.data(), saved.size());
    tree.Store.PutPage(page);
  }
  EXPECT_EQ(tree.Store.TakenPageCount(), 0);
  EXPECT_TRUE(CheckBTree(tree));
}

}  // namespace
