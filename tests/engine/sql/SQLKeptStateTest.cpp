// What a process keeps of a database file between statements (a prepared
// query's plan, a query's source tables, a prepared INSERT's table) rests
// on one rule: the process holds the file's single-user claim, and the
// file moved by nothing but its own commits since. A process that opens
// single-user a file another process holds reads it beside that process,
// guarded, and keeps nothing: whatever the other process changes between
// two of its statements (a column added or dropped, the table made anew,
// its indexes dropped and made), the next statement reads the table as the
// file holds it then.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZIXSQLProcessor.h"
#include "engine/storage/file/ZIXDiskHeader.h"
#include "tests/engine/sql/QueryTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/support/FaultyFileSystem.h"

namespace sql_kept_state_test {

// Every row of an open query, the first the field names, values joined by
// '|'.
std::vector<std::string> Rows(TZIXQuery& query) {
  std::vector<std::string> rows(1);
  for (int32_t fieldNo = 0; fieldNo < query.FieldCount(); ++fieldNo)
    rows[0] += (fieldNo > 0 ? "|" : "") + WideToUtf8(query.Fields(fieldNo)->FieldName());
  for (query.First(); !query.Eof(); query.Next()) {
    std::string& row = rows.emplace_back();
    for (int32_t fieldNo = 0; fieldNo < query.FieldCount(); ++fieldNo)
      row += (fieldNo > 0 ? "|" : "") + WideToUtf8(query.Fields(fieldNo)->AsString());
  }
  return rows;
}

// The rows a run of the query gives, or the error it raises.
std::vector<std::string> Outcome(TZIXQuery& query) {
  std::vector<std::string> rows;
  try {
    query.Open();
    rows = Rows(query);
  } catch (const std::exception& error) {
    rows = {std::string("error: ") + error.what()};
  }
  query.Close();
  return rows;
}

std::vector<std::string> SelectOutcome(const std::string& databaseName, const std::u16string& sql) {
  TZIXQuery query;
  query.SetDatabaseName(databaseName);
  query.SetSQL(sql);
  return Outcome(query);
}

void RunStatement(const std::string& databaseName, const std::u16string& sql) {
  TZIXQuery query;
  query.SetDatabaseName(databaseName);
  query.SetSQL(sql);
  query.ExecSQL();
}

struct TOtherChange {
  const char* Name;
  std::u16string Change;
  // "SELECT * FROM T3 WHERE A = 20" afterwards.
  std::vector<std::string> Rows;
};

const std::vector<TOtherChange>& OtherChanges() {
  static const std::vector<TOtherChange> changes = {
      {"a column added", u"ALTER TABLE T3 ADD (B INTEGER)", {"ID|A|C|B", "2|20|c2|"}},
      {"a column dropped", u"ALTER TABLE T3 DROP COLUMN C", {"ID|A", "2|20"}},
      {"the table made anew",
       u"DROP TABLE T3; CREATE TABLE T3 (ID INTEGER, D VARCHAR(5), A INTEGER); "
       u"INSERT INTO T3 (ID, D, A) VALUES (7, 'd7', 20)",
       {"ID|D|A", "7|d7|20"}},
      {"the index dropped and another made",
       u"DROP INDEX T3.IA; CREATE INDEX IC ON T3 (C); UPDATE T3 SET C = 'x' WHERE ID = 1",
       {"ID|A|C", "2|20|c2"}},
  };
  return changes;
}

// T and U for a query whose column is a subquery of U, and what makes U's
// column X, which the subquery gives, a text column.
void MakeSubqueryTables(TQueryFixture& db) {
  db.Exec(u"CREATE TABLE T (ID INTEGER, A INTEGER)");
  db.Exec(u"CREATE TABLE U (X INTEGER, Y INTEGER)");
  db.Exec(u"INSERT INTO T (ID, A) VALUES (1, 10), (2, 20), (3, 30)");
  db.Exec(u"INSERT INTO U (X, Y) VALUES (10, 1), (30, 3)");
}

std::vector<std::u16string> SubqueryTableChanges() {
  return {u"ALTER TABLE U DROP COLUMN X", u"ALTER TABLE U ADD (X VARCHAR(10))", u"UPDATE U SET X = 'x' || Y"};
}

std::unique_ptr<TZIXQuery> PreparedSubqueryRun() {
  auto query = std::make_unique<TZIXQuery>();
  query->SetDatabaseName("DSDB");
  query->SetSQL(u"SELECT ID, (SELECT MAX(X) FROM U WHERE Y <= ID) AS M FROM T WHERE ID > :id");
  query->Prepare();
  query->ParamByName(u"id").SetAsInteger(0);
  return query;
}

std::vector<std::string> SubqueryRowsBefore() { return {"ID|M", "1|10", "2|10", "3|30"}; }
std::vector<std::string> SubqueryRowsAfter() { return {"ID|M", "1|x1", "2|x1", "3|x3"}; }

}  // namespace sql_kept_state_test

using namespace sql_kept_state_test;

// The other process holds the file's single-user claim and changes T3 on
// each byte; this one opens the file single-user beside it and runs a
// prepared SELECT (whose plan a holder of the claim would keep) and a
// query that reads T3 (whose table it would keep) before and after the
// change.
TEST(SQLKeptState, AReaderBesideTheClaimsHolderKeepsNothingAndReadsEachChange) {
  for (const TOtherChange& change : OtherChanges()) {
    SCOPED_TRACE(change.Name);
    TQueryFixture db("DSDB", false);
    db.Exec(u"CREATE TABLE T3 (ID INTEGER, A INTEGER, C VARCHAR(5))");
    db.Exec(u"CREATE INDEX IA ON T3 (A)");
    db.Exec(u"INSERT INTO T3 (ID, A, C) VALUES (1, 10, 'c1'), (2, 20, 'c2'), (3, 30, 'c3')");
    db.Query->Close();
    db.Db.Database->Close();
    std::unique_ptr<TChildProcess> other = ClaimHolder(db.File(), {change.Change});
    ASSERT_EQ(other->Receive(), ClaimHolderReady);
    db.Db.Database->Open();
    TZIXQuery prepared;
    prepared.SetDatabaseName("DSDB");
    prepared.SetSQL(u"SELECT * FROM T3 WHERE A = :a");
    prepared.Prepare();
    prepared.ParamByName(u"a").SetAsInteger(20);
    ASSERT_EQ(Outcome(prepared), (std::vector<std::string>{"ID|A|C", "2|20|c2"}));
    ASSERT_EQ(Outcome(prepared), (std::vector<std::string>{"ID|A|C", "2|20|c2"}));
    TZIXQuery reader;
    reader.SetDatabaseName("DSDB");
    reader.SetSQL(u"SELECT * FROM T3 WHERE ID = 1");
    ASSERT_EQ(Outcome(reader).size(), 2u);
    EXPECT_FALSE(prepared.StmtHandle()->PlanKept());
    EXPECT_EQ(reader.KeptSourceTables().Count(), 0);

    other->Send(ClaimHolderGo);
    ASSERT_EQ(other->Receive(), ClaimHolderDone);
    EXPECT_EQ(Outcome(prepared), change.Rows);
    EXPECT_EQ(SelectOutcome("DSDB", u"SELECT * FROM T3 WHERE A = 20"), change.Rows);
    reader.SetSQL(u"SELECT * FROM T3 WHERE A = 20");
    EXPECT_EQ(Outcome(reader), change.Rows);
    prepared.Close();
    other->Send(ClaimHolderGo);
    ASSERT_EQ(other->WaitForExit(), 0);
  }
}

// A prepared query with a subquery on a file several processes share: what
// its parse found about the subquery (the type of its column) holds for the
// tables of that run; another process changes them before the next run,
// which reads them as they are.
TEST(SQLKeptState, WhatAParseFoundOfASubqueryFollowsAnotherProcessesChange) {
  TQueryFixture db("DSDB", true);
  MakeSubqueryTables(db);
  const std::string file = db.File();
  db.Query->Close();
  db.Db.Database->Close();
  // Forked before this process opens the file again, so that it shares
  // nothing with it.
  TChildProcess other([file](TChildProcess& self) {
    self.Receive();
    for (const std::u16string& change : SubqueryTableChanges()) ExecInMultiUserOpen(file, change);
  });
  db.Db.Database->Open();
  std::unique_ptr<TZIXQuery> prepared = PreparedSubqueryRun();
  ASSERT_EQ(Outcome(*prepared), SubqueryRowsBefore());
  other.Send('c');
  ASSERT_EQ(other.WaitForExit(), 0);
  std::unique_ptr<TZIXQuery> fresh = PreparedSubqueryRun();
  EXPECT_EQ(Outcome(*fresh), SubqueryRowsAfter());
  EXPECT_EQ(Outcome(*prepared), SubqueryRowsAfter());
}

// The same on a file of one process, another query component of it
// changing the subquery's table between two runs.
TEST(SQLKeptState, WhatAParseFoundOfASubqueryFollowsThisProcessesChange) {
  TQueryFixture db("DSDB", false);
  MakeSubqueryTables(db);
  std::unique_ptr<TZIXQuery> prepared = PreparedSubqueryRun();
  ASSERT_EQ(Outcome(*prepared), SubqueryRowsBefore());
  for (const std::u16string& change : SubqueryTableChanges()) RunStatement("DSDB", change);
  EXPECT_EQ(Outcome(*prepared), SubqueryRowsAfter());
}

// With the claim held, only this process commits; were the header's State
// to show another commit all the same (read here as a disk that damages
// that byte gives it), nothing kept serves: the plan, the query's source
// table and the INSERT's table are made anew, and read the file.
TEST(SQLKeptState, AStateThisProcessDidNotWriteDropsWhatIsKept) {
  TFaultyFileSystem faulty;
  TFileSystemScope scope(faulty);
  TQueryFixture db("DSDB", false);
  db.Exec(u"CREATE TABLE T3 (ID INTEGER, A INTEGER)");
  db.Exec(u"INSERT INTO T3 (ID, A) VALUES (1, 10), (2, 20)");
  TZIXQuery prepared;
  prepared.SetDatabaseName("DSDB");
  prepared.SetSQL(u"SELECT ID FROM T3 WHERE A = :a");
  prepared.Prepare();
  prepared.ParamByName(u"a").SetAsInteger(20);
  TZIXQuery insert;
  insert.SetDatabaseName("DSDB");
  insert.SetSQL(u"INSERT INTO T3 (ID, A) VALUES (:id, 0)");
  insert.Prepare();
  TZIXQuery reader;
  reader.SetDatabaseName("DSDB");
  reader.SetSQL(u"SELECT * FROM T3 WHERE ID = 1");
  for (int32_t id : {3, 4}) {
    insert.ParamByName(u"id").SetAsInteger(id);
    insert.ExecSQL();
    ASSERT_EQ(Outcome(prepared), (std::vector<std::string>{"ID", "2"}));
    ASSERT_EQ(Outcome(reader), (std::vector<std::string>{"ID|A", "1|10"}));
  }
  ASSERT_TRUE(prepared.StmtHandle()->PlanKept());
  ASSERT_TRUE(insert.StmtHandle()->PlanKept());
  ASSERT_EQ(reader.KeptSourceTables().Count(), 1);
  const int64_t planRuns = prepared.StmtHandle()->KeptPlanRunCount();
  const int64_t insertRuns = insert.StmtHandle()->KeptPlanRunCount();
  const int64_t taken = reader.KeptSourceTables().TakeCount();

  faulty.CorruptReadsOfByte(ZIXStandardOffsetToDBHeader + ZIXDBHeaderStateOffset);
  EXPECT_EQ(Outcome(prepared), (std::vector<std::string>{"ID", "2"}));
  EXPECT_EQ(Outcome(reader), (std::vector<std::string>{"ID|A", "1|10"}));
  EXPECT_EQ(prepared.StmtHandle()->KeptPlanRunCount(), planRuns);
  EXPECT_EQ(reader.KeptSourceTables().TakeCount(), taken);
  faulty.Heal();
  insert.ParamByName(u"id").SetAsInteger(5);
  faulty.CorruptReadsOfByte(ZIXStandardOffsetToDBHeader + ZIXDBHeaderStateOffset);
  EXPECT_NO_THROW(insert.ExecSQL());
  EXPECT_EQ(insert.StmtHandle()->KeptPlanRunCount(), insertRuns);
  faulty.Heal();
  EXPECT_EQ(SelectOutcome("DSDB", u"SELECT ID FROM T3"), (std::vector<std::string>{"ID", "1", "2", "3", "4", "5"}));
}
