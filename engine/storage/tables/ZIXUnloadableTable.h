// Dropping a table of a database file whose stored metadata cannot be read.
//
// A table's record, BLOB and index pages are named only in its metadata:
// when that cannot be read, the ordinary drop cannot reach them. They are
// then found as the integrity check (ZIXTableIntegrity.h) finds leaked
// pages: a page the free-space map counts as used that neither the system
// files nor any other table names can only be the unreadable table's. Its
// own metadata, most-updated and locks files are reached through the table
// list as always.
//
// That reasoning holds only while the table is the one fault of the file:
// with any other fault found (another table that cannot be loaded, a chain
// or a map in disorder) a leaked page could belong to the damaged
// structure, and the drop is refused with ZIXErrDropDamagedTable rather
// than free pages on a guess. The freed pages and the table list change
// are committed together, or nothing is.
#pragma once

#include <cstdint>
#include <string>

class TZIXDiskDatabaseData;

// The table cannot be loaded and the file holds another fault besides, so
// its pages cannot be told apart from the damaged structure's.
constexpr int32_t ZIXErrDropDamagedTable = 20330;

// Whether the table (which must be in the table list) can be loaded as the
// session sees the file.
bool TableCanBeLoaded(TZIXDiskDatabaseData& data, const std::string& tableName, int32_t sessionID);

// Drops a listed table that cannot be loaded, freeing every page it held
// (the caller has checked that nobody can use it: it cannot be opened).
// False, with nothing changed, when the table loads after all: the
// ordinary drop is the one to run.
bool DropUnloadableTable(TZIXDiskDatabaseData& data, const std::string& tableName);
