// START TRANSACTION, COMMIT and ROLLBACK around changes made through a
// table component, as another process sees the file afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/ZIXSQLTransactionStatements.h"
#include "tests/engine/sql/QueryTestSupport.h"
#include "tests/platform/os/ChildProcess.h"

namespace sql_transactions_test {

// The rows of T as a forked process counts them on the file. The fixture's
// database is closed meanwhile: a forked child must open the file itself,
// not inherit this process's open storage of it.
int32_t RowsSeenByAnotherProcess(TQueryFixture& db) {
  std::string file = db.File();
  db.Db.Database->Close();
  TChildProcess other([file](TChildProcess& self) {
    TTableFileReader reader(file, "T", "OTHERPROCESS");
    self.Send(char('0' + reader.RowCount()));
  });
  char count = other.Receive();
  EXPECT_EQ(other.WaitForExit(), 0);
  db.Db.Database->Open();
  return count - '0';
}

void AppendRow(int32_t id) {
  TZIXTable table;
  table.SetDatabaseName("DSDB");
  table.SetTableName("T");
  table.Open();
  table.Append();
  table.FieldByName(u"ID")->SetAsInteger(id);
  table.Post();
  table.Close();
}

}  // namespace sql_transactions_test

using namespace sql_transactions_test;

TEST(SQLTransactions, ChangesAreGoneAfterRollbackAndKeptAfterEachFormOfCommit) {
  TQueryFixture db("DSDB", true);
  db.Db.CreateTable("T", {{"ID", aftInteger}});
  db.Exec(u"START TRANSACTION");
  EXPECT_TRUE(db.Db.Database->InTransaction());
  AppendRow(1);
  db.Exec(u"ROLLBACK");
  EXPECT_FALSE(db.Db.Database->InTransaction());
  EXPECT_EQ(RowsSeenByAnotherProcess(db), 0);
  int32_t rows = 0;
  for (const std::u16string commit : {u"COMMIT", u"COMMIT FLUSH", u"COMMIT WORK", u"commit work flush"}) {
    SCOPED_TRACE(WideToUtf8(commit));
    db.Exec(u"START TRANSACTION");
    AppendRow(++rows);
    db.Exec(commit);
    EXPECT_FALSE(db.Db.Database->InTransaction());
    EXPECT_EQ(RowsSeenByAnotherProcess(db), rows);
  }
}

TEST(SQLTransactions, ATransactionStartedInOneScriptStaysOpenForTheNext) {
  TQueryFixture db;
  db.Db.CreateTable("T", {{"ID", aftInteger}});
  db.Exec(u"START TRANSACTION WORK IGNORED");
  AppendRow(1);
  db.Exec(u"ROLLBACK WORK");
  TTableFileReader reader(db.File(), "T");
  EXPECT_EQ(reader.RowCount(), 0);
}

TEST(SQLTransactions, CommitAndRollbackOutsideATransactionAreRefused) {
  TQueryFixture db;
  EXPECT_EQ(QueryErrorOf([&] { db.Exec(u"COMMIT"); }).Code, ZIXErrNotInTransaction);
  EXPECT_EQ(QueryErrorOf([&] { db.Exec(u"ROLLBACK"); }).Code, ZIXErrNotInTransaction);
}

TEST(SQLTransactions, CommitReadsFlushAnywhereAfterIt) {
  const std::vector<std::pair<std::u16string, bool>> cases = {
      {u"COMMIT", false}, {u"COMMIT WORK", false}, {u"COMMIT FLUSH", true}, {u"COMMIT WORK FLUSH", true}};
  for (const auto& [text, flush] : cases) {
    TZIXLexer lexer(text, nullptr, false);
    lexer.GetNextCommand();
    EXPECT_EQ(MakeParsedCommand<TZIXSQLCommit>(&lexer, nullptr)->Flush(), flush) << WideToUtf8(text);
  }
}
