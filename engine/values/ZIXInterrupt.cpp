#include "engine/values/ZIXInterrupt.h"

#include <atomic>

#include "engine/values/ZIXExcept.h"

namespace {

// Idle: no statement armed; Armed: one runs; Requested: a stop waits to
// be raised; Raised: it was, and the statement is being undone.
enum TInterruptState : int32_t { isIdle, isArmed, isRequested, isRaised };

// Lock-free, so that a signal handler may store into it.
std::atomic<int32_t> InterruptState{isIdle};
static_assert(std::atomic<int32_t>::is_always_lock_free);

}  // namespace

void ArmStatementInterrupt() noexcept { InterruptState.store(isArmed); }

void DisarmStatementInterrupt() noexcept { InterruptState.store(isIdle); }

void RequestStatementInterrupt() noexcept {
  int32_t armed = isArmed;
  InterruptState.compare_exchange_strong(armed, isRequested);
}

void ThrowIfInterruptRequested() {
  // Asked for every record read: a plain load settles the usual case
  // without the locked exchange, and a request arriving just after it is
  // seen at the next read, as one arriving just after the exchange would.
  if (InterruptState.load(std::memory_order_relaxed) != isRequested) return;
  int32_t requested = isRequested;
  if (InterruptState.compare_exchange_strong(requested, isRaised))
    throw EZIXException(ZIXErrStatementInterrupted, "Statement interrupted");
}

bool StatementInterrupted() noexcept {
  const int32_t state = InterruptState.load();
  return state == isRequested || state == isRaised;
}
