// LIKE over 8-bit text matches characters by their classes, worked out
// once, rather than by asking the collator at every place: checked for
// every pair of bytes, and by random texts and patterns of every script
// and case against a plain reading of the matching rules that asks the
// comparison about every character, on 8-bit and wide text alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "engine/values/ZIXConverts.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"

namespace like_classes_test {

// The rules as written: a pattern of exactly "%" matches whatever is left;
// a used-up text matches only a used-up pattern; '%' tries every start
// that leaves the text at least one character; '_' takes one character;
// an escape takes the next pattern character as a literal (with nothing
// after it, nothing matches); a literal matches one character the
// comparison calls equal to it.
template <typename Char, typename TSame>
bool RuleMatch(std::basic_string_view<Char> text, std::basic_string_view<Char> pattern, Char escape,
               const TSame& same) {
  while (true) {
    if (pattern.size() == 1 && pattern[0] == Char('%')) return true;
    if (pattern.empty()) return text.empty();
    if (text.empty()) return false;
    const Char head = pattern[0];
    if (head == Char('%')) {
      for (size_t start = 0; start < text.size(); ++start)
        if (RuleMatch(text.substr(start), pattern.substr(1), escape, same)) return true;
      return false;
    }
    if (head == Char('_')) {
      text.remove_prefix(1);
      pattern.remove_prefix(1);
      continue;
    }
    if (escape != Char(0) && head == escape) {
      pattern.remove_prefix(1);
      if (pattern.empty()) return false;
    }
    if (!same(text[0], pattern[0])) return false;
    text.remove_prefix(1);
    pattern.remove_prefix(1);
  }
}

template <typename Char>
std::basic_string_view<Char> UpToZero(std::basic_string_view<Char> text) {
  return text.substr(0, text.find(Char(0)));
}

bool AnsiRuleMatch(std::string_view text, std::string_view pattern, char escape, bool ignoreCase) {
  auto same = [ignoreCase](char a, char b) {
    return CompareAnsiText(std::string_view(&a, 1), std::string_view(&b, 1), ignoreCase) == 0;
  };
  return RuleMatch<char>(UpToZero(text), UpToZero(pattern), escape, same);
}

bool WideRuleMatch(std::u16string_view text, std::u16string_view pattern, char16_t escape, bool ignoreCase) {
  auto same = [ignoreCase](char16_t a, char16_t b) {
    return CompareText(std::u16string_view(&a, 1), std::u16string_view(&b, 1), ignoreCase) == 0;
  };
  return RuleMatch<char16_t>(UpToZero(text), UpToZero(pattern), escape, same);
}

// Characters of every script a text may hold, in both cases where they
// have them: Persian and Arabic letters and their look-alikes, marks,
// the tatweel and the zero-width non-joiner, Latin letters with accents,
// digits of three scripts, control characters the collator ignores,
// punctuation, the wildcards and the escape, and characters the code page
// lacks.
const std::u16string Characters =
    u"abcxyzABCXYZ\u00E9\u00C9\u00E0\u00C0\u00E7\u00C7\u00EB\u00F4\u0153\u0152\u00DF"
    u"\u0627\u0622\u0623\u0625\u0628\u067E\u062A\u0686\u0698\u06AF\u06A9\u0643\u06CC\u064A\u0649\u0626\u0647\u0629"
    u"\u064B\u064E\u0650\u0651\u0652\u0640\u200C\u200D"
    u"0159\u06F0\u06F5\u0660\u0665"
    u"\u0001\u0002\u0009\u000A\u001F\u007F .,-'\u060C%_!\\"
    u"\u0410\u0430\u03A3\u4E00";

// A text or pattern drawn from the characters above, or now and then a
// byte of any value (8-bit) or a zero, where a text ends. Patterns keep
// at most three '%', so that the plain rules' search stays short.
struct TDraw {
  std::mt19937& Random;

  char16_t Character(bool anyUnit) {
    if (anyUnit && Random() % 8 == 0) return char16_t(1 + Random() % 0xFFFE);
    if (Random() % 60 == 0) return 0;
    return Characters[Random() % Characters.size()];
  }

  std::u16string Text(size_t maxLength, bool anyUnit) {
    std::u16string text;
    const size_t length = Random() % (maxLength + 1);
    int32_t runs = 0;
    for (size_t i = 0; i < length; ++i) {
      char16_t c = Character(anyUnit);
      if (c == u'%' && ++runs > 3) c = u'_';
      text += c;
    }
    return text;
  }

  // A pattern that often matches: a piece of the text, its letters' case
  // changed at random, some of its characters made wildcards.
  std::u16string PatternFrom(std::u16string_view text) {
    const size_t start = text.empty() ? 0 : Random() % text.size();
    std::u16string piece(text.substr(start, Random() % 5));
    for (char16_t& c : piece) {
      if (Random() % 3 == 0) c = Random() % 2 ? char16_t(WideUpper(std::u16string(1, c))[0])
                                              : char16_t(WideLower(std::u16string(1, c))[0]);
      if (Random() % 6 == 0) c = u'_';
    }
    switch (Random() % 4) {
      case 0: return u"%" + piece + u"%";
      case 1: return u"%" + piece;
      case 2: return piece + u"%";
      default: return piece;
    }
  }
};

// 8-bit text as the code page writes a wide text, or bytes of any value.
std::string AnsiOf(std::u16string_view text, bool anyByte, std::mt19937& random) {
  if (!anyByte) return WideToAnsi(text);
  std::string bytes;
  for (char16_t c : text) bytes += c < 0x80 ? char(c) : char(0x80 + random() % 0x80);
  return bytes;
}

}  // namespace like_classes_test

using namespace like_classes_test;

TEST(LikeClasses, TwoBytesShareAClassExactlyWhenTheComparisonCallsThemEqual) {
  for (bool ignoreCase : {false, true}) {
    const TAnsiLikeClasses& classes = AnsiLikeClasses(ignoreCase);
    int32_t shared = 0;
    for (int32_t a = 1; a < 256; ++a) {
      for (int32_t b = 1; b < 256; ++b) {
        const char ca = char(a), cb = char(b);
        const bool equal = CompareAnsiText(std::string_view(&ca, 1), std::string_view(&cb, 1), ignoreCase) == 0;
        ASSERT_EQ(classes.Of(ca) == classes.Of(cb), equal) << a << " " << b << " ignoreCase " << ignoreCase;
        shared += a != b && equal;
      }
    }
    // Case makes the letters' classes, and nothing else does.
    EXPECT_EQ(classes.Identity, shared == 0);
    if (ignoreCase) {
      EXPECT_GE(shared, 2 * 26);
    }
  }
}

// ZIX_LIKE_CASES sets the number of texts matched (each against a pattern
// kept for a few texts, as a filter keeps one) and ZIX_LIKE_SEED the seed;
// a difference names both, the case's number, the text and the pattern.
TEST(LikeClasses, MatchingAgreesWithTheRulesOnTextsOfEveryScript) {
  const uint32_t seed = uint32_t(RandomRunLength("ZIX_LIKE_SEED", 9401, 9401));
  const int32_t cases = RandomRunLength("ZIX_LIKE_CASES", 20000, 5000);
  std::mt19937 random(seed);
  TDraw draw{random};
  int32_t matched = 0, done = 0;
  while (done < cases) {
    const std::u16string seedText = draw.Text(14, false);
    const std::u16string pattern = random() % 3 == 0 ? draw.Text(8, false) : draw.PatternFrom(seedText);
    const bool escaped = random() % 3 == 0;
    const bool ignoreCase = random() % 2 == 0;
    const char16_t escape = escaped ? (random() % 2 ? u'!' : u'\\') : u'\0';
    const std::string ansiPattern = WideToAnsi(pattern);
    const TZIXLikePattern<char16_t> wide(pattern, escaped, escape, ignoreCase);
    const TZIXLikePattern<char> ansi(ansiPattern, escaped, char(escape), ignoreCase);
    for (int32_t n = 0; n < 8 && done < cases; ++n, ++done) {
      const bool anyUnit = n % 4 == 3;
      const std::u16string text = n == 0 ? seedText : draw.Text(14, anyUnit);
      const std::string ansiText = AnsiOf(text, anyUnit, random);
      const bool wideExpected = WideRuleMatch(text, pattern, escape, ignoreCase);
      const bool ansiExpected = AnsiRuleMatch(ansiText, ansiPattern, char(escape), ignoreCase);
      matched += wideExpected + ansiExpected;
      const std::string where = "seed " + std::to_string(seed) + " case " + std::to_string(done) +
                                " ignoreCase " + std::to_string(ignoreCase) + " escape " +
                                std::to_string(int(escape)) + ": text \"" + WideToUtf8(text) + "\" pattern \"" +
                                WideToUtf8(pattern) + "\"";
      ASSERT_EQ(wide.Matches(text), wideExpected) << "wide, " << where;
      ASSERT_EQ(ansi.Matches(ansiText), ansiExpected) << "8-bit, " << where << " (8-bit text \""
                                                      << AnsiToUtf8(ansiText) << "\")";
    }
  }
  // Enough of both answers that neither a matcher saying yes nor one
  // saying no could pass.
  EXPECT_GT(matched, cases / 5);
  EXPECT_LT(matched, 2 * cases - cases / 5);
  std::printf("LIKE cases: %d (seed %u), %d matches of %d\n", done, seed, matched, 2 * done);
}
