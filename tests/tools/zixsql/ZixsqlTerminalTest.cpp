// The zixsql shell at a terminal: run on a pseudo-terminal, typed at, and
// read back: the prompts, a statement answered at its ';', line editing
// and history, the dot commands, and Ctrl-C stopping a statement, not the
// shell.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/os/ScratchFolder.h"
#include "tests/tools/zixsql/ZixsqlRun.h"

namespace zixsql_terminal_test {

using namespace zixsql_run;
using TClock = std::chrono::steady_clock;

// What the shell must have written by then, or the test fails; generous,
// for a loaded machine.
constexpr std::chrono::seconds AnswerWait{30};

// The shell on a pseudo-terminal of its own.
class TTerminal {
 public:
  explicit TTerminal(const std::vector<std::string>& arguments) {
    struct winsize size {};
    size.ws_row = 50;
    size.ws_col = 250;
    FChild = forkpty(&FMaster, nullptr, nullptr, &size);
    if (FChild == 0) {
      setenv("TERM", "xterm", 1);
      ExecShell(arguments);
    }
  }
  ~TTerminal() {
    if (FChild > 0 && !FEnded) {
      kill(FChild, SIGKILL);
      waitpid(FChild, nullptr, 0);
    }
    if (FMaster >= 0) close(FMaster);
  }
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  void Type(const std::string& keys) { ASSERT_EQ(write(FMaster, keys.data(), keys.size()), ssize_t(keys.size())); }

  // Reads until text appears in what came after the last Expect; true
  // when it did. The text read so far is kept in Seen.
  bool Expect(const std::string& text) {
    const TClock::time_point end = TClock::now() + AnswerWait;
    while (FSeen.find(text, FFrom) == std::string::npos) {
      if (TClock::now() >= end || !ReadSome(end)) return false;
    }
    FFrom = FSeen.find(text, FFrom) + text.size();
    return true;
  }
  // What the terminal showed after the last Expect, up to the next text
  // expected.
  std::string Between(const std::string& next) {
    const size_t from = FFrom;
    if (!Expect(next)) return "(no " + next + ")";
    return FSeen.substr(from, FFrom - next.size() - from);
  }
  const std::string& Seen() const { return FSeen; }

  // The exit code once the shell ends, -1 when it does not in time.
  int ExitCode() { return ExitCodeAfter(AnswerWait); }

  // Ctrl-D at the prompt, and the exit code it ends the shell with. The
  // key is typed once the line editor has switched the terminal out of
  // its line mode, as a person sees the prompt and then types: a Ctrl-D
  // typed ahead into that switch can be taken by the terminal's own line
  // mode, where the editor no longer reads it as the end.
  // Waits until the terminal no longer echoes what is typed; false when
  // it still does in time.
  bool WaitForNoEcho() {
    const TClock::time_point end = TClock::now() + AnswerWait;
    struct termios mode {};
    while (TClock::now() < end) {
      if (tcgetattr(FMaster, &mode) == 0 && (mode.c_lflag & ECHO) == 0) return true;
      ReadSome(TClock::now() + std::chrono::milliseconds(20));
    }
    return false;
  }
  int EndWithCtrlD() {
    const TClock::time_point end = TClock::now() + AnswerWait;
    while (TClock::now() < end) {
      WaitForTheEditor(end);
      Type("\x04");
      const int code = ExitCodeAfter(std::chrono::seconds(2));
      if (code != -1) return code;
    }
    return -1;
  }

 private:
  // The line editor reads keys one by one: the terminal has left its line
  // mode (the pseudo-terminal's master reports the other side's mode).
  void WaitForTheEditor(TClock::time_point end) {
    struct termios mode {};
    while (TClock::now() < end && tcgetattr(FMaster, &mode) == 0 && (mode.c_lflag & ICANON) != 0)
      ReadSome(TClock::now() + std::chrono::milliseconds(20));
  }
  int ExitCodeAfter(std::chrono::steady_clock::duration wait) {
    const TClock::time_point end = TClock::now() + wait;
    while (TClock::now() < end) {
      int status = 0;
      if (waitpid(FChild, &status, WNOHANG) == FChild) {
        FEnded = true;
        // What it wrote last may still wait in the terminal: the read ends
        // once the terminal has nothing left and no writer.
        while (ReadSome(TClock::now() + std::chrono::milliseconds(200))) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ReadSome(TClock::now() + std::chrono::milliseconds(50));
    }
    return -1;
  }

  bool ReadSome(TClock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now());
    struct pollfd poller {FMaster, POLLIN, 0};
    if (poll(&poller, 1, int(std::max<int64_t>(left.count(), 0))) <= 0) return false;
    char buffer[4096];
    const ssize_t count = read(FMaster, buffer, sizeof buffer);
    if (count <= 0) return false;
    FSeen.append(buffer, size_t(count));
    return true;
  }

  int FMaster = -1;
  pid_t FChild = -1;
  bool FEnded = false;
  std::string FSeen;
  size_t FFrom = 0;
};

constexpr char Prompt[] = "zixsql> ";
constexpr char Continuation[] = "   ...> ";

class ZixsqlTerminalTest : public ::testing::Test {
 protected:
  std::string Db() const { return Folder.File("terminal.zix"); }
  TScratchFolder Folder;
};

}  // namespace zixsql_terminal_test

using namespace zixsql_terminal_test;

TEST_F(ZixsqlTerminalTest, EachStatementIsAnsweredAtItsSemicolon) {
  TTerminal shell({Db()});
  ASSERT_TRUE(shell.Expect(".help")) << shell.Seen();
  ASSERT_TRUE(shell.Expect(Prompt)) << shell.Seen();
  shell.Type("CREATE TABLE t (a INTEGER); INSERT INTO t (a) VALUES (41);\r");
  ASSERT_TRUE(shell.Expect(Prompt)) << shell.Seen();
  shell.Type("SELECT a + 1\r");
  ASSERT_TRUE(shell.Expect(Continuation)) << "no answer before the ';': " << shell.Seen();
  shell.Type("  FROM t;\r");
  EXPECT_NE(shell.Between(Prompt).find("\n42\r\n"), std::string::npos) << shell.Seen();
  // A failing statement is reported and the session goes on.
  shell.Type("SELECT nosuch FROM t;\r");
  ASSERT_TRUE(shell.Expect("statement 4, line 1, column 8")) << shell.Seen();
  ASSERT_TRUE(shell.Expect(Prompt));
  shell.Type("SELECT COUNT(*) FROM t;\r");
  EXPECT_TRUE(shell.Expect("\n1\r\n")) << shell.Seen();
  // Keys typed while a statement runs meet the terminal's line mode, not
  // the line editor: each line waits for its prompt.
  ASSERT_TRUE(shell.Expect(Prompt));
  EXPECT_EQ(shell.EndWithCtrlD(), 0) << shell.Seen();
}

TEST_F(ZixsqlTerminalTest, LinesAreEditedAndTheHistoryRecalled) {
  TTerminal shell({Db()});
  ASSERT_TRUE(shell.Expect(Prompt)) << shell.Seen();
  shell.Type("CREATE TABLE h (a INTEGER);\r");
  ASSERT_TRUE(shell.Expect(Prompt));
  shell.Type("INSERT INTO h (a) VALUES (7);\r");
  ASSERT_TRUE(shell.Expect(Prompt));
  shell.Type("\x1b[A\r");  // the arrow up and Enter: the INSERT again
  ASSERT_TRUE(shell.Expect(Prompt));
  // A typo rubbed out, and a word put in at the start of the line.
  shell.Type("COUNT(*) FROM hx\x7f;\x01SELECT \r");
  EXPECT_TRUE(shell.Expect("\n2\r\n")) << shell.Seen();
  ASSERT_TRUE(shell.Expect(Prompt));
  shell.Type(".quit\r");
  EXPECT_EQ(shell.ExitCode(), 0);
}

TEST_F(ZixsqlTerminalTest, DotCommandsAnswerAtThePrompt) {
  const std::string script = Folder.File("fill.sql");
  WriteFileText(script, "INSERT INTO p (id, name) VALUES (1, 'a,b');\nINSERT INTO p (id) VALUES (2);\n");
  TTerminal shell({Db()});
  ASSERT_TRUE(shell.Expect(Prompt)) << shell.Seen();
  shell.Type("CREATE TABLE p (id INTEGER NOT NULL, name VARCHAR(20), PRIMARY KEY (id));\r");
  ASSERT_TRUE(shell.Expect(Prompt));
  struct TCase {
    std::string Typed;
    std::string Shown;  // in what the terminal shows before the next prompt
  };
  const std::vector<TCase> cases = {
      {".help", ".schema [TABLE]"},
      {".tables", "\np\r\n"},
      {".schema p", "NOT NULL"},
      {".read " + script, ""},
      {".check", "\nok\r\n"},
      {".headers on", ""},
      {".mode csv", ""},
      {"SELECT id, name FROM p ORDER BY id;", "id,name\r\r\n1,\"a,b\"\r\r\n2,\r\r\n"},
      {".mode column", ""},
      {"SELECT id * 10, name FROM p ORDER BY id;", "id * 10  name\r\n-------  ----\r\n10       a,b\r\n20       NULL\r\n"},
      {".nosuch", "unknown command .nosuch"},
  };
  for (const TCase& typed : cases) {
    SCOPED_TRACE(typed.Typed);
    shell.Type(typed.Typed + "\r");
    const std::string shown = shell.Between(Prompt);
    EXPECT_NE(shown.find(typed.Shown), std::string::npos) << shown;
  }
  shell.Type(".quit\r");
  EXPECT_EQ(shell.ExitCode(), 0);
}

TEST_F(ZixsqlTerminalTest, CtrlCStopsTheRunningStatementNotTheShell) {
  // 2^11 rows: a three-way join of them runs far longer than the test.
  std::string fill = "CREATE TABLE n (a INTEGER); INSERT INTO n (a) VALUES (1);";
  for (int32_t i = 0; i < 11; ++i) fill += " INSERT INTO n (a) SELECT a + 1 FROM n;";
  ASSERT_EQ(RunShell(Folder, {Db(), fill, "CREATE TABLE m (a INTEGER)"}).ExitCode, 0);
  TTerminal shell({Db()});
  ASSERT_TRUE(shell.Expect(Prompt)) << shell.Seen();
  struct TCase {
    std::string Before;  // typed first, in the same transaction or not
    std::string Long;
    std::string Shown;
  };
  const std::vector<TCase> cases = {
      {"", "SELECT COUNT(*) FROM n x, n y, n z WHERE x.a + y.a = z.a;", "interrupted; the statement was rolled back"},
      {"", "INSERT INTO m (a) SELECT x.a FROM n x, n y, n z WHERE x.a = y.a + z.a;",
       "interrupted; the statement was rolled back"},
      {"START TRANSACTION; INSERT INTO m (a) VALUES (5);",
       "UPDATE n SET a = (SELECT COUNT(*) FROM n x, n y WHERE x.a = n.a + y.a);",
       "interrupted; the open transaction was rolled back"},
      {"START TRANSACTION; INSERT INTO m (a) VALUES (5);",
       "INSERT INTO m (a) SELECT x.a FROM n x, n y, n z WHERE x.a = y.a + z.a;",
       "interrupted; the open transaction was rolled back"},
  };
  for (const TCase& stopped : cases) {
    SCOPED_TRACE(stopped.Long);
    if (!stopped.Before.empty()) {
      shell.Type(stopped.Before + "\r");
      ASSERT_TRUE(shell.Expect(Prompt)) << shell.Seen();
    }
    // A statement whose answer shows that the long one starts, the long
    // one, and one after it on the same line, which is not run.
    shell.Type("SELECT MAX(a) + 1000 FROM n; " + stopped.Long + " CREATE TABLE notrun (a INTEGER);\r");
    ASSERT_TRUE(shell.Expect("\n1012\r\n")) << shell.Seen();
    usleep(300 * 1000);
    shell.Type("\x03");
    // The interrupt is one line, which names no wrapper of the engine's.
    const std::string shown = shell.Between(Prompt);
    EXPECT_NE(shown.find(stopped.Shown + "\r\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("zixsql:"), shown.rfind("zixsql:")) << shown;
    EXPECT_EQ(shown.find("Error "), std::string::npos) << shown;
    if (!stopped.Before.empty()) {
      // The whole transaction is gone: there is none to roll back.
      shell.Type("ROLLBACK;\r");
      EXPECT_NE(shell.Between(Prompt).find("20229"), std::string::npos) << shell.Seen();
    }
    shell.Type("SELECT COUNT(*), MAX(a) FROM n; SELECT COUNT(*) FROM m;\r");
    EXPECT_NE(shell.Between(Prompt).find("\n2048\t12\r\n0\r\n"), std::string::npos) << shell.Seen();
  }
  // At the prompt Ctrl-C drops the open statement.
  shell.Type("SELECT\r");
  ASSERT_TRUE(shell.Expect(Continuation));
  // The line editor waits for keys a moment after its prompt shows; a
  // Ctrl-C before that is missed.
  usleep(200 * 1000);
  shell.Type("\x03");
  ASSERT_TRUE(shell.Expect(Prompt));
  shell.Type(".tables\r");
  EXPECT_NE(shell.Between(Prompt).find("\nm\r\nn\r\n"), std::string::npos) << shell.Seen();
  shell.Type(".quit\r");
  EXPECT_EQ(shell.ExitCode(), 0);
}

TEST_F(ZixsqlTerminalTest, AnErrorCountsLinesWithinItsStatementOrItsReadFile) {
  const std::string script = Folder.File("twice.sql");
  WriteFileText(script, "SELECT a FROM p;\nSELECT nosuch FROM p;\n");
  TTerminal shell({Db()});
  ASSERT_TRUE(shell.Expect(Prompt)) << shell.Seen();
  shell.Type("CREATE TABLE p (a INTEGER); INSERT INTO p (a) VALUES (1);\r");
  ASSERT_TRUE(shell.Expect(Prompt));
  shell.Type("SELECT a FROM p;\r");
  ASSERT_TRUE(shell.Expect(Prompt));
  shell.Type("SELECT a,\r");
  ASSERT_TRUE(shell.Expect(Continuation));
  shell.Type("  nosuch FROM p;\r");
  std::string shown = shell.Between(Prompt);
  EXPECT_NE(shown.find("statement 4, line 2, column 3: Cannot find field nosuch"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\n    nosuch FROM p;\r\n    ^\r\n"), std::string::npos) << shown;
  // A statement that starts after another on its line counts from its own
  // start.
  shell.Type("SELECT a FROM p; SELECT nosuch FROM p;\r");
  shown = shell.Between(Prompt);
  EXPECT_NE(shown.find("statement 6, line 1, column 8: "), std::string::npos) << shown;
  for (int32_t run = 0; run < 2; ++run) {
    shell.Type(".read " + script + "\r");
    shown = shell.Between(Prompt);
    EXPECT_NE(shown.find(script + ": statement 2, line 2, column 8: "), std::string::npos) << shown;
  }
  shell.Type(".quit\r");
  EXPECT_EQ(shell.ExitCode(), 0);
}

TEST_F(ZixsqlTerminalTest, AnEncryptedFileAsksForItsPasswordWithoutEcho) {
  ASSERT_EQ(RunShell(Folder, {"--password", "Pw-right", Db(), "CREATE TABLE locked (a INTEGER)"}).ExitCode, 0);
  TTerminal shell({Db()});
  for (const char* typed : {"Pw-wrong", "Pw-right"}) {
    ASSERT_TRUE(shell.Expect("Password for " + Db() + ": ")) << shell.Seen();
    ASSERT_TRUE(shell.WaitForNoEcho()) << shell.Seen();
    shell.Type(std::string(typed) + "\r");
  }
  ASSERT_TRUE(shell.Expect(Prompt)) << shell.Seen();
  shell.Type(".tables\r");
  EXPECT_NE(shell.Between(Prompt).find("\nlocked\r\n"), std::string::npos) << shell.Seen();
  EXPECT_EQ(shell.Seen().find("Pw-"), std::string::npos) << "a password typed is not shown: " << shell.Seen();
  shell.Type(".quit\r");
  EXPECT_EQ(shell.ExitCode(), 0);
}

TEST_F(ZixsqlTerminalTest, CtrlDAtTheContinuationPromptRunsAStatementThatLacksOnlyItsSemicolon) {
  ASSERT_EQ(RunShell(Folder, {Db(), "CREATE TABLE c (a INTEGER); INSERT INTO c (a) VALUES (41)"}).ExitCode, 0);
  // (the unfinished text, what the shell shows at Ctrl-D, its exit code)
  struct TCase {
    std::vector<std::string> Typed;
    std::string Shown;
    int ExitCode;
  };
  const std::vector<TCase> cases = {
      {{"SELECT a + 1", "  FROM c"}, "\n42\r\n", 0},
      {{"SELECT a FROM c", "  WHERE a IN (41,"}, "incomplete input", 1},
      {{"SELECT 'open", ""}, "incomplete input", 1},
  };
  for (const TCase& unfinished : cases) {
    SCOPED_TRACE(unfinished.Typed.front());
    TTerminal shell({Db()});
    ASSERT_TRUE(shell.Expect(Prompt)) << shell.Seen();
    for (const std::string& line : unfinished.Typed) {
      shell.Type(line + "\r");
      ASSERT_TRUE(shell.Expect(Continuation)) << shell.Seen();
    }
    EXPECT_EQ(shell.EndWithCtrlD(), unfinished.ExitCode) << shell.Seen();
    EXPECT_NE(shell.Seen().find(unfinished.Shown), std::string::npos) << shell.Seen();
  }
}
