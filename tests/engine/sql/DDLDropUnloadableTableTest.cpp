// DROP TABLE of a table whose stored metadata cannot be read (a file
// written before such tables were refused, or damaged): the drop frees
// every page the table held, so that the integrity check afterwards finds
// the file clean and the name is free again; other tables keep their rows.
// While another table cannot be loaded either, the pages of the two cannot
// be told apart and the drop is refused with nothing changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/ZIXDDLTable.h"
#include "engine/storage/tables/ZIXDiskRecordManager.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/storage/tables/ZIXTableIntegrity.h"
#include "engine/storage/tables/ZIXUnloadableTable.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/engine/storage/tables/DiskDatabaseDataTestSupport.h"

namespace ddl_drop_unloadable_table_test {

using namespace ddl_table_test_support;

// Text that zlib cannot shrink much, so that a value of it fills pages.
std::string NoisyText(int32_t length, uint32_t seed) {
  std::string text;
  for (int32_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    text += char('a' + (seed >> 16) % 26);
  }
  return text;
}

// A table with records over several pages, an index, small BLOBs sharing
// BLOB pages and large BLOBs of pages of their own.
void MakeTableOfEveryKindOfPage(TSQLFixture& db, const std::string& name) {
  db.Exec(AnsiToWide("CREATE TABLE " + name + " (id INTEGER, b BLOB, s VARCHAR(200), PRIMARY KEY (id))"));
  db.Exec(AnsiToWide("CREATE INDEX " + name + "s ON " + name + " (s)"));
  db.Exec(u"START TRANSACTION");
  for (int32_t row = 0; row < 300; ++row) {
    const int32_t blobLength = row % 50 == 0 ? 20000 : 40;
    db.Exec(AnsiToWide("INSERT INTO " + name + " (id, b, s) VALUES (" + std::to_string(row) + ", '" +
                       NoisyText(blobLength, uint32_t(row)) + "', '" + NoisyText(150, uint32_t(row) + 7) + "')"));
  }
  db.Exec(u"COMMIT");
}

// The integrity report of the closed database's file.
TZIXIntegrityReport CheckFile(const std::string& file) {
  TOpenDatabase open(file, false);
  return CheckDatabaseIntegrity(open.Data, open.Session.FSessionID);
}

// Overwrites the table's stored metadata with bytes that do not read as
// metadata, committed; the database must be closed.
void SpoilMetadata(const std::string& file, const std::string& table) {
  TOpenDatabase open(file, false);
  int32_t tableID = 0, metadataPageNo = -1, mostUpdatedPageNo = -1, locksPageNo = -1;
  open.Data.OpenTable(table, tableID, metadataPageNo, mostUpdatedPageNo, locksPageNo);
  TZIXInternalDBTransactedAccessFile metadata(open.Pages(), ptTableMetaDataPage);
  metadata.OpenFile(metadataPageNo);
  const std::vector<uint8_t> garbage(100, 0xA5);
  metadata.WriteFile(ZIXInternalSessionID, garbage.data(), int32_t(garbage.size()), acaNone, 0);
  open.Pages().ApplyChanges(ZIXInternalSessionID);
}

// Stores the table's BLOB column with compression mode 10, past the
// highest, as CREATE TABLE once accepted; the database must be closed.
void StoreBadCompressionMode(const std::string& file, const std::string& table) {
  TOpenDatabase open(file, false);
  TZIXDiskTableData data(open.Data);
  data.FTableName = table;
  data.BeginInspection(ZIXInternalSessionID);
  TZIXFieldDefs& fields = data.FFieldManager->FFieldDefs.Edit();
  for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo)
    if (IsBLOBFieldType(fields.GetDef(fieldNo)->FBaseFieldType)) fields.GetDef(fieldNo)->FBLOBCompressionMode = 10;
  data.SaveMetadataFile(ZIXInternalSessionID);
  open.Pages().ApplyChanges(ZIXInternalSessionID);
  data.EndInspection();
}

// Closes the fixture's database, runs work on its file, opens it again.
template <typename TWork>
auto WithDatabaseClosed(TSQLFixture& db, TWork work) {
  db.Query.reset();
  db.Database->Close();
  auto result = work();
  db.Database->Open();
  return result;
}

std::string QueryRows([[maybe_unused]] TSQLFixture& db, const std::u16string& sql) {
  auto query = std::make_unique<TZIXQuery>();
  query->SetDatabaseName("SQLDB");
  query->SetSQL(sql);
  query->Open();
  std::string text;
  for (const std::string& row : DataRows(*query)) text += row + ";";
  query->Close();
  return text;
}

}  // namespace ddl_drop_unloadable_table_test

using namespace ddl_drop_unloadable_table_test;

TEST(DDLDropUnloadableTable, FreesEveryPageOfTheTableAndItsName) {
  struct TCase {
    const char* Damage;
    void (*Spoil)(const std::string& file, const std::string& table);
  };
  const TCase cases[] = {{"metadata overwritten", SpoilMetadata},
                         {"BLOB compression mode 10", StoreBadCompressionMode}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Damage);
    TSQLFixture db;
    db.Exec(u"CREATE TABLE keep (id INTEGER, s VARCHAR(20), PRIMARY KEY (id))");
    db.Exec(u"INSERT INTO keep (id, s) VALUES (0, 'zero')");
    db.Exec(u"INSERT INTO keep (id, s) VALUES (1, 'one')");
    MakeTableOfEveryKindOfPage(db, "bo");
    const TZIXIntegrityReport spoiled = WithDatabaseClosed(db, [&] {
      c.Spoil(db.File, "bo");
      return CheckFile(db.File);
    });
    // The table's records, BLOBs and index are now reachable from nothing.
    ASSERT_EQ(spoiled.UnloadableTables, std::vector<std::string>{"bo"});
    ASSERT_GT(spoiled.Leaks.size(), 20u);

    EXPECT_EQ(db.ErrorOf(u"DROP TABLE bo").Message, "");
    const TZIXIntegrityReport after = WithDatabaseClosed(db, [&] { return CheckFile(db.File); });
    EXPECT_TRUE(after.IsClean()) << after.Text();
    EXPECT_TRUE(after.UnloadableTables.empty());

    db.Exec(u"CREATE TABLE bo (x INTEGER)");
    db.Exec(u"INSERT INTO bo (x) VALUES (7)");
    EXPECT_EQ(QueryRows(db, u"SELECT x FROM bo"), "7;");
    EXPECT_EQ(QueryRows(db, u"SELECT id, s FROM keep"), "0|zero;1|one;");
    const TZIXIntegrityReport reused = WithDatabaseClosed(db, [&] { return CheckFile(db.File); });
    EXPECT_TRUE(reused.IsClean()) << reused.Text();
  }
}

TEST(DDLDropUnloadableTable, IsRefusedWhileAnotherTableCannotBeLoadedEither) {
  TSQLFixture db;
  MakeTableOfEveryKindOfPage(db, "bo");
  MakeTableOfEveryKindOfPage(db, "bp");
  const TZIXIntegrityReport before = WithDatabaseClosed(db, [&] {
    SpoilMetadata(db.File, "bo");
    SpoilMetadata(db.File, "bp");
    return CheckFile(db.File);
  });
  ASSERT_EQ(before.UnloadableTables.size(), 2u);

  const TSQLError error = db.ErrorOf(u"DROP TABLE bo");
  EXPECT_EQ(error.Code, ZIXErrDropTableFailed);
  EXPECT_TRUE(Contains(error.Message, "cannot be told apart")) << error.Message;
  const TZIXIntegrityReport after = WithDatabaseClosed(db, [&] { return CheckFile(db.File); });
  EXPECT_EQ(after.Leaks, before.Leaks);
  EXPECT_EQ(after.UnloadableTables, before.UnloadableTables);
}
