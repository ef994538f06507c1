// The set operator over real tables against a model over random multisets
// with NULLs: UNION, INTERSECT and EXCEPT with and without ALL, the column
// pairings, long texts, the columns that cannot be compared and the
// errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>

#include "engine/sql/ZIXAOUnion.h"
#include "tests/engine/sql/OperatorTestSupport.h"

namespace union_operator_test {

// Sorts a copy using TRow's own ordering, so that results whose row order the operator leaves open
// can be compared as multisets.
TRows UnionSorted(TRows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Keeps one row per distinct value, in set order. For example, two {"", ""} rows collapse into
// one. An empty input gives an empty result.
TRows UnionDistinct(const TRows& rows) {
  std::set<TRow> unique(rows.begin(), rows.end());
  return TRows(unique.begin(), unique.end());
}

// The engine's rules: UNION ALL is both inputs, left first; INTERSECT ALL
// keeps every left row whose value occurs on the right, EXCEPT ALL every
// left row whose value does not; without ALL each value once.
TRows SetModel(const TRows& left, const TRows& right, TZIXUnionType type, bool distinct) {
  // Built as the ALL form first. The distinct form is derived from it at the end, which matches
  // the engine's rule of each value once.
  TRows rows;
  // UNION ALL concatenates the inputs. With 3 left rows and 2 right rows it gives 5 rows, left
  // first.
  if (type == autUnion) {
    rows = left;
    rows.insert(rows.end(), right.begin(), right.end());
  } else {
    // The right side counts only as a set of values, so how often a value repeats there does not
    // matter. With {"", ""} twice on the left and once on the right, INTERSECT ALL keeps both left
    // copies.
    const std::set<TRow> rightValues(right.begin(), right.end());
    // A left row is kept when its presence on the right equals whether the operator is INTERSECT.
    // So INTERSECT keeps the present rows and EXCEPT keeps the absent ones.
    for (const TRow& row : left)
      if ((rightValues.count(row) > 0) == (type == autIntersect)) rows.push_back(row);
  }
  // The distinct result comes out sorted. Callers compare it sorted anyway, because the engine
  // fixes no order for it.
  return distinct ? UnionDistinct(rows) : rows;
}

// Text values are this prefix plus one letter, 26 characters in all. Two values therefore differ
// only in their last character, and they must still count as different.
const std::string UnionPrefix = "abcdefghijklmnopqrstuvwxy";  // 25 characters

// Each column is the empty string, which these tests use for NULL, about one time in six. A is
// drawn from 0 to 4, and S is the prefix plus P or Q. The few distinct values make duplicates and
// matches across inputs common.
TRows RandomMultiset(std::mt19937& random, int32_t count) {
  TRows rows;
  for (int32_t i = 0; i < count; ++i)
    rows.push_back({random() % 6 == 0 ? "" : std::to_string(random() % 5),
                    random() % 6 == 0 ? "" : UnionPrefix + "PQ"[random() % 2]});
  return rows;
}

// A table operator that records the orders asked of it.
class TOrderRecordingTableAO : public TZIXAOTable {
 public:
  using TZIXAOTable::TZIXAOTable;
  // Records the requested field list, then delegates, so the table behaves exactly as an ordinary
  // one. Orders must point to a vector before any order is asked for.
  void SetIndex(const std::string& fields, const std::string& desc, const std::string& caseIns) override {
    Orders->push_back(fields);
    TZIXAOTable::SetIndex(fields, desc, caseIns);
  }
  // Not owned: it points to a vector that lives in the test case and is shared by both inputs.
  std::vector<std::string>* Orders = nullptr;
};

class UnionOperatorTest : public ::testing::Test {
 protected:
  // New tables U<n> (A integer, S string) and V<n> (A integer, S string).
  void MakeInputs(const TRows& left, const TRows& right) {
    // Each call makes a fresh pair of tables, so rounds never reuse earlier data. The first call
    // makes U1 and V1.
    ++inputs;
    // A size of 30 holds the 26-character texts whole.
    db.MakeTable(LeftName(), {{"A", aftInteger}, {"S", aftString, 30}});
    db.MakeTable(RightName(), {{"A", aftInteger}, {"S", aftString, 30}});
    db.Fill(LeftName(), left);
    db.Fill(RightName(), right);
  }
  std::string LeftName() const { return "U" + std::to_string(inputs); }
  std::string RightName() const { return "V" + std::to_string(inputs); }

  // Each call opens new table operators over the current pair. The two null arguments are passed
  // as they stand.
  std::unique_ptr<TZIXAOUnion> MakeUnion(TZIXUnionType type, bool distinct, bool corresponding = false,
                                         const TZIXFields* byList = nullptr) {
    return std::make_unique<TZIXAOUnion>(db.TableAO(LeftName()), db.TableAO(RightName()), type, nullptr, nullptr,
                                         corresponding, distinct, byList);
  }

  // Builds and runs a fresh operator for each call, so one input pair serves every type and flag.
  TRows RunSet(TZIXUnionType type, bool distinct) {
    auto op = MakeUnion(type, distinct);
    TOperatorFixture::Run(*op);
    return TOperatorFixture::Rows(*op->ResultDataset());
  }

  TOperatorFixture db;
  int32_t inputs = 0;
};

}  // namespace union_operator_test

using namespace union_operator_test;

// Four rounds of inputs with 0 to 59 rows each, so empty inputs are among the cases.
TEST_F(UnionOperatorTest, EverySetOperatorAgreesWithTheModel) {
  std::mt19937 random(3710);
  for (int32_t round = 0; round < 4; ++round) {
    // Only the result's order is checked exactly, and only where the engine fixes it.
    const TRows left = RandomMultiset(random, int32_t(random() % 60));
    const TRows right = RandomMultiset(random, int32_t(random() % 60));
    MakeInputs(left, right);
    for (TZIXUnionType type : {autUnion, autIntersect, autExcept})
      for (bool distinct : {false, true}) {
        SCOPED_TRACE(testing::Message() << "round " << round << " type " << int(type) << " distinct " << distinct);
        const TRows rows = RunSet(type, distinct);
        const TRows expected = SetModel(left, right, type, distinct);
        // Only UNION ALL has a defined order: the left rows as stored, then the right rows.
        if (type == autUnion && !distinct)
          EXPECT_EQ(rows, expected);  // left rows first, each input as stored
        else
          EXPECT_EQ(UnionSorted(rows), UnionSorted(expected));
      }
  }
}

// Two empty pairs are equal rows. The 'A' row survives EXCEPT ALL because only the 'B' row has a
// match on the right.
TEST_F(UnionOperatorTest, NullsAreEqualAndLongTextsStayApart) {
  const TRows left = {{"", ""}, {"", ""}, {"1", UnionPrefix + "A"}, {"1", UnionPrefix + "B"}};
  const TRows right = {{"", ""}, {"1", UnionPrefix + "B"}};
  MakeInputs(left, right);
  EXPECT_EQ(UnionSorted(RunSet(autIntersect, true)), (TRows{{"", ""}, {"1", UnionPrefix + "B"}}));
  EXPECT_EQ(UnionSorted(RunSet(autIntersect, false)), (TRows{{"", ""}, {"", ""}, {"1", UnionPrefix + "B"}}));
  EXPECT_EQ(RunSet(autExcept, false), (TRows{{"1", UnionPrefix + "A"}}));
  EXPECT_EQ(UnionSorted(RunSet(autUnion, true)),
            (TRows{{"", ""}, {"1", UnionPrefix + "A"}, {"1", UnionPrefix + "B"}}));
}

// C2's "b" and "a" pair with C1's "B" and "A" despite the case difference. X has no partner and is
// dropped. The result takes the left input's names and column order, so the right row 20, 0, 10
// becomes 10, 20.
TEST_F(UnionOperatorTest, CorrespondingPairsColumnsByName) {
  db.MakeTable("C1", {{"A", aftInteger}, {"B", aftInteger}});
  db.MakeTable("C2", {{"b", aftInteger}, {"X", aftInteger}, {"a", aftInteger}});
  db.Fill("C1", {{"1", "2"}});
  db.Fill("C2", {{"20", "0", "10"}});
  auto corresponding = std::make_unique<TZIXAOUnion>(db.TableAO("C1"), db.TableAO("C2"), autUnion, nullptr, nullptr,
                                                     true, false, nullptr);
  TOperatorFixture::Run(*corresponding);
  EXPECT_EQ(TOperatorFixture::FieldNames(*corresponding->ResultDataset()), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(TOperatorFixture::Rows(*corresponding->ResultDataset()), (TRows{{"1", "2"}, {"10", "20"}}));

  // The list keeps only the B column, giving 2 from the left and 20 from the right.
  TZIXFields by;
  by.Append(Field("b"));
  auto byList = std::make_unique<TZIXAOUnion>(db.TableAO("C1"), db.TableAO("C2"), autUnion, nullptr, nullptr, true,
                                              false, &by);
  TOperatorFixture::Run(*byList);
  EXPECT_EQ(TOperatorFixture::Rows(*byList->ResultDataset()), (TRows{{"2"}, {"20"}}));

  // X exists only in C2, so it has no pair.
  TZIXFields missing;
  missing.Append(Field("X"));
  std::string message;
  EXPECT_EQ(OperatorErrorOf(
                [&] {
                  // The constructor alone raises the error; Run is never reached.
                  TZIXAOUnion op(db.TableAO("C1"), db.TableAO("C2"), autUnion, nullptr, nullptr, true, false, &missing);
                },
                &message),
            ZIXErrUnionNoPair);
  EXPECT_NE(message.find("Empty field list, item count = 0"), std::string::npos) << message;
}

// Each case gets a fresh recording vector, and the table operators are built over the same stored
// tables.
TEST_F(UnionOperatorTest, UnionAllAsksNoOrderAndIntersectOrdersBothInputsThroughIndexes) {
  MakeInputs({{"2", "b"}, {"1", "a"}, {"2", "b"}}, {{"2", "b"}, {"1", "a"}});
  struct TCase {
    TZIXUnionType Type;
    bool Distinct;
    std::vector<std::string> Orders;
    size_t Rows;
  };
  // UNION gives 3+2 rows and 2 distinct ones. All 3 left rows, including the duplicate, match on
  // the right, and EXCEPT DISTINCT leaves nothing. Both set comparisons order each input on all
  // columns, "A;S".
  const TCase cases[] = {{autUnion, false, {}, 5},
                         {autUnion, true, {}, 2},
                         {autIntersect, false, {"A;S", "A;S"}, 3},
                         {autExcept, true, {"A;S", "A;S"}, 0}};
  for (const TCase& c : cases) {
    std::vector<std::string> orders;
    // Both inputs share the one vector, so the recorded orders list the left input's request
    // before the right one's.
    auto input = [&](const std::string& name) {
      auto table =
          std::make_unique<TOrderRecordingTableAO>(name, "", db.Db.Database.get(), db.TableComponent(name));
      table->Orders = &orders;
      return table;
    };
    auto op = std::make_unique<TZIXAOUnion>(input(LeftName()), input(RightName()), c.Type, nullptr, nullptr, false,
                                            c.Distinct, nullptr);
    TOperatorFixture::Run(*op);
    EXPECT_EQ(orders, c.Orders);
    EXPECT_EQ(TOperatorFixture::Rows(*op->ResultDataset()).size(), c.Rows);
  }
  // No index was made on the tables themselves, whatever was ordered.
  EXPECT_EQ(db.IndexCount(LeftName()) + db.IndexCount(RightName()), 0);
}

TEST_F(UnionOperatorTest, ColumnsThatCannotBeComparedAreKeptByUnionAndRefusedByIntersectAndExcept) {
  db.MakeTable("B1", {{"A", aftInteger}, {"B", aftBlob}});
  db.MakeTable("B2", {{"A", aftInteger}, {"B", aftBlob}});
  db.Fill("B1", {{"1", "x"}, {"2", "y"}});
  db.Fill("B2", {{"1", "z"}});
  // The blob column is kept in the output but not compared. With DISTINCT, the right row 1, z
  // repeats A = 1 and is dropped.
  for (bool distinct : {false, true}) {
    auto op = std::make_unique<TZIXAOUnion>(db.TableAO("B1"), db.TableAO("B2"), autUnion, nullptr, nullptr, false,
                                            distinct, nullptr);
    TOperatorFixture::Run(*op);
    EXPECT_EQ(TOperatorFixture::FieldNames(*op->ResultDataset()), (std::vector<std::string>{"A", "B"}));
    // UNION compares on A alone: the right row with A = 1 is a repeat.
    EXPECT_EQ(UnionSorted(TOperatorFixture::Rows(*op->ResultDataset())),
              distinct ? (TRows{{"1", "x"}, {"2", "y"}}) : (TRows{{"1", "x"}, {"1", "z"}, {"2", "y"}}));
  }
  // INTERSECT and EXCEPT refuse the blob at construction, and the message names the column.
  for (TZIXUnionType type : {autIntersect, autExcept})
    for (bool distinct : {false, true}) {
      std::string message;
      EXPECT_EQ(OperatorErrorOf(
                    [&] {
                      TZIXAOUnion op(db.TableAO("B1"), db.TableAO("B2"), type, nullptr, nullptr, false, distinct,
                                     nullptr);
                    },
                    &message),
                ZIXErrUnionNotComparable);
      EXPECT_NE(message.find("Column 'B' cannot be compared in"), std::string::npos) << message;
    }
}

// The columns are paired by their position in each select list, not by their names. The output
// names come from the left list: X, then A.
TEST_F(UnionOperatorTest, InputsWithSelectListsArePairedOnTheColumnsTheyShow) {
  MakeInputs({{"1", "a"}, {"2", "b"}, {"2", "b"}}, {{"2", "b"}, {"3", "c"}});
  auto input = [&](const std::string& name, std::vector<TZIXSelectListItem> items) {
    auto expr = std::make_unique<TZIXAOTableExpr>(db.TableAO(name));
    expr->SetResultFields(items, false);
    return expr;
  };
  for (TZIXUnionType type : {autUnion, autIntersect, autExcept}) {
    auto op = std::make_unique<TZIXAOUnion>(input(LeftName(), {Field("S", "X"), Field("A")}),
                                            input(RightName(), {Field("S"), Field("A", "Y")}), type, nullptr, nullptr,
                                            false, false, nullptr);
    TOperatorFixture::Run(*op);
    EXPECT_EQ(TOperatorFixture::FieldNames(*op->ResultDataset()), (std::vector<std::string>{"X", "A"}));
    // The model rows put S before A, because that is the order the inputs show.
    const TRows expected = SetModel({{"a", "1"}, {"b", "2"}, {"b", "2"}}, {{"b", "2"}, {"c", "3"}}, type, false);
    EXPECT_EQ(UnionSorted(TOperatorFixture::Rows(*op->ResultDataset())), UnionSorted(expected));
  }
}
