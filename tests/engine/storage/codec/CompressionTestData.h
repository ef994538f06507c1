// Inputs shared by the compression tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/values/ZIXTypes.h"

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

struct AlgorithmLevel {
  TZIXCompressionAlgorithm Algorithm;
  uint8_t Mode;
};

// Every level each back end accepts (bzip2 refuses mode 0).
inline std::vector<AlgorithmLevel> EveryAlgorithmAndLevel() {
  std::vector<AlgorithmLevel> levels;
  for (uint8_t mode = 0; mode <= 9; ++mode) levels.push_back({acaZLIB, mode});
  for (uint8_t mode = 1; mode <= 9; ++mode) levels.push_back({acaBZIP, mode});
  for (uint8_t mode = 0; mode <= 9; ++mode) levels.push_back({acaPPM, mode});
  return levels;
}

// A stream damaged in one of several ways: bits flipped, bytes
// overwritten, cut short, garbage appended, a stretch zeroed, or the body
// after its first bytes made random.
inline Bytes Mutated(const Bytes& stream, std::mt19937& random) {
  Bytes mutated = stream;
  switch (random() % 6) {
    case 0:  // flip a few bits
      for (uint32_t count = 1 + random() % 3; count > 0; --count)
        mutated[random() % mutated.size()] ^= uint8_t(1u << (random() % 8));
      break;
    case 1:  // overwrite a few bytes
      for (uint32_t count = 1 + random() % 4; count > 0; --count) mutated[random() % mutated.size()] = uint8_t(random());
      break;
    case 2:  // cut short
      mutated.resize(random() % mutated.size());
      break;
    case 3:  // garbage appended
      for (uint32_t count = 1 + random() % 64; count > 0; --count) mutated.push_back(uint8_t(random()));
      break;
    case 4: {  // a stretch zeroed
      size_t from = random() % mutated.size();
      size_t length = std::min<size_t>(1 + random() % 16, mutated.size() - from);
      std::fill_n(mutated.begin() + from, length, 0);
      break;
    }
    default:  // the header kept, the body random
      for (size_t index = std::min<size_t>(4, mutated.size()); index < mutated.size(); ++index)
        mutated[index] = uint8_t(random());
      break;
  }
  return mutated;
}
