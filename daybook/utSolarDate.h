// Solar Hijri and Gregorian calendar arithmetic.
//
// Conversion between the solar Hijri (Persian) calendar and the Gregorian
// one, leap and validity tests, day-of-year arithmetic, the platform's
// date-time in either calendar, the texts of today and now that the rest of
// Daybook compares and shows, and a format-driven parser of date and time
// text that knows the solar month names.
//
// The solar calendar follows the official Iranian one through the 33-year
// arithmetic rule: solar year Y is a leap year when (25 Y + 11) mod 33 < 8,
// and 1 Farvardin of year 1 is 622-03-21 (proleptic Gregorian). The rule
// matches the official calendar at least from 1206 to 1498 and makes the
// conversion one-to-one over the whole range. Years run 1 to 9999 in both
// calendars; a conversion whose result leaves that range fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "daybook/HomeZone.h"
#include "platform/os/Clock.h"
#include "platform/os/DateTime.h"
#include "platform/os/FormatSettings.h"

enum TCalendar : uint8_t { csPersian = 0, csGregorian = 1 };

// The month that gains a day in a leap year.
constexpr std::array<uint16_t, 2> LeapMonth = {12, 2};
// Days in months 1 to 12 of a common year.
constexpr std::array<std::array<uint16_t, 12>, 2> DaysOfMonth = {{
    {31, 31, 31, 31, 31, 31, 30, 30, 30, 30, 30, 29},
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
}};
// Entry k: days of a common year before month k + 1; entry 12 is the year.
constexpr std::array<std::array<uint16_t, 13>, 2> DaysToMonth = {{
    {0, 31, 62, 93, 124, 155, 186, 216, 246, 276, 306, 336, 365},
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
}};

// The solar month names, Farvardin to Esfand.
extern const std::array<std::u16string, 12> PersianMonthNames;
// The lunar month names, Muharram to Dhu al-Hijjah, as Persian writes them.
extern const std::array<std::u16string, 12> LunarMonthNames;

// The settings Gregorian text is read and written with; tests may change it.
FormatSettings& DefaultGregorianFormatSettings();
// The same with the solar month names as short and long month names.
FormatSettings& DefaultPersianFormatSettings();

bool IsLeapYear(TCalendar calendar, uint16_t year);
// 0 when year or month is out of range.
uint16_t DaysInMonth(TCalendar calendar, uint16_t year, uint16_t month);
bool IsValidDate(TCalendar calendar, uint16_t year, uint16_t month, uint16_t day);
// The 1-based day of the year; 0 for an invalid date.
uint16_t DaysToDate(TCalendar calendar, uint16_t year, uint16_t month, uint16_t day);
// Month and day of day `dayOfYear` of `year`; false (month and day left 0
// past the year's end) when that is no valid date.
bool DateOfDay(TCalendar calendar, uint16_t dayOfYear, uint16_t year, uint16_t& month,
               uint16_t& day);

// Convert the triple in place. An invalid input returns false and leaves the
// triple unchanged; a result outside years 1..9999 returns false with the
// converted values (a year below 1 taken modulo 65536).
bool GregorianToPersian(uint16_t& year, uint16_t& month, uint16_t& day);
bool PersianToGregorian(uint16_t& year, uint16_t& month, uint16_t& day);

// The date-time of a day given in the calendar; an invalid date raises the
// platform's EConvertError.
TDateTime EncodeDate(TCalendar calendar, uint16_t year, uint16_t month, uint16_t day);
void DecodeDate(TCalendar calendar, TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day);
TDateTime StartOfMonth(TCalendar calendar, TDateTime date);

// Parses by the calendar's default settings' ShortDateFormat.
TDateTime StrToDate(TCalendar calendar, const std::u16string& text,
                    const TClock& clock = HomeClock());
// Parses `text` by `format`; 0 when neither a date nor a time was seen.
// Two-digit years take their century from the clock's year.
TDateTime ScanDateTime(TCalendar calendar, const std::u16string& format, const std::u16string& text,
                       const FormatSettings& settings, const TClock& clock = HomeClock());

// Today's solar date as year/MM/DD, for example 1403/05/07.
std::u16string GetDate(const TClock& clock = HomeClock());
// Now as HH:MM or HH:MM:SS, hour 0 written as 24.
std::u16string GetTime(bool withSeconds, const TClock& clock = HomeClock());

// Splits year/month/day text at its "/" separators; a one-character month
// or day gets a leading "0".
void DateSplit(const std::u16string& text, std::u16string& year, std::u16string& month,
               std::u16string& day);
// The Gregorian date of a solar year/month/day text, by the Gregorian short
// date format; "1900/00/00" for a blank text or an impossible solar date.
std::u16string ShamsiToMiladi(const std::u16string& text);
