/*
 * Converts colours to and from their settings text by way of one table of named colours.
 * ColorToString looks a value up in the table and otherwise writes "$" and eight hex digits.
 * StringToColor looks the lower-cased text up among the lower-cased names and otherwise hands the
 * original text to StrToInt. The wide overload narrows its text first, so both overloads go
 * through the same lookup.
 */
#include "platform/os/ColorText.h"

#include <cstdio>

#include "platform/os/Exceptions.h"
#include "platform/os/NumberText.h"
#include "platform/os/Text.h"

// The table is built on the first call and shared after that. Lookups walk it in order, so the
// first match wins. A desktop colour with no entry, such as number 25, prints as "$FF000019".
const std::vector<TColorName>& ColorNames() {
  // The desktop colours carry their numbers in the system's colour table.
  static const std::vector<TColorName> names = {
      {clBlack, "clBlack"},
      {clMaroon, "clMaroon"},
      {clGreen, "clGreen"},
      {clOlive, "clOlive"},
      {clNavy, "clNavy"},
      {clPurple, "clPurple"},
      {clTeal, "clTeal"},
      {clGray, "clGray"},
      {clSilver, "clSilver"},
      {clRed, "clRed"},
      {clLime, "clLime"},
      {clYellow, "clYellow"},
      {clBlue, "clBlue"},
      {clFuchsia, "clFuchsia"},
      {clAqua, "clAqua"},
      {clWhite, "clWhite"},
      {clMoneyGreen, "clMoneyGreen"},
      {clSkyBlue, "clSkyBlue"},
      {clCream, "clCream"},
      {clMedGray, "clMedGray"},
      {clNone, "clNone"},
      {clDefault, "clDefault"},
      {clSystemColor | 0, "clScrollBar"},
      {clSystemColor | 1, "clBackground"},
      {clSystemColor | 2, "clActiveCaption"},
      {clSystemColor | 3, "clInactiveCaption"},
      {clSystemColor | 4, "clMenu"},
      {clWindow, "clWindow"},
      {clSystemColor | 6, "clWindowFrame"},
      {clSystemColor | 7, "clMenuText"},
      {clWindowText, "clWindowText"},
      {clSystemColor | 9, "clCaptionText"},
      {clSystemColor | 10, "clActiveBorder"},
      {clSystemColor | 11, "clInactiveBorder"},
      {clSystemColor | 12, "clAppWorkSpace"},
      {clSystemColor | 13, "clHighlight"},
      {clSystemColor | 14, "clHighlightText"},
      {clBtnFace, "clBtnFace"},
      {clSystemColor | 16, "clBtnShadow"},
      {clSystemColor | 17, "clGrayText"},
      {clSystemColor | 18, "clBtnText"},
      {clSystemColor | 19, "clInactiveCaptionText"},
      {clSystemColor | 20, "clBtnHighlight"},
      {clSystemColor | 21, "cl3DDkShadow"},
      {clSystemColor | 22, "cl3DLight"},
      {clSystemColor | 23, "clInfoText"},
      {clSystemColor | 24, "clInfoBk"},
      {clSystemColor | 26, "clHotLight"},
      {clSystemColor | 27, "clGradientActiveCaption"},
      {clSystemColor | 28, "clGradientInactiveCaption"},
      {clSystemColor | 29, "clMenuHighlight"},
      {clSystemColor | 30, "clMenuBar"},
  };
  return names;
}

std::string ColorToString(TColor color) {
  for (const TColorName& entry : ColorNames())
    if (entry.Color == color) return entry.Name;
  char text[16];
  // The value is printed as its unsigned 32-bit pattern, so the high byte is always shown. For
  // example, 0x123456 gives "$00123456".
  std::snprintf(text, sizeof text, "$%08X", static_cast<uint32_t>(color));
  return text;
}

TColor StringToColor(std::string_view text) {
  // Both sides are lower-cased, so "CLNAVY" and "clnavy" both give 0x800000.
  std::string lower = AnsiLower(text);
  for (const TColorName& entry : ColorNames())
    if (AnsiLower(entry.Name) == lower) return entry.Color;
  return StrToInt(text);
}

TColor StringToColor(std::u16string_view text) { return StringToColor(WideToAnsi(text)); }
