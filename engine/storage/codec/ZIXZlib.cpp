#include "engine/storage/codec/ZIXZlib.h"

#include <zlib.h>

#include <algorithm>
#include <string>

#include "engine/storage/codec/ZIXSizeArithmetic.h"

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

void ZLIBCompressBuf(const void* inBuf, int32_t inBytes, TZIXHeapBuffer& outBuf, int32_t& outBytes,
                     uint8_t compMode) {
  outBuf.reset();
  outBytes = 0;
  int32_t capacity = DeflateEstimate(CheckSize(inBytes));
  TZIXHeapBuffer buffer = HeapAllocate(capacity, true);
  z_stream stream{};
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(inBuf));
  stream.avail_in = uInt(inBytes);
  stream.next_out = buffer.get();
  stream.avail_out = uInt(capacity);
  CCheck(deflateInit(&stream, compMode));
  try {
    DeflateAll(stream, buffer, capacity);
  } catch (...) {
    deflateEnd(&stream);
    throw;
  }
  CCheck(deflateEnd(&stream));
  capacity = int32_t(stream.total_out);
  HeapResize(buffer, capacity);
  outBuf = std::move(buffer);
  outBytes = capacity;
}

void ZLIBDecompressBuf(const void* inBuf, int32_t inBytes, int32_t outEstimate,
                       TZIXHeapBuffer& outBuf, int32_t& outBytes) {
  outBuf.reset();
  outBytes = 0;
  int32_t delta = RoundUpSize(CheckSize(inBytes), 256);
  int32_t capacity = outEstimate > 0 ? outEstimate : delta;
  // Nothing to inflate into and nothing to grow by: the library could only
  // refuse.
  if (capacity <= 0) return;
  TZIXHeapBuffer buffer = HeapAllocate(capacity);
  z_stream stream{};
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(inBuf));
  stream.avail_in = uInt(inBytes);
  stream.next_out = buffer.get();
  stream.avail_out = uInt(capacity);
  int result = inflateInit(&stream);
  if (result < 0) {
    zlib_last_error.Set("InflateInit_ error: " + std::to_string(result));
    return;
  }
  bool complete;
  try {
    complete = InflateAll(stream, delta, buffer, capacity);
  } catch (...) {
    inflateEnd(&stream);
    throw;
  }
  if (inflateEnd(&stream) < 0 || !complete) return;
  capacity = int32_t(stream.total_out);
  HeapResize(buffer, capacity);
  outBuf = std::move(buffer);
  outBytes = capacity;
}
