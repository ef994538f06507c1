// The join operator over real tables against a brute-force join: all five
// join types over random tables with repeated and NULL keys, one- and
// two-column keys and a condition that is not an equality, each with the
// inputs' sizes reversed; the named cases, natural joins, long text keys
// and the errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>

#include "engine/sql/ZIXAOJoin.h"
#include "tests/engine/sql/OperatorTestSupport.h"

namespace join_operator_test {

// Each field is qualified by the table alias given with it; an empty alias leaves it unqualified,
// which the error cases use.
TZIXFields JoinFields(const std::vector<std::pair<std::string, std::string>>& tableAndField) {
  TZIXFields fields;
  for (const auto& [table, field] : tableAndField) fields.Append(Field(field, "", table));
  return fields;
}

// Rows are sorted so that comparisons ignore output order; as vectors of strings they sort
// lexicographically, so a row starting with "" (a NULL ID) comes first.
TRows SortedRows(TRows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A row of L (ID, K1, K2, V) or R (ID, K1, K2, W); "" is NULL.
using TModelRows = std::vector<TRow>;

const std::string LongPrefix = "abcdefghijklmnopqrstuvwxy";  // 25 characters

// IDs are consecutive from firstID, so left rows (from 1) and right rows (from 1001) are told
// apart. K1 falls in 0..5 and repeats often, K2 is the long prefix plus X, Y or Z, and V falls in
// 0..9. Each of these three is NULL in about one row in eight; a NULL skips the draw for its
// value.
TModelRows RandomRows(std::mt19937& random, int32_t count, int32_t firstID) {
  TModelRows rows;
  for (int32_t i = 0; i < count; ++i) {
    TRow row;
    row.push_back(std::to_string(firstID + i));
    row.push_back(random() % 8 == 0 ? "" : std::to_string(random() % 6));
    row.push_back(random() % 8 == 0 ? "" : LongPrefix + "XYZ"[random() % 3]);
    row.push_back(random() % 8 == 0 ? "" : std::to_string(random() % 10));
    rows.push_back(row);
  }
  return rows;
}

// As in SQL, a NULL key links to nothing, not even another NULL; with two columns both pairs must
// be non-NULL and equal.
bool KeysLink(const TRow& l, const TRow& r, bool twoColumns) {
  if (l[1].empty() || r[1].empty() || l[1] != r[1]) return false;
  if (!twoColumns) return true;
  return !l[2].empty() && !r[2].empty() && l[2] == r[2];
}

// L.V <= R.W: a NULL on either side is False.
bool ConditionHolds(const TRow& l, const TRow& r) {
  // std::stoi is called only on non-empty values, which are always the digits written by the
  // fixture.
  return !l[3].empty() && !r[3].empty() && std::stoi(l[3]) <= std::stoi(r[3]);
}

// Tries every left row against every right row. A left row with no partner is padded with four
// NULLs in left and full outer joins, and right rows never linked are appended after all left rows
// in right and full outer joins.
TRows BruteForceJoin(const TModelRows& left, const TModelRows& right, TZIXJoinType type, bool twoColumns,
                     bool withCondition) {
  TRows rows;
  const TRow nullRow(4, "");
  std::vector<bool> rightLinked(right.size(), false);
  auto joined = [](const TRow& l, const TRow& r) {
    TRow row = l;
    row.insert(row.end(), r.begin(), r.end());
    return row;
  };
  for (const TRow& l : left) {
    bool linked = false;
    for (size_t j = 0; j < right.size(); ++j) {
      const TRow& r = right[j];
      // A cross join links every pair, NULL keys included, and ignores both the keys and the
      // condition.
      const bool links = type == ajtCross || (KeysLink(l, r, twoColumns) && (!withCondition || ConditionHolds(l, r)));
      if (!links) continue;
      rows.push_back(joined(l, r));
      linked = true;
      rightLinked[j] = true;
    }
    if (!linked && (type == ajtLeftOuter || type == ajtFullOuter)) rows.push_back(joined(l, nullRow));
  }
  if (type == ajtRightOuter || type == ajtFullOuter)
    for (size_t j = 0; j < right.size(); ++j)
      if (!rightLinked[j]) rows.push_back(joined(nullRow, right[j]));
  return SortedRows(rows);
}

class JoinOperatorTest : public ::testing::Test {
 protected:
  // New tables for the inputs, read under the aliases L and R.
  void MakeInputs(const TModelRows& left, const TModelRows& right) {
    // New tables on each call (L1/R1, L2/R2, …) keep each table's contents fixed once filled.
    ++inputs;
    db.MakeTable(LeftName(), {{"ID", aftInteger}, {"K1", aftInteger}, {"K2", aftString, 30}, {"V", aftInteger}});
    db.MakeTable(RightName(), {{"ID", aftInteger}, {"K1", aftInteger}, {"K2", aftString, 30}, {"W", aftInteger}});
    db.Fill(LeftName(), left);
    db.Fill(RightName(), right);
  }
  std::string LeftName() const { return "L" + std::to_string(inputs); }
  std::string RightName() const { return "R" + std::to_string(inputs); }
  // The aliases L and R are the qualifiers used by JoinFields and by the condition L.V <= R.W.
  std::unique_ptr<TZIXAOTable> LeftAO() { return db.TableAO(LeftName(), "L"); }
  std::unique_ptr<TZIXAOTable> RightAO() { return db.TableAO(RightName(), "R"); }

  // L joined with R, shown whole: the rows and whether the inputs were
  // swapped.
  // With wrapped inputs each table is first copied into a temporary
  // result, which the join orders and reads.
  TRows RunJoin(TZIXJoinType type, bool twoColumns, bool withCondition, bool* swapped = nullptr,
                std::vector<std::string>* names = nullptr, bool wrapped = false) {
    // The lists pair by position: L.K1 with R.K1, then L.K2 with R.K2.
    TZIXFields left = twoColumns ? JoinFields({{"L", "K1"}, {"L", "K2"}}) : JoinFields({{"L", "K1"}});
    TZIXFields right = twoColumns ? JoinFields({{"R", "K1"}, {"R", "K2"}}) : JoinFields({{"R", "K1"}});
    // A wrapped table goes through a table expression with the same empty select list that the
    // join uses to show all of its columns.
    auto input = [&](std::unique_ptr<TZIXAOTable> table) -> std::unique_ptr<TZIXAOBase> {
      if (!wrapped) return table;
      auto expr = std::make_unique<TZIXAOTableExpr>(std::move(table));
      std::vector<TZIXSelectListItem> all;
      expr->SetResultFields(all, false);
      return expr;
    };
    // The false argument is the natural-join flag; the natural-join test passes true in its place
    // with null field lists.
    auto join = std::make_unique<TZIXAOJoin>(input(LeftAO()), input(RightAO()), type, false, &left, &right,
                                             withCondition ? ParseSQLCondition("L.V <= R.W") : nullptr);
    std::vector<TZIXSelectListItem> all;
    join->SetResultFields(all, false);
    TOperatorFixture::Run(*join);
    if (swapped != nullptr) *swapped = join->Swapped();
    if (names != nullptr) *names = TOperatorFixture::FieldNames(*join->ResultDataset());
    // Sorted, because the join's output order depends on which input drives and whether they were
    // swapped.
    return SortedRows(TOperatorFixture::Rows(*join->ResultDataset()));
  }

  // L joined with R on K1 as it comes, and whether the scanned input was
  // read into memory.
  TRows RunJoinInItsOrder(TZIXJoinType type, bool withCondition, bool& inMemory) {
    TZIXFields left = JoinFields({{"L", "K1"}});
    TZIXFields right = JoinFields({{"R", "K1"}});
    auto join = std::make_unique<TZIXAOJoin>(LeftAO(), RightAO(), type, false, &left, &right,
                                             withCondition ? ParseSQLCondition("L.V <= R.W") : nullptr);
    std::vector<TZIXSelectListItem> all;
    join->SetResultFields(all, false);
    TOperatorFixture::Run(*join);
    // Not sorted: the caller checks the order itself.
    inMemory = join->ScannedRowsInMemory();
    return TOperatorFixture::Rows(*join->ResultDataset());
  }

  TOperatorFixture db;
  int32_t inputs = 0;
};

// The merge's order on K1: the driving rows by key (NULL first), rows of
// equal keys in the order they were stored, and each driving row's
// partners in the order they were stored.
TRows JoinInMergeOrder(const TModelRows& left, const TModelRows& right, bool rightDrives, bool outer,
                       bool withCondition) {
  // The driving rows are emitted in key order, and the scanned rows are tried in their stored
  // order.
  const TModelRows& driving = rightDrives ? right : left;
  const TModelRows& scanned = rightDrives ? left : right;
  std::vector<size_t> order(driving.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A NULL key maps to -1, below every generated key (0..5), so NULL rows sort first; stable_sort
  // keeps rows with equal keys in stored order.
  auto key = [&](size_t i) { return driving[i][1].empty() ? -1 : std::stoi(driving[i][1]); };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
  const TRow nullRow(4, "");
  TRows rows;
  for (size_t i : order) {
    bool linked = false;
    for (const TRow& other : scanned) {
      const TRow& l = rightDrives ? other : driving[i];
      const TRow& r = rightDrives ? driving[i] : other;
      if (!KeysLink(l, r, false) || (withCondition && !ConditionHolds(l, r))) continue;
      TRow row = l;
      row.insert(row.end(), r.begin(), r.end());
      rows.push_back(row);
      linked = true;
    }
    // Only outer joins emit an unlinked driving row, padded on the other side. Unlinked scanned
    // rows are never added, which fits the cases below, where the preserved side always drives.
    if (linked || !outer) continue;
    TRow row = rightDrives ? nullRow : driving[i];
    const TRow& tail = rightDrives ? driving[i] : nullRow;
    row.insert(row.end(), tail.begin(), tail.end());
    rows.push_back(row);
  }
  return rows;
}

}  // namespace join_operator_test

using namespace join_operator_test;

TEST_F(JoinOperatorTest, EveryJoinTypeAgreesWithABruteForceJoinWhicheverInputIsSmaller) {
  std::mt19937 random(37);
  const TZIXJoinType types[] = {ajtCross, ajtInner, ajtLeftOuter, ajtRightOuter, ajtFullOuter};
  struct TSizes {
    int32_t Left, Right;
  };
  // The sizes include an empty left, an empty right and a strongly uneven 300/7; no pair is equal,
  // so a smaller side always exists.
  const TSizes sizes[] = {{120, 40}, {40, 120}, {0, 30}, {30, 0}, {300, 7}, {25, 60}};
  for (const TSizes& size : sizes) {
    const TModelRows left = RandomRows(random, size.Left, 1);
    const TModelRows right = RandomRows(random, size.Right, 1001);
    MakeInputs(left, right);
    for (TZIXJoinType type : types)
      for (bool twoColumns : {false, true})
        for (bool withCondition : {false, true}) {
          // A cross join ignores the keys and the condition, so only one variant of it is run.
          if (type == ajtCross && (twoColumns || withCondition)) continue;
          SCOPED_TRACE(testing::Message() << "sizes " << size.Left << "/" << size.Right << " type " << int(type)
                                          << " two columns " << twoColumns << " condition " << withCondition);
          bool swapped = false;
          std::vector<std::string> names;
          // The last inputs are read from temporary results.
          const bool wrapped = &size == &sizes[std::size(sizes) - 1];
          EXPECT_EQ(RunJoin(type, twoColumns, withCondition, &swapped, &names, wrapped),
                    BruteForceJoin(left, right, type, twoColumns, withCondition));
          // The right side's duplicate names get the suffix _1; W is unique and keeps its name.
          EXPECT_EQ(names, (std::vector<std::string>{"ID", "K1", "K2", "V", "ID_1", "K1_1", "K2_1", "W"}));
          const bool smallerRight = size.Right < size.Left;
          // Inputs are swapped only for inner and full outer joins, and only when the right input
          // is smaller; left outer, right outer and cross joins keep their sides.
          EXPECT_EQ(swapped, smallerRight && (type == ajtInner || type == ajtFullOuter));
        }
  }
}

TEST_F(JoinOperatorTest, NamedCases) {
  struct TCase {
    const char* Name;
    TModelRows Left, Right;
    TZIXJoinType Type;
    bool Condition;
    TRows Expected;
  };
  // Every case joins on K1 alone; the second and third show that NULL keys never link, so a full
  // join lists each side alone.
  const TCase cases[] = {
      {"2 and 3 rows with key 5 give 6 rows",
       {{"1", "5", "", "1"}, {"2", "5", "", "2"}},
       {{"11", "5", "", "1"}, {"12", "5", "", "2"}, {"13", "5", "", "3"}},
       ajtInner,
       false,
       {{"1", "5", "", "1", "11", "5", "", "1"},
        {"1", "5", "", "1", "12", "5", "", "2"},
        {"1", "5", "", "1", "13", "5", "", "3"},
        {"2", "5", "", "2", "11", "5", "", "1"},
        {"2", "5", "", "2", "12", "5", "", "2"},
        {"2", "5", "", "2", "13", "5", "", "3"}}},
      {"a NULL key is alone in a left join",
       {{"1", "", "", "1"}},
       {{"11", "", "", "1"}},
       ajtLeftOuter,
       false,
       {{"1", "", "", "1", "", "", "", ""}}},
      {"a NULL-NULL pair is two rows in a full join",
       {{"1", "", "", "1"}},
       {{"11", "", "", "1"}},
       ajtFullOuter,
       false,
       {{"", "", "", "", "11", "", "", "1"}, {"1", "", "", "1", "", "", "", ""}}},
      {"a right join keeps every right row",
       {{"1", "2", "", "1"}},
       {{"11", "1", "", "1"}, {"12", "2", "", "2"}, {"13", "3", "", "3"}},
       ajtRightOuter,
       false,
       {{"", "", "", "", "11", "1", "", "1"}, {"", "", "", "", "13", "3", "", "3"},
        {"1", "2", "", "1", "12", "2", "", "2"}}},
      {"a matching key whose condition fails is alone",
       {{"1", "4", "", "9"}, {"2", "4", "", "1"}},
       {{"11", "4", "", "5"}},
       ajtLeftOuter,
       true,
       {{"1", "4", "", "9", "", "", "", ""}, {"2", "4", "", "1", "11", "4", "", "5"}}},
      {"an empty input gives no cross rows", {{"1", "1", "", "1"}}, {}, ajtCross, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeInputs(c.Left, c.Right);
    // The expected rows are sorted too, since RunJoin returns them sorted.
    EXPECT_EQ(RunJoin(c.Type, false, c.Condition), SortedRows(c.Expected));
  }
}

TEST_F(JoinOperatorTest, AnInnerJoinWithoutConditionOrFieldsIsACrossJoin) {
  MakeInputs({{"1", "1", "", "1"}, {"2", "2", "", "2"}}, {{"11", "7", "", "1"}, {"12", "8", "", "2"}});
  TZIXFields none;
  // With empty key lists and no condition, the inner join becomes a cross join at construction.
  auto join = std::make_unique<TZIXAOJoin>(LeftAO(), RightAO(), ajtInner, false, &none, &none, nullptr);
  EXPECT_EQ(join->JoinType(), ajtCross);
  std::vector<TZIXSelectListItem> all;
  join->SetResultFields(all, false);
  TOperatorFixture::Run(*join);
  // 2 × 2 = 4 rows, although no K1 values match.
  EXPECT_EQ(TOperatorFixture::Rows(*join->ResultDataset()).size(), 4u);
}

TEST_F(JoinOperatorTest, LongTextKeysLinkOnlyWhenWhole) {
  MakeInputs({{"1", "1", LongPrefix + "A", "1"}, {"2", "1", LongPrefix + "B", "1"}},
             {{"11", "1", LongPrefix + "B", "1"}, {"12", "1", LongPrefix + "C", "1"}});
  TZIXFields left = JoinFields({{"L", "K2"}});
  TZIXFields right = JoinFields({{"R", "K2"}});
  auto join = std::make_unique<TZIXAOJoin>(LeftAO(), RightAO(), ajtInner, false, &left, &right, nullptr);
  std::vector<TZIXSelectListItem> all;
  join->SetResultFields(all, false);
  TOperatorFixture::Run(*join);
  EXPECT_EQ(TOperatorFixture::Rows(*join->ResultDataset()),
            (TRows{{"2", "1", LongPrefix + "B", "1", "11", "1", LongPrefix + "B", "1"}}));
}

TEST_F(JoinOperatorTest, ANaturalJoinLinksSameNamedColumnsIgnoringCaseAndShowsBoth) {
  db.MakeTable("N1", {{"A", aftInteger}, {"key", aftInteger}});
  db.MakeTable("N2", {{"KEY", aftInteger}, {"B", aftInteger}});
  db.Fill("N1", {{"1", "10"}, {"2", "20"}, {"3", ""}});
  // N1's NULL key and N2's NULL key link to nothing, and 20 and 30 have no partner, so only key 10
  // links, with two N2 rows.
  db.Fill("N2", {{"10", "100"}, {"10", "101"}, {"30", "300"}, {"", "400"}});
  auto join = std::make_unique<TZIXAOJoin>(db.TableAO("N1"), db.TableAO("N2"), ajtInner, true, nullptr, nullptr,
                                           nullptr);
  // A single pair is found, key with KEY, matched regardless of case; A and B have no namesake.
  EXPECT_EQ(join->Fields1().ItemCount, 1);
  std::vector<TZIXSelectListItem> all;
  join->SetResultFields(all, false);
  TOperatorFixture::Run(*join);
  // Both key columns are shown, and the second one is renamed KEY_1.
  EXPECT_EQ(TOperatorFixture::FieldNames(*join->ResultDataset()), (std::vector<std::string>{"A", "key", "KEY_1", "B"}));
  EXPECT_EQ(SortedRows(TOperatorFixture::Rows(*join->ResultDataset())),
            (TRows{{"1", "10", "10", "100"}, {"1", "10", "10", "101"}}));
}

TEST_F(JoinOperatorTest, TheJoinFieldsAreChecked) {
  // Empty tables are enough, since each error is raised while the join is being constructed.
  MakeInputs({}, {});
  struct TCase {
    std::vector<std::pair<std::string, std::string>> Left, Right;
    int32_t Code;
    const char* Text;
  };
  // An unqualified K1 is found in both inputs, so its message reports 2 matches; NOPE is found in
  // neither, so it reports 0; the last case pairs a list of one field with a list of two.
  const TCase cases[] = {
      {{{"L", "K1"}}, {{"L", "V"}}, ZIXErrJoinSameTable, "Both join fields are from the same table"},
      {{{"", "K1"}}, {{"R", "K1"}}, ZIXErrJoinInvalidField1, "FieldExists = 2"},
      {{{"L", "K1"}}, {{"", "NOPE"}}, ZIXErrJoinInvalidField2, "FieldExists = 0"},
      {{{"L", "K1"}}, {{"R", "K1"}, {"R", "K2"}}, ZIXErrJoinListLengths, "L1 = 1, L2 = 2"},
  };
  for (const TCase& c : cases) {
    TZIXFields left = JoinFields(c.Left);
    TZIXFields right = JoinFields(c.Right);
    std::string message;
    EXPECT_EQ(OperatorErrorOf(
                  [&] {
                    TZIXAOJoin join(LeftAO(), RightAO(), ajtInner, false, &left, &right, nullptr);
                  },
                  &message),
              c.Code);
    EXPECT_NE(message.find(c.Text), std::string::npos) << message;
  }
}

TEST_F(JoinOperatorTest, TheInputsAreAskedForTheirOrderOnTheJoinFields) {
  MakeInputs({{"1", "2", "", "1"}, {"2", "1", "", "1"}}, {{"11", "1", "", "1"}});
  struct TOrderedTableAO : TZIXAOTable {
    using TZIXAOTable::TZIXAOTable;
    // Records each order requested as fields|desc|caseIns before setting it on the table.
    void SetIndex(const std::string& fields, const std::string& desc, const std::string& caseIns) override {
      Orders->push_back(fields + "|" + desc + "|" + caseIns);
      TZIXAOTable::SetIndex(fields, desc, caseIns);
    }
    std::vector<std::string>* Orders = nullptr;
  };
  std::vector<std::string> orders;
  auto input = [&](const std::string& name, const std::string& alias) {
    auto table = std::make_unique<TOrderedTableAO>(name, alias, db.Db.Database.get(), db.TableComponent(name));
    table->Orders = &orders;
    return table;
  };
  // The pair named right side first is turned round.
  TZIXFields first = JoinFields({{"R", "K1"}, {"L", "K2"}});
  TZIXFields second = JoinFields({{"L", "K1"}, {"R", "K2"}});
  auto join = std::make_unique<TZIXAOJoin>(input(LeftName(), "L"), input(RightName(), "R"), ajtInner, false, &first,
                                           &second, nullptr);
  // At construction both inputs are asked for K1;K2 with empty descending and case-insensitive
  // lists, so the first pair was matched as L.K1 with R.K1.
  EXPECT_EQ(orders, (std::vector<std::string>{"K1;K2||", "K1;K2||"}));
  std::vector<TZIXSelectListItem> all;
  join->SetResultFields(all, false);
  TOperatorFixture::Run(*join);
  // Every K2 value is NULL, so no row links.
  EXPECT_EQ(TOperatorFixture::Rows(*join->ResultDataset()).size(), 0u);
}

// A table without an index on an integer key is read once into memory
// instead of through a temporary index built for the join; the rows and
// their order stay the merge's.
TEST_F(JoinOperatorTest, AnUnindexedIntegerKeyIsJoinedFromMemoryInTheMergesOrder) {
  std::mt19937 random(41);
  struct TCase {
    int32_t LeftCount, RightCount;
    TZIXJoinType Type;
    bool RightDrives;
  };
  // In each case the smaller input drives: the left when it holds 30 rows, the right when it holds
  // 30 and is the preserved side of the right outer join.
  const TCase cases[] = {{30, 90, ajtInner, false},
                         {90, 30, ajtInner, true},
                         {30, 90, ajtLeftOuter, false},
                         {90, 30, ajtRightOuter, true}};
  for (const TCase& c : cases) {
    const TModelRows left = RandomRows(random, c.LeftCount, 1);
    const TModelRows right = RandomRows(random, c.RightCount, 1001);
    MakeInputs(left, right);
    for (bool withCondition : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " condition " << withCondition);
      bool inMemory = false;
      const TRows rows = RunJoinInItsOrder(c.Type, withCondition, inMemory);
      EXPECT_TRUE(inMemory);
      // The unlinked driving rows are expected only in the two outer cases.
      EXPECT_EQ(rows, JoinInMergeOrder(left, right, c.RightDrives, c.Type != ajtInner, withCondition));
    }
  }
}
