#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "engine/storage/codec/ZIXPageCipher.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Environment.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/file/DiskDatabaseTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/platform/os/PinnedEnvironment.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

constexpr int32_t Session = 0;

// Fills the data area of a page with a pattern of its number and a round.
void FillPage(TZIXPage* page, int32_t round) {
  for (int32_t i = 0; i < page->PageDataSize(); ++i) page->PageData()[i] = uint8_t(page->PageNo() * 7 + i + round);
}

bool PageHolds(TZIXPage* page, int32_t round) {
  for (int32_t i = 0; i < page->PageDataSize(); ++i)
    if (page->PageData()[i] != uint8_t(page->PageNo() * 7 + i + round)) return false;
  return true;
}

// Adds count pages for the session, filled for round, and commits them.
std::vector<int32_t> CommitNewPages(TZIXDiskPageManager& manager, int32_t count, int32_t round) {
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < count; ++i) {
    TZIXPage* page = manager.AddPage(Session, ptTableRecordPage);
    FillPage(page, round);
    pages.push_back(page->PageNo());
    manager.PutPage(page);
  }
  manager.ApplyChanges(Session);
  return pages;
}

timespec ModificationTime(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mtim;
}

TEST(DiskPageManager, NewFileHoldsOnlyItsHead) {
  TScratchDatabase db(4096, 8);
  EXPECT_EQ(db.Bytes().size(), 380u);
  const TZIXDBHeader header = db.Header();
  EXPECT_TRUE(header.HasSignature());
  EXPECT_EQ(header.PageSize, 4096);
  EXPECT_EQ(header.PageCountInExtent, 8);
  EXPECT_EQ(header.TotalPageCount, 0);
  EXPECT_EQ(header.LastUsedPageNo, -1);
  EXPECT_EQ(header.WriteChangesState, ZIXConsistentWriteState);
  EXPECT_EQ(header.Encrypted, ZIXPlainFlag);
  EXPECT_EQ(db.Manager->GetNextObjectID(), 1);
  EXPECT_EQ(db.Manager->GetNextObjectID(), 2);
  db.Reopen();
  EXPECT_EQ(db.Manager->GetNextObjectID(), 3);
}

TEST(DiskPageManager, EveryAlgorithmKeepsPagesSecretAndReadable) {
  for (int32_t algorithm = 0; algorithm <= MaxCryptoAlgorithm; ++algorithm) {
    SCOPED_TRACE(algorithm);
    TZIXPassword password{"secret", TZIXCryptoAlgorithm(algorithm)};
    TScratchDatabase db(512, 8, password);
    const std::vector<int32_t> pages = CommitNewPages(*db.Manager, 20, 3);
    // The data area on disk is not the plain one; map pages are plain.
    for (int32_t pageNo : pages) {
      const std::string image = db.PageImage(pageNo);
      std::vector<uint8_t> plain(472);
      for (int32_t i = 0; i < 472; ++i) plain[size_t(i)] = uint8_t(pageNo * 7 + i + 3);
      EXPECT_NE(std::memcmp(image.data() + 40, plain.data(), plain.size()), 0) << pageNo;
    }
    // 22 pages used: the first eight PFS bits set and extent 0 full.
    EXPECT_EQ(uint8_t(db.PageImage(0)[40]), 0xFF);
    EXPECT_EQ(uint8_t(db.PageImage(1)[40]) & 3, 3);
    // Opened with another algorithm: the stored one wins.
    db.FPassword.CryptoAlgorithm = TZIXCryptoAlgorithm((algorithm + 1) % (MaxCryptoAlgorithm + 1));
    db.Reopen();
    EXPECT_EQ(db.Manager->Password().CryptoAlgorithm, algorithm);
    for (int32_t pageNo : pages) {
      ZIXTakenPage page(db.Manager->GetPage(Session, pageNo, ptTableRecordPage, true));
      EXPECT_TRUE(PageHolds(page.Get(), 3)) << pageNo;
    }
  }
}

TEST(DiskPageManager, WrongPasswordChangesNothing) {
  TScratchDatabase db(512, 8, TZIXPassword{"right", craBlowfish});
  CommitNewPages(*db.Manager, 3, 1);
  db.Manager.reset();
  const std::string before = db.Bytes();
  db.FPassword.Password = "wrong";
  EXPECT_EQ(NativeErrorOf([&] { db.Reopen(); }), 30445);
  EXPECT_EQ(db.Bytes(), before);
  EXPECT_FALSE(FileSystem().FileExists(db.Path + "-journal"));
}

TEST(DiskPageManager, UnknownAlgorithmIsRefusedBeforeCreating) {
  TScratchFolder folder;
  TZIXDiskPageManager manager;
  const std::string path = folder.File("db.zix");
  EXPECT_EQ(NativeErrorOf([&] {
              manager.CreateAndOpenDatabase(WideName(path), TZIXPassword{"x", TZIXCryptoAlgorithm(8)}, 512, 8);
            }),
            30473);
  EXPECT_FALSE(FileSystem().FileExists(path));
}

TEST(DiskPageManager, CommitCountsStateAndEmptyCommitTouchesNothing) {
  TScratchDatabase db;
  CommitNewPages(*db.Manager, 2, 0);
  const std::string before = db.Bytes();
  db.Manager->ApplyChanges(Session);
  EXPECT_EQ(db.Bytes(), before);
  const int32_t state = db.Header().State;
  {
    ZIXTakenPage page(db.Manager->GetPage(Session, 2, ptTableRecordPage, true));
    page->PageData()[0] = 99;
    page->SetIsDirty(true);
  }
  db.Manager->ApplyChanges(Session);
  EXPECT_EQ(db.Header().State, state + 1);
  EXPECT_EQ(db.Header().WriteChangesState, ZIXConsistentWriteState);
  db.Reopen();
  EXPECT_FALSE(db.RepairNeeded);
  ZIXTakenPage page(db.Manager->GetPage(Session, 2, ptTableRecordPage, true));
  EXPECT_EQ(page->PageData()[0], 99);
}

TEST(DiskPageManager, RepairIsReportedForCutCommitsAndOldFormats) {
  struct TCase {
    uint8_t WriteState;
    double Version;
    bool Repair;
  };
  for (TCase item : {TCase{1, 7.5, true}, TCase{2, 2.5, true}, TCase{2, 7.5, false}}) {
    TScratchDatabase db;
    db.Manager->DBHeader().WriteChangesState = item.WriteState;
    db.Manager->DBHeader().Version = item.Version;
    db.Manager->SaveDBHeader(false);
    db.Reopen();
    EXPECT_EQ(db.RepairNeeded, item.Repair) << item.Version;
  }
}

// A file whose head was damaged field by field: each field is checked
// before it places, sizes or counts anything, and a value that cannot be
// used refuses the file with 20237 naming the field, at the open for the
// fields that shape the file and at the first use for the page counts
// (which the integrity check reports on an open file).
TEST(DiskPageManager, DamagedHeadFieldsAreRefusedByName) {
  struct TCase {
    const char* Field;
    int64_t Offset;  // in the file
    std::vector<uint8_t> Bytes;
    bool AtOpen;
  };
  auto int16Bytes = [](int16_t value) {
    std::vector<uint8_t> bytes(2);
    StoreValue(bytes.data(), value);
    return bytes;
  };
  auto int32Bytes = [](int32_t value) {
    std::vector<uint8_t> bytes(4);
    StoreValue(bytes.data(), value);
    return bytes;
  };
  // PageSize 23333 (0x5B25) with PageCountInExtent 48725 (0xBE55): an EAM
  // page would address more pages than an int32 counts.
  const std::vector<TCase> cases = {
      {"PageCountInExtent", 26, {0x25, 0x5B, 0x55, 0xBE}, true},
      {"PageCountInExtent", 28, {0, 0}, true},
      {"PageSize", 26, {40, 0}, true},
      {"PageSize", 26, {0, 0}, true},
      {"HeaderSize", 16, int16Bytes(-5), true},
      {"CryptoHeaderSize", ZIXDBHeaderSize, int16Bytes(279), true},
      {"LockedByteSize", ZIXStandardOffsetToLockedBytes, int16Bytes(0), true},
      {"TotalPageCount", 30, int32Bytes(-1), false},
      {"TotalPageCount", 30, int32Bytes(INT32_MAX - 10), false},
      {"LastUsedPageNo", 34, int32Bytes(1000), false},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(std::string(item.Field) + " at " + std::to_string(item.Offset));
    TScratchDatabase db;
    CommitNewPages(*db.Manager, 3, 1);
    db.Manager.reset();
    {
      std::unique_ptr<TFile> file = DefaultFileSystem().OpenFile(db.Path, TFileAccess::ReadWrite);
      file->Write(item.Bytes.data(), int64_t(item.Bytes.size()), item.Offset);
    }
    std::string message;
    bool opened = false;
    try {
      db.Reopen();
      opened = true;
      db.Manager->PutPage(db.Manager->AddPage(Session, ptTableRecordPage));
      ADD_FAILURE() << "the damaged field was used";
    } catch (const EZIXException& error) {
      EXPECT_EQ(error.NativeError, 20237) << error.what();
      message = error.what();
    }
    EXPECT_EQ(opened, !item.AtOpen) << message;
    EXPECT_NE(message.find("Invalid database format"), std::string::npos) << message;
    EXPECT_NE(message.find(item.Field), std::string::npos) << message;
  }
}

// The commit counter wraps as a signed 32-bit value: the commit after
// 2147483647 stores -2147483648, and the next one -2147483647.
TEST(DiskPageManager, TheCommitCounterWrapsAtItsLargestValue) {
  TScratchDatabase db;
  CommitNewPages(*db.Manager, 1, 1);
  db.Manager.reset();
  {
    std::vector<uint8_t> state(4);
    StoreValue(state.data(), INT32_MAX);
    DefaultFileSystem().OpenFile(db.Path, TFileAccess::ReadWrite)->Write(state.data(), 4, ZIXDBHeaderStateOffset);
  }
  db.Reopen();
  CommitNewPages(*db.Manager, 1, 2);
  EXPECT_EQ(db.Header().State, INT32_MIN);
  CommitNewPages(*db.Manager, 1, 3);
  EXPECT_EQ(db.Header().State, INT32_MIN + 1);
}

TEST(DiskPageManager, PageRegionsAndStates) {
  TScratchDatabase db(4096, 8);
  CommitNewPages(*db.Manager, 1, 0);
  uint8_t buffer[16];
  EXPECT_EQ(NativeErrorOf([&] { db.Manager->ReadPageRegion(buffer, 2, 4090, 10); }), 10476);
  EXPECT_EQ(NativeErrorOf([&] { db.Manager->WritePageRegion(buffer, 2, 4090, 10); }), 10477);
  {
    ZIXTakenPage page(db.Manager->GetPage(Session, 2, ptTableRecordPage, true));
    SetPageHeaderState(page->PageBuffer(), 2147483644);
    page->SetIsDirty(true);
  }
  db.Manager->ApplyChanges(Session);
  db.Manager->ReadPageRegion(buffer, 2, 4, 4);
  EXPECT_EQ(LoadValue<int32_t>(buffer), 0);
}

TEST(DiskPageManager, ShortPageReadIsAFailedRead) {
  TScratchDatabase db;
  CommitNewPages(*db.Manager, 4, 0);
  const int32_t last = db.Header().TotalPageCount - 1;
  db.Manager.reset();
  // Another program cut the file inside the last page.
  DefaultFileSystem()
      .OpenFile(db.Path, TFileAccess::ReadWrite)
      ->SetSize(ZIXStandardOffsetToFirstPage + last * 512 + 100);
  db.Reopen();
  EXPECT_EQ(NativeErrorOf([&] { ZIXTakenPage page(db.Manager->GetPage(Session, last, ptAnyPage, true)); }), 20299);
}

TEST(DiskPageManager, CloseRefusesUncommittedPages) {
  TScratchDatabase db;
  TZIXPage* page = db.Manager->AddPage(Session, ptTableRecordPage);
  db.Manager->PutPage(page);
  EXPECT_EQ(NativeErrorOf([&] { db.Manager->CloseDatabase(); }), 20097);
  EXPECT_TRUE(db.Manager->IsOpened());
  db.Manager->CancelChanges(Session);
  db.Manager->CloseDatabase();
  EXPECT_FALSE(db.Manager->IsOpened());
}

TEST(DiskPageManager, ReadOnlyObjectIDsCountOnWithoutWriting) {
  TScratchDatabase db;
  EXPECT_EQ(db.Manager->GetNextObjectID(), 1);
  db.Manager.reset();
  TZIXDiskPageManager reader;
  bool readOnly = true;
  bool repair = false;
  bool multiUser = true;
  reader.OpenDatabase(WideName(db.Path), {}, readOnly, repair, false, multiUser);
  const std::string before = db.Bytes();
  EXPECT_EQ(reader.GetNextObjectID(), 2);
  EXPECT_EQ(reader.GetNextObjectID(), 3);
  EXPECT_EQ(reader.GetNextObjectID(), 4);
  EXPECT_EQ(db.Bytes(), before);
}

TEST(DiskPageManager, ReadOnlyProbeNeverWritesTheFile) {
  TScratchDatabase db;
  CommitNewPages(*db.Manager, 1, 0);
  db.Manager.reset();
  const timespec before = ModificationTime(db.Path);
  bool multiUser = true;
  EXPECT_FALSE(TZIXDiskPageManager::IsFileReadOnly(WideName(db.Path), multiUser));
  EXPECT_TRUE(multiUser);
  {
    // Another handle keeps writers out: the file must be opened read-only,
    // in the mode asked for (which another opener of the mode may share).
    std::unique_ptr<TFile> other = DefaultFileSystem().OpenFile(db.Path, TFileAccess::ReadOnly, TFileShare::DenyWrite);
    EXPECT_TRUE(TZIXDiskPageManager::IsFileReadOnly(WideName(db.Path), multiUser));
    EXPECT_TRUE(multiUser);
  }
  {
    // A file this process may not write is read single-user.
    ASSERT_EQ(::chmod(db.Folder.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(db.Path.c_str(), 0444), 0);
    TChildProcess reader([&](TChildProcess& test) {
      BecomeUnprivileged();
      bool asked = true;
      test.Send(TZIXDiskPageManager::IsFileReadOnly(WideName(db.Path), asked));
      test.Send(asked);
    });
    EXPECT_TRUE(reader.ReceiveAnswer());
    EXPECT_FALSE(reader.ReceiveAnswer());
    EXPECT_EQ(reader.WaitForExit(), 0);
    ASSERT_EQ(::chmod(db.Path.c_str(), 0644), 0);
  }
  const timespec after = ModificationTime(db.Path);
  EXPECT_EQ(before.tv_sec, after.tv_sec);
  EXPECT_EQ(before.tv_nsec, after.tv_nsec);
}

// The probe of a single-user open keeps nobody out while it looks: a
// process that opens the file as another one probes it, both only to read
// and not exclusively, is never refused.
TEST(DiskPageManager, ReadOnlyProbeKeepsNoOtherOpenOut) {
  TScratchDatabase db;
  CommitNewPages(*db.Manager, 1, 0);
  db.Manager.reset();
  const std::u16string name = WideName(db.Path);
  TChildProcess prober([&](TChildProcess& test) {
    test.Send('P');
    for (const int64_t end = Environment().MonotonicMilliseconds() + 400; Environment().MonotonicMilliseconds() < end;) {
      bool multiUser = false;
      TZIXDiskPageManager::IsFileReadOnly(name, multiUser);
    }
  });
  ASSERT_EQ(prober.Receive(), 'P');
  int32_t opens = 0;
  int32_t refused = 0;
  for (const int64_t end = Environment().MonotonicMilliseconds() + 300; Environment().MonotonicMilliseconds() < end;) {
    TZIXDatabaseFile file;
    if (NativeErrorOf([&] { file.OpenFile(name, amReadOnly, smShareDenyNone); }) != 0) ++refused;
    ++opens;
  }
  EXPECT_EQ(prober.WaitForExit(), 0);
  EXPECT_GT(opens, 100);
  EXPECT_EQ(refused, 0);
}

TEST(DiskPageManager, MapPagesAreRefused) {
  TScratchDatabase db;
  CommitNewPages(*db.Manager, 1, 0);
  EXPECT_EQ(NativeErrorOf([&] { db.Manager->RemovePage(Session, 0); }), 30434);
  EXPECT_EQ(NativeErrorOf([&] { db.Manager->RemovePage(Session, 1); }), 30434);
  EXPECT_EQ(NativeErrorOf([&] { db.Manager->GetPage(Session, 1, ptAnyPage, true); }), 30434);
}

// A commit writes pages that follow each other in runs: runs longer than
// one write takes, runs cut by pages left alone, single pages, plain and
// encrypted; every page must come back from storage as it was committed.
TEST(DiskPageManager, CommitWritesRunsOfPagesEachInItsPlace) {
  const std::vector<TZIXPassword> passwords = {TZIXPassword{}, TZIXPassword{"secret", craBlowfish}};
  for (const TZIXPassword& password : passwords) {
    SCOPED_TRACE(password.Password);
    TScratchDatabase db(512, 8, password);
    const std::vector<int32_t> pages = CommitNewPages(*db.Manager, 200, 1);
    // Round 2 for a run of 150 pages, then every third page after it.
    std::vector<int32_t> round(pages.size(), 1);
    for (size_t i = 0; i < pages.size(); ++i)
      if (i < 150 || i % 3 == 0) {
        ZIXTakenPage page(db.Manager->GetPage(Session, pages[i], ptTableRecordPage, true));
        FillPage(page.Get(), 2);
        page->SetIsDirty(true);
        round[i] = 2;
      }
    db.Manager->ApplyChanges(Session);
    db.Reopen();
    for (size_t i = 0; i < pages.size(); ++i) {
      ZIXTakenPage page(db.Manager->GetPage(Session, pages[i], ptTableRecordPage, true));
      EXPECT_TRUE(PageHolds(page.Get(), round[i])) << pages[i];
    }
  }
}

// Growing runs read pages that follow each other in ever longer runs and
// a page away from the last run alone, each page as it was committed.
TEST(DiskPageManager, GrowingPageRunsDoubleOnlyWhileReadsGoOn) {
  const std::vector<TZIXPassword> passwords = {TZIXPassword{}, TZIXPassword{"secret", craBlowfish}};
  for (const TZIXPassword& password : passwords) {
    SCOPED_TRACE(password.Password);
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    TScratchDatabase db(512, 8, password);
    const std::vector<int32_t> pages = CommitNewPages(*db.Manager, 200, 1);
    for (size_t i = 1; i < pages.size(); ++i) ASSERT_EQ(pages[i], pages[i - 1] + 1);
    db.Reopen();
    std::vector<int64_t> runPages;
    faulty.SetStepHook([&](TFileStep step, const std::string& file, int64_t, int64_t count) {
      if (step == TFileStep::Read && file == db.Path) runPages.push_back(count / 512);
    });
    // 63 pages in order, then pages away from the last run; the last two
    // follow each other again.
    std::vector<size_t> order;
    for (size_t i = 0; i < 63; ++i) order.push_back(i);
    for (size_t i : {150, 100, 180, 181}) order.push_back(i);
    db.Manager->BeginPageRuns(true);
    for (size_t i : order) {
      ZIXTakenPage page(db.Manager->GetPage(Session, pages[i], ptTableRecordPage, true));
      EXPECT_TRUE(PageHolds(page.Get(), 1)) << pages[i];
    }
    db.Manager->EndPageRuns();
    faulty.SetStepHook(nullptr);
    EXPECT_EQ(runPages, (std::vector<int64_t>{1, 2, 4, 8, 16, 32, 1, 1, 1, 2}));
  }
}

TEST(DiskPageManager, CommitFreesPagesAndShrinksTheFile) {
  TScratchDatabase db;
  const std::vector<int32_t> pages = CommitNewPages(*db.Manager, 60, 0);
  const int32_t total = db.Header().TotalPageCount;
  for (size_t i = 10; i < pages.size(); ++i) db.Manager->RemovePage(Session, pages[i]);
  db.Manager->ApplyChanges(Session);
  EXPECT_LT(db.Header().TotalPageCount, total);
  EXPECT_EQ(db.Header().LastUsedPageNo, pages[9]);
  uint8_t state[4];
  db.Manager->ReadPageRegion(state, pages[10], 4, 4);
  EXPECT_EQ(LoadValue<int32_t>(state), ZIXInvalidPageState);
}

// Reaches the State read that the cache runs against other processes.
class TStateReader : public TZIXDiskPageManager {
 public:
  using TZIXDiskPageManager::InternalReadPageState;
};

TEST(DiskPageManager, StateReadFailureRaisesInsteadOfPassingForFreed) {
  TScratchFolder folder;
  TStateReader manager;
  manager.CreateAndOpenDatabase(WideName(folder.File("db.zix")), {}, 512, 8);
  CommitNewPages(manager, 1, 0);
  EXPECT_EQ(manager.InternalReadPageState(2),
            LoadValue<int32_t>(ContentOf(folder.File("db.zix")).data() + 380 + 2 * 512 + 4));
  EXPECT_EQ(NativeErrorOf([&] { manager.InternalReadPageState(400); }), 20197);
}

// Read alone or out of a page run (whose pages are decrypted straight from
// the run's buffer), a damaged page fails its checksum and the pages
// around it still read whole, the run's bytes untouched by the failure.
TEST(DiskPageManager, DamagedEncryptedPageFailsItsChecksum) {
  for (TZIXCryptoAlgorithm algorithm : {craTwofish_128, craRijndael_128})
    for (bool inRun : {false, true}) {
      SCOPED_TRACE(testing::Message() << int(algorithm) << " run " << inRun);
      TScratchDatabase db(512, 8, TZIXPassword{"pw", algorithm});
      CommitNewPages(*db.Manager, 6, 0);
      db.Reopen();
      std::string byte = db.PageImage(4).substr(100, 1);
      byte[0] = char(byte[0] ^ 0x55);
      DefaultFileSystem().OpenFile(db.Path, TFileAccess::ReadWrite)->Write(byte.data(), 1, 380 + 4 * 512 + 100);
      if (inRun) db.Manager->BeginPageRuns(false);
      ZIXTakenPage before(db.Manager->GetPage(Session, 3, ptAnyPage, true));
      EXPECT_TRUE(PageHolds(before.Get(), 0));
      EXPECT_EQ(NativeErrorOf([&] { ZIXTakenPage page(db.Manager->GetPage(Session, 4, ptAnyPage, true)); }), 30446);
      ZIXTakenPage intact(db.Manager->GetPage(Session, 5, ptAnyPage, true));
      EXPECT_TRUE(PageHolds(intact.Get(), 0));
      if (inRun) db.Manager->EndPageRuns();
    }
}

// A lock on one byte of the file through a handle of its own, which
// excludes the page manager's handle as another process would.
class THeldByte {
 public:
  THeldByte(const std::string& path, int64_t offset)
      : FFile(DefaultFileSystem().OpenFile(path, TFileAccess::ReadWrite)) {
    if (!FFile->Lock(offset, 1, TLockMode::Exclusive)) throw std::runtime_error("byte already held");
  }

 private:
  std::unique_ptr<TFile> FFile;
};

TEST(DiskPageManager, HeldHeaderByteStopsOpenCommitAndAllocation) {
  TScratchDatabase db;
  CommitNewPages(*db.Manager, 1, 0);
  db.Reopen();
  TPinnedEnvironment pinned;
  TEnvironmentScope scope(pinned);
  THeldByte held(db.Path, 360);
  TZIXPage* page = nullptr;
  EXPECT_EQ(NativeErrorOf([&] { page = db.Manager->AddPage(Session, ptTableRecordPage); }), 20231);
  EXPECT_EQ(pinned.FSleeps.size(), 4500u);
  {
    ZIXTakenPage taken(db.Manager->GetPage(Session, 2, ptTableRecordPage, true));
    taken->SetIsDirty(true);
  }
  EXPECT_EQ(NativeErrorOf([&] { db.Manager->ApplyChanges(Session); }), 20213);
  db.Manager->CancelChanges(Session);
  EXPECT_EQ(pinned.FNow, 2 * 4500 * 20);
  EXPECT_EQ(NativeErrorOf([&] { db.Reopen(); }), 20230);
}

TEST(DiskPageManager, BehindAStubOnlyTheMovedHeaderByteBlocks) {
  TScratchDatabase db;
  CommitNewPages(*db.Manager, 2, 5);
  db.Manager.reset();
  const std::string stubbed = std::string(1000, 'S') + db.Bytes();
  DefaultFileSystem().CreateFile(db.Path, false)->Write(stubbed.data(), int64_t(stubbed.size()), 0);
  TPinnedEnvironment pinned;
  TEnvironmentScope scope(pinned);
  {
    THeldByte unrelated(db.Path, 360);
    db.Reopen();
    EXPECT_EQ(db.Manager->OffsetToFirstPage(), 1380);
    ZIXTakenPage page(db.Manager->GetPage(Session, 2, ptTableRecordPage, true));
    EXPECT_TRUE(PageHolds(page.Get(), 5));
    page.Put();
    db.Manager.reset();
  }
  THeldByte header(db.Path, 1360);
  EXPECT_EQ(NativeErrorOf([&] { db.Reopen(); }), 20230);
}

// --- Unjournaled builds --------------------------------------------------------

// The changed pages the session holds now.
int32_t ChangedPages(const TZIXDiskPageManager& manager) {
  const TZIXSessionPageInfo* pages = manager.SessionPages(Session);
  return pages ? pages->DirtyPages.Count() : 0;
}

// Adds count pages for the session, filled for round, and leaves them
// uncommitted; the most changed pages the session held meanwhile.
int32_t AddPages(TZIXDiskPageManager& manager, int32_t count, int32_t round, std::vector<int32_t>& pages) {
  int32_t mostHeld = 0;
  for (int32_t i = 0; i < count; ++i) {
    TZIXPage* page = manager.AddPage(Session, ptTableRecordPage);
    FillPage(page, round);
    pages.push_back(page->PageNo());
    manager.PutPage(page);
    mostHeld = std::max(mostHeld, ChangedPages(manager));
  }
  return mostHeld;
}

// Pages a build's session may hold here before it writes them.
constexpr int32_t BuildCacheCapacity = 24;

// A maintenance copy's new file: one transaction adds far more pages than
// the cache holds and changes a third of them again after they went to
// the file. The session never holds more than the cache's worth, the
// header says the file is unfinished until the seal, and the sealed file
// holds every page as last changed, each recorded in the map.
TEST(DiskPageManager, AnUnjournaledBuildHoldsNoMoreChangedPagesThanTheCache) {
  for (const TZIXPassword& password : {TZIXPassword{}, TZIXPassword{"secret", craBlowfish}}) {
    SCOPED_TRACE(password.Password);
    TScratchDatabase db(512, 8, password);
    db.Manager->SetCacheCapacity(BuildCacheCapacity);
    db.Manager->BeginUnjournaledBuild();
    std::vector<int32_t> pages;
    int32_t mostHeld = AddPages(*db.Manager, 400, 1, pages);
    for (size_t n = 0; n < pages.size(); n += 3) {
      ZIXTakenPage page(db.Manager->GetPage(Session, pages[n], ptTableRecordPage, true));
      EXPECT_TRUE(PageHolds(page.Get(), 1)) << pages[n];
      FillPage(page.Get(), 2);
      page->SetIsDirty(true);
      page.Put();
      mostHeld = std::max(mostHeld, ChangedPages(*db.Manager));
    }
    EXPECT_LE(mostHeld, BuildCacheCapacity);
    EXPECT_EQ(db.Header().WriteChangesState, ZIXWritingChangesState);
    db.Manager->ApplyChanges(Session);
    EXPECT_EQ(db.Header().WriteChangesState, ZIXWritingChangesState);
    db.Manager->SealUnjournaledBuild();
    EXPECT_EQ(db.Header().WriteChangesState, ZIXConsistentWriteState);
    EXPECT_FALSE(FileSystem().FileExists(db.Path + "-journal"));
    db.Reopen();
    EXPECT_FALSE(db.RepairNeeded);
    EXPECT_EQ(int64_t(db.Bytes().size()),
              db.Manager->OffsetToFirstPage() + int64_t(db.Header().TotalPageCount) * 512);
    for (size_t n = 0; n < pages.size(); ++n) {
      ZIXTakenPage page(db.Manager->GetPage(Session, pages[n], ptTableRecordPage, true));
      EXPECT_TRUE(PageHolds(page.Get(), n % 3 == 0 ? 2 : 1)) << pages[n];
      EXPECT_TRUE(db.Map().GetPageUsageFromPFS(pages[n])) << pages[n];
    }
  }
}

// A maintenance copy reads its source past the cache and fills new pages
// past it, and the pages the caches drop are kept with their buffers for
// the next ones read or added: a page read shows its own stored image, a
// page added to fill a fresh header whatever page its buffer held, and
// the sealed copy holds each page as filled, encrypted or not.
TEST(DiskPageManager, PagesReadAndFilledPastTheCacheShowOnlyTheirOwnBytes) {
  for (const TZIXPassword& password : {TZIXPassword{}, TZIXPassword{"secret", craBlowfish}}) {
    SCOPED_TRACE(password.Password);
    TScratchDatabase source(512, 8, password);
    source.Manager->SetCacheCapacity(BuildCacheCapacity);
    const std::vector<int32_t> sourcePages = CommitNewPages(*source.Manager, 200, 1);
    TScratchDatabase copy(512, 8, password);
    copy.Manager->SetCacheCapacity(BuildCacheCapacity);
    copy.Manager->BeginUnjournaledBuild();
    std::vector<int32_t> copyPages;
    source.Manager->BeginPageRuns();
    for (const int32_t sourcePageNo : sourcePages) {
      ZIXTakenPage read(source.Manager->GetPage(Session, sourcePageNo, ptTableRecordPage, true));
      EXPECT_TRUE(PageHolds(read.Get(), 1)) << sourcePageNo;
      ZIXTakenPage added(copy.Manager->AddPageToFill(Session, ptTableRecordPage));
      const uint8_t* header = added->PageHeader();
      EXPECT_EQ(GetPageHeaderType(header), ptTableRecordPage);
      EXPECT_EQ(GetPageHeaderNextPageNo(header), -1);
      EXPECT_EQ(GetPageHeaderObjectID(header), -1);
      EXPECT_TRUE(std::all_of(header + offsetof(TZIXDiskPageHeader, Reserved), header + ZIXDiskPageHeaderSize,
                              [](uint8_t byte) { return byte == 0; }));
      FillPage(added.Get(), 2);
      copyPages.push_back(added->PageNo());
    }
    source.Manager->EndPageRuns();
    copy.Manager->ApplyChanges(Session);
    copy.Manager->SealUnjournaledBuild();
    copy.Reopen();
    for (const int32_t pageNo : copyPages) {
      ZIXTakenPage page(copy.Manager->GetPage(Session, pageNo, ptTableRecordPage, true));
      EXPECT_TRUE(PageHolds(page.Get(), 2)) << pageNo;
    }
  }
}

// A build starts the pages it writes early on their way to the disk, so
// that the seal's sync does not wait for the whole file; those hints are
// no sync: until the seal the file says it is unfinished, a crash that
// loses what was not synced leaves it so, and once sealed a crash loses
// nothing.
TEST(DiskPageManager, AnUnjournaledBuildStartsItsEarlyWritesToDiskAndStillSyncsAtTheSeal) {
  for (const bool crashBeforeSeal : {true, false}) {
    SCOPED_TRACE(crashBeforeSeal);
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    TScratchDatabase db(512, 8);
    db.Manager->SetCacheCapacity(BuildCacheCapacity);
    db.Manager->BeginUnjournaledBuild();
    std::vector<int32_t> pages;
    faulty.LoseUnsyncedWrites(true, 7);
    faulty.SetCrashAction([] {});
    AddPages(*db.Manager, 400, 1, pages);
    EXPECT_GT(faulty.WriteBackCalls(), 0);
    if (!crashBeforeSeal) {
      db.Manager->ApplyChanges(Session);
      db.Manager->SealUnjournaledBuild();
    }
    faulty.Crash();
    faulty.Heal();
    db.Reopen();
    EXPECT_EQ(db.RepairNeeded, crashBeforeSeal);
    if (crashBeforeSeal) continue;
    for (int32_t pageNo : pages) {
      ZIXTakenPage page(db.Manager->GetPage(Session, pageNo, ptTableRecordPage, true));
      EXPECT_TRUE(PageHolds(page.Get(), 1)) << pageNo;
    }
  }
}

// A transaction of a build that wrote pages early cannot be taken back:
// its cancel, or a failed early write, leaves the file unfinished for
// good, and no later commit nor the seal says otherwise. A cancel before
// any early write takes the transaction back as ever.
TEST(DiskPageManager, AnUnjournaledBuildThatWroteEarlyStaysUnfinishedAfterACancelOrAFailure) {
  for (const bool failedWrite : {false, true}) {
    SCOPED_TRACE(failedWrite);
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    TScratchDatabase db;
    db.Manager->SetCacheCapacity(BuildCacheCapacity);
    db.Manager->BeginUnjournaledBuild();
    std::vector<int32_t> pages;
    AddPages(*db.Manager, 5, 1, pages);
    db.Manager->CancelChanges(Session);
    CommitNewPages(*db.Manager, 5, 1);
    if (failedWrite) {
      faulty.FailWritesAfter(0);
      EXPECT_EQ(NativeErrorOf([&] { AddPages(*db.Manager, 100, 2, pages); }), 10469);
      faulty.Heal();
    } else {
      AddPages(*db.Manager, 100, 2, pages);
    }
    db.Manager->CancelChanges(Session);
    EXPECT_EQ(NativeErrorOf([&] { CommitNewPages(*db.Manager, 1, 3); }), 20213);
    db.Manager->CancelChanges(Session);
    EXPECT_EQ(NativeErrorOf([&] { db.Manager->SealUnjournaledBuild(); }), 20213);
    EXPECT_EQ(db.Header().WriteChangesState, ZIXWritingChangesState);
    db.Reopen();
    EXPECT_TRUE(db.RepairNeeded);
  }
}

}  // namespace
