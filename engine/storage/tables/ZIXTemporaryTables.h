// The "TEMP" database: its database data object and its tables, the
// results and scratch tables of the SQL processor.
//
// TZIXTemporaryDatabaseData is the one database data object of the
// temporary tables of the process; it numbers their object IDs from 1 and
// frees every table it still holds when it goes.
//
// TZIXTemporaryTableData is append-only: records are added, never changed
// or deleted (both answer False), in a TZIXTemporaryRecordManager, with
// index pages in a TZIXTemporaryPageManager of its own and BLOB values in
// a TZIXTemporaryBLOBFile (ZIXTempEngine.h), made only when the table has
// a BLOB field. Emptying the table starts a fresh BLOB stream, so BLOB
// values written after it are stored like the first ones. With temporary
// files disabled (the creating cursor's choice) nothing goes to a file.
//
// Lock rules: every operation here runs under the table's lock, which is
// the database's (ZIXTableData.h).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/tables/ZIXProcessTables.h"
#include "engine/storage/tables/ZIXTempEngine.h"

class TZIXTemporaryDatabaseData : public TZIXProcessDatabaseData {
 public:
  // The database's name, as SQL and the sessions name it.
  static constexpr const char* TemporaryDatabaseName = "TEMP";

  TZIXTemporaryDatabaseData() : TZIXProcessDatabaseData(TemporaryDatabaseName) {}

  TZIXTableData* CreateTableData(TZIXCursor& cursor) override;
};

class TZIXTemporaryTableData final : public TZIXProcessTableData {
 public:
  // "Nil pointer occured": no record manager, record buffer or BLOB stream.
  static constexpr int32_t NoRecordManagerOnCountError = 10133;
  static constexpr int32_t NoRecordManagerOnInsertError = 10134;
  static constexpr int32_t NoRecordBufferOnInsertError = 10135;
  static constexpr int32_t NoRecordManagerOnSetRecNoError = 10136;
  static constexpr int32_t NoRecordManagerOnGetRecNoError = 10137;
  static constexpr int32_t NoBLOBFileOnReadError = 10140;
  static constexpr int32_t NoBLOBFileOnWriteError = 10144;
  // "Error creating table - no fields were specified".
  static constexpr int32_t NoFieldsOnCreateError = 10132;

  TZIXTemporaryTableData(TZIXDatabaseData* databaseData, int32_t recordsPerPage, int32_t allocRecordsBy);
  ~TZIXTemporaryTableData() override;
  bool IsTemporaryStore() const override { return true; }

  void CreateRecordManager() override;
  void CreateIndexManager(const TZIXIndexDefs& indexDefs) override;
  void EmptyTable(TZIXCursor* cursor) override;

  int64_t GetBitmapRecordCount(int32_t sessionID) override;
  int64_t GetBitmapRecNoByRecordID(const TZIXPageItemID& recordID) override;
  TZIXPageItemID GetRecordIDByBitmapRecNo(int64_t recordNo) override;

  void WriteBLOBFieldToRecordBuffer(TZIXCursor& cursor, int32_t fieldNo, TZIXStream& blobStream) override;
  std::unique_ptr<TZIXStream> InternalCreateBlobStream(TZIXCursor& cursor, bool toInsert, int32_t fieldNo,
                                                       TZIXBLOBOpenMode openMode) override;

  // Raises the record manager's error; the records appended before stay.
  bool InsertRecord(TZIXCursor& cursor) override;
  // count record images of the cursor's layout, imageSize bytes apart,
  // appended in one step as InsertRecord would append them one by one
  // (the cursor left on the last), where nothing else needs doing per
  // record: the table has no index, no auto-increment and no BLOB field,
  // and the cursor shows no record bitmap. False, nothing appended,
  // otherwise.
  bool AppendRecords(TZIXCursor& cursor, const uint8_t* images, size_t count, size_t imageSize);
  bool DeleteRecord(TZIXCursor&) override { return false; }
  bool UpdateRecord(TZIXCursor&) override { return false; }

  int64_t InternalGetRecordCount(TZIXCursor& cursor) override;
  // Numbers up to 1 stand on the first record.
  void InternalSetRecNo(TZIXCursor& cursor, int64_t recNo) override;
  int64_t InternalGetRecNo(TZIXCursor& cursor) override;

  TZIXTemporaryRecordManager& Records() const;
  TZIXTemporaryPageManager* Pages() const { return FTemporaryPageManager.get(); }
  TZIXTemporaryBLOBFile* BLOBFile() const { return FBLOBFile.get(); }
  // Made by a cursor that named it privately (TZIXCursor::FPrivateTemporary):
  // every cursor on it is of the creator's thread, so a read of its records
  // needs no lock against another thread.
  bool Private() const { return FPrivate; }

 protected:
  // The creating cursor's choice on temporary files and privacy; a new
  // page manager.
  void PrepareStore(TZIXCursor* cursor) override;
  // A BLOB stream when some field is a BLOB field, else none.
  void CreateBLOBStore() override;
  void FreeStore() override;

 private:
  const TZIXFieldDef& FieldDef(int32_t fieldNo);

  int32_t FRecordsPerPage;
  int32_t FAllocRecordsBy;
  std::unique_ptr<TZIXTemporaryPageManager> FTemporaryPageManager;
  std::unique_ptr<TZIXTemporaryBLOBFile> FBLOBFile;
  bool FPrivate = false;
  // Whether a field is an auto-increment field, found with the record
  // manager.
  bool FAutoincFields = false;
};
