// Processes that open a file single-user as the programs open theirs,
// beside one that holds it: the later ones read it guarded, each of their
// statements holding the file's header byte shared, one after another
// with hardly a pause. Beside them, in runs drawn from a seed:
//
// - a multi-user process makes structure changes (ALTER TABLE ADD and
//   DROP, CREATE and DROP INDEX) while short-lived multi-user processes
//   open the file, read it and close it, as a shell run from a script
//   does;
// - a single-user writer holding the file's claim moves amounts between
//   accounts in transactions.
//
// Each statement, change, commit and opener waits only for what holds the
// locks it needs now, never until the readers happen to leave the header
// byte free all at once: the longest wait of each kind stays far below the
// header byte's timeout (90 seconds), and a writer's commit never fails
// for the readers. What is measured is a bound that only starvation
// breaks, not a speed. Every read sees the accounts' total.
//
// ZIX_GUARDED_BESIDE_CHANGES_RUNS sets the number of runs of each kind (one
// by default); ZIX_GUARDED_BESIDE_CHANGES_SEED the first seed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/sql/ProcessCrossingSupport.h"
#include "tests/engine/sql/SingleUserFileProcess.h"

namespace sql_structure_change_beside_guarded_readers_test {

using namespace process_crossing;

constexpr int32_t AccountCount = 200;
constexpr int64_t AccountsTotal = AccountCount * 100;
// Guarded readers beside the changer or the writer.
constexpr int32_t ReaderCount = 3;
// Structure changes of a run, and transfers of the writer's run.
constexpr int32_t ChangesPerRun = 8;
constexpr int32_t TransfersPerRun = 60;
// The longest wait of any kind allowed: a structure change of this small
// table takes a fraction of a second alone and a few seconds beside other
// processes; the header byte's timeout is 90 seconds. Only a waiter that
// others keep out comes near it.
constexpr int64_t LongestWaitBoundMilliseconds = 20000;

std::u16string Number(int64_t value) { return Utf8ToWide(std::to_string(value)); }

// The accounts with a filler, so that a change copies pages, and a log of
// the writer's transfers.
std::vector<std::u16string> AccountsWithLogFile() {
  std::vector<std::u16string> setup =
      AccountsSetup(AccountCount, u"NOTE CHAR(200)", u"ID", u"NOTE", u"'" + std::u16string(200, u'n') + u"'");
  // The rows in one commit.
  setup.insert(setup.begin() + 2, u"START TRANSACTION");
  setup.push_back(u"COMMIT");
  setup.push_back(u"CREATE TABLE LOG (ID INTEGER, NOTE CHAR(200))");
  return setup;
}

// What one kind of wait came to in one process: how many, how many
// failed (by the engine's code), and the longest.
struct TWaits {
  int64_t Count = 0;
  int64_t Longest = 0;
  std::map<int32_t, int64_t> Failures;

  // Runs action, timed; answers its error code (0: it worked).
  int32_t Time(const std::function<void()>& action) {
    const int64_t start = NowMilliseconds();
    const int32_t code = ErrorCodeOf(action);
    Longest = std::max(Longest, NowMilliseconds() - start);
    ++Count;
    if (code != 0) ++Failures[code];
    return code;
  }
  void Send(TChildProcess& to) const {
    to.SendNumber(Count);
    to.SendNumber(Longest);
    to.SendNumber(int64_t(Failures.size()));
    for (const auto& [code, count] : Failures) {
      to.SendNumber(code);
      to.SendNumber(count);
    }
  }
  // What Send sent, from the other side.
  static TWaits Received(TChildProcess& from) {
    TWaits waits;
    waits.Count = from.ReceiveNumber();
    waits.Longest = from.ReceiveNumber();
    for (int64_t codes = from.ReceiveNumber(); codes > 0; --codes) {
      const int32_t code = int32_t(from.ReceiveNumber());
      waits.Failures[code] += from.ReceiveNumber();
    }
    return waits;
  }
  void Add(const TWaits& other) {
    Count += other.Count;
    Longest = std::max(Longest, other.Longest);
    for (const auto& [code, count] : other.Failures) Failures[code] += count;
  }
  int64_t Failed() const {
    int64_t failed = 0;
    for (const auto& [code, count] : Failures) failed += count;
    return failed;
  }
  std::string Text() const {
    std::string text = std::to_string(Count) + ", longest " + std::to_string(Longest) + " ms";
    for (const auto& [code, count] : Failures)
      text += ", " + std::to_string(count) + " failed with " + std::to_string(code);
    return text;
  }
};

// The statements the readers run, each giving the accounts' total first.
const std::vector<std::u16string>& ReaderStatements() {
  static const std::vector<std::u16string> statements = {
      u"SELECT SUM(BAL) FROM ACC",
      u"SELECT SUM(BAL), COUNT(*) FROM ACC WHERE ID >= 0",
      u"SELECT SUM(A.BAL) FROM ACC A, ACC B WHERE A.ID = B.ID",
      u"SELECT SUM(A.BAL) FROM ACC A, ACC B WHERE A.ID + 0 = B.ID + 0",
      u"SELECT SUM(BAL) FROM ACC WHERE ID IN (SELECT ID FROM ACC WHERE BAL > -1000000)",
  };
  return statements;
}

// Changes a guarded reader tries now and then, as a program does that
// does not know it may only read: each is refused.
const std::vector<std::u16string>& ReaderChanges() {
  static const std::vector<std::u16string> changes = {
      u"ALTER TABLE ACC ADD (RX INTEGER)",
      u"CREATE INDEX RX ON ACC (BAL)",
      u"CREATE TABLE RX (X INTEGER)",
      u"INSERT INTO LOG (ID) VALUES (-1)",
  };
  return changes;
}

// A guarded reader: statements one after another, now and then a pause
// of up to two milliseconds or a change, until the test tells it to
// stop. It sends 'g' once it reads guarded, then its statements' waits,
// the reads that saw another total and its changes' waits.
std::unique_ptr<TChildProcess> StartGuardedReader(const std::string& file, uint32_t seed) {
  return std::make_unique<TChildProcess>([=](TChildProcess& self) {
    std::mt19937 random(seed);
    TSingleUserFileProcess reader(file, "READER");
    self.Send(reader.File().ReadsGuarded() ? 'g' : 'c');
    TWaits statements, changes;
    int64_t wrongTotals = 0;
    while (!StopAsked()) {
      if (random() % 40 == 0) {
        changes.Time([&] { reader.Exec(ReaderChanges()[random() % ReaderChanges().size()]); });
        continue;
      }
      const std::u16string& sql = ReaderStatements()[random() % ReaderStatements().size()];
      statements.Time([&] {
        reader.Open(sql);
        if (reader.Query().Fields(0)->AsLargeInt() != AccountsTotal) ++wrongTotals;
        reader.Query().Close();
      });
      if (random() % 4 == 0) ::usleep(useconds_t(random() % 2000));
    }
    self.Receive();
    statements.Send(self);
    self.SendNumber(wrongTotals);
    changes.Send(self);
  });
}

// The multi-user changer: count structure changes drawn from the seed,
// with a short pause after each; sends the changes' waits and whether the
// layout is the one the committed changes leave.
std::unique_ptr<TChildProcess> StartChanger(const std::string& file, uint32_t seed, int32_t count) {
  return std::make_unique<TChildProcess>([=](TChildProcess& self) {
    std::mt19937 random(seed);
    TSharedFileProcess process(file, "CHANGER");
    self.Send('R');
    self.Receive();
    TAccountsStructureChanges changes;
    TWaits waits;
    while (waits.Count < count) {
      const std::string sql = changes.Draw(random);
      if (sql.empty()) continue;
      if (waits.Time([&] { process.Exec(Utf8ToWide(sql)); }) == 0) changes.Committed();
      ::usleep(useconds_t(20000 + random() % 200000));
    }
    std::vector<std::string> layout = process.Layout("ACC");
    std::sort(layout.begin(), layout.end());
    waits.Send(self);
    self.SendNumber(layout == changes.Layout({"ID", "BAL", "NOTE", "index ACC_ID"}) ? 0 : 1);
  });
}

// Short-lived openers, one after another until the test tells it to
// stop: each a process of its own that opens the file multi-user, reads
// the accounts' total and closes it. Sends the openers' waits (open, read
// and close) and the reads that saw another total.
std::unique_ptr<TChildProcess> StartOpeners(const std::string& file, uint32_t seed) {
  return std::make_unique<TChildProcess>([=](TChildProcess& self) {
    std::mt19937 random(seed);
    TWaits openers;
    int64_t wrongTotals = 0;
    self.Send('R');
    while (!StopAsked()) {
      TChildProcess opener([&](TChildProcess& test) {
        TWaits life;
        int64_t total = AccountsTotal;
        life.Time([&] {
          TSharedFileProcess process(file, "OPENER");
          total = process.Number(u"SELECT SUM(BAL) FROM ACC");
        });
        life.Send(test);
        test.SendNumber(total);
      });
      openers.Add(TWaits::Received(opener));
      if (opener.ReceiveNumber() != AccountsTotal) ++wrongTotals;
      opener.WaitForExit();
      ::usleep(useconds_t(random() % 300000));
    }
    self.Receive();
    openers.Send(self);
    self.SendNumber(wrongTotals);
  });
}

// Starts the guarded readers once another process holds the file.
std::vector<std::unique_ptr<TChildProcess>> StartReaders(const std::string& file, std::mt19937& random) {
  std::vector<std::unique_ptr<TChildProcess>> readers;
  for (int32_t readerNo = 0; readerNo < ReaderCount; ++readerNo) {
    readers.push_back(StartGuardedReader(file, uint32_t(random())));
    EXPECT_EQ(readers.back()->Receive(), 'g') << "the reader reads guarded";
  }
  return readers;
}

void ExpectShortWaits(const TWaits& waits, const char* what) {
  EXPECT_LT(waits.Longest, LongestWaitBoundMilliseconds) << what << ": " << waits.Text();
}

// What the runs came to, for the report.
struct TTotals {
  int32_t Runs = 0;
  TWaits Changes, Openers, Commits, Statements, ReadersChanges;
};

// Stops the readers and adds up their statements' waits; their changes
// were all refused, none after a long wait, and go to refusedTotal.
TWaits StopReaders(std::vector<std::unique_ptr<TChildProcess>>& readers, TWaits& refusedTotal) {
  TWaits statements, changes;
  for (auto& reader : readers) reader->Send('S');
  for (auto& reader : readers) {
    statements.Add(TWaits::Received(*reader));
    EXPECT_EQ(reader->ReceiveNumber(), 0) << "a reader's statements that saw another total";
    changes.Add(TWaits::Received(*reader));
    EXPECT_EQ(reader->WaitForExit(), 0);
  }
  EXPECT_EQ(changes.Failed(), changes.Count) << "guarded readers' changes: " << changes.Text();
  ExpectShortWaits(changes, "guarded readers' refused changes");
  refusedTotal.Add(changes);
  return statements;
}


void RunChangesBesideReaders(uint32_t seed, TTotals& totals) {
  SCOPED_TRACE("structure changes beside guarded readers, seed " + std::to_string(seed));
  std::mt19937 random(seed);
  TSharedFile file(AccountsWithLogFile());
  const std::string path = file.File();
  auto changer = StartChanger(path, uint32_t(random()), ChangesPerRun);
  ASSERT_EQ(changer->Receive(), 'R');
  std::vector<std::unique_ptr<TChildProcess>> readers = StartReaders(path, random);
  auto openers = StartOpeners(path, uint32_t(random()));
  ASSERT_EQ(openers->Receive(), 'R');
  changer->Send('G');
  const TWaits changes = TWaits::Received(*changer);
  EXPECT_EQ(changer->ReceiveNumber(), 0) << "the layout is not the one the committed changes leave";
  EXPECT_EQ(changer->WaitForExit(), 0);
  openers->Send('S');
  const TWaits opens = TWaits::Received(*openers);
  EXPECT_EQ(openers->ReceiveNumber(), 0) << "an opener's read saw another total";
  EXPECT_EQ(openers->WaitForExit(), 0);
  const TWaits statements = StopReaders(readers, totals.ReadersChanges);

  ExpectShortWaits(changes, "structure changes");
  ExpectShortWaits(opens, "short-lived openers");
  ExpectShortWaits(statements, "guarded readers' statements");
  EXPECT_EQ(opens.Failed(), 0) << opens.Text();
  EXPECT_EQ(statements.Failed(), 0) << statements.Text();
  EXPECT_GT(changes.Count - changes.Failed(), 0) << changes.Text();
  const TZIXIntegrityReport report = CheckFileIntegrity(path);
  EXPECT_TRUE(report.IsClean()) << report.Text();
  totals.Changes.Add(changes);
  totals.Openers.Add(opens);
  totals.Statements.Add(statements);
}

// The single-user writer, holding the file's claim: count transfers, each
// an UPDATE from one account, one to another and a row of the log in one
// transaction, timed whole; sends their waits.
std::unique_ptr<TChildProcess> StartWriter(const std::string& file, uint32_t seed, int32_t count) {
  return std::make_unique<TChildProcess>([=](TChildProcess& self) {
    std::mt19937 random(seed);
    TSingleUserFileProcess writer(file, "WRITER");
    self.Send(writer.Database().ReadOnly() ? 'o' : 'w');
    self.Receive();
    TWaits transfers;
    int64_t committed = 0;
    while (transfers.Count < count) {
      const int64_t from = 1 + random() % AccountCount, to = 1 + random() % AccountCount;
      const int64_t amount = 1 + random() % 50;
      const int32_t code = transfers.Time([&] {
        writer.Exec(u"START TRANSACTION");
        writer.Exec(u"UPDATE ACC SET BAL = BAL - " + Number(amount) + u" WHERE ID = " + Number(from));
        writer.Exec(u"UPDATE ACC SET BAL = BAL + " + Number(amount) + u" WHERE ID = " + Number(to));
        writer.Exec(u"INSERT INTO LOG (ID, NOTE) VALUES (" + Number(committed) + u", '" + std::u16string(200, u'l') +
                    u"')");
        writer.Exec(u"COMMIT");
      });
      if (code == 0) {
        ++committed;
      } else {
        try {
          writer.Exec(u"ROLLBACK");
        } catch (const Exception&) {
          // A failed commit rolled back already.
        }
      }
      if (random() % 2 == 0) ::usleep(useconds_t(random() % 3000));
    }
    transfers.Send(self);
    self.SendNumber(committed);
  });
}

void RunWriterBesideReaders(uint32_t seed, TTotals& totals) {
  SCOPED_TRACE("a single-user writer beside guarded readers, seed " + std::to_string(seed));
  std::mt19937 random(seed);
  TSharedFile file(AccountsWithLogFile());
  const std::string path = file.File();
  auto writer = StartWriter(path, uint32_t(random()), TransfersPerRun);
  ASSERT_EQ(writer->Receive(), 'w') << "the writer holds the file's claim";
  std::vector<std::unique_ptr<TChildProcess>> readers = StartReaders(path, random);
  writer->Send('G');
  const TWaits transfers = TWaits::Received(*writer);
  const int64_t committed = writer->ReceiveNumber();
  EXPECT_EQ(writer->WaitForExit(), 0);
  const TWaits statements = StopReaders(readers, totals.ReadersChanges);

  ExpectShortWaits(transfers, "the writer's transfers");
  ExpectShortWaits(statements, "guarded readers' statements");
  EXPECT_EQ(transfers.Failed(), 0) << "the writer's transfers: " << transfers.Text();
  EXPECT_EQ(statements.Failed(), 0) << statements.Text();
  EXPECT_EQ(file.Rows(u"SELECT SUM(BAL) FROM ACC"), std::vector<std::string>{std::to_string(AccountsTotal)});
  EXPECT_EQ(file.Rows(u"SELECT COUNT(*) FROM LOG"), std::vector<std::string>{std::to_string(committed)});
  totals.Commits.Add(transfers);
  totals.Statements.Add(statements);
}

// The runs the environment asks for, each with its seed, until one fails.
TTotals RunCampaign(void (*run)(uint32_t seed, TTotals& totals)) {
  const int32_t runs = CountFromEnvironment("ZIX_GUARDED_BESIDE_CHANGES_RUNS", 1);
  const uint32_t firstSeed = uint32_t(CountFromEnvironment("ZIX_GUARDED_BESIDE_CHANGES_SEED", 9100));
  TTotals totals;
  for (int32_t runNo = 0; runNo < runs && !::testing::Test::HasFailure(); ++runNo) {
    run(firstSeed + uint32_t(runNo), totals);
    ++totals.Runs;
  }
  return totals;
}

}  // namespace sql_structure_change_beside_guarded_readers_test

using namespace sql_structure_change_beside_guarded_readers_test;

TEST(SQLStructureChangeBesideGuardedReaders, ChangesAndOpenersWaitSecondsBesideGuardedReaders) {
  const TTotals totals = RunCampaign(RunChangesBesideReaders);
  std::printf("%d runs: structure changes %s; openers %s; guarded statements %s; their changes %s\n", totals.Runs,
              totals.Changes.Text().c_str(), totals.Openers.Text().c_str(), totals.Statements.Text().c_str(),
              totals.ReadersChanges.Text().c_str());
}

TEST(SQLStructureChangeBesideGuardedReaders, WritersCommitsWaitForGuardedReadersAndNeverFail) {
  const TTotals totals = RunCampaign(RunWriterBesideReaders);
  std::printf("%d runs: transfers %s; guarded statements %s; their changes %s\n", totals.Runs,
              totals.Commits.Text().c_str(), totals.Statements.Text().c_str(), totals.ReadersChanges.Text().c_str());
}
