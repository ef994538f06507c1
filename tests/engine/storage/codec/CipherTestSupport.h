// Helpers of the cipher tests: hexadecimal text, the vector files under
// data/, and the chaining rule composed by hand from a block function.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/codec/ZIXCipher.h"

namespace cipher_test {

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline std::string ToHex(const uint8_t* data, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += digits[data[i] >> 4];
    hex += digits[data[i] & 0xF];
  }
  return hex;
}
inline std::string ToHex(const Bytes& bytes) { return ToHex(bytes.data(), bytes.size()); }

inline std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The lines of a file under data/ without comments and blank lines.
inline std::vector<std::string> DataLines(const std::string& name) {
  const char* folder = std::getenv("ZIX_TEST_DATA");
  std::ifstream file(std::string(folder ? folder : "data") + "/" + name);
  EXPECT_TRUE(file.is_open()) << name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

// Reads a double-quoted text (no escapes) from a line stream.
inline std::string QuotedText(std::istringstream& in) {
  std::string text;
  in >> std::ws;
  EXPECT_EQ(in.get(), '"');
  std::getline(in, text, '"');
  return text;
}

// The engine's chaining composed step by step from a block function:
// full blocks C = E(P xor F), F := C xor F; a tail of r bytes is P xor the
// first r bytes of E(F), then F := E(F) xor F. Returns the output; F is
// updated in place.
inline Bytes ChainByHand(const std::function<void(uint8_t*)>& encodeBlock, Bytes& feedback, Bytes data) {
  const size_t block = feedback.size();
  size_t at = 0;
  for (; at + block <= data.size(); at += block) {
    for (size_t i = 0; i < block; ++i) data[at + i] ^= feedback[i];
    encodeBlock(&data[at]);
    for (size_t i = 0; i < block; ++i) feedback[i] ^= data[at + i];
  }
  if (at < data.size()) {
    Bytes keyStream = feedback;
    encodeBlock(keyStream.data());
    for (size_t i = 0; at + i < data.size(); ++i) data[at + i] ^= keyStream[i];
    for (size_t i = 0; i < block; ++i) feedback[i] ^= keyStream[i];
  }
  return data;
}

// Bytes i * 7 + 3, a plain text that is not periodic in any block size.
inline Bytes PatternBytes(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
  return bytes;
}

inline Bytes DigestOf(THashClass hashClass, const std::string& text) {
  std::unique_ptr<THash> hash = hashClass->Create();
  hash->Init();
  hash->Calc(text.data(), int32_t(text.size()));
  hash->Done();
  return Bytes(hash->DigestKey(), hash->DigestKey() + hash->DigestKeySize());
}

// Twofish with the published odd subkeys, for the published test vectors.
class TPublishedTwofish : public TCipher_Twofish {
 public:
  TPublishedTwofish() { FPublishedSubkeys = true; }
};

}  // namespace cipher_test
