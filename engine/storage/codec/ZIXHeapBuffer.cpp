/*
 * Allocates and resizes the C-heap blocks held by TZIXHeapBuffer: a negative size raises
 * EIntOverflow, a refused request raises EOutOfMemory, and a size of 0 takes one byte.
 */
#include "engine/storage/codec/ZIXHeapBuffer.h"

#include <algorithm>

#include "platform/os/Exceptions.h"

namespace {

size_t HeapBlockSize(int64_t size) {
  if (size < 0) throw EIntOverflow("Buffer size " + std::to_string(size) + " is out of range");
  return size_t(std::max<int64_t>(size, 1));
}

}  // namespace

TZIXHeapBuffer HeapAllocate(int64_t size, bool zeroed) {
  size_t bytes = HeapBlockSize(size);
  void* block = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (!block) throw EOutOfMemory("Out of memory");
  return TZIXHeapBuffer(static_cast<uint8_t*>(block));
}

void HeapResize(TZIXHeapBuffer& buffer, int64_t size) {
  size_t bytes = HeapBlockSize(size);
  void* block = std::realloc(buffer.get(), bytes);
  if (!block) throw EOutOfMemory("Out of memory");
  (void)buffer.release();
  buffer.reset(static_cast<uint8_t*>(block));
}
