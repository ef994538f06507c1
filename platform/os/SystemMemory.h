// What the system says about its memory.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of physical memory available to new allocations now
// (MemAvailable of /proc/meminfo; the free RAM of sysinfo when that is
// missing). A reading is given out again for up to a tenth of a second.
uint64_t AvailablePhysicalMemory();

// bytes of fresh zeroed memory of its own mapping, every page already
// faulted in, which the process keeps until it ends; nullptr when the
// system gives none. For pools that hand the same slots out again and
// so never give their memory back.
void* MapPopulatedMemory(size_t bytes);
