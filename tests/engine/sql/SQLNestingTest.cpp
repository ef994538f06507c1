// Deeply nested and long statements: every kind of query nesting counts
// against the expression's nesting limit and stops with 30111 where the
// limit is passed, chains of set operations and of joins stop at their own
// count, and what stays within the limits runs to its result in a bounded
// time. The statements run in child processes under a time bound, which
// catches hangs and runaway work without measuring speed.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "tests/engine/BoundedRunTestSupport.h"
#include "tests/engine/expr/NestingTestSupport.h"
#include "tests/engine/sql/OperatorTestSupport.h"

namespace sql_nesting_test {

// Many times a quiet run of the slowest case (the long chain of joins).
#if defined(__SANITIZE_ADDRESS__)
constexpr int32_t BoundSeconds = 600;
#else
constexpr int32_t BoundSeconds = 120;
#endif

// T: four rows, x from 1 to 4 and s from "a" to "d".
class TNestingFixture : public TOperatorFixture {
 public:
  TNestingFixture() {
    MakeTable("T", {{"x", aftInteger}, {"s", aftString, 10}});
    Fill("T", {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}});
    Query.SetDatabaseName("DSDB");
  }

  // The rows of a SELECT: their count, then the first row's values.
  std::string Select(const std::string& sql) {
    Query.Close();
    Query.SetSQL(AnsiToWide(sql));
    Query.Open();
    TRows rows = Rows(Query);
    Query.Close();
    std::string text = std::to_string(rows.size()) + " rows";
    if (!rows.empty())
      for (const std::string& value : rows.front()) text += " " + value;
    return text;
  }

  TZIXQuery Query;
};

// The outcome of a SELECT run in a child process of its own.
std::string SelectBounded(const std::string& sql) {
  TBoundedOutcome outcome = RunBounded(BoundSeconds, [&] { return TNestingFixture().Select(sql); });
  return Describe(outcome);
}

// The outcome is 30111 naming exactly that column.
bool IsTooComplexAt(const std::string& outcome, int32_t column) {
  const std::string prefix = "error 30111: ";
  return outcome.compare(0, prefix.size(), prefix) == 0 && NamesPosition(outcome.substr(prefix.size()), column);
}

// Every kind of query nesting; each level is one mark.
const TNestingShape QueryNestingShapes[] = {
    {"SELECT x FROM T WHERE ", "x IN (#SELECT x FROM T WHERE ", "x = 1", ")", "", tkStatement},
    {"SELECT x FROM T WHERE ", "x NOT IN (#SELECT x FROM T WHERE ", "x = 1", ")", "", tkStatement},
    {"SELECT x FROM T WHERE ", "EXISTS (#SELECT x FROM T WHERE ", "x = 1", ")", "", tkStatement},
    {"SELECT x FROM T WHERE ", "x = ANY (#SELECT x FROM T WHERE ", "x = 1", ")", "", tkStatement},
    {"SELECT x FROM T WHERE x = ", "(#SELECT x FROM T WHERE x = ", "2", ")", "", tkStatement},
    {"SELECT ", "(#SELECT ", "x", " FROM T WHERE x = 3)", " FROM T", tkStatement},
    {"SELECT * FROM ", "(#SELECT * FROM ", "T", ") d", "", tkStatement},
    {"SELECT * FROM ", "#SELECT * FROM ", "T", "", "", tkStatement},
    {"", "(#", "SELECT x FROM T", ")", "", tkStatement},
    {"", "(#SELECT x FROM T UNION ", "SELECT x FROM T", ")", "", tkStatement},
    {"SELECT * FROM ", "(#", "T", ")", "", tkStatement},
    {"SELECT * FROM ", "(#SELECT * FROM T WHERE x IN (#SELECT x FROM ", "T", ")) d", "", tkStatement},
};

// What each shape gives within the limit, in the table's order.
const char* const WithinLimitRows[] = {"1 rows 1", "1 rows 1", "4 rows 1", "1 rows 1", "1 rows 2", "4 rows 3",
                                       "4 rows 1 a", "4 rows 1 a", "4 rows 1", "4 rows 1", "4 rows 1 a",
                                       "4 rows 1 a"};

// Operators that chain queries or tables, each one mark.
const TNestingShape QueryChainShapes[] = {
    {"SELECT x FROM T", " #UNION SELECT x FROM T", "", "", "", tkStatement},
    {"SELECT x FROM T", " #UNION ALL SELECT x FROM T", "", "", "", tkStatement},
    {"SELECT x FROM T", " #EXCEPT SELECT x FROM T WHERE x = 9", "", "", "", tkStatement},
    {"SELECT x FROM T", " #INTERSECT SELECT x FROM T", "", "", "", tkStatement},
    {"SELECT a.x FROM T a", " #CROSS JOIN (SELECT x AS y FROM T WHERE x = 1)", "", "", "", tkStatement},
    {"SELECT a.x FROM T a", " #JOIN (SELECT x AS y FROM T WHERE x = 1) ON a.x >= 1", "", "", "", tkStatement},
    {"SELECT a.x FROM T a", " #, (SELECT x AS y FROM T WHERE x = 1)", "", "", "", tkStatement},
};

// What each shape gives within the limit; none where the run is left to
// the long chain of joins below, as joins at the limit are slow to run.
const char* const ChainWithinLimitRows[] = {"4 rows 1", "1028 rows 1", "4 rows 1", "4 rows 1",
                                            nullptr,    nullptr,       nullptr};

// Parses the statement alone, as the query component would before running
// it.
TParseOutcome ParseStatement(TNestingFixture& db, const std::string& text) {
  TParseOutcome outcome;
  outcome.Error = ParseErrorOf([&] {
    TZIXLexer lexer(AnsiToWide(text), nullptr, false);
    lexer.GetNextCommand();
    std::unique_ptr<TZIXSQLUnion> statement = MakeParsedCommand<TZIXSQLUnion>(&lexer, &db.Query);
    outcome.WholeText = lexer.GetCurrentTokenNo() == lexer.Commands().at(0).NumTokens();
  });
  return outcome;
}

}  // namespace sql_nesting_test

using namespace sql_nesting_test;

TEST(SQLNesting, EveryKindOfQueryNestingStopsAtTheExpressionLimit) {
  TNestingFixture db;
  ExpectStopsAtLimit(
      QueryNestingShapes, MaxExpressionNesting,
      [&](const TNestingShape&, const std::string& text) { return ParseStatement(db, text); }, 1,
      SmallStatementStackBytes);
}

TEST(SQLNesting, ChainsOfQueriesAndTablesStopAtTheirOwnCount) {
  TNestingFixture db;
  ExpectStopsAtLimit(
      QueryChainShapes, MaxChainedOperators,
      [&](const TNestingShape&, const std::string& text) { return ParseStatement(db, text); }, 1,
      SmallStatementStackBytes);
}

// Run whole: at the limit each statement gives its rows (withinRows, when
// given), past it the error names the first level past the limit. (The
// tables above parse each shape 100,000 times over.)
void ExpectRunsStopAtLimit(const TNestingShape& shape, int32_t limit, const char* withinRows) {
  SCOPED_TRACE(Describe(shape));
  int32_t within = RepeatsWithin(shape, limit);
  if (withinRows != nullptr) { EXPECT_EQ(SelectBounded(BuildText(shape, within, limit).Text), withinRows); }
  TNestedText past = BuildText(shape, within + 1, limit);
  std::string outcome = SelectBounded(past.Text);
  EXPECT_TRUE(IsTooComplexAt(outcome, past.ColumnPastLimit))
      << outcome << ", expected at column " << past.ColumnPastLimit;
}

TEST(SQLNesting, NestedQueriesRunToTheirRowsWithinTheLimitAndStopPastIt) {
  for (size_t shapeNo = 0; shapeNo < std::size(QueryNestingShapes); ++shapeNo)
    ExpectRunsStopAtLimit(QueryNestingShapes[shapeNo], MaxExpressionNesting, WithinLimitRows[shapeNo]);
}

TEST(SQLNesting, ChainedQueriesRunToTheirRowsWithinTheLimitAndStopPastIt) {
  for (size_t shapeNo = 0; shapeNo < std::size(QueryChainShapes); ++shapeNo)
    ExpectRunsStopAtLimit(QueryChainShapes[shapeNo], MaxChainedOperators, ChainWithinLimitRows[shapeNo]);
}

namespace sql_nesting_test {

// "SELECT * FROM T t0 JOIN T t1 ON t0.x = t1.x JOIN T t2 ON t1.x = t2.x ..."
std::string JoinChain(int32_t joins) {
  std::string text = "SELECT * FROM T t0";
  for (int32_t join = 1; join <= joins; ++join) {
    std::string previous = "t" + std::to_string(join - 1), table = "t" + std::to_string(join);
    text += " JOIN T " + table + " ON " + previous + ".x = " + table + ".x";
  }
  return text;
}

// The result's column count, whether its names are unique ignoring case
// and within the longest a field name may be, and its first six names.
std::string ColumnNames(TZIXQuery& query) {
  std::set<std::string> seen;
  bool fit = true;
  std::string first;
  for (int32_t fieldNo = 0; fieldNo < query.FieldCount(); ++fieldNo) {
    std::string name = WideToAnsi(query.Fields(fieldNo)->FieldName());
    fit = fit && name.size() <= ZIXMaxNameLength;
    if (fieldNo < 6) first += " " + name;
    seen.insert(AnsiUpper(name));
  }
  return std::to_string(query.FieldCount()) + " columns, " +
         (int32_t(seen.size()) == query.FieldCount() ? "unique" : "repeated") + (fit ? "" : ", too long") + ":" +
         first;
}

}  // namespace sql_nesting_test

// A long chain of joins of one small table plans in time that grows gently
// with its length, and names the columns A, A_1, A_12... while such names
// fit, then uniquely within the longest a field name may be.
TEST(SQLNesting, ALongChainOfJoinsRunsAndNamesItsColumnsUniquely) {
  TBoundedOutcome outcome = RunBounded(BoundSeconds, [] {
    TNestingFixture db;
    db.Query.SetSQL(AnsiToWide(JoinChain(200)));
    db.Query.Open();
    return std::to_string(db.Query.RecordCount()) + " rows, " + ColumnNames(db.Query);
  });
  EXPECT_EQ(Describe(outcome), "4 rows, 402 columns, unique: x s x_1 s_1 x_12 s_12");
}

// Nested SUBSTRING without a count evaluates its text once per level.
TEST(SQLNesting, DeeplyNestedSubstringsRunInBoundedTime) {
  std::string text = "s";
  for (int32_t level = 0; level < MaxExpressionNesting - 1; ++level) text = "SUBSTRING(" + text + " FROM 1)";
  EXPECT_EQ(SelectBounded("SELECT " + text + " FROM T"), "4 rows a");
}

// CAST to a text of a declared size takes no more room than its operand's
// text can need; a huge size runs like a small one.
TEST(SQLNesting, CastToAHugeTextSizeTakesTheRoomOfItsOperand) {
  EXPECT_EQ(SelectBounded("SELECT CAST(s AS VARCHAR(2000000000)) FROM T"), "4 rows a");
  TNestingFixture db;
  db.Query.SetSQL(u"SELECT CAST(s AS VARCHAR(100000000)) AS c, CAST(x AS VARCHAR(100000000)) AS n, "
                  u"CAST(s AS VARCHAR(2)) AS d FROM T");
  db.Query.Open();
  EXPECT_EQ(db.Query.Fields(0)->Size(), 10);
  EXPECT_EQ(db.Query.Fields(1)->Size(), 11);
  EXPECT_EQ(db.Query.Fields(2)->Size(), 2);
  db.Query.Close();
}
