#include "platform/os/Text.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <memory>
#include <random>
#include <stdexcept>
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

TEST(Text, TellsTheFirstCharacterTheCodePageWouldWriteAsAQuestionMark) {
  // (the text, the character lost first; 0 for none)
  const std::vector<std::pair<std::u16string, char32_t>> cases = {
      {u"plain ASCII?", 0},
      {u"دنیا 😀 Ünï", U'\U0001F600'},
      {u"Ünï", U'\u00DC'},
      {u"Ωmega", U'\u03A9'},
      // The code page's own mappings keep these.
      {u"ی ي ۱۲۳ ٤٥ ک \uFB8E", 0},
      {u"نیم\u200Cفاصله", 0},
      // An invisible format character the conversion drops is no '?'.
      {u"a\u200Bb", 0},
      // A lone surrogate is lost as itself.
      {std::u16string(u"ab") + char16_t(0xD83D) + u"c", 0xD83D},
  };
  for (const auto& [text, lost] : cases) {
    const std::optional<char32_t> found = CharacterCodePageLacks(text);
    EXPECT_EQ(found.value_or(0), lost) << WideToUtf8(text);
  }
  EXPECT_EQ(CodePointText(U'\u00DC'), "U+00DC");
  EXPECT_EQ(CodePointText(U'\U0001F600'), "U+1F600");
  // Exactly the characters the conversion writes as '?', but for the one
  // whose best fit is '?' (the full-width question mark).
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if ((c >= 0xD800 && c < 0xE000) || c == 0xFF1F) continue;
    const std::u16string text(1, char16_t(c));
    const bool question = WideToAnsi(text) == "?";
    EXPECT_EQ(CharacterCodePageLacks(text).has_value(), question) << CodePointText(c);
  }
}

TEST(Text, CodePageSpellingIsWhat8BitTextKeepsWithTheCharactersItLacksKept) {
  // (the text, its spelling)
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"", u""},
      {u"abc", u"abc"},
      {u"سیب ۱۲۳", u"سيب 123"},
      {u"Ω", u"Ω"},
      {u"یΩ۵😀ی", u"يΩ5😀ي"},
      {u"a\u200Bb", u"ab"},
      {std::u16string(u"ی") + char16_t(0xD83D) + u"ی", std::u16string(u"ي") + char16_t(0xD83D) + u"ي"},
  };
  for (const auto& [text, spelt] : cases) {
    EXPECT_EQ(CodePageSpelling(text), spelt) << WideToUtf8(text);
    // Spelling again changes nothing.
    EXPECT_EQ(CodePageSpelling(spelt), spelt) << WideToUtf8(text);
  }
}

TEST(Text, ACutToASizeEndsBetweenTwoCharacters) {
  const std::u16string text = u"ab😀c";  // a, b, a surrogate pair, c
  // (at most so many units, the units kept)
  const std::vector<std::pair<size_t, size_t>> cases = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {9, 5}};
  for (const auto& [maxUnits, kept] : cases) EXPECT_EQ(WholeCharactersWithin(text, maxUnits), kept) << maxUnits;
  // A lone surrogate is a character of its own.
  const std::u16string lone = std::u16string(u"a") + char16_t(0xD83D) + u"b";
  EXPECT_EQ(WholeCharactersWithin(lone, 2), 2u);
  EXPECT_EQ(CharacterUnitsAt(text, 2), 2u);
  EXPECT_EQ(CharacterUnitsAt(text, 3), 1u);
  EXPECT_EQ(CharacterUnitsAt(lone, 1), 1u);
}

TEST(Text, EveryByteOfTheCodePageRoundTrips) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += char(byte);
  EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
}

TEST(Text, ScratchConversionIsTheCodePageConversion) {
  std::string ascii;
  for (int byte = 1; byte < 128; ++byte) ascii += char(byte);
  std::vector<std::string> texts{"", "a", ascii, "\x81", "\xC7\xD3", "abc\xED", "\xED" "abc", "ab\x80" "cd"};
  for (int byte = 128; byte < 256; ++byte) texts.push_back("key " + std::string(1, char(byte)) + " end");
  TWideTextScratch scratch;
  for (const std::string& text : texts) EXPECT_EQ(scratch.FromAnsi(text), AnsiToWide(text)) << text;
}

TEST(Text, Utf8RoundTrips) {
  const std::u16string text = u"کتاب 📖";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi("سلام")), "سلام");
}

TEST(Text, Utf8ConversionsOfAsciiAndOfOtherTextAgree) {
  // ASCII takes a way of its own; a character past it anywhere, and a
  // lone surrogate (written as U+FFFD), take the converter's.
  std::u16string ascii;
  for (char16_t c = 1; c < 0x80; ++c) ascii += c;
  const struct {
    std::u16string Wide;
    std::string Utf8;
  } cases[] = {
      {u"a", "a"},
      {u"SELECT a, b FROM t WHERE id = 98;", "SELECT a, b FROM t WHERE id = 98;"},
      {ascii, std::string(ascii.begin(), ascii.end())},
      {u"abc\u0080", "abc\xc2\x80"},
      {u"\u00e9abc", "\xc3\xa9" "abc"},
      {u"ab\u06a9cd", "ab\xda\xa9" "cd"},
      {u"x\U0001F4D6", "x\xf0\x9f\x93\x96"},
      {std::u16string(u"ab") + char16_t(0xD800) + u"c", "ab\xef\xbf\xbd" "c"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(WideToUtf8(each.Wide), each.Utf8) << each.Utf8;
    const bool substituted = each.Utf8.find("\xef\xbf\xbd") != std::string::npos;
    if (!substituted) {
      EXPECT_EQ(Utf8ToWide(each.Utf8), each.Wide) << each.Utf8;
    }
  }
  EXPECT_EQ(Utf8ToWide("ab\xff" "c"), std::u16string(u"ab\ufffd" "c"));
  EXPECT_EQ(Utf8ToWide(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
  EXPECT_EQ(WideToUtf8(std::u16string(u"a\0b", 3)), std::string("a\0b", 3));
}

TEST(Text, TellsWellFormedUtf8FromOtherBytes) {
  const struct {
    std::string Bytes;
    bool Valid;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", true},   // Persian letters
      {"\xf0\x9f\x93\x96", true},                       // outside the BMP
      {"\xd3\xe1\xc7\xe3", false},                      // windows-1256 letters
      {"\xd8", false},                                    // cut short
      {"\xc0\xaf", false},                                // overlong
      {"\xed\xa0\x80", false},                            // a surrogate
      {"\xf4\x90\x80\x80", false},                        // past U+10FFFF
  };
  for (const auto& item : cases) EXPECT_EQ(IsValidUtf8(item.Bytes), item.Valid) << item.Bytes;
}

TEST(Text, CaseMappingKeepsLength) {
  EXPECT_EQ(WideUpper(u"abc Ünï سلام"), u"ABC ÜNÏ سلام");
  EXPECT_EQ(WideLower(u"ABC ÜNÏ سلام"), u"abc ünï سلام");
  // German sharp s has no single-character upper case: it stays.
  EXPECT_EQ(WideUpper(u"ß"), u"ß");
  EXPECT_EQ(AnsiUpper("abc"), "ABC");
  EXPECT_EQ(WideUpper(u""), u"");
}

TEST(Text, AsciiTextConvertsAndChangesCaseAsThroughTheWidePlane) {
  // Plain ASCII takes a shorter way than text with code page letters; both
  // must give what the wide plane gives.
  std::string ascii;
  for (int byte = 0; byte < 128; ++byte) ascii += char(byte);
  const std::vector<std::string> texts{ascii, "Select T1.id From t1", "MiXeD_9", "abc\xED", "\xC7" "bc", "aZ\x81z"};
  for (const std::string& text : texts) {
    const std::u16string wide = AnsiToWide(text);
    ASSERT_EQ(wide.size(), text.size()) << text;
    for (size_t i = 0; i < text.size(); ++i)
      if (static_cast<unsigned char>(text[i]) < 0x80) { EXPECT_EQ(wide[i], char16_t(text[i])) << text; }
    EXPECT_EQ(WideToAnsi(wide), text);
    EXPECT_EQ(AnsiUpper(text), WideToAnsi(WideUpper(wide))) << text;
    EXPECT_EQ(AnsiLower(text), WideToAnsi(WideLower(wide))) << text;
  }
  EXPECT_EQ(AnsiUpper("a[z]{`}@Z"), "A[Z]{`}@Z");
  EXPECT_EQ(AnsiLower("A[Z]{`}@z"), "a[z]{`}@z");
  EXPECT_EQ(WideToAnsi(u"ab\u06CC"), "ab\xED");
}

TEST(Text, NamesCompareInUpperCaseAsTheirUpperCaseCopiesDo) {
  // ASCII letter by letter, other texts through the code page's mapping:
  // every pair must agree with comparing the upper-cased copies.
  const std::vector<std::string> texts{"",       "a",          "A",      "b",     "ab",          "AB",
                                       "aB_1",   "Ab_1",       "ab_2",   "abc",   "[a]",         "{A}",
                                       "\xC7",  "\xC7" "b",  "\xC7" "B", "a\xED", "A\xED",   "\xE1\xE3",
                                       "z\xE1", "Z\xE1\xE3", "`",      "@"};
  for (const std::string& a : texts)
    for (const std::string& b : texts)
      EXPECT_EQ(SameAnsiUpper(a, b), AnsiUpper(a) == AnsiUpper(b)) << a << " / " << b;
  EXPECT_TRUE(SameAnsiUpper("Select", "sELECT"));
  EXPECT_FALSE(SameAnsiUpper("ab", "abc"));
}

TEST(Text, ACodePageLetterAnywhereInAsciiTextIsConverted) {
  // ASCII text is found by words of bytes and a tail: a letter of the code
  // page's upper half in any word or tail place must take the converter.
  TWideTextScratch scratch;
  for (size_t length = 1; length <= 25; ++length) {
    for (size_t at = 0; at < length; ++at) {
      std::string text(length, 'k');
      text[at] = '\xC7';  // the code page's alef
      std::u16string expected(length, u'k');
      expected[at] = u'\u0627';
      ASSERT_EQ(AnsiToWide(text), expected) << "length " << length << ", letter at " << at;
      ASSERT_EQ(scratch.FromAnsi(text), expected) << "length " << length << ", letter at " << at;
    }
  }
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

namespace {

// Every text of up to maxLength characters over the alphabet.
std::vector<std::u16string> AllTexts(std::u16string_view alphabet, size_t maxLength) {
  std::vector<std::u16string> texts{u""};
  for (size_t from = 0; from < texts.size(); ++from)
    if (texts[from].size() < maxLength)
      for (char16_t c : alphabet) texts.push_back(texts[from] + c);
  return texts;
}

bool WeightsBeginModel(std::u16string_view start, std::u16string_view text) {
  std::vector<uint32_t> startWeights = PrimaryWeights(start), textWeights = PrimaryWeights(text);
  return startWeights.size() <= textWeights.size() &&
         std::equal(startWeights.begin(), startWeights.end(), textWeights.begin());
}

}  // namespace

// The collator's answers agree with the weights themselves on letters,
// case, accents, diacritics, the non-joiner and a letter that gives two
// weights.
TEST(Text, PrimaryWeightQuestionsAgreeWithTheWeights) {
  const std::u16string alphabet = u"aBe\u00E9\u00E6\u0628\u0627\u0633\u064E\u0650\u200C";
  // Every short text, and longer ones at random.
  std::vector<std::u16string> texts = AllTexts(alphabet, 2);
  std::mt19937 random(7);
  for (int count = 0; count < 300; ++count) {
    std::u16string text(size_t(3 + random() % 4), u' ');
    for (char16_t& c : text) c = alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  for (const std::u16string& a : texts)
    for (const std::u16string& b : texts) {
      // The weights as read out are not yet in the collation's script
      // order, so only their equality is compared.
      ASSERT_EQ(ComparePrimaryWeights(a, b) == 0, PrimaryWeights(a) == PrimaryWeights(b))
          << WideToUtf8(a) << " / " << WideToUtf8(b);
      ASSERT_EQ(ComparePrimaryWeights(a, b), -ComparePrimaryWeights(b, a));
      // Weights that begin others never sort after them.
      if (WeightsBeginModel(a, b)) {
        ASSERT_LE(ComparePrimaryWeights(a, b), 0) << WideToUtf8(a) << " / " << WideToUtf8(b);
      }
      ASSERT_EQ(PrimaryWeightsBegin(a, b), WeightsBeginModel(a, b)) << WideToUtf8(a) << " / " << WideToUtf8(b);
      if (ComparePrimaryWeights(a, b) < 0) {
        ASSERT_EQ(PrimaryWeightsBeginBefore(a, b), WeightsBeginModel(a, b)) << WideToUtf8(a) << " / " << WideToUtf8(b);
      }
    }
}

// The order read from ranks of single characters is the collator's own at
// primary strength wherever it answers, and it answers for every text of
// letters and digits, 8-bit or wide; texts with punctuation, spaces,
// control characters or other scripts are left to the collator (or
// answered as it answers them).
// The collator's own order at primary strength, as the ranked orders must
// give it.
class TPrimaryReference {
 public:
  TPrimaryReference() : FCollator(nullptr, ucol_close) {
    UErrorCode status = U_ZERO_ERROR;
    FCollator.reset(ucol_open("fa", &status));
    if (U_FAILURE(status)) throw std::runtime_error("no collator");
    ucol_setStrength(FCollator.get(), UCOL_PRIMARY);
  }
  int operator()(const std::u16string& a, const std::u16string& b) const {
    UCollationResult order = ucol_strcoll(FCollator.get(), reinterpret_cast<const UChar*>(a.data()), int32_t(a.size()),
                                          reinterpret_cast<const UChar*>(b.data()), int32_t(b.size()));
    return order == UCOL_LESS ? -1 : (order == UCOL_GREATER ? 1 : 0);
  }

 private:
  std::unique_ptr<UCollator, void (*)(UCollator*)> FCollator;
};

TEST(Text, RankedPrimaryOrderIsTheCollatorsOrder) {
  const TPrimaryReference reference;
  const std::u16string alphanumerics = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::u16string everyAscii;
  for (char16_t c = 1; c < 128; ++c) everyAscii += c;
  const std::u16string mixed = everyAscii + u"\u00E9\u0628\u064E\u200C";
  for (const std::u16string& alphabet : {alphanumerics, mixed}) {
    std::vector<std::u16string> texts = AllTexts(u"aA0z9-", 2);
    std::mt19937 random(11);
    for (int count = 0; count < 400; ++count) {
      std::u16string text(size_t(random() % 7), u' ');
      for (char16_t& c : text) c = alphabet[random() % alphabet.size()];
      // Often the same start, so that a later character decides.
      texts.push_back(count % 2 ? texts[size_t(random() % texts.size())] + text : text);
    }
    for (const std::u16string& a : texts)
      for (const std::u16string& b : texts) {
        std::optional<int> wide = RankedPrimaryOrder(a, b);
        if (wide) {
          ASSERT_EQ(*wide, reference(a, b)) << WideToUtf8(a) << " / " << WideToUtf8(b);
          ASSERT_EQ(ComparePrimaryWeights(a, b), *wide) << WideToUtf8(a) << " / " << WideToUtf8(b);
        }
        const bool alphanumeric = a.find_first_not_of(alphanumerics) == std::u16string::npos &&
                                  b.find_first_not_of(alphanumerics) == std::u16string::npos;
        if (alphanumeric) {
          ASSERT_TRUE(wide.has_value()) << WideToUtf8(a) << " / " << WideToUtf8(b);
          ASSERT_EQ(RankedPrimaryOrder(WideToAnsi(a), WideToAnsi(b)), wide);
        }
      }
  }
}

// A text as an index key keeps it: cut to the room, a zero after it when
// shorter, stray bytes that are no ASCII after that, at an odd address.
std::vector<uint8_t> KeptInRoom(std::u16string_view text, size_t room, bool wide) {
  text = text.substr(0, std::min(text.size(), room));
  const size_t unit = wide ? 2 : 1;
  std::vector<uint8_t> bytes(1 + (room + 1) * unit, uint8_t(0xC8));
  if (wide) {
    std::memcpy(bytes.data() + 1, text.data(), text.size() * 2);
  } else {
    const std::string ansi = WideToAnsi(text);
    std::memcpy(bytes.data() + 1, ansi.data(), ansi.size());
  }
  std::fill_n(bytes.data() + 1 + text.size() * unit, unit, uint8_t(0));
  return bytes;
}

// Kept texts read in place give the order their views give, and so the
// collator's: whatever start they share (so that the difference falls in
// or after a compared word, or in the room's last place), for texts equal
// but for case, and for ignorable, accented, expanding, unranked or
// other-script characters after the shared start, in rooms of every
// length around a word's.
TEST(Text, RankedKeptPrimaryOrderIsTheViewsOrder) {
  const TPrimaryReference reference;
  const std::u16string stem = u"abcdefghijklmnopq0123456789rstuvwxyz";
  const std::vector<std::u16string> tails = {u"",       u"a",  u"A",      u"b",      u"Z",       u"0",      u"9z",
                                             u"-",      u" a", u"\x01",   u"\u00E9", u"e\u0301", u"\u00C6", u"\u200Cb",
                                             u"\u0628", u"ch", u"\u00DF", u"ss",     u"b\u00E9", u"B-c",    u"b\x01"};
  std::vector<std::u16string> texts;
  for (size_t shared : {0, 1, 3, 7, 8, 9, 15, 16, 17})
    for (const std::u16string& tail : tails) {
      std::u16string text = stem.substr(0, shared) + tail;
      texts.push_back(text);
      std::transform(text.begin(), text.end(), text.begin(),
                     [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; });
      texts.push_back(text);
    }
  for (size_t room : {1, 4, 7, 8, 9, 16, 17, 24})
    for (const std::u16string& a : texts)
      for (const std::u16string& b : texts) {
        const std::u16string keptA = a.substr(0, std::min(a.size(), room));
        const std::u16string keptB = b.substr(0, std::min(b.size(), room));
        const std::optional<int> wide = RankedPrimaryOrder(keptA, keptB);
        if (wide) {
          ASSERT_EQ(*wide, reference(keptA, keptB)) << WideToUtf8(keptA) << " / " << WideToUtf8(keptB);
        }
        const std::vector<uint8_t> wideA = KeptInRoom(a, room, true), wideB = KeptInRoom(b, room, true);
        ASSERT_EQ(RankedKeptPrimaryOrder(wideA.data() + 1, wideB.data() + 1, room, true), wide)
            << WideToUtf8(keptA) << " / " << WideToUtf8(keptB) << " in " << room;
        const std::vector<uint8_t> ansiA = KeptInRoom(a, room, false), ansiB = KeptInRoom(b, room, false);
        ASSERT_EQ(RankedKeptPrimaryOrder(ansiA.data() + 1, ansiB.data() + 1, room, false),
                  RankedPrimaryOrder(WideToAnsi(keptA), WideToAnsi(keptB)))
            << WideToUtf8(keptA) << " / " << WideToUtf8(keptB) << " in " << room;
      }
}

// Persian texts of letters and digits that have a weight of their own are
// ordered by their ranks as the collator orders them, and a text that
// sorts first begins the other's weights only when it is the shorter (so
// that a cut key's prefix may tie with another only when equal); beside a
// letter without a rank of its own (teh marbuta, alef with madda or hamza,
// heh with yeh), a mark, the tatweel, the non-joiner, a space or a Latin
// letter, the ranks decide nothing. Kept as an index keeps them, in rooms
// of every length around a word's, they give the views' order.
TEST(Text, ArabicRankedOrderIsTheCollatorsOrder) {
  const TPrimaryReference reference;
  const std::u16string letters = u"ابپتثجچحخدذرزژسشصضطظعغفقکگلمنوهیيك۱۲";
  const std::u16string others = u"\u0629\u0622\u06C0\u0623\u064E\u0651\u0640\u200Ca ";
  std::mt19937 random(94);
  std::vector<std::u16string> texts;
  for (int count = 0; count < 260; ++count) {
    std::u16string text(size_t(random() % 12), u' ');
    for (char16_t& c : text) c = random() % 12 == 0 ? others[random() % others.size()] : letters[random() % letters.size()];
    // Often the same start, so that a later letter decides.
    texts.push_back(count % 2 && !texts.empty() ? texts[size_t(random() % texts.size())].substr(0, 6) + text : text);
  }
  for (const std::u16string& a : texts)
    for (const std::u16string& b : texts) {
      const std::optional<int> ranked = RankedPrimaryOrder(a, b);
      const bool lettersOnly = a.find_first_not_of(letters) == std::u16string::npos &&
                               b.find_first_not_of(letters) == std::u16string::npos;
      ASSERT_EQ(ranked.has_value(), lettersOnly)
          << WideToUtf8(a) << " / " << WideToUtf8(b);
      if (!ranked) continue;
      ASSERT_EQ(*ranked, reference(a, b)) << WideToUtf8(a) << " / " << WideToUtf8(b);
      if (*ranked < 0 && a.size() >= b.size()) {
        ASSERT_FALSE(PrimaryWeightsBegin(a, b)) << WideToUtf8(a) << " / " << WideToUtf8(b);
      }
    }
  for (size_t room : {1, 4, 7, 10, 16})
    for (size_t n = 0; n < texts.size(); n += 3)
      for (const std::u16string& b : texts) {
        const std::u16string& a = texts[n];
        const std::u16string keptA = a.substr(0, std::min(a.size(), room));
        const std::u16string keptB = b.substr(0, std::min(b.size(), room));
        const std::vector<uint8_t> wideA = KeptInRoom(a, room, true), wideB = KeptInRoom(b, room, true);
        ASSERT_EQ(RankedKeptPrimaryOrder(wideA.data() + 1, wideB.data() + 1, room, true),
                  RankedPrimaryOrder(keptA, keptB))
            << WideToUtf8(keptA) << " / " << WideToUtf8(keptB) << " in " << room;
      }
}

// Without case, texts tie only when their lower-case forms are equal, and
// the order stays antisymmetric and transitive.
TEST(Text, CaseBlindOrderTiesOnlyOnEqualLowerCase) {
  std::vector<std::u16string> texts = AllTexts(u"aAbB\u00C9\u00E9\u0628", 3);
  for (const std::u16string &a : texts)
    for (const std::u16string &b : texts) {
      int order = CompareText(a, b, true);
      ASSERT_EQ(order == 0, WideLower(a) == WideLower(b))
          << WideToUtf8(a) << " / " << WideToUtf8(b);
      ASSERT_EQ(order, -CompareText(b, a, true));
    }
  std::sort(texts.begin(), texts.end(),
            [](const std::u16string &a, const std::u16string &b) {
              return CompareText(a, b, true) < 0;
            });
  for (size_t i = 0; i + 2 < texts.size(); ++i)
    ASSERT_LE(CompareText(texts[i], texts[i + 2], true), 0);
}

TEST(Text, AnsiComparisonIsTheWideComparison) {
  std::vector<std::string> texts{""};
  const std::string alphabet = "aB\xE9\xC8\xC7\xD3\xF3\xF6\x9D";
  for (size_t from = 0; from < texts.size(); ++from)
    if (texts[from].size() < 3)
      for (char c : alphabet) texts.push_back(texts[from] + c);
  for (bool ignoreCase : {false, true})
    for (const std::string& a : texts)
      for (const std::string& b : texts)
        ASSERT_EQ(CompareAnsiText(a, b, ignoreCase), CompareText(AnsiToWide(a), AnsiToWide(b), ignoreCase))
            << a << " / " << b;
}
