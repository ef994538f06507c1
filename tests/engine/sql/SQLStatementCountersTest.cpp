// A statement that changes many rows writes its table's counters (record
// count, change state, autoincrement values) once, before its commit,
// instead of at every row. The file must stay exactly as safe: every
// reader sees the counters that belong to the rows it sees (another
// process reading while the statement runs, another session of the same
// process loading them in the middle of a batch), a cancelled batch or a
// failed statement leaves them as the rows are, and a process killed in
// the middle of the statement or of its commit leaves a file whose
// committed rows and counters agree. Files opened as the shell opens them
// (multi-user) and as the programs do (single-user).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "tests/engine/sql/ProcessCrossingSupport.h"

namespace sql_statement_counters_test {

using namespace process_crossing;

constexpr int32_t RowCount = 40;

// What the table holds: the rows' count (as its counters answer it), the
// rows' count as a scan finds them, and the sum of C.
struct TTableFigures {
  int64_t Counted = -1;
  int64_t Scanned = -1;
  int64_t Sum = -1;
  bool operator==(const TTableFigures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TTableFigures& figures) {
  return out << "count " << figures.Counted << ", scanned " << figures.Scanned << ", sum " << figures.Sum;
}

struct TStatementCase {
  const char* Name;
  std::vector<std::u16string> Statements;
  TTableFigures After;
  // C of the rows with ID 1 to 5 after the statements.
  int64_t FirstRowsC;
  // A multi-user transaction's rows read the counters again at every row
  // (another process may have changed the table since), which writes
  // them; elsewhere the statements write them once.
  bool WritesOnceMultiUser = true;
};

// Each starts from RowCount rows with C 0.
const std::vector<TStatementCase>& StatementCases() {
  static const std::vector<TStatementCase> cases = {
      {"UPDATE of every row", {u"UPDATE T SET C = C + 1"}, {RowCount, RowCount, RowCount}, 1},
      {"DELETE of half the rows", {u"DELETE FROM T WHERE ID > 20"}, {RowCount / 2, RowCount / 2, 0}, 0},
      {"INSERT of a SELECT",
       {u"INSERT INTO T (ID, C) SELECT ID + 100, C + 2 FROM T"},
       {2 * RowCount, 2 * RowCount, 2 * RowCount},
       0},
      {"a transaction's UPDATE and DELETE",
       {u"START TRANSACTION", u"UPDATE T SET C = C + 1", u"DELETE FROM T WHERE ID > 20", u"COMMIT"},
       {RowCount / 2, RowCount / 2, RowCount / 2},
       1,
       false},
  };
  return cases;
}

const TTableFigures Before{RowCount, RowCount, 0};

std::vector<std::u16string> TableSetup() {
  std::vector<std::u16string> setup = {u"CREATE TABLE T (ID INTEGER PRIMARY KEY, C INTEGER)"};
  for (int32_t id = 1; id <= RowCount; ++id)
    setup.push_back(u"INSERT INTO T (ID, C) VALUES (" + Utf8ToWide(std::to_string(id)) + u", 0)");
  return setup;
}

// A database component of this process on the file, opened either way,
// with a query and a table component on T.
class TProcessDatabase {
 public:
  TProcessDatabase(const std::string& file, const std::string& name, bool multiUser) {
    FDatabase.SetDatabaseName(name);
    FDatabase.SetDatabaseFileName(file);
    FDatabase.SetSilentMode(true);
    FDatabase.SetMultiUser(multiUser);
    FDatabase.Open();
    FQuery.SetDatabaseName(name);
    FQuery.SetParamCheck(false);
    Table.SetDatabaseName(name);
    Table.SetTableName("T");
  }
  ~TProcessDatabase() {
    Table.Close();
    FQuery.Close();
    FDatabase.Close();
  }
  TProcessDatabase(const TProcessDatabase&) = delete;
  TProcessDatabase& operator=(const TProcessDatabase&) = delete;

  void Exec(const std::u16string& sql) {
    FQuery.Close();
    FQuery.SetSQL(sql);
    FQuery.ExecSQL();
    FQuery.Close();
  }
  void ExecAll(const std::vector<std::u16string>& statements) {
    for (const std::u16string& sql : statements) Exec(sql);
  }
  int64_t Number(const std::u16string& sql) {
    FQuery.Close();
    FQuery.SetSQL(sql);
    FQuery.Open();
    const int64_t value = FQuery.Fields(0)->IsNull() ? 0 : FQuery.Fields(0)->AsLargeInt();
    FQuery.Close();
    return value;
  }
  TTableFigures Figures() {
    Table.Close();
    Table.Open();
    TTableFigures figures;
    figures.Counted = Table.RecordCount();
    Table.Close();
    figures.Scanned = Number(u"SELECT COUNT(*) FROM T WHERE C >= 0");
    figures.Sum = Number(u"SELECT SUM(C) FROM T");
    return figures;
  }
  // The table's change state as its counters hold it.
  int32_t TableState() {
    Table.Close();
    Table.Open();
    auto* cursor = dynamic_cast<TZIXLocalCursor*>(Table.Handle());
    auto* data = cursor ? dynamic_cast<TZIXDiskTableData*>(cursor->TableData()) : nullptr;
    const int32_t state = data ? data->LastUsedTableState() : -1;
    Table.Close();
    return state;
  }

  TZIXTable Table;

 private:
  TZIXDatabase FDatabase;
  TZIXQuery FQuery;
};

// Another process that reads the figures from the file, opened
// multi-user, whenever the test asks. Started before this process opens
// the file: a process forked from one that has it open would share its
// descriptors.
class TReaderProcess {
 public:
  explicit TReaderProcess(const std::string& file)
      : FChild([=](TChildProcess& self) {
          while (self.Receive() == ReadFigures) {
            // Closed before the answer: the test may open the file
            // single-user next.
            const TTableFigures figures = TProcessDatabase(file, "READER", true).Figures();
            self.SendNumber(figures.Counted);
            self.SendNumber(figures.Scanned);
            self.SendNumber(figures.Sum);
          }
        }) {}
  ~TReaderProcess() {
    FChild.Send(CrossingDone);
    FChild.WaitForExit();
  }
  TReaderProcess(const TReaderProcess&) = delete;
  TReaderProcess& operator=(const TReaderProcess&) = delete;

  TTableFigures Figures() {
    FChild.Send(ReadFigures);
    TTableFigures figures;
    figures.Counted = FChild.ReceiveNumber();
    figures.Scanned = FChild.ReceiveNumber();
    figures.Sum = FChild.ReceiveNumber();
    return figures;
  }

 private:
  static constexpr char ReadFigures = 'F';
  TChildProcess FChild;
};

std::string IntegrityOf(const std::string& file) {
  const TZIXIntegrityReport report = CheckFileIntegrity(file);
  return report.IsClean() ? "clean" : report.Text();
}

const char* OpenName(bool multiUser) { return multiUser ? "multi-user" : "single-user"; }

}  // namespace sql_statement_counters_test

using namespace sql_statement_counters_test;

TEST(SQLStatementCounters, AStatementWritesItsCountersOnceAndCommitsThemWithItsRows) {
  for (const bool multiUser : {true, false})
    for (const TStatementCase& statement : StatementCases()) {
      SCOPED_TRACE(std::string(statement.Name) + ", " + OpenName(multiUser));
      TSharedFile shared(TableSetup());
      const std::string& file = shared.Fresh();
      TReaderProcess other(file);
      {
        TProcessDatabase process(file, "WRITER", multiUser);
        const int64_t before = DiskTableReadCounters().CountersWritten.load();
        process.ExecAll(statement.Statements);
        if (!multiUser || statement.WritesOnceMultiUser) {
          EXPECT_EQ(DiskTableReadCounters().CountersWritten.load() - before, 1);
        }
        EXPECT_EQ(process.Figures(), statement.After);
        if (multiUser) {
          EXPECT_EQ(other.Figures(), statement.After);
        }
        // The next statement's counters start from the statement's.
        process.Exec(u"INSERT INTO T (ID, C) VALUES (1000, 0)");
      }
      TTableFigures afterInsert = statement.After;
      ++afterInsert.Counted;
      ++afterInsert.Scanned;
      EXPECT_EQ(other.Figures(), afterInsert);
      EXPECT_EQ(IntegrityOf(file), "clean");
    }
}

// The crossings stop the statement at each of its first unlocks, then at
// every CrossingStride-th.
constexpr int32_t CrossedEveryPause = 12;
constexpr int32_t CrossingStride = 9;

TEST(SQLStatementCounters, AnotherProcessReadsTheCommittedRowsAndCountersWhileAStatementRuns) {
  for (const TStatementCase& statement : StatementCases()) {
    SCOPED_TRACE(statement.Name);
    TSharedFile shared(TableSetup());
    int32_t acted = 0;
    for (int32_t pause = 1;; ++pause) {
      const std::string& file = shared.Fresh();
      TReaderProcess other(file);
      // The other process answers 1 for the figures before the statement,
      // 2 for those after, 3 when the statement's lock kept it out, and 0
      // for anything else.
      TCrossing crossing(
          file, pause,
          [&](TSharedFileProcess& p) {
            for (const std::u16string& sql : statement.Statements)
              if (p.TryExec(sql) != 0) return 1;
            return 0;
          },
          [&](TSharedFileProcess& p) {
            TTableFigures figures;
            const int32_t code = ErrorCodeOf([&] {
              figures.Counted = p.Number(u"SELECT COUNT(*) FROM T");
              figures.Scanned = p.Number(u"SELECT COUNT(*) FROM T WHERE C >= 0");
              figures.Sum = p.Number(u"SELECT SUM(C) FROM T");
            });
            if (code != 0) return 3;
            return figures == Before ? 1 : figures == statement.After ? 2 : 0;
          });
      ASSERT_TRUE(crossing.Clean()) << "pause " << pause;
      EXPECT_EQ(crossing.StoppedResult(), 0) << "pause " << pause;
      if (crossing.OtherActed()) {
        EXPECT_NE(crossing.OtherResult(), 0) << "pause " << pause;
        ++acted;
      }
      EXPECT_EQ(other.Figures(), statement.After) << "pause " << pause;
      EXPECT_EQ(IntegrityOf(file), "clean") << "pause " << pause;
      if (!crossing.Stopped()) break;
      // Every window early in the statement, then a sample of the rows'.
      if (pause >= CrossedEveryPause) pause += CrossingStride - 1;
    }
    EXPECT_GT(acted, 0);
  }
}

namespace sql_statement_counters_test {

// Where the writer dies: at its n-th write to the file (every other one
// torn), which all fall in the commit, or at its n-th step of any kind
// (reads, locks and unlocks while it changes the rows, then the commit's
// writes), every KillStride-th after the first CrossedEveryPause.
enum class TKill { AtWrite, AtStep };
constexpr int32_t KillStride = 16;

struct TKillCase {
  const char* Name;
  TKill Kill;
};

const TKillCase KillCases[] = {{"killed at a write", TKill::AtWrite}, {"killed at a step", TKill::AtStep}};

// Runs the statement in a process of its own that is killed at the n-th
// write or step; true when it finished first.
bool RunUntilKilled(const std::string& file, bool multiUser, const std::vector<std::u16string>& statements, TKill kill,
                    int64_t n) {
  TChildProcess writer([=](TChildProcess& self) {
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    TProcessDatabase process(file, "WRITER", multiUser);
    faulty.LoseUnsyncedWrites(true, uint32_t(n));
    int64_t steps = 0;
    if (kill == TKill::AtWrite)
      faulty.CrashAtWrite(n, n % 2 == 1);
    else
      faulty.SetStepHook([&](TFileStep, const std::string&, int64_t, int64_t) {
        if (++steps == n) faulty.Crash();
      });
    process.ExecAll(statements);
    faulty.Heal();
    faulty.SetStepHook(nullptr);
    self.Send(CrossingDone);
  });
  const bool finished = writer.Receive() == CrossingDone;
  writer.WaitForExit();
  return finished;
}

}  // namespace sql_statement_counters_test

TEST(SQLStatementCounters, AKilledStatementOrCommitLeavesRowsAndCountersThatAgree) {
  for (const TKillCase& kill : KillCases)
    for (const bool multiUser : {true, false})
      for (const TStatementCase& statement : StatementCases()) {
        SCOPED_TRACE(std::string(statement.Name) + ", " + OpenName(multiUser) + ", " + kill.Name);
        TSharedFile shared(TableSetup());
        int32_t killed = 0;
        for (int64_t n = 1;; ++n) {
          const std::string& file = shared.Fresh();
          const int32_t stateBefore = TProcessDatabase(file, "STATE", false).TableState();
          const bool finished = RunUntilKilled(file, multiUser, statement.Statements, kill.Kill, n);
          if (!finished) ++killed;
          // The open rolls a half commit back first.
          auto check = std::make_unique<TProcessDatabase>(file, "CHECK", multiUser);
          const TTableFigures figures = check->Figures();
          const bool changed = figures == statement.After;
          EXPECT_TRUE(changed || figures == Before) << "at " << n << ": " << figures;
          // The change state moved with the rows or not at all.
          const int32_t state = check->TableState();
          if (changed)
            EXPECT_GT(state, stateBefore) << "at " << n;
          else
            EXPECT_EQ(state, stateBefore) << "at " << n;
          // The file takes the next statements as any other.
          check->Exec(u"UPDATE T SET C = C + 1");
          check->Exec(u"DELETE FROM T WHERE ID <= 5");
          const TTableFigures start = changed ? statement.After : Before;
          const int64_t deletedSum = 5 * ((changed ? statement.FirstRowsC : 0) + 1);
          const TTableFigures model{start.Counted - 5, start.Scanned - 5, start.Sum + start.Counted - deletedSum};
          EXPECT_EQ(check->Figures(), model) << "at " << n;
          check.reset();
          EXPECT_EQ(IntegrityOf(file), "clean") << "at " << n;
          if (finished) break;
          if (kill.Kill == TKill::AtStep && n >= CrossedEveryPause) n += KillStride - 1;
        }
        EXPECT_GT(killed, 0);
      }
}

namespace sql_statement_counters_test {

enum class TBatchEnd { Commit, Cancel };

// A program's batch of deletes on one database component while another
// component of the same process (its own session) reads the table in the
// middle of it.
TTableFigures BatchBesideAnotherSession(const std::string& file, bool multiUser, TBatchEnd end) {
  TProcessDatabase writer(file, "BATCHWRITER", multiUser);
  TProcessDatabase reader(file, "BATCHREADER", multiUser);
  writer.Table.Open();
  TZIXCursor& cursor = *writer.Table.Handle();
  cursor.BeginBatchUpdate();
  writer.Table.First();
  for (int32_t n = 0; n < 3; ++n) writer.Table.Delete();
  // Loads the counters for its own session, as the file shows them to it.
  reader.Table.Open();
  const int32_t seen = reader.Table.RecordCount();
  if (multiUser) {
    EXPECT_EQ(seen, RowCount);
  }
  reader.Table.Close();
  for (int32_t n = 0; n < 2; ++n) writer.Table.Delete();
  if (end == TBatchEnd::Commit)
    cursor.EndBatchUpdate();
  else
    cursor.CancelBatchUpdate();
  writer.Table.Close();
  EXPECT_EQ(writer.Figures(), reader.Figures());
  // A later change writes counters from the rows as they are.
  writer.Exec(u"INSERT INTO T (ID, C) VALUES (1000, 0)");
  return reader.Figures();
}

}  // namespace sql_statement_counters_test

TEST(SQLStatementCounters, ASessionReadingInTheMiddleOfABatchOrItsCancelKeepsTheCountersTheRowsHave) {
  for (const bool multiUser : {true, false})
    for (const TBatchEnd end : {TBatchEnd::Commit, TBatchEnd::Cancel}) {
      SCOPED_TRACE(std::string(OpenName(multiUser)) + (end == TBatchEnd::Commit ? ", committed" : ", cancelled"));
      TSharedFile shared(TableSetup());
      const std::string& file = shared.Fresh();
      TReaderProcess other(file);
      const int64_t left = end == TBatchEnd::Commit ? RowCount - 5 + 1 : RowCount + 1;
      EXPECT_EQ(BatchBesideAnotherSession(file, multiUser, end), (TTableFigures{left, left, 0}));
      EXPECT_EQ(other.Figures(), (TTableFigures{left, left, 0}));
      EXPECT_EQ(IntegrityOf(file), "clean");
    }
}

TEST(SQLStatementCounters, AFailedOrRolledBackStatementLeavesTheCountersOfTheRowsLeft) {
  struct TFailureCase {
    const char* Name;
    std::vector<std::u16string> Statements;
    bool Fails;
  };
  const std::vector<TFailureCase> cases = {
      // Rows change before one takes a key the table holds.
      {"an UPDATE failing at its fourth row", {u"UPDATE T SET ID = 44 - ID, C = 1 WHERE ID <= 5"}, true},
      {"an INSERT of a SELECT failing at its tenth row", {u"INSERT INTO T (ID, C) SELECT 50 - ID, 1 FROM T"}, true},
      {"a rolled-back transaction",
       {u"START TRANSACTION", u"UPDATE T SET C = C + 1", u"DELETE FROM T WHERE ID > 20", u"ROLLBACK"},
       false},
  };
  for (const bool multiUser : {true, false})
    for (const TFailureCase& failure : cases) {
      SCOPED_TRACE(std::string(failure.Name) + ", " + OpenName(multiUser));
      TSharedFile shared(TableSetup());
      const std::string& file = shared.Fresh();
      TReaderProcess other(file);
      {
        TProcessDatabase process(file, "WRITER", multiUser);
        bool failed = false;
        for (const std::u16string& sql : failure.Statements) failed |= ErrorCodeOf([&] { process.Exec(sql); }) != 0;
        EXPECT_EQ(failed, failure.Fails);
        EXPECT_EQ(process.Figures(), Before);
        if (multiUser) {
          EXPECT_EQ(other.Figures(), Before);
        }
        process.Exec(u"DELETE FROM T WHERE ID <= 10");
      }
      EXPECT_EQ(other.Figures(), (TTableFigures{RowCount - 10, RowCount - 10, 0}));
      EXPECT_EQ(IntegrityOf(file), "clean");
    }
}
