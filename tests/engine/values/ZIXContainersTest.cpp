/*
 * Tests the engine's value containers against exact expected values or against plain models:
 * growable integer and block-header arrays, a bit map with rank, select and two-way search, a
 * sparse bit map that moves between a list and a map, null-flag bytes, temporary names, scan
 * search conditions and the index position cache. Most bit-map tests build a map through SetSize,
 * SetBit and SetAllBits, then compare each answer with a bit-by-bit walk or a std::set of set
 * bits. Fixed random seeds make every generated map the same on each run. StreamBytes, LoadError
 * and NativeErrorOf turn stored forms and raised errors into byte vectors and numeric codes, and a
 * pinned environment fixes the random draws behind a GUID.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <set>
#include <utility>
#include <vector>

#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXTypes.h"
#include "tests/engine/StreamTestSupport.h"
#include "tests/platform/os/PinnedEnvironment.h"

namespace {

// Records AllocItemCount after each append only when it changed, so the result lists the
// allocation sizes in the order the array grew to them.
std::vector<int32_t> AllocationsWhileAppending(TZIXIntegerArray& array, int32_t count) {
  std::vector<int32_t> allocations;
  for (int32_t value = 0; value < count; ++value) {
    int32_t before = array.AllocItemCount;
    array.Append(value);
    if (array.AllocItemCount != before) allocations.push_back(array.AllocItemCount);
  }
  return allocations;
}

std::vector<uint8_t> BytesOf(const TZIXBitsArray& bits) {
  // Copies only the (Size + 7) / 8 bytes that hold the map's bits; for 10 bits that is 2 bytes.
  // Any room the buffer keeps beyond them is left out.
  return std::vector<uint8_t>(bits.Bits(), bits.Bits() + (bits.Size() + 7) / 8);
}

// Sizes the map first, because SetBit raises for bit numbers at or past Size; then sets each
// listed bit.
TZIXBitsArray& WithBits(TZIXBitsArray& bits, int32_t size, std::initializer_list<int32_t> set) {
  bits.SetSize(size);
  for (int32_t bitNo : set) bits.SetBit(bitNo, true);
  return bits;
}

}  // namespace

TEST(IntegerArray, GrowthStepDoublesUpToItsCap) {
  // The expected allocations 2, 6, 10 and 14 are growth steps of 2, 4, 4 and 4: the step doubles
  // from 1 on each growth and holds once it reaches the third argument, 4.
  TZIXIntegerArray array(0, 1, 4);
  EXPECT_EQ(AllocationsWhileAppending(array, 14), (std::vector<int32_t>{2, 6, 10, 14}));
  for (int32_t value = 0; value < 14; ++value) EXPECT_EQ(array.Items[size_t(value)], value);
}

// After steps of 2 and 4 the next step is 8. The cut to size 0 frees the items but keeps that
// step, so the next single append allocates 8.
TEST(IntegerArray, SizeZeroReleasesAndTheNextAppendUsesTheDoubledStep) {
  TZIXIntegerArray array(0, 1, 100);
  AllocationsWhileAppending(array, 3);  // steps 2 and 4
  array.SetSize(0);
  EXPECT_EQ(array.AllocItemCount, 0);
  EXPECT_TRUE(array.Items.empty());
  array.Append(7);
  EXPECT_EQ(array.AllocItemCount, 8);
  EXPECT_EQ(array.ItemCount, 1);
}

TEST(IntegerArray, DeleteMovesItemsDownAndKeepsTheAllocation) {
  TZIXIntegerArray array(0, 4, 16);
  for (int32_t value : {10, 20, 30, 40}) array.Append(value);
  int32_t allocated = array.AllocItemCount;
  // Removing index 1 from 10, 20, 30, 40 moves 30 and 40 down one place. The count drops to 3
  // while the allocation stays the same, and IsValueExists looks only at the live items.
  array.Delete(1);
  EXPECT_EQ(array.ItemCount, 3);
  EXPECT_EQ(array.AllocItemCount, allocated);
  EXPECT_EQ((std::vector<int32_t>(array.Items.begin(), array.Items.begin() + 3)),
            (std::vector<int32_t>{10, 30, 40}));
  EXPECT_TRUE(array.IsValueExists(40));
  EXPECT_FALSE(array.IsValueExists(20));
}

TEST(IntegerArray, CreateWithASizeGivesThatManyItems) {
  TZIXIntegerArray array(5, 2, 8);
  EXPECT_EQ(array.ItemCount, 5);
  // Only a lower bound is checked, because the allocation may be rounded up by the growth step.
  EXPECT_GE(array.AllocItemCount, 5);
}

TEST(BlockHeadersArray, GrowsAndShrinksByDoublingSteps) {
  TZIXCompressedStreamBlockHeadersArray array;
  std::vector<int64_t> allocations;
  for (int64_t block = 0; block < 199; ++block) {
    int64_t before = array.AllocItemCount;
    // Each header is appended with the stream position at which its block starts, 100 apart, which
    // FindPosition searches later.
    array.AppendItem(TZIXCompressedStreamBlockHeader{1, 2, 3, 4}, block * 100);
    if (array.AllocItemCount != before) allocations.push_back(array.AllocItemCount);
  }
  // Steps of 20, 40, 80 and 160: the step doubles on each growth, with no cap reached within 199
  // items.
  EXPECT_EQ(allocations, (std::vector<int64_t>{20, 60, 140, 300}));
  EXPECT_EQ(array.ItemCount, 199);
  const struct {
    int64_t size;
    int64_t allocation;
    int64_t shrinkStep;
  } cuts[] = {{150, 150, 20}, {100, 100, 40}, {50, 50, 80}, {10, 50, 80}};
  for (const auto& cut : cuts) {
    array.SetSize(cut.size);
    EXPECT_EQ(array.ItemCount, cut.size);
    EXPECT_EQ(array.AllocItemCount, cut.allocation) << cut.size;
    EXPECT_EQ(array.DeAllocBy, cut.shrinkStep) << cut.size;
  }
}

TEST(BlockHeadersArray, FindPositionGivesTheBlockHoldingThePosition) {
  TZIXCompressedStreamBlockHeadersArray array;
  // On an empty array FindPosition gives block 0.
  EXPECT_EQ(array.FindPosition(5), 0);
  for (int64_t start : {0, 100, 200}) array.AppendItem(TZIXCompressedStreamBlockHeader{}, start);
  // Blocks start at 0, 100 and 200. A position belongs to the last block whose start is at or
  // below it, so 99 is block 0 and 100 is block 1. A position before the first start gives block
  // 0, and any position past the last start gives block 2.
  const std::pair<int64_t, int32_t> cases[] = {{-5, 0}, {0, 0}, {99, 0}, {100, 1},
                                               {150, 1}, {200, 2}, {1000, 2}};
  for (const auto& [pos, block] : cases) EXPECT_EQ(array.FindPosition(pos), block) << pos;
}

TEST(BitsArray, TenBitsUseTwoBytes) {
  TZIXBitsArray bits;
  WithBits(bits, 10, {0, 9});
  // Bits fill each byte from the low end: bit 0 is 0x01 of byte 0, and bit 9 is bit 1 of byte 1,
  // giving 0x02.
  EXPECT_EQ(BytesOf(bits), (std::vector<uint8_t>{0x01, 0x02}));
  EXPECT_EQ(bits.NonZeroBitCount(), 2);
  EXPECT_TRUE(bits.GetBit(9));
  EXPECT_FALSE(bits.GetBit(5));
}

TEST(BitsArray, RankAndSelect) {
  TZIXBitsArray bits;
  WithBits(bits, 10, {0, 9});
  // GetBitNoByBitPosition gives the bit number of the set bit with that zero-based rank.
  // GetBitPositionByBitNo gives the count of set bits at or below the bit, less one, so 5 and 0
  // both give 0 when bits 0 and 9 are set.
  EXPECT_EQ(bits.GetBitNoByBitPosition(1), 9);
  EXPECT_EQ(bits.GetBitPositionByBitNo(9), 1);
  EXPECT_EQ(bits.GetBitPositionByBitNo(5), 0);
  EXPECT_EQ(bits.GetBitPositionByBitNo(0), 0);
}

TEST(BitsArray, RankAndSelectAgreeWithACountOverAWideMap) {
  TZIXBitsArray bits;
  bits.SetSize(1000);
  std::vector<int32_t> set;
  // The step 1 + bitNo % 7 sets bits 0, 1, 3, 7, 8, 10, 13 and so on, so gaps of 1 to 7 bits cross
  // byte and word edges in varied places.
  for (int32_t bitNo = 0; bitNo < 1000; bitNo += 1 + bitNo % 7) {
    bits.SetBit(bitNo, true);
    set.push_back(bitNo);
  }
  ASSERT_EQ(bits.NonZeroBitCount(), int32_t(set.size()));
  for (size_t rank = 0; rank < set.size(); ++rank) {
    EXPECT_EQ(bits.GetBitNoByBitPosition(int32_t(rank)), set[rank]);
    EXPECT_EQ(bits.GetBitPositionByBitNo(set[rank]), int32_t(rank));
  }
}

TEST(BitsArray, OutOfRangeBitNumbersRaiseTheirCodes) {
  TZIXBitsArray bits;
  WithBits(bits, 10, {3});
  // Each kind of call has its own code. With one set bit, rank 1 is already out of range.
  EXPECT_EQ(NativeErrorOf([&] { bits.GetBit(10); }), 10394);
  EXPECT_EQ(NativeErrorOf([&] { bits.SetBit(10, true); }), 10395);
  EXPECT_EQ(NativeErrorOf([&] { bits.GetBitNoByBitPosition(1); }), 10428);
  EXPECT_EQ(NativeErrorOf([&] { bits.GetBitPositionByBitNo(10); }), 10429);
}

TEST(BitsArray, SettingASetBitKeepsTheCount) {
  TZIXBitsArray bits;
  WithBits(bits, 16, {4});
  // Setting a bit that is already set, or clearing one that is already clear, must leave the
  // set-bit count as it was.
  bits.SetBit(4, true);
  EXPECT_EQ(bits.NonZeroBitCount(), 1);
  bits.SetBit(4, false);
  bits.SetBit(4, false);
  EXPECT_EQ(bits.NonZeroBitCount(), 0);
}

TEST(BitsArray, FindWalksInEitherDirection) {
  TZIXBitsArray bits;
  WithBits(bits, 10, {0});
  int32_t found = -1;
  // A first argument of true starts the search from the map's end in the chosen direction, here
  // backwards, so the one set bit, 0, is found.
  EXPECT_TRUE(bits.Find(true, false, found, 0));
  EXPECT_EQ(found, 0);
  // Without a restart the search starts after the current bit, so going forward from bit 0, the
  // only set bit, finds nothing.
  EXPECT_FALSE(bits.Find(false, true, found, 0));
}

TEST(BitsArray, FindStepsFromTheCurrentBit) {
  TZIXBitsArray bits;
  int32_t found = -1;
  WithBits(bits, 10, {2, 5, 9});
  // From bit 5 the search skips bit 5 itself: forward it finds 9, backward it finds 2.
  EXPECT_TRUE(bits.Find(false, true, found, 5));
  EXPECT_EQ(found, 9);
  EXPECT_TRUE(bits.Find(false, false, found, 5));
  EXPECT_EQ(found, 2);
  EXPECT_FALSE(bits.Find(false, false, found, 2));
  EXPECT_TRUE(bits.Find(true, false, found, 0));
  EXPECT_EQ(found, 9);
}

// Maps of many sizes (across whole words and partial last bytes), sparse
// and dense, a set padding byte after SetAllBits included: every step in
// both directions from every bit, and every restart, finds the bit a walk
// bit by bit finds.
TEST(BitsArray, FindAgreesWithABitByBitWalk) {
  // The fixed seed makes the same maps on every run.
  std::mt19937 random(59);
  // The reference answer: the first set bit met from `from`, stepping by `step`, or -1 once the
  // walk leaves the map.
  auto walk = [](const std::vector<bool>& model, int64_t from, int64_t step) -> int32_t {
    for (int64_t bitNo = from; bitNo >= 0 && bitNo < int64_t(model.size()); bitNo += step)
      if (model[size_t(bitNo)]) return int32_t(bitNo);
    return -1;
  };
  // The sizes sit on both sides of byte edges (8, 72) and 64-bit word edges (64, 130), and include
  // last bytes that are only partly used.
  for (int32_t size : {1, 7, 8, 9, 63, 64, 65, 71, 72, 130, 200, 1000}) {
    for (int32_t density : {0, 1, 50, 500, 1000}) {  // set bits per thousand
      SCOPED_TRACE("size " + std::to_string(size) + ", density " + std::to_string(density));
      TZIXBitsArray bits;
      bits.SetSize(size);
      // Dense maps start from every bit set, the padding of the last byte
      // too, and have bits cleared, so that a set padding bit follows clear
      // bits of the map.
      const bool dense = density >= 500;
      if (dense) bits.SetAllBits();
      std::vector<bool> model(size_t(size), dense);
      for (int32_t bitNo = 0; bitNo < size; ++bitNo) {
        // Only bits that differ from the starting fill are written, so the map and the model start
        // equal and change together.
        const bool set = int32_t(random() % 1000) < density;
        if (set == dense) continue;
        bits.SetBit(bitNo, set);
        model[size_t(bitNo)] = set;
      }
      for (bool forward : {true, false}) {
        int32_t found = -1;
        // A restart should find the first set bit from the start of the map forwards, or from bit
        // size - 1 backwards.
        const int32_t restartExpected = walk(model, forward ? 0 : size - 1, forward ? 1 : -1);
        EXPECT_EQ(bits.Find(true, forward, found, 0), restartExpected >= 0);
        if (restartExpected >= 0) {
          EXPECT_EQ(found, restartExpected);
        }
        // Starts run from -1 to size, one place outside the map at each end. Forward from -1 the
        // search begins at bit 0; backward from size it begins at bit size - 1.
        for (int32_t current = -1; current <= size; ++current) {
          const int32_t expected = walk(model, int64_t(current) + (forward ? 1 : -1), forward ? 1 : -1);
          found = -1;
          ASSERT_EQ(bits.Find(false, forward, found, current), expected >= 0) << "from " << current;
          if (expected >= 0) {
            ASSERT_EQ(found, expected) << "from " << current;
          }
        }
      }
    }
  }
}

namespace {

// The nearest set bit, looked for bit by bit through GetBit.
int32_t NearestSetBit(const TZIXBitsArray& bits, int64_t from, bool goForward) {
  // Unlike Find without a restart, this walk includes the bit at `from` itself.
  for (int64_t bitNo = from; bitNo >= 0 && bitNo < bits.Size(); bitNo += goForward ? 1 : -1)
    if (bits.GetBit(int32_t(bitNo))) return int32_t(bitNo);
  return -1;
}

}  // namespace

// Find passes over whole clear words: every start in either direction must
// still give the bit a walk bit by bit gives, at the edges of the words and
// bytes, with a last word that is cut short, and with the bits past the end
// of the last byte that SetAllBits sets.
TEST(BitsArray, FindAgreesWithAWalkBitByBit) {
  // With All set, SetAllBits fills the map and every fifth bit from 3 is then cleared, so whole
  // words are never all clear.
  struct TCase {
    int32_t Size;
    std::vector<int32_t> Set;
    bool All;
  };
  const TCase cases[] = {
      {1, {0}, false},
      {64, {}, false},
      {64, {63}, false},
      {65, {0, 64}, false},
      {130, {63, 64, 127, 128}, false},
      {200, {7, 8, 71, 135, 199}, false},
      {1001, {500}, false},
      {1001, {}, true},
      {70, {}, true},
  };
  for (const TCase& test : cases) {
    TZIXBitsArray bits;
    bits.SetSize(test.Size);
    for (int32_t bitNo : test.Set) bits.SetBit(bitNo, true);
    if (test.All) {
      bits.SetAllBits();
      for (int32_t bitNo = 3; bitNo < test.Size; bitNo += 5) bits.SetBit(bitNo, false);
      // A clear tail: the set bits past the count in the last byte follow it.
      if (test.Size == 70)
        for (int32_t bitNo = 60; bitNo < test.Size; ++bitNo) bits.SetBit(bitNo, false);
    }
    for (bool goForward : {true, false}) {
      int32_t found = -1;
      const int32_t first = NearestSetBit(bits, goForward ? 0 : test.Size - 1, goForward);
      EXPECT_EQ(bits.Find(true, goForward, found, 0), first >= 0) << test.Size << " restart " << goForward;
      if (first >= 0) { EXPECT_EQ(found, first) << test.Size << " restart " << goForward; }
      // The answers from every bit, worked out in one walk.
      std::vector<int32_t> nearest(size_t(test.Size), -1);
      int32_t seen = -1;
      for (int32_t step = 0; step < test.Size; ++step) {
        const int32_t current = goForward ? test.Size - 1 - step : step;
        nearest[size_t(current)] = seen;
        if (bits.GetBit(current)) seen = current;
      }
      for (int32_t current = 0; current < test.Size; ++current) {
        const int32_t expected = nearest[size_t(current)];
        found = -1;
        ASSERT_EQ(bits.Find(false, goForward, found, current), expected >= 0)
            << test.Size << " from " << current << " forward " << goForward;
        if (expected >= 0) {
          ASSERT_EQ(found, expected) << test.Size << " from " << current << " forward " << goForward;
        }
      }
    }
  }
}

TEST(BitsArray, FindBitGivesTheFirstBitOfAValue) {
  TZIXBitsArray bits;
  int32_t found = -1;
  // An empty map has no bit of either value.
  EXPECT_FALSE(bits.FindBit(false, found));
  WithBits(bits, 4, {0, 1});
  EXPECT_TRUE(bits.FindBit(false, found));
  // FindBit gives the lowest bit with the asked value: with bits 0 and 1 of 4 set, the first clear
  // bit is 2 and the first set bit is 0.
  EXPECT_EQ(found, 2);
  EXPECT_TRUE(bits.FindBit(true, found));
  EXPECT_EQ(found, 0);
}

TEST(BitsArray, SetAllBitsFillsWholeBytes) {
  TZIXBitsArray bits;
  bits.SetSize(10);
  bits.SetAllBits();
  // SetAllBits fills whole bytes, padding bits 10 to 15 included. The count, rank and select still
  // cover only the 10 bits of the map.
  EXPECT_EQ(BytesOf(bits), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(bits.NonZeroBitCount(), 10);
  EXPECT_EQ(bits.GetBitNoByBitPosition(7), 7);
  EXPECT_EQ(bits.GetBitPositionByBitNo(9), 9);
}

TEST(BitsArray, GrowingWithinTheLastByteKeepsTheSetBitCountTrue) {
  TZIXBitsArray bits;
  bits.SetSize(10);
  bits.SetAllBits();
  // The new bits 10 to 13 share a byte with padding that SetAllBits set; both counts and every
  // read must still treat them as clear.
  bits.SetSize(14);
  EXPECT_EQ(bits.NonZeroBitCount(), 10);
  EXPECT_EQ(bits.GetNonZeroBitCount(), 10);
  for (int32_t bitNo = 10; bitNo < 14; ++bitNo) EXPECT_FALSE(bits.GetBit(bitNo)) << bitNo;
  EXPECT_EQ(bits.GetBitNoByBitPosition(9), 9);
  // Rank 10 does not exist until a bit past the first ten is set; after bit 13 is set, rank 10 is
  // bit 13.
  EXPECT_EQ(NativeErrorOf([&] { bits.GetBitNoByBitPosition(10); }), 10428);
  bits.SetBit(13, true);
  EXPECT_EQ(bits.GetBitNoByBitPosition(10), 13);
}

// A scan grows its map one bit past the end per record; the map keeps room
// ahead, which must read as clear when the map reaches into it, also after
// SetAllBits filled the last byte.
TEST(BitsArray, GrowingOneBitAtATimeKeepsEveryBitAndClearsTheNew) {
  TZIXBitsArray bits;
  for (int32_t size = 1; size <= 3000; ++size) {
    bits.SetSize(size);
    ASSERT_FALSE(bits.GetBit(size - 1)) << size;
    // Each size divisible by 3 sets its newest bit, giving bits 2, 5, 8 and so on.
    if (size % 3 == 0) bits.SetBit(size - 1, true);
    if (size == 1500) bits.SetAllBits();
  }
  // SetAllBits at size 1500 sets bits 0 to 1499. Sizes 1503 to 3000 in steps of 3 then set 500
  // more bits, 1502 to 2999, for 2000 in all.
  EXPECT_EQ(bits.NonZeroBitCount(), 1500 + 500);
  EXPECT_EQ(bits.GetNonZeroBitCount(), 1500 + 500);
  // Rank 1500 is the first set bit after the filled part. Bits 1500 and 1501 stay clear although
  // SetAllBits set them as padding in the byte that holds bits 1496 to 1503.
  EXPECT_EQ(bits.GetBitNoByBitPosition(1500), 1502);
  int32_t found = -1;
  ASSERT_TRUE(bits.Find(false, true, found, 1499));
  EXPECT_EQ(found, 1502);
}

TEST(BitsArray, ShrinkingRecountsAndGrowingClearsNewBits) {
  TZIXBitsArray bits;
  WithBits(bits, 20, {1, 8, 12, 19});
  bits.SetSize(10);
  EXPECT_EQ(bits.NonZeroBitCount(), 2);
  bits.SetSize(40);
  EXPECT_EQ(bits.NonZeroBitCount(), 2);
  EXPECT_FALSE(bits.GetBit(12));
  EXPECT_FALSE(bits.GetBit(19));
  bits.SetSize(0);
  EXPECT_EQ(bits.Size(), 0);
  EXPECT_EQ(bits.NonZeroBitCount(), 0);
  EXPECT_EQ(bits.Bits(), nullptr);
}

// A scan marks its records one at a time, each one past the map's end: the
// buffer must grow by more than a byte at a time (it was copied whole for
// every eighth record), and the room it keeps ahead must read as clear
// bits, also after the map was filled, cut and grown again.
TEST(BitsArray, GrowingBitByBitMovesTheBufferSeldomAndNewBitsAreClear) {
  TZIXBitsArray bits;
  int32_t moves = 0;
  const uint8_t* buffer = nullptr;
  for (int32_t bitNo = 0; bitNo < 100000; ++bitNo) {
    bits.SetSize(bitNo + 1);
    // A move is counted each time Bits() gives a new buffer address, including the first
    // allocation.
    if (bits.Bits() != buffer) ++moves;
    buffer = bits.Bits();
    if (bitNo % 3 == 0) bits.SetBit(bitNo, true);
  }
  EXPECT_LT(moves, 40);
  // Every third bit from 0 to 99999 is set: 99999 / 3 + 1 = 33334 bits, so rank 33333 is bit
  // 99999.
  EXPECT_EQ(bits.NonZeroBitCount(), 33334);
  EXPECT_EQ(bits.GetNonZeroBitCount(), 33334);
  EXPECT_EQ(bits.GetBitNoByBitPosition(33333), 99999);
  bits.SetAllBits();
  bits.SetSize(99990);
  // After SetAllBits, the cut to 99990 keeps only the bits below it, so the count equals the new
  // size.
  EXPECT_EQ(bits.NonZeroBitCount(), 99990);
  for (int32_t size = 99991; size <= 100100; ++size) bits.SetSize(size);
  EXPECT_EQ(bits.NonZeroBitCount(), 99990);
  EXPECT_EQ(bits.GetNonZeroBitCount(), 99990);
  for (int32_t bitNo = 99990; bitNo < 100100; ++bitNo) EXPECT_FALSE(bits.GetBit(bitNo)) << bitNo;
  int32_t found = -1;
  EXPECT_TRUE(bits.Find(true, false, found, 0));
  // Bits 99990 to 100099 read as clear, so a backward restart finds the last bit kept by the cut.
  EXPECT_EQ(found, 99989);
}

TEST(BitsArray, StreamForm) {
  TZIXBitsArray bits;
  // The stored form is the bit count and the set-bit count as 4 bytes each, low byte first,
  // followed by (size + 7) / 8 bytes of bits. An empty map stores only the two zero counts.
  EXPECT_EQ(StreamBytes(bits), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
  WithBits(bits, 10, {0, 9});
  EXPECT_EQ(StreamBytes(bits), (std::vector<uint8_t>{0x0A, 0, 0, 0, 0x02, 0, 0, 0, 0x01, 0x02}));
  bits.SetAllBits();
  // Padding bits set by SetAllBits are stored as they are in the bytes (0xFF, 0xFF), but the
  // set-bit count stays 10.
  EXPECT_EQ(StreamBytes(bits), (std::vector<uint8_t>{0x0A, 0, 0, 0, 0x0A, 0, 0, 0, 0xFF, 0xFF}));
  // Counts of more than one byte: low byte first.
  bits.SetSize(0);
  // Cutting to 0 first makes the regrown map start clear. Then 258 bits are 0x0102 and 257 set
  // bits are 0x0101, over 33 bytes: 32 bytes of 0xFF and 0x01 for bit 256.
  bits.SetSize(258);
  for (int32_t bitNo = 0; bitNo <= 256; ++bitNo) bits.SetBit(bitNo, true);
  std::vector<uint8_t> expected{0x02, 0x01, 0, 0, 0x01, 0x01, 0, 0};
  expected.insert(expected.end(), 32, 0xFF);
  expected.push_back(0x01);
  EXPECT_EQ(StreamBytes(bits), expected);
}

TEST(BitsArray, MapOfInt32MaxBitsKeepsItsByteCountAndRank) {
  // 256 MB: the byte count and the end of the last byte lie at the edge of
  // 32-bit arithmetic.
  TZIXBitsArray bits;
  bits.SetSize(INT32_MAX);
  // (INT32_MAX + 7) / 8 = 268435456 bytes. The sum INT32_MAX + 7 itself does not fit in an
  // int32_t.
  EXPECT_EQ(MemoryManager.GetMemoryBufferSize(bits.Bits()), 268435456);
  for (int32_t bitNo : {5, INT32_MAX - 1}) bits.SetBit(bitNo, true);
  EXPECT_EQ(bits.GetBitNoByBitPosition(1), INT32_MAX - 1);
  EXPECT_EQ(bits.GetBitPositionByBitNo(INT32_MAX - 1), 1);
  int32_t found = -1;
  EXPECT_TRUE(bits.Find(true, false, found, 0));
  EXPECT_EQ(found, INT32_MAX - 1);
}

TEST(BitsArray, StreamRoundTrip) {
  TZIXBitsArray bits;
  WithBits(bits, 77, {0, 13, 64, 76});
  TZIXMemoryStream stream;
  bits.SaveToStream(stream);
  stream.SetPosition(0);
  TZIXBitsArray loaded;
  // The target already holds 5 bits with one set; loading must replace its size, bits and count
  // completely.
  WithBits(loaded, 5, {1});
  loaded.LoadFromStream(stream);
  EXPECT_EQ(loaded.Size(), 77);
  EXPECT_EQ(loaded.NonZeroBitCount(), 4);
  EXPECT_EQ(BytesOf(loaded), BytesOf(bits));
  EXPECT_EQ(loaded.GetBitNoByBitPosition(3), 76);
}

TEST(BitsArray, DamagedStreamFormsRaise) {
  // The last case is well formed and gives 0. 0x7FFFFFFF bits would need 268435456 bytes of bits,
  // but only one follows.
  const std::pair<std::vector<uint8_t>, int32_t> cases[] = {
      {{0x0A, 0, 0}, 10401},                                     // short count
      {{0x0A, 0, 0, 0}, 10426},                                  // no set-bit count
      {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 10401},             // negative bit count
      {{0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 1}, 10401},          // more bits than bytes follow
      {{0x0A, 0, 0, 0, 0x02, 0, 0, 0, 0x01}, 10401},             // bytes cut short
      {{0x0A, 0, 0, 0, 0x05, 0, 0, 0, 0x01, 0x02}, 10426},       // set-bit count not borne out
      {{0x0A, 0, 0, 0, 0x02, 0, 0, 0, 0x01, 0x02}, 0},
  };
  // The byte count in the message tells which case failed.
  for (const auto& [bytes, code] : cases) EXPECT_EQ(LoadError<TZIXBitsArray>(bytes), code) << bytes.size();
}

TEST(NullFlags, NineFieldsTakeTwoBytes) {
  // The flags take one byte per 8 fields, rounded up: 9 fields need 2 bytes and 0 fields need
  // none.
  EXPECT_EQ(NullFlagsSize(9), 2);
  EXPECT_EQ(NullFlagsSize(8), 1);
  EXPECT_EQ(NullFlagsSize(0), 0);
  uint8_t flags[2] = {0, 0};
  // Field n is bit n % 8 of byte n / 8: field 8 is 0x01 in byte 1 and field 3 is 0x08 in byte 0.
  SetNullFlag(true, 8, flags);
  SetNullFlag(true, 3, flags);
  EXPECT_EQ(flags[0], 0x08);
  EXPECT_EQ(flags[1], 0x01);
  EXPECT_TRUE(CheckNullFlag(8, flags));
  EXPECT_FALSE(CheckNullFlag(7, flags));
  SetNullFlag(false, 3, flags);
  EXPECT_EQ(flags[0], 0x00);
}

TEST(TemporaryName, PrefixAndABracedUpperCaseRandomGuid) {
  std::set<std::string> names;
  for (int count = 0; count < 50; ++count) {
    std::string name = GetTemporaryName("TEMPORARY_TABLE_");
    // 16 characters of prefix, then a GUID of 36 characters inside braces, 38 in all.
    ASSERT_EQ(name.size(), 16u + 38u);
    ASSERT_EQ(name.substr(0, 16), "TEMPORARY_TABLE_");
    std::string guid = name.substr(16);
    EXPECT_EQ(guid.front(), '{');
    EXPECT_EQ(guid.back(), '}');
    for (size_t at : {9u, 14u, 19u, 24u}) EXPECT_EQ(guid[at], '-') << guid;
    // Within the braced text, place 15 holds the version digit 4 and place 20 the variant digit,
    // one of 8, 9, A or B, as in random version 4 GUIDs.
    EXPECT_EQ(guid[15], '4') << guid;
    EXPECT_NE(std::string("89AB").find(guid[20]), std::string::npos) << guid;
    for (char c : guid) EXPECT_TRUE(std::string("{}-0123456789ABCDEF").find(c) != std::string::npos);
    names.insert(name);
  }
  // All 50 names must be different.
  EXPECT_EQ(names.size(), 50u);
}

TEST(TemporaryName, GuidComesFromTheEnvironment) {
  TPinnedEnvironment pinned({0x0123456789ABCDEFULL, 0xFEDCBA9876543210ULL});
  TEnvironmentScope scope(pinned);
  // Each draw low byte first; version 4 over byte 6, variant 10xx over byte 8.
  EXPECT_EQ(GetTemporaryName("T_"), "T_{EFCDAB89-6745-4301-9032-547698BADCFE}");
  // Exactly two draws build one name.
  EXPECT_EQ(pinned.RandomDraws(), 2);
}

TEST(ScanSearchConditions, AddConditionNeedsAnExpressionOrAnIndex) {
  TZIXScanSearchConditionArray array;
  TZIXScanSearchCondition empty(false);
  // A condition with neither an expression nor an index is refused with a code and is not added.
  EXPECT_EQ(NativeErrorOf([&] { array.AddCondition(empty); }), 10388);
  EXPECT_EQ(array.Count(), 0);
  // With only an index set, the same condition is accepted.
  empty.IndexID = 12;
  array.AddCondition(empty);
  EXPECT_EQ(array.Count(), 1);
  EXPECT_EQ(array.Item(0).IndexID, 12);
}

TEST(ScanSearchConditions, AssignCopiesABorrowedKeyBuffer) {
  // The key buffer comes from MemoryManager, so it can be freed through it at the end.
  auto* borrowed = static_cast<uint8_t*>(MemoryManager.AllocMem(4));
  std::memcpy(borrowed, "\x01\x02\x03\x04", 4);
  {
    TZIXScanSearchCondition source(true);
    source.KeyRecordBuffer = borrowed;
    source.KeyRecordBufferSize = 4;
    source.KeyFieldCount = 1;
    source.IndexID = 3;
    source.Condition = scGreaterEqual;
    source.PartialCompare = true;
    source.ParentExpressions.push_back(nullptr);
    {
      TZIXScanSearchCondition copy(false);
      copy.Assign(source);
      // Assign gives the copy its own buffer with the same bytes and marks it as not external, so
      // the copy may free it without touching the source's buffer.
      EXPECT_NE(copy.KeyRecordBuffer, borrowed);
      EXPECT_EQ(std::memcmp(copy.KeyRecordBuffer, borrowed, 4), 0);
      EXPECT_FALSE(copy.FExternalKeyRecordBuffer);
      EXPECT_EQ(copy.Condition, scGreaterEqual);
      EXPECT_EQ(copy.KeyFieldCount, 1);
      EXPECT_TRUE(copy.PartialCompare);
      EXPECT_EQ(copy.ParentExpressions.size(), 1u);
    }
  }
  // The buffer is read after both conditions are gone, so it must have outlived both of them.
  EXPECT_EQ(borrowed[3], 0x04);  // neither condition freed it
  MemoryManager.FreeAndNil(borrowed);
}

TEST(ScanSearchConditions, DeleteChecksTheNumber) {
  TZIXScanSearchConditionArray array;
  array.AddExpression(nullptr);
  // Only numbers from 0 to Count() - 1 are accepted; 1 and -1 both raise the same code.
  EXPECT_EQ(NativeErrorOf([&] { array.Delete(1); }), 10413);
  EXPECT_EQ(NativeErrorOf([&] { array.Delete(-1); }), 10413);
  array.Delete(0);
  EXPECT_EQ(array.Count(), 0);
}

TEST(ScanSearchConditions, RemoveUnusedKeepsTheChosenAndRenumbersThem) {
  struct Case {
    std::vector<bool> derived;
    int32_t start, end;
    std::vector<int32_t> kept;  // the original numbers left, in order
    int32_t newStart, newEnd;
  };
  // Conditions made from expressions are removed unless they are the start or end condition, and
  // start and end are renumbered to their new places. With start 3, items 1 and 2 go and start
  // becomes 1. When every item is derived and there is no start or end, the last item is kept. A
  // -1 stays -1.
  const Case cases[] = {
      {{false, true, true, true, false}, 3, -1, {0, 3, 4}, 1, -1},
      {{false, true, true, true, false}, 1, 3, {0, 1, 3, 4}, 1, 2},
      {{true, true, true}, -1, -1, {2}, -1, -1},  // the last item stays
      {{false, false}, 0, 1, {0, 1}, 0, 1},
  };
  for (const Case& c : cases) {
    TZIXScanSearchConditionArray array;
    for (size_t itemNo = 0; itemNo < c.derived.size(); ++itemNo) {
      TZIXScanSearchCondition condition(false);
      // IndexID holds each item's original number so that the kept items can be read back.
      condition.IndexID = int32_t(itemNo);
      condition.CreatedFromExpression = c.derived[itemNo];
      array.AddCondition(condition);
    }
    int32_t start = c.start, end = c.end;
    array.RemoveUnusedConditionsCreatedFromExpressions(start, end);
    std::vector<int32_t> kept;
    for (int32_t itemNo = 0; itemNo < array.Count(); ++itemNo) kept.push_back(array.Item(itemNo).IndexID);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(start, c.newStart);
    EXPECT_EQ(end, c.newEnd);
  }
}

TEST(IndexPositionCache, StartsMatchingNothing) {
  TZIXIndexPositionCache cache;
  // -1 ids and a null position fit no real index or table state, so a new cache matches nothing.
  EXPECT_EQ(cache.IndexID, -1);
  EXPECT_EQ(cache.TableState, -1);
  EXPECT_EQ(cache.Position, nullptr);
}

namespace {

// Every answer of a sparse map against a model of its set bits.
void ExpectSparseBitsAgree(const TZIXSparseBitsArray& bits, int32_t size, const std::set<int32_t>& model) {
  ASSERT_EQ(bits.Size(), size);
  ASSERT_EQ(bits.NonZeroBitCount(), int32_t(model.size()));
  int32_t rank = 0;
  for (int32_t bitNo : model) {
    ASSERT_TRUE(bits.GetBit(bitNo)) << bitNo;
    ASSERT_EQ(bits.GetBitNoByBitPosition(rank), bitNo);
    ASSERT_EQ(bits.GetBitPositionByBitNo(bitNo), rank);
    ++rank;
  }
  // The seed depends on the size and the model's count, so the probes differ between maps but
  // repeat on every run.
  std::mt19937 random(uint32_t(size + 7 * model.size()));
  // The `size > 0` guard keeps the modulus away from zero.
  for (int32_t probe = 0; probe < 200 && size > 0; ++probe) {
    const int32_t bitNo = int32_t(random() % uint32_t(size));
    const auto after = model.upper_bound(bitNo);
    ASSERT_EQ(bits.GetBit(bitNo), model.count(bitNo) == 1) << bitNo;
    // The rank of any bit is the count of set bits at or below it, less one, so a bit below the
    // first set bit gives -1.
    ASSERT_EQ(bits.GetBitPositionByBitNo(bitNo), int32_t(std::distance(model.begin(), after)) - 1);
    int32_t found = -1;
    ASSERT_EQ(bits.Find(false, true, found, bitNo), after != model.end()) << bitNo;
    if (after != model.end()) {
      ASSERT_EQ(found, *after);
    }
    const auto atOrAfter = model.lower_bound(bitNo);
    // A backward search from bitNo finds the greatest set bit below it, the one before
    // lower_bound.
    ASSERT_EQ(bits.Find(false, false, found, bitNo), atOrAfter != model.begin()) << bitNo;
    if (atOrAfter != model.begin()) {
      ASSERT_EQ(found, *std::prev(atOrAfter));
    }
  }
  int32_t found = -1;
  ASSERT_EQ(bits.Find(true, true, found, 0), !model.empty());
  if (!model.empty()) {
    ASSERT_EQ(found, *model.begin());
  }
  ASSERT_EQ(bits.Find(true, false, found, 0), !model.empty());
  if (!model.empty()) {
    ASSERT_EQ(found, *model.rbegin());
  }
}

}  // namespace

// Bits set and cleared at random, the map grown and cut, in maps small and
// large and at densities on both sides of the list's limit: the sparse map
// answers as its model does, in the list form and after it became a map.
TEST(SparseBitsArray, AgreesWithAModelInBothForms) {
  std::mt19937 random(83);
  for (int32_t size : {1, 9, 200, 5000, 300000}) {
    for (int32_t sets : {1, 10, 100, 3000, 6000}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", sets " + std::to_string(sets));
      TZIXSparseBitsArray bits;
      std::set<int32_t> model;
      int32_t current = size;
      bits.SetSize(current);
      for (int32_t step = 0; step < sets; ++step) {
        // Each step picks a bit within the current size and sets it three times in four, otherwise
        // clears it.
        const int32_t bitNo = int32_t(random() % uint32_t(current));
        const bool value = random() % 4 != 0;
        bits.SetBit(bitNo, value);
        if (value)
          model.insert(bitNo);
        else
          model.erase(bitNo);
        // At steps 500, 1497, 2494 and so on the size becomes current / 2 plus a random amount
        // below current, at least 1. From 200, for example, it becomes 100 to 299, so the map may
        // shrink or grow. Model bits at or past the new size are dropped, as the cut drops them
        // from the map.
        if (step % 997 == 500) {
          current = std::max(1, current / 2 + int32_t(random() % uint32_t(current)));
          bits.SetSize(current);
          model.erase(model.lower_bound(current), model.end());
        }
      }
      ExpectSparseBitsAgree(bits, current, model);
      // Growing by 100 keeps every set bit and adds only clear ones.
      bits.SetSize(current + 100);
      ExpectSparseBitsAgree(bits, current + 100, model);
    }
  }
}

TEST(SparseBitsArray, FewBitsStayAListAndManyBecomeAMap) {
  TZIXSparseBitsArray bits;
  bits.SetSize(100'000'000);
  // MaxListBits set bits, 7 apart, still fit in the list form.
  for (int32_t bitNo = 0; bitNo < TZIXSparseBitsArray::MaxListBits; ++bitNo) bits.SetBit(bitNo * 7, true);
  EXPECT_FALSE(bits.Dense());
  // One more set bit than MaxListBits turns the list into a map.
  bits.SetBit(99'999'999, true);
  EXPECT_TRUE(bits.Dense());
  EXPECT_EQ(bits.NonZeroBitCount(), TZIXSparseBitsArray::MaxListBits + 1);
  EXPECT_EQ(bits.GetBitNoByBitPosition(TZIXSparseBitsArray::MaxListBits), 99'999'999);
  // A cut to size 0 also returns a map to the list form.
  bits.SetSize(0);
  EXPECT_FALSE(bits.Dense());
  EXPECT_EQ(bits.NonZeroBitCount(), 0);
  // A small map takes its bytes once its bits pass the least list.
  bits.SetSize(1000);
  for (int32_t bitNo = 0; bitNo <= TZIXSparseBitsArray::MinListBits; ++bitNo) bits.SetBit(bitNo, true);
  EXPECT_TRUE(bits.Dense());
}

// Emptied from every form it can be in, by Clear or a cut to size 0, the
// map is the same empty list, and grown again it holds no bit: an empty
// list without memory has nothing to free, the others give theirs back.
TEST(SparseBitsArray, EmptyingLeavesTheSameEmptyListFromEveryForm) {
  // Each lambda leaves a new map in one of the forms it can take, including an empty list that
  // never had memory and a map already emptied once.
  const std::vector<std::pair<std::string, std::function<void(TZIXSparseBitsArray&)>>> forms = {
      {"new", [](TZIXSparseBitsArray&) {}},
      {"sized, no bit set", [](TZIXSparseBitsArray& bits) { bits.SetSize(500); }},
      {"a list", [](TZIXSparseBitsArray& bits) {
         bits.SetSize(500);
         bits.SetBit(7, true);
         bits.SetBit(300, true);
       }},
      {"a list set and cleared", [](TZIXSparseBitsArray& bits) {
         bits.SetSize(500);
         bits.SetBit(7, true);
         bits.SetBit(7, false);
       }},
      {"a map", [](TZIXSparseBitsArray& bits) {
         bits.SetSize(64);
         bits.SetAllBits();
       }},
      {"emptied before", [](TZIXSparseBitsArray& bits) {
         bits.SetSize(64);
         bits.SetAllBits();
         bits.SetSize(0);
       }},
  };
  for (const auto& [name, make] : forms) {
    for (bool clear : {false, true}) {
      SCOPED_TRACE(name + (clear ? ", cleared" : ", cut to size 0"));
      TZIXSparseBitsArray bits;
      make(bits);
      // Both ways of emptying are tried for every form.
      if (clear)
        bits.Clear();
      else
        bits.SetSize(0);
      EXPECT_EQ(bits.Size(), 0);
      EXPECT_FALSE(bits.Dense());
      EXPECT_EQ(bits.NonZeroBitCount(), 0);
      bits.SetSize(400);
      EXPECT_EQ(bits.Size(), 400);
      EXPECT_EQ(bits.NonZeroBitCount(), 0);
      int32_t found = -1;
      EXPECT_FALSE(bits.Find(true, true, found, 0));
      // Regrown to 400, the map must read bit 0, the word edge 63 and the bits used by the forms
      // as clear.
      for (int32_t bitNo : {0, 7, 63, 300, 399}) EXPECT_FALSE(bits.GetBit(bitNo)) << bitNo;
    }
  }
}

TEST(SparseBitsArray, SetAllBitsAndGrowingAfterIt) {
  TZIXSparseBitsArray bits;
  bits.SetSize(10);
  bits.SetBit(3, true);
  // SetAllBits on the sparse map sets all 10 bits, bit 3 already among them, and the count is 10.
  bits.SetAllBits();
  EXPECT_EQ(bits.NonZeroBitCount(), 10);
  bits.SetSize(14);
  EXPECT_EQ(bits.NonZeroBitCount(), 10);
  EXPECT_FALSE(bits.GetBit(12));
  // Bits 10 to 13 added by the growth stay clear, so bit 13 has the rank of bit 9.
  EXPECT_EQ(bits.GetBitPositionByBitNo(13), 9);
}

TEST(SparseBitsArray, OutOfRangeBitNumbersRaiseTheMapsCodes) {
  for (bool dense : {false, true}) {
    TZIXSparseBitsArray bits;
    bits.SetSize(10);
    bits.SetBit(3, true);
    if (dense) bits.SetAllBits();
    EXPECT_EQ(NativeErrorOf([&] { bits.GetBit(10); }), 10394) << dense;
    EXPECT_EQ(NativeErrorOf([&] { bits.SetBit(10, true); }), 10395) << dense;
    // In the list form only bit 3 is set, so rank 1 is out of range; after SetAllBits 10 bits are
    // set, so rank 10 is. Both forms must give the same codes as TZIXBitsArray.
    EXPECT_EQ(NativeErrorOf([&] { bits.GetBitNoByBitPosition(dense ? 10 : 1); }), 10428) << dense;
    EXPECT_EQ(NativeErrorOf([&] { bits.GetBitPositionByBitNo(10); }), 10429) << dense;
  }
}
