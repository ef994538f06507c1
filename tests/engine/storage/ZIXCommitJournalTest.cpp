#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/storage/ZIXDiskPageManager.h"
#include "engine/storage/ZIXFreeSpaceMap.h"
#include "engine/storage/ZIXJournal.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/DiskDatabaseTestSupport.h"
#include "tests/engine/storage/IntegrityTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

constexpr int32_t Session = 0;
// A sanitizer build forks and runs each child several times slower: its
// suite run takes fewer of the writes.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t CrashSampling = 3;
#else
constexpr int64_t CrashSampling = 1;
#endif
constexpr uint16_t PageBytes = 512;
constexpr int32_t DataBytes = PageBytes - 40;

uint8_t Pattern(int32_t pageNo, int32_t round, int32_t i) { return uint8_t(pageNo * 7 + i * 3 + round * 101); }

void Fill(TZIXPage* page, int32_t round) {
  for (int32_t i = 0; i < DataBytes; ++i) page->PageData()[i] = Pattern(page->PageNo(), round, i);
}

// Whether the stored page holds the pattern of the round.
bool StoredHolds(const std::string& file, int32_t pageNo, int32_t round) {
  const size_t start = size_t(ZIXStandardOffsetToFirstPage + int64_t(pageNo) * PageBytes + 40);
  if (start + DataBytes > file.size()) return false;
  for (int32_t i = 0; i < DataBytes; ++i)
    if (uint8_t(file[start + size_t(i)]) != Pattern(pageNo, round, i)) return false;
  return true;
}

bool StoredBitSet(const std::string& file, int32_t pageNo) {
  // Pages of these tests lie under the first PFS page.
  return (uint8_t(file[size_t(ZIXStandardOffsetToFirstPage + 40 + pageNo / 8)]) >> (pageNo % 8)) & 1;
}

std::unique_ptr<TZIXDiskPageManager> OpenShared(const std::string& path, bool readOnly = false) {
  auto manager = std::make_unique<TZIXDiskPageManager>();
  bool repair = false;
  bool multiUser = true;
  manager->OpenDatabase(WideName(path), {}, readOnly, repair, false, multiUser);
  return manager;
}

// The database a commit under test starts from: 60 pages written in round
// 1, of which the ten lowest were freed again, leaving holes.
struct TBaseDatabase {
  TBaseDatabase() {
    TZIXDiskPageManager& manager = *Db.Manager;
    for (int32_t i = 0; i < 60; ++i) {
      TZIXPage* page = manager.AddPage(Session, ptTableRecordPage);
      Fill(page, 1);
      Pages.push_back(page->PageNo());
      manager.PutPage(page);
    }
    manager.ApplyChanges(Session);
    for (int32_t i = 0; i < 10; ++i) manager.RemovePage(Session, Pages[size_t(i)]);
    manager.ApplyChanges(Session);
    Db.Manager.reset();
    Bytes = Db.Bytes();
    State = Db.Header().State;
  }

  // The 50 pages of the old generation: the first 40 change, the last 10
  // (the highest) are freed.
  int32_t OldPage(int32_t i) const { return Pages[size_t(10 + i)]; }
  void Restore() const {
    DefaultFileSystem().CreateFile(Db.Path, false)->Write(Bytes.data(), int64_t(Bytes.size()), 0);
  }

  TScratchDatabase Db{PageBytes, 8};
  std::vector<int32_t> Pages;
  std::string Bytes;
  int32_t State = 0;
};

// The commit under test, up to the point before ApplyChanges: ten new
// pages, forty changed, ten freed. Answers the new page numbers.
std::vector<int32_t> PrepareCommit(TZIXDiskPageManager& manager, const TBaseDatabase& base) {
  std::vector<int32_t> added;
  for (int32_t i = 0; i < 10; ++i) {
    TZIXPage* page = manager.AddPage(Session, ptTableRecordPage);
    Fill(page, 2);
    added.push_back(page->PageNo());
    manager.PutPage(page);
  }
  for (int32_t i = 0; i < 40; ++i) {
    ZIXTakenPage page(manager.GetPage(Session, base.OldPage(i), ptTableRecordPage, true));
    Fill(page.Get(), 2);
    page->SetIsDirty(true);
  }
  for (int32_t i = 40; i < 50; ++i) manager.RemovePage(Session, base.OldPage(i));
  return added;
}

// What a process finds after a commit was cut: the old generation or the
// new one, whole, a consistent header and no journal.
void ExpectOneGeneration(const TBaseDatabase& base, const std::vector<int32_t>& added, const std::string& what) {
  SCOPED_TRACE(what);
  std::unique_ptr<TZIXDiskPageManager> reader = OpenShared(base.Db.Path);
  reader->CheckJournal();
  EXPECT_FALSE(FileSystem().FileExists(base.Db.Path + ZIXJournalSuffix));
  const std::string file = base.Db.Bytes();
  const TZIXDBHeader header = base.Db.Header();
  EXPECT_EQ(header.WriteChangesState, ZIXConsistentWriteState);
  EXPECT_EQ(int64_t(file.size()), ZIXStandardOffsetToFirstPage + int64_t(header.TotalPageCount) * PageBytes);
  int32_t oldCount = 0;
  int32_t newCount = 0;
  for (int32_t i = 0; i < 50; ++i) oldCount += StoredHolds(file, base.OldPage(i), 1) ? 1 : 0;
  for (int32_t i = 0; i < 40; ++i) newCount += StoredHolds(file, base.OldPage(i), 2) ? 1 : 0;
  for (int32_t pageNo : added) newCount += StoredHolds(file, pageNo, 2) ? 1 : 0;
  if (oldCount == 50) {
    EXPECT_EQ(header.State, base.State);
    for (int32_t i = 0; i < 50; ++i) EXPECT_TRUE(StoredBitSet(file, base.OldPage(i)));
  } else {
    EXPECT_EQ(newCount, 50) << "old " << oldCount;
    EXPECT_EQ(header.State, base.State + 1);
    for (int32_t i = 40; i < 50; ++i) {
      const int32_t pageNo = base.OldPage(i);
      if (pageNo < header.TotalPageCount) {
        EXPECT_FALSE(StoredBitSet(file, pageNo)) << pageNo;
      }
    }
  }
  // The new pages enter the map with the commit that writes them.
  const bool old = oldCount == 50;
  for (int32_t pageNo : added)
    EXPECT_EQ(pageNo < header.TotalPageCount && StoredBitSet(file, pageNo), !old) << pageNo;
  // The map accounts for the generation's pages and for nothing else.
  std::vector<int32_t> named;
  for (int32_t i = 0; i < (old ? 50 : 40); ++i) named.push_back(base.OldPage(i));
  if (!old) named.insert(named.end(), added.begin(), added.end());
  TListWalker walker("generation", named);
  const TZIXIntegrityReport report = CheckDatabaseIntegrity(*reader, {&walker});
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

TEST(CommitJournal, EveryFailedWriteLeavesTheFileAsItWas) {
  TBaseDatabase base;
  int32_t failures = 0;
  for (int64_t n = 1;; ++n) {
    base.Restore();
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(base.Db.Path);
    PrepareCommit(*manager, base);
    const std::string before = base.Db.Bytes();
    faulty.FailWriteCall(n);
    const int32_t error = NativeErrorOf([&] { manager->ApplyChanges(Session); });
    if (error == 0) break;
    ++failures;
    EXPECT_EQ(base.Db.Bytes(), before) << "write " << n;
    EXPECT_FALSE(faulty.FileExists(base.Db.Path + ZIXJournalSuffix)) << "write " << n;
    EXPECT_FALSE(manager->NeedsRecovery());
    manager->CancelChanges(Session);
    EXPECT_EQ(manager->TakenPageCount(), 0);
  }
  EXPECT_GT(failures, 60);
}

TEST(CommitJournal, FailedRollbackLeavesTheJournalForTheNextWriter) {
  TBaseDatabase base;
  ASSERT_EQ(::chmod(base.Db.Path.c_str(), 0604), 0);
  std::string before;
  {
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(base.Db.Path);
    PrepareCommit(*manager, base);
    manager->DatabaseFile().FlushFileBuffers();
    before = base.Db.Bytes();
    // The journal is written; the database's own writes fail, and so do
    // those of the rollback.
    faulty.FailWritesAfter(8 * 1024);
    EXPECT_NE(NativeErrorOf([&] { manager->ApplyChanges(Session); }), 0);
    EXPECT_TRUE(faulty.FileExists(base.Db.Path + ZIXJournalSuffix));
    struct stat journal {};
    ASSERT_EQ(::stat((base.Db.Path + ZIXJournalSuffix).c_str(), &journal), 0);
    EXPECT_EQ(journal.st_mode & 07777, 0604u);
    EXPECT_TRUE(manager->NeedsRecovery());
    EXPECT_EQ(NativeErrorOf([&] { ZIXTakenPage page(manager->GetPage(Session, base.OldPage(45), ptAnyPage, true)); }),
              ZIXNeedsRecoveryError);
    faulty.Heal();
    // A rollback writes nothing; the next allocation takes the header byte
    // and rolls the journal back.
    manager->CancelChanges(Session);
    EXPECT_TRUE(manager->NeedsRecovery());
    manager->PutPage(manager->AddPage(Session, ptTableRecordPage));
    EXPECT_FALSE(manager->NeedsRecovery());
    manager->CancelChanges(Session);
  }
  EXPECT_FALSE(FileSystem().FileExists(base.Db.Path + ZIXJournalSuffix));
  EXPECT_EQ(base.Db.Bytes().substr(0, 376), before.substr(0, 376));
  const std::string file = base.Db.Bytes();
  for (int32_t i = 0; i < 50; ++i) EXPECT_TRUE(StoredHolds(file, base.OldPage(i), 1)) << i;
}

// Runs the commit in a child that dies at write k; the crash as set.
void CrashChild(const TBaseDatabase& base, int64_t k, bool torn, bool lose, uint32_t seed) {
  TChildProcess child([&](TChildProcess&) {
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    faulty.LoseUnsyncedWrites(lose, seed);
    // The crash is the file system's model: real syncs would only cost time.
    faulty.ModelSyncsOnly(true);
    std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(base.Db.Path);
    PrepareCommit(*manager, base);
    faulty.CrashAtWrite(k, torn);
    manager->ApplyChanges(Session);
    if (lose) faulty.Crash();
  });
  child.WaitForExit();
}

// The writes of the whole commit, counted in this process.
int64_t CommitWrites(const TBaseDatabase& base, std::vector<int32_t>& added) {
  base.Restore();
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(base.Db.Path);
  added = PrepareCommit(*manager, base);
  const int64_t before = faulty.WriteCalls();
  manager->ApplyChanges(Session);
  return faulty.WriteCalls() - before;
}

TEST(CommitJournal, KilledCommitIsAllOrNothing) {
  TBaseDatabase base;
  std::vector<int32_t> added;
  const int64_t writes = CommitWrites(base, added);
  ExpectOneGeneration(base, added, "completed");
  ASSERT_GT(writes, 50);
  // The suite's run takes every second write whole and every third torn
  // and with lost unsynced writes; ZIX_CRASH_SWEEP=n takes every write in
  // every mode, with n seeds of losses.
  const char* sweep = std::getenv("ZIX_CRASH_SWEEP");
  const int32_t seeds = sweep ? std::max(1, std::atoi(sweep)) : 1;
  const int64_t wholeStride = sweep ? 1 : 2 * CrashSampling;
  const int64_t otherStride = sweep ? 1 : 3 * CrashSampling;
  int32_t runs = 0;
  for (int64_t k = 1; k <= writes; ++k) {
    for (int32_t mode = 0; mode < 2 + seeds; ++mode) {
      if (k % (mode == 0 ? wholeStride : otherStride) != 0 && k != writes) continue;
      base.Restore();
      const bool lose = mode >= 2;
      CrashChild(base, k, mode == 1, lose, uint32_t(k * 31 + mode));
      ExpectOneGeneration(base, added, "write " + std::to_string(k) + " mode " + std::to_string(mode));
      ++runs;
      if (HasFailure()) return;
    }
  }
  EXPECT_GE(runs, 100 / CrashSampling);
}

TEST(CommitJournal, LiveProcessRollsBackAKilledCommitter) {
  TBaseDatabase base;
  std::vector<int32_t> added;
  const int64_t writes = CommitWrites(base, added);
  struct TCase {
    const char* Name;
    bool ReadOnly;
    bool ByCheck;
  };
  for (TCase item : {TCase{"allocation", false, false}, TCase{"check", false, true}, TCase{"reader", true, true}}) {
    SCOPED_TRACE(item.Name);
    base.Restore();
    std::unique_ptr<TZIXDiskPageManager> live = OpenShared(base.Db.Path, item.ReadOnly);
    CrashChild(base, writes / 2, false, false, 1);
    ASSERT_TRUE(FileSystem().FileExists(base.Db.Path + ZIXJournalSuffix));
    if (item.ReadOnly) {
      EXPECT_EQ(NativeErrorOf([&] { live->CheckJournal(); }), ZIXNeedsRecoveryError);
      EXPECT_TRUE(FileSystem().FileExists(base.Db.Path + ZIXJournalSuffix));
      continue;
    }
    if (item.ByCheck) {
      live->CheckJournal();
    } else {
      TZIXPage* page = live->AddPage(Session, ptTableRecordPage);
      live->PutPage(page);
      live->CancelChanges(Session);
    }
    EXPECT_FALSE(FileSystem().FileExists(base.Db.Path + ZIXJournalSuffix));
    const std::string file = base.Db.Bytes();
    for (int32_t i = 0; i < 50; ++i) EXPECT_TRUE(StoredHolds(file, base.OldPage(i), 1)) << i;
  }
}

TEST(CommitJournal, ObjectIDsTakenDuringAKilledCommitStayTaken) {
  TBaseDatabase base;
  std::vector<int32_t> added;
  const int64_t writes = CommitWrites(base, added);
  base.Restore();
  std::unique_ptr<TZIXDiskPageManager> live = OpenShared(base.Db.Path);
  TChildProcess child([&](TChildProcess& self) {
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(base.Db.Path);
    PrepareCommit(*manager, base);
    faulty.CrashAtWrite(writes / 2, false);
    // The live process takes an ID while the commit runs.
    self.Send('R');
    self.Receive();
    manager->ApplyChanges(Session);
  });
  EXPECT_EQ(child.Receive(), 'R');
  const int32_t taken = live->GetNextObjectID();
  child.Send('G');
  child.WaitForExit();
  live->CheckJournal();
  EXPECT_FALSE(FileSystem().FileExists(base.Db.Path + ZIXJournalSuffix));
  EXPECT_EQ(live->GetNextObjectID(), taken + 1);
}

}  // namespace
