// What the two databases that live only in this process share: the
// in-memory tables ("MEMORY", ZIXMemoryTables.h) and the temporary tables
// ("TEMP", ZIXTemporaryTables.h).
//
// TZIXProcessDatabaseData numbers the object IDs of all its tables from 1
// under its lock; a session connected to it has session ID 0 (the base's).
//
// TZIXProcessTableData is the part of their table data that does not
// depend on where records go: creating a table (managers from the
// definitions, the BLOB field check, the indexes, all or nothing),
// dropping it through its database, index changes written at once outside
// a transaction, and the cursor's bitmap after an insert. The store makes
// its record manager and, through the hooks, prepares and frees its
// storage.
//
// Lock rules: every operation here runs under the table's lock, which is
// the database's (ZIXTableData.h); DeleteTable holds the database's lock
// itself, as the table is gone when it returns.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/pages/ZIXDatabaseData.h"
#include "engine/storage/tables/ZIXTableData.h"

class TZIXProcessDatabaseData : public TZIXDatabaseData {
 public:
  explicit TZIXProcessDatabaseData(const std::string& databaseName);

  // 1 first, then one more each time.
  int32_t GetNewObjectId() override;

 private:
  int32_t FLastObjectID = 0;  // guarded by the database lock
};

class TZIXProcessTableData : public TZIXStorageTableData {
 public:
  // noFieldsError: the code a table without fields is refused with (out
  // of design mode), "Error creating table - no fields were specified".
  TZIXProcessTableData(TZIXDatabaseData* databaseData, int32_t noFieldsError);

  void CreateFieldManager(const TZIXFieldDefs& fieldDefs) override;
  void CreateConstraintManager(const TZIXConstraintDefs& constraintDefs) override;
  // A failure leaves no managers behind and the page changes undone.
  void CreateTable(TZIXCursor* cursor, TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                   TZIXConstraintDefs& constraintDefs) override;
  // The database frees the table unless cursors still have it open in
  // design mode; nothing of this object may be used afterwards.
  void DeleteTable(TZIXCursor* cursor, bool designMode) override;
  void OpenTable(TZIXCursor& cursor) override;
  void AddIndex(TZIXIndexDef& indexDef, TZIXCursor* cursor) override;
  void DeleteIndex(int32_t indexID, TZIXCursor* cursor) override;

 protected:
  static int32_t SessionIDOf(const TZIXCursor& cursor);
  static int32_t SessionIDOrInternal(const TZIXCursor* cursor);
  static bool InTransaction(const TZIXCursor* cursor);

  // Before the managers are made: the store's page manager.
  virtual void PrepareStore(TZIXCursor* /*cursor*/) {}
  // After the record manager: the store's BLOB values.
  virtual void CreateBLOBStore() {}
  // Frees the managers, record manager last, then what PrepareStore and
  // CreateBLOBStore made.
  virtual void FreeStore();

 private:
  int32_t FNoFieldsError;
};
