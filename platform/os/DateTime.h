// The platform's day-count date-time.
//
// TDateTime is a double: its integer part counts days from 1899-12-30 and
// its fraction is the time of day (for a date before 1899-12-30 the integer
// part is the day and the size of the fraction the time). Dates are in the
// proleptic Gregorian calendar, years 1 to 9999. The day number counts
// 0001-01-01 as day 1; it is what calendar arithmetic steps on. Encoding an
// impossible date or time raises EConvertError, as the platform always has.
#pragma once

#include <cstdint>
#include <string>

struct FormatSettings;

using TDateTime = double;

// Day number of 1899-12-30, the date-time's day 0.
constexpr int32_t DayNumberOfDayZero = 693594;

bool IsGregorianLeapYear(int32_t year);
// Days of a Gregorian month; 0 when the month is outside 1..12.
int32_t GregorianDaysInMonth(int32_t year, int32_t month);

// Day number of a Gregorian date (0001-01-01 is 1); any year, also outside
// 1..9999, so that arithmetic may cross the range and be checked after; a
// month outside 1..12 raises ERangeError.
int32_t EncodeDayNumber(int32_t year, int32_t month, int32_t day);
void DecodeDayNumber(int32_t dayNumber, int32_t& year, int32_t& month, int32_t& day);

bool TryEncodeDate(uint16_t year, uint16_t month, uint16_t day, TDateTime& date);
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
// A date-time before 0001-01-01 decodes as 0/0/0.
void DecodeDate(TDateTime date, uint16_t& year, uint16_t& month, uint16_t& day);

bool TryEncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond,
                   TDateTime& time);
TDateTime EncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond);
void DecodeTime(TDateTime time, uint16_t& hour, uint16_t& minute, uint16_t& second,
                uint16_t& millisecond);

// 1 for Sunday to 7 for Saturday.
int32_t DayOfWeek(TDateTime date);

// The date as text by settings.ShortDateFormat: "d", "dd", "m", "mm",
// "mmm", "mmmm", "yy", "yyyy" (letters in either case), "/" for the date
// separator, quoted literals; other characters stand for themselves.
std::u16string DateToStr(TDateTime date, const FormatSettings& settings);
