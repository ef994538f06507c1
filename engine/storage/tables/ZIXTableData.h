// The table-level reading and searching shared by every table store.
//
// TZIXStorageTableData completes the table data object for the stores that
// hold records (database file, memory, temporary): it reads records for a
// cursor in physical or index order, answers a cursor's restricted view
// (filters, range, distinct) through one search, FindRecord, and keeps that
// view in the cursor's record bitmap for counts and record numbers.
//
// FindRecord collects every restriction as scan conditions, lets the
// expressions offer index conditions, merges them (ZIXSearchConditions.h),
// chooses one index range or a full scan by two heuristics and a cost in
// pages read, and runs one of four scans: without condition, on the
// cursor's own index, on another index for a cursor in physical order, or
// on another index for a cursor in a third index's order. Each candidate is
// tested against what the chosen range does not already guarantee. The
// expression nodes a chosen range stands for are taken out of their
// expressions for the scan and always put back; every scratch buffer,
// search state and index position is given back on every path.
//
// The store supplies its records (record manager, physical record numbers
// and bitmap numbering) and its indexes by object ID. Nothing here locks on
// its own: the operations that the cursor calls directly take the table's
// lock (Lock, re-entrant), and the rest rely on their caller.
//
// A table belongs to one database data object (ZIXDatabaseData.h), which
// owns it in its table list, numbers its definitions and whose lock is the
// table's lock, so that one lock serialises every table of a database. A
// table made on its own (no database) keeps a re-entrant lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/btree/ZIXSearchConditions.h"
#include "engine/values/ZIXBaseEngine.h"

class TZIXExpression;
struct TZIXFieldCopy;
class TZIXBTreeRecordIndex;
class TZIXDatabaseData;
class TZIXStream;

// Takes a run of count record images, each the same number of bytes
// after the one before; false asks for no more.
using TZIXImageRunTake = std::function<bool(const uint8_t* images, size_t count)>;

// Everything one scan strategy works with.
struct TZIXScanRequest {
  TZIXCursor* Cursor = nullptr;
  int32_t SessionID = 0;
  TZIXScanSearchConditionArray* Conditions = nullptr;
  int32_t ScanConditionNo = -1;     // the start condition; -1: none
  int32_t ScanEndConditionNo = -1;  // the end condition; -1: none
  int32_t CurrentIndexID = -1;      // the cursor's order; -1: physical
  const TZIXFilterRecordEvent* FilterRecord = nullptr;  // nil when the cursor has none
  TZIXPageItemID CurrentRecordID{0, 0};
  bool Restart = false;
  bool GoForward = true;
  TZIXPageItemID* ResultRecordID = nullptr;
  TZIXRecordBitmap* RecordBitmap = nullptr;
  bool ForceFillWholeBitmap = false;
  // Where given, a scan may set it when no record after the one it found
  // (going forward, in the cursor's order) meets the start condition.
  bool* LastForward = nullptr;
  // The start condition selects one record at most (IsUniqueMatchCondition).
  bool StartIsUniqueMatch = false;
};

class TZIXStorageTableData : public TZIXTableData {
 public:
  // "Nil pointer occured": reading without a record manager, an index
  // manager (an index that cannot be opened) or a record buffer.
  static constexpr int32_t NoRecordManagerError = 10015;
  static constexpr int32_t NoIndexManagerError = 10380;
  static constexpr int32_t NoRecordBufferError = 10016;
  static constexpr int32_t NoSearchExpressionError = 10272;
  // "Cannot retrieve record": an index entry names a record that cannot be
  // read, the error a dataset gives for a record it cannot retrieve.
  static constexpr int32_t UnreadableIndexedRecordError = 10026;
  // A key search needs the cursor's index.
  static constexpr int32_t KeySearchWithoutIndexError = 20258;
  // "Pointer is nil": the index of a costed candidate, of the chosen pair.
  static constexpr int32_t CandidateIndexMissingError = 20058;
  static constexpr int32_t ChosenIndexMissingError = 20273;
  static constexpr int32_t InvalidConditionNumberError = 10382;
  // "Cannot find record position in index": the current record cannot be
  // read, changed while read, has no position, changed while positioned; a
  // candidate has no position.
  static constexpr int32_t CurrentRecordUnreadableError = 10387;
  static constexpr int32_t CurrentRecordChangedError = 10415;
  static constexpr int32_t CurrentRecordNoPositionError = 10386;
  static constexpr int32_t CurrentRecordMovedError = 10414;
  static constexpr int32_t CandidateNoPositionError = 10432;
  static constexpr int32_t NoFieldsError = 10131;
  // The session of work done without a cursor.
  static constexpr int32_t InternalSessionID = -2;

  // An operation a store must supply and did not: "Not implemented yet",
  // naming it.
  static constexpr int32_t AbstractOperationError = 30058;
  static constexpr int32_t TableOpenOnDeleteError = 20017;
  static constexpr int32_t TableOpenOnRenameError = 10150;
  static constexpr int32_t FieldNotFoundError = 30343;
  static constexpr int32_t FieldExistsError = 30344;
  static constexpr int32_t IndexNotFoundError = 10324;
  // A field name is cut to this many characters.
  static constexpr size_t MaxFieldNameLength = 255;

  // The database the table belongs to; nil for a table on its own. The
  // database's CreateTableData lists the new object (AddTableData), and
  // its FreeTableData takes it out of the list before it goes.
  explicit TZIXStorageTableData(TZIXDatabaseData* databaseData = nullptr) : FDatabaseData(databaseData) {}

  // Slots whose base form is the store's to give; each raises 30058.
  virtual void CreateRecordManager();
  virtual void CreateTable(TZIXCursor* cursor, TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                           TZIXConstraintDefs& constraintDefs);
  virtual void WriteBLOBFieldToRecordBuffer(TZIXCursor& cursor, int32_t fieldNo, TZIXStream& blobStream);
  virtual std::unique_ptr<TZIXStream> InternalCreateBlobStream(TZIXCursor& cursor, bool toInsert, int32_t fieldNo,
                                                               TZIXBLOBOpenMode openMode);
  // What a read stream of InternalCreateBlobStream would read, handed to
  // read(bytes, size) in place, when the store can (TZIXCursor::
  // ReadTableBlobInPlace); False here.
  virtual bool ReadBlobInPlace(TZIXCursor& /*cursor*/, int32_t /*fieldNo*/,
                               const std::function<void(const uint8_t*, int64_t)>& /*read*/) {
    return false;
  }
  // A BLOB's compressed bytes and their counts out of a record buffer and
  // into another, so that whole values move between tables without being
  // decompressed; FreeDirectBlobData gives back what GetDirectBlobData
  // handed out.
  virtual void GetDirectBlobData(TZIXCursor& cursor, int32_t fieldNo, uint8_t* recordBuffer,
                                 TZIXPartialTemporaryBLOBDescriptor& blobDescriptor, const uint8_t*& blobData);
  virtual void SetDirectBlobData(TZIXCursor& cursor, int32_t fieldNo, uint8_t* recordBuffer,
                                 TZIXPartialTemporaryBLOBDescriptor& blobDescriptor, const uint8_t*& blobData);
  virtual void FreeDirectBlobData(TZIXCursor& cursor, int32_t fieldNo, uint8_t* recordBuffer,
                                  TZIXPartialTemporaryBLOBDescriptor& blobDescriptor, const uint8_t*& blobData);
  virtual bool InsertRecord(TZIXCursor& cursor);
  virtual bool DeleteRecord(TZIXCursor& cursor);
  virtual bool UpdateRecord(TZIXCursor& cursor);
  int64_t GetBitmapRecordCount(int32_t sessionID) override;
  int64_t GetBitmapRecNoByRecordID(const TZIXPageItemID& recordID) override;
  TZIXPageItemID GetRecordIDByBitmapRecNo(int64_t recordNo) override;
  virtual int64_t InternalGetRecordCount(TZIXCursor& cursor);
  virtual void InternalSetRecNo(TZIXCursor& cursor, int64_t recNo);
  virtual int64_t InternalGetRecNo(TZIXCursor& cursor);

  // Slots with a base form.
  // The cursor's buffer layout: field values from field 0's offset, the
  // memory record's size.
  virtual void InitCursor(TZIXCursor& cursor);
  // Outside a transaction the session's page changes are written (thrown
  // away) at once; inside one the commit (rollback) does it.
  virtual void ApplyChanges(int32_t sessionID, bool inTransaction);
  virtual void CancelChanges(int32_t sessionID, bool inTransaction);
  // Refused (20017) while cursors have the table open, unless in design
  // mode; the store then removes its storage.
  virtual void DeleteTable(TZIXCursor* cursor, bool designMode);
  // Refused (10150) while cursors have the table open.
  virtual void RenameTable(const std::string& newTableName, TZIXCursor* cursor);
  virtual void OpenTable(TZIXCursor& cursor);
  virtual void CloseTable(TZIXCursor& cursor);
  virtual void ClearBlobsCacheInRecordBuffer(uint8_t* /*buffer*/) {}
  virtual void ClearBLOBFieldInRecordBuffer(uint8_t* /*recordBuffer*/, int32_t /*fieldNo*/) {}
  // ClearBLOBFieldInRecordBuffer for every BLOB, CLOB and wide CLOB field.
  virtual void ClearBLOBFieldsInRecordBuffer(uint8_t* recordBuffer);
  virtual int64_t LastAutoincValue(int32_t /*fieldNo*/, TZIXBaseSession& /*session*/) { return 0; }

  // From the database's numbering; a table without a database has the
  // store supply it (else 30058).
  int32_t GetNewObjectID() override;
  // Empties every index and starts every auto-increment field again at
  // its initial value; the store then removes the records.
  virtual void EmptyTable(TZIXCursor* cursor);
  // Rebuilds the session's temporary indexes that the rolled-back changes
  // left stale.
  virtual void Rollback(int32_t sessionID);

  // The managers' parts.
  // The open index of an object ID, through the index manager (20018 for
  // an unknown one); nil without an index manager.
  virtual TZIXIndex* OpenIndex(int32_t indexID);
  const TZIXIndexDefs* GetIndexDefs() const;
  // Read only: the list is shared with the table's cursors (the field
  // manager changes it through its holder's Edit).
  const TZIXFieldDefs* GetFieldDefs() const;
  std::shared_ptr<const TZIXFieldDefs> SharedFieldDefs() const;
  // Gives each definition a new object ID.
  void FillDefsByObjectId(TZIXMetaObjectDefs& defs);
  // The field manager takes numbered copies of the definitions, lays the
  // record out and starts the auto-increment values; the store has made
  // the manager.
  virtual void CreateFieldManager(const TZIXFieldDefs& fieldDefs);
  // The index manager takes numbered copies of the definitions.
  virtual void CreateIndexManager(const TZIXIndexDefs& indexDefs);
  // Structure, called by the cursor under the table's lock. A field name
  // that is not there raises 30343, a new name in use 30344; the index
  // columns on the field follow it.
  virtual void RenameField(const std::string& fieldName, const std::string& newFieldName);
  // Builds a new index (numbered by the index manager) with the cursor's
  // position kept; a permanent index of a permanent cursor brings the
  // primary-key or unique constraint it implies.
  virtual void AddIndex(TZIXIndexDef& indexDef, TZIXCursor* cursor);
  // Drops an index in the cursor's session (-2 without a cursor), with the
  // constraint that belongs to it.
  virtual void DeleteIndex(int32_t indexID, TZIXCursor* cursor);
  void DeleteAllIndexes(TZIXCursor* cursor);
  // The name of an index on exactly these columns for the cursor's
  // session, made as a temporary one when there is none (isCreated); the
  // page changes are written, or thrown away when it fails.
  std::string FindOrCreateIndex(TZIXCursor& cursor, const std::vector<std::string>& fieldNamesList,
                                const std::vector<std::string>& ascDescList,
                                const std::vector<std::string>& caseSensitivityList, bool& isCreated);
  bool IndexExists(TZIXCursor& cursor, const std::vector<std::string>& fieldNamesList,
                   const std::vector<std::string>& ascDescList,
                   const std::vector<std::string>& caseSensitivityList);
  // The constraint manager takes numbered copies of the definitions, named
  // for this table, linked to the fields and indexes, with automatic names
  // filled; a foreign key (or a kind past check) raises 30058.
  virtual void CreateConstraintManager(const TZIXConstraintDefs& constraintDefs);
  void EmptyIndex(int32_t indexID, int32_t sessionID);
  void EmptyAllIndexes(int32_t sessionID);
  void RebuildTemporaryIndexes(int32_t sessionID);
  // A table of a database file cannot mark its whole bitmap unread: its
  // bit numbers include free record slots.
  virtual bool IsDatabaseFileTable() const { return false; }
  // A statement's temporary store (TZIXTemporaryTableData).
  virtual bool IsTemporaryStore() const { return false; }
  // The page data size of the table's pages, 0 when unknown.
  virtual uint16_t GetPageDataSize() const;

  // The table's lock, re-entrant: the database's lock, or the table's own
  // without a database.
  virtual void Lock();
  virtual void Unlock();
  TZIXDatabaseData* DatabaseData() const { return FDatabaseData; }

  // The memory record size; no fields outside design mode raises 10131.
  int32_t GetRecordBufferSize();

  // Reading.
  TZIXGetRecordResult GetRecordBuffer(TZIXCursor& cursor, TZIXGetRecordMode getRecordMode);
  // The next run of every record in physical order, in the cursor's
  // session (the record manager's GetRecordRun); the cursor's position,
  // order and view play no part and do not change.
  bool ReadRecordRun(TZIXCursor& cursor, TZIXRecordRun& run);
  void InternalGetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                               TZIXIndexPositionCache* indexPositionCache, int32_t tableState);
  TZIXGetRecordResult InternalFindOrGetRecordBuffer(TZIXCursor& cursor, TZIXGetRecordMode getRecordMode,
                                                    bool forceFillWholeBitmap);
  // Reads every record of the cursor's table in the order of its current
  // index, each into the cursor's current record buffer, and hands it to
  // take until take returns false. Only for a cursor that reads the whole
  // table through a B-tree index (no filter, range or distinct): false,
  // and nothing read, otherwise. The cursor's position is left as it was
  // given (its ID and ends); the caller restores the buffer's content.
  bool ReadAllInIndexOrder(TZIXCursor& cursor, const std::function<bool(const uint8_t* record)>& take);
  // The same with only the given fields of each record put into a record
  // image of imageSize bytes that starts as blank (ready as
  // TZIXBaseFieldManager::TFieldsCopy asks), straight from the stored
  // record where the store keeps one; the images go to takeRun a run at
  // a time, in the index's order and imageSize bytes apart, until it
  // returns false. A database file's records are fetched in runs of
  // growing length (up to FetchRunBytes of images), each run's in the
  // order of their pages; other stores hand on one image at a time.
  bool ReadFieldsInIndexOrder(TZIXCursor& cursor, const std::vector<TZIXFieldCopy>& copies, const uint8_t* blank,
                              int32_t imageSize, const TZIXImageRunTake& takeRun);
  // Bytes of the images of records fetched together at most (at least
  // one record): each record page is then taken once for all its records
  // of the run, not once per record in index order (a random walk over
  // the file's pages); the run's images are kept meanwhile. Counted in
  // bytes, not records, so that a run of small images spans many times
  // the pages of a large table, as a run of a fixed count would not. The
  // runs start at one record and double, so that a read that stops after
  // a few rows fetches few more than it hands on.
  static constexpr size_t FetchRunBytes = size_t(4) << 20;
  bool IsRecordInRange(TZIXCursor& cursor);
  bool IsRecordVisible(TZIXCursor& cursor);
  // Shows or hides the cursor's current record in its active bitmap, as
  // the record now is.
  void MarkInBitmap(TZIXCursor& cursor);
  bool Locate(TZIXCursor& cursor, TZIXExpression* searchExpression);
  bool FindKey(TZIXCursor& cursor, TZIXSearchCondition searchCondition);

  // Counts and record numbers (from 1; -1: none) in the cursor's view.
  int64_t GetRecordCount(TZIXCursor& cursor);
  void SetRecNo(TZIXCursor& cursor, int64_t recNo);
  int64_t GetRecNo(TZIXCursor& cursor);

  // The cursor's record bitmap.
  void InitRecordBitmap(TZIXRecordBitmap& recordBitmap, int32_t indexID);
  void RefreshCursorRecordBitmap(TZIXCursor& cursor);
  void BuildCursorRecordBitmap(TZIXCursor& cursor);
  int64_t GetBitmapRecNoByIndexPosition(int32_t indexID, const TZIXKeyPath& indexPos) override;
  void GetIndexPositionByBitmapRecNo(int32_t indexID, int64_t recordNo, TZIXKeyPath& indexPos) override;
  bool GetIndexPositionByRecordID(int32_t sessionID, int32_t indexID, const TZIXPageItemID& recordID,
                                  TZIXKeyPath& indexPos);
  void GetRecordIDByIndexPosition(int32_t sessionID, int32_t indexID, const TZIXKeyPath& indexPos,
                                  TZIXPageItemID& recordID);

  // Searching.
  bool FindRecord(TZIXCursor& cursor, TZIXExpression* searchExpression, const TZIXScanSearchCondition* keyCondition,
                  bool restart, bool goForward, TZIXPageItemID* resultRecordID, TZIXRecordBitmap* recordBitmap,
                  bool forceFillWholeBitmap);
  void PrepareConditions(TZIXCursor& cursor, TZIXScanSearchConditionArray& conditions,
                         const TZIXScanSearchCondition* keyCondition, TZIXExpression* searchExpression,
                         bool goForward);
  void OptimizeSearchConditions(TZIXScanSearchConditionArray& conditions, bool& nonCompatibleConditions);
  void ChooseScanConditions(int32_t sessionID, TZIXScanSearchConditionArray& conditions, int32_t currentIndexID,
                            const TZIXPageItemID& currentRecordID, bool goForward,
                            const TZIXFilterRecordEvent* filterRecord, int32_t& scanConditionNo,
                            int32_t& scanEndConditionNo);
  virtual bool ChooseScanConditionsByHeuristsics(TZIXScanSearchConditionArray& conditions, int32_t currentIndexID,
                                                 int32_t& scanConditionNo, int32_t& scanEndConditionNo);
  virtual void ChooseScanConditionsWithMinScanCost(int32_t sessionID, TZIXScanSearchConditionArray& conditions,
                                                   int32_t currentIndexID, const TZIXPageItemID& currentRecordID,
                                                   const TZIXFilterRecordEvent* filterRecord,
                                                   int32_t& scanConditionNo, int32_t& scanEndConditionNo);
  // A unique or primary index, or one led by an autoincrement field.
  bool IsIndexUnique(int32_t indexID);
  // Whether the cursor stands where its last search found its only record
  // (TZIXUniqueMatch), so that the step on finds nothing.
  bool IsAfterUniqueMatch(const TZIXCursor& cursor);
  // Whether the cursor's filters keep their constants from one step to
  // the next, with no range or distinct walk of their own.
  bool HasSteadySearch(const TZIXCursor& cursor);
  // Whether a chosen scan condition can meet one record only.
  bool IsUniqueMatchCondition(const TZIXScanSearchCondition& condition);
  double GetIndexScanCost(int32_t sessionID, TZIXScanSearchConditionArray& conditions, int32_t startNo,
                          int32_t endNo, int32_t currentIndexID, const TZIXFilterRecordEvent* filterRecord);
  double GetFullScanCost(int32_t sessionID, int32_t currentIndexID, const TZIXPageItemID& currentRecordID);
  bool NeedToCheckOtherConditions(TZIXScanSearchConditionArray& conditions, int32_t excludedConditionNo,
                                  int32_t excludedConditionNo2, const TZIXFilterRecordEvent* filterRecord);
  bool IsRecordMatchCondition(const TZIXScanSearchCondition& condition, const uint8_t* recordBuffer);
  bool IsRecordMatchConditions(const TZIXScanRequest& request, const uint8_t* recordBuffer,
                               const TZIXPageItemID& recordID);
  bool FindRecordByScan(const TZIXScanRequest& request);
  bool FindRecordByBitmapScan(int32_t sessionID, bool restart, bool goForward, const TZIXPageItemID& currentRecordID,
                              TZIXPageItemID* resultRecordID, TZIXRecordBitmap& recordBitmap, int32_t indexID);

 protected:
  // The four strategies.
  virtual bool FindRecordByScanWithoutCondition(const TZIXScanRequest& request, uint8_t* buffer);
  // Whether the scan's conditions can all be tested on the records where
  // the store keeps them (a forward scan in physical order, every condition
  // reading only the record's own fields, no dataset callback, a store that
  // can); makes them ready for that when so.
  bool ConditionsTestStoredRecords(const TZIXScanRequest& request);
  // The part of that on the conditions alone, whatever the scan's order.
  bool ConditionsReadStoredRecords(const TZIXScanRequest& request);
  // The scan through the store's own test: no record is read into memory.
  bool FindRecordByStoredRecordTest(const TZIXScanRequest& request);
  // A whole bitmap of the cursor's index filled from that index's leaves,
  // each record tested where its page keeps it and marked at its entry's
  // position; false, having done nothing, where the scan is not such a
  // fill or its conditions or store cannot do it.
  bool FillIndexBitmapByStoredRecordTest(const TZIXScanRequest& request);
  virtual bool FindRecordByScanWithConditionIndex(const TZIXScanRequest& request, uint8_t* buffer);
  virtual bool FindRecordByConditionIndexWithoutCurrentIndex(const TZIXScanRequest& request, uint8_t* buffer);
  virtual bool FindRecordByConditionIndexInOtherIndexOrder(const TZIXScanRequest& request, uint8_t* buffer);

 private:
  TZIXBaseRecordManager& RecordManager();
  TZIXIndex& IndexOf(int32_t indexID, int32_t missingCode);
  // Reads a record by ID into buffer; false when it cannot be read.
  bool ReadRecord(int32_t sessionID, const TZIXPageItemID& recordID, uint8_t* buffer);
  // Whether a key with a NULL in one of the condition's columns can lie in
  // its range.
  bool RangeMayHoldNullKeys(const TZIXScanSearchCondition& condition);
  // The condition's number when the scan may take its expression node out,
  // else -1.
  int32_t ExtractableConditionNo(TZIXScanSearchConditionArray& conditions, int32_t conditionNo);
  // The index the key entry size of a cost is read from.
  int32_t KeyEntrySize(TZIXIndex& index);

  TZIXDatabaseData* const FDatabaseData;  // the owner; not owned
  std::recursive_mutex FLock;  // only for a table without a database
  // The indexes whose range estimates keep their descents for the search
  // FindRecord runs (under the table's lock); null outside one. Not owned.
  std::vector<TZIXIndex*>* FRangeDescentIndexes = nullptr;

 public:
  std::vector<TZIXCursor*> FCursorList;  // the cursors that have the table open; not owned
  bool FIsRepairing = false;
  bool FActive = false;
  bool FDisableTempFiles = false;
};

// Holds a table's lock for a scope.
class TZIXTableDataLock {
 public:
  explicit TZIXTableDataLock(TZIXStorageTableData& tableData) : FTableData(tableData) { FTableData.Lock(); }
  ~TZIXTableDataLock() { FTableData.Unlock(); }
  TZIXTableDataLock(const TZIXTableDataLock&) = delete;
  TZIXTableDataLock& operator=(const TZIXTableDataLock&) = delete;

 private:
  TZIXStorageTableData& FTableData;
};
