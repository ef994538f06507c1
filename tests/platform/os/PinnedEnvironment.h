// An environment for tests that pins what the code draws from the world.
//
// Random64 hands out the given numbers in turn, starting over after the
// last; AvailablePhysicalMemory answers the given size. The clock and sleep
// are the system's. Thread-safe, so code under test may draw from several
// threads.
//
// Use:
//   TPinnedEnvironment pinned({5, 1u << 40});
//   TEnvironmentScope scope(pinned);        // until the end of the block
//   ... RandomBelow(10) is 5, then 0 ...
//   pinned.SetAvailableMemory(65536 * 3);
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/os/Environment.h"

class TPinnedEnvironment : public TEnvironment {
 public:
  explicit TPinnedEnvironment(std::vector<uint64_t> randomNumbers = {0}, uint64_t availableMemory = 1ULL << 32)
      : FRandomNumbers(std::move(randomNumbers)), FAvailableMemory(availableMemory) {}

  uint64_t Random64() override {
    std::lock_guard<std::mutex> guard(FLock);
    ++FRandomDraws;
    uint64_t value = FRandomNumbers[FNextRandom];
    FNextRandom = (FNextRandom + 1) % FRandomNumbers.size();
    return value;
  }
  int64_t MonotonicMilliseconds() override { return DefaultEnvironment().MonotonicMilliseconds(); }
  void Sleep(int32_t milliseconds) override { DefaultEnvironment().Sleep(milliseconds); }
  uint64_t AvailablePhysicalMemory() override {
    std::lock_guard<std::mutex> guard(FLock);
    return FAvailableMemory;
  }

  void SetAvailableMemory(uint64_t bytes) {
    std::lock_guard<std::mutex> guard(FLock);
    FAvailableMemory = bytes;
  }
  // How many random numbers were drawn so far.
  int64_t RandomDraws() {
    std::lock_guard<std::mutex> guard(FLock);
    return FRandomDraws;
  }

 private:
  std::mutex FLock;
  std::vector<uint64_t> FRandomNumbers;
  size_t FNextRandom = 0;
  uint64_t FAvailableMemory;
  int64_t FRandomDraws = 0;
};
