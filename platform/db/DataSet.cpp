/*
 * Implements the dataset engine shared by subclasses, which supply the cursor operations:
 * InternalOpen, GetRecord, InternalFirst and the rest. Records live in a window of FBufferCount
 * buffers plus one scratch buffer at index FRecordCount. Navigation reads into the scratch buffer
 * and rotates it into place with MoveBuffer, then reports the move to the data sources as a scroll
 * or a whole change. Editing works through SetState, which is announced as deUpdateState, while
 * SetTempState and RestoreState silently redirect which buffer the fields read. An open may leave
 * both the first read and the making of default fields until something needs them, and names are
 * found through an index built on demand.
 */
#include "platform/db/DataSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/db/Application.h"
#include "platform/db/BlobField.h"
#include "platform/db/DataLink.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Field.h"
#include "platform/db/Names.h"
#include "platform/os/Text.h"
#include "platform/os/TryFinally.h"

namespace {

// A temporary buffer big enough for a field value in either of its forms.
size_t ConversionBufferSize(const TField* field) { return size_t(std::max(field->DataSize(), 16)); }

// Only string fields count as text here; memo kinds are tested separately in FieldMatchesKey.
bool IsTextField(const TField& field) { return dynamic_cast<const TStringField*>(&field) != nullptr; }

// These integral variant kinds compare exactly with a 64-bit field value rather than through a
// double.
bool IsIntegralVariant(const Variant& value) {
  switch (value.VarType()) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

// Whether the field's value equals the key value of a Locate or Lookup.
bool FieldMatchesKey(const TField& field, const Variant& key, TLocateOptions options) {
  // A null or empty key matches only a null field, and a null field matches only such a key.
  bool keyIsNull = key.IsNull() || key.IsEmpty();
  if (field.IsNull()) return keyIsNull;
  if (keyIsNull) return false;
  if (IsTextField(field) || dynamic_cast<const TMemoField*>(&field) != nullptr ||
      dynamic_cast<const TWideMemoField*>(&field) != nullptr) {
    std::u16string value = field.AsString();
    std::u16string wanted = key.AsWideString();
    // A partial key cuts the value to the key's length, so "Smithson" matches "Smith". A shorter
    // value stays as it is and so cannot equal the key.
    if ((options & loPartialKey) != 0 && value.size() > wanted.size()) value.resize(wanted.size());
    if ((options & loCaseInsensitive) != 0) return CompareText(value, wanted, true) == 0;
    return value == wanted;
  }
  if (dynamic_cast<const TBooleanField*>(&field) != nullptr) return field.AsBoolean() == key.AsBoolean();
  if (dynamic_cast<const TDateTimeField*>(&field) != nullptr ||
      dynamic_cast<const TSQLTimeStampField*>(&field) != nullptr)
    return field.AsDateTime() == key.AsDateTime();
  if (dynamic_cast<const TIntegerField*>(&field) != nullptr || dynamic_cast<const TLargeintField*>(&field) != nullptr) {
    // Integral keys compare as 64-bit integers; any other key compares through a double, so 3
    // matches 3.0 but not 3.5.
    if (IsIntegralVariant(key)) return field.AsLargeInt() == key.AsInt64();
    return double(field.AsLargeInt()) == key.AsDouble();
  }
  if (dynamic_cast<const TNumericField*>(&field) != nullptr) return field.AsFloat() == key.AsDouble();
  // Any other field kind compares as text.
  return field.AsString() == key.AsWideString();
}

// Field types that may stand for one another between a field and its
// definition.
inline int32_t TypeGroup(TFieldType type) {
  // Types in one group share a number, and every other type gets 100 plus its own ordinal, so it
  // matches only itself. Example: an ftAutoInc field binds to an ftInteger definition.
  switch (type) {
    case ftString: case ftFixedChar: case ftGuid: return 1;
    case ftWideString: case ftFixedWideChar: return 2;
    case ftInteger: case ftAutoInc: return 3;
    case ftMemo: case ftFmtMemo: case ftOraClob: return 4;
    case ftBlob: case ftGraphic: case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob: return 5;
    default: return 100 + int32_t(type);
  }
}

}  // namespace

// UpdateRecord refuses any state outside this set.
bool IsWriteState(TDataSetState state) {
  switch (state) {
    case dsEdit: case dsInsert: case dsSetKey: case dsCalcFields: case dsFilter: case dsNewValue: case dsInternalCalc:
      return true;
    default:
      return false;
  }
}

// The narrower set that TDataLink::UpdateState counts as editing.
bool IsEditState(TDataSetState state) { return state == dsEdit || state == dsInsert || state == dsSetKey; }

// Data events carry a field in their intptr_t info; these two functions convert both ways.
intptr_t FieldInfo(TField* field) { return reinterpret_cast<intptr_t>(field); }
TField* InfoField(intptr_t info) { return reinterpret_cast<TField*>(info); }

TDataSet::TDataSet() : FFieldDefs(this) {}

TDataSet::~TDataSet() {
  // The subclass has closed the dataset; what is left are the references
  // others hold to it. Nothing here may reach the subclass.
  for (TDataSource* dataSource : std::vector<TDataSource*>(FDataSources)) dataSource->DataSetDestroyed();
  // The list is emptied here rather than through RemoveDataSource, which would call
  // UpdateBufferCount on this dataset.
  FDataSources.clear();
  // Fields that outlive the dataset see a null dataset pointer.
  for (TField* field : FFields) field->FDataSet = nullptr;
  FFields.clear();
  FFieldIndexValid = false;
}

// Sets csDestroying before closing, so SetActive skips BeforeClose and AfterClose.
void TDataSet::CloseBeforeDestruction() {
  Destroying();
  SetActive(false);
}

// Opening and closing.

void TDataSet::SetActive(bool value) {
  // While properties are being set, the wish is only stored; Loaded acts on it.
  if (HasState(csReading)) {
    FStreamedActive = value;
    return;
  }
  if (Active() == value) return;
  if (value) {
    Fire(BeforeOpen);
    // The second part runs whether or not the open threw. A complete open goes to browse;
    // otherwise the state is reset and the half-open cursor closed.
    TryFinally([&] { OpenCursor(false); },
               [&] {
                 if (FInternalOpenComplete) {
                   SetState(dsBrowse);
                   Fire(AfterOpen);
                   // AfterScroll fires only when a record has been read: a deferred first read has
                   // not happened yet, and an empty dataset has no record.
                   if (!FReadAtOpenPending && !IsEmpty()) Fire(AfterScroll);
                 } else {
                   SetState(dsInactive);
                   CloseCursor();
                 }
               });
  } else {
    // The close events are skipped while destroying.
    if (!HasState(csDestroying)) Fire(BeforeClose);
    SetState(dsInactive);
    CloseCursor();
    if (!HasState(csDestroying)) Fire(AfterClose);
  }
}

void TDataSet::Loaded() {
  TComponent::Loaded();
  if (FStreamedActive) SetActive(true);
}

void TDataSet::OpenCursor(bool infoQuery) {
  if (infoQuery)
    InternalInitFieldDefs();
  else
    DoInternalOpen();
}

// Records whether no data fields existed before the open.
void TDataSet::DoInternalOpen() {
  FDefaultFields = std::none_of(FFields.begin(), FFields.end(),
                                [](TField* field) { return field->FieldKind() == fkData; });
  // The read is deferred only when asked, and the request is consumed either way. It also needs no
  // linked sources and no AfterScroll handler that would want the first record.
  const bool deferRead = std::exchange(FDeferReadAtOpen, false) && FDataSources.empty() && !AfterScroll;
  InternalOpen();
  FDeferFieldsAtOpen = false;
  FInternalOpenComplete = true;
  if (deferRead && IsCursorOpen()) {
    // The window as SetBufferCount(1) makes it, less the read.
    SetBufListSize(2);
    FBufferCount = 1;
    // The first read is left pending; ReadLeftByOpen does it later.
    FReadAtOpenPending = true;
  } else {
    UpdateBufferCount();
  }
  // The dataset stands at BOF after an open, as after First.
  FBOF = true;
}

// Does the read an open left pending: fills the one-row window and leaves BOF set, as the open
// would have.
void TDataSet::ReadLeftByOpen() {
  FReadAtOpenPending = false;
  GetNextRecords();
  FBOF = true;
}

// Buffers are emptied and freed before InternalClose, and all deferral flags are reset, so the
// next open starts fresh.
void TDataSet::CloseCursor() {
  FInternalOpenComplete = false;
  FDeferReadAtOpen = false;
  // Fields the open left unmade are not made to be freed.
  FDeferFieldsAtOpen = false;
  FFieldsDeferred = false;
  ClearBuffers();
  SetBufListSize(0);
  InternalClose();
  FBufferCount = 0;
  FDefaultFields = false;
  // The calculation and filter buffers pointed into the freed window.
  FCalcBuffer = nullptr;
  FFilterBuffer = nullptr;
  FInsertOrigin.clear();
}

// With the cursor open the definitions are read directly; otherwise the cursor is opened just for
// the information and closed again even if reading fails.
void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  TryFinally([&] { OpenCursor(true); }, [&] { CloseCursor(); });
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", this);
}

void TDataSet::CheckInactive() {
  // The fields an open left unmade join the open dataset as the open's own would.
  if (!Active() || FMakingDeferredFields) return;
  // A designing dataset is closed instead of raising.
  if (HasState(csDesigning))
    Close();
  else
    DatabaseError("Cannot perform this operation on an open dataset", this);
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) DatabaseError("Cannot modify a read-only dataset", this);
}

// States and events.

void TDataSet::SetState(TDataSetState value) {
  // An unchanged state does nothing and sends no event.
  if (FState == value) return;
  // Only browsing reads the record without the fields.
  if (FFieldsDeferred && value != dsBrowse && value != dsInactive) MakeDeferredFields();
  FState = value;
  // Each real state change resets FModified, so only changes made in the new state count.
  FModified = false;
  DataEvent(deUpdateState, 0);
}

// Changes the state without an announcement and raises FDisableCount for the duration, so links
// stay quiet. Deferred fields are made first. RestoreState must get the returned value back.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  MadeFields();
  TDataSetState saved = FState;
  FState = value;
  ++FDisableCount;
  return saved;
}

void TDataSet::RestoreState(TDataSetState value) {
  FState = value;
  --FDisableCount;
}

// Calls nest; only the outermost one records the state and sets the event to replay, which
// DataEvent may raise to deLayoutChange.
void TDataSet::DisableControls() {
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

// Extra calls are ignored. On the last one, links hear a state event if the state changed while
// disabled. They then hear one change or layout event covering everything suppressed, unless
// either state was inactive.
void TDataSet::EnableControls() {
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  if (FDisableState != FState) DataEvent(deUpdateState, 0);
  if (FDisableState != dsInactive && FState != dsInactive) DataEvent(FEnableEvent, 0);
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
  // Data and internal-calc fields mark the record modified. Outside key entry, data fields also
  // recalculate the calculated ones and run the field's own change.
  if (event == deFieldChange) {
    TField* field = InfoField(info);
    if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) FModified = true;
    if (FState != dsSetKey) {
      if (FCalcFieldsSize != 0 && FAutoCalcFields && field->FieldKind() == fkData) GetCalcFields(ActiveBuffer());
      field->Change();
    }
  } else if (event == dePropertyChange) {
    // A property change marks the field definitions as stale.
    FFieldDefs.SetUpdated(false);
  }
  // While disabled nothing is passed on, but a layout change or a close makes EnableControls
  // replay a layout change.
  if (FDisableCount == 0) {
    if (!FDataSources.empty()) NotifyDataSources(event, info);
  }
  else if (event == deLayoutChange || (event == deUpdateState && FState == dsInactive))
    FEnableEvent = deLayoutChange;
}

void TDataSet::NotifyDataSources(TDataEvent event, intptr_t info) {
  if (FDataSources.empty()) return;
  for (TDataSource* dataSource : std::vector<TDataSource*>(FDataSources)) dataSource->DataEvent(event, info);
}

void TDataSet::AddDataSource(TDataSource* dataSource) {
  // Each source joins and leaves with a window resize to the largest link.
  FDataSources.push_back(dataSource);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* dataSource) {
  FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), dataSource), FDataSources.end());
  UpdateBufferCount();
}

// Follows source, then its dataset, then that dataset's source, and is true when the chain returns
// here; visited ends the walk at any other cycle.
bool TDataSet::IsLinkedTo(TDataSource* dataSource) const {
  std::vector<const TDataSet*> visited;
  while (dataSource != nullptr) {
    const TDataSet* dataSet = dataSource->DataSet();
    if (dataSet == nullptr) break;
    if (dataSet == this) return true;
    if (std::find(visited.begin(), visited.end(), dataSet) != visited.end()) break;
    visited.push_back(dataSet);
    dataSource = dataSet->DataSource();
  }
  return false;
}

// The buffer window.

TRecordBuffer TDataSet::TempBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[size_t(FRecordCount)]; }

// Which buffer the fields read:
//   browse               the active buffer (none when empty)
//   edit, insert         the active buffer
//   calculated fields    the buffer being calculated
//   filter               the buffer under test
//   every other state    none (a subclass adds its own, such as a key)
TRecordBuffer TDataSet::GetActiveRecordBuffer() const {
  switch (FState) {
    // Each record's every field comes here: the open's read is looked for
    // once, and an edit or insert has done it already.
    case dsBrowse:
      ReadDeferredAtOpen();
      // Browse on an empty window gives no buffer.
      return FRecordCount == 0 ? nullptr : FBuffers[size_t(FActiveRecord)];
    case dsEdit: case dsInsert: return FBuffers.empty() ? nullptr : FBuffers[size_t(FActiveRecord)];
    case dsCalcFields: case dsInternalCalc: return FCalcBuffer;
    case dsFilter: return FFilterBuffer;
    default: return nullptr;
  }
}

// The window size is the largest BufferCount among the links of all sources, at least 1. Example:
// a grid link of 20 and an edit link of 1 make 20.
void TDataSet::UpdateBufferCount() {
  if (!IsCursorOpen()) return;
  int32_t count = 1;
  for (TDataSource* dataSource : FDataSources)
    for (TDataLink* dataLink : dataSource->DataLinks()) count = std::max(count, dataLink->BufferCount());
  SetBufferCount(count);
}

// Grows by allocating buffers one at a time, where reserve keeps the vector from reallocating more
// than once, and shrinks by freeing from the end.
void TDataSet::SetBufListSize(int32_t value) {
  while (int32_t(FBuffers.size()) < value) {
    FBuffers.reserve(size_t(value));
    FBuffers.push_back(AllocRecordBuffer());
  }
  while (int32_t(FBuffers.size()) > value) {
    TRecordBuffer buffer = FBuffers.back();
    FBuffers.pop_back();
    FreeRecordBuffer(buffer);
  }
}

// The pending first read is done first, so the window holds real records before its size changes.
void TDataSet::SetBufferCount(int32_t value) {
  ReadDeferredAtOpen();
  if (value == FBufferCount) return;
  if (value < FBufferCount) {
    // Rows before the active one go first, then those after it.
    int32_t dropped = std::max(0, FActiveRecord - value + 1);
    for (int32_t i = 0; i < dropped; ++i) MoveBuffer(0, FBufferCount);
    FActiveRecord -= dropped;
    FRecordCount = std::min(FRecordCount - dropped, value);
    // Each active link's first row shifts by the same amount the buffers did.
    AdjustFirstRecords(-dropped);
    CursorPosChanged();
    SetBufListSize(value + 1);
    FBufferCount = value;
    return;
  }
  // Growing adds the extra scratch buffer and fills forward. Records then found before the first
  // row move every link's first row down by their number.
  SetBufListSize(value + 1);
  FBufferCount = value;
  GetNextRecords();
  if (FRecordCount > 0) AdjustFirstRecords(GetPriorRecords());
}

void TDataSet::AdjustFirstRecords(int32_t delta) {
  for (TDataSource* dataSource : FDataSources)
    for (TDataLink* dataLink : dataSource->DataLinks()) {
      if (!dataLink->Active()) continue;
      dataLink->FFirstRecord += delta;
      dataLink->UpdateRange();
    }
}

void TDataSet::SetActiveRecord(int32_t value) {
  ReadDeferredAtOpen();
  // Out-of-range values are ignored; on an empty window only 0 is accepted.
  if (value >= 0 && value < std::max(FRecordCount, 1)) FActiveRecord = value;
}

void TDataSet::MoveBuffer(int32_t curIndex, int32_t newIndex) {
  if (curIndex == newIndex) return;
  // A window of one row turns its two buffers at every step.
  if (newIndex == curIndex + 1 || curIndex == newIndex + 1) {
    std::swap(FBuffers[size_t(curIndex)], FBuffers[size_t(newIndex)]);
    return;
  }
  // Otherwise the range rotates, so the buffer at curIndex lands at newIndex and those between
  // shift one place toward curIndex. Example: moving 0 to 3 turns [a b c d] into [b c d a].
  auto at = [&](int32_t index) { return FBuffers.begin() + index; };
  if (curIndex < newIndex)
    std::rotate(at(curIndex), at(curIndex + 1), at(newIndex + 1));
  else
    std::rotate(at(newIndex), at(curIndex), at(curIndex + 1));
}

// A window of one record with the cursor on it and neither end reached.
void TDataSet::ActivateBuffers() {
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::ClearBuffers() {
  FReadAtOpenPending = false;  // whoever clears the window fills it
  FRecordCount = 0;
  FActiveRecord = 0;
  // -1 matches no buffer index, so the next SetCurrentRecord always repositions the cursor.
  FCurrentRecord = -1;
  FBOF = true;
  FEOF = true;
}

// Moves the subclass's cursor to the buffer's record by its bookmark flag; nothing happens when
// the cursor is already there.
void TDataSet::SetCurrentRecord(int32_t index) {
  if (FCurrentRecord == index) return;
  TRecordBuffer buffer = FBuffers[size_t(index)];
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent: case bfInserted: InternalSetToRecord(buffer); break;
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  ReadDeferredAtOpen();
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

// The cursor is put on the last row, so the subclass reads the following record into the scratch
// buffer. On success that buffer becomes a row; on failure the window is unchanged.
bool TDataSet::GetNextRecord() {
  if (FRecordCount > 0) SetCurrentRecord(FRecordCount - 1);
  if (GetRecord(FBuffers[size_t(FRecordCount)], gmNext, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0)
    ActivateBuffers();
  else if (FRecordCount < FBufferCount)
    ++FRecordCount;
  else
    MoveBuffer(0, FRecordCount);  // full: the first buffer becomes the temporary one
  FCurrentRecord = FRecordCount - 1;
  return true;
}

// Mirror of GetNextRecord at the window's start: the prior record is read into scratch and rotated
// to the front, moving every row down one.
bool TDataSet::GetPriorRecord() {
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(FBuffers[size_t(FRecordCount)], gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  MoveBuffer(FRecordCount, 0);  // full: the last buffer becomes the temporary one
  if (FRecordCount == 0)
    ActivateBuffers();
  else if (FRecordCount < FBufferCount)
    ++FRecordCount;
  FCurrentRecord = 0;
  return true;
}

// Fills forward until the window is full or the records run out.
int32_t TDataSet::GetNextRecords() {
  int32_t fetched = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++fetched;
  return fetched;
}

// Fills backward from row 0 until the window is full or the start is reached.
int32_t TDataSet::GetPriorRecords() {
  int32_t fetched = 0;
  while (FRecordCount < FBufferCount) {
    bool wasEmpty = FRecordCount == 0;
    if (!GetPriorRecord()) break;
    if (!wasEmpty) ++FActiveRecord;  // the active record moved one buffer down
    ++fetched;
  }
  return fetched;
}

// Rebuilds the window around the cursor. Exact mode needs that very record and raises otherwise;
// else the current, next or prior record will do, and with none the window is emptied.
void TDataSet::Resync(TResyncMode mode) {
  ReadDeferredAtOpen();
  TRecordBuffer temp = TempBuffer();
  if ((mode & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(temp, gmCurrent, true) != grOK) DatabaseError("Record not found", this);
  } else if (GetRecord(temp, gmCurrent, false) != grOK && GetRecord(temp, gmNext, false) != grOK &&
             GetRecord(temp, gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange, 0);
    return;
  }
  // Rows to fill before the record: the middle when centered, else the active record's row.
  // Example: 7 rows give (7-1)/2 = 3.
  int32_t before = (mode & rmCenter) != 0 ? (FBufferCount - 1) / 2 : FActiveRecord;
  // The found record, read into scratch, becomes row 0.
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  TryFinally(
      [&] {
        while (before > 0 && GetPriorRecord()) {
          --before;
          ++FActiveRecord;
        }
        GetNextRecords();
        GetPriorRecords();
      },
      [&] { DataEvent(deDataSetChange, 0); });
}

// Navigation.

void TDataSet::First() {
  // Any pending edit is posted or cancelled first. BOF and the change event are set even when
  // reading fails.
  CheckBrowseMode();
  Fire(BeforeScroll);
  TryFinally(
      [&] {
        ClearBuffers();
        InternalFirst();
        GetNextRecords();
      },
      [&] {
        FBOF = true;
        DataEvent(deDataSetChange, 0);
        Fire(AfterScroll);
      });
}

// Fills backward from the end, so the last record lands in the last row.
void TDataSet::Last() {
  CheckBrowseMode();
  Fire(BeforeScroll);
  TryFinally(
      [&] {
        ClearBuffers();
        InternalLast();
        GetPriorRecords();
      },
      [&] {
        FEOF = true;
        DataEvent(deDataSetChange, 0);
        Fire(AfterScroll);
      });
}

// Returns the rows actually moved, negative backward. Within the window only FActiveRecord
// changes; past its edge records are read one at a time.
int32_t TDataSet::MoveBy(int32_t distance) {
  ReadDeferredAtOpen();
  CheckBrowseMode();
  Fire(BeforeScroll);
  // Asking to move toward an end already reached, or by 0, returns 0 without reading or firing
  // AfterScroll.
  if (!((distance > 0 && !FEOF) || (distance < 0 && !FBOF))) return 0;
  FBOF = false;
  FEOF = false;
  int32_t moved = 0;
  // Rows the window slid toward the end (negative: toward the start).
  int32_t shifted = 0;
  TryFinally(
      [&] {
        for (; distance > 0; --distance, ++moved) {
          if (FActiveRecord < FRecordCount - 1) {
            ++FActiveRecord;
            continue;
          }
          bool full = FRecordCount == FBufferCount;
          if (!GetNextRecord()) {
            FEOF = true;
            break;
          }
          // A full window slides, its first row falling out while the active row stays last; a
          // partial one grows and the active row follows.
          if (full)
            ++shifted;
          else
            ++FActiveRecord;
        }
        for (; distance < 0; ++distance, --moved) {
          if (FActiveRecord > 0) {
            --FActiveRecord;
            continue;
          }
          if (!GetPriorRecord()) {
            FBOF = true;
            break;
          }
          --shifted;  // every row moved one buffer down, the new one is first
        }
      },
      [&] {
        // A slide of a whole window or more leaves no row in common, so links get a full change.
        // Example: 7 rows past a window of 5 send deDataSetChange.
        if (std::abs(shifted) >= FBufferCount)
          DataEvent(deDataSetChange, 0);
        else
          DataEvent(deDataSetScroll, shifted);
        Fire(AfterScroll);
      });
  return moved;
}

void TDataSet::SetRecNo(int32_t value) { (void)value; }

// The cursor is placed on the active record before the subclass refreshes, so Resync can find it
// again.
void TDataSet::Refresh() {
  CheckBrowseMode();
  Fire(BeforeRefresh);
  UpdateCursorPos();
  InternalRefresh();
  Resync(0);
  Fire(AfterRefresh);
}

// Editing.

void TDataSet::CheckBrowseMode() {
  // Links first write their pending edits. An edit or insert is then posted if something changed
  // and cancelled otherwise, and key entry goes through Post.
  CheckActive();
  DataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsWriteState(FState)) DatabaseError("Dataset not in edit or insert mode", this);
  DataEvent(deUpdateRecord, 0);
}

// The common start of Insert and Append: ends any edit, refuses a dataset that cannot be modified,
// then fires the before events.
void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  Fire(BeforeScroll);
}

// The place to go back to if the insert fails or is cancelled: a bookmark (empty when none is
// available) and the row.
void TDataSet::RememberInsertOrigin() {
  FInsertOrigin = GetBookmark();
  FInsertOriginRow = FActiveRecord;
}

// Goes back to the bookmark, or to the first record without one. The old row is kept as far as the
// window allows, and Resync fills around it.
void TDataSet::ReturnToInsertOrigin() {
  if (!FInsertOrigin.empty())
    InternalGotoBookmark(FInsertOrigin.data());
  else
    InternalFirst();
  FInsertOrigin.clear();
  CursorPosChanged();
  // Example: row 6 remembered and a window of 4 give row 3.
  FActiveRecord = std::max(0, std::min(FInsertOriginRow, FBufferCount - 1));
  Resync(0);
}

// Insert state begins before OnNewRecord, so handlers can set values. If a handler throws, the
// insert is cancelled and the position restored before rethrowing.
void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    TryFinally([&] { InternalCancel(); },
               [&] {
                 SetState(dsBrowse);
                 ReturnToInsertOrigin();
               });
    throw;
  }
  // Values set by OnNewRecord do not count as modified, so CheckBrowseMode cancels an untouched
  // new record.
  FModified = false;
  DataEvent(deDataSetChange, 0);
  Fire(AfterInsert);
  Fire(AfterScroll);
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::Insert() {
  ReadDeferredAtOpen();
  BeginInsertAppend();
  RememberInsertOrigin();
  try {
    // The temporary buffer becomes the active row; the rows from it on move
    // down, and the last falls out of a full window.
    MoveBuffer(FRecordCount, FActiveRecord);
    // Example: a full window of 5 with the active row 2. Scratch moves to 2, rows 2 to 4 shift to
    // 3 to 5, and the old last row at 5 becomes scratch.
    if (FRecordCount < FBufferCount) ++FRecordCount;
    CursorPosChanged();
    FBOF = false;
    FEOF = false;
    InitRecord(ActiveBuffer());
    InternalInsert();
  } catch (...) {
    ReturnToInsertOrigin();
    throw;
  }
  EndInsertAppend();
}

void TDataSet::Append() {
  ReadDeferredAtOpen();
  BeginInsertAppend();
  RememberInsertOrigin();
  try {
    // The last records, with room for the new one after them.
    ClearBuffers();
    InternalLast();
    // Reads backward from the end into all but one row.
    while (FRecordCount < FBufferCount - 1 && GetPriorRecord()) {
    }
    // The scratch buffer after those rows becomes the new last row.
    TRecordBuffer buffer = FBuffers[size_t(FRecordCount)];
    FActiveRecord = FRecordCount;
    ++FRecordCount;
    CursorPosChanged();
    FBOF = false;
    FEOF = false;
    InitRecord(buffer);
    InternalInsert();
  } catch (...) {
    ReturnToInsertOrigin();
    throw;
  }
  EndInsertAppend();
}

// bfInserted keeps BookmarkAvailable false for the new record, since it needs bfCurrent.
void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

// Editing again does nothing, and an empty dataset is edited by inserting.
void TDataSet::Edit() {
  ReadDeferredAtOpen();
  if (FState == dsEdit || FState == dsInsert) return;
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeEdit);
  UpdateCursorPos();
  // The subclass's edit may be retried or abandoned through OnEditError.
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  // Calculated fields are filled before the links see the edit state.
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  DataEvent(deRecordChange, 0);
  Fire(AfterEdit);
}

// Links and fields write their pending values first. UpdateRecord raises outside the write states,
// and key entry ends at the next check.
void TDataSet::Post() {
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforePost);
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  // A posted insert needs no way back.
  FInsertOrigin.clear();
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterPost);
}

void TDataSet::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeCancel);
  // A cancelled insert returns to where the user was; a cancelled edit rereads the window around
  // the cursor.
  bool wasInsert = FState == dsInsert;
  if (!wasInsert) UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  if (wasInsert)
    ReturnToInsertOrigin();
  else
    Resync(0);
  Fire(AfterCancel);
}

// Deleting an unposted record, or a key being entered, means cancelling it.
void TDataSet::Delete() {
  ReadDeferredAtOpen();
  CheckActive();
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError("Cannot perform this operation on an empty dataset", this);
  DataEvent(deCheckBrowseMode, 0);
  Fire(BeforeDelete);
  Fire(BeforeScroll);
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(dsBrowse);
  Resync(0);
  Fire(AfterDelete);
  Fire(AfterScroll);
}

void TDataSet::ClearFields() {
  if (FState != dsEdit && FState != dsInsert) DatabaseError("Dataset not in edit or insert mode", this);
  DataEvent(deCheckBrowseMode, 0);
  InternalInitRecord(ActiveBuffer());
  GetCalcFields(ActiveBuffer());
  DataEvent(deRecordChange, 0);
}

// Runs the operation until it succeeds. On EDatabaseError, daFail (also the choice without a
// handler) rethrows, daAbort calls Abort, and any other action retries.
void TDataSet::CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent) {
  for (;;) {
    try {
      (this->*operation)();
      return;
    } catch (EDatabaseError& error) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(*this, error, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() { CheckRequiredFieldsOf(MadeFields()); }

// The first required data field that is null and writable gets focus and raises; later ones are
// not checked.
void TDataSet::CheckRequiredFieldsOf(const std::vector<TField*>& fields) {
  for (TField* field : fields) {
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull()) {
      field->FocusControl();
      DatabaseErrorFmt("Field '%s' must have a value", {NameForMessage(field->DisplayName())}, this);
    }
  }
}

void TDataSet::InternalHandleException() { HandleCurrentException(this); }

// Bookmarks.

bool TDataSet::BookmarkAvailable() const {
  // Bookmarks exist only for a real record, never for an inserted or boundary buffer.
  return (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() const {
  if (!BookmarkAvailable()) return TBookmark();
  // Sized by FBookmarkSize and filled from the active buffer; empty when none is available, which
  // GotoBookmark treats as nothing to do.
  TBookmark bookmark(static_cast<size_t>(FBookmarkSize));
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  Fire(BeforeScroll);
  InternalGotoBookmark(bookmark.data());
  // The record must exist, and it lands in the middle row.
  Resync(rmExact | rmCenter);
  Fire(AfterScroll);
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  (void)bookmark;
  return false;
}

int32_t TDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
  (void)bookmark1;
  (void)bookmark2;
  return 0;
}

// Searching.

bool TDataSet::Locate(const std::u16string& keyFields, const Variant& keyValues, TLocateOptions options) {
  // LocateRecord moves the cursor, and only a found record rebuilds the window around it.
  Fire(BeforeScroll);
  bool found = LocateRecord(keyFields, keyValues, options);
  if (found) {
    Resync(rmExact | rmCenter);
    Fire(AfterScroll);
  }
  return found;
}

Variant TDataSet::Lookup(const std::u16string& keyFields, const Variant& keyValues,
                         const std::u16string& resultFields) {
  // Null when no record matches.
  Variant result = Variant::Null();
  if (!LocateRecord(keyFields, keyValues, 0)) return result;
  // The found record is in the scratch buffer. A temporary calc state points the fields at it, so
  // calculated and lookup results are included without touching the window.
  TDataSetState saved = SetTempState(dsCalcFields);
  TryFinally(
      [&] {
        CalculateFields(TempBuffer());
        result = FieldValues(resultFields);
      },
      [&] { RestoreState(saved); });
  return result;
}

bool TDataSet::LocateRecord(const std::u16string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  std::vector<Variant> keys;
  // A single key field with a non-array value is one key; otherwise the variant's items pair with
  // the fields in order, such as "Last;First" with [Smith, Ann].
  if (fields.size() == 1 && (keyValues.VarType() & varArray) == 0)
    keys.push_back(keyValues);
  else
    keys = keyValues.Items();
  if (keys.size() != fields.size()) DatabaseError("Number of key values does not match the key fields", this);
  TRecordBuffer temp = TempBuffer();
  bool found = false;
  // A temporary filter state points the fields at the scratch buffer, so each record read can be
  // compared without changing the window.
  TDataSetState saved = SetTempState(dsFilter);
  TRecordBuffer savedFilterBuffer = FFilterBuffer;
  FFilterBuffer = temp;
  TryFinally(
      [&] {
        InternalFirst();
        // Scans from the first record, and a record matches only when every key does.
        while (!found && GetRecord(temp, gmNext, true) == grOK) {
          found = true;
          for (size_t i = 0; i < fields.size() && found; ++i) found = FieldMatchesKey(*fields[i], keys[i], options);
        }
      },
      [&] {
        FFilterBuffer = savedFilterBuffer;
        RestoreState(saved);
        // After the scan the cursor matches no buffer.
        CursorPosChanged();
      });
  return found;
}

// Reads one record from the cursor, or from an end when restart is set, in the given direction.
// FFindMode is set only around that read.
bool TDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  Fire(BeforeScroll);
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  TRecordBuffer temp = TempBuffer();
  TGetResult result = grError;
  FFindMode = true;
  TryFinally(
      [&] {
        if (goForward) {
          if (restart) InternalFirst();
          result = GetRecord(temp, gmNext, true);
        } else {
          if (restart) InternalLast();
          result = GetRecord(temp, gmPrior, true);
        }
      },
      [&] { FFindMode = false; });
  if (result == grOK) {
    Resync(rmExact | rmCenter);
    SetFound(true);
    Fire(AfterScroll);
  }
  return Found();
}

// Fields.

void TDataSet::AddField(TField* field) {
  // Duplicate names are refused except while CreateFields makes a field from a definition.
  if (!FAddingUnnamedYet && !field->FieldName().empty() && FindField(field->FieldName()) != nullptr)
    DatabaseErrorFmt("Duplicate field name '%s'", {NameForMessage(field->FieldName())}, this);
  FFields.push_back(field);
  // The new field comes last: it is first with its name only if no field
  // before it has that name.
  if (FFieldIndexValid) FFieldIndex.Add(int32_t(FFields.size()) - 1);
}

// The index is dropped rather than fixed, because positions after the removed field have shifted.
void TDataSet::RemoveField(TField* field) {
  // A field is listed once; fields mostly go last first.
  auto found = std::find(FFields.rbegin(), FFields.rend(), field);
  if (found != FFields.rend()) FFields.erase(std::prev(found.base()));
  FFieldIndexValid = false;
}

// Above eight fields, a name index over FFields is built on first use and kept until a removal
// drops it; AddField adds to it.
TField* TDataSet::FindField(std::u16string_view fieldName) const {
  MadeFields();
  // A few fields are searched faster than a name is upper-cased and hashed.
  constexpr size_t MostFieldsSearchedInOrder = 8;
  if (FFields.size() <= MostFieldsSearchedInOrder) {
    for (TField* field : FFields)
      if (SameName(field->FieldName(), fieldName)) return field;
    return nullptr;
  }
  if (!FFieldIndexValid) {
    FFieldIndex = TNameIndex<char16_t, TFieldNameAt>(TFieldNameAt{this}, FFields.size());
    for (size_t position = 0; position < FFields.size(); ++position) FFieldIndex.Add(int32_t(position));
    FFieldIndexValid = true;
  }
  const int32_t position = FFieldIndex.Find(fieldName);
  return position < 0 ? nullptr : FFields[size_t(position)];
}

std::u16string_view TDataSet::TFieldNameAt::operator()(int32_t position) const {
  return DataSet->FFields[size_t(position)]->FieldName();
}

TField* TDataSet::FieldByName(std::u16string_view fieldName) const {
  TField* field = FindField(fieldName);
  if (field == nullptr) DatabaseErrorFmt("Field '%s' not found", {NameForMessage(fieldName)}, this);
  return field;
}

TField* TDataSet::FieldByNumber(int32_t fieldNo) const {
  const std::vector<TField*>& fields = MadeFields();
  // A column's number is one field's (a name binds one definition, and
  // names are unique), and fields made from the definitions stand in their
  // numbers' order: the field at the number's place is nearly always the
  // one. A wide row copied field by field would otherwise search in the
  // square of its width.
  if (fieldNo >= 1 && size_t(fieldNo) <= fields.size() && fields[size_t(fieldNo - 1)]->FieldNo() == fieldNo)
    return fields[size_t(fieldNo - 1)];
  for (TField* field : fields)
    if (field->FieldNo() == fieldNo) return field;
  return nullptr;
}

// ExtractFieldName advances pos through the ";"-separated list. Empty parts are skipped and
// unknown names raise; list is appended to, not cleared.
void TDataSet::GetFieldList(std::vector<TField*>& list, std::u16string_view fieldNames) const {
  for (int32_t pos = 1; pos <= int32_t(fieldNames.size());) {
    std::u16string name = ExtractFieldName(fieldNames, pos);
    if (!name.empty()) list.push_back(FieldByName(name));
  }
}

void TDataSet::GetFieldNames(std::vector<std::u16string>& names) const {
  for (TField* field : MadeFields()) names.push_back(field->FieldName());
}

// One field gives its value itself; several give an array in name order.
Variant TDataSet::FieldValues(std::u16string_view fieldNames) const {
  std::vector<TField*> fields;
  GetFieldList(fields, fieldNames);
  if (fields.size() == 1) return fields.front()->Value();
  std::vector<Variant> values;
  for (TField* field : fields) values.push_back(field->Value());
  return Variant::Array(std::move(values));
}

void TDataSet::SetFieldValues(std::u16string_view fieldNames, const Variant& values) {
  std::vector<TField*> fields;
  GetFieldList(fields, fieldNames);
  // Mirror of FieldValues. A single field with a non-array value is set directly; otherwise the
  // counts must agree.
  if (fields.size() == 1 && (values.VarType() & varArray) == 0) return fields.front()->SetValue(values);
  const std::vector<Variant>& items = values.Items();
  if (items.size() != fields.size()) DatabaseError("Number of values does not match the fields", this);
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(items[i]);
}

// Definitions that already have a field are skipped, so fields set up beforehand stay. Each field
// made here is flagged default, and DestroyFields frees only those.
void TDataSet::CreateFields() {
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TFieldDef& def = FFieldDefs[i];
    if (FindField(def.Name()) != nullptr) continue;
    FAddingUnnamedYet = true;
    TField* field = nullptr;
    TryFinally([&] { field = def.CreateField(*this); }, [&] { FAddingUnnamedYet = false; });
    if (field != nullptr) field->SetDefaultField(true);
  }
}

void TDataSet::CreateDefaultFields() {
  // When fields can be deferred, only the flags are set; SetState makes them on entering a state
  // other than browse or inactive.
  if (DefaultFieldsToDefer()) {
    FDeferFieldsAtOpen = false;
    FFieldsDeferred = true;
    return;
  }
  CreateFields();
}

void TDataSet::MakeDeferredFields() {
  // Cleared first: making the fields looks for each by name.
  FFieldsDeferred = false;
  FMakingDeferredFields = true;
  try {
    MadeFieldDefs();
    CreateFields();
    BindFields(true);
  } catch (...) {
    // None or all: the next reader tries again.
    DestroyFields();
    FMakingDeferredFields = false;
    FFieldsDeferred = true;
    throw;
  }
  FMakingDeferredFields = false;
}

void TDataSet::MakeDeferredFieldDefs() {
  // Cleared first: the filling reads and changes the definitions.
  FFieldDefsDeferred = false;
  try {
    FillDeferredFieldDefs();
  } catch (...) {
    FFieldDefsDeferred = true;
    throw;
  }
}

// Unbinding zeroes the data fields' numbers. Binding gives each calculated field an offset of its
// size plus one byte, so sizes 4 and 8 give offsets 0 and 5. Each data field gets its definition's
// number after a type check.
void TDataSet::BindFields(bool binding) {
  FCalcFieldsSize = 0;
  // Each field's definition by name, the first of each name as FindDef
  // gives it: found one by one, a wide table would bind in the square of
  // its width. A few definitions are searched faster than names are hashed.
  constexpr int32_t MostDefsSearchedInOrder = 8;
  const bool indexed = binding && FFieldDefs.Count() > MostDefsSearchedInOrder;
  auto defName = [this](int32_t i) { return std::u16string_view(FFieldDefs[i].Name()); };
  TNameIndex<char16_t, decltype(defName)> defIndexes(defName, indexed ? size_t(FFieldDefs.Count()) : 0);
  if (indexed)
    for (int32_t i = 0; i < FFieldDefs.Count(); ++i) defIndexes.Add(i);
  for (TField* field : FFields) {
    if (!binding) {
      if (!field->InCalcArea()) field->SetFieldNo(0);
      continue;
    }
    if (field->InCalcArea()) {
      field->SetFieldNo(-1);
      field->SetOffset(FCalcFieldsSize);
      FCalcFieldsSize += field->DataSize() + 1;
      continue;
    }
    const int32_t index = indexed ? defIndexes.Find(field->FieldName()) : FFieldDefs.IndexOf(field->FieldName());
    if (index < 0) DatabaseErrorFmt("Field '%s' not found", {NameForMessage(field->DisplayName())}, this);
    const TFieldDef* def = &FFieldDefs[index];
    if (TypeGroup(def->DataType()) != TypeGroup(field->DataType()))
      DatabaseErrorFmt("Type mismatch for field '%s', expecting: %s actual: %s",
                       {NameForMessage(field->DisplayName()), FieldTypeName(field->DataType()),
                        FieldTypeName(def->DataType())},
                       this);
    field->SetFieldNo(def->FieldNoAt(index));
  }
}

void TDataSet::DestroyFields() {
  // Last first, as an owner frees its members: each is then found at the
  // end of its owner's list and of FFields, so a wide table closes in time
  // linear in its width. By index, with no copy of the list: freeing a
  // field takes it out of FFields, and a field's owner may free others.
  for (size_t i = FFields.size(); i > 0; --i) {
    if (i > FFields.size()) continue;
    TField* field = FFields[i - 1];
    // Only default fields made by CreateFields are freed; fields the program set up remain.
    if (field->DefaultField() && field->Owner() != nullptr) field->Owner()->DestroyComponent(field);
  }
}

// Does nothing when there are no calculated fields.
void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (FCalcFieldsSize <= 0) return;
  TDataSetState saved = SetTempState(dsCalcFields);
  TryFinally([&] { CalculateFields(buffer); }, [&] { RestoreState(saved); });
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  FCalcBuffer = buffer;
  // dsInternalCalc skips the clearing and the lookups and runs only OnCalcFields.
  if (FState != dsInternalCalc) {
    ClearCalcFields(buffer);
    CalculateLookupFields();
  }
  Fire(OnCalcFields);
}

// Each lookup field whose lookup dataset is open takes the result for its key values; a null
// result leaves the field as cleared.
void TDataSet::CalculateLookupFields() {
  for (TField* field : FFields) {
    if (!field->Lookup() || field->LookupDataSet() == nullptr || !field->LookupDataSet()->Active()) continue;
    Variant value = field->LookupDataSet()->Lookup(field->LookupKeyFields, FieldValues(field->KeyFields),
                                                   field->LookupResultField);
    if (!value.IsNull()) field->SetValue(value);
  }
}

// Without a handler every record is accepted. A handler's exception is handled here, not passed
// on, and accept stays as the handler left it.
bool TDataSet::FilterRecordWithHandler(TRecordBuffer buffer) {
  if (!FOnFilterRecord) return true;
  bool accept = true;
  TDataSetState saved = SetTempState(dsFilter);
  TRecordBuffer savedFilterBuffer = FFilterBuffer;
  FFilterBuffer = buffer;
  TryFinally(
      [&] {
        try {
          FOnFilterRecord(*this, accept);
        } catch (...) {
          InternalHandleException();
        }
      },
      [&] {
        FFilterBuffer = savedFilterBuffer;
        RestoreState(saved);
      });
  return accept;
}

// Field data.

void TDataSet::PlaceField(TField& field, const TFieldPlace& place, uint64_t stamp) {
  // FieldPlacedUnder tells whether a field's placement was made under a given stamp.
  field.FPlace = place;
  field.FPlaceStamp = stamp;
}

bool TDataSet::FieldPlacedUnder(const TField& field, uint64_t stamp) { return field.FPlaceStamp == stamp; }

bool TDataSet::GetFieldData(TField* field, void* buffer) {
  (void)field;
  (void)buffer;
  return false;
}

// A non-native request reads into a scratch buffer of at least 16 bytes, then converts into the
// caller's buffer.
bool TDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  if (nativeFormat || buffer == nullptr) return GetFieldData(field, buffer);
  std::vector<uint8_t> native(ConversionBufferSize(field));
  if (!GetFieldData(field, native.data())) return false;
  DataConvert(field, native.data(), buffer, false);
  return true;
}

void TDataSet::SetFieldData(TField* field, const void* buffer) {
  (void)buffer;
  DatabaseErrorFmt("Field '%s' cannot be modified", {NameForMessage(field->DisplayName())}, this);
}

// The opposite way: converts to native form first, then writes.
void TDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  if (nativeFormat || buffer == nullptr) return SetFieldData(field, buffer);
  std::vector<uint8_t> native(ConversionBufferSize(field));
  DataConvert(field, buffer, native.data(), true);
  SetFieldData(field, native.data());
}

bool TDataSet::SetIntegerDirectly(TField&, int32_t) { return false; }

// Only dates and times differ between the two forms; other types are copied by DataSize.
void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  switch (field->DataType()) {
    case ftDate: case ftTime: case ftDateTime:
      ConvertDateTimeBuffer(field->DataType(), source, dest, toNative);
      break;
    default:
      std::memcpy(dest, source, size_t(field->DataSize()));
      break;
  }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  (void)mode;
  DatabaseErrorFmt("Field '%s' has no BLOB stream", {NameForMessage(field->DisplayName())}, this);
}

bool TDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  (void)buffer;
  return false;
}

// Filters.

void TDataSet::SetFilterText(const std::u16string& value) { FFilterText = value; }
void TDataSet::SetFiltered(bool value) { FFiltered = value; }
void TDataSet::SetFilterOptions(TFilterOptions value) { FFilterOptions = value; }
void TDataSet::SetOnFilterRecord(const TFilterRecordEvent& value) { FOnFilterRecord = value; }

// Provider interface.

int32_t TDataSet::PSExecuteStatement(const std::u16string& sql, TParams* params) {
  (void)sql;
  (void)params;
  DatabaseError("SQL not supported", this);
}

void TDataSet::PSExecute() { DatabaseError("Execute not supported", this); }

bool TDataSet::PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta) {
  (void)updateKind;
  (void)delta;
  return false;
}

// Wraps the message and passes along the previous error's ErrorCode, or 0 without one.
std::unique_ptr<EUpdateError> TDataSet::PSGetUpdateException(const std::exception& e, EUpdateError* prev) {
  return std::make_unique<EUpdateError>(e.what(), 0, prev != nullptr ? prev->ErrorCode : 0);
}

std::u16string TDataSet::PSGetKeyFields() { return std::u16string(); }

std::unique_ptr<TIndexDefs> TDataSet::PSGetIndexDefs(TIndexOptions indexTypes) {
  (void)indexTypes;
  return nullptr;
}
