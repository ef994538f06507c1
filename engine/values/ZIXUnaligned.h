// Loads and stores at any address.
//
// Engine buffers are framed blocks whose data starts 9 bytes into a heap
// block, so values in them are not aligned; records and pages pack fields
// without padding. Every typed access to such memory goes through these
// helpers (memcpy), never through a cast pointer. All stored forms are
// little-endian, which is also this machine's order.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <bit>

static_assert(std::endian::native == std::endian::little, "stored forms are little-endian");

template <typename T>
T LoadValue(const void* at) {
  static_assert(std::is_trivially_copyable_v<T>);
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <typename T>
void StoreValue(void* at, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::memcpy(at, &value, sizeof(T));
}

// Moves the bytes of a value, the ranges possibly overlapping: a number's
// usual sizes are one load and one store rather than a call.
inline void MoveValueBytes(void* to, const void* from, size_t count) {
  switch (count) {
    case sizeof(uint32_t): StoreValue(to, LoadValue<uint32_t>(from)); return;
    case sizeof(uint64_t): StoreValue(to, LoadValue<uint64_t>(from)); return;
    default: std::memmove(to, from, count);
  }
}

// Characters of a zero-terminated UTF-16 text at any address, reading at
// most maxChars characters.
inline size_t WideTextLength(const void* at, size_t maxChars = SIZE_MAX) {
  const auto* bytes = static_cast<const uint8_t*>(at);
  size_t length = 0;
  while (length < maxChars && (bytes[length * 2] | bytes[length * 2 + 1]) != 0) ++length;
  return length;
}

inline std::u16string LoadWideText(const void* at, size_t maxChars = SIZE_MAX) {
  std::u16string text(WideTextLength(at, maxChars), u'\0');
  std::memcpy(text.data(), at, text.size() * 2);
  return text;
}

// 8-bit text up to its zero byte, reading at most maxChars bytes.
inline std::string LoadAnsiText(const void* at, size_t maxChars = SIZE_MAX) {
  const char* text = static_cast<const char*>(at);
  return std::string(text, strnlen(text, maxChars));
}

// Extended values are stored as the 10 bytes of an x87 80-bit float; the
// in-memory long double carries 6 bytes of padding after them.
static_assert(sizeof(long double) >= 10 && std::numeric_limits<long double>::digits == 64,
              "Extended needs the x87 80-bit long double");
constexpr size_t ExtendedSize = 10;

inline long double LoadExtended(const void* at) {
  long double value = 0;
  std::memcpy(&value, at, ExtendedSize);
  return value;
}

inline void StoreExtended(void* at, long double value) { std::memcpy(at, &value, ExtendedSize); }
