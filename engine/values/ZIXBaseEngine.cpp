/*
 * Answers a cursor's view questions through its record bitmap, moves single fields between a
 * record buffer and the field buffer form, and gives the default bodies of the index and record
 * manager bases. The bitmap asks its table data to turn record IDs or index positions into bit
 * numbers and back, and counts set bits to turn bits into record numbers from 1. Field reads and
 * writes go through a TZIXFieldPlace, taken once by FieldPlaceOf or looked up per call, then
 * through the NULL flag and a per-type copy. A record run appends one row per call, reading
 * through the store's GetRecordBuffer.
 */
#include "engine/values/ZIXBaseEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Exceptions.h"

namespace {

// The largest bit number whose bitmap size still fits an int32: bit 2147483646 needs size
// 2147483647.
constexpr int64_t MaxBitNo = std::numeric_limits<int32_t>::max() - 1;

}  // namespace

TZIXRecordBitmap::TZIXRecordBitmap(TZIXTableData* tableData) : FTableData(tableData) {
  // No other method checks FTableData, so this is the only guard against a nil table data.
  if (tableData == nullptr) throw EZIXException(10425, "Nil pointer occured");
}

void TZIXRecordBitmap::SetSize(int64_t value) {
  // Sizes from 0 to MaxBitNo + 1 pass, so the narrowing to int32 cannot wrap.
  if (value < 0 || value > MaxBitNo + 1) throw ERangeError("Record bitmap size out of range");
  FBitmap.SetSize(int32_t(value));
}

bool TZIXRecordBitmap::Outdated() const {
  const TZIXBaseRecordManager* recordManager = FTableData->FRecordManager.get();
  // A missing record manager reads as outdated; a bitmap still at its initial state -1 is outdated
  // against a manager at state 0.
  return recordManager == nullptr || recordManager->FTableState != FTableState;
}

void TZIXRecordBitmap::Clear() {
  FActive = false;
  FBitmap.Clear();
}

int64_t TZIXRecordBitmap::RecordBit(const TZIXPageItemID& recordID) const {
  return FTableData->GetBitmapRecNoByRecordID(recordID);
}

int64_t TZIXRecordBitmap::PositionBit(int32_t indexID, const TZIXKeyPath& indexPos) const {
  return FTableData->GetBitmapRecNoByIndexPosition(indexID, indexPos);
}

int64_t TZIXRecordBitmap::RecNoOfBit(int64_t bitNo) const {
  if (bitNo < 0 || bitNo >= Size()) return -1;
  // Adds one to turn the bitmap's zero-based position into a record number counted from 1.
  return int64_t(FBitmap.GetBitPositionByBitNo(int32_t(bitNo))) + 1;
}

int64_t TZIXRecordBitmap::BitOfRecNo(int64_t recNo) const {
  // Record numbers run from 1 to the number of set bits; the message reports recNo - 1 as the bit
  // number.
  if (recNo < 1 || recNo > GetRecordCount())
    throw EZIXException(10428, "Invalid bit no = %d, number of bits = %d", {recNo - 1, GetRecordCount()});
  return FBitmap.GetBitNoByBitPosition(int32_t(recNo - 1));
}

bool TZIXRecordBitmap::IsBitSet(int64_t bitNo) const {
  // A bit outside the bitmap, including -1, reads as hidden instead of reaching the bitmap with a
  // bad number.
  return bitNo >= 0 && bitNo < Size() && FBitmap.GetBit(int32_t(bitNo));
}

int64_t TZIXRecordBitmap::GetRecNoByRecordID(const TZIXPageItemID& recordID) const {
  return RecNoOfBit(RecordBit(recordID));
}

int64_t TZIXRecordBitmap::GetRecNoByIndexPos(int32_t indexID, const TZIXKeyPath& indexPos) const {
  return RecNoOfBit(PositionBit(indexID, indexPos));
}

TZIXPageItemID TZIXRecordBitmap::GetRecordIDByRecNo(int64_t recNo) const {
  return FTableData->GetRecordIDByBitmapRecNo(BitOfRecNo(recNo));
}

void TZIXRecordBitmap::GetIndexPosByRecNo(int32_t indexID, TZIXKeyPath& indexPos, int64_t recNo) const {
  FTableData->GetIndexPositionByBitmapRecNo(indexID, BitOfRecNo(recNo), indexPos);
}

bool TZIXRecordBitmap::IsRecordVisible(const TZIXPageItemID& recordID) const {
  return IsBitSet(RecordBit(recordID));
}

bool TZIXRecordBitmap::IsRecordVisible(int32_t indexID, const TZIXKeyPath& indexPos) const {
  return IsBitSet(PositionBit(indexID, indexPos));
}

void TZIXRecordBitmap::MarkRecord(const TZIXPageItemID& recordID, bool visible) {
  // An index-based bitmap numbers its bits by index position, so a record ID has no bit there; the
  // bitmap is dropped to inactive and empty instead.
  if (FIndexBased) {
    Clear();
    return;
  }
  MarkBit(RecordBit(recordID), visible);
}

void TZIXRecordBitmap::MarkBit(int64_t bitNo, bool visible) {
  // Out-of-range bits raise before the int32 cast; a bit past the end grows the bitmap, e.g. bit
  // 10 in a bitmap of size 4 makes it size 11.
  if (bitNo < 0 || bitNo > MaxBitNo) throw ERangeError("Record bitmap bit out of range");
  if (bitNo >= Size()) SetSize(bitNo + 1);
  FBitmap.SetBit(int32_t(bitNo), visible);
}

bool TZIXRecordBitmap::FindBit(bool restart, bool goForward, int64_t curBitNo, int64_t& foundBitNo) const {
  // Clamped so the int32 cast cannot wrap: a current bit of 5000000000 becomes 2147483647.
  int32_t current = int32_t(std::clamp<int64_t>(curBitNo, -1, MaxBitNo + 1));
  int32_t found = 0;
  if (!FBitmap.Find(restart, goForward, found, current)) return false;
  foundBitNo = found;
  return true;
}

bool TZIXRecordBitmap::FindRecord(bool restart, bool goForward, TZIXPageItemID& foundRecordID,
                                  const TZIXPageItemID& curRecordID) const {
  int64_t foundBitNo = 0;
  // On restart the current record is not looked up and bit 0 is passed.
  if (!FindBit(restart, goForward, restart ? 0 : RecordBit(curRecordID), foundBitNo)) return false;
  foundRecordID = FTableData->GetRecordIDByBitmapRecNo(foundBitNo);
  return true;
}

bool TZIXRecordBitmap::FindRecord(bool restart, bool goForward, int32_t indexID,
                                  TZIXKeyPath& foundRecordIndexPos, const TZIXKeyPath& curIndexPos) const {
  int64_t foundBitNo = 0;
  if (!FindBit(restart, goForward, restart ? 0 : PositionBit(indexID, curIndexPos), foundBitNo)) return false;
  FTableData->GetIndexPositionByBitmapRecNo(indexID, foundBitNo, foundRecordIndexPos);
  return true;
}

// ---------------------------------------------------------------------------
// Field data

bool NullStringAsBlankString = false;

namespace {

// Bytes of an extended value in a record: the x87 80-bit form.
constexpr int32_t ExtendedSize = 10;

// The text, memo and GUID types that may read as blank when NULL.
bool ReadsBlankWhenNull(TZIXAdvancedFieldType type) {
  switch (type) {
    case aftChar: case aftString: case aftWideChar: case aftWideString:
    case aftMemo: case aftFormattedMemo: case aftWideMemo: case aftGuid:
      return true;
    default:
      return false;
  }
}

long double LoadExtended(const uint8_t* at) {
  long double value = 0;
  // Only ten bytes are copied; any bytes of the long double past them stay zero from the
  // initialisation.
  std::memcpy(&value, at, ExtendedSize);
  return value;
}

void StoreExtended(uint8_t* at, long double value) {
  std::memcpy(at, &value, ExtendedSize);
}

// Whether CopyFieldOut copies a field of the type as its bytes stand.
bool CopiesAsStored(TZIXAdvancedFieldType type) {
  switch (type) {
    case aftShortint: case aftCardinal: case aftSingle: case aftExtended:
      return false;
    default:
      return !IsBLOBFieldType(type);
  }
}

// Copies one non-NULL field out in the field buffer form.
void CopyFieldOut(const TZIXFieldPlace& field, const uint8_t* data, void* buffer) {
  switch (field.AdvancedFieldType) {
    case aftShortint:
      StoreValue<int16_t>(buffer, LoadValue<int8_t>(data));
      break;
    case aftCardinal:
      StoreValue<int64_t>(buffer, LoadValue<uint32_t>(data));
      break;
    case aftSingle:
      StoreValue<double>(buffer, LoadValue<float>(data));
      break;
    case aftExtended: {
      long double value = LoadExtended(data);
      // Infinities, NaN and values beyond the double range raise EOverflow, which GetFieldDataAt
      // reports as 10002.
      if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<double>::max())
        throw EOverflow("Extended value out of the range of a double");
      StoreValue<double>(buffer, double(value));
      break;
    }
    default:
      std::memcpy(buffer, data, size_t(field.MemoryDataSize));
  }
}

void CopyFieldIn(TZIXAdvancedFieldType type, int32_t memoryDataSize, const void* buffer, uint8_t* data) {
  switch (type) {
    case aftShortint:
      // The 16-bit field buffer value is narrowed to 8 bits without a range check.
      StoreValue<int8_t>(data, int8_t(LoadValue<int16_t>(buffer)));
      break;
    case aftCardinal:
      StoreValue<uint32_t>(data, uint32_t(LoadValue<int64_t>(buffer)));
      break;
    case aftSingle: {
      double value = LoadValue<double>(buffer);
      // Non-finite values and values beyond the float range raise: 1e39 fails, 3e38 passes.
      if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        throw EOverflow("Value out of the range of a Single field");
      StoreValue<float>(data, float(value));
      break;
    }
    case aftExtended: {
      double value = LoadValue<double>(buffer);
      // Any finite double fits the wider Extended form; only non-finite values raise.
      if (!std::isfinite(value)) throw EInvalidOp("Not a finite number");
      StoreExtended(data, value);
      break;
    }
    default:
      std::memcpy(data, buffer, size_t(memoryDataSize));
  }
}

// A text is empty when its first character is zero; a GUID is judged by its first byte.
bool IsEmptyText(TZIXAdvancedFieldType type, const void* buffer) {
  switch (type) {
    case aftChar: case aftString: case aftGuid:
      return LoadValue<uint8_t>(buffer) == 0;
    case aftWideChar: case aftWideString:
      return LoadValue<uint16_t>(buffer) == 0;
    default:
      return false;
  }
}

// Stores buffer into the field whose bytes lie at data; see SetFieldData.
void SetFieldDataIn(int32_t fieldNo, TZIXAdvancedFieldType type, int32_t memoryDataSize, const void* buffer,
                    uint8_t* data, uint8_t* recordBuffer) {
  // A NULL store sets only the flag and leaves the field's bytes as they were.
  if (buffer == nullptr || IsEmptyText(type, buffer)) {
    SetNullFlag(true, fieldNo, recordBuffer);
    return;
  }
  SetNullFlag(false, fieldNo, recordBuffer);
  // A BLOB gets only its NULL flag cleared; its bytes are not copied here.
  if (!IsBLOBFieldType(type)) CopyFieldIn(type, memoryDataSize, buffer, data);
}

}  // namespace

bool GetFieldData(int32_t fieldNo, const TZIXFieldDefs& fieldDefs, void* buffer, const uint8_t* recordBuffer) {
  if (recordBuffer == nullptr) throw EZIXException(10003, "Nil pointer occured");
  // Looks the place up on every call; a reader of many records takes FieldPlaceOf once and calls
  // GetFieldDataAt.
  return GetFieldDataAt(FieldPlaceOf(fieldNo, fieldDefs), buffer, recordBuffer);
}

TZIXFieldPlace FieldPlaceOf(int32_t fieldNo, const TZIXFieldDefs& fieldDefs) {
  if (fieldNo < 0 || fieldNo >= fieldDefs.GetCount())
    throw EZIXException(10000, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, fieldDefs.GetCount()});
  const TZIXFieldDef& field = *fieldDefs.GetDef(fieldNo);
  TZIXFieldPlace place;
  place.FieldNo = fieldNo;
  place.MemoryOffset = field.FMemoryOffset;
  place.MemoryDataSize = field.FMemoryDataSize;
  place.AdvancedFieldType = field.FAdvancedFieldType;
  // SameBytes lets the inline GetFieldData copy the bytes without the per-type switch.
  place.SameBytes = CopiesAsStored(field.FAdvancedFieldType);
  return place;
}

bool GetFieldDataAt(const TZIXFieldPlace& place, void* buffer, const uint8_t* recordBuffer) {
  if (recordBuffer == nullptr) throw EZIXException(10003, "Nil pointer occured");
  bool isNull = CheckNullFlag(place.FieldNo, recordBuffer);
  // Only with the global flag set and a text, memo or GUID type does a NULL read as a zeroed
  // value; a NULL number still gives false.
  bool blank = isNull && NullStringAsBlankString && ReadsBlankWhenNull(place.AdvancedFieldType);
  if (isNull && !blank) return false;
  // A nil buffer only tests for a value, and a BLOB reports true with nothing copied.
  if (buffer == nullptr || IsBLOBFieldType(place.AdvancedFieldType)) return true;
  try {
    if (blank)
      std::memset(buffer, 0, size_t(place.MemoryDataSize));
    else
      CopyFieldOut(place, recordBuffer + place.MemoryOffset, buffer);
  } catch (const Exception&) {
    // Any Exception from the conversion, such as an out-of-range Extended, is rethrown as 10002
    // naming the field's place.
    throw EZIXException(10002, "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
                        {place.FieldNo, place.MemoryOffset, place.MemoryDataSize});
  }
  return true;
}

void SetFieldData(int32_t fieldNo, const TZIXFieldDefs& fieldDefs, const void* buffer, uint8_t* recordBuffer) {
  // Checked here rather than through FieldPlaceOf, so a bad number raises 10004 and not 10000.
  if (fieldNo < 0 || fieldNo >= fieldDefs.GetCount())
    throw EZIXException(10004, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, fieldDefs.GetCount()});
  const TZIXFieldDef& field = *fieldDefs.GetDef(fieldNo);
  SetFieldDataIn(fieldNo, field.FAdvancedFieldType, field.FMemoryDataSize, buffer, recordBuffer + field.FMemoryOffset,
                 recordBuffer);
}

void SetFieldDataAt(const TZIXFieldPlace& place, const void* buffer, uint8_t* recordBuffer) {
  SetFieldDataIn(place.FieldNo, place.AdvancedFieldType, place.MemoryDataSize, buffer,
                 recordBuffer + place.MemoryOffset, recordBuffer);
}

bool CompareRecordBuffers(const uint8_t* recordBuffer1, const uint8_t* recordBuffer2, int32_t recordBufferSize) {
  if (recordBuffer1 == nullptr) throw EZIXException(10122, "Nil pointer occured");
  if (recordBuffer2 == nullptr) throw EZIXException(10123, "Nil pointer occured");
  // A size of zero or less compares as equal without reading either buffer.
  return recordBufferSize <= 0 || std::memcmp(recordBuffer1, recordBuffer2, size_t(recordBufferSize)) == 0;
}

// ---------------------------------------------------------------------------
// Indexes

TZIXIndex::~TZIXIndex() = default;

void TZIXIndex::CreateIndex(TZIXCursor*, TZIXIndexDef& indexDef) {
  // Copying its own definition would replace FIndexDef and free the object indexDef refers to.
  if (FIndexDef.get() != &indexDef) TakeCopyOf(indexDef);
}

void TZIXIndex::OpenIndex(const TZIXIndexDef& indexDef) { TakeCopyOf(indexDef); }

void TZIXIndex::TakeCopyOf(const TZIXIndexDef& indexDef) {
  // The copy is complete before it replaces FIndexDef, so a failing Assign keeps the old
  // definition.
  auto copy = std::make_unique<TZIXIndexDef>();
  copy->Assign(indexDef);
  FIndexDef = std::move(copy);
}

bool TZIXBaseRecordManager::GetRecordRun(int32_t sessionID, TZIXRecordRun& run) {
  // An empty table gives no run without asking the store.
  if (FRecordCount == 0) return false;
  // Remembers where the new row starts so a failed read can take it off again and leave the run as
  // it was.
  const size_t rowStart = run.Rows.size();
  uint8_t* row = run.AddRow();
  // Steps with grmNext from run.Next, from BOF when the run is at its start, reading straight into
  // the new row.
  TZIXNavigationInfo next{grmNext, -1, run.Next, row, run.AtStart, false, grrOK};
  GetRecordBuffer(sessionID, next);
  if (next.GetRecordResult != grrOK) {
    run.Rows.resize(rowStart);
    return false;
  }
  // The record ID is written into the row at IDOffset, next to the record's bytes.
  std::memcpy(run.Rows.data() + rowStart + run.IDOffset, &next.RecordID, sizeof next.RecordID);
  // Later calls step on from this record instead of restarting from BOF.
  run.AtStart = false;
  run.Next = next.RecordID;
  return true;
}

void TZIXBaseRecordManager::GetNextAcceptedRecord(int32_t, TZIXNavigationInfo&, const TZIXStoredRecordTest&) {
  // Always raises; only a store whose TestsStoredRecords is true overrides it.
  throw EZIXException(30339, "The method '%s' not overrided in class '%s'",
                      {"GetNextAcceptedRecord", "TZIXBaseRecordManager"});
}

bool TZIXBaseRecordManager::IsRecordGone(int32_t sessionID, const TZIXPageItemID& recordID) {
  // At least one byte, so the scratch buffer has storage even when the record buffer size is 0.
  std::vector<uint8_t> scratch(size_t(std::max(FRecordBufferSize, 1)));
  TZIXNavigationInfo current{grmCurrent, -1, recordID, scratch.data(), false, false, grrOK};
  GetRecordBuffer(sessionID, current);
  // Only grrError counts as gone; any other result means the record was read.
  return current.GetRecordResult == grrError;
}
