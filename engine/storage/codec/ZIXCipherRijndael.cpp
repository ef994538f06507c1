// AES (Rijndael with 128-bit blocks) as in FIPS-197, with round tables that
// fold SubBytes, ShiftRows and MixColumns into four lookups per column. The
// state is four big-endian column words; the decryption round keys are those
// of the equivalent inverse cipher. Where the processor has the AES
// instructions, blocks go through them instead of the tables: the same
// cipher with the same round keys, several times faster, which is what an
// encrypted database pays on every page it reads or writes.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/storage/codec/ZIXCipher.h"
#include "engine/storage/codec/ZIXGaloisField.h"

namespace {

// x^8 + x^4 + x^3 + x + 1, the field of AES.
constexpr uint32_t AESPolynomial = 0x11B;
// The affine map after inversion: rows of its bit matrix and its constant.
constexpr uint8_t AESAffineRows[8] = {0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C, 0xF8};
constexpr uint8_t AESAffineConstant = 0x63;
// Words of key schedule per direction, and where the decryption keys start.
constexpr int32_t MaxRoundKeyWords = 60;
// Bytes of the zero-padded key.
constexpr int32_t PaddedKeySize = 32;

constexpr uint8_t Mul(uint8_t a, uint8_t b) { return GFMultiply(a, b, AESPolynomial); }
constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3;
}
constexpr uint32_t RotateRight(uint32_t value, int shift) { return shift == 0 ? value : value >> shift | value << (32 - shift); }

struct AESTables {
  uint8_t S[256];
  uint8_t InvS[256];
  uint32_t Enc[4][256];  // column of MixColumns times S[x], rotated per row
  uint32_t Dec[4][256];  // column of InvMixColumns times InvS[x], rotated per row
};

constexpr AESTables MakeAESTables() {
  AESTables t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t s = GFAffine(GFInverse(uint8_t(x), AESPolynomial), AESAffineRows, AESAffineConstant);
    t.S[x] = s;
    t.InvS[s] = uint8_t(x);
  }
  for (int x = 0; x < 256; ++x) {
    uint8_t s = t.S[x];
    uint8_t i = t.InvS[x];
    uint32_t enc = Word(Mul(s, 2), s, s, Mul(s, 3));
    uint32_t dec = Word(Mul(i, 0x0E), Mul(i, 0x09), Mul(i, 0x0D), Mul(i, 0x0B));
    for (int row = 0; row < 4; ++row) {
      t.Enc[row][x] = RotateRight(enc, 8 * row);
      t.Dec[row][x] = RotateRight(dec, 8 * row);
    }
  }
  return t;
}

constexpr AESTables Tables = MakeAESTables();

constexpr uint8_t Byte(uint32_t word, int index) { return uint8_t(word >> (24 - 8 * index)); }

uint32_t SubWord(uint32_t word) {
  return Word(Tables.S[Byte(word, 0)], Tables.S[Byte(word, 1)], Tables.S[Byte(word, 2)], Tables.S[Byte(word, 3)]);
}

uint32_t InvMixColumn(uint32_t word) {
  return Tables.Dec[0][Tables.S[Byte(word, 0)]] ^ Tables.Dec[1][Tables.S[Byte(word, 1)]] ^
         Tables.Dec[2][Tables.S[Byte(word, 2)]] ^ Tables.Dec[3][Tables.S[Byte(word, 3)]];
}

// One inner round. Row r of the new column c comes from column c + r
// (encryption, Direction 1) or c - r (decryption, Direction -1) of the old
// state. The direction is a template argument so that every column index
// is a constant: the round is then straight-line code, which every page of
// an encrypted database goes through block by block.
template <int Direction>
void Round(const uint32_t (&table)[4][256], const uint32_t* in, uint32_t* out, const uint32_t* roundKey) {
  for (int c = 0; c < 4; ++c)
    out[c] = table[0][Byte(in[c], 0)] ^ table[1][Byte(in[(c + Direction + 4) % 4], 1)] ^
             table[2][Byte(in[(c + 2) % 4], 2)] ^ table[3][Byte(in[(c - Direction + 4) % 4], 3)] ^ roundKey[c];
}

// The last round: substitution and row shift only.
template <int Direction>
void FinalRound(const uint8_t (&box)[256], const uint32_t* in, uint32_t* out, const uint32_t* roundKey) {
  for (int c = 0; c < 4; ++c)
    out[c] = Word(box[Byte(in[c], 0)], box[Byte(in[(c + Direction + 4) % 4], 1)], box[Byte(in[(c + 2) % 4], 2)],
                  box[Byte(in[(c - Direction + 4) % 4], 3)]) ^
             roundKey[c];
}

// Runs all rounds over one block with the given round keys (encryption:
// Direction 1, decryption: -1), two rounds a step so that the state never
// needs copying back.
template <int Direction>
void Crypt(uint8_t* data, const uint32_t* keys, int32_t rounds) {
  const auto& table = Direction > 0 ? Tables.Enc : Tables.Dec;
  uint32_t state[4];
  uint32_t next[4];
  for (int c = 0; c < 4; ++c) state[c] = LoadBE32(data + 4 * c) ^ keys[c];
  int32_t r = 1;
  for (; r + 1 < rounds; r += 2) {
    Round<Direction>(table, state, next, keys + 4 * r);
    Round<Direction>(table, next, state, keys + 4 * (r + 1));
  }
  const uint32_t* last = state;
  if (r < rounds) {
    Round<Direction>(table, state, next, keys + 4 * r);
    last = next;
  }
  uint32_t result[4];
  FinalRound<Direction>(Direction > 0 ? Tables.S : Tables.InvS, last, result, keys + 4 * rounds);
  for (int c = 0; c < 4; ++c) StoreBE32(data + 4 * c, result[c]);
}

// The round key r as the AES instructions take it: the big-endian column
// words in byte order, that is each stored word with its bytes reversed.
[[gnu::target("ssse3")]] inline __m128i InstructionRoundKey(const uint32_t* keys, int32_t r) {
  const __m128i reverseWordBytes = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 4 * r)), reverseWordBytes);
}

// Crypt through the AES instructions. The decryption keys are already
// those of the equivalent inverse cipher, which is what AESDEC expects.
template <int Direction>
[[gnu::target("aes,ssse3")]] void CryptWithInstructions(uint8_t* data, const uint32_t* keys, int32_t rounds) {
  __m128i state = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), InstructionRoundKey(keys, 0));
  for (int32_t r = 1; r < rounds; ++r)
    state = Direction > 0 ? _mm_aesenc_si128(state, InstructionRoundKey(keys, r))
                          : _mm_aesdec_si128(state, InstructionRoundKey(keys, r));
  state = Direction > 0 ? _mm_aesenclast_si128(state, InstructionRoundKey(keys, rounds))
                        : _mm_aesdeclast_si128(state, InstructionRoundKey(keys, rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(data), state);
}

// Decrypts count blocks through the AES instructions, four at a time so
// that each block's rounds overlap the others' (one AESDEC waits for the
// one before it in the same block only), with the round keys loaded once.
[[gnu::target("aes,ssse3")]] void DecryptBlocksWithInstructions(uint8_t* data, int32_t count, const uint32_t* keys,
                                                                 int32_t rounds) {
  constexpr int32_t MaxRounds = 14;
  constexpr int32_t Lanes = 4;
  __m128i roundKeys[MaxRounds + 1];
  for (int32_t r = 0; r <= rounds; ++r) roundKeys[r] = InstructionRoundKey(keys, r);
  auto* blocks = reinterpret_cast<__m128i*>(data);
  int32_t n = 0;
  for (; n + Lanes <= count; n += Lanes) {
    __m128i state[Lanes];
    for (int32_t lane = 0; lane < Lanes; ++lane)
      state[lane] = _mm_xor_si128(_mm_loadu_si128(blocks + n + lane), roundKeys[0]);
    for (int32_t r = 1; r < rounds; ++r)
      for (int32_t lane = 0; lane < Lanes; ++lane) state[lane] = _mm_aesdec_si128(state[lane], roundKeys[r]);
    for (int32_t lane = 0; lane < Lanes; ++lane)
      _mm_storeu_si128(blocks + n + lane, _mm_aesdeclast_si128(state[lane], roundKeys[rounds]));
  }
  for (; n < count; ++n) {
    __m128i state = _mm_xor_si128(_mm_loadu_si128(blocks + n), roundKeys[0]);
    for (int32_t r = 1; r < rounds; ++r) state = _mm_aesdec_si128(state, roundKeys[r]);
    _mm_storeu_si128(blocks + n, _mm_aesdeclast_si128(state, roundKeys[rounds]));
  }
}

// Decrypts a chain of count blocks from source into dest (the same place or
// apart) through the AES instructions, eight blocks' rounds overlapping,
// and chains them as it goes: each block's plain text is its decryption xor
// the register, and the register takes in the block's cipher text, read
// before the plain text is stored, perhaps over it.
[[gnu::target("aes,ssse3")]] void DecryptChainWithInstructions(const uint8_t* source, uint8_t* dest, int32_t count,
                                                                const uint32_t* keys, int32_t rounds,
                                                                uint8_t* feedback) {
  constexpr int32_t MaxRounds = 14;
  constexpr int32_t Lanes = 8;
  __m128i roundKeys[MaxRounds + 1];
  for (int32_t r = 0; r <= rounds; ++r) roundKeys[r] = InstructionRoundKey(keys, r);
  const auto* blocks = reinterpret_cast<const __m128i*>(source);
  auto* plain = reinterpret_cast<__m128i*>(dest);
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback));
  int32_t n = 0;
  for (; n + Lanes <= count; n += Lanes) {
    __m128i state[Lanes];
#pragma GCC unroll 8
    for (int32_t lane = 0; lane < Lanes; ++lane)
      state[lane] = _mm_xor_si128(_mm_loadu_si128(blocks + n + lane), roundKeys[0]);
    for (int32_t r = 1; r < rounds; ++r) {
      const __m128i key = roundKeys[r];
#pragma GCC unroll 8
      for (int32_t lane = 0; lane < Lanes; ++lane) state[lane] = _mm_aesdec_si128(state[lane], key);
    }
#pragma GCC unroll 8
    for (int32_t lane = 0; lane < Lanes; ++lane) {
      const __m128i cipherText = _mm_loadu_si128(blocks + n + lane);
      _mm_storeu_si128(plain + n + lane, _mm_xor_si128(_mm_aesdeclast_si128(state[lane], roundKeys[rounds]), chain));
      chain = _mm_xor_si128(chain, cipherText);
    }
  }
  for (; n < count; ++n) {
    const __m128i cipherText = _mm_loadu_si128(blocks + n);
    __m128i state = _mm_xor_si128(cipherText, roundKeys[0]);
    for (int32_t r = 1; r < rounds; ++r) state = _mm_aesdec_si128(state, roundKeys[r]);
    _mm_storeu_si128(plain + n, _mm_xor_si128(_mm_aesdeclast_si128(state, roundKeys[rounds]), chain));
    chain = _mm_xor_si128(chain, cipherText);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), chain);
}

// Encrypts Lanes chains of count blocks each, chain lane from
// sources[lane] into dests[lane], through the AES instructions with the
// round keys loaded once and the rounds unrolled: each block is the
// encryption of its plain text xor its chain's register, which then takes
// the block's cipher text in by xor. A chain's blocks wait each for the one
// before, so only the blocks of different chains overlap in the processor,
// their rounds interleaved lane by lane.
template <int32_t Lanes, int32_t Rounds>
[[gnu::target("aes,ssse3")]] void EncryptChainsWithInstructions(const uint8_t* const* sources, uint8_t* const* dests,
                                                                 int32_t count, const uint32_t* keys,
                                                                 uint8_t* feedbacks) {
  __m128i roundKeys[Rounds + 1];
  for (int32_t r = 0; r <= Rounds; ++r) roundKeys[r] = InstructionRoundKey(keys, r);
  __m128i chain[Lanes];
  for (int32_t lane = 0; lane < Lanes; ++lane)
    chain[lane] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(feedbacks + 16 * lane));
  for (int32_t n = 0; n < count; ++n) {
    __m128i state[Lanes];
#pragma GCC unroll 8
    for (int32_t lane = 0; lane < Lanes; ++lane)
      state[lane] = _mm_xor_si128(
          _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sources[lane]) + n), chain[lane]),
          roundKeys[0]);
#pragma GCC unroll 14
    for (int32_t r = 1; r < Rounds; ++r) {
#pragma GCC unroll 8
      for (int32_t lane = 0; lane < Lanes; ++lane) state[lane] = _mm_aesenc_si128(state[lane], roundKeys[r]);
    }
#pragma GCC unroll 8
    for (int32_t lane = 0; lane < Lanes; ++lane) {
      state[lane] = _mm_aesenclast_si128(state[lane], roundKeys[Rounds]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dests[lane]) + n, state[lane]);
      chain[lane] = _mm_xor_si128(chain[lane], state[lane]);
    }
  }
  for (int32_t lane = 0; lane < Lanes; ++lane)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(feedbacks + 16 * lane), chain[lane]);
}

// EncryptChainsWithInstructions for the key's number of rounds (10, 12 or
// 14: AES-128, -192, -256).
template <int32_t Lanes>
void EncryptChainsForRounds(const uint8_t* const* sources, uint8_t* const* dests, int32_t count, const uint32_t* keys,
                            int32_t rounds, uint8_t* feedbacks) {
  if (rounds == 10) EncryptChainsWithInstructions<Lanes, 10>(sources, dests, count, keys, feedbacks);
  else if (rounds == 12) EncryptChainsWithInstructions<Lanes, 12>(sources, dests, count, keys, feedbacks);
  else EncryptChainsWithInstructions<Lanes, 14>(sources, dests, count, keys, feedbacks);
}

// VAES over 512-bit registers: one 128-bit lane per chain or per block.
constexpr int32_t WideLanes = 4;

// GCC 12's plain forms of these lane moves start from an undefined register
// and warn of it; with every lane kept by the mask they are the same moves.
constexpr __mmask8 AllQuadWords = 0xFF;
constexpr __mmask16 AllWords = 0xFFFF;

[[gnu::target("avx512f")]] inline __m512i BroadcastLane(__m128i lane) {
  return _mm512_maskz_broadcast_i32x4(AllWords, lane);
}

template <int Lane>
[[gnu::target("avx512f")]] inline __m128i ExtractLane(__m512i blocks) {
  return _mm512_maskz_extracti32x4_epi32(0xF, blocks, Lane);
}

// The lanes shifted up by Lanes, zeros coming in.
template <int Lanes>
[[gnu::target("avx512f")]] inline __m512i ShiftLanesUp(__m512i blocks) {
  return _mm512_maskz_alignr_epi64(AllQuadWords, blocks, _mm512_setzero_si512(), 8 - 2 * Lanes);
}

[[gnu::target("avx512f,vaes")]] inline __m512i WideRoundKey(const uint32_t* keys, int32_t r) {
  return BroadcastLane(InstructionRoundKey(keys, r));
}

// Block n of four chains, one in each lane, and back.
[[gnu::target("avx512f,vaes")]] inline __m512i LoadLanes(uint8_t* const* chains, int32_t n) {
  __m512i blocks = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chains[0]) + n));
  blocks = _mm512_inserti32x4(blocks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(chains[1]) + n), 1);
  blocks = _mm512_inserti32x4(blocks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(chains[2]) + n), 2);
  return _mm512_inserti32x4(blocks, _mm_loadu_si128(reinterpret_cast<const __m128i*>(chains[3]) + n), 3);
}

[[gnu::target("avx512f,vaes")]] inline void StoreLanes(uint8_t* const* chains, int32_t n, __m512i blocks) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chains[0]) + n, ExtractLane<0>(blocks));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chains[1]) + n, ExtractLane<1>(blocks));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chains[2]) + n, ExtractLane<2>(blocks));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chains[3]) + n, ExtractLane<3>(blocks));
}

// Blocks by which each register's chains run behind the register before.
// Messages side by side are often pages a page size apart, so that their
// blocks of one number share a set of the level-1 cache: sixteen chains in
// step overflow it and every block comes from level 2, at half the speed.
// A cache line apart, four chains share each set.
constexpr int32_t LagBlocks = 4;

// One block of each chain of Registers registers, register reg at block
// n - reg * LagBlocks: its plain text xor the chain's register encrypted,
// the rounds of the registers interleaved.
template <int32_t Registers, int32_t Rounds>
[[gnu::target("avx512f,vaes")]] inline void EncryptWideStep(uint8_t* const* chains, int32_t n,
                                                             const __m512i* roundKeys, __m512i* chain) {
  __m512i state[Registers];
#pragma GCC unroll 8
  for (int32_t reg = 0; reg < Registers; ++reg)
    state[reg] = _mm512_ternarylogic_epi64(LoadLanes(chains + WideLanes * reg, n - reg * LagBlocks), chain[reg],
                                           roundKeys[0], 0x96);
#pragma GCC unroll 14
  for (int32_t r = 1; r < Rounds; ++r) {
#pragma GCC unroll 8
    for (int32_t reg = 0; reg < Registers; ++reg) state[reg] = _mm512_aesenc_epi128(state[reg], roundKeys[r]);
  }
#pragma GCC unroll 8
  for (int32_t reg = 0; reg < Registers; ++reg) {
    state[reg] = _mm512_aesenclast_epi128(state[reg], roundKeys[Rounds]);
    StoreLanes(chains + WideLanes * reg, n - reg * LagBlocks, state[reg]);
    chain[reg] = _mm512_xor_si512(chain[reg], state[reg]);
  }
}

// EncryptChainsWithInstructions in place over Registers times four chains,
// a chain to a lane of a 512-bit register: each register's AESENC does
// four blocks, so the same rounds take a quarter of the instructions. The
// registers start and end LagBlocks apart, one at a time.
template <int32_t Registers, int32_t Rounds>
[[gnu::target("avx512f,vaes")]] void EncryptChainsWithWideInstructions(uint8_t* const* data, int32_t count,
                                                                        const uint32_t* keys, uint8_t* feedbacks) {
  constexpr int32_t Chains = WideLanes * Registers;
  constexpr int32_t Lag = (Registers - 1) * LagBlocks;
  // A copy the stores cannot alias, so that the pointers stay in registers.
  uint8_t* chains[Chains];
  std::copy(data, data + Chains, chains);
  __m512i roundKeys[Rounds + 1];
  for (int32_t r = 0; r <= Rounds; ++r) roundKeys[r] = WideRoundKey(keys, r);
  // The chains' registers lie one after another, four to 64 bytes.
  __m512i chain[Registers];
  for (int32_t reg = 0; reg < Registers; ++reg) chain[reg] = _mm512_loadu_si512(feedbacks + 16 * WideLanes * reg);
  for (int32_t step = 0; step < count + Lag; ++step) {
    if (step >= Lag && step < count) {
      EncryptWideStep<Registers, Rounds>(chains, step, roundKeys, chain);
      continue;
    }
    for (int32_t reg = 0; reg < Registers; ++reg) {
      const int32_t n = step - reg * LagBlocks;
      if (n >= 0 && n < count) EncryptWideStep<1, Rounds>(chains + WideLanes * reg, n, roundKeys, chain + reg);
    }
  }
  for (int32_t reg = 0; reg < Registers; ++reg) _mm512_storeu_si512(feedbacks + 16 * WideLanes * reg, chain[reg]);
}

template <int32_t Registers>
void EncryptWideChainsForRounds(uint8_t* const* data, int32_t count, const uint32_t* keys, int32_t rounds,
                                uint8_t* feedbacks) {
  if (rounds == 10) EncryptChainsWithWideInstructions<Registers, 10>(data, count, keys, feedbacks);
  else if (rounds == 12) EncryptChainsWithWideInstructions<Registers, 12>(data, count, keys, feedbacks);
  else EncryptChainsWithWideInstructions<Registers, 14>(data, count, keys, feedbacks);
}

// Each lane's register before its block: the register before the first
// lane xor the cipher texts of the lanes before it (an exclusive prefix
// xor, by lanes shifted up one and then two).
[[gnu::target("avx512f")]] inline __m512i LaneRegisters(__m512i before, __m512i cipherText) {
  __m512i prefix = ShiftLanesUp<1>(cipherText);
  prefix = _mm512_xor_si512(prefix, ShiftLanesUp<1>(prefix));
  prefix = _mm512_xor_si512(prefix, ShiftLanesUp<2>(prefix));
  return _mm512_xor_si512(prefix, before);
}

// Decrypts up to sixteen blocks of a chain (blocks, all of them when Full)
// from source into dest in four 512-bit registers, the rounds interleaved,
// then chains them by lanes; chain is the register before the first, in
// every lane, and becomes the register after the last. All cipher text is
// read before any plain text is stored, perhaps over it. Lanes past the
// blocks are neither read nor stored: they decrypt zeros, which leave the
// register as it is.
template <bool Full>
[[gnu::target("avx512f,vaes")]] inline void DecryptWideStep(const __m128i* source, __m128i* dest, int32_t blocks,
                                                              const __m512i* roundKeys, int32_t rounds,
                                                              __m512i& chain) {
  constexpr int32_t Registers = 4;
  __m512i cipherText[Registers], state[Registers];
  __mmask8 kept[Registers];
#pragma GCC unroll 4
  for (int32_t reg = 0; reg < Registers; ++reg) {
    if constexpr (Full) {
      cipherText[reg] = _mm512_loadu_si512(source + WideLanes * reg);
    } else {
      const int32_t lanes = std::clamp(blocks - WideLanes * reg, 0, WideLanes);
      kept[reg] = __mmask8((1u << (2 * lanes)) - 1);
      cipherText[reg] = _mm512_maskz_loadu_epi64(kept[reg], source + WideLanes * reg);
    }
    state[reg] = _mm512_xor_si512(cipherText[reg], roundKeys[0]);
  }
  for (int32_t r = 1; r < rounds; ++r) {
    const __m512i key = roundKeys[r];
#pragma GCC unroll 4
    for (int32_t reg = 0; reg < Registers; ++reg) state[reg] = _mm512_aesdec_epi128(state[reg], key);
  }
#pragma GCC unroll 4
  for (int32_t reg = 0; reg < Registers; ++reg) {
    const __m512i registers = LaneRegisters(chain, cipherText[reg]);
    const __m512i plain = _mm512_xor_si512(_mm512_aesdeclast_epi128(state[reg], roundKeys[rounds]), registers);
    if constexpr (Full) _mm512_storeu_si512(dest + WideLanes * reg, plain);
    else _mm512_mask_storeu_epi64(dest + WideLanes * reg, kept[reg], plain);
    // The last lane's register with its cipher text in, in every lane.
    const __m512i after = _mm512_xor_si512(registers, cipherText[reg]);
    chain = _mm512_maskz_shuffle_i64x2(AllQuadWords, after, after, 0xFF);
  }
}

// DecryptChainWithInstructions over 512-bit registers, sixteen blocks a
// step; no block's decryption waits for another, only the chaining, done
// by lanes after.
[[gnu::target("avx512f,vaes")]] void DecryptChainWithWideInstructions(const uint8_t* source, uint8_t* dest,
                                                                       int32_t count, const uint32_t* keys,
                                                                       int32_t rounds, uint8_t* feedback) {
  constexpr int32_t MaxRounds = 14;
  constexpr int32_t StepBlocks = 4 * WideLanes;
  __m512i roundKeys[MaxRounds + 1];
  for (int32_t r = 0; r <= rounds; ++r) roundKeys[r] = WideRoundKey(keys, r);
  const auto* blocks = reinterpret_cast<const __m128i*>(source);
  auto* plain = reinterpret_cast<__m128i*>(dest);
  __m512i chain = BroadcastLane(_mm_loadu_si128(reinterpret_cast<const __m128i*>(feedback)));
  int32_t n = 0;
  for (; n + StepBlocks <= count; n += StepBlocks)
    DecryptWideStep<true>(blocks + n, plain + n, StepBlocks, roundKeys, rounds, chain);
  if (n < count) DecryptWideStep<false>(blocks + n, plain + n, count - n, roundKeys, rounds, chain);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(feedback), ExtractLane<0>(chain));
}

bool ProcessorHasAESInstructions() {
  static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3");
  return has;
}

std::atomic<bool> AESInstructionsAllowed{true};
std::atomic<bool> WideAESInstructionsAllowed{true};

bool UseAESInstructions() {
  return AESInstructionsAllowed.load(std::memory_order_relaxed) && ProcessorHasAESInstructions();
}

bool UseWideAESInstructions() {
  return UseAESInstructions() && WideAESInstructionsAllowed.load(std::memory_order_relaxed) &&
         ProcessorHasWideAESInstructions();
}

template <int Direction>
void CryptBlock(uint8_t* data, const uint32_t* keys, int32_t rounds) {
  if (UseAESInstructions())
    CryptWithInstructions<Direction>(data, keys, rounds);
  else
    Crypt<Direction>(data, keys, rounds);
}

}  // namespace

bool AllowAESInstructions(bool allowed) { return AESInstructionsAllowed.exchange(allowed); }

bool AllowWideAESInstructions(bool allowed) { return WideAESInstructionsAllowed.exchange(allowed); }

bool ProcessorHasWideAESInstructions() {
  // The library answers AVX-512 only where the system saves the 512-bit
  // registers across switches.
  static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("vaes");
  return has;
}

void TCipher_Rijndael::Init(const void* rawKey, int32_t size, const void* iVector) {
  size = InitBegin(size);
  FRounds = size <= 16 ? 10 : size <= 24 ? 12 : 14;
  uint8_t key[PaddedKeySize] = {};
  if (size > 0) std::memcpy(key, rawKey, size_t(size));
  const int32_t keyWords = FRounds - 6;
  const int32_t totalWords = 4 * (FRounds + 1);
  uint32_t* enc = User();
  for (int32_t i = 0; i < keyWords; ++i) enc[i] = LoadBE32(key + 4 * i);
  uint8_t roundConstant = 1;
  for (int32_t i = keyWords; i < totalWords; ++i) {
    uint32_t temp = enc[i - 1];
    if (i % keyWords == 0) {
      temp = SubWord(temp << 8 | temp >> 24) ^ uint32_t(roundConstant) << 24;
      roundConstant = Mul(roundConstant, 2);
    } else if (keyWords > 6 && i % keyWords == 4) {
      temp = SubWord(temp);
    }
    enc[i] = enc[i - keyWords] ^ temp;
  }
  // Decryption keys: round keys in reverse order, the inner ones through
  // InvMixColumns.
  uint32_t* dec = User() + MaxRoundKeyWords;
  for (int32_t r = 0; r <= FRounds; ++r)
    for (int c = 0; c < 4; ++c) {
      uint32_t word = enc[4 * (FRounds - r) + c];
      dec[4 * r + c] = r == 0 || r == FRounds ? word : InvMixColumn(word);
    }
  WipeBuffer(key, sizeof(key));
  InitEnd(iVector);
}

void TCipher_Rijndael::Encode(uint8_t* data) const { CryptBlock<1>(data, User(), FRounds); }

void TCipher_Rijndael::Decode(uint8_t* data) const { CryptBlock<-1>(data, User() + MaxRoundKeyWords, FRounds); }

void TCipher_Rijndael::DecodeBlocks(uint8_t* data, int32_t count) const {
  if (UseAESInstructions())
    DecryptBlocksWithInstructions(data, count, User() + MaxRoundKeyWords, FRounds);
  else
    TCipher::DecodeBlocks(data, count);
}

void TCipher_Rijndael::EncodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count,
                                           uint8_t* feedback) const {
  if (UseAESInstructions())
    EncryptChainsForRounds<1>(&source, &dest, count, User(), FRounds, feedback);
  else
    TCipher::EncodeChainedBlocks(source, dest, count, feedback);
}

void TCipher_Rijndael::DecodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count,
                                           uint8_t* feedback) const {
  if (UseWideAESInstructions())
    DecryptChainWithWideInstructions(source, dest, count, User() + MaxRoundKeyWords, FRounds, feedback);
  else if (UseAESInstructions())
    DecryptChainWithInstructions(source, dest, count, User() + MaxRoundKeyWords, FRounds, feedback);
  else
    TCipher::DecodeChainedBlocks(source, dest, count, feedback);
}

void TCipher_Rijndael::EncodeChainsSideBySide(uint8_t* const* data, int32_t chains, int32_t count,
                                              uint8_t* feedbacks) const {
  if (!UseAESInstructions()) {
    TCipher::EncodeChainsSideBySide(data, chains, count, feedbacks);
    return;
  }
  constexpr int32_t BlockSize = Context.BufSize;
  if (UseWideAESInstructions()) {
    // Four 512-bit registers of four chains each keep VAES busy while each
    // waits for its round before; fewer go by halves, the last one to three
    // chains through the 128-bit instructions below.
    constexpr int32_t MostChains = 4 * WideLanes;
    for (; chains >= MostChains; chains -= MostChains, data += MostChains, feedbacks += MostChains * BlockSize)
      EncryptWideChainsForRounds<4>(data, count, User(), FRounds, feedbacks);
    if (chains >= 2 * WideLanes) {
      EncryptWideChainsForRounds<2>(data, count, User(), FRounds, feedbacks);
      chains -= 2 * WideLanes, data += 2 * WideLanes, feedbacks += 2 * WideLanes * BlockSize;
    }
    if (chains >= WideLanes) {
      EncryptWideChainsForRounds<1>(data, count, User(), FRounds, feedbacks);
      chains -= WideLanes, data += WideLanes, feedbacks += WideLanes * BlockSize;
    }
  }
  // Eight lanes keep the processor's AES unit busy while each block waits
  // for its round before; fewer chains go by halves.
  for (; chains >= 8; chains -= 8, data += 8, feedbacks += 8 * BlockSize)
    EncryptChainsForRounds<8>(data, data, count, User(), FRounds, feedbacks);
  if (chains >= 4) {
    EncryptChainsForRounds<4>(data, data, count, User(), FRounds, feedbacks);
    chains -= 4, data += 4, feedbacks += 4 * BlockSize;
  }
  if (chains >= 2) {
    EncryptChainsForRounds<2>(data, data, count, User(), FRounds, feedbacks);
    chains -= 2, data += 2, feedbacks += 2 * BlockSize;
  }
  if (chains == 1) EncryptChainsForRounds<1>(data, data, count, User(), FRounds, feedbacks);
}
