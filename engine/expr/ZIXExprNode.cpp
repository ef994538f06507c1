/*
 * Implements the base expression node: its constructors and child list, the default virtual
 * operations, and the helpers comparison nodes use to turn themselves into index scan conditions.
 * Most defaults pass the call to each non-null child in order. IsAggregated stops at the first
 * child that says yes, and the Can... checks stop at the first child that says no. GetDataType and
 * GetDataSize work out a node's result type and size from its operands. GetOperatorName gives an
 * operator's text for messages.
 */
#include "engine/expr/ZIXExprNode.h"

#include <stdexcept>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/expr/ZIXExprFunctionValues.h"
#include "engine/expr/ZIXExprNodeLeaves.h"

TZIXExprNode::TZIXExprNode(bool caseInsensitive, bool partialKey)
    : FCaseInsensitive(caseInsensitive), FPartialKey(partialKey) {}

TZIXExprNode::TZIXExprNode(TZIXDataOperator op, bool caseInsensitive, bool partialKey)
    : Operator(op), FCaseInsensitive(caseInsensitive), FPartialKey(partialKey) {}

// Delegates first so the operator and both flags are set before the single operand is appended.
TZIXExprNode::TZIXExprNode(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node, bool caseInsensitive,
                           bool partialKey)
    : TZIXExprNode(op, caseInsensitive, partialKey) {
  AddChild(std::move(node));
}

TZIXExprNode::TZIXExprNode(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node1,
                           std::unique_ptr<TZIXExprNode> node2, bool caseInsensitive, bool partialKey)
    : TZIXExprNode(op, caseInsensitive, partialKey) {
  // One block of the operands' exact count: growing one at a time takes
  // and frees a block more for every operator of a condition.
  Children.reserve(2);
  AddChild(std::move(node1));
  AddChild(std::move(node2));
}

TZIXExprNode::TZIXExprNode(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node1,
                           std::unique_ptr<TZIXExprNode> node2, std::unique_ptr<TZIXExprNode> node3,
                           bool caseInsensitive, bool partialKey)
    : TZIXExprNode(op, caseInsensitive, partialKey) {
  Children.reserve(3);
  AddChild(std::move(node1));
  AddChild(std::move(node2));
  AddChild(std::move(node3));
}

// Without this loop, members die in reverse order of declaration, so Value would be destroyed
// before Children.
TZIXExprNode::~TZIXExprNode() {
  // Children go first and in order, before the value.
  for (std::unique_ptr<TZIXExprNode>& child : Children) child.reset();
}

TZIXExprNode& TZIXExprNode::Child(int32_t childNo) const {
  // The null test also covers a slot filled by AddChild(nullptr). For example, Child(2) on a
  // two-operand node throws out_of_range with "operand 2" in the message.
  if (childNo < 0 || childNo >= ChildCount() || Children[size_t(childNo)] == nullptr)
    throw std::out_of_range("Expression node without operand " + std::to_string(childNo));
  return *Children[size_t(childNo)];
}

void TZIXExprNode::AddChild(std::unique_ptr<TZIXExprNode> node) {
  Children.push_back(std::move(node));
}

// at() throws std::out_of_range for a bad index before anything is erased. Later children shift
// down by one, so child 2 becomes child 1.
std::unique_ptr<TZIXExprNode> TZIXExprNode::ExtractChild(int32_t childNo) {
  std::unique_ptr<TZIXExprNode> node = std::move(Children.at(size_t(childNo)));
  Children.erase(Children.begin() + childNo);
  return node;
}

void TZIXExprNode::PatchWideStrings() {
  for (auto& child : Children)
    if (child) child->PatchWideStrings();
}

// Null children are skipped and the search ends at the first aggregated child. A leaf without
// children answers false unless it overrides this.
bool TZIXExprNode::IsAggregated() {
  for (auto& child : Children)
    if (child && child->IsAggregated()) return true;
  return false;
}

void TZIXExprNode::Init() {
  for (auto& child : Children)
    if (child) child->Init();
}

void TZIXExprNode::Accumulate() {
  for (auto& child : Children)
    if (child) child->Accumulate();
}

void TZIXExprNode::AssignAO(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  for (auto& child : Children)
    if (child) child->AssignAO(ao, parentQueryAO, parentCursor);
}

void TZIXExprNode::AssignCursor(TZIXCursor* cursor, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) {
  for (auto& child : Children)
    if (child) child->AssignCursor(cursor, parentQueryAO, parentCursor);
}

void TZIXExprNode::AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) {
  for (auto& child : Children)
    if (child) child->AssignCursorBuffer(buffer, applyToParentQueryFields);
}

// Types are folded left to right through GetCommonDataType, and aftUnknown is checked only once,
// after the whole fold. memoOperand records whether any operand, the first included, is a memo,
// because the common type alone may be a plain string type.
TZIXAdvancedFieldType TZIXExprNode::GetDataType() {
  if (Children.empty()) throw EZIXException(30283, "Cannot determine expression type");
  TZIXAdvancedFieldType result = Child(0).GetDataType();
  bool memoOperand = IsMemoType(result);
  for (int32_t childNo = 1; childNo < ChildCount(); ++childNo) {
    const TZIXAdvancedFieldType type = Child(childNo).GetDataType();
    memoOperand = memoOperand || IsMemoType(type);
    result = GetCommonDataType(result, type, false);
  }
  if (result == aftUnknown) throw EZIXException(30283, "Cannot determine expression type");
  // Texts joined with a memo are as long as the memo is.
  const bool joinsTexts = Operator == doADD || Operator == doCONCAT;
  if (joinsTexts && memoOperand && IsStringFieldType(result)) return MemoTypeOfText(result);
  return result;
}

// Only string results of +, || and CAST have a size here. For example, || over children of sizes
// 10 and 20 gives 30. A child that reports 0 adds nothing. GetDataType may raise 30283 before any
// size is summed.
int32_t TZIXExprNode::GetDataSize() {
  if (Operator != doADD && Operator != doCONCAT && Operator != doCAST) return 0;
  if (!IsStringFieldType(AdvancedFieldTypeToBaseFieldType(GetDataType()))) return 0;
  int32_t size = 0;
  for (auto& child : Children)
    if (child) size += child->GetDataSize();
  return size;
}

// A node without children, or with only null children, can always be assigned.
bool TZIXExprNode::CanBeAssigned(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                                 bool forHavingClause) {
  for (auto& child : Children)
    if (child && !child->CanBeAssigned(ao, parentQueryAO, parentCursor, forHavingClause)) return false;
  return true;
}

void TZIXExprNode::ReplacePseudonyms(const std::vector<TZIXSelectListItem>& selectList) {
  for (auto& child : Children)
    if (child) child->ReplacePseudonyms(selectList);
}

bool TZIXExprNode::CanBeUsedInGroupBy(const std::string& groupByFields) {
  for (auto& child : Children)
    if (child && !child->CanBeUsedInGroupBy(groupByFields)) return false;
  return true;
}

// For UPPER or LOWER, only operand 0 is examined. A null node is neither a field nor a constant.
bool TZIXExprNode::CanUseNodeAsField(const TZIXExprNode* node) {
  auto ownField = [](const TZIXExprNode* candidate) {
    auto field = FieldNodeOf(candidate);
    return field != nullptr && !field->FGetFromParent;
  };
  if (ownField(node)) return true;
  // Only string-function nodes carry UPPER and LOWER.
  return node != nullptr && (node->Operator == doUPPER || node->Operator == doLOWER) && node->ChildCount() > 0 &&
         ownField(node->Children[0].get());
}

// A field read from the enclosing query counts as a constant here and is rejected by
// CanUseNodeAsField, so no field node passes both tests.
bool TZIXExprNode::CanUseNodeAsConst(const TZIXExprNode* node) {
  if (ConstNodeOf(node) != nullptr) return true;
  auto field = FieldNodeOf(node);
  return field != nullptr && field->FGetFromParent;
}

bool TZIXExprNode::AddIndexScanConditionIfUsable(TZIXScanSearchConditionArray& scanConditions,
                                                 const TZIXIndexDef& indexDef, TZIXExpression* expression,
                                                 int32_t sessionID) {
  // Column 0 with scNone asks about the index's first column with no earlier column restricted.
  if (!CanUseIndex(0, scNone, indexDef, sessionID)) return false;
  AddAsIndexScanCondition(scanConditions, indexDef, expression);
  return true;
}

// KeyFieldCount, ParentExpressions and ParentExpressionNodes each grow by one per call, so entry i
// of both lists names the source of key field i.
void TZIXExprNode::FillScanCondition(const TZIXVariant& value, TZIXCursor& cursor, int32_t fieldNo,
                                     TZIXExpression* expression, TZIXScanSearchCondition& scanCondition) {
  cursor.SetFieldValue(value, fieldNo, true, scanCondition.KeyRecordBuffer);
  ++scanCondition.KeyFieldCount;
  scanCondition.ParentExpressions.push_back(expression);
  scanCondition.ParentExpressionNodes.push_back(this);
}

std::string GetOperatorName(TZIXDataOperator op) {
  switch (op) {
    case doEQ: return "=";
    case doNE: return "<>";
    case doGT: return ">";
    case doLT: return "<";
    case doGE: return ">=";
    case doLE: return "<=";
    case doNOT: return "NOT";
    case doAND: return "AND";
    case doOR: return "OR";
    case doLIKE: return "LIKE";
    case doNOTLIKE: return "NOT LIKE";
    case doISNULL: return "IS NULL";
    case doISNOTNULL: return "IS NOT NULL";
    case doADD: return "+";
    case doSUB: return "-";
    case doMUL: return "*";
    case doDIV: return "/";
    case doCONCAT: return "||";
    case doUPPER: return "UPPER";
    case doLOWER: return "LOWER";
    case doTRIM: return "TRIM";
    case doLTRIM: return "LTRIM";
    case doRTRIM: return "RTRIM";
    case doSUM: return "SUM";
    case doAVG: return "AVG";
    case doMIN: return "MIN";
    case doMAX: return "MAX";
    case doCOUNT: return "COUNT";
    case doCOUNTALL: return "COUNT(*)";
    // Any operator without a listed text gives "unknown".
    default: return "unknown";
  }
}
