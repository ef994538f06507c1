// Helpers shared by the engine's tests.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/values/ZIXExcept.h"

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
