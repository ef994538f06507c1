// Small routines under the engine's ciphers and hashes, and the Base64 text
// format.
//
// TProtection is the common base of every cipher and hash. The byte and word
// helpers here are the only place the ciphers touch raw memory: words are
// loaded and stored byte by byte in a named byte order, never through a cast
// pointer. WipeBuffer is the fill that key material is cleared with; unlike a
// plain memset before a free, the compiler cannot drop it.
//
// TStringFormat_MIME64 is the Base64 form behind the SQL function MimeToBin
// and the SQL export. Its decoder keeps the engine's own reading of text that
// is not well-formed Base64 (see ToStr), since stored and exported data
// depend on it.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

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

// True when Object is an instance of TClass (or of a class derived from it);
// an empty Object gives False.
template <typename TClass>
bool IsObject(const TProtection* Object) {
  return dynamic_cast<const TClass*>(Object) != nullptr;
}

inline uint32_t ROL(uint32_t Value, int32_t Shift) { return std::rotl(Value, Shift); }
inline uint32_t ROR(uint32_t Value, int32_t Shift) { return std::rotr(Value, Shift); }

// 32-bit byte reversal; the DES and Blowfish blocks are big-endian words.
inline uint32_t SwapInteger(uint32_t Value) { return __builtin_bswap32(Value); }

// 0 when the Size bytes are equal, else the difference of the first differing
// bytes taken as unsigned numbers (P1's minus P2's).
int32_t MemCompare(const void* P1, const void* P2, int32_t Size);

// Dest[i] := I1[i] xor I2[i] for i below Size; Dest may be I1 or I2.
void XORBuffers(const void* I1, const void* I2, int32_t Size, void* Dest);

// Fills Size bytes with Value in a way the optimiser keeps even when the
// memory is freed right after.
void WipeBuffer(void* Buffer, size_t Size, uint8_t Value = 0);

// Word loads and stores at any alignment.
inline uint32_t LoadLE32(const uint8_t* At) {
  return uint32_t(At[0]) | uint32_t(At[1]) << 8 | uint32_t(At[2]) << 16 | uint32_t(At[3]) << 24;
}
inline void StoreLE32(uint8_t* At, uint32_t Value) {
  At[0] = uint8_t(Value);
  At[1] = uint8_t(Value >> 8);
  At[2] = uint8_t(Value >> 16);
  At[3] = uint8_t(Value >> 24);
}
inline uint32_t LoadBE32(const uint8_t* At) { return SwapInteger(LoadLE32(At)); }
inline void StoreBE32(uint8_t* At, uint32_t Value) { StoreLE32(At, SwapInteger(Value)); }

// Identifiers of the string formats; fmtMIME64 is the one the engine uses.
constexpr int32_t fmtCOPY = 1;
constexpr int32_t fmtMIME64 = 4196;

// The plain format: text and bytes are the same.
struct TStringFormat {
  static std::string ToStr(const char* Value, int32_t Len);
  static std::string StrTo(const char* Value, int32_t Len);
  static std::string Name() { return "copy Input to Output"; }
  static int32_t Format() { return fmtCOPY; }
};

// Base64 with the pad character "=" and no line breaks. In both directions
// Len < 0 means up to the first zero byte, and an empty or missing Value
// gives an empty result.
struct TStringFormat_MIME64 {
  // Base64 text to bytes.
  static std::string ToStr(const char* Value, int32_t Len);
  // Bytes to Base64 text.
  static std::string StrTo(const char* Value, int32_t Len);
  static std::string Name() { return "MIME Base 64"; }
  static int32_t Format() { return fmtMIME64; }
  static const std::string& CharTable();
};
