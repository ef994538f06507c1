// A literal character of a LIKE pattern matches a text's character exactly
// when the locale comparison calls the two equal: checked pair by pair
// over letters of both cases, Persian and Arabic letters, marks and
// compatibility forms, with and without letter case.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/values/ZIXConverts.h"
#include "platform/os/Text.h"

namespace like_character_test {

// Characters a collator might take for one another: cases, accents,
// Arabic and Persian letter pairs, marks, presentation and fullwidth forms.
const std::u16string Characters =
    u"aAbBzZ\u00E9\u00C9e\u0065\u0301\u00DF\u1E9E\u0130\u0131iI"
    u"\u064A\u06CC\u0649\u0643\u06A9\u0627\u0671\u0622\u0623\u0625"
    u"\u064B\u064E\u0650\u0651\u0670\u06E1\u0640\uFEF3\uFB8E\uFF21\u0661\u06F1 %_";

}  // namespace like_character_test

using namespace like_character_test;

TEST(LikeCharacter, ALiteralMatchesExactlyWhatTheComparisonCallsEqual) {
  for (bool ignoreCase : {false, true})
    for (char16_t text : Characters)
      for (char16_t literal : Characters) {
        if (literal == u'%' || literal == u'_') continue;
        const std::u16string a(1, text), b(1, literal);
        EXPECT_EQ(IsWideStrMatchPattern(a, b, false, 0, ignoreCase), CompareText(a, b, ignoreCase) == 0)
            << std::hex << unsigned(text) << " " << unsigned(literal) << " ignoreCase " << ignoreCase;
      }
}

TEST(LikeCharacter, TextAnywhereIsASubstringSearch) {
  // "%needle%" with letter case holds exactly when the text contains the
  // needle; with the case ignored the general matcher answers. A text
  // stops at its first zero character.
  const std::u16string alphabet = u"aAb\u064A\u06A9\u064E%_";
  const std::u16string textAlphabet = alphabet + std::u16string(1, u'\0');
  std::mt19937 random(43);
  auto draw = [&](size_t length, const std::u16string& from) {
    std::u16string text;
    for (size_t n = 0; n < length; ++n) text += from[random() % from.size()];
    return text;
  };
  auto upToZero = [](const std::u16string& text) { return text.substr(0, text.find(u'\0')); };
  for (int32_t round = 0; round < 3000; ++round) {
    const std::u16string text = draw(random() % 12, round % 2 == 0 ? alphabet : textAlphabet);
    const std::u16string needle = draw(1 + random() % 3, alphabet);
    std::u16string escaped;
    for (char16_t c : needle) {
      if (c == u'%' || c == u'_') escaped += u'\\';
      escaped += c;
    }
    const std::u16string pattern = u"%" + escaped + u"%";
    EXPECT_EQ(IsWideStrMatchPattern(text, pattern, true, u'\\', false),
              upToZero(text).find(needle) != std::u16string::npos)
        << round;
    std::u16string upperText = text, upperNeedle = needle;
    for (char16_t& c : upperText) c = c == u'a' ? u'A' : c;
    for (char16_t& c : upperNeedle) c = c == u'a' ? u'A' : c;
    EXPECT_EQ(IsWideStrMatchPattern(text, pattern, true, u'\\', true),
              upToZero(upperText).find(upperNeedle) != std::u16string::npos)
        << round;
  }
  EXPECT_TRUE(IsWideStrMatchPattern(u"x%y", u"%\\%%", true, u'\\', false));
  EXPECT_FALSE(IsWideStrMatchPattern(u"xy", u"%\\%%", true, u'\\', false));
  // A text stops at a zero character, as everywhere else.
  EXPECT_FALSE(IsWideStrMatchPattern(std::u16string(u"a\0b", 3), u"%b%", false, 0, false));
}
