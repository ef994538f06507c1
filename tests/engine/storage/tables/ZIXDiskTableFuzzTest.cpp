// Damaged record and BLOB pages: whatever bytes a page holds, the record
// and BLOB managers raise the engine's error (never another exception, a
// crash or a read past a buffer, which the sanitizer build catches), and
// they free no page that is not one of the table's.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/storage/tables/DiskTableTestSupport.h"

namespace {

constexpr int32_t Session = TDiskTable::Session;

// ZIX_DISK_TABLE_FUZZ_ROUNDS sets the number of rounds.
int32_t Rounds() { return RandomRunLength("ZIX_DISK_TABLE_FUZZ_ROUNDS", 250, 100); }

// Engine errors met so far: the damage must be seen.
int64_t EngineErrors = 0;

// Runs one step of work; an engine error ends the step, anything else
// fails the test.
void Step(const char* what, const std::function<void()>& work) {
  try {
    work();
  } catch (const EZIXException&) {
    ++EngineErrors;
  } catch (const std::exception& error) {
    ADD_FAILURE() << what << ": " << error.what();
  }
}

// A table on 512-byte pages: 80 records of a plain field and two BLOB
// fields, with small, large and NULL values.
struct TFuzzTable : TDiskTable {
  TFuzzTable() : TDiskTable(512) {
    AddPlainField(60);
    AddBlobField();
    AddBlobField();
    Create();
    std::mt19937 random(11);
    for (int32_t n = 0; n < 80; ++n) {
      TBytes record = NewRecord();
      for (int32_t fieldNo : {1, 2}) {
        const uint32_t kind = random() % 3;
        if (kind == 0) continue;
        TBytes value(kind == 1 ? random() % 300 + 1 : random() % 3000 + 500, uint8_t(n));
        Blobs().SetDirectBlobInfoFromRecordBuffer(Session, record.data(), fieldNo,
                                                  {1, int64_t(value.size()) + 7, int64_t(value.size())},
                                                  value.data());
      }
      Blobs().WriteBlobs(Session, record.data());
      TZIXPageItemID id{};
      Records().AddRecord(Session, record.data(), id);
      RecordIDs.push_back(id);
    }
    Commit();
    Reopen();
  }

  TBytes NewRecord() {
    TBytes record(size_t(Fields().GetMemoryRecordBufferSize()), 0);
    record[0] = 0x06;
    for (int32_t fieldNo : {1, 2})
      StoreValue(record.data() + Fields().GetDef(fieldNo)->FMemoryOffset, TZIXPageItemID{-1, 0xFFFF});
    return record;
  }

  // Every page of the table: record pages, BLOB pages, the pages of both
  // page indexes. Damaging pages are picked from the first two kinds.
  void CollectPages() {
    TablePages.clear();
    DataPages.clear();
    auto name = [&](int32_t pageNo) { TablePages.insert(pageNo); };
    auto fail = [](int32_t pageNo, const std::string& what) { ADD_FAILURE() << pageNo << ": " << what; };
    TZIXRecordPagesWalker records("records", Records(), Session);
    TZIXBlobPagesWalker blobs("blobs", Blobs(), Session, LargeBlobs());
    records.WalkAndCheck(*Db.Manager, name, fail);
    blobs.WalkAndCheck(*Db.Manager, name, fail);
    std::set<int32_t> indexPages;
    for (TZIXBTreePageIndex* index :
         std::vector<TZIXBTreePageIndex*>{&Records().RecordPageIndex(), &Blobs().BlobPageIndex()})
      WalkBTreePages(*Db.Manager, *index->KeyRef(), index->RootPageNo(), Session,
                     [&](int32_t pageNo) { indexPages.insert(pageNo); }, fail);
    for (int32_t pageNo : TablePages)
      if (!indexPages.count(pageNo)) DataPages.push_back(pageNo);
  }

  std::vector<TZIXPageItemID> RecordIDs;
  std::set<int32_t> TablePages;
  std::vector<int32_t> DataPages;
};

// Changes a few bytes of a cached page image: mostly near the start of the
// data (bitmaps, counts, BLOB headers, list links), sometimes anywhere,
// header included.
void DamagePage(TDiskTable& table, int32_t pageNo, std::mt19937& random) {
  ZIXTakenPage page(table.Db.Manager->GetPage(Session, pageNo, ptAnyPage, true));
  const int32_t changes = int32_t(random() % 6) + 1;
  for (int32_t n = 0; n < changes; ++n) {
    const uint32_t where = random() % 4;
    int32_t offset = 0;
    if (where == 0) offset = int32_t(random() % page->PageSize());
    else if (where == 1) offset = int32_t(random() % ZIXDiskPageHeaderSize);
    else offset = ZIXDiskPageHeaderSize + int32_t(random() % 48);
    page->PageBuffer()[offset] = uint8_t(random());
  }
  page.Put();
}

// What the table's users do: walk, read every BLOB, number records,
// delete and add.
void Exercise(TFuzzTable& table, std::mt19937& random) {
  TBytes record(size_t(table.Fields().GetMemoryRecordBufferSize()));
  for (bool forward : {true, false}) {
    Step("walk", [&] {
      TZIXNavigationInfo info{forward ? grmNext : grmPrior, -1, {-1, 0}, record.data(), forward, !forward, grrOK};
      for (int32_t n = 0; n < 200; ++n) {
        table.Records().GetRecordBuffer(Session, info);
        if (info.GetRecordResult != grrOK) break;
        for (int32_t fieldNo : {1, 2}) {
          Step("read blob", [&] {
            TZIXMemoryStream stream;
            TZIXPartialBLOBDescriptor descriptor{};
            table.Blobs().CopyBlobFromRecordBufferToStream(Session, record.data(), fieldNo, descriptor, stream);
          });
          table.Blobs().ClearBlobInRecordBuffer(record.data(), fieldNo, true);
        }
      }
    });
  }
  Step("record numbers", [&] {
    for (int32_t n = 0; n < 5; ++n) {
      TZIXPageItemID id{};
      table.Records().SetRecNo(Session, int64_t(random() % 90) + 1, id);
      int64_t recNo = 0;
      table.Records().GetRecNo(Session, id, recNo);
    }
  });
  for (int32_t n = 0; n < 8; ++n) {
    const TZIXPageItemID id = table.RecordIDs[random() % table.RecordIDs.size()];
    Step("delete", [&] {
      TZIXNavigationInfo info{grmCurrent, -1, id, record.data(), false, false, grrOK};
      table.Records().GetRecordBuffer(Session, info);
      if (info.GetRecordResult != grrOK) return;
      table.Blobs().DeleteBlobs(Session, record.data());
      TZIXPageItemID recordID = id;
      table.Records().DeleteRecord(Session, recordID);
    });
  }
  TBytes added = table.NewRecord();
  Step("add", [&] {
    TBytes small(120, 1);
    TBytes large(2000, 2);
    table.Blobs().SetDirectBlobInfoFromRecordBuffer(Session, added.data(), 1, {1, 200, 120}, small.data());
    table.Blobs().SetDirectBlobInfoFromRecordBuffer(Session, added.data(), 2, {1, 3000, 2000}, large.data());
    table.Blobs().WriteBlobs(Session, added.data());
    TZIXPageItemID id{};
    table.Records().AddRecord(Session, added.data(), id);
  });
  // A write cut short leaves the new values' caches to their record, as
  // the table's users release them.
  for (int32_t fieldNo : {1, 2}) {
    table.Blobs().ClearBlobInRecordBuffer(record.data(), fieldNo, true);
    table.Blobs().ClearBlobInRecordBuffer(added.data(), fieldNo, true);
  }
  Step("check", [&] { table.Check(); });
}

TEST(DiskTableFuzz, DamagedRecordAndBlobPagesGiveEngineErrorsAndFreeNoForeignPage) {
  TFuzzTable table;
  table.CollectPages();
  ASSERT_GT(table.DataPages.size(), 30u);
  std::mt19937 random(2026);
  const int32_t rounds = Rounds();
  EngineErrors = 0;
  for (int32_t round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int32_t damaged = int32_t(random() % 3) + 1;
    for (int32_t n = 0; n < damaged; ++n)
      DamagePage(table, table.DataPages[random() % table.DataPages.size()], random);
    Exercise(table, random);
    const TZIXSessionPageInfo* session = table.Db.Manager->SessionPages(Session);
    ASSERT_NE(session, nullptr);
    std::set<int32_t> added;
    for (int32_t n = 0; n < session->AddedPageNumbers.ItemCount; ++n)
      added.insert(session->AddedPageNumbers.Items[size_t(n)]);
    for (int32_t n = 0; n < session->RemovedPageNumbers.ItemCount; ++n) {
      const int32_t pageNo = session->RemovedPageNumbers.Items[size_t(n)];
      ASSERT_TRUE(table.TablePages.count(pageNo) || added.count(pageNo)) << "freed page " << pageNo;
    }
    EXPECT_EQ(table.Blobs().LiveCacheCount(), 0u);
    table.Cancel();
    // The damage lives in the cache only: a reopen starts from the file.
    table.Reload();
  }
  EXPECT_GT(EngineErrors, rounds / 2);
  TZIXIntegrityReport report = table.Check();
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

}  // namespace
