// Disk tables read while other processes change them: a guarded reader of
// a single-user database reads whole, consistent tables while the writer
// commits; a reader's temporary index follows another process's changes;
// table locks another process holds refuse an open and a read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/tables/DiskTableDataTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

// The single-user writer's commits against the guarded reader.
const int32_t WriterCommits = RandomRunLength("ZIX_GUARDED_READER_COMMITS", 1000, 200);
// The writer's last row, which tells the reader that it has finished.
constexpr int32_t MarkerID = 1000000;

// A row whose text, double and BLOB all follow from its ID and version,
// so that a row mixed from two versions shows.
TSampleRow VersionRow(int32_t id, int32_t version) {
  return {id, "r" + std::to_string((int64_t(id) * 7919 + version) % 100000), double(version),
          id % 5 == 0 ? std::string(size_t(300 + version % 50), char('a' + (id + version) % 26)) : ""};
}
bool IsWhole(const TSampleRow& row) { return row == VersionRow(row.ID, int32_t(row.D)); }

// The writer's changes, each one commit: inserts, updates to a new
// version and deletes, with the table kept between 20 and 60 rows.
void WriterPlan(TSampleModel& model, const std::function<void(int32_t kind, const TSampleRow&)>& apply) {
  std::mt19937 random(7);
  int32_t nextID = 1;
  for (int32_t commit = 1; commit <= WriterCommits; ++commit) {
    int32_t kind = int32_t(random() % 3);
    if (model.size() < 20) kind = 0;
    if (model.size() > 60) kind = 2;
    TSampleRow row = VersionRow(nextID, commit);
    if (kind != 0) {
      auto chosen = model.begin();
      std::advance(chosen, random() % model.size());
      row = VersionRow(chosen->first, commit);
    } else {
      ++nextID;
    }
    apply(kind, row);
    if (kind == 2)
      model.erase(row.ID);
    else
      model[row.ID] = row;
  }
  model[MarkerID] = VersionRow(MarkerID, 0);
  apply(0, model[MarkerID]);
}

bool ByDDescending(const TSampleRow& a, const TSampleRow& b) { return a.D > b.D; }

class DiskTableReaders : public testing::Test {
 protected:
  DiskTableReaders() { CreateDiskDatabase(Path); }

  static TZIXDiskTableData& TableDataOf(TOpenDatabase& open, const std::string& name) {
    TZIXTestCursor probe(open.Session, name);
    return dynamic_cast<TZIXDiskTableData&>(*open.Data.FindOrCreateTableData(probe));
  }
  // A temporary index on D, descending, made for the cursor.
  static int32_t TemporaryIndexOnD(TDiskTableCursor& cursor) {
    bool isCreated = false;
    const std::string name = cursor.FTable.FindOrCreateIndex(cursor, {"D"}, {"DESC"}, {""}, isCreated);
    EXPECT_TRUE(isCreated);
    return cursor.IndexIDOf(name);
  }

  TDiskCursorOpenerScope Opener;
  TScratchFolder Folder;
  std::string Path = Folder.File("db.zix");
};

// What one guarded read of the whole table saw.
struct TReadRound {
  int32_t TableState = -1;
  bool SawMarker = false;
};

// The reader holds the database lock for each round, so that the round
// reads one commit: the count, physical order, both indexes and its own
// temporary index agree, and every row is one whole version.
TReadRound ReadConsistently(TOpenDatabase& reader, TDiskTableCursor& cursor, int32_t temporaryIndexID) {
  TZIXDatabaseLockHold hold(reader.Data);
  TReadRound round;
  cursor.SetIndex(-1);
  const std::vector<TSampleRow> physical = cursor.Rows();
  EXPECT_EQ(cursor.GetRecordCount(), int64_t(physical.size()));
  round.TableState = cursor.FTable.LastUsedTableState();
  std::vector<TSampleRow> expected = physical;
  std::sort(expected.begin(), expected.end(), [](const TSampleRow& a, const TSampleRow& b) { return a.ID < b.ID; });
  for (const TSampleRow& row : physical) {
    EXPECT_TRUE(IsWhole(row)) << row;
    round.SawMarker = round.SawMarker || row.ID == MarkerID;
  }
  cursor.SetIndex(cursor.IndexIDOf("BYID"));
  EXPECT_EQ(cursor.Rows(), expected);
  cursor.SetIndex(cursor.IndexIDOf("BYS"));
  EXPECT_EQ(cursor.Rows().size(), expected.size());
  cursor.SetIndex(temporaryIndexID);
  std::stable_sort(expected.begin(), expected.end(), ByDDescending);
  std::vector<TSampleRow> byD = cursor.Rows();
  std::stable_sort(byD.begin(), byD.end(), ByDDescending);
  EXPECT_EQ(byD, expected);
  return round;
}

TEST_F(DiskTableReaders, AGuardedReaderReadsWholeConsistentTablesWhileTheWriterCommits) {
  {
    TOpenDatabase open(Path, false);
    CreateSampleTable(open, "T");
  }
  TShortWaits shortWaits;
  TEnvironmentScope waits(shortWaits);
  TChildProcess writer([&](TChildProcess& self) {
    // No crash is asked of this writer: its syncs need not reach the disk.
    TFaultyFileSystem faulty;
    faulty.ModelSyncsOnly(true);
    TFileSystemScope scope(faulty);
    TOpenDatabase open(Path, false);
    TDiskTableHandle table(open, "T");
    self.Send('r');
    self.Receive();
    TSampleModel model;
    bool first = true;
    WriterPlan(model, [&](int32_t kind, const TSampleRow& row) {
      if (kind == 0) table.Cursor->Insert(row);
      if (kind == 1) table.Cursor->Update(row);
      if (kind == 2) table.Cursor->Delete(row.ID);
      if (!first) return;
      first = false;
      self.Send('1');
      self.Receive();
    });
    self.Send('d');
    self.Receive();
  });
  ASSERT_EQ(writer.Receive(), 'r');
  TOpenDatabase reader(Path, false);
  ASSERT_TRUE(reader.Data.ReadOnly());
  TZIXDiskTableData& table = TableDataOf(reader, "T");
  TDiskTableCursor cursor(table, reader.Session, "T");
  cursor.OpenTable();
  // The temporary index is built after a commit the reader has not seen:
  // the build's first read finds the table moved on.
  writer.Send('o');
  ASSERT_EQ(writer.Receive(), '1');
  const int32_t temporaryIndexID = TemporaryIndexOnD(cursor);
  writer.Send('g');
  int32_t states = 0, lastState = -1;
  for (int32_t round = 0; round < 100000 && !testing::Test::HasFailure(); ++round) {
    const TReadRound seen = ReadConsistently(reader, cursor, temporaryIndexID);
    states += seen.TableState != lastState;
    lastState = seen.TableState;
    if (seen.SawMarker) break;
    // A reader that takes the header byte again at once, round after
    // round, would keep the writer's commit out for as long as it reads.
    Environment().Sleep(1);
  }
  EXPECT_EQ(writer.Receive(), 'd');
  // The reader read while the writer committed, not only before or after.
  EXPECT_GT(states, 5);
  TSampleModel model;
  WriterPlan(model, [](int32_t, const TSampleRow&) {});
  {
    TZIXDatabaseLockHold hold(reader.Data);
    cursor.SetIndex(cursor.IndexIDOf("BYID"));
    EXPECT_EQ(cursor.Rows(), RowsOf(model));
  }
  writer.Send('q');
  EXPECT_EQ(writer.WaitForExit(), 0);
  cursor.Close();
  table.FreeIfNoCursorsConnected();
}

TEST_F(DiskTableReaders, AMultiUserReadersTemporaryIndexIsRebuiltAfterAnotherProcessChangedTheTable) {
  TSampleModel model;
  const auto row = [](int32_t id, double d) { return TSampleRow{id, "s" + std::to_string(id), d, ""}; };
  {
    TOpenDatabase open(Path, true);
    CreateSampleTable(open, "T");
    TDiskTableHandle table(open, "T");
    for (int32_t id = 1; id <= 30; ++id) {
      model[id] = row(id, id * 0.5);
      table.Cursor->SharedInsert(model[id]);
    }
  }
  TOpenDatabase open(Path, true);
  TZIXDiskTableData& table = TableDataOf(open, "T");
  TDiskTableCursor cursor(table, open.Session, "T");
  cursor.OpenTable();
  const int32_t temporaryIndexID = TemporaryIndexOnD(cursor);
  cursor.SetIndex(temporaryIndexID);
  std::vector<TSampleRow> expected = RowsOf(model);
  std::sort(expected.begin(), expected.end(), ByDDescending);
  ASSERT_EQ(cursor.Rows(), expected);

  TChildProcess other([&](TChildProcess& self) {
    TOpenDatabase open(Path, true);
    TDiskTableHandle table(open, "T");
    for (int32_t id = 101; id <= 105; ++id) table.Cursor->SharedInsert(row(id, id * 0.5));
    for (int32_t id = 2; id <= 10; id += 2) table.Cursor->SharedUpdate(row(id, 1000.0 - id));
    for (int32_t id = 21; id <= 25; ++id) table.Cursor->SharedDelete(id);
    self.Send('E');
  });
  ASSERT_EQ(other.Receive(), 'E');
  EXPECT_EQ(other.WaitForExit(), 0);
  for (int32_t id = 101; id <= 105; ++id) model[id] = row(id, id * 0.5);
  for (int32_t id = 2; id <= 10; id += 2) model[id] = row(id, 1000.0 - id);
  for (int32_t id = 21; id <= 25; ++id) model.erase(id);
  expected = RowsOf(model);
  std::sort(expected.begin(), expected.end(), ByDDescending);
  EXPECT_EQ(cursor.Rows(), expected);
  const auto* indexDef = static_cast<const TZIXIndexDef*>(table.GetIndexDefs()->GetDefByObjectId(temporaryIndexID));
  ASSERT_NE(indexDef, nullptr);
  EXPECT_EQ(indexDef->FTableState, table.LastUsedTableState());
  cursor.Close();
  table.FreeIfNoCursorsConnected();
}

// Another process has the table exclusively: a shared open is refused
// (20209), an exclusive one too (20208); while it has the table shared,
// an exclusive open is still refused.
TEST_F(DiskTableReaders, AnOpenIsRefusedWhileAnotherProcessHoldsTheTable) {
  {
    TOpenDatabase open(Path, true);
    CreateSampleTable(open, "T");
  }
  TChildProcess holder([&](TChildProcess& self) {
    TOpenDatabase open(Path, true);
    {
      TDiskTableHandle exclusive(open, "T", true);
      self.Send('x');
      self.Receive();
    }
    TDiskTableHandle shared(open, "T");
    self.Send('s');
    self.Receive();
  });
  TShortWaits noWaits(0);
  TEnvironmentScope waits(noWaits);
  TOpenDatabase open(Path, true);
  ASSERT_EQ(holder.Receive(), 'x');
  EXPECT_EQ(NativeErrorOf([&] { TDiskTableHandle table(open, "T"); }), 20209);
  EXPECT_EQ(NativeErrorOf([&] { TDiskTableHandle table(open, "T", true); }), 20208);
  holder.Send('n');
  ASSERT_EQ(holder.Receive(), 's');
  EXPECT_EQ(NativeErrorOf([&] { TDiskTableHandle table(open, "T", true); }), 20208);
  // A shared open beside it is granted.
  TDiskTableHandle table(open, "T");
  EXPECT_TRUE(table.Cursor->Rows().empty());
  holder.Send('q');
  EXPECT_EQ(holder.WaitForExit(), 0);
}

// While another process posts (ltRW), every multi-user read fails to take
// ltS: reading a record answers an error, the others raise their code.
TEST_F(DiskTableReaders, ReadsAreRefusedWhileAnotherProcessPosts) {
  {
    TOpenDatabase open(Path, true);
    CreateSampleTable(open, "T");
    TDiskTableHandle table(open, "T");
    table.Cursor->SharedInsert({1, "a", 1, ""});
  }
  TChildProcess poster([&](TChildProcess& self) {
    TOpenDatabase open(Path, true);
    TDiskTableHandle table(open, "T");
    if (!table.Table->LockTable(open.Session.FSessionID, ltRW, 1, 0, true)) return;
    self.Send('w');
    self.Receive();
    table.Table->UnlockTable(open.Session.FSessionID, ltRW, false);
    self.Send('u');
    self.Receive();
  });
  TOpenDatabase open(Path, true);
  TDiskTableHandle table(open, "T");
  TDiskTableCursor& cursor = *table.Cursor;
  TZIXDiskTableData& data = *table.Table;
  ASSERT_EQ(poster.Receive(), 'w');
  {
    TShortWaits noWaits(0);
    TEnvironmentScope waits(noWaits);
    EXPECT_EQ(data.GetRecordBuffer(cursor, grmNext), grrError);
    const std::vector<std::pair<int32_t, std::function<void()>>> reads = {
        {20214, [&] { data.Locate(cursor, nullptr); }},
        {20215, [&] { data.FindKey(cursor, scEqual); }},
        {20216, [&] { data.SetRecNo(cursor, 1); }},
        {20217, [&] { data.GetRecNo(cursor); }},
        {20218, [&] { data.InternalGetRecordCount(cursor); }},
        {20219, [&] { data.InternalSetRecNo(cursor, 1); }},
        {20220, [&] { data.InternalGetRecNo(cursor); }},
    };
    for (const auto& [code, read] : reads) EXPECT_EQ(NativeErrorOf(read), code);
  }
  poster.Send('n');
  ASSERT_EQ(poster.Receive(), 'u');
  EXPECT_EQ(data.InternalGetRecordCount(cursor), 1);
  EXPECT_EQ(SortedRows(cursor).size(), size_t(1));
  poster.Send('q');
  EXPECT_EQ(poster.WaitForExit(), 0);
}

// The look for a dead writer's journal is made once per lock a session
// takes, not per record. Another process dies while committing another
// table, while this session holds its table: the journal it leaves cannot
// touch that table, whose reads under the lock held give its rows; the
// next lock the session takes rolls the journal back before anything is
// read under it.
TEST_F(DiskTableReaders, ADeadWritersJournalIsRolledBackWhenTheNextLockIsTaken) {
  {
    TOpenDatabase open(Path, true);
    CreateSampleTable(open, "T");
    CreateSampleTable(open, "U");
    TDiskTableHandle table(open, "T");
    table.Cursor->SharedInsert({1, "a", 1, ""});
  }
  const std::string journal = Path + "-journal";
  TOpenDatabase open(Path, true);
  TDiskTableHandle table(open, "T");
  const int32_t session = open.Session.FSessionID;
  ASSERT_TRUE(table.Table->LockTable(session, ltS, 1, 0, true));
  bool journalLeft = false;
  for (int64_t write = 1; write <= 60 && !journalLeft; ++write) {
    TChildProcess dying([&](TChildProcess& self) {
      TFaultyFileSystem faulty;
      TFileSystemScope scope(faulty);
      TOpenDatabase other(Path, true);
      TDiskTableHandle u(other, "U");
      self.Send('r');
      faulty.CrashAtWrite(write, false);
      u.Cursor->SharedInsert({int32_t(write), "u", 2, std::string(5000, 'u')});
      self.Send('c');
    });
    ASSERT_EQ(dying.Receive(), 'r');
    dying.Receive();
    dying.WaitForExit();
    journalLeft = ::access(journal.c_str(), F_OK) == 0;
  }
  ASSERT_TRUE(journalLeft) << "no write of the commit left its journal";
  EXPECT_EQ(SortedRows(*table.Cursor), (std::vector<TSampleRow>{{1, "a", 1, ""}}));
  table.Table->UnlockTable(session, ltS, false);
  EXPECT_EQ(SortedRows(*table.Cursor), (std::vector<TSampleRow>{{1, "a", 1, ""}}));
  EXPECT_NE(::access(journal.c_str(), F_OK), 0) << "the next lock did not look for the journal";
}

}  // namespace
