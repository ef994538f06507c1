// The execution scheme every operator shares: ordering lists, distinct,
// the window, and the materialization of rows into a result table.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "engine/dataset/ZIXCursorHolds.h"
#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/expr/ZIXExprFunctionValues.h"
#include "engine/storage/tables/ZIXRecordSorter.h"
#include "engine/storage/tables/ZIXTableData.h"
#include "engine/storage/tables/ZIXTemporaryTables.h"
#include "engine/sql/ZIXAOTable.h"
#include "engine/sql/ZIXRelationalAlgebra.h"
#include "engine/sql/ZIXTemporaryNames.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

namespace ao_execute {

std::string AsciiUpperTrimmed(const std::string& name) {
  size_t first = name.find_first_not_of(" \t");
  size_t last = name.find_last_not_of(" \t");
  std::string result = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return result;
}

// Inserts the row in the result cursor's current buffer: a temporary
// table's own append where the cursor is a local one (asked by the exact
// type, once per row), else the cursor's insert.
void InsertIntoResult(TZIXCursor& dest) {
  if (typeid(dest) == typeid(TZIXLocalCursor))
    static_cast<TZIXLocalCursor&>(dest).AppendToTemporaryTable();
  else
    dest.InternalPost(true);
}

// The cursor as a local one: asked by its exact type first, which is the
// type of every local cursor and costs a fraction of the cast.
TZIXLocalCursor* AsLocalCursor(TZIXCursor* cursor) {
  if (cursor != nullptr && typeid(*cursor) == typeid(TZIXLocalCursor)) return static_cast<TZIXLocalCursor*>(cursor);
  return dynamic_cast<TZIXLocalCursor*>(cursor);
}

// The non-empty names of a ";"-separated list, trimmed and upper-cased.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> result;
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    std::string name = AsciiUpperTrimmed(names.substr(start, end - start));
    if (!name.empty()) result.push_back(name);
    start = end + 1;
  }
  return result;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
}

std::string Join(const std::vector<std::string>& names) {
  std::string result;
  for (const std::string& name : names) result += (result.empty() ? "" : ";") + name;
  return result;
}

// Auto-increment columns copied into a result table hold the copied
// values: the column becomes the plain type of its base type.
TZIXAdvancedFieldType PlainType(TZIXAdvancedFieldType type) {
  if (type < aftAutoInc || type > aftAutoIncCardinal) return type;
  return BaseFieldTypeToAdvancedFieldType(AdvancedFieldTypeToBaseFieldType(type));
}

}  // namespace ao_execute

using namespace ao_execute;

void ConvertIndexFieldNamesToLists(const std::string& fieldNames, const std::string& descFields,
                                   const std::string& caseInsFields, TZIXIndexLists& lists) {
  const std::vector<std::string> desc = SplitNames(descFields);
  const std::vector<std::string> caseIns = SplitNames(caseInsFields);
  for (const std::string& field : SplitNames(fieldNames)) {
    lists.Fields.push_back(field);
    lists.AscDesc.push_back(Contains(desc, field) ? "DESC" : "ASC");
    lists.CaseIns.push_back(Contains(caseIns, field) ? "NO_CASE" : "CASE");
  }
}

void ConvertListsToIndexFieldNames(std::string& fieldNames, std::string& descNames, std::string& caseInsNames,
                                   const TZIXIndexLists& lists) {
  std::vector<std::string> desc, caseIns;
  for (size_t i = 0; i < lists.Fields.size(); ++i) {
    if (lists.AscDesc[i] == "DESC") desc.push_back(lists.Fields[i]);
    if (lists.CaseIns[i] == "NO_CASE") caseIns.push_back(lists.Fields[i]);
  }
  fieldNames = Join(lists.Fields);
  descNames = Join(desc);
  caseInsNames = Join(caseIns);
}

// ---------------------------------------------------------------------------
// Ordering, distinct and the window

void TZIXAOBase::CreateResultIndexLists(bool toClear) {
  if (!FResultIndexLists)
    FResultIndexLists = std::make_unique<TZIXIndexLists>();
  else if (toClear)
    *FResultIndexLists = TZIXIndexLists();
}

void TZIXAOBase::SetIndex(const std::string& indexFieldNames, const std::string& descFields,
                          const std::string& caseInsensitiveFields) {
  FreeResultIndexLists();
  CreateResultIndexLists(true);
  ConvertIndexFieldNamesToLists(indexFieldNames, descFields, caseInsensitiveFields, *FResultIndexLists);
  KeepKeyedComputedMemosAsText(FResultIndexLists->Fields);
  if (FDistinctApplied) ApplyDistinct(FDistinctFields);
}

namespace {

void KeepComputedMemoAsText(TZIXFieldLink& link) {
  link.FieldType = link.FieldType == aftWideMemo ? aftWideString : aftString;
  link.FieldSize = DefaultCastStringLength;
  link.ComputedMemo = false;
}

}  // namespace

void TZIXAOBase::KeepKeyedComputedMemosAsText(const std::vector<std::string>& keys) {
  for (TZIXFieldLink& link : FFieldLinks) {
    if (!link.ComputedMemo) continue;
    const bool keyed = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
      return SameName(key, link.FieldName) || (!link.DisplayName.empty() && SameName(key, link.DisplayName));
    });
    if (keyed) KeepComputedMemoAsText(link);
  }
}

void TZIXAOBase::KeepComputedMemosAsText() {
  for (TZIXFieldLink& link : FFieldLinks)
    if (link.ComputedMemo) KeepComputedMemoAsText(link);
}

void TZIXAOBase::SetTopRowCount(int32_t firstRowNo, int32_t topRowCount) {
  if (FDistinctApplied || HasIndexFields()) return;
  FTopRowCount = topRowCount;
  FFirstRowNo = firstRowNo < 0 ? 1 : firstRowNo;
}

void TZIXAOBase::LimitRowCount(int64_t maxRows) {
  if (FDistinctApplied || HasIndexFields()) return;
  if (FTopRowCount >= 0 && FTopRowCount <= maxRows) return;
  FTopRowCount = maxRows;
  if (FFirstRowNo < 0) FFirstRowNo = 1;
}

void TZIXAOBase::ApplyDistinct(const std::string& distinctFields) {
  const std::vector<std::string> names = SplitNames(distinctFields);
  FDistinctApplied = !names.empty();
  if (!FDistinctApplied) return;
  FDistinctFields = distinctFields;
  KeepKeyedComputedMemosAsText(names);
  FDistinctFieldCount = int32_t(names.size());
  FDistinctFieldsMap.assign(names.size(), 0);
  for (size_t i = 0; i < names.size(); ++i)
    for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo)
      if (SameName(FFieldLinks[size_t(linkNo)].FieldName, names[i])) {
        FDistinctFieldsMap[i] = linkNo;
        break;
      }
  if (FFilterExpr || TestsInputRowsByOwnCondition() || dynamic_cast<TZIXAOJoinBase*>(this) == nullptr) return;
  // A join hands each input the columns it shows of it, so that repeats
  // are dropped before they are joined.
  for (TZIXAOBase* child : {LeftAO(), RightAO()}) {
    if (child == nullptr || child->FIsAOTable) continue;
    std::string childFields;
    for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
      const TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
      if ((!link.IsHidden || ReadsLinkItself(linkNo)) && link.AO == child)
        childFields += (childFields.empty() ? "" : ";") + child->FFieldLinks[size_t(link.FieldNo)].FieldName;
    }
    child->ApplyDistinct(childFields);
  }
}

void TZIXAOBase::InternalSetIndex(bool toClearFields) {
  if (!FResultDataset) throw EZIXException(ZIXErrAONoResultTableForIndex, "Nil pointer occured");
  try {
    if (HasIndexFields() && FResultDataset->IndexName().empty() && !FResultRowsSorted) {
      bool isCreated = false;
      const TZIXIndexLists& lists = *FResultIndexLists;
      FResultDataset->SetIndexName(FResultDataset->FindOrCreateIndex(lists.Fields, lists.AscDesc, lists.CaseIns, isCreated));
    }
  } catch (...) {
    if (toClearFields) FreeResultIndexLists();
    throw;
  }
  if (toClearFields) FreeResultIndexLists();
}

void TZIXAOBase::InternalSetDistinct() {
  TZIXIndexLists lists = FResultIndexLists ? *FResultIndexLists : TZIXIndexLists();
  for (const std::string& name : SplitNames(FDistinctFields)) {
    if (Contains(lists.Fields, name)) continue;
    lists.Fields.push_back(name);
    lists.AscDesc.push_back("ASC");
    lists.CaseIns.push_back("CASE");
  }
  FResultDataset->ApplyDistinct(lists.Fields, lists.AscDesc, lists.CaseIns);
}

// ---------------------------------------------------------------------------
// Execution

bool TZIXAOBase::ChildIndexLists(TZIXIndexLists& childLists) const {
  TZIXAOBase* left = LeftAO();
  if (left == nullptr || FRightAO) return false;
  childLists = *FResultIndexLists;
  for (std::string& field : childLists.Fields) {
    int32_t linkNo;
    if (!FindFieldInFieldLinks(field, linkNo)) return false;
    const TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
    if (link.IsExpression || link.AO != left) return false;
    field = left->FFieldLinks[size_t(link.FieldNo)].FieldName;
  }
  return true;
}

void TZIXAOBase::Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  FIsRootAO = isRootAO;
  if (!FIsAOTable && FFilterExpr) FFilterExpr->AssignAO(this, parentQueryAO, parentCursor);
  for (TZIXAOBase* child : {LeftAO(), RightAO()})
    if (child != nullptr) child->Execute(false, parentQueryAO, parentCursor);
  AfterChildrenExecuted();
  // A window over an order: the child is read in that order, so that the
  // filling may stop at the window's end. Where the child cannot give the
  // order, every row is kept and the ordered result is cut afterwards.
  int64_t windowFirst = -1, windowCount = -1;
  if (FTopRowCount > 0 && HasIndexFields() && FLeftAO) {
    TZIXIndexLists childLists;
    if (ChildIndexLists(childLists)) {
      bool isCreated = false;
      TZIXTable& childTable = *LeftAO()->FResultDataset;
      childTable.SetIndexName(
          childTable.FindOrCreateIndex(childLists.Fields, childLists.AscDesc, childLists.CaseIns, isCreated));
    } else {
      windowFirst = FFirstRowNo;
      windowCount = FTopRowCount;
      FFirstRowNo = FTopRowCount = -1;
    }
  }
  if (FLeftAO || FRightAO) DoMaterialize(windowFirst, windowCount);
  if (FResultIndexLists) InternalSetIndex(true);
}

// ---------------------------------------------------------------------------
// Materialization

void TZIXAOBase::DoMaterialize(int64_t windowFirst, int64_t windowCount) {
  if (FIsMaterialized) return;
  std::vector<std::string> fieldList, aliasList;
  CreateTableForMaterialize(fieldList, aliasList);
  FillTableForMaterialize(fieldList, aliasList);
  if (windowCount >= 0) {
    AddOrderToFilledTable(fieldList, aliasList);
    CutToWindow(windowFirst, windowCount);
  }
  FinalizeMaterialize(fieldList, aliasList);
}

// The field of a materialized result that shows no column.
constexpr char RowHolderFieldName[] = "ROW_HOLDER";

void TZIXAOBase::CreateTableForMaterialize(std::vector<std::string>& fieldList, std::vector<std::string>& aliasList) {
  // The columns first: a plain result whose kept table is still open takes
  // that table as it is.
  std::vector<TZIXResultColumnShape> columns;
  columns.reserve(FFieldLinks.size());
  fieldList.reserve(FFieldLinks.size());
  aliasList.reserve(FFieldLinks.size());
  auto addColumn = [&](const TZIXFieldLink& link, TZIXAdvancedFieldType type) {
    columns.push_back({link.FieldName, type, link.FieldSize, false, link.BLOBCompressionAlgorithm,
                       link.BLOBCompressionMode, link.BLOBBlockSize});
  };
  if (FResultFieldsOrder.ItemCount > 0) {
    // The statement copies the result into its INTO table afterwards,
    // unless this root fills it directly.
    if (!(FIsRootAO && FResultImmediate)) {
      FResultTableName.clear();
      FResultDatabaseName.clear();
    }
    for (int32_t position = 0; position < FResultFieldsOrder.ItemCount; ++position) {
      const int32_t linkNo = FResultFieldsOrder.Items[size_t(position)];
      const TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
      if (link.IsHidden) RaiseHiddenField(ZIXErrAOHiddenFieldOnCreate, linkNo);
      if (!link.DisplayName.empty()) {
        fieldList.push_back(link.FieldName);
        aliasList.push_back(link.DisplayName);
      }
    }
    for (const TZIXFieldLink& link : FFieldLinks)
      if (!link.IsHidden) addColumn(link, link.FieldType == aftAutoInc ? aftInteger : link.FieldType);
  } else {
    for (const TZIXFieldLink& link : FFieldLinks) {
      if (link.IsHidden) continue;
      fieldList.push_back(link.FieldName);
      aliasList.push_back(std::string());
      addColumn(link, PlainType(link.FieldType));
    }
  }
  // A result that shows no column still has rows (COUNT(*) over a cross
  // join counts them), and a table needs a field: it gets one of its own,
  // no link's, left NULL.
  if (columns.empty())
    columns.push_back({RowHolderFieldName, aftInteger, 0, false, TCompressionAlgorithm::caNone, 0,
                       DefaultBLOBBlockSize});
  const bool temporary = FResultTableName.empty();
  // Plain: no order, no distinct, a table the query may keep.
  if (temporary && !HasIndexFields() && !FDistinctApplied && ResultTableMayBeKept() &&
      TakeOfferedOpenResultTable(columns)) {
    FDistinctBySorter = false;
    FResultTableCreated = true;
    FResultRecordBufferSize = FResultDataset->Handle()->FRecordBufferSize;
    return;
  }
  MakeResultDataset();
  TZIXTable& table = *FResultDataset;
  table.FieldDefs().Clear();
  table.IndexDefs().Clear();
  table.AdvFieldDefs().Clear();
  table.AdvIndexDefs().Clear();
  for (const TZIXResultColumnShape& column : columns)
    table.AdvFieldDefs().Add(column.Name, column.Type, column.Size, column.Required, column.Algorithm, column.Mode)
        ->FBLOBBlockSize = column.BlockSize;
  // With a window the rows come in the order already (Execute): the index
  // is defined with the table, and the filling stops at the window's end.
  std::string orderIndexName;
  if (FTopRowCount >= 0 && HasIndexFields()) {
    ReplaceInIndexAliasesToFields(fieldList, aliasList, FResultIndexLists->Fields);
    orderIndexName = CreateIndexForMaterialize(true);
  }
  if (!temporary) {
    table.SetDatabaseName(FResultDatabaseName);
    table.SetTableName(FResultTableName);
    table.SetInMemory(FResultInMemory);
    table.SetTemporary(false);
  } else {
    table.SetInMemory(false);
    table.SetTemporary(true);
    table.SetDisableTempFiles(FDisableTempFiles);
    // The drawn name (or the kept table the query hands back) goes to no one else.
    table.SetPrivateTemporary(true);
  }
  // Unique: the index drops the repeats that were not next to each other
  // in the input.
  // Where the order drops the repeats itself as it sorts, no index is needed.
  FDistinctBySorter = OrderMakesDistinct(fieldList, aliasList);
  if (FDistinctApplied && !FDistinctBySorter) table.AdvIndexDefs().Add(NewIndexName(), FDistinctFields, ixUnique);
  if (temporary)
    CreateTemporaryResultTable(orderIndexName.empty() && !HasIndexFields() && !FDistinctApplied &&
                               table.AdvIndexDefs().GetCount() == 0 && ResultTableMayBeKept());
  else
    table.CreateTable();
  FResultTableCreated = true;
  // A kept table taken open has replaced the component made for this one.
  TZIXTable& result = *FResultDataset;
  if (!orderIndexName.empty()) result.SetIndexName(orderIndexName);
  if (!result.Active()) result.Open();
  FResultRecordBufferSize = result.Handle()->FRecordBufferSize;
}

void TZIXAOBase::CreateTemporaryResultTable(bool plain) {
  TZIXTable& table = *FResultDataset;
  FResultToKeep = TZIXKeptResultTable();
  std::vector<TZIXResultColumnShape> shape;
  if (plain) shape = ResultTableShape(table.AdvFieldDefs());
  if (!plain || !TakeOfferedResultTable(shape)) {
    // The kept tables of other columns stay the query's for its next
    // statements.
    table.SetTableName(DrawTemporaryName(ZIXTemporaryTablePrefix,
                                         [&](const std::string& name) { return !ResultTableNameTaken(name); }));
    table.CreateTable();
  }
  // The offered table, when taken open, is the result's component now.
  const TZIXTable& result = *FResultDataset;
  if (plain)
    FResultToKeep = {result.TableName(), result.SessionName(), FDisableTempFiles, std::move(shape), nullptr};
}

bool TZIXAOBase::TakeOfferedResultTable(const std::vector<TZIXResultColumnShape>& shape) {
  TZIXTable& table = *FResultDataset;
  TZIXKeptResultTable offered = FOfferedResults.Take(shape, table.SessionName(), FDisableTempFiles);
  if (offered.Empty()) return false;
  if (offered.KeptOpen()) {
    // Open, emptied and before its first row: it takes this statement's
    // rows as it is, in place of the component made for a new table.
    FResultDataset = std::move(offered.OpenTable);
    return true;
  }
  // Closed meanwhile (its database was): the table is reopened by name.
  offered.OpenTable.reset();
  // The table was emptied when it was kept; it is gone only with its
  // session.
  table.SetTableName(offered.TableName);
  return table.Exists();
}

bool TZIXAOBase::TakeOfferedOpenResultTable(std::vector<TZIXResultColumnShape>& columns) {
  // A table not made yet would have had the children's session (a new
  // table's, none, where they have none).
  const std::string& sessionName = FResultDataset ? FResultDataset->SessionName() : FResultSessionName;
  TZIXKeptResultTable offered = FOfferedResults.TakeOpen(columns, sessionName, FDisableTempFiles);
  if (offered.Empty()) return false;
  if (FResultDataset) FSpareResultDataset = std::move(FResultDataset);
  FResultDataset = std::move(offered.OpenTable);
  FResultToKeep = {FResultDataset->TableName(), FResultDataset->SessionName(), FDisableTempFiles, std::move(columns),
                   nullptr};
  return true;
}

void TZIXAOBase::OfferKeptResultTables(TZIXKeptResultTables kept) { FOfferedResults = std::move(kept); }

namespace {

// Whether the cursor shows the table's own columns, in order, unrenamed.
bool ShowsPhysicalFields(const TZIXCursor& cursor) {
  const TZIXFieldDefs& visible = *cursor.FVisibleFieldDefs;
  const TZIXFieldDefs& physical = *cursor.FFieldDefs;
  if (visible.GetCount() != physical.GetCount()) return false;
  for (int32_t i = 0; i < visible.GetCount(); ++i)
    if (visible.GetDef(i)->FName != physical.GetDef(i)->FName) return false;
  return true;
}

// Whether a result table about to be kept may stay open: nothing of its
// readers stayed on its cursor or component (ZIXKeptResultTable.h).
bool ResultTableMayStayOpen(const TZIXTable& table, const TZIXCursor& cursor, int32_t openedBufferSize) {
  // What a reader of the result set on the cursor (a filter, a range, a
  // handler, calculated fields, open BLOBs) or the statement set on the
  // component would otherwise carry into the next statement's result.
  return table.Active() && table.State() == dsBrowse && table.DefaultFields() && table.CalcFieldsSize() == 0 &&
         !table.Filtered() && cursor.FRecordBufferSize == openedBufferSize && !cursor.IsViewRestricted() &&
         cursor.FBLOBStreams.empty() && cursor.FVisibleFieldDefs != nullptr && cursor.FFieldDefs != nullptr &&
         ShowsPhysicalFields(cursor);
}

// Empties the open table and gives its cursor back to it, before its first
// row.
void EmptyOpenResultTable(TZIXTable& table, TZIXCursor& cursor, TZIXTemporaryTableData& rows) {
  rows.EmptyTable(nullptr);
  // The cursor is the table's own again, as its open left it: the reader
  // that showed it set itself as the cursor's dataset and asked its field
  // definitions to be kept.
  cursor.Dataset = &table;
  cursor.FSettingProjection = false;
  cursor.DisableRecordBitmap();
  // Before the first row of no rows, as a new open stands.
  table.First();
}

}  // namespace

TZIXKeptResultTables TZIXAOBase::TakeResultTablesToKeep() {
  TZIXKeptResultTable kept;
  TZIXTable* table = FResultDataset.get();
  const bool keep = !FResultToKeep.Empty() && FResultTableCreated && table != nullptr && table->Temporary() &&
                    table->TableName() == FResultToKeep.TableName && FSortedRows == nullptr;
  auto* cursor = keep ? AsLocalCursor(table->Handle()) : nullptr;
  auto* rows = cursor != nullptr ? dynamic_cast<TZIXTemporaryTableData*>(cursor->TableData()) : nullptr;
  if (rows != nullptr) {
    try {
      // Its rows (and any file they spilled to) go now, as they would with
      // the table; only the empty table stays, in the temporary store that
      // owns it.
      const bool keepOpen = ResultTableMayStayOpen(*table, *cursor, FResultRecordBufferSize);
      if (keepOpen)
        EmptyOpenResultTable(*table, *cursor, *rows);
      else {
        table->Close();
        rows->EmptyTable(nullptr);
      }
      kept = std::move(FResultToKeep);
      // Kept open, the component is the query's: the operator has none
      // until a rerun makes one.
      if (keepOpen) kept.OpenTable = std::move(FResultDataset);
      FResultTableCreated = false;
    } catch (...) {
      kept = TZIXKeptResultTable();
    }
  }
  FResultToKeep = TZIXKeptResultTable();
  TZIXKeptResultTables tables = std::move(FOfferedResults);
  tables.Keep(std::move(kept));
  return tables;
}

bool TZIXAOBase::ResultTableNameTaken(const std::string& name) {
  FResultDataset->SetTableName(name);
  return FResultDataset->Exists();
}

std::string TZIXAOBase::NewIndexName() {
  return DrawTemporaryName(ZIXTemporaryIndexPrefix, [&](const std::string& name) {
    return FResultDataset->AdvIndexDefs().Find(name) == nullptr;
  });
}

std::string TZIXAOBase::CreateIndexForMaterialize(bool beforeCreateTable) {
  std::string fieldNames, descNames, caseInsNames;
  ConvertListsToIndexFieldNames(fieldNames, descNames, caseInsNames, *FResultIndexLists);
  const std::string name = NewIndexName();
  if (beforeCreateTable)
    FResultDataset->AdvIndexDefs().Add(name, fieldNames, 0, false, descNames, caseInsNames);
  else
    FResultDataset->AddIndex(name, fieldNames, 0, descNames, caseInsNames);
  return name;
}

void TZIXAOBase::ReplaceInIndexAliasesToFields(const std::vector<std::string>& fieldList,
                                               const std::vector<std::string>& aliasList,
                                               std::vector<std::string>& indexFields) {
  for (size_t q = 0; q < aliasList.size(); ++q) {
    if (aliasList[q].empty() || Contains(fieldList, aliasList[q])) continue;
    for (std::string& field : indexFields)
      if (SameName(field, aliasList[q])) field = fieldList[q];
  }
}

bool TZIXAOBase::ResultAcceptsRecord() {
  TZIXCursor& cursor = *FResultDataset->Handle();
  TZIXCurrentBufferHold current(cursor, FResultDataset->GetActiveRecordBuffer());
  return cursor.CheckConstraints(true);
}

void TZIXAOBase::FillTableForMaterialize(const std::vector<std::string>& fieldList,
                                         const std::vector<std::string>& aliasList) {
  TZIXTable& table = *FResultDataset;
  std::vector<TZIXVariant> previous;
  if (FDistinctApplied)
    previous.resize(size_t(FDistinctFieldCount));
  else
    FDistinctFieldCount = 0;
  TZIXVariant current;
  bool previousRowSeen = false;
  // The window counts the rows that pass the filter and the distinct test,
  // so that it is a window of the result.
  int64_t passed = 0;
  int64_t stored = 0;
  std::unique_ptr<TZIXRowAppender> appender;
  std::unique_ptr<TZIXRecordSorter> sorter;
  // The copies are worked out anew for this filling's cursors.
  FRowImage.reset();
  if (RowsAppendAtCursor()) {
    appender = std::make_unique<TZIXRowAppender>(*FResultDataset->Handle());
    sorter = SorterForFilling(fieldList, aliasList);
  }
  if (FDistinctBySorter && sorter == nullptr) {
    // The rows cannot be sorted as they come after all: today's unique
    // index, made on the empty table, and rows posted one by one.
    FDistinctBySorter = false;
    appender.reset();
    table.AddIndex(NewIndexName(), FDistinctFields, ixUnique);
  }
  if (sorter != nullptr && FDistinctBySorter) sorter->DropRepeats();
  const bool filled = appender != nullptr && FillInTableIndexOrder(appender->Buffer, sorter.get(), stored);
  const TZIXLocalCursor* lookup = filled ? nullptr : LookupCursorOfLeft();
  const bool inRuns = !filled && sorter != nullptr && SortsTableInRuns();
  if (inRuns) FillSorterInRuns(*sorter, appender->Buffer, stored);
  if (!filled) for (First(); !inRuns && !GetEof(); Next()) {
    if (FTopRowCount >= 0 && stored >= FTopRowCount) break;
    if (FFilterExpr && !FFilterExpr->GetResult()) continue;
    if (FDistinctApplied) {
      bool differs = !previousRowSeen;
      for (int32_t i = 0; i < FDistinctFieldCount; ++i) {
        GetFieldValue(current, FDistinctFieldsMap[size_t(i)], false, true);
        if (current.Compare(previous[size_t(i)]) != cmprEqual) differs = true;
        previous[size_t(i)].Assign(current, true);
      }
      previousRowSeen = true;
      if (!differs) continue;
    }
    ++passed;
    if (FFirstRowNo >= 0 && passed < FFirstRowNo) continue;
    if (appender != nullptr) {
      AppendRowAtCursor(appender->Buffer, sorter.get());
      ++stored;
      if (lookup != nullptr && lookup->StandsOnOnlyMatch()) break;
      continue;
    }
    table.Append();
    int32_t column = 0;
    for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo)
      if (!FFieldLinks[size_t(linkNo)].IsHidden) CopyFieldValue(linkNo, column++);
    if (FDistinctApplied && !ResultAcceptsRecord()) {
      table.Cancel();
      continue;
    }
    table.Post();
    ++stored;
    if (lookup != nullptr && lookup->StandsOnOnlyMatch()) break;
  }
  if (sorter != nullptr && FHandSortedRowsToReader && !FDistinctBySorter) {
    sorter->Finish();
    stored = AppendNextSortedRow(*sorter, appender->Buffer) ? 1 : 0;
    FSortedRows = std::move(sorter);
    FResultRowsSorted = true;
  } else if (sorter != nullptr) {
    AppendSortedRows(*sorter, appender->Buffer);
    FResultRowsSorted = true;
  }
  FRowImage.reset();
  if (FTopRowCount >= 0) FTopRowCount = -1;
  // The rows went past the dataset: it reads the table again.
  if (appender != nullptr && stored > 0) table.First();
}

const TZIXLocalCursor* TZIXAOBase::LookupCursorOfLeft() {
  // A key lookup's table stands on its only row: the step on would lock
  // and read the table again to find nothing. The table is locked from
  // before its search to after the filling, so the answer stays true.
  // Only where each row read is a row filled: an operator that reads
  // ahead (a grouping) stands on a row it has not filled yet.
  // Asked once a filling, of every filling: types compared, not cast.
  TZIXAOBase* left = LeftAO();
  if (left == nullptr || !left->FIsAOTable || RightAO() != nullptr || left->FResultDataset == nullptr ||
      typeid(*this) != typeid(TZIXAOTableExpr))
    return nullptr;
  const TZIXCursor* cursor = left->FResultDataset->Handle();
  if (cursor == nullptr || typeid(*cursor) != typeid(TZIXLocalCursor)) return nullptr;
  return static_cast<const TZIXLocalCursor*>(cursor);
}

bool TZIXAOBase::RowsAppendAtCursor() {
  if ((FDistinctApplied && !FDistinctBySorter) || !FResultDataset->Temporary() || FResultDataset->Handle() == nullptr)
    return false;
  return ColumnsCopyAtCursor();
}

bool TZIXAOBase::ColumnsCopyAtCursor() {
  TZIXAOBase* left = LeftAO();
  // A join's columns are its inputs' columns: each row is read from where
  // the inputs stand, the columns of a side read as NULL left NULL. (Asked
  // only where the answer matters.)
  if (left == nullptr) return false;
  if ((!left->FIsAOTable || RightAO() != nullptr) && dynamic_cast<TZIXAOJoinBase*>(this) == nullptr) return false;
  for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
    const TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
    if (link.IsHidden) continue;
    TZIXDataSet* source = nullptr;
    int32_t sourceFieldNo = linkNo;
    if (link.IsExpression || IsBLOBFieldType(link.FieldType) || !GetFieldDatsetAndFieldNo(source, sourceFieldNo) ||
        source->Handle() == nullptr)
      return false;
  }
  return true;
}

bool TZIXAOBase::SortsTableInRuns() {
  TZIXAOBase* left = LeftAO();
  if (FFilterExpr || FDistinctApplied || FFirstRowNo > 1 || FTopRowCount >= 0 || left == nullptr ||
      !left->FIsAOTable || RightAO() != nullptr)
    return false;
  TZIXTable* table = left->ResultDataset();
  TZIXCursor* cursor = table == nullptr ? nullptr : table->Handle();
  // Rows read through an index would reach the sorter in that index's
  // order, and rows of equal keys keep the order they came in.
  if (cursor == nullptr || cursor->IsIndexApplied() || !cursor->ReadsRecordRuns()) return false;
  for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
    if (FFieldLinks[size_t(linkNo)].IsHidden) continue;
    TZIXDataSet* source = nullptr;
    int32_t sourceFieldNo = linkNo;
    if (!GetFieldDatsetAndFieldNo(source, sourceFieldNo) || source != table) return false;
  }
  return true;
}

void TZIXAOBase::FillSorterInRuns(TZIXRecordSorter& sorter, uint8_t* buffer, int64_t& stored) {
  TZIXTable& table = *LeftAO()->ResultDataset();
  // The table stands on its first row; its buffer shows each row of a run
  // in turn and is given back its first row at the end.
  First();
  if (GetEof()) return;
  TZIXRecordRun run;
  uint8_t* shown = table.GetActiveRecordBuffer();
  std::vector<uint8_t> firstRow;
  while (table.Handle()->ReadRecordRun(run)) {
    if (firstRow.empty()) firstRow.assign(shown, shown + run.RowSize);
    for (size_t at = 0; at < run.Rows.size(); at += run.RowSize) {
      std::memcpy(shown, run.Rows.data() + at, run.RowSize);
      AppendRowAtCursor(buffer, &sorter);
      ++stored;
    }
    run.Rows.clear();
  }
  if (!firstRow.empty()) std::memcpy(shown, firstRow.data(), firstRow.size());
}

std::unique_ptr<TZIXRecordSorter> TZIXAOBase::SorterForFilling(const std::vector<std::string>& fieldList,
                                                               const std::vector<std::string>& aliasList) {
  if (!FOrderRowsOnlyForReading || !HasIndexFields() || FTopRowCount >= 0 || (FDistinctApplied && !FDistinctBySorter) ||
      !FResultDataset->IndexName().empty())
    return nullptr;
  auto* cursor = AsLocalCursor(FResultDataset->Handle());
  if (cursor == nullptr || cursor->TableData() == nullptr) return nullptr;
  // The index the order would have made, over the result's own columns.
  ReplaceInIndexAliasesToFields(fieldList, aliasList, FResultIndexLists->Fields);
  TZIXIndexDef indexDef;
  indexDef.FIndexType = itBTree;
  indexDef.FTemporary = true;
  const TZIXIndexLists& lists = *FResultIndexLists;
  indexDef.AssignByNames(lists.Fields, lists.AscDesc, lists.CaseIns);
  try {
    return std::make_unique<TZIXRecordSorter>(indexDef, cursor->TableData(), cursor->FRecordBufferSize, -1,
                                              FDisableTempFiles);
  } catch (const EZIXException&) {
    // An order on something the result does not hold as a column (the
    // index would say so when it is made): today's way.
    return nullptr;
  }
}

bool TZIXAOBase::OrderMakesDistinct(const std::vector<std::string>& fieldList,
                                    const std::vector<std::string>& aliasList) {
  if (!FDistinctApplied || !FOrderRowsOnlyForReading || !HasIndexFields() || FTopRowCount >= 0 ||
      !FResultTableName.empty() || !ColumnsCopyAtCursor())
    return false;
  TZIXIndexLists lists = *FResultIndexLists;
  ReplaceInIndexAliasesToFields(fieldList, aliasList, lists.Fields);
  const std::vector<std::string> distinct = SplitNames(FDistinctFields);
  if (lists.Fields.size() != distinct.size()) return false;
  for (size_t i = 0; i < lists.Fields.size(); ++i) {
    if (lists.CaseIns[i] != "CASE" || !Contains(distinct, lists.Fields[i])) return false;
    const std::vector<std::string> before(lists.Fields.begin(), lists.Fields.begin() + std::ptrdiff_t(i));
    if (Contains(before, lists.Fields[i])) return false;
  }
  return true;
}

void TZIXAOBase::AppendSortedRows(TZIXRecordSorter& sorter, uint8_t* buffer) {
  sorter.Finish();
  while (AppendNextSortedRow(sorter, buffer)) {
  }
}

bool TZIXAOBase::AppendNextSortedRow(TZIXRecordSorter& sorter, uint8_t* buffer) {
  TZIXCursor& dest = *FResultDataset->Handle();
  dest.InternalInitRecord(buffer, true);
  if (!sorter.Next(buffer)) return false;
  dest.InternalInsert();
  TZIXCurrentBufferHold destCurrent(dest, buffer);
  InsertIntoResult(dest);
  Check(dest.FErrorCode, dest.FErrorMessage);
  return true;
}

std::unique_ptr<TZIXRecordSorter> TZIXAOBase::TakeSortedRows() { return std::move(FSortedRows); }

void TZIXAOBase::AppendRowAtCursor(uint8_t* buffer, TZIXRecordSorter* sorter) {
  TZIXCursor& dest = *FResultDataset->Handle();
  if (!FRowImage) FRowImage = RowImageOfColumns();
  dest.InternalInitRecord(buffer, true);
  dest.InternalInsert();
  TZIXCurrentBufferHold destCurrent(dest, buffer);
  AOCopyCounters().Direct.fetch_add(FRowImage->Fill(buffer), std::memory_order_relaxed);
  StoreAppendedRow(buffer, sorter);
}

std::unique_ptr<TZIXResultRowImage> TZIXAOBase::RowImageOfColumns() {
  auto image = std::make_unique<TZIXResultRowImage>(*FResultDataset->Handle(), FFieldCount);
  int32_t column = 0;
  // One list for every column's walk: its room is taken once.
  std::vector<const bool*> nullWhen;
  for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
    if (FFieldLinks[size_t(linkNo)].IsHidden) continue;
    // The walk of GetFieldDatsetAndFieldNo, with each input side's NULL
    // flag on the way kept to be looked at for every row.
    nullWhen.clear();
    TZIXAOBase* ao = this;
    int32_t fieldNo = linkNo;
    while (ao != nullptr && fieldNo >= 0 && fieldNo < ao->FFieldCount) {
      const TZIXFieldLink& link = ao->FFieldLinks[size_t(fieldNo)];
      if (link.Dataset != nullptr) {
        image->AddColumn(nullWhen, *link.Dataset, link.FieldNo, ao->UseDirectFieldAccess(), column);
        break;
      }
      if (link.IsExpression || link.AO == nullptr || link.AO == ao) break;
      if (link.AO == ao->FLeftAO.get()) nullWhen.push_back(&ao->FLeftAONull);
      if (link.AO == ao->FRightAO.get()) nullWhen.push_back(&ao->FRightAONull);
      fieldNo = link.FieldNo;
      ao = link.AO;
    }
    ++column;
  }
  return image;
}

void TZIXAOBase::StoreAppendedRow(uint8_t* buffer, TZIXRecordSorter* sorter) {
  if (sorter != nullptr) {
    sorter->Add(buffer);
    return;
  }
  TZIXCursor& dest = *FResultDataset->Handle();
  InsertIntoResult(dest);
  Check(dest.FErrorCode, dest.FErrorMessage);
}

bool TZIXAOBase::FillInTableIndexOrder(uint8_t* buffer, TZIXRecordSorter* sorter, int64_t& stored) {
  TZIXAOBase* left = LeftAO();
  if (FFilterExpr || FDistinctApplied || left == nullptr || !left->FIsAOTable || RightAO() != nullptr ||
      left->FTopRowCount >= 0 || left->FResultDataset == nullptr)
    return false;
  TZIXDataSet* table = left->FResultDataset.get();
  auto* sourceCursor = AsLocalCursor(table->Handle());
  // Neither read in index order serves a physical order or rows a filter
  // or range restricts (a lookup's); known here, before the columns and
  // the blank image are worked out for nothing.
  if (sourceCursor == nullptr || sourceCursor->FIndexID == -1 || sourceCursor->IsViewRestricted()) return false;
  // Every stored column is a column of that table, read as it is.
  std::vector<int32_t> sourceFieldNos;
  for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
    if (FFieldLinks[size_t(linkNo)].IsHidden) continue;
    TZIXDataSet* source = nullptr;
    int32_t sourceFieldNo = linkNo;
    if (!GetFieldDatsetAndFieldNo(source, sourceFieldNo) || source != table) return false;
    sourceFieldNos.push_back(sourceFieldNo);
  }
  const bool direct = FCopySourceOwner == nullptr || FCopySourceOwner->UseDirectFieldAccess();
  TZIXCursor& dest = *FResultDataset->Handle();
  int64_t passed = 0;
  // Each record's fields go straight into a record image of the result,
  // which starts as the blank image made here.
  dest.InternalInitRecord(buffer, true);
  const size_t imageSize = size_t(dest.FRecordBufferSize);
  const std::vector<uint8_t> blank(buffer, buffer + imageSize);
  const int64_t fieldCount = int64_t(sourceFieldNos.size());
  // Where every row is kept as it comes, a run of images is appended in
  // one step; else row by row, through the window and the sorter.
  const bool wholeRuns =
      sorter == nullptr && FTopRowCount < 0 && FFirstRowNo <= 1 && typeid(dest) == typeid(TZIXLocalCursor);
  const bool filled = sourceCursor->ReadFieldsInIndexOrder(
      sourceFieldNos, direct, dest, blank.data(), [&](const uint8_t* images, size_t count) {
        if (wholeRuns) {
          TZIXCurrentBufferHold destCurrent(dest, buffer);
          static_cast<TZIXLocalCursor&>(dest).AppendRunToTemporaryTable(images, count);
          Check(dest.FErrorCode, dest.FErrorMessage);
          AOCopyCounters().Direct.fetch_add(fieldCount * int64_t(count), std::memory_order_relaxed);
          stored += int64_t(count);
          return true;
        }
        for (size_t i = 0; i < count; ++i) {
          if (FTopRowCount >= 0 && stored >= FTopRowCount) return false;
          ++passed;
          if (FFirstRowNo >= 0 && passed < FFirstRowNo) continue;
          std::memcpy(buffer, images + i * imageSize, imageSize);
          dest.InternalInsert();
          TZIXCurrentBufferHold destCurrent(dest, buffer);
          AOCopyCounters().Direct.fetch_add(fieldCount, std::memory_order_relaxed);
          StoreAppendedRow(buffer, sorter);
          ++stored;
        }
        return FTopRowCount < 0 || stored < FTopRowCount;
      });
  std::memcpy(buffer, blank.data(), imageSize);
  if (filled) return true;
  return sourceCursor->ReadAllInIndexOrder([&] {
    if (FTopRowCount >= 0 && stored >= FTopRowCount) return false;
    ++passed;
    if (FFirstRowNo >= 0 && passed < FFirstRowNo) return true;
    dest.InternalInitRecord(buffer, true);
    dest.InternalInsert();
    TZIXCurrentBufferHold destCurrent(dest, buffer);
    for (size_t column = 0; column < sourceFieldNos.size(); ++column)
      sourceCursor->CopyFieldValue(sourceFieldNos[column], direct, int32_t(column), dest);
    AOCopyCounters().Direct.fetch_add(int64_t(sourceFieldNos.size()), std::memory_order_relaxed);
    StoreAppendedRow(buffer, sorter);
    ++stored;
    return FTopRowCount < 0 || stored < FTopRowCount;
  });
}

void TZIXAOBase::CutToWindow(int64_t firstRowNo, int64_t topRowCount) {
  const int64_t first = firstRowNo < 1 ? 1 : firstRowNo;
  auto inWindow = [&](int64_t position) { return position >= first && position < first + topRowCount; };
  if (!FResultDataset->Temporary()) {
    TZIXTable& table = *FResultDataset;
    int64_t position = 0;
    for (table.First(); !table.Eof();)
      if (inWindow(++position))
        table.Next();
      else
        table.Delete();
    return;
  }
  // A temporary table only grows: the window is copied, in order, into a
  // new result table, and the full one is deleted.
  std::unique_ptr<TZIXTable> full = std::move(FResultDataset);
  auto dropFull = [&] {
    try {
      full->Close();
      full->DeleteTable();
    } catch (...) {
      // A temporary table that cannot be deleted goes with the session.
    }
  };
  try {
    FResultTableCreated = false;
    FResultDataset = std::make_unique<TZIXTable>();
    FResultDataset->SetSessionName(full->SessionName());
    FResultDataset->AdvFieldDefs().Assign(full->AdvFieldDefs());
    FResultDataset->SetTemporary(true);
    FResultDataset->SetDisableTempFiles(FDisableTempFiles);
    FResultDataset->SetPrivateTemporary(true);
    FResultDataset->SetTableName(DrawTemporaryName(
        ZIXTemporaryTablePrefix, [&](const std::string& name) { return !ResultTableNameTaken(name); }));
    FResultDataset->CreateTable();
    FResultTableCreated = true;
    FResultDataset->Open();
    int64_t position = 0;
    for (full->First(); !full->Eof(); full->Next()) {
      if (!inWindow(++position)) continue;
      FResultDataset->Append();
      for (int32_t column = 0; column < full->FieldCount(); ++column)
        full->CopyFieldValue(column, false, column, FResultDataset.get());
      FResultDataset->Post();
    }
  } catch (...) {
    dropFull();
    throw;
  }
  dropFull();
}

void TZIXAOBase::AddOrderToFilledTable(const std::vector<std::string>& fieldList,
                                       const std::vector<std::string>& aliasList) {
  if (!HasIndexFields() || FResultRowsSorted) return;
  ReplaceInIndexAliasesToFields(fieldList, aliasList, FResultIndexLists->Fields);
  if (FResultDataset->IndexName().empty()) FResultDataset->SetIndexName(CreateIndexForMaterialize(false));
}

void TZIXAOBase::FinalizeMaterialize(const std::vector<std::string>& fieldList,
                                     const std::vector<std::string>& aliasList) {
  // With distinct the order is applied last (InternalSetIndex), on the
  // column names all the same.
  if (FDistinctApplied && HasIndexFields())
    ReplaceInIndexAliasesToFields(fieldList, aliasList, FResultIndexLists->Fields);
  else
    AddOrderToFilledTable(fieldList, aliasList);
  if (!fieldList.empty()) FResultDataset->ApplyOperatorProjection(fieldList, aliasList);
  if (FIsRootAO)
    for (int32_t position = 0; position < FResultFieldsOrder.ItemCount; ++position) {
      const int32_t linkNo = FResultFieldsOrder.Items[size_t(position)];
      if (FFieldLinks[size_t(linkNo)].IsHidden) RaiseHiddenField(ZIXErrAOHiddenFieldOnRelink, linkNo);
    }
  if (FKeepChildrenForRerun) {
    FLinksBeforeMaterialize.clear();
    for (const TZIXFieldLink& link : FFieldLinks)
      FLinksBeforeMaterialize.push_back({link.AO, link.Dataset, link.FieldNo});
  }
  // Every stored column is read from the result table by its position
  // there; hidden columns were not stored and cannot be read any more.
  int32_t column = 0;
  for (TZIXFieldLink& link : FFieldLinks) {
    link.AO = nullptr;
    link.Expr.reset();
    link.IsExpression = false;
    link.IsAggregate = false;
    if (link.IsHidden) {
      link.Dataset = nullptr;
      continue;
    }
    link.Dataset = FResultDataset.get();
    link.FieldNo = column++;
  }
  FIsMaterialized = true;
  AfterMaterialized();
  if (!FKeepChildrenForRerun) FreeChildren();
}

bool TZIXAOBase::CopiesOneTableForRerun() {
  TZIXAOBase* left = LeftAO();
  if (left == nullptr || !left->FIsAOTable || RightAO() != nullptr || FIsMaterialized || FFilterExpr ||
      FDistinctApplied || HasIndexFields() || FTopRowCount >= 0 || FFirstRowNo >= 0 || !FResultTableName.empty() ||
      FExpressionsExists)
    return false;
  if (left->FDistinctApplied || left->HasIndexFields() || left->FTopRowCount >= 0 || left->FFirstRowNo >= 0)
    return false;
  for (const TZIXFieldLink& link : FFieldLinks)
    if (link.IsExpression || link.IsAggregate || link.Expr != nullptr || link.AO != left) return false;
  return ColumnsCopyAtCursor();
}

void TZIXAOBase::KeepChildrenForRerun() {
  FKeepChildrenForRerun = true;
  KeepIndexCandidatesOfChild(true);
}

void TZIXAOBase::KeepIndexCandidatesOfChild(bool keep) {
  TZIXAOBase* left = LeftAO();
  TZIXTable* table = left != nullptr ? left->ResultDataset() : nullptr;
  if (table != nullptr && table->Handle() != nullptr) table->Handle()->KeepIndexCandidates(keep);
}

void TZIXAOBase::RearmForRerun() {
  // Only a kept plan's materialized operator is run again.
  if (!FKeepChildrenForRerun || FLinksBeforeMaterialize.size() != FFieldLinks.size() || !FLeftAO)
    throw std::logic_error("The operator was not kept to run again");
  // The last run's plain result table, emptied, takes the next run's rows.
  MakeResultDataset();
  const std::string sessionName = FResultDataset->SessionName();
  TZIXKeptResultTables kept = TakeResultTablesToKeep();
  std::unique_ptr<TZIXTable> last = std::move(FResultDataset);
  FResultDataset = FSpareResultDataset != nullptr ? std::move(FSpareResultDataset) : std::make_unique<TZIXTable>();
  FResultDataset->SetSessionName(sessionName);
  try {
    if (last != nullptr) last->Close();
    if (last != nullptr && FResultTableCreated && last->Temporary()) last->DeleteTable();
  } catch (...) {
    // A temporary table that cannot be deleted goes with the session.
  }
  FResultTableCreated = false;
  OfferKeptResultTables(std::move(kept));
  for (size_t linkNo = 0; linkNo < FFieldLinks.size(); ++linkNo) {
    TZIXFieldLink& link = FFieldLinks[linkNo];
    const TLinkBeforeMaterialize& before = FLinksBeforeMaterialize[linkNo];
    link.AO = before.AO;
    link.Dataset = before.Dataset;
    link.FieldNo = before.FieldNo;
  }
  FIsMaterialized = false;
  FResultRowsSorted = false;
}

void TZIXAOBase::ReleaseKeptChildren() {
  FKeepChildrenForRerun = false;
  KeepIndexCandidatesOfChild(false);
  FLinksBeforeMaterialize.clear();
  if (FIsMaterialized) FreeChildren();
}
