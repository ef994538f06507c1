// The dataset's own mechanics over a cursor of rows in memory: the record
// buffer's layout (record ID, bookmark flag, calculated area), the buffer
// window against the rows, bookmarks and record numbers, calculated fields
// held in place, date-times to the millisecond, and a failed open that
// leaves nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/dataset/ZIXDataSet.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/db/DataLink.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/engine/TestCursor.h"

namespace {

constexpr int32_t MemoryRowCount = 5000;

// The test cursor with the dataset layer's buffer layout: the memory
// record, the 6-byte record ID, the bookmark flag. Rows are numbered by
// insertion; the filters accept every row.
class TLayoutCursor : public TZIXTestCursor {
 public:
  TLayoutCursor(TZIXBaseSession& session, int32_t rowCount) : TZIXTestCursor(session, "T") {
    AddField("ID", aftInteger);
    AddField("NAME", aftWideString, 10);
    AddField("STAMP", aftDateTime);
    Open();
    FBookmarkOffset = FRecordSize;
    FRecordSize += 7;
    FRecordBufferSize = FRecordSize;
    FKeyOffset = FBookmarkOffset;
    FKeyBufferSize = FBookmarkOffset + 6;
    FreeRecordBuffer(FCurrentRecordBuffer);
    FCurrentRecordBuffer = AllocateRecordBuffer();
    for (int32_t id = 0; id < rowCount; ++id) {
      AppendRow();
      SetRaw(0, id);
      Post();
    }
  }
  void ActivateFilters(const std::u16string&, bool, bool) override {}
  void DeactivateFilters() override {}
  // The field part only: a key buffer ends at the record ID.
  void InternalInitRecord(uint8_t* buffer, bool) override {
    std::memset(buffer, 0, size_t(FBookmarkOffset));
    for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo) SetNullFlag(true, fieldNo, buffer);
  }
};

TZIXTestSession MemorySession;

class TMemoryDataSet : public TZIXDataSet {
 public:
  explicit TMemoryDataSet(int32_t rowCount = MemoryRowCount) : FRowCount(rowCount) { SetDatabaseName("MEMORY"); }
  ~TMemoryDataSet() override { CloseBeforeDestruction(); }
  using TZIXDataSet::GetBookmarkFlag;
  bool FailReadingDefinitions = false;

 protected:
  std::unique_ptr<TZIXCursor> CreateHandle() override {
    return std::make_unique<TLayoutCursor>(MemorySession, FRowCount);
  }
  void InternalInitFieldDefs() override {
    if (FailReadingDefinitions) throw std::runtime_error("no definitions");
    TZIXDataSet::InternalInitFieldDefs();
  }

 private:
  int32_t FRowCount;
};

// The window's IDs must run on from the first one.
void ExpectConsecutive(const std::vector<int32_t>& ids, int32_t first) {
  for (size_t row = 0; row < ids.size(); ++row) ASSERT_EQ(ids[row], first + int32_t(row));
}

TEST(DataSetOverTestCursor, AFailedOpenLeavesTheDatasetClosedAndReleased) {
  TMemoryDataSet dataSet;
  dataSet.FailReadingDefinitions = true;
  EXPECT_THROW(dataSet.Open(), std::runtime_error);
  EXPECT_FALSE(dataSet.Active());
  EXPECT_EQ(dataSet.Handle(), nullptr);
  EXPECT_EQ(dataSet.Database(), nullptr);
  dataSet.FailReadingDefinitions = false;
  dataSet.Open();
  EXPECT_NE(dataSet.Database(), nullptr);
  dataSet.Close();
  EXPECT_EQ(dataSet.Database(), nullptr);
}

TEST(DataSetOverTestCursor, TheWindowRecordNumbersAndBookmarksFollowTheRows) {
  TMemoryDataSet dataSet;
  dataSet.Open();
  TWindowLink link(dataSet, 20);
  TField& id = *dataSet.FieldByName(u"ID");
  EXPECT_EQ(dataSet.RecordCount(), MemoryRowCount);
  int32_t expected = 0;
  for (dataSet.First(); !dataSet.Eof(); expected += dataSet.MoveBy(20)) {
    ASSERT_EQ(id.AsInteger(), expected);
    ASSERT_EQ(dataSet.RecNo(), expected + 1);
    ExpectConsecutive(link.Values(id), expected - link.ActiveRecord());
  }
  EXPECT_EQ(expected, MemoryRowCount - 1);
  for (dataSet.Last(); !dataSet.Bof(); expected += dataSet.MoveBy(-20)) {
    ASSERT_EQ(id.AsInteger(), expected);
    ExpectConsecutive(link.Values(id), expected - link.ActiveRecord());
  }
  EXPECT_EQ(expected, 0);
  dataSet.SetRecNo(777);
  EXPECT_EQ(id.AsInteger(), 776);
  TBookmark mark = dataSet.GetBookmark();
  EXPECT_EQ(mark.size(), size_t(ZIXDataSetBookmarkSize));
  EXPECT_EQ(LoadValue<int32_t>(mark.data()), 776);
  dataSet.First();
  EXPECT_TRUE(dataSet.BookmarkValid(mark));
  EXPECT_EQ(id.AsInteger(), 0);
  dataSet.GotoBookmark(mark);
  EXPECT_EQ(id.AsInteger(), 776);
  TBookmark later = dataSet.GetBookmark();
  later[0] = 0xFF;  // row 1023 of the memory rows
  EXPECT_EQ(dataSet.CompareBookmarks(mark, later), -1);
  TBookmark gone = mark;
  StoreValue(gone.data(), int32_t(MemoryRowCount + 5));
  EXPECT_FALSE(dataSet.BookmarkValid(gone));
  EXPECT_EQ(id.AsInteger(), 776);
}

TEST(DataSetOverTestCursor, AnInsertCarriesTheInsertedFlagAndDateTimesKeepTheirMilliseconds) {
  TMemoryDataSet dataSet(3);
  dataSet.Open();
  dataSet.Last();
  dataSet.Insert();
  TRecordBuffer buffer = dataSet.ActiveBuffer();
  int32_t offset = dataSet.Handle()->FBookmarkOffset;
  EXPECT_EQ(dataSet.GetBookmarkFlag(buffer), bfInserted);
  EXPECT_EQ(LoadValue<int32_t>(buffer + offset), -1);
  EXPECT_EQ(LoadValue<uint16_t>(buffer + offset + 4), 0xFFFF);
  EXPECT_EQ(dataSet.RecNo(), -1);
  // Both sides of 1899-12-30, to the millisecond, and the engine's form in
  // the buffer: {day number, milliseconds}.
  for (TDateTime stamp : {-1.0 - 0.999999 / 86400.0, -693593.0, 2958465.0 + 86399999.0 / 86400000.0, 0.5 + 1e-8}) {
    TField& field = *dataSet.FieldByName(u"STAMP");
    field.SetAsDateTime(stamp);
    EXPECT_EQ(DateTimeToMSecs(field.AsDateTime()), DateTimeToMSecs(stamp));
    const TZIXFieldDef& def = *dataSet.Handle()->FFieldDefs->GetDef(2);
    auto stored = LoadValue<TZIXDateTime>(buffer + def.FMemoryOffset);
    EXPECT_EQ(double(stored.Date) * 86400000.0 + stored.Time, DateTimeToMSecs(stamp));
  }
  dataSet.FieldByName(u"ID")->SetAsInteger(3);
  dataSet.Post();
  EXPECT_EQ(dataSet.GetBookmarkFlag(dataSet.ActiveBuffer()), bfCurrent);
  EXPECT_EQ(dataSet.RecNo(), 4);
}

}  // namespace
