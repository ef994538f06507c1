// An environment for tests that pins what the code draws from the world.
//
// Random64 hands out the given numbers in turn, starting over after the
// last; AvailablePhysicalMemory answers the given size. The clock moves only
// by the sleeps asked of it, which it records (FNow, FSleeps), so waiting
// loops run at once and a test can see how long they would have waited.
// Thread-safe, so code under test may draw from several threads; a test
// reads FNow and FSleeps once those threads are done.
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
  int64_t MonotonicMilliseconds() override {
    std::lock_guard<std::mutex> guard(FLock);
    return FNow;
  }
  void Sleep(int32_t milliseconds) override {
    std::lock_guard<std::mutex> guard(FLock);
    FNow += milliseconds;
    FSleeps.push_back(milliseconds);
  }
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

  // The pinned clock, in milliseconds, and every sleep asked of it.
  int64_t FNow = 0;
  std::vector<int32_t> FSleeps;

 private:
  std::mutex FLock;
  std::vector<uint64_t> FRandomNumbers;
  size_t FNextRandom = 0;
  uint64_t FAvailableMemory;
  int64_t FRandomDraws = 0;
};
