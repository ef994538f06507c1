// 32-bit buffer-size arithmetic that refuses to wrap.
//
// The compression back ends size their buffers with signed 32-bit numbers,
// as the stored formats do. A size computation that would leave that range
// raises EIntOverflow instead of producing a small or negative size.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Exceptions.h"

inline int32_t CheckedSize(int64_t size) {
  if (size < 0 || size > INT32_MAX)
    throw EIntOverflow("Buffer size " + std::to_string(size) + " is out of range");
  return int32_t(size);
}

// A size given by a caller: it must not be negative.
inline int32_t CheckSize(int32_t size) { return CheckedSize(size); }

inline int32_t CheckedAdd(int32_t a, int32_t b) { return CheckedSize(int64_t(a) + b); }

inline int32_t CheckedMultiply(int32_t a, int32_t b) { return CheckedSize(int64_t(a) * b); }

// `size` rounded up to a multiple of `step`.
inline int32_t RoundUpSize(int32_t size, int32_t step) {
  return CheckedSize((int64_t(size) + step - 1) / step * step);
}
