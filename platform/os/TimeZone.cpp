/*
 * Reads the local zone's UTC offset for a date and the current local time through the C library,
 * with the zone loaded once per process before either is asked for.
 */
#include "platform/os/TimeZone.h"

#include <time.h>

#include <mutex>

#include "platform/os/Exceptions.h"

namespace {

// tzset reads TZ once per process; localtime_r is not required to.
void LoadZoneOnce() {
  static std::once_flag loaded;
  // call_once makes threads that arrive together run tzset exactly once, and later calls return at
  // once.
  std::call_once(loaded, [] { tzset(); });
}

}  // namespace

int32_t LocalUtcOffsetSeconds(int32_t year, int32_t month, int32_t day) {
  LoadZoneOnce();
  struct tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  // A negative tm_isdst lets mktime work out itself whether daylight saving holds on that date,
  // and fill tm_gmtoff to match.
  local.tm_isdst = -1;
  if (mktime(&local) == time_t(-1))
    throw Exception("The local time zone has no offset for this date");
  return int32_t(local.tm_gmtoff);
}

TLocalTime LocalNow() {
  LoadZoneOnce();
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local = {};
  localtime_r(&now.tv_sec, &local);
  TLocalTime result;
  result.Year = uint16_t(local.tm_year + 1900);
  result.Month = uint16_t(local.tm_mon + 1);
  result.Day = uint16_t(local.tm_mday);
  result.Hour = uint16_t(local.tm_hour);
  result.Minute = uint16_t(local.tm_min);
  result.Second = uint16_t(local.tm_sec > 59 ? 59 : local.tm_sec);  // a leap second
  // tv_nsec stays below one billion, so the milliseconds fall in 0 to 999.
  result.Millisecond = uint16_t(now.tv_nsec / 1000000);
  return result;
}
