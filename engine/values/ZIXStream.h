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
// Compressing buffers and the compressed BLOB stream belong to the storage
// layer: engine/storage/codec/ZIXCompression.h and engine/storage/codec/ZIXBlobStream.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/values/ZIXMemory.h"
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

// A stream that reads bytes it does not own, which outlive it: the rest of
// a table's kept metadata is read so at every open, without a copy. Writes
// and size changes move nothing, as the bytes are their owner's. Seeks go
// as TZIXMemoryStream's do.
class TZIXByteReadStream final : public TStream {
 public:
  TZIXByteReadStream(const uint8_t* bytes, int64_t size) : FBytes(bytes), FSize(size) {}

  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t) override {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  const uint8_t* FBytes;
  int64_t FSize;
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

// A new temporary file in the temporary folder, gone when the stream is
// freed; fileName receives its name. A file that cannot be made raises the
// file stream's 10104 and leaves no file behind.
std::unique_ptr<TZIXFileStream> CreateTemporaryFileStream(std::u16string& fileName);

// Writes dataSize bytes; a short write raises errorCode.
void SaveDataToStream(const void* data, int64_t dataSize, TStream& stream, int32_t errorCode);
// Reads dataSize bytes; a short read raises errorCode.
void LoadDataFromStream(void* data, int64_t dataSize, TStream& stream, int32_t errorCode);
// Sets the position and reads it back; a different result raises errorCode.
void SetStreamPosition(TStream& stream, int64_t newPosition, int32_t errorCode);
