// Common types, comparison of bare value data, and LIKE.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXVariant.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"

namespace {

// A buffer of exactly the bytes given, so that the sanitizer sees any read
// past its end.
struct ExactBuffer {
  // Copies exactly size bytes into a heap array of that size, owned by Bytes and freed with the
  // buffer, so a read of even one byte past the data leaves the allocation.
  explicit ExactBuffer(const void* data, size_t size) : Bytes(new uint8_t[size]) { std::memcpy(Bytes.get(), data, size); }
  std::unique_ptr<uint8_t[]> Bytes;
};

// Converts to the code page first, then keeps the terminating zero: size() + 1 bytes, so a
// three-character text takes four bytes.
ExactBuffer Ansi(const std::string& utf8) {
  std::string text = Utf8ToAnsi(utf8);
  return ExactBuffer(text.c_str(), text.size() + 1);
}

// Two bytes per UTF-16 unit, counting the terminating zero unit, so u"ab" takes (2 + 1) * 2 = 6
// bytes.
ExactBuffer Wide(const std::u16string& text) { return ExactBuffer(text.c_str(), (text.size() + 1) * 2); }

template <typename T>
ExactBuffer Of(T value) {
  // Copies the object bytes of the value itself, so Of(2.0) gives the eight bytes of a double and
  // Of(int16_t(5)) gives two.
  return ExactBuffer(&value, sizeof(T));
}

TZIXCompareResult Compare(const ExactBuffer& a, TZIXBaseFieldType typeA, const ExactBuffer& b,
                          TZIXBaseFieldType typeB, int32_t partial = -1, bool ignoreCase = false) {
  // Both null flags are passed false, so each buffer is always read as a value; a partial of -1,
  // the default, is what a caller passes when it gives no length.
  return CompareValueBuffers(a.Bytes.get(), b.Bytes.get(), typeA, typeB, false, false, partial, ignoreCase);
}

}  // namespace

// The third argument decides whether the pair is being compared: only then does a text meeting a
// date or date-time take the date type.
TEST(CommonType, TextMeetingDatesIsReadAsADateOnlyInComparisons) {
  EXPECT_EQ(GetCommonDataType(bftVarchar, bftDate, false), bftVarchar);
  EXPECT_EQ(GetCommonDataType(bftVarchar, bftDate, true), bftDate);
  EXPECT_EQ(GetCommonDataType(bftDateTime, bftWideChar, true), bftDateTime);
  EXPECT_EQ(GetCommonDataType(bftDate, bftTime, false), bftDateTime);
  EXPECT_EQ(GetCommonDataType(bftDate, bftLogical, false), bftUnknown);
  EXPECT_EQ(GetCommonDataType(bftLogical, bftLogical, true), bftLogical);
  // In comparisons, two Clobs meet in fixed 8-bit text and two wide Clobs in fixed wide text,
  // while a Clob meeting a wide varchar takes the wide varchar.
  EXPECT_EQ(GetCommonDataType(bftClob, bftClob, true), bftChar);
  EXPECT_EQ(GetCommonDataType(bftWideClob, bftWideClob, true), bftWideChar);
  EXPECT_EQ(GetCommonDataType(bftClob, bftWideVarchar, true), bftWideVarchar);
  // Each of these types gives unknown on either side of any operand, with either flag.
  for (TZIXBaseFieldType other : {bftUnknown, bftBlob, bftBytes, bftVarBytes, bftBFile}) {
    EXPECT_EQ(GetCommonDataType(other, bftVarchar, false), bftUnknown);
    EXPECT_EQ(GetCommonDataType(bftSignedInt32, other, true), bftUnknown);
  }
}

TEST(CommonType, OnlySevenPairsDependOnTheirOrder) {
  // Collects each unordered pair whose common type changes when the operands swap, under either
  // value of the flag.
  std::set<std::pair<TZIXBaseFieldType, TZIXBaseFieldType>> uneven;
  // b starts at a + 1, so each pair is checked once and no type is paired with itself; the pair is
  // stored with the lower enum value first.
  for (int a = 0; a < ZIXBaseFieldTypeCount; ++a)
    for (int b = a + 1; b < ZIXBaseFieldTypeCount; ++b)
      for (bool forCompare : {false, true})
        if (GetCommonDataType(TZIXBaseFieldType(a), TZIXBaseFieldType(b), forCompare) !=
            GetCommonDataType(TZIXBaseFieldType(b), TZIXBaseFieldType(a), forCompare))
          uneven.insert({TZIXBaseFieldType(a), TZIXBaseFieldType(b)});
  // Written with the lower enum value first, as the loop inserts them, since the sets are compared
  // exactly.
  std::set<std::pair<TZIXBaseFieldType, TZIXBaseFieldType>> expected = {
      {bftSignedInt8, bftUnsignedInt16}, {bftSignedInt8, bftUnsignedInt32}, {bftSignedInt16, bftUnsignedInt16},
      {bftSignedInt16, bftUnsignedInt32}, {bftSingle, bftCurrency},         {bftDouble, bftCurrency},
      {bftExtended, bftCurrency}};
  EXPECT_EQ(uneven, expected);
  // Signed 8-bit with unsigned 16-bit gives unsigned 16-bit, but swapped it widens to signed
  // 32-bit.
  EXPECT_EQ(GetCommonDataType(bftSignedInt8, bftUnsignedInt16, false), bftUnsignedInt16);
  EXPECT_EQ(GetCommonDataType(bftUnsignedInt16, bftSignedInt8, false), bftSignedInt32);
  // Double and currency take the type of the second operand in both orders.
  EXPECT_EQ(GetCommonDataType(bftDouble, bftCurrency, false), bftCurrency);
  EXPECT_EQ(GetCommonDataType(bftCurrency, bftDouble, false), bftDouble);
}

TEST(CommonType, SQLTypesKeepTheOperandThatAlreadyHasIt) {
  // Automatic increment and integer keep whichever of the two comes first, while byte and shortint
  // widen to smallint.
  EXPECT_EQ(GetCommonDataType(aftAutoInc, aftInteger, false), aftAutoInc);
  EXPECT_EQ(GetCommonDataType(aftInteger, aftAutoInc, false), aftInteger);
  EXPECT_EQ(GetCommonDataType(aftSmallint, aftByte, false), aftSmallint);
  EXPECT_EQ(GetCommonDataType(aftByte, aftShortint, false), aftSmallint);
  EXPECT_EQ(GetCommonDataType(aftString, aftTimeStamp, true), aftTimeStamp);
  EXPECT_EQ(GetCommonDataType(aftBoolean, aftDate, false), aftUnknown);
}

// The null flags are checked before the types, so nulls sort first in the three-way result and in
// the -1, 0, 1 ordering alike.
TEST(CompareValues, NullsFirstInBothLogics) {
  int32_t one = 1;
  EXPECT_EQ(CompareValueBuffers(nullptr, nullptr, bftSignedInt32, bftVarchar, true, true), cmprBothNull);
  EXPECT_EQ(CompareValueBuffers(nullptr, &one, bftSignedInt32, bftSignedInt32, true, false), cmprLeftNull);
  EXPECT_EQ(CompareValueBuffers(&one, nullptr, bftSignedInt32, bftSignedInt32, false, true), cmprRightNull);
  // The flags decide even for types that could not be compared at all.
  EXPECT_EQ(CompareValueBuffers(&one, nullptr, bftBlob, bftDate, false, true), cmprRightNull);
  // The ordering form answers 0 for two nulls and puts a null before any value.
  EXPECT_EQ(CompareValueBuffersForOrder(nullptr, nullptr, bftSignedInt32, bftSignedInt32, true, true), 0);
  EXPECT_EQ(CompareValueBuffersForOrder(nullptr, &one, bftSignedInt32, bftSignedInt32, true, false), -1);
  EXPECT_EQ(CompareValueBuffersForOrder(&one, nullptr, bftSignedInt32, bftSignedInt32, false, true), 1);
  // A null pointer whose null flag is false raises the native error checked here instead of being
  // read.
  EXPECT_EQ(NativeErrorOf([&] { CompareValueBuffers(&one, nullptr, bftSignedInt32, bftSignedInt32, false, false); }),
            30140);
}

TEST(CompareValues, MixedTypesMeetInTheirCommonType) {
  // The integer 2 and the double 2.0 meet in their common type and compare equal.
  EXPECT_EQ(Compare(Of(int32_t(2)), bftSignedInt32, Of(2.0), bftDouble), cmprEqual);
  // The integer becomes the text 9, and text order puts 10 first.
  EXPECT_EQ(Compare(Ansi("10"), bftVarchar, Of(int32_t(9)), bftSignedInt32), cmprLower);
  // The date operand is stored as the integer shown, and the text beside it is read as a date in
  // either position, with dashes or slashes.
  EXPECT_EQ(Compare(Of(int32_t(738900)), bftDate, Ansi("2024-01-15"), bftVarchar), cmprEqual);
  EXPECT_EQ(Compare(Of(int32_t(738900)), bftDate, Ansi("2024-01-16"), bftVarchar), cmprLower);
  EXPECT_EQ(Compare(Wide(u"2024/01/14"), bftWideVarchar, Of(int32_t(738900)), bftDate), cmprLower);
  // A date-time with the same first field as the date and 1 in its second field compares greater
  // than the bare date.
  EXPECT_EQ(Compare(Of(TZIXDateTime{738900, 1}), bftDateTime, Of(int32_t(738900)), bftDate), cmprGreater);
  // Their common type is unsigned 16-bit, so the -1 is read as unsigned there and comes out
  // greater than 1.
  EXPECT_EQ(Compare(Of(int8_t(-1)), bftSignedInt8, Of(uint16_t(1)), bftUnsignedInt16), cmprGreater);
  // Logical values compare by truth: any two nonzero values are equal, and zero is lower than any
  // nonzero value.
  EXPECT_EQ(Compare(Of(int16_t(-1)), bftLogical, Of(int16_t(5)), bftLogical), cmprEqual);
  EXPECT_EQ(Compare(Of(int16_t(0)), bftLogical, Of(int16_t(5)), bftLogical), cmprLower);
  // The largest unsigned 32-bit value stays greater than 1, so it is never read as signed.
  EXPECT_EQ(Compare(Of(uint32_t(4294967295u)), bftUnsignedInt32, Of(uint32_t(1)), bftUnsignedInt32), cmprGreater);
  EXPECT_EQ(Compare(Of(std::numeric_limits<double>::quiet_NaN()), bftDouble, Of(1.0), bftDouble), cmprEqual);
  // Currency holding 2.5 meets a single holding 2.25 in their common type, where 2.5 is greater.
  EXPECT_EQ(Compare(Of(2.5), bftCurrency, Of(2.25f), bftSingle), cmprGreater);
}

TEST(CompareValues, TextOrderIsTheCollation) {
  // Persian order puts peh right after beh, before teh, against code points.
  EXPECT_EQ(Compare(Wide(u"\u067E"), bftWideVarchar, Wide(u"\u062A"), bftWideVarchar), cmprLower);
  // The same letters stored as code page text, one as varchar and one as char, keep the collation
  // order of the wide text.
  EXPECT_EQ(Compare(Ansi("پ"), bftVarchar, Ansi("ت"), bftChar), cmprLower);
  // Case is ignored only when the last argument asks for it; without it, upper and lower case
  // differ.
  EXPECT_EQ(Compare(Ansi("ABC"), bftVarchar, Ansi("abc"), bftVarchar, -1, true), cmprEqual);
  EXPECT_NE(Compare(Ansi("ABC"), bftVarchar, Ansi("abc"), bftVarchar), cmprEqual);
  EXPECT_EQ(Compare(Wide(u"ABC"), bftWideChar, Wide(u"abc"), bftWideVarchar, -1, true), cmprEqual);
  // An 8-bit and a wide text meet in their common type and compare by character, not by storage
  // width.
  EXPECT_EQ(Compare(Ansi("abc"), bftVarchar, Wide(u"abd"), bftWideVarchar), cmprLower);
}

TEST(CompareValues, PartialKeysCompareOnlyWhatBothTextsHave) {
  // A partial length of 2 compares only "ab" against "ab", so the differing third character is
  // never seen.
  EXPECT_EQ(Compare(Ansi("abc"), bftVarchar, Ansi("abd"), bftVarchar, 2), cmprEqual);
  EXPECT_EQ(Compare(Wide(u"abc"), bftWideVarchar, Wide(u"abd"), bftWideVarchar, 2), cmprEqual);
  // A length beyond the shorter text stops at its end, not past it.
  EXPECT_EQ(Compare(Ansi("ab"), bftVarchar, Ansi("abc"), bftVarchar, 100), cmprLower);
  EXPECT_EQ(Compare(Wide(u"ab"), bftWideVarchar, Wide(u"ab"), bftWideVarchar, 100), cmprEqual);
  // A partial comparison also ignores case when asked, so "AB" equals the first two characters of
  // "abz".
  EXPECT_EQ(Compare(Ansi("AB"), bftVarchar, Ansi("abz"), bftVarchar, 2, true), cmprEqual);
}

TEST(CompareValues, Failures) {
  // FAIL() is reached only if no exception is thrown, so the test cannot pass without the error.
  try {
    Compare(Of(int32_t(1)), bftDate, Of(int16_t(1)), bftLogical);
    FAIL();
  } catch (const EZIXException& error) {
    EXPECT_EQ(error.NativeError, 30044);
    // The message names both types in upper case and ends with the native error code.
    EXPECT_EQ(error.Message(), "Cannot compare Incompatible DataTypes: 'DATE' and 'LOGICAL' - Native error: 30044");
  }
  // Two raw Clobs meet in 8-bit text, which needs their sizes.
  EXPECT_EQ(NativeErrorOf([] { Compare(Ansi("a"), bftClob, Ansi("a"), bftClob); }), 30052);
  // A Clob beside a wide varchar meets in wide varchar, so the raw Clob is read without the size
  // error.
  EXPECT_EQ(Compare(Ansi("a"), bftClob, Wide(u"a"), bftWideVarchar), cmprEqual);
  // Blobs have no common type even with each other, so the comparison raises.
  EXPECT_EQ(NativeErrorOf([] { Compare(Ansi("a"), bftBlob, Ansi("a"), bftBlob); }), 30047);
  // Text that cannot be read as a date raises its own error instead of comparing unequal.
  EXPECT_EQ(NativeErrorOf([] { Compare(Ansi("x"), bftVarchar, Of(int32_t(738900)), bftDate); }), 30051);
}

TEST(CompareValues, WideTextSpeltForAnAnsiOperandEqualsExactlyTheTextsWrittenWithIt) {
  // An 8-bit variant holding the code page form of the text, as a stored column would.
  auto ansi = [](const std::u16string& text) {
    TZIXVariant value;
    value.SetAsAnsiString(WideToAnsi(text));
    return value;
  };
  auto wide = [](const std::u16string& text) {
    // A wide varchar variant holding the text unchanged.
    TZIXVariant value(bftWideVarchar);
    value.SetAsWideString(text);
    return value;
  };
  // (the wide text, the type it is spelt in, the stored 8-bit texts it
  // equals among those of the list)
  const std::vector<std::u16string> stored = {u"ي5", u"?", u"?ي", u"a"};
  // One wide text, the type SpellAsCodePageText should leave it in, and the stored texts it should
  // then equal.
  struct TSpellCase {
    std::u16string Text;
    TZIXBaseFieldType Type;
    std::vector<std::u16string> Equals;
  };
  // Text the code page can spell becomes varchar; text with a character it lacks stays wide and
  // equals none of the stored texts, not even the literal question marks.
  const std::vector<TSpellCase> cases = {
      {u"ی۵", bftVarchar, {u"ي5"}},
      {u"?", bftVarchar, {u"?"}},
      {u"Ωی", bftWideVarchar, {}},
      {u"Ω", bftWideVarchar, {}},
      {u"a", bftVarchar, {u"a"}},
  };
  // Each case is compared against every stored text, and equality is expected exactly for the
  // texts its list names.
  for (const TSpellCase& spellCase : cases) {
    TZIXVariant value = wide(spellCase.Text);
    SpellAsCodePageText(value);
    EXPECT_EQ(value.DataType(), spellCase.Type) << WideToUtf8(spellCase.Text);
    for (const std::u16string& text : stored) {
      // The 8-bit variant is the left operand and the spelt value the right one.
      const bool equal = ansi(text).Compare(value) == cmprEqual;
      const bool expected =
          std::find(spellCase.Equals.begin(), spellCase.Equals.end(), text) != spellCase.Equals.end();
      EXPECT_EQ(equal, expected) << WideToUtf8(spellCase.Text) << " = " << WideToUtf8(text);
    }
  }
  // Only wide text is spelt; a wide NULL becomes an 8-bit one.
  TZIXVariant number;
  // A non-text value passes through SpellAsCodePageText unchanged.
  number.SetAsInteger(5);
  SpellAsCodePageText(number);
  EXPECT_EQ(number.DataType(), bftSignedInt32);
  // A wide NULL stays null but changes its type to varchar.
  TZIXVariant null(bftWideVarchar);
  SpellAsCodePageText(null);
  EXPECT_TRUE(null.IsNull());
  EXPECT_EQ(null.DataType(), bftVarchar);
  // The 8-bit types, Clob included, count as code page text; wide text and blobs do not.
  EXPECT_TRUE(IsCodePageTextType(bftClob) && IsCodePageTextType(bftChar) && IsCodePageTextType(bftVarchar));
  EXPECT_FALSE(IsCodePageTextType(bftWideVarchar) || IsCodePageTextType(bftWideClob) || IsCodePageTextType(bftBlob));
}

TEST(Like, PatternsOverPlainText) {
  struct Case {
    const char* text;
    const char* pattern;
    bool ignoreCase;
    bool matches;
  };
  // Each row holds text, pattern, case flag and expected answer: "%" matches even empty text, but
  // a '%' followed by more pattern needs a character left, so "%%" fails on "" and "a%%" on "a".
  const Case cases[] = {
      {"a", "a%", false, true},     {"abc", "a%", false, true},  {"a", "%a", false, true},
      {"ba", "%a", false, true},    {"", "%a", false, false},    {"abc", "a_c", false, true},
      {"ac", "a_c", false, false},  {"abc", "ABC", true, true},  {"abc", "ABC", false, false},
      {"", "", false, true},        {"a", "", false, false},     {"", "a", false, false},
      {"a", "a%%", false, false},   {"ab", "%%", false, true},   {"", "%", false, true},
      {"", "%%", false, false},     {"abc", "%b%", false, true}, {"abc", "%c", false, true},
      {"abc", "%d", false, false},  {"abc", "%", false, true},   {"abcabd", "%ab_", false, true},
      {"abc", "ab", false, false},  {"ab", "abc", false, false}, {"a%c", "a%c", false, true},
  };
  // Both the 8-bit and the wide matcher are held to the same answer for every row.
  for (const Case& c : cases) {
    EXPECT_EQ(IsStrMatchPattern(c.text, c.pattern, false, 0, c.ignoreCase), c.matches) << c.text << " " << c.pattern;
    EXPECT_EQ(IsWideStrMatchPattern(Utf8ToWide(c.text), Utf8ToWide(c.pattern), false, 0, c.ignoreCase), c.matches)
        << c.text << " " << c.pattern;
  }
}

TEST(Like, EscapedWildcardsStandForThemselves) {
  // With escaping on, "\%" is a literal percent sign, so it matches only a real '%'.
  EXPECT_TRUE(IsStrMatchPattern("100%", "100\\%", true, '\\', false));
  EXPECT_FALSE(IsStrMatchPattern("1000", "100\\%", true, '\\', false));
  // Without escaping, the backslash is an ordinary character.
  EXPECT_TRUE(IsStrMatchPattern("100\\0", "100\\%", false, '\\', false));
  EXPECT_TRUE(IsStrMatchPattern("a_c", "a!_c", true, '!', false));
  EXPECT_FALSE(IsStrMatchPattern("abc", "a!_c", true, '!', false));
  // A doubled escape character stands for the escape character itself.
  EXPECT_TRUE(IsStrMatchPattern("a!c", "a!!c", true, '!', false));
  EXPECT_FALSE(IsStrMatchPattern("a", "a!", true, '!', false));  // nothing left to escape
  // The wide matcher follows the same escape rules with a char16_t escape.
  EXPECT_TRUE(IsWideStrMatchPattern(u"50%", u"50\\%", true, u'\\', false));
  EXPECT_FALSE(IsWideStrMatchPattern(u"500", u"50\\%", true, u'\\', false));
}

TEST(Like, PersianText) {
  const std::u16string text = u"\u0633\u0644\u0627\u0645 \u062F\u0646\u06CC\u0627";  // salam donya
  // A Persian prefix followed by '%' matches the whole greeting, with case ignored.
  EXPECT_TRUE(IsWideStrMatchPattern(text, u"\u0633\u0644\u0627\u0645%", false, 0, true));
  // '_' takes exactly one Persian letter in the middle of the word.
  EXPECT_TRUE(IsWideStrMatchPattern(text, u"%\u062F\u0646_\u0627", false, 0, false));
  // Arabic yeh does not stand in for the Persian yeh the text holds.
  EXPECT_FALSE(IsWideStrMatchPattern(text, u"%\u062F\u0646\u064A\u0627", false, 0, false));  // Arabic yeh
  std::string ansi = WideToAnsi(u"\u06A9\u062A\u0627\u0628");  // ketab
  // Persian text converted to the code page still matches, with '_' taking one 8-bit character.
  EXPECT_TRUE(IsStrMatchPattern(ansi, WideToAnsi(u"\u06A9_\u0627%"), false, 0, false));
  // The Arabic kaf differs from the Persian kaf even with case ignored.
  EXPECT_FALSE(IsStrMatchPattern(ansi, WideToAnsi(u"\u0643%"), false, 0, true));  // Arabic kaf
}

TEST(Like, ManyWildcardsOverALongTextStayFast) {
  // 20000 'a' characters with seven '%' and a final 'b' the text lacks: trying every split for
  // each '%' would take far too long.
  std::string text(20000, 'a');
  EXPECT_FALSE(IsStrMatchPattern(text, "%a%a%a%a%a%a%a%b", false, 0, false));
  EXPECT_TRUE(IsStrMatchPattern(text + "b", "%a%a%a%a%a%a%a%b", false, 0, false));
}

namespace like_characters_test {

// Letters with and without case, the Persian and Arabic forms of yeh and
// kaf, diacritics, digits of both scripts, the zero-width non-joiner and
// punctuation.
const std::u16string Characters =
    u"aAbBzZiI\u0130\u0131\u00E9\u00C9 .-_%09\u06F0\u06F9\u0660\u0627\u0622\u0628\u067E\u06CC\u064A\u0649"
    u"\u06A9\u0643\u0647\u0629\u064E\u0650\u0651\u0652\u0640\u200C\u0410\u0430";

}  // namespace like_characters_test

TEST(Like, ALiteralCharacterMatchesExactlyWhatTheCollationCallsEqual) {
  using like_characters_test::Characters;
  // For each case flag, every ordered pair of characters is tried, the second as a one-character
  // pattern.
  for (bool ignoreCase : {false, true}) {
    for (char16_t a : Characters) {
      for (char16_t b : Characters) {
        // The wildcards are skipped as patterns, since they are not literals.
        if (b == u'%' || b == u'_') continue;
        const std::u16string text(1, a), pattern(1, b);
        EXPECT_EQ(IsWideStrMatchPattern(text, pattern, false, 0, ignoreCase), CompareText(text, pattern, ignoreCase) == 0)
            << int(a) << " " << int(b) << " " << ignoreCase;
        // Inside a search for a piece of text, as the verse search sends it.
        EXPECT_EQ(IsWideStrMatchPattern(u"x" + text + u"y", u"%" + pattern + u"y%", false, 0, ignoreCase),
                  CompareText(text, pattern, ignoreCase) == 0);
      }
    }
  }
}

namespace like_piece_test {

// A text of up to maxLength characters from a small alphabet, so that
// pieces are often found, sometimes only in part; now and then a zero,
// where a text ends.
std::u16string RandomText(std::mt19937& random, size_t maxLength) {
  // Five units with a zero last; the explicit length is needed, or the zero would end the literal
  // at four.
  static const std::u16string Alphabet(u"ab\u0628\u064E\0", 5);
  std::u16string text;
  // From 0 to maxLength characters inclusive.
  const size_t length = random() % (maxLength + 1);
  // Fifteen times in sixteen one of the first four characters is drawn; otherwise the zero unit.
  for (size_t i = 0; i < length; ++i) text += Alphabet[random() % 16 ? random() % 4 : 4];
  return text;
}

}  // namespace like_piece_test

TEST(Like, ASearchForAPieceAgreesWithTheGeneralMatching) {
  // A fixed seed makes every run draw the same texts and patterns.
  std::mt19937 random(40);
  for (int32_t n = 0; n < 20000; ++n) {
    const std::u16string text = like_piece_test::RandomText(random, 12);
    // Always "%" + piece + "%", with a piece of 0 to 3 characters.
    const std::u16string pattern = u"%" + like_piece_test::RandomText(random, 3) + u"%";
    // An escape character the pattern lacks changes nothing but the way
    // the pattern is matched.
    const bool general = IsWideStrMatchPattern(text, pattern, true, u'!', false);
    // The same pattern with escaping off must give the same answer.
    ASSERT_EQ(IsWideStrMatchPattern(text, pattern, false, 0, false), general)
        << WideToUtf8(text) << " / " << WideToUtf8(pattern);
    // Only for a nonempty piece without a zero is a plain substring search a fair reference.
    if (pattern.size() > 2 && pattern.find(u'\0') == std::u16string::npos) {
      // The text up to its first zero, or all of it when find returns npos.
      const std::u16string_view plain = std::u16string_view(text).substr(0, text.find(u'\0'));
      ASSERT_EQ(general, plain.find(pattern.substr(1, pattern.size() - 2)) != std::u16string_view::npos);
    }
  }
}

namespace like_kept_pattern_test {

// The matching rules written out as plain recursion over an independent
// reading of the pattern (no table, no substring search): a '%' followed
// by more pattern needs a character of text left, a single trailing '%'
// matches whatever is left, an escape with nothing after it matches
// nothing, and a literal matches what the collation calls equal.
struct TBruteToken {
  // Dangling stands for an escape character at the end of the pattern.
  enum Kind { AnyRun, AnyOne, Literal, Dangling } What;
  // Used only by Literal tokens; the others keep 0.
  char16_t Character;
};

std::vector<TBruteToken> BruteTokens(std::u16string_view pattern, char16_t escape) {
  std::vector<TBruteToken> tokens;
  // The pattern ends at its first zero unit.
  pattern = pattern.substr(0, pattern.find(u'\0'));
  for (size_t i = 0; i < pattern.size(); ++i) {
    // An escape of 0 disables escaping; otherwise the escape makes the next unit a literal, even
    // when that unit is '%' or '_'.
    if (escape != 0 && pattern[i] == escape)
      tokens.push_back(i + 1 < pattern.size() ? TBruteToken{TBruteToken::Literal, pattern[++i]}
                                              : TBruteToken{TBruteToken::Dangling, 0});
    else if (pattern[i] == u'%') tokens.push_back({TBruteToken::AnyRun, 0});
    else if (pattern[i] == u'_') tokens.push_back({TBruteToken::AnyOne, 0});
    else tokens.push_back({TBruteToken::Literal, pattern[i]});
  }
  return tokens;
}

bool BruteMatch(std::u16string_view text, size_t t, const std::vector<TBruteToken>& tokens, size_t p,
                bool ignoreCase) {
  const size_t count = tokens.size();
  // Checked before the end of the text, so a lone trailing '%' matches even empty text.
  if (p + 1 == count && tokens[p].What == TBruteToken::AnyRun) return true;
  // A used-up text matches only used-up tokens, so "a%%" fails on "a": after 'a', p is 1 of 3
  // tokens and the '%' left is not the last.
  if (t == text.size()) return p == count;
  if (p == count) return false;
  switch (tokens[p].What) {
    case TBruteToken::AnyRun:
      // Either the '%' takes nothing and matching goes on, or it takes one character and stays for
      // more.
      return BruteMatch(text, t, tokens, p + 1, ignoreCase) || BruteMatch(text, t + 1, tokens, p, ignoreCase);
    case TBruteToken::AnyOne: return BruteMatch(text, t + 1, tokens, p + 1, ignoreCase);
    case TBruteToken::Literal:
      // A literal matches a single text character when CompareText calls the two equal.
      return CompareText(text.substr(t, 1), std::u16string_view(&tokens[p].Character, 1), ignoreCase) == 0 &&
             BruteMatch(text, t + 1, tokens, p + 1, ignoreCase);
    // A Dangling token never matches.
    default: return false;
  }
}

bool Brute(std::u16string_view text, std::u16string_view pattern, char16_t escape, bool ignoreCase) {
  // The text, too, ends at its first zero unit.
  return BruteMatch(text.substr(0, text.find(u'\0')), 0, BruteTokens(pattern, escape), 0, ignoreCase);
}

// Latin letters of both cases, digits, Persian and Arabic yeh and kaf, a
// space, the wildcards, the escape '!' and now and then a zero.
const std::u16string Alphabet(u"aAb91\u06CC\u064A\u06A9\u0643 %_!\0", 14);

std::u16string Draw(std::mt19937& random, size_t maxLength, bool wildcards) {
  std::u16string text;
  const size_t length = random() % (maxLength + 1);
  for (size_t i = 0; i < length; ++i) {
    // size() - 1 leaves the final zero out of the pick, so a zero comes only from the 1-in-40 draw
    // below.
    char16_t c = Alphabet[random() % (Alphabet.size() - 1)];
    if (random() % 40 == 0) c = 0;
    // In texts, half of the drawn wildcards become 'a'; the rest stay as ordinary characters.
    if (!wildcards && (c == u'%' || c == u'_') && random() % 2) c = u'a';
    text += c;
  }
  return text;
}

}  // namespace like_kept_pattern_test

// A pattern tokenized once and matched against many texts in turn (as a
// filter does, record after record) answers as the plain recursion does
// for each text, wide and 8-bit, with and without an escape and case.
TEST(Like, AKeptPatternAgreesWithABruteForceMatcher) {
  using namespace like_kept_pattern_test;
  std::mt19937 random(59);
  int32_t matched = 0;
  for (int32_t round = 0; round < 600; ++round) {
    const std::u16string pattern = Draw(random, 7, true);
    // Escaping every third round and case every second, so all four combinations recur every six
    // rounds.
    const bool escaped = round % 3 == 0;
    const bool ignoreCase = round % 2 == 0;
    // With no escaping, the escape is 0, which the brute matcher reads as none.
    const char16_t escape = escaped ? u'!' : u'\0';
    // Built once and reused for every text of the round, as a filter reuses it record after
    // record.
    const TZIXLikePattern<char16_t> wide(pattern, escaped, escape, ignoreCase);
    // The set ends at its first zero, so any zero unit or non-ASCII character clears this flag.
    const bool ascii = pattern.find_first_not_of(u"aAb91 %_!", 0) == std::u16string::npos;
    // For pure ASCII, UTF-8 is one byte per character, so this 8-bit pattern reads like the wide
    // one.
    const std::string ansiPattern = WideToUtf8(pattern);
    // '!' is passed in every round; only the escaped flag tells the pattern whether to use it.
    const TZIXLikePattern<char> ansi(ansiPattern, escaped, '!', ignoreCase);
    for (int32_t n = 0; n < 30; ++n) {
      // Only even-numbered texts keep all their wildcards.
      const std::u16string text = Draw(random, 9, n % 2 == 0);
      const bool expected = Brute(text, pattern, escape, ignoreCase);
      matched += expected;
      ASSERT_EQ(wide.Matches(text), expected) << WideToUtf8(pattern) << " / " << WideToUtf8(text);
      ASSERT_EQ(IsWideStrMatchPattern(text, pattern, escaped, escape, ignoreCase), expected);
      // The 8-bit pattern is checked only when both pattern and text are pure ASCII.
      if (ascii && text.find_first_not_of(u"aAb91 %_!", 0) == std::u16string::npos) {
        ASSERT_EQ(ansi.Matches(WideToUtf8(text)), expected) << ansiPattern << " / " << WideToUtf8(text);
      }
    }
  }
  // Enough of both answers that neither a matcher saying yes nor one
  // saying no could pass.
  EXPECT_GT(matched, 600);
  // 600 rounds of 30 texts give 18000; more than 600 matches and more than 600 non-matches are
  // required.
  EXPECT_LT(matched, 600 * 30 - 600);
}
