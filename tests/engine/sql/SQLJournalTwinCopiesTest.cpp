// Two copies of one database whose lines of commits parted and reached the
// same State, each through an UPDATE of its own; one of them is killed
// (SIGKILL, by the test) in an UPDATE of every row once that UPDATE's
// pages are written, and the other copy is put under its name: the killed
// one's journal is set aside, not rolled into the other copy, while beside
// its own file it still gives the file its rows back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/file/ZIXDiskHeader.h"
#include "engine/storage/file/ZIXJournal.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/os/File.h"
#include "tests/engine/sql/ProcessCrossingSupport.h"
#include "tests/engine/sql/QueryTestSupport.h"
#include "tests/platform/os/ChildProcess.h"
#include "tests/platform/os/FileTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace sql_journal_twin_copies_test {

using process_crossing::TSharedFileProcess;

// Rows of the table: enough for the UPDATE of every row to write pages.
constexpr int32_t RowCount = 600;

void WriteWhole(const std::string& path, const std::string& bytes) {
  DefaultFileSystem().CreateFile(path, false)->Write(bytes.data(), int64_t(bytes.size()), 0);
}

// Puts bytes under the name the way a copy tool does: a new file renamed
// over it.
void ReplaceByCopy(const std::string& path, const std::string& bytes) {
  WriteWhole(path + ".copy", bytes);
  DefaultFileSystem().RenameFile(path + ".copy", path);
}

int32_t StateOf(const std::string& bytes) { return LoadValue<int32_t>(bytes.data() + ZIXDBHeaderStateOffset); }

std::vector<std::string> RowsOf(const std::string& file) {
  TSharedFileProcess process(file, "ROWS");
  return process.Rows(u"SELECT ID, V FROM T ORDER BY ID");
}

// The journals set aside beside the file.
std::vector<std::string> StrayJournals(const TScratchFolder& folder, const std::string& file) {
  const std::string name = file.substr(file.find_last_of('/') + 1) + ZIXJournalSuffix + ZIXStrayJournalSuffix;
  std::vector<std::string> strays;
  for (const std::string& entry : folder.Entries())
    if (entry.rfind(name, 0) == 0) strays.push_back(entry);
  return strays;
}

TEST(SQLJournalTwinCopies, AKilledUpdateOfEveryRowIsNotRolledIntoACopyAtTheSameState) {
  TQueryFixture db;
  db.Exec(u"CREATE TABLE T (ID INTEGER, V INTEGER)");
  db.Exec(u"START TRANSACTION");
  for (int32_t id = 1; id <= RowCount; ++id)
    db.Exec(u"INSERT INTO T (ID, V) VALUES (" + Utf8ToWide(std::to_string(id)) + u", " +
            Utf8ToWide(std::to_string(id)) + u")");
  db.Exec(u"COMMIT");
  db.Query->Close();
  db.Db.Database->Close();
  const std::string fileA = db.File();
  const std::string fileB = db.Db.Folder.File("copy.zix");
  WriteWhole(fileB, ContentOf(fileA));
  TSharedFileProcess(fileA, "A").Exec(u"UPDATE T SET V = -1 WHERE ID = 1");
  TSharedFileProcess(fileB, "B").Exec(u"UPDATE T SET V = -2 WHERE ID = 2");
  const std::string bytesA = ContentOf(fileA);
  const std::string bytesB = ContentOf(fileB);
  ASSERT_EQ(StateOf(bytesA), StateOf(bytesB));
  const std::vector<std::string> rowsA = RowsOf(fileA);
  const std::vector<std::string> rowsB = RowsOf(fileB);
  ASSERT_EQ(rowsA.size(), size_t(RowCount));
  ASSERT_NE(rowsA, rowsB);
  ASSERT_EQ(ContentOf(fileA), bytesA) << "reading changed the file";

  // A's UPDATE of every row stops at the last write of its commit, the
  // head's, once its pages are written; the test kills it there.
  TChildProcess killed([&](TChildProcess& self) {
    TFaultyFileSystem faulty;
    int32_t headWrites = 0;
    faulty.SetStepHook([&](TFileStep step, const std::string& path, int64_t offset, int64_t) {
      if (step != TFileStep::Write || path != fileA || offset != 0 ||
          !DefaultFileSystem().FileExists(fileA + ZIXJournalSuffix))
        return;
      // A commit writes the head twice: marked as writing before its
      // pages, and last.
      if (++headWrites < 2) return;
      self.Send('W');
      self.Receive();
    });
    TFileSystemScope scope(faulty);
    TSharedFileProcess process(fileA, "KILLED");
    process.Exec(u"UPDATE T SET V = V + 1000");
    self.Send('E');
  });
  ASSERT_EQ(killed.Receive(), 'W');
  killed.Kill();
  const std::string crashed = ContentOf(fileA);
  ASSERT_TRUE(DefaultFileSystem().FileExists(fileA + ZIXJournalSuffix));
  const std::string journal = ContentOf(fileA + ZIXJournalSuffix);
  ASSERT_NE(crashed, bytesA) << "the killed UPDATE wrote no page";

  // B under A's name, beside A's journal.
  ReplaceByCopy(fileA, bytesB);
  EXPECT_EQ(RowsOf(fileA), rowsB) << "the journal was rolled into the other copy";
  EXPECT_FALSE(DefaultFileSystem().FileExists(fileA + ZIXJournalSuffix));
  EXPECT_EQ(StrayJournals(db.Db.Folder, fileA).size(), 1u);
  const TZIXIntegrityReport report = process_crossing::CheckFileIntegrity(fileA);
  EXPECT_TRUE(report.IsClean()) << report.Text();
  for (const std::string& stray : StrayJournals(db.Db.Folder, fileA))
    DefaultFileSystem().DeleteFile(db.Db.Folder.File(stray));

  // The same journal beside the file it was written for gives its rows back.
  ReplaceByCopy(fileA, crashed);
  WriteWhole(fileA + ZIXJournalSuffix, journal);
  EXPECT_EQ(RowsOf(fileA), rowsA) << "the killed copy did not get its rows back";
  EXPECT_FALSE(DefaultFileSystem().FileExists(fileA + ZIXJournalSuffix));
  EXPECT_TRUE(StrayJournals(db.Db.Folder, fileA).empty());
}

}  // namespace sql_journal_twin_copies_test
