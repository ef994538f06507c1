// Comparisons and Boolean nodes: truth tables under both logics, the
// predicates, and the join test.
#include <gtest/gtest.h>

#include <optional>

#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/expr/ExprTestSupport.h"

namespace {

// The outcome of a condition: True, False or NULL (unknown).
enum class Truth { F, T, N };

// A NULL value counts as N whatever its type. Otherwise AsBoolean picks T or F. Each call asks the
// node for its value again through GetDataValue.
Truth Evaluate(TZIXExprNode& node) {
  TZIXVariant& value = node.GetDataValue();
  if (value.IsNull()) return Truth::N;
  return value.AsBoolean() ? Truth::T : Truth::F;
}

// This overload lets a tree returned by a builder be evaluated in one expression, without naming a
// local.
Truth Evaluate(NodePtr node) { return Evaluate(*node); }

// An empty optional becomes an untyped Null() and a present one an integer constant. This lets the
// truth table loop over NULL, 1 and 2 as operands.
NodePtr Operand(std::optional<int32_t> value) { return value ? NodePtr(Const(*value)) : NodePtr(Null()); }

// N is built as a NULL typed bftLogical, so the Boolean operators receive a logical operand even
// when it is unknown. T and F become Boolean constants.
NodePtr TruthNode(Truth truth) {
  if (truth == Truth::N) return Null(bftLogical);
  return Bool(truth == Truth::T);
}

// A node that must not be evaluated.
class TForbiddenNode : public TZIXExprNode {
 public:
  TForbiddenNode() : TZIXExprNode(true, false) {}
  // Reading its value throws std::logic_error, so any operator that evaluates a child past the one
  // that decides the result fails the test.
  TZIXVariant& GetDataValue() override { throw std::logic_error("evaluated a child after the deciding one"); }
};

// What a comparison of two integers or NULLs gives: under three-valued
// logic a NULL operand makes every comparison false; under two-valued
// logic NULL sorts first and equals NULL.
bool ExpectedComparison(TZIXDataOperator op, std::optional<int32_t> a, std::optional<int32_t> b, bool threeValued) {
  // Under three-valued logic a NULL operand returns false before the operator is looked at. So
  // NULL <> 1 and NULL = NULL are both false.
  if (threeValued && (!a || !b)) return false;
  // Widening to int64_t lets INT64_MIN stand for NULL below every int32_t. For example, NULL < 1
  // becomes INT64_MIN < 1, which is true, and NULL = NULL compares INT64_MIN with itself, which is
  // also true.
  int64_t left = a ? *a : INT64_MIN, right = b ? *b : INT64_MIN;
  switch (op) {
    case doEQ: return left == right;
    case doNE: return left != right;
    case doGT: return left > right;
    case doLT: return left < right;
    case doGE: return left >= right;
    // The default branch serves doLE, the only operator left among the six the table passes.
    default: return left <= right;
  }
}

TEST(ExprComparison, TruthTablesOfBothLogics) {
  // Three operands give nine ordered pairs for each operator and logic: 6 × 2 × 9 = 108 checks.
  const std::optional<int32_t> operands[] = {std::nullopt, 1, 2};
  for (TZIXDataOperator op : {doEQ, doNE, doGT, doLT, doGE, doLE})
    for (bool threeValued : {true, false})
      for (auto a : operands)
        for (auto b : operands) {
          // A comparison node never yields N, so the expected outcome is only ever T or F.
          Truth expected = ExpectedComparison(op, a, b, threeValued) ? Truth::T : Truth::F;
          // The message names the operator, the logic flag and both operands, with -1 printed for
          // NULL, so a failing row can be identified.
          EXPECT_EQ(Evaluate(Cmp(op, Operand(a), Operand(b), threeValued)), expected)
              << GetOperatorName(op) << " " << threeValued << " " << a.value_or(-1) << " " << b.value_or(-1);
        }
}

TEST(ExprComparison, NullCasesOfTheTwoLogics) {
  // Three-valued: NULL against 1 is false for =, <> and <; NOT of the
  // equality is then true; two NULLs are not equal.
  EXPECT_EQ(Evaluate(Cmp(doEQ, Null(), Const(1))), Truth::F);
  // Under three-valued logic = and <> are not complements when an operand is NULL: both give
  // false.
  EXPECT_EQ(Evaluate(Cmp(doNE, Null(), Const(1))), Truth::F);
  EXPECT_EQ(Evaluate(Cmp(doLT, Null(), Const(1))), Truth::F);
  // The inner comparison gives false rather than NULL, so NOT of it is true.
  EXPECT_EQ(Evaluate(Logic(doNOT, List(Cmp(doEQ, Null(), Const(1))))), Truth::T);
  EXPECT_EQ(Evaluate(Cmp(doEQ, Null(), Null())), Truth::F);
  // Two-valued: NULL equals NULL and is below 1.
  EXPECT_EQ(Evaluate(Cmp(doEQ, Null(), Null(), false)), Truth::T);
  // The trailing false selects two-valued logic, where NULL orders below 1.
  EXPECT_EQ(Evaluate(Cmp(doLT, Null(), Const(1), false)), Truth::T);
  EXPECT_EQ(Evaluate(Cmp(doNE, Null(), Const(1), false)), Truth::T);
}

TEST(ExprComparison, StringsFollowTheCaseAndPrefixFlags) {
  // With the fifth argument false, "abc" and "ABC" differ. Setting it to true makes the comparison
  // ignore case.
  EXPECT_EQ(Evaluate(Cmp(doEQ, Const("abc"), Const("ABC"), true, false)), Truth::F);
  EXPECT_EQ(Evaluate(Cmp(doEQ, Const("abc"), Const("ABC"), true, true)), Truth::T);
  // With the sixth argument true, "abcdef" equals "abc": the right text only has to be a prefix of
  // the left. With it false the texts must match exactly.
  EXPECT_EQ(Evaluate(Cmp(doEQ, Const("abcdef"), Const("abc"), false, false, true)), Truth::T);
  EXPECT_EQ(Evaluate(Cmp(doEQ, Const("abcdef"), Const("abc"), false, false, false)), Truth::F);
}

TEST(ExprComparison, ResultIsLogicalAndNeverNull) {
  // Even with a NULL operand under three-valued logic, the result is a non-NULL logical. Callers
  // can therefore read it as a Boolean without checking for NULL.
  auto node = Cmp(doGE, Const(3), Null(), true);
  TZIXVariant& value = node->GetDataValue();
  EXPECT_FALSE(value.IsNull());
  EXPECT_EQ(value.DataType(), bftLogical);
}

TEST(ExprComparison, OtherOperatorsAreRejected) {
  // doLIKE is not one of the operators a comparison node accepts. The code 30117 is checked across
  // building and evaluating the node.
  EXPECT_EQ(NativeErrorOf([] { Cmp(doLIKE, Const(1), Const(1))->GetDataValue(); }), 30117);
}

TEST(ExprComparison, QuantifiedComparisonsAskTheSubquery) {
  // Builds the quantified comparison node directly, pairing the left constant with a test subquery
  // that returns the given rows in order.
  auto quantified = [](TZIXDataOperator op, TZIXQuantifier quantifier, int32_t left, std::vector<int32_t> rows) {
    std::vector<TZIXVariant> values;
    for (int32_t row : rows) values.push_back(IntValue(row));
    TZIXExprNodeComparison node(op, quantifier, Const(left), std::make_unique<TTestSubquery>(std::move(values)),
                                true, true, false);
    return Evaluate(node);
  };
  EXPECT_EQ(quantified(doGT, qALL, 5, {1, 2, 3}), Truth::T);
  EXPECT_EQ(quantified(doGT, qALL, 5, {1, 7}), Truth::F);
  EXPECT_EQ(quantified(doEQ, qANY, 5, {1, 5}), Truth::T);
  // With no rows, both ANY and ALL give false; ALL over an empty set is not taken as true here.
  EXPECT_EQ(quantified(doGT, qANY, 5, {}), Truth::F);
  EXPECT_EQ(quantified(doGT, qALL, 5, {}), Truth::F);
}

// The literal is wide in both expressions. Binding to the cursor with AssignCursor converts it to
// match the field it is compared with.
TEST(ExprComparison, WideLiteralsAgainstAnsiColumnsBecomeAnsi) {
  TZIXTestSession session;
  TZIXTestCursor cursor(session, "T");
  cursor.AddField("NAME", aftString, 10);
  cursor.AddField("WNAME", aftWideString, 10);
  cursor.Open();
  TZIXExpression narrow(Cmp(doEQ, Field(nullptr, "NAME"), Const(WideValue(u"abc"))));
  narrow.AssignCursor(&cursor, nullptr, nullptr);
  // Child(1) is the right operand, the literal. It becomes varchar against the aftString column
  // NAME and stays wide against WNAME.
  EXPECT_EQ(narrow.Root()->Child(1).Value.DataType(), bftVarchar);
  TZIXExpression wide(Cmp(doEQ, Field(nullptr, "WNAME"), Const(WideValue(u"abc"))));
  wide.AssignCursor(&cursor, nullptr, nullptr);
  EXPECT_EQ(wide.Root()->Child(1).Value.DataType(), bftWideVarchar);
}

TEST(ExprBoolean, NotAndOrTruthTables) {
  const Truth values[] = {Truth::T, Truth::F, Truth::N};
  // This is the reference three-valued AND. F wins over everything, then N, otherwise T. For
  // example, andOf(N, F) = F and andOf(N, T) = N.
  auto andOf = [](Truth a, Truth b) {
    if (a == Truth::F || b == Truth::F) return Truth::F;
    return a == Truth::N || b == Truth::N ? Truth::N : Truth::T;
  };
  // The reference OR mirrors AND: T wins, then N, otherwise F.
  auto orOf = [](Truth a, Truth b) {
    if (a == Truth::T || b == Truth::T) return Truth::T;
    return a == Truth::N || b == Truth::N ? Truth::N : Truth::F;
  };
  for (Truth a : values) {
    // NOT keeps N and swaps T and F.
    Truth negated = a == Truth::N ? Truth::N : a == Truth::T ? Truth::F : Truth::T;
    EXPECT_EQ(Evaluate(Logic(doNOT, List(TruthNode(a)))), negated);
    for (Truth b : values) {
      EXPECT_EQ(Evaluate(Logic(doAND, List(TruthNode(a), TruthNode(b)))), andOf(a, b));
      EXPECT_EQ(Evaluate(Logic(doOR, List(TruthNode(a), TruthNode(b)))), orOf(a, b));
    }
  }
  // The F in third place still decides, so AND scans past a leading unknown child instead of
  // stopping at it. OR does the same with a trailing T.
  EXPECT_EQ(Evaluate(Logic(doAND, List(TruthNode(Truth::N), TruthNode(Truth::T), TruthNode(Truth::F)))), Truth::F);
  EXPECT_EQ(Evaluate(Logic(doOR, List(TruthNode(Truth::N), TruthNode(Truth::F), TruthNode(Truth::T)))), Truth::T);
}

TEST(ExprBoolean, AndOrStopAtTheDecidingChild) {
  // The forbidden node comes after F for AND and after T for OR. If either operator evaluated it,
  // the test would throw.
  EXPECT_EQ(Evaluate(Logic(doAND, List(TruthNode(Truth::F), NodePtr(std::make_unique<TForbiddenNode>())))), Truth::F);
  EXPECT_EQ(Evaluate(Logic(doOR, List(TruthNode(Truth::T), NodePtr(std::make_unique<TForbiddenNode>())))), Truth::T);
}

TEST(ExprBoolean, InLists) {
  // The first child is the value being tested, and the remaining children are the list items, in
  // order.
  auto in = [](TZIXDataOperator op, NodePtr value, std::vector<NodePtr> items, bool caseInsensitive = false) {
    std::vector<NodePtr> children;
    children.push_back(std::move(value));
    for (NodePtr& item : items) children.push_back(std::move(item));
    return Evaluate(Logic(op, std::move(children), caseInsensitive));
  };
  EXPECT_EQ(in(doIN, Const(1), List(Const(3), Const(1))), Truth::T);
  // A NULL item counts as a non-match rather than making the result unknown. So 1 IN (NULL, 2) is
  // F and 1 NOT IN (NULL, 2) is T.
  EXPECT_EQ(in(doIN, Const(1), List(Null(), Const(2))), Truth::F);
  EXPECT_EQ(in(doNOTIN, Const(1), List(Null(), Const(2))), Truth::T);
  EXPECT_EQ(in(doNOTIN, Const(2), List(Null(), Const(2))), Truth::F);
  // A NULL tested value gives N for both IN and NOT IN.
  EXPECT_EQ(in(doIN, Null(), List(Const(1))), Truth::N);
  EXPECT_EQ(in(doNOTIN, Null(), List(Const(1))), Truth::N);
  // IN lists ignore case even in a case-sensitive expression.
  EXPECT_EQ(in(doIN, Const("abc"), List(Const("ABC"))), Truth::T);
  // The forbidden item follows the matching one, so IN stops at the first match.
  EXPECT_EQ(in(doIN, Const(1), List(Const(1), NodePtr(std::make_unique<TForbiddenNode>()))), Truth::T);
}

TEST(ExprBoolean, InSubqueryAndExists) {
  auto subquery = [](std::vector<TZIXVariant> rows) { return std::make_unique<TTestSubquery>(std::move(rows)); };
  // A subquery is a single child after the tested value, in place of the item list.
  EXPECT_EQ(Evaluate(Logic(doIN, List(Const(2), NodePtr(subquery({IntValue(1), IntValue(2)}))))), Truth::T);
  EXPECT_EQ(Evaluate(Logic(doNOTIN, List(Const(2), NodePtr(subquery({IntValue(1)}))))), Truth::T);
  // A subquery compares exactly, unlike a list.
  EXPECT_EQ(Evaluate(Logic(doIN, List(Const("abc"), NodePtr(subquery({TextValue("ABC")}))))), Truth::F);
  // EXISTS takes the subquery as its only child. It gives T for at least one row and F for none.
  EXPECT_EQ(Evaluate(Logic(doEXISTS, List(NodePtr(subquery({IntValue(1)}))))), Truth::T);
  EXPECT_EQ(Evaluate(Logic(doEXISTS, List(NodePtr(subquery({}))))), Truth::F);
}

TEST(ExprBoolean, Between) {
  auto between = [](TZIXDataOperator op, NodePtr value, NodePtr low, NodePtr high) {
    // The third argument false is the case flag. Children are the value, the low bound and the
    // high bound, in that order.
    return Evaluate(Logic(op, List(std::move(value), std::move(low), std::move(high)), false));
  };
  // A NULL value or a NULL bound gives N, for NOT BETWEEN as well as BETWEEN.
  EXPECT_EQ(between(doBETWEEN, Const(5), Const(1), Null()), Truth::N);
  EXPECT_EQ(between(doBETWEEN, Null(), Const(1), Const(9)), Truth::N);
  EXPECT_EQ(between(doNOTBETWEEN, Const(5), Null(), Const(9)), Truth::N);
  // Both bounds are inclusive: 5 BETWEEN 5 AND 5 is T.
  EXPECT_EQ(between(doBETWEEN, Const(5), Const(5), Const(5)), Truth::T);
  // Bounds are not swapped when low is above high. With low 6 and high 1 nothing matches, so NOT
  // BETWEEN gives T.
  EXPECT_EQ(between(doBETWEEN, Const(5), Const(6), Const(1)), Truth::F);
  EXPECT_EQ(between(doNOTBETWEEN, Const(5), Const(6), Const(1)), Truth::T);
  EXPECT_EQ(between(doNOTBETWEEN, Const(5), Const(1), Const(9)), Truth::F);
  // The expected T rules out plain byte order. Under byte order 'b' (98) sorts above 'C' (67) and
  // the result would be F.
  EXPECT_EQ(between(doBETWEEN, Const("b"), Const("A"), Const("C")), Truth::T);
}

TEST(ExprBoolean, Like) {
  auto like = [](TZIXDataOperator op, NodePtr value, NodePtr pattern, bool caseInsensitive = false,
                 const std::string& escape = "") {
    // Children are the value and the pattern. The case flag and the escape text are passed to the
    // node.
    return Evaluate(Logic(op, List(std::move(value), std::move(pattern)), caseInsensitive, escape));
  };
  // A NULL value matches the pattern '%' and gives T. A NULL pattern gives N for both LIKE and NOT
  // LIKE.
  EXPECT_EQ(like(doLIKE, Null(), Const("%")), Truth::T);
  EXPECT_EQ(like(doLIKE, Const("x"), Null()), Truth::N);
  EXPECT_EQ(like(doNOTLIKE, Const("x"), Null()), Truth::N);
  // The C++ literal "\\" is one backslash. It makes the following % literal, so "a%b" matches and
  // "axb" does not.
  EXPECT_EQ(like(doLIKE, Const("a%b"), Const("a\\%b"), false, "\\"), Truth::T);
  EXPECT_EQ(like(doLIKE, Const("axb"), Const("a\\%b"), false, "\\"), Truth::F);
  EXPECT_EQ(like(doLIKE, Const("abc"), Const("a_c")), Truth::T);
  // _ needs exactly one character, so empty text does not match it.
  EXPECT_EQ(like(doLIKE, Const(""), Const("_")), Truth::F);
  EXPECT_EQ(like(doNOTLIKE, Const("abc"), Const("a_c")), Truth::F);
  EXPECT_EQ(like(doLIKE, Const("ABC"), Const("a%")), Truth::F);
  EXPECT_EQ(like(doLIKE, Const("ABC"), Const("a%"), true), Truth::T);
  EXPECT_EQ(like(doLIKE, Const(WideValue(u"\u0633\u0644\u0627\u0645")), Const("%\xe1\xc7%")), Truth::T);
  // The number 123 is matched as text against '12%'. An integer pattern, however, raises 30120.
  EXPECT_EQ(like(doLIKE, Const(123), Const("12%")), Truth::T);
  EXPECT_EQ(NativeErrorOf([&] { like(doLIKE, Const(1), Const(2)); }), 30120);
}

TEST(ExprBoolean, IsNull) {
  // IS NULL and IS NOT NULL never give N. Const(0) is not NULL even though its value is zero.
  EXPECT_EQ(Evaluate(Logic(doISNULL, List(Null()))), Truth::T);
  EXPECT_EQ(Evaluate(Logic(doISNULL, List(Const(0)))), Truth::F);
  EXPECT_EQ(Evaluate(Logic(doISNOTNULL, List(Null()))), Truth::F);
  EXPECT_EQ(Evaluate(Logic(doISNOTNULL, List(Const(0)))), Truth::T);
}

TEST(ExprBoolean, OtherOperatorsAreRejected) {
  // Logic nodes reject non-Boolean operators with 30116, including doUNDEFINED with no children.
  // Comparison nodes use 30117 instead.
  EXPECT_EQ(NativeErrorOf([] { Logic(doADD, List(Const(1)))->GetDataValue(); }), 30116);
  EXPECT_EQ(NativeErrorOf([] { Logic(doUNDEFINED, {})->GetDataValue(); }), 30116);
}

TEST(ExprComparison, JoinConditions) {
  // The left object lists fields X, Z and K under "A"; the right lists Y and K under "B". Field
  // names resolve against these two sides.
  TTestAO left({{"A", "X"}, {"A", "Z"}, {"A", "K"}});
  TTestAO right({{"B", "Y"}, {"B", "K"}});
  auto join = [&](NodePtr a, NodePtr b, TZIXDataOperator op = doEQ) {
    auto node = Cmp(op, std::move(a), std::move(b));
    // Each join check builds one comparison and asks whether it joins the left side to the right.
    return node->IsJoinCondition(&left, &right);
  };
  EXPECT_TRUE(join(Field(nullptr, "X", "A"), Field(nullptr, "Y", "B")));
  // Operand order does not matter: a right-side field may come first.
  EXPECT_TRUE(join(Field(nullptr, "Y"), Field(nullptr, "X")));
  // Two fields from the same side do not make a join.
  EXPECT_FALSE(join(Field(nullptr, "X"), Field(nullptr, "Z")));
  // Only equality is accepted as a join.
  EXPECT_FALSE(join(Field(nullptr, "X"), Field(nullptr, "Y"), doLT));
  EXPECT_FALSE(join(Field(nullptr, "X"), Const(1)));
  // A function applied to a field is not accepted; only bare fields on both sides are.
  EXPECT_FALSE(join(Upper(Field(nullptr, "X")), Field(nullptr, "Y")));
  // K exists on both sides. Unqualified, it raises 10404 as the first operand and 10405 as the
  // second.
  EXPECT_EQ(NativeErrorOf([&] { join(Field(nullptr, "K"), Field(nullptr, "Y")); }), 10404);
  EXPECT_EQ(NativeErrorOf([&] { join(Field(nullptr, "X"), Field(nullptr, "K")); }), 10405);
  // Qualifying each K with its side's name resolves it, and the equality counts as a join.
  EXPECT_TRUE(join(Field(nullptr, "K", "A"), Field(nullptr, "K", "B")));
}

}  // namespace
