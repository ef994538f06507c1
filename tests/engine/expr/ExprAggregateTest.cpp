// Aggregates over a small grouped table, fed as the grouping operator feeds
// them: Init per group, Accumulate per row, then the value.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/expr/ZIXExprNodeAggregated.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/expr/ExprTestSupport.h"
#include "tests/engine/expr/FunctionTestSupport.h"

namespace {

// An aggregate over a constant node whose value the test sets per row.
struct Aggregate {
  // The argument node is created first so Row can point into it after ownership moves into the
  // aggregate node. COUNT(*) takes no argument, so that node is freed when the constructor ends.
  // Row is then pointed at Spare so Over can still write a value for each row.
  Aggregate(TZIXDataOperator op, bool distinct = false) {
    auto argument = std::make_unique<TZIXExprNodeConst>();
    Row = argument.get();
    Node = op == doCOUNTALL ? std::make_unique<TZIXExprNodeAggregated>(op)
                            : std::make_unique<TZIXExprNodeAggregated>(op, distinct, std::move(argument));
    if (op == doCOUNTALL) Row = &Spare;
  }

  // Runs one group and returns the group's value.
  TZIXVariant& Over(const std::vector<TZIXVariant>& values) {
    // Init clears the group's state, so one node can serve group after group.
    Node->Init();
    for (const TZIXVariant& value : values) {
      Row->Value.Assign(value, true);
      Node->Accumulate();
    }
    // The value is returned by reference into the node. The next Init or Accumulate may change it.
    return Node->GetDataValue();
  }

  std::unique_ptr<TZIXExprNodeAggregated> Node;
  // Points at the constant whose value stands for the current row. Over and the tests write to it
  // before each Accumulate.
  TZIXExprNodeConst* Row;
  TZIXExprNodeConst Spare;
};

// A NULL value typed as signed 32-bit integer.
TZIXVariant Null() { return TZIXVariant(bftSignedInt32); }

TZIXVariant Int64(int64_t value) { return TypedInt(bftSignedInt64, value); }
TZIXVariant Dbl(double value) { return DoubleValue(value); }

// The table: a group with a repeated value and a NULL, a group of NULLs
// only, and an empty group.
const std::map<std::string, std::vector<TZIXVariant>>& Groups() {
  static const std::map<std::string, std::vector<TZIXVariant>> groups{
      {"A", {IntValue(1), IntValue(2), Null(), IntValue(2)}},
      {"B", {Null(), Null()}},
      {"C", {}},
  };
  return groups;
}

// Type is only checked when Text holds a value. It defaults to bftUnknown for the NULL rows.
struct Expectation {
  TZIXDataOperator Op;
  bool Distinct;
  std::string Group;
  std::optional<std::string> Text;  // none for NULL
  TZIXBaseFieldType Type = bftUnknown;
};

TEST(ExprAggregateTest, GroupsWithNullsEmptyGroupsAndDistinct) {
  // Group A holds 1, 2, NULL, 2. COUNT(*) is 4 and COUNT skips the NULL for 3. DISTINCT counts 1
  // and 2 only, giving 2. SUM is 5 as int64, and SUM DISTINCT is 3. AVG is 5/3, written as
  // 1.66666666666667, and AVG DISTINCT is 3/2 = 1.5. Groups B (all NULL) and C (empty) count 0 and
  // give NULL for the other aggregates.
  const Expectation expectations[] = {
      {doCOUNTALL, false, "A", "4", bftSignedInt32},   {doCOUNT, false, "A", "3", bftSignedInt32},
      {doCOUNT, true, "A", "2", bftSignedInt32},       {doSUM, false, "A", "5", bftSignedInt64},
      {doSUM, true, "A", "3", bftSignedInt64},         {doAVG, false, "A", "1.66666666666667", bftDouble},
      {doAVG, true, "A", "1.5", bftDouble},            {doMIN, false, "A", "1", bftSignedInt32},
      {doMAX, false, "A", "2", bftSignedInt32},        {doMAX, true, "A", "2", bftSignedInt32},
      {doCOUNTALL, false, "B", "2", bftSignedInt32},   {doCOUNT, false, "B", "0", bftSignedInt32},
      {doCOUNT, true, "B", "0", bftSignedInt32},       {doSUM, false, "B", std::nullopt},
      {doAVG, false, "B", std::nullopt},               {doMIN, false, "B", std::nullopt},
      {doMAX, false, "B", std::nullopt},               {doCOUNTALL, false, "C", "0", bftSignedInt32},
      {doCOUNT, false, "C", "0", bftSignedInt32},      {doSUM, false, "C", std::nullopt},
      {doAVG, true, "C", std::nullopt},                {doMIN, false, "C", std::nullopt},
  };
  for (const Expectation& e : expectations) {
    // One node serves every group in turn, as the grouping operator uses it.
    Aggregate aggregate(e.Op, e.Distinct);
    // The map runs A, B, C in key order, and every group is run even when it is not checked. So
    // each checked group follows another group's state, which Init must clear.
    for (const auto& [group, rows] : Groups()) {
      TZIXVariant& value = aggregate.Over(rows);
      if (group != e.Group) continue;
      std::string label = GetOperatorName(e.Op) + (e.Distinct ? " DISTINCT " : " ") + group;
      if (!e.Text) {
        EXPECT_TRUE(value.IsNull()) << label;
        continue;
      }
      // ASSERT ends the test here, so the text and type checks never run on a NULL value.
      ASSERT_FALSE(value.IsNull()) << label;
      EXPECT_EQ(value.AsAnsiString(), *e.Text) << label;
      EXPECT_EQ(value.DataType(), e.Type) << label;
    }
  }
}

TEST(ExprAggregateTest, AverageIsADoubleThatCanBeReadTwice) {
  Aggregate avg(doAVG);
  // The value can be read again after the group ends, with the same result and still as a double.
  EXPECT_EQ(avg.Over({IntValue(1), IntValue(2)}).AsDouble(), 1.5);
  EXPECT_EQ(avg.Node->GetDataValue().AsDouble(), 1.5);
  EXPECT_EQ(avg.Node->GetDataValue().DataType(), bftDouble);
}

TEST(ExprAggregateTest, MinAndMaxOrderTextIgnoringCase) {
  Aggregate max(doMAX), min(doMIN);
  // Case is ignored, and of two equal values the first stays: MAX keeps "b" over the later "B".
  // MIN keeps "B" over "b", and the NULL is skipped.
  EXPECT_EQ(max.Over({TextValue("b"), TextValue("B"), TextValue("a")}).AsAnsiString(), "b");
  EXPECT_EQ(min.Over({TextValue("B"), TextValue("b")}).AsAnsiString(), "B");
  EXPECT_EQ(min.Over({Null(), TextValue("c"), TextValue("C")}).AsAnsiString(), "c");
}

TEST(ExprAggregateTest, DistinctTextKeepsItsCase) {
  Aggregate count(doCOUNT, true);
  // DISTINCT compares with case, so "a" and "A" count as two values.
  EXPECT_EQ(count.Over({TextValue("a"), TextValue("A"), TextValue("a")}).AsInteger(), 2);
}

TEST(ExprAggregateTest, SumAndAverageTakeNumbersOnly) {
  Aggregate sum(doSUM), avg(doAVG), unknown(doADD, false);
  // SUM and AVG over text report native errors 30132 and 30133. doADD, which is not an aggregate,
  // reports 30134. A NULL is skipped in SUM.
  EXPECT_EQ(NativeErrorOf([&] { sum.Over({TextValue("x")}); }), 30132);
  EXPECT_EQ(NativeErrorOf([&] { avg.Over({TextValue("x")}); }), 30133);
  EXPECT_EQ(NativeErrorOf([&] { unknown.Over({IntValue(1)}); }), 30134);
  EXPECT_EQ(sum.Over({Null(), IntValue(5)}).AsInteger(), 5);
}

// Integer sums add in 64 bits: 32-bit values do not wrap, and a sum past 64
// bits raises instead of wrapping, leaving the group's sum as it was.
TEST(ExprAggregateTest, SumDoesNotOverflowSilently) {
  Aggregate sum(doSUM);
  // 2e9 + 2e9 = 4e9 does not fit in 32 bits, yet it comes out exact.
  EXPECT_EQ(sum.Over({IntValue(2000000000), IntValue(2000000000)}).AsInt64(), 4000000000LL);
  sum.Node->Init();
  sum.Row->Value.Assign(Int64(INT64_MAX - 1), true);
  sum.Node->Accumulate();
  sum.Row->Value.Assign(Int64(2), true);
  // INT64_MAX−1 + 2 raises 30139, and the sum stays at INT64_MAX−1. Adding 1 after that reaches
  // INT64_MAX exactly.
  EXPECT_EQ(NativeErrorOf([&] { sum.Node->Accumulate(); }), 30139);
  EXPECT_EQ(sum.Node->GetDataValue().AsInt64(), INT64_MAX - 1);
  sum.Row->Value.Assign(Int64(1), true);
  sum.Node->Accumulate();
  EXPECT_EQ(sum.Node->GetDataValue().AsInt64(), INT64_MAX);
  // Two doubles of 1e308 overflow to the same error. A double mixed with an integer gives a double
  // sum of 3.5.
  EXPECT_EQ(NativeErrorOf([&] { sum.Over({Dbl(1e308), Dbl(1e308)}); }), 30139);
  EXPECT_EQ(sum.Over({Dbl(1.5), IntValue(2)}).AsDouble(), 3.5);
}

TEST(ExprAggregateTest, CountAllTakesTheRecordCount) {
  Aggregate countAll(doCOUNTALL);
  countAll.Node->Init();
  // The count is set straight from a record count, with no rows accumulated.
  countAll.Node->SetCountAll(10);
  EXPECT_EQ(countAll.Node->GetDataValue().AsInteger(), 10);
  EXPECT_TRUE(countAll.Node->IsAggregatedCountAll());
  EXPECT_TRUE(countAll.Node->IsAggregated());
}

TEST(ExprAggregateTest, DeclaredTypes) {
  struct Case {
    TZIXDataOperator Op;
    NodePtr Argument;
    TZIXAdvancedFieldType Type;
  };
  TZIXVariant currency(bftCurrency);
  currency.SetAsCurrency(1);
  // SUM widens integers to aftLargeint and keeps double or currency. AVG is always double, MIN and
  // MAX keep the argument's type, and COUNT is an integer whatever it counts.
  Case cases[] = {
      {doSUM, Const(1), aftLargeint},     {doSUM, Const(Dbl(1)), aftDouble},  {doSUM, Const(currency), aftCurrency},
      {doAVG, Const(1), aftDouble},       {doMIN, Const("a"), aftString},    {doMAX, Const(1), aftInteger},
      {doCOUNT, Const("a"), aftInteger},
  };
  for (Case& c : cases) {
    TZIXExprNodeAggregated node(c.Op, false, std::move(c.Argument));
    EXPECT_EQ(node.GetDataType(), c.Type) << GetOperatorName(c.Op);
  }
  TZIXExprNodeAggregated countAll(doCOUNTALL);
  EXPECT_EQ(countAll.GetDataType(), aftInteger);
  TZIXExprNodeAggregated max(doMAX, false, Const("abcd"));
  // MAX takes its size from its argument, 4 for "abcd".
  EXPECT_EQ(max.GetDataSize(), 4);
}

TEST(ExprAggregateTest, OnlyAGroupingOperatorEvaluatesAggregates) {
  TTestAO table({{"T", "X"}});
  TTestAOOf<TZIXAOGroupByBase> grouping({{"T", "X"}});
  TZIXExprNodeAggregated sum(doSUM, false, Field(nullptr, "X"));
  // The same SUM node is accepted by the grouping operator but not by the plain table operator.
  EXPECT_FALSE(sum.CanBeAssigned(&table, nullptr, nullptr, false));
  EXPECT_TRUE(sum.CanBeAssigned(&grouping, nullptr, nullptr, true));
  EXPECT_TRUE(sum.CanBeUsedInGroupBy("Y"));
}

}  // namespace
