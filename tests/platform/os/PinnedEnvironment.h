// An environment for tests: a clock that moves only by the sleeps asked of
// it, which it records, random numbers that are always 0 and a gigabyte of
// free memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/os/Environment.h"

class TPinnedEnvironment : public TEnvironment {
 public:
  uint64_t Random64() override { return 0; }
  int64_t MonotonicMilliseconds() override { return FNow; }
  void Sleep(int32_t milliseconds) override {
    FNow += milliseconds;
    FSleeps.push_back(milliseconds);
  }
  uint64_t AvailablePhysicalMemory() override { return uint64_t(1) << 30; }

  int64_t FNow = 0;
  std::vector<int32_t> FSleeps;
};
