// The free-space map changes only with a commit: a page handed to a
// session is recorded in the map by the commit that writes it, a rollback
// gives it back without a write, and a commit that fails or a process that
// dies mid-commit leaves the map as it was, so that the integrity check
// finds no leak and no disagreement after any of them.
//
// The databases here keep a list of their pages on page 2: each commit
// rewrites the list together with the pages it adds and frees, so the map
// must agree with the stored list whatever became of a commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "engine/storage/file/ZIXIntegrity.h"
#include "engine/storage/file/ZIXJournal.h"
#include "engine/values/ZIXUnaligned.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/file/DiskDatabaseTestSupport.h"
#include "tests/engine/storage/tables/DiskTableTestSupport.h"
#include "tests/engine/storage/file/IntegrityTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

constexpr int32_t Session = 0;
constexpr uint16_t PageBytes = 512;
constexpr int32_t ListPageNo = 2;
// The list holds a count and the page numbers; generations stay below this.
constexpr size_t MaxListed = 100;
// ZIX_MAP_CRASH_RUNS sets the number of processes killed; a sanitizer
// build forks and runs each child several times slower.
int32_t CrashRuns() { return RandomRunLength("ZIX_MAP_CRASH_RUNS", 40, 20); }

uint8_t Pattern(int32_t pageNo, int32_t i) { return uint8_t(pageNo * 13 + i * 7); }

void Fill(TZIXPage* page) {
  for (int32_t i = 0; i < int32_t(page->PageDataSize()); ++i) page->PageData()[i] = Pattern(page->PageNo(), i);
}

bool HoldsPattern(TZIXPage* page) {
  for (int32_t i = 0; i < int32_t(page->PageDataSize()); ++i)
    if (page->PageData()[i] != Pattern(page->PageNo(), i)) return false;
  return true;
}

std::unique_ptr<TZIXDiskPageManager> Open(const std::string& path, bool multiUser) {
  auto manager = std::make_unique<TZIXDiskPageManager>();
  bool readOnly = false;
  bool repair = false;
  manager->OpenDatabase(WideName(path), {}, readOnly, repair, false, multiUser);
  return manager;
}

std::vector<int32_t> ReadList(TZIXDiskPageManager& manager) {
  ZIXTakenPage page(manager.GetPage(Session, ListPageNo, ptTableRecordPage, true));
  const uint8_t* data = page->PageData();
  const auto count = size_t(LoadValue<int32_t>(data));
  EXPECT_LE(count, MaxListed);
  std::vector<int32_t> pages;
  for (size_t n = 0; n < std::min(count, MaxListed); ++n) pages.push_back(LoadValue<int32_t>(data + 4 + 4 * n));
  return pages;
}

void WriteList(TZIXDiskPageManager& manager, const std::vector<int32_t>& pages) {
  ZIXTakenPage page(manager.GetPage(Session, ListPageNo, ptTableRecordPage, true));
  StoreValue(page->PageData(), int32_t(pages.size()));
  for (size_t n = 0; n < pages.size(); ++n) StoreValue(page->PageData() + 4 + 4 * n, pages[n]);
  page->SetIsDirty(true);
}

// Prepares the next generation in the session: frees some listed pages,
// adds new ones (now and then one that is freed again at once) and
// rewrites the list. Answers the list the commit will store.
std::vector<int32_t> PrepareGeneration(TZIXDiskPageManager& manager, std::vector<int32_t> listed,
                                       std::mt19937& random) {
  const size_t frees = listed.empty() ? 0 : random() % std::min<size_t>(listed.size(), 12);
  for (size_t n = 0; n < frees; ++n) {
    // The highest pages go often, so that the file shrinks too.
    const size_t victim = random() % 2 ? std::max_element(listed.begin(), listed.end()) - listed.begin()
                                       : random() % listed.size();
    manager.RemovePage(Session, listed[victim]);
    listed.erase(listed.begin() + long(victim));
  }
  const size_t adds = std::min<size_t>(random() % 25, MaxListed - listed.size());
  for (size_t n = 0; n < adds; ++n) {
    ZIXTakenPage page(manager.AddPage(Session, ptTableRecordPage));
    Fill(page.Get());
    listed.push_back(page->PageNo());
  }
  if (random() % 3 == 0) {
    int32_t pageNo = 0;
    {
      ZIXTakenPage page(manager.AddPage(Session, ptTableRecordPage));
      pageNo = page->PageNo();
    }
    manager.RemovePage(Session, pageNo);
  }
  WriteList(manager, listed);
  return listed;
}

// The stored list and the map agree: the listed pages hold their pattern,
// and every page is a map page or named once by the list.
void ExpectListAndMapAgree(TZIXDiskPageManager& manager, const std::vector<int32_t>& expected) {
  manager.CheckJournal();
  const std::vector<int32_t> listed = ReadList(manager);
  EXPECT_EQ(listed, expected);
  std::vector<int32_t> named{ListPageNo};
  for (int32_t pageNo : listed) {
    ZIXTakenPage page(manager.GetPage(Session, pageNo, ptTableRecordPage, true));
    EXPECT_TRUE(HoldsPattern(page.Get())) << "page " << pageNo;
    named.push_back(pageNo);
  }
  TListWalker walker("list", named);
  const TZIXIntegrityReport report = CheckDatabaseIntegrity(manager, {&walker});
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

// A database whose list names a first generation of pages.
struct TListedDatabase {
  TListedDatabase() {
    TZIXDiskPageManager& manager = *Db.Manager;
    {
      ZIXTakenPage page(manager.AddPage(Session, ptTableRecordPage));
      EXPECT_EQ(page->PageNo(), ListPageNo);
    }
    std::mt19937 random(3);
    Listed = PrepareGeneration(manager, {}, random);
    manager.ApplyChanges(Session);
    Listed = PrepareGeneration(manager, Listed, random);
    manager.ApplyChanges(Session);
    Db.Manager.reset();
    Bytes = Db.Bytes();
  }
  void Restore() const {
    DefaultFileSystem().CreateFile(Db.Path, false)->Write(Bytes.data(), int64_t(Bytes.size()), 0);
  }

  TScratchDatabase Db{PageBytes, 8};
  std::vector<int32_t> Listed;
  std::string Bytes;
};

TEST(FreeSpaceMapCommit, AllocationsReachTheFileOnlyWithTheirCommit) {
  TListedDatabase base;
  std::unique_ptr<TZIXDiskPageManager> manager = Open(base.Db.Path, false);
  std::mt19937 random(5);
  std::set<int32_t> handedOut;
  for (int32_t n = 0; n < 60; ++n) {
    ZIXTakenPage page(manager->AddPage(Session, ptTableRecordPage));
    EXPECT_TRUE(handedOut.insert(page->PageNo()).second) << page->PageNo();
    EXPECT_EQ(std::count(base.Listed.begin(), base.Listed.end(), page->PageNo()), 0) << page->PageNo();
    EXPECT_FALSE(manager->FreeSpaceManager()->IsPagePfsOrEam(page->PageNo()));
  }
  // Past the old end of the file too: a session names its pages before
  // the file holds them.
  EXPECT_GT(*handedOut.rbegin(), base.Db.Header().TotalPageCount);
  EXPECT_GT(manager->GetPageCount(), *handedOut.rbegin());
  EXPECT_EQ(base.Db.Bytes(), base.Bytes);
  manager->CancelChanges(Session);
  EXPECT_EQ(base.Db.Bytes(), base.Bytes);
  ExpectListAndMapAgree(*manager, base.Listed);
  // The numbers given back are handed out again, the holes first.
  const std::vector<int32_t> next = PrepareGeneration(*manager, base.Listed, random);
  manager->ApplyChanges(Session);
  ExpectListAndMapAgree(*manager, next);
  manager.reset();
  ExpectListAndMapAgree(*Open(base.Db.Path, false), next);
}

TEST(FreeSpaceMapCommit, AFailedWriteAtAnyPointOfACommitLeavesTheMapAsItWas) {
  TListedDatabase base;
  int32_t failures = 0;
  for (int64_t write = 1;; ++write) {
    SCOPED_TRACE("failing at write " + std::to_string(write));
    ASSERT_LT(write, 1000);
    base.Restore();
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    std::unique_ptr<TZIXDiskPageManager> manager = Open(base.Db.Path, false);
    std::mt19937 random(7);
    const std::vector<int32_t> next = PrepareGeneration(*manager, base.Listed, random);
    faulty.FailWriteCalls(write, 1);
    const int32_t error = NativeErrorOf([&] { manager->ApplyChanges(Session); });
    faulty.Heal();
    if (error == 0) {
      EXPECT_GT(failures, 0);
      ExpectListAndMapAgree(*manager, next);
      break;
    }
    ++failures;
    manager->CancelChanges(Session);
    ExpectListAndMapAgree(*manager, base.Listed);
    // The next commit carries only its own change.
    const std::vector<int32_t> after = PrepareGeneration(*manager, base.Listed, random);
    manager->ApplyChanges(Session);
    manager.reset();
    ExpectListAndMapAgree(*Open(base.Db.Path, false), after);
  }
}

TEST(FreeSpaceMapCommit, AProcessKilledAtRandomWritesLeavesNoLeak) {
  TListedDatabase base;
  std::mt19937 random(11);
  int32_t killed = 0;
  const int32_t runs = CrashRuns();
  for (int32_t run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const int64_t crashAt = 1 + int64_t(random() % 400);
    const bool torn = random() % 2 == 0;
    const uint32_t seed = random();
    TChildProcess child([&](TChildProcess& self) {
      TFaultyFileSystem faulty;
      TFileSystemScope scope(faulty);
      faulty.CrashAtWrite(crashAt, torn);
      std::unique_ptr<TZIXDiskPageManager> manager = Open(base.Db.Path, false);
      std::mt19937 work(seed);
      std::vector<int32_t> pages = ReadList(*manager);
      for (int32_t round = 0; round < 20; ++round) {
        pages = PrepareGeneration(*manager, pages, work);
        manager->ApplyChanges(Session);
        self.Send('A');
      }
    });
    const int64_t acknowledged = child.CountReceived('A');
    child.WaitForExit();
    if (acknowledged < 20) ++killed;
    // Whichever generation the file kept, its list and the map agree.
    std::unique_ptr<TZIXDiskPageManager> manager = Open(base.Db.Path, false);
    manager->CheckJournal();
    ExpectListAndMapAgree(*manager, ReadList(*manager));
    EXPECT_FALSE(FileSystem().FileExists(base.Db.Path + ZIXJournalSuffix));
  }
  EXPECT_GT(killed, runs / 2);
}

// Two handles of one file exclude each other's locks as two processes do:
// in multi-user mode they never hand out the same page, and their commits
// together leave a map that names each page once.
TEST(FreeSpaceMapCommit, TwoWritersAllocatingAtOnceNeverShareAPage) {
  TListedDatabase base;
  std::unique_ptr<TZIXDiskPageManager> first = Open(base.Db.Path, true);
  std::unique_ptr<TZIXDiskPageManager> second = Open(base.Db.Path, true);
  ASSERT_TRUE(first->MultiUser());
  std::vector<int32_t> firstPages;
  std::vector<int32_t> secondPages;
  for (int32_t n = 0; n < 30; ++n) {
    for (auto [manager, pages] : {std::pair{first.get(), &firstPages}, std::pair{second.get(), &secondPages}}) {
      ZIXTakenPage page(manager->AddPage(Session, ptTableRecordPage));
      Fill(page.Get());
      pages->push_back(page->PageNo());
    }
  }
  std::set<int32_t> all(base.Listed.begin(), base.Listed.end());
  all.insert(ListPageNo);
  for (int32_t pageNo : firstPages) EXPECT_TRUE(all.insert(pageNo).second) << pageNo;
  for (int32_t pageNo : secondPages) EXPECT_TRUE(all.insert(pageNo).second) << pageNo;
  // A page the second gives back is the first's to take; its own stay its.
  second->CancelChanges(Session);
  {
    ZIXTakenPage page(first->AddPage(Session, ptTableRecordPage));
    Fill(page.Get());
    firstPages.push_back(page->PageNo());
    EXPECT_EQ(std::count(firstPages.begin(), firstPages.end() - 1, page->PageNo()), 0);
  }
  for (int32_t n = 0; n < 30; ++n) {
    ZIXTakenPage page(second->AddPage(Session, ptTableRecordPage));
    Fill(page.Get());
    EXPECT_EQ(std::count(firstPages.begin(), firstPages.end(), page->PageNo()), 0) << page->PageNo();
    secondPages[size_t(n)] = page->PageNo();
  }
  second->ApplyChanges(Session);
  first->ApplyChanges(Session);
  std::vector<int32_t> named{ListPageNo};
  named.insert(named.end(), base.Listed.begin(), base.Listed.end());
  named.insert(named.end(), firstPages.begin(), firstPages.end());
  named.insert(named.end(), secondPages.begin(), secondPages.end());
  TListWalker walker("pages", named);
  const TZIXIntegrityReport report = CheckDatabaseIntegrity(*first, {&walker});
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

TEST(FreeSpaceMapCommit, ReservationsAreRunsOfPageNumbers) {
  TZIXPageReservations reservations;
  EXPECT_EQ(reservations.Highest(), -1);
  for (int32_t pageNo : {5, 7, 6, 9, 2}) reservations.Add(pageNo);
  struct TCase {
    int32_t From;
    int32_t NextFree;
  };
  for (const TCase& c : {TCase{1, 1}, TCase{2, 3}, TCase{4, 4}, TCase{5, 8}, TCase{7, 8}, TCase{9, 10}})
    EXPECT_EQ(reservations.NextFree(c.From), c.NextFree) << c.From;
  EXPECT_EQ(reservations.Highest(), 9);
  reservations.Remove(6);
  EXPECT_EQ(reservations.NextFree(5), 6);
  EXPECT_TRUE(reservations.Contains(7));
  reservations.Remove(9);
  reservations.Remove(4);
  EXPECT_EQ(reservations.Highest(), 7);
  reservations.Add(6);
  EXPECT_EQ(reservations.NextFree(5), 8);
}

}  // namespace
