/*
 * Implements the chain between a dataset and the things that follow it. The dataset calls
 * TDataSource::DataEvent, and the source either mirrors the dataset's state or passes the event on
 * to each of its links. Each TDataLink turns events into its virtual reactions. Source and
 * dataset, and link and source, register with each other and clear each other's pointers when one
 * goes, and each registration change makes the dataset resize its buffer window to the largest
 * link. UpdateRange keeps each link's first row consistent with that window. TMasterDataLink
 * resolves its field list on activation and reports master changes through its two callbacks.
 */
#include "platform/db/DataLink.h"

#include <algorithm>

#include "platform/db/DatabaseError.h"
#include "platform/db/Field.h"

// TDataSource.

TDataSource::~TDataSource() {
  // The handlers are cleared first. TComponent's destructor sets csDestroying only after this one
  // ends, so without this the state change below would still call them.
  OnStateChange = nullptr;
  OnDataChange = nullptr;
  OnUpdateData = nullptr;
  // Leaves the dataset through SetDataSet, so the dataset drops this source and the links see
  // dsInactive.
  SetDataSet(nullptr);
  while (!FDataLinks.empty()) RemoveDataLink(FDataLinks.back());
}

// Circularity is checked before anything changes, so a refused dataset leaves the source as it
// was.
void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == FDataSet) return;
  if (dataSet != nullptr && IsLinkedTo(dataSet)) DatabaseError("Circular datalinks are not allowed", this);
  // The old dataset is left before the new one is joined; each of them resizes its window through
  // RemoveDataSource or AddDataSource.
  if (FDataSet != nullptr) FDataSet->RemoveDataSource(this);
  FDataSet = dataSet;
  if (dataSet != nullptr) dataSet->AddDataSource(this);
  UpdateState();
}

// Called from the dataset's destructor: the pointer is cleared without calling back into the
// dataset.
void TDataSource::DataSetDestroyed() {
  FDataSet = nullptr;
  UpdateState();
}

void TDataSource::SetEnabled(bool enabled) {
  FEnabled = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  // FState is dsBrowse only while the source is enabled and has a dataset, so FDataSet is not null
  // here.
  if (AutoEdit && FState == dsBrowse) FDataSet->Edit();
}

// Follows dataset, then its DataSource, then that source's dataset, and so on; it is true when the
// chain reaches this source. Example: if D1's source S2 has dataset D2, and D2's source is this
// one, then IsLinkedTo(D1) is true. visited ends the walk at any other cycle.
bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
  std::vector<const TDataSet*> visited;
  while (dataSet != nullptr) {
    TDataSource* source = dataSet->DataSource();
    if (source == nullptr) break;
    if (source == this) return true;
    if (std::find(visited.begin(), visited.end(), dataSet) != visited.end()) break;
    visited.push_back(dataSet);
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::UpdateState() {
  SetState(FEnabled && FDataSet != nullptr ? FDataSet->State() : dsInactive);
}

// Links hear the change before the user events, and a destroying source stops after the links.
void TDataSource::SetState(TDataSetState value) {
  if (FState == value) return;
  TDataSetState prior = FState;
  FState = value;
  NotifyDataLinks(deUpdateState, 0);
  if (HasState(csDestroying)) return;
  if (OnStateChange) OnStateChange(*this);
  // OnDataChange with nullptr fires only on leaving dsInactive, when the data first becomes
  // visible.
  if (prior == dsInactive && OnDataChange) OnDataChange(*this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
  // State updates are handled even while inactive, since they are how the source becomes active.
  if (event == deUpdateState) return UpdateState();
  // Every other event is dropped while inactive, which includes while disabled.
  if (FState == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
      if (OnDataChange) OnDataChange(*this, InfoField(info));
      break;
    case deRecordChange: case deDataSetChange: case deDataSetScroll: case deLayoutChange:
      if (OnDataChange) OnDataChange(*this, nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

// Iterates a copy, so a link added or removed by an earlier receiver does not break the loop; each
// link is checked against the live list, so a removed one hears nothing more.
void TDataSource::NotifyDataLinks(TDataEvent event, intptr_t info) {
  for (TDataLink* dataLink : std::vector<TDataLink*>(FDataLinks))
    if (std::find(FDataLinks.begin(), FDataLinks.end(), dataLink) != FDataLinks.end())
      dataLink->DataEvent(event, info);
}

void TDataSource::AddDataLink(TDataLink* dataLink) {
  FDataLinks.push_back(dataLink);
  // The pointer is set and the link listed before the resize, so UpdateBufferCount counts this
  // link's BufferCount; UpdateState then activates the link from the source's state.
  dataLink->FDataSource = this;
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
  dataLink->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* dataLink) {
  // The pointer is cleared first, so the link's UpdateState sees no source and deactivates. The
  // dataset then shrinks its window to the remaining links.
  dataLink->FDataSource = nullptr;
  FDataLinks.erase(std::remove(FDataLinks.begin(), FDataLinks.end(), dataLink), FDataLinks.end());
  dataLink->UpdateState();
  if (FDataSet != nullptr) FDataSet->UpdateBufferCount();
}

// TDataLink.

TDataLink::~TDataLink() {
  // The flags are set directly without the virtual reactions, because a derived part is already
  // destroyed when a base destructor runs.
  FActive = false;
  FEditing = false;
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* dataSource) {
  if (dataSource == FDataSource) return;
  if (FDataSource != nullptr) FDataSource->RemoveDataLink(this);
  if (dataSource != nullptr) dataSource->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const { return FDataSource != nullptr ? FDataSource->DataSet() : nullptr; }

void TDataLink::SetReadOnly(bool readOnly) {
  FReadOnly = readOnly;
  UpdateState();
}

// Makes the dataset's active buffer relative to this view. Example: FFirstRecord 3 and dataset
// active buffer 5 give row 2.
int32_t TDataLink::ActiveRecord() const { return FActive ? DataSet()->ActiveRecord() - FFirstRecord : 0; }

void TDataLink::SetActiveRecord(int32_t value) {
  if (FActive) DataSet()->SetActiveRecord(value + FFirstRecord);
}

// Values below 1 and unchanged values are ignored. The range is fitted with the new count against
// the current window, then again after the dataset has resized and refilled it.
void TDataLink::SetBufferCount(int32_t value) {
  if (value < 1 || value == FBufferCount) return;
  FBufferCount = value;
  if (!FActive) return;
  UpdateRange();
  DataSet()->UpdateBufferCount();
  UpdateRange();
}

int32_t TDataLink::RecordCount() const {
  if (!FActive) return 0;
  // Rows from the view's first row to the last filled buffer, capped at the view size and never
  // negative. Example: 10 filled, first 7, BufferCount 5 gives min(3, 5) = 3.
  return std::max(0, std::min(DataSet()->FilledBufferCount() - FFirstRecord, FBufferCount));
}

bool TDataLink::Edit() {
  // Reports FEditing after the attempt; the state event the dataset sends on entering edit is what
  // sets it.
  if (!FReadOnly && FDataSource != nullptr) FDataSource->Edit();
  return FEditing;
}

// FUpdating is set around UpdateData and reset on both paths. While it is set, DataEvent does not
// feed the link's own field writes back to it as RecordChanged.
void TDataLink::UpdateRecord() {
  FUpdating = true;
  try {
    UpdateData();
  } catch (...) {
    FUpdating = false;
    throw;
  }
  FUpdating = false;
}

void TDataLink::UpdateState() {
  // Active follows the source's state; editing also needs an edit state and a link that is not
  // read-only.
  SetActive(FDataSource != nullptr && FDataSource->State() != dsInactive);
  SetEditing(FDataSource != nullptr && IsEditState(FDataSource->State()) && !FReadOnly);
}

void TDataLink::SetActive(bool value) {
  if (FActive == value) return;
  FActive = value;
  // Activation fits the view to the window; deactivation resets the first row to 0.
  if (value)
    UpdateRange();
  else
    FFirstRecord = 0;
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (FEditing == value) return;
  FEditing = value;
  EditingChanged();
}

// Keeps the view within the filled buffers, full where it can be, and the
// current record inside it; moves it no further than that.
void TDataLink::UpdateRange() {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return;
  // Example: 10 filled buffers and a view of 4 give highestFirst 6, so a first row of 8 clamps to
  // 6. An active record at 2 then pulls it down to 2. With fewer filled buffers than the view,
  // highestFirst is 0.
  int32_t highestFirst = std::max(0, dataSet->FilledBufferCount() - FBufferCount);
  FFirstRecord = std::clamp(FFirstRecord, 0, highestFirst);
  int32_t active = dataSet->ActiveRecord();
  if (active < FFirstRecord) FFirstRecord = active;
  if (active >= FFirstRecord + FBufferCount) FFirstRecord = active - FBufferCount + 1;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
  if (event == deUpdateState) return UpdateState();
  if (!FActive) return;
  switch (event) {
    case deFieldChange: case deRecordChange:
      // Skipped while this link is writing its own pending edit.
      if (!FUpdating) RecordChanged(InfoField(info));
      break;
    case deDataSetChange:
      UpdateRange();
      DataSetChanged();
      break;
    case deDataSetScroll: {
      // The window slid by info rows: renumber the view's first row, then
      // move the view only as far as the current record needs.
      FFirstRecord -= int32_t(info);
      // Example: a full window of 5, a view of 5 and a slide of 1. The first row 0 becomes -1,
      // UpdateRange clamps it to 0, and the link is told it scrolled 1 row.
      int32_t renumbered = FFirstRecord;
      UpdateRange();
      DataSetScrolled(FFirstRecord - renumbered);
      break;
    }
    case deLayoutChange:
      UpdateRange();
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(InfoField(info));
      break;
    default:
      break;
  }
}

// TMasterDataLink.

void TMasterDataLink::SetFieldNames(const std::u16string& fieldNames) {
  // An unchanged list is ignored; otherwise the fields are resolved again at once.
  if (fieldNames == FFieldNames) return;
  FFieldNames = fieldNames;
  ActiveChanged();
}

// The fields are resolved only while active. A lookup that throws leaves the list empty, so
// RecordChanged then ignores the master.
void TMasterDataLink::ActiveChanged() {
  FFields.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(FFields, FFieldNames);
    } catch (...) {
      FFields.clear();
      throw;
    }
  }
  // No callbacks while the detail is missing, closed or being freed.
  if (FDataSet == nullptr || !FDataSet->Active() || FDataSet->HasState(csDestroying)) return;
  // An active master with resolved fields means the detail follows the master's current record;
  // any other case reports the master as disabled.
  if (Active() && !FFields.empty()) {
    if (OnMasterChange) OnMasterChange(*this);
  } else if (OnMasterDisable) {
    OnMasterDisable(*this);
  }
}

void TMasterDataLink::CheckBrowseMode() {
  if (FDataSet != nullptr && FDataSet->Active()) FDataSet->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  // Ignored while the master source is in dsSetKey, and when no fields are linked.
  if (DataSource()->State() == dsSetKey || FDataSet == nullptr || !FDataSet->Active() || FFields.empty()) return;
  // nullptr stands for the whole record; a single field matters only if it is one of the linked
  // ones.
  if (field != nullptr && std::find(FFields.begin(), FFields.end(), field) == FFields.end()) return;
  if (OnMasterChange) OnMasterChange(*this);
}
