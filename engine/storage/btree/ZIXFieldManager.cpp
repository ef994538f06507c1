/*
 * Keeps a table's field definitions together with one last auto-increment value per field, and
 * moves record bytes between the stored (disk) layout and the memory layout. LoadMetadata reads
 * definitions from a stream and recomputes offsets, while TakeDefinitions shares definitions that
 * are already built; both then reset the auto-increment values to each field's initial value. The
 * most-updated section saves those values as a count followed by 8-byte entries, and
 * LoadMostUpdated reads them back. Both layouts begin with the NULL flags at offset 0 and differ
 * only in where each field's FDiskDataSize bytes sit, so the copy and compare helpers move exactly
 * those bytes. Auto-increment calls advance, cycle or raise the per-field counters and echo them
 * into the session's sequence values, and default values are written into memory record buffers.
 */
#include "engine/storage/btree/ZIXFieldManager.h"

#include <algorithm>
#include <cstring>

#include "engine/expr/ZIXExpressions.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

// Bytes of the entry count and of one entry in the most-updated section.
constexpr int32_t MostUpdatedCountSize = 4;
// A section is 4 + 8 × entries bytes: for three fields that is 4 + 24 = 28 bytes, with the entry
// for field n at 4 + 8n.
constexpr int32_t MostUpdatedEntrySize = 8;

// The highest compression mode a BLOB field may ask for; 0 stores nothing.
constexpr uint8_t MaxBLOBCompressionMode = 9;

// Bytes a text value keeps for its terminator in a record.
int32_t TerminatorSize(TZIXBaseFieldType type) {
  // WriteDefaultValue leaves this many bytes free at a text field's end, so a cut value still ends
  // in a zero terminator.
  switch (type) {
    case bftChar: case bftVarchar:
      return 1;
    case bftWideChar: case bftWideVarchar:
      return 2;
    default:
      return 0;
  }
}

bool IsBLOBField(const TZIXFieldDef& field) { return IsBLOBFieldType(field.FBaseFieldType); }

}  // namespace

// Starts from the shared empty definitions; FLastAutoIncValues stays empty until LoadMetadata or
// TakeDefinitions fills it.
TZIXBaseFieldManager::TZIXBaseFieldManager(TZIXTableData* tableData)
    : FFieldDefs(TZIXSharedDefs<TZIXFieldDefs>::Empty()), FTableData(tableData) {}

TZIXBaseFieldManager::~TZIXBaseFieldManager() = default;

// ---------------------------------------------------------------------------
// Metadata and most-updated state

void TZIXBaseFieldManager::LoadMetadata(TStream& stream) {
  // Offsets are recomputed from the freshly read definitions, so every buffer copy and compare
  // below reads fields where the loaded list places them.
  FFieldDefs.Edit().LoadFromStream(stream);
  RecalcFieldOffsets();
  InitLastAutoIncValues();
}

// The shared definitions are taken as they stand, with no offset recomputation; only the per-field
// counters are reset to their initial values.
void TZIXBaseFieldManager::TakeDefinitions(std::shared_ptr<const TZIXFieldDefs> fieldDefs) {
  FFieldDefs.Share(std::move(fieldDefs));
  InitLastAutoIncValues();
}

void TZIXBaseFieldManager::SaveMetadata(TStream& stream) const { FFieldDefs->SaveToStream(stream); }

// One entry per element of FLastAutoIncValues, which is the field count after
// InitLastAutoIncValues or the stored count after LoadMostUpdated.
int32_t TZIXBaseFieldManager::MostUpdatedSize() const {
  return MostUpdatedCountSize + MostUpdatedEntrySize * int32_t(FLastAutoIncValues.size());
}

void TZIXBaseFieldManager::LoadMostUpdated(const uint8_t* buffer, int32_t bufferSize, int32_t& offset) {
  // The count is read only when its 4 bytes lie inside the buffer; a negative offset or a shorter
  // tail raises the damaged-data error.
  if (offset < 0 || bufferSize - offset < MostUpdatedCountSize)
    throw EZIXException(ZIXMostUpdatedDamagedError, "Invalid most-updated data: offset = %d, size = %d",
                        {offset, bufferSize});
  int32_t count = LoadValue<int32_t>(buffer + offset);
  // Computed in 64 bits, this is how many whole entries fit after the count: with bufferSize 100
  // and offset 10 it gives (100 − 10 − 4) / 8 = 10, so a stored count of 11 is refused.
  int64_t room = (int64_t(bufferSize) - offset - MostUpdatedCountSize) / MostUpdatedEntrySize;
  if (count < 0 || count > room)
    throw EZIXException(ZIXMostUpdatedDamagedError, "Invalid most-updated data: count = %d", {count});
  offset += MostUpdatedCountSize;
  // The vector takes the stored count, not the current field count.
  FLastAutoIncValues.resize(size_t(count));
  for (int64_t& value : FLastAutoIncValues) {
    value = LoadValue<int64_t>(buffer + offset);
    offset += MostUpdatedEntrySize;
  }
}

void TZIXBaseFieldManager::SaveMostUpdated(uint8_t* buffer, int32_t& offset) const {
  // No bounds check is done here: the caller must supply MostUpdatedSize() bytes starting at
  // offset.
  StoreValue<int32_t>(buffer + offset, int32_t(FLastAutoIncValues.size()));
  offset += MostUpdatedCountSize;
  // Every changed row of a batch saves them: the values as memory holds
  // them, which is their little-endian stored form, in one copy.
  static_assert(MostUpdatedEntrySize == sizeof(int64_t));
  const size_t size = FLastAutoIncValues.size() * sizeof(int64_t);
  // An empty vector may yield a null data(), and passing null to memcpy is undefined even for size
  // 0, so the call is skipped.
  if (size > 0) std::memcpy(buffer + offset, FLastAutoIncValues.data(), size);
  offset += int32_t(size);
}

void TZIXBaseFieldManager::RecalcFieldOffsets() {
  TZIXFieldDefs& fields = FFieldDefs.Edit();
  fields.RecalcFieldOffsets();
  // A cursor that shows every field then shows the table's own list.
  fields.ReferToOwnFields();
}

bool TZIXBaseFieldManager::IsAutoincField(const TZIXFieldDef& field) {
  // Relies on the auto-increment advanced types forming one contiguous run of the enumeration,
  // from aftAutoInc to aftAutoIncCardinal.
  return field.FAdvancedFieldType >= aftAutoInc && field.FAdvancedFieldType <= aftAutoIncCardinal;
}

void TZIXBaseFieldManager::InitLastAutoIncValues() {
  // At every open of a table: the count is read once.
  const int32_t count = FFieldDefs->GetCount();
  // One slot per field, so the slot index is the field number; non-auto-increment fields keep 0.
  FLastAutoIncValues.assign(size_t(count), 0);
  for (int32_t fieldNo = 0; fieldNo < count; ++fieldNo) {
    const TZIXFieldDef& field = *FFieldDefs->GetDef(fieldNo);
    if (IsAutoincField(field)) FLastAutoIncValues[size_t(fieldNo)] = field.FAutoincInitialValue;
  }
}

// ---------------------------------------------------------------------------
// Record buffers

namespace {

// Zeroes the destination record (destinationSize bytes), then copies the
// NULL flags and every field's stored bytes between the two layouts.
// Every changed row passes its fields through these once or twice: the
// usual sizes of a number are one move or one comparison each, without a
// call of the library's routine.
void CopyFieldBytes(uint8_t* destination, const uint8_t* source, int32_t size) {
  // A constant size lets the compiler turn the copy into a single move.
  switch (size) {
    case 4: std::memcpy(destination, source, 4); break;
    case 8: std::memcpy(destination, source, 8); break;
    default: std::memcpy(destination, source, size_t(size)); break;
  }
}

bool FieldBytesEqual(const uint8_t* first, const uint8_t* second, int32_t size) {
  switch (size) {
    case 4: {
      uint32_t a, b;
      std::memcpy(&a, first, 4);
      std::memcpy(&b, second, 4);
      return a == b;
    }
    case 8: {
      uint64_t a, b;
      std::memcpy(&a, first, 8);
      std::memcpy(&b, second, 8);
      return a == b;
    }
    default: return std::memcmp(first, second, size_t(size)) == 0;
  }
}

// Whether every field's bytes at the two offsets are equal, the NULL
// flags first.
bool RecordsEqual(const TZIXFieldDefs& defs, const uint8_t* first, int32_t TZIXFieldDef::*firstOffset,
                  const uint8_t* second, int32_t TZIXFieldDef::*secondOffset) {
  const int32_t count = defs.GetCount();
  // The NULL flags lie at offset 0 in both layouts and are compared as one block, so a differing
  // flag ends the check early.
  if (std::memcmp(first, second, size_t(NullFlagsSize(count))) != 0) return false;
  for (int32_t fieldNo = 0; fieldNo < count; ++fieldNo) {
    const TZIXFieldDef& field = *defs.GetDef(fieldNo);
    // Only FDiskDataSize bytes are compared, so memory bytes past a field's stored size are never
    // checked.
    if (!FieldBytesEqual(first + field.*firstOffset, second + field.*secondOffset, field.FDiskDataSize)) return false;
  }
  return true;
}

void CopyRecord(const TZIXFieldDefs& defs, const uint8_t* source, int32_t TZIXFieldDef::*sourceOffset,
                uint8_t* destination, int32_t TZIXFieldDef::*destinationOffset, int32_t destinationSize) {
  const int32_t count = defs.GetCount();
  // Zeroing first leaves every gap between fields, and every memory byte past a field's stored
  // size, at zero.
  std::memset(destination, 0, size_t(destinationSize));
  std::memcpy(destination, source, size_t(NullFlagsSize(count)));
  for (int32_t fieldNo = 0; fieldNo < count; ++fieldNo) {
    const TZIXFieldDef& field = *defs.GetDef(fieldNo);
    CopyFieldBytes(destination + field.*destinationOffset, source + field.*sourceOffset, field.FDiskDataSize);
  }
}

}  // namespace

void TZIXBaseFieldManager::DiskRecordBufferToMemRecordBuffer(const uint8_t* diskRecordBuffer,
                                                             uint8_t* memRecordBuffer) const {
  // Disk to memory goes field by field through CopyRecord rather than through the merged spans of
  // TLayoutCopy.
  CopyRecord(*FFieldDefs, diskRecordBuffer, &TZIXFieldDef::FDiskOffset, memRecordBuffer, &TZIXFieldDef::FMemoryOffset,
             FFieldDefs->GetMemoryRecordBufferSize());
}

TZIXBaseFieldManager::TLayoutCopy::TLayoutCopy(const TZIXFieldDefs& defs, bool toMemory)
    : FDestinationSize(toMemory ? defs.GetMemoryRecordBufferSize() : defs.GetDiskRecordBufferSize()) {
  FSpans.reserve(size_t(defs.GetCount()) + 1);
  // The NULL flags form the first span at offset 0 in both layouts. A field extends the last span
  // when it follows that span in both source and destination. For example, with a 1-byte flag
  // block, a 4-byte field at offset 1 in both layouts grows the span to 5 bytes, while a field
  // next placed at memory offset 8 opens a new span.
  FSpans.push_back({0, 0, NullFlagsSize(defs.GetCount())});
  for (int32_t fieldNo = 0; fieldNo < defs.GetCount(); ++fieldNo) {
    const TZIXFieldDef& field = *defs.GetDef(fieldNo);
    const int32_t sourceOffset = toMemory ? field.FDiskOffset : field.FMemoryOffset;
    const int32_t destinationOffset = toMemory ? field.FMemoryOffset : field.FDiskOffset;
    TSpan& last = FSpans.back();
    if (last.SourceOffset + last.Size == sourceOffset && last.DestinationOffset + last.Size == destinationOffset)
      last.Size += field.FDiskDataSize;
    else
      FSpans.push_back({sourceOffset, destinationOffset, field.FDiskDataSize});
  }
  int64_t copied = 0;
  for (const TSpan& span : FSpans) copied += span.Size;
  // Spans never overlap: they cover the whole destination only when their
  // sizes add up to it.
  FZeroFirst = copied != FDestinationSize;
}

void TZIXBaseFieldManager::TLayoutCopy::Copy(const uint8_t* source, uint8_t* destination) const {
  if (FZeroFirst) std::memset(destination, 0, size_t(FDestinationSize));
  for (const TSpan& span : FSpans)
    std::memcpy(destination + span.DestinationOffset, source + span.SourceOffset, size_t(span.Size));
}

bool TZIXBaseFieldManager::TLayoutCopy::SameBytes(const uint8_t* source, const uint8_t* destination) const {
  for (const TSpan& span : FSpans)
    if (!FieldBytesEqual(destination + span.DestinationOffset, source + span.SourceOffset, span.Size)) return false;
  return true;
}

// The layout holds its own reference to the definitions it was built from. BlobFieldNos lists the
// BLOB field numbers in ascending order.
TZIXBaseFieldManager::TRecordLayout::TRecordLayout(std::shared_ptr<const TZIXFieldDefs> defs)
    : Defs(std::move(defs)), ToDisk(*Defs, false), ToMemory(*Defs, true) {
  for (int32_t fieldNo = 0; fieldNo < Defs->GetCount(); ++fieldNo)
    if (IsBLOBField(*Defs->GetDef(fieldNo))) BlobFieldNos.push_back(fieldNo);
}

const TZIXBaseFieldManager::TRecordLayout& TZIXBaseFieldManager::MakeLayout() const {
  // Each call replaces FLayout with a layout built from the current shared definitions; a
  // reference returned earlier refers to the object being replaced.
  FLayout = std::make_unique<TRecordLayout>(FFieldDefs.Shared());
  return *FLayout;
}

void TZIXBaseFieldManager::MemRecordBufferToDiskRecordBuffer(const uint8_t* memRecordBuffer,
                                                             uint8_t* diskRecordBuffer) const {
  // Every stored row passes here: a record whose fields follow each other
  // as the NULL flags do is one copy.
  Layout().ToDisk.Copy(memRecordBuffer, diskRecordBuffer);
}

TZIXBaseFieldManager::TFieldsCopy::TFieldsCopy(const TZIXFieldDefs& defs, bool stored,
                                               const std::vector<TZIXFieldCopy>& copies) {
  for (const TZIXFieldCopy& copy : copies) {
    const TZIXFieldDef& field = *defs.GetDef(copy.SourceFieldNo);
    // A field's flag sits in byte no / 8 under bit no % 8; field 11, for example, is byte 1 with
    // mask 0x08. The source offset is the disk or memory one according to stored, and the size is
    // always the stored size.
    FSteps.push_back({copy.SourceFieldNo / 8, copy.DestFieldNo / 8, uint8_t(1u << (copy.SourceFieldNo % 8)),
                      uint8_t(1u << (copy.DestFieldNo % 8)), stored ? field.FDiskOffset : field.FMemoryOffset,
                      copy.DestOffset, field.FDiskDataSize});
  }
}

void TZIXBaseFieldManager::TFieldsCopy::Copy(const uint8_t* recordBuffer, uint8_t* destination) const {
  for (const TStep& step : FSteps) {
    // A set source bit is taken as NULL: the field is skipped, and its destination flag and bytes
    // keep whatever they held.
    if (recordBuffer[step.SourceFlagByte] & step.SourceFlagMask) continue;
    // Clearing the destination bit marks the copied field as not NULL.
    destination[step.DestFlagByte] &= uint8_t(~step.DestFlagMask);
    // The stored bytes; a memory field's bytes beyond them are zero. The
    // usual sizes as one move each.
    uint8_t* to = destination + step.DestOffset;
    const uint8_t* from = recordBuffer + step.SourceOffset;
    switch (step.Size) {
      case 4: std::memcpy(to, from, 4); break;
      case 8: std::memcpy(to, from, 8); break;
      default: std::memcpy(to, from, size_t(step.Size)); break;
    }
  }
}

bool TZIXBaseFieldManager::CompareRecordBuffers(const uint8_t* recordBuffer1, const uint8_t* recordBuffer2) const {
  // Whole byte ranges: a text's bytes after its terminator count too, so
  // that no change escapes.
  return RecordsEqual(*FFieldDefs, recordBuffer1, &TZIXFieldDef::FMemoryOffset, recordBuffer2,
                      &TZIXFieldDef::FMemoryOffset);
}

bool TZIXBaseFieldManager::DiskRecordEqualsMemRecord(const uint8_t* diskRecordBuffer,
                                                     const uint8_t* memRecordBuffer) const {
  // Checks the memory record against the stored record through the ToDisk spans, so bytes in
  // layout gaps are not compared.
  return Layout().ToDisk.SameBytes(memRecordBuffer, diskRecordBuffer);
}

bool TZIXBaseFieldManager::AutoincFieldsPresent() const {
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo)
    if (IsAutoincField(*FFieldDefs->GetDef(fieldNo))) return true;
  return false;
}

bool TZIXBaseFieldManager::BlobFieldsPresent() const {
  bool present = false;
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo) {
    const TZIXFieldDef& field = *FFieldDefs->GetDef(fieldNo);
    if (!IsBLOBField(field)) continue;
    // Every BLOB field is checked, not only the first one found, so this doubles as the block-size
    // check and raises 10421 for the first field whose size is 0 or less.
    if (field.FBLOBBlockSize <= 0)
      throw EZIXException(10421, "BLOB block size should be > 0 for field %s", {field.FName});
    present = true;
  }
  return present;
}

void TZIXBaseFieldManager::CheckBLOBFieldDefs() const {
  // Called only for its block-size check; the result is ignored.
  BlobFieldsPresent();
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo) {
    const TZIXFieldDef& field = *FFieldDefs->GetDef(fieldNo);
    if (!IsBLOBField(field)) continue;
    // Past 9 the stored definition would read as damaged, compressed or not.
    const bool compressed = field.FBLOBCompressionAlgorithm != acaNone;
    // Without compression the mode may be 0 through 9; with an algorithm set, it must be 1 through
    // 9.
    if ((compressed && field.FBLOBCompressionMode < 1) || field.FBLOBCompressionMode > MaxBLOBCompressionMode)
      throw EZIXException(20257,
                          "Invalid BlobCompressionMode (must be in 1..9 range) for blob field '%s'. "
                          "Cannot create table '%s'",
                          {field.FName, FTableData ? FTableData->FTableName : std::string()});
  }
}

// ---------------------------------------------------------------------------
// Auto-increment values

const TZIXFieldDef& TZIXBaseFieldManager::AutoincField(int32_t fieldNo, int32_t code) const {
  // Two codes: code when the number lies outside the field list, and code + 1 when the counter
  // vector is shorter, as after loading fewer stored entries.
  if (fieldNo < 0 || fieldNo >= FFieldDefs->GetCount()) throw EZIXException(code, "Field #%d not found", {fieldNo});
  if (size_t(fieldNo) >= FLastAutoIncValues.size()) throw EZIXException(code + 1, "Field #%d not found", {fieldNo});
  return *FFieldDefs->GetDef(fieldNo);
}

int64_t TZIXBaseFieldManager::GetNextAutoincVal(int32_t fieldNo) {
  const TZIXFieldDef& field = AutoincField(fieldNo, 30402);
  int64_t& last = FLastAutoIncValues[size_t(fieldNo)];
  // An increment of 0 counts as 1.
  int64_t increment = field.FAutoincIncrement == 0 ? 1 : field.FAutoincIncrement;
  int64_t next = 0;
  // A value beyond the 64-bit range is beyond any maximum.
  bool outOfRange = __builtin_add_overflow(last, increment, &next);
  if (!outOfRange) last = next;
  // A maximum of 0 means none. With last 9, increment 1 and max 10, the next value is 10; on the
  // call after that, 11 exceeds the maximum, so a cycled field restarts at FAutoincMinValue and
  // any other field raises 20160.
  if (outOfRange || (field.FAutoincMaxValue != 0 && last > field.FAutoincMaxValue)) {
    if (!field.FAutoincCycled)
      throw EZIXException(20160, "Autoinc max value exceeded for field '%s'", {field.FName});
    last = field.FAutoincMinValue;
  }
  return last;
}

void TZIXBaseFieldManager::StoreSequenceValue(TZIXBaseSession& session, const TZIXFieldDef& field,
                                              int64_t value) const {
  session.SetSequenceValue(field.FObjectID, value);
}

int64_t TZIXBaseFieldManager::GetNextAutoinc(TZIXBaseSession& session, int32_t fieldNo) {
  int64_t value = GetNextAutoincVal(fieldNo);
  // The value is also stored as the session's sequence value, which GetLastAutoinc reads before
  // anything else.
  StoreSequenceValue(session, *FFieldDefs->GetDef(fieldNo), value);
  return value;
}

int64_t TZIXBaseFieldManager::GetLastAutoinc(TZIXBaseSession& session, int32_t fieldNo) {
  const TZIXFieldDef& field = AutoincField(fieldNo, 30402);
  // dynamic_cast yields null when the session object with this ID is missing or of another type,
  // and the fallback below is then used.
  auto* sequence = dynamic_cast<TZIXSessionNamedObjectSequenceValue*>(session.GetObjectByID(field.FObjectID));
  if (sequence) return sequence->FValue;
  // A multi-user session must have drawn a value itself; a single-user session falls back to the
  // table's counter, and a field that is not auto-increment gives 0.
  if (session.FMultiUser)
    throw EZIXException(30012, "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                        {field.FName});
  return IsAutoincField(field) ? FLastAutoIncValues[size_t(fieldNo)] : 0;
}

void TZIXBaseFieldManager::UpdateLastAutoinc(TZIXBaseSession& session, int32_t fieldNo, int64_t insertedValue) {
  const TZIXFieldDef& field = AutoincField(fieldNo, 30402);
  // The counter only grows: with last at 5, inserting 3 changes nothing, while inserting 8 sets
  // last to 8, so the next generated value with increment 1 is 9.
  if (insertedValue <= FLastAutoIncValues[size_t(fieldNo)]) return;
  FLastAutoIncValues[size_t(fieldNo)] = insertedValue;
  StoreSequenceValue(session, field, insertedValue);
}

void TZIXBaseFieldManager::ApplyAutoincsToRecordBuffer(TZIXBaseSession& session, uint8_t* recordBuffer) {
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo)
    if (IsAutoincField(*FFieldDefs->GetDef(fieldNo))) ApplyAutoinc(session, recordBuffer, fieldNo);
}

std::vector<int32_t> TZIXBaseFieldManager::AutoincFieldNumbers() const {
  // Lets a caller find the field list once and pass it to ApplyAutoincsToFields for each record.
  std::vector<int32_t> fieldNos;
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo)
    if (IsAutoincField(*FFieldDefs->GetDef(fieldNo))) fieldNos.push_back(fieldNo);
  return fieldNos;
}

void TZIXBaseFieldManager::ApplyAutoincsToFields(TZIXBaseSession& session, uint8_t* recordBuffer,
                                                 const std::vector<int32_t>& fieldNos) {
  for (int32_t fieldNo : fieldNos) ApplyAutoinc(session, recordBuffer, fieldNo);
}

void TZIXBaseFieldManager::ApplyAutoinc(TZIXBaseSession& session, uint8_t* recordBuffer, int32_t fieldNo) {
  const TZIXFieldDef& field = *FFieldDefs->GetDef(fieldNo);
  // Clamping to 0..8 keeps every copy inside the 8-byte bytes array.
  size_t size = size_t(std::clamp(field.FMemoryDataSize, 0, 8));
  uint8_t* data = recordBuffer + field.FMemoryOffset;
  uint8_t bytes[8] = {};
  // A NULL field receives the next value, truncated to the field's width, and is then marked not
  // NULL. A field that already holds a value only pushes the counter up through UpdateLastAutoinc.
  if (CheckNullFlag(fieldNo, recordBuffer)) {
    StoreValue<int64_t>(bytes, GetNextAutoinc(session, fieldNo));
    std::memcpy(data, bytes, size);
    SetNullFlag(false, fieldNo, recordBuffer);
  } else {
    // The stored bytes, read as an unsigned number of the field's width.
    std::memcpy(bytes, data, size);
    UpdateLastAutoinc(session, fieldNo, LoadValue<int64_t>(bytes));
  }
}

// ---------------------------------------------------------------------------
// Default values

bool TZIXBaseFieldManager::WriteDefaultValue(const TZIXFieldDef& field, uint8_t* recordBuffer) const {
  TZIXVariant value;
  // An expression is evaluated on every call; if it yields nothing or NULL, the field is left
  // untouched.
  if (field.FDefaultValueExpr) {
    const TZIXVariant* computed = field.FDefaultValueExpr->GetValue(true);
    if (computed == nullptr || computed->IsNull()) return false;
    value.Assign(*computed, true);
  } else {
    value.Assign(field.FDefaultValue, true);
  }
  // If the cast to the field's base type yields NULL, nothing is written and false is returned.
  value.Cast(field.FBaseFieldType);
  if (value.IsNull()) return false;
  uint8_t* data = recordBuffer + field.FMemoryOffset;
  // The whole memory field is zeroed first, so a shorter value is followed by zeros.
  std::memset(data, 0, size_t(field.FMemoryDataSize));
  // A text longer than the field is cut, and keeps its terminator.
  int32_t room = std::max(field.FMemoryDataSize - TerminatorSize(field.FBaseFieldType), 0);
  std::memcpy(data, value.pData(), size_t(std::clamp(value.DataSize(), 0, room)));
  return true;
}

void TZIXBaseFieldManager::ApplyDefaultValuesToRecordBuffer(TZIXBaseSession&, uint8_t* recordBuffer) {
  for (int32_t fieldNo = 0; fieldNo < FFieldDefs->GetCount(); ++fieldNo) {
    const TZIXFieldDef& field = *FFieldDefs->GetDef(fieldNo);
    // Fields whose FDefaultValue is NULL are skipped, so a default expression is evaluated only
    // when that value is not NULL; BLOB fields never get a default here.
    if (IsBLOBField(field) || field.FDefaultValue.IsNull()) continue;
    // A default that yields no value leaves the field NULL.
    if (WriteDefaultValue(field, recordBuffer)) SetNullFlag(false, fieldNo, recordBuffer);
  }
}
