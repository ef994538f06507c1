// Stopping a running statement from outside it, as a terminal's Ctrl-C
// asks.
//
// A program that lets its user stop a statement arms the interrupt while
// the statement runs and disarms it after. A request (from a signal
// handler: it only stores one atomic value) is kept until the engine next
// reads a record or waits for a lock, where ThrowIfInterruptRequested
// raises it as an ordinary failure of the statement: the statement then
// rolls back as after any failed read. A request is raised once per
// arming, so that the code that undoes the statement's work reads on
// undisturbed; a loop that would try the statement again asks
// StatementInterrupted first and gives up. Outside an arming a request is
// dropped. The state is process-wide: one statement is stopped, whichever
// thread runs it.
#pragma once

#include <cstdint>

// "Statement interrupted": raised where the request is taken.
constexpr int32_t ZIXErrStatementInterrupted = 20331;

// A statement starts: from now on a request is kept.
void ArmStatementInterrupt() noexcept;
// The statement has ended: a request not yet raised is dropped.
void DisarmStatementInterrupt() noexcept;
// Asks the running statement to stop. Safe in a signal handler; does
// nothing while no statement is armed.
void RequestStatementInterrupt() noexcept;
// Raises EZIXException ZIXErrStatementInterrupted when a request is
// waiting, and marks it raised.
void ThrowIfInterruptRequested();
// A request came during the current arming (raised or not).
bool StatementInterrupted() noexcept;
