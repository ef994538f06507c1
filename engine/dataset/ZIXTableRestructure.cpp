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
// new table is deleted. A process killed before it leaves the old table
// whole under its name and the new one under its temporary "NEW_" name,
// committed; the next writable open of the database drops it
// (TZIXDatabase::DropInterruptedRestructures), once it holds the old
// table and so knows that no restructure of it is under way.
//
// Why not a new table that only the swapping commit brings into the file:
// the copy reads back the pages it wrote (index pages, BLOB and record
// page indexes), a session sees only its own uncommitted pages, and the
// new table's definitions and files are written by the internal session
// while its records are written by the copying one; the table list and
// the direct-access locks file are read from the file, not from a
// session's pages. Until the storage can hold a table that is made,
// written and listed in one session, the new table is committed first.
#include "engine/dataset/ZIXTable.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXTypes.h"
#include "platform/os/TryFinally.h"

namespace {

const char* const RestructureLineBreak = "\r\n";

// The new table's name before the GUID: "NEW_", the table's name, "_".
const char* const RestructureNameStart = "NEW_";
// The GUID GetTemporaryName appends: "{", 32 upper-case hex digits in
// groups of 8, 4, 4, 4 and 12 joined by "-", "}".
constexpr size_t GuidLength = 38;

bool IsTemporaryNameGuid(const std::string& text) {
  if (text.size() != GuidLength || text.front() != '{' || text.back() != '}') return false;
  for (size_t at = 1; at + 1 < text.size(); ++at) {
    const bool dash = at == 9 || at == 14 || at == 19 || at == 24;
    const char c = text[at];
    if (dash ? c != '-' : !(std::isdigit(uint8_t(c)) || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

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
    result = RestructureHeld(RestructureName(FTableName), log);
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

std::string TZIXTable::RestructurePrefix(const std::string& tableName) {
  return RestructureNameStart + tableName + "_";
}

std::string TZIXTable::RestructureName(const std::string& tableName) {
  return GetTemporaryName(RestructurePrefix(tableName));
}

std::string TZIXTable::RestructuredTableOf(const std::string& name) {
  const std::string start = RestructureNameStart;
  if (name.size() <= start.size() + GuidLength + 1 || name.compare(0, start.size(), start) != 0) return {};
  const size_t guidAt = name.size() - GuidLength;
  if (name[guidAt - 1] != '_' || !IsTemporaryNameGuid(name.substr(guidAt))) return {};
  return name.substr(start.size(), guidAt - 1 - start.size());
}

void TZIXDatabase::DropInterruptedRestructures() noexcept {
  if (FReadOnly || FTemporary || IsDesignMode()) return;
  try {
    std::vector<std::string> tables;
    GetTablesList(tables);
    for (const std::string& name : tables) {
      const std::string restructured = TZIXTable::RestructuredTableOf(name);
      if (restructured.empty()) continue;
      // Without the table the leftover came from, nothing shows what it is.
      if (std::none_of(tables.begin(), tables.end(),
                       [&](const std::string& table) { return SameName(table, restructured); }))
        continue;
      DropInterruptedRestructure(restructured, name);
    }
  } catch (...) {
    // The open goes on, whatever failed; a later one tries again.
  }
}

void TZIXDatabase::DropInterruptedRestructure(const std::string& tableName, const std::string& leftName) noexcept {
  auto tableTriedOnce = [this](TZIXTable& table, const std::string& name) {
    table.SetDatabaseName(DatabaseName());
    table.SetSessionName(SessionName());
    table.SetTableName(name);
    table.SetOpenOnce(true);
  };
  try {
    TZIXTable held;
    tableTriedOnce(held, tableName);
    held.HoldStructure();
    TZIXTable left;
    tableTriedOnce(left, leftName);
    left.DeleteTable();
  } catch (...) {
    // In use, here or in another process, or not to be dropped now: left
    // for a later open.
  }
}
