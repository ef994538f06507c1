/*
 * Tests the in-memory storage engine's three stores. The page manager hands out pages that point
 * straight into its stored blocks, reuses the lowest freed number first and grows its map in
 * steps. It also saves to a stream and refuses damaged input without changing itself. The record
 * manager keeps fixed-size slots with delete flags; its navigation, record numbers and positions
 * are checked against fixed cases and a random model, and a growth that cannot be allocated must
 * leave it untouched, once in a child process with capped memory. BLOB blocks are checked for
 * handle validation.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>
#include <vector>

#include "engine/storage/tables/ZIXMemEngine.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXUnaligned.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// Every call in these tests runs under this one session number.
constexpr int32_t Session = 0;

// ------------------------------------------------------------- page manager

struct MemoryPageManager : ::testing::Test {
  TZIXMemoryPageManager pages;

  // Every page handle must be released by the end of a test, which the scoped ZIXTakenPage handles
  // here rely on.
  void TearDown() override { EXPECT_EQ(pages.TakenPageCount(), 0); }

  // Fills the whole page with one byte value and returns its number; the handle releases the page
  // when it leaves this function.
  int32_t AddPageWith(uint8_t value) {
    ZIXTakenPage page(pages.AddPage(Session, ptTableIndexPage));
    std::memset(page->PageData(), value, ZIXMemoryPageSize);
    return page->PageNo();
  }
};

TEST_F(MemoryPageManager, PagesAreTheStoredBlocksWithoutHeader) {
  EXPECT_EQ(pages.PageSize(), 4096);
  EXPECT_EQ(pages.PageHeaderSize(), 0);
  EXPECT_EQ(pages.PageDataSize(), 4096);
  {
    ZIXTakenPage page(pages.AddPage(Session, ptTableIndexPage));
    EXPECT_EQ(page->PageNo(), 0);
    EXPECT_FALSE(page->OwnBuffer());
    // The returned buffer is the stored block itself, so the write below reaches the store at
    // once.
    EXPECT_EQ(page->PageBuffer(), pages.StoredPage(0)) << "handed out without copying";
    page->PageData()[4095] = 7;
  }
  EXPECT_EQ(pages.StoredPage(0)[4095], 7) << "a change is in the store before any commit";
  pages.ApplyChanges(Session);
  ZIXTakenPage again(pages.GetPage(Session, 0, ptTableIndexPage, true));
  EXPECT_EQ(again->PageBuffer(), pages.StoredPage(0));
}

TEST_F(MemoryPageManager, FreedNumbersComeBackLowestFirstAndZeroed) {
  // Pages 0 to 4, filled with bytes 1 to 5.
  for (int32_t expected = 0; expected < 5; ++expected) EXPECT_EQ(AddPageWith(uint8_t(expected + 1)), expected);
  pages.ApplyChanges(Session);
  pages.RemovePage(Session, 3);
  pages.RemovePage(Session, 1);
  pages.ApplyChanges(Session);
  EXPECT_EQ(pages.GetPageCount(), 3);
  EXPECT_FALSE(pages.IsPageAllocated(1));
  // After 3 and 1 are removed, adds take 1 first, then 3, then 5 past the end. The six pages still
  // fit the first step of the map.
  EXPECT_EQ(AddPageWith(0), 1);
  EXPECT_EQ(pages.StoredPage(1)[100], 0) << "a reused block starts zeroed";
  EXPECT_EQ(AddPageWith(9), 3);
  EXPECT_EQ(AddPageWith(9), 5);
  pages.ApplyChanges(Session);
  EXPECT_EQ(pages.GetPageCount(), 6);
  EXPECT_EQ(pages.LastAllocatedPageNo(), 5);
  EXPECT_EQ(pages.AllocatedPageCount(), ZIXMemoryPageAllocateBy);
}

TEST_F(MemoryPageManager, TheMapGrowsInSteps) {
  // Adds one page more than a step, which forces a second step. Page n's byte 0 holds uint8_t(n),
  // so page 0 holds 0.
  for (int32_t n = 0; n <= ZIXMemoryPageAllocateBy; ++n) AddPageWith(uint8_t(n));
  pages.ApplyChanges(Session);
  EXPECT_EQ(pages.AllocatedPageCount(), 2 * ZIXMemoryPageAllocateBy);
  EXPECT_EQ(pages.StoredPage(ZIXMemoryPageAllocateBy)[0], uint8_t(ZIXMemoryPageAllocateBy));
  EXPECT_EQ(pages.StoredPage(0)[0], 0) << "blocks keep their content as the array grows";
}

TEST_F(MemoryPageManager, AnUnallocatedPageIsRefused) {
  // An empty manager refuses page 0, a one-page manager refuses 7, and a negative number to
  // StoredPage raises a different code.
  EXPECT_EQ(NativeErrorOf([&] { pages.GetPage(Session, 0, ptTableIndexPage, true); }), 10392);
  AddPageWith(1);
  pages.ApplyChanges(Session);
  EXPECT_EQ(NativeErrorOf([&] { pages.GetPage(Session, 7, ptTableIndexPage, true); }), 10392);
  EXPECT_EQ(NativeErrorOf([&] { pages.StoredPage(-1); }), 10393);
}

TEST_F(MemoryPageManager, AnEnlargedPageIsCopiedBackOnWrite) {
  AddPageWith(1);
  pages.ApplyChanges(Session);
  {
    ZIXTakenPage page(pages.GetPage(Session, 0, ptTableIndexPage, true));
    // Enlarging gives the page its own buffer, so the write lands in a copy. The store keeps the
    // byte 1 from AddPageWith until ApplyChanges copies the dirty page back.
    page->EnlargePageBuffer(8192);
    ASSERT_TRUE(page->OwnBuffer());
    page->PageData()[10] = 42;
    page->SetIsDirty(true);
  }
  EXPECT_EQ(pages.StoredPage(0)[10], 1);
  pages.ApplyChanges(Session);
  EXPECT_EQ(pages.StoredPage(0)[10], 42);
}

// Saves a manager with a hole in its page numbers.
void SaveStore(TZIXMemoryPageManager& pages, TZIXMemoryStream& stream) {
  // Each page's last four bytes (offsets 4092 to 4095) hold n × 7, so a loaded page can be checked
  // against its own number.
  for (int32_t n = 0; n < 60; ++n) {
    ZIXTakenPage page(pages.AddPage(Session, ptTableIndexPage));
    StoreValue<int32_t>(page->PageData() + 4092, n * 7);
  }
  pages.ApplyChanges(Session);
  // Removing page 4 leaves the hole that the loaded manager must reuse first.
  pages.RemovePage(Session, 4);
  pages.ApplyChanges(Session);
  pages.SaveToStream(stream);
}

TEST_F(MemoryPageManager, TheStreamFormRoundTrips) {
  TZIXMemoryStream stream;
  SaveStore(pages, stream);
  // Counts, step, sizes, page count, the map (8 + 13 bytes), 100 pages.
  EXPECT_EQ(stream.Size(), 4 + 4 + 4 + 2 + 2 + 4 + 8 + 13 + 100 * 4096);
  stream.SetPosition(0);
  TZIXMemoryPageManager loaded;
  loaded.LoadFromStream(stream);
  // 60 pages minus page 4 leaves 59 live pages, and the highest number is still 59.
  EXPECT_EQ(loaded.GetPageCount(), 59);
  EXPECT_EQ(loaded.AllocatedPageCount(), 100);
  EXPECT_EQ(loaded.LastAllocatedPageNo(), 59);
  for (int32_t n = 0; n < 100; ++n) {
    EXPECT_EQ(loaded.IsPageAllocated(n), n < 60 && n != 4) << n;
    if (loaded.IsPageAllocated(n)) {
      EXPECT_EQ(LoadValue<int32_t>(loaded.StoredPage(n) + 4092), n * 7);
    }
  }
  ZIXTakenPage reused(loaded.AddPage(Session, ptTableIndexPage));
  EXPECT_EQ(reused->PageNo(), 4);
  // Released before ApplyChanges so that TearDown's taken-page count in the loaded manager's test
  // stays consistent.
  reused.Put();
  loaded.ApplyChanges(Session);
}

TEST_F(MemoryPageManager, ADamagedStreamIsRefusedAndChangesNothing) {
  TZIXMemoryStream saved;
  SaveStore(pages, saved);
  const std::vector<uint8_t> original(saved.Buffer(), saved.Buffer() + saved.Size());
  // Each case overwrites one header field with a value the load must refuse, or truncates the
  // stream.
  struct Damage {
    int64_t Offset;  // -1: cut the stream short instead
    int32_t Value;
  };
  // Allocated count, last page number, step, page size, header size, page
  // count, map bit count; then a stream cut inside the pages.
  for (Damage damage : {Damage{0, -1}, Damage{0, 99}, Damage{0, 1 << 30}, Damage{4, 100}, Damage{4, 3},
                        Damage{8, 0}, Damage{12, 4095}, Damage{14, 40}, Damage{16, 60}, Damage{20, 101},
                        Damage{-1, 0}}) {
    TZIXMemoryStream stream;
    // Cutting 5000 bytes from the end stops the stream inside the saved page data.
    stream.Write(original.data(), int64_t(original.size()) - (damage.Offset < 0 ? 5000 : 0));
    // The page size and header size fields at offsets 12 and 14 are 16-bit, so only two bytes are
    // written there.
    if (damage.Offset == 12 || damage.Offset == 14) {
      uint16_t value = uint16_t(damage.Value);
      stream.SetPosition(damage.Offset);
      stream.Write(&value, 2);
    } else if (damage.Offset >= 0) {
      stream.SetPosition(damage.Offset);
      stream.Write(&damage.Value, 4);
    }
    stream.SetPosition(0);
    TZIXMemoryPageManager loaded;
    // The target gets one page first, so a failed load can be seen to leave that page and one
    // allocation step in place.
    ZIXTakenPage(loaded.AddPage(Session, ptTableIndexPage)).Put();
    loaded.ApplyChanges(Session);
    EXPECT_NE(NativeErrorOf([&] { loaded.LoadFromStream(stream); }), 0) << damage.Offset;
    EXPECT_EQ(loaded.GetPageCount(), 1) << damage.Offset;
    EXPECT_EQ(loaded.AllocatedPageCount(), ZIXMemoryPageAllocateBy) << damage.Offset;
  }
}

// ----------------------------------------------------------- record manager

constexpr int32_t RecordSize = 12;

// All 12 bytes take the value's low byte, then the first four take the full int32, which Fetch
// reads back as the record's value.
std::vector<uint8_t> Record(int32_t value) {
  std::vector<uint8_t> record(RecordSize, uint8_t(value));
  StoreValue(record.data(), value);
  return record;
}

struct MemoryRecords : ::testing::Test {
  // 12-byte records, growing by the default step.
  TZIXMemoryRecordManager records{RecordSize, ZIXMemoryAllocRecordsBy};

  TZIXPageItemID Add(int32_t value) {
    // Preset to {-1, 9} so a successful add must overwrite both fields to give {n, 0}.
    TZIXPageItemID id{-1, 9};
    EXPECT_TRUE(records.AddRecord(Session, Record(value).data(), id));
    return id;
  }
  bool Delete(int32_t slot) {
    TZIXPageItemID id{slot, 0};
    return records.DeleteRecord(Session, id);
  }
  // One fetch: the result, and in `value` the record's first field.
  TZIXGetRecordResult Fetch(TZIXGetRecordMode mode, TZIXPageItemID& id, int32_t& value, bool first = false,
                            bool last = false) {
    std::vector<uint8_t> buffer(RecordSize);
    // The result starts as grrError, so a call that set no result cannot pass for grrOK.
    TZIXNavigationInfo info{mode, -1, id, buffer.data(), first, last, grrError};
    records.GetRecordBuffer(Session, info);
    id = info.RecordID;
    value = LoadValue<int32_t>(buffer.data());
    return info.GetRecordResult;
  }
  // The values in physical order, forward or backward.
  std::vector<int32_t> Scan(bool forward) {
    std::vector<int32_t> values;
    TZIXPageItemID id{0, 0};
    int32_t value = 0;
    bool start = true;
    // The first fetch sets the First flag (forward) or the Last flag (backward) to start at an
    // end; later fetches step from the returned ID.
    while (Fetch(forward ? grmNext : grmPrior, id, value, start && forward, start && !forward) == grrOK) {
      values.push_back(value);
      start = false;
    }
    return values;
  }
};

TEST_F(MemoryRecords, SlotsGrowInStepsOfTheTable) {
  for (int32_t n = 0; n < 1000; ++n) EXPECT_EQ(Add(n), (TZIXPageItemID{n, 0}));
  EXPECT_EQ(records.AllocatedRecordCount(), 1000);
  EXPECT_EQ(records.RecordBlockSize(), 1000 * RecordSize);
  // One delete flag per slot, packed: 1000 slots / 8 = 125 bytes.
  EXPECT_EQ(records.DeleteFlagBlockSize(), 125);
  EXPECT_EQ(Add(1000), (TZIXPageItemID{1000, 0}));
  EXPECT_EQ(records.AllocatedRecordCount(), 2000);
  EXPECT_EQ(records.RecordBlockSize(), 2000 * RecordSize);
  EXPECT_EQ(records.DeleteFlagBlockSize(), 250);
  EXPECT_EQ(records.RecordCount(), 1001);
  // Then by half again, once that is more than the step.
  for (int32_t n = 1001; n < 3001; ++n) Add(n);
  // 2000 grows by half to 3000, then to 4500 to hold 3001 records.
  EXPECT_EQ(records.AllocatedRecordCount(), 4500);
  std::vector<int32_t> scanned = Scan(true);
  ASSERT_EQ(scanned.size(), 3001u);
  for (int32_t n = 0; n < 3001; ++n) EXPECT_EQ(scanned[size_t(n)], n);
}

TEST_F(MemoryRecords, DeletingTheFirstOfThreeMovesTheFirstSlot) {
  for (int32_t n = 0; n < 3; ++n) Add(n * 10);
  // A deletion must raise TableState above this value.
  int32_t stateBefore = records.TableState();
  EXPECT_TRUE(Delete(0));
  EXPECT_FALSE(Delete(0)) << "already deleted";
  EXPECT_GT(records.TableState(), stateBefore);
  EXPECT_EQ(records.FirstRecordID(), 1);
  EXPECT_EQ(records.RecordCount(), 2);
  EXPECT_FALSE(records.NoRecordsDeleted());
  EXPECT_EQ(Scan(true), (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(Scan(false), (std::vector<int32_t>{20, 10}));
  // Record number 0 maps to slot 1, the first live slot, while GetTablePositionByRecordID counts
  // from 1 among live slots.
  EXPECT_EQ(records.FindRecord(0), 1);
  EXPECT_EQ(records.GetTablePositionByRecordID(2), 2);
}

TEST_F(MemoryRecords, AfterTheLastLiveRecordGoesTheNextStartsAtSlotZero) {
  for (int32_t n = 0; n < 3; ++n) Add(n);
  // Deleting every live slot resets both first and last IDs to 0, so the next add reuses slot 0.
  for (int32_t slot : {1, 0, 2}) EXPECT_TRUE(Delete(slot));
  EXPECT_EQ(records.RecordCount(), 0);
  EXPECT_EQ(records.FirstRecordID(), 0);
  EXPECT_EQ(records.LastRecordID(), 0);
  EXPECT_EQ(Add(7), (TZIXPageItemID{0, 0}));
  EXPECT_EQ(Scan(true), (std::vector<int32_t>{7}));
  EXPECT_EQ(records.FindRecord(0), 0);
}

TEST_F(MemoryRecords, DeletingTheLastMovesTheIDAndTheNextInsertFollowsTheNewLast) {
  for (int32_t n = 0; n < 5; ++n) Add(n);
  for (int32_t slot : {3, 2}) EXPECT_TRUE(Delete(slot));
  TZIXPageItemID id{4, 5};
  // Deletes slot 4, which is last; the ID comes back as slot 1, the new last live slot. The next
  // add then goes to slot 2, just after it, not to slot 5.
  EXPECT_TRUE(records.DeleteRecord(Session, id));
  EXPECT_EQ(id, (TZIXPageItemID{1, 0})) << "the ID takes the new last slot";
  EXPECT_EQ(Add(9), (TZIXPageItemID{2, 0}));
  EXPECT_EQ(Scan(true), (std::vector<int32_t>{0, 1, 9}));
}

TEST_F(MemoryRecords, NavigationAnswers) {
  int32_t value = 0;
  TZIXPageItemID id{0, 0};
  EXPECT_EQ(Fetch(grmNext, id, value, true), grrEOF) << "an empty table";
  for (int32_t n = 0; n < 6; ++n) Add(n);
  // Live slots are 1, 3 and 4. grmCurrent errors with either end flag or on a deleted slot;
  // stepping past either end gives EOF or BOF and leaves the ID where it started.
  for (int32_t slot : {0, 2, 5}) Delete(slot);
  struct Case {
    TZIXGetRecordMode Mode;
    int32_t From;
    bool First, Last;
    TZIXGetRecordResult Result;
    int32_t Slot;  // the ID afterwards
  };
  for (Case c : {Case{grmNext, 0, true, false, grrOK, 1}, Case{grmPrior, 0, true, false, grrBOF, 0},
                 Case{grmCurrent, 3, true, false, grrError, 3}, Case{grmPrior, 0, false, true, grrOK, 4},
                 Case{grmNext, 0, false, true, grrEOF, 0}, Case{grmCurrent, 3, false, true, grrError, 3},
                 Case{grmCurrent, 3, false, false, grrOK, 3}, Case{grmCurrent, 2, false, false, grrError, 2},
                 Case{grmCurrent, 5, false, false, grrError, 5}, Case{grmNext, 1, false, false, grrOK, 3},
                 Case{grmNext, 4, false, false, grrEOF, 4}, Case{grmPrior, 3, false, false, grrOK, 1},
                 Case{grmPrior, 1, false, false, grrBOF, 1}, Case{grmPrior, 999, false, false, grrOK, 4}}) {
    id = {c.From, 0};
    EXPECT_EQ(Fetch(c.Mode, id, value, c.First, c.Last), c.Result) << c.Mode << " from " << c.From;
    EXPECT_EQ(id.PageNo, c.Slot) << c.Mode << " from " << c.From;
    if (c.Result == grrOK) {
      // Record(n) went into slot n, so a fetched value equals its slot.
      EXPECT_EQ(value, c.Slot);
    }
  }
}

TEST_F(MemoryRecords, UpdatesReachOnlyLiveSlots) {
  for (int32_t n = 0; n < 4; ++n) Add(n);
  Delete(1);
  // Slot 3 is live; deleted slot 1, slot 4 past the end and slot -1 are each refused with false.
  EXPECT_TRUE(records.UpdateRecord(Session, Record(30).data(), {3, 0}));
  EXPECT_FALSE(records.UpdateRecord(Session, Record(10).data(), {1, 0})) << "a deleted slot";
  EXPECT_FALSE(records.UpdateRecord(Session, Record(40).data(), {4, 0}));
  EXPECT_FALSE(records.UpdateRecord(Session, Record(40).data(), {-1, 0}));
  EXPECT_EQ(Scan(true), (std::vector<int32_t>{0, 2, 30}));
}

TEST_F(MemoryRecords, CompareAndApproximatePosition) {
  // Only PageNo is compared; the second field is ignored.
  EXPECT_EQ(records.CompareRecordID({3, 0}, {3, 7}), 0);
  EXPECT_EQ(records.CompareRecordID({4, 0}, {3, 0}), 1);
  EXPECT_EQ(records.CompareRecordID({2, 0}, {3, 0}), -1);
  EXPECT_EQ(records.GetApproximateRecNo(Session, {0, 0}), -1) << "empty";
  Add(0);
  // Empty gives -1; with slots 0 to 10, slot 0 gives 1, slot 10 gives 10, and slot 11 past the end
  // gives -1.
  EXPECT_EQ(records.GetApproximateRecNo(Session, {0, 0}), 1);
  for (int32_t n = 1; n < 11; ++n) Add(n);
  EXPECT_EQ(records.GetApproximateRecNo(Session, {0, 0}), 1);
  EXPECT_EQ(records.GetApproximateRecNo(Session, {10, 0}), 10);
  EXPECT_EQ(records.GetApproximateRecNo(Session, {11, 0}), -1);
}

TEST_F(MemoryRecords, EmptyingFreesTheBlocks) {
  for (int32_t n = 0; n < 3; ++n) Add(n);
  Delete(1);
  // Empty releases both blocks, so allocation drops to zero and slots restart at 0.
  records.Empty(Session);
  EXPECT_EQ(records.RecordCount(), 0);
  EXPECT_EQ(records.AllocatedRecordCount(), 0);
  EXPECT_EQ(records.RecordBlockSize(), 0);
  EXPECT_EQ(Add(5), (TZIXPageItemID{0, 0}));
  EXPECT_EQ(Scan(false), (std::vector<int32_t>{5}));
}

TEST(MemoryRecordManager, AZeroRecordSizeIsRefused) {
  // A zero record size raises 10011 from the constructor.
  EXPECT_EQ(NativeErrorOf([] { TZIXMemoryRecordManager records(0, 10); }), 10011);
}

// Record numbers and slots, and every scan, against a model of live
// slots, through random inserts and deletes with a step that is not a
// multiple of 8.
TEST(MemoryRecordManager, RecordNumbersAndScansEqualAModel) {
  // A step of 13 is not a multiple of 8, so growth steps do not fall on delete-flag byte
  // boundaries.
  TZIXMemoryRecordManager records(RecordSize, 13);
  std::vector<int32_t> live;  // slots in order
  std::mt19937 random(25);
  for (int32_t step = 0; step < 3000; ++step) {
    // About two inserts for each delete. Every insert must land just after the last live slot, as
    // the model expects.
    if (live.empty() || random() % 3 != 0) {
      TZIXPageItemID id;
      ASSERT_TRUE(records.AddRecord(Session, Record(step).data(), id));
      ASSERT_EQ(id.PageNo, live.empty() ? 0 : live.back() + 1);
      live.push_back(id.PageNo);
    } else {
      size_t at = random() % live.size();
      TZIXPageItemID id{live[at], 0};
      ASSERT_TRUE(records.DeleteRecord(Session, id));
      live.erase(live.begin() + at);
    }
    // Every 100 steps: count, record number to slot, slot to 1-based position, -1 out of range,
    // and a full forward scan all match the model.
    if (step % 100 != 0) continue;
    ASSERT_EQ(records.RecordCount(), int64_t(live.size()));
    for (size_t n = 0; n < live.size(); ++n) {
      ASSERT_EQ(records.FindRecord(int64_t(n)), live[n]) << n;
      ASSERT_EQ(records.GetTablePositionByRecordID(live[n]), int64_t(n) + 1);
    }
    EXPECT_EQ(records.FindRecord(int64_t(live.size())), -1);
    EXPECT_EQ(records.FindRecord(-1), -1);
    std::vector<int32_t> slots;
    std::vector<uint8_t> buffer(RecordSize);
    TZIXNavigationInfo info{grmNext, -1, {0, 0}, buffer.data(), true, false, grrError};
    for (records.GetRecordBuffer(Session, info); info.GetRecordResult == grrOK; records.GetRecordBuffer(Session, info))
      slots.push_back(int32_t(info.RecordID.PageNo));
    ASSERT_EQ(slots, live);
  }
}

// A growth the memory manager cannot give leaves the table as it was and
// raises its error: here one block would have to pass the 32-bit limit.
TEST(MemoryRecordManager, AGrowthBeyondOneBlockRaisesAndChangesNothing) {
  // The first growth needs 3,000,000 × 1000 = 3,000,000,000 bytes, above 2,147,483,647.
  TZIXMemoryRecordManager records(3000000, 1000);
  std::vector<uint8_t> record(3000000, 1);
  // Preset so the test can see that the failed add leaves the ID untouched.
  TZIXPageItemID id{5, 0};
  EXPECT_EQ(NativeErrorOf([&] { records.AddRecord(Session, record.data(), id); }), 30015);
  EXPECT_EQ(records.RecordCount(), 0);
  EXPECT_EQ(records.AllocatedRecordCount(), 0);
  EXPECT_EQ(id, (TZIXPageItemID{5, 0}));
  // After the failure the table still reads as empty.
  TZIXNavigationInfo info{grmNext, -1, {0, 0}, record.data(), true, false, grrError};
  records.GetRecordBuffer(Session, info);
  EXPECT_EQ(info.GetRecordResult, grrEOF);
}

#if !defined(__SANITIZE_ADDRESS__)
// Run alone in a fresh process by the test below, with its address space
// capped so that the second growth of the table cannot be had. Exits 0
// when the growth raised the memory manager's error and left every record
// readable and counted.
TEST(MemoryRecordManager, DISABLED_GrowthInProcessWithCappedMemory) {
  constexpr int32_t Size = 10000;
  // With a step of 1000, the 1000 records below fill exactly the first step of 10,000,000 bytes.
  TZIXMemoryRecordManager records(Size, 1000);
  std::vector<uint8_t> record(Size);
  TZIXPageItemID id;
  for (int32_t n = 0; n < 1000; ++n) {
    StoreValue(record.data(), n);
    records.AddRecord(Session, record.data(), id);
  }
  // The first field of statm is the process's total size in pages; the cap allows only 4 << 20 =
  // 4,194,304 bytes beyond it, well short of the doubled 20,000,000-byte block.
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = pages * uint64_t(sysconf(_SC_PAGESIZE)) + (4 << 20);
  // Exit code 2 means the cap could not be set, as the parent's message reports.
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
  int32_t code = NativeErrorOf([&] { records.AddRecord(Session, record.data(), id); });
  if (code != 30015 || records.RecordCount() != 1000 || records.AllocatedRecordCount() != 1000) _exit(1);
  for (int32_t n = 0; n < 1000; ++n)
    if (LoadValue<int32_t>(records.SlotBuffer(n)) != n) _exit(1);
  _exit(0);
}

TEST(MemoryRecordManager, AGrowthTheMemoryManagerRefusesRaisesAndChangesNothing) {
  // A fresh process keeps the address-space cap away from the rest of the run. The child silences
  // stdout and re-executes this binary to run only the disabled test; exit code 3 means exec
  // failed.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    execl("/proc/self/exe", "test_engine_storage_tables", "--gtest_also_run_disabled_tests",
          "--gtest_filter=MemoryRecordManager.DISABLED_GrowthInProcessWithCappedMemory", nullptr);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Requires a normal exit with status 0; other codes are decoded in the message.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another error, none, or a changed table; 2: no cap; 3: no exec";
}
#endif

// --------------------------------------------------------------- BLOB blocks

TEST(MemoryBLOBBlocks, HandlesAreCheckedOnEveryUse) {
  TZIXMemoryBLOBBlocks blocks;
  const uint8_t bytes[3] = {7, 8, 9};
  // Each block is the descriptor header followed by the bytes, so three bytes give header + 3, and
  // a zero-length BLOB gives the header alone.
  uint32_t first = blocks.AddBLOB({2, 300}, bytes, 3);
  uint32_t second = blocks.AddBLOB({1, 5}, bytes, 0);
  EXPECT_NE(first, ZIXNoBLOBHandle);
  EXPECT_NE(first, second);
  const ZIXMemoryBlock& block = blocks.Get(first);
  ASSERT_EQ(block.Size(), ZIXMemoryBLOBHeaderSize + 3);
  TZIXPartialBLOBDescriptor header = LoadPartialBLOBDescriptor(block.Data());
  EXPECT_EQ(header.NumBlocks, 2);
  EXPECT_EQ(header.UncompressedSize, 300);
  // NumBlocks 2 is stored low byte first, so byte 0 reads 2.
  EXPECT_EQ(block.Data()[0], 2) << "little-endian";
  EXPECT_EQ(block.Data()[ZIXMemoryBLOBHeaderSize + 2], 9);
  EXPECT_EQ(blocks.Get(second).Size(), ZIXMemoryBLOBHeaderSize);

  // The no-handle value, one past the newest handle, and all ones are each refused by both Get and
  // Free, with separate codes.
  for (uint32_t foreign : {ZIXNoBLOBHandle, second + 1, 0xFFFFFFFFu}) {
    EXPECT_EQ(NativeErrorOf([&] { blocks.Get(foreign); }), 10560) << foreign;
    EXPECT_EQ(NativeErrorOf([&] { blocks.Free(foreign); }), 10561) << foreign;
  }
  int64_t allocated = MemoryManager.TotalMemAllocated();
  // Freeing returns memory to the manager, and afterwards the handle is refused like a foreign
  // one.
  blocks.Free(first);
  EXPECT_LT(MemoryManager.TotalMemAllocated(), allocated);
  EXPECT_EQ(NativeErrorOf([&] { blocks.Get(first); }), 10560) << "a freed handle";
  EXPECT_EQ(NativeErrorOf([&] { blocks.Free(first); }), 10561) << "freed twice";
  EXPECT_EQ(blocks.Count(), 1u);
  uint32_t third = blocks.AddBLOB({0, 0}, bytes, 1);
  EXPECT_NE(third, first) << "a freed handle does not come back at once";
  // Clear drops every handle, including ones never freed.
  blocks.Clear();
  EXPECT_FALSE(blocks.Contains(second));
  EXPECT_FALSE(blocks.Contains(third));
}

}  // namespace
