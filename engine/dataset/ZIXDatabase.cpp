/*
 * Implements the database component: it ties itself to a session, opens by building a local
 * session handle from its properties, and closes by disconnecting its datasets and then dropping
 * or releasing the handle. Open runs the name and session checks. It then either borrows a shared
 * handle from the session or, under the session lock, connects its own handle and copies the
 * values the handle ended with back into the properties. ConnectWithPasswordRetries builds and
 * connects a handle, retries after a wrong password and offers repair or conversion. The file
 * operations require a closed database, and transactions forward to the open handle.
 */
#include "engine/dataset/ZIXDatabase.h"

#include <algorithm>
#include <cerrno>

#include "engine/dataset/ZIXDlgWait.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXPasswordDialog.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "platform/db/Application.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/DatabaseError.h"
#include "platform/os/File.h"
#include "platform/os/OSError.h"
#include "platform/os/Paths.h"
#include "platform/os/Text.h"

namespace {

// MakeExecutableDatabase copies in pieces of this size.
constexpr int64_t CopyChunkSize = 1 << 20;

// The storage reports a wrong password only through this native code; any other EZIXException is
// never retried.
bool IsWrongPassword(const EZIXException& error) { return error.NativeError == ZIXErrWrongPassword; }

// The format version in the header of the file a session is connected to;
// the current version for a database that is no file.
double FileFormatVersion(TZIXLocalSession& handle) {
  // Only disk data has a header, so a database in memory, or one without a page manager, compares
  // as ZIXDBVersion.
  auto* disk = dynamic_cast<TZIXDiskDatabaseData*>(handle.DatabaseData());
  if (!disk || !disk->DiskPageManager()) return ZIXDBVersion;
  return disk->DiskPageManager()->DBHeader().Version;
}

}  // namespace

TZIXDatabase::TZIXDatabase(TComponent* owner) {
  auto* session = dynamic_cast<TZIXSession*>(owner);
  // A non-session or null owner makes the dynamic_cast null, so the default session is taken; if
  // that is null too, CheckSessionName can attach one later by name.
  FSession = session ? session : ZIXDefaultSession();
  if (FSession) {
    FSessionName = FSession->SessionName();
    FSession->AddDatabase(this);
  }
  if (!IsDesignMode() && owner && owner->HasState(csDesigning)) SetDesignMode(true);
}

TZIXDatabase::~TZIXDatabase() {
  Destroying();
  // Errors from Close are swallowed because a destructor must not throw.
  try {
    Close();
  } catch (...) {
  }
  // After shutdown the session list, and every session of it, is gone.
  if (FSession && !ZIXEngineShutDown() && Sessions()) FSession->RemoveDatabase(this);
}

void TZIXDatabase::SessionFreed(TZIXSession* session) {
  // Only the session this database points to matters; clearing FSession afterwards stops the
  // destructor from calling RemoveDatabase on the freed session.
  if (FSession != session) return;
  try {
    Close();
  } catch (...) {
  }
  FSession = nullptr;
  FSessionName.clear();
}

// --- Checks ------------------------------------------------------------------

void TZIXDatabase::CheckDatabaseName() {
  // A temporary database may stay nameless.
  if (FDatabaseName.empty() && !FTemporary) DatabaseError("Database name missing", this);
}

void TZIXDatabase::CheckActive() {
  if (!FHandle) DatabaseError("Cannot perform this operation on a closed database", this);
}

void TZIXDatabase::CheckInactive() {
  if (!FHandle) return;
  // In design mode a property change closes the open database instead of failing.
  if (HasState(csDesigning)) Close();
  else DatabaseError("Cannot perform this operation on an open database", this);
}

void TZIXDatabase::CheckConnected() {
  // Unlike CheckInactive, this never closes, even in design mode.
  if (FHandle) DatabaseError("Cannot perform this operation on an open database", this);
}

void TZIXDatabase::CheckSessionName(bool required) {
  TZIXSessionList* list = Sessions();
  if (!list) DatabaseError("Database Engine is not initialized", this);
  // With required the lookup goes through List; otherwise FindSession is used, and a session that
  // is not found leaves the current one in place.
  TZIXSession* session = required ? list->List(FSessionName) : list->FindSession(FSessionName);
  if (session && session != FSession) {
    if (FSession) FSession->RemoveDatabase(this);
    FSession = session;
    FSession->AddDatabase(this);
    try {
      // The name is re-checked against the new session's databases; on a clash it is cleared so
      // the component never holds a duplicate, and the error passes on.
      ValidateName(FDatabaseName);
    } catch (...) {
      FDatabaseName.clear();
      throw;
    }
  }
  if (required && FSession) FSession->SetActive(true);
}

void TZIXDatabase::ValidateName(const std::string& name) {
  if (name.empty() || !FSession) return;
  TZIXSessionLockHold hold(*FSession);
  TZIXDatabase* other = FSession->FindDatabase(name);
  // The same name is allowed when both databases share handles; otherwise only an idle temporary
  // one gives way. Example: a temporary "DB1" with FRefCount 0 is freed, but with FRefCount 1 it
  // raises the duplicate error.
  if (!other || other == this || (other->FHandleShared && FHandleShared)) return;
  if (!other->FTemporary || other->FRefCount != 0) DatabaseErrorFmt("Duplicate database name '%s'", {name}, this);
  FSession->FreeTemporaryDatabase(other);
}

// --- Properties --------------------------------------------------------------

void TZIXDatabase::SetDatabaseName(const std::string& value) {
  if (value == FDatabaseName) return;
  CheckInactive();
  // Validation comes before the assignment, so a rejected name leaves the old one in place.
  ValidateName(value);
  FDatabaseName = value;
}

void TZIXDatabase::SetDatabaseFileName(const std::string& value) {
  if (value == FDatabaseFileName) return;
  // Unlike the other setters, this closes an open database even outside design mode.
  Close();
  FDatabaseFileName = value;
}

void TZIXDatabase::SetSessionName(const std::string& value) {
  CheckInactive();
  if (value == FSessionName) return;
  FSessionName = value;
  if (!HasState(csDestroying)) CheckSessionName(false);
}

void TZIXDatabase::SetKeepConnection(bool value) {
  if (value == FKeepConnection) return;
  FKeepConnection = value;
  // Turning KeepConnection off closes at once only when no reference is held.
  if (!value && FRefCount == 0) Close();
}

void TZIXDatabase::SetConnected(bool value) {
  if (value == Connected()) return;
  if (value) Open();
  else Close();
}

void TZIXDatabase::SetHandle(TZIXBaseSession* value) {
  Close();
  if (!value) return;
  CheckDatabaseName();
  CheckSessionName(true);
  // Only a handle made for this database's own session is accepted.
  if (value->FSessionHandle != FSession->Handle())
    DatabaseError("Database handle owned by a different session", this);
  FHandle = value;
  // The flag makes Close forget this handle rather than destroy it.
  FAcquiredHandle = true;
  FSession->DBNotification(dbOpen, this);
}

void TZIXDatabase::RemoveDataSet(TZIXDatabaseClient* dataSet) { std::erase(FDataSets, dataSet); }

bool TZIXDatabase::Exists() { return FileSystem().FileExists(NativePath(FDatabaseFileName)); }

bool TZIXDatabase::InTransaction() const { return FHandle && FHandle->FInTransaction; }

// --- The handle --------------------------------------------------------------

void TZIXDatabase::CreateHandle() {
  auto handle = std::make_unique<TZIXLocalSession>();
  handle->FDatabaseName = FDatabaseName;
  handle->FDatabaseFileName = FDatabaseFileName;
  // The one conversion of the password to 8-bit text happens here.
  handle->GetPassword().Password = WideToAnsi(FPassword);
  handle->GetPassword().CryptoAlgorithm = FCryptoAlgorithm;
  handle->FPageSize = FPageSize;
  handle->FPageCountInExtent = FPageCountInExtent;
  handle->FMaxSessionCount = FMaxConnections;
  handle->FReadOnly = FReadOnly;
  handle->FExclusive = FExclusive;
  handle->FExclusiveRequired = FExclusiveRequired;
  handle->FMultiUser = FMultiUser;
  handle->FSessionHandle = FSession ? FSession->Handle() : nullptr;
  // The session name reaches the storage only for a multi-user database.
  if (FMultiUser) handle->FSessionName = FSessionName;
  // FHandle aliases the owned handle, and FAcquiredHandle false tells Close to destroy it.
  FAcquiredHandle = false;
  FOwnHandle = std::move(handle);
  FHandle = FOwnHandle.get();
}

void TZIXDatabase::DestroyHandle() noexcept {
  if (FOwnHandle) {
    // Disconnect errors are swallowed because this runs inside catch handlers and Close; the reset
    // always happens.
    try {
      FOwnHandle->SetConnected(false);
    } catch (...) {
    }
  }
  FOwnHandle.reset();
  FHandle = nullptr;
}

// --- Opening and closing -----------------------------------------------------

void TZIXDatabase::Open() {
  if (FHandle) return;
  CheckDatabaseName();
  CheckSessionName(true);
  if (FHandleShared) {
    // A shared handle found in the session is reused without taking the session lock, and it is
    // marked acquired so Close only forgets it.
    if (TZIXBaseSession* shared = FSession->FindDatabaseHandle(FDatabaseName)) {
      FHandle = shared;
      FAcquiredHandle = true;
      return;
    }
  }
  TZIXSessionLockHold hold(*FSession);
  OpenInSession();
}

void TZIXDatabase::OpenInSession() {
  // A temporary database skips the file check.
  if (!FTemporary && !Exists()) DatabaseErrorFmt("Database file '%s' does not exist", {FDatabaseFileName}, this);
  ConnectBesideCopies();
  // OpenInSession dereferences FOwnHandle, so ConnectBesideCopies must leave it connected. The
  // handle's final ReadOnly replaces the property, except in design mode, where the designer's
  // setting stays; the page and connection values follow the same way.
  if (!HasState(csDesigning)) FReadOnly = FOwnHandle->FReadOnly;
  if (!FOwnHandle->FReadOnly) RemoveCrashedCopy();
  FCryptoAlgorithm = FOwnHandle->GetPassword().CryptoAlgorithm;
  FPageSize = FOwnHandle->FPageSize;
  FPageCountInExtent = FOwnHandle->FPageCountInExtent;
  FMaxConnections = FOwnHandle->FMaxSessionCount;
  DropInterruptedRestructures();
  FSession->DBNotification(dbOpen, this);
}

void TZIXDatabase::ConnectWithPasswordRetries() {
  int32_t asked = 0;
  // Each attempt builds a fresh handle, so a password set by AskPassword takes effect. With
  // ZIXMaxPasswordPrompts at 3 there are at most four attempts, and the error from the fourth
  // wrong password passes on.
  for (;;) {
    CreateHandle();
    try {
      FOwnHandle->SetConnected(true);
      RepairIfNeeded();
      return;
    } catch (const EZIXException& error) {
      DestroyHandle();
      // A handler that keeps saying "go on" must not hold Open for ever.
      if (!IsWrongPassword(error) || asked >= ZIXMaxPasswordPrompts) throw;
      ++asked;
      // If the user declines, the storage's wrong-password error passes on.
      if (!AskPassword()) throw;
    } catch (...) {
      DestroyHandle();
      throw;
    }
  }
}

void TZIXDatabase::RepairIfNeeded() {
  // Repair is considered only when the storage flags it, and never in silent or design mode.
  if (!FOwnHandle->FRepairNeeded || FSilentMode || IsDesignMode()) return;
  bool doRepair = false;
  // Example: a header version of 2.5 (below 2.99) takes the conversion path, while 3.0 takes the
  // repair prompt.
  if (FileFormatVersion(*FOwnHandle) < ZIXConvertBelowVersion) DoOnNeedConvert(doRepair);
  else DoOnNeedRepair(doRepair);
  if (!doRepair) return;
  // The repair runs with no handle of ours open, and a fresh handle is connected afterwards. If
  // that connect fails, the caller's catch destroys the handle.
  DestroyHandle();
  RepairBeforeOpen();
  CreateHandle();
  FOwnHandle->SetConnected(true);
}

void TZIXDatabase::RepairBeforeOpen() {
  // The Open inside the repair must not ask again.
  const bool savedNoRequest = FNoRequestAutoRepair;
  FNoRequestAutoRepair = true;
  try {
    const std::string log = RepairDatabase();
    if (!log.empty()) Application().MessageDlg(AnsiToWide(log), mtWarning, {mbOK});
  } catch (const std::exception& error) {
    // The flag is restored before the std::exception is rewrapped as ZIXErrRepairOnOpen, keeping
    // its text.
    FNoRequestAutoRepair = savedNoRequest;
    throw EZIXException(ZIXErrRepairOnOpen,
                        "Cannot convert database to the new format. Please contact Zixoline support and "
                        "send them this message: %s",
                        {std::string(error.what())});
  }
  FNoRequestAutoRepair = savedNoRequest;
}

void TZIXDatabase::DoOnNeedRepair(bool& doRepair) {
  doRepair = false;
  // The order of precedence is: the suppressing flag, then the handler, then a yes/no box.
  if (FNoRequestAutoRepair) return;
  if (OnNeedRepair) {
    OnNeedRepair(*this, doRepair);
    return;
  }
  doRepair = Application().MessageDlg(u"Database file was not correctly closed last time. Do you want to repair it?",
                                      mtConfirmation, {mbYes, mbNo}) == mrYes;
}

void TZIXDatabase::DoOnNeedConvert(bool& doRepair) {
  doRepair = false;
  if (FNoRequestAutoRepair) return;
  // Conversion cannot be declined; the box only informs, and doRepair always ends true.
  Application().MessageDlg(
      u"Database file you are opening is of old format. It will be converted to the current Zixoline Database "
      u"format now. It is recommended to make a backup of the database before continuing.",
      mtInformation, {mbOK});
  doRepair = true;
}

bool TZIXDatabase::AskPassword() {
  // A handler decides even in silent mode; without one, silent mode gives up.
  if (OnPassword) {
    bool continueOpening = false;
    OnPassword(*this, continueOpening);
    return continueOpening;
  }
  if (FSilentMode) return false;
  // The dialog stores the typed password through the callback, and its result decides whether to
  // retry.
  return PasswordDialog([this](const std::u16string& typed) { FPassword = typed; }, u"");
}

void TZIXDatabase::Close() {
  if (!FHandle) return;
  // The session is notified before the datasets go, but not after engine shutdown.
  if (FSession && !ZIXEngineShutDown()) FSession->DBNotification(dbClose, this);
  CloseDataSets();
  if (FAcquiredHandle) {
    FHandle = nullptr;
    FAcquiredHandle = false;
  } else {
    DestroyHandle();
  }
  FHandle = nullptr;
  FRefCount = 0;
}

void TZIXDatabase::CloseDataSets() {
  for (;;) {
    // Queries are disconnected first, then the remaining datasets from the back. Each is also
    // erased explicitly, which guarantees the loop ends even if a dataset does not remove itself.
    auto query = std::find_if(FDataSets.begin(), FDataSets.end(), [](auto* d) { return d->IsQuery(); });
    if (query == FDataSets.end()) break;
    TZIXDatabaseClient* dataSet = *query;
    dataSet->DisconnectFromDatabase();
    RemoveDataSet(dataSet);
  }
  while (!FDataSets.empty()) {
    TZIXDatabaseClient* dataSet = FDataSets.back();
    dataSet->DisconnectFromDatabase();
    RemoveDataSet(dataSet);
  }
}

// --- Files -------------------------------------------------------------------

void TZIXDatabase::CreateDatabase() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  TZIXSessionLockHold hold(*FSession);
  CreateHandle();
  try {
    // The handle is used only to create the file; it is destroyed on both paths, so the database
    // stays closed.
    FOwnHandle->CreateDatabase();
  } catch (...) {
    DestroyHandle();
    throw;
  }
  DestroyHandle();
}

std::unique_ptr<TFile> TZIXDatabase::CheckFileNotInUse(const std::string& path) {
  try {
    return FileSystem().OpenFile(path, TFileAccess::ReadOnly, TFileShare::Exclusive);
  } catch (const EOSError& error) {
    // Only EBUSY becomes the "in use" error naming the component's file; any other OS error passes
    // on.
    if (error.ErrorCode() == EBUSY) DatabaseErrorFmt("Database file '%s' is in use", {FDatabaseFileName}, this);
    throw;
  }
}

void TZIXDatabase::DeleteDatabase() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  const std::string path = NativePath(FDatabaseFileName);
  TZIXSessionLockHold hold(*FSession);
  // A file that does not exist is not an error.
  if (!FileSystem().FileExists(path)) return;
  std::unique_ptr<TFile> held = CheckFileNotInUse(path);
  FileSystem().DeleteFile(path);
}

void TZIXDatabase::RenameDatabase(const std::string& newDatabaseFileName) {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  const std::string path = NativePath(FDatabaseFileName);
  TZIXSessionLockHold hold(*FSession);
  std::unique_ptr<TFile> held = CheckFileNotInUse(path);
  FileSystem().MoveFile(path, NativePath(newDatabaseFileName));
  // The property follows the file only after the move succeeds.
  FDatabaseFileName = newDatabaseFileName;
}

void TZIXDatabase::TruncateDatabase() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  Open();
  try {
    FOwnHandle->TruncateDatabase();
  } catch (...) {
    // The database is closed on both paths, returning it to the closed state that CheckConnected
    // required.
    Close();
    throw;
  }
  Close();
}

void TZIXDatabase::MakeExecutableDatabase(const std::string& exeStubFileName, const std::string& exeDbFileName) {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  // Opening and closing once rolls a left-over journal back, so that the
  // copy is a consistent database.
  Open();
  Close();
  const std::string outputPath = NativePath(exeDbFileName);
  std::unique_ptr<TFile> database =
      FileSystem().OpenFile(NativePath(FDatabaseFileName), TFileAccess::ReadOnly, TFileShare::DenyWrite);
  std::unique_ptr<TFile> stub = FileSystem().OpenFile(NativePath(exeStubFileName), TFileAccess::ReadOnly);
  std::unique_ptr<TFile> output = FileSystem().CreateFile(outputPath, false);
  try {
    std::vector<uint8_t> buffer(static_cast<size_t>(CopyChunkSize));
    int64_t written = 0;
    // The stub's bytes come first, then the database's. Example: a 300,000-byte stub and a 2.5 MiB
    // database give one stub chunk, then database chunks of 1 MiB, 1 MiB and 0.5 MiB written from
    // offset 300,000.
    for (TFile* source : {stub.get(), database.get()}) {
      const int64_t size = source->GetSize();
      for (int64_t offset = 0; offset < size; offset += CopyChunkSize) {
        const int64_t count = std::min(CopyChunkSize, size - offset);
        // A short read aborts the copy with 30449.
        if (source->Read(buffer.data(), count, offset) != count)
          throw EZIXException(30449, "Create database error: '%s'", {exeDbFileName});
        output->Write(buffer.data(), count, written);
        written += count;
      }
    }
    output->Flush();
    output->Close();
  } catch (...) {
    // The output is closed before its partial file is deleted; a failed delete is ignored so the
    // original error passes on.
    output.reset();
    try {
      FileSystem().DeleteFile(outputPath);
    } catch (...) {
    }
    throw;
  }
}

int32_t TZIXDatabase::GetDBFileConnectionsCount() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckActive();
  // A borrowed handle has no FOwnHandle, so the count is 0 then.
  return FOwnHandle ? FOwnHandle->GetDBFileConnectionsCount() : 0;
}

void TZIXDatabase::FlushBuffers() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckActive();
  FHandle->FlushBuffers();
}

void TZIXDatabase::GetTablesList(std::vector<std::string>& list) {
  // Errors pass on: a short list would let a copy of the database drop
  // tables without a word.
  const bool wasConnected = Connected();
  // A database this call opened is closed again on both paths.
  if (!wasConnected) Open();
  try {
    FHandle->GetTablesList(list);
  } catch (...) {
    if (!wasConnected) Close();
    throw;
  }
  if (!wasConnected) Close();
}

bool TZIXDatabase::TableExists(const std::string& tableName) {
  // A database this call opens stays open afterwards.
  if (!Connected()) Open();
  if (!FHandle) return false;
  return FHandle->TableExists(tableName);
}

// --- Transactions ------------------------------------------------------------

void TZIXDatabase::StartTransaction() {
  CheckActive();
  // Nested transactions are refused.
  if (FHandle->FInTransaction) DatabaseError("Database is already within a transaction");
  FHandle->StartTransaction();
}

void TZIXDatabase::Commit(bool doFlushBuffers) {
  CheckActive();
  FHandle->Commit(doFlushBuffers);
}

void TZIXDatabase::Rollback() {
  CheckActive();
  FHandle->Rollback();
}
