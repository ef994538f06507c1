// The clock service.
//
// The programs ask a TClock for the current local date and time instead of
// reading the system clock itself, so that everything that depends on now
// (today's date, the time texts, the next call to prayer) can be tested at a
// fixed instant. SystemClock() is the machine's clock in the machine's
// zone; a TZoneClock reads the same instant in a zone of the program's
// choosing; TFixedClock stands still at whatever reading it is given.
#pragma once

#include "platform/os/DateTime.h"
#include "platform/os/TimeZone.h"
#include "platform/os/ZoneRules.h"

// A reading of the local clock: Gregorian date and time of day.
using TClockReading = TLocalTime;

class TClock {
 public:
  virtual ~TClock() = default;
  virtual TClockReading Now() const = 0;
};

class TSystemClock final : public TClock {
 public:
  TClockReading Now() const override { return LocalNow(); }
};

class TZoneClock final : public TClock {
 public:
  // The zone must outlive the clock.
  explicit TZoneClock(const TZoneRules& zone) : FZone(zone) {}
  TClockReading Now() const override { return FZone.Now(); }

 private:
  const TZoneRules& FZone;
};

class TFixedClock final : public TClock {
 public:
  explicit TFixedClock(const TClockReading& reading) : FReading(reading) {}
  TClockReading Now() const override { return FReading; }
  void Set(const TClockReading& reading) { FReading = reading; }

 private:
  TClockReading FReading;
};

// The machine's clock, shared by every caller that is given no other.
const TClock& SystemClock();

// A reading as the platform's date-time.
TDateTime ReadingToDateTime(const TClockReading& reading);
