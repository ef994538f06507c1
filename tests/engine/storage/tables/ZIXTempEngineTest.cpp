/*
 * Tests the temporary storage. TZIXTemporaryRecordManager keeps fixed-size records, numbered by
 * 48-bit IDs, in a memory array up to a limit and appends the rest through a buffer to a file.
 * TZIXTemporaryPageManager keeps numbered pages in memory up to a limit and the rest in a file
 * written at ApplyChanges. TZIXTemporaryBLOBFile appends entries that each start with a
 * descriptor. Each limit is a tenth of the free memory the pinned environment reports. The faulty
 * file system counts opens and writes and fails them on demand, so fixtures set free memory before
 * building a manager and check file use afterwards.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <random>
#include <vector>

#include "engine/storage/btree/ZIXBTreePageIndex.h"
#include "engine/storage/tables/ZIXTempEngine.h"
#include "engine/values/ZIXArrayGrowth.h"
#include "engine/values/ZIXUnaligned.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/os/PinnedEnvironment.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

constexpr int32_t Session = 0;
constexpr int64_t KB = 1024;
constexpr int64_t MB = 1024 * KB;
constexpr int64_t GB = 1024 * MB;

// Pins the free memory the managers size themselves by, and counts the
// files they make.
struct TemporaryStore : ::testing::Test {
  // Members are built in declaration order and destroyed in reverse, so each scope is installed
  // after its object exists and removed before the object goes away.
  TPinnedEnvironment environment;
  TEnvironmentScope environmentScope{environment};
  TFaultyFileSystem files;
  TFileSystemScope fileScope{files};

  void SetFreeMemory(int64_t bytes) { environment.SetAvailableMemory(uint64_t(bytes)); }
};

// ------------------------------------------------------------------- limits

TEST(TemporaryLimits, StayInRangeForEveryMemoryAndRecordSize) {
  for (int64_t freeMemory : {int64_t(0), MB, 8 * MB, 100 * MB, GB, 4 * GB, 21 * GB, 64 * GB, 1024 * GB}) {
    int64_t pages = TZIXTemporaryPageManager::MaxMemoryPageCountFor(freeMemory);
    // A tenth of free memory in 4096-byte pages: 1 MB gives 104857 / 4096 = 25 pages.
    EXPECT_EQ(pages, freeMemory / 10 / 4096) << freeMemory;
    for (int32_t recordSize : {1, 2, 7, 100, 4096, 65535, 100000}) {
      int64_t records = TZIXTemporaryRecordManager::MaxCachedRecordCountFor(freeMemory, recordSize);
      ASSERT_GE(records, 0);
      // The record cache is also capped in bytes by ZIXMaxMemoryBlockSize, whatever the memory.
      ASSERT_LE(records * recordSize, ZIXMaxMemoryBlockSize) << freeMemory << " / " << recordSize;
      ASSERT_LE(records, freeMemory / 10 / recordSize);
      // Below the block limit the share of memory is the limit itself.
      if (freeMemory / 10 <= ZIXMaxMemoryBlockSize) {
        ASSERT_EQ(records, freeMemory / 10 / recordSize) << freeMemory << " / " << recordSize;
      }
    }
  }
  // Negative free memory gives no pages rather than a negative count.
  EXPECT_EQ(TZIXTemporaryPageManager::MaxMemoryPageCountFor(-5), 0);
  // With unlimited memory and 1-byte records the byte cap alone decides: the count equals
  // ZIXMaxMemoryBlockSize.
  EXPECT_EQ(TZIXTemporaryRecordManager::MaxCachedRecordCountFor(INT64_MAX, 1), ZIXMaxMemoryBlockSize);
}

TEST_F(TemporaryStore, ManagersTakeTheirLimitsFromTheFreeMemory) {
  for (int64_t freeMemory : {MB, 64 * GB, 1024 * GB}) {
    SetFreeMemory(freeMemory);
    TZIXTemporaryPageManager pages(false);
    // The manager reads free memory when it is built, so SetFreeMemory has to come first.
    EXPECT_EQ(pages.MaxMemoryPageCount(), freeMemory / 10 / 4096);
    for (int32_t recordSize : {1, 100000}) {
      for (bool disable : {false, true}) {
        // The arguments are record size, records per page, growth step and whether temporary files
        // are disabled.
        TZIXTemporaryRecordManager records(recordSize, 10, 1000, disable);
        EXPECT_EQ(records.PageSize(), 10 * recordSize);
        EXPECT_GE(records.MaxCachedRecordCount(), 0);
        EXPECT_LE(int64_t(records.MaxAllocatedRecordCount()) * recordSize, ZIXMaxMemoryBlockSize);
        if (!disable) {
          // With files allowed, the array never outgrows the cache limit; with files disabled it
          // may, as the disabled-files test shows.
          EXPECT_LE(records.MaxAllocatedRecordCount(), records.MaxCachedRecordCount());
        }
      }
    }
  }
  // Zero records per page and a zero step fall back to one record per page and
  // ZIXTemporaryAllocRecordsBy.
  TZIXTemporaryRecordManager single(64, 0, 0, false);
  EXPECT_EQ(single.RecordsPerPage(), 1);
  EXPECT_EQ(single.AllocRecordsBy(), ZIXTemporaryAllocRecordsBy);
  // A record size of 0 is refused with native error 10124.
  EXPECT_EQ(NativeErrorOf([] { TZIXTemporaryRecordManager none(0, 10, 10, false); }), 10124);
  // None of these managers opened a file, since none stored anything.
  EXPECT_EQ(files.Opens(), 0) << "no file before one is needed";
}

// ----------------------------------------------------------------- records

constexpr int32_t RecordSize = 100;

// Every byte is value * 31 truncated to 8 bits, then the first eight bytes hold the value. For
// example, 3 gives bytes of 93 after the value 3, so size must be at least 8.
std::vector<uint8_t> Record(int64_t value, int32_t size = RecordSize) {
  std::vector<uint8_t> record(size_t(size), uint8_t(value * 31));
  StoreValue(record.data(), value);
  return record;
}

struct TemporaryRecords : TemporaryStore {
  std::unique_ptr<TZIXTemporaryRecordManager> records;

  // A manager whose memory holds maxInMemory records.
  void Make(int32_t maxInMemory, int32_t recordsPerPage = 10, bool disable = false, int32_t size = RecordSize) {
    // Free memory of maxInMemory * size * 10 makes the tenth exactly maxInMemory records: 2
    // records of 100 bytes means 2000 bytes free.
    SetFreeMemory(int64_t(maxInMemory) * size * 10);
    records = std::make_unique<TZIXTemporaryRecordManager>(size, recordsPerPage, 1000, disable);
    ASSERT_EQ(records->MaxCachedRecordCount(), maxInMemory);
  }
  TZIXPageItemID Add(int64_t value, int32_t size = RecordSize) {
    // The ID starts at {-1, 0}, so an add that raises leaves it visibly unset.
    TZIXPageItemID id{-1, 0};
    EXPECT_TRUE(records->AddRecord(Session, Record(value, size).data(), id));
    return id;
  }
  TZIXGetRecordResult Fetch(TZIXGetRecordMode mode, TZIXPageItemID& id, int64_t& value, bool first = false,
                            bool last = false) {
    std::vector<uint8_t> buffer(size_t(records->RecordBufferSize()));
    // The result starts as grrError, so a call that sets nothing shows as a failure; first and
    // last ask for the walk to start at an end.
    TZIXNavigationInfo info{mode, -1, id, buffer.data(), first, last, grrError};
    records->GetRecordBuffer(Session, info);
    id = info.RecordID;
    value = LoadValue<int64_t>(buffer.data());
    return info.GetRecordResult;
  }
  // Every record read forward and backward must be value = its number.
  void ExpectEveryRecordBothWays(int64_t count) {
    for (bool forward : {true, false}) {
      TZIXPageItemID id{0, 0};
      int64_t value = -1;
      int64_t expected = forward ? 0 : count - 1;
      bool start = true;
      while (Fetch(forward ? grmNext : grmPrior, id, value, start && forward, start && !forward) == grrOK) {
        ASSERT_EQ(value, expected);
        ASSERT_EQ(TemporaryRecordNo(id), expected);
        expected += forward ? 1 : -1;
        start = false;
      }
      EXPECT_EQ(expected, forward ? count : -1);
    }
  }
};

TEST(TemporaryRecordID, HoldsFortyEightBitsLittleEndian) {
  // For example, 0x123456789AB must appear in the ID as the bytes AB 89 67 45 23 01.
  for (int64_t recordNo : {int64_t(0), int64_t(1), int64_t(0x7FFFFFFF), int64_t(0x80000000), int64_t(0x123456789AB),
                           ZIXMaxTemporaryRecordNo}) {
    TZIXPageItemID id = TemporaryRecordID(recordNo);
    EXPECT_EQ(TemporaryRecordNo(id), recordNo);
    uint8_t bytes[6];
    std::memcpy(bytes, &id, 6);
    for (int32_t n = 0; n < 6; ++n) EXPECT_EQ(bytes[n], uint8_t(recordNo >> (8 * n))) << recordNo;
  }
  TZIXTemporaryRecordManager records(8, 1, 1, true);
  // The whole 48-bit number is compared: 0x100000000 is above 0xFFFFFFFF although its low four
  // bytes are zero.
  EXPECT_EQ(records.CompareRecordID(TemporaryRecordID(0x100000000), TemporaryRecordID(0xFFFFFFFF)), 1);
  EXPECT_EQ(records.CompareRecordID(TemporaryRecordID(5), TemporaryRecordID(6)), -1);
  EXPECT_EQ(records.CompareRecordID(TemporaryRecordID(6), TemporaryRecordID(6)), 0);
}

TEST_F(TemporaryRecords, PastTheMemoryLimitARecordWaitsAndIsWrittenWhenRead) {
  Make(2);
  // Records 0 and 1 fill memory; record 2 goes to the file's buffer, so the file exists but
  // nothing has been written.
  for (int64_t n = 0; n < 3; ++n) EXPECT_EQ(Add(n), TemporaryRecordID(n));
  EXPECT_EQ(records->CachedRecordCount(), 2);
  EXPECT_EQ(records->TempPageRecordCount(), 1);
  EXPECT_TRUE(records->HasTempPageFile());
  EXPECT_EQ(files.BytesWritten(), 0) << "record 2 waits in the file buffer";
  TZIXPageItemID id = TemporaryRecordID(2);
  int64_t value = -1;
  // Reading a waiting record first writes the buffer out, here 100 bytes at offset 0.
  EXPECT_EQ(Fetch(grmCurrent, id, value), grrOK);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(files.BytesWritten(), RecordSize);
  EXPECT_EQ(records->TempPageFileSize(), RecordSize) << "written at offset 0";
  EXPECT_EQ(records->TempPageRecordCount(), 0);
  for (int64_t n = 3; n < 40; ++n) Add(n);
  ExpectEveryRecordBothWays(40);
  // Of the 40 records, 2 are in memory and 38 in the file, which is 3800 bytes.
  EXPECT_EQ(records->TempPageFileSize(), 38 * RecordSize);
}

// A store without record pages reads runs of one record, through the
// same fetch as a step, in memory and past it in the file alike.
TEST_F(TemporaryRecords, RecordRunsReadEveryRecordOneAtATime) {
  Make(2);
  TZIXRecordRun run;
  // The row layout is the record's bytes followed by its ID.
  run.IDOffset = size_t(RecordSize);
  run.RowSize = run.IDOffset + sizeof(TZIXPageItemID);
  EXPECT_FALSE(records->GetRecordRun(Session, run)) << "no records";
  for (int64_t n = 0; n < 40; ++n) Add(n);
  int64_t expected = 0;
  // Each call appends one row to Rows and sets Next to the ID of the row it read, so after call k
  // there are k rows.
  for (; records->GetRecordRun(Session, run); ++expected) {
    ASSERT_EQ(run.Rows.size(), size_t(expected + 1) * run.RowSize);
    const uint8_t* row = run.Rows.data() + size_t(expected) * run.RowSize;
    EXPECT_EQ(LoadValue<int64_t>(row), expected);
    EXPECT_EQ(LoadValue<TZIXPageItemID>(row + run.IDOffset), TemporaryRecordID(expected));
    EXPECT_EQ(run.Next, TemporaryRecordID(expected));
  }
  EXPECT_EQ(expected, 40);
  EXPECT_EQ(run.Rows.size(), 40 * run.RowSize);
}

TEST_F(TemporaryRecords, TheFileBufferIsWrittenWhenFull) {
  // With no memory and 4 records per page, every record goes to the file buffer.
  Make(0, 4);
  for (int64_t n = 0; n < 4; ++n) Add(n);
  EXPECT_EQ(files.WriteCalls(), 0);
  // The fifth add finds the 4-record buffer full and writes it in one call, 400 bytes, leaving
  // record 4 waiting.
  Add(4);
  EXPECT_EQ(files.WriteCalls(), 1);
  EXPECT_EQ(files.BytesWritten(), 4 * RecordSize);
  EXPECT_EQ(records->TempPageRecordCount(), 1);
  ExpectEveryRecordBothWays(5);
}

TEST_F(TemporaryRecords, NavigationAnswers) {
  Make(1000);
  int64_t value = 0;
  TZIXPageItemID id = TemporaryRecordID(0);
  EXPECT_EQ(Fetch(grmNext, id, value, true), grrEOF) << "an empty table";
  for (int64_t n = 0; n < 4; ++n) Add(n);
  struct Case {
    TZIXGetRecordMode Mode;
    int64_t From;
    bool First, Last;
    TZIXGetRecordResult Result;
    int64_t To;  // the record ID afterwards
  };
  // From the start, grmNext gives record 0 and grmPrior gives BOF; from the end, grmPrior gives
  // record 3 and grmNext gives EOF. grmCurrent combined with either end flag is an error, as is a
  // read of record 4 when only 0 to 3 exist. Results other than grrOK leave the ID unchanged.
  for (Case c : {Case{grmNext, 2, true, false, grrOK, 0}, Case{grmPrior, 2, true, false, grrBOF, 2},
                 Case{grmCurrent, 2, true, false, grrError, 2}, Case{grmPrior, 0, false, true, grrOK, 3},
                 Case{grmNext, 1, false, true, grrEOF, 1}, Case{grmCurrent, 1, false, true, grrError, 1},
                 Case{grmCurrent, 3, false, false, grrOK, 3}, Case{grmCurrent, 4, false, false, grrError, 4},
                 Case{grmNext, 3, false, false, grrEOF, 3}, Case{grmNext, 1, false, false, grrOK, 2},
                 Case{grmPrior, 0, false, false, grrBOF, 0}, Case{grmPrior, 2, false, false, grrOK, 1}}) {
    id = TemporaryRecordID(c.From);
    EXPECT_EQ(Fetch(c.Mode, id, value, c.First, c.Last), c.Result) << c.Mode << " from " << c.From;
    EXPECT_EQ(TemporaryRecordNo(id), c.To) << c.Mode << " from " << c.From;
    if (c.Result == grrOK) {
      EXPECT_EQ(value, c.To);
    }
  }
  // Updates and deletes return false and change nothing, as the count and the walk after them
  // show.
  EXPECT_FALSE(records->UpdateRecord(Session, Record(9).data(), TemporaryRecordID(1)));
  id = TemporaryRecordID(1);
  EXPECT_FALSE(records->DeleteRecord(Session, id));
  EXPECT_EQ(records->RecordCount(), 4);
  ExpectEveryRecordBothWays(4);
  // Record ID 3 is at position 4, and ID 4, past the last record, gives -1.
  EXPECT_EQ(records->GetApproximateRecNo(Session, TemporaryRecordID(3)), 4);
  EXPECT_EQ(records->GetApproximateRecNo(Session, TemporaryRecordID(4)), -1);
}

TEST_F(TemporaryRecords, WithTemporaryFilesDisabledNoFileIsMade) {
  Make(2, 10, true);
  for (int64_t n = 0; n < 2500; ++n) Add(n);
  // With files disabled, all 2500 records stay in memory despite a limit of 2, and the array grew
  // by the 1000-record step to 3000.
  EXPECT_EQ(records->CachedRecordCount(), 2500);
  EXPECT_EQ(records->AllocatedRecordCount(), 3000);
  ExpectEveryRecordBothWays(2500);
  EXPECT_FALSE(records->HasTempPageFile());
  EXPECT_EQ(files.Opens(), 0);
}

// A result of a few rows takes about a memory page, not a step of 1,000
// records; the array doubles from there and meets the step's sizes once
// past it. Every record stays readable across the reallocations.
TEST_F(TemporaryRecords, AFewRecordsTakeASmallArrayThatDoublesUpToTheStep) {
  Make(5000, 10, false, 100);
  // first is how many 100-byte records fit in ZIXTemporaryFirstArrayBytes.
  const int32_t first = int32_t(ZIXTemporaryFirstArrayBytes / 100);
  struct TCase {
    int64_t Records;
    int32_t Allocated;
  };
  // The array starts at first records and doubles while below the step. It then grows by the 1000
  // step, 1000 to 2000 to 3000, and from 3000 by half, to 4500, once half exceeds the step.
  const std::vector<TCase> cases = {
      {1, first},     {int64_t(first), first}, {first + 1, 2 * first}, {4 * first + 1, 8 * first},
      {999, 1000},    {1000, 1000},            {1001, 2000},           {2001, 3000},
      {3001, 4500}};
  int64_t added = 0;
  for (const TCase& c : cases) {
    for (; added < c.Records; ++added) Add(added);
    EXPECT_EQ(records->AllocatedRecordCount(), c.Allocated) << c.Records << " records";
  }
  ExpectEveryRecordBothWays(added);
  EXPECT_EQ(files.Opens(), 0);
}

TEST(TemporaryGrowth, OneRecordBiggerThanTheFirstArrayStillFits) {
  // From 0 the result is the third argument capped at the step: 1 stays 1 and 5000 becomes 1000.
  // From 600 it is the step, and from the step itself it is the ordinary step-or-half growth.
  EXPECT_EQ(GrownFromSmallByStepOrHalf(0, 1000, 1), 1);
  EXPECT_EQ(GrownFromSmallByStepOrHalf(0, 1000, 5000), 1000);
  EXPECT_EQ(GrownFromSmallByStepOrHalf(600, 1000, 40), 1000);
  EXPECT_EQ(GrownFromSmallByStepOrHalf(1000, 1000, 40), GrownByStepOrHalf(1000, 1000));
}

TEST_F(TemporaryRecords, EmptyingDropsTheFile) {
  Make(2);
  for (int64_t n = 0; n < 30; ++n) Add(n);
  // Emptying clears the counts and the array, drops the file, and starts record IDs at 0 again.
  records->Empty(Session);
  EXPECT_EQ(records->RecordCount(), 0);
  EXPECT_EQ(records->CachedRecordCount(), 0);
  EXPECT_EQ(records->AllocatedRecordCount(), 0);
  EXPECT_FALSE(records->HasTempPageFile());
  for (int64_t n = 0; n < 30; ++n) EXPECT_EQ(Add(n), TemporaryRecordID(n));
  ExpectEveryRecordBothWays(30);
}

// A full disk while the waiting records are written: the add raises, the
// new record is not added, and every record appended before it is still
// counted and reads back once the disk has room again.
TEST_F(TemporaryRecords, ADiskFullWhileWritingTheWaitingRecordsRaisesAndLosesNothing) {
  Make(2, 3);
  for (int64_t n = 0; n < 8; ++n) Add(n);  // 2 in memory, 3 written, 3 waiting
  ASSERT_EQ(records->TempPageRecordCount(), 3);
  // Writes start failing once 10 more bytes have been written, so the next buffer flush fails
  // partway.
  files.FailWritesAfter(10);
  TZIXPageItemID id{-1, 0};
  EXPECT_EQ(NativeErrorOf([&] { records->AddRecord(Session, Record(8).data(), id); }), 10125);
  // The failed add leaves its output ID at {-1, 0} and the counts at 8 records with 3 waiting.
  EXPECT_EQ(id, (TZIXPageItemID{-1, 0}));
  EXPECT_EQ(records->RecordCount(), 8);
  EXPECT_EQ(records->TempPageRecordCount(), 3);
  // A read needs the waiting records written first, so while the disk stays full it raises the
  // same 10125.
  EXPECT_EQ(NativeErrorOf([&] { ExpectEveryRecordBothWays(8); }), 10125) << "reading must write the waiting first";
  files.Heal();
  ExpectEveryRecordBothWays(8);
  for (int64_t n = 8; n < 20; ++n) Add(n);
  ExpectEveryRecordBothWays(20);
}

TEST_F(TemporaryRecords, AFileThatCannotBeMadeRaisesAndLosesNothing) {
  Make(2);
  Add(0);
  Add(1);
  // Opening any file now fails with ENOSPC; record 2 is the first that needs the file.
  files.FailOpens(ENOSPC);
  TZIXPageItemID id{-1, 0};
  // The failed open surfaces as native error 10104, and the record is not counted.
  EXPECT_EQ(NativeErrorOf([&] { records->AddRecord(Session, Record(2).data(), id); }), 10104);
  EXPECT_EQ(records->RecordCount(), 2);
  EXPECT_EQ(records->TempPageRecordCount(), 0);
  files.Heal();
  Add(2);
  ExpectEveryRecordBothWays(3);
}

// Runs appended at once leave the store as the same records added one by
// one leave it: in memory up to the limit (the array grown as the adds
// grow it), then waiting and written to the file; each record the first
// record-size bytes of its image, whatever the images' spacing.
TEST_F(TemporaryRecords, RunsAppendAsTheSameRecordsAddedOneByOne) {
  struct Case {
    int32_t MaxInMemory, RecordsPerPage;
    bool Disable;
    int32_t Stride;  // bytes from one image to the next
    std::vector<size_t> Runs;
  };
  // The cases cover memory only, growth within a run, passing the limit within a run, a file from
  // the start, no file with memory growing, and empty runs.
  const std::vector<Case> cases = {
      {2500, 10, false, RecordSize, {1, 999, 1, 1500}},  // memory only, growth inside a run
      {1200, 3, false, RecordSize + 24, {5, 1000, 700, 1, 44}},  // past the limit inside a run
      {2, 4, false, RecordSize, {2, 9, 1}},              // the file from the start
      {2, 10, true, RecordSize + 1, {1, 2498, 1}},        // no file: memory grows on
      {100, 10, false, RecordSize, {0, 0, 150, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.MaxInMemory << " stride " << c.Stride);
    // twin is built after Make has set free memory, so both managers have the same limits.
    Make(c.MaxInMemory, c.RecordsPerPage, c.Disable);
    TZIXTemporaryRecordManager twin(RecordSize, c.RecordsPerPage, 1000, c.Disable);
    int64_t value = 0;
    for (size_t count : c.Runs) {
      // Padding beyond each 100-byte image is 0xEE, so reading it as a record would break the
      // comparisons below.
      std::vector<uint8_t> images(count * size_t(c.Stride), 0xEE);
      for (size_t i = 0; i < count; ++i) {
        const std::vector<uint8_t> record = Record(value + int64_t(i));
        std::memcpy(images.data() + i * size_t(c.Stride), record.data(), record.size());
      }
      const int32_t stateBefore = records->TableState();
      TZIXPageItemID last{-1, 0};
      records->AddRecords(images.data(), count, size_t(c.Stride), last);
      TZIXPageItemID twinLast{-1, 0};
      for (size_t i = 0; i < count; ++i) twin.AddRecord(Session, Record(value + int64_t(i)).data(), twinLast);
      value += int64_t(count);
      EXPECT_EQ(last, twinLast);
      // TableState changes exactly when the run is not empty.
      EXPECT_EQ(records->TableState() != stateBefore, count > 0);
      EXPECT_EQ(records->RecordCount(), twin.RecordCount());
      EXPECT_EQ(records->CachedRecordCount(), twin.CachedRecordCount());
      EXPECT_EQ(records->AllocatedRecordCount(), twin.AllocatedRecordCount());
      EXPECT_EQ(records->TempPageRecordCount(), twin.TempPageRecordCount());
      EXPECT_EQ(records->TempPageFileSize(), twin.TempPageFileSize());
    }
    ExpectEveryRecordBothWays(value);
    std::vector<uint8_t> buffer(static_cast<size_t>(RecordSize));
    // ReadRecord by record number checks every 97th record byte for byte, including those in the
    // file.
    for (int64_t n = 0; n < value; n += 97) {
      records->ReadRecord(buffer.data(), n);
      EXPECT_EQ(buffer, Record(n)) << n;
    }
  }
}

// A run that meets a full disk raises as the add of the record that met
// it does; the records before it stay counted and readable.
TEST_F(TemporaryRecords, ARunThatMeetsAFullDiskKeepsTheRecordsBeforeIt) {
  Make(2, 3);
  std::vector<uint8_t> images;
  for (int64_t n = 0; n < 20; ++n) {
    const std::vector<uint8_t> record = Record(n);
    images.insert(images.end(), record.begin(), record.end());
  }
  TZIXPageItemID last{-1, 0};
  // 8 records at once: 2 in memory, 3 written, 3 waiting, as in the one-by-one case.
  records->AddRecords(images.data(), 8, size_t(RecordSize), last);  // 2 in memory, 3 written, 3 waiting
  ASSERT_EQ(records->TempPageRecordCount(), 3);
  files.FailWritesAfter(10);
  EXPECT_EQ(NativeErrorOf([&] { records->AddRecords(images.data() + 8 * RecordSize, 12, size_t(RecordSize), last); }),
            10125);
  // last stays at record 7, the ID the first run set, because the failing run adds nothing.
  EXPECT_EQ(last, TemporaryRecordID(7));
  EXPECT_EQ(records->RecordCount(), 8);
  files.Heal();
  ExpectEveryRecordBothWays(8);
  // Re-adding the same 12 images after Heal gives IDs 8 to 19, so nothing from the failed run was
  // kept.
  records->AddRecords(images.data() + 8 * RecordSize, 12, size_t(RecordSize), last);
  EXPECT_EQ(last, TemporaryRecordID(19));
  ExpectEveryRecordBothWays(20);
}

// A million records spill past a memory of 8 MB and read back both ways.
TEST_F(TemporaryRecords, AMillionRecordsSpillToTheFile) {
  constexpr int32_t Size = 16;
  SetFreeMemory(8 * MB);
  records = std::make_unique<TZIXTemporaryRecordManager>(Size, ZIXTemporaryRecordsPerPage,
                                                         ZIXTemporaryAllocRecordsBy, false);
  // 8 MB / 10 = 838860 bytes, which is 52428 records of 16 bytes.
  ASSERT_EQ(records->MaxCachedRecordCount(), 8 * MB / 10 / Size);
  for (int64_t n = 0; n < 1000000; ++n) {
    TZIXPageItemID id;
    ASSERT_TRUE(records->AddRecord(Session, Record(n, Size).data(), id));
  }
  EXPECT_EQ(records->CachedRecordCount(), 8 * MB / 10 / Size);
  ExpectEveryRecordBothWays(1000000);
  // The other 947572 records are in the file, 16 bytes each.
  EXPECT_EQ(records->TempPageFileSize(), (1000000 - records->MaxCachedRecordCount()) * Size);
}

// ------------------------------------------------------------------- pages

struct TemporaryPages : TemporaryStore {
  std::unique_ptr<TZIXTemporaryPageManager> pages;

  void Make(int32_t maxInMemory, bool disable = false) {
    // Free memory of maxInMemory * 4096 * 10 gives a tenth of exactly maxInMemory pages.
    SetFreeMemory(int64_t(maxInMemory) * 4096 * 10);
    pages = std::make_unique<TZIXTemporaryPageManager>(disable);
    // Every read reaches the store.
    pages->SetCacheCapacity(0);
    ASSERT_EQ(pages->MaxMemoryPageCount(), maxInMemory);
  }
  // Each ZIXTakenPage gives its page back when it goes out of scope; none may still be taken at
  // the end.
  void TearDown() override {
    if (pages) {
      EXPECT_EQ(pages->TakenPageCount(), 0);
    }
  }
  int32_t AddPageWith(uint8_t value) {
    ZIXTakenPage page(pages->AddPage(Session, ptTableIndexPage));
    // Fills the whole 4096-byte page, so ReadByte at offsets 0 and 4095 checks both ends.
    std::memset(page->PageData(), value, 4096);
    return page->PageNo();
  }
  uint8_t ReadByte(int32_t pageNo, int32_t offset) {
    ZIXTakenPage page(pages->GetPage(Session, pageNo, ptTableIndexPage, true));
    return page->PageData()[offset];
  }
};

TEST_F(TemporaryPages, PagesPastTheLimitLiveInTheFileAtTheirNumber) {
  Make(3);
  for (int32_t expected = 0; expected < 3; ++expected) EXPECT_EQ(AddPageWith(uint8_t(expected + 1)), expected);
  pages->ApplyChanges(Session);
  EXPECT_FALSE(pages->HasTempPageFile());
  EXPECT_EQ(files.Opens(), 0);
  // Page 3 is the first past the limit, so it makes the file at its own page number.
  EXPECT_EQ(AddPageWith(4), 3);
  // The file is sized for 4 pages and grown by half: 4 * 4096 * 1.5 = 24576 bytes.
  EXPECT_EQ(pages->TempPageFileSize(), 4 * 4096 * 3 / 2) << "grown by half again";
  EXPECT_EQ(files.BytesWritten(), 0) << "written at commit";
  pages->ApplyChanges(Session);
  EXPECT_EQ(files.BytesWritten(), 4096);
  for (int32_t n = 4; n < 10; ++n) EXPECT_EQ(AddPageWith(uint8_t(n + 1)), n);
  pages->ApplyChanges(Session);
  // At page 6 the file grew to 7 * 4096 * 1.5 = 43008 bytes, 10.5 pages, which still holds page 9.
  EXPECT_EQ(pages->TempPageFileSize(), 7 * 4096 * 3 / 2) << "grown at page 6, enough for page 9";
  for (int32_t n = 0; n < 10; ++n) {
    EXPECT_EQ(ReadByte(n, 0), n + 1) << n;
    EXPECT_EQ(ReadByte(n, 4095), n + 1) << n;
  }
  // A freed memory page is not reused once pages live in the file, and a
  // freed file page leaves the file as large as it was.
  int64_t fileSize = pages->TempPageFileSize();
  pages->RemovePage(Session, 1);
  pages->RemovePage(Session, 9);
  pages->ApplyChanges(Session);
  EXPECT_EQ(pages->GetPageCount(), 8);
  EXPECT_EQ(pages->TempPageFileSize(), fileSize);
  // New pages continue at 10; neither memory page 1 nor file page 9 is handed out again.
  EXPECT_EQ(AddPageWith(11), 10);
  pages->ApplyChanges(Session);
  EXPECT_EQ(ReadByte(10, 7), 11);
  // Reading a removed page, in the file or in memory, raises native error 10396.
  EXPECT_EQ(NativeErrorOf([&] { ReadByte(9, 0); }), 10396);
  EXPECT_EQ(NativeErrorOf([&] { ReadByte(1, 0); }), 10396);
  EXPECT_EQ(files.Opens(), 1);
}

TEST_F(TemporaryPages, MemoryPagesAreHandedOutWithoutCopying) {
  Make(3);
  std::vector<ZIXTakenPage> taken;
  for (int32_t n = 0; n < 4; ++n) taken.emplace_back(pages->AddPage(Session, ptTableIndexPage));
  // Memory pages are handed out as the stored buffer itself; only a file page is copied into its
  // own image.
  for (int32_t n = 0; n < 3; ++n) EXPECT_FALSE(taken[size_t(n)]->OwnBuffer()) << "memory page " << n;
  EXPECT_EQ(taken[3]->PageNo(), 3);
  EXPECT_TRUE(taken[3]->OwnBuffer()) << "a file page has its own image";
}

TEST_F(TemporaryPages, AFailedPageWriteRaisesAndTheCommitCanBeRepeated) {
  // A limit of 0 puts page 0 in the file, so the commit has to write it.
  Make(0);
  AddPageWith(5);
  files.FailWritesAfter(100);
  // The failed write raises 10566; the page is kept, so the second ApplyChanges writes it and it
  // reads back.
  EXPECT_EQ(NativeErrorOf([&] { pages->ApplyChanges(Session); }), 10566);
  files.Heal();
  pages->ApplyChanges(Session);
  EXPECT_EQ(ReadByte(0, 4095), 5);
}

TEST_F(TemporaryPages, WithTemporaryFilesDisabledEveryPageStaysInMemory) {
  Make(2, true);
  for (int32_t n = 0; n < 200; ++n) EXPECT_EQ(AddPageWith(uint8_t(n)), n);
  pages->ApplyChanges(Session);
  for (int32_t n = 0; n < 200; ++n) EXPECT_EQ(ReadByte(n, 100), uint8_t(n));
  EXPECT_FALSE(pages->HasTempPageFile());
  EXPECT_EQ(files.Opens(), 0);
}

// A page-number tree built, changed and read back over each kind of store
// equals a model: the B-tree code takes, changes, frees and commits pages
// the way the temporary indexes do.
struct PagesUnderATree : TemporaryStore, ::testing::WithParamInterface<int32_t> {};

TEST_P(PagesUnderATree, EqualsAModel) {
  // 0 puts every page in the file, 5 spills early, and 100000 keeps all in memory.
  int32_t maxInMemory = GetParam();  // -1: the memory page manager itself
  SetFreeMemory(int64_t(std::max(maxInMemory, 0)) * 4096 * 10);
  std::unique_ptr<TZIXPageManager> store;
  if (maxInMemory < 0)
    store = std::make_unique<TZIXMemoryPageManager>();
  else
    store = std::make_unique<TZIXTemporaryPageManager>(false);
  // A cache of 8 pages forces the B-tree to take and return pages far more often than it holds
  // them.
  store->SetCacheCapacity(8);
  TZIXBTreeRecordPageIndex index(store.get());
  index.SetMaxRecordsOnPage(1000);
  index.CreateIndex(Session);
  store->ApplyChanges(Session);
  std::map<int32_t, int32_t> model;
  // The seed depends on the parameter, so each store gets its own fixed sequence of steps.
  std::mt19937 random(uint32_t(maxInMemory + 7));
  for (int32_t step = 0; step < 20000; ++step) {
    int32_t pageNo = int32_t(random() % 60000);
    auto found = model.find(pageNo);
    // A page number not yet in the model is always added; one already present is added to in three
    // of four steps and deleted in the fourth.
    if (found == model.end() || random() % 4 != 0) {
      // Adds that would take an entry past the 1000 records SetMaxRecordsOnPage allows are
      // skipped.
      if (found != model.end() && found->second >= 1000) continue;
      index.AddRecord(Session, pageNo, 1);
      ++model[pageNo];
    } else {
      index.DeleteRecord(Session, pageNo, 0);
      model.erase(found);
    }
    // A commit every 50 steps mixes committed and uncommitted pages inside the tree.
    if (step % 50 == 0) store->ApplyChanges(Session);
  }
  store->ApplyChanges(Session);
  std::vector<std::pair<int32_t, int32_t>> entries;
  TZIXKeyPath position;
  if (index.GetFirstPosition(Session, position)) {
    // Walks the index in key order, so entries line up with the ordered map.
    do entries.emplace_back(index.GetPageNo(Session, position), index.GetPageRecordCount(Session, position));
    while (index.GetNextPosition(Session, position));
  }
  std::vector<std::pair<int32_t, int32_t>> expected(model.begin(), model.end());
  EXPECT_EQ(entries, expected);
  EXPECT_GT(store->GetPageCount(), 10);
  auto* temporary = dynamic_cast<TZIXTemporaryPageManager*>(store.get());
  if (temporary) {
    // A file exists exactly when the tree needs more pages than the memory limit; 100000 never
    // does.
    EXPECT_EQ(temporary->HasTempPageFile(), store->GetPageCount() > maxInMemory);
  }
  EXPECT_EQ(store->TakenPageCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, PagesUnderATree, ::testing::Values(-1, 0, 5, 100000));

// -------------------------------------------------------------------- BLOBs

struct TemporaryBLOBs : TemporaryStore {
  // From the tests below: a negative offset gives the first code, and a bad or cut-off descriptor
  // gives the second.
  static constexpr TZIXTemporaryBLOBFile::TErrorCodes Codes{10141, 10142};

  std::vector<uint8_t> Content(int64_t offset, TZIXTemporaryBLOBFile& file) {
    // Reads the entry's descriptor at offset, then copies that many content bytes into a memory
    // stream.
    TZIXPartialTemporaryBLOBDescriptor descriptor = file.ReadDescriptor(offset, Codes);
    TZIXMemoryStream target;
    file.CopyContent(offset, descriptor, target, Codes);
    return std::vector<uint8_t>(target.Buffer(), target.Buffer() + target.Size());
  }
};

TEST_F(TemporaryBLOBs, EntriesAreAppendedAndReadBack) {
  for (bool disable : {false, true}) {
    TZIXTemporaryBLOBFile file(disable);
    const uint8_t first[5] = {1, 2, 3, 4, 5};
    // The descriptor is the number of blocks, the uncompressed size and the compressed size; the
    // bytes appended are the compressed content.
    int64_t offset1 = file.Append({1, 50, 5}, first, Codes);
    TZIXMemoryStream second;
    std::vector<uint8_t> secondBytes(300000, 0xAB);
    second.Write(secondBytes.data(), int64_t(secondBytes.size()));
    int64_t offset2 = file.Append({3, 900000, 300000}, second, Codes);
    EXPECT_EQ(offset1, 0);
    // Each entry is a descriptor followed by its content, so the second entry starts after
    // ZIXTemporaryBLOBDescriptorSize + 5 bytes.
    EXPECT_EQ(offset2, ZIXTemporaryBLOBDescriptorSize + 5);
    EXPECT_EQ(file.Size(), 2 * ZIXTemporaryBLOBDescriptorSize + 300005);
    TZIXPartialTemporaryBLOBDescriptor descriptor = file.ReadDescriptor(offset2, Codes);
    EXPECT_EQ(descriptor.NumBlocks, 3);
    EXPECT_EQ(descriptor.UncompressedSize, 900000);
    EXPECT_EQ(descriptor.CompressedSize, 300000);
    EXPECT_EQ(Content(offset1, file), std::vector<uint8_t>(first, first + 5));
    EXPECT_EQ(Content(offset2, file), secondBytes);
    file.Reset();
    EXPECT_EQ(file.Size(), 0);
    // After Reset, appending starts again at offset 0.
    EXPECT_EQ(file.Append({1, 1, 1}, first, Codes), 0) << "a fresh stream after emptying";
  }
}

TEST_F(TemporaryBLOBs, ADamagedEntryIsRefused) {
  TZIXTemporaryBLOBFile file(true);
  const uint8_t bytes[4] = {};
  file.Append({1, 4, 4}, bytes, Codes);
  // A compressed size of -1 is stored as is and refused only when read.
  int64_t bad = file.Append({1, 4, -1}, bytes, Codes);
  EXPECT_EQ(NativeErrorOf([&] { file.ReadDescriptor(bad, Codes); }), 10142);
  // Four bytes before the end cannot hold a whole descriptor, so it counts as damaged.
  EXPECT_EQ(NativeErrorOf([&] { file.ReadDescriptor(file.Size() - 4, Codes); }), 10142);
  EXPECT_EQ(NativeErrorOf([&] { file.ReadDescriptor(-1, Codes); }), 10141);
  EXPECT_EQ(file.ReadDescriptor(0, Codes).CompressedSize, 4);
}

TEST_F(TemporaryBLOBs, LargeValuesMoveToAFileOnlyWhenAllowed) {
  std::vector<uint8_t> bytes(3 * MB, 1);
  TZIXTemporaryBLOBFile memoryOnly(true);
  memoryOnly.Append({1, 3 * MB, 3 * MB}, bytes.data(), Codes);
  // Files are disabled here, so 3 MB stays in memory and no file is opened.
  EXPECT_TRUE(memoryOnly.InMemory());
  EXPECT_EQ(files.Opens(), 0);
  TZIXTemporaryBLOBFile spilling(false);
  spilling.Append({1, 3 * MB, 3 * MB}, bytes.data(), Codes);
  // The same 3 MB with files allowed moves to a file, opened once, and still reads back unchanged.
  EXPECT_FALSE(spilling.InMemory());
  EXPECT_EQ(files.Opens(), 1);
  EXPECT_EQ(Content(0, spilling), bytes);
}

}  // namespace
