// The "MEMORY" database: its database data object and its tables.
//
// TZIXMemoryDatabaseData is the one database data object of the in-memory
// tables of the process. Every session connected to it has session ID 0,
// and it numbers the object IDs of all its tables from 1.
//
// TZIXMemoryTableData keeps a table's records in a TZIXMemoryRecordManager,
// its index pages (permanent and temporary) in a TZIXMemoryPageManager of
// its own and its BLOB values in TZIXMemoryBLOBBlocks (ZIXMemEngine.h).
// A record and its index entries change together: when the index step of
// an insert or update fails, the record goes back to what it was, and the
// error is raised.
//
// BLOB blocks change hands only when a record is stored: a successful
// insert or update makes the blocks its record names the stored ones and
// frees the stored record's blocks it no longer names. An edit that is
// cancelled, or whose post fails, gives back only the blocks it made
// (ClearBLOBFieldInRecordBuffer), so the stored record never names a
// freed block. A deleted record's blocks go once the delete succeeded.
//
// Record bitmaps are numbered by slot. Once a record was deleted, slots in
// the middle are empty, so the bitmap spans the slots up to the last one
// in use and is never filled whole without reading.
//
// Lock rules: every operation here runs under the table's lock, which is
// the database's (ZIXTableData.h).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/tables/ZIXMemEngine.h"
#include "engine/storage/tables/ZIXProcessTables.h"

class TZIXMemoryDatabaseData : public TZIXProcessDatabaseData {
 public:
  // The database's name, as SQL and the sessions name it.
  static constexpr const char* MemoryDatabaseName = "MEMORY";

  TZIXMemoryDatabaseData() : TZIXProcessDatabaseData(MemoryDatabaseName) {}

  TZIXTableData* CreateTableData(TZIXCursor& cursor) override;
};

class TZIXMemoryTableData : public TZIXProcessTableData {
 public:
  // "Nil pointer occured": an operation without a record manager, or a
  // record operation without the cursor's record buffer.
  static constexpr int32_t NoRecordManagerOnCountError = 10009;
  static constexpr int32_t NoRecordManagerOnInsertError = 10010;
  static constexpr int32_t NoRecordManagerOnDeleteError = 10013;
  static constexpr int32_t NoRecordManagerOnUpdateError = 10014;
  static constexpr int32_t NoRecordBufferOnUpdateError = 10017;
  static constexpr int32_t NoRecordBufferOnInsertError = 10018;
  static constexpr int32_t NoRecordManagerOnGetRecNoError = 10033;
  static constexpr int32_t NoRecordManagerOnSetRecNoError = 10074;
  // "Error creating table - no fields were specified".
  static constexpr int32_t NoFieldsOnCreateError = 10025;
  // A memory table refuses foreign keys: "Not implemented yet".
  static constexpr int32_t ForeignKeyRefusedError = 30040;

  TZIXMemoryTableData(TZIXDatabaseData* databaseData, int32_t allocRecordsBy);
  // Frees every BLOB block, record and index page.
  ~TZIXMemoryTableData() override;

  void CreateRecordManager() override;
  void CreateIndexManager(const TZIXIndexDefs& indexDefs) override;
  // Primary key, unique, not-null and check constraints only (else 30040).
  void CreateConstraintManager(const TZIXConstraintDefs& constraintDefs) override;
  void EmptyTable(TZIXCursor* cursor) override;

  int64_t GetBitmapRecordCount(int32_t sessionID) override;
  int64_t GetBitmapRecNoByRecordID(const TZIXPageItemID& recordID) override;
  TZIXPageItemID GetRecordIDByBitmapRecNo(int64_t recordNo) override;
  bool IsDatabaseFileTable() const override;

  void WriteBLOBFieldToRecordBuffer(TZIXCursor& cursor, int32_t fieldNo, TZIXStream& blobStream) override;
  // Gives back a block the edit made; a stored record's block stays and
  // only the buffer's field becomes NULL.
  void ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo) override;
  std::unique_ptr<TZIXStream> InternalCreateBlobStream(TZIXCursor& cursor, bool toInsert, int32_t fieldNo,
                                                       TZIXBLOBOpenMode openMode) override;

  // Each raises the record manager's error, or answers False when the
  // record is not there; the table is then as it was.
  bool InsertRecord(TZIXCursor& cursor) override;
  bool UpdateRecord(TZIXCursor& cursor) override;
  // The cursor moves to the next record of its view, else the prior one,
  // else to its first position.
  bool DeleteRecord(TZIXCursor& cursor) override;

  int64_t InternalGetRecordCount(TZIXCursor& cursor) override;
  // A number outside 1 .. count leaves the cursor where it was.
  void InternalSetRecNo(TZIXCursor& cursor, int64_t recNo) override;
  int64_t InternalGetRecNo(TZIXCursor& cursor) override;
  int64_t LastAutoincValue(int32_t fieldNo, TZIXBaseSession& session) override;

  TZIXMemoryRecordManager& Records() const;
  TZIXMemoryPageManager& Pages() const { return *FMemoryPageManager; }
  TZIXMemoryBLOBBlocks& BLOBs() { return FBLOBs; }

 private:
  const TZIXFieldDef& BLOBFieldDef(int32_t fieldNo);
  // The stored copy of a record's buffer; empty when the slot holds none.
  ZIXMemoryBlock StoredRecordCopy(const TZIXPageItemID& recordID) const;
  // Every BLOB handle of the buffer is one of this table's (else 10560),
  // checked before anything is stored.
  void CheckBLOBHandles(const uint8_t* recordBuffer);
  void NullBLOBFields(uint8_t* recordBuffer);
  // Where a delete leaves the cursor: the next record of its view, else
  // the prior one; false when there is neither.
  bool FindPositionAfterDelete(TZIXCursor& cursor, TZIXPageItemID& recordID);

  int32_t FAllocRecordsBy;
  std::unique_ptr<TZIXMemoryPageManager> FMemoryPageManager;
  TZIXMemoryBLOBBlocks FBLOBs;
};
