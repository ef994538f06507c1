#include "platform/os/SystemMemory.h"

#include <sys/sysinfo.h>

#include <fstream>
#include <string>

uint64_t AvailablePhysicalMemory() {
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
