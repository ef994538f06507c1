// A search that meets an equality on every column of a unique key finds
// one record, and the step after it goes without searching again. The
// rows must stay those of the full search wherever the equality's value,
// the table or the filter may have moved between the find and the step:
// a correlated subquery's outer row, a join's other side, a prepared
// statement's next parameter, a key changed by the statement itself, a key
// of only some of the columns, and a table component's filter walked both
// ways while another component changes the rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_unique_key_step_test {

using namespace ddl_table_test_support;

// T keyed by ID, P by (A, B), O pointing into T by K (1 to 4 and one
// missing key).
class TUniqueKeyFixture : public TSQLFixture {
 public:
  TUniqueKeyFixture() {
    Exec(
        u"CREATE TABLE T (ID INTEGER NOT NULL, V INTEGER, PRIMARY KEY (ID));"
        u"CREATE TABLE P (A INTEGER NOT NULL, B INTEGER NOT NULL, V INTEGER, PRIMARY KEY (A, B));"
        u"CREATE TABLE O (N INTEGER, K INTEGER);"
        u"INSERT INTO T VALUES (1, 10); INSERT INTO T VALUES (2, 20);"
        u"INSERT INTO T VALUES (3, 30); INSERT INTO T VALUES (4, 40);"
        u"INSERT INTO P VALUES (1, 1, 11); INSERT INTO P VALUES (1, 2, 12); INSERT INTO P VALUES (2, 1, 21);"
        u"INSERT INTO O VALUES (1, 3); INSERT INTO O VALUES (2, 1); INSERT INTO O VALUES (3, 9);"
        u"INSERT INTO O VALUES (4, 3); INSERT INTO O VALUES (5, 2)");
  }

  std::vector<std::string> Rows(const std::u16string& sql) {
    Exec(sql);
    Query->Open();
    std::vector<std::string> rows = DataRows(*Query);
    Query->Close();
    return rows;
  }

  // An open component of the table showing the rows the filter keeps.
  std::unique_ptr<TZIXTable> Filtered(const std::string& name, const std::u16string& filter) {
    std::unique_ptr<TZIXTable> table = Table(name);
    table->SetFilter(filter);
    table->SetFiltered(true);
    table->Open();
    return table;
  }

  // The table's IDs walked from the first and from the last.
  static std::vector<std::string> BothWays(TZIXTable& table) {
    std::vector<std::string> ids;
    for (table.First(); !table.Eof(); table.Next()) ids.push_back(WideToUtf8(table.Fields(0)->AsString()));
    ids.push_back("|");
    for (table.Last(); !table.Bof(); table.Prior()) ids.push_back(WideToUtf8(table.Fields(0)->AsString()));
    return ids;
  }
};

struct TQueryCase {
  std::u16string SQL;
  std::vector<std::string> Rows;
};

}  // namespace sql_unique_key_step_test

using namespace sql_unique_key_step_test;

TEST(SQLUniqueKeyStep, RowsAreThoseOfTheFullSearchWhereverTheKeyMayMove) {
  const std::vector<TQueryCase> cases = {
      {u"SELECT V FROM T WHERE ID = 3", {"30"}},
      {u"SELECT V FROM T WHERE ID = 7", {}},
      {u"SELECT V FROM T WHERE ID = 3 AND V > 30", {}},
      {u"SELECT V FROM T WHERE ID = 2 OR ID = 4 ORDER BY V", {"20", "40"}},
      {u"SELECT V FROM T WHERE ID IN (1, 4) ORDER BY V", {"10", "40"}},
      {u"SELECT V FROM T WHERE ID >= 3 ORDER BY V", {"30", "40"}},
      // The copy of a lookup's row, through the operators above it.
      {u"SELECT ID, V * 2 FROM T WHERE ID = 4", {"4|80"}},
      {u"SELECT DISTINCT V FROM T WHERE ID = 3", {"30"}},
      {u"SELECT COUNT(*), SUM(V) FROM T WHERE ID = 3", {"1|30"}},
      {u"SELECT COUNT(*) FROM T WHERE ID = 7", {"0"}},
      {u"SELECT V, COUNT(*) FROM T WHERE ID = 2 GROUP BY V", {"20|1"}},
      // The key's first column alone leaves more than one record.
      {u"SELECT V FROM P WHERE A = 1 ORDER BY V", {"11", "12"}},
      {u"SELECT V FROM P WHERE A = 1 AND B = 2", {"12"}},
      // The equality's value comes from the outer row, which moves.
      {u"SELECT O.N, (SELECT T.V FROM T WHERE T.ID = O.K) FROM O ORDER BY O.N",
       {"1|30", "2|10", "3|~", "4|30", "5|20"}},
      {u"SELECT O.N FROM O WHERE EXISTS (SELECT * FROM T WHERE T.ID = O.K) ORDER BY O.N", {"1", "2", "4", "5"}},
      {u"SELECT O.N, T.V FROM O INNER JOIN T ON T.ID = O.K ORDER BY O.N", {"1|30", "2|10", "4|30", "5|20"}},
      {u"SELECT O.N, P.V FROM O INNER JOIN P ON P.A = 1 AND P.B = O.K ORDER BY O.N", {"2|11", "5|12"}},
  };
  TUniqueKeyFixture db;
  for (const TQueryCase& testCase : cases) EXPECT_EQ(db.Rows(testCase.SQL), testCase.Rows) << WideToUtf8(testCase.SQL);
}

// The last record of a key of an index that allows repeats: the step on
// goes without searching only where the walk saw no later one.
TEST(SQLUniqueKeyStep, AKeyThatRepeatsGivesAllItsRecords) {
  const std::vector<TQueryCase> cases = {
      {u"SELECT N FROM S WHERE W = 'abc' ORDER BY N", {"1", "4"}},
      {u"SELECT N FROM S WHERE W = 'ABC' ORDER BY N", {"2"}},
      {u"SELECT N FROM S WHERE W = 'abd'", {"3"}},
      {u"SELECT N FROM S WHERE W = 'abc' AND N > 1", {"4"}},
      {u"SELECT N FROM S WHERE W = 'abc' AND N < 4", {"1"}},
      {u"SELECT N FROM S WHERE UPPER(W) = 'ABC' ORDER BY N", {"1", "2", "4"}},
      {u"SELECT N FROM S WHERE W LIKE 'ab%' ORDER BY N", {"1", "3", "4", "5"}},
      {u"SELECT N FROM S WHERE W = 'abcdefghijklmnopqrstuvwxyz'", {"5"}},
      {u"SELECT N FROM S WHERE K = 7 ORDER BY N", {"1", "3", "5"}},
      {u"SELECT N FROM S WHERE K = 8", {"2"}},
      {u"SELECT K, COUNT(*) FROM S WHERE K = 7 GROUP BY K", {"7|3"}},
      {u"SELECT W, COUNT(*) FROM S WHERE W = 'abc' GROUP BY W", {"abc|2"}},
      {u"SELECT O.N, S.N FROM O INNER JOIN S ON S.K = O.K + 4 ORDER BY O.N, S.N",
       {"1|1", "1|3", "1|5", "4|1", "4|3", "4|5"}},
  };
  TUniqueKeyFixture db;
  db.Exec(
      u"CREATE TABLE S (N INTEGER, W VARCHAR(30), K INTEGER);"
      u"INSERT INTO S VALUES (1, 'abc', 7); INSERT INTO S VALUES (2, 'ABC', 8);"
      u"INSERT INTO S VALUES (3, 'abd', 7); INSERT INTO S VALUES (4, 'abc', 9);"
      u"INSERT INTO S VALUES (5, 'abcdefghijklmnopqrstuvwxyz', 7);"
      u"CREATE INDEX SW ON S (W); CREATE INDEX SK ON S (K)");
  for (const TQueryCase& testCase : cases) EXPECT_EQ(db.Rows(testCase.SQL), testCase.Rows) << WideToUtf8(testCase.SQL);
  std::unique_ptr<TZIXTable> filtered = db.Filtered("S", u"K = 9");
  EXPECT_EQ(TUniqueKeyFixture::BothWays(*filtered), (std::vector<std::string>{"4", "|", "4"}));
  // A later record takes the key while the component stands on the last.
  filtered->First();
  std::unique_ptr<TZIXTable> other = db.Table("S");
  other->Open();
  other->Append();
  other->FieldByName(u"N")->SetAsInteger(6);
  other->FieldByName(u"K")->SetAsInteger(9);
  other->Post();
  filtered->Next();
  ASSERT_FALSE(filtered->Eof());
  EXPECT_EQ(WideToUtf8(filtered->FieldByName(u"N")->AsString()), "6");
}

TEST(SQLUniqueKeyStep, StatementsThatMoveTheKeyTheyFoundChangeOneRow) {
  TUniqueKeyFixture db;
  db.Exec(u"UPDATE T SET ID = ID + 10 WHERE ID = 2");
  db.Exec(u"UPDATE T SET ID = 2 WHERE ID = 12");
  db.Exec(u"UPDATE T SET V = V + 1 WHERE ID = 3");
  db.Exec(u"DELETE FROM T WHERE ID = 4");
  db.Exec(u"DELETE FROM T WHERE ID = 4");
  EXPECT_EQ(db.Rows(u"SELECT ID, V FROM T ORDER BY ID"), (std::vector<std::string>{"1|10", "2|20", "3|31"}));
}

TEST(SQLUniqueKeyStep, APreparedLookupFindsEachRunsKey) {
  TUniqueKeyFixture db;
  auto query = std::make_unique<TZIXQuery>();
  query->SetDatabaseName("SQLDB");
  query->SetSQL(u"SELECT V FROM T WHERE ID = :k");
  query->Prepare();
  for (const auto& [key, rows] : std::vector<std::pair<int32_t, std::vector<std::string>>>{
           {3, {"30"}}, {1, {"10"}}, {9, {}}, {4, {"40"}}, {3, {"30"}}}) {
    query->ParamByName(u"k").SetAsInteger(key);
    query->Open();
    EXPECT_EQ(DataRows(*query), rows) << "key " << key;
    query->Close();
  }
}

TEST(SQLUniqueKeyStep, AFilteredTableWalksBothWaysAsItsRowsChange) {
  TUniqueKeyFixture db;
  std::unique_ptr<TZIXTable> filtered = db.Filtered("T", u"ID = 2");
  EXPECT_EQ(TUniqueKeyFixture::BothWays(*filtered), (std::vector<std::string>{"2", "|", "2"}));

  // Another component gives the record another key and a new record the
  // filter's key, while the filtered one stands on the old record.
  filtered->First();
  std::unique_ptr<TZIXTable> other = db.Table("T");
  other->Open();
  ASSERT_TRUE(other->Locate(u"ID", Variant(int32_t(2)), {}));
  other->Edit();
  other->FieldByName(u"ID")->SetAsInteger(12);
  other->Post();
  other->Append();
  other->FieldByName(u"ID")->SetAsInteger(2);
  other->FieldByName(u"V")->SetAsInteger(22);
  other->Post();
  // The step on from the old record meets the new one, which comes after
  // it.
  filtered->Next();
  ASSERT_FALSE(filtered->Eof());
  EXPECT_EQ(WideToUtf8(filtered->FieldByName(u"V")->AsString()), "22");
  filtered->Refresh();
  EXPECT_EQ(TUniqueKeyFixture::BothWays(*filtered), (std::vector<std::string>{"2", "|", "2"}));

  // A new filter on the same component finds its own key.
  filtered->SetFilter(u"ID = 3");
  EXPECT_EQ(TUniqueKeyFixture::BothWays(*filtered), (std::vector<std::string>{"3", "|", "3"}));
  filtered->SetFilter(u"ID = 1 OR ID = 12");
  EXPECT_EQ(TUniqueKeyFixture::BothWays(*filtered), (std::vector<std::string>{"1", "12", "|", "12", "1"}));
}
