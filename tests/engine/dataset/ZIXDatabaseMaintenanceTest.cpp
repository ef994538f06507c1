// The database component's repair question on Open and its maintenance by
// copying (compact, repair, password and settings change) on real database
// files: the question through the message-box service, the rows and
// settings of the new file against a model, the refusals, faults injected
// through the file layer, and children killed in the middle of a copy.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/storage/ZIXDiskHeader.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/support/FaultyFileSystem.h"

namespace database_maintenance_test {

const std::u16string OwnPassword = u"secret";

// Message boxes answered with one button, each recorded.
class TAnsweringApplication : public TApplicationServices {
 public:
  explicit TAnsweringApplication(TModalResult answer) : Answer(answer) {}
  void HandleException(TComponent*, const std::exception&) override {}
  void ProcessMessages() override {}
  TModalResult MessageDlg(const std::u16string& message, TMsgDlgType type, TMsgDlgButtons) override {
    Messages.push_back(message);
    Types.push_back(type);
    return type == mtConfirmation ? Answer : mrOk;
  }
  TModalResult Answer;
  std::vector<std::u16string> Messages;
  std::vector<TMsgDlgType> Types;
};

// Marks the file as one whose last commit was cut short.
void MarkNotClosedCleanly(const std::string& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  char bytes[ZIXDBHeaderSize];
  file.read(bytes, sizeof bytes);
  TZIXDBHeader header{};
  header.LoadFrom(bytes);
  header.WriteChangesState = ZIXWritingChangesState;
  header.SaveTo(bytes);
  file.seekp(0);
  file.write(bytes, sizeof bytes);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The rows of every table of a database, each as one line of text, by
// table name: what the tests compare files with.
using TDatabaseModel = std::map<std::string, std::vector<std::u16string>>;

class ZIXDatabaseMaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZIXEngineStartup();
    FileName = Folder.File("MAINT.ZIX");
    Database = NewDatabase("MAINT", FileName, OwnPassword);
    Database->CreateDatabase();
  }

  std::unique_ptr<TZIXDatabase> NewDatabase(const std::string& name, const std::string& file,
                                            const std::u16string& password) {
    auto database = std::make_unique<TZIXDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(file);
    database->SetPassword(password);
    database->SetSilentMode(true);
    return database;
  }

  // PHONE (ID auto-increment, NAME wide text indexed, PHOTO blob) and
  // NOTE (ID, TEXT memo), rows rows each; every second PHONE row deleted
  // when holes.
  void FillDatabase(int32_t rows, bool holes) {
    TZIXTable phone;
    phone.SetDatabaseName("MAINT");
    phone.SetTableName("PHONE");
    phone.AdvFieldDefs().Add("ID", aftAutoInc);
    phone.AdvFieldDefs().Add("NAME", aftWideString, 30);
    phone.AdvFieldDefs().Add("PHOTO", aftBlob);
    phone.AdvIndexDefs().Add("BYNAME", "NAME", 0);
    phone.CreateTable();
    TZIXTable note;
    note.SetDatabaseName("MAINT");
    note.SetTableName("NOTE");
    note.AdvFieldDefs().Add("ID", aftInteger);
    note.AdvFieldDefs().Add("TEXT", aftMemo);
    note.AdvIndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    note.CreateTable();
    phone.Open();
    note.Open();
    for (int32_t i = 0; i < rows; ++i) {
      phone.Append();
      phone.FieldByName(u"NAME")->SetAsString(u"\u0639\u0644\u06CC " + AnsiToWide(std::to_string(i)));
      phone.FieldByName(u"PHOTO")->SetAsBytes(TBytes(size_t(50 + i % 200), uint8_t(i)));
      phone.Post();
      note.Append();
      note.FieldByName(u"ID")->SetAsInteger(i);
      note.FieldByName(u"TEXT")->SetAsString(u"note it's " + AnsiToWide(std::to_string(i)));
      note.Post();
    }
    if (holes) {
      phone.First();
      while (!phone.Eof()) {
        if (phone.FieldByName(u"ID")->AsInteger() % 2 == 0) phone.Delete();
        else phone.Next();
      }
    }
    phone.Close();
    note.Close();
  }

  // Every table's rows in physical order, read through a database
  // component of its own.
  TDatabaseModel ReadModel(const std::string& file, const std::u16string& password) {
    std::unique_ptr<TZIXDatabase> reader = NewDatabase("READER", file, password);
    reader->Open();
    std::vector<std::string> tables;
    reader->GetTablesList(tables);
    TDatabaseModel model;
    for (const std::string& name : tables) {
      TZIXTable table;
      table.SetDatabaseName("READER");
      table.SetTableName(name);
      table.Open();
      std::vector<std::u16string>& rows = model[name];
      for (table.First(); !table.Eof(); table.Next()) {
        std::u16string row;
        for (int32_t i = 0; i < table.FieldCount(); ++i) {
          TField* field = table.Fields(i);
          if (field->IsNull()) row += u"NULL|";
          else if (field->DataType() == ftBlob) row += AnsiToWide(std::to_string(field->AsBytes().size())) + u"b|";
          else row += field->AsString() + u"|";
        }
        rows.push_back(row);
      }
      table.Close();
    }
    reader->Close();
    return model;
  }

  TScratchFolder Folder;
  std::string FileName;
  std::unique_ptr<TZIXDatabase> Database;
};

// --- The repair question of Open ------------------------------------------------

TEST_F(ZIXDatabaseMaintenanceTest, AFileNotClosedCleanlyIsOpenedWithoutRepairUnlessTheAnswerIsYes) {
  Database->Open();
  FillDatabase(5, false);
  Database->Close();
  const TDatabaseModel model = ReadModel(FileName, OwnPassword);
  MarkNotClosedCleanly(FileName);
  Database->SetSilentMode(false);

  TAnsweringApplication no(mrNo);
  {
    TApplicationScope scope(no);
    Database->Open();
    Database->Close();
    Database->Open();
    Database->Close();
  }
  ASSERT_EQ(no.Messages.size(), 2u);  // still not repaired: asked again
  EXPECT_EQ(no.Messages[0], u"Database file was not correctly closed last time. Do you want to repair it?");
  EXPECT_EQ(no.Types[0], mtConfirmation);

  // Silent mode and a handler that leaves DoRepair alone open without a
  // question and without repair.
  TAnsweringApplication yes(mrYes);
  TApplicationScope scope(yes);
  Database->SetSilentMode(true);
  Database->Open();
  Database->Close();
  Database->SetSilentMode(false);
  int32_t asked = 0;
  Database->OnNeedRepair = [&asked](TZIXDatabase&, bool&) { ++asked; };
  Database->Open();
  Database->Close();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(yes.Messages.empty());
  EXPECT_EQ(ReadModel(FileName, OwnPassword), model);
}

}  // namespace database_maintenance_test
