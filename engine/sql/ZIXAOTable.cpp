#include "engine/sql/ZIXAOTable.h"

#include <limits>
#include <utility>

#include "engine/sql/ZIXKeptSourceTables.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

// ---------------------------------------------------------------------------
// The table operator

namespace {
// The innermost THoldLocksFromOpen of this thread, or none.
thread_local TZIXAOTable::THoldLocksFromOpen* OpenLockScope = nullptr;
}  // namespace

TZIXAOTable::THoldLocksFromOpen::THoldLocksFromOpen() : FPrevious(std::exchange(OpenLockScope, this)) {}

TZIXAOTable::THoldLocksFromOpen::~THoldLocksFromOpen() {
  OpenLockScope = FPrevious;
  // The operator that holds it stays with its tree; it owns its lock.
  if (FHolder != nullptr) FHolder->FOpenLockScope = nullptr;
}

bool TZIXAOTable::THoldLocksFromOpen::AdmitOpen(TZIXAOTable& table) {
  ++FTablesOpened;
  if (FTablesOpened == 1) {
    FHolder = &table;
    table.FOpenLockScope = this;
    return true;
  }
  // A second table: the first one's lock goes back, so that no table is
  // held while another is being opened (and possibly waited for).
  if (FHolder != nullptr) {
    TZIXAOTable* holder = std::exchange(FHolder, nullptr);
    holder->FOpenLockScope = nullptr;
    holder->UnlockTables();
  }
  return false;
}

void TZIXAOTable::THoldLocksFromOpen::Forget(TZIXAOTable& table) {
  if (FHolder == &table) FHolder = nullptr;
}

TZIXAOTable::~TZIXAOTable() {
  ForgetOpenLockScope();
  if (FKeeper != nullptr && FResultDataset) HandTableBack();
}

void TZIXAOTable::HandTableBack() noexcept {
  try {
    if (FIsLocked && FResultDataset->Handle() != nullptr) {
      // A table that cannot stay open idle is closed by the keeper: its
      // shared lock goes with the close, after the open's own lock.
      if (FResultDataset->MayStayOpenIdle())
        FResultDataset->Handle()->UnlockTable(ltS, true);
      else
        FResultDataset->Handle()->FShareLockGoesWithClose = true;
    }
    FIsLocked = false;
  } catch (...) {
    return;  // the base closes the table, and its lock goes with it
  }
  FFieldLinks.clear();
  FKeeper->Keep(std::move(FResultDataset));
}

void TZIXAOTable::ForgetOpenLockScope() {
  if (FOpenLockScope != nullptr) FOpenLockScope->Forget(*this);
  FOpenLockScope = nullptr;
}

TZIXAOTable::TZIXAOTable(const std::string& tableName, const std::string& tableAlias, TZIXDatabase* db,
                         std::unique_ptr<TZIXTable> table)
    : TZIXAOBase(nullptr, nullptr, tableName, tableAlias, std::move(table)), FDatabase(db) {
  FDisableTempFiles = FDatabase != nullptr && FDatabase->DisableTempFiles();
  FIsAOTable = true;
  if (!FResultDataset->Active()) OpenTable();
  // The visible fields as the open read them, in the engine's form: the
  // components' form would be worked out for this alone.
  const TZIXFieldDefs& defs = FResultDataset->ZIXFieldDefs();
  // A link per column, made at every statement's open: the list is grown once.
  FFieldLinks.reserve(FFieldLinks.size() + size_t(defs.GetCount()));
  for (int32_t fieldNo = 0; fieldNo < defs.GetCount(); ++fieldNo) {
    const TZIXFieldDef& def = *defs.GetDef(fieldNo);
    // Filled where it stays: a link is many members to move.
    TZIXFieldLink& link = FFieldLinks.emplace_back();
    link.FieldName = def.FName;
    link.CopyColumnSettings(def.FAdvancedFieldType, AdvFieldSizeOf(def),
                            ConvertZIXCompressionAlgorithmToCompressionAlgorithm(def.FBLOBCompressionAlgorithm),
                            def.FBLOBCompressionMode, def.FBLOBBlockSize);
    link.Dataset = FResultDataset.get();
    link.FieldNo = fieldNo;
    link.IsHidden = true;
  }
  FFieldCount = int32_t(FFieldLinks.size());
}

void TZIXAOTable::OpenTable() {
  try {
    if (OpenLockScope != nullptr && OpenLockScope->AdmitOpen(*this)) FResultDataset->TakeSharedLockAtNextOpen();
    // Every reading of an operator starts with First (or a search that
    // places the cursor), which throws away the record the open would read.
    FResultDataset->DeferReadAtNextOpen();
    // Operators read the table through its cursor: its field objects are
    // made only for what asks for them (BLOBs, changes through the dataset).
    FResultDataset->DeferFieldsAtNextOpen();
    FResultDataset->Open();
    FIsLocked = FResultDataset->TakeOverSharedLockOfOpen();
  } catch (const Exception& error) {
    // A constructor that throws runs no destructor: the scope must not keep this operator.
    ForgetOpenLockScope();
    throw EZIXException(ZIXErrAOOpenTable, "Error on opening table \"%s\" (InMemory = %d) in SQL query: %s",
                        {FResultDataset->TableName(), int32_t(FResultDataset->InMemory()), error.Message()});
  } catch (...) {
    ForgetOpenLockScope();
    throw;
  }
}

void TZIXAOTable::SetResultFields(std::vector<TZIXSelectListItem>& fieldRefs, bool bDistinct) {
  if (fieldRefs.empty()) {
    TZIXAOBase::SetResultFields(fieldRefs, bDistinct);
    return;
  }
  // The names the dataset's projection takes, gathered only when it takes
  // one: a table read through the links alone shows what the links show.
  std::vector<std::string> fieldNames, aliases;
  if (!FReadOnlyThroughLinks) {
    fieldNames.reserve(fieldRefs.size());
    aliases.reserve(fieldRefs.size());
  }
  for (const TZIXSelectListItem& item : fieldRefs) {
    if (!item.TableName.empty() && !SameName(item.TableName, FTableName) && !SameName(item.TableName, FTableAlias))
      throw EZIXException(ZIXErrAOInvalidTableName,
                          "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                          {AnsiUpper(FTableName), AnsiUpper(FTableAlias), AnsiUpper(item.TableName)});
    // The live table then shows all its columns as they are.
    if (item.AllFields) return;
    if (FReadOnlyThroughLinks) continue;
    fieldNames.push_back(item.FieldName);
    aliases.push_back(item.Pseudonym);
  }
  TZIXAOBase::SetResultFields(fieldRefs, bDistinct);
  if (!FReadOnlyThroughLinks) FResultDataset->ApplyOperatorProjection(fieldNames, aliases);
}

void TZIXAOTable::Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  if (HasIndexFields()) InternalSetIndex(!FDistinctApplied);
  if (FDistinctApplied) {
    InternalSetDistinct();
    FreeResultIndexLists();
  }
  FResultDataset->SetSQLFilter(FFilterExpr.get(), parentQueryAO, parentCursor);
  TZIXAOBase::Execute(isRootAO, parentQueryAO, parentCursor);
}

bool TZIXAOTable::TransferIndexToParentIfNeeded(TZIXIndexLists& lists) {
  if (!FResultDataset) throw EZIXException(ZIXErrAONoResultTableForTransfer, "Nil pointer occured");
  if (!HasIndexFields() || !FResultDataset->IndexName().empty()) return false;
  const TZIXIndexLists& own = *FResultIndexLists;
  if (FResultDataset->IndexExists(own.Fields, own.AscDesc, own.CaseIns)) return false;
  lists = std::move(*FResultIndexLists);
  FreeResultIndexLists();
  return true;
}

bool TZIXAOTable::TransferOrderWithRecordIDTies(TZIXIndexLists& lists) {
  if (!FResultDataset) throw EZIXException(ZIXErrAONoResultTableForTransfer, "Nil pointer occured");
  if (!HasIndexFields() || !FResultDataset->IndexName().empty()) return false;
  const TZIXIndexLists& own = *FResultIndexLists;
  TZIXCursor* cursor = FResultDataset->Handle();
  if (cursor == nullptr || cursor->GetIndexDefs() == nullptr) return false;
  // The index the table would take: the first whose leading columns give
  // the order (the storage's own choice).
  TZIXIndexDefs& indexDefs = *cursor->GetIndexDefs();
  const int32_t sessionID = cursor->FSession != nullptr ? cursor->FSession->FSessionID : 0;
  const int32_t indexID = indexDefs.FindIndex(&own.Fields, &own.AscDesc, &own.CaseIns, sessionID,
                                              cursor->FFieldDefs.get());
  if (indexID != -1) {
    const auto* indexDef = dynamic_cast<const TZIXIndexDef*>(indexDefs.GetDefByObjectId(indexID));
    if (indexDef == nullptr || size_t(indexDef->GetColumnCount()) != own.Fields.size()) return false;
  }
  lists = std::move(*FResultIndexLists);
  FreeResultIndexLists();
  return true;
}

void TZIXAOTable::ApplyOrderAfterExecute(const TZIXIndexLists& lists) {
  FResultIndexLists = std::make_unique<TZIXIndexLists>(lists);
  InternalSetIndex(true);
}

// ---------------------------------------------------------------------------
// The table-expression operator

TZIXAOTableExpr::TZIXAOTableExpr(std::unique_ptr<TZIXAOBase> child, bool resultTableWhenMaterializing)
    : TZIXAOBase(std::move(child), nullptr, std::string(), std::string(), nullptr, resultTableWhenMaterializing) {
  FIsMaterialized = false;
  TZIXAOBase* left = LeftAO();
  if (left->HasSetResultFields()) {
    const TZIXIntegerArray& order = left->ResultFieldsOrder();
    FFieldLinks.reserve(size_t(order.ItemCount));
    for (int32_t position = 0; position < order.ItemCount; ++position) AddFieldLink(order.Items[size_t(position)], true);
  } else {
    FFieldLinks.reserve(size_t(left->FieldCount()));
    for (int32_t linkNo = 0; linkNo < left->FieldCount(); ++linkNo) AddFieldLink(linkNo, true);
  }
}

void TZIXAOTableExpr::InternalFirst() { LeftAO()->First(); }

void TZIXAOTableExpr::InternalNext() { LeftAO()->Next(); }

bool TZIXAOTableExpr::InternalGetEof() { return LeftAO()->GetEof(); }

int32_t TZIXAOTableExpr::InternalGetRecordCount() { return LeftAO()->GetRecordCount(); }

void TZIXAOTableExpr::SetTopRowCount(int32_t firstRowNo, int32_t topRowCount) {
  TZIXAOBase::SetTopRowCount(firstRowNo, topRowCount);
}

void TZIXAOTableExpr::SetResultFields(std::vector<TZIXSelectListItem>& fieldRefs, bool bDistinct) {
  if (!ShowsChildResultAsIs(fieldRefs)) {
    TZIXAOBase::SetResultFields(fieldRefs, bDistinct);
    return;
  }
  FResultFieldsOrder.SetSize(int32_t(fieldRefs.size()));
  for (size_t position = 0; position < fieldRefs.size(); ++position) {
    const TZIXSelectListItem& item = fieldRefs[position];
    FResultFieldsOrder.Items[position] = int32_t(position);
    FFieldLinks[position].DisplayName = item.Pseudonym.empty() ? item.FieldName : item.Pseudonym;
  }
  FinishResultFields(bDistinct);
}

bool TZIXAOTableExpr::ShowsChildResultAsIs(const std::vector<TZIXSelectListItem>& fieldRefs) const {
  const TZIXAOBase* left = LeftAO();
  if (FHasSetResultFields || left == nullptr || !left->IsTableOperator() || !left->HasSetResultFields()) return false;
  const TZIXIntegerArray& order = left->ResultFieldsOrder();
  const size_t count = fieldRefs.size();
  if (size_t(order.ItemCount) != count || size_t(FFieldCount) != count || FResultFieldsOrder.ItemCount != 0)
    return false;
  // Names are nearly always spelt as the table's: those need no letter's
  // case looked at.
  auto sameName = [](const std::string& a, const std::string& b) { return a == b || SameName(a, b); };
  for (size_t position = 0; position < count; ++position) {
    const TZIXSelectListItem& item = fieldRefs[position];
    if (item.AllFields || item.IsExpression || item.FieldName.empty()) return false;
    if (!item.TableName.empty() && !left->AnswersToTableName(item.TableName)) return false;
    const TZIXFieldLink& link = FFieldLinks[position];
    const int32_t childLinkNo = order.Items[position];
    if (link.AO != left || link.FieldNo != childLinkNo || link.IsHidden || link.IsExpression) return false;
    const TZIXFieldLink& shown = left->FieldLinks()[size_t(childLinkNo)];
    const std::string& shownName = item.Pseudonym.empty() ? item.FieldName : item.Pseudonym;
    if (shown.IsHidden || shown.IsExpression || !sameName(shown.FieldName, item.FieldName) ||
        !sameName(shown.DisplayName, shownName))
      return false;
    if (!item.Pseudonym.empty())
      for (const TZIXSelectListItem& other : fieldRefs)
        if (SameName(item.Pseudonym, other.FieldName)) return false;
  }
  return true;
}

void TZIXAOTableExpr::HandWindowToChild() {
  if (FTopRowCount < 0 || FFilterExpr || FDistinctApplied || HasIndexFields()) return;
  const int64_t lastRowNo = (FFirstRowNo < 1 ? 1 : FFirstRowNo) + FTopRowCount - 1;
  LeftAO()->LimitRowCount(std::max<int64_t>(lastRowNo, 0));
}

void TZIXAOTableExpr::ReplacePseudonymsInIndexFields() {
  TZIXAOBase* left = LeftAO();
  for (std::string& field : FResultIndexLists->Fields) {
    int32_t linkNo;
    if (FindFieldInFieldLinks(field, linkNo) || !left->FindFieldInFieldLinks(field, linkNo)) continue;
    const std::string& displayName = left->FieldLinks()[size_t(linkNo)].DisplayName;
    if (!displayName.empty()) field = displayName;
  }
}

void TZIXAOTableExpr::AddHiddenIndexFields() {
  TZIXAOBase* left = LeftAO();
  for (const std::string& field : FResultIndexLists->Fields) {
    int32_t linkNo;
    if (FindFieldInFieldLinks(field, linkNo)) {
      // A hidden column the order needs is stored all the same; outside
      // the result-field order it is not shown.
      FFieldLinks[size_t(linkNo)].IsHidden = false;
      continue;
    }
    if (!left->FindFieldInFieldLinks(field, linkNo)) continue;
    AddFieldLink(linkNo, false);
    FFieldLinks.back().IsHidden = false;
  }
}

void TZIXAOTableExpr::Execute(bool isRootAO, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  TZIXAOBase* left = LeftAO();
  if (left != nullptr && left->IsTableOperator()) {
    auto* table = static_cast<TZIXAOTable*>(left);
    TZIXIndexLists lists;
    const bool orderOfItsOwn = HasIndexFields();
    if (table->TransferIndexToParentIfNeeded(lists)) {
      // The table's order (no index of the table gives it) is this result's
      // order of reading, nothing more, unless this result had one of its own.
      if (!orderOfItsOwn) OrderRowsOnlyForReading();
      FResultIndexLists = std::make_unique<TZIXIndexLists>(std::move(lists));
      ReplacePseudonymsInIndexFields();
      AddHiddenIndexFields();
    }
  }
  HandWindowToChild();
  TZIXAOBase::Execute(isRootAO, parentQueryAO, parentCursor);
}
