/*
 * Checks that the system files walker accounts for every page of the system directory, the
 * sessions list, the tables list and each listed table's files, and that it reports damaged
 * chains, list items on free pages and unknown directory entries. CreateTable builds a table's
 * metadata, most-updated and locks files and commits its list item. Check runs the integrity check
 * with that walker. Chain follows next-page numbers read from raw page headers, and
 * StoreNextPageNo overwrites one of them, so the tests can both measure chains and break them
 * before checking.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/file/ZIXSystemFilesWalker.h"
#include "tests/engine/storage/file/SystemFilesTestSupport.h"

namespace {

// Session number passed to every system-file call here; ApplyChanges(System) commits what was
// written under it.
constexpr int32_t System = -2;

// The start pages of one table's files.
struct TTableFiles {
  int32_t MetaData;
  int32_t MostUpdated;
  int32_t Locks;
};

// Fills size bytes with i * 13 + 1 cut to a byte, so the content is not all zero: byte 0 is 1,
// byte 1 is 14, and byte 20 is 261 - 256 = 5.
std::vector<uint8_t> Bytes(int32_t size) {
  std::vector<uint8_t> bytes(size_t(size), 0);
  for (int32_t i = 0; i < size; ++i) bytes[size_t(i)] = uint8_t(i * 13 + 1);
  return bytes;
}

// A table as table creation leaves it: its three files and its item in
// the list, committed in session -2.
TTableFiles CreateTable(TSystemFiles& files, const std::string& name, int32_t metaDataSize) {
  TZIXDiskPageManager& manager = *files.Manager;
  TZIXInternalDBTransactedAccessFile metaData(manager, ptTableMetaDataPage);
  metaData.CreateFile(System);
  // metaDataSize must be at least 4: the most-updated file below copies the first four bytes of
  // this same buffer.
  const std::vector<uint8_t> content = Bytes(metaDataSize);
  metaData.WriteFile(System, content.data(), metaDataSize, acaNone, 0);
  TZIXInternalDBTransactedAccessFile mostUpdated(manager, ptTableMostUpdatedPage);
  mostUpdated.CreateFile(System);
  mostUpdated.WriteFile(System, content.data(), 4, acaNone, 0);
  TZIXInternalDBDirectAccessFile locks(manager, ptTableLocksPage);
  // The locks file is created with twice the sessions list's maximum session count.
  locks.CreateFile(files.Sessions.MaxSessionCount() * 2);
  const TTableFiles table{metaData.StartPageNo(), mostUpdated.StartPageNo(), locks.StartPageNo()};
  // The new item's table ID is the list's size plus one, so the first table created gets 1 and the
  // second gets 2.
  files.ChangeTables(
      [&] { files.Tables.AddTable(int32_t(files.Tables.TableList().size()) + 1, name, table.MetaData, table.MostUpdated, table.Locks); });
  return table;
}

// Only this walker is registered, so any page of the system files it misses shows up as a leak.
TZIXIntegrityReport Check(TSystemFiles& files) {
  TZIXSystemFilesWalker walker;
  return CheckDatabaseIntegrity(*files.Manager, {&walker});
}

// The chain's pages from the stored headers.
std::vector<int32_t> Chain(TSystemFiles& files, int32_t startPageNo) {
  // Reads just the first 40 bytes of each page, its header, straight from the page manager, and
  // stops at -1 or after 100 pages so that a chain damaged into a loop still ends.
  std::vector<int32_t> pages;
  uint8_t header[40];
  for (int32_t pageNo = startPageNo; pageNo != -1 && pages.size() < 100;) {
    pages.push_back(pageNo);
    files.Manager->ReadPageRegion(header, pageNo, 0, 40);
    pageNo = GetPageHeaderNextPageNo(header);
  }
  return pages;
}

// Overwrites four bytes at offset 10 of the page, the next-page number that Chain follows, without
// going through any file object.
void StoreNextPageNo(TSystemFiles& files, int32_t pageNo, int32_t nextPageNo) {
  uint8_t bytes[4];
  StoreValue(bytes, nextPageNo);
  files.Manager->WritePageRegion(bytes, pageNo, 10, 4);
}

// True when any error is filed under pageNo and its text contains what as a substring, so the
// expected text can be just part of the message.
bool Reports(const TZIXIntegrityReport& report, int32_t pageNo, const std::string& what) {
  for (const TZIXIntegrityError& error : report.Errors)
    if (error.PageNo == pageNo && error.What.find(what) != std::string::npos) return true;
  return false;
}

TEST(SystemFilesWalkerTest, EveryPageOfTheSystemFilesAndTablesIsAccountedFor) {
  // Encrypted, the walk reads the directory and the list through the cipher.
  for (const TZIXPassword& password : {TZIXPassword{}, TZIXPassword{"pw", craTwofish_128}}) {
    TSystemDatabase db(500, 512, password);
    TSystemFiles files(db);
    const std::vector<TZIXSystemDirectoryListItem>& directory = files.Directory.FileList();
    ASSERT_EQ(directory.size(), 2u);
    EXPECT_EQ(directory[0].FileID, dbftActiveSessionsList);
    EXPECT_EQ(directory[0].FirstPageNo, db.SessionsStart);
    EXPECT_EQ(directory[1].FileID, dbftTablesList);
    EXPECT_EQ(directory[1].FirstPageNo, db.TablesStart);
    EXPECT_EQ(files.Directory.Handle().GetSize(System), 10);
    EXPECT_EQ(files.Directory.GetFileFirstPageNo(dbftUnknown), -1);
    TZIXIntegrityReport report = Check(files);
    EXPECT_TRUE(report.IsClean()) << report.Text();
    CreateTable(files, "One", 100);
    const TTableFiles two = CreateTable(files, "Two", 3000);
    // Two's 3000 bytes span seven pages, so the walk has a chain of several pages to follow.
    EXPECT_EQ(Chain(files, two.MetaData).size(), 7u);
    report = Check(files);
    EXPECT_TRUE(report.IsClean()) << report.Text();
    // Without the walker the system files' pages are leaks.
    EXPECT_GT(CheckDatabaseIntegrity(*files.Manager, {}).Leaks.size(), 10u);
  }
}

TEST(SystemFilesWalkerTest, ShrunkFileHasEveryPageAccountedFor) {
  TSystemDatabase db;
  TSystemFiles files(db);
  // 4710 bytes, ten short of 10 × 472, is asserted to fill ten pages.
  const TTableFiles table = CreateTable(files, "Growing", 10 * 472 - 10);
  ASSERT_EQ(Chain(files, table.MetaData).size(), 10u);
  TZIXInternalDBTransactedAccessFile metaData(*files.Manager, ptTableMetaDataPage);
  metaData.OpenFile(table.MetaData);
  const std::vector<uint8_t> content = Bytes(20);
  // Rewriting the file with 20 bytes cuts it to one page at the commit; the report stays clean
  // only if the nine dropped pages count as free and not as leaks.
  metaData.WriteFile(System, content.data(), 20, acaNone, 0);
  files.Manager->ApplyChanges(System);
  EXPECT_EQ(Chain(files, table.MetaData).size(), 1u);
  const TZIXIntegrityReport report = Check(files);
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

TEST(SystemFilesWalkerTest, DamagedChainsAreReported) {
  TSystemDatabase db;
  TSystemFiles files(db);
  const TTableFiles first = CreateTable(files, "First", 1500);
  const TTableFiles second = CreateTable(files, "Second", 1500);
  const std::vector<int32_t> loop = Chain(files, first.MetaData);
  const std::vector<int32_t> typed = Chain(files, second.MetaData);
  ASSERT_EQ(loop.size(), 4u);
  // The last of First's four pages now points back to its second page, closing a loop.
  StoreNextPageNo(files, loop.back(), loop[1]);
  // Second's second page now points into First's locks file, a page of another type, cutting the
  // rest of Second's chain off.
  StoreNextPageNo(files, typed[1], first.Locks);
  TZIXIntegrityReport report = Check(files);
  EXPECT_TRUE(Reports(report, loop[1], "metadata file of table 'First' loops back")) << report.Text();
  EXPECT_TRUE(Reports(report, first.Locks, "metadata file of table 'Second' meets a page of type 7")) << report.Text();
  // The pages cut off the second chain are leaks; nothing is named twice.
  EXPECT_EQ(report.Leaks, std::vector<int32_t>(typed.begin() + 2, typed.end()));
  // A page number past the end of the database makes the chain leave the file.
  StoreNextPageNo(files, typed[1], 1000000);
  report = Check(files);
  EXPECT_TRUE(Reports(report, 1000000, "leaves the file")) << report.Text();
}

TEST(SystemFilesWalkerTest, ListEntryOnAFreePageIsReported) {
  TSystemDatabase db;
  TSystemFiles files(db);
  CreateTable(files, "Real", 10);
  TZIXInternalDBTransactedAccessFile freed(*files.Manager, ptTableMetaDataPage);
  freed.CreateFile(System);
  // A page after the freed one keeps the file from being cut back.
  TZIXInternalDBTransactedAccessFile kept(*files.Manager, ptTableMostUpdatedPage);
  kept.CreateFile(System);
  files.Manager->ApplyChanges(System);
  const int32_t freePage = freed.StartPageNo();
  // Freed in the commit that lists it, so that the list's own growth
  // cannot take the page again.
  files.ChangeTables([&] {
    freed.DeleteFile(System, freePage);
    // The locks page is -1, so the item names no locks file and the freed page is the only fault.
    files.Tables.AddTable(99, "Ghost", freePage, kept.StartPageNo(), -1);
  });
  const TZIXIntegrityReport report = Check(files);
  EXPECT_TRUE(Reports(report, freePage, "metadata file of table 'Ghost' meets a free page")) << report.Text();
  EXPECT_EQ(report.Errors.size(), 1u) << report.Text();
  EXPECT_TRUE(report.Leaks.empty());
}

TEST(SystemFilesWalkerTest, DirectoryOfAnUnknownFileTypeIsReported) {
  TSystemDatabase db;
  TSystemFiles files(db);
  // An item of type dbftUnknown is added and saved, so the committed directory holds a type the
  // walker does not know.
  files.Directory.CreateFile(dbftUnknown, 7);
  files.Directory.SaveDirectory();
  files.Manager->ApplyChanges(System);
  const TZIXIntegrityReport report = Check(files);
  EXPECT_TRUE(Reports(report, 2, "system directory lists a file of type 0")) << report.Text();
}

}  // namespace
