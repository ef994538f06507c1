// Counts every heap allocation of the test program: operator new and
// malloc, calloc and realloc (the collation library allocates with malloc)
// are replaced in the program itself, so that a test can show that an
// operation allocates nothing once warmed up.
#pragma once

#include <cstdint>

// Allocations made by the program so far.
int64_t AllocationsSoFar();

// What a second run of some work cost after a first run warmed it up, and
// whether both runs gave the same result.
struct TWarmRun {
  int64_t Allocations = 0;
  bool SameResult = false;
};

template <typename Work>
TWarmRun RunWarm(const Work& work) {
  auto warm = work();
  int64_t before = AllocationsSoFar();
  auto again = work();
  return TWarmRun{AllocationsSoFar() - before, again == warm};
}
