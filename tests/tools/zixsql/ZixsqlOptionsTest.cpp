// The zixsql shell's command line: --help and --version, options after the
// database name, -f - and a file that cannot be read, and a password that
// never shows in what the shell writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/ScratchFolder.h"
#include "tests/tools/zixsql/ZixsqlRun.h"

namespace zixsql_options_test {

using namespace zixsql_run;

// Each test gets its own scratch folder; Db is a path inside it, and the first shell run against
// that path makes the database file.
class ZixsqlOptionsTest : public ::testing::Test {
 protected:
  std::string Db() const { return Folder.File("options.zix"); }
  TScratchFolder Folder;
};

}  // namespace zixsql_options_test

using namespace zixsql_options_test;

TEST_F(ZixsqlOptionsTest, HelpAndVersionAnswerWithoutADatabase) {
  TShellRun help = RunShell(Folder, {"--help"});
  EXPECT_EQ(help.ExitCode, 0) << help.Err;
  // The help text must name every option and dot command, the ZIXSQL_PASSWORD variable, how NULL
  // and '' are written, Ctrl-C and the exit codes; each missing phrase is reported by name.
  for (const char* named : {"--password", "--header", "--mode", "--mark", "-f FILE", "-f -", "--help", "--version",
                            ".help", ".tables", ".schema", ".check", ".pages", ".headers on|off", ".mode tabs|csv|column",
                            ".read FILE", ".quit", "ZIXSQL_PASSWORD", "read from stdin", "'' is stored as NULL",
                            "\\NULL", "Ctrl-C", "Exit codes"}) {
    EXPECT_NE(help.Out.find(named), std::string::npos) << named;
  }
  TShellRun version = RunShell(Folder, {"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  // rfind with a start of 0 can only match at position 0, so this checks that the output begins
  // with "zixsql ".
  EXPECT_EQ(version.Out.rfind("zixsql ", 0), 0u) << version.Out;
  // --help placed after the database path still exits 0, so options are recognised wherever they
  // stand among the arguments.
  EXPECT_EQ(RunShell(Folder, {Db(), "--help"}).ExitCode, 0) << "an option after the database name";
}

TEST_F(ZixsqlOptionsTest, HelpSaysWhatCtrlCRollsBackWhereMarksStartAndHowToSeeTheEngineText) {
  const std::string help = RunShell(Folder, {"--help"}).Out;
  for (const char* said : {"--verbose", ".verbose on|off", "(from 1)",
                           "inside a transaction the whole transaction is rolled back"}) {
    EXPECT_NE(help.find(said), std::string::npos) << said << "\n" << help;
  }
  // Marks are counted from 1, so the help must never say "from 0"; the "#1" expected from --mark
  // in the next test agrees.
  EXPECT_EQ(help.find("from 0"), std::string::npos) << help;
  const TShellRun commands = RunShell(Folder, {Db(), ".help"});
  EXPECT_NE(commands.Out.find(".verbose on|off"), std::string::npos) << commands.Out;
}

TEST_F(ZixsqlOptionsTest, OptionsAfterTheDatabaseNameAreOptions) {
  ASSERT_EQ(RunShell(Folder, {Db(), "CREATE TABLE t (a INTEGER)", "INSERT INTO t (a) VALUES (3)"}).ExitCode, 0);
  // --header, --mode csv and --mark all come after the SELECT, yet they shape its output, so all
  // options are read before any script runs.
  TShellRun run = RunShell(Folder, {Db(), "--header", "SELECT a FROM t", "--mode", "csv", "--mark"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // The mark line ends in a plain "\n", while the csv header and row end in "\r\n".
  EXPECT_EQ(run.Out, "#1\na\r\n3\r\n");
  TShellRun bogus = RunShell(Folder, {Db(), "--bogus", "SELECT a FROM t"});
  // An unknown option is a usage error with exit code 2, and the valid SELECT after it produces no
  // output.
  EXPECT_EQ(bogus.ExitCode, 2);
  EXPECT_EQ(bogus.Out, "") << "a usage error runs nothing";
  // .quit ends the run: what follows it is not run.
  TShellRun quit = RunShell(Folder, {Db(), "SELECT a FROM t", ".quit", "SELECT nosuch FROM t"});
  EXPECT_EQ(quit.ExitCode, 0) << quit.Err;
  EXPECT_EQ(quit.Out, "3\n");
  // A script that starts with a comment is a script, not an option.
  EXPECT_EQ(RunShell(Folder, {Db(), "-- the count\nSELECT COUNT(*) FROM t"}).Out, "1\n");
}

TEST_F(ZixsqlOptionsTest, APasswordNeverShowsInTheOutput) {
  const std::string password = "s3cretWord";
  const std::string file = Folder.File("locked.zix");
  // Creating the table with --password encrypts the file, so the next open without any password
  // fails with 1.
  ASSERT_EQ(RunShell(Folder, {file, "--password", password, "CREATE TABLE t (a VARCHAR(20))"}).ExitCode, 0);
  EXPECT_EQ(RunShell(Folder, {file, ".tables"}).ExitCode, 1) << "the file is encrypted with the password";
  // Each run fails in a different place where the password could be echoed: a bad column, the
  // password inside an unterminated string, the password as the whole script, a usage error, no
  // database name, a missing table, an unreadable -f file, and a wrong password.
  const std::vector<std::vector<std::string>> runs = {
      {file, "--password", password, "SELECT nosuch FROM t"},
      {file, "--password=" + password, "SELECT a FROM t WHERE a = 's3cretWord"},
      {file, "--password", password, "s3cretWord"},
      {"--password", password, file, "--bogus"},
      {"--password", password},
      {file, "--password", password, ".schema nosuch"},
      {file, "--password", password, "-f", Folder.File("missing.sql")},
      {file, "--password", password + "x", ".tables"},
  };
  for (const std::vector<std::string>& arguments : runs) {
    TShellRun run = RunShell(Folder, arguments);
    // The trace attaches stderr to any failure in this iteration.
    SCOPED_TRACE(run.Err);
    EXPECT_NE(run.ExitCode, 0);
    EXPECT_EQ(run.Out.find(password), std::string::npos) << run.Out;
    EXPECT_EQ(run.Err.find(password), std::string::npos);
  }
  // The third argument sets ZIXSQL_PASSWORD, so the file opens; the statement fails because no
  // column has the password's text as its name, and the error must still leave that name out.
  TShellRun environment = RunShell(Folder, {file, "SELECT s3cretWord FROM t"}, password.c_str());
  EXPECT_EQ(environment.ExitCode, 1);
  EXPECT_EQ(environment.Err.find(password), std::string::npos) << environment.Err;
}

TEST_F(ZixsqlOptionsTest, AFileDashIsStdinAndAMissingFileSaysWhy) {
  const std::string input = Folder.File("stdin.sql");
  WriteFileText(input, "CREATE TABLE s (a INTEGER); INSERT INTO s (a) VALUES (9);");
  // The fourth argument becomes stdin; "-f -" runs it before the SELECT argument, which is why
  // table s exists and 9 is printed.
  TShellRun dash = RunShell(Folder, {Db(), "-f", "-", "SELECT a FROM s"}, nullptr, input);
  ASSERT_EQ(dash.ExitCode, 0) << dash.Err;
  EXPECT_EQ(dash.Out, "9\n");
  const std::string missing = Folder.File("missing.sql");
  // Table s already holds a row, so the empty stdout proves the SELECT after the failed -f never
  // ran.
  TShellRun run = RunShell(Folder, {Db(), "-f", missing, "SELECT a FROM s"});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "");
  // The message carries the path and the system's reason for the failure.
  EXPECT_NE(run.Err.find("cannot read " + missing + ": No such file or directory"), std::string::npos) << run.Err;
  // A path that names the folder must also fail with 1, and stderr must mention "directory".
  TShellRun folder = RunShell(Folder, {Db(), "-f", Folder.File("")});
  EXPECT_EQ(folder.ExitCode, 1);
  EXPECT_NE(folder.Err.find("directory"), std::string::npos) << folder.Err;
}
