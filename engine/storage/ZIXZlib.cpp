#include "engine/storage/ZIXZlib.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "engine/storage/ZIXSizeArithmetic.h"

constinit TZIXErrorText zlib_last_error;

namespace {

// Output space added whenever deflate fills the buffer.
constexpr int32_t DeflateGrowStep = 256;

int32_t CCheck(int32_t code) {
  if (code < 0) throw ECompressionError("error " + std::to_string(code));
  return code;
}

// Compressed output size first tried: the input plus a tenth plus 12 bytes,
// a little above deflate's worst case, in whole 256-byte steps.
int32_t DeflateEstimate(int32_t inBytes) {
  return RoundUpSize(CheckedAdd(CheckedAdd(inBytes, inBytes / 10), 12), 256);
}

// Runs deflate with Z_FINISH until the stream is complete, giving it more
// output space after every call that did not finish.
void DeflateAll(z_stream& stream, TZIXHeapBuffer& outBuf, int32_t& outBytes) {
  while (CCheck(deflate(&stream, Z_FINISH)) != Z_STREAM_END) {
    outBytes = CheckedAdd(outBytes, DeflateGrowStep);
    HeapResize(outBuf, outBytes);
    stream.next_out = outBuf.get() + stream.total_out;
    stream.avail_out = uInt(outBytes - int64_t(stream.total_out));
  }
}

// Inflates the whole stream. Returns false when the library refuses it.
// The buffer grows at least by `delta` and at least doubles, so that a
// stream that expands a lot costs a few copies, not one per step.
bool InflateAll(z_stream& stream, int32_t delta, TZIXHeapBuffer& outBuf, int32_t& outBytes) {
  for (;;) {
    int result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) return true;
    // A stream asking for a preset dictionary was not written by the engine;
    // feeding it more space would never end.
    if (result < 0 || result == Z_NEED_DICT) return false;
    outBytes = CheckedAdd(outBytes, std::max(delta, outBytes));
    HeapResize(outBuf, outBytes);
    stream.next_out = outBuf.get() + stream.total_out;
    stream.avail_out = uInt(outBytes - int64_t(stream.total_out));
  }
}

}  // namespace

void ZLIBCompressBuf(const void* InBuf, int32_t InBytes, TZIXHeapBuffer& OutBuf, int32_t& OutBytes,
                     uint8_t compMode) {
  OutBuf.reset();
  OutBytes = 0;
  int32_t outBytes = DeflateEstimate(CheckSize(InBytes));
  TZIXHeapBuffer outBuf = HeapAllocate(outBytes, true);
  z_stream stream{};
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  stream.avail_in = uInt(InBytes);
  stream.next_out = outBuf.get();
  stream.avail_out = uInt(outBytes);
  CCheck(deflateInit(&stream, compMode));
  try {
    DeflateAll(stream, outBuf, outBytes);
  } catch (...) {
    deflateEnd(&stream);
    throw;
  }
  CCheck(deflateEnd(&stream));
  outBytes = int32_t(stream.total_out);
  HeapResize(outBuf, outBytes);
  OutBuf = std::move(outBuf);
  OutBytes = outBytes;
}

void ZLIBDecompressBuf(const void* InBuf, int32_t InBytes, int32_t OutEstimate,
                       TZIXHeapBuffer& OutBuf, int32_t& OutBytes) {
  OutBuf.reset();
  OutBytes = 0;
  int32_t delta = RoundUpSize(CheckSize(InBytes), 256);
  int32_t outBytes = OutEstimate > 0 ? OutEstimate : delta;
  // Nothing to inflate into and nothing to grow by: the library could only
  // refuse.
  if (outBytes <= 0) return;
  TZIXHeapBuffer outBuf = HeapAllocate(outBytes);
  z_stream stream{};
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
  stream.avail_in = uInt(InBytes);
  stream.next_out = outBuf.get();
  stream.avail_out = uInt(outBytes);
  int result = inflateInit(&stream);
  if (result < 0) {
    zlib_last_error.Set("InflateInit_ error: " + std::to_string(result));
    return;
  }
  bool complete;
  try {
    complete = InflateAll(stream, delta, outBuf, outBytes);
  } catch (...) {
    inflateEnd(&stream);
    throw;
  }
  if (inflateEnd(&stream) < 0 || !complete) return;
  outBytes = int32_t(stream.total_out);
  HeapResize(outBuf, outBytes);
  OutBuf = std::move(outBuf);
  OutBytes = outBytes;
}
