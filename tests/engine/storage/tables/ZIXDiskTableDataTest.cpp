// Disk tables: creating, opening, closing, deleting, emptying and renaming
// a table in a database file, its changes through a storage-level cursor,
// its counters and their repair, and the integrity check over every table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>

#include "engine/storage/file/ZIXInternalFiles.h"
#include "platform/os/File.h"
#include "platform/os/ScratchFolder.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/platform/os/FileTestSupport.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/tables/DiskTableDataTestSupport.h"

namespace {

// Each test starts from a new, empty database file in its own scratch folder. Members are built in
// declaration order, so Opener and Folder exist before Path names a file in the folder, and the
// constructor body then creates the database there.
class DiskTableData : public testing::Test {
 protected:
  DiskTableData() { CreateDiskDatabase(Path); }

  // The names come back in the order GetTablesList fills them, and tests compare whole vectors, so
  // a check such as {"T", "U"} also checks their order.
  std::vector<std::string> Tables(TOpenDatabase& open) {
    std::vector<std::string> names;
    open.Data.GetTablesList(names);
    return names;
  }
  // The check runs under the open session's ID, and the report text is printed when it finds
  // anything. IsClean is stricter than an empty error list: the counter-repair test accepts leaked
  // pages by checking Errors alone.
  void ExpectClean(TOpenDatabase& open) {
    TZIXIntegrityReport report = CheckDatabaseIntegrity(open.Data, open.Session.FSessionID);
    EXPECT_TRUE(report.IsClean()) << report.Text();
  }
  // Table T of the file, opened anew, reads as the model physically and
  // by each index, and the integrity check finds nothing.
  void ExpectReadsAsModel(const TSampleModel& model) {
    // The file is opened anew, so the rows come from what was stored and not from objects of the
    // writer. Callers close their own TOpenDatabase scope before calling this.
    TOpenDatabase open(Path, false);
    TDiskTableHandle table(open, "T");
    EXPECT_EQ(SortedRows(*table.Cursor), RowsOf(model));
    EXPECT_EQ(table.Cursor->GetRecordCount(), int64_t(model.size()));
    table.Cursor->SetIndex(table.Cursor->IndexIDOf("BYID"));
    EXPECT_EQ(table.Cursor->Rows(), RowsOf(model));
    // BYS keys on S, and Row gives only 13 distinct values of S (ids 1 and 14 both give "s7",
    // since 7 % 13 and 98 % 13 are both 7). Rows with equal S may come in any order among
    // themselves, so the sequence of S values is compared against a stable sort. The rows are then
    // sorted by ID to check that the index holds exactly the model's rows.
    table.Cursor->SetIndex(table.Cursor->IndexIDOf("BYS"));
    std::vector<TSampleRow> byS = table.Cursor->Rows();
    std::vector<TSampleRow> expected = RowsOf(model);
    const auto byText = [](const TSampleRow& a, const TSampleRow& b) { return a.S < b.S; };
    std::stable_sort(expected.begin(), expected.end(), byText);
    ASSERT_EQ(byS.size(), expected.size());
    for (size_t n = 0; n < byS.size(); ++n) EXPECT_EQ(byS[n].S, expected[n].S);
    std::sort(byS.begin(), byS.end(), [](const TSampleRow& a, const TSampleRow& b) { return a.ID < b.ID; });
    EXPECT_EQ(byS, RowsOf(model));
    ExpectClean(open);
  }

  TDiskCursorOpenerScope Opener;
  TScratchFolder Folder;
  std::string Path = Folder.File("db.zix");
};

// S is "s" plus id * 7 % 13 and D is id * 0.5. For example, id 5 gives "s9" and 2.5. An update
// that keeps these values keeps every key byte.
TSampleRow Row(int32_t id, const std::string& blob = "") {
  return {id, "s" + std::to_string(id * 7 % 13), id * 0.5, blob};
}

TEST_F(DiskTableData, ACreatedTableOpensAfterReopenWithItsFieldsIndexesAndEmptyCounters) {
  {
    TOpenDatabase open(Path, false);
    CreateSampleTable(open, "T");
  }
  TOpenDatabase open(Path, false);
  EXPECT_EQ(Tables(open), std::vector<std::string>{"T"});
  TDiskTableHandle table(open, "T");
  ASSERT_EQ(table.Table->GetFieldDefs()->GetCount(), 4);
  EXPECT_EQ(table.Table->GetFieldDefs()->GetDef(1)->FName, "S");
  ASSERT_EQ(table.Table->GetIndexDefs()->GetCount(), 2);
  EXPECT_GE(table.Cursor->IndexIDOf("BYS"), 0);
  EXPECT_EQ(table.Table->DiskRecords().FRecordCount, 0);
  // This is 44 bytes: a leading 4-byte count, 8 bytes for each of the four fields and 8 more. The
  // wrong-shape test below builds the same layout for three fields.
  EXPECT_EQ(table.Table->MostUpdatedFile()->GetSize(0), 4 + 8 * 4 + 8);
  EXPECT_TRUE(table.Cursor->Rows().empty());
  ExpectClean(open);
}

// With no field definitions, CreateTable raises native error 20128 and the table list stays empty.
TEST_F(DiskTableData, ACreateWithoutFieldsRaisesAndLeavesTheTableListAlone) {
  TOpenDatabase open(Path, false);
  TZIXFieldDefs fields;
  TZIXIndexDefs indexes;
  TZIXConstraintDefs constraints;
  TZIXDiskTableData table(open.Data);
  TDiskTableCursor cursor(table, open.Session, "T");
  EXPECT_EQ(NativeErrorOf([&] { table.CreateTable(&cursor, fields, indexes, constraints); }), 20128);
  EXPECT_TRUE(Tables(open).empty());
  ExpectClean(open);
}

// A 5000-byte field does not fit in a page, so CreateTable raises 20174. The unchanged page count
// shows that no page taken during the failed creation stays allocated.
TEST_F(DiskTableData, AFieldLargerThanAPageCancelsTheWholeCreation) {
  TOpenDatabase open(Path, false);
  const int32_t pagesBefore = open.Pages().GetPageCount();
  TZIXFieldDefs fields;
  AddSampleField(fields, "BIG", aftBytes, 5000);
  TZIXIndexDefs indexes;
  TZIXConstraintDefs constraints;
  TZIXDiskTableData table(open.Data);
  TDiskTableCursor cursor(table, open.Session, "T");
  EXPECT_EQ(NativeErrorOf([&] { table.CreateTable(&cursor, fields, indexes, constraints); }), 20174);
  EXPECT_TRUE(Tables(open).empty());
  EXPECT_EQ(open.Pages().GetPageCount(), pagesBefore);
  ExpectClean(open);
}

// With the third argument false, the sample table has no BLOB field, and a root page of -1 means
// no BLOB page index was built.
TEST_F(DiskTableData, ATableWithoutBlobFieldsHasNoBlobPageIndex) {
  TOpenDatabase open(Path, false);
  CreateSampleTable(open, "T", false);
  TDiskTableHandle table(open, "T");
  EXPECT_EQ(table.Table->BlobManager()->BlobPageIndex().RootPageNo(), -1);
  ExpectClean(open);
}

TEST_F(DiskTableData, TheTemporaryStoreIsMadeByTheFirstTemporaryIndexNotByTheOpen) {
  TOpenDatabase open(Path, false);
  CreateSampleTable(open, "T");
  TSampleModel model;
  {
    TDiskTableHandle table(open, "T");
    for (int32_t id = 1; id <= 30; ++id) {
      // D is (id * 13) % 31, and 13 has an inverse modulo 31, so ids 1 to 30 all get different D
      // values and the descending order is fully determined.
      model[id] = TSampleRow{id, "s" + std::to_string(id % 7), double((id * 13) % 31), ""};
      table.Cursor->Insert(model[id]);
    }
  }
  TDiskTableHandle table(open, "T");
  table.Cursor->SetIndex(table.Cursor->IndexIDOf("BYID"));
  EXPECT_EQ(table.Cursor->Rows(), RowsOf(model));
  // An open and reads through the stored BYID index leave the temporary store unbuilt.
  EXPECT_FALSE(table.Table->HasTemporaryPages()) << "an open and reads by a stored index build none";
  bool isCreated = false;
  // The new index on D has option DESC. isCreated confirms it did not already exist, and only
  // after this are temporary pages present.
  const std::string name = table.Table->FindOrCreateIndex(*table.Cursor, {"D"}, {"DESC"}, {""}, isCreated);
  ASSERT_TRUE(isCreated);
  EXPECT_TRUE(table.Table->HasTemporaryPages());
  table.Cursor->SetIndex(table.Cursor->IndexIDOf(name));
  std::vector<TSampleRow> expected = RowsOf(model);
  std::stable_sort(expected.begin(), expected.end(),
                   [](const TSampleRow& a, const TSampleRow& b) { return a.D > b.D; });
  std::vector<double> seen, wanted;
  for (const TSampleRow& row : table.Cursor->Rows()) seen.push_back(row.D);
  for (const TSampleRow& row : expected) wanted.push_back(row.D);
  EXPECT_EQ(seen, wanted) << "the temporary index reads in its order";
  ExpectClean(open);
}

TEST_F(DiskTableData, RowsWithBlobsSurviveAReopenAndReadInEveryOrder) {
  TSampleModel model;
  {
    TOpenDatabase open(Path, false);
    CreateSampleTable(open, "T");
    TDiskTableHandle table(open, "T");
    for (int32_t id = 1; id <= 300; ++id) {
      // Every third row gets a BLOB of id * 37 bytes; for example, id 300 gets 11100 bytes, which
      // spans more than one 4096-byte block. The other rows get no BLOB.
      model[id] = Row(id, id % 3 == 0 ? std::string(size_t(id * 37), char('a' + id % 26)) : "");
      table.Cursor->Insert(model[id]);
    }
    model[5] = Row(5, "changed");
    table.Cursor->Update(model[5]);
    // A 9000-byte value replaces row 6's empty BLOB.
    model[6] = Row(6, std::string(9000, 'x'));  // a large BLOB
    table.Cursor->Update(model[6]);
    // Rows 9 and 150 both carry BLOBs, because both are multiples of 3, so the deletes also free
    // BLOB pages.
    for (int32_t id : {9, 10, 150}) {
      table.Cursor->Delete(id);
      model.erase(id);
    }
  }
  ExpectReadsAsModel(model);
}

// An update moves index entries only when key bytes change; one that
// keeps them all still counts as a change of every index, and an update
// of a key column next to it moves that entry alone.
TEST_F(DiskTableData, UpdatesOutsideTheKeysLeaveEntriesAndUpdatesOfAKeyMoveThem) {
  TSampleModel model;
  {
    TOpenDatabase open(Path, false);
    CreateSampleTable(open, "T");
    TDiskTableHandle table(open, "T");
    for (int32_t id = 1; id <= 200; ++id) {
      model[id] = Row(id);
      table.Cursor->Insert(model[id]);
    }
    // This reads FTableState of every index definition, in definition order, so states can be
    // compared before and after the updates.
    const auto states = [&] {
      const TZIXIndexDefs& defs = *table.Table->FIndexManager->FIndexDefs;
      std::vector<int32_t> found;
      for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo) found.push_back(defs.GetIndexDef(defNo)->FTableState);
      return found;
    };
    const std::vector<int32_t> before = states();
    struct TChange {
      int32_t ID;
      std::string S;  // empty: S stays
      double D;
    };
    // BYID keys on ID and BYS on S, so D lies outside every key. Row 10 keeps S and sets D to 10 *
    // 0.5, its existing value. "a" sorts before every "s..." value.
    const std::vector<TChange> changes = {
        {7, "", 1000.25},         // outside every key
        {8, "moved", 8 * 0.5},    // the key of BYS alone
        {9, "zz", 2000.5},        // both
        {10, "", 10 * 0.5},       // nothing at all
        {200, "a", 3000},         // to the front of BYS
    };
    for (const TChange& change : changes) {
      TSampleRow& row = model[change.ID];
      if (!change.S.empty()) row.S = change.S;
      row.D = change.D;
      table.Cursor->Update(row);
    }
    // Each of the five updates raises every index's state by one, including row 10's update, which
    // changes nothing.
    for (size_t defNo = 0; defNo < before.size(); ++defNo)
      EXPECT_EQ(states()[defNo], before[defNo] + int32_t(changes.size())) << defNo;
  }
  ExpectReadsAsModel(model);
}

// After a delete the next record becomes current, or the prior one at the
// end, or the cursor stands before the first record when none is left.
TEST_F(DiskTableData, ADeleteMovesTheCursorToTheNeighbour) {
  TOpenDatabase open(Path, false);
  CreateSampleTable(open, "T");
  TDiskTableHandle table(open, "T");
  TDiskTableCursor& cursor = *table.Cursor;
  // With rows 1, 2 and 3, deleting 2 makes 3 current. Deleting 3, the last row, makes 1 current,
  // and deleting 1 leaves the cursor before the first record with nothing after it.
  for (int32_t id = 1; id <= 3; ++id) cursor.Insert(Row(id));
  cursor.Delete(2);
  ASSERT_FALSE(cursor.FirstPosition);
  ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(cursor.Row().ID, 3);
  cursor.Delete(3);
  ASSERT_EQ(cursor.GetRecordBuffer(grmCurrent), grrOK);
  EXPECT_EQ(cursor.Row().ID, 1);
  cursor.Delete(1);
  EXPECT_TRUE(cursor.FirstPosition);
  EXPECT_EQ(cursor.GetRecordBuffer(grmNext), grrEOF);
  ExpectClean(open);
}

TEST_F(DiskTableData, EmptyingResetsTheCountersAndFreesEveryRecordAndBlobPage) {
  TOpenDatabase open(Path, false);
  CreateSampleTable(open, "T");
  int32_t stateBefore = 0;
  {
    TDiskTableHandle table(open, "T");
    // BLOBs of id * 50 bytes, up to 10000 bytes, make the table hold many BLOB pages as well as
    // record pages.
    for (int32_t id = 1; id <= 200; ++id) table.Cursor->Insert(Row(id, std::string(size_t(id * 50), 'b')));
    stateBefore = table.Table->DiskRecords().FTableState;
  }
  // The table is emptied through a separate table data object that has only its name set and a
  // cursor of its own. The handle above is closed before this.
  TZIXDiskTableData emptier(open.Data);
  emptier.FTableName = "T";
  TDiskTableCursor cursor(emptier, open.Session, "T");
  emptier.EmptyTable(&cursor);
  // The integrity check straight after the empty shows that no record or BLOB page was left
  // allocated.
  ExpectClean(open);
  TDiskTableHandle table(open, "T");
  EXPECT_EQ(table.Table->DiskRecords().FRecordCount, 0);
  // The state moves on, never back: a reader's cache of the old rows
  // cannot pass for the new ones.
  EXPECT_NE(table.Table->DiskRecords().FTableState, stateBefore);
  EXPECT_NE(table.Table->DiskRecords().FTableState, 0);
  EXPECT_TRUE(table.Cursor->Rows().empty());
  table.Cursor->Insert(Row(1, "again"));
  EXPECT_EQ(table.Cursor->Rows(), std::vector<TSampleRow>{Row(1, "again")});
}

TEST_F(DiskTableData, DeletingATableRemovesItAndEveryPage) {
  TOpenDatabase open(Path, false);
  CreateSampleTable(open, "T");
  CreateSampleTable(open, "U");
  {
    TDiskTableHandle table(open, "T");
    // Rows 1 to 100 carry BLOBs of up to 9000 bytes, so the deleted table owns BLOB pages as well.
    for (int32_t id = 1; id <= 100; ++id) table.Cursor->Insert(Row(id, std::string(size_t(id * 90), 'd')));
  }
  TZIXDiskTableData deleter(open.Data);
  deleter.FTableName = "T";
  TDiskTableCursor cursor(deleter, open.Session, "T");
  // Only U stays listed, and the check that follows finds none of T's pages still allocated.
  deleter.DeleteTable(&cursor, false);
  EXPECT_EQ(Tables(open), std::vector<std::string>{"U"});
  ExpectClean(open);
}

TEST_F(DiskTableData, RenamingKeepsTheRowsUnderTheNewName) {
  TOpenDatabase open(Path, false);
  CreateSampleTable(open, "T");
  {
    TDiskTableHandle table(open, "T");
    table.Cursor->Insert(Row(1, "r"));
  }
  TZIXDiskTableData renamer(open.Data);
  renamer.FTableName = "T";
  TDiskTableCursor cursor(renamer, open.Session, "T");
  // The rename goes through a separate table object and cursor, and the handle afterwards opens
  // the rows under the new name.
  renamer.RenameTable("NEW", &cursor);
  EXPECT_EQ(Tables(open), std::vector<std::string>{"NEW"});
  TDiskTableHandle table(open, "NEW");
  EXPECT_EQ(table.Cursor->Rows(), std::vector<TSampleRow>{Row(1, "r")});
  ExpectClean(open);
}

TEST_F(DiskTableData, ExclusiveAccessIsRefusedWhileAnotherCursorHasTheTable) {
  TOpenDatabase open(Path, false);
  CreateSampleTable(open, "T");
  TDiskTableHandle table(open, "T");
  // The fourth argument asks for exclusive access, while table.Cursor already has the table open.
  TDiskTableCursor exclusive(*table.Table, open.Session, "T", true);
  EXPECT_EQ(NativeErrorOf([&] { exclusive.OpenTable(); }), 20242);
  // Both the open and the rename raise 20242. Afterwards the name is unchanged and the cursor list
  // still holds only the handle's cursor, so the refused cursor was not added.
  EXPECT_EQ(NativeErrorOf([&] { table.Table->RenameTable("OTHER", &exclusive); }), 20242);
  EXPECT_EQ(Tables(open), std::vector<std::string>{"T"});
  EXPECT_EQ(table.Table->FCursorList.size(), size_t(1));
}

TEST_F(DiskTableData, RenamingAFieldIsStoredWithTheMetadata) {
  {
    TOpenDatabase open(Path, false);
    CreateSampleTable(open, "T");
    TDiskTableHandle table(open, "T");
    // The rename happens inside the scope, and the new name is read only after a reopen, so it
    // must have been stored with the metadata.
    table.Table->RenameField("S", "NAME");
  }
  TOpenDatabase open(Path, false);
  TDiskTableHandle table(open, "T");
  EXPECT_EQ(table.Table->GetFieldDefs()->GetDef(1)->FName, "NAME");
  ExpectClean(open);
}

TEST_F(DiskTableData, AnAddedIndexHoldsTheRowsAndADeletedOneFreesItsPages) {
  TOpenDatabase open(Path, false);
  CreateSampleTable(open, "T");
  TDiskTableHandle table(open, "T");
  for (int32_t id = 1; id <= 50; ++id) table.Cursor->Insert(Row(id));
  // Passing true with D gives an order in which row 50, which has the largest D (25.0), comes
  // first, so this index sorts D descending.
  std::unique_ptr<TZIXIndexDef> byD = MakeIndexDef({{"D", true}});
  byD->FName = "BYD";
  table.Table->AddIndex(*byD, table.Cursor.get());
  ExpectClean(open);
  table.Cursor->SetIndex(table.Cursor->IndexIDOf("BYD"));
  std::vector<TSampleRow> rows = table.Cursor->Rows();
  ASSERT_EQ(rows.size(), size_t(50));
  EXPECT_EQ(rows.front().ID, 50);
  // The cursor leaves the BYD index before that index is deleted. The count then drops back to the
  // two sample indexes.
  table.Cursor->SetIndex(-1);
  table.Table->DeleteIndex(table.Cursor->IndexIDOf("BYD"), table.Cursor.get());
  EXPECT_EQ(table.Table->GetIndexDefs()->GetCount(), 2);
  ExpectClean(open);
}

TEST_F(DiskTableData, CountersOfTheWrongShapeRaiseAndARepairingOpenRebuildsThem) {
  {
    TOpenDatabase open(Path, false);
    CreateSampleTable(open, "T");
    TDiskTableHandle table(open, "T");
    for (int32_t id = 1; id <= 40; ++id) table.Cursor->Insert(Row(id));
    // Counters for three fields where the table has four.
    std::vector<uint8_t> wrong(4 + 8 * 3 + 8, 0);
    StoreValue<int32_t>(wrong.data(), 3);
    table.Table->MostUpdatedFile()->WriteFile(0, wrong.data(), int32_t(wrong.size()), acaNone, 0);
    open.Pages().ApplyChanges(0);
  }
  TOpenDatabase open(Path, false);
  {
    TZIXDiskTableData plain(open.Data);
    plain.FTableName = "T";
    TDiskTableCursor cursor(plain, open.Session, "T");
    // A plain open rejects the counters with native error 20164.
    EXPECT_EQ(NativeErrorOf([&] { cursor.OpenTable(); }), 20164);
  }
  {
    TZIXDiskTableData repairing(open.Data);
    repairing.FTableName = "T";
    // With FIsRepairing set, the open rebuilds the counters. The record count of 40 is recovered,
    // and the stream again has the 44-byte shape for four fields.
    repairing.FIsRepairing = true;
    TDiskTableCursor cursor(repairing, open.Session, "T");
    cursor.OpenTable();
    EXPECT_EQ(repairing.DiskRecords().FRecordCount, 40);
    EXPECT_EQ(repairing.MostUpdatedFile()->GetSize(0), 4 + 8 * 4 + 8);
  }
  TDiskTableHandle table(open, "T");
  EXPECT_EQ(table.Cursor->Rows().size(), size_t(40));
  // The old page index is not trusted and stays behind as leaked pages;
  // nothing is wrong.
  TZIXIntegrityReport report = CheckDatabaseIntegrity(open.Data, 0);
  EXPECT_TRUE(report.Errors.empty()) << report.Text();
}

TEST_F(DiskTableData, LockCallsInSingleUserModeAnswerTrueWithoutALocksFile) {
  TOpenDatabase open(Path, false);
  TZIXDiskTableData table(open.Data);
  // With the second argument false, the database is in single-user mode and has no locks file.
  ASSERT_EQ(table.TableLocksFile(), nullptr);
  // Every lock type, locks of a record, and their release all return true, yet no record then
  // counts as locked.
  for (TZIXLockType type : {ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX}) {
    EXPECT_TRUE(table.LockTable(0, type, 1, 1, true));
    EXPECT_TRUE(table.UnlockTable(0, type, false));
  }
  EXPECT_TRUE(table.LockRecord(0, {3, 1}, 1, 1));
  EXPECT_TRUE(table.UnlockRecord(0, {3, 1}));
  EXPECT_FALSE(table.IsRecordLocked(0, {3, 1}));
}

TEST_F(DiskTableData, TheIntegrityCheckFindsAnIndexThatLostARecord) {
  TOpenDatabase open(Path, false);
  CreateSampleTable(open, "T");
  TDiskTableHandle table(open, "T");
  for (int32_t id = 1; id <= 10; ++id) table.Cursor->Insert(Row(id));
  // The record goes, its index entries stay.
  ASSERT_TRUE(table.Cursor->Seek(4));
  // The record is removed through the disk records alone, so the index entries for ID 4 are left
  // in place. SaveMostUpdated and ApplyChanges then write this state to the file.
  TZIXPageItemID recordID = table.Cursor->CurrentRecordID;
  table.Table->DiskRecords().DeleteRecord(0, recordID);
  table.Table->SaveMostUpdated(0);
  open.Pages().ApplyChanges(0);
  TZIXIntegrityReport report = CheckDatabaseIntegrity(open.Data, 0);
  EXPECT_FALSE(report.IsClean());
  EXPECT_NE(report.Text().find("does not hold exactly"), std::string::npos) << report.Text();
}

}  // namespace

namespace {

// The failure-injection sweeps: every write of one operation fails in
// turn, starting each time from the same file. The file layer retries a
// failed write once on a new handle, so each write fails together with
// its retry.
class DiskTableFailures : public DiskTableData {
 protected:
  // The base has 30 rows. Odd rows carry BLOBs of id * 150 bytes, up to 4350, and even rows have
  // none. Table U exists so that deleting T leaves a list of exactly {"U"}.
  DiskTableFailures() {
    TOpenDatabase open(Path, false);
    CreateSampleTable(open, "T");
    CreateSampleTable(open, "U");
    TDiskTableHandle table(open, "T");
    for (int32_t id = 1; id <= 30; ++id) {
      Base[id] = Row(id, id % 2 ? std::string(size_t(id * 150), char('a' + id % 26)) : "");
      table.Cursor->Insert(Base[id]);
    }
  }
  // Any journal from the previous attempt is removed before the file is overwritten with the base
  // bytes, so each attempt starts from the same state.
  void Restore(const std::string& bytes) {
    std::remove((Path + "-journal").c_str());
    std::ofstream(Path, std::ios::binary | std::ios::trunc) << bytes;
  }

  TSampleModel Base;
};

struct TFailingOperation {
  const char* Name;
  // Runs the operation on table T; returns the model after it.
  std::function<TSampleModel(TOpenDatabase&, TSampleModel)> Run;
  // When true, a success is checked by the table list and not by T's rows.
  bool RemovesTable = false;
};

TSampleModel InsertRow(TOpenDatabase& open, TSampleModel model) {
  TDiskTableHandle table(open, "T");
  // Row 100 is not in the base, and its 5000-byte BLOB spans more than one block.
  model[100] = Row(100, std::string(5000, 'n'));
  table.Cursor->Insert(model[100]);
  return model;
}
TSampleModel UpdateRow(TOpenDatabase& open, TSampleModel model) {
  TDiskTableHandle table(open, "T");
  // Row 7 is odd, so it has a 1050-byte BLOB. The update makes the BLOB longer and moves its BYS
  // key to "zz".
  model[7] = Row(7, std::string(4500, 'u'));
  model[7].S = "zz";
  table.Cursor->Update(model[7]);
  return model;
}
TSampleModel DeleteRow(TOpenDatabase& open, TSampleModel model) {
  TDiskTableHandle table(open, "T");
  // Row 9 carries a 1350-byte BLOB, so the delete also frees BLOB pages.
  table.Cursor->Delete(9);
  model.erase(9);
  return model;
}
// After an empty, T has no rows, so the model argument is ignored.
TSampleModel EmptyT(TOpenDatabase& open, TSampleModel) {
  TZIXDiskTableData table(open.Data);
  table.FTableName = "T";
  TDiskTableCursor cursor(table, open.Session, "T");
  table.EmptyTable(&cursor);
  return {};
}

TSampleModel DeleteT(TOpenDatabase& open, TSampleModel) {
  TZIXDiskTableData table(open.Data);
  table.FTableName = "T";
  TDiskTableCursor cursor(table, open.Session, "T");
  table.DeleteTable(&cursor, false);
  return {};
}

// Only "delete table" removes T. The other four operations are checked by comparing T's rows with
// the returned model.
const TFailingOperation FailingOperations[] = {{"insert", InsertRow},
                                               {"update", UpdateRow},
                                               {"delete", DeleteRow},
                                               {"empty", EmptyT},
                                               {"delete table", DeleteT, true}};

TEST_F(DiskTableFailures, AChangeWhoseWriteFailsLeavesNothingAndTheNextCommitsOnlyItself) {
  const std::string base = ContentOf(Path);
  for (const TFailingOperation& operation : FailingOperations) {
    int32_t failures = 0;
    // Attempt number write makes that write call and its retry fail. The count goes up until an
    // attempt raises no error, which means the failure point lies past the operation's last write.
    for (int64_t write = 1;; ++write) {
      SCOPED_TRACE(std::string(operation.Name) + " failing at write " + std::to_string(write));
      Restore(base);
      TFaultyFileSystem faulty;
      TFileSystemScope scope(faulty);
      TSampleModel expected = Base;
      {
        TOpenDatabase open(Path, false);
        faulty.FailWriteCalls(write, 2);
        TSampleModel after;
        const int32_t error = NativeErrorOf([&] { after = operation.Run(open, Base); });
        faulty.Heal();
        // Success must come after at least one failed attempt, which shows the operation wrote at
        // least once. A successful attempt ends the sweep for that operation, and the reopen check
        // below it is skipped.
        if (error == 0) {
          EXPECT_GT(failures, 0);
          if (operation.RemovesTable) {
            EXPECT_EQ(Tables(open), std::vector<std::string>{"U"});
          } else {
            TDiskTableHandle table(open, "T");
            EXPECT_EQ(SortedRows(*table.Cursor), RowsOf(after));
          }
          ExpectClean(open);
          break;
        }
        // This bound stops the sweep if an operation keeps failing.
        ASSERT_LT(write, 500);
        ++failures;
        // A failed attempt leaves both tables and T's base rows. The insert of 555 then shows that
        // the next autocommitted change commits only itself, and the reopen shows the file holds
        // the base plus row 555.
        EXPECT_EQ(Tables(open), (std::vector<std::string>{"T", "U"}));
        TDiskTableHandle table(open, "T");
        EXPECT_EQ(SortedRows(*table.Cursor), RowsOf(Base));
        expected[555] = Row(555);
        table.Cursor->Insert(expected[555]);
      }
      TOpenDatabase reopened(Path, false);
      TDiskTableHandle table(reopened, "T");
      EXPECT_EQ(SortedRows(*table.Cursor), RowsOf(expected));
      ExpectClean(reopened);
    }
  }
}

// Inside a transaction a failed change takes the whole transaction with
// it, and the error says so.
TEST_F(DiskTableFailures, AFailedChangeInsideATransactionRollsTheTransactionBack) {
  TOpenDatabase open(Path, false);
  // A disk table data object is registered with the database data here. In the random-change test,
  // where none is added, the table's own Rollback has to be called as well.
  open.Data.AddTableData(std::make_unique<TZIXDiskTableData>(open.Data));
  TDiskTableHandle table(open, "T");
  open.Session.FInTransaction = true;
  table.Cursor->Insert(Row(200));
  table.Cursor->Delete(3);
  // An update of a slot that holds no record fails.
  ASSERT_TRUE(table.Cursor->PrepareUpdate(Row(4)));
  // The current record ID is pointed at the last slot a page can hold. That slot holds no record,
  // so the update fails.
  table.Cursor->CurrentRecordID.PageItemNo = uint16_t(table.Table->DiskRecords().MaxRecordsOnPage() - 1);
  std::string message;
  try {
    table.Table->UpdateRecord(*table.Cursor);
  } catch (const Exception& error) {
    message = error.Message();
  }
  // The error message says the transaction was rolled back, and the session is out of its
  // transaction. Both the insert of 200 and the delete of 3 are undone.
  EXPECT_NE(message.find("rolled back"), std::string::npos) << message;
  EXPECT_FALSE(open.Session.FInTransaction);
  EXPECT_EQ(SortedRows(*table.Cursor), RowsOf(Base));
  // An autocommitted insert still works after the rollback and is the only change beyond the base.
  table.Cursor->Insert(Row(201));
  TSampleModel expected = Base;
  expected[201] = Row(201);
  EXPECT_EQ(SortedRows(*table.Cursor), RowsOf(expected));
  ExpectClean(open);
}

}  // namespace

namespace {

// Random inserts, updates and deletes, autocommitted or in transactions of
// which some are rolled back, against a model; after a reopen the table
// reads as the model physically and by each index, and the integrity
// check finds nothing. ZIX_DISK_TABLE_OPERATIONS sets the length (100000
// for the long run).
TEST_F(DiskTableData, RandomChangesWithTransactionsMatchAModelAfterReopen) {
  // The environment variable sets the number of steps. The fixed seed makes every run take the
  // same steps.
  const int32_t operations = RandomRunLength("ZIX_DISK_TABLE_OPERATIONS", 3000, 600);
  std::mt19937 random(27);
  TSampleModel model;
  {
    TOpenDatabase open(Path, false);
    CreateSampleTable(open, "T");
    TDiskTableHandle table(open, "T");
    TSampleModel committed;
    int32_t left = 0;  // changes left in the running transaction
    for (int32_t step = 0; step < operations; ++step) {
      // When no transaction is running, one step in 20 starts a transaction that spans the next 1
      // to 30 changes.
      if (left == 0 && random() % 20 == 0) {
        open.Session.FInTransaction = true;
        left = 1 + int32_t(random() % 30);
      }
      const int32_t id = 1 + int32_t(random() % 400);
      // Half of the rows get no BLOB, four in ten get 1 to 600 bytes, and one in ten gets 5000 to
      // 8999 bytes.
      const uint32_t blobKind = random() % 10;
      const std::string blob = blobKind < 5 ? "" : std::string(blobKind < 9 ? 1 + random() % 600 : 5000 + random() % 4000,
                                                               char('a' + random() % 26));
      TSampleRow row{id, "k" + std::to_string(random() % 50), double(random() % 1000) / 4, blob};
      // An absent ID is always inserted. A present one is updated or deleted with equal odds.
      if (model.count(id) == 0) {
        table.Cursor->Insert(row);
        model[id] = row;
      } else if (random() % 2) {
        table.Cursor->Update(row);
        model[id] = row;
      } else {
        table.Cursor->Delete(id);
        model.erase(id);
      }
      // At the end of a transaction, one in three is rolled back and the model returns to
      // committed. The others are committed.
      if (left > 0 && --left == 0) {
        if (random() % 3 == 0) {
          open.Session.Rollback();
          // The database data does not list this table object yet.
          table.Table->Rollback(open.Session.FSessionID);
          model = committed;
        } else {
          open.Data.Commit(open.Session.FSessionID, false);
          open.Session.FInTransaction = false;
        }
      }
      // committed follows the model only outside transactions, so during a transaction it holds
      // the state from before the transaction began.
      if (!open.Session.FInTransaction) committed = model;
    }
    // A transaction still running after the last step is committed, so the stored table matches
    // the model.
    if (open.Session.FInTransaction) {
      open.Data.Commit(open.Session.FSessionID, false);
      open.Session.FInTransaction = false;
    }
    ASSERT_EQ(table.Table->DiskRecords().FRecordCount, int64_t(model.size()));
  }
  ExpectReadsAsModel(model);
}

}  // namespace

namespace {

// One planned autocommitted change of the crash test: an insert of a new
// row, or a delete of a row present.
struct TPlannedChange {
  bool Insert;
  TSampleRow Row;
};

// This applies the first count changes, clamped to the plan's length, so asking for one more than
// a fully acknowledged plan yields the whole plan.
TSampleModel Applied(TSampleModel model, const std::vector<TPlannedChange>& changes, size_t count) {
  for (size_t n = 0; n < count && n < changes.size(); ++n) {
    if (changes[n].Insert)
      model[changes[n].Row.ID] = changes[n].Row;
    else
      model.erase(changes[n].Row.ID);
  }
  return model;
}

// A child doing autocommitted inserts and deletes is killed at a random
// write, torn or not; after each reopen the table is the model up to the
// child's last acknowledged change, or one more, and whole.
// ZIX_DISK_TABLE_CRASHES sets the number of runs (200 for the long run).
TEST_F(DiskTableData, AChildKilledAtARandomWriteLeavesTheLastAcknowledgedChangeOrOneMore) {
  const int32_t runs = RandomRunLength("ZIX_DISK_TABLE_CRASHES", 25, 8);
  {
    TOpenDatabase open(Path, false);
    CreateSampleTable(open, "T");
  }
  std::mt19937 random(2027);
  TSampleModel model;
  int32_t nextID = 1;
  int32_t cutShort = 0;  // runs in which the child died before its last change
  for (int32_t run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<TPlannedChange> changes;
    TSampleModel planned = model;
    // Each run plans 12 changes. An insert is chosen two times in three, and always when no row is
    // planned. A delete picks a random row that is present.
    for (int32_t n = 0; n < 12; ++n) {
      if (planned.empty() || random() % 3 != 0) {
        const std::string blob = random() % 2 ? std::string(1 + random() % 5000, char('a' + random() % 26)) : "";
        TSampleRow row{nextID, "c" + std::to_string(random() % 40), double(nextID), blob};
        // nextID only grows, so every inserted row has an ID no earlier run used.
        ++nextID;
        changes.push_back({true, row});
        planned[row.ID] = row;
      } else {
        auto victim = std::next(planned.begin(), long(random() % planned.size()));
        changes.push_back({false, victim->second});
        planned.erase(victim);
      }
    }
    // The child is stopped at one of its first 150 writes, and half the time that write is torn.
    const int64_t crashAt = 1 + int64_t(random() % 150);
    const bool torn = random() % 2 == 0;
    // The child sends 'A' after each change returns and 'E' after the whole plan.
    TChildProcess child([&](TChildProcess& self) {
      TFaultyFileSystem faulty;
      TFileSystemScope scope(faulty);
      faulty.CrashAtWrite(crashAt, torn);
      TOpenDatabase open(Path, false);
      TDiskTableHandle table(open, "T");
      for (const TPlannedChange& change : changes) {
        if (change.Insert)
          table.Cursor->Insert(change.Row);
        else
          table.Cursor->Delete(change.Row.ID);
        self.Send('A');
      }
      self.Send('E');
    });
    // The number of 'A' messages is the number of acknowledged changes. A change can reach the
    // file before its acknowledgement is sent.
    const auto acknowledged = size_t(child.CountReceived('A'));
    child.WaitForExit();
    if (acknowledged < changes.size()) ++cutShort;
    TOpenDatabase open(Path, false);
    std::vector<TSampleRow> rows;
    {
      TDiskTableHandle table(open, "T");
      rows = SortedRows(*table.Cursor);
    }
    const TSampleModel acknowledgedModel = Applied(model, changes, acknowledged);
    const TSampleModel oneMore = Applied(model, changes, acknowledged + 1);
    // The table must match either the acknowledged changes or one more. Whichever it matches
    // becomes the base for the next run.
    if (rows == RowsOf(acknowledgedModel)) {
      model = acknowledgedModel;
    } else {
      ASSERT_EQ(rows, RowsOf(oneMore)) << acknowledged << " changes acknowledged";
      model = oneMore;
    }
    ExpectClean(open);
  }
  // More than half of the runs must stop the child before its last change, so most runs test a
  // crash in the middle of the plan.
  EXPECT_GT(cutShort, runs / 2);
}

}  // namespace

namespace {

// Three processes insert, update and delete their own rows of one table
// at once, in multi-user mode, each change under the table and record
// locks; the table ends as the union of what each acknowledged.
TEST_F(DiskTableData, ThreeProcessesChangingOneTableEndWithTheUnionOfTheirChanges) {
  constexpr int32_t Changes = 40;
  {
    TOpenDatabase open(Path, true);
    CreateSampleTable(open, "T");
  }
  // The plan of each process, from its own seed; its model follows.
  const auto plan = [](int32_t process, TSampleModel* model, const std::function<void(int32_t, const TSampleRow&)>& apply) {
    std::mt19937 random(uint32_t(100 + process));
    for (int32_t n = 0; n < Changes; ++n) {
      const int32_t id = process * 1000 + 1 + int32_t(random() % 25);
      TSampleRow row{id, "p" + std::to_string(random() % 30), double(n),
                     random() % 3 == 0 ? std::string(1 + random() % 3000, char('a' + process)) : ""};
      const int32_t kind = model->count(id) == 0 ? 0 : 1 + int32_t(random() % 2);
      apply(kind, row);
      if (kind == 2)
        model->erase(id);
      else
        (*model)[id] = row;
    }
  };
  std::vector<std::unique_ptr<TChildProcess>> children;
  for (int32_t process = 1; process <= 3; ++process) {
    // Each child runs its own plan through the shared, locking forms of insert, update and delete,
    // then sends 'E'.
    children.push_back(std::make_unique<TChildProcess>([&, process](TChildProcess& self) {
      TOpenDatabase open(Path, true);
      TDiskTableHandle table(open, "T");
      TSampleModel own;
      plan(process, &own, [&](int32_t kind, const TSampleRow& row) {
        if (kind == 0) table.Cursor->SharedInsert(row);
        if (kind == 1) table.Cursor->SharedUpdate(row);
        if (kind == 2) table.Cursor->SharedDelete(row.ID);
      });
      self.Send('E');
    }));
  }
  TSampleModel model;
  // The parent replays the three plans without applying them to build the expected union. The IDs
  // are disjoint, so the combined model answers each presence test exactly as the child's own
  // model did, and the random draws follow the same sequence.
  for (int32_t process = 1; process <= 3; ++process) plan(process, &model, [](int32_t, const TSampleRow&) {});
  for (auto& child : children) {
    EXPECT_EQ(child->Receive(), 'E');
    EXPECT_EQ(child->WaitForExit(), 0);
  }
  TOpenDatabase open(Path, true);
  TDiskTableHandle table(open, "T");
  EXPECT_EQ(SortedRows(*table.Cursor), RowsOf(model));
  ExpectClean(open);
}

}  // namespace

namespace {

// B reads a table built by inserts only; A empties it and inserts as many
// new rows, which would bring a table state that restarts at 0 back to
// the value B saw; B's next read sees A's rows, not its cached ones.
TEST_F(DiskTableData, AReaderSeesRowsThatReplacedTheOnesItCached) {
  {
    TOpenDatabase open(Path, true);
    CreateSampleTable(open, "T");
    TDiskTableHandle table(open, "T");
    // This builds the reader's table with 20 inserts only.
    for (int32_t id = 1; id <= 20; ++id) table.Cursor->SharedInsert(Row(id));
  }
  TOpenDatabase open(Path, true);
  {
    TDiskTableHandle table(open, "T");
    // The reader reads all 20 rows before the writer runs.
    ASSERT_EQ(table.Cursor->Rows().size(), size_t(20));
  }
  // The writer, a separate process, empties T and inserts 20 new rows, 101 to 120.
  TChildProcess writer([&](TChildProcess& self) {
    TOpenDatabase other(Path, true);
    TZIXDiskTableData emptier(other.Data);
    emptier.FTableName = "T";
    TDiskTableCursor cursor(emptier, other.Session, "T");
    emptier.EmptyTable(&cursor);
    TDiskTableHandle table(other, "T");
    for (int32_t id = 101; id <= 120; ++id) table.Cursor->SharedInsert(Row(id, "new"));
    self.Send('E');
  });
  ASSERT_EQ(writer.Receive(), 'E');
  EXPECT_EQ(writer.WaitForExit(), 0);
  // A new handle in the reader's open database must return the writer's 20 rows and none of the 20
  // rows read earlier.
  TDiskTableHandle table(open, "T");
  std::vector<TSampleRow> rows = SortedRows(*table.Cursor);
  ASSERT_EQ(rows.size(), size_t(20));
  EXPECT_EQ(rows.front(), Row(101, "new"));
  EXPECT_EQ(rows.back(), Row(120, "new"));
}

}  // namespace
