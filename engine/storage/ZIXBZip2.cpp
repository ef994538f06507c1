#include "engine/storage/ZIXBZip2.h"

#include <bzlib.h>

#include <algorithm>
#include <cmath>

#include "engine/storage/ZIXSizeArithmetic.h"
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

void BZCompressBuf(const void* InBuf, int32_t InBytes, TZIXHeapBuffer& OutBuf, int32_t& OutBytes,
                   int32_t bzBlockSize) {
  OutBuf.reset();
  OutBytes = 0;
  int32_t outBytes = BZCompressEstimate(CheckSize(InBytes));
  TZIXHeapBuffer outBuf = HeapAllocate(outBytes);
  auto destLength = unsigned(outBytes);
  CCheck(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(outBuf.get()), &destLength, Source(InBuf),
                                  unsigned(InBytes), bzBlockSize, 0, 0));
  OutBuf = std::move(outBuf);
  OutBytes = int32_t(destLength);
}

void BZDecompressBuf(const void* InBuf, int32_t InBytes, int32_t OutEstimate,
                     TZIXHeapBuffer& OutBuf, int32_t& OutBytes) {
  OutBuf.reset();
  OutBytes = 0;
  int32_t bufInc = RoundUpSize(CheckedMultiply(CheckSize(InBytes), 10), BZGrowUnit);
  int32_t outBytes = OutEstimate > 0 ? OutEstimate : std::max(bufInc, 1);
  TZIXHeapBuffer outBuf = HeapAllocate(outBytes);
  for (;;) {
    auto destLength = unsigned(outBytes);
    int result = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(outBuf.get()), &destLength,
                                            Source(InBuf), unsigned(InBytes), 0, 0);
    if (result != BZ_OUTBUFF_FULL) {
      DCheck(result);
      OutBuf = std::move(outBuf);
      OutBytes = int32_t(destLength);
      return;
    }
    // Each retry decodes from the start again, so the buffer at least
    // doubles: a stream that expands a lot costs a few retries, not one per
    // step.
    outBytes = CheckedAdd(outBytes, std::max({bufInc, outBytes, 1}));
    outBuf = HeapAllocate(outBytes);
  }
}
