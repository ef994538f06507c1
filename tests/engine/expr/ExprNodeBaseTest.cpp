// The node base: operators, their names, and the default operations.
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/expr/ExprTestSupport.h"

namespace {

// A leaf with a fixed type and size, and a node that computes nothing.
class TTypedLeaf : public TZIXExprNode {
 public:
  TTypedLeaf(TZIXAdvancedFieldType type, int32_t size, bool aggregated = false)
      : TZIXExprNode(true, false), FType(type), FSize(size), FAggregated(aggregated) {}
  TZIXVariant& GetDataValue() override { return Value; }
  TZIXAdvancedFieldType GetDataType() override { return FType; }
  int32_t GetDataSize() override { return FSize; }
  bool IsAggregated() override { return FAggregated; }
  // Counts each call, so a test can see which children were asked. Only aftUnknown is refused.
  bool CanBeAssigned(TZIXAO*, TZIXAO*, TZIXCursor*, bool) override {
    ++Asked;
    return FType != aftUnknown;
  }
  int Asked = 0;

 private:
  TZIXAdvancedFieldType FType;
  int32_t FSize;
  bool FAggregated;
};

// Inherits the base constructors and overrides only GetDataValue, so the tests exercise the base
// class's default operations.
class TPlainNode : public TZIXExprNode {
 public:
  using TZIXExprNode::TZIXExprNode;
  TZIXVariant& GetDataValue() override { return Value; }
};

NodePtr Leaf(TZIXAdvancedFieldType type, int32_t size = 0, bool aggregated = false) {
  return std::make_unique<TTypedLeaf>(type, size, aggregated);
}

TEST(ExprNodeBase, OperatorsKeepTheirOrder) {
  // The operators' numeric values and their one-byte size are fixed, so any reordering or widening
  // fails here.
  EXPECT_EQ(ZIXDataOperatorCount, 66);
  EXPECT_EQ(int(doEQ), 1);
  EXPECT_EQ(int(doNOT), 7);
  EXPECT_EQ(int(doISNOTNULL), 18);
  EXPECT_EQ(int(doADD), 21);
  EXPECT_EQ(int(doCONCAT), 25);
  EXPECT_EQ(int(doSUM), 34);
  EXPECT_EQ(int(doCOUNTALL), 39);
  EXPECT_EQ(int(doCAST), 46);
  EXPECT_EQ(int(doROWNUM), 49);
  EXPECT_EQ(int(doABS), 50);
  EXPECT_EQ(int(doSQRT), 65);
  EXPECT_EQ(sizeof(TZIXDataOperator), 1u);
}

TEST(ExprNodeBase, OperatorNames) {
  // Operators without a text of their own, such as IN and SQRT, are named "unknown".
  const std::pair<TZIXDataOperator, const char*> names[] = {
      {doEQ, "="},           {doNE, "<>"},           {doGT, ">"},         {doLT, "<"},
      {doGE, ">="},          {doLE, "<="},           {doNOT, "NOT"},      {doAND, "AND"},
      {doOR, "OR"},          {doLIKE, "LIKE"},       {doNOTLIKE, "NOT LIKE"}, {doISNULL, "IS NULL"},
      {doISNOTNULL, "IS NOT NULL"}, {doADD, "+"},    {doSUB, "-"},        {doMUL, "*"},
      {doDIV, "/"},          {doCONCAT, "||"},       {doUPPER, "UPPER"},  {doLOWER, "LOWER"},
      {doTRIM, "TRIM"},      {doLTRIM, "LTRIM"},     {doRTRIM, "RTRIM"},  {doSUM, "SUM"},
      {doAVG, "AVG"},        {doMIN, "MIN"},         {doMAX, "MAX"},      {doCOUNT, "COUNT"},
      {doCOUNTALL, "COUNT(*)"}, {doIN, "unknown"},   {doUNDEFINED, "unknown"}, {doSQRT, "unknown"},
  };
  for (const auto& [op, name] : names) EXPECT_EQ(GetOperatorName(op), name) << int(op);
}

TEST(ExprNodeBase, ReversedAndInvertedComparisons) {
  // Reversing swaps the operands, so > becomes <. Inverting negates, so > becomes <=. A
  // non-comparison such as AND gives doUNDEFINED for both.
  const TZIXDataOperator ops[] = {doEQ, doNE, doGT, doLT, doGE, doLE, doAND};
  const TZIXDataOperator reversed[] = {doEQ, doNE, doLT, doGT, doLE, doGE, doUNDEFINED};
  const TZIXDataOperator inverted[] = {doNE, doEQ, doLE, doGE, doLT, doGT, doUNDEFINED};
  for (size_t i = 0; i < std::size(ops); ++i) {
    EXPECT_EQ(ReverseComparisonOperator(ops[i]), reversed[i]);
    EXPECT_EQ(InvertComparisonOperator(ops[i]), inverted[i]);
  }
}

TEST(ExprNodeBase, ConstructorsTakeChildrenInOrder) {
  // The flags after the children fill FCaseInsensitive (false) and FPartialKey (true). Value
  // starts as NULL with type bftUnknown.
  TPlainNode node(doBETWEEN, Const(1), Const(2), Const(3), false, true);
  EXPECT_EQ(node.Operator, doBETWEEN);
  ASSERT_EQ(node.ChildCount(), 3);
  EXPECT_EQ(node.Child(2).Value.AsInteger(), 3);
  EXPECT_FALSE(node.FCaseInsensitive);
  EXPECT_TRUE(node.FPartialKey);
  EXPECT_TRUE(node.Value.IsNull());
  EXPECT_EQ(node.Value.DataType(), bftUnknown);
  TPlainNode bare(true, false);
  EXPECT_EQ(bare.Operator, doUNDEFINED);
  // A missing child index throws std::out_of_range instead of returning anything.
  EXPECT_THROW(bare.Child(0), std::out_of_range);
}

TEST(ExprNodeBase, DataTypeIsTheChildrenCommonType) {
  // The type is the children's common type: Integer with Double gives Double. No children, or a
  // child of unknown type, raises 30283.
  TPlainNode node(doADD, Leaf(aftInteger), Leaf(aftDouble), true, false);
  EXPECT_EQ(node.GetDataType(), GetCommonDataType(aftInteger, aftDouble, false));
  EXPECT_EQ(node.GetDataType(), aftDouble);
  TPlainNode empty(doADD, true, false);
  EXPECT_EQ(NativeErrorOf([&] { empty.GetDataType(); }), 30283);
  TPlainNode unknown(doADD, Leaf(aftUnknown), true, false);
  EXPECT_EQ(NativeErrorOf([&] { unknown.GetDataType(); }), 30283);
}

TEST(ExprNodeBase, DataSizeAddsUpOnlyForStringConcatenationAndCast) {
  // Sizes add up only for text children under ADD or CONCAT: 10 + 20 = 30, even when one child is
  // wide. Integers, or a MUL of texts, give 0.
  TPlainNode text(doADD, Leaf(aftString, 10), Leaf(aftString, 20), true, false);
  EXPECT_EQ(text.GetDataSize(), 30);
  TPlainNode concat(doCONCAT, Leaf(aftString, 10), Leaf(aftWideString, 20), true, false);
  EXPECT_EQ(concat.GetDataSize(), 30);
  TPlainNode number(doADD, Leaf(aftInteger, 10), Leaf(aftInteger, 20), true, false);
  EXPECT_EQ(number.GetDataSize(), 0);
  TPlainNode other(doMUL, Leaf(aftString, 10), Leaf(aftString, 20), true, false);
  EXPECT_EQ(other.GetDataSize(), 0);
}

TEST(ExprNodeBase, AggregationAndAssignmentAskTheChildren) {
  TPlainNode none(doADD, Leaf(aftInteger), Leaf(aftInteger), true, false);
  EXPECT_FALSE(none.IsAggregated());
  // One aggregated child makes the whole node aggregated. A node without children is not
  // aggregated, and by default it can be assigned and used in GROUP BY.
  TPlainNode one(doADD, Leaf(aftInteger), Leaf(aftInteger, 0, true), true, false);
  EXPECT_TRUE(one.IsAggregated());
  TPlainNode leafless(doADD, true, false);
  EXPECT_FALSE(leafless.IsAggregated());
  EXPECT_TRUE(leafless.CanBeAssigned(nullptr, nullptr, nullptr, false));
  EXPECT_TRUE(leafless.CanBeUsedInGroupBy("A"));

  // Assignment stops at the first child that cannot be assigned.
  TPlainNode mixed(doADD, Leaf(aftInteger), Leaf(aftUnknown), true, false);
  mixed.AddChild(Leaf(aftInteger));
  EXPECT_FALSE(mixed.CanBeAssigned(nullptr, nullptr, nullptr, false));
  // The third child was never asked, because the check stopped at the unknown second child.
  EXPECT_EQ(static_cast<TTypedLeaf&>(mixed.Child(2)).Asked, 0);
  EXPECT_FALSE(mixed.IsAggregatedCountAll());
  EXPECT_EQ(mixed.GetPrecision(), 0);
  EXPECT_EQ(mixed.GetSubqueryFieldValue(0), nullptr);
}

TEST(ExprNodeBase, ChildrenMoveOutWithoutBeingFreed) {
  TPlainNode node(doAND, Const(1), Const(2), true, false);
  // ExtractChild moves ownership out to the caller, and the remaining child shifts down to index
  // 0.
  NodePtr first = node.ExtractChild(0);
  EXPECT_EQ(first->Value.AsInteger(), 1);
  ASSERT_EQ(node.ChildCount(), 1);
  EXPECT_EQ(node.Child(0).Value.AsInteger(), 2);
}

}  // namespace
