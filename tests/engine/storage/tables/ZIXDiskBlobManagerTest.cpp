/*
 * Tests the disk BLOB manager through a small table that has one plain field and two BLOB fields.
 * Each value is assigned into a record buffer, written with WriteBlobs, and only then is its
 * record stored. Reading fetches the record back and releases the field's cache. Deleting removes
 * the BLOBs before the record. Most tests commit or reopen the table and then run the integrity
 * check and page-usage counts, so that every page written is shown to be freed again. They also
 * check that no cache outlives a read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/codec/ZIXBlobStream.h"
#include "tests/engine/storage/tables/DiskTableTestSupport.h"

namespace {

constexpr int32_t Session = TDiskTable::Session;

// Bit fieldNo % 8 of byte fieldNo / 8 is the field's NULL flag; for example, field 2 reads bit 2
// of byte 0.
bool IsNullField(const TBytes& record, int32_t fieldNo) { return (record[size_t(fieldNo / 8)] >> (fieldNo % 8)) & 1; }

// A table of a 4-byte plain field and two BLOB fields (1 and 2).
struct TBlobTable : TDiskTable {
  // Field numbers follow the order of the Add calls in the constructor: 0 is the plain field, 1
  // and 2 are the BLOB fields.
  static constexpr int32_t Blob = 1;
  static constexpr int32_t OtherBlob = 2;

  explicit TBlobTable(uint16_t pageSize = 4096) : TDiskTable(pageSize) {
    AddPlainField(4);
    AddBlobField();
    AddBlobField();
    Create();
  }

  int32_t DataSize() const { return Db.Manager->PageDataSize(); }

  // A record whose BLOB fields are NULL and name nothing.
  TBytes NewRecord() {
    TBytes record(size_t(Fields().GetMemoryRecordBufferSize()), 0);
    // Sets bits 1 and 2, so IsNullField reports both Blob and OtherBlob as NULL.
    record[0] = 0x06;
    for (int32_t fieldNo : {Blob, OtherBlob})
      StoreValue(record.data() + Fields().GetDef(fieldNo)->FMemoryOffset, TZIXPageItemID{-1, 0xFFFF});
    return record;
  }
  static TBytes Value(int64_t size, uint32_t seed) {
    TBytes value(static_cast<size_t>(size));
    // The 13-per-byte term alone would repeat every 256 bytes; the at >> 9 term shifts it by one
    // every 512 bytes. For example, seed 5 at byte 600 gives 5 + 7800 + 1, kept to its low byte,
    // 126.
    for (size_t at = 0; at < value.size(); ++at) value[at] = uint8_t(seed + at * 13 + (at >> 9));
    return value;
  }
  void Assign(TBytes& record, int32_t fieldNo, const TBytes& value, int64_t uncompressedSize) {
    // The tests later expect NumBlocks 3, the given uncompressed size and the value's length as
    // the compressed size to come back unchanged from a read.
    TZIXPartialTemporaryBLOBDescriptor descriptor{3, uncompressedSize, int64_t(value.size())};
    Blobs().SetDirectBlobInfoFromRecordBuffer(Session, record.data(), fieldNo, descriptor, value.data());
  }
  // Writes the record's BLOBs and stores the record.
  TZIXPageItemID Store(TBytes& record) {
    // WriteBlobs runs before AddRecord so that the buffer holds the written BLOB's ID when the
    // record is stored; the tests read that ID from the same buffer afterwards.
    Blobs().WriteBlobs(Session, record.data());
    TZIXPageItemID id{};
    EXPECT_TRUE(Records().AddRecord(Session, record.data(), id));
    return id;
  }
  TBytes Fetch(const TZIXPageItemID& id) {
    TBytes record(size_t(Fields().GetMemoryRecordBufferSize()));
    // grmCurrent with the record ID fetches exactly that record into the fresh buffer.
    TZIXNavigationInfo info{grmCurrent, -1, id, record.data(), false, false, grrOK};
    Records().GetRecordBuffer(Session, info);
    EXPECT_EQ(info.GetRecordResult, grrOK);
    return record;
  }
  // The stored value of a field, its cache released afterwards.
  TBytes ReadBack(const TZIXPageItemID& id, int32_t fieldNo, TZIXPartialTemporaryBLOBDescriptor& descriptor) {
    TBytes record = Fetch(id);
    const uint8_t* data = nullptr;
    Blobs().GetDirectBlobInfoFromRecordBuffer(Session, record.data(), fieldNo, descriptor, data);
    // The bytes are copied out before the forced clear below, which releases the field's cache;
    // this keeps LiveCacheCount at zero for the tests that check it.
    TBytes value(data, data + descriptor.CompressedSize);
    Blobs().ClearBlobInRecordBuffer(record.data(), fieldNo, true);
    return value;
  }
  void Remove(const TZIXPageItemID& id) {
    TBytes record = Fetch(id);
    // The BLOBs are deleted first, from a fetched buffer that still holds their IDs; once the
    // record is gone nothing else names them.
    Blobs().DeleteBlobs(Session, record.data());
    TZIXPageItemID recordID = id;
    EXPECT_TRUE(Records().DeleteRecord(Session, recordID));
  }
  TZIXPageItemID BlobID(const TBytes& record, int32_t fieldNo) {
    return LoadValue<TZIXPageItemID>(record.data() + Fields().GetDef(fieldNo)->FMemoryOffset);
  }
  // Pages the map counts as used, map pages aside.
  int32_t UsedPages() {
    int32_t used = 0;
    for (int32_t pageNo = 0; pageNo < PageCount(); ++pageNo)
      used += !Db.Map().IsPagePfsOrEam(pageNo) && Db.Map().GetPageUsageFromPFS(pageNo);
    return used;
  }
  void ExpectClean() {
    TZIXIntegrityReport report = Check();
    EXPECT_TRUE(report.IsClean()) << report.Text();
  }
};

// ---------------------------------------------------------------------------
// Sizes

struct TSizeCase {
  uint16_t PageSize;
  int64_t Size;
  bool Large;
};

// Stores one value of the case's size, checks whether it went to a shared or a large BLOB, reads
// it back after a reopen, then deletes it. The page count must return to its value from before the
// store.
void WriteReadDelete(const TSizeCase& c) {
  SCOPED_TRACE("page " + std::to_string(c.PageSize) + ", size " + std::to_string(c.Size));
  TBlobTable table(c.PageSize);
  table.Commit();
  // Taken after a commit, so pages made by Create are already counted.
  const int32_t usedBefore = table.UsedPages();
  const TBytes value = TBlobTable::Value(c.Size, uint32_t(c.Size));
  TBytes record = table.NewRecord();
  // The uncompressed size is set 1000 above the compressed one, so a mix-up of the two sizes in
  // the read-back would show.
  table.Assign(record, TBlobTable::Blob, value, c.Size + 1000);
  TZIXPageItemID id = table.Store(record);
  EXPECT_EQ(table.Blobs().LiveCacheCount(), 0u);
  const TZIXPageItemID blobID = table.BlobID(record, TBlobTable::Blob);
  if (c.Size == 0) {
    // No compressed bytes: the field is NULL and nothing is stored.
    EXPECT_TRUE(IsNullField(record, TBlobTable::Blob));
    EXPECT_EQ(PageOf(blobID), -1);
    table.Commit();
    // The one extra page is the record's page; the NULL BLOB adds none.
    EXPECT_EQ(table.UsedPages(), usedBefore + 1);
    return;
  }
  // Large BLOBs carry the reserved item number ZIXLargeBlobItemNo in their ID; shared ones carry
  // an entry ID.
  EXPECT_EQ(ItemOf(blobID) == ZIXLargeBlobItemNo, c.Large);
  EXPECT_EQ(table.Blobs().IsSmallBlob(c.Size), !c.Large);
  table.Commit();
  table.Reopen();
  table.ExpectClean();
  TZIXPartialTemporaryBLOBDescriptor descriptor{};
  EXPECT_EQ(table.ReadBack(id, TBlobTable::Blob, descriptor), value);
  EXPECT_EQ(descriptor.NumBlocks, 3);
  EXPECT_EQ(descriptor.UncompressedSize, c.Size + 1000);
  EXPECT_EQ(descriptor.CompressedSize, c.Size);
  if (c.Large) {
    std::vector<int32_t> dataPages;
    std::vector<int32_t> listPages;
    table.Blobs().ReadLargeBlobPages(Session, blobID.PageNo, dataPages, listPages);
    const int64_t dataSize = table.DataSize();
    // The data ends flush with its last page exactly when the list starts
    // on a page of its own.
    const bool flush = (c.Size - (dataSize - ZIXLargeBlobDataOffset)) % dataSize == 0;
    EXPECT_EQ(listPages.front() != dataPages.back(), flush);
  }
  table.Remove(id);
  table.Commit();
  table.Reopen();
  // After the delete and reopen, every BLOB page, including the list pages, must be free again.
  EXPECT_EQ(table.UsedPages(), usedBefore);
  table.ExpectClean();
  EXPECT_EQ(table.Blobs().LiveCacheCount(), 0u);
}

TEST(DiskBlobManager, EverySizeAtTheEdgesIsWrittenReadAndDeleted) {
  // The page data size the 4096-byte cases are built around.
  const int64_t d = 4056;
  // Three sizes one byte apart sit on either side of the shared/large limit; a size of 0 and a
  // size of 1 cover the smallest values.
  std::vector<TSizeCase> cases = {{4096, 0, false},      {4096, 1, false},      {4096, d - 26, false},
                                  {4096, d - 25, false}, {4096, d - 24, true}};
  for (int64_t k = 1; k <= 3; ++k)
    for (int64_t delta : {-1, 0, 1}) cases.push_back({4096, d - 32 + k * d + delta, true});
  // Lists that take several list pages: 118 entries fit one 512-byte page.
  for (int64_t pages : {118, 119, 300, 360}) cases.push_back({512, 440 + (pages - 1) * 472, true});
  for (const TSizeCase& c : cases) WriteReadDelete(c);
}

// ---------------------------------------------------------------------------
// Shared pages

TEST(DiskBlobManager, SmallValuesShareAPageAndDeletingTheFirstMovesTheSecondDown) {
  TBlobTable table;
  TBytes first = table.NewRecord();
  table.Assign(first, TBlobTable::Blob, TBlobTable::Value(100, 1), 500);
  TZIXPageItemID firstID = table.Store(first);
  TBytes second = table.NewRecord();
  const TBytes secondValue = TBlobTable::Value(300, 2);
  table.Assign(second, TBlobTable::Blob, secondValue, 900);
  TZIXPageItemID secondID = table.Store(second);
  // The two values go to the same page as its entries 0 and 1 in order of writing.
  const TZIXPageItemID a = table.BlobID(first, TBlobTable::Blob);
  const TZIXPageItemID b = table.BlobID(second, TBlobTable::Blob);
  ASSERT_EQ(PageOf(a), PageOf(b));
  EXPECT_EQ(ItemOf(a), 0);
  EXPECT_EQ(ItemOf(b), 1);
  TZIXBTreeBlobPageIndex& index = table.Blobs().BlobPageIndex();
  // Each entry costs its value's length plus 22 bytes in the index's count: 100 + 22 + 300 + 22 =
  // 444.
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(Session, a.PageNo), 100 + 22 + 300 + 22);

  table.Remove(firstID);
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(Session, a.PageNo), 300 + 22);
  {
    ZIXTakenPage page(table.Db.Manager->GetPage(Session, a.PageNo, ptTableBlobPage, true));
    TZIXSmallBlobPage view(page.Get());
    EXPECT_EQ(view.GetBlobCount(), 1);
    // The remaining entry now starts right after the page's 2-byte entry count, where the deleted
    // one was.
    EXPECT_EQ(view.BlobHeader(0), page->PageData() + 2);
    // It keeps its ID of 1 after the move, so the record that names it still finds it.
    EXPECT_EQ(LoadValue<uint16_t>(view.BlobHeader(0)), 1);
    EXPECT_EQ(0, std::memcmp(view.BlobData(0), secondValue.data(), secondValue.size()));
  }
  TZIXPartialTemporaryBLOBDescriptor descriptor{};
  EXPECT_EQ(table.ReadBack(secondID, TBlobTable::Blob, descriptor), secondValue);

  // The page's last BLOB frees it and takes it out of the index.
  table.Remove(secondID);
  // -1 is the index's answer for a page it does not hold.
  EXPECT_EQ(index.GetBlobPageAllocatedSpace(Session, a.PageNo), -1);
  table.Commit();
  table.ExpectClean();
}

// The page index is made when first used: a manager loaded and saved
// without using it keeps the root it loaded, through which a later manager
// finds the room left on the first value's page.
TEST(DiskBlobManager, APageIndexNeverUsedKeepsItsRootAcrossASave) {
  TBlobTable table;
  TBytes first = table.NewRecord();
  table.Assign(first, TBlobTable::Blob, TBlobTable::Value(100, 1), 500);
  table.Store(first);
  table.Commit();
  const TZIXPageItemID a = table.BlobID(first, TBlobTable::Blob);
  // The first reopen loads the index root without using it and saves it again; the second loads
  // what that save wrote.
  table.Reopen();
  table.Reopen();
  TBytes second = table.NewRecord();
  table.Assign(second, TBlobTable::Blob, TBlobTable::Value(300, 2), 900);
  table.Store(second);
  // The second value lands on the first value's page, which is found only through the root that
  // survived both reopens.
  EXPECT_EQ(PageOf(table.BlobID(second, TBlobTable::Blob)), PageOf(a));
  EXPECT_EQ(table.Blobs().BlobPageIndex().GetBlobPageAllocatedSpace(Session, a.PageNo), 100 + 22 + 300 + 22);
  table.Commit();
  table.ExpectClean();
}

TEST(DiskBlobManager, EachValueOnASharedPageIsFoundByItsIDAndDamageBeforeItRaises) {
  TBlobTable table;
  std::vector<TZIXPageItemID> ids;
  std::vector<TBytes> values;
  for (uint32_t n = 0; n < 6; ++n) {
    TBytes record = table.NewRecord();
    // The sizes run from 40 to 390 bytes, 1290 in all, and share one page.
    values.push_back(TBlobTable::Value(40 + 70 * n, n));
    table.Assign(record, TBlobTable::Blob, values.back(), 1000);
    ids.push_back(table.Store(record));
  }
  // Deleting the second moves the entries after it down and the new value
  // goes at the page's end under an ID of its own.
  table.Remove(ids[1]);
  TBytes record = table.NewRecord();
  values[1] = TBlobTable::Value(90, 77);
  table.Assign(record, TBlobTable::Blob, values[1], 1000);
  ids[1] = table.Store(record);
  // The replacement's ID on the page, used below to reach that page.
  const TZIXPageItemID last = table.BlobID(record, TBlobTable::Blob);
  for (size_t n = 0; n < ids.size(); ++n) {
    TZIXPartialTemporaryBLOBDescriptor descriptor{};
    EXPECT_EQ(table.ReadBack(ids[n], TBlobTable::Blob, descriptor), values[n]) << n;
  }
  table.Commit();
  {
    ZIXTakenPage page(table.Db.Manager->GetPage(Session, last.PageNo, ptTableBlobPage, true));
    // The lookup below is for the last entry, so the walk must pass this damaged first entry on
    // its way there.
    StoreValue(page->PageData() + 2 + 6, int64_t(5000));  // the first entry's size, beyond the page
    page->SetIsDirty(true);
  }
  TBytes stored = table.Fetch(ids[1]);
  TZIXPartialTemporaryBLOBDescriptor descriptor{};
  const uint8_t* data = nullptr;
  EXPECT_EQ(NativeErrorOf([&] {
              table.Blobs().GetDirectBlobInfoFromRecordBuffer(Session, stored.data(), TBlobTable::Blob, descriptor,
                                                              data);
            }),
            ZIXBlobPageDamagedError);
  // The failed read leaves no cache behind.
  EXPECT_EQ(table.Blobs().LiveCacheCount(), 0u);
  // Drops the damaged page along with the rest of the uncommitted changes.
  table.Cancel();
}

// A copy reads a page's entries in their order with a hint of where the
// last one ended: in any order of lookups, with a hint of another page or
// one that names no entry, each finds what the walk from the first finds,
// and the hint then names the entry after it.
TEST(DiskBlobManager, AHintedLookupFindsWhatTheWalkFindsInAnyOrder) {
  TBlobTable table;
  std::vector<TZIXPageItemID> ids;
  for (uint32_t n = 0; n < 6; ++n) {
    TBytes record = table.NewRecord();
    table.Assign(record, TBlobTable::Blob, TBlobTable::Value(40 + 70 * n, n), 1000);
    ids.push_back(table.Store(record));
  }
  // The second's entry goes and a new one at the end takes another ID:
  // the page's IDs are no longer in their order.
  table.Remove(ids[1]);
  TBytes record = table.NewRecord();
  table.Assign(record, TBlobTable::Blob, TBlobTable::Value(90, 77), 1000);
  table.Store(record);
  const int32_t pageNo = table.BlobID(record, TBlobTable::Blob).PageNo;
  ZIXTakenPage page(table.Db.Manager->GetPage(Session, pageNo, ptTableBlobPage, false));
  const TZIXSmallBlobPage view(page.Get());
  int32_t endOffset = 0;
  // The offsets of the entries in page order; endOffset is where the last entry ends.
  const std::vector<int32_t> offsets = view.EntryOffsets(endOffset);
  std::vector<uint16_t> pageOrder;
  for (int32_t offset : offsets) pageOrder.push_back(LoadValue<uint16_t>(page->PageData() + offset));
  std::vector<uint16_t> lookups = pageOrder;
  lookups.insert(lookups.end(), pageOrder.rbegin(), pageOrder.rend());
  // After every entry forwards and backwards come repeats, the ID 250, which no entry holds, and
  // jumps back to the first entries.
  lookups.insert(lookups.end(), {pageOrder[2], pageOrder[2], 250, pageOrder[0], pageOrder[1]});
  // The hints are: empty, one naming the next page, one past the last entry at the end offset, and
  // one pointing at the fourth entry's own offset.
  const std::vector<TZIXBlobReadHint> starts = {{}, {pageNo + 1, 0, 2}, {pageNo, int32_t(offsets.size()), endOffset},
                                                {pageNo, 3, offsets[3]}};
  for (const TZIXBlobReadHint& start : starts) {
    TZIXBlobReadHint hint = start;
    for (uint16_t blobID : lookups) {
      SCOPED_TRACE(blobID);
      const int32_t found = view.FindEntryOffset(blobID, hint);
      // The hinted result must equal the plain walk from the first entry, whatever the hint held.
      ASSERT_EQ(found, view.FindEntryOffset(blobID));
      // A miss leaves the hint unchecked.
      if (found < 0) continue;
      const size_t index = size_t(std::find(offsets.begin(), offsets.end(), found) - offsets.begin());
      EXPECT_EQ(hint.PageNo, pageNo);
      EXPECT_EQ(hint.Index, int32_t(index + 1));
      EXPECT_EQ(hint.Offset, index + 1 < offsets.size() ? offsets[index + 1] : endOffset);
    }
  }
  // The page is given back before Cancel discards the table's changes.
  page.Put();
  table.Cancel();
}

TEST(DiskBlobManager, NewBlobIDsSkipTakenOnesAndNeverAre255Or0xFFFF) {
  struct TCase {
    uint16_t First;
    std::set<uint16_t> Taken;
    uint16_t Expected;
  };
  // Each case gives a start ID, the IDs already taken and the ID expected. The search runs upward
  // from the start and skips taken IDs and 255. From 0xFFFE it wraps to 0, so 0xFFFF is never
  // returned.
  for (const TCase& c : {TCase{0, {}, 0}, TCase{3, {3, 4}, 5}, TCase{0xFFFE, {0xFFFE}, 0},
                         TCase{0xFFFE, {0xFFFE, 0, 1}, 2}, TCase{254, {254}, 256}, TCase{255, {}, 256},
                         TCase{0xFFFF, {}, 0}}) {
    EXPECT_EQ(TZIXSmallBlobPage::ChooseBlobID(c.First, [&](uint16_t id) { return c.Taken.count(id) > 0; }),
              c.Expected)
        << c.First;
  }
  // With every ID taken, the search raises 20172 instead of returning.
  EXPECT_EQ(NativeErrorOf([] { TZIXSmallBlobPage::ChooseBlobID(7, [](uint16_t) { return true; }); }), 20172);

  // On a page of IDs 0 to 2 with one removed: the count when it is free,
  // else the next free one above it.
  struct TPageCase {
    size_t Removed;
    uint16_t Expected;
  };
  // Worked: removing ID 0 or 1 leaves IDs that include 2, the count, so the next free one above it
  // is 3; removing ID 2 frees the count itself.
  for (const TPageCase& c : {TPageCase{0, 3}, TPageCase{1, 3}, TPageCase{2, 2}}) {
    SCOPED_TRACE(c.Removed);
    TBlobTable table;
    std::vector<TZIXPageItemID> ids;
    for (uint32_t n = 0; n < 3; ++n) {
      TBytes record = table.NewRecord();
      table.Assign(record, TBlobTable::Blob, TBlobTable::Value(10, n), 20);
      ids.push_back(table.Store(record));
    }
    table.Remove(ids[c.Removed]);  // the count is 2
    TBytes record = table.NewRecord();
    const TBytes value = TBlobTable::Value(10, 9);
    table.Assign(record, TBlobTable::Blob, value, 20);
    const TZIXPageItemID id = table.Store(record);
    EXPECT_EQ(ItemOf(table.BlobID(record, TBlobTable::Blob)), c.Expected);
    TZIXPartialTemporaryBLOBDescriptor descriptor{};
    EXPECT_EQ(table.ReadBack(id, TBlobTable::Blob, descriptor), value);
    table.Commit();
    table.ExpectClean();
  }
}

// ---------------------------------------------------------------------------
// IDs of 255

TEST(DiskBlobManager, AnID255IsReadAsWhicheverKindThePageHolds) {
  TBlobTable table;
  // A shared BLOB that an older writer numbered 255.
  TBytes small = table.NewRecord();
  const TBytes smallValue = TBlobTable::Value(50, 5);
  table.Assign(small, TBlobTable::Blob, smallValue, 60);
  table.Blobs().WriteBlobs(Session, small.data());
  TZIXPageItemID smallID = table.BlobID(small, TBlobTable::Blob);
  {
    ZIXTakenPage page(table.Db.Manager->GetPage(Session, smallID.PageNo, ptTableBlobPage, true));
    // Offset 2 is where the first entry's ID lies, just after the page's entry count.
    StoreValue(page->PageData() + 2, uint16_t(255));
    page->SetIsDirty(true);
  }
  smallID.PageItemNo = 255;
  // The record's copy of the ID must match the rewritten entry, or the read would not find it.
  StoreValue(small.data() + table.Fields().GetDef(TBlobTable::Blob)->FMemoryOffset, smallID);
  // A large BLOB named with item 255.
  TBytes large = table.NewRecord();
  const TBytes largeValue = TBlobTable::Value(9000, 6);
  table.Assign(large, TBlobTable::Blob, largeValue, 9100);
  table.Blobs().WriteBlobs(Session, large.data());
  TZIXPageItemID largeID = table.BlobID(large, TBlobTable::Blob);
  // IsProbablyLargeBlob looks at the page that the ID names, since an item number of 255 alone no
  // longer tells the two kinds apart.
  EXPECT_TRUE(table.Blobs().IsProbablyLargeBlob(Session, largeID));
  EXPECT_FALSE(table.Blobs().IsProbablyLargeBlob(Session, smallID));
  largeID.PageItemNo = 255;
  StoreValue(large.data() + table.Fields().GetDef(TBlobTable::Blob)->FMemoryOffset, largeID);

  TZIXPageItemID smallRecord = table.Store(small);
  TZIXPageItemID largeRecord = table.Store(large);
  table.Commit();
  TZIXPartialTemporaryBLOBDescriptor descriptor{};
  EXPECT_EQ(table.ReadBack(smallRecord, TBlobTable::Blob, descriptor), smallValue);
  EXPECT_EQ(table.ReadBack(largeRecord, TBlobTable::Blob, descriptor), largeValue);
  table.Remove(smallRecord);
  table.Remove(largeRecord);
  table.Commit();
  table.ExpectClean();
  // The shared page left the index when its only entry was deleted.
  EXPECT_EQ(table.Blobs().BlobPageIndex().GetBlobPageAllocatedSpace(Session, smallID.PageNo), -1);
}

// ---------------------------------------------------------------------------
// Caches

TEST(DiskBlobManager, RecordBuffersNameCachesByHandlesTheManagerChecks) {
  TBlobTable table;
  TBytes record = table.NewRecord();
  table.Assign(record, TBlobTable::Blob, TBlobTable::Value(10, 1), 20);
  // The field's cache handle is held 6 bytes into the field's slot; zero means no cache.
  const uint32_t handle = LoadValue<uint32_t>(record.data() + table.Fields().GetDef(1)->FMemoryOffset + 6);
  EXPECT_NE(handle, 0u);
  TZIXBlobCache* cache = table.Blobs().FindBlobCache(record.data(), TBlobTable::Blob);
  ASSERT_NE(cache, nullptr);
  EXPECT_TRUE(cache->Modified);
  // A copy of the buffer names the same cache until it is freed.
  TBytes copy = record;
  // The manager finds a cache by the handle alone, so a byte copy of the buffer reaches the same
  // cache.
  EXPECT_EQ(table.Blobs().FindBlobCache(copy.data(), TBlobTable::Blob), cache);
  // Close refuses with 20150 while a modified cache is still live.
  EXPECT_EQ(NativeErrorOf([&] { table.Blobs().Close(); }), 20150);
  // Unmodified caches stay unless forced.
  table.Blobs().ClearBlobInRecordBuffer(record.data(), TBlobTable::Blob, false);
  EXPECT_EQ(table.Blobs().LiveCacheCount(), 1u);
  table.Blobs().ClearBlobInRecordBuffer(record.data(), TBlobTable::Blob, true);
  EXPECT_EQ(table.Blobs().LiveCacheCount(), 0u);
  // The forced clear also zeroes the handle in the buffer it was given; the copy still holds the
  // old value.
  EXPECT_EQ(LoadValue<uint32_t>(record.data() + table.Fields().GetDef(1)->FMemoryOffset + 6), 0u);
  // The copy's stale handle finds nothing, and neither does a made-up one.
  EXPECT_EQ(table.Blobs().FindBlobCache(copy.data(), TBlobTable::Blob), nullptr);
  StoreValue(copy.data() + table.Fields().GetDef(1)->FMemoryOffset + 6, uint32_t(0xDEADBEEF));
  EXPECT_EQ(table.Blobs().FindBlobCache(copy.data(), TBlobTable::Blob), nullptr);
  table.Blobs().Close();
  // A manager destroyed with a live cache frees it and raises nothing.
  table.Assign(record, TBlobTable::Blob, TBlobTable::Value(10, 1), 20);
  EXPECT_EQ(table.Blobs().LiveCacheCount(), 1u);
}

TEST(DiskBlobManager, NonBlobFieldsAreRefused) {
  TBlobTable table;
  TBytes record = table.NewRecord();
  // Field 0 is the plain field and field 3 does not exist, and both are refused with 10000.
  EXPECT_EQ(NativeErrorOf([&] { table.Blobs().ReadBlob(Session, record.data(), 0); }), 10000);
  EXPECT_EQ(NativeErrorOf([&] { table.Blobs().WriteBlob(Session, record.data(), 3); }), 10000);
}

// ---------------------------------------------------------------------------
// Streams

// A value as the dataset layer hands it over: a compressed BLOB stream over
// its own bytes.
struct TCompressedValue {
  explicit TCompressedValue(const std::string& text) {
    // The block size, algorithm and mode here must match ReadStream's, or the bytes could not be
    // read back.
    TZIXBLOBDescriptor descriptor{};
    descriptor.BlockSize = 1000;
    descriptor.CompressionAlgorithm = acaZLIB;
    descriptor.CompressionMode = 1;
    // Stream wraps Bytes, which is declared first and so is built before it and destroyed after
    // it.
    Stream = std::make_unique<TZIXCompressedBLOBStream>(Bytes, descriptor, true, false);
    // An empty text is never written, which is what makes the stream empty for the NULL case.
    if (!text.empty()) Stream->Write(text.data(), int64_t(text.size()));
    // The copy into a record buffer takes only a stream marked modified.
    Stream->SetModified(true);
  }
  TZIXMemoryStream Bytes;
  std::unique_ptr<TZIXCompressedBLOBStream> Stream;
};

std::string ReadStream(TZIXMemoryStream& bytes, const TZIXPartialBLOBDescriptor& partial) {
  TZIXBLOBDescriptor descriptor{};
  descriptor.BlockSize = 1000;
  descriptor.NumBlocks = partial.NumBlocks;
  descriptor.UncompressedSize = partial.UncompressedSize;
  descriptor.CompressionAlgorithm = acaZLIB;
  descriptor.CompressionMode = 1;
  // The copy leaves the stream's position at its end; reading starts from byte 0.
  bytes.Seek(0, soBeginning);
  TZIXCompressedBLOBStream stream(bytes, descriptor, false, false);
  std::string text(size_t(partial.UncompressedSize), '\0');
  stream.Seek(0, soBeginning);
  stream.Read(text.data(), int64_t(text.size()));
  return text;
}

TEST(DiskBlobManager, StreamsGoInCompressedAndComeBackTheSame) {
  TBlobTable table;
  std::string text;
  // About 30 KB of text that compresses well and spans many 1000-byte blocks.
  for (int32_t n = 0; n < 3000; ++n) text += "line " + std::to_string(n) + "\n";
  TCompressedValue value(text);
  TBytes record = table.NewRecord();
  table.Blobs().CopyBlobFromStreamToRecordBuffer(record.data(), TBlobTable::Blob, *value.Stream, value.Bytes);
  EXPECT_FALSE(IsNullField(record, TBlobTable::Blob));
  TZIXPageItemID id = table.Store(record);
  table.Commit();
  table.Reopen();
  TBytes stored = table.Fetch(id);
  TZIXPartialBLOBDescriptor descriptor{};
  TZIXMemoryStream out;
  // The stored value is decompressed only by ReadStream below; the manager copies the compressed
  // bytes and fills descriptor.
  table.Blobs().CopyBlobFromRecordBufferToStream(Session, stored.data(), TBlobTable::Blob, descriptor, out);
  EXPECT_EQ(descriptor.UncompressedSize, int64_t(text.size()));
  EXPECT_EQ(ReadStream(out, descriptor), text);
  // Releases the cache the copy left in stored.
  table.Blobs().ClearBlobInRecordBuffer(stored.data(), TBlobTable::Blob, true);

  // A NULL field writes nothing and reports nothing.
  TZIXMemoryStream none;
  table.Blobs().CopyBlobFromRecordBufferToStream(Session, stored.data(), TBlobTable::OtherBlob, descriptor, none);
  EXPECT_EQ(descriptor.NumBlocks, 0);
  EXPECT_EQ(descriptor.UncompressedSize, 0);
  EXPECT_EQ(none.GetSize(), 0);

  // An empty stream makes the field NULL; writing then stores nothing and
  // deletes the old value.
  TCompressedValue empty("");
  table.Blobs().CopyBlobFromStreamToRecordBuffer(stored.data(), TBlobTable::Blob, *empty.Stream, empty.Bytes);
  EXPECT_TRUE(IsNullField(stored, TBlobTable::Blob));
  // With the field NULL, WriteBlobs frees the old value's pages and leaves its ID naming no page.
  table.Blobs().WriteBlobs(Session, stored.data());
  EXPECT_EQ(PageOf(table.BlobID(stored, TBlobTable::Blob)), -1);
  // The record must be rewritten, or it would still name the freed value.
  ASSERT_TRUE(table.Records().UpdateRecord(Session, stored.data(), id));
  table.Commit();
  table.ExpectClean();
  EXPECT_EQ(table.Blobs().LiveCacheCount(), 0u);
}

TEST(DiskBlobManager, AnUnmodifiedStreamChangesNothing) {
  TBlobTable table;
  TCompressedValue value("abc");
  value.Stream->SetModified(false);
  TBytes record = table.NewRecord();
  table.Blobs().CopyBlobFromStreamToRecordBuffer(record.data(), TBlobTable::Blob, *value.Stream, value.Bytes);
  // Nothing is copied: no cache is made and the field stays NULL as NewRecord left it.
  EXPECT_EQ(table.Blobs().LiveCacheCount(), 0u);
  EXPECT_TRUE(IsNullField(record, TBlobTable::Blob));
}

// ---------------------------------------------------------------------------
// The whole table

TEST(DiskBlobManager, EmptyAndDeleteFreeEveryBlobPage) {
  TBlobTable table(512);
  table.Commit();
  const int32_t usedBefore = table.UsedPages();
  for (uint32_t n = 0; n < 40; ++n) {
    TBytes record = table.NewRecord();
    // Every record gets a shared value; every fourth one also gets a value over 2000 bytes in
    // OtherBlob, which is large on 512-byte pages.
    table.Assign(record, TBlobTable::Blob, TBlobTable::Value(30 + n * 7, n), 100);
    if (n % 4 == 0) table.Assign(record, TBlobTable::OtherBlob, TBlobTable::Value(2000 + n, n), 3000);
    table.Store(record);
  }
  table.Commit();
  table.ExpectClean();
  // Empty clears the values and records but keeps the structures, so the page count returns
  // exactly to its value before the stores.
  table.Blobs().Empty(Session);
  table.Records().Empty(Session);
  table.Commit();
  table.ExpectClean();
  EXPECT_EQ(table.UsedPages(), usedBefore);
  table.Blobs().Delete(Session);
  table.Records().Delete(Session);
  table.Commit();
  EXPECT_EQ(table.Blobs().BlobPageIndex().RootPageNo(), -1);
  // Delete frees two more pages, ones that were already counted before anything was stored, and
  // the index has no root.
  EXPECT_EQ(table.UsedPages(), usedBefore - 2);
}

// ---------------------------------------------------------------------------
// Damage

TEST(DiskBlobManager, ALargeBlobWhoseListFailsItsCheckIsNotFreed) {
  TBlobTable table(512);
  TBytes record = table.NewRecord();
  table.Assign(record, TBlobTable::Blob, TBlobTable::Value(3000, 1), 4000);
  TZIXPageItemID id = table.Store(record);
  table.Commit();
  const TZIXPageItemID blobID = table.BlobID(record, TBlobTable::Blob);
  std::vector<int32_t> dataPages;
  std::vector<int32_t> listPages;
  table.Blobs().ReadLargeBlobPages(Session, blobID.PageNo, dataPages, listPages);
  // The data pages' list begins at the link stored after the BLOB header on the first page.
  const TZIXPageListLink link = [&] {
    ZIXTakenPage page(table.Db.Manager->GetPage(Session, blobID.PageNo, ptTableBlobPage, true));
    return LoadPageListLink(page->PageData() + ZIXBlobHeaderSize);
  }();
  const int32_t recordPage = id.PageNo;
  struct TDamage {
    const char* Name;
    std::function<void(uint8_t* header, uint8_t* list)> Apply;
    int32_t Code = ZIXBlobPageDamagedError;
  };
  // Each damage changes one thing in the list or the header, and each expects
  // ZIXBlobPageDamagedError unless it names another code. A page of a different type raises 20153.
  const std::vector<TDamage> damages = {
      {"a page named twice", [&](uint8_t*, uint8_t* list) { StoreValue(list + 8, dataPages[1]); }},
      {"a map page", [&](uint8_t*, uint8_t* list) { StoreValue(list + 8, 1); }},
      {"a page past the file", [&](uint8_t*, uint8_t* list) { StoreValue(list + 8, 1 << 20); }},
      {"a page of another type", [&](uint8_t*, uint8_t* list) { StoreValue(list + 8, recordPage); }, 20153},
      {"a count that does not fit the size", [&](uint8_t* header, uint8_t*) { StoreValue(header + 22 + 6, 99); }},
      {"a size beyond the file", [&](uint8_t* header, uint8_t*) { StoreValue(header + 6, int64_t(1) << 40); }},
      {"a negative size", [&](uint8_t* header, uint8_t*) { StoreValue(header + 6, int64_t(-5)); }},
  };
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    {
      ZIXTakenPage header(table.Db.Manager->GetPage(Session, blobID.PageNo, ptTableBlobPage, true));
      ZIXTakenPage list(table.Db.Manager->GetPage(Session, link.StartPageNo, ptTableBlobPage, true));
      damage.Apply(header->PageData(), list->PageData() + link.StartOffset);
      header->SetIsDirty(true);
      list->SetIsDirty(true);
    }
    TBytes stored = table.Fetch(id);
    // A refused delete must not queue any page for freeing, or a damaged list could free pages
    // that still belong to something else.
    EXPECT_EQ(NativeErrorOf([&] { table.Blobs().DeleteBlobs(Session, stored.data()); }), damage.Code);
    const TZIXSessionPageInfo* session = table.Db.Manager->SessionPages(Session);
    EXPECT_EQ(session->RemovedPageNumbers.ItemCount, 0);
    // Cancel undoes the damage, so each case starts from the committed BLOB.
    table.Cancel();
  }
}

TEST(DiskBlobManager, DamagedSharedPagesRaiseTheEnginesError) {
  TBlobTable table;
  TBytes record = table.NewRecord();
  table.Assign(record, TBlobTable::Blob, TBlobTable::Value(100, 1), 200);
  TZIXPageItemID id = table.Store(record);
  table.Commit();
  const TZIXPageItemID blobID = table.BlobID(record, TBlobTable::Blob);
  // The count sits at offset 0; the first entry's ID is at 2 and its size 6 bytes into its header.
  for (auto damage : std::vector<std::function<void(uint8_t*)>>{
           [](uint8_t* data) { StoreValue(data, uint16_t(500)); },                 // count beyond the page
           [](uint8_t* data) { StoreValue(data + 2 + 6, int64_t(5000)); },         // size beyond the page
           [](uint8_t* data) { StoreValue(data + 2 + 6, int64_t(-1)); },           // negative size
           [](uint8_t* data) { StoreValue(data + 2, uint16_t(7)); }}) {             // the ID is gone
    {
      ZIXTakenPage page(table.Db.Manager->GetPage(Session, blobID.PageNo, ptTableBlobPage, true));
      damage(page->PageData());
      page->SetIsDirty(true);
    }
    TBytes stored = table.Fetch(id);
    TZIXPartialTemporaryBLOBDescriptor descriptor{};
    const uint8_t* data = nullptr;
    const int32_t code = NativeErrorOf(
        [&] { table.Blobs().GetDirectBlobInfoFromRecordBuffer(Session, stored.data(), 1, descriptor, data); });
    // A damaged page raises ZIXBlobPageDamagedError; the removed ID may instead raise 20171.
    EXPECT_TRUE(code == ZIXBlobPageDamagedError || code == 20171) << code;
    EXPECT_EQ(table.Blobs().LiveCacheCount(), 0u);
    table.Cancel();
  }
}

}  // namespace
