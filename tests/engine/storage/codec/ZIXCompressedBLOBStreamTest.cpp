// The compressed BLOB stream: its stored layout, checked by a reader of its
// own here that parses the descriptor and the block headers byte by byte
// and inflates with zlib directly; appending, truncating and extending;
// every algorithm and level; and the errors of damaged BLOBs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/codec/ZIXBlobStream.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/codec/CompressionTestData.h"

namespace {

// The block size the document BLOBs use; 250000 bytes split under it as 102400 + 102400 + 45200,
// so there are two full blocks and a short last one.
constexpr int32_t Block = 102400;

// The function-local static builds the megabyte document once, on first use, and every caller gets
// a reference to that same vector, so slicing it in each test does not rebuild it.
const Bytes& Document() {
  static const Bytes document = DocumentMegabyte();
  return document;
}

// Copies the first `size` bytes of the document; the iterator arithmetic assumes `size` is no
// larger than the document.
Bytes DocumentBytes(size_t size) { return Bytes(Document().begin(), Document().begin() + size); }

// `first` is taken by value and `second` is appended to it, so the caller's vector is left
// unchanged; for example 250000 document bytes joined with a 10-byte tail give 250010 bytes.
Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Value-initialises the descriptor, so NumBlocks, UncompressedSize and Reserved start at zero,
// then sets the four fields a new BLOB is created from; StartPosition 0 puts the first block
// header at byte 0 of the underlying stream.
TZIXBLOBDescriptor Descriptor(TZIXCompressionAlgorithm algorithm, uint8_t mode, int32_t blockSize,
                              int64_t startPosition = 0) {
  TZIXBLOBDescriptor descriptor{};
  descriptor.BlockSize = blockSize;
  descriptor.StartPosition = startPosition;
  descriptor.CompressionAlgorithm = algorithm;
  descriptor.CompressionMode = mode;
  return descriptor;
}

// Returns early for an empty stream, so Buffer() is never used to build a zero-length range.
Bytes Stored(TZIXMemoryStream& stream) {
  if (stream.Size() == 0) return {};
  return Bytes(stream.Buffer(), stream.Buffer() + stream.Size());
}

// Empties and rewinds the stream before writing, so afterwards it holds exactly `bytes`, with
// nothing left over from earlier contents.
void Restore(TZIXMemoryStream& stream, const Bytes& bytes) {
  stream.SetSize(0);
  stream.SetPosition(0);
  ASSERT_EQ(stream.Write(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
}

void WriteAll(TStream& stream, const Bytes& data) {
  ASSERT_EQ(stream.Write(data.data(), int64_t(data.size())), int64_t(data.size()));
}

// Rewinds first, so the whole BLOB is returned whatever the position was, and the position ends at
// Size(); a short read fails the test through EXPECT but still returns the full-length buffer.
Bytes ReadAll(TStream& stream) {
  stream.SetPosition(0);
  Bytes bytes(size_t(stream.Size()));
  EXPECT_EQ(stream.Read(bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
  return bytes;
}

// ---- A reader of the stored form that shares no code with the stream ----

uint64_t LittleEndian(const Bytes& bytes, size_t at, size_t width) {
  // Assembles `width` bytes least significant first; for example 04 03 02 01 gives 0x01020304.
  // bytes.at throws std::out_of_range when a field runs past the stored bytes, instead of reading
  // beyond them.
  uint64_t value = 0;
  for (size_t index = 0; index < width; ++index) value |= uint64_t(bytes.at(at + index)) << (8 * index);
  return value;
}

// Start is the offset of the block's 20-byte header in the underlying stream; the other fields are
// read from header offsets 0, 4, 8 and 12.
struct StoredBlock {
  int64_t Start;
  int32_t CompressedSize;
  int32_t UncompressedSize;
  uint32_t Crc32;
  int64_t OffsetToNextHeader;
};

// The first six fields come from the descriptor, Blocks lists the headers in stored order, and
// Data is the concatenation of every inflated block.
struct StoredBlob {
  int32_t BlockSize = 0;
  int64_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  int64_t StartPosition = 0;
  uint8_t Algorithm = 0;
  uint8_t Mode = 0;
  std::vector<StoredBlock> Blocks;
  Bytes Data;
  int64_t End = 0;  // the byte after the last block
};

// Parses the 32 descriptor bytes and the blocks they describe, inflating
// each with zlib and checking its checksum: the table-driven CRC-32 without
// complements, which is ~crc32 started from all ones.
void ReadZlibBlob(const Bytes& descriptor, const Bytes& stored, StoredBlob& blob) {
  // Descriptor offsets: block size at 0 (4 bytes), NumBlocks at 4, UncompressedSize at 12 and
  // StartPosition at 20 (8 bytes each), the algorithm at 28 and the mode at 29; bytes 30 and 31
  // are not read.
  ASSERT_EQ(descriptor.size(), 32u);
  blob.BlockSize = int32_t(LittleEndian(descriptor, 0, 4));
  blob.NumBlocks = int64_t(LittleEndian(descriptor, 4, 8));
  blob.UncompressedSize = int64_t(LittleEndian(descriptor, 12, 8));
  blob.StartPosition = int64_t(LittleEndian(descriptor, 20, 8));
  blob.Algorithm = descriptor[28];
  blob.Mode = descriptor[29];
  // Only zlib BLOBs can be parsed here, because the blocks are inflated with zlib's uncompress.
  ASSERT_EQ(blob.Algorithm, acaZLIB);
  // The walk starts at StartPosition and then follows each header's OffsetToNextHeader; it does
  // not assume 20 + CompressedSize, and ExpectBlockSizes checks separately that the two agree.
  size_t at = size_t(blob.StartPosition);
  for (int64_t blockNo = 0; blockNo < blob.NumBlocks; ++blockNo) {
    StoredBlock block{int64_t(at), int32_t(LittleEndian(stored, at, 4)), int32_t(LittleEndian(stored, at + 4, 4)),
                      uint32_t(LittleEndian(stored, at + 8, 4)), int64_t(LittleEndian(stored, at + 12, 8))};
    // The compressed bytes must lie inside the stored bytes before uncompress is given a pointer
    // to them.
    ASSERT_LE(at + 20 + size_t(block.CompressedSize), stored.size());
    // The output buffer is sized from the header's UncompressedSize, and the length check two
    // lines below rejects a block that inflates to fewer bytes.
    Bytes data(size_t(block.UncompressedSize));
    uLongf length = uLongf(data.size());
    ASSERT_EQ(uncompress(data.data(), &length, stored.data() + at + 20, uLong(block.CompressedSize)), Z_OK);
    ASSERT_EQ(length, data.size());
    EXPECT_EQ(~uint32_t(crc32(0xFFFFFFFFul, data.data(), uInt(length))), block.Crc32);
    blob.Data.insert(blob.Data.end(), data.begin(), data.end());
    blob.Blocks.push_back(block);
    // Moves to the next header by the stored offset; after the last block, `at` is the byte just
    // past it.
    at += size_t(block.OffsetToNextHeader);
  }
  // Tests compare End with the underlying size to show that no bytes trail the last block.
  blob.End = int64_t(at);
}

// Serialises the stream's current descriptor into the 32-byte stored form, so the parser reads the
// same bytes that would be persisted.
Bytes DescriptorBytes(const TZIXCompressedBLOBStream& stream) {
  Bytes bytes(32);
  StoreBLOBDescriptor(bytes.data(), stream.BLOBDescriptor());
  return bytes;
}

// Besides the list of uncompressed sizes, this checks that each next header starts right after its
// block's data, so the blocks are packed with no gaps.
void ExpectBlockSizes(const StoredBlob& blob, const std::vector<int32_t>& sizes) {
  std::vector<int32_t> found;
  for (const auto& block : blob.Blocks) {
    found.push_back(block.UncompressedSize);
    EXPECT_EQ(block.OffsetToNextHeader, 20 + block.CompressedSize);
  }
  EXPECT_EQ(found, sizes);
}

// A BLOB over a memory stream of its own that starts with `stored`.
struct Blob {
  // The stored bytes are restored before the stream is built, because opening with toCreate false
  // makes the constructor work on the existing bytes, and damaged bytes raise from there.
  Blob(const TZIXBLOBDescriptor& descriptor, const Bytes& stored, bool toCreate, bool toRepair) {
    Restore(Underlying, stored);
    Stream = std::make_unique<TZIXCompressedBLOBStream>(Underlying, descriptor, toCreate, toRepair);
  }
  // Creates a new BLOB over an empty memory stream without repair.
  explicit Blob(const TZIXBLOBDescriptor& descriptor) : Blob(descriptor, {}, true, false) {}

  // Parses the live descriptor together with the bytes now in Underlying, so it reflects every
  // write or resize made so far.
  StoredBlob Parsed() {
    StoredBlob blob;
    ReadZlibBlob(DescriptorBytes(*Stream), Stored(Underlying), blob);
    return blob;
  }

  // Underlying is declared before Stream, so it is constructed first and destroyed after Stream,
  // which was given it in the constructor.
  TZIXMemoryStream Underlying;
  std::unique_ptr<TZIXCompressedBLOBStream> Stream;
};

// The stored BLOB opened again.
Blob Opened(const Bytes& stored, const TZIXBLOBDescriptor& descriptor, bool toRepair = false) {
  return Blob(descriptor, stored, false, toRepair);
}

// 250000 bytes of a document, written at once with 102400-byte blocks.
struct DocumentBlob : Blob {
  // Input is initialised after the Blob base, then written in one call: 250000 bytes with
  // 102400-byte blocks at mode 6.
  DocumentBlob() : Blob(Descriptor(acaZLIB, 6, Block)), Input(DocumentBytes(250000)) { WriteAll(*Stream, Input); }
  Bytes Input;
};

}  // namespace

// ---- Stored layout -----------------------------------------------------------

TEST(BLOBDescriptor, StoredFieldByFieldLittleEndian) {
  // Every field holds distinct byte values, so a swapped, misplaced or wrongly ordered byte
  // changes the expected image; each field appears reversed, and acaPPM is stored as 0x03 at
  // offset 28.
  TZIXBLOBDescriptor descriptor{0x01020304, 0x1112131415161718, 0x2122232425262728, 0x3132333435363738,
                                acaPPM, 7, 0x4142};
  Bytes bytes(32);
  StoreBLOBDescriptor(bytes.data(), descriptor);
  const Bytes expected = {0x04, 0x03, 0x02, 0x01, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12,
                          0x11, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21, 0x38, 0x37,
                          0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x03, 0x07, 0x42, 0x41};
  EXPECT_EQ(bytes, expected);
  TZIXBLOBDescriptor loaded = LoadBLOBDescriptor(bytes.data());
  EXPECT_EQ(int32_t{loaded.BlockSize}, 0x01020304);
  EXPECT_EQ(int64_t{loaded.NumBlocks}, 0x1112131415161718);
  EXPECT_EQ(int64_t{loaded.UncompressedSize}, 0x2122232425262728);
  EXPECT_EQ(int64_t{loaded.StartPosition}, 0x3132333435363738);
  EXPECT_EQ(TZIXCompressionAlgorithm{loaded.CompressionAlgorithm}, acaPPM);
  EXPECT_EQ(uint8_t{loaded.CompressionMode}, 7);
  EXPECT_EQ(uint16_t{loaded.Reserved}, 0x4142);
}

TEST(BLOBBlockHeader, StoredFieldByFieldLittleEndian) {
  // The same check for the 20-byte block header: compressed size, uncompressed size, checksum,
  // then the 8-byte offset to the next header.
  TZIXCompressedStreamBlockHeader header{0x01020304, 0x11121314, 0xA1A2A3A4, 0x2122232425262728};
  Bytes bytes(20);
  StoreCompressedStreamBlockHeader(bytes.data(), header);
  const Bytes expected = {0x04, 0x03, 0x02, 0x01, 0x14, 0x13, 0x12, 0x11, 0xA4, 0xA3,
                          0xA2, 0xA1, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21};
  EXPECT_EQ(bytes, expected);
  TZIXCompressedStreamBlockHeader loaded = LoadCompressedStreamBlockHeader(bytes.data());
  EXPECT_EQ(int32_t{loaded.CompressedSize}, 0x01020304);
  EXPECT_EQ(int32_t{loaded.UncompressedSize}, 0x11121314);
  EXPECT_EQ(uint32_t{loaded.Crc32}, 0xA1A2A3A4u);
  EXPECT_EQ(int64_t{loaded.OffsetToNextHeader}, 0x2122232425262728);
}

// 250000 bytes in 102400-byte blocks give three blocks, 102400 + 102400 + 45200, and End equal to
// the underlying size shows nothing is stored after the last block.
TEST(CompressedBLOBStream, LaysOutFullBlocksAndAShortLastOne) {
  DocumentBlob blob;
  StoredBlob stored = blob.Parsed();
  EXPECT_EQ(stored.BlockSize, Block);
  EXPECT_EQ(stored.NumBlocks, 3);
  EXPECT_EQ(stored.UncompressedSize, 250000);
  EXPECT_EQ(stored.Mode, 6);
  ExpectBlockSizes(stored, {102400, 102400, 45200});
  EXPECT_EQ(stored.End, blob.Underlying.Size());
  EXPECT_EQ(stored.Data, blob.Input);
  EXPECT_EQ(blob.Stream->Size(), 250000);
  EXPECT_EQ(ReadAll(*blob.Stream), blob.Input);
}

// 7001-byte pieces never line up with the blocks (35 of them cover 245035 bytes and a final piece
// has 4965), so identical stored bytes and descriptors show that blocks are compressed only once
// they are complete.
TEST(CompressedBLOBStream, SmallWritesStoreTheSameBytesAsOneWrite) {
  DocumentBlob whole;
  Blob pieces(Descriptor(acaZLIB, 6, Block));
  for (size_t at = 0; at < whole.Input.size(); at += 7001) {
    Bytes piece(whole.Input.begin() + at, whole.Input.begin() + std::min(at + 7001, whole.Input.size()));
    WriteAll(*pieces.Stream, piece);
  }
  EXPECT_EQ(Stored(pieces.Underlying), Stored(whole.Underlying));
  EXPECT_EQ(DescriptorBytes(*pieces.Stream), DescriptorBytes(*whole.Stream));
}

// With toCreate true over 100 existing bytes and StartPosition 100, the stream writes from byte
// 100 and leaves the prefix untouched; 2500 bytes in 1000-byte blocks give 1000, 1000 and 500.
TEST(CompressedBLOBStream, BlocksStartAtTheStartPositionAndLeaveWhatLiesBefore) {
  Bytes prefix = RandomBytes(100, 3);
  Blob blob(Descriptor(acaZLIB, 1, 1000, 100), prefix, true, false);
  Bytes input = DocumentBytes(2500);
  WriteAll(*blob.Stream, input);
  EXPECT_EQ(Bytes(blob.Underlying.Buffer(), blob.Underlying.Buffer() + 100), prefix);
  StoredBlob stored = blob.Parsed();
  EXPECT_EQ(stored.Blocks.front().Start, 100);
  ExpectBlockSizes(stored, {1000, 1000, 500});
  EXPECT_EQ(stored.Data, input);
  Blob reopened = Opened(Stored(blob.Underlying), blob.Stream->BLOBDescriptor());
  EXPECT_EQ(ReadAll(*reopened.Stream), input);
}

// The expected count is clipped to what lies before 250000: {249990, 100} reads 10 bytes, {250000,
// 5} reads 0, and {300000, 5} gives min(5, -50000), raised to 0. Seeking past the end succeeds,
// and the position advances only by the bytes read.
TEST(CompressedBLOBStream, ReadsAnyRangeAcrossBlocks) {
  DocumentBlob blob;
  const std::pair<int64_t, int64_t> ranges[] = {{0, 1}, {102399, 2}, {102400, 102400}, {100000, 150000},
                                                {249990, 100}, {250000, 5}, {300000, 5}};
  for (auto [from, count] : ranges) {
    SCOPED_TRACE(from);
    Bytes bytes(static_cast<size_t>(count));
    EXPECT_EQ(blob.Stream->Seek(from, soBeginning), from);
    int64_t expected = std::max<int64_t>(0, std::min<int64_t>(count, 250000 - from));
    ASSERT_EQ(blob.Stream->Read(bytes.data(), count), expected);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + expected, blob.Input.begin() + from));
    EXPECT_EQ(blob.Stream->Position(), from + expected);
  }
}

// Positions count uncompressed bytes: -10 from the end gives 249990. A negative target from the
// beginning is clamped to 0, an origin outside the enum gives 0, and adding 1 to INT64_MAX gives
// -1, as this test expects.
TEST(CompressedBLOBStream, SeekCountsUncompressedBytesAndStopsAtTheStart) {
  DocumentBlob blob;
  EXPECT_EQ(blob.Stream->Seek(-10, soEnd), 249990);
  EXPECT_EQ(blob.Stream->Seek(-20, soCurrent), 249970);
  EXPECT_EQ(blob.Stream->Seek(-5, soBeginning), 0);
  EXPECT_EQ(blob.Stream->Seek(10, TSeekOrigin(7)), 0);
  EXPECT_EQ(blob.Stream->Seek(INT64_MAX, soBeginning), INT64_MAX);
  EXPECT_EQ(blob.Stream->Seek(1, soCurrent), -1);
}

// Appending 10 bytes rewrites only the short third block: it keeps its start, becomes 45210 bytes,
// and every stored byte before that start stays as it was.
TEST(CompressedBLOBStream, AppendingRewritesOnlyTheLastBlock) {
  DocumentBlob blob;
  StoredBlob before = blob.Parsed();
  Bytes storedBefore = Stored(blob.Underlying);
  Bytes tail = RandomBytes(10, 9);
  blob.Stream->Seek(0, soEnd);
  WriteAll(*blob.Stream, tail);
  StoredBlob after = blob.Parsed();
  ExpectBlockSizes(after, {102400, 102400, 45210});
  EXPECT_EQ(after.Blocks[2].Start, before.Blocks[2].Start);
  Bytes stored = Stored(blob.Underlying);
  EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + before.Blocks[2].Start, storedBefore.begin()));
  EXPECT_EQ(after.Data, Joined(blob.Input, tail));
  EXPECT_EQ(ReadAll(*blob.Stream), after.Data);
}

// The reopened BLOB fills its 45200-byte last block first: 150000 more bytes give 45200 + 150000 =
// 195200 = 102400 + 92800, so there are four blocks.
TEST(CompressedBLOBStream, AppendingToAReopenedBLOBContinuesItsLayout) {
  DocumentBlob first;
  Blob reopened = Opened(Stored(first.Underlying), first.Stream->BLOBDescriptor());
  Bytes more = DocumentBytes(400000);
  more.erase(more.begin(), more.begin() + 250000);
  reopened.Stream->Seek(0, soEnd);
  WriteAll(*reopened.Stream, more);
  StoredBlob stored = reopened.Parsed();
  ExpectBlockSizes(stored, {102400, 102400, 102400, 92800});
  EXPECT_EQ(stored.Data, DocumentBytes(400000));
  EXPECT_EQ(ReadAll(*reopened.Stream), DocumentBytes(400000));
}

// A one-byte write at 300000 first stores the 50000-byte gap as zeros; the third block then holds
// 300001 - 204800 = 95201 bytes, which is below the block size.
TEST(CompressedBLOBStream, WritingPastTheEndFillsTheGapWithZeros) {
  DocumentBlob blob;
  EXPECT_EQ(blob.Stream->Seek(300000, soBeginning), 300000);
  uint8_t last = 0x5A;
  ASSERT_EQ(blob.Stream->Write(&last, 1), 1);
  EXPECT_EQ(blob.Stream->Position(), 300001);
  StoredBlob stored = blob.Parsed();
  ExpectBlockSizes(stored, {102400, 102400, 95201});
  Bytes expected = Joined(blob.Input, Bytes(50000, 0));
  expected.push_back(last);
  EXPECT_EQ(stored.Data, expected);
}

// A write positioned inside the existing data returns 0 and changes nothing, not even the
// position, so writes only extend the BLOB from its end or beyond.
TEST(CompressedBLOBStream, WritingInsideTheBLOBWritesNothing) {
  DocumentBlob blob;
  Bytes before = Stored(blob.Underlying);
  blob.Stream->Seek(1000, soBeginning);
  Bytes data(10, 1);
  EXPECT_EQ(blob.Stream->Write(data.data(), 10), 0);
  EXPECT_EQ(blob.Stream->Write(data.data(), 0), 0);
  EXPECT_EQ(Stored(blob.Underlying), before);
  EXPECT_EQ(blob.Stream->Size(), 250000);
  EXPECT_EQ(blob.Stream->Position(), 1000);
}

// Cutting to 150000 keeps block 0, recompresses block 1 down to 150000 - 102400 = 47600 bytes,
// drops block 2 and shortens the underlying stream to the new End.
TEST(CompressedBLOBStream, TruncatingInsideABlockRecompressesItAndCutsTheStream) {
  DocumentBlob blob;
  blob.Stream->SetSize(150000);
  StoredBlob stored = blob.Parsed();
  ExpectBlockSizes(stored, {102400, 47600});
  EXPECT_EQ(stored.NumBlocks, 2);
  EXPECT_EQ(stored.UncompressedSize, 150000);
  EXPECT_EQ(stored.End, blob.Underlying.Size());
  EXPECT_EQ(stored.Data, DocumentBytes(150000));
  EXPECT_EQ(blob.Stream->Size(), 150000);
  EXPECT_EQ(ReadAll(*blob.Stream), DocumentBytes(150000));
}

// At a block boundary nothing is recompressed: the third block leaves the descriptor, but its
// bytes stay in the underlying stream, whose length does not change.
TEST(CompressedBLOBStream, TruncatingAtABlockBoundaryKeepsTheStreamLength) {
  DocumentBlob blob;
  int64_t length = blob.Underlying.Size();
  blob.Stream->SetSize(204800);
  EXPECT_EQ(blob.Underlying.Size(), length);
  StoredBlob stored = blob.Parsed();
  ExpectBlockSizes(stored, {102400, 102400});
  EXPECT_EQ(stored.Data, DocumentBytes(204800));
}

// Cuts of 0, 150000 and 204800 are each refilled to 250000 with random bytes (seeded by the cut);
// each must end with the same three-block layout, whether it was cut to nothing, cut inside a
// block, or left with stale bytes after the End.
TEST(CompressedBLOBStream, WritesAfterTruncatingContinueTheLayout) {
  for (int64_t cut : {0, 150000, 204800}) {
    SCOPED_TRACE(cut);
    DocumentBlob blob;
    blob.Stream->SetSize(cut);
    blob.Stream->Seek(0, soEnd);
    Bytes more = RandomBytes(size_t(250000 - cut), uint32_t(cut));
    WriteAll(*blob.Stream, more);
    StoredBlob stored = blob.Parsed();
    ExpectBlockSizes(stored, {102400, 102400, 45200});
    Bytes expected = Joined(DocumentBytes(size_t(cut)), more);
    EXPECT_EQ(stored.Data, expected);
    Blob reopened = Opened(Stored(blob.Underlying), blob.Stream->BLOBDescriptor());
    EXPECT_EQ(ReadAll(*reopened.Stream), expected);
  }
}

// A position past the new size is pulled back to it (200000 becomes 150000), while a position
// inside it (1000) is kept.
TEST(CompressedBLOBStream, TruncatingMovesOnlyAPositionPastTheNewEnd) {
  DocumentBlob blob;
  blob.Stream->Seek(200000, soBeginning);
  blob.Stream->SetSize(150000);
  EXPECT_EQ(blob.Stream->Position(), 150000);
  blob.Stream->Seek(1000, soBeginning);
  blob.Stream->SetSize(100000);
  EXPECT_EQ(blob.Stream->Position(), 1000);
}

// Growing to 400000 appends 150000 zeros in the same layout that writing them would give, and it
// leaves the position at 5.
TEST(CompressedBLOBStream, ExtendingAppendsZerosAndKeepsThePosition) {
  DocumentBlob blob;
  blob.Stream->Seek(5, soBeginning);
  blob.Stream->SetSize(400000);
  EXPECT_EQ(blob.Stream->Position(), 5);
  StoredBlob stored = blob.Parsed();
  ExpectBlockSizes(stored, {102400, 102400, 102400, 92800});
  EXPECT_EQ(stored.Data, Joined(blob.Input, Bytes(150000, 0)));
}

// A negative size raises the native error shown and leaves the size at 250000.
TEST(CompressedBLOBStream, NegativeSizeIsRefused) {
  DocumentBlob blob;
  EXPECT_EQ(NativeErrorOf([&] { blob.Stream->SetSize(-1); }), 10098);
  EXPECT_EQ(blob.Stream->Size(), 250000);
}

// With BlockSize 0 the stream chooses the size from the mode, following this table, and reports
// the chosen value both in the descriptor and through BlockSize().
TEST(CompressedBLOBStream, BlockSizeZeroIsChosenByTheMode) {
  const std::pair<uint8_t, int32_t> modes[] = {{0, 102400},  {1, 524288},   {3, 524288},  {4, 1048576},
                                               {5, 1048576}, {6, 1048576}, {7, 1572864}, {9, 1572864}};
  for (auto [mode, blockSize] : modes) {
    Blob blob(Descriptor(acaZLIB, mode, 0));
    EXPECT_EQ(int32_t{blob.Stream->BLOBDescriptor().BlockSize}, blockSize) << int(mode);
    EXPECT_EQ(blob.Stream->BlockSize(), blockSize) << int(mode);
  }
}

// The rate sums only the blocks' compressed data, without their 20-byte headers: (1 - compressed /
// 250000) * 100. GetCompressedSize is the whole underlying length, headers included. An empty BLOB
// reports 0.
TEST(CompressedBLOBStream, ReportsTheCompressionRate) {
  DocumentBlob blob;
  StoredBlob stored = blob.Parsed();
  int64_t compressed = 0;
  for (const auto& block : stored.Blocks) compressed += block.CompressedSize;
  EXPECT_DOUBLE_EQ(blob.Stream->GetCompressionRate(), (1 - double(compressed) / 250000) * 100);
  EXPECT_GT(blob.Stream->GetCompressionRate(), 50);
  EXPECT_EQ(blob.Stream->GetCompressedSize(), blob.Underlying.Size());
  Blob empty(Descriptor(acaZLIB, 6, Block));
  EXPECT_EQ(empty.Stream->GetCompressionRate(), 0);
}

// ---- Every algorithm and level ---------------------------------------------

namespace {

// A small block size keeps the per-level round trips short while still spanning several blocks.
constexpr int32_t SmallBlock = 1000;

// Writes `size` bytes in blocks of SmallBlock and reads them back through
// the BLOB opened again.
void ExpectRoundTrip(const AlgorithmLevel& level, size_t size) {
  SCOPED_TRACE("algorithm " + std::to_string(level.Algorithm) + " mode " + std::to_string(level.Mode) + " size " +
               std::to_string(size));
  Bytes input = DocumentBytes(size);
  Blob blob(Descriptor(level.Algorithm, level.Mode, SmallBlock));
  WriteAll(*blob.Stream, input);
  EXPECT_EQ(int64_t{blob.Stream->BLOBDescriptor().UncompressedSize}, int64_t(size));
  if (level.Algorithm != acaNone) {
    EXPECT_EQ(int64_t{blob.Stream->BLOBDescriptor().NumBlocks}, int64_t((size + SmallBlock - 1) / SmallBlock));
  }
  Blob reopened = Opened(Stored(blob.Underlying), blob.Stream->BLOBDescriptor());
  EXPECT_EQ(ReadAll(*reopened.Stream), input);
}

}  // namespace

// Each level with nothing, and with a full block and a 1-byte one (the high
// PPM levels take a large model for every block, so each level gets few).
TEST(CompressedBLOBStream, EveryAlgorithmAndLevelRoundTrips) {
  // Every level, plus acaNone, is tried empty and with 1001 bytes: one full block and a one-byte
  // block.
  std::vector<AlgorithmLevel> levels = EveryAlgorithmAndLevel();
  levels.push_back({acaNone, 0});
  for (const auto& level : levels)
    for (size_t size : {size_t(0), size_t(SmallBlock + 1)}) ExpectRoundTrip(level, size);
}

TEST(CompressedBLOBStream, EveryAlgorithmRoundTripsSizesAroundTheBlockSize) {
  // Sizes just under, at and over one and two block sizes, for one level of each algorithm and raw
  // storage.
  const size_t sizes[] = {1, SmallBlock - 1, SmallBlock, 2 * SmallBlock, 2 * SmallBlock + 37};
  for (const AlgorithmLevel& level :
       {AlgorithmLevel{acaZLIB, 9}, AlgorithmLevel{acaBZIP, 9}, AlgorithmLevel{acaPPM, 2}, AlgorithmLevel{acaNone, 0}})
    for (size_t size : sizes) ExpectRoundTrip(level, size);
}

// A bzip mode of 0 is refused when the first block is compressed; the write raises, and the size
// and descriptor stay at zero, so no block is recorded.
TEST(CompressedBLOBStream, ALevelTheBackEndRefusesRaisesAndStoresNothing) {
  Blob blob(Descriptor(acaBZIP, 0, 1000));
  Bytes input = DocumentBytes(1500);
  EXPECT_EQ(NativeErrorOf([&] { blob.Stream->Write(input.data(), 1500); }), 10085);
  EXPECT_EQ(blob.Stream->Size(), 0);
  EXPECT_EQ(int64_t{blob.Stream->BLOBDescriptor().NumBlocks}, 0);
  EXPECT_EQ(int64_t{blob.Stream->BLOBDescriptor().UncompressedSize}, 0);
}

// ---- Raw BLOBs ---------------------------------------------------------------

TEST(CompressedBLOBStream, RawBytesLieUnchangedFromTheStartPosition) {
  // A raw BLOB stores the input directly after the 50-byte prefix with no headers, reports a rate
  // of 0, and is truncated by cutting the underlying stream to 50 + 1000 bytes.
  Bytes prefix = RandomBytes(50, 1);
  Blob blob(Descriptor(acaNone, 0, 1000, 50), prefix, true, false);
  Bytes input = DocumentBytes(3000);
  WriteAll(*blob.Stream, input);
  EXPECT_EQ(Stored(blob.Underlying), Joined(prefix, input));
  EXPECT_EQ(blob.Stream->GetCompressionRate(), 0);
  EXPECT_EQ(int64_t{blob.Stream->BLOBDescriptor().UncompressedSize}, 3000);
  EXPECT_EQ(blob.Stream->Seek(-10, soBeginning), 0);
  EXPECT_EQ(ReadAll(*blob.Stream), input);
  blob.Stream->SetSize(1000);
  EXPECT_EQ(Stored(blob.Underlying), Joined(prefix, DocumentBytes(1000)));
}

TEST(CompressedBLOBStream, RawReadsStopAtTheBLOBsEnd) {
  // UncompressedSize bounds raw reads: from StartPosition 100 only 2000 bytes come back even
  // though 2900 follow, and the next read returns 0.
  Bytes stored = DocumentBytes(3000);
  TZIXBLOBDescriptor descriptor = Descriptor(acaNone, 0, 1000, 100);
  descriptor.UncompressedSize = 2000;
  Blob blob = Opened(stored, descriptor);
  Bytes read(3000);
  EXPECT_EQ(blob.Stream->Read(read.data(), 3000), 2000);
  EXPECT_TRUE(std::equal(read.begin(), read.begin() + 2000, stored.begin() + 100));
  EXPECT_EQ(blob.Stream->Read(read.data(), 10), 0);
}

TEST(CompressedBLOBStream, ARawBLOBLongerThanItsStreamRaisesOrIsCutOnRepair) {
  // A raw descriptor claiming 1500 bytes over 1000 stored bytes raises when opened; with repair,
  // the size is cut to the 1000 bytes that are there.
  Bytes stored = DocumentBytes(1000);
  TZIXBLOBDescriptor descriptor = Descriptor(acaNone, 0, 1000, 0);
  descriptor.UncompressedSize = 1500;
  EXPECT_EQ(NativeErrorOf([&] { Blob blob = Opened(stored, descriptor); }), 10081);
  Blob repaired = Opened(stored, descriptor, true);
  EXPECT_EQ(repaired.Stream->Size(), 1000);
  EXPECT_EQ(int64_t{repaired.Stream->BLOBDescriptor().UncompressedSize}, 1000);
  EXPECT_EQ(ReadAll(*repaired.Stream), stored);
}

// ---- Damaged BLOBs ------------------------------------------------------------

namespace {

// A BLOB of 2500 bytes in blocks of 1000, stored and described.
struct SmallStoredBlob {
  // 2500 bytes in 1000-byte zlib blocks give 1000, 1000 and 500; the image, the descriptor and the
  // parsed layout are captured once, and each test damages its own copy.
  SmallStoredBlob() {
    Blob blob(Descriptor(acaZLIB, 6, 1000));
    WriteAll(*blob.Stream, Input);
    Image = Stored(blob.Underlying);
    Described = blob.Stream->BLOBDescriptor();
    Layout = blob.Parsed();
  }
  // Opens the stored BLOB and reads all of it; the native error or 0.
  int32_t ErrorOfReading(bool toRepair = false) const {
    // The open happens inside the lambda, so an error raised by the constructor and one raised by
    // a read are both reported.
    return NativeErrorOf([&] {
      Blob blob = Opened(Image, Described, toRepair);
      ReadAll(*blob.Stream);
    });
  }
  // Writes `value` little-endian at `offset` within block `blockNo`'s header in Image (0
  // compressed size, 4 uncompressed size, 8 checksum, 12 next offset); Layout keeps the original
  // values.
  void SetHeaderField(int64_t blockNo, size_t offset, uint64_t value, size_t width) {
    for (size_t index = 0; index < width; ++index)
      Image[size_t(Layout.Blocks[size_t(blockNo)].Start) + offset + index] = uint8_t(value >> (8 * index));
  }

  Bytes Input = DocumentBytes(2500);
  Bytes Image;
  TZIXBLOBDescriptor Described{};
  StoredBlob Layout;
};

}  // namespace

// Only block 1's checksum is changed (its low bit flipped): block 0 reads fully, the read that
// reaches block 1 raises, and a fresh read of block 1 raises again, so the failed block is not
// kept as good.
TEST(CompressedBLOBStream, ABadChecksumRaisesOnTheFirstReadOfItsBlock) {
  SmallStoredBlob stored;
  stored.SetHeaderField(1, 8, stored.Layout.Blocks[1].Crc32 ^ 1, 4);
  Blob blob = Opened(stored.Image, stored.Described);
  Bytes first(1000);
  EXPECT_EQ(blob.Stream->Read(first.data(), 1000), 1000);
  EXPECT_EQ(NativeErrorOf([&] { ReadAll(*blob.Stream); }), 10089);
  blob.Stream->Seek(1000, soBeginning);
  EXPECT_EQ(NativeErrorOf([&] { blob.Stream->Read(first.data(), 1); }), 10089);
}

TEST(CompressedBLOBStream, DamagedDescriptorsRaiseWhenOpened) {
  SmallStoredBlob stored;
  // Each case copies the good descriptor, applies one change and opens the unchanged image with
  // it.
  auto errorWith = [&](auto change) {
    TZIXBLOBDescriptor descriptor = stored.Described;
    change(descriptor);
    return NativeErrorOf([&] { Blob blob = Opened(stored.Image, descriptor); });
  };
  // Values that are invalid on their own (non-positive block size, negative counts or start,
  // algorithm 4) raise one code; the descriptors below are well formed but disagree with the
  // stored blocks and raise another.
  EXPECT_EQ(errorWith([](TZIXBLOBDescriptor& d) { d.BlockSize = 0; }), 10103);
  EXPECT_EQ(errorWith([](TZIXBLOBDescriptor& d) { d.BlockSize = -1000; }), 10103);
  EXPECT_EQ(errorWith([](TZIXBLOBDescriptor& d) { d.NumBlocks = -1; }), 10103);
  EXPECT_EQ(errorWith([](TZIXBLOBDescriptor& d) { d.UncompressedSize = -1; }), 10103);
  EXPECT_EQ(errorWith([](TZIXBLOBDescriptor& d) { d.StartPosition = -20; }), 10103);
  EXPECT_EQ(errorWith([](TZIXBLOBDescriptor& d) { d.CompressionAlgorithm = TZIXCompressionAlgorithm(4); }), 10103);
  // A block size that does not match the stored blocks.
  EXPECT_EQ(errorWith([](TZIXBLOBDescriptor& d) { d.BlockSize = 500; }), 10083);
  EXPECT_EQ(errorWith([](TZIXBLOBDescriptor& d) { d.BlockSize = 2000; }), 10083);
  // More blocks than stored: the short third block is no longer the last.
  EXPECT_EQ(errorWith([](TZIXBLOBDescriptor& d) { d.NumBlocks = 4; }), 10083);
  // A start of 1 points one byte into the first header, so the fields are read misaligned.
  EXPECT_EQ(errorWith([](TZIXBLOBDescriptor& d) { d.StartPosition = 1; }), 10083);
}

TEST(CompressedBLOBStream, HeadersThatPointOutsideTheDataRaiseWhenOpened) {
  struct Case {
    const char* What;
    int64_t BlockNo;
    size_t Offset;
    uint64_t Value;
    size_t Width;
    int32_t Error;
  };
  // Each case writes one header field; for example uint32_t(-5) written in 4 bytes reads back as
  // -5, and uint64_t(-40) makes block 1's next header point 40 bytes back.
  const Case cases[] = {
      {"no compressed bytes", 0, 0, 0, 4, 10083},
      {"negative compressed size", 1, 0, uint32_t(-5), 4, 10083},
      {"compressed data past the end", 2, 0, 100000, 4, 10083},
      {"no uncompressed bytes", 2, 4, 0, 4, 10083},
      {"more bytes than a block", 2, 4, 1001, 4, 10083},
      {"a short block before the last", 0, 4, 999, 4, 10083},
      {"next header too close", 0, 12, 19, 8, 10083},
      {"next header far away", 1, 12, 1u << 30, 8, 10083},
      {"next header before this one", 1, 12, uint64_t(-40), 8, 10083},
  };
  for (const auto& c : cases) {
    SmallStoredBlob stored;
    stored.SetHeaderField(c.BlockNo, c.Offset, c.Value, c.Width);
    EXPECT_EQ(stored.ErrorOfReading(), c.Error) << c.What;
  }
}

TEST(CompressedBLOBStream, DataPastTheStreamEndRaisesWhenOpened) {
  SmallStoredBlob stored;
  // The size is one byte more than is left after block 2's header, and the next offset is kept at
  // 20 + size, so only the end of the underlying stream is violated.
  int32_t size = int32_t(stored.Image.size() - stored.Layout.Blocks[2].Start - 20 + 1);
  stored.SetHeaderField(2, 0, uint32_t(size), 4);
  stored.SetHeaderField(2, 12, uint64_t(size + 20), 8);
  EXPECT_EQ(stored.ErrorOfReading(), 10082);
}

TEST(CompressedBLOBStream, ALastBlockOfAnotherSizeRaisesWhenRead) {
  SmallStoredBlob stored;
  // The descriptor's 2500 bytes need a last block of 500; a header claiming 400 opens, and it
  // raises when the block is read.
  stored.SetHeaderField(2, 4, 400, 4);
  EXPECT_EQ(stored.ErrorOfReading(), 10088);
}

TEST(CompressedBLOBStream, DamagedCompressedDataNeverReachesTheCaller) {
  SmallStoredBlob stored;
  // Bit 6 is flipped in the first, eleventh and last byte of block 1's compressed data; any of
  // three codes is accepted, since whether the damage shows while inflating, in the length or in
  // the checksum depends on the byte.
  size_t dataStart = size_t(stored.Layout.Blocks[1].Start) + 20;
  for (size_t at : {dataStart, dataStart + 10, dataStart + size_t(stored.Layout.Blocks[1].CompressedSize) - 1}) {
    SmallStoredBlob damaged;
    damaged.Image[at] ^= 0x40;
    int32_t error = damaged.ErrorOfReading();
    EXPECT_TRUE(error == 10087 || error == 10088 || error == 10089) << at << ": " << error;
  }
}

// The cuts fall inside block 2's header (10 < 20), inside its data (25) and one byte before the
// end; each raises on open, and repair keeps the first two whole blocks, 2000 bytes.
TEST(CompressedBLOBStream, ATruncatedStreamRaisesOrOpensTheWholeBlocksOnRepair) {
  SmallStoredBlob stored;
  const int64_t cuts[] = {stored.Layout.Blocks[2].Start + 10, stored.Layout.Blocks[2].Start + 25,
                          int64_t(stored.Image.size()) - 1};
  for (int64_t cut : cuts) {
    SCOPED_TRACE(cut);
    Bytes truncated(stored.Image.begin(), stored.Image.begin() + cut);
    EXPECT_EQ(NativeErrorOf([&] { Blob blob = Opened(truncated, stored.Described); }), 10082);
    Blob repaired = Opened(truncated, stored.Described, true);
    EXPECT_EQ(int64_t{repaired.Stream->BLOBDescriptor().NumBlocks}, 2);
    EXPECT_EQ(int64_t{repaired.Stream->BLOBDescriptor().UncompressedSize}, 2000);
    EXPECT_EQ(ReadAll(*repaired.Stream), DocumentBytes(2000));
  }
}

TEST(CompressedBLOBStream, RepairKeepsTheBlocksBeforeADamagedHeader) {
  SmallStoredBlob stored;
  // A next-header offset of 7 is shorter than block 1's own header, so repair keeps only block 0.
  stored.SetHeaderField(1, 12, 7, 8);
  Blob repaired = Opened(stored.Image, stored.Described, true);
  EXPECT_EQ(int64_t{repaired.Stream->BLOBDescriptor().NumBlocks}, 1);
  EXPECT_EQ(ReadAll(*repaired.Stream), DocumentBytes(1000));
}

// A 1500-byte BLOB (1000 + 500) is opened with a descriptor claiming 5 blocks; repair keeps the
// short 500-byte block as the last one rather than dropping it.
TEST(CompressedBLOBStream, RepairKeepsAShortBlockAsTheLastOne) {
  SmallStoredBlob stored;
  TZIXBLOBDescriptor descriptor = stored.Described;
  Blob shorter(Descriptor(acaZLIB, 6, 1000));
  WriteAll(*shorter.Stream, DocumentBytes(1500));
  descriptor.NumBlocks = 5;
  EXPECT_EQ(NativeErrorOf([&] { Blob blob = Opened(Stored(shorter.Underlying), descriptor); }), 10083);
  Blob repaired = Opened(Stored(shorter.Underlying), descriptor, true);
  EXPECT_EQ(int64_t{repaired.Stream->BLOBDescriptor().NumBlocks}, 2);
  EXPECT_EQ(ReadAll(*repaired.Stream), DocumentBytes(1500));
}

// ---- An underlying stream that fails ------------------------------------------

namespace {

// Takes at most Capacity bytes; a write past them moves only what fits.
class FullStream : public TZIXMemoryStream {
 public:
  // Write clamps the count to Capacity - Position, and to 0 once the position is past it; for
  // example, capacity 2500 at position 2040 takes 460 of 1020 bytes.
  explicit FullStream(int64_t capacity) : FCapacity(capacity) {}
  int64_t Write(const void* buffer, int64_t count) override {
    return TZIXMemoryStream::Write(buffer, std::max<int64_t>(0, std::min(count, FCapacity - Position())));
  }

 private:
  int64_t FCapacity;
};

}  // namespace

TEST(CompressedBLOBStream, AFailedWriteKeepsTheBlocksStoredBefore) {
  Bytes input = RandomBytes(3500, 4);  // incompressible: each block is stored larger than 1000 bytes
  FullStream underlying(2500);
  // With 2500 bytes of room, the two blocks stored before the failure stay described, 2000 bytes
  // that read back unchanged, while the third block's failed store raises.
  TZIXCompressedBLOBStream stream(underlying, Descriptor(acaZLIB, 6, 1000), true, false);
  EXPECT_EQ(NativeErrorOf([&] { stream.Write(input.data(), 3500); }), 10101);
  EXPECT_EQ(stream.Size(), 2000);
  EXPECT_EQ(int64_t{stream.BLOBDescriptor().NumBlocks}, 2);
  EXPECT_EQ(int64_t{stream.BLOBDescriptor().UncompressedSize}, 2000);
  EXPECT_EQ(ReadAll(stream), Bytes(input.begin(), input.begin() + 2000));
}

TEST(CompressedBLOBStream, FreesAllItsMemory) {
  // Truncating (which recompresses a block), extending with zeros and reading everything all
  // happen inside the scope, and the allocator's total must be back to its starting value once the
  // BLOB is destroyed.
  int64_t before = MemoryManager.TotalMemAllocated();
  {
    DocumentBlob blob;
    blob.Stream->SetSize(150000);
    blob.Stream->SetSize(300000);
    ReadAll(*blob.Stream);
  }
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}
