#include "versebook/VerseText.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <array>
#include <optional>
#include <vector>

namespace versebook {

namespace {

// The letters the folding reads and writes.
constexpr char32_t Alef = 0x0627;
constexpr char32_t AlefWithMadda = 0x0622;
constexpr char32_t AlefWithHamzaAbove = 0x0623;
constexpr char32_t AlefWithHamzaBelow = 0x0625;
constexpr char32_t AlefWasla = 0x0671;
constexpr char32_t Hamza = 0x0621;
constexpr char32_t YehWithHamza = 0x0626;
constexpr char32_t HamzaAboveMark = 0x0654;
// The tanween of an accusative: its alef is a seat, not a long vowel.
constexpr char32_t Fathatan = 0x064B;
constexpr char32_t OpenFathatan = 0x0657;
constexpr char32_t Heh = 0x0647;
constexpr char32_t Waw = 0x0648;
constexpr char32_t ArabicYeh = 0x064A;
constexpr char32_t PersianYeh = 0x06CC;
constexpr char32_t AlefMaksura = 0x0649;
constexpr char32_t ArabicKaf = 0x0643;
constexpr char32_t Keheh = 0x06A9;
// The Quran's small (dagger) alef: a long a that everyday spelling mostly
// writes as a full alef.
constexpr char32_t DaggerAlef = 0x0670;
// The Quran's small waw and yehs, written where everyday spelling writes
// the full letter (or, after a pronoun's heh at the end of a word, nothing).
constexpr char32_t SmallWaw = 0x06E5;
constexpr char32_t SmallYeh = 0x06E6;
constexpr char32_t SmallHighYeh = 0x06E7;
// The Quranic annotation signs, whatever their general category: some of
// them (the start of a quarter, the place of prostration) are symbols
// rather than marks.
constexpr char32_t FirstQuranicSign = 0x06D6;
constexpr char32_t LastQuranicSign = 0x06ED;
// The stretching stroke between joined letters carries no letter of its
// own; the Quran's text sets a lone hamza on it (U+0640 U+0654).
constexpr char32_t Tatweel = 0x0640;

bool IsSmallLetter(char32_t c) { return c == SmallWaw || c == SmallYeh || c == SmallHighYeh; }

// A code point that carries no letter in the plain text: vowel signs and
// other marks, Quranic signs and the tatweel (whose hamza, if any, is read
// by the folding itself).
bool IsDropped(char32_t c) {
  if (c == DaggerAlef || IsSmallLetter(c)) return false;
  if (c >= FirstQuranicSign && c <= LastQuranicSign) return true;
  if (c == Tatweel) return true;
  return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK;
}

bool IsYeh(char32_t c) { return c == ArabicYeh || c == PersianYeh || c == AlefMaksura; }

bool IsAlefForm(char32_t c) {
  return c == Alef || c == AlefWithMadda || c == AlefWithHamzaAbove || c == AlefWithHamzaBelow || c == AlefWasla;
}

// Words whose everyday spelling writes no alef for their dagger alef (this,
// that, but, the Merciful, god, those, these), with the dagger alef in the
// place the folded word holds it until the end.
const std::array<std::u32string, 7> ShortVowelStems = {
    U"\u0647\u0670\u0630",              // هذا، هذه
    U"\u0647\u0670\u0624\u0644",        // هؤلاء
    U"\u0630\u0670\u0644\u06A9",        // ذلک
    U"\u0644\u0670\u06A9\u0646",        // لکن
    U"\u0631\u062D\u0645\u0670\u0646",  // رحمن
    U"\u0627\u0644\u0670\u0647",        // اله
    U"\u0627\u0648\u0644\u0670\u0626",  // اولئک
};

// One word (no blanks) in everyday spelling.
class TWordFolder {
 public:
  explicit TWordFolder(const std::u32string& word) : FWord(word) {}

  std::u32string Fold() {
    for (size_t i = 0; i < FWord.size(); ++i) FoldAt(i);
    return Finish();
  }

 private:
  const std::u32string& FWord;
  std::u32string FOut;

  // The next letter of the word after position i, marks skipped.
  std::optional<char32_t> NextLetter(size_t i) const {
    for (size_t j = i + 1; j < FWord.size(); ++j)
      if (!IsDropped(FWord[j])) return FWord[j];
    return std::nullopt;
  }

  // Whether the marks after position i, up to the next letter, hold a
  // fathatan (plain or open): the alef after it is the tanween's seat.
  bool FathatanFollows(size_t i) const {
    for (size_t j = i + 1; j < FWord.size() && IsDropped(FWord[j]); ++j)
      if (FWord[j] == Fathatan || FWord[j] == OpenFathatan) return true;
    return false;
  }

  bool HamzaOnTatweel(size_t i) const {
    for (size_t j = i + 1; j < FWord.size() && IsDropped(FWord[j]) && FWord[j] != Tatweel; ++j)
      if (FWord[j] == HamzaAboveMark) return true;
    return false;
  }

  void FoldAt(size_t i) {
    const char32_t c = FWord[i];
    if (c == Tatweel && HamzaOnTatweel(i)) return FoldHamza(i, true);
    if (IsDropped(c)) return;
    if (c == DaggerAlef) return FoldDaggerAlef(i);
    if (IsSmallLetter(c)) return FoldSmallLetter(i);
    if (c == Hamza) return FoldHamza(i, false);
    if (IsAlefForm(c)) return FOut.push_back(Alef);
    if (IsYeh(c)) return FOut.push_back(ArabicYeh);
    if (c == ArabicKaf) return FOut.push_back(Keheh);
    FOut.push_back(c);
  }

  // A waw or alef maksura straight under the dagger alef only carries it:
  // the pair is the alef everyday spelling writes (الصلوة -> الصلاة,
  // التورىة -> التوراة), except that a final alef maksura stays the yeh
  // everyday spelling writes (علىٰ -> علی) and an alef after the pair is
  // not doubled (الربوٰا -> الربا). Any other dagger alef is kept as a
  // placeholder until the word is whole.
  void FoldDaggerAlef(size_t i) {
    const char32_t carrier = i > 0 ? FWord[i - 1] : 0;
    const std::optional<char32_t> next = NextLetter(i);
    if (carrier == Waw && !FOut.empty()) {
      FOut.pop_back();
      if (next != Alef) FOut.push_back(Alef);
    } else if (carrier == AlefMaksura && !FOut.empty()) {
      if (next) FOut.back() = Alef;
    } else {
      FOut.push_back(DaggerAlef);
    }
  }

  // The small waw or yeh after a heh that ends the word lengthens a
  // pronoun's vowel, which everyday spelling does not write (لهۥ -> له).
  void FoldSmallLetter(size_t i) {
    if (!FOut.empty() && FOut.back() == Heh && !NextLetter(i)) return;
    FOut.push_back(FWord[i] == SmallWaw ? Waw : ArabicYeh);
  }

  // A hamza standing alone before an alef is the madda alef (ءا -> آ),
  // which folds to alef, unless the alef only seats a fathatan; before a
  // yeh, or set on the tatweel after one, everyday spelling seats it on yeh
  // (اسرءيل -> اسرائیل, شيـًٔا -> شيئا); otherwise a hamza on the tatweel
  // is seated on alef (يسـٔلون -> يسألون).
  void FoldHamza(size_t i, bool onTatweel) {
    const std::optional<char32_t> next = NextLetter(i);
    if (next && (IsAlefForm(*next) || *next == DaggerAlef) && !FathatanFollows(i)) return;
    if ((next && IsYeh(*next)) || (onTatweel && !FOut.empty() && FOut.back() == ArabicYeh))
      return FOut.push_back(YehWithHamza);
    FOut.push_back(onTatweel ? Alef : Hamza);
  }

  std::u32string Finish() {
    for (const std::u32string& stem : ShortVowelStems)
      for (size_t at = FOut.find(stem); at != std::u32string::npos; at = FOut.find(stem, at))
        FOut.erase(FOut.find(DaggerAlef, at), 1);
    // The vocative ya and the ha of "ha antum" are written joined to the
    // next word in the Quran and apart in everyday spelling.
    if (FOut.size() > 2 && FOut[1] == DaggerAlef && (FOut[0] == ArabicYeh || (FOut[0] == Heh && FOut[2] == Alef)))
      FOut.insert(2, 1, U' ');
    for (char32_t& c : FOut)
      if (c == DaggerAlef) c = Alef;
    return FOut;
  }
};

void Append(std::u16string& out, char32_t c) {
  if (c <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(U16_LEAD(c)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
}

// The keyboard's sukun and the Quran's.
constexpr char16_t KeyboardSukun = u'\u0652';
constexpr char16_t QuranSukun = u'\u06E1';

// The Quran's ways of writing each tanween: the keyboard's form, the open
// form, and the short vowel followed by a small meem.
struct TTanweenForms {
  char16_t Keyboard;
  std::u16string_view Open;
  std::u16string_view WithMeem;
};
constexpr std::array<TTanweenForms, 3> TanweenForms = {{
    {u'\u064B', u"\u0657", u"\u064E\u06E2"},  // fathatan
    {u'\u064C', u"\u065E", u"\u064F\u06E2"},  // dammatan
    {u'\u064D', u"\u0656", u"\u0650\u06ED"},  // kasratan
}};

const TTanweenForms* TanweenOf(char16_t c) {
  for (const TTanweenForms& forms : TanweenForms)
    if (forms.Keyboard == c) return &forms;
  return nullptr;
}

}  // namespace

std::u16string FoldLetters(std::u16string_view text) {
  std::u16string result(text);
  for (char16_t& c : result) {
    if (c == u'\u06CC') c = u'\u064A';
    else if (c == u'\u0643') c = u'\u06A9';
  }
  return result;
}

std::u16string DelErab(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size());
  std::u32string word;
  auto flushWord = [&] {
    const std::u32string folded = TWordFolder(word).Fold();
    word.clear();
    if (folded.empty()) return;
    if (!result.empty()) result.push_back(u' ');
    for (char32_t c : folded) Append(result, c);
  };
  size_t i = 0;
  while (i < text.size()) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    if (u_isUWhiteSpace(c)) {
      flushWord();
    } else {
      word.push_back(static_cast<char32_t>(c));
    }
  }
  flushWord();
  return result;
}

std::optional<std::pair<size_t, size_t>> FindTypedText(std::u16string_view verse, std::u16string_view typed) {
  // Blanks or marks alone select nothing.
  const std::u16string plain = DelErab(typed);
  if (plain.empty()) return std::nullopt;
  const std::u16string folded = FoldLetters(typed);
  if (const size_t at = verse.find(folded); at != std::u16string_view::npos) return std::pair{at, folded.size()};
  // The verse's words in everyday spelling, joined as DelErab joins them,
  // each with where it stands in the verse and in the joined text.
  struct TWordPlace {
    size_t VerseStart, VerseEnd, PlainStart, PlainEnd;
  };
  std::vector<TWordPlace> words;
  std::u16string joined;
  for (size_t i = 0; i < verse.size();) {
    const size_t start = i;
    while (i < verse.size() && !u_isUWhiteSpace(verse[i])) ++i;
    const std::u16string word = DelErab(verse.substr(start, i - start));
    if (!word.empty()) {
      if (!joined.empty()) joined.push_back(u' ');
      words.push_back({start, i, joined.size(), joined.size() + word.size()});
      joined += word;
    }
    while (i < verse.size() && u_isUWhiteSpace(verse[i])) ++i;
  }
  const size_t at = joined.find(plain);
  if (at == std::u16string::npos) return std::nullopt;
  std::optional<size_t> first;
  size_t last = 0;
  for (const TWordPlace& word : words) {
    if (word.PlainEnd <= at || word.PlainStart >= at + plain.size()) continue;
    if (!first) first = word.VerseStart;
    last = word.VerseEnd;
  }
  return std::pair{*first, last - *first};
}

std::vector<std::u16string> QuranMarkSpellings(std::u16string_view text) {
  std::u16string keyboard, open, withMeem;
  bool hasTanween = false;
  for (char16_t c : text) {
    if (c == KeyboardSukun) c = QuranSukun;
    if (const TTanweenForms* forms = TanweenOf(c)) {
      hasTanween = true;
      keyboard.push_back(c);
      open += forms->Open;
      withMeem += forms->WithMeem;
    } else {
      keyboard.push_back(c);
      open.push_back(c);
      withMeem.push_back(c);
    }
  }
  if (!hasTanween) return {keyboard};
  return {keyboard, open, withMeem};
}

}  // namespace versebook
