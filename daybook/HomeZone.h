// Daybook's home zone: the clock every time of the program is read on.
//
// Prayer and sun times are clock times of Iran, where every shipped city
// lies: Asia/Tehran of the system's time-zone database, with its real
// history of summer time (which Iran ended in 2022), whatever zone the
// machine is in. Today's date, the clock the timers compare with the call
// to prayer and the reminders, and the dates typed without a year are read
// on the same clock, so a call or a reminder falls due when Tehran's clock
// shows its time: the right instant on a machine in any zone.
//
// Where the database lacks the zone (or its file is damaged), the home
// zone is Iran Standard Time, +3:30, which Iran has kept since 2022 and
// which the prayer-time model is set for.
#pragma once

#include "platform/os/Clock.h"
#include "platform/os/ZoneRules.h"

inline constexpr char HomeZoneName[] = "Asia/Tehran";
// Iran Standard Time in seconds east of UTC.
constexpr int32_t HomeStandardOffset = 12600;

const TZoneRules& HomeZone();
const TClock& HomeClock();
