/*
 * Checks the merging of index search conditions against brute force. The fixture builds every
 * record (a, b) over 0..KeyMax, an index on (A, B) and one on A, and conditions that own a copy of
 * a key record. It works out which records a condition selects by comparing each record with the
 * key and passing that order to SatisfiesSearchCondition. The first test walks every pair of
 * kinds, key orders and key field counts through CanBeCorrectlyMerged and
 * MergeAndCheckSearchConditionsCompatibility. The second runs fixed cases through
 * OptimizeSearchConditions, and the third checks RemoveDuplicateConditions and partial compares.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/btree/ZIXSearchConditions.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/btree/RecordIndexTestSupport.h"

namespace {

// The five kinds paired in the merge test, 5 x 5 = 25 cells; scNone appears only in the duplicate
// test.
constexpr TZIXSearchCondition Kinds[] = {scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual};
constexpr int32_t KeyMax = 5;  // a and b run over 0..KeyMax

// A table of every (a, b) in the universe with an index on (A, B) and one
// on A; conditions own their key buffers.
class MergeUniverse : public ::testing::Test {
 protected:
  // Records are built in (a, b) order, so record number is a * 6 + b; for example (2, 3) is record
  // 15. The rows stay plain buffers that Selected compares directly.
  void SetUp() override {
    Table.AddField("A", aftInteger);
    Table.AddField("B", aftInteger);
    Table.Layout();
    for (int32_t a = 0; a <= KeyMax; ++a)
      for (int32_t b = 0; b <= KeyMax; ++b) Records.push_back(Row(a, b));
    TwoFields = &Table.AddIndex({{"A"}, {"B"}}, false, false);
    OneField = &Table.AddIndex({{"A"}}, false, false);
  }

  // A fresh record with A and B set by field number; the same buffer serves as a table row and as
  // a condition key.
  TBytes Row(int32_t a, int32_t b) {
    TBytes record = Table.NewRecord();
    Table.SetInt(record, 0, a);
    Table.SetInt(record, 1, b);
    return record;
  }

  // The key is a whole record copied into a buffer from MemoryManager. KeyFieldCount decides how
  // many index fields are compared, so with count 1 only A matters and b is ignored. IndexID lets
  // the opener find the index again.
  std::unique_ptr<TZIXScanSearchCondition> Condition(TZIXBTreeRecordIndex& index, TZIXSearchCondition kind,
                                                     int32_t keyFieldCount, int32_t a, int32_t b) {
    auto condition = std::make_unique<TZIXScanSearchCondition>(false);
    TBytes key = Row(a, b);
    condition->KeyRecordBuffer = static_cast<uint8_t*>(MemoryManager.AllocMem(int64_t(key.size())));
    std::copy(key.begin(), key.end(), condition->KeyRecordBuffer);
    condition->KeyRecordBufferSize = int32_t(key.size());
    condition->KeyFieldCount = keyFieldCount;
    condition->IndexID = index.FIndexDef->FObjectID;
    condition->Condition = kind;
    return condition;
  }

  // The records a condition selects, by number.
  std::set<size_t> Selected(TZIXBTreeRecordIndex& index, const TZIXScanSearchCondition& condition) {
    std::set<size_t> selected;
    for (size_t recordNo = 0; recordNo < Records.size(); ++recordNo) {
      // The order is record against key; for example scLower with key A = 3 and count 1 selects
      // every record with a < 3, which is records 0..17.
      int32_t order = index.CompareRecordBuffersByIndex(Records[recordNo].data(), condition.KeyRecordBuffer,
                                                        condition.KeyFieldCount);
      if (SatisfiesSearchCondition(condition.Condition, order)) selected.insert(recordNo);
    }
    return selected;
  }

  // Maps an index ID back to the table's index for the functions that compare keys by ID.
  TZIXIndexOpener Opener() {
    return [this](int32_t indexID) -> TZIXIndex& { return *Table.FindIndex(indexID); };
  }

  TRecordIndexTestTable Table;
  std::vector<TBytes> Records;
  TZIXBTreeRecordIndex* TwoFields = nullptr;
  TZIXBTreeRecordIndex* OneField = nullptr;
};

// Where the merge table keeps both conditions, written as the cells where
// one condition cannot state the overlap.
bool TableKeepsBoth(TZIXSearchCondition kind1, TZIXSearchCondition kind2, int32_t c, int32_t k1, int32_t k2) {
  // c is the sign of key 1 against key 2 over the shorter field count. For example, scEqual on (3)
  // with count 1 and scLowerEqual on (3, 2) with count 2 have equal keys and k1 below maxCount, so
  // both are kept: the records (3, 0..2) are stated by neither alone.
  const int32_t minCount = std::min(k1, k2), maxCount = std::max(k1, k2);
  const bool equalKeys = c == 0;
  auto is = [&](TZIXSearchCondition x, TZIXSearchCondition y) { return kind1 == x && kind2 == y; };
  if (is(scEqual, scLowerEqual) || is(scEqual, scGreaterEqual)) return equalKeys && k1 != maxCount;
  if (is(scLowerEqual, scEqual) || is(scGreaterEqual, scEqual)) return equalKeys && k2 != maxCount;
  // A strict range from key 2 to key 1 is open only when key 1 is above key 2; otherwise the pair
  // falls through to the incompatibility check.
  if (is(scLower, scGreater)) return c > 0;
  if (is(scGreater, scLower)) return c < 0;
  // For example, scLower on (3, 2) with count 2 and scGreaterEqual on (3) with count 1 leave (3,
  // 0) and (3, 1), so both are kept. With the counts swapped nothing is left, and the pair is not
  // kept.
  if (is(scLower, scGreaterEqual)) return c > 0 || (equalKeys && k1 != minCount);
  if (is(scGreater, scLowerEqual)) return c < 0 || (equalKeys && k1 != minCount);
  if (is(scLowerEqual, scGreater)) return c > 0 || (equalKeys && k2 != minCount);
  if (is(scGreaterEqual, scLower)) return c < 0 || (equalKeys && k2 != minCount);
  if (is(scLowerEqual, scLower)) return equalKeys;
  if (is(scLowerEqual, scGreaterEqual)) return c > 0 || (equalKeys && k1 != k2);
  if (is(scGreaterEqual, scLowerEqual)) return c < 0 || (equalKeys && k1 != k2);
  return false;
}

// Clamps a comparison result to -1, 0 or 1 so that cellsSeen counts three orders.
int32_t Sign(int32_t order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

// Every cell of the table, for every order of the keys and every pair of
// key field counts, against the selected keys themselves. Keys of the
// conditions stay inside 1..KeyMax-1 so that no condition alone selects
// nothing.
TEST_F(MergeUniverse, MergeTableAgreesWithTheKeysSelected) {
  // A shape pairs an index with a key field count. Only shapes on the same index are paired, which
  // gives key count pairs (1, 1), (1, 2), (2, 1) and (2, 2).
  struct TCase {
    TZIXBTreeRecordIndex* Index;
    int32_t KeyFieldCount;
  };
  std::vector<TCase> shapes = {{OneField, 1}, {TwoFields, 1}, {TwoFields, 2}};
  std::set<std::tuple<int, int, int, int, int>> cellsSeen;  // kind1, kind2, sign, k1, k2
  int32_t refused = 0;
  for (const TCase& shape1 : shapes)
    for (const TCase& shape2 : shapes) {
      if (shape1.Index != shape2.Index) continue;
      TZIXBTreeRecordIndex& index = *shape1.Index;
      // With count 1, b1 and b2 take only the value 1, since B is not compared and more values
      // would only repeat cases.
      for (TZIXSearchCondition kind1 : Kinds)
        for (TZIXSearchCondition kind2 : Kinds)
          for (int32_t a1 = 1; a1 < KeyMax; ++a1)
            for (int32_t b1 = 1; b1 < KeyMax; b1 += shape1.KeyFieldCount == 1 ? KeyMax : 1)
              for (int32_t a2 = 1; a2 < KeyMax; ++a2)
                for (int32_t b2 = 1; b2 < KeyMax; b2 += shape2.KeyFieldCount == 1 ? KeyMax : 1) {
                  auto c1 = Condition(index, kind1, shape1.KeyFieldCount, a1, b1);
                  auto c2 = Condition(index, kind2, shape2.KeyFieldCount, a2, b2);
                  const int32_t k1 = c1->KeyFieldCount, k2 = c2->KeyFieldCount;
                  // The key order is taken over the shorter count, as TableKeepsBoth expects.
                  const int32_t c = Sign(index.CompareRecordBuffersByIndex(c1->KeyRecordBuffer,
                                                                           c2->KeyRecordBuffer, std::min(k1, k2)));
                  cellsSeen.insert({kind1, kind2, c, k1, k2});
                  std::set<size_t> s1 = Selected(index, *c1), s2 = Selected(index, *c2), both;
                  std::set_intersection(s1.begin(), s1.end(), s2.begin(), s2.end(),
                                        std::inserter(both, both.begin()));
                  SCOPED_TRACE(testing::Message() << "kinds " << int(kind1) << "," << int(kind2) << " keys ("
                                                  << a1 << "," << b1 << ")/" << k1 << " (" << a2 << "," << b2
                                                  << ")/" << k2);
                  // For example, scEqual on (3) with count 1 against scLower on (3, 2) with count
                  // 2 must be refused by CanBeCorrectlyMerged, and every other pair accepted.
                  bool equalityShorterThanStrict =
                      (kind1 == scEqual && (kind2 == scLower || kind2 == scGreater) && k1 < k2) ||
                      (kind2 == scEqual && (kind1 == scLower || kind1 == scGreater) && k2 < k1);
                  ASSERT_EQ(CanBeCorrectlyMerged(*c1, *c2), !equalityShorterThanStrict);
                  if (equalityShorterThanStrict) {
                    ++refused;
                    continue;
                  }
                  bool incompatible, merged;
                  MergeAndCheckSearchConditionsCompatibility(index, *c1, *c2, incompatible, merged);
                  // A merge reports a contradiction, a merge or neither, never both.
                  ASSERT_FALSE(incompatible && merged);
                  if (TableKeepsBoth(kind1, kind2, c, k1, k2)) {
                    ASSERT_FALSE(incompatible || merged);
                    continue;
                  }
                  // A contradiction is reported exactly when no record satisfies both conditions.
                  ASSERT_EQ(incompatible, both.empty());
                  if (!incompatible) {
                    ASSERT_TRUE(merged);
                    // The merged condition is left in c1, and it must select exactly the common
                    // records.
                    ASSERT_EQ(Selected(index, *c1), both);
                  }
                }
    }
  // 5 x 5 cells, three orders, and key field counts (1,1) on both indexes
  // and (1,2), (2,1), (2,2) on the two-field one.
  EXPECT_EQ(cellsSeen.size(), size_t(25 * 3 * 4));
  // Shows that the refusal branch actually ran.
  EXPECT_GT(refused, 0);
}

// The four refused pairs stay as two conditions through the optimiser, and
// contradictions, merges and repeats come out as the table says.
TEST_F(MergeUniverse, OptimizeMergesPerIndexAndKeepsExpressionsLast) {
  // The expression is only compared by address, so any non-null pointer serves.
  TZIXExpression* const expression = reinterpret_cast<TZIXExpression*>(this);  // never evaluated here
  struct TInput {
    TZIXBTreeRecordIndex* Index;
    TZIXSearchCondition Kind;
    int32_t KeyFieldCount, A, B;
  };
  struct TCase {
    std::vector<TInput> Inputs;
    bool Contradictory;
    std::vector<TInput> Expected;
  };
  TZIXBTreeRecordIndex* ab = TwoFields;
  TZIXBTreeRecordIndex* a = OneField;
  // For example, A = 5 with A < 3 contradicts; A >= 5 with A <= 5 becomes A = 5; and A < 5 with
  // (A, B) < (5, 3) keeps the count-1 condition alone.
  const std::vector<TCase> cases = {
      {{{a, scEqual, 1, 5, 0}, {a, scLower, 1, 3, 0}}, true, {}},
      {{{a, scGreaterEqual, 1, 5, 0}, {a, scLowerEqual, 1, 5, 0}}, false, {{a, scEqual, 1, 5, 0}}},
      {{{ab, scLowerEqual, 1, 5, 0}, {ab, scLowerEqual, 2, 5, 3}}, false, {{ab, scLowerEqual, 2, 5, 3}}},
      {{{ab, scLower, 1, 5, 0}, {ab, scLower, 2, 5, 3}}, false, {{ab, scLower, 1, 5, 0}}},
      {{{ab, scEqual, 1, 3, 0}, {ab, scLower, 2, 3, 2}}, false, {{ab, scEqual, 1, 3, 0}, {ab, scLower, 2, 3, 2}}},
      {{{ab, scGreater, 2, 3, 2}, {ab, scEqual, 1, 3, 0}}, false, {{ab, scGreater, 2, 3, 2}, {ab, scEqual, 1, 3, 0}}},
      {{{a, scGreater, 1, 2, 0}, {a, scGreater, 1, 2, 0}}, false, {{a, scGreater, 1, 2, 0}}},
      // Grouped by index in order of first appearance; a contradiction on
      // the second index still ends everything.
      {{{ab, scLower, 1, 4, 0}, {a, scGreater, 1, 1, 0}, {ab, scLower, 1, 2, 0}, {a, scLowerEqual, 1, 3, 0}},
       false,
       {{ab, scLower, 1, 2, 0}, {a, scGreater, 1, 1, 0}, {a, scLowerEqual, 1, 3, 0}}},
      {{{ab, scLower, 1, 4, 0}, {a, scGreater, 1, 3, 0}, {a, scLowerEqual, 1, 3, 0}}, true, {}},
      // The only condition on its index keeps its place in that order, and
      // stays in the array when another index's conditions contradict.
      {{{a, scGreater, 1, 1, 0}}, false, {{a, scGreater, 1, 1, 0}}},
      {{{ab, scLower, 1, 4, 0}, {a, scGreater, 1, 1, 0}, {ab, scLower, 1, 2, 0}},
       false,
       {{ab, scLower, 1, 2, 0}, {a, scGreater, 1, 1, 0}}},
      {{{a, scGreater, 1, 1, 0}, {ab, scEqual, 1, 5, 0}, {ab, scLower, 1, 3, 0}}, true, {}},
  };
  for (size_t caseNo = 0; caseNo < cases.size(); ++caseNo) {
    SCOPED_TRACE(caseNo);
    const TCase& testCase = cases[caseNo];
    TZIXScanSearchConditionArray conditions;
    // The expression goes in first, so the test can show that optimising moves it behind the
    // conditions.
    conditions.AddExpression(expression);
    for (const TInput& input : testCase.Inputs)
      conditions.Items.push_back(Condition(*input.Index, input.Kind, input.KeyFieldCount, input.A, input.B));
    // This count includes the expression.
    const int32_t inputCount = conditions.Count();
    std::vector<const TZIXScanSearchCondition*> before;
    // The pointers are kept so that a contradictory run can be shown to leave the items in place
    // and in order.
    for (const auto& item : conditions.Items) before.push_back(item.get());
    bool contradictory;
    OptimizeSearchConditions(conditions, Opener(), contradictory);
    ASSERT_EQ(contradictory, testCase.Contradictory);
    if (contradictory) {
      EXPECT_EQ(conditions.Count(), inputCount);  // left as it was
      EXPECT_EQ(conditions.Item(0).Expression, expression);
      for (int32_t itemNo = 0; itemNo < inputCount; ++itemNo)
        EXPECT_EQ(conditions.Items[size_t(itemNo)].get(), before[size_t(itemNo)]) << itemNo;
      continue;
    }
    // One more than the expected conditions, for the expression.
    ASSERT_EQ(conditions.Count(), int32_t(testCase.Expected.size()) + 1);
    for (size_t itemNo = 0; itemNo < testCase.Expected.size(); ++itemNo) {
      const TInput& expected = testCase.Expected[itemNo];
      auto wanted = Condition(*expected.Index, expected.Kind, expected.KeyFieldCount, expected.A, expected.B);
      // IsEqualConditions compares the keys through the index, not by buffer address.
      EXPECT_TRUE(IsEqualConditions(*expected.Index, conditions.Item(int32_t(itemNo)), *wanted)) << itemNo;
    }
    EXPECT_EQ(conditions.Item(conditions.Count() - 1).Expression, expression);
  }
}

// The two scGreater conditions on key 2 are duplicates, so only the later one (index 2) survives
// and scLower moves to the front. Both scNone conditions stay, leaving 4 of 5.
TEST_F(MergeUniverse, OfEqualConditionsTheLastSurvivesAndScNoneIsNeverEqual) {
  TZIXScanSearchConditionArray conditions;
  conditions.Items.push_back(Condition(*OneField, scGreater, 1, 2, 0));
  conditions.Items.push_back(Condition(*OneField, scLower, 1, 4, 0));
  conditions.Items.push_back(Condition(*OneField, scGreater, 1, 2, 0));
  conditions.Items.push_back(Condition(*OneField, scNone, 1, 2, 0));
  conditions.Items.push_back(Condition(*OneField, scNone, 1, 2, 0));
  // Taken before the call so that the surviving object, and not just an equal one, can be checked.
  TZIXScanSearchCondition* last = conditions.Items[2].get();
  RemoveDuplicateConditions(conditions, Opener());
  ASSERT_EQ(conditions.Count(), 4);
  EXPECT_EQ(&conditions.Item(1), last);
  EXPECT_EQ(conditions.Item(0).Condition, scLower);

  // Identical to the survivor except for PartialCompare, which alone makes it unequal to the
  // survivor and unmergeable with scLower.
  auto prefix = Condition(*OneField, scGreater, 1, 2, 0);
  prefix->PartialCompare = true;
  EXPECT_FALSE(IsEqualConditions(*OneField, *prefix, conditions.Item(1)));
  EXPECT_FALSE(CanBeCorrectlyMerged(*prefix, conditions.Item(0)));
}

}  // namespace
