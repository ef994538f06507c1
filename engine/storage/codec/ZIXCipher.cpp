/*
 * Hashes a password into key bytes over little-endian 64-byte blocks, and gives every cipher its
 * keying, wiping and chaining. InitKey digests the password and keys the concrete class through
 * its Init, which brackets the schedule with InitBegin and InitEnd, then leaves the chaining
 * register at the vector. EncodeBuffer and DecodeBuffer chain over the object's own register and
 * scratch block, which carry on from call to call until Done. EncodeMessage, DecodeMessage and
 * EncodeMessages instead copy the vector into stack registers and leave the object unchanged.
 */
#include "engine/storage/codec/ZIXCipher.h"

#include <algorithm>
#include <cstring>

namespace {

// Chaining words every MD4-family hash starts from.
constexpr uint32_t MD4InitialWords[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
// The final block: the 0x80 marker, then zeros up to the 8-byte bit count.
constexpr uint8_t FinalMarker = 0x80;
// The bit count fills bytes 56-63 of the final block, so the 0x80 marker shares that block only at
// byte 55 or earlier: 55 buffered bytes need one final block, 56 need two.
constexpr int32_t BitCountOffset = 56;

// Every cipher's chaining state fits the stack blocks of a message.
static_assert(TCipher_Rijndael::Context.BufSize <= TCipher::MaxBufSize &&
              TCipher_Blowfish::Context.BufSize <= TCipher::MaxBufSize &&
              TCipher_1DES::Context.BufSize <= TCipher::MaxBufSize &&
              TCipher_3DES::Context.BufSize <= TCipher::MaxBufSize &&
              TCipher_3TDES::Context.BufSize <= TCipher::MaxBufSize &&
              TCipher_Twofish::Context.BufSize <= TCipher::MaxBufSize &&
              TCipher_Square::Context.BufSize <= TCipher::MaxBufSize);

}  // namespace

THashClass DefaultHashClass() { return HashClassOf<THash_RipeMD256>(); }

// ---------------------------------------------------------------- THash_MD4

THash_MD4::~THash_MD4() {
  WipeBuffer(FBuffer, sizeof(FBuffer));
  WipeBuffer(FDigest, sizeof(FDigest));
  WipeBuffer(FDigestBytes, sizeof(FDigestBytes));
  WipeBuffer(&FCount, sizeof(FCount));
}

void THash_MD4::Init() {
  std::memset(FBuffer, 0, sizeof(FBuffer));
  std::memset(FDigest, 0, sizeof(FDigest));
  std::copy(std::begin(MD4InitialWords), std::end(MD4InitialWords), FDigest);
  FCount = 0;
}

void THash_MD4::TransformBuffer() {
  uint32_t words[16];
  for (int32_t i = 0; i < 16; ++i) words[i] = LoadLE32(FBuffer + 4 * i);
  Transform(words);
  WipeBuffer(words, sizeof(words));
}

void THash_MD4::Calc(const void* data, int32_t dataSize) {
  if (dataSize <= 0) return;
  const auto* input = static_cast<const uint8_t*>(data);
  // FCount mod 64 is the number of bytes already waiting in FBuffer, and it stays right when
  // FCount wraps, since 2^32 is a multiple of 64. Example: FCount 60 and 10 new bytes: 4 fill the
  // block, it is compressed, 6 stay buffered, and 70 mod 64 is 6.
  int32_t used = int32_t(FCount % BlockSize);
  FCount += uint32_t(dataSize);
  while (dataSize > 0) {
    int32_t take = std::min(dataSize, BlockSize - used);
    std::memcpy(FBuffer + used, input, size_t(take));
    input += take;
    dataSize -= take;
    used += take;
    if (used == BlockSize) {
      TransformBuffer();
      used = 0;
    }
  }
}

void THash_MD4::Done() {
  // Example: after 3 bytes the marker goes to byte 3, bytes 4-55 are zeroed, 24 is written at 56
  // and one block is compressed. After 60 bytes the marker at 60 leaves no room, so bytes 61-63
  // are zeroed and that block is compressed first.
  int32_t used = int32_t(FCount % BlockSize);
  FBuffer[used++] = FinalMarker;
  if (used > BitCountOffset) {
    std::memset(FBuffer + used, 0, size_t(BlockSize - used));
    TransformBuffer();
    used = 0;
  }
  std::memset(FBuffer + used, 0, size_t(BitCountOffset - used));
  StoreLE32(FBuffer + BitCountOffset, FCount * 8);
  StoreLE32(FBuffer + BitCountOffset + 4, 0);
  TransformBuffer();
  std::memset(FBuffer, 0, sizeof(FBuffer));
  // All ten chaining words go out as 40 bytes, and DigestKeySize tells how many leading bytes are
  // the digest. FCount is not reset here, so Init must run before hashing again.
  for (int32_t i = 0; i < 10; ++i) StoreLE32(FDigestBytes + 4 * i, FDigest[i]);
}

// ---------------------------------------------------------------- TCipher

TCipher::TCipher(const TCipherContext& context)
    : FContext(context),
      FHashClass(DefaultHashClass()),
      FBuffer(new uint8_t[size_t(context.BufSize)]),
      FVector(new uint8_t[size_t(context.BufSize)]),
      FFeedback(new uint8_t[size_t(context.BufSize)]),
      FUser(new uint32_t[size_t(context.UserSize) / 4]) {
  // Puts the new areas into the forgotten state with the flags clear, so coding throws
  // errNotInitialized until Init or InitKey runs.
  Protect();
}

TCipher::~TCipher() { Protect(); }

void TCipher::WipeAreas(uint8_t value) {
  // Every class's UserSize is a multiple of 4, so the UserSize/4 words the constructor allocates
  // cover the UserSize bytes wiped here.
  WipeBuffer(FVector.get(), size_t(FContext.BufSize), value);
  WipeBuffer(FFeedback.get(), size_t(FContext.BufSize), value);
  WipeBuffer(FBuffer.get(), size_t(FContext.BufSize), value);
  WipeBuffer(FUser.get(), size_t(FContext.UserSize), value);
}

void TCipher::Protect() {
  // The flags are cleared before the areas are overwritten with 0xAA, then 0x55, then their final
  // values.
  FFlags &= ~(FlagHashKey | FlagInitialized);
  WipeAreas(0xAA);
  WipeAreas(0x55);
  WipeBuffer(FVector.get(), size_t(FContext.BufSize), 0xFF);
  WipeBuffer(FFeedback.get(), size_t(FContext.BufSize), 0xFF);
  WipeBuffer(FBuffer.get(), size_t(FContext.BufSize), 0x00);
  WipeBuffer(FUser.get(), size_t(FContext.UserSize), 0x00);
}

void TCipher::SetHashClass(THashClass value) {
  // Setting the same class keeps its hash object. A new class drops it, and HashObject creates the
  // next one on the following InitKey.
  if (value == FHashClass) return;
  FHash.reset();
  FHashClass = value != nullptr ? value : DefaultHashClass();
}

THash& TCipher::HashObject() {
  if (!FHash) FHash = FHashClass->Create();
  return *FHash;
}

void TCipher::InitKey(const std::string& key, const void* iVector) {
  THash& hash = HashObject();
  hash.Init();
  hash.Calc(key.data(), int32_t(std::min<size_t>(key.size(), INT32_MAX)));
  hash.Done();
  // Example: RipeMD256 gives 32 bytes. Blowfish (KeySize 56) takes all 32, and 1DES (KeySize 8)
  // takes the first 8.
  int32_t keyBytes = std::min(hash.DigestKeySize(), FContext.KeySize);
  Init(hash.DigestKey(), keyBytes, iVector);
  // Scrambles the key material left in the hash; Done puts the chaining
  // register back to the vector.
  EncodeBuffer(hash.DigestKey(), hash.DigestKey(), hash.DigestKeySize());
  Done();
  // Set after Init, because the Protect in InitBegin clears it.
  FFlags |= FlagHashKey;
}

int32_t TCipher::InitBegin(int32_t size) {
  // The cipher is left unkeyed before the new schedule is built, so an Init that throws leaves it
  // unusable. Example: a size of -5 gives 0, and 40 for Square (KeySize 16) gives 16.
  FFlags &= ~FlagInitialized;
  Protect();
  return std::clamp(size, 0, FContext.KeySize);
}

void TCipher::InitEnd(const void* iVector) {
  // memmove lets iVector be the cipher's own Vector(). Without a vector, Encode runs over FVector,
  // which Protect left as 0xFF bytes, so the default vector is that block encrypted under the new
  // key.
  if (iVector != nullptr) std::memmove(FVector.get(), iVector, size_t(FContext.BufSize));
  else Encode(FVector.get());
  std::memcpy(FFeedback.get(), FVector.get(), size_t(FContext.BufSize));
  FFlags |= FlagInitialized;
}

void TCipher::Done() {
  // With the register already at the vector nothing changes. Otherwise the last register is kept
  // in the scratch block before the register returns to the vector.
  if (MemCompare(FFeedback.get(), FVector.get(), FContext.BufSize) == 0) return;
  std::memcpy(FBuffer.get(), FFeedback.get(), size_t(FContext.BufSize));
  std::memcpy(FFeedback.get(), FVector.get(), size_t(FContext.BufSize));
}

void TCipher::CheckInitialized() const {
  if ((FFlags & FlagInitialized) == 0)
    throw ECipherException(errNotInitialized,
                           std::string(ClassName()) + " is not initialized call Init() or InitKey() before.");
}

// A tail shorter than a block, the same both ways: the text xor the
// encrypted register, which then takes in the key stream.
void TCipher::CodeTail(const uint8_t* source, uint8_t* dest, int32_t size, uint8_t* feedback,
                       uint8_t* keyStream) const {
  // The tail needs only E(F), never Decode, so DecodeChain shares it. Example: with a 16-byte
  // block and a 5-byte tail, bytes 0-4 of E(F) xor the text give the output, and all 16 register
  // bytes become E(F) xor F.
  std::memcpy(keyStream, feedback, size_t(FContext.BufSize));
  Encode(keyStream);
  XORBuffers(source, keyStream, size, dest);
  XORBuffers(keyStream, feedback, FContext.BufSize, feedback);
}

void TCipher::EncodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback) const {
  const int32_t block = FContext.BufSize;
  // The register accumulates: starting from vector V, after blocks C1 and C2 it is V xor C1 xor
  // C2. DecodeChainedBlocks builds the same value from the cipher text.
  for (int32_t blockNo = 0; blockNo < count; ++blockNo, source += block, dest += block) {
    XORBuffers(source, feedback, block, dest);
    Encode(dest);
    XORBuffers(dest, feedback, block, feedback);
  }
}

void TCipher::EncodeChainsSideBySide(uint8_t* const* data, int32_t chains, int32_t count, uint8_t* feedbacks) const {
  for (int32_t chain = 0; chain < chains; ++chain)
    EncodeChainedBlocks(data[chain], data[chain], count, feedbacks + size_t(chain) * size_t(FContext.BufSize));
}

void TCipher::EncodeChain(const uint8_t* source, uint8_t* dest, int32_t dataSize, uint8_t* feedback,
                          uint8_t* scratch) const {
  const int32_t block = FContext.BufSize;
  // Example: 40 bytes with a 16-byte block are 2 whole blocks and an 8-byte tail. A zero or
  // negative dataSize gives no blocks and no tail.
  const int32_t count = dataSize / block;
  if (count > 0) {
    EncodeChainedBlocks(source, dest, count, feedback);
    source += count * block;
    dest += count * block;
    dataSize -= count * block;
  }
  if (dataSize > 0) CodeTail(source, dest, dataSize, feedback, scratch);
}

void TCipher::DecodeBlocks(uint8_t* data, int32_t count) const {
  for (int32_t n = 0; n < count; ++n, data += FContext.BufSize) Decode(data);
}

namespace {

// The chaining of decoded 16-byte blocks with the register in two words
// held across the run (each block's plain text is its decoding xor the
// register, and the register takes in the block's cipher text), without a
// call per block.
void ChainSixteenByteBlocks(uint8_t* dest, const uint8_t* cipherText, int32_t count, uint8_t* feedback) {
  uint64_t low, high;
  // memcpy reads the register and blocks at any alignment. The xor works byte for byte, so the
  // byte order of the words does not matter.
  std::memcpy(&low, feedback, 8);
  std::memcpy(&high, feedback + 8, 8);
  for (int32_t blockNo = 0; blockNo < count; ++blockNo, dest += 16, cipherText += 16) {
    uint64_t plainLow, plainHigh, cipherLow, cipherHigh;
    std::memcpy(&plainLow, dest, 8);
    std::memcpy(&plainHigh, dest + 8, 8);
    std::memcpy(&cipherLow, cipherText, 8);
    std::memcpy(&cipherHigh, cipherText + 8, 8);
    plainLow ^= low;
    plainHigh ^= high;
    std::memcpy(dest, &plainLow, 8);
    std::memcpy(dest + 8, &plainHigh, 8);
    low ^= cipherLow;
    high ^= cipherHigh;
  }
  std::memcpy(feedback, &low, 8);
  std::memcpy(feedback + 8, &high, 8);
}

}  // namespace

// A block's plain text is its decoding xor the register, and the register
// then takes in the block's cipher text: no decoding waits for the
// register, so a run of blocks is decoded at once, from a copy of its
// cipher text, and chained after.
void TCipher::DecodeChainedBlocks(const uint8_t* source, uint8_t* dest, int32_t count, uint8_t* feedback) const {
  const int32_t block = FContext.BufSize;
  // The buffer holds 16 blocks of at most 24 bytes. A copy is needed because dest may be source,
  // and decoding in place would destroy the cipher text the register takes in.
  uint8_t cipherText[DecodeRunBlocks * MaxBufSize];
  while (count > 0) {
    const int32_t runCount = std::min(count, DecodeRunBlocks);
    const int32_t bytes = runCount * block;
    std::memcpy(cipherText, source, size_t(bytes));
    std::memcpy(dest, cipherText, size_t(bytes));
    DecodeBlocks(dest, runCount);
    // 16-byte blocks take the two-word path, while 8- and 24-byte blocks are chained byte by byte.
    if (block == 2 * int32_t(sizeof(uint64_t)))
      ChainSixteenByteBlocks(dest, cipherText, runCount, feedback);
    else
      for (int32_t offset = 0; offset < bytes; offset += block) {
        XORBuffers(dest + offset, feedback, block, dest + offset);
        XORBuffers(feedback, cipherText + offset, block, feedback);
      }
    source += bytes;
    dest += bytes;
    count -= runCount;
  }
}

void TCipher::DecodeChain(const uint8_t* source, uint8_t* dest, int32_t dataSize, uint8_t* feedback,
                          uint8_t* scratch) const {
  const int32_t block = FContext.BufSize;
  const int32_t count = dataSize / block;
  if (count > 0) {
    DecodeChainedBlocks(source, dest, count, feedback);
    source += count * block;
    dest += count * block;
    dataSize -= count * block;
    // The scratch block ends as the block-by-block chaining left it.
    std::memcpy(scratch, feedback, size_t(block));
  }
  if (dataSize > 0) CodeTail(source, dest, dataSize, feedback, scratch);
}

// Runs on the object's register, which carries into the next call, and uses FBuffer as the tail's
// key stream.
void TCipher::EncodeBuffer(const void* input, void* output, int32_t dataSize) {
  CheckInitialized();
  EncodeChain(static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output), dataSize, FFeedback.get(),
              FBuffer.get());
}

void TCipher::DecodeBuffer(const void* input, void* output, int32_t dataSize) {
  CheckInitialized();
  auto* dest = static_cast<uint8_t*>(output);
  // Copies the input to the output first, with memmove allowing any overlap, then decodes in
  // place. The three-argument DecodeMessage forbids partial overlap instead.
  if (input != output && dataSize > 0) std::memmove(dest, input, size_t(dataSize));
  DecodeChain(dest, dest, dataSize, FFeedback.get(), FBuffer.get());
}

template <typename TChain>
void TCipher::CodeMessage(TChain chain) const {
  CheckInitialized();
  uint8_t feedback[MaxBufSize];
  uint8_t scratch[MaxBufSize];
  // The static_assert above keeps every listed class's block within these MaxBufSize arrays, and
  // both arrays are wiped after the chain.
  std::memcpy(feedback, FVector.get(), size_t(FContext.BufSize));
  chain(feedback, scratch);
  WipeBuffer(feedback, sizeof(feedback));
  WipeBuffer(scratch, sizeof(scratch));
}

void TCipher::EncodeMessage(void* buffer, int32_t dataSize) const {
  auto* bytes = static_cast<uint8_t*>(buffer);
  CodeMessage([&](uint8_t* feedback, uint8_t* scratch) { EncodeChain(bytes, bytes, dataSize, feedback, scratch); });
}

void TCipher::DecodeMessage(void* buffer, int32_t dataSize) const { DecodeMessage(buffer, buffer, dataSize); }

void TCipher::DecodeMessage(const void* source, void* dest, int32_t dataSize) const {
  const auto* from = static_cast<const uint8_t*>(source);
  auto* to = static_cast<uint8_t*>(dest);
  CodeMessage([&](uint8_t* feedback, uint8_t* scratch) { DecodeChain(from, to, dataSize, feedback, scratch); });
}

void TCipher::EncodeMessages(uint8_t* const* buffers, int32_t count, int32_t dataSize) const {
  CheckInitialized();
  const int32_t block = FContext.BufSize;
  // All messages share one size, so the split into whole blocks and tail is worked out once.
  // Example: 4100 bytes with a 16-byte block are 256 blocks and a 4-byte tail.
  const int32_t blocks = dataSize / block;
  const int32_t tail = dataSize - blocks * block;
  uint8_t feedbacks[SideBySideChains * MaxBufSize];
  uint8_t scratch[MaxBufSize];
  // Example: 40 messages go in groups of 16, 16 and 8, and each group's registers are copied fresh
  // from the vector.
  for (int32_t first = 0; first < count; first += SideBySideChains) {
    const int32_t chains = std::min(count - first, SideBySideChains);
    for (int32_t chain = 0; chain < chains; ++chain)
      std::memcpy(feedbacks + chain * block, FVector.get(), size_t(block));
    if (blocks > 0) EncodeChainsSideBySide(buffers + first, chains, blocks, feedbacks);
    if (tail > 0)
      for (int32_t chain = 0; chain < chains; ++chain) {
        uint8_t* tailBytes = buffers[first + chain] + blocks * block;
        CodeTail(tailBytes, tailBytes, tail, feedbacks + chain * block, scratch);
      }
  }
  WipeBuffer(feedbacks, sizeof(feedbacks));
  WipeBuffer(scratch, sizeof(scratch));
}
