// The table component on real database files: creating a table from
// framework or advanced definitions, rows written through the dataset and
// read back by another database component, the refusal to create over an
// existing table, the definition rules, and the table operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXTable.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace {

// Three wide names appended in this order get IDs 1, 2 and 3, and their sorted order differs from
// this one, so a scan through a NAME index comes back as 3, 1, 2 rather than 1, 2, 3.
const std::vector<std::u16string> PersianNames = {u"\u0632\u0647\u0631\u0627", u"\u0639\u0644\u06cc",
                                                  u"\u0628\u0647\u0631\u0627\u0645"};

// Each test gets its own TDataSetFixture in Db, and every table made through NewTable is bound by
// name to "DSDB", the database name the temporary-flag case expects back when the flag is cleared.
class ZIXTableTest : public ::testing::Test {
 protected:
  // A closed table component on the fixture's database.
  std::unique_ptr<TZIXTable> NewTable(const std::string& name) {
    // Only the names are set, so nothing touches the file until the caller creates, opens or
    // queries the table.
    auto table = std::make_unique<TZIXTable>();
    table->SetDatabaseName("DSDB");
    table->SetTableName(name);
    return table;
  }

  // PHONE (ID integer, NAME wide string 30) with an index on NAME.
  std::unique_ptr<TZIXTable> CreatePhoneTable() {
    std::unique_ptr<TZIXTable> table = NewTable("PHONE");
    table->FieldDefs().Add(u"ID", ftInteger);
    table->FieldDefs().Add(u"NAME", ftWideString, 30);
    table->IndexDefs().Add(u"BYNAME", u"NAME", 0);
    // The definitions are added before CreateTable because it builds the file structure from them;
    // callers then open the component themselves, through AppendRows or IDs.
    table->CreateTable();
    return table;
  }

  // Opens, appends and posts one row per name with ID set to its position plus one, then closes,
  // so names[0] gets ID 1 and names[2] gets ID 3.
  void AppendRows(TZIXTable& table, const std::vector<std::u16string>& names) {
    table.Open();
    for (size_t i = 0; i < names.size(); ++i) {
      table.Append();
      table.FieldByName(u"ID")->SetAsInteger(int32_t(i + 1));
      table.FieldByName(u"NAME")->SetAsString(names[i]);
      table.Post();
    }
    table.Close();
  }

  // Reads in whatever order the component's IndexName or IndexFieldNames selects at open; with
  // neither set the tests expect insertion order, 1, 2, 3.
  std::vector<int32_t> IDs(TZIXTable& table) {
    std::vector<int32_t> ids;
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName(u"ID")->AsInteger());
    table.Close();
    return ids;
  }

  TDataSetFixture Db;
};

TEST_F(ZIXTableTest, RowsWrittenThroughTheTableAreReadBackByAnotherDatabaseInIndexOrder) {
  std::string file = Db.Folder.File("PHONES.ZIX");
  {
    // The block ends, destroying the MAKER fixture and its table, before the READER database is
    // opened on the same file, so the reader sees only what reached the file.
    TDataSetFixture maker("MAKER", file);
    TZIXTable table;
    table.SetDatabaseName("MAKER");
    table.SetTableName("PHONE");
    table.FieldDefs().Add(u"ID", ftInteger);
    table.FieldDefs().Add(u"NAME", ftWideString, 30);
    table.IndexDefs().Add(u"BYNAME", u"NAME", 0);
    table.CreateTable();
    AppendRows(table, PersianNames);
  }
  // Opened directly rather than through a fixture, so it must be closed by hand at the end of the
  // test.
  TZIXDatabase reader;
  reader.SetDatabaseName("READER");
  reader.SetDatabaseFileName(file);
  reader.Open();
  TZIXTable table;
  table.SetDatabaseName("READER");
  table.SetTableName("PHONE");
  EXPECT_TRUE(table.Exists());
  // The definitions are read from the closed table.
  table.FieldDefs().Update();
  ASSERT_EQ(table.FieldDefs().Count(), 2);
  // Definition 1 is NAME, and its size of 30 survives the round trip through the file.
  EXPECT_EQ(table.FieldDefs()[1].Size(), 30);
  table.UpdateIndexDefs();
  ASSERT_EQ(table.IndexDefs().Count(), 1);
  EXPECT_EQ(table.AdvIndexDefs().GetDef(0)->FName, "BYNAME");
  // Set before Open so that the scan below follows BYNAME.
  table.SetIndexName("BYNAME");
  table.Open();
  std::vector<std::u16string> names;
  for (table.First(); !table.Eof(); table.Next()) names.push_back(table.FieldByName(u"NAME")->AsString());
  table.Close();
  std::vector<std::u16string> expected = PersianNames;
  // std::sort compares the strings by code unit, and the index order read back must match that
  // order for these three names.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  reader.Close();
}

TEST_F(ZIXTableTest, CreatingOverAnExistingTableIsRefusedAndKeepsItsRowsUnlessReplacing) {
  std::unique_ptr<TZIXTable> table = CreatePhoneTable();
  AppendRows(*table, PersianNames);
  // A second component on the same table name, but with a different structure of a single OTHER
  // column.
  std::unique_ptr<TZIXTable> again = NewTable("PHONE");
  again->FieldDefs().Add(u"OTHER", ftInteger);
  // DataSetNativeErrorOf yields the native code of what the call raised, and 0 when nothing was
  // raised; the refused create must leave rows 1 to 3 in place.
  EXPECT_EQ(DataSetNativeErrorOf([&] { again->CreateTable(); }), TZIXLocalCursor::CreateExistingTableError);
  EXPECT_EQ(IDs(*table), (std::vector<int32_t>{1, 2, 3}));
  // Asked for, the replacement is a new empty table of the new structure.
  again->CreateTable(true);
  // A fresh component, so its fields come from the file and not from the definitions held by
  // again.
  std::unique_ptr<TZIXTable> replaced = NewTable("PHONE");
  replaced->Open();
  EXPECT_EQ(replaced->FieldCount(), 1);
  EXPECT_NE(replaced->FindField(u"OTHER"), nullptr);
  EXPECT_EQ(replaced->RecordCount(), 0);
  replaced->Close();
}

TEST_F(ZIXTableTest, TemporaryAndInMemorySetTheDatabaseName) {
  struct TCase {
    std::function<void(TZIXTable&)> Set;
    std::string DatabaseName;
  };
  // SetTemporary(true) gives "TEMP" and SetInMemory(true) gives "MEMORY"; SetTemporary(false)
  // leaves the name NewTable set.
  std::vector<TCase> cases = {{[](TZIXTable& t) { t.SetTemporary(true); }, "TEMP"},
                              {[](TZIXTable& t) { t.SetInMemory(true); }, "MEMORY"},
                              {[](TZIXTable& t) { t.SetTemporary(false); }, "DSDB"}};
  for (const TCase& c : cases) {
    std::unique_ptr<TZIXTable> table = NewTable("T");
    c.Set(*table);
    EXPECT_EQ(table->DatabaseName(), c.DatabaseName);
  }
}

TEST_F(ZIXTableTest, AGuidFieldGetsSize38AndANumericFieldLosesItsSize) {
  std::unique_ptr<TZIXTable> framework = NewTable("G1");
  // The framework definition asks for size 0, yet the created column reads back with
  // ZIXGuidFieldSize, as does the advanced one.
  framework->FieldDefs().Add(u"G", ftGuid, 0);
  framework->CreateTable();
  std::unique_ptr<TZIXTable> advanced = NewTable("G2");
  advanced->AdvFieldDefs().Add("G", aftGuid, 0);
  advanced->AdvFieldDefs().Add("N", aftInteger, 12);
  advanced->CreateTable();
  for (const char* name : {"G1", "G2"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TZIXTable> table = NewTable(name);
    table->Open();
    EXPECT_EQ(table->FieldByName(u"G")->Size(), ZIXGuidFieldSize);
    EXPECT_EQ(table->FieldDefs().Find(u"G").Size(), ZIXGuidFieldSize);
    table->Close();
  }
  // CreateTable rewrites the caller's own advanced definitions: the integer column asked for with
  // size 12 is left with size 0.
  EXPECT_EQ(advanced->AdvFieldDefs().Find("N")->FSize, 0);
}

TEST_F(ZIXTableTest, DefinitionsThatCannotMakeATableAreRefusedBeforeAnythingIsCreated) {
  struct TCase {
    std::string Name;
    TZIXAdvancedFieldType Type;
    int32_t Size;
    TCompressionAlgorithm Compression;
    uint8_t Mode;
    int32_t Code;  // 0: created
  };
  const auto zlib = TCompressionAlgorithm::caZLIB;
  const auto none = TCompressionAlgorithm::caNone;
  // Text and byte columns need a positive size, so 0 and -1 are both refused. A name is required.
  // ZLIB on a blob takes modes up to 9 and refuses 10, and ZLIB on a memo is refused even at mode
  // 0.
  std::vector<TCase> cases = {
      {"S", aftString, 0, none, 0, ZIXErrFieldWithoutSize},
      {"W", aftWideString, -1, none, 0, ZIXErrFieldWithoutSize},
      {"B", aftVarBytes, 0, none, 0, ZIXErrFieldWithoutSize},
      {"", aftInteger, 0, none, 0, ZIXErrMissingFieldName},
      {"Z", aftBlob, 0, zlib, 10, ZIXErrInvalidBlobCompressionMode},
      {"Z", aftMemo, 0, zlib, 0, ZIXErrInvalidBlobCompressionMode},
      {"Z", aftBlob, 0, zlib, 9, 0},
      {"Z", aftBlob, 0, none, 0, 0},
      // A stored mode past 9 would make the table unreadable.
      {"Z", aftBlob, 0, none, 10, ZIXErrInvalidBlobCompressionMode},
  };
  // Each case gets its own table, T1, T2 and so on, so a table created by one case cannot make the
  // next case fail as a create over an existing table.
  int32_t tableNo = 0;
  for (const TCase& c : cases) {
    std::string tableName = "T" + std::to_string(++tableNo);
    SCOPED_TRACE(tableName);
    std::unique_ptr<TZIXTable> table = NewTable(tableName);
    // The ID column makes the rest of the table valid, so any refusal comes from the case's own
    // column.
    table->AdvFieldDefs().Add("ID", aftInteger);
    table->AdvFieldDefs().Add(c.Name, c.Type, c.Size, false, c.Compression, c.Mode);
    EXPECT_EQ(DataSetNativeErrorOf([&] { table->CreateTable(); }), c.Code);
    // A refused definition leaves no table behind, and an accepted one leaves it in place.
    EXPECT_EQ(table->Exists(), c.Code == 0);
  }
}

TEST_F(ZIXTableTest, DeleteEmptyAndRenameWorkOnTheFileAndStructureChangesWaitForTheTransaction) {
  std::unique_ptr<TZIXTable> table = CreatePhoneTable();
  AppendRows(*table, PersianNames);
  // Every structure change below is attempted inside this transaction on the fixture's database
  // and must be refused with its own code.
  Db.Database->StartTransaction();
  EXPECT_EQ(DataSetNativeErrorOf([&] { NewTable("PHONE")->CreateTable(true); }), ZIXErrCreateTableInTransaction);
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->DeleteTable(); }), ZIXErrDeleteTableInTransaction);
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->RenameTable("BOOK"); }), ZIXErrRenameTableInTransaction);
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->RenameField("NAME", "TITLE"); }), ZIXErrRenameFieldInTransaction);
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->AddIndex("BYID", "ID", 0); }), ZIXErrAddIndexInTransaction);
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->DeleteIndex("BYNAME"); }), ZIXErrDeleteIndexInTransaction);
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->DeleteAllIndexes(); }), ZIXErrDeleteAllIndexesInTransaction);
  // The refusals leave the table closed and its rows unchanged.
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(IDs(*table), (std::vector<int32_t>{1, 2, 3}));
  // The rollback ends the transaction, so the same operations run outside it from here on.
  Db.Database->Rollback();

  // The rename moves the file's table and the component's TableName together, so PHONE no longer
  // exists and BOOK still holds rows 1 to 3.
  table->RenameTable("BOOK");
  EXPECT_EQ(table->TableName(), "BOOK");
  EXPECT_FALSE(NewTable("PHONE")->Exists());
  EXPECT_EQ(IDs(*table), (std::vector<int32_t>{1, 2, 3}));
  // EmptyTable removes the rows but keeps the table, while DeleteTable removes the table itself.
  table->EmptyTable();
  EXPECT_TRUE(table->Exists());
  EXPECT_TRUE(IDs(*table).empty());
  table->DeleteTable();
  EXPECT_FALSE(table->Exists());
  EXPECT_FALSE(NewTable("BOOK")->Exists());
}

// Today's local date as a date-time: whole days since 1899-12-30.
double TodayAsDateTime() {
  // tm_gmtoff, from POSIX localtime_r, shifts the UTC seconds to local time. Integer division by
  // 86400 drops the time of day, and 25569 is the day count from 1899-12-30 to 1970-01-01. For
  // example, local seconds of 19000 × 86400 + 3600 give 19000 + 25569 = 44569.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return double((now + local.tm_gmtoff) / 86400 + 25569);
}

// The index names of the table as read back from the file.
std::vector<std::string> IndexNames(TZIXTable& table) {
  // Reads the index list from the file, so this works on a closed component and gives the names in
  // their stored order.
  table.UpdateIndexDefs();
  std::vector<std::string> names;
  for (int32_t i = 0; i < table.AdvIndexDefs().GetCount(); ++i) names.push_back(table.AdvIndexDefs().GetDef(i)->FName);
  return names;
}

// An open reads the table's structure. Whether anything asked for it while
// the table was open or only after the close, the component shows what the
// open read: the index list, and the restructure's copies with each field's
// NOT NULL.
TEST_F(ZIXTableTest, TheStructureAnOpenReadIsShownWhetherAskedForWhileOpenOrOnlyAfterTheClose) {
  std::unique_ptr<TZIXTable> creator = NewTable("PHONE");
  // The fourth argument marks ID as NOT NULL; NAME is left optional.
  creator->FieldDefs().Add(u"ID", ftInteger, 0, true);
  creator->FieldDefs().Add(u"NAME", ftWideString, 30);
  creator->IndexDefs().Add(u"BYNAME", u"NAME", 0);
  creator->CreateTable();
  for (bool askWhileOpen : {false, true}) {
    SCOPED_TRACE(askWhileOpen);
    std::unique_ptr<TZIXTable> table = NewTable("PHONE");
    table->Open();
    if (askWhileOpen) {
      ASSERT_EQ(table->IndexDefs().Count(), 1);
      EXPECT_EQ(table->AdvIndexDefs().GetDef(0)->FName, "BYNAME");
      // While open, the definitions being read already carry ID's NOT NULL.
      EXPECT_TRUE(table->AdvFieldDefsToRead().Find("ID")->FRequired);
    }
    table->Close();
    ASSERT_EQ(table->IndexDefs().Count(), 1);
    EXPECT_EQ(table->IndexDefs()[0].Name(), u"BYNAME");
    // The restructure copies hold the same single index and both fields, with ID required and NAME
    // not.
    ASSERT_EQ(table->RestructureIndexDefs().GetCount(), 1);
    EXPECT_EQ(table->RestructureIndexDefs().GetDef(0)->FName, "BYNAME");
    const TZIXAdvFieldDefs& fields = table->RestructureFieldDefs();
    ASSERT_EQ(fields.GetCount(), 2);
    EXPECT_TRUE(fields.Find("ID")->FRequired);
    EXPECT_FALSE(fields.Find("NAME")->FRequired);
    // A second open reads afresh, over what the first left.
    table->Open();
    table->Close();
    EXPECT_EQ(table->IndexDefs().Count(), 1);
    EXPECT_EQ(table->RestructureFieldDefs().GetCount(), 2);
  }
}

TEST_F(ZIXTableTest, IndexesAddedOnAClosedOrAnOpenTableOrderItsRowsAndCanBeDeleted) {
  std::unique_ptr<TZIXTable> table = CreatePhoneTable();
  AppendRows(*table, PersianNames);
  // Added on a closed table; the fourth argument names ID as a descending field, which is why
  // BYIDDESC reads back 3, 2, 1.
  table->AddIndex("BYIDDESC", "ID", 0, "ID");
  table->Open();
  // Added while the table is open, as a unique index over NAME then ID.
  table->AddIndex("BYNAMEID", "NAME;ID", ixUnique);
  table->Close();
  std::unique_ptr<TZIXTable> reader = NewTable("PHONE");
  // A fresh component reads the indexes back in the order they were added.
  EXPECT_EQ(IndexNames(*reader), (std::vector<std::string>{"BYNAME", "BYIDDESC", "BYNAMEID"}));
  reader->SetIndexName("BYIDDESC");
  EXPECT_EQ(IDs(*reader), (std::vector<int32_t>{3, 2, 1}));
  // Cleared so the reader's later scans are in natural order.
  reader->SetIndexName("");

  // An empty index name and an empty field list are each refused with their own code.
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->AddIndex("", "ID", 0); }), ZIXErrAddIndexWithoutName);
  EXPECT_EQ(DataSetNativeErrorOf([&] { table->AddIndex("X", "", 0); }), ZIXErrAddIndexWithoutFields);
  table->DeleteIndex("BYIDDESC");
  EXPECT_EQ(IndexNames(*NewTable("PHONE")), (std::vector<std::string>{"BYNAME", "BYNAMEID"}));
  table->Open();
  // Deleting all indexes on an open table leaves the rows intact, still readable as 1, 2, 3.
  table->DeleteAllIndexes();
  table->Close();
  EXPECT_TRUE(IndexNames(*NewTable("PHONE")).empty());
  EXPECT_EQ(IDs(*table), (std::vector<int32_t>{1, 2, 3}));
}

// The IDs of the open table from its first row on.
std::vector<int32_t> OpenIDs(TZIXTable& table) {
  std::vector<int32_t> ids;
  for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName(u"ID")->AsInteger());
  return ids;
}

TEST_F(ZIXTableTest, TheOrderFollowsIndexNameOrIndexFieldNamesOnAnOpenOrAClosedTable) {
  std::unique_ptr<TZIXTable> table = CreatePhoneTable();
  AppendRows(*table, PersianNames);
  table->AddIndex("BYIDDESC", "ID", 0, "ID");
  // Sorted by name: 3 (beh...), 1 (ze...), 2 (ain...).
  const std::vector<int32_t> byName = {3, 1, 2};
  // Setting IndexFieldNames clears IndexName, and setting IndexName clears IndexFieldNames; only
  // one of the two holds a value at a time.
  table->SetIndexFieldNames("NAME");
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(table->IndexFieldNames(), "NAME");
  table->Open();
  EXPECT_EQ(OpenIDs(*table), byName);
  table->SetIndexName("BYIDDESC");
  EXPECT_EQ(table->IndexFieldNames(), "");
  EXPECT_EQ(OpenIDs(*table), (std::vector<int32_t>{3, 2, 1}));
  table->SetIndexFieldNames("NAME");
  EXPECT_EQ(OpenIDs(*table), byName);
  table->SetIndexFieldNames("");
  EXPECT_EQ(table->IndexName(), "");
  EXPECT_EQ(table->IndexFieldNames(), "");
  EXPECT_EQ(OpenIDs(*table), (std::vector<int32_t>{1, 2, 3}));
  // Fields that no index starts with are refused and leave the order.
  EXPECT_THROW(table->SetIndexFieldNames("ID;NAME"), EDatabaseError);
  EXPECT_EQ(OpenIDs(*table), (std::vector<int32_t>{1, 2, 3}));
  table->Close();
}

TEST_F(ZIXTableTest, ARenamedFieldKeepsItsValuesAndTheTableItsOpenMode) {
  std::unique_ptr<TZIXTable> table = CreatePhoneTable();
  AppendRows(*table, PersianNames);
  // Renamed on a closed table; afterwards the component is neither open nor exclusive, as it was
  // before the rename.
  table->RenameField("NAME", "TITLE");
  EXPECT_FALSE(table->Active());
  EXPECT_FALSE(table->Exclusive());
  std::unique_ptr<TZIXTable> reader = NewTable("PHONE");
  reader->Open();
  EXPECT_EQ(reader->FindField(u"NAME"), nullptr);
  ASSERT_NE(reader->FindField(u"TITLE"), nullptr);
  reader->First();
  // In natural order the first row is ID 1, which was written from PersianNames[0].
  EXPECT_EQ(reader->FieldByName(u"TITLE")->AsString(), PersianNames[0]);
  reader->Close();
}

TEST_F(ZIXTableTest, OnlyTextAndByteColumnsKeepTheirOwnSizeInAnIndexKey) {
  std::unique_ptr<TZIXTable> table = NewTable("SIZES");
  table->AdvFieldDefs().Add("NAME", aftString, 40);
  table->AdvFieldDefs().Add("G", aftGuid);
  table->AdvFieldDefs().Add("N", aftInteger);
  // Each entry of the last argument is a maximum indexed size for the matching field of
  // "NAME;G;N".
  table->AdvIndexDefs().Add("BYALL", "NAME;G;N", 0, false, "", "", "30;30;30");
  table->AdvIndexDefs().Add("BYNAME", "NAME", 0, false, "", "", "0");
  table->CreateTable();
  // Only the text column keeps the 30 it asked for; the GUID and integer columns are stored with
  // 20. BYNAME's 0 for its text column is also stored as 20.
  EXPECT_EQ(table->AdvIndexDefs().Find("BYALL")->FMaxIndexedSizes, "30;20;20");
  EXPECT_EQ(table->AdvIndexDefs().Find("BYNAME")->FMaxIndexedSizes, "20");
}

TEST_F(ZIXTableTest, TheOpenTableGivesItsLastAutoIncrementAndItsIndexServices) {
  std::unique_ptr<TZIXTable> table = NewTable("AUTO");
  table->AdvFieldDefs().Add("ID", aftAutoInc);
  table->AdvFieldDefs().Add("NAME", aftWideString, 20);
  table->CreateTable();
  bool created = false;
  std::vector<std::string> fields = {"NAME"}, orders = {"DESC"}, cases = {"NO_CASE"};
  // The three index services need an open cursor, so on the closed table each must raise its own
  // NoCursor code.
  std::vector<std::function<void()>> services = {
      [&] { table->FindOrCreateIndex(fields, orders, cases, created); },
      [&] { table->IndexExists(fields, orders, cases); }, [&] { table->ApplyDistinct(fields, orders, cases); }};
  std::vector<int32_t> codes = {ZIXErrFindOrCreateIndexNoCursor, ZIXErrIndexExistsNoCursor,
                                ZIXErrApplyDistinctNoCursor};
  for (size_t i = 0; i < services.size(); ++i) EXPECT_EQ(DataSetNativeErrorOf(services[i]), codes[i]);
  // Without a cursor no record can be locked, so the answer is false rather than an error.
  EXPECT_FALSE(table->IsRecordLocked());

  table->Open();
  for (const std::u16string& name : PersianNames) {
    table->Append();
    table->FieldByName(u"NAME")->SetAsString(name);
    table->Post();
  }
  // Three appended rows got auto-increment values 1 to 3; the last one can be looked up by field
  // name or by field number 0.
  EXPECT_EQ(table->LastAutoincValue(u"ID"), 3);
  EXPECT_EQ(table->LastAutoincValue(0), 3);
  EXPECT_FALSE(table->IsRecordLocked());
  EXPECT_FALSE(table->IndexExists(fields, orders, cases));
  // The first call builds the index and sets created. The second call finds the same index by its
  // fields, orders and cases, so it returns the same name and clears created.
  std::string name = table->FindOrCreateIndex(fields, orders, cases, created);
  EXPECT_TRUE(created);
  EXPECT_FALSE(name.empty());
  EXPECT_TRUE(table->IndexExists(fields, orders, cases));
  EXPECT_EQ(table->FindOrCreateIndex(fields, orders, cases, created), name);
  EXPECT_FALSE(created);
  table->Close();
  // Called on the closed table, and the rows still read back as 1 to 3 afterwards.
  table->ValidateAndRepairMostUpdatedAndRecordPageIndex();
  EXPECT_EQ(IDs(*table), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(ZIXTableTest, AClobDefaultReplacesWhatOnNewRecordWroteAndAWideClobDefaultIsNotApplied) {
  std::unique_ptr<TZIXTable> table = NewTable("NOTES");
  table->AdvFieldDefs().Add("ID", aftInteger);
  // Both memo kinds get the same default text, but only the plain memo is expected to show it.
  for (auto [name, type] : {std::pair{"NOTE", aftMemo}, std::pair{"WIDENOTE", aftWideMemo}}) {
    TZIXAdvFieldDef* field = table->AdvFieldDefs().Add(name, type);
    field->FDefaultValue.SetAsAnsiString("default text");
  }
  table->CreateTable();
  // The handler runs when a new record is started and writes both NOTE and ID.
  table->OnNewRecord = [](TDataSet& dataSet) {
    dataSet.FieldByName(u"NOTE")->SetAsString(u"from the handler");
    dataSet.FieldByName(u"ID")->SetAsInteger(7);
  };
  table->Open();
  table->Append();
  EXPECT_EQ(table->FieldByName(u"ID")->AsInteger(), 7);
  // ID keeps the handler's 7, but NOTE shows its default instead of the handler's text, so the
  // memo default is applied after OnNewRecord.
  EXPECT_EQ(table->FieldByName(u"NOTE")->AsString(), u"default text");
  EXPECT_TRUE(table->FieldByName(u"WIDENOTE")->IsNull());
  table->Post();
  table->Close();
  table->Open();
  // After the reopen the cursor is on the only row, and the stored memo holds the default.
  EXPECT_EQ(table->FieldByName(u"NOTE")->AsString(), u"default text");
  table->Close();
}

TEST_F(ZIXTableTest, DefaultsTakeTheColumnTypeExceptThoseComputedForEachRecord) {
  std::unique_ptr<TZIXTable> table = NewTable("DEFAULTS");
  table->AdvFieldDefs().Add("ID", aftInteger);
  auto withDefault = [&](const std::string& name, TZIXAdvancedFieldType type, const std::string& text) {
    TZIXAdvFieldDef* field = table->AdvFieldDefs().Add(name, type);
    field->FDefaultValue.SetAsAnsiString(text);
    return field;
  };
  // The empty text given as the minimum is stored as null, as the check after creation shows.
  withDefault("QTY", aftInteger, "42")->FMinValue.SetAsAnsiString("");
  // CURRENT_DATE is worked out for each posted record instead of being converted once.
  withDefault("MADE", aftDate, "CURRENT_DATE");
  withDefault("EMPTY", aftInteger, "");
  table->CreateTable();
  // The default is stored in the column's base type, not as the text it was given as.
  EXPECT_EQ(table->AdvFieldDefs().Find("QTY")->FDefaultValue.DataType(), AdvancedFieldTypeToBaseFieldType(aftInteger));
  EXPECT_TRUE(table->AdvFieldDefs().Find("QTY")->FMinValue.IsNull());
  EXPECT_TRUE(table->AdvFieldDefs().Find("EMPTY")->FDefaultValue.IsNull());
  table->Open();
  table->Append();
  table->FieldByName(u"ID")->SetAsInteger(1);
  table->Post();
  EXPECT_EQ(table->FieldByName(u"QTY")->AsInteger(), 42);
  // Compares whole days only, because TodayAsDateTime drops the time of day.
  EXPECT_EQ(table->FieldByName(u"MADE")->AsDateTime(), TodayAsDateTime());
  EXPECT_TRUE(table->FieldByName(u"EMPTY")->IsNull());
  table->Close();

  std::unique_ptr<TZIXTable> refused = NewTable("REFUSED");
  // Text that cannot become an integer fails the create with a nonzero code and leaves no table.
  refused->AdvFieldDefs().Add("QTY", aftInteger)->FDefaultValue.SetAsAnsiString("forty-two");
  EXPECT_NE(DataSetNativeErrorOf([&] { refused->CreateTable(); }), 0);
  EXPECT_FALSE(refused->Exists());
}

TEST_F(ZIXTableTest, ABlankTableNameIsRefusedByEveryOperationThatNeedsOne) {
  std::vector<std::function<void(TZIXTable&)>> operations = {
      [](TZIXTable& t) { t.Open(); }, [](TZIXTable& t) { t.CreateTable(); },
      [](TZIXTable& t) { t.DeleteTable(); }, [](TZIXTable& t) { t.RenameTable("X"); }};
  for (const auto& operation : operations) {
    // A name of two spaces counts as missing, just like an empty one.
    std::unique_ptr<TZIXTable> table = NewTable("  ");
    // A field definition is added so that CreateTable can only fail on the name.
    table->FieldDefs().Add(u"ID", ftInteger);
    std::string message;
    try {
      operation(*table);
    } catch (const EDatabaseError& error) {
      message = error.what();
    }
    // When nothing is raised, message stays empty and the search fails, so the test fails too.
    EXPECT_NE(message.find("Missing TableName property"), std::string::npos) << message;
  }
}

// A multi-user table component on a database file, open for its life.
class TSharedTable {
 public:
  // Opens a multi-user database named "SHARED" on the file; Table is only bound by name and is not
  // opened here.
  explicit TSharedTable(const std::string& file) {
    FDatabase.SetDatabaseName("SHARED");
    FDatabase.SetDatabaseFileName(file);
    FDatabase.SetMultiUser(true);
    FDatabase.Open();
    Table.SetDatabaseName("SHARED");
    Table.SetTableName("PHONE");
  }
  // The closes run before any member is destroyed; left to member destruction, FDatabase, declared
  // last, would go before Table.
  ~TSharedTable() {
    Table.Close();
    FDatabase.Close();
  }
  TSharedTable(const TSharedTable&) = delete;
  TSharedTable& operator=(const TSharedTable&) = delete;

  TZIXTable Table;

 private:
  TZIXDatabase FDatabase;
};

TEST_F(ZIXTableTest, FieldsAnOpenLeftUnmadeAreMadeForWhateverAsksForThemAsAnOpenMakesThem) {
  {
    std::unique_ptr<TZIXTable> maker = NewTable("REQ");
    maker->FieldDefs().Add(u"ID", ftInteger);
    // The fourth argument makes NAME required, which the insert case below relies on.
    maker->FieldDefs().Add(u"NAME", ftWideString, 30, true);
    maker->CreateTable();
    AppendRows(*maker, PersianNames);
  }
  // The reader that asked for no fields reads the rows through the cursor.
  std::unique_ptr<TZIXTable> browsed = NewTable("REQ");
  // The next open makes no field objects, and values are read from the cursor by column number
  // instead.
  browsed->DeferFieldsAtNextOpen();
  browsed->Open();
  std::vector<int32_t> ids;
  for (browsed->First(); !browsed->Eof(); browsed->Next()) {
    TZIXVariant value;
    // Column 0 is ID; the value comes from the current cursor row without any field object being
    // made.
    browsed->GetFieldValue(value, 0, false);
    ids.push_back(value.AsInteger());
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_TRUE(browsed->FieldsDeferred()) << "browsing made no field";
  browsed->Close();
  // The close clears the deferral, and since no field object was ever made the field count is 0.
  EXPECT_FALSE(browsed->FieldsDeferred());
  EXPECT_EQ(browsed->FieldCount(), 0);
  // The definitions the open read are shown after the close all the same.
  ASSERT_EQ(browsed->FieldDefs().Count(), 2);
  EXPECT_EQ(browsed->FieldDefs()[1].Name(), u"NAME");
  EXPECT_TRUE(browsed->FieldDefs()[1].Required());

  // Whatever asks for a field sees what it sees after a plain open.
  struct Case {
    const char* what;
    std::function<std::string(TZIXTable&)> action;
  };
  // Turns an exception into "raised: " plus its text, so a failing action can be compared between
  // the two runs like a successful one.
  auto outcome = [](const std::function<std::string()>& action) {
    try {
      return action();
    } catch (const std::exception& error) {
      return std::string("raised: ") + error.what();
    }
  };
  const std::vector<Case> cases = {
      {"the field count", [](TZIXTable& t) { return std::to_string(t.FieldCount()); }},
      {"the field definitions",
       [](TZIXTable& t) {
         const TFieldDef& name = t.FieldDefs()[1];
         return std::to_string(t.FieldDefs().Count()) + WideToAnsi(name.Name()) + std::to_string(name.Size()) +
                std::to_string(name.Required());
       }},
      {"the field list", [](TZIXTable& t) { return WideToAnsi(t.FieldList().back()->FieldName()); }},
      {"a field by number", [](TZIXTable& t) { return WideToAnsi(t.Fields(1)->AsString()); }},
      {"a field by name", [](TZIXTable& t) { return std::to_string(t.FieldByName(u"ID")->AsInteger()); }},
      {"the field names",
       [](TZIXTable& t) {
         std::vector<std::u16string> names;
         t.GetFieldNames(names);
         return std::to_string(names.size());
       }},
      {"an edit",
       [](TZIXTable& t) {
         t.Edit();
         t.FieldByName(u"NAME")->SetAsString(u"N");
         t.Post();
         return WideToAnsi(t.FieldByName(u"NAME")->AsString());
       }},
      {"an insert without its required value",
       [](TZIXTable& t) {
         // Posting without a value for the required NAME must raise, and this is the only case
         // expected to.
         t.Insert();
         t.FieldByName(u"ID")->SetAsInteger(9);
         t.Post();
         return std::string("posted");
       }},
      {"an insert begun and cancelled",
       [](TZIXTable& t) {
         t.Insert();
         t.Cancel();
         // After the cancel the cursor is back on the first row, so ID reads 1.
         return std::to_string(t.FieldByName(u"ID")->AsInteger());
       }},
  };
  for (const Case& test : cases) {
    std::string shown[2];
    // Each case runs once with a plain open and once with deferred fields. Writes persist between
    // runs, but the edit case writes the same value both times, so both runs still see the same
    // row.
    for (bool defer : {false, true}) {
      std::unique_ptr<TZIXTable> table = NewTable("REQ");
      if (defer) table->DeferFieldsAtNextOpen();
      table->Open();
      table->First();
      shown[defer] = outcome([&] { return test.action(*table); });
      // A failed insert leaves the table out of browse state, so it is cancelled before the close.
      if (table->State() != dsBrowse) table->Cancel();
      table->Close();
    }
    EXPECT_EQ(shown[true], shown[false]) << test.what;
    EXPECT_EQ(shown[true].rfind("raised", 0) == 0, std::string(test.what) == "an insert without its required value")
        << test.what << ": " << shown[true];
  }
}

TEST(ZIXTableProcesses, ARowAnotherProcessEditsIsLockedAndItsOpenTableGetsNoIndex) {
  TScratchFolder folder;
  std::string file = folder.File("SHARED.ZIX");
  {
    TDataSetFixture maker("MAKER", file);
    // One row with ID 1 is written, and the fixture is closed before the child process opens the
    // file.
    maker.CreateTable("PHONE", {{"ID", aftInteger}, {"NAME", aftWideString, 20}});
    TTableDataSet* dataSet = maker.OpenDataSet("PHONE");
    dataSet->Append();
    dataSet->FieldByName(u"ID")->SetAsInteger(1);
    dataSet->Post();
  }
  // The other process holds the row in edit until told 'c' (cancel), and
  // keeps the table open until told 'q'.
  TChildProcess other([file](TChildProcess& self) {
    TSharedTable shared(file);
    shared.Table.Open();
    // Edit holds the only row, so the parent sees it locked until the child cancels.
    shared.Table.Edit();
    self.Send('R');
    self.Receive();
    shared.Table.Cancel();
    self.Send('C');
    self.Receive();
  });
  // Waits until the child holds the row before the parent opens the table.
  ASSERT_EQ(other.Receive(), 'R');
  struct TShortLockBudget {
    TShortLockBudget() { AddIndexLockBudget = {3, 10}; }
    ~TShortLockBudget() { AddIndexLockBudget = Saved; }
    // Saved is copied before the constructor body runs, so it holds the old budget, which the
    // destructor puts back even if an assertion ends the block early.
    TZIXAddIndexLockBudget Saved = AddIndexLockBudget;
  };
  {
    TShortLockBudget shortBudget;
    TSharedTable shared(file);
    shared.Table.Open();
    EXPECT_TRUE(shared.Table.IsRecordLocked());
    other.Send('c');
    EXPECT_EQ(other.Receive(), 'C');
    // After the child's cancel, the same row shows as no longer locked.
    EXPECT_FALSE(shared.Table.IsRecordLocked());
    shared.Table.Close();
    // With the child still holding the table open, adding an index is refused as not exclusive.
    EXPECT_EQ(DataSetNativeErrorOf([&] { shared.Table.AddIndex("BYNAME", "NAME", 0); }), ZIXErrTableNotExclusive);
    other.Send('q');
    EXPECT_EQ(other.WaitForExit(), 0);
    // Once the child has exited with 0, the same AddIndex succeeds and the index is read back from
    // the file.
    shared.Table.AddIndex("BYNAME", "NAME", 0);
    EXPECT_EQ(IndexNames(shared.Table), (std::vector<std::string>{"BYNAME"}));
  }
}

}  // namespace
