#include "engine/values/ZIXMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>


#include "engine/values/ZIXExcept.h"
#include "platform/os/Environment.h"
#include "platform/os/SystemMemory.h"

constinit TZIXMemoryManager MemoryManager;

namespace {

// The allocation method for a framed block of the given total size: the
// last row whose limit is at least the total wins; the heap is the only row.
struct GetMemTypeRow {
  int32_t MaxTotalSize;
  TGetMemType Method;
};
constexpr GetMemTypeRow GetMemTypes[] = {{INT32_MAX, gmtGetMem}};

TGetMemType GetMemFunctionType(int64_t totalSize) {
  for (size_t row = std::size(GetMemTypes); row-- > 0;)
    if (GetMemTypes[row].MaxTotalSize >= totalSize) return GetMemTypes[row].Method;
  return GetMemTypes[std::size(GetMemTypes) - 1].Method;
}

// The slots of page-sized blocks, carved from slabs mapped with their
// memory already filled. A free slot links to the next through its
// bytes past the block header, so that the wiped signature of a freed
// block stays wiped.
class TPageSlotPool {
 public:
  // A 4 KB page with the block's frame, rounded up to 16 bytes.
  static constexpr int64_t SlotSize = 4112;
  // Smaller blocks stay on the heap: a slot would waste half of itself or
  // more, and small blocks are cheap there.
  static constexpr int64_t MinTotalSize = SlotSize / 2 + 1;
  // The first slab: 128 KB, 31 slots, filled by the kernel in one call;
  // each next one twice the last, up to 2 MB (510 slots). A short process
  // (one statement of the shell) fills what it uses, 2 MB of pages filled
  // at its first page read costing it half a millisecond; a long one soon
  // takes its slots 2 MB at a time.
  static constexpr size_t FirstSlabSize = size_t(128) << 10;
  static constexpr size_t LargestSlabSize = size_t(2) << 20;
  static constexpr size_t LinkOffset = 16;
  static_assert(LinkOffset + sizeof(void*) <= size_t(SlotSize));

  static bool Serves(int64_t totalSize) { return totalSize >= MinTotalSize && totalSize <= SlotSize; }

  // A free slot, or nullptr when no slab could be mapped.
  uint8_t* Take() {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FFree && !AddSlab()) return nullptr;
    uint8_t* slot = FFree;
    FFree = NextOf(slot);
    return slot;
  }

  void Give(uint8_t* slot) {
    std::lock_guard<std::mutex> guard(FLock);
    SetNext(slot, FFree);
    FFree = slot;
  }

 private:
  static uint8_t* NextOf(const uint8_t* slot) {
    uint8_t* next;
    std::memcpy(&next, slot + LinkOffset, sizeof(next));
    return next;
  }
  static void SetNext(uint8_t* slot, uint8_t* next) { std::memcpy(slot + LinkOffset, &next, sizeof(next)); }

  bool AddSlab() {
    const size_t slabSize = FNextSlabSize;
    void* slab = MapPopulatedMemory(slabSize);
    if (slab == nullptr) return false;
    FNextSlabSize = std::min(slabSize * 2, LargestSlabSize);
    auto* bytes = static_cast<uint8_t*>(slab);
    // Linked from the last slot back, so that the first is taken first.
    for (size_t at = (slabSize / size_t(SlotSize)) * size_t(SlotSize); at >= size_t(SlotSize);) {
      at -= size_t(SlotSize);
      SetNext(bytes + at, FFree);
      FFree = bytes + at;
    }
    return true;
  }

  std::mutex FLock;
  uint8_t* FFree = nullptr;
  size_t FNextSlabSize = FirstSlabSize;
};

// Made once and never destroyed: blocks may be freed by static objects'
// destructors at exit.
TPageSlotPool& PageSlotPool() {
  static TPageSlotPool& pool = *new TPageSlotPool;
  return pool;
}

// The framed block of total bytes and the allocator that gave it.
uint8_t* AllocateFrame(int64_t total, TGetMemType& method) {
  if (ZIXKeepsFreedBuffers && TPageSlotPool::Serves(total)) {
    if (uint8_t* slot = PageSlotPool().Take()) {
      method = gmtPageSlot;
      return slot;
    }
  }
  method = GetMemFunctionType(total);
  return static_cast<uint8_t*>(std::malloc(size_t(total)));
}

void ReleaseFrame(uint8_t* header, TGetMemType method) {
  if (method == gmtPageSlot) PageSlotPool().Give(header);
  else std::free(header);
}

uint8_t* HeaderOf(const void* buffer) {
  return const_cast<uint8_t*>(static_cast<const uint8_t*>(buffer)) - ZIXMemoryHeaderSize;
}

uint32_t LoadUInt32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

void StoreUInt32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

bool HasSignature(const void* buffer) {
  return buffer != nullptr && LoadUInt32(HeaderOf(buffer) + 5) == ZIXMemorySignature;
}

int32_t StoredSize(const void* buffer) {
  return int32_t(LoadUInt32(HeaderOf(buffer)));
}

// A heap block that stays on the heap is resized by the heap itself: a
// large block is then moved by remapping its pages, not copied into a new
// block whose every page is faulted in anew. The block's data at its new
// place, framed for its new size; none where the block must take the copy
// (another allocator's block, a size the page slots serve, or an end
// signature gone, which the copy reports), the block then unchanged.
void* ResizedOnHeap(void* buffer, int64_t oldSize, int64_t bufferSize) {
  uint8_t* header = HeaderOf(buffer);
  if (TGetMemType(header[4]) != gmtGetMem || bufferSize <= 0 || bufferSize > ZIXMaxMemoryBlockSize) return nullptr;
  const int64_t total = bufferSize + ZIXMemoryHeaderSize + ZIXMemoryFooterSize;
  if ((ZIXKeepsFreedBuffers && TPageSlotPool::Serves(total)) || GetMemFunctionType(total) != gmtGetMem)
    return nullptr;
  if (LoadUInt32(static_cast<uint8_t*>(buffer) + oldSize) != ZIXMemoryEndSignature) return nullptr;
  // Wiped while the heap has it, so that a block it frees on the way is
  // refused as foreign if its pointer comes back.
  StoreUInt32(header + 5, 0);
  auto* moved = static_cast<uint8_t*>(std::realloc(header, size_t(total)));
  if (moved == nullptr) {
    StoreUInt32(header + 5, ZIXMemorySignature);
    return nullptr;
  }
  StoreUInt32(moved, uint32_t(bufferSize));
  StoreUInt32(moved + 5, ZIXMemorySignature);
  StoreUInt32(moved + ZIXMemoryHeaderSize + bufferSize, ZIXMemoryEndSignature);
  return moved + ZIXMemoryHeaderSize;
}

}  // namespace

void* TZIXMemoryManager::GetMem(int64_t bufferSize) {
  if (bufferSize == 0) throw EZIXException(30286, "Cannot allocate 0 bytes");
  try {
    if (bufferSize < 0 || bufferSize > ZIXMaxMemoryBlockSize)
      throw EIntOverflow("Block size " + std::to_string(bufferSize) + " is out of range");
    int64_t total = bufferSize + ZIXMemoryHeaderSize + ZIXMemoryFooterSize;
    TGetMemType method = gmtGetMem;
    uint8_t* block = AllocateFrame(total, method);
    if (!block) throw EOutOfMemory("Out of memory");
    StoreUInt32(block, uint32_t(bufferSize));
    block[4] = method;
    StoreUInt32(block + 5, ZIXMemorySignature);
    StoreUInt32(block + ZIXMemoryHeaderSize + bufferSize, ZIXMemoryEndSignature);
    FTotalMemAllocated.fetch_add(bufferSize, std::memory_order_relaxed);
    return block + ZIXMemoryHeaderSize;
  } catch (const std::exception& error) {
    throw EZIXException(30015, "GetMem error: %s", {error.what()});
  }
}

void* TZIXMemoryManager::AllocMem(int64_t bufferSize) {
  void* buffer = GetMem(bufferSize);
  std::memset(buffer, 0, size_t(bufferSize));
  return buffer;
}

void TZIXMemoryManager::FreeAndNilMem(void*& buffer) {
  if (!HasSignature(buffer)) throw EZIXException(30001, "Invalid pointer");
  try {
    uint8_t* header = HeaderOf(buffer);
    int32_t size = StoredSize(buffer);
    bool footerIntact =
        size >= 0 && LoadUInt32(static_cast<uint8_t*>(buffer) + size) == ZIXMemoryEndSignature;
    FTotalMemAllocated.fetch_sub(size, std::memory_order_relaxed);
    // Wipe the signature so that a second free of the same pointer is
    // refused as foreign instead of releasing the heap block twice.
    const auto method = TGetMemType(header[4]);
    StoreUInt32(header + 5, 0);
    ReleaseFrame(header, method);
    buffer = nullptr;
    if (!footerIntact) throw EZIXException(30137, "Memory overrun detected");
  } catch (const EZIXException&) {
    throw;
  } catch (const std::exception& error) {
    throw EZIXException(30138, "FreeAndNillMem error: %s", {error.what()});
  }
}

void TZIXMemoryManager::ReallocMem(void*& buffer, int64_t bufferSize, bool clearTail) {
  try {
    if (!HasSignature(buffer)) throw EZIXException(30002, "Invalid pointer");
    int64_t oldSize = StoredSize(buffer);
    if (void* resized = ResizedOnHeap(buffer, oldSize, bufferSize)) {
      FTotalMemAllocated.fetch_add(bufferSize - oldSize, std::memory_order_relaxed);
      buffer = resized;
      if (clearTail && oldSize < bufferSize)
        std::memset(static_cast<uint8_t*>(buffer) + oldSize, 0, size_t(bufferSize - oldSize));
      return;
    }
    void* replacement = GetMem(bufferSize);
    std::memcpy(replacement, buffer, size_t(std::min(oldSize, bufferSize)));
    if (clearTail && oldSize < bufferSize)
      std::memset(static_cast<uint8_t*>(replacement) + oldSize, 0, size_t(bufferSize - oldSize));
    try {
      FreeAndNilMem(buffer);
    } catch (...) {
      buffer = replacement;
      throw;
    }
    buffer = replacement;
  } catch (const std::exception& error) {
    throw EZIXException(30014, "ReallocMem error: %s", {error.what()});
  }
}

int64_t TZIXMemoryManager::GetMemoryBufferSize(const void* buffer) const {
  if (buffer == nullptr) return 0;
  if (!HasSignature(buffer)) throw EZIXException(30005, "Invalid pointer");
  return StoredSize(buffer);
}

int64_t TZIXMemoryManager::GetFreeMemorySize() {
  uint64_t available = Environment().AvailablePhysicalMemory();
  int64_t freeSize = available > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(available);
  std::lock_guard<std::mutex> guard(MMLock);
  FFreeSystemMemorySize = freeSize;
  if (FMaxMemorySize > 0 && FMaxMemorySize < freeSize) return FMaxMemorySize;
  return freeSize;
}

void TZIXMemoryManager::SetMaxMemorySize(int64_t maxMemorySize) {
  std::lock_guard<std::mutex> guard(MMLock);
  FMaxMemorySize = maxMemorySize > 0 ? maxMemorySize : 0;
}

int64_t TZIXMemoryManager::TotalMemAllocated() const {
  return FTotalMemAllocated.load(std::memory_order_relaxed);
}

void ZIXMove(const void* source, void* dest, int32_t count) {
  if (count <= 0) return;
  // memmove copies overlapping ranges as if through a temporary buffer,
  // which is what both byte-by-byte directions amount to.
  std::memmove(dest, source, size_t(count));
}

ZIXMemoryBlock& ZIXMemoryBlock::operator=(ZIXMemoryBlock&& other) noexcept {
  if (this != &other) {
    ZIXMemoryBlock old(Release());
    FData = other.Release();
  }
  return *this;
}

ZIXMemoryBlock::~ZIXMemoryBlock() {
  if (!FData) return;
  try {
    MemoryManager.FreeAndNilMem(FData);
  } catch (...) {
    // A destructor cannot report an overrun; Free() is for callers that
    // want to hear of it.
  }
}

void ZIXMemoryBlock::Free() {
  if (FData) MemoryManager.FreeAndNilMem(FData);
}
