#include "engine/storage/pages/ZIXPage.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

#include <random>

#include <cstring>

#include "engine/values/ZIXMemory.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/pages/MemoryPageStore.h"

namespace {

bool AllZero(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace

TEST(PageFormat, StateAdvancesAndWrapsBeforeTheReservedValues) {
  EXPECT_EQ(AdvancePageState(0), 1);
  EXPECT_EQ(AdvancePageState(2147483643), 2147483644);
  EXPECT_EQ(AdvancePageState(2147483644), 0);
  // A page written 0x7FFFFFFD - s times after State s carries 0, then 1.
  int32_t state = 2147483640;
  for (int i = 0; i < 2147483645 - 2147483640; ++i) state = AdvancePageState(state);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(AdvancePageState(state), 1);
}

TEST(Page, NewBufferGetsTheInitialHeader) {
  TMemoryPageStore store(100);
  TZIXPage page(&store);
  page.AllocPageBuffer();
  const uint8_t* header = page.PageHeader();
  const uint8_t expected[40] = {'Z', 'I', 'X', 'P', 0, 0, 0, 0,  0, 0,  0xFF, 0xFF, 0xFF, 0xFF,
                                0,   0,   0,   0,   0, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(header, expected, 40), 0);
  EXPECT_TRUE(AllZero(page.PageData(), 100));
  EXPECT_EQ(page.PageSize(), 140);
  EXPECT_EQ(page.PageDataSize(), 100);
  EXPECT_EQ(page.PageData(), header + 40);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(page.PageBuffer()), 140);
}

TEST(Page, StoreWithoutHeaderKeepsItsDataUntouched) {
  // 16-byte pages: a header written here would run past the buffer.
  TMemoryPageStore store(16, 0);
  TZIXPage page(&store);
  page.AllocPageBuffer();
  EXPECT_TRUE(AllZero(page.PageBuffer(), 16));
  std::memset(page.PageBuffer(), 0x5A, 16);
  page.InitHeader();
  EXPECT_EQ(page.PageData()[0], 0x5A);
  EXPECT_EQ(page.PageData()[15], 0x5A);
}

TEST(Page, EnlargeKeepsTheImage) {
  TMemoryPageStore store(60);
  TZIXPage page(&store);
  EXPECT_EQ(NativeErrorOf([&] { page.EnlargePageBuffer(200); }), 20038);
  page.AllocPageBuffer();
  page.PageData()[59] = 7;
  EXPECT_EQ(NativeErrorOf([&] { page.EnlargePageBuffer(99); }), 20039);
  page.EnlargePageBuffer(100);  // exactly the page size
  page.EnlargePageBuffer(130);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(page.PageBuffer()), 130);
  EXPECT_EQ(page.PageData()[59], 7);
  EXPECT_EQ(std::memcmp(page.PageHeader(), "ZIXP", 4), 0);
}

TEST(Page, EnlargeCopiesABorrowedBuffer) {
  TMemoryPageStore store(60);
  ZIXMemoryBlock stored(100, true);
  stored.Data()[50] = 9;
  {
    TZIXPage page(&store);
    page.SetPageBuffer(stored.Data(), false);
    page.EnlargePageBuffer(120);
    EXPECT_TRUE(page.OwnBuffer());
    EXPECT_NE(page.PageBuffer(), stored.Data());
    EXPECT_EQ(page.PageBuffer()[50], 9);
    EXPECT_TRUE(AllZero(page.PageBuffer() + 100, 20));
    page.PageBuffer()[50] = 1;
  }
  // The borrowed block outlives the page and keeps its bytes.
  EXPECT_EQ(stored.Data()[50], 9);
}

TEST(Page, BorrowedBufferIsNeverFreedByThePage) {
  TMemoryPageStore store(60);
  ZIXMemoryBlock stored(100, true);
  int64_t before = MemoryManager.TotalMemAllocated();
  {
    TZIXPage page(&store);
    page.SetPageBuffer(stored.Data(), false);
    page.FreeAndNilPageBuffer();
    EXPECT_EQ(page.PageBuffer(), nullptr);
    page.SetPageBuffer(stored.Data(), false);
  }
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(stored.Data()), 100);
}

TEST(Page, TableStatesArePerSession) {
  TMemoryPageStore store;
  TZIXPage page(&store);
  int32_t state = 0;
  EXPECT_FALSE(page.GetTableState(0, state));
  page.SetTableState(5, 77);
  // Sessions -2 .. 5: eight entries, only session 5's assigned.
  for (int32_t session = -2; session < 5; ++session) EXPECT_FALSE(page.GetTableState(session, state)) << session;
  EXPECT_TRUE(page.GetTableState(5, state));
  EXPECT_EQ(state, 77);
  EXPECT_FALSE(page.GetTableState(6, state));
  page.SetTableState(-2, 3);
  EXPECT_TRUE(page.GetTableState(-2, state));
  EXPECT_EQ(state, 3);
  page.SetTableState(-3, 4);  // no such session: nothing to store
  EXPECT_FALSE(page.GetTableState(-3, state));
}

// --------------------------------------------------------- sorted page list

namespace {

struct SortedListFixture : ::testing::Test {
  TMemoryPageStore store;
  // Pages that are in no list.
  std::vector<std::unique_ptr<TZIXPage>> loosePages;

  std::unique_ptr<TZIXPage> NewPage(int32_t pageNo) {
    auto page = std::make_unique<TZIXPage>(&store);
    page->SetPageNo(pageNo);
    return page;
  }
  TZIXPage* LoosePage(int32_t pageNo) {
    loosePages.push_back(NewPage(pageNo));
    return loosePages.back().get();
  }
  static std::vector<int32_t> Keys(const TZIXSortedPageList& list) {
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < list.Count(); ++i) keys.push_back(list.PageAt(i)->PageNo());
    return keys;
  }
  static std::vector<int32_t> LRUOrder(TZIXSortedPageList& list) {
    std::vector<int32_t> order;
    for (TZIXPage* page = list.FirstByLRU(); page; page = list.NextByLRU()) order.push_back(page->PageNo());
    return order;
  }
};

}  // namespace

TEST_F(SortedListFixture, KeepsPagesInPageNumberOrder) {
  TZIXSortedPageList list;
  for (int32_t pageNo : {30, 10, 20, 40, 0, 25}) list.Insert(NewPage(pageNo));
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{0, 10, 20, 25, 30, 40}));
  EXPECT_EQ(list.Find(25)->PageNo(), 25);
  EXPECT_EQ(list.Find(26), nullptr);
  EXPECT_EQ(list.FindPosition(30), 4);
  EXPECT_EQ(list.FindPosition(-1), -1);
  list.Delete(0);
  list.Delete(40);
  list.Delete(20);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{10, 25, 30}));
}

TEST_F(SortedListFixture, DeleteAndUpdateReportMissingPages) {
  TZIXSortedPageList list;
  EXPECT_EQ(NativeErrorOf([&] { list.Delete(3); }), 20165);
  list.Insert(NewPage(3));
  try {
    list.Delete(4);
    FAIL() << "no error";
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 20166);
    EXPECT_NE(std::string(error.what()).find("key = 4, itemCount = 1"), std::string::npos) << error.what();
  }
  EXPECT_EQ(NativeErrorOf([&] { list.UpdateLRU(LoosePage(5)); }), 20167);
  // Another page object of a listed number is not the listed page either.
  EXPECT_EQ(NativeErrorOf([&] { list.UpdateLRU(LoosePage(3)); }), 20167);
}

TEST_F(SortedListFixture, WalksFromTheLeastRecentlyStamped) {
  TZIXSortedPageList list;
  EXPECT_EQ(list.FirstByLRU(), nullptr);
  TZIXPage* p7 = list.Insert(NewPage(7));
  list.Insert(NewPage(2));
  TZIXPage* p5 = list.Insert(NewPage(5));
  EXPECT_EQ(LRUOrder(list), (std::vector<int32_t>{7, 2, 5}));
  list.UpdateLRU(p7);
  EXPECT_EQ(LRUOrder(list), (std::vector<int32_t>{2, 5, 7}));
  // Deleting the page just found does not disturb the walk.
  TZIXPage* first = list.FirstByLRU();
  list.Delete(first->PageNo());
  EXPECT_EQ(list.NextByLRU(), p5);
  EXPECT_EQ(list.NextByLRU(), p7);
  EXPECT_EQ(list.NextByLRU(), nullptr);
}

// Random inserts, deletes, restamps, shrinks and walks that delete what
// they find keep the release order of a plain model: pages by the order of
// their last stamp.
TEST_F(SortedListFixture, ReleaseOrderFollowsTheLastStampUnderRandomChanges) {
  TZIXSortedPageList list;
  std::vector<int32_t> model;  // page numbers, least recently stamped first
  std::mt19937 random(11);
  auto forget = [&](int32_t pageNo) { model.erase(std::find(model.begin(), model.end(), pageNo)); };
  for (int step = 0; step < 3000; ++step) {
    int32_t pageNo = int32_t(random() % 60);
    bool listed = list.Find(pageNo) != nullptr;
    switch (random() % 5) {
      case 0: case 1:
        if (!listed) {
          list.Insert(NewPage(pageNo));
          model.push_back(pageNo);
        }
        break;
      case 2:
        if (listed) {
          list.UpdateLRU(list.Find(pageNo));
          forget(pageNo);
          model.push_back(pageNo);
        }
        break;
      case 3:
        if (listed) {
          list.Delete(pageNo);
          forget(pageNo);
        }
        break;
      default: {
        // Evict every third page of the walk, or cut the list short.
        if (random() % 8 == 0 && list.Count() > 0) {
          int32_t keep = int32_t(random() % uint32_t(list.Count()));
          for (int32_t itemNo = keep; itemNo < list.Count(); ++itemNo) forget(list.PageAt(itemNo)->PageNo());
          list.SetSize(keep);
          break;
        }
        int32_t seen = 0;
        for (TZIXPage* page = list.FirstByLRU(); page; page = list.NextByLRU())
          if (++seen % 3 == 0) {
            forget(page->PageNo());
            list.Delete(page->PageNo());
          }
      }
    }
    ASSERT_EQ(LRUOrder(list), model) << "step " << step;
  }
}

// A list long enough to be searched through its memo finds each page it
// holds and none it let go, whatever way the page left: numbers that share
// a memo entry (4096 apart), deletes, cuts, a hand-over of all pages and
// their return.
TEST_F(SortedListFixture, FindAgreesWithTheHeldPagesUnderRandomChanges) {
  TZIXSortedPageList list;
  std::map<int32_t, TZIXPage*> held;
  std::mt19937 random(29);
  auto drawPageNo = [&] { return int32_t(random() % 90) + 4096 * int32_t(random() % 3); };
  auto forgetFrom = [&](int32_t itemNo) {
    for (; itemNo < list.Count(); ++itemNo) held.erase(list.PageAt(itemNo)->PageNo());
  };
  for (int step = 0; step < 4000; ++step) {
    const int32_t pageNo = drawPageNo();
    switch (random() % 8) {
      case 0: case 1: case 2:
        if (held.count(pageNo) == 0) held[pageNo] = list.Insert(NewPage(pageNo));
        break;
      case 3: case 4:
        if (held.count(pageNo) != 0) {
          list.Delete(pageNo);
          held.erase(pageNo);
        }
        break;
      case 5:
        if (random() % 16 == 0 && list.Count() > 0) {
          const int32_t keep = int32_t(random() % uint32_t(list.Count()));
          forgetFrom(keep);
          list.SetSize(keep);
        }
        break;
      case 6:
        if (random() % 64 == 0) {
          // Every page handed over, and every other one given back (a
          // new object for the same number, as a reread page would be).
          std::vector<std::unique_ptr<TZIXPage>> taken = list.TakeAll();
          held.clear();
          for (size_t i = 0; i < taken.size(); i += 2) {
            const int32_t number = taken[i]->PageNo();
            held[number] = list.Insert(NewPage(number));
          }
        }
        break;
      default:
        break;
    }
    for (int probe = 0; probe < 4; ++probe) {
      const int32_t number = probe == 0 ? pageNo : drawPageNo();
      auto found = held.find(number);
      ASSERT_EQ(list.Find(number), found == held.end() ? nullptr : found->second)
          << "step " << step << ", page " << number << ", " << list.Count() << " pages";
    }
  }
}

TEST_F(SortedListFixture, DeletesManyPagesInOnePass) {
  TZIXSortedPageList list;
  std::map<int32_t, TZIXPage*> pages;
  for (int32_t pageNo : {5, 1, 9, 3, 7, 2}) pages[pageNo] = list.Insert(NewPage(pageNo));
  list.UpdateLRU(pages[5]);
  std::vector<std::unique_ptr<TZIXPage>> taken = list.DeletePages({pages[9], pages[1], pages[3], pages[9]});
  ASSERT_EQ(taken.size(), 3u);  // a page named twice leaves once
  std::vector<int32_t> takenNumbers;
  for (const std::unique_ptr<TZIXPage>& page : taken) takenNumbers.push_back(page->PageNo());
  EXPECT_EQ(takenNumbers, (std::vector<int32_t>{1, 3, 9}));
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{2, 5, 7}));
  EXPECT_EQ(LRUOrder(list), (std::vector<int32_t>{7, 2, 5}));
  EXPECT_EQ(list.Find(9), nullptr);
  EXPECT_EQ(list.Find(7), pages[7]);
  // A page taken out is free to enter again, and one of another list is
  // refused before anything leaves.
  list.Insert(std::move(taken[0]));
  EXPECT_EQ(NativeErrorOf([&] { list.DeletePages({pages[2], LoosePage(4)}); }), 20167);
  EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 2, 5, 7}));
  EXPECT_EQ(LRUOrder(list), (std::vector<int32_t>{7, 2, 5, 1}));
}

// Batches taken out of a list long enough for its memo, beside single
// deletes and inserts, leave it finding what a plain model holds, in the
// model's release order.
TEST_F(SortedListFixture, BatchDeletesAgreeWithAModelUnderRandomChanges) {
  TZIXSortedPageList list;
  std::map<int32_t, TZIXPage*> held;
  std::vector<int32_t> order;  // least recently stamped first
  std::mt19937 random(47);
  auto forget = [&](int32_t pageNo) {
    held.erase(pageNo);
    order.erase(std::find(order.begin(), order.end(), pageNo));
  };
  for (int step = 0; step < 2000; ++step) {
    const int32_t pageNo = int32_t(random() % 120) + 4096 * int32_t(random() % 2);
    switch (random() % 6) {
      case 0: case 1: case 2:
        if (held.count(pageNo) == 0) {
          held[pageNo] = list.Insert(NewPage(pageNo));
          order.push_back(pageNo);
        }
        break;
      case 3:
        if (held.count(pageNo) != 0) {
          list.Delete(pageNo);
          forget(pageNo);
        }
        break;
      default: {
        // The oldest few and a random few, as a trim and a caller would.
        std::vector<TZIXPage*> batch;
        const size_t oldest = std::min<size_t>(order.size(), random() % 6);
        for (size_t n = 0; n < oldest; ++n) batch.push_back(held[order[n]]);
        for (const auto& [number, page] : held)
          if (random() % 16 == 0) batch.push_back(page);
        std::set<int32_t> expected;
        for (TZIXPage* page : batch) expected.insert(page->PageNo());
        std::vector<std::unique_ptr<TZIXPage>> taken = list.DeletePages(batch);
        std::set<int32_t> leaving;
        for (const std::unique_ptr<TZIXPage>& page : taken) leaving.insert(page->PageNo());
        ASSERT_EQ(leaving, expected) << "step " << step;
        for (int32_t number : expected) forget(number);
      }
    }
    ASSERT_EQ(LRUOrder(list), order) << "step " << step;
    for (int probe = 0; probe < 4; ++probe) {
      const int32_t number = probe == 0 ? pageNo : int32_t(random() % 120) + 4096 * int32_t(random() % 2);
      auto found = held.find(number);
      ASSERT_EQ(list.Find(number), found == held.end() ? nullptr : found->second) << "step " << step;
    }
  }
}

TEST_F(SortedListFixture, OwnsItsPagesAndHandsThemOverOnDelete) {
  const int64_t before = MemoryManager.TotalMemAllocated();
  auto withBuffer = [&](int32_t pageNo) {
    std::unique_ptr<TZIXPage> page = NewPage(pageNo);
    page->AllocPageBuffer();
    return page;
  };
  std::unique_ptr<TZIXPage> handedOut;
  {
    TZIXSortedPageList list;
    for (int32_t pageNo : {4, 1, 3, 2, 5}) list.Insert(withBuffer(pageNo));
    handedOut = list.Delete(3);
    ASSERT_NE(handedOut, nullptr);
    EXPECT_EQ(handedOut->PageNo(), 3);
    EXPECT_EQ(list.Find(3), nullptr);
    // Shrinking destroys the pages it drops; the ones kept are untouched.
    list.SetSize(2);
    EXPECT_EQ(Keys(list), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(MemoryManager.TotalMemAllocated() - before, 3 * int64_t(store.PageSize()));
    std::vector<std::unique_ptr<TZIXPage>> taken = list.TakeAll();
    EXPECT_EQ(list.Count(), 0);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0]->PageNo(), 1);
    EXPECT_EQ(taken[1]->PageNo(), 2);
    for (std::unique_ptr<TZIXPage>& page : taken) list.Insert(std::move(page));
    list.Insert(withBuffer(9));
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(MemoryManager.TotalMemAllocated() - before, int64_t(store.PageSize()));
    list.Insert(withBuffer(8));
  }
  // The list destroyed the page it still held; the one handed out lives on.
  EXPECT_EQ(MemoryManager.TotalMemAllocated() - before, int64_t(store.PageSize()));
  EXPECT_EQ(std::memcmp(handedOut->PageHeader(), "ZIXP", 4), 0);
  handedOut.reset();
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

TEST_F(SortedListFixture, GrowsAndShrinksInDoublingSteps) {
  TZIXSortedPageList list;
  EXPECT_EQ(list.AllocatedCount(), 0);
  list.SetSize(1);
  EXPECT_EQ(list.AllocatedCount(), 2000);   // step 1000 doubled
  list.SetSize(2001);
  EXPECT_EQ(list.AllocatedCount(), 6000);   // + 4000
  list.SetSize(50000);
  EXPECT_EQ(list.AllocatedCount(), 50000);  // a larger jump takes the size itself
  list.SetSize(49500);
  EXPECT_EQ(list.AllocatedCount(), 50000);  // within the shrink step
  list.SetSize(100);
  EXPECT_EQ(list.AllocatedCount(), 100);
  EXPECT_EQ(list.Count(), 100);
  list.SetSize(0);
  EXPECT_EQ(list.AllocatedCount(), 0);
  EXPECT_EQ(list.Count(), 0);
}
