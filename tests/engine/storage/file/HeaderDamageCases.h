// Damages of the file header's fields that size what the engine walks: the
// field named, where its bytes lie in the file and what is written there.
// The integrity check and the shell's check must report each by its field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct THeaderDamage {
  const char* Field;
  int64_t Offset;
  std::string Bytes;
};

inline std::vector<THeaderDamage> HeaderCountDamages() {
  return {
      {"TotalPageCount", 33, std::string(1, '\x80')},
      {"TotalPageCount", 30, std::string("\xff\xff\xff\x7f", 4)},
      {"LastUsedPageNo", 34, std::string("\xfe\xff\xff\xff", 4)},
      {"LastUsedPageNo", 34, std::string("\xff\xff\xff\x7f", 4)},
      {"PageCountInExtent", 28, std::string(2, '\0')},
  };
}
