/*
 * Compiles a filter condition's expression tree into a flat array of steps in prefix order, then
 * tests record bytes against it without calling the tree for the parts it understands. Prepare
 * walks the tree once. AND, OR and NOT become steps whose End is the index just past their
 * operands. A column compared with a constant, a column null test, BETWEEN or IN over constants,
 * and LIKE with a constant pattern become steps that read the column straight from the record,
 * their precomputed comparands and patterns kept in FComparands and FLikes. Any other node becomes
 * a Node step that the node evaluates itself. SetStoredOffsets must run before Matches reads a
 * record in the stored layout.
 */
#include "engine/expr/ZIXRecordCondition.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "engine/expr/ZIXExprNodeConditions.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXUnaligned.h"
#include "engine/values/ZIXVariant.h"
#include "platform/os/Text.h"

namespace {

// Types whose values compare as integers (dates and times as their day
// and millisecond counts).
bool ComparesAsInteger(TZIXBaseFieldType type) {
  // Unsigned 64-bit is not listed, so it goes through the general comparison.
  switch (type) {
    case bftSignedInt8: case bftSignedInt16: case bftSignedInt32: case bftSignedInt64:
    case bftUnsignedInt8: case bftUnsignedInt16: case bftUnsignedInt32: case bftDate: case bftTime:
      return true;
    default:
      return false;
  }
}

// Types an integer converts to by keeping its low bytes.
bool IsIntegerType(TZIXBaseFieldType type) {
  // Dates and times are left out, so a date is never cut to another integer type's bytes.
  return ComparesAsInteger(type) && type != bftDate && type != bftTime;
}

// The signed types, and dates and times as 32-bit counts, are sign-extended to 64 bits here; every
// other type is read by LoadInteger.
int64_t LoadComparedInteger(const void* at, TZIXBaseFieldType type) {
  switch (type) {
    case bftSignedInt32: case bftDate: case bftTime: return LoadValue<int32_t>(at);
    case bftSignedInt16: return LoadValue<int16_t>(at);
    case bftSignedInt64: return LoadValue<int64_t>(at);
    default: return LoadInteger(at, type);
  }
}

// The integer as the conversion to another integer type leaves it: the
// low bytes of its two's complement read as that type.
int64_t IntegerInType(int64_t value, TZIXBaseFieldType type) {
  // For example, 300 read as an 8-bit type keeps only byte 0x2C, which is 44.
  const uint64_t bits = uint64_t(value);  // little-endian: the low bytes come first
  return LoadInteger(&bits, type);
}

// Only < is used, so two values that are neither lower nor greater are equal.
TZIXCompareResult IntegerOrder(int64_t a, int64_t b) {
  return a < b ? cmprLower : (b < a ? cmprGreater : cmprEqual);
}

bool IsAnsiTextType(TZIXBaseFieldType type) { return type == bftChar || type == bftVarchar; }
bool IsWideTextType(TZIXBaseFieldType type) { return type == bftWideChar || type == bftWideVarchar; }

bool AnsiIsAscii(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// The text is read through LoadValue two bytes at a time, because record bytes need not be aligned
// for char16_t.
bool WideIsAscii(const uint8_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (LoadValue<char16_t>(text + 2 * i) >= 0x80) return false;
  return true;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Equal ASCII texts up to case, the case folded as the collation's
// tie-break folds it.
bool AsciiEqualIgnoringCase(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Only called once both texts are known to be ASCII, so narrowing each unit to char loses nothing.
bool WideAsciiEqualIgnoringCase(const uint8_t* a, const uint8_t* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (AsciiLower(char(LoadValue<char16_t>(a + 2 * i))) != AsciiLower(char(LoadValue<char16_t>(b + 2 * i))))
      return false;
  return true;
}

// Units of a wide text up to its zero within `units`; `units` when there
// is none.
size_t BoundedWideLength(const uint8_t* text, size_t units) {
  // Units are read two bytes apart through LoadValue, which allows unaligned column bytes.
  for (size_t i = 0; i < units; ++i)
    if (LoadValue<char16_t>(text + 2 * i) == 0) return i;
  return units;
}

bool IsComparisonOperator(TZIXDataOperator op) {
  return op == doEQ || op == doNE || op == doGT || op == doLT || op == doGE || op == doLE;
}

// What a comparison node makes of its outcome.
bool OperatorHolds(TZIXDataOperator op, TZIXCompareResult outcome) {
  // Every null outcome that reaches here (three-valued logic) makes every operator false, because
  // each case accepts only cmprLower, cmprEqual or cmprGreater.
  switch (op) {
    case doEQ: return outcome == cmprEqual;
    case doNE: return outcome == cmprLower || outcome == cmprGreater;
    case doGT: return outcome == cmprGreater;
    case doLT: return outcome == cmprLower;
    case doGE: return outcome == cmprEqual || outcome == cmprGreater;
    default: return outcome == cmprEqual || outcome == cmprLower;  // doLE
  }
}

// Under two-valued logic NULL orders below every value and equals NULL.
TZIXCompareResult TwoValued(TZIXCompareResult outcome) {
  // This lets a two-valued comparison of NULL decide; for example, NULL < 5 gives cmprLower and so
  // holds.
  switch (outcome) {
    case cmprLeftNull: return cmprLower;
    case cmprRightNull: return cmprGreater;
    case cmprBothNull: return cmprEqual;
    default: return outcome;
  }
}

}  // namespace

TZIXRecordCondition::TZIXRecordCondition() = default;
TZIXRecordCondition::~TZIXRecordCondition() = default;

// ---------------------------------------------------------------------------
// Preparing

void TZIXRecordCondition::Prepare(TZIXExprNode* root) {
  FSteps.clear();
  FComparands.clear();
  FLikes.clear();
  FFieldNumbers.clear();
  FReadsRecordOnly = true;
  if (root != nullptr) Add(*root);
}

// Operands of AND, OR and NOT are appended right after their own step. For example, AND(a = 1, b
// IS NULL) gives [And End 3, Compare End 2, IsNull End 3]. The step is reached by index stepNo,
// not by reference, because the recursion may reallocate FSteps.
void TZIXRecordCondition::Add(TZIXExprNode& node) {
  const bool isBoolean = typeid(node) == typeid(TZIXExprNodeBoolean);
  if (isBoolean && (node.Operator == doAND || node.Operator == doOR ||
                    (node.Operator == doNOT && node.ChildCount() >= 1))) {
    const size_t stepNo = FSteps.size();
    FSteps.emplace_back();
    FSteps[stepNo].Kind =
        node.Operator == doAND ? TStepKind::And : (node.Operator == doOR ? TStepKind::Or : TStepKind::Not);
    // NOT reads its first operand only.
    const int32_t operands = node.Operator == doNOT ? 1 : node.ChildCount();
    // NOT with more children reads only the first; AND and OR take every child as an operand.
    for (int32_t childNo = 0; childNo < operands; ++childNo) Add(node.Child(childNo));
    // End is set only after the operands are added, so it points past the whole subtree.
    FSteps[stepNo].End = uint32_t(FSteps.size());
    return;
  }
  // TryAddComparison checks the node's type itself; the other three are tried only for boolean
  // nodes. The first that accepts the node wins, and a node none accepts is evaluated whole.
  if (TryAddComparison(node) || (isBoolean && (TryAddNullTest(node) || TryAddBetweenOrIn(node) || TryAddLike(node))))
    return;
  AddNodeStep(node);
}

// A Node step has no operand steps, so its End is the next index. It clears FReadsRecordOnly
// because the node may read more than this record's bytes.
void TZIXRecordCondition::AddNodeStep(TZIXExprNode& node) {
  TStep step;
  step.Kind = TStepKind::Node;
  step.Node = &node;
  step.End = uint32_t(FSteps.size() + 1);
  FSteps.push_back(step);
  FReadsRecordOnly = false;
}

// Matches only an exact TZIXExprNodeField, not a subclass. StoredOffset stays -1 until
// SetStoredOffsets fills it.
bool TZIXRecordCondition::ColumnOf(const TZIXExprNode& node, TColumn& column) const {
  if (typeid(node) != typeid(TZIXExprNodeField)) return false;
  const auto& field = static_cast<const TZIXExprNodeField&>(node);
  // BLOB columns are read through a stream; fields of an enclosing query
  // or of an operator's row are not in this record.
  if (field.LRecordBuffer == nullptr || field.FGetFromParent || field.FFieldNo < 0) return false;
  if (field.FBaseFieldType == bftUnknown || IsBLOBFieldType(field.FBaseFieldType)) return false;
  column.FieldNo = field.FFieldNo;
  column.MemoryOffset = field.FFieldOffsetInBuffer;
  column.StoredOffset = -1;
  column.Size = field.FFieldSize;
  column.Type = field.FBaseFieldType;
  return true;
}

bool TZIXRecordCondition::IsPlainConstant(const TZIXExprNode& node) {
  return typeid(node) == typeid(TZIXExprNodeConst);
}

// Keeps each field number once, in the order the steps first read them.
void TZIXRecordCondition::NoteField(const TColumn& column) {
  if (std::find(FFieldNumbers.begin(), FFieldNumbers.end(), column.FieldNo) == FFieldNumbers.end())
    FFieldNumbers.push_back(column.FieldNo);
}

// Turns the constant into a comparand once: it is converted to the type the two operands meet in,
// and a method is chosen for each record. Integer is used where the column is already an
// integer-like common type, or where both are integer types (the column is cut at compare time).
// Text equality fast paths are used for = and <> of same-typed text. Values is used where the
// column has the common type, and CastColumn otherwise. False leaves the node to the generic path.
bool TZIXRecordCondition::PrepareComparand(const TColumn& column, const TZIXExprNodeConst& constant,
                                           bool columnRight, bool ignoreCase, bool partialKey, bool equalityOnly,
                                           TComparand& comparand) {
  const TZIXVariant& value = constant.Value;
  comparand.ColumnRight = columnRight;
  comparand.IgnoreCase = ignoreCase;
  // With a partial key the compared length is the constant's text length, which is unknown ahead
  // of time when the constant is on the right.
  if (partialKey) {
    // The compared length is the right operand's, per record for a column.
    if (columnRight) return false;
    comparand.PartialLength = value.StrLen();
  }
  // A NULL constant needs no type or method: EvaluateCompare decides by the null flags alone.
  if (value.IsNull()) {
    comparand.ConstantNull = true;
    return true;
  }
  const TZIXBaseFieldType leftType = columnRight ? value.DataType() : column.Type;
  const TZIXBaseFieldType rightType = columnRight ? column.Type : value.DataType();
  TZIXBaseFieldType common = leftType;
  // CLOB types go through GetCommonDataType even when both sides have the same one.
  if (leftType != rightType || leftType == bftClob || leftType == bftWideClob) {
    common = GetCommonDataType(leftType, rightType, true);
    if (common == bftUnknown) return false;  // the node raises its error for a value
  }
  comparand.Common = common;
  comparand.Data = value.pData();
  if (value.DataType() != common) {
    // A failed cast is not raised here; the node raises it when it compares a record.
    try {
      comparand.Converted = CastToNewBuffer(value.pData(), -1, value.DataType(), common);
    } catch (...) {
      return false;  // the node raises it when a record is compared
    }
    comparand.Data = comparand.Converted.Data();
  }
  // SIZE_MAX means no limit; with a partial key, text lengths are cut to the constant's length.
  const size_t limit = comparand.PartialLength >= 0 ? size_t(comparand.PartialLength) : SIZE_MAX;
  if (column.Type == common && ComparesAsInteger(common)) {
    comparand.Method = TMethod::Integer;
  } else if (IsIntegerType(column.Type) && IsIntegerType(common)) {
    comparand.Method = TMethod::Integer;
  } else if (column.Type == common && equalityOnly && IsAnsiTextType(common)) {
    comparand.Method = TMethod::AnsiEquality;
    comparand.TextLength = strnlen(static_cast<const char*>(comparand.Data), limit);
    comparand.TextAscii = AnsiIsAscii(static_cast<const char*>(comparand.Data), comparand.TextLength);
  } else if (column.Type == common && equalityOnly && IsWideTextType(common)) {
    comparand.Method = TMethod::WideEquality;
    comparand.TextLength = WideTextLength(comparand.Data, limit);
    comparand.TextAscii = WideIsAscii(static_cast<const uint8_t*>(comparand.Data), comparand.TextLength);
  } else {
    comparand.Method = column.Type == common ? TMethod::Values : TMethod::CastColumn;
  }
  // The constant's integer is loaded once here, in the common type.
  if (comparand.Method == TMethod::Integer) comparand.Integer = LoadComparedInteger(comparand.Data, common);
  return true;
}

// Accepts only an unquantified comparison with two operands and one of the six operators, where
// one operand is a plain column and the other a plain constant.
bool TZIXRecordCondition::TryAddComparison(TZIXExprNode& node) {
  if (typeid(node) != typeid(TZIXExprNodeComparison)) return false;
  auto& comparison = static_cast<TZIXExprNodeComparison&>(node);
  if (comparison.FQuantifier != qUNDEFINED || comparison.ChildCount() != 2 ||
      !IsComparisonOperator(comparison.Operator))
    return false;
  TColumn column;
  bool columnRight;
  if (ColumnOf(comparison.Child(0), column) && IsPlainConstant(comparison.Child(1)))
    columnRight = false;
  else if (IsPlainConstant(comparison.Child(0)) && ColumnOf(comparison.Child(1), column))
    columnRight = true;
  else
    return false;
  // The constant is the child that is not the column.
  const auto& constant = static_cast<const TZIXExprNodeConst&>(comparison.Child(columnRight ? 0 : 1));
  TComparand comparand;
  // The text fast paths in PrepareComparand are used only here, since CompareTexts reports
  // inequality only as cmprLower.
  const bool equalityOnly = comparison.Operator == doEQ || comparison.Operator == doNE;
  if (!PrepareComparand(column, constant, columnRight, comparison.FCaseInsensitive, comparison.FPartialKey,
                        equalityOnly, comparand))
    return false;
  TStep step;
  step.Kind = TStepKind::Compare;
  step.Operator = comparison.Operator;
  step.ThreeValued = comparison.F3ValueLogic;
  step.Column = column;
  step.FirstComparand = uint32_t(FComparands.size());
  step.ComparandCount = 1;
  step.End = uint32_t(FSteps.size() + 1);
  FComparands.push_back(std::move(comparand));
  FSteps.push_back(step);
  NoteField(column);
  return true;
}

// Tests only the column's null flag, so it reads no column bytes at all.
bool TZIXRecordCondition::TryAddNullTest(TZIXExprNode& node) {
  if ((node.Operator != doISNULL && node.Operator != doISNOTNULL) || node.ChildCount() < 1) return false;
  TColumn column;
  if (!ColumnOf(node.Child(0), column)) return false;
  TStep step;
  step.Kind = node.Operator == doISNULL ? TStepKind::IsNull : TStepKind::IsNotNull;
  step.Column = column;
  step.End = uint32_t(FSteps.size() + 1);
  FSteps.push_back(step);
  NoteField(column);
  return true;
}

// BETWEEN needs exactly three children (column, low, high); IN needs the column and at least one
// item. Every operand after the column must be a plain constant.
bool TZIXRecordCondition::TryAddBetweenOrIn(TZIXExprNode& node) {
  const bool between = node.Operator == doBETWEEN || node.Operator == doNOTBETWEEN;
  const bool in = node.Operator == doIN || node.Operator == doNOTIN;
  if (!(between ? node.ChildCount() == 3 : in && node.ChildCount() >= 2)) return false;
  TColumn column;
  if (!ColumnOf(node.Child(0), column)) return false;
  for (int32_t childNo = 1; childNo < node.ChildCount(); ++childNo)
    if (!IsPlainConstant(node.Child(childNo))) return false;
  const size_t firstComparand = FComparands.size();
  // Both compare with case ignored and three-valued outcomes; IN asks
  // only for equality.
  for (int32_t childNo = 1; childNo < node.ChildCount(); ++childNo) {
    TComparand comparand;
    // The column is on the left, case is ignored, there is no partial key, and only IN asks for
    // equality only.
    if (!PrepareComparand(column, static_cast<const TZIXExprNodeConst&>(node.Child(childNo)), false, true, false,
                          in, comparand)) {
      // Drops the comparands already added for this node, so FComparands holds only those that
      // steps refer to.
      FComparands.resize(firstComparand);
      return false;
    }
    FComparands.push_back(std::move(comparand));
  }
  TStep step;
  step.Kind = between ? TStepKind::Between : TStepKind::In;
  step.Negated = node.Operator == doNOTBETWEEN || node.Operator == doNOTIN;
  step.Column = column;
  step.FirstComparand = uint32_t(firstComparand);
  step.ComparandCount = uint32_t(FComparands.size() - firstComparand);
  step.End = uint32_t(FSteps.size() + 1);
  FSteps.push_back(step);
  NoteField(column);
  return true;
}

// Accepts only a column LIKE or NOT LIKE a non-NULL constant pattern, where the column is a
// VARCHAR or wide VARCHAR that meets the pattern in text of its own width.
bool TZIXRecordCondition::TryAddLike(TZIXExprNode& node) {
  if ((node.Operator != doLIKE && node.Operator != doNOTLIKE) || node.ChildCount() != 2) return false;
  TColumn column;
  if (!ColumnOf(node.Child(0), column) || !IsPlainConstant(node.Child(1))) return false;
  const TZIXVariant& pattern = static_cast<const TZIXExprNodeConst&>(node.Child(1)).Value;
  // A NULL pattern leaves the outcome unknown: the node says so.
  if (pattern.IsNull()) return false;
  // The node reads the column's characters in place only where they are
  // already of the type the two meet in; any other column it converts.
  const TZIXBaseFieldType common = GetCommonDataType(column.Type, pattern.DataType(), false);
  // Fixed-length text columns and every other type fail both tests and stay with the node.
  const bool wide = column.Type == bftWideVarchar && IsWideStringFieldType(common);
  const bool ansi = column.Type == bftVarchar && IsStringFieldType(common) && !IsWideStringFieldType(common);
  // A NULL column is matched in the pattern's own type, which must be text
  // (else the node raises its error for such a record).
  const TZIXBaseFieldType nullCommon = GetCommonDataType(pattern.DataType(), pattern.DataType(), false);
  if ((!wide && !ansi) || !IsStringFieldType(nullCommon)) return false;
  auto& like = static_cast<TZIXExprNodeBoolean&>(node);
  const bool nullWide = IsWideStringFieldType(nullCommon);
  TLikeMatch match;
  match.Wide = wide;
  // Each pattern is built only where it is needed: one for the column's width, one for NULL's.
  // NullMatches is the pattern matched against empty text, read for a NULL column.
  if (wide || nullWide) match.WidePattern = like.WideLikePattern(pattern);
  if (!wide || !nullWide) match.AnsiPattern = like.AnsiLikePattern(pattern);
  match.NullMatches = nullWide ? match.WidePattern->Matches({}) : match.AnsiPattern->Matches({});
  TStep step;
  step.Kind = TStepKind::Like;
  step.Negated = node.Operator == doNOTLIKE;
  step.Column = column;
  step.FirstComparand = uint32_t(FLikes.size());
  step.End = uint32_t(FSteps.size() + 1);
  FLikes.push_back(std::move(match));
  FSteps.push_back(step);
  NoteField(column);
  return true;
}

// Steps without a column of their own (Node steps, and steps whose FieldNo is negative) are
// skipped.
void TZIXRecordCondition::SetStoredOffsets(
    const std::function<int32_t(int32_t fieldNo, int32_t memoryOffset)>& storedOffsetOf) {
  for (TStep& step : FSteps)
    if (step.Kind != TStepKind::Node && step.Column.FieldNo >= 0)
      step.Column.StoredOffset = storedOffsetOf(step.Column.FieldNo, step.Column.MemoryOffset);
}

// The stored layout can be used only when this is true: every step that reads a column got a
// stored offset of zero or more.
bool TZIXRecordCondition::StoredLayoutKnown() const {
  return std::all_of(FSteps.begin(), FSteps.end(), [](const TStep& step) {
    return step.Kind == TStepKind::Node || step.Column.FieldNo < 0 || step.Column.StoredOffset >= 0;
  });
}

// ---------------------------------------------------------------------------
// Testing a record

bool TZIXRecordCondition::Matches(const uint8_t* record, TZIXRecordLayout layout) const {
  // Unknown counts as no match, like False.
  return !FSteps.empty() && Evaluate(0, record, layout) == TTruth::True;
}

// Evaluates one step and, through End, the steps of its subtree, with three-valued logic.
TZIXRecordCondition::TTruth TZIXRecordCondition::Evaluate(uint32_t stepNo, const uint8_t* record,
                                                          TZIXRecordLayout layout) const {
  const TStep& step = FSteps[stepNo];
  switch (step.Kind) {
    case TStepKind::And:
    case TStepKind::Or: {
      // AND is decided by the first False, OR by the first True; a NULL on
      // the way leaves the answer unknown unless a deciding operand follows.
      const TTruth decider = step.Kind == TStepKind::Or ? TTruth::True : TTruth::False;
      bool unknown = false;
      // Each operand's End jumps over that operand's own subtree to the next operand.
      for (uint32_t operand = stepNo + 1; operand < step.End; operand = FSteps[operand].End) {
        // Comparisons, the usual operands, without a call of their own.
        const TStep& operandStep = FSteps[operand];
        // A Compare operand is evaluated here directly, without a recursive call.
        const TTruth truth = operandStep.Kind == TStepKind::Compare ? EvaluateCompare(operandStep, record, layout)
                                                                    : Evaluate(operand, record, layout);
        if (truth == decider) return decider;
        if (truth == TTruth::Unknown) unknown = true;
      }
      if (unknown) return TTruth::Unknown;
      // No operand decided, so AND of all True gives True and OR of all False gives False.
      return decider == TTruth::True ? TTruth::False : TTruth::True;
    }
    case TStepKind::Not: {
      const TTruth truth = Evaluate(stepNo + 1, record, layout);
      // NOT of Unknown stays Unknown.
      if (truth == TTruth::Unknown) return truth;
      return truth == TTruth::True ? TTruth::False : TTruth::True;
    }
    case TStepKind::Compare: return EvaluateCompare(step, record, layout);
    case TStepKind::IsNull: return CheckNullFlag(step.Column.FieldNo, record) ? TTruth::True : TTruth::False;
    case TStepKind::IsNotNull: return CheckNullFlag(step.Column.FieldNo, record) ? TTruth::False : TTruth::True;
    case TStepKind::Between: return EvaluateBetween(step, record, layout);
    case TStepKind::In: return EvaluateIn(step, record, layout);
    case TStepKind::Like: return EvaluateLike(step, record, layout);
    case TStepKind::Node: break;
  }
  // Only a Node step reaches here. The node computes the value itself, and a NULL result is
  // Unknown.
  TZIXVariant& value = step.Node->GetDataValue();
  if (value.IsNull()) return TTruth::Unknown;
  return value.AsBoolean() ? TTruth::True : TTruth::False;
}

namespace {

// The record holds the column at its memory offset or at its stored offset, depending on layout.
const uint8_t* ColumnBytes(const uint8_t* record, int32_t memoryOffset, int32_t storedOffset,
                           TZIXRecordLayout layout) {
  return record + (layout == TZIXRecordLayout::Memory ? memoryOffset : storedOffset);
}

}  // namespace

// Either side NULL yields a null outcome. Three-valued, that makes every operator False;
// two-valued, TwoValued orders NULL below all values first.
TZIXRecordCondition::TTruth TZIXRecordCondition::EvaluateCompare(const TStep& step, const uint8_t* record,
                                                                 TZIXRecordLayout layout) const {
  const TComparand& comparand = FComparands[step.FirstComparand];
  const bool columnNull = CheckNullFlag(step.Column.FieldNo, record);
  TZIXCompareResult outcome;
  if (columnNull || comparand.ConstantNull) {
    const bool leftNull = comparand.ColumnRight ? comparand.ConstantNull : columnNull;
    const bool rightNull = comparand.ColumnRight ? columnNull : comparand.ConstantNull;
    outcome = leftNull && rightNull ? cmprBothNull : (leftNull ? cmprLeftNull : cmprRightNull);
    if (!step.ThreeValued) outcome = TwoValued(outcome);
  } else {
    const uint8_t* value = ColumnBytes(record, step.Column.MemoryOffset, step.Column.StoredOffset, layout);
    // Same-typed integers are compared inline, without the call through Compare.
    if (comparand.Method == TMethod::Integer && step.Column.Type == comparand.Common) {
      const int64_t number = LoadComparedInteger(value, comparand.Common);
      outcome =
          comparand.ColumnRight ? IntegerOrder(comparand.Integer, number) : IntegerOrder(number, comparand.Integer);
    } else {
      outcome = Compare(value, step.Column, comparand);
    }
  }
  // A comparison is True or False, never unknown.
  return OperatorHolds(step.Operator, outcome) ? TTruth::True : TTruth::False;
}

// The step has two comparands, low then high. A NULL anywhere gives Unknown, and the value is
// inside when low <= value <= high.
TZIXRecordCondition::TTruth TZIXRecordCondition::EvaluateBetween(const TStep& step, const uint8_t* record,
                                                                 TZIXRecordLayout layout) const {
  const TComparand& low = FComparands[step.FirstComparand];
  const TComparand& high = FComparands[step.FirstComparand + 1];
  if (CheckNullFlag(step.Column.FieldNo, record) || low.ConstantNull || high.ConstantNull) return TTruth::Unknown;
  const uint8_t* value = ColumnBytes(record, step.Column.MemoryOffset, step.Column.StoredOffset, layout);
  const TZIXCompareResult fromLow = Compare(value, step.Column, low);
  const bool inside = (fromLow == cmprEqual || fromLow == cmprGreater) &&
                      OperatorHolds(doLE, Compare(value, step.Column, high));
  // Negated flips the result, so NOT BETWEEN is True outside the range.
  return inside != step.Negated ? TTruth::True : TTruth::False;
}

TZIXRecordCondition::TTruth TZIXRecordCondition::EvaluateIn(const TStep& step, const uint8_t* record,
                                                            TZIXRecordLayout layout) const {
  // A NULL column is Unknown for IN and NOT IN alike.
  if (CheckNullFlag(step.Column.FieldNo, record)) return TTruth::Unknown;
  const uint8_t* value = ColumnBytes(record, step.Column.MemoryOffset, step.Column.StoredOffset, layout);
  bool found = false;
  for (uint32_t itemNo = 0; itemNo < step.ComparandCount && !found; ++itemNo) {
    const TComparand& item = FComparands[step.FirstComparand + itemNo];
    // A NULL in the list equals nothing (the outcome is cmprRightNull).
    found = !item.ConstantNull && Compare(value, step.Column, item) == cmprEqual;
  }
  // A list whose NULL items are skipped and whose other items all differ still yields False here,
  // and True for NOT IN.
  return found != step.Negated ? TTruth::True : TTruth::False;
}

TZIXRecordCondition::TTruth TZIXRecordCondition::EvaluateLike(const TStep& step, const uint8_t* record,
                                                              TZIXRecordLayout layout) const {
  // For a Like step, FirstComparand indexes FLikes, not FComparands.
  const TLikeMatch& match = FLikes[step.FirstComparand];
  bool matches;
  if (CheckNullFlag(step.Column.FieldNo, record)) {
    matches = match.NullMatches;
  } else {
    // The whole field, as the field's value holds it: the match stops at
    // the first zero.
    const uint8_t* value = ColumnBytes(record, step.Column.MemoryOffset, step.Column.StoredOffset, layout);
    // The field's full byte size is passed; a wide field is viewed as size/2 units through
    // TWideTextScratch.
    const size_t size = size_t(step.Column.Size);
    if (match.Wide) {
      TWideTextScratch scratch;
      matches = match.WidePattern->Matches(scratch.View(value, size / sizeof(char16_t)));
    } else {
      matches = match.AnsiPattern->Matches(std::string_view(reinterpret_cast<const char*>(value), size));
    }
  }
  return matches != step.Negated ? TTruth::True : TTruth::False;
}

TZIXCompareResult TZIXRecordCondition::Compare(const uint8_t* value, const TColumn& column,
                                               const TComparand& comparand) const {
  // Dispatches on the method PrepareComparand chose.
  switch (comparand.Method) {
    case TMethod::Integer: {
      // The column is loaded in its own type, then cut to the common type's low bytes if the two
      // differ.
      int64_t number = LoadComparedInteger(value, column.Type);
      if (column.Type != comparand.Common) number = IntegerInType(number, comparand.Common);
      return comparand.ColumnRight ? IntegerOrder(comparand.Integer, number) : IntegerOrder(number, comparand.Integer);
    }
    case TMethod::AnsiEquality:
    case TMethod::WideEquality:
      return CompareTexts(value, column, comparand);
    case TMethod::Values:
      return CompareAsValues(value, column.Type, comparand);
    case TMethod::CastColumn: {
      // CastColumn converts the column's bytes into a new buffer for every record it compares.
      const ZIXMemoryBlock converted = CastToNewBuffer(value, -1, column.Type, comparand.Common);
      return CompareAsValues(converted.Data(), comparand.Common, comparand);
    }
  }
  return CompareAsValues(value, column.Type, comparand);
}

TZIXCompareResult TZIXRecordCondition::CompareAsValues(const void* value, TZIXBaseFieldType type,
                                                       const TComparand& comparand) const {
  // Keeps the operand order of the written comparison: with ColumnRight the constant is the left
  // operand.
  const void* left = comparand.ColumnRight ? comparand.Data : value;
  const void* right = comparand.ColumnRight ? value : comparand.Data;
  const TZIXBaseFieldType leftType = comparand.ColumnRight ? comparand.Common : type;
  const TZIXBaseFieldType rightType = comparand.ColumnRight ? type : comparand.Common;
  return CompareValueBuffers(left, right, leftType, rightType, false, false, comparand.PartialLength,
                             comparand.IgnoreCase);
}

// For example, a 4-byte column holding "abc" and a zero, compared with 'ABC' ignoring case: the
// lengths match at 3, memcmp differs, both texts are ASCII and the letters agree, so the general
// comparison decides.
TZIXCompareResult TZIXRecordCondition::CompareTexts(const uint8_t* value, const TColumn& column,
                                                    const TComparand& comparand) const {
  // Only = and <> read this outcome: any outcome but cmprEqual says the
  // texts differ. A column without its zero within its bytes is left to
  // the general comparison, which reads on to the zero.
  const size_t limit = comparand.PartialLength >= 0 ? size_t(comparand.PartialLength) : SIZE_MAX;
  const bool wide = comparand.Method == TMethod::WideEquality;
  const size_t units = size_t(column.Size) / (wide ? 2 : 1);
  size_t length = wide ? BoundedWideLength(value, units) : strnlen(reinterpret_cast<const char*>(value), units);
  // A column without its zero within its bytes is left to the general comparison.
  if (length == units) return CompareAsValues(value, column.Type, comparand);
  // A partial key compares only as many characters as the constant has.
  length = std::min(length, limit);
  const size_t bytes = wide ? 2 * length : length;
  if (length == comparand.TextLength && std::memcmp(value, comparand.Data, bytes) == 0) return cmprEqual;
  // The collation calls different characters equal only up to case, where
  // case is ignored. Different 8-bit texts are different characters where
  // both are ASCII (the code page's upper half goes through its converter).
  const bool ascii = comparand.TextAscii && (wide ? WideIsAscii(value, length)
                                                  : AnsiIsAscii(reinterpret_cast<const char*>(value), length));
  // Without ignoring case, different wide texts or different ASCII texts are unequal. cmprLower
  // stands for that, since only = and <> read it.
  if (!comparand.IgnoreCase && (wide || ascii)) return cmprLower;
  if (comparand.IgnoreCase && ascii) {
    const bool sameLetters =
        length == comparand.TextLength &&
        (wide ? WideAsciiEqualIgnoringCase(value, static_cast<const uint8_t*>(comparand.Data), length)
              : AsciiEqualIgnoringCase(reinterpret_cast<const char*>(value),
                                       static_cast<const char*>(comparand.Data), length));
    // Different letters are unequal even with case ignored; equal letters still go to the
    // collation below.
    if (!sameLetters) return cmprLower;
  }
  return CompareAsValues(value, column.Type, comparand);
}
