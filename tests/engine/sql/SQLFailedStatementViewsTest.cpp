// A statement that fails leaves every open view of its table as the rows
// it leaves: the table's counters, a table component left open on it (a
// query's kept source table, a program's open table) with its record count
// and position, and the file, which the next write of the table stores
// the counters into. The file is opened as the programs open it:
// single-user, one process, several components on it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/sql/ZIXSQLSettings.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/tables/ZIXTableData.h"
#include "engine/storage/tables/ZIXTableIntegrity.h"
#include "tests/engine/sql/QueryTestSupport.h"
#include "tests/engine/storage/tables/DiskDatabaseDataTestSupport.h"

namespace sql_failed_statement_views_test {

// The values of the first column of every row sql gives, joined by ','.
std::string Column(TZIXQuery& query, const std::u16string& sql) {
  query.Close();
  query.SetSQL(sql);
  query.Open();
  std::string text;
  for (query.First(); !query.Eof(); query.Next())
    text += (text.empty() ? "" : ",") + WideToUtf8(query.Fields(0)->AsString());
  query.Close();
  return text;
}

void RunStatement(TZIXQuery& query, const std::u16string& sql) {
  query.Close();
  query.SetSQL(sql);
  query.ExecSQL();
  query.Close();
}

// The message of the error an action raises; empty for none.
std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// The integrity report of a closed database's file.
std::string IntegrityOf(const std::string& file) {
  TOpenDatabase open(file, false);
  TZIXIntegrityReport report = CheckDatabaseIntegrity(open.Data, open.Session.FSessionID);
  return report.IsClean() ? "clean" : report.Text();
}

struct TFailingStatement {
  const char* Name;
  std::u16string Statement;
};

// Each posts two rows before the one that fails.
const std::vector<TFailingStatement>& FailingStatements() {
  static const std::vector<TFailingStatement> statements = {
      {"a key the table holds", u"INSERT INTO T3 (ID, N) VALUES (6, 1), (7, 1), (1, 1)"},
      {"a value that does not convert", u"INSERT INTO T3 (ID, N) VALUES (6, 1), (7, 1), (8, 'x')"},
      {"a required column left empty", u"INSERT INTO T3 (ID, N) VALUES (6, 1), (7, 1), (8, NULL)"},
  };
  return statements;
}

// How the table stays open in the process while the statement fails.
enum class TOpenView { KeptSourceTable, OpenTableComponent };

struct TViewCase {
  const char* Name;
  TOpenView View;
};

const std::vector<TViewCase>& ViewCases() {
  static const std::vector<TViewCase> cases = {
      {"a query's kept source table", TOpenView::KeptSourceTable},
      {"an open table component", TOpenView::OpenTableComponent},
  };
  return cases;
}

// T3 with the given ids, and a file opened single-user.
class TFailureFixture {
 public:
  explicit TFailureFixture(const std::vector<int32_t>& ids) : Db("DSDB", false) {
    RunStatement(*Db.Query, u"CREATE TABLE T3 (ID INTEGER PRIMARY KEY, N INTEGER NOT NULL)");
    for (int32_t id : ids) RunStatement(*Db.Query, u"INSERT INTO T3 (ID, N) VALUES (" + IntToWideStr(id) + u", 0)");
    Open.SetDatabaseName("DSDB");
    Open.SetTableName("T3");
  }
  ~TFailureFixture() { Open.Close(); }

  void LeaveOpen(TOpenView view) {
    if (view == TOpenView::KeptSourceTable) {
      Column(*Db.Query, u"SELECT * FROM T3");
      ASSERT_EQ(Db.Query->KeptSourceTables().Count(), 1);
    } else {
      Open.Open();
      Open.Last();
    }
  }

  TQueryFixture Db;
  TZIXTable Open;
};

}  // namespace sql_failed_statement_views_test

using namespace sql_failed_statement_views_test;

TEST(SQLFailedStatementViews, TheCountersMatchTheRowsLeftAndTheNextWriteStoresThem) {
  for (const TViewCase& view : ViewCases())
    for (const TFailingStatement& failing : FailingStatements()) {
      SCOPED_TRACE(std::string(view.Name) + ", " + failing.Name);
      TFailureFixture db({1, 2});
      db.LeaveOpen(view.View);
      if (HasFatalFailure()) return;
      EXPECT_NE(FailureOf([&] { RunStatement(*db.Db.Query, failing.Statement); }), "");
      EXPECT_EQ(Column(*db.Db.Query, u"SELECT * FROM T3"), "1,2");
      EXPECT_EQ(Column(*db.Db.Query, u"SELECT COUNT(*) FROM T3"), "2");
      if (db.Open.Active()) {
        db.Open.Refresh();
        EXPECT_EQ(db.Open.RecordCount(), 2);
      }
      RunStatement(*db.Db.Query, u"DELETE FROM T3 WHERE ID = 2");
      EXPECT_EQ(Column(*db.Db.Query, u"SELECT COUNT(*) FROM T3"), "1");
      db.Open.Close();
      const std::string file = db.Db.File();
      db.Db.Db.Database->Close();
      EXPECT_EQ(IntegrityOf(file), "clean");
      db.Db.Db.Database->Open();
      EXPECT_EQ(Column(*db.Db.Query, u"SELECT ID FROM T3"), "1");
    }
}

TEST(SQLFailedStatementViews, AnEmptyTableReadsEmptyAfterAFailedInsert) {
  for (const TViewCase& view : ViewCases()) {
    SCOPED_TRACE(view.Name);
    TFailureFixture db({});
    db.LeaveOpen(view.View);
    if (HasFatalFailure()) return;
    EXPECT_NE(FailureOf([&] { RunStatement(*db.Db.Query, u"INSERT INTO T3 (ID, N) VALUES (6, 1), (7, 1), (6, 1)"); }),
              "");
    EXPECT_EQ(FailureOf([&] { EXPECT_EQ(Column(*db.Db.Query, u"SELECT * FROM T3"), ""); }), "");
    EXPECT_EQ(Column(*db.Db.Query, u"SELECT COUNT(*) FROM T3"), "0");
    if (db.Open.Active()) {
      db.Open.Refresh();
      EXPECT_EQ(db.Open.RecordCount(), 0);
      EXPECT_TRUE(db.Open.Eof());
    }
    RunStatement(*db.Db.Query, u"INSERT INTO T3 (ID, N) VALUES (9, 9)");
    EXPECT_EQ(Column(*db.Db.Query, u"SELECT ID FROM T3"), "9");
  }
}

// The temporary indexes the table has, as the table data of its open
// component holds them.
int32_t TemporaryIndexCount(TZIXTable& table) {
  auto* cursor = dynamic_cast<TZIXLocalCursor*>(table.Handle());
  const TZIXIndexDefs* defs = cursor != nullptr ? cursor->TableData()->GetIndexDefs() : nullptr;
  int32_t count = 0;
  for (int32_t defNo = 0; defs != nullptr && defNo < defs->GetCount(); ++defNo)
    count += defs->GetIndexDef(defNo)->FTemporary ? 1 : 0;
  return count;
}

// A join leaves a temporary index on T3.C while a component keeps T3 open;
// a failed UPDATE and a failed INSERT change that index before they fail. The
// joins afterwards read the rows left, and a later INSERT goes into an
// index that holds exactly them.
TEST(SQLFailedStatementViews, ATemporaryIndexFollowsTheRowsLeft) {
  // The failed UPDATE is tried again once, on the rows the first attempt left.
  const TZIXSQLSettings saved = SQLSettings();
  SQLSettings().UpdateAttempts = 2;
  SQLSettings().UpdateRetrySleep = 1;
  struct TRestore {
    const TZIXSQLSettings& Saved;
    ~TRestore() { SQLSettings() = Saved; }
  } restore{saved};
  TFailureFixture db({});
  RunStatement(*db.Db.Query, u"ALTER TABLE T3 ADD (C VARCHAR(10))");
  RunStatement(*db.Db.Query, u"CREATE TABLE T4 (C VARCHAR(10))");
  RunStatement(*db.Db.Query, u"INSERT INTO T4 (C) VALUES ('c1'), ('c2')");
  std::u16string rows;
  for (int32_t id = 1; id <= 40; ++id)
    rows += (id > 1 ? u", (" : u"(") + IntToWideStr(id) + u", 0, 'c" + IntToWideStr(id % 4) + u"')";
  RunStatement(*db.Db.Query, u"INSERT INTO T3 (ID, N, C) VALUES " + rows);
  db.LeaveOpen(TOpenView::OpenTableComponent);
  const std::u16string join = u"SELECT COUNT(*) FROM T4 JOIN T3 ON T3.C = T4.C";
  ASSERT_EQ(Column(*db.Db.Query, join), "20");
  ASSERT_EQ(TemporaryIndexCount(db.Open), 1);
  EXPECT_NE(FailureOf([&] { RunStatement(*db.Db.Query, u"UPDATE T3 SET C = 'c1', N = 10 / (ID - 20)"); }), "");
  EXPECT_EQ(Column(*db.Db.Query, join), "20");
  std::u16string failing;
  for (int32_t id = 100; id < 1100; ++id) failing += u"(" + IntToWideStr(id) + u", 1, 'c1'), ";
  EXPECT_NE(FailureOf([&] {
              RunStatement(*db.Db.Query, u"INSERT INTO T3 (ID, N, C) VALUES " + failing + u"(1100, NULL, 'c1')");
            }),
            "");
  EXPECT_EQ(Column(*db.Db.Query, join), "20");
  EXPECT_EQ(Column(*db.Db.Query, u"SELECT COUNT(*) FROM T3"), "40");
  RunStatement(*db.Db.Query, u"INSERT INTO T3 (ID, N, C) VALUES (41, 0, 'c2'), (42, 0, 'c3')");
  EXPECT_EQ(Column(*db.Db.Query, join), "21");
}
