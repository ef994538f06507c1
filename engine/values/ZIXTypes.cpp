/*
 * Implements the engine's small containers. It has a growable integer array, a list of
 * compressed-block headers with their stream positions, and a dense bit map. The bit map gives
 * rank, select and word-skipping search over set bits, and a sparse bit set keeps a sorted list of
 * set bits until a length-based limit and then turns into that dense map. It also holds the
 * null-flag bit setter, GUID-style temporary names, and scan search conditions with the array that
 * owns them. TZIXBitsArray keeps FNonZeroBitCount in step with its bytes through every change, and
 * its select and rank rely on that count.
 */
#include "engine/values/ZIXTypes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXArrayGrowth.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Environment.h"
#include "platform/os/Exceptions.h"

// Rows and columns: IS, S, SIRW, XIRW, RW, U, X. Symmetric; an exclusive
// lock shares with nothing.
const bool LocksCompatible[ZIXLockTypeCount][ZIXLockTypeCount] = {
    {true, true, true, true, true, true, false},
    {true, true, true, true, false, true, false},
    {true, true, true, false, true, true, false},
    {true, true, false, false, false, true, false},
    {true, false, true, false, false, true, false},
    {true, true, true, true, true, true, false},
    {false, false, false, false, false, false, false},
};

// ---------------------------------------------------------------------------
// Containers

TZIXIntegerArray::TZIXIntegerArray(int32_t size, int32_t defaultAllocBy, int32_t maximumAllocBy)
    : AllocBy(defaultAllocBy), deAllocBy(defaultAllocBy), MaxAllocBy(maximumAllocBy) {
  // An empty array is what the members already say: most are made so, one
  // for each operator of every statement.
  if (size != 0) SetSize(size);
}

// Items always holds AllocItemCount slots, and ItemCount counts the used ones. Growth takes its
// capacity from GrownAllocation. Shrinking happens only when the size drops below the count and
// ShrinkAllocation agrees, so a small decrease keeps the memory.
void TZIXIntegerArray::SetSize(int32_t newSize) {
  if (newSize < 0) throw ERangeError("Negative integer array size");
  if (newSize == 0) {
    ItemCount = 0;
    AllocItemCount = 0;
    // Swapping with an empty vector gives the capacity back, which clear() would keep.
    std::vector<int32_t>().swap(Items);
    return;
  }
  if (newSize > AllocItemCount) {
    AllocItemCount = GrownAllocation(AllocItemCount, newSize, AllocBy, MaxAllocBy);
    Items.resize(size_t(AllocItemCount));
  } else if (newSize < ItemCount && ShrinkAllocation(AllocItemCount, newSize, deAllocBy, MaxAllocBy)) {
    AllocItemCount = newSize;
    Items.resize(size_t(newSize));
    Items.shrink_to_fit();
  }
  ItemCount = newSize;
}

void TZIXIntegerArray::Append(int32_t value) {
  // Within the allocation, SetSize would only count the item.
  if (ItemCount < AllocItemCount) {
    Items[size_t(ItemCount++)] = value;
    return;
  }
  // SetSize has just made ItemCount the new size, so the new item goes in slot ItemCount - 1.
  SetSize(ItemCount + 1);
  Items[size_t(ItemCount - 1)] = value;
}

void TZIXIntegerArray::Delete(int32_t itemNo) {
  if (itemNo < 0 || itemNo >= ItemCount) throw ERangeError("Integer array index out of range");
  // Later items move down one slot. The allocation stays as it is, and the old last slot keeps a
  // stale value past the count.
  std::copy(Items.begin() + itemNo + 1, Items.begin() + ItemCount, Items.begin() + itemNo);
  --ItemCount;
}

bool TZIXIntegerArray::IsValueExists(int32_t value) const {
  // Only the counted items are searched. Slots between ItemCount and AllocItemCount may hold stale
  // values.
  return std::find(Items.begin(), Items.begin() + ItemCount, value) != Items.begin() + ItemCount;
}

// Items and Positions are parallel and are both resized to AllocItemCount on every call, so index
// i of each always describes the same block.
void TZIXCompressedStreamBlockHeadersArray::SetSize(int64_t newSize) {
  if (newSize < 0) throw ERangeError("Negative block header array size");
  if (newSize == 0) {
    ItemCount = 0;
    AllocItemCount = 0;
    std::vector<TZIXCompressedStreamBlockHeader>().swap(Items);
    std::vector<int64_t>().swap(Positions);
    return;
  }
  if (newSize > AllocItemCount) {
    AllocItemCount = GrownAllocation(AllocItemCount, newSize, AllocBy, MaxAllocBy);
  } else if (newSize < ItemCount && ShrinkAllocation(AllocItemCount, newSize, DeAllocBy, MaxAllocBy)) {
    AllocItemCount = newSize;
  }
  Items.resize(size_t(AllocItemCount));
  Positions.resize(size_t(AllocItemCount));
  ItemCount = newSize;
}

void TZIXCompressedStreamBlockHeadersArray::AppendItem(const TZIXCompressedStreamBlockHeader& value,
                                                       int64_t pos) {
  SetSize(ItemCount + 1);
  Items[size_t(ItemCount - 1)] = value;
  Positions[size_t(ItemCount - 1)] = pos;
}

// Positions must ascend for upper_bound. The result is the last block starting at or before pos,
// and 0 when the array is empty or pos precedes every block. With Positions {0, 100, 250}: pos 120
// gives 1, pos 250 gives 2, and pos -5 gives 0.
int32_t TZIXCompressedStreamBlockHeadersArray::FindPosition(int64_t pos) const {
  if (ItemCount == 0) return 0;
  auto end = Positions.begin() + ItemCount;
  auto after = std::upper_bound(Positions.begin(), end, pos);
  if (after == Positions.begin()) return 0;
  return int32_t(after - Positions.begin() - 1);
}

namespace {

int32_t SetBitsOf(uint8_t byte) { return std::popcount(unsigned(byte)); }

// Set bits of the eight bytes at `at`; a map may hold 2^31 bits, so whole
// words keep counting fast.
int32_t SetBitsOfWord(const uint8_t* at) { return std::popcount(LoadValue<uint64_t>(at)); }

}  // namespace

// The map keeps (newSize + 7) / 8 bytes in use, for example 20 bits in 3 bytes, inside a capacity
// of FCapacity bytes that grows geometrically. Setting size 0 frees everything and resets both
// counts.
void TZIXBitsArray::SetSize(int32_t newSize) {
  if (newSize < 0) throw ERangeError("Negative bit map size");
  if (newSize == 0) {
    FBits.Free();
    FCapacity = 0;
    FBitCount = 0;
    FNonZeroBitCount = 0;
    return;
  }
  const int32_t oldBitCount = FBitCount;
  const int64_t oldByteCount = ByteCount();
  const int64_t oldCapacity = FCapacity;
  const int64_t byteCount = (int64_t(newSize) + 7) / 8;
  if (!FBits) {
    FBits = ZIXMemoryBlock(byteCount, true);
    FCapacity = byteCount;
  } else if (byteCount > FCapacity) {
    // A scan marks its records one by one, each past the last: the buffer
    // grows by half again at least, so that n bits cost O(n) copying and not
    // one copy of the whole map per new byte.
    const int64_t capacity =
        std::max(byteCount, std::min(GrownByStepOrHalf(FCapacity, BitMapGrowthStep), MaxBitMapBytes));
    MemoryManager.ReallocMemAndClearTail(FBits.Pointer(), capacity);
    FCapacity = capacity;
  } else if (byteCount < FCapacity && newSize < oldBitCount) {
    // A map made smaller gives its memory back, as it always did.
    MemoryManager.ReallocMemAndClearTail(FBits.Pointer(), byteCount);
    FCapacity = byteCount;
  }
  // Bytes taken back into the map from the spare room are clear, whatever
  // a larger size once held there; those past the old room came clear from
  // the allocation.
  const int64_t reusedEnd = std::min(byteCount, oldCapacity);
  // For example, growing from 20 bits (3 bytes) to 44 bits (6 bytes) inside a capacity of 10 bytes
  // clears bytes 3 to 5 here.
  if (reusedEnd > oldByteCount) std::memset(FBits.Data() + oldByteCount, 0, size_t(reusedEnd - oldByteCount));
  FBitCount = newSize;
  // A cut may drop set bits, so the kept ones are counted again. Growth adds only clear bits, so
  // the count stands once the old last byte loses any stray high bits.
  if (newSize < oldBitCount)
    FNonZeroBitCount = CountBits(newSize);
  else
    ClearBitsFrom(oldBitCount);
}

// Clears the bits from bitNo to the end of its byte: bits beyond an old end
// may have been set by SetAllBits and must not reappear as the map grows.
void TZIXBitsArray::ClearBitsFrom(int32_t bitNo) {
  if (bitNo % 8 == 0) return;
  // For bitNo 13 this keeps bits 0 to 4 of byte 1 (mask 0x1F), that is bits 8 to 12, and clears
  // bits 13 to 15.
  FBits.Data()[bitNo / 8] &= uint8_t((1u << (bitNo % 8)) - 1);
}

// Counts the set bits among the first bitCount bits: whole 8-byte words first, then single bytes,
// then the leftover bits one by one. For 75 bits that is one word (bytes 0 to 7), byte 8, then
// bits 72 to 74.
int32_t TZIXBitsArray::CountBits(int32_t bitCount) const {
  const uint8_t* bytes = FBits.Data();
  int32_t count = 0;
  int32_t byteNo = 0;
  for (; byteNo + 8 <= bitCount / 8; byteNo += 8) count += SetBitsOfWord(bytes + byteNo);
  for (; byteNo < bitCount / 8; ++byteNo) count += SetBitsOf(bytes[byteNo]);
  for (int32_t bitNo = bitCount / 8 * 8; bitNo < bitCount; ++bitNo)
    count += (bytes[bitNo / 8] >> (bitNo % 8)) & 1;
  return count;
}

bool TZIXBitsArray::GetBit(int32_t bitNo) const {
  if (bitNo >= FBitCount)
    throw EZIXException(10394, "Invalid bit no = %d, number of bits = %d", {bitNo, FBitCount});
  return CheckNullFlag(bitNo, FBits.Data());
}

void TZIXBitsArray::SetBit(int32_t bitNo, bool value) {
  if (bitNo >= FBitCount)
    throw EZIXException(10395, "Invalid bit no = %d, number of bits = %d", {bitNo, FBitCount});
  // Returning when the bit already has the value keeps FNonZeroBitCount true; a repeated set would
  // otherwise count twice.
  if (CheckNullFlag(bitNo, FBits.Data()) == value) return;
  FNonZeroBitCount += value ? 1 : -1;
  SetNullFlag(value, bitNo, FBits.Data());
}

// The whole last byte is filled, bits past the count included, while the count becomes exactly
// FBitCount. SetSize, NextSetBit and the select loop all allow for those extra bits.
void TZIXBitsArray::SetAllBits() {
  if (FBits) std::memset(FBits.Data(), 0xFF, size_t(ByteCount()));
  FNonZeroBitCount = FBitCount;
}

// Recounts from the bytes instead of returning the kept counter.
int32_t TZIXBitsArray::GetNonZeroBitCount() const {
  return CountBits(FBitCount);
}

// A plain linear scan for the first bit equal to value. bitNo is left untouched when none matches.
bool TZIXBitsArray::FindBit(bool value, int32_t& bitNo) const {
  for (int32_t candidate = 0; candidate < FBitCount; ++candidate) {
    if (CheckNullFlag(candidate, FBits.Data()) == value) {
      bitNo = candidate;
      return true;
    }
  }
  return false;
}

// The start is the first or last bit on restart, else one step from curBitNo. It is computed in 64
// bits, so stepping past INT32_MAX or below 0 simply ends the search. Only set bits are ever
// found.
bool TZIXBitsArray::Find(bool restart, bool goForward, int32_t& foundBitNo, int32_t curBitNo) const {
  const int64_t from = restart ? (goForward ? 0 : int64_t(FBitCount) - 1) : int64_t(curBitNo) + (goForward ? 1 : -1);
  if (from < 0 || from >= FBitCount) return false;
  const int64_t found = goForward ? NextSetBit(from) : PriorSetBit(from);
  if (found < 0) return false;
  foundBitNo = int32_t(found);
  return true;
}

// The bits wordNo * 64 to wordNo * 64 + 63, bit 0 first; the bytes past the
// map's last byte read as clear.
uint64_t TZIXBitsArray::WordAt(int64_t wordNo) const {
  // A partial last word is built from its highest byte down, so byte firstByte lands in the lowest
  // 8 bits. With 10 bytes, word 1 is byte 9 shifted left 8, ORed with byte 8.
  const int64_t firstByte = wordNo * 8;
  const int64_t available = std::min<int64_t>(8, ByteCount() - firstByte);
  if (available == 8) return LoadValue<uint64_t>(FBits.Data() + firstByte);
  uint64_t word = 0;
  for (int64_t byteNo = available - 1; byteNo >= 0; --byteNo)
    word = (word << 8) | FBits.Data()[firstByte + byteNo];
  return word;
}

// A scan of a range of a large table sets a few bits among many: the search
// passes over whole clear words. The last byte may hold set bits past the
// count (SetAllBits sets them), which are never found.
int64_t TZIXBitsArray::NextSetBit(int64_t from) const {
  const int64_t wordCount = (int64_t(FBitCount) + 63) / 64;
  int64_t wordNo = from / 64;
  // Bits below from are masked off within the first word. For from = 70 that is word 1 shifted
  // past its lowest 6 bits.
  uint64_t word = WordAt(wordNo) & (~uint64_t(0) << (from % 64));
  while (word == 0) {
    if (++wordNo >= wordCount) return -1;
    word = WordAt(wordNo);
  }
  const int64_t bitNo = wordNo * 64 + std::countr_zero(word);
  // A set bit past the count in the last byte can be the first one found, and it is reported as
  // none.
  return bitNo < FBitCount ? bitNo : -1;
}

int64_t TZIXBitsArray::PriorSetBit(int64_t from) const {
  int64_t wordNo = from / 64;
  const int32_t last = int32_t(from % 64);
  // last == 63 takes the full mask because shifting a 64-bit 1 by 64 is undefined. Otherwise bits
  // 0 to last are kept.
  uint64_t word = WordAt(wordNo) & (last == 63 ? ~uint64_t(0) : (uint64_t(1) << (last + 1)) - 1);
  while (word == 0) {
    if (--wordNo < 0) return -1;
    word = WordAt(wordNo);
  }
  // No count check is needed: the search starts below FBitCount and only moves down.
  return wordNo * 64 + 63 - std::countl_zero(word);
}

// Select: returns the bit number of the set bit with zero-based rank bitPosition. It skips whole
// words and then bytes while they hold no more set bits than needed. Neither loop reaches the last
// byte, whose stray bits past the count would be miscounted. For 24 bits with bits 3, 10 and 12
// set, position 1 skips byte 0 and returns 10.
int32_t TZIXBitsArray::GetBitNoByBitPosition(int32_t bitPosition) const {
  if (bitPosition >= FNonZeroBitCount)
    throw EZIXException(10428, "Invalid bit no = %d, number of bits = %d",
                        {bitPosition, FNonZeroBitCount});
  if (FNonZeroBitCount == FBitCount) return bitPosition;
  const uint8_t* bytes = FBits.Data();
  int32_t lastByte = ByteCount() - 1;
  int32_t byteNo = 0;
  int32_t setBefore = 0;
  while (byteNo + 8 <= lastByte && setBefore + SetBitsOfWord(bytes + byteNo) <= bitPosition) {
    setBefore += SetBitsOfWord(bytes + byteNo);
    byteNo += 8;
  }
  while (byteNo < lastByte && setBefore + SetBitsOf(bytes[byteNo]) <= bitPosition)
    setBefore += SetBitsOf(bytes[byteNo++]);
  // The end of the byte lies past INT32_MAX for the last byte of the
  // largest map.
  int32_t endBit = int32_t(std::min<int64_t>(FBitCount, (int64_t(byteNo) + 1) * 8));
  for (int32_t bitNo = byteNo * 8; bitNo < endBit; ++bitNo) {
    if (CheckNullFlag(bitNo, bytes) && setBefore++ == bitPosition) return bitNo;
  }
  // Unreachable while the set-bit count is true, which every operation keeps.
  throw EZIXException(10428, "Invalid bit no = %d, number of bits = %d", {bitPosition, FNonZeroBitCount});
}

// Rank: the set bits up to and including bitNo, minus one. For a clear bit this is the rank of the
// prior set bit, or -1 when there is none. With bits 3 and 10 set, bitNo 10 gives 1 and bitNo 5
// gives 0.
int32_t TZIXBitsArray::GetBitPositionByBitNo(int32_t bitNo) const {
  if (bitNo >= FBitCount)
    throw EZIXException(10429, "Invalid bit no = %d, number of bits = %d", {bitNo, FBitCount});
  if (FNonZeroBitCount == FBitCount) return bitNo;
  return CountBits(bitNo + 1) - 1;
}

// The layout is the bit count and the set-bit count, 4 bytes each, then ByteCount bytes of map. An
// empty map stops after the counts. Each write has its own error code, so a failure names the
// field.
void TZIXBitsArray::SaveToStream(TStream& stream) const {
  uint8_t field[4];
  StoreValue(field, FBitCount);
  SaveDataToStream(field, 4, stream, 10398);
  StoreValue(field, FNonZeroBitCount);
  SaveDataToStream(field, 4, stream, 10427);
  if (FBitCount < 1) return;
  if (!FBits) throw EZIXException(10399, "Nil pointer occured");
  SaveDataToStream(FBits.Data(), ByteCount(), stream, 10400);
}

void TZIXBitsArray::LoadFromStream(TStream& stream) {
  uint8_t field[4];
  LoadDataFromStream(field, 4, stream, 10401);
  int32_t bitCount = LoadValue<int32_t>(field);
  LoadDataFromStream(field, 4, stream, 10426);
  int32_t nonZeroBitCount = LoadValue<int32_t>(field);
  // The count is checked against the bytes left in the stream before anything is allocated, so a
  // corrupt count cannot cause a huge allocation. The 7LL keeps bitCount + 7 from overflowing at
  // INT32_MAX.
  if (bitCount < 0 || int64_t(bitCount + 7LL) / 8 > stream.Size() - stream.Position())
    throw EZIXException(10401, "Invalid bit map in stream: number of bits = %d", {bitCount});
  // Emptying first makes the next SetSize take a fresh block of exactly ByteCount bytes, with the
  // counts reset.
  SetSize(0);
  SetSize(bitCount);
  if (bitCount > 0) LoadDataFromStream(FBits.Data(), ByteCount(), stream, 10402);
  // Rank and select trust the set-bit count; one the bytes do not bear out
  // would send them past the buffer.
  if (nonZeroBitCount != CountBits(bitCount))
    throw EZIXException(10426, "Invalid bit map in stream: number of set bits = %d", {nonZeroBitCount});
  FNonZeroBitCount = nonZeroBitCount;
}

// The list may hold one entry for every DenseBytesPerListEntry bytes the dense map of this length
// would take, kept between MinListBits and MaxListBits.
int32_t TZIXSparseBitsArray::ListLimit() const {
  const int64_t byLength = (int64_t(FBitCount) + 7) / 8 / DenseBytesPerListEntry;
  return int32_t(std::min<int64_t>(MaxListBits, std::max<int64_t>(MinListBits, byLength)));
}

// The map is rebuilt from nothing, and each listed bit goes in through SetBit, so the map's
// set-bit count comes out right. Assigning {} then releases the list's memory.
void TZIXSparseBitsArray::MakeDense() {
  FMap.SetSize(0);
  FMap.SetSize(FBitCount);
  for (int32_t bitNo : FSetBits) FMap.SetBit(bitNo, true);
  FSetBits = {};
  FDense = true;
}

void TZIXSparseBitsArray::Clear() { SetSize(0); }

// Only SetSize(0) returns a dense set to list form. A smaller list drops entries at or past
// newSize, so {2, 7, 9} cut to 8 bits becomes {2, 7}; growth needs nothing, as new bits are clear.
void TZIXSparseBitsArray::SetSize(int32_t newSize) {
  if (newSize < 0) throw ERangeError("Negative bit map size");
  if (newSize == 0) {
    // Emptied at every change of a cursor's range or filter: the list form
    // holds no map to free.
    if (FDense) FMap.SetSize(0);
    FSetBits.clear();
    FDense = false;
  } else if (FDense) {
    FMap.SetSize(newSize);
  } else {
    FSetBits.erase(std::lower_bound(FSetBits.begin(), FSetBits.end(), newSize), FSetBits.end());
  }
  FBitCount = newSize;
}

bool TZIXSparseBitsArray::GetBit(int32_t bitNo) const {
  if (FDense) return FMap.GetBit(bitNo);
  if (bitNo >= FBitCount)
    throw EZIXException(10394, "Invalid bit no = %d, number of bits = %d", {bitNo, FBitCount});
  return std::binary_search(FSetBits.begin(), FSetBits.end(), bitNo);
}

// In list form, clearing erases the entry and setting inserts it in order while the list is under
// ListLimit. Past the limit the set turns dense and the bit goes into the map below.
void TZIXSparseBitsArray::SetBit(int32_t bitNo, bool value) {
  if (!FDense) {
    if (bitNo >= FBitCount)
      throw EZIXException(10395, "Invalid bit no = %d, number of bits = %d", {bitNo, FBitCount});
    auto at = std::lower_bound(FSetBits.begin(), FSetBits.end(), bitNo);
    const bool set = at != FSetBits.end() && *at == bitNo;
    if (set == value) return;
    if (!value) {
      FSetBits.erase(at);
      return;
    }
    if (int32_t(FSetBits.size()) < ListLimit()) {
      FSetBits.insert(at, bitNo);
      return;
    }
    MakeDense();
  }
  FMap.SetBit(bitNo, value);
}

// All bits set would overflow any list, so this always makes the set dense.
void TZIXSparseBitsArray::SetAllBits() {
  if (!FDense) MakeDense();
  FMap.SetAllBits();
}

int32_t TZIXSparseBitsArray::NonZeroBitCount() const {
  return FDense ? FMap.NonZeroBitCount() : int32_t(FSetBits.size());
}

// lower_bound gives the first set bit at or after from, and the entry before upper_bound gives the
// last at or before it. With {2, 7, 9}, going backward from 7 starts at 6 and finds 2.
bool TZIXSparseBitsArray::Find(bool restart, bool goForward, int32_t& foundBitNo, int32_t curBitNo) const {
  if (FDense) return FMap.Find(restart, goForward, foundBitNo, curBitNo);
  const int64_t from = restart ? (goForward ? 0 : int64_t(FBitCount) - 1) : int64_t(curBitNo) + (goForward ? 1 : -1);
  if (from < 0 || from >= FBitCount) return false;
  if (goForward) {
    auto found = std::lower_bound(FSetBits.begin(), FSetBits.end(), from);
    if (found == FSetBits.end()) return false;
    foundBitNo = *found;
  } else {
    auto after = std::upper_bound(FSetBits.begin(), FSetBits.end(), from);
    if (after == FSetBits.begin()) return false;
    foundBitNo = *(after - 1);
  }
  return true;
}

// The list is sorted, so select is direct indexing.
int32_t TZIXSparseBitsArray::GetBitNoByBitPosition(int32_t bitPosition) const {
  if (FDense) return FMap.GetBitNoByBitPosition(bitPosition);
  if (bitPosition < 0 || bitPosition >= int32_t(FSetBits.size()))
    throw EZIXException(10428, "Invalid bit no = %d, number of bits = %d", {bitPosition, NonZeroBitCount()});
  return FSetBits[size_t(bitPosition)];
}

int32_t TZIXSparseBitsArray::GetBitPositionByBitNo(int32_t bitNo) const {
  if (FDense) return FMap.GetBitPositionByBitNo(bitNo);
  if (bitNo >= FBitCount)
    throw EZIXException(10429, "Invalid bit no = %d, number of bits = %d", {bitNo, FBitCount});
  // Entries at or below bitNo, minus one, which matches the dense rank. With {2, 7, 9}, bitNo 8
  // gives 1.
  return int32_t(std::upper_bound(FSetBits.begin(), FSetBits.end(), bitNo) - FSetBits.begin()) - 1;
}

// Bit bitNo % 8 of byte bitNo / 8, lowest bit first, the same order the bit map's counting and
// word reads use. bitNo 13 is mask 0x20 in byte 1.
void SetNullFlag(bool toSet, int32_t bitNo, void* nullFlags) {
  uint8_t& byte = static_cast<uint8_t*>(nullFlags)[bitNo / 8];
  uint8_t mask = uint8_t(1u << (bitNo % 8));
  byte = toSet ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

namespace {

// 16 random bytes of the environment (two draws, each low byte first)
// with the version (4) and variant (10xx) bits of a random GUID.
std::array<uint8_t, 16> NewRandomGuid() {
  std::array<uint8_t, 16> bytes;
  StoreValue(bytes.data(), Environment().Random64());
  StoreValue(bytes.data() + 8, Environment().Random64());
  bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
  return bytes;
}

}  // namespace

// The result is prefix, then "{", 32 uppercase hex digits in byte order with dashes before bytes
// 4, 6, 8 and 10 (groups of 8-4-4-4-12 digits), then "}".
std::string GetTemporaryName(const std::string& prefix) {
  static const char digits[] = "0123456789ABCDEF";
  std::array<uint8_t, 16> guid = NewRandomGuid();
  std::string text = "{";
  for (size_t byteNo = 0; byteNo < guid.size(); ++byteNo) {
    if (byteNo == 4 || byteNo == 6 || byteNo == 8 || byteNo == 10) text += '-';
    text += digits[guid[byteNo] >> 4];
    text += digits[guid[byteNo] & 0x0F];
  }
  return prefix + text + "}";
}

TZIXScanSearchCondition::TZIXScanSearchCondition(bool externalKeyRecordBuffer)
    : FExternalKeyRecordBuffer(externalKeyRecordBuffer) {}

TZIXScanSearchCondition::~TZIXScanSearchCondition() {
  ClearKeyRecordBuffer();
}

// Only an owned buffer is freed; a borrowed one is merely forgotten.
void TZIXScanSearchCondition::ClearKeyRecordBuffer() {
  if (!FExternalKeyRecordBuffer && KeyRecordBuffer != nullptr) MemoryManager.FreeAndNil(KeyRecordBuffer);
  KeyRecordBuffer = nullptr;
}

// Makes a deep copy: afterwards this condition owns its own copy of any key buffer, even when the
// source borrowed its buffer. The expression pointer is copied, so both conditions point at the
// same expression.
void TZIXScanSearchCondition::Assign(const TZIXScanSearchCondition& source) {
  if (&source == this) return;
  Condition = source.Condition;
  // The buffer must be released under the old flag: turning the flag off first would free a buffer
  // this condition only borrowed.
  ClearKeyRecordBuffer();
  FExternalKeyRecordBuffer = false;
  if (source.KeyRecordBuffer != nullptr) {
    KeyRecordBuffer = static_cast<uint8_t*>(MemoryManager.AllocMem(source.KeyRecordBufferSize));
    std::memcpy(KeyRecordBuffer, source.KeyRecordBuffer, size_t(source.KeyRecordBufferSize));
  }
  KeyRecordBufferSize = source.KeyRecordBufferSize;
  KeyFieldCount = source.KeyFieldCount;
  IndexID = source.IndexID;
  Expression = source.Expression;
  CreatedFromExpression = source.CreatedFromExpression;
  PartialCompare = source.PartialCompare;
  SelectsNothing = source.SelectsNothing;
  ParentExpressions = source.ParentExpressions;
  ParentExpressionNodes = source.ParentExpressionNodes;
}

// Unlike AddCondition, nothing is checked here; the new condition owns no key buffer.
void TZIXScanSearchConditionArray::AddExpression(TZIXExpression* expression) {
  auto condition = std::make_unique<TZIXScanSearchCondition>(false);
  condition->Expression = expression;
  Items.push_back(std::move(condition));
}

// A condition must name an expression or an index. The stored copy owns its key buffer, so the
// caller's condition stays its own.
void TZIXScanSearchConditionArray::AddCondition(const TZIXScanSearchCondition& scanSearchCondition) {
  if (scanSearchCondition.Expression == nullptr && scanSearchCondition.IndexID == -1)
    throw EZIXException(10388, "Invalid scan condition - indexID = %d, count = %d",
                        {scanSearchCondition.IndexID, Count()});
  auto condition = std::make_unique<TZIXScanSearchCondition>(false);
  condition->Assign(scanSearchCondition);
  Items.push_back(std::move(condition));
}

void TZIXScanSearchConditionArray::AddCondition(std::unique_ptr<TZIXScanSearchCondition> scanSearchCondition) {
  // A borrowed key buffer would not outlive its lender: such a condition
  // is copied.
  if (scanSearchCondition->FExternalKeyRecordBuffer) {
    AddCondition(*scanSearchCondition);
    return;
  }
  if (scanSearchCondition->Expression == nullptr && scanSearchCondition->IndexID == -1)
    throw EZIXException(10388, "Invalid scan condition - indexID = %d, count = %d",
                        {scanSearchCondition->IndexID, Count()});
  Items.push_back(std::move(scanSearchCondition));
}

void TZIXScanSearchConditionArray::Delete(int32_t itemNo) {
  if (itemNo < 0 || itemNo >= Count())
    throw EZIXException(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {itemNo, Count()});
  if (Items[size_t(itemNo)] == nullptr) throw EZIXException(10414, "Nil pointer occured");
  // Erasing the owning pointer frees the condition.
  Items.erase(Items.begin() + itemNo);
}

bool TZIXScanSearchConditionArray::IsChosen(int32_t itemNo, int32_t scanConditionNo,
                                            int32_t scanEndConditionNo) const {
  // The chosen numbers form a set of bytes: only 0 to 255 can be members.
  auto inSet = [itemNo](int32_t chosen) { return chosen >= 0 && chosen <= 255 && chosen == itemNo; };
  // For example, itemNo 300 is never chosen, even when scanConditionNo is 300.
  return inSet(scanConditionNo) || inSet(scanEndConditionNo);
}

// Deletes conditions made from expressions that are not chosen, lowering the chosen numbers above
// each deletion so they still name the same items. With scanConditionNo 2, deleting item 0 makes
// it 1. The scan restarts from item 0 after every deletion.
void TZIXScanSearchConditionArray::RemoveUnusedConditionsCreatedFromExpressions(
    int32_t& scanConditionNo, int32_t& scanEndConditionNo) {
  int32_t itemNo = 0;
  while (itemNo < Count() - 1) {
    if (Items[size_t(itemNo)]->CreatedFromExpression &&
        !IsChosen(itemNo, scanConditionNo, scanEndConditionNo)) {
      Delete(itemNo);
      if (scanConditionNo > itemNo) --scanConditionNo;
      if (scanEndConditionNo > itemNo) --scanEndConditionNo;
      itemNo = 0;
    } else {
      ++itemNo;
    }
  }
}
