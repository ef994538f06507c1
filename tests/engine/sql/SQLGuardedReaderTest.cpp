// A process that opens single-user a file another process already holds
// reads it guarded, and each of its reads sees one committed state of the
// file: beside a single-user writer moving amounts between accounts in
// transactions (the total stays the same), every statement of the reader,
// every walk of a statement's result and every walk of a table component
// over the accounts adds up to the total, or fails with the engine's error;
// none sees a total that no commit left. The writer's commits wait for the
// reader's statement and never fail for it. Each side is a forked process
// with its own database component, as two programs on one file would be.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/sql/QueryTestSupport.h"
#include "tests/engine/sql/SingleUserFileProcess.h"
#include "tests/engine/storage/tables/DiskDatabaseDataTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace sql_guarded_reader_test {

using TAccountsProcess = TSingleUserFileProcess;

// Enough accounts, each row with a filler, that the table spans many
// pages: a statement reads many pages, and a commit has many places to
// fall between two of them.
constexpr int32_t AccountCount = 64;
constexpr int64_t OpeningBalance = 125;
constexpr int64_t Total = AccountCount * OpeningBalance;
constexpr int32_t FillerLength = 400;
// How long the writer and the reader work side by side in one run.
constexpr int64_t RunMilliseconds = 1500;

int64_t NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::u16string Sql(const std::string& text) { return AnsiToWide(text); }

// Both processes wait for the header byte by trying it again and again: one
// that took it again at once, time after time, would keep the other out
// for long spells. Each leaves the file a moment between two of its reads
// or transfers, as a program a person uses does.
void PauseBriefly(std::mt19937& random) { ::usleep(useconds_t(200 + random() % 1800)); }

// A new file with the accounts at their opening balance and an empty log.
void MakeAccounts(const std::string& file) {
  {
    TZIXDatabase database;
    database.SetDatabaseName("CREATOR");
    database.SetDatabaseFileName(file);
    database.SetSilentMode(true);
    database.CreateDatabase();
  }
  TAccountsProcess maker(file, "MAKER");
  maker.Exec(Sql("CREATE TABLE ACC (ID INTEGER, BAL INTEGER, FILLER CHAR(" + std::to_string(FillerLength) + "))"));
  maker.Exec(u"CREATE UNIQUE INDEX ACC_ID ON ACC (ID)");
  maker.Exec(u"CREATE TABLE LOG (ID INTEGER)");
  const std::string filler(FillerLength, 'f');
  for (int32_t id = 0; id < AccountCount; ++id)
    maker.Exec(Sql("INSERT INTO ACC (ID, BAL, FILLER) VALUES (" + std::to_string(id) + ", " +
                   std::to_string(OpeningBalance) + ", '" + filler + "')"));
}

// The writer: transfers with their log row, each in one transaction, one
// after the other until the run is over; sends how many committed and how
// many failed.
void RunWriter(TChildProcess& test, const std::string& file, uint32_t seed) {
  std::mt19937 random(seed);
  TAccountsProcess writer(file, "WRITER");
  test.Send(writer.Database().ReadOnly() ? 'o' : 'w');
  test.Receive();
  const int64_t end = NowMilliseconds() + RunMilliseconds;
  int64_t committed = 0;
  int64_t failed = 0;
  while (NowMilliseconds() < end) {
    const int32_t from = int32_t(random() % AccountCount);
    const int32_t to = (from + 1 + int32_t(random() % (AccountCount - 1))) % AccountCount;
    const std::string amount = std::to_string(1 + random() % 100);
    const std::u16string transfer[] = {
        u"START TRANSACTION",
        Sql("UPDATE ACC SET BAL = BAL - " + amount + " WHERE ID = " + std::to_string(from)),
        Sql("UPDATE ACC SET BAL = BAL + " + amount + " WHERE ID = " + std::to_string(to)),
        Sql("INSERT INTO LOG (ID) VALUES (" + std::to_string(committed) + ")"),
        u"COMMIT",
    };
    try {
      for (const std::u16string& sql : transfer) writer.Exec(sql);
      ++committed;
      PauseBriefly(random);
    } catch (const Exception& error) {
      if (++failed <= 3) std::cerr << "writer: " << error.what() << "\n";
      try {
        writer.Exec(u"ROLLBACK");
      } catch (const Exception&) {
        // A failed commit rolled back already.
      }
    }
  }
  test.SendNumber(committed);
  test.SendNumber(failed);
}

// One way the reader reads the accounts' total.
struct TReadKind {
  const char* Name;
  // The total read, or the engine's error.
  int64_t (*Read)(TAccountsProcess& reader);
  // Whether it walks the table itself row by row after any statement, so
  // that a commit may come between two rows: then it may fail with
  // ReadAcrossCommitsError (and only with that); a statement reads one
  // commit and never fails for the writer.
  bool WalksTheTable;
};

int64_t SumOfColumn(TDataSet& rows, const std::u16string& column) {
  int64_t total = 0;
  for (rows.First(); !rows.Eof(); rows.Next()) total += rows.FieldByName(column)->AsLargeInt();
  return total;
}

int64_t Scalar(TAccountsProcess& reader, const std::u16string& sql) {
  reader.Open(sql);
  const int64_t value = reader.Query().Fields(0)->AsLargeInt();
  reader.Query().Close();
  return value;
}

int64_t WalkOfStatement(TAccountsProcess& reader, const std::u16string& sql, bool live = false) {
  reader.Query().Close();
  reader.Query().SetRequestLive(live);
  reader.Open(sql);
  const int64_t total = SumOfColumn(reader.Query(), u"BAL");
  reader.Query().Close();
  reader.Query().SetRequestLive(false);
  return total;
}

int64_t WalkOfTable(TAccountsProcess& reader, const std::string& indexName) {
  TZIXTable table;
  table.SetDatabaseName(reader.Name());
  table.SetTableName("ACC");
  if (!indexName.empty()) table.SetIndexName(indexName);
  table.Open();
  const int64_t total = SumOfColumn(table, u"BAL");
  table.Close();
  return total;
}

const TReadKind ReadKinds[] = {
    {"sum", [](TAccountsProcess& r) { return Scalar(r, u"SELECT SUM(BAL) FROM ACC"); }, false},
    {"sum over the index", [](TAccountsProcess& r) { return Scalar(r, u"SELECT SUM(BAL) FROM ACC WHERE ID >= 0"); },
     false},
    {"sum over a join",
     [](TAccountsProcess& r) { return Scalar(r, u"SELECT SUM(A.BAL) FROM ACC A, ACC B WHERE A.ID = B.ID"); }, false},
    {"sum of a subquery's rows",
     [](TAccountsProcess& r) {
       return Scalar(r, u"SELECT SUM(BAL) FROM ACC WHERE ID IN (SELECT ID FROM ACC WHERE BAL > -1000000)");
     },
     false},
    {"walk of an ordered result",
     [](TAccountsProcess& r) { return WalkOfStatement(r, u"SELECT ID, BAL FROM ACC ORDER BY BAL"); }, false},
    {"walk of a whole-table result", [](TAccountsProcess& r) { return WalkOfStatement(r, u"SELECT * FROM ACC"); },
     false},
    {"walk of a filtered result",
     [](TAccountsProcess& r) { return WalkOfStatement(r, u"SELECT * FROM ACC WHERE BAL > -1000000"); }, false},
    {"walk of a live result", [](TAccountsProcess& r) { return WalkOfStatement(r, u"SELECT * FROM ACC", true); },
     true},
    {"table walk", [](TAccountsProcess& r) { return WalkOfTable(r, ""); }, true},
    {"table walk by index", [](TAccountsProcess& r) { return WalkOfTable(r, "ACC_ID"); }, true},
};
constexpr int32_t ReadKindCount = int32_t(std::size(ReadKinds));
constexpr int32_t MinimumRounds = 3;

// What the reader saw of one kind of read.
struct TReadCounts {
  int64_t Reads = 0;
  int64_t WrongTotals = 0;
  // Reads after which the file's header byte was still held: the writer
  // could not have committed until the reader's next statement.
  int64_t LeftHeld = 0;
  // Failed reads by the engine's error code.
  std::map<int64_t, int64_t> Failures;
};

// The reader: every kind of read in turn until the run is over; sends
// per kind its reads, wrong totals and failures, and how many different
// log counts it saw (it read while the writer committed, not before).
void RunReader(TChildProcess& test, const std::string& file, uint32_t seed) {
  std::mt19937 random(seed);
  TAccountsProcess reader(file, "READER");
  test.Send(reader.Database().ReadOnly() ? 'o' : 'w');
  std::vector<TReadCounts> counts(ReadKindCount);
  std::set<int64_t> logCounts;
  const int64_t end = NowMilliseconds() + RunMilliseconds;
  // Every kind is tried a few times however slowly the machine runs.
  for (int64_t round = 0; NowMilliseconds() < end || round < MinimumRounds * ReadKindCount; ++round) {
    const int32_t kind = int32_t(round % ReadKindCount);
    PauseBriefly(random);
    try {
      const int64_t total = ReadKinds[kind].Read(reader);
      ++counts[kind].Reads;
      if (total != Total) {
        if (++counts[kind].WrongTotals <= 3) std::cerr << ReadKinds[kind].Name << ": total " << total << "\n";
      }
      if (kind == 0) logCounts.insert(Scalar(reader, u"SELECT COUNT(*) FROM LOG"));
    } catch (const EZIXException& error) {
      ++counts[kind].Failures[error.NativeError];
      if (!ReadKinds[kind].WalksTheTable) std::cerr << ReadKinds[kind].Name << ": " << error.what() << "\n";
    } catch (const Exception& error) {
      ++counts[kind].Failures[-1];
      std::cerr << ReadKinds[kind].Name << ": " << error.what() << "\n";
    }
    if (reader.File().DiskPageManager()->GuardedReadHeld()) ++counts[kind].LeftHeld;
  }
  for (const TReadCounts& kind : counts) {
    test.SendNumber(kind.Reads);
    test.SendNumber(kind.WrongTotals);
    test.SendNumber(kind.LeftHeld);
    test.SendNumber(int64_t(kind.Failures.size()));
    for (const auto& [code, failures] : kind.Failures) {
      test.SendNumber(code);
      test.SendNumber(failures);
    }
  }
  test.SendNumber(int64_t(logCounts.size()));
}

}  // namespace sql_guarded_reader_test

using namespace sql_guarded_reader_test;

TEST(SQLGuardedReader, EveryReadBesideASingleUserWriterSeesOneCommittedTotal) {
  const int32_t runs = RandomRunLength("ZIX_GUARDED_READER_RUNS", 2, 1);
  // Each side tries the header byte again every 2 ms instead of every
  // 20: more reads meet more commits in a run (a lock's timeout is still
  // seconds, far beyond a statement).
  TShortWaits shortWaits(2);
  TEnvironmentScope waits(shortWaits);
  std::vector<TReadCounts> counts(ReadKindCount);
  int64_t transfers = 0;
  int64_t logCountsSeen = 0;
  for (int32_t run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TScratchFolder folder;
    const std::string file = folder.File("ACCOUNTS.ZIX");
    MakeAccounts(file);
    TChildProcess writer([&](TChildProcess& test) { RunWriter(test, file, uint32_t(9100 + run)); });
    ASSERT_EQ(writer.Receive(), 'w') << "the writer holds the file single-user";
    TChildProcess reader([&](TChildProcess& test) { RunReader(test, file, uint32_t(9200 + run)); });
    ASSERT_EQ(reader.Receive(), 'o') << "the second process reads only";
    writer.Send('g');

    const int64_t committed = writer.ReceiveNumber();
    EXPECT_EQ(writer.ReceiveNumber(), 0) << "the writer's transfers that failed";
    EXPECT_EQ(writer.WaitForExit(), 0);
    EXPECT_GT(committed, 0);
    transfers += committed;
    for (int32_t kind = 0; kind < ReadKindCount; ++kind) {
      SCOPED_TRACE(ReadKinds[kind].Name);
      TReadCounts& total = counts[kind];
      total.Reads += reader.ReceiveNumber();
      const int64_t wrong = reader.ReceiveNumber();
      EXPECT_EQ(wrong, 0) << "reads that saw a total no commit left";
      total.WrongTotals += wrong;
      const int64_t leftHeld = reader.ReceiveNumber();
      EXPECT_EQ(leftHeld, 0) << "reads that left the header byte held";
      total.LeftHeld += leftHeld;
      for (int64_t codes = reader.ReceiveNumber(); codes > 0; --codes) {
        const int64_t code = reader.ReceiveNumber();
        const int64_t failures = reader.ReceiveNumber();
        if (!ReadKinds[kind].WalksTheTable || code != TZIXDiskTableData::ReadAcrossCommitsError)
          ADD_FAILURE() << failures << " reads failed with " << code;
        total.Failures[code] += failures;
      }
    }
    const int64_t logCounts = reader.ReceiveNumber();
    logCountsSeen += logCounts;
    EXPECT_GT(logCounts, 1) << "the reader read only before or after the writer's commits";
    EXPECT_EQ(reader.WaitForExit(), 0);

    // Alone now: the file holds every transfer and the total.
    TAccountsProcess last(file, "LAST");
    EXPECT_EQ(Scalar(last, u"SELECT SUM(BAL) FROM ACC"), Total);
    EXPECT_EQ(Scalar(last, u"SELECT COUNT(*) FROM LOG"), committed);
    if (HasFailure()) break;
  }
  std::cout << runs << " runs: " << transfers << " transfers committed, " << logCountsSeen
            << " log counts seen by the reader\n";
  for (int32_t kind = 0; kind < ReadKindCount; ++kind) {
    EXPECT_GT(counts[kind].Reads + int64_t(counts[kind].Failures.size()), 0) << ReadKinds[kind].Name;
    std::cout << "  " << ReadKinds[kind].Name << ": " << counts[kind].Reads << " reads, "
              << counts[kind].WrongTotals << " wrong";
    for (const auto& [code, failures] : counts[kind].Failures) std::cout << ", " << failures << " failed with " << code;
    std::cout << "\n";
  }
}

// A walk of a table component, one row read when the writer commits: the
// next step fails rather than add rows of the new commit to the old one's,
// and the table reads whole again from the start, and after a refresh.
TEST(SQLGuardedReader, AStepAfterAnotherProcesssCommitFailsAndAWalkFromTheStartReadsTheNewRows) {
  TScratchFolder folder;
  const std::string file = folder.File("ACCOUNTS.ZIX");
  MakeAccounts(file);
  std::unique_ptr<TChildProcess> writer =
      ClaimHolder(file, {u"UPDATE ACC SET BAL = BAL + 1 WHERE ID = 63", u"UPDATE ACC SET BAL = BAL + 1 WHERE ID = 0"});
  ASSERT_EQ(writer->Receive(), ClaimHolderReady);
  TAccountsProcess reader(file, "READER");
  ASSERT_TRUE(reader.Database().ReadOnly());
  TZIXTable table;
  table.SetDatabaseName("READER");
  table.SetTableName("ACC");
  table.Open();
  ASSERT_EQ(table.FieldByName(u"ID")->AsLargeInt(), 0);
  writer->Send(ClaimHolderGo);
  ASSERT_EQ(writer->Receive(), ClaimHolderDone);
  EXPECT_EQ(QueryErrorOf([&] { table.Next(); }).Code, TZIXDiskTableData::ReadAcrossCommitsError);
  EXPECT_EQ(SumOfColumn(table, u"BAL"), Total + 1);

  table.First();
  writer->Send(ClaimHolderGo);
  ASSERT_EQ(writer->Receive(), ClaimHolderDone);
  table.Refresh();
  EXPECT_EQ(table.FieldByName(u"BAL")->AsLargeInt(), OpeningBalance + 1);
  int64_t total = table.FieldByName(u"BAL")->AsLargeInt();
  for (table.Next(); !table.Eof(); table.Next()) total += table.FieldByName(u"BAL")->AsLargeInt();
  EXPECT_EQ(total, Total + 2);
  table.Close();
  writer->Send('q');
  EXPECT_EQ(writer->WaitForExit(), 0);
}

