// A prepared query run again and again with new parameter values: every
// run gives what a query made afresh for those values gives (rows, errors,
// rows changed), also when a value changes its type between runs, and the
// text is tokenized once. Between runs, another query object or another
// process may drop, alter or rename the table: the change goes through, and
// the next run reads the table as it is then, or reports that it is gone.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/tables/ZIXDiskTableData.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/engine/sql/QueryTestSupport.h"

namespace sql_prepared_runs_test {

using namespace ddl_table_test_support;

// One parameter value as a test writes it.
struct TValue {
  enum TKind { Integer, Float, Text, Null } Kind = Null;
  double Number = 0;
  std::u16string String;
};
TValue Int(int32_t value) { return {TValue::Integer, double(value), {}}; }
TValue Real(double value) { return {TValue::Float, value, {}}; }
TValue Str(const std::u16string& value) { return {TValue::Text, 0, value}; }
TValue NullOf() { return {}; }

void SetParam(TParam& param, const TValue& value) {
  switch (value.Kind) {
    case TValue::Integer: param.SetAsInteger(int32_t(value.Number)); break;
    case TValue::Float: param.SetAsFloat(value.Number); break;
    case TValue::Text: param.SetAsString(value.String); break;
    case TValue::Null:
      param.Clear();
      param.SetDataType(ftInteger);
      break;
  }
}

struct TRunCase {
  const char* Name;
  std::u16string SQL;
  std::vector<std::u16string> Params;
  // One set of values per run.
  std::vector<std::vector<TValue>> Runs;
};

// T: ID 1..12, A ten times ID (indexed), C "c" and ID (indexed); U: V 30
// and 50.
class TPreparedFixture : public TSQLFixture {
 public:
  // A database of one process (where a prepared INSERT keeps its table
  // open between runs), or of several.
  explicit TPreparedFixture(bool multiUser = true) {
    if (!multiUser) {
      Database->Close();
      Database->SetMultiUser(false);
      Database->Open();
    }
    Exec(u"CREATE TABLE T (ID INTEGER, A INTEGER, C VARCHAR(20))");
    Exec(u"CREATE INDEX TA ON T (A)");
    Exec(u"CREATE INDEX TC ON T (C)");
    Exec(u"CREATE TABLE U (V INTEGER)");
    std::vector<std::vector<std::u16string>> rows;
    for (int32_t id = 1; id <= 12; ++id)
      rows.push_back({IntToWideStr(id), IntToWideStr(10 * id), u"c" + IntToWideStr(id)});
    AppendRows(*Table("T"), rows);
    AppendRows(*Table("U"), {{u"30"}, {u"50"}});
    Query.reset();
  }

  std::unique_ptr<TZIXQuery> NewQuery(const std::u16string& sql) {
    auto query = std::make_unique<TZIXQuery>();
    query->SetDatabaseName("SQLDB");
    query->SetSQL(sql);
    return query;
  }

  // The rows of one run, or the error it raised.
  static std::string Outcome(TZIXQuery& query, const std::vector<std::u16string>& names,
                             const std::vector<TValue>& values, bool open) {
    for (size_t i = 0; i < names.size(); ++i) SetParam(query.ParamByName(names[i]), values[i]);
    std::string outcome;
    try {
      if (!open) {
        query.ExecSQL();
        return "changed " + std::to_string(query.RowsAffected());
      }
      query.Open();
      for (const std::string& row : DataRows(query)) outcome += row + ";";
      query.Close();
    } catch (const EZIXException& error) {
      query.Close();
      return "error " + std::to_string(error.NativeError);
    } catch (const std::exception& error) {
      query.Close();
      return std::string("error ") + error.what();
    }
    return outcome;
  }
};

const std::vector<TRunCase> SelectCases = {
    {"equal on an index, the value's type changing",
     u"SELECT ID FROM T WHERE A = :a ORDER BY ID",
     {u"a"},
     {{Int(30)}, {Int(50)}, {Real(70)}, {Real(35.5)}, {Int(120)}, {NullOf()}, {Str(u"90")}, {Int(20)}}},
    {"range on an index",
     u"SELECT ID, C FROM T WHERE A >= :lo AND A <= :hi ORDER BY ID",
     {u"lo", u"hi"},
     {{Int(10), Int(30)}, {Int(95), Int(121)}, {Real(15.5), Real(40.5)}, {Int(60), Int(50)}, {Int(0), Int(10)}}},
    {"text on an index and LIKE",
     u"SELECT ID FROM T WHERE C = :c OR C LIKE :p ORDER BY ID",
     {u"c", u"p"},
     {{Str(u"c3"), Str(u"c1_")}, {Str(u"c7"), Str(u"%2")}, {Str(u"none"), Str(u"c9%")}, {Int(5), Str(u"x")}}},
    {"a parameter as a result column",
     u"SELECT ID, :x FROM T WHERE ID < 3 ORDER BY ID",
     {u"x"},
     {{Int(7)}, {Str(u"seven")}, {Real(2.5)}, {NullOf()}, {Int(8)}}},
    {"a parameter as a subquery's column",
     u"SELECT ID FROM T WHERE A IN (SELECT :v FROM U) ORDER BY ID",
     {u"v"},
     {{Int(30)}, {Int(40)}, {Str(u"c4")}, {Real(60)}, {Int(90)}}},
};

// Runs the prepared query with each set of values, and a query made
// afresh for the same text: the same rows, or the same error, each time.
void ExpectRunsAsFresh(TPreparedFixture& db, TZIXQuery& prepared, const std::u16string& sql,
                       const std::vector<std::u16string>& params, const std::vector<std::vector<TValue>>& runs) {
  for (size_t run = 0; run < runs.size(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    std::unique_ptr<TZIXQuery> fresh = db.NewQuery(sql);
    const std::string expected = TPreparedFixture::Outcome(*fresh, params, runs[run], true);
    EXPECT_EQ(TPreparedFixture::Outcome(prepared, params, runs[run], true), expected);
    EXPECT_TRUE(prepared.Prepared());
  }
}

TEST(SQLPreparedRuns, SelectsGiveWhatAFreshQueryGivesForEachValue) {
  TPreparedFixture db;
  for (const TRunCase& testCase : SelectCases) {
    SCOPED_TRACE(testCase.Name);
    std::unique_ptr<TZIXQuery> prepared = db.NewQuery(testCase.SQL);
    prepared->Prepare();
    ExpectRunsAsFresh(db, *prepared, testCase.SQL, testCase.Params, testCase.Runs);
    // The values changed; the text was read once.
    EXPECT_EQ(prepared->StmtHandle()->TokenizeCount(), 1);
  }
}

const std::vector<TRunCase> ChangeCases = {
    {"insert",
     u"INSERT INTO X (ID, A, C) VALUES (:id, :a, :c)",
     {u"id", u"a", u"c"},
     {{Int(1), Int(10), Str(u"one")},
      {Int(2), Real(20), Int(2)},
      {Int(3), Str(u"30"), NullOf()},
      {Int(4), NullOf(), Str(u"four")},
      {Int(5), Str(u"not a number"), Str(u"five")},
      {Int(6), Int(60), Str(u"six")}}},
    {"update",
     u"UPDATE X SET C = :c WHERE A = :a",
     {u"c", u"a"},
     {{Str(u"ten"), Int(10)}, {Str(u"x"), Int(11)}, {Int(5), Real(20)}, {NullOf(), Int(30)}, {Str(u"y"), Str(u"40")}}},
};

void ExpectChangesAsFresh(bool multiUser);

TEST(SQLPreparedRuns, ChangesGiveWhatAFreshStatementGivesForEachValue) {
  for (bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "several processes" : "one process");
    ExpectChangesAsFresh(multiUser);
  }
}

TEST(SQLPreparedRuns, OnlyADatabaseOfOneProcessKeepsTheInsertTableOpen) {
  for (bool multiUser : {false, true}) {
    TPreparedFixture db(multiUser);
    std::unique_ptr<TZIXQuery> insert = db.NewQuery(u"INSERT INTO T (ID, A) VALUES (:id, :a)");
    insert->Prepare();
    EXPECT_EQ(TPreparedFixture::Outcome(*insert, {u"id", u"a"}, {Int(13), Int(130)}, false), "changed 1");
    EXPECT_EQ(insert->StmtHandle()->KeptTableCount(), multiUser ? 0 : 1);
    // An exclusive open of the program's own goes through.
    std::unique_ptr<TZIXTable> exclusive = db.Table("T");
    exclusive->SetExclusive(true);
    exclusive->Open();
    EXPECT_TRUE(exclusive->Active());
    EXPECT_EQ(insert->StmtHandle()->KeptTableCount(), 0);
    exclusive->Close();
    EXPECT_EQ(TPreparedFixture::Outcome(*insert, {u"id", u"a"}, {Int(14), Int(140)}, false), "changed 1");
    // A table component of the program's own still stands in the way.
    std::unique_ptr<TZIXTable> open = db.Table("T");
    open->Open();
    EXPECT_NE(db.ErrorOf(u"DROP TABLE T").Code, 0);
    open->Close();
    EXPECT_EQ(db.ErrorOf(u"DROP TABLE T").Code, 0);
    EXPECT_EQ(insert->StmtHandle()->KeptTableCount(), 0);
  }
}

// A query's processor serves its next text as a new one would: nothing the
// last text kept (its table, its parsed INSERT, its counts) is left, and
// the table it held open may be dropped once the text is gone.
TEST(SQLPreparedRuns, ANewTextKeepsNothingOfTheLastOne) {
  for (bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "several processes" : "one process");
    TPreparedFixture db(multiUser);
    std::unique_ptr<TZIXQuery> query = db.NewQuery(u"INSERT INTO T (ID, A) VALUES (:id, :a)");
    query->Prepare();
    for (int32_t id : {13, 14})
      EXPECT_EQ(TPreparedFixture::Outcome(*query, {u"id", u"a"}, {Int(id), Int(10 * id)}, false), "changed 1");
    EXPECT_EQ(query->StmtHandle()->KeptTableCount(), multiUser ? 0 : 1);
    EXPECT_EQ(query->StmtHandle()->PlanKept(), !multiUser);
    query->SetSQL(u"SELECT ID FROM T WHERE A = :a");
    query->Prepare();
    const TZIXSQLProcessor& processor = *query->StmtHandle();
    EXPECT_EQ(processor.KeptTableCount(), 0);
    EXPECT_FALSE(processor.PlanKept());
    EXPECT_EQ(processor.KeptPlanRunCount(), 0);
    EXPECT_EQ(processor.TokenizeCount(), 0);
    EXPECT_EQ(processor.RowsAffected(), 0);
    for (int32_t id : {14, 13})
      EXPECT_EQ(TPreparedFixture::Outcome(*query, {u"a"}, {Int(10 * id)}, true), std::to_string(id) + ";");
    EXPECT_EQ(query->StmtHandle()->TokenizeCount(), 1);
    query->SetSQL(u"SELECT COUNT(*) FROM U");
    EXPECT_EQ(query->StmtHandle(), nullptr);
    EXPECT_EQ(db.ErrorOf(u"DROP TABLE T").Code, 0);
    EXPECT_EQ(TPreparedFixture::Outcome(*query, {}, {}, true), "2;");
  }
}

// On a file several processes share, the table stays open only within a
// transaction, whose write lock on the table refuses another process's
// change of it anyway; the transaction's end closes it, so that the change
// goes through right after the commit or the rollback, as it did when each
// INSERT closed its table.
TEST(SQLPreparedRuns, ASharedDatabaseKeepsTheInsertTableUntilTheTransactionEnds) {
  TPreparedFixture db;
  db.Database->Close();
  const std::string file = db.File;
  // On each byte it tries the next change, giving up at once when locked,
  // and answers 'D' when the change went through, 'R' when it was refused.
  TChildProcess other([file](TChildProcess& self) {
    DiskTableLockBudget.OpenTries = 2;
    DiskTableLockBudget.OpenDelay = 1;
    for (const std::u16string change : {u"ALTER TABLE T ADD (Z INTEGER)", u"ALTER TABLE T ADD (Z INTEGER)",
                                        u"ALTER TABLE T DROP COLUMN Z", u"ALTER TABLE T DROP COLUMN Z"}) {
      self.Receive();
      bool done = true;
      try {
        ExecInMultiUserOpen(file, change);
      } catch (const std::exception&) {
        done = false;
      }
      self.Send(done ? 'D' : 'R');
    }
  });
  db.Database->Open();
  std::unique_ptr<TZIXQuery> insert = db.NewQuery(u"INSERT INTO T (ID, A) VALUES (:id, :a)");
  insert->Prepare();
  auto add = [&](int32_t id) {
    return TPreparedFixture::Outcome(*insert, {u"id", u"a"}, {Int(id), Int(10 * id)}, false);
  };
  std::unique_ptr<TZIXQuery> texts = db.NewQuery(u"");
  auto count = [&](int32_t id) {
    std::unique_ptr<TZIXQuery> query = db.NewQuery(u"SELECT COUNT(*) FROM T WHERE ID = " + IntToWideStr(id));
    return TPreparedFixture::Outcome(*query, {}, {}, true);
  };
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const int32_t id = commit ? 13 : 14;
    db.Database->StartTransaction();
    EXPECT_EQ(add(id), "changed 1");
    EXPECT_EQ(add(id + 10), "changed 1");
    EXPECT_EQ(insert->StmtHandle()->KeptTableCount(), 1);
    // So does a query whose text changes from statement to statement, as
    // the shell's does.
    for (const int32_t step : {20, 30}) {
      texts->SetSQL(u"INSERT INTO T (ID, A) VALUES (" + IntToWideStr(id + step) + u", 1)");
      texts->ExecSQL();
      EXPECT_EQ(texts->StmtHandle()->KeptTableCount(), 1);
    }
    other.Send('c');
    EXPECT_EQ(other.Receive(), 'R');
    if (commit)
      db.Database->Commit();
    else
      db.Database->Rollback();
    EXPECT_EQ(insert->StmtHandle()->KeptTableCount(), 0);
    EXPECT_EQ(texts->StmtHandle()->KeptTableCount(), 0);
    other.Send('c');
    EXPECT_EQ(other.Receive(), 'D');
    for (const int32_t step : {0, 10, 20, 30}) EXPECT_EQ(count(id + step), commit ? "1;" : "0;");
  }
  // Outside a transaction nothing is kept.
  EXPECT_EQ(add(15), "changed 1");
  EXPECT_EQ(insert->StmtHandle()->KeptTableCount(), 0);
  EXPECT_EQ(other.WaitForExit(), 0);
}

// The text with its table X named table.
std::u16string OnTable(std::u16string sql, const char* table) {
  sql.replace(sql.find(u" X "), 3, u" " + AnsiToWide(table) + u" ");
  return sql;
}

// Runs the text on table P prepared, and made afresh on table F, with
// each set of values: the same outcome each time. Gives the prepared query.
std::unique_ptr<TZIXQuery> ExpectChangesOfPAsOfF(TPreparedFixture& db, const std::u16string& sql,
                                                 const std::vector<std::u16string>& params,
                                                 const std::vector<std::vector<TValue>>& runs) {
  std::unique_ptr<TZIXQuery> prepared = db.NewQuery(OnTable(sql, "P"));
  prepared->Prepare();
  for (size_t run = 0; run < runs.size(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    std::unique_ptr<TZIXQuery> fresh = db.NewQuery(OnTable(sql, "F"));
    const std::string expected = TPreparedFixture::Outcome(*fresh, params, runs[run], false);
    EXPECT_EQ(TPreparedFixture::Outcome(*prepared, params, runs[run], false), expected);
  }
  return prepared;
}

void ExpectChangesAsFresh(bool multiUser) {
  TPreparedFixture db(multiUser);
  for (const char* name : {"P", "F"}) {
    db.Exec(u"CREATE TABLE " + AnsiToWide(name) + u" (ID INTEGER, A INTEGER, C VARCHAR(20))");
    AppendRows(*db.Table(name), {{u"100", u"10", u"a"}, {u"101", u"20", u"b"}, {u"102", u"30", u"c"}});
  }
  db.Query.reset();
  for (const TRunCase& testCase : ChangeCases) {
    SCOPED_TRACE(testCase.Name);
    std::unique_ptr<TZIXQuery> prepared = ExpectChangesOfPAsOfF(db, testCase.SQL, testCase.Params, testCase.Runs);
    EXPECT_EQ(prepared->StmtHandle()->TokenizeCount(), 1);
    prepared.reset();
    std::unique_ptr<TZIXTable> p = db.Table("P");
    std::unique_ptr<TZIXTable> f = db.Table("F");
    EXPECT_EQ(DescribeTable(*p), DescribeTable(*f));
  }
}

// A statement on T, prepared and run once; then another query object
// changes T; the change goes through and the next run sees T as it is.
struct TDDLCase {
  const char* Name;
  std::u16string Change;
  // The next run's outcome; after T is made again as (ID, B, A), every
  // run reads that table.
  std::string NextRun;
};

const std::u16string PreparedSelect = u"SELECT * FROM T WHERE A = :a";
const std::vector<TDDLCase> DDLCases = {
    {"a column added", u"ALTER TABLE T ADD (Z INTEGER)", "2|20|c2|~;"},
    {"a column dropped", u"DROP INDEX T.TC; ALTER TABLE T DROP COLUMN C", "2|20;"},
    {"the table dropped", u"DROP TABLE T", "missing"},
    {"the table renamed", u"RENAME TABLE T TO T2", "missing"},
};

// The outcome of a run whose table is gone: the engine's error, named.
std::string RunSelect(TZIXQuery& query, int32_t a) {
  const std::string outcome = TPreparedFixture::Outcome(query, {u"a"}, {Int(a)}, true);
  return outcome.starts_with("error ") ? "missing" : outcome;
}

// As RunSelect, with the number of columns the run gave.
std::string RunSelectCounted(TZIXQuery& query, int32_t a) {
  query.ParamByName(u"a").SetAsInteger(a);
  try {
    query.Open();
    std::string outcome = std::to_string(query.FieldCount()) + " columns: ";
    for (const std::string& row : DataRows(query)) outcome += row + ";";
    query.Close();
    return outcome;
  } catch (const EZIXException&) {
    query.Close();
    return "missing";
  }
}

void RemakeT(TSQLFixture& db) {
  if (db.Table("T")->Exists()) db.Exec(u"DROP TABLE T");
  db.Exec(u"CREATE TABLE T (ID INTEGER, B VARCHAR(5), A INTEGER)");
  AppendRows(*db.Table("T"), {{u"1", u"a", u"10"}, {u"2", u"b", u"20"}});
  db.Query.reset();
}

TEST(SQLPreparedRuns, AnotherQueryChangesTheTableBetweenRuns) {
  for (const TDDLCase& testCase : DDLCases) {
    SCOPED_TRACE(testCase.Name);
    TPreparedFixture db(false);
    std::unique_ptr<TZIXQuery> prepared = db.NewQuery(PreparedSelect);
    prepared->Prepare();
    EXPECT_EQ(RunSelect(*prepared, 20), "2|20|c2;");
    // Prepared, no cursor open: the change is not refused.
    EXPECT_EQ(db.ErrorOf(testCase.Change).Code, 0);
    db.Query.reset();
    EXPECT_EQ(RunSelect(*prepared, 20), testCase.NextRun);
    RemakeT(db);
    EXPECT_EQ(RunSelect(*prepared, 20), "2|b|20;");
    EXPECT_TRUE(prepared->Prepared());
  }
}

// Every change of the table by another query goes through while the
// INSERT is prepared, and its next run writes into the table as it is.
TEST(SQLPreparedRuns, APreparedInsertFollowsTheTableItWritesInto) {
  for (bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "several processes" : "one process");
    TPreparedFixture db(multiUser);
    std::unique_ptr<TZIXQuery> insert = db.NewQuery(u"INSERT INTO T (ID, A) VALUES (:id, :a)");
    insert->Prepare();
    auto run = [&](int32_t id, int32_t a) {
      return TPreparedFixture::Outcome(*insert, {u"id", u"a"}, {Int(id), Int(a)}, false);
    };
    auto select = [&](int32_t a) {
      std::unique_ptr<TZIXQuery> query = db.NewQuery(u"SELECT ID FROM T WHERE A = :a");
      return TPreparedFixture::Outcome(*query, {u"a"}, {Int(a)}, true);
    };
    EXPECT_EQ(run(13, 130), "changed 1");
    EXPECT_EQ(db.ErrorOf(u"DROP INDEX T.TC; ALTER TABLE T DROP COLUMN C").Code, 0);
    EXPECT_EQ(run(14, 140), "changed 1");
    EXPECT_EQ(db.ErrorOf(u"CREATE UNIQUE INDEX TAU ON T (A)").Code, 0);
    EXPECT_TRUE(run(15, 140).starts_with("error "));
    EXPECT_EQ(run(15, 150), "changed 1");
    EXPECT_EQ(select(150), "15;");
    EXPECT_EQ(db.ErrorOf(u"TRUNCATE TABLE T").Code, 0);
    EXPECT_EQ(run(16, 160), "changed 1");
    EXPECT_EQ(select(160), "16;");
    EXPECT_EQ(db.ErrorOf(u"RENAME TABLE T TO T2").Code, 0);
    EXPECT_TRUE(run(17, 170).starts_with("error "));
    EXPECT_EQ(db.ErrorOf(u"DROP TABLE T2").Code, 0);
    RemakeT(db);
    EXPECT_EQ(run(18, 180), "changed 1");
    std::unique_ptr<TZIXTable> table = db.Table("T");
    table->Open();
    EXPECT_EQ(DataRows(*table), (std::vector<std::string>{"1|a|10", "2|b|20", "18|~|180"}));
    table->Close();
  }
}

// The other process is forked before this one opens the file, so that it
// shares nothing with it; on each byte it runs the next change through a
// query of its own and answers 'D', or 'E' when the change failed.
std::unique_ptr<TChildProcess> ProcessMakingChanges(const std::string& file, std::vector<std::u16string> changes) {
  return std::make_unique<TChildProcess>([file, changes](TChildProcess& self) {
    for (const std::u16string& change : changes) {
      self.Receive();
      bool done = true;
      try {
        ExecInMultiUserOpen(file, change);
      } catch (const std::exception& error) {
        done = false;
        std::fprintf(stderr, "other process: %s\n", error.what());
      }
      self.Send(done ? 'D' : 'E');
    }
  });
}

TEST(SQLPreparedRuns, AnotherProcessChangesTheTableBetweenRuns) {
  TPreparedFixture db;
  db.Database->Close();
  std::unique_ptr<TChildProcess> other =
      ProcessMakingChanges(db.File, {u"ALTER TABLE T ADD (Z INTEGER)", u"DROP INDEX T.TC; ALTER TABLE T DROP COLUMN C",
                                     u"DROP TABLE T"});
  db.Database->Open();
  std::unique_ptr<TZIXQuery> prepared = db.NewQuery(PreparedSelect);
  prepared->Prepare();
  std::unique_ptr<TZIXQuery> insert = db.NewQuery(u"INSERT INTO T (ID, A) VALUES (:id, :a)");
  insert->Prepare();
  auto add = [&](int32_t id) {
    return TPreparedFixture::Outcome(*insert, {u"id", u"a"}, {Int(id), Int(10 * id)}, false);
  };
  EXPECT_EQ(RunSelect(*prepared, 20), "2|20|c2;");
  EXPECT_EQ(add(13), "changed 1");
  for (const std::string expected : {"4 columns: 13|130|~|~;", "3 columns: 13|130|~;", "missing"}) {
    other->Send('c');
    ASSERT_EQ(other->Receive(), 'D');
    // Never the table as it was: the layout the other process committed.
    const std::string outcome = RunSelectCounted(*prepared, 130);
    EXPECT_EQ(outcome, expected);
    std::unique_ptr<TZIXQuery> fresh = db.NewQuery(PreparedSelect);
    EXPECT_EQ(RunSelectCounted(*fresh, 130), outcome);
  }
  EXPECT_TRUE(add(14).starts_with("error "));
  EXPECT_EQ(other->WaitForExit(), 0);
}

// A single SELECT of one table's plain columns keeps its plan on a
// database of one process: each run with new values puts them into the
// kept WHERE. Every run gives what a query made afresh gives; a value of
// another type or NULL, and a text whose parameters are not all plain
// constants of the WHERE, plan again instead.
struct TKeptPlanCase {
  const char* Name;
  std::u16string SQL;
  std::vector<std::u16string> Params;
  std::vector<std::vector<TValue>> Runs;
  // Runs of the kept plan, after the first run made it.
  int64_t KeptRuns;
};

const std::vector<TKeptPlanCase> KeptPlanCases = {
    {"text on an index",
     u"SELECT ID, A, C FROM T WHERE C = :c",
     {u"c"},
     {{Str(u"c3")}, {Str(u"c12")}, {Str(u"none")}, {Str(u"C3")}, {Str(u"c1")}, {Str(u"")}},
     4},  // the empty text counts as NULL: planned again
    {"key on an index, the type changing",
     u"SELECT ID, C FROM T WHERE A = :a",
     {u"a"},
     {{Int(30)}, {Int(50)}, {Int(55)}, {Real(70)}, {Real(80)}, {NullOf()}, {Int(120)}, {Str(u"90")}},
     3},
    {"a scan, no index",
     u"SELECT C, ID FROM T WHERE ID = :id",
     {u"id"},
     {{Int(1)}, {Int(12)}, {Int(0)}, {Int(7)}},
     3},
    {"a range and a parameter twice",
     u"SELECT ID FROM T WHERE (A >= :lo AND A <= :hi) OR ID = :lo",
     {u"lo", u"hi"},
     {{Int(10), Int(30)}, {Int(95), Int(121)}, {Int(5), Int(50)}, {Int(60), Int(50)}},
     3},
    {"alias and every column",
     u"SELECT T.*, A AS X FROM T WHERE A < :a",
     {u"a"},
     {{Int(25)}, {Int(0)}, {Int(41)}},
     2},
    {"no parameter",
     u"SELECT ID FROM T WHERE A > 100",
     {},
     {{}, {}, {}},
     2},
    // A LIKE pattern read as a prefix is no plain constant: that run's
    // plan is not kept; a plan with the LIKE itself is, and tests every
    // later pattern as LIKE does. Never kept: an order, a column made from
    // a parameter.
    {"LIKE", u"SELECT ID FROM T WHERE C LIKE :p", {u"p"}, {{Str(u"c1%")}, {Str(u"%2")}, {Str(u"c_")}, {Str(u"c1%")}}, 2},
    // What the kept plan keeps of its WHERE's index conditions holds for
    // every value of the same type; what a value decides is decided again
    // each run: a value the column cannot hold (no row, however a key of
    // it would read), a bound that turns round (> 35.5 reads >= 40), a
    // range that is one key or none, a text too long for the index.
    {"values the column cannot hold",
     u"SELECT ID FROM T WHERE A = :a",
     {u"a"},
     {{Real(30)}, {Real(30.5)}, {Real(40)}, {Real(1e12)}, {Real(-40)}, {Real(50)}},
     5},
    {"a bound that turns round",
     u"SELECT ID FROM T WHERE A > :a",
     {u"a"},
     {{Real(30)}, {Real(35.5)}, {Real(-1e12)}, {Real(1e12)}, {Real(99.9)}},
     4},
    {"a range, one key and none",
     u"SELECT ID FROM T WHERE A >= :lo AND A <= :hi",
     {u"lo", u"hi"},
     {{Int(30), Int(30)}, {Int(40), Int(20)}, {Int(20), Int(60)}, {Int(50), Int(50)}, {Int(55), Int(56)}},
     4},
    {"a text longer than the column",
     u"SELECT ID FROM T WHERE C = :c",
     {u"c"},
     {{Str(u"c3")}, {Str(u"c3_and_more_than_twenty_chars")}, {Str(u"c5")}},
     2},
    {"ordered", u"SELECT ID FROM T WHERE A > :a ORDER BY C", {u"a"}, {{Int(50)}, {Int(100)}}, 0},
    {"a parameter as a column", u"SELECT ID, :x FROM T WHERE ID < 3", {u"x"}, {{Int(7)}, {Int(8)}}, 0},
};

TEST(SQLPreparedRuns, AKeptPlanGivesWhatAFreshQueryGivesForEachValue) {
  TPreparedFixture db(false);
  for (const TKeptPlanCase& testCase : KeptPlanCases) {
    SCOPED_TRACE(testCase.Name);
    std::unique_ptr<TZIXQuery> prepared = db.NewQuery(testCase.SQL);
    prepared->Prepare();
    ExpectRunsAsFresh(db, *prepared, testCase.SQL, testCase.Params, testCase.Runs);
    EXPECT_EQ(prepared->StmtHandle()->KeptPlanRunCount(), testCase.KeptRuns);
  }
}

// Runs the prepared query, whose one parameter is :a, with a, and a query
// made afresh for the same text: the same outcome. Gives it.
std::string RunAsFresh(TPreparedFixture& db, TZIXQuery& prepared, const std::u16string& sql, int32_t a) {
  std::unique_ptr<TZIXQuery> fresh = db.NewQuery(sql);
  const std::string expected = TPreparedFixture::Outcome(*fresh, {u"a"}, {Int(a)}, true);
  EXPECT_EQ(TPreparedFixture::Outcome(prepared, {u"a"}, {Int(a)}, true), expected);
  return expected;
}

// The kept plan reads the table's rows of each run: rows another query
// object of the program inserted, changed or deleted in between, and the
// table as a transaction's rollback left it.
TEST(SQLPreparedRuns, AKeptPlanReadsTheRowsOfEachRun) {
  TPreparedFixture db(false);
  const std::u16string sql = u"SELECT ID, C FROM T WHERE A = :a";
  std::unique_ptr<TZIXQuery> prepared = db.NewQuery(sql);
  prepared->Prepare();
  auto both = [&](int32_t a) { return RunAsFresh(db, *prepared, sql, a); };
  EXPECT_EQ(both(30), "3|c3;");
  EXPECT_TRUE(prepared->StmtHandle()->PlanKept());
  db.Exec(u"INSERT INTO T (ID, A, C) VALUES (13, 30, 'new')");
  EXPECT_EQ(both(30), "3|c3;13|new;");
  db.Exec(u"UPDATE T SET A = 30 WHERE ID = 5");
  EXPECT_EQ(both(30), "3|c3;5|c5;13|new;");
  EXPECT_EQ(both(50), "");
  db.Exec(u"DELETE FROM T WHERE A = 30 AND ID < 10");
  EXPECT_EQ(both(30), "13|new;");
  db.Database->StartTransaction();
  db.Exec(u"DELETE FROM T WHERE ID = 13");
  EXPECT_EQ(both(30), "");
  db.Database->Rollback();
  EXPECT_EQ(both(30), "13|new;");
  // Through a table component too.
  std::unique_ptr<TZIXTable> table = db.Table("T");
  table->Open();
  table->Append();
  table->FieldByName(u"ID")->SetAsInteger(14);
  table->FieldByName(u"A")->SetAsInteger(30);
  table->Post();
  table->Close();
  // Row 14 took the place of a deleted row: equal keys of the index come
  // in the order of the rows' places.
  EXPECT_EQ(both(30), "14|~;13|new;");
  db.Query.reset();
  EXPECT_EQ(prepared->StmtHandle()->KeptPlanRunCount(), 7);
  // The database closed and opened again: the plan is made again.
  db.Database->Close();
  db.Database->Open();
  EXPECT_EQ(both(130), "");
  EXPECT_EQ(both(30), "14|~;13|new;");
}

// W: 300 rows whose places do not follow A (ID 37 times modulo 300, each
// value once), so that a scan and a walk of an index on A give a few of
// them in other orders.
constexpr int32_t WRows = 300;
int32_t WValueOf(int32_t id) { return id * 37 % WRows; }

void MakeW(TSQLFixture& db) {
  db.Exec(u"CREATE TABLE W (ID INTEGER, A INTEGER)");
  std::vector<std::vector<std::u16string>> rows;
  for (int32_t id = 1; id <= WRows; ++id) rows.push_back({IntToWideStr(id), IntToWideStr(WValueOf(id))});
  AppendRows(*db.Table("W"), rows);
  db.Query.reset();
}

const std::u16string WAbove = u"SELECT ID FROM W WHERE A > :a";

// The IDs of the rows with A above a, in W's places, as a scan gives them.
std::string WRowsAbove(int32_t a) {
  std::string text;
  for (int32_t id = 1; id <= WRows; ++id)
    if (WValueOf(id) > a) text += std::to_string(id) + ";";
  return text;
}

// Each run reads W through the indexes W has at that moment: an index made
// or dropped by another query object between runs of a kept plan, never
// one it had before (which would fail, or read through an index that is
// gone): each run gives what a fresh query gives, and without an index
// W's rows in their places.
TEST(SQLPreparedRuns, AKeptPlanSearchesThroughTheIndexesOfEachRun) {
  TPreparedFixture db(false);
  MakeW(db);
  std::unique_ptr<TZIXQuery> prepared = db.NewQuery(WAbove);
  prepared->Prepare();
  auto run = [&](int32_t a) { return RunAsFresh(db, *prepared, WAbove, a); };
  const std::vector<std::pair<std::u16string, bool>> steps = {
      {u"", false},
      {u"CREATE INDEX WA ON W (A)", true},
      {u"DROP INDEX W.WA", false},
      {u"CREATE INDEX WD ON W (A DESC)", true},
      {u"DROP INDEX W.WD; CREATE INDEX WA ON W (A)", true},
      {u"CREATE INDEX WD ON W (A DESC)", true},
      {u"DROP INDEX W.WA; DROP INDEX W.WD", false},
  };
  for (const auto& [change, indexed] : steps) {
    SCOPED_TRACE(WideToAnsi(change));
    if (!change.empty()) {
      EXPECT_EQ(db.ErrorOf(change).Code, 0);
      db.Query.reset();
    }
    for (const int32_t a : {294, 289, 294}) {
      const std::string rows = run(a);
      if (!indexed) {
        EXPECT_EQ(rows, WRowsAbove(a));
      }
    }
    EXPECT_TRUE(prepared->StmtHandle()->PlanKept());
  }
  EXPECT_EQ(prepared->StmtHandle()->KeptPlanRunCount(), 14);
}

// The same with another process making and dropping the index between
// runs: on a file several processes share nothing is kept and each run
// reads W's indexes as they are; a process that held the file single-user
// and closed it while the other changed it plans anew on its next open.
TEST(SQLPreparedRuns, AnotherProcessMakesAndDropsAnIndexBetweenRuns) {
  for (const bool multiUser : {true, false}) {
    SCOPED_TRACE(multiUser ? "several processes" : "one process, the file closed meanwhile");
    TPreparedFixture db(multiUser);
    MakeW(db);
    db.Database->Close();
    std::unique_ptr<TChildProcess> other = ProcessMakingChanges(
        db.File, {u"CREATE INDEX WA ON W (A)", u"DROP INDEX W.WA", u"CREATE INDEX WD ON W (A DESC)"});
    db.Database->Open();
    std::unique_ptr<TZIXQuery> prepared = db.NewQuery(WAbove);
    prepared->Prepare();
    auto run = [&](int32_t a) { return TPreparedFixture::Outcome(*prepared, {u"a"}, {Int(a)}, true); };
    EXPECT_EQ(run(294), WRowsAbove(294));
    EXPECT_EQ(run(289), WRowsAbove(289));
    for (const bool indexed : {true, false, true}) {
      if (!multiUser) db.Database->Close();
      other->Send('c');
      ASSERT_EQ(other->Receive(), 'D');
      if (!multiUser) db.Database->Open();
      for (const int32_t a : {294, 289}) {
        std::unique_ptr<TZIXQuery> fresh = db.NewQuery(WAbove);
        const std::string rows = TPreparedFixture::Outcome(*fresh, {u"a"}, {Int(a)}, true);
        if (!indexed) {
          EXPECT_EQ(rows, WRowsAbove(a));
        }
        EXPECT_EQ(run(a), rows);
        EXPECT_EQ(run(a), rows);
      }
      if (multiUser) {
        EXPECT_FALSE(prepared->StmtHandle()->PlanKept());
      }
    }
    EXPECT_EQ(other->WaitForExit(), 0);
  }
}

// Dropping, altering or renaming the table a kept plan holds goes through,
// also while the query shows its last result (which stays readable); the
// next run plans again for the table as it is then.
TEST(SQLPreparedRuns, AKeptPlanLetsItsTableBeDroppedAlteredOrRenamed) {
  for (const TDDLCase& testCase : DDLCases) {
    for (const bool shown : {false, true}) {
      SCOPED_TRACE(std::string(testCase.Name) + (shown ? ", the result shown" : ""));
      TPreparedFixture db(false);
      std::unique_ptr<TZIXQuery> prepared = db.NewQuery(PreparedSelect);
      prepared->Prepare();
      EXPECT_EQ(RunSelect(*prepared, 30), "3|30|c3;");
      EXPECT_EQ(RunSelect(*prepared, 20), "2|20|c2;");
      EXPECT_EQ(prepared->StmtHandle()->KeptPlanRunCount(), 1);
      if (shown) {
        prepared->ParamByName(u"a").SetAsInteger(40);
        prepared->Open();
      }
      EXPECT_EQ(db.ErrorOf(testCase.Change).Code, 0);
      db.Query.reset();
      EXPECT_FALSE(prepared->StmtHandle()->PlanKept());
      if (shown) {
        EXPECT_EQ(DataRows(*prepared), std::vector<std::string>{"4|40|c4"});
        prepared->Close();
      }
      EXPECT_EQ(RunSelect(*prepared, 20), testCase.NextRun);
      RemakeT(db);
      EXPECT_EQ(RunSelect(*prepared, 20), "2|b|20;");
      EXPECT_EQ(RunSelect(*prepared, 10), "1|a|10;");
      EXPECT_TRUE(prepared->StmtHandle()->PlanKept());
    }
  }
}

// On a file several processes share no plan is kept, and nothing is held
// between runs: another process changes the rows and the table's layout
// between runs, and each run reads the table as that process left it.
TEST(SQLPreparedRuns, AnotherProcessChangesTheRowsBetweenRuns) {
  TPreparedFixture db;
  db.Database->Close();
  std::unique_ptr<TChildProcess> other = ProcessMakingChanges(
      db.File, {u"INSERT INTO T (ID, A, C) VALUES (13, 30, 'other')", u"UPDATE T SET A = 30 WHERE ID = 4",
                u"DELETE FROM T WHERE ID = 3", u"ALTER TABLE T ADD (Z INTEGER)"});
  db.Database->Open();
  const std::u16string sql = u"SELECT ID, C FROM T WHERE A = :a";
  std::unique_ptr<TZIXQuery> prepared = db.NewQuery(sql);
  prepared->Prepare();
  auto run = [&](int32_t a) { return TPreparedFixture::Outcome(*prepared, {u"a"}, {Int(a)}, true); };
  EXPECT_EQ(run(30), "3|c3;");
  EXPECT_FALSE(prepared->StmtHandle()->PlanKept());
  for (const std::string expected : {"3|c3;13|other;", "3|c3;4|c4;13|other;", "4|c4;13|other;",
                                     "4|c4;13|other;"}) {
    other->Send('c');
    ASSERT_EQ(other->Receive(), 'D');
    EXPECT_EQ(run(30), expected);
    std::unique_ptr<TZIXQuery> fresh = db.NewQuery(sql);
    EXPECT_EQ(TPreparedFixture::Outcome(*fresh, {u"a"}, {Int(30)}, true), expected);
  }
  EXPECT_EQ(prepared->StmtHandle()->KeptPlanRunCount(), 0);
  EXPECT_EQ(other->WaitForExit(), 0);
}

// A prepared one-row INSERT keeps its parsed statement on a database of
// one process: each run puts its values into the kept statement. Every
// run stores what the same INSERT made afresh stores (autoincrement,
// defaults, conversions, NULL) and fails where it fails (a unique key);
// a value of another type or NULL, and a failed run, parse again; a value
// made from a parameter is never kept.
const std::vector<TKeptPlanCase> KeptInsertCases = {
    {"values, NULL and types changing, a key violated",
     u"INSERT INTO X (ID, A, C) VALUES (:id, :a, :c)",
     {u"id", u"a", u"c"},
     {{Int(1), Real(1.5), Str(u"one")},
      {Int(2), Real(2.5), Str(u"two")},
      {Int(3), NullOf(), Str(u"three")},
      {Int(4), Int(4), Str(u"four")},
      {Int(5), Int(5), NullOf()},
      {Int(6), Int(6), Str(u"six")},
      {Int(7), Int(7), Str(u"seven")},
      {Int(3), Int(8), Str(u"dup")},
      {Int(9), Int(9), Str(u"nine")},
      {Int(10), Int(10), Str(u"ten")},
      {Str(u"11"), Int(11), Int(11)},
      {Int(12), Int(12), Str(u"twelve")},
      {Int(13), Int(13), Str(u"x")},
      {Str(u"not a number"), Int(14), Str(u"y")},
      {Int(15), Int(15), Str(u"z")}},
     4},
    {"a default column",
     u"INSERT INTO X (ID, A) VALUES (:id, :a)",
     {u"id", u"a"},
     {{Int(1), Int(1)}, {Int(2), Int(2)}, {Int(1), Int(3)}, {Int(4), Int(4)}, {Int(5), NullOf()}, {Int(6), Int(6)},
      {Int(7), Int(7)}},
     2},
    {"a literal among the values",
     u"INSERT INTO X (C, ID) VALUES ('lit', :id)",
     {u"id"},
     {{Int(1)}, {Int(2)}, {Int(2)}, {Int(3)}, {Int(4)}},
     2},
    {"a value made from a parameter", u"INSERT INTO X (ID, A) VALUES (:id, :id + 1)", {u"id"},
     {{Int(1)}, {Int(2)}, {Int(3)}}, 0},
    {"two rows", u"INSERT INTO X (ID, A) VALUES (:id, 1), (:id + 100, 2)", {u"id"}, {{Int(1)}, {Int(2)}}, 0},
};

TEST(SQLPreparedRuns, AKeptInsertStoresWhatAFreshInsertStoresForEachValue) {
  for (const bool inTransaction : {false, true}) {
    for (const TKeptPlanCase& testCase : KeptInsertCases) {
      SCOPED_TRACE(std::string(testCase.Name) + (inTransaction ? ", in a transaction" : ""));
      TPreparedFixture db(false);
      for (const char* name : {"P", "F"}) {
        db.Exec(u"CREATE TABLE " + AnsiToWide(name) +
                u" (N AUTOINC(INTEGER), ID INTEGER, A FLOAT, C VARCHAR(20) DEFAULT 'dflt')");
        db.Exec(u"CREATE UNIQUE INDEX " + AnsiToWide(name) + u"U ON " + AnsiToWide(name) + u" (ID)");
      }
      db.Query.reset();
      if (inTransaction) db.Database->StartTransaction();
      std::unique_ptr<TZIXQuery> prepared =
          ExpectChangesOfPAsOfF(db, testCase.SQL, testCase.Params, testCase.Runs);
      EXPECT_EQ(prepared->StmtHandle()->KeptPlanRunCount(), testCase.KeptRuns);
      EXPECT_EQ(prepared->StmtHandle()->TokenizeCount(), 1);
      if (inTransaction) db.Database->Commit();
      prepared.reset();
      std::unique_ptr<TZIXTable> p = db.Table("P");
      std::unique_ptr<TZIXTable> f = db.Table("F");
      p->Open();
      f->Open();
      EXPECT_FALSE(DataRows(*f).empty());
      EXPECT_EQ(DataRows(*p), DataRows(*f));
    }
  }
}

// A kept INSERT's runs in a transaction that is rolled back: the table's
// counters go back with the rows, and the runs after take the
// autoincrement values that a fresh INSERT takes, before and after the
// file is opened again with another process's rows added meanwhile.
TEST(SQLPreparedRuns, AKeptInsertAfterARollbackTakesTheValuesAFreshInsertTakes) {
  TPreparedFixture db(false);
  for (const char* name : {"P", "F"})
    db.Exec(u"CREATE TABLE " + AnsiToWide(name) + u" (N AUTOINC(INTEGER), ID INTEGER)");
  db.Query.reset();
  const std::u16string sql = u"INSERT INTO X (ID) VALUES (:id)";
  std::unique_ptr<TZIXQuery> prepared = db.NewQuery(OnTable(sql, "P"));
  prepared->Prepare();
  auto run = [&](int32_t id) {
    std::unique_ptr<TZIXQuery> fresh = db.NewQuery(OnTable(sql, "F"));
    EXPECT_EQ(TPreparedFixture::Outcome(*fresh, {u"id"}, {Int(id)}, false), "changed 1");
    EXPECT_EQ(TPreparedFixture::Outcome(*prepared, {u"id"}, {Int(id)}, false), "changed 1");
  };
  run(1);
  run(2);
  db.Database->StartTransaction();
  run(3);
  run(4);
  db.Database->Rollback();
  run(5);
  db.Database->StartTransaction();
  run(6);
  db.Database->Commit();
  run(7);
  EXPECT_GT(prepared->StmtHandle()->KeptPlanRunCount(), 0);
  prepared.reset();
  auto rowsOf = [&](const char* name) {
    std::unique_ptr<TZIXTable> table = db.Table(name);
    table->Open();
    return DataRows(*table);
  };
  const std::vector<std::string> fresh = rowsOf("F");
  EXPECT_EQ(fresh.size(), 5u);
  EXPECT_EQ(rowsOf("P"), fresh);
  db.Database->Close();
  std::unique_ptr<TChildProcess> other =
      ProcessMakingChanges(db.File, {u"INSERT INTO P (ID) VALUES (100); INSERT INTO F (ID) VALUES (100)"});
  other->Send('c');
  ASSERT_EQ(other->Receive(), 'D');
  EXPECT_EQ(other->WaitForExit(), 0);
  db.Database->Open();
  prepared = db.NewQuery(OnTable(sql, "P"));
  prepared->Prepare();
  run(8);
  run(9);
  prepared.reset();
  EXPECT_EQ(rowsOf("P").size(), 8u);
  EXPECT_EQ(rowsOf("P"), rowsOf("F"));
}

// Dropping, altering or renaming the table of a kept INSERT goes through;
// the statement is dropped with it, and the next run writes into the table
// as it is then, or reports that it is gone.
TEST(SQLPreparedRuns, AKeptInsertLetsItsTableBeDroppedAlteredOrRenamed) {
  const std::vector<std::pair<std::u16string, std::string>> changes = {
      {u"ALTER TABLE T ADD (Z INTEGER)", "changed 1"},
      {u"DROP INDEX T.TC; ALTER TABLE T DROP COLUMN C", "changed 1"},
      {u"DROP TABLE T", "missing"},
      {u"RENAME TABLE T TO T2", "missing"},
  };
  for (const auto& [change, nextRun] : changes) {
    SCOPED_TRACE(WideToAnsi(change));
    TPreparedFixture db(false);
    std::unique_ptr<TZIXQuery> insert = db.NewQuery(u"INSERT INTO T (ID, A) VALUES (:id, :a)");
    insert->Prepare();
    auto run = [&](int32_t id) {
      const std::string outcome = TPreparedFixture::Outcome(*insert, {u"id", u"a"}, {Int(id), Int(10 * id)}, false);
      return outcome.starts_with("error ") ? "missing" : outcome;
    };
    EXPECT_EQ(run(13), "changed 1");
    EXPECT_EQ(run(14), "changed 1");
    EXPECT_EQ(insert->StmtHandle()->KeptPlanRunCount(), 1);
    EXPECT_EQ(db.ErrorOf(change).Code, 0);
    db.Query.reset();
    EXPECT_FALSE(insert->StmtHandle()->PlanKept());
    EXPECT_EQ(run(15), nextRun);
    RemakeT(db);
    EXPECT_EQ(run(16), "changed 1");
    EXPECT_EQ(run(17), "changed 1");
    EXPECT_TRUE(insert->StmtHandle()->PlanKept());
    std::unique_ptr<TZIXTable> table = db.Table("T");
    table->Open();
    EXPECT_EQ(DataRows(*table), (std::vector<std::string>{"1|a|10", "2|b|20", "16|~|160", "17|~|170"}));
    table->Close();
  }
}

}  // namespace sql_prepared_runs_test
