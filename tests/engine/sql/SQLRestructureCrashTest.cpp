// Structure changes cut short by a crash, a power loss or a kill, on real
// files and real processes.
//
// A sweep stops a process at the writes of ALTER TABLE ADD, DROP and
// MODIFY, CREATE INDEX and DROP INDEX, whole, torn and with the writes
// since the last sync lost: the file opened afterwards has exactly the
// tables it had, the table with the old columns, indexes and rows or the
// new ones, and the integrity check finds it whole.
//
// Runs drawn from a seed kill a process that makes random structure
// changes beside a writer, both multi-user, at a random moment: the file
// then holds the table only, in the layout before or after the change the
// kill cut short, every row the writer saw committed, and passes the
// integrity check. ZIX_RESTRUCTURE_KILL_RUNS sets the number of runs;
// ZIX_RESTRUCTURE_KILL_SEED the first seed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/CrashPointsSupport.h"
#include "tests/engine/sql/ProcessCrossingSupport.h"

namespace sql_restructure_crash_test {

using namespace process_crossing;

constexpr int32_t StartingAccounts = 24;

// What a reader finds of the file: its tables, then ACC's fields with
// type and size, its indexes with their fields, and its rows.
std::vector<std::string> FileState(const std::string& file) {
  TSharedFileProcess reader(file, "STATEREADER");
  std::vector<std::string> state = reader.Tables();
  std::sort(state.begin(), state.end());
  TZIXTable table;
  table.SetDatabaseName("STATEREADER");
  table.SetTableName("ACC");
  table.Open();
  for (int32_t fieldNo = 0; fieldNo < table.FieldCount(); ++fieldNo) {
    TField* field = table.Fields(fieldNo);
    state.push_back("field " + WideToUtf8(field->FieldName()) + " " + std::to_string(int32_t(field->DataType())) +
                    " " + std::to_string(field->Size()));
  }
  table.UpdateIndexDefs();
  std::vector<std::string> indexes;
  for (int32_t indexNo = 0; indexNo < table.AdvIndexDefs().GetCount(); ++indexNo) {
    const TZIXAdvIndexDef* index = table.AdvIndexDefs().GetDef(indexNo);
    indexes.push_back("index " + index->FName + " " + index->FFields);
  }
  table.Close();
  std::sort(indexes.begin(), indexes.end());
  state.insert(state.end(), indexes.begin(), indexes.end());
  for (const std::string& row : reader.Rows(u"SELECT * FROM ACC ORDER BY ID")) state.push_back(row);
  return state;
}

// The tables of the file as the storage lists them, a journal the kill
// left rolled back first: what the kill left before any open drops it.
std::vector<std::string> TablesAsStored(const std::string& file) {
  TOpenDatabase open(file, true);
  std::vector<std::string> tables;
  open.Data.GetTablesList(tables);
  return tables;
}

// One structure change the sweep cuts short.
struct TChangeCase {
  const char* Name;
  const char16_t* Statement;
};

const TChangeCase ChangeCases[] = {
    {"add", u"ALTER TABLE ACC ADD (X INTEGER)"},
    {"drop", u"ALTER TABLE ACC DROP (NOTE)"},
    {"modify", u"ALTER TABLE ACC MODIFY (NOTE VARCHAR(12))"},
    {"create index", u"CREATE INDEX ACC_BAL ON ACC (BAL)"},
    {"drop index", u"DROP INDEX ACC.ACC_ID"},
};

class SQLRestructureCrashTest : public ::testing::Test {
 protected:
  TSharedFile File{AccountsSetup(StartingAccounts, u"NOTE VARCHAR(20)", u"ID", u"NOTE", u"'note'")};
};

// Opens the file as the shell does and runs the statement.
void RunStatement(const std::string& file, const char16_t* statement) {
  TSharedFileProcess process(file, "CHANGER");
  process.Exec(statement);
}

TEST_F(SQLRestructureCrashTest, ACrashAnywhereInAStructureChangeLeavesTheOldTableOrTheNewOne) {
  int32_t crashes = 0;
  int32_t oldTotal = 0;
  int32_t newTotal = 0;
  // Crashes after the restructure's new table was committed, before the
  // swap: the open drops the new table.
  int32_t leftovers = 0;
  for (const TChangeCase& change : ChangeCases) {
    SCOPED_TRACE(change.Name);
    const std::string before = File.Fresh();
    const std::vector<std::string> oldState = FileState(before);
    const std::string after = File.Fresh();
    RunStatement(after, change.Statement);
    const std::vector<std::string> newState = FileState(after);
    ASSERT_NE(oldState, newState);
    const std::string file = File.Fresh();
    const int64_t total = WriteCallsOf([&] { RunStatement(file, change.Statement); });
    ASSERT_GT(total, 3);
    int32_t oldOutcomes = 0;
    int32_t newOutcomes = 0;
    for (const TCrashPoint& point : CrashPointsOf(total, 12, true)) {
      SCOPED_TRACE(::testing::Message() << "write " << point.Write << " of " << total << (point.Torn ? " torn" : "")
                                        << (point.LosesUnsynced ? " losing unsynced writes" : ""));
      const std::string victimFile = File.Fresh();
      TChildProcess victim([&](TChildProcess&) {
        TFaultyFileSystem faulty;
        faulty.CrashAtWrite(point.Write, point.Torn);
        faulty.LoseUnsyncedWrites(point.LosesUnsynced, point.Seed);
        TFileSystemScope scope(faulty);
        RunStatement(victimFile, change.Statement);
      });
      EXPECT_EQ(victim.WaitForExit(), -1);  // killed, not finished
      ++crashes;
      for (const std::string& name : TablesAsStored(victimFile))
        if (name != "ACC") ++leftovers;
      const std::vector<std::string> found = FileState(victimFile);
      if (found == oldState) {
        ++oldOutcomes;
      } else {
        EXPECT_EQ(found, newState) << "neither the old table nor the new one";
        ++newOutcomes;
      }
      const TZIXIntegrityReport report = CheckFileIntegrity(victimFile);
      EXPECT_TRUE(report.IsClean()) << report.Text();
      std::filesystem::remove(victimFile);
      if (::testing::Test::HasFailure()) return;
    }
    // Every write comes before the last commit's end, which the journal's
    // deletion makes: most crashes leave the old table.
    EXPECT_GT(oldOutcomes, 0);
    oldTotal += oldOutcomes;
    newTotal += newOutcomes;
  }
  ::testing::Test::RecordProperty("crashes", crashes);
  ::testing::Test::RecordProperty("new tables left and dropped", leftovers);
  std::cout << crashes << " crashes: " << oldTotal << " left the old table, " << newTotal << " the new one; "
            << leftovers << " left the restructure's new table, dropped at the next open\n";
}

// A model of ACC's layout under the random changes: the extra columns and
// the extra indexes, each named by a number.
struct TLayoutModel {
  std::set<int32_t> Columns;
  std::set<int32_t> Indexes;

  bool operator==(const TLayoutModel&) const = default;
};

std::u16string Number(int64_t value) { return Utf8ToWide(std::to_string(value)); }

// The next random change of the layout, and the layout it makes.
std::u16string NextChange(std::mt19937& random, TLayoutModel& model) {
  const int32_t name = int32_t(random() % 4);
  switch (random() % 5) {
    case 0:
    case 1:
      if (model.Columns.count(name) != 0) {
        model.Columns.erase(name);
        model.Indexes.erase(name);
        return u"ALTER TABLE ACC DROP (C" + Number(name) + u")";
      }
      model.Columns.insert(name);
      return u"ALTER TABLE ACC ADD (C" + Number(name) + u" INTEGER)";
    case 2:
      return u"ALTER TABLE ACC MODIFY (NOTE VARCHAR(" + Number(20 + random() % 10) + u"))";
    default:
      if (model.Indexes.count(name) != 0) {
        model.Indexes.erase(name);
        return u"DROP INDEX ACC.IX" + Number(name);
      }
      if (model.Columns.count(name) == 0) return u"ALTER TABLE ACC MODIFY (NOTE VARCHAR(20))";
      model.Indexes.insert(name);
      return u"CREATE INDEX IX" + Number(name) + u" ON ACC (C" + Number(name) + u")";
  }
}

// The layout a reader finds, as a model.
TLayoutModel LayoutFound(const std::vector<std::string>& layout) {
  TLayoutModel model;
  for (const std::string& entry : layout) {
    if (entry.size() == 2 && entry[0] == 'C') model.Columns.insert(entry[1] - '0');
    if (entry.rfind("index IX", 0) == 0) model.Indexes.insert(std::stoi(entry.substr(8)));
  }
  return model;
}

TEST_F(SQLRestructureCrashTest, AStructureChangerKilledBesideAWriterLeavesNoTableBehind) {
  const int32_t runs = CountFromEnvironment("ZIX_RESTRUCTURE_KILL_RUNS", 6);
  const uint32_t firstSeed = uint32_t(CountFromEnvironment("ZIX_RESTRUCTURE_KILL_SEED", 1));
  int32_t changesCut = 0;
  int32_t changesDone = 0;
  int32_t leftovers = 0;
  for (uint32_t seed = firstSeed; seed < firstSeed + uint32_t(runs); ++seed) {
    SCOPED_TRACE(::testing::Message() << "ZIX_RESTRUCTURE_KILL_SEED=" << seed);
    const std::string& file = File.Fresh();
    // The changer reports 'B' before each change and 'D' or 'F' after it.
    TChildProcess changer([&file, seed](TChildProcess& self) {
      std::mt19937 random(seed);
      TLayoutModel model;
      TSharedFileProcess process(file, "CHANGER");
      for (;;) {
        TLayoutModel next = model;
        const std::u16string change = NextChange(random, next);
        self.Send('B');
        const bool done = process.TryExec(change) == 0;
        if (done) model = next;
        self.Send(done ? 'D' : 'F');
      }
    });
    // The writer inserts rows one by one and reports each committed one;
    // a pause after each lets the changer's hold of the table find a gap.
    TChildProcess writer([&file](TChildProcess& self) {
      TSharedFileProcess process(file, "WRITER");
      for (int32_t id = 1000;; ++id) {
        if (process.TryExec(u"INSERT INTO ACC (ID, BAL, NOTE) VALUES (" + Number(id) + u", 1, 'w')") == 0)
          self.Send('I');
        ::usleep(2000);
      }
    });
    // The test follows the changer's reports with the changer's draws.
    std::mt19937 changes(seed);
    std::mt19937 timing(seed * 7919 + 1);
    TLayoutModel model;
    TLayoutModel inFlight;
    int32_t begun = 0;
    auto follow = [&](char report) {
      if (report == 'B') {
        ++begun;
        inFlight = model;
        NextChange(changes, inFlight);
      } else if (report == 'D') {
        model = inFlight;
        ++changesDone;
      }
    };
    // The kill comes while a change is under way, up to 20 ms after one began.
    const int32_t changesBeforeKill = 1 + int32_t(timing() % 6);
    while (begun < changesBeforeKill) follow(changer.Receive());
    ::usleep(useconds_t(timing() % 20000));
    changer.Kill();
    writer.Kill();
    // What the changer reported before the kill.
    for (char report = changer.Receive(); report != '\0'; report = changer.Receive()) follow(report);
    int32_t inserted = 0;
    for (char report = writer.Receive(); report != '\0'; report = writer.Receive()) ++inserted;
    ++changesCut;
    // The kill may have left the restructure's new table, committed; the
    // next open of the database drops it.
    for (const std::string& name : TablesAsStored(file)) {
      EXPECT_TRUE(name == "ACC" || TZIXTable::RestructuredTableOf(name) == "ACC") << name;
      if (name != "ACC") ++leftovers;
    }
    std::vector<std::string> tables = File.Tables();
    EXPECT_EQ(tables, std::vector<std::string>{"ACC"}) << "a structure change left a table behind";
    TLayoutModel found;
    int64_t rows = 0;
    {
      TSharedFileProcess reader(file, "KILLREADER");
      found = LayoutFound(reader.Layout("ACC"));
      rows = reader.Number(u"SELECT COUNT(*) FROM ACC");
    }
    EXPECT_TRUE(found == model || found == inFlight) << "a layout no change made";
    // The kill may come between a commit and its report.
    EXPECT_TRUE(rows == StartingAccounts + inserted || rows == StartingAccounts + inserted + 1) << rows;
    const TZIXIntegrityReport report = CheckFileIntegrity(file);
    EXPECT_TRUE(report.IsClean()) << report.Text();
    if (::testing::Test::HasFailure()) break;
  }
  ::testing::Test::RecordProperty("changes cut short", changesCut);
  ::testing::Test::RecordProperty("changes done", changesDone);
  ::testing::Test::RecordProperty("new tables left by a kill and dropped at the next open", leftovers);
  std::cout << runs << " runs: " << changesCut << " changes cut short, " << changesDone << " done, " << leftovers
            << " new tables left and dropped at the next open\n";
}

}  // namespace sql_restructure_crash_test
