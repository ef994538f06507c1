// How the engine's growable arrays grow and shrink.
//
// The step by which an array grows doubles each time it is used, up to a
// cap, so that appending one item at a time costs few reallocations; the
// step by which it shrinks doubles the same way, so that an array that
// shrinks a little at a time is not reallocated each time.
#pragma once

#include <algorithm>
#include <cstdint>

// The next allocation of a growable array: the step doubles (up to the cap)
// before it is used, and a request beyond one step is met exactly.
template <typename Count>
Count GrownAllocation(Count allocated, Count requested, Count& allocBy, Count maxAllocBy) {
  allocBy = std::min(allocBy * 2, maxAllocBy);
  return allocated + allocBy > requested ? allocated + allocBy : requested;
}

// Whether a cut to `requested` items frees enough to be worth a
// reallocation; the shrink step doubles each time it does.
template <typename Count>
bool ShrinkAllocation(Count allocated, Count requested, Count& deAllocBy, Count maxAllocBy) {
  if (allocated - requested <= deAllocBy) return false;
  deAllocBy = std::min(deAllocBy * 2, maxAllocBy);
  return true;
}

// The next size of an array that lives in one block and is copied whole
// when it grows: at least the step, and at least half again, so that
// appending n items copies O(n) bytes in all rather than O(n * n / step).
inline int64_t GrownByStepOrHalf(int64_t allocated, int64_t step) {
  return allocated + std::max(step, allocated / 2);
}

// The next size of such an array that should not take a whole step for a
// few items: it starts at `first` items and doubles up to the step, then
// grows as GrownByStepOrHalf, so that once past the step it holds the same
// sizes as an array that began with the step.
inline int64_t GrownFromSmallByStepOrHalf(int64_t allocated, int64_t step, int64_t first) {
  if (allocated >= step) return GrownByStepOrHalf(allocated, step);
  return std::min(step, std::max(first, allocated * 2));
}
