/*
 * Tests the record bitmap built over a stub table. Each bit stands for one record, and the local
 * Record helper maps a flat bit number to a page and item ID. A record number is the one-based
 * rank of a set bit among all set bits. The tests also check that showing or hiding past the size
 * grows the bitmap, and that an index-based bitmap is dropped when a record is shown or hidden by
 * its ID.
 */
#include <gtest/gtest.h>

#include "engine/storage/ZIXBaseEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/TableDataStub.h"

namespace {

// Splits a flat bit number into page and item using the stub's records per page, so bit
// RecordsPerPage + 3 becomes page 1, item 3.
TZIXPageItemID Record(int64_t bitNo) {
  return TZIXPageItemID{int32_t(bitNo / TZIXTableDataStub::RecordsPerPage),
                        uint16_t(bitNo % TZIXTableDataStub::RecordsPerPage)};
}

}  // namespace

TEST(RecordBitmap, NeedsATable) {
  // A null table is refused at construction with native error 10425.
  EXPECT_EQ(NativeErrorOf([] { TZIXRecordBitmap bitmap(nullptr); }), 10425);
}

TEST(RecordBitmap, NewIsInactiveEmptyAndOutdatedOnceTheTableChanged) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  EXPECT_FALSE(bitmap.Active());
  EXPECT_EQ(bitmap.Size(), 0);
  EXPECT_EQ(bitmap.TableState(), -1);
  // A new bitmap holds table state -1, so it is outdated only once the table reports a different
  // state.
  table.FRecordManager->FTableState = -1;
  EXPECT_FALSE(bitmap.Outdated());
  table.FRecordManager->FTableState = 0;
  EXPECT_TRUE(bitmap.Outdated());
}

TEST(RecordBitmap, RecordNumbersCountTheSetBits) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  bitmap.SetSize(12);
  for (int64_t bitNo : {2, 5, 9}) bitmap.ShowRecord(Record(bitNo));
  // Bits 2, 5 and 9 are set, so their ranks 1, 2 and 3 are their record numbers, and each lookup
  // works in both directions.
  const std::pair<int64_t, int64_t> recNos[] = {{2, 1}, {5, 2}, {9, 3}};
  for (const auto& [bitNo, recNo] : recNos) {
    EXPECT_EQ(bitmap.GetRecNoByRecordID(Record(bitNo)), recNo);
    EXPECT_EQ(bitmap.GetRecordIDByRecNo(recNo), Record(bitNo));
  }
  EXPECT_EQ(bitmap.GetRecordCount(), 3);
  // Bit 12 is past the size of 12, so it has no record number.
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Record(12)), -1);
  // Record numbers are valid only from 1 to the set-bit count; 0 and 4 both fail.
  EXPECT_EQ(NativeErrorOf([&] { bitmap.GetRecordIDByRecNo(4); }), 10428);
  EXPECT_EQ(NativeErrorOf([&] { bitmap.GetRecordIDByRecNo(0); }), 10428);

  TZIXPageItemID found{};
  // With the first flag false, the search steps from the given record: forward to 9 when the
  // second flag is true, and backward from 2, the lowest set bit, which finds nothing. With the
  // first flag true, the second flag picks the first set bit (2) or the last (9).
  EXPECT_TRUE(bitmap.FindRecord(false, true, found, Record(5)));
  EXPECT_EQ(found, Record(9));
  EXPECT_FALSE(bitmap.FindRecord(false, false, found, Record(2)));
  EXPECT_TRUE(bitmap.FindRecord(true, false, found, Record(0)));
  EXPECT_EQ(found, Record(9));
  EXPECT_TRUE(bitmap.FindRecord(true, true, found, Record(0)));
  EXPECT_EQ(found, Record(2));
}

TEST(RecordBitmap, WithEveryBitSetTheRecordNumberIsTheBitPlusOne) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  bitmap.SetSize(25);
  bitmap.SetAllBits();
  // With every bit set, each rank is the bit plus one; for example, bit 24 of 25 is record 25.
  for (int64_t bitNo : {0, 7, 8, 24}) EXPECT_EQ(bitmap.GetRecNoByRecordID(Record(bitNo)), bitNo + 1);
  EXPECT_EQ(bitmap.GetRecordIDByRecNo(25), Record(24));
}

TEST(RecordBitmap, ShowingOrHidingBeyondTheSizeGrowsIt) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  bitmap.SetSize(4);
  // Showing bit 13 grows the size to 14, one past the bit.
  bitmap.ShowRecord(Record(13));
  EXPECT_EQ(bitmap.Size(), 14);
  EXPECT_TRUE(bitmap.IsRecordVisible(Record(13)));
  bitmap.HideRecord(Record(20));
  EXPECT_EQ(bitmap.Size(), 21);
  EXPECT_FALSE(bitmap.IsRecordVisible(Record(20)));
  EXPECT_FALSE(bitmap.IsRecordVisible(Record(40)));
  EXPECT_EQ(bitmap.GetRecordCount(), 1);
  bitmap.HideRecord(Record(13));
  EXPECT_EQ(bitmap.GetRecordCount(), 0);
}

TEST(RecordBitmap, GrowingAfterSetAllBitsKeepsTheCountTrue) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  bitmap.SetSize(3);
  bitmap.SetAllBits();
  bitmap.ShowRecord(Record(5));  // grows within the same byte
  // The growth from 3 to 6 leaves the new bits 3 and 4 clear, so only bit 5 joins the three set
  // bits, for a count of 4 and rank 4.
  EXPECT_EQ(bitmap.GetRecordCount(), 4);
  EXPECT_FALSE(bitmap.IsRecordVisible(Record(4)));
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Record(5)), 4);
}

TEST(RecordBitmap, ByRecordIDAnIndexBasedBitmapIsDropped) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  // An index-based bitmap is reset to inactive and size 0 by a show or hide through a record ID,
  // so the size and active state are set again before the hide case.
  bitmap.FIndexBased = true;
  bitmap.SetSize(10);
  bitmap.SetActive(true);
  bitmap.ShowRecord(Record(3));
  EXPECT_FALSE(bitmap.Active());
  EXPECT_EQ(bitmap.Size(), 0);
  bitmap.SetSize(10);
  bitmap.SetActive(true);
  bitmap.HideRecord(Record(3));
  EXPECT_FALSE(bitmap.Active());
  EXPECT_EQ(bitmap.Size(), 0);
}
