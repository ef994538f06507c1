// A growing byte buffer for tens of megabytes that are filled once, read
// and dropped, such as the entries a bulk index build gathers.
//
// Such memory is fresh every time: the heap hands blocks this large to
// the system when they are freed and maps them anew when asked again, and
// the first write to each 4 KB page of a new mapping is a page fault. On
// a virtual machine a fault costs more than filling the page several
// times over. The buffer is therefore mapped on its own, where the bytes
// read as zero without a write of zeros over them, and aligned to the
// system's 2 MB pages for a system that hands those out unasked. It does
// not ask for them: their zeroing at the first touch measured longer than
// the 4 KB faults they spare (see MapAligned).
// Bytes appended read as zero until written, as a vector's resize leaves
// them. In the address sanitizer's build the bytes live on the heap, so
// that overruns are caught.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TLargeBuffer {
 public:
  TLargeBuffer() = default;
  ~TLargeBuffer();
  TLargeBuffer(TLargeBuffer&& other) noexcept;
  TLargeBuffer& operator=(TLargeBuffer&& other) noexcept;
  TLargeBuffer(const TLargeBuffer&) = delete;
  TLargeBuffer& operator=(const TLargeBuffer&) = delete;

  // Room for at least bytes in all, so that appends up to it move nothing;
  // the caller means to fill them, and a fresh mapping's pages up to them
  // are made at once. No memory: std::bad_alloc.
  void Reserve(size_t bytes);
  // bytes more at the end, zero, and where they start; the bytes before
  // stay, though they may move.
  uint8_t* Append(size_t bytes);
  uint8_t* Data() { return FData; }
  const uint8_t* Data() const { return FData; }
  size_t Size() const { return FSize; }
  size_t Capacity() const { return FCapacity; }
  // Empties the buffer and keeps its memory for what is appended next,
  // which reads as zero again.
  void Clear() noexcept;
  // Gives the memory back.
  void Release() noexcept;

 private:
  // Room for at least bytes, the first filled of them (and those held)
  // made at once.
  void Grow(size_t bytes, size_t filled);

  uint8_t* FData = nullptr;
  size_t FSize = 0;
  size_t FCapacity = 0;
  // The mapping FData lies in, to give back whole.
  void* FMapping = nullptr;
  size_t FMappingSize = 0;
  // The sanitizer's build keeps the bytes here instead.
  std::vector<uint8_t> FHeap;
};
