// Which fonts can show the verse text, and the verse text as a font shows it.
//
// The stored verse text writes kaf as the Persian keheh U+06A9 and uses
// the Quran's open tanween marks, which some Arabic fonts (the Quran fonts
// among them) do not have: a character the chosen font lacks is drawn by a
// fallback font, and the joined letters of a word then break apart.
// `DisplayedText` gives the text as the chosen font can draw it: a
// character the font lacks becomes its plain equivalent when the font has
// that (keheh -> Arabic kaf U+0643; the open tanweens U+0657, U+065E,
// U+0656 -> fathatan, dammatan, kasratan). It is for showing only: the
// stored and searched text keep their letters.
//
// `FamiliesDrawing` lists the installed families that draw every character
// of a text once it is so mapped, for the settings' font lists: a family
// that would leave a character to a fallback font is not offered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QString>

// The text as the font `family` (or, when it is not installed, the font
// that stands in for it) can draw it.
std::u16string DisplayedText(std::u16string_view text, const QString& family);

// The installed families that draw every character of `characters` after
// DisplayedText, in the font database's order.
std::vector<std::u16string> FamiliesDrawing(std::u16string_view characters);

// The distinct characters of a text, blanks and line ends left out, in
// code-point order.
std::u16string DistinctCharacters(std::u16string_view text);
