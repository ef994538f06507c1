#include "engine/sql/ZIXRelationalAlgebra.h"

#include <optional>

#include "engine/expr/ZIXExprFunctionValues.h"
#include "engine/sql/ZIXSQLSettings.h"
#include "engine/storage/tables/ZIXRecordSorter.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

namespace {

// Apart from the test, so that the test is made in place wherever a link
// is read by number.
[[noreturn, gnu::cold]] void RaiseFieldNo(int32_t fieldNo, int32_t fieldCount, int32_t code) {
  throw EZIXException(code, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, fieldCount});
}

inline void CheckFieldNo(int32_t fieldNo, int32_t fieldCount, int32_t code) {
  if (fieldNo < 0 || fieldNo >= fieldCount) RaiseFieldNo(fieldNo, fieldCount, code);
}

}  // namespace

TZIXAOCopyCounters& AOCopyCounters() {
  static TZIXAOCopyCounters counters;
  return counters;
}

// ---------------------------------------------------------------------------
// Construction and destruction

TZIXAOBase::TZIXAOBase(std::unique_ptr<TZIXAOBase> leftAO, std::unique_ptr<TZIXAOBase> rightAO,
                       const std::string& tableName, const std::string& tableAlias,
                       std::unique_ptr<TZIXTable> resultDataset, bool resultTableWhenMaterializing)
    : FTableName(tableName), FTableAlias(tableAlias), FResultDataset(std::move(resultDataset)) {
  if (!FResultDataset) {
    for (TZIXAOBase* child : {leftAO.get(), rightAO.get()})
      if (child != nullptr && child->FResultDataset && !child->FResultDataset->SessionName().empty())
        FResultSessionName = child->FResultDataset->SessionName();
    if (!resultTableWhenMaterializing) MakeResultDataset();
  }
  if (leftAO) FDisableTempFiles = leftAO->FDisableTempFiles;
  if (rightAO) FDisableTempFiles = FDisableTempFiles || rightAO->FDisableTempFiles;
  // The children's operator views are known here, without a cast.
  if (leftAO) FLeftView = TChildView{leftAO.get(), &typeid(*leftAO), leftAO.get()};
  if (rightAO) FRightView = TChildView{rightAO.get(), &typeid(*rightAO), rightAO.get()};
  FLeftAO = std::move(leftAO);
  FRightAO = std::move(rightAO);
}

void TZIXAOBase::MakeResultDataset() {
  if (FResultDataset) return;
  FResultDataset = std::make_unique<TZIXTable>();
  if (!FResultSessionName.empty()) FResultDataset->SetSessionName(FResultSessionName);
}

TZIXAOBase::~TZIXAOBase() {
  // The table is closed below: its shared lock goes with the close, after
  // the open's own lock.
  if (FIsAOTable && FIsLocked && FResultDataset && FResultDataset->Handle() != nullptr)
    FResultDataset->Handle()->FShareLockGoesWithClose = true;
  FFieldLinks.clear();
  if (FResultDataset) {
    try {
      FResultDataset->Close();
    } catch (...) {
      // The table is freed below whatever closing said.
    }
    // Only a result table this operator created is deleted: a name that
    // belonged to someone else is never touched.
    if (FResultTableCreated && FResultDataset->Temporary()) {
      try {
        FResultDataset->DeleteTable();
      } catch (...) {
        // A temporary table that cannot be deleted goes with the session.
      }
    }
    FResultDataset.reset();
  }
  FOfferedResults.DropAll();
  FRightAO.reset();
  FLeftAO.reset();
}

TZIXAOBase* TZIXAOBase::CastChild(TZIXAO* child) { return dynamic_cast<TZIXAOBase*>(child); }

void TZIXAOBase::FreeChildren() {
  FLeftAO.reset();
  FRightAO.reset();
}

// ---------------------------------------------------------------------------
// Iteration

int32_t TZIXAOBase::InternalGetRecordCount() {
  return FIsMaterialized && FResultDataset ? FResultDataset->RecordCount() : 0;
}

void TZIXAOBase::First() {
  if (FIsMaterialized)
    FResultDataset->First();
  else
    InternalFirst();
}

void TZIXAOBase::Next() {
  if (FIsMaterialized)
    FResultDataset->Next();
  else
    InternalNext();
}

bool TZIXAOBase::GetEof() { return FIsMaterialized ? FResultDataset->Eof() : InternalGetEof(); }

int32_t TZIXAOBase::GetRecordCount() {
  return FIsMaterialized ? FResultDataset->RecordCount() : InternalGetRecordCount();
}

// ---------------------------------------------------------------------------
// Links, names and result fields

int32_t TZIXAOBase::AppendLink(TZIXFieldLink link) {
  FFieldLinks.push_back(std::move(link));
  FFieldCount = int32_t(FFieldLinks.size());
  return FFieldCount - 1;
}

void TZIXAOBase::AddFieldLink(int32_t fieldLinkNo, bool skipHiddenFields) {
  TZIXAOBase* left = LeftAO();
  CheckFieldNo(fieldLinkNo, left->FFieldCount, ZIXErrAOFieldNameNo);
  const TZIXFieldLink& source = left->FFieldLinks[size_t(fieldLinkNo)];
  if (left->FHasSetResultFields && source.IsHidden && skipHiddenFields) return;
  // Filled where it stays, not moved there: a link's names and settings
  // are many members to move. The source lies in the child's links.
  TZIXFieldLink& link = FFieldLinks.emplace_back();
  FFieldCount = int32_t(FFieldLinks.size());
  link.FieldNo = fieldLinkNo;
  link.IsHidden = source.IsHidden;
  link.FieldName =
      left->FHasSetResultFields && !source.DisplayName.empty() ? source.DisplayName : source.FieldName;
  link.CopyColumnSettings(source.FieldType, source.FieldSize, source.BLOBCompressionAlgorithm,
                          source.BLOBCompressionMode, source.BLOBBlockSize);
  link.FieldPrecision = source.FieldPrecision;
  link.ComputedMemo = source.ComputedMemo;
  link.AO = left;
}

void TZIXAOBase::FollowLeftColumnShapes(int32_t linkCount) {
  const TZIXAOBase* left = LeftAO();
  for (int32_t linkNo = 0; linkNo < linkCount && linkNo < FFieldCount && linkNo < left->FFieldCount; ++linkNo) {
    const TZIXFieldLink& source = left->FFieldLinks[size_t(linkNo)];
    TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
    link.FieldType = source.FieldType;
    link.FieldSize = source.FieldSize;
    link.ComputedMemo = source.ComputedMemo;
  }
}

bool SameNameLetters(const std::string& a, const std::string& b) { return SameAnsiUpper(a, b); }

namespace {

// The form in which names that match (SameName) are equal.
std::string NameKey(const std::string& name) {
  if (!std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return AnsiUpper(name);
  std::string key = name;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return key;
}

// The start of base, "_" and the smallest number from number on that
// makes a name not in taken, within the longest a field name may be;
// number is left at the one found.
std::string NumberedName(const std::string& base, const std::unordered_set<std::string>& taken, int32_t& number) {
  for (;; ++number) {
    const std::string suffix = "_" + std::to_string(number);
    std::string name = base.substr(0, ZIXMaxNameLength - suffix.size()) + suffix;
    if (taken.count(NameKey(name)) == 0) return name;
  }
}

// The length a computed text column takes when its expression declares
// none: a character, the room of the empty text (a constant '', stored as
// NULL).
constexpr int32_t EmptyTextColumnSize = 1;

// A computed text column holds every text its expression gives. A size of
// 0 is no room at all, and a table cannot have such a column: the empty
// text constant gets a character's room, and any other expression without
// a size (a function over a memo, whose texts no fixed size bounds) a memo
// of its text's width, which keeps every value whole.
void GiveComputedTextRoom(TZIXFieldLink& link) {
  if (!IsStringFieldType(link.FieldType) || link.FieldType == aftGuid || link.FieldSize > 0) return;
  TZIXExprNode* root = link.Expr->Root();
  if (root != nullptr && root->AsConst() != nullptr) {
    link.FieldSize = EmptyTextColumnSize;
    return;
  }
  link.FieldType = MemoTypeOfText(link.FieldType);
  link.FieldSize = 0;
}

// Whether an expression shows a memo as it is stored: a column, or MIN or
// MAX of one. Its memo is no text computed from memos.
bool ShowsStoredMemo(TZIXExpression& expression) {
  TZIXExprNode* node = expression.Root();
  while (node != nullptr && node->AsField() == nullptr && node->IsAggregated() && node->ChildCount() == 1)
    node = &node->Child(0);
  return node != nullptr && node->AsField() != nullptr;
}

}  // namespace

void TZIXAOBase::MakeLinkNameUnique(int32_t linkNo, const std::unordered_set<std::string>& taken,
                                    TNameSearchResumes* resumes) {
  std::string& name = FFieldLinks[size_t(linkNo)].FieldName;
  const std::string base = name;
  TNameSearchResume fresh{1, base, 1};
  TNameSearchResume& at = resumes != nullptr ? resumes->try_emplace(base, fresh).first->second : fresh;
  // A, then A_1, then A_12: each further clash appends the next number to
  // the name already extended. A name longer than a field name may be
  // would be cut where it is stored and clash again: past that length the
  // name is the start of A and the first free number.
  for (; taken.count(NameKey(at.Name)) != 0; ++at.Extension) {
    std::string extended = at.Name + (at.Extension == 1 ? std::string("_1") : std::to_string(at.Extension));
    if (extended.size() > ZIXMaxNameLength) {
      name = NumberedName(base, taken, at.Number);
      return;
    }
    at.Name = std::move(extended);
  }
  name = at.Name;
}

void TZIXAOBase::SetFieldNames() {
  for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
    std::string name = GetFieldName(linkNo, false);
    FFieldLinks[size_t(linkNo)].FieldName = name.empty() ? GetTemporaryName("Expr") : name;
  }
  // Hidden links first, then every link, each made unique among the names
  // of the links before it.
  std::unordered_set<std::string> taken;
  taken.reserve(size_t(FFieldCount));
  TNameSearchResumes resumes;
  for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
    if (FFieldLinks[size_t(linkNo)].IsHidden) MakeLinkNameUnique(linkNo, taken, &resumes);
    taken.insert(NameKey(FFieldLinks[size_t(linkNo)].FieldName));
  }
  taken.clear();
  resumes.clear();
  for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
    MakeLinkNameUnique(linkNo, taken, &resumes);
    taken.insert(NameKey(FFieldLinks[size_t(linkNo)].FieldName));
  }
}

// Keeps the operator's child-link index for the life of one
// SetResultFields; an operator asked again from within (a subquery's
// items) keeps it until the outer call ends.
class TZIXAOBase::TChildLinkIndexScope {
 public:
  explicit TChildLinkIndexScope(TChildLinkIndex& index) : FIndex(index), FOwner(!index.Active) {
    FIndex.Active = true;
  }
  ~TChildLinkIndexScope() {
    if (FOwner) FIndex = TChildLinkIndex();
  }
  TChildLinkIndexScope(const TChildLinkIndexScope&) = delete;
  TChildLinkIndexScope& operator=(const TChildLinkIndexScope&) = delete;

 private:
  TChildLinkIndex& FIndex;
  bool FOwner;
};

const std::vector<int32_t>* TZIXAOBase::IndexedChildLinks(const TZIXAOBase* child, int32_t childColumn) {
  for (; FChildLinkIndex.Links < FFieldCount; ++FChildLinkIndex.Links) {
    const TZIXFieldLink& link = FFieldLinks[size_t(FChildLinkIndex.Links)];
    if (link.AO == nullptr) continue;
    if (link.AO == LeftAO()) FChildLinkIndex.ByColumn[0][link.FieldNo].push_back(FChildLinkIndex.Links);
    if (link.AO == RightAO()) FChildLinkIndex.ByColumn[1][link.FieldNo].push_back(FChildLinkIndex.Links);
  }
  const auto& byColumn = FChildLinkIndex.ByColumn[child == LeftAO() ? 0 : 1];
  auto found = byColumn.find(childColumn);
  return found == byColumn.end() ? nullptr : &found->second;
}

void TZIXAOBase::SetResultFields(std::vector<TZIXSelectListItem>& fieldRefs, bool bDistinct) {
  TChildLinkIndexScope indexScope(FChildLinkIndex);
  if (fieldRefs.empty()) FieldExists("*", "", true, &FResultFieldsOrder, false, false);
  // The names of the links so far, gathered once: a list that repeats one
  // name many times costs time linear in its length. Only an expression's
  // item asks for them, so they are made at the first.
  struct TTakenNames {
    std::unordered_set<std::string> Names;
    TNameSearchResumes Resumes;
    int32_t Links = 0;
  };
  std::optional<TTakenNames> taken;
  for (TZIXSelectListItem& item : fieldRefs) {
    static const std::string allFields("*");
    // A reference, not a copy: the name is read before an expression's item
    // is renamed below, and not after.
    const std::string& fname = item.AllFields ? allFields : item.FieldName;
    const bool aggregated = item.IsExpression && item.ValueExpr != nullptr && item.ValueExpr->IsAggregated();
    if (item.IsExpression && item.ValueExpr != nullptr && (!aggregated || FIsAOGroupBy)) {
      TZIXFieldLink link;
      link.Expr.reset(item.ValueExpr);
      item.ValueExpr = nullptr;
      link.Expr->AssignAO(this, nullptr, nullptr);
      link.FieldName = item.Pseudonym.empty() ? GetTemporaryName("Expr") : item.Pseudonym;
      link.DisplayName = link.FieldName;
      link.FieldType = link.Expr->GetDataType();
      link.FieldSize = link.Expr->GetDataSize();
      GiveComputedTextRoom(link);
      link.ComputedMemo = IsMemoType(link.FieldType) && !ShowsStoredMemo(*link.Expr);
      link.FieldPrecision = link.Expr->GetPrecision();
      link.AO = this;
      link.IsExpression = true;
      link.IsAggregate = aggregated;
      FExpressionsExists = true;
      const int32_t linkNo = AppendLink(std::move(link));
      // The name may repeat one the operator already has (a join names a
      // second table's A "A_1"): the link's own name is made unique, and
      // the result still shows the item's.
      if (!taken) {
        taken.emplace();
        taken->Names.reserve(size_t(FFieldCount) + fieldRefs.size());
      }
      for (; taken->Links < linkNo; ++taken->Links)
        taken->Names.insert(NameKey(FFieldLinks[size_t(taken->Links)].FieldName));
      MakeLinkNameUnique(linkNo, taken->Names, &taken->Resumes);
      const std::string linkName = FFieldLinks[size_t(linkNo)].FieldName;
      FResultFieldsOrder.Append(linkNo);
      if (!FIsAOGroupBy && !aggregated) {
        // An operator above finds the computed column by name.
        item.IsExpression = false;
        item.FieldName = linkName;
      }
      continue;
    }
    if (fname.empty()) continue;
    int32_t res = FindResultField(fname, item.TableName);
    if (res == 0)
      AtPlace(item.Place, [&] { throw EZIXException(ZIXErrAOFieldNotFound, "Cannot find field %s", {fname}); });
    if (fname == "*") continue;
    if (res > 1) FResultFieldsOrder.SetSize(FResultFieldsOrder.ItemCount - (res - 1));
    TZIXFieldLink& shown = FFieldLinks[size_t(FResultFieldsOrder.Items[size_t(FResultFieldsOrder.ItemCount - 1)])];
    shown.DisplayName = item.Pseudonym.empty() ? fname : item.Pseudonym;
  }
  FinishResultFields(bDistinct);
}

void TZIXAOBase::FinishResultFields(bool bDistinct) {
  std::string distinctFields;
  for (int32_t position = 0; position < FResultFieldsOrder.ItemCount; ++position) {
    TZIXFieldLink& link = FFieldLinks[size_t(FResultFieldsOrder.Items[size_t(position)])];
    if (link.DisplayName.empty()) link.DisplayName = link.FieldName;
    if (bDistinct) distinctFields += (distinctFields.empty() ? "" : ";") + link.FieldName;
  }
  if (bDistinct) ApplyDistinct(distinctFields);
  FHasSetResultFields = true;
}

void TZIXAOBase::SetResultTable(bool inMemory, bool immediate, const std::string& tableName,
                                const std::string& databaseName) {
  FResultInMemory = inMemory;
  FResultImmediate = immediate;
  FResultTableName = tableName;
  FResultDatabaseName = databaseName;
}

// ---------------------------------------------------------------------------
// Field lookup

int32_t TZIXAOBase::FieldExists(const std::string& fieldName, const std::string& tableName, bool unhide,
                                TZIXIntegerArray* fieldNumbers, bool unhideChildrenOnly,
                                bool scanOnlyVisibleFields) {
  if (FIsAOTable && !tableName.empty() && !AnswersToTableName(tableName)) return 0;
  const bool unhideOwn = unhide && !unhideChildrenOnly;
  int32_t count = 0;
  auto match = [&](int32_t linkNo, bool unhideLink) {
    if (fieldNumbers != nullptr) fieldNumbers->Append(linkNo);
    ++count;
    if (unhideOwn && unhideLink) FFieldLinks[size_t(linkNo)].IsHidden = false;
  };
  TZIXIntegerArray& scratch = FChildMatches;
  scratch.ItemCount = 0;
  TZIXAOBase* left = LeftAO();
  TZIXAOBase* right = RightAO();
  if (fieldName == "*") {
    if (left != nullptr) left->FieldExists("*", tableName, unhide, &scratch, false, false);
    for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
      const TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
      if (FIsAOTable || (SameName(tableName, FTableName) && link.IsExpression) ||
          (left != nullptr && link.AO == left && scratch.IsValueExists(link.FieldNo)))
        match(linkNo, !FIsAOGroupBy);
    }
    scratch.ItemCount = 0;
    if (right != nullptr) {
      right->FieldExists("*", tableName, unhide, &scratch, false, false);
      for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
        const TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
        if (link.AO == right && scratch.IsValueExists(link.FieldNo)) match(linkNo, true);
      }
    }
    return count;
  }
  for (TZIXAOBase* child : {left, right}) {
    if (child == nullptr) continue;
    // Emptied, not freed: the next child's numbers reuse the room.
    scratch.ItemCount = 0;
    child->FieldExists(fieldName, tableName, unhide, &scratch, false, false);
    if (FChildLinkIndex.Active) {
      for (int32_t found = 0; found < scratch.ItemCount; ++found)
        if (const std::vector<int32_t>* links = IndexedChildLinks(child, scratch.Items[size_t(found)]))
          for (int32_t linkNo : *links)
            if (!scanOnlyVisibleFields || !FFieldLinks[size_t(linkNo)].IsHidden) match(linkNo, true);
      continue;
    }
    for (int32_t found = 0; found < scratch.ItemCount; ++found)
      for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
        const TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
        if (link.AO != child || link.FieldNo != scratch.Items[size_t(found)]) continue;
        if (scanOnlyVisibleFields && link.IsHidden) continue;
        match(linkNo, true);
      }
  }
  // The operator's own names answer only to its own table name (a table's
  // operator was asked that on entry).
  if (!FIsAOTable && !tableName.empty() && !AnswersToTableName(tableName)) return count;
  return count + MatchOwnName(fieldName, fieldNumbers, unhideOwn, scanOnlyVisibleFields);
}

int32_t TZIXAOBase::MatchOwnName(const std::string& fieldName, TZIXIntegerArray* fieldNumbers, bool unhideOwn,
                                 bool scanOnlyVisibleFields) {
  for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
    TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
    if (!SameName(link.FieldName, fieldName) && !SameName(link.DisplayName, fieldName)) continue;
    if (scanOnlyVisibleFields && link.IsHidden) continue;
    int32_t added = 0;
    if (fieldNumbers != nullptr && !fieldNumbers->IsValueExists(linkNo)) {
      fieldNumbers->Append(linkNo);
      added = 1;
    }
    if (unhideOwn) link.IsHidden = false;
    return added;
  }
  return 0;
}

int32_t TZIXAOBase::FindResultField(const std::string& fieldName, const std::string& tableName) {
  if (FLeftAO != nullptr || FRightAO != nullptr || fieldName == "*")
    return FieldExists(fieldName, tableName, true, &FResultFieldsOrder, false, false);
  if (!tableName.empty() && !AnswersToTableName(tableName)) return 0;
  return MatchOwnName(fieldName, &FResultFieldsOrder, true, false);
}

bool TZIXAOBase::AnswersToTableName(const std::string& tableName) const {
  return SameName(tableName, FTableAlias) || (!FAnswersToAliasOnly && SameName(tableName, FTableName));
}

bool TZIXAOBase::FindFieldInFieldLinks(const std::string& fieldName, int32_t& fieldNo) const {
  for (int32_t linkNo = 0; linkNo < FFieldCount; ++linkNo) {
    const TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
    if (SameName(link.FieldName, fieldName) || SameName(link.DisplayName, fieldName)) {
      fieldNo = linkNo;
      return true;
    }
  }
  return false;
}

std::string TZIXAOBase::GetFieldName(int32_t fieldNo, bool applyOrderBy) {
  // Down the child links to the one that names the column; a loop, as a
  // long chain of joins makes the way as long as the chain.
  for (const TZIXAOBase* node = this;;) {
    CheckFieldNo(fieldNo, node->FFieldCount, ZIXErrAOFieldNameNo);
    const TZIXFieldLink& link = node->FFieldLinks[size_t(fieldNo)];
    if (link.Dataset != nullptr) {
      if (link.Dataset == node->FResultDataset.get() || link.Dataset->Handle() == nullptr) return link.FieldName;
      // The link numbers the fields the other dataset shows: a live table
      // under a projection shows fewer, in another order, than it stores.
      const TZIXCursor& cursor = *link.Dataset->Handle();
      const TZIXFieldDefs& fields = cursor.FVisibleFieldDefs ? *cursor.FVisibleFieldDefs : *cursor.FFieldDefs;
      return link.FieldNo >= 0 && link.FieldNo < fields.GetCount() ? fields.GetDef(link.FieldNo)->FName
                                                                   : link.FieldName;
    }
    if (link.IsExpression || applyOrderBy || link.AO == nullptr || link.AO == node) return link.FieldName;
    node = link.AO;
    fieldNo = link.FieldNo;
    applyOrderBy = false;
  }
}

std::string TZIXAOBase::GetFieldNameByColumnName(const std::string& columnName) const {
  int32_t fieldNo;
  return FindFieldInFieldLinks(columnName, fieldNo) ? FFieldLinks[size_t(fieldNo)].FieldName : std::string();
}

std::string TZIXAOBase::GetFieldNameByColumnNo(int32_t columnNo) {
  CheckFieldNo(columnNo, FFieldCount, ZIXErrAOFieldNameNo);
  return FFieldLinks[size_t(columnNo)].FieldName;
}

std::string TZIXAOBase::GetFieldNameByVisibleNumber(int32_t visibleFieldNo) const {
  if (visibleFieldNo < 0 || visibleFieldNo >= FResultFieldsOrder.ItemCount)
    throw EZIXException(ZIXErrAOOrderByFieldNo, "Invalid field number in ORDER BY clause: %d", {visibleFieldNo + 1});
  return FFieldLinks[size_t(FResultFieldsOrder.Items[size_t(visibleFieldNo)])].DisplayName;
}

int32_t TZIXAOBase::GetFieldNoByVisibleNumber(int32_t visibleFieldNo) {
  if (FResultFieldsOrder.ItemCount == 0) return visibleFieldNo;
  if (visibleFieldNo < 0 || visibleFieldNo >= FResultFieldsOrder.ItemCount)
    throw EZIXException(ZIXErrAOOrderByFieldNo, "Invalid field number in ORDER BY clause: %d", {visibleFieldNo + 1});
  return FResultFieldsOrder.Items[size_t(visibleFieldNo)];
}

TZIXAdvancedFieldType TZIXAOBase::GetFieldType(int32_t fieldNo) {
  CheckFieldNo(fieldNo, FFieldCount, ZIXErrAOFieldTypeNo);
  return FFieldLinks[size_t(fieldNo)].FieldType;
}

int32_t TZIXAOBase::GetFieldSize(int32_t fieldNo) {
  CheckFieldNo(fieldNo, FFieldCount, ZIXErrAOFieldSizeNo);
  return FFieldLinks[size_t(fieldNo)].FieldSize;
}

int32_t TZIXAOBase::GetFieldPrecision(int32_t fieldNo) {
  CheckFieldNo(fieldNo, FFieldCount, ZIXErrAOFieldPrecisionNo);
  return FFieldLinks[size_t(fieldNo)].FieldPrecision;
}

// ---------------------------------------------------------------------------
// Values

void TZIXAOBase::RaiseHiddenField(int32_t code, int32_t linkNo) const {
  const TZIXFieldLink& link = FFieldLinks[size_t(linkNo)];
  throw EZIXException(code,
                      "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
                      {FTableName, link.FieldName, link.DisplayName, linkNo});
}

bool TZIXAOBase::UseDirectFieldAccess() const {
  // A table operator's links number the table's fields physically, which
  // also holds once a projection shows only some of them.
  if (FIsAOTable) return true;
  if (!FHasSetResultFields) return false;
  return !(FIsAOUnion && FIsRootAO);
}

void TZIXAOBase::GetFieldValue(TZIXVariant& value, int32_t fieldNo, bool bCopy, bool accessToHidden) {
  CheckFieldNo(fieldNo, FFieldCount, ZIXErrAOFieldValueNo);
  value.Clear();
  const TZIXFieldLink& link = FFieldLinks[size_t(fieldNo)];
  if (link.Dataset == nullptr && link.AO == nullptr)
    throw EZIXException(ZIXErrAOInvalidFieldLink, "Invalid field link: table name = %s, FieldNo = %d",
                        {FTableName, fieldNo});
  if (link.IsHidden && !accessToHidden) RaiseHiddenField(ZIXErrAOHiddenField, fieldNo);
  if (link.IsExpression) {
    // The value borrows the expression's buffer.
    if (TZIXVariant* result = link.Expr->GetValue(true)) value.Assign(*result, false);
    return;
  }
  if (link.Dataset == nullptr) {
    if ((FLeftAONull && link.AO == FLeftAO.get()) || (FRightAONull && link.AO == FRightAO.get())) return;
    link.AO->GetFieldValue(value, link.FieldNo, bCopy, accessToHidden);
    return;
  }
  if (link.Dataset->Bof() && link.Dataset->Eof()) return;
  link.Dataset->GetFieldValue(value, link.FieldNo, UseDirectFieldAccess());
  // A memo read for a column kept as text (a union's compared memo) is its
  // text, which compares and is stored as a text does.
  const TZIXBaseFieldType textType = ValueTypeOfFieldType(value.DataType());
  if (!value.IsNull() && textType != value.DataType() && !IsMemoType(link.FieldType)) value.Cast(textType);
}

bool TZIXAOBase::GetFieldDatsetAndFieldNo(TZIXDataSet*& srcFieldDataset, int32_t& srcFieldDatasetFieldNo) {
  TZIXAOBase* ao = this;
  int32_t fieldNo = srcFieldDatasetFieldNo;
  while (ao != nullptr && fieldNo >= 0 && fieldNo < ao->FFieldCount) {
    const TZIXFieldLink& link = ao->FFieldLinks[size_t(fieldNo)];
    if (link.Dataset != nullptr) {
      srcFieldDataset = link.Dataset;
      srcFieldDatasetFieldNo = link.FieldNo;
      FCopySourceOwner = ao;
      return true;
    }
    if (link.IsExpression || link.AO == nullptr || link.AO == ao) return false;
    if ((ao->FLeftAONull && link.AO == ao->FLeftAO.get()) || (ao->FRightAONull && link.AO == ao->FRightAO.get()))
      return false;
    fieldNo = link.FieldNo;
    ao = link.AO;
  }
  return false;
}

void TZIXAOBase::CopyFieldValue(int32_t srcFieldNo, int32_t destFieldNo) {
  CheckFieldNo(srcFieldNo, FFieldCount, ZIXErrAOFieldValueNo);
  const TZIXFieldLink& link = FFieldLinks[size_t(srcFieldNo)];
  TZIXDataSet* source = nullptr;
  int32_t sourceFieldNo = srcFieldNo;
  if (!link.IsHidden && !link.IsExpression && GetFieldDatsetAndFieldNo(source, sourceFieldNo) &&
      !(source->Bof() && source->Eof())) {
    source->CopyFieldValue(sourceFieldNo, FCopySourceOwner->UseDirectFieldAccess(), destFieldNo,
                           FResultDataset.get());
    AOCopyCounters().Direct.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  GetFieldValue(FValue, srcFieldNo, false, true);
  FResultDataset->SetFieldValue(FValue, destFieldNo, false);
  FValue.Clear();
  AOCopyCounters().ThroughValue.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Filter and tables over the tree

bool TZIXAOBase::OpenTables() {
  if (FIsAOTable) {
    try {
      FResultDataset->Open();
      return true;
    } catch (...) {
      FTableError = std::current_exception();
      try {
        FResultDataset->Close();
      } catch (...) {
        // The opening error is the one the planner reports.
      }
      return false;
    }
  }
  for (TZIXAOBase* child : {LeftAO(), RightAO()})
    if (child != nullptr && !child->OpenTables()) return false;
  return true;
}

bool TZIXAOBase::CloseTables() {
  if (FIsAOTable) {
    try {
      FResultDataset->Close();
      return true;
    } catch (...) {
      FTableError = std::current_exception();
      return false;
    }
  }
  for (TZIXAOBase* child : {LeftAO(), RightAO()})
    if (child != nullptr && !child->CloseTables()) return false;
  return true;
}

std::exception_ptr TZIXAOBase::TableError() const {
  if (FTableError) return FTableError;
  for (TZIXAOBase* child : {LeftAO(), RightAO()})
    if (child != nullptr)
      if (std::exception_ptr error = child->TableError()) return error;
  return nullptr;
}

bool TZIXAOBase::LockTables() {
  if (FIsAOTable) {
    if (!FResultDataset->Active() || FResultDataset->Handle() == nullptr) return false;
    // Held since the table's open (TZIXAOTable::THoldLocksFromOpen).
    if (FIsLocked) return true;
    FIsLocked = FResultDataset->Handle()->LockTable(ltS, SQLSettings().AOLockTries, SQLSettings().AOLockDelay, true);
    return FIsLocked;
  }
  for (TZIXAOBase* child : {LeftAO(), RightAO()})
    if (child != nullptr && !child->LockTables()) return false;
  return true;
}

bool TZIXAOBase::UnlockTables() {
  if (FIsAOTable) {
    if (!FIsLocked) return true;
    if (!FResultDataset->Active() || FResultDataset->Handle() == nullptr) return false;
    const bool unlocked = FResultDataset->Handle()->UnlockTable(ltS, true);
    FIsLocked = !unlocked;
    return unlocked;
  }
  for (TZIXAOBase* child : {LeftAO(), RightAO()})
    if (child != nullptr && !child->UnlockTables()) return false;
  return true;
}

TZIXCompareResult ComparePairedValues(const TZIXVariant& left, const TZIXVariant& right, int32_t errorCode,
                                      const std::string& leftField, const std::string& rightField) {
  TZIXCompareResult result;
  try {
    result = left.Compare(right, false, false, false);
  } catch (const EZIXException& error) {
    throw EZIXException(errorCode, "Cannot compare values for fields: %s, %s. Error: %s",
                        {leftField, rightField, error.Message()});
  }
  return result == cmprBothNull ? cmprEqual : result;
}

TZIXCompareResult NullsFirst(TZIXCompareResult result) {
  if (result == cmprLeftNull) return cmprLower;
  if (result == cmprRightNull) return cmprGreater;
  return result;
}
