// The grouping operator over real tables against a model: COUNT, COUNT(*),
// SUM, AVG, MIN and MAX per group over random tables, NULL groups, long
// text keys, an empty input, the COUNT(*) shortcut with and without
// HAVING, reading the input once, aliases in GROUP BY and the errors; and
// aggregates refused by every other operator.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <random>

#include "engine/sql/ZIXAOGroupBy.h"
#include "engine/sql/ZIXAOJoin.h"
#include "engine/sql/ZIXAOTop.h"
#include "engine/sql/ZIXAOUnion.h"
#include "tests/engine/sql/OperatorTestSupport.h"

namespace group_by_operator_test {

// A table operator that counts the moves of its rows, in a counter that
// outlives it.
class TCountingTableAO : public TZIXAOTable {
 public:
  using TZIXAOTable::TZIXAOTable;
  // Each cursor move (First or Next) adds one to the shared counter before the table moves, so a
  // rewind to the first row counts as well; the tests compare the counter with 1 + rows and
  // similar sums.
  void First() override {
    ++*Moves;
    TZIXAOTable::First();
  }
  void Next() override {
    ++*Moves;
    TZIXAOTable::Next();
  }
  // Left null until Input() points it at the fixture's moves; Input() is the only place these
  // tests build this class, so every First or Next finds it set.
  int32_t* Moves = nullptr;
};

// Builds a list of bare, unqualified fields in the given order; an empty vector gives an empty
// list, which the tests use to treat the whole input as a single group.
TZIXFields GroupFields(const std::vector<std::string>& names) {
  TZIXFields fields;
  for (const std::string& name : names) fields.Append(Field(name));
  return fields;
}

// The expected values for one key: Rows counts every row (COUNT(*)), while Count and Sum cover
// only the rows with a non-NULL V (COUNT(V), SUM, AVG). Min and Max stay empty until such a row
// arrives, which matches the NULL the operator returns for a group whose V values are all NULL.
struct TGroupModel {
  int64_t Rows = 0, Count = 0, Sum = 0;
  std::optional<int32_t> Min, Max;
};

// The S column is 30 characters wide, so the prefix plus one letter fits whole; keys then differ
// only in their last character.
const std::string GroupPrefix = "abcdefghijklmnopqrstuvwxy";  // 25 characters

class GroupByOperatorTest : public ::testing::Test {
 protected:
  // G<n> (K integer, S string, V integer).
  void MakeInput(const TRows& rows) {
    // Each call makes a new table (G1, G2, …), so the later rounds of a test never reuse a table
    // that is already filled.
    ++inputs;
    db.MakeTable(InputName(), {{"K", aftInteger}, {"S", aftString, 30}, {"V", aftInteger}});
    db.Fill(InputName(), rows);
  }
  std::string InputName() const { return "G" + std::to_string(inputs); }
  // Each call gives a new operator over the current table, with no alias, and hooks its moves to
  // the fixture's counter.
  std::unique_ptr<TCountingTableAO> Input() {
    auto input =
        std::make_unique<TCountingTableAO>(InputName(), "", db.Db.Database.get(), db.TableComponent(InputName()));
    input->Moves = &moves;
    return input;
  }

  // Groups the input by the fields, computes the select list and the
  // HAVING condition: the rows.
  TRows RunGroup(const std::vector<std::string>& groupFields, std::vector<TZIXSelectListItem> items,
                 const std::string& having = "") {
    TSelectList list(std::move(items));
    TZIXFields fields = GroupFields(groupFields);
    // The input operator is moved into the group operator. The fields list is a local that lives
    // until the rows have been read back.
    auto group = std::make_unique<TZIXAOGroupBy>(Input(), &fields, list.Items);
    group->SetResultFields(list.Items, false);
    // An empty string means no HAVING, so no filter is set.
    if (!having.empty()) group->SetFilter(ParseSQLCondition(having));
    TOperatorFixture::Run(*group);
    // The rows come back as strings, with "" for NULL; the expected rows and the model use the
    // same form.
    return TOperatorFixture::Rows(*group->ResultDataset());
  }

  TOperatorFixture db;
  int32_t inputs = 0;
  // The moves of the inputs' rows.
  int32_t moves = 0;
};

}  // namespace group_by_operator_test

using namespace group_by_operator_test;

TEST_F(GroupByOperatorTest, AggregatesPerGroupAgreeWithTheModel) {
  // A fixed seed makes the three random tables the same on every run.
  std::mt19937 random(3711);
  for (int32_t round = 0; round < 3; ++round) {
    TRows rows;
    std::map<std::optional<int32_t>, TGroupModel> model;
    // From 0 to 199 rows; a round with no rows has an empty model and must give no result rows.
    const int32_t count = int32_t(random() % 200);
    for (int32_t i = 0; i < count; ++i) {
      std::optional<int32_t> k, v;
      // About one row in seven keeps k empty and so has a NULL key; the other keys fall in 0..8.
      if (random() % 7 != 0) k = int32_t(random() % 9);
      // V falls in -30..69 and is NULL in about one row in five, so negative sums and minimums
      // occur.
      if (random() % 5 != 0) v = int32_t(random() % 100) - 30;
      rows.push_back({k ? std::to_string(*k) : "", "s", v ? std::to_string(*v) : ""});
      // std::map sorts an empty optional before every value, so walking the model gives the NULL
      // group first and then the keys in ascending order.
      TGroupModel& group = model[k];
      ++group.Rows;
      if (v) {
        ++group.Count;
        group.Sum += *v;
        // The first non-NULL V of a group sets Min and Max; each later one is compared with them.
        group.Min = group.Min ? std::min(*group.Min, *v) : *v;
        group.Max = group.Max ? std::max(*group.Max, *v) : *v;
      }
    }
    MakeInput(rows);
    const TRows result = RunGroup({"K"}, {Field("K"), ExpressionItem("COUNT(V)", "C"), ExpressionItem("COUNT(*)", "N"),
                                          ExpressionItem("SUM(V)", "SM"), ExpressionItem("AVG(V)", "AV"),
                                          ExpressionItem("MIN(V)", "MN"), ExpressionItem("MAX(V)", "MX")});
    // One result row for each distinct key, and the NULL key counts as one group.
    ASSERT_EQ(result.size(), model.size());
    size_t row = 0;
    // NULL first, then ascending: the order of the input's index.
    for (const auto& [key, group] : model) {
      SCOPED_TRACE(testing::Message() << "round " << round << " group " << (key ? std::to_string(*key) : "NULL"));
      const TRow& r = result[row++];
      EXPECT_EQ(r[0], key ? std::to_string(*key) : "");
      EXPECT_EQ(r[1], std::to_string(group.Count));
      EXPECT_EQ(r[2], std::to_string(group.Rows));
      // A group whose V values are all NULL gets a NULL SUM (""), while its COUNT(V) shows 0.
      EXPECT_EQ(r[3], group.Count > 0 ? std::to_string(group.Sum) : "");
      // AVG comes back as a decimal and is compared within a tolerance; for example, Sum 7 over
      // Count 2 must read 3.5.
      if (group.Count > 0)
        EXPECT_NEAR(std::stod(r[4]), double(group.Sum) / double(group.Count), 1e-9);
      else
        EXPECT_EQ(r[4], "");
      EXPECT_EQ(r[5], group.Min ? std::to_string(*group.Min) : "");
      EXPECT_EQ(r[6], group.Max ? std::to_string(*group.Max) : "");
    }
  }
}

TEST_F(GroupByOperatorTest, LongTextKeysFormGroupsByTheirWholeValues) {
  // The two B rows sum to 1 + 3 = 4, the single A row gives 2, and the two empty S values form one
  // group with 4 + 5 = 9, sorted first.
  MakeInput({{"1", GroupPrefix + "B", "1"}, {"1", GroupPrefix + "A", "2"}, {"1", GroupPrefix + "B", "3"},
             {"1", "", "4"}, {"1", "", "5"}});
  EXPECT_EQ(RunGroup({"S"}, {Field("S"), ExpressionItem("SUM(V)", "T")}),
            (TRows{{"", "9"}, {GroupPrefix + "A", "2"}, {GroupPrefix + "B", "4"}}));
}

TEST_F(GroupByOperatorTest, AnEmptyInputGivesOneRowWithoutGroupFieldsAndNoneWithThem) {
  MakeInput({});
  // With no group fields, an empty input still gives one row: COUNT(*) is 0 and SUM is NULL.
  EXPECT_EQ(RunGroup({}, {ExpressionItem("COUNT(*)", "N"), ExpressionItem("SUM(V)", "T")}), (TRows{{"0", ""}}));
  EXPECT_EQ(RunGroup({}, {ExpressionItem("COUNT(*)", "N")}), (TRows{{"0"}}));
  // With a group field there are no groups at all, so there is no row, not even one of zeros.
  EXPECT_EQ(RunGroup({"K"}, {Field("K"), ExpressionItem("COUNT(*)", "N")}), TRows{});
}

TEST_F(GroupByOperatorTest, CountAllIsTheRecordCountWithoutReadingARow) {
  MakeInput({{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}, {"4", "d", "4"}, {"5", "e", "5"}});
  struct TCase {
    std::vector<std::string> Items;
    std::string Having;
    TRows Expected;
    bool ReadsNoRow;
  };
  // Each case lists the select items (named X0, X1, …), the HAVING text, the expected rows and
  // whether the input must stay unmoved. With 5 rows, HAVING COUNT(*) > 5 removes the only row.
  const TCase cases[] = {
      {{"COUNT(*)", "COUNT(*)"}, "", {{"5", "5"}}, true},
      {{"COUNT(*)"}, "COUNT(*) > 2", {{"5"}}, true},
      {{"COUNT(*)"}, "COUNT(*) > 5", {}, true},
      // Another aggregate in HAVING: every row is read.
      {{"COUNT(*)"}, "SUM(V) > 14", {{"5"}}, false},
      {{"COUNT(*)"}, "SUM(V) > 15", {}, false},
      {{"COUNT(*)", "MAX(V)"}, "", {{"5", "5"}}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Having);
    std::vector<TZIXSelectListItem> items;
    for (size_t i = 0; i < c.Items.size(); ++i) items.push_back(ExpressionItem(c.Items[i], "X" + std::to_string(i)));
    // Reset for each case, so the count covers one run only.
    moves = 0;
    EXPECT_EQ(RunGroup({}, items, c.Having), c.Expected);
    // Without reading: the input is not even moved to its first row.
    if (c.ReadsNoRow)
      EXPECT_EQ(moves, 0);
    else
      EXPECT_EQ(moves, 1 + 5 + 1);  // every row, then back to the first
  }
}

TEST_F(GroupByOperatorTest, TheInputIsReadOnceWithTheSecondCursorAhead) {
  TRows rows;
  // Keys i % 7 spread the 50 rows over 7 groups: key 0 gets 8 rows and keys 1..6 get 7 rows each.
  for (int32_t i = 0; i < 50; ++i) rows.push_back({std::to_string(i % 7), "s", std::to_string(i)});
  MakeInput(rows);
  moves = 0;
  EXPECT_EQ(RunGroup({"K"}, {Field("K"), ExpressionItem("COUNT(*)", "N")}).size(), 7u);
  // First, then a Next per row, the last one finding the end.
  EXPECT_EQ(moves, 1 + 50);
}

TEST_F(GroupByOperatorTest, GroupByAnAliasOfAColumnGroupsByIt) {
  MakeInput({{"1", "a", "1"}, {"1", "b", "2"}, {"2", "c", "3"}});
  // The column K is selected under the alias KK, and the group list names only the alias.
  TSelectList list({Field("K", "KK"), ExpressionItem("SUM(V)", "T")});
  TZIXFields fields = GroupFields({"KK"});
  auto group = std::make_unique<TZIXAOGroupBy>(Input(), &fields, list.Items);
  // The alias is already resolved to the input column at construction, before the result fields
  // are set.
  EXPECT_EQ(group->GroupByFields(), "K");
  group->SetResultFields(list.Items, false);
  TOperatorFixture::Run(*group);
  // K = 1 sums 1 + 2 and K = 2 holds only 3, so both groups show 3.
  EXPECT_EQ(TOperatorFixture::Rows(*group->ResultDataset()), (TRows{{"1", "3"}, {"2", "3"}}));
}

TEST_F(GroupByOperatorTest, TheErrors) {
  MakeInput({{"1", "a", "1"}});
  std::string message;
  // A plain column outside the group fields.
  EXPECT_EQ(OperatorErrorOf(
                [&] {
                  // S is neither grouped nor inside an aggregate.
                  TSelectList list({Field("S")});
                  TZIXFields fields = GroupFields({"K"});
                  TZIXAOGroupBy group(Input(), &fields, list.Items);
                  group.SetResultFields(list.Items, false);
                },
                &message),
            ZIXErrGroupByNotGrouped);
  EXPECT_NE(message.find("Field is not included in GROUP BY list"), std::string::npos) << message;
  // GROUP BY the alias of an aggregate.
  EXPECT_EQ(OperatorErrorOf(
                [&] {
                  TSelectList list({ExpressionItem("SUM(V)", "T")});
                  // Grouping by T, the alias of SUM(V), is refused at construction; this case
                  // never calls SetResultFields.
                  TZIXFields fields = GroupFields({"T"});
                  TZIXAOGroupBy group(Input(), &fields, list.Items);
                },
                &message),
            ZIXErrGroupByInvalidField);
  // The message reports that the name matches no column of the input.
  EXPECT_NE(message.find("FieldName = 'T', i = 0, FieldExists = 0"), std::string::npos) << message;
  // An expression over a column outside the group fields.
  EXPECT_EQ(OperatorErrorOf(
                [&] {
                  // The expression reads V, which is not a group field.
                  TSelectList list({ExpressionItem("V + 1", "E")});
                  TZIXFields fields = GroupFields({"K"});
                  TZIXAOGroupBy group(Input(), &fields, list.Items);
                  group.SetResultFields(list.Items, false);
                },
                &message),
            ZIXErrGroupByExpression);
  EXPECT_NE(message.find("cannot be used with GROUP BY"), std::string::npos) << message;
}

TEST_F(GroupByOperatorTest, AggregatesAreRefusedByEveryOtherOperator) {
  MakeInput({{"1", "a", "1"}});
  // An empty second table, used as the other side of the cross join.
  db.MakeTable("OTHER", {{"K", aftInteger}});
  TZIXFields none;
  // Each maker builds one operator that is not a grouping operator over the input: the plain
  // table, a table expression, a top-row-count, a cross join and a union.
  std::vector<std::function<std::unique_ptr<TZIXAOBase>()>> makers = {
      [&] { return db.TableAO(InputName()); },
      [&] { return std::make_unique<TZIXAOTableExpr>(db.TableAO(InputName())); },
      [&] { return std::make_unique<TZIXAOSQLTopRowCount>(db.TableAO(InputName())); },
      [&] {
        return std::make_unique<TZIXAOJoin>(db.TableAO(InputName()), db.TableAO("OTHER"), ajtCross, false, &none,
                                            &none, nullptr);
      },
      [&] {
        return std::make_unique<TZIXAOUnion>(db.TableAO(InputName()), db.TableAO(InputName()), autUnion, nullptr,
                                             nullptr, false, false, nullptr);
      },
  };
  for (auto& make : makers) {
    std::unique_ptr<TZIXAOBase> op = make();
    std::unique_ptr<TZIXExpression> having = ParseSQLCondition("COUNT(*) > 0");
    // An aggregate in the condition must not become a filter of these operators; the expression
    // keeps its root, since nothing took it over.
    having->ApplyFilterParts(op.get(), nullptr, nullptr, false, true);
    EXPECT_FALSE(op->FFilterExpr) << typeid(*op).name();
    EXPECT_TRUE(having->Root() != nullptr);
  }
  TSelectList list({ExpressionItem("COUNT(*)", "N")});
  // A null field list groups the whole input; this operator does take the aggregate condition as
  // its filter.
  auto group = std::make_unique<TZIXAOGroupBy>(db.TableAO(InputName()), nullptr, list.Items);
  std::unique_ptr<TZIXExpression> having = ParseSQLCondition("COUNT(*) > 0");
  having->ApplyFilterParts(group.get(), nullptr, nullptr, false, true);
  EXPECT_TRUE(group->FFilterExpr);
}

TEST_F(GroupByOperatorTest, AWhereConditionOnTheInputHoldsForBothCursorsAndForTheCount) {
  TRows rows;
  for (int32_t i = 0; i < 30; ++i) rows.push_back({std::to_string(i % 4), "s", std::to_string(i)});
  MakeInput(rows);
  // The same as RunGroup, but it sets a WHERE filter on the input before the group operator takes
  // it over.
  auto runFiltered = [&](const std::vector<std::string>& groupFields, std::vector<TZIXSelectListItem> items) {
    TSelectList list(std::move(items));
    TZIXFields fields = GroupFields(groupFields);
    std::unique_ptr<TCountingTableAO> input = Input();
    input->SetFilter(ParseSQLCondition("V >= 10 AND V < 25"));
    auto group = std::make_unique<TZIXAOGroupBy>(std::move(input), &fields, list.Items);
    group->SetResultFields(list.Items, false);
    TOperatorFixture::Run(*group);
    return TOperatorFixture::Rows(*group->ResultDataset());
  };
  // Rows 10 to 24: K = 0 for 12, 16, 20, 24; 1 for 13, 17, 21; 2 for 10,
  // 14, 18, 22; 3 for 11, 15, 19, 23.
  EXPECT_EQ(runFiltered({"K"}, {Field("K"), ExpressionItem("COUNT(*)", "N"), ExpressionItem("SUM(V)", "T")}),
            (TRows{{"0", "4", "72"}, {"1", "3", "51"}, {"2", "4", "64"}, {"3", "4", "68"}}));
  // With no group fields and only COUNT(*), the count must respect the filter: 15 rows (V 10..24),
  // not the table's 30.
  EXPECT_EQ(runFiltered({}, {ExpressionItem("COUNT(*)", "N")}), (TRows{{"15"}}));
}

TEST_F(GroupByOperatorTest, ATemporaryResultIsGroupedThroughItsOwnIndexAndSecondCursor) {
  MakeInput({{"2", "b", "1"}, {"1", "a", "2"}, {"2", "c", "3"}, {"", "d", "4"}, {"1", "e", "5"}, {"", "f", "6"}});
  // The table expression copies the input into a temporary result that the group operator then
  // reads.
  auto expr = std::make_unique<TZIXAOTableExpr>(Input());
  // V becomes W and K becomes G, so the group field is not the first column of the temporary
  // result.
  std::vector<TZIXSelectListItem> items{Field("V", "W"), Field("K", "G")};
  expr->SetResultFields(items, false);
  TSelectList list({Field("G"), ExpressionItem("SUM(W)", "T"), ExpressionItem("COUNT(*)", "N")});
  TZIXFields fields = GroupFields({"G"});
  auto group = std::make_unique<TZIXAOGroupBy>(std::move(expr), &fields, list.Items);
  group->SetResultFields(list.Items, false);
  TOperatorFixture::Run(*group);
  // The NULL keys sum 4 + 6 = 10, key 1 sums 2 + 5 = 7 and key 2 sums 1 + 3 = 4; each group has 2
  // rows.
  EXPECT_EQ(TOperatorFixture::Rows(*group->ResultDataset()),
            (TRows{{"", "10", "2"}, {"1", "7", "2"}, {"2", "4", "2"}}));
}
