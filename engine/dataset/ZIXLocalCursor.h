// The engine's concrete cursor: one open view of one table of a local
// session, over the table data object that every cursor of the process on
// that table shares.
//
// TZIXLocalCursor creates, deletes, empties and renames tables, opens and
// closes one table, lays out its record buffers, moves, counts and compares
// records, manages indexes, filters, Locate, distinct views, batch updates
// and constraint checks, all by forwarding to the table data. A record
// buffer is the table's memory record (NULL flags, then the fields), the
// 6-byte record ID as bookmark, a 1-byte bookmark flag (3: inserted) and
// the dataset's calculated fields.
//
// Editing, posting, cancelling and deleting (ZIXLocalCursorEditing.cpp)
// never raise for their outcome: they leave a result code from -1 to -13
// in FErrorCode (and a constraint's message in FErrorMessage) for the
// dataset to turn into the engine's error. Every mode compares the stored
// record with what the user saw, so changes by other cursors and processes
// are found; in multi-user mode table and record locks in the database
// file's lock files keep other processes out while a record is edited,
// posted or deleted.
//
// BLOB streams of the current record belong to the cursor: it lists them,
// refuses a second writer on one field, and moves a written stream's data
// into the current record buffer when the field is closed.
//
// Lock rules. Table operations hold the database data lock; record reads,
// edits and streams the table data lock (the same re-entrant lock, shared
// by every table of the database). The post and delete retry loops release
// that lock while they sleep, so that other cursors of the process can
// finish and release their locks. A cursor is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/values/ZIXBase.h"

class TZIXDatabaseData;
class TZIXDiskTableData;
class TZIXLocalBLOBStream;
class TZIXMemoryTableData;
class TZIXStorageTableData;
class TZIXTemporaryTableData;

// How long the cursor waits for the locks of other processes. The
// defaults are the engine's; tests shorten them.
struct TZIXLocalCursorLockBudget {
  // An edit's table lock: tries and the lock manager's delay (ms).
  int32_t EditTableTries = 900;
  int32_t EditTableDelay = 100;
  // The record lock of an edit or a delete.
  int32_t RecordTries = 15;
  int32_t RecordDelay = 100;
  // Post: attempts at the table lock, and the sleep (ms) after a failed one.
  int32_t PostAttempts = 2250;
  int32_t PostSleep = 40;
  // Delete: the same.
  int32_t DeleteAttempts = 900;
  int32_t DeleteSleep = 100;
  // The shared table lock while a BLOB stream is made.
  int32_t BLOBStreamTries = 2250;
  int32_t BLOBStreamDelay = 40;
};
extern TZIXLocalCursorLockBudget LocalCursorLockBudget;

// Result codes of the edit operations (FErrorCode).
enum TZIXLocalCursorResult : int32_t {
  lcrOK = 0,
  lcrInsertRefused = -1,
  lcrUpdateRefused = -2,
  lcrDeleteRefused = -3,
  lcrUpdateModified = -4,
  lcrDeleteModified = -5,
  lcrUpdateDeleted = -6,
  lcrDeleteDeleted = -7,
  lcrConstraintFailed = -8,
  lcrEditTemporary = -9,
  lcrDeleteTemporary = -10,
  lcrRecordLocked = -12,
  lcrTableLocked = -13,
};

// The bookmark flag of a record buffer whose insert was posted.
constexpr uint8_t ZIXBookmarkFlagInserted = 3;
// Bytes of the bookmark (the record ID) and of the bookmark flag.
constexpr int32_t ZIXBookmarkSize = 6;
constexpr int32_t ZIXBookmarkFlagSize = 1;

// A dataset-level stream that links itself to a cursor's BLOB stream: told
// when the cursor closes the stream beneath it (a post or cancel with the
// stream still open), so that it never uses the freed stream.
class TZIXLinkedBLOBStream {
 public:
  virtual ~TZIXLinkedBLOBStream() = default;
  virtual void LocalStreamClosed() = 0;
};

class TZIXLocalCursor : public TZIXCursor {
 public:
  // "Pointer is nil" / "Table not found, table name = %s".
  static constexpr int32_t CreateNoTableDataError = 20151;
  static constexpr int32_t DeleteMissingTableError = 20132;
  static constexpr int32_t DeleteNoTableDataError = 10027;
  static constexpr int32_t EmptyMissingTableError = 20133;
  static constexpr int32_t EmptyNoTableDataError = 10073;
  static constexpr int32_t RenameMissingTableError = 20134;
  static constexpr int32_t RenameNoTableDataError = 10151;
  static constexpr int32_t OpenMissingTableError = 10028;
  // "Cannot create table. Table '%s' already exists": the table list's code.
  static constexpr int32_t CreateExistingTableError = 30395;
  static constexpr int32_t RenameOntoTableError = 30451;
  static constexpr int32_t RenameIntoItselfError = 30452;
  static constexpr int32_t LockNoTableDataError = 10260;
  static constexpr int32_t UnlockNoTableDataError = 10261;
  static constexpr int32_t IndexExistsError = 20022;
  static constexpr int32_t IndexMissingError = 20021;
  static constexpr int32_t CopySourceFieldError = 10501;
  static constexpr int32_t CopyDestFieldError = 10502;
  static constexpr int32_t LockTableNoTableDataError = 20221;
  static constexpr int32_t UnlockTableNoTableDataError = 20222;
  static constexpr int32_t NoSessionError = 10458;
  // BLOB streams.
  static constexpr int32_t StreamFieldNoError = 10110;
  static constexpr int32_t StreamClosedCursorError = 10113;
  static constexpr int32_t StreamSecondWriterError = 10115;
  static constexpr int32_t CloseFieldNoError = 10118;
  static constexpr int32_t CloseClosedCursorError = 10119;
  // A BLOB that cannot be read while another process keeps the table
  // locked against readers.
  static constexpr int32_t StreamTableLockedError = 20223;

  TZIXLocalCursor();
  // Closes the table.
  ~TZIXLocalCursor() override;

  // Tables. Each works under the database data lock and leaves the
  // cursor's table closed. An existing table is replaced only when asked
  // (replaceExisting), else 30395; a replaced table stays with its rows
  // until the new one exists.
  void CreateTable(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs, TZIXConstraintDefs& constraintDefs) override;
  void CreateTable(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs, TZIXConstraintDefs& constraintDefs,
                   bool replaceExisting);
  void DeleteTable() override;
  void EmptyTable() override;
  // Only a change of letter case renames a table onto its own name.
  void RenameTable(const std::string& newTableName) override;
  // Deletes the table this cursor holds open exclusively (the only cursor
  // of the process on it) and gives its name to the table replacementName;
  // in a database file both in one commit, so that the name never names
  // neither table nor a table half made. The cursor is left closed.
  void ReplaceHeldTableBy(const std::string& replacementName);
  void InternalInitFieldDefs() override;
  void OpenTableByFieldDefs(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                            TZIXConstraintDefs& constraintDefs) override;
  // For a caller that holds the table data already (an index being
  // filled): binds to it, opens it and lays the buffers out.
  void OpenTable(TZIXStorageTableData& tableData);
  void CloseTable() override;
  void LockTableData() override;
  void UnlockTableData() override;
  bool LockTable(TZIXLockType lockType, int32_t tryCount, int32_t delay, bool allowXIRWAfterSIRW) override;
  bool UnlockTable(TZIXLockType lockType, bool ignoreIfNoLock) override;
  bool HoldsLockUntilTransactionEnd() override;
  void RenameField(const std::string& fieldName, const std::string& newFieldName) override;

  // Indexes; each refreshes the cursor's copies of the definitions.
  TZIXIndexDefs* GetIndexDefs() override;
  TZIXIndexDefs* IndexDefsAsCopied() override;
  void AddIndex(TZIXIndexDef& indexDef) override;
  void DeleteIndex(const std::string& name) override;
  void DeleteAllIndexes() override;
  // A name that is a visible field's alias stands for its physical field.
  std::string FindOrCreateIndex(const std::vector<std::string>& fieldNamesList,
                                const std::vector<std::string>& ascDescList,
                                const std::vector<std::string>& caseSensitivityList, bool& isCreated) override;
  bool IndexExists(const std::vector<std::string>& fieldNamesList, const std::vector<std::string>& ascDescList,
                   const std::vector<std::string>& caseSensitivityList) override;

  // Records.
  void CopyFieldValue(int32_t srcFieldNo, bool directAccess, int32_t destFieldNo, TZIXCursor& destCursor) override;
  // Every field NULL; in insert mode the defaults of a table that is not a
  // temporary one.
  void InternalInitRecord(uint8_t* recordBuffer, bool insertMode) override;
  // Drops the BLOB data the table cached for the buffer first.
  void FreeRecordBuffer(uint8_t*& buffer) override;
  int64_t GetRecordCount() override;
  // A record read writes its ID into the buffer's bookmark.
  TZIXGetRecordResult GetRecordBuffer(TZIXGetRecordMode getRecordMode) override;
  bool ReadsRecordRuns() const override;
  // Whether ReadRecordRun can read every record of the table, whatever the
  // view: a table of its own without BLOB fields.
  bool ReadsTableRuns() const;
  bool ReadRecordRun(TZIXRecordRun& run) override;

  // Hands every record of the table in the current index's order to take
  // (until it returns false), each in a buffer of this cursor's layout
  // that is the current record buffer meanwhile, so the cursor's field
  // reads and copies see it. Only where the cursor reads the whole table
  // through an index (no filter, range or distinct); false, nothing read,
  // otherwise. The position and current buffer are as before afterwards.
  bool ReadAllInIndexOrder(const std::function<bool()>& take);
  // The same with only the fields given (numbered as CopyFieldValue takes
  // them) put into record images of dest's layout, as fields 0, 1, ... of
  // dest, each straight from the stored record, and handed to takeRun a
  // run at a time (dest's record buffer size apart). Each image starts
  // as blank, which must be as dest's InternalInitRecord leaves a buffer.
  // False, nothing read, also where a field and its destination differ
  // in type or size, or one is a BLOB.
  bool ReadFieldsInIndexOrder(const std::vector<int32_t>& fieldNos, bool directAccess, const TZIXCursor& dest,
                              const uint8_t* blank,
                              const std::function<bool(const uint8_t* images, size_t count)>& takeRun);
  // Whether the cursor stands on the only record its filter can find, as
  // its last search found it through a unique key (TZIXUniqueMatch), so
  // that a step on would find nothing. Only for a reader that holds the
  // table's lock since that search: the table's state is not read again.
  bool StandsOnOnlyMatch() const;
  void SetRecNo(int64_t value) override;
  int64_t GetRecNo() override;
  // By the current index, then by record ID; an unreadable first record
  // orders first, an unreadable second one last.
  int32_t CompareRecordsOrder(const TZIXPageItemID& recordID1, const TZIXPageItemID& recordID2) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInsert() override {}

  // Editing (ZIXLocalCursorEditing.cpp).
  void InternalEdit() override;
  void InternalEditForPost() override;
  void InternalCancel(bool toInsert) override;
  void InternalPost(bool toInsert) override;
  // Inserts the current buffer as a new record of a temporary table of
  // this process, which no other process sees and no constraint guards:
  // no lock of a database file and no constraint check per row, the
  // auto-increment values still given. Other tables, and a cursor with
  // BLOB streams open, post as an insert does. Errors as InternalPost's.
  void AppendToTemporaryTable();
  // The same for count record images of this cursor's layout, one record
  // buffer size apart, in their order: in one step where the table keeps
  // nothing per record besides the record (see
  // TZIXTemporaryTableData::AppendRecords), else each through the current
  // buffer and AppendToTemporaryTable, stopping at the first error. The
  // current buffer's content is not kept.
  void AppendRunToTemporaryTable(const uint8_t* images, size_t count);
  void InternalDelete() override;
  bool IsRecordLocked() override;

  // Views and searching.
  void ApplyDistinct(const std::vector<std::string>& fieldNamesList, const std::vector<std::string>& ascDescList,
                     const std::vector<std::string>& caseSensitivityList) override;
  void ActivateFilters(const std::u16string& filterText, bool caseInsensitive, bool partialKey) override;
  void DeactivateFilters() override;
  bool Locate(const std::string& keyFields, const Variant& keyValues, bool caseInsensitive,
              bool partialKey) override;
  bool FindKey(TZIXSearchCondition searchCondition) override;
  bool IsAnyRecordMatchCondition(const std::string& fieldName, TZIXDataOperator dataOperator,
                                 const TZIXVariant& value) override;

  // BLOB streams (ZIXLocalCursorEditing.cpp). A stream is refused (nil)
  // when the record it was asked for is gone; a table another process
  // keeps locked against readers raises 20223 "Table is locked".
  TZIXStream* InternalCreateBlobStream(bool toInsert, bool toEdit, int32_t fieldNo, TZIXBLOBOpenMode openMode,
                                       bool canDoGetRecordBuffer) override;
  void InternalCloseBLOB(int32_t fieldNo) override;
  void ClearBLOBStreams(bool writeOnly) override;
  std::unique_ptr<TZIXStream> CreateTableBlobReadStream(int32_t fieldNo) override;
  bool ReadTableBlobInPlace(int32_t fieldNo, const std::function<void(const uint8_t*, int64_t)>& read) override;
  void ClearBlobsCacheInRecordBuffer(uint8_t* recordBuffer) override;

  int64_t LastAutoincValue(int32_t fieldNo) override;
  void BeginBatchUpdate() override;
  void EndBatchUpdate() override;
  void CancelBatchUpdate() override;
  bool CheckConstraints(bool toInsert) override;

  TZIXStorageTableData* TableData() const { return FTableData; }
  TZIXDatabaseData* DatabaseData() const { return FDatabaseData; }

 private:
  // The session's database data object, taken afresh (10458 without one).
  TZIXDatabaseData& RefreshDatabaseData();
  bool TableExists(const std::string& tableName);
  void CreateTableUnderOwnName(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                               TZIXConstraintDefs& constraintDefs);
  void ReplaceTable(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs, TZIXConstraintDefs& constraintDefs);
  // Renames the table of tableName to newName, closed before and after.
  void RenameClosedTable(const std::string& tableName, const std::string& newName);
  void DeleteClosedTable(const std::string& tableName);
  // Runs a table operation; a disk table's object that no cursor uses
  // goes afterwards, also when the operation failed.
  template <typename TWork>
  void RunThenFree(TZIXStorageTableData& tableData, TWork work);
  // The table data of a table that must exist.
  TZIXStorageTableData& ExistingTableData(int32_t missingCode, int32_t noTableDataCode);
  void BindAndOpen(TZIXStorageTableData& tableData);
  void RefreshDefinitions();
  // Copies the open table's indexes into FIndexDefs (which must exist).
  void CopyIndexDefsOfTable();
  void TranslateAliases(std::vector<std::string>& fieldNames) const;
  TZIXStorageTableData& OpenTableData(int32_t code) const;
  int32_t SessionID() const;
  bool MultiUserDisk() const;
  bool IsTemporaryTable() const;
  TZIXPageItemID BookmarkOf(const uint8_t* recordBuffer) const;
  const uint8_t* OldRecordBuffer() const;
  void SetBookmark(uint8_t* recordBuffer, const TZIXPageItemID& recordID, uint8_t flag) const;
  // Reads the current record into FCurrentRecordBuffer, in place.
  bool RereadCurrentRecord();

  // A BLOB into another cursor's current buffer.
  void CopyBlobDirectly(int32_t sourceNo, TZIXLocalCursor& dest, int32_t destNo);
  void CopyBlobThroughStreams(int32_t sourceNo, TZIXLocalCursor& dest, int32_t destNo);

  // Editing steps.
  // The edit's locks and, with rereadRecord, its check that the stored
  // record is the one shown.
  void EditRecord(bool rereadRecord);
  void RereadEditedRecord();
  void DoInternalPost(bool toInsert);
  void DoInternalDelete();
  // keysKept receives the constraint check's answer to whether an update
  // keeps every index's key columns, when the check worked it out, so the
  // change need not compare them again.
  bool PrepareForPost(bool toInsert, std::optional<bool>* keysKept = nullptr);
  // Tries the table lock once per attempt, leaving the table data lock
  // while it sleeps between attempts.
  bool LockTableWithSleeps(TZIXLockType lockType, int32_t attempts, int32_t sleepMS);
  bool IsStoredRecordEqual(const uint8_t* stored, const uint8_t* shown) const;
  // Whether the current record is still stored as shown holds it (the
  // cursor's own buffer or another); nullopt when it is gone. A disk
  // table compares it on its page; otherwise it is read again, the
  // cursor's buffer kept.
  std::optional<bool> StoredRecordMatches(const uint8_t* shown);
  void DiscardEditedMemoryBLOBs(TZIXMemoryTableData& memory);

  // BLOB steps.
  TZIXStream* CreateStream(bool toInsert, int32_t fieldNo, TZIXBLOBOpenMode openMode);
  // Writes a written stream into the buffer and frees it.
  void CloseStream(size_t streamNo);

  TZIXStorageTableData* FTableData = nullptr;   // shared by the cursors of the table; not owned
  TZIXDiskTableData* FDiskTableData = nullptr;  // FTableData when it is a disk table's
  // FTableData when it is a temporary table's.
  TZIXTemporaryTableData* FTemporaryTableData = nullptr;
  // A step through a temporary table in its own order, where no index,
  // filter, range or distinct view stands between: the record by number.
  bool StepsTemporaryRecords() const;
  TZIXGetRecordResult StepTemporaryRecords(TZIXGetRecordMode getRecordMode);
  TZIXGetRecordResult StepTemporaryRecordsHeld(TZIXGetRecordMode getRecordMode);
  // False while the fields read from the table have no BLOB field, so that
  // no record buffer can hold cached BLOB data to clear.
  bool FMayCacheBlobs = true;
  TZIXDatabaseData* FDatabaseData = nullptr;    // held by DBDataList
  // A memory or temporary table this cursor made in design mode goes with
  // its closing.
  bool FTableMadeInDesignMode = false;
  // The table's indexes are still to be copied into FIndexDefs: an open
  // leaves that to the first reader, since most statements read none.
  bool FIndexDefsToCopy = false;
};

// Makes the storage fill new indexes through local cursors. Connecting a
// local session does it, so that every program that opens a database has
// it.
void InstallLocalTableCursorOpener();
