/*
 * Tests the tables list, which keeps one fixed-size item per table with its name and the start
 * pages of its files, in a transacted file among the system files. Each change goes through
 * ChangeTables. StoredListSize opens a second file object on the list's start page, so it sees the
 * committed size and not the Tables object's memory. The tests cover removal, case-folded names,
 * errors for unknown names, long names that get cut, tables added by another process, and three
 * processes changing the list at once, ending with an integrity walk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXSystemFilesWalker.h"
#include "engine/storage/file/ZIXTableListFile.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/storage/file/SystemFilesTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

// Session the list file is read in.
constexpr int32_t System = -2;

// The stored size of the table list, as a new opener of the file sees it.
int32_t StoredListSize(TSystemFiles& files) {
  TZIXInternalDBTransactedAccessFile file(*files.Manager, ptTableListPage);
  file.OpenFile(files.Tables.GetStartPageNo());
  return file.GetSize(System);
}

void AddTable(TSystemFiles& files, int32_t tableID, const std::string& name) {
  // The file pages are derived from the ID so that lookups can be checked: ID 30 gives 31, 32 and
  // 33.
  files.ChangeTables([&] { files.Tables.AddTable(tableID, name, tableID + 1, tableID + 2, tableID + 3); });
}

std::vector<std::string> Names(TSystemFiles& files) {
  std::vector<std::string> names;
  files.Tables.GetTablesList(names);
  return names;
}

TEST(TableListFileTest, RemovingAnItemMovesTheLaterOnesDown) {
  TSystemDatabase db;
  TSystemFiles files(db);
  AddTable(files, 10, "First");
  AddTable(files, 20, "Second");
  AddTable(files, 30, "Third");
  // Three items of 272 bytes make 816; after the removal two make 544.
  EXPECT_EQ(StoredListSize(files), 816);
  // Names match regardless of case, so "SECOND" removes "Second".
  files.ChangeTables([&] { files.Tables.RemoveTable("SECOND"); });
  EXPECT_EQ(StoredListSize(files), 544);
  EXPECT_EQ(Names(files), (std::vector<std::string>{"First", "Third"}));
  int32_t id = 0, metadata = 0, mostUpdated = 0, locks = 0;
  files.Tables.OpenTable("third", id, metadata, mostUpdated, locks);
  EXPECT_EQ(std::vector<int32_t>({id, metadata, mostUpdated, locks}), std::vector<int32_t>({30, 31, 32, 33}));
  // Third has moved from index 2 down to 1.
  EXPECT_EQ(files.Tables.GetTableIndex("THIRD"), 1);
}

TEST(TableListFileTest, NamesDifferingOnlyInCaseAreOneName) {
  TSystemDatabase db;
  TSystemFiles files(db);
  AddTable(files, 1, "Persons");
  // 30395 is the error for a name already in the list; the duplicate is not added.
  EXPECT_EQ(NativeErrorOf([&] { files.Tables.AddTable(2, "pERSONS", 3, 4, 5); }), 30395);
  EXPECT_EQ(files.Tables.TableList().size(), 1u);
  EXPECT_TRUE(files.Tables.TableExists("PERSONS"));
  // Only the ASCII letters fold: 8-bit letters of the code page stay apart.
  EXPECT_FALSE(SameTableName("\xC7\xE1", "\xC7\xC1"));
  EXPECT_TRUE(SameTableName("abc_Z9", "ABC_z9"));
  EXPECT_FALSE(SameTableName("abc", "abcd"));
}

TEST(TableListFileTest, UnknownNamesRaiseAndLeaveTheOutValues) {
  TSystemDatabase db;
  TSystemFiles files(db);
  AddTable(files, 1, "Known");
  int32_t id = -7, metadata = -8, mostUpdated = -9, locks = -10;
  // A failed lookup raises 30396 and leaves the out values as they were, which is why they start
  // at odd values.
  EXPECT_EQ(NativeErrorOf([&] { files.Tables.OpenTable("Unknown", id, metadata, mostUpdated, locks); }), 30396);
  EXPECT_EQ(std::vector<int32_t>({id, metadata, mostUpdated, locks}), std::vector<int32_t>({-7, -8, -9, -10}));
  // Removing and renaming an unknown name raise 30405 and 30397, the codes ChangeWhenThere below
  // waits out.
  EXPECT_EQ(NativeErrorOf([&] { files.Tables.RemoveTable("Unknown"); }), 30405);
  EXPECT_EQ(NativeErrorOf([&] { files.Tables.RenameTable("Unknown", "Other"); }), 30397);
  EXPECT_EQ(NativeErrorOf([&] { files.Tables.OpenFile(files.Tables.GetStartPageNo()); }), 30393);
  EXPECT_EQ(files.Tables.TableList().size(), 1u);
}

TEST(TableListFileTest, LongNamesAreCutAndStoredAsShortStrings) {
  TSystemDatabase db;
  TSystemFiles files(db);
  const std::string longName(300, 'n');
  AddTable(files, 1, longName);
  files.ChangeTables([&] { files.Tables.RenameTable(longName, std::string(280, 'm')); });
  EXPECT_EQ(Names(files), std::vector<std::string>{std::string(255, 'm')});
  TZIXInternalDBTransactedAccessFile file(*files.Manager, ptTableListPage);
  file.OpenFile(files.Tables.GetStartPageNo());
  std::vector<uint8_t> item(ZIXTableListItemSize);
  file.ReadFile(System, item.data(), ZIXTableListItemSize, true);
  // Byte 0 is the short string's length, cut to 255 although 280 characters were asked for; the
  // characters fill bytes 1 to 255.
  EXPECT_EQ(item[0], 255);
  // The four numbers follow the name: the ID at 256 and the locks start page at 268, here 1 + 3 =
  // 4, which ends the 272-byte item.
  EXPECT_EQ(LoadValue<int32_t>(item.data() + 256), 1);
  EXPECT_EQ(LoadValue<int32_t>(item.data() + 268), 4);
  TZIXTableListItem shortItem{"ab", 5, 6, 7, 8};
  // Filling with 0xFF first shows that SaveTo zeroes the unused name bytes after "ab" instead of
  // leaving what the buffer held.
  std::fill(item.begin(), item.end(), 0xFF);
  shortItem.SaveTo(item.data());
  EXPECT_TRUE(std::all_of(item.begin() + 3, item.begin() + 256, [](uint8_t byte) { return byte == 0; }));
}

TEST(TableListFileTest, TablesAnotherProcessAddedAreFoundAndKept) {
  TSystemDatabase db;
  TSystemFiles mine(db);
  AddTable(mine, 1, "Mine");
  // The child commits its table through its own TSystemFiles on the same database and sends 'D'
  // once that is done.
  TChildProcess other([&db](TChildProcess& self) {
    TSystemFiles files(db);
    AddTable(files, 2, "Theirs");
    self.Send('D');
  });
  ASSERT_EQ(other.Receive(), 'D');
  EXPECT_EQ(other.WaitForExit(), 0);
  int32_t id = 0, metadata = 0, mostUpdated = 0, locks = 0;
  // The parent finds the child's table without reopening the list, and a later addition keeps it.
  mine.Tables.OpenTable("theirs", id, metadata, mostUpdated, locks);
  EXPECT_EQ(id, 2);
  AddTable(mine, 3, "Later");
  EXPECT_EQ(Names(mine), (std::vector<std::string>{"Mine", "Theirs", "Later"}));
  EXPECT_EQ(NativeErrorOf([&] { mine.Tables.AddTable(4, "THEIRS", 0, 0, 0); }), 30395);
}

// Two processes add tables while a third renames some of the first's and
// removes some of the second's, each change under the tables lock.
#if defined(__SANITIZE_ADDRESS__)
constexpr int32_t TablesPerProcess = 100;
#else
// With 300 tables a process, 30 of the first adder's tables are renamed and 30 of the second's
// removed, leaving 570 names.
constexpr int32_t TablesPerProcess = 300;
#endif

std::string TableName(int32_t adder, int32_t i) { return "T" + std::to_string(adder) + "_" + std::to_string(i); }
// The first adder's tables 0, 10, 20 and so on get an "R" prefix; the second adder's 5, 15, 25 and
// so on are removed.
bool IsRenamed(int32_t adder, int32_t i) { return adder == 0 && i % 10 == 0; }
bool IsRemoved(int32_t adder, int32_t i) { return adder == 1 && i % 10 == 5; }

// Sorted, so lists that differ only in order compare equal.
std::vector<std::string> ExpectedNames() {
  std::vector<std::string> names;
  for (int32_t adder = 0; adder < 2; ++adder)
    for (int32_t i = 0; i < TablesPerProcess; ++i) {
      if (IsRemoved(adder, i)) continue;
      names.push_back((IsRenamed(adder, i) ? "R" : "") + TableName(adder, i));
    }
  std::sort(names.begin(), names.end());
  return names;
}

bool ListsExpectedNames(TSystemFiles& files) {
  std::vector<std::string> names = Names(files);
  std::sort(names.begin(), names.end());
  // The stored size must agree as well: with 300 tables a process, 570 names make 570 × 272 =
  // 155040 bytes.
  return names == ExpectedNames() && StoredListSize(files) == int32_t(names.size()) * ZIXTableListItemSize;
}

// Repeats a change until the table it needs has been added.
void ChangeWhenThere(TSystemFiles& files, const std::function<void()>& change) {
  // The rename and remove codes mean the adder has not committed that table yet, so the change is
  // tried again after 500 microseconds; any other error propagates. The loop has no bound and ends
  // only once the table shows up.
  for (;;) {
    try {
      files.ChangeTables(change);
      return;
    } catch (const EZIXException& error) {
      if (error.NativeError != 30397 && error.NativeError != 30405) throw;
    }
    ::usleep(500);
  }
}

void AddMany(const TSystemDatabase& db, int32_t adder, TChildProcess& self) {
  TSystemFiles files(db);
  // The tables have no files: the integrity walk at the end then accounts
  // for the list's own pages alone.
  for (int32_t i = 0; i < TablesPerProcess; ++i)
    files.ChangeTables([&] { files.Tables.AddTable(adder * 1000 + i, TableName(adder, i), -1, -1, -1); });
  // After 'D' the child waits for the parent's message, which comes only once all three children
  // are done, so its own check sees every change.
  self.Send('D');
  self.Receive();
  self.Send(ListsExpectedNames(files));
}

void RenameAndRemove(const TSystemDatabase& db, TChildProcess& self) {
  TSystemFiles files(db);
  // Tables are taken in the order the adders add them, and each one is waited for before moving
  // on.
  for (int32_t i = 0; i < TablesPerProcess; ++i) {
    if (IsRenamed(0, i))
      ChangeWhenThere(files, [&] { files.Tables.RenameTable(TableName(0, i), "R" + TableName(0, i)); });
    if (IsRemoved(1, i)) ChangeWhenThere(files, [&] { files.Tables.RemoveTable(TableName(1, i)); });
  }
  self.Send('D');
  self.Receive();
  self.Send(ListsExpectedNames(files));
}

TEST(TableListFileTest, ConcurrentChangesFromThreeProcessesLoseNothing) {
  // Durability is not what this test is about: the syncs of its 700
  // commits are left out, here and in the children, which inherit it.
  TFaultyFileSystem withoutSyncs;
  withoutSyncs.ModelSyncsOnly(true);
  TFileSystemScope scope(withoutSyncs);
  TSystemDatabase db;
  TChildProcess first([&db](TChildProcess& self) { AddMany(db, 0, self); });
  TChildProcess second([&db](TChildProcess& self) { AddMany(db, 1, self); });
  TChildProcess third([&db](TChildProcess& self) { RenameAndRemove(db, self); });
  // Every child must report 'D' before any of them is asked to verify.
  for (TChildProcess* child : {&first, &second, &third}) ASSERT_EQ(child->Receive(), 'D');
  for (TChildProcess* child : {&first, &second, &third}) {
    // 'V' starts the child's own check; its answer and exit code are then collected one child at a
    // time.
    child->Send('V');
    EXPECT_TRUE(child->ReceiveAnswer());
    EXPECT_EQ(child->WaitForExit(), 0);
  }
  // A fresh opener in the parent must see the same list.
  TSystemFiles files(db);
  EXPECT_TRUE(ListsExpectedNames(files));
  TZIXSystemFilesWalker walker;
  // With the tables' files at -1, a clean report means the walker accounts for every page of the
  // list after all the additions, renames and removals.
  const TZIXIntegrityReport report = CheckDatabaseIntegrity(*files.Manager, {&walker});
  EXPECT_TRUE(report.IsClean()) << report.Text();
}

}  // namespace
