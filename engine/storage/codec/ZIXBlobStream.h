// The compressed BLOB stream.
//
// A BLOB is kept inside an underlying stream as a run of independently
// compressed blocks from a start position, each behind a 20-byte header with
// its sizes and the CRC32 of its uncompressed bytes; the 32-byte descriptor,
// which the table store keeps beside the record, says where the run starts,
// how many blocks it has, how large the BLOB is and how it is compressed.
// Every block but the last holds exactly BlockSize uncompressed bytes, the
// last 1 to BlockSize. With acaNone the BLOB's bytes lie in the underlying
// stream as they are, without headers. Stored BLOBs must stay readable, so
// the layout never changes.
//
// The streams it builds on are in engine/values/ZIXStream.h, the buffer
// compression it calls in engine/storage/codec/ZIXCompression.h.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/storage/codec/ZIXHeapBuffer.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXTypes.h"

// Uncompressed bytes of one compressed BLOB block in modes 1 to 3.
constexpr int32_t BlockSizeForFastest = 524288;
// Uncompressed bytes of one compressed BLOB block in modes 4 to 6.
constexpr int32_t BlockSizeForNormal = 1048576;
// Uncompressed bytes of one compressed BLOB block in modes 7 and above.
constexpr int32_t BlockSizeForMax = 1572864;

// Bytes of the stored BLOB descriptor.
constexpr int32_t BLOBDescriptorSize = 32;
// Bytes of the stored header before each compressed block.
constexpr int32_t CompressedStreamBlockHeaderSize = 20;

#pragma pack(push, 1)
// Stored little-endian, field by field (StoreBLOBDescriptor): BlockSize at
// 0, NumBlocks at 4, UncompressedSize at 12, StartPosition at 20,
// CompressionAlgorithm at 28, CompressionMode at 29, 2 unused bytes at 30.
struct TZIXBLOBDescriptor {
  int32_t BlockSize;             // uncompressed bytes per block
  int64_t NumBlocks;
  int64_t UncompressedSize;      // the BLOB's size
  int64_t StartPosition;         // of the first header (or raw byte) in the underlying stream
  TZIXCompressionAlgorithm CompressionAlgorithm;
  uint8_t CompressionMode;       // 0..9, the back end's level
  uint16_t Reserved;
};
#pragma pack(pop)
static_assert(sizeof(TZIXBLOBDescriptor) == BLOBDescriptorSize);

TZIXBLOBDescriptor LoadBLOBDescriptor(const void* at);
void StoreBLOBDescriptor(void* at, const TZIXBLOBDescriptor& descriptor);
// The block header (TZIXCompressedStreamBlockHeader) is stored as
// CompressedSize at 0, UncompressedSize at 4, Crc32 at 8 and
// OffsetToNextHeader (always 20 + CompressedSize) at 12.
TZIXCompressedStreamBlockHeader LoadCompressedStreamBlockHeader(const void* at);
void StoreCompressedStreamBlockHeader(void* at, const TZIXCompressedStreamBlockHeader& header);

// Presents a BLOB as an ordinary uncompressed stream over its stored form.
//
// Compressed BLOBs grow only at their end: a write inside the BLOB writes
// nothing and returns 0 (callers truncate first); a write past the end
// fills the gap with zeros. Appending rewrites only the last, partial block;
// a read decompresses just the blocks that hold the bytes asked for, each
// time anew. SetSize truncates (recompressing the new last block) or
// extends with zeros and keeps the position unless it lies past the new end.
//
// A stored BLOB is checked when it is opened: the descriptor's counts, each
// header's sizes against the block size and the stream's length. Each block
// is checked again when it is read: its decompressed size and its CRC32.
// Any damage raises the engine's error; with repair, a BLOB whose stream
// ends early (or runs into a damaged header) opens with the whole blocks
// before that point, and the descriptor copy says so.
//
// The stream does not own the underlying stream; it moves that stream's
// position as it works.
class TZIXCompressedBLOBStream : public TZIXStream {
 public:
  // With toCreate a new, empty BLOB starts at the descriptor's
  // StartPosition (a BlockSize of 0 is chosen by the compression mode);
  // otherwise the stored BLOB there is opened.
  TZIXCompressedBLOBStream(TZIXStream& stream, const TZIXBLOBDescriptor& blobDescriptor, bool toCreate,
                           bool toRepair);
  ~TZIXCompressedBLOBStream() override = default;

  void SetSize(int64_t newSize) override { InternalSetSize(newSize); }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Positions count uncompressed bytes; a target before the start gives 0,
  // one past the end is kept (a read there gives nothing, a write fills the
  // gap with zeros).
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // The size of the underlying stream.
  int64_t GetCompressedSize();
  // The percentage saved: (1 - compressed / uncompressed) * 100.
  double GetCompressionRate();
  // The descriptor as it stands after the last change: what the table
  // store keeps beside the record.
  const TZIXBLOBDescriptor& BLOBDescriptor() const { return FBLOBDescriptor; }
  const TZIXCompressedStreamBlockHeadersArray& Headers() const { return FHeaders; }

 private:
  bool Compressed() const { return FCompressionAlgorithm != acaNone; }
  int64_t BlockCount() const { return FHeaders.ItemCount; }
  void CheckDescriptor(bool toCreate) const;
  void InternalCreate(bool toCreate);
  void OpenUncompressed(bool toCreate);
  static int32_t InternalGetBlockSize(uint8_t compressionMode);
  void LoadHeaders();
  std::optional<EZIXException> ReadHeader(int64_t blockNo, int64_t streamSize,
                                          TZIXCompressedStreamBlockHeader& header);
  void CutHeaders(int64_t blockCount);
  TZIXHeapBuffer LoadBlock(int64_t blockNo);
  int64_t ReadUncompressed(void* buffer, int64_t count);
  int64_t WriteUncompressed(const void* buffer, int64_t count);
  int64_t AppendToLastBlock(const uint8_t* data, int64_t count);
  void BlockWritten(int64_t n);
  int64_t InternalWritePrepare();
  void PrepareBufferForWriting(const uint8_t* inBuf, int32_t inSize, TZIXCompressedStreamBlockHeader& header,
                               TZIXHeapBuffer& outBuf);
  int64_t InternalWriteBlock(int64_t blockNo, int64_t startPosition, const uint8_t* inBuf, int32_t inSize);
  void InternalWriteBeyondEOF();
  void InternalSetSize(int64_t newSize);
  void InternalIncreaseSize(int64_t newSize);
  void InternalDecreaseSize(int64_t newSize);
  int64_t InternalSeek(int64_t pos);
  void CalculateRate();

  bool FRepair;
  TZIXCompressedStreamBlockHeadersArray FHeaders;
  int64_t FUncompressedSize = 0;
  int64_t FCompressedSize = 0;
  int64_t FStartPosition = 0;
  int64_t FCurrentHeader = 0;
  int64_t FPosition = 0;
  uint8_t FCompressionMode;
  TZIXCompressionAlgorithm FCompressionAlgorithm;
  double FCompressionRate = 0;
  TZIXStream* FCompressedStream;
  TZIXBLOBDescriptor FBLOBDescriptor;
};
