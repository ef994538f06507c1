// RichStyle: the style sheet of the rich-text views.
//
// A style sheet is two numbered lists, text styles (font, size, weight,
// colour, direction, whether the text is a link) and paragraph styles
// (alignment, direction). Programs refer to styles by their number, which
// is their position in the list, so styles are only ever appended. One
// sheet may serve several views; a view lays its items out again with
// Format after a style changed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A colour as 0x00BBGGRR, the programs' colour numbers.
using TRVColor = uint32_t;

enum class TRVDirection : uint8_t { Default, LeftToRight, RightToLeft };

enum class TRVAlignment : uint8_t { Default, Left, Right, Center, Justify };

struct TRVTextStyle {
  std::string StyleName;    // UTF-8
  std::string FontName;     // UTF-8
  // Points; 0 takes the sheet's default size.
  int32_t Size = 0;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  // Empty takes the sheet's default colour (the view's text colour).
  std::optional<TRVColor> Color;
  TRVDirection Direction = TRVDirection::Default;
  // Text in a link style is a hypertext link: activating it reports the
  // item's tag.
  bool Jump = false;
};

// A text style from its properties, as the style sheets list them.
inline TRVTextStyle MakeTextStyle(const char* name, const char* font, int32_t size, bool bold,
                                  std::optional<TRVColor> color, TRVDirection direction, bool jump) {
  TRVTextStyle style;
  style.StyleName = name;
  style.FontName = font;
  style.Size = size;
  style.Bold = bold;
  style.Color = color;
  style.Direction = direction;
  style.Jump = jump;
  return style;
}

struct TRVParaStyle {
  std::string StyleName;  // UTF-8
  TRVAlignment Alignment = TRVAlignment::Default;
  TRVDirection Direction = TRVDirection::Default;
};

class TRVStyle {
 public:
  // The size a text style of size 0 takes.
  static constexpr int32_t DefaultFontSize = 10;
  // The largest size a text style takes, in points: the largest RTF
  // editors offer. A larger size is taken as this one, so that a size in
  // half points, as RTF writes it, stays a small number.
  static constexpr int32_t MaxFontSize = 1638;
  // The colour of text whose style names none: black.
  static constexpr TRVColor DefaultTextColor = 0x000000;

  std::vector<TRVTextStyle> TextStyles;
  std::vector<TRVParaStyle> ParaStyles;

  int32_t EffectiveSize(const TRVTextStyle& style) const {
    return style.Size > 0 ? std::min(style.Size, MaxFontSize) : DefaultFontSize;
  }
  TRVColor EffectiveColor(const TRVTextStyle& style) const {
    return style.Color.value_or(DefaultTextColor);
  }
  // The style for an out-of-range number: the first one, or a plain one in
  // an empty sheet, so that a stale number never reads past the list.
  const TRVTextStyle& TextStyle(int32_t number) const;
  const TRVParaStyle& ParaStyle(int32_t number) const;

  // The number of the first style that looks the same (name compared only
  // when given), appending a new style when there is none.
  int32_t FindOrAddTextStyle(const TRVTextStyle& wanted, bool compareName);
  int32_t FindOrAddParaStyle(const TRVParaStyle& wanted, bool compareName);
};
