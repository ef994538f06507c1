// How long the SQL processor waits and how often it tries again.
//
// A statement that meets a locked table or a failed batch waits and retries
// within these budgets. The defaults are the engine's own numbers; tests
// shrink them here, in one place, instead of waiting out real budgets.
#pragma once

#include <cstdint>

struct TZIXSQLSettings {
  // An operator tree takes a shared lock on each of its tables with this
  // many tries, this many ms apart; the planner repeats the whole tree.
  int32_t AOLockTries = 2;
  int32_t AOLockDelay = 20;
  // A SELECT that cannot lock its tree releases what it took, sleeps this
  // many ms and tries the whole tree again, this many times in all,
  // before it reports the table locked.
  int32_t SelectLockAttempts = 900;
  int32_t SelectLockSleep = 100;
  // UPDATE and DELETE take their table for writing in passes of one try
  // each, this many, sleeping this many ms between them, before they
  // report the table locked.
  int32_t RowChangeLockPasses = 1125;
  int32_t RowChangeLockSleep = 80;
  // An UPDATE whose rows fail to change (a key violation, a record another
  // session holds) is cancelled and tried again, this many times in all,
  // this many ms apart.
  int32_t UpdateAttempts = 15;
  int32_t UpdateRetrySleep = 100;
  // INSERT locks its target against other writers with this many tries,
  // this many ms apart, before it reports the table locked.
  int32_t InsertLockTries = 1125;
  int32_t InsertLockDelay = 80;
};

// The settings every statement of the process reads.
TZIXSQLSettings& SQLSettings();
