#include <gtest/gtest.h>

#include "platform/os/Text.h"
#include "versebook/VerseText.h"

using versebook::DelErab;
using versebook::FoldLetters;

namespace {

struct TextCase {
  const char* name;
  std::u16string input;
  std::u16string expected;
};

std::string Hex(const std::u16string& text) {
  std::string out;
  char buffer[8];
  for (char16_t c : text) {
    snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(c));
    out += buffer;
  }
  return out;
}

template <size_t N>
void ExpectCases(std::u16string (*spell)(std::u16string_view), const TextCase (&cases)[N]) {
  for (const TextCase& c : cases) {
    EXPECT_EQ(Hex(spell(c.input)), Hex(c.expected)) << c.name;
  }
}

}  // namespace

TEST(FoldLetters, ReplacesOnlyTheTwoLetters) {
  const TextCase cases[] = {
      {"empty", u"", u""},
      {"Persian yeh to Arabic yeh", u"\u06CC", u"\u064A"},
      {"Arabic kaf to keheh", u"\u0643", u"\u06A9"},
      {"stored forms stay", u"\u064A\u06A9", u"\u064A\u06A9"},
      {"Arabic yeh and alef maksura stay", u"\u064A\u0649", u"\u064A\u0649"},
      {"in a word with marks", u"\u0643\u064E\u0631\u0650\u06CC\u0645", u"\u06A9\u064E\u0631\u0650\u064A\u0645"},
      {"Latin and digits pass", u"Abc 123 '", u"Abc 123 '"},
      {"every occurrence", u"\u06CC\u0643\u06CC\u0643", u"\u064A\u06A9\u064A\u06A9"},
  };
  ExpectCases(FoldLetters, cases);
}

TEST(DelErab, RemovesMarksAndSignsAndMendsLetters) {
  const TextCase cases[] = {
      {"empty", u"", u""},
      {"the six diacritics of the search", u"\u0628\u0652\u064E\u0650\u064F\u0651\u064C", u"\u0628"},
      {"tanween and maddah", u"\u0627\u064B\u064D\u0653\u0654\u0655", u"\u0627"},
      {"superscript alef is a mark", u"\u0645\u0670\u0644", u"\u0645\u0644"},
      {"tatweel", u"\u0628\u0640\u0628", u"\u0628\u0628"},
      {"small waw and yeh are signs", u"\u0647\u06E5\u0647\u06E6", u"\u0647\u0647"},
      {"alef wasla to alef", u"\u0671\u0644\u0644\u0651\u064E\u0647\u0650", u"\u0627\u0644\u0644\u0647"},
      {"alef maksura to yeh", u"\u0639\u064E\u0644\u064E\u0649\u0670", u"\u0639\u0644\u064A"},
      {"prostration sign and its blank", u"\u0648\u0646 \u06E9", u"\u0648\u0646"},
      {"quarter sign between words", u"\u0627 \u06DE \u0628", u"\u0627 \u0628"},
      {"thin space and runs collapse", u"\u0627\u2009\u2009 \u0628", u"\u0627 \u0628"},
      {"blanks at the ends go", u"  \u0627  ", u"\u0627"},
      {"letters and Latin stay", u"\u06A9\u064A abc", u"\u06A9\u064A abc"},
      {"zero-width non-joiner stays", u"\u0645\u06CC\u200C\u0634", u"\u0645\u06CC\u200C\u0634"},
      {"a supplementary character passes whole", u"\u0627\U0001F600", u"\u0627\U0001F600"},
      {"a lone surrogate passes", std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xD800))},
  };
  ExpectCases(DelErab, cases);
}

TEST(DelErab, FirstVerseOfTheOpening) {
  // The opening formula as the stored text spells it, and its plain copy.
  const std::u16string verse = Utf8ToWide(
      "\xD8\xA8\xD9\x90\xD8\xB3\xDB\xA1\xD9\x85\xD9\x90 \xD9\xB1\xD9\x84\xD9\x84\xD9\x91\xD9\x8E"
      "\xD9\x87\xD9\x90");
  EXPECT_EQ(WideToUtf8(DelErab(verse)),
            "\xD8\xA8\xD8\xB3\xD9\x85 \xD8\xA7\xD9\x84\xD9\x84\xD9\x87");
}

TEST(DelErab, IsIdempotentAndCommutesWithFolding) {
  const std::u16string text = u"\u0643\u064E\u0630\u0670\u0644\u0650\u0643\u064E \u06CC\u064E\u0649\u0671";
  const std::u16string once = DelErab(FoldLetters(text));
  EXPECT_EQ(DelErab(once), once);
  EXPECT_EQ(FoldLetters(DelErab(text)), once);
  EXPECT_EQ(FoldLetters(once), once);
}
