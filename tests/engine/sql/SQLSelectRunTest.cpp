// SELECT run through the query component on a database file: the root
// operator and read-only flag each form gets, editing through a live
// result, rows against models (ORDER BY, TOP, joins, DISTINCT, WHERE
// against a brute-force filter), INTO on every path with its refusals,
// and the Open path.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/ZIXAOGroupBy.h"
#include "engine/sql/ZIXDDLTable.h"
#include "engine/sql/ZIXAOJoin.h"
#include "engine/sql/ZIXAOTable.h"
#include "engine/sql/ZIXAOTop.h"
#include "engine/sql/ZIXSQLProcessor.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"

namespace sql_select_run_test {

using namespace ddl_table_test_support;

// The rows of an open dataset, columns joined by '|', NULL as "~".
std::vector<std::string> RowsOf(TDataSet& data) {
  std::vector<std::string> rows;
  for (data.First(); !data.Eof(); data.Next()) {
    std::string row;
    for (int32_t i = 0; i < data.FieldCount(); ++i) {
      TField* field = data.Fields(i);
      row += (i == 0 ? "" : "|") + (field->IsNull() ? std::string("~") : WideToUtf8(field->AsString()));
    }
    rows.push_back(row);
  }
  return rows;
}

// A database with T (A integer, B text, C integer) of rows (a, b, c).
class TSelectFixture : public TSQLFixture {
 public:
  TSelectFixture() {
    Exec(u"CREATE TABLE T (A INTEGER, B VARCHAR(40), C INTEGER)");
    std::unique_ptr<TZIXTable> table = Table("T");
    AppendRows(*table, {{u"3", u"c", u"1"}, {u"1", u"a", u"2"}, {u"2", u"b", u"1"}, {u"5", u"", u"2"}});
  }

  // Opens sql and returns its rows; the query stays open.
  std::vector<std::string> Open(const std::u16string& sql, bool live = false) {
    Query = std::make_unique<TZIXQuery>();
    Query->SetDatabaseName("SQLDB");
    Query->SetRequestLive(live);
    Query->SetSQL(sql);
    Query->Open();
    return RowsOf(*Query);
  }
  TZIXAO* Root() const {
    auto* statement = dynamic_cast<TZIXSQLCursorCommand*>(Query->StmtHandle()->CurrentStatement());
    return statement != nullptr ? statement->RootOperator() : nullptr;
  }
  TSQLError OpenErrorOf(const std::u16string& sql, bool live = false) {
    return SQLErrorOf([&] { Open(sql, live); });
  }
};

template <typename T>
bool RootIs(TZIXAO* root) {
  return dynamic_cast<T*>(root) != nullptr;
}

}  // namespace sql_select_run_test

using namespace sql_select_run_test;

TEST(SQLSelectRun, EachFormGetsItsRootAndReadOnlyFlag) {
  struct TCase {
    std::u16string SQL;
    bool Live;
    std::function<bool(TZIXAO*)> RootCheck;
    bool ReadOnly;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases = {
      {u"SELECT * FROM T", true, RootIs<TZIXAOTable>, false, {"3|c|1", "1|a|2", "2|b|1", "5|~|2"}},
      {u"SELECT * FROM T", false, RootIs<TZIXAOTableExpr>, true, {"3|c|1", "1|a|2", "2|b|1", "5|~|2"}},
      {u"SELECT * FROM T WHERE A > 1 ORDER BY B", true, RootIs<TZIXAOTable>, false, {"5|~|2", "2|b|1", "3|c|1"}},
      {u"SELECT A + 1 FROM T WHERE C = 2", true, RootIs<TZIXAOTableExpr>, true, {"2", "6"}},
      {u"SELECT TOP 2 * FROM T ORDER BY A", true, RootIs<TZIXAOSQLTopRowCount>, true, {"1|a|2", "2|b|1"}},
      {u"SELECT COUNT(*) FROM T", true, [](TZIXAO* r) { return !RootIs<TZIXAOTable>(r); }, true, {"4"}},
      {u"SELECT C, COUNT(*) FROM T GROUP BY C", false, RootIs<TZIXAOGroupBy>, true, {"1|2", "2|2"}},
  };
  TSelectFixture db;
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    EXPECT_EQ(db.Open(c.SQL, c.Live), c.Rows);
    EXPECT_TRUE(c.RootCheck(db.Root()));
    EXPECT_EQ(!db.Query->CanModify(), c.ReadOnly);
  }
}

TEST(SQLSelectRun, EditingThroughALiveResultChangesTheTable) {
  TSelectFixture db;
  db.Open(u"SELECT * FROM T WHERE A = 2", true);
  ASSERT_TRUE(db.Query->CanModify());
  db.Query->Edit();
  db.Query->FieldByName(u"B")->SetAsString(u"edited");
  db.Query->Post();
  db.Query.reset();
  EXPECT_EQ(db.Open(u"SELECT B FROM T WHERE A = 2"), std::vector<std::string>{"edited"});
}

TEST(SQLSelectRun, OrderByPositionAliasAndTheErrors) {
  TSelectFixture db;
  EXPECT_EQ(db.Open(u"SELECT B, A FROM T ORDER BY 2 DESC"),
            (std::vector<std::string>{"~|5", "c|3", "b|2", "a|1"}));
  EXPECT_EQ(db.Open(u"SELECT A * 10 AS X FROM T ORDER BY X"),
            (std::vector<std::string>{"10", "20", "30", "50"}));
  TSQLError error = db.OpenErrorOf(u"SELECT A FROM T ORDER BY nosuch");
  EXPECT_EQ(error.Code, 30195);
  EXPECT_TRUE(Contains(error.Message, "Column 'nosuch' from ORDER BY clause not found")) << error.Message;
  // A HAVING with nothing grouped would let every row through.
  EXPECT_EQ(db.OpenErrorOf(u"SELECT A FROM T HAVING A > 2").Code, 20244);
}

TEST(SQLSelectRun, TopAgreesWithAModelSlice) {
  TSelectFixture db;
  const std::vector<std::string> ordered = {"1", "2", "3", "5"};
  for (int32_t count = 0; count <= 5; ++count)
    for (int32_t first = 1; first <= 5; ++first) {
      const std::u16string sql = u"SELECT TOP " + Utf8ToWide(std::to_string(count)) + u", " +
                                 Utf8ToWide(std::to_string(first)) + u" A FROM T ORDER BY A";
      SCOPED_TRACE(WideToUtf8(sql));
      std::vector<std::string> model;
      for (size_t i = size_t(first - 1); i < ordered.size() && model.size() < size_t(count); ++i)
        model.push_back(ordered[i]);
      EXPECT_EQ(db.Open(sql), model);
    }
  EXPECT_EQ(db.Open(u"SELECT DISTINCT TOP 1 C FROM T ORDER BY C DESC"), std::vector<std::string>{"2"});
}

TEST(SQLSelectRun, DuplicateJoinKeysMultiplyAndLongPrefixesStayApart) {
  TSelectFixture db;
  db.Exec(u"CREATE TABLE L (K INTEGER, N VARCHAR(40))");
  db.Exec(u"CREATE TABLE R (K INTEGER, M INTEGER)");
  std::unique_ptr<TZIXTable> left = db.Table("L");
  AppendRows(*left, {{u"1", u"x"}, {u"1", u"y"}, {u"", u"z"}});
  std::unique_ptr<TZIXTable> right = db.Table("R");
  AppendRows(*right, {{u"1", u"10"}, {u"1", u"11"}, {u"1", u"12"}, {u"", u"13"}});
  EXPECT_EQ(db.Open(u"SELECT L.N, R.M FROM L, R WHERE L.K = R.K ORDER BY 1, 2").size(), 6u);
  EXPECT_EQ(db.Open(u"SELECT L.N, R.M FROM L INNER JOIN R ON L.K = R.K").size(), 6u);
  EXPECT_EQ(db.Open(u"SELECT L.N, R.M FROM L, R").size(), 12u);
  const std::u16string prefix = u"abcdefghijklmnopqrstuvwxy";  // 25 characters
  AppendRows(*left, {{u"7", prefix + u"1"}, {u"7", prefix + u"2"}});
  EXPECT_EQ(db.Open(u"SELECT DISTINCT N FROM L WHERE K = 7").size(), 2u);
  EXPECT_EQ(db.Open(u"SELECT N FROM L WHERE K = 7 GROUP BY N").size(), 2u);
  EXPECT_EQ(db.Open(u"SELECT N FROM L WHERE K = 7 UNION SELECT N FROM L WHERE K = 7").size(), 2u);
}

TEST(SQLSelectRun, RandomWhereConditionsAgreeWithABruteForceFilter) {
  TSelectFixture db;
  db.Exec(u"CREATE TABLE W (A INTEGER, S VARCHAR(10))");
  std::mt19937 random(38);
  const std::vector<std::u16string> words = {u"ab", u"Ab", u"b", u"سلام", u"سیب", u""};
  struct TRow {
    int32_t A;  // -1: NULL
    std::u16string S;
  };
  std::vector<TRow> rows;
  std::vector<std::vector<std::u16string>> text;
  for (int32_t i = 0; i < 300; ++i) {
    TRow row{int32_t(random() % 12) - 1, words[random() % words.size()]};
    rows.push_back(row);
    text.push_back({row.A < 0 ? u"" : Utf8ToWide(std::to_string(row.A)), row.S});
  }
  std::unique_ptr<TZIXTable> table = db.Table("W");
  AppendRows(*table, text);
  for (bool indexed : {false, true}) {
    if (indexed) db.Exec(u"CREATE INDEX WA ON W (A)");
    for (int32_t round = 0; round < 60; ++round) {
      const int32_t low = int32_t(random() % 11);
      const int32_t high = low + int32_t(random() % 4);
      const std::u16string word = words[random() % 5];
      const std::u16string sql = u"SELECT COUNT(*) FROM W WHERE (A BETWEEN " + Utf8ToWide(std::to_string(low)) +
                                 u" AND " + Utf8ToWide(std::to_string(high)) + u") OR S = '" + word + u"'";
      SCOPED_TRACE(WideToUtf8(sql));
      int64_t expected = 0;
      for (const TRow& row : rows)
        if ((row.A >= 0 && row.A >= low && row.A <= high) || (!row.S.empty() && row.S == word)) ++expected;
      EXPECT_EQ(db.Open(sql), std::vector<std::string>{std::to_string(expected)});
    }
  }
}

TEST(SQLSelectRun, IntoWritesANewTableAndRefusesAnExistingOne) {
  TSelectFixture db;
  db.Exec(u"SELECT A, B INTO R1 FROM T WHERE C = 1");
  EXPECT_EQ(db.Open(u"SELECT * FROM R1 ORDER BY A"), (std::vector<std::string>{"2|b", "3|c"}));
  db.Exec(u"SELECT * INTO R2 FROM T");
  EXPECT_EQ(db.Open(u"SELECT COUNT(*) FROM R2"), std::vector<std::string>{"4"});
  db.Query.reset();
  TSQLError error = db.ErrorOf(u"SELECT A INTO R1 FROM T");
  EXPECT_EQ(error.Code, ZIXErrCreateTableExists);
  EXPECT_EQ(db.Open(u"SELECT * FROM R1 ORDER BY A"), (std::vector<std::string>{"2|b", "3|c"}));
  // The source itself is never replaced.
  EXPECT_EQ(db.ErrorOf(u"SELECT * INTO T FROM T").Code, ZIXErrCreateTableExists);
  EXPECT_EQ(db.Open(u"SELECT COUNT(*) FROM T"), std::vector<std::string>{"4"});
}

TEST(SQLSelectRun, IntoAnotherDatabaseFileOnBothPaths) {
  TSelectFixture db;
  const std::string other = db.Folder.File("OTHER.ZIX");
  {
    TZIXDatabase made;
    made.SetDatabaseName("OTHERDB");
    made.SetDatabaseFileName(other);
    made.CreateDatabase();
  }
  const std::u16string quoted = u"\"" + Utf8ToWide(other) + u"\"";
  db.Exec(u"SELECT A + 0 AS A INTO " + quoted + u".R1 FROM T WHERE C = 2");
  db.Exec(u"SELECT * INTO " + quoted + u".R2 FROM T");
  EXPECT_EQ(db.Open(u"SELECT A FROM " + quoted + u".R1 ORDER BY A"), (std::vector<std::string>{"1", "5"}));
  EXPECT_EQ(db.Open(u"SELECT COUNT(*) FROM " + quoted + u".R2"), std::vector<std::string>{"4"});
  db.Query.reset();
  // Nothing went into the query's own database.
  EXPECT_FALSE(db.Table("R1")->Exists());
  EXPECT_FALSE(db.Table("R2")->Exists());
}

TEST(SQLSelectRun, TheOpenPathGivesTheLastStatementsRowsOnItsFirstRow) {
  TSelectFixture db;
  db.Query = std::make_unique<TZIXQuery>();
  db.Query->SetDatabaseName("SQLDB");
  db.Query->SetSQL(u"CREATE TABLE Q (A INTEGER);\r\nSELECT A, B FROM T ORDER BY A DESC");
  db.Query->Open();
  EXPECT_EQ(WideToUtf8(db.Query->FieldByName(u"A")->AsString()), "5");
  EXPECT_EQ(RowsOf(*db.Query), (std::vector<std::string>{"5|~", "3|c", "2|b", "1|a"}));
  db.Query.reset();
  // A script whose last statement makes no rows gives no cursor.
  TZIXQuery query;
  query.SetDatabaseName("SQLDB");
  query.SetSQL(u"SELECT * FROM T;\r\nDROP TABLE Q");
  query.Prepare();
  EXPECT_EQ(query.StmtHandle()->OpenQuery(), nullptr);
  EXPECT_FALSE(db.Table("Q")->Exists());
}

TEST(SQLSelectRun, IntoMemoryOnBothPathsAndAFailedFillLeavesNoTable) {
  TSelectFixture db;
  db.Exec(u"SELECT A, B INTO MEMORY M1 FROM T WHERE C = 1");
  db.Exec(u"SELECT A * 2 AS D INTO MEMORY IMMEDIATE M2 FROM T WHERE C = 2");
  EXPECT_EQ(db.Open(u"SELECT * FROM MEMORY M1 ORDER BY A"), (std::vector<std::string>{"2|b", "3|c"}));
  EXPECT_EQ(db.Open(u"SELECT * FROM MEMORY M2 ORDER BY D"), (std::vector<std::string>{"2", "10"}));
  EXPECT_NE(db.OpenErrorOf(u"SELECT COUNT(*) FROM M1").Code, 0) << "only the in-memory database holds it";
  // The third row's text is no number: the filling fails part way.
  TSQLError error = db.ErrorOf(u"SELECT CAST(B AS INTEGER) AS N INTO MEMORY IMMEDIATE M3 FROM T");
  EXPECT_NE(error.Code, 0);
  TZIXTable left;
  left.SetDatabaseName("MEMORY");
  left.SetInMemory(true);
  left.SetTableName("M3");
  EXPECT_FALSE(left.Exists()) << error.Message;
}

TEST(SQLSelectRun, ADetailQueryRunsAgainWhenItsMasterMoves) {
  TSelectFixture db;
  db.Exec(u"CREATE TABLE D (ID INTEGER, N VARCHAR(10))");
  std::unique_ptr<TZIXTable> detailRows = db.Table("D");
  AppendRows(*detailRows, {{u"1", u"one"}, {u"3", u"three"}, {u"3", u"drei"}, {u"2", u"two"}});
  db.Exec(u"CREATE TABLE MS (ID INTEGER)");
  std::unique_ptr<TZIXTable> master = db.Table("MS");
  AppendRows(*master, {{u"3"}, {u"2"}, {u"9"}});
  master->Open();
  TDataSource source;
  source.SetDataSet(master.get());
  TZIXQuery detail;
  detail.SetDatabaseName("SQLDB");
  detail.SetSQL(u"SELECT N FROM D WHERE ID = :ID ORDER BY N");
  detail.SetDataSource(&source);
  master->First();
  detail.Open();
  EXPECT_EQ(RowsOf(detail), (std::vector<std::string>{"drei", "three"}));
  master->Next();
  EXPECT_EQ(RowsOf(detail), std::vector<std::string>{"two"});
  master->Next();
  EXPECT_TRUE(RowsOf(detail).empty());
  detail.Close();
  detail.SetDataSource(nullptr);
  master->Close();
}
