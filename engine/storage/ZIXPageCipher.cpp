#include "engine/storage/ZIXPageCipher.h"

#include <iterator>
#include <memory>

#include "engine/storage/ZIXCipher.h"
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

// The cipher of the algorithm keyed from Password as the page store always
// keys it: the vector passed is the cipher's own, which keying has just
// filled with 0xFF bytes.
std::unique_ptr<TCipher> KeyedCipher(TZIXCryptoAlgorithm CryptoAlgorithm, const std::string& Password) {
  const TCryptoAlgorithmRow& row = CryptoAlgorithms[CryptoAlgorithm];
  std::unique_ptr<TCipher> cipher = row.CipherClass(Password);
  cipher->SetHashClass(row.HashClass());
  cipher->InitKey(Password, cipher->Vector());
  return cipher;
}

}  // namespace

bool IsValidCryptoAlgorithm(int32_t CryptoAlgorithm) {
  return CryptoAlgorithm >= 0 && CryptoAlgorithm <= MaxCryptoAlgorithm;
}

void CheckCryptoAlgorithm(int32_t CryptoAlgorithm) {
  if (!IsValidCryptoAlgorithm(CryptoAlgorithm)) throw EZIXException(30473, InvalidAlgorithmText, {CryptoAlgorithm});
}

namespace {

// Encrypts or decrypts; an unknown algorithm raises nativeErrorCode before
// anything is touched, a failing cipher answers False.
bool CodeBuffer(TZIXCryptoAlgorithm CryptoAlgorithm, void* Buffer, int32_t DataSize, const std::string& Password,
                bool Decrypt, int32_t nativeErrorCode) {
  if (!IsValidCryptoAlgorithm(CryptoAlgorithm))
    throw EZIXException(nativeErrorCode, InvalidAlgorithmText, {int32_t(CryptoAlgorithm)});
  try {
    std::unique_ptr<TCipher> cipher = KeyedCipher(CryptoAlgorithm, Password);
    if (Decrypt) cipher->DecodeBuffer(Buffer, Buffer, DataSize);
    else cipher->EncodeBuffer(Buffer, Buffer, DataSize);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool ZIXInternalEncryptBuffer(TZIXCryptoAlgorithm CryptoAlgorithm, void* Buffer, int32_t DataSize,
                              const std::string& Password) {
  return CodeBuffer(CryptoAlgorithm, Buffer, DataSize, Password, false, 30454);
}

bool ZIXInternalDecryptBuffer(TZIXCryptoAlgorithm CryptoAlgorithm, void* Buffer, int32_t DataSize,
                              const std::string& Password) {
  return CodeBuffer(CryptoAlgorithm, Buffer, DataSize, Password, true, 30455);
}
