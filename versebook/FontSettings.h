// Font.ini: the reader's fonts, translation, view mode and window colour.
//
// The file beside the executable holds, in this order, [NormalText] and
// [Trans] (each Font, Color, Size, Style), [Farsi] Fr and [View] View and
// Color. Colours are the platform's colour text (a constant's name such as
// clNavy, else "$" and eight hexadecimal digits), Style is bold only when
// it is exactly "1", Fr numbers the translation tables tbFr1 to tbFr4 from
// 0, and View 1 is the verse-by-verse view, any other number the whole
// sura.
//
// Every key has a default, the values the settings window's defaults
// button puts in, with the first translation, the verse-by-verse view and
// the window's design colour: a missing key or a value that does not
// convert reads as its default, so that a damaged file never keeps the
// program or the settings window that repairs it from opening. An Fr
// outside 0 to 3 reads as 0, since there is no other table to show.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/ColorText.h"

class TIniFile;

// The settings file's name in the executable's folder.
inline constexpr char16_t FontSettingsFile[] = u"Font.ini";

// The translation tables, numbered from 0 as Fr counts them.
constexpr int32_t TranslationCount = 4;
// Show_Type of the verse-by-verse view; any other value shows the sura.
constexpr int32_t VerseByVerseView = 1;
// View of the whole-sura view as the settings window writes it.
constexpr int32_t WholeSuraView = 2;
// The main window's designed background colour.
constexpr TColor MainWindowColor = 0x366C00;

struct TVerseFont {
  std::u16string Name;
  TColor Color = clBlack;
  // The size as written: the settings window saves the edit's text.
  std::u16string Size;
  bool Bold = false;

  // The size in points, or fallback when Size is not a whole number.
  int32_t PointSize(int32_t fallback) const;
  friend bool operator==(const TVerseFont&, const TVerseFont&) = default;
};

struct TFontSettings {
  TVerseFont NormalText{u"B Badr", clBlack, u"18", true};
  TVerseFont Trans{u"B Lotus", clNavy, u"13", false};
  int32_t Fr = 0;
  int32_t View = VerseByVerseView;
  TColor Color = MainWindowColor;

  friend bool operator==(const TFontSettings&, const TFontSettings&) = default;
};

// The sizes the defaults give.
constexpr int32_t DefaultTextSize = 18;
constexpr int32_t DefaultTransSize = 13;

// The settings of the file, each missing or faulty key at its default.
TFontSettings ReadFontSettings(const TIniFile& file);
// Writes every key in the file's order; raises when the file cannot be
// written (the keys written before stay written).
void WriteFontSettings(TIniFile& file, const TFontSettings& settings);

// "tbFr1" to "tbFr4" for Fr 0 to 3; tbFr1 for any other number.
std::u16string TranslationTableName(int32_t fr);
