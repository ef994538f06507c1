// Helpers of the dataset tests: a database file in a scratch folder with
// its database component, tables made through a local cursor, and a
// dataset whose cursor is a local cursor on a named table.
//
// Use:
//   TDataSetFixture db;                      // "DSDB" on a new file
//   db.CreateTable("T", {{"ID", aftInteger}, {"NAME", aftWideString, 20}},
//                  {{"BYNAME", {"NAME"}, {""}, {""}}});
//   auto dataSet = db.OpenDataSet("T", "BYNAME");
//   dataSet->FieldByName(u"NAME")->AsString();
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDataSet.h"
#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/Application.h"
#include "platform/db/BlobField.h"
#include "platform/db/DataLink.h"
#include "platform/db/Field.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"

inline int32_t DataSetNativeErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXException& error) {
    return error.NativeError;
  }
  return 0;
}

// The result code of the engine error an action raises; 0 for none.
inline int32_t EngineErrorCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

// The dataset of a table: its cursor is a local cursor on the table, in
// the order of IndexName (physical order when empty).
class TTableDataSet : public TZIXDataSet {
 public:
  explicit TTableDataSet(const std::string& tableName, const std::string& indexName = "")
      : FTableName(tableName), FIndexName(indexName) {}
  ~TTableDataSet() override { CloseBeforeDestruction(); }

  // The protected protocol, for the checks a framework call cannot reach.
  using TZIXDataSet::GetBookmarkFlag;
  using TZIXDataSet::InternalDelete;
  using TZIXDataSet::InternalPost;
  using TZIXDataSet::SetTempState;
  using TZIXDataSet::RestoreState;
  // Enters the key-setting state on the lookup key, as a table's SetKey.
  TDataSetState EditLookupKey() {
    FKeyBuffer = KeyBuffer(kiLookup);
    return SetTempState(dsSetKey);
  }

 protected:
  std::unique_ptr<TZIXCursor> CreateHandle() override {
    auto cursor = std::make_unique<TZIXLocalCursor>();
    cursor->FSession = Database()->Handle();
    cursor->FTableName = FTableName;
    cursor->FReadOnly = ReadOnly();
    TZIXFieldDefs fields;
    TZIXIndexDefs indexes;
    TZIXConstraintDefs constraints;
    cursor->OpenTableByFieldDefs(fields, indexes, constraints);
    cursor->InternalInitFieldDefs();
    if (!FIndexName.empty()) {
      cursor->SetIndexName(FIndexName);
      cursor->CurrentIndexID = cursor->FIndexID;
    }
    return cursor;
  }

 private:
  std::string FTableName;
  std::string FIndexName;
};

struct TColumn {
  std::string Name;
  TZIXAdvancedFieldType Type;
  int32_t Size = 0;
};

struct TIndexColumns {
  std::string Name;
  std::vector<std::string> Fields;
  std::vector<std::string> Orders;  // "" or "DESC" per field; empty: all ascending
  bool Unique = false;
};

// A database file with its component, open for the fixture's life.
class TDataSetFixture {
 public:
  // A new file in the fixture's folder, or fileName.
  explicit TDataSetFixture(const std::string& databaseName = "DSDB", const std::string& fileName = "")
      : FName(databaseName) {
    ZIXEngineStartup();
    Database = std::make_unique<TZIXDatabase>();
    Database->SetDatabaseName(databaseName);
    Database->SetDatabaseFileName(fileName.empty() ? Folder.File(databaseName + ".ZIX") : fileName);
    Database->CreateDatabase();
    Database->Open();
  }
  ~TDataSetFixture() {
    DataSets.clear();
    Database->Close();
  }
  TDataSetFixture(const TDataSetFixture&) = delete;
  TDataSetFixture& operator=(const TDataSetFixture&) = delete;

  void CreateTable(const std::string& table, const std::vector<TColumn>& columns,
                   const std::vector<TIndexColumns>& indexes = {}) {
    TZIXFieldDefs fields;
    for (const TColumn& column : columns) {
      TZIXFieldDef* field = fields.AddCreated();
      field->FName = column.Name;
      field->SetFieldDefDataType(column.Type, column.Size);
      if (IsBLOBFieldType(column.Type)) field->FBLOBBlockSize = 65536;
    }
    TZIXIndexDefs indexDefs;
    for (const TIndexColumns& index : indexes) {
      auto def = std::make_unique<TZIXIndexDef>();
      def->FName = index.Name;
      std::vector<std::string> orders = index.Orders;
      orders.resize(index.Fields.size());
      def->AssignByNames(index.Fields, orders, std::vector<std::string>(index.Fields.size()));
      def->FUnique = index.Unique;
      indexDefs.Add(std::move(def));
    }
    TZIXConstraintDefs constraints;
    TZIXLocalCursor cursor;
    cursor.FSession = Database->Handle();
    cursor.FTableName = table;
    cursor.CreateTable(fields, indexDefs, constraints);
  }

  // A dataset on the table, open, owned by the fixture.
  TTableDataSet* OpenDataSet(const std::string& table, const std::string& index = "", bool open = true) {
    DataSets.push_back(std::make_unique<TTableDataSet>(table, index));
    TTableDataSet* dataSet = DataSets.back().get();
    dataSet->SetDatabaseName(FName);
    if (open) dataSet->Open();
    return dataSet;
  }

  TScratchFolder Folder;
  std::unique_ptr<TZIXDatabase> Database;
  std::vector<std::unique_ptr<TTableDataSet>> DataSets;

 private:
  std::string FName;
};

// A view of BufferCount rows on a dataset, as a grid keeps one.
class TWindowLink : public TDataLink {
 public:
  TWindowLink(TDataSet& dataSet, int32_t rows) {
    Source.SetDataSet(&dataSet);
    SetBufferCount(rows);
    SetDataSource(&Source);
  }
  ~TWindowLink() override { SetDataSource(nullptr); }

  // The VAL of every row of the view, top to bottom.
  std::vector<int32_t> Values(TField& field) {
    std::vector<int32_t> values;
    int32_t active = ActiveRecord();
    for (int32_t row = 0; row < RecordCount(); ++row) {
      SetActiveRecord(row);
      values.push_back(field.AsInteger());
    }
    SetActiveRecord(active);
    return values;
  }

  TDataSource Source;
};

// Application services that keep what they are told to report.
class TRecordingApplication : public TApplicationServices {
 public:
  void HandleException(TComponent*, const std::exception& error) override { Reported.push_back(error.what()); }
  void ProcessMessages() override {}
  TModalResult MessageDlg(const std::u16string&, TMsgDlgType, TMsgDlgButtons buttons) override {
    return SilentAnswer(buttons);
  }
  std::vector<std::string> Reported;
};
