/*
 * Starts and stops the database engine for the whole process and keeps its sessions. One recursive
 * global lock guards the engine state, the session list, the default session and the current
 * session manager; start-up runs lazily from the getters and session constructors, and registers
 * shutdown at exit. TZIXSessionList records session pointers under its own lock, frees the
 * sessions it owns, and hands out numbers for automatic names. A session is active while it holds
 * a session component manager handle: the default session uses the engine's handle, others make
 * their own. Each session lists its databases, opening temporary ones on demand and counting their
 * references.
 */
#include "engine/dataset/ZIXMain.h"

#include <algorithm>
#include <cstdlib>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/storage/pages/ZIXDatabaseData.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/DatabaseError.h"
#include "platform/os/Format.h"
#include "platform/os/Text.h"

namespace {

// State only moves forward: start-up runs only from NotStarted, so a shut-down engine never starts
// again.
enum class TEngineState : uint8_t { NotStarted, Running, ShutDown };

// Never destroyed, so that it outlives every static object that might
// still lock it while the process ends.
std::recursive_mutex& GlobalLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// Guarded by GlobalLock().
TEngineState EngineState = TEngineState::NotStarted;
// Lists sessions; built during start-up and emptied at shutdown.
std::unique_ptr<TZIXSessionList> SessionList;
// Owned here, not by the list, which also holds a pointer to it.
std::unique_ptr<TZIXSession> DefaultSession;
bool Initialized = false;
// Made by InitializeZIXEngine; CurrentSessionManager points to it or to a session's own handle.
std::unique_ptr<TZIXSessionComponentManager> EngineHandle;
TZIXSessionComponentManager* CurrentSessionManager = nullptr;

// std::atexit needs a plain function without arguments.
void ShutdownAtExit() { ZIXEngineShutdown(); }

}  // namespace

// Starts the engine first, so whoever locks the returned mutex finds it running.
std::recursive_mutex& SessionLock() {
  ZIXEngineStartup();
  return GlobalLock();
}

namespace {

// ZIXEngineStartup under the global lock, which the caller holds: the
// getters below ask at every call, each dataset open asking several times.
void StartUnderLock() {
  if (EngineState != TEngineState::NotStarted) return;
  // Marked running before any further step, so re-entrant calls on this thread, such as the
  // default session's constructor, return at once.
  EngineState = TEngineState::Running;
  DBDataList().Add(CreateMemoryDatabaseData());
  DBDataList().Add(CreateTemporaryDatabaseData());
  // New indexes of the built-in databases are filled through local cursors.
  InstallLocalTableCursorOpener();
  // LASTAUTOINC and the names of parsed datasets reach tables through the
  // table component.
  InstallTableExpressionHooks();
  SetDesignMode(false);
  // The list exists before the default session is made, so its constructor adds it first and
  // AddSession marks it as default.
  SessionList = std::make_unique<TZIXSessionList>();
  auto session = std::make_unique<TZIXSession>();
  TZIXSession* made = session.get();
  DefaultSession = std::move(session);
  made->SetSessionName(ZIXDefaultSessionName);
  // Registered once, as this code runs only once per process.
  std::atexit(ShutdownAtExit);
}

}  // namespace

void ZIXEngineStartup() {
  std::lock_guard<std::recursive_mutex> guard(GlobalLock());
  StartUnderLock();
}

void ZIXEngineShutdown() {
  std::lock_guard<std::recursive_mutex> guard(GlobalLock());
  // Shutting down before start-up still marks the engine shut down, so it never starts later; a
  // second shutdown does nothing.
  if (EngineState != TEngineState::Running) {
    EngineState = TEngineState::ShutDown;
    return;
  }
  // The sessions go first (each closes its databases), the default last.
  if (SessionList) SessionList->CloseAll();
  DefaultSession.reset();
  SessionList.reset();
  // Set before the database data objects go, so the getters no longer restart the engine.
  EngineState = TEngineState::ShutDown;
  DBDataList().Lock();
  while (std::unique_ptr<TZIXDatabaseData> data = DBDataList().ExtractFirst()) data.reset();
  DBDataList().Unlock();
  // Drops the engine handle if the default session has not done so.
  FinalizeZIXEngine();
}

bool ZIXEngineShutDown() {
  std::lock_guard<std::recursive_mutex> guard(GlobalLock());
  return EngineState == TEngineState::ShutDown;
}

void InitializeZIXEngine() {
  std::lock_guard<std::recursive_mutex> guard(GlobalLock());
  // Repeated calls keep the first handle.
  if (Initialized) return;
  Initialized = true;
  EngineHandle = std::make_unique<TZIXSessionComponentManager>();
  CurrentSessionManager = EngineHandle.get();
}

void FinalizeZIXEngine() {
  std::lock_guard<std::recursive_mutex> guard(GlobalLock());
  if (!Initialized) return;
  Initialized = false;
  // A session's own handle stays current; only a pointer to the freed engine handle is cleared.
  if (CurrentSessionManager == EngineHandle.get()) CurrentSessionManager = nullptr;
  EngineHandle.reset();
}

bool ZIXEngineInitialized() {
  std::lock_guard<std::recursive_mutex> guard(GlobalLock());
  return Initialized;
}

TZIXSessionComponentManager* ZIXGetCurrentSession() {
  std::lock_guard<std::recursive_mutex> guard(GlobalLock());
  // Throws instead of returning null when the engine handle does not exist.
  if (!Initialized) throw EZIXException(ZIXErrEngineNotInitialized, "Database Engine is not initialized");
  return CurrentSessionManager;
}

void ZIXSetCurrentSession(TZIXSessionComponentManager* handle) {
  std::lock_guard<std::recursive_mutex> guard(GlobalLock());
  CurrentSessionManager = handle;
}

std::unique_ptr<TZIXSessionComponentManager> ZIXStartSession() {
  return std::make_unique<TZIXSessionComponentManager>();
}

// Resets the caller's pointer, destroying the manager it held.
void ZIXCloseSession(std::unique_ptr<TZIXSessionComponentManager>& handle) { handle.reset(); }


TZIXSessionList* Sessions() {
  std::lock_guard<std::recursive_mutex> guard(GlobalLock());
  // Returns null after shutdown, since start-up does not run again.
  StartUnderLock();
  return SessionList.get();
}

TZIXSession* ZIXDefaultSession() {
  std::lock_guard<std::recursive_mutex> guard(GlobalLock());
  StartUnderLock();
  return DefaultSession.get();
}

// ---------------------------------------------------------------------------
// TZIXSessionList

TZIXSessionList::~TZIXSessionList() { CloseAll(); }

// The first session added becomes the default; when owned is given, the list also keeps it for
// CloseAll to free.
void TZIXSessionList::AddSession(TZIXSession* session, std::unique_ptr<TZIXSession> owned) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  if (FSessions.empty()) session->FDefault = true;
  FSessions.push_back(session);
  if (owned) FOwned.push_back(std::move(owned));
}

void TZIXSessionList::RemoveSession(TZIXSession* session) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // Only the pointer is removed; session destructors call this.
  std::erase(FSessions, session);
}

void TZIXSessionList::CloseAll() {
  // Sessions are freed outside the list's lock: their destructors take the
  // global lock, which comes first.
  std::vector<std::unique_ptr<TZIXSession>> owned;
  std::vector<TZIXSession*> others;
  {
    std::lock_guard<std::recursive_mutex> guard(FLock);
    owned = std::move(FOwned);
    // Leaves FOwned empty in a defined state after the move.
    FOwned.clear();
    // The default session is skipped here; shutdown frees it separately.
    for (TZIXSession* session : FSessions)
      if (!session->FDefault) others.push_back(session);
  }
  while (!owned.empty()) owned.pop_back();
  // Sessions of owners that outlive the engine stay with them, inactive
  // and apart from their databases, which may be freed first.
  for (auto it = others.rbegin(); it != others.rend(); ++it) {
    {
      std::lock_guard<std::recursive_mutex> guard(FLock);
      // others may hold sessions destroyed just above; comparing pointers against FSessions skips
      // them without touching them.
      if (std::find(FSessions.begin(), FSessions.end(), *it) == FSessions.end()) continue;
    }
    // Also run by the list's destructor and at exit: a database that will
    // not close cleanly stays as it is, and its file closes with the
    // process.
    try {
      (*it)->Deactivate();
    } catch (...) {
    }
    (*it)->ReleaseDatabases();
  }
}

int32_t TZIXSessionList::Count() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  return int32_t(FSessions.size());
}

TZIXSession* TZIXSessionList::Sessions(int32_t index) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // at() throws std::out_of_range for a bad index, including a negative one converted to size_t.
  return FSessions.at(size_t(index));
}

TZIXSession* TZIXSessionList::FindSession(const std::string& sessionName) {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  // An empty name means the default session, which is found even when not listed.
  if (sessionName.empty()) return DefaultSession.get();
  for (TZIXSession* session : FSessions)
    if (SameName(session->FSessionName, sessionName)) return session;
  return nullptr;
}

TZIXSession* TZIXSessionList::List(const std::string& sessionName) {
  TZIXSession* session = FindSession(sessionName);
  // Unlike FindSession, an unknown name raises.
  if (!session) throw EZIXException(ZIXErrInvalidSessionName, "Invalid session name '%s'", {sessionName});
  return session;
}

std::vector<std::string> TZIXSessionList::GetSessionNames() {
  std::lock_guard<std::recursive_mutex> guard(FLock);
  std::vector<std::string> names;
  for (TZIXSession* session : FSessions) names.push_back(session->FSessionName);
  return names;
}

// Takes the global lock before the list's, the same order as elsewhere.
TZIXSession* TZIXSessionList::OpenSession(const std::string& sessionName) {
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  TZIXSession* session = FindSession(sessionName);
  if (!session) {
    // The constructor already lists the new session; the list also takes ownership so CloseAll
    // frees it.
    auto made = std::make_unique<TZIXSession>();
    made->SetSessionName(sessionName);
    session = made.get();
    std::lock_guard<std::recursive_mutex> guard(FLock);
    FOwned.push_back(std::move(made));
  }
  session->SetActive(true);
  return session;
}

TZIXSession* TZIXSessionList::CurrentSession() {
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  std::lock_guard<std::recursive_mutex> guard(FLock);
  for (TZIXSession* session : FSessions)
    if (session->FHandle && session->FHandle == CurrentSessionManager) return session;
  return nullptr;
}

void TZIXSessionList::SetCurrentSession(TZIXSession* session) { ZIXSetCurrentSession(session->Handle()); }

// Returns the lowest free number: with flags {true, false, true} it returns 1; with {true, true}
// it appends and returns 2.
int32_t TZIXSessionList::TakeSessionNumber() {
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  auto clear = std::find(FSessionNumbers.begin(), FSessionNumbers.end(), false);
  const auto number = int32_t(clear - FSessionNumbers.begin());
  if (clear == FSessionNumbers.end()) FSessionNumbers.push_back(true);
  else *clear = true;
  return number;
}

void TZIXSessionList::ReturnSessionNumber(int32_t number) {
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  // Out-of-range numbers, including -1, are ignored.
  if (number >= 0 && size_t(number) < FSessionNumbers.size()) FSessionNumbers[size_t(number)] = false;
}

// ---------------------------------------------------------------------------
// TZIXSession

TZIXSession::TZIXSession(TComponent* owner) {
  // Checked before the lock, so a rejected session never joins the list.
  ValidateAutoSession(owner, false);
  // The default session is made inside start-up, before the list is
  // published; every other session starts the engine first.
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  if (EngineState == TEngineState::NotStarted) ZIXEngineStartup();
  // After shutdown SessionList is null and the session stays unlisted.
  if (SessionList) SessionList->AddSession(this);
}

TZIXSession::~TZIXSession() {
  Destroying();
  try {
    Deactivate();
  } catch (...) {
  }
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  // Only automatic names took a number.
  if (FAutoSessionName && SessionList) SessionList->ReturnSessionNumber(FSessionNumber);
  // Databases let go before the session leaves the list.
  ReleaseDatabases();
  if (SessionList) SessionList->RemoveSession(this);
}

void TZIXSession::ReleaseDatabases() {
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  // Iterates a copy, so the calls may change FDatabases meanwhile.
  for (TZIXDatabase* database : std::vector<TZIXDatabase*>(FDatabases)) database->SessionFreed(this);
  FDatabases.clear();
}

void TZIXSession::SetActive(bool value) {
  // An unlocked first check; StartSession checks again under the lock.
  if (value == Active()) return;
  StartSession(value);
}

void TZIXSession::StartSession(bool value) {
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  // Another thread may have got here first.
  if (value == Active()) return;
  if (value) Activate();
  else Deactivate();
}

void TZIXSession::Activate() {
  // Runs first, so the handler can still set the session name checked next.
  if (OnStartup) OnStartup(*this);
  if (FSessionName.empty()) DatabaseError("Session name missing", this);
  // The default session shares the engine's handle instead of owning one.
  if (FDefault) {
    InitializeZIXEngine();
    FHandle = ZIXGetCurrentSession();
    return;
  }
  // Other sessions need the default one active first.
  if (TZIXSession* defaultSession = ZIXDefaultSession(); defaultSession && !defaultSession->Active())
    defaultSession->SetActive(true);
  FOwnHandle = ZIXStartSession();
  FHandle = FOwnHandle.get();
}

void TZIXSession::Deactivate() {
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  if (!FHandle) return;
  // Its own handle is current while its databases close.
  ZIXSetCurrentSession(FHandle);
  // Counts down and rechecks the bound, because closing or freeing a database may remove entries
  // from FDatabases.
  for (size_t i = FDatabases.size(); i-- > 0;) {
    if (i >= FDatabases.size()) continue;
    TZIXDatabase* database = FDatabases[i];
    if (database->Temporary()) FreeTemporaryDatabase(database);
    else database->Close();
  }
  if (FDefault) {
    // Deactivating the default session drops the engine handle.
    FinalizeZIXEngine();
  } else {
    ZIXCloseSession(FOwnHandle);
    TZIXSession* defaultSession = DefaultSession.get();
    // Makes the default session's handle current again, or none.
    ZIXSetCurrentSession(defaultSession ? defaultSession->FHandle : nullptr);
  }
  FHandle = nullptr;
}

void TZIXSession::FreeTemporaryDatabase(TZIXDatabase* database) {
  // A database already being destroyed is left alone.
  if (database->HasState(csDestroying)) return;
  // Only a database this session owns is destroyed; others are merely closed.
  if (database->Owner() == this) DestroyComponent(database);
  else database->Close();
}

TZIXSessionComponentManager* TZIXSession::Handle() {
  // Asking for the handle activates the session.
  if (!Active()) SetActive(true);
  return FHandle;
}

void TZIXSession::MakeCurrent() {
  if (Active()) ZIXSetCurrentSession(FHandle);
  else SetActive(true);
}

void TZIXSession::LockSession() {
  // On success the lock stays held until UnlockSession; on failure it is released before
  // rethrowing.
  GlobalLock().lock();
  try {
    // The current session is guarded by the lock just taken: an active
    // session becomes current without taking it a second time, as every
    // statement's opens and closes lock the session many times over.
    if (Active())
      CurrentSessionManager = FHandle;
    else
      SetActive(true);
  } catch (...) {
    GlobalLock().unlock();
    throw;
  }
}

void TZIXSession::UnlockSession() { GlobalLock().unlock(); }

void TZIXSession::CheckInactive() {
  if (Active()) DatabaseError("Cannot perform this operation on an active session", this);
}

void TZIXSession::SetSessionName(const std::string& value) {
  // Only UpdateAutoSessionName may change the name while AutoSessionName is on.
  if (FAutoSessionName && !FUpdatingAutoSessionName)
    DatabaseError("Cannot modify SessionName while AutoSessionName is enabled", this);
  CheckInactive();
  // An empty name skips the duplicate check; names are compared with SameName.
  if (!value.empty() && SessionList) {
    std::lock_guard<std::recursive_mutex> lock(GlobalLock());
    for (int32_t i = 0; i < SessionList->Count(); ++i) {
      TZIXSession* other = SessionList->Sessions(i);
      if (other != this && SameName(other->FSessionName, value))
        DatabaseErrorFmt("Duplicate session name '%s'", {value}, this);
    }
  }
  FSessionName = value;
}

void TZIXSession::SetAutoSessionName(bool value) {
  if (value == FAutoSessionName) return;
  // Sessions() may start the engine.
  TZIXSessionList* list = Sessions();
  if (value) {
    CheckInactive();
    ValidateAutoSession(Owner(), true);
    FSessionNumber = -1;
    if (list) FSessionNumber = list->TakeSessionNumber();
    FAutoSessionName = true;
    try {
      UpdateAutoSessionName();
    } catch (...) {
      // On failure the flag and the number taken are both undone.
      FAutoSessionName = false;
      if (list) list->ReturnSessionNumber(FSessionNumber);
      FSessionNumber = -1;
      throw;
    }
    return;
  }
  if (FSessionNumber >= 0 && list) list->ReturnSessionNumber(FSessionNumber);
  FSessionNumber = -1;
  FAutoSessionName = false;
}

void TZIXSession::UpdateAutoSessionName() {
  FUpdatingAutoSessionName = true;
  try {
    // A component named "Session1" with number 0 gets "Session1_1".
    SetSessionName(Format("%s_%d", {WideToUtf8(Name()), FSessionNumber + 1}));
  } catch (...) {
    FUpdatingAutoSessionName = false;
    throw;
  }
  FUpdatingAutoSessionName = false;
  // Pushes the new name to the databases on the same owner.
  SetSessionNames();
}

void TZIXSession::SetSessionNames() {
  if (!Owner()) return;
  for (int32_t i = 0; i < Owner()->ComponentCount(); ++i)
    if (auto* database = dynamic_cast<TZIXDatabase*>(Owner()->Components(i)))
      if (!SameName(database->SessionName(), FSessionName)) database->SetSessionName(FSessionName);
}

void TZIXSession::ValidateAutoSession(TComponent* owner, bool allSessions) {
  if (!owner) return;
  for (int32_t i = 0; i < owner->ComponentCount(); ++i) {
    auto* other = dynamic_cast<TZIXSession*>(owner->Components(i));
    if (!other || other == this) continue;
    // Enabling AutoSessionName fails when any other session shares the owner; adding a session
    // fails only when another one there has AutoSessionName on.
    if (allSessions)
      DatabaseError("Cannot enable AutoSessionName property with more than one session on a form or data-module",
                    this);
    if (other->FAutoSessionName)
      DatabaseErrorFmt(
          "Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled",
          {WideToUtf8(other->Name())}, this);
  }
}

void TZIXSession::SetName(const std::u16string& name) {
  TComponent::SetName(name);
  // A rename regenerates the automatic name.
  if (FAutoSessionName) UpdateAutoSessionName();
}

void TZIXSession::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (!FAutoSessionName || operation != opInsert || component == this) return;
  // Databases placed on the owner later take the automatic name.
  if (auto* database = dynamic_cast<TZIXDatabase*>(component)) database->SetSessionName(FSessionName);
}

void TZIXSession::AddDatabase(TZIXDatabase* database) {
  {
    std::lock_guard<std::recursive_mutex> lock(GlobalLock());
    FDatabases.push_back(database);
  }
  // The handler runs after the global lock is released.
  DBNotification(dbAdd, database);
}

void TZIXSession::RemoveDatabase(TZIXDatabase* database) {
  {
    std::lock_guard<std::recursive_mutex> lock(GlobalLock());
    std::erase(FDatabases, database);
  }
  DBNotification(dbRemove, database);
}

void TZIXSession::DBNotification(TZIXDatabaseEvent event, TZIXDatabase* database) {
  if (OnDBNotify) OnDBNotify(event, database);
}

TZIXDatabase* TZIXSession::FindDatabase(const std::string& databaseName) {
  TZIXSessionLockHold hold(*this);
  return FindDatabaseUnderLock(databaseName);
}

TZIXDatabase* TZIXSession::FindDatabaseUnderLock(const std::string& databaseName) const {
  for (TZIXDatabase* database : FDatabases)
    if ((!database->DatabaseName().empty() || database->Temporary()) &&
        SameName(database->DatabaseName(), databaseName))
      return database;
  return nullptr;
}

TZIXDatabase* TZIXSession::DoFindDatabase(const std::string& databaseName, TComponent* owner) {
  TZIXSessionLockHold hold(*this);
  return DoFindDatabaseUnderLock(databaseName, owner);
}

TZIXDatabase* TZIXSession::DoFindDatabaseUnderLock(const std::string& databaseName, TComponent* owner) const {
  if (owner) {
    // Prefers a database with a shared handle on the same owner, then any matching one.
    for (TZIXDatabase* database : FDatabases)
      if (database->Owner() == owner && database->HandleShared() && SameName(database->DatabaseName(), databaseName))
        return database;
  }
  return FindDatabaseUnderLock(databaseName);
}

TZIXBaseSession* TZIXSession::FindDatabaseHandle(const std::string& databaseName) {
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  for (TZIXDatabase* database : FDatabases)
    if (database->Handle() && database->HandleShared() && SameName(database->DatabaseName(), databaseName))
      return database->Handle();
  return nullptr;
}

TZIXDatabase* TZIXSession::DoOpenDatabase(const std::string& databaseName, TComponent* owner) {
  TZIXSessionLockHold hold(*this);
  TZIXDatabase* database = DoFindDatabaseUnderLock(databaseName, owner);
  TZIXDatabase* made = nullptr;
  if (!database) {
    // A new database is temporary and silent and takes the session's KeepConnections; it is
    // destroyed if naming or opening fails.
    made = InsertComponent(std::make_unique<TZIXDatabase>(this));
    database = made;
    try {
      database->SetDatabaseName(databaseName);
    } catch (...) {
      DestroyComponent(made);
      throw;
    }
    database->SetKeepConnection(FKeepConnections);
    database->SetTemporary(true);
    database->SetSilentMode(true);
  }
  try {
    database->Open();
  } catch (...) {
    if (made) DestroyComponent(made);
    throw;
  }
  // Counted only after a successful open; CloseDatabase undoes one count.
  ++database->FRefCount;
  return database;
}

void TZIXSession::CloseDatabase(TZIXDatabase* database) {
  if (!database) return;
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  CloseDatabaseUnderLock(database);
}

void TZIXSession::CloseDatabaseUnderLock(TZIXDatabase* database) {
  if (!database) return;
  // The count never drops below zero; at zero a database with KeepConnection stays open.
  if (database->FRefCount > 0) --database->FRefCount;
  if (database->FRefCount != 0 || database->KeepConnection()) return;
  if (database->Temporary()) FreeTemporaryDatabase(database);
  else database->Close();
}

void TZIXSession::DropConnections() {
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  for (size_t i = FDatabases.size(); i-- > 0;) {
    if (i >= FDatabases.size()) continue;
    TZIXDatabase* database = FDatabases[i];
    // Frees unused temporary databases even if they have KeepConnection set.
    if (database->Temporary() && database->RefCount() == 0) FreeTemporaryDatabase(database);
  }
}

std::vector<std::string> TZIXSession::GetDatabaseNames() {
  std::lock_guard<std::recursive_mutex> lock(GlobalLock());
  std::vector<std::string> names;
  for (TZIXDatabase* database : FDatabases) names.push_back(database->DatabaseName());
  // Sorted, whatever the order of registration.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> TZIXSession::GetTableNames(const std::string& databaseName) {
  std::vector<std::string> names;
  // An empty name returns an empty list without opening anything.
  if (databaseName.empty()) return names;
  TZIXDatabase* database = OpenDatabase(databaseName);
  try {
    if (database->Handle()) database->Handle()->GetTablesList(names);
  } catch (...) {
    // The database is closed on both paths, so the reference taken by the open is returned.
    CloseDatabase(database);
    throw;
  }
  CloseDatabase(database);
  return names;
}
