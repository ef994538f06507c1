// A process that reads, guarded, a single-user file another process holds
// keeps a table component open on a table, as the programs keep theirs,
// and a live query on it, while the other process changes the table's
// structure: a column added or dropped, the table dropped and made with
// another layout, an index made or dropped. Each statement of the reader
// reads the table as the file holds it then, as it would with nothing
// kept open; the kept components' next step follows the new layout or
// fails with the engine's error that says another process changed the
// table (or, for a change of rows alone, that it committed meanwhile),
// never reads the table as damaged, nor as empty. Each side is a forked
// process with its own database component.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "platform/os/Text.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/engine/sql/ProcessCrossingSupport.h"
#include "tests/engine/sql/QueryTestSupport.h"
#include "tests/engine/sql/SingleUserFileProcess.h"
#include "tests/engine/storage/tables/DiskDatabaseDataTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace sql_guarded_reader_structure_test {

// Rows enough, each with a filler, that the table spans several pages, so
// that the pages a change frees are there for the next one to reuse.
constexpr int32_t RowCount = 60;
constexpr int32_t FillerLength = 150;
// Rows of the table made anew.
constexpr int32_t NewRowCount = 20;

std::u16string Sql(const std::string& text) { return Utf8ToWide(text); }
std::string Filler() { return std::string(FillerLength, 'f'); }

std::vector<std::u16string> TableSetup() {
  std::vector<std::u16string> setup = {
      Sql("CREATE TABLE T (ID INTEGER, S VARCHAR(10), N INTEGER, F CHAR(" + std::to_string(FillerLength) + "))"),
      u"CREATE INDEX T_ID ON T (ID)"};
  for (int32_t id = 1; id <= RowCount; ++id)
    setup.push_back(Sql("INSERT INTO T (ID, S, N, F) VALUES (" + std::to_string(id) + ", 's" + std::to_string(id) +
                        "', " + std::to_string(id * 10) + ", '" + Filler() + "')"));
  return setup;
}

std::u16string TableMadeAnew() {
  std::string script = "DROP TABLE T; CREATE TABLE T (K VARCHAR(8), ID INTEGER, F CHAR(" +
                       std::to_string(FillerLength) + ")); CREATE INDEX T_ID ON T (ID)";
  for (int32_t id = 1; id <= NewRowCount; ++id)
    script += "; INSERT INTO T (K, ID, F) VALUES ('k" + std::to_string(id) + "', " + std::to_string(id * 3) + ", '" +
              Filler() + "')";
  return Sql(script);
}

struct TStructureChange {
  const char* Name;
  std::u16string Change;
  // What SELECT * gives afterwards: its columns joined by '|', its rows.
  std::string Columns;
  int32_t Rows;
};

const std::vector<TStructureChange>& Changes() {
  static const std::vector<TStructureChange> changes = {
      {"a column added", u"ALTER TABLE T ADD (C INTEGER)", "ID|S|N|F|C", RowCount},
      {"a column dropped", u"ALTER TABLE T DROP COLUMN N", "ID|S|F", RowCount},
      {"the table dropped and made with another layout", TableMadeAnew(), "K|ID|F", NewRowCount},
      {"an index made", u"CREATE INDEX T_S ON T (S)", "ID|S|N|F", RowCount},
      {"the index dropped", u"DROP INDEX T.T_ID", "ID|S|N|F", RowCount},
      // Rows alone: the kept components step on only from the start.
      {"rows added and deleted", u"INSERT INTO T (ID, S, N) VALUES (100, 's100', 1000); DELETE FROM T WHERE ID < 3",
       "ID|S|N|F", RowCount - 1},
  };
  return changes;
}

// The statements the reader runs: every row, a condition on the indexed
// column, a count over it and over the whole table.
const std::vector<std::u16string>& Probes() {
  static const std::vector<std::u16string> probes = {
      u"SELECT * FROM T",
      u"SELECT ID, S FROM T WHERE ID > 0",
      u"SELECT * FROM T WHERE ID > 50",
      u"SELECT COUNT(*) AS N FROM T",
      u"SELECT COUNT(*) AS N FROM T WHERE ID >= 1",
      u"SELECT SUM(ID) AS N FROM T",
  };
  return probes;
}

// The field names, then every row, values joined by '|'; or the error.
std::vector<std::string> Outcome(const std::string& databaseName, const std::u16string& sql) {
  TZIXQuery query;
  query.SetDatabaseName(databaseName);
  query.SetSQL(sql);
  std::vector<std::string> rows(1);
  try {
    query.Open();
    for (int32_t fieldNo = 0; fieldNo < query.FieldCount(); ++fieldNo)
      rows[0] += (fieldNo > 0 ? "|" : "") + WideToUtf8(query.Fields(fieldNo)->FieldName());
    for (const std::string& row : ddl_table_test_support::DataRows(query)) rows.push_back(row);
  } catch (const EZIXException& error) {
    rows = {"error " + std::to_string(error.NativeError) + ": " + error.Message()};
  }
  query.Close();
  return rows;
}

std::vector<std::vector<std::string>> ProbeOutcomes(const std::string& databaseName) {
  std::vector<std::vector<std::string>> outcomes;
  for (const std::u16string& sql : Probes()) outcomes.push_back(Outcome(databaseName, sql));
  return outcomes;
}

// The codes a kept component's step may fail with after another process's
// commit: the table changed, or rows were read across commits.
bool KeptStepCode(int32_t code) {
  return code == 0 || code == TZIXDiskTableData::ReadAcrossCommitsError ||
         code == TZIXDiskTableData::ChangedByOtherProcessError;
}

std::string FieldNames(TDataSet& data) {
  std::string names;
  for (int32_t fieldNo = 0; fieldNo < data.FieldCount(); ++fieldNo)
    names += (fieldNo > 0 ? "|" : "") + WideToUtf8(data.Fields(fieldNo)->FieldName());
  return names;
}

}  // namespace sql_guarded_reader_structure_test

// The other process holds the file's claim and changes T; this one opens
// the file after it, keeps a table component on T and a live query over
// it, and runs its statements before and after the change.
TEST(SQLGuardedReaderStructure, StatementsReadTheTableAsStoredWhateverAComponentKeepsOpen) {
  // Inside the test alone: the test program compiles several files to a unit.
  using namespace sql_guarded_reader_structure_test;
  for (const TStructureChange& change : Changes()) {
    SCOPED_TRACE(change.Name);
    TQueryFixture db("DSDB", false);
    for (const std::u16string& sql : TableSetup()) db.Exec(sql);
    db.Query->Close();
    db.Db.Database->Close();
    std::unique_ptr<TChildProcess> other = ClaimHolder(db.File(), {change.Change});
    ASSERT_EQ(other->Receive(), ClaimHolderReady);
    db.Db.Database->Open();
    ASSERT_TRUE(db.Db.Database->ReadOnly()) << "the second process reads guarded";

    TZIXTable kept;
    kept.SetDatabaseName("DSDB");
    kept.SetTableName("T");
    kept.Open();
    kept.Next();
    TZIXQuery live;
    live.SetDatabaseName("DSDB");
    live.SetRequestLive(true);
    live.SetSQL(u"SELECT * FROM T");
    live.Open();
    live.Next();
    const std::vector<std::vector<std::string>> before = ProbeOutcomes("DSDB");
    ASSERT_EQ(before[3].back(), std::to_string(RowCount));

    other->Send(ClaimHolderGo);
    ASSERT_EQ(other->Receive(), ClaimHolderDone);
    const std::vector<std::vector<std::string>> whileKept = ProbeOutcomes("DSDB");
    const int32_t keptStep = QueryErrorOf([&] { kept.Next(); }).Code;
    EXPECT_TRUE(KeptStepCode(keptStep)) << "the table component's step failed with " << keptStep;
    const int32_t liveStep = QueryErrorOf([&] { live.Next(); }).Code;
    EXPECT_TRUE(KeptStepCode(liveStep)) << "the live query's step failed with " << liveStep;
    // Once more after the kept components met the change.
    const std::vector<std::vector<std::string>> afterSteps = ProbeOutcomes("DSDB");
    const int32_t keptFirst = QueryErrorOf([&] { kept.First(); }).Code;
    EXPECT_TRUE(KeptStepCode(keptFirst)) << "the table component's read from the start failed with " << keptFirst;
    live.Close();
    kept.Close();

    // With nothing kept open the statements read the file as it is.
    const std::vector<std::vector<std::string>> alone = ProbeOutcomes("DSDB");
    ASSERT_FALSE(alone[0].empty());
    EXPECT_EQ(alone[0][0], change.Columns);
    EXPECT_EQ(int32_t(alone[0].size()) - 1, change.Rows);
    EXPECT_EQ(alone[3], (std::vector<std::string>{alone[3][0], std::to_string(change.Rows)}));
    for (size_t probe = 0; probe < Probes().size(); ++probe) {
      SCOPED_TRACE(WideToUtf8(Probes()[probe]));
      EXPECT_EQ(whileKept[probe], alone[probe]) << "while a table component was kept open";
      EXPECT_EQ(afterSteps[probe], alone[probe]) << "after the kept component's step";
    }
    kept.Open();
    EXPECT_EQ(FieldNames(kept), change.Columns);
    EXPECT_EQ(kept.RecordCount(), change.Rows);
    kept.Close();
    other->Send(ClaimHolderGo);
    EXPECT_EQ(other->WaitForExit(), 0);
  }
}

namespace sql_guarded_reader_structure_runs {

// The table of the runs: every row's BAL is BalancePerRow, whatever the
// writer does, and it never deletes below MinimumRows rows.
constexpr int32_t StartingRows = 40;
constexpr int32_t MinimumRows = 20;
constexpr int64_t BalancePerRow = 100;
constexpr int32_t RunFillerLength = 300;
// How long the writer and the readers work side by side in one run.
constexpr int64_t RunMilliseconds = 3000;
constexpr int32_t ReaderCount = 3;
// The writer changes the structure after this many commits of rows, drawn
// between the two.
constexpr int32_t FewestCommitsBetweenChanges = 20;
constexpr int32_t MostCommitsBetweenChanges = 50;

int64_t NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::u16string Text(const std::string& text) { return Utf8ToWide(text); }

void MakeRunFile(const std::string& file) {
  {
    TZIXDatabase maker;
    maker.SetDatabaseName("MAKER");
    maker.SetDatabaseFileName(file);
    maker.SetSilentMode(true);
    maker.CreateDatabase();
  }
  process_crossing::TSharedFileProcess maker(file, "MAKER");
  maker.Exec(Text("CREATE TABLE ACC (ID INTEGER, BAL INTEGER, FILLER CHAR(" + std::to_string(RunFillerLength) + "))"));
  maker.Exec(u"CREATE INDEX ACC_ID ON ACC (ID)");
  const std::string filler(RunFillerLength, 'f');
  for (int32_t id = 1; id <= StartingRows; ++id)
    maker.Exec(Text("INSERT INTO ACC (ID, BAL, FILLER) VALUES (" + std::to_string(id) + ", " +
                    std::to_string(BalancePerRow) + ", '" + filler + "')"));
}

// The writer's structure changes: a column added or dropped, an index made
// or dropped, each undone by the next of its kind.
class TStructureChanger {
 public:
  std::u16string Next(std::mt19937& random) {
    switch (random() % 3) {
      case 0:
        FColumn = !FColumn;
        return FColumn ? u"ALTER TABLE ACC ADD (EXTRA INTEGER)" : u"ALTER TABLE ACC DROP COLUMN EXTRA";
      case 1:
        FIndex = !FIndex;
        return FIndex ? u"CREATE INDEX ACC_BAL ON ACC (BAL)" : u"DROP INDEX ACC.ACC_BAL";
      default:
        // The filler moves to the end of the row: every column after it
        // changes its place.
        FFillerLast = !FFillerLast;
        return Text("ALTER TABLE ACC DROP COLUMN FILLER; ALTER TABLE ACC ADD (FILLER CHAR(" +
                    std::to_string(RunFillerLength) + "))");
    }
  }

 private:
  bool FColumn = false;
  bool FIndex = false;
  bool FFillerLast = false;
};

// The writer: rows inserted and deleted, one commit each, and every 20 to
// 50 commits a change of the table's structure; sends how many of each it
// made and how many failed.
void RunWriter(TChildProcess& test, const std::string& file, uint32_t seed) {
  std::mt19937 random(seed);
  TSingleUserFileProcess writer(file, "WRITER");
  test.Send(writer.Database().ReadOnly() ? 'o' : 'w');
  if (test.Receive() != 'g') return;
  TStructureChanger changer;
  int32_t rows = StartingRows;
  int32_t nextID = StartingRows + 1;
  int32_t lowestID = 1;
  int64_t commits = 0, changes = 0, failed = 0;
  int32_t untilChange = FewestCommitsBetweenChanges;
  const int64_t end = NowMilliseconds() + RunMilliseconds;
  while (NowMilliseconds() < end) {
    try {
      if (--untilChange <= 0) {
        writer.Exec(changer.Next(random));
        ++changes;
        untilChange = FewestCommitsBetweenChanges +
                      int32_t(random() % (MostCommitsBetweenChanges - FewestCommitsBetweenChanges + 1));
      } else if (rows > MinimumRows && random() % 2 == 0) {
        writer.Exec(Text("DELETE FROM ACC WHERE ID = " + std::to_string(lowestID++)));
        --rows;
      } else {
        writer.Exec(Text("INSERT INTO ACC (ID, BAL) VALUES (" + std::to_string(nextID++) + ", " +
                         std::to_string(BalancePerRow) + ")"));
        ++rows;
      }
      ++commits;
    } catch (const Exception& error) {
      if (++failed <= 3) std::cerr << "writer: " << error.what() << "\n";
    }
    ::usleep(useconds_t(200 + random() % 1500));
  }
  test.SendNumber(commits);
  test.SendNumber(changes);
  test.SendNumber(failed);
}

// What a reader saw.
struct TRunReads {
  int64_t Statements = 0;
  int64_t KeptReads = 0;
  // Statements whose rows broke the table's rule (a total that is not
  // BalancePerRow a row, fewer rows than the writer ever leaves).
  int64_t Broken = 0;
  std::map<int64_t, int64_t> StatementFailures;
  std::map<int64_t, int64_t> KeptFailures;
};

int64_t CodeOf(const Exception& error) {
  const auto* engine = dynamic_cast<const EZIXException*>(&error);
  return engine != nullptr ? engine->NativeError : -1;
}

TZIXQuery& OpenQuery(TSingleUserFileProcess& process, const std::u16string& sql) {
  process.Open(sql);
  return process.Query();
}

// One statement of a reader: "" when its rows keep the rule, else what
// they broke it with.
std::string RuleBrokenBy(TSingleUserFileProcess& reader, int32_t kind) {
  auto countAndSum = [&](const std::u16string& sql) -> std::string {
    TZIXQuery& query = OpenQuery(reader, sql);
    if (query.FieldCount() != 2) return WideToUtf8(sql) + ": the fields " + sql_guarded_reader_structure_test::FieldNames(query);
    const int64_t count = query.Fields(0)->AsLargeInt();
    const int64_t sum = query.Fields(1)->AsLargeInt();
    if (count >= MinimumRows && sum == count * BalancePerRow) return "";
    return WideToUtf8(sql) + ": " + std::to_string(count) + " rows, " + std::to_string(sum) + " in all";
  };
  switch (kind) {
    case 0: return countAndSum(u"SELECT COUNT(*) AS N, SUM(BAL) AS S FROM ACC");
    case 1: return countAndSum(u"SELECT COUNT(*) AS N, SUM(BAL) AS S FROM ACC WHERE ID >= 0");
    // The table opened twice by one statement.
    case 2: return countAndSum(u"SELECT COUNT(*) AS N, SUM(B.BAL) AS S FROM ACC A, ACC B WHERE A.ID = B.ID");
    default: {
      TZIXQuery& query = OpenQuery(reader, u"SELECT * FROM ACC WHERE ID > 0");
      int64_t count = 0, other = 0;
      for (query.First(); !query.Eof(); query.Next()) {
        ++count;
        if (query.FieldByName(u"BAL")->AsLargeInt() != BalancePerRow) ++other;
      }
      if (other == 0 && count >= MinimumRows) return "";
      return "SELECT * FROM ACC WHERE ID > 0: " + std::to_string(count) + " rows, " + std::to_string(other) +
             " of another balance";
    }
  }
}

// A few rows of the kept table component from the start; a component that
// met another process's change of the table is opened again.
void ReadKept(TZIXTable& kept, TRunReads& reads) {
  try {
    if (!kept.Active()) kept.Open();
    kept.First();
    for (int32_t step = 0; step < 5 && !kept.Eof(); ++step) kept.Next();
    ++reads.KeptReads;
  } catch (const Exception& error) {
    const int64_t code = CodeOf(error);
    ++reads.KeptFailures[code];
    if (code == TZIXDiskTableData::ChangedByOtherProcessError) kept.Close();
  }
}

void RunReader(TChildProcess& test, const std::string& file, uint32_t seed) {
  std::mt19937 random(seed);
  TSingleUserFileProcess reader(file, "READER");
  test.Send(reader.Database().ReadOnly() ? 'o' : 'w');
  TZIXTable kept;
  kept.SetDatabaseName(reader.Name());
  kept.SetTableName("ACC");
  kept.Open();
  TRunReads reads;
  const int64_t end = NowMilliseconds() + RunMilliseconds;
  while (NowMilliseconds() < end) {
    try {
      if (const std::string broken = RuleBrokenBy(reader, int32_t(random() % 4)); !broken.empty())
        if (++reads.Broken <= 3) std::cerr << "reader: " << broken << "\n";
      ++reads.Statements;
    } catch (const Exception& error) {
      if (++reads.StatementFailures[CodeOf(error)] <= 2) std::cerr << "reader: " << error.what() << "\n";
    }
    ReadKept(kept, reads);
    ::usleep(useconds_t(random() % 2000));
  }
  kept.Close();
  test.SendNumber(reads.Statements);
  test.SendNumber(reads.KeptReads);
  test.SendNumber(reads.Broken);
  for (const auto* failures : {&reads.StatementFailures, &reads.KeptFailures}) {
    test.SendNumber(int64_t(failures->size()));
    for (const auto& [code, count] : *failures) {
      test.SendNumber(code);
      test.SendNumber(count);
    }
  }
}

std::map<int64_t, int64_t> ReceiveFailures(TChildProcess& reader) {
  std::map<int64_t, int64_t> failures;
  for (int64_t codes = reader.ReceiveNumber(); codes > 0; --codes) {
    const int64_t code = reader.ReceiveNumber();
    failures[code] += reader.ReceiveNumber();
  }
  return failures;
}

std::string FailuresText(const std::map<int64_t, int64_t>& failures) {
  std::string text;
  for (const auto& [code, count] : failures) text += " " + std::to_string(count) + " x " + std::to_string(code);
  return text.empty() ? " none" : text;
}

}  // namespace sql_guarded_reader_structure_runs

// A single-user writer inserting and deleting rows, one commit each, and
// changing the table's structure every 20 to 50 commits, beside three
// guarded readers that each keep a table component open on the table and
// run statements over it: no statement fails or reads the table otherwise
// than as some commit left it (every row's balance the same, never fewer
// rows than the writer leaves); the kept components' reads fail only as
// reads across commits or of a changed table; the file stays sound.
// ZIX_GUARDED_STRUCTURE_RUNS sets the number of runs.
TEST(SQLGuardedReaderStructure, GuardedReadersBesideAWriterThatChangesTheStructureReadEveryCommitWhole) {
  using namespace sql_guarded_reader_structure_runs;
  const int32_t runs = RandomRunLength("ZIX_GUARDED_STRUCTURE_RUNS", 1, 1);
  TShortWaits shortWaits(2);
  TEnvironmentScope waits(shortWaits);
  int64_t commits = 0, changes = 0, statements = 0, keptReads = 0;
  std::map<int64_t, int64_t> keptFailures;
  for (int32_t run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TScratchFolder folder;
    const std::string file = folder.File("RUN.ZIX");
    MakeRunFile(file);
    TChildProcess writer([&](TChildProcess& test) { RunWriter(test, file, uint32_t(7300 + run)); });
    ASSERT_EQ(writer.Receive(), 'w') << "the writer holds the file single-user";
    std::vector<std::unique_ptr<TChildProcess>> readers;
    for (int32_t reader = 0; reader < ReaderCount; ++reader) {
      const uint32_t seed = uint32_t(7400 + run * ReaderCount + reader);
      readers.push_back(std::make_unique<TChildProcess>([&, seed](TChildProcess& test) { RunReader(test, file, seed); }));
      ASSERT_EQ(readers.back()->Receive(), 'o') << "the other processes read only";
    }
    writer.Send('g');
    commits += writer.ReceiveNumber();
    const int64_t runChanges = writer.ReceiveNumber();
    changes += runChanges;
    EXPECT_GT(runChanges, 0);
    EXPECT_EQ(writer.ReceiveNumber(), 0) << "the writer's commits that failed";
    EXPECT_EQ(writer.WaitForExit(), 0);
    for (auto& reader : readers) {
      statements += reader->ReceiveNumber();
      keptReads += reader->ReceiveNumber();
      EXPECT_EQ(reader->ReceiveNumber(), 0) << "statements that read no committed state";
      const std::map<int64_t, int64_t> failed = ReceiveFailures(*reader);
      EXPECT_TRUE(failed.empty()) << "statements failed:" << FailuresText(failed);
      for (const auto& [code, count] : ReceiveFailures(*reader)) {
        keptFailures[code] += count;
        EXPECT_TRUE(code == TZIXDiskTableData::ReadAcrossCommitsError ||
                    code == TZIXDiskTableData::ChangedByOtherProcessError)
            << count << " reads of a kept table component failed with " << code;
      }
      EXPECT_EQ(reader->WaitForExit(), 0);
    }
    EXPECT_TRUE(process_crossing::CheckFileIntegrity(file).IsClean());
    if (HasFailure()) break;
  }
  std::cout << runs << " runs: " << commits << " commits, " << changes << " of them structure changes; "
            << statements << " statements read whole; kept components read " << keptReads
            << " times, failed" << FailuresText(keptFailures) << "\n";
}
