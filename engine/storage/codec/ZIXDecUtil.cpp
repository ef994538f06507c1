#include "engine/storage/codec/ZIXDecUtil.h"

#include <cstring>

int32_t MemCompare(const void* p1, const void* p2, int32_t size) {
  const auto* a = static_cast<const uint8_t*>(p1);
  const auto* b = static_cast<const uint8_t*>(p2);
  for (int32_t i = 0; i < size; ++i)
    if (a[i] != b[i]) return int32_t(a[i]) - int32_t(b[i]);
  return 0;
}

void XORBuffers(const void* i1, const void* i2, int32_t size, void* dest) {
  const auto* a = static_cast<const uint8_t*>(i1);
  const auto* b = static_cast<const uint8_t*>(i2);
  auto* d = static_cast<uint8_t*>(dest);
  int32_t i = 0;
  // Eight bytes a step; both words are read before the result is stored,
  // so dest may be either input.
  for (; i + 8 <= size; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(d + i, &x, 8);
  }
  for (; i < size; ++i) d[i] = uint8_t(a[i] ^ b[i]);
}

void WipeBuffer(void* buffer, size_t size, uint8_t value) {
  if (buffer == nullptr || size == 0) return;
  std::memset(buffer, value, size);
  // The empty assembler statement claims to read the memory, so the stores
  // above are never treated as dead.
  __asm__ __volatile__("" : : "r"(buffer) : "memory");
}
