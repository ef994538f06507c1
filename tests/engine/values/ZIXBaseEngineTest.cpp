/*
 * Tests the record bitmap over the stub table, where record {page, item} is bit page × 10 + item,
 * and the helpers that move field values between a caller's buffer and a record buffer. A bitmap
 * is sized, then bits are set with ShowRecord or SetAllBits. Record numbers are 1-based counts of
 * set bits up to a record, and showing or hiding past the size grows the bitmap. The field tests
 * build one record of eight typed fields, all NULL at first. They compare the bytes stored in the
 * record with the form a caller passes in and gets back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXUnaligned.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/values/TableDataStub.h"

namespace {

// Inverse of the stub's numbering: bit 13 is record {1, 3}.
TZIXPageItemID Record(int64_t bitNo) {
  return TZIXPageItemID{int32_t(bitNo / TZIXTableDataStub::RecordsPerPage),
                        uint16_t(bitNo % TZIXTableDataStub::RecordsPerPage)};
}

}  // namespace

TEST(RecordBitmap, NeedsATable) {
  // Constructing without table data raises 10425.
  EXPECT_EQ(NativeErrorOf([] { TZIXRecordBitmap bitmap(nullptr); }), 10425);
}

// A new bitmap holds table state -1. It is outdated only once the table's state differs from that,
// here 0.
TEST(RecordBitmap, NewIsInactiveEmptyAndOutdatedOnceTheTableChanged) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  EXPECT_FALSE(bitmap.Active());
  EXPECT_EQ(bitmap.Size(), 0);
  EXPECT_EQ(bitmap.TableState(), -1);
  table.FRecordManager->FTableState = -1;
  EXPECT_FALSE(bitmap.Outdated());
  table.FRecordManager->FTableState = 0;
  EXPECT_TRUE(bitmap.Outdated());
}

// With bits 2, 5 and 9 set, a record's number counts the set bits up to and including it, so bit 9
// is number 3. A bit at or past the size, such as 12, gives -1, and numbers outside 1..3 raise
// 10428.
TEST(RecordBitmap, RecordNumbersCountTheSetBits) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  bitmap.SetSize(12);
  for (int64_t bitNo : {2, 5, 9}) bitmap.ShowRecord(Record(bitNo));
  const std::pair<int64_t, int64_t> recNos[] = {{2, 1}, {5, 2}, {9, 3}};
  for (const auto& [bitNo, recNo] : recNos) {
    EXPECT_EQ(bitmap.GetRecNoByRecordID(Record(bitNo)), recNo);
    EXPECT_EQ(bitmap.GetRecordIDByRecNo(recNo), Record(bitNo));
  }
  EXPECT_EQ(bitmap.GetRecordCount(), 3);
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Record(12)), -1);
  EXPECT_EQ(NativeErrorOf([&] { bitmap.GetRecordIDByRecNo(4); }), 10428);
  EXPECT_EQ(NativeErrorOf([&] { bitmap.GetRecordIDByRecNo(0); }), 10428);

  // The first flag starts from an end of the bitmap, and the second picks forward. Forward from 5
  // finds 9, backward from 2 finds nothing, and from an end backward gives the last set bit (9) or
  // forward the first (2).
  TZIXPageItemID found{};
  EXPECT_TRUE(bitmap.FindRecord(false, true, found, Record(5)));
  EXPECT_EQ(found, Record(9));
  EXPECT_FALSE(bitmap.FindRecord(false, false, found, Record(2)));
  EXPECT_TRUE(bitmap.FindRecord(true, false, found, Record(0)));
  EXPECT_EQ(found, Record(9));
  EXPECT_TRUE(bitmap.FindRecord(true, true, found, Record(0)));
  EXPECT_EQ(found, Record(2));
}

// With every bit set the count is the bit plus one, so the 25 bits number 1..25 and number 25 is
// bit 24.
TEST(RecordBitmap, WithEveryBitSetTheRecordNumberIsTheBitPlusOne) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  bitmap.SetSize(25);
  bitmap.SetAllBits();
  for (int64_t bitNo : {0, 7, 8, 24}) EXPECT_EQ(bitmap.GetRecNoByRecordID(Record(bitNo)), bitNo + 1);
  EXPECT_EQ(bitmap.GetRecordIDByRecNo(25), Record(24));
}

// Showing bit 13 of a 4-bit map grows it to 14 bits (bit + 1). Hiding bit 20 grows it to 21 with
// that bit clear. Asking about bit 40, past the size, just answers not visible.
TEST(RecordBitmap, ShowingOrHidingBeyondTheSizeGrowsIt) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  bitmap.SetSize(4);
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

// After SetAllBits over 3 bits, growing to 6 bits must not leave bits 3 and 4 set, although they
// share a byte with the set ones. The count is 4 (bits 0, 1, 2 and 5), and bit 5 is number 4.
TEST(RecordBitmap, GrowingAfterSetAllBitsKeepsTheCountTrue) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  bitmap.SetSize(3);
  bitmap.SetAllBits();
  bitmap.ShowRecord(Record(5));  // grows within the same byte
  EXPECT_EQ(bitmap.GetRecordCount(), 4);
  EXPECT_FALSE(bitmap.IsRecordVisible(Record(4)));
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Record(5)), 4);
}

// A lookup in a large table marks one record far out: the view must not
// cost a map of the whole table (it was zero-filled twice per statement),
// and it answers as the map did.
TEST(RecordBitmap, AFewRecordsOfALargeTableHoldNoMapOfTheTable) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
  // Measures growth of the memory manager's total. A plain map of 90,000,001 bits would need about
  // 11 MB, against the 64 KiB allowed.
  const int64_t before = MemoryManager.TotalMemAllocated();
  bitmap.SetSize(50'000'000);
  for (int64_t bitNo : {49'999'999, 7, 20'000'000}) bitmap.ShowRecord(Record(bitNo));
  bitmap.ShowRecord(Record(90'000'000));  // past the size: grows it
  EXPECT_LT(MemoryManager.TotalMemAllocated() - before, 64 * 1024);
  EXPECT_EQ(bitmap.Size(), 90'000'001);
  EXPECT_EQ(bitmap.GetRecordCount(), 4);
  // Bit 20,000,001 is not set, yet it answers 2, the number of set bits up to it, just like bit
  // 20,000,000.
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Record(20'000'000)), 2);
  EXPECT_EQ(bitmap.GetRecNoByRecordID(Record(20'000'001)), 2);
  EXPECT_EQ(bitmap.GetRecordIDByRecNo(4), Record(90'000'000));
  EXPECT_TRUE(bitmap.IsRecordVisible(Record(49'999'999)));
  EXPECT_FALSE(bitmap.IsRecordVisible(Record(49'999'998)));
  TZIXPageItemID found{};
  // Forward from bit 8 the next set bit is 20,000,000, and backward from there it is 7.
  EXPECT_TRUE(bitmap.FindRecord(false, true, found, Record(8)));
  EXPECT_EQ(found, Record(20'000'000));
  EXPECT_TRUE(bitmap.FindRecord(false, false, found, Record(20'000'000)));
  EXPECT_EQ(found, Record(7));
  // Hiding bit 7 renumbers the rest, so 20,000,000 becomes record 1.
  bitmap.HideRecord(Record(7));
  EXPECT_EQ(bitmap.GetRecordIDByRecNo(1), Record(20'000'000));
}

// On an index-based bitmap, a show or hide by record ID deactivates and empties the bitmap instead
// of setting a bit.
TEST(RecordBitmap, ByRecordIDAnIndexBasedBitmapIsDropped) {
  TZIXTableDataStub table;
  TZIXRecordBitmap bitmap(&table);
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

namespace {

// One record of eight fields of differing stored forms, each NULL until a test sets it.
struct FieldDataTable {
  TZIXFieldDefs fields;
  ZIXMemoryBlock record;

  FieldDataTable() {
    const std::pair<TZIXAdvancedFieldType, int32_t> types[] = {
        {aftShortint, 0}, {aftCardinal, 0}, {aftSingle, 0}, {aftExtended, 0},
        {aftInteger, 0},  {aftString, 5},   {aftWideString, 3}, {aftMemo, 0}};
    for (const auto& [type, size] : types) {
      TZIXFieldDef* field = fields.AddCreated();
      // Names F1..F8, taken from the count after each add.
      field->FName = "F" + std::to_string(fields.GetCount());
      field->SetFieldDefDataType(type, size);
    }
    // Offsets must be computed before the record buffer size is asked for.
    fields.RecalcFieldOffsets();
    record = ZIXMemoryBlock(fields.GetMemoryRecordBufferSize(), true);
    for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo) SetNullFlag(true, fieldNo, record.Data());
  }
  // Address of a field's bytes inside the record.
  const uint8_t* Stored(int32_t fieldNo) const { return record.Data() + fields.GetDef(fieldNo)->FMemoryOffset; }
};

}  // namespace

// Some types are wider in the caller's buffer than in the record. A Shortint is passed as int16
// and stored in one byte, a Cardinal as int64 stored as uint32, and a Single as double stored as
// float. An Extended is passed and returned as double, while an Integer is int32 both ways.
TEST(FieldData, BufferFormsDifferForAFewTypes) {
  FieldDataTable table;
  int16_t shortint = -5;
  int64_t cardinal = 4000000000;
  double single = 1.5, extended = 2.25;
  int32_t integer = -7;
  SetFieldData(0, table.fields, &shortint, table.record.Data());
  SetFieldData(1, table.fields, &cardinal, table.record.Data());
  SetFieldData(2, table.fields, &single, table.record.Data());
  SetFieldData(3, table.fields, &extended, table.record.Data());
  SetFieldData(4, table.fields, &integer, table.record.Data());
  EXPECT_EQ(LoadValue<int8_t>(table.Stored(0)), -5);
  EXPECT_EQ(LoadValue<uint32_t>(table.Stored(1)), 4000000000u);
  EXPECT_EQ(LoadValue<float>(table.Stored(2)), 1.5f);
  EXPECT_EQ(LoadValue<int32_t>(table.Stored(4)), -7);

  uint8_t out[16] = {};
  ASSERT_TRUE(GetFieldData(0, table.fields, out, table.record.Data()));
  EXPECT_EQ(LoadValue<int16_t>(out), -5);
  ASSERT_TRUE(GetFieldData(1, table.fields, out, table.record.Data()));
  EXPECT_EQ(LoadValue<int64_t>(out), 4000000000);
  ASSERT_TRUE(GetFieldData(2, table.fields, out, table.record.Data()));
  EXPECT_EQ(LoadValue<double>(out), 1.5);
  ASSERT_TRUE(GetFieldData(3, table.fields, out, table.record.Data()));
  EXPECT_EQ(LoadValue<double>(out), 2.25);
  ASSERT_TRUE(GetFieldData(4, table.fields, out, table.record.Data()));
  EXPECT_EQ(LoadValue<int32_t>(out), -7);
}

// A NULL field reads false and leaves the output untouched. Passing nullptr as the output only
// asks whether the field has a value.
TEST(FieldData, NullsEmptyTextsAndBlobs) {
  FieldDataTable table;
  uint8_t out[16] = {0x55};
  EXPECT_FALSE(GetFieldData(5, table.fields, out, table.record.Data()));
  EXPECT_EQ(out[0], 0x55);  // untouched
  const char text[6] = "ab";  // a field buffer holds the field's whole memory size
  SetFieldData(5, table.fields, text, table.record.Data());
  EXPECT_TRUE(GetFieldData(5, table.fields, nullptr, table.record.Data()));
  EXPECT_TRUE(GetFieldData(5, table.fields, out, table.record.Data()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "ab");
  const char empty[6] = "";
  SetFieldData(5, table.fields, empty, table.record.Data());
  // Setting an empty text leaves the field reading as having no value. An empty wide text sets its
  // NULL flag, as does null data for any field.
  EXPECT_FALSE(GetFieldData(5, table.fields, nullptr, table.record.Data()));
  const char16_t wideEmpty[4] = u"";
  SetFieldData(6, table.fields, wideEmpty, table.record.Data());
  EXPECT_TRUE(CheckNullFlag(6, table.record.Data()));
  SetFieldData(4, table.fields, nullptr, table.record.Data());
  EXPECT_TRUE(CheckNullFlag(4, table.record.Data()));

  SetFieldData(7, table.fields, out, table.record.Data());  // a BLOB only loses its NULL flag
  std::fill(out, out + 16, 0x55);
  EXPECT_TRUE(GetFieldData(7, table.fields, out, table.record.Data()));
  EXPECT_EQ(out[0], 0x55);

  // With NullStringAsBlankString set, a NULL string field reads as true with an empty text, while
  // a NULL integer still reads false. The flag is reset afterwards so later tests see the default.
  NullStringAsBlankString = true;
  SetFieldData(5, table.fields, nullptr, table.record.Data());
  EXPECT_TRUE(GetFieldData(5, table.fields, out, table.record.Data()));
  EXPECT_EQ(out[0], 0);
  EXPECT_FALSE(GetFieldData(4, table.fields, out, table.record.Data()));
  NullStringAsBlankString = false;
}

TEST(FieldData, BadNumbersBuffersAndValues) {
  FieldDataTable table;
  uint8_t out[16] = {};
  int32_t count = table.fields.GetCount();
  // A field number equal to the count is out of range: reading raises 10000 and writing 10004. A
  // null record raises 10003.
  EXPECT_EQ(NativeErrorOf([&] { GetFieldData(count, table.fields, out, table.record.Data()); }), 10000);
  EXPECT_EQ(NativeErrorOf([&] { GetFieldData(0, table.fields, out, nullptr); }), 10003);
  EXPECT_EQ(NativeErrorOf([&] { SetFieldData(count, table.fields, out, table.record.Data()); }), 10004);
  // An extended value beyond the range of a double cannot be given.
  long double huge = std::numeric_limits<long double>::max();
  // Writes the extended's 10 stored bytes directly and clears the flag, bypassing SetFieldData.
  std::memcpy(table.record.Data() + table.fields.GetDef(3)->FMemoryOffset, &huge, 10);
  SetNullFlag(false, 3, table.record.Data());
  EXPECT_EQ(NativeErrorOf([&] { GetFieldData(3, table.fields, out, table.record.Data()); }), 10002);
}
