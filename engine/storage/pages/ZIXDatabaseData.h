// The per-database shared object of the storage engine, and the registry
// of all of them in the process.
//
// TZIXDatabaseData exists once per open database, whatever the number of
// sessions, datasets and queries that use it: one per open database file
// (TZIXDiskDatabaseData), one for all in-memory tables ("MEMORY") and one
// for all temporary tables of the SQL processor ("TEMP"). It holds the
// database lock, the connected sessions, the table data objects (one per
// table some cursor has opened or created in this process) and the page
// manager of the store where the kind has one, and it commits and rolls
// back a session's changes. Making table data objects and object IDs is
// the subclasses' business.
//
// TZIXDatabaseDataList (DBDataList()) owns every database data object of
// the process; the engine start-up puts the two global ones there and the
// local session a disk one when it is the first to open a file.
//
// Lock rules. The database lock is re-entrant and serialises every table,
// record, index and BLOB operation of every session on the database (a
// table data object's lock is this lock). The registry has its own lock,
// taken before a database lock when both are held. A statement holds the
// lock around its whole run and its rows take it again many times: the
// thread that holds it (FHolder) counts such takes in FLockDepth and only
// its outermost Lock and Unlock enter and leave the mutex, so which
// thread holds it, and when another can take it, are as one hold.
//
// Names of tables, databases and sessions compare with ASCII letters
// folded, as everywhere in the engine.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXBaseEngine.h"

class TZIXPageManager;

class TZIXDatabaseData {
 public:
  TZIXDatabaseData();
  TZIXDatabaseData(const TZIXDatabaseData&) = delete;
  TZIXDatabaseData& operator=(const TZIXDatabaseData&) = delete;
  // Frees the table data objects; the sessions are not its own.
  virtual ~TZIXDatabaseData();

  // Re-entrant. The outermost hold of a thread begins and ends with the
  // kind's hooks; a hook that raises leaves the lock free.
  void Lock() {
    if (HeldByThisThread()) {
      ++FLockDepth;
      return;
    }
    LockOutermost();
  }
  void Unlock() {
    if (FLockDepth > 1) {
      --FLockDepth;
      return;
    }
    UnlockOutermost();
  }

  // Operations in the order of their slots.
  // Appends the session and gives it session ID 0.
  virtual void ConnectSession(TZIXBaseSession& session);
  virtual void DisconnectSession(TZIXBaseSession& session);
  // Whether no session is connected any more, so that the owner may free
  // the object.
  virtual bool NoSessionsConnected();
  // Appends the name of every table data object, in list order.
  virtual void GetTablesList(std::vector<std::string>& list);
  virtual void CreateDatabase() {}
  // Makes the kind's table data object for the cursor's table and appends
  // it to the list.
  virtual TZIXTableData* CreateTableData(TZIXCursor& cursor) = 0;
  // The first table data object of the cursor's table name; nil when none.
  virtual TZIXTableData* FindTableData(TZIXCursor& cursor);
  virtual TZIXTableData* FindOrCreateTableData(TZIXCursor& cursor);
  // A new object ID, unique within the database.
  virtual int32_t GetNewObjectId() = 0;
  // Writes the session's changed pages and makes them visible to the
  // other sessions; nothing without a page manager.
  virtual void Commit(int32_t sessionID, bool doFlushBuffers);
  // Drops the session's changed pages and gives its new pages back, then
  // lets every table data object follow.
  virtual void Rollback(int32_t sessionID);
  virtual void FlushBuffers() {}

  // Whether GetTablesList names the table; a database of the process's
  // own tables looks through its list without copying the names.
  virtual bool TableExists(const std::string& tableName);
  // Frees a table data object of this database (its last cursor closed it).
  void FreeTableData(TZIXTableData* tableData);
  // The object owned, appended to the list.
  TZIXTableData* AddTableData(std::unique_ptr<TZIXTableData> tableData);

  // If data has no session connected, frees it (data becomes nil).
  static void FreeIfNoSessionsConnected(std::unique_ptr<TZIXDatabaseData>& data);

  const std::string& DatabaseName() const { return FDatabaseName; }
  const std::string& SessionName() const { return FSessionName; }
  TZIXPageManager* PageManager() const { return FPageManager; }
  bool ReadOnly() const { return FReadOnly; }
  bool MultiUser() const { return FMultiUser; }
  int32_t SessionCount();
  int32_t TableDataCount();

  std::string FDatabaseName;
  std::string FSessionName;
  bool FReadOnly = false;
  // Neither is read by the storage engine; the dataset layer keeps them.
  int32_t FTryCount = 20;
  int32_t FDelayMS = 50;
  bool FMultiUser = false;

 protected:
  // Run by the outermost Lock and Unlock, under the lock.
  virtual void BeginOutermostHold() {}
  virtual void EndOutermostHold() noexcept {}

  std::recursive_mutex FCSect;
  int32_t FLockDepth = 0;  // guarded by FCSect
  std::vector<TZIXBaseSession*> FSessionList;  // not owned
  std::vector<std::unique_ptr<TZIXTableData>> FTableDataList;
  // The store's page manager, owned by the subclass that has one.
  TZIXPageManager* FPageManager = nullptr;

 private:
  // Only the holder writes its own ID, so a thread that reads its own ID
  // holds the lock; any other value sends it through the mutex.
  bool HeldByThisThread() const { return FHolder.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  void LockOutermost();
  void UnlockOutermost();

  std::atomic<std::thread::id> FHolder{};  // set while FLockDepth > 0
};

// Holds a database lock for a scope.
class TZIXDatabaseLockHold {
 public:
  explicit TZIXDatabaseLockHold(TZIXDatabaseData& data) : FData(data) { FData.Lock(); }
  TZIXDatabaseLockHold(const TZIXDatabaseLockHold&) = delete;
  TZIXDatabaseLockHold& operator=(const TZIXDatabaseLockHold&) = delete;
  ~TZIXDatabaseLockHold() { FData.Unlock(); }

 private:
  TZIXDatabaseData& FData;
};

class TZIXDatabaseDataList {
 public:
  void Lock() { FCSect.lock(); }
  void Unlock() { FCSect.unlock(); }

  TZIXDatabaseData* Add(std::unique_ptr<TZIXDatabaseData> data);
  // Hands the object back to the caller, who frees it or keeps it; nil
  // when it is not listed.
  std::unique_ptr<TZIXDatabaseData> Extract(TZIXDatabaseData* data);
  // The object of a database name and session name; nil when none. File
  // names compare exactly (two names that differ in case are two files
  // here), session names with ASCII letters folded.
  TZIXDatabaseData* Find(const std::string& databaseName, const std::string& sessionName);
  // The first object of the list handed back; nil when the list is empty.
  std::unique_ptr<TZIXDatabaseData> ExtractFirst();
  bool Contains(const TZIXDatabaseData* data);
  int32_t Count();

 private:
  std::recursive_mutex FCSect;
  std::vector<std::unique_ptr<TZIXDatabaseData>> FList;
};

// The process's registry.
TZIXDatabaseDataList& DBDataList();
