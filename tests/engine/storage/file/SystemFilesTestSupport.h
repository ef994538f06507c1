// A database with the system files a new database has, and one process's
// view of them, for the tests of the sessions file, the table list and the
// integrity walk.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "engine/storage/file/ZIXActiveSessionsFile.h"
#include "engine/storage/file/ZIXInternalFiles.h"
#include "engine/storage/file/ZIXTableListFile.h"
#include "tests/engine/storage/file/DiskDatabaseTestSupport.h"

// The system directory at page 2, an active-sessions file and an empty
// table list, committed in session -2; the creating manager is closed.
class TSystemDatabase {
 public:
  explicit TSystemDatabase(int32_t slotCount = ZIXDefaultMaxSessionCount, uint16_t pageSize = 512,
                           TZIXPassword password = {})
      : Db(pageSize, 8, std::move(password)) {
    TZIXDiskPageManager& manager = *Db.Manager;
    TZIXSystemDirectory directory(manager);
    directory.CreateDirectory();
    SessionsStart = TZIXActiveSessionsFile(manager).CreateFile(slotCount);
    TablesStart = TZIXTableListFile(manager).CreateFile();
    directory.CreateFile(dbftActiveSessionsList, SessionsStart);
    directory.CreateFile(dbftTablesList, TablesStart);
    directory.SaveDirectory();
    manager.ApplyChanges(-2);
    Db.Manager.reset();
  }

  // A page manager of its own on the file, shared with other processes.
  std::unique_ptr<TZIXDiskPageManager> Open(bool multiUser = true) const {
    auto manager = std::make_unique<TZIXDiskPageManager>();
    bool readOnly = false;
    bool repair = false;
    manager->OpenDatabase(WideName(Db.Path), Db.FPassword, readOnly, repair, false, multiUser);
    return manager;
  }

  TScratchDatabase Db;
  int32_t SessionsStart = -1;
  int32_t TablesStart = -1;
};

// The system files as one process opens them: found through the directory.
struct TSystemFiles {
  explicit TSystemFiles(const TSystemDatabase& db, bool multiUser = true)
      : Manager(db.Open(multiUser)), Directory(*Manager), Sessions(*Manager), Tables(*Manager) {
    Directory.LoadDirectory();
    Sessions.OpenFile(Directory.GetFileFirstPageNo(dbftActiveSessionsList));
    Tables.OpenFile(Directory.GetFileFirstPageNo(dbftTablesList));
    Tables.Load();
  }

  // A change of the table set as the disk database data makes it: under
  // the tables lock, written and committed in session -2.
  void ChangeTables(const std::function<void()>& change) {
    while (!Manager->LockTables()) ::usleep(200);
    try {
      change();
      Tables.Save();
      Manager->ApplyChanges(-2);
    } catch (...) {
      Manager->CancelChanges(-2);
      Manager->UnlockTables();
      throw;
    }
    Manager->UnlockTables();
  }

  std::unique_ptr<TZIXDiskPageManager> Manager;
  TZIXSystemDirectory Directory;
  TZIXActiveSessionsFile Sessions;
  TZIXTableListFile Tables;
};
