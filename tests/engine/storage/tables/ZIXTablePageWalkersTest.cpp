/*
 * Checks that the integrity walkers account for every page of a written table. The record walker,
 * the B-tree walker, a walker over a given page list and the BLOB walker are passed to
 * CheckDatabaseIntegrity. It reports pages that are named wrongly as errors, and pages that no
 * walker names as leaks. TWalkedTable builds and commits the table once per test. Damage then
 * rewrites one committed page, so each planted fault can be checked to land at the page it
 * changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/storage/tables/DiskTableTestSupport.h"
#include "tests/engine/storage/file/IntegrityTestSupport.h"

namespace {

constexpr int32_t Session = TDiskTable::Session;

// True when any error in the report names pageNo; an empty error list gives false.
bool HasErrorAt(const TZIXIntegrityReport& report, int32_t pageNo) {
  return std::any_of(report.Errors.begin(), report.Errors.end(),
                     [&](const TZIXIntegrityError& error) { return error.PageNo == pageNo; });
}

// A table on 512-byte pages with records of a plain and a BLOB field, two
// to a page: 200 records, every tenth with a BLOB (every third of those
// large), so that the record page index has more than one level.
struct TWalkedTable : TDiskTable {
  // The fields are added before Create and the records after it, so every record buffer has the
  // two-field layout that GetMemoryRecordBufferSize gives.
  TWalkedTable() : TDiskTable(512) {
    AddPlainField(200);
    AddBlobField();
    Create();
    for (int32_t n = 0; n < 200; ++n) {
      TBytes record(size_t(Fields().GetMemoryRecordBufferSize()), 0);
      // The BLOB field starts as page -1, item 0xFFFF, which records without a BLOB keep.
      StoreValue(record.data() + Fields().GetDef(1)->FMemoryOffset, TZIXPageItemID{-1, 0xFFFF});
      if (n % 10 == 0) {
        // Records 0, 30, 60 … 180 get 1500-byte values, more than a 512-byte page holds. Records
        // 10, 20, 40, 50 … get 60 bytes. So BlobRecords[0] is a large BLOB and BlobRecords[1] a
        // small one.
        TBytes value(size_t(n % 30 == 0 ? 1500 : 60), uint8_t(n));
        Blobs().SetDirectBlobInfoFromRecordBuffer(Session, record.data(), 1,
                                                  {1, int64_t(value.size()) * 2, int64_t(value.size())},
                                                  value.data());
        Blobs().WriteBlobs(Session, record.data());
      } else {
        record[0] = 0x02;
      }
      TZIXPageItemID id{};
      Records().AddRecord(Session, record.data(), id);
      // Both vectors keep add order, so RecordIDs[n] is record n and BlobRecords[k] is record 10k.
      if (n % 10 == 0) BlobRecords.push_back(id);
      RecordIDs.push_back(id);
    }
    Commit();
  }

  // Reads the record back in grmCurrent mode and returns the BLOB ID stored in the second field's
  // memory slot.
  TZIXPageItemID BlobID(const TZIXPageItemID& recordID) {
    TBytes record(size_t(Fields().GetMemoryRecordBufferSize()));
    TZIXNavigationInfo info{grmCurrent, -1, recordID, record.data(), false, false, grrOK};
    Records().GetRecordBuffer(Session, info);
    return LoadValue<TZIXPageItemID>(record.data() + Fields().GetDef(1)->FMemoryOffset);
  }
  // Changes a committed page.
  void Damage(int32_t pageNo, const std::function<void(uint8_t* header, uint8_t* data)>& change) {
    ZIXTakenPage page(Db.Manager->GetPage(Session, pageNo, ptAnyPage, true));
    change(page->PageHeader(), page->PageData());
    page->SetIsDirty(true);
    // The page is given back before Commit, so nothing is still taken when the change is
    // committed.
    page.Put();
    Commit();
  }

  std::vector<TZIXPageItemID> RecordIDs;
  std::vector<TZIXPageItemID> BlobRecords;
};

TEST(TablePageWalkers, AWrittenTableIsAccountedForPageByPage) {
  TWalkedTable table;
  ASSERT_GT(table.Records().RecordPageIndex().RootPageNo(), 0);
  TZIXIntegrityReport report = table.Check();
  EXPECT_TRUE(report.IsClean()) << report.Text();
  // Without the BLOB walker the BLOB pages are leaks.
  TZIXRecordPagesWalker records("records", table.Records(), Session);
  // Only the record walker runs, so no page is named wrongly, but every BLOB page is named by
  // nothing.
  report = CheckDatabaseIntegrity(*table.Db.Manager, {&records});
  EXPECT_TRUE(report.Errors.empty()) << report.Text();
  EXPECT_FALSE(report.Leaks.empty());
}

TEST(TablePageWalkers, TheBTreeWalkerNamesEveryPageOfATree) {
  TWalkedTable table;
  TZIXBTreeRecordPageIndex& index = table.Records().RecordPageIndex();
  std::vector<int32_t> treePages;
  WalkBTreePages(*table.Db.Manager, *index.KeyRef(), index.RootPageNo(), Session,
                 [&](int32_t pageNo) { treePages.push_back(pageNo); },
                 [](int32_t pageNo, const std::string& what) { ADD_FAILURE() << pageNo << ": " << what; });
  // More than two pages means the walk went below the root.
  EXPECT_GT(treePages.size(), 2u) << "the tree has more than one level";
  // The tree's pages and the pages it lists are exactly the record side.
  std::vector<int32_t> recordPages;
  int32_t pageNo = -1;
  // pageNo steps through each record page the index lists, until either call returns false.
  for (bool more = index.GetFirstRecordPage(Session, pageNo); more;
       more = index.GetNextRecordPage(Session, pageNo, pageNo))
    recordPages.push_back(pageNo);
  TZIXBTreeWalker tree("record page index", *index.KeyRef(), index.RootPageNo(), Session);
  TListWalker listed("record pages", recordPages);
  // With the BLOB walker added, a clean report means the tree pages, the listed record pages and
  // the BLOB pages together leave no error and no leak.
  TZIXBlobPagesWalker blobs("blobs", table.Blobs(), Session, table.LargeBlobs());
  TZIXIntegrityReport report = CheckDatabaseIntegrity(*table.Db.Manager, {&tree, &listed, &blobs});
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

TEST(TablePageWalkers, PlantedFaultsAreReportedAtTheirPages) {
  struct TCase {
    const char* Name;
    // Plants the fault and gives the page the report must name.
    std::function<int32_t(TWalkedTable&)> Plant;
    bool Leaks;
  };
  const std::vector<TCase> cases = {
      {"a record page of another table",
       [](TWalkedTable& t) {
         const int32_t pageNo = t.RecordIDs[50].PageNo;
         // Rewrites the owning object ID in the page header to 99.
         t.Damage(pageNo, [](uint8_t* header, uint8_t*) { SetPageHeaderObjectID(header, 99); });
         return pageNo;
       },
       false},
      {"a record page of another type",
       [](TWalkedTable& t) {
         const int32_t pageNo = t.RecordIDs[50].PageNo;
         t.Damage(pageNo, [](uint8_t* header, uint8_t*) { SetPageHeaderType(header, ptTableIndexPage); });
         return pageNo;
       },
       false},
      {"a record page whose bitmap lost a record",
       [](TWalkedTable& t) {
         const TZIXPageItemID id = t.RecordIDs[70];
         // Flips the bitmap bit for record 70's item: item k is bit k % 8 of byte k / 8, so item 3
         // would flip mask 0x08 in byte 0.
         t.Damage(id.PageNo, [&](uint8_t*, uint8_t* data) { data[id.PageItemNo / 8] ^= uint8_t(1 << (id.PageItemNo % 8)); });
         return id.PageNo;
       },
       false},
      {"a shared BLOB page whose entries take other space than the index says",
       [](TWalkedTable& t) {
         const TZIXPageItemID id = t.BlobID(t.BlobRecords[1]);
         // Writes 59 into the eight bytes at page-data offset 8 of the page holding record 10's
         // 60-byte value.
         t.Damage(id.PageNo, [](uint8_t*, uint8_t* data) { StoreValue(data + 2 + 6, int64_t(59)); });
         return id.PageNo;
       },
       false},
      {"a shared BLOB page whose entries run past the page",
       [](TWalkedTable& t) {
         const TZIXPageItemID id = t.BlobID(t.BlobRecords[1]);
         // 5000 is far past a 512-byte page, so the entry would end outside it.
         t.Damage(id.PageNo, [](uint8_t*, uint8_t* data) { StoreValue(data + 2 + 6, int64_t(5000)); });
         return id.PageNo;
       },
       false},
      {"a large BLOB whose list names a page twice",
       [](TWalkedTable& t) {
         const TZIXPageItemID id = t.BlobID(t.BlobRecords[0]);
         std::vector<int32_t> dataPages;
         std::vector<int32_t> listPages;
         t.Blobs().ReadLargeBlobPages(Session, id.PageNo, dataPages, listPages);
         TZIXPageListLink link{};
         // This Damage only reads: it loads the link to the large BLOB's page list from just after
         // the BLOB header.
         t.Damage(id.PageNo, [&](uint8_t*, uint8_t* data) { link = LoadPageListLink(data + ZIXBlobHeaderSize); });
         // Writes the BLOB's first page number at the list's start offset plus 4, so the list
         // names that page a second time; this case also expects leaks.
         t.Damage(link.StartPageNo, [&](uint8_t*, uint8_t* data) { StoreValue(data + link.StartOffset + 4, id.PageNo); });
         return id.PageNo;
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWalkedTable table;
    // Taken before the fault is planted, so the check is told the large BLOBs as the undamaged
    // table had them.
    const std::vector<int32_t> largeBlobs = table.LargeBlobs();
    const int32_t pageNo = c.Plant(table);
    TZIXIntegrityReport report = table.Check(largeBlobs);
    EXPECT_TRUE(HasErrorAt(report, pageNo)) << report.Text();
    EXPECT_EQ(!report.Leaks.empty(), c.Leaks) << report.Text();
  }
}

}  // namespace
