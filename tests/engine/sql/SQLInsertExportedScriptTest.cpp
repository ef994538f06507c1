// A table written out as a SQL script by the table component and run
// through the SQL processor into a new database comes back with the same
// definitions, defaults and rows.
#include <gtest/gtest.h>

#include <string>

#include "engine/dataset/ZIXExportToSql.h"
#include "tests/engine/sql/SQLInsertTestSupport.h"

namespace sql_insert_exported_script_test {

using namespace sql_insert_test_support;

const std::u16string PersianText = u"\u0639\u0644\u06CC \u06F1\u06F2";

}  // namespace sql_insert_exported_script_test

using namespace sql_insert_exported_script_test;

TEST(SQLInsertExportedScript, AnExportedTableRunIntoANewDatabaseComesBackTheSame) {
  TSQLFixture source("SOURCEDB");
  source.Exec(u"CREATE TABLE 'MY TABLE' (ID INTEGER NOT NULL, NAME VARCHAR(20) DEFAULT 'it''s', "
              u"W WIDESTRING(20), AMOUNT FLOAT DEFAULT 2.5, DAY DATE, FLAG BOOLEAN, "
              u"PRIMARY KEY (ID), UNIQUE INDEX BYNAME (NAME))");
  source.Exec(u"INSERT INTO 'MY TABLE' VALUES (1, 'it''s -- ; '' OR 1=1', :w, 0.1, DATE '2024-03-20', TRUE), "
              u"(2, NULL, NULL, NULL, NULL, NULL), (3, 'three', 'x', -1e10, DATE '1999-12-31', FALSE)",
              [](TZIXQuery& query) { query.ParamByName(u"w").SetAsWideString(PersianText); });
  std::unique_ptr<TZIXTable> table = source.Table("MY TABLE");
  TZIXExportToSqlOptions& options = table->ExportToSqlOptions();
  options.SetStructure(true);
  options.SetAddDropTable(false);
  options.SetData(true);
  options.SetFieldNamesInInserts(true);
  const std::u16string script = table->ExportToSQL();
  table.reset();
  const std::string expected = source.Describe("MY TABLE");
  ASSERT_TRUE(Contains(expected, "I BYNAME (NAME)")) << expected;

  TSQLFixture target("TARGETDB");
  target.Exec(script);
  EXPECT_EQ(target.Query->RowsAffected(), 3);
  EXPECT_EQ(target.Describe("MY TABLE"), expected);
}
