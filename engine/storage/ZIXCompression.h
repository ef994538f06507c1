// The engine's streams.
//
// TZIXStream is the base of every stream the engine moves bytes through:
// the growable memory buffer TZIXMemoryStream, the file TZIXFileStream, and
// TZIXTemporaryStream, which holds a BLOB while it is read or written: in
// memory up to DefaultTemporaryLimit bytes, then in a temporary file that
// vanishes with the stream. SaveDataToStream, LoadDataFromStream and
// SetStreamPosition read, write or seek on any stream and raise the
// caller's native error code when the stream does less than asked; every
// serialiser of the engine stores its fields through them.
//
// Read and Write of the concrete streams never raise for a short transfer:
// they return the bytes moved, and the routines and copy loops here turn a
// short count into the engine's error. Sizes, capacities and positions are
// 64-bit, and no size computation can overflow.
//
// A stream carries a lock for a caller that shares it; the engine itself
// uses each stream under the lock of the table that owns it.
//
// The unit also compresses whole buffers: BLOB blocks and the engine's
// internal files go through one pair of routines that pick the back end by
// algorithm (zlib, bzip2 or the engine's PPM compressor) and report success
// as a boolean: a back end that raises never gets past them. The
// compression mode (0..9) is handed to the back end unchanged as its level.
// Stored data depends on the back ends' parameters and on CRC32, so neither
// may change.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/storage/ZIXErrorText.h"
#include "engine/storage/ZIXHeapBuffer.h"
#include "engine/storage/ZIXMemory.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXTypes.h"
#include "platform/os/File.h"
#include "platform/os/Stream.h"

// Chunk size of a new TZIXStream and TZIXMemoryStream.
constexpr int32_t DefaultMemoryBlockSize = 102400;
// Chunk size of a new TZIXFileStream.
constexpr int32_t DefaultFileBlockSize = 102400;
// Chunk size of a new TZIXTemporaryStream.
constexpr int32_t DefaultTemporaryBlockSize = 102400;
// Bytes a TZIXTemporaryStream keeps in memory before it moves to a file.
constexpr int64_t DefaultTemporaryLimit = 1048576;
// Uncompressed bytes of one compressed BLOB block in compression mode 0;
// also the BLOB block size of a new field definition.
constexpr int32_t DefaultBLOBBlockSize = 102400;
// Uncompressed bytes of one compressed BLOB block in modes 1 to 3.
constexpr int32_t BlockSizeForFastest = 524288;
// Uncompressed bytes of one compressed BLOB block in modes 4 to 6.
constexpr int32_t BlockSizeForNormal = 1048576;
// Uncompressed bytes of one compressed BLOB block in modes 7 and above.
constexpr int32_t BlockSizeForMax = 1572864;

// Open modes of TZIXFileStream. The low two bits choose the access, the
// next four what other handles of the file may do meanwhile (TFileShare);
// no share bits leave others free. A created file is opened exclusively.
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;
// Creates the file anew, read-write.
constexpr uint16_t fmCreate = 0xFF00;

class TZIXStream : public TStream {
 public:
  // Receives the stream and how much of a copy is done, 0 to 100.
  using TProgressEvent = std::function<void(TZIXStream& stream, double percent)>;

  TZIXStream() = default;

  // Copies the whole content to Stream at Stream's position, in chunks of
  // FBlockSize bytes; both positions are kept.
  void SaveToStream(TZIXStream& stream);
  // Replaces the content by the whole of Stream.
  void LoadFromStream(TZIXStream& stream);
  // Replaces the content by streamSize bytes of Stream from fromPosition.
  void LoadFromStreamWithPosition(TZIXStream& stream, int64_t fromPosition, int64_t streamSize);
  void LoadFromFile(const std::u16string& fileName);
  void SaveToFile(const std::u16string& fileName);
  void DoOnProgress(double percent);

  virtual void Lock() { FCSect.lock(); }
  virtual void Unlock() { FCSect.unlock(); }

  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t blockSize) { FBlockSize = blockSize; }
  bool Modified() const { return FModified; }
  void SetModified(bool modified) { FModified = modified; }
  void SetOnProgress(TProgressEvent onProgress) { FOnProgress = std::move(onProgress); }

 protected:
  // Moves count bytes from source to target, each at its position, through
  // one chunk buffer of FBlockSize bytes; a short move raises readError or
  // writeError. Reports percentAfter(bytes copied) after each chunk.
  void CopyInChunks(TStream& source, TStream& target, int64_t count, int32_t readError, int32_t writeError,
                    const std::function<double(int64_t)>& percentAfter);
  // Puts both streams back at their positions and reports the copy done.
  void FinishCopy(TStream& other, int64_t ownPosition, int64_t otherPosition);

  std::recursive_mutex FCSect;
  int32_t FBlockSize = DefaultMemoryBlockSize;
  TProgressEvent FOnProgress;
  bool FModified = false;
};

// A stream in one block of the engine memory manager. The capacity grows
// to twice the requested size, so that many small writes reallocate only
// logarithmically often; it shrinks only to nothing. Bytes between the old
// end and a new, larger size read as zero.
class TZIXMemoryStream : public TZIXStream {
 public:
  // With a buffer (a block of MemoryManager) the stream takes it over as
  // its content; else, with a non-zero defaultAllocatedSize, it starts
  // empty with that capacity; else with no block.
  explicit TZIXMemoryStream(void* buffer = nullptr, int64_t defaultAllocatedSize = 0);
  ~TZIXMemoryStream() override = default;

  void SetSize(int64_t newSize) override { InternalSetSize(newSize); }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // The position may lie past the end (a write there grows the stream) or
  // before the start (reads and writes there move nothing); a seek whose
  // target a 64-bit position cannot hold returns -1 and moves nothing.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // The content, valid until the next change of size.
  const uint8_t* Buffer() const { return FBuffer.Data(); }
  int64_t AllocatedBufferSize() const { return FAllocatedBufferSize; }

 private:
  void InternalSetSize(int64_t newSize);

  ZIXMemoryBlock FBuffer;
  int64_t FBufferSize = 0;
  int64_t FAllocatedBufferSize = 0;
  int64_t FPosition = 0;
};

// A stream on a file, opened through the current TFileSystem. A failure of
// the system in Read or Write moves nothing and returns 0.
class TZIXFileStream : public TZIXStream {
 public:
  // Mode fmCreate creates the file, any other mode opens an existing one.
  // A temporary file is gone as soon as the stream is freed (and no other
  // program can open it meanwhile).
  TZIXFileStream(const std::u16string& fileName, uint16_t mode, bool isTemporary = false);
  ~TZIXFileStream() override = default;

  // A failure of the system raises EOSError.
  void SetSize(int64_t newSize) override { InternalSetSize(newSize); }
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Returns -1 and keeps the position for a target before the start.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  const std::u16string& FileName() const { return FFileName; }

 private:
  void InternalFileCreate(const std::u16string& fileName);
  void InternalSetSize(int64_t newSize);

  std::unique_ptr<TFile> FHandle;
  std::u16string FFileName;
  uint16_t FMode;
  bool FIsTemporary;
  int64_t FPosition = 0;
};

// A stream that starts in memory and moves itself into a temporary file
// when a write would take it past FMemoryLimit bytes. It never moves back.
class TZIXTemporaryStream : public TZIXStream {
 public:
  // With disableTempFiles the stream stays in memory however large it grows.
  explicit TZIXTemporaryStream(bool disableTempFiles = false);
  ~TZIXTemporaryStream() override = default;

  void SetSize(int64_t newSize) override { Current().SetSize(newSize); }
  int64_t Read(void* buffer, int64_t count) override { return Current().Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return Current().Seek(offset, origin); }

  bool InMemory() const { return FInMemory; }
  // The temporary file's name once there is one.
  const std::u16string& FileName() const { return FFileName; }

 private:
  TZIXStream& Current();
  void MoveToFile();

  int64_t FMemoryLimit = DefaultTemporaryLimit;
  std::unique_ptr<TZIXMemoryStream> FMemoryStream;
  std::unique_ptr<TZIXFileStream> FFileStream;
  std::u16string FFileName;
  bool FInMemory = true;
  bool FDisableTempFiles;
};

// A new empty file of a unique name "ZIX" + six characters + ".tmp" in the
// temporary folder; empty when none can be made.
std::u16string GetTempFileName();

// Writes dataSize bytes; a short write raises errorCode.
void SaveDataToStream(const void* data, int64_t dataSize, TStream& stream, int32_t errorCode);
// Reads dataSize bytes; a short read raises errorCode.
void LoadDataFromStream(void* data, int64_t dataSize, TStream& stream, int32_t errorCode);
// Sets the position and reads it back; a different result raises errorCode.
void SetStreamPosition(TStream& stream, int64_t newPosition, int32_t errorCode);

// ---- Buffer compression ----------------------------------------------------

// Stored in one byte beside the data it describes; the values never change.
enum TZIXCompressionAlgorithm : uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

// The algorithm names of SQL (column option BLOBCOMPRESSIONALGORITHM) and of
// exported table definitions, indexed by the algorithm.
inline constexpr std::array<std::string_view, 4> ZIXCompressionAlgorithmNames = {"NONE", "ZLIB",
                                                                                 "BZIP", "PPM"};

// Text of the last zlib failure seen by the dispatch routines; empty at
// start.
extern TZIXErrorText CompressionLastError;

// Compresses InSize bytes. True when OutBuf holds OutSize > 0 compressed
// bytes; otherwise OutBuf is empty and OutSize 0. acaNone and an empty or
// negative input give false without calling a back end.
bool ZIXInternalCompressBuffer(TZIXCompressionAlgorithm CompressionAlgorithm, uint8_t CompressionMode,
                               const void* InBuf, int32_t InSize, TZIXHeapBuffer& OutBuf,
                               int32_t& OutSize);

// Decompresses InSize bytes. On entry OutSize is the expected decompressed
// size (the first buffer size tried by zlib and bzip2, the exact size for
// PPM). True when OutBuf holds OutSize > 0 bytes; otherwise OutBuf is empty
// and OutSize 0.
bool ZIXInternalDecompressBuffer(TZIXCompressionAlgorithm CompressionAlgorithm, const void* InBuf,
                                 int32_t InSize, TZIXHeapBuffer& OutBuf, int32_t& OutSize);

std::string ZIXCompressionGetLastError();

// The algorithm whose name equals Name upper-cased; acaNone for any other
// name.
TZIXCompressionAlgorithm GetCompressionAlgorithm(std::string_view Name);

// The engine's checksum: the reflected CRC-32 table (polynomial 0xEDB88320)
// without the usual initial and final complement, continued from CRC. Every
// caller starts from 0; "abc" then gives 0xCA6598D0.
uint32_t CRC32(uint32_t CRC, const void* Data, uint32_t DataSize);

// ---- Compressed BLOB stream ------------------------------------------------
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
