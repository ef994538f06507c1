#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "tests/engine/storage/codec/CipherTestSupport.h"
#include "tests/engine/storage/tables/DiskTableTestSupport.h"

namespace {

constexpr int32_t Session = TDiskTable::Session;
using TKey = std::pair<int32_t, uint16_t>;

// The fields are copied out first: an ID of the packed layout may lie at
// any address, where a reference to its page number would be misaligned.
TKey KeyOf(const TZIXPageItemID& id) { return {int32_t(id.PageNo), uint16_t(id.PageItemNo)}; }
TZIXPageItemID IdOf(const TKey& key) { return {key.first, key.second}; }

// A table of one plain field whose disk records take recordSize bytes (the
// NULL flags byte and recordSize - 1 data bytes).
struct TRecordTable : TDiskTable {
  TRecordTable(uint16_t pageSize, int32_t recordSize) : TDiskTable(pageSize) {
    AddPlainField(recordSize - 1);
    Create();
  }

  // A record whose field is not NULL and holds bytes from seed.
  TBytes NewRecord(uint32_t seed) const {
    TBytes record(size_t(Table.FieldDefs().GetDiskRecordBufferSize()), 0);
    for (size_t at = 1; at < record.size(); ++at) record[at] = uint8_t(seed * 31 + at * 7 + (seed >> 8));
    return record;
  }
  TZIXPageItemID Add(const TBytes& record) {
    TZIXPageItemID id{};
    EXPECT_TRUE(Records().AddRecord(Session, record.data(), id));
    return id;
  }
  // One fetch from a position; the record read lands in `record`.
  TZIXGetRecordResult Fetch(TZIXGetRecordMode mode, TZIXPageItemID& id, bool first, bool last, TBytes* record) {
    TZIXNavigationInfo info{mode, -1, id, record ? record->data() : nullptr, first, last, grrOK};
    Records().GetRecordBuffer(Session, info);
    if (info.GetRecordResult == grrOK) id = info.RecordID;
    return info.GetRecordResult;
  }
  // Every record from one end to the other.
  std::vector<std::pair<TKey, TBytes>> Walk(bool forward) {
    std::vector<std::pair<TKey, TBytes>> records;
    TZIXPageItemID id{-1, 0};
    TBytes record(size_t(Records().RecordBufferSize()));
    bool atEnd = true;
    while (Fetch(forward ? grmNext : grmPrior, id, atEnd && forward, atEnd && !forward, &record) == grrOK) {
      records.emplace_back(KeyOf(id), record);
      atEnd = false;
    }
    return records;
  }
  // Every record read in runs, each run checked to lie on one page.
  std::vector<std::pair<TKey, TBytes>> RunWalk() {
    std::vector<std::pair<TKey, TBytes>> records;
    TZIXRecordRun run;
    const size_t recordSize = size_t(Records().RecordBufferSize());
    run.RowSize = recordSize + sizeof(TZIXPageItemID) + 3;
    run.IDOffset = recordSize + 1;
    size_t taken = 0;
    while (Records().GetRecordRun(Session, run)) {
      EXPECT_GT(run.Rows.size(), taken) << "a run that reads nothing";
      std::set<int32_t> pages;
      for (; taken < run.Rows.size(); taken += run.RowSize) {
        TZIXPageItemID id{};
        std::memcpy(&id, run.Rows.data() + taken + run.IDOffset, sizeof id);
        pages.insert(id.PageNo);
        records.emplace_back(KeyOf(id), TBytes(run.Rows.begin() + std::ptrdiff_t(taken),
                                               run.Rows.begin() + std::ptrdiff_t(taken + recordSize)));
      }
      EXPECT_EQ(pages.size(), 1u) << "a run over more than one page";
      EXPECT_EQ(KeyOf(run.Next), records.back().first);
    }
    EXPECT_EQ(run.Rows.size(), taken) << "the last call appended rows";
    return records;
  }
  std::vector<int32_t> IndexPages() {
    std::vector<int32_t> pages;
    int32_t pageNo = -1;
    for (bool more = Records().RecordPageIndex().GetFirstRecordPage(Session, pageNo); more;
         more = Records().RecordPageIndex().GetNextRecordPage(Session, pageNo, pageNo))
      pages.push_back(pageNo);
    return pages;
  }
  int32_t PageValue(int32_t pageNo) {
    TZIXKeyPath position;
    if (!Records().RecordPageIndex().GetPosition(Session, pageNo, position)) return 0;
    return Records().RecordPageIndex().GetPageRecordCount(Session, position);
  }
};

// ---------------------------------------------------------------------------
// The model run

struct TModelCase {
  uint16_t PageSize;
  int32_t RecordSize;  // 0: the largest that fits, page data size - 2
};

std::string ModelCaseName(const ::testing::TestParamInfo<TModelCase>& info) {
  return "Page" + std::to_string(info.param.PageSize) + "Record" +
         (info.param.RecordSize ? std::to_string(info.param.RecordSize) : std::string("Largest"));
}

// 100,000 steps; the sanitizer build's suite run takes a fifth of them,
// still with two commits. ZIX_RECORD_MODEL_STEPS sets the number.
int32_t ModelSteps() { return RandomRunLength("ZIX_RECORD_MODEL_STEPS", 100000, 20000); }

class RecordModelTest : public ::testing::TestWithParam<TModelCase> {
 protected:
  static void Verify(TRecordTable& table, const std::map<TKey, TBytes>& model, std::mt19937& random) {
    ASSERT_EQ(table.Records().RecordCount(), int64_t(model.size()));
    const std::vector<std::pair<TKey, TBytes>> expected(model.begin(), model.end());
    ASSERT_TRUE(table.Walk(true) == expected) << "forward walk";
    ASSERT_TRUE(table.RunWalk() == expected) << "read in runs";
    std::vector<std::pair<TKey, TBytes>> backward = table.Walk(false);
    std::reverse(backward.begin(), backward.end());
    ASSERT_TRUE(backward == expected) << "backward walk";
    table.Records().ValidateRecordPageIndex(Session);
    std::set<int32_t> modelPages;
    std::map<int32_t, int32_t> perPage;
    for (const auto& [key, record] : model) ++perPage[key.first];
    std::vector<int32_t> indexPages = table.IndexPages();
    ASSERT_EQ(indexPages.size(), perPage.size());
    for (int32_t pageNo : indexPages) ASSERT_EQ(table.PageValue(pageNo), perPage[pageNo]) << "page " << pageNo;
    for (int32_t sample = 0; sample < 40 && !expected.empty(); ++sample) {
      const int64_t recNo = int64_t(random() % expected.size()) + 1;
      TZIXPageItemID id{};
      table.Records().SetRecNo(Session, recNo, id);
      ASSERT_EQ(KeyOf(id), expected[size_t(recNo - 1)].first);
      int64_t back = 0;
      table.Records().GetRecNo(Session, id, back);
      ASSERT_EQ(back, recNo);
    }
    TZIXIntegrityReport report = table.Check();
    ASSERT_TRUE(report.IsClean()) << report.Text();
  }
};

TEST_P(RecordModelTest, RandomChangesAgreeWithAModel) {
  const TModelCase param = GetParam();
  const int32_t dataSize = param.PageSize - ZIXDiskPageHeaderSize;
  TRecordTable table(param.PageSize, param.RecordSize ? param.RecordSize : dataSize - 2);
  std::map<TKey, TBytes> model;
  std::vector<TKey> keys;  // the model's keys, for picking one at random
  std::mt19937 random(uint32_t(param.PageSize * 7919 + param.RecordSize));
  // Adds win while the table is small, so that it hovers around the target.
  const size_t target = 1500;
  const int32_t steps = ModelSteps();
  for (int32_t step = 1; step <= steps; ++step) {
    const uint32_t roll = random() % 100;
    if (keys.empty() || roll < (keys.size() < target ? 55u : 35u)) {
      TBytes record = table.NewRecord(random());
      TZIXPageItemID id = table.Add(record);
      ASSERT_FALSE(model.count(KeyOf(id))) << "slot handed out twice at step " << step;
      model[KeyOf(id)] = record;
      keys.push_back(KeyOf(id));
    } else if (roll < 70) {
      const TKey key = keys[random() % keys.size()];
      TBytes record = table.NewRecord(random());
      ASSERT_TRUE(table.Records().UpdateRecord(Session, record.data(), IdOf(key)));
      model[key] = record;
    } else {
      const size_t at = random() % keys.size();
      TZIXPageItemID id = IdOf(keys[at]);
      ASSERT_TRUE(table.Records().DeleteRecord(Session, id));
      model.erase(keys[at]);
      keys[at] = keys.back();
      keys.pop_back();
    }
    if (step % 10000 == 0 || step == steps) {
      table.Commit();
      ASSERT_NO_FATAL_FAILURE(Verify(table, model, random)) << "at step " << step;
    }
  }
  table.Reopen();
  ASSERT_NO_FATAL_FAILURE(Verify(table, model, random)) << "after the reopen";
}

INSTANTIATE_TEST_SUITE_P(DiskRecords, RecordModelTest,
                         ::testing::Values(TModelCase{4096, 1}, TModelCase{4096, 100}, TModelCase{4096, 0},
                                           TModelCase{512, 1}, TModelCase{512, 100}, TModelCase{512, 0}),
                         ModelCaseName);

// ---------------------------------------------------------------------------
// Capacity

TEST(DiskRecordPage, CapacityAndBitmapFollowTheRecordSize) {
  struct TCase {
    int32_t DataSize;
    int32_t RecordSize;
    int32_t Records;
    int32_t BitmapBytes;
  };
  for (const TCase& c : {TCase{4056, 100, 40, 5}, TCase{4056, 1, 3604, 451}, TCase{4056, 4054, 1, 1},
                         TCase{4056, 4055, 0, 0}, TCase{472, 470, 1, 1}, TCase{472, 1, 418, 53}}) {
    EXPECT_EQ(RecordsOnPage(c.DataSize, c.RecordSize), c.Records) << c.RecordSize;
    if (c.Records == 0) continue;
    // Bitmap and slots always fit the page.
    EXPECT_LE(c.BitmapBytes + c.Records * c.RecordSize, c.DataSize);
    EXPECT_EQ((c.Records + 7) / 8, c.BitmapBytes);
  }
}

TEST(DiskRecordManager, TheLargestRecordFitsOneToAPageAndOneByteMoreIsRefused) {
  TRecordTable table(4096, 4054);
  EXPECT_EQ(table.Records().MaxRecordsOnPage(), 1);
  TZIXPageItemID first = table.Add(table.NewRecord(1));
  TZIXPageItemID second = table.Add(table.NewRecord(2));
  EXPECT_NE(PageOf(first), PageOf(second));
  EXPECT_EQ(ItemOf(second), 0);

  TDiskTable tooLarge(4096);
  tooLarge.AddPlainField(4054);
  tooLarge.Fields().RecalcFieldOffsets();
  TZIXDiskRecordManager records(tooLarge.Db.Manager.get(), tooLarge.Table.FFieldManager.get(), &tooLarge.Table);
  EXPECT_EQ(NativeErrorOf([&] { records.Init(4055, 4055, 1); }), 20174);
}

TEST(DiskRecordManager, PagesOfHundredByteRecordsHoldFortyBehindAFiveByteBitmap) {
  TRecordTable table(4096, 100);
  EXPECT_EQ(table.Records().MaxRecordsOnPage(), 40);
  std::vector<TZIXPageItemID> ids;
  for (uint32_t n = 0; n < 41; ++n) ids.push_back(table.Add(table.NewRecord(n)));
  EXPECT_EQ(PageOf(ids[39]), PageOf(ids[0]));
  EXPECT_EQ(ItemOf(ids[39]), 39);
  EXPECT_NE(PageOf(ids[40]), PageOf(ids[0]));
  ZIXTakenPage page(table.Db.Manager->GetPage(Session, ids[0].PageNo, ptTableRecordPage, true));
  TZIXSmallRecordPage view(page.Get(), 100, 40);
  EXPECT_EQ(view.RecordDataOffset(), 5);
  EXPECT_EQ(view.GetRecordCount(), 40);
  // Record 7 lies in slot 7 behind the bitmap.
  TBytes expected = table.NewRecord(7);
  EXPECT_EQ(0, std::memcmp(page->PageData() + 5 + 7 * 100, expected.data(), 100));
  // A page view whose slots exceed the page is refused.
  EXPECT_EQ(NativeErrorOf([&] { TZIXSmallRecordPage(page.Get(), 100, 41); }), 20140);
}

// A slot to add is the lowest free one from where the caller knows the
// free slots begin (a copy's page filled slot after slot: its count), and
// none free from there raises.
TEST(DiskRecordManager, ASlotToAddIsTheLowestFreeOneFromTheFirstFreeTheCallerKnows) {
  TRecordTable table(4096, 100);
  std::vector<TZIXPageItemID> ids;
  for (uint32_t n = 0; n < 40; ++n) ids.push_back(table.Add(table.NewRecord(n)));
  ZIXTakenPage page(table.Db.Manager->GetPage(Session, ids[0].PageNo, ptTableRecordPage, true));
  TZIXSmallRecordPage view(page.Get(), 100, 40);
  for (int32_t slot : {3, 20, 39}) ASSERT_TRUE(view.DeleteRecord(ids[size_t(slot)]));
  struct TCase {
    int32_t FirstFree, Slot;
  };
  for (const TCase& c : std::vector<TCase>{{-1, 3}, {0, 3}, {3, 3}, {4, 20}, {20, 20}, {21, 39}, {39, 39}}) {
    TZIXPageItemID id{};
    EXPECT_EQ(view.SlotToAdd(id, c.FirstFree), page->PageData() + 5 + c.Slot * 100) << c.FirstFree;
    EXPECT_EQ(id, (TZIXPageItemID{ids[0].PageNo, uint16_t(c.Slot)}));
    ASSERT_TRUE(view.DeleteRecord(id));
  }
  TZIXPageItemID id{};
  EXPECT_EQ(NativeErrorOf([&] { view.SlotToAdd(id, 40); }), 20141);
  view.SlotToAdd(id, 21);
  EXPECT_EQ(NativeErrorOf([&] { view.SlotToAdd(id, 21); }), 20141);
  EXPECT_EQ(view.GetRecordCount(), 38);
}

// The count of a page's records reads its bitmap by bytes: bits past the
// last slot (a view of fewer slots than the bitmap's bytes hold) are no
// records, whole bytes and a partial last byte alike.
TEST(DiskRecordManager, APagesRecordCountTakesNoBitPastItsLastSlot) {
  TRecordTable table(4096, 100);
  std::vector<TZIXPageItemID> ids;
  for (uint32_t n = 0; n < 40; ++n) ids.push_back(table.Add(table.NewRecord(n)));
  ZIXTakenPage page(table.Db.Manager->GetPage(Session, ids[0].PageNo, ptTableRecordPage, true));
  for (int32_t slots : {40, 37, 32, 9, 1}) EXPECT_EQ(TZIXSmallRecordPage(page.Get(), 100, slots).GetRecordCount(), slots);
}

// A copy fills the pages it adds slot after slot, their data areas not
// zero-filled first: they hold what pages filled by inserts hold, byte
// for byte, whether the copy ends on a full page or leaves slots of its
// last page empty.
TEST(DiskRecordManager, PagesACopyFillsHoldWhatInsertsLeave) {
  constexpr int32_t SlotsPerPage = 40;
  constexpr int32_t RecordSize = 100;
  for (int32_t count : {1, 39, 40, 41, 85}) {
    SCOPED_TRACE(count);
    TRecordTable inserted(4096, RecordSize);
    TRecordTable copied(4096, RecordSize);
    ASSERT_EQ(copied.Records().MaxRecordsOnPage(), SlotsPerPage);
    const TZIXBaseFieldManager& fields = *copied.Table.FFieldManager;
    const TZIXBaseFieldManager::TLayoutCopy toDisk = fields.MemoryToDiskCopy();
    const TZIXBaseFieldManager::TLayoutCopy toMemory = fields.DiskToMemoryCopy();
    TBytes memoryRecord(size_t(copied.Table.FieldDefs().GetMemoryRecordBufferSize()));
    for (int32_t n = 0; n < count; ++n) {
      inserted.Add(inserted.NewRecord(uint32_t(n)));
      toMemory.Copy(copied.NewRecord(uint32_t(n)).data(), memoryRecord.data());
      TZIXPageItemID id{};
      copied.Records().AddCopiedRecord(Session, memoryRecord.data(), toDisk, id);
      if (ItemOf(id) != 0) continue;
      // The slots no record took yet hold what the buffer held before,
      // whatever that was: here other bytes.
      ZIXTakenPage page(copied.Db.Manager->GetPage(Session, id.PageNo, ptTableRecordPage, true));
      const int32_t firstFree = TZIXSmallRecordPage(page.Get(), RecordSize, SlotsPerPage).RecordDataOffset() + RecordSize;
      std::memset(page->PageData() + firstFree, 0xA5, size_t((SlotsPerPage - 1) * RecordSize));
    }
    copied.Records().FlushCopiedPage(Session);
    inserted.Commit();
    copied.Commit();
    const std::vector<int32_t> pages = inserted.IndexPages();
    const std::vector<int32_t> copiedPages = copied.IndexPages();
    ASSERT_EQ(copiedPages.size(), pages.size());
    for (size_t at = 0; at < pages.size(); ++at) {
      EXPECT_EQ(copied.PageValue(copiedPages[at]), inserted.PageValue(pages[at]));
      ZIXTakenPage byInserts(inserted.Db.Manager->GetPage(Session, pages[at], ptTableRecordPage, true));
      ZIXTakenPage byCopy(copied.Db.Manager->GetPage(Session, copiedPages[at], ptTableRecordPage, true));
      EXPECT_EQ(0, std::memcmp(byCopy->PageData(), byInserts->PageData(), size_t(byInserts->PageDataSize())))
          << "page " << at;
    }
    // The pages may lie elsewhere in the two files; the records are the same.
    auto bytesOf = [](const std::vector<std::pair<TKey, TBytes>>& records) {
      std::vector<TBytes> bytes;
      for (const auto& record : records) bytes.push_back(record.second);
      return bytes;
    };
    EXPECT_EQ(bytesOf(copied.Walk(true)), bytesOf(inserted.Walk(true)));
    TZIXIntegrityReport report = copied.Check();
    EXPECT_TRUE(report.IsClean()) << report.Text();
  }
}

// ---------------------------------------------------------------------------
// The Part's record cases

TEST(DiskRecordManager, TheFirstRecordMakesAStampedPageCountedInTheIndex) {
  TRecordTable table(4096, 100);
  TZIXPageItemID id = table.Add(table.NewRecord(1));
  EXPECT_EQ(ItemOf(id), 0);
  ZIXTakenPage page(table.Db.Manager->GetPage(Session, id.PageNo, ptAnyPage, true));
  EXPECT_EQ(GetPageHeaderType(page->PageHeader()), ptTableRecordPage);
  EXPECT_EQ(GetPageHeaderObjectID(page->PageHeader()), TDiskTable::TableID);
  EXPECT_TRUE(table.Records().IsRecordPageValid(*page.Get()));
  page.Put();
  EXPECT_EQ(table.IndexPages(), std::vector<int32_t>{id.PageNo});
  EXPECT_EQ(table.PageValue(id.PageNo), 1);
  EXPECT_EQ(table.Records().RecordCount(), 1);
}

TEST(DiskRecordManager, AFreedSlotIsTakenByTheNextInsert) {
  TRecordTable table(4096, 100);
  std::vector<TZIXPageItemID> ids;
  for (uint32_t n = 0; n < 5; ++n) ids.push_back(table.Add(table.NewRecord(n)));
  ASSERT_TRUE(table.Records().DeleteRecord(Session, ids[3]));
  ASSERT_TRUE(table.Records().DeleteRecord(Session, ids[1]));
  EXPECT_EQ(table.Add(table.NewRecord(9)), ids[1]);
  EXPECT_EQ(table.Add(table.NewRecord(10)), ids[3]);
  EXPECT_EQ(ItemOf(table.Add(table.NewRecord(11))), 5);
}

TEST(DiskRecordManager, ChangesOfAFreeSlotAnswerFalseAndChangeNothing) {
  TRecordTable table(4096, 100);
  TZIXPageItemID kept = table.Add(table.NewRecord(1));
  TZIXPageItemID gone = table.Add(table.NewRecord(2));
  ASSERT_TRUE(table.Records().DeleteRecord(Session, gone));
  const int32_t state = table.Records().TableState();
  TBytes record = table.NewRecord(3);
  EXPECT_FALSE(table.Records().UpdateRecord(Session, record.data(), gone));
  EXPECT_FALSE(table.Records().DeleteRecord(Session, gone));
  // A slot number beyond the page's slots names a free slot.
  TZIXPageItemID beyond{kept.PageNo, 40};
  EXPECT_FALSE(table.Records().UpdateRecord(Session, record.data(), beyond));
  EXPECT_FALSE(table.Records().DeleteRecord(Session, beyond));
  EXPECT_EQ(table.Records().TableState(), state);
  EXPECT_EQ(table.Records().RecordCount(), 1);
}

TEST(DiskRecordManager, DeletingAPagesLastRecordFreesThePage) {
  TRecordTable table(4096, 2000);  // two records per page
  TZIXPageItemID a = table.Add(table.NewRecord(1));
  TZIXPageItemID b = table.Add(table.NewRecord(2));
  TZIXPageItemID c = table.Add(table.NewRecord(3));
  ASSERT_EQ(PageOf(a), PageOf(b));
  table.Commit();
  const int32_t pages = table.PageCount();
  ASSERT_TRUE(table.Records().DeleteRecord(Session, a));
  ASSERT_TRUE(table.Records().DeleteRecord(Session, b));
  EXPECT_EQ(table.IndexPages(), std::vector<int32_t>{c.PageNo});
  table.Commit();
  EXPECT_LT(table.PageCount(), pages + 1);
  TZIXIntegrityReport report = table.Check();
  EXPECT_TRUE(report.IsClean()) << report.Text();
  // The next insert fills the page with room.
  EXPECT_EQ(PageOf(table.Add(table.NewRecord(4))), PageOf(c));
}

TEST(DiskRecordManager, ARunEndsWhereAStepToTheNextRecordEnds) {
  TRecordTable table(4096, 2000);  // two records per page
  TZIXRecordRun run;
  run.RowSize = size_t(table.Records().RecordBufferSize()) + sizeof(TZIXPageItemID);
  run.IDOffset = size_t(table.Records().RecordBufferSize());
  EXPECT_FALSE(table.Records().GetRecordRun(Session, run)) << "an empty table";
  EXPECT_TRUE(run.Rows.empty());
  std::vector<TZIXPageItemID> ids;
  for (uint32_t seed = 1; seed <= 5; ++seed) ids.push_back(table.Add(table.NewRecord(seed)));
  table.Commit();
  ASSERT_TRUE(table.Records().GetRecordRun(Session, run));
  EXPECT_EQ(run.Rows.size(), 2 * run.RowSize) << "the first page's two records";
  EXPECT_EQ(KeyOf(run.Next), KeyOf(ids[1]));
  // The record read last is deleted: the run after it starts on the next
  // page all the same.
  TZIXPageItemID second = ids[1];
  ASSERT_TRUE(table.Records().DeleteRecord(Session, second));
  ASSERT_TRUE(table.Records().GetRecordRun(Session, run));
  EXPECT_EQ(KeyOf(run.Next), KeyOf(ids[3]));
  // Its page freed, the read goes on (or ends) as a step from that record
  // does.
  for (size_t at : {size_t(2), size_t(3)}) ASSERT_TRUE(table.Records().DeleteRecord(Session, ids[at]));
  table.Commit();
  const size_t size = run.Rows.size();
  TZIXPageItemID from = run.Next;
  const bool stepped = table.Fetch(grmNext, from, false, false, nullptr) == grrOK;
  EXPECT_EQ(table.Records().GetRecordRun(Session, run), stepped);
  EXPECT_EQ(run.Rows.size(), stepped ? size + run.RowSize : size);
  if (stepped) {
    EXPECT_EQ(KeyOf(run.Next), KeyOf(from));
  }
}

// A test of the stored records by one byte of their field.
class TFirstByteTest final : public TZIXStoredRecordTest {
 public:
  explicit TFirstByteTest(uint8_t divisor) : FDivisor(divisor) {}
  bool Accepts(const uint8_t* storedRecord) const override {
    ++Asked;
    return storedRecord[1] % FDivisor == 0;
  }
  mutable int32_t Asked = 0;

 private:
  uint8_t FDivisor;
};

// The records a step-by-step walk finds and the test accepts, in the same
// order, each read only when asked for; over whole pages freed, records
// deleted here and there, and from BOF, from a record and at the end.
TEST(DiskRecordManager, AcceptedRecordsAreTheWalksThatTheTestAccepts) {
  TRecordTable table(512, 100);  // four records per page
  TZIXNavigationInfo empty{grmNext, -1, {-1, 0}, nullptr, true, false, grrOK};
  ASSERT_TRUE(table.Records().TestsStoredRecords());
  table.Records().GetNextAcceptedRecord(Session, empty, TFirstByteTest(1));
  EXPECT_EQ(empty.GetRecordResult, grrEOF) << "an empty table";
  std::vector<TZIXPageItemID> ids;
  for (uint32_t seed = 0; seed < 40; ++seed) ids.push_back(table.Add(table.NewRecord(seed)));
  for (size_t at : {1, 8, 9, 10, 11, 17, 39}) ASSERT_TRUE(table.Records().DeleteRecord(Session, ids[at]));
  table.Commit();
  const std::vector<std::pair<TKey, TBytes>> walk = table.Walk(true);
  for (uint8_t divisor : {1, 2, 3, 7, 255}) {
    const TFirstByteTest test(divisor);
    std::vector<std::pair<TKey, TBytes>> expected;
    for (const auto& record : walk)
      if (record.second[1] % divisor == 0) expected.push_back(record);
    std::vector<std::pair<TKey, TBytes>> accepted;
    TBytes record(size_t(table.Records().RecordBufferSize()));
    TZIXNavigationInfo info{grmNext, -1, {-1, 0}, record.data(), true, false, grrOK};
    for (;;) {
      std::fill(record.begin(), record.end(), uint8_t(0xEE));
      table.Records().GetNextAcceptedRecord(Session, info, test);
      if (info.GetRecordResult != grrOK) break;
      EXPECT_FALSE(info.FirstPosition);
      accepted.emplace_back(KeyOf(info.RecordID), record);
    }
    EXPECT_EQ(info.GetRecordResult, grrEOF) << int(divisor);
    EXPECT_EQ(accepted, expected) << int(divisor);
    EXPECT_EQ(test.Asked, int32_t(walk.size())) << "each record tested once, divisor " << int(divisor);
    // Without a buffer only the position moves.
    if (expected.size() < 2) continue;
    TZIXNavigationInfo from{grmNext, -1, IdOf(expected[0].first), nullptr, false, false, grrOK};
    table.Records().GetNextAcceptedRecord(Session, from, test);
    ASSERT_EQ(from.GetRecordResult, grrOK);
    EXPECT_EQ(KeyOf(from.RecordID), expected[1].first) << int(divisor);
  }
}

// A test that takes each record it accepts (a bitmap's fill) keeps the
// walk going past it.
class TTakingTest final : public TZIXStoredRecordTest {
 public:
  explicit TTakingTest(uint8_t divisor) : FTest(divisor) {}
  bool Accepts(const uint8_t* storedRecord) const override { return FTest.Accepts(storedRecord); }
  bool TakesAndGoesOn(const TZIXPageItemID& recordID) const override {
    Taken.push_back(KeyOf(recordID));
    return true;
  }
  int32_t Asked() const { return FTest.Asked; }
  mutable std::vector<TKey> Taken;

 private:
  TFirstByteTest FTest;
};

// One call takes, in order, every record the walk from its start finds and
// the test accepts, each tested once, and ends at EOF: from BOF, from a
// record, and from the last.
TEST(DiskRecordManager, ATestThatTakesTheAcceptedRecordsGetsThemAllInOneCall) {
  TRecordTable table(512, 100);  // four records per page
  std::vector<TZIXPageItemID> ids;
  for (uint32_t seed = 0; seed < 40; ++seed) ids.push_back(table.Add(table.NewRecord(seed)));
  for (size_t at : {1, 8, 9, 10, 11, 17, 39}) ASSERT_TRUE(table.Records().DeleteRecord(Session, ids[at]));
  table.Commit();
  const std::vector<std::pair<TKey, TBytes>> walk = table.Walk(true);
  ASSERT_GT(walk.size(), 8u);
  for (uint8_t divisor : {1, 2, 3, 7, 255}) {
    // A start after walk[from - 1]; 0 is BOF.
    for (size_t from : {size_t(0), size_t(1), size_t(6), walk.size()}) {
      std::vector<TKey> expected;
      for (size_t at = from; at < walk.size(); ++at)
        if (walk[at].second[1] % divisor == 0) expected.push_back(walk[at].first);
      const TTakingTest test(divisor);
      const bool atStart = from == 0;
      TZIXNavigationInfo info{grmNext, -1, atStart ? TZIXPageItemID{-1, 0} : IdOf(walk[from - 1].first), nullptr,
                              atStart, false, grrOK};
      table.Records().GetNextAcceptedRecord(Session, info, test);
      EXPECT_EQ(info.GetRecordResult, grrEOF) << int(divisor) << " from " << from;
      EXPECT_EQ(test.Taken, expected) << int(divisor) << " from " << from;
      EXPECT_EQ(test.Asked(), int32_t(walk.size() - from)) << int(divisor) << " from " << from;
    }
  }
}

TEST(DiskRecordManager, FetchesAtTheEndsAndInAnEmptyTable) {
  TRecordTable table(4096, 100);
  TZIXPageItemID id{-1, 0};
  for (TZIXGetRecordMode mode : {grmCurrent, grmNext, grmPrior}) {
    EXPECT_EQ(table.Fetch(mode, id, true, false, nullptr), grrEOF);
    EXPECT_EQ(table.Fetch(mode, id, false, true, nullptr), grrEOF);
  }
  TZIXPageItemID first = table.Add(table.NewRecord(1));
  TZIXPageItemID last = table.Add(table.NewRecord(2));
  EXPECT_EQ(table.Fetch(grmPrior, id, true, false, nullptr), grrBOF);
  EXPECT_EQ(table.Fetch(grmNext, id, false, true, nullptr), grrEOF);
  EXPECT_EQ(table.Fetch(grmCurrent, id, true, false, nullptr), grrError);
  id = first;
  EXPECT_EQ(table.Fetch(grmPrior, id, false, false, nullptr), grrBOF);
  id = last;
  EXPECT_EQ(table.Fetch(grmNext, id, false, false, nullptr), grrEOF);
  TBytes record(size_t(table.Records().RecordBufferSize()));
  id = last;
  ASSERT_EQ(table.Fetch(grmCurrent, id, false, false, &record), grrOK);
  EXPECT_EQ(record, table.NewRecord(2));
  TZIXPageItemID freeSlot{first.PageNo, 5};
  EXPECT_EQ(table.Fetch(grmCurrent, freeSlot, false, false, &record), grrError);
}

// A step in index order asks only whether its current record is still
// there: the answer must be that of a fetch of the record, for live and
// freed slots, freed pages, pages of another table and pages past the end.
TEST(DiskRecordManager, IsRecordGoneAnswersAsAFetchOfTheRecordDoes) {
  TRecordTable table(512, 100);  // four records per page
  TZIXPageItemID none{-1, 0};
  EXPECT_FALSE(table.Records().IsRecordGone(Session, none));  // no records: grrEOF, not gone
  std::vector<TZIXPageItemID> ids;
  for (uint32_t n = 0; n < 12; ++n) ids.push_back(table.Add(table.NewRecord(n)));
  ASSERT_TRUE(table.Records().DeleteRecord(Session, ids[1]));
  for (size_t n = 4; n < 8; ++n) ASSERT_TRUE(table.Records().DeleteRecord(Session, ids[n]));  // a whole page
  table.Commit();
  {
    ZIXTakenPage page(table.Db.Manager->GetPage(Session, ids[9].PageNo, ptAnyPage, true));
    SetPageHeaderObjectID(page->PageHeader(), 99);
  }
  std::vector<std::pair<TZIXPageItemID, bool>> cases;
  for (size_t n = 0; n < ids.size(); ++n) {
    const bool gone = n == 1 || (n >= 4 && n < 8) || n >= 8;  // ids[8..11] share the page of another table now
    cases.emplace_back(ids[n], gone);
  }
  cases.emplace_back(TZIXPageItemID{ids[0].PageNo, 3}, false);
  cases.emplace_back(TZIXPageItemID{ids[0].PageNo, 7}, true);  // a slot the page does not have
  cases.emplace_back(TZIXPageItemID{table.PageCount() + 10, 0}, true);
  cases.emplace_back(TZIXPageItemID{0, 0}, true);
  for (const auto& [id, gone] : cases) {
    TZIXPageItemID fetched = id;
    const bool fetchFails = table.Fetch(grmCurrent, fetched, false, false, nullptr) == grrError;
    EXPECT_EQ(fetchFails, gone) << id.PageNo << ":" << id.PageItemNo;
    EXPECT_EQ(table.Records().IsRecordGone(Session, id), gone) << id.PageNo << ":" << id.PageItemNo;
  }
}

TEST(DiskRecordManager, RecordNumbersMapBothWaysAndStopAtTheCount) {
  TRecordTable table(512, 100);  // four records per page
  std::vector<TZIXPageItemID> ids;
  for (uint32_t n = 0; n < 7; ++n) ids.push_back(table.Add(table.NewRecord(n)));
  for (const TZIXPageItemID& id : ids) EXPECT_EQ(table.Records().GetApproximateRecNo(Session, id), 3);
  ASSERT_TRUE(table.Records().DeleteRecord(Session, ids[1]));
  ids.erase(ids.begin() + 1);
  for (size_t n = 0; n < ids.size(); ++n) {
    TZIXPageItemID id{};
    table.Records().SetRecNo(Session, int64_t(n) + 1, id);
    EXPECT_EQ(id, ids[n]);
    int64_t recNo = 0;
    table.Records().GetRecNo(Session, ids[n], recNo);
    EXPECT_EQ(recNo, int64_t(n) + 1);
  }
  TZIXPageItemID id{};
  EXPECT_EQ(NativeErrorOf([&] { table.Records().SetRecNo(Session, 7, id); }), 20113);
}

TEST(DiskRecordManager, CompareRecordIDIsPageThenSlot) {
  TRecordTable table(4096, 100);
  TZIXDiskRecordManager& records = table.Records();
  EXPECT_EQ(records.CompareRecordID({3, 9}, {4, 0}), -1);
  EXPECT_EQ(records.CompareRecordID({4, 0}, {3, 9}), 1);
  EXPECT_EQ(records.CompareRecordID({3, 0xFFFF}, {3, 1}), 1);
  EXPECT_EQ(records.CompareRecordID({-1, 0}, {0, 0}), -1);
  EXPECT_EQ(records.CompareRecordID({3, 2}, {3, 2}), 0);
}

TEST(DiskRecordManager, PagesOfOtherTablesOrTypesOrFreedAreNotValid) {
  TRecordTable table(4096, 100);
  TZIXPageItemID id = table.Add(table.NewRecord(1));
  ZIXTakenPage page(table.Db.Manager->GetPage(Session, id.PageNo, ptAnyPage, true));
  EXPECT_TRUE(table.Records().IsRecordPageValid(*page.Get()));
  SetPageHeaderObjectID(page->PageHeader(), TDiskTable::TableID + 1);
  EXPECT_FALSE(table.Records().IsRecordPageValid(*page.Get()));
  SetPageHeaderObjectID(page->PageHeader(), TDiskTable::TableID);
  SetPageHeaderType(page->PageHeader(), ptTableBlobPage);
  EXPECT_FALSE(table.Records().IsRecordPageValid(*page.Get()));
  SetPageHeaderType(page->PageHeader(), ptTableRecordPage);
  SetPageHeaderState(page->PageHeader(), ZIXInvalidPageState);
  EXPECT_FALSE(table.Records().IsRecordPageValid(*page.Get()));
  table.Db.Manager->FreeSpaceManager()->SetSuppressDBHeaderErrors(true);
  EXPECT_TRUE(table.Records().IsRecordPageValid(*page.Get()));
  table.Db.Manager->FreeSpaceManager()->SetSuppressDBHeaderErrors(false);
  SetPageHeaderState(page->PageHeader(), 5);
}

TEST(DiskRecordManager, APriorFetchFromAPageNoLongerTheTablesResumesAtTheLastRecord) {
  TRecordTable table(4096, 2000);
  TZIXPageItemID a = table.Add(table.NewRecord(1));
  table.Add(table.NewRecord(2));
  TZIXPageItemID last = table.Add(table.NewRecord(3));
  ZIXTakenPage page(table.Db.Manager->GetPage(Session, a.PageNo, ptAnyPage, true));
  SetPageHeaderObjectID(page->PageHeader(), 99);
  page.Put();
  TZIXPageItemID id = a;
  EXPECT_EQ(table.Fetch(grmPrior, id, false, false, nullptr), grrOK);
  EXPECT_EQ(id, last);
  id = a;
  EXPECT_EQ(table.Fetch(grmNext, id, false, false, nullptr), grrEOF);
  id = a;
  EXPECT_EQ(table.Fetch(grmCurrent, id, false, false, nullptr), grrError);
}

TEST(DiskRecordManager, ARecordIDWhosePageIsNoLongerTheTablesNamesNoRecord) {
  TRecordTable table(4096, 100);
  TZIXPageItemID id = table.Add(table.NewRecord(1));
  table.Commit();
  {
    ZIXTakenPage page(table.Db.Manager->GetPage(Session, id.PageNo, ptAnyPage, true));
    SetPageHeaderObjectID(page->PageHeader(), 99);
  }
  const std::string before = std::string(reinterpret_cast<const char*>(table.NewRecord(1).data()), 100);
  TBytes record = table.NewRecord(2);
  EXPECT_FALSE(table.Records().UpdateRecord(Session, record.data(), id));
  EXPECT_FALSE(table.Records().DeleteRecord(Session, id));
  EXPECT_EQ(table.Records().RecordCount(), 1);
  {
    ZIXTakenPage page(table.Db.Manager->GetPage(Session, id.PageNo, ptAnyPage, true));
    EXPECT_FALSE(page->IsDirty());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page->PageData()) + 5, 100), before);
    SetPageHeaderObjectID(page->PageHeader(), TDiskTable::TableID);
  }
  // Pages past the end of the file are gone, not unreadable.
  TZIXPageItemID beyond{table.PageCount() + 10, 0};
  EXPECT_FALSE(table.Records().UpdateRecord(Session, record.data(), beyond));
  EXPECT_EQ(table.Fetch(grmNext, beyond, false, false, nullptr), grrEOF);
  beyond = {table.PageCount() + 10, 0};
  EXPECT_EQ(table.Fetch(grmCurrent, beyond, false, false, nullptr), grrError);
  beyond = {table.PageCount() + 10, 0};
  EXPECT_EQ(table.Fetch(grmPrior, beyond, false, false, nullptr), grrOK);
  EXPECT_EQ(beyond, id);
}

TEST(DiskRecordManager, RebuildOverALostIndexRecoversEveryStampedUsedPage) {
  TRecordTable table(512, 100);
  std::vector<TZIXPageItemID> ids;
  for (uint32_t n = 0; n < 30; ++n) ids.push_back(table.Add(table.NewRecord(n)));
  for (size_t n = 0; n < ids.size(); n += 3) ASSERT_TRUE(table.Records().DeleteRecord(Session, ids[n]));
  table.Commit();
  const std::vector<std::pair<TKey, TBytes>> before = table.Walk(true);
  const std::vector<int32_t> pagesBefore = table.IndexPages();
  table.Reopen();
  table.Records().RecordPageIndex().OpenIndex(-1);
  table.Records().FRecordCount = 12345;
  const int32_t state = table.Records().TableState();
  table.Records().RebuildRecordPageIndex(Session);
  EXPECT_EQ(table.Records().RecordCount(), int64_t(before.size()));
  EXPECT_EQ(table.Records().TableState(), state);
  EXPECT_EQ(table.IndexPages(), pagesBefore);
  EXPECT_TRUE(table.Walk(true) == before);
  table.Records().ValidateRecordPageIndex(Session);
}

TEST(DiskRecordManager, RebuildSkipsPagesOfOtherTablesAndFreedPages) {
  TRecordTable table(512, 100);  // four records per page
  for (uint32_t n = 0; n < 12; ++n) table.Add(table.NewRecord(n));
  table.Commit();
  std::vector<int32_t> pages = table.IndexPages();
  ASSERT_EQ(pages.size(), 3u);
  // The second page becomes another table's; the last is emptied and freed.
  ZIXTakenPage page(table.Db.Manager->GetPage(Session, pages[1], ptAnyPage, true));
  SetPageHeaderObjectID(page->PageHeader(), 99);
  page->SetIsDirty(true);
  page.Put();
  for (uint16_t slot = 0; slot < 4; ++slot) {
    TZIXPageItemID id{pages[2], slot};
    ASSERT_TRUE(table.Records().DeleteRecord(Session, id));
  }
  table.Commit();
  table.Records().RebuildRecordPageIndex(Session);
  EXPECT_EQ(table.IndexPages(), std::vector<int32_t>{pages[0]});
  EXPECT_EQ(table.Records().RecordCount(), 4);
}

TEST(DiskRecordManager, ValidationComparesTheIndexWithTheCount) {
  TRecordTable table(4096, 100);
  for (uint32_t n = 0; n < 3; ++n) table.Add(table.NewRecord(n));
  table.Records().ValidateRecordPageIndex(Session);
  table.Records().FRecordCount = 4;
  EXPECT_EQ(NativeErrorOf([&] { table.Records().ValidateRecordPageIndex(Session); }), 20292);
}

// ---------------------------------------------------------------------------
// Saved state and table state

TEST(DiskRecordManager, MostUpdatedBytesHoldTheStateAndTheCountsLowHalf) {
  TRecordTable table(4096, 100);
  table.Records().FTableState = -7;
  table.Records().FRecordCount = (int64_t(3) << 32) + 5;
  std::vector<uint8_t> bytes(12, 0xEE);
  int32_t offset = 2;
  table.Records().SaveMostUpdated(bytes.data(), int32_t(bytes.size()), offset);
  EXPECT_EQ(offset, 10);
  EXPECT_EQ(LoadValue<int32_t>(bytes.data() + 2), -7);
  EXPECT_EQ(LoadValue<uint32_t>(bytes.data() + 6), 5u);
  table.Records().FTableState = 0;
  table.Records().FRecordCount = 0;
  offset = 2;
  table.Records().LoadMostUpdated(bytes.data(), int32_t(bytes.size()), offset);
  EXPECT_EQ(table.Records().TableState(), -7);
  EXPECT_EQ(table.Records().RecordCount(), 5);
  offset = 5;
  EXPECT_EQ(NativeErrorOf([&] { table.Records().LoadMostUpdated(bytes.data(), int32_t(bytes.size()), offset); }),
            20164);
}

TEST(DiskRecordManager, TheTableStateOnlyMovesOnAndEmptyGivesANewOne) {
  TRecordTable table(512, 100);
  std::set<int32_t> seen{table.Records().TableState()};
  auto note = [&] { EXPECT_TRUE(seen.insert(table.Records().TableState()).second); };
  std::vector<TZIXPageItemID> ids;
  for (uint32_t n = 0; n < 10; ++n) {
    ids.push_back(table.Add(table.NewRecord(n)));
    note();
  }
  TBytes record = table.NewRecord(99);
  ASSERT_TRUE(table.Records().UpdateRecord(Session, record.data(), ids[2]));
  note();
  ASSERT_TRUE(table.Records().DeleteRecord(Session, ids[3]));
  note();
  table.Commit();
  table.Records().Empty(Session);
  note();
  EXPECT_EQ(table.Records().RecordCount(), 0);
  EXPECT_TRUE(table.IndexPages().empty());
  table.Commit();
  TZIXIntegrityReport report = table.Check();
  EXPECT_TRUE(report.IsClean()) << report.Text();
  for (uint32_t n = 0; n < 3; ++n) {
    table.Add(table.NewRecord(n));
    note();
  }
  // The state wraps through the unsigned range and skips -1.
  EXPECT_EQ(NextTableState(INT32_MAX), INT32_MIN);
  EXPECT_EQ(NextTableState(-2), 0);
}

TEST(DiskRecordManager, AFailedAddRaisesItsCauseAndLeavesTheCounts) {
  TRecordTable table(4096, 100);
  TZIXPageItemID id = table.Add(table.NewRecord(1));
  table.Commit();
  // The page's bitmap says full while the index says one record: the page
  // the index proposes refuses the record.
  ZIXTakenPage page(table.Db.Manager->GetPage(Session, id.PageNo, ptTableRecordPage, true));
  std::memset(page->PageData(), 0xFF, 5);
  page->SetIsDirty(true);
  page.Put();
  const int32_t state = table.Records().TableState();
  TBytes record = table.NewRecord(2);
  TZIXPageItemID newID{};
  EXPECT_EQ(NativeErrorOf([&] { table.Records().AddRecord(Session, record.data(), newID); }), 20141);
  EXPECT_EQ(table.Records().RecordCount(), 1);
  EXPECT_EQ(table.Records().TableState(), state);
  EXPECT_EQ(table.PageValue(id.PageNo), 1);
  table.Cancel();
}

TEST(DiskRecordManager, DeleteDropsTheIndexAndFreesEveryPage) {
  TRecordTable table(512, 100);
  const int32_t emptyPages = table.PageCount();
  for (uint32_t n = 0; n < 50; ++n) table.Add(table.NewRecord(n));
  table.Commit();
  table.Records().Delete(Session);
  table.Commit();
  EXPECT_EQ(table.Records().RecordPageIndex().RootPageNo(), -1);
  EXPECT_LE(table.PageCount(), emptyPages);
  TZIXIntegrityReport report = table.Check();
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

}  // namespace

namespace {

TEST(TakePageOfType, ChecksTheTypeOfACachedImageTooUnlessErrorsAreIgnored) {
  TRecordTable table(4096, 100);
  TZIXPageItemID id = table.Add(table.NewRecord(1));
  table.Commit();
  // Cached now: GetPage itself no longer looks at the type.
  ZIXTakenPage(table.Db.Manager->GetPage(Session, id.PageNo, ptTableRecordPage, true)).Put();
  ZIXTakenPage(table.Db.Manager->GetPage(Session, id.PageNo, ptTableBlobPage, true)).Put();
  EXPECT_EQ(NativeErrorOf([&] { TakePageOfType(*table.Db.Manager, Session, id.PageNo, ptTableBlobPage); }), 20153);
  EXPECT_EQ(NativeErrorOf([&] { TakePageOfType(*table.Db.Manager, Session, id.PageNo, ptTableRecordPage); }), 0);
  table.Db.Manager->SetIgnoreCRCErrors(true);
  EXPECT_EQ(NativeErrorOf([&] { TakePageOfType(*table.Db.Manager, Session, id.PageNo, ptTableBlobPage); }), 0);
  EXPECT_EQ(table.Db.Manager->TakenPageCount(), 0);
}

}  // namespace

namespace {

// The stored record form is the file format: a record of a table of every
// kind of field (two NULL-flag bytes, BLOB references whose memory form is
// longer than their stored form) is stored as bytes written by earlier
// versions of the engine, and those bytes read back as the same memory
// record, also after the file was closed and opened again.
TEST(DiskRecordManager, RecordsAreStoredAndReadInTheFormOfEarlierFiles) {
  TDiskTable table(4096);
  const std::vector<std::pair<TZIXAdvancedFieldType, int32_t>> types = {
      {aftInteger, 0}, {aftString, 7}, {aftDouble, 0},  {aftBlob, 0},       {aftSmallint, 0},
      {aftBoolean, 0}, {aftExtended, 0}, {aftWideString, 3}, {aftDate, 0}, {aftMemo, 0}};
  for (const auto& [type, size] : types) {
    TZIXFieldDef* field = table.Fields().AddCreated();
    field->FName = "F" + std::to_string(table.Fields().GetCount());
    field->SetFieldDefDataType(type, size);
    if (IsBLOBFieldType(field->FBaseFieldType)) field->FBLOBBlockSize = 4096;
  }
  table.Create();
  // Every byte set, the bytes of a BLOB's cache handle too (not stored);
  // fields 2, 5 and 9 NULL.
  TBytes memory(size_t(table.Fields().GetMemoryRecordBufferSize()));
  for (size_t at = 0; at < memory.size(); ++at) memory[at] = uint8_t(at * 37 + 11);
  memory[0] = 0x24;
  memory[1] = 0x02;

  // The stored form, and the memory form read back (the bytes of each
  // BLOB's cache handle zero), as earlier versions wrote and read them.
  const std::string storedHex =
      "2402557A9FC4E90E33587DA2C7EC11365B80A5CAEF14395E83A8CDF2ABD0F51A"
      "3F6489AED3F81D42678CB1D6FB20456A8FB4D9FE23486D92B7DC0126";
  const std::string readHex =
      "2402557A9FC4E90E33587DA2C7EC11365B80A5CAEF14395E83A8CDF200000000"
      "ABD0F51A3F6489AED3F81D42678CB1D6FB20456A8FB4D9FE23486D92B7DC0126"
      "00000000";

  TZIXPageItemID id{};
  ASSERT_TRUE(table.Records().AddRecord(Session, memory.data(), id));
  table.Commit();
  {
    ZIXTakenPage page(table.Db.Manager->GetPage(Session, id.PageNo, ptTableRecordPage, true));
    TZIXSmallRecordPage view(page.Get(), table.Records().DiskRecordBufferSize(), table.Records().MaxRecordsOnPage());
    EXPECT_EQ(cipher_test::ToHex(page->PageData() + view.RecordDataOffset() + ItemOf(id) * table.Records().DiskRecordBufferSize(),
                                 size_t(table.Records().DiskRecordBufferSize())),
              storedHex);
  }
  for (bool reopened : {false, true}) {
    SCOPED_TRACE(reopened);
    if (reopened) table.Reopen();
    TBytes read(memory.size(), 0xAA);
    TZIXNavigationInfo info{grmCurrent, -1, id, read.data(), false, false, grrOK};
    table.Records().GetRecordBuffer(Session, info);
    ASSERT_EQ(info.GetRecordResult, grrOK);
    EXPECT_EQ(cipher_test::ToHex(read), readHex);
  }
}

}  // namespace

// The record page index read through metadata gone stale, or damaged in
// the file: its leaf names a page of the table twice, or a page past the
// end of the file. Every walk over the records (record by record, forward
// and back, in runs, filtered) raises the damaged chain within as many
// steps as the file has pages, never going round for good.
TEST(DiskRecordManager, AWalkOverARecordPageIndexThatTurnsBackOrLeavesTheFileEndsWithItsDamage) {
  struct TCase {
    const char* Name;
    // The leaf's page numbers from the table's three pages p[0] < p[1] < p[2].
    std::function<std::vector<int32_t>(const std::vector<int32_t>& p)> Pages;
    // Whether the walk back from the last page meets the damage: it meets
    // no page twice, but a page past the file is where it starts.
    bool BackRefused;
  };
  const std::vector<TCase> cases = {
      {"a page named twice", [](const std::vector<int32_t>& p) { return std::vector<int32_t>{p[0], p[1], p[0]}; },
       false},
      {"a page past the file", [](const std::vector<int32_t>& p) { return std::vector<int32_t>{p[0], p[1], 99999}; },
       true},
  };
  for (const TCase& damaged : cases) {
    SCOPED_TRACE(damaged.Name);
    TRecordTable table(4096, 2000);  // two records per page
    for (uint32_t seed = 1; seed <= 6; ++seed) table.Add(table.NewRecord(seed));
    table.Commit();
    const std::vector<int32_t> pages = table.IndexPages();
    ASSERT_EQ(pages.size(), 3u);
    // The leaf, which is the index's root, rewritten with two records a page.
    TZIXBTreeRecordPageIndex& index = table.Records().RecordPageIndex();
    std::unique_ptr<TZIXBTreePage> leaf = index.GetIndexPage(Session, index.RootPageNo());
    ASSERT_TRUE(leaf->IsLeaf());
    const std::vector<int32_t> named = damaged.Pages(pages);
    leaf->SetEntryCount(0);
    for (size_t entryNo = 0; entryNo < named.size(); ++entryNo) {
      uint8_t key[sizeof(int32_t)], value[sizeof(uint16_t)];
      StoreValue(key, named[entryNo]);
      StoreValue(value, uint16_t(2));
      leaf->Controller().InsertEntry(key, value, int32_t(entryNo));
    }
    leaf->SetIsDirty(true);
    TZIXBTreeRecordPageIndex::PutIndexPage(leaf);
    table.Commit();
    const int32_t bound = 2 * table.Db.Manager->GetPageCount();
    for (const bool forward : {true, false}) {
      int32_t steps = 0;
      const int32_t error = NativeErrorOf([&] {
        TZIXPageItemID id{-1, 0};
        for (bool atEnd = true; steps <= bound; atEnd = false, ++steps)
          if (table.Fetch(forward ? grmNext : grmPrior, id, atEnd && forward, atEnd && !forward, nullptr) != grrOK)
            break;
      });
      const bool refused = forward || damaged.BackRefused;
      EXPECT_EQ(error, refused ? ZIXPageChainDamagedError : 0) << (forward ? "forward" : "back");
      EXPECT_LE(steps, bound / 2) << (forward ? "forward" : "back");
    }
    int32_t runs = 0;
    EXPECT_EQ(NativeErrorOf([&] {
                TZIXRecordRun run;
                run.RowSize = size_t(table.Records().RecordBufferSize()) + sizeof(TZIXPageItemID);
                run.IDOffset = size_t(table.Records().RecordBufferSize());
                while (runs <= bound && table.Records().GetRecordRun(Session, run)) ++runs;
              }),
              ZIXPageChainDamagedError);
    int32_t accepted = 0;
    EXPECT_EQ(NativeErrorOf([&] {
                TZIXNavigationInfo info{grmNext, -1, {-1, 0}, nullptr, true, false, grrOK};
                for (; accepted <= bound; ++accepted) {
                  table.Records().GetNextAcceptedRecord(Session, info, TFirstByteTest(1));
                  if (info.GetRecordResult != grrOK) break;
                }
              }),
              ZIXPageChainDamagedError);
    EXPECT_LE(runs + accepted, bound);
  }
}
