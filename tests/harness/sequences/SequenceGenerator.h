// The random statements of the statement-sequence suite, each written in
// ZIX's dialect and in SQLite's, over a few tables whose layout the
// generator follows as the statements change it.
//
// The generator writes what a user of the engine writes: SELECTs of the
// same and of other column lists (with WHERE, ORDER BY, TOP, DISTINCT,
// grouping, joins and subqueries), runs of prepared statements whose
// parameters change type and become NULL, INSERT (of VALUES rows and of a
// query's rows), UPDATE and DELETE, some of them failing on purpose (a
// duplicate key, a NULL for a NOT NULL column, a text that is no number)
// in the middle of a multi-row statement, transactions committed and
// rolled back, ALTER TABLE ADD, DROP and RENAME, DROP TABLE and CREATE
// TABLE of the same name with another layout, CREATE and DROP INDEX, and
// the table-component work of the programs (a table kept open, read
// again, a row appended, edited or deleted through it). Most statements
// run on query components kept with what their earlier statements left;
// a join now and then on one of its own. After a structure change a
// prepared statement now and then lets its statement go; else it stays
// prepared across the change.
//
// The SQLite text steps around the dialect differences the README lists:
// '' is stored as NULL; a NULL text compares as the empty text
// (coalesce(c, '')); DROP TABLE of a missing table is no error (IF
// EXISTS); a unique index takes two NULLs as equal (an index over
// coalesce(c, sentinel)); TOP n is LIMIT n; LARGEINT and INTEGER are both
// SQLite's INT (never INTEGER, which would make a key the row id). Values
// a dialect stores differently are not written: texts fit their columns,
// floats go into integer columns only when whole. A table, index or
// column made, renamed or dropped inside a transaction is refused by ZIX;
// such a step has no SQLite text and ZIX must refuse it.
//
// Several processes: the generator also says which process runs a step.
// In the multi-user mode process 1 writes beside process 0; in the
// guarded-reader mode process 0 opens the file single-user while process
// 1 holds it and writes, so process 0 only reads. A transaction belongs
// to one process, and while process 1 holds one, process 0 does nothing.
// Table components and prepared statements are process 0's. In the
// guarded-reader mode process 0's table components now and then stay open
// across process 1's change of their table's structure (as a program's
// would, which does not know of it): their next read follows the new
// layout or fails as a read of a table another process changed, and they
// are closed then.
//
// The generator asks SQLite (the mirror) what a table holds where it
// needs to: which keys exist and how many rows there are.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/harness/sequences/SequenceSteps.h"

namespace statement_sequences {

enum class TSequenceMode : uint8_t { OneProcess, TwoMultiUserProcesses, GuardedReader };

struct TPlannedStep {
  TStep Step;
  int32_t Process = 0;
  // Run once both engines ran the step (or both refused it).
  std::function<void(bool failed)> After;
};

class TSequenceGenerator {
 public:
  // Runs a statement in SQLite (the parameters bound as a step's are).
  using TAsk = std::function<TOutcome(const std::string& sql, const std::vector<TCell>& params)>;

  TSequenceGenerator(uint32_t seed, TSequenceMode mode, TAsk ask);
  ~TSequenceGenerator();

  TPlannedStep Next();

  // The layout the generator follows (public for the helpers in the .cpp).
  enum class TKind : uint8_t { Integer, LargeInt, Float, Text };
  struct TColumn {
    std::string Name;
    TKind Kind = TKind::Integer;
    bool NotNull = false;
    std::optional<TCell> Default;
  };
  struct TIndex {
    std::string Name;
    std::vector<std::string> Columns;
    bool Unique = false;
  };
  struct TTable {
    std::string Name;
    std::vector<TColumn> Columns;
    std::string Key;  // the primary key's one column; "" for none
    std::vector<TIndex> Indexes;
    const TColumn* Find(const std::string& name) const;
  };

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace statement_sequences
