/*
 * Streams for the engine: a base that copies whole streams chunk by chunk and reports progress, a
 * growing memory stream, a reader over a byte range, a file stream that reads and writes at its
 * own position through the platform's file handle, and a temporary stream that starts in memory
 * and moves to a temporary file once a write would pass its memory limit. A copy saves both
 * streams' positions and moves the data through LoadDataFromStream and SaveDataToStream, which
 * turn a short read or write into an EZIXException with the caller's error code. FinishCopy then
 * puts both positions back. Each stream keeps its own FPosition.
 */
#include "engine/values/ZIXStream.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/values/ZIXExcept.h"
#include "platform/os/OSError.h"
#include "platform/os/Paths.h"
#include "platform/os/Text.h"

namespace {

// Bits of a file stream's open mode that choose the access.
constexpr uint16_t FileAccessBits = 0x0003;
// Bits of a file stream's open mode that choose the sharing, shifted down
// they index FileShares.
constexpr uint16_t FileShareBits = 0x00F0;
// A mode whose share bits are 0x0020 gives index 2, DenyWrite. Indexes 5 to 15 fall outside
// FileShares and are refused by the file stream's constructor.
constexpr int FileShareShift = 4;
constexpr TFileShare FileShares[] = {TFileShare::DenyNone, TFileShare::Exclusive, TFileShare::DenyWrite,
                                     TFileShare::DenyRead, TFileShare::DenyNone};
// Prefix and suffix of the engine's temporary file names.
constexpr const char* TempFilePrefix = "ZIX";
constexpr const char* TempFileSuffix = ".tmp";

// base + offset, or false when the sum leaves the 64-bit range or is
// negative: no stream position lies there.
bool PositionAfter(int64_t base, int64_t offset, int64_t& position) {
  // Base INT64_MAX with offset 1 fails on overflow. Base 10 with offset -20 gives -10, which is
  // refused as negative.
  if (__builtin_add_overflow(base, offset, &position)) return false;
  return position >= 0;
}

// The position a seek of a stream at position, of size bytes, goes to;
// false when a 64-bit position cannot hold it. An unknown origin stays.
bool SeekTarget(int64_t position, int64_t size, int64_t offset, TSeekOrigin origin, int64_t& target) {
  // Unlike PositionAfter, a negative target is accepted here. The memory and byte streams then
  // read and write nothing until a later seek moves them back.
  switch (origin) {
    case soBeginning: target = offset; return true;
    case soCurrent: return !__builtin_add_overflow(position, offset, &target);
    case soEnd: return !__builtin_add_overflow(size, offset, &target);
    default: target = position; return true;
  }
}

// The part of a copy that is done, 0 to 100.
double Percent(int64_t done, int64_t total) { return total > 0 ? double(done) / double(total) * 100 : 100; }

}  // namespace

// ---- TZIXStream ------------------------------------------------------------

void TZIXStream::SaveToStream(TZIXStream& stream) {
  // Refused before either stream's position changes.
  if (FBlockSize == 0) throw EZIXException(10418, "Stream block size = 0 is not allowed");
  int64_t oldPosition = Position();
  int64_t oldStreamPosition = stream.Position();
  // All of this stream is copied from its start, whatever its position, into stream at that
  // stream's current position.
  SetStreamPosition(*this, 0, 10146);
  DoOnProgress(0);
  int64_t size = Size();
  // With size 0 no chunk is copied, and progress goes straight from 0 to 100.
  CopyInChunks(*this, stream, size, 10146, 10147, [size](int64_t copied) { return Percent(copied, size); });
  FinishCopy(stream, oldPosition, oldStreamPosition);
}

void TZIXStream::LoadFromStream(TZIXStream& stream) { LoadFromStreamWithPosition(stream, 0, stream.Size()); }

void TZIXStream::LoadFromStreamWithPosition(TZIXStream& stream, int64_t fromPosition, int64_t streamSize) {
  if (FBlockSize == 0) throw EZIXException(10419, "Stream block size = 0 is not allowed");
  int64_t end;
  // Only the sum is checked here. A range past the source's end fails at the first short chunk
  // read, with error 10148.
  if (fromPosition < 0 || streamSize < 0 || !PositionAfter(fromPosition, streamSize, end))
    throw EZIXException(10148, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {fromPosition, stream.Size(), streamSize, int64_t(0)});
  int64_t oldPosition = Position();
  int64_t oldStreamPosition = stream.Position();
  SetStreamPosition(stream, fromPosition, 10148);
  // This stream is emptied first, so afterwards it holds exactly the copied bytes. If the copy
  // fails, it keeps the bytes copied so far and neither position is put back.
  SetSize(0);
  SetPosition(0);
  DoOnProgress(0);
  int64_t sourceSize = stream.Size();
  CopyInChunks(stream, *this, streamSize, 10148, 10149,
               [=](int64_t copied) { return Percent(fromPosition + copied, sourceSize); });
  FinishCopy(stream, oldPosition, oldStreamPosition);
}

// One buffer of FBlockSize is reused for every chunk, and each chunk is read whole before it is
// written. Count 10000 with block size 4096 copies 4096, 4096 and then 1808 bytes, with a progress
// report after each.
void TZIXStream::CopyInChunks(TStream& source, TStream& target, int64_t count, int32_t readError,
                              int32_t writeError, const std::function<double(int64_t)>& percentAfter) {
  ZIXMemoryBlock chunkBuffer(FBlockSize);
  for (int64_t copied = 0; copied < count;) {
    int64_t chunk = std::min<int64_t>(FBlockSize, count - copied);
    LoadDataFromStream(chunkBuffer.Data(), chunk, source, readError);
    SaveDataToStream(chunkBuffer.Data(), chunk, target, writeError);
    copied += chunk;
    DoOnProgress(percentAfter(copied));
  }
  // Freed here rather than by the destructor, so that an overrun of the buffer is reported; the
  // destructor would swallow it.
  chunkBuffer.Free();
}

void TZIXStream::FinishCopy(TStream& other, int64_t ownPosition, int64_t otherPosition) {
  SetPosition(ownPosition);
  other.SetPosition(otherPosition);
  // Sent even when no chunk was copied, so a listener always sees the copy end.
  DoOnProgress(100);
}

void TZIXStream::LoadFromFile(const std::u16string& fileName) {
  // The file's whole content replaces this stream's content; other writers are denied while it is
  // read.
  TZIXFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

void TZIXStream::SaveToFile(const std::u16string& fileName) {
  // A mode of exactly fmCreate takes the constructor's create path, which opens the new file with
  // exclusive sharing.
  TZIXFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

void TZIXStream::DoOnProgress(double percent) {
  if (FOnProgress) FOnProgress(*this, percent);
}

// ---- TZIXMemoryStream ------------------------------------------------------

TZIXMemoryStream::TZIXMemoryStream(void* buffer, int64_t defaultAllocatedSize) {
  // The size is read before the block is adopted, so a pointer the memory manager refuses (30005)
  // is never owned. The adopted block's whole size becomes the stream's size.
  if (buffer) {
    FBufferSize = MemoryManager.GetMemoryBufferSize(buffer);
    FAllocatedBufferSize = FBufferSize;
    FBuffer = ZIXMemoryBlock(buffer);
  } else if (defaultAllocatedSize > 0) {
    FBuffer = ZIXMemoryBlock(defaultAllocatedSize);
    FAllocatedBufferSize = defaultAllocatedSize;
  }
}

void TZIXMemoryStream::InternalSetSize(int64_t newSize) {
  // A size of zero or less frees the buffer. Shrinking to a positive size keeps the block and its
  // capacity.
  if (newSize <= 0) {
    FBufferSize = 0;
    FAllocatedBufferSize = 0;
    FBuffer.Free();
  } else {
    if (FAllocatedBufferSize == 0) {
      FBuffer = ZIXMemoryBlock(newSize);
      FAllocatedBufferSize = newSize;
    } else if (FAllocatedBufferSize < newSize) {
      // Twice the size, capped at the largest block; a size past that is
      // asked for as it is, and the memory manager refuses it.
      int64_t capacity = newSize > ZIXMaxMemoryBlockSize / 2 ? std::max(newSize, ZIXMaxMemoryBlockSize)
                                                              : 2 * newSize;
      MemoryManager.ReallocMem(FBuffer.Pointer(), capacity);
      FAllocatedBufferSize = capacity;
    }
    // Bytes the stream did not hold before are zero, never stale or
    // uninitialised memory.
    if (newSize > FBufferSize) std::memset(FBuffer.Data() + FBufferSize, 0, size_t(newSize - FBufferSize));
    FBufferSize = newSize;
  }
  // A stream at position 500 that is cut to 100 bytes ends at 100.
  if (FPosition > FBufferSize) FPosition = FBufferSize;
}

int64_t TZIXMemoryStream::Read(void* buffer, int64_t count) {
  // At or past the end, or before the start, nothing is copied and 0 is returned.
  if (FPosition < 0 || FPosition >= FBufferSize || count < 1) return 0;
  int64_t moved = std::min(count, FBufferSize - FPosition);
  std::memcpy(buffer, FBuffer.Data() + FPosition, size_t(moved));
  FPosition += moved;
  return moved;
}

int64_t TZIXMemoryStream::Write(const void* buffer, int64_t count) {
  int64_t end;
  if (count < 1 || FPosition < 0 || !PositionAfter(FPosition, count, end)) return 0;
  // Writing past the end grows the stream with zeros. A stream of 10 bytes at position 20 that
  // writes 5 bytes becomes 25 bytes long, with bytes 10 to 19 zero.
  if (end > FBufferSize) InternalSetSize(end);
  std::memcpy(FBuffer.Data() + FPosition, buffer, size_t(count));
  FPosition = end;
  return count;
}

int64_t TZIXMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target;
  // On overflow the position is unchanged and -1 is returned. A target before the start or past
  // the end is kept as it is.
  if (!SeekTarget(FPosition, FBufferSize, offset, origin, target)) return -1;
  FPosition = target;
  return FPosition;
}

// ---- TZIXByteReadStream ----------------------------------------------------

int64_t TZIXByteReadStream::Read(void* buffer, int64_t count) {
  if (FPosition < 0 || FPosition >= FSize || count < 1) return 0;
  int64_t moved = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FBytes + FPosition, size_t(moved));
  FPosition += moved;
  return moved;
}

int64_t TZIXByteReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target;
  if (!SeekTarget(FPosition, FSize, offset, origin, target)) return -1;
  FPosition = target;
  return FPosition;
}

// ---- TZIXFileStream --------------------------------------------------------

TZIXFileStream::TZIXFileStream(const std::u16string& fileName, uint16_t mode, bool isTemporary)
    : FFileName(fileName), FMode(mode), FIsTemporary(isTemporary) {
  FBlockSize = DefaultFileBlockSize;
  // Only a mode exactly equal to fmCreate creates a file. Any other mode is split into access and
  // share bits and opens an existing file.
  if (mode == fmCreate) {
    InternalFileCreate(fileName);
    return;
  }
  static constexpr TFileAccess Accesses[] = {TFileAccess::ReadOnly, TFileAccess::WriteOnly,
                                             TFileAccess::ReadWrite};
  auto cannotOpen = [&] {
    return EZIXException(10105, "Cannot open file. FileName = %s, Mode = %d", {fileName, int32_t(mode)});
  };
  uint16_t access = mode & FileAccessBits;
  uint16_t share = (mode & FileShareBits) >> FileShareShift;
  // Accesses has three entries, so access bits of 3 are refused, as is a share index above 4.
  if (access >= std::size(Accesses) || share >= std::size(FileShares)) throw cannotOpen();
  try {
    FHandle = FileSystem().OpenFile(NativePath(fileName), Accesses[access], FileShares[share]);
  } catch (const EOSError&) {
    // An OS failure becomes error 10105 with the name and mode; any other exception passes through
    // unchanged.
    throw cannotOpen();
  }
}

void TZIXFileStream::InternalFileCreate(const std::u16string& fileName) {
  try {
    FHandle = FileSystem().CreateFile(NativePath(fileName), FIsTemporary, TFileShare::Exclusive);
  } catch (const EOSError&) {
    throw EZIXException(10104, "Cannot create file. FileName = %s", {fileName});
  }
}

int64_t TZIXFileStream::Read(void* buffer, int64_t count) {
  if (count < 1) return 0;
  try {
    // Each read names its file offset explicitly, so the handle's own offset plays no part. On an
    // OS failure the method returns 0, and a short read is then reported by the caller, for
    // example LoadDataFromStream.
    int64_t moved = FHandle->Read(buffer, count, FPosition);
    FPosition += moved;
    return moved;
  } catch (const EOSError&) {
    return 0;
  }
}

int64_t TZIXFileStream::Write(const void* buffer, int64_t count) {
  if (count < 1) return 0;
  try {
    FHandle->Write(buffer, count, FPosition);
    // A write that returns without failing is counted as complete, and the position moves by the
    // full count.
    FPosition += count;
    return count;
  } catch (const EOSError&) {
    return 0;
  }
}

// Unlike the memory streams, this seek refuses a negative target and an unknown origin. Both
// return -1 and leave the position as it is.
int64_t TZIXFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base;
  switch (origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd:
      try {
        base = FHandle->GetSize();
      } catch (const EOSError&) {
        return -1;
      }
      break;
    default: return -1;
  }
  int64_t target;
  if (!PositionAfter(base, offset, target)) return -1;
  FPosition = target;
  return FPosition;
}

void TZIXFileStream::InternalSetSize(int64_t newSize) {
  int64_t oldPosition = FPosition;
  FHandle->SetSize(newSize);
  // A position past the new end is pulled back to it. OS errors from SetSize propagate to the
  // caller.
  FPosition = std::min(oldPosition, newSize);
}

// ---- TZIXTemporaryStream ---------------------------------------------------

TZIXTemporaryStream::TZIXTemporaryStream(bool disableTempFiles)
    : FMemoryStream(std::make_unique<TZIXMemoryStream>()), FDisableTempFiles(disableTempFiles) {
  FBlockSize = DefaultTemporaryBlockSize;
}

TZIXStream& TZIXTemporaryStream::Current() {
  // Only one of the two streams exists at a time: MoveToFile releases the memory stream once the
  // file holds the data.
  if (FInMemory) return *FMemoryStream;
  return *FFileStream;
}

int64_t TZIXTemporaryStream::Write(const void* buffer, int64_t count) {
  // After the move, every write goes straight to the file.
  if (!FInMemory) return FFileStream->Write(buffer, count);
  // Nothing is written before the start; the data must not move for it.
  if (FMemoryStream->Position() < 0) return 0;
  // The stream's size after the write: a write past the end counts from
  // its position, so that a seek far ahead cannot keep the data in memory.
  int64_t writeStart = std::max(FMemoryStream->Size(), FMemoryStream->Position());
  // With a limit of 1000 and 800 bytes held, a write of 300 exceeds the 200 bytes of room and
  // triggers the move. A stream already past the limit has no room left, so any write moves it.
  // With temporary files disabled, the data stay in memory whatever their size.
  if (!FDisableTempFiles && count > FMemoryLimit - std::min(writeStart, FMemoryLimit)) MoveToFile();
  return Current().Write(buffer, count);
}

void TZIXTemporaryStream::MoveToFile() {
  std::u16string fileName;
  std::unique_ptr<TZIXFileStream> file = CreateTemporaryFileStream(fileName);
  // Until the copy is complete the data stay in memory, so a failed move
  // loses nothing and leaves the position where it was.
  int64_t position = FMemoryStream->Position();
  try {
    // LoadFromStream copies the memory stream from its start and, when it succeeds, puts the
    // memory stream's position back itself. The catch does the same when the copy fails.
    file->LoadFromStream(*FMemoryStream);
  } catch (...) {
    FMemoryStream->SetPosition(position);
    throw;
  }
  file->SetPosition(position);
  FFileName = fileName;
  FFileStream = std::move(file);
  // The memory is freed only after the file stream is in place.
  FMemoryStream.reset();
  FInMemory = false;
}

// ---- Unit routines ---------------------------------------------------------

std::unique_ptr<TZIXFileStream> CreateTemporaryFileStream(std::u16string& fileName) {
  // The name is empty when the platform could not make one; creating the file under it then fails,
  // and no file is deleted.
  fileName = GetTempFileName();
  try {
    return std::make_unique<TZIXFileStream>(fileName, fmCreate, true);
  } catch (...) {
    // The file that made the name unique is not needed any more.
    try {
      // A failed delete is ignored so that the original exception is the one rethrown.
      if (!fileName.empty()) FileSystem().DeleteFile(NativePath(fileName));
    } catch (const EOSError&) {
    }
    throw;
  }
}

std::u16string GetTempFileName() {
  try {
    // The platform's UTF-8 name is converted to the engine's UTF-16 form.
    return Utf8ToWide(FileSystem().CreateTemporaryFileName(TempFilePrefix, TempFileSuffix));
  } catch (const EOSError&) {
    return std::u16string();
  }
}

void SaveDataToStream(const void* data, int64_t dataSize, TStream& stream, int32_t errorCode) {
  // The position is taken before the write so that the error message shows where the write
  // started.
  int64_t position = stream.Position();
  int64_t written = stream.Write(data, dataSize);
  if (written != dataSize)
    throw EZIXException(errorCode,
                        "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                        {position, stream.Size(), dataSize, written});
}

void LoadDataFromStream(void* data, int64_t dataSize, TStream& stream, int32_t errorCode) {
  int64_t position = stream.Position();
  int64_t read = stream.Read(data, dataSize);
  if (read != dataSize)
    throw EZIXException(errorCode,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {position, stream.Size(), dataSize, read});
}

void SetStreamPosition(TStream& stream, int64_t newPosition, int32_t errorCode) {
  int64_t oldPosition = stream.Position();
  stream.SetPosition(newPosition);
  // The position is read back, so a position the stream did not reach is reported with errorCode,
  // together with the old position and the size.
  if (stream.Position() != newPosition)
    throw EZIXException(errorCode, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {newPosition, oldPosition, stream.Size()});
}
