/*
 * Tests a BLOB stream that owns a raw stream and a compressed stream built over it. The helper
 * Open builds that stack, either empty or preloaded with saved compressed bytes and their
 * descriptor, the way a stored BLOB is reopened. Each round trip writes through one stream, copies
 * out the raw bytes and the descriptor, then reopens them read-only and compares the content. The
 * tests also check that read mode refuses changes with native errors, and that construction
 * without both streams raises.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/storage/tables/ZIXLocalBLOBStream.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 4096-byte blocks, so the 20000-byte write below fills five blocks: 4 × 4096 = 16384 is too few
// and 5 × 4096 = 20480 is enough.
TZIXBLOBDescriptor NewDescriptor() {
  TZIXBLOBDescriptor descriptor{};
  descriptor.BlockSize = 4096;
  descriptor.CompressionAlgorithm = acaZLIB;
  descriptor.CompressionMode = 6;
  return descriptor;
}

// A stream as a store makes it: over a new BLOB, or over the stored bytes
// of one (copied into a fresh raw stream, as a record's BLOB is).
std::unique_ptr<TZIXLocalBLOBStream> Open(TZIXBLOBOpenMode mode, const Bytes* stored = nullptr,
                                          const TZIXBLOBDescriptor* storedDescriptor = nullptr) {
  auto raw = std::make_unique<TZIXTemporaryStream>(true);
  TZIXBLOBDescriptor descriptor = storedDescriptor ? *storedDescriptor : NewDescriptor();
  if (stored) {
    raw->Write(stored->data(), int64_t(stored->size()));
    raw->SetPosition(0);
  }
  // The flag passed here is true exactly when no stored bytes were given.
  auto compressed = std::make_unique<TZIXCompressedBLOBStream>(*raw, descriptor, stored == nullptr, false);
  // The compressed stream holds a reference to *raw taken before the move; moving the unique_ptr
  // keeps the object's address, so that reference stays valid inside the local stream. 3 is the
  // field number that FieldNo reports.
  return std::make_unique<TZIXLocalBLOBStream>(std::move(raw), std::move(compressed), nullptr, mode, 3);
}

Bytes Text(size_t size) {
  Bytes bytes(size);
  // A 17-character pattern repeated, so the text compresses well below its own size.
  for (size_t n = 0; n < size; ++n) bytes[n] = uint8_t("persian calendar "[n % 17]);
  return bytes;
}

// Reads the whole raw stream from position 0, which is the compressed form, not the BLOB's
// content.
Bytes RawBytes(TZIXLocalBLOBStream& stream) {
  TZIXStream& raw = stream.RawStream();
  Bytes bytes(size_t(raw.Size()));
  raw.SetPosition(0);
  EXPECT_EQ(raw.Read(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
  return bytes;
}

}  // namespace

TEST(LocalBLOBStream, WritesCompressAndReadBackThroughAStoredCopy) {
  // Snapshot of the memory manager's total, compared at the end to prove the reader freed
  // everything it allocated.
  int64_t before = MemoryManager.TotalMemAllocated();
  Bytes text = Text(20000);
  Bytes stored;
  TZIXBLOBDescriptor descriptor;
  {
    std::unique_ptr<TZIXLocalBLOBStream> writer = Open(bomWrite);
    EXPECT_EQ(writer->Write(text.data(), int64_t(text.size())), int64_t(text.size()));
    EXPECT_EQ(writer->Size(), 20000);
    EXPECT_EQ(writer->FieldNo(), 3);
    EXPECT_EQ(writer->OpenMode(), bomWrite);
    // Kept past the writer's scope because the reader needs the descriptor to decode the copied
    // bytes.
    descriptor = writer->CompressedStream().BLOBDescriptor();
    // Copied out of the packed descriptor before they are compared.
    int64_t numBlocks = descriptor.NumBlocks;
    int64_t uncompressedSize = descriptor.UncompressedSize;
    EXPECT_EQ(numBlocks, 5);
    EXPECT_EQ(uncompressedSize, 20000);
    stored = RawBytes(*writer);
    EXPECT_LT(stored.size(), text.size()) << "the raw stream holds the compressed bytes";
  }
  // The reader sees only the copy, so a correct read proves the raw bytes plus the descriptor are
  // enough to rebuild the content.
  std::unique_ptr<TZIXLocalBLOBStream> reader = Open(bomRead, &stored, &descriptor);
  EXPECT_EQ(reader->Size(), 20000);
  Bytes read(20000);
  reader->SetPosition(0);
  EXPECT_EQ(reader->Read(read.data(), 20000), 20000);
  EXPECT_EQ(read, text);
  // Three bytes back from the end of 20000 gives position 19997.
  EXPECT_EQ(reader->Seek(-3, soEnd), 19997);
  reader.reset();
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before) << "both streams beneath are freed";
}

TEST(LocalBLOBStream, AReadStreamRefusesChanges) {
  Bytes text = Text(100);
  TZIXBLOBDescriptor descriptor;
  Bytes stored;
  {
    std::unique_ptr<TZIXLocalBLOBStream> writer = Open(bomReadWrite);
    writer->Write(text.data(), 100);
    // Cuts the 100 written bytes to their first 60, which the reader later returns unchanged.
    writer->SetSize(60);
    EXPECT_EQ(writer->Size(), 60);
    descriptor = writer->CompressedStream().BLOBDescriptor();
    stored = RawBytes(*writer);
  }
  std::unique_ptr<TZIXLocalBLOBStream> reader = Open(bomRead, &stored, &descriptor);
  // Write and SetSize raise distinct errors (10115 and 10116) in read mode, and the size stays 60
  // afterwards.
  EXPECT_EQ(NativeErrorOf([&] { reader->Write(text.data(), 1); }), 10115);
  EXPECT_EQ(NativeErrorOf([&] { reader->SetSize(0); }), 10116);
  EXPECT_EQ(reader->Size(), 60);
  Bytes read(60);
  reader->SetPosition(0);
  EXPECT_EQ(reader->Read(read.data(), 60), 60);
  EXPECT_EQ(read, Bytes(text.begin(), text.begin() + 60));
}

TEST(LocalBLOBStream, NeedsBothStreams) {
  EXPECT_EQ(NativeErrorOf([] { TZIXLocalBLOBStream stream(nullptr, nullptr, nullptr, bomRead, 0); }), 10569);
}
