#include "engine/storage/codec/ZIXPageCipher.h"

#include <cstring>
#include <iterator>
#include <memory>

#include "engine/storage/codec/ZIXCipher.h"
#include "engine/values/ZIXExcept.h"

namespace {

struct TCryptoAlgorithmRow {
  TCipherClass CipherClass;
  THashClass (*HashClass)();
};

// Indexed by TZIXCryptoAlgorithm. The key takes as many digest bytes as the
// cipher accepts: 16 of RIPEMD-128 for AES-128, Twofish-128 and Square, 8 for
// DES, 16 for triple DES (so its third key is zero), all 32 of RIPEMD-256
// for AES-256, Blowfish and Twofish-256.
const TCryptoAlgorithmRow CryptoAlgorithms[] = {
    {CreateCipher<TCipher_Rijndael>, HashClassOf<THash_RipeMD128>},
    {CreateCipher<TCipher_Rijndael>, HashClassOf<THash_RipeMD256>},
    {CreateCipher<TCipher_1DES>, HashClassOf<THash_RipeMD128>},
    {CreateCipher<TCipher_3TDES>, HashClassOf<THash_RipeMD128>},
    {CreateCipher<TCipher_Blowfish>, HashClassOf<THash_RipeMD256>},
    {CreateCipher<TCipher_Twofish>, HashClassOf<THash_RipeMD128>},
    {CreateCipher<TCipher_Twofish>, HashClassOf<THash_RipeMD256>},
    {CreateCipher<TCipher_Square>, HashClassOf<THash_RipeMD128>},
};
static_assert(std::size(CryptoAlgorithms) == MaxCryptoAlgorithm + 1);

constexpr const char* InvalidAlgorithmText = "Invalid crypto algorithm: %d";

// The cipher of the algorithm keyed from password as the page store always
// keys it: the vector passed is the cipher's own, which keying has just
// filled with 0xFF bytes.
std::unique_ptr<TCipher> KeyedCipher(TZIXCryptoAlgorithm cryptoAlgorithm, const std::string& password) {
  const TCryptoAlgorithmRow& row = CryptoAlgorithms[cryptoAlgorithm];
  std::unique_ptr<TCipher> cipher = row.CipherClass(password);
  cipher->SetHashClass(row.HashClass());
  cipher->InitKey(password, cipher->Vector());
  return cipher;
}

}  // namespace

bool IsValidCryptoAlgorithm(int32_t cryptoAlgorithm) {
  return cryptoAlgorithm >= 0 && cryptoAlgorithm <= MaxCryptoAlgorithm;
}

void CheckCryptoAlgorithm(int32_t cryptoAlgorithm) {
  if (!IsValidCryptoAlgorithm(cryptoAlgorithm)) throw EZIXException(30473, InvalidAlgorithmText, {cryptoAlgorithm});
}

namespace {

// Encrypts or decrypts; an unknown algorithm raises nativeErrorCode before
// anything is touched, a failing cipher answers False.
bool CodeBuffer(TZIXCryptoAlgorithm cryptoAlgorithm, void* buffer, int32_t dataSize, const std::string& password,
                bool decrypt, int32_t nativeErrorCode) {
  if (!IsValidCryptoAlgorithm(cryptoAlgorithm))
    throw EZIXException(nativeErrorCode, InvalidAlgorithmText, {int32_t(cryptoAlgorithm)});
  try {
    std::unique_ptr<TCipher> cipher = KeyedCipher(cryptoAlgorithm, password);
    if (decrypt) cipher->DecodeBuffer(buffer, buffer, dataSize);
    else cipher->EncodeBuffer(buffer, buffer, dataSize);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool ZIXInternalEncryptBuffer(TZIXCryptoAlgorithm cryptoAlgorithm, void* buffer, int32_t dataSize,
                              const std::string& password) {
  return CodeBuffer(cryptoAlgorithm, buffer, dataSize, password, false, 30454);
}

bool ZIXInternalDecryptBuffer(TZIXCryptoAlgorithm cryptoAlgorithm, void* buffer, int32_t dataSize,
                              const std::string& password) {
  return CodeBuffer(cryptoAlgorithm, buffer, dataSize, password, true, 30455);
}

TZIXPageCipher::TZIXPageCipher() = default;

TZIXPageCipher::TZIXPageCipher(TZIXCryptoAlgorithm cryptoAlgorithm, const std::string& password)
    : FCryptoAlgorithm(cryptoAlgorithm), FPassword(password) {
  if (!IsValidCryptoAlgorithm(cryptoAlgorithm)) return;
  try {
    FCipher = KeyedCipher(cryptoAlgorithm, password);
  } catch (const std::exception&) {
    // Left unkeyed: each buffer tries the one-off path and fails as it does.
    FCipher.reset();
  }
}

TZIXPageCipher::TZIXPageCipher(TZIXPageCipher&&) noexcept = default;
TZIXPageCipher& TZIXPageCipher::operator=(TZIXPageCipher&&) noexcept = default;
TZIXPageCipher::~TZIXPageCipher() = default;

bool TZIXPageCipher::Code(TZIXCryptoAlgorithm cryptoAlgorithm, void* buffer, int32_t dataSize, bool decrypt,
                          int32_t nativeErrorCode) const {
  if (!FCipher || cryptoAlgorithm != FCryptoAlgorithm)
    return CodeBuffer(cryptoAlgorithm, buffer, dataSize, FPassword, decrypt, nativeErrorCode);
  if (decrypt) FCipher->DecodeMessage(buffer, dataSize);
  else FCipher->EncodeMessage(buffer, dataSize);
  return true;
}

bool TZIXPageCipher::Encrypt(TZIXCryptoAlgorithm cryptoAlgorithm, void* buffer, int32_t dataSize) const {
  return Code(cryptoAlgorithm, buffer, dataSize, false, 30454);
}

bool TZIXPageCipher::Decrypt(TZIXCryptoAlgorithm cryptoAlgorithm, void* buffer, int32_t dataSize) const {
  return Code(cryptoAlgorithm, buffer, dataSize, true, 30455);
}

bool TZIXPageCipher::Decrypt(TZIXCryptoAlgorithm cryptoAlgorithm, const void* source, void* dest,
                             int32_t dataSize) const {
  if (!FCipher || cryptoAlgorithm != FCryptoAlgorithm) {
    std::memcpy(dest, source, size_t(dataSize));
    return Decrypt(cryptoAlgorithm, dest, dataSize);
  }
  FCipher->DecodeMessage(source, dest, dataSize);
  return true;
}

bool TZIXPageCipher::EncryptMany(TZIXCryptoAlgorithm cryptoAlgorithm, uint8_t* const* buffers, int32_t count,
                                 int32_t dataSize) const {
  if (!FCipher || cryptoAlgorithm != FCryptoAlgorithm) {
    for (int32_t n = 0; n < count; ++n)
      if (!Encrypt(cryptoAlgorithm, buffers[n], dataSize)) return false;
    return true;
  }
  FCipher->EncodeMessages(buffers, count, dataSize);
  return true;
}
