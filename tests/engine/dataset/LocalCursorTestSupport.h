// Helpers of the local cursor tests: a session on a database (the memory
// database or a file), cursors opened on a named table with a record
// buffer of their own, and a small phone book table: an auto-increment ID,
// wide-text names, a phone number with a unique index, an age indexed
// descending, a case-insensitive index over family and name, and a photo
// BLOB.
//
// Use:
//   TLocalSessionHold session("MEMORY");
//   CreatePhoneBook(session, "Phone");
//   TOpenCursor cursor(session, "Phone");
//   cursor.Insert({u"علی", u"Ahmadi", "0912", 30, "photo"});
//   cursor->SetIndexName("BYAGE");
//   std::vector<TPhoneRow> rows = cursor.Rows();
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXVariant.h"
#include "tests/engine/EngineTestSupport.h"

// A connected local session for a scope.
class TLocalSessionHold {
 public:
  // databaseName is "MEMORY", "TEMP" or a name for fileName.
  explicit TLocalSessionHold(const std::string& databaseName, const std::string& fileName = "",
                             bool multiUser = false, const std::string& sessionName = "MU") {
    ZIXEngineStartup();
    Session.FDatabaseName = databaseName;
    Session.FMaxSessionCount = 16;
    Session.FDatabaseFileName = fileName;
    Session.FMultiUser = multiUser;
    if (multiUser) Session.FSessionName = sessionName;
    Session.SetConnected(true);
  }
  ~TLocalSessionHold() {
    try {
      Session.SetConnected(false);
    } catch (...) {
      // A test that broke the file on purpose closes what it can.
    }
  }
  TLocalSessionHold(const TLocalSessionHold&) = delete;
  TLocalSessionHold& operator=(const TLocalSessionHold&) = delete;

  TZIXLocalSession Session;
};

struct TPhoneRow {
  int32_t ID = 0;  // 0: given by the table
  std::u16string Name;
  std::u16string Family;
  std::string Phone;
  int32_t Age = 0;
  std::string Photo;  // empty: NULL

  bool operator==(const TPhoneRow& other) const {
    return ID == other.ID && Name == other.Name && Family == other.Family && Phone == other.Phone &&
           Age == other.Age && Photo == other.Photo;
  }
};

inline std::ostream& operator<<(std::ostream& stream, const TPhoneRow& row) {
  return stream << "{" << row.ID << ", " << row.Phone << ", " << row.Age << ", " << row.Photo.size() << " bytes}";
}

enum TPhoneField : int32_t { pfID, pfName, pfFamily, pfPhone, pfAge, pfPhoto, pfFieldCount };

inline void AddField(TZIXFieldDefs& defs, const std::string& name, TZIXAdvancedFieldType type, int32_t size = 0) {
  TZIXFieldDef* field = defs.AddCreated();
  field->FName = name;
  field->SetFieldDefDataType(type, size);
  if (IsBLOBFieldType(type)) field->FBLOBBlockSize = 4096;
}

inline void AddIndex(TZIXIndexDefs& defs, const std::string& name, const std::vector<std::string>& fields,
                     const std::vector<std::string>& orders, const std::vector<std::string>& cases, bool unique,
                     bool primary = false) {
  auto def = std::make_unique<TZIXIndexDef>();
  def->FName = name;
  def->AssignByNames(fields, orders, cases);
  def->FUnique = unique;
  def->FPrimary = primary;
  defs.Add(std::move(def));
}

struct TPhoneBookDefs {
  TPhoneBookDefs() {
    AddField(Fields, "ID", aftAutoInc);
    AddField(Fields, "NAME", aftWideString, 30);
    AddField(Fields, "FAMILY", aftWideString, 30);
    AddField(Fields, "PHONE", aftString, 15);
    AddField(Fields, "AGE", aftInteger);
    AddField(Fields, "PHOTO", aftBlob);
    AddIndex(Indexes, "BYID", {"ID"}, {""}, {""}, true, true);
    AddIndex(Indexes, "BYPHONE", {"PHONE"}, {""}, {""}, true);
    AddIndex(Indexes, "BYAGE", {"AGE"}, {"DESC"}, {""}, false);
    AddIndex(Indexes, "BYFAMILY", {"FAMILY", "NAME"}, {"", ""}, {"NO_CASE", "NO_CASE"}, false);
    AddConstraintForIndex(*Indexes.GetIndexDef(0), Constraints);
    AddConstraintForIndex(*Indexes.GetIndexDef(1), Constraints);
  }
  TZIXFieldDefs Fields;
  TZIXIndexDefs Indexes;
  TZIXConstraintDefs Constraints;
};

// A local cursor on one table of a session, opened with a record buffer
// of its own.
class TOpenCursor {
 public:
  TOpenCursor(TZIXLocalSession& session, const std::string& tableName) {
    FCursor = std::make_unique<TZIXLocalCursor>();
    FCursor->FSession = &session;
    FCursor->FTableName = tableName;
    TZIXFieldDefs fields;
    TZIXIndexDefs indexes;
    TZIXConstraintDefs constraints;
    FCursor->OpenTableByFieldDefs(fields, indexes, constraints);
    FCursor->InternalInitFieldDefs();
    FCursor->FCurrentRecordBuffer = FCursor->AllocateRecordBuffer();
  }
  ~TOpenCursor() {
    if (!FCursor) return;
    FCursor->FreeRecordBuffer(FCursor->FEditRecordBuffer);
    FCursor->FreeRecordBuffer(FCursor->FCurrentRecordBuffer);
  }
  TOpenCursor(const TOpenCursor&) = delete;
  TOpenCursor& operator=(const TOpenCursor&) = delete;

  TZIXLocalCursor* operator->() const { return FCursor.get(); }
  TZIXLocalCursor& operator*() const { return *FCursor; }

  void SetIndex(const std::string& name) {
    FCursor->SetIndexName(name);
    FCursor->CurrentIndexID = FCursor->FIndexID;
    FCursor->DisableRecordBitmap();
  }

  // Field values of the current buffer.
  void Set(int32_t fieldNo, const TZIXVariant& value) { FCursor->SetFieldValue(value, fieldNo, false); }
  void SetInt(int32_t fieldNo, int32_t value) { Set(fieldNo, IntValue(value)); }
  void SetWide(int32_t fieldNo, const std::u16string& value) { Set(fieldNo, WideValue(value)); }
  void SetText(int32_t fieldNo, const std::string& value) { Set(fieldNo, TextValue(value)); }
  void SetNull(int32_t fieldNo) { SetNullFlag(true, fieldNo, FCursor->FCurrentRecordBuffer); }
  bool IsNull(int32_t fieldNo) const { return CheckNullFlag(fieldNo, FCursor->FCurrentRecordBuffer); }
  int32_t Int(int32_t fieldNo) const {
    TZIXVariant value;
    FCursor->GetFieldValue(value, fieldNo, false);
    return value.IsNull() ? 0 : value.AsInteger();
  }
  std::u16string Wide(int32_t fieldNo) const {
    TZIXVariant value;
    FCursor->GetFieldValue(value, fieldNo, false);
    return value.IsNull() ? u"" : value.AsWideString();
  }
  std::string Text(int32_t fieldNo) const {
    TZIXVariant value;
    FCursor->GetFieldValue(value, fieldNo, false);
    return value.IsNull() ? "" : value.AsAnsiString();
  }

  // The BLOB through the cursor's streams: written (a modified stream) and
  // closed into the current buffer, or read.
  void WriteBlob(int32_t fieldNo, const std::string& data, bool toInsert, bool toEdit) {
    TZIXStream* stream = FCursor->InternalCreateBlobStream(toInsert, toEdit, fieldNo, bomWrite, false);
    ASSERT_NE(stream, nullptr);
    stream->SetSize(0);
    if (!data.empty()) stream->Write(data.data(), int64_t(data.size()));
    stream->SetModified(true);
    FCursor->InternalCloseBLOB(fieldNo);
  }
  std::string ReadBlob(int32_t fieldNo) {
    if (IsNull(fieldNo)) return "";
    TZIXStream* stream = FCursor->InternalCreateBlobStream(false, false, fieldNo, bomRead, false);
    if (stream == nullptr) return "<none>";
    std::string data(size_t(stream->GetSize()), '\0');
    stream->SetPosition(0);
    if (!data.empty()) stream->Read(data.data(), int64_t(data.size()));
    FCursor->InternalCloseBLOB(fieldNo);
    return data;
  }

  void Fill(const TPhoneRow& row) {
    if (row.ID != 0) SetInt(pfID, row.ID);
    SetWide(pfName, row.Name);
    SetWide(pfFamily, row.Family);
    SetText(pfPhone, row.Phone);
    SetInt(pfAge, row.Age);
  }
  TPhoneRow Row() {
    return TPhoneRow{Int(pfID), Wide(pfName), Wide(pfFamily), Text(pfPhone), Int(pfAge), ReadBlob(pfPhoto)};
  }

  // An insert as the dataset makes it; the result code. The row's ID
  // becomes the table's.
  int32_t Insert(TPhoneRow& row) {
    FCursor->InternalInitRecord(FCursor->FCurrentRecordBuffer, true);
    Fill(row);
    if (!row.Photo.empty()) WriteBlob(pfPhoto, row.Photo, true, false);
    FCursor->InternalPost(true);
    if (FCursor->FErrorCode == 0) row.ID = Int(pfID);
    return FCursor->FErrorCode;
  }
  // Stands on the row of that ID, in the cursor's order; False when none.
  bool Seek(int32_t id) {
    FCursor->InternalFirst();
    while (FCursor->GetRecordBuffer(grmNext) == grrOK)
      if (Int(pfID) == id) return true;
    return false;
  }
  // An edit as the dataset makes it: the edit buffer holds the record as
  // shown; the result code of the edit.
  int32_t BeginEdit() {
    FCursor->FreeRecordBuffer(FCursor->FEditRecordBuffer);
    FCursor->FEditRecordBuffer = FCursor->AllocateRecordBuffer();
    std::memcpy(FCursor->FEditRecordBuffer, FCursor->FCurrentRecordBuffer, size_t(FCursor->FRecordSize));
    FCursor->InternalEdit();
    return FCursor->FErrorCode;
  }
  int32_t Post() {
    FCursor->InternalPost(false);
    if (FCursor->FErrorCode == 0) FCursor->FreeRecordBuffer(FCursor->FEditRecordBuffer);
    return FCursor->FErrorCode;
  }
  int32_t Update(const TPhoneRow& row) {
    if (!Seek(row.ID)) return -100;
    if (int32_t code = BeginEdit()) return code;
    Fill(row);
    if (row.Photo != ReadBlob(pfPhoto)) WriteBlob(pfPhoto, row.Photo, false, true);
    return Post();
  }
  int32_t Delete(int32_t id) {
    if (!Seek(id)) return -100;
    FCursor->InternalDelete();
    return FCursor->FErrorCode;
  }

  std::vector<TPhoneRow> Rows() {
    std::vector<TPhoneRow> rows;
    FCursor->InternalFirst();
    while (FCursor->GetRecordBuffer(grmNext) == grrOK) rows.push_back(Row());
    return rows;
  }
  std::vector<int32_t> IDs(bool backwards = false) {
    std::vector<int32_t> ids;
    if (backwards) FCursor->InternalLast();
    else FCursor->InternalFirst();
    while (FCursor->GetRecordBuffer(backwards ? grmPrior : grmNext) == grrOK) ids.push_back(Int(pfID));
    return ids;
  }

 private:
  std::unique_ptr<TZIXLocalCursor> FCursor;
};

// A new database file of 4096-byte pages.
inline void CreateDatabaseFile(const std::string& path) {
  TZIXLocalSession creator;
  creator.FDatabaseName = "Creator";
  creator.FDatabaseFileName = path;
  creator.FPageSize = 4096;
  creator.FPageCountInExtent = 8;
  creator.FMaxSessionCount = 16;
  creator.CreateDatabase();
}

inline void CreatePhoneBook(TZIXLocalSession& session, const std::string& tableName) {
  TPhoneBookDefs defs;
  TZIXLocalCursor cursor;
  cursor.FSession = &session;
  cursor.FTableName = tableName;
  cursor.CreateTable(defs.Fields, defs.Indexes, defs.Constraints);
}
