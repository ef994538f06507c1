#include "tools/zixsql/ZIXSqlTerminal.h"

#include <editline/readline.h>

#include <csignal>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "platform/os/Exceptions.h"
#include "platform/os/Text.h"
#include "tools/zixsql/ZIXSqlCommands.h"

namespace {

constexpr char Prompt[] = "zixsql> ";
constexpr char ContinuationPrompt[] = "   ...> ";

// The session's shell and whether Ctrl-C came, for the signal handler.
TZIXShell* SessionShell = nullptr;
volatile sig_atomic_t InterruptSeen = 0;

void OnInterrupt(int) {
  InterruptSeen = 1;
  if (SessionShell != nullptr) SessionShell->RequestStop();
}

// Ctrl-C is the session's while it runs, and the previous handler's after.
class TInterruptHandler {
 public:
  explicit TInterruptHandler(TZIXShell& shell) {
    SessionShell = &shell;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the wait for a typed line must end at Ctrl-C.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, &FPrevious);
  }
  ~TInterruptHandler() {
    sigaction(SIGINT, &FPrevious, nullptr);
    SessionShell = nullptr;
  }
  TInterruptHandler(const TInterruptHandler&) = delete;
  TInterruptHandler& operator=(const TInterruptHandler&) = delete;

 private:
  struct sigaction FPrevious {};
};

// Line editing needs the terminal's character set: the locale's, or UTF-8
// when the locale names none. Only the character type is taken, so that
// numbers and dates keep the forms the shell writes.
void TakeTerminalCharacters() {
  const char* taken = std::setlocale(LC_CTYPE, "");
  if (taken == nullptr || std::strcmp(taken, "C") == 0 || std::strcmp(taken, "POSIX") == 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool IsCommandLine(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line[first] == '.';
}

// Runs one dot command; false for .quit.
bool RunCommandLine(TZIXShell& shell, const std::string& line, const TZIXTerminalReports& reports) {
  TZIXShellFailure failure;
  std::string problem;
  switch (RunShellCommand(shell, line.substr(line.find('.')), failure, problem)) {
    case TZIXShellCommandResult::Quit: return false;
    case TZIXShellCommandResult::Done: return true;
    case TZIXShellCommandResult::Failed:
      if (failure.StatementNo >= 0) reports.Failure(failure, failure.Source);
      break;
    case TZIXShellCommandResult::Misused: break;
  }
  if (!problem.empty()) reports.Problem(problem);
  return true;
}

void RunStatementLine(TZIXShell& shell, const std::string& line, const TZIXTerminalReports& reports) {
  TZIXShellFailure failure;
  if (shell.RunLine(line, failure)) return;
  reports.Failure(failure, "stdin");
  if (failure.TransactionRolledBack) reports.Problem("the open transaction was rolled back");
}

// One typed line, or nullptr at Ctrl-D (or at Ctrl-C, with InterruptSeen).
std::unique_ptr<char, decltype(&std::free)> ReadLine(const char* prompt) {
  return {readline(prompt), &std::free};
}

}  // namespace

int RunTerminalSession(TZIXShell& shell, const std::string& banner, const TZIXTerminalReports& reports) {
  TakeTerminalCharacters();
  std::cout << banner << std::flush;
  using_history();
  TInterruptHandler interrupts(shell);
  while (true) {
    InterruptSeen = 0;
    shell.ClearStop();
    auto line = ReadLine(shell.HasPendingStatement() ? ContinuationPrompt : Prompt);
    if (line == nullptr) {
      std::cout << "\n" << std::flush;
      if (InterruptSeen == 0) break;
      shell.DiscardPending();
      continue;
    }
    const std::string text = line.get();
    if (text.find_first_not_of(" \t") != std::string::npos) add_history(line.get());
    try {
      if (!shell.HasPendingStatement() && IsCommandLine(text)) {
        if (!RunCommandLine(shell, text, reports)) break;
      } else {
        RunStatementLine(shell, text, reports);
      }
    } catch (const Exception& error) {
      std::cout.flush();
      reports.Problem(AnsiToUtf8(error.Message()));
    }
  }
  clear_history();
  return 0;
}
