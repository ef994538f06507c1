// UPDATE through the query component on a database file: the statement
// texts it takes and refuses, each matching row changed once whatever
// index the walk follows, values computed from the old row, subqueries
// seeing the table as it was, and the row-subquery form.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/ZIXSQLProcessor.h"
#include "engine/sql/ZIXSQLUpdate.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/engine/sql/RowChangeTestSupport.h"

namespace sql_update_test {

using namespace row_change_test_support;

// T (K, A, B) with K = 1 .. 6, A = 10 * K, B = K; S (K, C, D) with two rows.
class TUpdateFixture : public TRowChangeFixture {
 public:
  TUpdateFixture() {
    Exec(u"CREATE TABLE T (K INTEGER, A INTEGER, B INTEGER); CREATE TABLE S (K INTEGER, C INTEGER, D INTEGER)");
    Refill("S", {{u"1", u"100", u"200"}, {u"2", u"300", u"400"}});
    Reset();
  }
  void Reset() {
    std::vector<std::vector<std::u16string>> rows;
    for (int32_t k = 1; k <= 6; ++k) rows.push_back({IntText(k), IntText(10 * k), IntText(k)});
    Refill("T", rows);
  }
  TTexts T() { return Select(u"SELECT K, A, B FROM T ORDER BY K"); }
  // The message of the error the script ends with; empty when it runs.
  std::string Failure(const std::u16string& sql) {
    try {
      Exec(sql);
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
    return std::string();
  }
};

const TTexts UpdateUnchanged = {"1|10|1", "2|20|2", "3|30|3", "4|40|4", "5|50|5", "6|60|6"};

}  // namespace sql_update_test

using namespace sql_update_test;

TEST(SQLUpdate, StatementTextsChangeTheirRowsOrAreRefusedWithTheirCode) {
  struct TCase {
    std::u16string SQL;
    int32_t Code;      // 0: accepted
    int32_t Rows;      // RowsAffected when accepted
    std::string Row3;  // row K = 3 afterwards
  };
  const std::vector<TCase> cases = {
      {u"UPDATE T SET A = 1", 0, 6, "3|1|3"},
      {u"UPDATE T SET T.A = 1 WHERE K = 3", 0, 1, "3|1|3"},
      {u"update t set t.a = 7, b = k * 2 where k >= 3", 0, 4, "3|7|6"},
      {u"UPDATE T AS X SET A = 2 WHERE X.K = 3", 0, 1, "3|2|3"},
      {u"UPDATE T X SET A = X.B + 1 WHERE X.K < 4", 0, 3, "3|4|3"},
      {u"UPDATE T SET A = NULL WHERE K = 3", 0, 1, "3|~|3"},
      {u"UPDATE T SET A = 1 WHERE K > 100", 0, 0, "3|30|3"},
      {u"UPDATE T SET (A, B) = (SELECT C, D FROM S WHERE S.K = 2) WHERE K = 3", 0, 1, "3|300|400"},
      {u"UPDATE T SET (T.A) = (SELECT C FROM S WHERE S.K = 1)", 0, 6, "3|100|3"},
      // The alias does not qualify a column: '=' is expected at the dot.
      {u"UPDATE T X SET X.A = 1", 30221, 0, ""},
      {u"UPDATE T SET A = 1 ORDER BY A", 30222, 0, ""},
      {u"UPDATE T SET A 1", 30221, 0, ""},
      {u"UPDATE T SET A = 1,", 30223, 0, ""},
      {u"UPDATE T SET", 30223, 0, ""},
      {u"UPDATE T SET A", 30223, 0, ""},
      {u"UPDATE T", 30223, 0, ""},
      {u"UPDATE T K = 1", 30220, 0, ""},
      {u"UPDATE (T) SET A = 1", 30217, 0, ""},
      {u"UPDATE T SET (A B) = (SELECT C, D FROM S)", 30494, 0, ""},
      {u"UPDATE T SET (A, B) (SELECT C, D FROM S)", 30495, 0, ""},
      // Words that would make the rows another query's, or that would be
      // dropped unseen.
      {u"UPDATE T SET A = 1 WHERE K > 1 GROUP BY K", 20260, 0, ""},
      {u"UPDATE T SET A = 1 WHERE K > 1 ORDER BY A", 20260, 0, ""},
      {u"UPDATE T SET A = 1 WHERE K > 1 UNION SELECT * FROM T", 20260, 0, ""},
      {u"UPDATE T SET (A) = (SELECT C FROM S WHERE S.K = 1) B = 2", 20260, 0, ""},
      {u"UPDATE NOSUCH SET A = 1", 10303, 0, ""},
      // No value to store: a missing expression, a column the row
      // subquery does not give.
      {u"UPDATE T SET A = WHERE K = 1", 30359, 0, ""},
      {u"UPDATE T SET (A, B) = (SELECT C FROM S WHERE S.K = 1)", 30359, 0, ""},
  };
  TUpdateFixture db;
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    db.Reset();
    int32_t rows = -1;
    const TSQLError error = SQLErrorOf([&] { rows = db.Run(c.SQL); });
    EXPECT_EQ(error.Code, c.Code) << error.Message;
    if (c.Code != 0) {
      EXPECT_EQ(db.T(), UpdateUnchanged);
      continue;
    }
    EXPECT_EQ(rows, c.Rows);
    EXPECT_EQ(db.Select(u"SELECT K, A, B FROM T WHERE K = 3"), TTexts{c.Row3});
  }
}

TEST(SQLUpdate, ErrorsNameTheTokenAndItsPlace) {
  TUpdateFixture db;
  TSQLError error = db.ErrorOf(u"UPDATE T X\nSET X.A = 1");
  EXPECT_EQ(error.Code, 30221);
  EXPECT_TRUE(Contains(error.Message, "Token '=' expected, but '.' found at line 2, column 6")) << error.Message;
  error = db.ErrorOf(u"UPDATE T SET A = 1 ORDER BY A");
  EXPECT_TRUE(Contains(error.Message, "Token ',' expected, but 'ORDER' found at line 1, column 20")) << error.Message;
}

TEST(SQLUpdate, EachMatchingRowChangesOnceWhateverIndexTheWalkFollows) {
  struct TStatement {
    std::u16string SQL;
    int32_t Above;  // rows with A above this change
    int32_t Add;    // by this much
  };
  const std::vector<TStatement> statements = {{u"UPDATE U SET A = A + 1 WHERE A > 5", 5, 1},
                                              {u"UPDATE U SET A = A + 1000 WHERE A > 0", 0, 1000},
                                              {u"UPDATE U SET A = A + 1000 WHERE A >= 10", 9, 1000}};
  // The values, in physical order, that the walk meets out of order.
  const std::vector<int32_t> values = {7, 3, 12, 1, 20, 5, 6, 15, 2, 9, 11, 4, 18, 8, 10, 14, 13, 19, 16, 17};
  TRowChangeFixture db;
  db.Exec(u"CREATE TABLE U (K INTEGER, A INTEGER)");
  for (const std::u16string index :
       {u"", u"CREATE INDEX IA ON U (A)", u"DROP INDEX U.IA; CREATE INDEX IA ON U (A DESC)"}) {
    if (!index.empty()) db.Exec(index);
    for (const TStatement& statement : statements) {
      SCOPED_TRACE(WideToUtf8(index + u" / " + statement.SQL));
      std::vector<std::vector<std::u16string>> rows = {{u"0", u""}};  // A NULL matches nothing
      TTexts model = {"0|~"};
      int32_t matching = 0;
      for (size_t k = 0; k < values.size(); ++k) {
        rows.push_back({IntText(int32_t(k + 1)), IntText(values[k])});
        const bool matches = values[k] > statement.Above;
        matching += matches ? 1 : 0;
        model.push_back(std::to_string(k + 1) + "|" + std::to_string(values[k] + (matches ? statement.Add : 0)));
      }
      db.Refill("U", rows);
      EXPECT_EQ(db.Run(statement.SQL), matching);
      EXPECT_EQ(Sorted(db.Select(u"SELECT K, A FROM U")), Sorted(model));
    }
  }
}

TEST(SQLUpdate, EverySetValueIsComputedFromTheOldRowInBothForms) {
  TUpdateFixture db;
  const TTexts swapped = {"1|1|10", "2|2|20", "3|3|30", "4|4|40", "5|5|50", "6|6|60"};
  for (const std::u16string sql : {u"UPDATE T SET A = B, B = A", u"UPDATE T SET B = A, A = B",
                                   u"UPDATE T O SET (A, B) = (SELECT X.B, X.A FROM T X WHERE X.K = O.K)"}) {
    SCOPED_TRACE(WideToUtf8(sql));
    db.Reset();
    EXPECT_EQ(db.Run(sql), 6);
    EXPECT_EQ(db.T(), swapped);
  }
}

TEST(SQLUpdate, SubqueriesOverTheSameTableSeeItAsItWasBeforeTheStatement) {
  TUpdateFixture db;
  // Physical order 5, 4, 3, 2, 1: a walk that changed rows as it went
  // would find each next row's A + 1 freed by the row before.
  db.Refill("T", {{u"5", u"5", u"50"}, {u"4", u"4", u"40"}, {u"3", u"3", u"30"}, {u"2", u"2", u"20"},
                  {u"1", u"1", u"10"}});
  EXPECT_EQ(db.Run(u"UPDATE T SET A = A + 1 WHERE A + 1 NOT IN (SELECT X.A FROM T X)"), 1);
  EXPECT_EQ(db.T(), (TTexts{"1|1|10", "2|2|20", "3|3|30", "4|4|40", "5|6|50"}));
  // B becomes the number of rows whose B was below the row's own.
  EXPECT_EQ(db.Run(u"UPDATE T O SET B = (SELECT COUNT(*) FROM T X WHERE X.B < O.B)"), 5);
  EXPECT_EQ(db.T(), (TTexts{"1|1|0", "2|2|1", "3|3|2", "4|4|3", "5|6|4"}));
}

TEST(SQLUpdate, AScriptOfInsertUpdateAndSelectGivesTheSelectsRowsAndTheSumOfItsChanges) {
  TUpdateFixture db;
  TZIXQuery query;
  query.SetDatabaseName("SQLDB");
  query.SetSQL(u"INSERT INTO T VALUES (7, 70, 7), (8, 80, 8);\n"
               u"UPDATE T SET A = 0 WHERE K > 4;\n"
               u"SELECT K, A FROM T WHERE A = 0 ORDER BY K");
  query.Open();
  EXPECT_EQ(DataRows(query), (TTexts{"5|0", "6|0", "7|0", "8|0"}));
  EXPECT_EQ(query.RowsAffected(), 2 + 4);
  // The statements are freed; their count stays.
  query.Close();
  query.UnPrepare();
  EXPECT_EQ(query.RowsAffected(), 2 + 4);
}

TEST(SQLUpdate, AQueryThatChangedNoRowsKnowsNoCountOnceItsStatementIsFreed) {
  TUpdateFixture db;
  TZIXQuery query;
  query.SetDatabaseName("SQLDB");
  query.SetSQL(u"UPDATE T SET A = 0 WHERE K > 100; SELECT K FROM T");
  query.Open();
  EXPECT_EQ(query.RowsAffected(), 0);
  query.Close();
  query.UnPrepare();
  EXPECT_EQ(query.RowsAffected(), -1);
}

TEST(SQLUpdate, MemoryAndDatabaseNamesReachTheirOwnTables) {
  TUpdateFixture db;
  const std::string otherFile = db.Folder.File("OTHER.ZIX");
  {
    TDataSetFixture other("OTHERDB", otherFile);
    other.CreateTable("T", {{"K", aftInteger}, {"A", aftInteger}});
  }
  const std::u16string other = u"'" + Utf8ToWide(otherFile) + u"'.T";
  db.Exec(u"CREATE TABLE MEMORY T (K INTEGER, A INTEGER); INSERT INTO MEMORY T VALUES (1, 1), (2, 2), (3, 3);"
          u"INSERT INTO " + other + u" VALUES (1, 1), (2, 2)");
  EXPECT_EQ(db.Run(u"UPDATE MEMORY T SET A = A * 10 WHERE K > 1"), 2);
  EXPECT_EQ(db.Run(u"DELETE FROM MEMORY T WHERE K = 1"), 1);
  EXPECT_EQ(db.Run(u"UPDATE " + other + u" SET A = 7"), 2);
  EXPECT_EQ(db.Run(u"DELETE FROM " + other + u" WHERE K = 2"), 1);
  EXPECT_EQ(db.Select(u"SELECT K, A FROM MEMORY T ORDER BY K"), (TTexts{"2|20", "3|30"}));
  EXPECT_EQ(db.Select(u"SELECT K, A FROM " + other), TTexts{"1|7"});
  EXPECT_EQ(db.T(), UpdateUnchanged);
  db.Exec(u"DROP TABLE MEMORY T");
}

TEST(SQLUpdate, ARowThatCannotTakeItsValueLeavesEveryRowAsItWasInMemoryAndOnDisk) {
  TUpdateFixture db;
  db.Exec(u"CREATE TABLE MEMORY M (K INTEGER, A SMALLINT); CREATE TABLE D (K INTEGER, A SMALLINT);"
          u"INSERT INTO MEMORY M VALUES (1, 1), (2, 2), (3, 30000), (4, 4);"
          u"INSERT INTO D VALUES (1, 1), (2, 2), (3, 30000), (4, 4)");
  const TTexts before = {"1|1", "2|2", "3|30000", "4|4"};
  TShrunkRowChangeBudgets budgets;
  TSleepLog sleeps;
  // Rows 1 and 2 are changed before row 3 overflows its column. An
  // in-memory table has no batch to cancel: the statement is made once and
  // the old values go back.
  auto failure = [&](const std::u16string& sql) { return db.Failure(sql); };
  EXPECT_NE(failure(u"UPDATE MEMORY M SET A = A * 10"), "");
  EXPECT_EQ(sleeps.Count(TShrunkRowChangeBudgets::RetrySleep), 0);
  EXPECT_EQ(db.Select(u"SELECT K, A FROM MEMORY M ORDER BY K"), before);
  EXPECT_NE(failure(u"UPDATE D SET A = A * 10"), "");
  EXPECT_EQ(sleeps.Count(TShrunkRowChangeBudgets::RetrySleep), 14);
  EXPECT_EQ(db.Select(u"SELECT K, A FROM D ORDER BY K"), before);
  db.Exec(u"DROP TABLE MEMORY M");
}

// A required column left empty fails the statement with the column's own
// error at whichever row leaves it empty, whether the statement sets other
// required columns too or not; every row stays as it was, in the file, in
// a view opened before the statement, and in a fresh read.
TEST(SQLUpdate, ARowLeavingARequiredColumnEmptyLeavesEveryRowAndOpenViewAsItWas) {
  TUpdateFixture db;
  db.Exec(u"CREATE TABLE R (K INTEGER, A INTEGER NOT NULL, B INTEGER NOT NULL, C INTEGER);"
          u"INSERT INTO R VALUES (1, 1, 1, 1), (2, 2, 2, 2), (3, 3, 3, 3), (4, 4, 4, 4)");
  const TTexts before = {"1|1|1|1", "2|2|2|2", "3|3|3|3", "4|4|4|4"};
  std::unique_ptr<TZIXTable> view = db.Table("R");
  view->Open();
  ASSERT_EQ(DataRows(*view), before);
  TShrunkRowChangeBudgets budgets;
  struct TCase {
    std::u16string SQL;
    std::string Message;  // empty: the statement succeeds
  };
  const std::vector<TCase> cases = {
      {u"UPDATE R SET A = CASE WHEN K = 3 THEN NULL ELSE A + 1 END", "Field 'A' must have a value"},
      {u"UPDATE R SET C = C + 1, B = CASE WHEN K = 4 THEN NULL ELSE B END", "Field 'B' must have a value"},
      {u"UPDATE R SET A = A + 1, B = CASE WHEN K = 2 THEN NULL ELSE B END", "Field 'B' must have a value"},
      {u"UPDATE R SET C = NULL", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    std::string failure;
    try {
      db.Exec(c.SQL);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (c.Message.empty()) {
      EXPECT_EQ(failure, "");
      continue;
    }
    EXPECT_NE(failure.find(c.Message), std::string::npos) << failure;
    EXPECT_EQ(db.Select(u"SELECT K, A, B, C FROM R ORDER BY K"), before);
    EXPECT_EQ(db.TableRows("R"), before);
    view->Refresh();
    EXPECT_EQ(DataRows(*view), before);
  }
  EXPECT_EQ(db.Select(u"SELECT K, A, B, C FROM R ORDER BY K"),
            (TTexts{"1|1|1|~", "2|2|2|~", "3|3|3|~", "4|4|4|~"}));
  view->Close();
}

// An update that leaves every key column as it was skips the keys; one
// that changes a key column, alone, beside other columns, or as one column
// of a key of two, is still refused where it duplicates a key, NULL keys
// included. An index made or dropped between statements on the same open
// table counts from the next statement on.
TEST(SQLUpdate, AKeyColumnChangedToADuplicateIsRefusedWhileOtherColumnsChangeFreely) {
  TUpdateFixture db;
  db.Exec(u"CREATE TABLE U (ID INTEGER NOT NULL, A INTEGER, B INTEGER, C INTEGER, V INTEGER, PRIMARY KEY (ID));"
          u"CREATE UNIQUE INDEX UAB ON U (A, B); CREATE UNIQUE INDEX UC ON U (C); CREATE INDEX UV ON U (V)");
  const std::vector<std::vector<std::u16string>> rows = {
      {u"1", u"1", u"1", u"10", u"0"}, {u"2", u"1", u"2", u"20", u"0"}, {u"3", u"2", u"1", u"", u"0"}};
  const TTexts before = {"1|1|1|10|0", "2|1|2|20|0", "3|2|1|~|0"};
  const std::string Primary = "Primary Key constraint", Unique = "Constraint unique";
  TShrunkRowChangeBudgets budgets;
  struct TCase {
    std::u16string SQL;
    std::string Failure;  // part of the error's message; empty: accepted
    std::string Row1;     // row ID = 1 afterwards, when accepted
  };
  const std::vector<TCase> cases = {
      {u"UPDATE U SET V = V + 1", "", "1|1|1|10|1"},
      {u"UPDATE U SET ID = 2 WHERE ID = 1", Primary, ""},
      {u"UPDATE U SET ID = ID + 10", "", ""},
      {u"UPDATE U SET ID = 7 WHERE ID = 1", "", ""},
      {u"UPDATE U SET B = 2 WHERE ID = 1", Unique, ""},
      {u"UPDATE U SET B = 3 WHERE ID = 1", "", "1|1|3|10|0"},
      {u"UPDATE U SET A = 2, B = 1, V = 5 WHERE ID = 1", Unique, ""},
      {u"UPDATE U SET A = 3, V = 5 WHERE ID = 1", "", "1|3|1|10|5"},
      {u"UPDATE U SET C = 20, V = 5 WHERE ID = 1", Unique, ""},
      {u"UPDATE U SET C = 30, V = 5 WHERE ID = 1", "", "1|1|1|30|5"},
      {u"UPDATE U SET C = 10, V = 5 WHERE ID = 1", "", "1|1|1|10|5"},
      {u"UPDATE U SET V = 9 WHERE C IS NULL", "", "1|1|1|10|0"},
      {u"UPDATE U SET C = NULL WHERE ID = 1", Unique, ""},
      {u"UPDATE U SET C = NULL, V = 2 WHERE ID = 3", "", "1|1|1|10|0"},
      {u"UPDATE U SET V = NULL", "", "1|1|1|10|~"},
  };
  auto failure = [&](const std::u16string& sql) { return db.Failure(sql); };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    db.Refill("U", rows);
    const std::string error = failure(c.SQL);
    if (c.Failure.empty()) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_TRUE(Contains(error, c.Failure)) << error;
    }
    if (!c.Failure.empty()) {
      EXPECT_EQ(db.Select(u"SELECT ID, A, B, C, V FROM U ORDER BY ID"), before);
    } else if (!c.Row1.empty()) {
      EXPECT_EQ(db.Select(u"SELECT ID, A, B, C, V FROM U WHERE ID = 1"), TTexts{c.Row1});
    }
  }
  // V becomes a key after updates of V alone, and stops being one.
  db.Refill("U", rows);
  db.Exec(u"UPDATE U SET V = ID");
  db.Exec(u"CREATE UNIQUE INDEX UW ON U (V)");
  EXPECT_TRUE(Contains(failure(u"UPDATE U SET V = 1 WHERE ID = 2"), Unique));
  EXPECT_EQ(db.Select(u"SELECT ID, V FROM U ORDER BY ID"), (TTexts{"1|1", "2|2", "3|3"}));
  db.Exec(u"DROP INDEX U.UW");
  EXPECT_EQ(failure(u"UPDATE U SET V = 1 WHERE ID = 2"), "");
  EXPECT_EQ(db.Select(u"SELECT ID, V FROM U ORDER BY ID"), (TTexts{"1|1", "2|1", "3|3"}));
  EXPECT_EQ(db.Select(u"SELECT ID FROM U WHERE V = 1 ORDER BY ID"), (TTexts{"1", "2"}));
}

// An INTEGER column takes every value as the field would: an integer within
// the column's range as it is, at both ends; one past them, also at a row
// after one already changed, fails the statement with the field's range
// error and leaves every row as it was;
// NULL, a fraction and a text go their own ways; a second column set in
// the same statement reads the old row.
TEST(SQLUpdate, AnIntegerColumnTakesEachKindOfValueOrRefusesItLeavingEveryRow) {
  struct TCase {
    std::u16string SQL;
    std::string Failure;  // part of the message; empty: accepted
    TTexts Rows;          // afterwards, ~ for NULL
  };
  const TTexts before = {"1|5|0", "2|-7|0", "3|~|0"};
  const std::vector<TCase> cases = {
      {u"UPDATE D SET A = A + 1", "", {"1|6|0", "2|-6|0", "3|~|0"}},
      {u"UPDATE D SET A = K, B = A", "", {"1|1|5", "2|2|-7", "3|3|~"}},
      {u"UPDATE D SET A = 2147483647", "", {"1|2147483647|0", "2|2147483647|0", "3|2147483647|0"}},
      {u"UPDATE D SET A = -2147483648", "", {"1|-2147483648|0", "2|-2147483648|0", "3|-2147483648|0"}},
      {u"UPDATE D SET A = 2147483648", "is not a valid value for field 'A'", before},
      {u"UPDATE D SET A = L WHERE K <> 2", "", {"1|3|0", "2|-7|0", "3|4|0"}},
      {u"UPDATE D SET A = L", "is not a valid value for field 'A'", before},
      {u"UPDATE D SET A = NULL", "", {"1|~|0", "2|~|0", "3|~|0"}},
      {u"UPDATE D SET A = 2.0", "", {"1|2|0", "2|2|0", "3|2|0"}},
      {u"UPDATE D SET A = '12'", "", {"1|12|0", "2|12|0", "3|12|0"}},
  };
  TUpdateFixture db;
  db.Exec(u"CREATE TABLE D (K INTEGER, A INTEGER, B INTEGER, L LARGEINT)");
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.SQL.begin(), c.SQL.end()));
    db.Exec(u"DELETE FROM D; INSERT INTO D VALUES (1, 5, 0, 3), (2, -7, 0, 2147483648), (3, NULL, 0, 4)");
    const std::string failure = db.Failure(c.SQL);
    if (c.Failure.empty())
      EXPECT_EQ(failure, "");
    else
      EXPECT_NE(failure.find(c.Failure), std::string::npos) << failure;
    EXPECT_EQ(db.Select(u"SELECT K, A, B FROM D ORDER BY K"), c.Rows);
  }
}
