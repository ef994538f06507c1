/*
 * Replaces malloc, calloc, realloc, free and the global operator new and delete for the whole
 * program. Each call that allocates adds one to a single atomic counter and then forwards to
 * glibc's own entry points. AllocationsSoFar reads the counter, and frees are not counted.
 */
#include "tests/engine/storage/btree/allocation/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

extern "C" {
// glibc's own allocators, called directly so that the replacements below do not call themselves.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {
std::atomic<int64_t> AllocationCount{0};
}  // namespace

int64_t AllocationsSoFar() { return AllocationCount.load(); }

extern "C" void* malloc(size_t size) {
  // Relaxed order is enough because only the running total is read.
  AllocationCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  AllocationCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, size_t size) {
  AllocationCount.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(block, size);
}
extern "C" void free(void* block) { __libc_free(block); }

void* operator new(size_t size) {
  AllocationCount.fetch_add(1, std::memory_order_relaxed);
  // A zero size is raised to 1 so that the block is non-null and distinct; a null result throws,
  // as operator new must.
  if (void* block = __libc_malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
// Goes through operator new, so an array allocation counts once.
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* block) noexcept { __libc_free(block); }
void operator delete[](void* block) noexcept { __libc_free(block); }
void operator delete(void* block, size_t) noexcept { __libc_free(block); }
void operator delete[](void* block, size_t) noexcept { __libc_free(block); }

