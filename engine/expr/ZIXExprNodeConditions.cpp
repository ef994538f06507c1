#include "engine/expr/ZIXExprNodeConditions.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/expr/ZIXScanKeyFit.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

namespace {

bool IsRangeOperator(TZIXDataOperator op) {
  return op == doEQ || op == doGT || op == doLT || op == doGE || op == doLE;
}

// The kind of scan condition an operator gives on the index's first column.
TZIXSearchCondition SearchConditionOf(TZIXDataOperator op, bool descending) {
  switch (op) {
    case doEQ: return scEqual;
    case doGT: return descending ? scLower : scGreater;
    case doLT: return descending ? scGreater : scLower;
    case doGE: return descending ? scLowerEqual : scGreaterEqual;
    case doLE: return descending ? scGreaterEqual : scLowerEqual;
    default: return scNone;
  }
}

// Whether the index column may stand for the field in a condition on
// column indexColumnNo: the names agree, and a temporary index is used
// only by its own session.
bool IndexColumnFits(const TZIXExprNodeField& field, int32_t indexColumnNo, const TZIXIndexDef& indexDef,
                     int32_t sessionID) {
  if (indexColumnNo < 0 || indexColumnNo >= indexDef.GetColumnCount()) return false;
  if (!SameAnsiUpper(field.FFieldName, indexDef.GetIndexColumn(indexColumnNo).FFieldName)) return false;
  return indexColumnNo > 0 || !indexDef.FTemporary || indexDef.FSessionID == sessionID;
}

// A new condition on the index for the field's cursor, with its key buffer.
std::unique_ptr<TZIXScanSearchCondition> NewScanCondition(TZIXCursor& cursor, const TZIXIndexDef& indexDef,
                                                          TZIXSearchCondition kind, bool partialCompare) {
  auto condition = std::make_unique<TZIXScanSearchCondition>(false);
  condition->Condition = kind;
  condition->KeyRecordBuffer = cursor.AllocateRecordBuffer();
  condition->KeyRecordBufferSize = cursor.FRecordBufferSize;
  condition->KeyFieldCount = 0;
  condition->IndexID = indexDef.FObjectID;
  condition->Expression = nullptr;
  condition->CreatedFromExpression = true;
  condition->PartialCompare = partialCompare;
  return condition;
}

bool IsEqualOrGreater(TZIXCompareResult result) {
  return result == cmprEqual || result == cmprGreater;
}

bool IsEqualOrLower(TZIXCompareResult result) {
  return result == cmprEqual || result == cmprLower;
}

// The text a LIKE matches, read where the value holds it when the value
// is already in the type the match is made in, else converted as
// AsWideString (AsAnsiString) converts it. Either way the matcher stops at
// the first zero, as the converted copy does.
class TLikeText {
 public:
  std::u16string_view Wide(const TZIXVariant& value) {
    if (value.IsNull()) return {};
    if (value.DataType() == bftWideVarchar)
      return FScratch.View(value.pData(), size_t(value.DataSize()) / sizeof(char16_t));
    FWide = value.AsWideString();
    return FWide;
  }
  std::string_view Ansi(const TZIXVariant& value) {
    if (value.IsNull()) return {};
    if (value.DataType() == bftVarchar)
      return std::string_view(static_cast<const char*>(value.pData()), size_t(value.DataSize()));
    FAnsi = value.AsAnsiString();
    return FAnsi;
  }

 private:
  TWideTextScratch FScratch;
  std::u16string FWide;
  std::string FAnsi;
};

// Whether the operand's values are 8-bit text: a CHAR, VARCHAR or MEMO
// column, an expression of that type, or a concatenation with such text
// (whose type is wide when another part is, while the part still holds
// what the 8-bit text kept). A node without a type of its own (30283) is
// none.
bool GivesCodePageText(TZIXExprNode& operand) {
  if (ConstNodeOf(&operand) != nullptr || SubqueryNodeOf(&operand) != nullptr) return false;
  if (const TZIXExprNodeField* field = FieldNodeOf(&operand)) return IsCodePageTextType(field->FBaseFieldType);
  try {
    const TZIXBaseFieldType type = AdvancedFieldTypeToBaseFieldType(operand.GetDataType());
    if (IsCodePageTextType(type)) return true;
    const bool concatenation = operand.Operator == doCONCAT || (operand.Operator == doADD && IsStringFieldType(type));
    return concatenation && std::any_of(operand.Children.begin(), operand.Children.end(), [](const auto& part) {
             return part != nullptr && GivesCodePageText(*part);
           });
  } catch (const EZIXException&) {
    return false;
  }
}

bool IsConcatenationOperator(TZIXDataOperator op) { return op == doCONCAT || op == doADD; }

// A text constant: a constant node holding wide text, or constants joined
// by + or || (a literal written in pieces) of which one does.
bool IsWideTextConstant(const TZIXExprNode* node) {
  if (node == nullptr) return false;
  if (const TZIXExprNodeConst* constant = ConstNodeOf(node)) return constant->Value.IsWideStringDataType();
  if (!IsConcatenationOperator(node->Operator) || node->Children.empty()) return false;
  bool wide = false;
  for (const auto& part : node->Children) {
    if (ConstNodeOf(part.get()) == nullptr && !IsWideTextConstant(part.get())) return false;
    wide = wide || IsWideTextConstant(part.get());
  }
  return wide;
}

// A text constant that meets 8-bit text is spelt as that text keeps what
// is written to it (the Persian yeh as the Arabic one, Persian digits as
// ASCII digits), so that a row is found by the text that wrote it; the
// comparison then meets in 8-bit text rather than widening the operand of
// every record. A constant written in pieces is spelt piece by piece.
void SpellTextConstant(TZIXExprNode& node) {
  if (TZIXExprNodeConst* constant = ConstNodeOf(&node)) {
    SpellAsCodePageText(constant->Value);
    return;
  }
  for (auto& part : node.Children) SpellTextConstant(*part);
}

void SpellConstantFor(TZIXExprNode& operand, TZIXExprNode* candidate) {
  if (IsWideTextConstant(candidate) && GivesCodePageText(operand)) SpellTextConstant(*candidate);
}

// Whether a child is a wide text constant: a scan binds its condition
// twice, so the common case is told without looking at the operand's type.
bool HasWideTextConstant(const TZIXExprNode& node) {
  return std::any_of(node.Children.begin(), node.Children.end(),
                     [](const auto& child) { return IsWideTextConstant(child.get()); });
}

}  // namespace

bool IsBooleanNode(const TZIXExprNode* node, TZIXDataOperator op) {
  return node != nullptr && node->Operator == op && dynamic_cast<const TZIXExprNodeBoolean*>(node) != nullptr;
}

TZIXDataOperator ReverseComparisonOperator(TZIXDataOperator op) {
  switch (op) {
    case doEQ: return doEQ;
    case doNE: return doNE;
    case doGT: return doLT;
    case doLT: return doGT;
    case doGE: return doLE;
    case doLE: return doGE;
    default: return doUNDEFINED;
  }
}

TZIXDataOperator InvertComparisonOperator(TZIXDataOperator op) {
  switch (op) {
    case doEQ: return doNE;
    case doNE: return doEQ;
    case doGT: return doLE;
    case doLT: return doGE;
    case doGE: return doLT;
    case doLE: return doGT;
    default: return doUNDEFINED;
  }
}

// ---------------------------------------------------------------------------
// Comparisons

TZIXExprNodeComparison::TZIXExprNodeComparison(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node1,
                                               std::unique_ptr<TZIXExprNode> node2, bool trueFalseNullLogic,
                                               bool caseInsensitive, bool partialKey)
    : TZIXExprNodeComparison(op, qUNDEFINED, std::move(node1), std::move(node2), trueFalseNullLogic,
                             caseInsensitive, partialKey) {}

TZIXExprNodeComparison::TZIXExprNodeComparison(TZIXDataOperator op, TZIXQuantifier quantifier,
                                               std::unique_ptr<TZIXExprNode> node1,
                                               std::unique_ptr<TZIXExprNode> node2, bool trueFalseNullLogic,
                                               bool caseInsensitive, bool partialKey)
    : TZIXExprNode(op, std::move(node1), std::move(node2), caseInsensitive, partialKey),
      F3ValueLogic(trueFalseNullLogic),
      FQuantifier(quantifier) {
  Value.Clear(bftLogical);
}

void TZIXExprNodeComparison::PatchWideStrings() {
  TZIXExprNode::PatchWideStrings();
  FConstantBesideSubquery = -1;
  if (ChildCount() != 2 || !HasWideTextConstant(*this)) return;
  SpellConstantFor(Child(0), Children[1].get());
  SpellConstantFor(Child(1), Children[0].get());
  for (int32_t childNo = 0; childNo < 2; ++childNo)
    if (FQuantifier == qUNDEFINED && IsWideTextConstant(Children[size_t(childNo)].get()) &&
        SubqueryNodeOf(Children[size_t(1 - childNo)].get()) != nullptr)
      FConstantBesideSubquery = childNo;
}

TZIXVariant& TZIXExprNodeComparison::GetDataValue() {
  if (FQuantifier != qUNDEFINED)
    GetDataValueByQuantifiedCompare();
  else
    GetDataValueByCompare();
  return Value;
}

void TZIXExprNodeComparison::GetDataValueByCompare() {
  Value.SetNull();
  TZIXVariant* operands[2] = {&Child(0).GetDataValue(), &Child(1).GetDataValue()};
  TZIXVariant spelt;
  if (FConstantBesideSubquery >= 0) {
    // The subquery answered 8-bit text: the constant meets it as it meets
    // a column's. (A memo's raw text meets the constant as it always has.)
    TZIXVariant*& constant = operands[FConstantBesideSubquery];
    const TZIXBaseFieldType answerType = operands[1 - FConstantBesideSubquery]->DataType();
    if ((answerType == bftChar || answerType == bftVarchar) && constant->IsWideStringDataType()) {
      spelt.Assign(*constant, true);
      SpellAsCodePageText(spelt);
      constant = &spelt;
    }
  }
  TZIXCompareResult outcome = operands[0]->Compare(*operands[1], F3ValueLogic, FCaseInsensitive, FPartialKey);
  bool result;
  switch (Operator) {
    case doEQ: result = outcome == cmprEqual; break;
    case doNE: result = outcome == cmprLower || outcome == cmprGreater; break;
    case doGT: result = outcome == cmprGreater; break;
    case doLT: result = outcome == cmprLower; break;
    case doGE: result = IsEqualOrGreater(outcome); break;
    case doLE: result = IsEqualOrLower(outcome); break;
    default: throw EZIXException(30117, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
  Value.SetAsBoolean(result);
}

void TZIXExprNodeComparison::GetDataValueByQuantifiedCompare() {
  Value.SetNull();
  auto subquery = SubqueryNodeOf(&Child(1));
  if (subquery == nullptr) throw EZIXException(30117, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  TZIXVariant& left = Child(0).GetDataValue();
  Value.SetAsBoolean(subquery->QuantifiedCompare(Operator, FQuantifier, left));
}

TZIXExprNodeField* TZIXExprNodeComparison::GetFieldNode(TZIXExprNode* node) {
  if (node != nullptr && (node->Operator == doUPPER || node->Operator == doLOWER) && node->ChildCount() > 0)
    node = node->Children[0].get();
  return FieldNodeOf(node);
}

void TZIXExprNodeComparison::GetFieldAndConstNodes(TZIXExprNodeField*& fieldNode, TZIXExprNode*& constNode) {
  fieldNode = nullptr;
  constNode = nullptr;
  int32_t operandCount = std::min(ChildCount(), 2);
  for (int32_t childNo = 0; childNo < operandCount; ++childNo)
    if (CanUseNodeAsConst(Children[size_t(childNo)].get())) constNode = Children[size_t(childNo)].get();
  for (int32_t childNo = 0; childNo < operandCount; ++childNo) {
    TZIXExprNode* candidate = Children[size_t(childNo)].get();
    if (!CanUseNodeAsField(candidate)) continue;
    if (candidate->Operator == doUPPER || candidate->Operator == doLOWER) {
      if (constNode != nullptr) {
        // Only a key already in the function's case can match the column
        // as the function sees it.
        auto constant = ConstNodeOf(constNode);
        bool fits = constant != nullptr &&
                    (candidate->Operator == doUPPER ? constant->IsUpperCase() : constant->IsLowerCase());
        if (!fits) {
          fieldNode = nullptr;
          constNode = nullptr;
          return;
        }
        FCaseInsensitive = true;
      }
    }
    fieldNode = GetFieldNode(candidate);
  }
}

bool TZIXExprNodeComparison::FieldIsRightOperand(const TZIXExprNodeField* field) const {
  return ChildCount() == 2 && (Children[1].get() == field || GetFieldNode(Children[1].get()) == field);
}

bool TZIXExprNodeComparison::ColumnTakesKeyOf(const TZIXExprNodeField* field, TZIXExprNode* constant,
                                              int32_t indexColumnNo, TZIXSearchCondition conditionSearchOperator,
                                              const TZIXIndexDef& indexDef, int32_t sessionID) {
  if (field == nullptr || constant == nullptr) return false;
  if (!IndexColumnFits(*field, indexColumnNo, indexDef, sessionID)) return false;
  if (IsBLOBFieldType(field->FBaseFieldType)) return false;
  bool isString = IsStringFieldType(field->FBaseFieldType);
  if (isString && indexDef.GetIndexColumn(indexColumnNo).FCaseInsensitive != FCaseInsensitive) return false;
  if (FPartialKey || !IsRangeOperator(Operator)) return false;
  // The key must fit the column with its terminator.
  if (isString && constant->GetDataSize() >= field->FFieldSize) return false;
  return indexColumnNo == 0 || (Operator == doEQ && conditionSearchOperator == scEqual);
}

bool TZIXExprNodeComparison::CanUseIndex(int32_t indexColumnNo, TZIXSearchCondition conditionSearchOperator,
                                         const TZIXIndexDef& indexDef, int32_t sessionID) {
  TZIXExprNodeField* field;
  TZIXExprNode* constant;
  GetFieldAndConstNodes(field, constant);
  if (!ColumnTakesKeyOf(field, constant, indexColumnNo, conditionSearchOperator, indexDef, sessionID)) return false;
  // A later column extends a key only with an exact value; a first column
  // also stands for conditions that select nothing.
  TZIXScanKeyFit fit = FitKeyOfConstant(*field, *constant);
  if (indexColumnNo == 0) return fit.Kind != TZIXScanKeyFitKind::Unusable;
  return fit.Kind == TZIXScanKeyFitKind::Key && fit.Operator == doEQ && !fit.Key.IsNull();
}

bool TZIXExprNodeComparison::MayUseIndex(const TZIXIndexDef& indexDef, int32_t sessionID) {
  // GetFieldAndConstNodes without its test of the constant's case, which
  // reads the constant's value.
  TZIXExprNodeField* field = nullptr;
  bool hasConstant = false;
  for (int32_t childNo = 0; childNo < std::min(ChildCount(), 2); ++childNo) {
    TZIXExprNode* child = Children[size_t(childNo)].get();
    hasConstant = hasConstant || CanUseNodeAsConst(child);
    if (CanUseNodeAsField(child)) field = GetFieldNode(child);
  }
  return field != nullptr && hasConstant && IndexColumnFits(*field, 0, indexDef, sessionID);
}

TZIXScanKeyFit TZIXExprNodeComparison::FitKeyOfConstant(const TZIXExprNodeField& field, TZIXExprNode& constant) {
  // The condition reads "field op key": with the constant on the left the
  // operator turns round (5 < ID is ID > 5).
  TZIXDataOperator op = FieldIsRightOperand(&field) ? ReverseComparisonOperator(Operator) : Operator;
  return FitScanKey(field.FBaseFieldType, op, constant.GetDataValue(), F3ValueLogic);
}

void TZIXExprNodeComparison::AddAsIndexScanCondition(TZIXScanSearchConditionArray& scanConditions,
                                                     const TZIXIndexDef& indexDef, TZIXExpression* expression) {
  TZIXExprNodeField* field;
  TZIXExprNode* constant;
  GetFieldAndConstNodes(field, constant);
  if (field == nullptr || constant == nullptr) throw EZIXException(20055, "Pointer is nil");
  if (field->LCursor == nullptr) throw EZIXException(20054, "Pointer is nil");
  if (indexDef.GetColumnCount() == 0) throw EZIXException(20057, "Invalid index for search");
  TZIXScanKeyFit fit = FitKeyOfConstant(*field, *constant);
  if (fit.Kind == TZIXScanKeyFitKind::Unusable) return;
  AddScanCondition(scanConditions, indexDef, expression, *field, fit);
}

bool TZIXExprNodeComparison::AddIndexScanConditionIfUsable(TZIXScanSearchConditionArray& scanConditions,
                                                           const TZIXIndexDef& indexDef, TZIXExpression* expression,
                                                           int32_t sessionID) {
  TZIXExprNodeField* field;
  TZIXExprNode* constant;
  GetFieldAndConstNodes(field, constant);
  if (!ColumnTakesKeyOf(field, constant, 0, scNone, indexDef, sessionID)) return false;
  TZIXScanKeyFit fit = FitKeyOfConstant(*field, *constant);
  if (fit.Kind == TZIXScanKeyFitKind::Unusable) return false;
  AddScanCondition(scanConditions, indexDef, expression, *field, fit);
  return true;
}

void TZIXExprNodeComparison::AddScanCondition(TZIXScanSearchConditionArray& scanConditions,
                                              const TZIXIndexDef& indexDef, TZIXExpression* expression,
                                              TZIXExprNodeField& field, const TZIXScanKeyFit& fit) {
  if (field.LCursor == nullptr) throw EZIXException(20054, "Pointer is nil");
  TZIXSearchCondition kind = SearchConditionOf(fit.Operator, indexDef.GetIndexColumn(0).FDescending);
  std::unique_ptr<TZIXScanSearchCondition> condition =
      NewScanCondition(*field.LCursor, indexDef, kind == scNone ? scEqual : kind, FPartialKey);
  condition->SelectsNothing = fit.Kind == TZIXScanKeyFitKind::SelectsNothing;
  FillScanCondition(fit.Key, *field.LCursor, field.FFieldNo, expression, *condition);
  scanConditions.AddCondition(std::move(condition));
}

void TZIXExprNodeComparison::ExtendIndexScanCondition(TZIXScanSearchCondition& scanCondition,
                                                      const TZIXIndexDef& /*indexDef*/, TZIXExpression* expression) {
  TZIXExprNodeField* field;
  TZIXExprNode* constant;
  GetFieldAndConstNodes(field, constant);
  if (field == nullptr || constant == nullptr || field->LCursor == nullptr) return;
  TZIXScanKeyFit fit = FitKeyOfConstant(*field, *constant);
  if (fit.Kind != TZIXScanKeyFitKind::Key || fit.Operator != doEQ || fit.Key.IsNull()) return;
  FillScanCondition(fit.Key, *field->LCursor, field->FFieldNo, expression, scanCondition);
}

bool TZIXExprNodeComparison::IsJoinCondition(TZIXAO* ao1, TZIXAO* ao2) {
  if (Operator != doEQ || ChildCount() != 2 || ao1 == nullptr || ao2 == nullptr) return false;
  auto plainField = [](TZIXExprNode* node) {
    auto field = FieldNodeOf(node);
    return field != nullptr && !field->FGetFromParent ? field : nullptr;
  };
  TZIXExprNodeField* field1 = plainField(Children[0].get());
  TZIXExprNodeField* field2 = plainField(Children[1].get());
  if (field1 == nullptr || field2 == nullptr) return false;
  auto count = [](TZIXAO& ao, const TZIXExprNodeField& field) {
    TZIXIntegerArray fieldNumbers(0, 1, 64);
    return ao.FieldExists(field.FFieldName, field.FTableName, true, &fieldNumbers, false, false);
  };
  int32_t field1In1 = count(*ao1, *field1), field1In2 = count(*ao2, *field1);
  if (field1In1 + field1In2 > 1)
    throw EZIXException(10404, "Ambiguous field reference to '%s'", {field1->FFieldName});
  int32_t field2In1 = count(*ao1, *field2), field2In2 = count(*ao2, *field2);
  if (field2In1 + field2In2 > 1)
    throw EZIXException(10405, "Ambiguous field reference to '%s'", {field2->FFieldName});
  return (field1In1 == 1 && field2In2 == 1) || (field1In2 == 1 && field2In1 == 1);
}

// ---------------------------------------------------------------------------
// Boolean operators and predicates

TZIXExprNodeBoolean::TZIXExprNodeBoolean(bool caseInsensitive, bool partialKey)
    : TZIXExprNodeBoolean(doUNDEFINED, caseInsensitive, partialKey, std::string()) {}

TZIXExprNodeBoolean::TZIXExprNodeBoolean(TZIXDataOperator op, bool caseInsensitive, bool partialKey,
                                         const std::string& escapeStr)
    : TZIXExprNode(op, caseInsensitive, partialKey), EscapeStr(escapeStr) {
  Value.Clear(bftLogical);
}

TZIXExprNodeBoolean::TZIXExprNodeBoolean(TZIXDataOperator op, bool caseInsensitive, bool partialKey)
    : TZIXExprNodeBoolean(op, caseInsensitive, partialKey, std::string()) {}

TZIXExprNodeBoolean::TZIXExprNodeBoolean(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node,
                                         bool caseInsensitive, bool partialKey)
    : TZIXExprNode(op, std::move(node), caseInsensitive, partialKey) {
  Value.Clear(bftLogical);
}

TZIXExprNodeBoolean::TZIXExprNodeBoolean(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node1,
                                         std::unique_ptr<TZIXExprNode> node2, bool caseInsensitive,
                                         bool partialKey)
    : TZIXExprNode(op, std::move(node1), std::move(node2), caseInsensitive, partialKey) {
  Value.Clear(bftLogical);
}

TZIXExprNodeBoolean::TZIXExprNodeBoolean(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node1,
                                         std::unique_ptr<TZIXExprNode> node2, std::unique_ptr<TZIXExprNode> node3,
                                         bool caseInsensitive, bool partialKey)
    : TZIXExprNode(op, std::move(node1), std::move(node2), std::move(node3), caseInsensitive, partialKey) {
  Value.Clear(bftLogical);
}

void TZIXExprNodeBoolean::SetResult(bool value) {
  Value.SetAsBoolean(value);
}

void TZIXExprNodeBoolean::NegateResult() {
  if (!Value.IsNull()) SetResult(!Value.AsBoolean());
}

TZIXVariant& TZIXExprNodeBoolean::GetDataValue() {
  Value.SetNull();
  switch (Operator) {
    case doNOT: {
      TZIXVariant& operand = Child(0).GetDataValue();
      if (!operand.IsNull()) SetResult(!operand.AsBoolean());
      break;
    }
    case doAND:
    case doOR: {
      // AND is decided by the first False, OR by the first True; a NULL on
      // the way leaves the answer unknown unless a deciding child follows.
      bool decider = Operator == doOR;
      bool decided = false, unknown = false;
      for (int32_t childNo = 0; childNo < ChildCount() && !decided; ++childNo) {
        TZIXVariant& operand = Child(childNo).GetDataValue();
        if (operand.IsNull())
          unknown = true;
        else
          decided = operand.AsBoolean() == decider;
      }
      if (decided || !unknown) SetResult(decided ? decider : !decider);
      break;
    }
    case doIN:
    case doNOTIN:
      bIn();
      if (Operator == doNOTIN) NegateResult();
      break;
    case doEXISTS:
      Exists();
      break;
    case doBETWEEN:
    case doNOTBETWEEN:
      Between();
      if (Operator == doNOTBETWEEN) NegateResult();
      break;
    case doLIKE:
    case doNOTLIKE:
      Like();
      if (Operator == doNOTLIKE) NegateResult();
      break;
    case doISNULL:
      SetResult(Child(0).GetDataValue().IsNull());
      break;
    case doISNOTNULL:
      SetResult(!Child(0).GetDataValue().IsNull());
      break;
    default:
      throw EZIXException(30116, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
  return Value;
}

void TZIXExprNodeBoolean::bIn() {
  if (ChildCount() >= 2 && SubqueryNodeOf(Children[1].get()) != nullptr) {
    bInSubquery();
    return;
  }
  TZIXVariant& value = Child(0).GetDataValue();
  if (value.IsNull()) return;
  SetResult(false);
  for (int32_t childNo = 1; childNo < ChildCount(); ++childNo) {
    if (value.Compare(Child(childNo).GetDataValue(), true, true, false) == cmprEqual) {
      SetResult(true);
      return;
    }
  }
}

void TZIXExprNodeBoolean::bInSubquery() {
  TZIXVariant value(Child(0).GetDataValue());
  SetResult(static_cast<TZIXExprNodeSubquery&>(Child(1)).IsValueIn(value));
}

void TZIXExprNodeBoolean::Exists() {
  auto subquery = SubqueryNodeOf(&Child(0));
  if (subquery == nullptr) throw EZIXException(30116, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  SetResult(subquery->Exists());
}

void TZIXExprNodeBoolean::Between() {
  TZIXVariant& value = Child(0).GetDataValue();
  TZIXVariant& low = Child(1).GetDataValue();
  TZIXVariant& high = Child(2).GetDataValue();
  if (value.IsNull() || low.IsNull() || high.IsNull()) return;
  SetResult(IsEqualOrGreater(value.Compare(low, true, true, false)) &&
            IsEqualOrLower(value.Compare(high, true, true, false)));
}

// The tokenized pattern a LIKE node keeps between evaluations, with what
// it was made from: the pattern value's type and bytes, the escape and
// the letter case. A filter tests every record against one pattern; a
// pattern that changes (a parameter, a field) is tokenized again. The
// wide and the 8-bit forms are made when first needed (a NULL operand
// matches in the pattern's own type).
struct TZIXExprNodeBoolean::TLikePatterns {
  TZIXBaseFieldType SourceType;
  std::string SourceBytes;
  std::string Escape;
  bool CaseInsensitive;
  std::optional<TZIXLikePattern<char16_t>> Wide;
  std::optional<TZIXLikePattern<char>> Ansi;

  bool MadeFrom(const TZIXVariant& pattern, const std::string& escape, bool caseInsensitive) const {
    return SourceType == pattern.DataType() && CaseInsensitive == caseInsensitive && Escape == escape &&
           SourceBytes.size() == size_t(pattern.DataSize()) &&
           std::memcmp(SourceBytes.data(), pattern.pData(), SourceBytes.size()) == 0;
  }
};

TZIXExprNodeBoolean::~TZIXExprNodeBoolean() = default;

void TZIXExprNodeBoolean::PatchWideStrings() {
  TZIXExprNode::PatchWideStrings();
  // The first operand meets each other one: the pattern of a LIKE, the
  // bounds of a BETWEEN, the items of an IN list.
  const bool comparesFirstOperand = Operator == doLIKE || Operator == doNOTLIKE || Operator == doBETWEEN ||
                                    Operator == doNOTBETWEEN || Operator == doIN || Operator == doNOTIN;
  if (!comparesFirstOperand || ChildCount() < 2 || !HasWideTextConstant(*this)) return;
  if (IsWideTextConstant(Children[0].get())) {
    // A constant first: spelt, with the other constants, where every other
    // operand is 8-bit text ('ی' IN (v, 'x')).
    bool others = false;
    for (int32_t childNo = 1; childNo < ChildCount(); ++childNo) {
      TZIXExprNode& other = Child(childNo);
      if (ConstNodeOf(&other) != nullptr || IsWideTextConstant(&other)) continue;
      if (!GivesCodePageText(other)) return;
      others = true;
    }
    if (!others) return;
    for (auto& child : Children)
      if (IsWideTextConstant(child.get())) SpellTextConstant(*child);
    return;
  }
  for (int32_t childNo = 1; childNo < ChildCount(); ++childNo) SpellConstantFor(Child(0), Children[size_t(childNo)].get());
}

TZIXExprNodeBoolean::TLikePatterns& TZIXExprNodeBoolean::LikePatternsFor(const TZIXVariant& pattern) {
  if (!FLikePatterns || !FLikePatterns->MadeFrom(pattern, EscapeStr, FCaseInsensitive)) {
    FLikePatterns = std::make_unique<TLikePatterns>(TLikePatterns{
        pattern.DataType(),
        std::string(static_cast<const char*>(pattern.pData()), size_t(pattern.DataSize())),
        EscapeStr, FCaseInsensitive, std::nullopt, std::nullopt});
  }
  return *FLikePatterns;
}

void TZIXExprNodeBoolean::Like() {
  TZIXVariant& pattern = Child(1).GetDataValue();
  if (pattern.IsNull()) return;
  TZIXVariant& operand = Child(0).GetDataValue();
  // A NULL value matches as an empty text of the pattern's type.
  TZIXBaseFieldType valueType = operand.IsNull() ? pattern.DataType() : operand.DataType();
  TZIXBaseFieldType common = GetCommonDataType(valueType, pattern.DataType(), false);
  if (!IsStringFieldType(common))
    throw EZIXException(30120, "Not string argument in function '%s'", {std::string("LIKE")});
  // Matched where the values hold their characters (the record buffer for
  // a field), without copies.
  TLikeText text;
  if (IsWideStringFieldType(common))
    SetResult(WideLikePattern(pattern).Matches(text.Wide(operand)));
  else
    SetResult(AnsiLikePattern(pattern).Matches(text.Ansi(operand)));
}

const TZIXLikePattern<char16_t>& TZIXExprNodeBoolean::WideLikePattern(const TZIXVariant& pattern) {
  TLikePatterns& patterns = LikePatternsFor(pattern);
  if (!patterns.Wide) {
    const bool escaped = !EscapeStr.empty();
    TLikeText patternText;
    const char16_t escape = escaped ? AnsiToWide(EscapeStr)[0] : u'\0';
    patterns.Wide.emplace(patternText.Wide(pattern), escaped, escape, FCaseInsensitive);
  }
  return *patterns.Wide;
}

const TZIXLikePattern<char>& TZIXExprNodeBoolean::AnsiLikePattern(const TZIXVariant& pattern) {
  TLikePatterns& patterns = LikePatternsFor(pattern);
  if (!patterns.Ansi) {
    const bool escaped = !EscapeStr.empty();
    TLikeText patternText;
    patterns.Ansi.emplace(patternText.Ansi(pattern), escaped, escaped ? EscapeStr[0] : '\0', FCaseInsensitive);
  }
  return *patterns.Ansi;
}

TZIXExprNodeField* TZIXExprNodeBoolean::IndexedField() const {
  if ((Operator != doISNULL && Operator != doISNOTNULL) || ChildCount() < 1) return nullptr;
  TZIXExprNode* operand = Children[0].get();
  if (!CanUseNodeAsField(operand)) return nullptr;
  return TZIXExprNodeComparison::GetFieldNode(operand);
}

bool TZIXExprNodeBoolean::CanUseIndex(int32_t indexColumnNo, TZIXSearchCondition conditionSearchOperator,
                                      const TZIXIndexDef& indexDef, int32_t sessionID) {
  TZIXExprNodeField* field = IndexedField();
  if (field == nullptr || !IndexColumnFits(*field, indexColumnNo, indexDef, sessionID)) return false;
  return indexColumnNo == 0 || (Operator == doISNULL && conditionSearchOperator == scEqual);
}

void TZIXExprNodeBoolean::AddAsIndexScanCondition(TZIXScanSearchConditionArray& scanConditions,
                                                  const TZIXIndexDef& indexDef, TZIXExpression* expression) {
  TZIXExprNodeField* field = IndexedField();
  if (field == nullptr || field->LCursor == nullptr) throw EZIXException(20254, "Pointer is nil");
  if (indexDef.GetColumnCount() == 0) throw EZIXException(20255, "Invalid index for search");
  bool descending = indexDef.GetIndexColumn(0).FDescending;
  TZIXSearchCondition kind = Operator == doISNULL ? scEqual : descending ? scLower : scGreater;
  std::unique_ptr<TZIXScanSearchCondition> condition = NewScanCondition(*field->LCursor, indexDef, kind, false);
  FillScanCondition(TZIXVariant(), *field->LCursor, field->FFieldNo, expression, *condition);
  scanConditions.AddCondition(std::move(condition));
}

bool TZIXExprNodeBoolean::MayUseIndex(const TZIXIndexDef& indexDef, int32_t sessionID) {
  TZIXExprNodeField* field = IndexedField();
  return field != nullptr && IndexColumnFits(*field, 0, indexDef, sessionID);
}

void TZIXExprNodeBoolean::ExtendIndexScanCondition(TZIXScanSearchCondition& scanCondition,
                                                   const TZIXIndexDef& /*indexDef*/, TZIXExpression* expression) {
  TZIXExprNodeField* field = IndexedField();
  if (field == nullptr || field->LCursor == nullptr) return;
  FillScanCondition(TZIXVariant(), *field->LCursor, field->FFieldNo, expression, scanCondition);
}
