// Dates and times: the platform's day-count date-time, its encoding and
// decoding, and its text forms.
//
// TDateTime is a double whose whole part counts days from 1899-12-30 and
// whose fraction is the time of day; a negative value counts back, its
// fraction still being the time of that earlier day (-1.25 is 1899-12-29
// 06:00). Years run from 1 to 9999 in the Gregorian calendar.
//
// FormatDateTime knows the classic format letters (c, d to dddddd, m to
// mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt, am/pm, a/p, ampm, /
// and :, quoted literals). The StrTo... routines read numbers in the order
// of the settings' ShortDateFormat, separated by its DateSeparator, and
// times as hours[:minutes[:seconds[.milliseconds]]] with an optional AM or
// PM; text they cannot read raises EConvertError, and so does an impossible
// date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct FormatSettings;

using TDateTime = double;

bool IsLeapYear(uint16_t year);
uint16_t DaysInAMonth(uint16_t year, uint16_t month);

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& date);
// Raises EConvertError for an impossible date.
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
bool TryEncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond, TDateTime& time);
// Raises EConvertError for an impossible time.
TDateTime EncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond);

// The date plus the time of that day; for a date before day zero the time
// is subtracted, so that the fraction still counts forward in its day.
TDateTime CombineDateTime(TDateTime date, TDateTime time);
TDateTime EncodeDateTime(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                         uint16_t second, uint16_t millisecond);

// A value before 0001-01-01 (or beyond any date) decodes to zeros.
void DecodeDate(TDateTime value, uint16_t& year, uint16_t& month, uint16_t& day);
void DecodeTime(TDateTime value, uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& millisecond);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// The current date and time of the machine's clock in its local time zone.
TDateTime Now();
uint16_t CurrentYear();

std::u16string FormatDateTime(std::u16string_view format, TDateTime value, const FormatSettings& settings);
// ShortDateFormat.
std::u16string DateToStr(TDateTime value, const FormatSettings& settings);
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
