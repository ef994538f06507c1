// A process that reads, guarded, a single-user file another process holds
// and writes: its table components follow the writer's commits, also when
// a commit has cut off the end of the file under the row a component
// stands on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dataset/ZIXTable.h"
#include "platform/os/Text.h"
#include "tests/engine/sql/QueryTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace sql_guarded_reader_refresh_test {

void RunStatement(TZIXQuery& query, const std::u16string& sql) {
  query.Close();
  query.SetSQL(sql);
  query.ExecSQL();
  query.Close();
}

std::vector<std::string> Names(TZIXTable& table) {
  std::vector<std::string> names;
  for (table.First(); !table.Eof(); table.Next()) names.push_back(WideToUtf8(table.FieldByName(u"NAME")->AsString()));
  return names;
}

}  // namespace sql_guarded_reader_refresh_test

using namespace sql_guarded_reader_refresh_test;

// Thousands of rows, all deleted in one commit, free the pages at the
// end of the file, which the commit cuts off; the row the reader's table
// component stood on lay there. Its refresh must not ask for the file's
// size as a writer would (the reader holds the header byte shared).
TEST(SQLGuardedReader, ARefreshAfterTheWriterCutTheEndOfTheFileReadsTheRowsLeft) {
  constexpr char Ready = 'R';
  constexpr char Go = 'G';
  constexpr char Done = 'D';
  TQueryFixture db("DSDB", false);
  RunStatement(*db.Query, u"CREATE TABLE T (ID INTEGER, NAME VARCHAR(20))");
  RunStatement(*db.Query, u"INSERT INTO T VALUES (1, 'aaaaaaaaaaaaaaaaaa'), (2, 'bbbbbbbbbbbbbbbbbb'), (3, 'cccccccccccccccccc')");
  // 3 rows doubled ten times.
  for (int32_t doubling = 0; doubling < 10; ++doubling) RunStatement(*db.Query, u"INSERT INTO T SELECT * FROM T");
  const std::string file = db.File();
  db.Query.reset();
  db.Db.Database->Close();
  TChildProcess writer([file](TChildProcess& self) {
    TZIXDatabase database;
    database.SetDatabaseName("WRITER");
    database.SetDatabaseFileName(file);
    database.Open();
    self.Send(Ready);
    if (self.Receive() != Go) return;
    TZIXQuery query;
    query.SetDatabaseName("WRITER");
    RunStatement(query, u"DELETE FROM T");
    RunStatement(query, u"INSERT INTO T VALUES (7, 'left1'), (8, 'left2')");
    self.Send(Done);
    self.Receive();
  });
  ASSERT_EQ(writer.Receive(), Ready);
  db.Db.Database->Open();
  TZIXTable table;
  table.SetDatabaseName("DSDB");
  table.SetTableName("T");
  table.Open();
  table.Last();
  writer.Send(Go);
  ASSERT_EQ(writer.Receive(), Done);
  std::vector<std::string> names;
  try {
    table.Refresh();
    names = Names(table);
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
  EXPECT_EQ(names, (std::vector<std::string>{"left1", "left2"}));
  table.Close();
  writer.Send(Go);
  EXPECT_EQ(writer.WaitForExit(), 0);
}
