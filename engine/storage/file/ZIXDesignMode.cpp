/*
 * A process-wide design-mode flag, kept as an atomic that is read and written with relaxed
 * ordering.
 */
#include "engine/storage/file/ZIXDesignMode.h"

#include <atomic>

namespace {

std::atomic<bool> DesignMode{false};

}  // namespace

bool IsDesignMode() { return DesignMode.load(std::memory_order_relaxed); }

void SetDesignMode(bool designMode) { DesignMode.store(designMode, std::memory_order_relaxed); }
