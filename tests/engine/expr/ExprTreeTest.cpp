// The expression object: evaluation, and the tree operations of the
// planner (AND merging, filter push-down, join conditions).
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/expr/ExprTestSupport.h"

namespace {

// A string constant, so Shape prints its text bare and a tree reads as letters such as "AND(a,
// b)".
NodePtr Name(const char* name) { return Const(name); }

// Builds an AND node with the Logic default of case-insensitive matching and no escape text.
NodePtr And(std::vector<NodePtr> children) { return Logic(doAND, std::move(children)); }

// Children of nested ANDs are lifted into the root AND: the root's own non-AND children a and e
// stay first, then b from the inner AND and c, d from the innermost one, giving "a, e, b, c, d".
TEST(ExprTree, NestedAndNodesFlattenIntoTheRoot) {
  TZIXExpression expression(
      And(List(Name("a"), And(List(Name("b"), And(List(Name("c"), Name("d"))))), Name("e"))));
  expression.MoveAndNodesToRoot();
  EXPECT_EQ(Shape(expression), "AND(a, e, b, c, d)");
  // With OR at the root, nothing is lifted, not even from an AND child.
  TZIXExpression notAnd(Logic(doOR, List(Name("a"), And(List(Name("b"), Name("c"))))));
  notAnd.MoveAndNodesToRoot();
  EXPECT_EQ(Shape(notAnd), "OR(a, AND(b, c))");
}

// Merging by AND covers five cases. Two plain roots become a new AND holding the target first. An
// AND target takes the other root as its last child. An empty target takes the other root
// unchanged. An AND source has its children spliced in rather than nested. An empty source leaves
// the target as it was. In every case with a source root, the source ends with no root.
TEST(ExprTree, ExpressionsMergeByAnd) {
  TZIXExpression y(Name("y")), x(Name("x"));
  y.AddAndMoveNodesFromExpression(x);
  EXPECT_EQ(Shape(y), "AND(y, x)");
  EXPECT_EQ(x.Root(), nullptr);
  EXPECT_TRUE(IsBooleanNode(y.Root(), doAND));

  TZIXExpression ab(And(List(Name("a"), Name("b")))), x2(Name("x"));
  ab.AddAndMoveNodesFromExpression(x2);
  EXPECT_EQ(Shape(ab), "AND(a, b, x)");

  TZIXExpression empty, x3(Name("x"));
  empty.AddAndMoveNodesFromExpression(x3);
  EXPECT_EQ(Shape(empty), "x");
  EXPECT_EQ(x3.Root(), nullptr);

  TZIXExpression z(Name("z")), pq(And(List(Name("p"), Name("q"))));
  z.AddAndMoveNodesFromExpression(pq);
  EXPECT_EQ(Shape(z), "AND(z, p, q)");

  TZIXExpression kept(Name("k")), nothing;
  kept.AddAndMoveNodesFromExpression(nothing);
  EXPECT_EQ(Shape(kept), "k");
}

// ApplyFilterParts moves each conjunct whose fields the operator's FieldExists finds into the
// operator's FFilterExpr and leaves the rest. Z is not a column of the first operator, so the AND
// keeps only "=(Z, 1)", still wrapped in its AND.
TEST(ExprTree, FilterPartsGoToTheOperatorThatCanTakeThem) {
  TTestAO ao({{"A", "X"}});
  TZIXExpression partly(And(List(Cmp(doEQ, Field(nullptr, "Z"), Const(1)), Cmp(doEQ, Field(nullptr, "X"), Const(2)))));
  partly.ApplyFilterParts(&ao, nullptr, nullptr, true, false);
  EXPECT_EQ(Shape(partly), "AND(=(Z, 1))");
  ASSERT_NE(ao.FFilterExpr, nullptr);
  EXPECT_EQ(Shape(*ao.FFilterExpr), "=(X, 2)");

  // When every conjunct is taken, the expression's root becomes null and the operator's filter
  // holds the whole AND.
  TTestAO both({{"A", "X"}, {"A", "Z"}});
  TZIXExpression whole(And(List(Cmp(doEQ, Field(nullptr, "Z"), Const(1)), Cmp(doEQ, Field(nullptr, "X"), Const(2)))));
  whole.ApplyFilterParts(&both, nullptr, nullptr, true, false);
  EXPECT_EQ(whole.Root(), nullptr);
  ASSERT_NE(both.FFilterExpr, nullptr);
  EXPECT_EQ(Shape(*both.FFilterExpr), "AND(=(Z, 1), =(X, 2))");

  // A second filter is ANDed into the first.
  TZIXExpression more(Cmp(doGT, Field(nullptr, "X"), Const(0)));
  // The new condition is appended as the last child of the filter the operator already holds.
  more.ApplyFilterParts(&both, nullptr, nullptr, true, false);
  EXPECT_EQ(Shape(*both.FFilterExpr), "AND(=(Z, 1), =(X, 2), >(X, 0))");
}

// Y is no column of this operator, so the comparison stays in the expression and the operator gets
// no filter.
TEST(ExprTree, AConditionNoOperatorTakesStaysForTheNextOneUp) {
  TTestAO ao({{"A", "X"}});
  TZIXExpression lone(Cmp(doEQ, Field(nullptr, "Y"), Const(1)));
  lone.ApplyFilterParts(&ao, nullptr, nullptr, true, false);
  EXPECT_EQ(Shape(lone), "=(Y, 1)");
  EXPECT_EQ(ao.FFilterExpr, nullptr);
  // With the fourth argument false, a comparison of constants alone, which names no field, is
  // taken by the operator and leaves the expression empty.
  TZIXExpression constant(Cmp(doEQ, Const(1), Const(1)));
  constant.ApplyFilterParts(&ao, nullptr, nullptr, false, false);
  EXPECT_EQ(constant.Root(), nullptr);
  EXPECT_EQ(Shape(*ao.FFilterExpr), "=(1, 1)");
}

// The join's FieldExists also counts its children's columns, so the join finds X and Y. For an
// inner join, single-input conditions go down to the input that has the column, and X = Y stays on
// the join. For an outer join, every conjunct stays on the join's own filter. Either way the
// expression ends empty.
TEST(ExprTree, FilterPartsReachTheInputsOfAnInnerJoinOnly) {
  for (bool outer : {false, true}) {
    TTestJoin join;
    join.FOuterJoin = outer;
    join.FLeftAO = std::make_unique<TTestAO>(std::initializer_list<TTestColumn>{{"A", "X"}});
    join.FRightAO = std::make_unique<TTestAO>(std::initializer_list<TTestColumn>{{"B", "Y"}});
    TZIXExpression condition(And(List(Cmp(doEQ, Field(nullptr, "X"), Const(1)),
                                      Cmp(doEQ, Field(nullptr, "Y"), Const(2)),
                                      Cmp(doEQ, Field(nullptr, "X"), Field(nullptr, "Y")))));
    condition.ApplyFilterParts(&join, nullptr, nullptr, true, false);
    EXPECT_EQ(condition.Root(), nullptr);
    if (outer) {
      EXPECT_EQ(join.FLeftAO->FFilterExpr, nullptr);
      EXPECT_EQ(join.FRightAO->FFilterExpr, nullptr);
      EXPECT_EQ(Shape(*join.FFilterExpr), "AND(=(X, 1), =(Y, 2), =(X, Y))");
    } else {
      EXPECT_EQ(Shape(*join.FLeftAO->FFilterExpr), "=(X, 1)");
      EXPECT_EQ(Shape(*join.FRightAO->FFilterExpr), "=(Y, 2)");
      EXPECT_EQ(Shape(*join.FFilterExpr), "=(X, Y)");
    }
  }
}

// K is a column of a and M a column of b. ExtractJoinConditions removes each equality with one
// side in a and the other in b, and returns how many it removed. The non-equality ">(A.Z, 1)"
// stays behind in its AND.
TEST(ExprTree, JoinConditionsComeOutInOrder) {
  TTestAO a({{"A", "X"}, {"A", "Z"}, {"A", "K"}});
  TTestAO b({{"B", "Y"}, {"B", "M"}});
  TZIXExpression condition(And(List(Cmp(doEQ, Field(nullptr, "X", "A"), Field(nullptr, "Y", "B")),
                                    Cmp(doGT, Field(nullptr, "Z", "A"), Const(1)),
                                    Cmp(doEQ, Field(nullptr, "M"), Field(nullptr, "K")))));
  TZIXFields list1, list2;
  EXPECT_EQ(condition.ExtractJoinConditions(&a, &b, list1, list2), 2);
  EXPECT_EQ(Shape(condition), "AND(>(A.Z, 1))");
  ASSERT_EQ(list1.ItemCount(), 2);
  EXPECT_EQ(list1.Items[0].TableName + "." + list1.Items[0].FieldName, "A.X");
  EXPECT_EQ(list2.Items[0].TableName + "." + list2.Items[0].FieldName, "B.Y");
  // Items follow the operands' order, not the operators they belong to.
  EXPECT_EQ(list1.Items[1].FieldName, "M");
  EXPECT_EQ(list2.Items[1].FieldName, "K");

  // A lone equality is taken whole, so the root becomes null. Its first operand, Y, goes to the
  // first list even though Y belongs to b.
  TZIXExpression single(Cmp(doEQ, Field(nullptr, "Y", "B"), Field(nullptr, "X", "A")));
  TZIXFields first, second;
  EXPECT_EQ(single.ExtractJoinConditions(&a, &b, first, second), 1);
  EXPECT_EQ(single.Root(), nullptr);
  EXPECT_EQ(first.Items.at(0).FieldName, "Y");
  EXPECT_EQ(second.Items.at(0).FieldName, "X");

  // An AND left with no children after extraction is removed as well.
  TZIXExpression all(And(List(Cmp(doEQ, Field(nullptr, "X"), Field(nullptr, "Y")))));
  TZIXFields l1, l2;
  EXPECT_EQ(all.ExtractJoinConditions(&a, &b, l1, l2), 1);
  EXPECT_EQ(all.Root(), nullptr);

  // Equalities under OR are not taken: the count is zero and the tree is kept.
  TZIXExpression none(Logic(doOR, List(Cmp(doEQ, Field(nullptr, "X"), Field(nullptr, "Y")))));
  EXPECT_EQ(none.ExtractJoinConditions(&a, &b, l1, l2), 0);
  EXPECT_NE(none.Root(), nullptr);
}

// TRUE AND a logical NULL is unknown. GetValue(true) keeps that as NULL, while GetValue(false)
// folds it to false, which GetResult also reports.
TEST(ExprTree, ValueAndResult) {
  TZIXExpression unknown(Logic(doAND, List(Bool(true), Null(bftLogical))));
  EXPECT_TRUE(unknown.GetValue(true)->IsNull());
  TZIXVariant* folded = unknown.GetValue(false);
  ASSERT_FALSE(folded->IsNull());
  EXPECT_FALSE(folded->AsBoolean());
  EXPECT_FALSE(unknown.GetResult());
  TZIXExpression yes(Cmp(doEQ, Const(1), Const(1)));
  EXPECT_TRUE(yes.GetResult());
  // An empty expression has no value pointer and an unknown type of size 0, raises 30110 from
  // GetResult, and counts as usable in GROUP BY.
  TZIXExpression empty;
  EXPECT_EQ(empty.GetValue(false), nullptr);
  EXPECT_EQ(NativeErrorOf([&] { empty.GetResult(); }), 30110);
  EXPECT_EQ(empty.GetDataType(), aftUnknown);
  EXPECT_EQ(empty.GetDataSize(), 0);
  EXPECT_TRUE(empty.CanBeUsedInGroupBy("A"));
}

// IsEmpty holds both for no root and for an AND with no children.
TEST(ExprTree, Inspection) {
  TZIXExpression empty;
  EXPECT_TRUE(empty.IsEmpty());
  TZIXExpression bareAnd(And({}));
  EXPECT_TRUE(bareAnd.IsEmpty());
  TZIXExpression field(Field(nullptr, "N", "T"));
  EXPECT_FALSE(field.IsEmpty());
  EXPECT_TRUE(field.IsField());
  std::string table, name;
  // GetFieldInfo returns the table and field names of a lone field node. On any other root it
  // raises 30198.
  field.GetFieldInfo(table, name);
  EXPECT_EQ(table + "." + name, "T.N");
  TZIXExpression comparison(Cmp(doEQ, Const(1), Field(nullptr, "N")));
  EXPECT_FALSE(comparison.IsField());
  // IsFieldsExpression is true when a field appears anywhere in the tree and false for constants
  // only.
  EXPECT_TRUE(comparison.IsFieldsExpression());
  EXPECT_EQ(NativeErrorOf([&] { comparison.GetFieldInfo(table, name); }), 30198);
  TZIXExpression constants(Cmp(doEQ, Const(1), Const(2)));
  EXPECT_FALSE(constants.IsFieldsExpression());
}

// Three rows with IDs 4, 5 and 6 are filtered by ID >= 5.
TEST(ExprTree, BindingAFilterToACursor) {
  TZIXTestSession session;
  TZIXTestCursor cursor(session, "T");
  cursor.AddField("ID", aftInteger);
  cursor.Open();
  for (int32_t id : {4, 5, 6}) {
    cursor.AppendRow();
    cursor.SetRaw(0, id);
    cursor.Post();
  }
  TZIXExpression filter(Cmp(doGE, Field(nullptr, "ID"), Const(5)));
  // SetSQLFilter keeps a pointer to the expression object itself, so the filter must outlive the
  // cursor's use of it.
  cursor.SetSQLFilter(&filter, nullptr, nullptr);
  EXPECT_EQ(cursor.FSQLFilterExpression, &filter);
  std::vector<int32_t> passed;
  for (uint8_t* row : cursor.Rows()) {
    // Each row buffer must be assigned before GetResult, so that the field node reads that row.
    // The test then loads the ID at the field definition's memory offset.
    filter.AssignCursorBuffer(row, false);
    if (filter.GetResult()) passed.push_back(LoadValue<int32_t>(row + cursor.FFieldDefs->GetDef(0)->FMemoryOffset));
  }
  EXPECT_EQ(passed, (std::vector<int32_t>{5, 6}));
  TZIXExpression renamed(Cmp(doEQ, Field(nullptr, "X"), Const(5)));
  TZIXSelectListItem alias;
  alias.FieldName = "ID";
  alias.Pseudonym = "X";
  // The select-list item aliases ID as X, so the field X in the tree is renamed back to ID.
  renamed.ReplacePseudonyms({alias});
  EXPECT_EQ(Shape(renamed), "=(ID, 5)");
}

}  // namespace
