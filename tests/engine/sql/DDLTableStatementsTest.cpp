// CREATE, DROP, TRUNCATE and RENAME TABLE on a database file, each result
// read back by a second process that opens the file itself: the
// definitions and index names a statement gives, the refusals and their
// codes, the refusals inside a transaction, and a failed creation that
// leaves no table behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/sql/ZIXDDLTable.h"
#include "engine/sql/ZIXSQLProcessor.h"
#include "engine/sql/ZIXTemporaryNames.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace ddl_table_statements_test {

using namespace ddl_table_test_support;

// Shared by several tests: an autoinc key counting by 2 from 100, a required text with a default,
// and an unnamed primary key.
const char16_t* const CreateWithPrimaryKey =
    u"CREATE TABLE t (id AUTOINC(INTEGER, INCREMENT 2, INITIALVALUE 100), name VARCHAR(20) NOT NULL DEFAULT 'x', "
    u"PRIMARY KEY (id))";

}  // namespace ddl_table_statements_test

using namespace ddl_table_statements_test;

// Describe reads the file in a child process. The unnamed primary key is stored as C_PK$ followed
// by its field, the column-level UNIQUE as C_Unique$ followed by its field, and the named index
// keeps ib. desc() and nocase() list the fields marked so.
TEST(DDLTableStatements, CreateTableGivesTheWrittenDefinitionsAndIndexNames) {
  TSQLFixture db;
  db.Exec(CreateWithPrimaryKey);
  db.Exec(u"CREATE TABLE u (a INTEGER UNIQUE, b INTEGER, INDEX ib (b DESC NOCASE))");
  EXPECT_EQ(db.Describe("t"),
            "F id AUTOINC 0 increment=2 initial=100\n"
            "F name STRING 20 required default=\"x\"\n"
            "I C_PK$id (id) desc() nocase() primary\n");
  EXPECT_EQ(db.Describe("u"),
            "F a INTEGER 0\n"
            "F b INTEGER 0\n"
            "I C_Unique$a (a) desc() nocase() unique\n"
            "I ib (b) desc(b) nocase(b)\n");
}

// A record posted with no values set gets the counter value for id and the default for name.
TEST(DDLTableStatements, ARecordAddedWithoutTheDefaultedColumnHoldsTheTextNotItsQuotes) {
  TSQLFixture db;
  db.Exec(CreateWithPrimaryKey);
  std::unique_ptr<TZIXTable> table = db.Table("t");
  table->Open();
  table->Append();
  table->Post();
  table->Close();
  // The component is released before Describe, which closes the database so that the child opens
  // the file itself.
  table.reset();
  // The counter's initial value is its last one: the first record takes
  // the next.
  EXPECT_TRUE(Contains(db.Describe("t"), "\n102|x\n")) << db.Describe("t");
  // A double quote inside the text stays part of it.
  db.Exec(u"CREATE TABLE q (a INTEGER, s VARCHAR(20) DEFAULT 'say \"hi\" ''now''')");
  table = db.Table("q");
  // Only a is given, so s takes its default. Double quotes stay as written and the doubled single
  // quotes collapse to one each.
  AppendRows(*table, {{u"1"}});
  table.reset();
  EXPECT_TRUE(Contains(db.Describe("q"), "\n1|say \"hi\" 'now'\n")) << db.Describe("q");
}

TEST(DDLTableStatements, CreatingAnExistingTableIsRefusedUnlessIfNotExistsWhichChangesNothing) {
  TSQLFixture db;
  db.Exec(u"CREATE TABLE t (a INTEGER)");
  db.Exec(u"CREATE TABLE q (a INTEGER)");
  std::unique_ptr<TZIXTable> table = db.Table("t");
  AppendRows(*table, {{u"7"}});
  table.reset();
  // The snapshot is taken after a row is in t, so the comparison covers both the structure and the
  // data.
  std::string before = db.Describe("t");
  TSQLError error = db.ErrorOf(u"CREATE TABLE t (b VARCHAR(5))");
  EXPECT_EQ(error.Code, ZIXErrCreateTableExists);
  EXPECT_TRUE(Contains(error.Message, "Cannot create table. Table 't' already exists")) << error.Message;
  // IF NOT EXISTS returns without an error and keeps the old definition; column b is never added.
  db.Exec(u"CREATE TABLE IF NOT EXISTS t (b VARCHAR(5))");
  EXPECT_EQ(db.Describe("t"), before);
  EXPECT_TRUE(Contains(before, "\n7\n")) << before;
}

// All cases share one fixture and each fails while parsing, so t is checked for once, after the
// loop.
TEST(DDLTableStatements, ParseErrorsLeaveNoTable) {
  struct TCase {
    const char16_t* SQL;
    int32_t Code;
    std::string InMessage;
  };
  const TCase cases[] = {
      {u"CREATE TABLE t (a FOO)", ZIXErrDDLUnknownFieldType, "Unknown field type 'FOO'"},
      {u"CREATE TABLE t (s VARCHAR)", ZIXErrDDLLengthParenthesisExpected, "'(' symbol expected, but ')' found"},
      {u"CREATE TABLE t (a INTEGER DEFAULT 1 DEFAULT 2)", ZIXErrDDLDefaultTwice,
       "default value for column 'a' declared twice"},
      {u"CREATE TABLE t (a INTEGER DEFAULT NOW DEFAULT 1)", ZIXErrDDLDefaultTwice,
       "default value for column 'a' declared twice"},
      {u"CREATE TABLE t (a INTEGER) x", ZIXErrDDLUnexpectedToken, "Unexpected token 'x'"},
      {u"CREATE TABLE", ZIXErrCreateTableBlank, "Blank SQL command"},
      {u"CREATE TABLE IF EXISTS t (a INTEGER)", ZIXErrCreateTableIfWithoutNot, "Token 'NOT' expected"},
      {u"CREATE TABLE IF NOT t (a INTEGER)", ZIXErrCreateTableIfNotWithoutExists, "Token 'EXISTS' expected"},
  };
  TSQLFixture db;
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    TSQLError error = db.ErrorOf(c.SQL);
    EXPECT_EQ(error.Code, c.Code);
    EXPECT_TRUE(Contains(error.Message, c.InMessage)) << error.Message;
  }
  EXPECT_EQ(db.Describe("t"), "missing");
  // Only an expression default looks for an earlier one.
  db.Exec(u"CREATE TABLE t (a INTEGER DEFAULT 1 DEFAULT NOW)");
  EXPECT_TRUE(Contains(db.Describe("t"), "default=NOW")) << db.Describe("t");
}

// DROP of a missing table succeeds even without IF EXISTS, while TRUNCATE of one raises. After
// TRUNCATE only the column line remains: the three rows are gone and the definition is kept.
TEST(DDLTableStatements, DropAndTruncate) {
  TSQLFixture db;
  db.Exec(u"DROP TABLE nosuch");
  db.Exec(u"DROP TABLE IF EXISTS nosuch");
  TSQLError error = db.ErrorOf(u"TRUNCATE TABLE nosuch");
  EXPECT_EQ(error.Code, ZIXErrTruncateTableFailed);
  EXPECT_TRUE(Contains(error.Message, "Error truncating table: '")) << error.Message;
  db.Exec(u"CREATE TABLE t (a INTEGER)");
  std::unique_ptr<TZIXTable> table = db.Table("t");
  AppendRows(*table, {{u"1"}, {u"2"}, {u"3"}});
  table.reset();
  db.Exec(u"TRUNCATE t");
  EXPECT_EQ(db.Describe("t"), "F a INTEGER 0\n");
  db.Exec(u"DROP TABLE t");
  EXPECT_EQ(db.Describe("t"), "missing");
  struct TCase {
    const char16_t* SQL;
    int32_t Code;
  };
  const TCase cases[] = {{u"DROP TABLE", ZIXErrDropTableBlank},
                         {u"DROP TABLE IF NOT t", ZIXErrDropTableIfWithoutExists},
                         {u"DROP TABLE t x y", ZIXErrDDLUnexpectedToken},
                         {u"TRUNCATE", ZIXErrTruncateTableBlank},
                         {u"TRUNCATE TABLE t x y", ZIXErrDDLUnexpectedToken}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    // Only the code is compared for these malformed forms.
    EXPECT_EQ(db.ErrorOf(c.SQL).Code, c.Code);
  }
}

// The statement is parsed only: the processor has no database. All three forms give a
// TZIXDDLAlterTable of type atRenameTable. The forms starting with RENAME build the subclass
// TZIXDDLRenameTable; ALTER TABLE ... RENAME TO does not, which sql[0] == u'R' selects.
TEST(DDLTableStatements, RenameTableWithOrWithoutTheWordTableBuildsTheSameStatement) {
  for (const char16_t* sql : {u"RENAME TABLE a TO b", u"RENAME a TO b", u"ALTER TABLE a RENAME TO b"}) {
    SCOPED_TRACE(WideToUtf8(sql));
    TZIXLexer lexer(sql, nullptr, false);
    TZIXSQLProcessor processor(nullptr);
    ASSERT_TRUE(processor.ParseNextCommand(lexer));
    auto* statement = dynamic_cast<TZIXDDLAlterTable*>(processor.CurrentStatement());
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(dynamic_cast<TZIXDDLRenameTable*>(statement) != nullptr, sql[0] == u'R');
    EXPECT_EQ(statement->AlterType, atRenameTable);
    EXPECT_EQ(statement->TableName, "a");
    EXPECT_EQ(statement->NewTableName, "b");
  }
}

// Parse only; ParseNextCommand itself raises. An empty InMessage always matches, so the last case
// checks the code alone.
TEST(DDLTableStatements, TheDispatchOfTableStatements) {
  struct TCase {
    const char16_t* SQL;
    int32_t Code;
    std::string InMessage;
  };
  const TCase cases[] = {
      {u"CREATE", ZIXErrCreateAlone, "Unexpected end of SQL command found at line 1, column 1"},
      {u"DROP", ZIXErrDropAlone, "Unexpected end of SQL command found at line 1, column 1"},
      {u"ALTER", ZIXErrAlterAlone, "Unexpected end of SQL command found at line 1, column 1"},
      {u"CREATE VIEW v", ZIXErrCreateObjectType, "but 'VIEW' found at line 1, column 8"},
      {u"RENAME TABLE", ZIXErrRenameTableBlank, "Blank SQL command"},
      {u"RENAME a b", ZIXErrRenameTableToExpected, "Token 'TO' expected"},
      {u"ALTER TABLE", ZIXErrAlterTableBlank, "Blank SQL command"},
      {u"ALTER TABLE t SELECT", ZIXErrAlterTypeWordExpected, "ADD, DROP or MODIFY keyword expected, but 'SELECT'"},
      {u"ALTER TABLE t AS x y", ZIXErrAlterTypeTokenExpected, "ADD, DROP or MODIFY keyword expected, but 'y'"},
      {u"ALTER TABLE t RENAME COLUMN a b", ZIXErrAlterRenameColumnToExpected, "Token 'TO' expected, but 'b'"},
      {u"ALTER TABLE t DROP a", ZIXErrColumnListNameExpected, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    TZIXLexer lexer(c.SQL, nullptr, false);
    TZIXSQLProcessor processor(nullptr);
    TSQLError error = SQLErrorOf([&] { processor.ParseNextCommand(lexer); });
    EXPECT_EQ(error.Code, c.Code);
    EXPECT_TRUE(Contains(error.Message, c.InMessage)) << error.Message;
  }
}

// Each action fills its own list: DROP the DropColumnNamesList, RENAME COLUMN the old and new
// lists, and ADD and MODIFY the field defs. The word COLUMN is optional for RENAME.
TEST(DDLTableStatements, AlterParsesEachActionIntoItsLists) {
  struct TCase {
    const char16_t* SQL;
    TAlterType Type;
    std::vector<std::string> Names;
  };
  const TCase cases[] = {
      {u"ALTER TABLE t DROP (a, b)", atDrop, {"a", "b"}},
      {u"ALTER TABLE t DROP COLUMN a", atDrop, {"a"}},
      {u"ALTER TABLE t RENAME COLUMN a TO b", atRenameColumn, {"a", "b"}},
      {u"ALTER TABLE t RENAME a TO b", atRenameColumn, {"a", "b"}},
      {u"ALTER TABLE t ADD (IF NOT EXISTS c INTEGER)", atAdd, {"c"}},
      {u"ALTER TABLE t MODIFY (c VARCHAR(9))", atModify, {"c"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    TZIXLexer lexer(c.SQL, nullptr, false);
    TZIXSQLProcessor processor(nullptr);
    ASSERT_TRUE(processor.ParseNextCommand(lexer));
    auto& statement = dynamic_cast<TZIXDDLAlterTable&>(*processor.CurrentStatement());
    EXPECT_EQ(statement.AlterType, c.Type);
    std::vector<std::string> names;
    // The list is dereferenced, so any DROP statement must have it set.
    if (c.Type == atDrop) names = *statement.DropColumnNamesList;
    if (c.Type == atRenameColumn) {
      names = statement.RenameColumnOldNamesList;
      // Old names come first, then new ones: RENAME a TO b gives {"a", "b"}.
      names.insert(names.end(), statement.RenameColumnNewNamesList.begin(), statement.RenameColumnNewNamesList.end());
    }
    // Field defs are appended for every case, so DROP and RENAME must leave them empty or the
    // comparison fails.
    for (int32_t i = 0; i < statement.SQLFieldDefs.GetCount(); ++i)
      names.push_back(statement.SQLFieldDefs.GetDef(i)->FieldName);
    EXPECT_EQ(names, c.Names);
  }
}

TEST(DDLTableStatements, CreatingRenamingAndDroppingAreRefusedInATransactionAndWrittenAtOnceOutside) {
  TSQLFixture db;
  db.Exec(u"CREATE TABLE t (a INTEGER)");
  // Outside a transaction the new table is in the file at once.
  EXPECT_EQ(db.Describe("t"), "F a INTEGER 0\n");
  struct TCase {
    const char16_t* SQL;
    int32_t Code;
    std::string ComponentCode;
  };
  // Each refusal carries the statement's own code, plus a native error number from the component
  // in the message.
  const TCase cases[] = {{u"CREATE TABLE u (a INTEGER)", ZIXErrCreateTableFailed, "20182"},
                         {u"DROP TABLE t", ZIXErrDropTableFailed, "20183"},
                         {u"RENAME TABLE t TO u", ZIXErrAlterTableFailed, "20181"},
                         {u"ALTER TABLE t RENAME a TO b", ZIXErrAlterTableFailed, "20179"}};
  db.Database->StartTransaction();
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    TSQLError error = db.ErrorOf(c.SQL);
    EXPECT_EQ(error.Code, c.Code);
    EXPECT_TRUE(Contains(error.Message, "Native error: " + c.ComponentCode)) << error.Message;
  }
  // After the rollback, t is unchanged and u is absent: none of the refused statements wrote
  // anything.
  db.Database->Rollback();
  EXPECT_EQ(db.Describe("t"), "F a INTEGER 0\n");
  EXPECT_EQ(db.Describe("u"), "missing");
  // Outside the transaction the same rename takes effect at once.
  db.Exec(u"RENAME TABLE t TO u");
  EXPECT_EQ(db.Describe("t"), "missing");
  EXPECT_EQ(db.Describe("u"), "F a INTEGER 0\n");
}

// The database part of a table name may be a quoted file path. The table lands in OTHER's file and
// not in db's. other's component stays closed while db writes to the file and opens only to
// describe it.
TEST(DDLTableStatements, ATableOfAnotherDatabaseFileIsReachedThroughItsName) {
  TSQLFixture db;
  TSQLFixture other("OTHER");
  other.Database->Close();
  std::u16string file = AnsiToWide(other.File);
  db.Exec(u"CREATE TABLE \"" + file + u"\".t (a INTEGER)");
  EXPECT_EQ(db.Describe("t"), "missing");
  other.Database->Open();
  EXPECT_EQ(other.Describe("t"), "F a INTEGER 0\n");
  other.Database->Close();
  db.Exec(u"DROP TABLE \"" + file + u"\".t");
  other.Database->Open();
  EXPECT_EQ(other.Describe("t"), "missing");
}

// The index names a field that is not in the table. This is refused at creation rather than at
// parse, with the creation-failed code, and no partial table remains.
TEST(DDLTableStatements, ACreationThatFailsLeavesNoTableBehind) {
  TSQLFixture db;
  TSQLError error = db.ErrorOf(u"CREATE TABLE t (a INTEGER, INDEX ix (nosuch))");
  EXPECT_EQ(error.Code, ZIXErrCreateTableFailed);
  EXPECT_TRUE(Contains(error.Message, "Error creating table: '")) << error.Message;
  EXPECT_EQ(db.Describe("t"), "missing");
}

TEST(DDLTableStatements, ACreationWhoseWriteFailsLeavesNoTableBehind) {
  // Writes fail from a later call each round, until the creation needs
  // none of those that fail.
  for (int64_t failingWrite = 1;; failingWrite += failingWrite < 16 ? 1 : 3) {
    SCOPED_TRACE(failingWrite);
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    TSQLFixture db;
    faulty.FailWriteCalls(failingWrite, 1000000);
    TSQLError error = db.ErrorOf(CreateWithPrimaryKey);
    // Faults are healed before Describe, which closes and reopens the database.
    faulty.Heal();
    std::string seen = db.Describe("t");
    if (error.Code == 0) {
      EXPECT_TRUE(Contains(seen, "I C_PK$id")) << seen;
      break;
    }
    // Every failed round must give the creation-failed code and leave no table.
    EXPECT_EQ(error.Code, ZIXErrCreateTableFailed) << error.Message;
    EXPECT_EQ(seen, "missing");
    // Bounds the loop if the creation never gets through.
    ASSERT_LT(failingWrite, 200);
  }
}

// Statements run in order. a is kept after b fails, and c never runs.
TEST(DDLTableStatements, AScriptStopsAtTheStatementThatFailsAndKeepsWhatCameBefore) {
  TSQLFixture db;
  TSQLError error =
      db.ErrorOf(u"CREATE TABLE a (x INTEGER); CREATE TABLE b (y FOO); CREATE TABLE c (z INTEGER)");
  EXPECT_EQ(error.Code, ZIXErrDDLUnknownFieldType);
  EXPECT_EQ(db.Describe("a"), "F x INTEGER 0\n");
  EXPECT_EQ(db.Describe("b"), "missing");
  EXPECT_EQ(db.Describe("c"), "missing");
}

// Each parameter text is looked up as one whole table name. TRUNCATE fails for lack of such a
// table, DROP of it quietly does nothing, and victim keeps its rows.
TEST(DDLTableStatements, ATableNameGivenByAParameterIsOnlyAName) {
  TSQLFixture db;
  db.Exec(u"CREATE TABLE victim (a INTEGER)");
  std::unique_ptr<TZIXTable> table = db.Table("victim");
  AppendRows(*table, {{u"1"}, {u"2"}});
  table.reset();
  std::string before = db.Describe("victim");
  for (const char16_t* name : {u"victim; DROP TABLE victim", u"victim' --", u"victim */", u"victim --"}) {
    SCOPED_TRACE(WideToUtf8(name));
    TSQLError error = db.ErrorOf(u"TRUNCATE TABLE :t", [&](TZIXQuery& query) {
      query.ParamByName(u"t").SetAsString(name);
    });
    EXPECT_EQ(error.Code, ZIXErrTruncateTableFailed) << error.Message;
    db.Exec(u"DROP TABLE :t", [&](TZIXQuery& query) { query.ParamByName(u"t").SetAsString(name); });
    EXPECT_EQ(db.Describe("victim"), before);
  }
  // The parameter names the table exactly.
  db.Exec(u"TRUNCATE TABLE :t", [](TZIXQuery& query) { query.ParamByName(u"t").SetAsString(u"victim"); });
  EXPECT_EQ(db.Describe("victim"), "F a INTEGER 0\n");
}

TEST(DDLTableStatements, TheDatabaseOfAnotherFileGetsABoundedNumberOfTemporaryNames) {
  TSQLFixture db;
  TSQLFixture other("OTHER");
  other.Database->Close();
  // Every name the generator gives is taken in the session.
  TZIXDatabase holder;
  holder.SetDatabaseName("ExternalDbTaken");
  int32_t draws = 0;
  // Counts the draws; the argument is ignored, and every draw collides with the holder's name.
  TZIXTemporaryNameGeneratorOverride repeating([&](const std::string&) {
    ++draws;
    return std::string("ExternalDbTaken");
  });
  TSQLError error = db.ErrorOf(u"CREATE TABLE \"" + AnsiToWide(other.File) + u"\".t (a INTEGER)");
  EXPECT_EQ(error.Code, ZIXErrNoFreeTemporaryName);
  EXPECT_TRUE(Contains(error.Message, "Cannot find a free temporary name (ExternalDb)")) << error.Message;
  // The engine gives up after exactly ZIXTemporaryNameDraws draws.
  EXPECT_EQ(draws, ZIXTemporaryNameDraws);
}

// A MEMORY table is only reached by a component set in memory. DescribeTable runs in this process
// here, while Describe of the file finds nothing.
TEST(DDLTableStatements, AMemoryTableIsMadeInMemoryNotInTheFile) {
  TSQLFixture db;
  db.Exec(u"CREATE TABLE MEMORY m (a INTEGER)");
  std::unique_ptr<TZIXTable> table = db.Table("m");
  table->SetInMemory(true);
  EXPECT_TRUE(table->Exists());
  AppendRows(*table, {{u"5"}});
  EXPECT_EQ(DescribeTable(*table), "F a INTEGER 0\n5\n");
  db.Exec(u"TRUNCATE MEMORY m");
  EXPECT_EQ(DescribeTable(*table), "F a INTEGER 0\n");
  db.Exec(u"DROP TABLE MEMORY m");
  EXPECT_FALSE(table->Exists());
  EXPECT_EQ(db.Describe("m"), "missing");
  // The session keeps the in-memory database it made for the table until
  // its connections are dropped; later tests count the session's
  // databases.
  table.reset();
  db.Database->Session()->DropConnections();
}

TEST(DDLTableStatements, AMemoryTableIsAlteredInMemoryWithItsRows) {
  TSQLFixture db;
  db.Exec(u"CREATE TABLE MEMORY m (a INTEGER, c INTEGER)");
  std::unique_ptr<TZIXTable> table = db.Table("m");
  table->SetInMemory(true);
  AppendRows(*table, {{u"5", u"6"}, {u"7", u"8"}});
  db.Exec(u"ALTER TABLE MEMORY m ADD (b INTEGER)");
  db.Exec(u"ALTER TABLE MEMORY m DROP (c)");
  // ADD puts b after c, and dropping c leaves a and b. The existing rows keep a, and b is null in
  // each.
  EXPECT_EQ(DescribeTable(*table), "F a INTEGER 0\nF b INTEGER 0\n5|null\n7|null\n");
  db.Exec(u"DROP TABLE MEMORY m");
  table.reset();
  db.Database->Session()->DropConnections();
}

TEST(DDLTableStatements, ADefaultGivenByAParameterStaysThatText) {
  TSQLFixture db;
  for (const char16_t* value : {u"now", u"1+1", u"a, b) --"}) {
    SCOPED_TRACE(WideToUtf8(value));
    // The first round's DROP of a missing p succeeds, as DROP does for any missing table.
    db.Exec(u"DROP TABLE p; CREATE TABLE p (a INTEGER, s VARCHAR(20) DEFAULT :v)",
            [&](TZIXQuery& query) { query.ParamByName(u"v").SetAsString(value); });
    std::unique_ptr<TZIXTable> table = db.Table("p");
    AppendRows(*table, {{u"1"}});
    table.reset();
    std::string seen = db.Describe("p");
    // The parameter stays literal text: now is not the keyword, 1+1 is not evaluated, and the
    // closing parenthesis and dashes do not end the list.
    EXPECT_TRUE(Contains(seen, "\n1|" + WideToAnsi(value) + "\n")) << seen;
  }
  // A number stays a number.
  db.Exec(u"CREATE TABLE n (a INTEGER DEFAULT 2 * 3, b VARCHAR(5))");
  std::unique_ptr<TZIXTable> table = db.Table("n");
  // An empty row sets no column, so a takes its evaluated default 6 and b is null.
  AppendRows(*table, {{}});
  table.reset();
  std::string seen = db.Describe("n");
  EXPECT_TRUE(Contains(seen, "F a INTEGER 0 default=6\n")) << seen;
  EXPECT_TRUE(Contains(seen, "\n6|null\n")) << seen;
}

TEST(DDLTableStatements, NewNamesGivenByParametersAreTakenAsTheyAre) {
  TSQLFixture db;
  db.Exec(u"CREATE TABLE t (a INTEGER)");
  // The same new name is used for both the column rename and the table rename.
  auto setNew = [](TZIXQuery& query) { query.ParamByName(u"new").SetAsString(u"b; DROP TABLE u"); };
  db.Exec(u"ALTER TABLE t RENAME :old TO :new", [&](TZIXQuery& query) {
    query.ParamByName(u"old").SetAsString(u"a");
    setNew(query);
  });
  db.Exec(u"RENAME TABLE t TO :new", setNew);
  EXPECT_EQ(db.Describe("t"), "missing");
  // Both the table and its column carry the parameter's text as their name.
  EXPECT_EQ(db.Describe("b; DROP TABLE u"), "F b; DROP TABLE u INTEGER 0\n");
}
