// The Base64 text format.
#include "engine/values/ZIXBase64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// The explicit length keeps zero bytes inside the input.
std::string Encode(const std::string& bytes) {
  return TStringFormat_MIME64::StrTo(bytes.data(), int32_t(bytes.size()));
}
std::string Decode(const std::string& text) { return TStringFormat_MIME64::ToStr(text.data(), int32_t(text.size())); }

}  // namespace

TEST(Base64, EncodesWithPadsAndRoundTrips) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"a", "YQ=="},         {"ab", "YWI="},   {"abc", "YWJj"},
      {"abcd", "YWJjZA=="}, {"\xFF\xFE\xFD", "//79"}, {"Man", "TWFu"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Encode(bytes), text);
    EXPECT_EQ(Decode(text), bytes) << text;
  }
  // All 256 byte values, taken in prefixes of 0, 37, 74 … 222 bytes, so the length takes every
  // remainder mod 3. Encoded text never contains a line break.
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  for (size_t length = 0; length <= all.size(); length += 37) {
    std::string part = all.substr(0, length);
    std::string text = Encode(part);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(Decode(text), part) << length;
  }
}

// A negative length ends the input at its first zero byte. A null pointer gives empty text
// whatever the length.
TEST(Base64, NegativeLengthStopsAtTheFirstZeroAndMissingInputIsEmpty) {
  EXPECT_EQ(TStringFormat_MIME64::StrTo("abc\0def", -1), "YWJj");
  EXPECT_EQ(TStringFormat_MIME64::ToStr("YWJj\0ZGVm", -1), "abc");
  EXPECT_EQ(TStringFormat_MIME64::StrTo(nullptr, 5), "");
  EXPECT_EQ(TStringFormat_MIME64::ToStr(nullptr, -1), "");
  EXPECT_EQ(TStringFormat_MIME64::Name(), "MIME Base 64");
  EXPECT_EQ(TStringFormat_MIME64::Format(), fmtMIME64);
}

// Letters outside the alphabet are skipped but still count in the padded
// length, so they can add trailing bytes; missing pads are supplied.
TEST(Base64, KeepsTheEngineReadingOfIrregularText) {
  // "YQ" lacks its two pads and still decodes to "a".
  EXPECT_EQ(Decode("YQ"), "a");
  EXPECT_EQ(Decode("YWJj\r\n"), std::string("abc\0", 4));
  EXPECT_EQ(Decode("YWJj\n"), "abc");
  EXPECT_EQ(Decode("YW\nJj"), "abc");
  // Surplus pads after a full pad group decode to nothing.
  EXPECT_EQ(Decode("YQ======"), "");
}
