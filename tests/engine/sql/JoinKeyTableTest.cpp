// The join's key table against a map: keys of one to three numbers with
// extreme and negative values, enough of them for the table to grow many
// times, keys kept again (the row before comes back), and keys never
// added (not found).
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <random>
#include <vector>

#include "engine/sql/ZIXJoinKeyTable.h"

TEST(JoinKeyTable, KeepsTheLastRowOfEveryKeyAsAMapWould) {
  std::mt19937_64 random(60);
  const int64_t extremes[] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), -1, 0, 1};
  for (int32_t width : {1, 2, 3}) {
    SCOPED_TRACE(width);
    TZIXJoinKeyTable table;
    table.Reset(width);
    std::map<std::vector<int64_t>, int32_t> model;
    auto randomKey = [&](bool fromFew) {
      std::vector<int64_t> key;
      for (int32_t at = 0; at < width; ++at)
        key.push_back(fromFew ? extremes[random() % 5]
                              : int64_t(random() % 5000) - 2500 + int64_t(random() % 2) * (int64_t(1) << 40));
      return key;
    };
    for (int32_t row = 0; row < 20000; ++row) {
      const std::vector<int64_t> key = randomKey(row % 10 == 0);
      const auto found = model.find(key);
      const int32_t before = found == model.end() ? -1 : found->second;
      ASSERT_EQ(table.Replace(key.data(), row), before) << "row " << row;
      model[key] = row;
    }
    ASSERT_GT(model.size(), 4000u);
    for (const auto& [key, row] : model) ASSERT_EQ(table.Find(key.data()), row);
    int32_t missing = 0;
    for (int32_t probe = 0; probe < 2000; ++probe) {
      const std::vector<int64_t> key = randomKey(false);
      if (model.count(key) != 0) continue;
      ++missing;
      ASSERT_EQ(table.Find(key.data()), -1);
    }
    EXPECT_GT(missing, 100);
    table.Reset(width);
    EXPECT_EQ(table.Find(model.begin()->first.data()), -1);
  }
}
