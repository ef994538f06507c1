// Subqueries inside expressions: scalar values, IN, EXISTS and ANY/ALL,
// correlated or not, through SQL and on nodes made directly; and how often
// they run and search.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLSubqueryNode.h"
#include "tests/engine/sql/OperatorTestSupport.h"
#include "tests/engine/sql/QueryTestSupport.h"

namespace sql_subquery_test {

// T: the outer rows; U: values the subqueries read; W: groups of values
// for the quantified comparisons (group 0 is empty).
class TSubqueryFixture : public TOperatorFixture {
 public:
  // W gets three groups, 1 holding 1, 2, 3; 2 holding 1, 7; 3 holding 1, 5. No row has G = 0, so
  // group 0 reads as empty. T and U stay empty for each test to fill.
  TSubqueryFixture() {
    MakeTable("T", {{"ID", aftInteger}, {"V", aftInteger}});
    MakeTable("U", {{"X", aftInteger}, {"S", aftString, 10}});
    MakeTable("W", {{"G", aftInteger}, {"X", aftInteger}});
    Fill("W", {{"1", "1"}, {"1", "2"}, {"1", "3"}, {"2", "1"}, {"2", "7"}, {"3", "1"}, {"3", "5"}});
    Query.SetDatabaseName("DSDB");
  }

  TRows Select(const std::u16string& sql) {
    // Closing first lets one Query run statement after statement; closing after the rows are read
    // leaves it free for Node and the next Select.
    Query.Close();
    Query.SetSQL(sql);
    Query.Open();
    TRows rows = Rows(Query);
    Query.Close();
    return rows;
  }

  // A node over the SELECT of sql, as the grammar makes it.
  std::unique_ptr<TZIXSQLSubqueryNode> Node(const std::u16string& sql, bool mustHaveOneField, bool mustHaveOneRow) {
    // The node gets only a raw pointer to the lexer, so the lexer lives in the fixture, not in
    // this call. Its first command is read before the node is made from it.
    Lexer = std::make_unique<TZIXLexer>(sql, nullptr, false);
    Lexer->GetNextCommand();
    return std::make_unique<TZIXSQLSubqueryNode>(mustHaveOneField, mustHaveOneRow, &Query, Lexer.get());
  }

  TZIXQuery Query;
  std::unique_ptr<TZIXLexer> Lexer;
};

// Wraps an integer in a variant for the node calls that compare or search a value.
TZIXVariant Integer(int32_t value) {
  TZIXVariant variant;
  variant.SetAsInteger(value);
  return variant;
}

}  // namespace sql_subquery_test

using namespace sql_subquery_test;

TEST(SQLSubquery, AValueSubqueryWithoutRowsIsNull) {
  TSubqueryFixture db;
  db.Fill("T", {{"1", "1"}});
  db.Fill("U", {{"7", "a"}});
  // A value subquery that finds no row gives null, which the rows show as an empty string.
  EXPECT_EQ(db.Select(u"SELECT ID, (SELECT X FROM U WHERE X = 99) FROM T"), (TRows{{"1", ""}}));
  EXPECT_EQ(db.Select(u"SELECT ID, (SELECT X FROM U WHERE X = 7) FROM T"), (TRows{{"1", "7"}}));
}

TEST(SQLSubquery, SubqueriesReadInsideConditionsEndWhereTheirParenthesisCloses) {
  TSubqueryFixture db;
  db.Fill("T", {{"1", "5"}, {"2", "6"}});
  db.Fill("U", {{"5", "a"}});
  // U's only X, 5, passes X > 1, so only ID 1 (V 5) is in. EXISTS holds because W has rows.
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE V IN (SELECT X FROM U WHERE X > 1) AND EXISTS (SELECT * FROM W)"),
            (TRows{{"1"}}));
  // Under 6, W gives 1, 2, 3, 1, 7 dropped, 1, 5, so the largest is 5. Only V 6 beats all of them,
  // so ID 2. The double parentheses must still close the subquery.
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE (V > ALL ((SELECT X FROM W WHERE X < 6))) ORDER BY ID DESC"),
            (TRows{{"2"}}));
  // The stray token after the alias must be refused, and the message must name it.
  TQueryError error = QueryErrorOf([&] { db.Select(u"SELECT ID FROM T WHERE V IN (SELECT X FROM U x y)"); });
  EXPECT_EQ(error.Code, 30063);
  EXPECT_NE(error.Message.find("'y'"), std::string::npos) << error.Message;
}

TEST(SQLSubquery, AValueSubqueryRunsOnceForAllRows) {
  TSubqueryFixture db;
  db.Fill("T", {{"1", "1"}, {"2", "2"}, {"3", "3"}});
  db.Fill("U", {{"7", "a"}});
  int64_t executions = SubqueryCounters().Executions;
  // Each row adds U's single 7 to its V: 1 + 7 = 8, 2 + 7 = 9, 3 + 7 = 10.
  EXPECT_EQ(db.Select(u"SELECT ID, (SELECT X FROM U) + V FROM T ORDER BY ID"),
            (TRows{{"1", "8"}, {"2", "9"}, {"3", "10"}}));
  // Three outer rows, yet the uncorrelated subquery runs once.
  EXPECT_EQ(SubqueryCounters().Executions - executions, 1);
}

TEST(SQLSubquery, ANodeThatNeedsOneRowRefusesNoneAndTwo) {
  TSubqueryFixture db;
  db.Fill("U", {{"1", "a"}, {"2", "b"}});
  const std::vector<std::pair<std::u16string, int32_t>> cases = {
      {u"SELECT X FROM U WHERE X > 5", ZIXErrSubqueryNoRow},
      {u"SELECT X FROM U", ZIXErrSubqueryTooManyRows},
      {u"SELECT X, S FROM U WHERE X = 1", ZIXErrSubqueryFieldCount},
      {u"SELECT X FROM U WHERE X = 2", 0},
  };
  // A code of 0 means the value was read without an error.
  for (const auto& [sql, code] : cases) {
    auto node = db.Node(sql, true, true);
    EXPECT_EQ(QueryErrorOf([&] { node->GetDataValue(); }).Code, code) << WideToAnsi(sql);
  }
  auto node = db.Node(u"SELECT X FROM U WHERE X = 2", true, true);
  EXPECT_EQ(node->GetDataValue().AsInteger(), 2);
}

TEST(SQLSubquery, TwoColumnsWhereOneIsNeededRaise20246) {
  TSubqueryFixture db;
  db.Fill("T", {{"1", "1"}});
  db.Fill("U", {{"1", "a"}});
  TQueryError error = QueryErrorOf([&] { db.Select(u"SELECT ID FROM T WHERE V IN (SELECT X, S FROM U)"); });
  // The message must carry the field count the subquery had.
  EXPECT_EQ(error.Code, ZIXErrSubqueryFieldCount);
  EXPECT_NE(error.Message.find("FieldCount=2"), std::string::npos) << error.Message;
}

TEST(SQLSubquery, QuantifiedComparisonsOverEachGroup) {
  TSubqueryFixture db;
  struct TCase {
    TZIXDataOperator Op;
    TZIXQuantifier Quantifier;
    int32_t Value;
    int32_t Group;
    bool Expected;
  };
  const std::vector<TCase> cases = {
      {doGT, qALL, 5, 1, true},    // 5 > ALL (1, 2, 3)
      {doGT, qALL, 5, 2, false},   // 5 > ALL (1, 7)
      {doEQ, qANY, 5, 3, true},    // 5 = ANY (1, 5)
      {doEQ, qANY, 4, 3, false},
      {doGT, qANY, 2, 2, true},    // 2 > ANY (1, 7)
      {doLT, qALL, 0, 1, true},
      {doGE, qALL, 3, 1, true},
      {doNE, qALL, 3, 1, false},
      {doGT, qALL, 5, 0, false},   // over no rows, both are False
      {doGT, qANY, 5, 0, false},
      {doLT, qALL, 5, 0, false},
  };
  for (const TCase& c : cases) {
    std::u16string sql = u"SELECT X FROM W WHERE G = " + AnsiToWide(std::to_string(c.Group));
    auto node = db.Node(sql, true, false);
    EXPECT_EQ(node->QuantifiedCompare(c.Op, c.Quantifier, Integer(c.Value)), c.Expected)
        << GetOperatorName(c.Op) << (c.Quantifier == qALL ? " ALL " : " ANY ") << c.Value << " group " << c.Group;
  }
  db.Fill("T", {{"1", "5"}});
  // Through SQL the same holds: 5 beats group 1, the empty group 0 keeps no row, and 5 is among
  // group 3.
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE V > ALL (SELECT X FROM W WHERE G = 1)"), (TRows{{"1"}}));
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE V > ALL (SELECT X FROM W WHERE G = 0)"), TRows{});
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE V = ANY (SELECT X FROM W WHERE G = 3)"), (TRows{{"1"}}));
}

TEST(SQLSubquery, InOverASubqueryMatchesExactly) {
  TSubqueryFixture db;
  db.Fill("T", {{"1", "1"}});
  db.Fill("U", {{"1", "ABC"}});
  // IN over a subquery compares strings exactly, so case counts. The literal list below matches
  // 'ABC' all the same.
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE 'abc' IN (SELECT S FROM U)"), TRows{});
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE 'ABC' IN (SELECT S FROM U)"), (TRows{{"1"}}));
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE 'abc' IN ('ABC')"), (TRows{{"1"}}));
}

TEST(SQLSubquery, ACorrelatedSubquerySeesEachOuterRow) {
  TSubqueryFixture db;
  db.Fill("T", {{"1", "0"}, {"2", "0"}, {"3", "0"}});
  db.Fill("U", {{"1", "a"}, {"3", "b"}, {"3", "c"}});
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE EXISTS (SELECT X FROM U WHERE U.X = T.ID) ORDER BY ID"),
            (TRows{{"1"}, {"3"}}));
  // U has one row with X 1, none with 2 and two with 3, so the counts are 1, 0 and 2.
  EXPECT_EQ(db.Select(u"SELECT ID, (SELECT COUNT(*) FROM U WHERE U.X = T.ID) FROM T ORDER BY ID"),
            (TRows{{"1", "1"}, {"2", "0"}, {"3", "2"}}));
}

TEST(SQLSubquery, AnUncorrelatedInRunsOnceAndSearchesOnlyForANewValue) {
  TSubqueryFixture db;
  TRows outer;
  for (int32_t id = 0; id < 1000; ++id) outer.push_back({std::to_string(id), std::to_string(id % 7)});
  db.Fill("T", outer);
  db.Fill("U", {{"1", "a"}, {"3", "b"}});
  int64_t executions = SubqueryCounters().Executions;
  TRows rows = db.Select(u"SELECT ID FROM T WHERE V IN (SELECT X FROM U)");
  // Of 1000 ids, 142 full cycles of 7 give 284 with mod 1 or 3. The last six ids, 994 to 999, have
  // mods 0 to 5 and add 2 more, making 286.
  EXPECT_EQ(rows.size(), size_t(286));  // ids whose V (id mod 7) is 1 or 3
  EXPECT_EQ(SubqueryCounters().Executions - executions, 1);

  auto node = db.Node(u"SELECT X FROM U", true, false);
  executions = SubqueryCounters().Executions;
  int64_t searches = SubqueryCounters().Searches;
  EXPECT_TRUE(node->IsValueIn(Integer(1)));
  EXPECT_TRUE(node->IsValueIn(Integer(1)));
  EXPECT_FALSE(node->IsValueIn(Integer(2)));
  // Only the first 1 and the first 2 search. Asking again for a value already asked gives the
  // remembered answer without a search.
  EXPECT_EQ(SubqueryCounters().Searches - searches, 2);
  // Asking for the type parses a copy of its own: the result stays.
  EXPECT_EQ(node->GetDataType(), aftInteger);
  EXPECT_FALSE(node->IsValueIn(Integer(2)));
  EXPECT_TRUE(node->IsValueIn(Integer(3)));
  // One execution covers every IsValueIn call, even after GetDataType.
  EXPECT_EQ(SubqueryCounters().Executions - executions, 1);
  EXPECT_FALSE(node->Correlated());
}

TEST(SQLSubquery, ACorrelatedExistsRunsOncePerOuterRow) {
  TSubqueryFixture db;
  TRows outer;
  for (int32_t id = 0; id < 20; ++id) outer.push_back({std::to_string(id), "0"});
  db.Fill("T", outer);
  db.Fill("U", {{"4", "a"}, {"9", "b"}});
  int64_t executions = SubqueryCounters().Executions;
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE EXISTS (SELECT X FROM U WHERE U.X = T.ID) ORDER BY ID"),
            (TRows{{"4"}, {"9"}}));
  // A correlated EXISTS runs once for each of the 20 outer rows.
  EXPECT_EQ(SubqueryCounters().Executions - executions, 20);
}

TEST(SQLSubquery, NullIsNotInAnyResult) {
  TSubqueryFixture db;
  db.Fill("T", {{"1", ""}, {"2", "5"}});
  db.Fill("U", {{"", "a"}, {"5", "b"}});
  // A null V matches nothing, not even U's null X. The IN list with NULL below keeps only ID 2
  // too.
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE V IN (SELECT X FROM U)"), (TRows{{"2"}}));
  EXPECT_EQ(db.Select(u"SELECT ID FROM T WHERE V IN (5, NULL)"), (TRows{{"2"}}));
}
