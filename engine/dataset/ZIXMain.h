// The engine's start-up and shutdown, the session list and the session
// component.
//
// The engine starts on first use (the first call to Sessions, the default
// session or the session lock) and stops once, through ZIXEngineShutdown,
// which the programs call at exit and which also runs at process exit.
// Start-up creates, in this order: the "MEMORY" and "TEMP" database data
// objects in the process registry DBDataList, the session list (with the
// engine's global lock) and the default session "Default", inactive.
// Shutdown frees the session list (each session on deactivation frees its
// temporary databases and closes the others), then every database data
// object left in DBDataList. Nothing of it depends on the order in which
// static objects of different files are made or destroyed. After shutdown
// Sessions() is nil for good: database components freed later find no
// session list and do nothing.
//
// A session (TZIXSession) is a named component that groups database
// components; datasets and databases find their database by name inside a
// session. The session list finds sessions by name, hands out automatic
// session names ("<component name>_<n>") and knows the current session,
// whose handle LockSession sets.
//
// Lock rules. SessionLock() is the engine's one global lock, re-entrant;
// nested locks are taken in this order: the session lock, then the lock of
// DBDataList, then a database data object's lock, then a table lock
// manager's. The session list's own lock is innermost: nothing is locked
// or freed while it is held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/values/ZIXBase.h"
#include "platform/db/Component.h"

class TZIXDatabase;
class TZIXSession;

// Error codes of the session layer.
constexpr int32_t ZIXErrEngineNotInitialized = 20007;  // "Database Engine is not initialized"
constexpr int32_t ZIXErrInvalidSessionName = 20002;    // "Invalid session name '%s'"

// The name of the session that start-up makes.
inline constexpr char ZIXDefaultSessionName[] = "Default";

// The engine's global lock.
std::recursive_mutex& SessionLock();

// Starts the engine when it has not run yet; nothing after shutdown.
void ZIXEngineStartup();
// Stops the engine once: closes every session and frees every database
// data object. Later calls do nothing.
void ZIXEngineShutdown();
bool ZIXEngineShutDown();

// The engine's current-session handle.
void InitializeZIXEngine();
void FinalizeZIXEngine();
bool ZIXEngineInitialized();
// Raises 20007 before InitializeZIXEngine.
TZIXSessionComponentManager* ZIXGetCurrentSession();
void ZIXSetCurrentSession(TZIXSessionComponentManager* handle);
std::unique_ptr<TZIXSessionComponentManager> ZIXStartSession();
void ZIXCloseSession(std::unique_ptr<TZIXSessionComponentManager>& handle);


enum TZIXDatabaseEvent : uint8_t { dbOpen, dbClose, dbAdd, dbRemove };
using TZIXDatabaseNotifyEvent = std::function<void(TZIXDatabaseEvent event, TZIXDatabase* database)>;

class TZIXSessionList {
 public:
  TZIXSessionList() = default;
  TZIXSessionList(const TZIXSessionList&) = delete;
  TZIXSessionList& operator=(const TZIXSessionList&) = delete;
  ~TZIXSessionList();

  // The list takes the session when it has no owner (the default session,
  // OpenSession's); other sessions belong to their owner. The first
  // session becomes the default one.
  void AddSession(TZIXSession* session, std::unique_ptr<TZIXSession> owned = nullptr);
  void RemoveSession(TZIXSession* session);
  // Frees every session the list owns, last first.
  void CloseAll();

  int32_t Count();
  TZIXSession* Sessions(int32_t index);
  // An empty name gives the default session; otherwise the first session
  // of that name (letter case ignored), or nil.
  TZIXSession* FindSession(const std::string& sessionName);
  // As FindSession; an unknown name raises 20002.
  TZIXSession* List(const std::string& sessionName);
  std::vector<std::string> GetSessionNames();
  // The named session, or a new one without owner of that name; activated.
  TZIXSession* OpenSession(const std::string& sessionName);
  TZIXSession* CurrentSession();
  void SetCurrentSession(TZIXSession* session);

  // The lowest automatic session number not in use, now taken; and back.
  int32_t TakeSessionNumber();
  void ReturnSessionNumber(int32_t number);

 private:
  std::recursive_mutex FLock;
  std::vector<TZIXSession*> FSessions;  // guarded by FLock
  std::vector<std::unique_ptr<TZIXSession>> FOwned;  // guarded by FLock
  std::vector<bool> FSessionNumbers;  // guarded by SessionLock()
};

// The session list; nil after shutdown. Starts the engine on first use.
TZIXSessionList* Sessions();
// The default session "Default"; nil after shutdown.
TZIXSession* ZIXDefaultSession();

class TZIXSession : public TComponent {
 public:
  // Joins the session list. The owner, checked here for automatically
  // named sessions, takes the session through InsertComponent; without
  // one the caller holds it (or the list, through OpenSession).
  explicit TZIXSession(TComponent* owner = nullptr);
  ~TZIXSession() override;

  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return FHandle != nullptr; }
  void SetActive(bool value);
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool value);
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool value) { FKeepConnections = value; }
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value);
  bool IsDefault() const { return FDefault; }
  int32_t SessionNumber() const { return FSessionNumber; }
  std::function<void(TZIXSession&)> OnStartup;
  TZIXDatabaseNotifyEvent OnDBNotify;

  int32_t DatabaseCount() const { return int32_t(FDatabases.size()); }
  TZIXDatabase* Databases(int32_t index) const { return FDatabases.at(size_t(index)); }
  // Activates the session when it is not active.
  TZIXSessionComponentManager* Handle();
  void MakeCurrent();
  // The global lock, with this session made current.
  void LockSession();
  void UnlockSession();
  void CheckInactive();

  void AddDatabase(TZIXDatabase* database);
  void RemoveDatabase(TZIXDatabase* database);
  void DBNotification(TZIXDatabaseEvent event, TZIXDatabase* database);
  TZIXDatabase* FindDatabase(const std::string& databaseName);
  TZIXDatabase* DoFindDatabase(const std::string& databaseName, TComponent* owner);
  TZIXBaseSession* FindDatabaseHandle(const std::string& databaseName);
  // The database of that name, or a new temporary, silent one; opened and
  // referenced once more.
  TZIXDatabase* DoOpenDatabase(const std::string& databaseName, TComponent* owner);
  TZIXDatabase* OpenDatabase(const std::string& databaseName) { return DoOpenDatabase(databaseName, nullptr); }
  // Releases a reference of OpenDatabase: at none, a temporary database
  // that does not keep its connection is freed, another closed.
  void CloseDatabase(TZIXDatabase* database);
  // CloseDatabase for a caller that already holds this session's lock
  // (TZIXSessionLockHold): the lock is not taken a second time.
  void CloseDatabaseUnderLock(TZIXDatabase* database);
  void DropConnections();
  std::vector<std::string> GetDatabaseNames();
  std::vector<std::string> GetTableNames(const std::string& databaseName);

  void SetName(const std::u16string& name) override;

 protected:
  // An automatically named session gives its name to a database component
  // that joins its owner.
  void Notification(TComponent* component, TOperation operation) override;

 private:
  // The finds with the session lock already held by the caller.
  TZIXDatabase* FindDatabaseUnderLock(const std::string& databaseName) const;
  TZIXDatabase* DoFindDatabaseUnderLock(const std::string& databaseName, TComponent* owner) const;
  friend class TZIXSessionList;
  friend class TZIXDatabase;
  void StartSession(bool value);
  void Activate();
  void Deactivate();
  void UpdateAutoSessionName();
  void SetSessionNames();
  void ValidateAutoSession(TComponent* owner, bool allSessions);
  void FreeTemporaryDatabase(TZIXDatabase* database);
  // Every database of the session forgets it, and the session them.
  void ReleaseDatabases();

  // The default session's handle is the engine's; others own theirs.
  TZIXSessionComponentManager* FHandle = nullptr;
  std::unique_ptr<TZIXSessionComponentManager> FOwnHandle;
  std::vector<TZIXDatabase*> FDatabases;  // not owned; guarded by SessionLock()
  bool FKeepConnections = true;
  bool FDefault = false;
  bool FAutoSessionName = false;
  bool FUpdatingAutoSessionName = false;
  std::string FSessionName;
  int32_t FSessionNumber = -1;
};

// Holds a session's lock for a scope.
class TZIXSessionLockHold {
 public:
  explicit TZIXSessionLockHold(TZIXSession& session) : FSession(session) { FSession.LockSession(); }
  TZIXSessionLockHold(const TZIXSessionLockHold&) = delete;
  TZIXSessionLockHold& operator=(const TZIXSessionLockHold&) = delete;
  ~TZIXSessionLockHold() { FSession.UnlockSession(); }

 private:
  TZIXSession& FSession;
};
