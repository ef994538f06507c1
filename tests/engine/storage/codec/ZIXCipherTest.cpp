// The cipher framework: key set-up, the cmCTS chaining checked against the
// rule composed by hand, and the engine's own cipher forms.
#include "engine/storage/codec/ZIXCipher.h"

#include <gtest/gtest.h>

#include "CipherTestSupport.h"

using namespace cipher_test;

namespace {

// One row per cipher class: its class name, a factory, and the BufSize, KeySize and UserSize an
// instance must report, in that order.
struct CipherClassRow {
  const char* Name;
  std::unique_ptr<TCipher> (*Make)();
  TCipherContext Context;
};

template <typename T>
std::unique_ptr<TCipher> Make() {
  return std::make_unique<T>();
}

// The block sizes are 16 bytes for Rijndael, Twofish and Square, 8 for Blowfish, 1DES and 3DES,
// and 24 for 3TDES.
const CipherClassRow CipherClasses[] = {
    {"TCipher_Rijndael", Make<TCipher_Rijndael>, {16, 32, 480}},
    {"TCipher_Blowfish", Make<TCipher_Blowfish>, {8, 56, 4168}},
    {"TCipher_1DES", Make<TCipher_1DES>, {8, 8, 256}},
    {"TCipher_3DES", Make<TCipher_3DES>, {8, 24, 768}},
    {"TCipher_3TDES", Make<TCipher_3TDES>, {24, 24, 768}},
    {"TCipher_Twofish", Make<TCipher_Twofish>, {16, 32, 4256}},
    {"TCipher_Square", Make<TCipher_Square>, {16, 16, 288}},
};

// Whether the two ciphers encode the same block alike.
bool EncodeAlike(TCipher& first, TCipher& second) {
  // Both ciphers get the same 16 bytes, so any difference comes from how they were keyed.
  Bytes a = PatternBytes(16), b = a;
  first.Encode(a.data());
  second.Encode(b.data());
  return a == b;
}

// A cipher of the row keyed with `key` (cut to the class's key size) and no
// vector.
std::unique_ptr<TCipher> Keyed(const CipherClassRow& row, const Bytes& key) {
  std::unique_ptr<TCipher> cipher = row.Make();
  // A null vector makes Init derive its starting vector by encoding an all-ones block, as the
  // chaining test checks.
  cipher->Init(key.data(), int32_t(key.size()), nullptr);
  return cipher;
}

std::function<void(uint8_t*)> BlockFunction(const TCipher& cipher) {
  // The lambda holds a reference, so the cipher must outlive the returned function; ChainByHand
  // calls it on single blocks while the test still owns the cipher.
  return [&cipher](uint8_t* block) { cipher.Encode(block); };
}

// 32 bytes counting up from 00; the tests that key with fewer bytes take a prefix of it.
const Bytes SampleKey = FromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");

}  // namespace

TEST(Cipher, ClassesReportTheirSizesAndNames) {
  for (const CipherClassRow& row : CipherClasses) {
    std::unique_ptr<TCipher> cipher = row.Make();
    EXPECT_EQ(cipher->BufSize(), row.Context.BufSize) << row.Name;
    EXPECT_EQ(cipher->KeySize(), row.Context.KeySize) << row.Name;
    EXPECT_EQ(cipher->UserSize(), row.Context.UserSize) << row.Name;
    EXPECT_STREQ(cipher->ClassName(), row.Name);
    // Every class starts in cmCTS mode with the default hash class.
    EXPECT_EQ(cipher->Mode(), cmCTS);
    EXPECT_EQ(cipher->HashClass(), DefaultHashClass());
  }
}

TEST(Cipher, ANewCipherHasTheProtectedStateAndRefusesToEncode) {
  for (const CipherClassRow& row : CipherClasses) {
    std::unique_ptr<TCipher> cipher = row.Make();
    // A fresh cipher has no flags, and its vector is all 0xFF, which shows as a run of F digits
    // twice the block size long.
    EXPECT_EQ(cipher->Flags(), 0u);
    EXPECT_EQ(ToHex(cipher->Vector(), size_t(cipher->BufSize())), std::string(2 * size_t(cipher->BufSize()), 'F'));
    Bytes data = PatternBytes(40);
    Bytes before = data;
    try {
      // Source and destination are the same pointer; the call must raise before it changes any
      // byte.
      cipher->EncodeBuffer(data.data(), data.data(), 40);
      ADD_FAILURE() << row.Name << " encoded without a key";
    } catch (const ECipherException& error) {
      EXPECT_EQ(error.ErrorCode, errNotInitialized);
      // The message is the class name followed by a fixed sentence.
      EXPECT_EQ(error.Message(), std::string(row.Name) + " is not initialized call Init() or InitKey() before.");
    }
    EXPECT_THROW(cipher->DecodeBuffer(data.data(), data.data(), 40), ECipherException);
    // Neither refused call may have touched the buffer.
    EXPECT_EQ(data, before);
  }
}

// Without a vector, Init takes E(FF..FF) as vector and starts the register
// there; whole blocks and a tail then follow the rule composed by hand, and
// decoding with the same start gives the plain text and the same register.
TEST(Cipher, ChainingFollowsTheRuleComposedByHand) {
  for (const CipherClassRow& row : CipherClasses) {
    std::unique_ptr<TCipher> cipher = Keyed(row, SampleKey);
    const size_t block = size_t(cipher->BufSize());
    Bytes vector(block, 0xFF);
    // Encoding an all-ones block by hand must reproduce the vector that Init made when it was
    // given none.
    cipher->Encode(vector.data());
    ASSERT_EQ(ToHex(cipher->Vector(), block), ToHex(vector)) << row.Name;
    // Keying without a hash leaves only FlagInitialized set.
    EXPECT_EQ(cipher->Flags(), TCipher::FlagInitialized) << row.Name;
    // Past one run of blocks decoded together, and a run's lanes left over.
    for (size_t size : {3 * block, 3 * block + 5, 37 * block + 5}) {
      Bytes plain = PatternBytes(size);
      Bytes feedback = vector;
      // ChainByHand updates feedback in place, so afterwards it holds the register that the cipher
      // must end with.
      Bytes expected = ChainByHand(BlockFunction(*cipher), feedback, plain);
      Bytes encoded(size);
      cipher->EncodeBuffer(plain.data(), encoded.data(), int32_t(size));
      EXPECT_EQ(ToHex(encoded), ToHex(expected)) << row.Name << " " << size;
      EXPECT_EQ(ToHex(cipher->Feedback(), block), ToHex(feedback)) << row.Name << " " << size;
      // Done puts the register back to the vector, so decoding starts from the same point that
      // encoding did.
      cipher->Done();
      Bytes decoded = encoded;
      cipher->DecodeBuffer(decoded.data(), decoded.data(), int32_t(size));
      EXPECT_EQ(decoded, plain) << row.Name << " " << size;
      // Decoding must leave the same register that encoding left.
      EXPECT_EQ(ToHex(cipher->Feedback(), block), ToHex(feedback)) << row.Name << " " << size;
      cipher->Done();
      EXPECT_EQ(ToHex(cipher->Feedback(), block), ToHex(vector)) << row.Name;
    }
  }
}

TEST(Cipher, AShortBufferIsTheInputXorTheEncryptedVector) {
  Bytes ones(16, 0xFF);
  TCipher_Rijndael cipher;
  // The given vector is all ones, and the key is the first 16 sample bytes.
  cipher.Init(SampleKey.data(), 16, ones.data());
  Bytes stream = ones;
  // stream becomes E(vector), the key stream that a buffer shorter than a block is combined with.
  cipher.Encode(stream.data());
  Bytes data = PatternBytes(10);
  Bytes expected = data;
  for (size_t i = 0; i < 10; ++i) expected[i] ^= stream[i];
  // Ten bytes, fewer than one 16-byte block, must come out as the input XOR the first ten bytes of
  // E(vector).
  cipher.EncodeBuffer(data.data(), data.data(), 10);
  EXPECT_EQ(data, expected);
}

TEST(Cipher, TheRegisterRunsOnAcrossCallsUntilDone) {
  TCipher_Square cipher;
  cipher.Init(SampleKey.data(), 16, nullptr);
  Bytes plain = PatternBytes(48);
  Bytes whole(48), pieces(48), restarted(48);
  cipher.EncodeBuffer(plain.data(), whole.data(), 48);
  cipher.Done();
  // Three 16-byte calls with no Done between them must chain exactly like the single 48-byte call.
  for (int i = 0; i < 3; ++i) cipher.EncodeBuffer(plain.data() + 16 * i, pieces.data() + 16 * i, 16);
  cipher.Done();
  EXPECT_EQ(pieces, whole);
  for (int i = 0; i < 3; ++i) {
    // With Done after each piece, every block restarts from the vector, so only the first block
    // matches the whole run.
    cipher.EncodeBuffer(plain.data() + 16 * i, restarted.data() + 16 * i, 16);
    cipher.Done();
  }
  EXPECT_EQ(Bytes(restarted.begin(), restarted.begin() + 16), Bytes(whole.begin(), whole.begin() + 16));
  EXPECT_NE(restarted, whole);
}

TEST(Cipher, AnEmptyBufferChangesNothing) {
  TCipher_Blowfish cipher;
  cipher.Init(SampleKey.data(), 32, nullptr);
  // Blowfish's block is 8 bytes, so the copied register is 8 bytes long.
  Bytes register_(cipher.Feedback(), cipher.Feedback() + 8);
  uint8_t byte = 0x5A;
  // A size of zero must neither write the byte nor move the register.
  cipher.EncodeBuffer(&byte, &byte, 0);
  cipher.DecodeBuffer(&byte, &byte, 0);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(Bytes(cipher.Feedback(), cipher.Feedback() + 8), register_);
}

TEST(Cipher, AnOverlongKeyIsCutAndAGivenVectorIsTaken) {
  Bytes longKey = PatternBytes(40);
  Bytes vector = PatternBytes(16);
  TCipher_Rijndael cut, exact;
  // 40 bytes exceed Rijndael's 32-byte key size; the cut cipher must act like the one given only
  // the first 32 bytes.
  cut.Init(longKey.data(), 40, vector.data());
  exact.Init(longKey.data(), 32, vector.data());
  // A 32-byte key gives 14 rounds.
  EXPECT_EQ(exact.FRounds, 14);
  EXPECT_EQ(ToHex(cut.Vector(), 16), ToHex(vector));
  EXPECT_TRUE(EncodeAlike(cut, exact));
}

TEST(Cipher, RijndaelRoundsFollowTheKeyLength) {
  TCipher_Rijndael cipher;
  // Pairs of key length and required rounds: up to 16 bytes give 10, 17 to 24 give 12, and 25 to
  // 32 give 14; a zero length counts as the short case.
  const std::pair<int32_t, int32_t> sizes[] = {{0, 10}, {16, 10}, {17, 12}, {24, 12}, {25, 14}, {32, 14}};
  for (auto [size, rounds] : sizes) {
    // The same object is keyed again on each pass, so Init must set the rounds anew each time.
    cipher.Init(SampleKey.data(), size, nullptr);
    EXPECT_EQ(cipher.FRounds, rounds) << size;
  }
}

// InitKey with the cipher's own vector area: keying fills it with 0xFF
// before it is taken, so the vector is FF..FF and the key the leading digest
// bytes of the password.
TEST(Cipher, InitKeyWithTheOwnVectorKeysFromTheDigestWithAnAllOnesVector) {
  const std::string password = "secret password";
  TCipher_Rijndael cipher;
  cipher.SetHashClass(HashClassOf<THash_RipeMD128>());
  // The vector pointer is the cipher's own area, which keying fills with 0xFF before it reads it.
  cipher.InitKey(password, cipher.Vector());
  // InitKey adds FlagHashKey to FlagInitialized.
  EXPECT_EQ(cipher.Flags(), TCipher::FlagHashKey | TCipher::FlagInitialized);
  EXPECT_EQ(ToHex(cipher.Vector(), 16), std::string(32, 'F'));
  Bytes digest = DigestOf(HashClassOf<THash_RipeMD128>(), password);
  TCipher_Rijndael byHand;
  // A reference cipher keyed with the 16-byte RipeMD128 digest and the same all-ones vector must
  // encode alike.
  byHand.Init(digest.data(), 16, cipher.Vector());
  EXPECT_TRUE(EncodeAlike(cipher, byHand));
}

TEST(Cipher, SetHashClassKeepsTheSameClassAndFallsBackToTheDefault) {
  TCipher_Square cipher;
  cipher.SetHashClass(HashClassOf<THash_RipeMD128>());
  EXPECT_EQ(cipher.HashClass(), HashClassOf<THash_RipeMD128>());
  // A null class is not kept; the default comes back instead.
  cipher.SetHashClass(nullptr);
  EXPECT_EQ(cipher.HashClass(), DefaultHashClass());
}

TEST(Cipher, ProtectForgetsTheKey) {
  TCipher_1DES cipher;
  cipher.Init(SampleKey.data(), 8, nullptr);
  // Protect clears the flags and refills the vector and the register with 0xFF, after which
  // encoding raises again.
  cipher.Protect();
  EXPECT_EQ(cipher.Flags(), 0u);
  EXPECT_EQ(ToHex(cipher.Vector(), 8), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(ToHex(cipher.Feedback(), 8), "FFFFFFFFFFFFFFFF");
  uint8_t data[8] = {};
  EXPECT_THROW(cipher.EncodeBuffer(data, data, 8), ECipherException);
}

TEST(Cipher, BlowfishRefusesAnEmptyKey) {
  TCipher_Blowfish cipher;
  // A zero-length key raises and leaves the cipher unkeyed.
  EXPECT_THROW(cipher.Init(SampleKey.data(), 0, nullptr), ECipherException);
  EXPECT_EQ(cipher.Flags(), 0u);
}

TEST(TripleDES, EqualKeysGiveSingleDES) {
  Bytes k = FromHex("133457799BBCDFF1");
  Bytes triple = k;
  triple.insert(triple.end(), k.begin(), k.end());
  triple.insert(triple.end(), k.begin(), k.end());
  TCipher_1DES single;
  TCipher_3DES threeKeys;
  single.Init(k.data(), 8, nullptr);
  threeKeys.Init(triple.data(), 24, nullptr);
  // With all three parts of the key equal, 3DES must give the same block as single DES under that
  // key.
  Bytes a = FromHex("0123456789ABCDEF"), b = a;
  single.Encode(a.data());
  threeKeys.Encode(b.data());
  EXPECT_EQ(ToHex(a), "85E813540F0AB405");
  EXPECT_EQ(b, a);
  // Decode must take the triple form back to the plain block.
  threeKeys.Decode(b.data());
  EXPECT_EQ(ToHex(b), "0123456789ABCDEF");
}

TEST(TripleDES, ASixteenByteKeyLeavesTheThirdKeyZero) {
  Bytes key16 = PatternBytes(16);
  Bytes key24 = key16;
  // resize pads the last 8 bytes with zeros; a 16-byte key must act like this padded 24-byte key.
  key24.resize(24, 0);
  TCipher_3DES shortKey, zeroThird;
  shortKey.Init(key16.data(), 16, nullptr);
  zeroThird.Init(key24.data(), 24, nullptr);
  Bytes a = PatternBytes(8), b = a;
  shortKey.Encode(a.data());
  zeroThird.Encode(b.data());
  EXPECT_EQ(a, b);
}

// The third DES block of the 24-byte form is plain triple DES; the first
// two are mixed between the stages.
TEST(TripleDES, TheWideBlockMixesOnlyItsFirstTwoParts) {
  Bytes key = PatternBytes(24);
  TCipher_3TDES wide;
  TCipher_3DES narrow;
  wide.Init(key.data(), 24, nullptr);
  narrow.Init(key.data(), 24, nullptr);
  Bytes plain = PatternBytes(24);
  Bytes encoded = plain;
  wide.Encode(encoded.data());
  // The narrow cipher encodes bytes 16 to 23 alone under the same key, and the result must equal
  // that part of the wide block.
  Bytes last(plain.begin() + 16, plain.end());
  narrow.Encode(last.data());
  EXPECT_EQ(Bytes(encoded.begin() + 16, encoded.end()), last);

  Bytes changed = plain;
  // One bit flipped in the first part must change both of the first two parts and leave the third
  // as it was.
  changed[3] ^= 0x01;
  wide.Encode(changed.data());
  EXPECT_NE(Bytes(changed.begin(), changed.begin() + 8), Bytes(encoded.begin(), encoded.begin() + 8));
  EXPECT_NE(Bytes(changed.begin() + 8, changed.begin() + 16), Bytes(encoded.begin() + 8, encoded.begin() + 16));
  EXPECT_EQ(Bytes(changed.begin() + 16, changed.end()), Bytes(encoded.begin() + 16, encoded.end()));

  wide.Decode(encoded.data());
  EXPECT_EQ(encoded, plain);
}

// The 24-byte block composed by hand from single DES: each stage on the
// three parts, the second word of the first part and the first word of the
// second exchanged between stages.
TEST(TripleDES, TheWideBlockIsComposedOfSingleDES) {
  Bytes key = PatternBytes(24);
  TCipher_1DES k1, k2, k3;
  k1.Init(key.data(), 8, nullptr);
  k2.Init(key.data() + 8, 8, nullptr);
  k3.Init(key.data() + 16, 8, nullptr);
  Bytes block = PatternBytes(24);
  // Swaps bytes 4 to 7 with bytes 8 to 11, the second word of the first part and the first word of
  // the second.
  auto exchange = [&block] { std::swap_ranges(block.begin() + 4, block.begin() + 8, block.begin() + 8); };
  // The stages are encode under the first key, decode under the second and encode under the third,
  // with the exchange between stages.
  for (int part = 0; part < 3; ++part) k1.Encode(block.data() + 8 * part);
  exchange();
  for (int part = 0; part < 3; ++part) k2.Decode(block.data() + 8 * part);
  exchange();
  for (int part = 0; part < 3; ++part) k3.Encode(block.data() + 8 * part);
  TCipher_3TDES wide;
  wide.Init(key.data(), 24, nullptr);
  Bytes encoded = PatternBytes(24);
  wide.Encode(encoded.data());
  EXPECT_EQ(ToHex(encoded), ToHex(block));
}

namespace {

// Exposes the Twofish subkeys.
template <typename TTwofish>
class TSubkeyView : public TTwofish {
 public:
  // Reads one 32-bit word of the user area, where the subkeys are kept.
  uint32_t Subkey(int32_t index) const { return this->User()[index]; }
};

}  // namespace

// From the published schedule K[2i] = A + B and K[2i+1] = ROL(A + 2B, 9) the
// words A and B follow; the engine keeps K[2i] and makes K[2i+1] from
// A + (B shr 1).
TEST(Twofish, OddSubkeysUseHalfOfBWhereThePublishedCipherUsesTwice) {
  for (int32_t size : {16, 24, 32}) {
    TSubkeyView<TCipher_Twofish> engine;
    TSubkeyView<TPublishedTwofish> published;
    engine.Init(SampleKey.data(), size, nullptr);
    published.Init(SampleKey.data(), size, nullptr);
    // Twenty pairs cover the first 40 subkey words.
    for (int32_t i = 0; i < 20; ++i) {
      uint32_t sum = published.Subkey(2 * i);
      // Rotating K[2i+1] right by 9 gives A + 2B, and subtracting K[2i] = A + B leaves B; then A =
      // K[2i] - B. All sums wrap modulo 2^32.
      uint32_t b = ROR(published.Subkey(2 * i + 1), 9) - sum;
      uint32_t a = sum - b;
      EXPECT_EQ(engine.Subkey(2 * i), sum) << size << " " << i;
      // With these A and B, the engine's odd subkey must equal ROL(A + (B >> 1), 9).
      EXPECT_EQ(engine.Subkey(2 * i + 1), ROL(a + (b >> 1), 9)) << size << " " << i;
    }
  }
}
