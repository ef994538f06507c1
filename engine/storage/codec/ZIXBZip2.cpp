#include "engine/storage/codec/ZIXBZip2.h"

#include <bzlib.h>

#include <algorithm>
#include <cmath>

#include "engine/storage/codec/ZIXSizeArithmetic.h"
#include "platform/os/Format.h"

namespace {

// Decompression output grows in steps of ten times the input, in whole
// 64 kB units.
constexpr int32_t BZGrowUnit = 65536;

int32_t CCheck(int32_t code) {
  if (code < 0) throw EBZCompressionError(Format("error %d", {code}));
  return code;
}

int32_t DCheck(int32_t code) {
  if (code < 0) throw EBZDecompressionError(Format("error %d", {code}));
  return code;
}

// bzip2's documented worst case: 1% more than the input plus 600 bytes. The
// product is rounded half to even, in extended precision.
int32_t BZCompressEstimate(int32_t inBytes) {
  long double scaled = std::nearbyintl(static_cast<long double>(inBytes) * 1.01L);
  return CheckedAdd(CheckedSize(int64_t(scaled)), 600);
}

// libbz2 refuses a null source even for 0 bytes; an empty input may well
// come without a buffer.
char* Source(const void* inBuf) {
  static char noBytes = 0;
  return inBuf ? static_cast<char*>(const_cast<void*>(inBuf)) : &noBytes;
}

}  // namespace

void BZCompressBuf(const void* inBuf, int32_t inBytes, TZIXHeapBuffer& outBuf, int32_t& outBytes,
                   int32_t bzBlockSize) {
  outBuf.reset();
  outBytes = 0;
  int32_t capacity = BZCompressEstimate(CheckSize(inBytes));
  TZIXHeapBuffer buffer = HeapAllocate(capacity);
  auto destLength = unsigned(capacity);
  CCheck(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(buffer.get()), &destLength, Source(inBuf),
                                  unsigned(inBytes), bzBlockSize, 0, 0));
  outBuf = std::move(buffer);
  outBytes = int32_t(destLength);
}

void BZDecompressBuf(const void* inBuf, int32_t inBytes, int32_t outEstimate,
                     TZIXHeapBuffer& outBuf, int32_t& outBytes) {
  outBuf.reset();
  outBytes = 0;
  int32_t bufInc = RoundUpSize(CheckedMultiply(CheckSize(inBytes), 10), BZGrowUnit);
  int32_t capacity = outEstimate > 0 ? outEstimate : std::max(bufInc, 1);
  TZIXHeapBuffer buffer = HeapAllocate(capacity);
  for (;;) {
    auto destLength = unsigned(capacity);
    int result = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(buffer.get()), &destLength,
                                            Source(inBuf), unsigned(inBytes), 0, 0);
    if (result != BZ_OUTBUFF_FULL) {
      DCheck(result);
      outBuf = std::move(buffer);
      outBytes = int32_t(destLength);
      return;
    }
    // Each retry decodes from the start again, so the buffer at least
    // doubles: a stream that expands a lot costs a few retries, not one per
    // step.
    capacity = CheckedAdd(capacity, std::max({bufInc, capacity, 1}));
    buffer = HeapAllocate(capacity);
  }
}
