// A disk table without the table data that will own it: a database in a
// scratch folder, a stub table data with hand-made field definitions, and
// the record and BLOB managers over the disk page manager, saved and loaded
// as the table data will save and load them (the record page index root and
// the BLOB page index root as metadata, the counters as the most-updated
// bytes) across a reopen of the file.
//
// Use:
//   TDiskTable table(4096);
//   table.AddPlainField(99);           // records of 1 + 99 bytes
//   table.AddBlobField();
//   table.Create();                    // managers, indexes, committed
//   table.Records().AddRecord(...); table.Commit();
//   table.Reopen();                    // saved, file closed and opened again
//   table.Check();                     // the integrity check accounts for every page
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/tables/ZIXDiskBlobManager.h"
#include "engine/storage/tables/ZIXDiskRecordManager.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/tables/ZIXTablePageWalkers.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXStream.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/file/DiskDatabaseTestSupport.h"

using TBytes = std::vector<uint8_t>;

// The fields of a record ID by value: the ID is packed, and the test
// macros take their arguments by reference.
inline int32_t PageOf(const TZIXPageItemID& id) { return id.PageNo; }
inline int32_t ItemOf(const TZIXPageItemID& id) { return id.PageItemNo; }

// What the record and BLOB managers ask of their table: its ID and fields.
class TStubTableData : public TZIXTableData {
 public:
  explicit TStubTableData(int32_t tableID) : FTableID(tableID) {
    FTableName = "T";
    FFieldManager = MakeOwned<TZIXBaseFieldManager>(this);
  }
  int32_t GetTableID() const override { return FTableID; }
  int32_t GetNewObjectID() override { return ++FLastObjectID; }
  int64_t GetBitmapRecordCount(int32_t) override { return 0; }
  int64_t GetBitmapRecNoByRecordID(const TZIXPageItemID&) override { return 0; }
  TZIXPageItemID GetRecordIDByBitmapRecNo(int64_t) override { return {}; }
  int64_t GetBitmapRecNoByIndexPosition(int32_t, const TZIXKeyPath&) override { return 0; }
  void GetIndexPositionByBitmapRecNo(int32_t, int64_t, TZIXKeyPath&) override {}

  TZIXFieldDefs& FieldDefs() const { return FFieldManager->FFieldDefs.Edit(); }
  int32_t FTableID;
  int32_t FLastObjectID = 0;
};

class TDiskTable {
 public:
  static constexpr int32_t Session = 0;
  static constexpr int32_t TableID = 7;

  explicit TDiskTable(uint16_t pageSize = 4096) : Db(pageSize), Table(TableID) {}

  // A field of dataSize bytes that the managers only copy.
  void AddPlainField(int32_t dataSize) {
    TZIXFieldDef* field = Table.FieldDefs().AddCreated();
    field->FName = "F" + std::to_string(Table.FieldDefs().GetCount());
    field->FBaseFieldType = bftChar;
    field->FAdvancedFieldType = aftBytes;
    field->FFieldSize = dataSize;
    field->FMemoryDataSize = dataSize;
    field->FDiskDataSize = dataSize;
  }
  void AddBlobField() {
    TZIXFieldDef* field = Table.FieldDefs().AddCreated();
    field->FName = "B" + std::to_string(Table.FieldDefs().GetCount());
    field->SetFieldDefDataType(aftBlob, 0);
  }

  // The managers of a new table, its indexes created and committed.
  void Create() {
    Table.FieldDefs().RecalcFieldOffsets();
    MakeManagers();
    FRecords->CreateRecordPageIndex();
    if (HasBlobFields()) FBlobs->CreateBlobPageIndex();
    Db.Manager->ApplyChanges(ZIXInternalSessionID);
  }

  // Saves the managers' state, closes and reopens the file and loads it.
  void Reopen() {
    SaveState();
    Reload();
  }
  // Closes and reopens the file and loads the state last saved, as a table
  // does after its changes were cancelled.
  void Reload() {
    FBlobs.reset();
    FRecords.reset();
    Db.Reopen();
    MakeManagers();
    LoadState();
  }

  void Commit() { Db.Manager->ApplyChanges(Session); }
  void Cancel() { Db.Manager->CancelChanges(Session); }

  TZIXIntegrityReport Check() { return Check(HasBlobFields() ? LargeBlobs() : std::vector<int32_t>{}); }
  // The check, with the header pages of the large BLOBs given.
  TZIXIntegrityReport Check(const std::vector<int32_t>& largeBlobs) {
    std::vector<TZIXPageWalker*> walkers;
    TZIXRecordPagesWalker records("records", *FRecords, Session);
    walkers.push_back(&records);
    std::unique_ptr<TZIXBlobPagesWalker> blobs;
    if (HasBlobFields()) {
      blobs = std::make_unique<TZIXBlobPagesWalker>("blobs", *FBlobs, Session, largeBlobs);
      walkers.push_back(blobs.get());
    }
    return CheckDatabaseIntegrity(*Db.Manager, walkers);
  }

  // The large BLOBs the table's records name, read back from the pages.
  std::vector<int32_t> LargeBlobs() {
    std::vector<int32_t> pages;
    TBytes record(size_t(Table.FieldDefs().GetMemoryRecordBufferSize()));
    TZIXNavigationInfo info{grmNext, -1, {}, record.data(), true, false, grrOK};
    for (FRecords->GetRecordBuffer(Session, info); info.GetRecordResult == grrOK;
         FRecords->GetRecordBuffer(Session, info)) {
      info.GetRecordMode = grmNext;
      for (int32_t fieldNo = 0; fieldNo < Table.FieldDefs().GetCount(); ++fieldNo) {
        const TZIXFieldDef& field = *Table.FieldDefs().GetDef(fieldNo);
        if (!IsBLOBFieldType(field.FBaseFieldType)) continue;
        TZIXPageItemID id = LoadValue<TZIXPageItemID>(record.data() + field.FMemoryOffset);
        if (!(record[size_t(fieldNo / 8)] >> (fieldNo % 8) & 1) && id.PageItemNo == ZIXLargeBlobItemNo)
          pages.push_back(id.PageNo);
      }
    }
    return pages;
  }

  bool HasBlobFields() const {
    for (int32_t fieldNo = 0; fieldNo < Table.FieldDefs().GetCount(); ++fieldNo)
      if (IsBLOBFieldType(Table.FieldDefs().GetDef(fieldNo)->FBaseFieldType)) return true;
    return false;
  }

  int32_t PageCount() { return Db.Manager->GetPageCount(); }

  TZIXDiskRecordManager& Records() { return *FRecords; }
  TZIXDiskBlobManager& Blobs() { return *FBlobs; }
  TZIXFieldDefs& Fields() { return Table.FieldDefs(); }

  TScratchDatabase Db;
  TStubTableData Table;
  TBytes Metadata;
  TBytes MostUpdated;

 private:
  void MakeManagers() {
    FRecords = std::make_unique<TZIXDiskRecordManager>(Db.Manager.get(), Table.FFieldManager.get(), &Table);
    FRecords->Init(Table.FieldDefs().GetMemoryRecordBufferSize(), Table.FieldDefs().GetDiskRecordBufferSize(),
                   Table.FieldDefs().GetCount());
    FBlobs = std::make_unique<TZIXDiskBlobManager>(Db.Manager.get(), Table.FFieldManager.get(), FRecords.get());
  }
  void SaveState() {
    TZIXMemoryStream stream;
    FRecords->SaveMetadata(stream);
    FBlobs->SaveMetadata(stream);
    Metadata.assign(size_t(stream.GetSize()), 0);
    stream.Seek(0, soBeginning);
    stream.Read(Metadata.data(), int64_t(Metadata.size()));
    MostUpdated.assign(ZIXRecordManagerMostUpdatedSize, 0);
    int32_t offset = 0;
    FRecords->SaveMostUpdated(MostUpdated.data(), int32_t(MostUpdated.size()), offset);
  }
  void LoadState() {
    TZIXMemoryStream stream;
    stream.Write(Metadata.data(), int64_t(Metadata.size()));
    stream.Seek(0, soBeginning);
    FRecords->LoadMetadata(stream);
    FBlobs->LoadMetadata(stream);
    int32_t offset = 0;
    FRecords->LoadMostUpdated(MostUpdated.data(), int32_t(MostUpdated.size()), offset);
  }

  std::unique_ptr<TZIXDiskRecordManager> FRecords;
  std::unique_ptr<TZIXDiskBlobManager> FBlobs;
};
