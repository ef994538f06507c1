// The machine's local time zone and clock.
//
// The offset of the machine's zone from UTC on a given day, as the tz
// database (TZ or /etc/localtime) gives it, and the current local date and
// time, which the engine's SQL dates read. The rest of the code never asks
// the operating system for either; a program that keeps the clock of a
// place of its own reads that place's zone through ZoneRules.h.
#pragma once

#include <cstdint>

// Seconds east of UTC of the local zone at noon of the given local
// (Gregorian) date; noon, because zones change their offset at night.
int32_t LocalUtcOffsetSeconds(int32_t year, int32_t month, int32_t day);

struct TLocalTime {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Millisecond = 0;
};

// The current local date and time of the machine.
TLocalTime LocalNow();
