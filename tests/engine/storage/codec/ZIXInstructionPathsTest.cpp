// AES and the checksum each have a portable way and ways through the
// processor's instructions, the widest chosen where the processor has it.
// Every way must give the portable way's bytes: here each is forced in turn
// and compared on random data of every size around its steps. A processor
// without the wide instructions still checks the others; only the wide
// way's comparison is skipped there, with the reason.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/storage/codec/ZIXCipher.h"
#include "engine/storage/codec/ZIXCompression.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class TPath { Instructions, WideInstructions };

std::string PathName(const testing::TestParamInfo<TPath>& info) {
  return info.param == TPath::Instructions ? "Instructions" : "WideInstructions";
}

// Forces a way for a scope, the 128-bit instructions allowed or not and
// the wide ones allowed or not, and puts the settings back.
template <bool (*AllowInstructions)(bool), bool (*AllowWide)(bool)>
class TWay {
 public:
  explicit TWay(bool instructions, bool wide = false)
      : FInstructions(AllowInstructions(instructions)), FWide(AllowWide(wide)) {}
  ~TWay() {
    AllowInstructions(FInstructions);
    AllowWide(FWide);
  }

 private:
  bool FInstructions;
  bool FWide;
};

using TAESWay = TWay<AllowAESInstructions, AllowWideAESInstructions>;
using TCRCWay = TWay<AllowCRCInstructions, AllowWideCRCInstructions>;

Bytes RandomBytes(std::mt19937& random, size_t size) {
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

constexpr const char* NoWideAES =
    "this processor (or its system, or valgrind) has no VAES over 512-bit registers; the Instructions case "
    "compares the portable and 128-bit ways";
constexpr const char* NoWideCRC =
    "this processor (or its system, or valgrind) has no VPCLMULQDQ over 512-bit registers; the Instructions "
    "case compares the portable and 128-bit ways";

class InstructionPaths : public testing::TestWithParam<TPath> {
 protected:
  bool Wide() const { return GetParam() == TPath::WideInstructions; }
};

// AES keys of each length, each ciphers its own number of rounds.
constexpr int32_t KeySizes[] = {16, 24, 32};
// Blocks per chain: one, a few, and a page's worth.
constexpr int32_t ChainBlocks[] = {1, 3, 255};

}  // namespace

// Up to sixteen chains side by side, four to a wide register or eight to
// the 128-bit lanes: every number of chains, each with its own register,
// comes out with the blocks and registers of the tables one chain at a time.
TEST_P(InstructionPaths, AESChainsSideBySideGiveTheTablesBlocks) {
  if (Wide() && !ProcessorHasWideAESInstructions()) GTEST_SKIP() << NoWideAES;
  std::mt19937 random(1512);
  for (int32_t keySize : KeySizes)
    for (int32_t blocks : ChainBlocks)
      for (int32_t chains = 1; chains <= TCipher::SideBySideChains; ++chains) {
        TCipher_Rijndael cipher;
        const Bytes key = RandomBytes(random, size_t(keySize));
        cipher.Init(key.data(), keySize, nullptr);
        std::vector<Bytes> plain;
        for (int32_t chain = 0; chain < chains; ++chain) plain.push_back(RandomBytes(random, size_t(16 * blocks)));
        const Bytes registers = RandomBytes(random, size_t(16 * chains));
        std::vector<Bytes> expected = plain;
        Bytes expectedRegisters = registers;
        {
          TAESWay tables(false);
          for (int32_t chain = 0; chain < chains; ++chain)
            cipher.EncodeChainedBlocks(expected[chain].data(), expected[chain].data(), blocks,
                                       expectedRegisters.data() + 16 * chain);
        }
        std::vector<Bytes> encoded = plain;
        std::vector<uint8_t*> areas;
        for (Bytes& area : encoded) areas.push_back(area.data());
        Bytes encodedRegisters = registers;
        {
          TAESWay way(true, Wide());
          cipher.EncodeChainsSideBySide(areas.data(), chains, blocks, encodedRegisters.data());
        }
        const std::string where = std::to_string(keySize) + "-byte key, " + std::to_string(chains) + " chains of " +
                                  std::to_string(blocks) + " blocks";
        ASSERT_EQ(encoded, expected) << where;
        ASSERT_EQ(encodedRegisters, expectedRegisters) << where;
      }
}

// Messages of a write run, more than one group of chains and a tail
// shorter than a block: each as the tables encode it alone.
TEST_P(InstructionPaths, AESMessagesTogetherGiveTheTablesBlocks) {
  if (Wide() && !ProcessorHasWideAESInstructions()) GTEST_SKIP() << NoWideAES;
  std::mt19937 random(2207);
  TCipher_Rijndael cipher;
  cipher.InitKey("messages side by side", nullptr);
  for (int32_t count : {17, 19, 20, 23, 24, 31, 32, 35})
    for (int32_t size : {4080, 4087}) {
      std::vector<Bytes> expected;
      for (int32_t n = 0; n < count; ++n) expected.push_back(RandomBytes(random, size_t(size)));
      std::vector<Bytes> together = expected;
      {
        TAESWay tables(false);
        for (Bytes& message : expected) cipher.EncodeMessage(message.data(), size);
      }
      std::vector<uint8_t*> areas;
      for (Bytes& message : together) areas.push_back(message.data());
      {
        TAESWay way(true, Wide());
        cipher.EncodeMessages(areas.data(), count, size);
      }
      ASSERT_EQ(together, expected) << count << " messages of " << size << " bytes";
    }
}

// A chain decoded sixteen blocks a step in wide registers, the rest by the
// 128-bit instructions, in place or into another buffer: every length
// around the steps gives the tables' plain text and register.
TEST_P(InstructionPaths, AESChainDecodesAsTheTables) {
  if (Wide() && !ProcessorHasWideAESInstructions()) GTEST_SKIP() << NoWideAES;
  std::mt19937 random(3001);
  for (int32_t keySize : KeySizes)
    for (int32_t blocks = 0; blocks <= 70; ++blocks) {
      TCipher_Rijndael cipher;
      const Bytes key = RandomBytes(random, size_t(keySize));
      cipher.Init(key.data(), keySize, nullptr);
      const Bytes cipherText = RandomBytes(random, size_t(16 * blocks));
      const Bytes start = RandomBytes(random, 16);
      Bytes expected = cipherText, expectedRegister = start;
      {
        TAESWay tables(false);
        cipher.DecodeChainedBlocks(expected.data(), expected.data(), blocks, expectedRegister.data());
      }
      TAESWay way(true, Wide());
      const std::string where = std::to_string(keySize) + "-byte key, " + std::to_string(blocks) + " blocks";
      Bytes inPlace = cipherText, inPlaceRegister = start;
      cipher.DecodeChainedBlocks(inPlace.data(), inPlace.data(), blocks, inPlaceRegister.data());
      ASSERT_EQ(inPlace, expected) << where << " in place";
      ASSERT_EQ(inPlaceRegister, expectedRegister) << where << " in place";
      Bytes apart(cipherText.size()), apartRegister = start;
      cipher.DecodeChainedBlocks(cipherText.data(), apart.data(), blocks, apartRegister.data());
      ASSERT_EQ(apart, expected) << where << " apart";
      ASSERT_EQ(apartRegister, expectedRegister) << where << " apart";
    }
}

// The checksum folds 256 bytes a step in wide registers, then 64 and 16
// in 128-bit ones, the table taking the last bytes: every length up to
// past three wide steps, and page sizes, at every misalignment of a wide
// load, give the table's CRC.
TEST_P(InstructionPaths, CRCFoldsAsTheTable) {
  if (Wide() && !ProcessorCanFoldCRCWide()) GTEST_SKIP() << NoWideCRC;
  std::mt19937 random(4242);
  const Bytes data = RandomBytes(random, 4200);
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 800; ++length) lengths.push_back(length);
  for (size_t length : {1023, 1024, 1025, 4080, 4095, 4096, 4097, 4135}) lengths.push_back(length);
  for (size_t offset = 0; offset < 64; ++offset)
    for (size_t length : lengths)
      for (uint32_t start : {0u, 0x89ABCDEFu}) {
        uint32_t expected, folded;
        {
          TCRCWay table(false);
          expected = CRC32(start, data.data() + offset, uint32_t(length));
        }
        {
          TCRCWay way(true, Wide());
          folded = CRC32(start, data.data() + offset, uint32_t(length));
        }
        ASSERT_EQ(folded, expected) << "offset " << offset << " length " << length << " start " << start;
      }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, InstructionPaths, testing::Values(TPath::Instructions, TPath::WideInstructions),
                         PathName);
