// Aggregate nodes: SUM, AVG, MIN, MAX, COUNT(expression) and COUNT(*).
//
// An aggregate accumulates over the rows of a group instead of computing
// from one row: the grouping operator calls Init at the start of each
// group, Accumulate once per row, and then reads the node's value for the
// group's result row as often as it likes. When a query's aggregates are
// all COUNT(*) over a whole input, SetCountAll gives the row count instead.
//
// NULL values are skipped (COUNT(*) counts rows). SUM of integers adds in
// 64 bits and raises 30139 rather than wrap past them; a float sum that
// overflows raises the same. With DISTINCT, COUNT, SUM and AVG take each
// distinct value once (values are distinct as the engine orders them, text
// with its case). MIN and MAX order text ignoring case; of two texts that
// differ only in case the first one met stays.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "engine/expr/ZIXExprNode.h"

class TZIXExprNodeAggregated : public TZIXExprNode {
 public:
  // COUNT(*): no argument.
  explicit TZIXExprNodeAggregated(TZIXDataOperator op);
  TZIXExprNodeAggregated(TZIXDataOperator op, bool distinct, std::unique_ptr<TZIXExprNode> node);

  TZIXVariant& GetDataValue() override;
  bool IsAggregated() override { return true; }
  bool IsAggregatedCountAll() override { return Operator == doCOUNTALL; }
  void Init() override;
  // Adds the current row; an error leaves the group as it was before it.
  void Accumulate() override;
  void SetCountAll(int64_t recordCount) override { count = recordCount; }
  // SUM: the argument's float or currency type, else Largeint; AVG: Double;
  // MIN, MAX: the argument's type; COUNT: Integer.
  TZIXAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // Only a grouping operator evaluates aggregates.
  bool CanBeAssigned(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor, bool forHavingClause) override;
  // The fields inside an aggregate need not be grouping fields.
  bool CanBeUsedInGroupBy(const std::string&) override { return true; }

  // Values (or rows) counted in the current group; AVG's divisor.
  int64_t count = 0;
  bool distinct = false;
  TZIXVariant AvgSum;

 private:
  struct TValueOrder {
    bool operator()(const TZIXVariant& a, const TZIXVariant& b) const;
  };

  void AccumulateSum(const TZIXVariant& value);
  void AccumulateAvg(const TZIXVariant& value);
  void AccumulateMinMax(const TZIXVariant& value);
  // False for a DISTINCT value met before in the group.
  bool IsNewValue(const TZIXVariant& value) const;
  bool TakesDistinctValues() const;

  // The distinct values of the current group.
  std::set<TZIXVariant, TValueOrder> FSeenValues;
};
