// TZIXDataSet: field values, calculated fields, BLOB streams, filters,
// searching and the services of the SQL processor.
#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "engine/dataset/ZIXCursorHolds.h"
#include "engine/dataset/ZIXDataSet.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/db/Application.h"
#include "platform/db/BlobField.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"

namespace {


// Milliseconds in a day; the framework's date-time buffer counts them from
// the day before 0001-01-01, the engine's day number counts that day as 0.
constexpr double MillisecondsPerDay = 86400000.0;

bool IsWideTextType(TFieldType type) { return type == ftWideString || type == ftFixedWideChar; }
bool IsTextType(TFieldType type) {
  return type == ftString || type == ftFixedChar || type == ftGuid || IsWideTextType(type);
}

// Copies a zero-terminated text into size bytes and zero-fills the rest,
// so that two buffers holding one text are equal byte for byte; the last
// character place always stays zero.
void CopyText(uint8_t* dest, const void* source, int32_t size, bool wide) {
  std::memset(dest, 0, size_t(size));
  const auto* from = static_cast<const uint8_t*>(source);
  int32_t unit = wide ? 2 : 1;
  for (int32_t at = 0; at + unit <= size - unit; at += unit) {
    if (from[at] == 0 && (!wide || from[at + 1] == 0)) return;
    std::memcpy(dest + at, from + at, size_t(unit));
  }
}

// The framework's 16-byte timestamp and the engine's {day, milliseconds},
// part by part, so that no millisecond is lost to a floating-point day.
TZIXDateTime SQLTimeStampToZIXDateTime(const TSQLTimeStamp& value) {
  if (value.Year <= 0 || value.Hour > 23 || value.Minute > 59 || value.Second > 59 || value.Fractions > 999)
    throw EConvertError("Invalid SQL timestamp");
  TZIXDateTime result;
  result.Date = DateToZIXDate(EncodeDate(uint16_t(value.Year), value.Month, value.Day));
  result.Time = int32_t(((value.Hour * 60 + value.Minute) * 60 + value.Second) * 1000 + int32_t(value.Fractions));
  return result;
}

TSQLTimeStamp ZIXDateTimeToSQLTimeStamp(const TZIXDateTime& value) {
  TSQLTimeStamp result;
  uint16_t year = 0;
  DecodeDate(ZIXDateToDate(value.Date), year, result.Month, result.Day);
  result.Year = int16_t(year);
  int32_t time = value.Time;
  result.Fractions = uint32_t(time % 1000);
  time /= 1000;
  result.Second = uint16_t(time % 60);
  time /= 60;
  result.Minute = uint16_t(time % 60);
  result.Hour = uint16_t(time / 60);
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Field values

// Dates and times travel between the framework's buffer and the engine's
// as whole numbers: a day number (both count 0001-01-01 as day 1),
// milliseconds since midnight, and for a date-time the framework's
// milliseconds from the day before 0001-01-01 against the engine's {day,
// milliseconds}. Whole numbers keep every millisecond on both sides of
// 1899-12-30, where a day-count date-time would round.
void TZIXDataSet::ConvertToEngineForm(TFieldType type, void* buffer) const {
  if (type != ftDateTime) return;  // day numbers and milliseconds are the same numbers
  double milliseconds = LoadValue<double>(buffer);
  if (!(milliseconds >= MillisecondsPerDay && milliseconds < 3652060.0 * MillisecondsPerDay))
    throw EConvertError("Invalid date-time value");
  TZIXDateTime value;
  value.Date = int32_t(milliseconds / MillisecondsPerDay);
  value.Time = int32_t(milliseconds - double(value.Date) * MillisecondsPerDay);
  StoreValue(buffer, value);
}

void TZIXDataSet::ConvertToFrameworkForm(TFieldType type, void* buffer) const {
  if (type != ftDateTime) return;
  auto value = LoadValue<TZIXDateTime>(buffer);
  StoreValue(buffer, double(value.Date) * MillisecondsPerDay + double(value.Time));
}

bool TZIXDataSet::GetFieldData(TField* field, void* buffer) {
  if (!Active()) return false;
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) return false;
  if (field->InCalcArea()) {
    const uint8_t* at = CalcFieldAt(record, field);
    if (at[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, at + 1, size_t(field->DataSize()));
    return true;
  }
  TZIXCursor& cursor = FHandle != nullptr ? *FHandle : Cursor(ZIXErrNoCursorGetFieldData);
  int32_t fieldNo = field->FieldNo() - 1;
  const TFieldRead* read = FieldRead(cursor, fieldNo);
  if (read == nullptr) return cursor.GetFieldData(fieldNo, buffer, record);  // raises
  // A result's fields are mostly all read, one after the other: placed
  // with the first, the others' first reads take the short way too. A
  // field is placed once a layout, so the others are placed once too.
  if (State() == dsBrowse && !FieldPlacedUnder(*field, cursor.FFieldsStamp) &&
      PlaceFieldIfAsIs(*field, *read, cursor.FFieldsStamp))
    PlaceOtherFields(cursor, *field);
  if (buffer == nullptr || read->EngineSize <= field->DataSize()) {
    if (!::GetFieldData(read->Place, buffer, record)) return false;
  } else {
    // The engine's value is longer than the framework's buffer (a BYTES
    // field keeps a byte more): it is read whole and cut.
    std::vector<uint8_t> whole(size_t(read->EngineSize), 0);
    if (!::GetFieldData(read->Place, whole.data(), record)) return false;
    std::memcpy(buffer, whole.data(), size_t(field->DataSize()));
  }
  if (buffer != nullptr) ConvertToFrameworkForm(field->DataType(), buffer);
  return true;
}

// A field whose framework form is the record's bytes (no conversion, no
// cut, not a date-time) may read them without this dataset from now on.
bool TZIXDataSet::PlaceFieldIfAsIs(TField& field, const TFieldRead& read, uint64_t stamp) {
  const TZIXFieldPlace& place = read.Place;
  if (stamp == 0 || !place.SameBytes || read.EngineSize > field.DataSize() || field.DataType() == ftDateTime ||
      place.MemoryDataSize > field.DataSize())
    return false;
  TFieldPlace at;
  at.NullByte = place.FieldNo / 8;
  at.NullMask = uint8_t(1u << (place.FieldNo % 8));
  at.NullWhen = at.NullMask;  // a set flag is NULL
  at.Offset = place.MemoryOffset;
  at.Size = place.MemoryDataSize;
  PlaceField(field, at, stamp);
  return true;
}

void TZIXDataSet::PlaceOtherFields(TZIXCursor& cursor, const TField& placed) {
  // Fields left to their first reader are not made here.
  if (FieldsDeferred()) return;
  for (TField* field : FieldList()) {
    if (field == &placed || field->InCalcArea() || FieldPlacedUnder(*field, cursor.FFieldsStamp)) continue;
    if (const TFieldRead* read = FieldRead(cursor, field->FieldNo() - 1))
      PlaceFieldIfAsIs(*field, *read, cursor.FFieldsStamp);
  }
}

const TZIXDataSet::TFieldRead* TZIXDataSet::FieldReadAfterLayout(TZIXCursor& cursor, int32_t fieldNo) {
  if (cursor.FFieldsStamp == 0 || cursor.FFieldsStamp != FFieldReadsStamp) {
    FFieldReads.clear();
    FFieldReadsStamp = 0;
    if (!cursor.FVisibleFieldDefs || !cursor.FFieldDefs) return nullptr;
    const TZIXFieldDefs& visible = *cursor.FVisibleFieldDefs;
    const TZIXFieldDefs& physical = *cursor.FFieldDefs;
    FFieldReads.resize(size_t(visible.GetCount()));
    for (int32_t visibleNo = 0; visibleNo < visible.GetCount(); ++visibleNo) {
      TFieldRead& read = FFieldReads[size_t(visibleNo)];
      int32_t physicalNo = visible.GetDef(visibleNo)->FFieldNoReference;
      read.Known = physicalNo >= 0 && physicalNo < physical.GetCount();
      if (read.Known) read.Place = FieldPlaceOf(physicalNo, physical);
      read.EngineSize = EngineFieldBufferSize(cursor, visibleNo);
    }
    FFieldReadsStamp = cursor.FFieldsStamp;
  }
  if (fieldNo < 0 || size_t(fieldNo) >= FFieldReads.size() || !FFieldReads[size_t(fieldNo)].Known) return nullptr;
  return &FFieldReads[size_t(fieldNo)];
}

int32_t TZIXDataSet::EngineFieldBufferSize(const TZIXCursor& cursor, int32_t fieldNo) const {
  if (fieldNo < 0 || fieldNo >= cursor.FVisibleFieldDefs->GetCount()) return 0;
  const TZIXFieldDef& def = *cursor.FVisibleFieldDefs->GetDef(fieldNo);
  switch (def.FAdvancedFieldType) {
    case aftShortint: return 2;
    case aftCardinal: case aftSingle: case aftExtended: return 8;
    default: return IsBLOBFieldType(def.FAdvancedFieldType) ? 0 : def.FMemoryDataSize;
  }
}

void TZIXDataSet::SetFieldData(TField* field, const void* buffer) {
  if (!IsWriteState(State()) && State() != dsNewValue)
    throw EZIXException(ZIXErrNotInEditMode, "Dataset not in edit or insert mode");
  if (State() == dsSetKey && (field->FieldNo() < 0 || (FIndexFieldCount > 0 && !GetIsIndexField(field))))
    throw EZIXException(ZIXErrFieldNotInIndex, "Field %s is not in the current index",
                        {WideToAnsi(field->DisplayName())});
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) throw EZIXException(ZIXErrNoCursorSetFieldData, NilPointer);
  if (field->InCalcArea()) {
    SetCalcFieldData(field, buffer, record);
  } else {
    TZIXCursor& cursor = Cursor(ZIXErrNoCursorSetFieldData);
    field->Validate(buffer);
    // The engine's form is made in a copy, the caller's buffer stays as it
    // was; a copy of the engine's length also when the engine reads more
    // than the framework gives (a BYTES field keeps a byte more).
    int32_t fieldNo = field->FieldNo() - 1;
    // The field's place as the reads keep it spares a look-up of its
    // definitions per value; a cursor without field stamps goes its way.
    const TFieldRead* read = cursor.FFieldsStamp != 0 ? FieldRead(cursor, fieldNo) : nullptr;
    const void* value = buffer;
    std::vector<uint8_t> copy;
    if (buffer != nullptr) {
      int32_t engineSize = read != nullptr ? read->EngineSize : EngineFieldBufferSize(cursor, fieldNo);
      if (field->DataType() == ftDateTime || engineSize > field->DataSize()) {
        copy.assign(size_t(std::max(engineSize, field->DataSize())), 0);
        std::memcpy(copy.data(), buffer, size_t(field->DataSize()));
        ConvertToEngineForm(field->DataType(), copy.data());
        value = copy.data();
      }
    }
    if (read != nullptr)
      SetFieldDataAt(read->Place, value, record);
    else
      cursor.SetFieldData(fieldNo, value, record);
  }
  if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
    DataEvent(deFieldChange, FieldInfo(field));
}

bool TZIXDataSet::SetIntegerDirectly(TField& field, int32_t value) {
  const std::optional<TDirectInteger> direct = DirectIntegerOf(field);
  return direct && SetIntegerAt(*direct, value);
}

std::optional<TZIXDataSet::TDirectInteger> TZIXDataSet::DirectIntegerOf(TField& field) {
  // What SetAsInteger, SetData and SetFieldData would do for such a field,
  // less their conversions: no range of its own narrower than the value's
  // type, not read-only, four bytes of an INTEGER column in the record.
  if (typeid(field) != typeid(TIntegerField)) return std::nullopt;
  const auto& integerField = static_cast<const TIntegerField&>(field);
  if (integerField.MinValue != 0 || integerField.MaxValue != 0 || field.ReadOnly() ||
      field.FieldKind() != fkData || FHandle == nullptr || FHandle->FFieldsStamp == 0)
    return std::nullopt;
  const TFieldRead* read = FieldRead(*FHandle, field.FieldNo() - 1);
  if (read == nullptr || read->Place.AdvancedFieldType != aftInteger || read->Place.MemoryDataSize != 4 ||
      read->EngineSize != 4)
    return std::nullopt;
  return TDirectInteger{&field, read->Place.FieldNo, read->Place.MemoryOffset, FHandle->FFieldsStamp};
}

bool TZIXDataSet::SetIntegerAt(const TDirectInteger& direct, int32_t value) {
  // Only into a record being edited or inserted, and only while the place
  // found is still the field's.
  if ((State() != dsEdit && State() != dsInsert) || FHandle == nullptr ||
      FHandle->FFieldsStamp != direct.FieldsStamp)
    return false;
  TRecordBuffer record = GetActiveRecordBuffer();
  if (record == nullptr) return false;
  uint8_t bytes[4];
  StoreValue(bytes, value);
  direct.Field->Validate(bytes);
  SetNullFlag(false, direct.FieldNo, record);
  std::memcpy(record + direct.MemoryOffset, bytes, sizeof bytes);
  DataEvent(deFieldChange, FieldInfo(direct.Field));
  return true;
}

// A calculated or lookup field: its has-value byte, then its value in the
// framework's form, in place (a wide text's characters too).
void TZIXDataSet::SetCalcFieldData(TField* field, const void* buffer, TRecordBuffer record) {
  uint8_t* at = CalcFieldAt(record, field);
  if (buffer == nullptr) {
    at[0] = 0;
    return;
  }
  at[0] = 1;
  if (IsTextType(field->DataType()))
    CopyText(at + 1, buffer, field->DataSize(), IsWideTextType(field->DataType()));
  else
    std::memcpy(at + 1, buffer, size_t(field->DataSize()));
}

void TZIXDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  switch (field->DataType()) {
    case ftDate:
      if (toNative)
        StoreValue(dest, DateToZIXDate(LoadValue<double>(source)));
      else
        StoreValue(dest, double(ZIXDateToDate(LoadValue<int32_t>(source))));
      return;
    case ftTime:
      if (toNative)
        StoreValue(dest, TimeToZIXTime(LoadValue<double>(source)));
      else
        StoreValue(dest, double(ZIXTimeToTime(LoadValue<int32_t>(source))));
      return;
    case ftTimeStamp:
      if (toNative)
        StoreValue(dest, SQLTimeStampToZIXDateTime(LoadValue<TSQLTimeStamp>(source)));
      else
        StoreValue(dest, ZIXDateTimeToSQLTimeStamp(LoadValue<TZIXDateTime>(source)));
      return;
    default:
      TDataSet::DataConvert(field, source, dest, toNative);
  }
}

// ---------------------------------------------------------------------------
// BLOB streams

std::unique_ptr<TStream> TZIXDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  if (mode != bmRead && FReadOnly) throw EZIXException(ZIXErrBlobReadOnly, "Dataset is in read only mode");
  auto stream = std::make_unique<TZIXBLOBStream>(field, mode);
  // No engine stream: the record may have changed or gone under another
  // session; re-reading shows what is there now. Only in browse state: a
  // refresh would post or cancel a record being edited.
  if (!stream->HasEngineStream() && !FIsRefreshing && State() == dsBrowse) {
    FIsRefreshing = true;
    try {
      Refresh();
    } catch (...) {
      FIsRefreshing = false;
      throw;
    }
    FIsRefreshing = false;
  }
  return stream;
}

TZIXStream* TZIXDataSet::InternalCreateBlobStream(TField* field, TBlobStreamMode mode) {
  TZIXCursor& cursor = Cursor(ZIXErrNoCursorBlob);
  bool editing = State() == dsEdit || State() == dsInsert;
  if (mode != bmRead && !editing) throw EZIXException(ZIXErrBlobNotInEditMode, "Dataset not in edit or insert mode");
  TZIXBLOBOpenMode openMode = mode == bmRead ? bomRead : mode == bmWrite ? bomWrite : bomReadWrite;
  int32_t fieldNo = field->FieldNo() - 1;
  TRecordBuffer active = GetActiveRecordBuffer();
  TZIXCurrentBufferHold current(cursor, active);
  if (active == nullptr) return cursor.InternalCreateBlobStream(true, false, fieldNo, openMode, false);
  TZIXPositionHold position(cursor);
  cursor.CurrentRecordID = LoadValue<TZIXPageItemID>(RecordIDAt(active));
  return cursor.InternalCreateBlobStream(State() == dsInsert, State() == dsEdit, fieldNo, openMode,
                                         State() == dsBrowse);
}

void TZIXDataSet::CloseBlob(TField* field) {
  TZIXCursor& cursor = Cursor(ZIXErrNoCursorBlob);
  TZIXCurrentBufferHold current(cursor, GetActiveRecordBuffer());
  cursor.InternalCloseBLOB(field->FieldNo() - 1);
}

// ---------------------------------------------------------------------------
// Filters

void TZIXDataSet::CheckBrowseModeIfActive() {
  if (Active()) CheckBrowseMode();
}

void TZIXDataSet::SetFilterText(const std::u16string& value) { SetFilterData(value, FilterOptions()); }
void TZIXDataSet::SetFilterOptions(TFilterOptions value) { SetFilterData(Filter(), value); }

void TZIXDataSet::SetFilterData(const std::u16string& text, TFilterOptions options) {
  CheckBrowseModeIfActive();
  TDataSet::SetFilterText(text);
  TDataSet::SetFilterOptions(options);
  if (!Active() || !Filtered()) return;
  ActivateFilters();
  First();
}

void TZIXDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  Cursor(10267);
  CheckBrowseMode();
  if (Filtered() != value) {
    TDataSet::SetFiltered(value);
    if (value)
      ActivateFilters();
    else
      DeactivateFilters();
  }
  if (value)
    First();
  else
    Refresh();
}

void TZIXDataSet::SetOnFilterRecord(const TFilterRecordEvent& value) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(value);
    return;
  }
  Cursor(10275);
  CheckBrowseMode();
  bool assignmentChanges = bool(OnFilterRecord()) != bool(value);
  // Stored first: the filters connect the cursor to the handler there is.
  TDataSet::SetOnFilterRecord(value);
  if (assignmentChanges) {
    if (Filtered())
      ActivateFilters();
    else
      DeactivateFilters();
  }
  if (Filtered()) First();
}

void TZIXDataSet::ActivateFilters() {
  TZIXCursor& cursor = Cursor(10269);
  if (!Filter().empty())
    cursor.ActivateFilters(Filter(), (FilterOptions() & foCaseInsensitive) != 0,
                           (FilterOptions() & foNoPartialCompare) == 0);
  else
    cursor.DeactivateFilters();
  ConnectFilterRecord();
}

void TZIXDataSet::DeactivateFilters() {
  TZIXCursor& cursor = Cursor(10270);
  cursor.DeactivateFilters();
  // Records the handler hid must show again.
  cursor.DisableRecordBitmap();
}

void TZIXDataSet::ConnectFilterRecord() {
  // The view changes with the handler: the bitmap is built again.
  FHandle->DisableRecordBitmap();
  if (!OnFilterRecord()) {
    FHandle->FilterRecord = nullptr;
    return;
  }
  FHandle->FilterRecord = [](TDataSet* dataSet, bool& accept) {
    auto* self = static_cast<TZIXDataSet*>(dataSet);
    accept = self->InternalFilterRecord(self->FHandle->FCurrentRecordBuffer);
  };
}

bool TZIXDataSet::InternalFilterRecord(TRecordBuffer buffer) {
  // FindRecord applies the handler also to an unfiltered dataset.
  if (!OnFilterRecord() || !(Filtered() || FFinding)) return true;
  return FilterRecordWithHandler(buffer);
}

// ---------------------------------------------------------------------------
// Searching

bool TZIXDataSet::FindRecord(bool restart, bool goForward) {
  TZIXCursor& cursor = Cursor(10268);
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  SetFound(false);
  UpdateCursorPos();
  CursorPosChanged();
  bool searchFilters = !Filtered();
  TGetResult result = grError;
  {
    if (searchFilters) {
      FFinding = true;
      ActivateFilters();
    }
    auto finish = [&] {
      if (!searchFilters) return;
      FFinding = false;
      DeactivateFilters();
    };
    try {
      TZIXScratchBuffer scratch(cursor);
      if (goForward) {
        if (restart) InternalFirst();
        result = GetRecord(scratch.Get(), gmNext, false);
      } else {
        if (restart) InternalLast();
        result = GetRecord(scratch.Get(), gmPrior, false);
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
  }
  if (result != grOK) return false;
  Resync(rmExact | rmCenter);
  SetFound(true);
  if (AfterScroll) AfterScroll(*this);
  return true;
}

bool TZIXDataSet::LocateRecord(const std::u16string& keyFields, const Variant& keyValues, TLocateOptions options) {
  if (FHandle == nullptr) throw EZIXException(ZIXErrLocateClosed, "Cannot perform LOCATE on a closed dataset");
  TZIXCursor& cursor = *FHandle;
  CheckBrowseMode();
  CursorPosChanged();
  TRecordBuffer temp = TempBuffer();
  TDataSetState saved = SetTempState(dsFilter);
  TRecordBuffer savedFilterBuffer = FilterBuffer();
  SetFilterBuffer(temp);
  bool found = false;
  try {
    TZIXCurrentBufferHold current(cursor, temp);
    found = cursor.Locate(WideToAnsi(keyFields), keyValues, (options & loCaseInsensitive) != 0,
                          (options & loPartialKey) != 0);
    if (found) {
      StoreValue(RecordIDAt(temp), cursor.CurrentRecordID);
      temp[cursor.FBookmarkOffset + ZIXRecordIDSize] = uint8_t(bfCurrent);
    }
  } catch (...) {
    SetFilterBuffer(savedFilterBuffer);
    RestoreState(saved);
    throw;
  }
  SetFilterBuffer(savedFilterBuffer);
  RestoreState(saved);
  return found;
}

// ---------------------------------------------------------------------------
// Services for the SQL processor

TField* TZIXDataSet::FieldForSQLFieldNo(int32_t fieldNo, bool directAccess) const {
  int32_t position = fieldNo;
  if (directAccess) {
    const TZIXFieldDefs& visible = *FHandle->FVisibleFieldDefs;
    for (int32_t i = 0; i < visible.GetCount(); ++i)
      if (visible.GetDef(i)->FFieldNoReference == fieldNo) {
        position = i;
        break;
      }
  }
  return FieldByNumber(position + 1);
}

void TZIXDataSet::ReadBlobIntoValue(TField* field, TZIXVariant& value, TZIXBaseFieldType baseType) {
  value.Clear(baseType);
  TZIXBLOBStream stream(field, bmRead);
  int64_t size = stream.Size();
  if (size <= 0) return;
  if (size > INT32_MAX) throw EZIXException(10315, "BLOB too large for a value");
  ZIXMemoryBlock block(size);
  stream.SetPosition(0);
  if (stream.Read(block.Data(), size) != size) throw EZIXException(10315, "Error reading BLOB data");
  value.SetData(block.Data(), int32_t(size), baseType, true);
}

void TZIXDataSet::GetFieldValue(TZIXVariant& value, int32_t fieldNo, bool directAccess) {
  TZIXCursor& cursor = Cursor(10315);
  const TZIXFieldDefs& defs = directAccess ? *cursor.FFieldDefs : *cursor.FVisibleFieldDefs;
  TZIXCurrentBufferHold current(cursor, GetActiveRecordBuffer());
  if (fieldNo >= 0 && fieldNo < defs.GetCount() && IsBLOBFieldType(defs.GetDef(fieldNo)->FBaseFieldType)) {
    TField* field = FieldForSQLFieldNo(fieldNo, directAccess);
    if (field != nullptr) return ReadBlobIntoValue(field, value, defs.GetDef(fieldNo)->FBaseFieldType);
  }
  cursor.GetFieldValue(value, fieldNo, directAccess);
}

void TZIXDataSet::WriteBlobValue(TField* field, const TZIXVariant& value, TZIXBaseFieldType fieldType) {
  // A text value holds a terminating zero after its characters, which is
  // no part of the text: a memo keeps the characters alone, in its own
  // width, so that a value copied into a memo (a column named twice, a
  // copy of a copy) reads back as it was. Other values keep their bytes.
  const bool text = value.IsStringDataType() || value.DataType() == bftClob || value.DataType() == bftWideClob;
  TZIXVariant converted;
  const TZIXVariant* written = &value;
  if (text && (fieldType == bftClob || fieldType == bftWideClob) && value.DataType() != fieldType) {
    converted.Assign(value, false);
    converted.Cast(fieldType == bftWideClob ? bftWideVarchar : bftVarchar);
    written = &converted;
  }
  int64_t size = written->DataSize();
  if (written->IsStringDataType())
    size = int64_t(written->StrLen()) * (written->IsWideStringDataType() ? 2 : 1);
  TZIXBLOBStream stream(field, bmWrite);
  if (size > 0 && stream.Write(written->pData(), size) != size) throw EZIXException(10316, "Error writing BLOB data");
}

void TZIXDataSet::SetFieldValue(const TZIXVariant& value, int32_t fieldNo, bool directAccess) {
  TZIXCursor& cursor = Cursor(10316);
  TField* field = FieldForSQLFieldNo(fieldNo, directAccess);
  if (field != nullptr && field->IsBlob() && !value.IsNull()) {
    const TZIXFieldDefs& defs = directAccess ? *cursor.FFieldDefs : *cursor.FVisibleFieldDefs;
    WriteBlobValue(field, value, defs.GetDef(fieldNo)->FBaseFieldType);
    return;
  }
  TZIXCurrentBufferHold current(cursor, GetActiveRecordBuffer());
  cursor.SetFieldValue(value, fieldNo, directAccess);
}

void TZIXDataSet::CopyFieldValue(int32_t srcFieldNo, bool useDirectFieldAccess, int32_t destFieldNo,
                                 TZIXDataSet* destDataset) {
  TZIXCursor& cursor = Cursor(10500);
  if (destDataset == nullptr) throw EZIXException(10503, NilPointer);
  TZIXCursor& destCursor = destDataset->Cursor(10504);
  // A BLOB's bytes go from field to field only between BLOBs of one type;
  // a memo into a text, a text into a memo or a memo into one of the other
  // width goes through its value, which the fields' streams read and write.
  const TZIXFieldDefs& sourceDefs = useDirectFieldAccess ? *cursor.FFieldDefs : *cursor.FVisibleFieldDefs;
  if (srcFieldNo >= 0 && srcFieldNo < sourceDefs.GetCount() && destCursor.FVisibleFieldDefs &&
      destFieldNo >= 0 && destFieldNo < destCursor.FVisibleFieldDefs->GetCount()) {
    const TZIXBaseFieldType from = sourceDefs.GetDef(srcFieldNo)->FBaseFieldType;
    const TZIXBaseFieldType to = destCursor.FVisibleFieldDefs->GetDef(destFieldNo)->FBaseFieldType;
    if ((IsBLOBFieldType(from) || IsBLOBFieldType(to)) && from != to) {
      TZIXVariant value;
      GetFieldValue(value, srcFieldNo, useDirectFieldAccess);
      // A text field's value fills the field's buffer: only its characters,
      // up to the terminating zero, go into a memo.
      if (!value.IsNull() && value.IsWideStringDataType())
        value.SetAsWideString(std::u16string(value.AsWideString().c_str()));
      else if (!value.IsNull() && value.IsStringDataType())
        value.SetAsAnsiString(std::string(value.AsAnsiString().c_str()));
      destDataset->SetFieldValue(value, destFieldNo, false);
      return;
    }
  }
  TZIXCurrentBufferHold current(cursor, GetActiveRecordBuffer());
  TZIXCurrentBufferHold destCurrent(destCursor, destDataset->GetActiveRecordBuffer());
  cursor.CopyFieldValue(srcFieldNo, useDirectFieldAccess, destFieldNo, destCursor);
}

void TZIXDataSet::SetSQLFilter(TZIXExpression* filterExpr, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  Cursor(10300).SetSQLFilter(filterExpr, parentQueryAO, parentCursor);
}

bool TZIXDataSet::IsDistinctApplied() const { return Cursor(10326).IsDistinctApplied(); }

namespace {

// Whether the cursor's ApplyProjection with these lists would leave its
// visible fields as they are: every physical field, in order, under its own
// name, and that is what the cursor shows now.
// Whether no two of the definitions' names are the same name (ASCII case
// ignored, as SameName). Sorted, not searched name by name: a wide table
// would cost the square of its width.
bool NamesUnique(const TZIXFieldDefs& defs) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  std::vector<std::string_view> names;
  names.reserve(size_t(defs.GetCount()));
  for (int32_t i = 0; i < defs.GetCount(); ++i) names.push_back(defs.GetDef(i)->FName);
  std::sort(names.begin(), names.end(), [&](std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [&](char x, char y) { return upper(x) < upper(y); });
  });
  return std::adjacent_find(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
           return SameName(a, b);
         }) == names.end();
}

bool ProjectionShowsAsIs(const TZIXCursor& cursor, const std::vector<std::string>& fieldNamesList,
                         const std::vector<std::string>& aliasList) {
  const TZIXFieldDefs* physicalDefs = cursor.FFieldDefs.get();
  const TZIXFieldDefs* visibleDefs = cursor.FVisibleFieldDefs.get();
  if (physicalDefs == nullptr || visibleDefs == nullptr || fieldNamesList.size() != aliasList.size()) return false;
  const int32_t count = physicalDefs->GetCount();
  if (count == 0 || size_t(count) != fieldNamesList.size() || visibleDefs->GetCount() != count) return false;
  // With unique names, a name finds its field's place exactly when it is
  // that field's name. A few names are searched faster than sorted.
  constexpr int32_t MostNamesSearched = 8;
  const bool unique = count > MostNamesSearched && NamesUnique(*physicalDefs);
  auto findsPlace = [&](int32_t fieldNo, const std::string& name) {
    return unique ? SameName(physicalDefs->GetDef(fieldNo)->FName, name)
                  : physicalDefs->GetDefNumberByName(name) == fieldNo;
  };
  for (int32_t fieldNo = 0; fieldNo < count; ++fieldNo) {
    const TZIXFieldDef& physical = *physicalDefs->GetDef(fieldNo);
    const TZIXFieldDef& visible = *visibleDefs->GetDef(fieldNo);
    const std::string& alias = aliasList[size_t(fieldNo)];
    // The physical names are unique, so an alias equal to its field's name
    // never takes a suffix. The alias is compared as CutName would store
    // it, without the copy.
    if (visible.FFieldNoReference != fieldNo || visible.FName != physical.FName ||
        !findsPlace(fieldNo, fieldNamesList[size_t(fieldNo)]) ||
        (!alias.empty() && std::string_view(alias).substr(0, ZIXMaxNameLength) != physical.FName))
      return false;
  }
  return true;
}

}  // namespace

void TZIXDataSet::ApplyProjection(const std::vector<std::string>& fieldNamesList,
                                  const std::vector<std::string>& aliasList) {
  TZIXCursor& cursor = Cursor(10320);
  if (ShowsAsIsInBrowseMode(cursor, fieldNamesList, aliasList)) return;
  cursor.ApplyProjection(fieldNamesList, aliasList);
  // The cursor outlives the reopening as an external one; it is this
  // dataset's own again afterwards.
  std::unique_ptr<TZIXCursor> owned = std::move(FOwnedHandle);
  cursor.FSettingProjection = true;
  FExternalHandle = &cursor;
  cursor.FirstPosition = true;
  auto finish = [&] {
    cursor.FSettingProjection = false;
    FExternalHandle = nullptr;
    // Open, the dataset owns its cursor again; left closed, it has none.
    if (FHandle != nullptr && owned != nullptr) FOwnedHandle = std::move(owned);
  };
  try {
    Close();
    try {
      Open();
    } catch (...) {
      Close();
      cursor.FSettingProjection = false;
      Open();
      throw;
    }
    if (FDatabase != nullptr) cursor.FSession = FDatabase->Handle();
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

bool TZIXDataSet::ShowsAsIsInBrowseMode(const TZIXCursor& cursor, const std::vector<std::string>& fieldNamesList,
                                        const std::vector<std::string>& aliasList) {
  // Showing every column as it is (a result table's own columns, most
  // often) changes no field: the reopening would only go back to the first
  // row, which First does without making the fields again.
  if (!Active() || State() != dsBrowse || !ProjectionShowsAsIs(cursor, fieldNamesList, aliasList)) return false;
  First();
  return true;
}

void TZIXDataSet::ApplyOperatorProjection(const std::vector<std::string>& fieldNamesList,
                                          const std::vector<std::string>& aliasList) {
  // Calculated fields, persistent fields, a filter and a range are each a
  // part of the opening that this does not repeat: those take the reopening.
  if (!Active() || State() != dsBrowse || !DefaultFields() || CalcFieldsSize() > 0 || Filtered() ||
      Cursor(10320).IsRangeApplied()) {
    ApplyProjection(fieldNamesList, aliasList);
    return;
  }
  TZIXCursor& cursor = Cursor(10320);
  if (ShowsAsIsInBrowseMode(cursor, fieldNamesList, aliasList)) return;
  cursor.ApplyProjection(fieldNamesList, aliasList);
  // The records in the buffers are the cursor's physical records, which a
  // projection only maps: they stay, the fields are made again over the
  // visible definitions (kept while they are read, as on reopening). Fields
  // come and go only on an inactive dataset, so it is one meanwhile.
  cursor.FSettingProjection = true;
  SetState(dsInactive);
  try {
    BindFields(false);
    DestroyFields();
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    GetIndexInfo();
    for (int32_t i = 0; i < FieldDefs().Count(); ++i)
      if (FieldDefs()[i].DataType() == ftGuid) FieldDefs()[i].SetSize(38);
    CreateFields();
    BindFields(true);
  } catch (...) {
    cursor.FSettingProjection = false;
    SetState(dsBrowse);
    Close();
    throw;
  }
  cursor.FSettingProjection = false;
  SetState(dsBrowse);
  if (FDatabase != nullptr) cursor.FSession = FDatabase->Handle();
  if (!Bof()) First();
}
