// Number text helpers of Daybook's date and time texts.
//
// Daybook writes dates and times as plain decimal numbers, month, day, hour
// and minute padded to two digits, and reads them back the way the platform
// reads an integer: optional blanks, an optional sign, decimal digits, and
// nothing else (EConvertError otherwise).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// StrToInt is the platform's.
#include "platform/os/NumberText.h"

// Two digits with a leading "0" below 10; larger numbers in full.
std::u16string PadTwo(int64_t value);
// The text without leading and trailing blanks and control characters.
std::u16string Trim(std::u16string_view text);
