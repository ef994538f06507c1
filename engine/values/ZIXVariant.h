// The engine's typed values and the conversions between storage types.
//
// CastToNewBuffer is the one routine through which a value changes its
// storage type: a typed value read or written in another type, a CAST, the
// operands of arithmetic and comparison brought to one type, a default
// converted to its column's type. The rules are fixed per pair of types:
// integers truncate or extend to the target width without a range check,
// text is parsed with the platform's routines (floats always with a dot as
// decimal separator, dates from 8-bit text in the ISO forms first), numbers
// and dates become text with the user's format settings.
#pragma once

#include <cstdint>

#include "engine/storage/ZIXMemory.h"
#include "engine/values/ZIXTypes.h"

// Converts the value at `buffer` (`dataSize` bytes, or -1 when unknown: the
// string types are then read up to their zero) from `dataType` to
// `newDataType` into a new block of MemoryManager, whose data size goes to
// `newDataSize`. A pair without a rule raises 30052; any failure while
// converting (text that does not parse, an impossible date, a number out of
// the target's range) raises 30051, both with the two types' SQL names.
ZIXMemoryBlock CastToNewBuffer(const void* buffer, int32_t dataSize, TZIXBaseFieldType dataType,
                               TZIXBaseFieldType newDataType, int32_t& newDataSize);
ZIXMemoryBlock CastToNewBuffer(const void* buffer, int32_t dataSize, TZIXBaseFieldType dataType,
                               TZIXBaseFieldType newDataType);
