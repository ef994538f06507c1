// Helpers of the tests of disk tables: a table of four fields (a unique
// integer ID, a 20-character text S, a double D and a BLOB B) with an index
// on ID and one on S, created in a database file; a storage-level cursor
// over a TZIXDiskTableData; a model of the rows; and the integrity check
// over the system files and every structure of the open tables.
//
// Use:
//   TOpenDatabase open(Path, false);
//   CreateSampleTable(open, "T");
//   TDiskTableHandle table(open, "T");          // table data + open cursor
//   table.Cursor->Put({1, "a", 1.5, "blob"});    // an insert
//   EXPECT_EQ(table.Rows(), model);
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/tables/ZIXDiskBlobManager.h"
#include "engine/storage/tables/ZIXDiskRecordManager.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/storage/file/ZIXSystemFilesWalker.h"
#include "engine/storage/tables/ZIXTablePageWalkers.h"
#include "engine/storage/tables/ZIXTableIntegrity.h"
#include "tests/engine/storage/btree/BTreeTestSupport.h"
#include "tests/engine/storage/tables/DiskDatabaseDataTestSupport.h"
#include "tests/engine/storage/tables/DiskTableTestSupport.h"

// One row of the sample table; an empty Blob stands for NULL.
struct TSampleRow {
  int32_t ID = 0;
  std::string S;
  double D = 0;
  std::string Blob;

  bool operator==(const TSampleRow& other) const {
    return ID == other.ID && S == other.S && D == other.D && Blob == other.Blob;
  }
};

inline std::ostream& operator<<(std::ostream& stream, const TSampleRow& row) {
  return stream << "{" << row.ID << ", " << row.S << ", " << row.D << ", " << row.Blob.size() << " bytes}";
}

using TSampleModel = std::map<int32_t, TSampleRow>;

constexpr int32_t SampleIDField = 0;
constexpr int32_t SampleSField = 1;
constexpr int32_t SampleDField = 2;
constexpr int32_t SampleBlobField = 3;

inline void AddSampleField(TZIXFieldDefs& defs, const std::string& name, TZIXAdvancedFieldType type,
                           int32_t size = 0) {
  TZIXFieldDef* field = defs.AddCreated();
  field->FName = name;
  field->SetFieldDefDataType(type, size);
}

inline void AddSampleIndex(TZIXIndexDefs& defs, const std::string& name, const std::vector<TIndexColumnSpec>& columns,
                           bool unique) {
  std::unique_ptr<TZIXIndexDef> def = MakeIndexDef(columns);
  def->FName = name;
  def->FUnique = unique;
  defs.Add(std::move(def));
}

// A storage-level cursor of a disk table: the table's memory record with
// the record ID after it as bookmark, physical order until an index is set.
class TDiskTableCursor : public TZIXTestCursor {
 public:
  TDiskTableCursor(TZIXDiskTableData& table, TZIXBaseSession& session, const std::string& tableName,
                   bool exclusive = false)
      : TZIXTestCursor(session, tableName), FTable(table) {
    FExclusive = exclusive;
  }
  ~TDiskTableCursor() override {
    Close();
    FreeRecordBuffer(FKeyBuffer);
    FreeRecordBuffer(FEditRecordBuffer);
  }

  // Opens the table for this cursor and lays the buffers out.
  void OpenTable() {
    FTable.OpenTable(*this);
    FOpened = true;
    FFieldDefs.Edit().Assign(*FTable.GetFieldDefs());
    Open();
    FBookmarkOffset = FRecordSize;
    FRecordBufferSize = FRecordSize + int32_t(sizeof(TZIXPageItemID));
    FreeRecordBuffer(FCurrentRecordBuffer);
    FCurrentRecordBuffer = AllocateRecordBuffer();
    FreeRecordBuffer(FKeyBuffer);
    FKeyBuffer = AllocateRecordBuffer();
    FRecordBitmap = std::make_unique<TZIXRecordBitmap>(&FTable);
    FIndexPositionCache = std::make_unique<TZIXIndexPositionCache>();
    FirstPosition = true;
    LastPosition = false;
  }
  void Close() {
    if (!FOpened) return;
    FOpened = false;
    if (FTable.GetFieldDefs() != nullptr) FTable.ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    FTable.CloseTable(*this);
  }
  void SetIndex(int32_t indexID) { FIndexID = CurrentIndexID = indexID; }
  int32_t IndexIDOf(const std::string& name) {
    for (int32_t defNo = 0; defNo < FTable.GetIndexDefs()->GetCount(); ++defNo)
      if (FTable.GetIndexDefs()->GetDefAt(defNo)->FName == name) return FTable.GetIndexDefs()->GetDefAt(defNo)->FObjectID;
    return -1;
  }

  TZIXGetRecordResult GetRecordBuffer(TZIXGetRecordMode mode) override {
    if (mode != grmCurrent) FTable.ClearBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    return FTable.GetRecordBuffer(*this, mode);
  }
  int64_t GetRecordCount() override { return FTable.GetRecordCount(*this); }
  void SetRecNo(int64_t value) override { FTable.SetRecNo(*this, value); }
  int64_t GetRecNo() override { return FTable.GetRecNo(*this); }

  // The current buffer filled from a row. The BLOB field keeps the ID of
  // the value it held, so that storing the new value frees the old one.
  void Fill(const TSampleRow& row) {
    SetRaw(SampleIDField, row.ID);
    SetText(SampleSField, row.S);
    SetRaw(SampleDField, row.D);
    SetBlob(row.Blob);
  }
  void SetBlob(const std::string& value) {
    FTable.ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    if (value.empty() && IsNull(SampleBlobField)) return;
    TZIXPartialTemporaryBLOBDescriptor descriptor{value.empty() ? 0 : 1, int64_t(value.size()),
                                                  int64_t(value.size())};
    FTable.BlobManager()->SetDirectBlobInfoFromRecordBuffer(SessionID(), FCurrentRecordBuffer, SampleBlobField,
                                                           descriptor,
                                                           reinterpret_cast<const uint8_t*>(value.data()));
  }
  // The row in the current buffer.
  TSampleRow Row() {
    TSampleRow row;
    row.ID = GetRaw<int32_t>(SampleIDField);
    row.S = std::string(reinterpret_cast<const char*>(FCurrentRecordBuffer +
                                                      FFieldDefs->GetDef(SampleSField)->FMemoryOffset));
    row.D = GetRaw<double>(SampleDField);
    if (!IsNull(SampleBlobField)) {
      TZIXPartialTemporaryBLOBDescriptor descriptor{};
      const uint8_t* data = nullptr;
      FTable.BlobManager()->GetDirectBlobInfoFromRecordBuffer(SessionID(), FCurrentRecordBuffer, SampleBlobField,
                                                             descriptor, data);
      if (data != nullptr) row.Blob.assign(reinterpret_cast<const char*>(data), size_t(descriptor.CompressedSize));
      FTable.ClearBLOBFieldInRecordBuffer(FCurrentRecordBuffer, SampleBlobField);
    }
    return row;
  }

  void Insert(const TSampleRow& row) {
    FTable.ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    InternalInitRecord(FCurrentRecordBuffer, true);
    Fill(row);
    FTable.InsertRecord(*this);
  }
  // Stands on the row of that ID (by a scan); False when there is none.
  bool Seek(int32_t id) {
    FirstPosition = true;
    LastPosition = false;
    while (GetRecordBuffer(grmNext) == grrOK)
      if (GetRaw<int32_t>(SampleIDField) == id) return true;
    return false;
  }
  void Update(const TSampleRow& row) {
    if (PrepareUpdate(row)) FTable.UpdateRecord(*this);
  }
  // Stands on the row's ID with the old record in the edit buffer and the
  // new one in the current buffer; False when there is no such row.
  bool PrepareUpdate(const TSampleRow& row) {
    EXPECT_TRUE(Seek(row.ID));
    if (FirstPosition || LastPosition) return false;
    // The indexes take the old entries from the edit buffer.
    FTable.ClearBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    if (FEditRecordBuffer == nullptr) FEditRecordBuffer = AllocateRecordBuffer();
    std::memcpy(FEditRecordBuffer, FCurrentRecordBuffer, size_t(FRecordBufferSize));
    Fill(row);
    return true;
  }
  void Delete(int32_t id) {
    ASSERT_TRUE(Seek(id));
    FTable.DeleteRecord(*this);
  }
  // Multi-user changes with the locks the local cursor takes: ltRW (and
  // the record lock for an update or delete; ltSIRW around an edit),
  // retried as it retries them.
  void SharedInsert(const TSampleRow& row) {
    TTableLockHold post(*this, ltRW);
    // An insert takes the counters as the cursor last read them.
    FTable.LoadMostUpdated(SessionID());
    Insert(row);
  }
  void SharedUpdate(const TSampleRow& row) {
    TTableLockHold edit(*this, ltSIRW);
    ASSERT_TRUE(Seek(row.ID));
    const TZIXPageItemID recordID = CurrentRecordID;
    ASSERT_TRUE(FTable.LockRecord(SessionID(), recordID, 15, 100));
    {
      TTableLockHold post(*this, ltRW);
      Update(row);
    }
    FTable.UnlockRecord(SessionID(), recordID);
  }
  void SharedDelete(int32_t id) {
    TTableLockHold post(*this, ltRW);
    ASSERT_TRUE(Seek(id));
    const TZIXPageItemID recordID = CurrentRecordID;
    ASSERT_TRUE(FTable.LockRecord(SessionID(), recordID, 15, 100));
    FTable.DeleteRecord(*this);
    FTable.UnlockRecord(SessionID(), recordID);
  }

  // Every row in the cursor's order.
  std::vector<TSampleRow> Rows() {
    std::vector<TSampleRow> rows;
    FirstPosition = true;
    LastPosition = false;
    while (GetRecordBuffer(grmNext) == grrOK) rows.push_back(Row());
    return rows;
  }
  int32_t SessionID() const { return FSession->FSessionID; }

  TZIXDiskTableData& FTable;

 private:
  // A table lock of the cursor's session for a scope: up to 2250 tries
  // 40 ms apart, raising when they are used up.
  class TTableLockHold {
   public:
    TTableLockHold(TDiskTableCursor& cursor, TZIXLockType type) : FCursor(cursor), FType(type) {
      for (int32_t attempt = 0; !FCursor.FTable.LockTable(FCursor.SessionID(), FType, 1, 0, true); ++attempt) {
        if (attempt == 2250) throw std::runtime_error("table lock not had");
        ::usleep(40000);
      }
    }
    ~TTableLockHold() { FCursor.FTable.UnlockTable(FCursor.SessionID(), FType, false); }
    TTableLockHold(const TTableLockHold&) = delete;
    TTableLockHold& operator=(const TTableLockHold&) = delete;

   private:
    TDiskTableCursor& FCursor;
    TZIXLockType FType;
  };

  bool FOpened = false;
};

// Index rebuilds read the table through a cursor of their own.
inline std::unique_ptr<TZIXCursor> OpenDiskTableCursor(TZIXCursor& cursor, TZIXTableData& tableData) {
  auto& table = static_cast<TZIXDiskTableData&>(tableData);
  auto opened = std::make_unique<TDiskTableCursor>(table, *cursor.FSession, cursor.FTableName);
  opened->OpenTable();
  return opened;
}

// The sample table's fields (without the BLOB field when withBlob is
// false).
inline void AddSampleFields(TZIXFieldDefs& fields, bool withBlob = true) {
  AddSampleField(fields, "ID", aftInteger);
  AddSampleField(fields, "S", aftString, 20);
  AddSampleField(fields, "D", aftDouble);
  if (withBlob) {
    AddSampleField(fields, "B", aftBlob);
    fields.GetDef(SampleBlobField)->FBLOBBlockSize = 4096;
  }
}

// Creates the sample table (without the BLOB field when withBlob is false).
inline void CreateSampleTable(TOpenDatabase& open, const std::string& name, bool withBlob = true) {
  TZIXFieldDefs fields;
  AddSampleFields(fields, withBlob);
  TZIXIndexDefs indexes;
  AddSampleIndex(indexes, "BYID", {{"ID"}}, true);
  AddSampleIndex(indexes, "BYS", {{"S", false, false, 20}}, false);
  TZIXConstraintDefs constraints;
  TZIXDiskTableData table(open.Data);
  TDiskTableCursor cursor(table, open.Session, name);
  table.CreateTable(&cursor, fields, indexes, constraints);
}

// A table data object and an open cursor on one table.
struct TDiskTableHandle {
  TDiskTableHandle(TOpenDatabase& open, const std::string& name, bool exclusive = false)
      : Table(std::make_unique<TZIXDiskTableData>(open.Data)) {
    Table->FTableName = name;
    Cursor = std::make_unique<TDiskTableCursor>(*Table, open.Session, name, exclusive);
    Cursor->OpenTable();
  }
  ~TDiskTableHandle() {
    Cursor.reset();
    Table.reset();
  }
  std::unique_ptr<TZIXDiskTableData> Table;
  std::unique_ptr<TDiskTableCursor> Cursor;
};

inline std::vector<TSampleRow> RowsOf(const TSampleModel& model) {
  std::vector<TSampleRow> rows;
  for (const auto& [id, row] : model) rows.push_back(row);
  return rows;
}

// The rows of a cursor sorted by ID, to compare with a model.
inline std::vector<TSampleRow> SortedRows(TDiskTableCursor& cursor) {
  std::vector<TSampleRow> rows = cursor.Rows();
  std::sort(rows.begin(), rows.end(), [](const TSampleRow& a, const TSampleRow& b) { return a.ID < b.ID; });
  return rows;
}

// Installs the disk cursor opener for a scope.
class TDiskCursorOpenerScope {
 public:
  TDiskCursorOpenerScope() : FSaved(TableCursorOpener) { TableCursorOpener = &OpenDiskTableCursor; }
  ~TDiskCursorOpenerScope() { TableCursorOpener = FSaved; }

 private:
  TZIXTableCursorOpener FSaved;
};
