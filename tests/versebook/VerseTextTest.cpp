/*
 * Checks the verse-text helpers one input at a time: FoldLetters swaps two letters, DelErab strips
 * marks and rewrites the Quran's spelling as everyday spelling, QuranMarkSpellings turns typed
 * marks into the stored ones, and FindTypedText finds what to select. Results are compared as
 * strings of hex code units, so a failure shows exactly which UTF-16 unit differs. The idempotence
 * test also checks that folding and DelErab give the same result in either order.
 */
#include <gtest/gtest.h>

#include "platform/os/Text.h"
#include "versebook/VerseText.h"

using versebook::DelErab;
using versebook::FoldLetters;
using versebook::QuranMarkSpellings;

namespace {

// One input and its expected output, named so that a failing case can be identified.
struct TextCase {
  const char* name;
  std::u16string input;
  std::u16string expected;
};

// Writes each UTF-16 code unit as four hex digits and a space, so "ab" gives "0061 0062 ". The
// 8-byte buffer fits the five characters plus the terminator. A surrogate pair prints as two
// units.
std::string Hex(const std::u16string& text) {
  std::string out;
  char buffer[8];
  for (char16_t c : text) {
    snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(c));
    out += buffer;
  }
  return out;
}

// N is deduced from the array reference. The function is taken as a pointer from string_view to
// u16string, which FoldLetters and DelErab both fit.
template <size_t N>
void ExpectCases(std::u16string (*spell)(std::u16string_view), const TextCase (&cases)[N]) {
  for (const TextCase& c : cases) {
    EXPECT_EQ(Hex(spell(c.input)), Hex(c.expected)) << c.name;
  }
}

}  // namespace

TEST(FoldLetters, ReplacesOnlyTheTwoLetters) {
  // FoldLetters changes only those two letters, and every occurrence of them. The yeh and alef
  // maksura forms already stored, marks, Latin, digits and quotes all pass through.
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
  // DelErab removes the marks listed here, the tatweel, and the sajda and quarter signs together
  // with their blank. It turns alef wasla into alef, collapses runs of blanks, and trims the ends.
  // The last two cases show that it works unit by unit without breaking a surrogate pair or
  // dropping a lone surrogate.
  const TextCase cases[] = {
      {"empty", u"", u""},
      {"the six diacritics of the search", u"\u0628\u0652\u064E\u0650\u064F\u0651\u064C", u"\u0628"},
      {"tanween and maddah", u"\u0627\u064B\u064D\u0653\u0654\u0655", u"\u0627"},
      {"tatweel", u"\u0628\u0640\u0628", u"\u0628\u0628"},
      {"alef wasla to alef", u"\u0671\u0644\u0644\u0651\u064E\u0647\u0650", u"\u0627\u0644\u0644\u0647"},
      {"final alef maksura under a dagger alef to yeh", u"\u0639\u064E\u0644\u064E\u0649\u0670",
       u"\u0639\u0644\u064A"},
      {"prostration sign and its blank", u"\u0648\u0646 \u06E9", u"\u0648\u0646"},
      {"quarter sign between words", u"\u0627 \u06DE \u0628", u"\u0627 \u0628"},
      {"thin space and runs collapse", u"\u0627\u2009\u2009 \u0628", u"\u0627 \u0628"},
      {"blanks at the ends go", u"  \u0627  ", u"\u0627"},
      {"letters and Latin stay", u"\u06A9\u064A abc", u"\u06A9\u064A abc"},
      {"zero-width non-joiner stays", u"\u0645\u06CC\u200C\u0634", u"\u0645\u064A\u200C\u0634"},
      {"a supplementary character passes whole", u"\u0627\U0001F600", u"\u0627\U0001F600"},
      {"a lone surrogate passes", std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xD800))},
  };
  ExpectCases(DelErab, cases);
}

// Each rule of the everyday spelling, on words of the Quran's text as it
// is stored and as a reader types them.
TEST(DelErab, WritesTheQuransSpellingAsEverydaySpelling) {
  // Each case is one spelling rule applied to a whole word. In the output every dagger alef
  // becomes a full alef or is dropped, and every small letter or lone hamza becomes the full
  // letter it stands for.
  const TextCase cases[] = {
      {"dagger alef to alef (the worlds)", u"\u0671\u0644\u06E1\u0639\u064E\u0670\u0644\u064E\u0645\u0650\u064A\u0646\u064E",
       u"\u0627\u0644\u0639\u0627\u0644\u0645\u064A\u0646"},
      {"waw carrying the dagger alef (prayer)", u"\u0671\u0644\u0635\u0651\u064E\u0644\u064E\u0648\u0670\u0629\u064E",
       u"\u0627\u0644\u0635\u0644\u0627\u0629"},
      {"a voweled waw before the dagger alef stays (heavens)",
       u"\u0671\u0644\u0633\u0651\u064E\u0645\u064E\u0670\u0648\u064E\u0670\u062A\u0650",
       u"\u0627\u0644\u0633\u0645\u0627\u0648\u0627\u062A"},
      {"carried dagger alef before alef is not doubled (usury)",
       u"\u0671\u0644\u0631\u0651\u0650\u0628\u064E\u0648\u0670\u0627\u0652", u"\u0627\u0644\u0631\u0628\u0627"},
      {"medial alef maksura under a dagger alef to alef (Torah)",
       u"\u0671\u0644\u062A\u0651\u064E\u0648\u06E1\u0631\u064E\u0649\u0670\u0629\u064E",
       u"\u0627\u0644\u062A\u0648\u0631\u0627\u0629"},
      {"small high yeh after a medial heh (Abraham)",
       u"\u0625\u0650\u0628\u06E1\u0631\u064E\u0670\u0647\u0650\u0640\u06E7\u0645\u064E",
       u"\u0627\u0628\u0631\u0627\u0647\u064A\u0645"},
      {"small waw as waw (David)", u"\u062F\u064E\u0627\u0648\u064F\u06E5\u062F\u064E",
       u"\u062F\u0627\u0648\u0648\u062F"},
      {"a pronoun's lengthening goes", u"\u0644\u064E\u0647\u064F\u06E5 \u0628\u0650\u0647\u0650\u06E6",
       u"\u0644\u0647 \u0628\u0647"},
      {"lone hamza before alef (Quran)", u"\u0671\u0644\u06E1\u0642\u064F\u0631\u06E1\u0621\u064E\u0627\u0646\u064E",
       u"\u0627\u0644\u0642\u0631\u0627\u0646"},
      {"madda alef as typed", u"\u0627\u0644\u0642\u0631\u0622\u0646", u"\u0627\u0644\u0642\u0631\u0627\u0646"},
      {"lone hamza before yeh sits on yeh (Israel)",
       u"\u0625\u0650\u0633\u06E1\u0631\u064E\u0670\u0653\u0621\u0650\u064A\u0644\u064E",
       u"\u0627\u0633\u0631\u0627\u0626\u064A\u0644"},
      {"hamza on the tatweel after yeh (thing)", u"\u0634\u064E\u064A\u06E1\u0640\u064B\u0654\u0627",
       u"\u0634\u064A\u0626\u0627"},
      {"hamza on the tatweel sits on alef (they ask)",
       u"\u064A\u064E\u0633\u06E1\u0640\u064E\u0654\u0644\u064F\u0648\u0646\u064E",
       u"\u064A\u0633\u0627\u0644\u0648\u0646"},
      {"a final lone hamza stays (thing)", u"\u0634\u064E\u064A\u06E1\u0621\u0656", u"\u0634\u064A\u0621"},
      {"words written without their dagger alef",
       u"\u0647\u064E\u0670\u0630\u064E\u0627 \u0630\u064E\u0670\u0644\u0650\u0643\u064E "
       u"\u0671\u0644\u0631\u0651\u064E\u062D\u06E1\u0645\u064E\u0670\u0646\u0650 \u0625\u0650\u0644\u064E\u0670\u0647\u064E",
       u"\u0647\u0630\u0627 \u0630\u0644\u06A9 \u0627\u0644\u0631\u062D\u0645\u0646 \u0627\u0644\u0647"},
      {"vocative ya written apart", u"\u064A\u064E\u0670\u0642\u064E\u0648\u06E1\u0645\u0650",
       u"\u064A\u0627 \u0642\u0648\u0645"},
      {"hamza forms of alef and the yehs", u"\u0623\u0625\u0622 \u06CC\u064A\u0649", u"\u0627\u0627\u0627 \u064A\u064A\u064A"},
      {"Arabic kaf to keheh", u"\u0643", u"\u06A9"},
      {"everyday spelling stays as it is", u"\u0627\u0644\u0635\u0644\u0627\u0629 \u0633\u0644\u06CC\u0645\u0627\u0646",
       u"\u0627\u0644\u0635\u0644\u0627\u0629 \u0633\u0644\u064A\u0645\u0627\u0646"},
  };
  ExpectCases(DelErab, cases);
}

TEST(QuranMarkSpellings, TheKeyboardsMarksBecomeTheQurans) {
  // Sukun is the Quran's; a text without tanween has one spelling.
  EXPECT_EQ(QuranMarkSpellings(u"\u0628\u0652\u0645"), std::vector<std::u16string>{u"\u0628\u06E1\u0645"});
  // A text with no tanween has exactly one spelling, even when it contains no Arabic.
  EXPECT_EQ(QuranMarkSpellings(u"abc"), std::vector<std::u16string>{u"abc"});
  // Every tanween in each of the three ways, all the same way.
  const std::vector<std::u16string> expected = {u"\u0628\u064B \u062A\u064C\u06E1 \u062B\u064D",
                                                u"\u0628\u0657 \u062A\u065E\u06E1 \u062B\u0656",
                                                u"\u0628\u064E\u06E2 \u062A\u064F\u06E2\u06E1 \u062B\u0650\u06ED"};
  // The output has three spellings, one per way of writing tanween. Each uses that one way for
  // every tanween in the text, never mixing ways. The keyboard sukun U+0652 becomes U+06E1 in all
  // three.
  EXPECT_EQ(QuranMarkSpellings(u"\u0628\u064B \u062A\u064C\u0652 \u062B\u064D"), expected);
}

TEST(DelErab, FirstVerseOfTheOpening) {
  // The opening formula as the stored text spells it, and its plain copy.
  const std::u16string verse = Utf8ToWide(
      "\xD8\xA8\xD9\x90\xD8\xB3\xDB\xA1\xD9\x85\xD9\x90 \xD9\xB1\xD9\x84\xD9\x84\xD9\x91\xD9\x8E"
      "\xD9\x87\xD9\x90");
  // The result is compared as UTF-8 bytes, after going through the same conversion helpers the
  // program uses.
  EXPECT_EQ(WideToUtf8(DelErab(verse)),
            "\xD8\xA8\xD8\xB3\xD9\x85 \xD8\xA7\xD9\x84\xD9\x84\xD9\x87");
}

// Running DelErab twice changes nothing, and folding before or after it gives the same text. So
// DelErab's output contains neither letter that FoldLetters replaces.
TEST(DelErab, IsIdempotentAndCommutesWithFolding) {
  const std::u16string text = u"\u0643\u064E\u0630\u0670\u0644\u0650\u0643\u064E \u06CC\u064E\u0649\u0671";
  const std::u16string once = DelErab(FoldLetters(text));
  EXPECT_EQ(DelErab(once), once);
  EXPECT_EQ(FoldLetters(DelErab(text)), once);
  EXPECT_EQ(FoldLetters(once), once);
}

TEST(FindTypedText, SelectsTheTypedTextOrTheWholeWordsThatHoldIt) {
  // "وَإِذْ وَٰعَدْنَا مُوسَىٰٓ أَرْبَعِينَ لَيْلَةً" with its marks.
  const std::u16string verse =
      u"\u0648\u064E\u0625\u0650\u0630\u0652 \u0648\u064E\u0670\u0639\u064E\u062F\u0652\u0646\u064E\u0627 "
      u"\u0645\u064F\u0648\u0633\u064E\u0649\u0670\u0653 \u0623\u064E\u0631\u0652\u0628\u064E\u0639\u0650"
      u"\u064A\u0646\u064E \u0644\u064E\u064A\u0652\u0644\u064E\u0629\u064B";
  // These are the two words exactly as the verse spells them, with every mark. They are what a
  // search typed without marks must select.
  const std::u16string musa = u"\u0645\u064F\u0648\u0633\u064E\u0649\u0670\u0653";
  const std::u16string arbaeen = u"\u0623\u064E\u0631\u0652\u0628\u064E\u0639\u0650\u064A\u0646\u064E";
  struct TCase {
    const char* Name;
    std::u16string Typed;
    std::u16string Selected;  // empty: nothing
  };
  const TCase cases[] = {
      {"as typed, with the marks", u"\u0645\u064F\u0648\u0633\u064E", u"\u0645\u064F\u0648\u0633\u064E"},
      {"a word without marks, Persian yeh", u"\u0645\u0648\u0633\u06CC", musa},
      {"part of a word selects the word", u"\u0631\u0628\u0639", arbaeen},
      {"two words", u"\u0645\u0648\u0633\u06CC \u0627\u0631\u0628\u0639\u064A\u0646",
       musa + u" " + arbaeen},
      {"not in the verse", u"\u0641\u0631\u0639\u0648\u0646", u""},
      {"blank", u" ", u""},
  };
  for (const TCase& c : cases) {
    // The result is an optional pair holding the start and the length within the verse, in code
    // units.
    const auto found = versebook::FindTypedText(verse, c.Typed);
    // An empty Selected means no match is expected: neither a word missing from the verse nor a
    // lone blank may select anything.
    if (c.Selected.empty()) {
      EXPECT_FALSE(found.has_value()) << c.Name;
      continue;
    }
    ASSERT_TRUE(found.has_value()) << c.Name;
    // Comparing the selected substring, rather than the two numbers, shows that the selection
    // covers whole words with all their marks.
    EXPECT_EQ(Hex(verse.substr(found->first, found->second)), Hex(c.Selected)) << c.Name;
  }
}
