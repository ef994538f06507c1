/*
 * Drops a listed table of a disk database whose metadata cannot be read, by freeing the pages the
 * integrity check reports as leaked. DropUnloadableTable holds the database lock and the lock on
 * the set of tables. It then confirms through TableCanBeLoaded and CheckDatabaseIntegrity that
 * this table is the file's one fault. FreeTablePages frees the leaked pages and the table's own
 * files and removes it from the table list. All of it runs in the internal session and is
 * committed with ApplyChanges, or cancelled when any step throws.
 */
#include "engine/storage/tables/ZIXUnloadableTable.h"

#include <algorithm>

#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/tables/ZIXDiskRecordManager.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/storage/file/ZIXInternalFiles.h"
#include "engine/storage/tables/ZIXTableIntegrity.h"
#include "engine/storage/file/ZIXTableListFile.h"
#include "engine/storage/file/ZIXTableLocks.h"
#include "engine/values/ZIXExcept.h"

namespace {

// The session the drop frees pages in and commits, as every drop does.
constexpr int32_t DropSessionID = ZIXInternalSessionID;

// Holds the lock on the set of tables for a scope.
class TTablesHold {
 public:
  // Locks in the constructor and unlocks on every way out of the scope, including an exception
  // thrown by the drop itself.
  explicit TTablesHold(TZIXDiskDatabaseData& data) : FData(data) { FData.LockTables(); }
  ~TTablesHold() {
    try {
      FData.UnlockTables();
    } catch (...) {
      // The drop's own outcome is what the caller needs.
    }
  }
  TTablesHold(const TTablesHold&) = delete;
  TTablesHold& operator=(const TTablesHold&) = delete;

 private:
  TZIXDiskDatabaseData& FData;
};

// The report's faults are exactly the one table that cannot be loaded.
bool OnlyFaultIsTable(const TZIXIntegrityReport& report, const std::string& tableName) {
  return report.UnloadableTables.size() == 1 && SameTableName(report.UnloadableTables.front(), tableName) &&
         report.Errors.size() == 1;
}

// OpenTable must run first: it reads the page numbers of the metadata, most-updated and locks
// files from the table list, which RemoveTable then drops. Every change is made in the drop
// session and left for the caller to commit or cancel.
void FreeTablePages(TZIXDiskDatabaseData& data, const std::string& tableName, const std::vector<int32_t>& leaks) {
  TZIXDiskPageManager& pages = *data.DiskPageManager();
  int32_t tableID = 0, metadataPageNo = -1, mostUpdatedPageNo = -1, locksPageNo = -1;
  data.OpenTable(tableName, tableID, metadataPageNo, mostUpdatedPageNo, locksPageNo);
  for (int32_t pageNo : leaks) pages.RemovePage(DropSessionID, pageNo);
  TZIXTableLocksFile locks(&pages);
  locks.OpenFile(locksPageNo);
  locks.DeleteFile();
  TZIXInternalDBTransactedAccessFile(pages, ptTableMetaDataPage).DeleteFile(DropSessionID, metadataPageNo);
  TZIXInternalDBTransactedAccessFile(pages, ptTableMostUpdatedPage).DeleteFile(DropSessionID, mostUpdatedPageNo);
  data.RemoveTable(tableName);
}

}  // namespace

bool TableCanBeLoaded(TZIXDiskDatabaseData& data, const std::string& tableName, int32_t sessionID) {
  TZIXDatabaseLockHold hold(data);
  TZIXDiskTableData table(data);
  table.FTableName = tableName;
  try {
    // Any Exception while loading means the table cannot be loaded; EndInspection is reached only
    // when loading succeeded.
    table.BeginInspection(sessionID);
  } catch (const Exception&) {
    return false;
  }
  table.EndInspection();
  return true;
}

bool DropUnloadableTable(TZIXDiskDatabaseData& data, const std::string& tableName) {
  TZIXDatabaseLockHold hold(data);
  TTablesHold tables(data);
  if (TableCanBeLoaded(data, tableName, DropSessionID)) return false;
  const TZIXIntegrityReport report = CheckDatabaseIntegrity(data, DropSessionID);
  // A table that fails to load but that the integrity check does not list as unloadable is left
  // alone, and the answer is false.
  if (std::none_of(report.UnloadableTables.begin(), report.UnloadableTables.end(),
                   [&](const std::string& name) { return SameTableName(name, tableName); }))
    return false;
  if (!OnlyFaultIsTable(report, tableName))
    throw EZIXException(ZIXErrDropDamagedTable,
                        "Table '%s' cannot be loaded, and its pages cannot be told apart while the database has "
                        "other faults:\n%s",
                        {tableName, report.Text()});
  TZIXDiskPageManager& pages = *data.DiskPageManager();
  try {
    FreeTablePages(data, tableName, report.Leaks);
    pages.ApplyChanges(DropSessionID);
  } catch (...) {
    pages.CancelChanges(DropSessionID);
    throw;
  }
  return true;
}
