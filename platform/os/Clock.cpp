/*
 * Gives one shared system clock, created on the first call, and turns a clock reading into a
 * date-time value.
 */
#include "platform/os/Clock.h"

const TClock& SystemClock() {
  static const TSystemClock clock;
  return clock;
}

TDateTime ReadingToDateTime(const TClockReading& reading) {
  return EncodeDate(reading.Year, reading.Month, reading.Day) +
         EncodeTime(reading.Hour, reading.Minute, reading.Second, reading.Millisecond);
}
