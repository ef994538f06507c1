/*
 * Works out how many bytes a value of each storage type takes, and copies one value into a new
 * block of that size. BytesOf picks, for each type, the source bytes, how many of them to copy and
 * the block size, which comes from GetDataSizeInMemory. AllocMemAndSetData then copies those bytes
 * and zero-fills the rest of the block.
 */
#include "engine/values/ZIXTypesRoutines.h"

#include <cstring>
#include <string>

#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"

namespace {

// Rejects negative sizes and any size above INT32_MAX. Because the argument is int64_t, callers
// can add a terminator or double a length before the check without wrapping.
int32_t CheckedSize(int64_t size) {
  if (size > INT32_MAX || size < 0) throw EIntOverflow("Integer overflow");
  return int32_t(size);
}

// The bytes to copy and how many, for each kind of value.
struct ValueBytes {
  const void* data;
  size_t count;     // bytes copied from data
  int32_t size;     // block size: count plus any terminator
};

ValueBytes BytesOf(TZIXBaseFieldType dataType, const void* value) {
  switch (dataType) {
    case bftChar:
    case bftVarchar: {
      const auto& text = *static_cast<const std::string*>(value);
      // The length stops at the first zero byte, so a std::string with an embedded zero is stored
      // only up to that zero; count includes the terminator.
      size_t length = std::strlen(text.c_str());
      return {text.c_str(), length + 1, GetDataSizeInMemory(dataType, CheckedSize(int64_t(length)))};
    }
    case bftWideChar:
    case bftWideVarchar: {
      const auto& text = *static_cast<const std::u16string*>(value);
      size_t length = text.find(u'\0');
      if (length == std::u16string::npos) length = text.size();
      // Example: a 3-character text copies (3 + 1) * 2 = 8 bytes into a block of 8 bytes.
      return {text.c_str(), (length + 1) * 2,
              GetDataSizeInMemory(dataType, CheckedSize(int64_t(length)))};
    }
    case bftBytes:
    case bftVarBytes: {
      const auto& bytes = *static_cast<const std::string*>(value);
      // Bytes are copied whole, embedded zeros included, into a block one byte longer.
      return {bytes.data(), bytes.size(),
              GetDataSizeInMemory(dataType, CheckedSize(int64_t(bytes.size())))};
    }
    default: {
      // An unknown type raises 30050 here, before anything is allocated.
      int32_t size = GetDataSizeInMemory(dataType, 0);
      return {value, size_t(size), size};
    }
  }
}

}  // namespace

int32_t GetDataSizeInMemory(TZIXBaseFieldType dataType, int32_t length) {
  switch (dataType) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftVarBytes:
      return CheckedSize(int64_t(length) + 1);
    case bftWideChar:
    case bftWideVarchar:
      return CheckedSize((int64_t(length) + 1) * 2);
    case bftSignedInt8:
    case bftUnsignedInt8:
      return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical:
      return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime:
      return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftCurrency:
      return 8;
    case bftExtended:
    case bftBlob:
    case bftClob:
    case bftWideClob:
      return 10;
    default:
      throw EZIXException(30050, "Unknown DataType: '%s'", {BftToStr(dataType)});
  }
}

void AllocMemAndSetData(TZIXBaseFieldType dataType, const void* value, ZIXMemoryBlock& buffer,
                        int32_t& bufferSize) {
  ValueBytes bytes = BytesOf(dataType, value);
  ZIXMemoryBlock block(bytes.size);
  std::memcpy(block.Data(), bytes.data, bytes.count);
  // Only bytes values reach this: their extra byte becomes a zero.
  if (bytes.count < size_t(bytes.size))
    std::memset(block.Data() + bytes.count, 0, size_t(bytes.size) - bytes.count);
  // The outputs are assigned only after allocation and copy have succeeded, so a throw leaves them
  // as they were.
  buffer = std::move(block);
  bufferSize = bytes.size;
}
