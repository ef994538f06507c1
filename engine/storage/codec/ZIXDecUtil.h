// Small routines under the engine's ciphers and hashes.
//
// TProtection is the common base of every cipher and hash. The byte and word
// helpers here are the only place the ciphers touch raw memory: words are
// loaded and stored byte by byte in a named byte order, never through a cast
// pointer. WipeBuffer is the fill that key material is cleared with; unlike a
// plain memset before a free, the compiler cannot drop it.
//
// The Base64 text format that belongs with these routines is used by the
// expression functions too, so it lives below them, in
// engine/values/ZIXBase64.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// What a protection object may be asked to do. Every object starts with all
// five; nothing in the engine narrows the set.
enum TPAction : uint8_t { paEncode = 0, paDecode = 1, paScramble = 2, paCalc = 3, paWipe = 4 };
using TPActions = uint8_t;  // bit n set: TPAction n allowed
constexpr TPActions AllPActions = 0x1F;

class TProtection {
 public:
  TProtection() = default;
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;
  virtual ~TProtection() = default;

  TPActions FActions = AllPActions;
};

// True when object is an instance of TClass (or of a class derived from it);
// an empty object gives False.
template <typename TClass>
bool IsObject(const TProtection* object) {
  return dynamic_cast<const TClass*>(object) != nullptr;
}

inline uint32_t ROL(uint32_t value, int32_t shift) { return std::rotl(value, shift); }
inline uint32_t ROR(uint32_t value, int32_t shift) { return std::rotr(value, shift); }

// 32-bit byte reversal; the DES and Blowfish blocks are big-endian words.
inline uint32_t SwapInteger(uint32_t value) { return __builtin_bswap32(value); }

// 0 when the size bytes are equal, else the difference of the first differing
// bytes taken as unsigned numbers (p1's minus p2's).
int32_t MemCompare(const void* p1, const void* p2, int32_t size);

// Sets dest[i] := i1[i] xor i2[i] for i below size; dest may be i1 or i2.
void XORBuffers(const void* i1, const void* i2, int32_t size, void* dest);

// Fills size bytes with value in a way the optimiser keeps even when the
// memory is freed right after.
void WipeBuffer(void* buffer, size_t size, uint8_t value = 0);

// Word loads and stores at any alignment.
inline uint32_t LoadLE32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
inline void StoreLE32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
  at[2] = uint8_t(value >> 16);
  at[3] = uint8_t(value >> 24);
}
inline uint32_t LoadBE32(const uint8_t* at) { return SwapInteger(LoadLE32(at)); }
inline void StoreBE32(uint8_t* at, uint32_t value) { StoreLE32(at, SwapInteger(value)); }
