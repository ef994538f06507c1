#include "engine/storage/codec/ZIXCompression.h"

#include <atomic>
#include <exception>

#include <immintrin.h>

#include "engine/storage/codec/ZIXBZip2.h"
#include "engine/storage/codec/ZIXPPM.h"
#include "engine/storage/codec/ZIXZlib.h"
#include "platform/os/Text.h"

constinit TZIXErrorText CompressionLastError;

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t index = 0; index < 256; ++index) {
    uint32_t value = index;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[index] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> crc_table = MakeCrcTable();

// Table k gives the CRC of a byte followed by k zero bytes, so that eight
// bytes are taken in one step of eight lookups (the CRC is linear, so the
// eight contributions add up by xor). Every page of an encrypted database
// is checked this way when read and summed when written.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrcSliceTables() {
  std::array<std::array<uint32_t, 256>, 8> tables{};
  tables[0] = MakeCrcTable();
  for (size_t k = 1; k < tables.size(); ++k)
    for (size_t index = 0; index < 256; ++index)
      tables[k][index] = (tables[k - 1][index] >> 8) ^ tables[0][tables[k - 1][index] & 255];
  return tables;
}

constexpr std::array<std::array<uint32_t, 256>, 8> crc_slice_tables = MakeCrcSliceTables();

uint32_t LoadLittleEndian32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

bool Failed(TZIXHeapBuffer& outBuf, int32_t& outSize) {
  outBuf.reset();
  outSize = 0;
  return false;
}

// Runs one back end; any exception it raises means failure.
template <typename BackEnd>
bool RunBackEnd(BackEnd&& backEnd) {
  try {
    backEnd();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool ZIXInternalCompressBuffer(TZIXCompressionAlgorithm compressionAlgorithm, uint8_t compressionMode,
                               const void* inBuf, int32_t inSize, TZIXHeapBuffer& outBuf,
                               int32_t& outSize) {
  Failed(outBuf, outSize);
  if (compressionAlgorithm == acaNone || inSize <= 0) return false;
  bool done = false;
  switch (compressionAlgorithm) {
    case acaZLIB:
      done = RunBackEnd([&] { ZLIBCompressBuf(inBuf, inSize, outBuf, outSize, compressionMode); });
      if (!done) CompressionLastError.Set(zlib_last_error.Get());
      break;
    case acaBZIP:
      done = RunBackEnd([&] { BZCompressBuf(inBuf, inSize, outBuf, outSize, compressionMode); });
      break;
    case acaPPM:
      done = RunBackEnd([&] { PPMCompressBuf(inBuf, inSize, outBuf, outSize, compressionMode); });
      break;
    default:
      break;
  }
  if (!done || outSize <= 0) return Failed(outBuf, outSize);
  return true;
}

bool ZIXInternalDecompressBuffer(TZIXCompressionAlgorithm compressionAlgorithm, const void* inBuf,
                                 int32_t inSize, TZIXHeapBuffer& outBuf, int32_t& outSize) {
  int32_t expected = outSize;
  Failed(outBuf, outSize);
  if (compressionAlgorithm == acaNone || inSize <= 0) return false;
  bool done = false;
  switch (compressionAlgorithm) {
    case acaZLIB:
      done = RunBackEnd([&] { ZLIBDecompressBuf(inBuf, inSize, expected, outBuf, outSize); });
      if (!done || outSize <= 0) CompressionLastError.Set(zlib_last_error.Get());
      break;
    case acaBZIP:
      done = RunBackEnd([&] { BZDecompressBuf(inBuf, inSize, expected, outBuf, outSize); });
      break;
    case acaPPM:
      outSize = expected;
      done = RunBackEnd([&] { PPMDecompressBuf(inBuf, inSize, outBuf, outSize); });
      break;
    default:
      break;
  }
  if (!done || outSize <= 0) return Failed(outBuf, outSize);
  return true;
}

std::string ZIXCompressionGetLastError() { return CompressionLastError.Get(); }

TZIXCompressionAlgorithm GetCompressionAlgorithm(std::string_view name) {
  std::string upper = AnsiUpper(name);
  for (size_t index = 0; index < ZIXCompressionAlgorithmNames.size(); ++index)
    if (ZIXCompressionAlgorithmNames[index] == upper) return TZIXCompressionAlgorithm(index);
  return acaNone;
}

namespace {

// Folding by carry-less multiplication, after Gopal, Ozturk et al., "Fast
// CRC Computation for Generic Polynomials Using PCLMULQDQ Instruction"
// (Intel, 2009): four 16-byte lanes are folded forward 64 bytes at a time
// by x^(512±32) mod P, then into one lane, then reduced to 32 bits by
// Barrett's method. The constants are those powers of x modulo the
// polynomial, bit-reflected as the table's CRC is. Takes a multiple of 16
// bytes, at least 64; gives what the table gives for them.
[[gnu::target("sse2")]] inline __m128i LoadBlock(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x's low half times k's low half plus their high halves' product, added
// to next.
[[gnu::target("pclmul")]] inline __m128i FoldInto(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The four lanes as they stand after some 64-byte folds: the lane that
// takes the next 16 bytes first.
struct TFoldLanes {
  __m128i X1, X2, X3, X4;
};

// x^(512+32) and x^(512-32) mod P: a lane folded forward over 64 bytes.
constexpr int64_t FoldBy4Low = 0x0154442bd4;
constexpr int64_t FoldBy4High = 0x01c6e41596;

// From the lanes after a fold to the CRC of all the bytes: folds the rest
// (a multiple of 16 bytes), 64 at a time, then 16, then reduces.
// Inlined, so that the wide fold's copy runs on 128-bit AVX encodings: the
// legacy ones, after 512-bit registers have been used, wait on their upper
// halves.
[[gnu::target("pclmul,sse4.1"), gnu::always_inline]] inline uint32_t FinishFold(TFoldLanes lanes, const uint8_t* bytes,
                                                                                uint32_t size) {
  const __m128i foldBy4 = _mm_set_epi64x(FoldBy4High, FoldBy4Low);
  const __m128i foldBy1 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i fold64 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
  __m128i x1 = lanes.X1, x2 = lanes.X2, x3 = lanes.X3, x4 = lanes.X4;
  for (; size >= 64; bytes += 64, size -= 64) {
    x1 = FoldInto(x1, foldBy4, LoadBlock(bytes));
    x2 = FoldInto(x2, foldBy4, LoadBlock(bytes + 16));
    x3 = FoldInto(x3, foldBy4, LoadBlock(bytes + 32));
    x4 = FoldInto(x4, foldBy4, LoadBlock(bytes + 48));
  }
  x1 = FoldInto(x1, foldBy1, x2);
  x1 = FoldInto(x1, foldBy1, x3);
  x1 = FoldInto(x1, foldBy1, x4);
  for (; size >= 16; bytes += 16, size -= 16) x1 = FoldInto(x1, foldBy1, LoadBlock(bytes));
  // 128 bits to 64, then to 32 by Barrett reduction.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, foldBy1, 0x10));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), fold64, 0x00));
  __m128i quotient = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10);
  quotient = _mm_clmulepi64_si128(_mm_and_si128(quotient, low32), barrett, 0x00);
  return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, quotient), 1));
}

[[gnu::target("pclmul,sse4.1")]] uint32_t FoldCRC32(uint32_t crc, const uint8_t* bytes, uint32_t size) {
  const TFoldLanes lanes{_mm_xor_si128(LoadBlock(bytes), _mm_cvtsi32_si128(int32_t(crc))), LoadBlock(bytes + 16),
                         LoadBlock(bytes + 32), LoadBlock(bytes + 48)};
  return FinishFold(lanes, bytes + 64, size - 64);
}

// The same fold over 512-bit registers (VPCLMULQDQ): four registers of four
// lanes each take 256 bytes a step, folded forward by x^(2048±32) mod P,
// then fold into one register by the 64-byte constants lane for lane, whose
// four lanes are where the 128-bit fold goes on. Takes a multiple of 16
// bytes, at least 256.
constexpr uint32_t WideFoldStep = 256;

[[gnu::target("avx512f,vpclmulqdq")]] inline __m512i WideFoldInto(__m512i x, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11),
                                   next, 0x96);
}

[[gnu::target("avx512f,vpclmulqdq")]] inline __m512i LoadWideBlock(const uint8_t* at) {
  return _mm512_loadu_si512(at);
}

[[gnu::target("avx512f,vpclmulqdq,pclmul,sse4.1")]] uint32_t WideFoldCRC32(uint32_t crc, const uint8_t* bytes,
                                                                         uint32_t size) {
  constexpr int64_t FoldBy16Low = 0x011542778a, FoldBy16High = 0x01322d1430;
  const __m512i foldBy16 = _mm512_set_epi64(FoldBy16High, FoldBy16Low, FoldBy16High, FoldBy16Low, FoldBy16High,
                                            FoldBy16Low, FoldBy16High, FoldBy16Low);
  const __m512i foldBy4 = _mm512_set_epi64(FoldBy4High, FoldBy4Low, FoldBy4High, FoldBy4Low, FoldBy4High, FoldBy4Low,
                                           FoldBy4High, FoldBy4Low);
  constexpr int32_t Registers = WideFoldStep / sizeof(__m512i);
  __m512i x[Registers];
  for (int32_t reg = 0; reg < Registers; ++reg) x[reg] = LoadWideBlock(bytes + sizeof(__m512i) * reg);
  x[0] = _mm512_xor_si512(x[0], _mm512_castsi128_si512(_mm_cvtsi32_si128(int32_t(crc))));
  bytes += WideFoldStep;
  size -= WideFoldStep;
  for (; size >= WideFoldStep; bytes += WideFoldStep, size -= WideFoldStep)
#pragma GCC unroll 4
    for (int32_t reg = 0; reg < Registers; ++reg)
      x[reg] = WideFoldInto(x[reg], foldBy16, LoadWideBlock(bytes + sizeof(__m512i) * reg));
  for (int32_t reg = 1; reg < Registers; ++reg) x[0] = WideFoldInto(x[0], foldBy4, x[reg]);
  alignas(64) __m128i lanes[4];
  _mm512_store_si512(lanes, x[0]);
  return FinishFold({lanes[0], lanes[1], lanes[2], lanes[3]}, bytes, size);
}

bool ProcessorCanFoldCRC() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return can;
}

std::atomic<bool> CRCInstructionsAllowed{true};
std::atomic<bool> WideCRCInstructionsAllowed{true};

// Below this the folding's set-up costs more than the table.
constexpr uint32_t MinFoldedSize = 64;

}  // namespace

bool AllowCRCInstructions(bool allowed) { return CRCInstructionsAllowed.exchange(allowed); }

bool AllowWideCRCInstructions(bool allowed) { return WideCRCInstructionsAllowed.exchange(allowed); }

bool ProcessorCanFoldCRCWide() {
  // The library's answer for AVX-512 counts only where the system saves the
  // 512-bit registers across switches.
  static const bool can =
      ProcessorCanFoldCRC() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
  return can;
}

uint32_t CRC32(uint32_t crc, const void* data, uint32_t dataSize) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const auto& t = crc_slice_tables;
  uint32_t result = crc;
  if (dataSize >= MinFoldedSize && CRCInstructionsAllowed.load(std::memory_order_relaxed) && ProcessorCanFoldCRC()) {
    const uint32_t folded = dataSize & ~uint32_t(15);
    result = folded >= WideFoldStep && WideCRCInstructionsAllowed.load(std::memory_order_relaxed) &&
                     ProcessorCanFoldCRCWide()
                 ? WideFoldCRC32(result, bytes, folded)
                 : FoldCRC32(result, bytes, folded);
    bytes += folded;
    dataSize -= folded;
  }
  for (; dataSize >= 8; dataSize -= 8, bytes += 8) {
    const uint32_t low = LoadLittleEndian32(bytes) ^ result;
    const uint32_t high = LoadLittleEndian32(bytes + 4);
    result = t[7][low & 255] ^ t[6][(low >> 8) & 255] ^ t[5][(low >> 16) & 255] ^ t[4][low >> 24] ^
             t[3][high & 255] ^ t[2][(high >> 8) & 255] ^ t[1][(high >> 16) & 255] ^ t[0][high >> 24];
  }
  for (uint32_t index = 0; index < dataSize; ++index)
    result = crc_table[(result ^ bytes[index]) & 255] ^ (result >> 8);
  return result;
}
