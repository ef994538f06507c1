// The local cursor's table operations, record layout, reading, indexes,
// views and searches on the memory database.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/storage/btree/ZIXBTreeRecordIndex.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/tables/ZIXTableData.h"
#include "tests/engine/dataset/LocalCursorTestSupport.h"

namespace {

// True only when the name begins with the prefix; rfind starting at position 0 can match nowhere
// else.
bool IsTemporaryName(const std::string& name) { return name.rfind("TEMPORARY_TABLE_", 0) == 0; }

class LocalCursorTablesTest : public ::testing::Test {
 protected:
  // Drops every table a test here may leave, before and after each test, because the memory
  // database is shared.
  void SetUp() override {
    // Every table of the shared memory database is this test's.
    for (const char* name : {"Phone", "PHONE", "Other", "T10", "Renamed"}) DropIfThere(name);
  }
  void TearDown() override { SetUp(); }

  void DropIfThere(const std::string& name) {
    if (!Memory.Session.TableExists(name)) return;
    TZIXLocalCursor cursor;
    cursor.FSession = &Memory.Session;
    cursor.FTableName = name;
    cursor.DeleteTable();
  }
  // A cursor that knows its session and table but is not open, for the table-level operations,
  // which run on closed cursors.
  std::unique_ptr<TZIXLocalCursor> Closed(const std::string& name) {
    auto cursor = std::make_unique<TZIXLocalCursor>();
    cursor->FSession = &Memory.Session;
    cursor->FTableName = name;
    return cursor;
  }
  std::vector<TPhoneRow> Fill(TOpenCursor& cursor, int32_t count) {
    std::vector<TPhoneRow> rows;
    for (int32_t rowNo = 0; rowNo < count; ++rowNo) {
      // Row n gets the name "نام" plus the letter u'ا' + n % 20, family AHMADI for even n and
      // Ahmadi for odd n, phone "09" + (100000 + n), age 20 + n % 7, and a photo only when n is a
      // multiple of 3; row 17 gets phone "09100017", age 23 and no photo.
      TPhoneRow row{0, u"نام" + std::u16string(1, char16_t(u'ا' + rowNo % 20)), rowNo % 2 ? u"Ahmadi" : u"AHMADI",
                    "09" + std::to_string(100000 + rowNo), 20 + rowNo % 7, rowNo % 3 ? "" : "photo" + std::to_string(rowNo)};
      EXPECT_EQ(cursor.Insert(row), 0);
      rows.push_back(row);
    }
    return rows;
  }

  TLocalSessionHold Memory{"MEMORY"};
};

TEST_F(LocalCursorTablesTest, TableOperationsRefuseWhatTheyMust) {
  CreatePhoneBook(Memory.Session, "Phone");
  CreatePhoneBook(Memory.Session, "Other");
  struct Case {
    const char* what;
    std::string table;
    std::function<void(TZIXLocalCursor&)> action;
    int32_t code;
  };
  // Each action runs on a fresh closed cursor and must raise the listed native error and leave the
  // cursor closed; "other" in lower case is expected to run into the existing table Other.
  const std::vector<Case> cases = {
      {"rename into itself", "Phone", [](TZIXLocalCursor& c) { c.RenameTable("Phone"); }, 30452},
      {"rename onto another table", "Phone", [](TZIXLocalCursor& c) { c.RenameTable("other"); }, 30451},
      {"delete a missing table", "Missing", [](TZIXLocalCursor& c) { c.DeleteTable(); }, 20132},
      {"empty a missing table", "Missing", [](TZIXLocalCursor& c) { c.EmptyTable(); }, 20133},
      {"rename a missing table", "Missing", [](TZIXLocalCursor& c) { c.RenameTable("X"); }, 20134},
      {"open a missing memory table", "Missing",
       [](TZIXLocalCursor& c) {
         TZIXFieldDefs f;
         TZIXIndexDefs i;
         TZIXConstraintDefs k;
         c.OpenTableByFieldDefs(f, i, k);
       },
       10028},
      {"create over an existing table", "Phone",
       [](TZIXLocalCursor& c) {
         TPhoneBookDefs defs;
         c.CreateTable(defs.Fields, defs.Indexes, defs.Constraints);
       },
       30395},
  };
  for (const Case& test : cases) {
    auto cursor = Closed(test.table);
    EXPECT_EQ(NativeErrorOf([&] { test.action(*cursor); }), test.code) << test.what;
    EXPECT_FALSE(cursor->FIsOpen) << test.what;
  }
  // Only the letter case changes: allowed, and the table answers to it.
  auto cursor = Closed("Phone");
  cursor->RenameTable("PHONE");
  EXPECT_EQ(cursor->FTableName, "PHONE");
  std::vector<std::string> tables;
  Memory.Session.GetTablesList(tables);
  EXPECT_NE(std::find(tables.begin(), tables.end(), "PHONE"), tables.end());
  EXPECT_EQ(std::find(tables.begin(), tables.end(), "Phone"), tables.end());
}

TEST_F(LocalCursorTablesTest, InDesignModeAMissingMemoryTableIsMadeForTheCursorAndGoesWithIt) {
  {
    // Turns design mode back off at scope end, even after a failed expectation, so later tests run
    // without it.
    struct TDesignModeHold {
      TDesignModeHold() { SetDesignMode(true); }
      ~TDesignModeHold() { SetDesignMode(false); }
    } designMode;
    auto cursor = Closed("Designed");
    TPhoneBookDefs defs;
    cursor->OpenTableByFieldDefs(defs.Fields, defs.Indexes, defs.Constraints);
    EXPECT_TRUE(cursor->FIsOpen);
    EXPECT_TRUE(Memory.Session.TableExists("Designed"));
    cursor->CloseTable();
  }
  // The table made for the cursor outlives neither the cursor's close nor the scope.
  EXPECT_FALSE(Memory.Session.TableExists("Designed"));
}

TEST_F(LocalCursorTablesTest, TenFieldsHaveATwoByteNullBitmapAndTheBookmarkFollows) {
  TZIXFieldDefs fields;
  // Ten integer fields need ten null bits, which round up to two bitmap bytes.
  for (int32_t fieldNo = 0; fieldNo < 10; ++fieldNo) AddField(fields, "F" + std::to_string(fieldNo), aftInteger);
  TZIXIndexDefs indexes;
  TZIXConstraintDefs constraints;
  Closed("T10")->CreateTable(fields, indexes, constraints);
  TOpenCursor cursor(Memory.Session, "T10");
  EXPECT_EQ(cursor->FFieldValuesOffset, 2);
  // The values take 10 × 4 bytes after the two bitmap bytes, so the bookmark starts at 42; the key
  // runs to the six bytes after it, and one more byte ends the record.
  EXPECT_EQ(cursor->FBookmarkOffset, 2 + 10 * 4);
  EXPECT_EQ(cursor->FKeyOffset, cursor->FBookmarkOffset);
  EXPECT_EQ(cursor->FKeyBufferSize, cursor->FBookmarkOffset + 6);
  EXPECT_EQ(cursor->FRecordSize, cursor->FBookmarkOffset + 7);
  EXPECT_EQ(cursor->FCalculatedFieldsOffset, cursor->FRecordSize);
  uint8_t* buffer = cursor->FCurrentRecordBuffer;
  // Filling the buffer with 0x5A first shows that the init writes every byte checked below.
  std::memset(buffer, 0x5A, size_t(cursor->FRecordBufferSize));
  cursor->InternalInitRecord(buffer, true);
  // Every null bit is set after the init, the six unused bits of the second byte included, and
  // every field value is zeroed.
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0xFF);
  for (int32_t byteNo = 2; byteNo < cursor->FBookmarkOffset; ++byteNo) ASSERT_EQ(buffer[byteNo], 0) << byteNo;
  for (int32_t fieldNo = 0; fieldNo < 10; ++fieldNo) EXPECT_TRUE(cursor.IsNull(fieldNo));
}

// The open cursors of a table read one list of its fields, the table's
// own: what one of them changes (its projection, a field's name) must
// reach no other cursor open before, while a cursor opened after a rename
// shows the new name and every field.
TEST_F(LocalCursorTablesTest, AFieldChangeThroughOneCursorReachesNoOtherOpenOne) {
  CreatePhoneBook(Memory.Session, "Phone");
  TOpenCursor reader(Memory.Session, "Phone");
  std::vector<TPhoneRow> rows = Fill(reader, 3);
  TOpenCursor changer(Memory.Session, "Phone");
  // A visible field shows the physical field it refers to after an @.
  auto names = [](const TZIXFieldDefs& defs, bool visible) {
    std::vector<std::string> shown;
    for (int32_t fieldNo = 0; fieldNo < defs.GetCount(); ++fieldNo) {
      const TZIXFieldDef& field = *defs.GetDef(fieldNo);
      shown.push_back(visible ? field.FName + "@" + std::to_string(field.FFieldNoReference) : field.FName);
    }
    return shown;
  };
  const std::vector<std::string> stored{"ID", "NAME", "FAMILY", "PHONE", "AGE", "PHOTO"};
  const std::vector<std::string> renamed{"ID", "NAME", "FAMILY", "MOBILE", "AGE", "PHOTO"};
  const std::vector<std::string> storedShown{"ID@0", "NAME@1", "FAMILY@2", "PHONE@3", "AGE@4", "PHOTO@5"};
  const std::vector<std::string> renamedShown{"ID@0", "NAME@1", "FAMILY@2", "MOBILE@3", "AGE@4", "PHOTO@5"};

  // The projection is applied before the rename, so it still shows PHONE; AGE appears as YEARS and
  // keeps its reference to field 4.
  changer->ApplyProjection({"AGE", "PHONE"}, {"YEARS", ""});
  // The rename reaches the changer and cursors opened later; the reader, opened earlier, keeps the
  // stored names.
  changer->RenameField("PHONE", "MOBILE");
  TOpenCursor later(Memory.Session, "Phone");
  struct Case {
    const char* what;
    const TZIXFieldDefs& defs;
    bool visible;
    std::vector<std::string> expected;
  } cases[] = {
      {"the reader's fields", *reader->FFieldDefs, false, stored},
      {"the reader's visible fields", *reader->FVisibleFieldDefs, true, storedShown},
      {"the changer's fields", *changer->FFieldDefs, false, renamed},
      {"the changer's projection", *changer->FVisibleFieldDefs, true, {"YEARS@4", "PHONE@3"}},
      {"a later cursor's fields", *later->FFieldDefs, false, renamed},
      {"a later cursor's visible fields", *later->FVisibleFieldDefs, true, renamedShown},
  };
  for (const Case& c : cases) EXPECT_EQ(names(c.defs, c.visible), c.expected) << c.what;
  std::vector<std::string> phones, readPhones;
  for (const TPhoneRow& row : rows) phones.push_back(row.Phone);
  for (const TPhoneRow& row : reader.Rows()) readPhones.push_back(row.Phone);
  // The reader still reads the phone values under its old field list.
  EXPECT_EQ(readPhones, phones);
}

TEST_F(LocalCursorTablesTest, ReplacingATableKeepsTheOldOneUntilTheNewOneExists) {
  CreatePhoneBook(Memory.Session, "Phone");
  std::vector<TPhoneRow> rows;
  {
    TOpenCursor cursor(Memory.Session, "Phone");
    rows = Fill(cursor, 5);
  }
  // A BLOB field without a block size cannot be created.
  TPhoneBookDefs broken;
  // With no block size set for the BLOB field, creating the table fails with 10421.
  broken.Fields.GetDef(pfPhoto)->FBLOBBlockSize = 0;
  EXPECT_EQ(NativeErrorOf([&] {
              Closed("Phone")->CreateTable(broken.Fields, broken.Indexes, broken.Constraints, true);
            }),
            10421);
  std::vector<std::string> tables;
  Memory.Session.GetTablesList(tables);
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "Phone"), 1);
  // After the failed replace, the old table is still the only Phone, and no table set aside under
  // a temporary name is left.
  EXPECT_EQ(std::count_if(tables.begin(), tables.end(), IsTemporaryName), 0) << "no table is left aside";
  {
    TOpenCursor cursor(Memory.Session, "Phone");
    cursor.SetIndex("BYID");
    EXPECT_EQ(cursor.Rows(), rows);
  }
  // Asked to replace, the new table takes the name, empty.
  TPhoneBookDefs defs;
  // Replace succeeds here: Phone now holds the new, empty table, and no temporary table remains.
  Closed("Phone")->CreateTable(defs.Fields, defs.Indexes, defs.Constraints, true);
  TOpenCursor cursor(Memory.Session, "Phone");
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  tables.clear();
  Memory.Session.GetTablesList(tables);
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "Phone"), 1);
  EXPECT_EQ(std::count_if(tables.begin(), tables.end(), IsTemporaryName), 0);
  TPhoneRow row{0, u"x", u"y", "1", 1, ""};
  EXPECT_EQ(cursor.Insert(row), 0);
  EXPECT_EQ(row.ID, 1) << "the auto-increment starts again";
}

TEST_F(LocalCursorTablesTest, IndexOrdersCountsRecordNumbersAndLocate) {
  CreatePhoneBook(Memory.Session, "Phone");
  TOpenCursor cursor(Memory.Session, "Phone");
  std::vector<TPhoneRow> rows = Fill(cursor, 40);
  EXPECT_EQ(cursor->GetRecordCount(), 40);
  cursor.SetIndex("BYAGE");
  std::vector<int32_t> byAge = cursor.IDs();
  std::vector<TPhoneRow> sorted = rows;
  // BYAGE runs from oldest to youngest; stable_sort keeps rows of equal age in insertion order,
  // the order the index is expected to give them.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TPhoneRow& a, const TPhoneRow& b) { return a.Age > b.Age; });
  std::vector<int32_t> expected;
  for (const TPhoneRow& row : sorted) expected.push_back(row.ID);
  EXPECT_EQ(byAge, expected);
  std::vector<int32_t> backwards = cursor.IDs(true);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, expected);
  // Record numbers follow the index.
  for (int64_t recNo : {1, 17, 40}) {
    cursor->SetRecNo(recNo);
    ASSERT_EQ(cursor->GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(cursor.Int(pfID), expected[size_t(recNo - 1)]);
    EXPECT_EQ(cursor->GetRecNo(), recNo);
  }
  // Locate: exact, case-insensitive, partial.
  EXPECT_TRUE(cursor->Locate("PHONE", Variant("09100017"), false, false));
  EXPECT_EQ(cursor.Int(pfID), rows[17].ID);
  // Stored families are AHMADI or Ahmadi, so "ahmadi" is found only when case is ignored.
  EXPECT_FALSE(cursor->Locate("FAMILY", Variant(u"ahmadi"), false, false));
  EXPECT_TRUE(cursor->Locate("FAMILY", Variant(u"ahmadi"), true, false));
  // The prefix "0910003" matches phones 09100030 to 09100039.
  EXPECT_TRUE(cursor->Locate("PHONE", Variant("0910003"), false, true));
  EXPECT_EQ(cursor.Text(pfPhone).substr(0, 7), "0910003");
  // A filter narrows counts and record numbers.
  cursor->ActivateFilters(u"AGE = 21", false, false);
  // Age 21 is n % 7 == 1, which gives rows 1, 8, 15, 22, 29 and 36, so six rows pass the filter.
  const int64_t age21 = std::count_if(rows.begin(), rows.end(), [](const TPhoneRow& r) { return r.Age == 21; });
  EXPECT_EQ(cursor->GetRecordCount(), age21);
  for (const TPhoneRow& row : cursor.Rows()) EXPECT_EQ(row.Age, 21);
  cursor->DeactivateFilters();
  EXPECT_EQ(cursor->GetRecordCount(), 40);
  // Any record with a value, wherever the cursor stands.
  EXPECT_TRUE(cursor->IsAnyRecordMatchCondition("AGE", doEQ, IntValue(26)));
  EXPECT_FALSE(cursor->IsAnyRecordMatchCondition("AGE", doGT, IntValue(26)));
  // Distinct ages.
  cursor->ApplyDistinct({"AGE"}, {""}, {""});
  // The forty rows hold seven ages, 20 to 26.
  EXPECT_EQ(cursor->GetRecordCount(), 7);
}

TEST_F(LocalCursorTablesTest, AnOpenLeavesTheIndexCopyToItsFirstReader) {
  CreatePhoneBook(Memory.Session, "Phone");
  int32_t byAgeID = -1;
  {
    TOpenCursor reader(Memory.Session, "Phone");
    // Nothing read the indexes yet: the open copied none of them.
    EXPECT_EQ(reader->FIndexDefs->GetCount(), 0);
    // Reading the indexes through GetIndexDefs copies all four of the table's indexes into this
    // cursor's list.
    byAgeID = reader->GetIndexDefs()->GetIndexDefByName("BYAGE")->FObjectID;
    EXPECT_EQ(reader->FIndexDefs->GetCount(), 4);
  }
  // Each reader of a fresh cursor's copy finds the table's indexes there.
  struct Case {
    const char* what;
    std::function<void(TZIXLocalCursor&)> action;
    int32_t code;
  };
  // Each case runs on a fresh cursor, so its first read of the indexes is the one that must find
  // the table's four.
  const std::vector<Case> cases = {
      {"an index chosen by name", [&](TZIXLocalCursor& c) { c.SetIndexName("BYAGE"); EXPECT_EQ(c.FIndexID, byAgeID); },
       0},
      {"an index added under a name in use",
       [](TZIXLocalCursor& c) {
         TPhoneBookDefs defs;
         // An index of the phone book's own defs, whose name the table already holds.
         c.AddIndex(*defs.Indexes.GetIndexDef(2));
       },
       TZIXLocalCursor::IndexExistsError},
      {"an index deleted by name",
       [](TZIXLocalCursor& c) {
         c.DeleteIndex("BYAGE");
         EXPECT_EQ(c.GetIndexDefs()->GetIndexDefByName("BYAGE"), nullptr);
       },
       0},
  };
  for (const Case& test : cases) {
    TOpenCursor cursor(Memory.Session, "Phone");
    EXPECT_EQ(NativeErrorOf([&] { test.action(*cursor); }), test.code) << test.what;
  }
}

TEST_F(LocalCursorTablesTest, CompareRecordsOrderByIndexThenByRecordID) {
  CreatePhoneBook(Memory.Session, "Phone");
  TOpenCursor cursor(Memory.Session, "Phone");
  // With no index chosen, the first member of the record ID is compared first and the second only
  // breaks ties: {5,3} comes before {5,7} and after {4,9}.
  EXPECT_EQ(cursor->CompareRecordsOrder({5, 3}, {5, 7}), -1);
  EXPECT_EQ(cursor->CompareRecordsOrder({5, 3}, {4, 9}), 1);
  EXPECT_EQ(cursor->CompareRecordsOrder({5, 3}, {5, 3}), 0);
  std::vector<TPhoneRow> rows = Fill(cursor, 3);  // ages 20, 21, 22
  cursor.SetIndex("BYAGE");
  ASSERT_TRUE(cursor.Seek(rows[0].ID));
  const TZIXPageItemID first = cursor->CurrentRecordID;
  ASSERT_TRUE(cursor.Seek(rows[2].ID));
  const TZIXPageItemID third = cursor->CurrentRecordID;
  // Under BYAGE, row 0 (age 20) comes after row 2 (age 22) because the index runs from oldest to
  // youngest.
  EXPECT_EQ(cursor->CompareRecordsOrder(first, third), 1) << "descending ages";
  EXPECT_EQ(cursor->CompareRecordsOrder(third, first), -1);
  EXPECT_EQ(cursor->CurrentRecordID, third) << "the position is kept";
}

TEST_F(LocalCursorTablesTest, FindOrCreateIndexTranslatesAnAlias) {
  CreatePhoneBook(Memory.Session, "Phone");
  TOpenCursor cursor(Memory.Session, "Phone");
  Fill(cursor, 10);
  cursor->FSettingProjection = true;
  // Shows PHONE as TEL and NAME as N, so the index lookups below get aliases that must be turned
  // back into stored field names.
  cursor->ApplyProjection({"PHONE", "NAME"}, {"TEL", "N"});
  bool isCreated = true;
  std::string name = cursor->FindOrCreateIndex({"TEL"}, {""}, {""}, isCreated);
  EXPECT_FALSE(isCreated) << "the index on PHONE serves";
  EXPECT_EQ(name, "BYPHONE");
  EXPECT_TRUE(cursor->IndexExists({"TEL"}, {""}, {""}));
  name = cursor->FindOrCreateIndex({"N"}, {""}, {""}, isCreated);
  EXPECT_TRUE(isCreated) << "NAME alone has no index yet";
  const TZIXIndexDef* made = cursor->GetIndexDefs()->GetIndexDefByName(name);
  ASSERT_NE(made, nullptr);
  // The index made for the alias N is keyed on the stored field NAME.
  EXPECT_EQ(made->GetIndexColumn(0).FFieldName, "NAME");
}

TEST_F(LocalCursorTablesTest, AddIndexOnAFilledTableIsFilledThroughTheInstalledOpener) {
  CreatePhoneBook(Memory.Session, "Phone");
  TOpenCursor cursor(Memory.Session, "Phone");
  // Phones grow with the row number, so a descending phone index reads the rows in reverse
  // insertion order.
  std::vector<TPhoneRow> rows = Fill(cursor, 10000);
  auto def = std::make_unique<TZIXIndexDef>();
  def->FName = "BYPHONEDESC";
  def->AssignByNames({"PHONE"}, {"DESC"}, {""});
  cursor->AddIndex(*def);
  // Adding the same index a second time is refused with 20022.
  EXPECT_EQ(NativeErrorOf([&] { cursor->AddIndex(*def); }), 20022);
  cursor.SetIndex("BYPHONEDESC");
  std::vector<int32_t> ids = cursor.IDs();
  std::vector<int32_t> expected;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) expected.push_back(row->ID);
  EXPECT_EQ(ids, expected);
  cursor->DeleteIndex("BYPHONEDESC");
  EXPECT_EQ(NativeErrorOf([&] { cursor->DeleteIndex("BYPHONEDESC"); }), 20021);
  // Deleting the index the cursor used leaves it with no index chosen (-1); a second delete of the
  // same name is refused with 20021.
  EXPECT_EQ(cursor->FIndexID, -1);
}

TEST_F(LocalCursorTablesTest, EmptyAndDeleteTable) {
  CreatePhoneBook(Memory.Session, "Phone");
  {
    TOpenCursor cursor(Memory.Session, "Phone");
    Fill(cursor, 5);
  }
  // Emptying goes through a closed cursor once the filling cursor has closed.
  Closed("Phone")->EmptyTable();
  {
    TOpenCursor cursor(Memory.Session, "Phone");
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    // A table open elsewhere is not deleted.
    EXPECT_EQ(NativeErrorOf([&] { Closed("Phone")->DeleteTable(); }), 20017);
  }
  // With no cursor left open, the delete goes through.
  Closed("Phone")->DeleteTable();
  EXPECT_FALSE(Memory.Session.TableExists("Phone"));
}

}  // namespace
