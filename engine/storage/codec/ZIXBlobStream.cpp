/*
 * Packs and unpacks the BLOB descriptor and the block headers byte by byte at fixed offsets, and
 * implements the compressed BLOB stream on top of them. The constructor checks the descriptor and
 * moves the underlying stream to StartPosition. A compressed BLOB then walks and validates its
 * block headers into FHeaders. A raw (acaNone) BLOB only checks its extent. FHeaders pairs each
 * block's header with the underlying position of that header. Reads locate a block by FPosition /
 * FBlockSize and decompress it through LoadBlock, while writes and SetSize rewrite or append
 * blocks through InternalWriteBlock. FUncompressedSize, FPosition, FHeaders and the descriptor
 * copy are kept in step after each stored block.
 */
#include "engine/storage/codec/ZIXBlobStream.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/codec/ZIXCompression.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"

// The records are packed, so a reference to one of their fields may be
// misaligned: fields are copied before they are passed on.

TZIXBLOBDescriptor LoadBLOBDescriptor(const void* at) {
  const auto* bytes = static_cast<const uint8_t*>(at);
  TZIXBLOBDescriptor descriptor{};
  // Fields are read at their stored offsets rather than by casting to the packed struct: a 4-byte
  // BlockSize, then three 8-byte counts at 4, 12 and 20, then the two single bytes at 28 and 29.
  descriptor.BlockSize = LoadValue<int32_t>(bytes + 0);
  descriptor.NumBlocks = LoadValue<int64_t>(bytes + 4);
  descriptor.UncompressedSize = LoadValue<int64_t>(bytes + 12);
  descriptor.StartPosition = LoadValue<int64_t>(bytes + 20);
  // The byte is taken as it is here; the constructor's CheckDescriptor rejects an algorithm above
  // acaPPM.
  descriptor.CompressionAlgorithm = TZIXCompressionAlgorithm(bytes[28]);
  descriptor.CompressionMode = bytes[29];
  descriptor.Reserved = LoadValue<uint16_t>(bytes + 30);
  return descriptor;
}

void StoreBLOBDescriptor(void* at, const TZIXBLOBDescriptor& descriptor) {
  auto* bytes = static_cast<uint8_t*>(at);
  // The braces copy each packed field into a temporary before StoreValue takes it, so no reference
  // to a possibly misaligned field is formed.
  StoreValue(bytes + 0, int32_t{descriptor.BlockSize});
  StoreValue(bytes + 4, int64_t{descriptor.NumBlocks});
  StoreValue(bytes + 12, int64_t{descriptor.UncompressedSize});
  StoreValue(bytes + 20, int64_t{descriptor.StartPosition});
  bytes[28] = descriptor.CompressionAlgorithm;
  bytes[29] = descriptor.CompressionMode;
  StoreValue(bytes + 30, uint16_t{descriptor.Reserved});
}

TZIXCompressedStreamBlockHeader LoadCompressedStreamBlockHeader(const void* at) {
  const auto* bytes = static_cast<const uint8_t*>(at);
  TZIXCompressedStreamBlockHeader header{};
  // The offsets 0, 4, 8 and 12 plus the 8-byte last field give 20 bytes, the value of
  // CompressedStreamBlockHeaderSize.
  header.CompressedSize = LoadValue<int32_t>(bytes + 0);
  header.UncompressedSize = LoadValue<int32_t>(bytes + 4);
  header.Crc32 = LoadValue<uint32_t>(bytes + 8);
  header.OffsetToNextHeader = LoadValue<int64_t>(bytes + 12);
  return header;
}

void StoreCompressedStreamBlockHeader(void* at, const TZIXCompressedStreamBlockHeader& header) {
  auto* bytes = static_cast<uint8_t*>(at);
  StoreValue(bytes + 0, int32_t{header.CompressedSize});
  StoreValue(bytes + 4, int32_t{header.UncompressedSize});
  StoreValue(bytes + 8, uint32_t{header.Crc32});
  StoreValue(bytes + 12, int64_t{header.OffsetToNextHeader});
}

namespace {

// Kept as int64_t so that sums with stream positions stay 64-bit.
constexpr int64_t HeaderSize = CompressedStreamBlockHeaderSize;
constexpr const char* CannotSetPosition = "Cannot set stream position to %d. Position = %d, Size = %d";
constexpr const char* StreamTooSmall = "Stream size = %d too small. Should be at least = %d";
constexpr const char* InvalidStreamSize = "Invalid stream size = %d. Should be = %d";

// a + b for the sizes in error messages, which must not wrap.
int64_t SaturatedSum(int64_t a, int64_t b) {
  int64_t sum;
  // On overflow the message shows INT64_MAX instead of a wrapped negative size.
  return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

}  // namespace

TZIXCompressedBLOBStream::TZIXCompressedBLOBStream(TZIXStream& stream, const TZIXBLOBDescriptor& blobDescriptor,
                                                   bool toCreate, bool toRepair)
    : FRepair(toRepair),
      FCompressionMode(blobDescriptor.CompressionMode),
      FCompressionAlgorithm(blobDescriptor.CompressionAlgorithm),
      FCompressedStream(&stream),
      FBLOBDescriptor(blobDescriptor) {
  // The descriptor is validated before any of its counts is used for positioning or division.
  CheckDescriptor(toCreate);
  // Both open paths then compare the underlying position with FStartPosition and raise if the
  // stream did not get there.
  SetStreamPosition(stream, FBLOBDescriptor.StartPosition, 10103);
  // InternalCreate may replace this value when a new BLOB is created with BlockSize 0.
  FBlockSize = FBLOBDescriptor.BlockSize;
  FStartPosition = FBLOBDescriptor.StartPosition;
  if (Compressed())
    InternalCreate(toCreate);
  else
    OpenUncompressed(toCreate);
}

// Counts that no stored BLOB can have would divide by zero, index outside
// the headers or read before the BLOB.
void TZIXCompressedBLOBStream::CheckDescriptor(bool toCreate) const {
  const TZIXBLOBDescriptor& d = FBLOBDescriptor;
  bool valid = d.StartPosition >= 0 && d.BlockSize >= 0 && d.CompressionAlgorithm <= acaPPM;
  // Opening a compressed BLOB needs BlockSize > 0 because reads divide by it. A new BLOB may have
  // 0, which InternalCreate replaces by the mode's size.
  if (!toCreate) valid = valid && d.NumBlocks >= 0 && d.UncompressedSize >= 0 && (!Compressed() || d.BlockSize > 0);
  if (!valid)
    throw EZIXException(10103,
                        "Invalid BLOB descriptor. BlockSize = %d, NumBlocks = %d, UncompressedSize = %d, "
                        "StartPosition = %d, CompAlg = %d",
                        {d.BlockSize, d.NumBlocks, d.UncompressedSize, d.StartPosition, int32_t(d.CompressionAlgorithm)});
}

void TZIXCompressedBLOBStream::InternalCreate(bool toCreate) {
  FHeaders.SetSize(0);
  if (toCreate) {
    // For example, mode 5 with BlockSize 0 yields BlockSizeForNormal, 1048576 bytes per block.
    if (FBLOBDescriptor.BlockSize == 0) FBLOBDescriptor.BlockSize = InternalGetBlockSize(FCompressionMode);
    FBLOBDescriptor.NumBlocks = 0;
    FBLOBDescriptor.UncompressedSize = 0;
  }
  FBlockSize = FBLOBDescriptor.BlockSize;
  // With NumBlocks 0, as after a create, this only checks the position and clears the sizes.
  LoadHeaders();
  FCurrentHeader = 0;
  FPosition = 0;
}

void TZIXCompressedBLOBStream::OpenUncompressed(bool toCreate) {
  int64_t position = FCompressedStream->Position();
  int64_t streamSize = FCompressedStream->Size();
  if (position != FStartPosition)
    throw EZIXException(10079, CannotSetPosition, {FStartPosition, position, streamSize});
  if (toCreate) FBLOBDescriptor.UncompressedSize = 0;
  int64_t size = FBLOBDescriptor.UncompressedSize;
  // For example, streamSize 100, position 40 and size 80 leave 60 bytes; repair keeps those 60 and
  // writes them into the descriptor copy.
  if (streamSize - position < size) {
    if (!FRepair) throw EZIXException(10081, StreamTooSmall, {streamSize, SaturatedSum(position, size)});
    // Repair keeps the bytes that are there.
    size = std::max<int64_t>(streamSize - position, 0);
    FBLOBDescriptor.UncompressedSize = size;
  }
  // A raw BLOB has no headers, so its stored size is its uncompressed size.
  FUncompressedSize = size;
  FCompressedSize = size;
}

int32_t TZIXCompressedBLOBStream::InternalGetBlockSize(uint8_t compressionMode) {
  // Mode 0 gives DefaultBLOBBlockSize, modes 1–3 the fastest size, 4–6 the normal size, and
  // anything from 7 up the largest size.
  if (compressionMode == 0) return DefaultBLOBBlockSize;
  if (compressionMode <= 3) return BlockSizeForFastest;
  if (compressionMode <= 6) return BlockSizeForNormal;
  return BlockSizeForMax;
}

// Reads the header at the underlying position and checks it against the
// layout: sizes that fit the block size, the next header right after the
// data, the data inside the stream. Returns the fault, if any.
std::optional<EZIXException> TZIXCompressedBLOBStream::ReadHeader(int64_t blockNo, int64_t streamSize,
                                                                  TZIXCompressedStreamBlockHeader& header) {
  // Returning the fault instead of raising lets LoadHeaders choose between raising and, with
  // repair, cutting the BLOB at this block.
  int64_t position = FCompressedStream->Position();
  if (streamSize - position < HeaderSize)
    return EZIXException(10082, StreamTooSmall, {streamSize, SaturatedSum(position, HeaderSize)});
  uint8_t bytes[CompressedStreamBlockHeaderSize];
  // This leaves the underlying position just after the header, at the block's compressed data.
  LoadDataFromStream(bytes, HeaderSize, *FCompressedStream, 10082);
  header = LoadCompressedStreamBlockHeader(bytes);
  if (header.CompressedSize < 1 || header.UncompressedSize < 1 || header.UncompressedSize > FBlockSize ||
      header.OffsetToNextHeader != HeaderSize + header.CompressedSize)
    return EZIXException(10083,
                         "Invalid block header. Block = %d, Position = %d, CompressedSize = %d, "
                         "UncompressedSize = %d, OffsetToNextHeader = %d, Block size = %d",
                         {blockNo, position, header.CompressedSize, header.UncompressedSize,
                          header.OffsetToNextHeader, FBlockSize});
  // The data's fit is tested by subtracting from streamSize, so no sum is formed from sizes read
  // off the disk.
  if (streamSize - position - HeaderSize < header.CompressedSize)
    return EZIXException(10082, StreamTooSmall, {streamSize, position + HeaderSize + header.CompressedSize});
  return std::nullopt;
}

void TZIXCompressedBLOBStream::LoadHeaders() {
  // Both sums are rebuilt from the headers actually accepted.
  FUncompressedSize = 0;
  FCompressedSize = 0;
  int64_t streamSize = FCompressedStream->Size();
  int64_t position = FCompressedStream->Position();
  if (position != FStartPosition)
    throw EZIXException(10080, CannotSetPosition, {FStartPosition, position, streamSize});
  FHeaders.SetSize(0);
  for (int64_t blockNo = 0; blockNo < FBLOBDescriptor.NumBlocks; ++blockNo) {
    // The header's own position is captured before ReadHeader moves past it; FHeaders stores it
    // for later seeks.
    position = FCompressedStream->Position();
    TZIXCompressedStreamBlockHeader header{};
    if (std::optional<EZIXException> fault = ReadHeader(blockNo, streamSize, header)) {
      if (!FRepair) throw *fault;
      // Keeps blocks 0 to blockNo − 1 and stops walking.
      return CutHeaders(blockNo);
    }
    // Reads find a block by dividing by the block size, so only the last
    // block may be short.
    bool shortBlock = header.UncompressedSize != FBlockSize && blockNo + 1 < FBLOBDescriptor.NumBlocks;
    if (shortBlock && !FRepair)
      throw EZIXException(10083, "Invalid block header. Block = %d of %d holds %d bytes, Block size = %d",
                          {blockNo, FBLOBDescriptor.NumBlocks, header.UncompressedSize, FBlockSize});
    FUncompressedSize += header.UncompressedSize;
    FCompressedSize += header.CompressedSize;
    FHeaders.AppendItem(header, position);
    // Repair keeps a short block as the last one.
    if (shortBlock) return CutHeaders(blockNo + 1);
    // Skips the compressed data to the next header, since OffsetToNextHeader counts from the
    // header's start.
    SetStreamPosition(*FCompressedStream, position + header.OffsetToNextHeader, 10083);
  }
}

// Keeps the first blockCount blocks loaded so far, and says so in the
// descriptor copy.
void TZIXCompressedBLOBStream::CutHeaders(int64_t blockCount) {
  FHeaders.SetSize(blockCount);
  FBLOBDescriptor.NumBlocks = blockCount;
  // At this point FUncompressedSize sums exactly the blocks kept, because a cut happens before a
  // faulty block is added or right after a short one.
  FBLOBDescriptor.UncompressedSize = FUncompressedSize;
}

TZIXHeapBuffer TZIXCompressedBLOBStream::LoadBlock(int64_t blockNo) {
  if (blockNo < 0 || blockNo >= BlockCount())
    throw EZIXException(10086, "Invalid block number = %d, NumBlocks = %d", {blockNo, BlockCount()});
  // A copy, not a reference, per the packed-record note above.
  const TZIXCompressedStreamBlockHeader header = FHeaders.Items[size_t(blockNo)];
  // The compressed data starts HeaderSize bytes after the header's recorded position.
  SetStreamPosition(*FCompressedStream, FHeaders.Positions[size_t(blockNo)] + HeaderSize, 10086);
  ZIXMemoryBlock compressed(header.CompressedSize);
  LoadDataFromStream(compressed.Data(), header.CompressedSize, *FCompressedStream, 10086);
  TZIXHeapBuffer block;
  int32_t blockSize = header.UncompressedSize;
  // blockSize goes in as the expected size and comes back as the size actually produced; the two
  // are compared below.
  if (!ZIXInternalDecompressBuffer(FCompressionAlgorithm, compressed.Data(), header.CompressedSize, block, blockSize))
    throw EZIXException(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                        {int32_t(FCompressionAlgorithm), header.CompressedSize, header.UncompressedSize});
  // The compressed input is released before the checksum pass, so only one copy stays alive.
  compressed.Free();
  if (blockSize != header.UncompressedSize)
    throw EZIXException(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                        {blockSize, header.UncompressedSize});
  // The CRC is taken over the decompressed bytes, the same bytes PrepareBufferForWriting
  // checksummed.
  uint32_t checkSum = CRC32(0, block.get(), uint32_t(blockSize));
  if (checkSum != header.Crc32)
    throw EZIXException(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d", {checkSum, header.Crc32});
  return block;
}

int64_t TZIXCompressedBLOBStream::Read(void* buffer, int64_t count) {
  if (!Compressed()) return ReadUncompressed(buffer, count);
  // A read at or past the end, or of no bytes, returns 0 without touching the underlying stream.
  if (count <= 0 || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
  auto* target = static_cast<uint8_t*>(buffer);
  // For example, with 1048576-byte blocks, FPosition 2500000 lies in block 2 at offset 402848,
  // computed below.
  FCurrentHeader = FPosition / FBlockSize;
  int64_t done = 0;
  while (FPosition < FUncompressedSize && done < count) {
    // Each pass decompresses its block anew; nothing is cached between calls.
    TZIXHeapBuffer block = LoadBlock(FCurrentHeader);
    int64_t offset = FPosition % FBlockSize;
    int64_t blockBytes = FHeaders.Items[size_t(FCurrentHeader)].UncompressedSize;
    // The copy ends at the earliest of the block's end, the request and the BLOB's end.
    int64_t n = std::min({blockBytes - offset, count - done, FUncompressedSize - FPosition});
    // A count that cannot advance would loop forever, so it raises instead.
    if (n <= 0) throw EZIXException(10090, "Cannot read from stream. ReadSize = %d", {n});
    std::memcpy(target + done, block.get() + offset, size_t(n));
    done += n;
    // FCurrentHeader moves on only when more bytes are wanted, so after the call it names the
    // block that held the last byte read.
    if (done < count) ++FCurrentHeader;
    FPosition += n;
  }
  return done;
}

// The raw bytes, never past the BLOB's end.
int64_t TZIXCompressedBLOBStream::ReadUncompressed(void* buffer, int64_t count) {
  if (count <= 0 || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
  // The request is clipped to the BLOB's end, and the position is recomputed from where the
  // underlying read stopped.
  int64_t read = FCompressedStream->Read(buffer, std::min(count, FUncompressedSize - FPosition));
  FPosition = FCompressedStream->Position() - FStartPosition;
  return read;
}

int64_t TZIXCompressedBLOBStream::Write(const void* buffer, int64_t count) {
  if (!Compressed()) return WriteUncompressed(buffer, count);
  int64_t written = 0;
  // A compressed BLOB accepts bytes only at or past its end; a write inside it stores nothing and
  // returns 0.
  if (count > 0 && FPosition >= FUncompressedSize) {
    if (FPosition > FUncompressedSize) InternalWriteBeyondEOF();
    const auto* data = static_cast<const uint8_t*>(buffer);
    // For example, with 1048576-byte blocks and size 1500000, up to 597152 bytes complete block 1
    // before any new block is made.
    written = AppendToLastBlock(data, count);
    if (written < count) {
      int64_t next = InternalWritePrepare();
      while (written < count) {
        // New blocks take at most FBlockSize bytes each, so only the final one can be short.
        int32_t n = int32_t(std::min<int64_t>(count - written, FBlockSize));
        next = InternalWriteBlock(FCurrentHeader, next, data + written, n);
        ++FCurrentHeader;
        written += n;
        BlockWritten(n);
      }
    }
  }
  // The descriptor copy and the rate are refreshed even when nothing was written.
  FBLOBDescriptor.UncompressedSize = FUncompressedSize;
  CalculateRate();
  return written;
}

// The BLOB grew by n bytes in its last block; the counts follow each block
// so that a failure later in a write leaves them true to what is stored.
void TZIXCompressedBLOBStream::BlockWritten(int64_t n) {
  FUncompressedSize += n;
  FPosition += n;
  FBLOBDescriptor.NumBlocks = BlockCount();
  FBLOBDescriptor.UncompressedSize = FUncompressedSize;
}

// Fills a partial last block from data and rewrites it in place; returns
// the bytes taken.
int64_t TZIXCompressedBLOBStream::AppendToLastBlock(const uint8_t* data, int64_t count) {
  int64_t offset = FUncompressedSize % FBlockSize;
  // Offset 0 means the last block is full, or there is none, so nothing is appended there.
  if (offset == 0 || BlockCount() == 0) return 0;
  int64_t last = BlockCount() - 1;
  FCurrentHeader = last;
  int64_t n = std::min<int64_t>(count, FBlockSize - offset);
  TZIXHeapBuffer block = LoadBlock(last);
  ZIXMemoryBlock joined(offset + n);
  std::memcpy(joined.Data(), block.get(), size_t(offset));
  std::memcpy(joined.Data() + offset, data, size_t(n));
  block.reset();
  // The block is rewritten at its old position; as the last block, no other block of the BLOB
  // follows it.
  InternalWriteBlock(last, FHeaders.Positions[size_t(last)], joined.Data(), int32_t(offset + n));
  joined.Free();
  BlockWritten(n);
  // This leaves FCurrentHeader equal to BlockCount(), the index the next new block gets.
  ++FCurrentHeader;
  return n;
}

// Where the next new block goes: after the last block, or at the start.
int64_t TZIXCompressedBLOBStream::InternalWritePrepare() {
  int64_t next = FStartPosition;
  FCurrentHeader = BlockCount();
  if (BlockCount() > 0) {
    size_t last = size_t(BlockCount() - 1);
    // The next block starts right after the last block's data.
    next = FHeaders.Positions[last] + FHeaders.Items[last].OffsetToNextHeader;
  }
  SetStreamPosition(*FCompressedStream, next, 10102);
  return next;
}

void TZIXCompressedBLOBStream::PrepareBufferForWriting(const uint8_t* inBuf, int32_t inSize,
                                                       TZIXCompressedStreamBlockHeader& header,
                                                       TZIXHeapBuffer& outBuf) {
  header.UncompressedSize = inSize;
  // The checksum covers the uncompressed input, which LoadBlock checks after decompressing.
  header.Crc32 = CRC32(0, inBuf, uint32_t(inSize));
  int32_t outSize = 0;
  if (!ZIXInternalCompressBuffer(FCompressionAlgorithm, FCompressionMode, inBuf, inSize, outBuf, outSize))
    throw EZIXException(10085, "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                        {int32_t(FCompressionAlgorithm), int32_t(FCompressionMode), inSize, outSize});
  header.CompressedSize = outSize;
  header.OffsetToNextHeader = HeaderSize + outSize;
}

// Compresses inSize bytes as block blockNo (an existing block or the next
// new one) and stores it at startPosition; returns the position after it.
// The block's entry changes only once the block is stored.
int64_t TZIXCompressedBLOBStream::InternalWriteBlock(int64_t blockNo, int64_t startPosition, const uint8_t* inBuf,
                                                     int32_t inSize) {
  TZIXCompressedStreamBlockHeader header{};
  TZIXHeapBuffer compressed;
  // Compression happens before anything is written, so a compression failure leaves the stream
  // unchanged.
  PrepareBufferForWriting(inBuf, inSize, header, compressed);
  SetStreamPosition(*FCompressedStream, startPosition, 10099);
  uint8_t bytes[CompressedStreamBlockHeaderSize];
  StoreCompressedStreamBlockHeader(bytes, header);
  SaveDataToStream(bytes, HeaderSize, *FCompressedStream, 10100);
  SaveDataToStream(compressed.get(), header.CompressedSize, *FCompressedStream, 10101);
  // blockNo equal to BlockCount() appends a block; a lower one replaces an existing entry.
  if (blockNo == BlockCount()) {
    FHeaders.AppendItem(header, startPosition);
  } else {
    FHeaders.Items[size_t(blockNo)] = header;
    FHeaders.Positions[size_t(blockNo)] = startPosition;
  }
  return startPosition + header.OffsetToNextHeader;
}

void TZIXCompressedBLOBStream::InternalWriteBeyondEOF() {
  int64_t position = FPosition;
  // SetSize extends with zeros through Write at FPosition == FUncompressedSize, which does not
  // come back here.
  SetSize(position);
  InternalSeek(position);
  if (FPosition != position)
    throw EZIXException(10091, CannotSetPosition, {position, FPosition, FUncompressedSize});
  if (FUncompressedSize != position)
    throw EZIXException(10092, InvalidStreamSize, {FUncompressedSize, position});
}

// Raw bytes go where the position is; the BLOB ends at the furthest byte
// written.
int64_t TZIXCompressedBLOBStream::WriteUncompressed(const void* buffer, int64_t count) {
  int64_t written = count > 0 ? FCompressedStream->Write(buffer, count) : 0;
  FPosition = FCompressedStream->Position() - FStartPosition;
  FUncompressedSize = std::max(FUncompressedSize, FPosition);
  FBLOBDescriptor.UncompressedSize = FUncompressedSize;
  CalculateRate();
  return written;
}

void TZIXCompressedBLOBStream::InternalSetSize(int64_t newSize) {
  if (newSize < 0)
    throw EZIXException(10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                        {newSize, FUncompressedSize, newSize - FUncompressedSize});
  if (!Compressed()) {
    // A raw BLOB simply resizes the underlying stream to StartPosition + newSize.
    FCompressedStream->SetSize(SaturatedSum(FStartPosition, newSize));
  } else if (newSize > FUncompressedSize) {
    InternalIncreaseSize(newSize);
  } else if (newSize < FUncompressedSize) {
    InternalDecreaseSize(newSize);
  }
  FUncompressedSize = newSize;
  FBLOBDescriptor.UncompressedSize = newSize;
  CalculateRate();
  // A position past the new end is pulled back to the end.
  if (FPosition > newSize) FPosition = newSize;
}

// Appends zeros through Write, block by block, and keeps the position.
void TZIXCompressedBLOBStream::InternalIncreaseSize(int64_t newSize) {
  int64_t extension = newSize - FUncompressedSize;
  if (extension <= 0)
    throw EZIXException(10098, "Invalid extension size. NewSize = %d, UncompressedSize = %d, ExtensionSize = %d",
                        {newSize, FUncompressedSize, extension});
  int64_t position = FPosition;
  // The position is moved to the end so that Write appends, and is restored afterwards.
  FPosition = FUncompressedSize;
  ZIXMemoryBlock zeros(std::min<int64_t>(extension, FBlockSize), true);
  while (extension > 0) {
    // For example, growing 1500000 to 3000000 with 1048576-byte blocks writes chunks of 1048576
    // and 451424, ending with block 2 holding 902848 bytes.
    int64_t chunk = std::min<int64_t>(extension, FBlockSize);
    int64_t written = Write(zeros.Data(), chunk);
    if (written != chunk)
      throw EZIXException(10097,
                          "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                          {FPosition, FUncompressedSize, chunk, written});
    extension -= chunk;
  }
  zeros.Free();
  FPosition = position;
}

// Keeps the blocks that hold the first newSize bytes; a block cut in the
// middle is recompressed and stored again as the last one, and the
// underlying stream ends after it. Cut at a block boundary, the stream
// keeps its length: what follows no longer belongs to the BLOB.
void TZIXCompressedBLOBStream::InternalDecreaseSize(int64_t newSize) {
  int64_t fullBlocks = newSize / FBlockSize;
  int32_t rest = int32_t(newSize % FBlockSize);
  // For example, newSize 2500000 gives two full blocks and a rest of 402848, so three blocks
  // remain.
  int64_t blockCount = fullBlocks + (rest > 0 ? 1 : 0);
  if (rest > 0) {
    TZIXCompressedStreamBlockHeader header{};
    TZIXHeapBuffer compressed;
    // The decompressed temporary lives until the end of this statement, long enough for its first
    // rest bytes to be compressed.
    PrepareBufferForWriting(LoadBlock(fullBlocks).get(), rest, header, compressed);
    int64_t start = FHeaders.Positions[size_t(fullBlocks)];
    FHeaders.SetSize(blockCount);
    FHeaders.Items[size_t(fullBlocks)] = header;
    FBLOBDescriptor.NumBlocks = blockCount;
    FUncompressedSize = newSize;
    // The underlying stream ends where the cut block starts, and its new header and data are
    // written there, so its position entry stays as it was.
    FCompressedStream->SetSize(start);
    int64_t streamSize = FCompressedStream->Size();
    if (streamSize != start) throw EZIXException(10093, InvalidStreamSize, {streamSize, start});
    SetStreamPosition(*FCompressedStream, start, 10094);
    uint8_t bytes[CompressedStreamBlockHeaderSize];
    StoreCompressedStreamBlockHeader(bytes, header);
    if (FCompressedStream->Write(bytes, HeaderSize) != HeaderSize) throw EZIXException(10095, "Error writing to stream");
    if (FCompressedStream->Write(compressed.get(), header.CompressedSize) != header.CompressedSize)
      throw EZIXException(10096, "Error writing to stream");
  } else {
    FHeaders.SetSize(blockCount);
    FBLOBDescriptor.NumBlocks = blockCount;
  }
}

int64_t TZIXCompressedBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd: base = FUncompressedSize; break;
    default: return FPosition;
  }
  int64_t target;
  // An offset that overflows returns -1 and leaves the position unchanged.
  if (__builtin_add_overflow(base, offset, &target)) return -1;
  return InternalSeek(target);
}

// A position before the start is the start, for raw BLOBs too: the bytes
// before StartPosition belong to something else.
int64_t TZIXCompressedBLOBStream::InternalSeek(int64_t pos) {
  if (pos <= 0) {
    pos = 0;
    // Going back to the start also resets the current block index.
    FCurrentHeader = 0;
  }
  if (Compressed()) {
    // Any nonnegative position is kept for a compressed BLOB, even past its end.
    FPosition = pos;
    return FPosition;
  }
  int64_t underlying;
  if (__builtin_add_overflow(FStartPosition, pos, &underlying)) return -1;
  // The raw position is whatever the underlying stream actually reached.
  FCompressedStream->SetPosition(underlying);
  FPosition = FCompressedStream->Position() - FStartPosition;
  return FPosition;
}

void TZIXCompressedBLOBStream::CalculateRate() {
  if (Compressed() && FUncompressedSize > 0) {
    FCompressedSize = 0;
    for (int64_t blockNo = 0; blockNo < BlockCount(); ++blockNo)
      FCompressedSize += FHeaders.Items[size_t(blockNo)].CompressedSize;
    // For example, 250000 compressed bytes for 1000000 uncompressed give a rate of 75.
    FCompressionRate = (1 - double(FCompressedSize) / double(FUncompressedSize)) * 100;
  } else {
    FCompressedSize = FUncompressedSize;
    FCompressionRate = 0;
  }
}

// This is the whole underlying stream, including any bytes before StartPosition and the block
// headers.
int64_t TZIXCompressedBLOBStream::GetCompressedSize() { return FCompressedStream->Size(); }

double TZIXCompressedBLOBStream::GetCompressionRate() {
  // The rate is recomputed from the headers on every call.
  CalculateRate();
  return FCompressionRate;
}
