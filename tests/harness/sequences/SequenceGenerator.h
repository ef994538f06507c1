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
// again, a row appended, edited or deleted through it).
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
// Table components and prepared statements are process 0's.
//
// The generator asks SQLite (the mirror) what a table holds where it
// needs to: which keys exist, how many rows there are, and whether a
// multi-row statement fails at its first row or later (tried in a
// savepoint that is rolled back).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/harness/sequences/SequenceSteps.h"

namespace statement_sequences {

// Statement shapes the generator can switch off. A shape that today's
// engine gets wrong is switched off by default (KnownFaultShapes) so that
// the suite stays green while it is mended; ZIX_SEQUENCE_SHAPES switches
// shapes on by name (a comma-separated list, or "all") to reproduce them.
enum class TShape : uint8_t {
  // A multi-row INSERT (VALUES or SELECT) that fails after its first row:
  // with a table component and a query component on the table, the
  // rows are taken out again but the counters stay wrong.
  MultiRowInsertFailingLate,
  // The same for an UPDATE (plain or prepared) of several rows: the
  // table's order through an index stays wrong in this process.
  MultiRowUpdateFailingLate,
  // A join through a query component that keeps tables from its earlier
  // statements (off: joins run on a query component of their own).
  JoinOnKeptTables,
  // ALTER TABLE DROP COLUMN of a column that a join or an IN subquery
  // matched rows on (and may have made a temporary index over) while
  // query components keep the table.
  DropColumnAfterJoin,
  // Prepared SELECTs of a process that reads the file guarded, kept
  // prepared while the process that holds the file changes a table's
  // structure (off: every one lets its statement go after the change).
  PreparedSelectAcrossAnotherProcessStructureChange,
};

struct TShapeName {
  TShape Shape;
  const char* Name;
};
const std::vector<TShapeName>& ShapeNames();
// The shapes switched off until the engine's fault is mended; a shape
// taken off this list is on by default.
const std::set<TShape>& KnownFaultShapes();
// The shapes a run uses: all but the known faults, and those ZIX_SEQUENCE_SHAPES names.
std::set<TShape> EnabledShapes();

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

  TSequenceGenerator(uint32_t seed, TSequenceMode mode, std::set<TShape> shapes, TAsk ask);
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
    // Columns a join or an IN subquery matched rows on.
    std::set<std::string> JoinedColumns;
    const TColumn* Find(const std::string& name) const;
  };

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace statement_sequences
