// Text: code page conversion, case mapping and the one collation.
//
// Wide text is UTF-16 (std::u16string). 8-bit text is in the Persian
// Windows code page, windows-1256; every conversion between the two goes
// through AnsiToWide and WideToAnsi here. A wide character that the code
// page lacks becomes '?'.
//
// Case mapping is the simple per-code-point mapping: the length of a text
// never changes.
//
// CompareText is the only locale comparison of the system. Sorting, LIKE,
// MIN/MAX and the order of index keys rest on it, so it must never change
// without a test of stored index order. It orders by the Persian collation
// (tertiary strength, or secondary when case is ignored) and breaks ties by
// code points of the (case-folded) texts, so that two texts compare equal
// only when they are equal, up to case where case is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::u16string AnsiToWide(std::string_view text);
std::string WideToAnsi(std::u16string_view text);

// The first character (a code point; a lone surrogate as itself) that
// WideToAnsi would write as '?', or none. The code page's own best-fit
// mappings keep a character: Persian yeh as Arabic yeh, Persian and Arabic
// digits as ASCII digits, presentation forms as their letters; invisible
// format characters it drops are not counted either. Where text must not
// lose characters silently (what a column or a name keeps), this tells
// what would be lost.
std::optional<char32_t> CharacterCodePageLacks(std::u16string_view text);
// "U+00DC", "U+1F600": a character as a message names it.
std::string CodePointText(char32_t character);
// Wide text as 8-bit text keeps what is written to it, read back wide:
// WideToAnsi's spelling (the Persian yeh as the Arabic one, Persian digits
// as ASCII digits), except that a character the code page lacks stays
// itself where WideToAnsi would write '?'. Text compared with 8-bit text is
// spelt so: it then equals the 8-bit texts written with it, and a
// character the code page lacks equals no character an 8-bit text holds.
std::u16string CodePageSpelling(std::u16string_view text);

// The UTF-16 units of the character that starts at `at`: 2 for a
// surrogate pair, else 1 (a lone surrogate is a character of its own).
size_t CharacterUnitsAt(std::u16string_view text, size_t at);
// The longest start of text of at most maxUnits units that ends between
// two characters: a cut to a size never keeps half of a surrogate pair.
size_t WholeCharactersWithin(std::u16string_view text, size_t maxUnits);

// Malformed UTF-8 becomes U+FFFD.
std::u16string Utf8ToWide(std::string_view text);
// True when every byte belongs to a well-formed UTF-8 sequence (no
// overlong forms, surrogates or code points past U+10FFFF), so that a
// file without a byte-order mark can be told from 8-bit text.
bool IsValidUtf8(std::string_view text);
std::string WideToUtf8(std::u16string_view text);
std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);

std::u16string WideUpper(std::u16string_view text);
std::u16string WideLower(std::u16string_view text);
std::string AnsiUpper(std::string_view text);
std::string AnsiLower(std::string_view text);

// AnsiUpper(a) == AnsiUpper(b), without the two copies for names in ASCII
// (nearly all), compared letter by letter: the code page maps ASCII to
// itself and only a to z change case there. The code page has one byte
// per character and its case mapping maps one character to one, so texts
// of different lengths never match, and two ASCII letters that differ in
// upper case make the mapped texts differ too: one pass can stop there,
// and only a text with a non-ASCII byte before its first difference needs
// the mapping. Names are compared so while statements are read and planned.
inline bool SameAnsiUpper(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (static_cast<unsigned char>(a[i]) >= 0x80 || static_cast<unsigned char>(b[i]) >= 0x80)
      return AnsiUpper(a) == AnsiUpper(b);
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Wide text for one comparison, kept in place when short so that comparing
// keys read from pages allocates nothing. Text at an odd address (keys are
// packed in page buffers) is copied, since ICU reads whole UTF-16 units.
class TWideTextScratch {
 public:
  // Characters held without the heap: more than any default index key.
  static constexpr size_t InlineChars = 128;

  TWideTextScratch() = default;
  TWideTextScratch(const TWideTextScratch&) = delete;
  TWideTextScratch& operator=(const TWideTextScratch&) = delete;

  // The characters of a UTF-16 text of `chars` characters at any address,
  // read in place when aligned.
  std::u16string_view View(const void* at, size_t chars);
  // A copy of the text followed by one more character.
  std::u16string_view CopyWith(std::u16string_view text, char16_t last);
  // 8-bit text in the code page, converted.
  std::u16string_view FromAnsi(std::string_view text);

 private:
  char16_t* Room(size_t chars);

  char16_t FInline[InlineChars];
  std::u16string FHeap;
};

// One UTF-16 unit as the case-ignoring comparison's last tie-break sees
// it: its simple lower case when that is one unit too, else itself. Two
// units whose folded forms differ never compare equal ignoring case.
char16_t FoldedCharacter(char16_t c);

// Negative, zero or positive as a sorts before, with or after b.
int CompareText(std::u16string_view a, std::u16string_view b, bool ignoreCase);
int CompareAnsiText(std::string_view a, std::string_view b, bool ignoreCase);

// The primary weights of a text under the same collation: its base
// letters, without case, accents, diacritics or ignorable characters (one
// letter may give two weights, two letters one). Two texts whose weights
// differ at some place are in that order under CompareText whatever
// follows them; where one text's weights begin the other's, what follows
// may decide the order at primary strength, and where they are equal,
// case and accents decide only while nothing follows. An index key that
// keeps only a prefix of a text is ordered on these grounds.
std::vector<uint32_t> PrimaryWeights(std::u16string_view text);

// Negative, zero or positive as a sorts before, with or after b at primary
// strength, in the collation's order of scripts: zero exactly when their
// primary weights are equal.
int ComparePrimaryWeights(std::u16string_view a, std::u16string_view b);

// The same order decided without the collator, for texts whose every
// character is an ASCII one with a single primary weight of its own
// (letters and digits), up to the first place where such characters'
// weights differ: what follows there may be any ASCII. None for other
// texts. Such texts have one weight a character up to that place, so where
// neither is equal to the other, neither's weights begin the other's
// unless it is the shorter. Wide texts made of Arabic-block letters that
// have a primary weight of their own alone (the Persian alphabet but for a
// few letters) are ordered so too, whole, and so are such texts kept as an
// index keeps them (below).
std::optional<int> RankedPrimaryOrder(std::string_view a, std::string_view b);
std::optional<int> RankedPrimaryOrder(std::u16string_view a, std::u16string_view b);
// The same order for two texts read in place as an index key keeps them:
// at most maxChars units each (8-bit, or UTF-16 in the machine's order at
// any address), a text ending at its first zero unit. Every comparison of
// a text index's keys passes here, so nothing is copied and the texts'
// shared start is compared eight bytes at a time.
std::optional<int> RankedKeptPrimaryOrder(const void* a, const void* b, size_t maxChars, bool wide);

// Whether the primary weights of `start` begin those of `text` (equal ones
// included), decided by the collator without building the weights.
bool PrimaryWeightsBegin(std::u16string_view start, std::u16string_view text);
// The same for a start the caller knows to sort before the text at primary
// strength (ComparePrimaryWeights < 0): one collation call instead of two.
bool PrimaryWeightsBeginBefore(std::u16string_view start, std::u16string_view text);

// Persian letter folding for search: Persian yeh to Arabic yeh, Persian
// kaf to Arabic kaf.
std::u16string FoldPersianLetters(std::u16string_view text);
