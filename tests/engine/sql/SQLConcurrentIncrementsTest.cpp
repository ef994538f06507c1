// Increments of one counter by several processes at once, each in its own
// forked process on the same file opened multi-user (as the shell opens
// it): every increment that reported success is in the total. The
// processes' file calls pass the test file system's step hook, which
// stops one process after a chosen unlock while another commits, or
// sleeps at random lock, read and write steps drawn from a seed: the
// windows between two processes' steps are made wide on purpose.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/sql/ZIXQuery.h"
#include "platform/os/Environment.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/ProcessCrossingSupport.h"
#include "tests/engine/sql/QueryTestSupport.h"
#include "tests/engine/sql/RowChangeTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/support/FaultyFileSystem.h"

namespace sql_concurrent_increments_test {

// How one process changes the counter.
enum class TIncrementForm {
  Transaction,        // START TRANSACTION; UPDATE ...; COMMIT
  Statement,          // the UPDATE alone
  TransactionSelect,  // a SELECT of the counter inside the transaction first
};

const std::u16string IncrementSQL = u"UPDATE CTR SET N = N + 1 WHERE ID = 1";

// One process's database component and query on the shared file.
using TCounterProcess = process_crossing::TSharedFileProcess;

int32_t CounterOf(TCounterProcess& process) { return int32_t(process.Number(u"SELECT N FROM CTR WHERE ID = 1")); }

// One increment in the form asked for; False when it failed (a lock not
// had, a record another process changed) and was rolled back.
bool TryIncrement(TCounterProcess& process, TIncrementForm form) {
  if (form == TIncrementForm::Statement) return process.TryExec(IncrementSQL) == 0;
  const int32_t failed = process_crossing::ErrorCodeOf([&] {
    process.Exec(u"START TRANSACTION");
    if (form == TIncrementForm::TransactionSelect) CounterOf(process);
    process.Exec(IncrementSQL);
    process.Exec(u"COMMIT");
  });
  if (failed != 0) process.RollBackQuietly();
  return failed == 0;
}

// A counter table CTR (ID, N) with the one row ID = 1, N = 0, in a file
// that no process of the test holds open.
class TCounterFile {
 public:
  TCounterFile() {
    FDb.Exec(u"CREATE TABLE CTR (ID INTEGER, N INTEGER)");
    FDb.Exec(u"CREATE UNIQUE INDEX CTR_ID ON CTR (ID)");
    FDb.Exec(u"INSERT INTO CTR (ID, N) VALUES (1, 0)");
    FDb.Query->Close();
    FDb.Db.Database->Close();
  }
  const std::string File() const { return FDb.File(); }
  int32_t Counter() {
    TCounterProcess reader(File(), "COUNTREADER");
    return CounterOf(reader);
  }

 private:
  TQueryFixture FDb;
};

// The sleeps of one process's file steps: each step sleeps with the
// chance given, for up to the longest sleep.
struct TStepDelays {
  uint32_t Seed = 1;
  int32_t PerMille = 0;
  int32_t LongestMicroseconds = 0;
};

// The children's messages to the test.
constexpr char ChildDone = 'D';

// Runs count increments in a forked process, each in a form drawn from the
// seed and tried until it succeeds (giving up after Tries failures); the
// child ends 0 when all of them succeeded.
std::unique_ptr<TChildProcess> StartIncrementer(const std::string& file, int32_t processNo, int32_t count,
                                                TStepDelays delays) {
  return std::make_unique<TChildProcess>([=](TChildProcess& self) {
    TFaultyFileSystem faulty;
    std::mt19937 random(delays.Seed);
    faulty.SetStepHook([&](TFileStep, const std::string&, int64_t, int64_t) {
      if (delays.PerMille <= 0 || int32_t(random() % 1000) >= delays.PerMille) return;
      ::usleep(useconds_t(random() % uint32_t(delays.LongestMicroseconds + 1)));
    });
    TFileSystemScope scope(faulty);
    TCounterProcess process(file, "INCREMENTER" + std::to_string(processNo));
    constexpr int32_t Tries = 2000;
    for (int32_t done = 0; done < count; ++done) {
      const TIncrementForm thisForm = TIncrementForm(random() % 3);
      int32_t tries = 0;
      while (!TryIncrement(process, thisForm))
        if (++tries >= Tries) throw std::runtime_error("increment never succeeded");
    }
    self.Send(ChildDone);
  });
}

// One crossing: the stopped process makes one increment in the form
// given, whose UPDATE (the statement itself: a commit after it writes what
// the statement left) stops after its pause-th unlock of a byte of its
// file; meanwhile the other process tries one UPDATE outside a
// transaction. A failed increment of the stopped process is tried again
// without a stop. Stopped comes back False when the stopped process's
// UPDATE has fewer unlocks than that.
struct TCrossingResult {
  bool Stopped = false;
  bool OtherIncremented = false;
  int32_t Counter = -1;
};

TCrossingResult RunCrossing(TIncrementForm form, int32_t pause) {
  TCounterFile file;
  process_crossing::TCrossing crossing(
      file.File(), pause,
      [](process_crossing::TSharedFileProcess& process) { return process.TryExec(IncrementSQL) == 0 ? 0 : 1; },
      [](process_crossing::TSharedFileProcess& process) { return process.TryExec(IncrementSQL) == 0 ? 0 : 1; },
      [form](process_crossing::TSharedFileProcess& process, int32_t failed) {
        if (form != TIncrementForm::Statement) {
          if (failed == 0) failed = process.TryExec(u"COMMIT") == 0 ? 0 : 1;
          else process.RollBackQuietly();
        }
        while (failed != 0) failed = TryIncrement(process, form) ? 0 : 1;
        return 0;
      },
      [form](process_crossing::TSharedFileProcess& process) {
        if (form != TIncrementForm::Statement) process.Exec(u"START TRANSACTION");
        if (form == TIncrementForm::TransactionSelect) process.Number(u"SELECT N FROM CTR WHERE ID = 1");
        return 0;
      });
  EXPECT_TRUE(crossing.Clean());
  TCrossingResult result;
  result.Stopped = crossing.Stopped();
  result.OtherIncremented = crossing.OtherActed() && crossing.OtherResult() == 0;
  result.Counter = file.Counter();
  return result;
}

// The edit's table lock tried a few times only, for a test that expects it
// refused; the old budget comes back at the end of the scope.
class TShortEditWait {
 public:
  TShortEditWait() : FSaved(LocalCursorLockBudget) {
    LocalCursorLockBudget.EditTableTries = 3;
    LocalCursorLockBudget.EditTableDelay = 10;
  }
  ~TShortEditWait() { LocalCursorLockBudget = FSaved; }
  TShortEditWait(const TShortEditWait&) = delete;
  TShortEditWait& operator=(const TShortEditWait&) = delete;

 private:
  TZIXLocalCursorLockBudget FSaved;
};

// The engine result code of a failed action; 0 when it succeeded.
int32_t ResultCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

}  // namespace sql_concurrent_increments_test

using namespace sql_concurrent_increments_test;

// After any one unlock of one process's UPDATE another process commits an
// increment of its own, where the first one's locks let it: the first one
// then either counts on from it or fails with the conflict and tries
// again. Every increment is in the total. The increment in a transaction
// is swept by default; the long mode sweeps the other forms as well.
TEST(SQLConcurrentIncrements, AnIncrementCommittedAfterAnyUnlockOfAnotherIsKept) {
  std::vector<TIncrementForm> forms = {TIncrementForm::Transaction};
  if (process_crossing::CountFromEnvironment("ZIX_CONCURRENT_INCREMENT_RUNS", 0) > 0)
    forms.insert(forms.end(), {TIncrementForm::Statement, TIncrementForm::TransactionSelect});
  for (const TIncrementForm form : forms) {
    int32_t crossed = 0;
    for (int32_t pause = 1;; ++pause) {
      SCOPED_TRACE("form " + std::to_string(int(form)) + ", stop after unlock " + std::to_string(pause));
      const TCrossingResult result = RunCrossing(form, pause);
      if (!result.Stopped) break;
      if (result.OtherIncremented) ++crossed;
      EXPECT_EQ(result.Counter, result.OtherIncremented ? 2 : 1);
    }
    EXPECT_GT(crossed, 0) << "form " << int(form);
  }
}

// While another process's transaction that changed the counter is open,
// an increment in a transaction waits for the table and, its wait over,
// reports the table locked: the record was not modified by the other
// process yet, as nothing of that transaction is committed. Once it is,
// the increment counts on from the committed value.
TEST(SQLConcurrentIncrements, AnOpenTransactionOfAnotherLocksTheTableAndModifiesNoRecord) {
  TCounterFile file;
  constexpr char Holding = 'H';
  constexpr char Commit = 'C';
  TChildProcess holder([&](TChildProcess& self) {
    TCounterProcess process(file.File(), "HOLDER");
    process.Exec(u"START TRANSACTION");
    process.Exec(IncrementSQL);
    self.Send(Holding);
    if (self.Receive() != Commit) return;
    process.Exec(u"COMMIT");
    self.Send(ChildDone);
  });
  ASSERT_EQ(holder.Receive(), Holding);
  {
    TCounterProcess process(file.File(), "WAITER");
    {
      TShortEditWait shortWait;
      for (const TIncrementForm form : {TIncrementForm::Transaction, TIncrementForm::TransactionSelect}) {
        const int32_t code = ResultCodeOf([&] {
          process.Exec(u"START TRANSACTION");
          if (form == TIncrementForm::TransactionSelect) { EXPECT_EQ(CounterOf(process), 0); }
          try {
            process.Exec(IncrementSQL);
          } catch (...) {
            process.Exec(u"ROLLBACK");
            throw;
          }
          process.Exec(u"COMMIT");
        });
        EXPECT_EQ(code, DBIERR_TABLE_LOCKED);
      }
    }
    holder.Send(Commit);
    ASSERT_EQ(holder.Receive(), ChildDone);
    EXPECT_EQ(holder.WaitForExit(), 0);
    EXPECT_TRUE(TryIncrement(process, TIncrementForm::Transaction));
  }
  EXPECT_EQ(file.Counter(), 2);
}

// 2 to 4 processes, 20 increments each in forms drawn at random, sleeping
// up to 2 ms at 3% of their file steps: the total is exact in every run.
TEST(SQLConcurrentIncrements, RandomDelaysAtEveryStepLoseNoIncrement) {
  const int32_t runs = process_crossing::CountFromEnvironment("ZIX_CONCURRENT_INCREMENT_RUNS", 3);
  for (int32_t run = 0; run < runs; ++run) {
    const uint32_t seed = uint32_t(1000 + run);
    std::mt19937 random(seed);
    const int32_t processes = 2 + int32_t(random() % 3);
    const int32_t perProcess = 20;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(processes) + " processes");
    TCounterFile counter;
    std::vector<std::unique_ptr<TChildProcess>> children;
    for (int32_t processNo = 0; processNo < processes; ++processNo) {
      TStepDelays delays{uint32_t(random()), 30, 2000};
      children.push_back(StartIncrementer(counter.File(), processNo, perProcess, delays));
    }
    for (auto& child : children) {
      EXPECT_EQ(child->Receive(), ChildDone);
      EXPECT_EQ(child->WaitForExit(), 0);
    }
    EXPECT_EQ(counter.Counter(), processes * perProcess);
  }
}
