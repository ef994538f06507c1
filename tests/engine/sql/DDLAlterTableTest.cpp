// ALTER TABLE on a table of a thousand rows: each change of the columns
// keeps every row's remaining values, as a second process reads them back
// from the file; a refused or failed change leaves the table as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/sql/ZIXDDLTable.h"
#include "tests/engine/sql/DDLTableTestSupport.h"
#include "tests/support/FaultyFileSystem.h"

namespace ddl_alter_table_test {

using namespace ddl_table_test_support;

// t (id, a, b, c) with rows id, 2 * id, "r" id, id % 7, and a primary key
// on id.
void CreateNumbersTable(TSQLFixture& db, int32_t rowCount) {
  db.Exec(u"CREATE TABLE t (id INTEGER, a INTEGER, b VARCHAR(10), c INTEGER, PRIMARY KEY (id))");
  std::vector<std::vector<std::u16string>> rows;
  for (int32_t id = 1; id <= rowCount; ++id)
    rows.push_back({IntToWideStr(id), IntToWideStr(2 * id), u"r" + IntToWideStr(id), IntToWideStr(id % 7)});
  std::unique_ptr<TZIXTable> table = db.Table("t");
  // One commit for all rows instead of one per row.
  db.Database->StartTransaction();
  AppendRows(*table, rows);
  db.Database->Commit();
}

// The rows part of a description: each row's values, for the columns
// chosen from id, a, b, c, a column holding "q" and a NULL column "n".
std::string ExpectedRows(int32_t rowCount, const std::string& columns) {
  std::string text;
  for (int32_t id = 1; id <= rowCount; ++id) {
    std::string row;
    for (char column : columns) {
      if (!row.empty()) row += "|";
      switch (column) {
        case 'i': row += std::to_string(id); break;
        case 'a': row += std::to_string(2 * id); break;
        case 'b': row += "r" + std::to_string(id); break;
        case 'c': row += std::to_string(id % 7); break;
        case 'q': row += "q"; break;
        default: row += "null"; break;
      }
    }
    text += row + "\n";
  }
  return text;
}

// The description without its rows.
std::string Structure(const std::string& description) {
  std::string text;
  size_t start = 0;
  while (start < description.size()) {
    size_t end = description.find('\n', start);
    std::string line = description.substr(start, end - start + 1);
    if (line.rfind("F ", 0) == 0 || line.rfind("I ", 0) == 0) text += line;
    start = end + 1;
  }
  return text;
}

std::string Rows(const std::string& description) {
  std::string structure = Structure(description);
  return description.substr(structure.size());
}

constexpr int32_t Rows1000 = 1000;

}  // namespace ddl_alter_table_test

using namespace ddl_alter_table_test;

TEST(DDLAlterTable, EachChangeOfTheColumnsKeepsEveryRowsRemainingValues) {
  TSQLFixture db;
  CreateNumbersTable(db, Rows1000);
  ASSERT_EQ(Rows(db.Describe("t")), ExpectedRows(Rows1000, "iabc"));
  struct TStep {
    const char16_t* SQL;
    std::string Table;
    std::string Structure;
    std::string Columns;
  };
  const TStep steps[] = {
      {u"ALTER TABLE t ADD (d INTEGER, e VARCHAR(4) DEFAULT 'q')", "t",
       "F id INTEGER 0\nF a INTEGER 0\nF b STRING 10\nF c INTEGER 0\nF d INTEGER 0\nF e STRING 4 default=\"q\"\n"
       "I C_PK$id (id) desc() nocase() primary\n",
       "iabcnq"},
      {u"ALTER TABLE t DROP (c, e)", "t",
       "F id INTEGER 0\nF a INTEGER 0\nF b STRING 10\nF d INTEGER 0\nI C_PK$id (id) desc() nocase() primary\n", "iabn"},
      {u"ALTER TABLE t DROP COLUMN d", "t",
       "F id INTEGER 0\nF a INTEGER 0\nF b STRING 10\nI C_PK$id (id) desc() nocase() primary\n", "iab"},
      {u"ALTER TABLE t MODIFY (b VARCHAR(20) NOT NULL)", "t",
       "F id INTEGER 0\nF a INTEGER 0\nF b STRING 20 required\nI C_PK$id (id) desc() nocase() primary\n", "iab"},
      {u"ALTER TABLE t RENAME COLUMN a TO aa", "t",
       "F id INTEGER 0\nF aa INTEGER 0\nF b STRING 20 required\nI C_PK$id (id) desc() nocase() primary\n", "iab"},
      {u"ALTER TABLE t RENAME TO u", "u",
       "F id INTEGER 0\nF aa INTEGER 0\nF b STRING 20 required\nI C_PK$id (id) desc() nocase() primary\n", "iab"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(WideToUtf8(step.SQL));
    db.Exec(step.SQL);
    std::string seen = db.Describe(step.Table);
    EXPECT_EQ(Structure(seen), step.Structure);
    EXPECT_TRUE(Rows(seen) == ExpectedRows(Rows1000, step.Columns)) << Rows(seen).substr(0, 200);
  }
  EXPECT_EQ(db.Describe("t"), "missing");
}

TEST(DDLAlterTable, AddingAnExistingColumnIsRefusedUnlessIfNotExists) {
  TSQLFixture db;
  CreateNumbersTable(db, 20);
  std::string before = db.Describe("t");
  TSQLError error = db.ErrorOf(u"ALTER TABLE t ADD (x INTEGER, c INTEGER)");
  EXPECT_EQ(error.Code, ZIXErrAlterTableFailed);
  EXPECT_TRUE(Contains(error.Message, "Error altering table: '")) << error.Message;
  EXPECT_TRUE(Contains(error.Message, "Field by name 'c' already exists")) << error.Message;
  EXPECT_EQ(db.Describe("t"), before);
  db.Exec(u"ALTER TABLE t ADD (IF NOT EXISTS c INTEGER)");
  EXPECT_EQ(db.Describe("t"), before);
  struct TCase {
    const char16_t* SQL;
    std::string InMessage;
  };
  const TCase cases[] = {{u"ALTER TABLE t MODIFY (nosuch INTEGER)", "Field 'nosuch' not found"},
                         {u"ALTER TABLE t DROP (nosuch)", "Field 'nosuch' not found"},
                         {u"ALTER TABLE t RENAME nosuch TO x", "nosuch"},
                         {u"ALTER TABLE nosuch ADD (x INTEGER)", "nosuch"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.SQL));
    error = db.ErrorOf(c.SQL);
    EXPECT_EQ(error.Code, ZIXErrAlterTableFailed);
    EXPECT_TRUE(Contains(error.Message, c.InMessage)) << error.Message;
  }
  EXPECT_EQ(db.Describe("t"), before);
}

TEST(DDLAlterTable, ARestructureInATransactionIsRefusedAndChangesNothing) {
  TSQLFixture db;
  CreateNumbersTable(db, 20);
  std::string before = db.Describe("t");
  db.Database->StartTransaction();
  TSQLError error = db.ErrorOf(u"ALTER TABLE t ADD (x INTEGER)");
  db.Database->Rollback();
  EXPECT_EQ(error.Code, ZIXErrAlterTableFailed);
  EXPECT_EQ(db.Describe("t"), before);
}

TEST(DDLAlterTable, ARestructureWhoseWritesFailLeavesTheTableAsItWasOrItsRowsAside) {
  // Three write calls in a row fail, from a later call each round, until
  // the change needs none of them: enough to defeat a retry and the
  // restructure's own undo.
  int32_t usableRounds = 0;
  int64_t step = 1;
  // Every round starts from the same table.
  std::string before;
  for (int64_t failingWrite = 1;; failingWrite += step) {
    SCOPED_TRACE(failingWrite);
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    TSQLFixture db;
    CreateNumbersTable(db, 30);
    if (before.empty()) before = db.Describe("t");
    faulty.FailWriteCalls(failingWrite, 3);
    TSQLError error = db.ErrorOf(u"ALTER TABLE t ADD (x INTEGER)");
    faulty.Heal();
    // A commit that failed half way leaves its journal, and the database
    // takes no change until it is opened again.
    bool usable = SQLErrorOf([&] {
                    std::vector<std::string> tables;
                    db.Database->GetTablesList(tables);
                  }).Code == 0;
    std::string seen = db.Describe("t");
    if (error.Code == 0) {
      EXPECT_TRUE(Contains(seen, "F x INTEGER")) << seen;
      break;
    }
    EXPECT_EQ(error.Code, ZIXErrAlterTableFailed) << error.Message;
    if (usable) ++usableRounds;
    if (seen != before) {
      // The restructure's undo failed too (a failed commit that touched
      // nothing leaves the database usable, and the next failing writes
      // strike the undo): the old table, whole, is aside under its
      // temporary name.
      std::vector<std::string> tables;
      db.Database->GetTablesList(tables);
      auto aside = std::find_if(tables.begin(), tables.end(),
                                [](const std::string& name) { return name.rfind("OLD_t_", 0) == 0; });
      ASSERT_NE(aside, tables.end());
      EXPECT_EQ(db.Describe(*aside), before);
    }
    ASSERT_LT(failingWrite, 2000);
    if (failingWrite > 16) step = 11;
  }
  EXPECT_GT(usableRounds, 10);
}

TEST(DDLAlterTable, AddAndModifyAddTheIndexesTheyWriteAndKeepTheTablesOwn) {
  TSQLFixture db;
  CreateNumbersTable(db, 20);
  db.Exec(u"ALTER TABLE t ADD (x INTEGER, UNIQUE INDEX ux (x DESC, id))");
  db.Exec(u"ALTER TABLE t MODIFY (b VARCHAR(12), INDEX (b NOCASE))");
  std::string seen = db.Describe("t");
  EXPECT_EQ(Structure(seen),
            "F id INTEGER 0\nF a INTEGER 0\nF b STRING 12\nF c INTEGER 0\nF x INTEGER 0\n"
            "I C_PK$id (id) desc() nocase() primary\n"
            "I ux (x;id) desc(x) nocase() unique\n"
            "I i$b (b) desc() nocase(b)\n");
  EXPECT_EQ(Rows(seen), ExpectedRows(20, "iabcn"));
  // A column an index still uses is not dropped: the change fails whole.
  TSQLError error = db.ErrorOf(u"ALTER TABLE t DROP COLUMN x");
  EXPECT_EQ(error.Code, ZIXErrAlterTableFailed);
  EXPECT_EQ(db.Describe("t"), seen);
}

TEST(DDLAlterTable, ACompressionModeBeyondNineIsRefusedAndTheTableStaysUsable) {
  TSQLFixture db;
  for (const char16_t* sql : {u"CREATE TABLE bo (b BLOB BLOBCOMPRESSIONMODE 10)",
                              u"CREATE TABLE bo (b BLOB BLOBCOMPRESSIONMODE 99)"}) {
    SCOPED_TRACE(WideToUtf8(sql));
    EXPECT_EQ(db.ErrorOf(sql).Code, ZIXErrDDLIntegerOutOfRange);
    EXPECT_FALSE(db.Table("bo")->Exists());
  }
  db.Exec(u"CREATE TABLE bo (id INTEGER, b BLOB BLOBCOMPRESSIONMODE 9)");
  const std::string before = db.Describe("bo");
  for (const char16_t* sql : {u"ALTER TABLE bo ADD (c BLOB BLOBCOMPRESSIONMODE 10)",
                              u"ALTER TABLE bo MODIFY (b BLOB BLOBCOMPRESSIONMODE 12)"}) {
    SCOPED_TRACE(WideToUtf8(sql));
    EXPECT_EQ(db.ErrorOf(sql).Code, ZIXErrDDLIntegerOutOfRange);
    EXPECT_EQ(db.Describe("bo"), before);
  }
  db.Exec(u"INSERT INTO bo (id) VALUES (1)");
  EXPECT_TRUE(Contains(db.Describe("bo"), "\n1|")) << db.Describe("bo");
  db.Exec(u"DROP TABLE bo");
  EXPECT_FALSE(db.Table("bo")->Exists());
}
