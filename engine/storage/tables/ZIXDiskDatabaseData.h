// The database data of one database file.
//
// TZIXDiskDatabaseData creates a database file, opens it when the first
// session of the process connects and closes it when the last one goes,
// owns the open file's page manager, system directory, active-sessions
// file, table list and table lock manager, gives each connecting session
// its session ID, commits and rolls back a session's changes with the lock
// steps of multi-user mode, hands out object IDs and serialises changes of
// the set of tables between processes (LockTables).
//
// A process that shares a single-user database without holding its claim
// may only read, and reads guarded: each outermost hold of the database
// lock holds the file's header byte shared, so that no commit of the
// writer runs meanwhile, and when the header shows a commit since the last
// hold, cached pages are dropped and every table reloads its counters.
// One hold is one step of a statement; a statement reads many. So that a
// statement reads one committed state, as the shared table locks of a
// multi-user statement give it, the byte also stays held from a
// statement's first shared table lock to its last release
// (HoldGuardForStatement, taken by the disk table data where a multi-user
// one would lock the table ltS, and by a SELECT from before its first
// table's open): the writer's commit waits for the statement, within its
// lock timeout. A table object loaded before another process changed the
// table's structure serves no new open (FindTableData).
//
// A failed commit, whatever failed, rolls the session back at once: its
// pages are dropped, every table follows, its transaction locks go, and
// the error says that the transaction was rolled back. Its changes can
// never ride along with a later commit; the session ends its transaction
// on that error.
//
// Opening a table reads its entry of the table list, the page chain of its
// locks file and its metadata from the file. The database keeps what the
// last open of each table read, so that the next open of the table, in
// the next statement, reads only the header's State: what is kept serves
// while the file moved by nothing but this process's own commits. Any
// change of a table's structure in the process (metadata, the table list,
// emptying), a rollback and closing the file forget everything kept, and
// nothing is kept while a session holds such a change uncommitted, so what
// is kept is always what every session reads from the file.
//
// Closing is explicit: CloseDatabase raises while a session has
// uncommitted pages (20097) or holds table locks (20201), and frees
// nothing then; otherwise the table data objects go with the file. The
// destructor closes without raising.
//
// Table data objects (TZIXDiskTableData) are made by CreateTableData, one
// per table that some cursor of the process has open or is creating,
// deleting, emptying or renaming; each goes when its last cursor closed
// it (TZIXDiskTableData::FreeIfNoCursorsConnected).
//
// Lock rules. Every operation but LockTables, UnlockTables,
// TruncateDatabase, GetDBFileConnectionsCount, FlushBuffers and the
// accessors runs under the database lock. Between processes: the active
// sessions file's slot locks show who is connected; the tables byte
// serialises changes of the set of tables; the header byte serialises
// commits; the table lock manager protects tables and records. The
// tables byte is held into the commit, which waits for the header byte:
// so nothing that holds the header byte shared (a guarded reader's
// statement) waits for the tables byte; a guarded reader's LockTables
// refuses at once (ZIXReadOnlyDatabaseError), as it may change nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/storage/pages/ZIXDatabaseData.h"
#include "engine/storage/file/ZIXInternalFiles.h"

class TZIXActiveSessionsFile;
class TZIXDatabaseTableLockManager;
class TZIXDiskPageManager;
class TZIXSystemDirectory;
class TZIXTableListFile;
struct TZIXStoredState;
struct TZIXTableDefinitions;

// What opening a table reads from the file before its counters.
struct TZIXTableFiles {
  int32_t TableID = -1;
  int32_t MetadataFilePageNo = -1;
  int32_t MostUpdatedFilePageNo = -1;
  int32_t LocksFilePageNo = -1;
  TZIXDirectAccessLayout LocksFileLayout;
  // The metadata file's content, decompressed.
  std::vector<uint8_t> Metadata;
  // The definitions Metadata holds, as the open that read it parsed them
  // (nil when they were not kept): later opens share them, parsing only
  // the rest of Metadata.
  std::shared_ptr<const TZIXTableDefinitions> Definitions;
};

// LockTables tries the tables byte this many times, this many
// milliseconds apart: at most about 4 seconds. Tests shorten them.
struct TZIXLockTablesBudget {
  int32_t Tries = 200;
  int32_t Delay = 20;
};
extern TZIXLockTablesBudget LockTablesBudget;

class TZIXDiskDatabaseData : public TZIXDatabaseData {
 public:
  TZIXDiskDatabaseData();
  ~TZIXDiskDatabaseData() override;

  // Opens the file for session; on any failure what was opened is closed
  // again and the error passes on.
  void OpenDatabase(TZIXBaseSession& session, bool exclusive, bool& repairNeeded);
  void CloseDatabase();
  bool IsOpened() const { return FDiskPageManager != nullptr; }

  void ConnectSession(TZIXBaseSession& session) override;
  void DisconnectSession(TZIXBaseSession& session) override;
  bool NoSessionsConnected() override;
  // Every table stored in the file, opened in this process or not.
  void GetTablesList(std::vector<std::string>& list) override;
  // Searches the stored list: a table is there opened or not.
  bool TableExists(const std::string& tableName) override;
  // A new file with the directory, the active-sessions file and the table
  // list, committed at once; left closed.
  void CreateDatabase() override;
  // A disk table data object named as the cursor's table, listed.
  TZIXTableData* CreateTableData(TZIXCursor& cursor) override;
  // The object of the cursor's table, passing over one that another
  // process changed since it was loaded (a guarded reader's,
  // TZIXDiskTableData::StillAsStored): nil then, and a new one is made.
  TZIXTableData* FindTableData(TZIXCursor& cursor) override;
  int32_t GetNewObjectId() override;
  void Commit(int32_t sessionID, bool doFlushBuffers) override;
  void Rollback(int32_t sessionID) override;
  void FlushBuffers() override;

  void TruncateDatabase();
  int32_t GetDBFileConnectionsCount();
  // The tables byte: 20210 when it cannot be had, 20211 when it cannot be
  // given back; ZIXReadOnlyDatabaseError at once where reads are guarded.
  void LockTables();
  void UnlockTables();

  void AddTable(int32_t tableID, const std::string& tableName, int32_t metadataFilePageNo,
                int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo);
  void OpenTable(const std::string& tableName, int32_t& tableID, int32_t& metadataFilePageNo,
                 int32_t& mostUpdatedFilePageNo, int32_t& locksFilePageNo);
  void RemoveTable(const std::string& tableName);
  void RenameTable(const std::string& tableName, const std::string& newTableName);

  // The files the last open of the table read, while they are still what
  // the file holds; nil otherwise. stateUnderLock: the header's State as
  // a check read it while the caller held a lock on the kept table, which
  // then stands for a read of it now.
  const TZIXTableFiles* KeptTableFiles(const std::string& tableName,
                                       std::optional<int32_t> stateUnderLock = std::nullopt);
  // The same without looking whether they still serve (nothing is read):
  // what a multi-user open locks before it asks KeptTableFiles.
  const TZIXTableFiles* PeekKeptTableFiles(const std::string& tableName);
  // Before a table's files are read: the header's State as stored now,
  // with the table list read again when another process committed since
  // it was read.
  TZIXStoredState BeginTableFilesRead();
  // After: kept when the file was settled and did not move while they
  // were read, and no structure change is pending.
  void KeepTableFiles(const std::string& tableName, TZIXTableFiles files, const TZIXStoredState& before);
  // A session changes a table's structure: everything kept is forgotten,
  // and nothing is kept until the session's changes are committed or gone.
  void NoteStructureChange(int32_t sessionID);
  void ForgetTableFiles();
  int32_t KeptTableFilesCount() const { return int32_t(FKeptTableFiles.size()); }

  // What the process keeps of the file between statements (open tables,
  // plans, parsed statements) stands for the file as it was kept: it
  // serves while the process holds the file's single-user claim and the
  // header's State moved by nothing but the process's own commits since.
  // KeepingState: the State now, where the process holds the claim and the
  // file is settled; none, where nothing may be kept. KeptStateHolds:
  // whether that still holds for what was kept at state (one read of the
  // header); state then moves on to the State now.
  std::optional<int32_t> KeepingState();
  bool KeptStateHolds(int32_t& state);

  TZIXPassword& Password() { return FPassword; }
  bool Encrypted() const;
  bool SuppressDBHeaderErrors() const;
  void SetSuppressDBHeaderErrors(bool value);

  uint32_t MaxSessionCount() const { return FMaxSessionCount; }
  void SetMaxSessionCount(uint32_t value) { FMaxSessionCount = value; }
  uint32_t PageSize() const { return FPageSize; }
  void SetPageSize(uint32_t value) { FPageSize = value; }
  uint32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(uint32_t value) { FPageCountInExtent = value; }
  bool SingleUserConnected() const { return FSingleUserConnected; }
  // The file is to be opened exclusively or not at all
  // (TZIXDiskPageManager::SetExclusiveRequired).
  void SetExclusiveRequired(bool value) { FExclusiveRequired = value; }

  // Guarded reads (see the opening paragraph). HoldGuardForStatement:
  // the header byte stays held shared until the matching
  // ReleaseGuardForStatement, and the caller's count of its holds (a
  // table's) goes up by one; nothing where reads are not guarded. Raises
  // as a guarded read does when the byte cannot be had. Both count under
  // the database lock.
  bool ReadsGuarded() const { return FGuardedReads; }
  void HoldGuardForStatement(int32_t& holds);
  void ReleaseGuardForStatement(int32_t& holds) noexcept;
  // How many times a guarded read found that another process had
  // committed since the one before: a cursor's rows read at different
  // counts are of different commits.
  int64_t GuardedMoves() const { return FGuardedMoves; }

  TZIXDiskPageManager* DiskPageManager() const { return FDiskPageManager.get(); }
  TZIXDatabaseTableLockManager* TableLockManager() const { return FTableLockManager.get(); }
  TZIXSystemDirectory* SystemDirectory() const { return FSystemDir.get(); }
  TZIXActiveSessionsFile* ActiveSessionsFile() const { return FActiveSessionsFile.get(); }
  TZIXTableListFile* TableListFile() const { return FTableListFile.get(); }

 private:
  void OpenFiles(TZIXBaseSession& session, bool exclusive, bool& repairNeeded);
  void Connect(TZIXBaseSession& session);
  // Frees everything open without raising.
  void CloseQuietly() noexcept;
  TZIXTableListFile& TableList(int32_t errorCode);
  void RollbackAfterFailedCommit(int32_t sessionID) noexcept;
  bool HasChanges(int32_t sessionID) const;
  void BeginOutermostHold() override;
  void EndOutermostHold() noexcept override;
  // Begins a guarded read; tables are told when the file moved.
  void BeginGuardedRead();
  // Gives the header byte back whatever holds it (closing).
  void DropGuard() noexcept;
  // Whether a session still holds an uncommitted structure change.
  bool StructureChangePending();

  // First, so that it outlives the files opened in it.
  std::unique_ptr<TZIXDiskPageManager> FDiskPageManager;
  std::unique_ptr<TZIXSystemDirectory> FSystemDir;
  std::unique_ptr<TZIXActiveSessionsFile> FActiveSessionsFile;
  std::unique_ptr<TZIXTableListFile> FTableListFile;
  TZIXPassword FPassword;
  uint32_t FMaxSessionCount = 0;
  uint32_t FPageSize = 0;
  uint32_t FPageCountInExtent = 0;
  std::unique_ptr<TZIXDatabaseTableLockManager> FTableLockManager;
  bool FSingleUserConnected = false;
  bool FExclusiveRequired = false;
  // Single-user without the claim: every outermost hold of the database
  // lock reads under the header byte held shared (FGuardHeld while it is).
  bool FGuardedReads = false;
  bool FGuardHeld = false;
  // Statements' holds of the header byte (HoldGuardForStatement): while
  // any is left, the end of an outermost hold keeps the byte.
  int32_t FStatementGuards = 0;
  int64_t FGuardedMoves = 0;
  // Kept while closed and handed to the free-space map on open.
  bool FSuppressDBHeaderErrors = false;
  // A table's files as an open read them at the header's State.
  struct TKeptTableFiles {
    std::string TableName;
    int32_t State = 0;
    TZIXTableFiles Files;
  };
  std::vector<TKeptTableFiles> FKeptTableFiles;
  // Sessions whose uncommitted changes may hold a structure change.
  std::vector<int32_t> FStructureChangingSessions;
  // The header's State when the table list was last read from the file.
  int32_t FTableListState = 0;
};
