// CREATE INDEX and DROP INDEX on real database files, read back through
// another database component; a script that stops at its failing
// statement; parameters that stand for names; the bounded temporary names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/ZIXSQLIndexStatements.h"
#include "engine/sql/ZIXTemporaryNames.h"
#include "tests/engine/sql/QueryTestSupport.h"

namespace sql_index_statements_test {

// T (A INTEGER, B WIDESTRING(20)) with the rows (a, b).
void CreateTableT(TQueryFixture& db, const std::vector<std::pair<int32_t, std::u16string>>& rows,
                  const std::string& tableName = "T") {
  db.Db.CreateTable(tableName, {{"A", aftInteger}, {"B", aftWideString, 20}});
  TTableDataSet* dataSet = db.Db.OpenDataSet(tableName);
  for (const auto& [a, b] : rows) {
    dataSet->Append();
    dataSet->FieldByName(u"A")->SetAsInteger(a);
    dataSet->FieldByName(u"B")->SetAsString(b);
    dataSet->Post();
  }
  dataSet->Close();
}

const std::vector<std::pair<int32_t, std::u16string>> DistinctRows = {{1, u"x"}, {2, u"y"}, {3, u"z"}};

}  // namespace sql_index_statements_test

using namespace sql_index_statements_test;

// The unique index is built over rows whose A values 1, 2 and 3 are all different. The definition
// is then read back from the file, not through the query that made it.
TEST(SQLIndexStatements, AUniqueIndexKeepsItsFieldsOrderAndCaseAsWritten) {
  TQueryFixture db;
  CreateTableT(db, DistinctRows);
  db.Exec(u"CREATE UNIQUE INDEX ix ON T (A DESC, B NOCASE)");
  TTableFileReader reader(db.File(), "T");
  const TZIXAdvIndexDef* index = reader.IndexDef("ix");
  ASSERT_NE(index, nullptr);
  // The index's fields are stored in the order they were written, joined by ';', so (A DESC, B
  // NOCASE) reads back as "A;B". DESC applies only to A and NOCASE only to B, so each of those
  // lists names just its own field.
  EXPECT_EQ(index->FFields, "A;B");
  EXPECT_EQ(index->FDescFields, "A");
  EXPECT_EQ(index->FCaseInsFields, "B");
  EXPECT_TRUE((index->FOptions & ixUnique) != 0);
  // Making an index changes no rows, so the query reports 0 rows affected.
  EXPECT_EQ(db.Query->RowsAffected(), 0);
}

TEST(SQLIndexStatements, AUniqueIndexOverRepeatedKeysIsRefusedAndLeavesNoIndex) {
  TQueryFixture db;
  CreateTableT(db, {{1, u"x"}, {1, u"y"}});
  // The rows (1,x) and (1,y) share A = 1, so a unique index on A cannot be built. QueryErrorOf
  // catches the failure and returns it as a value, so the test can check it.
  TQueryError error = QueryErrorOf([&] { db.Exec(u"CREATE UNIQUE INDEX ix ON T (A)"); });
  EXPECT_NE(error.Code, 0);
  TTableFileReader reader(db.File(), "T");
  // The file lists no index after the refusal, and both rows are still there.
  EXPECT_EQ(reader.IndexNames(), std::vector<std::string>{});
  EXPECT_EQ(reader.RowCount(), 2);
}

TEST(SQLIndexStatements, AnIndexOfATableInAnotherDatabaseFileIsMadeAndDroppedThere) {
  TQueryFixture db;
  // A second fixture owns a separate file holding table U. The first fixture's query reaches U
  // only through the quoted file name.
  TQueryFixture other("OTHER");
  CreateTableT(other, DistinctRows, "U");
  std::u16string file = Utf8ToWide(other.File());
  // The session's database count is taken before the statements run. It is compared again after
  // the drop.
  int32_t databases = db.Db.Database->Session()->DatabaseCount();
  db.Exec(u"CREATE INDEX ix ON \"" + file + u"\".U (A)");
  db.Exec(u"CREATE INDEX iy ON \"" + file + u"\".U (B)");
  {
    TTableFileReader reader(other.File(), "U");
    EXPECT_EQ(reader.IndexNames(), (std::vector<std::string>{"ix", "iy"}));
  }
  // The name has three dotted parts: the quoted file, the table, then the index.
  db.Exec(u"DROP INDEX \"" + file + u"\".U.ix");
  // The temporary database components are gone with their statements.
  EXPECT_EQ(db.Db.Database->Session()->DatabaseCount(), databases);
  TTableFileReader reader(other.File(), "U");
  EXPECT_EQ(reader.IndexNames(), (std::vector<std::string>{"iy"}));
}

TEST(SQLIndexStatements, DropIndexWithTableAndIndexRemovesIt) {
  TQueryFixture db;
  CreateTableT(db, DistinctRows);
  // The two statements are joined by ';' and run as one script, leaving indexes ix and iy.
  db.Exec(u"CREATE INDEX ix ON T (A); CREATE INDEX iy ON T (B)");
  // Naming the index through its table removes ix alone.
  db.Exec(u"DROP INDEX T.ix");
  TTableFileReader reader(db.File(), "T");
  EXPECT_EQ(reader.IndexNames(), (std::vector<std::string>{"iy"}));
}

TEST(SQLIndexStatements, AScriptStopsAtItsFailingStatementAndKeepsWhatRanBefore) {
  TQueryFixture db;
  CreateTableT(db, DistinctRows);
  // i1 is made, i2 fails because T has no field NOSUCH, and i3 comes after the failure.
  TQueryError error = QueryErrorOf(
      [&] { db.Exec(u"CREATE INDEX i1 ON T (A);\nCREATE INDEX i2 ON T (NOSUCH);\nCREATE INDEX i3 ON T (B)"); });
  EXPECT_NE(error.Code, 0);
  EXPECT_FALSE(db.Query->Prepared());
  // The query is released and the database closed before the file is read from outside.
  db.Query.reset();
  db.Db.Database->Close();
  TTableFileReader reader(db.File(), "T");
  // Only i1 is left: the statement before the failure is kept, and i3 was never made.
  EXPECT_EQ(reader.IndexNames(), (std::vector<std::string>{"i1"}));
}

TEST(SQLIndexStatements, ATableNameParameterNamesExactlyItsTextAndRunsNoOtherStatement) {
  // Each text holds quotes, ';' or comment marks. Spliced into the SQL text, these would end the
  // table name and start another CREATE INDEX.
  const std::vector<std::u16string> values = {
      u"T (A); CREATE INDEX evil ON T (B) --",
      u"T'; CREATE INDEX evil ON T (B); --",
      u"T */ (A); CREATE INDEX evil ON T (B) /*",
      u"T' --",
  };
  for (const std::u16string& value : values) {
    SCOPED_TRACE(WideToUtf8(value));
    TQueryFixture db;
    CreateTableT(db, DistinctRows);
    // :TNAME stands where the table name goes. The script's second statement would index B of T as
    // 'second'.
    db.Query->SetSQL(u"CREATE INDEX ix ON :TNAME (A); CREATE INDEX second ON T (B)");
    ASSERT_EQ(db.Query->ParamCount(), 1);
    db.Query->ParamByName(u"TNAME").SetAsWideString(value);
    TQueryError error = QueryErrorOf([&] { db.Query->ExecSQL(); });
    // The table looked for is the parameter's text, whole.
    EXPECT_NE(error.Message.find("Table '" + WideToUtf8(value) + "' not exists"), std::string::npos)
        << error.Message;
    TTableFileReader reader(db.File(), "T");
    // No index exists at all: neither 'evil' from the text, nor 'second', which comes after the
    // failing first statement.
    EXPECT_EQ(reader.IndexNames(), std::vector<std::string>{});
  }
}

TEST(SQLIndexStatements, AGeneratorThatRepeatsATakenNameEndsInAnErrorAfterSixteenDraws) {
  TQueryFixture db;
  CreateTableT(db, DistinctRows);
  TZIXDatabase taken;
  // This component holds the name TAKEN, so every name the overriding generator returns is already
  // in use.
  taken.SetDatabaseName("TAKEN");
  int32_t draws = 0;
  // While the override lives it replaces name drawing. It counts each call and returns TAKEN
  // whatever prefix it is passed.
  TZIXTemporaryNameGeneratorOverride repeating([&](const std::string&) {
    ++draws;
    return std::string("TAKEN");
  });
  TQueryError error = QueryErrorOf([&] { db.Exec(u"CREATE INDEX ix ON T (A)"); });
  EXPECT_EQ(error.Code, ZIXErrNoFreeTemporaryName);
  EXPECT_NE(error.Message.find("Cannot find a free temporary name (TEMP_DB)"), std::string::npos) << error.Message;
  // The generator was called exactly ZIXTemporaryNameDraws times before the error.
  EXPECT_EQ(draws, ZIXTemporaryNameDraws);
}

TEST(SQLIndexStatements, ATemporaryNameTakenOnceIsDrawnAgain) {
  int32_t draws = 0;
  // The callback decides whether a candidate is accepted. It refuses the first two draws and
  // accepts the third, provided it starts with the prefix followed by '{'.
  std::string name = DrawTemporaryName("P", [&](const std::string& candidate) {
    ++draws;
    return draws == 3 && candidate.rfind("P{", 0) == 0;
  });
  EXPECT_EQ(draws, 3);
  // The accepted name is "P" plus 38 more characters, 39 in all.
  EXPECT_EQ(name.size(), 1u + 38u);
}

TEST(SQLIndexStatements, TheComponentsOfAStatementReachTheQuerysDatabaseOrAnotherFile) {
  struct TCase {
    std::string DatabaseFileName;
    bool InMemory;
    bool TableInQueryDatabase;
  };
  TQueryFixture db;
  // The cases are: no file name (the query's own database), a file of its own, and an in-memory
  // table.
  const std::vector<TCase> cases = {{"", false, true}, {"other.ZIX", false, false}, {"", true, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.DatabaseFileName);
    std::unique_ptr<TZIXTable> table;
    std::unique_ptr<TZIXDatabase> database;
    // Both components come back through the two unique_ptr out-arguments, unconnected and
    // inactive.
    TZIXSQLCommand::CreateDbAndTableComponents(db.Query.get(), c.DatabaseFileName, "T", u"pw", c.InMemory, table,
                                               database);
    EXPECT_EQ(database->DatabaseName().rfind("TEMP_DB{", 0), 0u) << database->DatabaseName();
    EXPECT_EQ(database->DatabaseFileName(), c.DatabaseFileName);
    EXPECT_EQ(database->Password(), u"pw");
    EXPECT_TRUE(database->SilentMode());
    // The query's database is a multi-user one: so is the statement's.
    EXPECT_TRUE(database->MultiUser());
    EXPECT_FALSE(database->Connected());
    EXPECT_EQ(table->TableName(), "T");
    EXPECT_FALSE(table->Active());
    // The table's database name is MEMORY for an in-memory table and DSDB when no file is given.
    // Otherwise it is the temporary component's own TEMP_DB{ name.
    std::string expected = c.InMemory ? "MEMORY" : c.TableInQueryDatabase ? "DSDB" : database->DatabaseName();
    EXPECT_EQ(table->DatabaseName(), expected);
    // Freeing the components leaves both pointers null.
    TZIXSQLCommand::FreeDbAndTableComponents(table, database);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(database, nullptr);
  }
}
