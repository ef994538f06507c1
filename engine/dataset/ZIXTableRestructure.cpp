// Restructuring a table in place: the table is renamed aside, a table of
// the new structure is created under its name, the records are copied
// across (fields matched by object ID, so renamed fields keep their
// values) and the old table is deleted.
//
// Whatever fails, the table's name ends up holding either the old table
// with its rows or the new one with all of them, never neither: every
// failure after the rename deletes what was made of the new table and
// gives the old one its name back. The old table is deleted only once the
// copy is complete, so a process killed in between leaves the old rows
// under the temporary "OLD_" name.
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
  table->FAdvFieldDefs.Assign(FRestructureFieldDefs);
  // A temporary index is another statement's (a join's, an order's), built
  // on the old columns, and goes with the old table; whoever needs it on
  // the new one builds it there again.
  table->FAdvIndexDefs.Assign(FRestructureIndexDefs, true);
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

void TZIXTable::UndoRestructure(const std::string& tableName, TZIXTable& newTable) {
  if (FTableName == tableName) return;
  newTable.Close();
  if (newTable.Exists()) newTable.DeleteTable();
  Close();
  RenameTable(tableName);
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
  target.Assign(FRestructureFieldDefs);
  newTable.Open();
  Open();
  FRestructureFieldDefs.Assign(target);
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
  const std::string tableName = FTableName;
  TZIXAdvFieldDefs targetFields;
  targetFields.Assign(FRestructureFieldDefs);
  TZIXAdvIndexDefs targetIndexes;
  targetIndexes.Assign(FRestructureIndexDefs);
  RenameTable(GetTemporaryName("OLD_" + tableName + "_"));
  FRestructureFieldDefs.Assign(targetFields);
  FRestructureIndexDefs.Assign(targetIndexes);
  std::unique_ptr<TZIXTable> newTable = NewRestructuredTable(tableName);
  try {
    try {
      newTable->CreateTable();
    } catch (const std::exception& error) {
      log += "Error restructuring table. Cannot create table due to error: " + ErrorText(error) +
             RestructureLineBreak;
      UndoRestructure(tableName, *newTable);
      const auto* engineError = dynamic_cast<const EZIXException*>(&error);
      if (engineError != nullptr && engineError->NativeError == ZIXErrCreateTableInTransaction)
        throw EZIXException(RestructureInTransactionError,
                            "Cannot perform '%s' operation on a database in transaction",
                            {std::string("RestructureTable")});
      return false;
    }
    bool result = CopyIntoRestructuredTable(*newTable, log);
    if (result) {
      try {
        DeleteTable();
      } catch (const std::exception& error) {
        // The old table is whole while it keeps its temporary name: it
        // comes back rather than staying behind beside the new one.
        log += "Error restructuring table. Cannot delete table due to error: " + ErrorText(error) +
               RestructureLineBreak;
        result = false;
      }
    }
    if (result) {
      SetTableName(tableName);
      return true;
    }
    UndoRestructure(tableName, *newTable);
    return false;
  } catch (...) {
    UndoAfterFailure(tableName, *newTable);
    throw;
  }
}

void TZIXTable::UndoAfterFailure(const std::string& tableName, TZIXTable& newTable) {
  try {
    Close();
    UndoRestructure(tableName, newTable);
  } catch (const std::exception&) {
    // The first error is the one the caller sees; the old table keeps its
    // temporary name and its rows.
  }
}

bool TZIXTable::RestructureTable() {
  std::string log;
  return RestructureTable(log);
}
