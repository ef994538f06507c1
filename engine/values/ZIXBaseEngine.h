// What every table store is built on: the record manager, and the record
// bitmap that holds a cursor's restricted view.
//
// TZIXBaseRecordManager is the abstract store of one table's records,
// implemented by the database-file, in-memory and temporary stores; all
// above it address records by record ID and read them through a
// navigation info. TZIXRecordBitmap keeps one bit per record (numbered by
// record ID) or per index entry (numbered by index position); a set bit
// means the record belongs to the view, and the n-th set bit is the view's
// record number n. Neither class locks: both are used under the database
// lock, and a bitmap belongs to one cursor.
//
// TZIXTableData is declared here with what the bitmap asks of a table: the
// numbering of its records and index positions, and its record manager's
// table state. The table data proper completes it.
//
// TZIXIndex is the interface of one table index (the B-tree record index
// implements it); its index manager names the store of its pages.
//
// GetFieldData and SetFieldData move one field between a memory record
// buffer and the dataset layer's field buffer, whose forms differ for a few
// types (a Shortint travels as 16 bits, a Cardinal as 64, Single and
// Extended as doubles; BLOBs do not travel at all).
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXOwned.h"
#include "engine/values/ZIXTypes.h"

class TZIXPageManager;
struct TZIXBTreeSearchInfo;

// A test of records laid out as their store keeps them (the stored
// layout: the NULL flags, then every field at its stored offset), made by
// whoever reads through a record manager.
class TZIXStoredRecordTest {
 public:
  virtual bool Accepts(const uint8_t* storedRecord) const = 0;
  // Told of each accepted record in turn: True takes it here and lets the
  // scan go on past it (on the page it holds), False stops the scan at it.
  // This one stops at the first.
  virtual bool TakesAndGoesOn(const TZIXPageItemID&) const { return false; }

 protected:
  ~TZIXStoredRecordTest() = default;
};

class TZIXBaseRecordManager {
 public:
  TZIXBaseRecordManager() = default;
  TZIXBaseRecordManager(const TZIXBaseRecordManager&) = delete;
  TZIXBaseRecordManager& operator=(const TZIXBaseRecordManager&) = delete;
  virtual ~TZIXBaseRecordManager() = default;

  // Removes every record.
  virtual void Empty(int32_t sessionID) = 0;
  // Stores a new record from a memory record buffer and gives its ID.
  virtual bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TZIXPageItemID& recordID) = 0;
  virtual bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer,
                            const TZIXPageItemID& recordID) = 0;
  virtual bool DeleteRecord(int32_t sessionID, TZIXPageItemID& recordID) = 0;
  // Reads a record in physical order into navigationInfo.RecordBuffer:
  // grrEOF without records; from BOF or EOF to the first or last record,
  // clearing the flag; grmNext and grmPrior step from RecordID, grmCurrent
  // reads it (grrError when it is gone). RecordID becomes the record read.
  virtual void GetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo) = 0;
  // Appends the next run of records in physical order (after run.Next, or
  // from the first when run.AtStart) to run and moves run.Next to the last
  // of them; false, with nothing appended, when no record is left. This
  // one reads a single record through GetRecordBuffer; a store that keeps
  // records on pages gives the rest of a page.
  virtual bool GetRecordRun(int32_t sessionID, TZIXRecordRun& run);
  // Whether the store can test its records where it keeps them, through
  // GetNextAcceptedRecord.
  virtual bool TestsStoredRecords() const { return false; }
  // Steps on in physical order as GetRecordBuffer's grmNext does (from the
  // first record at BOF) past every record the test refuses, to the first
  // it accepts (grrEOF after the last, grrError where the read of the
  // first record finds none), and past each accepted record the test takes
  // (TakesAndGoesOn). The records are tested where the store
  // keeps them, and only the accepted one is read into
  // navigationInfo.RecordBuffer, when one is given. A store that cannot
  // raises 30339.
  virtual void GetNextAcceptedRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                                     const TZIXStoredRecordTest& test);
  // Whether grmCurrent would answer grrError for the record; this one reads
  // it into a scratch buffer, a store that can tell without reading it
  // says so itself.
  virtual bool IsRecordGone(int32_t sessionID, const TZIXPageItemID& recordID);
  // Negative, 0 or positive by physical order.
  virtual int32_t CompareRecordID(const TZIXPageItemID& recordID1, const TZIXPageItemID& recordID2) = 0;
  // An estimate of the record's position in physical order, for scan costs.
  virtual int64_t GetApproximateRecNo(int32_t sessionID, const TZIXPageItemID& recordID) = 0;

  int64_t RecordCount() const { return FRecordCount; }
  int32_t TableState() const { return FTableState; }
  int32_t RecordBufferSize() const { return FRecordBufferSize; }

  int64_t FRecordCount = 0;
  // Advanced by every change of the table's records; bitmaps, temporary
  // indexes and position caches compare it with the state they were built at.
  int32_t FTableState = 0;
  int32_t FRecordBufferSize = 0;
};

// The managers a table data object is built of; they need the expression
// layer and the B-tree, so they are defined in engine/storage
// (ZIXFieldManager.h, ZIXIndexManager.h, ZIXConstraintManager.h). The
// table data owns them through holders that free them without their class.
class TZIXBaseFieldManager;
class TZIXBaseIndexManager;
class TZIXBaseConstraintManager;

class TZIXTableData {
 public:
  TZIXTableData() = default;
  TZIXTableData(const TZIXTableData&) = delete;
  TZIXTableData& operator=(const TZIXTableData&) = delete;
  virtual ~TZIXTableData() = default;

  // Bits a physical record bitmap of this table needs.
  virtual int64_t GetBitmapRecordCount(int32_t sessionID) = 0;
  virtual int64_t GetBitmapRecNoByRecordID(const TZIXPageItemID& recordID) = 0;
  virtual TZIXPageItemID GetRecordIDByBitmapRecNo(int64_t recordNo) = 0;
  // Index positions numbered through the index's entries per page.
  virtual int64_t GetBitmapRecNoByIndexPosition(int32_t indexID, const TZIXKeyPath& indexPos) = 0;
  virtual void GetIndexPositionByBitmapRecNo(int32_t indexID, int64_t recordNo, TZIXKeyPath& indexPos) = 0;
  // After the database rolled a session's pages back: the table brings
  // what it keeps of that session in line with the restored table.
  virtual void Rollback(int32_t /*sessionID*/) {}
  // A new object ID for an index or a constraint of this table, handed out
  // by the database data the table belongs to.
  virtual int32_t GetNewObjectID() = 0;

  // Whether a record with newRecordBuffer's key would repeat another
  // record's key in the unique index indexID: the index's insert check
  // when toInsert, else its update check from oldRecordBuffer. Never in
  // an empty table. Defined with the constraint manager, its only user.
  bool IsUniqueConstraintFailed(int32_t sessionID, int32_t indexID, const uint8_t* newRecordBuffer,
                                const uint8_t* oldRecordBuffer, bool toInsert,
                                const TZIXPageItemID& currentRecordID);
  // The table's object ID in its database: what its record pages carry in
  // their headers. Stores without such pages keep the default.
  virtual int32_t GetTableID() const { return -1; }

  std::string FTableName;
  TZIXPageManager* FPageManager = nullptr;  // the store of the table's pages; not owned
  // Another process committed since the table's counters were read: they
  // are to be read again before use.
  bool FCountersStale = false;
  std::unique_ptr<TZIXBaseRecordManager> FRecordManager;
  TZIXOwned<TZIXBaseFieldManager> FFieldManager = NoOwned<TZIXBaseFieldManager>();
  TZIXOwned<TZIXBaseIndexManager> FIndexManager = NoOwned<TZIXBaseIndexManager>();
  TZIXOwned<TZIXBaseConstraintManager> FConstraintManager = NoOwned<TZIXBaseConstraintManager>();
};

class TZIXRecordBitmap {
 public:
  // A nil table data raises 10425.
  explicit TZIXRecordBitmap(TZIXTableData* tableData);

  bool Active() const { return FActive; }
  void SetActive(bool active) { FActive = active; }
  int64_t Size() const { return FBitmap.Size(); }
  void SetSize(int64_t value);
  // The table's records changed since the bitmap was (re)initialised.
  bool Outdated() const;
  bool IndexBased() const { return FIndexBased; }
  int32_t TableState() const { return FTableState; }

  // Inactive and empty.
  void Clear();
  void SetAllBits() { FBitmap.SetAllBits(); }
  // The number of records in the view.
  int64_t GetRecordCount() const { return FBitmap.NonZeroBitCount(); }
  // The record number (from 1) of the bit of a record or index position;
  // -1 when the bit lies beyond the bitmap.
  int64_t GetRecNoByRecordID(const TZIXPageItemID& recordID) const;
  int64_t GetRecNoByIndexPos(int32_t indexID, const TZIXKeyPath& indexPos) const;
  // The record or index position of the recNo-th set bit.
  TZIXPageItemID GetRecordIDByRecNo(int64_t recNo) const;
  void GetIndexPosByRecNo(int32_t indexID, TZIXKeyPath& indexPos, int64_t recNo) const;
  bool IsRecordVisible(const TZIXPageItemID& recordID) const;
  bool IsRecordVisible(int32_t indexID, const TZIXKeyPath& indexPos) const;
  // By record ID: an index-based bitmap is dropped (rebuilt on demand);
  // otherwise the bitmap grows to the record's bit when needed.
  void ShowRecord(const TZIXPageItemID& recordID) { MarkRecord(recordID, true); }
  void HideRecord(const TZIXPageItemID& recordID) { MarkRecord(recordID, false); }
  void ShowRecord(int32_t indexID, const TZIXKeyPath& indexPos) { MarkBit(PositionBit(indexID, indexPos), true); }
  void HideRecord(int32_t indexID, const TZIXKeyPath& indexPos) { MarkBit(PositionBit(indexID, indexPos), false); }
  // The bit of an index position by its number form, which a walk over a
  // leaf works out once for the leaf (its entries' bits follow each other).
  void ShowIndexBit(int64_t bitNo) { MarkBit(bitNo, true); }
  // The first set bit after (before) the current record's, or from the
  // first (last) bit when restarting.
  bool FindRecord(bool restart, bool goForward, TZIXPageItemID& foundRecordID,
                  const TZIXPageItemID& curRecordID) const;
  bool FindRecord(bool restart, bool goForward, int32_t indexID, TZIXKeyPath& foundRecordIndexPos,
                  const TZIXKeyPath& curIndexPos) const;

  TZIXSparseBitsArray FBitmap;
  TZIXTableData* FTableData;
  bool FActive = false;
  bool FIndexBased = false;
  int32_t FTableState = -1;

 private:
  int64_t RecordBit(const TZIXPageItemID& recordID) const;
  int64_t PositionBit(int32_t indexID, const TZIXKeyPath& indexPos) const;
  int64_t RecNoOfBit(int64_t bitNo) const;
  int64_t BitOfRecNo(int64_t recNo) const;
  bool IsBitSet(int64_t bitNo) const;
  void MarkRecord(const TZIXPageItemID& recordID, bool visible);
  void MarkBit(int64_t bitNo, bool visible);
  bool FindBit(bool restart, bool goForward, int64_t curBitNo, int64_t& foundBitNo) const;
};

// ---------------------------------------------------------------------------
// Indexes

class TZIXIndex;

// One index of a table, as the rest of the storage engine uses it. The
// B-tree record index is the only kind; positions in an index are key
// paths, and the state of a range scan is a B-tree search info.
class TZIXIndex {
 public:
  explicit TZIXIndex(TZIXBaseIndexManager* indexManager) : FIndexManager(indexManager) {}
  TZIXIndex(const TZIXIndex&) = delete;
  TZIXIndex& operator=(const TZIXIndex&) = delete;
  virtual ~TZIXIndex();

  // Operations in the order of their slots. The base forms of CreateIndex
  // and OpenIndex take a copy of the definition (CreateIndex keeps the own
  // copy when it is handed its own definition).
  virtual void CreateIndex(TZIXCursor* cursor, TZIXIndexDef& indexDef);
  virtual void DropIndex(int32_t sessionID) = 0;
  virtual void EmptyIndex(int32_t sessionID) = 0;
  virtual void OpenIndex(const TZIXIndexDef& indexDef);
  virtual void RebuildTemporaryIndex(TZIXCursor& cursor) = 0;
  virtual void GetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                               TZIXIndexPositionCache* indexPositionCache, int32_t tableState) = 0;
  virtual void GetClosestRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                                      TZIXIndexPositionCache* indexPositionCache, int32_t tableState) = 0;
  virtual TZIXOwned<TZIXKeyPath> CreateIndexPosition() = 0;
  virtual void FreeIndexPosition(TZIXOwned<TZIXKeyPath>& indexPosition) = 0;
  virtual bool GetIndexPosition(int32_t sessionID, const TZIXPageItemID& recordID, const uint8_t* recordBuffer,
                                TZIXKeyPath& indexPosition) = 0;
  virtual int32_t CompareRecordPositionsInIndex(const TZIXKeyPath* recordPosition1,
                                                const TZIXKeyPath* recordPosition2) = 0;
  virtual int64_t GetRecNoByRecordID(int32_t sessionID, const TZIXPageItemID& recordID,
                                     const uint8_t* recordBuffer) = 0;
  virtual TZIXPageItemID GetRecordIDByRecNo(int32_t sessionID, int64_t recNo) = 0;
  virtual void ApplyDistinctToRecordBitmap(int32_t sessionID, TZIXRecordBitmap* bitmap,
                                           int32_t distinctFieldCount) = 0;
  virtual TZIXOwned<TZIXBTreeSearchInfo> CreateSearchInfo() = 0;
  virtual void FreeSearchInfo(TZIXOwned<TZIXBTreeSearchInfo>& searchInfo) = 0;
  virtual bool FindRecord(int32_t sessionID, bool restart, bool goForward,
                          const TZIXScanSearchCondition* startScanCondition,
                          const TZIXScanSearchCondition* endScanCondition, const uint8_t* recordBuffer,
                          TZIXPageItemID& recordID, TZIXBTreeSearchInfo* searchInfo) = 0;
  virtual int32_t CompareRecordBuffersByIndex(const uint8_t* buffer1, const uint8_t* buffer2,
                                              int32_t indexFieldCount) = 0;
  // Whether the two records carry the same bytes in every key column, so
  // that an update from one to the other moves no entry. False when in
  // doubt: the caller then maintains the index as for a changed key.
  virtual bool KeyBytesEqual(const uint8_t* /*buffer1*/, const uint8_t* /*buffer2*/) const { return false; }
  virtual int32_t CompareConditions(const TZIXScanSearchCondition& condition1,
                                    const TZIXScanSearchCondition& condition2) = 0;
  virtual int64_t GetApproxRangeRecordCount(int32_t sessionID, int64_t tableRecordCount,
                                            const TZIXScanSearchCondition& rangeCondition1,
                                            const TZIXScanSearchCondition& rangeCondition2) = 0;
  // Within one search the scan follows its plan's estimates with the tree
  // unchanged, so an index may keep an estimate's descents for it: from
  // KeepRangeDescents until ForgetRangeDescents, which the search calls
  // when it ends. An index that keeps none ignores both.
  virtual void KeepRangeDescents() {}
  virtual void ForgetRangeDescents() {}
  virtual bool CanInsertRecord(int32_t sessionID, const uint8_t* recordBuffer) = 0;
  virtual bool CanUpdateRecord(int32_t sessionID, const uint8_t* oldRecordBuffer,
                               const uint8_t* newRecordBuffer) = 0;
  virtual void InsertRecord(TZIXCursor& cursor) = 0;
  virtual void DeleteRecord(TZIXCursor& cursor) = 0;
  virtual void UpdateRecord(TZIXCursor& cursor, bool beforeNewRecordIsStored) = 0;
  virtual int32_t GetMaxEntriesPerPage() = 0;
  virtual void GetRecordIDByIndexPosition(int32_t sessionID, const TZIXKeyPath& indexPos,
                                          TZIXPageItemID& recordID) = 0;

  std::unique_ptr<TZIXIndexDef> FIndexDef;  // the index's own copy of its definition
  TZIXBaseIndexManager* FIndexManager;

 private:
  void TakeCopyOf(const TZIXIndexDef& indexDef);
};

// When set, a NULL text or memo field reads as a value of zero bytes.
// False at start-up; no part of the engine sets it.
extern bool NullStringAsBlankString;

// Copies physical field fieldNo of recordBuffer into buffer in the field
// buffer form; False for a NULL field (buffer untouched). A nil buffer
// only tests for a value. A nil record buffer raises 10003, a bad number
// 10000, a value that cannot be given 10002.
bool GetFieldData(int32_t fieldNo, const TZIXFieldDefs& fieldDefs, void* buffer, const uint8_t* recordBuffer);

// What GetFieldData looks up in the definitions for one physical field,
// taken once for a reader that reads the field in many records.
struct TZIXFieldPlace {
  int32_t FieldNo = 0;  // physical: the field's NULL flag
  int32_t MemoryOffset = 0;
  int32_t MemoryDataSize = 0;
  TZIXAdvancedFieldType AdvancedFieldType = aftUnknown;
  // The field buffer form is the record's bytes as they are (no BLOB, no
  // type that travels in another width).
  bool SameBytes = false;
};
// The place of physical field fieldNo; a bad number raises 10000.
TZIXFieldPlace FieldPlaceOf(int32_t fieldNo, const TZIXFieldDefs& fieldDefs);
// GetFieldData for a place in hand, with the same results and errors.
bool GetFieldDataAt(const TZIXFieldPlace& place, void* buffer, const uint8_t* recordBuffer);
// The same, a value copied as it is read in line (a NULL takes the whole
// way: it may read as a blank text).
inline bool GetFieldData(const TZIXFieldPlace& place, void* buffer, const uint8_t* recordBuffer) {
  if (!place.SameBytes || recordBuffer == nullptr || CheckNullFlag(place.FieldNo, recordBuffer))
    return GetFieldDataAt(place, buffer, recordBuffer);
  if (buffer != nullptr) std::memcpy(buffer, recordBuffer + place.MemoryOffset, size_t(place.MemoryDataSize));
  return true;
}
// Stores buffer (field buffer form) into physical field fieldNo; a nil
// buffer or an empty text makes the field NULL. A bad number raises 10004.
void SetFieldData(int32_t fieldNo, const TZIXFieldDefs& fieldDefs, const void* buffer, uint8_t* recordBuffer);
// The same for a place in hand (FieldPlaceOf), without the definitions.
void SetFieldDataAt(const TZIXFieldPlace& place, const void* buffer, uint8_t* recordBuffer);
// True when the first recordBufferSize bytes of the two buffers are equal;
// a nil first buffer raises 10122, a nil second one 10123.
bool CompareRecordBuffers(const uint8_t* recordBuffer1, const uint8_t* recordBuffer2, int32_t recordBufferSize);
