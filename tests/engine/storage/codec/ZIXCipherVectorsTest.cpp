// The block functions and hashes against published known answers
// (data/block-cipher-vectors.txt, data/hash-vectors.txt).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "CipherTestSupport.h"
#include "engine/storage/codec/ZIXCipher.h"

using namespace cipher_test;

namespace {

// The class under test for each cipher name of the vector file; Twofish in
// its published form.
std::unique_ptr<TCipher> PublishedCipher(const std::string& name) {
  // Each name in the vector file maps to one class; an unknown name gives null, which the test
  // rejects.
  if (name == "AES") return std::make_unique<TCipher_Rijndael>();
  if (name == "DES") return std::make_unique<TCipher_1DES>();
  if (name == "3DES") return std::make_unique<TCipher_3DES>();
  if (name == "Blowfish") return std::make_unique<TCipher_Blowfish>();
  // Twofish is checked in its published form, because the engine's own class gives other blocks.
  if (name == "Twofish") return std::make_unique<TPublishedTwofish>();
  if (name == "Square") return std::make_unique<TCipher_Square>();
  return nullptr;
}

// Only the two RipeMD classes are recognised; any other name gives null.
THashClass HashClassNamed(const std::string& name) {
  if (name == "RipeMD128") return HashClassOf<THash_RipeMD128>();
  if (name == "RipeMD256") return HashClassOf<THash_RipeMD256>();
  return nullptr;
}

}  // namespace

TEST(BlockCipherVectors, EncodeGivesThePublishedCiphertextAndDecodeInvertsIt) {
  std::set<std::string> seen;
  // Each line holds a cipher name, then the key, the plain block and the expected cipher block in
  // hex, separated by whitespace.
  for (const std::string& line : DataLines("block-cipher-vectors.txt")) {
    std::istringstream in(line);
    std::string name, key, plain, expected;
    in >> name >> key >> plain >> expected;
    std::unique_ptr<TCipher> cipher = PublishedCipher(name);
    ASSERT_TRUE(cipher) << line;
    Bytes keyBytes = FromHex(key);
    // The key length comes from the hex, so lines can key one class with different sizes.
    cipher->Init(keyBytes.data(), int32_t(keyBytes.size()), nullptr);
    Bytes block = FromHex(plain);
    // The plain text must be exactly one block of the class.
    ASSERT_EQ(block.size(), size_t(cipher->BufSize())) << line;
    cipher->Encode(block.data());
    // expected is compared with ToHex's output, so the file's hex has to be in ToHex's letter
    // case.
    EXPECT_EQ(ToHex(block), expected) << line;
    cipher->Decode(block.data());
    EXPECT_EQ(ToHex(block), plain) << line;
    seen.insert(name);
  }
  // Every class has to appear at least once, so a file that lost all lines of one cipher fails.
  EXPECT_EQ(seen, (std::set<std::string>{"AES", "DES", "3DES", "Blowfish", "Twofish", "Square"}));
}

// AES goes through the processor's instructions where it has them and
// through its tables otherwise: both give the published blocks, and the
// same blocks for keys of every length.
TEST(BlockCipherVectors, AESGivesTheSameBlocksThroughTheTablesAndTheProcessorsInstructions) {
  // The returned setting is kept and restored at the end, so later tests find the switch as it
  // was.
  const bool saved = AllowAESInstructions(true);
  for (bool instructions : {true, false}) {
    AllowAESInstructions(instructions);
    for (const std::string& line : DataLines("block-cipher-vectors.txt")) {
      std::istringstream in(line);
      std::string name, key, plain, expected;
      in >> name >> key >> plain >> expected;
      if (name != "AES") continue;
      TCipher_Rijndael cipher;
      Bytes keyBytes = FromHex(key);
      cipher.Init(keyBytes.data(), int32_t(keyBytes.size()), nullptr);
      Bytes block = FromHex(plain);
      cipher.Encode(block.data());
      EXPECT_EQ(ToHex(block), expected) << line << (instructions ? " instructions" : " tables");
      cipher.Decode(block.data());
      EXPECT_EQ(ToHex(block), plain) << line << (instructions ? " instructions" : " tables");
    }
  }
  // A fixed seed makes the 300 trials the same on every run.
  std::mt19937 random(2026);
  for (int32_t trial = 0; trial < 300; ++trial) {
    // Key lengths from 1 to 32 bytes cover all three round counts.
    Bytes key(size_t(1 + random() % 32)), plain(16);
    for (uint8_t& b : key) b = uint8_t(random());
    for (uint8_t& b : plain) b = uint8_t(random());
    Bytes encoded[2];
    for (int way = 0; way < 2; ++way) {
      // way 0 allows the instructions and way 1 forces the tables.
      AllowAESInstructions(way == 0);
      TCipher_Rijndael cipher;
      cipher.Init(key.data(), int32_t(key.size()), nullptr);
      encoded[way] = plain;
      cipher.Encode(encoded[way].data());
      Bytes decoded = encoded[way];
      cipher.Decode(decoded.data());
      EXPECT_EQ(decoded, plain) << "key of " << key.size() << " bytes";
    }
    // Both ways must give the same cipher block.
    EXPECT_EQ(encoded[0], encoded[1]) << "key of " << key.size() << " bytes";
  }
  AllowAESInstructions(saved);
}

// A chain of AES blocks is decoded eight at a time through the processor's
// instructions, chaining as it goes, and block by block through the
// tables: both give back the plain text of every length around the eight
// blocks' steps, whole or in two calls whose register runs on.
TEST(BlockCipherVectors, AESChainsDecodeTheSameThroughTheTablesAndTheProcessorsInstructions) {
  const bool saved = AllowAESInstructions(true);
  std::mt19937 random(1405);
  // 0 to 40 blocks, each with and without a 5-byte tail, cross several multiples of eight blocks.
  for (int32_t blocks = 0; blocks <= 40; ++blocks)
    for (int32_t tail : {0, 5}) {
      const size_t size = size_t(blocks) * 16 + size_t(tail);
      // The key length cycles through 16, 24 and 32 bytes as the block count grows.
      Bytes key(size_t(16 + 8 * (blocks % 3))), plain(size);
      for (uint8_t& b : key) b = uint8_t(random());
      for (uint8_t& b : plain) b = uint8_t(random());
      TCipher_Rijndael cipher;
      cipher.Init(key.data(), int32_t(key.size()), nullptr);
      Bytes encoded = plain;
      // Encoded once, under the setting left by the previous pass, then decoded under both
      // settings.
      cipher.EncodeMessage(encoded.data(), int32_t(size));
      for (bool instructions : {true, false}) {
        AllowAESInstructions(instructions);
        const std::string where = std::to_string(size) + (instructions ? " bytes, instructions" : " bytes, tables");
        Bytes whole = encoded;
        cipher.DecodeMessage(whole.data(), int32_t(size));
        EXPECT_EQ(whole, plain) << where;
        // The split falls on a block boundary at half the whole blocks; for 7 blocks it is at 48
        // bytes, so the second call decodes 4 blocks and the tail, starting from the register left
        // by the first call.
        const size_t split = size_t(blocks / 2) * 16;
        Bytes parts = encoded;
        cipher.DecodeBuffer(parts.data(), parts.data(), int32_t(split));
        cipher.DecodeBuffer(parts.data() + split, parts.data() + split, int32_t(size - split));
        // Done puts the register back to the vector for the next pass.
        cipher.Done();
        EXPECT_EQ(parts, plain) << where << ", split at " << split;
      }
    }
  AllowAESInstructions(saved);
}

// A chain of AES blocks is encoded with the round keys loaded once through
// the processor's instructions, and block by block through the tables:
// both give the same cipher text for every length around a block, whole,
// in two calls whose register runs on, and into a buffer of its own.
TEST(BlockCipherVectors, AESChainsEncodeTheSameThroughTheTablesAndTheProcessorsInstructions) {
  const bool saved = AllowAESInstructions(true);
  std::mt19937 random(2612);
  for (int32_t blocks = 0; blocks <= 20; ++blocks)
    for (int32_t tail : {0, 7}) {
      const size_t size = size_t(blocks) * 16 + size_t(tail);
      Bytes key(size_t(16 + 8 * (blocks % 3))), plain(size);
      for (uint8_t& b : key) b = uint8_t(random());
      for (uint8_t& b : plain) b = uint8_t(random());
      // Index 0 holds the results with the instructions allowed, index 1 the results through the
      // tables.
      Bytes whole[2], parts[2], apart[2];
      for (int way = 0; way < 2; ++way) {
        AllowAESInstructions(way == 0);
        TCipher_Rijndael cipher;
        cipher.Init(key.data(), int32_t(key.size()), nullptr);
        whole[way] = plain;
        cipher.EncodeMessage(whole[way].data(), int32_t(size));
        const size_t split = size_t(blocks / 2) * 16;
        parts[way] = plain;
        cipher.EncodeBuffer(parts[way].data(), parts[way].data(), int32_t(split));
        cipher.EncodeBuffer(parts[way].data() + split, parts[way].data() + split, int32_t(size - split));
        cipher.Done();
        apart[way].assign(size, 0);
        // Here the output goes to a buffer of its own instead of being written in place.
        cipher.EncodeBuffer(plain.data(), apart[way].data(), int32_t(size));
        cipher.Done();
        Bytes decoded = whole[way];
        cipher.DecodeMessage(decoded.data(), int32_t(size));
        EXPECT_EQ(decoded, plain) << size << " bytes, way " << way;
      }
      EXPECT_EQ(whole[0], whole[1]) << size << " bytes";
      EXPECT_EQ(parts[0], whole[0]) << size << " bytes, split";
      EXPECT_EQ(parts[1], whole[1]) << size << " bytes, split";
      EXPECT_EQ(apart[0], whole[0]) << size << " bytes, apart";
      EXPECT_EQ(apart[1], whole[1]) << size << " bytes, apart";
      // An empty input encodes to an empty output, so this check only runs from one whole block
      // up.
      if (size >= 16) {
        EXPECT_NE(whole[0], plain) << size << " bytes";
      }
    }
  AllowAESInstructions(saved);
}

TEST(BlockCipherVectors, EngineTwofishDepartsFromThePublishedVectors) {
  // Both classes get the same key and block; only the published class must give the fixed answer,
  // while the engine's block must differ and still decode back.
  Bytes zeros(16, 0);
  TCipher_Twofish engine;
  TPublishedTwofish published;
  engine.Init(zeros.data(), 16, nullptr);
  published.Init(zeros.data(), 16, nullptr);
  Bytes a = zeros, b = zeros;
  engine.Encode(a.data());
  published.Encode(b.data());
  EXPECT_EQ(ToHex(b), "9F589F5CF6122C32B6BFEC2F2AE8C35A");
  EXPECT_NE(a, b);
  engine.Decode(a.data());
  EXPECT_EQ(a, zeros);
}

TEST(HashVectors, DigestsMatchThePublishedValues) {
  std::set<std::string> seen;
  // Each line gives a hash name, a repeat count, a quoted text and the expected digest; the
  // message is the text repeated that many times.
  for (const std::string& line : DataLines("hash-vectors.txt")) {
    std::istringstream in(line);
    std::string name, expected;
    size_t repeat = 0;
    in >> name >> repeat;
    // The text is read as a quoted string, so it may hold spaces that plain extraction would split
    // on.
    std::string text = QuotedText(in);
    in >> expected;
    THashClass hashClass = HashClassNamed(name);
    ASSERT_TRUE(hashClass) << line;
    std::string message;
    for (size_t i = 0; i < repeat; ++i) message += text;
    // The hex is put in lower case before it is compared with the file.
    EXPECT_EQ(Lower(ToHex(DigestOf(hashClass, message))), expected) << line;
    seen.insert(name);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"RipeMD128", "RipeMD256"}));
}

// Input given in uneven pieces is buffered into the same blocks.
TEST(HashVectors, PiecewiseInputGivesTheSameDigest) {
  // 300 bytes that cycle through A to Z.
  std::string message;
  for (int i = 0; i < 300; ++i) message += char('A' + i % 26);
  for (THashClass hashClass : {HashClassOf<THash_RipeMD128>(), HashClassOf<THash_RipeMD256>()}) {
    std::unique_ptr<THash> hash = hashClass->Create();
    hash->Init();
    size_t at = 0;
    // Pieces of 0, 1, 63, 64, 65, 7 and 100 bytes add up to 300 and fall on both sides of 64-byte
    // boundaries, including an empty piece.
    for (size_t piece : {0, 1, 63, 64, 65, 7, 100}) {
      hash->Calc(message.data() + at, int32_t(piece));
      at += piece;
    }
    hash->Calc(message.data() + at, -5);  // nothing for a negative size
    hash->Done();
    // After Done, the digest is the DigestKeySize bytes found at DigestKey.
    Bytes piecewise(hash->DigestKey(), hash->DigestKey() + hash->DigestKeySize());
    EXPECT_EQ(piecewise, DigestOf(hashClass, message)) << hashClass->ClassName;
  }
}

TEST(HashVectors, DigestSizesAndClassNames) {
  EXPECT_EQ(HashClassOf<THash_RipeMD128>()->Create()->DigestKeySize(), 16);
  EXPECT_EQ(HashClassOf<THash_RipeMD256>()->Create()->DigestKeySize(), 32);
  EXPECT_STREQ(HashClassOf<THash_RipeMD256>()->ClassName, "THash_RipeMD256");
  // RipeMD256 is the default hash class that every cipher starts with.
  EXPECT_EQ(DefaultHashClass(), HashClassOf<THash_RipeMD256>());
}
