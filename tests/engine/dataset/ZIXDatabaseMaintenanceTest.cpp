// The database component's repair question on Open and its maintenance by
// copying (compact, repair, password and settings change) on real database
// files: the question through the message-box service, the rows and
// settings of the new file against a model, the refusals, faults injected
// through the file layer, and children killed in the middle of a copy.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXDlgWait.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/file/ZIXDiskHeader.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXJournal.h"
#include "engine/storage/tables/ZIXPageAccount.h"
#include "engine/storage/tables/ZIXTableIntegrity.h"
#include "tests/engine/CrashPointsSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/dataset/DataSetTestSupport.h"
#include "tests/engine/dataset/WaitDialogRecorder.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/platform/os/PinnedEnvironment.h"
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

bool FileThere(const std::string& path) { return std::filesystem::exists(path); }

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The current row of a table as one line of text.
std::u16string RowText(TZIXTable& table) {
  std::u16string row;
  for (int32_t i = 0; i < table.FieldCount(); ++i) {
    TField* field = table.Fields(i);
    if (field->IsNull()) row += u"NULL|";
    else if (field->DataType() == ftBlob) row += AnsiToWide(std::to_string(field->AsBytes().size())) + u"b|";
    else row += field->AsString() + u"|";
  }
  return row;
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
  // NOTE (ID, TEXT memo, PAD), rows rows each; every second PHONE row deleted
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
    // Wide rows: a table of a few dozen rows spans several pages.
    note.AdvFieldDefs().Add("PAD", aftString, 200);
    note.AdvIndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    note.CreateTable();
    phone.Open();
    note.Open();
    // One commit for all, so that filling takes no sync per row.
    Database->StartTransaction();
    for (int32_t i = 0; i < rows; ++i) {
      phone.Append();
      phone.FieldByName(u"NAME")->SetAsString(u"\u0639\u0644\u06CC " + AnsiToWide(std::to_string(i)));
      phone.FieldByName(u"PHOTO")->SetAsBytes(TBytes(size_t(50 + i % 200), uint8_t(i)));
      phone.Post();
      note.Append();
      note.FieldByName(u"ID")->SetAsInteger(i);
      note.FieldByName(u"TEXT")->SetAsString(u"note it's " + AnsiToWide(std::to_string(i)));
      note.FieldByName(u"PAD")->SetAsString(std::u16string(150, u'x'));
      note.Post();
    }
    if (holes) {
      phone.First();
      while (!phone.Eof()) {
        if (phone.FieldByName(u"ID")->AsInteger() % 2 == 0) phone.Delete();
        else phone.Next();
      }
    }
    Database->Commit();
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
      for (table.First(); !table.Eof(); table.Next()) rows.push_back(RowText(table));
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

TEST_F(ZIXDatabaseMaintenanceTest, YesRepairsTheFileBeforeItOpens) {
  Database->Open();
  FillDatabase(5, false);
  Database->Close();
  const TDatabaseModel model = ReadModel(FileName, OwnPassword);
  MarkNotClosedCleanly(FileName);
  Database->SetSilentMode(false);
  TAnsweringApplication yes(mrYes);
  TApplicationScope scope(yes);
  Database->Open();
  EXPECT_TRUE(Database->Connected());
  Database->Close();
  Database->Open();  // the copy was closed cleanly: no second question
  Database->Close();
  EXPECT_EQ(yes.Messages.size(), 1u);
  EXPECT_EQ(ReadModel(FileName, OwnPassword), model);
  EXPECT_FALSE(FileThere(Folder.File("MAINT.ZIX.tmp")));
}

// --- Compacting ---------------------------------------------------------------------

// The names of a table's indexes and the ID the next appended row gets.
struct TTableShape {
  std::vector<std::string> Indexes;
  int64_t NextID = 0;
  bool operator==(const TTableShape&) const = default;
};

TTableShape ShapeOf(const std::string& databaseName) {
  TZIXTable phone;
  phone.SetDatabaseName(databaseName);
  phone.SetTableName("PHONE");
  phone.Open();
  TTableShape shape;
  for (int32_t i = 0; i < phone.AdvIndexDefs().GetCount(); ++i)
    shape.Indexes.push_back(phone.AdvIndexDefs().GetDef(i)->FName);
  phone.Append();
  phone.FieldByName(u"NAME")->SetAsString(u"next");
  phone.Post();
  phone.Last();
  shape.NextID = phone.FieldByName(u"ID")->AsLargeInt();
  phone.Delete();
  phone.Close();
  return shape;
}

TEST_F(ZIXDatabaseMaintenanceTest, CompactGivesASmallerFileWithTheSameRowsIndexesAndAutoIncrement) {
  // Two tables of 5,000 rows (1,000 under the sanitizers), half of the
  // first deleted; ZIX_COMPACT_ROWS sets the number.
  Database->Open();
  FillDatabase(RandomRunLength("ZIX_COMPACT_ROWS", 5000, 1000), true);
  Database->Close();
  const TDatabaseModel model = ReadModel(FileName, OwnPassword);
  const int64_t sizeBefore = int64_t(ReadFileBytes(FileName).size());
  int32_t before = 0, after = 0;
  std::vector<int32_t> progress;
  Database->BeforeCompact = [&before](TZIXDatabase&) { ++before; };
  Database->AfterCompact = [&after](TZIXDatabase&) { ++after; };
  Database->OnCompactProgress = [&progress](TZIXDatabase&, int32_t percent, bool&) { progress.push_back(percent); };
  // What an interrupted run left: a part of a copy and the journal of its
  // last commit, which must not be rolled back into the new copy.
  std::ofstream(Folder.File("MAINT.ZIX.tmp"), std::ios::binary) << std::string(5000, 'x');
  std::ofstream(Folder.File("MAINT.ZIX.tmp-journal"), std::ios::binary) << ReadFileBytes(FileName).substr(0, 9000);
  EXPECT_TRUE(Database->CompactDatabase());
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_LT(int64_t(ReadFileBytes(FileName).size()), sizeBefore);
  EXPECT_FALSE(FileThere(Folder.File("MAINT.ZIX.tmp")));
  EXPECT_FALSE(FileThere(Folder.File("MAINT.ZIX.tmp-journal")));
  EXPECT_EQ(ReadModel(FileName, OwnPassword), model);

  // Into another file: the original stays as it is.
  const std::string copy = Folder.File("COPY.ZIX");
  const std::string original = ReadFileBytes(FileName);
  EXPECT_TRUE(Database->CompactDatabase(copy));
  EXPECT_EQ(ReadFileBytes(FileName), original);
  EXPECT_EQ(ReadModel(copy, OwnPassword), model);
  std::unique_ptr<TZIXDatabase> copied = NewDatabase("COPIED", copy, OwnPassword);
  copied->Open();
  Database->Open();
  EXPECT_EQ(ShapeOf("COPIED"), ShapeOf("MAINT"));
  EXPECT_EQ(ShapeOf("MAINT").Indexes, (std::vector<std::string>{"BYNAME"}));
}

TEST_F(ZIXDatabaseMaintenanceTest, RefusalsLeaveTheFileAndCreateNothing) {
  Database->Open();
  FillDatabase(20, false);
  EXPECT_THROW(
      {
        try {
          Database->CompactDatabase();
        } catch (const EDatabaseError& error) {
          EXPECT_NE(std::string(error.what()).find("Cannot perform this operation on an open database"),
                    std::string::npos);
          throw;
        }
      },
      EDatabaseError);
  Database->Close();
  const std::string original = ReadFileBytes(FileName);

  TFaultyFileSystem faulty;
  faulty.FakeAvailableSpace(1000);
  {
    TFileSystemScope scope(faulty);
    EXPECT_EQ(DataSetNativeErrorOf([&] { Database->CompactDatabase(); }), ZIXErrNotEnoughFreeSpace);
    EXPECT_EQ(DataSetNativeErrorOf([&] { Database->CompactDatabase(Folder.File("NEW.ZIX")); }),
              ZIXErrNotEnoughFreeSpace);
    EXPECT_EQ(DataSetNativeErrorOf([&] { Database->ChangePassword(u"other"); }), ZIXErrNotEnoughFreeSpace);
  }
  EXPECT_FALSE(FileThere(Folder.File("MAINT.ZIX.tmp")));
  EXPECT_FALSE(FileThere(Folder.File("NEW.ZIX")));
  EXPECT_EQ(Database->Password(), OwnPassword);

  std::string log;
  int32_t opens = 0;
  EXPECT_EQ(DataSetNativeErrorOf([&] {
              Database->ChangeDatabaseSettings(log, false, OwnPassword, craRijndael_128, 4096, 8, 0);
            }),
            ZIXErrMaxConnections);
  (void)opens;
  EXPECT_FALSE(Database->Connected());
  EXPECT_EQ(ReadFileBytes(FileName), original);
}

// --- Password and settings ------------------------------------------------------------

TEST_F(ZIXDatabaseMaintenanceTest, ChangePasswordWorksForEveryCipherAndTheOldPasswordNoLongerOpens) {
  Database->Open();
  FillDatabase(10, false);
  Database->Close();
  const TDatabaseModel model = ReadModel(FileName, OwnPassword);
  std::u16string current = OwnPassword;
  for (TZIXCryptoAlgorithm algorithm : {craRijndael_128, craRijndael_256, craDES_Single, craDES_Triple, craBlowfish,
                                        craTwofish_128, craTwofish_256, craSquare}) {
    SCOPED_TRACE(int(algorithm));
    const std::u16string next = u"p" + AnsiToWide(std::to_string(int(algorithm))) + u"\u06CC";
    EXPECT_EQ(Database->ChangePassword(next, algorithm), "");
    EXPECT_EQ(Database->Password(), next);
    EXPECT_EQ(Database->CryptoAlgorithm(), algorithm);
    EXPECT_EQ(ReadModel(FileName, next), model);
    std::unique_ptr<TZIXDatabase> old = NewDatabase("OLD", FileName, current);
    EXPECT_EQ(DataSetNativeErrorOf([&] { old->Open(); }), ZIXErrWrongPassword);
    Database->Open();
    EXPECT_EQ(Database->CryptoAlgorithm(), algorithm);
    Database->Close();
    current = next;
  }
  EXPECT_FALSE(FileThere(Folder.File("MAINT.ZIX.tmp")));
}

TEST_F(ZIXDatabaseMaintenanceTest, AFailedPasswordChangeLeavesFileAndPassword) {
  Database->Open();
  FillDatabase(60, false);
  Database->Close();
  const std::string original = ReadFileBytes(FileName);
  for (int64_t budget : {int64_t(2000), int64_t(30000)}) {
    SCOPED_TRACE(budget);
    TFaultyFileSystem faulty;
    faulty.FailWritesAfter(budget);
    {
      TFileSystemScope scope(faulty);
      EXPECT_ANY_THROW(Database->ChangePassword(u"new"));
    }
    EXPECT_EQ(Database->Password(), OwnPassword);
    EXPECT_FALSE(FileThere(Folder.File("MAINT.ZIX.tmp")));
    EXPECT_FALSE(Database->Connected());
    EXPECT_EQ(ReadFileBytes(FileName), original);
  }
  EXPECT_EQ(Database->ChangePassword(u"new"), "");
  EXPECT_EQ(ReadModel(FileName, u"new").at("NOTE").size(), 60u);
}

TEST_F(ZIXDatabaseMaintenanceTest, ChangeDatabaseSettingsWritesPageSizeAndConnectionsIntoTheFile) {
  Database->Open();
  FillDatabase(30, false);
  Database->Close();
  const TDatabaseModel model = ReadModel(FileName, OwnPassword);
  std::string log = "old";
  EXPECT_TRUE(Database->ChangeDatabaseSettings(log, false, u"x", craBlowfish, 8192, 8, 50));
  EXPECT_EQ(log, "");
  EXPECT_EQ(Database->Password(), u"x");
  Database->Open();
  EXPECT_EQ(Database->PageSize(), 8192);
  EXPECT_EQ(Database->MaxConnections(), 50);
  EXPECT_EQ(Database->CryptoAlgorithm(), craBlowfish);
  Database->Close();
  EXPECT_EQ(ReadModel(FileName, u"x"), model);
}

// --- Other processes and crashes ---------------------------------------------------------

TEST_F(ZIXDatabaseMaintenanceTest, AnotherProcessHoldingTheFileMakesEveryOperationFail) {
  Database->Open();
  FillDatabase(10, false);
  Database->Close();
  const std::string original = ReadFileBytes(FileName);
  const std::string file = FileName;
  TChildProcess holder([file](TChildProcess& parent) {
    TZIXDatabase database;
    database.SetDatabaseName("HOLDER");
    database.SetDatabaseFileName(file);
    database.SetPassword(OwnPassword);
    database.SetExclusive(true);
    database.Open();
    parent.Send('H');
    parent.Receive();
  });
  ASSERT_EQ(holder.Receive(), 'H');
  std::string log;
  const std::vector<std::function<void()>> operations = {
      [&] { Database->CompactDatabase(); },
      [&] { Database->CompactDatabase(Folder.File("NEW.ZIX")); },
      [&] {
        if (!Database->RepairDatabase().empty()) throw std::runtime_error("repair failed");
      },
      [&] {
        if (!Database->ChangePassword(u"other").empty()) throw std::runtime_error("change failed");
      },
      [&] {
        if (!Database->ChangeDatabaseSettings(log, true, u"x", craRijndael_128, 8192, 8, 50))
          throw std::runtime_error("settings failed");
      },
  };
  for (size_t i = 0; i < operations.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_ANY_THROW(operations[i]());
    EXPECT_FALSE(FileThere(Folder.File("MAINT.ZIX.tmp")));
    EXPECT_FALSE(FileThere(Folder.File("NEW.ZIX")));
  }
  holder.Send('Q');
  EXPECT_EQ(holder.WaitForExit(), 0);
  EXPECT_EQ(ReadFileBytes(FileName), original);
  EXPECT_EQ(Database->Password(), OwnPassword);
}

// A process of the test on the database's file: its database component
// and the NOTE table, opened single-user as the programs open a file or
// multi-user as the shell does.
class TNoteProcess {
 public:
  TNoteProcess(const std::string& file, bool multiUser) {
    FDatabase.SetDatabaseName("OTHERPROCESS");
    FDatabase.SetDatabaseFileName(file);
    FDatabase.SetPassword(OwnPassword);
    FDatabase.SetSilentMode(true);
    FDatabase.SetMultiUser(multiUser);
    FDatabase.Open();
    Note.SetDatabaseName("OTHERPROCESS");
    Note.SetTableName("NOTE");
    Note.Open();
  }
  void AddNote(int32_t id) {
    Note.Append();
    Note.FieldByName(u"ID")->SetAsInteger(id);
    Note.FieldByName(u"TEXT")->SetAsString(u"from another process");
    Note.FieldByName(u"PAD")->SetAsString(u"p");
    Note.Post();
  }
  bool ReadOnly() const { return FDatabase.ReadOnly(); }

  TZIXTable Note;

 private:
  TZIXDatabase FDatabase;
};

bool HasNote(const TDatabaseModel& model, int32_t id) {
  auto notes = model.find("NOTE");
  if (notes == model.end()) return false;
  const std::u16string start = AnsiToWide(std::to_string(id)) + u"|";
  return std::any_of(notes->second.begin(), notes->second.end(),
                     [&](const std::u16string& row) { return row.rfind(start, 0) == 0; });
}

// Another process that has the database open, not exclusively (single-user
// as the programs open a file, or multi-user as the shell does): every
// copy that would replace the file, or copy it while it may change, fails
// saying that the file is in use, and changes nothing; and what that
// process commits afterwards is in the file.
TEST_F(ZIXDatabaseMaintenanceTest, AnotherProcessWithTheFileOpenKeepsEveryCopyOut) {
  Database->Open();
  FillDatabase(10, false);
  Database->Close();
  const std::string file = FileName;
  std::string log;
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"compact", [&] { Database->CompactDatabase(); }},
      {"compact into a new file", [&] { Database->CompactDatabase(Folder.File("NEW.ZIX")); }},
      {"repair", [&] { Database->RepairDatabase(); }},
      {"password change", [&] { Database->ChangePassword(u"other"); }},
      {"settings change",
       [&] { Database->ChangeDatabaseSettings(log, false, OwnPassword, craRijndael_128, 8192, 8, 50); }},
  };
  int32_t noteID = 1000;
  for (bool multiUser : {false, true}) {
    for (const auto& [name, operation] : operations) {
      SCOPED_TRACE(std::string(name) + (multiUser ? ", multi-user" : ", single-user"));
      const int32_t id = ++noteID;
      TChildProcess holder([file, multiUser, id](TChildProcess& parent) {
        TNoteProcess other(file, multiUser);
        parent.Send('H');
        parent.Receive();
        other.AddNote(id);
      });
      ASSERT_EQ(holder.Receive(), 'H');
      const std::string original = ReadFileBytes(FileName);
      try {
        operation();
        ADD_FAILURE() << "the copy ran";
      } catch (const EZIXException& error) {
        EXPECT_EQ(error.NativeError, ZIXDatabaseInUseError) << error.what();
        EXPECT_NE(std::string(error.what()).find("in use by another process"), std::string::npos) << error.what();
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
      }
      EXPECT_FALSE(FileThere(Folder.File("MAINT.ZIX.tmp")));
      EXPECT_FALSE(FileThere(Folder.File("NEW.ZIX")));
      EXPECT_TRUE(ReadFileBytes(FileName) == original) << "the file was changed";
      EXPECT_EQ(Database->Password(), OwnPassword);
      holder.Send('C');
      EXPECT_EQ(holder.WaitForExit(), 0);
      EXPECT_TRUE(HasNote(ReadModel(FileName, OwnPassword), id)) << "the other process's commit was lost";
      if (HasFailure()) return;
    }
  }
}

// A process that reads a database another one writes (single-user: it may
// only read) ends cleanly also when the writer died in a commit and left a
// journal that the reader may not roll back: its tables are still open when
// the engine shuts down at exit, and nothing throws out of a destructor.
TEST_F(ZIXDatabaseMaintenanceTest, AReaderEndsCleanlyBesideAJournalItMayNotRollBack) {
  Database->Open();
  FillDatabase(5, false);
  Database->Close();
  const std::string file = FileName;
  TChildProcess writer([file](TChildProcess& parent) {
    TFaultyFileSystem faulty;
    bool armed = false;
    // Dies at its first write of the file once the journal is there.
    faulty.SetStepHook([&](TFileStep step, const std::string& path, int64_t, int64_t) {
      if (armed && step == TFileStep::Write && path == file && FileThere(file + ZIXJournalSuffix))
        ::kill(::getpid(), SIGKILL);
    });
    TFileSystemScope scope(faulty);
    TNoteProcess other(file, false);
    parent.Send('O');
    parent.Receive();
    armed = true;
    other.AddNote(2000);
  });
  ASSERT_EQ(writer.Receive(), 'O');
  TChildProcess reader([file](TChildProcess& parent) {
    TNoteProcess other(file, false);
    other.Note.First();
    parent.Send(other.ReadOnly() ? 'R' : 'W');
    parent.Receive();
    // The engine's shutdown at exit meets the open table.
    std::exit(0);
  });
  ASSERT_EQ(reader.Receive(), 'R');
  writer.Send('C');
  EXPECT_EQ(writer.WaitForExit(), -1);
  ASSERT_TRUE(FileThere(FileName + ZIXJournalSuffix));
  reader.Send('X');
  EXPECT_EQ(reader.WaitForExit(), 0);
}

// The memory the engine takes for free while it lives: little enough that
// a copy of a few hundred rows writes its pages before its commit and
// sorts its index keys in runs through a temporary file.
constexpr int64_t LittleMemory = 256 * 1024;

// A copy that a kill test cuts short, on a database of Rows rows.
struct TCopyKillCase {
  const char* Name;
  bool ChangesPassword;
  bool LittleMemory;
  int32_t Rows;
};

const std::u16string KillCasePassword = u"n3w";

// Kills the copy at every crash point: the database is whole under its
// name each time, the old file or (once the copy replaced it) the new,
// and a copy run afterwards completes.
void ExpectAKillAnywhereLeavesAWholeDatabase(const TCopyKillCase& test, TZIXDatabase& database,
                                            const std::string& file, const TDatabaseModel& model,
                                            const std::function<TDatabaseModel(const std::u16string&)>& read) {
  const std::string pristine = ReadFileBytes(file);
  auto restorePristine = [&] {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << pristine;
  };
  auto copy = [test, file](const char* name) {
    TEngineMemoryLimit limit(test.LittleMemory ? LittleMemory : 0);
    TZIXDatabase copier;
    copier.SetDatabaseName(name);
    copier.SetDatabaseFileName(file);
    copier.SetPassword(OwnPassword);
    copier.SetSilentMode(true);
    if (!test.ChangesPassword) copier.CompactDatabase();
    else if (!copier.ChangePassword(KillCasePassword).empty()) std::abort();
  };
  if (test.LittleMemory) {
    // The copy sorts keys through its temporary file: without one it fails.
    TFaultyFileSystem faulty;
    faulty.FailTemporaryFileNames(ENOSPC);
    TFileSystemScope scope(faulty);
    EXPECT_ANY_THROW(copy("WITHOUT"));
  }
  EXPECT_EQ(read(OwnPassword), model);
  // The write calls of a whole copy, counted in a child.
  const int64_t total = WriteCallsOf([&copy] { copy("COUNTER"); });
  ASSERT_GT(total, 10);
  restorePristine();
  const std::vector<TCrashPoint> points = CrashPointsOf(total);
  ::testing::Test::RecordProperty(std::string(test.Name) + " crash points", int(points.size()));
  for (const TCrashPoint& point : points) {
    SCOPED_TRACE(::testing::Message() << "write " << point.Write << (point.Torn ? " torn" : "")
                                      << (point.LosesUnsynced ? " losing unsynced writes" : ""));
    TChildProcess victim([&copy, point](TChildProcess&) {
      TFaultyFileSystem faulty;
      faulty.CrashAtWrite(point.Write, point.Torn);
      faulty.LoseUnsyncedWrites(point.LosesUnsynced, point.Seed);
      TFileSystemScope scope(faulty);
      copy("VICTIM");
    });
    EXPECT_EQ(victim.WaitForExit(), -1);  // killed, not finished
    // The copy is built without a journal: a kill leaves at most the copy.
    EXPECT_FALSE(FileThere(file + ".tmp" + ZIXJournalSuffix));
    const bool newPassword = test.ChangesPassword && DataSetNativeErrorOf([&] { read(OwnPassword); }) != 0;
    EXPECT_EQ(read(newPassword ? KillCasePassword : OwnPassword), model);
    // Reading opens the database for writing, which takes away what the
    // killed copy left.
    EXPECT_FALSE(FileThere(file + ".tmp"));
    // A kill after the rename (a step past the writes) leaves the new file.
    if (newPassword) restorePristine();
    if (::testing::Test::HasFailure()) return;
  }
  TEngineMemoryLimit limit(test.LittleMemory ? LittleMemory : 0);
  if (test.ChangesPassword) {
    EXPECT_EQ(database.ChangePassword(KillCasePassword), "");
    EXPECT_EQ(read(KillCasePassword), model);
  } else {
    EXPECT_TRUE(database.CompactDatabase());
    EXPECT_EQ(read(OwnPassword), model);
  }
  EXPECT_FALSE(FileThere(file + ".tmp"));
}

TEST_F(ZIXDatabaseMaintenanceTest, AKillAnywhereInACompactLeavesTheDatabaseWhole) {
  Database->Open();
  FillDatabase(30, true);
  Database->Close();
  const TDatabaseModel model = ReadModel(FileName, OwnPassword);
  ExpectAKillAnywhereLeavesAWholeDatabase({"compact", false, false, 30}, *Database, FileName, model,
                                          [&](const std::u16string& password) {
                                            return ReadModel(FileName, password);
                                          });
}

// A password change replaces the file at its end as a compact does; in
// little memory either writes its pages before its commits and sorts its
// keys through runs, which a kill may cut short too.
TEST_F(ZIXDatabaseMaintenanceTest, AKillAnywhereInAPasswordChangeOrACopyInLittleMemoryLeavesAWholeDatabase) {
  for (const TCopyKillCase& test : {TCopyKillCase{"password change", true, false, 30},
                                    TCopyKillCase{"compact in little memory", false, true, 600},
                                    TCopyKillCase{"password change in little memory", true, true, 600}}) {
    SCOPED_TRACE(test.Name);
    Database.reset();
    std::filesystem::remove(FileName);
    Database = NewDatabase("MAINT", FileName, OwnPassword);
    Database->CreateDatabase();
    Database->Open();
    FillDatabase(test.Rows, true);
    Database->Close();
    const TDatabaseModel model = ReadModel(FileName, OwnPassword);
    ExpectAKillAnywhereLeavesAWholeDatabase(test, *Database, FileName, model, [&](const std::u16string& password) {
      return ReadModel(FileName, password);
    });
  }
}

// Whether a database file's header says a commit was being written.
bool HeaderSaysUnfinished(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char bytes[ZIXDBHeaderSize] = {};
  file.read(bytes, sizeof bytes);
  TZIXDBHeader header{};
  header.LoadFrom(bytes);
  return header.WriteChangesState != ZIXConsistentWriteState;
}

// A compact into a file of its own writes the new file without a journal:
// killed anywhere, it leaves the database whole and a new file that is
// absent, says it is unfinished, or holds every row (the kill came after
// its completion) or no table yet (before the copy began); a failed write
// leaves no new file. Done, the new file says it is whole and has no
// journal beside it.
TEST_F(ZIXDatabaseMaintenanceTest, ACompactIntoANewFileCutShortLeavesItUnfinishedOrGone) {
  Database->Open();
  FillDatabase(30, true);
  Database->Close();
  const TDatabaseModel model = ReadModel(FileName, OwnPassword);
  const std::string original = ReadFileBytes(FileName);
  const std::string file = FileName;
  const std::string copy = Folder.File("NEW.ZIX");
  auto compactInto = [file, copy](const char* name) {
    TZIXDatabase database;
    database.SetDatabaseName(name);
    database.SetDatabaseFileName(file);
    database.SetPassword(OwnPassword);
    database.SetSilentMode(true);
    database.CompactDatabase(copy);
  };
  const int64_t total = WriteCallsOf([&compactInto] { compactInto("COUNTER"); });
  ASSERT_GT(total, 10);
  ASSERT_TRUE(FileThere(copy));
  EXPECT_FALSE(HeaderSaysUnfinished(copy));
  EXPECT_EQ(ReadModel(copy, OwnPassword), model);
  std::filesystem::remove(copy);
  int32_t unfinished = 0;
  for (int32_t point = 1; point <= 10; ++point) {
    const int64_t crashAt = std::max<int64_t>(1, total * point / 10);
    SCOPED_TRACE(crashAt);
    TChildProcess victim([&compactInto, crashAt](TChildProcess&) {
      TFaultyFileSystem faulty;
      faulty.CrashAtWrite(crashAt, crashAt % 2 == 0);
      TFileSystemScope scope(faulty);
      compactInto("VICTIM");
    });
    EXPECT_EQ(victim.WaitForExit(), -1);  // killed, not finished
    EXPECT_EQ(ReadFileBytes(FileName), original);
    if (FileThere(copy) && HeaderSaysUnfinished(copy)) {
      ++unfinished;
    } else if (FileThere(copy)) {
      // Cut short while the empty file was made (which its own journal
      // covers), or after the copy was complete.
      TDatabaseModel left;
      bool readable = true;
      try {
        left = ReadModel(copy, OwnPassword);
      } catch (const std::exception&) {
        readable = false;
      }
      EXPECT_TRUE(!readable || left.empty() || left == model);
    }
    std::filesystem::remove(copy);
    std::filesystem::remove(copy + "-journal");
  }
  // Most of the writes are the copy's own.
  EXPECT_GE(unfinished, 5);
  for (int64_t budget : {int64_t(5000), int64_t(40000)}) {
    SCOPED_TRACE(budget);
    TFaultyFileSystem faulty;
    faulty.FailWritesAfter(budget);
    {
      TFileSystemScope scope(faulty);
      EXPECT_ANY_THROW(Database->CompactDatabase(copy));
    }
    EXPECT_FALSE(FileThere(copy));
    EXPECT_EQ(ReadFileBytes(FileName), original);
  }
  EXPECT_TRUE(Database->CompactDatabase(copy));
  EXPECT_FALSE(HeaderSaysUnfinished(copy));
  EXPECT_FALSE(FileThere(copy + "-journal"));
  EXPECT_EQ(ReadModel(copy, OwnPassword), model);
}

// --- Repair ----------------------------------------------------------------------------

TEST_F(ZIXDatabaseMaintenanceTest, RepairSavesWhatItCanAndLogsEveryRecordLeftBehind) {
  Database->Open();
  FillDatabase(80, false);
  // The page of a NOTE row in the middle, and the rows it holds by number.
  std::vector<int32_t> pageOfRow;
  {
    TZIXTable note;
    note.SetDatabaseName("MAINT");
    note.SetTableName("NOTE");
    note.Open();
    for (note.First(); !note.Eof(); note.Next()) {
      int32_t pageNo = 0;
      std::memcpy(&pageNo, note.GetBookmark().data(), 4);
      pageOfRow.push_back(pageNo);
    }
    note.Close();
  }
  Database->Close();
  TDatabaseModel model = ReadModel(FileName, OwnPassword);
  const int32_t damagedPage = pageOfRow[pageOfRow.size() / 2];
  ASSERT_NE(damagedPage, pageOfRow.front());
  std::string lost;
  std::vector<std::u16string> kept;
  for (size_t i = 0; i < pageOfRow.size(); ++i) {
    if (pageOfRow[i] != damagedPage) kept.push_back(model["NOTE"][i]);
    else lost += "Record #" + std::to_string(i + 1) + " corrupted and skipped.";
  }
  model["NOTE"] = kept;
  {
    std::fstream file(FileName, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(GetPageOffset(ZIXStandardOffsetToFirstPage, ZIXDefaultPageSize, damagedPage) + 200);
    const char byte = char(file.get() ^ 0xFF);
    file.seekp(GetPageOffset(ZIXStandardOffsetToFirstPage, ZIXDefaultPageSize, damagedPage) + 200);
    file.put(byte);
  }
  const std::string log = Database->RepairDatabase();
  EXPECT_NE(log.find("Problem occured while copying table 'NOTE'"), std::string::npos) << log;
  std::string logRecords = log;
  std::erase(logRecords, '\r');
  std::erase(logRecords, '\n');
  EXPECT_NE(logRecords.find(lost), std::string::npos) << log;
  EXPECT_EQ(log.find("'PHONE'"), std::string::npos) << log;
  EXPECT_EQ(ReadModel(FileName, OwnPassword), model);
  EXPECT_FALSE(FileThere(Folder.File("MAINT.ZIX.tmp")));
}

// --- The wait dialog ---------------------------------------------------------------------

TEST_F(ZIXDatabaseMaintenanceTest, WithoutHandlersTheWaitDialogShowsProgressAndItsAbortStopsTheCopy) {
  Database->Open();
  FillDatabase(20, false);
  Database->Close();
  const TDatabaseModel model = ReadModel(FileName, OwnPassword);
  Database->SetSilentMode(false);
  {
    TRecordingWaitFactory factory;
    TWaitDialogScope scope(factory);
    EXPECT_TRUE(Database->CompactDatabase());
    EXPECT_EQ(factory.Created, 1);
    EXPECT_NE(std::find(factory.Record.Texts.begin(), factory.Record.Texts.end(), u"Compacting Database..."),
              factory.Record.Texts.end());
    ASSERT_FALSE(factory.Record.Positions.empty());
    EXPECT_EQ(factory.Record.Positions.back(), 100);
    EXPECT_GE(factory.Record.Closed, 1);
  }
  const std::string compacted = ReadFileBytes(FileName);
  {
    TRecordingWaitFactory factory;
    factory.Record.AbortAt = 1;
    TWaitDialogScope scope(factory);
    EXPECT_EQ(DataSetNativeErrorOf([&] { Database->CompactDatabase(); }), ZIXErrOperationFailed);
    EXPECT_NE(Database->ChangePassword(u"new").find("Terminated by User."), std::string::npos);
    EXPECT_EQ(Database->Password(), OwnPassword);
    EXPECT_NE(std::find(factory.Record.Texts.begin(), factory.Record.Texts.end(), u"Changing Database Password..."),
              factory.Record.Texts.end());
  }
  EXPECT_EQ(ReadFileBytes(FileName), compacted);
  EXPECT_FALSE(FileThere(Folder.File("MAINT.ZIX.tmp")));
  EXPECT_EQ(ReadModel(FileName, OwnPassword), model);
}

TEST_F(ZIXDatabaseMaintenanceTest, AnotherComponentOfThisProcessHoldingTheFileMakesTheCopyFail) {
  Database->Open();
  FillDatabase(5, false);
  Database->Close();
  const std::string original = ReadFileBytes(FileName);
  std::unique_ptr<TZIXDatabase> other = NewDatabase("OTHER", FileName, OwnPassword);
  other->Open();
  EXPECT_ANY_THROW(Database->CompactDatabase());
  EXPECT_FALSE(FileThere(Folder.File("MAINT.ZIX.tmp")));
  other->Close();
  EXPECT_TRUE(ReadFileBytes(FileName) == original);
}

// The integrity check of an open database component's file: every page
// named by exactly one structure or a map page, none leaked.
std::string IntegrityOf(TZIXDatabase& database) {
  auto* session = dynamic_cast<TZIXLocalSession*>(database.Handle());
  auto* data = session == nullptr ? nullptr : dynamic_cast<TZIXDiskDatabaseData*>(session->DatabaseData());
  if (data == nullptr) return "not a file";
  const TZIXIntegrityReport report = CheckDatabaseIntegrity(*data, session->FSessionID);
  return report.IsClean() ? std::string("clean") : report.Text();
}

// Compact and password change, on an encrypted file and a plain one with
// three tables (indexes, BLOBs, memos, long memos compressed and not,
// holes): the new file holds the same rows and its pages are sound.
TEST_F(ZIXDatabaseMaintenanceTest, CompactAndPasswordChangeGiveSoundFilesWithTheSameRows) {
  for (const std::u16string& password : {OwnPassword, std::u16string()}) {
    Database.reset();
    Database = NewDatabase("MAINT", FileName, password);
    Database->CreateDatabase();
    Database->Open();
    FillDatabase(RandomRunLength("ZIX_COMPACT_ROWS", 1500, 400), true);
    TZIXTable memo;
    memo.SetDatabaseName("MAINT");
    memo.SetTableName("MEMO");
    memo.AdvFieldDefs().Add("ID", aftInteger);
    memo.AdvFieldDefs().Add("PLAIN", aftWideMemo);
    memo.AdvFieldDefs().Add("PACKED", aftWideMemo, 0, false, TCompressionAlgorithm::caZLIB, 6);
    memo.AdvIndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    memo.CreateTable();
    memo.Open();
    for (int32_t i = 0; i < 60; ++i) {
      memo.Append();
      memo.FieldByName(u"ID")->SetAsInteger(i);
      const std::u16string text = std::u16string(size_t(i * 300), u'\u06A9') + AnsiToWide(std::to_string(i));
      memo.FieldByName(u"PLAIN")->SetAsString(text);
      memo.FieldByName(u"PACKED")->SetAsString(text);
      memo.Post();
    }
    memo.First();
    while (!memo.Eof()) {
      if (memo.FieldByName(u"ID")->AsInteger() % 3 == 0) memo.Delete();
      else memo.Next();
    }
    memo.Close();
    EXPECT_EQ(IntegrityOf(*Database), "clean");
    Database->Close();
    const TDatabaseModel model = ReadModel(FileName, password);
    ASSERT_EQ(model.size(), 3u);

    EXPECT_TRUE(Database->CompactDatabase());
    EXPECT_EQ(ReadModel(FileName, password), model);
    Database->Open();
    EXPECT_EQ(IntegrityOf(*Database), "clean");
    Database->Close();

    const std::u16string newPassword = password.empty() ? u"fresh" : std::u16string();
    EXPECT_EQ(Database->ChangePassword(newPassword), "");
    EXPECT_EQ(ReadModel(FileName, newPassword), model);
    Database->Open();
    EXPECT_EQ(IntegrityOf(*Database), "clean");
    Database->Close();
  }
}

// A table whose indexes hold many equal keys: a group with NULLs, names
// in mixed letter case and Persian letters under a case-insensitive
// index cut to three characters (a cut prefix ties), a descending index
// over both, and wide texts whose index takes few entries a page, so that
// its tree has levels of nodes below the root.
void AddTiesTable(TZIXDatabase& database, int32_t rows) {
  TZIXTable ties;
  ties.SetDatabaseName("MAINT");
  ties.SetTableName("TIES");
  ties.AdvFieldDefs().Add("ID", aftAutoInc);
  ties.AdvFieldDefs().Add("GRP", aftInteger);
  ties.AdvFieldDefs().Add("NAME", aftWideString, 20);
  ties.AdvFieldDefs().Add("NOTE", aftWideMemo);
  ties.AdvFieldDefs().Add("WIDE", aftWideString, 250);
  ties.AdvIndexDefs().Add("BYGRP", "GRP", 0);
  ties.AdvIndexDefs().Add("BYWIDE", "WIDE", 0, false, "", "", "250");
  ties.AdvIndexDefs().Add("BYNAME", "NAME", ixCaseInsensitive, false, "", "NAME", "3");
  ties.AdvIndexDefs().Add("BYGRPNAME", "GRP;NAME", ixDescending);
  ties.CreateTable();
  ties.Open();
  database.StartTransaction();
  const std::u16string names[] = {u"Ali", u"ALI", u"alireza", u"\u0639\u0644\u06CC", u"\u0639\u0644\u06CC\u0631\u0636\u0627", u"Bob"};
  for (int32_t i = 0; i < rows; ++i) {
    ties.Append();
    if (i % 11 != 0) ties.FieldByName(u"GRP")->SetAsInteger(i % 7);
    ties.FieldByName(u"NAME")->SetAsString(names[size_t(i) % std::size(names)] + AnsiToWide(std::to_string(i % 5)));
    if (i % 4 == 0) ties.FieldByName(u"NOTE")->SetAsString(u"memo " + AnsiToWide(std::to_string(i)));
    if (i % 13 != 0)
      ties.FieldByName(u"WIDE")->SetAsString(std::u16string(size_t(100 + i % 50), u'\u0645') +
                                             AnsiToWide(std::to_string(i % 300)));
    ties.Post();
  }
  database.Commit();
  ties.Close();
}

// Every table's rows read through each of its indexes in turn (and in
// physical order), each row with the index it was read through.
TDatabaseModel ReadModelThroughIndexes(const std::function<std::unique_ptr<TZIXDatabase>()>& open) {
  std::unique_ptr<TZIXDatabase> reader = open();
  std::vector<std::string> tables;
  reader->GetTablesList(tables);
  TDatabaseModel model;
  for (const std::string& name : tables) {
    std::vector<std::string> indexes{""};
    {
      TZIXTable table;
      table.SetDatabaseName(reader->DatabaseName());
      table.SetTableName(name);
      table.Open();
      for (int32_t i = 0; i < table.AdvIndexDefs().GetCount(); ++i)
        indexes.push_back(table.AdvIndexDefs().GetDef(i)->FName);
      table.Close();
    }
    for (const std::string& index : indexes) {
      TZIXTable table;
      table.SetDatabaseName(reader->DatabaseName());
      table.SetTableName(name);
      table.SetIndexName(index);
      table.Open();
      std::vector<std::u16string>& rows = model[name + "/" + index];
      for (table.First(); !table.Eof(); table.Next()) rows.push_back(RowText(table));
      table.Close();
    }
  }
  reader->Close();
  return model;
}

// The same changes made to a database: rows added to every table with an
// auto-increment key and a third of each table's rows deleted.
void ChangeRows(TZIXDatabase& database) {
  database.StartTransaction();
  for (const char* name : {"PHONE", "TIES"}) {
    TZIXTable table;
    table.SetDatabaseName(database.DatabaseName());
    table.SetTableName(name);
    table.Open();
    for (int32_t i = 0; i < 300; ++i) {
      table.Append();
      table.FieldByName(u"NAME")->SetAsString(u"ali" + AnsiToWide(std::to_string(i % 9)));
      table.Post();
    }
    int32_t n = 0;
    table.First();
    while (!table.Eof()) {
      if (n++ % 3 == 0) table.Delete();
      else table.Next();
    }
    table.Close();
  }
  database.Commit();
}

// Opens the database file under a component of its own each time it is
// called.
std::function<std::unique_ptr<TZIXDatabase>()> Opener(const std::string& name, const std::string& file) {
  return [name, file] {
    auto database = std::make_unique<TZIXDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(file);
    database->SetPassword(OwnPassword);
    database->SetSilentMode(true);
    database->Open();
    return database;
  };
}

// Two copies of one database: the first is sound before and after the
// same changes to both, and both then hold the same rows in every
// index's order.
void ExpectTheSameAfterTheSameChanges(const std::string& first, const std::string& second) {
  std::unique_ptr<TZIXDatabase> database = Opener("FIRST", first)();
  EXPECT_EQ(IntegrityOf(*database), "clean");
  ChangeRows(*database);
  EXPECT_EQ(IntegrityOf(*database), "clean");
  database->Close();
  database = Opener("SECOND", second)();
  ChangeRows(*database);
  database->Close();
  EXPECT_TRUE(ReadModelThroughIndexes(Opener("FIRST2", first)) == ReadModelThroughIndexes(Opener("SECOND2", second)));
}

// A maintenance copy stores each record as it is and its index entries
// at once; a repair copies record by record through two datasets. Both
// copies of one file must hold the same rows in every index's order, be
// sound, and take the same changes afterwards to the same result.
TEST_F(ZIXDatabaseMaintenanceTest, ACompactHoldsTheRowsAndIndexEntriesOfACopyRecordByRecord) {
  Database->Open();
  FillDatabase(RandomRunLength("ZIX_COMPACT_ROWS", 1200, 300), true);
  AddTiesTable(*Database, RandomRunLength("ZIX_COMPACT_ROWS", 1200, 300));
  Database->Close();
  const std::string compacted = Folder.File("COMPACTED.ZIX");
  const std::string repaired = Folder.File("REPAIRED.ZIX");
  const TDatabaseModel source = ReadModelThroughIndexes(Opener("SOURCE", FileName));
  ASSERT_EQ(source.size(), 9u);
  EXPECT_TRUE(Database->CompactDatabase(compacted));
  std::string log;
  EXPECT_TRUE(Database->RepairDatabase(repaired, log)) << log;
  EXPECT_EQ(log, "");
  const TDatabaseModel byImages = ReadModelThroughIndexes(Opener("IMAGES", compacted));
  EXPECT_EQ(byImages, ReadModelThroughIndexes(Opener("RECORDS", repaired)));
  EXPECT_EQ(byImages, source);
  ExpectTheSameAfterTheSameChanges(compacted, repaired);
}

// The pages of one structure of an open database component's file.
TZIXPageAccountLine PageLineOf(TZIXDatabase& database, const std::string& structure) {
  auto* session = dynamic_cast<TZIXLocalSession*>(database.Handle());
  auto* data = session == nullptr ? nullptr : dynamic_cast<TZIXDiskDatabaseData*>(session->DatabaseData());
  if (data == nullptr) return {};
  return AccountDatabasePages(*data, session->FSessionID).Line(structure);
}

// A compact fills a table's shared BLOB pages the way a copy record by
// record fills them, every value where the other copy puts it, so both
// take the same pages with the same bytes and stay sound: values of mixed
// sizes (most share a page, some no longer fit the page filled last and
// go onto an earlier page with room or a new one, some are NULL or too
// large to share), and on large pages values so small that a page holds
// more of them than the IDs below the one a page never gives (255).
struct TSharedBlobCase {
  const char* Name;
  int32_t PageSize;  // 0: the default
  int32_t Rows;
  // The row's NOTE (none: NULL) and OTHER (none: NULL) from its ID and
  // a random source.
  std::function<std::optional<std::u16string>(int32_t, const std::function<uint32_t(uint32_t)>&)> Note;
  std::function<std::optional<std::u16string>(int32_t, const std::function<uint32_t(uint32_t)>&)> Other;
};

TEST_F(ZIXDatabaseMaintenanceTest, ACompactFillsTheSharedBlobPagesAsACopyRecordByRecord) {
  using TNext = std::function<uint32_t(uint32_t)>;
  const std::vector<TSharedBlobCase> cases = {
      {"mixed sizes", 0, RandomRunLength("ZIX_COMPACT_ROWS", 400, 150),
       [](int32_t id, const TNext& next) -> std::optional<std::u16string> {
         const uint32_t kind = next(20);
         // Short notes mostly; now and then one of half a page or of several.
         const size_t length = kind == 0 ? 1500 + next(600) : kind == 1 ? 6000 : 5 + next(kind < 5 ? 400 : 60);
         if (kind == 2) return std::nullopt;
         return std::u16string(length, char16_t(u'\u0627' + id % 20));
       },
       [](int32_t, const TNext& next) -> std::optional<std::u16string> {
         if (next(3) != 0) return std::nullopt;
         return std::u16string(5 + next(300), u'n');
       }},
      {"hundreds to a page", 16384, 1500,
       [](int32_t id, const TNext&) -> std::optional<std::u16string> { return AnsiToWide(std::to_string(id)); },
       [](int32_t id, const TNext&) -> std::optional<std::u16string> {
         if (id % 7 == 0) return std::nullopt;
         return std::u16string(1 + id % 3, u'o');
       }},
      // Values of a page's size less or more than what a shared page takes
      // (the copy carries a small one as its stored bytes, a large one
      // through its cache), beside empty ones and ones of a few bytes.
      {"around the shared page's room", 4096, 240,
       [](int32_t id, const TNext& next) -> std::optional<std::u16string> {
         if (id % 13 == 0) return std::u16string();
         std::u16string note(size_t(1960 + id % 100), u' ');
         for (char16_t& character : note) character = char16_t(u'\u0600' + next(256));
         return note;
       },
       [](int32_t id, const TNext& next) -> std::optional<std::u16string> {
         if (id % 5 == 0) return std::u16string(1, u'o');
         return std::u16string(size_t(1990 + next(120)), char16_t(u'a' + id % 26));
       }},
  };
  for (const TSharedBlobCase& test : cases) {
    SCOPED_TRACE(test.Name);
    const std::string source = Folder.File(std::string(test.Name) + ".ZIX");
    std::unique_ptr<TZIXDatabase> database = NewDatabase("SHARED", source, OwnPassword);
    if (test.PageSize > 0) database->SetPageSize(test.PageSize);
    database->CreateDatabase();
    database->Open();
    TZIXTable notes;
    notes.SetDatabaseName("SHARED");
    notes.SetTableName("NOTES");
    notes.AdvFieldDefs().Add("ID", aftInteger);
    notes.AdvFieldDefs().Add("NOTE", aftWideMemo);
    notes.AdvFieldDefs().Add("OTHER", aftMemo);
    notes.AdvIndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    notes.CreateTable();
    notes.Open();
    uint32_t random = 2024;
    const TNext next = [&random](uint32_t below) {
      random = random * 1103515245u + 12345u;
      return (random >> 8) % below;
    };
    for (int32_t id = 0; id < test.Rows; ++id) {
      notes.Append();
      notes.FieldByName(u"ID")->SetAsInteger(id);
      if (const auto note = test.Note(id, next)) notes.FieldByName(u"NOTE")->SetAsString(*note);
      if (const auto other = test.Other(id, next)) notes.FieldByName(u"OTHER")->SetAsString(*other);
      notes.Post();
    }
    notes.Close();
    database->Close();
    const std::string compacted = Folder.File(std::string(test.Name) + "-COMPACTED.ZIX");
    const std::string repaired = Folder.File(std::string(test.Name) + "-REPAIRED.ZIX");
    EXPECT_TRUE(database->CompactDatabase(compacted));
    std::string log;
    EXPECT_TRUE(database->RepairDatabase(repaired, log)) << log;
    EXPECT_EQ(log, "");
    const std::string blobPages = "table NOTES shared BLOB pages";
    std::unique_ptr<TZIXDatabase> byImages = Opener("IMAGES", compacted)();
    std::unique_ptr<TZIXDatabase> byRecords = Opener("RECORDS", repaired)();
    const TZIXPageAccountLine images = PageLineOf(*byImages, blobPages);
    const TZIXPageAccountLine records = PageLineOf(*byRecords, blobPages);
    EXPECT_GT(images.Pages, 2);
    EXPECT_EQ(images.Pages, records.Pages);
    EXPECT_EQ(images.UsedBytes, records.UsedBytes);
    EXPECT_EQ(IntegrityOf(*byImages), "clean");
    EXPECT_EQ(IntegrityOf(*byRecords), "clean");
    byImages->Close();
    byRecords->Close();
    const TDatabaseModel copied = ReadModelThroughIndexes(Opener("IMAGES2", compacted));
    EXPECT_EQ(copied, ReadModelThroughIndexes(Opener("RECORDS2", repaired)));
    EXPECT_EQ(copied, ReadModelThroughIndexes(Opener("SOURCE", source)));
  }
}

// In little memory a copy writes its pages before its commit and sorts
// its index keys through a temporary file: with no temporary file to be
// had it fails and leaves the database as it was; with one, the copy
// holds every table's rows in every index's order, is sound, and takes
// changes afterwards as a copy made in plenty of memory does.
TEST_F(ZIXDatabaseMaintenanceTest, ACopyInLittleMemoryHoldsTheRowsAndIndexEntriesOfTheDatabase) {
  Database->Open();
  FillDatabase(RandomRunLength("ZIX_COMPACT_ROWS", 1200, 300), true);
  AddTiesTable(*Database, RandomRunLength("ZIX_COMPACT_ROWS", 1200, 300));
  Database->Close();
  const std::string little = Folder.File("LITTLE.ZIX");
  const std::string plenty = Folder.File("PLENTY.ZIX");
  const TDatabaseModel source = ReadModelThroughIndexes(Opener("SOURCE", FileName));
  const std::string original = ReadFileBytes(FileName);
  EXPECT_TRUE(Database->CompactDatabase(plenty));
  {
    TEngineMemoryLimit limit(LittleMemory);
    {
      TFaultyFileSystem faulty;
      faulty.FailTemporaryFileNames(ENOSPC);
      TFileSystemScope scope(faulty);
      EXPECT_ANY_THROW(Database->CompactDatabase());
      EXPECT_ANY_THROW(Database->CompactDatabase(little));
    }
    EXPECT_EQ(ReadFileBytes(FileName), original);
    EXPECT_FALSE(FileThere(little));
    EXPECT_FALSE(FileThere(FileName + ".tmp"));
    EXPECT_TRUE(Database->CompactDatabase(little));
  }
  EXPECT_TRUE(ReadModelThroughIndexes(Opener("LITTLE", little)) == source);
  ExpectTheSameAfterTheSameChanges(little, plenty);
}

// A write that fails while a copy in little memory writes its pages early
// (a record page of the copy then held between the records of a run, the
// BLOB pages written around it) leaves the database as it was, no copy
// behind, and the next compact whole.
TEST_F(ZIXDatabaseMaintenanceTest, AWriteFailingInsideACopyInLittleMemoryLeavesTheDatabaseAsItWas) {
  Database->Open();
  FillDatabase(RandomRunLength("ZIX_COMPACT_ROWS", 600, 300), true);
  Database->Close();
  const TDatabaseModel model = ReadModel(FileName, OwnPassword);
  const std::string original = ReadFileBytes(FileName);
  TEngineMemoryLimit limit(LittleMemory);
  // The count's compact replaces the file: it works on a copy of it.
  const std::string counted = Folder.File("COUNTED.ZIX");
  std::filesystem::copy_file(FileName, counted);
  const int64_t total = WriteCallsOf([counted] {
    TZIXDatabase database;
    database.SetDatabaseName("COUNTER");
    database.SetDatabaseFileName(counted);
    database.SetPassword(OwnPassword);
    database.SetSilentMode(true);
    database.CompactDatabase();
  });
  ASSERT_GT(total, 20);
  for (int32_t point = 1; point <= 6; ++point) {
    const int64_t failAt = std::max<int64_t>(1, total * point / 8);
    SCOPED_TRACE(failAt);
    TFaultyFileSystem faulty;
    faulty.FailWriteCalls(failAt, 1000);
    {
      TFileSystemScope scope(faulty);
      EXPECT_ANY_THROW(Database->CompactDatabase());
    }
    EXPECT_FALSE(Database->Connected());
    EXPECT_FALSE(FileThere(FileName + ".tmp"));
    EXPECT_EQ(ReadFileBytes(FileName), original);
  }
  EXPECT_TRUE(Database->CompactDatabase());
  EXPECT_EQ(ReadModel(FileName, OwnPassword), model);
}

// A compact keeps what it copies in the memory the engine takes, not in
// the memory of the table: in little memory, the engine's buffers at any
// report of its progress hold a small part of a table of many megabytes
// (holding the table's pages until its commit held them all).
TEST_F(ZIXDatabaseMaintenanceTest, ACompactInLittleMemoryHoldsASmallPartOfTheTable) {
  const int32_t rows = RandomRunLength("ZIX_COMPACT_ROWS", 12000, 6000);
  Database->Open();
  TZIXTable big;
  big.SetDatabaseName("MAINT");
  big.SetTableName("BIG");
  big.AdvFieldDefs().Add("ID", aftInteger);
  big.AdvFieldDefs().Add("TEXT", aftString, 1000);
  big.AdvIndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
  big.CreateTable();
  big.Open();
  Database->StartTransaction();
  for (int32_t i = 0; i < rows; ++i) {
    big.Append();
    big.FieldByName(u"ID")->SetAsInteger(i);
    big.FieldByName(u"TEXT")->SetAsString(std::u16string(990, char16_t(u'a' + i % 26)));
    big.Post();
  }
  Database->Commit();
  big.Close();
  Database->Close();
  const int64_t tableBytes = int64_t(rows) * 1000;
  TEngineMemoryLimit limit(4 << 20);
  const int64_t before = MemoryManager.TotalMemAllocated();
  int64_t most = before;
  int32_t reports = 0;
  Database->OnCompactProgress = [&](TZIXDatabase&, int32_t, bool&) {
    most = std::max(most, MemoryManager.TotalMemAllocated());
    ++reports;
  };
  EXPECT_TRUE(Database->CompactDatabase());
  EXPECT_GT(reports, 10);
  EXPECT_LT(most - before, tableBytes / 4);
  EXPECT_EQ(ReadModel(FileName, OwnPassword).at("BIG").size(), size_t(rows));
}

// --- Opening beside a copy ------------------------------------------------------

// A compact or settings change in a child process that stops at its first
// report of progress, sends 'P' and then either sleeps a while or waits
// for the parent's 'G' before it goes on; the child ends with 0 once the
// copy replaced the file.
std::unique_ptr<TChildProcess> StartCopyThatPauses(const std::string& file, bool changesSettings,
                                                   bool waitsForParent) {
  return std::make_unique<TChildProcess>([file, changesSettings, waitsForParent](TChildProcess& parent) {
    TZIXDatabase copier;
    copier.SetDatabaseName("COPIER");
    copier.SetDatabaseFileName(file);
    copier.SetPassword(OwnPassword);
    copier.SetSilentMode(true);
    bool paused = false;
    auto pause = [&](TZIXDatabase&, int32_t, bool&) {
      if (paused) return;
      paused = true;
      parent.Send('P');
      if (waitsForParent) parent.Receive();
      else ::usleep(400 * 1000);
    };
    copier.OnCompactProgress = pause;
    copier.OnChangeDatabaseSettingsProgress = pause;
    if (!changesSettings) {
      if (!copier.CompactDatabase()) std::exit(2);
      return;
    }
    copier.Open();
    const TZIXCryptoAlgorithm algorithm = copier.CryptoAlgorithm();
    copier.Close();
    std::string log;
    if (!copier.ChangeDatabaseSettings(log, false, OwnPassword, algorithm, 8192, 8, 50)) std::exit(3);
  });
}

// An open for writing while another process copies the database (a
// compact, a password or settings change, each of which holds the file
// alone until its copy replaced it) waits for the copy, as it waits for
// any other holder, and then writes into the new file: single-user as the
// programs open, and multi-user as the shell does.
TEST_F(ZIXDatabaseMaintenanceTest, AnOpenBesideACopyInAnotherProcessWaitsForItAndThenWrites) {
  Database->Open();
  FillDatabase(40, true);
  Database->Close();
  int32_t noteID = 3000;
  for (bool changesSettings : {false, true}) {
    for (bool multiUser : {true, false}) {
      SCOPED_TRACE(std::string(changesSettings ? "settings change" : "compact") +
                   (multiUser ? ", multi-user" : ", single-user"));
      const int32_t id = ++noteID;
      std::unique_ptr<TChildProcess> copier = StartCopyThatPauses(FileName, changesSettings, false);
      ASSERT_EQ(copier->Receive(), 'P');
      ASSERT_TRUE(FileThere(FileName + ".tmp"));
      try {
        TNoteProcess other(FileName, multiUser);
        EXPECT_FALSE(other.ReadOnly());
        other.AddNote(id);
      } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
      }
      EXPECT_EQ(copier->WaitForExit(), 0);
      EXPECT_TRUE(HasNote(ReadModel(FileName, OwnPassword), id)) << "the note is not in the file";
      EXPECT_FALSE(FileThere(FileName + ".tmp"));
      if (HasFailure()) return;
    }
  }
}

// A copy that outlasts the wait: the open gives up once the header lock's
// wait has passed, saying that another process is rebuilding the
// database, and leaves the copy's file alone.
TEST_F(ZIXDatabaseMaintenanceTest, AnOpenGivesUpOnACopyThatOutlastsItsWait) {
  Database->Open();
  FillDatabase(40, true);
  Database->Close();
  std::unique_ptr<TChildProcess> copier = StartCopyThatPauses(FileName, false, true);
  ASSERT_EQ(copier->Receive(), 'P');
  {
    TPinnedEnvironment pinned;
    TEnvironmentScope scope(pinned);
    std::unique_ptr<TZIXDatabase> other = NewDatabase("OTHER", FileName, OwnPassword);
    other->SetMultiUser(true);
    try {
      other->Open();
      ADD_FAILURE() << "opened beside the copy";
    } catch (const EZIXException& error) {
      EXPECT_EQ(error.NativeError, ZIXDatabaseInUseError) << error.what();
      EXPECT_NE(std::string(error.what()).find("rebuilding the database"), std::string::npos) << error.what();
    }
    EXPECT_GE(pinned.FNow, int64_t(ZIXStandardLockTries - 1) * ZIXStandardLockDelay);
  }
  EXPECT_TRUE(FileThere(FileName + ".tmp"));
  copier->Send('G');
  EXPECT_EQ(copier->WaitForExit(), 0);
  TNoteProcess after(FileName, true);
  after.AddNote(4000);
  EXPECT_TRUE(HasNote(ReadModel(FileName, OwnPassword), 4000));
}

// What a crashed copy left beside the database (its file, and a journal of
// it) goes at the next open for writing; an open that only reads leaves
// it, and so does every open while another process still has the copy's
// file open.
TEST_F(ZIXDatabaseMaintenanceTest, AnOpenForWritingTakesAwayWhatACrashedCopyLeftAndNothingInUse) {
  Database->Open();
  FillDatabase(5, false);
  Database->Close();
  const std::string copy = FileName + ".tmp";
  const std::string copyJournal = copy + ZIXJournalSuffix;
  auto leaveDebris = [&] {
    std::ofstream(copy, std::ios::binary) << std::string(5000, 'x');
    std::ofstream(copyJournal, std::ios::binary) << std::string(3000, 'j');
  };
  leaveDebris();
  {
    std::unique_ptr<TZIXDatabase> reader = NewDatabase("READONLY", FileName, OwnPassword);
    reader->SetReadOnly(true);
    reader->Open();
    reader->Close();
  }
  EXPECT_TRUE(FileThere(copy));
  EXPECT_TRUE(FileThere(copyJournal));
  {
    TChildProcess holder([copy](TChildProcess& parent) {
      std::unique_ptr<TFile> held = FileSystem().OpenFile(copy, TFileAccess::ReadWrite, TFileShare::Exclusive);
      parent.Send('H');
      parent.Receive();
    });
    ASSERT_EQ(holder.Receive(), 'H');
    for (bool multiUser : {false, true}) {
      TNoteProcess writer(FileName, multiUser);
      EXPECT_FALSE(writer.ReadOnly());
    }
    EXPECT_TRUE(FileThere(copy));
    holder.Send('Q');
    EXPECT_EQ(holder.WaitForExit(), 0);
  }
  for (bool multiUser : {false, true}) {
    SCOPED_TRACE(multiUser ? "multi-user" : "single-user");
    leaveDebris();
    TNoteProcess writer(FileName, multiUser);
    EXPECT_FALSE(FileThere(copy));
    EXPECT_FALSE(FileThere(copyJournal));
  }
}

}  // namespace database_maintenance_test
