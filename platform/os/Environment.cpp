#include "platform/os/Environment.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include <pthread.h>

#include "platform/os/SystemMemory.h"

namespace {

class TSystemEnvironment final : public TEnvironment {
 public:
  TSystemEnvironment() { ::pthread_atfork(LockBeforeFork, UnlockInParent, ReseedInChild); }
  static TSystemEnvironment& Instance();

  uint64_t Random64() override {
    std::lock_guard<std::mutex> guard(FLock);
    // Seeded at the first draw: seeding costs a short process (a shell
    // run for one query) a noticeable share of its start, and many never
    // draw a number.
    if (!FGenerator) FGenerator = SeededGenerator();
    return (*FGenerator)();
  }
  int64_t MonotonicMilliseconds() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void Sleep(int32_t milliseconds) override {
    if (milliseconds <= 0) {
      std::this_thread::yield();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
  uint64_t AvailablePhysicalMemory() override { return ::AvailablePhysicalMemory(); }

 private:
  static std::mt19937_64 SeededGenerator() {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }

  // A forked child would otherwise draw the very numbers its parent and its
  // siblings draw: the random page States that tell a reused page from a
  // cached one would then repeat between processes, and so would anything
  // else meant to differ per process. So the child drops the generator it
  // inherited and seeds its own at its first draw. The lock is held across
  // fork so that the child never inherits it taken by a thread that does
  // not exist there.
  static void LockBeforeFork() { Instance().FLock.lock(); }
  static void UnlockInParent() { Instance().FLock.unlock(); }
  static void ReseedInChild() {
    Instance().FGenerator.reset();
    Instance().FLock.unlock();
  }

  std::mutex FLock;
  std::optional<std::mt19937_64> FGenerator;
};

std::atomic<TEnvironment*> CurrentEnvironment{nullptr};

}  // namespace

TSystemEnvironment& TSystemEnvironment::Instance() {
  // Never destroyed: what runs at exit (the engine's shutdown) may still
  // sleep or draw numbers after the statics made later are gone.
  static TSystemEnvironment* const environment = new TSystemEnvironment;
  return *environment;
}

TEnvironment& DefaultEnvironment() { return TSystemEnvironment::Instance(); }

TEnvironment& Environment() {
  TEnvironment* current = CurrentEnvironment.load(std::memory_order_acquire);
  return current ? *current : DefaultEnvironment();
}

uint64_t RandomBelow(uint64_t bound) {
  // Rejection keeps the result uniform when bound does not divide 2^64.
  const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  uint64_t value;
  do {
    value = Environment().Random64();
  } while (value >= limit);
  return value % bound;
}

TEnvironmentScope::TEnvironmentScope(TEnvironment& environment)
    : FPrevious(CurrentEnvironment.exchange(&environment, std::memory_order_acq_rel)) {}

TEnvironmentScope::~TEnvironmentScope() {
  CurrentEnvironment.store(FPrevious, std::memory_order_release);
}
