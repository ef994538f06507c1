// A query's result table kept from one statement to the next.
//
// A SELECT that is not read live copies its rows into a temporary table of
// its own; making that table (its definitions converted and checked, its
// storage and field manager built) and deleting it again after a statement
// of a few rows costs more than reading them. A query that closes keeps
// the last plain result table (no index, no order, no distinct) by name
// together with the columns it was made with, and its next statement
// empties and fills that table instead of making one, when it asks for
// exactly the same columns in the same session; otherwise the kept table
// is deleted and a new one made as before. The table is the query's: it is
// deleted when the query goes, and no one else knows its drawn name.
//
// Opening the table as a dataset (its cursor, three forms of definitions,
// its fields and key buffers) costs about as much again as making it. So
// where the statement left nothing of its own on the table's cursor (no
// filter, range, distinct, index or projection, no calculated fields of
// the query), the table's component itself is kept, open over its emptied
// rows and standing before its first row as a new open would; the next
// statement of the same columns fills it as it is.
//
// A query that alternates between a few column lists (a view's statements
// in turn) keeps one table for each of the last few lists
// (TZIXKeptResultTables), so that each statement finds its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXAdvDefs.h"
#include "engine/dataset/ZIXTable.h"

// The column settings a result table is made with.
struct TZIXResultColumnShape {
  std::string Name;
  TZIXAdvancedFieldType Type = aftUnknown;
  int32_t Size = 0;
  bool Required = false;
  TCompressionAlgorithm Algorithm = TCompressionAlgorithm::caNone;
  uint8_t Mode = 0;
  int32_t BlockSize = 0;

  bool operator==(const TZIXResultColumnShape&) const = default;
};

// The columns of the definitions a result table is about to be made with.
std::vector<TZIXResultColumnShape> ResultTableShape(const TZIXAdvFieldDefs& defs);

struct TZIXKeptResultTable {
  // Empty: nothing is kept.
  std::string TableName;
  std::string SessionName;
  bool DisableTempFiles = false;
  std::vector<TZIXResultColumnShape> Columns;
  // The table's component, still open over its emptied rows; null when
  // only the name is kept (or the component was closed meanwhile, as its
  // database's close does).
  std::unique_ptr<TZIXTable> OpenTable;

  bool Empty() const { return TableName.empty(); }
  bool KeptOpen() const { return OpenTable != nullptr && OpenTable->Active(); }
};

// Closes and deletes the kept table, if any, and forgets it; a table that
// cannot be deleted any more (its session gone) is only forgotten.
void DropKeptResultTable(TZIXKeptResultTable& kept);

// The tables a query keeps, one for each column list, the last kept first.
class TZIXKeptResultTables {
 public:
  // A view alternates between two or three column lists; more kept tables
  // would hold their storage for statements that rarely come back.
  static constexpr size_t Limit = 3;

  TZIXKeptResultTables() = default;
  TZIXKeptResultTables(TZIXKeptResultTables&& other) noexcept;
  TZIXKeptResultTables& operator=(TZIXKeptResultTables&& other) noexcept;
  // Drops what is still kept.
  ~TZIXKeptResultTables();

  bool Empty() const { return FTables.empty(); }
  size_t Count() const { return FTables.size(); }
  // Keeps kept first; a table kept before for the same columns, and the
  // least recently kept beyond the limit, are dropped.
  void Keep(TZIXKeptResultTable kept);
  // Keeps those, in their order, before the ones kept here.
  void KeepAll(TZIXKeptResultTables newer);
  // Takes out the table of these columns in that session and temporary
  // file setting; an empty one when none is kept.
  TZIXKeptResultTable Take(const std::vector<TZIXResultColumnShape>& columns, const std::string& sessionName,
                           bool disableTempFiles);
  // Take, where it would give an open table; else an empty one, and the
  // kept tables stay as they are.
  TZIXKeptResultTable TakeOpen(const std::vector<TZIXResultColumnShape>& columns, const std::string& sessionName,
                               bool disableTempFiles);
  // Drops every kept table.
  void DropAll();

 private:
  std::vector<TZIXKeptResultTable> FTables;
};
