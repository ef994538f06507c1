// Twofish as published by its designers, except for the odd subkeys of the
// engine's key schedule (see TCipher_Twofish). Blocks and key words are
// little-endian.
#include <cstring>

#include "engine/storage/codec/ZIXCipher.h"
#include "engine/storage/codec/ZIXGaloisField.h"

namespace {

// The 4-bit tables t0..t3 of the permutations q0 and q1.
constexpr uint8_t Q0Nibbles[4][16] = {{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
                                      {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
                                      {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
                                      {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}};
constexpr uint8_t Q1Nibbles[4][16] = {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
                                      {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
                                      {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
                                      {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}};
// x^8 + x^6 + x^5 + x^3 + 1, the field of the MDS matrix.
constexpr uint32_t MDSPolynomial = 0x169;
constexpr uint8_t MDS[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
// x^8 + x^6 + x^3 + x^2 + 1, the field of the Reed-Solomon code.
constexpr uint32_t RSPolynomial = 0x14D;
constexpr uint8_t RS[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                              {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                              {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                              {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};
// Step between the inputs of h when the subkeys are made.
constexpr uint32_t SubkeyStep = 0x01010101;
constexpr int32_t Rounds = 16;
constexpr int32_t SubkeyWords = 40;
// The key schedule area: 40 subkeys, then the four key-dependent tables.
constexpr int32_t TableWords = 256;

constexpr uint8_t RotateNibble(uint8_t x) { return uint8_t((x >> 1 | x << 3) & 0xF); }

constexpr uint8_t QPermute(const uint8_t (&t)[4][16], uint8_t x) {
  uint8_t a = x >> 4;
  uint8_t b = x & 0xF;
  uint8_t a1 = a ^ b;
  uint8_t b1 = uint8_t((a ^ RotateNibble(b) ^ (a << 3)) & 0xF);
  uint8_t a2 = t[0][a1];
  uint8_t b2 = t[1][b1];
  uint8_t a3 = a2 ^ b2;
  uint8_t b3 = uint8_t((a2 ^ RotateNibble(b2) ^ (a2 << 3)) & 0xF);
  return uint8_t(t[3][b3] << 4 | t[2][a3]);
}

struct TwofishTables {
  uint8_t Q[2][256];
  uint32_t MDSColumn[4][256];  // column j of MDS times x, as a little-endian word
};

constexpr TwofishTables MakeTwofishTables() {
  TwofishTables t{};
  for (int x = 0; x < 256; ++x) {
    t.Q[0][x] = QPermute(Q0Nibbles, uint8_t(x));
    t.Q[1][x] = QPermute(Q1Nibbles, uint8_t(x));
    for (int j = 0; j < 4; ++j)
      for (int row = 0; row < 4; ++row)
        t.MDSColumn[j][x] |= uint32_t(GFMultiply(MDS[row][j], uint8_t(x), MDSPolynomial)) << (8 * row);
  }
  return t;
}

constexpr TwofishTables Tables = MakeTwofishTables();

// Which permutation (0: q0, 1: q1) each byte position passes through at
// each level of h, from the level of the fourth key word down to the first,
// and after the last key word.
constexpr uint8_t QOrder[4][4] = {{1, 0, 0, 1}, {1, 1, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 1}};
constexpr uint8_t QFinal[4] = {1, 0, 1, 0};

uint8_t KeyByte(uint32_t word, int index) { return uint8_t(word >> (8 * index)); }

// The byte of h at position `index` before the MDS matrix, for k key words.
uint8_t HByte(uint8_t y, int index, const uint32_t* keyWords, int32_t k) {
  for (int32_t level = k - 1; level >= 0; --level)
    y = Tables.Q[QOrder[3 - level][index]][y] ^ KeyByte(keyWords[level], index);
  return Tables.Q[QFinal[index]][y];
}

uint32_t H(uint32_t x, const uint32_t* keyWords, int32_t k) {
  uint32_t result = 0;
  for (int index = 0; index < 4; ++index)
    result ^= Tables.MDSColumn[index][HByte(KeyByte(x, index), index, keyWords, k)];
  return result;
}

// The Reed-Solomon code of eight key bytes.
uint32_t RSWord(const uint8_t* bytes8) {
  uint32_t word = 0;
  for (int row = 0; row < 4; ++row) {
    uint8_t sum = 0;
    for (int column = 0; column < 8; ++column) sum ^= GFMultiply(RS[row][column], bytes8[column], RSPolynomial);
    word |= uint32_t(sum) << (8 * row);
  }
  return word;
}

}  // namespace

void TCipher_Twofish::Init(const void* rawKey, int32_t size, const void* iVector) {
  size = InitBegin(size);
  uint8_t key[32] = {};
  if (size > 0) std::memcpy(key, rawKey, size_t(size));
  const int32_t k = size <= 16 ? 2 : size <= 24 ? 3 : 4;
  uint32_t even[4] = {};
  uint32_t odd[4] = {};
  uint32_t sBoxKey[4] = {};  // S(k-1) .. S(0): the Reed-Solomon words in reverse
  for (int32_t i = 0; i < k; ++i) {
    even[i] = LoadLE32(key + 8 * i);
    odd[i] = LoadLE32(key + 8 * i + 4);
    sBoxKey[k - 1 - i] = RSWord(key + 8 * i);
  }
  uint32_t* subkeys = User();
  for (int32_t i = 0; i < SubkeyWords / 2; ++i) {
    uint32_t a = H(2 * i * SubkeyStep, even, k);
    uint32_t b = ROL(H((2 * i + 1) * SubkeyStep, odd, k), 8);
    subkeys[2 * i] = a + b;
    subkeys[2 * i + 1] = ROL(a + (FPublishedSubkeys ? 2 * b : b >> 1), 9);
  }
  uint32_t* tables = User() + SubkeyWords;
  for (int index = 0; index < 4; ++index)
    for (int x = 0; x < 256; ++x)
      tables[index * TableWords + x] = Tables.MDSColumn[index][HByte(uint8_t(x), index, sBoxKey, k)];
  WipeBuffer(key, sizeof(key));
  WipeBuffer(even, sizeof(even));
  WipeBuffer(odd, sizeof(odd));
  WipeBuffer(sBoxKey, sizeof(sBoxKey));
  InitEnd(iVector);
}

namespace {

uint32_t G(const uint32_t* tables, uint32_t x) {
  return tables[x & 0xFF] ^ tables[TableWords + (x >> 8 & 0xFF)] ^ tables[2 * TableWords + (x >> 16 & 0xFF)] ^
         tables[3 * TableWords + (x >> 24)];
}

}  // namespace

void TCipher_Twofish::Encode(uint8_t* data) const {
  const uint32_t* subkeys = User();
  const uint32_t* tables = User() + SubkeyWords;
  uint32_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = LoadLE32(data + 4 * i) ^ subkeys[i];
  for (int32_t round = 0; round < Rounds; ++round) {
    uint32_t t0 = G(tables, r[0]);
    uint32_t t1 = G(tables, ROL(r[1], 8));
    uint32_t f0 = t0 + t1 + subkeys[2 * round + 8];
    uint32_t f1 = t0 + 2 * t1 + subkeys[2 * round + 9];
    uint32_t next2 = ROR(r[2] ^ f0, 1);
    uint32_t next3 = ROL(r[3], 1) ^ f1;
    r[2] = r[0];
    r[3] = r[1];
    r[0] = next2;
    r[1] = next3;
  }
  // The last exchange is undone by the output order.
  for (int i = 0; i < 4; ++i) StoreLE32(data + 4 * i, r[(i + 2) % 4] ^ subkeys[i + 4]);
}

void TCipher_Twofish::Decode(uint8_t* data) const {
  const uint32_t* subkeys = User();
  const uint32_t* tables = User() + SubkeyWords;
  uint32_t r[4];
  for (int i = 0; i < 4; ++i) r[(i + 2) % 4] = LoadLE32(data + 4 * i) ^ subkeys[i + 4];
  for (int32_t round = Rounds - 1; round >= 0; --round) {
    // r[0], r[1] hold the round's outputs; r[2], r[3] its unchanged inputs.
    uint32_t t0 = G(tables, r[2]);
    uint32_t t1 = G(tables, ROL(r[3], 8));
    uint32_t f0 = t0 + t1 + subkeys[2 * round + 8];
    uint32_t f1 = t0 + 2 * t1 + subkeys[2 * round + 9];
    uint32_t previous2 = ROL(r[0], 1) ^ f0;
    uint32_t previous3 = ROR(r[1] ^ f1, 1);
    r[0] = r[2];
    r[1] = r[3];
    r[2] = previous2;
    r[3] = previous3;
  }
  for (int i = 0; i < 4; ++i) StoreLE32(data + 4 * i, r[i] ^ subkeys[i]);
}
