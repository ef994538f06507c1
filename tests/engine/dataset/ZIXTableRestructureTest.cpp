// Restructuring a table in place on real database files: renamed, added,
// dropped and retyped columns against a model of the rows, read back after
// the database is closed and opened again; a value that cannot be copied,
// a write failing at every step in turn and a process killed between the
// copy and the new table's taking the name, each leaving the old table or
// the new one under the table's name; the refusal inside a transaction; a
// table another process holds; the wait window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXTable.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/engine/dataset/WaitDialogRecorder.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/support/FaultyFileSystem.h"

namespace table_restructure_test {

// One row of BOOK; Extra is the column the restructure drops, Added the
// one it adds (never set, so null).
struct TBookRow {
  int32_t ID = 0;
  std::u16string Name;
  std::u16string Note;
  std::string Data;
  int32_t Quantity = 0;
  int32_t Extra = 0;

  bool operator==(const TBookRow&) const = default;
};

// Persian words the windows-1256 code page holds, so that a String column
// keeps them.
const std::vector<std::u16string> Words = {u"\u0633\u0644\u0627\u0645", u"\u067e\u062f\u0631",
                                           u"\u06a9\u062a\u0627\u0628", u"\u062f\u0641\u062a\u0631"};

TBookRow MakeRow(int32_t id) {
  TBookRow row;
  row.ID = id;
  row.Name = Words[size_t(id) % Words.size()] + u" " + AnsiToWide(std::to_string(id));
  row.Note = Words[size_t(id + 1) % Words.size()];
  // Every third row has no BLOB; the others differ in size.
  if (id % 3 != 0) row.Data = std::string(size_t(id % 97) + 1, char('a' + id % 26));
  row.Quantity = id * 7 - 50;
  row.Extra = -id;
  return row;
}

std::vector<TBookRow> MakeRows(int32_t count) {
  std::vector<TBookRow> rows;
  for (int32_t id = 1; id <= count; ++id) rows.push_back(MakeRow(id));
  return rows;
}

std::string BlobBytes(TField* field) { return field->IsNull() ? std::string() : field->AsAnsiString(); }

// An open's wait for the table lock cut to a few tries, for a test that
// expects it refused; the old budget comes back at the end of the scope.
class TShortOpenWait {
 public:
  TShortOpenWait() : FSaved(DiskTableLockBudget) {
    DiskTableLockBudget.OpenTries = 3;
    DiskTableLockBudget.OpenDelay = 10;
  }
  ~TShortOpenWait() { DiskTableLockBudget = FSaved; }
  TShortOpenWait(const TShortOpenWait&) = delete;
  TShortOpenWait& operator=(const TShortOpenWait&) = delete;

 private:
  TZIXDiskTableLockBudget FSaved;
};

// Another process's database, opened multi-user on file, and its BOOK
// table component, closed.
struct THolderProcessBook {
  explicit THolderProcessBook(const std::string& file) {
    Database.SetDatabaseName("HOLDERDB");
    Database.SetDatabaseFileName(file);
    Database.SetMultiUser(true);
    Database.Open();
    Table.SetDatabaseName("HOLDERDB");
    Table.SetTableName("BOOK");
  }

  TZIXDatabase Database;
  TZIXTable Table;
};

class RestructureTest : public ::testing::Test {
 protected:
  RestructureTest() { Db = std::make_unique<TDataSetFixture>("RSDB", Folder.File("RS.ZIX")); }

  std::unique_ptr<TZIXTable> NewTable(const std::string& name = "BOOK") {
    auto table = std::make_unique<TZIXTable>();
    table->SetDatabaseName("RSDB");
    table->SetTableName(name);
    return table;
  }

  // BOOK (ID, NAME String(20), NOTE String(20), DATA BLOB, QTY Integer,
  // EXTRA Integer), primary index on ID, with rows in one transaction.
  void CreateBook(const std::vector<TBookRow>& rows) {
    std::unique_ptr<TZIXTable> table = NewTable();
    table->AdvFieldDefs().Add("ID", aftInteger, 0, true);
    table->AdvFieldDefs().Add("NAME", aftString, 20);
    table->AdvFieldDefs().Add("NOTE", aftString, 20);
    table->AdvFieldDefs().Add("DATA", aftBlob);
    table->AdvFieldDefs().Add("QTY", aftInteger);
    table->AdvFieldDefs().Add("EXTRA", aftInteger);
    TZIXAdvIndexDef* index = table->AdvIndexDefs().AddIndexDef();
    index->FName = "PK";
    index->FFields = "ID";
    index->FOptions = ixPrimary;
    table->CreateTable();
    table->Open();
    Db->Database->StartTransaction();
    for (const TBookRow& row : rows) {
      table->Append();
      table->FieldByName(u"ID")->SetAsInteger(row.ID);
      table->FieldByName(u"NAME")->SetAsString(row.Name);
      table->FieldByName(u"NOTE")->SetAsString(row.Note);
      if (!row.Data.empty()) table->FieldByName(u"DATA")->SetAsAnsiString(row.Data);
      table->FieldByName(u"QTY")->SetAsInteger(row.Quantity);
      table->FieldByName(u"EXTRA")->SetAsInteger(row.Extra);
      table->Post();
    }
    Db->Database->Commit();
    table->Close();
  }

  // The target structure: NAME renamed TITLE and widened to 40, NOTE a
  // WideString, QTY a Largeint, EXTRA dropped, ADDED a new Integer column.
  static void EditToNewStructure(TZIXTable& table) {
    table.FieldDefs().Update();
    table.UpdateIndexDefs();
    TZIXAdvFieldDefs& target = table.RestructureFieldDefs();
    TZIXAdvFieldDef* name = target.Find("NAME");
    name->FName = "TITLE";
    name->FSize = 40;
    TZIXAdvFieldDef* note = target.Find("NOTE");
    note->FDataType = aftWideString;
    target.Find("QTY")->FDataType = aftLargeint;
    target.DeleteFieldDef("EXTRA");
    target.Add("ADDED", aftInteger);
  }

  // The rows of BOOK in ID order, read in its old structure.
  std::vector<TBookRow> OldRows(TZIXTable& table) {
    std::vector<TBookRow> rows;
    table.SetIndexName("PK");
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      TBookRow row;
      row.ID = table.FieldByName(u"ID")->AsInteger();
      row.Name = table.FieldByName(u"NAME")->AsString();
      row.Note = table.FieldByName(u"NOTE")->AsString();
      row.Data = BlobBytes(table.FieldByName(u"DATA"));
      row.Quantity = table.FieldByName(u"QTY")->AsInteger();
      row.Extra = table.FieldByName(u"EXTRA")->AsInteger();
      rows.push_back(row);
    }
    table.Close();
    return rows;
  }

  // The rows of BOOK in its new structure, checking the new types and that
  // ADDED is null everywhere; Extra stays 0.
  std::vector<TBookRow> NewRows(TZIXTable& table) {
    std::vector<TBookRow> rows;
    table.SetIndexName("PK");
    table.Open();
    EXPECT_EQ(table.FieldByName(u"TITLE")->DataType(), ftString);
    EXPECT_EQ(table.FieldByName(u"TITLE")->Size(), 40);
    EXPECT_EQ(table.FieldByName(u"NOTE")->DataType(), ftWideString);
    EXPECT_EQ(table.FieldByName(u"QTY")->DataType(), ftLargeint);
    EXPECT_EQ(table.FindField(u"EXTRA"), nullptr);
    EXPECT_EQ(table.FindField(u"NAME"), nullptr);
    for (table.First(); !table.Eof(); table.Next()) {
      TBookRow row;
      row.ID = table.FieldByName(u"ID")->AsInteger();
      row.Name = table.FieldByName(u"TITLE")->AsString();
      row.Note = table.FieldByName(u"NOTE")->AsString();
      row.Data = BlobBytes(table.FieldByName(u"DATA"));
      row.Quantity = int32_t(table.FieldByName(u"QTY")->AsLargeInt());
      EXPECT_TRUE(table.FieldByName(u"ADDED")->IsNull());
      rows.push_back(row);
    }
    table.Close();
    return rows;
  }

  static std::vector<TBookRow> WithoutExtra(std::vector<TBookRow> rows) {
    for (TBookRow& row : rows) row.Extra = 0;
    return rows;
  }

  std::vector<std::string> Tables() {
    std::vector<std::string> tables;
    Db->Database->GetTablesList(tables);
    std::sort(tables.begin(), tables.end());
    return tables;
  }

  std::vector<std::string> TablesNamed(const std::string& prefix) {
    std::vector<std::string> named;
    for (const std::string& name : Tables())
      if (name.rfind(prefix, 0) == 0) named.push_back(name);
    return named;
  }

  void ReopenDatabase() {
    Db->Database->Close();
    Db->Database->Open();
  }

  TScratchFolder Folder;
  std::unique_ptr<TDataSetFixture> Db;
};

TEST_F(RestructureTest, RenamedAddedDroppedAndRetypedColumnsHoldTheModelsValuesAfterReopening) {
  const std::vector<TBookRow> rows = MakeRows(10000);
  CreateBook(rows);
  {
    std::unique_ptr<TZIXTable> table = NewTable();
    EditToNewStructure(*table);
    std::string log;
    EXPECT_TRUE(table->RestructureTable(log));
    EXPECT_EQ(log, "");
    EXPECT_EQ(table->TableName(), "BOOK");
    EXPECT_FALSE(table->Active());
    // The same component opens the new structure.
    EXPECT_EQ(NewRows(*table), WithoutExtra(rows));
  }
  ReopenDatabase();
  EXPECT_EQ(Tables(), std::vector<std::string>{"BOOK"});
  std::unique_ptr<TZIXTable> table = NewTable();
  EXPECT_EQ(NewRows(*table), WithoutExtra(rows));
  // The widened column takes 40 characters, the wide one any Persian text.
  const std::u16string forty(40, u'\u0645');
  const std::u16string persian = u"\u06af\u0644 \u0698\u0627\u0644\u0647 \u06cc";
  table->Open();
  ASSERT_TRUE(table->Locate(u"ID", Variant(int32_t(5)), 0));
  table->Edit();
  table->FieldByName(u"TITLE")->SetAsString(forty);
  table->FieldByName(u"NOTE")->SetAsString(persian);
  table->FieldByName(u"QTY")->SetAsLargeInt(int64_t(1) << 40);
  table->Post();
  table->Close();
  ReopenDatabase();
  table->Open();
  ASSERT_TRUE(table->Locate(u"ID", Variant(int32_t(5)), 0));
  EXPECT_EQ(table->FieldByName(u"TITLE")->AsString(), forty);
  EXPECT_EQ(table->FieldByName(u"NOTE")->AsString(), persian);
  EXPECT_EQ(table->FieldByName(u"QTY")->AsLargeInt(), int64_t(1) << 40);
  table->Close();
}

std::vector<std::string> NamesOf(const TZIXAdvFieldDefs& defs) {
  std::vector<std::string> names;
  for (int32_t defNo = 0; defNo < defs.GetCount(); ++defNo) names.push_back(defs.GetDef(defNo)->FName);
  return names;
}

TEST_F(RestructureTest, TheTargetIsTheStructureAsLastReadWhateverTheTableDoesAfter) {
  CreateBook(MakeRows(3));
  const std::vector<std::string> read = {"ID", "NAME", "NOTE", "DATA", "QTY", "EXTRA"};
  std::unique_ptr<TZIXTable> table = NewTable();
  table->Open();
  table->UpdateIndexDefs();
  table->Close();
  // The close empties the table's own lists, not the target.
  EXPECT_EQ(NamesOf(table->RestructureFieldDefs()), read);
  ASSERT_EQ(table->RestructureIndexDefs().GetCount(), 1);
  EXPECT_EQ(table->RestructureIndexDefs().GetDef(0)->FName, "PK");
  // A change of the table's own list after a read leaves the target as
  // read, and the next read starts the target again.
  table->Open();
  table->AdvFieldDefs().Add("LATER", aftInteger);
  EXPECT_EQ(NamesOf(table->RestructureFieldDefs()), read);
  table->RestructureFieldDefs().DeleteFieldDef("EXTRA");
  table->Close();
  table->Open();
  EXPECT_EQ(NamesOf(table->RestructureFieldDefs()), read);
  table->Close();
}

TEST_F(RestructureTest, AValueThatCannotBeCopiedLeavesTheOldTableAndRowsUnderTheName) {
  std::vector<TBookRow> rows = MakeRows(30);
  // NAME becomes an Integer: the digits cast, the words of row 17 do not.
  for (TBookRow& row : rows) row.Name = AnsiToWide(std::to_string(row.ID * 3));
  rows[16].Name = Words[0];
  CreateBook(rows);
  std::unique_ptr<TZIXTable> table = NewTable();
  table->FieldDefs().Update();
  table->UpdateIndexDefs();
  table->RestructureFieldDefs().Find("NAME")->FDataType = aftInteger;
  table->RestructureFieldDefs().Find("NAME")->FSize = 0;
  std::string log;
  EXPECT_ANY_THROW(table->RestructureTable(log));
  EXPECT_NE(log.find("Record #17, field 'NAME'"), std::string::npos) << log;
  EXPECT_EQ(table->TableName(), "BOOK");
  EXPECT_FALSE(table->Active());
  ReopenDatabase();
  EXPECT_EQ(Tables(), std::vector<std::string>{"BOOK"});
  std::unique_ptr<TZIXTable> reread = NewTable();
  EXPECT_EQ(OldRows(*reread), rows);
}

TEST_F(RestructureTest, ATableThatCannotBeCreatedIsLoggedAndGivesTheOldTableBack) {
  const std::vector<TBookRow> rows = MakeRows(5);
  CreateBook(rows);
  std::unique_ptr<TZIXTable> table = NewTable();
  table->FieldDefs().Update();
  table->UpdateIndexDefs();
  // A text column needs a size.
  table->RestructureFieldDefs().Find("NOTE")->FSize = 0;
  std::string log;
  EXPECT_FALSE(table->RestructureTable(log));
  EXPECT_EQ(log.rfind("Error restructuring table. Cannot create table due to error: ", 0), 0u) << log;
  EXPECT_NE(log.find("NOTE"), std::string::npos) << log;
  EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
  EXPECT_EQ(table->TableName(), "BOOK");
  EXPECT_EQ(Tables(), std::vector<std::string>{"BOOK"});
  EXPECT_EQ(OldRows(*table), rows);
}

TEST_F(RestructureTest, InsideATransactionItIsRefusedAndChangesNothing) {
  const std::vector<TBookRow> rows = MakeRows(5);
  CreateBook(rows);
  std::unique_ptr<TZIXTable> table = NewTable();
  EditToNewStructure(*table);
  Db->Database->StartTransaction();
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->RestructureTable(); }), TZIXTable::RestructureInTransactionError);
  Db->Database->Rollback();
  EXPECT_EQ(Tables(), std::vector<std::string>{"BOOK"});
  EXPECT_EQ(OldRows(*table), rows);
}

TEST_F(RestructureTest, WithoutHandlersTheWaitDialogShowsItAndItsAbortGivesTheOldTableBack) {
  const std::vector<TBookRow> rows = MakeRows(300);
  CreateBook(rows);
  TRecordingWaitFactory dialogs;
  TWaitDialogScope scope(dialogs);
  dialogs.Record.AbortAt = 10;
  std::unique_ptr<TZIXTable> table = NewTable();
  EditToNewStructure(*table);
  std::string log;
  EXPECT_FALSE(table->RestructureTable(log));
  EXPECT_EQ(log, "Terminated by User.\r\n");
  ASSERT_FALSE(dialogs.Record.Texts.empty());
  EXPECT_EQ(dialogs.Record.Texts.back(), WaitRestructureTable);
  EXPECT_EQ(dialogs.Record.Closed, 1);
  ASSERT_FALSE(dialogs.Record.Positions.empty());
  EXPECT_GE(dialogs.Record.Positions.back(), 10);
  EXPECT_LT(dialogs.Record.Positions.back(), 99);
  EXPECT_EQ(table->TableName(), "BOOK");
  EXPECT_EQ(Tables(), std::vector<std::string>{"BOOK"});
  EXPECT_EQ(OldRows(*table), rows);
}

TEST_F(RestructureTest, HandlersReplaceTheWaitDialogAndHearOfTheWholeCopy) {
  const std::vector<TBookRow> rows = MakeRows(100);
  CreateBook(rows);
  TRecordingWaitFactory dialogs;
  TWaitDialogScope scope(dialogs);
  std::unique_ptr<TZIXTable> table = NewTable();
  EditToNewStructure(*table);
  std::vector<std::string> events;
  std::vector<int32_t> percents;
  table->BeforeRestructure = [&](TDataSet& sender) {
    EXPECT_EQ(&sender, table.get());
    events.push_back("before");
  };
  table->OnRestructureProgress = [&](TDataSet&, int32_t percentDone, bool& continueWork) {
    EXPECT_TRUE(continueWork);
    percents.push_back(percentDone);
  };
  table->AfterRestructure = [&](TDataSet&) { events.push_back("after"); };
  EXPECT_TRUE(table->RestructureTable());
  EXPECT_EQ(events, (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(dialogs.Record.Texts.empty());
  ASSERT_FALSE(percents.empty());
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_GE(percents.back(), 90);
  EXPECT_LE(percents.back(), 99);
  EXPECT_EQ(NewRows(*table), WithoutExtra(rows));
}

// Every write call of the restructure fails in turn, once: whatever step
// it hits, BOOK is afterwards the old table with its rows or the new one
// with all of them, and no table is left under a temporary name.
TEST_F(RestructureTest, AWriteFailingAtAnyStepLeavesTheOldTableOrTheNewOneAndNothingAside) {
  const std::vector<TBookRow> rows = MakeRows(12);
  CreateBook(rows);
  Db->Database->Close();
  const std::string file = Folder.File("RS.ZIX");
  const std::string pristine = Folder.File("PRISTINE.ZIX");
  std::filesystem::copy_file(file, pristine);
  int32_t oldOutcomes = 0;
  int32_t newOutcomes = 0;
  {
    // The database opens its files through the faulty file system, which
    // must outlive them: the database is closed before the scope ends.
    TFaultyFileSystem faulty;
    // Nothing here crashes: a sync that only ends the losses' window keeps
    // the loop fast.
    faulty.ModelSyncsOnly(true);
    TFileSystemScope scope(faulty);
    struct TClosedAtEnd {
      ~TClosedAtEnd() { Database.Close(); }
      TZIXDatabase& Database;
    } closedAtEnd{*Db->Database};
    bool faultReached = true;
    for (int64_t failAt = 1; faultReached; ++failAt) {
      SCOPED_TRACE(failAt);
      std::filesystem::copy_file(pristine, file, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::remove(file + "-journal");
      Db->Database->Open();
      bool restructured = false;
      {
        std::unique_ptr<TZIXTable> table = NewTable();
        EditToNewStructure(*table);
        const int64_t writesBefore = faulty.WriteCalls();
        faulty.FailWriteCall(failAt);
        try {
          restructured = table->RestructureTable();
        } catch (const std::exception&) {
          // Which error the fault gives does not matter; what it leaves does.
        }
        faultReached = faulty.WriteCalls() - writesBefore >= failAt;
        faulty.Heal();
      }
      if (!faultReached) {
        EXPECT_TRUE(restructured);
      }
      ReopenDatabase();
      std::vector<std::string> tables = Tables();
      std::unique_ptr<TZIXTable> table = NewTable();
      table->FieldDefs().Update();
      bool isNew = table->FieldDefs().IndexOf(u"TITLE") >= 0;
      std::vector<TBookRow> found = isNew ? NewRows(*table) : OldRows(*table);
      Db->Database->Close();
      EXPECT_EQ(tables, std::vector<std::string>{"BOOK"});
      EXPECT_EQ(found, isNew ? WithoutExtra(rows) : rows);
      (isNew ? newOutcomes : oldOutcomes)++;
      if (::testing::Test::HasFailure()) break;
    }
  }
  EXPECT_GT(oldOutcomes, 0);
  EXPECT_GT(newOutcomes, 0);
  Db->Database->Open();
}

// A process killed after the copy, before the new table takes the table's
// name, leaves BOOK as it was, with every row; the new table it left under
// "NEW_" goes at the next open.
TEST_F(RestructureTest, AProcessKilledBetweenCopyAndReplaceLeavesTheTableAsItWas) {
  const std::vector<TBookRow> rows = MakeRows(40);
  CreateBook(rows);
  Db->Database->Close();
  const std::string file = Folder.File("RS.ZIX");
  TChildProcess child([file](TChildProcess& self) {
    TZIXDatabase database;
    database.SetDatabaseName("CHILDDB");
    database.SetDatabaseFileName(file);
    database.Open();
    TZIXTable table;
    table.SetDatabaseName("CHILDDB");
    table.SetTableName("BOOK");
    EditToNewStructure(table);
    table.AfterRestructure = [&self](TDataSet&) {
      self.Send('C');
      self.Receive();
    };
    table.RestructureTable();
  });
  ASSERT_EQ(child.Receive(), 'C');
  child.Kill();
  Db->Database->Open();
  EXPECT_EQ(Tables(), std::vector<std::string>{"BOOK"});
  std::unique_ptr<TZIXTable> table = NewTable();
  EXPECT_EQ(OldRows(*table), rows);
}

// An open drops a table only when its name is what a restructure of a
// table still there makes; a table a user named otherwise stays.
TEST_F(RestructureTest, AnOpenDropsOnlyTheTablesARestructureLeft) {
  CreateBook(MakeRows(3));
  const std::string guid = "{0123ABCD-4567-89EF-0123-456789ABCDEF}";
  struct TLeftCase {
    std::string Name;
    bool Dropped;
  };
  const std::vector<TLeftCase> cases = {{"NEW_BOOK_" + guid, true},
                                        {"NEW_BOOK_" + guid.substr(0, 37) + "X", false},
                                        {"NEW_BOOK_X", false},
                                        {"NEW_BOOK" + guid, false},
                                        {"NEW_GONE_" + guid, false},
                                        {"OLD_BOOK_" + guid, false}};
  for (const TLeftCase& left : cases) {
    std::unique_ptr<TZIXTable> table = NewTable(left.Name);
    table->AdvFieldDefs().Add("ID", aftInteger);
    table->CreateTable();
  }
  ReopenDatabase();
  const std::vector<std::string> tables = Tables();
  for (const TLeftCase& left : cases) {
    SCOPED_TRACE(left.Name);
    EXPECT_EQ(std::count(tables.begin(), tables.end(), left.Name), left.Dropped ? 0 : 1);
  }
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "BOOK"), 1);
}

// While another process holds the table, as a restructure of it does, an
// open leaves a table named as that restructure's, without waiting for
// the hold; the first open after the other process let go drops it.
TEST_F(RestructureTest, ATableLeftBesideAHeldTableStaysUntilAnOpenCanHoldThatTable) {
  CreateBook(MakeRows(5));
  Db->Database->Close();
  Db->Database->SetMultiUser(true);
  const std::string file = Folder.File("RS.ZIX");
  TChildProcess holder([file](TChildProcess& self) {
    THolderProcessBook process(file);
    TZIXDatabase& database = process.Database;
    TZIXTable& table = process.Table;
    table.HoldStructure();
    self.Send('H');
    self.Receive();
    table.ReleaseStructureHold();
    database.Close();
  });
  ASSERT_EQ(holder.Receive(), 'H');
  const std::string left = "NEW_BOOK_{89ABCDEF-0123-4567-89AB-CDEF01234567}";
  Db->Database->Open();
  std::unique_ptr<TZIXTable> leftTable = NewTable(left);
  leftTable->AdvFieldDefs().Add("ID", aftInteger);
  leftTable->CreateTable();
  ReopenDatabase();
  EXPECT_EQ(Tables(), (std::vector<std::string>{"BOOK", left}));
  Db->Database->Close();
  holder.Send('G');
  EXPECT_EQ(holder.WaitForExit(), 0);
  Db->Database->Open();
  EXPECT_EQ(Tables(), std::vector<std::string>{"BOOK"});
}

// While another process holds the table (its transaction changed a row),
// a restructure waits for it and then fails, changing nothing; once the
// other process lets the table go, the restructure goes through.
TEST_F(RestructureTest, ATableAnotherProcessHoldsIsWaitedForAndThenRefused) {
  const std::vector<TBookRow> rows = MakeRows(10);
  CreateBook(rows);
  Db->Database->Close();
  Db->Database->SetMultiUser(true);
  const std::string file = Folder.File("RS.ZIX");
  TChildProcess holder([file](TChildProcess& self) {
    THolderProcessBook process(file);
    TZIXDatabase& database = process.Database;
    TZIXTable& table = process.Table;
    table.Open();
    database.StartTransaction();
    table.Edit();
    table.FieldByName(u"QTY")->SetAsInteger(1);
    table.Post();
    table.Close();
    self.Send('H');
    self.Receive();
    database.Commit();
    database.Close();
  });
  ASSERT_EQ(holder.Receive(), 'H');
  Db->Database->Open();
  TShortOpenWait shortWait;
  std::unique_ptr<TZIXTable> table = NewTable();
  EditToNewStructure(*table);
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->RestructureTable(); }), TZIXDiskTableData::ExclusiveLockedByUserError);
  EXPECT_EQ(Tables(), std::vector<std::string>{"BOOK"});
  holder.Send('G');
  EXPECT_EQ(holder.WaitForExit(), 0);
  EXPECT_TRUE(table->RestructureTable());
  std::vector<TBookRow> expected = WithoutExtra(rows);
  expected.front().Quantity = 1;
  EXPECT_EQ(NewRows(*table), expected);
}

}  // namespace table_restructure_test
