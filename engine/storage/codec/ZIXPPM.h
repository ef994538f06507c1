// The engine's PPM compressor (algorithm acaPPM).
//
// Prediction by partial matching with secondary escape estimation and a
// carry-less range coder, variant "G". A whole buffer becomes one
// self-describing stream: a 4-byte header naming the model order, the model
// memory and the variant, then the range coder's bytes. The model lives in a
// heap of its own, carved into 12-byte units; when the heap runs out the
// model starts again from scratch. When that happens is decided by the unit
// accounting alone, so the accounting is part of the stream format: a
// decoder restarts at the same byte as the encoder did.
//
// The model is one state per process: LockForPPMCompression serialises every
// compression and decompression.
#pragma once

#include <array>
#include <cstdint>

#include "engine/storage/codec/ZIXHeapBuffer.h"

// Model order and model memory (MB) of compression modes 1..9; modes below 1
// count as 1, above 9 as 9.
inline constexpr std::array<int32_t, 9> PPM_MO = {2, 3, 4, 5, 7, 8, 10, 13, 16};
inline constexpr std::array<int32_t, 9> PPM_SA = {2, 3, 7, 16, 22, 25, 40, 100, 100};

// Compresses inSize bytes with the order and memory of compressionMode into
// a new outBuf of outSize bytes. Raises Exception("PPM Compression error")
// when the model memory cannot be had or the stream would not fit its output
// area (inSize + inSize div 20 + 50 bytes), EIntOverflow when that area does
// not fit 32 bits.
void PPMCompressBuf(const void* inBuf, int32_t inSize, TZIXHeapBuffer& outBuf, int32_t& outSize,
                    int32_t compressionMode);

// Decompresses a stream. On entry outSize must hold the decompressed size;
// outBuf gets that many bytes and outSize the number decoded. Raises
// Exception("PPM Decompression error") for a bad header, missing memory or a
// damaged stream, including one that would decode to more than outSize
// bytes.
void PPMDecompressBuf(const void* inBuf, int32_t inSize, TZIXHeapBuffer& outBuf, int32_t& outSize);

// Writes the stream of inSize bytes into outBuf (outCapacity bytes) and
// returns its length; 0 when the model memory cannot be had or the stream
// does not fit.
int32_t PPMCompressBuffer(const uint8_t* inBuf, int32_t inSize, uint8_t* outBuf, int32_t outCapacity,
                          int32_t memoryMB, int32_t maxOrder);

// Decodes a stream into outBuf (outCapacity bytes) and returns the number of
// bytes decoded; 0 for a bad header or missing memory, -1 for a damaged
// stream (one that does not code its end inside outCapacity bytes, or whose
// coder leaves the coded range).
int32_t PPMDecompressBuffer(const uint8_t* inBuf, int32_t inSize, uint8_t* outBuf, int32_t outCapacity);

// How often the model ran out of memory and started again during this
// thread's last compression or decompression (a diagnostic).
int32_t PPMLastRestartCount();

void LockForPPMCompression();
void UnlockForPPMCompression();
