// What the system says about its memory.
#pragma once

#include <cstdint>

// Bytes of physical memory available to new allocations now
// (MemAvailable of /proc/meminfo; the free RAM of sysinfo when that is
// missing). A reading is given out again for up to a tenth of a second.
uint64_t AvailablePhysicalMemory();
