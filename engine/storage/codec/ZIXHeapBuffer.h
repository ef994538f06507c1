// Buffers of the process heap that the compression back ends hand to their
// callers.
//
// The compressors allocate their output from the ordinary heap (not from
// MemoryManager), grow it while they write and pass its ownership to the
// caller on success. TZIXHeapBuffer holds such a buffer and frees it with the
// heap's free routine when it leaves scope, so that a failing back end can
// never leak its output.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

struct TZIXHeapFree {
  void operator()(uint8_t* buffer) const noexcept { std::free(buffer); }
};

using TZIXHeapBuffer = std::unique_ptr<uint8_t[], TZIXHeapFree>;

// A new buffer of `size` bytes (at least one byte is taken, so that a buffer
// of size 0 is still a buffer). Raises EOutOfMemory when the heap refuses,
// EIntOverflow for a negative size.
TZIXHeapBuffer HeapAllocate(int64_t size, bool zeroed = false);

// Grows or shrinks `buffer` to `size` bytes keeping its first bytes; the
// buffer is unchanged when the heap refuses (EOutOfMemory).
void HeapResize(TZIXHeapBuffer& buffer, int64_t size);
