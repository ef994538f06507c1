/*
 * Tests the page cache of TZIXPageManager through TMemoryPageStore. It covers keeping one
 * session's changed and added pages apart from others until ApplyChanges, undoing them with
 * CancelChanges, page type checks, cache capacity, and the order in which shared pages are
 * dropped. It also covers the rules that refuse a commit or rollback, failing store calls, and
 * pages another process changes. Pages are taken with AddPage or GetPage and held by ZIXTakenPage,
 * which puts them back when it goes out of scope. The store's read, write and State-read counters
 * show whether a request was served from the cache or from storage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/values/ZIXMemory.h"
#include "engine/storage/pages/ZIXPage.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/pages/MemoryPageStore.h"
#include "tests/platform/os/PinnedEnvironment.h"

namespace {

// Most tests commit from A and read from B to see what another session sees.
constexpr int32_t SessionA = 0;
constexpr int32_t SessionB = 1;

// Checks after every test that each page taken was given back.
struct PageCache : ::testing::Test {
  // Each page has 64 data bytes after the default header.
  TMemoryPageStore store{64};

  // With capacity 1000 no shared page is dropped unless a test lowers the capacity.
  void SetUp() override { store.SetCacheCapacity(1000); }
  // Every test must end with no page still taken.
  void TearDown() override { EXPECT_EQ(store.TakenPageCount(), 0); }

  // A new page of the session holding `value` in its first data byte.
  int32_t AddPageWith(int32_t session, uint8_t value) {
    // The holder puts the page back on return. The page stays dirty and uncommitted in the
    // session.
    ZIXTakenPage page(store.AddPage(session, ptTableIndexPage));
    page->PageData()[0] = value;
    return page->PageNo();
  }
  int32_t AddCommittedPage(uint8_t value) {
    // Committing makes the page's bytes stored and visible to the other session.
    int32_t pageNo = AddPageWith(SessionA, value);
    store.ApplyChanges(SessionA);
    return pageNo;
  }
  uint8_t ReadByte(int32_t session, int32_t pageNo, bool synchronize = true) {
    // With synchronize false, a cached shared image is served without the multi-user State check,
    // as the multi-user tests show.
    ZIXTakenPage page(store.GetPage(session, pageNo, ptTableIndexPage, synchronize));
    return page->PageData()[0];
  }
  void WriteByte(int32_t session, int32_t pageNo, uint8_t value) {
    ZIXTakenPage page(store.GetPage(session, pageNo, ptTableIndexPage, true));
    page->PageData()[0] = value;
    // Setting the dirty flag before the holder puts the page back makes the change one of the
    // session's pending changes.
    page->SetIsDirty(true);
  }
  // A page counts as shared while SharedPages can find its number.
  bool IsShared(int32_t pageNo) const { return store.SharedPages().Find(pageNo) != nullptr; }
  int32_t DirtyCount(int32_t session) const {
    // A session that has no page info yet counts as having no dirty pages.
    const TZIXSessionPageInfo* info = store.SessionPages(session);
    return info ? info->DirtyPages.Count() : 0;
  }
  // Reads the committed first data byte from the store directly, past the ZIXDiskPageHeaderSize
  // header the fixture store uses, without going through the cache.
  uint8_t StoredByte(int32_t pageNo) const { return store.StoredPage(pageNo)[ZIXDiskPageHeaderSize]; }
};

}  // namespace

// ------------------------------------------------------------ isolation

TEST_F(PageCache, SessionsSeeOnlyTheirOwnChangesUntilCommit) {
  int32_t pageNo = AddCommittedPage(1);
  WriteByte(SessionA, pageNo, 2);
  EXPECT_EQ(ReadByte(SessionA, pageNo), 2);
  // B's read costs one store read, because it cannot use A's dirty copy.
  int32_t reads = store.ReadCount();
  EXPECT_EQ(ReadByte(SessionB, pageNo), 1);
  EXPECT_EQ(store.ReadCount(), reads + 1);  // the committed image, from storage
  EXPECT_EQ(ReadByte(SessionA, pageNo), 2);
  // A's change has not reached storage before the commit.
  EXPECT_EQ(StoredByte(pageNo), 1);

  store.ApplyChanges(SessionA);
  EXPECT_EQ(StoredByte(pageNo), 2);
  EXPECT_EQ(ReadByte(SessionB, pageNo), 2);
  // After the commit A's changed page is no longer among its dirty pages.
  EXPECT_EQ(DirtyCount(SessionA), 0);
}

TEST_F(PageCache, NewPagesAreTheSessionsOwnUntilCommit) {
  int32_t pageNo = AddPageWith(SessionA, 9);
  EXPECT_EQ(ReadByte(SessionA, pageNo), 9);
  // The other session reads what storage holds: a page not yet written.
  EXPECT_EQ(NativeErrorOf([&] { ReadByte(SessionB, pageNo); }), 20153);
  store.ApplyChanges(SessionA);
  EXPECT_EQ(ReadByte(SessionB, pageNo), 9);
}

TEST_F(PageCache, RollbackDiscardsChangesAndReturnsAddedPages) {
  int32_t kept = AddCommittedPage(1);
  int32_t released = AddCommittedPage(2);
  WriteByte(SessionA, kept, 7);
  int32_t added = AddPageWith(SessionA, 8);
  // Removing a committed page only marks it for the session; the store frees it at commit.
  store.RemovePage(SessionA, released);

  // Cancelling restores kept's committed image, frees the added page in the store and leaves the
  // released page allocated.
  store.CancelChanges(SessionA);
  EXPECT_EQ(ReadByte(SessionA, kept), 1);
  EXPECT_FALSE(store.IsAllocated(added));
  EXPECT_TRUE(store.IsAllocated(released));
  EXPECT_EQ(ReadByte(SessionA, released), 2);
  const TZIXSessionPageInfo* info = store.SessionPages(SessionA);
  EXPECT_EQ(info->DirtyPages.Count(), 0);
  // The lists of dirty, added and removed pages all end empty.
  EXPECT_EQ(info->AddedPageNumbers.ItemCount, 0);
  EXPECT_EQ(info->RemovedPageNumbers.ItemCount, 0);
}

TEST_F(PageCache, CommitFreesReleasedPages) {
  int32_t pageNo = AddCommittedPage(1);
  EXPECT_EQ(ReadByte(SessionB, pageNo), 1);
  store.RemovePage(SessionA, pageNo);
  // At commit the page must be freed once only, because the store raises
  // MemoryPageStoreNotAllocatedError when a page is freed twice.
  store.RemovePage(SessionA, pageNo);  // a second release frees it only once
  EXPECT_TRUE(store.IsAllocated(pageNo));
  // Until the commit, B's cached image of the page stays shared.
  EXPECT_TRUE(IsShared(pageNo));
  store.ApplyChanges(SessionA);
  EXPECT_FALSE(store.IsAllocated(pageNo));
  EXPECT_FALSE(IsShared(pageNo));
  // The store answers false for a page that is not allocated, so the cache raises 20299 just as it
  // does for a failed read.
  EXPECT_EQ(NativeErrorOf([&] { ReadByte(SessionB, pageNo); }), 20299);
  // The freed number is handed out again.
  EXPECT_EQ(AddPageWith(SessionA, 3), pageNo);
  store.ApplyChanges(SessionA);
}

TEST_F(PageCache, PageHeldByOneSessionIsRefusedToAnother) {
  int32_t pageNo = AddCommittedPage(1);
  ZIXTakenPage first(store.GetPage(SessionA, pageNo, ptTableIndexPage, true));
  ZIXTakenPage again(store.GetPage(SessionA, pageNo, ptTableIndexPage, true));
  EXPECT_EQ(first.Get(), again.Get());
  // One session may take a page twice: it gets the same object, and the use count counts both
  // takes.
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_EQ(NativeErrorOf([&] { store.GetPage(SessionB, pageNo, ptTableIndexPage, true); }), 20090);
  again.Put();
  // B is still refused after A has put back one of its two uses.
  EXPECT_EQ(NativeErrorOf([&] { store.GetPage(SessionB, pageNo, ptTableIndexPage, true); }), 20090);
  first.Put();
  // Once A has put back both uses, B can read the page.
  EXPECT_EQ(ReadByte(SessionB, pageNo), 1);
}

TEST_F(PageCache, InvalidSessionIsRefusedFirst) {
  // Session -1 is refused before anything is read from the store, and no session info is created
  // for it.
  EXPECT_EQ(NativeErrorOf([&] { store.GetPage(-1, 0, ptTableIndexPage, true); }), 20186);
  EXPECT_EQ(store.ReadCount(), 0);
  EXPECT_EQ(store.SessionPages(-1), nullptr);
}

// ------------------------------------------------------------ page types

TEST_F(PageCache, PageTypeIsCheckedOnRead) {
  int32_t pageNo = AddCommittedPage(1);
  // Drop the cached image so that the next request reads storage.
  store.SetCacheCapacity(0);
  EXPECT_EQ(ReadByte(SessionA, pageNo), 1);
  EXPECT_FALSE(IsShared(pageNo));
  try {
    // The page was added as an index page and is asked for as a record page, so the type check
    // fails. The message names both type numbers.
    store.GetPage(SessionA, pageNo, ptTableRecordPage, true);
    FAIL() << "no error";
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 20153);
    EXPECT_NE(std::string(error.what()).find("Expecting type 10, but found 12"), std::string::npos);
  }
  // A page that failed its check is not kept.
  EXPECT_FALSE(IsShared(pageNo));
  // Asking for ptAnyPage skips the type check.
  ZIXTakenPage any(store.GetPage(SessionA, pageNo, ptAnyPage, true));
  any.Put();
  store.SetIgnoreCRCErrors(true);
  // With CRC errors ignored, the mismatched type is accepted as well.
  ZIXTakenPage unchecked(store.GetPage(SessionA, pageNo, ptTableRecordPage, true));
}

TEST_F(PageCache, StoreWithoutHeaderNeverChecksTypes) {
  // No header: the 32 data bytes start at byte 0, so no type or State is stamped on the page.
  TMemoryPageStore bare(32, 0);
  ZIXTakenPage added(bare.AddPage(SessionA, ptTableIndexPage));
  // The whole buffer is zero, so nothing was written into a header.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(added->PageBuffer()[i], 0) << i;
  int32_t pageNo = added->PageNo();
  added.Put();
  bare.ApplyChanges(SessionA);
  // Reading the page as a record page raises nothing, although it was added as an index page.
  ZIXTakenPage read(bare.GetPage(SessionB, pageNo, ptTableRecordPage, true));
  EXPECT_EQ(read->PageDataSize(), 32);
}

TEST_F(PageCache, AddPageStampsTypeAndRandomState) {
  ZIXTakenPage page(store.AddPage(SessionA, ptTableBlobPage));
  EXPECT_EQ(GetPageHeaderType(page->PageHeader()), ptTableBlobPage);
  int32_t state = GetPageHeaderState(page->PageHeader());
  EXPECT_GE(state, 0);
  // The random State lies in [0, ZIXRandomPageStateLimit).
  EXPECT_LT(state, ZIXRandomPageStateLimit);
  EXPECT_EQ(GetPageHeaderNextPageNo(page->PageHeader()), -1);
  EXPECT_TRUE(page->IsDirty());
  EXPECT_EQ(page->UseCount(), 1);
  // A new page is dirty, taken once and not marked as reloaded, since nothing was read from
  // storage.
  EXPECT_FALSE(page->Reloaded());
  page.Put();
  // Rolled back so that no uncommitted page is left in the fixture's store.
  store.CancelChanges(SessionA);
}

TEST_F(PageCache, RandomStateComesFromTheEnvironment) {
  // Draws at or above the largest multiple of the limit are drawn again.
  const uint64_t limit = ZIXRandomPageStateLimit;
  // rejected is the largest multiple of limit that fits in 64 bits; a draw at or above it is drawn
  // again before taking the draw modulo limit.
  const uint64_t rejected = UINT64_MAX - UINT64_MAX % limit;
  // Traced draws: 0 gives 0, limit-1 gives limit-1, limit+7 gives 7, rejected is drawn again, and
  // 3*limit+5 gives 5. Four pages take five draws.
  TPinnedEnvironment pinned({0, limit - 1, limit + 7, rejected, 3 * limit + 5});
  TEnvironmentScope scope(pinned);
  std::vector<int32_t> states;
  for (int n = 0; n < 4; ++n) {
    ZIXTakenPage page(store.AddPage(SessionA, ptTableBlobPage));
    states.push_back(GetPageHeaderState(page->PageHeader()));
  }
  EXPECT_EQ(states, (std::vector<int32_t>{0, ZIXRandomPageStateLimit - 1, 7, 5}));
  EXPECT_EQ(pinned.RandomDraws(), 5);
  store.CancelChanges(SessionA);
}

TEST_F(PageCache, ReloadedLastsForOneUse) {
  int32_t pageNo = AddCommittedPage(1);
  store.SetCacheCapacity(0);
  // This read comes from storage, and the page is dropped again on release.
  ReadByte(SessionA, pageNo);
  ZIXTakenPage page(store.GetPage(SessionA, pageNo, ptTableIndexPage, true));
  // The page is read from storage once more, so this use is marked reloaded, as a page just read.
  EXPECT_TRUE(page->Reloaded());
}

namespace {

// A store that gives no page number.
class TFullPageStore : public TMemoryPageStore {
 protected:
  // Leaves the page without a number.
  void InternalAddPage(TZIXPage*) override {}
};

}  // namespace

TEST_F(PageCache, AddPageWithoutNumberIsRefused) {
  TFullPageStore full;
  // AddPage refuses a page that got no number, and leaves nothing taken and nothing dirty.
  EXPECT_EQ(NativeErrorOf([&] { full.AddPage(SessionA, ptTableIndexPage); }), 20064);
  EXPECT_EQ(full.TakenPageCount(), 0);
  EXPECT_EQ(full.SessionPages(SessionA)->DirtyPages.Count(), 0);
}

// ------------------------------------------------------------ capacity

TEST(PageCacheCapacity, OnePagePer64KBOfFreeMemoryUpTo1000) {
  // The cases trace integer division by 65536, capped at 1000, with 0 for a negative amount.
  const struct {
    int64_t FreeMemory;
    int32_t Capacity;
  } cases[] = {
      {-1, 0},
      {0, 0},
      {65535, 0},
      {65536, 1},
      {65536 * 999LL, 999},
      {65536 * 1000LL, 1000},
      {65536LL * ((1LL << 32) + 5), 1000},  // would be 5 in 32-bit arithmetic
      {INT64_MAX, 1000},
  };
  // The case (2^32 + 5) * 65536 must give 1000, so the page count is computed in 64 bits before
  // the cap.
  for (const auto& c : cases)
    EXPECT_EQ(TZIXPageManager::CacheCapacityForFreeMemory(c.FreeMemory), c.Capacity) << c.FreeMemory;
  TMemoryPageStore store;
  // The default capacity depends on the machine's free memory, so only its range is checked.
  EXPECT_GE(store.CacheCapacity(), 0);
  EXPECT_LE(store.CacheCapacity(), 1000);
}

TEST(PageCacheCapacity, ReadsFreeMemoryFromTheEnvironment) {
  TPinnedEnvironment pinned;
  TEnvironmentScope scope(pinned);
  // Each case builds a new store, which reads the pinned free memory.
  for (const auto& [freeMemory, capacity] : {std::pair<uint64_t, int32_t>{65536 * 7, 7},
                                             {65535, 0},
                                             {UINT64_MAX, 1000}}) {
    pinned.SetAvailableMemory(freeMemory);
    TMemoryPageStore store;
    EXPECT_EQ(store.CacheCapacity(), capacity) << freeMemory;
  }
}

TEST_F(PageCache, TrimsInLeastRecentlyReleasedOrder) {
  for (uint8_t value = 0; value < 5; ++value) AddPageWith(SessionA, value);
  // Pages 0 to 4 become shared, and their release order is their page order.
  store.ApplyChanges(SessionA);  // pages 0..4 shared, stamped in page order
  store.SetCacheCapacity(3);
  ReadByte(SessionB, 0);  // released last: newest
  // After page 0 is released, the two oldest, 1 and 2, have gone to bring the cache down to 3.
  EXPECT_EQ(store.SharedPages().Count(), 3);
  EXPECT_FALSE(IsShared(1));
  EXPECT_FALSE(IsShared(2));

  // With 0, 3 and 4 shared and page 0 the newest, capacity 2 leaves room for two of them.
  store.SetCacheCapacity(2);
  {
    // The least recently released page is in use: the next one goes.
    ZIXTakenPage held(store.GetPage(SessionB, 3, ptTableIndexPage, true));
    ReadByte(SessionB, 4);
    EXPECT_TRUE(IsShared(3));
    EXPECT_TRUE(IsShared(4));
    // Page 3 is the oldest but held, so the trim passes over it and drops page 0.
    EXPECT_FALSE(IsShared(0));
  }
  // Once page 3 is put back the cache holds 3 and 4.
  EXPECT_EQ(store.SharedPages().Count(), 2);
  int32_t reads = store.ReadCount();
  EXPECT_EQ(ReadByte(SessionB, 1), 1);  // dropped pages are read again
  EXPECT_EQ(store.ReadCount(), reads + 1);
}

// A cache of 16 pages or more drops a sixteenth of its capacity beyond
// what overflowed, oldest first and never a page in use; below that it
// drops down to the capacity exactly (the test above).
TEST_F(PageCache, FullCacheDropsItsOldestPagesInBatches) {
  // 48 / 16 = 3 pages beyond the overflow go in each batch.
  constexpr int32_t Capacity = 48;  // batches of three
  for (int32_t value = 0; value < Capacity + 8; ++value) AddPageWith(SessionA, uint8_t(value));
  store.ApplyChanges(SessionA);
  // Capacity 0 plus one read empties the shared cache, so every page below is read from storage.
  store.SetCacheCapacity(0);
  ReadByte(SessionB, 0);  // an empty cache
  store.SetCacheCapacity(Capacity);
  // Page 1 is taken before the others are read and stays held to the end of the test.
  ZIXTakenPage held(store.GetPage(SessionB, 1, ptTableIndexPage, true));
  // Together with the held page 1, these reads fill the cache to exactly 48.
  for (int32_t pageNo = 0; pageNo < Capacity; ++pageNo)
    if (pageNo != 1) ReadByte(SessionB, pageNo);
  EXPECT_EQ(store.SharedPages().Count(), Capacity);
  // One page over, so the overflow page plus a batch of three go: the oldest ones not in use, 0,
  // 2, 3 and 4.
  ReadByte(SessionB, Capacity);  // one too many: four go
  EXPECT_EQ(store.SharedPages().Count(), Capacity - 3);
  EXPECT_TRUE(IsShared(1));  // the oldest, but in use
  for (int32_t pageNo : {0, 2, 3, 4}) EXPECT_FALSE(IsShared(pageNo)) << pageNo;
  for (int32_t pageNo = 5; pageNo <= Capacity; ++pageNo) EXPECT_TRUE(IsShared(pageNo)) << pageNo;
  // The next pages fill the room the batch left before anything goes.
  for (int32_t pageNo = Capacity + 1; pageNo < Capacity + 4; ++pageNo) ReadByte(SessionB, pageNo);
  EXPECT_EQ(store.SharedPages().Count(), Capacity);
  EXPECT_TRUE(IsShared(5));
  int32_t reads = store.ReadCount();
  // Reading page 2 again overflows by one, so four more go, 5 and 6 among them, and the count
  // falls back to 45.
  EXPECT_EQ(ReadByte(SessionB, 2), 2);  // a dropped page is read again
  EXPECT_EQ(store.ReadCount(), reads + 1);
  EXPECT_EQ(store.SharedPages().Count(), Capacity - 3);
  EXPECT_FALSE(IsShared(5));
  EXPECT_FALSE(IsShared(6));
  EXPECT_TRUE(IsShared(2));
}

TEST_F(PageCache, GettingAPageDoesNotRenewIt) {
  for (uint8_t value = 0; value < 3; ++value) AddPageWith(SessionA, value);
  store.ApplyChanges(SessionA);
  store.SetCacheCapacity(2);
  ZIXTakenPage first(store.GetPage(SessionB, 0, ptTableIndexPage, true));
  // Taking page 0 did not renew it; putting it back did.
  first.Put();  // page 0 released last, so page 1 is the oldest
  EXPECT_FALSE(IsShared(1));
  EXPECT_TRUE(IsShared(0));
}

TEST_F(PageCache, CommitKeepsOnlyWhatFitsTheCache) {
  // With the capacity set before the commit, only two of the four committed pages remain shared.
  store.SetCacheCapacity(2);
  for (uint8_t value = 0; value < 4; ++value) AddPageWith(SessionA, value);
  store.ApplyChanges(SessionA);
  EXPECT_EQ(store.SharedPages().Count(), 2);
  // The dropped ones are read from storage again, with their committed bytes.
  for (int32_t pageNo = 0; pageNo < 4; ++pageNo) EXPECT_EQ(ReadByte(SessionB, pageNo), pageNo);
  store.SetCacheCapacity(0);
  ReadByte(SessionB, 0);
  // With capacity 0, releasing page 0 empties the cache.
  EXPECT_EQ(store.SharedPages().Count(), 0);
}

// Pages the cache drops are kept with their buffers for the next pages
// read or added: a read shows the stored image whole and a new page is
// zero-filled, whosever bytes its buffer held; a failed commit keeps every
// change of its pages, and a rollback leaves the stored images to be read.
TEST_F(PageCache, ReusedPagesShowOnlyTheirOwnBytes) {
  constexpr int32_t Capacity = 4;
  constexpr int32_t PageCount = 12;
  // 64 data bytes, the fixture store's page size.
  const uint16_t dataSize = store.PageDataSize();
  auto holdsOnly = [&](const TZIXPage& page, uint8_t value) {
    return std::all_of(page.PageData(), page.PageData() + dataSize, [value](uint8_t byte) { return byte == value; });
  };
  auto fill = [&](TZIXPage& page, uint8_t value) {
    std::memset(page.PageData(), value, dataSize);
    page.SetIsDirty(true);
  };
  // A 4-page cache under 12 pages makes most reads and adds reuse buffers of dropped pages.
  store.SetCacheCapacity(Capacity);
  std::vector<int32_t> pages;
  for (int32_t n = 0; n < PageCount; ++n) {
    ZIXTakenPage page(store.AddPage(SessionA, ptTableIndexPage));
    // Each new page must be zero-filled even when its buffer held another page's bytes.
    EXPECT_TRUE(holdsOnly(*page.Get(), 0)) << n;
    fill(*page.Get(), uint8_t(0xA0 + n));
    pages.push_back(page->PageNo());
  }
  store.ApplyChanges(SessionA);
  // Two rounds of reads through the small cache, and each read must show its own page's stored
  // bytes whole.
  for (const int32_t round : {0, 1}) {
    SCOPED_TRACE(round);
    for (int32_t n = 0; n < PageCount; ++n) {
      ZIXTakenPage page(store.GetPage(SessionB, pages[size_t(n)], ptTableIndexPage, true));
      EXPECT_TRUE(holdsOnly(*page.Get(), uint8_t(0xA0 + n))) << n;
    }
  }
  // The pages that took the dropped ones' buffers.
  for (int32_t n = 0; n < PageCount; ++n) {
    ZIXTakenPage page(store.AddPage(SessionA, ptTableIndexPage));
    // These added pages take reused buffers, yet each must be zero-filled and carry its type.
    EXPECT_TRUE(holdsOnly(*page.Get(), 0)) << n;
    EXPECT_EQ(GetPageHeaderType(page->PageHeader()), ptTableIndexPage);
  }
  // Rolling back frees the 12 added pages.
  store.CancelChanges(SessionA);
  for (int32_t n = 0; n < PageCount; ++n) {
    ZIXTakenPage page(store.GetPage(SessionA, pages[size_t(n)], ptTableIndexPage, true));
    fill(*page.Get(), uint8_t(0x50 + n));
  }
  // The sixth write of the commit fails.
  store.FailWriteAt(PageCount / 2);
  EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(SessionA); }), MemoryPageStoreWriteError);
  for (int32_t n = 0; n < PageCount; ++n) {
    ZIXTakenPage page(store.GetPage(SessionA, pages[size_t(n)], ptTableIndexPage, true));
    // After the failed commit, A still sees every one of its changes.
    EXPECT_TRUE(holdsOnly(*page.Get(), uint8_t(0x50 + n))) << n;
  }
  // This store has no journal: the pages written before the failed one
  // stay written.
  store.CancelChanges(SessionA);
  for (int32_t n = 0; n < PageCount; ++n) {
    // Only the first five writes, for pages 0 to 4, went through before the sixth failed. So
    // storage holds 0x50+n for n < 5 and the older 0xA0+n for the rest.
    const uint8_t stored = uint8_t(n < PageCount / 2 - 1 ? 0x50 + n : 0xA0 + n);
    EXPECT_EQ(ReadByte(SessionB, pages[size_t(n)]), stored) << n;
    ZIXTakenPage page(store.GetPage(SessionA, pages[size_t(n)], ptTableIndexPage, true));
    EXPECT_TRUE(holdsOnly(*page.Get(), stored)) << n;
  }
}

// ------------------------------------------------------------ commit rules

TEST_F(PageCache, CommitOfUnknownSessionDoesNothing) {
  // For a session that has never used the store, both calls do nothing and no session info is
  // created.
  store.ApplyChanges(7);
  store.CancelChanges(7);
  EXPECT_EQ(store.SessionPages(7), nullptr);
}

TEST_F(PageCache, CommitRefusesWhileTheSessionHoldsASharedPage) {
  int32_t pageNo = AddCommittedPage(1);
  AddPageWith(SessionA, 2);
  int32_t writes = store.WriteCount();
  ZIXTakenPage held(store.GetPage(SessionA, pageNo, ptTableIndexPage, true));
  // A commit while A holds a page is refused and writes nothing; after the holder puts it back the
  // commit goes through.
  EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(SessionA); }), 20152);
  EXPECT_EQ(store.WriteCount(), writes);
  held.Put();
  store.ApplyChanges(SessionA);
}

TEST_F(PageCache, CommitAndRollbackRefuseUsedOrCleanChangedPages) {
  int32_t released = AddCommittedPage(1);
  store.RemovePage(SessionA, released);
  ZIXTakenPage added(store.AddPage(SessionA, ptTableIndexPage));
  int32_t addedNo = added->PageNo();
  // An added page still taken refuses both the commit and the rollback, each with its own code.
  EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(SessionA); }), 20086);
  EXPECT_EQ(NativeErrorOf([&] { store.CancelChanges(SessionA); }), 20088);
  // Nothing was freed or written before the refusal.
  EXPECT_TRUE(store.IsAllocated(released));
  added->SetIsDirty(false);
  added.Put();
  int32_t writes = store.WriteCount();
  // An added page put back clean gets two other refusal codes, and nothing is written.
  EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(SessionA); }), 20085);
  EXPECT_EQ(NativeErrorOf([&] { store.CancelChanges(SessionA); }), 20087);
  EXPECT_EQ(store.WriteCount(), writes);
  EXPECT_TRUE(store.IsAllocated(released));
  EXPECT_TRUE(store.IsAllocated(addedNo));
  // Dirty again, it can be rolled back.
  ZIXTakenPage again(store.GetPage(SessionA, addedNo, ptAnyPage, true));
  again->SetIsDirty(true);
  again.Put();
  store.CancelChanges(SessionA);
  EXPECT_FALSE(store.IsAllocated(addedNo));
  // The rollback frees the added page and keeps the released one.
  EXPECT_TRUE(store.IsAllocated(released));
}

TEST_F(PageCache, UncommittedPagesAreReportedBeforeFreeing) {
  // With nothing pending the check passes.
  store.CheckAllChangesApplied();
  AddPageWith(SessionA, 1);
  // A's uncommitted page makes the check fail.
  EXPECT_EQ(NativeErrorOf([&] { store.CheckAllChangesApplied(); }), 20097);
  store.ApplyChanges(SessionA);
  store.CheckAllChangesApplied();
  // B's page is still uncommitted when the fixture's store is destroyed.
  AddPageWith(SessionB, 1);  // freed with the store, uncommitted
}

// ------------------------------------------------------------ replacement

TEST_F(PageCache, CommittedPageReplacesTheOlderSharedImage) {
  int32_t pageNo = AddCommittedPage(1);
  WriteByte(SessionA, pageNo, 2);
  EXPECT_EQ(ReadByte(SessionB, pageNo), 1);  // B caches the committed image
  store.ApplyChanges(SessionA);
  // The committed image replaces B's cached one instead of being added beside it.
  EXPECT_EQ(store.SharedPages().Count(), 1);
  EXPECT_EQ(ReadByte(SessionB, pageNo), 2);
}

TEST_F(PageCache, OlderImageHeldDuringCommitIsRetiredOnRelease) {
  int32_t pageNo = AddCommittedPage(1);
  WriteByte(SessionA, pageNo, 2);
  ZIXTakenPage old(store.GetPage(SessionB, pageNo, ptTableIndexPage, true));
  store.ApplyChanges(SessionA);
  EXPECT_EQ(store.SharedPages().Count(), 1);
  // The shared entry is a new object, while B's held image is retired.
  EXPECT_NE(store.SharedPages().Find(pageNo), old.Get());
  EXPECT_EQ(old->PageData()[0], 1);  // still readable by its holder
  // B cannot commit while it holds the retired image.
  EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(SessionB); }), 20152);
  old.Put();
  // Putting the retired image back does not add it to the cache again.
  EXPECT_EQ(store.SharedPages().Count(), 1);
  EXPECT_EQ(ReadByte(SessionB, pageNo), 2);
}

TEST_F(PageCache, ReusedNumberDropsAStaleSharedImage) {
  int32_t pageNo = AddCommittedPage(5);
  EXPECT_EQ(ReadByte(SessionB, pageNo), 5);
  // The page is freed in the store while the cache still holds B's image.
  store.FreeBehindCache(pageNo);  // another process frees it
  EXPECT_EQ(AddPageWith(SessionA, 6), pageNo);
  // Handing out the freed number again drops the stale shared image.
  EXPECT_FALSE(IsShared(pageNo));
  store.ApplyChanges(SessionA);
  EXPECT_EQ(ReadByte(SessionB, pageNo), 6);
}

// ------------------------------------------------------------ failing store

TEST_F(PageCache, FailedReadIsNeitherKeptNorServed) {
  int32_t pageNo = AddCommittedPage(4);
  store.SetCacheCapacity(0);
  // This read comes from storage, and the page is not kept.
  ReadByte(SessionA, pageNo);
  store.FailReadAt(1);
  try {
    ReadByte(SessionA, pageNo);
    FAIL() << "no error";
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 20299);
    // The message names the page number and the requested type.
    EXPECT_NE(std::string(error.what()).find("Page No: " + std::to_string(pageNo) + ", type 12"),
              std::string::npos);
  }
  store.SetCacheCapacity(10);
  // The failed read left nothing in the cache, so the next read goes to storage and succeeds.
  EXPECT_FALSE(IsShared(pageNo));
  EXPECT_EQ(ReadByte(SessionA, pageNo), 4);
}

TEST_F(PageCache, FailedNthReadAmongManyLeavesTheCacheConsistent) {
  for (uint8_t value = 0; value < 6; ++value) AddPageWith(SessionA, value);
  store.ApplyChanges(SessionA);
  store.SetCacheCapacity(0);
  ReadByte(SessionB, 0);  // empties the shared cache
  store.SetCacheCapacity(1000);
  // The fourth read from storage fails, and here that is the read of page 3.
  store.FailReadAt(4);
  int failures = 0;
  for (int32_t pageNo = 0; pageNo < 6; ++pageNo) {
    if (NativeErrorOf([&] { ReadByte(SessionB, pageNo); }) == 20299) {
      ++failures;
      EXPECT_EQ(pageNo, 3);
      EXPECT_FALSE(IsShared(pageNo));
    }
  }
  EXPECT_EQ(failures, 1);
  // The other five pages were kept as usual.
  EXPECT_EQ(store.SharedPages().Count(), 5);
  for (int32_t pageNo = 0; pageNo < 6; ++pageNo) EXPECT_EQ(ReadByte(SessionB, pageNo), pageNo);
}

TEST_F(PageCache, FailedWriteKeepsTheWholeCommitPending) {
  int32_t changed = AddCommittedPage(1);
  WriteByte(SessionA, changed, 10);
  int32_t first = AddPageWith(SessionA, 11);
  int32_t second = AddPageWith(SessionA, 12);
  // The second of the three writes of the commit fails.
  store.FailWriteAt(2);
  EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(SessionA); }), MemoryPageStoreWriteError);
  // All three pages stay dirty, none becomes shared, and both added numbers remain recorded.
  EXPECT_EQ(DirtyCount(SessionA), 3);
  for (int32_t pageNo : {changed, first, second}) {
    EXPECT_TRUE(store.SessionPages(SessionA)->DirtyPages.Find(pageNo)->IsDirty());
    EXPECT_FALSE(IsShared(pageNo));
  }
  EXPECT_EQ(store.SessionPages(SessionA)->AddedPageNumbers.ItemCount, 2);
  // A still reads its own uncommitted copy.
  EXPECT_EQ(ReadByte(SessionA, first), 11);
  // Tried again, the commit completes.
  store.ApplyChanges(SessionA);
  // The retried commit writes all three pages and leaves nothing dirty.
  EXPECT_EQ(DirtyCount(SessionA), 0);
  EXPECT_EQ(ReadByte(SessionB, changed), 10);
  EXPECT_EQ(ReadByte(SessionB, second), 12);
}

TEST_F(PageCache, RollbackAfterFailedWriteReturnsTheAddedPages) {
  int32_t changed = AddCommittedPage(1);
  WriteByte(SessionA, changed, 10);
  int32_t added = AddPageWith(SessionA, 11);
  // The commit's first write fails.
  store.FailWriteAt(1);
  EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(SessionA); }), MemoryPageStoreWriteError);
  store.CancelChanges(SessionA);
  EXPECT_EQ(DirtyCount(SessionA), 0);
  EXPECT_FALSE(store.IsAllocated(added));
  // The rollback frees the added page and restores the committed byte of the changed one.
  EXPECT_EQ(ReadByte(SessionA, changed), 1);
  EXPECT_EQ(store.SharedPages().Find(added), nullptr);
}

TEST_F(PageCache, FailedFreeIsResumedWithoutFreeingTwice) {
  int32_t pages[3] = {AddCommittedPage(1), AddCommittedPage(2), AddCommittedPage(3)};
  for (int32_t pageNo : pages) store.RemovePage(SessionA, pageNo);
  // The first free succeeds; the second raises before page pages[1] is freed.
  store.FailRemoveAt(2);
  EXPECT_EQ(NativeErrorOf([&] { store.ApplyChanges(SessionA); }), MemoryPageStoreRemoveError);
  EXPECT_FALSE(store.IsAllocated(pages[0]));
  EXPECT_TRUE(store.IsAllocated(pages[1]));
  // The removed list keeps only the pages not yet freed, in their order.
  const TZIXIntegerArray& removed = store.SessionPages(SessionA)->RemovedPageNumbers;
  ASSERT_EQ(removed.ItemCount, 2);
  EXPECT_EQ(removed.Items[0], pages[1]);
  EXPECT_EQ(removed.Items[1], pages[2]);
  // The retry frees only pages[1] and pages[2].
  store.ApplyChanges(SessionA);  // a second free of pages[0] would raise
  for (int32_t pageNo : pages) EXPECT_FALSE(store.IsAllocated(pageNo));
}

// ------------------------------------------------------------ other processes

TEST_F(PageCache, MultiUserChecksTheStoredStateOfSharedPages) {
  int32_t pageNo = AddCommittedPage(1);
  store.SetMultiUser(true);
  EXPECT_EQ(ReadByte(SessionB, pageNo), 1);
  int32_t reads = store.ReadCount();
  EXPECT_EQ(ReadByte(SessionB, pageNo), 1);
  // The stored State is read and found unchanged, so the cached image is served without a page
  // read.
  EXPECT_EQ(store.ReadCount(), reads);  // unchanged State: the cached image
  EXPECT_GT(store.StateReadCount(), 0);

  // The stored State advances, as after another process's commit.
  store.WriteStoredPage(pageNo, 0, 2);  // another process commits
  // Without synchronize the stale cached image is served.
  EXPECT_EQ(ReadByte(SessionB, pageNo, false), 1);
  // With synchronize the State differs, so the page is read again.
  EXPECT_EQ(ReadByte(SessionB, pageNo), 2);
  EXPECT_EQ(store.ReadCount(), reads + 1);
}

TEST_F(PageCache, SingleUserNeverChecksStoredState) {
  int32_t pageNo = AddCommittedPage(1);
  ReadByte(SessionB, pageNo);
  store.WriteStoredPage(pageNo, 0, 2);
  EXPECT_EQ(ReadByte(SessionB, pageNo), 1);
  // In single-user mode the stale image is served, and no State is ever read.
  EXPECT_EQ(store.StateReadCount(), 0);
}

TEST_F(PageCache, FailedReReadDropsThePage) {
  int32_t pageNo = AddCommittedPage(1);
  store.SetMultiUser(true);
  ReadByte(SessionB, pageNo);
  store.WriteStoredPage(pageNo, 0, 2);
  store.FailReadAt(1);
  // The State changed, and the read that should refresh the page fails.
  EXPECT_EQ(NativeErrorOf([&] { ReadByte(SessionB, pageNo); }), 20299);
  // The page whose re-read failed is dropped from the cache; the next read fetches it whole.
  EXPECT_FALSE(IsShared(pageNo));
  EXPECT_EQ(ReadByte(SessionB, pageNo), 2);
}

TEST_F(PageCache, PageFailingItsChecksumIsNotKept) {
  int32_t pageNo = AddCommittedPage(1);
  store.SetCacheCapacity(0);
  ReadByte(SessionB, pageNo);
  store.SetCacheCapacity(10);
  // The next read fills the data with garbage and raises the checksum error.
  store.CorruptReadAt(1);
  EXPECT_EQ(NativeErrorOf([&] { ReadByte(SessionB, pageNo); }), MemoryPageStoreChecksumError);
  // The garbage image is not kept, so the following read comes from storage and is intact.
  EXPECT_FALSE(IsShared(pageNo));
  EXPECT_EQ(ReadByte(SessionB, pageNo), 1);

  // The same when the check fails on re-reading a changed page.
  store.SetMultiUser(true);
  store.WriteStoredPage(pageNo, 0, 2);
  store.CorruptReadAt(1);
  EXPECT_EQ(NativeErrorOf([&] { ReadByte(SessionB, pageNo); }), MemoryPageStoreChecksumError);
  EXPECT_FALSE(IsShared(pageNo));
  EXPECT_EQ(ReadByte(SessionB, pageNo), 2);
}

TEST_F(PageCache, PageWhoseReReadFailedIsNeverWrittenBack) {
  int32_t pageNo = AddCommittedPage(1);
  store.SetMultiUser(true);
  ZIXTakenPage held(store.GetPage(SessionB, pageNo, ptTableIndexPage, true));
  store.WriteStoredPage(pageNo, 0, 2);
  store.FailReadAt(1);
  // B's second request sees the changed State, re-reads the page and fails, which drops the page
  // from the cache.
  EXPECT_EQ(NativeErrorOf([&] { store.GetPage(SessionB, pageNo, ptTableIndexPage, true); }), 20299);
  EXPECT_FALSE(IsShared(pageNo));
  held->PageData()[1] = 0x77;  // the holder may still touch its image
  held->SetIsDirty(true);
  held.Put();
  // The dropped image, though put back dirty, does not count among B's changes.
  EXPECT_EQ(DirtyCount(SessionB), 0);
  int32_t writes = store.WriteCount();
  store.ApplyChanges(SessionB);
  // B's commit writes nothing, so the other process's byte 2 remains in storage.
  EXPECT_EQ(store.WriteCount(), writes);
  EXPECT_EQ(ReadByte(SessionB, pageNo), 2);
}

TEST_F(PageCache, ChangedSharedPageIsNotReReadUnderItsUser) {
  int32_t pageNo = AddCommittedPage(1);
  store.SetMultiUser(true);
  ZIXTakenPage held(store.GetPage(SessionA, pageNo, ptTableIndexPage, true));
  held->PageData()[0] = 5;
  held->SetIsDirty(true);
  store.WriteStoredPage(pageNo, 1, 9);
  // A already holds the page, so it is not re-read although the stored State changed.
  ZIXTakenPage again(store.GetPage(SessionA, pageNo, ptTableIndexPage, true));
  // A's own change is still there.
  EXPECT_EQ(again->PageData()[0], 5);
  again.Put();
  held.Put();
  store.CancelChanges(SessionA);
}

// ------------------------------------------------------------ ownership

TEST(PageCacheOwnership, ManagerDestroysEveryPageItHolds) {
  // The memory in use before the store, to compare against afterwards.
  const int64_t before = MemoryManager.TotalMemAllocated();
  {
    TMemoryPageStore store(64);
    store.SetCacheCapacity(1000);
    // Each page is taken and put back within the call.
    auto addPage = [&](int32_t session) { return ZIXTakenPage(store.AddPage(session, ptTableIndexPage))->PageNo(); };
    int32_t changed = addPage(SessionA);
    addPage(SessionA);
    store.ApplyChanges(SessionA);
    {
      ZIXTakenPage page(store.GetPage(SessionA, changed, ptTableIndexPage, true));
      // The committed page becomes dirty in session A again.
      page->SetIsDirty(true);
    }
    // B holds the committed image while A commits its change: B's image is
    // retired, and B never gives it back.
    ZIXTakenPage older(store.GetPage(SessionB, changed, ptTableIndexPage, true));
    store.ApplyChanges(SessionA);
    EXPECT_NE(store.SharedPages().Find(changed), older.Get());
    // Release lets go of the page without putting it back, so the retired image stays with the
    // manager.
    older.Release();
    addPage(SessionB);  // uncommitted
    EXPECT_EQ(store.SharedPages().Count(), 2);
    EXPECT_EQ(store.SessionPages(SessionB)->DirtyPages.Count(), 1);
    // Four buffers are in use: the two shared pages, B's dirty added page and the retired image.
    EXPECT_EQ(MemoryManager.TotalMemAllocated() - before, 4 * int64_t(store.PageSize()));
  }
  // Shared, dirty and retired pages all went with the manager.
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

// ------------------------------------------------------------ counting

TEST_F(PageCache, EveryPageTakenIsGivenBack) {
  for (int round = 0; round < 3; ++round) {
    for (uint8_t value = 0; value < 20; ++value) AddPageWith(SessionA, value);
    store.ApplyChanges(SessionA);
    store.SetCacheCapacity(5 + round);
    for (int32_t pageNo = 0; pageNo < 20; ++pageNo) {
      // Odd pages are written by A and even pages by B, and each is then read by B.
      WriteByte(pageNo % 2 ? SessionA : SessionB, pageNo, uint8_t(pageNo + round));
      ReadByte(SessionB, pageNo);
    }
    // The third read from storage below fails.
    store.FailReadAt(3);
    store.SetCacheCapacity(0);
    ReadByte(SessionA, 0);
    // Errors are ignored here; only the taken-page count matters.
    for (int32_t pageNo = 0; pageNo < 20; ++pageNo) NativeErrorOf([&] { ReadByte(SessionA, pageNo); });
    store.ApplyChanges(SessionA);
    // B's changes are rolled back.
    store.CancelChanges(SessionB);
    EXPECT_EQ(store.TakenPageCount(), 0);
    // Every page is removed and then freed at commit, so the next round's adds again get numbers 0
    // to 19, which its loops address directly.
    for (int32_t pageNo = 0; pageNo < store.GetPageCount(); ++pageNo) store.RemovePage(SessionA, pageNo);
    store.ApplyChanges(SessionA);
    store.SetCacheCapacity(1000);
  }
}
