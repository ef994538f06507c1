// The local cursor on real database files: table operations, BLOBs through
// a reopen, and an index added to a filled table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/ScratchFolder.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/engine/dataset/LocalCursorTestSupport.h"

namespace {

class LocalCursorDiskTest : public ::testing::Test {
 protected:
  void SetUp() override { CreateDatabaseFile(Path); }

  // Folder must stay declared before Path, because members are initialised in declaration order
  // and Path is built from Folder; SetUp then creates the database file before each test body
  // runs.
  TScratchFolder Folder;
  std::string Path = Folder.File("Phone.ZIX");
};

TEST_F(LocalCursorDiskTest, RowsAndBLOBsOfEverySizeSurviveAReopen) {
  // The sizes bracket 4096 by one byte each way, alongside an empty BLOB and one of a million
  // bytes.
  const std::vector<size_t> sizes = {0, 1, 4095, 4096, 4097, 1000000};
  std::vector<TPhoneRow> rows;
  {
    // This inner scope ends the session and its cursor before the second hold opens the same path,
    // so the later checks read only what reached the file.
    TLocalSessionHold disk("DB", Path);
    CreatePhoneBook(disk.Session, "Phone");
    TOpenCursor cursor(disk.Session, "Phone");
    for (size_t size : sizes) {
      std::string data(size, '\0');
      // The pattern depends on the size, so no two BLOBs match: byte 0 is 1 for size 1 and 4096 %
      // 251 = 80 for size 4096.
      for (size_t byteNo = 0; byteNo < size; ++byteNo) data[byteNo] = char((byteNo * 13 + size) % 251);
      TPhoneRow row{0, u"بلاب", u"Blob", std::to_string(size), int32_t(size % 100), data};
      ASSERT_EQ(cursor.Insert(row), 0);
      rows.push_back(row);
    }
    // Rows are read in BYID order and compared with rows, which holds them in the order they were
    // pushed.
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
  // Seeking again reloads the row, so the read shows what the table holds after the cancelled BLOB
  // write.
  ASSERT_TRUE(cursor.Seek(rows[3].ID));
  EXPECT_EQ(cursor.ReadBlob(pfPhoto), rows[3].Photo);
  EXPECT_EQ(cursor.Delete(rows[5].ID), 0);
  // sizes has six entries, so rows[5] is the last one and pop_back drops exactly the deleted row.
  rows.pop_back();
  EXPECT_EQ(cursor.Rows(), rows);
}

// What a buffer caches of its BLOBs and its bookmark flag are no change
// of the row.
TEST_F(LocalCursorDiskTest, DeletingAnUnchangedRowIgnoresWhatTheBufferCaches) {
  TLocalSessionHold disk("DB", Path);
  CreatePhoneBook(disk.Session, "Phone");
  TOpenCursor cursor(disk.Session, "Phone");
  TPhoneRow row{0, u"ب", u"B", "1", 1, std::string(5000, 'b')};
  ASSERT_EQ(cursor.Insert(row), 0);
  ASSERT_TRUE(cursor.Seek(row.ID));
  // The read stream stays open across the delete and is closed only afterwards, so the delete runs
  // while the BLOB is held.
  TZIXStream* stream = cursor->InternalCreateBlobStream(false, false, pfPhoto, bomRead, true);
  ASSERT_NE(stream, nullptr);
  std::string data(5000, '\0');
  stream->Read(data.data(), 5000);
  EXPECT_EQ(data, row.Photo);
  // The byte after the 6-byte record ID is the bookmark flag; writing 3 there changes the buffer
  // but not the row, and the delete must still succeed.
  cursor->FCurrentRecordBuffer[cursor->FBookmarkOffset + 6] = 3;
  cursor->InternalDelete();
  EXPECT_EQ(cursor->FErrorCode, 0);
  cursor->InternalCloseBLOB(pfPhoto);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
}

TEST_F(LocalCursorDiskTest, BLOBsCopyBetweenFileTablesWholeAndIntoMemoryThroughStreams) {
  TLocalSessionHold disk("DB", Path);
  TLocalSessionHold memory("MEMORY");
  CreatePhoneBook(disk.Session, "Phone");
  CreatePhoneBook(disk.Session, "Copy");
  CreatePhoneBook(memory.Session, "CopyM");
  // The memory database outlives the test: its table goes with it.
  struct TDropOnExit {
    TZIXLocalSession& Session;
    ~TDropOnExit() {
      TZIXLocalCursor drop;
      drop.FSession = &Session;
      drop.FTableName = "CopyM";
      drop.DeleteTable();
    }
  } dropOnExit{memory.Session};
  const std::string photo(300000, 'p');
  {
    TOpenCursor source(disk.Session, "Phone");
    TPhoneRow row{0, u"ع", u"F", "1", 1, photo};
    ASSERT_EQ(source.Insert(row), 0);
    ASSERT_TRUE(source.Seek(row.ID));
    // The same source row is copied once into a file table and once into a memory table.
    for (const auto& [session, table] : {std::pair{&disk.Session, "Copy"}, std::pair{&memory.Session, "CopyM"}}) {
      TOpenCursor dest(*session, table);
      // The destination buffer is initialised first, so every field other than the phone and the
      // copied photo is null.
      dest->InternalInitRecord(dest->FCurrentRecordBuffer, true);
      dest.SetText(pfPhone, "2");
      source->CopyFieldValue(pfPhoto, false, pfPhoto, *dest);
      dest->InternalPost(true);
      // InternalPost reports failure through FErrorCode, so the check is made there and names the
      // table.
      ASSERT_EQ(dest->FErrorCode, 0) << table;
    }
  }
  TOpenCursor copy(disk.Session, "Copy");
  // Each copy table holds a single row, so the first grmNext step from a fresh cursor reaches it.
  ASSERT_EQ(copy->GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(copy.ReadBlob(pfPhoto), photo);
  TOpenCursor copyM(memory.Session, "CopyM");
  ASSERT_EQ(copyM->GetRecordBuffer(grmNext), grrOK);
  EXPECT_EQ(copyM.ReadBlob(pfPhoto), photo);
}

TEST_F(LocalCursorDiskTest, TableOperationsOnAFile) {
  TLocalSessionHold disk("DB", Path);
  CreatePhoneBook(disk.Session, "Phone");
  CreatePhoneBook(disk.Session, "Other");
  TZIXLocalCursor cursor;
  cursor.FSession = &disk.Session;
  cursor.FTableName = "Phone";
  EXPECT_EQ(NativeErrorOf([&] { cursor.RenameTable("Phone"); }), 30452);
  // "OTHER" differs from the existing "Other" only in case, and the rename is still refused.
  EXPECT_EQ(NativeErrorOf([&] { cursor.RenameTable("OTHER"); }), 30451);
  TPhoneBookDefs defs;
  EXPECT_EQ(NativeErrorOf([&] { cursor.CreateTable(defs.Fields, defs.Indexes, defs.Constraints); }), 30395);
  // A rename that changes only the case of the table's own name succeeds, while the exact same
  // name was refused.
  cursor.RenameTable("PHONE");
  EXPECT_TRUE(disk.Session.TableExists("PHONE"));
  cursor.FTableName = "Missing";
  EXPECT_EQ(NativeErrorOf([&] { cursor.DeleteTable(); }), 20132);
  EXPECT_EQ(NativeErrorOf([&] { cursor.EmptyTable(); }), 20133);
  EXPECT_EQ(NativeErrorOf([&] { cursor.RenameTable("X"); }), 20134);
  cursor.FTableName = "Other";
  cursor.DeleteTable();
  std::vector<std::string> tables;
  disk.Session.GetTablesList(tables);
  EXPECT_EQ(tables, std::vector<std::string>{"PHONE"});
}

TEST_F(LocalCursorDiskTest, AnIndexAddedToTenThousandRowsScansInKeyOrder) {
  TLocalSessionHold disk("DB", Path);
  CreatePhoneBook(disk.Session, "Phone");
  TOpenCursor cursor(disk.Session, "Phone");
  // The 10000 inserts run in one transaction, committed before the index is added.
  disk.Session.StartTransaction();
  std::vector<int32_t> ids;
  for (int32_t rowNo = 0; rowNo < 10000; ++rowNo) {
    // Every phone has the same length, "P100000" to "P109999", so text order matches insertion
    // order and the descending index lists the IDs reversed.
    TPhoneRow row{0, u"ن", u"F", "P" + std::to_string(100000 + rowNo), rowNo % 50, ""};
    ASSERT_EQ(cursor.Insert(row), 0);
    ids.push_back(row.ID);
  }
  disk.Session.Commit(true);
  auto def = std::make_unique<TZIXIndexDef>();
  def->FName = "BYPHONEDESC";
  def->AssignByNames({"PHONE"}, {"DESC"}, {""});
  cursor->AddIndex(*def);
  cursor.SetIndex("BYPHONEDESC");
  std::reverse(ids.begin(), ids.end());
  EXPECT_EQ(cursor.IDs(), ids);
}

// Every write of a replacing create fails in turn: the old table keeps its
// name and rows, unless the new one already stands under the name, and
// then the old rows are still whole aside.
TEST_F(LocalCursorDiskTest, AReplaceMadeToFailAtAnyWriteKeepsTheOldTable) {
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  std::vector<TPhoneRow> rows;
  {
    TLocalSessionHold disk("DB", Path);
    CreatePhoneBook(disk.Session, "Phone");
    TOpenCursor cursor(disk.Session, "Phone");
    for (int32_t rowNo = 0; rowNo < 20; ++rowNo) {
      TPhoneRow row{0, u"قدیم", u"Old", std::to_string(rowNo), rowNo, rowNo % 4 ? "" : "old blob"};
      ASSERT_EQ(cursor.Insert(row), 0);
      rows.push_back(row);
    }
  }
  bool replaced = false;
  int32_t failures = 0;
  // Each pass fails a later write call, starting from the first, until one replace succeeds or 499
  // passes are done.
  for (int64_t failAt = 1; !replaced && failAt < 500; ++failAt) {
    {
      TLocalSessionHold disk("DB", Path);
      TPhoneBookDefs defs;
      TZIXLocalCursor cursor;
      cursor.FSession = &disk.Session;
      cursor.FTableName = "Phone";
      faulty.FailWriteCall(failAt);
      try {
        cursor.CreateTable(defs.Fields, defs.Indexes, defs.Constraints, true);
        replaced = true;
      } catch (...) {
        ++failures;
      }
      // Healing before the session closes lets the closing writes go through, so only the chosen
      // call fails.
      faulty.Heal();
    }
    TLocalSessionHold disk("DB", Path);
    std::vector<std::string> tables;
    disk.Session.GetTablesList(tables);
    ASSERT_NE(std::find(tables.begin(), tables.end(), "Phone"), tables.end()) << failAt;
    TOpenCursor cursor(disk.Session, "Phone");
    cursor.SetIndex("BYID");
    if (replaced) {
      EXPECT_EQ(cursor->GetRecordCount(), 0);
      EXPECT_EQ(tables.size(), 1u);
      break;
    }
    std::vector<TPhoneRow> found = cursor.Rows();
    // An untouched old table means the failure came before the swap, so the next write is tried.
    if (found == rows) continue;
    // The new table stands; the old rows wait aside.
    ASSERT_TRUE(found.empty()) << failAt;
    ASSERT_EQ(tables.size(), 2u) << failAt;
    const std::string aside = tables[0] == "Phone" ? tables[1] : tables[0];
    EXPECT_EQ(aside.rfind("TEMPORARY_TABLE_", 0), 0u) << aside;
    TOpenCursor old(disk.Session, aside);
    old.SetIndex("BYID");
    EXPECT_EQ(old.Rows(), rows) << failAt;
    // Returning here ends the test, skipping the final checks that a replace succeeded.
    return;
  }
  EXPECT_TRUE(replaced);
  EXPECT_GT(failures, 0);
}

}  // namespace
