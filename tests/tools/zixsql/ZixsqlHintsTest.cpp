// The shell's one line of plain words under an error: another dialect's
// habit and what to write instead, the type names, a character a column
// or name cannot keep, a file another program holds, and files that are no
// database; an error that says enough gets none.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/ScratchFolder.h"
#include "tests/support/DatabaseHolder.h"
#include "tests/tools/zixsql/ZixsqlRun.h"

namespace zixsql_hints_test {

using namespace zixsql_run;

// The hint lines the run wrote.
std::vector<std::string> Hints(const TShellRun& run) {
  // Keeps only stderr lines that start with "zixsql: hint: ", stripped of those 14 characters, in
  // output order.
  std::vector<std::string> hints;
  std::istringstream lines(run.Err);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind("zixsql: hint: ", 0) == 0) hints.push_back(line.substr(14));
  return hints;
}

class ZixsqlHintsTest : public ::testing::Test {
 protected:
  // Runs before each test, after Folder is built, so every test starts from a fresh database
  // holding table t (n INTEGER, s VARCHAR(10)).
  ZixsqlHintsTest() {
    const TShellRun made = RunShell(Folder, {Db(), "CREATE TABLE t (n INTEGER, s VARCHAR(10))"});
    EXPECT_EQ(made.ExitCode, 0) << made.Err;
  }
  std::string Db() const { return Folder.File("hints.zix"); }
  // A scratch folder for each test; Db() and every other file made here live inside it.
  TScratchFolder Folder;
};

}  // namespace zixsql_hints_test

using namespace zixsql_hints_test;

TEST_F(ZixsqlHintsTest, AnotherDialectsHabitIsAnsweredWithWhatToWriteInstead) {
  // (the statement, a part of its one hint; empty: no hint)
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT n FROM t LIMIT 5", "write SELECT TOP n"},
      {"BEGIN", "START TRANSACTION"},
      {"begin transaction", "START TRANSACTION"},
      {"SELECT n FROM t WHERE n != 1", "is written <>"},
      {"SELECT substr(s, 2, 3) FROM t", "SUBSTRING(s FROM 2 FOR 3) or SUBSTRING(s, 2, 3)"},
      {"CREATE TABLE u (a TEXT)", "the type names are CHAR, FIXEDCHAR, STRING, VARCHAR"},
      {"SELECT CAST(s AS NVARCHAR) FROM t", "WIDEVARCHAR"},
      {"INSERT INTO t (s) VALUES ('a😀')",
       "8-bit code-page text, which has no '😀' (U+1F600); a WIDEVARCHAR (WIDESTRING) or WIDEMEMO column"},
      {"CREATE TABLE Ωmega (a INTEGER)", "names are 8-bit code-page text, which has no 'Ω' (U+03A9)"},
      // Errors that say what they are need no hint; nor does LIMIT as a name.
      {"SELECT nosuch FROM t", ""},
      {"SELECT limit FROM t", ""},
      {"SELECT n FROM t WHERE s = 'LIMIT 5' AND x = 1", ""},
  };
  // Every statement must fail with exit code 1; an empty fragment requires no hint, otherwise
  // exactly one hint holding it. LIMIT as a column name or inside a string literal gets no hint,
  // so the habit is not found by searching the raw text.
  for (const auto& [statement, hint] : cases) {
    const TShellRun run = RunShell(Folder, {Db(), statement});
    EXPECT_EQ(run.ExitCode, 1) << statement;
    const std::vector<std::string> hints = Hints(run);
    if (hint.empty()) {
      EXPECT_TRUE(hints.empty()) << statement << "\n" << run.Err;
      continue;
    }
    ASSERT_EQ(hints.size(), 1u) << statement << "\n" << run.Err;
    EXPECT_NE(hints[0].find(hint), std::string::npos) << statement << "\n" << run.Err;
    // The hint comes after the error it explains.
    EXPECT_LT(run.Err.find("Native error"), run.Err.find("zixsql: hint: ")) << run.Err;
  }
}

TEST_F(ZixsqlHintsTest, AFileThatIsNoDatabaseIsToldWhatItIsWithItsFirstBytes) {
  const std::string empty = Folder.File("empty.zix");
  // An empty file, a text file and a directory; each run must fail with this one hint and no
  // other.
  WriteFileText(empty, "");
  const std::string text = Folder.File("text.zix");
  WriteFileText(text, "hello, this is text and no database at all\n");
  const std::string folder = Folder.File("folder.zix");
  std::filesystem::create_directory(folder);
  // The text file's hint shows its first 16 bytes in hex beside the signature a database begins
  // with.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {empty, empty + " is not a database: the file is empty"},
      {text, text + " is not a database: it begins 68 65 6c 6c 6f 2c 20 74 68 69 73 20 69 73 20 74, where a "
                    "database begins 5a 49 58 4f 4c 49 4e 45 44 41 54 41 42 41 53 45 (\"ZIXOLINEDATABASE\")"},
      {folder, folder + " is a directory, not a database file"},
  };
  for (const auto& [file, hint] : cases) {
    const TShellRun run = RunShell(Folder, {file, ".tables"});
    EXPECT_EQ(run.ExitCode, 1) << file;
    EXPECT_EQ(Hints(run), std::vector<std::string>{hint}) << run.Err;
  }
  // The fixture's real database lists its tables with no hint.
  EXPECT_TRUE(Hints(RunShell(Folder, {Db(), ".tables"})).empty());
}

TEST_F(ZixsqlHintsTest, ADatabaseAnotherProgramHoldsSaysSo) {
  // The holder keeps Db() open while the shell runs and must answer 'W' first; stderr must then
  // carry 20094 and one hint naming the file.
  TDatabaseHolder holder(Db(), false);
  ASSERT_EQ(holder.Answer(), 'W');
  const TShellRun run = RunShell(Folder, {Db(), ".tables"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("20094"), std::string::npos) << run.Err;
  const std::vector<std::string> hints = Hints(run);
  ASSERT_EQ(hints.size(), 1u) << run.Err;
  EXPECT_NE(hints[0].find("another program holds " + Db() + " open by itself"), std::string::npos) << run.Err;
}

TEST_F(ZixsqlHintsTest, AConversionOfTheFieldLayerCarriesTheCodeOfItsKind) {
  // A FLOAT column given 'abc' fails in conversion; the error must name the column and carry
  // native code 30508.
  ASSERT_EQ(RunShell(Folder, {Db(), "CREATE TABLE f (x FLOAT)"}).ExitCode, 0);
  const TShellRun run = RunShell(Folder, {Db(), "INSERT INTO f (x) VALUES ('abc')"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("Column 'x': "), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("Native error: 30508"), std::string::npos) << run.Err;
}

TEST_F(ZixsqlHintsTest, AnErrorThatShowsTheEnginesInsidesIsSaidInPlainWordsAtTheRightPlace) {
  // Rows with id 5 and 6 exist, so both inserting id 5 and updating 6 to 5 break the primary key.
  const std::string made = "CREATE TABLE p (id INTEGER NOT NULL, name VARCHAR(5), born DATE, PRIMARY KEY (id));"
                           "INSERT INTO p (id, born) VALUES (5, '2020-01-02');"
                           "INSERT INTO p (id, born) VALUES (6, '2020-01-03')";
  ASSERT_EQ(RunShell(Folder, {Db(), made}).ExitCode, 0);
  struct TCase {
    std::string Statement;
    std::string Place;  // "line L, column C" of the report
    std::string Hint;   // a part of its one hint
  };
  const std::vector<TCase> cases = {
      {"INSERT INTO p (id, name) VALUES (5, 'x')", "line 1, column 1",
       "duplicate value in the primary key of p (id = 5)"},
      {"UPDATE p SET id = 5 WHERE id = 6", "line 1, column 1", "duplicate value in the primary key of p (id = 5)"},
      {"SELECT *\n  FROM nosuch", "line 2, column 8", "no table nosuch"},
      {"SELECT id, name FROM p GROUP BY id", "line 1, column 12",
       "column name is not in GROUP BY: every column of a grouped SELECT is grouped or aggregated"},
      {"select 1", "line 1, column 8", "every SELECT has a FROM"},
      {"CREATE TABLE v (a INTEGER, b varchar)", "line 1, column 37", "VARCHAR needs its size: write VARCHAR(n)"},
      {"SELECT id FROM p WHERE born = 'notadate'", "line 1, column 31",
       "'notadate' is not a DATE, as born is: write a DATE as 'YYYY-MM-DD'"},
      {"select Day from p", "line 1, column 8", "DAY is a reserved word: write a name that is one in brackets, [Day]"},
      {"SELECT id FROM p WHERE day = 1", "line 1, column 24",
       "DAY is a reserved word: write a name that is one in brackets, [day]"},
  };
  for (const TCase& failing : cases) {
    SCOPED_TRACE(failing.Statement);
    const TShellRun run = RunShell(Folder, {Db(), failing.Statement});
    EXPECT_EQ(run.ExitCode, 1);
    // The place follows "statement 1, "; the reserved-word hint repeats the name as written, [Day]
    // or [day].
    EXPECT_NE(run.Err.find("statement 1, " + failing.Place + ": "), std::string::npos) << run.Err;
    const std::vector<std::string> hints = Hints(run);
    ASSERT_EQ(hints.size(), 1u) << run.Err;
    EXPECT_NE(hints[0].find(failing.Hint), std::string::npos) << run.Err;
  }
}

TEST_F(ZixsqlHintsTest, AChainOfWrappersShowsItsInnermostCauseFirstAndTheWholeTextWhenVerbose) {
  const std::string statement = "SELECT * FROM nosuch";
  const TShellRun plain = RunShell(Folder, {Db(), statement});
  EXPECT_EQ(plain.ExitCode, 1);
  // Without verbose the report points at column 15, where nosuch starts, with only the innermost
  // cause and its code and none of the wrapper text such as "InMemory".
  EXPECT_NE(plain.Err.find("column 15: Table 'nosuch' not exists. - Native error: 30396\n"), std::string::npos)
      << plain.Err;
  EXPECT_EQ(plain.Err.find("InMemory"), std::string::npos) << plain.Err;
  const std::string whole = "Error on opening table \"nosuch\" (InMemory = 0) in SQL query: Table 'nosuch' not exists. "
                            "- Native error: 30396 - Native error: 10303";
  // (the arguments, whether the engine's whole text is shown)
  const std::vector<std::pair<std::vector<std::string>, bool>> runs = {
      {{"--verbose", Db(), statement}, true},
      {{Db(), ".verbose on", statement}, true},
      {{Db(), ".verbose on", ".verbose off", statement}, false},
  };
  // --verbose or ".verbose on" adds one "zixsql: engine: " line with the whole wrapped text, and
  // ".verbose off" removes it again; the short cause appears in all three runs.
  for (const auto& [arguments, verbose] : runs) {
    const TShellRun run = RunShell(Folder, arguments);
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_NE(run.Err.find("Table 'nosuch' not exists. - Native error: 30396"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find("zixsql: engine: " + whole + "\n") != std::string::npos, verbose) << run.Err;
  }
}

TEST_F(ZixsqlHintsTest, AnEncryptedFileInAScriptSaysHowToGiveItsPassword) {
  const std::string file = Folder.File("locked.zix");
  // The file is made with a password; opening it without one gives a hint naming both ways to
  // supply it.
  ASSERT_EQ(RunShell(Folder, {"--password", "right", file, "CREATE TABLE t (a INTEGER)"}).ExitCode, 0);
  const TShellRun none = RunShell(Folder, {file, ".tables"});
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_EQ(Hints(none), std::vector<std::string>{file + " is encrypted: give its password with --password TEXT or "
                                                         "in the environment's ZIXSQL_PASSWORD"})
      << none.Err;
  // With "wrong" as the third RunShell argument the only hint must say that the given password
  // does not open the file.
  const TShellRun wrong = RunShell(Folder, {file, ".tables"}, "wrong");
  EXPECT_EQ(Hints(wrong), std::vector<std::string>{"the password given does not open " + file}) << wrong.Err;
}
