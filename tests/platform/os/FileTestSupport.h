// Helpers of the tests of the file layer.
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/os/OSError.h"

// The errno of the EOSError that action raises; 0 when it raises none.
inline int ErrnoOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EOSError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// The bytes of a file, read past the file layer.
inline std::string ContentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
