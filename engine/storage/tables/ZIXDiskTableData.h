// The table data object of a table stored in a database file.
//
// TZIXDiskTableData owns the table's three internal files (metadata,
// most-updated counters, table locks), its record and BLOB managers over
// the database's page manager and a private temporary page manager for the
// table's temporary indexes. On top of the generic table operations it
// creates, opens, closes, deletes, empties and renames the table in the
// database's table list, saves and loads the metadata and the counters,
// writes every change through and, in multi-user mode, takes table and
// record locks and reloads its counters before every read.
//
// A change either happens whole or leaves nothing behind: when any step of
// an insert, update or delete fails (record, BLOB, index, counters or the
// commit), the session's page changes are thrown away and the counters
// reloaded outside a transaction; inside one the transaction is rolled
// back at once and the error says so. Whenever the session's page changes
// are dropped (a failed change, a cancelled batch, a rollback), every view
// of the table follows the records left: the counters are read again and
// the cursors' bitmaps, index positions and the temporary indexes built of
// the dropped records are made anew. Structural changes (create, delete,
// rename) write through the internal session -2 and commit only when every
// step succeeded.
//
// The most-updated file holds exactly 4 + 8 x FieldCount + 8 bytes: the
// slot count N (int32), N last auto-increment values (int64), TableState
// (int32) and the record count's low 32 bits. A content shorter than that
// or whose N is not the field count is damaged (20164); a table opened for
// repair rebuilds it from the record pages.
//
// Record bitmaps number a record PageNo x MaxRecordsOnPage + PageItemNo.
//
// Lock rules: every operation runs under the table's lock (Lock, the
// database's lock once the table is linked to it); structural changes
// also hold the database's tables byte (LockTables), taken after the
// table's own lock and never held while waiting for one, and never
// waited for by a guarded reader, whose statement holds the header byte
// that the tables byte's holder waits for to commit. In multi-user
// mode a table's definition is read under the open's table lock (ltIS,
// or ltX for an exclusive open), which every change of the definition
// (exclusive: ltX) excludes, so a definition loaded stays current while
// any cursor of the process has the table open. An open of a table whose
// files the database kept from its last open locks that table first and
// takes the kept definition only while the header's State, read under
// that lock, shows no other process's commit since they were kept: no
// other process can have dropped, replaced or renamed it, so its name
// still names it. A statement that asks for it has its open take the
// statement's ltS first, and the open's ltIS under it. In single-user mode
// every table and record lock call answers True without touching the
// locks file; a guarded reader's shared table lock (ltS) holds the file's
// header byte instead, until its unlock, as a multi-user statement holds
// the table (TZIXDiskDatabaseData::HoldGuardForStatement), so that the
// statement reads one commit.
//
// A guarded reader's cursor steps on from a row (the next or prior
// record, the next run of records) only while the file is as it was when
// that row was read: a step after another process's commit would join
// rows of two commits, and fails with ReadAcrossCommitsError instead. A
// read from the start or the end, a search and a record number start
// afresh, as a cursor put on a bookmark or refreshed does (the dataset
// sets FGuardedMovesRead to -1); a read of the current record again
// changes nothing.
//
// A guarded reader's object stands for the table as it loaded it, which
// another process may have changed since: dropped, made anew, a column or
// an index added or dropped. After each of the file's moves the object
// looks once, at its next open or read, whether the table list still
// names its files under its name and its metadata is still what it loaded
// (StillAsStored). When not, it is superseded: the database finds it no
// more (a new open loads the table as it is stored now), and the cursors
// that hold it fail their next read with ChangedByOtherProcessError,
// instead of reading pages the change freed or gave to another table. A
// process that holds the file's claim has nothing to look at: no other
// process changes a table under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/pages/ZIXPage.h"
#include "engine/storage/tables/ZIXTableData.h"

class TZIXDiskBlobManager;
class TZIXDiskDatabaseData;
class TZIXDiskPageManager;
class TZIXDiskRecordManager;
class TZIXInternalDBTransactedAccessFile;
class TZIXTableLocksFile;
class TZIXTemporaryPageManager;
class ZIXTakenPage;
struct TZIXBlobReadHint;
struct TZIXDirectAccessLayout;
struct TZIXTableFiles;

// A table's definitions as its metadata stores them, parsed, and where
// the rest of the metadata (the roots of the record and BLOB page
// indexes) starts: what the database keeps of a table's open so that the
// next open copies the definitions instead of parsing them again (the
// constraints it shares: no open changes them).
struct TZIXTableDefinitions {
  std::shared_ptr<const TZIXFieldDefs> Fields;
  std::shared_ptr<const TZIXIndexDefs> Indexes;
  std::shared_ptr<const TZIXConstraintDefs> Constraints;
  int64_t RestOffset = 0;
};

// How long a table waits for the table locks of other processes. The
// defaults are the engine's; tests shorten them.
struct TZIXDiskTableLockBudget {
  // The lock an open takes (ltIS, or ltX for an exclusive open): tries and
  // the lock manager's delay (ms).
  int32_t OpenTries = 50;
  int32_t OpenDelay = 100;
  // The shared lock (ltS) every multi-user read takes.
  int32_t ReadTries = 2250;
  int32_t ReadDelay = 40;
};
extern TZIXDiskTableLockBudget DiskTableLockBudget;

// An open looks a table's name up again at most this many times when the
// table it locked no longer has the name: each time another process
// replaced the table while the open waited for it.
constexpr int32_t ZIXOpenNameRounds = 5;

// Records the disk tables of the process handed to their cursors, counted
// so that a plan can be shown to read no more of a table than it needs.
struct TZIXDiskTableReadCounters {
  std::atomic<int64_t> RecordsFetched{0};
  // Writes of a table's counters into a session's pages.
  std::atomic<int64_t> CountersWritten{0};
};
TZIXDiskTableReadCounters& DiskTableReadCounters();

class TZIXDiskTableData final : public TZIXStorageTableData {
 public:
  // "Error creating table - no fields were specified": a create without
  // field definitions; the disk record size asked for without fields.
  static constexpr int32_t NoFieldDefsError = 20128;
  static constexpr int32_t NoDiskFieldsError = 20142;
  // "Nil pointer occured": insert without record manager or buffer,
  // delete without record manager, update without either.
  static constexpr int32_t InsertNoRecordManagerError = 20135;
  static constexpr int32_t InsertNoRecordBufferError = 20136;
  static constexpr int32_t DeleteNoRecordManagerError = 20137;
  static constexpr int32_t UpdateNoRecordManagerError = 20138;
  static constexpr int32_t UpdateNoRecordBufferError = 20139;
  // "Invalid table header data": a most-updated content that is not the
  // table's.
  static constexpr int32_t InvalidMostUpdatedError = 20164;
  // "Pointer is nil": counters asked for with no most-updated file.
  static constexpr int32_t NoMostUpdatedFileError = 20176;
  // Exclusive table lock refused; shared table lock refused.
  static constexpr int32_t ExclusiveLockedByUserError = 20208;
  static constexpr int32_t TableLockedError = 20209;
  // "Table is locked": a multi-user read could not take ltS.
  static constexpr int32_t LocateLockedError = 20214;
  static constexpr int32_t FindKeyLockedError = 20215;
  static constexpr int32_t SetRecNoLockedError = 20216;
  static constexpr int32_t GetRecNoLockedError = 20217;
  static constexpr int32_t RecordCountLockedError = 20218;
  static constexpr int32_t InternalSetRecNoLockedError = 20219;
  static constexpr int32_t InternalGetRecNoLockedError = 20220;
  // An exclusive open while other cursors of the process share the table.
  static constexpr int32_t OpenByOtherCursorsError = 20242;
  // "Stream block size = 0 is not allowed": a BLOB field without blocks.
  static constexpr int32_t BlobBlockSizeZeroError = 20149;
  // "Invalid blob field size": a stored BLOB whose size is negative.
  static constexpr int32_t InvalidBlobSizeError = 20248;
  // A record that does not fit one page cannot have its index rebuilt.
  static constexpr int32_t LargeTableRepairError = 10512;
  // A failed change inside a transaction rolled the transaction back.
  static constexpr int32_t TransactionRolledBackError = 20289;
  // A guarded reader's step from a row read before another process's
  // commit (see the lock rules).
  static constexpr int32_t ReadAcrossCommitsError = 20345;
  // A guarded reader's read of a table whose structure another process
  // changed since this object loaded it (dropped, made anew, a column or
  // an index added or dropped): the cursors that hold it read no more.
  static constexpr int32_t ChangedByOtherProcessError = 20346;

  // The metadata file is compressed with zlib at this mode.
  static constexpr uint8_t MetadataCompressionMode = 1;

  // Bound to its database: the database's lock is the table's, its
  // numbering gives the object IDs. The database's CreateTableData lists
  // the object; one made directly is the caller's.
  explicit TZIXDiskTableData(TZIXDiskDatabaseData& databaseData);
  ~TZIXDiskTableData() override;
  // A listed object whose last cursor has closed it goes: the database
  // frees it, and nothing of it may be used afterwards.
  void FreeIfNoCursorsConnected();

  int32_t GetTableID() const override { return FTableID; }
  bool IsDatabaseFileTable() const override { return true; }

  // Managers.
  void CreateRecordManager() override;
  void CreateFieldManager(const TZIXFieldDefs& fieldDefs) override;
  void CreateIndexManager(const TZIXIndexDefs& indexDefs) override;
  void CreateConstraintManager(const TZIXConstraintDefs& constraintDefs) override;
  void CreateBlobManager();
  int32_t GetDiskRecordBufferSize();

  // Structure.
  void CreateTable(TZIXCursor* cursor, TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                   TZIXConstraintDefs& constraintDefs) override;
  void OpenTable(TZIXCursor& cursor) override;
  void CloseTable(TZIXCursor& cursor) override;
  void DeleteTable(TZIXCursor* cursor, bool designMode) override;
  // Deletes the table, which holder alone has open, exclusively, and in
  // the same commit gives its name to the table replacementName: to every
  // other process the name names the old table, held, until it names the
  // replacement, whole.
  void DeleteReplacingBy(TZIXCursor& holder, const std::string& replacementName);
  void EmptyTable(TZIXCursor* cursor) override;
  void RenameTable(const std::string& newTableName, TZIXCursor* cursor) override;
  void RenameField(const std::string& fieldName, const std::string& newFieldName) override;
  void AddIndex(TZIXIndexDef& indexDef, TZIXCursor* cursor) override;
  void DeleteIndex(int32_t indexID, TZIXCursor* cursor) override;
  // Loads the table's files, managers, metadata and counters as the
  // session sees them, without a cursor and without table locks, for the
  // integrity check; EndInspection frees them again.
  void BeginInspection(int32_t sessionID);
  void EndInspection();

  // Changes.
  bool InsertRecord(TZIXCursor& cursor) override;
  bool UpdateRecord(TZIXCursor& cursor) override;
  bool DeleteRecord(TZIXCursor& cursor) override;
  // A record of a whole-table copy into this new table (ZIXTableImageCopy.h),
  // the cursor's current buffer: its BLOB values written, the record placed
  // (CurrentRecordID) and, when asked, entered into every index, under no
  // lock, check or counter save of its own; with appendPages, into a table
  // empty when the copy began, on the pages the copy fills in turn
  // (TZIXDiskRecordManager::AddCopiedRecord), its small BLOB values too
  // (TZIXDiskBlobManager::WriteCopiedBlobsOf). The copy saves the counters
  // (and tells the page index of the last page) once at its end. The copy
  // names the table's BLOB fields (blobFields, none for a table without)
  // and spares the walk over its fields that looks for them, once per
  // record. toDisk is this table's MemoryToDiskCopy, worked out once per
  // copy.
  void StoreCopiedRecord(TZIXCursor& cursor, bool enterIndexes, bool appendPages,
                         const std::vector<int32_t>& blobFields, const TZIXBaseFieldManager::TLayoutCopy& toDisk);
  // The record page the copy fills given back at the end of a run of
  // records (StoreCopiedRecord with appendPages holds it between them).
  void PutCopiedPage();
  // The shared BLOB page a copy filled last forgotten, at a copy's start
  // and when it fails (its pages go with the session's cancel).
  void ForgetCopiedBlobPage() noexcept;
  // The copy's last record and BLOB pages entered into their indexes and
  // the counters saved.
  void SaveCopiedCounters(TZIXCursor& cursor);
  void ApplyChanges(int32_t sessionID, bool inTransaction) override;
  void CancelChanges(int32_t sessionID, bool inTransaction) override;
  void Rollback(int32_t sessionID) override;
  int64_t LastAutoincValue(int32_t fieldNo, TZIXBaseSession& session) override;

  // Reads: single-user straight through; multi-user under ltS with the
  // counters reloaded.
  TZIXGetRecordResult GetRecordBuffer(TZIXCursor& cursor, TZIXGetRecordMode getRecordMode);
  // One lock and one reload of the counters for the whole run; a refused
  // lock raises TableLockedError.
  bool ReadRecordRun(TZIXCursor& cursor, TZIXRecordRun& run);

  // Before a change of the cursor's current record, by a caller that
  // holds the table for writing when it is multi-user (ltRW or ltXIRW, of
  // the change or of its statement): whether the record is still stored
  // as the memory record shown holds it, compared on its page; nullopt
  // when it is gone, where a read of it would fail.
  std::optional<bool> StoredRecordEquals(TZIXCursor& cursor, const uint8_t* shown);
  // StoredRecordEquals, then UpdateRecord when the record is stored as
  // shown, under one lock, one reload of the counters and one mark of the
  // work with the table: an edit posts every row of an UPDATE this way.
  // A record gone or stored otherwise is left as it is.
  // keysKept, when given, is the constraint check's answer for the same
  // edit (CheckConstraints): whether the record keeps every index's
  // columns. Not given, the change finds it.
  enum class TStoredChange { Changed, Refused, Gone, Modified };
  TStoredChange UpdateStoredRecord(TZIXCursor& cursor, const uint8_t* shown,
                                   std::optional<bool> keysKept = std::nullopt);
  // StoredRecordEquals, then DeleteRecord when the record is stored as
  // shown, likewise: a delete of a row of a DELETE statement goes this way.
  TStoredChange DeleteStoredRecord(TZIXCursor& cursor, const uint8_t* shown);
  // A run of one session's reads under one readers' lock, as a statement
  // walks the rows it is about to change: between BeginReadRun and
  // EndReadRun the session's guarded reads of the table take no lock and
  // reload no counters of their own. Multi-user only; false (no run, each
  // read on its own as before) in single-user mode, while another
  // session's run is open, or when the lock is refused. Runs nest.
  bool BeginReadRun(int32_t sessionID);
  void EndReadRun(int32_t sessionID);

  // The whole table in index order under one lock for all its records;
  // false where the table's lock is not granted too.
  bool ReadAllInIndexOrder(TZIXCursor& cursor, const std::function<bool(const uint8_t* record)>& take);
  bool ReadFieldsInIndexOrder(TZIXCursor& cursor, const std::vector<TZIXFieldCopy>& copies, const uint8_t* blank,
                              int32_t imageSize, const TZIXImageRunTake& takeRun);
  bool Locate(TZIXCursor& cursor, TZIXExpression* searchExpression);
  bool FindKey(TZIXCursor& cursor, TZIXSearchCondition searchCondition);
  void SetRecNo(TZIXCursor& cursor, int64_t recNo);
  int64_t GetRecNo(TZIXCursor& cursor);
  int64_t GetRecordCount(TZIXCursor& cursor);
  int64_t InternalGetRecordCount(TZIXCursor& cursor) override;
  void InternalSetRecNo(TZIXCursor& cursor, int64_t recNo) override;
  int64_t InternalGetRecNo(TZIXCursor& cursor) override;

  // Record bitmap numbering.
  int64_t GetBitmapRecordCount(int32_t sessionID) override;
  int64_t GetBitmapRecNoByRecordID(const TZIXPageItemID& recordID) override;
  TZIXPageItemID GetRecordIDByBitmapRecNo(int64_t recordNo) override;

  // BLOB hooks. A record buffer's BLOB field names its value's cache by a
  // handle the BLOB manager hands out and checks (ZIXDiskBlobManager.h).
  // A stream over a field's value: new and empty for writing, without a
  // record buffer or for a NULL field, else a copy of the stored value.
  std::unique_ptr<TZIXStream> InternalCreateBlobStream(TZIXCursor& cursor, bool toInsert, int32_t fieldNo,
                                                       TZIXBLOBOpenMode openMode) override;
  // An uncompressed field's loaded cache, when the stream would read its
  // first UncompressedSize bytes without a fault; the field's cache stays
  // loaded, as a read stream leaves it.
  bool ReadBlobInPlace(TZIXCursor& cursor, int32_t fieldNo,
                       const std::function<void(const uint8_t*, int64_t)>& read) override;
  // A written stream's value becomes the field's new cache in the
  // cursor's current record buffer, stored when the record is posted; an
  // unwritten one changes nothing.
  void WriteBLOBFieldToRecordBuffer(TZIXCursor& cursor, int32_t fieldNo, TZIXStream& blobStream) override;
  // The value's compressed bytes, borrowed from the field's cache until
  // FreeDirectBlobData drops it (nil for a NULL field).
  void GetDirectBlobData(TZIXCursor& cursor, int32_t fieldNo, uint8_t* recordBuffer,
                         TZIXPartialTemporaryBLOBDescriptor& blobDescriptor, const uint8_t*& blobData) override;
  // A copy of such bytes becomes the field's new cache (NULL without any).
  void SetDirectBlobData(TZIXCursor& cursor, int32_t fieldNo, uint8_t* recordBuffer,
                         TZIXPartialTemporaryBLOBDescriptor& blobDescriptor, const uint8_t*& blobData) override;
  void FreeDirectBlobData(TZIXCursor& cursor, int32_t fieldNo, uint8_t* recordBuffer,
                          TZIXPartialTemporaryBLOBDescriptor& blobDescriptor, const uint8_t*& blobData) override;
  // A copy's BLOB value (StoreCopiedRecord onto appended pages) carried
  // from the source's row into the record buffer as its stored bytes,
  // where it is a small one (TZIXDiskBlobManager::CarryCopiedSmallBlob);
  // False, nothing changed, for the caches' way.
  bool CarryCopiedBlob(TZIXCursor& cursor, TZIXDiskTableData& source, TZIXCursor& sourceCursor,
                       const uint8_t* sourceRow, uint8_t* recordBuffer, int32_t fieldNo, TZIXBlobReadHint& hint);
  void ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo) override;
  void ClearModifiedBLOBFieldsInRecordBuffer(uint8_t* recordBuffer);
  void ClearBlobsCacheInRecordBuffer(uint8_t* buffer) override { ClearBLOBFieldsInRecordBuffer(buffer); }

  // Files and counters.
  void CreateTableFiles();
  void OpenTableFiles(int32_t metadataFilePageNo, int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo);
  // The locks file as an earlier open found it; with a layout of no pages
  // it is read from the file and layout filled in.
  void OpenTableFiles(int32_t metadataFilePageNo, int32_t mostUpdatedFilePageNo, int32_t locksFilePageNo,
                      TZIXDirectAccessLayout& locksFileLayout);
  // The metadata and counters files alone, the locks file being open.
  void OpenTransactedFiles(int32_t metadataFilePageNo, int32_t mostUpdatedFilePageNo);
  void DeleteTableFiles();
  void FreeTableFiles();
  void LoadMetadataFile(int32_t sessionID);
  // The metadata file's content, decompressed, as the session reads it.
  std::vector<uint8_t> ReadMetadataFile(int32_t sessionID);
  // Hands such a content to the managers, in the order it is stored;
  // with parsed, also sets it to a copy of the definitions read (nil when
  // they cannot be copied).
  void LoadMetadata(const std::vector<uint8_t>& bytes,
                    std::shared_ptr<const TZIXTableDefinitions>* parsed = nullptr);
  std::shared_ptr<const TZIXTableDefinitions> ParsedDefinitions(int64_t restOffset) const;
  // The same from kept files: their parsed definitions copied when they
  // have them, the rest of the metadata parsed.
  void LoadKeptMetadata(const TZIXTableFiles& kept);
  void SaveMetadataFile(int32_t sessionID);
  void CleanMostUpdated(int32_t sessionID);
  void SaveMostUpdated(int32_t sessionID);
  // forceRead reads the file again even when the session loaded it before.
  void LoadMostUpdated(int32_t sessionID, bool forceRead = false);
  // Whether the counters in memory are the file's as the session sees it:
  // this session loaded or saved them last, and the page manager's view
  // did not move since.
  bool CountersCurrentFor(int32_t sessionID) const;
  // The counters as the file holds them, built from memory.
  void BuildCounters(uint8_t* buffer, size_t size) const;
  void WriteCounters(int32_t sessionID, const uint8_t* buffer, size_t size);
  // Memory takes the counters the session's view of the file holds.
  void TakeCounters(int32_t sessionID, const uint8_t* buffer, int32_t size);
  // A row of a batch or a transaction keeps the bytes a save would write
  // instead of writing them: they reach the session's pages once, before
  // those are committed (the page manager asks for them) or the table
  // closes; the session's loads read them in place of its pages; a cancel
  // of the session's pages drops them.
  void DeferCounters(int32_t sessionID);
  void WriteUnsavedCounters();
  void ForgetUnsavedCounters() noexcept;
  // The last cursor goes: unsaved counters go to the pages, or, when they
  // cannot, the session's changes are cancelled (never committed without).
  void CloseWithUnsavedCounters();
  // Lock rule: the page manager calls these under the database's lock.
  void WriteDeferredCounters(int32_t sessionID);
  void DropDeferredCounters(int32_t sessionID) noexcept;
  // The session whose pages are to hold the waiting bytes and do not yet;
  // none when nothing waits.
  std::optional<int32_t> WaitingCountersSession() const;
  // The waiting bytes and the page manager's contact for them; made at the
  // first row that lets them wait (kept out of this object, so that it
  // keeps its size and the casts to it stay those of a singly derived
  // class).
  class TWaitingCounters;
  void NoteCountersOf(int32_t sessionID);
  int32_t MostUpdatedSize() const;

  // Repair.
  void RebuildRecordPageIndex(int32_t sessionID);
  void ValidateRecordPageIndex(TZIXCursor& cursor);
  void ValidateAndRepairMostUpdatedAndRecordPageIndex(TZIXCursor& cursor);

  // Locks; each answers whether it was had.
  bool LockTable(int32_t sessionID, TZIXLockType lockType, int32_t tryCount, int32_t delay,
                 bool allowXIRWAfterSIRW);
  bool UnlockTable(int32_t sessionID, TZIXLockType lockType, bool ignoreIfNoLock);
  // Multi-user: whether the session holds a lock on the table that lasts
  // until its transaction ends (TZIXDatabaseTableLockManager).
  bool HoldsLockUntilTransactionEnd(int32_t sessionID);
  // Multi-user: whether the session holds a record of the table locked.
  bool HoldsRecordLock(int32_t sessionID);
  // Table locks the calling thread asked for and was refused after all
  // its tries: an opener compares the count before and after a failed
  // open to tell a table another session holds from one that failed
  // otherwise.
  static int64_t TableLockRefusalsOfThisThread();
  bool LockRecord(int32_t sessionID, const TZIXPageItemID& recordID, int32_t tryCount, int32_t delay);
  bool UnlockRecord(int32_t sessionID, const TZIXPageItemID& recordID);
  // False in single-user mode, where no record lock is ever taken.
  bool IsRecordLocked(int32_t sessionID, const TZIXPageItemID& recordID);

  TZIXDiskRecordManager& DiskRecords() const;
  // While a scope is open (a reader going through the record pages in
  // turn), pages the cache lacks are read from the file in runs of pages
  // that follow each other (TZIXDiskPageManager::BeginPageRuns).
  void BeginPageRuns(bool growing = false);
  void EndPageRuns();
  TZIXDiskBlobManager* BlobManager() const { return FBlobManager.get(); }
  TZIXTableLocksFile* TableLocksFile() const { return FTableLocksFile.get(); }
  TZIXInternalDBTransactedAccessFile* MostUpdatedFile() const { return FTableMostUpdatedFile.get(); }
  TZIXDiskDatabaseData& DiskDatabaseData() const { return FDiskDatabaseData; }
  bool Exclusive() const { return FExclusive; }
  // A guarded reader's look, once after each of the file's moves, whether
  // the stored table is still the one loaded (see the opening paragraph);
  // True at once when nothing moved since the last look or the reads are
  // not guarded. Under the database lock.
  bool StillAsStored(const TZIXCursor& cursor);
  // Another process committed: the next open or read looks again.
  void NoteOtherProcessCommit() { FStructureUnchecked = true; }
  int32_t LastUsedTableState() const { return FLastUsedTableState; }
  // Whether the store of temporary indexes was made (on the first one).
  bool HasTemporaryPages() const { return FTemporaryPageManager != nullptr; }

 private:
  TZIXDiskPageManager& DiskPages() const;
  TZIXDiskBlobManager& Blobs() const;
  // The definition of a BLOB field; any other field number raises.
  const TZIXFieldDef& BlobFieldDef(int32_t fieldNo);
  bool MultiUser() const;
  bool HasBlobFields() const;
  // Builds every manager of an open table, empty.
  void MakeManagers();
  void MakeIndexManager();
  void FreeManagers();
  // A failed change: the session's changes go (outside a transaction) or
  // the whole transaction (inside one), and the counters are read again.
  void UndoFailedChange(TZIXCursor& cursor) noexcept;
  // After the session's page changes were dropped (a cancel, a rollback):
  // the counters are read again, what cursors built of the dropped
  // changes' records (bitmaps, index positions) is outdated, and the
  // temporary indexes follow; a failure leaves the counters stale.
  void FollowDroppedChanges(int32_t sessionID) noexcept;
  // From a catch block: undoes the failed change and raises its error,
  // saying that the transaction was rolled back when there was one.
  [[noreturn]] void RaiseAfterFailedChange(TZIXCursor& cursor);
  // UpdateRecord's work once the counters are loaded and the temporary
  // indexes synchronised; held, when given, may be the record's page,
  // taken since the stored record was compared.
  bool StoreUpdatedRecord(TZIXCursor& cursor, int32_t sessionID, ZIXTakenPage* held = nullptr,
                          std::optional<bool> keysKept = std::nullopt);
  // DeleteRecord's work likewise; with held, the cursor's current buffer
  // holds the record as it is stored.
  bool RemoveRecord(TZIXCursor& cursor, int32_t sessionID, ZIXTakenPage* held);
  void CheckUpdateCursor(const TZIXCursor& cursor) const;
  // StoredRecordEquals's check; whenEqual, given the session and the
  // record's page still taken, runs after it under the same lock and work
  // with the table when the record is stored as shown. Defined where it is
  // used, in the table data's unit.
  template <typename TWhenEqual>
  std::optional<bool> CompareStoredRecord(TZIXCursor& cursor, const uint8_t* shown, TWhenEqual whenEqual);
  // CompareStoredRecord, then change(session, the record's page) when the
  // record is stored as shown: a failed change is a failed change.
  template <typename TChange>
  TStoredChange ChangeStoredRecord(TZIXCursor& cursor, const uint8_t* shown, TChange change);
  // After a change succeeded: counters saved and, unless in a batch,
  // applied; any failure is a failed change.
  void FinishChange(TZIXCursor& cursor);
  // The first open of the table: files, managers, metadata, counters;
  // with kept, from those files, which the caller found still serve.
  void LoadTable(TZIXCursor& cursor, const TZIXTableFiles* kept = nullptr);
  // The same in multi-user mode, under the open's table lock: the locks
  // file of the table the name names is locked first, and the table is
  // loaded once the name still names it, so that its definition is the
  // one current while the lock is held. A name that names another table
  // by then (the table was replaced or dropped while it was held) is
  // looked up again, ZIXOpenNameRounds times at the most.
  void LoadUnderLock(TZIXCursor& cursor, TZIXLockType lockType);
  // The same from the files the database kept of the table's last open:
  // their table is locked first (one try), and loaded when the file shows
  // no other process's commit since they were kept (read by the lock's
  // own check where it made one), so that the name still names it and
  // nothing of it is looked up again. False, nothing held, otherwise.
  bool LoadKeptUnderLock(TZIXCursor& cursor, TZIXLockType lockType);
  // The open's lock with tries of the open's delay, the statement's
  // shared lock first where the cursor asks for it (FShareLockAtOpen);
  // ReleaseOpenLock gives back what it took.
  bool TakeOpenLock(TZIXCursor& cursor, TZIXLockType lockType, int32_t tries);
  void ReleaseOpenLock(TZIXCursor& cursor, TZIXLockType lockType) noexcept;
  // A guarded reader's open: the statement's shared lock, where the
  // cursor asks for it, taken before the open lets the database go.
  void TakeGuardedShareLockAtOpen(TZIXCursor& cursor, TZIXLockType lockType);
  // The table ID and locks file the table list gives the table's name,
  // read again when another process committed since it was read.
  std::pair<int32_t, int32_t> ListedTable();
  [[noreturn]] void RaiseOpenRefused(const TZIXCursor& cursor) const;
  void UnlockQuietly(int32_t sessionID, TZIXLockType lockType) noexcept;
  // Deletes the table the cursor has open exclusively, and renames the
  // replacement, if any, to its name, in one commit.
  void DeleteOpenTable(TZIXCursor& cursor, const std::string* replacementName);
  void LoadFilesAndMetadata(int32_t sessionID);
  // The same, from what the database kept of the table's last open while
  // that is still good; what is read from the file is then kept.
  void LoadKeptFilesAndMetadata(int32_t sessionID, const TZIXTableFiles* kept = nullptr);
  void InitRecords();
  // A read under the table's lock. Multi-user: under ltS (refused: raises
  // lockedError, or answers refused when it is 0), a dead writer's
  // journal rolled back, counters reloaded, bracketed as work with the table and with the temporary indexes
  // synchronised when asked. Single-user: counters reloaded when another
  // process's commit made them stale, temporary indexes synchronised when
  // asked.
  template <typename TResult, typename TRead>
  TResult GuardedRead(TZIXCursor& cursor, int32_t lockedError, TResult refused, bool workBracket,
                      bool syncTemporary, TRead read);
  void SynchronizeTemporary(TZIXCursor& cursor);
  // In single-user mode: counters reloaded once another process's commit
  // made them stale.
  void RefreshStaleCounters(TZIXCursor& cursor);
  // A guarded reader's read of a table another process changed since it
  // was loaded raises ChangedByOtherProcessError.
  void RaiseIfChangedByOtherProcess(const TZIXCursor& cursor);
  // Whether the table list and the metadata file still hold the table as
  // loaded (StillAsStored's look).
  bool StoredAsLoaded(int32_t sessionID);
  // What a guarded reader's load read of the metadata, for that look.
  void NoteLoadedMetadata(const std::vector<uint8_t>& bytes);
  // A guarded reader's read at the file's moves now: movesRead is the
  // count its position was read at (-1: none), the answer the count to
  // keep for the position the read leaves. A step on from that position
  // at another count raises ReadAcrossCommitsError.
  int64_t FollowGuardedMoves(int64_t movesRead, bool stepsOn);

  TZIXDiskDatabaseData& FDiskDatabaseData;  // the owner; not owned
  // The session whose read run is open (BeginReadRun), and how deep.
  int32_t FReadRunSessionID = -1;
  int32_t FReadRunDepth = 0;
  // A guarded reader's shared locks of the table, each a statement's hold
  // of the header byte; given back with the table at the latest.
  int32_t FStatementGuards = 0;
  int32_t FTableID = -1;
  std::unique_ptr<TZIXTableLocksFile> FTableLocksFile;
  std::unique_ptr<TZIXInternalDBTransactedAccessFile> FTableMetadataFile;
  std::unique_ptr<TZIXInternalDBTransactedAccessFile> FTableMostUpdatedFile;
  std::unique_ptr<TZIXDiskBlobManager> FBlobManager;
  std::unique_ptr<TZIXTemporaryPageManager> FTemporaryPageManager;
  bool FExclusive = false;
  int32_t FLastUsedTableState = -1;
  // Whose view of the counters file memory holds, and the page manager's
  // view generation then; none when unknown.
  std::optional<int32_t> FCountersSessionID;
  uint64_t FCountersViewGeneration = 0;
  std::unique_ptr<TWaitingCounters> FWaitingCounters;
  // A guarded reader's: the metadata as loaded, whether another process
  // committed since the last look at it, and whether that look found the
  // table changed.
  std::vector<uint8_t> FLoadedMetadata;
  bool FStructureUnchecked = false;
  bool FSuperseded = false;
};
