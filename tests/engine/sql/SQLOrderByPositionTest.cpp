// ORDER BY a result position where a search by name would go wrong: two
// result columns of one name from two tables, and a set operation over
// live tables whose selected columns are not their tables' first ones.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZIXQuery.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_order_by_position_test {

using namespace ddl_table_test_support;

// T (K, X, Y): the pairs of equal K among its rows differ in X, and Y
// orders them otherwise than X.
class TOrderByPositionFixture : public TSQLFixture {
 public:
  TOrderByPositionFixture() {
    Exec(u"CREATE TABLE T (K INTEGER, X INTEGER, Y INTEGER)");
    std::unique_ptr<TZIXTable> table = Table("T");
    AppendRows(*table, {{u"1", u"5", u"30"}, {u"1", u"3", u"20"}, {u"1", u"4", u"10"},
                        {u"2", u"9", u"40"}, {u"2", u"1", u"50"}});
  }

  // The rows of sql in the order it gives them, columns joined by '|'.
  std::vector<std::string> Rows(const std::u16string& sql) {
    TZIXQuery query;
    query.SetDatabaseName("SQLDB");
    query.SetSQL(sql);
    query.Open();
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::string row;
      for (int32_t i = 0; i < query.FieldCount(); ++i)
        row += (i == 0 ? "" : "|") + WideToUtf8(query.Fields(i)->AsString());
      rows.push_back(row);
    }
    query.Close();
    return rows;
  }
};

struct TOrderCase {
  const char16_t* Sql;
  std::vector<std::string> Rows;
};

TEST(SQLOrderByPosition, SortsOnTheColumnAtThePositionWhenAnotherSharesItsName) {
  TOrderByPositionFixture db;
  const TOrderCase cases[] = {
      {u"SELECT p.K, p.X, q.X FROM T AS p, T AS q WHERE p.K = q.K AND p.X < q.X ORDER BY 3 DESC",
       {"2|1|9", "1|3|5", "1|4|5", "1|3|4"}},
      {u"SELECT p.X, q.X FROM T AS p, T AS q WHERE p.K = q.K AND p.X < q.X ORDER BY 2, 1",
       {"3|4", "3|5", "4|5", "1|9"}},
      {u"SELECT p.Y, q.X FROM T AS p INNER JOIN T AS q ON p.K = q.K WHERE p.Y = 10 ORDER BY 2",
       {"10|3", "10|4", "10|5"}},
  };
  for (const TOrderCase& c : cases) EXPECT_EQ(db.Rows(c.Sql), c.Rows) << WideToUtf8(c.Sql);
}

TEST(SQLOrderByPosition, OrdersSetOperationsOverColumnsThatAreNotTheTablesFirst) {
  TOrderByPositionFixture db;
  const TOrderCase cases[] = {
      {u"SELECT Y FROM T UNION SELECT X FROM T ORDER BY 1",
       {"1", "3", "4", "5", "9", "10", "20", "30", "40", "50"}},
      {u"SELECT Y, X FROM T WHERE K = 1 UNION SELECT X, Y FROM T WHERE K = 2 ORDER BY 2 DESC",
       {"1|50", "9|40", "30|5", "10|4", "20|3"}},
      {u"SELECT X FROM T EXCEPT SELECT X FROM T WHERE K = 1 ORDER BY 1 DESC", {"9", "1"}},
      {u"SELECT Y FROM T INTERSECT SELECT Y FROM T WHERE X > 3 ORDER BY 1", {"10", "30", "40"}},
  };
  for (const TOrderCase& c : cases) EXPECT_EQ(db.Rows(c.Sql), c.Rows) << WideToUtf8(c.Sql);
}

}  // namespace sql_order_by_position_test
