#include "engine/values/ZIXBase64.h"

#include <algorithm>
#include <cstring>

namespace {

// The pad character of Base64, taken as the 65th letter (index 64) when
// decoding.
constexpr char MIME64Pad = '=';
constexpr int32_t MIME64PadIndex = 64;

// len < 0: up to the first zero byte.
size_t InputLength(const char* value, int32_t len) {
  if (value == nullptr) return 0;
  return len < 0 ? std::strlen(value) : size_t(len);
}

// The index of letter in the alphabet with "=" as index 64, or -1.
int32_t MIME64Index(char letter) {
  if (letter == MIME64Pad) return MIME64PadIndex;
  size_t at = TStringFormat_MIME64::CharTable().find(letter);
  return at == std::string::npos ? -1 : int32_t(at);
}

}  // namespace

std::string TStringFormat::ToStr(const char* value, int32_t len) {
  return std::string(value == nullptr ? "" : value, InputLength(value, len));
}

std::string TStringFormat::StrTo(const char* value, int32_t len) {
  return std::string(value == nullptr ? "" : value, InputLength(value, len));
}

const std::string& TStringFormat_MIME64::CharTable() {
  static const std::string table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  return table;
}

std::string TStringFormat_MIME64::StrTo(const char* value, int32_t len) {
  size_t length = InputLength(value, len);
  const auto* bytes = reinterpret_cast<const uint8_t*>(value);
  const std::string& table = CharTable();
  std::string text;
  text.reserve(length * 4 / 3 + 4);
  for (size_t at = 0; at < length; at += 3) {
    size_t left = length - at;
    uint32_t group = uint32_t(bytes[at]) << 16;
    if (left > 1) group |= uint32_t(bytes[at + 1]) << 8;
    if (left > 2) group |= bytes[at + 2];
    text += table[group >> 18 & 0x3F];
    text += table[group >> 12 & 0x3F];
    text += left > 1 ? table[group >> 6 & 0x3F] : MIME64Pad;
    text += left > 2 ? table[group & 0x3F] : MIME64Pad;
  }
  return text;
}

// The expected byte count comes from the text's length padded to whole
// groups of four, blanks and line breaks included; each "=" lowers it by one.
// So well-formed Base64 decodes as usual, while letters outside the alphabet
// lengthen the result with trailing bytes, as the engine has always read it.
std::string TStringFormat_MIME64::ToStr(const char* value, int32_t len) {
  std::string text(value == nullptr ? "" : value, InputLength(value, len));
  if (text.empty()) return std::string();
  while (text.size() % 4 != 0) text += MIME64Pad;
  int64_t expected = int64_t(text.size()) * 3 / 4;
  std::string bytes(size_t(expected) + 3, '\0');
  size_t written = 0;  // never beyond the first expected count
  size_t next = 0;
  while (expected > 0) {
    uint32_t group = 0;
    for (int32_t taken = 0; taken < 4 && next < text.size();) {
      int32_t index = MIME64Index(text[next++]);
      if (index < 0) continue;
      if (index == MIME64PadIndex) {
        index = 0;
        --expected;
      }
      group = (group << 6 | uint32_t(index)) & 0xFFFFFF;
      ++taken;
    }
    bytes[written] = char(group >> 16);
    bytes[written + 1] = char(group >> 8);
    bytes[written + 2] = char(group);
    // Pads beyond the last group pull the end back (never before the start).
    int64_t advance = expected > 3 ? 3 : expected;
    written = size_t(std::max<int64_t>(int64_t(written) + advance, 0));
    expected -= 3;
  }
  bytes.resize(written);
  return bytes;
}
