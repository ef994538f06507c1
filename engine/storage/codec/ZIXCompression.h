// Buffer compression and the engine's checksum.
//
// BLOB blocks and the engine's internal files go through one pair of
// routines that pick the back end by algorithm (zlib, bzip2 or the engine's
// PPM compressor) and report success as a boolean: a back end that raises
// never gets past them. The compression mode (0..9) is handed to the back
// end unchanged as its level. Stored data depends on the back ends'
// parameters and on CRC32, so neither may change.
//
// The algorithm itself (TZIXCompressionAlgorithm) is one of the shared
// enumerations in engine/values/ZIXTypes.h; the streams are in
// engine/values/ZIXStream.h, the compressed BLOB stream in
// engine/storage/codec/ZIXBlobStream.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/codec/ZIXErrorText.h"
#include "engine/storage/codec/ZIXHeapBuffer.h"
#include "engine/values/ZIXTypes.h"

// The algorithm names of SQL (column option BLOBCOMPRESSIONALGORITHM) and of
// exported table definitions, indexed by the algorithm.
inline constexpr std::array<std::string_view, 4> ZIXCompressionAlgorithmNames = {"NONE", "ZLIB",
                                                                                 "BZIP", "PPM"};

// Text of the last zlib failure seen by the dispatch routines; empty at
// start.
extern TZIXErrorText CompressionLastError;

// Compresses inSize bytes. True when outBuf holds outSize > 0 compressed
// bytes; otherwise outBuf is empty and outSize 0. acaNone and an empty or
// negative input give false without calling a back end.
bool ZIXInternalCompressBuffer(TZIXCompressionAlgorithm compressionAlgorithm, uint8_t compressionMode,
                               const void* inBuf, int32_t inSize, TZIXHeapBuffer& outBuf,
                               int32_t& outSize);

// Decompresses inSize bytes. On entry outSize is the expected decompressed
// size (the first buffer size tried by zlib and bzip2, the exact size for
// PPM). True when outBuf holds outSize > 0 bytes; otherwise outBuf is empty
// and outSize 0.
bool ZIXInternalDecompressBuffer(TZIXCompressionAlgorithm compressionAlgorithm, const void* inBuf,
                                 int32_t inSize, TZIXHeapBuffer& outBuf, int32_t& outSize);

std::string ZIXCompressionGetLastError();

// The algorithm whose name equals the given name upper-cased; acaNone for
// any other name.
TZIXCompressionAlgorithm GetCompressionAlgorithm(std::string_view name);

// The engine's checksum: the reflected CRC-32 table (polynomial 0xEDB88320)
// without the usual initial and final complement, continued from crc. Every
// caller starts from 0; "abc" then gives 0xCA6598D0.
// Where the processor multiplies without carries, 64 bytes and more are
// folded 16 at a time instead of looked up in tables, with the same result.
uint32_t CRC32(uint32_t crc, const void* data, uint32_t dataSize);

// Lets CRC32 use the processor's carry-less multiplication (the default) or
// not, for tests of both ways; returns the previous setting.
bool AllowCRCInstructions(bool allowed);

// The same for the 512-bit carry-less multiplication (VPCLMULQDQ), which
// folds 256 bytes a step where the processor and the system have it: tests
// compare it with the 128-bit fold. It is used only where the 128-bit fold
// is allowed too.
bool AllowWideCRCInstructions(bool allowed);
// Whether this processor (and its system) can fold 512 bits at a time.
bool ProcessorCanFoldCRCWide();
