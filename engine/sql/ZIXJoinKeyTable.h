// The rows of a join's scanned input kept in memory, found by key.
//
// A key is a fixed number of 64-bit integers (one per join field). The
// table maps each key to one row number (the first of the key's rows; the
// join links the rest itself) by open addressing: the keys side by side in
// one array, probed from a slot their numbers spread to, so a lookup is a
// few multiplications and compares, without a key object or node made per
// row. The table doubles before it is half full, so probes stay short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TZIXJoinKeyTable {
 public:
  // Empties the table for keys of width numbers.
  void Reset(int32_t width);
  // Keeps row (0 or more) for the key and gives the row it kept before,
  // or -1 for a new key.
  int32_t Replace(const int64_t* key, int32_t row);
  // The row number kept for the key, or -1 when the key is not there.
  int32_t Find(const int64_t* key) const;

 private:
  // The slot of the key, or of the free slot where it would go.
  size_t SlotOf(const int64_t* key) const;
  bool SlotHolds(size_t slot, const int64_t* key) const;
  void Grow();

  // The slots at first; a power of two, as every size after it.
  static constexpr size_t InitialSlots = 1024;
  int32_t FWidth = 1;
  size_t FMask = 0;
  size_t FUsed = 0;
  std::vector<int64_t> FKeys;
  // -1 marks a free slot.
  std::vector<int32_t> FRows;
};
