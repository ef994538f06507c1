// One query component running statement after statement, as a program's
// query does (Close, a new text, Open): the result table of a plain
// SELECT is kept from one statement to the next and filled again. Each
// statement shows only its own rows, its own column names and its own
// values (memo values too); a result with an order or DISTINCT, or with
// other columns, gets a table of its own; and the query leaves no
// temporary table behind when it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXMain.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/engine/sql/QueryTestSupport.h"

namespace sql_kept_result_table_test {

using namespace ddl_table_test_support;

std::vector<std::string> TemporaryTables() {
  std::vector<std::string> names = ZIXDefaultSession()->GetTableNames("TEMP");
  std::sort(names.begin(), names.end());
  return names;
}

// T: A 3, 1, 2, 5 with texts B and memos M; one query component that
// runs every statement.
class TKeptFixture : public TSQLFixture {
 public:
  TKeptFixture() {
    Exec(u"CREATE TABLE T (A INTEGER, B VARCHAR(40), M MEMO)");
    std::unique_ptr<TZIXTable> table = Table("T");
    AppendRows(*table, {{u"3", u"c", u"memo three"},
                        {u"1", u"a", u"memo one"},
                        {u"2", u"b", u"memo two"},
                        {u"5", u"e", u"memo five"}});
    Reader = std::make_unique<TZIXQuery>();
    Reader->SetDatabaseName("SQLDB");
  }
  ~TKeptFixture() { Reader.reset(); }

  // The column names, then the rows, of sql run through the one query.
  std::vector<std::string> Run(const std::u16string& sql) {
    Reader->Close();
    Reader->SetSQL(sql);
    Reader->Open();
    std::string names;
    for (int32_t i = 0; i < Reader->FieldCount(); ++i)
      names += (i == 0 ? "" : "|") + WideToUtf8(Reader->Fields(i)->FieldName());
    std::vector<std::string> result = {names};
    for (const std::string& row : DataRows(*Reader)) result.push_back(row);
    EXPECT_EQ(Reader->RecordCount(), int32_t(result.size() - 1)) << WideToUtf8(sql);
    Reader->Close();
    return result;
  }

  std::unique_ptr<TZIXQuery> Reader;
};

TEST(SQLKeptResultTable, EachStatementShowsItsOwnColumnsAndRowsOnly) {
  struct TCase {
    std::u16string SQL;
    std::vector<std::string> Result;
  };
  // In turn through one query: each after a statement of the same
  // columns, of other names, of other types, with an order and DISTINCT.
  const std::vector<TCase> cases = {
      {u"SELECT A, B FROM T WHERE A < 3", {"A|B", "1|a", "2|b"}},
      {u"SELECT A, B FROM T WHERE A >= 3", {"A|B", "3|c", "5|e"}},
      {u"SELECT A, B FROM T WHERE A = 99", {"A|B"}},
      {u"SELECT A, B FROM T WHERE A = 2", {"A|B", "2|b"}},
      {u"SELECT A AS X, B FROM T WHERE A = 1", {"X|B", "1|a"}},
      {u"SELECT B, A FROM T WHERE A = 1", {"B|A", "a|1"}},
      {u"SELECT A, B FROM T WHERE A > 1 ORDER BY B DESC", {"A|B", "5|e", "3|c", "2|b"}},
      {u"SELECT A, B FROM T WHERE A > 2", {"A|B", "3|c", "5|e"}},
      {u"SELECT DISTINCT A FROM T WHERE A < 3", {"A", "1", "2"}},
      {u"SELECT A, M FROM T WHERE A = 1", {"A|M", "1|memo one"}},
      {u"SELECT A, M FROM T WHERE A > 2", {"A|M", "3|memo three", "5|memo five"}},
      {u"SELECT A, B FROM T WHERE A < 3", {"A|B", "1|a", "2|b"}},
  };
  const std::vector<std::string> before = TemporaryTables();
  {
    TKeptFixture db;
    for (const TCase& c : cases) {
      SCOPED_TRACE(WideToUtf8(c.SQL));
      EXPECT_EQ(db.Run(c.SQL), c.Result);
      EXPECT_LE(TemporaryTables().size(), before.size() + 1) << "one table kept at most";
    }
  }
  EXPECT_EQ(TemporaryTables(), before) << "the query's kept table goes with it";
}

TEST(SQLKeptResultTable, AStatementOfTheSameColumnsFillsTheKeptTable) {
  TKeptFixture db;
  const std::vector<std::string> before = TemporaryTables();
  ASSERT_EQ(db.Run(u"SELECT A, B FROM T WHERE A < 3"), (std::vector<std::string>{"A|B", "1|a", "2|b"}));
  const std::vector<std::string> kept = TemporaryTables();
  ASSERT_EQ(kept.size(), before.size() + 1);
  EXPECT_EQ(db.Run(u"SELECT A, B FROM T WHERE A = 5"), (std::vector<std::string>{"A|B", "5|e"}));
  EXPECT_EQ(TemporaryTables(), kept) << "no table made or dropped for the second statement";
  // Other columns: the kept table goes, the new result's table is kept.
  EXPECT_EQ(db.Run(u"SELECT B FROM T WHERE A = 5"), (std::vector<std::string>{"B", "e"}));
  const std::vector<std::string> other = TemporaryTables();
  EXPECT_EQ(other.size(), before.size() + 1);
  EXPECT_NE(other, kept);
  // An ordered result is not kept, nor is what was kept before it.
  EXPECT_EQ(db.Run(u"SELECT B FROM T ORDER BY B"), (std::vector<std::string>{"B", "a", "b", "c", "e"}));
  EXPECT_EQ(TemporaryTables(), before);
}

TEST(SQLKeptResultTable, APreparedQueryReopenedWithNewValuesShowsTheirRows) {
  TKeptFixture db;
  db.Reader->SetSQL(u"SELECT A, B FROM T WHERE A > :low");
  db.Reader->Prepare();
  for (int32_t low : {0, 2, 4, 1}) {
    db.Reader->ParamByName(u"low").SetAsInteger(low);
    db.Reader->Open();
    std::vector<std::string> expected;
    for (const char* row : {"3|c", "1|a", "2|b", "5|e"})
      if (row[0] - '0' > low) expected.push_back(row);
    EXPECT_EQ(DataRows(*db.Reader), expected) << low;
    db.Reader->Close();
  }
}

}  // namespace sql_kept_result_table_test
