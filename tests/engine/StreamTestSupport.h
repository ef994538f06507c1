// Helpers for the tests of stream forms.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/values/ZIXStream.h"
#include "tests/engine/EngineTestSupport.h"

// The bytes that `object.SaveToStream` writes.
template <typename T>
std::vector<uint8_t> StreamBytes(const T& object) {
  TZIXMemoryStream stream;
  object.SaveToStream(stream);
  return std::vector<uint8_t>(stream.Buffer(), stream.Buffer() + stream.Size());
}

// The native error code that loading a new T from `bytes` raises; 0 when
// the bytes load.
template <typename T>
int32_t LoadError(const std::vector<uint8_t>& bytes) {
  TZIXMemoryStream stream;
  stream.Write(bytes.data(), int64_t(bytes.size()));
  stream.SetPosition(0);
  T object;
  return NativeErrorOf([&] { object.LoadFromStream(stream); });
}
