// The local cursor on real database files: table operations, BLOBs through
// a reopen, and an index added to a filled table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/ScratchFolder.h"
#include "tests/engine/dataset/LocalCursorTestSupport.h"

namespace {

class LocalCursorDiskTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateDatabaseFile(Path); }

  TScratchFolder Folder;
  std::string Path = Folder.File("Phone.ZIX");
};

TEST_F(LocalCursorDiskTest, RowsAndBLOBsOfEverySizeSurviveAReopen) {
  const std::vector<size_t> sizes = {0, 1, 4095, 4096, 4097, 1000000};
  std::vector<TPhoneRow> rows;
  {
    TLocalSessionHold disk("DB", Path);
    CreatePhoneBook(disk.Session, "Phone");
    TOpenCursor cursor(disk.Session, "Phone");
    for (size_t size : sizes) {
      std::string data(size, '\0');
      for (size_t byteNo = 0; byteNo < size; ++byteNo) data[byteNo] = char((byteNo * 13 + size) % 251);
      TPhoneRow row{0, u"بلاب", u"Blob", std::to_string(size), int32_t(size % 100), data};
      ASSERT_EQ(cursor.Insert(row), 0);
      rows.push_back(row);
    }
    cursor.SetIndex("BYID");
    EXPECT_EQ(cursor.Rows(), rows);
  }
  TLocalSessionHold disk("DB", Path);
  TOpenCursor cursor(disk.Session, "Phone");
  cursor.SetIndex("BYID");
  EXPECT_EQ(cursor.Rows(), rows);
  // An unchanged row with a BLOB is deleted; a cancelled BLOB edit keeps
  // the stored value.
  ASSERT_TRUE(cursor.Seek(rows[3].ID));
  ASSERT_EQ(cursor.BeginEdit(), 0);
  cursor.WriteBlob(pfPhoto, "replaced", false, true);
  cursor->InternalCancel(false);
  ASSERT_TRUE(cursor.Seek(rows[3].ID));
  EXPECT_EQ(cursor.ReadBlob(pfPhoto), rows[3].Photo);
  EXPECT_EQ(cursor.Delete(rows[5].ID), 0);
  rows.pop_back();
  EXPECT_EQ(cursor.Rows(), rows);
}

}  // namespace
