/*
 * Maps fixed-width integer keys to row numbers by open addressing with linear probing. FKeys holds
 * each slot's key numbers side by side and FRows its row, with -1 for free. SlotOf finds a key's
 * slot or the free slot it would take, Replace inserts or overwrites and grows first if needed,
 * and Find only reads.
 */
#include "engine/sql/ZIXJoinKeyTable.h"

#include <algorithm>

void TZIXJoinKeyTable::Reset(int32_t width) {
  FWidth = width < 1 ? 1 : width;
  FMask = InitialSlots - 1;
  FUsed = 0;
  FKeys.assign(InitialSlots * size_t(FWidth), 0);
  FRows.assign(InitialSlots, -1);
}

size_t TZIXJoinKeyTable::SlotOf(const int64_t* key) const {
  // A multiplier with well-spread bits (2^64 divided by the golden ratio).
  constexpr uint64_t Spread = 0x9E3779B97F4A7C15ull;
  uint64_t hash = uint64_t(FWidth);
  for (int32_t at = 0; at < FWidth; ++at) {
    hash = (hash ^ uint64_t(key[at])) * Spread;
    hash ^= hash >> 32;
  }
  // Slot counts are powers of two, so masking equals hash modulo slots; 1024 slots give mask 1023.
  size_t slot = size_t(hash) & FMask;
  // A key of one number, the usual one, compared as one.
  if (FWidth == 1) {
    while (FRows[slot] >= 0 && FKeys[slot] != key[0]) slot = (slot + 1) & FMask;
    return slot;
  }
  while (FRows[slot] >= 0 && !SlotHolds(slot, key)) slot = (slot + 1) & FMask;
  return slot;
}

bool TZIXJoinKeyTable::SlotHolds(size_t slot, const int64_t* key) const {
  return std::equal(key, key + FWidth, FKeys.begin() + std::ptrdiff_t(slot * size_t(FWidth)));
}

int32_t TZIXJoinKeyTable::Replace(const int64_t* key, int32_t row) {
  // A table never Reset has no slots yet, so it gets them here at its current width.
  if (FRows.empty()) Reset(FWidth);
  size_t slot = SlotOf(key);
  const int32_t before = FRows[slot];
  if (before < 0) {
    // With 1024 slots the 513th key grows first, so half the slots always stay free and probing
    // ends. Growing moves keys, so the slot is found again.
    if (2 * (FUsed + 1) > FRows.size()) {
      Grow();
      slot = SlotOf(key);
    }
    ++FUsed;
    std::copy(key, key + FWidth, FKeys.begin() + std::ptrdiff_t(slot * size_t(FWidth)));
  }
  FRows[slot] = row;
  return before;
}

int32_t TZIXJoinKeyTable::Find(const int64_t* key) const {
  if (FRows.empty()) return -1;
  return FRows[SlotOf(key)];
}

void TZIXJoinKeyTable::Grow() {
  std::vector<int64_t> keys = std::move(FKeys);
  std::vector<int32_t> rows = std::move(FRows);
  FMask = rows.size() * 2 - 1;
  FKeys.assign(rows.size() * 2 * size_t(FWidth), 0);
  FRows.assign(rows.size() * 2, -1);
  // Keys are unique, so each one lands in a free slot of the doubled arrays.
  for (size_t slot = 0; slot < rows.size(); ++slot) {
    if (rows[slot] < 0) continue;
    const int64_t* key = keys.data() + slot * size_t(FWidth);
    const size_t to = SlotOf(key);
    std::copy(key, key + FWidth, FKeys.begin() + std::ptrdiff_t(to * size_t(FWidth)));
    FRows[to] = rows[slot];
  }
}
