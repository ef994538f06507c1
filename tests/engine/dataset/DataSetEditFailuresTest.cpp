// Edits that fail: a row another process changed after the dataset read
// it, and a row of a temporary table. The dataset stays in browse state
// and keeps no edit buffer (the sanitizer build would see one leak).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/engine/dataset/DataSetTestSupport.h"

namespace {

// The first row's NAME becomes text, in a database component of this
// process; multi-user, so that another process may have the file open.
void ChangeFirstName(const std::string& file, const std::u16string& text) {
  TZIXDatabase database;
  database.SetDatabaseName("CHILDDB");
  database.SetDatabaseFileName(file);
  database.SetMultiUser(true);
  database.Open();
  TTableDataSet dataSet("T");
  dataSet.SetDatabaseName("CHILDDB");
  dataSet.Open();
  dataSet.Edit();
  dataSet.FieldByName(u"NAME")->SetAsString(text);
  dataSet.Post();
  dataSet.Close();
  database.Close();
}

TEST(DataSetEditFailures, ARowAnotherProcessChangedFailsTheEditAndLeavesNoEditBuffer) {
  TScratchFolder folder;
  std::string file = folder.File("SHARED.ZIX");
  {
    TDataSetFixture creator("MAKER", file);
    creator.CreateTable("T", {{"ID", aftInteger}, {"NAME", aftWideString, 20}});
    TTableDataSet* dataSet = creator.OpenDataSet("T");
    dataSet->Append();
    dataSet->FieldByName(u"ID")->SetAsInteger(1);
    dataSet->FieldByName(u"NAME")->SetAsString(u"first");
    dataSet->Post();
  }
  // The child is made before this process opens the file again, so that it
  // shares none of its handles or locks.
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(toChild[1]);
    ::close(toParent[0]);
    char go = 0;
    char answer = 'F';
    if (::read(toChild[0], &go, 1) == 1) {
      try {
        ChangeFirstName(file, u"changed by the child");
        answer = 'K';
      } catch (...) {
      }
    }
    (void)!::write(toParent[1], &answer, 1);
    ::_exit(0);
  }
  ::close(toChild[0]);
  ::close(toParent[1]);

  TZIXDatabase database;
  database.SetDatabaseName("PARENTDB");
  database.SetDatabaseFileName(file);
  database.SetMultiUser(true);
  database.Open();
  TTableDataSet dataSet("T");
  dataSet.SetDatabaseName("PARENTDB");
  dataSet.Open();
  EXPECT_EQ(dataSet.FieldByName(u"NAME")->AsString(), u"first");
  char go = 'G', answer = 0;
  ASSERT_EQ(::write(toChild[1], &go, 1), 1);
  ASSERT_EQ(::read(toParent[0], &answer, 1), 1);
  ::waitpid(child, nullptr, 0);
  ASSERT_EQ(answer, 'K');

  EXPECT_EQ(EngineErrorCodeOf([&] { dataSet.Edit(); }), DBIERR_UPDATE_MODIFIED);
  EXPECT_EQ(dataSet.State(), dsBrowse);
  dataSet.Refresh();
  EXPECT_EQ(dataSet.FieldByName(u"NAME")->AsString(), u"changed by the child");
  dataSet.Edit();
  dataSet.FieldByName(u"NAME")->SetAsString(u"then the parent");
  dataSet.Post();
  dataSet.Close();
  dataSet.Open();
  EXPECT_EQ(dataSet.FieldByName(u"NAME")->AsString(), u"then the parent");
  dataSet.Close();
  database.Close();
  ::close(toChild[1]);
  ::close(toParent[0]);
}

TEST(DataSetEditFailures, ARowOfATemporaryTableRefusesEditAndDelete) {
  ZIXEngineStartup();
  TZIXLocalSession temp;
  temp.FDatabaseName = ZIXTemporaryDatabaseName;
  temp.SetConnected(true);
  TZIXFieldDefs fields;
  TZIXFieldDef* field = fields.AddCreated();
  field->FName = "ID";
  field->SetFieldDefDataType(aftInteger, 0);
  TZIXIndexDefs indexes;
  TZIXConstraintDefs constraints;
  {
    TZIXLocalCursor maker;
    maker.FSession = &temp;
    maker.FTableName = "TMPT";
    maker.CreateTable(fields, indexes, constraints);
  }
  TTableDataSet dataSet("TMPT");
  dataSet.SetDatabaseName("TEMP");
  dataSet.Open();
  dataSet.Append();
  dataSet.FieldByName(u"ID")->SetAsInteger(7);
  dataSet.Post();
  EXPECT_EQ(EngineErrorCodeOf([&] { dataSet.Edit(); }), DBIERR_TEMPORARY_UPDATE);
  EXPECT_EQ(dataSet.State(), dsBrowse);
  EXPECT_EQ(EngineErrorCodeOf([&] { dataSet.Delete(); }), DBIERR_TEMPORARY_DELETE);
  EXPECT_EQ(dataSet.RecordCount(), 1);
  dataSet.Close();
  {
    TZIXLocalCursor dropper;
    dropper.FSession = &temp;
    dropper.FTableName = "TMPT";
    dropper.DeleteTable();
  }
  temp.SetConnected(false);
}

}  // namespace
