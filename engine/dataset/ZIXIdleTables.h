// Tables kept open between uses, and their release before an operation an
// open table stands in the way of.
//
// A holder (a prepared statement keeps the table it writes into, or the
// one its kept plan reads) keeps a table component open while nothing
// uses it, so that the next use need not open it again. Dropping, renaming, emptying, restructuring or
// re-indexing a table needs it closed everywhere else in the process, and
// an exclusive open too: each of these first asks every holder of this
// thread to close what it keeps idle, so that a kept table never refuses
// an operation that would have gone through without it. A holder closes
// only tables it is not using at that moment; it opens them again on its
// next use.
//
// A release reaches the holders made on the thread that asks, as the
// components they keep are used by that thread.
#pragma once

class TZIXIdleTableHolder {
 public:
  // Registered, with the thread that makes it, until it is destroyed.
  TZIXIdleTableHolder();
  virtual ~TZIXIdleTableHolder();
  TZIXIdleTableHolder(const TZIXIdleTableHolder&) = delete;
  TZIXIdleTableHolder& operator=(const TZIXIdleTableHolder&) = delete;

  // Closes and forgets every table it keeps that is not in use now.
  virtual void ReleaseIdleTables() = 0;
};

// Asks every holder made on this thread to release its idle tables.
void ReleaseIdleTables();

// Whether a release is under way on this thread: a table a holder frees
// meanwhile (a kept plan's operators going) must not be kept by another.
bool ReleasingIdleTables();
