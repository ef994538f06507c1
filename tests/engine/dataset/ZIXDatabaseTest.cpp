// The session layer and the database component on real files: identity
// of a database across spellings, passwords, multi-user and single-user
// opening across processes, transactions, file operations, sessions and
// threads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <locale>
#include <stdexcept>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXPasswordDialog.h"
#include "engine/storage/pages/ZIXDatabaseData.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/DatabaseError.h"
#include "tests/support/DatabaseHolder.h"
#include "platform/os/ScratchFolder.h"
#include "tests/engine/storage/tables/DiskDatabaseDataTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

// Runs the action and returns the NativeError of an EZIXException it throws, or 0 when it returns
// normally. Any other exception type leaves this function, so a test that expects a code fails
// loudly instead of quietly seeing 0.
int32_t NativeErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXException& error) {
    return error.NativeError;
  }
  return 0;
}

// Same pattern for EDatabaseError. It returns the exception's message, or an empty string when the
// action returns normally, so callers either compare the whole message or search it with find and
// compare the result with npos.
std::string DatabaseErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  }
  return "";
}

// Each test gets a fresh TScratchFolder, and every file a test makes lives under Folder.
class DatabaseTest : public ::testing::Test {
 protected:
  // Builds an unopened component with a database name, a file and an optional password. The caller
  // owns it through the unique_ptr, so it is destroyed, and so closed, when that pointer leaves
  // scope.
  std::unique_ptr<TZIXDatabase> MakeDatabase(const std::string& name, const std::string& file,
                                             const std::u16string& password = u"") {
    auto database = std::make_unique<TZIXDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(file);
    database->SetPassword(password);
    return database;
  }

  // Creates the file through a component named "Creator" that is destroyed on return, so this
  // process does not keep the file open afterwards; the tests that count DBDataList right after
  // creating a file depend on that.
  void CreateFile(const std::string& file, const std::u16string& password = u"") {
    auto database = MakeDatabase("Creator", file, password);
    database->CreateDatabase();
  }

  TScratchFolder Folder;
};

// Looking up an empty name or any case of "Default" gives the default session. An unknown name
// gives nullptr from FindSession, while List throws ZIXErrInvalidSessionName for it.
TEST_F(DatabaseTest, SessionsFindByNameAndNumberAutomaticNames) {
  TZIXSessionList& list = *Sessions();
  EXPECT_EQ(list.FindSession(""), ZIXDefaultSession());
  EXPECT_EQ(list.FindSession("dEfAuLt"), ZIXDefaultSession());
  EXPECT_EQ(list.FindSession("NoSuchSession"), nullptr);
  EXPECT_EQ(NativeErrorOf([&] { list.List("NoSuchSession"); }), ZIXErrInvalidSessionName);

  // Two forms each own a session with the same component name. Once AutoSessionName is on, each
  // session name is the component name plus a number in the order the flag was switched on: _1 for
  // the first, _2 for the second.
  TComponent form1, form2;
  auto* first = form1.InsertComponent(std::make_unique<TZIXSession>(&form1));
  first->SetName(u"Session1");
  auto* second = form2.InsertComponent(std::make_unique<TZIXSession>(&form2));
  second->SetName(u"Session1");
  first->SetAutoSessionName(true);
  second->SetAutoSessionName(true);
  EXPECT_EQ(first->SessionName(), "Session1_1");
  EXPECT_EQ(second->SessionName(), "Session1_2");
  // Renaming the component keeps the session's number, so "Work" gives "Work_2".
  second->SetName(u"Work");
  EXPECT_EQ(second->SessionName(), "Work_2");
  // A database that joins the form joins the session.
  auto* joined = form2.InsertComponent(std::make_unique<TZIXDatabase>(&form2));
  EXPECT_EQ(joined->SessionName(), "Work_2");
  EXPECT_EQ(joined->Session(), second);
  // A later rename of the session reaches the database's SessionName, and the database still
  // points at the same session object.
  second->SetName(u"Again");
  EXPECT_EQ(joined->SessionName(), "Again_2");
  EXPECT_EQ(joined->Session(), second);

  // Switching off keeps the name and frees the number; the next session
  // that takes the number, and so the name, is refused.
  first->SetAutoSessionName(false);
  EXPECT_EQ(first->SessionName(), "Session1_1");
  // The third session would take number 1, which the first session freed, and so the name
  // "Session1_1" that the first session still carries. The switch therefore throws, and the flag
  // is left off.
  TComponent form3;
  auto* third = form3.InsertComponent(std::make_unique<TZIXSession>(&form3));
  third->SetName(u"Session1");
  EXPECT_NE(DatabaseErrorOf([&] { third->SetAutoSessionName(true); }).find("Duplicate session name 'Session1_1'"),
            std::string::npos);
  EXPECT_FALSE(third->AutoSessionName());

  // A second session on a form with an automatically named one.
  EXPECT_NE(DatabaseErrorOf([&] { TZIXSession extra(&form2); }).find("has AutoSessionName enabled"),
            std::string::npos);
}

// OpenSession returns an already active session, and calling it again with the name in another
// case returns the same object. GetSessionNames lists "Default" first.
TEST_F(DatabaseTest, OpenSessionMakesAnActiveSessionOfTheList) {
  TZIXSession* opened = Sessions()->OpenSession("ListOwned");
  EXPECT_TRUE(opened->Active());
  EXPECT_EQ(Sessions()->OpenSession("listowned"), opened);
  const std::vector<std::string> names = Sessions()->GetSessionNames();
  EXPECT_EQ(names.front(), "Default");
  EXPECT_NE(std::find(names.begin(), names.end(), "ListOwned"), names.end());
  opened->MakeCurrent();
  EXPECT_EQ(Sessions()->CurrentSession(), opened);
  // Setting the default session back as current leaves the process-wide current session as the
  // later tests expect it.
  Sessions()->SetCurrentSession(ZIXDefaultSession());
  EXPECT_EQ(Sessions()->CurrentSession(), ZIXDefaultSession());
}

// Opening a session other than the default one also activates the default session, yet the two
// sessions get distinct handles. After the other session closes, the default session is current
// again.
TEST_F(DatabaseTest, ActivatingASessionActivatesTheDefaultOne) {
  TZIXSession session;
  session.SetSessionName("Other");
  session.Open();
  EXPECT_TRUE(ZIXDefaultSession()->Active());
  EXPECT_NE(session.Handle(), ZIXDefaultSession()->Handle());
  session.Close();
  EXPECT_EQ(Sessions()->CurrentSession(), ZIXDefaultSession());
}

// "sub" is created so that the spelling through "sub/.." names a real path. The absolute path, the
// dotted path and the symlink must all resolve to one shared data entry, so opening all three
// raises the count by only one.
TEST_F(DatabaseTest, SpellingsOfOneFileShareOneDatabaseData) {
  ASSERT_EQ(::mkdir(Folder.File("sub").c_str(), 0700), 0);
  const std::string file = Folder.File("db.zix");
  CreateFile(file);
  ASSERT_EQ(::symlink(file.c_str(), Folder.File("link.zix").c_str()), 0);
  const int32_t before = DBDataList().Count();

  auto absolute = MakeDatabase("A", file);
  auto dotted = MakeDatabase("B", Folder.File("sub/../db.zix"));
  auto linked = MakeDatabase("C", Folder.File("link.zix"));
  absolute->Open();
  dotted->Open();
  linked->Open();
  EXPECT_EQ(DBDataList().Count(), before + 1);
  // Closing one of the three components keeps the shared entry while the other two are open, and
  // the symlinked one can still read the file: a new file lists no tables.
  absolute->Close();
  std::vector<std::string> tables;
  linked->GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
  EXPECT_EQ(DBDataList().Count(), before + 1);

  // Names that differ in case are two files.
  CreateFile(Folder.File("DB.ZIX"));
  auto upper = MakeDatabase("D", Folder.File("DB.ZIX"));
  upper->Open();
  EXPECT_EQ(DBDataList().Count(), before + 2);
  upper->Close();
  dotted->Close();
  linked->Close();
  // The entry of a file goes only when the last component sharing it closes, so after all four
  // closes the count is back to its starting value.
  EXPECT_EQ(DBDataList().Count(), before);
  EXPECT_EQ(before, 2);  // MEMORY and TEMP
}

// For each built-in name, OpenDatabase on the default session gives a component whose local
// session uses the built-in data of that name with session ID 0. The count stays at 2 before and
// after the close, so neither the open nor the close makes or frees a data entry.
TEST_F(DatabaseTest, TheBuiltInDatabasesAreSharedNotMade) {
  for (const char* name : {"MEMORY", "TEMP"}) {
    SCOPED_TRACE(name);
    TZIXDatabase* database = ZIXDefaultSession()->OpenDatabase(name);
    auto* handle = dynamic_cast<TZIXLocalSession*>(database->Handle());
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->DatabaseData()->DatabaseName(), name);
    EXPECT_EQ(handle->FSessionID, 0);
    EXPECT_EQ(DBDataList().Count(), 2);
    ZIXDefaultSession()->CloseDatabase(database);
    EXPECT_EQ(DBDataList().Count(), 2);
  }
}

// The built-in names match only in upper case. A component named "memory" is an ordinary disk
// database, so with no file Open fails with "does not exist", and on a real file it adds a third
// entry. A local session whose FDatabaseName is "MEMORY" still finds the built-in data.
TEST_F(DatabaseTest, LowerCaseMemoryIsADiskDatabase) {
  {
    auto database = MakeDatabase("memory", Folder.File("nothing.zix"));
    EXPECT_NE(DatabaseErrorOf([&] { database->Open(); }).find("does not exist"), std::string::npos);
  }
  CreateFile(Folder.File("memory"));
  auto disk = MakeDatabase("memory", Folder.File("memory"));
  disk->Open();
  EXPECT_EQ(DBDataList().Count(), 3);
  TZIXLocalSession builtIn;
  builtIn.FDatabaseName = "MEMORY";
  ASSERT_NE(builtIn.FindDatabaseData(), nullptr);
  EXPECT_EQ(builtIn.FindDatabaseData()->DatabaseName(), "MEMORY");
}

// A password prompt that counts its calls in Asked and returns Answer each time. An empty optional
// is what the "prompt cancelled" case uses as its answer.
class PromptFake : public TPasswordPrompt {
 public:
  std::optional<std::u16string> AskPassword(const std::u16string&) override {
    ++Asked;
    return Answer;
  }
  std::optional<std::u16string> Answer;
  int32_t Asked = 0;
};

// The file's password is "right". Each case opens it with a starting password and either silent
// mode, an OnPassword handler, or only the prompt that TPasswordPromptScope installs for that
// iteration.
TEST_F(DatabaseTest, PasswordCases) {
  const std::string file = Folder.File("secret.zix");
  CreateFile(file, u"right");
  struct TCase {
    const char* Name;
    std::u16string Password;
    bool Silent;
    int32_t HandlerRightOnCall;  // 0: no handler; -1: handler never right
    std::optional<std::u16string> PromptAnswer;
    int32_t ExpectedError;
    int32_t ExpectedAsks;
  };
  // ExpectedAsks is the handler calls plus the prompt calls. Worked values: "handler right second"
  // stops after two calls, while "handler always wrong" and "prompt always wrong" each fail after
  // three attempts. "prompt cancelled" fails after one call, because the prompt's empty answer
  // ends the retries.
  const std::vector<TCase> cases = {
      {"right", u"right", false, 0, std::nullopt, 0, 0},
      {"wrong silent", u"wrong", true, 0, std::nullopt, ZIXErrWrongPassword, 0},
      {"handler right second", u"wrong", false, 2, std::nullopt, 0, 2},
      {"handler always wrong", u"wrong", false, -1, std::nullopt, ZIXErrWrongPassword, 3},
      {"prompt always wrong", u"wrong", false, 0, u"still wrong", ZIXErrWrongPassword, 3},
      {"prompt right", u"wrong", false, 0, u"right", 0, 1},
      {"prompt cancelled", u"wrong", false, 0, std::nullopt, ZIXErrWrongPassword, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    PromptFake prompt;
    prompt.Answer = c.PromptAnswer;
    TPasswordPromptScope scope(prompt);
    auto database = MakeDatabase("Secret", file, c.Password);
    database->SetSilentMode(c.Silent);
    int32_t handlerCalls = 0;
    if (c.HandlerRightOnCall != 0) {
      // The handler puts a new password on the sender and sets go to true to ask for another
      // attempt. On call number HandlerRightOnCall it gives "right"; with -1 that number is never
      // reached, so every attempt is wrong.
      database->OnPassword = [&](TZIXDatabase& sender, bool& go) {
        ++handlerCalls;
        sender.SetPassword(handlerCalls == c.HandlerRightOnCall ? u"right" : u"wrong again");
        go = true;
      };
    }
    EXPECT_EQ(NativeErrorOf([&] { database->Open(); }), c.ExpectedError);
    EXPECT_EQ(handlerCalls + prompt.Asked, c.ExpectedAsks);
    EXPECT_EQ(database->Connected(), c.ExpectedError == 0);
    // A successful open adds the file's entry to the two built-in ones, and a failed one leaves
    // none. The component is destroyed at the end of each iteration, so every case starts again
    // from 2.
    EXPECT_EQ(DBDataList().Count(), c.ExpectedError == 0 ? 3 : 2);
  }

  // A second component with another password on the open database.
  auto open = MakeDatabase("Open", file, u"right");
  open->Open();
  auto other = MakeDatabase("Other", file, u"other");
  int32_t calls = 0;
  other->OnPassword = [&](TZIXDatabase&, bool& go) { ++calls, go = true; };
  EXPECT_EQ(NativeErrorOf([&] { other->Open(); }), ZIXErrPasswordInvalid);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(other->Connected());
  // The first component is still usable after the refused second open.
  EXPECT_TRUE(open->TableExists("none") == false);
}

// Page size, pages per extent, connection limit and cipher are given only at creation and are
// stored in the file. A fresh component reports 4096 before Open and the file's values once it is
// open.
TEST_F(DatabaseTest, OpenShowsTheFilesSettings) {
  const std::string file = Folder.File("settings.zix");
  {
    auto creator = MakeDatabase("Creator", file, u"pw");
    creator->SetPageSize(8192);
    creator->SetPageCountInExtent(16);
    creator->SetMaxConnections(40);
    creator->SetCryptoAlgorithm(craRijndael_256);
    creator->CreateDatabase();
  }
  auto database = MakeDatabase("Settings", file, u"pw");
  EXPECT_EQ(database->PageSize(), 4096);
  database->Open();
  EXPECT_EQ(database->PageSize(), 8192);
  EXPECT_EQ(database->PageCountInExtent(), 16);
  EXPECT_EQ(database->MaxConnections(), 40);
  EXPECT_EQ(database->CryptoAlgorithm(), craRijndael_256);
}

TEST_F(DatabaseTest, MultiUserSessionsAndProcesses) {
  const std::string file = Folder.File("multi.zix");
  CreateFile(file);
  // The child opens first: a child forked while this process has the file
  // open would inherit its descriptors and locks.
  TDatabaseHolder child(file, true);
  // The test goes on only after the holder gives the answer 'W'.
  EXPECT_EQ(child.Answer(), 'W');
  TZIXSession s1, s2;
  s1.SetSessionName("S1");
  s2.SetSessionName("S2");
  auto a = MakeDatabase("A", file);
  auto b = MakeDatabase("B", file);
  a->SetSessionName("S1");
  b->SetSessionName("S2");
  a->SetMultiUser(true);
  b->SetMultiUser(true);
  a->Open();
  b->Open();
  EXPECT_EQ(DBDataList().Count(), 4);
  // Each component gets its own session ID even though both use one file.
  EXPECT_NE(a->Handle()->FSessionID, b->Handle()->FSessionID);
  EXPECT_FALSE(a->ReadOnly());
  // The count of 3 matches the child's connection plus A and B.
  EXPECT_EQ(a->GetDBFileConnectionsCount(), 3);
  a->Close();
  b->Close();
}

// The child holds the file in single-user mode, so the plain open in this process does not fail;
// it succeeds and reports read-only.
TEST_F(DatabaseTest, SingleUserSecondProcessReadsOnly) {
  const std::string file = Folder.File("single.zix");
  CreateFile(file);
  TDatabaseHolder child(file, false);
  EXPECT_EQ(child.Answer(), 'W');
  auto a = MakeDatabase("A", file);
  a->Open();
  EXPECT_TRUE(a->ReadOnly());
  a->Close();
}

// CreateDatabase on a file that another component has open fails with ZIXErrDatabaseAlreadyOpen.
// Commit and Rollback outside a transaction throw ZIXErrNotInTransaction as an EZIXException,
// while a nested StartTransaction throws an EDatabaseError with a message.
TEST_F(DatabaseTest, CreateOfAnOpenFileAndTransactions) {
  const std::string file = Folder.File("tx.zix");
  CreateFile(file);
  auto database = MakeDatabase("Tx", file);
  database->Open();
  EXPECT_EQ(NativeErrorOf([&] { MakeDatabase("Again", file)->CreateDatabase(); }), ZIXErrDatabaseAlreadyOpen);
  EXPECT_EQ(NativeErrorOf([&] { database->Commit(); }), ZIXErrNotInTransaction);
  EXPECT_EQ(NativeErrorOf([&] { database->Rollback(); }), ZIXErrNotInTransaction);
  database->StartTransaction();
  EXPECT_EQ(DatabaseErrorOf([&] { database->StartTransaction(); }), "Database is already within a transaction");
  database->Commit();
  EXPECT_FALSE(database->InTransaction());
  database->StartTransaction();
  database->Rollback();
  std::vector<std::string> tables;
  database->GetTablesList(tables);
  EXPECT_TRUE(tables.empty());
  // A component that was never opened refuses StartTransaction with the closed-database message.
  EXPECT_EQ(DatabaseErrorOf([] { TZIXDatabase closed; closed.SetDatabaseName("X"); closed.StartTransaction(); }),
            "Cannot perform this operation on a closed database");
}

// Goes from the component's handle through the local session to its disk database data. It throws
// runtime_error when the handle is not a local session or its data is not disk data, so a test
// never works on a null reference.
TZIXDiskDatabaseData& DiskDataOf(TZIXDatabase& database) {
  auto* handle = dynamic_cast<TZIXLocalSession*>(database.Handle());
  auto* data = handle ? dynamic_cast<TZIXDiskDatabaseData*>(handle->DatabaseData()) : nullptr;
  if (!data) throw std::runtime_error("not a disk database");
  return *data;
}

// A child process that, once told to, opens the database and exits with
// the generation it reads from the file starting at a page.
class TGenerationReader {
 public:
  // The constructor forks, and the parent returns at once with FPid set. The child closes the
  // write end and blocks until it reads the start page number from the pipe; it exits with 100 on
  // a short read, 101 if opening or reading throws, and otherwise with the generation it read.
  explicit TGenerationReader(const std::string& file) {
    EXPECT_EQ(::pipe(FGo), 0);
    FPid = ::fork();
    if (FPid != 0) return;
    ::close(FGo[1]);
    int32_t startPageNo = 0;
    if (::read(FGo[0], &startPageNo, sizeof startPageNo) != sizeof startPageNo) ::_exit(100);
    int code = 101;
    try {
      TZIXDatabase database;
      database.SetDatabaseName("Reader");
      database.SetDatabaseFileName(file);
      database.Open();
      TZIXDiskDatabaseData& data = DiskDataOf(database);
      // The page manager is read only under the database lock, as everywhere in these tests.
      TZIXDatabaseLockHold hold(data);
      code = ReadGeneration(*data.DiskPageManager(), startPageNo, database.Handle()->FSessionID);
    } catch (...) {
    }
    ::_exit(code);
  }
  // Lets the child read; its exit code.
  int Read(int32_t startPageNo) {
    ::close(FGo[0]);
    // Read closes both pipe ends, so it is meant to be called only once.
    EXPECT_EQ(::write(FGo[1], &startPageNo, sizeof startPageNo), ssize_t(sizeof startPageNo));
    ::close(FGo[1]);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    // It gives -1 when the child did not exit normally, for example when a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // FGo[0] is the read end the child uses, and FGo[1] is the write end the parent uses.
  int FGo[2] = {-1, -1};
  pid_t FPid = -1;
};

TEST_F(DatabaseTest, RollbackDropsAndCommitPublishesAChange) {
  const std::string file = Folder.File("change.zix");
  CreateFile(file);
  // Forked before this process opens the file, so that it inherits none of
  // its descriptors.
  TGenerationReader reader(file);
  auto database = MakeDatabase("Change", file);
  database->Open();
  TZIXDiskDatabaseData& data = DiskDataOf(*database);
  const int32_t session = database->Handle()->FSessionID;
  int32_t startPageNo = 0;
  {
    TZIXDatabaseLockHold hold(data);
    // The table is created before any transaction. Its metadata page number is where the
    // generation is written and read.
    startPageNo = CreateGenerationTable(data).MetadataPageNo;
  }
  // Inside a transaction, the written 1 is visible at once to the writing session, and the
  // rollback brings back 0.
  database->StartTransaction();
  {
    TZIXDatabaseLockHold hold(data);
    WriteGeneration(*data.DiskPageManager(), startPageNo, session, 1);
    EXPECT_EQ(ReadGeneration(*data.DiskPageManager(), startPageNo, session), 1);
  }
  database->Rollback();
  {
    TZIXDatabaseLockHold hold(data);
    EXPECT_EQ(ReadGeneration(*data.DiskPageManager(), startPageNo, session), 0);
  }
  database->StartTransaction();
  {
    TZIXDatabaseLockHold hold(data);
    WriteGeneration(*data.DiskPageManager(), startPageNo, session, 2);
  }
  database->Commit();
  // The reader opens the file only now, in another process, so reading 2 shows that the commit
  // reached the file.
  EXPECT_EQ(reader.Read(startPageNo), 2);
  std::vector<std::string> tables;
  database->GetTablesList(tables);
  // The table made by CreateGenerationTable is listed as "T" and also found under the lower-case
  // spelling "t".
  EXPECT_EQ(tables, std::vector<std::string>{"T"});
  EXPECT_TRUE(database->TableExists("t"));
}

// While the child holds the file, DeleteDatabase and RenameDatabase both throw, the file keeps its
// name, and no moved copy appears. Once the child's scope ends, a rename onto an existing file is
// refused, a rename to a free name updates DatabaseFileName, and a delete needs the component to
// be closed.
TEST_F(DatabaseTest, DeleteAndRenameRefuseAFileInUse) {
  const std::string file = Folder.File("used.zix");
  CreateFile(file);
  auto database = MakeDatabase("Used", file);
  {
    TDatabaseHolder child(file, false);
    ASSERT_EQ(child.Answer(), 'W');
    EXPECT_ANY_THROW(database->DeleteDatabase());
    EXPECT_ANY_THROW(database->RenameDatabase(Folder.File("moved.zix")));
    EXPECT_TRUE(database->Exists());
    EXPECT_EQ(database->DatabaseFileName(), file);
    EXPECT_EQ(::access(Folder.File("moved.zix").c_str(), F_OK), -1);
  }
  // Never onto an existing file.
  CreateFile(Folder.File("existing.zix"));
  EXPECT_ANY_THROW(database->RenameDatabase(Folder.File("existing.zix")));
  EXPECT_EQ(database->DatabaseFileName(), file);
  database->RenameDatabase(Folder.File("moved.zix"));
  EXPECT_EQ(database->DatabaseFileName(), Folder.File("moved.zix"));
  database->Open();
  EXPECT_ANY_THROW(database->DeleteDatabase());
  database->Close();
  database->DeleteDatabase();
  EXPECT_FALSE(database->Exists());
  database->DeleteDatabase();  // a missing file is no error
}

// Before the file exists, GetTablesList throws with "does not exist" and leaves the caller's
// vector as it was. FlushBuffers and the connection count need an open database.
TEST_F(DatabaseTest, ListingTruncatingAndChecksOfState) {
  const std::string file = Folder.File("listed.zix");
  auto database = MakeDatabase("Listed", file);
  std::vector<std::string> tables{"kept"};
  // A list that cannot be read is an error, never a short list.
  EXPECT_NE(DatabaseErrorOf([&] { database->GetTablesList(tables); }).find("does not exist"), std::string::npos);
  EXPECT_EQ(tables, std::vector<std::string>{"kept"});
  EXPECT_EQ(DatabaseErrorOf([&] { database->FlushBuffers(); }), "Cannot perform this operation on a closed database");
  EXPECT_EQ(DatabaseErrorOf([&] { database->GetDBFileConnectionsCount(); }),
            "Cannot perform this operation on a closed database");
  database->CreateDatabase();
  database->SetExclusive(true);
  // Truncating a closed component keeps its Exclusive setting and leaves it closed.
  database->TruncateDatabase();
  EXPECT_TRUE(database->Exclusive());
  EXPECT_FALSE(database->Connected());
  database->Open();
  EXPECT_EQ(DatabaseErrorOf([&] { database->CreateDatabase(); }), "Cannot perform this operation on an open database");
  // The single-user claim holds every slot of the file.
  EXPECT_EQ(database->GetDBFileConnectionsCount(), database->MaxConnections());
  database->FlushBuffers();
  // A component without a database name refuses to open.
  EXPECT_EQ(DatabaseErrorOf([] { TZIXDatabase unnamed; unnamed.Open(); }), "Database name missing");
}

// The value 7 is written and applied through the page manager with -2 as the session number for
// both calls, and the database is then closed. MakeExecutableDatabase writes exe.zix from the stub
// and this file, and opening exe.zix must show the same table and value.
TEST_F(DatabaseTest, ExecutableDatabaseOpensBehindItsStub) {
  const std::string file = Folder.File("plain.zix");
  CreateFile(file);
  auto database = MakeDatabase("Plain", file);
  int32_t startPageNo = 0;
  database->Open();
  {
    TZIXDiskDatabaseData& data = DiskDataOf(*database);
    TZIXDatabaseLockHold hold(data);
    startPageNo = CreateGenerationTable(data).MetadataPageNo;
    WriteGeneration(*data.DiskPageManager(), startPageNo, -2, 7);
    data.DiskPageManager()->ApplyChanges(-2);
  }
  database->Close();
  const std::string stub = Folder.File("stub.bin");
  {
    std::FILE* out = std::fopen(stub.c_str(), "wb");
    // The stub is 12345 filler bytes.
    std::string bytes(12345, '\x7f');
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  database->MakeExecutableDatabase(stub, Folder.File("exe.zix"));
  auto exe = MakeDatabase("Exe", Folder.File("exe.zix"));
  exe->Open();
  std::vector<std::string> tables;
  exe->GetTablesList(tables);
  EXPECT_EQ(tables, std::vector<std::string>{"T"});
  {
    TZIXDiskDatabaseData& data = DiskDataOf(*exe);
    TZIXDatabaseLockHold hold(data);
    EXPECT_EQ(ReadGeneration(*data.DiskPageManager(), startPageNo, exe->Handle()->FSessionID), 7);
  }
  exe->Close();
  // A stub path that names no file throws.
  EXPECT_ANY_THROW(database->MakeExecutableDatabase(Folder.File("no-stub"), Folder.File("exe2.zix")));

  // A write that fails leaves no output behind.
  TFaultyFileSystem faulty;
  // The scope installs the faulty file system for the rest of the test, so the export fails part
  // way through and exe3.zix must not exist afterwards.
  TFileSystemScope scope(faulty);
  faulty.FailWritesAfter(20000);
  EXPECT_ANY_THROW(database->MakeExecutableDatabase(stub, Folder.File("exe3.zix")));
  EXPECT_EQ(::access(Folder.File("exe3.zix").c_str(), F_OK), -1);
}

// Within one process, "Other" is refused both delete and rename with "is in use" while "Open" has
// the file open. The file stays, and "Open" can still be used.
TEST_F(DatabaseTest, AFileThisProcessHasOpenIsNotDeleted) {
  const std::string file = Folder.File("mine.zix");
  CreateFile(file);
  auto open = MakeDatabase("Open", file);
  open->Open();
  auto other = MakeDatabase("Other", file);
  EXPECT_NE(DatabaseErrorOf([&] { other->DeleteDatabase(); }).find("is in use"), std::string::npos);
  EXPECT_NE(DatabaseErrorOf([&] { other->RenameDatabase(Folder.File("x.zix")); }).find("is in use"),
            std::string::npos);
  EXPECT_TRUE(other->Exists());
  EXPECT_TRUE(open->TableExists("none") == false);
}

// OpenDatabase with an unknown name throws. With a component named "Named" in the default session,
// OpenDatabase("named") finds it in any case and connects it, and because KeepConnection is off,
// CloseDatabase disconnects it.
TEST_F(DatabaseTest, TemporaryDatabasesOfASession) {
  const std::string file = Folder.File("temp.zix");
  CreateFile(file);
  TZIXSession* session = ZIXDefaultSession();
  EXPECT_ANY_THROW(session->OpenDatabase("NoSuchDatabase"));
  const int32_t count = session->DatabaseCount();
  auto named = MakeDatabase("Named", file);
  named->SetKeepConnection(false);
  TZIXDatabase* opened = session->OpenDatabase("named");
  EXPECT_EQ(opened, named.get());
  EXPECT_TRUE(named->Connected());
  session->CloseDatabase(opened);
  EXPECT_FALSE(named->Connected());
  // The count is taken after the close and is still one higher than before, so it counts the
  // component that was made, not the connection.
  EXPECT_EQ(session->DatabaseCount(), count + 1);
}

// Both the process C locale and the C++ global locale get a decimal comma where possible, and
// CurrentVersion must still give "7.50 " with a point.
TEST_F(DatabaseTest, CurrentVersionIgnoresTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The text is copied at once, because a later setlocale call may overwrite the buffer the
  // returned pointer refers to.
  const std::string saved = old ? old : "C";
  // The C++ global locale with a decimal comma stands in where the
  // system has no such locale installed.
  struct TCommaNumbers : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new TCommaNumbers));
  const bool commaC = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
  EXPECT_EQ(TZIXDatabase::CurrentVersion(), "7.50 ");
  std::setlocale(LC_NUMERIC, saved.c_str());
  std::locale::global(previous);
  if (!commaC) std::printf("(the C locale of the process kept its decimal point: none with a comma installed)\n");
}

// Eight threads, each with its own session and component, open and close one file 1000 times. The
// flag records whether the list ever held more than the two built-in entries plus one shared entry
// for the file.
TEST_F(DatabaseTest, EightThreadsOpenAndCloseOneFile) {
  const std::string file = Folder.File("threads.zix");
  CreateFile(file);
  std::atomic<bool> tooMany = false;
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      TZIXSession session;
      session.SetSessionName("Thread" + std::to_string(t));
      TZIXDatabase database(&session);
      database.SetDatabaseName("Db");
      database.SetDatabaseFileName(file);
      for (int32_t i = 0; i < 1000; ++i) {
        database.Open();
        if (DBDataList().Count() > 3) tooMany = true;
        database.Close();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(tooMany);
  // Once every thread has joined, only the two built-in entries remain.
  EXPECT_EQ(DBDataList().Count(), 2);
}

TEST_F(DatabaseTest, ShutdownWithOpenDatabasesThenFreeingTheirComponents) {
  const std::string file = Folder.File("shutdown.zix");
  CreateFile(file);
  // The shutdown runs in a forked child, so this process's engine stays usable for the other
  // tests.
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 0;
    {
      // A form that outlives the engine, holding a session and, made after
      // it and so freed before it, a database of that session.
      TComponent form;
      auto* session = form.InsertComponent(std::make_unique<TZIXSession>(&form));
      session->SetSessionName("FormSession");
      auto* onForm = form.InsertComponent(std::make_unique<TZIXDatabase>(&form));
      onForm->SetDatabaseName("OnForm");
      onForm->SetDatabaseFileName(file);
      onForm->SetSessionName("FormSession");
      onForm->Open();
      // Exit code 4 means the component on the form did not join the form's session. Code 2 means
      // OpenDatabase made a new component instead of returning "Kept". Code 3 means the shutdown
      // left sessions, connections or data entries behind.
      if (onForm->Session() != session) code = 4;
      auto kept = MakeDatabase("Kept", file);
      kept->Open();
      TZIXDatabase* temporary = ZIXDefaultSession()->OpenDatabase("Kept");
      if (temporary != kept.get()) code = 2;
      // The components are destroyed at the end of the block, after the engine has shut down.
      ZIXEngineShutdown();
      if (Sessions() != nullptr || kept->Connected() || onForm->Connected() || DBDataList().Count() != 0) code = 3;
    }
    // A normal exit, so that the leak check of the sanitizer build runs.
    std::exit(code);
  }
  int status = 0;
  // The parent requires the child to exit normally with code 0.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
