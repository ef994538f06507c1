// COUNT(*) alone over joins that need no column of their inputs: the join
// still materializes its rows, and the count is the product the join
// condition leaves.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/ZIXQuery.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_count_all_over_joins_test {

using namespace ddl_table_test_support;

// A (K) with 4 rows and B (K) with 3 rows; two K values meet.
class TCountFixture : public TSQLFixture {
 public:
  TCountFixture() {
    Exec(u"CREATE TABLE A (K INTEGER)");
    Exec(u"CREATE TABLE B (K INTEGER)");
    AppendRows(*Table("A"), {{u"1"}, {u"2"}, {u"3"}, {u"4"}});
    AppendRows(*Table("B"), {{u"2"}, {u"4"}, {u"6"}});
  }

  std::string Count(const std::u16string& sql) {
    TZIXQuery query;
    query.SetDatabaseName("SQLDB");
    query.SetSQL(sql);
    query.Open();
    std::string text = WideToUtf8(query.Fields(0)->AsString());
    query.Close();
    return text;
  }
};

TEST(SQLCountAllOverJoins, CountsTheRowsOfJoinsThatShowNoColumn) {
  TCountFixture db;
  const struct {
    const char16_t* Sql;
    const char* Count;
  } cases[] = {
      {u"SELECT COUNT(*) FROM A, B", "12"},
      {u"SELECT COUNT(*) FROM A CROSS JOIN B", "12"},
      {u"SELECT COUNT(*) FROM A, B, A AS C", "48"},
      {u"SELECT COUNT(*) FROM A LEFT JOIN B ON A.K > 3", "6"},
      {u"SELECT COUNT(*) FROM A, B WHERE A.K = B.K", "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(db.Count(c.Sql), c.Count) << WideToUtf8(c.Sql);
}

}  // namespace sql_count_all_over_joins_test
