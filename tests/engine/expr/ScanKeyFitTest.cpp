// FitScanKey for integer constants against integer columns: for every
// integer column type, every operator and integer constants of every
// integer type (inside the column's range, on its ends and beyond them),
// the fitted key and operator must select exactly the column values the
// comparison itself selects. Column values checked are the type's ends,
// their neighbours and the values round zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/expr/ZIXScanKeyFit.h"

namespace {

// An integer column type with the inclusive range of values it holds, as int64_t; the same table
// rows also serve as the types that constants are cast to.
struct ColumnRange {
  TZIXBaseFieldType Type;
  int64_t Lowest;
  int64_t Highest;
};

// Seven types, with no unsigned 64-bit row, so every range fits in int64_t and every Lowest,
// Highest and neighbour below is an ordinary int64_t value.
const ColumnRange IntegerColumns[] = {
    {bftSignedInt8, INT8_MIN, INT8_MAX},     {bftSignedInt16, INT16_MIN, INT16_MAX},
    {bftSignedInt32, INT32_MIN, INT32_MAX},  {bftSignedInt64, INT64_MIN, INT64_MAX},
    {bftUnsignedInt8, 0, UINT8_MAX},         {bftUnsignedInt16, 0, UINT16_MAX},
    {bftUnsignedInt32, 0, UINT32_MAX},
};

// The reference comparison "value op key" on int64_t; an operator outside these five fails the
// test and selects nothing. For example, doLE with value 5 and key 5 gives true.
bool Selects(TZIXDataOperator op, int64_t value, int64_t key) {
  switch (op) {
    case doEQ: return value == key;
    case doLT: return value < key;
    case doLE: return value <= key;
    case doGT: return value > key;
    case doGE: return value >= key;
    default: ADD_FAILURE() << "operator " << op; return false;
  }
}

// Values near the ends of a range and round zero, kept inside [lowest, highest].
std::vector<int64_t> ValuesNear(int64_t lowest, int64_t highest) {
  std::vector<int64_t> values{lowest, highest, -1, 0, 1};
  // Neighbours are added only when the range holds more than one value; with lowest < highest,
  // neither lowest + 1 nor highest - 1 can overflow. For unsigned 8-bit, the list becomes 0, 255,
  // 0, 1, 1, 254 once -1 is dropped below; the duplicates only repeat a check.
  if (lowest < highest) values.insert(values.end(), {lowest + 1, highest - 1});
  std::vector<int64_t> kept;
  for (int64_t value : values)
    if (value >= lowest && value <= highest) kept.push_back(value);
  return kept;
}

// Constants of each integer type for a column's range: its ends, one past
// them, and the ends of the constant's own type.
std::vector<TZIXVariant> IntegerConstants(const ColumnRange& column) {
  // INT64_MIN and INT64_MAX pass the filter below only for the signed 64-bit constant type, so
  // they give that type's ends.
  std::vector<int64_t> candidates{column.Lowest, column.Highest, -1, 0, 1, INT64_MIN, INT64_MAX};
  // Both guards keep the out-of-range neighbours from overflowing: the signed 64-bit column has
  // none.
  if (column.Lowest > INT64_MIN) candidates.push_back(column.Lowest - 1);
  if (column.Highest < INT64_MAX) candidates.push_back(column.Highest + 1);
  std::vector<TZIXVariant> constants;
  for (const ColumnRange& constantType : IntegerColumns) {
    for (int64_t candidate : candidates) {
      // A candidate is kept only for constant types that can hold it. For a signed 16-bit column,
      // Highest + 1 = 32768 becomes signed 32, signed 64, unsigned 16 and unsigned 32 constants,
      // but not signed 8, signed 16 or unsigned 8 ones.
      if (candidate < constantType.Lowest || candidate > constantType.Highest) continue;
      TZIXVariant constant;
      constant.SetAsInt64(candidate);
      // The value is set as int64_t and then cast, so DataType() reports the constant's own type,
      // which the failure message shows.
      constant.Cast(constantType.Type);
      constants.push_back(constant);
    }
  }
  return constants;
}

TEST(ScanKeyFit, IntegerConstantKeysSelectWhatTheComparisonSelects) {
  const TZIXDataOperator operators[] = {doEQ, doLT, doLE, doGT, doGE};
  for (const ColumnRange& column : IntegerColumns) {
    for (const TZIXVariant& constant : IntegerConstants(column)) {
      for (TZIXDataOperator op : operators) {
        const int64_t constantValue = constant.AsInt64();
        const TZIXScanKeyFit fit = FitScanKey(column.Type, op, constant, true);
        const std::string where = "column type " + std::to_string(column.Type) + ", constant type " +
                                  std::to_string(constant.DataType()) + " value " + std::to_string(constantValue) +
                                  ", operator " + std::to_string(op);
        // An integer constant against an integer column must always yield either a key or another
        // usable answer such as SelectsNothing.
        ASSERT_NE(fit.Kind, TZIXScanKeyFitKind::Unusable) << where;
        if (fit.Kind == TZIXScanKeyFitKind::Key) {
          ASSERT_EQ(fit.Key.DataType(), column.Type) << where;
          ASSERT_GE(fit.Key.AsInt64(), column.Lowest) << where;
          ASSERT_LE(fit.Key.AsInt64(), column.Highest) << where;
        }
        for (int64_t value : ValuesNear(column.Lowest, column.Highest)) {
          const bool expected = Selects(op, value, constantValue);
          // Any kind other than Key counts as selecting nothing, so SelectsNothing passes only
          // when the comparison picks none of the sampled values.
          const bool selected =
              fit.Kind == TZIXScanKeyFitKind::Key && Selects(fit.Operator, value, fit.Key.AsInt64());
          EXPECT_EQ(selected, expected) << where << ", column value " << value;
        }
      }
    }
  }
}

// Worked cases: signed 16-bit < 70000 becomes <= INT16_MAX, which selects every value. Unsigned
// 8-bit <= -1 becomes the key 0 with <, which is still a Key but selects nothing.
TEST(ScanKeyFit, IntegerKeysForBoundaryConstants) {
  struct Case {
    TZIXBaseFieldType Column;
    TZIXDataOperator Operator;
    int64_t Constant;
    TZIXScanKeyFitKind Kind;
    TZIXDataOperator FitOperator;
    int64_t Key;
  };
  const Case cases[] = {
      {bftSignedInt32, doEQ, 42, TZIXScanKeyFitKind::Key, doEQ, 42},
      {bftSignedInt16, doEQ, 70000, TZIXScanKeyFitKind::SelectsNothing, doUNDEFINED, 0},
      {bftSignedInt16, doLT, 70000, TZIXScanKeyFitKind::Key, doLE, INT16_MAX},
      {bftSignedInt16, doGT, 70000, TZIXScanKeyFitKind::Key, doGT, INT16_MAX},
      {bftSignedInt16, doGE, -70000, TZIXScanKeyFitKind::Key, doGE, INT16_MIN},
      {bftUnsignedInt8, doGE, -1, TZIXScanKeyFitKind::Key, doGE, 0},
      {bftUnsignedInt8, doLE, -1, TZIXScanKeyFitKind::Key, doLT, 0},
      {bftUnsignedInt32, doEQ, UINT32_MAX, TZIXScanKeyFitKind::Key, doEQ, UINT32_MAX},
      {bftSignedInt64, doLE, INT64_MIN, TZIXScanKeyFitKind::Key, doLE, INT64_MIN},
  };
  for (const Case& c : cases) {
    TZIXVariant constant;
    // Unlike the first test, the constant is left as set by SetAsInt64, with no cast to a narrower
    // type.
    constant.SetAsInt64(c.Constant);
    const TZIXScanKeyFit fit = FitScanKey(c.Column, c.Operator, constant, true);
    const std::string where = "column type " + std::to_string(c.Column) + ", constant " + std::to_string(c.Constant);
    ASSERT_EQ(fit.Kind, c.Kind) << where;
    // Only Key answers carry an operator and a key to compare.
    if (c.Kind != TZIXScanKeyFitKind::Key) continue;
    EXPECT_EQ(fit.Operator, c.FitOperator) << where;
    EXPECT_EQ(fit.Key.DataType(), c.Column) << where;
    EXPECT_EQ(fit.Key.AsInt64(), c.Key) << where;
  }
}

}  // namespace
