// Table and record locks between sessions of several processes.
//
// In multi-user mode every table has a locks file, a direct-access internal
// file of 12 x M bytes for M session slots, whose bytes are byte-lock
// targets. Session s holding a lock of type t (ltIS .. ltU) on the table
// holds byte t x M + s; its record lock is its ltU byte, and the record it
// locked is written into its 6-byte slot at 6 x M + 6 x s. ltX has no byte:
// the exclusive lock is the whole-file lock (the first byte of the file's
// start page), held for as long as the exclusive lock exists.
//
// TZIXTableLocksFile applies this layout to the file's bytes.
// TZIXTableLockList keeps one session's lock records with counts, and
// TZIXDatabaseTableLockManager (one per open database file) applies the
// compatibility table, retries with randomised pauses, lets a stronger lock
// cover weaker ones of the same session without bytes of their own, hands
// bytes over to those weaker locks before a covering lock goes, and takes
// the lock steps of commit and of transaction end.
//
// Lock rules. Between processes: every change of a session's bytes happens
// under the locks file's whole-file lock, so that the test of the others'
// bytes and the taking of one's own are one step for all processes; but a
// table lock's byte that goes with nothing handed over (no weaker lock of
// the session waits for a byte, no record slot goes with it) is released
// without it: a release only turns another's test from refused to
// granted, and whichever it sees is right by the time it acts. Within
// a process: the manager's section FCSect guards the sessions' lists and is
// released during every pause. Order: the database lock (held by callers),
// then FCSect, then the whole-file lock. A query of one table takes its
// shared lock once, when its plan opens the table, and keeps it to the end
// of its run (instead of a lock for the open's first read and another for
// the run): a writer of another process waits at most one statement, as it
// would for the run alone, and the table's counters are read once a
// statement. The open takes that shared lock before its own ltIS, which it
// covers: one byte, one journal check, and at the statement's end, when
// the table closes, the ltIS goes first and the shared lock with no byte
// to hand over. A query of several tables gives that first lock back when it
// opens its second table and takes them all in its run's lock loop, as
// before: it holds no table while an open waits for another.
//
// A refused lock is no error: the operations answer False and callers raise
// their own messages. Lock failures other than a conflict raise (the
// database file's 30368); inside an attempt the whole-file lock is released
// first, unless it was just granted as an exclusive lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/values/ZIXTypes.h"

class TZIXDiskPageManager;
class TZIXInternalDBDirectAccessFile;
struct TZIXDirectAccessLayout;

// Bytes per session slot in a locks file: six lock bytes and a 6-byte
// record ID.
constexpr int32_t ZIXLockFileBytesPerSession = 12;
// The commit and transaction-end steps retry their own table locks this
// many times, this many milliseconds apart. Tests shorten them.
struct TZIXTransactionLockBudget {
  int32_t Tries = 900;
  int32_t Delay = 100;
};
extern TZIXTransactionLockBudget TransactionLockBudget;
// IsRecordLocked waits this many standard delays for the whole-file lock;
// a whole-file lock held longer is an exclusive table lock, under which
// every record of the table counts as locked.
constexpr int32_t ZIXRecordProbeTries = 50;

// True when type a is at least as strong as type b: every type compatible
// with a is compatible with b as well.
bool IsLockStronger(TZIXLockType a, TZIXLockType b);

// What the locks file needs of the bytes it lives in: the direct-access
// file in a database, or a stand-in that tests inject. Positions are
// positions of the file's content.
class TZIXLockFileBytes {
 public:
  virtual ~TZIXLockFileBytes() = default;

  virtual int32_t GetStartPageNo() = 0;
  virtual int32_t GetSize() = 0;
  // The whole-file lock.
  virtual bool LockFile() = 0;
  virtual bool UnlockFile() = 0;
  virtual bool LockByte(int32_t byteNo) = 0;
  virtual bool UnlockByte(int32_t byteNo) = 0;
  // Whether any of the byteCount bytes from byteNo is locked by anyone.
  virtual bool IsRegionLocked(int32_t byteNo, int32_t byteCount) = 0;
  virtual void ReadBuffer(void* buffer, int32_t count, int32_t position) = 0;
  virtual void WriteBuffer(const void* buffer, int32_t count, int32_t position) = 0;
};

class TZIXTableLocksFile {
 public:
  // pageManager may be nil when the bytes are attached directly.
  explicit TZIXTableLocksFile(TZIXDiskPageManager* pageManager = nullptr);
  TZIXTableLocksFile(const TZIXTableLocksFile&) = delete;
  TZIXTableLocksFile& operator=(const TZIXTableLocksFile&) = delete;
  ~TZIXTableLocksFile();

  // Creates a locks file of 12 x maxSessionCount bytes in the internal
  // session (it reaches the file when that session commits), keeps it open
  // and answers its start page.
  int32_t CreateFile(int32_t maxSessionCount);
  void OpenFile(int32_t startPageNo);
  // Opens the file as an earlier open found it, reading nothing; with a
  // layout of no pages the file is read and layout filled in.
  void OpenFile(int32_t startPageNo, TZIXDirectAccessLayout& layout);
  // Works on bytes given by the caller instead of a file of the database.
  void Attach(std::unique_ptr<TZIXLockFileBytes> bytes);
  void CloseFile();
  // Gives the file's pages back in the internal session; closed after.
  void DeleteFile();
  bool IsOpen() const { return FHandle != nullptr; }
  // Closed: 10483.
  int32_t GetStartPageNo();
  int32_t MaxSessionCount() const { return FMaxSessionCount; }

  int32_t GetTableLockByteNo(int32_t sessionID, TZIXLockType lockType) const;
  int32_t GetRecordLockByteNo(int32_t sessionID) const;
  int32_t GetRecordLockRecordIDByteNo(int32_t sessionID) const;

  // A session ID not below the slot count raises 20200. ltX answers False
  // (it is the whole-file lock).
  bool LockTable(int32_t sessionID, TZIXLockType lockType);
  bool UnlockTable(int32_t sessionID, TZIXLockType lockType);
  bool IsTableLockedByAnyOtherSession(int32_t sessionID, TZIXLockType lockType);
  // False at the first type held by another session that allows neither
  // lockType nor (with the exception) ltXIRW after ltSIRW.
  bool IsTableLockAllowed(int32_t sessionID, TZIXLockType lockType, bool allowXIRWAfterSIRW);
  // Takes the session's record byte and writes recordID into its slot.
  bool LockRecord(int32_t sessionID, const TZIXPageItemID& recordID);
  bool UnlockRecord(int32_t sessionID, const TZIXPageItemID& recordID);
  bool IsRecordLockedByAnyOtherSession(int32_t sessionID, const TZIXPageItemID& recordID);
  // The whole-file lock.
  bool LockFile();
  bool UnlockFile();

 private:
  TZIXLockFileBytes& Handle(int32_t errorCode, const char* operation);
  TZIXDiskPageManager& PageManager();
  void CheckSessionID(int32_t sessionID) const;

  TZIXDiskPageManager* LPageManager;
  std::unique_ptr<TZIXLockFileBytes> FHandle;
  int32_t FMaxSessionCount = 0;
};

// One lock a session holds on one table.
struct TZIXTableLock {
  TZIXLockType LockType;
  int32_t LocksFilePageNo;  // which table
  int32_t LockCount;
  // The session holds the lock byte (for ltX the whole-file lock).
  bool HasPhysicalLock;
  // Taken with the exception that lets ltXIRW follow another's ltSIRW.
  bool IsXIRWAfterSIRWAllowed;
  // For a record lock (ltU): the record, so that a record lock covered by
  // an exclusive lock can take its byte and slot when that lock goes.
  TZIXPageItemID RecordID;
};

class TZIXTableLockList {
 public:
  TZIXTableLockList() = default;
  TZIXTableLockList(const TZIXTableLockList&) = delete;
  TZIXTableLockList& operator=(const TZIXTableLockList&) = delete;

  bool FindLock(TZIXLockType lockType, int32_t locksFilePageNo, int32_t& itemNo) const;
  bool FindLock(TZIXLockType lockType, int32_t locksFilePageNo, bool isXIRWAfterSIRWAllowed, int32_t& itemNo) const;
  bool LockExists(TZIXLockType lockType, int32_t locksFilePageNo) const;
  bool LockExists(TZIXLockType lockType, int32_t locksFilePageNo, bool isXIRWAfterSIRWAllowed) const;
  // One more count for a lock held already (its flags stay), else a new
  // record with count 1.
  void AddLock(TZIXLockType lockType, int32_t locksFilePageNo, bool hasPhysicalLock, bool isXIRWAfterSIRWAllowed,
               const TZIXPageItemID& recordID = {0, 0});
  // One count less; the record goes at 0 or with ignoreCount, and then
  // hasPhysicalLock tells whether it had its byte (else False). A lock not
  // held: 20202.
  void RemoveLock(TZIXLockType lockType, int32_t locksFilePageNo, bool ignoreCount, bool& hasPhysicalLock);
  // Puts back a record RemoveLock took, as it was.
  void RestoreLock(const TZIXTableLock& lock);
  // Another type at least as strong held on the table. A record lock
  // covers no table lock: its byte goes without handing anything over.
  bool StrongerLockExists(TZIXLockType lockType, int32_t locksFilePageNo) const;
  void SetPhysicalLock(int32_t itemNo) { FLockList[size_t(itemNo)].HasPhysicalLock = true; }
  bool IsWeakerNonPhysicalLock(int32_t itemNo, TZIXLockType lockType) const;

  int32_t Count() const { return int32_t(FLockList.size()); }
  const TZIXTableLock& Item(int32_t itemNo) const { return FLockList[size_t(itemNo)]; }

 private:
  std::vector<TZIXTableLock> FLockList;
};

class TZIXDatabaseTableLockManager {
 public:
  // Opens the locks file of a table by its start page, for the commit and
  // transaction-end steps, which visit tables their caller did not name.
  using TLocksFileOpener = std::function<std::unique_ptr<TZIXTableLocksFile>(int32_t startPageNo)>;

  // pageManager may be nil (never exclusive); without an opener, files are
  // opened in pageManager's database.
  TZIXDatabaseTableLockManager(int32_t maxSessionCount, TZIXDiskPageManager* pageManager,
                               TLocksFileOpener opener = nullptr);
  TZIXDatabaseTableLockManager(const TZIXDatabaseTableLockManager&) = delete;
  TZIXDatabaseTableLockManager& operator=(const TZIXDatabaseTableLockManager&) = delete;
  // Raises nothing; Close first to be told of locks still held.
  ~TZIXDatabaseTableLockManager();

  // Raises 20201 while a session still holds locks.
  void Close();

  void Lock() { FCSect.lock(); }
  void Unlock() { FCSect.unlock(); }

  // noThreadLock: the caller holds FCSect already; the operation then
  // neither takes nor releases it, not even to pause.
  bool LockTable(int32_t sessionID, TZIXLockType lockType, TZIXTableLocksFile& tableLocksFile, int32_t tryCount,
                 int32_t delayMS, bool noThreadLock, bool allowXIRWAfterSIRW);
  bool UnlockTable(int32_t sessionID, TZIXLockType lockType, TZIXTableLocksFile& tableLocksFile,
                   bool ignoreIfNoLock, bool ignoreCount);
  bool LockRecord(int32_t sessionID, TZIXTableLocksFile& tableLocksFile, const TZIXPageItemID& recordID,
                  int32_t tryCount, int32_t delayMS);
  bool UnlockRecord(int32_t sessionID, TZIXTableLocksFile& tableLocksFile, const TZIXPageItemID& recordID);
  // Whether another session holds the record. Looks under the whole-file
  // lock, so that it never reads a slot half-written; when that lock cannot
  // be had the table is held exclusively and the answer is True.
  bool IsRecordLocked(int32_t sessionID, TZIXTableLocksFile& tableLocksFile, const TZIXPageItemID& recordID);
  // Before a multi-user commit writes: ltRW on every table the session
  // changed under ltXIRW. False when one is refused; the ltRW locks this
  // step took are given back then.
  bool AddRWLocksBeforeCommit(int32_t sessionID);
  // After a multi-user commit or rollback: tables with record locks keep
  // ltSIRW, and the ltXIRW and ltRW locks go.
  bool ClearTransactionLocks(int32_t sessionID);
  // Whether the session holds a lock on the table that only its
  // transaction's end gives back (ltXIRW, ltRW or ltX): while it does, no
  // other session can take a lock an open of the table (ltIS) would refuse.
  bool HoldsLockUntilTransactionEnd(int32_t sessionID, TZIXTableLocksFile& tableLocksFile);
  // Whether the session holds a record of the table locked (an edit of
  // one of its cursors under way).
  bool HoldsRecordLock(int32_t sessionID, TZIXTableLocksFile& tableLocksFile);

  int32_t MaxSessionCount() const { return int32_t(FSessionLockList.size()); }
  // The session's lock records, for a caller that holds the section (Lock).
  const TZIXTableLockList& SessionLocks(int32_t sessionID) const;
  bool HasLocks(int32_t sessionID);

 private:
  class TSectionHold;

  bool IsExclusive() const;
  TZIXTableLockList& List(int32_t sessionID);
  void Pause(int32_t milliseconds, bool noThreadLock);
  int32_t RandomisedDelay(int32_t delayMS) const;
  bool TryTableLock(int32_t sessionID, TZIXLockType lockType, TZIXTableLocksFile& file, bool allowXIRWAfterSIRW);
  bool TryRecordLock(int32_t sessionID, TZIXTableLocksFile& file, const TZIXPageItemID& recordID);
  // The whole-file lock with the standard retries; False when it cannot be
  // had.
  bool TakeFileLock(TZIXTableLocksFile& file, int32_t tryCount);
  // Under the whole-file lock: gives the session's weaker locks on the
  // table that have no byte of their own (covered by lockType) their bytes.
  bool HandOverToWeakerLocks(int32_t sessionID, TZIXLockType lockType, TZIXTableLocksFile& file);
  // Whether the session holds a weaker lock on the table that lockType
  // covers, which would take a byte when lockType goes.
  bool HasWeakerNonPhysicalLock(int32_t sessionID, TZIXLockType lockType, TZIXTableLocksFile& file);
  // Hands over to the weaker locks and releases lockType's byte in one
  // section of the whole-file lock: a section per step would cost a pair of
  // lock calls each and show other processes nothing more. With nothing to
  // hand over, the byte goes without that section.
  bool ReleaseTableLock(int32_t sessionID, TZIXLockType lockType, TZIXTableLocksFile& file);
  std::unique_ptr<TZIXTableLocksFile> OpenLocksFile(int32_t startPageNo);

  // One list per session slot, made in one allocation with the manager: a
  // list apiece cost a start of the shell an allocation and a free for
  // each of the file's (typically 500) slots. Never resized, so a list
  // handed out by reference stays where it is.
  std::vector<TZIXTableLockList> FSessionLockList;
  std::recursive_mutex FCSect;
  TZIXDiskPageManager* LPageManager;
  TLocksFileOpener FOpener;
};
