#include "platform/os/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

TEST(Text, CodePageRoundTripsPersian) {
  const std::u16string persian = u"سلام دنیا، گُل و ی ک پ چ ژ گ ۱۲۳";
  const std::u16string mappable = u"سلام دنيا، گُل و ي ک پ چ ژ گ 123";
  std::string ansi = WideToAnsi(mappable);
  EXPECT_EQ(ansi.size(), mappable.size());
  EXPECT_EQ(AnsiToWide(ansi), mappable);
  EXPECT_EQ(static_cast<uint8_t>(WideToAnsi(u"پ")[0]), 0x81);
  // The Persian yeh has no byte of its own: it is written as the Arabic yeh.
  EXPECT_EQ(static_cast<uint8_t>(WideToAnsi(u"ی")[0]), 0xED);
  EXPECT_EQ(static_cast<uint8_t>(WideToAnsi(u"ي")[0]), 0xED);
  // Persian digits have no bytes either: best fit writes the Latin digits.
  EXPECT_EQ(WideToAnsi(persian).substr(persian.size() - 3), "123");
  EXPECT_EQ(WideToAnsi(u"😀"), "?");
}

TEST(Text, EveryByteOfTheCodePageRoundTrips) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += char(byte);
  EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
}

TEST(Text, Utf8RoundTrips) {
  const std::u16string text = u"کتاب 📖";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi("سلام")), "سلام");
}

TEST(Text, CaseMappingKeepsLength) {
  EXPECT_EQ(WideUpper(u"abc Ünï سلام"), u"ABC ÜNÏ سلام");
  EXPECT_EQ(WideLower(u"ABC ÜNÏ سلام"), u"abc ünï سلام");
  // German sharp s has no single-character upper case: it stays.
  EXPECT_EQ(WideUpper(u"ß"), u"ß");
  EXPECT_EQ(AnsiUpper("abc"), "ABC");
  EXPECT_EQ(WideUpper(u""), u"");
}

TEST(Text, PersianWordsSortInAlphabetOrder) {
  const std::vector<std::u16string> ordered = {
      u"آب",    u"اسب",  u"باران", u"پدر",  u"تابستان", u"ثروت", u"جنگل", u"چای",
      u"حافظ",  u"خانه", u"دریا",  u"ذرت",  u"روز",     u"زمین", u"ژاله", u"سیب",
      u"شب",    u"صبح",  u"ضامن",  u"طلا",  u"ظهر",     u"عشق",  u"غذا",  u"فردا",
      u"قلم",   u"کتاب", u"گل",    u"لاله", u"ماه",     u"نان",  u"وطن",  u"هوا",
      u"یار"};
  std::vector<std::u16string> shuffled = ordered;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
  std::sort(shuffled.begin(), shuffled.end(),
            [](const auto& a, const auto& b) { return CompareText(a, b, false) < 0; });
  EXPECT_EQ(shuffled, ordered);
}

TEST(Text, DifferentTextsNeverCompareEqual) {
  // Pairs that a collator alone may call equal: ignorable characters,
  // different code points with one collation weight, different case.
  const std::pair<std::u16string, std::u16string> pairs[] = {
      {u"abc", u"ABC"},       {u"ی", u"ي"},           {u"ک", u"ك"},
      {u"a\u200Cb", u"ab"},   {u"سلام", std::u16string(u"سلام\0", 5)}, {u"e\u0301", u"\u00E9"},
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_NE(CompareText(a, b, false), 0);
    EXPECT_EQ(CompareText(a, b, false), -CompareText(b, a, false));
  }
  EXPECT_EQ(CompareText(u"abc", u"ABC", true), 0);
  EXPECT_NE(CompareText(u"ی", u"ي", true), 0);
  EXPECT_EQ(CompareText(u"", u"", false), 0);
  EXPECT_LT(CompareText(u"", u"a", false), 0);
}

TEST(Text, CaseOnlyDecidesWhenNothingElseDoes) {
  EXPECT_LT(CompareText(u"a", u"B", false), 0);
  EXPECT_LT(CompareText(u"A", u"b", false), 0);
  EXPECT_LT(CompareAnsiText("apple", "Banana", true), 0);
}

TEST(Text, FoldsPersianLetters) {
  EXPECT_EQ(FoldPersianLetters(u"کیک"), u"كيك");
}
