// ALTER TABLE and the index statements while another process works on the
// same table, each in its own process on one file opened multi-user (as
// the shell opens it): a structure change holds the table against every
// other process from its read of the old rows to the commit of the new
// table, and a statement reads the table's definition under its own lock,
// so it works on the layout current when it runs. Swept over every unlock
// of one process's statement, with the other process acting in between:
// no committed row is lost, no transaction is committed in half, a reader
// sees every row or is told the table is locked, and the file stays whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/sql/ProcessCrossingSupport.h"

namespace sql_structure_change_crossings_test {

using namespace process_crossing;

// Five accounts of 100 each; the transfers keep the total.
constexpr int32_t Accounts = 5;
constexpr int64_t Total = 500;

std::vector<std::u16string> AccountsFile() {
  return AccountsSetup(Accounts, u"D0 INTEGER, D2 INTEGER", u"D0", u"D0", u"0");
}

// The structure changes swept, each as the shell would send it.
struct TStructureChange {
  const char* Name;
  const char16_t* Statement;
  // What a new component reads of the table after it: a column or index
  // that must be there, or must be gone.
  const char* Layout;
  bool Present;
};

const TStructureChange StructureChanges[] = {
    {"ADD", u"ALTER TABLE ACC ADD (D1 INTEGER)", "D1", true},
    {"DROP", u"ALTER TABLE ACC DROP (D2)", "D2", false},
    {"CREATE INDEX", u"CREATE INDEX ACC_BAL ON ACC (BAL)", "index ACC_BAL", true},
    {"DROP INDEX", u"DROP INDEX ACC.ACC_D0", "index ACC_D0", false},
};

// What the other process's work gave, one bit each, so that it fits the
// byte the test is sent.
enum TWorkBits : int32_t {
  Inserted = 1,       // the INSERT of account 100 was committed
  Transferred = 2,    // the transfer of 7 from account 1 to 2 was committed
  WrongTotal = 4,     // a read of the table gave another count or total
  RowMissed = 8,      // an UPDATE of the transfer found no row to change
  ReadDone = 16,      // the read of the table was had
};

// The other side's work on the accounts, each step on its own: an INSERT,
// a read of the count and the total, and a transfer as two UPDATEs in one
// transaction. Its bits (TWorkBits).
int32_t WorkOnAccounts(TSharedFileProcess& process) {
  int32_t bits = 0;
  if (process.TryExec(u"INSERT INTO ACC (ID, BAL, D0) VALUES (100, 0, 0)") == 0) bits |= Inserted;
  try {
    const std::vector<std::string> read = process.Rows(u"SELECT COUNT(*), SUM(BAL) FROM ACC");
    bits |= ReadDone;
    const std::string expected =
        std::to_string(Accounts + ((bits & Inserted) ? 1 : 0)) + "|" + std::to_string(Total);
    if (read.size() != 1 || read.front() != expected) bits |= WrongTotal;
  } catch (const Exception&) {
    // The table was held: no read.
  }
  const int32_t failed = ErrorCodeOf([&] {
    process.Exec(u"START TRANSACTION");
    for (const char16_t* sql : {u"UPDATE ACC SET BAL = BAL - 7 WHERE ID = 1", u"UPDATE ACC SET BAL = BAL + 7 WHERE ID = 2"}) {
      process.Exec(sql);
      if (process.RowsAffected() != 1) bits |= RowMissed;
    }
    process.Exec(u"COMMIT");
  });
  if (failed != 0) process.RollBackQuietly();
  else bits |= Transferred;
  return bits;
}

// Checks the file after a crossing: every committed row and transfer in
// it, the total kept, the structure change there when it reported
// success, no table left aside, and the file whole.
void ExpectAccountsKept(TSharedFile& file, int32_t bits, bool changed, const TStructureChange& change) {
  EXPECT_EQ(bits & (WrongTotal | RowMissed), 0) << "bits " << bits;
  const std::vector<std::string> rows = file.Rows(u"SELECT ID, BAL FROM ACC ORDER BY ID");
  std::vector<std::string> expected;
  const bool transferred = (bits & Transferred) != 0;
  for (int32_t id = 1; id <= Accounts; ++id) {
    const int32_t balance = 100 + (transferred ? (id == 1 ? -7 : id == 2 ? 7 : 0) : 0);
    expected.push_back(std::to_string(id) + "|" + std::to_string(balance));
  }
  if (bits & Inserted) expected.push_back("100|0");
  EXPECT_EQ(rows, expected);
  // Every index gives the rows a scan gives: no change of a row missed
  // an index it had, nor wrote into one that was gone.
  for (const char16_t* column : {u"D0", u"BAL"}) {
    std::vector<std::string> scanned;
    for (const std::string& row : file.Rows(u"SELECT ID, " + std::u16string(column) + u" FROM ACC"))
      if (row.ends_with("|0")) scanned.push_back(row.substr(0, row.find('|')));
    std::sort(scanned.begin(), scanned.end());
    std::vector<std::string> found = file.Rows(u"SELECT ID FROM ACC WHERE " + std::u16string(column) + u" = 0");
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, scanned) << WideToUtf8(column);
  }
  const std::vector<std::string> layout = [&] {
    TSharedFileProcess reader(file.File(), "LAYOUTREADER");
    return reader.Layout("ACC");
  }();
  const bool present = std::find(layout.begin(), layout.end(), change.Layout) != layout.end();
  if (changed) {
    EXPECT_EQ(present, change.Present) << change.Layout;
  }
  const std::vector<std::string> tables = file.Tables();
  EXPECT_EQ(tables, std::vector<std::string>{"ACC"});
  const TZIXIntegrityReport report = CheckFileIntegrity(file.File());
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

// The failed expectations of the running test so far.
int32_t FailureCount() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

}  // namespace sql_structure_change_crossings_test

using namespace sql_structure_change_crossings_test;

// The structure change is stopped after each of its unlocks in turn; the
// other process inserts, reads and transfers meanwhile, its lock waits cut
// short. The change always goes through in the end.
TEST(SQLStructureChangeCrossings, WorkOfAnotherProcessBetweenAnyTwoStepsOfAStructureChangeIsKept) {
  for (const TStructureChange& change : StructureChanges) {
    TSharedFile file(AccountsFile());
    int32_t held = 0;
    for (int32_t pause = 1;; ++pause) {
      SCOPED_TRACE(std::string(change.Name) + ", stopped after unlock " + std::to_string(pause));
      file.Fresh();
      const std::u16string statement = change.Statement;
      TCrossing crossing(
          file.File(), pause, [&](TSharedFileProcess& p) { return p.TryExec(statement) == 0 ? 0 : 1; },
          WorkOnAccounts);
      ASSERT_TRUE(crossing.Clean());
      if (!crossing.Stopped()) break;
      const int32_t failuresBefore = FailureCount();
      EXPECT_EQ(crossing.StoppedResult(), 0);
      if (!(crossing.OtherResult() & ReadDone)) ++held;
      ExpectAccountsKept(file, crossing.OtherResult(), crossing.StoppedResult() == 0, change);
      // One crossing's faults tell the story: the next change is swept.
      if (FailureCount() > failuresBefore) break;
    }
    EXPECT_GT(held, 0) << change.Name << ": the change never held the table";
  }
}

// The other way round: the inserting, reading and transferring process is
// stopped before each of its locks and after each unlock in turn (the
// window between reading a table's definition and locking the table
// included), and the structure change
// runs meanwhile, its lock waits cut short: where the stopped process
// holds the table the change is refused; where it does not, the change
// goes through and the stopped process's statements go on with the new
// layout.
TEST(SQLStructureChangeCrossings, AStructureChangeBetweenAnyTwoStepsOfAnotherProcessKeepsItsWork) {
  for (const TStructureChange& change : StructureChanges) {
    TSharedFile file(AccountsFile());
    int32_t changed = 0;
    for (int32_t pause = 1;; ++pause) {
      SCOPED_TRACE(std::string(change.Name) + " beside a stopped writer, stopped after unlock " +
                   std::to_string(pause));
      file.Fresh();
      const std::u16string statement = change.Statement;
      TCrossing crossing(
          file.File(), pause, WorkOnAccounts, [&](TSharedFileProcess& p) { return p.TryExec(statement) == 0 ? 0 : 1; },
          [](TSharedFileProcess&, int32_t outcome) { return outcome; }, [](TSharedFileProcess&) { return 0; },
          TCrossing::TStops::AroundLocks);
      ASSERT_TRUE(crossing.Clean());
      if (!crossing.Stopped()) break;
      const int32_t failuresBefore = FailureCount();
      const bool changeDone = crossing.OtherActed() && crossing.OtherResult() == 0;
      if (changeDone) ++changed;
      EXPECT_EQ(crossing.StoppedResult() & ReadDone, ReadDone);
      ExpectAccountsKept(file, crossing.StoppedResult(), changeDone, change);
      if (FailureCount() > failuresBefore) break;
    }
    EXPECT_GT(changed, 0) << change.Name << ": the change never went through";
  }
}

// While another process's transaction has changed rows of the table (its
// locks stay until it ends), every structure change waits for the table
// and then fails, changing nothing; the transaction then commits whole,
// into the indexes it changed.
TEST(SQLStructureChangeCrossings, AStructureChangeWaitsForAnOpenTransactionOfAnotherProcess) {
  for (const TStructureChange& change : StructureChanges) {
    SCOPED_TRACE(change.Name);
    TSharedFile file(AccountsFile());
    constexpr char Holding = 'H';
    constexpr char Commit = 'C';
    TChildProcess holder([&](TChildProcess& self) {
      TSharedFileProcess process(file.File(), "HOLDER");
      process.Exec(u"START TRANSACTION");
      process.Exec(u"UPDATE ACC SET D0 = 5, BAL = BAL - 7 WHERE ID = 1");
      process.Exec(u"UPDATE ACC SET BAL = BAL + 7 WHERE ID = 2");
      self.Send(Holding);
      if (self.Receive() != Commit) return;
      self.Send(char(ErrorCodeOf([&] { process.Exec(u"COMMIT"); }) == 0 ? 0 : 1));
    });
    ASSERT_EQ(holder.Receive(), Holding);
    const std::u16string statement = change.Statement;
    TChildProcess changer([&](TChildProcess& self) {
      CutLockWaitsShort();
      TSharedFileProcess process(file.File(), "CHANGER");
      self.Send(char(process.TryExec(statement) == 0 ? 0 : 1));
    });
    EXPECT_EQ(changer.Receive(), 1) << "the change went through beside the open transaction";
    EXPECT_EQ(changer.WaitForExit(), 0);
    holder.Send(Commit);
    EXPECT_EQ(holder.Receive(), 0);
    EXPECT_EQ(holder.WaitForExit(), 0);
    ExpectAccountsKept(file, Transferred, false, change);
    EXPECT_EQ(file.Rows(u"SELECT ID FROM ACC WHERE D0 = 5"), std::vector<std::string>{"1"});
  }
}

// A process that opens the table while another holds it for a restructure
// waits; when the restructure is done it has the new table open, its new
// layout, under its own lock, although the name it looked up before the
// wait named the old table: nobody has the table exclusively while it is
// open.
TEST(SQLStructureChangeCrossings, AnOpenThatWaitedThroughARestructureHoldsTheNewTable) {
  TSharedFile file(AccountsFile());
  constexpr char Held = 'H';
  constexpr char Restructure = 'R';
  constexpr char Restructured = 'D';
  constexpr char Waiting = 'W';
  constexpr char NewLayout = 'N';
  constexpr char Close = 'C';
  TChildProcess restructurer([&](TChildProcess& self) {
    TSharedFileProcess process(file.File(), "RESTRUCTURER");
    TZIXTable table;
    table.SetDatabaseName("RESTRUCTURER");
    table.SetTableName("ACC");
    table.HoldStructure();
    table.Open();
    table.Close();
    table.RestructureFieldDefs().Add("D1", aftInteger);
    self.Send(Held);
    if (self.Receive() != Restructure) return;
    self.Send(table.RestructureTable() ? Restructured : 'F');
  });
  ASSERT_EQ(restructurer.Receive(), Held);
  TChildProcess opener([&](TChildProcess& self) {
    TFaultyFileSystem faulty;
    bool armed = false;
    bool lockAsked = false;
    bool told = false;
    // The hook runs before each call: a lock asked for and not granted
    // before the next call was refused.
    faulty.SetStepHook([&](TFileStep step, const std::string&, int64_t, int64_t) {
      if (armed && lockAsked && step != TFileStep::Locked && !told) {
        told = true;
        self.Send(Waiting);
      }
      lockAsked = step == TFileStep::Lock;
    });
    TFileSystemScope scope(faulty);
    TSharedFileProcess process(file.File(), "OPENER");
    TZIXTable table;
    table.SetDatabaseName("OPENER");
    table.SetTableName("ACC");
    armed = true;
    table.Open();
    armed = false;
    self.Send(table.FindField(u"D1") != nullptr ? NewLayout : 'O');
    self.Receive();
    table.Close();
  });
  ASSERT_EQ(opener.Receive(), Waiting);
  restructurer.Send(Restructure);
  EXPECT_EQ(restructurer.Receive(), Restructured);
  EXPECT_EQ(restructurer.WaitForExit(), 0);
  EXPECT_EQ(opener.Receive(), NewLayout);
  TChildProcess indexer([&](TChildProcess& self) {
    CutLockWaitsShort();
    TSharedFileProcess process(file.File(), "INDEXER");
    self.Send(char(process.TryExec(u"CREATE INDEX ACC_BAL ON ACC (BAL)") == 0 ? 0 : 1));
  });
  EXPECT_EQ(indexer.Receive(), 1) << "an index was made on a table another process has open";
  EXPECT_EQ(indexer.WaitForExit(), 0);
  opener.Send(Close);
  EXPECT_EQ(opener.WaitForExit(), 0);
  const TZIXIntegrityReport report = CheckFileIntegrity(file.File());
  EXPECT_TRUE(report.IsClean()) << report.Text();
}
