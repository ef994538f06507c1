// The page manager of one database file.
//
// TZIXDiskPageManager adds to the page cache of TZIXPageManager (ZIXPage.h)
// everything that touches the database file: creating and opening it (with
// the password test against the crypto header's control block), the
// in-memory copies of the file header, crypto header and lock block, page
// reads and writes with checksum and encryption, the byte locks of the
// header area and of pages, object IDs, growing and shrinking the file in
// whole pages for the free-space map (ZIXFreeSpaceMap.h, whose file
// interface it implements), and the commit that writes a session's
// changes.
//
// Lock rules. Between processes the header byte (lock block + 4) serialises
// opening, commits (which alone change the free-space map), the search for
// a page to hand out and the page count; it is re-entrant within this
// object through a nesting count and is held only inside one operation,
// never between two. Readers hold it shared: a multi-user check of the
// header (CheckJournal) for a moment, a guarded reader for a statement.
// A wait to take it exclusive holds the intent byte (lock block + 5) from
// its first refusal to its end, and a shared take waits while any process
// holds the intent: a writer waits for the readers it found, never for
// those that keep coming after it. While the header byte is held shared,
// no lock is waited for whose holder may wait for the header byte (both
// would be held up to their timeouts): a reader that finds a journal's
// writer still at work gives the byte back before it waits, one that must
// roll a journal back gives it back before it waits to take it exclusive,
// and a guarded reader never waits for the tables byte
// (TZIXDiskDatabaseData::LockTables). The holder of the intent waits for
// the header byte alone. In multi-user mode a page handed to a session and not
// yet committed stays locked at ZIXPageReservationLockBase + its number
// until the commit that records it in the map, or the rollback that gives
// it back, has ended; other processes pass such pages by. The object-ID byte (the first
// byte of the object-ID slot) serialises ID allocation; the tables byte is
// taken by the owner around changes of the set of tables. Within a process
// the owner's database lock serialises every call: this object takes no
// lock of its own.
//
// Locks coordinate only the processes that have the same file open. One
// whose file another program replaced (renamed another file over its name,
// or removed it) locks a file nobody else opens, and would commit where
// nobody finds it; so every outermost take of the header byte, and every
// commit just before its journal goes, first makes sure that the name
// still names the open file, and raises ZIXDatabaseReplacedError instead,
// the commit rolled back. A journal met past the header byte that its
// writer still holds open is such a process's commit under way: it is
// waited for like the byte (the writer fails at its commit point and takes
// it back), never rolled back nor taken for damage.
//
// Pages are never written in the clear in an encrypted database: a cipher
// that fails raises. A page that cannot be read whole or decrypted is a
// failed read (its State becomes ZIXInvalidPageState, which the cache turns
// into 20299), never old bytes left in the buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXDiskEngine.h"
#include "engine/storage/file/ZIXDiskHeader.h"
#include "engine/storage/pages/ZIXDiskTablePagesCache.h"
#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "engine/storage/pages/ZIXPage.h"
#include "engine/storage/codec/ZIXPageCipher.h"
#include "engine/values/ZIXBase.h"

class TZIXRollbackJournal;
struct TZIXJournalSample;

// A commit's journal keeps checksums of this many pages the commit does not
// write (all of them in a file with no more), so that it is rolled back
// only into the file it was written for: reading them costs each commit
// that many page reads, and catches another file that differs in any.
constexpr int32_t ZIXJournalIdentityPages = 32;

// An interrupted commit left a journal that this process cannot roll back
// (it may not write the file, or the rollback failed, as on a full disk):
// nothing is read until a process that can write rolls it back. A journal
// of another database is set aside instead and does not count.
constexpr int32_t ZIXNeedsRecoveryError = 20239;
// A change asked of a database this process may only read because another
// process writes it.
constexpr int32_t ZIXReadOnlyDatabaseError = 20309;
// The database file's name names another file now, or none: another
// program replaced or removed it while this process had it open. Nothing
// more is committed into the file this process still holds, which nobody
// would find.
constexpr int32_t ZIXDatabaseReplacedError = 20341;
// A copy that replaces the database file must hold it alone, and another
// process has it open.
constexpr int32_t ZIXDatabaseInUseError = 20340;

// The file header's commit counter as stored at one moment, and whether
// the file was settled then: no commit writing (WriteChangesState
// consistent) and, when asked, no journal beside it.
struct TZIXStoredState {
  int32_t State = 0;
  bool Settled = false;
};

class TZIXDiskPageManager : public TZIXPageManager, public TZIXMappedFile {
 public:
  TZIXDiskPageManager();
  // Closes the database silently, uncommitted pages or not.
  ~TZIXDiskPageManager() override;

  // Creates the file anew (any old one is replaced) and opens it
  // exclusively. An unknown crypto algorithm with a password: 30473.
  void CreateAndOpenDatabase(const std::u16string& fileName, const TZIXPassword& password, uint16_t pageSize,
                             uint16_t extentPageCount);
  // Opens an existing database. readOnly comes back True when the file
  // cannot be written; repairNeeded when a commit was cut short or the
  // format is old. An exclusive open falls back to reading only when the
  // file cannot be had for writing alone (another process has it open, or
  // this one may not write it), unless SetExclusiveRequired asked for it
  // alone. The header lock not to be had: 20230; a wrong password: 30445.
  void OpenDatabase(const std::u16string& fileName, const TZIXPassword& password, bool& readOnly,
                    bool& repairNeeded, bool exclusive, bool& multiUser);
  // With value, an exclusive open holds the file alone or fails: while
  // another process has it open, OpenDatabase raises ZIXDatabaseInUseError
  // and opens nothing; a file this process may not write is held alone
  // for reading. For a copy that replaces the file: what another process
  // wrote meanwhile would be lost with the old file.
  void SetExclusiveRequired(bool value) { FExclusiveRequired = value; }
  // Whether the file must be opened read-only: it cannot be opened for
  // writing in the share mode asked for. Never writes the file.
  static bool IsFileReadOnly(const std::u16string& fileName, bool& multiUser);
  // Raises 20097 while a session has uncommitted pages; otherwise closes
  // the file (a failed close is dropped) and frees the free-space map.
  void CloseDatabase();

  // Once the file is open, a header whose fields no longer fit it (a count
  // out of range, a page size or extent other than the file's) raises
  // 20237 naming the field, and the copy in memory stays as it was.
  void LoadDBHeader() override;
  // What is wrong with the header for the open file; empty when nothing.
  std::string HeaderProblem(const TZIXDBHeader& header) const;
  void SaveDBHeader(bool performExternalAppUpdateCheck) override;
  void LoadCryptoHeader();
  void SaveCryptoHeader();
  void LoadLockedBytes();
  void SaveLockedBytes();
  int64_t GetPageOffset(int32_t pageNo) const;

  // The page count of the file, or past it the highest page this process
  // reserved, which a session may already name.
  int32_t GetPageCount() override;
  bool IsSafeNotToSyncPage(int32_t sessionID, TZIXPage* page) override;
  void UpdatePageTableState(int32_t sessionID, TZIXPage* page) override;
  void RemovePage(int32_t sessionID, int32_t pageNo) override;
  TZIXPage* GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType, bool synchronizeAllowed) override;
  // Writes the session's changes: header marked as writing, the pages it
  // added recorded in the map, the pages it released freed, its pages
  // written, State + 1, header marked consistent; all of it under the
  // journal, and the added pages' reservations given back once it is
  // durable. The writes are held in memory until the journal, with what
  // they leave in every range it saved, is durable (ZIXJournal.h), then go
  // to the file at once. An empty commit touches nothing. The header lock
  // not to be had: 20213.
  void ApplyChanges(int32_t sessionID) override;
  void CancelChanges(int32_t sessionID) override;

  // A new file that no other process or component opens until it is
  // whole (a maintenance copy's, which replaces the database only then, or
  // is thrown away): from this call on its commits write no journal and
  // sync nothing, and its header says a commit is being written until the
  // seal. A crash or a failed commit leaves a file that reads as
  // unfinished (and a failed commit refuses every commit after it); the
  // seal makes every page durable, then the header consistent, and
  // commits are journaled again after it.
  //
  // Nothing of such a file needs taking back, so a transaction's changed
  // pages are written as they pile up (once a session holds
  // BuildChangedPagesLimit of them, as it takes or adds a page), not kept
  // in memory until its commit: a copy of any size holds about a page
  // cache's worth. The pages it added are recorded in the map then, as
  // its commit would record them. A transaction that wrote early cannot
  // be rolled back: its cancel, like a failed early write, leaves the
  // file unfinished for good and refuses every commit and the seal.
  void BeginUnjournaledBuild();
  void SealUnjournaledBuild();
  bool BuildsUnjournaled() const { return FUnjournaled; }

  // Raw bytes of a page, bypassing cache, checksum and encryption.
  void ReadPageRegion(void* buffer, int32_t pageNo, uint16_t offset, uint16_t count);
  void WritePageRegion(const void* buffer, int32_t pageNo, uint16_t offset, uint16_t count);
  void InternalWritePageState(int32_t pageNo, int32_t pageState);

  bool LockTables();
  bool UnlockTables();
  // One try at the header byte exclusive. The outermost take also rolls
  // back a hot journal; False (nothing held) when the byte, or a journal
  // its writer still holds, is not free.
  bool LockDBHeader();
  // LockDBHeader with the standard tries and the intent byte held while
  // they last (see the lock rules); errorCode "Database is locked" when
  // every try failed.
  void TakeHeaderLock(int32_t errorCode) override;
  bool UnlockDBHeader() override;
  bool LockLastObjectID();
  bool UnlockLastObjectID();
  bool LockPageByte(int32_t pageNo, uint16_t offset);
  bool UnlockPageByte(int32_t pageNo, uint16_t offset);
  // Gives back a page byte this object locked, also after a critical lock
  // error (TZIXDatabaseFile::ReleaseOwnLock).
  bool ReleaseOwnPageByte(int32_t pageNo, uint16_t offset);
  // The same for count bytes of one page in one lock call.
  bool LockPageRegion(int32_t pageNo, uint16_t offset, uint16_t count);
  bool ReleaseOwnPageRegion(int32_t pageNo, uint16_t offset, uint16_t count);
  bool IsPageByteLocked(int32_t pageNo, uint16_t offset);
  bool IsPageRegionLocked(int32_t pageNo, uint16_t offset, uint16_t count);
  // A page's reservation lock (multi-user mode): False when another
  // process holds the page.
  bool LockPageReservation(int32_t pageNo) override;
  bool UnlockPageReservation(int32_t pageNo) override;

  // The multi-user readers' check, made once per table lock taken (not
  // per record: while the lock is held no other process can commit a
  // change of that table). Under the header byte taken shared: a journal
  // an interrupted commit left is rolled back (the byte taken exclusive),
  // and when the header's State moved since the last check (another
  // process committed), the cached pages nobody uses are dropped. A live
  // committer holds the byte, so a journal seen under it is one still
  // being written only when a file was replaced (see the lock rules): it
  // is waited for, and 20230 raised when it stays.
  void CheckJournal();
  // Times a check found that another process had committed since the one
  // before, and dropped cached pages.
  int64_t OtherCommitsSeen() const { return FOtherCommitsSeen; }
  // Checks that read the header's State under the header byte, and the
  // State the last of them read (-1 when none could be trusted). A caller
  // that counts the checks before taking a table lock knows, when the
  // count moved by the grant, the State the file had while it held the
  // lock: no commit of another process came after it that could change
  // the table.
  uint64_t StateChecks() const { return FStateChecks; }
  int64_t CheckedState() const { return FCheckedState; }
  bool NeedsRecovery() const { return FNeedsRecovery; }

  // The header's State as stored now, read without the header byte, as a
  // page's State is read to tell whether the page moved. With
  // lookForJournal a journal beside the file (a commit under way, or one
  // a dead writer left) makes the answer unsettled too.
  TZIXStoredState ReadStoredState(bool lookForJournal);
  // Whether the file went from State then to State now through this
  // process's own commits alone, with no other process's between (or did
  // not move at all).
  bool OnlyOwnCommitsBetween(int32_t then, int32_t now) const;

  // Guarded reads, for a process that shares a single-user database it
  // may not write: while another process commits, its pages are not to be
  // trusted. BeginGuardedRead takes the header byte shared (the writer's
  // commit takes it exclusive, so none runs until EndGuardedRead), rolls
  // back a journal a dead writer left (upgrading the byte, then taking it
  // shared again; one its writer still holds is waited for), and reloads
  // the header; when its State has moved since
  // the last guarded read, the cached pages are dropped and the answer is
  // True, so that the caller drops what it built on them too. The byte not
  // to be had: 20230; a journal this process cannot roll back: the
  // needs-recovery error. While it is held, taking the header byte for a
  // change raises ZIXReadOnlyDatabaseError.
  bool BeginGuardedRead();
  void EndGuardedRead();
  bool GuardedReadHeld() const { return FGuardedReadHeld; }

  int32_t GetNextObjectID();
  void InitObjectID();

  // Grows the file by pageCount pages and counts them in the in-memory
  // header (the caller saves it).
  void ExtendFile(int32_t pageCount) override;
  // Cuts pageCount pages off the end and saves the header.
  void TruncateFile(int32_t pageCount) override;
  void TruncateDatabase();

  // While a scope is open (a count reading a table's record pages one
  // after the other), a page the cache lacks is read together with the
  // pages after it in one read of the file, and those come from that read
  // when asked for next. The scope's end, any write of the file and
  // another process's commit drop what was read.
  // Growing runs are for pages that lie together only in places (an
  // index's leaves, in the order they were written): a run starts at one
  // page and doubles while each read asks for the page right after the
  // last run, so scattered pages cost no more bytes than reads of a page.
  // A scope inside another keeps the outer one's kind.
  void BeginPageRuns(bool growing = false);
  void EndPageRuns();

  TZIXDatabaseFile& DatabaseFile() { return *FDatabaseFile; }
  TZIXDBHeader& DBHeader() { return FDBHeader; }
  const TZIXCryptoHeader& CryptoHeader() const { return FCryptoHeader; }
  const TZIXPassword& Password() const { return FPassword; }
  bool IsOpened() const { return FDatabaseFile->IsOpened(); }
  bool Exclusive() const { return FExclusive; }
  bool Encrypted() const { return FDBHeader.Encrypted != 0; }
  bool ReadOnly() const { return FDatabaseFile->AccessMode() == amReadOnly; }
  int64_t OffsetToDBHeader() const { return FOffsetToDBHeader; }
  int64_t OffsetToLockedBytes() const { return FOffsetToLockedBytes; }
  int64_t OffsetToFirstPage() const { return FOffsetToFirstPage; }
  TZIXDatabaseFreeSpaceManager* FreeSpaceManager() const { return FDatabaseFreeSpaceManager.get(); }
  TZIXDiskTablePagesCacheManager& TablePagesCacheManager() { return *FTablePagesCacheManager; }
  int32_t LockDBHeaderCount() const { return FLockDBHeaderCount; }

 protected:
  void InternalAddPage(TZIXPage* page) override;
  void InternalAddPageToFill(TZIXPage* page) override;
  void InternalRemovePage(int32_t pageNo) override;
  void InternalCancelAddedPage(int32_t pageNo) override;
  bool InternalReadPage(TZIXPage* page) override;
  // Decrypts the data area of a page read whole into its buffer, from
  // runImage (the page's bytes in the run) when it has one; raises 30446
  // when the checksum finds it damaged, False when the cipher failed.
  bool DecryptReadPage(const TZIXPage& page, const uint8_t* runImage);
  void InternalWritePage(TZIXPage* page) override;
  void StartPageWrites() override;
  void FinishPageWrites() override;
  void DropPageWrites() override;
  int32_t InternalReadPageState(int32_t pageNo) override;
  void CompleteWrittenChanges(int32_t sessionID) override;
  void BeforeAddPage(TZIXSessionPageInfo& session) override;

 private:
  void InitHeaders();
  void SetStandardOffsets();
  void SetPageSize(uint16_t pageSize);
  void CheckOpened(int32_t errorCode) const;
  // Reads exactly count bytes or raises errorCode.
  void ReadExactly(void* buffer, int32_t errorCode, int64_t position, int64_t count);
  bool EncryptsPage(const TZIXPage& page) const;
  void CheckPassword();
  // The rest of the free-space map's view of the file.
  TZIXPageManager& MapPageOwner() override { return *this; }
  bool ReadMapPage(TZIXPage& page) override { return InternalReadPage(&page); }
  void WriteMapPage(TZIXPage& page) override { InternalWritePage(&page); }
  TZIXDBHeader& HeaderInMemory() override { return FDBHeader; }
  bool SharedByProcesses() const override { return MultiUser(); }
  void CloseQuietly();
  // Rolls back a journal found on taking the header byte; raises
  // ZIXNeedsRecoveryError when it cannot. False, doing nothing, when its
  // writer still holds it: a commit under way, to be waited for.
  bool RecoverHotJournal();
  // Raises ZIXDatabaseReplacedError when the file's name names another file
  // now, or none.
  void RaiseIfReplaced();
  // One more wait for a journal's writer: the delay of the header byte's
  // tries, and 20230 "Database is locked" once they are all used.
  void WaitForJournalWriter(int32_t& waits);
  // The header byte, held shared, turned exclusive (20230 when it cannot
  // be) and a hot journal rolled back under it; the byte is given back
  // after. As RecoverHotJournal answers.
  bool RecoverWithByteUpgraded();
  // The header byte taken shared, with the standard tries (20230), on a
  // file still at its name (ZIXDatabaseReplacedError, the byte given back).
  // A try while another process holds the intent byte fails.
  void TakeHeaderByteShared();
  // Calls takeExclusive (one try at the header byte exclusive) with the
  // standard tries until it answers True, holding the intent byte from
  // the first refusal until the wait ends, either way.
  bool WaitForHeaderByte(const std::function<bool()>& takeExclusive);
  // Under the header byte: drops the unused cached pages when the stored
  // State is not the one this process last saw.
  void DropPagesOfOtherCommits();
  // Saves the old bytes of a range into the active journal before a commit
  // overwrites them.
  void BeforeOverwrite(int64_t offset, int64_t count);
  void StartJournal(const TZIXSessionPageInfo& session);
  // Writes the stored header, as the commit found it, marked as writing,
  // past the commit's held writes.
  void MarkStoredHeaderWriting();
  // The pages the session's commit is known to write: its dirty and freed
  // pages and the map pages of those and of its new ones; sorted.
  std::vector<int32_t> PagesCommitWrites(const TZIXSessionPageInfo& session) const;
  // The pages whose checksums name the file in the journal: every page of
  // the file the commit does not write when there are at most
  // ZIXJournalIdentityPages of them, else that many chosen among them.
  std::vector<int32_t> IdentityPageCandidates(const std::vector<int32_t>& written) const;
  // Those pages as stored now, but for the pages of direct-access files,
  // which change outside commits.
  std::vector<TZIXJournalSample> IdentitySamples(const TZIXSessionPageInfo& session);
  // The commit of an unjournaled build: the header marked as writing, the
  // added pages into the map, the pages written.
  void ApplyUnjournaledChanges(int32_t sessionID, TZIXSessionPageInfo& session);
  // In an unjournaled build, once the session holds
  // BuildChangedPagesLimit changed pages: the pages it added recorded in
  // the map and its changed pages nobody holds written.
  void WriteBuildPagesWhenMany(TZIXSessionPageInfo& session);
  // Changed pages a session of an unjournaled build holds before they
  // are written: the page cache's capacity, and never fewer than
  // MinBuildChangedPages, so that each early write is a run of pages.
  int32_t BuildChangedPagesLimit() const;
  static constexpr int32_t MinBuildChangedPages = 16;
  // The added pages' reservations given back after a commit.
  void ReleaseAddedPages(const std::vector<int32_t>& added);
  void RollBackFailedCommit();
  // After a commit failed before its first overwrite.
  void DiscardUnusedJournal();
  // Whether the journal left beside the file may be ignored by a process
  // that only reads (TZIXRollbackJournal::IsHarmlessFor); False when it
  // cannot be read.
  bool JournalIsHarmless();
  // Raises ZIXNeedsRecoveryError; failure: why the rollback failed (empty:
  // this process may not write), and on a full disk the message says that
  // space must be freed.
  [[noreturn]] void RaiseNeedsRecovery(const std::string& failure);
  TZIXSessionPageInfo* SessionInfo(int32_t sessionID);
  // The page's stored bytes in the current run, reading a new run from the
  // page on when it lies outside; null when the file gave none.
  const uint8_t* PageRunImage(int32_t pageNo);
  void DropPageRun() { FPageRunCount = 0; }

  // Pages per read of a run: 256 KB of 4 KB pages, a quarter of the page
  // cache. A copy reads every record page of a table this way, and the
  // calls, not the bytes, were what shorter runs left of a read's cost.
  static constexpr int32_t PageRunLength = 64;
  int32_t FPageRunDepth = 0;
  std::unique_ptr<uint8_t[]> FPageRun;  // PageRunLength pages while runs are on
  int32_t FPageRunFirst = -1;
  int32_t FPageRunCount = 0;
  bool FPageRunsGrow = false;
  int32_t FGrowingRunLength = 1;
  // Pages of the next run: a growing run doubles after a read that went
  // on from the last one and starts again at one page after any other.
  int32_t NextPageRunLength(int32_t pageNo);

  // Writes the page's stored image: gathered into the write run while the
  // commit's writes are gathered, else at once.
  void WritePageImage(int32_t pageNo, const uint8_t* image);
  void WriteGatheredPages();
  // Encrypts the data areas of the pages of the write run that wait for it.
  void EncryptGatheredPages();
  // Where a page's stored image is to be made: its place in the write run
  // while the commit's writes are gathered (writing the run before when
  // the page does not follow it), else a buffer of one page. StorePageImage
  // then takes the image made there into the run, or writes it at once.
  uint8_t* PageImageSlot(int32_t pageNo);
  void StorePageImage(int32_t pageNo, const uint8_t* image);

  // Pages per write of a run: 1 MB of 4 KB pages. The pages lie across
  // the file system's blocks (the file's header comes first), so a write
  // per page makes the system fill the block it starts and zero the one it
  // ends in; a run leaves that to its ends, and saves the calls. A copy's
  // early writes give runs of hundreds of pages.
  static constexpr int32_t PageWriteRunLength = 256;
  bool FGatheringWrites = false;
  // Not zero-filled: each page's image is written whole into its place.
  TZIXRunBytes FWriteRun;
  int32_t FWriteRunFirst = -1;
  int32_t FWriteRunCount = 0;
  // The places in the write run of the pages still to be encrypted: a
  // run's pages are encrypted together when it is written, their chains
  // side by side.
  std::vector<int32_t> FWriteRunToEncrypt;

  std::unique_ptr<TZIXDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
  std::unique_ptr<TZIXDatabaseFile> FDatabaseFile;
  TZIXDBHeader FDBHeader;
  TZIXCryptoHeader FCryptoHeader;
  TZIXPassword FPassword;
  // Keyed from FPassword once the file is known to be encrypted (created
  // so, or its password checked), for every page read or written after.
  TZIXPageCipher FPageCipher;
  TZIXLockedBytes FLockedBytes;
  int32_t FLockDBHeaderCount = 0;
  bool FExclusive = false;
  bool FExclusiveRequired = false;
  std::unique_ptr<TZIXDiskTablePagesCacheManager> FTablePagesCacheManager;
  int64_t FOffsetToDBHeader = 0;
  int64_t FOffsetToCryptoHeader = 0;
  int64_t FOffsetToLockedBytes = 0;
  int64_t FOffsetToLastObjectID = 0;
  int64_t FOffsetToFirstPage = 0;
  // The last object ID this process handed out from a read-only file, which
  // cannot move the stored counter on.
  int32_t FReadOnlyObjectID = 0;
  std::unique_ptr<TZIXRollbackJournal> FJournal;
  // The stored file header as the commit under way found it.
  std::string FHeaderAtCommitStart;
  // An unjournaled build is under way; one of its commits failed.
  bool FUnjournaled = false;
  bool FUnjournaledFailed = false;
  // A rollback failed or was not allowed: reads refuse until one works.
  bool FNeedsRecovery = false;
  // The header State the last guarded read saw; -1 before the first.
  int64_t FGuardedState = -1;
  // The header State the last multi-user check saw, moved on by this
  // process's own commits when no other came between; -1 before the first.
  int64_t FCheckedState = -1;
  int64_t FOtherCommitsSeen = 0;
  uint64_t FStateChecks = 0;
  bool FGuardedReadHeld = false;
  // This process's last commits that followed each other with no other
  // process's commit between: how many, and the State the last one left
  // (0 of them before the first).
  uint32_t FOwnCommitsRun = 0;
  uint32_t FOwnCommitsEnd = 0;
  void NoteOwnCommit(int32_t stateBefore, int32_t stateAfter);
};
