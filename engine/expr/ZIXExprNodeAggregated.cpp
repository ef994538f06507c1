/*
 * Implements the aggregate nodes. Init clears the per-group state, Accumulate folds each row's
 * argument into it, and GetDataValue turns that state into the group's result. SUM keeps its
 * running total in Value, and MIN and MAX keep the current extreme there. AVG keeps a double sum
 * in AvgSum and divides by count only when read, while COUNT keeps count alone. The constructors
 * pass fixed string-comparison flags to the base.
 */
#include "engine/expr/ZIXExprNodeAggregated.h"

#include <cmath>

#include "engine/values/ZIXExcept.h"
#include "engine/expr/ZIXExprFunctionValues.h"

namespace {

// Aggregates compare strings ignoring case and never by prefix.
constexpr bool AggregateCaseInsensitive = true;
constexpr bool AggregatePartialKey = false;

// The test relies on the enum order from bftSignedInt8 to bftUnsignedInt32.
bool IsIntegerType(TZIXBaseFieldType type) { return type >= bftSignedInt8 && type <= bftUnsignedInt32; }

bool IsFloatOrCurrency(TZIXAdvancedFieldType type) {
  return type == aftSingle || type == aftDouble || type == aftExtended || type == aftCurrency;
}

void RequireNumeric(const TZIXVariant& value, int32_t code, const char* functionName) {
  if (!value.IsNumericDataType())
    throw EZIXException(code, "Not numeric argument in numeric operator '%s'", {functionName});
}

}  // namespace

TZIXExprNodeAggregated::TZIXExprNodeAggregated(TZIXDataOperator op)
    : TZIXExprNode(op, AggregateCaseInsensitive, AggregatePartialKey) {}

TZIXExprNodeAggregated::TZIXExprNodeAggregated(TZIXDataOperator op, bool distinct,
                                               std::unique_ptr<TZIXExprNode> node)
    : TZIXExprNode(op, std::move(node), AggregateCaseInsensitive, AggregatePartialKey), distinct(distinct) {}

// Values that Compare as neither lower way are one key, so FSeenValues holds one of them.
bool TZIXExprNodeAggregated::TValueOrder::operator()(const TZIXVariant& a, const TZIXVariant& b) const {
  return a.Compare(b) == cmprLower;
}

void TZIXExprNodeAggregated::Init() {
  count = 0;
  Value.Clear();
  AvgSum.Clear();
  FSeenValues.clear();
}

// DISTINCT is honoured only for SUM, AVG and COUNT; MIN and MAX ignore it.
bool TZIXExprNodeAggregated::TakesDistinctValues() const {
  return distinct && (Operator == doSUM || Operator == doAVG || Operator == doCOUNT);
}

bool TZIXExprNodeAggregated::IsNewValue(const TZIXVariant& value) const {
  return !TakesDistinctValues() || !FSeenValues.contains(value);
}

void TZIXExprNodeAggregated::Accumulate() {
  // COUNT(*) has no operand, so it counts the row without reading any value.
  if (Operator == doCOUNTALL) {
    ++count;
    return;
  }
  // The range test relies on the aggregate operators lying between doSUM and doCOUNT in the enum.
  if (Operator < doSUM || Operator > doCOUNT)
    throw EZIXException(30134, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  const TZIXVariant& value = Child(0).GetDataValue();
  // MIN and MAX receive NULL values too; AccumulateMinMax decides what to do with them.
  if (Operator == doMIN || Operator == doMAX) {
    AccumulateMinMax(value);
    return;
  }
  if (value.IsNull() || !IsNewValue(value)) return;
  switch (Operator) {
    case doSUM: AccumulateSum(value); break;
    case doAVG: AccumulateAvg(value); break;
    default: ++count; break;
  }
  // A value is marked seen only after its sum succeeded, so a raised overflow leaves both the
  // total and the set unchanged.
  if (TakesDistinctValues()) FSeenValues.insert(value);
}

// Integers add in 64 bits with an overflow check; other numbers in their
// common type.
void TZIXExprNodeAggregated::AccumulateSum(const TZIXVariant& value) {
  RequireNumeric(value, 30132, "SUM");
  const bool integer = IsIntegerType(value.DataType());
  // The first integer starts a 64-bit total: Int16 5 becomes Int64 5.
  if (Value.IsNull()) {
    if (integer) {
      Value.Clear(bftSignedInt64);
      Value.SetAsInt64(value.AsInt64());
    } else {
      Value.Assign(value, true);
    }
    return;
  }
  // A float first value makes Value a float, so later integers take the CheckedAdd path below.
  if (integer && Value.DataType() == bftSignedInt64) {
    int64_t sum;
    if (__builtin_add_overflow(Value.AsInt64(), value.AsInt64(), &sum)) RaiseMathOverflow("SUM");
    Value.SetAsInt64(sum);
    return;
  }
  // Adding into a copy keeps Value intact if CheckedAdd raises.
  TZIXVariant sum(Value);
  CheckedAdd(sum, value, "SUM");
  Value = std::move(sum);
}

void TZIXExprNodeAggregated::AccumulateAvg(const TZIXVariant& value) {
  RequireNumeric(value, 30133, "AVG");
  if (AvgSum.IsNull()) {
    AvgSum.Assign(value, true);
    // Casting the first value makes the running sum a double: values 1 and 2 give AvgSum 3.0 with
    // count 2.
    if (AvgSum.DataType() != bftDouble) AvgSum.Cast(bftDouble);
  } else {
    TZIXVariant sum(AvgSum);
    CheckedAdd(sum, value, "AVG");
    AvgSum = std::move(sum);
  }
  ++count;
}

void TZIXExprNodeAggregated::AccumulateMinMax(const TZIXVariant& value) {
  // A NULL first value leaves Value NULL, so the next value is again taken as the first.
  if (Value.IsNull()) {
    Value.Assign(value, true);
    return;
  }
  if (value.IsNull()) return;
  TZIXCompareResult order = value.Compare(Value, true, true, false);
  // On an equal comparison nothing changes, so the earlier value stays.
  if (order == (Operator == doMIN ? cmprLower : cmprGreater)) Value.Assign(value, true);
}

TZIXVariant& TZIXExprNodeAggregated::GetDataValue() {
  switch (Operator) {
    case doAVG:
      Value.Clear(bftDouble);
      // With AvgSum 7.0 and count 2, the result is 3.5. With count 0, the value is left cleared
      // instead of dividing by zero.
      if (count > 0) Value.SetAsDouble(double(CheckedMathResult(AvgSum.AsExtended() / count, "AVG")));
      break;
    case doCOUNT:
    case doCOUNTALL:
      // The result is a 32-bit integer, so a count past INT32_MAX raises an overflow rather than
      // being truncated.
      if (count > INT32_MAX) RaiseMathOverflow(GetOperatorName(Operator));
      Value.Clear(bftSignedInt32);
      Value.SetAsInteger(int32_t(count));
      break;
    // For SUM, MIN and MAX, Value already holds the result.
    default: break;
  }
  return Value;
}

TZIXAdvancedFieldType TZIXExprNodeAggregated::GetDataType() {
  switch (Operator) {
    case doSUM: {
      TZIXAdvancedFieldType type = Child(0).GetDataType();
      // For example, SUM of an Integer column is Largeint, matching the 64-bit accumulation.
      return IsFloatOrCurrency(type) ? type : aftLargeint;
    }
    case doAVG: return aftDouble;
    case doMIN:
    case doMAX: return Child(0).GetDataType();
    case doCOUNT:
    case doCOUNTALL: return aftInteger;
    default: return TZIXExprNode::GetDataType();
  }
}

int32_t TZIXExprNodeAggregated::GetDataSize() {
  if (Operator == doMIN || Operator == doMAX) return Child(0).GetDataSize();
  return TZIXExprNode::GetDataSize();
}

bool TZIXExprNodeAggregated::CanBeAssigned(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor,
                                           bool /*forHavingClause*/) {
  // The children are then checked with forHavingClause false, whatever the caller passed.
  if (!dynamic_cast<TZIXAOGroupByBase*>(ao)) return false;
  return TZIXExprNode::CanBeAssigned(ao, parentQueryAO, parentCursor, false);
}
