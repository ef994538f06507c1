// A SELECT against a table another process holds: with the waits shrunk
// it gives up with "Table is locked", whether the table was held when the
// statement opened it or taken between the open and the statement's
// locking loop, and it returns the rows when the other process lets go
// while the statement is still waiting. The other process is a forked
// child that opens the file itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/ZIXSQLSettings.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "platform/os/Environment.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/engine/sql/ProcessCrossingSupport.h"

namespace sql_select_locks_test {

using namespace ddl_table_test_support;

// Waits short enough for a test, for the scope's lifetime; the codes
// stay the same.
class TShrunkLockBudgets {
 public:
  TShrunkLockBudgets() : FSQL(SQLSettings()), FTable(DiskTableLockBudget) {
    SQLSettings().AOLockTries = 1;
    SQLSettings().AOLockDelay = 1;
    SQLSettings().SelectLockAttempts = 5;
    SQLSettings().SelectLockSleep = 1;
    DiskTableLockBudget.OpenTries = 2;
    DiskTableLockBudget.OpenDelay = 1;
    DiskTableLockBudget.ReadTries = 2;
    DiskTableLockBudget.ReadDelay = 1;
  }
  ~TShrunkLockBudgets() {
    SQLSettings() = FSQL;
    DiskTableLockBudget = FTable;
  }
  TShrunkLockBudgets(const TShrunkLockBudgets&) = delete;
  TShrunkLockBudgets& operator=(const TShrunkLockBudgets&) = delete;

 private:
  TZIXSQLSettings FSQL;
  TZIXDiskTableLockBudget FTable;
};

// The default environment, except that every sleep first tells OnSleep
// its length: the other process acts in the middle of the statement's
// waiting.
class TWatchedSleepEnvironment : public TEnvironment {
 public:
  explicit TWatchedSleepEnvironment(std::function<void(int32_t)> onSleep) : OnSleep(std::move(onSleep)) {}
  uint64_t Random64() override { return DefaultEnvironment().Random64(); }
  int64_t MonotonicMilliseconds() override { return DefaultEnvironment().MonotonicMilliseconds(); }
  void Sleep(int32_t milliseconds) override {
    ++Sleeps;
    OnSleep(milliseconds);
    DefaultEnvironment().Sleep(milliseconds);
  }
  uint64_t AvailablePhysicalMemory() override { return DefaultEnvironment().AvailablePhysicalMemory(); }

  std::function<void(int32_t)> OnSleep;
  int32_t Sleeps = 0;
};

// A database file with T (A integer, B text) and U (X integer, one row);
// the fixture's own database is closed while the other process starts,
// so that it shares nothing.
class TLockedTableFixture : public TSQLFixture {
 public:
  TLockedTableFixture() {
    Exec(u"CREATE TABLE T (A INTEGER, B VARCHAR(20))");
    Exec(u"CREATE TABLE U (X INTEGER)");
    std::unique_ptr<TZIXTable> table = Table("T");
    AppendRows(*table, {{u"1", u"x"}, {u"2", u"y"}});
    std::unique_ptr<TZIXTable> other = Table("U");
    AppendRows(*other, {{u"7"}});
    Query.reset();
    Database->Close();
  }

  // The other process: opens T and U, takes lockType on `first` and
  // answers 'L'. On 's' it lets go of that table, takes lockType on the
  // other and answers 'S'; on 'u' it lets go and answers 'U'; on 'q' it
  // ends.
  std::unique_ptr<TChildProcess> HoldTable(TZIXLockType lockType, const std::string& first = "T") {
    const std::string file = File;
    auto child = std::make_unique<TChildProcess>([file, lockType, first](TChildProcess& self) {
      TZIXDatabase database;
      database.SetDatabaseName("HOLDER");
      database.SetDatabaseFileName(file);
      database.SetMultiUser(true);
      database.Open();
      TZIXTable t, u;
      for (TZIXTable* table : {&t, &u}) {
        table->SetDatabaseName("HOLDER");
        table->SetTableName(table == &t ? "T" : "U");
        table->Open();
      }
      TZIXTable* held = first == "T" ? &t : &u;
      self.Send(held->Handle()->LockTable(lockType, 1, 0, false) ? 'L' : 'F');
      for (char command = self.Receive(); command == 's' || command == 'u'; command = self.Receive()) {
        held->Handle()->UnlockTable(lockType, false);
        if (command == 's') {
          held = held == &t ? &u : &t;
          self.Send(held->Handle()->LockTable(lockType, 1, 0, false) ? 'S' : 'F');
        } else {
          self.Send('U');
        }
      }
      t.Close();
      u.Close();
      database.Close();
    });
    EXPECT_EQ(child->Receive(), 'L');
    Database->Open();
    return child;
  }

  std::vector<std::string> Select(const std::u16string& sql) {
    Query = std::make_unique<TZIXQuery>();
    Query->SetDatabaseName("SQLDB");
    Query->SetSQL(sql);
    Query->Open();
    std::vector<std::string> rows;
    for (Query->First(); !Query->Eof(); Query->Next())
      rows.push_back(WideToUtf8(Query->Fields(0)->AsString()) + "|" + WideToUtf8(Query->Fields(1)->AsString()));
    Query->Close();
    return rows;
  }
};

const std::vector<std::u16string> LockedSelects = {
    u"SELECT A, B FROM T ORDER BY A",
    u"SELECT A, B FROM T WHERE A > 0",
    u"SELECT A, COUNT(*) FROM T GROUP BY A",
};

}  // namespace sql_select_locks_test

using namespace sql_select_locks_test;

TEST(SQLSelectLocks, ATableAnotherProcessHoldsRunsOutTheShrunkBudget) {
  for (TZIXLockType lockType : {ltRW, ltX}) {
    SCOPED_TRACE(int32_t(lockType));
    TLockedTableFixture db;
    TShrunkLockBudgets budgets;
    std::unique_ptr<TChildProcess> other = db.HoldTable(lockType);
    for (const std::u16string& sql : LockedSelects) {
      SCOPED_TRACE(WideToUtf8(sql));
      TSQLError error = SQLErrorOf([&] { db.Select(sql); });
      EXPECT_EQ(error.Code, 20225) << error.Message;
    }
    other->Send('u');
    EXPECT_EQ(other->Receive(), 'U');
    EXPECT_EQ(db.Select(LockedSelects[0]), (std::vector<std::string>{"1|x", "2|y"}));
    other->Send('q');
    EXPECT_EQ(other->WaitForExit(), 0);
  }
}

TEST(SQLSelectLocks, ATableLetGoWhileTheStatementOpensItGivesTheRows) {
  for (const std::u16string& sql : LockedSelects) {
    SCOPED_TRACE(WideToUtf8(sql));
    TLockedTableFixture db;
    TShrunkLockBudgets budgets;
    std::unique_ptr<TChildProcess> other = db.HoldTable(ltRW);
    // The statement's first wait, after a refused try, is where the
    // other process lets go; the open's budget has a try left.
    TWatchedSleepEnvironment environment([&](int32_t) {
      if (environment.Sleeps != 1) return;
      other->Send('u');
      EXPECT_EQ(other->Receive(), 'U');
    });
    TEnvironmentScope scope(environment);
    std::vector<std::string> rows = db.Select(sql);
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], sql == LockedSelects[2] ? "1|1" : "1|x");
    EXPECT_GE(environment.Sleeps, 1);
    other->Send('q');
    EXPECT_EQ(other->WaitForExit(), 0);
  }
}

// The other process holds U while the statement opens its tables and, at
// the locking loop's first wait (the opens read no row, so they wait for
// nobody), takes T instead: the statement meets T, a table taken after its
// open, in its locking loop, whose sleeps are the only ones of
// SelectLockSleep ms (the lock manager's shrunk pauses last 0 ms).
TEST(SQLSelectLocks, ATableTakenAfterItsOpenWaitsInTheLockingLoop) {
  for (const bool letGo : {false, true}) {
    SCOPED_TRACE(letGo ? "let go" : "held");
    TLockedTableFixture db;
    TShrunkLockBudgets budgets;
    SQLSettings().SelectLockSleep = 2;
    std::unique_ptr<TChildProcess> other = db.HoldTable(ltRW, "U");
    int32_t loopSleeps = 0;
    TWatchedSleepEnvironment environment([&](int32_t milliseconds) {
      if (milliseconds != SQLSettings().SelectLockSleep) return;
      if (++loopSleeps == 1) {
        other->Send('s');
        EXPECT_EQ(other->Receive(), 'S');
      }
      if (loopSleeps == 2 && letGo) {
        other->Send('u');
        EXPECT_EQ(other->Receive(), 'U');
      }
    });
    TEnvironmentScope scope(environment);
    const std::u16string sql = u"SELECT T.A, T.B FROM T, U ORDER BY A";
    if (letGo) {
      EXPECT_EQ(db.Select(sql), (std::vector<std::string>{"1|x", "2|y"}));
      EXPECT_EQ(loopSleeps, 2);
    } else {
      TSQLError error = SQLErrorOf([&] { db.Select(sql); });
      EXPECT_EQ(error.Code, 20225) << error.Message;
      EXPECT_EQ(loopSleeps, SQLSettings().SelectLockAttempts);
    }
    other->Send('q');
    EXPECT_EQ(other->WaitForExit(), 0);
  }
}

// A statement's locks go with it, whichever way it ran: a copied result
// (a lookup, a scan, a join), a live result once closed, and a statement
// that failed after its table was open. Each runs twice, the second time
// from what the first open of the table kept. The other process, which
// opened the file before them, then takes the table alone at its first try.
TEST(SQLSelectLocks, AStatementLeavesNoLockOnItsTable) {
  struct TForm {
    const char* Name;
    std::u16string SQL;
    bool Live;
    bool Fails;
  };
  const TForm forms[] = {
      {"lookup", u"SELECT A, B FROM T WHERE A = 1", false, false},
      {"scan", u"SELECT A, B FROM T", false, false},
      {"join", u"SELECT T.A, T.B FROM T, U", false, false},
      {"live", u"SELECT A, B FROM T WHERE A > 0", true, false},
      {"failed", u"SELECT A, B FROM T WHERE Z = 1", false, true},
  };
  for (const TForm& form : forms) {
    SCOPED_TRACE(form.Name);
    TLockedTableFixture db;
    // The other process: opens the file and, on 'x', answers whether it
    // takes T alone ('L' or 'F'), letting go of it again.
    const std::string file = db.File;
    TChildProcess other([file](TChildProcess& self) {
      TZIXDatabase database;
      database.SetDatabaseName("OTHER");
      database.SetDatabaseFileName(file);
      database.SetMultiUser(true);
      database.Open();
      TZIXTable table;
      table.SetDatabaseName("OTHER");
      table.SetTableName("T");
      table.Open();
      self.Send('O');
      while (self.Receive() == 'x') {
        const bool alone = table.Handle()->LockTable(ltX, 1, 0, false);
        if (alone) table.Handle()->UnlockTable(ltX, false);
        self.Send(alone ? 'L' : 'F');
      }
      table.Close();
      database.Close();
    });
    ASSERT_EQ(other.Receive(), 'O');
    db.Database->Open();
    for (int32_t run = 0; run < 2; ++run) {
      SCOPED_TRACE(run);
      db.Query = std::make_unique<TZIXQuery>();
      db.Query->SetDatabaseName("SQLDB");
      db.Query->SetSQL(form.SQL);
      db.Query->SetRequestLive(form.Live);
      if (form.Fails) {
        EXPECT_NE(SQLErrorOf([&] { db.Query->Open(); }).Code, 0);
      } else {
        db.Query->Open();
        EXPECT_FALSE(db.Query->Eof());
        db.Query->Close();
      }
      db.Query.reset();
      other.Send('x');
      EXPECT_EQ(other.Receive(), 'L');
    }
    other.Send('q');
    EXPECT_EQ(other.WaitForExit(), 0);
  }
}

// A multi-user statement opens its table under a shared lock whose grant
// looks at the file's State; when that look finds no other process's
// commit since the table's counters were last read, their cached page is
// the file's and its State is not read again. Each case: this process
// reads T twice (the second time from the cached counters), another
// process, forked and opening the file itself, acts on the file, and the
// statements here then give what the file holds, or fail as the file's
// fate says.
namespace sql_checked_counters_test {

using process_crossing::TSharedFile;
using process_crossing::TSharedFileProcess;

const std::vector<std::u16string> CountersSetup = {
    u"CREATE TABLE T (A INTEGER NOT NULL, B VARCHAR(10), PRIMARY KEY (A))",
    u"CREATE TABLE U (X INTEGER)",
    u"INSERT INTO T (A, B) VALUES (1, 'one'), (2, 'two')",
    u"INSERT INTO U (X) VALUES (7)",
};

const std::u16string CountOfT = u"SELECT COUNT(*) FROM T";
const std::u16string RowsOfT = u"SELECT A, B FROM T ORDER BY A";

// A case: what the other process does (then it answers 'D'; one that
// holds what it took waits for the test's byte and is killed), what this
// process's statement does while it holds, and what this process reads
// after.
struct TOtherAct {
  const char* Name;
  std::function<void(TSharedFileProcess&)> Act;
  bool Holds;
  // While it holds: this process's statement is refused, or gives the
  // rows as they were.
  bool RefusedWhileHeld;
  int64_t Count;
  std::vector<std::string> Rows;
  // What the message of the error this process's next statement raises
  // instead says; nullptr: no error.
  const char* Error;
};

const std::vector<std::string> RowsBefore = {"1|one", "2|two"};

std::vector<TOtherAct> OtherActs() {
  return {
      {"inserts into T", [](TSharedFileProcess& p) { p.Exec(u"INSERT INTO T (A, B) VALUES (3, 'three')"); },
       false, false, 3, {"1|one", "2|two", "3|three"}, nullptr},
      {"updates T", [](TSharedFileProcess& p) { p.Exec(u"UPDATE T SET B = 'TWO' WHERE A = 2"); },
       false, false, 2, {"1|one", "2|TWO"}, nullptr},
      {"deletes from T in a transaction with U",
       [](TSharedFileProcess& p) {
         if (p.TryTransaction({u"DELETE FROM T WHERE A = 1", u"INSERT INTO U (X) VALUES (8)"}) != 0)
           throw std::runtime_error("transaction");
       },
       false, false, 1, {"2|two"}, nullptr},
      {"commits to U alone", [](TSharedFileProcess& p) { p.Exec(u"INSERT INTO U (X) VALUES (9)"); },
       false, false, 2, RowsBefore, nullptr},
      {"changes T uncommitted and is killed",
       [](TSharedFileProcess& p) {
         p.Exec(u"START TRANSACTION");
         p.Exec(u"INSERT INTO T (A, B) VALUES (4, 'four')");
         p.Exec(u"UPDATE T SET B = 'ONE' WHERE A = 1");
       },
       true, false, 2, RowsBefore, nullptr},
      {"holds T exclusively and is killed",
       [](TSharedFileProcess&) {
         static TZIXTable table;
         table.SetDatabaseName("OTHER");
         table.SetTableName("T");
         table.Open();
         if (!table.Handle()->LockTable(ltX, 1, 0, false)) throw std::runtime_error("exclusive lock");
       },
       true, true, 2, RowsBefore, nullptr},
      {"replaces the file with a changed copy",
       [](TSharedFileProcess& p) { p.Exec(u"INSERT INTO T (A, B) VALUES (5, 'five')"); }, false, false, 0, {},
       "replaced"},
  };
}

}  // namespace sql_checked_counters_test

using namespace sql_checked_counters_test;

TEST(SQLCheckedCounters, AnotherProcesssActBetweenStatementsIsSeenByTheNext) {
  for (const TOtherAct& act : OtherActs()) {
    SCOPED_TRACE(act.Name);
    TSharedFile shared(CountersSetup);
    const std::string file = shared.File();
    const bool replaces = act.Error != nullptr;
    // Forked before this process opens the file, so that it shares nothing
    // of it; it acts on the test's 'g'. The replacing one acts on a copy of
    // the file and renames it over the name.
    TChildProcess other([&act, file, replaces](TChildProcess& self) {
      if (self.Receive() != 'g') return;
      const std::string copy = file + ".new";
      if (replaces) std::filesystem::copy_file(file, copy);
      {
        TSharedFileProcess process(replaces ? copy : file, "OTHER");
        act.Act(process);
        self.Send('D');
        if (act.Holds) self.Receive();
      }
      if (replaces) std::filesystem::rename(copy, file);
    });
    TSharedFileProcess here(file, "HERE");
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(here.Number(CountOfT), 2);
      ASSERT_EQ(here.Rows(RowsOfT), RowsBefore);
    }
    other.Send('g');
    ASSERT_EQ(other.Receive(), 'D');
    if (act.Holds) {
      sql_select_locks_test::TShrunkLockBudgets shrunk;
      if (act.RefusedWhileHeld)
        EXPECT_NE(here.TryExec(CountOfT), 0);
      else
        EXPECT_EQ(here.Rows(RowsOfT), RowsBefore);
      other.Kill();
    } else {
      ASSERT_EQ(other.WaitForExit(), 0);
    }
    if (replaces) {
      std::string message;
      try {
        here.Number(CountOfT);
      } catch (const std::exception& error) {
        message = error.what();
      }
      EXPECT_NE(message.find(act.Error), std::string::npos) << message;
      continue;
    }
    // Twice: the first reads the counters anew, the second from its cache.
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(here.Number(CountOfT), act.Count);
      EXPECT_EQ(here.Rows(RowsOfT), act.Rows);
    }
  }
}

// Another process killed at each write of its commit in turn (changing T
// and U in one transaction): this process's next statements see the
// commit whole or not at all, a journal it left rolled back first, and the
// counters read anew agree with the rows.
TEST(SQLCheckedCounters, AProcessKilledAtEachWriteOfItsCommitLeavesItWholeOrNone) {
  const std::vector<std::string> rowsAfter = {"1|ONE", "2|two", "3|three"};
  bool committed = false;
  for (int64_t write = 1; !committed; ++write) {
    SCOPED_TRACE("killed at write " + std::to_string(write));
    ASSERT_LT(write, 200) << "the commit never ended";
    TSharedFile shared(CountersSetup);
    const std::string file = shared.File();
    TChildProcess other([file, write](TChildProcess& self) {
      if (self.Receive() != 'g') return;
      TFaultyFileSystem faulty;
      TFileSystemScope scope(faulty);
      TSharedFileProcess process(file, "OTHER");
      faulty.CrashAtWrite(write, false);
      const int32_t failure = process.TryTransaction(
          {u"INSERT INTO T (A, B) VALUES (3, 'three')", u"UPDATE T SET B = 'ONE' WHERE A = 1",
           u"INSERT INTO U (X) VALUES (8)"});
      self.Send(failure == 0 ? 'D' : 'F');
    });
    TSharedFileProcess here(file, "HERE");
    for (int run = 0; run < 2; ++run) ASSERT_EQ(here.Rows(RowsOfT), RowsBefore);
    other.Send('g');
    const char outcome = other.Receive();
    ASSERT_NE(outcome, 'F');
    committed = outcome == 'D';
    other.Kill();
    const std::vector<std::string> rows = here.Rows(RowsOfT);
    EXPECT_TRUE(rows == RowsBefore || rows == rowsAfter) << testing::PrintToString(rows);
    if (committed) {
      EXPECT_EQ(rows, rowsAfter);
    }
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(here.Number(CountOfT), int64_t(rows.size()));
      EXPECT_EQ(here.Rows(RowsOfT), rows);
      EXPECT_EQ(here.Number(u"SELECT COUNT(*) FROM U"), rows == RowsBefore ? 1 : 2);
    }
  }
}
