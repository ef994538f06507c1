// The engine's block ciphers, the hashes that turn a password into a key,
// and the chaining that encrypts a buffer of any length.
//
// A cipher holds four areas: a scratch block (FBuffer), the initialisation
// vector (FVector), the chaining register (FFeedback) and the key schedule
// (FUser). InitKey hashes a password and keys the cipher with the leading
// digest bytes; EncodeBuffer and DecodeBuffer then run the engine's own
// chaining mode cmCTS over the buffer:
//   full blocks   C = E(P xor F), then F := C xor F
//   a final tail  of r < block bytes: P xor the first r bytes of E(F),
//                 then F := E(F) xor F
// so the output has exactly the input's length. This is not the published
// ciphertext stealing mode, and encrypted database files depend on every
// step of it, as they do on the two places where the engine's ciphers part
// from the published algorithms (the Twofish odd subkeys and the mixing of
// the 24-byte triple-DES block). The details stand with each class below.
//
// EncodeBuffer and DecodeBuffer change the cipher (its chaining register),
// so a cipher used through them belongs to one thread. EncodeMessage and
// DecodeMessage change nothing: a cipher keyed once may serve every buffer
// of a database on any number of threads. Freeing a cipher wipes its key
// schedule, vector and chaining state, and the hash it owns wipes its
// digest and input block, with a wipe the compiler keeps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/codec/ZIXDecUtil.h"
#include "platform/os/Exceptions.h"

// Chaining modes. A new cipher runs cmCTS and nothing changes it; the other
// values are declared for their numbers only.
enum TCipherMode : uint8_t {
  cmCTS = 0,
  cmCBC = 1,
  cmCFB = 2,
  cmOFB = 3,
  cmECB = 4,
  cmCTSMAC = 5,
  cmCBCMAC = 6,
  cmCFBMAC = 7
};

// ErrorCode values of ECipherException that the ciphers raise.
constexpr int32_t errInvalidKeySize = 2;
constexpr int32_t errNotInitialized = 3;

class ECipherException : public Exception {
 public:
  ECipherException(int32_t errorCode, std::string message)
      : Exception(std::move(message)), ErrorCode(errorCode) {}

  int32_t ErrorCode;
};

// ---------------------------------------------------------------- hashes

class THash : public TProtection {
 public:
  virtual void Init() = 0;
  // Takes in dataSize bytes; nothing for dataSize <= 0.
  virtual void Calc(const void* data, int32_t dataSize) = 0;
  virtual void Done() = 0;
  // The digest bytes after Done.
  virtual uint8_t* DigestKey() = 0;
  virtual int32_t DigestKeySize() const = 0;
  virtual const char* ClassName() const = 0;
};

// A hash class: what a cipher needs to make a hash object of it.
struct THashClassInfo {
  const char* ClassName;
  std::unique_ptr<THash> (*Create)();
};
using THashClass = const THashClassInfo*;

template <typename THashType>
THashClass HashClassOf() {
  static const THashClassInfo info{THashType::StaticClassName,
                                   []() -> std::unique_ptr<THash> { return std::make_unique<THashType>(); }};
  return &info;
}

// The frame shared by the RIPEMD hashes: 64-byte blocks of little-endian
// words, the final block holding 0x80, zeros and the length in bits as a
// 64-bit little-endian number whose high half is always zero (the count of
// bytes is 32 bits), and the digest as the chaining words in little-endian
// byte order. The MD4 compression itself is not used by the engine.
class THash_MD4 : public THash {
 public:
  static constexpr const char* StaticClassName = "THash_MD4";
  ~THash_MD4() override;

  void Init() override;
  void Calc(const void* data, int32_t dataSize) override;
  void Done() override;
  uint8_t* DigestKey() override { return FDigestBytes; }
  int32_t DigestKeySize() const override { return 16; }
  const char* ClassName() const override { return StaticClassName; }

 protected:
  static constexpr int32_t BlockSize = 64;
  // Compresses FBuffer into FDigest.
  virtual void Transform(const uint32_t* words) = 0;
  void TransformBuffer();

  uint32_t FCount = 0;  // bytes hashed since Init, modulo 2^32
  uint8_t FBuffer[BlockSize] = {};
  uint32_t FDigest[10] = {};
  uint8_t FDigestBytes[40] = {};
};

class THash_RipeMD128 : public THash_MD4 {
 public:
  static constexpr const char* StaticClassName = "THash_RipeMD128";
  const char* ClassName() const override { return StaticClassName; }

 protected:
  void Transform(const uint32_t* words) override;
};

class THash_RipeMD256 : public THash_MD4 {
 public:
  static constexpr const char* StaticClassName = "THash_RipeMD256";
  void Init() override;
  int32_t DigestKeySize() const override { return 32; }
  const char* ClassName() const override { return StaticClassName; }

 protected:
  void Transform(const uint32_t* words) override;
};

// The hash class a new cipher keys itself with.
THashClass DefaultHashClass();

// ---------------------------------------------------------------- ciphers

// Sizes in bytes of a cipher class: block, longest key, key schedule.
struct TCipherContext {
  int32_t BufSize;
  int32_t KeySize;
  int32_t UserSize;
};

class TCipher : public TProtection {
 public:
  // FFlags bits.
  static constexpr uint32_t FlagHashKey = 1;      // keyed through InitKey
  static constexpr uint32_t FlagInitialized = 2;  // a key schedule is in place

  ~TCipher() override;

  // Drops the current hash object when the class changes; an empty value
  // selects the default hash class.
  void SetHashClass(THashClass value);
  THashClass HashClass() const { return FHashClass; }

  // Keys the cipher with the leading bytes of the digest of key (as many as
  // the cipher takes) and the vector iVector (FBufSize bytes, or empty for
  // the encryption of an all-0xFF block).
  void InitKey(const std::string& key, const void* iVector);
  // Builds the key schedule from the size bytes at rawKey: a negative size
  // counts as 0, a longer key is cut to FKeySize.
  virtual void Init(const void* rawKey, int32_t size, const void* iVector) = 0;

  // The input and output may be the same area. The chaining register runs on
  // from call to call until Done.
  void EncodeBuffer(const void* input, void* output, int32_t dataSize);
  void DecodeBuffer(const void* input, void* output, int32_t dataSize);
  // Ends a message: the chaining register returns to the vector.
  void Done();
  // One whole message in place, chained from the vector: the bytes of
  // EncodeBuffer (DecodeBuffer) on a cipher whose register is at the
  // vector. The register and scratch block are the caller's own, on its
  // stack and wiped after, so the cipher itself does not change.
  void EncodeMessage(void* buffer, int32_t dataSize) const;
  void DecodeMessage(void* buffer, int32_t dataSize) const;
  // As DecodeMessage on a copy of source at dest, without the copy: a page
  // read among others is decoded straight out of the read buffer. source
  // and dest are the same area or apart, never partly overlapping.
  void DecodeMessage(const void* source, void* dest, int32_t dataSize) const;
  // count messages of dataSize bytes each, every one in place exactly as
  // EncodeMessage encodes it. The messages' chains are independent of one
  // another, so a cipher that can work several blocks at once encodes
  // blocks of different messages side by side, where one message's blocks
  // must wait each for the one before.
  void EncodeMessages(uint8_t* const* buffers, int32_t count, int32_t dataSize) const;
  // Forgets the key: the vector and chaining register become 0xFF bytes,
  // the scratch block and the key schedule zeros.
  void Protect();

  // One block in place with the key schedule.
  virtual void Encode(uint8_t* data) const = 0;
  virtual void Decode(uint8_t* data) const = 0;
  // count blocks one after another in place, each as Decode would; a
  // cipher that can overlap its blocks' work does so.
  virtual void DecodeBlocks(uint8_t* data, int32_t count) const;
  // count whole blocks of a chain from source into dest (the same place or
  // apart): each block's plain text is its decoding xor the register, and
  // the register (feedback, BufSize bytes) takes the block's cipher text. A
  // cipher that can chain as it decodes, without a copy of the cipher text,
  // does so.
  virtual void DecodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback) const;
  // count whole blocks of a chain from source into dest (the same place or
  // apart): each block is encoded from its plain text xor the register,
  // and the register then takes the block's cipher text in by xor. A
  // cipher that can chain without a call per block does so.
  virtual void EncodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback) const;
  // chains whole-block chains of count blocks each in place, as
  // EncodeChainedBlocks on each with the register at feedbacks plus
  // BufSize times the chain's number; at most SideBySideChains chains.
  virtual void EncodeChainsSideBySide(uint8_t* const* data, int32_t chains, int32_t count, uint8_t* feedbacks) const;
  virtual const char* ClassName() const = 0;

  TCipherMode Mode() const { return FMode; }
  int32_t BufSize() const { return FContext.BufSize; }
  int32_t KeySize() const { return FContext.KeySize; }
  int32_t UserSize() const { return FContext.UserSize; }
  uint32_t Flags() const { return FFlags; }
  uint8_t* Vector() { return FVector.get(); }
  const uint8_t* Feedback() const { return FFeedback.get(); }

  // The longest block of the engine's ciphers (triple DES over 24 bytes):
  // the size of the stack state of EncodeMessage and DecodeMessage.
  static constexpr int32_t MaxBufSize = 24;
  // Blocks decoded together by DecodeChain, a run at a time.
  static constexpr int32_t DecodeRunBlocks = 16;
  // Messages EncodeMessages hands to EncodeChainsSideBySide at a time.
  static constexpr int32_t SideBySideChains = 16;

 protected:
  explicit TCipher(const TCipherContext& context);

  // The frame of every Init: InitBegin returns the key size to use, the
  // class builds its schedule, InitEnd sets the vector and the register.
  int32_t InitBegin(int32_t size);
  void InitEnd(const void* iVector);

  uint32_t* User() { return FUser.get(); }
  const uint32_t* User() const { return FUser.get(); }

 private:
  THash& HashObject();
  void CheckInitialized() const;
  // The chaining over a register and a scratch block of BufSize bytes
  // each, wherever they are; the tail is the same both ways.
  void EncodeChain(const uint8_t* source, uint8_t* dest, int32_t dataSize, uint8_t* feedback,
                   uint8_t* scratch) const;
  void DecodeChain(const uint8_t* source, uint8_t* dest, int32_t dataSize, uint8_t* feedback,
                   uint8_t* scratch) const;
  void CodeTail(const uint8_t* source, uint8_t* dest, int32_t size, uint8_t* feedback, uint8_t* keyStream) const;
  // Runs chain over a copy of the vector on the stack, then wipes it.
  template <typename TChain>
  void CodeMessage(TChain chain) const;
  void WipeAreas(uint8_t value);

  TCipherContext FContext;
  TCipherMode FMode = cmCTS;
  THashClass FHashClass;
  std::unique_ptr<THash> FHash;
  std::unique_ptr<uint8_t[]> FBuffer;
  std::unique_ptr<uint8_t[]> FVector;
  std::unique_ptr<uint8_t[]> FFeedback;
  std::unique_ptr<uint32_t[]> FUser;
  uint32_t FFlags = 0;
};

// A cipher class: makes a cipher and, when Password is not empty, keys it
// from Password with the default hash class.
using TCipherClass = std::unique_ptr<TCipher> (*)(const std::string& password);

template <typename TCipherType>
std::unique_ptr<TCipher> CreateCipher(const std::string& password) {
  std::unique_ptr<TCipher> cipher = std::make_unique<TCipherType>();
  if (!password.empty()) cipher->InitKey(password, nullptr);
  return cipher;
}

// Whether AES may use the processor's AES instructions where it has them
// (the default); the tables give the same blocks. Returns the setting it
// replaces, so that a test can check both ways and put it back.
bool AllowAESInstructions(bool allowed);
// The same for VAES over 512-bit registers, which AES uses where the
// processor and the system have it and the 128-bit instructions are
// allowed: tests compare it with those.
bool AllowWideAESInstructions(bool allowed);
// Whether this processor (and its system) has VAES over 512-bit registers.
bool ProcessorHasWideAESInstructions();

// AES: a key of up to 16 bytes gives AES-128, up to 24 AES-192, else
// AES-256, the key padded with zeros to that length. Blocks in the
// standard byte order.
class TCipher_Rijndael : public TCipher {
 public:
  static constexpr TCipherContext Context{16, 32, 480};
  static constexpr const char* StaticClassName = "TCipher_Rijndael";
  TCipher_Rijndael() : TCipher(Context) {}

  void Init(const void* rawKey, int32_t size, const void* iVector) override;
  void Encode(uint8_t* data) const override;
  void Decode(uint8_t* data) const override;
  void DecodeBlocks(uint8_t* data, int32_t count) const override;
  void DecodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback) const override;
  void EncodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback) const override;
  void EncodeChainsSideBySide(uint8_t* const* data, int32_t chains, int32_t count, uint8_t* feedbacks) const override;
  const char* ClassName() const override { return StaticClassName; }

  int32_t FRounds = 0;
};

// Blowfish as published; blocks are two big-endian words. A key of zero
// bytes is refused (the published schedule has no use for it).
class TCipher_Blowfish : public TCipher {
 public:
  static constexpr TCipherContext Context{8, 56, 4168};
  static constexpr const char* StaticClassName = "TCipher_Blowfish";
  TCipher_Blowfish() : TCipher(Context) {}

  void Init(const void* rawKey, int32_t size, const void* iVector) override;
  void Encode(uint8_t* data) const override;
  void Decode(uint8_t* data) const override;
  const char* ClassName() const override { return StaticClassName; }
};

// DES as published (key parity bits ignored, a short key padded with
// zeros); blocks are two big-endian words.
class TCipher_1DES : public TCipher {
 public:
  static constexpr TCipherContext Context{8, 8, 256};
  static constexpr const char* StaticClassName = "TCipher_1DES";
  TCipher_1DES() : TCipher(Context) {}

  void Init(const void* rawKey, int32_t size, const void* iVector) override;
  void Encode(uint8_t* data) const override;
  void Decode(uint8_t* data) const override;
  const char* ClassName() const override { return StaticClassName; }

 protected:
  // Words of one DES key schedule: two per round.
  static constexpr int32_t ScheduleWords = 32;
  explicit TCipher_1DES(const TCipherContext& context) : TCipher(context) {}
  static void MakeSchedule(const uint8_t* key8, bool decrypt, uint32_t* schedule);
  static void DESFunc(uint8_t* block8, const uint32_t* schedule);
};

// Triple DES, encrypt-decrypt-encrypt with K1, K2, K3 = key bytes 0-7, 8-15,
// 16-23 of the key padded with zeros to 24 bytes (so a 16-byte key has K3
// zero, not K3 = K1).
class TCipher_3DES : public TCipher_1DES {
 public:
  static constexpr TCipherContext Context{8, 24, 768};
  static constexpr const char* StaticClassName = "TCipher_3DES";
  TCipher_3DES() : TCipher_1DES(Context) {}

  void Init(const void* rawKey, int32_t size, const void* iVector) override;
  void Encode(uint8_t* data) const override;
  void Decode(uint8_t* data) const override;
  const char* ClassName() const override { return StaticClassName; }

 protected:
  explicit TCipher_3DES(const TCipherContext& context) : TCipher_1DES(context) {}
  // The six schedules in FUser: E(K1), D(K2), E(K3), D(K3), E(K2), D(K1).
  const uint32_t* Schedule(int32_t index) const { return User() + index * ScheduleWords; }
};

// Triple DES over a 24-byte block of three DES blocks A, B, C: each stage
// runs on all three, and between stages the second word of A and the first
// word of B change places. The engine never exchanges the words of B and C,
// so C goes through plain triple DES on its own.
class TCipher_3TDES : public TCipher_3DES {
 public:
  static constexpr TCipherContext Context{24, 24, 768};
  static constexpr const char* StaticClassName = "TCipher_3TDES";
  TCipher_3TDES() : TCipher_3DES(Context) {}

  void Encode(uint8_t* data) const override;
  void Decode(uint8_t* data) const override;
  const char* ClassName() const override { return StaticClassName; }
};

// Twofish with blocks of four little-endian words. The engine's key
// schedule makes each odd subkey from A + (B shr 1) where the published
// cipher uses A + 2B; everything else is as published, and every
// Twofish-encrypted database depends on that difference.
class TCipher_Twofish : public TCipher {
 public:
  static constexpr TCipherContext Context{16, 32, 4256};
  static constexpr const char* StaticClassName = "TCipher_Twofish";
  TCipher_Twofish() : TCipher(Context) {}

  void Init(const void* rawKey, int32_t size, const void* iVector) override;
  void Encode(uint8_t* data) const override;
  void Decode(uint8_t* data) const override;
  const char* ClassName() const override { return StaticClassName; }

 protected:
  // True selects the published odd subkeys (A + 2B); only a check against
  // the published test vectors sets it.
  bool FPublishedSubkeys = false;
};

// Square with blocks of four little-endian words and the reference key
// schedule.
class TCipher_Square : public TCipher {
 public:
  static constexpr TCipherContext Context{16, 16, 288};
  static constexpr const char* StaticClassName = "TCipher_Square";
  TCipher_Square() : TCipher(Context) {}

  void Init(const void* rawKey, int32_t size, const void* iVector) override;
  void Encode(uint8_t* data) const override;
  void Decode(uint8_t* data) const override;
  const char* ClassName() const override { return StaticClassName; }
};
