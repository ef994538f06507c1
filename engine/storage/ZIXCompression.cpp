/*
 * Dispatches whole-buffer compression and decompression to the zlib, bzip2 or PPM back end. Any
 * exception a back end raises becomes a false result with an emptied buffer, and the text of the
 * last zlib failure is kept. The file also maps algorithm names to the enum and computes the
 * engine's CRC32 with eight-byte slicing tables built at compile time.
 */
#include "engine/storage/ZIXCompression.h"

#include <exception>

#include "engine/storage/ZIXBZip2.h"
#include "engine/storage/ZIXPPM.h"
#include "engine/storage/ZIXZlib.h"
#include "platform/os/Text.h"

constinit TZIXErrorText CompressionLastError;

namespace {

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t index = 0; index < 256; ++index) {
    uint32_t value = index;
    // One bit per step of the reflected CRC: shift right, and xor in the polynomial when the bit
    // shifted out was 1.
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

// Clears both outputs and returns false, so a failure path is a single return.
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
  // Outputs are cleared first, so every false return leaves outBuf empty and outSize 0.
  Failed(outBuf, outSize);
  if (compressionAlgorithm == acaNone || inSize <= 0) return false;
  bool done = false;
  switch (compressionAlgorithm) {
    case acaZLIB:
      done = RunBackEnd([&] { ZLIBCompressBuf(inBuf, inSize, outBuf, outSize, compressionMode); });
      // Only the zlib path records error text; bzip2 and PPM failures leave CompressionLastError
      // unchanged.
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
  // A back end that returned but produced no bytes counts as a failure as well.
  if (!done || outSize <= 0) return Failed(outBuf, outSize);
  return true;
}

bool ZIXInternalDecompressBuffer(TZIXCompressionAlgorithm compressionAlgorithm, const void* inBuf,
                                 int32_t inSize, TZIXHeapBuffer& outBuf, int32_t& outSize) {
  // outSize carries the expected size in; it is saved here because Failed zeroes it.
  int32_t expected = outSize;
  Failed(outBuf, outSize);
  if (compressionAlgorithm == acaNone || inSize <= 0) return false;
  bool done = false;
  switch (compressionAlgorithm) {
    case acaZLIB:
      done = RunBackEnd([&] { ZLIBDecompressBuf(inBuf, inSize, expected, outBuf, outSize); });
      // Unlike compression, zlib decompression also records the error text when it returned
      // without output.
      if (!done || outSize <= 0) CompressionLastError.Set(zlib_last_error.Get());
      break;
    case acaBZIP:
      done = RunBackEnd([&] { BZDecompressBuf(inBuf, inSize, expected, outBuf, outSize); });
      break;
    case acaPPM:
      // PPM takes the exact expected size from outSize, so that size is put back there before the
      // call.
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
  // The comparison is case-insensitive through upper-casing; e.g. "bzip" becomes "BZIP", which is
  // at index 2, giving acaBZIP.
  std::string upper = AnsiUpper(name);
  for (size_t index = 0; index < ZIXCompressionAlgorithmNames.size(); ++index)
    if (ZIXCompressionAlgorithmNames[index] == upper) return TZIXCompressionAlgorithm(index);
  return acaNone;
}

uint32_t CRC32(uint32_t crc, const void* data, uint32_t dataSize) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const auto& t = crc_slice_tables;
  uint32_t result = crc;
  // Eight bytes per step: the first four are xored with the running CRC, and each byte goes
  // through the table for the number of bytes after it in the step. The first byte (low & 255)
  // uses table 7, and the last (high >> 24) uses table 0.
  for (; dataSize >= 8; dataSize -= 8, bytes += 8) {
    const uint32_t low = LoadLittleEndian32(bytes) ^ result;
    const uint32_t high = LoadLittleEndian32(bytes + 4);
    result = t[7][low & 255] ^ t[6][(low >> 8) & 255] ^ t[5][(low >> 16) & 255] ^ t[4][low >> 24] ^
             t[3][high & 255] ^ t[2][(high >> 8) & 255] ^ t[1][(high >> 16) & 255] ^ t[0][high >> 24];
  }
  // The remaining 0 to 7 bytes go one at a time through the single table.
  for (uint32_t index = 0; index < dataSize; ++index)
    result = crc_table[(result ^ bytes[index]) & 255] ^ (result >> 8);
  return result;
}
