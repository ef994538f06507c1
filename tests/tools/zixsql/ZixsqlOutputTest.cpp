// How the zixsql shell writes results: computed columns under their
// expressions, the three modes, CSV as RFC 4180 has it, NULL and the text
// 'NULL' told apart, and .schema.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/ScratchFolder.h"
#include "tests/tools/zixsql/ZixsqlRun.h"

namespace zixsql_output_test {

using namespace zixsql_run;

// Every test starts from the same four rows in output.zix, which the constructor builds in a
// single shell run.
class ZixsqlOutputTest : public ::testing::Test {
 protected:
  ZixsqlOutputTest() {
    // The rows cover each case the printers must handle: row 1 stores the text 'NULL', row 2 a
    // real NULL name, row 3 quotes, a comma and CR LF, and row 4 a tab, a trailing backslash and a
    // NULL price.
    TShellRun made = RunShell(Folder, {Db(),
                                       "CREATE TABLE item (id INTEGER NOT NULL, name VARCHAR(30), price FLOAT, "
                                       "PRIMARY KEY (id));"
                                       "CREATE INDEX item_name ON item (name);"
                                       "INSERT INTO item (id, name, price) VALUES (1, 'NULL', 2.5);"
                                       "INSERT INTO item (id, name, price) VALUES (2, NULL, 4);"
                                       "INSERT INTO item (id, name, price) VALUES (3, 'say \"hi\", then\r\nbye', 1);"
                                       "INSERT INTO item (id, name, price) VALUES (4, 'tab\there\\', NULL)"});
    EXPECT_EQ(made.ExitCode, 0) << made.Err;
  }
  std::string Db() const { return Folder.File("output.zix"); }
  // Prepends the fixture's database path, so each test passes only options and scripts.
  TShellRun Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{Db()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunShell(Folder, all);
  }
  TScratchFolder Folder;
};

}  // namespace zixsql_output_test

using namespace zixsql_output_test;

TEST_F(ZixsqlOutputTest, AComputedColumnIsHeadedByItsExpressionOrAlias) {
  struct TCase {
    std::string Query;
    std::string Header;
  };
  // A header keeps the expression's text exactly as written, including its spacing ("price*2"
  // against "id + 1"); an alias replaces it even across a line break, and item.* expands to the
  // three column names.
  const std::vector<TCase> cases = {
      {"SELECT count(*) FROM item", "count(*)"},
      {"SELECT id, price*2, name FROM item WHERE id = 1", "id\tprice*2\tname"},
      {"SELECT price *\n   2 AS twice, id FROM item WHERE id = 1", "twice\tid"},
      {"SELECT DISTINCT TOP 1 id + 1, UPPER(name) FROM item WHERE id = 1", "id + 1\tUPPER(name)"},
      {"SELECT item.*, id * 3 FROM item WHERE id = 1", "id\tname\tprice\tid * 3"},
      {"SELECT COUNT(*), MAX(price) FROM item GROUP BY name ORDER BY 1", "COUNT(*)\tMAX(price)"},
      {"SELECT id - 1 FROM item WHERE id = 1 UNION SELECT id FROM item WHERE id = 2", "id - 1"},
  };
  for (const TCase& query : cases) {
    TShellRun run = Run({"--header", query.Query});
    ASSERT_EQ(run.ExitCode, 0) << query.Query << run.Err;
    // Only the header is compared: the text before the first newline.
    EXPECT_EQ(run.Out.substr(0, run.Out.find('\n')), query.Header) << query.Query;
  }
}

TEST_F(ZixsqlOutputTest, NullAndTheTextNullAreToldApartInEveryMode) {
  struct TCase {
    std::string Mode;
    std::string Out;
  };
  // In tabs and column modes the text 'NULL' prints as \NULL and a real NULL as NULL; in csv the
  // text is written bare and a real NULL becomes an empty field.
  const std::vector<TCase> cases = {
      {"tabs", "id\tname\n1\t\\NULL\n2\tNULL\n"},
      {"csv", "id,name\r\n1,NULL\r\n2,\r\n"},
      {"column", "id  name\n--  -----\n1   \\NULL\n2   NULL\n"},
  };
  // Column mode sizes each column to its widest cell: "\NULL" is 5 characters, so the name column
  // gets five dashes, and columns are separated by two spaces with no padding after the last one.
  for (const TCase& mode : cases) {
    TShellRun run = Run({"--header", "--mode", mode.Mode, "SELECT id, name FROM item WHERE id < 3 ORDER BY id"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, mode.Out) << mode.Mode;
  }
}

TEST_F(ZixsqlOutputTest, EscapedCharactersAreWrittenAsTwoWhereverTheyStand) {
  // In the C++ source, '\t' and '\n' are real control characters inside the SQL, and '\\\\\\' is
  // three backslashes.
  TShellRun filled = Run({"INSERT INTO item (id, name) VALUES (5, '\tlead');"
                          "INSERT INTO item (id, name) VALUES (6, 'trail\n');"
                          "INSERT INTO item (id, name) VALUES (7, '\\\\\\');"
                          "INSERT INTO item (id, name) VALUES (8, 'a\r\n\t\\b')"});
  ASSERT_EQ(filled.ExitCode, 0) << filled.Err;
  TShellRun run = Run({"SELECT id, name FROM item WHERE id >= 5 ORDER BY id"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // Each tab, CR, LF and backslash is written as a backslash plus a letter, wherever it stands in
  // the value, so three backslashes print as six.
  EXPECT_EQ(run.Out, "5\t\\tlead\n6\ttrail\\n\n7\t\\\\\\\\\\\\\n8\ta\\r\\n\\t\\\\b\n");
}

TEST_F(ZixsqlOutputTest, CsvQuotesAsRfc4180) {
  // The dot commands given as arguments set the same state that --header and --mode do.
  TShellRun run = Run({".headers on", ".mode csv", "SELECT id, name, price FROM item WHERE id > 2 ORDER BY id"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // Under RFC 4180, a field containing a quote, comma or line break is quoted, with inner quotes
  // doubled and CR LF kept raw; row 4's tab and backslash are written unescaped, and its NULL
  // price is an empty field.
  EXPECT_EQ(run.Out,
            "id,name,price\r\n"
            "3,\"say \"\"hi\"\", then\r\nbye\",1\r\n"
            "4,tab\there\\,\r\n");
}

TEST_F(ZixsqlOutputTest, ColumnModeLinesValuesUpUnderTheirNames) {
  TShellRun run = Run({"--mode", "column", "SELECT id, price, id * 100 FROM item ORDER BY id"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // The third header "id * 100" is 8 wide, so it gets 8 dashes; numbers are left-aligned like
  // text.
  EXPECT_EQ(run.Out,
            "id  price  id * 100\n"
            "--  -----  --------\n"
            "1   2.5    100\n"
            "2   4      200\n"
            "3   1      300\n"
            "4   NULL   400\n");
}

TEST_F(ZixsqlOutputTest, SchemaShowsColumnsKeysAndIndexes) {
  TShellRun run = Run({".schema item"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  for (const char* part : {"CREATE TABLE item", "id INTEGER NOT NULL", "name VARCHAR(30)", "price FLOAT",
                           "PRIMARY KEY", "item_name"}) {
    EXPECT_NE(run.Out.find(part), std::string::npos) << part << "\n" << run.Out;
  }
  // .schema output uses bare LF line ends.
  EXPECT_EQ(run.Out.find('\r'), std::string::npos);
  TShellRun all = Run({"CREATE TABLE another (x INTEGER)", ".schema"});
  // With no table named, .schema lists every table; "another" comes first even though it was made
  // after item.
  EXPECT_LT(all.Out.find("CREATE TABLE another"), all.Out.find("CREATE TABLE item")) << all.Out;
  TShellRun missing = Run({".schema nosuch"});
  // A missing table fails with 1 and is named in stderr, while two names is a usage error with
  // exit code 2.
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Err.find("nosuch"), std::string::npos) << missing.Err;
  EXPECT_EQ(Run({".schema a b"}).ExitCode, 2);
}

TEST_F(ZixsqlOutputTest, ReadRunsAFileAndNamesItInAFailure) {
  const std::string script = Folder.File("more.sql");
  WriteFileText(script, "INSERT INTO item (id) VALUES (5);\nSELECT nosuch FROM item;\n");
  // The read file inserts row 5 and then fails on its second line; the run stops there, so the
  // later COUNT never prints.
  TShellRun run = Run({".read " + script, "SELECT COUNT(*) FROM item"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find(script + ": statement "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("line 2"), std::string::npos) << run.Err;
  // The INSERT made before the failure was kept: a fresh run counts 5 rows.
  EXPECT_EQ(Run({"SELECT COUNT(*) FROM item"}).Out, "5\n");
}
