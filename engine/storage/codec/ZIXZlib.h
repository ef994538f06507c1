// Whole-buffer zlib compression (the engine's algorithm acaZLIB).
//
// Thin wrappers over the zlib library (deflate and inflate, zlib stream
// format with its 2-byte header and Adler-32 trailer). The compression mode
// of the engine is the deflate level. Output buffers come from the process
// heap and belong to the caller on success.
#pragma once

#include <cstdint>

#include "engine/storage/codec/ZIXErrorText.h"
#include "engine/storage/codec/ZIXHeapBuffer.h"
#include "platform/os/Exceptions.h"

// A zlib compression call failed; the message is "error " and the code.
class ECompressionError : public Exception {
  using Exception::Exception;
};

// Text of the last failed inflate initialisation ("InflateInit_ error: "
// and the code); empty until one fails.
extern TZIXErrorText zlib_last_error;

// Compresses inBytes bytes at level compMode into a new outBuf of outBytes
// bytes. Raises ECompressionError for a library error code (outBuf is then
// empty) and EIntOverflow when the output would not fit 32-bit sizes.
void ZLIBCompressBuf(const void* inBuf, int32_t inBytes, TZIXHeapBuffer& outBuf, int32_t& outBytes,
                     uint8_t compMode);

// Decompresses a zlib stream into a new outBuf of exactly outBytes bytes.
// The expected size is outEstimate (0: unknown). A stream the library
// refuses gives an empty outBuf and outBytes 0 without raising.
void ZLIBDecompressBuf(const void* inBuf, int32_t inBytes, int32_t outEstimate,
                       TZIXHeapBuffer& outBuf, int32_t& outBytes);
