// The local cursor's edit cycle and BLOB streams within one process: result
// codes, the re-read checks between two cursors, constraints, batch
// updates, temporary tables, and BLOB streams of every size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/tables/ZIXLocalBLOBStream.h"
#include "tests/engine/dataset/LocalCursorTestSupport.h"

namespace {

class LocalCursorEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Drop(Memory.Session, "Phone");
    CreatePhoneBook(Memory.Session, "Phone");
  }
  void TearDown() override { Drop(Memory.Session, "Phone"); }

  static void Drop(TZIXLocalSession& session, const std::string& name) {
    if (!session.TableExists(name)) return;
    TZIXLocalCursor cursor;
    cursor.FSession = &session;
    cursor.FTableName = name;
    cursor.DeleteTable();
  }

  TLocalSessionHold Memory{"MEMORY"};
};

TEST_F(LocalCursorEditingTest, APostedInsertCarriesItsRecordIDAndFlagThree) {
  TOpenCursor cursor(Memory.Session, "Phone");
  TPhoneRow row{0, u"مریم", u"Karimi", "0911", 30, ""};
  ASSERT_EQ(cursor.Insert(row), 0);
  EXPECT_EQ(row.ID, 1);
  const uint8_t* buffer = cursor->FCurrentRecordBuffer;
  TZIXPageItemID bookmark{};
  std::memcpy(&bookmark, buffer + cursor->FBookmarkOffset, sizeof(bookmark));
  EXPECT_EQ(bookmark, cursor->CurrentRecordID);
  EXPECT_EQ(buffer[cursor->FBookmarkOffset + 6], 3);
  EXPECT_EQ(cursor->LastAutoincValue(pfID), 1);
}

TEST_F(LocalCursorEditingTest, ChangesByAnotherCursorAreFoundOnPostAndDelete) {
  TOpenCursor mine(Memory.Session, "Phone");
  TOpenCursor other(Memory.Session, "Phone");
  std::vector<TPhoneRow> rows;
  for (int32_t rowNo = 0; rowNo < 4; ++rowNo) {
    TPhoneRow row{0, u"ن", u"ف", "0" + std::to_string(rowNo), 40 + rowNo, "blob"};
    ASSERT_EQ(mine.Insert(row), 0);
    rows.push_back(row);
  }
  // Both read row 0; the other posts first; mine is refused and keeps its
  // values.
  ASSERT_TRUE(mine.Seek(rows[0].ID));
  ASSERT_EQ(mine.BeginEdit(), 0);
  rows[0].Age = 99;
  ASSERT_EQ(other.Update(rows[0]), 0);
  mine.SetInt(pfAge, 55);
  EXPECT_EQ(mine.Post(), -4);
  EXPECT_EQ(mine.Int(pfAge), 55);
  // Deleting the old copy of a changed row: -5, even for a field nobody
  // shows.
  ASSERT_TRUE(mine.Seek(rows[1].ID));
  rows[1].Name = u"نو";
  ASSERT_EQ(other.Update(rows[1]), 0);
  mine->InternalDelete();
  EXPECT_EQ(mine->FErrorCode, -5);
  // An unchanged row with a BLOB is deleted.
  EXPECT_EQ(mine.Delete(rows[3].ID), 0);
  // A row the other deleted: -6 on post, -7 on delete.
  ASSERT_TRUE(mine.Seek(rows[2].ID));
  ASSERT_EQ(mine.BeginEdit(), 0);
  ASSERT_EQ(other.Delete(rows[2].ID), 0);
  mine.SetInt(pfAge, 1);
  EXPECT_EQ(mine.Post(), -6);
  mine->InternalDelete();
  EXPECT_EQ(mine->FErrorCode, -7);
  mine->InternalCancel(false);
  other.SetIndex("BYID");
  EXPECT_EQ(other.Rows(), (std::vector<TPhoneRow>{rows[0], rows[1]}));
}

TEST_F(LocalCursorEditingTest, AFailedConstraintGivesMinusEightAndTheCorrectedPostSucceeds) {
  TOpenCursor cursor(Memory.Session, "Phone");
  TPhoneRow first{0, u"a", u"b", "0912", 1, ""};
  ASSERT_EQ(cursor.Insert(first), 0);
  TPhoneRow second{0, u"c", u"d", "0912", 2, ""};
  EXPECT_EQ(cursor.Insert(second), -8);
  EXPECT_NE(cursor->FErrorMessage.find("violated"), std::string::npos) << cursor->FErrorMessage;
  cursor.SetText(pfPhone, "0913");
  cursor->InternalPost(true);
  EXPECT_EQ(cursor->FErrorCode, 0);
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  EXPECT_TRUE(cursor->CheckConstraints(false));
}

TEST_F(LocalCursorEditingTest, BatchUpdateInsideATransactionChangesNothing) {
  TOpenCursor cursor(Memory.Session, "Phone");
  Memory.Session.StartTransaction();
  cursor->BeginBatchUpdate();
  EXPECT_FALSE(cursor->FBatchUpdate);
  cursor->EndBatchUpdate();
  Memory.Session.FInTransaction = false;
  cursor->BeginBatchUpdate();
  EXPECT_TRUE(cursor->FBatchUpdate);
  cursor->CancelBatchUpdate();
  EXPECT_FALSE(cursor->FBatchUpdate);
}

TEST_F(LocalCursorEditingTest, ATemporaryTableRefusesEditAndDelete) {
  TLocalSessionHold temp("TEMP");
  Drop(temp.Session, "TMP");
  CreatePhoneBook(temp.Session, "TMP");
  {
    TOpenCursor cursor(temp.Session, "TMP");
    TPhoneRow row{0, u"a", u"b", "1", 1, "x"};
    ASSERT_EQ(cursor.Insert(row), 0);
    ASSERT_TRUE(cursor.Seek(row.ID));
    EXPECT_EQ(cursor.BeginEdit(), -9);
    cursor->InternalDelete();
    EXPECT_EQ(cursor->FErrorCode, -10);
    EXPECT_EQ(cursor.Row(), row);
  }
  Drop(temp.Session, "TMP");
}

// A run of record images appended to a temporary table gives the rows
// that appending them one at a time gives: the phone book's
// auto-increment IDs are given and its indexes kept (each row through the
// record's append), and a table that keeps nothing else per record takes
// the images as they are.
TEST_F(LocalCursorEditingTest, ARunAppendedToATemporaryTableGivesTheRowsOfAppendsOneByOne) {
  TLocalSessionHold temp("TEMP");
  const std::vector<TPhoneRow> given = {
      {0, u"a", u"x", "1", 30, ""}, {0, u"b", u"y", "2", 20, ""}, {0, u"c", u"z", "3", 40, ""}};
  for (const bool phoneBook : {true, false}) {
    SCOPED_TRACE(phoneBook ? "phone book" : "plain table");
    Drop(temp.Session, "RUN");
    if (phoneBook) {
      CreatePhoneBook(temp.Session, "RUN");
    } else {
      // The phone book's columns without index, auto-increment or BLOB
      // (the photo's place an integer, always NULL).
      TPhoneBookDefs defs;
      defs.Fields.GetDef(pfID)->SetFieldDefDataType(aftInteger, 0);
      defs.Fields.GetDef(pfPhoto)->SetFieldDefDataType(aftInteger, 0);
      TZIXIndexDefs indexes;
      TZIXConstraintDefs constraints;
      TZIXLocalCursor creator;
      creator.FSession = &temp.Session;
      creator.FTableName = "RUN";
      creator.CreateTable(defs.Fields, indexes, constraints);
    }
    {
      TOpenCursor cursor(temp.Session, "RUN");
      const size_t imageSize = size_t(cursor->FRecordBufferSize);
      std::vector<uint8_t> images(given.size() * imageSize);
      std::vector<TPhoneRow> expected = given;
      for (size_t i = 0; i < given.size(); ++i) {
        cursor->InternalInitRecord(cursor->FCurrentRecordBuffer, true);
        if (!phoneBook) expected[i].ID = int32_t(i) + 1;
        cursor.Fill(expected[i]);
        expected[i].ID = int32_t(i) + 1;
        std::memcpy(images.data() + i * imageSize, cursor->FCurrentRecordBuffer, imageSize);
      }
      cursor->AppendRunToTemporaryTable(images.data(), given.size());
      EXPECT_EQ(cursor->FErrorCode, 0);
      EXPECT_EQ(cursor.Rows(), expected);
      EXPECT_EQ(cursor->GetRecordCount(), int64_t(given.size()));
      if (phoneBook) {
        cursor.SetIndex("BYAGE");
        EXPECT_EQ(cursor.IDs(), (std::vector<int32_t>{3, 1, 2}));
      }
    }
  }
  Drop(temp.Session, "RUN");
}

TEST_F(LocalCursorEditingTest, BLOBsOfEverySizeRoundTrip) {
  const std::vector<size_t> sizes = {0, 1, 4095, 4096, 4097, 1000000};
  std::vector<TPhoneRow> rows;
  {
    TOpenCursor cursor(Memory.Session, "Phone");
    for (size_t size : sizes) {
      std::string data(size, '\0');
      for (size_t byteNo = 0; byteNo < size; ++byteNo) data[byteNo] = char((byteNo * 7 + size) % 251);
      TPhoneRow row{0, u"b", u"b", std::to_string(size), 1, data};
      ASSERT_EQ(cursor.Insert(row), 0);
      rows.push_back(row);
    }
  }
  TOpenCursor cursor(Memory.Session, "Phone");
  cursor.SetIndex("BYID");
  EXPECT_EQ(cursor.Rows(), rows);
}

TEST_F(LocalCursorEditingTest, StreamRulesAndCancelledEdits) {
  TOpenCursor cursor(Memory.Session, "Phone");
  TPhoneRow row{0, u"a", u"b", "1", 1, "stored"};
  ASSERT_EQ(cursor.Insert(row), 0);
  ASSERT_TRUE(cursor.Seek(row.ID));
  ASSERT_EQ(cursor.BeginEdit(), 0);
  // One writer per field, readers beside it.
  TZIXStream* writer = cursor->InternalCreateBlobStream(false, true, pfPhoto, bomWrite, false);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(NativeErrorOf([&] { cursor->InternalCreateBlobStream(false, true, pfPhoto, bomReadWrite, false); }),
            10115);
  TZIXStream* reader = cursor->InternalCreateBlobStream(false, true, pfPhoto, bomRead, false);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(NativeErrorOf([&] { reader->Write("x", 1); }), 10115);
  EXPECT_EQ(NativeErrorOf([&] { reader->SetSize(0); }), 10116);
  EXPECT_EQ(NativeErrorOf([&] { cursor->InternalCreateBlobStream(false, true, pfFieldCount, bomRead, false); }),
            10110);
  EXPECT_EQ(cursor->FBLOBStreams.size(), 2u);
  writer->SetSize(0);
  writer->Write("changed", 7);
  writer->SetModified(true);
  cursor->InternalCloseBLOB(pfPhoto);
  EXPECT_TRUE(cursor->FBLOBStreams.empty());
  EXPECT_EQ(cursor.ReadBlob(pfPhoto), "changed");
  // Cancelled: the stored BLOB stays.
  cursor->InternalCancel(false);
  ASSERT_TRUE(cursor.Seek(row.ID));
  EXPECT_EQ(cursor.ReadBlob(pfPhoto), "stored");
  // A write of zero bytes leaves the record as it was.
  ASSERT_EQ(cursor.BeginEdit(), 0);
  TZIXStream* empty = cursor->InternalCreateBlobStream(false, true, pfPhoto, bomReadWrite, false);
  empty->Write("", 0);
  cursor->InternalCloseBLOB(pfPhoto);
  EXPECT_EQ(cursor.Post(), 0);
  ASSERT_TRUE(cursor.Seek(row.ID));
  EXPECT_EQ(cursor.ReadBlob(pfPhoto), "stored");
  // A post with a writer still open writes it and tells its linked stream.
  struct TLinked : TZIXMemoryStream, TZIXLinkedBLOBStream {
    void LocalStreamClosed() override { Closed = true; }
    bool Closed = false;
  } linked;
  ASSERT_EQ(cursor.BeginEdit(), 0);
  auto* open = static_cast<TZIXLocalBLOBStream*>(cursor->InternalCreateBlobStream(false, true, pfPhoto, bomWrite, false));
  open->SetUserBLOBStream(&linked);
  open->Write("posted", 6);
  open->SetModified(true);
  EXPECT_EQ(cursor.Post(), 0);
  EXPECT_TRUE(linked.Closed);
  EXPECT_TRUE(cursor->FBLOBStreams.empty());
  ASSERT_TRUE(cursor.Seek(row.ID));
  EXPECT_EQ(cursor.ReadBlob(pfPhoto), "posted");
}

TEST_F(LocalCursorEditingTest, CopyFieldValueByBytesByValueAndBLOBs) {
  TOpenCursor source(Memory.Session, "Phone");
  TPhoneRow row{0, u"کپی", u"Copy", "123", 45, std::string(10000, 'c')};
  ASSERT_EQ(source.Insert(row), 0);
  ASSERT_TRUE(source.Seek(row.ID));
  TOpenCursor dest(Memory.Session, "Phone");
  dest->InternalInitRecord(dest->FCurrentRecordBuffer, true);
  for (int32_t fieldNo : {int32_t(pfName), int32_t(pfFamily), int32_t(pfAge), int32_t(pfPhoto)})
    source->CopyFieldValue(fieldNo, false, fieldNo, *dest);
  // A value of another type travels as a value: the age into the phone.
  source->CopyFieldValue(pfAge, true, pfPhone, *dest);
  EXPECT_EQ(dest.Wide(pfName), row.Name);
  EXPECT_EQ(dest.Wide(pfFamily), row.Family);
  EXPECT_EQ(dest.Int(pfAge), 45);
  EXPECT_EQ(dest.Text(pfPhone), "45");
  EXPECT_EQ(dest.ReadBlob(pfPhoto), row.Photo);
  dest->InternalPost(true);
  ASSERT_EQ(dest->FErrorCode, 0);
  // NULL stays NULL; numbers out of range are refused.
  source.SetNull(pfAge);
  source->CopyFieldValue(pfAge, false, pfAge, *dest);
  EXPECT_TRUE(dest.IsNull(pfAge));
  EXPECT_EQ(NativeErrorOf([&] { source->CopyFieldValue(pfFieldCount, false, 0, *dest); }), 10501);
  EXPECT_EQ(NativeErrorOf([&] { source->CopyFieldValue(0, false, pfFieldCount, *dest); }), 10502);
  source->InternalCancel(false);
}

}  // namespace
