// Whole-buffer bzip2 compression (the engine's algorithm acaBZIP).
//
// Thin wrappers over libbz2's one-call buffer routines. The compression mode
// of the engine is the bzip2 block size in units of 100 kB (1..9; anything
// else is refused by the library). Output buffers come from the process heap
// and belong to the caller on success; a failing call keeps nothing.
#pragma once

#include <cstdint>

#include "engine/storage/codec/ZIXHeapBuffer.h"
#include "platform/os/Exceptions.h"

// A bzip2 call returned an error code; the message is "error " and the code.
class EBZCompressionError : public Exception {
  using Exception::Exception;
};
class EBZDecompressionError : public Exception {
  using Exception::Exception;
};

// Compresses inBytes bytes into a new outBuf; outBytes is the stream length
// (the buffer may be larger). Raises EBZCompressionError on a library error.
void BZCompressBuf(const void* inBuf, int32_t inBytes, TZIXHeapBuffer& outBuf, int32_t& outBytes,
                   int32_t bzBlockSize);

// Decompresses a bzip2 stream; outEstimate is the expected size (0:
// unknown). Retries with a larger buffer while the output does not fit.
// Raises EBZDecompressionError on a library error.
void BZDecompressBuf(const void* inBuf, int32_t inBytes, int32_t outEstimate,
                     TZIXHeapBuffer& outBuf, int32_t& outBytes);
