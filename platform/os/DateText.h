// Date and time text: the platform's formatter and readers over the
// day-count date-time of DateTime.h.
//
// FormatDateTime knows the classic format letters (c, d to dddddd, m to
// mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt, am/pm, a/p, ampm, /
// and :, quoted literals). The StrTo... routines read numbers in the order
// of the settings' ShortDateFormat, separated by its DateSeparator, and
// times as hours[:minutes[:seconds[.milliseconds]]] with an optional AM or
// PM; text they cannot read raises EConvertError, and so does an impossible
// date. Two-digit years take their century from the clock through the
// settings' TwoDigitYearCenturyWindow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/DateTime.h"

struct FormatSettings;

// The date plus the time of that day; for a date before day zero the time
// is subtracted, so that the fraction still counts forward in its day.
TDateTime CombineDateTime(TDateTime date, TDateTime time);
TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                         uint16_t second, uint16_t millisecond);

uint16_t CurrentYear();

std::u16string FormatDateTime(std::u16string_view format, TDateTime value, const FormatSettings& settings);
// LongTimeFormat.
std::u16string TimeToStr(TDateTime value, const FormatSettings& settings);
// ShortDateFormat, then LongTimeFormat unless the time is exactly midnight.
std::u16string DateTimeToStr(TDateTime value, const FormatSettings& settings);

bool TryStrToDate(std::u16string_view text, TDateTime& value, const FormatSettings& settings);
bool TryStrToTime(std::u16string_view text, TDateTime& value, const FormatSettings& settings);
bool TryStrToDateTime(std::u16string_view text, TDateTime& value, const FormatSettings& settings);
TDateTime StrToDate(std::u16string_view text, const FormatSettings& settings);
TDateTime StrToTime(std::u16string_view text, const FormatSettings& settings);
TDateTime StrToDateTime(std::u16string_view text, const FormatSettings& settings);
