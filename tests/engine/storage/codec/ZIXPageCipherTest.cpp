// The page cipher table: every algorithm round-trips pages and control
// blocks, matches the sequence composed independently, and an unknown
// algorithm is an error, never plain text.
#include "engine/storage/codec/ZIXPageCipher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "CipherTestSupport.h"
#include "engine/values/ZIXExcept.h"
#include "tests/engine/EngineTestSupport.h"

using namespace cipher_test;

namespace {

// The data area of a 4096-byte page, and the crypto header's control block.
constexpr int32_t PageDataSize = 4056;
constexpr int32_t ControlBlockSize = 256;

struct AlgorithmRow {
  TZIXCryptoAlgorithm Algorithm;
  std::unique_ptr<TCipher> (*Make)();
  THashClass (*HashClass)();
  int32_t KeyBytes;
};

template <typename T>
std::unique_ptr<TCipher> Make() {
  return std::make_unique<T>();
}

const AlgorithmRow Algorithms[] = {
    {craRijndael_128, Make<TCipher_Rijndael>, HashClassOf<THash_RipeMD128>, 16},
    {craRijndael_256, Make<TCipher_Rijndael>, HashClassOf<THash_RipeMD256>, 32},
    {craDES_Single, Make<TCipher_1DES>, HashClassOf<THash_RipeMD128>, 8},
    {craDES_Triple, Make<TCipher_3TDES>, HashClassOf<THash_RipeMD128>, 16},
    {craBlowfish, Make<TCipher_Blowfish>, HashClassOf<THash_RipeMD256>, 32},
    {craTwofish_128, Make<TCipher_Twofish>, HashClassOf<THash_RipeMD128>, 16},
    {craTwofish_256, Make<TCipher_Twofish>, HashClassOf<THash_RipeMD256>, 32},
    {craSquare, Make<TCipher_Square>, HashClassOf<THash_RipeMD128>, 16},
};

// The page sequence composed by hand: the published block function keyed
// with the leading digest bytes, chained from a vector of 0xFF bytes.
Bytes EncryptByHand(const AlgorithmRow& row, const std::string& password, const Bytes& plain) {
  std::unique_ptr<TCipher> cipher = row.Make();
  Bytes digest = DigestOf(row.HashClass(), password);
  cipher->Init(digest.data(), row.KeyBytes, nullptr);
  Bytes feedback(size_t(cipher->BufSize()), 0xFF);
  return ChainByHand([&cipher](uint8_t* block) { cipher->Encode(block); }, feedback, plain);
}

}  // namespace

TEST(PageCipher, EveryAlgorithmEncryptsPagesAndControlBlocksAndDecryptsThemBack) {
  for (const AlgorithmRow& row : Algorithms) {
    for (int32_t size : {PageDataSize, ControlBlockSize}) {
      Bytes plain = PatternBytes(size_t(size));
      Bytes buffer = plain;
      ASSERT_TRUE(ZIXInternalEncryptBuffer(row.Algorithm, buffer.data(), size, "Daybook password"));
      EXPECT_NE(buffer, plain) << int(row.Algorithm);
      Bytes encrypted = buffer;
      Bytes wrong = buffer;
      ASSERT_TRUE(ZIXInternalDecryptBuffer(row.Algorithm, buffer.data(), size, "Daybook password"));
      EXPECT_EQ(buffer, plain) << int(row.Algorithm);
      ASSERT_TRUE(ZIXInternalDecryptBuffer(row.Algorithm, wrong.data(), size, "Daybook passwore"));
      EXPECT_NE(wrong, plain) << int(row.Algorithm);
      // The same bytes and password always give the same cipher text.
      Bytes again = plain;
      ZIXInternalEncryptBuffer(row.Algorithm, again.data(), size, "Daybook password");
      EXPECT_EQ(again, encrypted) << int(row.Algorithm);
    }
  }
}

TEST(PageCipher, EveryAlgorithmIsThePublishedBlockFunctionChainedFromAllOnes) {
  for (const AlgorithmRow& row : Algorithms) {
    for (const std::string password : {"", "secret password"}) {
      for (int32_t size : {PageDataSize, 4096, 48, 61}) {
        Bytes plain = PatternBytes(size_t(size));
        Bytes buffer = plain;
        ASSERT_TRUE(ZIXInternalEncryptBuffer(row.Algorithm, buffer.data(), size, password));
        EXPECT_EQ(ToHex(buffer), ToHex(EncryptByHand(row, password, plain)))
            << int(row.Algorithm) << " '" << password << "' " << size;
      }
    }
  }
}

// data/page-cipher-vectors.txt holds the sequence computed with another
// implementation of the block functions and hashes.
TEST(PageCipher, MatchesTheIndependentlyComposedVectors) {
  int32_t lines = 0;
  for (const std::string& line : DataLines("page-cipher-vectors.txt")) {
    std::istringstream in(line);
    int algorithm = 0;
    size_t size = 0;
    std::string expected;
    in >> algorithm;
    std::string password = QuotedText(in);
    in >> size >> expected;
    Bytes buffer = PatternBytes(size);
    ASSERT_TRUE(ZIXInternalEncryptBuffer(TZIXCryptoAlgorithm(algorithm), buffer.data(), int32_t(size), password));
    EXPECT_EQ(ToHex(buffer), expected) << line;
    ++lines;
  }
  EXPECT_GT(lines, 0);
}

TEST(PageCipher, SingleDESUsesOnlyTheFirstHalfOfTheDigest) {
  Bytes digest = DigestOf(HashClassOf<THash_RipeMD128>(), "secret password");
  TCipher_1DES cipher;
  Bytes ones(8, 0xFF);
  cipher.Init(digest.data(), 8, ones.data());
  Bytes plain = PatternBytes(64);
  Bytes expected = plain;
  cipher.EncodeBuffer(expected.data(), expected.data(), 64);
  Bytes buffer = plain;
  ZIXInternalEncryptBuffer(craDES_Single, buffer.data(), 64, "secret password");
  EXPECT_EQ(buffer, expected);
}

TEST(PageCipher, AnEmptyBufferIsLeftAlone) {
  for (const AlgorithmRow& row : Algorithms) {
    uint8_t byte = 0x42;
    EXPECT_TRUE(ZIXInternalEncryptBuffer(row.Algorithm, &byte, 0, "x"));
    EXPECT_TRUE(ZIXInternalDecryptBuffer(row.Algorithm, &byte, 0, "x"));
    EXPECT_EQ(byte, 0x42);
  }
}

TEST(PageCipher, AnUnknownAlgorithmIsAnErrorAndTouchesNothing) {
  for (int value : {8, 9, 127, 255}) {
    Bytes plain = PatternBytes(PageDataSize);
    Bytes buffer = plain;
    auto algorithm = TZIXCryptoAlgorithm(value);
    EXPECT_EQ(NativeErrorOf([&] { ZIXInternalEncryptBuffer(algorithm, buffer.data(), PageDataSize, "pw"); }), 30454)
        << value;
    EXPECT_EQ(NativeErrorOf([&] { ZIXInternalDecryptBuffer(algorithm, buffer.data(), PageDataSize, "pw"); }), 30455)
        << value;
    EXPECT_EQ(buffer, plain) << value;
  }
  try {
    uint8_t byte = 0;
    ZIXInternalEncryptBuffer(TZIXCryptoAlgorithm(8), &byte, 1, "pw");
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.Message(), "Invalid crypto algorithm: 8 - Native error: 30454");
  }
}

TEST(PageCipher, CreatingOrRekeyingChecksTheAlgorithm) {
  for (int32_t value = 0; value <= 7; ++value) {
    EXPECT_TRUE(IsValidCryptoAlgorithm(value));
    EXPECT_NO_THROW(CheckCryptoAlgorithm(value));
  }
  for (int32_t value : {-1, 8, 255, 256}) {
    EXPECT_FALSE(IsValidCryptoAlgorithm(value));
    EXPECT_EQ(NativeErrorOf([&] { CheckCryptoAlgorithm(value); }), 30473) << value;
  }
}

namespace {

// Random bytes of the given size, from seed.
Bytes RandomBytes(std::mt19937& random, size_t size) {
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = uint8_t(random());
  return bytes;
}

// A run of buffers as a database codes them: mostly page data areas, with
// control blocks and odd tails between, so a register carried from one
// buffer into the next would show.
std::vector<Bytes> RandomBuffers(uint32_t seed, int32_t count) {
  std::mt19937 random(seed);
  const size_t sizes[] = {size_t(PageDataSize), size_t(ControlBlockSize), 1, 23, 61, 4096};
  std::vector<Bytes> buffers;
  for (int32_t n = 0; n < count; ++n) buffers.push_back(RandomBytes(random, sizes[random() % std::size(sizes)]));
  return buffers;
}

Bytes OneOff(TZIXCryptoAlgorithm algorithm, Bytes buffer, const std::string& password, bool decrypt) {
  bool done = decrypt ? ZIXInternalDecryptBuffer(algorithm, buffer.data(), int32_t(buffer.size()), password)
                      : ZIXInternalEncryptBuffer(algorithm, buffer.data(), int32_t(buffer.size()), password);
  EXPECT_TRUE(done);
  return buffer;
}

Bytes Kept(const TZIXPageCipher& cipher, TZIXCryptoAlgorithm algorithm, Bytes buffer, bool decrypt) {
  bool done = decrypt ? cipher.Decrypt(algorithm, buffer.data(), int32_t(buffer.size()))
                      : cipher.Encrypt(algorithm, buffer.data(), int32_t(buffer.size()));
  EXPECT_TRUE(done);
  return buffer;
}

}  // namespace

// The bytes on disk must not depend on whether a buffer was coded by a
// cipher keyed for it or by the database's kept one after many others.
TEST(PageCipher, TheKeptCipherCodesEveryBufferAsACipherKeyedForItDoes) {
  for (const AlgorithmRow& row : Algorithms) {
    for (const std::string password : {"", "Daybook password"}) {
      TZIXPageCipher kept(row.Algorithm, password);
      for (const Bytes& plain : RandomBuffers(uint32_t(row.Algorithm) + 1, 12)) {
        Bytes encrypted = OneOff(row.Algorithm, plain, password, false);
        ASSERT_EQ(Kept(kept, row.Algorithm, plain, false), encrypted) << int(row.Algorithm) << " " << plain.size();
        ASSERT_EQ(Kept(kept, row.Algorithm, encrypted, true), plain) << int(row.Algorithm) << " " << plain.size();
        // Random bytes taken as cipher text decrypt the same both ways too.
        ASSERT_EQ(Kept(kept, row.Algorithm, plain, true), OneOff(row.Algorithm, plain, password, true))
            << int(row.Algorithm) << " " << plain.size();
      }
    }
  }
}

// A page written under another algorithm (its header byte says which) is
// keyed for itself with the same password; an unknown one is the one-off
// functions' error and leaves the buffer as it was.
TEST(PageCipher, TheKeptCipherKeysOtherAlgorithmsForTheBufferAndRefusesUnknownOnes) {
  TZIXPageCipher kept(craRijndael_128, "pw");
  const Bytes plain = PatternBytes(PageDataSize);
  for (const AlgorithmRow& row : Algorithms)
    EXPECT_EQ(Kept(kept, row.Algorithm, plain, false), OneOff(row.Algorithm, plain, "pw", false)) << int(row.Algorithm);
  Bytes buffer = plain;
  auto unknown = TZIXCryptoAlgorithm(8);
  EXPECT_EQ(NativeErrorOf([&] { kept.Encrypt(unknown, buffer.data(), PageDataSize); }), 30454);
  EXPECT_EQ(NativeErrorOf([&] { kept.Decrypt(unknown, buffer.data(), PageDataSize); }), 30455);
  TZIXPageCipher keptUnknown(unknown, "pw");
  EXPECT_EQ(NativeErrorOf([&] { keptUnknown.Encrypt(unknown, buffer.data(), PageDataSize); }), 30454);
  EXPECT_EQ(buffer, plain);
}

// A page of a read run is decrypted straight out of the run into the
// page's buffer: the bytes must be those of a decryption in place, for
// every algorithm, the kept one and another (keyed for the buffer), AES
// through its tables and through the processor's instructions, and the
// run's bytes must stay as they were.
TEST(PageCipher, DecryptingIntoAnotherBufferGivesTheBytesOfDecryptingInPlace) {
  const bool saved = AllowAESInstructions(true);
  for (bool instructions : {true, false}) {
    AllowAESInstructions(instructions);
    for (const AlgorithmRow& row : Algorithms) {
      for (TZIXCryptoAlgorithm kept : {row.Algorithm, craBlowfish == row.Algorithm ? craSquare : craBlowfish}) {
        const TZIXPageCipher cipher(kept, "run");
        for (const Bytes& source : RandomBuffers(uint32_t(row.Algorithm) + 40, 12)) {
          Bytes dest(source.size(), 0xA5);
          ASSERT_TRUE(cipher.Decrypt(row.Algorithm, source.data(), dest.data(), int32_t(source.size())));
          ASSERT_EQ(dest, Kept(cipher, row.Algorithm, source, true))
              << int(row.Algorithm) << " " << int(kept) << " " << source.size() << " " << instructions;
        }
      }
    }
  }
  AllowAESInstructions(saved);
  // An unknown algorithm is the error of the decryption in place, which
  // would have left the page's bytes as read.
  const TZIXPageCipher cipher(craRijndael_128, "run");
  const Bytes source = PatternBytes(PageDataSize);
  Bytes dest(source.size(), 0);
  EXPECT_EQ(NativeErrorOf([&] { cipher.Decrypt(TZIXCryptoAlgorithm(8), source.data(), dest.data(), PageDataSize); }),
            30455);
  EXPECT_EQ(dest, source);
}

// Sessions on several threads read and write pages through one kept
// cipher at once; every buffer must still come out as on its own.
TEST(PageCipher, SeveralThreadsShareOneKeptCipher) {
  constexpr int32_t ThreadCount = 4;
  constexpr int32_t BuffersPerThread = 60;
  for (TZIXCryptoAlgorithm algorithm : {craRijndael_128, craDES_Triple}) {
    const TZIXPageCipher kept(algorithm, "shared");
    std::vector<std::vector<Bytes>> plains, expected;
    for (int32_t thread = 0; thread < ThreadCount; ++thread) {
      plains.push_back(RandomBuffers(uint32_t(100 + thread), BuffersPerThread));
      expected.emplace_back();
      for (const Bytes& plain : plains.back()) expected.back().push_back(OneOff(algorithm, plain, "shared", false));
    }
    std::atomic<int32_t> wrong{0};
    std::vector<std::thread> threads;
    for (int32_t thread = 0; thread < ThreadCount; ++thread)
      threads.emplace_back([&, thread] {
        for (int32_t n = 0; n < BuffersPerThread; ++n) {
          Bytes buffer = plains[size_t(thread)][size_t(n)];
          kept.Encrypt(algorithm, buffer.data(), int32_t(buffer.size()));
          if (buffer != expected[size_t(thread)][size_t(n)]) ++wrong;
          kept.Decrypt(algorithm, buffer.data(), int32_t(buffer.size()));
          if (buffer != plains[size_t(thread)][size_t(n)]) ++wrong;
        }
      });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0) << int(algorithm);
  }
}

// A write run's pages are encrypted together, their chains side by side:
// each must come out as if encrypted on its own, for every algorithm,
// AES through its tables and through the processor's instructions, for
// runs of every length around the lanes' groups, and for buffers with and
// without a tail shorter than a block.
TEST(PageCipher, BuffersEncryptedTogetherComeOutAsEachOnItsOwn) {
  const bool saved = AllowAESInstructions(true);
  std::mt19937 random(3107);
  for (const AlgorithmRow& row : Algorithms)
    for (bool instructions : {true, false}) {
      AllowAESInstructions(instructions);
      const TZIXPageCipher kept(row.Algorithm, "run of pages");
      for (int32_t count : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 19})
        for (int32_t size : {PageDataSize, 4096, 7, 0}) {
          std::vector<Bytes> buffers(size_t(count), Bytes(size_t(size), 0));
          for (Bytes& buffer : buffers)
            for (uint8_t& b : buffer) b = uint8_t(random());
          std::vector<Bytes> together = buffers;
          std::vector<uint8_t*> areas;
          for (Bytes& buffer : together) areas.push_back(buffer.data());
          ASSERT_TRUE(kept.EncryptMany(row.Algorithm, areas.data(), count, size));
          for (int32_t n = 0; n < count; ++n)
            ASSERT_EQ(together[size_t(n)], Kept(kept, row.Algorithm, buffers[size_t(n)], false))
                << int(row.Algorithm) << (instructions ? " instructions" : " tables") << ", buffer " << n << " of "
                << count << ", " << size << " bytes";
        }
    }
  AllowAESInstructions(saved);
}
