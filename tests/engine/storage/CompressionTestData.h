// Inputs shared by the compression tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = uint8_t(generator());
  return bytes;
}

// A short pattern repeated: compresses to almost nothing.
inline Bytes RepetitiveBytes(size_t size) {
  static const char pattern[] = "Daybook and Versebook ";
  Bytes bytes(size);
  for (size_t index = 0; index < size; ++index) bytes[index] = uint8_t(pattern[index % (sizeof pattern - 1)]);
  return bytes;
}

// 1 MB that looks like a document: words and numbers from a small list with
// a random run now and then, so that every back end has work to do without
// making the slow incompressible case the bulk of it.
inline Bytes DocumentMegabyte() {
  static const char* const words[] = {"record ", "page ",  "index ", "table ", "blob ",  "1403/01/01 ",
                                      "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 ", "key ", "cursor\r\n", "42 "};
  std::mt19937 generator(7);
  Bytes bytes;
  bytes.reserve(1 << 20);
  while (bytes.size() < (1u << 20)) {
    if (generator() % 512 == 0) {
      for (int index = 0; index < 32; ++index) bytes.push_back(uint8_t(generator()));
      continue;
    }
    const char* word = words[generator() % std::size(words)];
    bytes.insert(bytes.end(), word, word + std::strlen(word));
  }
  bytes.resize(1 << 20);
  return bytes;
}
