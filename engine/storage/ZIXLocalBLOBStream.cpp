/*
 * Wraps a BLOB's raw stream and a compressed temporary stream. Writes and size changes go only to
 * the temporary stream and are refused when the stream was opened with bomRead. The constructor
 * throws when either stream is missing, so later calls use both without checks.
 */
#include "engine/storage/ZIXLocalBLOBStream.h"

#include "engine/values/ZIXExcept.h"

TZIXLocalBLOBStream::TZIXLocalBLOBStream(std::unique_ptr<TZIXStream> rawStream,
                                         std::unique_ptr<TZIXCompressedBLOBStream> temporaryStream,
                                         TZIXCursor* cursor, TZIXBLOBOpenMode openMode, int32_t fieldNo)
    : FOpenMode(openMode),
      FRawStream(std::move(rawStream)),
      FTemporaryStream(std::move(temporaryStream)),
      FFieldNo(fieldNo),
      FCursor(cursor) {
  if (!FRawStream || !FTemporaryStream) throw EZIXException(10569, "Nil pointer occured");
}

// The temporary stream is released here, before FRawStream and the other members are destroyed.
TZIXLocalBLOBStream::~TZIXLocalBLOBStream() { FTemporaryStream.reset(); }

int64_t TZIXLocalBLOBStream::Write(const void* buffer, int64_t count) {
  if (FOpenMode == bomRead) throw EZIXException(10115, "Cannot write to read only stream");
  return FTemporaryStream->Write(buffer, count);
}

void TZIXLocalBLOBStream::SetSize(int64_t newSize) {
  if (FOpenMode == bomRead) throw EZIXException(10116, "Cannot write to read only stream");
  FTemporaryStream->SetSize(newSize);
}
