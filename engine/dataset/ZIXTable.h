// The dataset of one table of a database.
//
// TZIXTable adds to the engine dataset the table's name and open mode, the
// local cursor it opens on the table, the reading of the table's field and
// index definitions without opening it, the current index by name or by
// fields, the table-level operations (create, delete, empty, rename, rename
// a field, add and delete indexes), the index services the SQL processor
// sorts and groups with, and the BLOB and Clob defaults of a new record.
// Each table operation holds the database component through a database flag
// for its duration and works through a temporary exclusive cursor of its
// own; the operations that change a table's structure are refused inside a
// transaction, since the storage cannot roll a structure change back.
//
// A table created on the name of an existing table is refused (30395)
// unless the caller asks for the replacement, which keeps the old table
// until the new one exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDataSet.h"
#include "engine/dataset/ZIXDlgWait.h"
#include "engine/dataset/ZIXExportToSql.h"
#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "platform/db/DataLink.h"

// The database flag a repair holds the database component through.
constexpr int32_t dbfRepair = 11;

// "Cannot perform '%s' operation on a database in transaction", one code
// per operation so that a report tells which one was refused.
constexpr int32_t ZIXErrCreateTableInTransaction = 20182;
constexpr int32_t ZIXErrDeleteTableInTransaction = 20183;
constexpr int32_t ZIXErrRenameTableInTransaction = 20181;
constexpr int32_t ZIXErrRenameFieldInTransaction = 20179;
constexpr int32_t ZIXErrAddIndexInTransaction = 20175;
constexpr int32_t ZIXErrDeleteIndexInTransaction = 20177;
constexpr int32_t ZIXErrDeleteAllIndexesInTransaction = 20178;
// AddIndex without a name ("Invalid index name '%s'") or without fields
// ("Cannot find index field '%s'").
constexpr int32_t ZIXErrAddIndexWithoutName = 20046;
constexpr int32_t ZIXErrAddIndexWithoutFields = 20047;
// "Cannot access table '%s' in exclusive mode. Table is open by another user".
constexpr int32_t ZIXErrTableNotExclusive = 20228;
// "Cannot create table '%s' with field: %s %s(%d)": a sized type of size 0.
constexpr int32_t ZIXErrFieldWithoutSize = 30453;
// "Missing field name. FieldNo=%d, table '%s'".
constexpr int32_t ZIXErrMissingFieldName = 30499;
// "Invalid BlobCompressionMode (must be in 1..9 range) ...".
constexpr int32_t ZIXErrInvalidBlobCompressionMode = 20257;
// A GUID is kept as its braced text form, 38 characters.
constexpr int32_t ZIXGuidFieldSize = 38;
// An index is built only under an exclusive table lock; other processes
// get this many tries, this many ms apart, to let the table go.
struct TZIXAddIndexLockBudget {
  int32_t Tries = 50;
  int32_t Delay = 100;
};
extern TZIXAddIndexLockBudget AddIndexLockBudget;
// Compression modes run from the fastest (1) to the smallest (9).
constexpr uint8_t ZIXMaxBlobCompressionMode = 9;
// "Nil pointer occured" from an index service on a closed table.
constexpr int32_t ZIXErrFindOrCreateIndexNoCursor = 10311;
constexpr int32_t ZIXErrIndexExistsNoCursor = 10514;
constexpr int32_t ZIXErrApplyDistinctNoCursor = 10319;
// "Nil pointer occured" from the key and range operations of a closed
// table, one code per operation.
constexpr int32_t ZIXErrGetKeyExclusiveNoCursor = 10282;
constexpr int32_t ZIXErrSetKeyExclusiveNoCursor = 10283;
constexpr int32_t ZIXErrGetKeyFieldCountNoCursor = 10284;
constexpr int32_t ZIXErrSetKeyFieldCountNoCursor = 10285;
constexpr int32_t ZIXErrSetKeyBufferNoCursor = 10286;
constexpr int32_t ZIXErrPostKeyBufferNoCursor = 10288;
constexpr int32_t ZIXErrSetKeyFieldsNoCursor = 10289;
constexpr int32_t ZIXErrGotoKeyNoCursor = 10290;
constexpr int32_t ZIXErrGotoNearestNoCursor = 10291;
constexpr int32_t ZIXErrSetCursorRangeNoCursor = 10296;
constexpr int32_t ZIXErrSetLinkRangesNoCursor = 10299;
// While a search or a range refills the buffers, other sessions are kept
// from changing the table by a shared lock; it is asked for this many
// times, this many ms apart, and the work goes on without it when it
// cannot be had.
struct TZIXKeySearchLockBudget {
  int32_t Tries = 900;
  int32_t Delay = 100;
};
extern TZIXKeySearchLockBudget KeySearchLockBudget;

class TZIXTable : public TZIXDataSet {
 public:
  TZIXTable() = default;
  ~TZIXTable() override { CloseBeforeDestruction(); }

  // Properties. Each but TableName may change only while the table is closed.
  const std::string& TableName() const { return FTableName; }
  void SetTableName(const std::string& value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { CheckInactive(); FExclusive = value; }
  bool Temporary() const { return FTemporary; }
  // True also moves the table to the temporary database.
  void SetTemporary(bool value);
  // A copy of a source known valid (a maintenance copy) that may store
  // the records as they are, without a post each.
  void SetCopiesRecordImages(bool value) { FCopiesRecordImages = value; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }
  // A temporary table created under a name that its creator gives nobody
  // else (a statement's result): only the thread that holds the creator
  // can reach it, so its records are read without the table's lock.
  bool PrivateTemporary() const { return FPrivateTemporary; }
  void SetPrivateTemporary(bool value) { FPrivateTemporary = value; }
  // The current index, by name or by its fields (names separated by ";");
  // the form not in use reads empty. An open table must be browsing and
  // switches at once; the empty string means the table's physical order.
  std::string IndexName() const { return FFieldsIndex ? std::string() : FIndexName; }
  void SetIndexName(const std::string& value) { SetIndex(value, false); }
  std::string IndexFieldNames() const { return FFieldsIndex ? FIndexName : std::string(); }
  void SetIndexFieldNames(const std::string& value) { SetIndex(value, !value.empty()); }
  // Whether the table is in its database; false, not an error, when the
  // database cannot be opened.
  bool Exists();

  // Whether the open table may wait open and idle for a later statement
  // (ZIXIdleTables.h): a table of a database file that this process alone
  // writes (it holds the file's single-user claim), so that no other
  // process changes the table under the open; this process's own
  // structure changes release idle tables first. Not a temporary,
  // in-memory or exclusive open, nor one of a database component that
  // would close with its last dataset (KeepConnection off).
  bool MayStayOpenIdle() const;
  // Makes the open table ready for another statement as a new open would
  // leave it, but for its position: the last statement's SQL filter goes,
  // and its column list (a projection) is undone, every stored field shown
  // again in its place under its own name. False where that statement left
  // more (an index, a range, a distinct view, a filter of the dataset, a
  // master link, a row lock, an edit) or the table may not stay open idle:
  // the caller then closes it instead.
  bool ReadyForAnotherStatement();
  // How often the rows of the open table changed in this process (its
  // record manager's state, which a dropped change puts back): while it
  // is the same, every row is as it was. -1 when the table is not open.
  int32_t RowsState() const;
  // The RowsState at which a keeper of idle tables last handed the table
  // to a statement standing on a stored row; -1 for none (a table opened
  // by the statement itself).
  int32_t ReadiedRowsState() const { return FReadiedRowsState; }
  void SetReadiedRowsState(int32_t value) { FReadiedRowsState = value; }

  // Definitions: read from the table without opening it.
  void InitFieldDefs() override;
  void UpdateIndexDefs() override;

  // Table operations. CreateTable refuses an existing table with 30395
  // unless replaceExisting.
  void CreateTable(bool replaceExisting = false);
  void DeleteTable();
  // Deletes every record; allowed inside a transaction.
  void EmptyTable();
  void RenameTable(const std::string& newTableName);
  // Opens the table exclusively for the rename and closes it again.
  void RenameField(const std::string& fieldName, const std::string& newFieldName);
  // Work on an open table (in browse state) or a closed one. Fields are
  // names separated by ";"; descFields and caseInsFields name the columns
  // that are descending or ignore letter case.
  void AddIndex(const std::string& name, const std::string& fields, TIndexOptions options,
                const std::string& descFields = std::string(), const std::string& caseInsFields = std::string());
  void DeleteIndex(const std::string& name);
  void DeleteAllIndexes();

  // The definition rules CreateTable applies, for callers that build
  // definitions themselves.
  void AutoCorrectAdvFieldDefs();
  void CheckAdvFieldDefs();
  // Only text and byte columns keep a size of their own in an index key;
  // every other column keeps the default.
  void AutoCorrectAdvIndexDefs();

  // Opens a cursor in repair mode: the table's most-updated file and
  // record page index are validated, and rebuilt where that fails.
  void ValidateAndRepairMostUpdatedAndRecordPageIndex();

  // Index services for the SQL processor; each needs the open cursor.
  // Lists run parallel: field names, "ASC"/"DESC", "CASE"/"NO_CASE".
  std::string FindOrCreateIndex(const std::vector<std::string>& fieldNamesList,
                                const std::vector<std::string>& ascDescList,
                                const std::vector<std::string>& caseSensitivityList, bool& isCreated);
  bool IndexExists(const std::vector<std::string>& fieldNamesList, const std::vector<std::string>& ascDescList,
                   const std::vector<std::string>& caseSensitivityList);
  // A distinct view over an index on those fields, which becomes current.
  void ApplyDistinct(const std::vector<std::string>& fieldNamesList, const std::vector<std::string>& ascDescList,
                     const std::vector<std::string>& caseSensitivityList);
  // Takes over the distinct view of another dataset on the same table.
  void ApplyDistinct(TZIXDataSet& dataSet);

  // Records.
  bool IsRecordLocked();
  int64_t LastAutoincValue(int32_t fieldIndex);
  // Both need the open table; an unknown name raises the framework's
  // field error.
  int64_t LastAutoincValue(const std::u16string& fieldName);

  // Keys, ranges and the master link.
  //
  // Key searches and ranges work on the current index. A key is set by
  // entering the key-setting state (SetKey and its siblings), assigning
  // the index fields through the fields and posting; Cancel restores the
  // key as it was. FindKey, FindNearest and SetRange fill a key from
  // values, one per leading index column: fewer values than columns
  // search on those leading columns only.
  void SetKey();
  void EditKey();
  void SetRangeStart();
  void EditRangeStart();
  void SetRangeEnd();
  void EditRangeEnd();
  // Moves to the first record equal to the lookup key; false, without
  // moving or scroll events, when there is none.
  bool GotoKey();
  // Moves to the first record at or after the lookup key (after it when
  // the key is exclusive), or to the last record when there is none.
  void GotoNearest();
  bool FindKey(const std::vector<Variant>& keyValues);
  void FindNearest(const std::vector<Variant>& keyValues);
  // Restricts the table to the records between the two keys (each
  // inclusive unless set exclusive) and moves to the first of them; the
  // same range applied again does not move.
  void SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues);
  void ApplyRange();
  void CancelRange();
  // The fields of the current index's columns, by position.
  TField* IndexFields(int32_t index);
  void SetIndexFields(int32_t index, TField* value);
  // The header of the key being set; only in the key-setting state.
  bool KeyExclusive();
  void SetKeyExclusive(bool value);
  // 0 means every column of the current index.
  int32_t KeyFieldCount();
  void SetKeyFieldCount(int32_t value);
  // The master-detail link: while the master source's dataset is open,
  // the table shows only the records whose leading index columns equal
  // the master's MasterFields (";"-separated), and a new record takes
  // their values. A source whose dataset leads back to this table is
  // refused.
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* value);
  const std::u16string& MasterFields() const;
  void SetMasterFields(const std::u16string& value);
  TDataSource* GetDataSource() const override;
  // In the key-setting state Post keeps the key and Cancel restores it.
  void Post() override;
  void Cancel() override;
  // A changed property (the table's or the database's name) makes the
  // index definitions be read again.
  void DataEvent(TDataEvent event, intptr_t info) override;
  // Definitions changed from outside are stored with the component.
  void DefChanged(TPersistent* sender) override;

  // (keys end)

  // Copying, import, export and restructure.

  // The table as a SQL script, chosen by ExportToSqlOptions; the table must
  // be closed. The stream and file forms write UTF-8, the text form is
  // UTF-16 (see ZIXExportToSql.h).
  TZIXExportToSqlOptions& ExportToSqlOptions() { return FExportToSqlOptions; }
  void ExportToSQL(TStream& stream);
  void ExportToSQL(const std::string& fileName);
  std::u16string ExportToSQL();

  // "Cannot copy table '%s.%s' into it self".
  static constexpr int32_t CopyIntoItselfError = 30447;
  // "Table '%s.%s' already exists": in a database file, in memory.
  static constexpr int32_t CopyOntoExistingTableError = 30448;
  static constexpr int32_t CopyOntoExistingMemoryTableError = 10515;
  // "Create table '%s.%s' error: '%s'".
  static constexpr int32_t CopyCreateTableError = 30450;
  // "Cannot copy table \"%s\". Field object for field \"%s\" is not created."
  static constexpr int32_t CopyFieldWithoutObjectError = 20297;
  // "Nil pointer occured": no cursor after opening for an import, an export.
  static constexpr int32_t ImportNoCursorError = 10259;
  static constexpr int32_t ExportNoCursorError = 10262;

  // The target structure of a restructure; a copy makes its new table
  // with it. Both start as the table's own definitions whenever these are
  // read.
  TZIXAdvFieldDefs& RestructureFieldDefs() { return RestructureFields(); }
  TZIXAdvIndexDefs& RestructureIndexDefs() { return RestructureIndexes(); }

  // The events of the five operations that move a table's worth of
  // records. Before and After get this table; progress gets the source.
  // Where a family has no handler, a wait dialog shows the operation and
  // its Abort button stops it, unless the database is silent or the table
  // temporary.
  TZIXDataSetNotifyEvent BeforeCopy, AfterCopy;
  TZIXProgressEvent OnCopyProgress;
  TZIXDataSetNotifyEvent BeforeImport, AfterImport;
  TZIXProgressEvent OnImportProgress;
  TZIXDataSetNotifyEvent BeforeExport, AfterExport;
  TZIXProgressEvent OnExportProgress;
  TZIXDataSetNotifyEvent BeforeRestructure, AfterRestructure;
  TZIXProgressEvent OnRestructureProgress;
  TZIXDataSetNotifyEvent BeforeBatchMove, AfterBatchMove;
  TZIXProgressEvent OnBatchMoveProgress;

  // Copies the table, with its structure and (copyIndexes) its indexes,
  // into the table newTableName: of this database when
  // destDatabaseFileName is empty, of the in-memory database for
  // "MEMORY", else of that file opened with destDatabasePassword. An
  // existing table is refused (30448; 10515 in memory) unless
  // overwriteExistingTable, which replaces it only once the new one
  // exists; the table itself as the destination is refused (30447); a
  // field without its field object too (20297). With ignoreErrors a
  // failure is logged and gives false instead of raising. False also
  // when a record was lost or the copy stopped. The table ends open at
  // its position when it was open, else closed.
  bool CopyTable(const std::string& newTableName, std::string& log, bool& continueCopy,
                 const std::string& destDatabaseFileName, const std::u16string& destDatabasePassword,
                 bool ignoreErrors, bool overwriteExistingTable, bool copyIndexes, int32_t minProgress,
                 int32_t maxProgress);
  bool CopyTable(const std::string& newTableName, const std::string& destDatabaseFileName = std::string(),
                 const std::u16string& destDatabasePassword = std::u16string());
  // Creates this (closed) table with the structure of sourceTable (an
  // engine dataset's own definitions; any other's field definitions and
  // the indexes of indexDefs) and copies its records. An existing table
  // is kept, and the import fails, unless replaceExisting. True exactly
  // when nothing was logged; a record that fails is logged and the
  // import goes on. The table ends closed.
  bool ImportTable(TDataSet& sourceTable, std::string& log, const TIndexDefs* indexDefs = nullptr,
                   bool replaceExisting = false);
  bool ImportTable(TDataSet& sourceTable);
  // Gives destinationTable this table's structure, has createTable make
  // it, and copies every record into it. True exactly when nothing was
  // logged. The destination ends open.
  bool ExportTable(TDataSet& destinationTable, const std::function<void()>& createTable, std::string& log);
  bool ExportTable(TDataSet& destinationTable, const std::function<void()>& createTable);

  // The event dispatchers: the handler when there is one, else the wait
  // dialog as described above.
  void InternalBeforeCopy(TDataSet& sender);
  void InternalOnCopyProgress(TDataSet& sender, int32_t percentDone, bool& continueWork);
  void InternalAfterCopy(TDataSet& sender);
  void InternalBeforeImport(TDataSet& sender);
  void InternalOnImportProgress(TDataSet& sender, int32_t percentDone, bool& continueWork);
  void InternalAfterImport(TDataSet& sender);
  void InternalBeforeExport(TDataSet& sender);
  void InternalOnExportProgress(TDataSet& sender, int32_t percentDone, bool& continueWork);
  void InternalAfterExport(TDataSet& sender);
  void InternalBeforeRestructure(TDataSet& sender);
  void InternalOnRestructureProgress(TDataSet& sender, int32_t percentDone, bool& continueWork);
  void InternalAfterRestructure(TDataSet& sender);
  void InternalBeforeBatchMove(TDataSet& sender);
  void InternalOnBatchMoveProgress(TDataSet& sender, int32_t percentDone, bool& continueWork);
  void InternalAfterBatchMove(TDataSet& sender);
  // The wait dialog of the operation under way; nullptr when none shows.
  TfrmWait* WaitDialog() const { return FWaitDialog.get(); }
  // Restructures the table in place into RestructureFieldDefs and
  // RestructureIndexDefs, which the caller edited beforehand; fields keep
  // their object IDs, so a renamed field keeps its values. The table must
  // be closed and is left closed. A record that cannot be copied gives the
  // table back its old structure and rows and raises; a table that cannot
  // be created is logged and gives false. Inside a transaction raises
  // RestructureInTransactionError.
  bool RestructureTable(std::string& log);
  bool RestructureTable();
  static constexpr int32_t RestructureInTransactionError = 20180;
  // Holds the table against every other session, of this process and of
  // others, until ReleaseStructureHold (or the component goes): an
  // exclusive open of a cursor of its own, beside which the component
  // opens and closes the table as usual. A caller that reads the
  // definitions a restructure starts from takes the hold first, and the
  // restructure keeps it, so that nobody changes the table between the
  // read and the commit of the new one. A table others have open is
  // waited for as an exclusive open waits, and then refused (20208).
  void HoldStructure();
  void ReleaseStructureHold();
  // The name a restructure of tableName gives its new table until it takes
  // tableName: "NEW_", the name, "_" and a GUID; the prefix before the
  // GUID; and, for a name of that form, the table whose restructure made
  // it (empty for any other name).
  static std::string RestructureName(const std::string& tableName);
  static std::string RestructurePrefix(const std::string& tableName);
  static std::string RestructuredTableOf(const std::string& name);
  // With value, the table's opens, holds and operations try another
  // session's lock once and fail at once instead of waiting.
  void SetOpenOnce(bool value) { FOpenOnce = value; }

  // (copying end)

  // Batch move.

  // Moves the records of source into this table: appends those whose key
  // it lacks, updates those it has, deletes those it has, or
  // (bmtSynchronize) both appends and updates and then deletes what the
  // source lacks; bmtCopy replaces this table with a copy of the source's.
  // Keys are matched on the named index, else the current one, else the
  // first primary index, else an index on every shared field made for the
  // move. Records that fail are skipped; once everything is back, they
  // raise BatchMoveRecordsFailedError with their number and the first
  // one's error.
  void BatchMove(TZIXDataSet& source, TZIXBatchMoveType moveType,
                 const std::string& dstTableIndexNameToIdentifyEqualRecords = std::string());
  static constexpr int32_t BatchMoveRecordsFailedError = 10520;

  // (batch move end)

 protected:
  // After the OnNewRecord handler, BLOB and Clob columns with a default
  // receive it; a handler's value for them is replaced.
  void DoOnNewRecord() override;
  void SetDefaultBlobFieldsValues();
  std::unique_ptr<TZIXCursor> CreateHandle() override;
  // A new local cursor on the table, open; with shareLockAtOpen its open
  // takes the table's shared lock where it can (TZIXCursor::FShareLockAtOpen).
  std::unique_ptr<TZIXLocalCursor> GetHandle(bool shareLockAtOpen = false);

 private:
  // Undoes a statement's projection on the open table (ReadyForAnotherStatement).
  void ShowEveryFieldAsStored(TZIXCursor& cursor);
  // A cursor set up for the table but not opened: session, name, modes.
  std::unique_ptr<TZIXLocalCursor> NewCursor();
  // Asks the holders of idle tables (ZIXIdleTables.h) to let go before
  // this table is worked on in a way an open table would stand in the way
  // of.
  void ReleaseIdleTablesFor() const;
  // The temporary cursor of a table operation: exclusive, writable.
  std::unique_ptr<TZIXLocalCursor> NewOperationCursor();
  void CheckBlankTableName() const;
  void CheckNotInTransaction(const TZIXCursor& cursor, int32_t code, const char* operation) const;
  // Persistent data fields without a field definition get one, so that
  // a table can be created or opened from its fields alone.
  void AddPersistentFieldDefs();
  // Runs work holding the database component through flag.
  template <typename TWork>
  void WithDatabase(int32_t flag, TWork work);
  void PrepareDefinitionsForCreate();
  void SetIndex(const std::string& value, bool fieldsIndex);
  // The name of the index that value names, or finds by its fields.
  std::string GetIndexParams(const std::string& value, bool fieldsIndex);
  void ReadIndexDefs(TZIXCursor& cursor);
  void ReadIndexDefs(const TZIXIndexDefs& indexDefs);
  // Runs work on the open cursor, or on a temporary one when closed.
  template <typename TWork>
  void WithIndexCursor(TWork work);
  // Runs work with the table locked exclusively (ltX) by the cursor's
  // session; refused: ZIXErrTableNotExclusive.
  template <typename TWork>
  void WithTableExclusive(TZIXCursor& cursor, TWork work);

  std::string FTableName;
  std::string FIndexName;
  // The exclusive cursor of HoldStructure; none when not held.
  std::unique_ptr<TZIXLocalCursor> FStructureHold;
  // Set by a maintenance copy of a valid database: CopyTable then stores
  // the records as they are instead of posting each through the datasets.
  bool FCopiesRecordImages = false;
  bool FExclusive = false;
  bool FOpenOnce = false;
  bool FTemporary = false;
  bool FDisableTempFiles = false;
  bool FPrivateTemporary = false;
  bool FIsRepairing = false;
  bool FFieldsIndex = false;
  bool FIndexDefsUpdated = false;
  int32_t FReadiedRowsState = -1;

  // State of keys, ranges and the master link.
  // A master range is applied again after every open.
  void PrepareCursor() override;
  // Enters the key-setting state on the key buffer at position, saved
  // first so that a cancel restores it.
  void SetKeyBuffer(TZIXKeyIndex position, bool clear);
  void PostKeyBuffer(bool commit);
  // Fills the key buffer at position from values, one per index column.
  void SetKeyFields(TZIXKeyIndex position, const std::vector<Variant>& values);
  // Hands the range keys to the cursor; false when they are the ones
  // applied already.
  bool SetCursorRange();
  // The range start and end both become the master's values.
  void SetLinkRanges(const std::vector<TField*>& masterFields);
  void UpdateRange();
  void MasterChanged();
  void MasterDisabled();
  void CheckMasterRange();
  // The new record takes the master's values in its index fields.
  void CopyMasterFieldsToNewRecord();
  // The header of the key being set, checked for the key-setting state.
  uint8_t* KeyHeader(int32_t missingCode);
  int32_t KeyFieldCountOf(const uint8_t* keyBuffer) const;
  // Runs work under a shared table lock when it can be had, else without.
  template <typename TWork>
  void WithSharedTableLock(TWork work);
  // The link to the master, calling MasterChanged and MasterDisabled.
  std::unique_ptr<TMasterDataLink> NewMasterLink();

  std::unique_ptr<TMasterDataLink> FMasterLink = NewMasterLink();

  // (keys state end)

  // State of copying, import, export and restructure.
  TZIXExportToSqlOptions FExportToSqlOptions;

  // The shared steps of the event dispatchers.
  bool ShowsWaitDialog();
  void InternalBeforeOperation(const TZIXDataSetNotifyEvent& handler, TDataSet& sender, const char16_t* waitText,
                               bool processMessages);
  void InternalOnOperationProgress(const TZIXProgressEvent& handler, TDataSet& sender, int32_t percentDone,
                                   bool& continueWork);
  void InternalAfterOperation(const TZIXDataSetNotifyEvent& handler, TDataSet& sender);
  // CopyTable's steps.
  std::string DatabaseKey();
  void CheckNotCopyIntoItself(const std::string& newTableName, const std::string& destDatabaseFileName);
  bool CopyIntoNewTable(TZIXTable& newTable, const std::string& destinationLabel, std::string& log,
                        bool& continueCopy, bool ignoreErrors, bool overwriteExistingTable, int32_t minProgress,
                        int32_t maxProgress);
  // ImportTable's and ExportTable's steps.
  void TakeStructureForImport(TDataSet& sourceTable, std::string& log, const TIndexDefs* indexDefs);
  bool CopyRecordsLocked(TDataSet& source, TDataSet& destination, std::string& log, const char* failure,
                         void (TZIXTable::*progress)(TDataSet&, int32_t, bool&));

  std::unique_ptr<TfrmWait> FWaitDialog;
  // Restructuring's steps.
  std::unique_ptr<TZIXTable> NewRestructuredTable(const std::string& tableName);
  void CheckRestructureOutsideTransaction();
  bool CopyIntoRestructuredTable(TZIXTable& newTable, std::string& log);
  bool CopyRecordsInOneCommit(TZIXTable& newTable, std::string& log);
  bool CopyRecordsCommittedOnce(TZIXTable& newTable, std::string& log, bool& continueCopy, bool ignoreErrors,
                                int32_t minProgress, int32_t maxProgress);
  static void CancelBatchUpdateQuietly(TZIXCursor& cursor);
  // The copy of every record as stored (ZIXTableImageCopy.h) where the two
  // tables allow it; false, nothing done, where they do not.
  bool CopyRecordImages(TZIXTable& newTable, std::string& log, bool& continueCopy, int32_t minProgress,
                        int32_t maxProgress, bool& copied);
  // Restructures under the hold: the new table under newName, filled,
  // then given the table's name as the old one goes.
  bool RestructureHeld(const std::string& newName, std::string& log);
  // The new table of a restructure that failed goes.
  static void DropNewTableQuietly(TZIXTable& newTable);

  // (copying state end)

  // State of batch move.

  struct TBatchMoveSaved;
  void SaveForBatchMove(TZIXDataSet& source, TBatchMoveSaved& saved);
  void RestoreAfterBatchMove(TZIXDataSet& source, TBatchMoveSaved& saved);
  void PrepareBatchMoveDestination(TZIXDataSet& source, TZIXBatchMoveType moveType);
  void SelectMatchingIndex(TZIXDataSet& source, const std::string& indexName, TBatchMoveSaved& saved);
  bool FindBatchMoveRecord(TZIXDataSet& source);
  void CopyBatchMoveFields(TZIXDataSet& source);
  void MoveOneRecord(TZIXDataSet& source, TZIXBatchMoveType moveType, TBatchMoveSaved& saved);
  // False when a progress handler asked to stop.
  bool MoveBatchRecords(TZIXDataSet& source, TZIXBatchMoveType moveType, int64_t total, TBatchMoveSaved& saved);
  bool SourceHasDestinationRecord(TZIXDataSet& source, const std::vector<std::string>& keyFields);
  void DeleteRecordsMissingFromSource(TZIXDataSet& source, int64_t counter, int64_t total, TBatchMoveSaved& saved);
  void RestoreSourceIndex(TZIXDataSet& source, const TBatchMoveSaved& saved);

  // (batch move state end)
};

// Makes the expression layer reach tables through this component: a
// LASTAUTOINC opens its table read-only as a TZIXTable, and an
// expression parsed for a dataset learns the dataset's database and
// session names. The engine's start installs them.
void InstallTableExpressionHooks();
