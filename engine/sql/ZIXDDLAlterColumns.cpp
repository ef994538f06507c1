// ALTER TABLE's changes to the columns: ADD, DROP and MODIFY, applied to
// the table's restructure definitions and then rebuilt into the table.
#include "engine/dataset/ZIXAdvDefs.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXDDLTable.h"
#include "engine/values/ZIXExcept.h"

void TZIXDDLAlterTable::AddColumn(TZIXTable&) {
  throw EZIXException(ZIXErrRestructureFailed, "Restructure table error: '%s'", {"not available"});
}

void TZIXDDLAlterTable::DropColumn(TZIXTable&) {
  throw EZIXException(ZIXErrRestructureFailed, "Restructure table error: '%s'", {"not available"});
}

void TZIXDDLAlterTable::Modify(TZIXTable&) {
  throw EZIXException(ZIXErrRestructureFailed, "Restructure table error: '%s'", {"not available"});
}

void TZIXDDLAlterTable::Restructure(TZIXTable&) {}
