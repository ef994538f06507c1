// BLOB streams and direct BLOB data of disk tables: values of every size
// written through a field's stream, stored by the post and read back after
// a reopen, uncompressed and compressed; appends through a read-write
// stream; whole compressed values moved between tables; record buffers
// that name a cache by a handle the table checks.
#include <gtest/gtest.h>

#include <random>

#include "engine/storage/tables/ZIXLocalBLOBStream.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/tables/DiskTableDataTestSupport.h"

namespace {

// The sample layout with a second BLOB field, compressed with zlib.
constexpr int32_t ZippedField = 4;
const std::vector<size_t> EdgeSizes = {0, 1, 4095, 4096, 4097, 1000000};

// Bytes that are partly random and partly repeated, so that compression
// has something to do and every block differs.
std::string Bytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (size_t n = 0; n < size; ++n) bytes[n] = (n / 64) % 2 ? char('a' + n % 7) : char(random());
  return bytes;
}

class DiskTableBlobStreams : public testing::Test {
 protected:
  DiskTableBlobStreams() {
    CreateDiskDatabase(Path);
    TOpenDatabase open(Path, false);
    for (const char* name : {"T", "U"}) CreateTable(open, name);
  }

  static void CreateTable(TOpenDatabase& open, const std::string& name) {
    TZIXFieldDefs fields;
    AddSampleFields(fields);
    AddSampleField(fields, "Z", aftBlob);
    TZIXFieldDef* zipped = fields.GetDef(ZippedField);
    zipped->FBLOBBlockSize = 8192;
    zipped->FBLOBCompressionAlgorithm = acaZLIB;
    zipped->FBLOBCompressionMode = 6;
    TZIXIndexDefs indexes;
    AddSampleIndex(indexes, "BYID", {{"ID"}}, true);
    TZIXConstraintDefs constraints;
    TZIXDiskTableData table(open.Data);
    TDiskTableCursor creator(table, open.Session, name);
    table.CreateTable(&creator, fields, indexes, constraints);
  }

  // A new record of that ID in the cursor's current buffer, BLOBs NULL.
  static void NewRecord(TDiskTableCursor& cursor, int32_t id) {
    cursor.FTable.ClearModifiedBLOBFieldsInRecordBuffer(cursor.FCurrentRecordBuffer);
    cursor.InternalInitRecord(cursor.FCurrentRecordBuffer, true);
    cursor.SetRaw(SampleIDField, id);
  }

  // What the cursor does when a field's stream is closed after writing:
  // the value goes into the current record buffer.
  static void WriteThroughStream(TDiskTableCursor& cursor, int32_t fieldNo, const std::string& value,
                                 TZIXBLOBOpenMode mode = bomWrite) {
    std::unique_ptr<TZIXStream> stream = cursor.FTable.InternalCreateBlobStream(cursor, false, fieldNo, mode);
    stream->Seek(0, soEnd);
    if (!value.empty()) {
      ASSERT_EQ(stream->Write(value.data(), int64_t(value.size())), int64_t(value.size()));
    }
    // The dataset-level stream marks a written stream, and one it emptied.
    stream->SetModified(true);
    cursor.FTable.WriteBLOBFieldToRecordBuffer(cursor, fieldNo, *stream);
  }

  // Records 0, 1, ... of table T with a value of each edge size in both
  // BLOB fields, written through streams and stored.
  void WriteEdgeSizeRecords() {
    TOpenDatabase open(Path, false);
    TDiskTableHandle table(open, "T");
    for (size_t n = 0; n < EdgeSizes.size(); ++n) {
      NewRecord(*table.Cursor, int32_t(n));
      WriteThroughStream(*table.Cursor, SampleBlobField, Bytes(EdgeSizes[n], uint32_t(n)));
      WriteThroughStream(*table.Cursor, ZippedField, Bytes(EdgeSizes[n], uint32_t(n + 100)));
      ASSERT_TRUE(table.Table->InsertRecord(*table.Cursor));
    }
  }

  static std::string ReadThroughStream(TDiskTableCursor& cursor, int32_t fieldNo) {
    std::unique_ptr<TZIXStream> stream = cursor.FTable.InternalCreateBlobStream(cursor, false, fieldNo, bomRead);
    std::string value(size_t(stream->GetSize()), '\0');
    stream->Seek(0, soBeginning);
    if (!value.empty()) {
      EXPECT_EQ(stream->Read(value.data(), int64_t(value.size())), int64_t(value.size()));
    }
    EXPECT_EQ(NativeErrorOf([&] { stream->Write("x", 1); }), 10115);
    cursor.FTable.ClearBLOBFieldInRecordBuffer(cursor.FCurrentRecordBuffer, fieldNo);
    return value;
  }

  static void ExpectClean(TOpenDatabase& open) {
    TZIXIntegrityReport report = CheckDatabaseIntegrity(open.Data, open.Session.FSessionID);
    EXPECT_TRUE(report.IsClean()) << report.Text();
  }

  TDiskCursorOpenerScope Opener;
  TScratchFolder Folder;
  std::string Path = Folder.File("db.zix");
};

TEST_F(DiskTableBlobStreams, ValuesOfEverySizeWrittenThroughStreamsReadBackAfterAReopen) {
  WriteEdgeSizeRecords();
  TOpenDatabase open(Path, false);
  TDiskTableHandle table(open, "T");
  for (size_t n = 0; n < EdgeSizes.size(); ++n) {
    SCOPED_TRACE(EdgeSizes[n]);
    ASSERT_TRUE(table.Cursor->Seek(int32_t(n)));
    // An empty value is a NULL field.
    EXPECT_EQ(table.Cursor->IsNull(SampleBlobField), EdgeSizes[n] == 0);
    EXPECT_EQ(ReadThroughStream(*table.Cursor, SampleBlobField), Bytes(EdgeSizes[n], uint32_t(n)));
    EXPECT_EQ(ReadThroughStream(*table.Cursor, ZippedField), Bytes(EdgeSizes[n], uint32_t(n + 100)));
  }
  EXPECT_EQ(table.Table->BlobManager()->LiveCacheCount(), 0u);
  ExpectClean(open);
}

// A read-write stream starts from the stored value; the update stores the
// longer value and frees the old one's pages, a write stream replaces it.
TEST_F(DiskTableBlobStreams, AReadWriteStreamAppendsToTheStoredValueAndAWriteStreamReplacesIt) {
  const std::string first = Bytes(4097, 1), appended = Bytes(9000, 2), replaced = Bytes(1, 3);
  {
    TOpenDatabase open(Path, false);
    TDiskTableHandle table(open, "T");
    TDiskTableCursor& cursor = *table.Cursor;
    for (int32_t id : {1, 2}) {
      NewRecord(cursor, id);
      WriteThroughStream(cursor, SampleBlobField, first);
      WriteThroughStream(cursor, ZippedField, first);
      ASSERT_TRUE(table.Table->InsertRecord(cursor));
    }
    for (int32_t id : {1, 2}) {
      ASSERT_TRUE(cursor.Seek(id));
      if (cursor.FEditRecordBuffer == nullptr) cursor.FEditRecordBuffer = cursor.AllocateRecordBuffer();
      std::memcpy(cursor.FEditRecordBuffer, cursor.FCurrentRecordBuffer, size_t(cursor.FRecordBufferSize));
      const TZIXBLOBOpenMode mode = id == 1 ? bomReadWrite : bomWrite;
      const std::string& value = id == 1 ? appended : replaced;
      WriteThroughStream(cursor, SampleBlobField, value, mode);
      WriteThroughStream(cursor, ZippedField, value, mode);
      ASSERT_TRUE(table.Table->UpdateRecord(cursor));
    }
  }
  TOpenDatabase open(Path, false);
  TDiskTableHandle table(open, "T");
  for (int32_t field : {SampleBlobField, ZippedField}) {
    ASSERT_TRUE(table.Cursor->Seek(1));
    EXPECT_EQ(ReadThroughStream(*table.Cursor, field), first + appended);
    ASSERT_TRUE(table.Cursor->Seek(2));
    EXPECT_EQ(ReadThroughStream(*table.Cursor, field), replaced);
  }
  ExpectClean(open);
}

// A stream that nobody wrote to leaves the record as it was.
TEST_F(DiskTableBlobStreams, AnUnwrittenStreamChangesNothing) {
  TOpenDatabase open(Path, false);
  TDiskTableHandle table(open, "T");
  NewRecord(*table.Cursor, 1);
  WriteThroughStream(*table.Cursor, SampleBlobField, "kept");
  std::unique_ptr<TZIXStream> stream =
      table.Table->InternalCreateBlobStream(*table.Cursor, false, SampleBlobField, bomWrite);
  stream->Write("lost", 4);
  stream->SetModified(false);
  table.Table->WriteBLOBFieldToRecordBuffer(*table.Cursor, SampleBlobField, *stream);
  ASSERT_TRUE(table.Table->InsertRecord(*table.Cursor));
  ASSERT_TRUE(table.Cursor->Seek(1));
  EXPECT_EQ(ReadThroughStream(*table.Cursor, SampleBlobField), "kept");
}

// Whole compressed values go from one table's record buffer into
// another's without being decompressed, and read back there.
TEST_F(DiskTableBlobStreams, DirectBlobDataMovesWholeValuesIntoAnotherTable) {
  {
    TOpenDatabase open(Path, false);
    TDiskTableHandle source(open, "T");
    TDiskTableHandle target(open, "U");
    for (size_t n = 0; n < EdgeSizes.size(); ++n) {
      NewRecord(*source.Cursor, int32_t(n));
      WriteThroughStream(*source.Cursor, ZippedField, Bytes(EdgeSizes[n], uint32_t(n)));
      ASSERT_TRUE(source.Table->InsertRecord(*source.Cursor));
    }
    for (size_t n = 0; n < EdgeSizes.size(); ++n) {
      ASSERT_TRUE(source.Cursor->Seek(int32_t(n)));
      TZIXPartialTemporaryBLOBDescriptor descriptor{-1, -1, -1};
      const uint8_t* data = nullptr;
      source.Table->GetDirectBlobData(*source.Cursor, ZippedField, source.Cursor->FCurrentRecordBuffer, descriptor,
                                      data);
      EXPECT_EQ(descriptor.UncompressedSize, int64_t(EdgeSizes[n]));
      EXPECT_EQ(data == nullptr, EdgeSizes[n] == 0);
      if (EdgeSizes[n] > 4096) {
        EXPECT_LT(descriptor.CompressedSize, int64_t(EdgeSizes[n]));
      }
      NewRecord(*target.Cursor, int32_t(n));
      target.Table->SetDirectBlobData(*target.Cursor, ZippedField, target.Cursor->FCurrentRecordBuffer, descriptor,
                                      data);
      source.Table->FreeDirectBlobData(*source.Cursor, ZippedField, source.Cursor->FCurrentRecordBuffer, descriptor,
                                       data);
      EXPECT_EQ(data, nullptr);
      ASSERT_TRUE(target.Table->InsertRecord(*target.Cursor));
    }
    EXPECT_EQ(source.Table->BlobManager()->LiveCacheCount(), 0u);
  }
  TOpenDatabase open(Path, false);
  TDiskTableHandle target(open, "U");
  for (size_t n = 0; n < EdgeSizes.size(); ++n) {
    ASSERT_TRUE(target.Cursor->Seek(int32_t(n)));
    EXPECT_EQ(ReadThroughStream(*target.Cursor, ZippedField), Bytes(EdgeSizes[n], uint32_t(n)));
  }
  ExpectClean(open);
}

// A value the table stores as it is can be read in place; every other
// case (compressed, NULL, a cache whose counts the stream would refuse)
// is left to the stream, which reads or refuses it as before.
TEST_F(DiskTableBlobStreams, InPlaceReadsGiveWhatTheStreamReadsOrLeaveItToTheStream) {
  WriteEdgeSizeRecords();
  TOpenDatabase open(Path, false);
  TDiskTableHandle table(open, "T");
  TDiskTableCursor& cursor = *table.Cursor;
  const auto readInPlace = [&](int32_t fieldNo, std::string& value) {
    value.clear();
    const bool read = table.Table->ReadBlobInPlace(cursor, fieldNo, [&](const uint8_t* bytes, int64_t size) {
      value.assign(reinterpret_cast<const char*>(bytes), size_t(size));
    });
    table.Table->ClearBLOBFieldInRecordBuffer(cursor.FCurrentRecordBuffer, fieldNo);
    return read;
  };
  for (size_t n = 0; n < EdgeSizes.size(); ++n) {
    SCOPED_TRACE(EdgeSizes[n]);
    ASSERT_TRUE(cursor.Seek(int32_t(n)));
    std::string value;
    EXPECT_EQ(readInPlace(SampleBlobField, value), EdgeSizes[n] != 0);
    if (EdgeSizes[n] != 0) {
      EXPECT_EQ(value, ReadThroughStream(cursor, SampleBlobField));
    }
    EXPECT_FALSE(readInPlace(ZippedField, value));
  }
  EXPECT_EQ(table.Table->BlobManager()->LiveCacheCount(), 0u);

  // Caches whose counts the stream refuses: the stream still raises.
  const std::string stored = Bytes(300, 5);
  const struct {
    const char* Name;
    TZIXPartialTemporaryBLOBDescriptor Descriptor;
  } refused[] = {
      {"more bytes than there are", {0, 301, 300}},
      {"a negative size", {0, -1, 300}},
      {"a negative block count", {-1, 300, 300}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(cursor.Seek(1));
    TZIXPartialTemporaryBLOBDescriptor descriptor = c.Descriptor;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(stored.data());
    table.Table->SetDirectBlobData(cursor, SampleBlobField, cursor.FCurrentRecordBuffer, descriptor, data);
    bool called = false;
    EXPECT_FALSE(table.Table->ReadBlobInPlace(cursor, SampleBlobField,
                                              [&](const uint8_t*, int64_t) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_NE(NativeErrorOf([&] { table.Table->InternalCreateBlobStream(cursor, false, SampleBlobField, bomRead); }),
              0);
    table.Table->ClearModifiedBLOBFieldsInRecordBuffer(cursor.FCurrentRecordBuffer);
  }
  EXPECT_EQ(table.Table->BlobManager()->LiveCacheCount(), 0u);
}

// A record buffer names its cache by a handle: a copy that outlived the
// cache, or a forged handle, reads the stored value again instead of
// reaching freed memory.
TEST_F(DiskTableBlobStreams, ABufferWhoseHandleIsStaleOrForgedReadsTheStoredValue) {
  TOpenDatabase open(Path, false);
  TDiskTableHandle table(open, "T");
  TDiskTableCursor& cursor = *table.Cursor;
  const std::string value = Bytes(5000, 9);
  NewRecord(cursor, 1);
  WriteThroughStream(cursor, SampleBlobField, value);
  ASSERT_TRUE(table.Table->InsertRecord(cursor));
  ASSERT_TRUE(cursor.Seek(1));
  TZIXPartialTemporaryBLOBDescriptor descriptor{};
  const uint8_t* data = nullptr;
  table.Table->GetDirectBlobData(cursor, SampleBlobField, cursor.FCurrentRecordBuffer, descriptor, data);
  ASSERT_EQ(table.Table->BlobManager()->LiveCacheCount(), 1u);
  std::vector<uint8_t> stale(cursor.FCurrentRecordBuffer, cursor.FCurrentRecordBuffer + cursor.FRecordBufferSize);
  table.Table->FreeDirectBlobData(cursor, SampleBlobField, cursor.FCurrentRecordBuffer, descriptor, data);
  ASSERT_EQ(table.Table->BlobManager()->LiveCacheCount(), 0u);
  std::vector<uint8_t> forged = stale;
  const int32_t handleAt = cursor.FFieldDefs->GetDef(SampleBlobField)->FMemoryOffset + ZIXBlobCacheHandleOffset;
  StoreValue<uint32_t>(forged.data() + handleAt, 0x7FFF1234u);
  for (std::vector<uint8_t>* buffer : {&stale, &forged}) {
    table.Table->GetDirectBlobData(cursor, SampleBlobField, buffer->data(), descriptor, data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(descriptor.UncompressedSize, int64_t(value.size()));
    table.Table->FreeDirectBlobData(cursor, SampleBlobField, buffer->data(), descriptor, data);
  }
  EXPECT_EQ(table.Table->BlobManager()->LiveCacheCount(), 0u);
}

// A field without blocks cannot have a stream; a stored value that cannot
// be read raises and leaves no cache behind.
TEST_F(DiskTableBlobStreams, BlockSizeZeroAndAnUnreadableValueRaise) {
  TOpenDatabase open(Path, false);
  TDiskTableHandle table(open, "T");
  TDiskTableCursor& cursor = *table.Cursor;
  NewRecord(cursor, 1);
  WriteThroughStream(cursor, SampleBlobField, Bytes(100, 1));
  ASSERT_TRUE(table.Table->InsertRecord(cursor));
  ASSERT_TRUE(cursor.Seek(1));
  TZIXFieldDef& field = *table.Table->FFieldManager->FFieldDefs.Edit().GetDef(SampleBlobField);
  const int32_t blockSize = field.FBLOBBlockSize;
  field.FBLOBBlockSize = 0;
  EXPECT_EQ(NativeErrorOf([&] { table.Table->InternalCreateBlobStream(cursor, false, SampleBlobField, bomRead); }),
            20149);
  field.FBLOBBlockSize = blockSize;
  // The BLOB ID names a page past the end of the file.
  StoreValue<int32_t>(cursor.FCurrentRecordBuffer + cursor.FFieldDefs->GetDef(SampleBlobField)->FMemoryOffset,
                      1 << 20);
  EXPECT_NE(NativeErrorOf([&] { table.Table->InternalCreateBlobStream(cursor, false, SampleBlobField, bomRead); }),
            0);
  EXPECT_EQ(table.Table->BlobManager()->LiveCacheCount(), 0u);
  // Not a BLOB field.
  EXPECT_NE(NativeErrorOf([&] { table.Table->InternalCreateBlobStream(cursor, false, SampleDField, bomRead); }), 0);
}

}  // namespace
