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
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dataset/ZIXAdvDefs.h"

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

  bool Empty() const { return TableName.empty(); }
};

// Deletes the kept table, if any, and forgets it; a table that cannot be
// deleted any more (its session gone) is only forgotten.
void DropKeptResultTable(TZIXKeptResultTable& kept);
