// Data sources and data links: how controls and detail datasets follow a
// dataset.
//
// A TDataSource stands between one dataset and any number of links; it
// mirrors the dataset's state (as inactive while disabled), passes each
// data event on to its links and raises its own state- and data-change
// events. A TDataLink is the receiving end: a control, a detail dataset's
// master link, a query's parameter link. Its BufferCount says how many
// records it shows at once; the dataset keeps as many buffers as its
// largest link asks for, and each link keeps its own first row within
// them (FirstRecord), moving it only as far as needed to keep the current
// record in view. Its overridable reactions are the data events turned
// into calls: ActiveChanged, EditingChanged, DataSetChanged,
// DataSetScrolled (with the number of rows the link's own view moved),
// RecordChanged (with the field, or nullptr for the whole record),
// LayoutChanged, UpdateData, CheckBrowseMode and FocusControl.
//
// TMasterDataLink ties a detail dataset to the current record of a master:
// it resolves FieldNames (";"-separated) to the master's fields while the
// master is open, calls OnMasterChange when the master moves to another
// record or one of those fields changes, and OnMasterDisable when the
// master closes.
//
// Freeing is safe in every order: a freed dataset leaves its data sources
// without dataset, a freed data source leaves its links without source, and
// a freed link leaves its source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/DataSet.h"

class TDataLink;
class TField;

class TDataSource : public TComponent {
 public:
  TDataSource() = default;
  ~TDataSource() override;

  TDataSet* DataSet() const { return FDataSet; }
  // A dataset whose masters lead back to this source raises EDatabaseError
  // "Circular datalinks are not allowed".
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  // The dataset's state, or dsInactive without dataset or while disabled.
  TDataSetState State() const { return FState; }
  // Puts the dataset into edit state when AutoEdit allows and it browses.
  void Edit();
  // Whether dataSet, through its masters, leads to this source.
  bool IsLinkedTo(TDataSet* dataSet) const;
  const std::vector<TDataLink*>& DataLinks() const { return FDataLinks; }

  bool AutoEdit = true;
  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, intptr_t info);
  void AddDataLink(TDataLink* dataLink);
  void RemoveDataLink(TDataLink* dataLink);
  void NotifyDataLinks(TDataEvent event, intptr_t info);
  void UpdateState();
  void SetState(TDataSetState value);
  void DataSetDestroyed();

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  TDataSetState FState = dsInactive;
  std::vector<TDataLink*> FDataLinks;  // not owned
};

class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* dataSource);
  TDataSet* DataSet() const;
  bool Active() const { return FActive; }
  bool Editing() const { return FEditing; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool readOnly);
  // The current record's row in this link's view.
  int32_t ActiveRecord() const;
  // Makes another row of the view current for a moment (a grid drawing its
  // rows); put the old one back before anything else happens.
  void SetActiveRecord(int32_t value);
  int32_t BufferCount() const { return FBufferCount; }
  void SetBufferCount(int32_t value);
  // Rows of the view that hold records.
  int32_t RecordCount() const;
  // The dataset buffer shown in the view's first row.
  int32_t FirstRecord() const { return FFirstRecord; }
  // Puts the dataset into edit state through the source; true when editing.
  bool Edit();
  // Has the link write its pending edit into the fields.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataEvent(TDataEvent event, intptr_t info);
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int32_t distance) {
    (void)distance;
    DataSetChanged();
  }
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) { (void)field; }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;

  void UpdateState();
  void SetActive(bool value);
  void SetEditing(bool value);
  void UpdateRange();

  TDataSource* FDataSource = nullptr;
  int32_t FBufferCount = 1;
  int32_t FFirstRecord = 0;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
};

// A link through which a detail dataset follows a master.
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* GetDetailDataSet() { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
 public:
  using TMasterEvent = std::function<void(TMasterDataLink&)>;

  explicit TMasterDataLink(TDataSet* dataSet) : FDataSet(dataSet) {}

  const std::u16string& FieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::u16string& fieldNames);
  // The master's fields named by FieldNames while the master is open.
  const std::vector<TField*>& Fields() const { return FFields; }
  TDataSet* GetDetailDataSet() override { return FDataSet; }

  TMasterEvent OnMasterChange;
  TMasterEvent OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  TDataSet* FDataSet;  // the detail; not owned
  std::u16string FFieldNames;
  std::vector<TField*> FFields;
};
