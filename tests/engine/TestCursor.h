// A cursor and a session over rows kept in memory, for tests of the code
// that borrows a cursor (expression nodes, indexes, scans).
//
// Use:
//   TZIXTestSession session;                 // FSessionID 0
//   TZIXTestCursor cursor(session, "T");
//   TZIXFieldDef* id = cursor.AddField("ID", aftInteger);
//   cursor.AddField("NAME", aftString, 20);
//   cursor.Open();                           // lays the records out
//   cursor.AppendRow();                      // a row of NULLs, now current
//   cursor.SetRaw(0, int32_t(7));            // raw value into field 0 of it,
//   cursor.SetFieldValue(value, 1, true);    // or a TZIXVariant, converted
//   cursor.Post();                           // stores the current buffer
//   cursor.InternalFirst();
//   while (cursor.GetRecordBuffer(grmNext) == grrOK) { ... FCurrentRecordBuffer ... }
//
// Record buffers are the memory records of the field definitions (NULL
// flags, then fields at their memory offsets); FRecordBufferSize is their
// size and FKeyBufferSize the same. The record ID of row n is {n, 0}; rows
// are kept in insertion order and never removed except by EmptyTable. The
// cursor shows every physical field (FVisibleFieldDefs is a copy of
// FFieldDefs with FFieldNoReference set) unless a projection is applied.
// Operations a test cursor has no use for raise an Exception naming them.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Exceptions.h"

class TZIXTestSession : public TZIXBaseSession {
 public:
  explicit TZIXTestSession(int32_t sessionID = 0) { FSessionID = sessionID; }

  bool GetConnected() override { return true; }
  void SetConnected(bool) override {}
  bool GetSuppressDBHeaderErrors() override { return false; }
  void SetSuppressDBHeaderErrors(bool) override {}
  void CreateDatabase() override {}
  void DeleteDatabase() override {}
  void RenameDatabase(const std::string&) override {}
  void GetTablesList(std::vector<std::string>&) override {}
  bool TableExists(const std::string&) override { return false; }
  void StartTransaction() override { FInTransaction = true; }
  void Commit(bool) override { FInTransaction = false; }
  void Rollback() override { FInTransaction = false; }
  void FlushBuffers() override {}
};

class TZIXTestCursor : public TZIXCursor {
 public:
  TZIXTestCursor(TZIXBaseSession& session, const std::string& tableName) {
    FSession = &session;
    FTableName = tableName;
    FIndexID = -1;
    CurrentIndexID = -1;
    FFieldDefs = TZIXSharedDefs<TZIXFieldDefs>::Empty();
    FVisibleFieldDefs = TZIXSharedDefs<TZIXFieldDefs>::Empty();
    FIndexDefs = std::make_unique<TZIXIndexDefs>();
    FConstraintDefs = TZIXSharedDefs<TZIXConstraintDefs>::Empty();
    FirstPosition = true;
  }
  ~TZIXTestCursor() override {
    for (uint8_t*& row : FRows) MemoryManager.FreeAndNil(row);
  }

  // Appends a field of a declared type; call before Open.
  TZIXFieldDef* AddField(const std::string& name, TZIXAdvancedFieldType type, int32_t size = 0) {
    TZIXFieldDef* field = FFieldDefs.Edit().AddCreated();
    field->FName = name;
    field->FObjectID = FFieldDefs->GetCount();
    field->SetFieldDefDataType(type, size);
    return field;
  }

  // Lays the records out, shows every field and makes an empty current
  // buffer; the cursor stands before the first row.
  void Open() {
    FFieldDefs.Edit().RecalcFieldOffsets();
    TZIXFieldDefs& visible = FVisibleFieldDefs.Edit();
    visible.Assign(*FFieldDefs);
    visible.ReferToOwnFields();
    FRecordSize = FFieldDefs->GetMemoryRecordBufferSize();
    FRecordBufferSize = FRecordSize;
    FKeyBufferSize = FRecordSize;
    FreeRecordBuffer(FCurrentRecordBuffer);
    FCurrentRecordBuffer = AllocateRecordBuffer();
    FIsOpen = true;
    InternalFirst();
  }

  // A new current buffer with every field NULL, to be filled and posted.
  void AppendRow() {
    InternalInitRecord(FCurrentRecordBuffer, true);
    FInserting = true;
  }

  // Writes a value's raw bytes into a physical field of the current buffer
  // and clears its NULL flag.
  template <typename T>
  void SetRaw(int32_t fieldNo, const T& value) {
    const TZIXFieldDef& field = *FFieldDefs->GetDef(fieldNo);
    StoreValue(FCurrentRecordBuffer + field.FMemoryOffset, value);
    SetNullFlag(false, fieldNo, FCurrentRecordBuffer);
  }
  void SetText(int32_t fieldNo, const std::string& text) {
    const TZIXFieldDef& field = *FFieldDefs->GetDef(fieldNo);
    uint8_t* data = FCurrentRecordBuffer + field.FMemoryOffset;
    std::memset(data, 0, size_t(field.FMemoryDataSize));
    std::memcpy(data, text.data(), std::min(text.size(), size_t(field.FMemoryDataSize - 1)));
    SetNullFlag(false, fieldNo, FCurrentRecordBuffer);
  }
  void SetNull(int32_t fieldNo) { SetNullFlag(true, fieldNo, FCurrentRecordBuffer); }

  template <typename T>
  T GetRaw(int32_t fieldNo) const {
    return LoadValue<T>(FCurrentRecordBuffer + FFieldDefs->GetDef(fieldNo)->FMemoryOffset);
  }
  bool IsNull(int32_t fieldNo) const { return CheckNullFlag(fieldNo, FCurrentRecordBuffer); }

  // Stores the current buffer: a new row after AppendRow, else over the
  // current row.
  void Post() { InternalPost(FInserting); }

  const std::vector<uint8_t*>& Rows() const { return FRows; }

  // The abstract operations a test needs.
  void InternalInitRecord(uint8_t* recordBuffer, bool) override {
    std::memset(recordBuffer, 0, size_t(FRecordBufferSize));
    for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo)
      SetNullFlag(true, fieldNo, recordBuffer);
  }
  int64_t GetRecordCount() override { return int64_t(FRows.size()); }
  TZIXGetRecordResult GetRecordBuffer(TZIXGetRecordMode mode) override {
    int64_t row = FirstPosition ? -1 : LastPosition ? int64_t(FRows.size()) : CurrentRecordID.PageNo;
    if (mode == grmNext) ++row;
    if (mode == grmPrior) --row;
    if (row < 0) {
      InternalFirst();
      return grrBOF;
    }
    if (row >= int64_t(FRows.size())) {
      InternalLast();
      return grrEOF;
    }
    FirstPosition = LastPosition = false;
    CurrentRecordID = TZIXPageItemID{int32_t(row), 0};
    std::memcpy(FCurrentRecordBuffer, FRows[size_t(row)], size_t(FRecordBufferSize));
    return grrOK;
  }
  void SetRecNo(int64_t value) override {
    FirstPosition = LastPosition = false;
    CurrentRecordID = TZIXPageItemID{int32_t(value - 1), 0};
    GetRecordBuffer(grmCurrent);
  }
  int64_t GetRecNo() override { return CurrentRecordID.PageNo + 1; }
  int32_t CompareRecordsOrder(const TZIXPageItemID& a, const TZIXPageItemID& b) override {
    return a.PageNo < b.PageNo ? -1 : a.PageNo > b.PageNo ? 1 : 0;
  }
  void InternalFirst() override {
    FirstPosition = true;
    LastPosition = false;
  }
  void InternalLast() override {
    FirstPosition = false;
    LastPosition = true;
  }
  void InternalInsert() override { AppendRow(); }
  void InternalEdit() override { FInserting = false; }
  void InternalCancel(bool) override { FInserting = false; }
  void InternalPost(bool toInsert) override {
    if (toInsert) {
      FRows.push_back(AllocateRecordBuffer());
      CurrentRecordID = TZIXPageItemID{int32_t(FRows.size() - 1), 0};
      FirstPosition = LastPosition = false;
    }
    std::memcpy(FRows[size_t(CurrentRecordID.PageNo)], FCurrentRecordBuffer, size_t(FRecordBufferSize));
    FInserting = false;
  }
  void EmptyTable() override {
    for (uint8_t*& row : FRows) MemoryManager.FreeAndNil(row);
    FRows.clear();
    InternalFirst();
  }
  TZIXIndexDefs* GetIndexDefs() override { return FIndexDefs.get(); }
  void CreateTable(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                   TZIXConstraintDefs& constraintDefs) override {
    OpenTableByFieldDefs(fieldDefs, indexDefs, constraintDefs);
  }
  void OpenTableByFieldDefs(TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                            TZIXConstraintDefs& constraintDefs) override {
    FFieldDefs.Edit().Assign(fieldDefs);
    FIndexDefs->Assign(indexDefs);
    FConstraintDefs.Edit().Assign(constraintDefs);
    Open();
  }
  void CloseTable() override { FIsOpen = false; }
  void InternalInitFieldDefs() override {}
  void LockTableData() override {}
  void UnlockTableData() override {}
  bool LockTable(TZIXLockType, int32_t, int32_t, bool) override { return true; }
  bool UnlockTable(TZIXLockType, bool) override { return true; }
  bool IsRecordLocked() override { return false; }
  bool CheckConstraints(bool) override { return true; }
  void BeginBatchUpdate() override { FBatchUpdate = true; }
  void EndBatchUpdate() override { FBatchUpdate = false; }
  void CancelBatchUpdate() override { FBatchUpdate = false; }

  // Operations a test cursor has no use for.
  void DeleteTable() override { Unsupported("DeleteTable"); }
  void RenameTable(const std::string&) override { Unsupported("RenameTable"); }
  void AddIndex(TZIXIndexDef&) override { Unsupported("AddIndex"); }
  void DeleteIndex(const std::string&) override { Unsupported("DeleteIndex"); }
  void DeleteAllIndexes() override { Unsupported("DeleteAllIndexes"); }
  std::string FindOrCreateIndex(const std::vector<std::string>&, const std::vector<std::string>&,
                                const std::vector<std::string>&, bool&) override {
    Unsupported("FindOrCreateIndex");
  }
  bool IndexExists(const std::vector<std::string>&, const std::vector<std::string>&,
                   const std::vector<std::string>&) override {
    Unsupported("IndexExists");
  }
  void CopyFieldValue(int32_t, bool, int32_t, TZIXCursor&) override { Unsupported("CopyFieldValue"); }
  void InternalDelete() override { Unsupported("InternalDelete"); }
  void ApplyDistinct(const std::vector<std::string>&, const std::vector<std::string>&,
                     const std::vector<std::string>&) override {
    Unsupported("ApplyDistinct");
  }
  void ActivateFilters(const std::u16string&, bool, bool) override { Unsupported("ActivateFilters"); }
  void DeactivateFilters() override { Unsupported("DeactivateFilters"); }
  bool Locate(const std::string&, const Variant&, bool, bool) override {
    Unsupported("Locate");
  }
  bool FindKey(TZIXSearchCondition) override { Unsupported("FindKey"); }
  bool IsAnyRecordMatchCondition(const std::string&, TZIXDataOperator, const TZIXVariant&) override {
    Unsupported("IsAnyRecordMatchCondition");
  }
  TZIXStream* InternalCreateBlobStream(bool, bool, int32_t, TZIXBLOBOpenMode, bool) override {
    Unsupported("InternalCreateBlobStream");
  }
  void InternalCloseBLOB(int32_t) override { Unsupported("InternalCloseBLOB"); }
  void ClearBLOBStreams(bool) override {}
  int64_t LastAutoincValue(int32_t) override { Unsupported("LastAutoincValue"); }
  std::unique_ptr<TZIXStream> CreateTableBlobReadStream(int32_t) override {
    Unsupported("CreateTableBlobReadStream");
  }
  void ClearBlobsCacheInRecordBuffer(uint8_t*) override {}

 private:
  [[noreturn]] static void Unsupported(const char* operation) {
    throw Exception(std::string("The test cursor does not support ") + operation);
  }

  std::vector<uint8_t*> FRows;  // blocks of MemoryManager, one per row
  bool FInserting = false;
};
