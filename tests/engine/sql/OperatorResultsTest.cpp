// What operator trees deliver, against models: the order of a large random
// table, distinct rows, row windows over ordered and unordered inputs, and
// WHERE conditions handed to the operators against a brute-force filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>

#include "tests/engine/sql/OperatorTestSupport.h"

namespace operator_results_test {

// The engine's comparison of two texts of a row, NULL ("") first.
TZIXCompareResult CompareTexts(const std::string& a, const std::string& b, bool number, bool caseInsensitive) {
  // An empty text leaves its variant unassigned, which is how NULL reaches Compare; a non-empty
  // text with number set must parse with std::stoi, or the call throws.
  TZIXVariant left, right;
  if (!a.empty()) number ? left.SetAsInteger(std::stoi(a)) : left.SetAsAnsiString(a);
  if (!b.empty()) number ? right.SetAsInteger(std::stoi(b)) : right.SetAsAnsiString(b);
  return left.Compare(right, false, caseInsensitive);
}

// Takes its rows by value and sorts them as texts, so two row sets can be compared as multisets
// whatever order the engine delivered them in.
TRows Sorted(TRows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// row.at throws std::out_of_range when a row has no such column, rather than reading past it.
std::vector<std::string> Column(const TRows& rows, size_t column) {
  std::vector<std::string> values;
  for (const TRow& row : rows) values.push_back(row.at(column));
  return values;
}

// Rows first to first + count - 1 of the input (first 1 when negative).
std::vector<std::string> Slice(const std::vector<std::string>& input, int32_t first, int32_t count) {
  // Positions are 1-based. For first -1 and count 4 the start becomes 1 and positions 1 to 4 are
  // taken, so the count is not shortened by the clamp. For first 10 and count 5 over ten values
  // only position 10 remains. First 11 or count 0 gives an empty slice.
  std::vector<std::string> slice;
  const int32_t start = first < 1 ? 1 : first;
  for (int32_t position = start; position < start + count && position <= int32_t(input.size()); ++position)
    slice.push_back(input[size_t(position - 1)]);
  return slice;
}

// SQL's three-valued truth.
enum class TTruth { False, True, Unknown };

// False wins over Unknown, so False AND Unknown is False, while True AND Unknown stays Unknown.
TTruth And(TTruth a, TTruth b) {
  if (a == TTruth::False || b == TTruth::False) return TTruth::False;
  return a == TTruth::True && b == TTruth::True ? TTruth::True : TTruth::Unknown;
}
// True wins over Unknown, so True OR Unknown is True, while False OR Unknown stays Unknown.
TTruth Or(TTruth a, TTruth b) {
  if (a == TTruth::True || b == TTruth::True) return TTruth::True;
  return a == TTruth::False && b == TTruth::False ? TTruth::False : TTruth::Unknown;
}
// Unknown stays Unknown; only True and False swap.
TTruth Not(TTruth a) { return a == TTruth::Unknown ? a : (a == TTruth::True ? TTruth::False : TTruth::True); }

// An empty optional stands for a NULL column; ID is never NULL and is what the expected results
// list.
struct TModelRow {
  int32_t ID;
  std::optional<int32_t> A, B;
  std::optional<std::string> C;
};

// A random condition over A, B and C as SQL text with its model. The
// engine's comparison of a NULL number is False, not unknown, and a NULL
// text compares as the empty text.
struct TCondition {
  // The SQL text handed to ParseSQLCondition.
  std::string Text;
  // The truth the model expects for a row; only True rows count as selected.
  std::function<TTruth(const TModelRow&)> Eval;
};

TCondition RandomComparison(std::mt19937& random) {
  static const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
  const std::string op = ops[random() % 6];
  // Generic, so one lambda serves both int32_t and std::string operands; strings compare by
  // std::string's byte order, which is case-sensitive.
  auto compare = [op](auto a, auto b) {
    if (op == "=") return a == b;
    if (op == "<>") return a != b;
    if (op == "<") return a < b;
    if (op == "<=") return a <= b;
    if (op == ">") return a > b;
    return a >= b;
  };
  auto truth = [](bool b) { return b ? TTruth::True : TTruth::False; };
  // Five shapes with equal chance: A or B against a constant 0 to 9, A against B, C against a
  // text, and an IS [NOT] NULL test.
  switch (random() % 5) {
    case 0: {
      const int32_t k = int32_t(random() % 10);
      return {"A " + op + " " + std::to_string(k),
              [=](const TModelRow& r) { return r.A ? truth(compare(*r.A, k)) : TTruth::False; }};
    }
    case 1: {
      const int32_t k = int32_t(random() % 10);
      return {"B " + op + " " + std::to_string(k),
              [=](const TModelRow& r) { return r.B ? truth(compare(*r.B, k)) : TTruth::False; }};
    }
    case 2:
      // If either side is NULL the model gives False, matching the engine's rule for NULL numbers.
      return {"A " + op + " B",
              [=](const TModelRow& r) { return r.A && r.B ? truth(compare(*r.A, *r.B)) : TTruth::False; }};
    case 3: {
      static const char* texts[] = {"a", "ab", "b", "x"};
      const std::string k = texts[random() % 4];
      return {"C " + op + " '" + k + "'",
              [=](const TModelRow& r) { return truth(compare(r.C.value_or(std::string()), k)); }};
    }
    default: {
      const bool negated = random() % 2 == 0;
      const char field = "ABC"[random() % 3];
      return {std::string(1, field) + (negated ? " IS NOT NULL" : " IS NULL"), [=](const TModelRow& r) {
                // isNull != negated: for IS NOT NULL on a non-NULL column, false != true gives
                // True.
                const bool isNull = field == 'A' ? !r.A : field == 'B' ? !r.B : !r.C;
                return truth(isNull != negated);
              }};
    }
  }
}

TCondition RandomCondition(std::mt19937& random, int32_t depth) {
  // Each level has a one-in-three chance of a leaf even before depth runs out, so depth 3 allows
  // at most three levels of AND, OR or NOT above the comparisons.
  if (depth == 0 || random() % 3 == 0) return RandomComparison(random);
  // The lambdas below capture left and right by copy, so each built condition owns its
  // subconditions and outlives this call.
  TCondition left = RandomCondition(random, depth - 1);
  switch (random() % 3) {
    case 0: {
      TCondition right = RandomCondition(random, depth - 1);
      return {"(" + left.Text + ") AND (" + right.Text + ")",
              [=](const TModelRow& r) { return And(left.Eval(r), right.Eval(r)); }};
    }
    case 1: {
      TCondition right = RandomCondition(random, depth - 1);
      return {"(" + left.Text + ") OR (" + right.Text + ")",
              [=](const TModelRow& r) { return Or(left.Eval(r), right.Eval(r)); }};
    }
    default:
      return {"NOT (" + left.Text + ")", [=](const TModelRow& r) { return Not(left.Eval(r)); }};
  }
}

class OperatorResultsTest : public ::testing::Test {
 protected:
  // A table expression over table, showing the columns; the caller sets
  // order, window and filter before Run.
  std::unique_ptr<TZIXAOTableExpr> Select(std::unique_ptr<TZIXAOBase> child, std::vector<TZIXSelectListItem> items,
                                          bool distinct = false) {
    // The new table expression takes ownership of child.
    auto expr = std::make_unique<TZIXAOTableExpr>(std::move(child));
    // list lives only until Select returns. Its destructor deletes every ValueExpr its items still
    // hold, so an expression the table expression keeps must have been taken over by
    // SetResultFields before that.
    TSelectList list(std::move(items));
    expr->SetResultFields(list.Items, distinct);
    return expr;
  }

  // A fresh database for each test, built by the fixture.
  TOperatorFixture db;
};

}  // namespace operator_results_test

using namespace operator_results_test;

TEST_F(OperatorResultsTest, AnOrderOverTenThousandRandomRowsIsTheModelSortOfAnIndex) {
  db.MakeTable("R", {{"ID", aftInteger}, {"S", aftString, 8}, {"N", aftInteger}});
  // A fixed seed makes the data, and so any failure, repeatable.
  std::mt19937 random(36);
  const std::vector<std::string> texts = {"", "ab", "AB", "Ab", "b", "B", "abc", "z", "Z"};
  TRows rows;
  for (int32_t id = 0; id < 10000; ++id) {
    // About one in seven N is NULL; the rest lie in -20 to 19, for example 3 from the draw gives
    // "-17".
    const std::string n = random() % 7 == 0 ? "" : std::to_string(int32_t(random() % 40) - 20);
    rows.push_back({std::to_string(id), texts[random() % texts.size()], n});
  }
  db.Fill("R", rows);
  auto leaf = db.TableAO("R");
  // The checks below expect S ascending without regard to letter case, and ties ordered by N
  // descending.
  leaf->SetIndex("S;N", "N", "S");
  auto expr = Select(std::move(leaf), {Field("ID"), Field("S"), Field("N")});
  TOperatorFixture::Run(*expr);
  TZIXTable& result = *expr->ResultDataset();
  // Sorted as the result was filled, in the order an index would give.
  EXPECT_TRUE(result.IndexName().empty());
  const TRows read = TOperatorFixture::Rows(result);
  // IDs are unique, so equal sorted sets mean no row was lost or duplicated.
  ASSERT_EQ(Sorted(read), Sorted(rows));
  for (size_t i = 1; i < read.size(); ++i) {
    // Adjacent rows: S must never fall, ignoring case. Where S ties ("ab" after "AB" compares
    // equal), N must not rise, so N 5 before N -3 is allowed.
    const TZIXCompareResult s = CompareTexts(read[i - 1][1], read[i][1], false, true);
    ASSERT_NE(s, cmprGreater) << "row " << i;
    if (s == cmprEqual) {
      ASSERT_NE(CompareTexts(read[i - 1][2], read[i][2], true, false), cmprLower) << "row " << i;
    }
  }
}

TEST_F(OperatorResultsTest, DistinctDropsAdjacentNullRowsAndRepeatsFarApart) {
  db.MakeTable("D", {{"A", aftInteger}, {"B", aftString, 10}});
  // The repeated (1, NULL) rows sit both next to each other and apart, and "y" and "Y" differ only
  // in letter case.
  db.Fill("D", {{"1", ""}, {"1", ""}, {"2", "x"}, {"1", ""}, {"2", "x"}, {"3", "y"}, {"3", "Y"}});
  auto expr = Select(db.TableAO("D"), {Field("A"), Field("B")}, true);
  TOperatorFixture::Run(*expr);
  // Duplicates collapse to their first appearance, in input order. "y" and "Y" both stay, so
  // distinctness here is case-sensitive.
  EXPECT_EQ(TOperatorFixture::Rows(*expr->ResultDataset()), (TRows{{"1", ""}, {"2", "x"}, {"3", "y"}, {"3", "Y"}}));
}

TEST_F(OperatorResultsTest, DistinctLongTextsAreKeptApartAndOrderedByTheirWholeValues) {
  db.MakeTable("L", {{"S", aftString, 30}});
  // The 25-letter prefix plus five letters fills the 30-character column, so the values differ
  // only at their ends.
  const std::string prefix = "abcdefghijklmnopqrstuvwxy";
  db.Fill("L", {{prefix + "BBBBB"}, {prefix + "AAAAA"}, {prefix + "BBBBB"}, {prefix + "CCCCC"}, {prefix + "AAAAA"}});
  auto expr = Select(db.TableAO("L"), {Field("S")}, true);
  expr->SetIndex("S", "", "");
  TOperatorFixture::Run(*expr);
  EXPECT_EQ(TOperatorFixture::Rows(*expr->ResultDataset()),
            (TRows{{prefix + "AAAAA"}, {prefix + "BBBBB"}, {prefix + "CCCCC"}}));
  // An ordered result carries an index name, unlike the ordered result of the first test.
  EXPECT_FALSE(expr->ResultDataset()->IndexName().empty());
}

TEST_F(OperatorResultsTest, AWindowYieldsItsSliceOfTheInputWhateverTheInputsOrder) {
  db.MakeTable("W", {{"ID", aftInteger}, {"V", aftInteger}}, {{"BYV", {"V"}, {}}});
  TRows rows;
  // V = id * 7 % 10 gives 7, 4, 1, 8, 5, 2, 9, 6, 3, 0 for ids 1 to 10: every value 0 to 9 once,
  // so V can index byV.
  for (int32_t id = 1; id <= 10; ++id) rows.push_back({std::to_string(id), std::to_string(id * 7 % 10)});
  db.Fill("W", rows);
  std::vector<std::string> insertion = Column(rows, 0);
  std::vector<std::string> byV(10), byVDesc(10);
  // byV[v] is the id whose V is v; for example id 10 has V 0, so byV[0] is "10".
  for (const TRow& row : rows) byV[size_t(std::stoi(row[1]))] = row[0];
  std::reverse_copy(byV.begin(), byV.end(), byVDesc.begin());
  struct TInput {
    const char* Name;
    std::function<std::unique_ptr<TZIXAOTableExpr>()> Make;
    std::vector<std::string> Order;
  };
  std::vector<TInput> inputs = {
      {"unordered", [&] { return Select(db.TableAO("W"), {Field("ID")}); }, insertion},
      {"live index",
       [&] {
         auto leaf = db.TableAO("W");
         leaf->SetIndex("V", "", "");
         return Select(std::move(leaf), {Field("ID")});
       },
       byV},
      {"order handed up",
       [&] {
         auto leaf = db.TableAO("W");
         // The second argument makes this input deliver V descending, matching byVDesc.
         leaf->SetIndex("V", "V", "");
         return Select(std::move(leaf), {Field("ID"), Field("V")});
       },
       byVDesc},
      {"over a table expression", [&] { return Select(Select(db.TableAO("W"), {Field("ID")}), {Field("ID")}); },
       insertion},
  };
  // An order that arrives after the window, on a column the input cannot
  // be read in: the ordered result is cut to the window.
  std::vector<TInput> orderedLater = {
      {"ordered later on a computed column",
       [&] { return Select(db.TableAO("W"), {Field("ID"), ExpressionItem("V * 2", "W2")}); }, byV},
  };
  // Temporary tables are counted before, to check at the end that none of the windows leaves one
  // behind.
  const size_t temporaryTablesBefore = TOperatorFixture::TemporaryTableCount();
  // The windows cover a start past the end (11,2), zero counts, a negative first, counts longer
  // than the input and the whole input (1,10).
  const std::vector<std::pair<int32_t, int32_t>> windows = {{1, 3}, {3, 2}, {3, 100}, {1, 0},  {-1, 4},
                                                            {10, 5}, {11, 2}, {4, 0},  {2, 9}, {1, 10}};
  for (const TInput& input : inputs)
    for (auto [first, count] : windows) {
      SCOPED_TRACE(std::string(input.Name) + " window " + std::to_string(first) + "," + std::to_string(count));
      std::unique_ptr<TZIXAOTableExpr> expr = input.Make();
      expr->SetTopRowCount(first, count);
      TOperatorFixture::Run(*expr);
      EXPECT_EQ(Column(TOperatorFixture::Rows(*expr->ResultDataset()), 0), Slice(input.Order, first, count));
    }
  for (const TInput& input : orderedLater)
    for (auto [first, count] : windows) {
      SCOPED_TRACE(std::string(input.Name) + " window " + std::to_string(first) + "," + std::to_string(count));
      std::unique_ptr<TZIXAOTableExpr> expr = input.Make();
      // Here the window is set before the order, unlike the next test, where an order set first
      // makes the window ignored.
      expr->SetTopRowCount(first, count);
      expr->SetIndex("W2", "", "");
      TOperatorFixture::Run(*expr);
      EXPECT_EQ(Column(TOperatorFixture::Rows(*expr->ResultDataset()), 0), Slice(input.Order, first, count));
    }
  // The full result the window was cut from went with it.
  EXPECT_EQ(TOperatorFixture::TemporaryTableCount(), temporaryTablesBefore);
}

TEST_F(OperatorResultsTest, AWindowSetAfterAnOrderOrDistinctIsIgnored) {
  db.MakeTable("W", {{"ID", aftInteger}});
  db.Fill("W", {{"3"}, {"1"}, {"2"}, {"1"}});
  auto ordered = Select(db.TableAO("W"), {Field("ID")});
  ordered->SetIndex("ID", "", "");
  // Set after SetIndex, so all four rows come back in ID order, ties included.
  ordered->SetTopRowCount(2, 1);
  TOperatorFixture::Run(*ordered);
  EXPECT_EQ(TOperatorFixture::Rows(*ordered->ResultDataset()), (TRows{{"1"}, {"1"}, {"2"}, {"3"}}));
  auto distinct = Select(db.TableAO("W"), {Field("ID")}, true);
  distinct->SetTopRowCount(1, 1);
  TOperatorFixture::Run(*distinct);
  // The order of distinct rows is not fixed here, hence Sorted.
  EXPECT_EQ(Sorted(TOperatorFixture::Rows(*distinct->ResultDataset())), (TRows{{"1"}, {"2"}, {"3"}}));
}

TEST_F(OperatorResultsTest, ConditionsHandedToTheOperatorsSelectWhatABruteForceFilterSelects) {
  db.MakeTable("B", {{"ID", aftInteger}, {"A", aftInteger}, {"B", aftInteger}, {"C", aftString, 5}});
  std::mt19937 random(3600);
  std::vector<TModelRow> model;
  TRows rows;
  const std::vector<std::string> texts = {"a", "ab", "b", "x"};
  for (int32_t id = 0; id < 40; ++id) {
    // Each of A, B and C is NULL with a chance of one in five; a value is drawn only when the
    // column is not NULL.
    TModelRow row{id, {}, {}, {}};
    if (random() % 5 != 0) row.A = int32_t(random() % 10);
    if (random() % 5 != 0) row.B = int32_t(random() % 10);
    if (random() % 5 != 0) row.C = texts[random() % texts.size()];
    model.push_back(row);
    rows.push_back({std::to_string(id), row.A ? std::to_string(*row.A) : "", row.B ? std::to_string(*row.B) : "",
                    row.C.value_or("")});
  }
  db.Fill("B", rows);
  for (int32_t round = 0; round < 500; ++round) {
    TCondition condition = RandomCondition(random, 3);
    SCOPED_TRACE(condition.Text);
    auto expr = Select(db.TableAO("B"), {Field("ID"), Field("A"), Field("B"), Field("C")});
    std::unique_ptr<TZIXExpression> where = ParseSQLCondition(condition.Text);
    // Every other round the condition stays with the table expression.
    where->ApplyFilterParts(expr.get(), nullptr, nullptr, round % 2 == 0, false);
    // A null root means nothing of the condition remains for the table expression; otherwise the
    // rest becomes its filter.
    if (where->Root() != nullptr) expr->SetFilter(std::move(where));
    TOperatorFixture::Run(*expr);
    std::vector<std::string> expected;
    // Rows the model finds False or Unknown are dropped, as WHERE drops them. Expected IDs are in
    // insertion order, which the result must keep.
    for (const TModelRow& row : model)
      if (condition.Eval(row) == TTruth::True) expected.push_back(std::to_string(row.ID));
    ASSERT_EQ(Column(TOperatorFixture::Rows(*expr->ResultDataset()), 0), expected);
  }
}

TEST_F(OperatorResultsTest, AWindowCountsTheRowsThatPassTheFilter) {
  db.MakeTable("W", {{"ID", aftInteger}});
  TRows rows;
  for (int32_t id = 1; id <= 12; ++id) rows.push_back({std::to_string(id)});
  db.Fill("W", rows);
  const std::vector<std::string> odd = {"1", "3", "5", "7", "9", "11"};
  for (auto [first, count] : std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {2, 2}, {4, 10}, {7, 1}}) {
    SCOPED_TRACE(std::to_string(first) + "," + std::to_string(count));
    // ID - ID / 2 * 2 is the remainder by two in integer arithmetic: for ID 7 it is 7 - 3 * 2 = 1.
    auto expr = Select(db.TableAO("W"), {Field("ID"), ExpressionItem("ID - ID / 2 * 2", "ODD")});
    expr->SetFilter(ParseSQLCondition("ODD = 1"));
    expr->SetTopRowCount(first, count);
    TOperatorFixture::Run(*expr);
    // The window counts filtered rows only: first 4 and count 10 give "7", "9", "11".
    EXPECT_EQ(Column(TOperatorFixture::Rows(*expr->ResultDataset()), 0), Slice(odd, first, count));
  }
}

TEST_F(OperatorResultsTest, AllFieldsOfAOneColumnTableShowTheColumnsName) {
  db.MakeTable("ONE", {{"A", aftInteger}});
  db.Fill("ONE", {{"5"}});
  // The star item expands to the one column A, named as in the table.
  auto expr = Select(db.TableAO("ONE"), {AllFields()});
  TOperatorFixture::Run(*expr);
  EXPECT_EQ(TOperatorFixture::FieldNames(*expr->ResultDataset()), std::vector<std::string>{"A"});
  EXPECT_EQ(TOperatorFixture::Rows(*expr->ResultDataset()), (TRows{{"5"}}));
}

// Column and table names match whatever their letter case; ASCII names are
// compared letter by letter, others through the code page's case mapping,
// and both ways give what the mapping gives.
TEST(OperatorNames, SameNameIgnoresLetterCaseAndNothingElse) {
  const std::string persian = WideToAnsi(u"\u062C\u062F\u0648\u0644");  // four Arabic-script letters
  const std::string otherPersian = WideToAnsi(u"\u062C\u062F\u0648\u0645");
  const struct {
    std::string A, B;
    bool Same;
  } cases[] = {
      {"tbEvent", "TBEVENT", true}, {"E.Day", "e.dAY", true},   {"Day", "Days", false},
      {"Day", "Dax", false},        {"", "", true},             {"a_1", "A_1", true},
      {"[", "{", false},            {persian, persian, true},   {persian, otherPersian, false},
      {persian, "abcd", false},     {"x" + persian, "X" + persian, true},
      // Mixed names: a difference before, after or beside the non-ASCII part.
      {"a" + persian + "b", "A" + persian + "B", true},
      {"a" + persian + "b", "b" + persian + "b", false},
      {persian + "x", persian + "X", true},
      {persian + "x", persian + "y", false},
      {"x" + persian, "x" + otherPersian, false},
      // Names of one length told apart, or not, by their first letter; "@"
      // and "`" differ in the case bit alone but are no letters.
      {"a", "B", false},
      {"s", "S", true},
      {"@", "`", false},
      {"@x", "`x", false},
      {persian, "abcdefgh", false},
      {"abcdefgh", persian, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameName(c.A, c.B), c.Same) << c.A << " / " << c.B;
    // Each case is also checked against equality of the code page's upper-casing, so SameName may
    // never disagree with AnsiUpper.
    EXPECT_EQ(SameName(c.A, c.B), AnsiUpper(c.A) == AnsiUpper(c.B)) << c.A << " / " << c.B;
  }
}
