#include "daybook/HomeZone.h"

#include <optional>

#include "platform/os/Exceptions.h"

namespace {

TZoneRules LoadHomeZone() {
  try {
    if (std::optional<TZoneRules> zone = TZoneRules::Load(HomeZoneName)) return *zone;
  } catch (const Exception&) {
    // A damaged or unreadable file: the zone's standard time instead.
  }
  return TZoneRules::Fixed(HomeStandardOffset);
}

}  // namespace

const TZoneRules& HomeZone() {
  static const TZoneRules zone = LoadHomeZone();
  return zone;
}

const TClock& HomeClock() {
  static const TZoneClock clock(HomeZone());
  return clock;
}
