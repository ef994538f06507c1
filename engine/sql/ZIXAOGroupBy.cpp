#include "engine/sql/ZIXAOGroupBy.h"

#include "engine/expr/ZIXExprNodeAggregated.h"
#include "engine/sql/ZIXAOTable.h"
#include "engine/storage/tables/ZIXRecordSorter.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

namespace ao_group_by {

// Whether every aggregate of the tree is COUNT(*); counts them.
bool OnlyCountAll(TZIXExprNode* node, int32_t& aggregates) {
  if (node == nullptr) return true;
  if (node->IsAggregatedCountAll()) {
    ++aggregates;
    return true;
  }
  if (dynamic_cast<TZIXExprNodeAggregated*>(node) != nullptr) return false;
  for (auto& child : node->Children)
    if (!OnlyCountAll(child.get(), aggregates)) return false;
  return true;
}

void SetCountAllNodes(TZIXExprNode* node, int64_t recordCount) {
  if (node == nullptr) return;
  if (node->IsAggregatedCountAll()) node->SetCountAll(recordCount);
  for (auto& child : node->Children) SetCountAllNodes(child.get(), recordCount);
}

}  // namespace ao_group_by

using namespace ao_group_by;

// ---------------------------------------------------------------------------
// Construction and result fields

TZIXAOGroupBy::TZIXAOGroupBy(std::unique_ptr<TZIXAOBase> child, const TZIXFields* fieldList,
                             const std::vector<TZIXSelectListItem>& fieldRefs)
    : TZIXAOBase(std::move(child), nullptr, std::string(), std::string()) {
  FIsAOGroupBy = true;
  FIsMaterialized = false;
  FAllFields = fieldList == nullptr || fieldList->ItemCount() == 0;
  TZIXAOBase* input = LeftAO();
  for (int32_t linkNo = 0; linkNo < input->FieldCount(); ++linkNo) {
    AddFieldLink(linkNo, false);
    FFieldLinks.back().IsHidden = true;
  }
  if (FAllFields) return;
  for (int32_t itemNo = 0; itemNo < fieldList->ItemCount(); ++itemNo)
    FindGroupField(fieldList->Items[size_t(itemNo)], itemNo, fieldRefs);
  // The input is read in runs of equal group fields. A copy of the table
  // is read by the grouping alone, in the copy's order: its rows may be
  // sorted as they are copied, and read from the sort itself.
  input->SetIndex(FGroupByFields, "", "");
  // A computed memo the index takes as text is text in the copies too.
  FollowLeftColumnShapes(input->FieldCount());
  if (dynamic_cast<TZIXAOTableExpr*>(input) != nullptr) {
    input->OrderRowsOnlyForReading();
    input->HandSortedRowsToReader();
  }
}

void TZIXAOGroupBy::FindGroupField(const TZIXSelectListItem& item, int32_t itemNo,
                                   const std::vector<TZIXSelectListItem>& fieldRefs) {
  int32_t found = FieldExists(item.FieldName, item.TableName, true, &FFields, false, false);
  if (found == 0) {
    // GROUP BY may name a select alias: of a column, or of an expression
    // without aggregates; an aggregate's alias groups nothing.
    for (const TZIXSelectListItem& ref : fieldRefs) {
      if (!SameName(ref.Pseudonym, item.FieldName)) continue;
      const bool aggregated = ref.IsExpression && (ref.ValueExpr == nullptr || ref.ValueExpr->IsAggregated());
      if (!aggregated && !ref.FieldName.empty())
        found = FieldExists(ref.FieldName, ref.TableName, true, &FFields, false, false);
      break;
    }
  }
  if (found == 0)
    AtPlace(item.Place, [&] {
      throw EZIXException(ZIXErrGroupByInvalidField,
                          "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
                          {item.TableName, item.FieldName, itemNo, found});
    });
  AppendName(FGroupByFields, FFieldLinks[size_t(FFields.Items[size_t(FFields.ItemCount - 1)])].FieldName);
}

TZIXAOGroupBy::~TZIXAOGroupBy() {
  FSortedInput.reset();
  FTempDataset.reset();
}

void TZIXAOGroupBy::SetResultFields(std::vector<TZIXSelectListItem>& fieldRefs, bool /*bDistinct*/) {
  TZIXAOBase::SetResultFields(fieldRefs, false);
  if (fieldRefs.empty()) return;
  for (const TZIXFieldLink& link : FFieldLinks)
    if (link.IsExpression && !link.IsHidden && !link.Expr->CanBeUsedInGroupBy(FGroupByFields))
      throw EZIXException(ZIXErrGroupByExpression,
                          "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. Possibly "
                          "expression is not aggregate, but it uses fields not included into group fields",
                          {link.FieldName, link.DisplayName});
  for (const TZIXSelectListItem& item : fieldRefs) {
    if (item.IsExpression) continue;
    AtPlace(item.Place, [&] { CheckGroupedColumn(item); });
  }
}

void TZIXAOGroupBy::CheckGroupedColumn(const TZIXSelectListItem& item) {
  const std::string name = item.AllFields ? std::string("*") : item.FieldName;
  TZIXIntegerArray found(0, 4, 64);
  if (FieldExists(name, item.TableName, false, &found, false, false) == 0)
    throw EZIXException(ZIXErrGroupByFieldNotFound, "Cannot find field %s in table %s", {name, item.TableName});
  for (int32_t i = 0; i < found.ItemCount; ++i) {
    const int32_t fieldNo = found.Items[size_t(i)];
    if (!FFields.IsValueExists(fieldNo))
      throw EZIXException(ZIXErrGroupByNotGrouped,
                          "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', "
                          "FieldNo = %d, Found field name = '%s'",
                          {item.TableName, name, fieldNo, FFieldLinks[size_t(fieldNo)].FieldName});
  }
}

// ---------------------------------------------------------------------------
// Execution

void TZIXAOGroupBy::Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  FParentQueryAO = parentQueryAO;
  FParentCursor = parentCursor;
  TZIXAOBase::Execute(isRootAO, parentQueryAO, parentCursor);
}

void TZIXAOGroupBy::AfterChildrenExecuted() {
  if (FAllFields || FTempDataset || FSortedInput) return;
  FSortedInput = LeftAO()->TakeSortedRows();
  if (!FSortedInput) OpenSecondCursor();
}

void TZIXAOGroupBy::AfterMaterialized() {
  FTempDataset.reset();
  FSortedInput.reset();
}

void TZIXAOGroupBy::OpenSecondCursor() {
  TZIXAOBase* input = LeftAO();
  TZIXTable& source = *input->ResultDataset();
  auto second = std::make_unique<TZIXTable>();
  second->SetSessionName(source.SessionName());
  second->SetDatabaseName(source.DatabaseName());
  second->SetTemporary(source.Temporary());
  second->SetTableName(source.TableName());
  second->SetInMemory(source.InMemory());
  second->SetReadOnly(true);
  try {
    second->Open();
  } catch (const Exception&) {
    throw EZIXException(ZIXErrGroupBySecondCursor, "Cannot open table %s, InMemory = %d",
                        {source.TableName(), int32_t(source.InMemory())});
  }
  if (source.IsDistinctApplied())
    second->ApplyDistinct(source);
  else
    second->SetIndexName(source.IndexName());
  // The group fields as the second cursor reads them: the column of the
  // input's table each field comes from.
  FSecondCursorFieldNos.clear();
  for (int32_t i = 0; i < FFields.ItemCount; ++i) {
    TZIXDataSet* dataset = nullptr;
    int32_t fieldNo = FFields.Items[size_t(i)];
    if (!input->GetFieldDatsetAndFieldNo(dataset, fieldNo) || dataset != &source)
      throw EZIXException(ZIXErrGroupByCompare, "Cannot compare values for fields: %s, %s. Error: %s",
                          {FFieldLinks[size_t(FFields.Items[size_t(i)])].FieldName, source.TableName(),
                           std::string("not a column of the input")});
    FSecondCursorFieldNos.push_back(fieldNo);
  }
  FTempDataset = std::move(second);
}

// ---------------------------------------------------------------------------
// Groups

bool TZIXAOGroupBy::IsCountAll() {
  if (!FAllFields) return false;
  int32_t aggregates = 0;
  for (const TZIXFieldLink& link : FFieldLinks)
    if (link.IsExpression && link.Expr && !OnlyCountAll(link.Expr->Root(), aggregates)) return false;
  // HAVING's aggregates must be COUNT(*) too, and get the same count.
  if (FFilterExpr && !OnlyCountAll(FFilterExpr->Root(), aggregates)) return false;
  return aggregates > 0;
}

void TZIXAOGroupBy::DoCountAll() {
  const int64_t recordCount = LeftAO()->GetRecordCount();
  for (const TZIXFieldLink& link : FFieldLinks)
    if (link.IsExpression && link.Expr) SetCountAllNodes(link.Expr->Root(), recordCount);
  if (FFilterExpr) SetCountAllNodes(FFilterExpr->Root(), recordCount);
}

void TZIXAOGroupBy::Init() {
  if (FFilterExpr) FFilterExpr->Init();
  for (const TZIXFieldLink& link : FFieldLinks)
    if (link.IsExpression && link.Expr) link.Expr->Init();
}

void TZIXAOGroupBy::Accumulate() {
  if (FFilterExpr) FFilterExpr->Accumulate();
  for (const TZIXFieldLink& link : FFieldLinks)
    if (link.IsExpression && link.Expr) link.Expr->Accumulate();
}

TZIXCompareResult TZIXAOGroupBy::CompareRecords() {
  TZIXAOBase* input = LeftAO();
  TZIXVariant current, next;
  for (int32_t i = 0; i < FFields.ItemCount; ++i) {
    const int32_t fieldNo = FFields.Items[size_t(i)];
    input->GetFieldValue(current, fieldNo, false, true);
    FTempDataset->GetFieldValue(next, FSecondCursorFieldNos[size_t(i)], true);
    const std::string& fieldName = FFieldLinks[size_t(fieldNo)].FieldName;
    const TZIXCompareResult result =
        NullsFirst(ComparePairedValues(current, next, ZIXErrGroupByCompare, fieldName, fieldName));
    if (result != cmprEqual) return result;
  }
  return cmprEqual;
}

void TZIXAOGroupBy::BindInputFilter(TZIXTable& table) {
  // A table input's WHERE condition is one expression, bound to one cursor
  // at a time: to the cursor about to move.
  auto* tableInput = dynamic_cast<TZIXAOTable*>(LeftAO());
  if (tableInput == nullptr || !tableInput->FFilterExpr) return;
  table.SetSQLFilter(tableInput->FFilterExpr.get(), FParentQueryAO, FParentCursor);
}

void TZIXAOGroupBy::MoveBothCursors() {
  TZIXAOBase* input = LeftAO();
  BindInputFilter(*input->ResultDataset());
  input->Next();
  BindInputFilter(*FTempDataset);
  FTempDataset->Next();
}

void TZIXAOGroupBy::InternalFirst() {
  TZIXAOBase* input = LeftAO();
  FEOF = false;
  FFirstTimeCalled = true;
  // The count alone needs no row of the input, not even its first.
  if (FAllFields && IsCountAll()) {
    InternalNext();
    return;
  }
  if (FSortedInput) {
    FirstSortedGroup();
    return;
  }
  if (!FAllFields) BindInputFilter(*input->ResultDataset());
  input->First();
  if (!FAllFields) {
    BindInputFilter(*FTempDataset);
    FTempDataset->First();
    FEOF = FTempDataset->Eof();
  }
  FFirstTimeCalled = true;
  InternalNext();
}

void TZIXAOGroupBy::InternalNext() {
  TZIXAOBase* input = LeftAO();
  const bool firstTimeCalled = FFirstTimeCalled;
  FFirstTimeCalled = false;
  if (FAllFields) {
    if (!firstTimeCalled) {
      FEOF = true;
      return;
    }
    // One group of all rows: one row, also over an empty input.
    if (IsCountAll()) {
      DoCountAll();
      return;
    }
    Init();
    for (; !input->GetEof(); input->Next()) Accumulate();
    input->First();
    return;
  }
  if (FSortedInput) {
    NextSortedGroup();
    return;
  }
  if (!firstTimeCalled) {
    Iterate(false);
    return;
  }
  Init();
  if (input->GetEof()) {
    FEOF = true;
    return;
  }
  // The second cursor runs one row ahead.
  BindInputFilter(*FTempDataset);
  FTempDataset->Next();
  if (FTempDataset->Eof()) {
    Accumulate();
    return;
  }
  Iterate(true);
}

void TZIXAOGroupBy::Iterate(bool firstTimeCalled) {
  TZIXAOBase* input = LeftAO();
  if (!firstTimeCalled) {
    MoveBothCursors();
    Init();
    if (input->GetEof()) {
      FEOF = true;
      return;
    }
  }
  // The run goes on while the next row has the same group fields; the
  // group's row is the run's last row.
  for (;;) {
    const bool sameGroup = !FTempDataset->Eof() && CompareRecords() == cmprEqual;
    Accumulate();
    if (!sameGroup) return;
    MoveBothCursors();
  }
}

// ---------------------------------------------------------------------------
// Groups read from the sort

void TZIXAOGroupBy::FirstSortedGroup() {
  // The input's table holds the first row alone, its record buffer shows
  // it; the sorter has the others.
  TZIXAOBase* input = LeftAO();
  FFirstTimeCalled = false;
  Init();
  input->First();
  FEOF = input->GetEof();
  if (!FEOF) AccumulateSortedRun();
}

void TZIXAOGroupBy::NextSortedGroup() {
  Init();
  if (!FSortedInput->Next(LeftAO()->ResultDataset()->GetActiveRecordBuffer())) {
    FEOF = true;
    return;
  }
  AccumulateSortedRun();
}

void TZIXAOGroupBy::AccumulateSortedRun() {
  // The run goes on while the next row has the same group fields (the
  // sort's key is the group fields, compared as the index of the same
  // definition would); the group's row is the run's last row.
  for (;;) {
    Accumulate();
    if (!FSortedInput->NextRepeatsKey()) return;
    FSortedInput->Next(LeftAO()->ResultDataset()->GetActiveRecordBuffer());
  }
}

bool TZIXAOGroupBy::InternalGetEof() { return FEOF; }

int32_t TZIXAOGroupBy::InternalGetRecordCount() { return LeftAO()->GetRecordCount(); }
