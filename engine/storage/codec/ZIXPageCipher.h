// The page cipher table: what each value of a database's crypto algorithm
// byte means, and the one sequence by which the page store encrypts and
// decrypts a page's data area or the control block of its crypto header
// with the database password.
//
// Each buffer is processed as by a fresh cipher: the key is the leading
// bytes of the algorithm's RIPEMD digest of the password, the vector is a
// block of 0xFF bytes, and the buffer runs through the cmCTS chaining from
// that vector. So the result depends only on the algorithm, the password
// and the bytes, and has the length of the input.
//
// Keying costs a digest and a key schedule, more than coding a page, so an
// open database keeps one keyed cipher (TZIXPageCipher) and chains every
// buffer from the 0xFF vector again; the one-off functions key a cipher for
// the one buffer. Both give the same bytes.
//
// A value outside 0..7 is never taken as "no encryption": encrypting or
// decrypting with it raises the engine's error, and CheckCryptoAlgorithm
// refuses it before a database is created or re-keyed with it.
//
// The enumeration TZIXCryptoAlgorithm itself is one of the shared
// enumerations in engine/values/ZIXTypes.h, since every layer names it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/values/ZIXTypes.h"

class TCipher;

// The highest value of TZIXCryptoAlgorithm.
constexpr int32_t MaxCryptoAlgorithm = craSquare;

bool IsValidCryptoAlgorithm(int32_t cryptoAlgorithm);
// Raises EZIXException 30473 for a value outside 0..7; the storage core
// calls it before it creates a database or changes its password or
// algorithm.
void CheckCryptoAlgorithm(int32_t cryptoAlgorithm);

// Encrypt or decrypt dataSize bytes of buffer in place. True on completion;
// False when the cipher failed (the buffer may then be partly processed).
// An unknown algorithm raises EZIXException (30454 encrypting, 30455
// decrypting) and leaves the buffer as it was.
bool ZIXInternalEncryptBuffer(TZIXCryptoAlgorithm cryptoAlgorithm, void* buffer, int32_t dataSize,
                              const std::string& password);
bool ZIXInternalDecryptBuffer(TZIXCryptoAlgorithm cryptoAlgorithm, void* buffer, int32_t dataSize,
                              const std::string& password);

// The cipher of one open database, keyed once from its algorithm and
// password. It never changes after it is made, and each buffer's chaining
// state is on the caller's stack, so sessions on several threads share one
// without a lock.
class TZIXPageCipher {
 public:
  // No password: every buffer is coded as by the one-off functions with an
  // empty password.
  TZIXPageCipher();
  // A cipher that cannot be keyed (an unknown algorithm) is not kept; its
  // buffers then meet the one-off functions' errors.
  TZIXPageCipher(TZIXCryptoAlgorithm cryptoAlgorithm, const std::string& password);
  TZIXPageCipher(TZIXPageCipher&&) noexcept;
  TZIXPageCipher& operator=(TZIXPageCipher&&) noexcept;
  ~TZIXPageCipher();

  // As ZIXInternalEncryptBuffer and ZIXInternalDecryptBuffer with this
  // password. A buffer of another algorithm than the kept one (a page
  // written under another) is keyed for itself.
  bool Encrypt(TZIXCryptoAlgorithm cryptoAlgorithm, void* buffer, int32_t dataSize) const;
  bool Decrypt(TZIXCryptoAlgorithm cryptoAlgorithm, void* buffer, int32_t dataSize) const;
  // Decrypt on a copy of source at dest, without the copy where the kept
  // cipher serves; source and dest lie apart. dest holds the copy of source
  // whenever Decrypt would have left the buffer untouched or partly done.
  bool Decrypt(TZIXCryptoAlgorithm cryptoAlgorithm, const void* source, void* dest, int32_t dataSize) const;
  // count buffers of dataSize bytes each, every one as Encrypt would code
  // it; the kept cipher works several buffers' blocks side by side. False
  // when the cipher failed (some buffers may then be partly processed).
  bool EncryptMany(TZIXCryptoAlgorithm cryptoAlgorithm, uint8_t* const* buffers, int32_t count,
                   int32_t dataSize) const;

 private:
  bool Code(TZIXCryptoAlgorithm cryptoAlgorithm, void* buffer, int32_t dataSize, bool decrypt,
            int32_t nativeErrorCode) const;

  TZIXCryptoAlgorithm FCryptoAlgorithm = craRijndael_128;
  std::string FPassword;
  std::unique_ptr<TCipher> FCipher;  // keyed from FPassword; empty when it could not be
};
