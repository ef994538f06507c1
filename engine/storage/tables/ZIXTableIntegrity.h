// The integrity check of a whole database file with its tables.
//
// CheckDatabaseIntegrity(data, sessionID) runs the page-level check
// (ZIXIntegrity.h) with the system files and, for every table of the
// table list, its record pages, its BLOB pages and large BLOBs and every
// permanent index, so that every page of the file is accounted for. It
// also checks what the tables hold: the most-updated record count equals
// the records on the pages; each index holds exactly the table's records,
// each once, in key order (strictly so for a unique index); every BLOB a
// record names can be read. A table that cannot even be loaded is an error
// of the report, and its pages show as leaks.
//
// The check reads as the session sees the file, under the database lock.
#pragma once

#include <cstdint>

#include "engine/storage/file/ZIXIntegrity.h"

class TZIXDiskDatabaseData;

TZIXIntegrityReport CheckDatabaseIntegrity(TZIXDiskDatabaseData& data, int32_t sessionID);
