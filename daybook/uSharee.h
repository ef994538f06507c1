// Prayer and sun times.
//
// A compact low-precision solar model gives, for a solar date and a place,
// the clock times of the morning, noon and evening calls to prayer, of
// sunrise and sunset, and the middle of the night between sunset and the
// morning call. The morning call is at a solar depression of 18 degrees,
// the evening call at 4.3 degrees, sunrise and sunset at 0.833 degrees
// (refraction and the sun's radius); noon is the sun's transit.
//
// The model's constants describe the sun as seen from Iran Standard Time
// (+3:30) and count days from 1 Farvardin 1385, the year they were fitted
// to; counting on from there across years keeps the times within a few
// seconds of a full ephemeris for centuries. The results are then given in
// the home zone (HomeZone.h) as the tz database has it on that date, so
// that summer time comes and goes with the law, not with the month, and
// the times are Tehran's whatever zone the machine is in.
//
// Times are text HH:MM:SS with two-digit parts. Where the sun never reaches
// the asked depression (high latitudes in summer) the computation raises
// EInvalidOp and writes nothing.
#pragma once

#include <cstdint>
#include <string>

// The value of pi every degree/radian conversion of the model uses.
constexpr double PI = 3.14159265358979;

// Sun times for solar date year/m/d at longitude lg and latitude lat
// (degrees, east and north positive). An impossible date raises
// EConvertError.
std::u16string SunRise(uint16_t year, uint16_t m, uint16_t d, double lg, double lat);
std::u16string SunSet(uint16_t year, uint16_t m, uint16_t d, double lg, double lat);
std::u16string MorningPray(uint16_t year, uint16_t m, uint16_t d, double lg, double lat);
std::u16string NoonPray(uint16_t year, uint16_t m, uint16_t d, double lg, double lat);
std::u16string EveningPray(uint16_t year, uint16_t m, uint16_t d, double lg, double lat);

// The middle of the night from sunset to the (same day's) morning call, as
// H:M:S in plain numbers; the hour may pass 23.
std::u16string MidNightTime(const std::u16string& SunSetTime, const std::u16string& MorningPrayTime);

// Hours as HH:MM:SS, seconds truncated; an hour past 23 stays as it is.
std::u16string hms(double hours);
