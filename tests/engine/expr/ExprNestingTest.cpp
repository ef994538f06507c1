// Deeply nested texts: every way a condition or value can nest stops at the
// same number of levels, with 30111 at the first token past it, and never
// exhausts the stack; operators that nest the tree (OR, *, /) stop at their
// own count.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/expr/ExprParseTestSupport.h"

namespace {

// Holds the parser's recursion to the nesting limit with room to spare, and
// little more: recursion that escaped the count would overflow it long
// before 100,000 levels. The sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t SmallStackBytes = 1024 * 1024;
#else
constexpr size_t SmallStackBytes = 256 * 1024;
#endif

// Runs the actions on a few threads with small stacks, each thread taking
// every few actions in turn; rethrows what one threw.
void OnSmallStacks(const std::vector<std::function<void()>>& actions) {
  constexpr size_t Threads = 4;
  struct TWorker {
    const std::vector<std::function<void()>>* Actions;
    size_t First;
    std::exception_ptr Failure;
    pthread_t Thread;
  };
  std::vector<TWorker> workers;
  for (size_t first = 0; first < std::min(Threads, actions.size()); ++first)
    workers.push_back({&actions, first, nullptr, {}});
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, SmallStackBytes), 0);
  auto body = [](void* argument) -> void* {
    auto* worker = static_cast<TWorker*>(argument);
    try {
      for (size_t actionNo = worker->First; actionNo < worker->Actions->size(); actionNo += Threads)
        (*worker->Actions)[actionNo]();
    } catch (...) {
      worker->Failure = std::current_exception();
    }
    return nullptr;
  };
  for (TWorker& worker : workers) ASSERT_EQ(pthread_create(&worker.Thread, &attributes, body, &worker), 0);
  for (TWorker& worker : workers) pthread_join(worker.Thread, nullptr);
  pthread_attr_destroy(&attributes);
  for (TWorker& worker : workers)
    if (worker.Failure) std::rethrow_exception(worker.Failure);
}

enum TTextKind { tkValue, tkCondition, tkFilter };

// A text nested `Repeats` times: Prefix, Open repeated, Core, Close
// repeated, Suffix. A '#' marks where a level (or a counted operator)
// begins; the marks are not part of the text.
struct TNestingShape {
  const char* Prefix;
  const char* Open;
  const char* Core;
  const char* Close;
  const char* Suffix;
  TTextKind Kind;
};

std::string Describe(const TNestingShape& shape) {
  return std::string(shape.Prefix) + "[" + shape.Open + "]" + shape.Core + "[" + shape.Close + "]" + shape.Suffix;
}

struct TNestedText {
  std::string Text;
  int32_t Marks = 0;
  // The column of the mark after `limit` marks; 0 when there is none.
  int32_t ColumnPastLimit = 0;
};

TNestedText BuildText(const TNestingShape& shape, int32_t repeats, int32_t limit) {
  TNestedText result;
  auto append = [&](const char* piece) {
    for (const char* character = piece; *character != 0; ++character) {
      if (*character != '#') {
        result.Text += *character;
        continue;
      }
      if (++result.Marks == limit + 1) result.ColumnPastLimit = int32_t(result.Text.size()) + 1;
    }
  };
  append(shape.Prefix);
  for (int32_t repeat = 0; repeat < repeats; ++repeat) append(shape.Open);
  append(shape.Core);
  for (int32_t repeat = 0; repeat < repeats; ++repeat) append(shape.Close);
  append(shape.Suffix);
  return result;
}

// The most repeats whose marks stay within the limit.
int32_t RepeatsWithin(const TNestingShape& shape, int32_t limit) {
  int32_t repeats = 0;
  while (BuildText(shape, repeats + 1, limit).Marks <= limit) ++repeats;
  return repeats;
}

struct TParseOutcome {
  TParseError Error;
  bool WholeText = false;
};

// Parses as the shape's kind says: a condition or value must take the
// whole text. The stand-in for subqueries is global: the caller installs
// it (TTextSubqueries) around all the threads that parse.
TParseOutcome Parse(TTextKind kind, const std::string& text) {
  TParseOutcome outcome;
  TZIXTestSession session;
  TZIXTestCursor cursor(session, "T");
  cursor.AddField("x", aftInteger);
  cursor.Open();
  outcome.Error = ParseErrorOf([&] {
    if (kind == tkFilter) {
      TZIXExpression().ParseForFilter(&cursor, AnsiToWide(text), false, false);
      outcome.WholeText = true;
      return;
    }
    TParsedText parsed(AnsiToWide(text));
    if (kind == tkCondition)
      parsed.Expression.ParseForBooleanExpression(nullptr, &parsed.Lexer);
    else
      parsed.Expression.ParseForValueExpression(nullptr, &parsed.Lexer);
    outcome.WholeText = parsed.Expression.Root() != nullptr && parsed.StoppedAt() == parsed.TokenCount();
  });
  return outcome;
}

std::string TooComplexAt(int32_t column) {
  return "Expression is too complex at line 1, column " + std::to_string(column);
}

// The message names exactly that column.
bool NamesPosition(const std::string& message, int32_t column) {
  std::string expected = TooComplexAt(column);
  return message.compare(0, expected.size(), expected) == 0 &&
         (message.size() == expected.size() || !std::isdigit(static_cast<unsigned char>(message[expected.size()])));
}

constexpr int32_t HugeRepeats = 100000;

// One parse of a table: a shape repeated, and what came of it.
struct TNestingCase {
  const TNestingShape* Shape;
  int32_t Repeats;
  bool WithinLimit;
  int32_t ColumnPastLimit = 0;
  TParseOutcome Outcome;
};

// Just within the limit each text parses whole; one repeat more, and at
// 100,000 repeats, it is refused at the first mark past the limit. The
// parses run on small stacks.
template <size_t Count>
void ExpectStopsAtLimit(const TNestingShape (&shapes)[Count], int32_t limit) {
  std::vector<TNestingCase> cases;
  for (const TNestingShape& shape : shapes) {
    int32_t within = RepeatsWithin(shape, limit);
    ASSERT_GT(within, 0) << Describe(shape);
    cases.push_back({&shape, within, true, 0, {}});
    cases.push_back({&shape, within + 1, false, 0, {}});
    cases.push_back({&shape, HugeRepeats, false, 0, {}});
  }
  std::vector<std::function<void()>> parses;
  for (TNestingCase& nesting : cases)
    parses.push_back([&nesting, limit] {
      TNestedText text = BuildText(*nesting.Shape, nesting.Repeats, limit);
      nesting.ColumnPastLimit = text.ColumnPastLimit;
      nesting.Outcome = Parse(nesting.Shape->Kind, text.Text);
    });
  {
    TTextSubqueries subqueries;
    OnSmallStacks(parses);
  }
  for (const TNestingCase& nesting : cases) {
    SCOPED_TRACE(Describe(*nesting.Shape) + " " + std::to_string(nesting.Repeats) + " repeats");
    const TParseError& error = nesting.Outcome.Error;
    if (nesting.WithinLimit) {
      EXPECT_EQ(error.Code, 0) << error.Message;
      EXPECT_TRUE(nesting.Outcome.WholeText);
      continue;
    }
    EXPECT_EQ(error.Code, 30111) << error.Message;
    EXPECT_TRUE(NamesPosition(error.Message, nesting.ColumnPastLimit))
        << error.Message << ", expected " << TooComplexAt(nesting.ColumnPastLimit);
  }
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
  ExpectStopsAtLimit(NestingShapes, MaxExpressionNesting);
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
  ExpectStopsAtLimit(NestingOperatorShapes, MaxNestingOperators);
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
  OnSmallStacks({[&] { within = Parse(tkFilter, nested(MaxExpressionNesting)); },
                 [&] { past = Parse(tkFilter, nested(MaxExpressionNesting + 1)); }});
  EXPECT_EQ(within.Error.Code, 0) << within.Error.Message;
  EXPECT_EQ(past.Error.Code, 30111) << past.Error.Message;
}

}  // namespace
