/*
 * Implements the expression object that owns one node tree, forwards evaluation, binding,
 * aggregation and subquery calls to the root node, and reshapes the tree for the planner and the
 * storage layer. AND conditions are flattened into the root, merged in from other expressions,
 * pushed down into relational operators' filters and stripped of equi-join conditions. For index
 * scans, the root and the parts of AND nodes are offered to each index. The node and index pairs
 * found can be kept and replayed while the expressions, index definitions and session stay the
 * same, and multi-column conditions grow one key column per pass. Nodes an index answers for move
 * from the tree into FExtractedNodes and back with AddNode, so pointers to them stay valid
 * meanwhile.
 */
#include "engine/expr/ZIXExpressions.h"

#include <algorithm>

#include "engine/expr/ZIXExprNodeLeaves.h"
#include "engine/expr/ZIXRecordCondition.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXExcept.h"

TZIXExpression::TZIXExpression() = default;

TZIXExpression::TZIXExpression(std::unique_ptr<TZIXExprNode> rootNode) : FRootExprNode(std::move(rootNode)) {}

// Freeing the root frees the whole tree through the unique_ptr children; FExtractedNodes and
// FRecordCondition are freed as members afterwards.
TZIXExpression::~TZIXExpression() {
  Clear();
}

void TZIXExpression::Clear() {
  FRootExprNode.reset();
}

// ---------------------------------------------------------------------------
// Evaluation and inspection

TZIXVariant* TZIXExpression::GetValue(bool trueFalseNullLogic) {
  // Without a root there is no value to point at, so callers must check for nullptr.
  if (!FRootExprNode) return nullptr;
  TZIXVariant& value = FRootExprNode->GetDataValue();
  // The node's own value is changed in place, so under two-valued logic a NULL result stays False
  // until the node is evaluated again.
  if (value.IsNull() && !trueFalseNullLogic) {
    value.Clear(bftLogical);
    value.SetAsBoolean(false);
  }
  return &value;
}

bool TZIXExpression::GetResult() {
  // Checked here because GetValue would return nullptr without a root, and AsBoolean would be
  // called on it.
  if (!FRootExprNode) throw EZIXException(30110, "Value is Null");
  return GetValue(false)->AsBoolean();
}

TZIXRecordCondition& TZIXExpression::RecordCondition() {
  // Made on first use only and then kept, so repeated scans reuse the same object.
  if (!FRecordCondition) FRecordCondition = std::make_unique<TZIXRecordCondition>();
  return *FRecordCondition;
}

TZIXAdvancedFieldType TZIXExpression::GetDataType() {
  return FRootExprNode ? FRootExprNode->GetDataType() : aftUnknown;
}

int32_t TZIXExpression::GetDataSize() {
  return FRootExprNode ? FRootExprNode->GetDataSize() : 0;
}

int32_t TZIXExpression::GetPrecision() {
  return FRootExprNode ? FRootExprNode->GetPrecision() : 0;
}

bool TZIXExpression::IsEmpty() const {
  // A scan asks this for every record: the node's children are looked at
  // before its type, which costs a search of the class hierarchy.
  return !FRootExprNode || (FRootExprNode->Children.empty() &&
                            dynamic_cast<const TZIXExprNodeBoolean*>(FRootExprNode.get()) != nullptr);
}

// True only when the root itself is a field, whatever FieldNodeOf accepts.
bool TZIXExpression::IsField() const {
  return FieldNodeOf(FRootExprNode.get()) != nullptr;
}

// Looks only one level down: a field nested inside a child of a child does not count.
bool TZIXExpression::IsFieldsExpression() const {
  if (!FRootExprNode) return false;
  if (IsField()) return true;
  return std::any_of(FRootExprNode->Children.begin(), FRootExprNode->Children.end(), [](const auto& child) {
    return FieldNodeOf(child.get()) != nullptr;
  });
}

void TZIXExpression::GetFieldInfo(std::string& tableName, std::string& fieldName) const {
  auto field = FieldNodeOf(FRootExprNode.get());
  if (field == nullptr) throw EZIXException(30198, "Node is not a field");
  tableName = field->FTableName;
  fieldName = field->FFieldName;
}

bool TZIXExpression::CanBeUsedInGroupBy(const std::string& groupByFields) {
  // An empty expression is accepted for any GROUP BY list.
  return !FRootExprNode || FRootExprNode->CanBeUsedInGroupBy(groupByFields);
}

// ---------------------------------------------------------------------------
// Binding, aggregation and subqueries

void TZIXExpression::AssignAO(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  if (!FRootExprNode) return;
  // Each binding step rebinds the tree first and then lets PatchWideStrings adjust it to the new
  // binding.
  FRootExprNode->AssignAO(ao, parentQueryAO, parentCursor);
  FRootExprNode->PatchWideStrings();
}

void TZIXExpression::AssignCursor(TZIXCursor* cursor, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  if (!FRootExprNode) return;
  FRootExprNode->AssignCursor(cursor, parentQueryAO, parentCursor);
  FRootExprNode->PatchWideStrings();
}

void TZIXExpression::AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) {
  if (!FRootExprNode) return;
  FRootExprNode->AssignCursorBuffer(buffer, applyToParentQueryFields);
  FRootExprNode->PatchWideStrings();
}

void TZIXExpression::MoveToRecordBuffer(uint8_t* buffer) {
  // Called for every record, so it only re-points the buffer and leaves out PatchWideStrings and
  // the parent query fields.
  if (FRootExprNode) FRootExprNode->AssignCursorBuffer(buffer, false);
}

bool TZIXExpression::IsAggregated() {
  return FRootExprNode && FRootExprNode->IsAggregated();
}

bool TZIXExpression::IsAggregatedCountAll() {
  return FRootExprNode && FRootExprNode->IsAggregatedCountAll();
}

void TZIXExpression::Init() {
  if (FRootExprNode) FRootExprNode->Init();
}

void TZIXExpression::Accumulate() {
  if (FRootExprNode) FRootExprNode->Accumulate();
}

void TZIXExpression::SetCountAll(int64_t recordCount) {
  if (FRootExprNode) FRootExprNode->SetCountAll(recordCount);
}

void TZIXExpression::ResetSubqueryFieldValues() {
  if (FRootExprNode) FRootExprNode->ResetSubqueryFieldValues();
}

TZIXVariant* TZIXExpression::GetSubqueryFieldValue(int32_t fieldNo) {
  return FRootExprNode ? FRootExprNode->GetSubqueryFieldValue(fieldNo) : nullptr;
}

namespace {

// Adapts AssignCursor to the plain function pointer signature that SQLFilterBinder expects.
void BindSQLFilter(TZIXExpression& filterExpr, TZIXCursor* cursor, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  filterExpr.AssignCursor(cursor, parentQueryAO, parentCursor);
}

// Every expression is made in this file, so the cursor finds the binder set
// before it is handed a filter.
const bool SQLFilterBinderSet = [] {
  // Runs during static initialisation of this translation unit, which is what sets the global
  // binder.
  SQLFilterBinder = BindSQLFilter;
  return true;
}();

}  // namespace

// ---------------------------------------------------------------------------
// Tree operations

namespace {

// The AND node used when two conditions have to be joined and the root is not yet an AND.
std::unique_ptr<TZIXExprNode> NewAndNode() {
  return std::make_unique<TZIXExprNodeBoolean>(doAND, true, false, std::string());
}

// Takes the children whose slots are empty out of the list.
void DropEmptySlots(TZIXExprNode& node) {
  // Moving a child into another tree leaves a null unique_ptr in its slot; this compacts the list
  // after such moves.
  std::erase(node.Children, nullptr);
}

}  // namespace

void TZIXExpression::MoveAndNodesToRoot() {
  // Only an AND root is flattened; an AND below an OR or NOT keeps its meaning only as it stands.
  if (!FRootExprNode || FRootExprNode->Operator != doAND) return;
  std::vector<std::unique_ptr<TZIXExprNode>>& children = FRootExprNode->Children;
  size_t childNo = 0;
  // childNo is not advanced after a removal, so the child moved into that slot is checked next,
  // and appended parts are reached later, which flattens ANDs at any depth. Example: [a, AND(b,
  // AND(c, d))] becomes [a, b, AND(c, d)] and then [a, b, c, d].
  while (childNo < children.size()) {
    if (children[childNo] == nullptr || children[childNo]->Operator != doAND) {
      ++childNo;
      continue;
    }
    std::unique_ptr<TZIXExprNode> andNode = std::move(children[childNo]);
    children.erase(children.begin() + std::ptrdiff_t(childNo));
    for (auto& part : andNode->Children) children.push_back(std::move(part));
  }
}

void TZIXExpression::AddNode(std::unique_ptr<TZIXExprNode> node) {
  if (!node) return;
  // An empty expression takes the node as its root; otherwise it is appended under the existing
  // root, whatever its operator.
  if (!FRootExprNode)
    FRootExprNode = std::move(node);
  else
    FRootExprNode->AddChild(std::move(node));
}

void TZIXExpression::AddAndMoveNodesFromExpression(TZIXExpression& expr) {
  // expr loses its tree even when this expression then takes it over as a whole.
  std::unique_ptr<TZIXExprNode> incoming = std::move(expr.FRootExprNode);
  if (!incoming) return;
  if (!FRootExprNode) {
    FRootExprNode = std::move(incoming);
    return;
  }
  // A root that is not an AND is wrapped first, so that the incoming condition is ANDed with it
  // rather than attached under another operator.
  if (!IsBooleanNode(FRootExprNode.get(), doAND)) {
    std::unique_ptr<TZIXExprNode> andNode = NewAndNode();
    andNode->AddChild(std::move(FRootExprNode));
    FRootExprNode = std::move(andNode);
  }
  FRootExprNode->AddChild(std::move(incoming));
  // Flattens the incoming tree too when it was itself an AND, so the root keeps no AND child.
  MoveAndNodesToRoot();
}

void TZIXExpression::ReplacePseudonyms(const std::vector<TZIXSelectListItem>& selectList) {
  if (FRootExprNode) FRootExprNode->ReplacePseudonyms(selectList);
}

namespace {

void RaiseFieldMatchingNothingBelow(TZIXExprNode& node, TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  // A field node is a leaf here: its children are not searched, and the first unmatched field
  // raises at once.
  if (auto* field = FieldNodeOf(&node)) {
    if (!field->MatchesAnywhere(ao, parentQueryAO, parentCursor)) field->RaiseNotFound(30197);
    return;
  }
  for (const std::unique_ptr<TZIXExprNode>& child : node.Children)
    if (child) RaiseFieldMatchingNothingBelow(*child, ao, parentQueryAO, parentCursor);
}

}  // namespace

void TZIXExpression::RaiseFieldMatchingNothing(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) const {
  if (FRootExprNode) RaiseFieldMatchingNothingBelow(*FRootExprNode, ao, parentQueryAO, parentCursor);
}

void TZIXExpression::ApplyFilterParts(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                                      bool allowRecurse, bool forHavingClause) {
  if (ao == nullptr) return;
  // Only an operator with inputs may be a join: a table is asked nothing.
  auto outerJoin = [&] {
    auto join = dynamic_cast<TZIXAOJoinBase*>(ao);
    return join != nullptr && join->FOuterJoin;
  };
  // Children are served first, so each part goes to the deepest operator that can evaluate it.
  // Inputs of an outer join are skipped, since filtering them would change which rows get NULL
  // padding.
  if (allowRecurse && (ao->FLeftAO || ao->FRightAO) && !outerJoin()) {
    if (ao->FLeftAO)
      ApplyFilterParts(ao->FLeftAO.get(), parentQueryAO, parentCursor, allowRecurse, forHavingClause);
    if (ao->FRightAO)
      ApplyFilterParts(ao->FRightAO.get(), parentQueryAO, parentCursor, allowRecurse, forHavingClause);
  }
  if (!FRootExprNode) return;
  std::unique_ptr<TZIXExprNode> filterRoot;
  // With an AND root each part is judged on its own. Example: AND(p, q, r) where ao can take p and
  // r gives ao the filter AND(p, r) and leaves AND(q) here.
  if (IsBooleanNode(FRootExprNode.get(), doAND)) {
    for (std::unique_ptr<TZIXExprNode>& child : FRootExprNode->Children) {
      if (!child || !child->CanBeAssigned(ao, parentQueryAO, parentCursor, forHavingClause)) continue;
      if (!filterRoot) {
        filterRoot = std::move(child);
        continue;
      }
      // A second accepted part turns the filter into an AND; later parts join that same AND.
      if (!IsBooleanNode(filterRoot.get(), doAND)) {
        std::unique_ptr<TZIXExprNode> andNode = NewAndNode();
        andNode->AddChild(std::move(filterRoot));
        filterRoot = std::move(andNode);
      }
      filterRoot->AddChild(std::move(child));
    }
    // The accepted children were moved out and left null slots behind.
    DropEmptySlots(*FRootExprNode);
  } else if (FRootExprNode->CanBeAssigned(ao, parentQueryAO, parentCursor, forHavingClause)) {
    filterRoot = std::move(FRootExprNode);
  }
  // ao takes ownership of the accepted parts as a new expression of its own.
  if (filterRoot) ao->SetFilter(std::make_unique<TZIXExpression>(std::move(filterRoot)));
  // An AND root left without children is dropped, so the parts that no operator took are all that
  // remain.
  if (IsBooleanNode(FRootExprNode.get(), doAND) && FRootExprNode->Children.empty()) FRootExprNode.reset();
}

int32_t TZIXExpression::ExtractJoinConditions(TZIXAO* ao1, TZIXAO* ao2, TZIXFields& fieldList1,
                                              TZIXFields& fieldList2) {
  // The static casts rely on the comparison having passed IsJoinCondition for both operands.
  auto takeFields = [&](const TZIXExprNode& comparison) {
    TZIXSelectListItem item1, item2;
    static_cast<const TZIXExprNodeField&>(comparison.Child(0)).FillItem(item1);
    static_cast<const TZIXExprNodeField&>(comparison.Child(1)).FillItem(item2);
    fieldList1.Append(item1);
    fieldList2.Append(item2);
  };
  if (!FRootExprNode) return 0;
  if (IsBooleanNode(FRootExprNode.get(), doAND)) {
    int32_t count = 0;
    for (std::unique_ptr<TZIXExprNode>& child : FRootExprNode->Children) {
      // Inside an AND any child that IsJoinCondition accepts is taken; a lone root must also be an
      // equality (doEQ).
      if (!child || !child->IsJoinCondition(ao1, ao2)) continue;
      takeFields(*child);
      child.reset();
      ++count;
    }
    DropEmptySlots(*FRootExprNode);
    // When every part was a join condition nothing remains, and the root is dropped so the
    // expression reads as empty.
    if (FRootExprNode->Children.empty()) FRootExprNode.reset();
    return count;
  }
  if (FRootExprNode->Operator == doEQ && FRootExprNode->IsJoinCondition(ao1, ao2)) {
    takeFields(*FRootExprNode);
    FRootExprNode.reset();
    return 1;
  }
  return 0;
}

// Index scan conditions come from the conditions that every row of the
// result must satisfy: the root and the parts of AND nodes. A part under
// OR, NOT or any other node restricts nothing on its own.
template <typename Visit>
bool TZIXExpression::VisitIndexCandidates(TZIXExprNode& node, const Visit& visit) {
  // A comparison or IS [NOT] NULL node is a candidate by itself and its children are not searched.
  if (dynamic_cast<TZIXExprNodeComparison*>(&node) != nullptr || IsBooleanNode(&node, doISNULL) ||
      IsBooleanNode(&node, doISNOTNULL))
    return visit(node);
  if (!IsBooleanNode(&node, doAND)) return false;
  // Stops at the first candidate for which visit returns true; visitors that return false walk
  // every candidate.
  for (int32_t childNo = 0; childNo < node.ChildCount(); ++childNo)
    if (node.Children[size_t(childNo)] && VisitIndexCandidates(*node.Children[size_t(childNo)], visit))
      return true;
  return false;
}

void TZIXExpression::CreateIndexScanConditions(const TZIXIndexDefs& indexDefs,
                                               TZIXScanSearchConditionArray& scanConditions, int32_t sessionID,
                                               std::vector<TZIXKeptIndexCandidates::TCandidate>* candidates) {
  if (!FRootExprNode) return;
  VisitIndexCandidates(*FRootExprNode, [&](TZIXExprNode& node) {
    TryCreateIndexScanConditionsFromNode(node, indexDefs, scanConditions, sessionID, candidates);
    // Returning false keeps the walk going, so every candidate is offered to every index.
    return false;
  });
}

void TZIXExpression::TryCreateIndexScanConditionsFromNode(
    TZIXExprNode& node, const TZIXIndexDefs& indexDefs, TZIXScanSearchConditionArray& scanConditions, int32_t sessionID,
    std::vector<TZIXKeptIndexCandidates::TCandidate>* candidates) {
  for (int32_t indexNo = 0; indexNo < indexDefs.GetCount(); ++indexNo) {
    const TZIXIndexDef& indexDef = *indexDefs.GetIndexDef(indexNo);
    // With a candidate list, only pairs that MayUseIndex accepts are recorded and offered. Without
    // it, every index is offered to AddIndexScanConditionIfUsable, which decides by itself.
    if (candidates != nullptr) {
      if (!node.MayUseIndex(indexDef, sessionID)) continue;
      candidates->push_back({this, &node, indexNo});
    }
    node.AddIndexScanConditionIfUsable(scanConditions, indexDef, this, sessionID);
  }
}

bool TZIXExpression::ExtendMultiFieldIndexCondition(TZIXScanSearchCondition& scanCondition,
                                                    const TZIXIndexDef& indexDef) {
  if (!FRootExprNode) return false;
  return VisitIndexCandidates(*FRootExprNode, [&](TZIXExprNode& node) {
    // The walk stops at the first node that added a key column, so each call adds at most one.
    return ExtendMultiFieldIndexConditionFromNode(node, scanCondition, indexDef);
  });
}

bool TZIXExpression::ExtendMultiFieldIndexConditionFromNode(TZIXExprNode& node,
                                                            TZIXScanSearchCondition& scanCondition,
                                                            const TZIXIndexDef& indexDef) {
  // A condition already covering all the index's columns cannot be extended.
  if (scanCondition.KeyFieldCount >= indexDef.GetColumnCount()) return false;
  if (!node.CanUseIndex(scanCondition.KeyFieldCount, scanCondition.Condition, indexDef, -1)) return false;
  int32_t keyFieldCount = scanCondition.KeyFieldCount;
  node.ExtendIndexScanCondition(scanCondition, indexDef, this);
  // Only a key field actually added counts, so that the caller's passes end.
  return scanCondition.KeyFieldCount > keyFieldCount;
}

bool TZIXExpression::TakeOutNode(TZIXExprNode* node) {
  if (!FRootExprNode || node == nullptr) return false;
  // Only the root or one of its direct children can be taken out; a deeper node reports false and
  // stays in the tree.
  if (FRootExprNode.get() == node) {
    // The node moves into FExtractedNodes rather than being freed, so the scan condition's pointer
    // to it stays valid.
    FExtractedNodes.push_back(std::move(FRootExprNode));
    return true;
  }
  auto& children = FRootExprNode->Children;
  auto found = std::find_if(children.begin(), children.end(), [node](const auto& child) { return child.get() == node; });
  if (found == children.end()) return false;
  FExtractedNodes.push_back(std::move(*found));
  children.erase(found);
  return true;
}

void TZIXExpression::RemoveExtractedNodes(TZIXScanSearchConditionArray& scanConditions, int32_t scanConditionNo,
                                          int32_t scanEndConditionNo) {
  for (int32_t itemNo = 0; itemNo < scanConditions.Count(); ++itemNo) {
    // A chosen number of -1 matches no item, and items past 255 are never taken out.
    bool chosen = (itemNo == scanConditionNo || itemNo == scanEndConditionNo) && itemNo <= 255;
    if (!chosen) continue;
    TZIXScanSearchCondition& condition = scanConditions.Item(itemNo);
    // ParentExpressions and ParentExpressionNodes are parallel lists; only the entries naming this
    // expression have nodes in this tree.
    for (size_t entry = 0; entry < condition.ParentExpressions.size(); ++entry)
      if (condition.ParentExpressions[entry] == this) TakeOutNode(condition.ParentExpressionNodes[entry]);
  }
}

void TZIXExpression::ReturnExtractedNode(TZIXExprNode* node) {
  auto found = std::find_if(FExtractedNodes.begin(), FExtractedNodes.end(),
                            [node](const auto& extracted) { return extracted.get() == node; });
  // A node that is not held here, such as one already returned, is ignored.
  if (found == FExtractedNodes.end()) return;
  std::unique_ptr<TZIXExprNode> returned = std::move(*found);
  FExtractedNodes.erase(found);
  // AddNode makes the node the root again if the tree became empty, and otherwise appends it under
  // the root, so the order of the parts can change.
  AddNode(std::move(returned));
}

// ---------------------------------------------------------------------------
// The expression steps of an index search

namespace {

// The object IDs of the index definitions, in their order.
std::vector<int32_t> IndexObjectIDsOf(const TZIXIndexDefs& indexDefs) {
  // A snapshot that lets a kept walk be matched later, even though the definitions object itself
  // could have been changed in place.
  std::vector<int32_t> objectIDs;
  objectIDs.reserve(size_t(indexDefs.GetCount()));
  for (int32_t indexNo = 0; indexNo < indexDefs.GetCount(); ++indexNo)
    objectIDs.push_back(indexDefs.GetIndexDef(indexNo)->FObjectID);
  return objectIDs;
}

bool SameIndexObjectIDs(const TZIXIndexDefs& indexDefs, const std::vector<int32_t>& objectIDs) {
  // Both the count and the order must match, since kept candidates refer to indexes by position.
  if (size_t(indexDefs.GetCount()) != objectIDs.size()) return false;
  for (int32_t indexNo = 0; indexNo < indexDefs.GetCount(); ++indexNo)
    if (indexDefs.GetIndexDef(indexNo)->FObjectID != objectIDs[size_t(indexNo)]) return false;
  return true;
}

bool KeptCandidatesServe(const TZIXKeptIndexCandidates& kept, const std::vector<TZIXExpression*>& expressions,
                         const TZIXIndexDefs& indexDefs, int32_t sessionID) {
  // Every input must match, including the pointer to the same TZIXIndexDefs object; otherwise the
  // kept node and index pairs could refer to other nodes or indexes.
  return kept.Held && kept.Expressions == expressions && kept.IndexDefs == &indexDefs &&
         kept.SessionID == sessionID && SameIndexObjectIDs(indexDefs, kept.IndexObjectIDs);
}

}  // namespace

void TZIXScanSearchConditionArray::CreateIndexScanConditionsFromExpressions(const TZIXIndexDefs& indexDefs,
                                                                           int32_t sessionID,
                                                                           TZIXKeptIndexCandidates* kept) {
  std::vector<TZIXExpression*> expressions;
  // Items that carry an Expression are the conditions to draw from; items without one are index
  // conditions built from them.
  for (int32_t itemNo = 0; itemNo < Count(); ++itemNo)
    if (TZIXExpression* expression = Item(itemNo).Expression) expressions.push_back(expression);
  if (kept != nullptr && KeptCandidatesServe(*kept, expressions, indexDefs, sessionID)) {
    // Replaying skips both the tree walk and MayUseIndex, and offers each recorded node and index
    // pair again in its original order.
    for (const TZIXKeptIndexCandidates::TCandidate& candidate : kept->Candidates)
      candidate.Node->AddIndexScanConditionIfUsable(*this, *indexDefs.GetIndexDef(candidate.IndexNo),
                                                    candidate.Expression, sessionID);
  } else {
    if (kept != nullptr) {
      // The old candidates are cleared before the new inputs are recorded, so a walk that throws
      // leaves Held false.
      kept->Clear();
      kept->Expressions = expressions;
      kept->IndexDefs = &indexDefs;
      kept->IndexObjectIDs = IndexObjectIDsOf(indexDefs);
      kept->SessionID = sessionID;
    }
    for (TZIXExpression* expression : expressions)
      expression->CreateIndexScanConditions(indexDefs, *this, sessionID, kept ? &kept->Candidates : nullptr);
    // Held only once the walk is whole: a walk that throws keeps nothing.
    if (kept != nullptr) kept->Held = true;
  }
  // With no expressions there is nothing that could extend a condition.
  if (expressions.empty()) return;
  for (int32_t itemNo = 0; itemNo < Count(); ++itemNo) {
    // Only index conditions are extended; their IndexID names the index they were built for.
    if (Item(itemNo).Expression != nullptr) continue;
    auto indexDef = static_cast<const TZIXIndexDef*>(indexDefs.GetDefByObjectId(Item(itemNo).IndexID));
    if (indexDef != nullptr) TryToExtendMultiFieldIndexCondition(itemNo, *indexDef, expressions);
  }
}

void TZIXScanSearchConditionArray::TryToExtendMultiFieldIndexCondition(
    int32_t conditionNo, const TZIXIndexDef& indexDef, const std::vector<TZIXExpression*>& expressions) {
  // A single-column index has no further key column to add.
  if (indexDef.GetColumnCount() < 2) return;
  bool extended = true;
  // Each success restarts the pass from the first expression, and passes repeat until none adds a
  // column. Example: for an index on (a, b, c) with a condition on a, one pass adds b, the next
  // adds c, and the third stops at the column limit.
  while (extended) {
    extended = false;
    for (TZIXExpression* expression : expressions) {
      if (expression->ExtendMultiFieldIndexCondition(Item(conditionNo), indexDef)) {
        extended = true;
        break;
      }
    }
  }
}

void TZIXScanSearchConditionArray::ExtractChosenConditionsFromExpressions(int32_t scanConditionNo,
                                                                          int32_t scanEndConditionNo) {
  for (int32_t itemNo = 0; itemNo < Count(); ++itemNo)
    if (Item(itemNo).Expression != nullptr)
      Item(itemNo).Expression->RemoveExtractedNodes(*this, scanConditionNo, scanEndConditionNo);
}

void TZIXScanSearchConditionArray::ReturnExtractedConditionsToExpressions(int32_t scanConditionNo,
                                                                          int32_t scanEndConditionNo) {
  for (int32_t itemNo = 0; itemNo < Count(); ++itemNo) {
    if (!IsChosen(itemNo, scanConditionNo, scanEndConditionNo)) continue;
    TZIXScanSearchCondition& condition = Item(itemNo);
    for (size_t entry = 0; entry < condition.ParentExpressions.size(); ++entry)
      condition.ParentExpressions[entry]->ReturnExtractedNode(condition.ParentExpressionNodes[entry]);
  }
}

