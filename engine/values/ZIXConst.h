// Engine-wide constants.
#pragma once

#include <cstdint>

// A date part holding this day number means "no date".
constexpr int32_t DATE_IS_NULL = INT32_MIN;

// The engine's day number of 1899-12-30, day zero of the platform's
// day-count date-time.
constexpr int32_t DateDelta = 693594;

constexpr int32_t MSecsPerDay = 86400000;
