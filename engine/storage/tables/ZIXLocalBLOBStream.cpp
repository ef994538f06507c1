/*
 * Builds local BLOB streams, each a compressed BLOB stream over a raw stream, and refuses writes
 * on read-only streams. CreateLocalBLOBStream fills a descriptor from the field definition and,
 * when given, the stored block count and uncompressed size. It then rewinds the raw stream, builds
 * the compressed stream over it and hands both to the constructor, which takes ownership. Write
 * and SetSize check the open mode and then forward to the compressed stream.
 */
#include "engine/storage/tables/ZIXLocalBLOBStream.h"

#include "engine/values/ZIXExcept.h"

TZIXLocalBLOBStream::TZIXLocalBLOBStream(std::unique_ptr<TZIXStream> rawStream,
                                         std::unique_ptr<TZIXCompressedBLOBStream> temporaryStream,
                                         TZIXCursor* cursor, TZIXBLOBOpenMode openMode, int32_t fieldNo)
    : FOpenMode(openMode),
      FRawStream(std::move(rawStream)),
      FTemporaryStream(std::move(temporaryStream)),
      FFieldNo(fieldNo),
      FCursor(cursor) {
  // Both members are already constructed here, so on this exception their destructors release
  // whatever was passed in.
  if (!FRawStream || !FTemporaryStream) throw EZIXException(10569, "Nil pointer occured");
}

TZIXLocalBLOBStream::~TZIXLocalBLOBStream() { FTemporaryStream.reset(); }

int64_t TZIXLocalBLOBStream::Write(const void* buffer, int64_t count) {
  // Only writes and size changes are checked; Read and Seek pass through in any mode.
  if (FOpenMode == bomRead) throw EZIXException(10115, "Cannot write to read only stream");
  return FTemporaryStream->Write(buffer, count);
}

void TZIXLocalBLOBStream::SetSize(int64_t newSize) {
  if (FOpenMode == bomRead) throw EZIXException(10116, "Cannot write to read only stream");
  FTemporaryStream->SetSize(newSize);
}

std::unique_ptr<TZIXLocalBLOBStream> CreateLocalBLOBStream(const TZIXFieldDef& fieldDef,
                                                           std::unique_ptr<TZIXStream> rawStream,
                                                           const TZIXPartialBLOBDescriptor* stored,
                                                           TZIXCursor* cursor, TZIXBLOBOpenMode openMode,
                                                           int32_t fieldNo, int32_t blockSizeZeroError) {
  // A caller passing 0 as the error code accepts a zero block size.
  if (fieldDef.FBLOBBlockSize == 0 && blockSizeZeroError != 0) throw EZIXException(blockSizeZeroError, "Stream block size = 0 is not allowed");
  TZIXBLOBDescriptor descriptor{};
  descriptor.BlockSize = fieldDef.FBLOBBlockSize;
  descriptor.CompressionAlgorithm = fieldDef.FBLOBCompressionAlgorithm;
  descriptor.CompressionMode = fieldDef.FBLOBCompressionMode;
  descriptor.StartPosition = 0;
  // Without a stored BLOB, NumBlocks and UncompressedSize stay at the zero the empty initializer
  // gave them.
  if (stored) {
    descriptor.NumBlocks = stored->NumBlocks;
    descriptor.UncompressedSize = stored->UncompressedSize;
  }
  // The stored compressed bytes begin at position 0, so the raw stream is rewound before the
  // compressed stream is built over it.
  rawStream->SetPosition(0);
  // The fourth argument is true only when no stored BLOB was given, that is, for a new BLOB.
  auto compressed = std::make_unique<TZIXCompressedBLOBStream>(*rawStream, descriptor, stored == nullptr, false);
  return std::make_unique<TZIXLocalBLOBStream>(std::move(rawStream), std::move(compressed), cursor, openMode,
                                               fieldNo);
}
