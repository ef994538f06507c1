// Deeply nested texts: every way a condition or value can nest stops at the
// same number of levels, with 30111 at the first token past it, and never
// exhausts the stack; operators that nest the tree (OR, *, /) stop at their
// own count.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tests/engine/expr/NestingTestSupport.h"

namespace {

// Parses as the shape's kind says: a condition or value must take the
// whole text. The stand-in for subqueries is global: the caller installs
// it (TTextSubqueries) around all the threads that parse.
TParseOutcome Parse(const TNestingShape& shape, const std::string& text) {
  TParseOutcome outcome;
  TZIXTestSession session;
  TZIXTestCursor cursor(session, "T");
  cursor.AddField("x", aftInteger);
  cursor.Open();
  outcome.Error = ParseErrorOf([&] {
    if (shape.Kind == tkFilter) {
      TZIXExpression().ParseForFilter(&cursor, AnsiToWide(text), false, false);
      outcome.WholeText = true;
      return;
    }
    TParsedText parsed(AnsiToWide(text));
    if (shape.Kind == tkCondition)
      parsed.Expression.ParseForBooleanExpression(nullptr, &parsed.Lexer);
    else
      parsed.Expression.ParseForValueExpression(nullptr, &parsed.Lexer);
    outcome.WholeText = parsed.Expression.Root() != nullptr && parsed.StoppedAt() == parsed.TokenCount();
  });
  return outcome;
}

// The table with the stand-in for subqueries.
template <size_t Count>
void ExpectExpressionsStopAtLimit(const TNestingShape (&shapes)[Count], int32_t limit) {
  TTextSubqueries subqueries;
  ExpectStopsAtLimit(shapes, limit, Parse);
}

const TNestingShape NestingShapes[] = {
    // Functions, by the kind of argument they read.
    {"", "ABS(#", "1", ")", "", tkValue},
    {"x = ", "ABS(#", "1", ")", "", tkFilter},
    {"", "POWER(#", "2", ", 2)", "", tkValue},
    {"", "POWER(#2, ", "2", ")", "", tkValue},
    {"", "ROUND(#", "1.5", ", 1)", "", tkValue},
    {"", "ROUND(#1, ", "1", ")", "", tkValue},
    {"", "UPPER(#", "'a'", ")", "", tkValue},
    {"", "RTRIM(#", "'a'", ")", "", tkValue},
    {"", "SUBSTRING(#", "'abc'", " FROM 1)", "", tkValue},
    {"", "SUBSTRING(#'abc', (#", "1", "))", "", tkValue},
    {"", "SUBSTRING(#'abc', 1, (#", "1", "))", "", tkValue},
    {"", "POSITION(#(#", "'a'", ") IN 'abc')", "", tkValue},
    {"", "LENGTH(#(#", "'a'", "))", "", tkValue},
    {"", "TODATE(#", "'2024'", ", 'YYYY')", "", tkValue},
    {"", "TOSTRING(#", "1", ", 'YYYY')", "", tkValue},
    {"", "SUM(#", "1", ")", "", tkValue},
    {"", "EXTRACT(YEAR FROM #(#", "d", "))", "", tkValue},
    {"", "CAST(#", "1", " AS INTEGER)", "", tkValue},
    {"", "CAST(#'a' AS VARCHAR(", "1", "))", "", tkValue},
    {"", "COALESCE(#", "1", ")", "", tkValue},
    {"", "COALESCE(#1, ", "1", ")", "", tkValue},
    // CASE in each of its places.
    {"", "CASE WHEN #1 = 1 THEN ", "1", " END", "", tkValue},
    {"", "CASE #", "1", " WHEN 1 THEN 1 END", "", tkValue},
    {"", "CASE #1 WHEN ", "1", " THEN 1 END", "", tkValue},
    {"", "CASE WHEN #1 = 1 THEN 1 ELSE ", "1", " END", "", tkValue},
    {"", "CASE WHEN #", "1 = 1", " THEN 1 END = 1", "", tkCondition},
    // Parentheses around conditions and around values.
    {"", "(#", "x = 1", ")", "", tkCondition},
    {"", "(#", "x = 1", ")", "", tkFilter},
    {"", "(#", "1", ")", "", tkValue},
    {"", "(#", "'a'", ")", "", tkValue},
    {"", "-(#", "1", ")", "", tkValue},
    {"", "NOT (#", "x = 1", ")", "", tkCondition},
    // IN lists.
    {"", "x IN (#CASE WHEN #", "x = 1", " THEN 1 END)", "", tkCondition},
    {"x IN (#1, ", "(#", "2", ")", ")", tkCondition},
    // Parentheses around subqueries.
    {"x = ", "(#", "SELECT y FROM t", ")", "", tkCondition},
    {"EXISTS ", "(#", "SELECT y FROM t", ")", "", tkCondition},
    {"x IN (#", "(#", "SELECT y FROM t", ")", ")", tkCondition},
    // Concatenation.
    {"", "'a' || (#", "'b'", ")", "", tkValue},
    {"", "UPPER(#'a' || ", "'b'", ")", "", tkValue},
    {"", "(#x || ", "x", ")", "", tkValue},
    // A date plus a value plus a value...
    {"", "SYSDATE + #", "1", "", "", tkValue},
};

TEST(ExprNesting, EveryNestingShapeStopsAtTheSameLimit) {
  ExpectExpressionsStopAtLimit(NestingShapes, MaxExpressionNesting);
}

// Each counted operator puts the text before it one level deeper in the
// tree; the count is of the text's operators, however often backtracking
// reads them.
const TNestingShape NestingOperatorShapes[] = {
    {"x = 1", " #OR x = 1", "", "", "", tkCondition},
    {"x = 1", " #OR x = 1", "", "", "", tkFilter},
    {"", "2 #* ", "1", "", "", tkValue},
    {"", "2 #/ ", "1", "", "", tkValue},
    // Read again by every predicate rule before the comparison takes it.
    {"1", " #* 1", "", "", " = x", tkCondition},
    // Counted over the whole text, not per chain.
    {"x = 1", " #OR x = 2 #* 2", "", "", "", tkCondition},
};

TEST(ExprNesting, OperatorsThatNestTheTreeStopAtTheirOwnCount) {
  ExpectExpressionsStopAtLimit(NestingOperatorShapes, MaxNestingOperators);
}

// Levels are counted where the text opens them, whichever rules read them:
// a text that mixes the ways of nesting parses to the limit, and one level
// more is refused.
TEST(ExprNesting, MixedNestingStopsAtTheSameLimit) {
  const std::pair<const char*, const char*> levels[] = {{"(", ")"},           {"CASE WHEN 1 = 1 THEN ", " END"},
                                                        {"COALESCE(", ")"},    {"CAST(", " AS INTEGER)"},
                                                        {"-(", ")"},           {"ABS(", ")"}};
  auto nested = [&](int32_t depth) {
    std::string text = "x";
    for (int32_t level = 0; level < depth; ++level) {
      const auto& [open, close] = levels[size_t(level) % std::size(levels)];
      text = open + text + close;
    }
    return "x = " + text;
  };
  TParseOutcome within, past;
  TTextSubqueries subqueries;
  const TNestingShape filter{"", "", "", "", "", tkFilter};
  OnSmallStacks({[&] { within = Parse(filter, nested(MaxExpressionNesting)); },
                 [&] { past = Parse(filter, nested(MaxExpressionNesting + 1)); }});
  EXPECT_EQ(within.Error.Code, 0) << within.Error.Message;
  EXPECT_EQ(past.Error.Code, 30111) << past.Error.Message;
}

}  // namespace
