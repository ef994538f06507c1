// The engine's memory manager.
//
// Every buffer the engine owns comes from MemoryManager. Each block is
// framed: a 9-byte header {Size int32, GetMemType uint8, 0xACCACCAC} before
// the caller's bytes and the 4-byte signature 0xACCEACCE after them, both
// little-endian and unaligned. A pointer whose header lacks the signature is
// refused without freeing anything; a block whose trailing signature was
// overwritten is reported when it is freed. The manager keeps the total of
// the data bytes handed out and not yet freed.
//
// Blocks whose frame fits a 4 KB page's slot come from slabs of slots
// mapped and filled by the kernel in one call: a large transaction holds
// tens of thousands of new pages, and taken from the heap one by one each
// fresh 4 KB costs a page fault when first written, which on a virtual
// machine outweighed the rest of such an insert. Freed slots are reused;
// the slabs stay mapped for the life of the process, as the heap keeps
// most freed memory too. The address sanitizer's build takes every block
// from the heap, so that it sees each one freed.
//
// Lock rule: MMLock guards the memory limit and the last free size; the
// total handed out is an atomic counter (every allocation and free counts
// it, and a lock around it cost more than a small block's own work); the
// heap is thread-safe on its own, and the slot pool has its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// Signature at the end of every block header.
constexpr uint32_t ZIXMemorySignature = 0xACCACCAC;
// Signature right after the caller's last byte.
constexpr uint32_t ZIXMemoryEndSignature = 0xACCEACCE;
// Bytes before the caller's data: Size (4), GetMemType (1), Signature (4).
constexpr int64_t ZIXMemoryHeaderSize = 9;
// Bytes after the caller's data: the end signature.
constexpr int64_t ZIXMemoryFooterSize = 4;
// The largest data size whose framed block still fits the 32-bit Size.
constexpr int64_t ZIXMaxMemoryBlockSize = INT32_MAX - ZIXMemoryHeaderSize - ZIXMemoryFooterSize;

// Whether the engine may keep freed buffers for reuse: not in the address
// sanitizer's build, which must see every buffer freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ZIXKeepsFreedBuffers = false;
#else
constexpr bool ZIXKeepsFreedBuffers = true;
#endif

// The allocator that produced a block: the process heap, or the pool of
// page-sized slots (blocks of a database page's size).
enum TGetMemType : uint8_t { gmtGetMem = 0, gmtPageSlot = 1 };

class TZIXMemoryManager {
 public:
  constexpr TZIXMemoryManager() = default;
  TZIXMemoryManager(const TZIXMemoryManager&) = delete;
  TZIXMemoryManager& operator=(const TZIXMemoryManager&) = delete;

  void* GetMem(int64_t bufferSize);
  void* AllocMem(int64_t bufferSize);
  void FreeAndNilMem(void*& buffer);
  void ReallocMem(void*& buffer, int64_t bufferSize, bool clearTail = false);
  void ReallocMemAndClearTail(void*& buffer, int64_t bufferSize) { ReallocMem(buffer, bufferSize, true); }
  int64_t GetMemoryBufferSize(const void* buffer) const;
  // The physical memory available now (through the environment), or the
  // configured limit when that is lower.
  int64_t GetFreeMemorySize();
  // The limit GetFreeMemorySize answers at most; 0 or less: none.
  void SetMaxMemorySize(int64_t maxMemorySize);
  int64_t TotalMemAllocated() const;

  // Typed forms for callers that hold a typed pointer.
  template <typename T>
  void FreeAndNil(T*& buffer) {
    void* raw = buffer;
    buffer = nullptr;
    FreeAndNilMem(raw);
  }

 private:
  int64_t FMaxMemorySize = 0;  // 0: no limit
  std::atomic<int64_t> FTotalMemAllocated = 0;
  int64_t FFreeSystemMemorySize = 0;
  mutable std::mutex MMLock;
};

// Constant-initialised, so it exists before any other static object uses it.
extern TZIXMemoryManager MemoryManager;

// A byte copy that is safe for overlapping ranges.
void ZIXMove(const void* source, void* dest, int32_t count);

// Owns one block of MemoryManager and frees it when it leaves scope.
// Release() hands the block over; Free() frees it now and reports an
// overrun, which the destructor cannot.
class ZIXMemoryBlock {
 public:
  ZIXMemoryBlock() = default;
  explicit ZIXMemoryBlock(int64_t size, bool zeroed = false)
      : FData(zeroed ? MemoryManager.AllocMem(size) : MemoryManager.GetMem(size)) {}
  explicit ZIXMemoryBlock(void* adopted) : FData(adopted) {}
  ZIXMemoryBlock(ZIXMemoryBlock&& other) noexcept : FData(other.Release()) {}
  ZIXMemoryBlock& operator=(ZIXMemoryBlock&& other) noexcept;
  ~ZIXMemoryBlock();

  uint8_t* Data() const { return static_cast<uint8_t*>(FData); }
  void*& Pointer() { return FData; }
  int64_t Size() const { return MemoryManager.GetMemoryBufferSize(FData); }
  void* Release() {
    void* data = FData;
    FData = nullptr;
    return data;
  }
  void Free();
  explicit operator bool() const { return FData != nullptr; }

 private:
  void* FData = nullptr;
};
