#include "platform/os/SystemMemory.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>

namespace {

// How long a reading of the free memory is given out again. Every table
// the engine opens sizes its page caches by the figure, several times per
// open, and reading /proc/meminfo costs about as much as the rest of
// opening a small table; caches sized by a figure this young are sized
// as well as by a fresh one.
constexpr std::chrono::milliseconds FreeMemoryReadingLifetime{100};

uint64_t ReadAvailablePhysicalMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes >> unit) {
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  struct sysinfo info {};
  if (sysinfo(&info) == 0) return uint64_t(info.freeram) * info.mem_unit;
  return 0;
}

}  // namespace

uint64_t AvailablePhysicalMemory() {
  static std::mutex lock;  // guards the reading and its time
  static uint64_t reading = 0;
  static std::chrono::steady_clock::time_point readAt;
  std::lock_guard<std::mutex> guard(lock);
  const auto now = std::chrono::steady_clock::now();
  if (reading == 0 || now - readAt >= FreeMemoryReadingLifetime) {
    reading = ReadAvailablePhysicalMemory();
    readAt = now;
  }
  return reading;
}

void* MapPopulatedMemory(size_t bytes) {
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return mapping == MAP_FAILED ? nullptr : mapping;
}
