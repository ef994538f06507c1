// Compacting and password changes beside other processes that use the
// same file: a writer moving amounts between accounts (the total stays
// the same, and each transfer logs a row), a reader checking the total,
// and a process that compacts the file or changes its password at random,
// each in a forked process, single-user as the programs open a file or
// multi-user as the shell does. A copy may only run while nobody else has
// the file open; whatever the others committed is in the file at the end,
// and the file is sound, and every read saw the same total.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXJournal.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/tables/ZIXTableIntegrity.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace sql_maintenance_beside_processes_test {

constexpr int32_t AccountCount = 8;
constexpr int64_t OpeningBalance = 1000;
constexpr int64_t Total = AccountCount * OpeningBalance;
// The maintenance process switches between these; the others try both.
const std::u16string Passwords[2] = {u"", u"zix"};
constexpr int32_t WrongPassword = 30445;
// How long the processes of one run work side by side.
constexpr int64_t RunMilliseconds = 2000;
// Ends a list of numbers sent over a child's pipe.
constexpr int64_t EndOfList = -1;

int64_t NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The time of a run, shared by its processes (forked children read the
// same clock). Every QuietPeriod the writers and the reader leave the file
// alone for QuietWindow, so that a copy finds it free now and then while
// they come and go around it.
struct TRunClock {
  static constexpr int64_t QuietPeriod = 250;
  static constexpr int64_t QuietWindow = 50;
  int64_t Start = NowMilliseconds();

  bool Over() const { return NowMilliseconds() >= Start + RunMilliseconds; }
  bool Quiet() const { return (NowMilliseconds() - Start) % QuietPeriod < QuietWindow; }
  void WaitWhileQuiet() const {
    while (Quiet()) ::usleep(1000);
  }
};

// Sleeps between two opens: now and then long enough for the others'
// pauses to meet, so that a copy finds the file free.
void Pause(std::mt19937& random) {
  const uint32_t milliseconds = random() % 2 == 0 ? 30 + random() % 60 : random() % 5;
  ::usleep(useconds_t(milliseconds * 1000));
}

// One process's database component and query on the shared file.
class TAccountsProcess {
 public:
  TAccountsProcess(const std::string& file, const std::string& name, bool multiUser) : FName(name) {
    FDatabase.SetDatabaseName(name);
    FDatabase.SetDatabaseFileName(file);
    FDatabase.SetSilentMode(true);
    FDatabase.SetMultiUser(multiUser);
    FQuery.SetDatabaseName(name);
    FQuery.SetParamCheck(false);
  }
  ~TAccountsProcess() { Close(); }

  // Opens the file with whichever password it has now; False when it
  // cannot be opened now (a copy holds it).
  bool TryOpen() {
    for (const std::u16string& password : Passwords) {
      FDatabase.SetPassword(password);
      try {
        FDatabase.Open();
        return true;
      } catch (const EZIXException& error) {
        if (error.NativeError != WrongPassword) return false;
      } catch (const Exception&) {
        return false;
      }
    }
    return false;
  }
  void Close() {
    try {
      FQuery.Close();
      FDatabase.Close();
    } catch (const Exception&) {
      // What could not close goes with the process.
    }
  }
  void Exec(const std::u16string& sql) {
    FQuery.Close();
    FQuery.SetSQL(sql);
    FQuery.ExecSQL();
  }
  int64_t Scalar(const std::u16string& sql) {
    FQuery.Close();
    FQuery.SetSQL(sql);
    FQuery.Open();
    const int64_t value = FQuery.Fields(0)->AsLargeInt();
    FQuery.Close();
    return value;
  }
  void RollBackQuietly() {
    try {
      Exec(u"ROLLBACK");
    } catch (const Exception&) {
      // A failed commit rolled back already.
    }
  }

 private:
  std::string FName;
  TZIXDatabase FDatabase;
  TZIXQuery FQuery;
};

std::u16string Sql(const std::string& text) { return AnsiToWide(text); }

// Until the run's time is up: opens the file whenever it can, keeps it
// open for 20 to 200 ms of work (or until the quiet window), a step at a
// time, closes it and pauses.
void WhileTheRunLasts(TAccountsProcess& process, std::mt19937& random, const TRunClock& clock,
                      const std::function<void()>& step) {
  while (!clock.Over()) {
    clock.WaitWhileQuiet();
    if (process.TryOpen()) {
      const int64_t sessionEnd = NowMilliseconds() + 20 + int64_t(random() % 180);
      do step();
      while (NowMilliseconds() < sessionEnd && !clock.Quiet());
      process.Close();
    }
    Pause(random);
  }
}

// Transfers between accounts, each with its log row, in one transaction,
// over and over, the file kept open for a while at a time; sends the log
// IDs of those whose COMMIT succeeded.
void RunWriter(TChildProcess& test, const std::string& file, bool multiUser, int32_t writerNo, uint32_t seed,
               const TRunClock& clock) {
  std::mt19937 random(seed);
  TAccountsProcess process(file, "WRITER" + std::to_string(writerNo), multiUser);
  std::vector<int64_t> committed;
  int64_t logID = int64_t(writerNo) * 1000000;
  WhileTheRunLasts(process, random, clock, [&] {
    const int32_t from = int32_t(random() % AccountCount);
    const int32_t to = (from + 1 + int32_t(random() % (AccountCount - 1))) % AccountCount;
    const std::string amount = std::to_string(1 + random() % 100);
    const int64_t id = ++logID;
    try {
      process.Exec(u"START TRANSACTION");
      process.Exec(Sql("UPDATE ACC SET BAL = BAL - " + amount + " WHERE ID = " + std::to_string(from)));
      process.Exec(Sql("UPDATE ACC SET BAL = BAL + " + amount + " WHERE ID = " + std::to_string(to)));
      process.Exec(Sql("INSERT INTO LOG (ID) VALUES (" + std::to_string(id) + ")"));
      process.Exec(u"COMMIT");
      committed.push_back(id);
    } catch (const Exception&) {
      process.RollBackQuietly();
    }
  });
  for (int64_t id : committed) test.SendNumber(id);
  test.SendNumber(EndOfList);
}

// Reads the total again and again; sends the reads, those that saw
// another total, and those that failed.
void RunReader(TChildProcess& test, const std::string& file, bool multiUser, uint32_t seed, const TRunClock& clock) {
  std::mt19937 random(seed);
  TAccountsProcess process(file, "READER", multiUser);
  int64_t reads = 0;
  int64_t wrongTotals = 0;
  int64_t failures = 0;
  WhileTheRunLasts(process, random, clock, [&] {
    try {
      const int64_t total = process.Scalar(u"SELECT SUM(BAL) FROM ACC");
      ++reads;
      if (total != Total) ++wrongTotals;
    } catch (const Exception&) {
      ++failures;
    }
  });
  test.SendNumber(reads);
  test.SendNumber(wrongTotals);
  test.SendNumber(failures);
}

// What the maintenance process did.
struct TMaintenanceCounts {
  int64_t Compacts = 0;
  int64_t PasswordChanges = 0;
  int64_t Refused = 0;
  int64_t Unexpected = 0;
  int64_t PasswordNo = 0;
};

// Compacts or changes the password at random, again and again; a copy may
// only be refused because another process has the file open.
void RunMaintenance(TChildProcess& test, const std::string& file, bool multiUser, uint32_t seed,
                    const TRunClock& clock) {
  std::mt19937 random(seed);
  TZIXDatabase database;
  database.SetDatabaseName("MAINTENANCE");
  database.SetDatabaseFileName(file);
  database.SetSilentMode(true);
  database.SetMultiUser(multiUser);
  TMaintenanceCounts counts;
  database.SetPassword(Passwords[counts.PasswordNo]);
  while (!clock.Over()) {
    try {
      if (random() % 2 == 0) {
        database.CompactDatabase();
        ++counts.Compacts;
      } else if (const std::string log = database.ChangePassword(Passwords[1 - counts.PasswordNo]); log.empty()) {
        counts.PasswordNo = 1 - counts.PasswordNo;
        ++counts.PasswordChanges;
      } else {
        ++counts.Unexpected;
        std::cerr << "password change: " << log << "\n";
      }
    } catch (const EZIXException& error) {
      if (error.NativeError == ZIXDatabaseInUseError) {
        ++counts.Refused;
      } else {
        ++counts.Unexpected;
        std::cerr << "maintenance: " << error.what() << "\n";
      }
    } catch (const std::exception& error) {
      ++counts.Unexpected;
      std::cerr << "maintenance: " << error.what() << "\n";
    }
    ::usleep(useconds_t(random() % 10 * 1000));
  }
  for (int64_t count :
       {counts.Compacts, counts.PasswordChanges, counts.Refused, counts.Unexpected, counts.PasswordNo})
    test.SendNumber(count);
}

std::vector<int64_t> ReceiveList(TChildProcess& child) {
  std::vector<int64_t> numbers;
  for (int64_t number = child.ReceiveNumber(); number != EndOfList && number != INT64_MIN;
       number = child.ReceiveNumber())
    numbers.push_back(number);
  return numbers;
}

// A new file with the accounts at their opening balance and an empty log.
void MakeAccounts(const std::string& file) {
  TZIXDatabase database;
  database.SetDatabaseName("MAKER");
  database.SetDatabaseFileName(file);
  database.SetSilentMode(true);
  database.CreateDatabase();
  database.Open();
  TZIXQuery query;
  query.SetDatabaseName("MAKER");
  auto exec = [&](const std::u16string& sql) {
    query.Close();
    query.SetSQL(sql);
    query.ExecSQL();
  };
  exec(u"CREATE TABLE ACC (ID INTEGER, BAL INTEGER)");
  exec(u"CREATE UNIQUE INDEX ACC_ID ON ACC (ID)");
  exec(u"CREATE TABLE LOG (ID INTEGER)");
  for (int32_t id = 0; id < AccountCount; ++id)
    exec(Sql("INSERT INTO ACC (ID, BAL) VALUES (" + std::to_string(id) + ", " + std::to_string(OpeningBalance) + ")"));
  query.Close();
  database.Close();
}

// What the file holds at the end of a run, read with the password the
// maintenance process left.
struct TFinalState {
  int64_t Total = 0;
  int64_t Accounts = 0;
  std::vector<int64_t> LogIDs;
  std::string Integrity;
};

TFinalState ReadFinalState(const std::string& file, const std::u16string& password) {
  TZIXDatabase database;
  database.SetDatabaseName("FINAL");
  database.SetDatabaseFileName(file);
  database.SetPassword(password);
  database.SetSilentMode(true);
  database.Open();
  TZIXQuery query;
  query.SetDatabaseName("FINAL");
  TFinalState state;
  query.SetSQL(u"SELECT SUM(BAL), COUNT(*) FROM ACC");
  query.Open();
  state.Total = query.Fields(0)->AsLargeInt();
  state.Accounts = query.Fields(1)->AsLargeInt();
  query.Close();
  query.SetSQL(u"SELECT ID FROM LOG ORDER BY ID");
  query.Open();
  for (query.First(); !query.Eof(); query.Next()) state.LogIDs.push_back(query.Fields(0)->AsLargeInt());
  query.Close();
  auto* session = dynamic_cast<TZIXLocalSession*>(database.Handle());
  auto* data = session ? dynamic_cast<TZIXDiskDatabaseData*>(session->DatabaseData()) : nullptr;
  const TZIXIntegrityReport report = CheckDatabaseIntegrity(*data, session->FSessionID);
  state.Integrity = report.IsClean() ? "clean" : report.Text();
  database.Close();
  return state;
}

}  // namespace sql_maintenance_beside_processes_test

using namespace sql_maintenance_beside_processes_test;

// 2 to 4 processes on one file for two seconds a run: one or two writers,
// a reader or none, and the maintenance process.
TEST(SQLMaintenanceBesideProcesses, CopiesRunOnlyWhileTheFileIsFreeAndLoseNothing) {
  const int32_t runs = RandomRunLength("ZIX_MAINTENANCE_RACE_RUNS", 2, 1);
  int64_t transfers = 0;
  int64_t reads = 0;
  TMaintenanceCounts done;
  for (int32_t run = 0; run < runs; ++run) {
    const uint32_t seed = uint32_t(7000 + run);
    std::mt19937 random(seed);
    const bool multiUser = random() % 2 == 0;
    const int32_t writers = 1 + int32_t(random() % 2);
    const bool withReader = random() % 4 != 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + (multiUser ? ", multi-user, " : ", single-user, ") +
                 std::to_string(writers) + " writers" + (withReader ? ", a reader" : ""));
    TScratchFolder folder;
    const std::string file = folder.File("ACCOUNTS.ZIX");
    MakeAccounts(file);
    const TRunClock clock;
    std::vector<std::unique_ptr<TChildProcess>> writerProcesses;
    for (int32_t writerNo = 1; writerNo <= writers; ++writerNo) {
      const uint32_t writerSeed = uint32_t(random());
      writerProcesses.push_back(std::make_unique<TChildProcess>(
          [&, writerNo, writerSeed](TChildProcess& test) { RunWriter(test, file, multiUser, writerNo, writerSeed, clock); }));
    }
    std::unique_ptr<TChildProcess> reader;
    const uint32_t readerSeed = uint32_t(random());
    if (withReader)
      reader = std::make_unique<TChildProcess>(
          [&, readerSeed](TChildProcess& test) { RunReader(test, file, multiUser, readerSeed, clock); });
    const uint32_t maintenanceSeed = uint32_t(random());
    TChildProcess maintenance(
        [&, maintenanceSeed](TChildProcess& test) { RunMaintenance(test, file, multiUser, maintenanceSeed, clock); });

    std::vector<int64_t> committed;
    for (auto& writer : writerProcesses) {
      const std::vector<int64_t> ids = ReceiveList(*writer);
      committed.insert(committed.end(), ids.begin(), ids.end());
      EXPECT_EQ(writer->WaitForExit(), 0);
    }
    if (reader) {
      const int64_t readCount = reader->ReceiveNumber();
      const int64_t wrongTotals = reader->ReceiveNumber();
      EXPECT_EQ(wrongTotals, 0) << "reads that saw another total";
      reader->ReceiveNumber();
      EXPECT_EQ(reader->WaitForExit(), 0);
      reads += readCount;
    }
    TMaintenanceCounts counts;
    for (int64_t* count :
         {&counts.Compacts, &counts.PasswordChanges, &counts.Refused, &counts.Unexpected, &counts.PasswordNo})
      *count = maintenance.ReceiveNumber();
    EXPECT_EQ(maintenance.WaitForExit(), 0);
    EXPECT_EQ(counts.Unexpected, 0);
    ASSERT_TRUE(counts.PasswordNo == 0 || counts.PasswordNo == 1);

    EXPECT_FALSE(DefaultFileSystem().FileExists(file + ZIXJournalSuffix));
    EXPECT_FALSE(DefaultFileSystem().FileExists(file + ZIXMaintenanceFileSuffix));
    const TFinalState state = ReadFinalState(file, Passwords[counts.PasswordNo]);
    EXPECT_EQ(state.Total, Total);
    EXPECT_EQ(state.Accounts, AccountCount);
    std::sort(committed.begin(), committed.end());
    EXPECT_EQ(state.LogIDs, committed) << "committed transfers lost or added";
    EXPECT_EQ(state.Integrity, "clean");
    transfers += int64_t(committed.size());
    done.Compacts += counts.Compacts;
    done.PasswordChanges += counts.PasswordChanges;
    done.Refused += counts.Refused;
    if (HasFailure()) return;
  }
  EXPECT_GT(done.Compacts + done.PasswordChanges, 0) << "no copy found the file free";
  std::cout << runs << " runs: " << transfers << " transfers committed, " << reads << " reads of the total, "
            << done.Compacts << " compacts and " << done.PasswordChanges << " password changes done, " << done.Refused
            << " refused while the file was in use\n";
}
