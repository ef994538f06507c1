// The zixsql shell, run as a child process on real files: how it splits
// scripts, prints values, reports failures and checks a file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXTable.h"
#include "platform/db/Field.h"
#include "platform/os/DateTime.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/engine/storage/file/HeaderDamageCases.h"
#include "tests/tools/zixsql/ZixsqlRun.h"

namespace zixsql_shell_test {

using namespace zixsql_run;

// A table component on the shell's file, for filling rows the way the
// programs do.
class TShellFileTable {
 public:
  // Opens the shell's file directly through the engine in multi-user mode, under the database name
  // SHELLFILL, and then opens the named table in it; an empty password opens an unencrypted file.
  TShellFileTable(const std::string& file, const std::string& table, const std::u16string& password = u"") {
    ZIXEngineStartup();
    FDatabase.SetPassword(password);
    FDatabase.SetDatabaseName("SHELLFILL");
    FDatabase.SetDatabaseFileName(file);
    FDatabase.SetMultiUser(true);
    FDatabase.Open();
    Table.SetDatabaseName("SHELLFILL");
    Table.SetTableName(table);
    Table.Open();
  }
  // The table is closed before the database that holds it.
  ~TShellFileTable() {
    Table.Close();
    FDatabase.Close();
  }
  // Copying is disabled, so only one destructor closes this table and database.
  TShellFileTable(const TShellFileTable&) = delete;
  TShellFileTable& operator=(const TShellFileTable&) = delete;

  // FieldByName's result is dereferenced unchecked, so the name must be a field of the open table.
  TField& Field(const char16_t* name) { return *Table.FieldByName(name); }

  // Public so tests can call Append and Post directly.
  TZIXTable Table;

 private:
  TZIXDatabase FDatabase;
};

class ZixsqlShellTest : public ::testing::Test {
 protected:
  std::string Db() const { return Folder.File("shell.zix"); }
  // Prepends the fixture's database path to the given arguments.
  TShellRun Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> all{Db()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunShell(Folder, all);
  }
  TScratchFolder Folder;
};

}  // namespace zixsql_shell_test

using namespace zixsql_shell_test;

TEST_F(ZixsqlShellTest, SemicolonsInsideStringsAndCommentsDoNotSplit) {
  // The ';' characters inside a quoted name, a double-quoted name, a block comment and a line
  // comment all fail to split, giving exactly three tables; c's statement ends at the ';' on the
  // line after the line comment.
  TShellRun made = Run({"CREATE TABLE 'a;b' (x INTEGER); /* ; */ CREATE TABLE c (y INTEGER) -- ; not here\n"
                        "; CREATE TABLE \"d;\" (z INTEGER)",
                        ".tables"});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  EXPECT_EQ(made.Out, "a;b\nc\nd;\n");
  // --mark given before the path; each SELECT on an empty table prints only its mark, so the two
  // statements give #1 and #2.
  TShellRun counted = RunShell(Folder, {"--mark", Db(), "SELECT x FROM 'a;b'; -- ;\n SELECT y FROM c /* ; */"});
  ASSERT_EQ(counted.ExitCode, 0) << counted.Err;
  EXPECT_EQ(counted.Out, "#1\n#2\n");
}

TEST_F(ZixsqlShellTest, ValuesPrintInTheirFixedForms) {
  // One column of each type whose printed form is checked.
  ASSERT_EQ(Run({"CREATE TABLE v (n INTEGER, f FLOAT, d DATE, t TIME, ts TIMESTAMP, b BOOLEAN, s VARCHAR(40), "
                 "bl BLOB)"})
                .ExitCode,
            0);
  {
    // Filling through the engine sets values the shell's SQL is not used for here, such as
    // milliseconds and blob bytes; the block makes fill close the file before the shell opens it.
    TShellFileTable fill(Db(), "v");
    fill.Table.Append();
    fill.Field(u"n").SetAsInteger(-42);
    fill.Field(u"f").SetAsFloat(0.1);
    fill.Field(u"d").SetAsDateTime(EncodeDate(2024, 3, 9));
    fill.Field(u"t").SetAsDateTime(EncodeTime(7, 5, 3, 250));
    fill.Field(u"ts").SetAsDateTime(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 0));
    fill.Field(u"b").SetAsBoolean(true);
    fill.Field(u"s").SetAsString(u"سلام\ta\\b\nc\rd");
    fill.Field(u"bl").SetAsBytes({0x00, 0xAB, 0x1F});
    fill.Table.Post();
    fill.Table.Append();
    fill.Field(u"n").SetAsInteger(7);
    fill.Field(u"f").SetAsFloat(1e300);
    fill.Field(u"b").SetAsBoolean(false);
    fill.Table.Post();
  }
  // Expected forms: the float 1e300 as 1e+300, the time with 250 ms shows .250 while the timestamp
  // with 0 ms shows no fraction, a boolean as 1 or 0, text escaped, a blob as lowercase hex, and
  // every unset field as NULL.
  TShellRun run = RunShell(Folder, {"--header", Db(), "SELECT * FROM v ORDER BY n"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out,
            "n\tf\td\tt\tts\tb\ts\tbl\n"
            "-42\t0.1\t2024-03-09\t07:05:03.250\t1999-12-31 23:59:58\t1\tسلام\\ta\\\\b\\nc\\rd\t00ab1f\n"
            "7\t1e+300\tNULL\tNULL\tNULL\t0\tNULL\tNULL\n");
}

TEST_F(ZixsqlShellTest, AFailingStatementOfAFileStopsWithItsLine) {
  const std::string script = Folder.File("script.sql");
  WriteFileText(script,
                "\xEF\xBB\xBF-- a script\n"
                "CREATE TABLE one (a INTEGER);\n"
                "CREATE TABLE two (a INTEGER);\n"
                "\n"
                "/* the next one fails */\n"
                "CREATE TABLE\n"
                "  three (a NOSUCHTYPE);\n"
                "CREATE TABLE four (a INTEGER);\n");
  TShellRun run = Run({"-f", script});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("statement 3, line 7,"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("Native error: "), std::string::npos) << run.Err;
  // Tables one and two remain; four, after the failure, was never run.
  EXPECT_EQ(Run({".tables"}).Out, "one\ntwo\n");
}

TEST_F(ZixsqlShellTest, WithoutScriptsStdinIsTheScript) {
  const std::string input = Folder.File("stdin.sql");
  // With no script argument, stdin is read; the statements are split by CR LF and use a quoted
  // non-ASCII name.
  WriteFileText(input, "\xEF\xBB\xBF CREATE TABLE \"جدول\" (a INTEGER);\r\nSELECT a FROM \"جدول\";");
  TShellRun run = RunShell(Folder, {"--mark", Db()}, nullptr, input);
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "#1\n#2\n");
  EXPECT_EQ(Run({".tables"}).Out, "جدول\n");
  TShellRun again = Run({"CREATE TABLE \"جدول\" (a INTEGER)"});
  EXPECT_EQ(again.ExitCode, 1);
  // Creating the same table again fails with 1, and the error quotes the name as UTF-8.
  EXPECT_NE(again.Err.find("'جدول'"), std::string::npos) << "messages are written as UTF-8: " << again.Err;
}

TEST_F(ZixsqlShellTest, ATextErrorLateInAScriptComesAfterTheStatementsBeforeIt) {
  // Statements run as they are read, so what comes before the error has
  // run, in an argument as in a file.
  const std::string script = "CREATE TABLE one (a INTEGER);\nCREATE TABLE two (a INTEGER);\n  SELECT 'open";
  // In "  SELECT 'open" the quote is the tenth character, hence column 10; the two CREATEs before
  // it have already run.
  TShellRun run = Run({script});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("statement 3, line 3, column 10: Unterminated string"), std::string::npos) << run.Err;
  EXPECT_EQ(Run({".tables"}).Out, "one\ntwo\n");
}

TEST_F(ZixsqlShellTest, AScriptLongerThanItsReadPiecesRunsAsOne) {
  // Far more than one piece of reading, with two-byte letters, a ';' in a
  // string and in a comment on every line, a comment longer than a piece,
  // and an error at the end whose place counts every line before it.
  std::string script = "CREATE TABLE w (n INTEGER, s VARCHAR(40));\nSTART TRANSACTION;\n";
  // Lines: CREATE is 1, START is 2, the inserts are 3 to 1502, COMMIT is 1503, the long comment
  // and SELECT are 1504 with its ';' on 1505, then 1506 and 1507, and the open string on 1508 =
  // Rows + 8; statements count the same way minus one, 1507 = Rows + 7.
  constexpr int32_t Rows = 1500;
  for (int32_t n = 0; n < Rows; ++n)
    script += "INSERT INTO w (n, s) VALUES (" + std::to_string(n) + ", 'سطر;" + std::to_string(n) + "'); -- ;\n";
  script += "COMMIT;\n";
  // A block comment of 200 KiB of ';' must be skipped whole before the SELECT that follows it.
  script += "/*" + std::string(200 * 1024, ';') + "*/ SELECT COUNT(*), MAX(s) FROM w\n;\n";
  script += "SELECT s FROM w WHERE n = 777;\n";
  script += "SELECT COUNT(*) FROM w WHERE s = 'سطر;1';\n";
  script += "  SELECT 'open";
  const std::string file = Folder.File("long.sql");
  WriteFileText(file, script);
  TShellRun run = Run({"-f", file});
  EXPECT_EQ(run.ExitCode, 1);
  // MAX(s) compares text, so the value ending in ";999" beats those ending in ";1499"; then row
  // 777's text, then the single exact match for ";1".
  EXPECT_EQ(run.Out, std::to_string(Rows) + "\tسطر;999\nسطر;777\n1\n");
  const int32_t lastLine = Rows + 8;
  EXPECT_NE(run.Err.find("statement " + std::to_string(Rows + 7) + ", line " + std::to_string(lastLine) +
                         ", column 10: Unterminated string"),
            std::string::npos)
      << run.Err;
}

TEST_F(ZixsqlShellTest, AStatementWithoutAPlaceInItsMessageReportsItsStart) {
  TShellRun run = Run({"CREATE TABLE t (a INTEGER);\n  COMMIT"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("statement 2, line 2, column 3: Database is not within a transaction"), std::string::npos)
      << run.Err;
}

TEST_F(ZixsqlShellTest, AnErrorPointsOnceAtTheTokenItNamesCountedFromTheScriptsStart) {
  const std::string script = Folder.File("places.sql");
  WriteFileText(script,
                "CREATE TABLE t (a INTEGER, s VARCHAR(10));\n"
                "INSERT INTO t VALUES (1, 'x');\n");
  ASSERT_EQ(Run({"-f", script}).ExitCode, 0);
  // (a script, what its report says)
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT a FROM t;\nSELECT a,\n  nosuch FROM t", "statement 2, line 3, column 3: Cannot find field nosuch"},
      {"SELECT a FROM t; SELECT a FROM t\n WHERE a > 0 AND t.nosuch = 1",
       "statement 2, line 2, column 18: Field 't.nosuch' not found"},
      {"\n\n   SELECT * FROM nosuch", "statement 1, line 3, column 18: Table 'nosuch' not exists."},
      {"SELECT a FROM t;\n  CREATE TABLE t (a INTEGER)", "statement 2, line 2, column 16: Cannot create table"},
      {"SELECT a FROM t LIMIT 1", "statement 1, line 1, column 23: End of SQL command expected, but '1' found - "},
      {"SELECT a FROM t;\nSELECT a FROM t\n WHERE", "statement 2, line 3, column 2: Unexpected end of SQL command found - "},
      {"INSERT INTO t (a, s)\n  VALUES (2, 'Ωx')",
       "statement 1, line 2, column 14: Field 's' cannot keep the character U+03A9"},
  };
  // Columns count from the start of the line: in " WHERE a > 0 AND t.nosuch = 1", 't' is the 18th
  // character, and in "SELECT a FROM t LIMIT 1" the '1' is the 23rd.
  for (const auto& [text, report] : cases) {
    TShellRun run = Run({text});
    EXPECT_EQ(run.ExitCode, 1) << text;
    EXPECT_NE(run.Err.find(report), std::string::npos) << run.Err;
    // The engine's own " at line" wording must not appear alongside the shell's place.
    EXPECT_EQ(run.Err.find(" at line"), std::string::npos) << "the place is said once: " << run.Err;
  }
}

TEST_F(ZixsqlShellTest, AnErrorShowsItsStatementsLineWithACaretUnderItsColumn) {
  ASSERT_EQ(Run({"CREATE TABLE t (a INTEGER)"}).ExitCode, 0);
  // (a script, the report's place, the line shown and its caret)
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT a FROM t; SELECT a FROM t\n\tWHERE a > 0 AND t.nosuch = 1",
       "statement 2, line 2, column 18: Field 't.nosuch' not found - Native error: 30197\n"
       "   WHERE a > 0 AND t.nosuch = 1\n"
       "                   ^\n"},
      {"SELECT a FROM t;   SELECT nosuch FROM t",
       "statement 2, line 1, column 27: Cannot find field nosuch - Native error: 10305\n"
       "  SELECT nosuch FROM t\n"
       "         ^\n"},
  };
  // The shown line is indented two spaces, begins where the statement begins on that line, and
  // shows a tab as one space; so the caret for column 18 follows 19 spaces, and for column 27 (the
  // 8th character of a statement starting at column 20) it follows 9.
  for (const auto& [text, report] : cases) {
    const TShellRun run = Run({text});
    EXPECT_EQ(run.ExitCode, 1) << text;
    EXPECT_NE(run.Err.find(report), std::string::npos) << run.Err;
  }
}

TEST_F(ZixsqlShellTest, AReadFileNumbersItsStatementsAndLinesFromItsOwnStart) {
  const std::string script = Folder.File("read.sql");
  WriteFileText(script, "SELECT a FROM t;\nSELECT a,\n  nosuch FROM t;\n");
  // Two statements run from the argument first, but the read file's statements and lines count
  // from 1 at its own start, and the report is prefixed with its path.
  const TShellRun run = Run({"CREATE TABLE t (a INTEGER); SELECT a FROM t", ".read " + script});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find(script + ": statement 2, line 3, column 3: Cannot find field nosuch"), std::string::npos)
      << run.Err;
  EXPECT_NE(run.Err.find("\n    nosuch FROM t;\n    ^\n"), std::string::npos) << run.Err;
}

TEST_F(ZixsqlShellTest, AWrongPasswordGivesItsCode) {
  ASSERT_EQ(RunShell(Folder, {"--password", "right", Db(), "CREATE TABLE t (a INTEGER)"}).ExitCode, 0);
  // RunShell's third argument sets ZIXSQL_PASSWORD, so the environment alone opens the encrypted
  // file.
  EXPECT_EQ(RunShell(Folder, {Db(), ".tables"}, "right").Out, "t\n");
  TShellRun wrong = RunShell(Folder, {Db(), ".tables"}, "wrong");
  EXPECT_EQ(wrong.ExitCode, 1);
  // A wrong password fails with 1, and stderr carries 30445.
  EXPECT_NE(wrong.Err.find("30445"), std::string::npos) << wrong.Err;
  EXPECT_EQ(RunShell(Folder, {"--password", "wrong", Db(), ".tables"}, "right").ExitCode, 1)
      << "the option wins over the environment";
}

TEST_F(ZixsqlShellTest, UsageErrorsExitWithTwo) {
  // No arguments, --password without a value, an unknown option, an unknown dot command and -f
  // without a file each exit with 2.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"--password"}, {"--bogus", Db()}, {Db(), ".nosuch"}, {Db(), "-f"}}) {
    EXPECT_EQ(RunShell(Folder, arguments).ExitCode, 2) << (arguments.empty() ? "" : arguments.back());
  }
}

namespace zixsql_shell_test {

// The shell's files: pages of this size after a file header of 380 bytes.
constexpr size_t PageSize = 4096;
// Page n starts at byte FirstPageOffset + n * PageSize.
constexpr size_t FirstPageOffset = 380;

// Makes a table of a few rows on a new file through the shell and the
// table component; returns the number of the page holding the rows,
// found by their text in a file made the same way without a password.
int32_t MakePeopleFile(const TScratchFolder& folder, const std::string& file, const std::string& password) {
  // The row text can only be found by search in the unencrypted copy; its page number is then used
  // for the encrypted file, which is built by the same steps.
  const std::string plain = file + ".plain";
  for (const std::string& path : {plain, file}) {
    std::vector<std::string> arguments;
    const bool encrypted = path == file && !password.empty();
    if (encrypted) arguments = {"--password", password};
    // .check on the freshly made table must print ok before any rows go in.
    arguments.insert(arguments.end(), {path, "CREATE TABLE people (id INTEGER, name VARCHAR(40))", ".check"});
    EXPECT_EQ(RunShell(folder, arguments).Out, "ok\n");
    // The table component takes a UTF-16 password, hence Utf8ToWide.
    TShellFileTable fill(path, "people", encrypted ? Utf8ToWide(password) : u"");
    for (int32_t i = 0; i < 3; ++i) {
      fill.Table.Append();
      fill.Field(u"id").SetAsInteger(i);
      fill.Field(u"name").SetAsString(u"FINDMEFINDMEFINDME");
      fill.Table.Post();
    }
  }
  const size_t at = ReadFileText(plain).find("FINDMEFINDMEFINDME");
  EXPECT_NE(at, std::string::npos);
  // For example, the text found at byte 4500 gives (4500 - 380) / 4096 = 1, so page 1.
  return int32_t((at - FirstPageOffset) / PageSize);
}

}  // namespace zixsql_shell_test

TEST_F(ZixsqlShellTest, PagesAccountsForTheTablesPagesAndTheWholeFile) {
  const std::string file = Folder.File("people.zix");
  MakePeopleFile(Folder, file, "");
  const TShellRun run = RunShell(Folder, {file, ".pages"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // The pages on the line that starts with name; -1 when there is none.
  auto pagesOf = [&](const std::string& name) {
    // Matches a line that begins with the name and a space, then reads the number after it; a line
    // "file 3" gives 3.
    const size_t at = run.Out.find("\n" + name + " ");
    if (at == std::string::npos) return int64_t(-1);
    std::istringstream line(run.Out.substr(at + 1 + name.size()));
    int64_t pages = -1;
    line >> pages;
    return pages;
  };
  // Three short rows fit on one records page.
  EXPECT_EQ(pagesOf("table people records"), 1) << run.Out;
  // The file is exactly the header plus the pages reported for "file", so .pages counts every page
  // in it.
  EXPECT_EQ(FirstPageOffset + size_t(pagesOf("file")) * PageSize, ReadFileText(file).size()) << run.Out;
}

TEST_F(ZixsqlShellTest, CheckNamesTheTableAndPageOfAFlippedByte) {
  struct TCase {
    const char* Password;
    size_t Offset;  // of the flipped byte in the page
  };
  // Without a password a page has no checksum: its type is flipped. With
  // one, a byte of the encrypted data.
  for (const TCase& flip : {TCase{"", 8}, TCase{"secret", 1000}}) {
    // Each case uses its own file, named after its password.
    SCOPED_TRACE(flip.Password);
    const std::string file = Folder.File(std::string("people") + flip.Password + ".zix");
    const int32_t pageNo = MakePeopleFile(Folder, file, flip.Password);
    std::vector<std::string> arguments;
    if (*flip.Password) arguments = {"--password", flip.Password};
    arguments.push_back(file);
    arguments.push_back(".check");
    TShellRun healthy = RunShell(Folder, arguments);
    ASSERT_EQ(healthy.ExitCode, 0) << healthy.Out << healthy.Err;
    ASSERT_EQ(healthy.Out, "ok\n");
    std::string bytes = ReadFileText(file);
    // Flips one bit at the chosen offset inside the page holding the rows; .check must then exit 1
    // and name both the table and that page.
    bytes.at(FirstPageOffset + size_t(pageNo) * PageSize + flip.Offset) ^= 0x01;
    WriteFileText(file, bytes);
    TShellRun damaged = RunShell(Folder, arguments);
    EXPECT_EQ(damaged.ExitCode, 1);
    EXPECT_NE(damaged.Out.find("people"), std::string::npos) << damaged.Out << damaged.Err;
    EXPECT_NE(damaged.Out.find("page " + std::to_string(pageNo)), std::string::npos) << damaged.Out << damaged.Err;
  }
}

// Header fields that size what the check walks, damaged on disk: the check
// reports the field and ends with 1 instead of dying on the size.
TEST_F(ZixsqlShellTest, CheckReportsADamagedHeaderField) {
  // Each case gives a header field's name, its offset and the bytes to write over it.
  const std::vector<THeaderDamage> cases = HeaderCountDamages();
  for (size_t caseNo = 0; caseNo < cases.size(); ++caseNo) {
    const THeaderDamage& damage = cases[caseNo];
    SCOPED_TRACE(damage.Field + (" at " + std::to_string(damage.Offset)));
    const std::string file = Folder.File("header" + std::to_string(caseNo) + ".zix");
    MakePeopleFile(Folder, file, "");
    std::string bytes = ReadFileText(file);
    // replace overwrites exactly Bytes.size() bytes, so the file keeps its length.
    bytes.replace(size_t(damage.Offset), damage.Bytes.size(), damage.Bytes);
    WriteFileText(file, bytes);
    TShellRun checked = RunShell(Folder, {file, ".check"});
    EXPECT_EQ(checked.ExitCode, 1) << checked.Out << checked.Err;
    // The field's name may appear on either stdout or stderr.
    EXPECT_NE((checked.Out + checked.Err).find(damage.Field), std::string::npos) << checked.Out << checked.Err;
  }
}
