#include "engine/expr/ZIXExprNodeLeaves.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/expr/ZIXExprFunctionValues.h"
#include "platform/os/Text.h"

// ---------------------------------------------------------------------------
// Constants

TZIXAdvancedFieldType TZIXExprNodeConst::GetDataType() {
  return BaseFieldTypeToAdvancedFieldType(Value.DataType());
}

int32_t TZIXExprNodeConst::GetDataSize() {
  if (Value.IsNull() || !Value.IsStringDataType()) return 0;
  return Value.IsWideStringDataType() ? 2 * Value.StrLen() : Value.StrLen();
}

bool TZIXExprNodeConst::IsLikePatternEqualToPartialComparePattern() const {
  if (Value.IsNull() || !Value.IsStringDataType()) return false;
  std::u16string text = Value.AsWideString();
  return text.size() >= 2 && text.find(u'%') == text.size() - 1 && text.find(u'_') == std::u16string::npos;
}

void TZIXExprNodeConst::TruncateForPartialCompare() {
  if (Value.IsNull() || !Value.IsStringDataType()) return;
  if (Value.IsWideStringDataType()) {
    std::u16string text = Value.AsWideString();
    if (!text.empty()) Value.SetAsWideString(text.substr(0, text.size() - 1));
  } else {
    std::string text = Value.AsAnsiString();
    if (!text.empty()) Value.SetAsAnsiString(text.substr(0, text.size() - 1));
  }
}

bool TZIXExprNodeConst::IsUpperCase() const {
  if (Value.IsNull() || !Value.IsStringDataType()) return false;
  std::u16string text = Value.AsWideString();
  return WideUpper(text) == text;
}

bool TZIXExprNodeConst::IsLowerCase() const {
  if (Value.IsNull() || !Value.IsStringDataType()) return false;
  std::u16string text = Value.AsWideString();
  return WideLower(text) == text;
}

// ---------------------------------------------------------------------------
// Fields

namespace {

// Puts a cursor's current record buffer back when a scope ends.
class TCurrentBufferRestorer {
 public:
  TCurrentBufferRestorer(TZIXCursor& cursor, uint8_t* buffer)
      : FCursor(cursor), FSaved(cursor.FCurrentRecordBuffer) {
    cursor.FCurrentRecordBuffer = buffer;
  }
  ~TCurrentBufferRestorer() { FCursor.FCurrentRecordBuffer = FSaved; }
  TCurrentBufferRestorer(const TCurrentBufferRestorer&) = delete;
  TCurrentBufferRestorer& operator=(const TCurrentBufferRestorer&) = delete;

 private:
  TZIXCursor& FCursor;
  uint8_t* FSaved;
};

// Drops the table's BLOB cache of a record buffer when a scope ends.
class TBlobCacheDropper {
 public:
  TBlobCacheDropper(TZIXCursor& cursor, uint8_t* buffer) : FCursor(cursor), FBuffer(buffer) {}
  ~TBlobCacheDropper() { FCursor.ClearBlobsCacheInRecordBuffer(FBuffer); }
  TBlobCacheDropper(const TBlobCacheDropper&) = delete;
  TBlobCacheDropper& operator=(const TBlobCacheDropper&) = delete;

 private:
  TZIXCursor& FCursor;
  uint8_t* FBuffer;
};

std::string ReadWholeStream(TStream& stream) {
  stream.SetPosition(0);
  std::string bytes(size_t(stream.Size()), '\0');
  int64_t read = bytes.empty() ? 0 : stream.Read(bytes.data(), int64_t(bytes.size()));
  bytes.resize(size_t(read < 0 ? 0 : read));
  return bytes;
}

// The physical field number of a name among the cursor's fields, then
// among its visible fields (mapped to the physical field they show).
int32_t FindPhysicalFieldNo(const TZIXCursor& cursor, const std::string& name) {
  if (cursor.FFieldDefs) {
    int32_t fieldNo = cursor.FFieldDefs->GetDefNumberByName(name);
    if (fieldNo != -1) return fieldNo;
  }
  if (cursor.FVisibleFieldDefs) {
    int32_t visibleNo = cursor.FVisibleFieldDefs->GetDefNumberByName(name);
    if (visibleNo != -1) return cursor.FVisibleFieldDefs->GetDef(visibleNo)->FFieldNoReference;
  }
  return -1;
}

// The operator's columns that match the reference: how many, and the first.
int32_t MatchColumns(TZIXAO& ao, const std::string& fieldName, const std::string& tableName, bool unhide,
                     bool unhideChildrenOnly, bool scanOnlyVisibleFields, int32_t& firstColumnNo) {
  // The numbers' room is kept from call to call, emptied: every column a
  // condition names asks this while a plan is built and bound, and a list
  // of its own took a block from the allocator each time. An operator's
  // FieldExists asks only operators, never a column, so no call is inside
  // another on one thread.
  thread_local TZIXIntegerArray fieldNumbers(0, 1, 64);
  fieldNumbers.ItemCount = 0;
  int32_t count = ao.FieldExists(fieldName, tableName, unhide, &fieldNumbers, unhideChildrenOnly,
                                 scanOnlyVisibleFields);
  firstColumnNo = fieldNumbers.ItemCount > 0 ? fieldNumbers.Items[0] : -1;
  return count;
}

}  // namespace

TZIXExprNodeField::TZIXExprNodeField(TZIXCursor* cursor, const std::string& tableName, const std::string& fieldName)
    : TZIXExprNode(true, false), FTableName(tableName), FFieldName(fieldName) {
  if (cursor != nullptr) AssignCursor(cursor, nullptr, nullptr);
}

TZIXVariant& TZIXExprNodeField::GetDataValue() {
  // A value of the record read in place: the link replaces whatever the
  // value held, as the clear below would.
  if (LRecordBuffer != nullptr && FBaseFieldType != bftClob && FBaseFieldType != bftWideClob &&
      !CheckNullFlag(FFieldNo, LRecordBuffer)) {
    Value.SetData(LRecordBuffer + FFieldOffsetInBuffer, FFieldSize, FBaseFieldType, false);
    return Value;
  }
  // A NULL is typed like the field's values, so that what is computed from
  // it is the same on every row, whatever rows were read before.
  TZIXBaseFieldType valueType = ValueTypeOfFieldType(FBaseFieldType);
  Value.Clear(valueType);
  if (LRecordBuffer == nullptr) {
    if (LAO == nullptr || FFieldNo == -1) throw EZIXException(30196, "Dataset and AO not assigned");
    LAO->GetFieldValue(Value, FFieldNo, true, true);
    // An operator hands a memo over as its raw BLOB bytes; the expression
    // works on it as a string, as it reads one from a record buffer.
    if (Value.IsNull())
      Value.Clear(valueType);
    else if (Value.DataType() != valueType && (FBaseFieldType == bftClob || FBaseFieldType == bftWideClob))
      Value.Cast(valueType);
    return Value;
  }
  if (!CheckNullFlag(FFieldNo, LRecordBuffer)) ReadBlobText();
  return Value;
}

void TZIXExprNodeField::ReadBlobText() {
  if (FBaseFieldType == bftWideClob && ReadWideBlobTextInPlace()) return;
  std::unique_ptr<TZIXStream> stream;
  {
    TCurrentBufferRestorer restorer(*LCursor, LRecordBuffer);
    stream = LCursor->CreateTableBlobReadStream(FFieldNo);
  }
  TBlobCacheDropper dropper(*LCursor, LRecordBuffer);
  if (stream == nullptr) return;
  Value.Clear();
  if (FBaseFieldType == bftClob) {
    Value.SetAsAnsiString(ReadWholeStream(*stream));
    return;
  }
  // Read straight into the value's characters, which LIKE then reads in
  // place: a wide memo is copied once.
  stream->SetPosition(0);
  const int64_t size = stream->Size();
  Value.ReadAsWideString(size > 0 ? (size + 1) / 2 : 0, [&](void* characters) {
    const int64_t read = size <= 0 ? 0 : stream->Read(characters, size);
    return (read < 0 ? 0 : read) / 2;
  });
}

// A filter reads a memo of every row: where the table holds the value as
// it is, its characters are copied once, straight into the value, without
// a stream and its copies.
bool TZIXExprNodeField::ReadWideBlobTextInPlace() {
  // The cache is dropped as after a stream's read once it is loaded, even
  // when the copy fails.
  std::optional<TBlobCacheDropper> dropper;
  TCurrentBufferRestorer restorer(*LCursor, LRecordBuffer);
  return LCursor->ReadTableBlobInPlace(FFieldNo, [&](const uint8_t* bytes, int64_t size) {
    dropper.emplace(*LCursor, LRecordBuffer);
    Value.Clear();
    Value.ReadAsWideString((size + 1) / 2, [&](void* characters) {
      if (size > 0) std::memcpy(characters, bytes, size_t(size));
      return size / 2;
    });
  });
}

bool TZIXExprNodeField::TryAssignAO(TZIXAO* aoToAssign) {
  if (aoToAssign == nullptr) return false;
  int32_t columnNo;
  if (MatchColumns(*aoToAssign, FFieldName, FTableName, !FScanOnlyVisibleFieldsInAO, true,
                   FScanOnlyVisibleFieldsInAO, columnNo) < 1 ||
      columnNo < 0)
    return false;
  FFieldNo = columnNo;
  FFieldNameInAO = aoToAssign->GetFieldNameByColumnNo(columnNo);
  FFieldOffsetInBuffer = 0;
  FFieldType = aoToAssign->GetFieldType(columnNo);
  FBaseFieldType = AdvancedFieldTypeToBaseFieldType(FFieldType);
  FFieldSize = aoToAssign->GetFieldSize(columnNo);
  FFieldPrecision = aoToAssign->GetFieldPrecision(columnNo);
  return true;
}

bool TZIXExprNodeField::FindFieldInCursor(TZIXCursor* cursor, int32_t& fieldNo) const {
  if (cursor == nullptr) return false;
  // A visible field is mapped to the physical field it shows: record
  // buffers hold physical fields, so an unmapped position reads another
  // field.
  fieldNo = FindPhysicalFieldNo(*cursor, FFieldName);
  if (fieldNo == -1 && !FFieldNameInAO.empty()) fieldNo = FindPhysicalFieldNo(*cursor, FFieldNameInAO);
  return fieldNo != -1;
}

void TZIXExprNodeField::BindToCursorField(int32_t fieldNo) {
  const TZIXFieldDef& def = *LCursor->FFieldDefs->GetDef(fieldNo);
  FFieldNo = fieldNo;
  FFieldOffsetInBuffer = def.FMemoryOffset;
  FFieldType = def.FAdvancedFieldType;
  FBaseFieldType = AdvancedFieldTypeToBaseFieldType(FFieldType);
  FFieldSize = def.FMemoryDataSize;
  FFieldPrecision = 0;
}

void TZIXExprNodeField::RaiseNotFound(int32_t code) const {
  // The reference as written: a column of no table named has no dot.
  EZIXException error(code, "Field '%s' not found", {FTableName.empty() ? FFieldName : FTableName + "." + FFieldName});
  error.Place = Place;
  throw error;
}

void TZIXExprNodeField::AssignAO(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  LCursor = nullptr;
  LRecordBuffer = nullptr;
  if (TryAssignAO(ao))
    LAO = ao;
  else if (TryAssignAO(parentQueryAO))
    LAO = parentQueryAO;
  else if (FGetFromParent)
    AssignCursor(parentCursor, parentQueryAO, parentCursor);
  else if (LAO == nullptr)
    RaiseNotFound(30197);
}

void TZIXExprNodeField::AssignCursor(TZIXCursor* cursor, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  if (cursor == nullptr) throw EZIXException(30202, "Value is Null");
  if (parentQueryAO != nullptr) LAO = nullptr;
  if (parentCursor != nullptr) LCursor = nullptr;
  int32_t fieldNo = -1;
  if (FGetFromParent) {
    if (FindFieldInCursor(parentCursor, fieldNo)) {
      LCursor = parentCursor;
    } else if (TryAssignAO(parentQueryAO)) {
      // Read through the operator from now on.
      LAO = parentQueryAO;
      LCursor = nullptr;
      LRecordBuffer = nullptr;
    } else {
      return;
    }
  } else {
    LAO = nullptr;
    LCursor = nullptr;
    if (FindFieldInCursor(cursor, fieldNo))
      LCursor = cursor;
    else if (FindFieldInCursor(parentCursor, fieldNo))
      LCursor = parentCursor;
  }
  if (LAO == nullptr && LCursor == nullptr) RaiseNotFound(30115);
  if (LCursor != nullptr) {
    BindToCursorField(fieldNo);
    AssignCursorBuffer(LCursor->FCurrentRecordBuffer, FGetFromParent);
  }
}

void TZIXExprNodeField::AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) {
  // Offsets and numbers of a buffer come from a cursor binding; a field
  // read through an operator ignores buffers.
  if (applyToParentQueryFields == FGetFromParent && LCursor != nullptr) LRecordBuffer = buffer;
}

TZIXAdvancedFieldType TZIXExprNodeField::GetDataType() {
  TZIXAdvancedFieldType type = aftUnknown;
  if (FFieldNo >= 0 && LCursor != nullptr)
    type = LCursor->FFieldDefs->GetDef(FFieldNo)->FAdvancedFieldType;
  else if (FFieldNo >= 0 && LAO != nullptr)
    type = LAO->GetFieldType(FFieldNo);
  if (type == aftUnknown) throw EZIXException(30284, "Cannot determine expression type");
  return type;
}

bool TZIXExprNodeField::CanBeAssigned(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                                      bool forHavingClause) {
  FGetFromParent = false;
  auto matchesOnce = [&](TZIXAO& candidate) {
    int32_t columnNo;
    return MatchColumns(candidate, FFieldName, FTableName, false, forHavingClause, false, columnNo) == 1;
  };
  bool found = ao != nullptr && matchesOnce(*ao);
  if (!found && parentQueryAO != nullptr) {
    found = matchesOnce(*parentQueryAO);
    FGetFromParent = found;
  }
  if (!found && parentCursor != nullptr) {
    int32_t fieldNo;
    found = FindFieldInCursor(parentCursor, fieldNo);
    FGetFromParent = found;
  }
  if (found) FScanOnlyVisibleFieldsInAO = forHavingClause;
  return found;
}

bool TZIXExprNodeField::MatchesAnywhere(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) const {
  for (TZIXAO* candidate : {ao, parentQueryAO}) {
    int32_t columnNo;
    if (candidate != nullptr && MatchColumns(*candidate, FFieldName, FTableName, false, false, false, columnNo) > 0)
      return true;
  }
  int32_t fieldNo;
  return FindFieldInCursor(parentCursor, fieldNo);
}

void TZIXExprNodeField::ReplacePseudonyms(const std::vector<TZIXSelectListItem>& selectList) {
  // One replacement at most: a name replaced by an item is not looked up
  // again, so that "A AS X, C AS A" keeps X on column A.
  for (const TZIXSelectListItem& item : selectList) {
    if (item.IsExpression || !SameAnsiUpper(FFieldName, item.Pseudonym)) continue;
    if (!FTableName.empty() && !SameAnsiUpper(FTableName, item.TableName)) continue;
    FFieldName = item.FieldName;
    FTableName = item.TableName;
    return;
  }
}

bool TZIXExprNodeField::CanBeUsedInGroupBy(const std::string& groupByFields) {
  std::vector<std::string> names;
  FillFieldNames(names, groupByFields);
  std::string upperName = AnsiUpper(FFieldName);
  for (const std::string& name : names)
    if (name == upperName) return true;
  return false;
}

void TZIXExprNodeField::FillItem(TZIXSelectListItem& item) const {
  item.TableName = FTableName;
  item.FieldName = FFieldName;
}

// ---------------------------------------------------------------------------
// Field lists

void ExtractFieldName(const std::string& text, int32_t& pos, std::string& fieldName) {
  size_t start = pos < 1 ? 0 : std::min(size_t(pos - 1), text.size());
  size_t end = text.find(';', start);
  if (end == std::string::npos) end = text.size();
  size_t first = start, last = end;
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  fieldName = text.substr(first, last - first);
  pos = int32_t(end) + 2;
}

void FillFieldNames(std::vector<std::string>& list, const std::string& fieldNames) {
  list.clear();
  int32_t pos = 1;
  while (pos <= int32_t(fieldNames.size())) {
    std::string name;
    ExtractFieldName(fieldNames, pos, name);
    list.push_back(AnsiUpper(name));
  }
}
