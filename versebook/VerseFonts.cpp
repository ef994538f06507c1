#include "versebook/VerseFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QRawFont>
#include <array>
#include <set>
#include <utility>

#include "platform/ui/QtText.h"

namespace {

// A character some fonts lack and the plain one that means the same.
constexpr std::array<std::pair<char16_t, char16_t>, 4> PlainEquivalents = {{
    {u'\u06A9', u'\u0643'},  // keheh -> Arabic kaf
    {u'\u0657', u'\u064B'},  // open fathatan -> fathatan
    {u'\u065E', u'\u064C'},  // open dammatan -> dammatan
    {u'\u0656', u'\u064D'},  // open kasratan -> kasratan
}};

QRawFont RawFontOf(const QString& family) {
  QFont font(family);
  font.setStyleStrategy(QFont::NoFontMerging);
  return QRawFont::fromFont(font);
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t' || c == u'\u2009'; }

// Whether the text has a letter of the Arabic script, which a family must
// then claim to write before its font file is read.
bool HasArabicLetters(std::u16string_view text) {
  constexpr char16_t FirstArabic = u'\u0600', LastArabic = u'\u06FF';
  for (char16_t c : text)
    if (c >= FirstArabic && c <= LastArabic) return true;
  return false;
}

std::u16string Mapped(std::u16string_view text, const QRawFont& font) {
  std::u16string shown(text);
  for (const auto& [stored, plain] : PlainEquivalents) {
    if (shown.find(stored) == std::u16string::npos || font.supportsCharacter(uint(stored)) ||
        !font.supportsCharacter(uint(plain)))
      continue;
    for (char16_t& c : shown)
      if (c == stored) c = plain;
  }
  return shown;
}

}  // namespace

std::u16string DisplayedText(std::u16string_view text, const QString& family) {
  return Mapped(text, RawFontOf(family));
}

std::vector<std::u16string> FamiliesDrawing(std::u16string_view characters) {
  const bool arabic = HasArabicLetters(characters);
  std::vector<std::u16string> families;
  for (const QString& family : QFontDatabase::families()) {
    if (arabic && !QFontDatabase::writingSystems(family).contains(QFontDatabase::Arabic)) continue;
    const QRawFont font = RawFontOf(family);
    // A family the database names but cannot load stands in no font.
    if (!font.isValid() || font.familyName() != family) continue;
    bool drawsAll = true;
    for (char16_t c : Mapped(characters, font)) drawsAll = drawsAll && (IsBlank(c) || font.supportsCharacter(uint(c)));
    if (drawsAll) families.push_back(FromQString(family));
  }
  return families;
}

std::u16string DistinctCharacters(std::u16string_view text) {
  const std::set<char16_t> distinct(text.begin(), text.end());
  std::u16string characters;
  for (char16_t c : distinct)
    if (!IsBlank(c)) characters.push_back(c);
  return characters;
}
