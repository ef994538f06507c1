#include "engine/storage/tables/ZIXDiskDatabaseData.h"

#include <algorithm>

#include "engine/storage/file/ZIXActiveSessionsFile.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "engine/storage/file/ZIXInternalFiles.h"
#include "engine/storage/file/ZIXTableListFile.h"
#include "engine/storage/file/ZIXTableLocks.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

namespace {

// The internal session in which system files are written and committed at
// once, outside any user transaction.
constexpr int32_t InternalSessionID = -2;

}  // namespace

TZIXLockTablesBudget LockTablesBudget;

TZIXDiskDatabaseData::TZIXDiskDatabaseData() = default;

TZIXDiskDatabaseData::~TZIXDiskDatabaseData() {
  // Freeing them reads nothing of the file, so no guarded read begins for
  // it: one that cannot be had (a journal this process may not roll back,
  // a file replaced under it) would throw out of here.
  DropGuard();
  FGuardedReads = false;
  // The table data objects go while the page manager they use is there.
  while (!FTableDataList.empty()) FreeTableData(FTableDataList.front().get());
  CloseQuietly();
}

// --- Opening and closing -----------------------------------------------------

void TZIXDiskDatabaseData::OpenDatabase(TZIXBaseSession& session, bool exclusive, bool& repairNeeded) {
  TZIXDatabaseLockHold hold(*this);
  try {
    OpenFiles(session, exclusive, repairNeeded);
  } catch (...) {
    CloseQuietly();
    throw;
  }
}

void TZIXDiskDatabaseData::OpenFiles(TZIXBaseSession& session, bool exclusive, bool& repairNeeded) {
  FDiskPageManager = std::make_unique<TZIXDiskPageManager>();
  FPageManager = FDiskPageManager.get();
  FMultiUser = session.FMultiUser;
  FDiskPageManager->SetExclusiveRequired(FExclusiveRequired);
  FDiskPageManager->OpenDatabase(Utf8ToWide(FDatabaseName), FPassword, FReadOnly, repairNeeded, exclusive,
                                 FMultiUser);
  FDiskPageManager->FreeSpaceManager()->SetSuppressDBHeaderErrors(FSuppressDBHeaderErrors);
  FPassword = FDiskPageManager->Password();
  FPageSize = FDiskPageManager->PageSize();
  FPageCountInExtent = FDiskPageManager->DBHeader().PageCountInExtent;
  // Until the claim is known, another process may be writing the file.
  if (!FMultiUser) BeginGuardedRead();
  FSystemDir = std::make_unique<TZIXSystemDirectory>(*FDiskPageManager);
  FSystemDir->LoadDirectory();
  FActiveSessionsFile = std::make_unique<TZIXActiveSessionsFile>(*FDiskPageManager);
  FActiveSessionsFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftActiveSessionsList));
  FMaxSessionCount = uint32_t(FActiveSessionsFile->MaxSessionCount());
  FTableListFile = std::make_unique<TZIXTableListFile>(*FDiskPageManager);
  FTableListFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftTablesList));
  FTableListState = FDiskPageManager->ReadStoredState(false).State;
  FTableListFile->Load();
  EndOutermostHold();
  FTableLockManager = std::make_unique<TZIXDatabaseTableLockManager>(int32_t(FMaxSessionCount), FDiskPageManager.get());
}

void TZIXDiskDatabaseData::CloseDatabase() {
  TZIXDatabaseLockHold hold(*this);
  if (!FDiskPageManager) return;
  // Nothing is freed while something would be lost with it.
  if (FTableLockManager) FTableLockManager->Close();
  FDiskPageManager->CheckAllChangesApplied();
  // The table data objects read their files and pages while they go.
  while (!FTableDataList.empty()) FreeTableData(FTableDataList.front().get());
  ForgetTableFiles();
  FStructureChangingSessions.clear();
  FTableListFile.reset();
  FActiveSessionsFile.reset();
  FSystemDir.reset();
  FTableLockManager.reset();
  DropGuard();
  FGuardedReads = false;
  FDiskPageManager->CloseDatabase();
  FPageManager = nullptr;
  FDiskPageManager.reset();
}

void TZIXDiskDatabaseData::CloseQuietly() noexcept {
  DropGuard();
  FGuardedReads = false;
  ForgetTableFiles();
  FStructureChangingSessions.clear();
  FTableListFile.reset();
  FActiveSessionsFile.reset();
  FSystemDir.reset();
  FTableLockManager.reset();
  FPageManager = nullptr;
  // The page manager's destructor closes the file whatever it holds.
  FDiskPageManager.reset();
}

void TZIXDiskDatabaseData::CreateDatabase() {
  TZIXDatabaseLockHold hold(*this);
  FDiskPageManager = std::make_unique<TZIXDiskPageManager>();
  FPageManager = FDiskPageManager.get();
  try {
    FDiskPageManager->CreateAndOpenDatabase(Utf8ToWide(FDatabaseName), FPassword, uint16_t(FPageSize),
                                            uint16_t(FPageCountInExtent));
    TZIXSystemDirectory directory(*FDiskPageManager);
    TZIXActiveSessionsFile sessions(*FDiskPageManager);
    TZIXTableListFile tables(*FDiskPageManager);
    directory.CreateDirectory();
    directory.CreateFile(dbftActiveSessionsList, sessions.CreateFile(int32_t(FMaxSessionCount)));
    directory.CreateFile(dbftTablesList, tables.CreateFile());
    directory.SaveDirectory();
    // A new file has nothing a journal could give back, and a journal left
    // by a crash here would outlive the file's creator: the first commit is
    // written without one, and the header says the file is whole only once
    // every page of it is on the disk.
    FDiskPageManager->BeginUnjournaledBuild();
    FDiskPageManager->ApplyChanges(InternalSessionID);
    FDiskPageManager->SealUnjournaledBuild();
    FDiskPageManager->CloseDatabase();
  } catch (...) {
    CloseQuietly();
    throw;
  }
  FPageManager = nullptr;
  FDiskPageManager.reset();
}

// --- Guarded reads -----------------------------------------------------------

void TZIXDiskDatabaseData::BeginGuardedRead() {
  if (FGuardHeld) return;
  const bool moved = FDiskPageManager->BeginGuardedRead();
  FGuardHeld = true;
  if (!moved) return;
  ++FGuardedMoves;
  for (const auto& tableData : FTableDataList) {
    tableData->FCountersStale = true;
    if (auto* disk = dynamic_cast<TZIXDiskTableData*>(tableData.get())) disk->NoteOtherProcessCommit();
  }
}

void TZIXDiskDatabaseData::BeginOutermostHold() {
  if (FGuardedReads && FDiskPageManager) BeginGuardedRead();
}

void TZIXDiskDatabaseData::EndOutermostHold() noexcept {
  // A statement under way keeps the byte to its end.
  if (FStatementGuards > 0) return;
  DropGuard();
}

void TZIXDiskDatabaseData::HoldGuardForStatement(int32_t& holds) {
  if (!FGuardedReads) return;
  // The hold takes the byte, when no other has it, before it is counted.
  TZIXDatabaseLockHold hold(*this);
  if (!FGuardHeld) return;
  ++FStatementGuards;
  ++holds;
}

void TZIXDiskDatabaseData::ReleaseGuardForStatement(int32_t& holds) noexcept {
  std::lock_guard<std::recursive_mutex> section(FCSect);
  if (holds == 0) return;
  --holds;
  // None left after a close dropped the byte.
  if (FStatementGuards == 0) return;
  // Inside a hold of the database lock, its end gives the byte back.
  if (--FStatementGuards == 0 && FLockDepth == 0) DropGuard();
}

void TZIXDiskDatabaseData::DropGuard() noexcept {
  FStatementGuards = 0;
  if (!FGuardHeld) return;
  FGuardHeld = false;
  try {
    FDiskPageManager->EndGuardedRead();
  } catch (...) {
    // A lock the file object could not give back marks it: its next lock
    // call raises.
  }
}

// --- Sessions ----------------------------------------------------------------

void TZIXDiskDatabaseData::ConnectSession(TZIXBaseSession& session) {
  TZIXDatabaseLockHold hold(*this);
  try {
    Connect(session);
  } catch (...) {
    // A first connection that failed leaves no file open behind it.
    if (FSessionList.empty()) CloseQuietly();
    throw;
  }
}

void TZIXDiskDatabaseData::Connect(TZIXBaseSession& session) {
  if (!FDiskPageManager) {
    bool repairNeeded = false;
    OpenDatabase(session, session.FExclusive, repairNeeded);
    session.FRepairNeeded = repairNeeded;
    session.FMultiUser = FMultiUser;
  }
  if (session.FMultiUser != FMultiUser)
    throw EZIXException(20235, "Cannot open database in multi-user and signle-user mode at the same time");
  if (FMultiUser) {
    session.FSessionID = FActiveSessionsFile->MultiUserConnect();
  } else {
    session.FSessionID = 0;
    if (!FSingleUserConnected) {
      FSingleUserConnected = FActiveSessionsFile->SingleUserConnect();
      // Another process holds the claim: this one may only read, and
      // reads guarded from the next hold of the database lock on.
      if (!FSingleUserConnected) {
        FReadOnly = true;
        FGuardedReads = true;
      }
    }
  }
  FSessionList.push_back(&session);
}

void TZIXDiskDatabaseData::DisconnectSession(TZIXBaseSession& session) {
  TZIXDatabaseLockHold hold(*this);
  if (!FSessionList.empty() && FActiveSessionsFile) {
    try {
      if (FMultiUser) {
        FActiveSessionsFile->MultiUserDisconnect(session.FSessionID);
      } else if (FSingleUserConnected && FSessionList.size() == 1) {
        FActiveSessionsFile->SingleUserDisconnect();
        FSingleUserConnected = false;
      }
    } catch (...) {
      if (!IsDesignMode()) throw;
    }
  }
  std::erase(FSessionList, &session);
  if (!FSessionList.empty()) return;
  if (session.FInTransaction) session.Rollback();
  CloseDatabase();
}

bool TZIXDiskDatabaseData::NoSessionsConnected() {
  int32_t count = 0;
  {
    TZIXDatabaseLockHold hold(*this);
    count = int32_t(FSessionList.size());
  }
  return count == 0;
}

// --- Tables ------------------------------------------------------------------

TZIXTableListFile& TZIXDiskDatabaseData::TableList(int32_t errorCode) {
  if (!FTableListFile) throw EZIXException(errorCode, "Pointer is nil");
  return *FTableListFile;
}

void TZIXDiskDatabaseData::GetTablesList(std::vector<std::string>& list) {
  TZIXDatabaseLockHold hold(*this);
  TableList(20129).GetTablesList(list);
}

bool TZIXDiskDatabaseData::TableExists(const std::string& tableName) {
  TZIXDatabaseLockHold hold(*this);
  std::vector<std::string> list;
  GetTablesList(list);
  return std::any_of(list.begin(), list.end(), [&](const std::string& name) { return SameName(name, tableName); });
}

TZIXTableData* TZIXDiskDatabaseData::FindTableData(TZIXCursor& cursor) {
  TZIXDatabaseLockHold hold(*this);
  for (const auto& tableData : FTableDataList) {
    if (!SameName(tableData->FTableName, cursor.FTableName)) continue;
    auto* disk = dynamic_cast<TZIXDiskTableData*>(tableData.get());
    // One that another process changed serves its cursors until they go;
    // a new open loads the table as it is stored now.
    if (disk == nullptr || disk->StillAsStored(cursor)) return tableData.get();
  }
  return nullptr;
}

TZIXTableData* TZIXDiskDatabaseData::CreateTableData(TZIXCursor& cursor) {
  TZIXDatabaseLockHold hold(*this);
  auto tableData = std::make_unique<TZIXDiskTableData>(*this);
  tableData->FTableName = cursor.FTableName;
  return AddTableData(std::move(tableData));
}

void TZIXDiskDatabaseData::AddTable(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                                    int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo) {
  TZIXDatabaseLockHold hold(*this);
  TZIXTableListFile& tables = TableList(20129);
  NoteStructureChange(InternalSessionID);
  tables.AddTable(tableID, tableName, metadataFilePageNo, mostUpdatedFilePageNo, locksFilePageNo);
  tables.Save();
}

void TZIXDiskDatabaseData::OpenTable(const std::string& tableName, int32_t& tableID, int32_t& metadataFilePageNo,
                                     int32_t& mostUpdatedFilePageNo, int32_t& locksFilePageNo) {
  TZIXDatabaseLockHold hold(*this);
  TableList(20129).OpenTable(tableName, tableID, metadataFilePageNo, mostUpdatedFilePageNo, locksFilePageNo);
}

void TZIXDiskDatabaseData::RemoveTable(const std::string& tableName) {
  TZIXDatabaseLockHold hold(*this);
  TZIXTableListFile& tables = TableList(20130);
  NoteStructureChange(InternalSessionID);
  tables.RemoveTable(tableName);
  tables.Save();
}

void TZIXDiskDatabaseData::RenameTable(const std::string& tableName, const std::string& newTableName) {
  TZIXDatabaseLockHold hold(*this);
  TZIXTableListFile& tables = TableList(20131);
  NoteStructureChange(InternalSessionID);
  tables.RenameTable(tableName, newTableName);
  tables.Save();
}

// --- Kept table files ----------------------------------------------------------

const TZIXTableFiles* TZIXDiskDatabaseData::PeekKeptTableFiles(const std::string& tableName) {
  TZIXDatabaseLockHold hold(*this);
  if (!FDiskPageManager || FKeptTableFiles.empty() || StructureChangePending()) return nullptr;
  auto kept = std::find_if(FKeptTableFiles.begin(), FKeptTableFiles.end(),
                           [&](const TKeptTableFiles& entry) { return SameTableName(entry.TableName, tableName); });
  return kept != FKeptTableFiles.end() ? &kept->Files : nullptr;
}

const TZIXTableFiles* TZIXDiskDatabaseData::KeptTableFiles(const std::string& tableName,
                                                           std::optional<int32_t> stateUnderLock) {
  TZIXDatabaseLockHold hold(*this);
  if (!FDiskPageManager || FKeptTableFiles.empty() || StructureChangePending()) return nullptr;
  auto kept = std::find_if(FKeptTableFiles.begin(), FKeptTableFiles.end(),
                           [&](const TKeptTableFiles& entry) { return SameTableName(entry.TableName, tableName); });
  if (kept == FKeptTableFiles.end()) return nullptr;
  // A State read under the header byte is one no commit was writing.
  const TZIXStoredState now =
      stateUnderLock ? TZIXStoredState{*stateUnderLock, true} : FDiskPageManager->ReadStoredState(false);
  if (!now.Settled || !FDiskPageManager->OnlyOwnCommitsBetween(kept->State, now.State)) {
    // Another process committed: what it changed is not known here.
    ForgetTableFiles();
    return nullptr;
  }
  kept->State = now.State;
  return &kept->Files;
}

TZIXStoredState TZIXDiskDatabaseData::BeginTableFilesRead() {
  TZIXDatabaseLockHold hold(*this);
  const TZIXStoredState now = FDiskPageManager->ReadStoredState(false);
  // Another process may have added, dropped or renamed tables: its
  // entries name other pages now.
  if (!FDiskPageManager->OnlyOwnCommitsBetween(FTableListState, now.State)) {
    TableList(20129).Load();
    FTableListState = now.State;
  }
  return now;
}

void TZIXDiskDatabaseData::KeepTableFiles(const std::string& tableName, TZIXTableFiles files,
                                          const TZIXStoredState& before) {
  TZIXDatabaseLockHold hold(*this);
  if (!before.Settled || StructureChangePending()) return;
  const TZIXStoredState after = FDiskPageManager->ReadStoredState(true);
  if (!after.Settled || after.State != before.State) return;
  std::erase_if(FKeptTableFiles,
                [&](const TKeptTableFiles& entry) { return SameTableName(entry.TableName, tableName); });
  FKeptTableFiles.push_back({tableName, before.State, std::move(files)});
}

// --- What the process keeps between statements -------------------------------

std::optional<int32_t> TZIXDiskDatabaseData::KeepingState() {
  TZIXDatabaseLockHold hold(*this);
  if (!FDiskPageManager || FMultiUser || !FSingleUserConnected) return std::nullopt;
  const TZIXStoredState now = FDiskPageManager->ReadStoredState(false);
  if (!now.Settled) return std::nullopt;
  return now.State;
}

bool TZIXDiskDatabaseData::KeptStateHolds(int32_t& state) {
  TZIXDatabaseLockHold hold(*this);
  if (!FDiskPageManager || FMultiUser || !FSingleUserConnected) return false;
  const TZIXStoredState now = FDiskPageManager->ReadStoredState(false);
  if (!now.Settled || !FDiskPageManager->OnlyOwnCommitsBetween(state, now.State)) return false;
  state = now.State;
  return true;
}

void TZIXDiskDatabaseData::NoteStructureChange(int32_t sessionID) {
  TZIXDatabaseLockHold hold(*this);
  ForgetTableFiles();
  if (std::find(FStructureChangingSessions.begin(), FStructureChangingSessions.end(), sessionID) ==
      FStructureChangingSessions.end())
    FStructureChangingSessions.push_back(sessionID);
}

void TZIXDiskDatabaseData::ForgetTableFiles() { FKeptTableFiles.clear(); }

bool TZIXDiskDatabaseData::StructureChangePending() {
  // A session without uncommitted pages has committed its change, or lost it.
  std::erase_if(FStructureChangingSessions, [this](int32_t sessionID) { return !HasChanges(sessionID); });
  return !FStructureChangingSessions.empty();
}

void TZIXDiskDatabaseData::LockTables() {
  if (!FDiskPageManager) throw EZIXException(20210, "Database tables are locked");
  // A guarded reader changes no set of tables, and its statement holds
  // the header byte shared: a wait here for the writer's tables byte,
  // which that writer keeps until its commit has the header byte, would
  // hold both up until one of them gave up.
  if (FGuardedReads)
    throw EZIXException(ZIXReadOnlyDatabaseError, "Cannot change the database. Another process writes it");
  if (!TryUsingTimeOut([this] { return FDiskPageManager->LockTables(); }, LockTablesBudget.Tries,
                       LockTablesBudget.Delay))
    throw EZIXException(20210, "Database tables are locked");
}

void TZIXDiskDatabaseData::UnlockTables() {
  if (!FDiskPageManager || !FDiskPageManager->UnlockTables())
    throw EZIXException(20211, "Cannot unlock database tables");
}

// --- Transactions ------------------------------------------------------------

int32_t TZIXDiskDatabaseData::GetNewObjectId() {
  TZIXDatabaseLockHold hold(*this);
  if (!FDiskPageManager) throw EZIXException(30399, "Pointer is nil");
  return FDiskPageManager->GetNextObjectID();
}

void TZIXDiskDatabaseData::Commit(int32_t sessionID, bool doFlushBuffers) {
  TZIXDatabaseLockHold hold(*this);
  if (!FDiskPageManager) return;
  try {
    if (FReadOnly && HasChanges(sessionID))
      throw EZIXException(ZIXReadOnlyDatabaseError, "Cannot commit changes. Database is read-only");
    if (FMultiUser && !FTableLockManager->AddRWLocksBeforeCommit(sessionID))
      throw EZIXException(20233, "Cannot commit changes. Locks of modified tables failed");
    TZIXDatabaseData::Commit(sessionID, doFlushBuffers);
  } catch (const EZIXException& error) {
    RollbackAfterFailedCommit(sessionID);
    EZIXException rolledBack = error;
    rolledBack.SetMessage("The transaction was rolled back: " + error.Message());
    throw rolledBack;
  } catch (...) {
    RollbackAfterFailedCommit(sessionID);
    throw;
  }
  // The commit has happened: its locks go whatever the flush answers.
  struct TClearLocks {
    TZIXDiskDatabaseData& Owner;
    int32_t SessionID;
    ~TClearLocks() {
      if (!Owner.FMultiUser) return;
      try {
        Owner.FTableLockManager->ClearTransactionLocks(SessionID);
      } catch (...) {
        // The flush's error, if any, is the one to report.
      }
    }
  } clear{*this, sessionID};
  if (doFlushBuffers) FlushBuffers();
}

bool TZIXDiskDatabaseData::HasChanges(int32_t sessionID) const {
  const TZIXSessionPageInfo* pages = FDiskPageManager->SessionPages(sessionID);
  return pages && pages->HasChanges();
}

void TZIXDiskDatabaseData::RollbackAfterFailedCommit(int32_t sessionID) noexcept {
  try {
    Rollback(sessionID);
  } catch (...) {
    // The commit's error is the one the caller needs.
  }
  // The transaction is over: a later Commit of these sessions finds none
  // instead of committing nothing with success.
  for (TZIXBaseSession* session : FSessionList)
    if (session->FSessionID == sessionID) session->FInTransaction = false;
}

void TZIXDiskDatabaseData::Rollback(int32_t sessionID) {
  TZIXDatabaseLockHold hold(*this);
  if (FMultiUser && FTableLockManager) FTableLockManager->ClearTransactionLocks(sessionID);
  ForgetTableFiles();
  TZIXDatabaseData::Rollback(sessionID);
}

void TZIXDiskDatabaseData::FlushBuffers() {
  if (FDiskPageManager) FDiskPageManager->DatabaseFile().FlushFileBuffers();
}

void TZIXDiskDatabaseData::TruncateDatabase() {
  if (FDiskPageManager) FDiskPageManager->TruncateDatabase();
}

int32_t TZIXDiskDatabaseData::GetDBFileConnectionsCount() {
  return FActiveSessionsFile ? FActiveSessionsFile->GetDBFileConnectionsCount() : 0;
}

bool TZIXDiskDatabaseData::Encrypted() const { return FDiskPageManager && FDiskPageManager->Encrypted(); }

bool TZIXDiskDatabaseData::SuppressDBHeaderErrors() const {
  if (FDiskPageManager) return FDiskPageManager->FreeSpaceManager()->SuppressDBHeaderErrors();
  return FSuppressDBHeaderErrors;
}

void TZIXDiskDatabaseData::SetSuppressDBHeaderErrors(bool value) {
  FSuppressDBHeaderErrors = value;
  if (FDiskPageManager) FDiskPageManager->FreeSpaceManager()->SetSuppressDBHeaderErrors(value);
}
