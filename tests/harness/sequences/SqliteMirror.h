// The peer of the statement-sequence suite: an SQLite database in memory
// that runs each step's SQLite text, with STRICT tables so that a value
// that does not fit its column fails as in ZIX, and LIKE that tells case
// apart as ZIX's does.
#pragma once

#include <string>
#include <vector>

#include "tests/harness/sequences/SequenceSteps.h"

struct sqlite3;

namespace statement_sequences {

class TSqliteMirror {
 public:
  TSqliteMirror();
  ~TSqliteMirror();
  TSqliteMirror(const TSqliteMirror&) = delete;
  TSqliteMirror& operator=(const TSqliteMirror&) = delete;

  // Runs one statement, the parameters bound in order (:p1, :p2, ...).
  TOutcome Run(const std::string& sql, const std::vector<TCell>& params = {});

 private:
  sqlite3* FDatabase = nullptr;
};

}  // namespace statement_sequences
