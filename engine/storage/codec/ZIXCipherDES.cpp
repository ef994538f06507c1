// DES as in FIPS 46, and the two triple-DES forms built on it.
//
// Bits are numbered as in the standard: bit 1 is the most significant bit of
// the first byte. The round function uses combined S-box-and-permutation
// tables; a round key is kept as its eight 6-bit groups, one per byte of two
// words, in the order the tables are indexed.
#include <cstring>

#include "engine/storage/codec/ZIXCipher.h"

namespace {

// Initial permutation: output bit i is input bit InitialPermutation[i].
constexpr uint8_t InitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,  //
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,  //
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,  //
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Permutation P after the S-boxes.
constexpr uint8_t RoundPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                          2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Permuted choice 1: the 56 key bits kept, as C (first 28) and D.
constexpr uint8_t PermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Permuted choice 2: the 48 round-key bits taken from C and D.
constexpr uint8_t PermutedChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                         26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                         51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Left rotations of C and D before each round.
constexpr uint8_t KeyRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// The eight S-boxes, each four rows of sixteen.
constexpr uint8_t SBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4, 7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1,  5, 8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3, 15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5, 6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1, 3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9, 14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit `position` (1 = most significant) of a value `width` bits wide.
constexpr uint64_t Bit(uint64_t value, int width, int position) { return value >> (width - position) & 1; }

// Applies a permutation table: output bit i (of `count`) is input bit
// table[i] of the `width`-bit input.
constexpr uint64_t Permute(uint64_t value, int width, const uint8_t* table, int count) {
  uint64_t result = 0;
  for (int i = 0; i < count; ++i) result = result << 1 | Bit(value, width, table[i]);
  return result;
}

// A 64-bit permutation as eight lookups, one per input byte.
struct ByteLookupPermutation {
  uint64_t Parts[8][256];
};

constexpr ByteLookupPermutation MakeByteLookup(const uint8_t* table) {
  ByteLookupPermutation p{};
  for (int byte = 0; byte < 8; ++byte)
    for (int value = 0; value < 256; ++value)
      p.Parts[byte][value] = Permute(uint64_t(value) << (56 - 8 * byte), 64, table, 64);
  return p;
}

// The final permutation is the inverse of the initial one.
struct PermutationTable {
  uint8_t Bits[64];
};

constexpr PermutationTable InverseOf(const uint8_t (&table)[64]) {
  PermutationTable inverse{};
  for (int i = 0; i < 64; ++i) inverse.Bits[table[i] - 1] = uint8_t(i + 1);
  return inverse;
}

constexpr PermutationTable FinalPermutation = InverseOf(InitialPermutation);
constexpr ByteLookupPermutation InitialLookup = MakeByteLookup(InitialPermutation);
constexpr ByteLookupPermutation FinalLookup = MakeByteLookup(FinalPermutation.Bits);

uint64_t ApplyLookup(const ByteLookupPermutation& p, uint64_t value) {
  uint64_t result = 0;
  for (int byte = 0; byte < 8; ++byte) result |= p.Parts[byte][value >> (56 - 8 * byte) & 0xFF];
  return result;
}

// SP[box][six bits]: the S-box output placed at its four bits and passed
// through P.
struct CombinedTables {
  uint32_t SP[8][64];
};

constexpr CombinedTables MakeCombinedTables() {
  CombinedTables t{};
  for (int box = 0; box < 8; ++box)
    for (int six = 0; six < 64; ++six) {
      int row = (six >> 4 & 2) | (six & 1);
      int column = six >> 1 & 0xF;
      uint64_t placed = uint64_t(SBoxes[box][16 * row + column]) << (28 - 4 * box);
      t.SP[box][six] = uint32_t(Permute(placed, 32, RoundPermutation, 32));
    }
  return t;
}

constexpr CombinedTables Combined = MakeCombinedTables();

// The expansion E read as its eight 6-bit groups: group g is bits 4g .. 4g+5
// of R taken cyclically (bit 0 standing for bit 32).
uint32_t RoundFunction(uint32_t right, const uint32_t* roundKey) {
  uint32_t shifted = right >> 1 | right << 31;
  uint64_t doubled = uint64_t(shifted) << 32 | shifted;
  uint32_t result = 0;
  for (int group = 0; group < 8; ++group) {
    uint32_t keyGroup = roundKey[group / 4] >> (24 - 8 * (group % 4)) & 0x3F;
    result |= Combined.SP[group][(doubled >> (58 - 4 * group) & 0x3F) ^ keyGroup];
  }
  return result;
}

}  // namespace

void TCipher_1DES::MakeSchedule(const uint8_t* key8, bool decrypt, uint32_t* schedule) {
  uint64_t key = 0;
  for (int i = 0; i < 8; ++i) key = key << 8 | key8[i];
  uint64_t chosen = Permute(key, 64, PermutedChoice1, 56);
  uint32_t c = uint32_t(chosen >> 28);
  uint32_t d = uint32_t(chosen & 0x0FFFFFFF);
  for (int round = 0; round < 16; ++round) {
    for (int r = 0; r < KeyRotations[round]; ++r) {
      c = (c << 1 | c >> 27) & 0x0FFFFFFF;
      d = (d << 1 | d >> 27) & 0x0FFFFFFF;
    }
    uint64_t roundKey = Permute(uint64_t(c) << 28 | d, 56, PermutedChoice2, 48);
    int slot = decrypt ? 15 - round : round;
    uint32_t words[2] = {0, 0};
    for (int group = 0; group < 8; ++group)
      words[group / 4] |= uint32_t(roundKey >> (42 - 6 * group) & 0x3F) << (24 - 8 * (group % 4));
    schedule[2 * slot] = words[0];
    schedule[2 * slot + 1] = words[1];
  }
}

void TCipher_1DES::DESFunc(uint8_t* block8, const uint32_t* schedule) {
  uint64_t block = uint64_t(LoadBE32(block8)) << 32 | LoadBE32(block8 + 4);
  block = ApplyLookup(InitialLookup, block);
  uint32_t left = uint32_t(block >> 32);
  uint32_t right = uint32_t(block);
  for (int round = 0; round < 16; ++round) {
    uint32_t next = left ^ RoundFunction(right, schedule + 2 * round);
    left = right;
    right = next;
  }
  block = ApplyLookup(FinalLookup, uint64_t(right) << 32 | left);
  StoreBE32(block8, uint32_t(block >> 32));
  StoreBE32(block8 + 4, uint32_t(block));
}

void TCipher_1DES::Init(const void* rawKey, int32_t size, const void* iVector) {
  size = InitBegin(size);
  uint8_t key[8] = {};
  if (size > 0) std::memcpy(key, rawKey, size_t(size));
  MakeSchedule(key, false, User());
  MakeSchedule(key, true, User() + ScheduleWords);
  WipeBuffer(key, sizeof(key));
  InitEnd(iVector);
}

void TCipher_1DES::Encode(uint8_t* data) const { DESFunc(data, User()); }

void TCipher_1DES::Decode(uint8_t* data) const { DESFunc(data, User() + ScheduleWords); }

void TCipher_3DES::Init(const void* rawKey, int32_t size, const void* iVector) {
  size = InitBegin(size);
  uint8_t key[24] = {};
  if (size > 0) std::memcpy(key, rawKey, size_t(size));
  // E(K1), D(K2), E(K3) encrypt; E's inverse runs D(K3), E(K2), D(K1).
  const struct {
    int KeyIndex;
    bool Decrypt;
  } order[6] = {{0, false}, {1, true}, {2, false}, {2, true}, {1, false}, {0, true}};
  for (int i = 0; i < 6; ++i) MakeSchedule(key + 8 * order[i].KeyIndex, order[i].Decrypt, User() + i * ScheduleWords);
  WipeBuffer(key, sizeof(key));
  InitEnd(iVector);
}

void TCipher_3DES::Encode(uint8_t* data) const {
  for (int i = 0; i < 3; ++i) DESFunc(data, Schedule(i));
}

void TCipher_3DES::Decode(uint8_t* data) const {
  for (int i = 3; i < 6; ++i) DESFunc(data, Schedule(i));
}

namespace {

// Exchanges the second word of the first DES block with the first word of
// the second (bytes 4..7 with bytes 8..11).
void ExchangeMiddleWords(uint8_t* block24) {
  uint8_t saved[4];
  std::memcpy(saved, block24 + 4, 4);
  std::memmove(block24 + 4, block24 + 8, 4);
  std::memcpy(block24 + 8, saved, 4);
}

}  // namespace

void TCipher_3TDES::Encode(uint8_t* data) const {
  for (int stage = 0; stage < 3; ++stage) {
    if (stage > 0) ExchangeMiddleWords(data);
    for (int part = 0; part < 3; ++part) DESFunc(data + 8 * part, Schedule(stage));
  }
}

void TCipher_3TDES::Decode(uint8_t* data) const {
  for (int stage = 3; stage < 6; ++stage) {
    if (stage > 3) ExchangeMiddleWords(data);
    for (int part = 0; part < 3; ++part) DESFunc(data + 8 * part, Schedule(stage));
  }
}
