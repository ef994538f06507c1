// The disk database data and its table data objects: one object per table
// found or made by name, bound to the database (its lock, numbering and
// pages), freed when its last cursor has closed it, gone with the file.
#include <gtest/gtest.h>

#include "platform/os/ScratchFolder.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/tables/DiskTableDataTestSupport.h"

namespace {

class DiskDatabaseTables : public testing::Test {
 protected:
  DiskDatabaseTables() { CreateDiskDatabase(Path); }

  // The table data object of a table name, found or made by the database.
  static TZIXDiskTableData& TableDataOf(TOpenDatabase& open, const std::string& name) {
    TZIXTestCursor probe(open.Session, name);
    auto* table = dynamic_cast<TZIXDiskTableData*>(open.Data.FindOrCreateTableData(probe));
    if (table == nullptr) throw std::runtime_error("no disk table data");
    return *table;
  }

  static void CreateThroughDatabase(TOpenDatabase& open, const std::string& name) {
    TZIXFieldDefs fields;
    AddSampleFields(fields);
    TZIXIndexDefs indexes;
    AddSampleIndex(indexes, "BYID", {{"ID"}}, true);
    TZIXConstraintDefs constraints;
    TZIXDiskTableData& table = TableDataOf(open, name);
    TDiskTableCursor creator(table, open.Session, name);
    table.CreateTable(&creator, fields, indexes, constraints);
    table.FreeIfNoCursorsConnected();
  }

  TDiskCursorOpenerScope Opener;
  TScratchFolder Folder;
  std::string Path = Folder.File("db.zix");
};

TSampleRow Row(int32_t id) { return {id, "s" + std::to_string(id), id * 0.25, std::string(size_t(id * 100), 'b')}; }

TEST_F(DiskDatabaseTables, ATableMadeThroughTheDatabaseIsBoundToItAndGoesAfterItsCreation) {
  TOpenDatabase open(Path, false);
  TZIXDiskTableData& table = TableDataOf(open, "T");
  EXPECT_EQ(table.DatabaseData(), &open.Data);
  EXPECT_EQ(table.FTableName, "T");
  EXPECT_EQ(open.Data.TableDataCount(), 1);
  // Found again by name, letter case aside, while it is there.
  TZIXTestCursor lower(open.Session, "t");
  EXPECT_EQ(open.Data.FindTableData(lower), &table);
  table.FreeIfNoCursorsConnected();
  EXPECT_EQ(open.Data.TableDataCount(), 0);
  EXPECT_EQ(open.Data.FindTableData(lower), nullptr);

  CreateThroughDatabase(open, "T");
  EXPECT_EQ(open.Data.TableDataCount(), 0);
  EXPECT_TRUE(open.Data.TableExists("t"));
  // Object IDs come from the database's one numbering.
  const int32_t next = open.Data.GetNewObjectId();
  TZIXDiskTableData& again = TableDataOf(open, "T");
  TDiskTableCursor cursor(again, open.Session, "T");
  cursor.OpenTable();
  EXPECT_LT(again.GetTableID(), next);
  EXPECT_GT(again.GetNewObjectID(), next);
  cursor.Close();
  again.FreeIfNoCursorsConnected();
}

TEST_F(DiskDatabaseTables, CursorsShareOneObjectThatGoesWithTheLastOfThemAndTheRowsSurviveAReopen) {
  TSampleModel model;
  {
    TOpenDatabase open(Path, false);
    CreateThroughDatabase(open, "T");
    CreateThroughDatabase(open, "U");
    TZIXDiskTableData& table = TableDataOf(open, "T");
    TDiskTableCursor first(table, open.Session, "T");
    first.OpenTable();
    EXPECT_EQ(&TableDataOf(open, "t"), &table);
    TDiskTableCursor second(table, open.Session, "T");
    second.OpenTable();
    for (int32_t id = 1; id <= 40; ++id) {
      model[id] = Row(id);
      (id % 2 ? first : second).Insert(model[id]);
    }
    EXPECT_EQ(SortedRows(second), RowsOf(model));
    // A table of its own beside it.
    TZIXDiskTableData& other = TableDataOf(open, "U");
    EXPECT_NE(&other, &table);
    EXPECT_EQ(open.Data.TableDataCount(), 2);
    other.FreeIfNoCursorsConnected();
    first.Close();
    table.FreeIfNoCursorsConnected();
    EXPECT_EQ(open.Data.TableDataCount(), 1);
    EXPECT_EQ(SortedRows(second), RowsOf(model));
    second.Close();
    table.FreeIfNoCursorsConnected();
    EXPECT_EQ(open.Data.TableDataCount(), 0);
  }
  TOpenDatabase open(Path, false);
  TZIXDiskTableData& table = TableDataOf(open, "T");
  TDiskTableCursor cursor(table, open.Session, "T");
  cursor.OpenTable();
  EXPECT_EQ(SortedRows(cursor), RowsOf(model));
  TZIXIntegrityReport report = CheckDatabaseIntegrity(open.Data, open.Session.FSessionID);
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

// A listed table follows a transaction's rollback through the database,
// and closing the file frees what is still listed.
TEST_F(DiskDatabaseTables, ARollbackThroughTheDatabaseReachesAListedTableAndClosingFreesIt) {
  TOpenDatabase open(Path, false);
  CreateThroughDatabase(open, "T");
  TZIXDiskTableData& table = TableDataOf(open, "T");
  {
    TDiskTableCursor cursor(table, open.Session, "T");
    cursor.OpenTable();
    cursor.Insert(Row(1));
    open.Session.FInTransaction = true;
    cursor.Insert(Row(2));
    cursor.Delete(1);
    EXPECT_EQ(cursor.GetRecordCount(), 1);
    open.Data.Rollback(open.Session.FSessionID);
    open.Session.FInTransaction = false;
    EXPECT_EQ(table.DiskRecords().FRecordCount, 1);
    EXPECT_EQ(SortedRows(cursor), std::vector<TSampleRow>{Row(1)});
    cursor.Close();
  }
  // Not freed by its user: the file's close takes it.
  EXPECT_EQ(open.Data.TableDataCount(), 1);
  open.Data.DisconnectSession(open.Session);
  EXPECT_EQ(open.Data.TableDataCount(), 0);
  EXPECT_FALSE(open.Data.IsOpened());
}

}  // namespace
