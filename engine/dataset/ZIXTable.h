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
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }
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
  TZIXAdvFieldDefs& RestructureFieldDefs() { return FRestructureFieldDefs; }
  TZIXAdvIndexDefs& RestructureIndexDefs() { return FRestructureIndexDefs; }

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

  // (copying end)

  // Batch move.

  // (batch move end)

 protected:
  // After the OnNewRecord handler, BLOB and Clob columns with a default
  // receive it; a handler's value for them is replaced.
  void DoOnNewRecord() override;
  void SetDefaultBlobFieldsValues();
  std::unique_ptr<TZIXCursor> CreateHandle() override;
  // A new local cursor on the table, open.
  std::unique_ptr<TZIXLocalCursor> GetHandle();

 private:
  // A cursor set up for the table but not opened: session, name, modes.
  std::unique_ptr<TZIXLocalCursor> NewCursor();
  // The temporary cursor of a table operation: exclusive, writable.
  std::unique_ptr<TZIXLocalCursor> NewOperationCursor();
  void CheckBlankTableName() const;
  void CheckNotInTransaction(const TZIXCursor& cursor, int32_t code, const char* operation) const;
  void AddPersistentFieldDefs();
  // Runs work holding the database component through flag.
  template <typename TWork>
  void WithDatabase(int32_t flag, TWork work);
  void PrepareDefinitionsForCreate();
  void SetIndex(const std::string& value, bool fieldsIndex);
  // The name of the index that value names, or finds by its fields.
  std::string GetIndexParams(const std::string& value, bool fieldsIndex);
  void ReadIndexDefs(TZIXCursor& cursor);
  // Runs work on the open cursor, or on a temporary one when closed.
  template <typename TWork>
  void WithIndexCursor(TWork work);

  std::string FTableName;
  std::string FIndexName;
  bool FExclusive = false;
  bool FTemporary = false;
  bool FDisableTempFiles = false;
  bool FIsRepairing = false;
  bool FFieldsIndex = false;
  bool FIndexDefsUpdated = false;

  // State of keys, ranges and the master link.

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

  // (copying state end)

  // State of batch move.

  // (batch move state end)
};
