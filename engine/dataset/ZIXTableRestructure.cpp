// Restructuring a table in place: a table of the new structure is created
// under a temporary name, the records are copied across (fields matched
// by object ID, so renamed fields keep their values), and the new table
// takes the table's name as the old one is deleted.
//
// The table is held against every other session (HoldStructure) from
// before its records are read until the new table has its name, so that
// no other process changes the old rows after they were copied, nor finds
// the name naming a table half made: in a database file the old table's
// deletion and the new table's new name are one commit. Whatever fails
// before that commit, the name keeps the old table with its rows and the
// new table is deleted; a process killed before it leaves the old table
// whole under its name and the new one under its temporary "NEW_" name.
#include "engine/dataset/ZIXTable.h"

#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXTypes.h"
#include "platform/os/TryFinally.h"

namespace {

const char* const RestructureLineBreak = "\r\n";

std::string ErrorText(const std::exception& error) { return error.what(); }

}  // namespace

// The new table is deleted after a failed copy; the copy's error is the
// one that counts.
void TZIXTable::CancelBatchUpdateQuietly(TZIXCursor& cursor) {
  try {
    cursor.CancelBatchUpdate();
  } catch (const std::exception&) {
  }
}

std::unique_ptr<TZIXTable> TZIXTable::NewRestructuredTable(const std::string& tableName) {
  auto table = std::make_unique<TZIXTable>();
  table->SetSessionName(SessionName());
  table->SetDatabaseName(DatabaseName());
  table->SetInMemory(InMemory());
  table->FTemporary = FTemporary;
  table->FIgnoreDesignMode = FIgnoreDesignMode;
  table->SetTableName(tableName);
  table->AdvFieldDefsAsRead().Assign(RestructureFields());
  // A temporary index is another statement's (a join's, an order's), built
  // on the old columns, and goes with the old table; whoever needs it on
  // the new one builds it there again.
  table->AdvIndexDefsAsRead().Assign(RestructureIndexes(), true);
  return table;
}

void TZIXTable::CheckRestructureOutsideTransaction() {
  SetDBFlag(dbfTable, true);
  TryFinally(
      [&] {
        std::unique_ptr<TZIXLocalCursor> cursor = NewOperationCursor();
        CheckNotInTransaction(*cursor, RestructureInTransactionError, "RestructureTable");
      },
      [&] { SetDBFlag(dbfTable, false); });
}

// The new table is nobody's until the restructure ends, and committing
// each record on its own would sync the file once per record: the records
// are committed together once all are copied.
bool TZIXTable::CopyRecordsInOneCommit(TZIXTable& newTable, std::string& log) {
  TZIXCursor& cursor = *newTable.Handle();
  cursor.BeginBatchUpdate();
  bool result = false;
  try {
    bool goOn = true;
    result = InternalCopyRecords(*this, newTable, log, goOn, false, true,
                                 [this](TDataSet& sender, int32_t percentDone, bool& continueWork) {
                                   InternalOnRestructureProgress(sender, percentDone, continueWork);
                                 },
                                 0, 99);
    // Changes a failed commit left pending must not reach a later one.
    if (result) cursor.EndBatchUpdate();
  } catch (...) {
    CancelBatchUpdateQuietly(cursor);
    throw;
  }
  if (!result) cursor.CancelBatchUpdate();
  return result;
}

bool TZIXTable::CopyIntoRestructuredTable(TZIXTable& newTable, std::string& log) {
  // Opening rereads the target structure from the table; the caller's
  // edited one, with the object IDs that match fields, is what counts.
  TZIXAdvFieldDefs target;
  target.Assign(RestructureFields());
  newTable.Open();
  Open();
  RestructureFields().Assign(target);
  bool result = false;
  InternalBeforeRestructure(*this);
  bool wasFiltered = Filtered();
  TryFinally(
      [&] {
        SetFiltered(false);
        result = CopyRecordsInOneCommit(newTable, log);
      },
      [&] {
        SetFiltered(wasFiltered);
        InternalAfterRestructure(*this);
      });
  newTable.Close();
  Close();
  return result;
}

bool TZIXTable::RestructureTable(std::string& log) {
  CheckInactive();
  CheckBlankTableName();
  // The storage cannot roll a structure change back, so nothing starts
  // inside a transaction.
  CheckRestructureOutsideTransaction();
  // A hold the caller took stays the caller's; one taken here goes here.
  const bool heldHere = !FStructureHold;
  HoldStructure();
  bool result = false;
  try {
    result = RestructureHeld(GetTemporaryName("NEW_" + FTableName + "_"), log);
  } catch (...) {
    if (heldHere) ReleaseStructureHold();
    throw;
  }
  if (heldHere) ReleaseStructureHold();
  return result;
}

bool TZIXTable::RestructureHeld(const std::string& newName, std::string& log) {
  std::unique_ptr<TZIXTable> newTable = NewRestructuredTable(newName);
  try {
    newTable->CreateTable();
  } catch (const std::exception& error) {
    log += "Error restructuring table. Cannot create table due to error: " + ErrorText(error) +
           RestructureLineBreak;
    DropNewTableQuietly(*newTable);
    const auto* engineError = dynamic_cast<const EZIXException*>(&error);
    if (engineError != nullptr && engineError->NativeError == ZIXErrCreateTableInTransaction)
      throw EZIXException(RestructureInTransactionError,
                          "Cannot perform '%s' operation on a database in transaction",
                          {std::string("RestructureTable")});
    return false;
  }
  try {
    if (!CopyIntoRestructuredTable(*newTable, log)) {
      DropNewTableQuietly(*newTable);
      return false;
    }
    // The hold ends here: its cursor replaces the table it holds.
    std::unique_ptr<TZIXLocalCursor> hold = std::move(FStructureHold);
    SetDBFlag(dbfTable, true);
    TryFinally([&] { hold->ReplaceHeldTableBy(newName); }, [&] { SetDBFlag(dbfTable, false); });
  } catch (...) {
    try {
      Close();
    } catch (const std::exception&) {
      // The copy's error is the one the caller sees.
    }
    DropNewTableQuietly(*newTable);
    throw;
  }
  return true;
}

void TZIXTable::DropNewTableQuietly(TZIXTable& newTable) {
  try {
    newTable.Close();
    if (newTable.Exists()) newTable.DeleteTable();
  } catch (const std::exception&) {
    // The first error is the one the caller sees; the new table stays
    // under its temporary name, and the table keeps its name and rows.
  }
}

bool TZIXTable::RestructureTable() {
  std::string log;
  return RestructureTable(log);
}
