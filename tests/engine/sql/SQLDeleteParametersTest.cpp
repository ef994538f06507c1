// Parameter values that look like SQL are values to UPDATE and DELETE:
// stored and matched as they stand, never read as part of the statement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/engine/sql/RowChangeTestSupport.h"

using namespace row_change_test_support;

TEST(SQLDeleteParameters, ValuesThatLookLikeSQLAreStoredAndMatchedVerbatim) {
  const std::vector<std::u16string> values = {u"'", u";", u"--", u"' OR 1=1 --", u"x'; DELETE FROM P; --"};
  TRowChangeFixture db;
  db.Exec(u"CREATE TABLE P (K INTEGER, S VARCHAR(40))");
  std::vector<std::vector<std::u16string>> rows;
  for (size_t k = 0; k < values.size(); ++k) rows.push_back({IntText(int64_t(k)), u"plain"});
  db.Refill("P", rows);
  for (size_t k = 0; k < values.size(); ++k) {
    SCOPED_TRACE(WideToUtf8(values[k]));
    EXPECT_EQ(db.Run(u"UPDATE P SET S = :v WHERE K = :k",
                     [&](TZIXQuery& query) {
                       query.ParamByName(u"v").SetAsString(values[k]);
                       query.ParamByName(u"k").SetAsInteger(int32_t(k));
                     }),
              1);
    EXPECT_EQ(db.Select(u"SELECT S FROM P WHERE K = " + IntText(int64_t(k))), TTexts{WideToUtf8(values[k])});
    // Matched as a value: exactly its own row.
    EXPECT_EQ(db.Run(u"UPDATE P SET K = K + 100 WHERE S = :v",
                     [&](TZIXQuery& query) { query.ParamByName(u"v").SetAsString(values[k]); }),
              1);
  }
  for (size_t k = 0; k < values.size(); ++k) {
    SCOPED_TRACE(WideToUtf8(values[k]));
    EXPECT_EQ(db.Run(u"DELETE FROM P WHERE S = :v",
                     [&](TZIXQuery& query) { query.ParamByName(u"v").SetAsString(values[k]); }),
              1);
    EXPECT_EQ(db.Select(u"SELECT K FROM P").size(), values.size() - k - 1);
  }
}
