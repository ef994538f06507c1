// Helpers shared by the engine's tests.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXTypes.h"

// The native error code of the EZIXException that `action` raises; 0 when
// it raises none. Any other exception passes through.
inline int32_t NativeErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXException& error) {
    return error.NativeError;
  }
  return 0;
}

// Whether a value that orders as `order` (below 0, 0, above 0) against a
// search value lies where the condition selects; scNone selects all.
inline bool SatisfiesSearchCondition(TZIXSearchCondition condition, int32_t order) {
  switch (condition) {
    case scEqual: return order == 0;
    case scLower: return order < 0;
    case scGreater: return order > 0;
    case scLowerEqual: return order <= 0;
    case scGreaterEqual: return order >= 0;
    default: return true;
  }
}
