// Square as published by its designers, in the form of their reference code
// for little-endian words: the block is four words (rows) of four bytes, each
// round is theta (a row-wise multiplication by c(x) = 2 + x + x^2 + 3x^3 mod
// x^4 + 1), the byte substitution gamma, the transposition pi and the key
// addition; the initial inverse theta is folded into the round keys.
#include <cstring>

#include "engine/storage/codec/ZIXCipher.h"
#include "engine/storage/codec/ZIXGaloisField.h"

namespace {

// x^8 + x^7 + x^6 + x^5 + x^4 + x^2 + 1, the field of Square.
constexpr uint32_t SquarePolynomial = 0x1F5;
// The affine map after inversion that makes the S-box: rows of its bit
// matrix and its constant.
constexpr uint8_t SquareAffineRows[8] = {0x01, 0x03, 0x05, 0x0F, 0x1F, 0x3D, 0x7B, 0xD6};
constexpr uint8_t SquareAffineConstant = 0xB1;
// Coefficients of c(x), lowest first.
constexpr uint8_t ThetaCoefficients[4] = {0x02, 0x01, 0x01, 0x03};
constexpr int32_t Rounds = 8;
constexpr int32_t RoundKeyWords = 4 * (Rounds + 1);

struct Polynomial {
  uint8_t C[4];
};

// Product of two polynomials modulo x^4 + 1.
constexpr Polynomial Multiply(const Polynomial& a, const Polynomial& b) {
  Polynomial r{};
  for (int m = 0; m < 4; ++m)
    for (int k = 0; k < 4; ++k) r.C[m] ^= GFMultiply(a.C[k], b.C[(m - k + 4) % 4], SquarePolynomial);
  return r;
}

// The inverse of c(x): the units modulo (x + 1)^4 form a group of order
// 255 * 256^3, so c^-1 = c^(255 * 256^3 - 1).
constexpr Polynomial Inverse(const Polynomial& c) {
  Polynomial result{{1, 0, 0, 0}};
  Polynomial power = c;
  for (uint64_t exponent = 255ull * 256 * 256 * 256 - 1; exponent != 0; exponent >>= 1) {
    if (exponent & 1) result = Multiply(result, power);
    power = Multiply(power, power);
  }
  return result;
}

constexpr Polynomial Theta{{ThetaCoefficients[0], ThetaCoefficients[1], ThetaCoefficients[2], ThetaCoefficients[3]}};
constexpr Polynomial InverseTheta = Inverse(Theta);

// A row word multiplied by a polynomial.
constexpr uint32_t MultiplyRow(uint32_t row, const Polynomial& p) {
  Polynomial a{{uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16), uint8_t(row >> 24)}};
  Polynomial r = Multiply(a, p);
  return uint32_t(r.C[0]) | uint32_t(r.C[1]) << 8 | uint32_t(r.C[2]) << 16 | uint32_t(r.C[3]) << 24;
}

struct SquareTables {
  uint8_t S[256];
  uint8_t InvS[256];
  uint32_t Enc[4][256];  // theta of row word with S[x] at byte i
  uint32_t Dec[4][256];  // inverse theta of row word with InvS[x] at byte i
};

constexpr SquareTables MakeSquareTables() {
  SquareTables t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = GFAffine(GFInverse(uint8_t(x), SquarePolynomial), SquareAffineRows, SquareAffineConstant);
    t.S[x] = s;
    t.InvS[s] = uint8_t(x);
  }
  for (int x = 0; x < 256; ++x)
    for (int i = 0; i < 4; ++i) {
      t.Enc[i][x] = MultiplyRow(uint32_t(t.S[x]) << (8 * i), Theta);
      t.Dec[i][x] = MultiplyRow(uint32_t(t.InvS[x]) << (8 * i), InverseTheta);
    }
  return t;
}

constexpr SquareTables Tables = MakeSquareTables();
static_assert(Multiply(Theta, InverseTheta).C[0] == 1 && Multiply(Theta, InverseTheta).C[1] == 0 &&
              Multiply(Theta, InverseTheta).C[2] == 0 && Multiply(Theta, InverseTheta).C[3] == 0);

uint8_t ByteOf(uint32_t word, int index) { return uint8_t(word >> (8 * index)); }

// Theta, gamma and pi with the round key: output row j gathers byte j of
// every input row.
void Round(const uint32_t (&table)[4][256], const uint32_t* in, uint32_t* out, const uint32_t* roundKey) {
  for (int j = 0; j < 4; ++j)
    out[j] = table[0][ByteOf(in[0], j)] ^ table[1][ByteOf(in[1], j)] ^ table[2][ByteOf(in[2], j)] ^
             table[3][ByteOf(in[3], j)] ^ roundKey[j];
}

// The last round has no theta.
void FinalRound(const uint8_t (&box)[256], const uint32_t* in, uint32_t* out, const uint32_t* roundKey) {
  for (int j = 0; j < 4; ++j)
    out[j] = (uint32_t(box[ByteOf(in[0], j)]) | uint32_t(box[ByteOf(in[1], j)]) << 8 |
              uint32_t(box[ByteOf(in[2], j)]) << 16 | uint32_t(box[ByteOf(in[3], j)]) << 24) ^
             roundKey[j];
}

void Crypt(uint8_t* data, const uint32_t* keys, const uint32_t (&table)[4][256], const uint8_t (&box)[256]) {
  uint32_t state[4];
  uint32_t next[4];
  for (int i = 0; i < 4; ++i) state[i] = LoadLE32(data + 4 * i) ^ keys[i];
  for (int32_t r = 1; r < Rounds; ++r) {
    Round(table, state, next, keys + 4 * r);
    std::memcpy(state, next, sizeof(state));
  }
  FinalRound(box, state, next, keys + 4 * Rounds);
  for (int i = 0; i < 4; ++i) StoreLE32(data + 4 * i, next[i]);
}

}  // namespace

void TCipher_Square::Init(const void* rawKey, int32_t size, const void* iVector) {
  size = InitBegin(size);
  uint8_t key[16] = {};
  if (size > 0) std::memcpy(key, rawKey, size_t(size));
  uint32_t* enc = User();
  uint32_t* dec = User() + RoundKeyWords;
  for (int i = 0; i < 4; ++i) enc[i] = LoadLE32(key + 4 * i);
  for (int32_t t = 1; t <= Rounds; ++t) {
    uint32_t* previous = enc + 4 * (t - 1);
    uint32_t* current = enc + 4 * t;
    current[0] = previous[0] ^ ROR(previous[3], 8) ^ (1u << (t - 1));
    for (int i = 1; i < 4; ++i) current[i] = previous[i] ^ current[i - 1];
    std::memcpy(dec + 4 * (Rounds - t), current, 16);
    for (int i = 0; i < 4; ++i) previous[i] = MultiplyRow(previous[i], Theta);
  }
  std::memcpy(dec + 4 * Rounds, enc, 16);
  WipeBuffer(key, sizeof(key));
  InitEnd(iVector);
}

void TCipher_Square::Encode(uint8_t* data) const { Crypt(data, User(), Tables.Enc, Tables.S); }

void TCipher_Square::Decode(uint8_t* data) const { Crypt(data, User() + RoundKeyWords, Tables.Dec, Tables.InvS); }
