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
// engine/storage/ZIXBlobStream.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/ZIXErrorText.h"
#include "engine/storage/ZIXHeapBuffer.h"
#include "engine/values/ZIXTypes.h"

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
