#include "platform/os/Text.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "platform/os/Collation.h"
#include "platform/os/Exceptions.h"

namespace {

static_assert(sizeof(UChar) == sizeof(char16_t));

const UChar* AsUChar(const char16_t* text) { return reinterpret_cast<const UChar*>(text); }
UChar* AsUChar(char16_t* text) { return reinterpret_cast<UChar*>(text); }

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// ICU converters keep state, so each thread has its own.
UConverter* CodePageConverter() {
  thread_local std::unique_ptr<UConverter, ConverterCloser> converter = [] {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* opened = ucnv_open("windows-1256", &status);
    if (U_FAILURE(status)) throw Exception("Cannot open the windows-1256 converter");
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(opened, "?", 1, &status);
    // Best-fit mappings, as the system's own conversion makes them.
    ucnv_setFallback(opened, true);
    return std::unique_ptr<UConverter, ConverterCloser>(opened);
  }();
  return converter.get();
}

// Collators are safe to share between threads for comparison once set up.
const UCollator* PersianCollator(bool ignoreCase) {
  static const TCollatorPtr tertiary = OpenPersianCollator(UCOL_TERTIARY);
  static const TCollatorPtr secondary = OpenPersianCollator(UCOL_SECONDARY);
  return ignoreCase ? secondary.get() : tertiary.get();
}

// The same collation at primary strength: texts compare equal there
// exactly when their primary weights are equal.
const UCollator* PrimaryCollator() {
  static const TCollatorPtr primary = OpenPersianCollator(UCOL_PRIMARY);
  return primary.get();
}

// ICU takes a missing text for an error and answers "equal": an empty
// view without characters gets an address of its own.
const UChar* TextAddress(std::u16string_view text) { return text.data() ? AsUChar(text.data()) : u""; }

UCollationResult Collate(const UCollator* collator, std::u16string_view a, std::u16string_view b) {
  return ucol_strcoll(collator, TextAddress(a), int32_t(a.size()), TextAddress(b), int32_t(b.size()));
}

// The character the collation gives the greatest primary weight of all.
constexpr char16_t MaxPrimaryCharacter = u'\uFFFF';

// The build's tables where this process runs the ICU they came from: only
// a process with another ICU pays for working them out.
const TPrimaryRanks& PrimaryRanks() {
  static const TPrimaryRanks ranks =
      RunningIcuVersion() == BuiltPrimaryRanksIcuVersion ? BuiltPrimaryRanks : WorkOutPrimaryRanks();
  return ranks;
}

const TAsciiRanks& PrimaryAsciiRanks() { return PrimaryRanks().Ascii; }

template <typename TChar>
uint8_t RankOf(const TAsciiRanks& ranks, TChar c) {
  const auto unit = uint32_t(std::make_unsigned_t<TChar>(c));
  return unit < ranks.size() ? ranks[unit] : 0;
}

// Whether every character of text from `from` on is ranked.
template <typename TChar>
bool AllRanked(const TAsciiRanks& ranks, std::basic_string_view<TChar> text, size_t from) {
  bool unranked = false;
  for (size_t at = from; at < text.size(); ++at) unranked |= RankOf(ranks, text[at]) == 0;
  return !unranked;
}

// Whether every character of text from `from` on is ASCII.
template <typename TChar>
bool RestAscii(std::basic_string_view<TChar> text, size_t from) {
  return std::all_of(text.begin() + std::ptrdiff_t(from), text.end(),
                     [](TChar c) { return uint32_t(std::make_unsigned_t<TChar>(c)) < 0x80; });
}

// The primary order of two texts whose characters are ranked up to the
// first place their ranks differ and ASCII after it, or of texts of ranked
// characters alone where neither rank differs; none for others. What
// follows the difference can change the weights before it only by forming
// a contraction with a ranked character, and no ASCII text forms one: an
// ignorable or expanding character there does not count.
template <typename TChar>
std::optional<int> RankedPrimaryOrder(const TAsciiRanks& ranks, std::basic_string_view<TChar> a,
                                      std::basic_string_view<TChar> b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t at = 0; at < common; ++at) {
    const uint8_t rankA = RankOf(ranks, a[at]), rankB = RankOf(ranks, b[at]);
    if (rankA == 0 || rankB == 0) return std::nullopt;
    if (rankA != rankB) {
      if (!RestAscii(a, at + 1) || !RestAscii(b, at + 1)) return std::nullopt;
      return rankA < rankB ? -1 : 1;
    }
  }
  if (!AllRanked(ranks, a, common) || !AllRanked(ranks, b, common)) return std::nullopt;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Kept text read in place, as an index key holds it: code units of TUnit
// at any address, in the machine's order.
template <typename TUnit>
TUnit UnitAt(const uint8_t* text, size_t at) {
  TUnit unit;
  std::memcpy(&unit, text + at * sizeof(TUnit), sizeof(unit));
  return unit;
}

// Whether every character of kept text from `from` on, up to its end (a
// zero unit or the room's), is ranked.
template <typename TUnit>
bool RestRanked(const TAsciiRanks& ranks, const uint8_t* text, size_t from, size_t maxChars) {
  for (size_t at = from; at < maxChars; ++at) {
    const TUnit unit = UnitAt<TUnit>(text, at);
    if (unit == 0) return true;
    if (RankOf(ranks, unit) == 0) return false;
  }
  return true;
}

// A word of kept text as lanes of TUnit, the first unit in the lowest.
template <typename TUnit>
struct TLanes {
  static_assert(std::endian::native == std::endian::little, "the first unit is a word's lowest lane");
  static constexpr size_t PerWord = sizeof(uint64_t) / sizeof(TUnit);
  static constexpr size_t TopBit = 8 * sizeof(TUnit) - 1;
  static constexpr uint64_t Ones = ~uint64_t(0) / ((uint64_t(1) << (TopBit + 1)) - 1);           // 1 in every lane
  static constexpr uint64_t TopBits = Ones << TopBit;                                            // every lane's top bit
  static constexpr uint64_t AboveAscii = Ones * (uint64_t(TUnit(~TUnit(0))) & ~uint64_t(0x7F));  // bits above 0x7F

  // Every bit of the lanes before the first zero one, the text's end:
  // the lowest zero lane the borrow trick finds is exact.
  static uint64_t TextLanes(uint64_t word) {
    const uint64_t zeroLanes = (word - Ones) & ~word & TopBits;
    return zeroLanes == 0 ? ~uint64_t(0) : ((zeroLanes & (~zeroLanes + 1)) >> TopBit) - 1;
  }
};

// Whether every unit of both kept texts from `from` on, up to each one's
// end, is an ASCII character, eight bytes of each at a time.
template <typename TUnit>
bool RestsAscii(const uint8_t* a, const uint8_t* b, size_t from, size_t maxChars) {
  using TWord = TLanes<TUnit>;
  uint64_t liveA = ~uint64_t(0), liveB = ~uint64_t(0);  // all lanes while the text goes on, none after its end
  size_t at = from;
  for (; at + TWord::PerWord <= maxChars; at += TWord::PerWord) {
    uint64_t wordA, wordB;
    std::memcpy(&wordA, a + at * sizeof(TUnit), sizeof(wordA));
    std::memcpy(&wordB, b + at * sizeof(TUnit), sizeof(wordB));
    const uint64_t textA = TWord::TextLanes(wordA & liveA), textB = TWord::TextLanes(wordB & liveB);
    if ((((wordA & liveA & textA) | (wordB & liveB & textB)) & TWord::AboveAscii) != 0) return false;
    liveA = textA == ~uint64_t(0) ? liveA : 0;
    liveB = textB == ~uint64_t(0) ? liveB : 0;
    if ((liveA | liveB) == 0) return true;
  }
  for (; at < maxChars && (liveA | liveB) != 0; ++at) {
    const TUnit unitA = liveA != 0 ? UnitAt<TUnit>(a, at) : TUnit(0);
    const TUnit unitB = liveB != 0 ? UnitAt<TUnit>(b, at) : TUnit(0);
    if (unitA >= 0x80 || unitB >= 0x80) return false;
    liveA = unitA == 0 ? 0 : liveA;
    liveB = unitB == 0 ? 0 : liveB;
  }
  return true;
}

// Whether all eight bytes of a word are ranked characters (a zero byte,
// the text's end, is not one).
bool WordRanked(const TAsciiRanks& ranks, uint64_t word, uint8_t) {
  uint8_t least = 0xFF;
  for (int lane = 0; lane < 8; ++lane) least = std::min(least, ranks[(word >> (8 * lane)) & 0xFF]);
  return least != 0;
}

// The same for four UTF-16 units: ranked ones are ASCII.
bool WordRanked(const TAsciiRanks& ranks, uint64_t word, uint16_t) {
  if ((word & TLanes<uint16_t>::AboveAscii) != 0) return false;
  uint8_t least = 0xFF;
  for (int lane = 0; lane < 4; ++lane) least = std::min(least, ranks[(word >> (16 * lane)) & 0x7F]);
  return least != 0;
}

// How many leading units the two texts share, eight bytes at a time, where
// every shared unit is a ranked character: a whole number of words.
template <typename TUnit>
size_t SharedRankedWords(const TAsciiRanks& ranks, const uint8_t* a, const uint8_t* b, size_t maxChars) {
  constexpr size_t UnitsPerWord = TLanes<TUnit>::PerWord;
  size_t at = 0;
  for (; at + UnitsPerWord <= maxChars; at += UnitsPerWord) {
    uint64_t wordA, wordB;
    std::memcpy(&wordA, a + at * sizeof(TUnit), sizeof(wordA));
    std::memcpy(&wordB, b + at * sizeof(TUnit), sizeof(wordB));
    if (wordA != wordB || !WordRanked(ranks, wordA, TUnit{})) break;
  }
  return at;
}

// RankedPrimaryOrder of two kept texts. Equal ranked units have equal
// ranks, so the shared start of ranked characters is passed over in words
// and ranks are read from the first differing unit on; the answer is the
// one the texts' views would give.
template <typename TUnit>
std::optional<int> RankedKeptOrder(const TAsciiRanks& ranks, const uint8_t* a, const uint8_t* b, size_t maxChars) {
  for (size_t at = SharedRankedWords<TUnit>(ranks, a, b, maxChars); at < maxChars; ++at) {
    const TUnit unitA = UnitAt<TUnit>(a, at), unitB = UnitAt<TUnit>(b, at);
    // A text that ends first sorts first once the other's rest is ranked.
    if (unitA == 0 || unitB == 0) {
      if (unitA == unitB) return 0;
      return unitA == 0 ? (RestRanked<TUnit>(ranks, b, at, maxChars) ? std::optional<int>(-1) : std::nullopt)
                        : (RestRanked<TUnit>(ranks, a, at, maxChars) ? std::optional<int>(1) : std::nullopt);
    }
    const uint8_t rankA = RankOf(ranks, unitA), rankB = RankOf(ranks, unitB);
    if (rankA == 0 || rankB == 0) return std::nullopt;
    if (rankA != rankB) {
      if (!RestsAscii<TUnit>(a, b, at + 1, maxChars)) return std::nullopt;
      return rankA < rankB ? -1 : 1;
    }
  }
  return 0;
}

// A code point mapped to lower case when its lower case has the same
// encoded length, as WideLower maps it.
UChar32 FoldedCodePoint(UChar32 codePoint) {
  UChar32 lower = u_tolower(codePoint);
  return U16_LENGTH(lower) == U16_LENGTH(codePoint) ? lower : codePoint;
}

// Code point order of the two texts as WideLower would give them, without
// building the lower-case copies.
int CompareFoldedCodePoints(std::u16string_view a, std::u16string_view b) {
  size_t indexA = 0, indexB = 0;
  while (indexA < a.size() && indexB < b.size()) {
    UChar32 codePointA, codePointB;
    U16_NEXT(a.data(), indexA, a.size(), codePointA);
    U16_NEXT(b.data(), indexB, b.size(), codePointB);
    codePointA = FoldedCodePoint(codePointA);
    codePointB = FoldedCodePoint(codePointB);
    if (codePointA != codePointB) return codePointA < codePointB ? -1 : 1;
  }
  if (indexA < a.size()) return 1;
  return indexB < b.size() ? -1 : 0;
}

struct ElementsCloser {
  void operator()(UCollationElements* elements) const { ucol_closeElements(elements); }
};

template <typename MapCodePoint>
std::u16string MapCase(std::u16string_view text, MapCodePoint map) {
  std::u16string result(text);
  size_t index = 0;
  while (index < result.size()) {
    UChar32 codePoint;
    size_t start = index;
    U16_NEXT(result.data(), index, result.size(), codePoint);
    UChar32 mapped = map(codePoint);
    // Only a mapping of the same encoded length is applied: the length of a
    // text never changes.
    if (mapped != codePoint && U16_LENGTH(mapped) == int(index - start)) {
      size_t write = start;
      U16_APPEND_UNSAFE(result.data(), write, mapped);
    }
  }
  return result;
}

// The code page's lower half is ASCII, byte for character, and so is the
// basic plane's: text of it alone (names, SQL words, most keys) converts
// and changes case without a converter call.
template <typename TChar>
bool IsAscii(std::basic_string_view<TChar> text) {
  return std::all_of(text.begin(), text.end(), [](TChar c) { return uint32_t(c) < 0x80; });
}

// The same for 8-bit text, eight bytes at a time: every field read of an
// 8-bit text passes here.
bool IsAscii(std::string_view text) {
  constexpr uint64_t TopBits = 0x8080808080808080u;  // each byte's bit of 0x80
  uint64_t seen = 0;
  size_t at = 0;
  for (; at + sizeof(uint64_t) <= text.size(); at += sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof(word));
    seen |= word;
  }
  for (; at < text.size(); ++at) seen |= uint8_t(text[at]);
  return (seen & TopBits) == 0;
}

// Four bytes spread over four 16-bit lanes, each byte in its lane's low
// half, the first byte in the lowest lane.
uint64_t SpreadBytes(uint32_t bytes) {
  uint64_t lanes = bytes;
  lanes = (lanes | (lanes << 16)) & 0x0000FFFF0000FFFFu;
  return (lanes | (lanes << 8)) & 0x00FF00FF00FF00FFu;
}

// Widens the leading ASCII bytes of text into room, a character a byte;
// the count widened (text.size() when all of it is ASCII). Where a 64-bit
// word's lowest lane comes first in memory, eight bytes go at once.
size_t WidenAscii(std::string_view text, char16_t* room) {
  constexpr uint64_t TopBits = 0x8080808080808080u;  // each byte's bit of 0x80
  size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + sizeof(uint64_t) <= text.size(); at += sizeof(uint64_t)) {
      uint64_t word = 0;
      std::memcpy(&word, text.data() + at, sizeof(word));
      if ((word & TopBits) != 0) break;
      const uint64_t first = SpreadBytes(uint32_t(word));
      const uint64_t second = SpreadBytes(uint32_t(word >> 32));
      std::memcpy(room + at, &first, sizeof(first));
      std::memcpy(room + at + 4, &second, sizeof(second));
    }
  }
  for (; at < text.size() && uint8_t(text[at]) < 0x80; ++at) room[at] = char16_t(uint8_t(text[at]));
  return at;
}

// ASCII letters change case alone, as the basic plane's simple mapping
// changes them.
std::string AsciiCase(std::string_view text, bool upper) {
  std::string result(text);
  for (char& c : result) {
    if (upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return result;
}

}  // namespace

std::u16string AnsiToWide(std::string_view text) {
  if (text.empty()) return {};
  // The code page is single-byte and within the basic plane: one unit per
  // byte at most, and ASCII byte for character.
  std::u16string result(text.size(), u'\0');
  if (WidenAscii(text, result.data()) == text.size()) return result;
  UConverter* converter = CodePageConverter();
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(converter, AsUChar(result.data()), int32_t(result.size()),
                                 text.data(), int32_t(text.size()), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
    throw EConvertError("Cannot convert 8-bit text to wide text");
  result.resize(size_t(length));
  return result;
}

std::string WideToAnsi(std::u16string_view source) {
  if (source.empty()) return {};
  if (IsAscii(source)) return std::string(source.begin(), source.end());
  // The code page has no Persian yeh; it is written as the Arabic yeh, the
  // letter that Persian text in this code page has always used.
  std::u16string text(source);
  for (char16_t& c : text)
    if (c == u'\u06CC') c = u'\u064A';
  UConverter* converter = CodePageConverter();
  std::string result(text.size() * 2 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_fromUChars(converter, result.data(), int32_t(result.size()),
                                   AsUChar(text.data()), int32_t(text.size()), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
    throw EConvertError("Cannot convert wide text to 8-bit text");
  result.resize(size_t(length));
  return result;
}

namespace {

// What a conversion that looks for lost characters found: the first one.
struct TLostCharacter {
  std::optional<char32_t> Character;
};

// Stops at a character the code page has no mapping for, as WideToAnsi's
// substitution would write '?' in its place, and skips the invisible
// format characters that ICU's substitution drops without a trace.
void StopAtLostCharacter(const void* context, UConverterFromUnicodeArgs*, const UChar*, int32_t,
                         UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  if (reason == UCNV_UNASSIGNED && u_hasBinaryProperty(codePoint, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) {
    *status = U_ZERO_ERROR;
    return;
  }
  auto* lost = static_cast<TLostCharacter*>(const_cast<void*>(context));
  if (!lost->Character) lost->Character = char32_t(codePoint);
}

// The code page's converter with the same best-fit mappings as
// CodePageConverter, stopping where that one would substitute.
UConverter* LostCharacterConverter(TLostCharacter& lost) {
  thread_local std::unique_ptr<UConverter, ConverterCloser> converter = [] {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* opened = ucnv_open("windows-1256", &status);
    if (U_FAILURE(status)) throw Exception("Cannot open the windows-1256 converter");
    ucnv_setFallback(opened, true);
    return std::unique_ptr<UConverter, ConverterCloser>(opened);
  }();
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter.get(), StopAtLostCharacter, &lost, nullptr, nullptr, &status);
  ucnv_resetFromUnicode(converter.get());
  return converter.get();
}

}  // namespace

std::optional<char32_t> CharacterCodePageLacks(std::u16string_view source) {
  if (source.empty() || IsAscii(source)) return std::nullopt;
  // The Persian yeh is the code page's Arabic yeh, as WideToAnsi writes it.
  std::u16string text(source);
  for (char16_t& c : text)
    if (c == u'\u06CC') c = u'\u064A';
  TLostCharacter lost;
  UConverter* converter = LostCharacterConverter(lost);
  // The code page is single-byte: a byte per unit at most, plus the
  // converter's own slack.
  std::string bytes(text.size() * 2 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  ucnv_fromUChars(converter, bytes.data(), int32_t(bytes.size()), AsUChar(text.data()), int32_t(text.size()),
                  &status);
  if (U_FAILURE(status) && !lost.Character) throw EConvertError("Cannot convert wide text to 8-bit text");
  return lost.Character;
}

std::u16string CodePageSpelling(std::u16string_view text) {
  if (!CharacterCodePageLacks(text)) return AnsiToWide(WideToAnsi(text));
  // Runs the code page holds are spelt as it writes them; each character
  // between them that it lacks is kept.
  std::u16string spelt;
  size_t runStart = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t units = CharacterUnitsAt(text, at);
    const std::u16string_view character = text.substr(at, units);
    if (CharacterCodePageLacks(character)) {
      spelt += AnsiToWide(WideToAnsi(text.substr(runStart, at - runStart)));
      spelt += character;
      runStart = at + units;
    }
    at += units;
  }
  spelt += AnsiToWide(WideToAnsi(text.substr(runStart)));
  return spelt;
}

size_t CharacterUnitsAt(std::u16string_view text, size_t at) {
  const bool pair = at + 1 < text.size() && (text[at] & 0xFC00) == 0xD800 && (text[at + 1] & 0xFC00) == 0xDC00;
  return pair ? 2 : 1;
}

size_t WholeCharactersWithin(std::u16string_view text, size_t maxUnits) {
  if (maxUnits >= text.size()) return text.size();
  // A cut before a pair's second unit takes its first one off as well.
  const bool splitsPair = maxUnits > 0 && (text[maxUnits - 1] & 0xFC00) == 0xD800 &&
                          (text[maxUnits] & 0xFC00) == 0xDC00;
  return splitsPair ? maxUnits - 1 : maxUnits;
}

std::string CodePointText(char32_t character) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", unsigned(character));
  return text;
}

std::u16string Utf8ToWide(std::string_view text) {
  if (text.empty()) return {};
  // ASCII is UTF-8 byte for character: statements, names and most values
  // of a shell session convert without a converter call.
  if (IsAscii(text)) return std::u16string(text.begin(), text.end());
  std::u16string result(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(AsUChar(result.data()), int32_t(result.size()), &length, text.data(),
                       int32_t(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
    throw EConvertError("Cannot convert UTF-8 text");
  result.resize(size_t(length));
  return result;
}

bool IsValidUtf8(std::string_view text) {
  if (text.empty()) return true;
  std::u16string scratch(text.size(), u'\0');
  int32_t length = 0;
  int32_t substitutions = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(AsUChar(scratch.data()), int32_t(scratch.size()), &length, text.data(),
                       int32_t(text.size()), 0xFFFD, &substitutions, &status);
  return !U_FAILURE(status) && substitutions == 0;
}

std::string WideToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  if (IsAscii(text)) return std::string(text.begin(), text.end());
  std::string result(text.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(result.data(), int32_t(result.size()), &length, AsUChar(text.data()),
                     int32_t(text.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
    throw EConvertError("Cannot convert wide text to UTF-8");
  result.resize(size_t(length));
  return result;
}

std::string Utf8ToAnsi(std::string_view text) { return WideToAnsi(Utf8ToWide(text)); }
std::string AnsiToUtf8(std::string_view text) {
  // ASCII is the same bytes in the code page and in UTF-8.
  if (IsAscii(text)) return std::string(text);
  return WideToUtf8(AnsiToWide(text));
}

std::u16string WideUpper(std::u16string_view text) { return MapCase(text, u_toupper); }
std::u16string WideLower(std::u16string_view text) { return MapCase(text, u_tolower); }
std::string AnsiUpper(std::string_view text) {
  return IsAscii(text) ? AsciiCase(text, true) : WideToAnsi(WideUpper(AnsiToWide(text)));
}
std::string AnsiLower(std::string_view text) {
  return IsAscii(text) ? AsciiCase(text, false) : WideToAnsi(WideLower(AnsiToWide(text)));
}

char16_t* TWideTextScratch::Room(size_t chars) {
  if (chars <= InlineChars) return FInline;
  FHeap.resize(chars);
  return FHeap.data();
}

std::u16string_view TWideTextScratch::View(const void* at, size_t chars) {
  if (reinterpret_cast<uintptr_t>(at) % alignof(char16_t) == 0)
    return std::u16string_view(static_cast<const char16_t*>(at), chars);
  char16_t* room = Room(chars);
  std::memcpy(room, at, chars * sizeof(char16_t));
  return std::u16string_view(room, chars);
}

std::u16string_view TWideTextScratch::CopyWith(std::u16string_view text, char16_t last) {
  char16_t* room = Room(text.size() + 1);
  std::copy(text.begin(), text.end(), room);
  room[text.size()] = last;
  return std::u16string_view(room, text.size() + 1);
}

std::u16string_view TWideTextScratch::FromAnsi(std::string_view text) {
  if (text.empty()) return {};
  // The code page is single-byte and within the basic plane: one unit per
  // byte at most.
  char16_t* room = Room(text.size());
  // Its lower half is ASCII, byte for character: such text (most index
  // keys that are compared) needs no converter call. It is copied as it is
  // looked at, in one pass; a byte of the upper half hands the whole text
  // to the converter.
  const size_t copied = WidenAscii(text, room);
  if (copied == text.size()) return std::u16string_view(room, text.size());
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = ucnv_toUChars(CodePageConverter(), AsUChar(room), int32_t(text.size()), text.data(),
                                 int32_t(text.size()), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
    throw EConvertError("Cannot convert 8-bit text to wide text");
  return std::u16string_view(room, size_t(length));
}

char16_t FoldedCharacter(char16_t c) { return char16_t(FoldedCodePoint(c)); }

int CompareText(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  // Keys in order often repeat a text (a surname, say): the same code
  // units are a tie however they collate, without asking the collator.
  if (a == b) return 0;
  UCollationResult order = Collate(PersianCollator(ignoreCase), a, b);
  if (order != UCOL_EQUAL) return order == UCOL_LESS ? -1 : 1;
  if (ignoreCase) return CompareFoldedCodePoints(a, b);
  int32_t tie = u_strCompare(TextAddress(a), int32_t(a.size()), TextAddress(b), int32_t(b.size()), true);
  return tie < 0 ? -1 : (tie > 0 ? 1 : 0);
}

int CompareAnsiText(std::string_view a, std::string_view b, bool ignoreCase) {
  TWideTextScratch wideA, wideB;
  return CompareText(wideA.FromAnsi(a), wideB.FromAnsi(b), ignoreCase);
}

// Ranked characters are ASCII: two texts either of which starts with a
// unit above it are never ordered by the ASCII ranks, only, when both are
// wide, by the ranks of Arabic-block letters.
namespace {

// The rank of a wide unit among the Arabic block's letters, 0 for any
// other unit.
uint8_t ArabicRankOf(const TArabicRanks& ranks, uint16_t unit) {
  const uint32_t from = uint32_t(unit) - ArabicBlockStart;
  return from < ranks.size() ? ranks[from] : 0;
}

// The primary order of two wide texts made of ranked Arabic-block letters
// alone, each letter one weight: none where either holds any other
// character. unitA and unitB give a text's unit at a place, 0 once the
// text has ended; no text is longer than `room`.
template <typename TUnitAt>
std::optional<int> ArabicRankedOrder(const TArabicRanks& ranks, size_t room, TUnitAt unitA, TUnitAt unitB) {
  int order = 0;
  for (size_t at = 0; at < room; ++at) {
    const uint16_t a = unitA(at), b = unitB(at);
    if (a == 0 && b == 0) break;
    const uint8_t rankA = a == 0 ? 0 : ArabicRankOf(ranks, a), rankB = b == 0 ? 0 : ArabicRankOf(ranks, b);
    if ((a != 0 && rankA == 0) || (b != 0 && rankB == 0)) return std::nullopt;
    // A text that ends first sorts first, once the other's rest is ranked.
    if (order == 0 && rankA != rankB) order = rankA < rankB ? -1 : 1;
  }
  return order;
}

// A kept text's unit at a place, 0 from its first zero unit on.
struct TKeptUnits {
  const uint8_t* Text;
  mutable bool Ended = false;

  uint16_t operator()(size_t at) const {
    const uint16_t unit = Ended ? 0 : UnitAt<uint16_t>(Text, at);
    Ended = unit == 0;
    return unit;
  }
};

// A view's unit at a place, 0 past its end; a zero unit inside it is a
// character no table ranks.
struct TViewUnits {
  std::u16string_view Text;

  uint16_t operator()(size_t at) const {
    if (at >= Text.size()) return 0;
    return Text[at] == 0 ? uint16_t(0xFFFF) : uint16_t(Text[at]);
  }
};

template <typename TChar>
bool StartsAboveAscii(std::basic_string_view<TChar> text) {
  return !text.empty() && uint32_t(std::make_unsigned_t<TChar>(text.front())) >= 0x80;
}

template <typename TUnit>
bool KeptStartsAboveAscii(const uint8_t* text, size_t maxChars) {
  return maxChars > 0 && UnitAt<TUnit>(text, 0) >= 0x80;
}

}  // namespace

std::optional<int> RankedPrimaryOrder(std::string_view a, std::string_view b) {
  if (StartsAboveAscii(a) || StartsAboveAscii(b)) return std::nullopt;
  return RankedPrimaryOrder(PrimaryAsciiRanks(), a, b);
}

std::optional<int> RankedPrimaryOrder(std::u16string_view a, std::u16string_view b) {
  if (StartsAboveAscii(a) || StartsAboveAscii(b))
    return ArabicRankedOrder(PrimaryRanks().Arabic, std::max(a.size(), b.size()), TViewUnits{a}, TViewUnits{b});
  return RankedPrimaryOrder(PrimaryAsciiRanks(), a, b);
}

std::optional<int> RankedKeptPrimaryOrder(const void* a, const void* b, size_t maxChars, bool wide) {
  const auto* bytesA = static_cast<const uint8_t*>(a);
  const auto* bytesB = static_cast<const uint8_t*>(b);
  // Held here: a static's guard is cheaper than the call that reads it.
  static const TPrimaryRanks& tables = PrimaryRanks();
  if (wide && (KeptStartsAboveAscii<uint16_t>(bytesA, maxChars) || KeptStartsAboveAscii<uint16_t>(bytesB, maxChars)))
    return ArabicRankedOrder(tables.Arabic, maxChars, TKeptUnits{bytesA}, TKeptUnits{bytesB});
  if (!wide && (KeptStartsAboveAscii<uint8_t>(bytesA, maxChars) || KeptStartsAboveAscii<uint8_t>(bytesB, maxChars)))
    return std::nullopt;
  const TAsciiRanks& ranks = tables.Ascii;
  if (wide) return RankedKeptOrder<uint16_t>(ranks, bytesA, bytesB, maxChars);
  return RankedKeptOrder<uint8_t>(ranks, bytesA, bytesB, maxChars);
}

int ComparePrimaryWeights(std::u16string_view a, std::u16string_view b) {
  if (std::optional<int> ranked = RankedPrimaryOrder(a, b)) return *ranked;
  UCollationResult order = Collate(PrimaryCollator(), a, b);
  return order == UCOL_LESS ? -1 : (order == UCOL_GREATER ? 1 : 0);
}

bool PrimaryWeightsBegin(std::u16string_view start, std::u16string_view text) {
  UCollationResult order = Collate(PrimaryCollator(), start, text);
  if (order != UCOL_LESS) return order == UCOL_EQUAL;
  return PrimaryWeightsBeginBefore(start, text);
}

bool PrimaryWeightsBeginBefore(std::u16string_view start, std::u16string_view text) {
  // Start sorts first. Either its weights begin the text's, and then the
  // text's next weight is below the greatest, or they differ from the
  // text's at some place, and then so does start followed by the greatest.
  TWideTextScratch bounded;
  return Collate(PrimaryCollator(), bounded.CopyWith(start, MaxPrimaryCharacter), text) == UCOL_GREATER;
}

std::vector<uint32_t> PrimaryWeights(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCollationElements, ElementsCloser> elements(
      ucol_openElements(PersianCollator(false), AsUChar(text.data()), int32_t(text.size()), &status));
  if (U_FAILURE(status)) throw Exception("Cannot read collation elements");
  std::vector<uint32_t> weights;
  for (int32_t element; (element = ucol_next(elements.get(), &status)) != UCOL_NULLORDER && U_SUCCESS(status);) {
    // A long weight continues in a second element; a zero weight is
    // ignorable at primary strength.
    uint32_t weight = uint32_t(ucol_primaryOrder(element));
    if (weight != 0) weights.push_back(weight);
  }
  if (U_FAILURE(status)) throw Exception("Cannot read collation elements");
  return weights;
}

std::u16string FoldPersianLetters(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result) {
    if (c == u'\u06CC') c = u'\u064A';
    else if (c == u'\u06A9') c = u'\u0643';
  }
  return result;
}
