// A named zone of the system's time-zone database, whatever zone the
// machine is in.
//
// The operating system's local time follows one zone per process (TZ or
// /etc/localtime). A program that keeps the clock of a place of its own
// reads that place's rules here instead: the zone's compiled file (TZif,
// RFC 8536) under $TZDIR, else /usr/share/zoneinfo, read once through the
// platform's file system. The file gives the zone's offset from UTC from
// each of its transitions on, and its last line the rule (a POSIX TZ text)
// for every instant after the last transition, summer time included.
//
// The file is checked before use: its counts against its size, every type
// a transition names, the order of the transitions and the rule's form. A
// file that fails raises EConvertError; a name with no file, or one that
// reaches outside the database's folder, gives no zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/TimeZone.h"

// A rule of the POSIX TZ form "std offset [dst [offset] ,start[/time],end[/time]]",
// the one a TZif file's last line holds. Offsets are seconds east of UTC.
struct TZoneYearRule {
  // The day of a year a change falls on: the Julian day n (1..365, no 29
  // February), the zero-based day n (0..365), or day d (0 = Sunday) of
  // week w (1..4, 5 = the last) of month m.
  struct TDay {
    enum Kind : uint8_t { Julian, ZeroBased, MonthWeekDay } What = Julian;
    int32_t Day = 0;
    int32_t Week = 0;
    int32_t Month = 0;
  };

  int32_t StandardOffset = 0;
  bool HasSummerTime = false;
  int32_t SummerOffset = 0;
  // Summer time starts on StartDay at StartTime (seconds of local standard
  // time, which may be negative or pass 24 hours) and ends on EndDay at
  // EndTime (seconds of local summer time).
  TDay StartDay, EndDay;
  int32_t StartTime = 0, EndTime = 0;

  // Raises EConvertError for text not of that form.
  static TZoneYearRule Parse(std::string_view text);
  int32_t OffsetAt(int64_t utcSeconds) const;
};

class TZoneRules {
 public:
  // A zone that is always utcOffsetSeconds east of UTC.
  static TZoneRules Fixed(int32_t utcOffsetSeconds);
  // The zone of that name ("Asia/Tehran") in the system's database.
  static std::optional<TZoneRules> Load(std::string_view name);
  // The zone a TZif file's bytes describe.
  static TZoneRules FromTZif(std::string_view bytes);

  // Seconds east of UTC at the instant (seconds since 1970-01-01 UTC).
  int32_t OffsetAt(int64_t utcSeconds) const;
  // Seconds east of UTC at noon of the zone's (Gregorian) date; noon,
  // because zones change their offset at night.
  int32_t OffsetOnDate(int32_t year, int32_t month, int32_t day) const;
  // The zone's clock at the instant.
  TLocalTime LocalTimeAt(int64_t utcSeconds, uint16_t millisecond) const;
  // The zone's clock now.
  TLocalTime Now() const;

 private:
  TZoneRules() = default;

  // Offsets from each transition on, and before the first.
  std::vector<int64_t> FTransitions;
  std::vector<int32_t> FOffsets;
  int32_t FFirstOffset = 0;
  // After the last transition, when the file gives a rule.
  std::optional<TZoneYearRule> FRule;
};
