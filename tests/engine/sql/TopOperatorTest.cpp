// The top operator over ordered and unordered inputs against a model
// slice: the window is applied once, whatever the input was told.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/sql/ZIXAOTop.h"
#include "tests/engine/sql/OperatorTestSupport.h"

namespace top_operator_test {

// Rows first to first + count - 1 of the input (first 1 when negative).
TRows TopSlice(const TRows& input, int32_t first, int32_t count) {
  TRows slice;
  const int32_t start = first < 1 ? 1 : first;
  for (int32_t position = start; position < start + count && position <= int32_t(input.size()); ++position)
    slice.push_back(input[size_t(position - 1)]);
  return slice;
}

class TopOperatorTest : public ::testing::Test {
 protected:
  // T (ID, V): V a permutation, so that the order on V is one order.
  void SetUp() override {
    std::mt19937 random(3712);
    std::vector<int32_t> values(40);
    for (int32_t i = 0; i < 40; ++i) values[size_t(i)] = i * 3;
    std::shuffle(values.begin(), values.end(), random);
    for (int32_t i = 0; i < 40; ++i) stored.push_back({std::to_string(i + 1), std::to_string(values[size_t(i)])});
    db.MakeTable("T", {{"ID", aftInteger}, {"V", aftInteger}});
    db.Fill("T", stored);
    ordered = stored;
    std::sort(ordered.begin(), ordered.end(),
              [](const TRow& a, const TRow& b) { return std::stoi(a[1]) < std::stoi(b[1]); });
  }

  // TOP count, first over T in V order or as stored.
  TRows RunTop(bool orderedInput, int32_t first, int32_t count) {
    std::unique_ptr<TZIXAOBase> input;
    if (orderedInput) {
      auto expr = std::make_unique<TZIXAOTableExpr>(db.TableAO("T"));
      std::vector<TZIXSelectListItem> items{Field("ID"), Field("V")};
      expr->SetResultFields(items, false);
      expr->SetIndex("V", "", "");
      input = std::move(expr);
    } else {
      input = db.TableAO("T");
    }
    auto top = std::make_unique<TZIXAOSQLTopRowCount>(std::move(input));
    // Over the live table: every column shown.
    std::vector<TZIXSelectListItem> all;
    if (!orderedInput) top->SetResultFields(all, false);
    top->SetTopRowCount(first, count);
    TOperatorFixture::Run(*top);
    return TOperatorFixture::Rows(*top->ResultDataset());
  }

  TOperatorFixture db;
  TRows stored, ordered;
};

}  // namespace top_operator_test

using namespace top_operator_test;

TEST_F(TopOperatorTest, TopThreeGivesTheFirstThreeRowsAndTopZeroNone) {
  EXPECT_EQ(RunTop(true, -1, 3), TopSlice(ordered, 1, 3));
  EXPECT_EQ(RunTop(true, -1, 0), TRows{});
  EXPECT_EQ(RunTop(false, -1, 0), TRows{});
}

TEST_F(TopOperatorTest, AWindowIsTheModelSliceOfOrderedAndUnorderedInputs) {
  struct TWindow {
    int32_t First, Count;
  };
  const TWindow windows[] = {{1, 5}, {2, 5}, {10, 1}, {38, 10}, {40, 1}, {41, 3}, {-1, 100}, {5, 0}, {7, 33}};
  for (bool orderedInput : {true, false})
    for (const TWindow& window : windows) {
      SCOPED_TRACE(testing::Message() << "ordered " << orderedInput << " first " << window.First << " count "
                                      << window.Count);
      EXPECT_EQ(RunTop(orderedInput, window.First, window.Count),
                TopSlice(orderedInput ? ordered : stored, window.First, window.Count));
    }
}

TEST_F(TopOperatorTest, TheWindowIsAppliedOnceOverAWindowedTableExpression) {
  // The input is a table expression without order: it may be told where
  // the window ends, never to skip.
  auto expr = std::make_unique<TZIXAOTableExpr>(db.TableAO("T"));
  std::vector<TZIXSelectListItem> items{Field("ID"), Field("V")};
  expr->SetResultFields(items, false);
  auto top = std::make_unique<TZIXAOSQLTopRowCount>(std::move(expr));
  top->SetTopRowCount(4, 3);
  TOperatorFixture::Run(*top);
  EXPECT_EQ(TOperatorFixture::Rows(*top->ResultDataset()), TopSlice(stored, 4, 3));
}
