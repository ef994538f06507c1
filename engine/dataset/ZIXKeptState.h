// The rule that what a process keeps of a database file between
// statements rests on.
//
// A query's source tables, a prepared query's plan with its open table, a
// prepared INSERT's table and its parsed statement, answers found about a
// text's tables: each stands for the file as it was when it was kept. They
// may be kept only while this process holds the file's single-user claim
// (no other process writes the file; a process that reads it beside the
// claim's holder keeps nothing), and each serves again only while the
// header's State shows no commit but this process's own since it was kept
// (ZIXDiskDatabaseData.h: KeepingState, KeptStateHolds). A keeper holds a
// TZIXKeptStateMark with what it keeps: Set before it keeps anything,
// Holds before a kept object serves again, at the cost of one read of the
// header; where Holds fails, the keeper drops what it keeps and the
// statement opens and parses anew. This process's own changes of a
// table's structure release kept tables and plans first (ZIXIdleTables.h).
#pragma once

#include <cstdint>
#include <optional>

class TZIXDatabase;
class TZIXDiskDatabaseData;

// The database file a database component is connected to; nullptr for a
// database of another store (memory, temporary) or none connected.
TZIXDiskDatabaseData* DiskFileOf(const TZIXDatabase* database);

// Whether tables of the database may be kept open between statements: a
// database file this process holds the single-user claim of, whose
// component stays connected with no dataset open (KeepConnection), so
// that a kept table holds the file open no longer than the program does.
bool MayKeepOpenTables(const TZIXDatabase* database);

class TZIXKeptStateMark {
 public:
  // Marks the database's file as it stands, where objects may be kept of
  // it; false, and the mark cleared, where not.
  bool Set(const TZIXDatabase* database);
  // Whether what was kept at the mark still serves; the mark then moves on
  // to the State now. False, and the mark cleared, when it does not or
  // none is set.
  bool Holds(const TZIXDatabase* database);
  bool IsSet() const { return FState.has_value(); }
  void Clear() { FState.reset(); }

 private:
  std::optional<int32_t> FState;
};
