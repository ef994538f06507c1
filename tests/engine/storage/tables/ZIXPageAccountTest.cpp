// The account of a file's pages: every page counted once, under the
// structure that holds it, with the bytes it uses and, for records, the
// bytes their values need.
#include <gtest/gtest.h>

#include <string>

#include "engine/storage/tables/ZIXPageAccount.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/storage/tables/DiskTableDataTestSupport.h"

namespace {

constexpr int32_t Rows = 300;

class PageAccount : public testing::Test {
 protected:
  PageAccount() { CreateDiskDatabase(Path); }

  // Rows 1 .. Rows with texts of id % 7 + 1 letters; every tenth row has
  // a BLOB of 100 bytes and row 50 one of LargeBlobBytes.
  void Fill(TOpenDatabase& open) {
    CreateSampleTable(open, "T");
    TDiskTableHandle table(open, "T");
    for (int32_t id = 1; id <= Rows; ++id) {
      const std::string blob = id == 50 ? std::string(LargeBlobBytes, 'L') : id % 10 == 0 ? std::string(100, 'b') : "";
      table.Cursor->Insert({id, std::string(size_t(id % 7 + 1), 's'), id * 0.5, blob});
    }
  }
  static int64_t ExpectedContent() {
    // Null flags, the integer, the text with its terminator, the double,
    // the BLOB's reference where there is one.
    int64_t content = 0;
    for (int32_t id = 1; id <= Rows; ++id) content += 1 + 4 + (id % 7 + 2) + 8 + (id % 10 == 0 ? 6 : 0);
    return content;
  }

  static constexpr int32_t LargeBlobBytes = 9000;
  TDiskCursorOpenerScope Opener;
  TScratchFolder Folder;
  std::string Path = Folder.File("db.zix");
};

TEST_F(PageAccount, EveryPageIsCountedOnceUnderWhatHoldsIt) {
  TOpenDatabase open(Path, false);
  Fill(open);
  const TZIXPageAccount account = AccountDatabasePages(open.Data, open.Session.FSessionID);
  int64_t pages = 0;
  for (const TZIXPageAccountLine& line : account.Lines) pages += line.Pages;
  EXPECT_EQ(pages, account.TotalPages) << account.Text();
  EXPECT_EQ(account.FileSize, open.Pages().OffsetToFirstPage() + account.TotalPages * account.PageSize);
  EXPECT_EQ(account.Line("pages nothing names").Pages, 0) << account.Text();
  EXPECT_GT(account.Line("system files").Pages, 0);
  EXPECT_GT(account.Line("free-space map").Pages, 0);

  TDiskTableHandle table(open, "T");
  TZIXDiskRecordManager& records = table.Table->DiskRecords();
  const TZIXPageAccountLine recordLine = account.Line("table T records");
  const int32_t perPage = records.MaxRecordsOnPage();
  EXPECT_EQ(recordLine.Pages, (Rows + perPage - 1) / perPage);
  EXPECT_EQ(recordLine.UsedBytes, recordLine.Pages * ((perPage + 7) / 8) + int64_t(Rows) * records.DiskRecordBufferSize());
  EXPECT_EQ(recordLine.ContentBytes, ExpectedContent());

  // The large BLOB: its header page, the data pages, its page list after
  // the data on the last one.
  const int32_t data = account.PageDataSize;
  const int64_t largePages = 1 + (LargeBlobBytes - (data - ZIXLargeBlobDataOffset) + data - 1) / data;
  EXPECT_EQ(account.Line("table T large BLOB pages").Pages, largePages);
  EXPECT_EQ(account.Line("table T large BLOB pages").UsedBytes,
            ZIXLargeBlobDataOffset + LargeBlobBytes + ZIXPageListEntrySize * largePages);
  // The small BLOBs share a page.
  EXPECT_EQ(account.Line("table T shared BLOB pages").Pages, 1);
  EXPECT_EQ(account.Line("table T shared BLOB pages").UsedBytes,
            ZIXBlobCountSize + (Rows / 10 - 1) * (ZIXBlobHeaderSize + 100));

  // The integer index fits one page: its header and an entry per row.
  auto& byID = static_cast<TZIXBTreeRecordIndex&>(*table.Table->OpenIndex(table.Cursor->IndexIDOf("BYID")));
  const TZIXPageAccountLine idLine = account.Line("table T index BYID");
  ASSERT_EQ(idLine.Pages, 1) << account.Text();
  EXPECT_EQ(idLine.UsedBytes, ZIXBTreePageHeaderSize + Rows * (byID.KeyRef()->FShortKeySize + ZIXRecordReferenceSize));
  EXPECT_GT(account.Line("table T index BYS").Pages, 1);
  EXPECT_GT(account.Line("table T record page index").UsedBytes, 0);
}

TEST_F(PageAccount, FreePagesAtTheEndOfTheFileAreCountedApart) {
  TOpenDatabase open(Path, false);
  Fill(open);
  // The large BLOB's pages go back to the map.
  TDiskTableHandle(open, "T").Cursor->Delete(50);
  const TZIXPageAccount account = AccountDatabasePages(open.Data, open.Session.FSessionID);
  const TZIXDBHeader& header = open.Pages().DBHeader();
  EXPECT_EQ(account.TotalPages, header.TotalPageCount);
  EXPECT_EQ(account.FreePagesAtEnd, header.TotalPageCount - 1 - header.LastUsedPageNo);
  EXPECT_GE(account.Line("free pages").Pages, account.FreePagesAtEnd);
  EXPECT_GE(account.Line("free pages").Pages, 3) << account.Text();
  EXPECT_NE(account.Text().find("table T records"), std::string::npos);
}

}  // namespace
