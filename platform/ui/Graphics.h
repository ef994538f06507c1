// Colours as the programs store them, and their Qt form.
//
// A TColor is 0x00BBGGRR: red in the low byte, as the design tables and
// settings hold it (platform/os/ColorText.h names them and reads and writes
// their text). Desktop colours stand for the palette's roles; the programs
// use only clBtnFace, clWindow and clWindowText of them.
#pragma once

#include <QColor>
#include <cstdint>

#include "platform/os/ColorText.h"

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);
