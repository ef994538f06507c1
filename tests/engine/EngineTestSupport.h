// Helpers shared by the engine's tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXTypes.h"
#include "engine/values/ZIXVariant.h"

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

// Typed values: a 32-bit integer, 8-bit text, wide text.
inline TZIXVariant IntValue(int32_t value) {
  TZIXVariant result(bftSignedInt32);
  result.SetAsInteger(value);
  return result;
}

inline TZIXVariant TextValue(const std::string& text) {
  TZIXVariant result(bftVarchar);
  result.SetAsAnsiString(text);
  return result;
}

inline TZIXVariant WideValue(const std::u16string& text) {
  TZIXVariant result(bftWideVarchar);
  result.SetAsWideString(text);
  return result;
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

// The length of a randomized run: the environment variable when it is set,
// else the normal length, or the sanitizer build's (which runs several
// times slower).
inline int32_t RandomRunLength(const char* variable, int32_t normal, int32_t sanitized) {
  if (const char* value = std::getenv(variable)) return std::atoi(value);
#if defined(__SANITIZE_ADDRESS__)
  (void)normal;
  return sanitized;
#else
  (void)sanitized;
  return normal;
#endif
}

// While it lives the engine takes the free memory to be at most bytes:
// what it sizes by the free memory (page caches, temporary stores, a
// copy's index builds) is sized as on a machine that has little.
class TEngineMemoryLimit {
 public:
  explicit TEngineMemoryLimit(int64_t bytes) { MemoryManager.SetMaxMemorySize(bytes); }
  ~TEngineMemoryLimit() { MemoryManager.SetMaxMemorySize(0); }
  TEngineMemoryLimit(const TEngineMemoryLimit&) = delete;
  TEngineMemoryLimit& operator=(const TEngineMemoryLimit&) = delete;
};
