// Colours as the programs store them, and their Qt form.
//
// A TColor is 0x00BBGGRR: red in the low byte, as the design tables and
// settings hold it. Colours with the system bit (0x80000000) stand for the
// palette's roles; the programs use only clBtnFace and clWindow of them.
#pragma once

#include <QColor>
#include <cstdint>

using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;
// The face of buttons and dialogs.
constexpr TColor clBtnFace = int32_t(0x8000000F);
// The background of edits and lists.
constexpr TColor clWindow = int32_t(0x80000005);

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
