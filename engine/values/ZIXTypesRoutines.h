// Value sizes and copies of values into engine memory.
//
// GetDataSizeInMemory says how many bytes a value of a storage type takes in
// a value or record buffer (text: its declared length and a terminator).
// AllocMemAndSetData copies one value into a new block of MemoryManager.
#pragma once

#include <cstdint>

#include "engine/values/ZIXTypes.h"

class ZIXMemoryBlock;

// Raises 30050 for a type without a size, EIntOverflow when the size
// leaves 32 bits.
int32_t GetDataSizeInMemory(TZIXBaseFieldType dataType, int32_t length);

// `value` points to a std::string for 8-bit text and for bytes (the bytes
// themselves, copied whole and followed by one zero byte), to a
// std::u16string for wide text, and to the raw value for every other type.
// On success `buffer` holds a new block and `bufferSize` is its size. A type
// without a size (30050), a size past 32 bits (EIntOverflow) or a failed
// allocation (30015) reaches the caller with its own error, leaving both
// unchanged.
void AllocMemAndSetData(TZIXBaseFieldType dataType, const void* value, ZIXMemoryBlock& buffer,
                        int32_t& bufferSize);
