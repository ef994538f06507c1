// A multi-user reader's cached pages against other processes' commits. The
// check a reader makes when it takes a table lock (once per lock, not per
// record) reads the header's State: when another process committed since
// the last check, the pages nobody uses are dropped and read again from
// the file; when nobody did, or only this process, they stay.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/storage/file/ZIXDiskPageManager.h"
#include "tests/engine/storage/file/DiskDatabaseTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace zix_page_cache_commits_test {

constexpr int32_t Session = 0;

// The first data byte of the page as the manager gives it, without its
// page-by-page check against the file.
uint8_t CachedValue(TZIXDiskPageManager& manager, int32_t pageNo) {
  ZIXTakenPage page(manager.GetPage(Session, pageNo, ptTableRecordPage, false));
  return page->PageData()[0];
}

void Store(TZIXDiskPageManager& manager, int32_t pageNo, uint8_t value) {
  {
    ZIXTakenPage page(manager.GetPage(Session, pageNo, ptTableRecordPage, true));
    page->PageData()[0] = value;
    page->SetIsDirty(true);
  }
  manager.ApplyChanges(Session);
}

// A file with one record page whose first data byte is 1.
struct TOnePageFile {
  TOnePageFile() {
    TZIXPage* page = Db.Manager->AddPage(Session, ptTableRecordPage);
    page->PageData()[0] = 1;
    PageNo = page->PageNo();
    Db.Manager->PutPage(page);
    Db.Manager->ApplyChanges(Session);
    Db.Manager.reset();
  }

  TScratchDatabase Db;
  int32_t PageNo = -1;
};

}  // namespace zix_page_cache_commits_test

using namespace zix_page_cache_commits_test;

TEST(ZIXPageCacheCommits, AReaderDropsItsCachedPagesOnceAnotherProcessCommitted) {
  TOnePageFile file;
  std::unique_ptr<TZIXDiskPageManager> reader = OpenMultiUser(file.Db.Path);
  reader->CheckJournal();
  EXPECT_EQ(CachedValue(*reader, file.PageNo), 1);
  // Nobody committed: the cached page stays.
  reader->CheckJournal();
  EXPECT_EQ(reader->OtherCommitsSeen(), 0);
  EXPECT_NE(reader->SharedPages().Find(file.PageNo), nullptr);
  // The reader's own commit leaves its cache good.
  Store(*reader, file.PageNo, 2);
  reader->CheckJournal();
  EXPECT_EQ(reader->OtherCommitsSeen(), 0);
  EXPECT_EQ(CachedValue(*reader, file.PageNo), 2);

  const std::string path = file.Db.Path;
  const int32_t pageNo = file.PageNo;
  TChildProcess writer([path, pageNo](TChildProcess&) {
    std::unique_ptr<TZIXDiskPageManager> manager = OpenMultiUser(path);
    manager->CheckJournal();
    Store(*manager, pageNo, 3);
  });
  ASSERT_EQ(writer.WaitForExit(), 0);
  // Until the next check the reader has not looked at the file.
  EXPECT_EQ(CachedValue(*reader, file.PageNo), 2);
  reader->CheckJournal();
  EXPECT_EQ(reader->OtherCommitsSeen(), 1);
  EXPECT_EQ(reader->SharedPages().Find(file.PageNo), nullptr);
  EXPECT_EQ(CachedValue(*reader, file.PageNo), 3);
}
