// The RIPEMD-128 and RIPEMD-256 compression functions as published by their
// authors: two parallel lines of four 16-step rounds over the same message
// block.
#include "engine/storage/codec/ZIXCipher.h"

#include <algorithm>
#include <utility>

namespace {

// Message word read at each of the 64 steps, left line.
constexpr uint8_t LeftWord[64] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  //
    7, 4, 13, 1,  10, 6,  15, 3,  12, 0,  9,  5,  2,  14, 11, 8,   //
    3, 10, 14, 4, 9,  15, 8,  1,  2,  7,  0,  6,  13, 11, 5,  12,  //
    1, 9, 11, 10, 0,  8,  12, 4,  13, 3,  7,  15, 14, 5,  6,  2};
// Message word read at each step, right line.
constexpr uint8_t RightWord[64] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12,  //
    6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1,  2,   //
    15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13,  //
    8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
// Left rotation at each step, left line.
constexpr uint8_t LeftShift[64] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,   //
    7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,  //
    11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,   //
    11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
// Left rotation at each step, right line.
constexpr uint8_t RightShift[64] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,   //
    9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,  //
    9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,   //
    15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
// Added constant of each round.
constexpr uint32_t LeftConstant[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
constexpr uint32_t RightConstant[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// The boolean function of round `round` (0..3); the right line runs them in
// the reverse order.
uint32_t RoundFunction(int32_t round, uint32_t x, uint32_t y, uint32_t z) {
  switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    default: return (x & z) | (y & ~z);
  }
}

// The four registers of one line.
struct Line {
  uint32_t A, B, C, D;
};

// The constant tables of one line.
struct LineTables {
  const uint8_t* Word;
  const uint8_t* Shift;
  const uint32_t* Constant;
  bool ReverseFunctions;
};

constexpr LineTables LeftLine{LeftWord, LeftShift, LeftConstant, false};
constexpr LineTables RightLine{RightWord, RightShift, RightConstant, true};

void Step(Line& line, const LineTables& tables, int32_t step, const uint32_t* words) {
  int32_t round = step / 16;
  uint32_t f = RoundFunction(tables.ReverseFunctions ? 3 - round : round, line.B, line.C, line.D);
  uint32_t t = ROL(line.A + f + words[tables.Word[step]] + tables.Constant[round], tables.Shift[step]);
  line = {line.D, t, line.B, line.C};
}

// The initial values of the second four chaining words of RIPEMD-256.
constexpr uint32_t RipeMD256UpperWords[4] = {0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};

}  // namespace

void THash_RipeMD128::Transform(const uint32_t* words) {
  uint32_t* h = FDigest;
  Line left{h[0], h[1], h[2], h[3]};
  Line right = left;
  for (int32_t step = 0; step < 64; ++step) {
    Step(left, LeftLine, step, words);
    Step(right, RightLine, step, words);
  }
  uint32_t t = h[1] + left.C + right.D;
  h[1] = h[2] + left.D + right.A;
  h[2] = h[3] + left.A + right.B;
  h[3] = h[0] + left.B + right.C;
  h[0] = t;
}

void THash_RipeMD256::Init() {
  THash_MD4::Init();
  std::copy(std::begin(RipeMD256UpperWords), std::end(RipeMD256UpperWords), FDigest + 4);
}

// The lines start from separate chaining words and trade one register after
// each round: A after the first, then B, C and D.
void THash_RipeMD256::Transform(const uint32_t* words) {
  uint32_t* h = FDigest;
  Line left{h[0], h[1], h[2], h[3]};
  Line right{h[4], h[5], h[6], h[7]};
  uint32_t Line::*traded[4] = {&Line::A, &Line::B, &Line::C, &Line::D};
  for (int32_t step = 0; step < 64; ++step) {
    Step(left, LeftLine, step, words);
    Step(right, RightLine, step, words);
    if (step % 16 == 15) std::swap(left.*traded[step / 16], right.*traded[step / 16]);
  }
  h[0] += left.A;
  h[1] += left.B;
  h[2] += left.C;
  h[3] += left.D;
  h[4] += right.A;
  h[5] += right.B;
  h[6] += right.C;
  h[7] += right.D;
}
