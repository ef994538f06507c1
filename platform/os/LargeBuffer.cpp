#include "platform/os/LargeBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The size of the system's large pages on the machines the programs run
// on (x86-64 and ARM64 with 4 KB base pages): mappings are aligned to it
// and rounded up to it, so that every part of them can be a large page.
constexpr size_t LargePageSize = size_t(2) << 20;

// Smaller buffers stay on the heap: a mapping of its own would cost a
// large page's filling for a few entries.
constexpr size_t HeapLimit = LargePageSize / 4;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MapsItsOwnMemory = false;
#else
constexpr bool MapsItsOwnMemory = true;
#endif

size_t RoundUpToLargePage(size_t bytes) { return (bytes + LargePageSize - 1) / LargePageSize * LargePageSize; }

// A mapping of at least bytes starting on a large page's boundary; its
// start and length through the outputs.
uint8_t* MapAligned(size_t bytes, void*& mapping, size_t& mappingSize) {
  const size_t wanted = RoundUpToLargePage(bytes);
  // Mapped with a large page more, then trimmed to the aligned part.
  const size_t mapped = wanted + LargePageSize;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + LargePageSize - 1) / LargePageSize * LargePageSize;
  const size_t head = aligned - start;
  if (head > 0) munmap(raw, head);
  const size_t tail = mapped - head - wanted;
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + wanted), tail);
  mapping = reinterpret_cast<void*>(aligned);
  mappingSize = wanted;
  // Not asked for large pages (MADV_HUGEPAGE): the system zeroes a fresh
  // large page whole at its first touch, and after a maintenance copy's
  // file reads and writes have churned memory that zeroing is slow. A
  // compact and a password change of 100,000 rows spent 25 to 68 ms
  // zeroing large pages against 1 to 4 ms zeroing small ones, and about
  // 18 ms more kernel time in all than with the 4 KB faults.
  return static_cast<uint8_t*>(mapping);
}

// The pages of a fresh mapping's first bytes, each made at once as a
// write would make it, so that the writes that fill them take no fault.
// One call makes them all in the kernel: a fault per 4 KB page, each an
// entry to the kernel and back, took about half of the time of filling a
// bulk build's entries. A kernel without the call (before 5.14) leaves
// the pages to the faults.
void Populate(uint8_t* data, size_t bytes) {
#if defined(MADV_POPULATE_WRITE)
  if (bytes > 0) madvise(data, bytes, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace

TLargeBuffer::~TLargeBuffer() { Release(); }

TLargeBuffer::TLargeBuffer(TLargeBuffer&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)),
      FSize(std::exchange(other.FSize, 0)),
      FCapacity(std::exchange(other.FCapacity, 0)),
      FMapping(std::exchange(other.FMapping, nullptr)),
      FMappingSize(std::exchange(other.FMappingSize, 0)),
      FHeap(std::move(other.FHeap)) {}

TLargeBuffer& TLargeBuffer::operator=(TLargeBuffer&& other) noexcept {
  if (this == &other) return *this;
  Release();
  FData = std::exchange(other.FData, nullptr);
  FSize = std::exchange(other.FSize, 0);
  FCapacity = std::exchange(other.FCapacity, 0);
  FMapping = std::exchange(other.FMapping, nullptr);
  FMappingSize = std::exchange(other.FMappingSize, 0);
  FHeap = std::move(other.FHeap);
  return *this;
}

void TLargeBuffer::Release() noexcept {
  if (FMapping != nullptr) munmap(FMapping, FMappingSize);
  FMapping = nullptr;
  FMappingSize = 0;
  std::vector<uint8_t>().swap(FHeap);
  FData = nullptr;
  FSize = 0;
  FCapacity = 0;
}

void TLargeBuffer::Clear() noexcept {
  if (FMapping != nullptr && FSize > 0) std::memset(FData, 0, FSize);
  // The heap's bytes are zeroed as Append resizes over them again.
  FHeap.clear();
  FSize = 0;
}

void TLargeBuffer::Reserve(size_t bytes) { Grow(bytes, bytes); }

void TLargeBuffer::Grow(size_t bytes, size_t filled) {
  if (bytes <= FCapacity) return;
  if (!MapsItsOwnMemory || (FMapping == nullptr && bytes < HeapLimit)) {
    FHeap.reserve(bytes);
    FData = FHeap.data();
    FCapacity = FHeap.capacity();
    return;
  }
  void* mapping = nullptr;
  size_t mappingSize = 0;
  uint8_t* data = MapAligned(bytes, mapping, mappingSize);
  Populate(data, std::max(filled, FSize));
  if (FSize > 0) std::memcpy(data, FData, FSize);
  if (FMapping != nullptr) munmap(FMapping, FMappingSize);
  std::vector<uint8_t>().swap(FHeap);
  FMapping = mapping;
  FMappingSize = mappingSize;
  FData = data;
  FCapacity = mappingSize;
}

uint8_t* TLargeBuffer::Append(size_t bytes) {
  const size_t at = FSize;
  if (at + bytes > FCapacity) Grow(std::max(at + bytes, FCapacity * 2), at + bytes);
  if (FMapping == nullptr) {
    FHeap.resize(at + bytes);
    FData = FHeap.data();
  }
  // A fresh mapping reads as zero, and the buffer never shrinks within one.
  FSize = at + bytes;
  return FData + at;
}
