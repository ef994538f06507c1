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

#include <set>
#include <string>
#include <vector>

#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/engine/sql/QueryTestSupport.h"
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
