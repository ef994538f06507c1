/*
 * Tests the database's internal files. Transacted files keep their content, with a small header,
 * in a chain of typed pages; they are written through a session and kept or undone by ApplyChanges
 * and CancelChanges. Direct-access files are written in place at once and carry byte locks that
 * other processes see. The system directory records the start page of each listed file. The tests
 * check results three ways: the stored page images read straight from disk, the chain followed
 * through its next-page numbers, and an integrity report in which any used page no walker names
 * counts as a leak. Failures are checked by native error number through NativeErrorOf.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXInternalFiles.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/file/DiskDatabaseTestSupport.h"
#include "tests/engine/storage/file/IntegrityTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace {

constexpr uint16_t LargePage = 4096;
// The space a page gives to data once its 40 header bytes are taken: 4096 - 40 = 4056. Every chain
// length and mapped position below is worked out from it.
constexpr int32_t LargeData = LargePage - 40;
// The session number passed to every transacted call and commit in these tests.
constexpr int32_t System = -2;

// Deterministic bytes for a given size and seed. Different seeds give different contents, so a
// stale read cannot pass for a fresh one. For example, with seed 1 byte 0 is 7 and byte 1 is 38.
std::vector<uint8_t> Content(int32_t size, int32_t seed) {
  std::vector<uint8_t> bytes(size_t(size), 0);
  for (int32_t i = 0; i < size; ++i) bytes[size_t(i)] = uint8_t(i * 31 + seed * 7 + i / 251);
  return bytes;
}

std::vector<uint8_t> ReadAll(TZIXInternalDBTransactedAccessFile& file, int32_t size) {
  // Filled with 0xEE first, so any byte the read leaves untouched shows up as a mismatch.
  std::vector<uint8_t> bytes(size_t(size), 0xEE);
  file.ReadFile(System, bytes.data(), size, true);
  return bytes;
}

// The pages of the file's chain, followed in the stored bytes.
std::vector<int32_t> StoredChain(const TScratchDatabase& db, int32_t startPageNo) {
  // Reads page images from the file on disk rather than through the manager, so it sees only what
  // has been written out. The 1000-page cap ends the walk if the chain loops back on itself.
  std::vector<int32_t> pages;
  for (int32_t pageNo = startPageNo; pageNo != -1 && pages.size() < 1000;) {
    pages.push_back(pageNo);
    // A next-page number of -1 ends the chain.
    pageNo = GetPageHeaderNextPageNo(db.PageImage(pageNo).data());
  }
  return pages;
}

TZIXIntegrityReport CheckChain(TScratchDatabase& db, int32_t startPageNo) {
  // One walker claims exactly the chain's pages. A page the file still holds outside the chain is
  // reported as a leak, and a chain page that is marked free is reported as an error.
  TListWalker walker("file", StoredChain(db, startPageNo));
  return CheckDatabaseIntegrity(*db.Manager, {&walker});
}

// Another open of the database's file, multi-user, as another process
// would have it.
std::unique_ptr<TZIXDiskPageManager> OpenMultiUser(const TScratchDatabase& db) {
  auto manager = std::make_unique<TZIXDiskPageManager>();
  // Named flags make the positional arguments of OpenDatabase readable; multiUser is the one these
  // tests rely on.
  bool readOnly = false;
  bool repair = false;
  bool multiUser = true;
  manager->OpenDatabase(WideName(db.Path), {}, readOnly, repair, false, multiUser);
  return manager;
}

class TransactedFileTest : public ::testing::Test {
 protected:
  TransactedFileTest() {
    // Creating and committing here means every test starts from one committed, empty start page.
    File.CreateFile(System);
    Db.Manager->ApplyChanges(System);
  }

  TScratchDatabase Db{LargePage, 8};
  // Declared after Db because members are built in declaration order, and the file is bound to
  // *Db.Manager, which must already exist.
  TZIXInternalDBTransactedAccessFile File{*Db.Manager, ptTableMetaDataPage};
};

TEST_F(TransactedFileTest, NewFileIsOneEmptyPage) {
  int32_t size = -1;
  int32_t decompressed = -1;
  TZIXCompressionAlgorithm algorithm = acaPPM;
  bool changed = true;
  File.GetFileSize(System, size, decompressed, algorithm, changed, true);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(decompressed, 0);
  EXPECT_EQ(algorithm, acaNone);
  EXPECT_EQ(File.GetSize(System), 0);
  EXPECT_EQ(StoredChain(Db, File.StartPageNo()).size(), 1u);
  const std::string image = Db.PageImage(File.StartPageNo());
  // Byte 40 is the first byte of the page's data area.
  EXPECT_EQ(uint8_t(image[40]), 10);
  EXPECT_EQ(GetPageHeaderType(image.data()), ptTableMetaDataPage);
  // A second CreateFile on a file that is already open raises 30383.
  EXPECT_EQ(NativeErrorOf([&] { File.CreateFile(System); }), 30383);
}

TEST_F(TransactedFileTest, FiveThousandBytesTakeTwoPagesAndReadBack) {
  const std::vector<uint8_t> content = Content(5000, 1);
  File.WriteFile(System, content.data(), 5000, acaNone, 0);
  Db.Manager->ApplyChanges(System);
  // 5000 bytes plus the file's header come to more than 4056 but less than 8112, so two pages.
  EXPECT_EQ(GetPageCountForDataSize(5000, LargeData), 2);
  EXPECT_EQ(StoredChain(Db, File.StartPageNo()).size(), 2u);
  EXPECT_NE(File.GoToPage(System, 1), -1);
  // Index 2 lies past a two-page chain, so GoToPage raises 20300 instead of returning -1.
  EXPECT_EQ(NativeErrorOf([&] { File.GoToPage(System, 2); }), 20300);
  Db.Reopen();
  TZIXInternalDBTransactedAccessFile reopened(*Db.Manager, ptTableMetaDataPage);
  reopened.OpenFile(File.StartPageNo());
  EXPECT_EQ(ReadAll(reopened, 5000), content);
  std::vector<uint8_t> buffer(5001, 0x5A);
  // The read asks for one byte more than is stored, raises 30387, and the next check shows it
  // copied nothing into the buffer.
  EXPECT_EQ(NativeErrorOf([&] { reopened.ReadFile(System, buffer.data(), 5001, true); }), 30387);
  EXPECT_EQ(buffer, std::vector<uint8_t>(5001, 0x5A));
  // The stored bytes follow the header on the first page and fill the next.
  const std::string first = Db.PageImage(reopened.StartPageNo());
  // Content begins at page byte 50. The stored size sits as an int32 at byte 41, just after byte
  // 40.
  EXPECT_EQ(uint8_t(first[50]), content[0]);
  EXPECT_EQ(LoadValue<int32_t>(first.data() + 41), 5000);
}

// The ways a reader takes a file's content: the read alone, a size check
// just before it, or the read of a whole file that takes the start page once.
enum class TReadWay { ReadAlone, SizeCheckFirst, Whole };

// Two multi-user opens of one file, as two processes: what one commits the
// other reads, whichever call synchronised the start page, on one page and
// across two.
TEST_F(TransactedFileTest, AReadSeesWhatAnotherOpenCommittedWhicheverCallSynchronisedTheStartPage) {
  const int32_t start = File.StartPageNo();
  // Closes the single-user open so that two multi-user opens can share the file, as two processes
  // would.
  Db.Manager.reset();
  auto open = [&] { return OpenMultiUser(Db); };
  std::unique_ptr<TZIXDiskPageManager> writerManager = open(), readerManager = open();
  TZIXInternalDBTransactedAccessFile writer(*writerManager, ptTableMetaDataPage);
  TZIXInternalDBTransactedAccessFile reader(*readerManager, ptTableMetaDataPage);
  writer.OpenFile(start);
  reader.OpenFile(start);
  int32_t seed = 0;
  // 100 bytes stays within the start page; 5000 spans two pages.
  for (const int32_t size : {100, 5000}) {
    for (const TReadWay way : {TReadWay::ReadAlone, TReadWay::SizeCheckFirst, TReadWay::Whole}) {
      SCOPED_TRACE(testing::Message() << size << " bytes, way " << int(way));
      // The seed advances twice each round, so every commit writes content that differs from all
      // earlier rounds.
      const std::vector<uint8_t> before = Content(size, ++seed), after = Content(size, ++seed);
      writer.WriteFile(System, before.data(), size, acaNone, 0);
      writerManager->ApplyChanges(System);
      // This read makes the reader take the start page with the "before" content. The read after
      // the next commit must then notice that the page changed rather than serve what it already
      // holds.
      ASSERT_EQ(ReadAll(reader, size), before);
      writer.WriteFile(System, after.data(), size, acaNone, 0);
      writerManager->ApplyChanges(System);
      std::vector<uint8_t> read(size_t(size), 0xEE);
      if (way == TReadWay::SizeCheckFirst) {
        int32_t stored = 0, decompressed = 0;
        TZIXCompressionAlgorithm algorithm = acaPPM;
        bool changed = false;
        reader.GetFileSize(System, stored, decompressed, algorithm, changed, true);
        // After another open's commit, the size check reports changed and the new decompressed
        // size. The following ReadFile is told, through its last argument, that the check was
        // made.
        EXPECT_TRUE(changed);
        EXPECT_EQ(decompressed, size);
      }
      if (way == TReadWay::Whole)
        EXPECT_TRUE(reader.ReadWholeFile(System, read.data(), size));
      else
        reader.ReadFile(System, read.data(), size, true, way == TReadWay::SizeCheckFirst);
      EXPECT_EQ(read, after);
    }
  }
}

// A whole read of a content shorter than asked for reads nothing; one of a
// plain or compressed content across pages reads what was written.
TEST_F(TransactedFileTest, WholeReadTakesTheContentOrRefusesAShortOne) {
  std::vector<uint8_t> repetitive(5000);
  // Built from one 14-character phrase so that zlib compresses it well.
  for (size_t i = 0; i < repetitive.size(); ++i) repetitive[i] = uint8_t("internal file "[i % 14]);
  const struct {
    std::vector<uint8_t> Content;
    TZIXCompressionAlgorithm Algorithm;
  } cases[] = {{Content(100, 1), acaNone}, {Content(5000, 2), acaNone}, {repetitive, acaZLIB}};
  for (const auto& c : cases) {
    const int32_t size = int32_t(c.Content.size());
    SCOPED_TRACE(testing::Message() << size << " bytes, algorithm " << int(c.Algorithm));
    File.WriteFile(System, c.Content.data(), size, c.Algorithm, 6);
    Db.Manager->ApplyChanges(System);
    std::vector<uint8_t> read(size_t(size) + 1, 0x5A);
    // A whole read that asks for one byte more than the content returns false and writes nothing,
    // which the next check shows by the buffer still being all 0x5A.
    EXPECT_FALSE(File.ReadWholeFile(System, read.data(), size + 1));
    EXPECT_EQ(read, std::vector<uint8_t>(read.size(), 0x5A));
    EXPECT_TRUE(File.ReadWholeFile(System, read.data(), size));
    // Drops the extra byte that the successful read left as 0x5A.
    read.pop_back();
    EXPECT_EQ(read, c.Content);
  }
}

TEST_F(TransactedFileTest, CompressedContentStoresFewerBytes) {
  std::vector<uint8_t> content(5000);
  for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t("internal file "[i % 14]);
  // Each algorithm rewrites the same uncommitted file, so every pass replaces the previous one
  // within the session.
  for (TZIXCompressionAlgorithm algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    File.WriteFile(System, content.data(), 5000, algorithm, 6);
    int32_t size = 0;
    int32_t decompressed = 0;
    TZIXCompressionAlgorithm stored = acaNone;
    bool changed = false;
    File.GetFileSize(System, size, decompressed, stored, changed, true);
    EXPECT_EQ(stored, algorithm);
    EXPECT_EQ(decompressed, 5000);
    // The stored size is the compressed one; GetSize and the reads report and return the 5000
    // decompressed bytes.
    EXPECT_LT(size, 5000);
    EXPECT_EQ(File.GetSize(System), 5000);
    EXPECT_EQ(ReadAll(File, 5000), content);
    std::vector<uint8_t> head(100);
    File.ReadFile(System, head.data(), 100, true);
    // A 100-byte read from the front of compressed content returns the first 100 original bytes.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), content.begin()));
  }
  Db.Manager->ApplyChanges(System);
  // The rewrites with different algorithms left no pages outside the chain.
  EXPECT_TRUE(CheckChain(Db, File.StartPageNo()).IsClean());
}

TEST_F(TransactedFileTest, DamagedCompressedContentRaises) {
  const std::vector<uint8_t> content = Content(3000, 2);
  File.WriteFile(System, content.data(), 3000, acaZLIB, 6);
  ZIXTakenPage page(Db.Manager->GetPage(System, File.StartPageNo(), ptTableMetaDataPage, true));
  // Data offset 10 is page byte 50, where the stored content begins, so this corrupts the first 50
  // compressed bytes.
  for (int32_t i = 10; i < 60; ++i) page->PageData()[i] ^= 0x55;
  page.Put();
  std::vector<uint8_t> buffer(3000);
  // Decompressing the damaged stream raises 20189.
  EXPECT_EQ(NativeErrorOf([&] { File.ReadFile(System, buffer.data(), 3000, true); }), 20189);
  // Throws away the damaged page so the fixture's database is left as it was committed.
  Db.Manager->CancelChanges(System);
}

TEST_F(TransactedFileTest, RolledBackRewriteLeavesTheOldContent) {
  const std::vector<uint8_t> old = Content(6000, 3);
  File.WriteFile(System, old.data(), 6000, acaNone, 0);
  Db.Manager->ApplyChanges(System);
  const std::vector<uint8_t> rewrite = Content(20000, 4);
  File.WriteFile(System, rewrite.data(), 20000, acaNone, 0);
  // Within the session, the uncommitted 20000-byte rewrite is what the file reads.
  EXPECT_EQ(ReadAll(File, 20000), rewrite);
  Db.Manager->CancelChanges(System);
  // After cancelling, the size and content are the committed 6000 bytes. The clean report below
  // shows that the pages added for the rewrite were not kept as used.
  EXPECT_EQ(File.GetSize(System), 6000);
  EXPECT_EQ(ReadAll(File, 6000), old);
  EXPECT_TRUE(CheckChain(Db, File.StartPageNo()).IsClean()) << CheckChain(Db, File.StartPageNo()).Text();
}

TEST_F(TransactedFileTest, ShrinkFreesTheTailAtCommit) {
  // 9 × 4056 = 36504 bytes of content plus the file's header overflow nine data areas, so the
  // chain has 10 pages.
  const std::vector<uint8_t> large = Content(9 * LargeData, 5);
  File.WriteFile(System, large.data(), int32_t(large.size()), acaNone, 0);
  Db.Manager->ApplyChanges(System);
  ASSERT_EQ(StoredChain(Db, File.StartPageNo()).size(), 10u);
  const std::vector<uint8_t> small = Content(100, 6);
  File.WriteFile(System, small.data(), 100, acaNone, 0);
  Db.Manager->ApplyChanges(System);
  // Shrinking to 100 bytes and committing cuts the chain to the start page. The clean report then
  // shows that the nine tail pages were freed rather than leaked.
  EXPECT_EQ(StoredChain(Db, File.StartPageNo()).size(), 1u);
  const TZIXIntegrityReport report = CheckChain(Db, File.StartPageNo());
  EXPECT_TRUE(report.IsClean()) << report.Text();
  // Growing again links new pages and reads back whole.
  File.WriteFile(System, large.data(), int32_t(large.size()), acaNone, 0);
  Db.Manager->ApplyChanges(System);
  EXPECT_EQ(ReadAll(File, int32_t(large.size())), large);
  EXPECT_TRUE(CheckChain(Db, File.StartPageNo()).IsClean());
}

TEST_F(TransactedFileTest, RolledBackShrinkLeavesTheChainWhole) {
  const std::vector<uint8_t> large = Content(9 * LargeData, 7);
  File.WriteFile(System, large.data(), int32_t(large.size()), acaNone, 0);
  Db.Manager->ApplyChanges(System);
  const std::vector<int32_t> chain = StoredChain(Db, File.StartPageNo());
  // Size zero would drop every page after the start page, but the cancel must restore the whole
  // chain.
  File.SetFileSize(System, 0, 0, acaNone);
  Db.Manager->CancelChanges(System);
  EXPECT_EQ(StoredChain(Db, File.StartPageNo()), chain);
  // Index 9 still leads to the last of the ten pages.
  EXPECT_EQ(File.GoToPage(System, 9), chain.back());
  EXPECT_EQ(ReadAll(File, int32_t(large.size())), large);
  EXPECT_TRUE(CheckChain(Db, File.StartPageNo()).IsClean());
}

TEST_F(TransactedFileTest, TailLeftLinkedByAnOlderWriterIsFreedOnGrowth) {
  // A chain of three pages whose header says one page: what a writer that
  // never cut its chain leaves behind.
  const std::vector<uint8_t> content = Content(2 * LargeData, 8);
  // 2 × 4056 bytes plus the file's header come to three pages.
  File.WriteFile(System, content.data(), int32_t(content.size()), acaNone, 0);
  {
    ZIXTakenPage start(Db.Manager->GetPage(System, File.StartPageNo(), ptTableMetaDataPage, true));
    start->SetIsDirty(true);
    // Data offset 1 is page byte 41, where the size is kept. Storing 10 makes the header describe
    // one page while the chain still links three.
    StoreValue<int32_t>(start->PageData() + 1, 10);
  }
  Db.Manager->ApplyChanges(System);
  // Rewriting the same content must reuse or free the stale tail. The clean report shows no page
  // left used outside the chain.
  File.WriteFile(System, content.data(), int32_t(content.size()), acaNone, 0);
  Db.Manager->ApplyChanges(System);
  EXPECT_EQ(ReadAll(File, int32_t(content.size())), content);
  const TZIXIntegrityReport report = CheckChain(Db, File.StartPageNo());
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

TEST_F(TransactedFileTest, LoopedChainStopsAWalkAndReleasesNothing) {
  const std::vector<uint8_t> content = Content(3 * LargeData, 9);
  File.WriteFile(System, content.data(), int32_t(content.size()), acaNone, 0);
  Db.Manager->ApplyChanges(System);
  const std::vector<int32_t> chain = StoredChain(Db, File.StartPageNo());
  {
    ZIXTakenPage last(Db.Manager->GetPage(System, chain.back(), ptTableMetaDataPage, true));
    last->SetIsDirty(true);
    // Pointing the last page back at the second page turns the chain into a loop.
    SetPageHeaderNextPageNo(last->PageHeader(), chain[1]);
  }
  // Walking the loop raises 20300. RemovedPageNumbers stays empty, showing that no page was queued
  // for release before the loop was found.
  EXPECT_EQ(NativeErrorOf([&] { File.SetFileSize(System, 0, 0, acaNone); }), 20300);
  EXPECT_EQ(Db.Manager->SessionPages(System)->RemovedPageNumbers.ItemCount, 0);
  TZIXInternalDBTransactedAccessFile deleted(*Db.Manager, ptTableMetaDataPage);
  EXPECT_EQ(NativeErrorOf([&] { deleted.DeleteFile(System, File.StartPageNo()); }), 20300);
  EXPECT_EQ(Db.Manager->SessionPages(System)->RemovedPageNumbers.ItemCount, 0);
  // Discards the looped page so the database is not left with a cyclic chain.
  Db.Manager->CancelChanges(System);
}

TEST_F(TransactedFileTest, DeleteReleasesEveryPageAtCommit) {
  const std::vector<uint8_t> content = Content(4 * LargeData, 10);
  File.WriteFile(System, content.data(), int32_t(content.size()), acaNone, 0);
  Db.Manager->ApplyChanges(System);
  File.DeleteFile(System, File.StartPageNo());
  EXPECT_FALSE(File.IsOpened());
  Db.Manager->ApplyChanges(System);
  // With no walkers, any page still in use after the delete would show as a leak, so a clean
  // report means every page was freed.
  const TZIXIntegrityReport report = CheckDatabaseIntegrity(*Db.Manager, {});
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

TEST_F(TransactedFileTest, InitFileHeaderResetsTheStartPage) {
  const std::vector<uint8_t> content = Content(100, 11);
  File.WriteFile(System, content.data(), 100, acaNone, 0);
  // Resets the start page's header so the size reads as zero; the cancel below undoes it.
  File.InitFileHeader(System);
  EXPECT_EQ(File.GetSize(System), 0);
  TZIXInternalDBTransactedAccessFile closed(*Db.Manager, ptTableMetaDataPage);
  // On a file that was never opened, InitFileHeader raises 20301. That raise leaves
  // IgnoreCRCErrors off.
  EXPECT_EQ(NativeErrorOf([&] { closed.InitFileHeader(System); }), 20301);
  EXPECT_FALSE(Db.Manager->IgnoreCRCErrors());
  Db.Manager->CancelChanges(System);
}

TEST(InternalFileTest, ClosedFilesRaiseWithTheOperation) {
  TScratchDatabase db;
  TZIXInternalDBTransactedAccessFile transacted(*db.Manager, ptTableListPage);
  TZIXInternalDBDirectAccessFile direct(*db.Manager, ptActiveSessionListPage);
  uint8_t byte = 0;
  // Every call on an unopened file raises: 30389 for the transacted kind and 20156 for the direct
  // kind.
  const std::vector<std::pair<std::function<void()>, int32_t>> cases = {
      {[&] { transacted.GetSize(System); }, 30389},
      {[&] { transacted.SetFileSize(System, 1, 1, acaNone); }, 30389},
      {[&] { transacted.ReadFile(System, &byte, 1, true); }, 30389},
      {[&] { transacted.WriteFile(System, &byte, 1, acaNone, 0); }, 30389},
      {[&] { transacted.LockFile(); }, 30389},
      {[&] { transacted.UnlockFile(); }, 30389},
      {[&] { direct.GetSize(); }, 20156},
      {[&] { direct.ReadBuffer(&byte, 1, 0); }, 20156},
      {[&] { direct.WriteBuffer(&byte, 1, 0); }, 20156},
      {[&] { direct.LockFile(); }, 20156},
      {[&] { direct.UnlockFile(); }, 20156},
      {[&] { direct.LockByte(0); }, 20156},
      {[&] { direct.UnlockByte(0); }, 20156},
      {[&] { direct.IsByteLocked(0); }, 20156},
      {[&] { direct.IsRegionLocked(0, 1); }, 20156},
  };
  // The index printed on failure identifies which case failed.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(NativeErrorOf(cases[i].first), cases[i].second) << i;
}

// ---------------------------------------------------------------- direct access

TEST(DirectAccessMappingTest, PositionsMapAsEveryProcessLocks) {
  struct TCase {
    int64_t Position;
    int32_t PageIndex;
    int32_t DataOffset;
  };
  // A position is shifted by 10 before it is split into a page index and a data offset. For
  // example, 4047 + 10 = 4057 gives page 1, offset 1. When the shifted value is an exact multiple
  // of 4056, as at 4046 or 8102, the table expects offset 0 of the earlier page.
  const TCase cases[] = {{0, 0, 10},
                         {LargeData - 11, 0, LargeData - 1},
                         {LargeData - 10, 0, 0},
                         {LargeData - 9, 1, 1},
                         {2 * LargeData - 11, 1, LargeData - 1},
                         {2 * LargeData - 10, 1, 0},
                         {2 * LargeData - 9, 2, 1}};
  for (const TCase& c : cases) {
    int32_t pageIndex = -1;
    int32_t dataOffset = -1;
    GetPageNoAndOffsetForPosition(c.Position, LargeData, pageIndex, dataOffset);
    EXPECT_EQ(pageIndex, c.PageIndex) << c.Position;
    EXPECT_EQ(dataOffset, c.DataOffset) << c.Position;
  }
}

class DirectFileTest : public ::testing::Test {
 protected:
  // A committed direct-access file of size bytes.
  int32_t Create(int32_t size, TScratchDatabase& db) {
    // The file object goes out of scope once it is committed; tests reopen the file by its start
    // page.
    TZIXInternalDBDirectAccessFile file(*db.Manager, ptTableLocksPage);
    file.CreateFile(size);
    db.Manager->ApplyChanges(System);
    return file.StartPageNo();
  }

  TScratchDatabase Db{LargePage, 8};
};

TEST_F(DirectFileTest, FiveHundredBytesFillOnePage) {
  const int32_t start = Create(500, Db);
  TZIXInternalDBDirectAccessFile file(*Db.Manager, ptTableLocksPage);
  file.OpenFile(start);
  EXPECT_EQ(file.FilePages(), std::vector<int32_t>{start});
  // FileSize is the capacity of the one page, 4056 - 10 = 4046 bytes. GetSize is the 500 bytes
  // asked for.
  EXPECT_EQ(file.FileSize(), LargeData - 10);
  EXPECT_EQ(file.GetSize(), 500);
  const uint8_t two[2] = {1, 2};
  // Two bytes at position 499 would run past the size of 500, so the write raises 20158.
  EXPECT_EQ(NativeErrorOf([&] { file.WriteBuffer(two, 2, 499); }), 20158);
  const std::vector<uint8_t> content = Content(500, 12);
  file.WriteBuffer(content.data(), 500, 0);
  // Written in place at once: the stored page holds the bytes without a
  // commit.
  const std::string image = Db.PageImage(start);
  // Page bytes 50 and 549 hold positions 0 and 499, which shows the 10-byte shift on the first
  // page.
  EXPECT_EQ(uint8_t(image[50]), content[0]);
  EXPECT_EQ(uint8_t(image[549]), content[499]);
  std::vector<uint8_t> back(500);
  file.ReadBuffer(back.data(), 500, 0);
  EXPECT_EQ(back, content);
  EXPECT_EQ(NativeErrorOf([&] { file.CreateFile(10); }), 20157);
  // Position 4056 lies past this one-page file's capacity of 4046, so locking it raises 20159.
  EXPECT_EQ(NativeErrorOf([&] { file.LockByte(LargeData); }), 20159);
}

TEST_F(DirectFileTest, BytesAcrossPagesLieWhereTheMappingSays) {
  const int32_t size = 3 * LargeData;
  const int32_t start = Create(size, Db);
  TZIXInternalDBDirectAccessFile file(*Db.Manager, ptTableLocksPage);
  file.OpenFile(start);
  // 3 × 4056 bytes plus the 10-byte shift need a fourth page.
  ASSERT_EQ(file.FilePages().size(), 4u);
  EXPECT_EQ(file.FileSize(), size);
  const std::vector<uint8_t> content = Content(3000, 13);
  // The 3000 bytes run from 1500 bytes before the first page boundary into the second page.
  const int32_t position = LargeData - 1500;
  file.WriteBuffer(content.data(), 3000, position);
  std::vector<uint8_t> back(3000);
  file.ReadBuffer(back.data(), 3000, position);
  EXPECT_EQ(back, content);
  const std::string bytes = Db.Bytes();
  for (int32_t i = 0; i < 3000; i += 7) {
    int32_t pageNo = 0;
    uint16_t pageOffset = 0;
    file.InternalSeek(position + i, pageNo, pageOffset);
    if (pageOffset == 40) continue;  // the header-byte quirk: reads and writes run on past it
    // InternalSeek gives the page number and in-page offset, so the stored byte sits at the first
    // page's offset plus pageNo whole pages.
    EXPECT_EQ(uint8_t(bytes[size_t(ZIXStandardOffsetToFirstPage + int64_t(pageNo) * LargePage + pageOffset)]),
              content[size_t(i)])
        << i;
  }
}

TEST(DirectFileEncryptionTest, PagesAreStoredInTheClear) {
  // With a password set, the test still finds the direct file's written text in the raw bytes of
  // the file.
  TScratchDatabase db(512, 8, TZIXPassword{"secret", craBlowfish});
  TZIXInternalDBDirectAccessFile file(*db.Manager, ptActiveSessionListPage);
  file.CreateFile(300);
  db.Manager->ApplyChanges(System);
  file.OpenFile(file.StartPageNo());
  EXPECT_EQ(file.GetSize(), 300);
  const std::string text = "stored as it stands";
  file.WriteBuffer(text.data(), int32_t(text.size()), 0);
  EXPECT_NE(db.Bytes().find(text), std::string::npos);
}

TEST_F(DirectFileTest, RegionAcrossAPageSeesAChildsLockOnItsLastByte) {
  const int32_t start = Create(3 * LargeData, Db);
  Db.Manager.reset();
  auto open = [&] { return OpenMultiUser(Db); };
  // The region from first to last crosses from page 0 into page 1. Only last is locked, by the
  // child.
  const int32_t first = LargeData - 200;
  const int32_t last = LargeData + 300;
  TChildProcess child([&](TChildProcess& self) {
    auto manager = open();
    TZIXInternalDBDirectAccessFile file(*manager, ptTableLocksPage);
    file.OpenFile(start);
    // The child sends the result of its lock, then blocks in Receive so that it keeps the lock
    // until the parent sends 'x'.
    self.Send(file.LockByte(last));
    self.Receive();
  });
  ASSERT_TRUE(child.ReceiveAnswer());
  auto manager = open();
  TZIXInternalDBDirectAccessFile file(*manager, ptTableLocksPage);
  file.OpenFile(start);
  // Including last, the region is locked; one byte shorter, it is not. The test then shows the
  // lock is per byte: last is refused, and last - 1 can be taken and released.
  EXPECT_TRUE(file.IsRegionLocked(first, last - first + 1));
  EXPECT_FALSE(file.IsRegionLocked(first, last - first));
  EXPECT_TRUE(file.IsByteLocked(last));
  EXPECT_FALSE(file.LockByte(last));
  EXPECT_TRUE(file.LockByte(last - 1));
  EXPECT_TRUE(file.UnlockByte(last - 1));
  child.Send('x');
  EXPECT_EQ(child.WaitForExit(), 0);
  // The child's lock went away when the child exited.
  EXPECT_FALSE(file.IsRegionLocked(first, last - first + 1));
}

TEST_F(DirectFileTest, DeleteReleasesEveryPageAtCommit) {
  const int32_t start = Create(2 * LargeData, Db);
  TZIXInternalDBDirectAccessFile file(*Db.Manager, ptTableLocksPage);
  file.DeleteFile(start);
  EXPECT_FALSE(file.IsOpened());
  Db.Manager->ApplyChanges(System);
  const TZIXIntegrityReport report = CheckDatabaseIntegrity(*Db.Manager, {});
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

TEST_F(DirectFileTest, ChainShorterThanItsSizeRaisesInsteadOfReadingShort) {
  const int32_t start = Create(3 * LargeData, Db);
  TZIXInternalDBDirectAccessFile file(*Db.Manager, ptTableLocksPage);
  file.OpenFile(start);
  const int32_t second = file.FilePages()[1];
  const uint8_t end[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Four 0xFF bytes written into the second page end the chain there, as the two-page FilePages
  // below shows.
  Db.Manager->WritePageRegion(end, second, 10, 4);
  std::vector<uint8_t> buffer(200);
  // An object that read the list before the damage walks into the end.
  EXPECT_EQ(NativeErrorOf([&] { file.ReadBuffer(buffer.data(), 200, 2 * LargeData - 100); }), 20159);
  // Reopening reads the damaged chain, so positions past its two pages raise, while a read inside
  // them succeeds.
  file.OpenFile(start);
  EXPECT_EQ(file.FilePages().size(), 2u);
  EXPECT_EQ(NativeErrorOf([&] { file.IsByteLocked(2 * LargeData + 5); }), 20159);
  EXPECT_EQ(NativeErrorOf([&] { file.ReadBuffer(buffer.data(), 10, 2 * LargeData + 5); }), 20159);
  file.ReadBuffer(buffer.data(), 200, LargeData);
}

TEST_F(DirectFileTest, WrongPageTypeRaises) {
  const int32_t start = Create(100, Db);
  TZIXInternalDBDirectAccessFile file(*Db.Manager, ptActiveSessionListPage);
  // Opening a start page of another page type raises 20155.
  EXPECT_EQ(NativeErrorOf([&] { file.OpenFile(start); }), 20155);
}

// ---------------------------------------------------------------- system directory

TEST(SystemDirectoryTest, NewDirectoryListsSessionsAndTables) {
  TScratchDatabase db(LargePage, 8);
  TZIXSystemDirectory directory(*db.Manager);
  directory.CreateDirectory();
  // The directory always starts at page 2.
  EXPECT_EQ(directory.Handle().StartPageNo(), 2);
  directory.CreateFile(dbftActiveSessionsList, 3);
  directory.CreateFile(dbftTablesList, 4);
  directory.SaveDirectory();
  db.Manager->ApplyChanges(System);
  db.Reopen();
  TZIXSystemDirectory loaded(*db.Manager);
  loaded.LoadDirectory();
  // The two entries come to 10 bytes of directory content.
  EXPECT_EQ(loaded.Handle().GetSize(System), 10);
  EXPECT_EQ(loaded.GetFileFirstPageNo(dbftActiveSessionsList), 3);
  EXPECT_EQ(loaded.GetFileFirstPageNo(dbftTablesList), 4);
  // A file type the directory does not list reports -1.
  EXPECT_EQ(loaded.GetFileFirstPageNo(dbftUnknown), -1);
  const std::string image = db.PageImage(2);
  EXPECT_EQ(image.substr(50, 10), std::string("\x02\x03\0\0\0\x01\x04\0\0\0", 10));
}

TEST(SystemDirectoryTest, PageTwoTakenRaises) {
  TScratchDatabase db;
  ZIXTakenPage taken(db.Manager->AddPage(System, ptTableRecordPage));
  // Adding a record page first makes it take page 2, which the directory needs.
  ASSERT_EQ(taken->PageNo(), 2);
  taken.Put();
  TZIXSystemDirectory directory(*db.Manager);
  // With page 2 already in use, creating the directory raises 30392.
  EXPECT_EQ(NativeErrorOf([&] { directory.CreateDirectory(); }), 30392);
  db.Manager->CancelChanges(System);
}

}  // namespace
