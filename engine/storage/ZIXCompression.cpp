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
    for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    table[index] = value;
  }
  return table;
}

constexpr std::array<uint32_t, 256> crc_table = MakeCrcTable();

bool Failed(TZIXHeapBuffer& OutBuf, int32_t& OutSize) {
  OutBuf.reset();
  OutSize = 0;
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

bool ZIXInternalCompressBuffer(TZIXCompressionAlgorithm CompressionAlgorithm, uint8_t CompressionMode,
                               const void* InBuf, int32_t InSize, TZIXHeapBuffer& OutBuf,
                               int32_t& OutSize) {
  Failed(OutBuf, OutSize);
  if (CompressionAlgorithm == acaNone || InSize <= 0) return false;
  bool done = false;
  switch (CompressionAlgorithm) {
    case acaZLIB:
      done = RunBackEnd([&] { ZLIBCompressBuf(InBuf, InSize, OutBuf, OutSize, CompressionMode); });
      if (!done) CompressionLastError.Set(zlib_last_error.Get());
      break;
    case acaBZIP:
      done = RunBackEnd([&] { BZCompressBuf(InBuf, InSize, OutBuf, OutSize, CompressionMode); });
      break;
    case acaPPM:
      done = RunBackEnd([&] { PPMCompressBuf(InBuf, InSize, OutBuf, OutSize, CompressionMode); });
      break;
    default:
      break;
  }
  if (!done || OutSize <= 0) return Failed(OutBuf, OutSize);
  return true;
}

bool ZIXInternalDecompressBuffer(TZIXCompressionAlgorithm CompressionAlgorithm, const void* InBuf,
                                 int32_t InSize, TZIXHeapBuffer& OutBuf, int32_t& OutSize) {
  int32_t expected = OutSize;
  Failed(OutBuf, OutSize);
  if (CompressionAlgorithm == acaNone || InSize <= 0) return false;
  bool done = false;
  switch (CompressionAlgorithm) {
    case acaZLIB:
      done = RunBackEnd([&] { ZLIBDecompressBuf(InBuf, InSize, expected, OutBuf, OutSize); });
      if (!done || OutSize <= 0) CompressionLastError.Set(zlib_last_error.Get());
      break;
    case acaBZIP:
      done = RunBackEnd([&] { BZDecompressBuf(InBuf, InSize, expected, OutBuf, OutSize); });
      break;
    case acaPPM:
      OutSize = expected;
      done = RunBackEnd([&] { PPMDecompressBuf(InBuf, InSize, OutBuf, OutSize); });
      break;
    default:
      break;
  }
  if (!done || OutSize <= 0) return Failed(OutBuf, OutSize);
  return true;
}

std::string ZIXCompressionGetLastError() { return CompressionLastError.Get(); }

TZIXCompressionAlgorithm GetCompressionAlgorithm(std::string_view Name) {
  std::string upper = AnsiUpper(Name);
  for (size_t index = 0; index < ZIXCompressionAlgorithmNames.size(); ++index)
    if (ZIXCompressionAlgorithmNames[index] == upper) return TZIXCompressionAlgorithm(index);
  return acaNone;
}

uint32_t CRC32(uint32_t CRC, const void* Data, uint32_t DataSize) {
  const auto* bytes = static_cast<const uint8_t*>(Data);
  uint32_t result = CRC;
  for (uint32_t index = 0; index < DataSize; ++index)
    result = crc_table[(result ^ bytes[index]) & 255] ^ (result >> 8);
  return result;
}
