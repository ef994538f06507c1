// Typed values of the kinds the function tests feed to their nodes.
#pragma once

#include <cstdint>

#include "engine/values/ZIXVariant.h"

// An integer of the given storage type.
inline TZIXVariant TypedInt(TZIXBaseFieldType type, int64_t value) {
  TZIXVariant result(type);
  result.SetAsInt64(value);
  return result;
}

inline TZIXVariant DoubleValue(double value) {
  TZIXVariant result(bftDouble);
  result.SetAsDouble(value);
  return result;
}
