// The expression grammar: the tree each text gives, or the error it raises
// with the token and its position.
#include <gtest/gtest.h>

#include "tests/engine/expr/ExprParseTestSupport.h"

namespace {

// One grammar case: the input text and the tree ConditionShape prints for it, each operator
// followed by its children in parentheses.
struct TShapeCase {
  const char* Text;
  const char* Shape;
};

// IS TRUE and IS NOT FALSE reduce to the bare operand, and the negated forms to NOT. A LIKE
// pattern whose only wildcard is one trailing % becomes = or <> against the prefix, while any
// other wildcard, or an ESCAPE, keeps LIKE. A date minus a value prints as + of the negation.
const TShapeCase ConditionShapes[] = {
    // OR nests to the left, AND is n-ary, NOT binds tighter than AND.
    {"a = 1 OR b = 2 OR c = 3", "OR(OR(=(a, 1), =(b, 2)), =(c, 3))"},
    {"a = 1 AND b = 2 AND c = 3", "AND(=(a, 1), =(b, 2), =(c, 3))"},
    {"a = 1 OR b = 2 AND c = 3", "OR(=(a, 1), AND(=(b, 2), =(c, 3)))"},
    {"NOT a = 1 AND b = 2", "AND(NOT(=(a, 1)), =(b, 2))"},
    {"(a = 1 OR b = 2) AND c = 3", "AND(OR(=(a, 1), =(b, 2)), =(c, 3))"},
    {"((a = 1))", "=(a, 1)"},
    // A date difference in parentheses opening a group of conditions.
    {"((CURRENT_DATE - d) = 0 AND b = 2)", "AND(=(+(CURRENT_DATE(), -(d)), 0), =(b, 2))"},
    {"((SYSDATE - d) > 1) OR b = 2", "OR(>(+(SYSDATE(), -(d)), 1), =(b, 2))"},
    // Comparisons.
    {"a <> 1", "<>(a, 1)"},
    {"a < 1", "<(a, 1)"},
    {"a > 1", ">(a, 1)"},
    {"a <= 1", "<=(a, 1)"},
    {"a >= 1", ">=(a, 1)"},
    {"1 = a", "=(1, a)"},
    {"a = b", "=(a, b)"},
    {"(a) = 1", "=(a, 1)"},
    // IS [NOT] TRUE, FALSE, UNKNOWN.
    {"x IS TRUE", "x"},
    {"x IS NOT TRUE", "NOT(x)"},
    {"x IS FALSE", "NOT(x)"},
    {"x IS NOT FALSE", "x"},
    {"x IS UNKNOWN", "IS NULL(x)"},
    {"x IS NOT UNKNOWN", "IS NOT NULL(x)"},
    {"(a = 1) IS FALSE", "NOT(=(a, 1))"},
    // The empty text is a NULL text: = '' and <> '' test for NULL.
    {"Name = ''", "IS NULL(Name)"},
    {"Name <> ''", "IS NOT NULL(Name)"},
    {"'' = Name", "IS NULL(Name)"},
    {"Name > ''", ">(Name, NULL)"},
    {"Age = NULL", "=(Age, NULL)"},
    // Predicates.
    {"x IS NULL", "IS NULL(x)"},
    {"x IS NOT NULL", "IS NOT NULL(x)"},
    {"x BETWEEN 1 AND 5", "BETWEEN(x, 1, 5)"},
    {"x NOT BETWEEN 1 AND 5 AND y = 2", "AND(NOT BETWEEN(x, 1, 5), =(y, 2))"},
    {"x IN (1, 2, 3)", "IN(x, 1, 2, 3)"},
    {"x IN (1 2 3)", "IN(x, 1, 2, 3)"},
    {"x NOT IN ('a')", "NOT IN(x, 'a')"},
    {"A.Day in(0,5)", "IN(A.Day, 0, 5)"},
    {"Name LIKE 'Ab%'", "=(Name, 'Ab')"},
    {"Name NOT LIKE 'Ab%'", "<>(Name, 'Ab')"},
    {"Name LIKE 'A%b'", "LIKE(Name, 'A%b')"},
    {"Name LIKE '%b%'", "LIKE(Name, '%b%')"},
    {"Name LIKE 'A_%'", "LIKE(Name, 'A_%')"},
    {"Name NOT LIKE 'A!%%' ESCAPE '!'", "NOT LIKE(Name, 'A!%%')"},
    {"TRUE", "TRUE"},
    {"FALSE OR flag", "OR(FALSE, flag)"},
    {"flag", "flag"},
    // Column references: after "alias." any word is the column.
    {"t.Name = 1", "=(t.Name, 1)"},
    {"t.Date = 1", "=(t.Date, 1)"},
    {"[Two Words] = 1", "=(Two Words, 1)"},
    // Letter case, line breaks and a parenthesis directly before a word.
    {"(E.Day = 5\r\n)And (E.Month = 7\r\n)and E.CType = 's'", "AND(=(E.Day, 5), =(E.Month, 7), =(E.CType, 's'))"},
    {"a = 1\rAND b = 2\ror c = 3", "OR(AND(=(a, 1), =(b, 2)), =(c, 3))"},
};

// Each mismatch reports its text, so one failing case does not hide the rest.
TEST(ExprGrammar, ConditionsGiveTheirTrees) {
  for (const TShapeCase& testCase : ConditionShapes)
    EXPECT_EQ(ConditionShape(testCase.Text), testCase.Shape) << testCase.Text;
}

// A malformed text, the code it must raise, and two fragments its message must contain; an empty
// fragment is found in any message, so it checks nothing.
struct TErrorCase {
  const char* Text;
  int32_t Code;
  const char* Where;  // "line L, column C" and the token named
  const char* Token;
};

// At the end of the text the token printed is '' and the column is that of the last token: 'OR'
// starts at column 7 of "a = 1 OR". A number after DATE, TIME or TIMESTAMP is quoted with double
// quotes. A name followed by a parenthesis, even a qualified one, is refused at its first token.
const TErrorCase ConditionErrors[] = {
    // At the end of the text the position is that of the last token.
    {"a = 1 OR", 30070, "line 1, column 7", "''"},
    {"(a = 1 OR )", 30070, "line 1, column 11", "')'"},
    {"a = 1 AND", 30069, "line 1, column 7", "''"},
    {"a = 1 AND OR b = 2", 30069, "line 1, column 11", "'OR'"},
    {"x IS MAYBE", 30067, "line 1, column 6", "'MAYBE'"},
    {"= 1", 30066, "line 1, column 1", "'='"},
    {"Day = 1", 30066, "line 1, column 1", "'Day'"},
    {"E.Day(1) = 2", 30066, "line 1, column 1", "'E'"},
    {"Name LIKE 'a' ESCAPE '!!'", 20294, "line 1, column 22", ""},
    {"Name LIKE 'a' ESCAPE", 20294, "", ""},
    {"d = DATE 'tomorrow'", 20284, "line 1, column 10", "'tomorrow'"},
    {"d = DATE 5", 20283, "line 1, column 10", "\"5\""},
    {"d = TIME '25:99:00'", 20286, "line 1, column 10", "'25:99:00'"},
    {"d = TIME 5", 20285, "line 1, column 10", "\"5\""},
    {"d = TIMESTAMP 'now'", 20288, "line 1, column 15", "'now'"},
    {"d = TIMESTAMP 5", 20287, "line 1, column 15", "\"5\""},
    // A parenthesised condition that is not closed right after it.
    {"(a = 1 b)", 30065, "line 1, column 8", "'b'"},
    {"(a = 1 OR b = 2\n c)", 30065, "line 2, column 2", "'c'"},
};

// The parse must fail; then the code, the position and the token are each checked in the message,
// and the message is printed whenever one of them differs.
void ExpectConditionError(const TErrorCase& testCase) {
  TParseError error = ParseErrorOf([&] { ConditionShape(testCase.Text); });
  EXPECT_EQ(error.Code, testCase.Code) << testCase.Text << ": " << error.Message;
  EXPECT_NE(error.Message.find(testCase.Where), std::string::npos) << testCase.Text << ": " << error.Message;
  EXPECT_NE(error.Message.find(testCase.Token), std::string::npos) << testCase.Text << ": " << error.Message;
}

TEST(ExprGrammar, MalformedConditionsRaiseWithTheTokenAndItsPosition) {
  for (const TErrorCase& testCase : ConditionErrors) ExpectConditionError(testCase);
}

// Blank and empty texts raise a different code at each entry point: boolean, value and
// row-subquery parsing.
TEST(ExprGrammar, TheEndOfTheTextIsNoCondition) {
  TParsedText blank(u"   ");
  EXPECT_EQ(NativeErrorOf([&] { blank.Expression.ParseForBooleanExpression(nullptr, &blank.Lexer); }), 30118);
  TParsedText empty(u"");
  EXPECT_EQ(NativeErrorOf([&] { empty.Expression.ParseForValueExpression(nullptr, &empty.Lexer); }), 30136);
  EXPECT_EQ(NativeErrorOf([&] { empty.Expression.ParseForRowSubqueryExpression(nullptr, &empty.Lexer); }), 30497);
}

TEST(ExprGrammar, AConditionLeavesTheLexerOnTheTokenAfterIt) {
  // The statement parser reads on from there (ORDER BY, GROUP BY, ...).
  TParsedText parsed(u"a = 1 AND b = 2 ORDER BY a");
  parsed.Expression.ParseForBooleanExpression(nullptr, &parsed.Lexer);
  // Counting tokens from 0 (a, =, 1, AND, b, =, 2), index 7 is ORDER, so the condition stops on
  // the first token that is not part of it.
  EXPECT_EQ(parsed.StoppedAt(), 7);
  EXPECT_EQ(TreeShape(parsed.Expression.Root()), "AND(=(a, 1), =(b, 2))");
}

TEST(ExprGrammar, AFailedParseLeavesNoTree) {
  TParsedText parsed(u"a = 1 OR");
  // A root planted before the parse must be gone once the parse fails, so a failure leaves no
  // stale tree behind.
  parsed.Expression.FRootExprNode = Const(1);
  EXPECT_EQ(NativeErrorOf([&] { parsed.Expression.ParseForBooleanExpression(nullptr, &parsed.Lexer); }), 30070);
  EXPECT_EQ(parsed.Expression.Root(), nullptr);
}

// The constant of the right side of a comparison.
const TZIXVariant& RightValue(TParsedText& parsed) {
  // Parses the whole text as a condition and returns its second child's constant; the reference
  // lives only as long as parsed.
  parsed.Expression.ParseForBooleanExpression(nullptr, &parsed.Lexer);
  return parsed.Expression.Root()->Child(1).Value;
}

// 2147483646 is the largest literal kept at 32 bits, and 2147483647 itself already becomes 64-bit.
// A NULL constant is typed as a 32-bit integer.
TEST(ExprGrammar, LiteralsTakeTheirTypes) {
  struct {
    const char* Text;
    TZIXBaseFieldType Type;
  } const cases[] = {
      {"a = 2147483646", bftSignedInt32}, {"a = 2147483647", bftSignedInt64}, {"a = 9000000000", bftSignedInt64},
      {"a = 1.5", bftDouble},             {"a = 1e3", bftDouble},             {"a = 'abc'", bftVarchar},
      {"a = DATE '2024-03-01'", bftDate}, {"a = TIME '10:20:30'", bftTime},   {"a = NULL", bftSignedInt32},
      {"a = TRUE", bftLogical},
  };
  for (const auto& testCase : cases) {
    TParsedText parsed(AnsiToWide(testCase.Text));
    EXPECT_EQ(RightValue(parsed).DataType(), testCase.Type) << testCase.Text;
  }
  TParsedText timestamp(u"a = TIMESTAMP '2024-03-01 10:20:30'");
  const TZIXVariant& moment = RightValue(timestamp);
  EXPECT_EQ(moment.DataType(), bftDateTime);
  // 10:20:30 is (10*60+20)*60+30 = 37230 seconds, so the time part holds 37230000 milliseconds;
  // the date part must equal that of the plain DATE literal.
  EXPECT_EQ(moment.AsZIXDateTime().Time, ((10 * 60 + 20) * 60 + 30) * 1000);
  TParsedText day(u"a = DATE '2024-03-01'");
  EXPECT_EQ(moment.AsZIXDateTime().Date, RightValue(day).AsZIXDate());
}

// An integer literal is read as a 64-bit integer and narrowed to 32 bits
// below 2147483647; a text literal is read wide and reduced to 8 bits when
// the code page holds all of it. The parsed constant is that value, of
// that type and size, however short the text.
TEST(ExprGrammar, LiteralsHoldWhatReadingTheirTextGives) {
  // Leading zeros vanish in reading, so "007" gives 7 and "0000000001" gives 1, both at 32 bits,
  // while 2147483647 and 9000000000 stay 64-bit. Type, size and value must all match.
  const char16_t* const integers[] = {u"0", u"7", u"007", u"42", u"123456789", u"999999999", u"0000000001",
                                      u"1000000000", u"2147483646", u"2147483647", u"9000000000"};
  for (const char16_t* text : integers) {
    TZIXVariant expected;
    expected.Clear(bftSignedInt64);
    expected.SetAsWideString(text);
    if (expected.AsInt64() < 2147483647) expected.Cast(bftSignedInt32);
    TParsedText parsed(u"a = " + std::u16string(text));
    const TZIXVariant& value = RightValue(parsed);
    EXPECT_EQ(value.DataType(), expected.DataType()) << WideToUtf8(text);
    EXPECT_EQ(value.DataSize(), expected.DataSize()) << WideToUtf8(text);
    EXPECT_EQ(value.AsInt64(), expected.AsInt64()) << WideToUtf8(text);
  }
  // The texts range from plain ASCII to letters outside many code pages, so the comparison covers
  // both results TryToReduceWideStringToAnsiString can give: narrowed or left wide.
  const char16_t* const texts[] = {u"s", u"abc", u"A b~", u"\u007F", u"x\u00E9", u"\u062D\u0630", u"\u03A9z"};
  for (const char16_t* text : texts) {
    TZIXVariant expected;
    expected.SetAsWideString(text);
    expected.TryToReduceWideStringToAnsiString();
    TParsedText parsed(u"a = '" + std::u16string(text) + u"'");
    const TZIXVariant& value = RightValue(parsed);
    EXPECT_EQ(value.DataType(), expected.DataType()) << WideToUtf8(text);
    EXPECT_EQ(value.DataSize(), expected.DataSize()) << WideToUtf8(text);
    EXPECT_EQ(value.AsWideString(), expected.AsWideString()) << WideToUtf8(text);
  }
}

// Under the code page in use, the four letters of persian narrow to bftVarchar with nothing lost,
// while the letter in greek does not and stays wide. A doubled quote inside a literal reads as one
// quote.
TEST(ExprGrammar, TextLiteralsStayWideOnlyWhenTheCodePageLacksACharacter) {
  TParsedText persian(u"a = '\u062D\u0630\u0641\u064A'");
  const TZIXVariant& narrow = RightValue(persian);
  EXPECT_EQ(narrow.DataType(), bftVarchar);
  EXPECT_EQ(narrow.AsWideString(), u"\u062D\u0630\u0641\u064A");
  TParsedText greek(u"a = '\u03A9'");
  EXPECT_EQ(RightValue(greek).DataType(), bftWideVarchar);
  TParsedText quote(u"a = 'it''s'");
  EXPECT_EQ(RightValue(quote).AsAnsiString(), "it's");
}

// The comparison a condition gives.
const TZIXExprNodeComparison& ComparisonOf(TParsedText& parsed) {
  // A reference dynamic_cast throws std::bad_cast when the root is no comparison, which fails the
  // test.
  parsed.Expression.ParseForBooleanExpression(nullptr, &parsed.Lexer);
  return dynamic_cast<const TZIXExprNodeComparison&>(*parsed.Expression.Root());
}

// The side the NULL stands on matters: Age = NULL and 'x' = NULL are two-valued, but NULL = 5 is
// three-valued. Any comparison of two non-text operands, such as Age = 5 or Age = Height, is
// three-valued.
TEST(ExprGrammar, AFieldComparedWithATextDateOrNullConstantIsTwoValued) {
  struct {
    const char* Text;
    bool ThreeValued;
  } const cases[] = {
      {"Name = 'x'", false}, {"'x' < Name", false},         {"d = DATE '2024-01-01'", false},
      {"Age = NULL", false}, {"Age = 5", true},             {"Age = Height", true},
      {"5 = 6", true},       {"'x' = NULL", false},         {"NULL = 'x'", false},
      {"NULL = 5", true},    {"Name LIKE 'Ab%'", false},
  };
  for (const auto& testCase : cases) {
    TParsedText parsed(AnsiToWide(testCase.Text));
    EXPECT_EQ(ComparisonOf(parsed).F3ValueLogic, testCase.ThreeValued) << testCase.Text;
  }
}

// FPartialKey must be set before parsing. With it, a trailing * is stripped from the text and the
// comparison is marked partial ('Ab*' becomes 'Ab'); without it the star stays. A LIKE with a
// trailing % is marked partial either way.
TEST(ExprGrammar, PartialKeysStripTheStarOnlyWhenAsked) {
  for (bool partialKey : {false, true}) {
    TParsedText parsed(u"Name = 'Ab*'");
    parsed.Expression.FPartialKey = partialKey;
    const TZIXExprNodeComparison& comparison = ComparisonOf(parsed);
    EXPECT_EQ(comparison.FPartialKey, partialKey);
    EXPECT_EQ(comparison.Child(1).Value.AsAnsiString(), partialKey ? "Ab" : "Ab*");
  }
  TParsedText like(u"Name LIKE 'Ab%'");
  EXPECT_TRUE(ComparisonOf(like).FPartialKey);
}

// Both child comparisons copy the expression's FCaseInsensitive, while the AND node above them
// reports true in either setting.
TEST(ExprGrammar, ComparisonsAndLikeTakeTheCaseSettingOfTheExpression) {
  for (bool caseInsensitive : {false, true}) {
    TParsedText parsed(u"Name = 'x' AND Name LIKE '%x%'");
    parsed.Expression.FCaseInsensitive = caseInsensitive;
    parsed.Expression.ParseForBooleanExpression(nullptr, &parsed.Lexer);
    EXPECT_EQ(parsed.Expression.Root()->Child(0).FCaseInsensitive, caseInsensitive);
    EXPECT_EQ(parsed.Expression.Root()->Child(1).FCaseInsensitive, caseInsensitive);
    EXPECT_TRUE(parsed.Expression.Root()->FCaseInsensitive);
  }
}

// The escape character is kept on the LIKE node, though the printed tree never shows it.
TEST(ExprGrammar, LikeKeepsItsEscapeCharacter) {
  TParsedText parsed(u"Name LIKE '5!%%' ESCAPE '!'");
  parsed.Expression.ParseForBooleanExpression(nullptr, &parsed.Lexer);
  auto& like = dynamic_cast<TZIXExprNodeBoolean&>(*parsed.Expression.Root());
  EXPECT_EQ(like.Operator, doLIKE);
  EXPECT_EQ(like.EscapeStr, "!");
}

// An operator character inside quotes is read as text, not as an operator.
TEST(ExprGrammar, QuotedOperatorsAreTexts) {
  EXPECT_EQ(ConditionShape("Tel1 = '-'"), "=(Tel1, '-')");
  EXPECT_EQ(ConditionShape("Tel1 = '='"), "=(Tel1, '=')");
}

// Each subquery prints as SUBQUERY and SOME prints as ANY; doubled parentheses around a query are
// accepted.
const TShapeCase SubqueryShapes[] = {
    {"x IN (SELECT y FROM t)", "IN(x, SUBQUERY)"},
    {"x NOT IN (SELECT y FROM t WHERE (z = 1))", "NOT IN(x, SUBQUERY)"},
    {"EXISTS (SELECT y FROM t)", "EXISTS(SUBQUERY)"},
    {"EXISTS ((SELECT y FROM t))", "EXISTS(SUBQUERY)"},
    {"x = (SELECT y FROM t)", "=(x, SUBQUERY)"},
    {"x > ALL (SELECT y FROM t)", "> ALL(x, SUBQUERY)"},
    {"x = ANY (SELECT y FROM t)", "= ANY(x, SUBQUERY)"},
    {"x < SOME (SELECT y FROM t)", "< ANY(x, SUBQUERY)"},
    {"((SELECT y FROM t)) = x", "=(SUBQUERY, x)"},
    // A comparison is quantified only by the word right after its
    // operator; operands of every form, before and after plain ones.
    {"x = 1 AND y > ALL (SELECT z FROM t)", "AND(=(x, 1), > ALL(y, SUBQUERY))"},
    {"t.x <> SOME (SELECT z FROM t) OR t.x = 2", "OR(<> ANY(t.x, SUBQUERY), =(t.x, 2))"},
    {"'a' <= ANY (SELECT z FROM t)", "<= ANY('a', SUBQUERY)"},
    {"5 >= ALL ((SELECT z FROM t))", ">= ALL(5, SUBQUERY)"},
    {"(x) < any (SELECT z FROM t)", "< ANY(x, SUBQUERY)"},
    {"x + 1 = ALL (SELECT z FROM t)", "= ALL(+(x, 1), SUBQUERY)"},
    {"(a = 1 AND b >= SOME (SELECT z FROM t)) OR c = 'q'", "OR(AND(=(a, 1), >= ANY(b, SUBQUERY)), =(c, 'q'))"},
    {"x = (SELECT z FROM t) AND y = 3", "AND(=(x, SUBQUERY), =(y, 3))"},
};

// A quantifier without its subquery: what stays of the condition, or the
// error and where it is.
TEST(ExprGrammar, AQuantifierWithoutASubquery) {
  TTextSubqueries subqueries;
  // Unparenthesised, a quantifier with no subquery after it drops itself and the right operand,
  // leaving only the left operand x in the tree. Inside parentheses the same text raises 30065 at
  // the comparison operator.
  const TShapeCase shapes[] = {
      {"x = ANY 5", "x"},
      {"x = ALL", "x"},
      {"x = SOME (1, 2)", "x"},
      {"a = 1 AND x = ANY 5", "AND(=(a, 1), x)"},
      {"a = 1 OR x > ALL", "OR(=(a, 1), x)"},
  };
  for (const TShapeCase& testCase : shapes)
    EXPECT_EQ(ConditionShape(testCase.Text), testCase.Shape) << testCase.Text;
  const TErrorCase errors[] = {
      {"(x = ANY 5)", 30065, "line 1, column 4", "'='"},
      {"a = 1 AND (t.x > ALL)", 30065, "line 1, column 16", "'>'"},
      {"(x <> SOME 'q') OR b = 1", 30065, "line 1, column 4", "'<>'"},
  };
  for (const TErrorCase& testCase : errors) ExpectConditionError(testCase);
}

TEST(ExprGrammar, SubqueriesAreReadByTheSubqueryNode) {
  // Tests that read SELECT text keep a TTextSubqueries alive for their whole run; the test without
  // one expects 30064.
  TTextSubqueries subqueries;
  for (const TShapeCase& testCase : SubqueryShapes)
    EXPECT_EQ(ConditionShape(testCase.Text), testCase.Shape) << testCase.Text;
}

TEST(ExprGrammar, ASubqueryMustBeClosedRightAfterItsQuery) {
  TTextSubqueries subqueries;
  // STOP starts at column 23 and is named in the message. Inside EXISTS the same fault raises
  // another code, 30492.
  TParseError inList = ParseErrorOf([] { ConditionShape("x IN (SELECT y FROM t STOP)"); });
  EXPECT_EQ(inList.Code, 30063);
  EXPECT_NE(inList.Message.find("'STOP' found at line 1, column 23"), std::string::npos) << inList.Message;
  EXPECT_EQ(NativeErrorOf([] { ConditionShape("EXISTS ((SELECT y FROM t STOP))"); }), 30492);
}

TEST(ExprGrammar, WithoutTheSqlProcessorSubqueriesAreRefused) {
  TParseError error = ParseErrorOf([] { ConditionShape("x IN (SELECT y FROM t)"); });
  EXPECT_EQ(error.Code, 30064);
  // The error points at SELECT, which starts at column 7 after the opening parenthesis.
  EXPECT_NE(error.Message.find("line 1, column 7"), std::string::npos) << error.Message;
}

TEST(ExprGrammar, ARowSubqueryIsTheWholeParenthesisedQuery) {
  TTextSubqueries subqueries;
  TParsedText parsed(u"(SELECT a, b FROM t) WHERE c = 1");
  parsed.Expression.ParseForRowSubqueryExpression(nullptr, &parsed.Lexer);
  EXPECT_EQ(TreeShape(parsed.Expression.Root()), "SUBQUERY");
  // Counting tokens from 0 ((, SELECT, a, ',', b, FROM, t, )), index 8 is WHERE, so the row
  // subquery ends at its closing parenthesis.
  EXPECT_EQ(parsed.StoppedAt(), 8);
}

TEST(ExprGrammar, ValueExpressions) {
  // A bare name, T.*, a text and NULL each read as one value, and parentheses around a constant
  // vanish.
  EXPECT_EQ(ValueShape("x"), "x");
  EXPECT_EQ(ValueShape("T.*"), "T.*");
  EXPECT_EQ(ValueShape("'abc'"), "'abc'");
  EXPECT_EQ(ValueShape("NULL"), "NULL");
  EXPECT_EQ(ValueShape("(5)"), "5");
  EXPECT_EQ(NativeErrorOf([] { ValueShape("Upper"); }), 30090);  // a function word commits
}

// Operator words are never read as column names, however short; names of
// one and two characters are columns.
TEST(ExprGrammar, OperatorWordsAreNoColumnNames) {
  // True only when the text parses as a value whose root is a field node; a parse error counts as
  // no column.
  auto readsAColumn = [](const std::string& text) {
    TParsedText parsed(AnsiToWide(text));
    try {
      parsed.Expression.ParseForValueExpression(nullptr, &parsed.Lexer);
    } catch (const EZIXException&) {
      return false;
    }
    return dynamic_cast<const TZIXExprNodeField*>(parsed.Expression.Root()) != nullptr;
  };
  for (const char* op : {"=", "<>", "<", ">", "<=", ">=", "+", "-", "*", "/", "||", "|"}) {
    EXPECT_FALSE(readsAColumn(op)) << op;
    // Inside a condition an operator word must never be joined to the name before it, so "b=" and
    // the like must not appear in the printed tree.
    EXPECT_EQ(ConditionShape(std::string("a = b ") + op + " c").find(std::string("b") + op), std::string::npos) << op;
  }
  for (const char* name : {"a", "ab", "_", "x1", "abc"}) {
    EXPECT_TRUE(readsAColumn(name)) << name;
    EXPECT_EQ(ValueShape(name), name);
  }
  // Names of two characters and operators written with no spaces around them still split
  // correctly.
  EXPECT_EQ(ConditionShape("ab <> cd"), "<>(ab, cd)");
  EXPECT_EQ(ConditionShape("a>=b"), ">=(a, b)");
}

// Unary plus disappears, + between two text constants becomes ||, and SYSDATE and CURRENT_DATE
// print as calls with no arguments; the + before 1 after CURRENT_DATE stays as a unary node.
const TShapeCase ValueShapes[] = {
    // a - b is a + (-b); the minus goes with the factor.
    {"a + b - c", "+(a, b, -(c))"},
    {"a - b * c", "+(a, *(-(b), c))"},
    {"a * b / c", "/(*(a, b), c)"},
    {"-5", "-(5)"},
    {"+5", "5"},
    {"(a + 1) * 2", "*(+(a, 1), 2)"},
    // + between texts, and ||, concatenate.
    {"'x' + 'y'", "||('x', 'y')"},
    {"Name || 'x' || Other", "||(Name, 'x', Other)"},
    {"a || 1", "||(a, 1)"},
    // Function words.
    {"Upper(x)", "UPPER(x)"},
    {"COUNT(*)", "COUNT(*)()"},
    {"SUM(a * 2)", "SUM(*(a, 2))"},
    {"SYSDATE - 1", "+(SYSDATE(), -(1))"},
    {"CURRENT_DATE + 1", "+(CURRENT_DATE(), +(1))"},
    {"((SYSDATE - 1))", "+(SYSDATE(), -(1))"},
};

TEST(ExprGrammar, ValueExpressionsWithOperatorsAndFunctions) {
  for (const TShapeCase& testCase : ValueShapes) EXPECT_EQ(ValueShape(testCase.Text), testCase.Shape) << testCase.Text;
  EXPECT_EQ(ConditionShape("a - b * c = 1"), "=(+(a, *(-(b), c)), 1)");
  // Function names print upper-cased, and a LIKE with a prefix pattern is still rewritten to =
  // when its left side is a call.
  EXPECT_EQ(ConditionShape("Upper(Name) LIKE 'AB%' AND Length(Name) > 2"),
            "AND(=(UPPER(Name), 'AB'), >(LENGTH(Name), 2))");
  // A name followed by a parenthesis is no column, and no function either.
  EXPECT_EQ(NativeErrorOf([] { ConditionShape("x(1) = 1 OR y = 2"); }), 30066);
}

// Operands that stand alone before a comparison, AND, OR, a comma or a
// closing parenthesis, and groups in parentheses that only AND, OR, a
// closing parenthesis or the end follow, are read without the grammar's
// alternatives: each case next to one whose operand or group reads on.
const TShapeCase StandAloneShapes[] = {
    {"E.Month = 7 AND E.Day = 21 AND E.CType = 's'", "AND(=(E.Month, 7), =(E.Day, 21), =(E.CType, 's'))"},
    {"E.Month = 7 + 1", "=(E.Month, +(7, 1))"},
    {"E.Month + 1 = 7", "=(+(E.Month, 1), 7)"},
    {"Name = 'x' || 'y'", "=(Name, ||('x', 'y'))"},
    {"'x' || Name = 'xy'", "=(||('x', Name), 'xy')"},
    {"'x' = Name", "=('x', Name)"},
    {"2147483647 = a AND 2147483646 = b", "AND(=(2147483647, a), =(2147483646, b))"},
    {"a IN (1, b, 'c')", "IN(a, 1, b, 'c')"},
    {"a = 1.5", "=(a, 1.5)"},
    {"(a = 1 AND b = 'x') OR (c = 2)", "OR(AND(=(a, 1), =(b, 'x')), =(c, 2))"},
    {"(a = 1) IS FALSE OR b = 2", "OR(NOT(=(a, 1)), =(b, 2))"},
    {"(a) IS NULL OR b = 1", "OR(IS NULL(a), =(b, 1))"},
    {"(a) AND b = 1", "AND(a, =(b, 1))"},
    {"(a + 1) = 2 AND (b) = 3", "AND(=(+(a, 1), 2), =(b, 3))"},
    {"NOT (a = 1) AND (b = 2 OR (c = 3))", "AND(NOT(=(a, 1)), OR(=(b, 2), =(c, 3)))"},
    {"((a = 1) OR b = 2) AND c = 3", "AND(OR(=(a, 1), =(b, 2)), =(c, 3))"},
    {"(a) BETWEEN 1 AND 2", "BETWEEN(a, 1, 2)"},
    {"(a) LIKE 'x%' OR (a) NOT IN (1)", "OR(=(a, 'x'), NOT IN(a, 1))"},
    // Any word after "alias." names the column, reserved or bracketed.
    {"(E.Month = 7 AND E.Day = 3 AND E.CType = 's') OR (E.Month = 8 AND E.Day IN (1, 30))",
     "OR(AND(=(E.Month, 7), =(E.Day, 3), =(E.CType, 's')), AND(=(E.Month, 8), IN(E.Day, 1, 30)))"},
    {"t.[a b] <> 2 AND t.Select >= 'q' AND 5 < t.Date", "AND(<>(t.a b, 2), >=(t.Select, 'q'), <(5, t.Date))"},
    {"E.Month + 1 = 2 OR E.Day || 'x' = 'y'", "OR(=(+(E.Month, 1), 2), =(||(E.Day, 'x'), 'y'))"},
    // FROM ends an operand too: an argument of SUBSTRING.
    {"SUBSTRING(a FROM 2 FOR 3) = 'x' AND SUBSTRING(b || 'y' FROM 1) = 'z'",
     "AND(=(unknown(a, 2, 3), 'x'), =(unknown(||(b, 'y'), 1), 'z'))"},
};

TEST(ExprGrammar, StandAloneOperandsAndGroupsGiveTheTreesOfTheFullGrammar) {
  // SUBSTRING has no printed name and shows as unknown, its FROM and FOR arguments listed as plain
  // children. Each expected tree is the one the general grammar gives.
  for (const TShapeCase& testCase : StandAloneShapes)
    EXPECT_EQ(ConditionShape(testCase.Text), testCase.Shape) << testCase.Text;
}

TEST(ExprGrammar, ASubqueryInsideParenthesesOfAValue) {
  TTextSubqueries subqueries;
  // A parenthesised subquery can be an arithmetic operand as well as a side of a comparison.
  EXPECT_EQ(ConditionShape("((SELECT y FROM t) + 1) = x"), "=(+(SUBQUERY, 1), x)");
}

TEST(ExprGrammar, DeeplyNestedTextsAreRefusedInsteadOfExhaustingTheParser) {
  std::string deep(400, '(');
  deep += "a = 1";
  deep.append(400, ')');
  // 400 nested parentheses are refused with 30111, and 8 levels still parse, the enclosing
  // parentheses vanishing from the tree.
  EXPECT_EQ(NativeErrorOf([&] { ConditionShape(deep); }), 30111);
  // Nesting the programs never reach still parses.
  std::string nested(8, '(');
  nested += "'x' = a";
  nested.append(8, ')');
  EXPECT_EQ(ConditionShape(nested), "=('x', a)");
}

// Operands read once and taken again by a later alternative leave the
// token where reading them left it: at the end of the text its text is
// empty, as the message shows.
TEST(ExprGrammar, OperandsReadAgainLeaveTheTokenAsReadingThemDid) {
  const struct {
    const char* Text;
    const char* Message;
  } cases[] = {
      {"CASE WHEN a", "Token 'THEN' expected, but '' found at line 1, column 11"},
      {"CASE WHEN a THEN (b) ELSE 'c' || d", "Token 'END' expected, but '' found at line 1, column 34"},
      {"CASE WHEN a = 1 THEN x", "Token 'END' expected, but '' found at line 1, column 22"},
  };
  for (const auto& testCase : cases) {
    TParseError error = ParseErrorOf([&] { ValueShape(testCase.Text); });
    // Only the start of each message is compared, as long as the expected text. The columns are
    // where the last token begins: a at 11, d at 34, x at 22.
    EXPECT_EQ(error.Message.substr(0, std::string(testCase.Message).size()), testCase.Message) << testCase.Text;
  }
}

}  // namespace
