// A query's source tables kept open from one statement to the next.
//
// Each table a statement reads is a table component of its own, opened
// for the statement and freed with it: its cursor made, its definitions
// copied and converted, the framework's fields and key buffers made, all
// of it freed again, which for a statement of a few rows costs more than
// its reads. A query keeps the table components its statements read once
// they are done with them, open, and its next statements over the same
// table of the same database take them back instead of opening their own.
//
// Only a table that stands as a new open would (TZIXTable::
// ReadyForAnotherStatement: no projection, index, range, distinct view,
// dataset filter, lock or edit left by its statement) is kept, and only
// where it may stay open idle (TZIXTable::MayStayOpenIdle: a database
// file this process alone writes, so no other process changes the table
// under it); it is taken back only while the file shows no other commit
// since it was kept (ZIXKeptState.h). Where its rows changed since its
// last statement stood on one of them (which may be gone), it is then put
// on its first row, as a new open leaves it. This process's operations
// that an open table would stand in the way of (dropping, renaming,
// emptying, restructuring or re-indexing a table) release what is kept
// first (ZIXIdleTables.h); a table closed meanwhile (its database closed)
// is not taken back; the next statement then opens its table anew and
// reads it as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXIdleTables.h"
#include "engine/dataset/ZIXKeptState.h"

class TZIXTable;

// Tables a query keeps at most: the tables of its last statements; an
// older one is closed when a newer one comes.
constexpr size_t ZIXKeptSourceTableLimit = 4;

class TZIXKeptSourceTables : public TZIXIdleTableHolder {
 public:
  TZIXKeptSourceTables();
  ~TZIXKeptSourceTables() override;

  // The kept open table tableName of databaseName in sessionName, which
  // is the caller's from now on; nullptr where none is kept or it no
  // longer serves (closed meanwhile, or no longer allowed to stay open).
  std::unique_ptr<TZIXTable> Take(const std::string& sessionName, const std::string& databaseName,
                                  const std::string& tableName);
  // Keeps a statement's table where it is ready for another statement,
  // in place of a kept one of the same name; closes and frees it
  // otherwise, and while idle tables are being released.
  void Keep(std::unique_ptr<TZIXTable> table) noexcept;
  int32_t Count() const { return int32_t(FTables.size()); }
  // How often a kept table served a statement.
  int64_t TakeCount() const { return FTakeCount; }

  // TZIXIdleTableHolder: every kept table is closed.
  void ReleaseIdleTables() override;

 private:
  struct TKept {
    std::unique_ptr<TZIXTable> Table;
    TZIXKeptStateMark Mark;
    // TZIXTable::RowsState when kept, while the table stood on a stored
    // row then; else -1.
    int32_t RowsState = -1;
  };
  std::vector<TKept> FTables;  // the oldest first
  int64_t FTakeCount = 0;
};
