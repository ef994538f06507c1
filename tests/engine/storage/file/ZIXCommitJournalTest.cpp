#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/codec/ZIXCompression.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "engine/storage/file/ZIXJournal.h"
#include "engine/values/ZIXUnaligned.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/file/DiskDatabaseTestSupport.h"
#include "tests/engine/storage/file/IntegrityTestSupport.h"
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

std::unique_ptr<TZIXDiskPageManager> OpenShared(const std::string& path, bool readOnly = false,
                                                const TZIXPassword& password = {}) {
  auto manager = std::make_unique<TZIXDiskPageManager>();
  bool repair = false;
  bool multiUser = true;
  manager->OpenDatabase(WideName(path), password, readOnly, repair, false, multiUser);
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
  // New pages of the commit under test: the first ten fill the holes,
  // more grow the file.
  int32_t AddedPages = 10;
};

// The commit under test, up to the point before ApplyChanges: the base's
// AddedPages new pages, forty changed, ten freed. Answers the new page
// numbers.
std::vector<int32_t> PrepareCommit(TZIXDiskPageManager& manager, const TBaseDatabase& base) {
  std::vector<int32_t> added;
  for (int32_t i = 0; i < base.AddedPages; ++i) {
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
    EXPECT_EQ(newCount, 40 + int32_t(added.size())) << "old " << oldCount;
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

// The bytes of the commit's journal: a failed flush stops the commit just
// before the journal is synced, when all of it is written.
int64_t JournalBytes(const TBaseDatabase& base) {
  base.Restore();
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(base.Db.Path);
  PrepareCommit(*manager, base);
  const int64_t before = faulty.BytesWritten();
  faulty.FailFlush(EIO);
  EXPECT_NE(NativeErrorOf([&] { manager->ApplyChanges(Session); }), 0);
  faulty.Heal();
  manager->CancelChanges(Session);
  const int64_t bytes = faulty.BytesWritten() - before;
  base.Restore();
  return bytes;
}

TEST(CommitJournal, FailedRollbackLeavesTheJournalForTheNextWriter) {
  TBaseDatabase base;
  const int64_t journalBytes = JournalBytes(base);
  ASSERT_EQ(::chmod(base.Db.Path.c_str(), 0604), 0);
  std::string before;
  {
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(base.Db.Path);
    PrepareCommit(*manager, base);
    manager->DatabaseFile().FlushFileBuffers();
    before = base.Db.Bytes();
    // The journal is written; the database's own writes fail after its
    // header, and so do those of the rollback.
    faulty.FailWritesAfter(journalBytes + ZIXDBHeaderSize);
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

// Kills the commit at its writes: the suite's run takes every write whole
// (a commit's pages go to the file in few writes) and every third torn and
// with lost unsynced writes; ZIX_CRASH_SWEEP=n takes every write in every
// mode, with n seeds of losses (everyWrite: every write in every mode
// with one seed). Each time one generation is found whole.
void ExpectEveryKilledCommitAllOrNothing(TBaseDatabase& base, bool everyWrite = false) {
  std::vector<int32_t> added;
  const int64_t writes = CommitWrites(base, added);
  ExpectOneGeneration(base, added, "completed");
  ASSERT_GT(writes, 50);
  const char* sweep = std::getenv("ZIX_CRASH_SWEEP");
  const int32_t seeds = sweep ? std::max(1, std::atoi(sweep)) : 1;
  const int64_t wholeStride = sweep || everyWrite ? 1 : CrashSampling;
  const int64_t otherStride = sweep || everyWrite ? 1 : 3 * CrashSampling;
  int32_t runs = 0;
  for (int64_t k = 1; k <= writes; ++k) {
    for (int32_t mode = 0; mode < 2 + seeds; ++mode) {
      if (k % (mode == 0 ? wholeStride : otherStride) != 0 && k != writes) continue;
      base.Restore();
      const bool lose = mode >= 2;
      CrashChild(base, k, mode == 1, lose, uint32_t(k * 31 + mode));
      ExpectOneGeneration(base, added, "write " + std::to_string(k) + " mode " + std::to_string(mode));
      ++runs;
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GE(runs, 100 / CrashSampling);
  ::testing::Test::RecordProperty("crash runs", runs);
}

TEST(CommitJournal, KilledCommitIsAllOrNothing) {
  TBaseDatabase base;
  ExpectEveryKilledCommitAllOrNothing(base);
}

// A commit that grows the file: the file's new length comes before the
// commit's pages, and a crash that loses the unsynced writes after it must
// still find a journal that gives the file its old length back.
TEST(CommitJournal, AKilledCommitThatGrowsTheFileLeavesItsOldLengthOrItsNew) {
  TBaseDatabase base;
  base.AddedPages = 30;
  ExpectEveryKilledCommitAllOrNothing(base, true);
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

// The pages a session holds for the commit under test, with extra pages
// added past the end of the file.
std::vector<int32_t> PrepareGrowingCommit(TZIXDiskPageManager& manager, const TBaseDatabase& base,
                                          int32_t extraPages) {
  std::vector<int32_t> added = PrepareCommit(manager, base);
  for (int32_t i = 0; i < extraPages; ++i) {
    TZIXPage* page = manager.AddPage(Session, ptTableRecordPage);
    Fill(page, 2);
    added.push_back(page->PageNo());
    manager.PutPage(page);
  }
  return added;
}

// The old generation, read by another opener: its pages, a consistent
// header and a clean integrity check.
void ExpectOldGeneration(const TBaseDatabase& base) {
  std::unique_ptr<TZIXDiskPageManager> reader = OpenShared(base.Db.Path);
  reader->CheckJournal();
  EXPECT_EQ(base.Db.Header().State, base.State);
  for (int32_t i = 0; i < 50; ++i) {
    ZIXTakenPage page(reader->GetPage(Session, base.OldPage(i), ptTableRecordPage, true));
    EXPECT_EQ(page->PageData()[7], Pattern(base.OldPage(i), 1, 7)) << i;
  }
  std::vector<int32_t> named;
  for (int32_t i = 0; i < 50; ++i) named.push_back(base.OldPage(i));
  TListWalker walker("generation", named);
  const TZIXIntegrityReport report = CheckDatabaseIntegrity(*reader, {&walker});
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

TEST(CommitJournal, AFullDiskAtAnyPointOfACommitLeavesTheLastCommitUsable) {
  TBaseDatabase base;
  const std::string journal = base.Db.Path + ZIXJournalSuffix;
  // The suite's run stops the commit about every second journal record;
  // ZIX_CRASH_SWEEP stops it at every write and allocation.
  const int64_t spaceStep = std::getenv("ZIX_CRASH_SWEEP") ? 128 : 1024 * CrashSampling;
  struct TCase {
    const char* Name;
    // The pages the commit writes lie in holes (as a file grown sparsely
    // by an older program has them); pages added past the end of the file.
    bool Holes;
    int32_t ExtraPages;
  };
  for (TCase item : {TCase{"grows the file", false, 40}, TCase{"writes into holes", true, 0}}) {
    SCOPED_TRACE(item.Name);
    int32_t failures = 0;
    // Each step of free space stops the commit at a later write of the
    // journal or the database.
    for (int64_t freeBytes = 0;; freeBytes += spaceStep) {
      base.Restore();
      TFaultyFileSystem faulty;
      TFileSystemScope scope(faulty);
      if (item.Holes) {
        for (int32_t i = 0; i < 10; ++i) {
          faulty.MakeHole(base.Db.Path, GetPageOffset(ZIXStandardOffsetToFirstPage, PageBytes, base.Pages[size_t(i)]),
                          PageBytes);
          faulty.MakeHole(base.Db.Path, GetPageOffset(ZIXStandardOffsetToFirstPage, PageBytes, base.OldPage(40 + i)),
                          PageBytes);
        }
      }
      std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(base.Db.Path);
      PrepareGrowingCommit(*manager, base, item.ExtraPages);
      const std::string before = base.Db.Bytes();
      faulty.LimitSpace(freeBytes);
      const int32_t error = NativeErrorOf([&] { manager->ApplyChanges(Session); });
      if (error == 0) break;
      ++failures;
      const std::string what = "free " + std::to_string(freeBytes) + " error " + std::to_string(error);
      // The disk is still full: the failed commit went back by itself.
      EXPECT_FALSE(manager->NeedsRecovery()) << what;
      EXPECT_FALSE(faulty.FileExists(journal)) << what;
      EXPECT_TRUE(base.Db.Bytes() == before) << what;
      ExpectOldGeneration(base);
      // Space comes back: the same session commits.
      faulty.Heal();
      manager->CancelChanges(Session);
      const std::vector<int32_t> added = PrepareGrowingCommit(*manager, base, item.ExtraPages);
      EXPECT_EQ(NativeErrorOf([&] { manager->ApplyChanges(Session); }), 0) << what;
      EXPECT_EQ(base.Db.Header().State, base.State + 1) << what;
      const std::string file = base.Db.Bytes();
      for (int32_t pageNo : added) EXPECT_TRUE(StoredHolds(file, pageNo, 2)) << what << " page " << pageNo;
      if (HasFailure()) return;
    }
    EXPECT_GT(failures, 30 / CrashSampling);
  }
}

TEST(CommitJournal, AJournalThatCannotBeRolledBackForLackOfSpaceSaysSo) {
  TBaseDatabase base;
  std::vector<int32_t> added;
  const int64_t writes = CommitWrites(base, added);
  base.Restore();
  CrashChild(base, writes / 2, false, false, 1);
  ASSERT_TRUE(FileSystem().FileExists(base.Db.Path + ZIXJournalSuffix));
  {
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    // A disk on which even the rollback's overwrites fail.
    faulty.LimitSpace(0);
    faulty.FailWritesAfter(0);
    try {
      OpenShared(base.Db.Path);
      ADD_FAILURE() << "opened";
    } catch (const EZIXException& error) {
      EXPECT_EQ(error.NativeError, ZIXNeedsRecoveryError);
      EXPECT_NE(std::string(error.what()).find("Free some disk space"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(faulty.FileExists(base.Db.Path + ZIXJournalSuffix));
  }
  // Once there is space, the next open rolls it back.
  ExpectOldGeneration(base);
  EXPECT_FALSE(FileSystem().FileExists(base.Db.Path + ZIXJournalSuffix));
}

TEST(CommitJournal, JournalFailuresHaveCodesOfTheirOwn) {
  // 20238 is "Cannot convert database"; 20239 is the journal left behind.
  EXPECT_NE(ZIXJournalWriteError, 20238);
  EXPECT_NE(ZIXJournalReadError, 20238);
  EXPECT_NE(ZIXJournalWriteError, ZIXNeedsRecoveryError);
  TBaseDatabase base;
  base.Restore();
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(base.Db.Path);
  PrepareCommit(*manager, base);
  // The commit's first write is the journal's header.
  faulty.FailWriteCall(1);
  EXPECT_EQ(NativeErrorOf([&] { manager->ApplyChanges(Session); }), ZIXJournalWriteError);
  EXPECT_FALSE(faulty.FileExists(base.Db.Path + ZIXJournalSuffix));
}

// The files of the folder whose names start with prefix.
std::vector<std::string> FilesStartingWith(const TScratchFolder& folder, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& name : folder.Entries())
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  return found;
}

// A database of other pages and another State, built in its own folder.
struct TOtherDatabase {
  explicit TOtherDatabase(TZIXPassword password = {}) : Db(PageBytes, 8, std::move(password)) {
    TZIXDiskPageManager& manager = *Db.Manager;
    for (int32_t commit = 0; commit < 5; ++commit) {
      for (int32_t i = 0; i < 7; ++i) {
        TZIXPage* page = manager.AddPage(Session, ptTableRecordPage);
        Fill(page, 9);
        Pages.push_back(page->PageNo());
        manager.PutPage(page);
      }
      manager.ApplyChanges(Session);
    }
    Db.Manager.reset();
    Bytes = Db.Bytes();
  }
  TScratchDatabase Db;
  std::vector<int32_t> Pages;
  std::string Bytes;
};

TEST(CommitJournal, AJournalLeftByAnotherDatabaseOfTheSameNameIsSetAside) {
  TBaseDatabase base;
  std::vector<int32_t> added;
  const int64_t writes = CommitWrites(base, added);
  const std::string folder = base.Db.Path.substr(0, base.Db.Path.find_last_of('/'));
  const std::string journalName = base.Db.Path.substr(folder.size() + 1) + ZIXJournalSuffix;
  TOtherDatabase other;
  const TZIXPassword password{"secret", craBlowfish};
  TOtherDatabase encrypted(password);
  struct TCase {
    const char* Name;
    const std::string* Bytes;
    const std::vector<int32_t>* Pages;
    // A commit on A before the crash, so that its older copy is the base.
    bool CommitFirst;
    // The first opener may only read the file.
    bool ReadOnly;
  };
  std::vector<int32_t> basePages;
  for (int32_t i = 0; i < 50; ++i) basePages.push_back(base.OldPage(i));
  for (TCase item : {TCase{"another database", &other.Bytes, &other.Pages, false, false},
                     TCase{"another database, opened to read", &other.Bytes, &other.Pages, false, true},
                     TCase{"an encrypted database", &encrypted.Bytes, &encrypted.Pages, false, false},
                     TCase{"an older copy of the same database", &base.Bytes, &basePages, true, false}}) {
    SCOPED_TRACE(item.Name);
    base.Restore();
    if (item.CommitFirst) {
      std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(base.Db.Path);
      {
        ZIXTakenPage page(manager->GetPage(Session, base.OldPage(0), ptTableRecordPage, true));
        Fill(page.Get(), 3);
        page->SetIsDirty(true);
      }
      manager->ApplyChanges(Session);
    }
    // A's commit is killed half-way, and B is copied over A's name.
    CrashChild(base, writes / 2, false, false, 7);
    ASSERT_TRUE(FileSystem().FileExists(base.Db.Path + ZIXJournalSuffix));
    DefaultFileSystem().CreateFile(base.Db.Path, false)->Write(item.Bytes->data(), int64_t(item.Bytes->size()), 0);
    const bool isEncrypted = item.Pages == &encrypted.Pages;
    std::unique_ptr<TZIXDiskPageManager> reader =
        OpenShared(base.Db.Path, item.ReadOnly, isEncrypted ? password : TZIXPassword{});
    EXPECT_EQ(reader->ReadOnly(), item.ReadOnly);
    EXPECT_TRUE(base.Db.Bytes() == *item.Bytes) << "the database was changed";
    EXPECT_FALSE(FileSystem().FileExists(base.Db.Path + ZIXJournalSuffix));
    const std::vector<std::string> strays = FilesStartingWith(base.Db.Folder, journalName + ZIXStrayJournalSuffix);
    EXPECT_EQ(strays.size(), 1u);
    TListWalker walker("pages", *item.Pages);
    const TZIXIntegrityReport report = CheckDatabaseIntegrity(*reader, {&walker});
    EXPECT_TRUE(report.IsClean()) << report.Text();
    for (const std::string& stray : strays) DefaultFileSystem().DeleteFile(folder + "/" + stray);
  }
}

// A journal as the builds before the samples wrote it: the header with the
// recorded head (at offset 0), then the records.
std::string SamplelessJournal(int64_t databaseSize, const std::string& head,
                              const std::vector<std::pair<int64_t, std::string>>& records, bool sampleCount = false);

// A journal as the builds before the recorded head wrote it: a 32-byte
// header and the records.
std::string HeadlessJournal(int64_t databaseSize, const std::vector<std::pair<int64_t, std::string>>& records) {
  return SamplelessJournal(databaseSize, {}, records);
}

// A journal as the builds before the new images wrote it: the header with
// the recorded head and no samples, then the records.
std::string ImagelessJournal(int64_t databaseSize, const std::string& head,
                             const std::vector<std::pair<int64_t, std::string>>& records) {
  return SamplelessJournal(databaseSize, head, records, true);
}

std::string SamplelessJournal(int64_t databaseSize, const std::string& head,
                              const std::vector<std::pair<int64_t, std::string>>& records, bool sampleCount) {
  constexpr uint64_t nonce = 0x0123456789ABCDEFull;
  const uint32_t seed = uint32_t(nonce) ^ uint32_t(nonce >> 32);
  const bool headless = head.empty();
  // The count of no samples lies after the head.
  std::string journal(headless ? 32 : 36 + head.size() + (sampleCount ? 4 : 0) + 4, '\0');
  std::memcpy(journal.data(), headless ? "ZIXJRNL1" : sampleCount ? "ZIXJRNL3" : "ZIXJRNL2", 8);
  StoreValue(journal.data() + 8, nonce);
  StoreValue(journal.data() + 16, databaseSize);
  if (!headless) {
    StoreValue(journal.data() + 32, uint32_t(head.size()));
    journal.replace(36, head.size(), head);
  }
  const size_t checked = journal.size() - 4;
  StoreValue(journal.data() + checked, CRC32(seed, journal.data(), uint32_t(checked)));
  for (const auto& [offset, bytes] : records) {
    std::string record(12, '\0');
    StoreValue(record.data(), offset);
    StoreValue(record.data() + 8, uint32_t(bytes.size()));
    record += bytes;
    std::string check(4, '\0');
    StoreValue(check.data(), CRC32(seed, record.data(), uint32_t(record.size())));
    journal += record + check;
  }
  return journal;
}

TEST(CommitJournal, AJournalOfAnOlderBuildIsKnownByItsHead) {
  TBaseDatabase base;
  TOtherDatabase other;
  const std::string journalPath = base.Db.Path + ZIXJournalSuffix;
  const int64_t pageOffset = GetPageOffset(ZIXStandardOffsetToFirstPage, PageBytes, base.OldPage(0));
  const std::string head = base.Bytes.substr(0, size_t(ZIXStandardOffsetToLastObjectID));
  const std::string oldPage = base.Bytes.substr(size_t(pageOffset), PageBytes);
  const std::string newPage(PageBytes, 'x');
  struct TCase {
    const char* Name;
    std::string Journal;
    // The file under the database's name, and what it holds after the open.
    const std::string* Database;
    bool Applied;
  };
  const int64_t size = int64_t(base.Bytes.size());
  for (const TCase& item :
       {TCase{"of this database", HeadlessJournal(size, {{0, head}, {pageOffset, oldPage}}), &base.Bytes, true},
        TCase{"with a head but no samples",
              SamplelessJournal(size, head.substr(0, size_t(ZIXStandardOffsetToLockedBytes)),
                                {{0, head}, {pageOffset, oldPage}}),
              &base.Bytes, true},
        TCase{"with a head but no samples, of another database",
              SamplelessJournal(size, head.substr(0, size_t(ZIXStandardOffsetToLockedBytes)),
                                {{0, head}, {pageOffset, oldPage}}),
              &other.Bytes, false},
        TCase{"with samples but no new images",
              ImagelessJournal(size, head.substr(0, size_t(ZIXStandardOffsetToLockedBytes)),
                               {{0, head}, {pageOffset, oldPage}}),
              &base.Bytes, true},
        TCase{"with samples but no new images, of another database",
              ImagelessJournal(size, head.substr(0, size_t(ZIXStandardOffsetToLockedBytes)),
                               {{0, head}, {pageOffset, oldPage}}),
              &other.Bytes, false},
        TCase{"of another database", HeadlessJournal(size, {{0, head}, {pageOffset, oldPage}}), &other.Bytes, false},
        TCase{"without a record", HeadlessJournal(size / 2, {}), &base.Bytes, false}}) {
    SCOPED_TRACE(item.Name);
    std::string database = *item.Database;
    // The killed commit had overwritten the page.
    if (item.Applied) database.replace(size_t(pageOffset), PageBytes, newPage);
    DefaultFileSystem().CreateFile(base.Db.Path, false)->Write(database.data(), int64_t(database.size()), 0);
    DefaultFileSystem().CreateFile(journalPath, false)->Write(item.Journal.data(), int64_t(item.Journal.size()), 0);
    std::unique_ptr<TZIXDiskPageManager> reader = OpenShared(base.Db.Path);
    EXPECT_TRUE(base.Db.Bytes() == *item.Database) << "not the expected database";
    EXPECT_FALSE(FileSystem().FileExists(journalPath));
    const std::string journalName = journalPath.substr(journalPath.find_last_of('/') + 1);
    EXPECT_EQ(FilesStartingWith(base.Db.Folder, journalName + ZIXStrayJournalSuffix).size(),
              item.Database == &other.Bytes ? 1u : 0u);
    for (const std::string& stray : FilesStartingWith(base.Db.Folder, journalName + ZIXStrayJournalSuffix))
      DefaultFileSystem().DeleteFile(base.Db.Folder.File(stray));
  }
}

// What a child that fills a small real file system reports: the first
// fault it found, or that it passed or could not mount one.
enum : char {
  RealDiskPassed = 'P',
  RealDiskUnavailable = 'S',
  RealDiskNeverFull = 'F',
  RealDiskNeedsRecovery = 'R',
  RealDiskJournalLeft = 'J',
  RealDiskOldStateLost = 'O',
  RealDiskDamaged = 'I',
  RealDiskLaterCommitFailed = 'C',
};

// Fills a database on the folder until a commit fails for lack of space,
// then checks what the issue of a full disk asks; ballast: bytes of another
// file that are freed afterwards.
char FillRealDisk(const std::string& folder, int64_t ballast) {
  const std::string path = folder + "/db.zix";
  const std::string ballastPath = folder + "/ballast";
  {
    std::unique_ptr<TFile> file = DefaultFileSystem().CreateFile(ballastPath, false);
    file->Allocate(0, ballast);
  }
  std::vector<int32_t> committed;
  {
    auto manager = std::make_unique<TZIXDiskPageManager>();
    manager->CreateAndOpenDatabase(WideName(path), {}, PageBytes, 8);
    manager->ApplyChanges(Session);
  }
  std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(path);
  int32_t error = 0;
  auto commitPages = [&](std::vector<int32_t>& pages) {
    for (int32_t i = 0; i < 9; ++i) {
      TZIXPage* page = manager->AddPage(Session, ptTableRecordPage);
      Fill(page, 1);
      pages.push_back(page->PageNo());
      manager->PutPage(page);
    }
    return NativeErrorOf([&] { manager->ApplyChanges(Session); });
  };
  for (int32_t round = 0; round < 100000 && error == 0; ++round) {
    std::vector<int32_t> pages;
    error = commitPages(pages);
    if (error == 0) committed.insert(committed.end(), pages.begin(), pages.end());
  }
  if (error == 0) return RealDiskNeverFull;
  if (manager->NeedsRecovery()) return RealDiskNeedsRecovery;
  if (DefaultFileSystem().FileExists(path + ZIXJournalSuffix)) return RealDiskJournalLeft;
  {
    std::unique_ptr<TZIXDiskPageManager> reader;
    try {
      reader = OpenShared(path);
      const std::string file = ContentOf(path);
      for (int32_t pageNo : committed)
        if (!StoredHolds(file, pageNo, 1)) return RealDiskOldStateLost;
    } catch (const std::exception&) {
      return RealDiskOldStateLost;
    }
    TListWalker walker("committed", committed);
    if (!CheckDatabaseIntegrity(*reader, {&walker}).IsClean()) return RealDiskDamaged;
  }
  DefaultFileSystem().DeleteFile(ballastPath);
  manager->CancelChanges(Session);
  std::vector<int32_t> pages;
  if (commitPages(pages) != 0) return RealDiskLaterCommitFailed;
  return RealDiskPassed;
}

TEST(CommitJournal, OnASmallRealDiskAFailedCommitRollsItselfBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TScratchFolder folder;
  // Ballast of varied sizes moves the point where the disk fills up.
  for (int64_t ballast : {int64_t(96) << 10, (int64_t(96) << 10) + 1536, (int64_t(96) << 10) + 3072}) {
    SCOPED_TRACE(ballast);
    TChildProcess child([&](TChildProcess& self) {
      // A mount of the child's own, gone with it.
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("tmpfs", folder.Path().c_str(), "tmpfs", 0, "size=256k") != 0) {
        self.Send(char(RealDiskUnavailable));
        return;
      }
      char verdict = RealDiskUnavailable;
      try {
        verdict = FillRealDisk(folder.Path(), ballast);
      } catch (const std::exception& error) {
        verdict = 'X';
      }
      self.Send(verdict);
    });
    const char verdict = child.Receive();
    child.WaitForExit();
    if (verdict == RealDiskUnavailable) GTEST_SKIP() << "no small file system could be mounted";
    EXPECT_EQ(verdict, RealDiskPassed);
  }
}

TEST(CommitJournal, AGuardedReaderPassesAJournalThatPrecededEveryWrite) {
  TBaseDatabase base;
  base.Restore();
  const std::string journalPath = base.Db.Path + ZIXJournalSuffix;
  const std::string journal = HeadlessJournal(int64_t(base.Bytes.size()) / 2, {});
  DefaultFileSystem().CreateFile(journalPath, false)->Write(journal.data(), int64_t(journal.size()), 0);
  std::unique_ptr<TZIXDiskPageManager> reader = OpenShared(base.Db.Path, true);
  ASSERT_TRUE(reader->ReadOnly());
  reader->BeginGuardedRead();
  ZIXTakenPage page(reader->GetPage(Session, base.OldPage(0), ptTableRecordPage, true));
  EXPECT_EQ(page->PageData()[7], Pattern(base.OldPage(0), 1, 7));
  page.Put();
  reader->EndGuardedRead();
  EXPECT_TRUE(base.Db.Bytes() == base.Bytes);
  // The next writer deletes it.
  OpenShared(base.Db.Path);
  EXPECT_FALSE(FileSystem().FileExists(journalPath));
}

// --- Files replaced under a process, and journals of other files ------------------

// A database of 24 pages of one round, committed at once, in a folder of
// its own: small enough that a commit's journal compares every page it
// does not write.
struct TSmallDatabase {
  explicit TSmallDatabase(int32_t round) {
    TZIXDiskPageManager& manager = *Db.Manager;
    for (int32_t i = 0; i < 24; ++i) {
      TZIXPage* page = manager.AddPage(Session, ptTableRecordPage);
      Fill(page, round);
      Pages.push_back(page->PageNo());
      manager.PutPage(page);
    }
    manager.ApplyChanges(Session);
    Db.Manager.reset();
    Bytes = Db.Bytes();
  }
  std::string JournalPath() const { return Db.Path + ZIXJournalSuffix; }
  size_t StrayCount() const {
    const std::string name = JournalPath().substr(JournalPath().find_last_of('/') + 1);
    return FilesStartingWith(Db.Folder, name + ZIXStrayJournalSuffix).size();
  }

  TScratchDatabase Db{PageBytes, 8};
  std::vector<int32_t> Pages;
  std::string Bytes;
};

void WriteWhole(const std::string& path, const std::string& bytes) {
  DefaultFileSystem().CreateFile(path, false)->Write(bytes.data(), int64_t(bytes.size()), 0);
}

// Another program puts a copy of bytes in place of the file at path: a new
// file renamed over the name, as a copy tool or a restore does.
void ReplaceByCopy(const std::string& path, const std::string& bytes) {
  WriteWhole(path + ".copy", bytes);
  DefaultFileSystem().RenameFile(path + ".copy", path);
}

// The session's pages take the pattern of round.
void ChangePages(TZIXDiskPageManager& manager, const std::vector<int32_t>& pages, int32_t round) {
  for (int32_t pageNo : pages) {
    ZIXTakenPage page(manager.GetPage(Session, pageNo, ptTableRecordPage, true));
    Fill(page.Get(), round);
    page->SetIsDirty(true);
  }
}

// The write calls of the commit of ChangePages on the file, counted in
// this process; the file is put back as it was.
int64_t WritesOfChange(const std::string& path, const std::vector<int32_t>& pages, int32_t round) {
  const std::string before = ContentOf(path);
  int64_t writes = 0;
  {
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(path);
    ChangePages(*manager, pages, round);
    const int64_t start = faulty.WriteCalls();
    manager->ApplyChanges(Session);
    writes = faulty.WriteCalls() - start;
  }
  WriteWhole(path, before);
  return writes;
}

// The commit of ChangePages in a child killed at its k-th write.
void KillChangeAtWrite(const std::string& path, const std::vector<int32_t>& pages, int32_t round, int64_t k) {
  TChildProcess child([&](TChildProcess&) {
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    faulty.ModelSyncsOnly(true);
    std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(path);
    ChangePages(*manager, pages, round);
    faulty.CrashAtWrite(k, false);
    manager->ApplyChanges(Session);
  });
  child.WaitForExit();
}

// Two databases of one name, neither with a password, at the same commit
// count: the journal of the one killed in a commit is not rolled into the
// other, put in its place afterwards.
TEST(CommitJournal, AJournalIsNotRolledIntoAnotherDatabaseAtTheSameState) {
  TSmallDatabase a(1);
  const TSmallDatabase b(5);
  ASSERT_EQ(a.Db.Header().State, b.Db.Header().State);
  const std::vector<int32_t> changed = {a.Pages[3], a.Pages[4]};
  KillChangeAtWrite(a.Db.Path, changed, 2, WritesOfChange(a.Db.Path, changed, 2) - 1);
  ASSERT_TRUE(FileSystem().FileExists(a.JournalPath()));
  WriteWhole(a.Db.Path, b.Bytes);
  std::unique_ptr<TZIXDiskPageManager> opened = OpenShared(a.Db.Path);
  EXPECT_TRUE(a.Db.Bytes() == b.Bytes) << "the other database was changed";
  EXPECT_FALSE(FileSystem().FileExists(a.JournalPath()));
  EXPECT_EQ(a.StrayCount(), 1u);
}

// A backup of the file alone, taken while a commit was being written, is
// restored beside the journal of a later commit that started from the
// same State (the first one was rolled back): the journal is not rolled
// into the backup, which stays as it was taken.
TEST(CommitJournal, AJournalIsNotRolledIntoABackupTakenWhileAnEarlierCommitRan) {
  TSmallDatabase a(1);
  const std::vector<int32_t> first = {a.Pages[8], a.Pages[9], a.Pages[10], a.Pages[11]};
  const std::vector<int32_t> later = {a.Pages[20], a.Pages[21]};
  // Killed at its last write, the header's: its pages are written.
  KillChangeAtWrite(a.Db.Path, first, 3, WritesOfChange(a.Db.Path, first, 3));
  const std::string backup = a.Db.Bytes();
  ASSERT_TRUE(StoredHolds(backup, first[0], 3));
  ASSERT_FALSE(backup == a.Bytes);
  OpenShared(a.Db.Path);
  ASSERT_TRUE(a.Db.Bytes() == a.Bytes) << "the first commit was not rolled back";
  KillChangeAtWrite(a.Db.Path, later, 4, WritesOfChange(a.Db.Path, later, 4) - 1);
  ASSERT_TRUE(FileSystem().FileExists(a.JournalPath()));
  WriteWhole(a.Db.Path, backup);
  std::unique_ptr<TZIXDiskPageManager> opened = OpenShared(a.Db.Path);
  EXPECT_TRUE(a.Db.Bytes() == backup) << "the journal was rolled into the backup";
  EXPECT_FALSE(FileSystem().FileExists(a.JournalPath()));
  EXPECT_EQ(a.StrayCount(), 1u);
}

// Commits the change of pages to the pattern of round on the file.
void CommitChange(const std::string& path, const std::vector<int32_t>& pages, int32_t round) {
  std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(path);
  ChangePages(*manager, pages, round);
  manager->ApplyChanges(Session);
}

// Copies of one database whose lines of commits parted and reached the
// same State, one of them killed in a commit that rewrites every page
// where the two differ: its journal is not rolled into the other copy put
// in its place, whatever write the kill cut, while the killed copy itself
// still gets it back. The other copy may also be a backup of the file
// alone taken while an earlier commit of A was being written (that commit
// then rolled back), A's later killed commit rewriting every page.
TEST(CommitJournal, AJournalIsNotRolledIntoATwinAtTheSameState) {
  TSmallDatabase a(1);
  const std::string start = a.Bytes;
  const std::string path = a.Db.Path;
  const std::vector<int32_t>& every = a.Pages;
  const std::vector<int32_t> firstHalf(a.Pages.begin(), a.Pages.begin() + 12);
  struct TCase {
    const char* Name;
    // The other copy's commit (round 3), A's commit (round 2) and A's
    // killed one (round 4).
    std::vector<int32_t> OtherCommit;
    std::vector<int32_t> OwnCommit;
    std::vector<int32_t> Killed;
    // The other copy is A taken while its commit was killed at its last
    // write, its pages written.
    bool TakenInACrashWindow = false;
  };
  for (const TCase& item : {
           TCase{"a copy that took another update, A killed in an update of every page", {a.Pages[5]}, {a.Pages[9]},
                 every},
           TCase{"a backup of another line of commits, A killed in an update of the pages they differ in",
                 {a.Pages[2], a.Pages[3]}, {a.Pages[7]}, firstHalf},
           TCase{"copies that changed the same page differently", {a.Pages[4]}, {a.Pages[4]}, every},
           TCase{"a backup taken while an earlier commit was written, A killed in an update of every page",
                 {a.Pages[8], a.Pages[9], a.Pages[10]}, {}, every, true},
       }) {
    SCOPED_TRACE(item.Name);
    WriteWhole(path, start);
    if (item.TakenInACrashWindow) {
      KillChangeAtWrite(path, item.OtherCommit, 3, WritesOfChange(path, item.OtherCommit, 3));
      ASSERT_TRUE(StoredHolds(ContentOf(path), item.OtherCommit[0], 3));
      DefaultFileSystem().DeleteFile(a.JournalPath());
    } else {
      CommitChange(path, item.OtherCommit, 3);
    }
    const std::string other = ContentOf(path);
    WriteWhole(path, start);
    if (!item.OwnCommit.empty()) CommitChange(path, item.OwnCommit, 2);
    const std::string own = ContentOf(path);
    {
      TZIXDBHeader otherHeader{};
      otherHeader.LoadFrom(other.data());
      ASSERT_EQ(otherHeader.State, a.Db.Header().State);
    }
    const int64_t writes = WritesOfChange(path, item.Killed, 4);
    int32_t setAside = 0;
    for (int64_t k = 1; k <= writes; ++k) {
      SCOPED_TRACE("killed at write " + std::to_string(k));
      WriteWhole(path, own);
      KillChangeAtWrite(path, item.Killed, 4, k);
      if (!FileSystem().FileExists(a.JournalPath())) continue;
      const std::string crashed = ContentOf(path);
      const std::string journal = ContentOf(a.JournalPath());
      WriteWhole(path, other);
      OpenShared(path);
      EXPECT_TRUE(ContentOf(path) == other) << "the journal was rolled into the other copy";
      EXPECT_FALSE(FileSystem().FileExists(a.JournalPath()));
      // A journal whose commit overwrote anything is set aside; one that
      // preceded every overwrite may simply go.
      if (crashed != own) {
        EXPECT_EQ(a.StrayCount(), 1u);
      }
      setAside += int32_t(a.StrayCount());
      const std::string journalName = a.JournalPath().substr(a.JournalPath().find_last_of('/') + 1);
      for (const std::string& stray : FilesStartingWith(a.Db.Folder, journalName + ZIXStrayJournalSuffix))
        DefaultFileSystem().DeleteFile(a.Db.Folder.File(stray));
      // The same journal beside the file it was written for is rolled back.
      WriteWhole(path, crashed);
      WriteWhole(a.JournalPath(), journal);
      OpenShared(path);
      EXPECT_TRUE(ContentOf(path) == own) << "the killed copy did not get its commit back";
      EXPECT_EQ(a.StrayCount(), 0u);
      if (HasFailure()) return;
    }
    EXPECT_GT(setAside, 0);
    RecordProperty(std::string(item.Name) + ": kills, journals set aside",
                   std::to_string(writes) + ", " + std::to_string(setAside));
  }
}

// A process whose file another program replaced (a copy renamed over its
// name) commits nothing more: neither into the file it still has open,
// which nobody can find any more, nor into the new one.
TEST(CommitJournal, AProcessWhoseFileWasReplacedCommitsNothing) {
  TSmallDatabase a(1);
  TChildProcess writer([&](TChildProcess& self) {
    std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(a.Db.Path);
    self.Send('O');
    self.Receive();
    ChangePages(*manager, {a.Pages[5]}, 2);
    self.SendNumber(NativeErrorOf([&] { manager->ApplyChanges(Session); }));
  });
  ASSERT_EQ(writer.Receive(), 'O');
  ReplaceByCopy(a.Db.Path, a.Bytes);
  writer.Send('G');
  EXPECT_EQ(writer.ReceiveNumber(), ZIXDatabaseReplacedError);
  EXPECT_EQ(writer.WaitForExit(), 0);
  EXPECT_TRUE(a.Db.Bytes() == a.Bytes);
  EXPECT_FALSE(FileSystem().FileExists(a.JournalPath()));
}

// A commit whose file is replaced while it writes (so that it and the
// next opener lock two different files) neither completes into the file
// nobody can find, nor is its journal, which it still holds, taken for
// one a dead writer left: the opener waits until it is gone.
TEST(CommitJournal, AJournalItsWriterStillHoldsIsWaitedForNotRecovered) {
  TSmallDatabase a(1);
  const std::string path = a.Db.Path;
  TChildProcess writer([&](TChildProcess& self) {
    TFaultyFileSystem faulty;
    bool paused = false;
    faulty.SetStepHook([&](TFileStep step, const std::string& file, int64_t, int64_t) {
      if (paused || step != TFileStep::Write || file != path || !DefaultFileSystem().FileExists(a.JournalPath()))
        return;
      paused = true;
      self.Send('J');
      self.Receive();
      // Long enough for the opener to meet the journal.
      ::usleep(300 * 1000);
    });
    TFileSystemScope scope(faulty);
    std::unique_ptr<TZIXDiskPageManager> manager = OpenShared(path);
    ChangePages(*manager, {a.Pages[5], a.Pages[6]}, 2);
    self.SendNumber(NativeErrorOf([&] { manager->ApplyChanges(Session); }));
  });
  ASSERT_EQ(writer.Receive(), 'J');
  ReplaceByCopy(path, a.Bytes);
  writer.Send('G');
  std::unique_ptr<TZIXDiskPageManager> opened;
  EXPECT_EQ(NativeErrorOf([&] { opened = OpenShared(path); }), 0);
  EXPECT_EQ(writer.ReceiveNumber(), ZIXDatabaseReplacedError);
  EXPECT_EQ(writer.WaitForExit(), 0);
  EXPECT_TRUE(a.Db.Bytes() == a.Bytes);
  EXPECT_FALSE(FileSystem().FileExists(a.JournalPath()));
  EXPECT_EQ(a.StrayCount(), 0u);
}

}  // namespace
