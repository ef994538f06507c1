#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/file/DiskDatabaseTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

constexpr uint16_t SmallPage = 512;
constexpr int32_t SmallData = SmallPage - 40;  // D = 472
constexpr int32_t Extent = 8;
constexpr int32_t PfsSpan = SmallData * 8;           // P
constexpr int32_t EamSpan = SmallData * 4 * Extent;  // M

bool IsMapPage(int32_t p) {
  return p % PfsSpan == 0 || p % EamSpan == 0 || ((p - 1) % PfsSpan == 0 && (p - 1) % EamSpan == 0);
}

// What the free-space map must hold: the used pages that are no map pages
// and the file's page count.
struct TMapModel {
  std::set<int32_t> Used;
  int32_t Total = 0;

  int32_t LastUsed() const { return Used.empty() ? -1 : *Used.rbegin(); }
  int32_t Step() const { return Total == 0 ? 6 : std::max(Total / 10, Extent); }
  // A map that never handed out a page, or handed out all and got all
  // back, starts over by growing.
  bool MustGrow() const { return LastUsed() == -1 || !HasFreePage(); }
  bool HasFreePage() const { return Total - MapPagesBelow(Total) > int32_t(Used.size()); }
  static int32_t MapPagesBelow(int32_t total) {
    std::set<int32_t> pages;
    for (int32_t p = 0; p < total; p += PfsSpan) pages.insert(p);
    for (int32_t p = 0; p < total; p += EamSpan) pages.insert(p % PfsSpan == 0 ? p + 1 : p);
    return int32_t(std::count_if(pages.begin(), pages.end(), [&](int32_t p) { return p < total; }));
  }
  // The page and page count a growth gives.
  int32_t Grow() {
    int32_t page = LastUsed() + 1;
    while (IsMapPage(page)) ++page;
    int32_t step = Step();
    if (Total + step <= page) step = page - Total + 1;
    while (IsMapPage(Total + step - 1)) ++step;
    Total += step;
    return page;
  }
  void Free(int32_t page) {
    Used.erase(page);
    const int32_t tail = Total - LastUsed() - 1;
    if (tail >= Step()) Total -= tail / Step() * Step();
  }
};

uint8_t ByteAt(const std::string& file, int32_t page, int32_t dataByte) {
  return uint8_t(file[size_t(ZIXStandardOffsetToFirstPage + int64_t(page) * SmallPage + 40 + dataByte)]);
}

uint16_t TypeAt(const std::string& file, int32_t page) {
  return GetPageHeaderType(file.data() + ZIXStandardOffsetToFirstPage + int64_t(page) * SmallPage);
}

// Compares the stored map with the model, page by page.
void ExpectMapMatches(const TScratchDatabase& db, const TMapModel& model) {
  const std::string file = db.Bytes();
  const TZIXDBHeader header = db.Header();
  ASSERT_EQ(header.TotalPageCount, model.Total);
  ASSERT_EQ(header.LastUsedPageNo, model.LastUsed());
  ASSERT_EQ(int64_t(file.size()), ZIXStandardOffsetToFirstPage + int64_t(model.Total) * SmallPage);
  auto used = [&](int32_t p) { return p < model.Total && (IsMapPage(p) || model.Used.count(p) > 0); };
  for (int32_t pfs = 0; pfs < model.Total; pfs += PfsSpan) {
    ASSERT_EQ(TypeAt(file, pfs), ptPFSPage) << "page " << pfs;
    for (int32_t p = pfs; p < std::min(model.Total, pfs + PfsSpan); ++p) {
      const bool bit = (ByteAt(file, pfs, (p - pfs) / 8) >> ((p - pfs) % 8)) & 1;
      ASSERT_EQ(bit, used(p)) << "PFS bit of page " << p;
    }
  }
  for (int32_t base = 0; base < model.Total; base += EamSpan) {
    const int32_t eam = base % PfsSpan == 0 ? base + 1 : base;
    ASSERT_EQ(TypeAt(file, eam), ptEAMPage) << "page " << eam;
    for (int32_t x = base / Extent; x * Extent < std::min(model.Total, base + EamSpan); ++x) {
      const int32_t index = x % (SmallData * 4);
      const int32_t pair = (ByteAt(file, eam, index / 4) >> (2 * (index % 4))) & 3;
      int32_t usedCount = 0;
      for (int32_t p = x * Extent; p < (x + 1) * Extent; ++p) usedCount += used(p) ? 1 : 0;
      if (usedCount == Extent) {
        ASSERT_EQ(pair, 3) << "extent " << x;
      } else if (usedCount > 0) {
        ASSERT_EQ(pair, 1) << "extent " << x;
      } else {
        ASSERT_LE(pair, 1) << "extent " << x;
      }
    }
  }
}

TEST(FreeSpaceMap, PositionsFollowTheSizes) {
  TScratchDatabase db(4096, 8);
  TZIXDatabaseFreeSpaceManager& map = db.Map();
  EXPECT_EQ(map.PfsPagesAddressed(), 32448);
  EXPECT_EQ(map.EamPagesAddressed(), 129792);
  struct TCase {
    int32_t Page;
    bool IsMap;
  };
  for (TCase item : {TCase{0, true}, TCase{1, true}, TCase{2, false}, TCase{32448, true}, TCase{32449, false},
                     TCase{129792, true}, TCase{129793, true}, TCase{129794, false}})
    EXPECT_EQ(map.IsPagePfsOrEam(item.Page), item.IsMap) << item.Page;
  // Every page number a file can have, against the spans' arithmetic: the
  // neighbours of each multiple up to the largest page number.
  const auto isMap = [](int64_t page) {
    return page % 32448 == 0 || page % 129792 == 0 || (page >= 1 && (page - 1) % 129792 == 0);
  };
  for (int64_t multiple = 0; multiple <= INT32_MAX; multiple += 32448)
    for (int64_t page = std::max<int64_t>(multiple - 2, 0); page <= std::min<int64_t>(multiple + 2, INT32_MAX); ++page)
      ASSERT_EQ(map.IsPagePfsOrEam(int32_t(page)), isMap(page)) << page;
  for (int32_t page : {INT32_MAX, INT32_MAX - 1, -1, INT32_MIN}) EXPECT_EQ(map.IsPagePfsOrEam(page), page >= 0 && isMap(page)) << page;
  EXPECT_EQ(map.EamPageNoForEamPagePosition(1), 129793);
  EXPECT_EQ(map.EamPageNoForPageNo(129792 + 5), 129793);
  EXPECT_EQ(map.PfsPageNoForPageNo(32448 * 3 + 7), 32448 * 3);
  EXPECT_EQ(map.UncorrectEamPageNo(129793), 129792);
  EXPECT_EQ(NativeErrorOf([&] { map.CheckPageNoForSystemPages(1); }), 30434);
  EXPECT_EQ(NativeErrorOf([&] { map.CheckPageNoForSystemPages(2); }), 0);
}

TEST(FreeSpaceMap, FirstAllocationGrowsBySixPages) {
  TScratchDatabase db;
  EXPECT_EQ(db.Map().GetPage(), 2);
  const TZIXDBHeader header = db.Header();
  EXPECT_EQ(header.TotalPageCount, 6);
  EXPECT_EQ(header.LastUsedPageNo, 2);
  const std::string file = db.Bytes();
  EXPECT_EQ(TypeAt(file, 0), ptPFSPage);
  EXPECT_EQ(ByteAt(file, 0, 0), 0x07);
  EXPECT_EQ(TypeAt(file, 1), ptEAMPage);
  EXPECT_EQ(ByteAt(file, 1, 0), 0x01);
  EXPECT_EQ(int64_t(file.size()), ZIXStandardOffsetToFirstPage + 6 * SmallPage);
}

TEST(FreeSpaceMap, GrowthStepIsATenthOrAnExtent) {
  TScratchDatabase db;
  TMapModel model;
  int32_t page = 0;
  // Fill the file exactly: every growth must follow the rule.
  while (model.Total < 200 || model.HasFreePage()) {
    const int32_t before = model.Total;
    const bool grows = model.MustGrow();
    page = db.Map().GetPage();
    if (grows) {
      EXPECT_EQ(page, model.Grow());
      if (before == 30) {
        EXPECT_EQ(model.Total, 38);
      }
    }
    model.Used.insert(page);
  }
  ASSERT_EQ(db.Header().TotalPageCount, model.Total);
  const int32_t total = model.Total;
  db.Map().GetPage();
  EXPECT_EQ(db.Header().TotalPageCount, total + std::max(total / 10, Extent));
}

TEST(FreeSpaceMap, TruncatesWholeStepsOfFreeTail) {
  // 54 pages, the step 8: 40 free pages after the last used one go, 7 stay.
  struct TCase {
    int32_t FreeTail;
    int32_t TotalAfter;
  };
  for (TCase item : {TCase{40, 14}, TCase{7, 54}}) {
    TScratchDatabase db;
    std::vector<int32_t> pages;
    while (pages.size() < 52) pages.push_back(db.Map().GetPage());
    ASSERT_EQ(db.Header().TotalPageCount, 54);
    // Free the pages of the wanted tail, the highest one last.
    const int32_t keepLast = 54 - 1 - item.FreeTail;
    for (int32_t page : pages)
      if (page > keepLast && page != 53) db.Map().FreePage(page);
    EXPECT_EQ(db.Header().TotalPageCount, 54);
    db.Map().FreePage(53);
    EXPECT_EQ(db.Header().LastUsedPageNo, keepLast);
    EXPECT_EQ(db.Header().TotalPageCount, item.TotalAfter) << item.FreeTail;
  }
}

TEST(FreeSpaceMap, RefusesDoubleUseAndDoubleFree) {
  TScratchDatabase db;
  const int32_t page = db.Map().GetPage();
  db.Map().GetPage();
  db.Map().FreePage(page);
  EXPECT_EQ(NativeErrorOf([&] { db.Map().FreePage(page); }), 30427);
  EXPECT_EQ(NativeErrorOf([&] { db.Manager->RemovePage(0, 1); }), 30434);
  // A page the map already counts as used cannot be used again.
  const int32_t again = db.Map().GetPage();
  EXPECT_EQ(again, page);
  EXPECT_EQ(NativeErrorOf([&] { db.Map().FreePage(999); }), 30430);
  // Each refusal gave the file-header lock back on its way out.
  EXPECT_EQ(db.Manager->LockDBHeaderCount(), 0);
}

TEST(FreeSpaceMap, FortyThousandAllocationsFollowTheModel) {
  TScratchDatabase db;
  TMapModel model;
  std::mt19937 random(20);
  std::vector<int32_t> used;
  int32_t growthsWithFreePages = 0;
  for (int32_t allocation = 1; allocation <= 40000; ++allocation) {
    const bool grows = model.MustGrow();
    const int32_t page = db.Map().GetPage();
    ASSERT_FALSE(IsMapPage(page)) << page;
    ASSERT_EQ(model.Used.count(page), 0u) << page;
    if (grows) {
      ASSERT_EQ(page, model.Grow()) << allocation;
    } else if (page >= model.Total) {
      ++growthsWithFreePages;
      ASSERT_EQ(page, model.Grow()) << allocation;
    }
    model.Used.insert(page);
    used.push_back(page);
    if (random() % 100 < 45) {
      const size_t victim = random() % used.size();
      db.Map().FreePage(used[victim]);
      model.Free(used[victim]);
      used[victim] = used.back();
      used.pop_back();
    }
    ASSERT_EQ(db.Manager->DBHeader().TotalPageCount, model.Total) << allocation;
    ASSERT_EQ(db.Manager->DBHeader().LastUsedPageNo, model.LastUsed()) << allocation;
    if (allocation % 2500 == 0) {
      ASSERT_NO_FATAL_FAILURE(ExpectMapMatches(db, model));
    }
    if (allocation % 5000 == 0) db.Reopen();
  }
  EXPECT_EQ(growthsWithFreePages, 0);
  EXPECT_GT(model.Total, 2 * PfsSpan);
}

// A commit records its new pages in one operation: reserved in runs past
// the end (each run one commit, over PFS and EAM boundaries), some freed
// between commits, the stored map must be what one page at a time gives,
// but for the file's size: it grows once per commit, for its highest page.
TEST(FreeSpaceMap, ACommitsPagesRecordedTogetherFollowTheModel) {
  TScratchDatabase db;
  TMapModel model;
  std::mt19937 random(60);
  std::vector<int32_t> used;
  for (int32_t commit = 0; commit < 14; ++commit) {
    std::vector<int32_t> reserved;
    const int32_t count = commit == 0 ? 1 : 1500 + int32_t(random() % 1500);
    for (int32_t n = 0; n < count; ++n) reserved.push_back(db.Map().ReservePage());
    db.Map().UsePages(reserved);
    const int32_t highest = *std::max_element(reserved.begin(), reserved.end());
    if (highest >= model.Total) {
      int32_t step = model.Step();
      if (model.Total + step <= highest) step = highest - model.Total + 1;
      while (IsMapPage(model.Total + step - 1)) ++step;
      model.Total += step;
    }
    for (int32_t page : reserved) {
      ASSERT_FALSE(IsMapPage(page)) << page;
      ASSERT_TRUE(model.Used.insert(page).second) << page;
      db.Map().ReleasePage(page);
      used.push_back(page);
    }
    ASSERT_EQ(db.Header().TotalPageCount, model.Total) << commit;
    for (int32_t n = 0; n < count / 3; ++n) {
      const size_t victim = random() % used.size();
      db.Map().FreePage(used[victim]);
      model.Free(used[victim]);
      used[victim] = used.back();
      used.pop_back();
    }
    ASSERT_NO_FATAL_FAILURE(ExpectMapMatches(db, model)) << commit;
  }
  EXPECT_GT(model.Total, EamSpan);
}

// A commit of more pages than a step ends the file at its highest page;
// one of fewer grows the file by a step, which the next commits fill.
TEST(FreeSpaceMap, ALargeCommitLeavesNoUnusedPagesAtTheEnd) {
  TScratchDatabase db;
  std::vector<int32_t> pages;
  for (int32_t n = 0; n < 3000; ++n) pages.push_back(db.Map().ReservePage());
  db.Map().UsePages(pages);
  EXPECT_EQ(db.Header().LastUsedPageNo, pages.back());
  EXPECT_EQ(db.Header().TotalPageCount, pages.back() + 1);
  const int32_t total = db.Header().TotalPageCount;
  const int32_t next = db.Map().ReservePage();
  db.Map().UsePages({next});
  EXPECT_EQ(db.Header().TotalPageCount, total + total / 10);
}

// Once a search found no free page, reservations grow without searching,
// until the map could have one again.
TEST(FreeSpaceMap, AReservationFindsWhatWasFreedOrGivenBackSinceTheLastSearch) {
  TScratchDatabase db;
  std::vector<int32_t> pages;
  for (int32_t n = 0; n < 40 || db.Header().LastUsedPageNo < db.Header().TotalPageCount - 1; ++n)
    pages.push_back(db.Map().GetPage());
  const int32_t total = db.Header().TotalPageCount;
  // The file is full up to its end: these grow past the used pages.
  int32_t next = db.Map().ReservePage();
  EXPECT_GE(next, total);
  EXPECT_EQ(db.Map().ReservePage(), next + 1);
  // A page freed (a commit's step) is found by the next reservation.
  db.Map().FreePage(pages[5]);
  EXPECT_EQ(db.Map().ReservePage(), pages[5]);
  EXPECT_EQ(db.Map().ReservePage(), next + 2);
  // So is a free page whose reservation was given back.
  db.Map().ReleasePage(pages[5]);
  EXPECT_EQ(db.Map().ReservePage(), pages[5]);
  // And what a commit's growth adds beyond its pages.
  db.Map().UsePages({next, next + 1, next + 2});
  const int32_t grown = db.Map().ReservePage();
  EXPECT_LT(grown, db.Header().TotalPageCount);
  EXPECT_GT(grown, next + 2);
}

// Pages a session reserved past the used ones and recorded together free
// no page: the reservations after them go on past them without searching
// the map again (no read of the file), where recording them as any pages
// makes the next reservation search.
TEST(FreeSpaceMap, ReservedPagesRecordedTogetherLeaveTheNextReservationsToGrow) {
  for (const bool asReserved : {true, false}) {
    SCOPED_TRACE(asReserved);
    TFaultyFileSystem faulty;
    int64_t reads = 0;
    faulty.SetStepHook([&](TFileStep step, const std::string&, int64_t, int64_t) {
      if (step == TFileStep::Read) ++reads;
    });
    TFileSystemScope scope(faulty);
    TScratchDatabase db;
    while (db.Header().LastUsedPageNo < db.Header().TotalPageCount - 1 || db.Header().TotalPageCount < 40)
      db.Map().GetPage();
    std::vector<int32_t> reserved;
    for (int32_t n = 0; n < 300; ++n) reserved.push_back(db.Map().ReservePage());
    if (asReserved) {
      db.Map().UseReservedPages(reserved);
    } else {
      db.Map().UsePages(reserved);
      for (int32_t page : reserved) db.Map().ReleasePage(page);
    }
    for (int32_t page : reserved) {
      EXPECT_TRUE(db.Map().GetPageUsageFromPFS(page)) << page;
      EXPECT_FALSE(db.Map().IsPageReserved(page)) << page;
    }
    int32_t expected = reserved.back() + 1;
    while (IsMapPage(expected)) ++expected;
    const int64_t readsBefore = reads;
    EXPECT_EQ(db.Map().ReservePage(), expected);
    EXPECT_EQ(reads > readsBefore, !asReserved);
  }
}

}  // namespace
