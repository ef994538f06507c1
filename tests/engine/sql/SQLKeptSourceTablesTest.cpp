// A query keeps the tables its statements read open for its next
// statements, on a database file this process alone writes. A kept table
// must read as a table opened anew would: this process's changes of its
// rows and of its structure, and another process's changes, are seen by
// the next statement; a structure change is not refused because a query
// keeps the table; and what a statement set on its table (a projection,
// an index) never reaches the next one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXKeptSourceTables.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/QueryTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace sql_kept_source_tables_test {

// Every row of sql as its values' texts, the first row the field names.
std::vector<std::vector<std::string>> Rows(TZIXQuery& query, const std::u16string& sql) {
  query.Close();
  query.SetSQL(sql);
  query.Open();
  std::vector<std::vector<std::string>> rows(1);
  for (int32_t fieldNo = 0; fieldNo < query.FieldCount(); ++fieldNo)
    rows[0].push_back(WideToUtf8(query.Fields(fieldNo)->FieldName()));
  for (query.First(); !query.Eof(); query.Next()) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int32_t fieldNo = 0; fieldNo < query.FieldCount(); ++fieldNo)
      row.push_back(WideToUtf8(query.Fields(fieldNo)->AsString()));
  }
  query.Close();
  return rows;
}

void RunStatement(TZIXQuery& query, const std::u16string& sql) {
  query.Close();
  query.SetSQL(sql);
  query.ExecSQL();
  query.Close();
}

// T (ID, A) with rows (1, 20) and (2, 10), read once by the query, which
// then keeps it.
void MakeKeptTable(TQueryFixture& db) {
  RunStatement(*db.Query, u"CREATE TABLE T (ID INTEGER, A INTEGER)");
  RunStatement(*db.Query, u"INSERT INTO T (ID, A) VALUES (1, 20)");
  RunStatement(*db.Query, u"INSERT INTO T (ID, A) VALUES (2, 10)");
  Rows(*db.Query, u"SELECT * FROM T WHERE ID = 1");
  ASSERT_EQ(db.Query->KeptSourceTables().Count(), 1);
}

using TRows = std::vector<std::vector<std::string>>;

// A change another component of this process makes between two statements
// of the query, and what the query's "SELECT * FROM T" then reads.
struct TOwnChangeCase {
  const char* Name;
  std::u16string Change;  // through a second query component
  std::vector<std::string> Layout;
  TRows All;
};

const std::vector<TOwnChangeCase>& OwnChangeCases() {
  static const std::vector<TOwnChangeCase> cases = {
      {"a row added", u"INSERT INTO T (ID, A) VALUES (3, 30)", {"ID", "A"},
       {{"ID", "A"}, {"1", "20"}, {"2", "10"}, {"3", "30"}}},
      {"a row changed and one deleted", u"UPDATE T SET A = 21 WHERE ID = 1; DELETE FROM T WHERE ID = 2",
       {"ID", "A"}, {{"ID", "A"}, {"1", "21"}}},
      {"a column added", u"ALTER TABLE T ADD (B INTEGER)", {"ID", "A", "B"},
       {{"ID", "A", "B"}, {"1", "20", ""}, {"2", "10", ""}}},
      {"a column renamed", u"ALTER TABLE T RENAME COLUMN A TO Z", {"ID", "Z"},
       {{"ID", "Z"}, {"1", "20"}, {"2", "10"}}},
      {"an index made", u"CREATE INDEX IA ON T (A)", {"ID", "A", "index IA"},
       {{"ID", "A"}, {"1", "20"}, {"2", "10"}}},
      {"the table made anew", u"DROP TABLE T; CREATE TABLE T (ID INTEGER, C INTEGER)", {"ID", "C"}, {{"ID", "C"}}},
      {"the table emptied", u"TRUNCATE TABLE T", {"ID", "A"}, {{"ID", "A"}}},
  };
  return cases;
}

// A statement that leaves more than its filter on its table, and the rows
// of "SELECT * FROM T" after it: all columns, in the table's own order.
struct TLeftOverCase {
  const char* Name;
  std::u16string Statement;
};

const std::vector<TLeftOverCase>& LeftOverCases() {
  static const std::vector<TLeftOverCase> cases = {
      {"a projection", u"SELECT A FROM T WHERE ID = 1"},
      {"an order through an index", u"SELECT * FROM T ORDER BY A"},
      {"a distinct projection", u"SELECT DISTINCT A FROM T"},
  };
  return cases;
}

const TRows& AllRowsAsMade() {
  static const TRows rows = {{"ID", "A"}, {"1", "20"}, {"2", "10"}};
  return rows;
}

}  // namespace sql_kept_source_tables_test

using namespace sql_kept_source_tables_test;

TEST(SQLKeptSourceTables, TheNextStatementTakesTheKeptTableAndReadsItsRowsOfThatMoment) {
  TQueryFixture db("DSDB", false);
  MakeKeptTable(db);
  const int64_t takenBefore = db.Query->KeptSourceTables().TakeCount();
  TZIXQuery other;
  other.SetDatabaseName("DSDB");
  RunStatement(other, u"INSERT INTO T (ID, A) VALUES (3, 30)");
  EXPECT_EQ(Rows(*db.Query, u"SELECT * FROM T WHERE A >= 20"), (TRows{{"ID", "A"}, {"1", "20"}, {"3", "30"}}));
  EXPECT_EQ(Rows(*db.Query, u"SELECT ID FROM T WHERE A = 10"), (TRows{{"ID"}, {"2"}}));
  EXPECT_EQ(db.Query->KeptSourceTables().TakeCount(), takenBefore + 2);
}

TEST(SQLKeptSourceTables, AChangeOfThisProcessIsSeenByTheNextStatement) {
  for (const TOwnChangeCase& change : OwnChangeCases()) {
    SCOPED_TRACE(change.Name);
    TQueryFixture db("DSDB", false);
    MakeKeptTable(db);
    if (HasFatalFailure()) return;
    TZIXQuery other;
    other.SetDatabaseName("DSDB");
    // Refused if the kept table stood in the way.
    RunStatement(other, change.Change);
    ASSERT_EQ(TableLayoutOf("DSDB", "T"), change.Layout);
    EXPECT_EQ(Rows(*db.Query, u"SELECT * FROM T"), change.All);
  }
}

TEST(SQLKeptSourceTables, ATableClosedWithItsDatabaseIsOpenedAnew) {
  TQueryFixture db("DSDB", false);
  MakeKeptTable(db);
  db.Db.Database->Close();
  db.Db.Database->Open();
  EXPECT_EQ(Rows(*db.Query, u"SELECT * FROM T"), AllRowsAsMade());
}

TEST(SQLKeptSourceTables, WhatAStatementLeftOnItsTableNeverReachesTheNext) {
  for (const TLeftOverCase& leftOver : LeftOverCases()) {
    SCOPED_TRACE(leftOver.Name);
    TQueryFixture db("DSDB", false);
    MakeKeptTable(db);
    RunStatement(*db.Query, u"CREATE INDEX IA ON T (A)");
    Rows(*db.Query, leftOver.Statement);
    EXPECT_EQ(Rows(*db.Query, u"SELECT * FROM T"), AllRowsAsMade());
  }
}

TEST(SQLKeptSourceTables, NothingIsKeptOnADatabaseOtherProcessesWrite) {
  TQueryFixture db("DSDB", true);
  RunStatement(*db.Query, u"CREATE TABLE T (ID INTEGER, A INTEGER)");
  RunStatement(*db.Query, u"INSERT INTO T (ID, A) VALUES (1, 20)");
  Rows(*db.Query, u"SELECT * FROM T");
  EXPECT_EQ(db.Query->KeptSourceTables().Count(), 0);
}

// The other process holds the file's single-user claim and writes; this
// one reads it beside it. Between two statements of this process the other
// one changes the table's rows or structure: the second statement reads
// the table as the file now holds it.
TEST(SQLKeptSourceTables, AChangeOfAnotherProcessIsSeenByTheNextStatement) {
  struct TOtherChange {
    const char* Name;
    std::u16string Change;
    TRows All;
  };
  const std::vector<TOtherChange> changes = {
      {"a row added", u"INSERT INTO T (ID, A) VALUES (3, 30)", {{"ID", "A"}, {"1", "20"}, {"2", "10"}, {"3", "30"}}},
      {"a column added", u"ALTER TABLE T ADD (B INTEGER)", {{"ID", "A", "B"}, {"1", "20", ""}, {"2", "10", ""}}},
      {"the table made anew", u"DROP TABLE T; CREATE TABLE T (ID INTEGER, C INTEGER)", {{"ID", "C"}}},
  };
  for (const TOtherChange& change : changes) {
    SCOPED_TRACE(change.Name);
    TQueryFixture db("DSDB", false);
    RunStatement(*db.Query, u"CREATE TABLE T (ID INTEGER, A INTEGER)");
    RunStatement(*db.Query, u"INSERT INTO T (ID, A) VALUES (1, 20)");
    RunStatement(*db.Query, u"INSERT INTO T (ID, A) VALUES (2, 10)");
    const std::string file = db.File();
    db.Db.Database->Close();
    std::unique_ptr<TChildProcess> other = ClaimHolder(file, {change.Change});
    ASSERT_EQ(other->Receive(), ClaimHolderReady);
    db.Db.Database->Open();
    ASSERT_EQ(Rows(*db.Query, u"SELECT * FROM T"), AllRowsAsMade());
    other->Send(ClaimHolderGo);
    ASSERT_EQ(other->Receive(), ClaimHolderDone);
    EXPECT_EQ(Rows(*db.Query, u"SELECT * FROM T"), change.All);
    other->Send(ClaimHolderGo);
    ASSERT_EQ(other->WaitForExit(), 0);
  }
}

// A statement naming its columns leaves its table kept with that list
// undone: the next statement takes it and sees the columns it names, and
// "SELECT *" all of them in the table's own order.
TEST(SQLKeptSourceTables, AColumnListIsUndoneOnTheKeptTable) {
  TQueryFixture db("DSDB", false);
  MakeKeptTable(db);
  const int64_t takenBefore = db.Query->KeptSourceTables().TakeCount();
  EXPECT_EQ(Rows(*db.Query, u"SELECT A AS B, ID AS X FROM T WHERE ID = 2"), (TRows{{"B", "X"}, {"10", "2"}}));
  EXPECT_EQ(db.Query->KeptSourceTables().Count(), 1);
  EXPECT_EQ(Rows(*db.Query, u"SELECT ID FROM T WHERE A = 20"), (TRows{{"ID"}, {"1"}}));
  EXPECT_EQ(Rows(*db.Query, u"SELECT * FROM T"), AllRowsAsMade());
  EXPECT_EQ(Rows(*db.Query, u"SELECT A FROM T WHERE ID = 1"), (TRows{{"A"}, {"20"}}));
  EXPECT_EQ(db.Query->KeptSourceTables().TakeCount(), takenBefore + 4);
}

// The kept table stands on the row its statement found last; that row is
// deleted (by another query of the process, or by the query's own next
// statement) before the query's next statement takes the table and ranges
// over an index of it in the order of another, as a join does: the table
// is readied as a new open would be, whatever became of its row.
TEST(SQLKeptSourceTables, AKeptTableWhoseRowWasDeletedServesAsANewOpen) {
  for (const bool ownStatement : {false, true}) {
    SCOPED_TRACE(ownStatement ? "deleted by the query's own statement" : "deleted by another query");
    TQueryFixture db("DSDB", false);
    RunStatement(*db.Query, u"CREATE TABLE T1 (ID INTEGER PRIMARY KEY, A INTEGER, K VARCHAR(5))");
    RunStatement(*db.Query, u"CREATE INDEX IK ON T1 (K)");
    RunStatement(*db.Query, u"CREATE INDEX IA ON T1 (A)");
    RunStatement(*db.Query, u"CREATE TABLE T2 (Y INTEGER)");
    RunStatement(*db.Query,
                 u"INSERT INTO T1 (ID, A, K) VALUES (1, 10, 'k1'), (2, 20, 'k2'), (3, 30, 'k3'), (4, 40, 'k4'), "
                 u"(5, 50, 'k5')");
    RunStatement(*db.Query, u"INSERT INTO T2 (Y) VALUES (2), (3), (4)");
    ASSERT_EQ(Rows(*db.Query, u"SELECT * FROM T1 WHERE ID = 3"), (TRows{{"ID", "A", "K"}, {"3", "30", "k3"}}));
    ASSERT_EQ(db.Query->KeptSourceTables().Count(), 1);
    if (ownStatement) {
      RunStatement(*db.Query, u"DELETE FROM T1 WHERE ID = 3");
    } else {
      TZIXQuery other;
      other.SetDatabaseName("DSDB");
      RunStatement(other, u"DELETE FROM T1 WHERE ID = 3");
    }
    const int64_t taken = db.Query->KeptSourceTables().TakeCount();
    EXPECT_EQ(Rows(*db.Query, u"SELECT T1.ID FROM T1 JOIN T2 ON T1.ID = T2.Y WHERE T1.K > 'k1'"),
              (TRows{{"ID"}, {"2"}, {"4"}}));
    EXPECT_EQ(Rows(*db.Query, u"SELECT * FROM T1 WHERE ID >= 3"),
              (TRows{{"ID", "A", "K"}, {"4", "40", "k4"}, {"5", "50", "k5"}}));
    EXPECT_GT(db.Query->KeptSourceTables().TakeCount(), taken);
  }
}

// A join on T4.C1 leaves a temporary index on T4 while another query keeps
// T4: dropping C1 goes through at once, the restructured table carrying no
// other statement's temporary index, and the join then reads the new
// layout; a permanent index on a column still refuses its drop.
TEST(SQLKeptSourceTables, ATemporaryIndexAJoinLeftNeverStandsInTheWayOfARestructure) {
  TQueryFixture db("DSDB", false);
  RunStatement(*db.Query, u"CREATE TABLE T4 (ID INTEGER, C1 VARCHAR(5), C2 VARCHAR(5))");
  RunStatement(*db.Query, u"CREATE INDEX I2 ON T4 (C2)");
  RunStatement(*db.Query, u"CREATE TABLE T5 (X VARCHAR(5))");
  RunStatement(*db.Query, u"INSERT INTO T4 (ID, C1, C2) VALUES (1, 'a', 'p'), (2, 'b', 'q'), (3, 'a', 'r')");
  RunStatement(*db.Query, u"INSERT INTO T5 (X) VALUES ('a'), ('q')");
  TZIXQuery keeper;
  keeper.SetDatabaseName("DSDB");
  ASSERT_EQ(Rows(keeper, u"SELECT * FROM T4 WHERE ID = 2").size(), 2u);
  ASSERT_EQ(keeper.KeptSourceTables().Count(), 1);
  EXPECT_EQ(Rows(*db.Query, u"SELECT T4.ID FROM T5 JOIN T4 ON T4.C1 = T5.X"), (TRows{{"ID"}, {"1"}, {"3"}}));
  RunStatement(*db.Query, u"ALTER TABLE T4 DROP COLUMN C1");
  EXPECT_EQ(TableLayoutOf("DSDB", "T4"), (std::vector<std::string>{"ID", "C2", "index I2"}));
  EXPECT_EQ(Rows(*db.Query, u"SELECT T4.ID FROM T5 JOIN T4 ON T4.C2 = T5.X"), (TRows{{"ID"}, {"2"}}));
  EXPECT_EQ(Rows(keeper, u"SELECT * FROM T4 WHERE ID = 2"), (TRows{{"ID", "C2"}, {"2", "q"}}));
  EXPECT_NE(QueryErrorOf([&] { RunStatement(*db.Query, u"ALTER TABLE T4 DROP COLUMN C2"); }).Code, 0);
  EXPECT_EQ(TableLayoutOf("DSDB", "T4"), (std::vector<std::string>{"ID", "C2", "index I2"}));
}
