// The function nodes evaluated through trees built as the parser builds
// them: one row per function text with its result (value and type) or its
// error code.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/expr/ZIXLexer.h"
#include "engine/expr/ZIXExprNodeAggregated.h"
#include "engine/expr/ZIXExprNodeArithmetic.h"
#include "engine/expr/ZIXExprFunctionValues.h"
#include "engine/expr/ZIXExprNodeFunctions.h"
#include "platform/os/DateText.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/expr/ExprTestSupport.h"
#include "tests/engine/expr/FunctionTestSupport.h"

namespace {

NodePtr Num(double value) { return Const(DoubleValue(value)); }

// Passes a reserved word as an integer constant, which is how ROUND's rounding mode arrives as its
// third child.
NodePtr Word(TReservedWord word) { return Const(int32_t(word)); }

// The value is stored through a bftDateTime variant so the constant carries a datetime type.
NodePtr DateTimeConst(TDateTime value) {
  TZIXVariant v(bftDateTime);
  v.SetAsTDateTime(value);
  return Const(v);
}

// Creates the node with op and the constructor flags (true, false), then appends the children in
// argument order with a fold expression. Child order is operand order, so Arith(doSUB, x) with one
// child is negation.
template <typename Node, typename... Nodes>
NodePtr Fn(TZIXDataOperator op, Nodes... children) {
  auto node = std::make_unique<Node>(op, true, false);
  (node->AddChild(std::move(children)), ...);
  return node;
}

template <typename... Nodes>
NodePtr Arith(TZIXDataOperator op, Nodes... children) {
  return Fn<TZIXExprNodeArithmetic>(op, std::move(children)...);
}

template <typename... Nodes>
NodePtr Str(TZIXDataOperator op, Nodes... children) {
  return Fn<TZIXExprNodeStringFunction>(op, std::move(children)...);
}

// A null size means no declared length, as in CAST(x AS VARCHAR).
NodePtr Cast(NodePtr operand, TZIXAdvancedFieldType type, NodePtr size = nullptr) {
  return std::make_unique<TZIXExprNodeCast>(std::move(operand), type, std::move(size));
}

NodePtr SimpleCase(NodePtr input, std::vector<std::pair<NodePtr, NodePtr>> pairs, NodePtr elseNode = nullptr) {
  // With an input node this is a simple CASE comparing the input with each WHEN. With nullptr it
  // is a searched CASE whose WHENs are conditions.
  auto node = input ? std::make_unique<TZIXExprNodeCase>(std::move(input)) : std::make_unique<TZIXExprNodeCase>();
  for (auto& [when, then] : pairs) {
    // Each WHEN is added just before its THEN so the two lists stay aligned by index. An ELSE is
    // set only when one is given.
    node->AddWhenExpression(std::move(when));
    node->AddResultExpression(std::move(then));
  }
  if (elseNode) node->SetElseResultExpression(std::move(elseNode));
  return node;
}

std::vector<std::pair<NodePtr, NodePtr>> Pairs(NodePtr when, NodePtr then) {
  std::vector<std::pair<NodePtr, NodePtr>> pairs;
  pairs.emplace_back(std::move(when), std::move(then));
  return pairs;
}

// A CASE node built from a plain list is the COALESCE form, returning the first non-NULL child.
NodePtr Coalesce(std::vector<NodePtr> nodes) { return std::make_unique<TZIXExprNodeCase>(std::move(nodes)); }

NodePtr ToDate(NodePtr text, const std::u16string& mask) {
  return std::make_unique<TZIXExprNodeDateFunction>(doTODATE, std::move(text), mask);
}

NodePtr ToString(NodePtr value, const std::u16string& mask) {
  return std::make_unique<TZIXExprNodeDateFunction>(doTOSTRING, std::move(value), mask);
}

NodePtr Extract(TZIXDateTimeExtractField field, NodePtr value) {
  // EXTRACT takes its field selector as a constructor argument, not as a child node.
  return std::make_unique<TZIXExprNodeDateFunction>(doEXTRACT, field, std::move(value));
}

// The expected outcome: a value of a storage type shown as text (with the
// default format settings), a NULL, or an engine error.
struct Outcome {
  TZIXBaseFieldType Type = bftUnknown;
  std::string Text;
  bool IsNull = false;
  int32_t Error = 0;
};

Outcome Is(TZIXBaseFieldType type, const std::string& text) { return {type, text, false, 0}; }
Outcome IsNull() { return {bftUnknown, "", true, 0}; }
Outcome Raises(int32_t code) { return {bftUnknown, "", false, code}; }

struct FunctionCase {
  // Text is only the SQL form printed with failures. Build makes a fresh tree each time it is
  // called.
  std::string Text;
  std::function<NodePtr()> Build;
  Outcome Expected;
};

void ExpectOutcome(const FunctionCase& c) {
  NodePtr node = c.Build();
  if (c.Expected.Error != 0) {
    // The node was built outside NativeErrorOf, so the checked error code comes from evaluation
    // alone.
    EXPECT_EQ(NativeErrorOf([&] { node->GetDataValue(); }), c.Expected.Error) << c.Text;
    return;
  }
  TZIXVariant& value = node->GetDataValue();
  if (c.Expected.IsNull) {
    EXPECT_TRUE(value.IsNull()) << c.Text << " gave " << value.AsAnsiString();
    return;
  }
  ASSERT_FALSE(value.IsNull()) << c.Text;
  EXPECT_EQ(value.DataType(), c.Expected.Type) << c.Text;
  // A blob is compared as raw bytes without the last byte of DataSize. Every other type is
  // compared as the UTF-8 form of its wide text.
  std::string text = value.DataType() == bftBlob
                         ? std::string(static_cast<const char*>(value.pData()), size_t(value.DataSize() - 1))
                         : WideToUtf8(value.AsWideString());
  EXPECT_EQ(text, c.Expected.Text) << c.Text;
}

TEST(ExprFunctionNodesTest, ArithmeticAndMathFunctions) {
  // Integer division truncates (7 / 2 = 3), and one double operand makes it 3.5. Division by zero
  // raises 30128 for both kinds. Double overflow raises 30139, and so does ABS(INT32_MIN), whose
  // positive value does not fit an int32_t; CEIL(1e10) overflows the same way because CEIL returns
  // int32. Out-of-domain arguments raise 30135. NULL behaves unevenly: ABS and + return NULL,
  // while COS and POWER raise 30016.
  const FunctionCase cases[] = {
      {"7 / 2", [] { return Arith(doDIV, Const(7), Const(2)); }, Is(bftSignedInt32, "3")},
      {"7.0 / 2", [] { return Arith(doDIV, Num(7), Const(2)); }, Is(bftDouble, "3.5")},
      {"1 / 0", [] { return Arith(doDIV, Const(1), Const(0)); }, Raises(30128)},
      {"1.0 / 0", [] { return Arith(doDIV, Num(1), Const(0)); }, Raises(30128)},
      {"1 + 2 + 3", [] { return Arith(doADD, Const(1), Const(2), Const(3)); }, Is(bftSignedInt32, "6")},
      {"1 + NULL", [] { return Arith(doADD, Const(1), Null(bftSignedInt32)); }, IsNull()},
      {"-5", [] { return Arith(doSUB, Const(5)); }, Is(bftSignedInt32, "-5")},
      {"2 * 3 * 4", [] { return Arith(doMUL, Const(2), Const(3), Const(4)); }, Is(bftSignedInt32, "24")},
      {"1e200 * 1e200", [] { return Arith(doMUL, Num(1e200), Num(1e200)); }, Raises(30139)},
      {"1e308 + 1e308", [] { return Arith(doADD, Num(1e308), Num(1e308)); }, Raises(30139)},
      {"ABS(-5)", [] { return Arith(doABS, Arith(doSUB, Const(5))); }, Is(bftSignedInt32, "5")},
      {"ABS(NULL)", [] { return Arith(doABS, Null(bftSignedInt32)); }, IsNull()},
      {"ABS(-2147483648)", [] { return Arith(doABS, Const(INT32_MIN)); }, Raises(30139)},
      {"ACOS(1)", [] { return Arith(doACOS, Const(1)); }, Is(bftDouble, "0")},
      {"ACOS(2)", [] { return Arith(doACOS, Const(2)); }, Raises(30135)},
      {"ASIN(1)", [] { return Arith(doASIN, Const(1)); }, Is(bftDouble, "1.5707963267949")},
      {"ATAN(0)", [] { return Arith(doATAN, Const(0)); }, Is(bftDouble, "0")},
      {"CEIL(2.1)", [] { return Arith(doCEIL, Num(2.1)); }, Is(bftSignedInt32, "3")},
      {"CEIL(1e10)", [] { return Arith(doCEIL, Num(1e10)); }, Raises(30139)},
      {"COS(0)", [] { return Arith(doCOS, Const(0)); }, Is(bftDouble, "1")},
      {"COS(NULL)", [] { return Arith(doCOS, Null(bftDouble)); }, Raises(30016)},
      {"EXP(0)", [] { return Arith(doEXP, Const(0)); }, Is(bftDouble, "1")},
      {"EXP(1000)", [] { return Arith(doEXP, Const(1000)); }, Raises(30139)},
      {"FLOOR(-2.1)", [] { return Arith(doFLOOR, Num(-2.1)); }, Is(bftSignedInt32, "-3")},
      {"LOG(1)", [] { return Arith(doLOG, Const(1)); }, Is(bftDouble, "0")},
      {"LOG(0)", [] { return Arith(doLOG, Const(0)); }, Raises(30135)},
      {"LOG(-1)", [] { return Arith(doLOG, Const(-1)); }, Raises(30135)},
      {"POWER(2, 10)", [] { return Arith(doPOWER, Const(2), Const(10)); }, Is(bftDouble, "1024")},
      {"POWER(-8, 0.5)", [] { return Arith(doPOWER, Const(-8), Num(0.5)); }, Raises(30135)},
      {"POWER(0, -1)", [] { return Arith(doPOWER, Const(0), Const(-1)); }, Raises(30135)},
      {"POWER(10, 400)", [] { return Arith(doPOWER, Const(10), Const(400)); }, Raises(30139)},
      {"POWER(2, NULL)", [] { return Arith(doPOWER, Const(2), Null(bftDouble)); }, Raises(30016)},
      {"RAND(1)", [] { return Arith(doRAND, Const(1)); }, Is(bftSignedInt32, "0")},
      {"SIGN(-3)", [] { return Arith(doSIGN, Const(-3)); }, Is(bftSignedInt32, "-1")},
      {"SIGN(0)", [] { return Arith(doSIGN, Num(0)); }, Is(bftSignedInt32, "0")},
      {"SIN(0)", [] { return Arith(doSIN, Const(0)); }, Is(bftDouble, "0")},
      {"SQR(3)", [] { return Arith(doSQR, Const(3)); }, Is(bftSignedInt32, "9")},
      {"SQRT(16)", [] { return Arith(doSQRT, Const(16)); }, Is(bftDouble, "4")},
      {"SQRT(-1)", [] { return Arith(doSQRT, Const(-1)); }, Raises(30135)},
  };
  // Each case builds its own tree, so no case sees state left by another.
  for (const FunctionCase& c : cases) ExpectOutcome(c);
}

TEST(ExprFunctionNodesTest, RoundFollowsItsRules) {
  // ROUND with one argument returns int32, and with digits it returns double. Ties without a mode
  // go to the even neighbour (2.5 → 2, 3.5 → 4), and SELECT as the mode gives the same 2. Negative
  // digits round left of the point (1234 → 1200). 1e300 and 1e30 come back unchanged as doubles
  // rather than overflowing. A NULL value or NULL digits raise 30016.
  const FunctionCase cases[] = {
      {"ROUND(2.5)", [] { return Arith(doROUND, Num(2.5)); }, Is(bftSignedInt32, "2")},
      {"ROUND(3.5)", [] { return Arith(doROUND, Num(3.5)); }, Is(bftSignedInt32, "4")},
      {"ROUND(2.345, 2)", [] { return Arith(doROUND, Num(2.345), Const(2)); }, Is(bftDouble, "2.34")},
      {"ROUND(2.345, 2, HALFUP)", [] { return Arith(doROUND, Num(2.345), Const(2), Word(rwHALFUP)); },
       Is(bftDouble, "2.35")},
      {"ROUND(-2.345, 2, HALFDOWN)",
       [] { return Arith(doROUND, Arith(doSUB, Num(2.345)), Const(2), Word(rwHALFDOWN)); }, Is(bftDouble, "-2.34")},
      {"ROUND(-2.345, 2, HALFPOS)",
       [] { return Arith(doROUND, Arith(doSUB, Num(2.345)), Const(2), Word(rwHALFPOS)); }, Is(bftDouble, "-2.34")},
      {"ROUND(-2.345, 2, HALFNEG)",
       [] { return Arith(doROUND, Arith(doSUB, Num(2.345)), Const(2), Word(rwHALFNEG)); }, Is(bftDouble, "-2.35")},
      {"ROUND(2.355, 2, HALFEVEN)", [] { return Arith(doROUND, Num(2.355), Const(2), Word(rwHALFEVEN)); },
       Is(bftDouble, "2.36")},
      {"ROUND(2.3, 2, RNDNEG)", [] { return Arith(doROUND, Num(2.3), Const(2), Word(rwRNDNEG)); },
       Is(bftDouble, "2.3")},
      {"ROUND(2.1, 0, RNDPOS)", [] { return Arith(doROUND, Num(2.1), Const(0), Word(rwRNDPOS)); },
       Is(bftDouble, "3")},
      {"ROUND(-2.31, 1, RNDDOWN)", [] { return Arith(doROUND, Num(-2.31), Const(1), Word(rwRNDDOWN)); },
       Is(bftDouble, "-2.3")},
      {"ROUND(-2.31, 1, RNDUP)", [] { return Arith(doROUND, Num(-2.31), Const(1), Word(rwRNDUP)); },
       Is(bftDouble, "-2.4")},
      {"ROUND(2.5, 0, SELECT)", [] { return Arith(doROUND, Num(2.5), Const(0), Word(rwSELECT)); },
       Is(bftDouble, "2")},
      {"ROUND(1234, -2)", [] { return Arith(doROUND, Const(1234), Const(-2)); }, Is(bftDouble, "1200")},
      {"ROUND(1e300, 2)", [] { return Arith(doROUND, Num(1e300), Const(2)); }, Is(bftDouble, "1E300")},
      {"ROUND(1e30)", [] { return Arith(doROUND, Num(1e30)); }, Is(bftDouble, "1E30")},
      {"ROUND(NULL)", [] { return Arith(doROUND, Null(bftDouble)); }, Raises(30016)},
      {"ROUND(1.5, NULL)", [] { return Arith(doROUND, Num(1.5), Null(bftSignedInt32)); }, Raises(30016)},
  };
  // Mode words reach the node only as integer constants built by Word.
  for (const FunctionCase& c : cases) ExpectOutcome(c);
}

TEST(ExprFunctionNodesTest, StringFunctions) {
  // CONCAT skips NULL operands instead of propagating them. UPPER of a number returns its text.
  // LENGTH and POS give 0 for NULL, and POS counts from 1 with 0 for no match. SUBSTRING from 0
  // for 2 gives "ab"; a start past the end or a negative count gives empty text. NULL text gives
  // NULL, while a NULL start raises 30016.
  const FunctionCase cases[] = {
      {"'ab' || NULL || 'c'", [] { return Str(doCONCAT, Const("ab"), Null(bftVarchar), Const("c")); },
       Is(bftVarchar, "abc")},
      {"NULL || 'c'", [] { return Str(doCONCAT, Null(bftSignedInt32), Const("c")); }, Is(bftVarchar, "c")},
      {"UPPER(5)", [] { return Str(doUPPER, Const(5)); }, Is(bftVarchar, "5")},
      {"UPPER('abC')", [] { return Str(doUPPER, Const("abC")); }, Is(bftVarchar, "ABC")},
      {"UPPER(NULL)", [] { return Str(doUPPER, Null(bftVarchar)); }, IsNull()},
      {"LOWER(wide)", [] { return Str(doLOWER, Const(WideValue(u"\u0628AB"))); }, Is(bftWideVarchar, "\u0628ab")},
      {"TRIM(' x ')", [] { return Str(doTRIM, Const(" x ")); }, Is(bftVarchar, "x")},
      {"LTRIM(' x ')", [] { return Str(doLTRIM, Const(" x ")); }, Is(bftVarchar, "x ")},
      {"RTRIM(' x ')", [] { return Str(doRTRIM, Const(" x ")); }, Is(bftVarchar, " x")},
      {"LENGTH(NULL)", [] { return Str(doLENGTH, Null(bftVarchar)); }, Is(bftSignedInt32, "0")},
      {"LENGTH(123)", [] { return Str(doLENGTH, Const(123)); }, Is(bftSignedInt32, "3")},
      {"POS('b', 'abc')", [] { return Str(doPOS, Const("b"), Const("abc")); }, Is(bftSignedInt32, "2")},
      {"POSITION('x' IN 'abc')", [] { return Str(doPOS, Const("x"), Const("abc")); }, Is(bftSignedInt32, "0")},
      {"POS(NULL, 'abc')", [] { return Str(doPOS, Null(bftVarchar), Const("abc")); }, Is(bftSignedInt32, "0")},
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", [] { return Str(doSUBSTRING, Const("abcdef"), Const(0), Const(2)); },
       Is(bftVarchar, "ab")},
      {"SUBSTRING('abcdef' FROM 5)", [] { return Str(doSUBSTRING, Const("abcdef"), Const(5)); },
       Is(bftVarchar, "ef")},
      {"SUBSTRING('abcdef' FROM 7)", [] { return Str(doSUBSTRING, Const("abcdef"), Const(7)); },
       Is(bftVarchar, "")},
      {"SUBSTRING('abcdef' FROM 2 FOR -1)",
       [] { return Str(doSUBSTRING, Const("abcdef"), Const(2), Arith(doSUB, Const(1))); }, Is(bftVarchar, "")},
      {"SUBSTRING(NULL FROM 1)", [] { return Str(doSUBSTRING, Null(bftVarchar), Const(1)); }, IsNull()},
      {"SUBSTRING('abc' FROM NULL)", [] { return Str(doSUBSTRING, Const("abc"), Null(bftSignedInt32)); },
       Raises(30016)},
  };
  for (const FunctionCase& c : cases) ExpectOutcome(c);
}

TEST(ExprFunctionNodesTest, CastCaseAndCoalesce) {
  // VARCHAR(3) truncates, and non-numeric text cast to INTEGER raises 30051. A simple CASE finds
  // 'a' equal to 'A' and NULL equal to NULL. A searched CASE skips a NULL condition, and a CASE
  // with no match and no ELSE gives NULL.
  const FunctionCase cases[] = {
      {"CAST('abcdef' AS VARCHAR(3))", [] { return Cast(Const("abcdef"), aftString, Const(3)); },
       Is(bftVarchar, "abc")},
      {"CAST('12' AS INTEGER)", [] { return Cast(Const("12"), aftInteger); }, Is(bftSignedInt32, "12")},
      {"CAST(12 AS VARCHAR)", [] { return Cast(Const(12), aftString); }, Is(bftVarchar, "12")},
      {"CAST(NULL AS INTEGER)", [] { return Cast(Null(), aftInteger); }, IsNull()},
      {"CAST('x' AS INTEGER)", [] { return Cast(Const("x"), aftInteger); }, Raises(30051)},
      {"CAST('x' AS VARCHAR(NULL))", [] { return Cast(Const("x"), aftString, Null(bftSignedInt32)); },
       Raises(30016)},
      {"CASE 'a' WHEN 'A' THEN 1 ELSE 2 END", [] { return SimpleCase(Const("a"), Pairs(Const("A"), Const(1)), Const(2)); },
       Is(bftSignedInt32, "1")},
      {"CASE NULL WHEN NULL THEN 1 END", [] { return SimpleCase(Null(), Pairs(Null(), Const(1))); },
       Is(bftSignedInt32, "1")},
      {"CASE 3 WHEN 4 THEN 1 END", [] { return SimpleCase(Const(3), Pairs(Const(4), Const(1))); }, IsNull()},
      {"CASE WHEN 1 > 2 THEN 1 END",
       [] { return SimpleCase(nullptr, Pairs(Cmp(doGT, Const(1), Const(2)), Const(1))); }, IsNull()},
      {"CASE WHEN 2 > 1 THEN 1 END",
       [] { return SimpleCase(nullptr, Pairs(Cmp(doGT, Const(2), Const(1)), Const(1))); }, Is(bftSignedInt32, "1")},
      {"CASE WHEN NULL THEN 1 ELSE 2 END", [] { return SimpleCase(nullptr, Pairs(Null(bftLogical), Const(1)), Const(2)); },
       Is(bftSignedInt32, "2")},
      {"COALESCE(NULL, NULL, 3, 4)", [] { return Coalesce(List(Null(), Null(), Const(3), Const(4))); },
       Is(bftSignedInt32, "3")},
      {"COALESCE(NULL)", [] { return Coalesce(List(Null())); }, IsNull()},
  };
  for (const FunctionCase& c : cases) ExpectOutcome(c);
}

TEST(ExprFunctionNodesTest, DateAndBlobFunctions) {
  // The lambdas capture this moment by value with [=]: 1 May 2010 at 13:45.
  const TDateTime moment = EncodeDateTime(2010, 5, 1, 13, 45, 0, 0);
  // A time-only mask yields bftTime and a date mask yields bftDate, shown with the default format
  // settings. An unknown AM/PM word raises 30129. HH12 turns hour 13 into 01 PM. EXTRACT returns
  // unsigned 16-bit integers, and MIMETOBIN returns a blob of the decoded bytes.
  const FunctionCase cases[] = {
      {"TODATE('12:30', 'HH24:NN')", [] { return ToDate(Const("12:30"), u"HH24:NN"); }, Is(bftTime, "12:30:00")},
      {"TODATE('2010-05-01', 'YYYY-MM-DD')", [] { return ToDate(Const("2010-05-01"), u"YYYY-MM-DD"); },
       Is(bftDate, "2010/05/01")},
      {"TODATE(NULL, 'YYYY')", [] { return ToDate(Null(bftVarchar), u"YYYY"); }, IsNull()},
      {"TODATE('01:30 XM', 'HH:NN AMPM')", [] { return ToDate(Const("01:30 XM"), u"HH:NN AMPM"); }, Raises(30129)},
      {"TOSTRING(d, 'DD MON YYYY HH12 AMPM')",
       [=] { return ToString(DateTimeConst(moment), u"DD MON YYYY HH12 AMPM"); }, Is(bftVarchar, "01 May 2010 01 PM")},
      {"TOSTRING(NULL, 'YYYY')", [] { return ToString(Null(bftDateTime), u"YYYY"); }, IsNull()},
      {"EXTRACT(HOUR FROM d)", [=] { return Extract(dtefHour, DateTimeConst(moment)); },
       Is(bftUnsignedInt16, "13")},
      {"EXTRACT(YEAR FROM d)", [=] { return Extract(dtefYear, DateTimeConst(moment)); },
       Is(bftUnsignedInt16, "2010")},
      {"EXTRACT(MONTH FROM NULL)", [] { return Extract(dtefMonth, Null(bftDate)); }, IsNull()},
      {"MIMETOBIN('QUI=')", [] { return std::make_unique<TZIXExprNodeBlob>(doMIMETOBIN, Const("QUI=")); },
       Is(bftBlob, "AB")},
  };
  for (const FunctionCase& c : cases) ExpectOutcome(c);
}

TEST(ExprFunctionNodesTest, CurrentDateAndTimeFunctions) {
  // before and after bracket the calls. The 1e-8 day margin absorbs rounding, and today may match
  // either day if the test crosses midnight.
  TDateTime before = CurrentDateTime();
  TZIXExprNodeDateFunction sysdate(doSYSDATE), today(doCURRENT_DATE), now(doCURRENT_TIME);
  TDateTime stamp = sysdate.GetDataValue().AsTDateTime();
  EXPECT_EQ(today.GetDataValue().DataType(), bftDate);
  EXPECT_EQ(now.GetDataValue().DataType(), bftTime);
  TDateTime after = CurrentDateTime();
  EXPECT_EQ(sysdate.Value.DataType(), bftDateTime);
  EXPECT_TRUE(stamp >= before - 1e-8 && stamp <= after + 1e-8);
  EXPECT_TRUE(today.Value.AsTDate() == std::trunc(before) || today.Value.AsTDate() == std::trunc(after));
  EXPECT_EQ(sysdate.GetDataType(), aftDateTime);
  EXPECT_EQ(today.GetDataType(), aftDate);
  EXPECT_EQ(now.GetDataType(), aftTime);
  // A non-date operator raises 30130 when evaluated and 30287 when asked for its type.
  TZIXExprNodeDateFunction wrong(doADD);
  EXPECT_EQ(NativeErrorOf([&] { wrong.GetDataValue(); }), 30130);
  EXPECT_EQ(NativeErrorOf([&] { wrong.GetDataType(); }), 30287);
}

// Holds the type and size a node declares without being evaluated.
struct DeclaredCase {
  std::string Text;
  std::function<NodePtr()> Build;
  TZIXAdvancedFieldType Type;
  int32_t Size;
};

TEST(ExprFunctionNodesTest, DeclaredTypesAndSizes) {
  // UPPER(5) declares integer although its value is varchar. Text sizes follow the operand: UPPER
  // and SUBSTRING of 'abc' give 3, and concatenation adds sizes, counting an integer as 11 (2 +
  // 11). SUBSTRING of NULL text gives its count, or 4096 without one.
  const DeclaredCase cases[] = {
      {"ABS(int)", [] { return Arith(doABS, Const(1)); }, aftInteger, 0},
      {"COS(x)", [] { return Arith(doCOS, Const(1)); }, aftDouble, 0},
      {"CEIL(x)", [] { return Arith(doCEIL, Num(1)); }, aftInteger, 0},
      {"ROUND(x)", [] { return Arith(doROUND, Num(1)); }, aftInteger, 0},
      {"ROUND(x, 1)", [] { return Arith(doROUND, Num(1), Const(1)); }, aftDouble, 0},
      {"1 + 2.5", [] { return Arith(doADD, Const(1), Num(2.5)); }, aftDouble, 0},
      {"UPPER(5)", [] { return Str(doUPPER, Const(5)); }, aftInteger, 0},
      {"UPPER('abc')", [] { return Str(doUPPER, Const("abc")); }, aftString, 3},
      {"LENGTH('abc')", [] { return Str(doLENGTH, Const("abc")); }, aftInteger, 0},
      {"SUBSTRING('abc' FROM 1)", [] { return Str(doSUBSTRING, Const("abc"), Const(1)); }, aftString, 3},
      {"SUBSTRING(NULL-text FROM 1 FOR 7)",
       [] { return Str(doSUBSTRING, Null(bftVarchar), Const(1), Const(7)); }, aftString, 7},
      {"SUBSTRING(NULL-text FROM 1)", [] { return Str(doSUBSTRING, Null(bftVarchar), Const(1)); }, aftString, 4096},
      {"'ab' || 'cde'", [] { return Str(doCONCAT, Const("ab"), Const("cde")); }, aftString, 5},
      {"'ab' || 5", [] { return Str(doCONCAT, Const("ab"), Const(5)); }, aftString, 2 + 11},
      {"CAST(12 AS VARCHAR)", [] { return Cast(Const(12), aftString); }, aftString, 11},
      {"CAST(x AS VARCHAR(20))", [] { return Cast(Const(12), aftString, Const(20)); }, aftString, 20},
      // Past the size of a text cast without one, no wider than the
      // operand's text can be.
      {"CAST(x AS VARCHAR(100000000))", [] { return Cast(Const(12), aftString, Const(100000000)); }, aftString, 11},
      {"CAST('abc' AS VARCHAR(5000))", [] { return Cast(Const("abc"), aftString, Const(5000)); }, aftString, 3},
      {"CAST(NULL AS VARCHAR(5000))", [] { return Cast(Null(), aftString, Const(5000)); }, aftString, 5000},
      {"CAST(x AS INTEGER)", [] { return Cast(Const("1"), aftInteger); }, aftInteger, 0},
      {"COALESCE(1, 2.5)", [] { return Coalesce(List(Const(1), Num(2.5))); }, aftDouble, 0},
      {"TODATE(t, 'HH24:NN')", [] { return ToDate(Const("1"), u"HH24:NN"); }, aftTime, 0},
      {"TOSTRING(d, 'DD MONTH YYYY')", [] { return ToString(Null(bftDate), u"DD MONTH YYYY"); }, aftString, 17},
      {"EXTRACT(DAY FROM d)", [] { return Extract(dtefDay, Null(bftDate)); }, aftWord, 0},
      {"MIMETOBIN('')", [] { return std::make_unique<TZIXExprNodeBlob>(doMIMETOBIN, Const("")); }, aftString, 0},
  };
  // Only GetDataType and GetDataSize are called, so no case evaluates its tree. A requested cast
  // length above the operand's text is cut to it: 100000000 → 11 and 5000 → 3. A NULL operand
  // keeps the requested 5000.
  for (const DeclaredCase& c : cases) {
    NodePtr node = c.Build();
    EXPECT_EQ(node->GetDataType(), c.Type) << c.Text;
    EXPECT_EQ(node->GetDataSize(), c.Size) << c.Text;
  }
  // A text cast of NULL without a length has no size and raises 30466. Wrong operators raise 30121
  // in arithmetic nodes and 30131 in string nodes.
  EXPECT_EQ(NativeErrorOf([] { Cast(Null(), aftString)->GetDataSize(); }), 30466);
  EXPECT_EQ(NativeErrorOf([] { Arith(doSYSDATE, Const(1))->GetDataValue(); }), 30121);
  EXPECT_EQ(NativeErrorOf([] { Str(doSYSDATE, Const(1))->GetDataValue(); }), 30131);
}

// Asking a CASE (or a concatenation) for its size wraps each branch of
// another type in a cast to the node's type, once.
TEST(ExprFunctionNodesTest, DeclaredSizeCastsTheBranchesOnce) {
  // A string THEN with an integer ELSE makes the CASE declare aftString of size 11, the integer's
  // text width.
  NodePtr node = SimpleCase(nullptr, Pairs(Bool(true), Const("abc")), Const(5));
  auto& caseNode = static_cast<TZIXExprNodeCase&>(*node);
  ASSERT_EQ(caseNode.GetDataType(), aftString);
  EXPECT_EQ(caseNode.GetDataSize(), 11);
  // After GetDataSize, the ELSE is a cast node and is also child 2. The THEN, already text, is not
  // wrapped.
  TZIXExprNode* elseNode = caseNode.FElseResultExpression;
  ASSERT_NE(dynamic_cast<TZIXExprNodeCast*>(elseNode), nullptr);
  EXPECT_EQ(&caseNode.Child(2), elseNode);
  EXPECT_EQ(dynamic_cast<TZIXExprNodeCast*>(caseNode.FResultExpressions[0]), nullptr);
  // A second size query keeps the same ELSE and three children, so the wrapping happens only once.
  EXPECT_EQ(caseNode.GetDataSize(), 11);
  EXPECT_EQ(caseNode.FElseResultExpression, elseNode);
  EXPECT_EQ(caseNode.ChildCount(), 3);
  // The condition is true, so evaluation returns the THEN text "abc".
  TZIXVariant& value = caseNode.GetDataValue();
  EXPECT_EQ(value.DataType(), bftVarchar);
  EXPECT_EQ(value.AsAnsiString(), "abc");

  NodePtr concat = Str(doCONCAT, Const("ab"), Const(5));
  // Asking for the size wraps the integer operand, child 1, in a cast. The value is still "ab5".
  concat->GetDataSize();
  EXPECT_NE(dynamic_cast<TZIXExprNodeCast*>(&concat->Child(1)), nullptr);
  EXPECT_EQ(concat->GetDataValue().AsAnsiString(), "ab5");
}

// A table that answers LASTAUTOINC: one auto-increment column.
class TFakeAutoIncTable : public TZIXAutoIncTable {
 public:
  // Compares the upper-cased name, so "id" and "ID" both are aftAutoInc. LastAutoincValue always
  // returns 42.
  TZIXAdvancedFieldType FieldType(const std::string& columnName) override {
    return AnsiUpper(columnName) == "ID" ? aftAutoInc : aftUnknown;
  }
  int64_t LastAutoincValue(const std::string&) override { return 42; }
};

struct OpenedTable {
  std::string Session, Database, Table;
  bool InMemory = false;
};

TEST(ExprFunctionNodesTest, LastAutoIncReadsTheTablesLastValue) {
  OpenedTable opened;
  // The previous opener is kept and restored at the end so later tests see it again.
  TZIXAutoIncTableOpener previous = SetAutoIncTableOpener(
      [&](const std::string& session, const std::string& database, const std::string& table, bool inMemory) {
        opened = {session, database, table, inMemory};
        return std::make_unique<TFakeAutoIncTable>();
      });
  // The table opens in the constructor, which is why the opener's arguments can be checked before
  // any evaluation.
  TZIXExprNodeSystem node(doLASTAUTOINC, "S1", "DB", "People", "id", true);
  EXPECT_EQ(opened.Session, "S1");
  EXPECT_EQ(opened.Database, "DB");
  EXPECT_EQ(opened.Table, "People");
  EXPECT_TRUE(opened.InMemory);
  EXPECT_EQ(node.GetDataType(), aftAutoInc);
  EXPECT_EQ(node.GetDataSize(), 0);
  TZIXVariant& value = node.GetDataValue();
  // The value is a signed 32-bit integer although the node declares aftAutoInc.
  EXPECT_EQ(value.DataType(), bftSignedInt32);
  EXPECT_EQ(value.AsInteger(), 42);
  // A column that is not auto-increment raises 30337 from the constructor. With no opener set, the
  // constructor raises 30336.
  EXPECT_EQ(NativeErrorOf([] { TZIXExprNodeSystem(doLASTAUTOINC, "", "", "People", "Name", false); }), 30337);
  SetAutoIncTableOpener(nullptr);
  EXPECT_EQ(NativeErrorOf([] { TZIXExprNodeSystem(doLASTAUTOINC, "", "", "People", "id", false); }), 30336);
  SetAutoIncTableOpener(previous);
}

TEST(ExprFunctionNodesTest, RowNumCountsItsEvaluations) {
  // Each GetDataValue adds one to a counter that starts at 1, so the third call here returns 3.
  TZIXExprNodeSystem rowNum(doROWNUM, "", "", "", "", false);
  EXPECT_EQ(rowNum.GetDataValue().AsInteger(), 1);
  EXPECT_EQ(rowNum.GetDataValue().AsInteger(), 2);
  EXPECT_EQ(rowNum.GetDataValue().DataType(), bftSignedInt32);
  EXPECT_EQ(rowNum.GetDataType(), aftInteger);
  // With the counter at INT32_MAX, the next increment raises 30139.
  rowNum.FRowNumValue = INT32_MAX;
  EXPECT_EQ(NativeErrorOf([&] { rowNum.GetDataValue(); }), 30139);
  // Any other operator raises 30338 when evaluated, but its type is simply aftUnknown.
  TZIXExprNodeSystem other(doADD, "", "", "", "", false);
  EXPECT_EQ(NativeErrorOf([&] { other.GetDataValue(); }), 30338);
  EXPECT_EQ(other.GetDataType(), aftUnknown);
}

// Without a count, SUBSTRING runs to the text's end and evaluates its text
// once: nested calls must not double the work at every level. ROWNUM counts
// the evaluations under a chain of them.
TEST(ExprFunctionNodesTest, SubstringWithoutCountEvaluatesItsTextOnce) {
  // Five SUBSTRING(x FROM 1) levels wrap one ROWNUM. If every level evaluated its text twice, one
  // outer call would run ROWNUM 2^5 = 32 times.
  constexpr int32_t Levels = 5;
  auto rowNum = std::make_unique<TZIXExprNodeSystem>(doROWNUM, "", "", "", "", false);
  // The raw pointer is taken before ownership moves into the chain. It stays valid while node
  // holds the chain.
  TZIXExprNodeSystem* counter = rowNum.get();
  NodePtr node = std::move(rowNum);
  for (int32_t level = 0; level < Levels; ++level) node = Str(doSUBSTRING, std::move(node), Const(1));
  EXPECT_EQ(node->GetDataValue().AsAnsiString(), "1");
  // The outer result "1" and the counter's own next value 2 together show ROWNUM ran once. The
  // following outer call then gives "3".
  EXPECT_EQ(counter->GetDataValue().AsInteger(), 2) << "the text was evaluated more than once";
  EXPECT_EQ(node->GetDataValue().AsAnsiString(), "3");
}

}  // namespace
