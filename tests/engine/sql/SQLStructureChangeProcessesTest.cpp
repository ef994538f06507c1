// 2 to 4 processes on one file, each opened multi-user as the shell opens
// it, for a run drawn from a seed: one changes the accounts table's
// structure at random (ALTER TABLE ADD and DROP, CREATE and DROP INDEX),
// a long-lived writer inserts accounts and makes transfers (two UPDATEs
// in one transaction, keeping the total), a reader checks the total and
// that no row ever goes missing, and with four processes a second writer
// works too. Every process sleeps at random file steps, so that the
// windows between two processes' steps open wide. In every read the total
// holds and the count never falls; at the end every insert a writer saw
// committed is there, once, and nothing else; the layout is what the
// changer committed; and the integrity check finds the file whole.
//
// ZIX_STRUCTURE_CHANGE_RUNS sets the number of runs (a few by default);
// ZIX_STRUCTURE_CHANGE_SEED the first seed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/sql/ProcessCrossingSupport.h"

namespace sql_structure_change_processes_test {

using namespace process_crossing;

constexpr int32_t StartingAccounts = 8;
constexpr int64_t AccountsTotal = StartingAccounts * 100;
// A writer's accounts are numbered from (writer number + 1) times this.
constexpr int32_t WriterIDBase = 100000;

std::vector<std::u16string> RandomRunFile() { return AccountsSetup(StartingAccounts, u"NOTE MEMO", u"ID", u"NOTE", u"'n'"); }

std::u16string Number(int64_t value) { return Utf8ToWide(std::to_string(value)); }

// Sleeps at some of the process's file steps: each with the chance given
// (per mille), for up to the longest sleep (microseconds).
class TRandomStepSleeps {
 public:
  TRandomStepSleeps(uint32_t seed, int32_t perMille, int32_t longestMicroseconds) : FRandom(seed) {
    FFiles.SetStepHook([=, this](TFileStep, const std::string&, int64_t, int64_t) {
      if (int32_t(FRandom() % 1000) >= perMille) return;
      ::usleep(useconds_t(FRandom() % uint32_t(longestMicroseconds + 1)));
    });
  }

 private:
  std::mt19937 FRandom;
  TFaultyFileSystem FFiles;
  TFileSystemScope FScope{FFiles};
};

// What a process tells the test when it is done: its counts, as numbers
// of four bytes each.
void SendNumber(TChildProcess& self, int32_t value) {
  for (int32_t shift = 0; shift < 32; shift += 8) self.Send(char(uint32_t(value) >> shift));
}

int32_t ReceiveNumber(TChildProcess& child) {
  uint32_t value = 0;
  for (int32_t shift = 0; shift < 32; shift += 8) value |= uint32_t(uint8_t(child.Receive())) << shift;
  return int32_t(value);
}

// What the reads of one process found: reads had, and reads that broke
// the invariant (another total, fewer rows than an earlier read).
struct TReadCounts {
  int32_t Reads = 0;
  int32_t Broken = 0;
  int64_t LastCount = StartingAccounts;
};

// One read of the count and the total, through the table or through an
// index on ID; a read refused (the table held) counts for nothing.
void ReadAccounts(TSharedFileProcess& process, std::mt19937& random, TReadCounts& counts) {
  const std::u16string sql = random() % 2 == 0 ? u"SELECT COUNT(*), SUM(BAL) FROM ACC"
                                               : u"SELECT COUNT(*), SUM(BAL) FROM ACC WHERE ID >= 0";
  std::vector<std::string> rows;
  if (ErrorCodeOf([&] { rows = process.Rows(sql); }) != 0) return;
  ++counts.Reads;
  const std::string total = std::to_string(AccountsTotal);
  const size_t bar = rows.size() == 1 ? rows.front().find('|') : std::string::npos;
  if (bar == std::string::npos || rows.front().substr(bar + 1) != total) {
    ++counts.Broken;
    return;
  }
  const int64_t count = std::stoll(rows.front().substr(0, bar));
  if (count < counts.LastCount) ++counts.Broken;
  counts.LastCount = std::max(count, counts.LastCount);
}

// A writer: steps inserts, transfers and reads drawn from the seed. An
// insert or transfer that fails (a table held, a row another process
// changed) is tried again; its accounts are numbered in turn, so the ones
// it saw committed are exactly the first Inserted. It sends Inserted,
// transfers committed, transfers whose UPDATE missed its row, reads and
// broken reads.
std::unique_ptr<TChildProcess> StartWriter(const std::string& file, int32_t writerNo, int32_t steps,
                                           uint32_t seed) {
  return std::make_unique<TChildProcess>([=](TChildProcess& self) {
    TRandomStepSleeps sleeps(seed, 30, 2000);
    std::mt19937 random(seed + 1);
    TSharedFileProcess process(file, "WRITER" + std::to_string(writerNo));
    int32_t inserted = 0, transfers = 0, missed = 0;
    TReadCounts reads;
    for (int32_t step = 0; step < steps; ++step) {
      // A pause now and then between two statements, as a user makes.
      if (random() % 4 == 0) ::usleep(useconds_t(random() % 20000));
      const uint32_t kind = random() % 3;
      if (kind == 2) {
        ReadAccounts(process, random, reads);
        continue;
      }
      for (int32_t tries = 0;; ++tries) {
        if (tries >= 500) throw std::runtime_error("a change never went through");
        if (kind == 0) {
          const int32_t id = (writerNo + 1) * WriterIDBase + inserted + 1;
          if (process.TryExec(u"INSERT INTO ACC (ID, BAL, NOTE) VALUES (" + Number(id) + u", 0, 'w')") != 0)
            continue;
          ++inserted;
          break;
        }
        const int64_t from = 1 + random() % StartingAccounts, to = 1 + random() % StartingAccounts, amount = 1 + random() % 9;
        bool rowMissed = false;
        const int32_t failed = ErrorCodeOf([&] {
          process.Exec(u"START TRANSACTION");
          process.Exec(u"UPDATE ACC SET BAL = BAL - " + Number(amount) + u" WHERE ID = " + Number(from));
          rowMissed |= process.RowsAffected() != 1;
          process.Exec(u"UPDATE ACC SET BAL = BAL + " + Number(amount) + u" WHERE ID = " + Number(to));
          rowMissed |= process.RowsAffected() != 1;
          if (rowMissed) throw std::runtime_error("missed");
          process.Exec(u"COMMIT");
        });
        if (failed != 0) process.RollBackQuietly();
        if (rowMissed) ++missed;
        if (failed != 0) continue;
        ++transfers;
        break;
      }
    }
    for (int32_t value : {inserted, transfers, missed, reads.Reads, reads.Broken}) SendNumber(self, value);
  });
}

// The reader: reads until the test tells it to stop. It sends its reads
// and broken reads.
std::unique_ptr<TChildProcess> StartReader(const std::string& file, uint32_t seed) {
  return std::make_unique<TChildProcess>([=](TChildProcess& self) {
    TRandomStepSleeps sleeps(seed, 30, 2000);
    std::mt19937 random(seed + 1);
    TSharedFileProcess process(file, "READER");
    TReadCounts reads;
    self.Send('R');
    while (!StopAsked()) {
      ReadAccounts(process, random, reads);
      ::usleep(useconds_t(1000 + random() % 15000));
    }
    self.Receive();
    SendNumber(self, reads.Reads);
    SendNumber(self, reads.Broken);
  });
}

// The changer: structure changes drawn from the seed, on columns and
// indexes of its own, each tried once, until the test tells it to stop;
// then it reads the layout and compares it with the changes it saw
// committed. It sends the changes committed, those refused, and 1 when
// the layout was not theirs.
std::unique_ptr<TChildProcess> StartChanger(const std::string& file, uint32_t seed) {
  return std::make_unique<TChildProcess>([=](TChildProcess& self) {
    TRandomStepSleeps sleeps(seed, 30, 2000);
    std::mt19937 random(seed + 1);
    TSharedFileProcess process(file, "CHANGER");
    TAccountsStructureChanges changes;
    int32_t done = 0, refused = 0;
    self.Send('R');
    while (!StopAsked()) {
      const std::string sql = changes.Draw(random);
      if (sql.empty()) continue;
      if (process.TryExec(Utf8ToWide(sql)) == 0) {
        changes.Committed();
        ++done;
      } else {
        ++refused;
      }
      // The others get the table between two changes too.
      ::usleep(useconds_t(5000 + random() % 40000));
    }
    const std::vector<std::string> expected = changes.Layout({"ID", "BAL", "NOTE", "index ACC_ID"});
    self.Receive();
    std::vector<std::string> layout = process.Layout("ACC");
    std::sort(layout.begin(), layout.end());
    SendNumber(self, done);
    SendNumber(self, refused);
    SendNumber(self, layout == expected ? 0 : 1);
  });
}

// The counts of all runs, for the long mode's report.
struct TRunTotals {
  int64_t Runs = 0, Processes = 0, Changes = 0, ChangesRefused = 0, Inserts = 0, Transfers = 0, Reads = 0;
};

void RunOnce(uint32_t seed, int32_t processes, TRunTotals& totals) {
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(processes) + " processes");
  TSharedFile file(RandomRunFile());
  const std::string path = file.File();
  const int32_t writers = processes == 4 ? 2 : 1;
  const bool withReader = processes >= 3;
  auto changer = StartChanger(path, uint32_t(random()));
  ASSERT_EQ(changer->Receive(), 'R');
  std::unique_ptr<TChildProcess> reader;
  if (withReader) {
    reader = StartReader(path, uint32_t(random()));
    ASSERT_EQ(reader->Receive(), 'R');
  }
  std::vector<std::unique_ptr<TChildProcess>> writerProcesses;
  for (int32_t writerNo = 0; writerNo < writers; ++writerNo)
    writerProcesses.push_back(StartWriter(path, writerNo, 60, uint32_t(random())));

  std::vector<std::string> expectedIDs;
  for (int32_t id = 1; id <= StartingAccounts; ++id) expectedIDs.push_back(std::to_string(id));
  for (int32_t writerNo = 0; writerNo < writers; ++writerNo) {
    TChildProcess& writer = *writerProcesses[size_t(writerNo)];
    const int32_t inserted = ReceiveNumber(writer), transfers = ReceiveNumber(writer), missed = ReceiveNumber(writer),
                  reads = ReceiveNumber(writer), broken = ReceiveNumber(writer);
    EXPECT_EQ(writer.WaitForExit(), 0) << "writer " << writerNo;
    EXPECT_EQ(missed, 0) << "writer " << writerNo << ": an UPDATE of a transfer found no row";
    EXPECT_EQ(broken, 0) << "writer " << writerNo << ": a read broke the total or lost rows";
    for (int32_t k = 1; k <= inserted; ++k) expectedIDs.push_back(std::to_string((writerNo + 1) * WriterIDBase + k));
    totals.Inserts += inserted;
    totals.Transfers += transfers;
    totals.Reads += reads;
  }
  changer->Send('S');
  const int32_t changes = ReceiveNumber(*changer), refused = ReceiveNumber(*changer),
                layoutWrong = ReceiveNumber(*changer);
  EXPECT_EQ(changer->WaitForExit(), 0);
  EXPECT_EQ(layoutWrong, 0) << "the layout is not the one the changes committed";
  totals.Changes += changes;
  totals.ChangesRefused += refused;
  if (reader) {
    reader->Send('S');
    const int32_t reads = ReceiveNumber(*reader), broken = ReceiveNumber(*reader);
    EXPECT_EQ(reader->WaitForExit(), 0);
    EXPECT_EQ(broken, 0) << "a read of the reader broke the total or lost rows";
    totals.Reads += reads;
  }
  std::vector<std::string> ids = file.Rows(u"SELECT ID FROM ACC");
  std::sort(ids.begin(), ids.end());
  std::sort(expectedIDs.begin(), expectedIDs.end());
  EXPECT_EQ(ids, expectedIDs) << "rows committed are missing, or rows not committed are there";
  EXPECT_EQ(file.Rows(u"SELECT SUM(BAL) FROM ACC"), std::vector<std::string>{std::to_string(AccountsTotal)});
  EXPECT_EQ(file.Tables(), std::vector<std::string>{"ACC"});
  const TZIXIntegrityReport report = CheckFileIntegrity(path);
  EXPECT_TRUE(report.IsClean()) << report.Text();
  ++totals.Runs;
  totals.Processes += processes;
}

}  // namespace sql_structure_change_processes_test

using namespace sql_structure_change_processes_test;

TEST(SQLStructureChangeProcesses, RandomStructureChangesBesideWritersAndReadersLoseNothing) {
  const int32_t runs = CountFromEnvironment("ZIX_STRUCTURE_CHANGE_RUNS", 3);
  const uint32_t firstSeed = uint32_t(CountFromEnvironment("ZIX_STRUCTURE_CHANGE_SEED", 7100));
  TRunTotals totals;
  for (int32_t run = 0; run < runs; ++run) {
    // Two, three and four processes in turn.
    RunOnce(firstSeed + uint32_t(run), 2 + run % 3, totals);
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("%lld runs, %lld processes: %lld structure changes committed, %lld refused; %lld inserts, %lld "
              "transfers committed; %lld reads\n",
              (long long)totals.Runs, (long long)totals.Processes, (long long)totals.Changes,
              (long long)totals.ChangesRefused, (long long)totals.Inserts, (long long)totals.Transfers,
              (long long)totals.Reads);
  EXPECT_GT(totals.Changes, 0);
}
