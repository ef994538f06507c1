// The files and metadata a table's open read, kept by its database for the
// next open of the table. What is kept must always be what the session
// that opens the table reads from the file: a change of the table's
// structure inside a transaction is the session's until it commits and
// is gone with its rollback, and another session of the process sees the
// table as committed meanwhile.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/os/ScratchFolder.h"
#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/values/ZIXStream.h"
#include "tests/engine/storage/tables/DiskTableDataTestSupport.h"

namespace {

class DiskTableFilesKept : public testing::Test {
 protected:
  DiskTableFilesKept() { CreateDiskDatabase(Path); }

  static TSampleRow Row(int32_t id) { return {id, "s" + std::to_string(id), id * 0.5, ""}; }

  static void AddIndexOnD(TDiskTableCursor& cursor) {
    std::unique_ptr<TZIXIndexDef> byD = MakeIndexDef({{"D", true}});
    byD->FName = "BYD";
    cursor.FTable.AddIndex(*byD, &cursor);
  }

  // The index names of T as a session opens it, each open by a table data
  // object of its own, as every statement has.
  static std::vector<std::string> IndexNames(TOpenDatabase& open, TZIXBaseSession& session) {
    TZIXDiskTableData table(open.Data);
    table.FTableName = "T";
    TDiskTableCursor cursor(table, session, "T");
    cursor.OpenTable();
    std::vector<std::string> names;
    for (int32_t defNo = 0; defNo < table.GetIndexDefs()->GetCount(); ++defNo)
      names.push_back(table.GetIndexDefs()->GetDefAt(defNo)->FName);
    return names;
  }

  // R: a field of each kind of setting a definition stores (an
  // auto-increment's steps, a default, a BLOB's compression), a unique
  // index and a descending case-insensitive one, a NOT NULL and a check.
  void CreateRichTable(TOpenDatabase& open) {
    TZIXFieldDefs fields;
    AddSampleFields(fields);
    TZIXFieldDef& id = *fields.GetDef(SampleIDField);
    id.FAutoincIncrement = 5;
    id.FAutoincInitialValue = 100;
    id.FAutoincMaxValue = 1000000;
    id.FAutoincCycled = true;
    fields.GetDef(SampleSField)->FDefaultValue.SetAsAnsiString("none");
    TZIXFieldDef& blob = *fields.GetDef(SampleBlobField);
    blob.FBLOBCompressionAlgorithm = acaZLIB;
    blob.FBLOBCompressionMode = 6;
    TZIXIndexDefs indexes;
    AddSampleIndex(indexes, "BYID", {{"ID"}}, true);
    AddSampleIndex(indexes, "BYSDESC", {{"S", true, true, 12}, {"D"}}, false);
    TZIXConstraintDefs constraints;
    constraints.AddNotNull()->SetNames("S", "R", "");
    TZIXConstraintDefCheck* check = constraints.AddCheck();
    check->SetNames("D", "R", "");
    check->FMinValue.SetAsInteger(-5);
    check->FMaxValue.SetAsInteger(500);
    TZIXDiskTableData table(open.Data);
    TDiskTableCursor cursor(table, open.Session, "R");
    table.CreateTable(&cursor, fields, indexes, constraints);
  }

  // The definitions an open table would store, as the open read them.
  static std::vector<uint8_t> StoredForm(TZIXDiskTableData& table) {
    TZIXMemoryStream stream;
    table.FFieldManager->SaveMetadata(stream);
    table.FIndexManager->SaveMetadata(stream);
    table.FConstraintManager->SaveMetadata(stream);
    std::vector<uint8_t> bytes(size_t(stream.Size()));
    stream.Seek(0, soBeginning);
    stream.Read(bytes.data(), int64_t(bytes.size()));
    return bytes;
  }

  // Where each field lies in the memory and the stored record, which the
  // metadata does not store: the open lays the fields out.
  static std::vector<int32_t> Layout(TZIXDiskTableData& table) {
    std::vector<int32_t> layout;
    const TZIXFieldDefs& fields = *table.FFieldManager->FFieldDefs;
    for (int32_t fieldNo = 0; fieldNo < fields.GetCount(); ++fieldNo) {
      const TZIXFieldDef& field = *fields.GetDef(fieldNo);
      layout.insert(layout.end(), {field.FMemoryOffset, field.FMemoryDataSize, field.FDiskOffset, field.FDiskDataSize});
    }
    return layout;
  }

  void ExpectClean(TOpenDatabase& open) {
    TZIXIntegrityReport report = CheckDatabaseIntegrity(open.Data, open.Session.FSessionID);
    EXPECT_TRUE(report.IsClean()) << report.Text();
  }

  const std::vector<std::string> FileIndexes = {"BYID", "BYS"};
  const std::vector<std::string> WithBYD = {"BYID", "BYS", "BYD"};
  TDiskCursorOpenerScope Opener;
  TScratchFolder Folder;
  std::string Path = Folder.File("db.zix");
};

}  // namespace

TEST_F(DiskTableFilesKept, AnIndexAddedInATransactionIsTheSessionsUntilItsRollback) {
  TOpenDatabase open(Path, false);
  CreateSampleTable(open, "T");
  {
    TDiskTableHandle table(open, "T");
    for (int32_t id = 1; id <= 5; ++id) table.Cursor->Insert(Row(id));
  }
  ASSERT_EQ(open.Data.KeptTableFilesCount(), 1);
  open.Session.FInTransaction = true;
  {
    TDiskTableHandle table(open, "T");
    AddIndexOnD(*table.Cursor);
  }
  // The next open in the transaction has the index, and keeps it up.
  {
    TDiskTableHandle table(open, "T");
    ASSERT_NE(table.Cursor->IndexIDOf("BYD"), -1);
    table.Cursor->Insert(Row(6));
    table.Cursor->SetIndex(table.Cursor->IndexIDOf("BYD"));
    EXPECT_EQ(table.Cursor->Rows().size(), size_t(6));
  }
  open.Session.Rollback();
  // After the rollback the file has no such index, and neither has the
  // table as it opens next.
  EXPECT_EQ(IndexNames(open, open.Session), FileIndexes);
  {
    TDiskTableHandle table(open, "T");
    table.Cursor->Insert(Row(7));
    EXPECT_EQ(table.Cursor->Rows().size(), size_t(6));
  }
  ExpectClean(open);
}

TEST_F(DiskTableFilesKept, AnotherSessionOpensTheTableAsCommittedWhileOneHoldsAnUncommittedIndex) {
  TOpenDatabase open(Path, true);
  TDiskTestSession other(true);
  other.FData = &open.Data;
  open.Data.ConnectSession(other);
  CreateSampleTable(open, "T");
  EXPECT_EQ(IndexNames(open, other), FileIndexes);
  open.Session.FInTransaction = true;
  {
    TDiskTableHandle table(open, "T");
    AddIndexOnD(*table.Cursor);
  }
  EXPECT_EQ(IndexNames(open, open.Session), WithBYD);
  EXPECT_EQ(IndexNames(open, other), FileIndexes);
  open.Data.Commit(open.Session.FSessionID, false);
  open.Session.FInTransaction = false;
  EXPECT_EQ(IndexNames(open, other), WithBYD);
  open.Data.DisconnectSession(other);
}

TEST_F(DiskTableFilesKept, AnOpenFromTheKeptDefinitionsReadsWhatTheFileHolds) {
  TOpenDatabase open(Path, false);
  CreateRichTable(open);
  std::vector<uint8_t> parsed;
  std::vector<int32_t> parsedLayout;
  {
    TDiskTableHandle table(open, "R");
    parsed = StoredForm(*table.Table);
    parsedLayout = Layout(*table.Table);
  }
  const TZIXTableFiles* kept = open.Data.KeptTableFiles("R");
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(kept->Definitions, nullptr);
  // The next opens copy the kept definitions: every setting as parsed, and
  // the table works with them as with parsed ones.
  for (int32_t openNo = 0; openNo < 2; ++openNo) {
    TDiskTableHandle table(open, "R");
    EXPECT_EQ(StoredForm(*table.Table), parsed);
    EXPECT_EQ(Layout(*table.Table), parsedLayout);
    table.Cursor->Insert(Row(openNo + 1));
  }
  TDiskTableHandle table(open, "R");
  EXPECT_EQ(table.Cursor->Rows().size(), size_t(2));
  ExpectClean(open);
}

namespace {

std::vector<std::string> ConstraintNames(const TZIXConstraintDefs& constraints) {
  std::vector<std::string> names;
  for (int32_t defNo = 0; defNo < constraints.GetCount(); ++defNo) names.push_back(constraints.GetDef(defNo)->FName);
  return names;
}

}  // namespace

TEST_F(DiskTableFilesKept, OpensShareTheKeptConstraintsAndAChangeTakesACopyOfItsOwn) {
  TOpenDatabase open(Path, false);
  CreateRichTable(open);
  { TDiskTableHandle first(open, "R"); }
  const TZIXTableFiles* kept = open.Data.KeptTableFiles("R");
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(kept->Definitions, nullptr);
  const std::shared_ptr<const TZIXTableDefinitions> definitions = kept->Definitions;
  const std::vector<std::string> before = ConstraintNames(*definitions->Constraints);
  ASSERT_EQ(before.size(), size_t(2));

  TDiskTableHandle table(open, "R");
  TZIXSharedDefs<TZIXConstraintDefs>& constraints = table.Table->FConstraintManager->FConstraintDefs;
  EXPECT_EQ(constraints.get(), definitions->Constraints.get()) << "the open copied the kept constraints";
  // What a cursor of the table holds.
  const std::shared_ptr<const TZIXConstraintDefs> handed = constraints.Shared();

  std::unique_ptr<TZIXIndexDef> unique = MakeIndexDef({{"D"}});
  unique->FName = "UQ_D";
  unique->FUnique = true;
  table.Table->AddIndex(*unique, table.Cursor.get());
  // The table has the index's key constraint; the kept parse and what was
  // handed out are as they were.
  ASSERT_EQ(constraints->GetCount(), 3);
  EXPECT_EQ(constraints->GetDef(2)->FConstraintType, ctUnique);
  EXPECT_NE(constraints.get(), handed.get());
  EXPECT_EQ(ConstraintNames(*handed), before);
  EXPECT_EQ(ConstraintNames(*definitions->Constraints), before);
  // The next open reads the key constraint from the file.
  TDiskTableHandle next(open, "R");
  EXPECT_EQ(next.Table->FConstraintManager->FConstraintDefs->GetCount(), 3);
  ExpectClean(open);
}
