// The small cipher routines and the Base64 format.
#include "engine/storage/ZIXDecUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Both helpers pass the explicit byte length, so embedded zero bytes are kept.
std::string Encode(const std::string& bytes) {
  return TStringFormat_MIME64::StrTo(bytes.data(), int32_t(bytes.size()));
}
std::string Decode(const std::string& text) { return TStringFormat_MIME64::ToStr(text.data(), int32_t(text.size())); }

}  // namespace

TEST(DecUtil, MemCompareGivesTheDifferenceOfTheFirstUnequalBytes) {
  const uint8_t a[] = {1, 2, 0xF0, 4};
  const uint8_t b[] = {1, 2, 0x10, 9};
  EXPECT_EQ(MemCompare(a, a, 4), 0);
  // The result is the signed difference of the first unequal bytes, here 0xF0 - 0x10 = 224; a
  // length of 2 covers only the equal prefix.
  EXPECT_EQ(MemCompare(a, b, 4), 0xF0 - 0x10);
  EXPECT_EQ(MemCompare(b, a, 4), 0x10 - 0xF0);
  EXPECT_EQ(MemCompare(a, b, 2), 0);
}

TEST(DecUtil, XORBuffersAndRotations) {
  uint8_t a[] = {0x0F, 0xF0, 0xAA};
  const uint8_t b[] = {0xFF, 0xFF, 0x0F};
  // Source and output are the same buffer, so the XOR is done in place.
  XORBuffers(a, b, 3, a);
  EXPECT_EQ(a[0], 0xF0);
  EXPECT_EQ(a[1], 0x0F);
  // 0xAA XOR 0x0F gives 0xA5.
  EXPECT_EQ(a[2], 0xA5);
  // Rotating by one carries the top bit around to bit 0 and the low bit around to bit 31.
  EXPECT_EQ(ROL(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(ROR(0x80000001u, 1), 0xC0000000u);
  EXPECT_EQ(SwapInteger(0x01020304u), 0x04030201u);
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
  // Little-endian loading takes the first byte as the lowest one.
  EXPECT_EQ(LoadLE32(bytes), 0x04030201u);
  EXPECT_EQ(LoadBE32(bytes), 0x01020304u);
}

TEST(DecUtil, WipeBufferFillsWithTheValue) {
  uint8_t data[5] = {1, 2, 3, 4, 5};
  // Only the first 4 bytes are filled, and the fifth keeps its value.
  WipeBuffer(data, 4, 0xAA);
  EXPECT_EQ(data[0], 0xAA);
  EXPECT_EQ(data[3], 0xAA);
  EXPECT_EQ(data[4], 5);
}

TEST(Base64, EncodesWithPadsAndRoundTrips) {
  // One leftover byte gets two pads, two get one pad, and a whole group of three gets none.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"a", "YQ=="},         {"ab", "YWI="},   {"abc", "YWJj"},
      {"abcd", "YWJjZA=="}, {"\xFF\xFE\xFD", "//79"}, {"Man", "TWFu"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Encode(bytes), text);
    EXPECT_EQ(Decode(text), bytes) << text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  // Prefixes of 0, 37, 74 and so on up to 222 bytes cover every byte value, and even long output
  // has no line breaks.
  for (size_t length = 0; length <= all.size(); length += 37) {
    std::string part = all.substr(0, length);
    std::string text = Encode(part);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(Decode(text), part) << length;
  }
}

TEST(Base64, NegativeLengthStopsAtTheFirstZeroAndMissingInputIsEmpty) {
  // A length of -1 reads up to the first zero, so only "abc" is encoded or decoded.
  EXPECT_EQ(TStringFormat_MIME64::StrTo("abc\0def", -1), "YWJj");
  EXPECT_EQ(TStringFormat_MIME64::ToStr("YWJj\0ZGVm", -1), "abc");
  // Null input gives an empty result whatever the length.
  EXPECT_EQ(TStringFormat_MIME64::StrTo(nullptr, 5), "");
  EXPECT_EQ(TStringFormat_MIME64::ToStr(nullptr, -1), "");
  EXPECT_EQ(TStringFormat_MIME64::Name(), "MIME Base 64");
  EXPECT_EQ(TStringFormat_MIME64::Format(), fmtMIME64);
}

// Letters outside the alphabet are skipped but still count in the padded
// length, so they can add trailing bytes; missing pads are supplied.
TEST(Base64, KeepsTheEngineReadingOfIrregularText) {
  EXPECT_EQ(Decode("YQ"), "a");
  // The skipped CR and LF add a trailing zero byte, while a lone LF at the end or in the middle
  // adds none.
  EXPECT_EQ(Decode("YWJj\r\n"), std::string("abc\0", 4));
  EXPECT_EQ(Decode("YWJj\n"), "abc");
  EXPECT_EQ(Decode("YW\nJj"), "abc");
  // With extra pads, the expected result is empty rather than "a".
  EXPECT_EQ(Decode("YQ======"), "");
}
