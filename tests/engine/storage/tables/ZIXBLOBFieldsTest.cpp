// BLOB fields of the in-memory and temporary stores, as a cursor's edit
// uses them: a stream opened over the record buffer's field, written,
// put back into the buffer, and the record posted or the edit given up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/tables/ZIXMemEngine.h"
#include "engine/storage/tables/ZIXTempEngine.h"
#include "engine/values/ZIXUnaligned.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Field numbers in the order the constructor adds the fields: ID is field 0 and NOTE is field 1.
constexpr int32_t IdField = 0;
constexpr int32_t MemoField = 1;

// A table of an integer and a memo, compressed with zlib.
struct BLOBFields : ::testing::Test {
  TZIXFieldDefs fieldDefs;

  // Offsets are recalculated once, after both fields exist. NewRecord's buffer size and the
  // Memo().FMemoryOffset that the tests read a handle from both depend on this.
  BLOBFields() {
    AddField("ID", aftInteger);
    TZIXFieldDef* memo = AddField("NOTE", aftMemo);
    memo->FBLOBCompressionAlgorithm = acaZLIB;
    memo->FBLOBCompressionMode = 6;
    // Each test counts blocks as the text size rounded up to a multiple of 1000. For example, 5004
    // bytes gives (5004 + 999) / 1000 = 6 blocks.
    memo->FBLOBBlockSize = 1000;
    fieldDefs.RecalcFieldOffsets();
  }
  TZIXFieldDef* AddField(const std::string& name, TZIXAdvancedFieldType type) {
    TZIXFieldDef* field = fieldDefs.AddCreated();
    field->FName = name;
    field->SetFieldDefDataType(type, 0);
    return field;
  }
  const TZIXFieldDef& Memo() const { return *fieldDefs.GetDef(MemoField); }
  // Every field starts with its NULL flag set and zero bytes elsewhere, so a memo with no block
  // reads back as empty.
  Bytes NewRecord() const {
    Bytes record(size_t(fieldDefs.GetMemoryRecordBufferSize()), 0);
    for (int32_t fieldNo = 0; fieldNo < fieldDefs.GetCount(); ++fieldNo) SetNullFlag(true, fieldNo, record.data());
    return record;
  }

  // Writes text through a write stream of the store and puts it back into
  // the record buffer, as closing the stream does.
  template <typename Store>
  void WriteMemo(Store& store, Bytes& record, const std::string& text, bool toInsert = false) {
    // The tests pass nullptr for the fourth argument. toInsert is true only for a record's first
    // value.
    std::unique_ptr<TZIXLocalBLOBStream> stream =
        store.CreateBLOBStream(record.data(), MemoField, Memo(), nullptr, toInsert, bomWrite);
    // This holds even when the buffer already holds a value, because every write replaces the
    // whole value.
    EXPECT_EQ(stream->Size(), 0) << "a write stream starts empty";
    if (!text.empty()) stream->Write(text.data(), int64_t(text.size()));
    // The stream is marked modified even for empty text. AnUnmodifiedStreamChangesNothing shows
    // that an unmodified stream leaves the buffer untouched, so without this call an empty write
    // would not clear the field.
    stream->SetModified(true);
    store.WriteBLOBField(record.data(), MemoField, Memo(), *stream);
  }
  template <typename Store>
  std::string ReadMemo(Store& store, const Bytes& record) {
    std::unique_ptr<TZIXLocalBLOBStream> stream =
        store.CreateBLOBStream(record.data(), MemoField, Memo(), nullptr, false, bomRead);
    // The string is sized from the stream, and the read must fill it completely. An empty or NULL
    // value reads as "".
    std::string text(size_t(stream->Size()), '\0');
    stream->SetPosition(0);
    EXPECT_EQ(stream->Read(text.data(), int64_t(text.size())), int64_t(text.size()));
    return text;
  }
  // The text repeats the word until it reaches at least 5000 bytes. For example, "first " is 6
  // bytes, so 834 copies give 5004 bytes. The repetition compresses well, which the size check in
  // ARecordKeepsAHandleNotAPointer relies on.
  static std::string LongText(const std::string& word) {
    std::string text;
    while (text.size() < 5000) text += word + " ";
    return text;
  }
};

// ------------------------------------------------------------------- memory

struct MemoryBLOBFields : BLOBFields {
  // One store shared by each test of this fixture. stored is the posted record, and tests edit
  // copies of it.
  TZIXMemoryBLOBBlocks blocks;
  Bytes stored = NewRecord();

  void SetUp() override {
    WriteMemo(blocks, stored, LongText("first"), true);
    // A first post has no earlier record, so the old-record argument is nullptr.
    blocks.PostRecord(stored.data(), nullptr, fieldDefs);
  }
  // Reads the 32-bit handle that the memo field keeps in the record buffer.
  uint32_t Handle(const Bytes& record) const { return TZIXMemoryBLOBBlocks::FieldHandle(record.data(), MemoField, Memo()); }
};

TEST_F(MemoryBLOBFields, ARecordKeepsAHandleNotAPointer) {
  uint32_t handle = Handle(stored);
  ASSERT_NE(handle, ZIXNoBLOBHandle);
  EXPECT_EQ(LoadValue<uint32_t>(stored.data() + Memo().FMemoryOffset), handle);
  EXPECT_TRUE(blocks.IsStored(handle));
  EXPECT_EQ(ReadMemo(blocks, stored), LongText("first"));
  const ZIXMemoryBlock& block = blocks.Get(handle);
  // The block begins with a descriptor, and the compressed data follows it.
  TZIXPartialBLOBDescriptor header = LoadPartialBLOBDescriptor(block.Data());
  EXPECT_EQ(header.NumBlocks, (LongText("first").size() + 999) / 1000) << "blocks of 1000 bytes";
  EXPECT_EQ(header.UncompressedSize, int64_t(LongText("first").size()));
  EXPECT_LT(block.Size(), 5000) << "compressed";
}

TEST_F(MemoryBLOBFields, ACancelledEditLeavesTheStoredValue) {
  int64_t allocated = MemoryManager.TotalMemAllocated();
  Bytes edit = stored;
  // The second write to the same edit replaces its unposted block. Only the stored block and the
  // "third" block remain.
  WriteMemo(blocks, edit, LongText("second"));
  WriteMemo(blocks, edit, LongText("third"));
  EXPECT_EQ(blocks.Count(), 2u) << "the edit's first block went when the second replaced it";
  EXPECT_EQ(ReadMemo(blocks, edit), LongText("third"));
  // Giving up the edit frees its unposted block and sets the field NULL. Allocated memory then
  // returns to its starting value.
  blocks.DiscardRecord(edit.data(), fieldDefs);
  EXPECT_TRUE(CheckNullFlag(MemoField, edit.data()));
  EXPECT_EQ(ReadMemo(blocks, stored), LongText("first"));
  EXPECT_EQ(blocks.Count(), 1u);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), allocated);
}

// A post that fails leaves the stored record as it was; the edit may be
// posted again or given up.
TEST_F(MemoryBLOBFields, AFailedPostLeavesTheStoredValueAndTheEdit) {
  Bytes edit = stored;
  // The record is never posted, which stands in for the refused post. The edit's block lives
  // beside the stored one until it is posted.
  WriteMemo(blocks, edit, LongText("second"));
  // The store refused the record: nothing was posted.
  EXPECT_EQ(ReadMemo(blocks, stored), LongText("first"));
  EXPECT_EQ(ReadMemo(blocks, edit), LongText("second"));
  // stored is passed as the old record, so posting releases its block.
  blocks.PostRecord(edit.data(), stored.data(), fieldDefs);
  stored = edit;
  EXPECT_EQ(ReadMemo(blocks, stored), LongText("second"));
}

TEST_F(MemoryBLOBFields, APostStoresTheNewValueAndFreesTheOld) {
  int64_t allocated = MemoryManager.TotalMemAllocated();
  uint32_t old = Handle(stored);
  Bytes edit = stored;
  WriteMemo(blocks, edit, "x");
  blocks.PostRecord(edit.data(), stored.data(), fieldDefs);
  // The post frees the old record's block. Reading through a copy that still holds that handle
  // then fails.
  EXPECT_FALSE(blocks.Contains(old));
  EXPECT_TRUE(blocks.IsStored(Handle(edit)));
  EXPECT_EQ(blocks.Count(), 1u);
  EXPECT_LT(MemoryManager.TotalMemAllocated(), allocated);
  EXPECT_EQ(NativeErrorOf([&] { ReadMemo(blocks, stored); }), 10560) << "the old record's handle is stale";
  stored = edit;
  EXPECT_EQ(ReadMemo(blocks, stored), "x");
  Bytes unchanged = stored;
  // The new and old records hold the same handle here, so the post must not free it.
  blocks.PostRecord(unchanged.data(), stored.data(), fieldDefs);
  EXPECT_EQ(ReadMemo(blocks, stored), "x") << "posting the same block keeps it";
}

TEST_F(MemoryBLOBFields, AnEmptyValueIsNullWithoutABlock) {
  Bytes edit = stored;
  // An empty value sets NULL instead of allocating a block. The stored block stays until the post,
  // which frees it and leaves no blocks.
  WriteMemo(blocks, edit, "");
  EXPECT_TRUE(CheckNullFlag(MemoField, edit.data()));
  EXPECT_EQ(blocks.Count(), 1u);
  EXPECT_EQ(ReadMemo(blocks, edit), "");
  blocks.PostRecord(edit.data(), stored.data(), fieldDefs);
  EXPECT_EQ(blocks.Count(), 0u);
}

TEST_F(MemoryBLOBFields, AnUnmodifiedStreamChangesNothing) {
  Bytes edit = stored;
  // The stream is opened read-write but never marked modified, so writing it back leaves every
  // byte of the edit as it was.
  std::unique_ptr<TZIXLocalBLOBStream> stream =
      blocks.CreateBLOBStream(edit.data(), MemoField, Memo(), nullptr, false, bomReadWrite);
  blocks.WriteBLOBField(edit.data(), MemoField, Memo(), *stream);
  EXPECT_EQ(edit, stored);
}

TEST_F(MemoryBLOBFields, StaleAndForeignHandlesAreRefused) {
  // With only the set-up block stored, neither handle names a stored block. Each operation on the
  // forged copy must refuse it, and freeing reports a different error than reading or posting.
  for (uint32_t handle : {Handle(stored) + 1, 0xFFFFFFFFu}) {
    Bytes forged = stored;
    StoreValue<uint32_t>(forged.data() + Memo().FMemoryOffset, handle);
    EXPECT_EQ(NativeErrorOf([&] { ReadMemo(blocks, forged); }), 10560);
    TZIXPartialTemporaryBLOBDescriptor descriptor;
    EXPECT_EQ(NativeErrorOf([&] { blocks.GetDirectBLOBData(forged.data(), MemoField, Memo(), descriptor); }), 10560);
    EXPECT_EQ(NativeErrorOf([&] { blocks.PostRecord(forged.data(), stored.data(), fieldDefs); }), 10560);
    EXPECT_EQ(NativeErrorOf([&] { blocks.FreeRecordBLOBs(forged.data(), fieldDefs); }), 10561);
    EXPECT_EQ(ReadMemo(blocks, stored), LongText("first")) << "a refused post changes nothing";
  }
}

TEST_F(MemoryBLOBFields, DirectDataCopiesWithoutDecompressing) {
  TZIXPartialTemporaryBLOBDescriptor descriptor;
  // The compressed bytes are copied without their header, so the descriptor's compressed size is
  // the block size minus the header size.
  ZIXMemoryBlock data = blocks.GetDirectBLOBData(stored.data(), MemoField, Memo(), descriptor);
  EXPECT_EQ(descriptor.NumBlocks, (LongText("first").size() + 999) / 1000);
  EXPECT_EQ(descriptor.CompressedSize, blocks.Get(Handle(stored)).Size() - ZIXMemoryBLOBHeaderSize);
  Bytes copy = NewRecord();
  blocks.SetDirectBLOBData(copy.data(), MemoField, Memo(), descriptor, data.Data());
  // The copy gets a block and handle of its own, which must be posted like any written value.
  blocks.PostRecord(copy.data(), nullptr, fieldDefs);
  EXPECT_EQ(ReadMemo(blocks, copy), LongText("first"));
  EXPECT_NE(Handle(copy), Handle(stored));
  Bytes empty = NewRecord();
  // A NULL field yields no block and a zero compressed size. Setting null data makes the field
  // NULL.
  ZIXMemoryBlock none = blocks.GetDirectBLOBData(empty.data(), MemoField, Memo(), descriptor);
  EXPECT_FALSE(none);
  EXPECT_EQ(descriptor.CompressedSize, 0);
  blocks.SetDirectBLOBData(copy.data(), MemoField, Memo(), descriptor, nullptr);
  EXPECT_TRUE(CheckNullFlag(MemoField, copy.data()));
}

TEST_F(MemoryBLOBFields, ADeletedRecordFreesItsBlocks) {
  int64_t before = MemoryManager.TotalMemAllocated();
  blocks.FreeRecordBLOBs(stored.data(), fieldDefs);
  EXPECT_EQ(blocks.Count(), 0u);
  EXPECT_TRUE(CheckNullFlag(MemoField, stored.data()));
  EXPECT_LT(MemoryManager.TotalMemAllocated(), before);
  // The field is already NULL, so the second free finds no block and must not throw.
  blocks.FreeRecordBLOBs(stored.data(), fieldDefs);  // nothing left to free
}

TEST_F(BLOBFields, AZeroBlockSizeIsRefusedInMemory) {
  fieldDefs.GetDef(MemoField)->FBLOBBlockSize = 0;
  TZIXMemoryBLOBBlocks blocks;
  Bytes record = NewRecord();
  // The store rejects a zero block size as soon as the stream is created, before anything is
  // written.
  EXPECT_EQ(NativeErrorOf([&] { blocks.CreateBLOBStream(record.data(), MemoField, Memo(), nullptr, true, bomWrite); }),
            10420);
}

// ---------------------------------------------------------------- temporary

TEST_F(BLOBFields, ATemporaryFieldWrittenTwicePointsAtTheSecondEntry) {
  TZIXTemporaryBLOBFile file(true);
  Bytes record = NewRecord();
  WriteMemo(file, record, LongText("first"), true);
  // Entries are only appended, so the file's size marks where the next entry will begin.
  int64_t firstEnd = file.Size();
  WriteMemo(file, record, LongText("second"));
  int64_t offset = 0;
  ASSERT_TRUE(TZIXTemporaryBLOBFile::FieldOffset(record.data(), MemoField, Memo(), offset));
  EXPECT_EQ(offset, firstEnd) << "a new entry after the first";
  EXPECT_EQ(ReadMemo(file, record), LongText("second"));
  // The first entry, at offset 0, is a descriptor followed by its compressed bytes. Its size is
  // firstEnd minus the descriptor size, which shows the first entry is kept.
  TZIXPartialTemporaryBLOBDescriptor entry = file.ReadDescriptor(0, {10141, 10142});
  EXPECT_EQ(entry.CompressedSize, firstEnd - ZIXTemporaryBLOBDescriptorSize) << "the first entry stays";

  int64_t size = file.Size();
  // An empty value makes the field NULL without appending an entry.
  WriteMemo(file, record, "");
  EXPECT_TRUE(CheckNullFlag(MemoField, record.data()));
  EXPECT_EQ(file.Size(), size) << "an empty value appends nothing";
  EXPECT_EQ(ReadMemo(file, record), "");
}

TEST_F(BLOBFields, TemporaryDirectDataRoundTrips) {
  TZIXTemporaryBLOBFile file(false);
  Bytes record = NewRecord();
  WriteMemo(file, record, LongText("value"), true);
  TZIXPartialTemporaryBLOBDescriptor descriptor;
  // Direct data is passed between stores along with its descriptor. The memory store and another
  // temporary record both read back the same text.
  ZIXMemoryBlock data = file.GetDirectBLOBData(record.data(), MemoField, Memo(), descriptor);
  EXPECT_EQ(descriptor.UncompressedSize, int64_t(LongText("value").size()));
  // Into a memory table and back into another temporary record.
  TZIXMemoryBLOBBlocks blocks;
  Bytes memoryRecord = NewRecord();
  blocks.SetDirectBLOBData(memoryRecord.data(), MemoField, Memo(), descriptor, data.Data());
  EXPECT_EQ(ReadMemo(blocks, memoryRecord), LongText("value"));
  Bytes copy = NewRecord();
  file.SetDirectBLOBData(copy.data(), MemoField, Memo(), descriptor, data.Data());
  EXPECT_EQ(ReadMemo(file, copy), LongText("value"));
  // An all-zero descriptor with null data clears the field to NULL.
  file.SetDirectBLOBData(copy.data(), MemoField, Memo(), {0, 0, 0}, nullptr);
  EXPECT_TRUE(CheckNullFlag(MemoField, copy.data()));
}

TEST_F(BLOBFields, AfterAResetTheTemporaryFieldsWriteAgain) {
  TZIXTemporaryBLOBFile file(false);
  Bytes record = NewRecord();
  WriteMemo(file, record, "before", true);
  // After Reset, a fresh record can be written and read back through the same file object.
  file.Reset();
  Bytes fresh = NewRecord();
  WriteMemo(file, fresh, "after", true);
  EXPECT_EQ(ReadMemo(file, fresh), "after");
}

}  // namespace
