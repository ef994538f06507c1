#include "engine/sql/ZIXAOJoin.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <utility>

#include "engine/sql/ZIXAOTable.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/Text.h"

// ---------------------------------------------------------------------------
// Construction

TZIXAOJoin::TZIXAOJoin(std::unique_ptr<TZIXAOBase> leftAO, std::unique_ptr<TZIXAOBase> rightAO,
                       TZIXJoinType joinType, bool isNatural, const TZIXFields* fieldList1,
                       const TZIXFields* fieldList2, std::unique_ptr<TZIXExpression> joinCondition)
    : TZIXAOBase(std::move(leftAO), std::move(rightAO), std::string(), std::string()) {
  const int32_t count1 = fieldList1 != nullptr ? fieldList1->ItemCount() : 0;
  const int32_t count2 = fieldList2 != nullptr ? fieldList2->ItemCount() : 0;
  if (joinType == ajtInner && !isNatural && !joinCondition && fieldList1 != nullptr && count1 == 0 && count2 == 0)
    joinType = ajtCross;
  FJoinType = joinType;
  FJoinCondition = std::move(joinCondition);
  FInnerJoin = joinType == ajtInner;
  FDekart = joinType == ajtCross;
  FOuterJoin = joinType == ajtLeftOuter || joinType == ajtRightOuter || joinType == ajtFullOuter;
  if (!FDekart && !isNatural && count1 != count2)
    throw EZIXException(ZIXErrJoinListLengths, "Error - different list lengths. L1 = %d, L2 = %d", {count1, count2});
  BuildLinks(isNatural);
  if (!FDekart) {
    if (!isNatural) {
      if (fieldList1 != nullptr) FindJoinFields(*fieldList1, FFields1, ZIXErrJoinInvalidField1);
      if (fieldList2 != nullptr) FindJoinFields(*fieldList2, FFields2, ZIXErrJoinInvalidField2);
    }
    if (FFields1.ItemCount != FFields2.ItemCount)
      throw EZIXException(ZIXErrJoinInvalidField2, "Error - different list lengths. L1 = %d, L2 = %d",
                          {FFields1.ItemCount, FFields2.ItemCount});
    OrderInputs();
  }
  FFieldsLink = FFields1.ItemCount > 0;
  SetFieldNames();
  if (!isNatural) HideKeyLinks();
  FIsMaterialized = false;
}

void TZIXAOJoin::HideKeyLinks() {
  // Finding the key fields shows them in the inputs, which the join reads,
  // and so in the join's own links, which only say what its result stores:
  // stored there, nobody asked for them and they would be copied with
  // every row. What names them above the join (the select list, ORDER BY,
  // a further join) shows them again. They were shown while the links were
  // named, so the names stay as they were. A natural join shows its pairs.
  for (const TZIXIntegerArray* keys : {&FFields1, &FFields2})
    for (int32_t pair = 0; pair < keys->ItemCount; ++pair)
      FFieldLinks[size_t(keys->Items[size_t(pair)])].IsHidden = true;
}

bool TZIXAOJoin::ReadsLinkItself(int32_t linkNo) const {
  return FFields1.IsValueExists(linkNo) || FFields2.IsValueExists(linkNo);
}

void TZIXAOJoin::BuildLinks(bool isNatural) {
  AddChildLinks(LeftAO(), false);
  AddChildLinks(RightAO(), isNatural);
}

void TZIXAOJoin::AddChildLinks(TZIXAOBase* child, bool pairByName) {
  TZIXAOBase* left = LeftAO();
  const int32_t leftLinkCount = FFieldCount;
  FFieldLinks.reserve(FFieldLinks.size() + size_t(child->FieldCount()));
  for (int32_t childLinkNo = 0; childLinkNo < child->FieldCount(); ++childLinkNo) {
    const TZIXFieldLink& source = child->FieldLinks()[size_t(childLinkNo)];
    TZIXFieldLink link;
    link.FieldNo = childLinkNo;
    link.IsHidden = source.IsHidden;
    link.FieldName = source.FieldName;
    link.CopyColumnSettings(source.FieldType, source.FieldSize, source.BLOBCompressionAlgorithm,
                            source.BLOBCompressionMode, source.BLOBBlockSize);
    link.AO = child;
    const int32_t own = AppendLink(std::move(link));
    if (!pairByName) continue;
    // A natural join links every pair of columns of the same name, and
    // shows both.
    for (int32_t leftLinkNo = 0; leftLinkNo < leftLinkCount; ++leftLinkNo) {
      TZIXFieldLink& leftLink = FFieldLinks[size_t(leftLinkNo)];
      if (leftLink.AO != left || !SameName(leftLink.FieldName, FFieldLinks[size_t(own)].FieldName)) continue;
      FFields1.Append(leftLinkNo);
      FFields2.Append(own);
      leftLink.IsHidden = false;
      FFieldLinks[size_t(own)].IsHidden = false;
      const std::string name = FFieldLinks[size_t(own)].FieldName;
      left->FieldExists(name, "", true, nullptr, false, false);
      child->FieldExists(name, "", true, nullptr, false, false);
    }
  }
}

void TZIXAOJoin::FindJoinFields(const TZIXFields& list, TZIXIntegerArray& fields, int32_t code) {
  for (int32_t i = 0; i < list.ItemCount(); ++i) {
    const TZIXSelectListItem& item = list.Items[size_t(i)];
    const int32_t found = FieldExists(item.FieldName, item.TableName, true, &fields, false, false);
    if (found != 1)
      throw EZIXException(code,
                          "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, "
                          "FieldExists = %d",
                          {item.TableName, item.FieldName, i, found});
  }
}

void TZIXAOJoin::OrderInputs() {
  TZIXAOBase* left = LeftAO();
  std::string leftIndex, rightIndex;
  for (int32_t pair = 0; pair < FFields1.ItemCount; ++pair) {
    int32_t& no1 = FFields1.Items[size_t(pair)];
    int32_t& no2 = FFields2.Items[size_t(pair)];
    const TZIXFieldLink& link1 = FFieldLinks[size_t(no1)];
    const TZIXFieldLink& link2 = FFieldLinks[size_t(no2)];
    if (link1.AO == link2.AO)
      throw EZIXException(ZIXErrJoinSameTable,
                          "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, "
                          "No2 = %d.",
                          {link1.FieldName, link2.FieldName, no1, no2});
    if (link1.AO != left) std::swap(no1, no2);
    for (int32_t linkNo : {no1, no2}) {
      const TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
      AppendName(link.AO == left ? leftIndex : rightIndex, link.AO->FieldLinks()[size_t(link.FieldNo)].FieldName);
    }
  }
  // Both inputs are read ascending, case-sensitive, on the join fields.
  if (!leftIndex.empty()) left->SetIndex(leftIndex, "", "");
  if (!rightIndex.empty()) RightAO()->SetIndex(rightIndex, "", "");
}

// ---------------------------------------------------------------------------
// Execution

void TZIXAOJoin::Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  if (FJoinCondition) FJoinCondition->AssignAO(this, parentQueryAO, parentCursor);
  DeferTableOrders();
  TZIXAOBase::Execute(isRootAO, parentQueryAO, parentCursor);
}

void TZIXAOJoin::AfterChildrenExecuted() {
  LetSmallerInputDrive();
  const bool integerKeys = FDeferredTables[0] != nullptr || FDeferredTables[1] != nullptr ? KeysStoredAsIntegers()
                                                                                          : false;
  for (int32_t side = 0; side < 2; ++side) {
    TZIXAOTable* table = FDeferredTables[side];
    if (table == nullptr) continue;
    FDeferredTables[side] = nullptr;
    if (integerKeys && table == Scanned() && ReadScannedRows()) {
      FRowsInMemory = true;
      FDrivingInput = Driving();
      FScannedTable = table->ResultDataset();
      continue;
    }
    table->ApplyOrderAfterExecute(FDeferredOrders[side]);
  }
}

void TZIXAOJoin::LetSmallerInputDrive() {
  if (FJoinType != ajtInner && FJoinType != ajtFullOuter) return;
  TZIXAOBase* left = LeftAO();
  TZIXAOBase* right = RightAO();
  if (left == nullptr || right == nullptr || right->GetRecordCount() >= left->GetRecordCount()) return;
  // The smaller input drives; every link keeps its input, so the columns
  // keep their order.
  std::swap(FLeftAO, FRightAO);
  std::swap(FFields1, FFields2);
  FSwapped = !FSwapped;
}

// ---------------------------------------------------------------------------
// The scanned input in memory

namespace {

bool IsIntegerType(TZIXAdvancedFieldType type) { return type >= aftShortint && type <= aftAutoIncCardinal; }

bool HasBLOBFields(TZIXTable& table) {
  const TZIXCursor* cursor = table.Handle();
  if (cursor == nullptr || !cursor->FFieldDefs) return true;
  const TZIXFieldDefs& defs = *cursor->FFieldDefs;
  for (int32_t fieldNo = 0; fieldNo < defs.GetCount(); ++fieldNo)
    if (IsBLOBFieldType(defs.GetDef(fieldNo)->FBaseFieldType)) return true;
  return false;
}

// The value of an integer without the variant's conversion, which makes a
// buffer for each value read.
int64_t IntegerValue(const TZIXVariant& value) {
  const TZIXBaseFieldType type = value.DataType();
  return type >= bftSignedInt8 && type <= bftUnsignedInt32 ? LoadInteger(value.pData(), type) : value.AsInt64();
}

// Asks the cache for a row's bytes ahead of their use.
void PrefetchRow(const uint8_t* row, size_t size) {
  // One request per cache line of ZIXCacheLineBytes.
  for (size_t at = 0; at < size; at += ZIXCacheLineBytes) __builtin_prefetch(row + at);
}

// The order rows of equal keys take in an index: by record ID.
bool RecordIDBefore(const uint8_t* id1, const uint8_t* id2) {
  const auto first = LoadValue<TZIXPageItemID>(id1), second = LoadValue<TZIXPageItemID>(id2);
  if (first.PageNo != second.PageNo) return first.PageNo < second.PageNo;
  return first.PageItemNo < second.PageItemNo;
}

}  // namespace

bool TZIXAOJoin::KeysAreIntegers() const {
  for (int32_t pair = 0; pair < FFields1.ItemCount; ++pair)
    if (!IsIntegerType(FFieldLinks[size_t(FFields1.Items[size_t(pair)])].FieldType) ||
        !IsIntegerType(FFieldLinks[size_t(FFields2.Items[size_t(pair)])].FieldType))
      return false;
  return true;
}

bool TZIXAOJoin::KeysStoredAsIntegers() {
  // A stored column holds values of its link's type (a result table's
  // columns are made of its links' types); an expression may compute
  // another.
  for (const TZIXIntegerArray* fields : {&FFields1, &FFields2})
    for (int32_t pair = 0; pair < fields->ItemCount; ++pair) {
      TZIXDataSet* dataset = nullptr;
      int32_t fieldNo = fields->Items[size_t(pair)];
      if (!GetFieldDatsetAndFieldNo(dataset, fieldNo) || dataset->Handle() == nullptr) return false;
    }
  return KeysAreIntegers();
}

void TZIXAOJoin::DeferTableOrders() {
  FDeferredTables[0] = FDeferredTables[1] = nullptr;
  FRowsInMemory = false;
  if (FDekart || !FFieldsLink || FJoinType == ajtFullOuter || !KeysAreIntegers()) return;
  TZIXAOBase* const inputs[2] = {LeftAO(), RightAO()};
  for (int32_t side = 0; side < 2; ++side) {
    // A left join always scans its right input, a right join its left.
    if ((FJoinType == ajtLeftOuter && side == 0) || (FJoinType == ajtRightOuter && side == 1)) continue;
    auto* table = dynamic_cast<TZIXAOTable*>(inputs[side]);
    if (table == nullptr || table->DistinctApplied() || HasBLOBFields(*table->ResultDataset())) continue;
    FDeferredOrders[side] = TZIXIndexLists();
    // An index of the table whose columns are the join fields gives rows of
    // equal keys the record ID order the rows in memory keep: the table is
    // read in its own order all the same, not record by record through it.
    if (table->TransferOrderWithRecordIDTies(FDeferredOrders[side])) FDeferredTables[side] = table;
  }
}

bool TZIXAOJoin::RowKey(const TZIXIntegerArray& fields, int64_t* key) {
  for (int32_t pair = 0; pair < fields.ItemCount; ++pair) {
    GetFieldValue(FKeyValue, fields.Items[size_t(pair)], false, true);
    if (FKeyValue.IsNull()) return false;
    key[pair] = IntegerValue(FKeyValue);
  }
  return true;
}

bool TZIXAOJoin::StoredKeyFields(const TZIXIntegerArray& fields, TZIXTable& table) {
  FStoredKeyFields.clear();
  const TZIXCursor* cursor = table.Handle();
  if (cursor == nullptr || !cursor->FFieldDefs) return false;
  for (int32_t pair = 0; pair < fields.ItemCount; ++pair) {
    TZIXDataSet* dataset = nullptr;
    int32_t fieldNo = fields.Items[size_t(pair)];
    // The table operator's links number the table's physical fields.
    if (!GetFieldDatsetAndFieldNo(dataset, fieldNo) || dataset != &table ||
        dynamic_cast<TZIXAOTable*>(FCopySourceOwner) == nullptr || fieldNo < 0 ||
        fieldNo >= cursor->FFieldDefs->GetCount())
      return false;
    const TZIXFieldDef& def = *cursor->FFieldDefs->GetDef(fieldNo);
    if (def.FBaseFieldType < bftSignedInt8 || def.FBaseFieldType > bftUnsignedInt32) return false;
    FStoredKeyFields.push_back({fieldNo, def.FMemoryOffset, def.FBaseFieldType});
  }
  return true;
}

bool TZIXAOJoin::StoredRowKey(const uint8_t* record, int64_t* key) const {
  for (const TStoredKeyField& field : FStoredKeyFields) {
    if (CheckNullFlag(field.FieldNo, record)) return false;
    *key++ = LoadInteger(record + field.Offset, field.Type);
  }
  return true;
}

bool TZIXAOJoin::ReadScannedRows() {
  TZIXAOBase* scanned = Scanned();
  TZIXTable& table = *scanned->ResultDataset();
  const size_t recordIDOffset = size_t(table.Handle()->FBookmarkOffset);
  FRowSize = recordIDOffset + ZIXRecordIDSize;
  const TZIXIntegerArray& keyFields = FJoinType == ajtRightOuter ? FFields1 : FFields2;
  // The key is read from the record buffer itself where every key field is
  // a stored integer of the table, as the dataset would read it.
  const bool storedKeys = StoredKeyFields(keyFields, table);
  FRowBytes.clear();
  const size_t width = size_t(keyFields.ItemCount);
  FKey.assign(width, 0);
  // Each row's key, and whether it has no NULL (a NULL never links); rows
  // read in runs take theirs from their buffers when they are linked.
  std::vector<int64_t> keys;
  std::vector<bool> keyed;
  const bool inRuns = storedKeys && table.Handle()->ReadsRecordRuns();
  if (inRuns) {
    if (!ReadScannedRuns(*table.Handle())) return false;
  } else {
    for (scanned->First(); !scanned->GetEof(); scanned->Next()) {
      if (FRowBytes.size() + FRowSize > ZIXJoinMaxScannedRowBytes) {
        TZIXRunBytes().swap(FRowBytes);
        return false;
      }
      const uint8_t* record = table.GetActiveRecordBuffer();
      FRowBytes.insert(FRowBytes.end(), record, record + FRowSize);
      keys.resize(keys.size() + width);
      int64_t* key = keys.data() + keys.size() - width;
      keyed.push_back(storedKeys ? StoredRowKey(record, key) : RowKey(keyFields, key));
    }
  }
  const size_t rowCount = FRowBytes.size() / FRowSize;
  auto rowAt = [&](int32_t rowNo) { return FRowBytes.data() + size_t(rowNo) * FRowSize; };
  auto idOf = [&](int32_t rowNo) { return rowAt(rowNo) + recordIDOffset; };
  bool inRecordIDOrder = true;
  for (size_t rowNo = 1; rowNo < rowCount && inRecordIDOrder; ++rowNo)
    inRecordIDOrder = !RecordIDBefore(idOf(int32_t(rowNo)), idOf(int32_t(rowNo - 1)));
  // A WHERE part answered through an index reads the table in that
  // index's order.
  std::vector<int32_t> order(rowCount);
  std::iota(order.begin(), order.end(), 0);
  if (!inRecordIDOrder)
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return RecordIDBefore(idOf(a), idOf(b)); });
  FNextRowOfKey.assign(rowCount, -1);
  FFirstRowOfKey.Reset(int32_t(width));
  // From the last row back, so that each row goes before the later ones.
  for (auto at = order.rbegin(); at != order.rend(); ++at) {
    const int64_t* key = FKey.data();
    if (inRuns ? !StoredRowKey(rowAt(*at), FKey.data()) : !keyed[size_t(*at)]) continue;
    if (!inRuns) key = keys.data() + size_t(*at) * width;
    FNextRowOfKey[size_t(*at)] = FFirstRowOfKey.Replace(key, *at);
  }
  return true;
}

void TZIXAOJoin::ReserveScannedRows(TZIXRecordRun& run, int64_t rowCount) {
  // Grown by doubling, the rows would be copied into a new block at each
  // step and every new block's pages faulted in anew. A run asks room for
  // a whole page of rows at a time: ZIXJoinRunSlackRows more than the
  // count leave room for the last page's.
  const size_t rows = size_t(std::max<int64_t>(rowCount, 0)) + ZIXJoinRunSlackRows;
  const size_t bytes = std::min(rows * run.RowSize, ZIXJoinMaxScannedRowBytes + ZIXJoinRunSlackRows * run.RowSize);
  if (bytes > run.Rows.capacity()) run.Rows.reserve(bytes);
}

bool TZIXAOJoin::ReadScannedRuns(TZIXCursor& cursor) {
  TZIXAOBase* scanned = Scanned();
  // The input stands on its first row, whose buffer shows each kept row
  // in turn; an empty input keeps none.
  scanned->First();
  if (scanned->GetEof()) return true;
  TZIXRecordRun run;
  run.Rows = std::move(FRowBytes);
  run.Rows.clear();
  bool reserved = false;
  while (cursor.ReadRecordRun(run)) {
    if (!reserved) ReserveScannedRows(run, scanned->GetRecordCount());
    reserved = true;
    if (run.Rows.size() > ZIXJoinMaxScannedRowBytes) {
      TZIXRunBytes().swap(FRowBytes);
      return false;
    }
  }
  FRowBytes = std::move(run.Rows);
  return true;
}

void TZIXAOJoin::ShowScannedRow(int32_t rowNo) {
  const uint8_t* row = FRowBytes.data() + size_t(rowNo) * FRowSize;
  // The rows of a key lie apart, as far as the rows of other keys between
  // them: each is a miss of the cache that no stride prefetch foresees.
  // The next two rows of the key are asked for now, while this one is
  // copied and stored (the one after next has the time of two rows).
  const int32_t next = FNextRowOfKey[size_t(rowNo)];
  if (next >= 0) {
    PrefetchRow(FRowBytes.data() + size_t(next) * FRowSize, FRowSize);
    const int32_t afterNext = FNextRowOfKey[size_t(next)];
    if (afterNext >= 0) PrefetchRow(FRowBytes.data() + size_t(afterNext) * FRowSize, FRowSize);
  }
  std::memcpy(FScannedTable->GetActiveRecordBuffer(), row, FRowSize);
}

void TZIXAOJoin::InMemoryNext() {
  TZIXAOBase* driving = FDrivingInput;
  const TZIXIntegerArray& drivingFields = FJoinType == ajtRightOuter ? FFields2 : FFields1;
  for (;;) {
    if (FNeedDrivingRow) {
      if (!FFirstTimeCalled) driving->Next();
      FFirstTimeCalled = false;
      if (driving->GetEof()) {
        FEof = true;
        return;
      }
      FNeedDrivingRow = false;
      FLinkCount = 0;
      FScannedRowNo = -1;
      if (RowKey(drivingFields, FKey.data())) FScannedRowNo = FFirstRowOfKey.Find(FKey.data());
    } else if (FAdvanceScanned) {
      FScannedRowNo = FNextRowOfKey[size_t(FScannedRowNo)];
    }
    FAdvanceScanned = false;
    if (FScannedRowNo >= 0) {
      ShowScannedRow(FScannedRowNo);
      FAdvanceScanned = true;
      if (!IsJoinConditionValid()) continue;
      ++FLinkCount;
      return;
    }
    // The driving row has met its last partner.
    FNeedDrivingRow = true;
    if (FLinkCount == 0 && !FInnerJoin) {
      SetScannedNull();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Counting

int32_t TZIXAOJoin::InternalGetRecordCount() {
  if (FIsMaterialized) return FResultDataset->RecordCount();
  if (!FDekart) return 0;
  const int64_t leftCount = LeftAO()->GetRecordCount();
  const int64_t rightCount = RightAO()->GetRecordCount();
  const int64_t product = leftCount * rightCount;
  if (product > std::numeric_limits<int32_t>::max())
    throw EZIXException(ZIXErrJoinRecordCount, "Record count overflow: %d * %d",
                        {int32_t(leftCount), int32_t(rightCount)});
  return int32_t(product);
}

bool TZIXAOJoin::InternalGetEof() { return FEof; }

// ---------------------------------------------------------------------------
// Rows

TZIXAOBase* TZIXAOJoin::Driving() const { return FJoinType == ajtRightOuter ? RightAO() : LeftAO(); }

TZIXAOBase* TZIXAOJoin::Scanned() const { return FJoinType == ajtRightOuter ? LeftAO() : RightAO(); }

void TZIXAOJoin::SetScannedNull() {
  FLeftAONull = FJoinType == ajtRightOuter;
  FRightAONull = FJoinType != ajtRightOuter;
}

void TZIXAOJoin::SetDrivingNull() {
  FLeftAONull = FJoinType != ajtRightOuter;
  FRightAONull = FJoinType == ajtRightOuter;
}

TZIXCompareResult TZIXAOJoin::CompareKeys(bool& anyNull) {
  const bool leftDrives = FJoinType != ajtRightOuter;
  anyNull = false;
  TZIXVariant drivingValue, scannedValue;
  for (int32_t pair = 0; pair < FFields1.ItemCount; ++pair) {
    const int32_t leftNo = FFields1.Items[size_t(pair)];
    const int32_t rightNo = FFields2.Items[size_t(pair)];
    GetFieldValue(drivingValue, leftDrives ? leftNo : rightNo, false, true);
    GetFieldValue(scannedValue, leftDrives ? rightNo : leftNo, false, true);
    if (drivingValue.IsNull() || scannedValue.IsNull()) anyNull = true;
    const TZIXCompareResult result =
        ComparePairedValues(drivingValue, scannedValue, ZIXErrJoinCompare, FFieldLinks[size_t(leftNo)].FieldName,
                            FFieldLinks[size_t(rightNo)].FieldName);
    if (result != cmprEqual) return result;
  }
  return cmprEqual;
}

bool TZIXAOJoin::DrivingKeyHasNull() {
  const bool leftDrives = FJoinType != ajtRightOuter;
  TZIXVariant value;
  for (int32_t pair = 0; pair < FFields1.ItemCount; ++pair) {
    GetFieldValue(value, leftDrives ? FFields1.Items[size_t(pair)] : FFields2.Items[size_t(pair)], false, true);
    if (value.IsNull()) return true;
  }
  return false;
}

bool TZIXAOJoin::IsJoinConditionValid() {
  if (!FJoinCondition) return true;
  const bool leftNull = FLeftAONull;
  const bool rightNull = FRightAONull;
  FLeftAONull = FRightAONull = false;
  bool valid;
  try {
    valid = FJoinCondition->GetResult();
  } catch (...) {
    FLeftAONull = leftNull;
    FRightAONull = rightNull;
    throw;
  }
  FLeftAONull = leftNull;
  FRightAONull = rightNull;
  return valid;
}

void TZIXAOJoin::InternalFirst() {
  TZIXAOBase* left = LeftAO();
  TZIXAOBase* right = RightAO();
  left->First();
  right->First();
  switch (FJoinType) {
    case ajtCross: FEof = left->GetEof() || right->GetEof(); break;
    case ajtInner: FEof = left->GetEof() || right->GetEof(); break;
    case ajtLeftOuter: FEof = left->GetEof(); break;
    case ajtRightOuter: FEof = right->GetEof(); break;
    case ajtFullOuter: FEof = left->GetEof() && right->GetEof(); break;
  }
  if (FEof) return;
  FNeedDrivingRow = true;
  FAdvanceScanned = false;
  FLinkCount = 0;
  FRightBeginBookmark.clear();
  FRunStartOrdinal = FScannedOrdinal = 0;
  FScannedLinked.clear();
  FUnlinkedPart = false;
  FScannedExhausted = false;
  FFirstTimeCalled = true;
  InternalNext();
  FFirstTimeCalled = false;
}

void TZIXAOJoin::InternalNext() {
  FLeftAONull = FRightAONull = false;
  if (FEof) return;
  if (FDekart)
    DekartNext();
  else if (FRowsInMemory)
    InMemoryNext();
  else if (FUnlinkedPart)
    UnlinkedScannedNext();
  else
    MergeNext();
}

void TZIXAOJoin::DekartNext() {
  if (FFirstTimeCalled) return;
  TZIXAOBase* left = LeftAO();
  TZIXAOBase* right = RightAO();
  right->Next();
  if (!right->GetEof()) return;
  left->Next();
  if (left->GetEof()) {
    FEof = true;
    return;
  }
  right->First();
}

void TZIXAOJoin::AdvanceScanned() {
  Scanned()->Next();
  ++FScannedOrdinal;
}

void TZIXAOJoin::PositionScanned() {
  TZIXAOBase* scanned = Scanned();
  if (!FFieldsLink) {
    // Without linked fields every driving row meets every scanned row.
    scanned->First();
    FScannedOrdinal = 0;
    return;
  }
  if (DrivingKeyHasNull() || FScannedExhausted) return;
  TZIXDataSet& scannedRows = *scanned->ResultDataset();
  if (FRightBeginBookmark.empty()) {
    scanned->First();
    FScannedOrdinal = 0;
  } else {
    scannedRows.GotoBookmark(FRightBeginBookmark);
    FScannedOrdinal = FRunStartOrdinal;
  }
  // Scanned rows below the driving key are passed for good: the driving
  // keys only grow.
  bool anyNull;
  while (!scanned->GetEof() && CompareKeys(anyNull) == cmprGreater) AdvanceScanned();
  // Every scanned row lies below this key, and so below every later one.
  FScannedExhausted = scanned->GetEof();
  if (FScannedExhausted) return;
  FRightBeginBookmark = scannedRows.GetBookmark();
  FRunStartOrdinal = FScannedOrdinal;
}

void TZIXAOJoin::MergeNext() {
  TZIXAOBase* driving = Driving();
  TZIXAOBase* scanned = Scanned();
  for (;;) {
    if (FNeedDrivingRow) {
      if (!FFirstTimeCalled) driving->Next();
      FFirstTimeCalled = false;
      if (driving->GetEof()) {
        if (FJoinType == ajtFullOuter) {
          FUnlinkedPart = true;
          UnlinkedScannedNext();
          return;
        }
        FEof = true;
        return;
      }
      FNeedDrivingRow = false;
      FLinkCount = 0;
      PositionScanned();
    } else if (FAdvanceScanned) {
      AdvanceScanned();
    }
    FAdvanceScanned = false;
    bool candidate = !scanned->GetEof();
    if (candidate && FFieldsLink) {
      bool anyNull = DrivingKeyHasNull();
      candidate = !anyNull && CompareKeys(anyNull) == cmprEqual && !anyNull;
    }
    if (candidate) {
      FAdvanceScanned = true;
      if (!IsJoinConditionValid()) continue;
      ++FLinkCount;
      if (FJoinType == ajtFullOuter) {
        if (size_t(FScannedOrdinal) >= FScannedLinked.size()) FScannedLinked.resize(size_t(FScannedOrdinal) + 1);
        FScannedLinked[size_t(FScannedOrdinal)] = true;
      }
      return;
    }
    // The driving row has met its last partner.
    FNeedDrivingRow = true;
    if (FLinkCount == 0 && !FInnerJoin) {
      SetScannedNull();
      return;
    }
  }
}

void TZIXAOJoin::UnlinkedScannedNext() {
  TZIXAOBase* scanned = Scanned();
  if (FFirstTimeCalled || FNeedDrivingRow) {
    // The second part starts: every scanned row from the first.
    FFirstTimeCalled = false;
    FNeedDrivingRow = false;
    scanned->First();
    FScannedOrdinal = 0;
  } else {
    AdvanceScanned();
  }
  auto linked = [&] {
    return size_t(FScannedOrdinal) < FScannedLinked.size() && FScannedLinked[size_t(FScannedOrdinal)];
  };
  while (!scanned->GetEof() && linked()) AdvanceScanned();
  if (scanned->GetEof()) {
    FEof = true;
    return;
  }
  SetDrivingNull();
}
