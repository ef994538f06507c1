/*
 * Connects a local session to the one shared database data object in DBDataList that serves its
 * file or built-in database, doing all finding, making and freeing under the DBDataList lock.
 * Connect finds or makes the object, joins the session to it, and only then sets FDatabaseData,
 * which alone decides GetConnected. It then adopts the object's read-only flag, password and page
 * settings, leaving again when the password check fails. Disconnect rolls back any open
 * transaction, leaves the object and frees it when it is a disk object with no session left.
 * CreateDatabase makes a disk object only to create the file and removes it again.
 */
#include "engine/dataset/ZIXLocalEngine.h"

#include <mutex>

#include "engine/dataset/ZIXIdleTables.h"
#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/storage/pages/ZIXDatabaseData.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/tables/ZIXMemoryTables.h"
#include "engine/storage/tables/ZIXTemporaryTables.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Paths.h"

namespace {

// Holds the DBDataList lock for a scope.
class TDBDataListHold {
 public:
  // Holds nest on one thread: SetConnected, FindOrCreateDatabaseData and FindDatabaseData each
  // take one while a caller's may already be held.
  TDBDataListHold() { DBDataList().Lock(); }
  TDBDataListHold(const TDBDataListHold&) = delete;
  TDBDataListHold& operator=(const TDBDataListHold&) = delete;
  ~TDBDataListHold() { DBDataList().Unlock(); }
};

// Compared exactly, so "memory" or "Temp" name ordinary database files.
bool IsBuiltInName(const std::string& name) {
  return name == ZIXMemoryDatabaseName || name == ZIXTemporaryDatabaseName;
}

}  // namespace

bool DoUniqueAndPrimaryKeysCheckOnUpdate = true;

std::unique_ptr<TZIXDatabaseData> CreateMemoryDatabaseData() {
  return std::make_unique<TZIXMemoryDatabaseData>();
}

std::unique_ptr<TZIXDatabaseData> CreateTemporaryDatabaseData() {
  return std::make_unique<TZIXTemporaryDatabaseData>();
}

// An exception leaving a destructor would end the program, so a failed disconnect is dropped here.
TZIXLocalSession::~TZIXLocalSession() {
  try {
    SetConnected(false);
  } catch (...) {
  }
}

// Two spellings of one file path give the same key, so their sessions meet at one object.
std::string TZIXLocalSession::DatabaseKey() const {
  if (IsBuiltInName(FDatabaseName)) return FDatabaseName;
  return CanonicalPath(FDatabaseFileName);
}

bool TZIXLocalSession::IsAppropriateDatabaseData(const TZIXDatabaseData& data) const {
  // Built-in objects match on name alone, for every session; a disk object must carry this
  // session's key and a session name equal under SameName.
  if (IsBuiltInName(FDatabaseName)) return data.FDatabaseName == FDatabaseName;
  return !IsBuiltInName(data.FDatabaseName) && data.FDatabaseName == DatabaseKey() &&
         SameName(data.FSessionName, FSessionName);
}

TZIXDatabaseData* TZIXLocalSession::FindDatabaseData() {
  TDBDataListHold hold;
  // Built-in objects are looked up with an empty session name, as they are shared by all sessions;
  // the found object is checked again before use.
  TZIXDatabaseData* data = DBDataList().Find(DatabaseKey(), IsBuiltInName(FDatabaseName) ? "" : FSessionName);
  if (data && IsAppropriateDatabaseData(*data)) return data;
  return nullptr;
}

// Callers hold the DBDataList lock; the list takes ownership, and the returned pointer stays valid
// while the object is in it.
TZIXDatabaseData* TZIXLocalSession::CreateDatabaseData() {
  auto data = std::make_unique<TZIXDiskDatabaseData>();
  data->FDatabaseName = DatabaseKey();
  data->FReadOnly = FReadOnly;
  data->SetMaxSessionCount(uint32_t(FMaxSessionCount));
  data->Password() = FPassword;
  data->SetPageSize(uint32_t(FPageSize));
  data->SetPageCountInExtent(uint32_t(FPageCountInExtent));
  data->SetExclusiveRequired(FExclusiveRequired);
  data->FSessionName = FSessionName;
  return DBDataList().Add(std::move(data));
}

TZIXDatabaseData* TZIXLocalSession::FindOrCreateDatabaseData() {
  TDBDataListHold hold;
  if (TZIXDatabaseData* data = FindDatabaseData()) return data;
  // Built-in objects are added only by engine start-up, so a missing one means the engine has not
  // started.
  if (IsBuiltInName(FDatabaseName)) throw EZIXException(20007, "Database Engine is not initialized");
  return CreateDatabaseData();
}

void TZIXLocalSession::FreeIfUnused(TZIXDatabaseData* data) {
  // Built-in objects are never freed here, nor a disk object that still has a session.
  if (!dynamic_cast<TZIXDiskDatabaseData*>(data) || !data->NoSessionsConnected()) return;
  std::unique_ptr<TZIXDatabaseData> owned = DBDataList().Extract(data);
  TZIXDatabaseData::FreeIfNoSessionsConnected(owned);
}

void TZIXLocalSession::SetConnected(bool value) {
  // The early return also ensures Disconnect runs only while FDatabaseData is set.
  if (value == GetConnected()) return;
  TDBDataListHold hold;
  if (value) Connect();
  else Disconnect();
}

void TZIXLocalSession::Connect() {
  // Whoever opens a database gets indexes filled through local cursors;
  // the hook lives in the cursor's object file, which this call links in.
  InstallLocalTableCursorOpener();
  TZIXDatabaseData* data = FindOrCreateDatabaseData();
  try {
    data->ConnectSession(*this);
  } catch (...) {
    // The first connection failed before the session joined: the object
    // serves nobody and goes.
    FreeIfUnused(data);
    throw;
  }
  // Set only after the join succeeded, so a failed connect leaves the session disconnected.
  FDatabaseData = data;
  // The object may already be open for another session, so its flag decides, not the one this
  // session asked for.
  FReadOnly = data->ReadOnly();
  try {
    CheckPasswordOfOpenDatabase();
  } catch (...) {
    // Leaves again after joining, which may also free the object.
    Disconnect();
    throw;
  }
}

void TZIXLocalSession::CheckPasswordOfOpenDatabase() {
  auto* disk = dynamic_cast<TZIXDiskDatabaseData*>(FDatabaseData);
  if (!disk) return;
  const TZIXPassword& filePassword = disk->Password();
  // Checked only for an encrypted file with a non-empty stored password; otherwise any password is
  // accepted and replaced by the file's at the next line.
  if (disk->Encrypted() && !filePassword.Password.empty() && filePassword.Password != FPassword.Password)
    throw EZIXException(20298, "Database password is invalid.");
  // From here the session's settings describe the open file rather than what it requested.
  FPassword = filePassword;
  FPageSize = int32_t(disk->PageSize());
  FPageCountInExtent = int32_t(disk->PageCountInExtent());
  FMaxSessionCount = int32_t(disk->MaxSessionCount());
}

void TZIXLocalSession::Disconnect() {
  TZIXDatabaseData* data = FDatabaseData;
  // Changes of this session never stay behind in the shared cache, where
  // they would block the file's close or ride along with another commit.
  if (FInTransaction) Rollback();
  data->DisconnectSession(*this);
  FDatabaseData = nullptr;
  FreeIfUnused(data);
}

TZIXDatabaseData& TZIXLocalSession::ConnectedData() {
  // A database data object that no session has connected has no file open.
  if (!FDatabaseData) throw EZIXException(10458, "Nil pointer occured");
  return *FDatabaseData;
}

bool TZIXLocalSession::GetSuppressDBHeaderErrors() {
  auto* disk = dynamic_cast<TZIXDiskDatabaseData*>(FDatabaseData);
  return disk && disk->SuppressDBHeaderErrors();
}

void TZIXLocalSession::SetSuppressDBHeaderErrors(bool value) {
  if (auto* disk = dynamic_cast<TZIXDiskDatabaseData*>(FDatabaseData)) disk->SetSuppressDBHeaderErrors(value);
}

void TZIXLocalSession::CreateDatabase() {
  TDBDataListHold hold;
  // Any object for this key and session, including one another component has open, blocks
  // creation.
  if (FindDatabaseData()) throw EZIXException(20092, "Cannot create database. Database is already open");
  TZIXDatabaseData* data = CreateDatabaseData();
  std::unique_ptr<TZIXDatabaseData> owned;
  try {
    // On either path the object is extracted and destroyed when owned leaves scope, so no object
    // for the new file remains and a later Connect makes a fresh one.
    data->CreateDatabase();
  } catch (...) {
    owned = DBDataList().Extract(data);
    throw;
  }
  owned = DBDataList().Extract(data);
}

void TZIXLocalSession::GetTablesList(std::vector<std::string>& list) {
  TDBDataListHold hold;
  ConnectedData().GetTablesList(list);
}

bool TZIXLocalSession::TableExists(const std::string& tableName) {
  TDBDataListHold hold;
  return ConnectedData().TableExists(tableName);
}

void TZIXLocalSession::Commit(bool doFlushBuffers) {
  // Needs both an open transaction and a connection.
  if (!FInTransaction || !FDatabaseData)
    throw EZIXException(20229, "Database is not within a transaction. Cannot perform operation");
  // Tables kept open under this transaction's locks close before those
  // locks go (ZIXIdleTables.h).
  if (FMultiUser) ReleaseIdleTables();
  // A failed commit has rolled the session back: the transaction is over
  // either way.
  try {
    FDatabaseData->Commit(FSessionID, doFlushBuffers);
  } catch (...) {
    // Cleared here too, so the next StartTransaction does not meet a stale flag.
    FInTransaction = false;
    throw;
  }
  FInTransaction = false;
}

void TZIXLocalSession::Rollback() {
  if (!FInTransaction || !FDatabaseData)
    throw EZIXException(20229, "Database is not within a transaction. Cannot perform operation");
  // Same order as Commit: idle tables close before the rollback drops the locks.
  if (FMultiUser) ReleaseIdleTables();
  FDatabaseData->Rollback(FSessionID);
  FInTransaction = false;
}

void TZIXLocalSession::FlushBuffers() {
  // Does nothing when disconnected.
  if (FDatabaseData) FDatabaseData->FlushBuffers();
}

void TZIXLocalSession::TruncateDatabase() {
  // Only disk databases are truncated; built-in ones are left alone.
  if (auto* disk = dynamic_cast<TZIXDiskDatabaseData*>(FDatabaseData)) disk->TruncateDatabase();
}

int32_t TZIXLocalSession::GetDBFileConnectionsCount() {
  auto* disk = dynamic_cast<TZIXDiskDatabaseData*>(FDatabaseData);
  // Zero when disconnected or on a built-in database.
  return disk ? disk->GetDBFileConnectionsCount() : 0;
}
