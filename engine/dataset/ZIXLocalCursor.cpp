/*
 * Gives a cursor of the local engine access to one table data object: a disk table's, a memory
 * table's or a temporary result's. The table data is bound by BindAndOpen, its record layout is
 * read by InternalInitFieldDefs, and its state is taken apart by CloseTable. Table-wide operations
 * (create, replace, delete, empty, rename) close the cursor first, hold the database lock, and
 * close the table again on leaving, also on failure. Record reads, searches and record counts go
 * straight to the disk table data when there is one, and otherwise through the general table data
 * interface. Plain forward and backward steps through a temporary result are served from its
 * record manager without that path. Index and constraint definitions are shared with, or copied
 * from, the table data, and refreshed after each index change.
 */
#include "engine/dataset/ZIXLocalCursor.h"

#include <cstring>
#include <optional>
#include <typeinfo>
#include <vector>

#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/storage/pages/ZIXDatabaseData.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/storage/tables/ZIXProcessTables.h"
#include "engine/storage/tables/ZIXTableData.h"
#include "engine/storage/tables/ZIXTemporaryTables.h"
#include "engine/storage/tables/ZIXUnloadableTable.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXInterrupt.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Text.h"

TZIXLocalCursorLockBudget LocalCursorLockBudget;

namespace {

// A disk table's data, told by its exact type (the class is final): the
// cast's walk of the class tree cost every open of a table several times
// the comparison. Null for any other kind.
TZIXDiskTableData* AsDiskTableData(TZIXTableData& tableData) {
  // typeid of a reference to a polymorphic class yields the object's dynamic type, so a class
  // derived from TZIXDiskTableData would not match here.
  return typeid(tableData) == typeid(TZIXDiskTableData) ? static_cast<TZIXDiskTableData*>(&tableData) : nullptr;
}

TZIXStorageTableData* AsStorageTableData(TZIXTableData& tableData) {
  // The exact-type test is tried first, and only other kinds pay for the dynamic_cast.
  TZIXDiskTableData* disk = AsDiskTableData(tableData);
  return disk != nullptr ? disk : dynamic_cast<TZIXStorageTableData*>(&tableData);
}

// Frees a record buffer of the cursor's layout for a scope.
class TScratchBuffer {
 public:
  // Allocation happens in the constructor, and the destructor frees the buffer on every exit of
  // the scope, exceptions included.
  explicit TScratchBuffer(TZIXCursor& cursor) : FCursor(cursor), FBuffer(cursor.AllocateRecordBuffer()) {}
  ~TScratchBuffer() { FCursor.FreeRecordBuffer(FBuffer); }
  TScratchBuffer(const TScratchBuffer&) = delete;
  TScratchBuffer& operator=(const TScratchBuffer&) = delete;
  uint8_t* Get() const { return FBuffer; }

 private:
  TZIXCursor& FCursor;
  uint8_t* FBuffer;
};

// Holds the cursor's saved position and current buffer for a scope, and
// puts both back.
class TPositionHold {
 public:
  // Callers point FCurrentRecordBuffer at scratch buffers while they read. The destructor restores
  // the saved position first and then the original buffer pointer.
  explicit TPositionHold(TZIXCursor& cursor)
      : FCursor(cursor), FPosition(cursor.SavePosition()), FBuffer(cursor.FCurrentRecordBuffer) {}
  ~TPositionHold() {
    FCursor.RestorePosition(FPosition);
    FCursor.FCurrentRecordBuffer = FBuffer;
  }
  TPositionHold(const TPositionHold&) = delete;
  TPositionHold& operator=(const TPositionHold&) = delete;

 private:
  TZIXCursor& FCursor;
  ZIXMemoryBlock FPosition;
  uint8_t* FBuffer;
};

// Closes the cursor's table on leaving the scope, whether the operation
// succeeded or not.
class TCloseTableOnExit {
 public:
  explicit TCloseTableOnExit(TZIXCursor& cursor) : FCursor(cursor) {}
  // FUncaught is taken at construction. A larger count at destruction means the scope is being
  // left by an exception, so an error of the close is swallowed rather than thrown during
  // unwinding. On a normal exit an error of the close does propagate, which is why the destructor
  // is declared noexcept(false).
  ~TCloseTableOnExit() noexcept(false) {
    if (std::uncaught_exceptions() > FUncaught) {
      try {
        FCursor.CloseTable();
      } catch (...) {
        // The operation's own error is the one to report.
      }
      return;
    }
    FCursor.CloseTable();
  }
  TCloseTableOnExit(const TCloseTableOnExit&) = delete;
  TCloseTableOnExit& operator=(const TCloseTableOnExit&) = delete;

 private:
  TZIXCursor& FCursor;
  int FUncaught = std::uncaught_exceptions();
};

std::unique_ptr<TZIXCursor> OpenLocalCursor(TZIXCursor& cursor, TZIXTableData& tableData) {
  // Only storage table data can be opened. The new cursor takes the session, table name and repair
  // flag of the given cursor and gets its own current record buffer, which CloseTable does not
  // free.
  auto* storage = dynamic_cast<TZIXStorageTableData*>(&tableData);
  if (storage == nullptr) throw EZIXException(ZIXIndexMissingObjectError, "Pointer is nil");
  auto opened = std::make_unique<TZIXLocalCursor>();
  opened->FSession = cursor.FSession;
  opened->FTableName = cursor.FTableName;
  opened->FIsRepairing = cursor.FIsRepairing;
  opened->OpenTable(*storage);
  opened->FCurrentRecordBuffer = opened->AllocateRecordBuffer();
  return opened;
}

}  // namespace

// Installs OpenLocalCursor in the global TableCursorOpener, through which cursors for a table data
// object are opened.
void InstallLocalTableCursorOpener() { TableCursorOpener = &OpenLocalCursor; }

// ---------------------------------------------------------------------------
// Life

TZIXLocalCursor::TZIXLocalCursor() {
  // -1 is the "no index" value that StepsTemporaryRecords, ReadAllInIndexOrder and
  // CompareRecordsOrder test for.
  FIndexID = -1;
  CurrentIndexID = -1;
  FIndexPositionCache = std::make_unique<TZIXIndexPositionCache>();
}

TZIXLocalCursor::~TZIXLocalCursor() {
  try {
    // CloseTable also releases streams and the layout. If it fails partway, the fallback at least
    // unregisters the cursor from its table data.
    CloseTable();
  } catch (...) {
    // A destructor reports nothing; the table data must forget the cursor
    // all the same.
    try {
      if (FTableData != nullptr) FTableData->CloseTable(*this);
    } catch (...) {
    }
  }
}

TZIXDatabaseData& TZIXLocalCursor::RefreshDatabaseData() {
  // The database data is looked up again from the session on each call, so a cursor never uses one
  // left over from an earlier connection. Without a local session it throws.
  auto* session = dynamic_cast<TZIXLocalSession*>(FSession);
  FDatabaseData = session != nullptr ? session->DatabaseData() : nullptr;
  if (FDatabaseData == nullptr) throw EZIXException(NoSessionError, "Nil pointer occured");
  return *FDatabaseData;
}

// 0 stands for the session of a cursor that has none.
int32_t TZIXLocalCursor::SessionID() const { return FSession != nullptr ? FSession->FSessionID : 0; }

bool TZIXLocalCursor::MultiUserDisk() const {
  // True only for a disk table opened through a session in multi-user mode.
  return FDiskTableData != nullptr && FSession != nullptr && FSession->FMultiUser;
}

bool TZIXLocalCursor::IsTemporaryTable() const {
  // Asked twice for every row a result appends and every row a statement
  // changes: one virtual call, where comparing the exact types compared
  // their names whenever they differed.
  return FTableData != nullptr && FTableData->IsTemporaryStore();
}

TZIXStorageTableData& TZIXLocalCursor::OpenTableData(int32_t code) const {
  // The caller chooses the error code that is raised when the cursor has no table open.
  if (FTableData == nullptr) throw EZIXException(code, "Nil pointer occured");
  return *FTableData;
}

// ---------------------------------------------------------------------------
// Tables

namespace {

// A disk table's object lives while cursors have the table open; the
// memory and temporary ones live with their tables.
void FreeIfDiskAndUnused(TZIXStorageTableData* tableData) {
  // Memory and temporary table data objects are left alone here; their lifetime follows their
  // tables.
  if (auto* disk = dynamic_cast<TZIXDiskTableData*>(tableData)) disk->FreeIfNoCursorsConnected();
}

}  // namespace

bool TZIXLocalCursor::TableExists(const std::string& tableName) {
  return RefreshDatabaseData().TableExists(tableName);
}

void TZIXLocalCursor::CreateTable(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                                  TZIXConstraintDefs& constraintDefs) {
  CreateTable(fieldDefs, indexDefs, constraintDefs, false);
}

void TZIXLocalCursor::CreateTable(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                                  TZIXConstraintDefs& constraintDefs, bool replaceExisting) {
  // The cursor's own table is closed before the database lock is taken. When the table exists,
  // replaceExisting decides between the error and ReplaceTable.
  CloseTable();
  TZIXDatabaseLockHold hold(RefreshDatabaseData());
  if (!TableExists(FTableName)) {
    CreateTableUnderOwnName(fieldDefs, indexDefs, constraintDefs);
    return;
  }
  if (!replaceExisting)
    throw EZIXException(CreateExistingTableError, "Cannot create table. Table '%s' already exists", {FTableName});
  ReplaceTable(fieldDefs, indexDefs, constraintDefs);
}

void TZIXLocalCursor::CreateTableUnderOwnName(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                                              TZIXConstraintDefs& constraintDefs) {
  // Whatever CreateTable opened on this cursor is closed again when this function ends, so the
  // cursor is closed afterwards whether the create succeeded or failed.
  TCloseTableOnExit close(*this);
  TZIXTableData* found = FDatabaseData->FindOrCreateTableData(*this);
  auto* tableData = dynamic_cast<TZIXStorageTableData*>(found);
  if (tableData == nullptr) throw EZIXException(CreateNoTableDataError, "Pointer is nil");
  // A memory or process table data object is freed only when no cursor uses it and it never
  // received field definitions, that is, when it was made by this call and the create gave it
  // nothing.
  try {
    tableData->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
  } catch (...) {
    // A table data object that never got its table serves nobody.
    if (dynamic_cast<TZIXDiskTableData*>(tableData) != nullptr)
      FreeIfDiskAndUnused(tableData);
    else if (tableData->FCursorList.empty() && tableData->GetFieldDefs() == nullptr)
      FDatabaseData->FreeTableData(tableData);
    throw;
  }
  FreeIfDiskAndUnused(tableData);
}

// The old table moves aside under a temporary name while the new one is
// made under the table's own name, so that the new table is exactly what
// a create would give; the old one goes only once the new one exists, and
// comes back under its name when the create fails.
void TZIXLocalCursor::ReplaceTable(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                                   TZIXConstraintDefs& constraintDefs) {
  const std::string tableName = FTableName;
  // For example, Orders is renamed to TEMPORARY_TABLE_ followed by the suffix GetTemporaryName
  // chooses, the new Orders is created, and only then is the renamed one deleted.
  const std::string asideName = GetTemporaryName("TEMPORARY_TABLE_");
  RenameClosedTable(tableName, asideName);
  try {
    CreateTableUnderOwnName(fieldDefs, indexDefs, constraintDefs);
  } catch (...) {
    // RenameClosedTable leaves FTableName on the name it renamed from, so the cursor's own name is
    // set again before the old table is moved back.
    FTableName = tableName;
    try {
      RenameClosedTable(asideName, tableName);
    } catch (...) {
      // The create's error is the one to report; the old table stays under
      // the temporary name with all its rows.
    }
    throw;
  }
  DeleteClosedTable(asideName);
}

void TZIXLocalCursor::RenameClosedTable(const std::string& tableName, const std::string& newName) {
  // RenameTable sets FTableName to the new name on success. Both paths then set it back to the
  // first argument, so the caller finds the cursor named after the table it renamed from, not
  // after its own.
  FTableName = tableName;
  try {
    RenameTable(newName);
  } catch (...) {
    FTableName = tableName;
    throw;
  }
  FTableName = tableName;
}

void TZIXLocalCursor::DeleteClosedTable(const std::string& tableName) {
  // The cursor's own name comes back on both paths, because DeleteTable works on whatever
  // FTableName names.
  const std::string ownName = FTableName;
  FTableName = tableName;
  try {
    DeleteTable();
  } catch (...) {
    FTableName = ownName;
    throw;
  }
  FTableName = ownName;
}

template <typename TWork>
void TZIXLocalCursor::RunThenFree(TZIXStorageTableData& tableData, TWork work) {
  try {
    work();
  } catch (...) {
    FreeIfDiskAndUnused(&tableData);
    throw;
  }
  FreeIfDiskAndUnused(&tableData);
}

TZIXStorageTableData& TZIXLocalCursor::ExistingTableData(int32_t missingCode, int32_t noTableDataCode) {
  // Existence is checked by name first, so a missing table gives the caller's "missing" code
  // rather than the "no table data" code.
  if (!TableExists(FTableName)) throw EZIXException(missingCode, "Table '%s' not found", {FTableName});
  auto* tableData = dynamic_cast<TZIXStorageTableData*>(FDatabaseData->FindOrCreateTableData(*this));
  if (tableData == nullptr)
    throw EZIXException(noTableDataCode, "Table not found, table name = %s", {FTableName});
  return *tableData;
}

void TZIXLocalCursor::DeleteTable() {
  CloseTable();
  TZIXDatabaseLockHold hold(RefreshDatabaseData());
  TCloseTableOnExit close(*this);
  TZIXStorageTableData& tableData = ExistingTableData(DeleteMissingTableError, DeleteNoTableDataError);
  // The session's last sequence values of the table's fields go with it.
  if (const TZIXFieldDefs* fieldDefs = tableData.GetFieldDefs())
    for (int32_t fieldNo = 0; fieldNo < fieldDefs->GetCount(); ++fieldNo)
      FSession->DeleteObject(fieldDefs->GetDef(fieldNo)->FObjectID);
  if (dynamic_cast<TZIXDiskTableData*>(&tableData) == nullptr) {
    // A memory or temporary table data object goes with its table.
    tableData.DeleteTable(this, IsDesignMode());
    return;
  }
  try {
    // If dropping a disk table fails, DropUnloadableTable gets one try on the file. The first
    // error is rethrown when the database is not a disk one or when that try finds nothing to
    // drop.
    RunThenFree(tableData, [&] { tableData.DeleteTable(this, IsDesignMode()); });
  } catch (const Exception&) {
    // A table whose stored metadata cannot be read cannot be opened to be
    // dropped: its pages are found without it.
    auto* diskData = dynamic_cast<TZIXDiskDatabaseData*>(FDatabaseData);
    if (diskData == nullptr || !DropUnloadableTable(*diskData, FTableName)) throw;
  }
}

void TZIXLocalCursor::EmptyTable() {
  CloseTable();
  TZIXDatabaseLockHold hold(RefreshDatabaseData());
  TCloseTableOnExit close(*this);
  TZIXStorageTableData& tableData = ExistingTableData(EmptyMissingTableError, EmptyNoTableDataError);
  // The table data object is freed when no cursors remain, whether emptying worked or not.
  RunThenFree(tableData, [&] { tableData.EmptyTable(this); });
}

void TZIXLocalCursor::RenameTable(const std::string& newTableName) {
  CloseTable();
  TZIXDatabaseLockHold hold(RefreshDatabaseData());
  TCloseTableOnExit close(*this);
  if (!TableExists(FTableName)) throw EZIXException(RenameMissingTableError, "Table '%s' not found", {FTableName});
  // An exact equal name is refused. Names that SameName counts as equal but that differ in their
  // bytes skip the existence check, because the table it would find is this one; so the spelling
  // of a name can be changed.
  if (newTableName == FTableName)
    throw EZIXException(RenameIntoItselfError, "Cannot rename table '%s' into itself", {FTableName});
  if (!SameName(newTableName, FTableName) && TableExists(newTableName))
    throw EZIXException(RenameOntoTableError, "Table %s already exists", {newTableName});
  auto* tableData = dynamic_cast<TZIXStorageTableData*>(FDatabaseData->FindOrCreateTableData(*this));
  if (tableData == nullptr)
    throw EZIXException(RenameNoTableDataError, "Table not found, table name = %s", {FTableName});
  RunThenFree(*tableData, [&] { tableData->RenameTable(newTableName, this); });
  // The cursor's name follows the table only after the rename succeeded.
  FTableName = newTableName;
}

void TZIXLocalCursor::ReplaceHeldTableBy(const std::string& replacementName) {
  TZIXDatabaseLockHold hold(RefreshDatabaseData());
  const std::string tableName = FTableName;
  TZIXDiskTableData* disk = FDiskTableData;
  // Without an exclusive disk table there is no handover to protect: the old table is dropped and
  // the replacement renamed to its name. RenameClosedTable leaves the cursor named after the
  // replacement, hence the following assignment.
  if (disk == nullptr || !FExclusive) {
    // A table of this process alone: nobody sees the name between the two.
    CloseTable();
    DeleteTable();
    RenameClosedTable(replacementName, tableName);
    FTableName = tableName;
    return;
  }
  // Both this cursor and the local replacement cursor are closed on leaving, the replacement by
  // its destructor.
  TCloseTableOnExit close(*this);
  // The replacement is held as well, so that nobody has it open while it
  // takes the name.
  TZIXLocalCursor replacement;
  replacement.FSession = FSession;
  replacement.FTableName = replacementName;
  replacement.FExclusive = true;
  replacement.FDisableTempFiles = FDisableTempFiles;
  TZIXFieldDefs noFields;
  TZIXIndexDefs noIndexes;
  TZIXConstraintDefs noConstraints;
  // The table exists already, so the empty definitions are not used to create it. The open only
  // takes the replacement exclusively.
  replacement.OpenTableByFieldDefs(noFields, noIndexes, noConstraints);
  disk->DeleteReplacingBy(*this, replacementName);
}

void TZIXLocalCursor::InternalInitFieldDefs() {
  // The layout depends on the table data's field definitions, so the cursor must be bound to its
  // table first.
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  // The table data's list is laid out already: the cursor reads it as it
  // stands, and keeps it as it was even when the table's changes.
  NoteFieldsChanged();
  if (std::shared_ptr<const TZIXFieldDefs> tableFields = tableData.SharedFieldDefs()) FFieldDefs.Share(std::move(tableFields));
  else FFieldDefs = TZIXSharedDefs<TZIXFieldDefs>::Empty();
  const int32_t fieldCount = FFieldDefs->GetCount();
  // FMayCacheBlobs becomes true only when at least one field is a BLOB, and it gates
  // ClearBlobsCacheInRecordBuffer.
  FMayCacheBlobs = false;
  for (int32_t fieldNo = 0; fieldNo < fieldCount; ++fieldNo)
    if (IsBLOBFieldType(FFieldDefs->GetDef(fieldNo)->FBaseFieldType)) FMayCacheBlobs = true;
  // The record runs from the first field's offset to the end of the last field, and then the
  // bookmark and its flag byte. For example, with the last field at offset 12 and 8 bytes long,
  // the bookmark starts at 20, the key buffer is 20 plus ZIXBookmarkSize, and the record is 20
  // plus ZIXBookmarkSize plus ZIXBookmarkFlagSize, where calculated fields begin. With no fields
  // every offset starts at 0.
  FFieldValuesOffset = fieldCount > 0 ? FFieldDefs->GetDef(0)->FMemoryOffset : 0;
  if (fieldCount > 0) {
    const TZIXFieldDef& last = *FFieldDefs->GetDef(fieldCount - 1);
    FBookmarkOffset = last.FMemoryOffset + last.FMemoryDataSize;
  } else {
    FBookmarkOffset = 0;
  }
  FKeyOffset = FBookmarkOffset;
  FKeyBufferSize = FBookmarkOffset + ZIXBookmarkSize;
  FRecordSize = FBookmarkOffset + ZIXBookmarkSize + ZIXBookmarkFlagSize;
  FRecordBufferSize = FRecordSize;
  FCalculatedFieldsOffset = FRecordSize;
  // While a projection is being set, its visible field list is kept and only the physical layout
  // changes.
  if (!FSettingProjection) {
    FVisibleFieldDefs.Share(FFieldDefs);
    if (!FFieldDefs->RefersToOwnFields()) FVisibleFieldDefs.Edit().ReferToOwnFields();
  }
  // Constraint definitions are shared with the table's constraint manager, and are empty when the
  // table has none.
  if (tableData.FConstraintManager) FConstraintDefs.Share(tableData.FConstraintManager->FConstraintDefs);
  else FConstraintDefs = TZIXSharedDefs<TZIXConstraintDefs>::Empty();
}

void TZIXLocalCursor::OpenTableByFieldDefs(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                                           TZIXConstraintDefs& constraintDefs) {
  // A cursor that is already open ignores the call, definitions included.
  if (FIsOpen) return;
  TZIXDatabaseLockHold hold(RefreshDatabaseData());
  TZIXTableData* found = FDatabaseData->FindTableData(*this);
  if (found == nullptr) {
    // Process stores (memory databases, but not the disk kind) have no table to find by name.
    // Outside design mode a missing table is an error; in design mode it is created from the given
    // definitions and marked, and CloseTable drops it again.
    const bool processTables = typeid(*FDatabaseData) != typeid(TZIXDiskDatabaseData) &&
                               dynamic_cast<TZIXProcessDatabaseData*>(FDatabaseData) != nullptr;
    if (processTables && !IsDesignMode())
      throw EZIXException(OpenMissingTableError, "Table not found, table name = %s", {FTableName});
    found = FDatabaseData->CreateTableData(*this);
    if (processTables) {
      auto* made = dynamic_cast<TZIXStorageTableData*>(found);
      if (made == nullptr) throw EZIXException(CreateNoTableDataError, "Pointer is nil");
      made->CreateTable(this, fieldDefs, indexDefs, constraintDefs);
      FTableMadeInDesignMode = true;
    }
  }
  TZIXStorageTableData* tableData = found != nullptr ? AsStorageTableData(*found) : nullptr;
  if (tableData == nullptr) throw EZIXException(CreateNoTableDataError, "Pointer is nil");
  try {
    // A failed open frees a disk table data object that no other cursor uses, so a failed open
    // leaves no table data object behind.
    BindAndOpen(*tableData);
  } catch (...) {
    FreeIfDiskAndUnused(tableData);
    throw;
  }
}

void TZIXLocalCursor::OpenTable(TZIXStorageTableData& tableData) {
  // The lock is taken only when the table data belongs to a database. After binding, this entry
  // also computes the layout, which OpenTableByFieldDefs leaves for later.
  FDatabaseData = tableData.DatabaseData();
  std::optional<TZIXDatabaseLockHold> hold;
  if (FDatabaseData != nullptr) hold.emplace(*FDatabaseData);
  BindAndOpen(tableData);
  InternalInitFieldDefs();
}

void TZIXLocalCursor::BindAndOpen(TZIXStorageTableData& tableData) {
  // The repair flag is handed to the table data before its open, which may depend on it.
  tableData.FIsRepairing = FIsRepairing;
  tableData.OpenTable(*this);
  FTableData = &tableData;
  FDiskTableData = AsDiskTableData(tableData);
  // A disk table's data is never a temporary one's.
  FTemporaryTableData = FDiskTableData != nullptr ? nullptr : dynamic_cast<TZIXTemporaryTableData*>(&tableData);
  // Each open begins before the first record, with the index definitions to be copied on their
  // first use and a new record bitmap for this table data.
  InternalFirst();
  if (!FIndexDefs) FIndexDefs = std::make_unique<TZIXIndexDefs>();
  FIndexDefsToCopy = true;
  FBLOBStreams.clear();
  FRecordBitmap = std::make_unique<TZIXRecordBitmap>(&tableData);
  FIsOpen = true;
}

void TZIXLocalCursor::CloseTable() {
  // The table data pointers are cleared before the table data is told about the close. Even if
  // that call throws, the cursor then counts as closed and the destructor does not close it twice.
  if (FTableData != nullptr) {
    TZIXStorageTableData* tableData = FTableData;
    TZIXDiskTableData* diskTableData = FDiskTableData;
    TZIXDatabaseData* databaseData = tableData->DatabaseData();
    std::optional<TZIXDatabaseLockHold> hold;
    if (databaseData != nullptr) hold.emplace(*databaseData);
    // Streams write into the current buffer: they go while the table is
    // still there.
    ClearBLOBStreams(false);
    // Modified BLOB values left in the current buffer are cleared only for a disk table, and only
    // while its field definitions are still present.
    if (FCurrentRecordBuffer != nullptr && FDiskTableData != nullptr && tableData->GetFieldDefs() != nullptr)
      FDiskTableData->ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    FTableData = nullptr;
    FDiskTableData = nullptr;
    FTemporaryTableData = nullptr;
    FIsOpen = false;
    tableData->CloseTable(*this);
    // A table made by OpenTableByFieldDefs in design mode exists only for this cursor and is
    // dropped with its close.
    if (FTableMadeInDesignMode) {
      FTableMadeInDesignMode = false;
      tableData->DeleteTable(this, true);
    } else if (diskTableData != nullptr) {
      diskTableData->FreeIfNoCursorsConnected();
    }
  }
  // The cursor's own state is reset even when no table was bound, so closing an already closed
  // cursor is harmless.
  FRecordBitmap.reset();
  FUniqueMatch.Held = false;
  FFilterExpression.reset();
  NoteFieldsChanged();
  FMayCacheBlobs = true;
  FFieldDefs.reset();
  if (!FSettingProjection) FVisibleFieldDefs.reset();
  FIndexDefs.reset();
  FIndexDefsToCopy = false;
  FBLOBStreams.clear();
  FConstraintDefs.reset();
  FIsOpen = false;
}

void TZIXLocalCursor::LockTableData() {
  if (FTableData == nullptr) throw EZIXException(LockNoTableDataError, "Nil pointer occured");
  FTableData->Lock();
}

void TZIXLocalCursor::UnlockTableData() {
  if (FTableData == nullptr) throw EZIXException(UnlockNoTableDataError, "Nil pointer occured");
  FTableData->Unlock();
}

bool TZIXLocalCursor::LockTable(TZIXLockType lockType, int32_t tryCount, int32_t delay, bool allowXIRWAfterSIRW) {
  // A table without disk table data has no table locks, and the request counts as granted.
  if (FTableData == nullptr) throw EZIXException(LockTableNoTableDataError, "Pointer is nil");
  if (FDiskTableData == nullptr) return true;
  return FDiskTableData->LockTable(SessionID(), lockType, tryCount, delay, allowXIRWAfterSIRW);
}

bool TZIXLocalCursor::HoldsLockUntilTransactionEnd() {
  return FDiskTableData != nullptr && FDiskTableData->HoldsLockUntilTransactionEnd(SessionID());
}

bool TZIXLocalCursor::UnlockTable(TZIXLockType lockType, bool ignoreIfNoLock) {
  if (FTableData == nullptr) throw EZIXException(UnlockTableNoTableDataError, "Pointer is nil");
  if (FDiskTableData == nullptr) return true;
  return FDiskTableData->UnlockTable(SessionID(), lockType, ignoreIfNoLock);
}

void TZIXLocalCursor::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  // The cursor's own definitions are renamed before the table data's.
  TZIXCursor::RenameField(fieldName, newFieldName);
  OpenTableData(NoSessionError).RenameField(fieldName, newFieldName);
}

// ---------------------------------------------------------------------------
// Indexes

void TZIXLocalCursor::RefreshDefinitions() {
  // SetIndexName is called again with the same name, so the current index is looked up again after
  // the copy.
  if (FTableData == nullptr) return;
  if (FIndexDefs) {
    CopyIndexDefsOfTable();
    // The current index may have been renumbered or dropped.
    if (!FIndexName.empty()) SetIndexName(FIndexName);
  }
  if (FConstraintDefs && FTableData->FConstraintManager)
    FConstraintDefs.Share(FTableData->FConstraintManager->FConstraintDefs);
}

void TZIXLocalCursor::CopyIndexDefsOfTable() {
  // A copy, not a share: the cursor's list is replaced from the table's each time. When the table
  // has no index list, the old copy stays.
  if (const TZIXIndexDefs* tableIndexes = FTableData->GetIndexDefs()) FIndexDefs->Assign(*tableIndexes);
  FIndexDefsToCopy = false;
}

TZIXIndexDefs* TZIXLocalCursor::GetIndexDefs() {
  // Copies on every call, while IndexDefsAsCopied copies only once after each open.
  if (FIndexDefs && FTableData != nullptr) CopyIndexDefsOfTable();
  return FIndexDefs.get();
}

TZIXIndexDefs* TZIXLocalCursor::IndexDefsAsCopied() {
  if (FIndexDefsToCopy && FIndexDefs && FTableData != nullptr) CopyIndexDefsOfTable();
  return FIndexDefs.get();
}

void TZIXLocalCursor::AddIndex(TZIXIndexDef& indexDef) {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  const TZIXIndexDefs* indexDefs = IndexDefsAsCopied();
  // The duplicate test uses the cursor's copy of the table's indexes, taken if it is still due.
  if (indexDefs != nullptr && indexDefs->GetIndexDefByName(indexDef.FName) != nullptr)
    throw EZIXException(IndexExistsError, "Cannot create index '%s'. Index already exists", {indexDef.FName});
  tableData.AddIndex(indexDef, this);
  RefreshDefinitions();
}

void TZIXLocalCursor::DeleteIndex(const std::string& name) {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  const TZIXIndexDefs* indexDefs = IndexDefsAsCopied();
  const TZIXIndexDef* indexDef = indexDefs != nullptr ? indexDefs->GetIndexDefByName(name) : nullptr;
  if (indexDef == nullptr) throw EZIXException(IndexMissingError, "Cannot delete index '%s'. Index not found", {name});
  tableData.DeleteIndex(indexDef->FObjectID, this);
  RefreshDefinitions();
}

void TZIXLocalCursor::DeleteAllIndexes() {
  OpenTableData(NoSessionError).DeleteAllIndexes(this);
  RefreshDefinitions();
}

void TZIXLocalCursor::TranslateAliases(std::vector<std::string>& fieldNames) const {
  // Names that are already physical field names stay as they are. A visible name is mapped through
  // FFieldNoReference: for example, a visible Total referring to physical field 2 named AMOUNT
  // becomes AMOUNT. Unknown names and references out of range stay unchanged.
  if (!FFieldDefs || !FVisibleFieldDefs) return;
  for (std::string& name : fieldNames) {
    if (FFieldDefs->GetFieldDefByName(name) != nullptr) continue;
    const TZIXFieldDef* visible = FVisibleFieldDefs->GetFieldDefByName(name);
    if (visible == nullptr) continue;
    const int32_t physicalNo = visible->FFieldNoReference;
    if (physicalNo >= 0 && physicalNo < FFieldDefs->GetCount()) name = FFieldDefs->GetDef(physicalNo)->FName;
  }
}

std::string TZIXLocalCursor::FindOrCreateIndex(const std::vector<std::string>& fieldNamesList,
                                               const std::vector<std::string>& ascDescList,
                                               const std::vector<std::string>& caseSensitivityList,
                                               bool& isCreated) {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  std::vector<std::string> fieldNames = fieldNamesList;
  TranslateAliases(fieldNames);
  // The table data may create an index here, so the definitions are refreshed afterwards.
  std::string name = tableData.FindOrCreateIndex(*this, fieldNames, ascDescList, caseSensitivityList, isCreated);
  RefreshDefinitions();
  return name;
}

bool TZIXLocalCursor::IndexExists(const std::vector<std::string>& fieldNamesList,
                                  const std::vector<std::string>& ascDescList,
                                  const std::vector<std::string>& caseSensitivityList) {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  std::vector<std::string> fieldNames = fieldNamesList;
  TranslateAliases(fieldNames);
  return tableData.IndexExists(*this, fieldNames, ascDescList, caseSensitivityList);
}

// ---------------------------------------------------------------------------
// Records

void TZIXLocalCursor::CopyFieldValue(int32_t srcFieldNo, bool directAccess, int32_t destFieldNo,
                                     TZIXCursor& destCursor) {
  // With directAccess the source number counts physical fields; otherwise it counts visible
  // fields. The destination number always counts visible fields and is mapped to a physical one.
  const TZIXFieldDefs& sourceFields = directAccess ? *FFieldDefs : *FVisibleFieldDefs;
  if (srcFieldNo < 0 || srcFieldNo >= sourceFields.GetCount())
    throw EZIXException(CopySourceFieldError, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {srcFieldNo, sourceFields.GetCount()});
  const int32_t destCount = destCursor.FVisibleFieldDefs ? destCursor.FVisibleFieldDefs->GetCount() : 0;
  if (destFieldNo < 0 || destFieldNo >= destCount)
    throw EZIXException(CopyDestFieldError, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {destFieldNo, destCount});
  const int32_t sourceNo = directAccess ? srcFieldNo : sourceFields.GetDef(srcFieldNo)->FFieldNoReference;
  const TZIXFieldDef& source = *FFieldDefs->GetDef(sourceNo);
  const int32_t destNo = destCursor.FVisibleFieldDefs->GetDef(destFieldNo)->FFieldNoReference;
  const TZIXFieldDef& dest = *destCursor.FFieldDefs->GetDef(destNo);
  uint8_t* destBuffer = destCursor.FCurrentRecordBuffer;
  // A null source only sets the destination's null flag and leaves its bytes as they were.
  if (CheckNullFlag(sourceNo, FCurrentRecordBuffer)) {
    SetNullFlag(true, destNo, destBuffer);
    return;
  }
  const bool blob = IsBLOBFieldType(source.FBaseFieldType);
  // Equal base type and equal size mean equal byte layout, so the value is copied byte for byte
  // and the destination's null flag is cleared.
  if (!blob && source.FBaseFieldType == dest.FBaseFieldType && source.FMemoryDataSize == dest.FMemoryDataSize) {
    SetNullFlag(false, destNo, destBuffer);
    std::memcpy(destBuffer + dest.FMemoryOffset, FCurrentRecordBuffer + source.FMemoryOffset,
                size_t(source.FMemoryDataSize));
    return;
  }
  auto* destLocal = dynamic_cast<TZIXLocalCursor*>(&destCursor);
  // Only a BLOB of the same type takes the bytes as they are (the dataset
  // hands a memo to a text or to the other width as its value).
  if (blob && source.FBaseFieldType == dest.FBaseFieldType && destLocal != nullptr &&
      destLocal->FTableData != nullptr && FTableData != nullptr) {
    // Database files hand their compressed bytes over whole; the stores
    // of this process have no such form, and their values go through
    // streams.
    if (FDiskTableData != nullptr && destLocal->FDiskTableData != nullptr)
      CopyBlobDirectly(sourceNo, *destLocal, destNo);
    else
      CopyBlobThroughStreams(sourceNo, *destLocal, destNo);
    return;
  }
  // Everything else, such as differing types or sizes or a destination that is not a local cursor,
  // goes through a variant and the destination's own conversion.
  TZIXVariant value;
  GetFieldValue(value, srcFieldNo, directAccess);
  destCursor.SetFieldValue(value, destFieldNo, false);
}

void TZIXLocalCursor::CopyBlobDirectly(int32_t sourceNo, TZIXLocalCursor& dest, int32_t destNo) {
  // The buffer handed out by GetDirectBlobData is returned with FreeDirectBlobData both when the
  // destination takes it and when it throws.
  TZIXPartialTemporaryBLOBDescriptor descriptor{};
  const uint8_t* data = nullptr;
  FTableData->GetDirectBlobData(*this, sourceNo, FCurrentRecordBuffer, descriptor, data);
  try {
    dest.FTableData->SetDirectBlobData(dest, destNo, dest.FCurrentRecordBuffer, descriptor, data);
  } catch (...) {
    FTableData->FreeDirectBlobData(*this, sourceNo, FCurrentRecordBuffer, descriptor, data);
    throw;
  }
  FTableData->FreeDirectBlobData(*this, sourceNo, FCurrentRecordBuffer, descriptor, data);
}

void TZIXLocalCursor::CopyBlobThroughStreams(int32_t sourceNo, TZIXLocalCursor& dest, int32_t destNo) {
  constexpr int64_t ChunkSize = 65536;  // bytes moved per read
  std::unique_ptr<TZIXStream> source = FTableData->InternalCreateBlobStream(*this, false, sourceNo, bomRead);
  std::unique_ptr<TZIXStream> target = dest.FTableData->InternalCreateBlobStream(dest, false, destNo, bomWrite);
  // A stream that could not be made is an error before any byte moves.
  if (!source || !target) throw EZIXException(StreamClosedCursorError, "Nil pointer occured");
  std::vector<uint8_t> chunk(static_cast<size_t>(ChunkSize));
  source->SetPosition(0);
  // Reads 64 KiB at a time and stops at the first read that returns zero or less. A 150000-byte
  // value goes over in reads of 65536, 65536 and 18928 bytes.
  for (int64_t read; (read = source->Read(chunk.data(), ChunkSize)) > 0;) target->Write(chunk.data(), read);
  target->SetModified(true);
  // Marked modified and written to the destination's record buffer, so the value lands in the
  // destination's record and not only in its stream.
  dest.FTableData->WriteBLOBFieldToRecordBuffer(dest, destNo, *target);
}

void TZIXLocalCursor::InternalInitRecord(uint8_t* recordBuffer, bool insertMode) {
  const int32_t fieldCount = FFieldDefs ? FFieldDefs->GetCount() : 0;
  // Every byte of the null flag area is set to 0xFF and every field byte up to the bookmark is set
  // to zero. Defaults are applied on top only when inserting into a table that is not temporary
  // and has a field manager, and only with a session.
  const int32_t flagsSize = NullFlagsSize(fieldCount);
  std::memset(recordBuffer, 0xFF, size_t(flagsSize));
  if (FBookmarkOffset > flagsSize) std::memset(recordBuffer + flagsSize, 0, size_t(FBookmarkOffset - flagsSize));
  if (insertMode && FTableData != nullptr && !IsTemporaryTable() && FTableData->FFieldManager && FSession != nullptr)
    FTableData->FFieldManager->ApplyDefaultValuesToRecordBuffer(*FSession, recordBuffer);
}

void TZIXLocalCursor::FreeRecordBuffer(uint8_t*& buffer) {
  // The BLOB cache of a buffer is cleared before the base class frees it, while the buffer's
  // handles are still readable.
  if (buffer != nullptr) ClearBlobsCacheInRecordBuffer(buffer);
  TZIXCursor::FreeRecordBuffer(buffer);
}

void TZIXLocalCursor::ClearBlobsCacheInRecordBuffer(uint8_t* recordBuffer) {
  // Only a disk table caches BLOB data for a buffer; a memory table's
  // handle in a buffer names its stored value.
  if (FMayCacheBlobs && FDiskTableData != nullptr && recordBuffer != nullptr &&
      FDiskTableData->GetFieldDefs() != nullptr)
    FDiskTableData->ClearBlobsCacheInRecordBuffer(recordBuffer);
}

TZIXPageItemID TZIXLocalCursor::BookmarkOf(const uint8_t* recordBuffer) const {
  TZIXPageItemID recordID{};
  // memcpy reads the record ID byte for byte, so the bookmark needs no alignment in the buffer.
  std::memcpy(&recordID, recordBuffer + FBookmarkOffset, sizeof(recordID));
  return recordID;
}

void TZIXLocalCursor::SetBookmark(uint8_t* recordBuffer, const TZIXPageItemID& recordID, uint8_t flag) const {
  std::memcpy(recordBuffer + FBookmarkOffset, &recordID, sizeof(recordID));
  // The flag byte comes right after ZIXBookmarkSize bytes of bookmark.
  recordBuffer[FBookmarkOffset + ZIXBookmarkSize] = flag;
}

int64_t TZIXLocalCursor::GetRecordCount() {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  if (FDiskTableData != nullptr) return FDiskTableData->GetRecordCount(*this);
  return tableData.GetRecordCount(*this);
}

bool TZIXLocalCursor::StepsTemporaryRecords() const {
  // The shortcut applies only to a temporary table in natural order, with a buffer to fill, no
  // restricted view, and both of the temporary table's managers present.
  return FTemporaryTableData != nullptr && FIndexID == -1 && FCurrentRecordBuffer != nullptr &&
         !IsViewRestricted() && FTemporaryTableData->FRecordManager && FTemporaryTableData->FIndexManager;
}

// A private table (a statement's result) is reached only from the thread
// of the cursors its creator made, which take turns on it: the table lock,
// which keeps other threads' cursors out, has nobody to keep out.
TZIXGetRecordResult TZIXLocalCursor::StepTemporaryRecords(TZIXGetRecordMode getRecordMode) {
  if (FTemporaryTableData->Private()) return StepTemporaryRecordsHeld(getRecordMode);
  TZIXTableDataLock lock(*FTemporaryTableData);
  return StepTemporaryRecordsHeld(getRecordMode);
}

// What the table data's read does for such a cursor (the end checks, then
// the record manager's step), without its general steps; a step between
// two records of the memory array copies the next one straight out.
TZIXGetRecordResult TZIXLocalCursor::StepTemporaryRecordsHeld(TZIXGetRecordMode getRecordMode) {
  TZIXTemporaryRecordManager& records = FTemporaryTableData->Records();
  const int64_t count = records.FRecordCount;
  if (count == 0) return grrEOF;
  if (getRecordMode != grmCurrent && !FirstPosition && !LastPosition) {
    // For example, on record number 4 of 10, grmNext reads number 5 from memory. On the last of
    // 10, the next number 10 is outside the count, so the step falls to the record manager below,
    // which decides the end.
    const int64_t recordNo = TemporaryRecordNo(CurrentRecordID) + (getRecordMode == grmNext ? 1 : -1);
    const uint8_t* stored = recordNo >= 0 && recordNo < count ? records.RecordInMemory(recordNo) : nullptr;
    if (stored != nullptr) {
      std::memcpy(FCurrentRecordBuffer, stored, size_t(records.FRecordBufferSize));
      CurrentRecordID = TemporaryRecordID(recordNo);
      SetBookmark(FCurrentRecordBuffer, CurrentRecordID, 0);
      return grrOK;
    }
  }
  // At an end, the step past it is answered here without reading.
  if (getRecordMode == grmNext && LastPosition) return grrEOF;
  if (getRecordMode == grmPrior && FirstPosition) return grrBOF;
  TZIXNavigationInfo navigationInfo{getRecordMode,         -1,           CurrentRecordID,
                                    FCurrentRecordBuffer, FirstPosition, LastPosition,
                                    grrOK};
  records.TZIXTemporaryRecordManager::GetRecordBuffer(SessionID(), navigationInfo);
  CurrentRecordID = navigationInfo.RecordID;
  FirstPosition = navigationInfo.FirstPosition;
  LastPosition = navigationInfo.LastPosition;
  if (navigationInfo.GetRecordResult == grrOK) SetBookmark(FCurrentRecordBuffer, CurrentRecordID, 0);
  return navigationInfo.GetRecordResult;
}

TZIXGetRecordResult TZIXLocalCursor::GetRecordBuffer(TZIXGetRecordMode getRecordMode) {
  // A stop asked for from outside is taken before the read, where a read
  // failure would be.
  ThrowIfInterruptRequested();
  if (StepsTemporaryRecords()) return StepTemporaryRecords(getRecordMode);
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  TZIXTableDataLock lock(tableData);
  TZIXGetRecordResult result;
  if (FDiskTableData != nullptr) {
    // Another record replaces the buffer's: what was cached for the old
    // one goes first. A re-read of the same record keeps it.
    if (getRecordMode != grmCurrent) ClearBlobsCacheInRecordBuffer(FCurrentRecordBuffer);
    result = FDiskTableData->GetRecordBuffer(*this, getRecordMode);
  } else {
    result = tableData.GetRecordBuffer(*this, getRecordMode);
  }
  // The bookmark is written after every successful read, so BookmarkOf always names the record
  // just read.
  if (result == grrOK && FCurrentRecordBuffer != nullptr) SetBookmark(FCurrentRecordBuffer, CurrentRecordID, 0);
  return result;
}

bool TZIXLocalCursor::StandsOnOnlyMatch() const {
  // The answer is false whenever a bitmap, a temporary shortcut or an unrestricted view is in
  // play. Only a held unique match that counts in either direction is asked of the table data.
  if (FTableData == nullptr || !FUniqueMatch.Held || !FUniqueMatch.EitherWay || !IsViewRestricted() || StepsTemporaryRecords() ||
      (FRecordBitmap && FRecordBitmap->Active()))
    return false;
  TZIXTableDataLock lock(*FTableData);
  return FTableData->IsAfterUniqueMatch(*this);
}

bool TZIXLocalCursor::ReadsRecordRuns() const { return !IsViewRestricted() && ReadsTableRuns(); }

bool TZIXLocalCursor::ReadsTableRuns() const {
  // Any BLOB field rules out runs, and so does a closed cursor.
  if (FTableData == nullptr || !FFieldDefs) return false;
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo)
    if (IsBLOBFieldType(FFieldDefs->GetDef(fieldNo)->FBaseFieldType)) return false;
  return true;
}

bool TZIXLocalCursor::ReadRecordRun(TZIXRecordRun& run) {
  ThrowIfInterruptRequested();
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  TZIXTableDataLock lock(tableData);
  if (run.AtStart) {
    // At the start of a run each row is the field bytes and the bookmark, without the flag byte,
    // and the record ID sits at the bookmark offset.
    run.IDOffset = size_t(FBookmarkOffset);
    run.RowSize = size_t(FBookmarkOffset) + ZIXBookmarkSize;
  }
  if (FDiskTableData != nullptr) return FDiskTableData->ReadRecordRun(*this, run);
  return tableData.ReadRecordRun(*this, run);
}

bool TZIXLocalCursor::ReadAllInIndexOrder(const std::function<bool()>& take) {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  // False tells the caller to read some other way: natural order and restricted views are not
  // served here.
  if (FIndexID == -1 || IsViewRestricted()) return false;
  TZIXTableDataLock lock(tableData);
  TPositionHold hold(*this);
  TScratchBuffer scratch(*this);
  // Records are read into a scratch buffer, and the position and buffer in use come back when the
  // read ends.
  FCurrentRecordBuffer = scratch.Get();
  // Only BLOB fields leave something cached with a record read.
  bool blobs = false;
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo)
    blobs = blobs || IsBLOBFieldType(FFieldDefs->GetDef(fieldNo)->FBaseFieldType);
  auto handOn = [&](const uint8_t* /*record*/) {
    ThrowIfInterruptRequested();
    const bool more = take();
    // The BLOB cache of each record is dropped after the callback, so it does not grow with the
    // table.
    if (blobs) ClearBlobsCacheInRecordBuffer(FCurrentRecordBuffer);
    return more;
  };
  if (FDiskTableData != nullptr) return FDiskTableData->ReadAllInIndexOrder(*this, handOn);
  return tableData.ReadAllInIndexOrder(*this, handOn);
}

bool TZIXLocalCursor::ReadFieldsInIndexOrder(const std::vector<int32_t>& fieldNos, bool directAccess,
                                             const TZIXCursor& dest, const uint8_t* blank,
                                             const std::function<bool(const uint8_t* images, size_t count)>& takeRun) {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  // Everything is checked before the lock is taken. A single column that is not a plain byte copy,
  // or a column number out of range, makes the whole call return false.
  if (FIndexID == -1 || IsViewRestricted() || dest.FVisibleFieldDefs == nullptr) return false;
  const TZIXFieldDefs& sourceFields = directAccess ? *FFieldDefs : *FVisibleFieldDefs;
  std::vector<TZIXFieldCopy> copies;
  for (size_t column = 0; column < fieldNos.size(); ++column) {
    const int32_t fieldNo = fieldNos[column];
    if (fieldNo < 0 || fieldNo >= sourceFields.GetCount() || int32_t(column) >= dest.FVisibleFieldDefs->GetCount())
      return false;
    const int32_t sourceNo = directAccess ? fieldNo : sourceFields.GetDef(fieldNo)->FFieldNoReference;
    const TZIXFieldDef& source = *FFieldDefs->GetDef(sourceNo);
    const int32_t destNo = dest.FVisibleFieldDefs->GetDef(int32_t(column))->FFieldNoReference;
    const TZIXFieldDef& target = *dest.FFieldDefs->GetDef(destNo);
    // The plain copy CopyFieldValue makes; anything else goes its way.
    if (IsBLOBFieldType(source.FBaseFieldType) || source.FBaseFieldType != target.FBaseFieldType ||
        source.FMemoryDataSize != target.FMemoryDataSize)
      return false;
    // Each entry records which source field fills which destination field, and at which offset in
    // the destination record.
    copies.push_back({sourceNo, destNo, target.FMemoryOffset});
  }
  TZIXTableDataLock lock(tableData);
  TPositionHold hold(*this);
  TScratchBuffer scratch(*this);
  FCurrentRecordBuffer = scratch.Get();
  const int32_t destSize = dest.FRecordBufferSize;
  auto takeInterruptible = [&](const uint8_t* images, size_t count) {
    ThrowIfInterruptRequested();
    return takeRun(images, count);
  };
  if (FDiskTableData != nullptr)
    return FDiskTableData->ReadFieldsInIndexOrder(*this, copies, blank, destSize, takeInterruptible);
  return tableData.ReadFieldsInIndexOrder(*this, copies, blank, destSize, takeInterruptible);
}

void TZIXLocalCursor::SetRecNo(int64_t value) {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  // Disk table data is called directly, and every other kind through the general interface.
  if (FDiskTableData != nullptr) FDiskTableData->SetRecNo(*this, value);
  else tableData.SetRecNo(*this, value);
}

int64_t TZIXLocalCursor::GetRecNo() {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  if (FDiskTableData != nullptr) return FDiskTableData->GetRecNo(*this);
  return tableData.GetRecNo(*this);
}

bool TZIXLocalCursor::RereadCurrentRecord() {
  // Clearing both end flags makes grmCurrent read CurrentRecordID rather than answer BOF or EOF.
  FirstPosition = false;
  LastPosition = false;
  return GetRecordBuffer(grmCurrent) == grrOK;
}

int32_t TZIXLocalCursor::CompareRecordsOrder(const TZIXPageItemID& recordID1, const TZIXPageItemID& recordID2) {
  // With an index, both records are read into scratch buffers and compared by all of the index's
  // columns. A record that cannot be read sorts as the smaller if it is the first and as the
  // larger if it is the second.
  if (FIndexID != -1 && FTableData != nullptr) {
    TPositionHold hold(*this);
    TScratchBuffer first(*this);
    TScratchBuffer second(*this);
    FCurrentRecordBuffer = first.Get();
    CurrentRecordID = recordID1;
    if (!RereadCurrentRecord()) return -1;
    FCurrentRecordBuffer = second.Get();
    CurrentRecordID = recordID2;
    if (!RereadCurrentRecord()) return 1;
    TZIXIndex* index = FTableData->OpenIndex(FIndexID);
    if (index != nullptr) {
      int32_t order = index->CompareRecordBuffersByIndex(first.Get(), second.Get(), index->FIndexDef->GetColumnCount());
      if (order != 0) return order < 0 ? -1 : 1;
    }
  }
  // Without an index, or when the index finds them equal, the page number decides and then the
  // item number: (3,5) against (3,7) gives -1.
  if (recordID1.PageNo != recordID2.PageNo) return recordID1.PageNo < recordID2.PageNo ? -1 : 1;
  if (recordID1.PageItemNo != recordID2.PageItemNo) return recordID1.PageItemNo < recordID2.PageItemNo ? -1 : 1;
  return 0;
}

void TZIXLocalCursor::InternalFirst() {
  // Only the end flags change. The next grmNext read starts from the beginning.
  FirstPosition = true;
  LastPosition = false;
}

void TZIXLocalCursor::InternalLast() {
  FirstPosition = false;
  LastPosition = true;
}

int64_t TZIXLocalCursor::LastAutoincValue(int32_t fieldNo) {
  return OpenTableData(NoSessionError).LastAutoincValue(fieldNo, *FSession);
}

// ---------------------------------------------------------------------------
// Views and searching

void TZIXLocalCursor::ApplyDistinct(const std::vector<std::string>& fieldNamesList,
                                    const std::vector<std::string>& ascDescList,
                                    const std::vector<std::string>& caseSensitivityList) {
  // The table stays locked while the index is found or made and made current. The number of
  // distinct fields is the number of names given.
  TZIXTableDataLock lock(OpenTableData(NoSessionError));
  bool isCreated = false;
  const std::string name = FindOrCreateIndex(fieldNamesList, ascDescList, caseSensitivityList, isCreated);
  SetIndexName(name);
  CurrentIndexID = FIndexID;
  FDistinctFieldCount = int32_t(fieldNamesList.size());
  DisableRecordBitmap();
}

void TZIXLocalCursor::ActivateFilters(const std::u16string& filterText, bool caseInsensitive, bool partialKey) {
  // The new filter is stored only after it parses, so a parse error leaves the cursor with no
  // filter rather than the old one.
  FFilterExpression.reset();
  TZIXOwned<TZIXExpression> expression = MakeOwned<TZIXExpression>();
  expression->ParseForFilter(this, filterText, caseInsensitive, partialKey);
  FFilterExpression = std::move(expression);
  DisableRecordBitmap();
}

void TZIXLocalCursor::DeactivateFilters() {
  FFilterExpression.reset();
  DisableRecordBitmap();
}

bool TZIXLocalCursor::Locate(const std::string& keyFields, const Variant& keyValues, bool caseInsensitive,
                             bool partialKey) {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  TZIXOwned<TZIXExpression> expression = MakeOwned<TZIXExpression>();
  expression->ParseForLocate(this, keyFields, keyValues, caseInsensitive, partialKey);
  bool found = FDiskTableData != nullptr ? FDiskTableData->Locate(*this, expression.get())
                                         : tableData.Locate(*this, expression.get());
  // The bookmark is written only when a record was found and there is a buffer to hold it.
  if (found && FCurrentRecordBuffer != nullptr) SetBookmark(FCurrentRecordBuffer, CurrentRecordID, 0);
  return found;
}

bool TZIXLocalCursor::IsAnyRecordMatchCondition(const std::string& fieldName, TZIXDataOperator dataOperator,
                                                const TZIXVariant& value) {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  TZIXOwned<TZIXExpression> expression = MakeOwned<TZIXExpression>();
  expression->ParseForIsAnyRecordMatchCondition(this, fieldName, dataOperator, value);
  // The same Locate as above, but no bookmark is written.
  if (FDiskTableData != nullptr) return FDiskTableData->Locate(*this, expression.get());
  return tableData.Locate(*this, expression.get());
}

bool TZIXLocalCursor::FindKey(TZIXSearchCondition searchCondition) {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  if (FDiskTableData != nullptr) return FDiskTableData->FindKey(*this, searchCondition);
  return tableData.FindKey(*this, searchCondition);
}

// ---------------------------------------------------------------------------
// Batch updates and constraints

void TZIXLocalCursor::BeginBatchUpdate() {
  // Inside a transaction, batch mode is not entered, and End and Cancel change nothing either.
  if (FSession != nullptr && FSession->FInTransaction) return;
  FBatchUpdate = true;
}

void TZIXLocalCursor::EndBatchUpdate() {
  if (FSession != nullptr && FSession->FInTransaction) return;
  if (!FBatchUpdate) return;
  // Only a disk table gathers batch changes to apply. For every other table, ending the batch only
  // clears the flag.
  if (FDiskTableData != nullptr) FDiskTableData->ApplyChanges(SessionID(), false);
  FBatchUpdate = false;
}

void TZIXLocalCursor::CancelBatchUpdate() {
  if (FSession != nullptr && FSession->FInTransaction) return;
  if (!FBatchUpdate) return;
  if (FDiskTableData != nullptr) FDiskTableData->CancelChanges(SessionID(), false);
  FBatchUpdate = false;
}

const uint8_t* TZIXLocalCursor::OldRecordBuffer() const {
  // Without the values the edit began with, the record is checked as
  // unchanged against itself.
  return FEditRecordBuffer != nullptr ? FEditRecordBuffer : FCurrentRecordBuffer;
}

bool TZIXLocalCursor::CheckConstraints(bool toInsert) {
  TZIXStorageTableData& tableData = OpenTableData(NoSessionError);
  // A table without a constraint manager passes every check.
  if (!tableData.FConstraintManager) return true;
  return tableData.FConstraintManager->CheckConstraints(SessionID(), FCurrentRecordBuffer, OldRecordBuffer(),
                                                        toInsert, CurrentRecordID, false, true);
}
