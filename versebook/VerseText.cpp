#include "versebook/VerseText.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace versebook {

namespace {

// The Quranic annotation signs, whatever their general category: some of
// them (the start of a quarter, the place of prostration, the small waw and
// yeh) are symbols or modifier letters rather than marks.
constexpr char32_t FirstQuranicSign = 0x06D6;
constexpr char32_t LastQuranicSign = 0x06ED;
// The stretching stroke between joined letters carries no letter.
constexpr char32_t Tatweel = 0x0640;

bool IsDropped(char32_t c) {
  if (c >= FirstQuranicSign && c <= LastQuranicSign) return true;
  if (c == Tatweel) return true;
  return u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK;
}

// The plain letter a decorated one is read as.
char32_t PlainLetter(char32_t c) {
  switch (c) {
    case 0x0671: return 0x0627;  // alef wasla -> alef
    case 0x0649: return 0x064A;  // alef maksura -> yeh
    default: return c;
  }
}

void Append(std::u16string& out, char32_t c) {
  if (c <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(U16_LEAD(c)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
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
  bool blankPending = false;
  size_t i = 0;
  while (i < text.size()) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    const char32_t point = static_cast<char32_t>(c);
    if (IsDropped(point)) continue;
    if (u_isUWhiteSpace(c)) {
      blankPending = !result.empty();
      continue;
    }
    if (blankPending) result.push_back(u' ');
    blankPending = false;
    Append(result, PlainLetter(point));
  }
  return result;
}

}  // namespace versebook
