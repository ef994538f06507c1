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
//
// Where two values of different types meet, GetCommonDataType chooses the
// one type both are brought to (a fixed table, not symmetric: the left
// operand wins some ties). CompareValueBuffers compares bare value data in
// that type, so that typed values, record buffers, constraints and index
// keys all order values alike: NULL below every value, text by the one
// collation of the text layer, numbers and dates by their value.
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

// The type two values meet in; bftUnknown when there is none. Text meeting
// a date, time or date-time stays text, except in a comparison
// (`forCompare`), where the text is read as a date.
TZIXBaseFieldType GetCommonDataType(TZIXBaseFieldType a, TZIXBaseFieldType b, bool forCompare);
// The same over SQL types: an operand whose storage type is the common one
// gives its own SQL type (the left one first).
TZIXAdvancedFieldType GetCommonDataType(TZIXAdvancedFieldType a, TZIXAdvancedFieldType b, bool forCompare);

// The locale of the platform's comparison calls; there is one collation,
// so it does not change the order.
constexpr int32_t DefaultCompareLocale = 0x400;

// Compares two values given by their bare data. NULL flags decide first
// (cmprLeftNull, cmprRightNull, cmprBothNull); values of different types
// (and Clob values always) are converted to their common type, which fails
// with 30044 when there is none. `partialCompareLength` (characters; -1 for
// whole texts) compares only the start of each text, never past its end.
TZIXCompareResult CompareValueBuffers(const void* buffer1, const void* buffer2, TZIXBaseFieldType baseFieldType1,
                                      TZIXBaseFieldType baseFieldType2, bool isField1Null, bool isField2Null,
                                      int32_t partialCompareLength = -1, bool ignoreCase = false,
                                      int32_t localeID = DefaultCompareLocale);
// -1, 0 or 1, NULL ordering before every value and equal to NULL.
int32_t CompareValueBuffersForOrder(const void* buffer1, const void* buffer2, TZIXBaseFieldType baseFieldType1,
                                    TZIXBaseFieldType baseFieldType2, bool isField1Null, bool isField2Null,
                                    int32_t partialCompareLength = -1, bool ignoreCase = false,
                                    int32_t localeID = DefaultCompareLocale);
