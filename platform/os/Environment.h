// The environment: what the system takes from the world besides files.
//
// Random numbers, the clock, sleeping and the size of free memory all come
// through the current TEnvironment, so that a test can put one in its place
// that pins them (a fixed random sequence, a clock that only moves when the
// test says, sleeps that return at once) and see the code's answer to each.
// Files have their own layer (File.h); the two are installed separately.
//
// The default environment is thread-safe: every call may come from any
// thread. An environment a test installs must be too when the code under
// test runs threads.
#pragma once

#include <cstdint>

class TEnvironment {
 public:
  virtual ~TEnvironment() = default;

  // A uniformly distributed 64-bit random number.
  virtual uint64_t Random64() = 0;
  // Milliseconds on a clock that never goes back (not the time of day).
  virtual int64_t MonotonicMilliseconds() = 0;
  // Blocks the calling thread for at least the given milliseconds (0 yields).
  virtual void Sleep(int32_t milliseconds) = 0;
  // Bytes of physical memory available to new allocations now.
  virtual uint64_t AvailablePhysicalMemory() = 0;
};

// The operating system's environment.
TEnvironment& DefaultEnvironment();
// The environment in use: the default one unless a scope put another there.
TEnvironment& Environment();

// A random number in [0, bound) from the current environment; bound > 0.
uint64_t RandomBelow(uint64_t bound);

// Puts an environment in place for its own lifetime and restores the
// previous one after. Scopes nest; they are meant for tests and are not
// themselves thread-safe.
class TEnvironmentScope {
 public:
  explicit TEnvironmentScope(TEnvironment& environment);
  TEnvironmentScope(const TEnvironmentScope&) = delete;
  TEnvironmentScope& operator=(const TEnvironmentScope&) = delete;
  ~TEnvironmentScope();

 private:
  TEnvironment* FPrevious;
};
