#include "engine/storage/ZIXDecUtil.h"

#include <cstring>

int32_t MemCompare(const void* P1, const void* P2, int32_t Size) {
  const auto* a = static_cast<const uint8_t*>(P1);
  const auto* b = static_cast<const uint8_t*>(P2);
  for (int32_t i = 0; i < Size; ++i)
    if (a[i] != b[i]) return int32_t(a[i]) - int32_t(b[i]);
  return 0;
}

void XORBuffers(const void* I1, const void* I2, int32_t Size, void* Dest) {
  const auto* a = static_cast<const uint8_t*>(I1);
  const auto* b = static_cast<const uint8_t*>(I2);
  auto* d = static_cast<uint8_t*>(Dest);
  for (int32_t i = 0; i < Size; ++i) d[i] = uint8_t(a[i] ^ b[i]);
}

void WipeBuffer(void* Buffer, size_t Size, uint8_t Value) {
  if (Buffer == nullptr || Size == 0) return;
  std::memset(Buffer, Value, Size);
  // The empty assembler statement claims to read the memory, so the stores
  // above are never treated as dead.
  __asm__ __volatile__("" : : "r"(Buffer) : "memory");
}
