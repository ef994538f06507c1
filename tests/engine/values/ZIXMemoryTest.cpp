/*
 * Tests the global MemoryManager and the helpers built on it. Each block sits in a 13-byte frame:
 * a four-byte size nine bytes before the data, a kind byte five before it, a guard word just
 * before the data and another just after it. The tests read this frame directly and damage it on
 * purpose, so frees and reallocations must report the damage. TotalMemAllocated counts only data
 * bytes, and each test compares it with its value at the start, also with four threads at once.
 */
#include "engine/values/ZIXMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <vector>

#include "engine/values/ZIXExcept.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/os/PinnedEnvironment.h"

namespace {

// Copies four frame bytes with memcpy because the frame fields may sit at any alignment.
uint32_t Load32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

// Blocks whose frame fits a page slot come from the slot pool, except in
// the address sanitizer's build.
constexpr bool PoolsPageSlots = ZIXKeepsFreedBuffers;

// Runs worker on four threads at once, each with its own mark, and
// expects each to find its blocks intact.
void ExpectFourThreadsIntact(const std::function<bool(uint8_t)>& worker) {
  std::vector<std::future<bool>> workers;
  for (uint8_t mark = 1; mark <= 4; ++mark) workers.push_back(std::async(std::launch::async, worker, mark));
  // get also rethrows anything a worker threw.
  for (std::future<bool>& intact : workers) EXPECT_TRUE(intact.get());
}

}  // namespace

// Reads a one-byte block's frame field by field: size at -9, kind at -5, head guard at -4, and
// tail guard at +1, right after the single data byte.
TEST(MemoryManager, FramesEachBlock) {
  int64_t before = MemoryManager.TotalMemAllocated();
  void* block = MemoryManager.GetMem(1);
  auto* bytes = static_cast<uint8_t*>(block);
  EXPECT_EQ(Load32(bytes - 9), 1u);
  EXPECT_EQ(bytes[-5], gmtGetMem);
  EXPECT_EQ(Load32(bytes - 4), 0xACCACCACu);
  EXPECT_EQ(Load32(bytes + 1), 0xACCEACCEu);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(block), 1);
  // The total grows by the one data byte, not by the 13 frame bytes.
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before + 1);
  // Freeing restores the total and clears the caller's own pointer variable.
  MemoryManager.FreeAndNilMem(block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

TEST(MemoryManager, FramesBlocksOnEitherSideOfThePageSlotBounds) {
  // The frame adds 13 bytes; a slot holds frames of 2,057 to 4,112 bytes.
  struct TCase {
    int64_t Size;
    bool PageSlot;
  };
  // Traced against the bounds: 2043 + 13 = 2056 is below the smallest slot frame, 2044 + 13 = 2057
  // is the smallest, 4099 + 13 = 4112 is the largest, and 4100 + 13 = 4113 goes back to the heap.
  const TCase cases[] = {{2043, false}, {2044, true}, {4096, true}, {4099, true}, {4100, false}, {65536, false}};
  for (const TCase& sizeCase : cases) {
    SCOPED_TRACE(sizeCase.Size);
    int64_t before = MemoryManager.TotalMemAllocated();
    void* block = MemoryManager.AllocMem(sizeCase.Size);
    auto* bytes = static_cast<uint8_t*>(block);
    EXPECT_EQ(Load32(bytes - 9), uint32_t(sizeCase.Size));
    // Without pooling, every size is expected to be marked as a plain heap block.
    EXPECT_EQ(bytes[-5], PoolsPageSlots && sizeCase.PageSlot ? gmtPageSlot : gmtGetMem);
    EXPECT_EQ(Load32(bytes - 4), 0xACCACCACu);
    EXPECT_EQ(Load32(bytes + sizeCase.Size), 0xACCEACCEu);
    // AllocMem hands out zeroed data, checked at the first and the last byte.
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[sizeCase.Size - 1], 0);
    // Filling the data up to its last byte must leave the tail guard untouched, so the free below
    // succeeds.
    std::memset(bytes, 0x5A, size_t(sizeCase.Size));
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), before + sizeCase.Size);
    void* freed = block;
    MemoryManager.FreeAndNilMem(block);
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
    // The freed block is refused, wherever it went.
    if (!PoolsPageSlots || !sizeCase.PageSlot) continue;
    // The refused second free leaves the total as it was, so nothing is counted off twice.
    EXPECT_THROW(MemoryManager.FreeAndNilMem(freed), EZIXException);
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
  }
}

TEST(MemoryManager, PageSlotsAreReusedZeroedAndKeepTheirNeighbours) {
  // Freed slots come back for new blocks; a block given out again is
  // zeroed by AllocMem and framed anew, and writing a block to its last
  // byte leaves its neighbours' frames intact.
  std::vector<void*> blocks;
  // 600 blocks of 4096 bytes, each filled with a mark from 1 to 250 taken from its index, so that
  // a neighbour's bytes can be told apart.
  for (int count = 0; count < 600; ++count) {
    blocks.push_back(MemoryManager.GetMem(4096));
    std::memset(blocks.back(), count % 250 + 1, 4096);
  }
  // Freeing every even block leaves holes between live odd blocks for AllocMem to fill again.
  for (size_t at = 0; at < blocks.size(); at += 2) MemoryManager.FreeAndNilMem(blocks[at]);
  for (size_t at = 0; at < blocks.size(); at += 2) {
    blocks[at] = MemoryManager.AllocMem(4096);
    auto* bytes = static_cast<uint8_t*>(blocks[at]);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[4095], 0);
  }
  for (size_t at = 0; at < blocks.size(); ++at) {
    auto* bytes = static_cast<uint8_t*>(blocks[at]);
    if (at % 2 == 1) {
      // Odd blocks were never freed, so their last byte still holds the mark; block 251, for
      // example, holds 251 % 250 + 1 = 2.
      EXPECT_EQ(bytes[4095], uint8_t(at % 250 + 1));
    }
    // Each free also checks that block's guards, so a slot handed out over a neighbour's frame
    // shows up here.
    EXPECT_NO_THROW(MemoryManager.FreeAndNilMem(blocks[at]));
  }
}

TEST(MemoryManager, AllocMemZeroes) {
  // Built with true as its second argument, the block must start with all 64 bytes zero.
  ZIXMemoryBlock block(64, true);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block.Data()[i], 0);
}

TEST(MemoryManager, OverrunIsReportedAfterTheBlockIsReleased) {
  int64_t before = MemoryManager.TotalMemAllocated();
  void* block = MemoryManager.GetMem(8);
  static_cast<uint8_t*>(block)[8] = 0;  // one byte past the data
  // The damaged tail guard is reported as 30137 only after the free, so the block is still
  // released, the pointer cleared and the total restored.
  EXPECT_EQ(NativeErrorOf([&] { MemoryManager.FreeAndNilMem(block); }), 30137);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

TEST(MemoryManager, ForeignPointersAreRefusedAndNothingIsFreed) {
  std::vector<uint8_t> foreign(32, 0);
  void* pointer = foreign.data() + 16;
  int64_t before = MemoryManager.TotalMemAllocated();
  // A pointer without a frame is refused with a different code by each of the three calls.
  EXPECT_EQ(NativeErrorOf([&] { MemoryManager.FreeAndNilMem(pointer); }), 30001);
  // On refusal the caller's pointer is left as it was, unlike after a successful free.
  EXPECT_EQ(pointer, foreign.data() + 16);
  EXPECT_EQ(NativeErrorOf([&] { MemoryManager.GetMemoryBufferSize(pointer); }), 30005);
  EXPECT_EQ(NativeErrorOf([&] { MemoryManager.ReallocMem(pointer, 4); }), 30014);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

TEST(MemoryManager, SizeErrors) {
  // A zero size has its own code; negative sizes, 2^31 and anything past ZIXMaxMemoryBlockSize all
  // share 30015.
  EXPECT_EQ(NativeErrorOf([] { MemoryManager.GetMem(0); }), 30286);
  EXPECT_EQ(NativeErrorOf([] { MemoryManager.GetMem(int64_t(1) << 31); }), 30015);
  EXPECT_EQ(NativeErrorOf([] { MemoryManager.GetMem(ZIXMaxMemoryBlockSize + 1); }), 30015);
  EXPECT_EQ(NativeErrorOf([] { MemoryManager.GetMem(-5); }), 30015);
}

TEST(MemoryManager, ReallocKeepsLeadingBytesAndClearsTheTail) {
  void* block = MemoryManager.GetMem(10);
  for (int i = 0; i < 10; ++i) static_cast<uint8_t*>(block)[i] = uint8_t(i + 1);
  // Shrinking to 4 keeps the values 1 to 4.
  MemoryManager.ReallocMem(block, 4);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(block), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint8_t*>(block)[i], i + 1);
  // Growing back to 10 must clear bytes 4 to 9, which held 5 to 10 before the shrink, instead of
  // bringing those old values back.
  MemoryManager.ReallocMemAndClearTail(block, 10);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<uint8_t*>(block)[i], i + 1);
  for (int i = 4; i < 10; ++i) EXPECT_EQ(static_cast<uint8_t*>(block)[i], 0);
  MemoryManager.FreeAndNilMem(block);
}

TEST(MemoryManager, ALargeBlockGrownAndShrunkKeepsItsBytesFrameAndTotal) {
  // Past the page-sized slots: the heap resizes these blocks itself.
  const int64_t before = MemoryManager.TotalMemAllocated();
  // The block grows twice, then shrinks below its first size: 300000, 2500000, 9000000, then
  // 700000.
  const int64_t sizes[] = {300000, 2500000, 9000000, 700000};
  void* block = MemoryManager.GetMem(sizes[0]);
  // The at / 4093 term breaks the 256-byte period of at * 7, so distant parts of the block differ.
  auto pattern = [](int64_t at) { return uint8_t(at * 7 + at / 4093); };
  for (int64_t at = 0; at < sizes[0]; ++at) static_cast<uint8_t*>(block)[at] = pattern(at);
  int64_t kept = sizes[0];
  // kept is the smaller of the previous and the current size, and those leading bytes must still
  // hold the pattern. The bytes past kept must be zero from the clearing, and are then filled so
  // the next step can check them.
  for (int64_t size : sizes) {
    MemoryManager.ReallocMemAndClearTail(block, size);
    SCOPED_TRACE(size);
    ASSERT_EQ(MemoryManager.GetMemoryBufferSize(block), size);
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), before + size);
    kept = std::min(kept, size);
    const auto* bytes = static_cast<const uint8_t*>(block);
    int64_t wrong = 0;
    for (int64_t at = 0; at < kept; ++at) wrong += bytes[at] != pattern(at);
    for (int64_t at = kept; at < size; ++at) wrong += bytes[at] != 0;
    EXPECT_EQ(wrong, 0);
    for (int64_t at = kept; at < size; ++at) static_cast<uint8_t*>(block)[at] = pattern(at);
    kept = size;
  }
  // The frame moved with the block: its end is checked where it ends now.
  static_cast<uint8_t*>(block)[sizes[3]] = 0;
  // The reallocation still resizes the block to 1400000 before it reports the guard, as the next
  // check shows, and the block can then be freed.
  EXPECT_EQ(NativeErrorOf([&] { MemoryManager.ReallocMem(block, sizes[3] * 2); }), 30014);
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(block), sizes[3] * 2);
  MemoryManager.FreeAndNilMem(block);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

// Negative shifts move the ten bytes toward lower addresses and positive shifts toward higher
// ones. Every shift is under 10, so the target always overlaps the source. The expected bytes come
// from copying through a separate buffer.
TEST(ZIXMove, OverlappingCopiesMatchACopyThroughATemporary) {
  for (int shift : {-3, -2, -1, 1, 2, 3, 5}) {
    uint8_t buffer[32];
    for (int i = 0; i < 32; ++i) buffer[i] = uint8_t(i);
    uint8_t expected[32];
    std::memcpy(expected, buffer, 32);
    uint8_t temporary[10];
    std::memcpy(temporary, buffer + 10, 10);
    std::memcpy(expected + 10 + shift, temporary, 10);
    ZIXMove(buffer + 10, buffer + 10 + shift, 10);
    EXPECT_EQ(std::memcmp(buffer, expected, 32), 0) << shift;
  }
}

TEST(ZIXMemoryBlock, FreesOnScopeExit) {
  int64_t before = MemoryManager.TotalMemAllocated();
  {
    // The block counts its 100 bytes while it lives and gives them back when the scope ends.
    ZIXMemoryBlock block(100);
    EXPECT_EQ(MemoryManager.TotalMemAllocated(), before + 100);
  }
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

TEST(MemoryManager, ThreadsAllocatingAtOnceKeepTheTotalAndTheirBytes) {
  // Every block's size goes into and out of the one total under the
  // manager's lock; a lost update would leave the total off.
  const int64_t before = MemoryManager.TotalMemAllocated();
  // Each worker keeps up to 40 live blocks of 1 to 300 bytes; round 0 with mark 1, for example,
  // gives 1 + 1 % 300 = 2 bytes.
  auto worker = [](uint8_t mark) {
    bool intact = true;
    // Each block with the count of leading bytes that carry the mark.
    std::vector<std::pair<ZIXMemoryBlock, int64_t>> blocks;
    // Checks only the size recorded in second, because bytes added by a grow are zero and do not
    // carry the mark.
    auto carriesMark = [mark](const std::pair<ZIXMemoryBlock, int64_t>& block) {
      for (int64_t at = 0; at < block.second; ++at)
        if (block.first.Data()[at] != mark) return false;
      return true;
    };
    for (int round = 0; round < 2000; ++round) {
      int64_t size = 1 + (round * 37 + mark) % 300;
      blocks.emplace_back(ZIXMemoryBlock(size), size);
      std::memset(blocks.back().first.Data(), mark, size_t(size));
      if (round % 3 == 0) {
        // Every third block grows by 50 bytes with its tail cleared, and the first new byte must
        // read zero.
        MemoryManager.ReallocMemAndClearTail(blocks.back().first.Pointer(), size + 50);
        intact = intact && blocks.back().first.Data()[size] == 0;
      }
      // Queries the free memory while the other threads are allocating.
      if (round % 5 == 0) MemoryManager.GetFreeMemorySize();
      if (blocks.size() > 40) {
        // The oldest block's marked bytes are checked before it is dropped; a block shared with
        // another thread would carry that thread's mark.
        intact = intact && carriesMark(blocks.front());
        blocks.erase(blocks.begin());
      }
    }
    return intact;
  };
  ExpectFourThreadsIntact(worker);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

TEST(MemoryManager, ThreadsTakingPageSlotsAtOnceKeepTheirBytes) {
  // The pool's free list is shared: a slot given out twice would carry
  // another thread's mark.
  const int64_t before = MemoryManager.TotalMemAllocated();
  // 4096-byte blocks fall within the page-slot bounds traced above, so they come from the pool
  // whenever pooling is on.
  auto worker = [](uint8_t mark) {
    bool intact = true;
    std::vector<ZIXMemoryBlock> blocks;
    for (int round = 0; round < 1500; ++round) {
      blocks.emplace_back(4096);
      std::memset(blocks.back().Data(), mark, 4096);
      if (blocks.size() > 200) {
        const uint8_t* bytes = blocks.front().Data();
        // Every 512th byte and the last byte are sampled instead of all 4096.
        for (int64_t at = 0; at < 4096; at += 512) intact = intact && bytes[at] == mark;
        intact = intact && bytes[4095] == mark;
        blocks.erase(blocks.begin());
      }
    }
    return intact;
  };
  ExpectFourThreadsIntact(worker);
  EXPECT_EQ(MemoryManager.TotalMemAllocated(), before);
}

TEST(MemoryManager, FreeMemoryComesFromTheEnvironmentUpToTheLimit) {
  // The pinned environment reports 2^30 free bytes, which GetFreeMemorySize returns while no limit
  // is set.
  TPinnedEnvironment environment({0}, uint64_t(1) << 30);
  TEnvironmentScope scope(environment);
  EXPECT_EQ(MemoryManager.GetFreeMemorySize(), int64_t(1) << 30);
  // A 2^20 limit below the free amount caps the answer.
  MemoryManager.SetMaxMemorySize(1 << 20);
  EXPECT_EQ(MemoryManager.GetFreeMemorySize(), 1 << 20);
  MemoryManager.SetMaxMemorySize(int64_t(1) << 40);
  EXPECT_EQ(MemoryManager.GetFreeMemorySize(), int64_t(1) << 30) << "a limit above what is free";
  // A limit of 0 removes the cap again.
  MemoryManager.SetMaxMemorySize(0);
  EXPECT_EQ(MemoryManager.GetFreeMemorySize(), int64_t(1) << 30);
}
