// Colours as text.
//
// A colour is the platform's 32-bit colour value: 0x00BBGGRR for a plain
// colour (red in the low byte), 0xFF0000nn for the desktop's colour number
// nn, and two special values for "no colour" and "the default colour".
// Settings files store colours as text: the name of a standard colour
// constant (clBlack, clNavy, clBtnFace, ...) when the colour has one, and
// otherwise "$" followed by eight upper-case hexadecimal digits. Reading
// takes either form, names without regard to case, and decimal numbers too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using TColor = int32_t;

// The colours of the settings, by their constants' values.
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
// No colour at all (a transparent background).
constexpr TColor clNone = 0x1FFFFFFF;
// Whatever colour the control would have by default.
constexpr TColor clDefault = 0x20000000;
// A desktop colour: this bit set, the colour's number in the low byte.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;

struct TColorName {
  TColor Color;
  const char* Name;
};

// Every named colour, each colour once.
const std::vector<TColorName>& ColorNames();

// The colour's name, or "$" and eight hexadecimal digits.
std::string ColorToString(TColor color);
// A colour name, "$" hexadecimal, "0x" hexadecimal or a decimal number;
// anything else (also the empty text) raises EConvertError.
TColor StringToColor(std::string_view text);
TColor StringToColor(std::u16string_view text);
