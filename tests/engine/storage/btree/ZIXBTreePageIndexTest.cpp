#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "engine/storage/btree/ZIXBTreePageIndex.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/pages/MemoryPageStore.h"

namespace {

constexpr int32_t Session = 0;

// A record page tree over its own page store; 64 data bytes per page hold
// seven leaf entries, so that a few dozen pages make a tree of three levels.
class RecordPageIndexTest : public ::testing::Test {
 protected:
  explicit RecordPageIndexTest(uint16_t pageDataSize = 64) : store(pageDataSize), index(&store), other(&store) {
    index.SetMaxRecordsOnPage(10);
    other.SetMaxRecordsOnPage(10);
    index.CreateIndex(Session);
    store.ApplyChanges(Session);
  }

  void Add(int32_t pageNo, int32_t count) {
    index.AddRecord(Session, pageNo, count);
    store.ApplyChanges(Session);
  }

  // Pages 0, step, 2 step, ... below end, each with count records,
  // committed; the model of the tree's entries.
  std::map<int32_t, int32_t> CommitPages(int32_t end, int32_t step, int32_t count) {
    std::map<int32_t, int32_t> model;
    for (int32_t pageNo = 0; pageNo < end; pageNo += step) {
      index.AddRecord(Session, pageNo, count);
      model[pageNo] = count;
    }
    store.ApplyChanges(Session);
    return model;
  }

  // The tree's entries in page-number order.
  std::vector<std::pair<int32_t, int32_t>> Entries() {
    std::vector<std::pair<int32_t, int32_t>> entries;
    TZIXKeyPath position;
    if (!index.GetFirstPosition(Session, position)) return entries;
    do entries.emplace_back(index.GetPageNo(Session, position), index.GetPageRecordCount(Session, position));
    while (index.GetNextPosition(Session, position));
    return entries;
  }

  // Changes the tree as an entry found before must notice, and the model
  // of its entries with it: 0 page freshPageNo enters through this object,
  // in the middle of the others; 1 another session enters it and commits;
  // 2 the session's changes since its last commit are thrown away; any
  // other change leaves the tree alone.
  void ChangeTree(int32_t change, int32_t freshPageNo,
                  std::map<int32_t, int32_t>& model, std::map<int32_t, int32_t>& committed) {
    constexpr int32_t Other = 1;
    if (change == 0) {
      index.AddRecord(Session, freshPageNo, 3);
      model[freshPageNo] = 3;
    } else if (change == 1) {
      store.ApplyChanges(Session);
      other.OpenIndex(index.RootPageNo());
      other.AddRecord(Other, freshPageNo, 4);
      store.ApplyChanges(Other);
      model[freshPageNo] = 4;
      committed = model;
    } else if (change == 2) {
      store.CancelChanges(Session);
      model = committed;
    }
  }

  TMemoryPageStore store;
  TZIXBTreeRecordPageIndex index;
  // Another session's object over the same store.
  TZIXBTreeRecordPageIndex other;
};

}  // namespace

TEST_F(RecordPageIndexTest, AddingRecordsEntersAPageOrRaisesItsCount) {
  Add(7, 3);
  Add(7, 2);
  Add(4, 1);
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{4, 1}, {7, 5}}));
  Add(7, 5);
  EXPECT_EQ(NativeErrorOf([&] { index.AddRecord(Session, 7, 1); }), 20106) << "the page holds MaxRecordsOnPage";
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{4, 1}, {7, 10}}));
}

TEST_F(RecordPageIndexTest, ACountOfZeroTakesThePageOut) {
  for (int32_t pageNo : {3, 5, 8}) Add(pageNo, 2);
  index.DeleteRecord(Session, 5, 1);
  index.DeleteRecord(Session, 3, 0);
  store.ApplyChanges(Session);
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>{{5, 1}, {8, 2}}));
  int32_t pageNo = 0;
  ASSERT_TRUE(index.GetFirstRecordPage(Session, pageNo));
  EXPECT_EQ(pageNo, 5);
  ASSERT_TRUE(index.GetLastRecordPage(Session, pageNo));
  EXPECT_EQ(pageNo, 8);
  EXPECT_EQ(NativeErrorOf([&] { index.DeleteRecord(Session, 3, 0); }), 20111);
}

TEST_F(RecordPageIndexTest, RecordNumbersCountThroughThePagesInOrder) {
  Add(12, 4);
  Add(5, 3);
  Add(9, 2);
  struct TCase {
    int64_t RecNo;
    int32_t PageNo, RecNoOnPage;
  };
  for (const TCase& recNoCase : {TCase{0, 5, 0}, TCase{3, 9, 0}, TCase{8, 12, 3}, TCase{2, 5, 2}}) {
    int32_t pageNo = -1, recNoOnPage = -1;
    index.GetRecordByRecNo(Session, recNoCase.RecNo, pageNo, recNoOnPage);
    EXPECT_EQ(pageNo, recNoCase.PageNo) << recNoCase.RecNo;
    EXPECT_EQ(recNoOnPage, recNoCase.RecNoOnPage) << recNoCase.RecNo;
  }
  int32_t pageNo = 0, recNoOnPage = 0;
  EXPECT_EQ(NativeErrorOf([&] { index.GetRecordByRecNo(Session, 9, pageNo, recNoOnPage); }), 20113);
  EXPECT_EQ(NativeErrorOf([&] { index.GetRecordByRecNo(Session, -1, pageNo, recNoOnPage); }), 20113);
  int64_t recNo = 0;
  index.GetRecNoByRecord(Session, 12, 1, recNo);
  EXPECT_EQ(recNo, 6);
  index.GetRecNoByRecord(Session, 5, 0, recNo);
  EXPECT_EQ(recNo, 0);
  EXPECT_EQ(NativeErrorOf([&] { index.GetRecNoByRecord(Session, 6, 0, recNo); }), 20114);
  EXPECT_EQ(NativeErrorOf([&] { index.Validate(Session, 9); }), 0);
  EXPECT_EQ(NativeErrorOf([&] { index.Validate(Session, 10); }), 20292);
}

TEST_F(RecordPageIndexTest, ValidateNamesBothCounts) {
  Add(1, 4);
  try {
    index.Validate(Session, 5);
    FAIL();
  } catch (const EZIXException& error) {
    EXPECT_NE(std::string(error.what()).find("RecordPageIndex.RecordCount=4, MostUpdated.RecordCount=5"),
              std::string::npos)
        << error.what();
  }
}

TEST_F(RecordPageIndexTest, NeighbourPagesFollowThePageNumbers) {
  for (int32_t pageNo : {30, 10, 20}) Add(pageNo, 1);
  int32_t neighbour = 0;
  ASSERT_TRUE(index.GetNextRecordPage(Session, 10, neighbour));
  EXPECT_EQ(neighbour, 20);
  EXPECT_FALSE(index.GetNextRecordPage(Session, 30, neighbour));
  ASSERT_TRUE(index.GetPriorRecordPage(Session, 30, neighbour));
  EXPECT_EQ(neighbour, 20);
  EXPECT_FALSE(index.GetPriorRecordPage(Session, 10, neighbour));
  EXPECT_EQ(NativeErrorOf([&] { index.GetNextRecordPage(Session, 15, neighbour); }), 20104);
  EXPECT_EQ(NativeErrorOf([&] { index.GetPriorRecordPage(Session, 15, neighbour); }), 20105);
}

// From a page in the tree as its neighbours; from one that left it, the
// nearest page on that side.
TEST_F(RecordPageIndexTest, ThePageBeyondAPageIsTheNearestOneOnThatSideInOrOutOfTheTree) {
  for (int32_t pageNo : {30, 10, 20}) Add(pageNo, 1);
  struct TBeyondCase {
    int32_t PageNo;
    bool Next;
    int32_t Expected;  // -1: none
  };
  const std::vector<TBeyondCase> cases = {{10, true, 20}, {20, true, 30}, {30, true, -1}, {30, false, 20},
                                          {10, false, -1}, {15, true, 20}, {15, false, 10}, {5, true, 10},
                                          {5, false, -1}, {35, false, 30}, {35, true, -1}};
  for (const TBeyondCase& beyond : cases) {
    SCOPED_TRACE(std::to_string(beyond.PageNo) + (beyond.Next ? " next" : " prior"));
    int32_t found = -1;
    EXPECT_EQ(index.GetRecordPageBeyond(Session, beyond.PageNo, beyond.Next, found), beyond.Expected >= 0);
    if (beyond.Expected >= 0) {
      EXPECT_EQ(found, beyond.Expected);
    }
  }
}

TEST_F(RecordPageIndexTest, NewRecordsGoToTheEndsOfThePageNumbers) {
  // One leaf of three pages whose two highest are full: those two are
  // tried and refused, the lowest is not tried from that end; the search
  // from the lowest page numbers finds it.
  Add(1, 4);
  Add(2, 10);
  Add(3, 10);
  int32_t pageNo = 0;
  ASSERT_TRUE(index.FindPageForNewRecord(Session, pageNo));
  EXPECT_EQ(pageNo, 1);
  index.DeleteRecord(Session, 3, 9);
  ASSERT_TRUE(index.FindPageForNewRecord(Session, pageNo));
  EXPECT_EQ(pageNo, 3) << "the highest page number first";
}

TEST_F(RecordPageIndexTest, PagesBetweenTheEndsAreNotConsidered) {
  // Three leaves; only a page in the middle one has room.
  for (int32_t pageNo = 1; pageNo <= 20; ++pageNo) Add(pageNo, pageNo == 10 ? 1 : 10);
  ASSERT_GT(store.GetPageCount(), 3);
  int32_t pageNo = 0;
  EXPECT_FALSE(index.FindPageForNewRecord(Session, pageNo));
  // A leaf of one entry tries that entry.
  TMemoryPageStore single;
  TZIXBTreeRecordPageIndex one(&single);
  one.SetMaxRecordsOnPage(2);
  one.CreateIndex(Session);
  EXPECT_FALSE(one.FindPageForNewRecord(Session, pageNo)) << "an empty tree has no page";
  one.AddRecord(Session, 6, 1);
  ASSERT_TRUE(one.FindPageForNewRecord(Session, pageNo));
  EXPECT_EQ(pageNo, 6);
  single.CancelChanges(Session);
}

TEST_F(RecordPageIndexTest, ManyPagesKeepTheirCountsAndNumbers) {
  std::map<int32_t, int32_t> model;
  std::mt19937 random(5);
  for (int32_t step = 0; step < 1500; ++step) {
    int32_t pageNo = int32_t(random() % 300) - 20;
    auto found = model.find(pageNo);
    if (found == model.end() || random() % 3) {
      int32_t count = found == model.end() ? 0 : found->second;
      int32_t add = 1 + int32_t(random() % 3);
      if (count + add > 10) continue;
      index.AddRecord(Session, pageNo, add);
      model[pageNo] = count + add;
    } else {
      int32_t newCount = int32_t(random() % uint32_t(found->second));
      index.DeleteRecord(Session, pageNo, newCount);
      if (newCount == 0) model.erase(found); else found->second = newCount;
    }
    if (step % 50 == 0) store.ApplyChanges(Session);
  }
  store.ApplyChanges(Session);
  EXPECT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>(model.begin(), model.end())));
  int64_t total = 0;
  for (const auto& [pageNo, count] : model) {
    int64_t recNo = -1;
    index.GetRecNoByRecord(Session, pageNo, count - 1, recNo);
    EXPECT_EQ(recNo, total + count - 1);
    int32_t foundPage = 0, onPage = 0;
    index.GetRecordByRecNo(Session, total + count - 1, foundPage, onPage);
    EXPECT_EQ(foundPage, pageNo);
    EXPECT_EQ(onPage, count - 1);
    total += count;
  }
  index.Validate(Session, total);
  EXPECT_EQ(store.TakenPageCount(), 0);
}

// A delete of rows writes one page's count again and again; the entry it
// found for the page is taken again only while it still stands. Between
// runs the tree changes through this object, through another object over
// the same store (another session, committed), and by a cancel, and pages
// leave the tree; every count must land on its own page's entry.
TEST_F(RecordPageIndexTest, RunsOfDeletesOnOnePageFollowEveryChangeOfTheTree) {
  std::map<int32_t, int32_t> model = CommitPages(120, 2, 10);
  std::map<int32_t, int32_t> committed = model;
  std::mt19937 random(11);
  int32_t pageNo = -1;
  // A new page just before the run's page when that number is free, so
  // that the run's entry moves within its leaf or to another.
  const auto freshPage = [&] {
    int32_t added = pageNo - 1;
    while (added < 0 || model.count(added) || committed.count(added)) added += 241;
    return added;
  };
  for (int32_t run = 0; run < 400 && !model.empty(); ++run) {
    // Every other run stays on the page of the run before, across the
    // change between them.
    auto target = model.find(pageNo);
    if (target == model.end() || random() % 2) target = std::next(model.begin(), std::ptrdiff_t(random() % model.size()));
    pageNo = target->first;
    for (int32_t count = target->second, steps = 1 + int32_t(random() % 4); steps > 0 && count > 0; --steps) {
      --count;
      index.DeleteRecord(Session, pageNo, count);
      if (count == 0)
        model.erase(pageNo);
      else
        model[pageNo] = count;
    }
    const int32_t change = int32_t(random() % 5);
    ChangeTree(change, change < 2 ? freshPage() : -1, model, committed);
    ASSERT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>(model.begin(), model.end()))) << "run " << run;
  }
  store.ApplyChanges(Session);
  EXPECT_EQ(store.TakenPageCount(), 0);
}

// An item goes to the page its search for room has just chosen, whose
// entry is taken again without a descent: between the search and the add
// the tree may change through this object, through another session that
// commits, or by a cancel, and every add must still land on its page.
TEST_F(RecordPageIndexTest, AddsToThePageASearchChoseFollowEveryChangeOfTheTree) {
  std::map<int32_t, int32_t> model;
  for (int32_t pageNo = 10; pageNo < 130; pageNo += 3) {
    index.AddRecord(Session, pageNo, 1 + pageNo % 10);
    model[pageNo] = 1 + pageNo % 10;
  }
  store.ApplyChanges(Session);
  std::map<int32_t, int32_t> committed = model;
  std::mt19937 random(29);
  int32_t fresh = 0;
  // A page number not in the tree, below or above the others, so that the
  // chosen entry moves within its leaf or the leaf splits.
  const auto freshPage = [&] {
    do fresh = random() % 2 ? int32_t(random() % 10) : 130 + int32_t(random() % 100000);
    while (model.count(fresh) || committed.count(fresh));
    return fresh;
  };
  for (int32_t step = 0; step < 1500; ++step) {
    int32_t pageNo = -1;
    if (!index.FindPageForNewRecord(Session, pageNo)) {
      pageNo = freshPage();
    }
    const int32_t change = int32_t(random() % 6);
    if (change == 3) {  // the chosen page loses a record (and may leave the tree)
      auto target = model.find(pageNo);
      if (target != model.end()) {
        index.DeleteRecord(Session, pageNo, target->second - 1);
        if (--target->second == 0) model.erase(target);
      }
    } else {
      ChangeTree(change, change < 2 ? freshPage() : -1, model, committed);
    }
    const int32_t held = model.count(pageNo) ? model[pageNo] : 0;
    if (held < 10) {
      index.AddRecord(Session, pageNo, 1);
      model[pageNo] = held + 1;
    } else {
      EXPECT_EQ(NativeErrorOf([&] { index.AddRecord(Session, pageNo, 1); }), 20106) << "step " << step;
    }
    ASSERT_EQ(Entries(), (std::vector<std::pair<int32_t, int32_t>>(model.begin(), model.end()))) << "step " << step;
    if (random() % 4 == 0) {
      store.ApplyChanges(Session);
      committed = model;
    }
  }
  store.ApplyChanges(Session);
  EXPECT_EQ(store.TakenPageCount(), 0);
}

// A scan steps to the page beyond the one the step before gave, whose
// entry is taken again without a descent: between two steps pages enter
// and leave the tree (right after the scan's page too, in its leaf or by
// a split), another session takes one out below it or enters one and
// commits, or the changes are thrown away, and every step must still give
// the nearest page above.
TEST_F(RecordPageIndexTest, AScanToThePageBeyondFollowsEveryChangeOfTheTree) {
  std::map<int32_t, int32_t> model = CommitPages(400, 4, 5);
  std::map<int32_t, int32_t> committed = model;
  std::mt19937 random(37);
  int32_t scanned = -1, steps = 0;
  for (int32_t scan = 0; scan < 30; ++scan) {
    scanned = -1;
    if (!index.GetFirstRecordPage(Session, scanned)) break;
    for (;;) {
      const int32_t change = int32_t(random() % 8);
      if (change == 3 || change == 4) {  // the next page, or the scan's own, leaves the tree
        auto target = change == 3 ? model.upper_bound(scanned) : model.find(scanned);
        if (target != model.end()) {
          index.DeleteRecord(Session, target->first, 0);
          model.erase(target);
        }
      } else if (change == 5) {  // another session takes the page below the scan's out and commits
        auto target = model.find(scanned);
        if (target != model.end() && target != model.begin()) {
          --target;
          store.ApplyChanges(Session);
          other.OpenIndex(index.RootPageNo());
          constexpr int32_t OtherSession = 1;
          other.DeleteRecord(OtherSession, target->first, 0);
          store.ApplyChanges(OtherSession);
          model.erase(target);
          committed = model;
        }
      } else if (change < 3) {
        // A page just above the scan's, where that number is free.
        int32_t fresh = scanned + 1 + int32_t(random() % 3);
        while (model.count(fresh) || committed.count(fresh)) fresh += 401;
        ChangeTree(change, fresh, model, committed);
      }
      int32_t beyond = -1;
      const auto expected = model.upper_bound(scanned);
      const bool found = index.GetRecordPageBeyond(Session, scanned, true, beyond);
      ASSERT_EQ(found, expected != model.end()) << "step " << steps;
      if (!found) break;
      ASSERT_EQ(beyond, expected->first) << "step " << steps;
      scanned = beyond;
      ++steps;
      if (random() % 5 == 0) {
        store.ApplyChanges(Session);
        committed = model;
      }
    }
    store.ApplyChanges(Session);
    committed = model;
  }
  EXPECT_GT(steps, 500);
  store.ApplyChanges(Session);
  EXPECT_EQ(store.TakenPageCount(), 0);
}

TEST_F(RecordPageIndexTest, EmptyKeepsTheRootAndDropReleasesEveryPage) {
  for (int32_t pageNo = 0; pageNo < 40; ++pageNo) Add(pageNo, 1);
  int32_t root = index.RootPageNo();
  ASSERT_GT(store.GetPageCount(), 3);
  index.EmptyIndex(Session);
  store.ApplyChanges(Session);
  EXPECT_EQ(index.RootPageNo(), root);
  EXPECT_EQ(store.GetPageCount(), 1);
  EXPECT_TRUE(Entries().empty());
  TZIXBTreeRecordPageIndex reopened(&store);
  reopened.OpenIndex(root);
  reopened.SetMaxRecordsOnPage(3);
  reopened.AddRecord(Session, 9, 3);
  index.DropIndex(Session);
  store.ApplyChanges(Session);
  EXPECT_EQ(store.GetPageCount(), 0);
  EXPECT_EQ(index.RootPageNo(), -1);
}

TEST_F(RecordPageIndexTest, PositionsThatNameNoEntryAreRefused) {
  Add(3, 1);
  TZIXKeyPath empty;
  const std::pair<int32_t, std::function<void()>> cases[] = {
      {20107, [&] { index.GetPageValue(Session, empty); }},
      {20108, [&] { index.SetPageValue(Session, empty, 1); }},
      {20103, [&] { index.GetPageNo(Session, empty); }},
      {20099, [&] { index.GetNextPosition(Session, empty); }},
      {20101, [&] { index.GetPriorPosition(Session, empty); }},
  };
  for (const auto& [code, action] : cases) EXPECT_EQ(NativeErrorOf(action), code);
  TZIXKeyPath position;
  ASSERT_TRUE(index.GetPosition(Session, 3, position));
  position.Items[0].EntryNo = 1;
  EXPECT_EQ(NativeErrorOf([&] { index.GetPageValue(Session, position); }), 20107);
}

TEST(RecordPageIndex, TreeWithoutRootRaisesInvalidPageNumber) {
  TMemoryPageStore store;
  TZIXBTreeRecordPageIndex index(&store);
  TZIXKeyPath position;
  int32_t pageNo = 0;
  const std::pair<int32_t, std::function<void()>> cases[] = {
      {20115, [&] { index.GetFirstPosition(Session, position); }},
      {20116, [&] { index.GetLastPosition(Session, position); }},
      {20100, [&] { index.GetNextPosition(Session, position); }},
      {20102, [&] { index.GetPriorPosition(Session, position); }},
      {20117, [&] { index.GetPosition(Session, 1, position); }},
      {20118, [&] { index.AddRecord(Session, 1, 1); }},
      {20110, [&] { index.DeleteRecord(Session, 1, 0); }},
      {20115, [&] { index.GetFirstRecordPage(Session, pageNo); }},
  };
  for (const auto& [code, action] : cases) EXPECT_EQ(NativeErrorOf(action), code);
}

namespace {

// A BLOB page tree over pages of 100 data bytes: a page takes BLOB bytes
// while they stay below 98.
class BlobPageIndexTest : public ::testing::Test {
 protected:
  BlobPageIndexTest() : store(100), index(&store) { index.CreateIndex(Session); }
  ~BlobPageIndexTest() override { store.CancelChanges(Session); }

  TMemoryPageStore store;
  TZIXBTreeBlobPageIndex index;
};

}  // namespace

TEST_F(BlobPageIndexTest, BytesAddUpBelowThePageDataSize) {
  index.AddBlob(Session, 40, 8);
  index.AddBlob(Session, 57, 8);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(Session, 8), 97);
  EXPECT_EQ(NativeErrorOf([&] { index.AddBlob(Session, 1, 8); }), 20106);
  int32_t pageNo = 0;
  EXPECT_FALSE(index.FindPageForNewBlob(Session, 1, pageNo));
  index.AddBlob(Session, 10, 4);
  ASSERT_TRUE(index.FindPageForNewBlob(Session, 87, pageNo));
  EXPECT_EQ(pageNo, 4);
  EXPECT_FALSE(index.FindPageForNewBlob(Session, 88, pageNo));
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(Session, 5), -1);
}

TEST_F(BlobPageIndexTest, FreeingEveryByteTakesThePageOut) {
  index.AddBlob(Session, 30, 2);
  index.DeleteBlob(Session, 10, 2);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(Session, 2), 20);
  // Freeing more bytes than the page holds would wrap its count.
  EXPECT_EQ(NativeErrorOf([&] { index.DeleteBlob(Session, 21, 2); }), 20112);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(Session, 2), 20);
  index.DeleteBlob(Session, 20, 2);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(Session, 2), -1);
  EXPECT_EQ(NativeErrorOf([&] { index.DeleteBlob(Session, 1, 2); }), 20111);
}

TEST_F(BlobPageIndexTest, NegativePageNumbersSortFirst) {
  index.AddBlob(Session, 5, 0);
  index.AddBlob(Session, 5, -1);
  TZIXKeyPath position;
  ASSERT_TRUE(index.GetFirstPosition(Session, position));
  EXPECT_EQ(index.GetPageNo(Session, position), -1);
}

// Pages a copy adds one after another enter at the end of the last leaf
// without a descent: the tree must be the one inserts from the root give,
// page for page, while the last page leaves the tree, a page enters in the
// middle, the session's changes are thrown away and pages come out of
// order. Both trees take the same steps over stores of their own.
TEST(RecordPageIndex, NewPagesAppendedGiveTheTreeOfInserts) {
  constexpr uint16_t PageDataSize = 64;  // seven leaf entries a page
  constexpr size_t PageTypeOffset = offsetof(TZIXDiskPageHeader, PageType);
  TMemoryPageStore appendedStore(PageDataSize), insertedStore(PageDataSize);
  TZIXBTreeRecordPageIndex appended(&appendedStore), inserted(&insertedStore);
  for (TZIXBTreeRecordPageIndex* index : {&appended, &inserted}) {
    index->SetMaxRecordsOnPage(10);
    index->CreateIndex(Session);
  }
  appendedStore.ApplyChanges(Session);
  insertedStore.ApplyChanges(Session);
  std::map<int32_t, int32_t> model, committed;
  std::mt19937 random(23);
  int32_t nextPageNo = 1000;
  for (int32_t step = 0; step < 600; ++step) {
    const uint32_t choice = random() % 12;
    if (choice == 0 && !model.empty()) {
      // The last page empties and leaves the tree.
      const int32_t last = model.rbegin()->first;
      appended.DeleteRecord(Session, last, 0);
      inserted.DeleteRecord(Session, last, 0);
      model.erase(last);
    } else if (choice == 1) {
      // A page in the middle, or below every page: out of order.
      int32_t pageNo = int32_t(random() % uint32_t(nextPageNo));
      while (model.count(pageNo)) ++pageNo;
      appended.AddNewRecordPage(Session, pageNo, 2);
      inserted.AddRecord(Session, pageNo, 2);
      model[pageNo] = 2;
    } else if (choice == 2) {
      appendedStore.CancelChanges(Session);
      insertedStore.CancelChanges(Session);
      model = committed;
    } else if (choice == 3) {
      appendedStore.ApplyChanges(Session);
      insertedStore.ApplyChanges(Session);
      committed = model;
    } else {
      nextPageNo += 1 + int32_t(random() % 3);
      const int32_t count = 1 + int32_t(random() % 10);
      appended.AddNewRecordPage(Session, nextPageNo, count);
      inserted.AddRecord(Session, nextPageNo, count);
      model[nextPageNo] = count;
    }
  }
  appendedStore.ApplyChanges(Session);
  insertedStore.ApplyChanges(Session);
  ASSERT_EQ(appended.RootPageNo(), inserted.RootPageNo());
  int32_t pages = 0;
  for (int32_t pageNo = 0; pageNo < 4096; ++pageNo) {
    ASSERT_EQ(appendedStore.IsAllocated(pageNo), insertedStore.IsAllocated(pageNo)) << "page " << pageNo;
    if (!appendedStore.IsAllocated(pageNo)) continue;
    ++pages;
    // Everything but the page's state, which counts the store's writes.
    const uint8_t* appendedPage = appendedStore.StoredPage(pageNo) + PageTypeOffset;
    const uint8_t* insertedPage = insertedStore.StoredPage(pageNo) + PageTypeOffset;
    const size_t compared = ZIXDiskPageHeaderSize + PageDataSize - PageTypeOffset;
    EXPECT_TRUE(std::equal(appendedPage, appendedPage + compared, insertedPage)) << "page " << pageNo;
  }
  // A tree of several levels, so that appends went past splits.
  EXPECT_GT(pages, 20);
  int64_t total = 0;
  for (const auto& [pageNo, count] : model) total += count;
  appended.Validate(Session, total);
  TZIXKeyPath position;
  std::vector<std::pair<int32_t, int32_t>> entries;
  for (bool more = appended.GetFirstPosition(Session, position); more; more = appended.GetNextPosition(Session, position))
    entries.emplace_back(appended.GetPageNo(Session, position), appended.GetPageRecordCount(Session, position));
  EXPECT_EQ(entries, (std::vector<std::pair<int32_t, int32_t>>(model.begin(), model.end())));
  EXPECT_EQ(appendedStore.TakenPageCount(), 0);
}
