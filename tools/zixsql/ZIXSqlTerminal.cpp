#include "tools/zixsql/ZIXSqlTerminal.h"

#include <dlfcn.h>
#include <termios.h>
#include <unistd.h>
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
}

// Ctrl-D with a statement open: it runs as the input's last; the exit
// code.
int RunRest(TZIXShell& shell, const TZIXTerminalReports& reports) {
  TZIXShellFailure failure;
  if (shell.RunRest(failure)) return 0;
  reports.Failure(failure, "stdin");
  return 1;
}

// The line editor, loaded when a terminal session starts: a script needs
// none of it, and loaded with the program it (with the three libraries it
// brings) added more than half a millisecond to every run of the shell.
// Where it cannot be loaded the session reads plain lines.
class TLineEditor {
 public:
  TLineEditor() {
    FLibrary = dlopen("libedit.so.2", RTLD_NOW | RTLD_LOCAL);
    if (FLibrary == nullptr) return;
    FReadLine = reinterpret_cast<decltype(&::readline)>(dlsym(FLibrary, "readline"));
    FUsingHistory = reinterpret_cast<decltype(&::using_history)>(dlsym(FLibrary, "using_history"));
    FAddHistory = reinterpret_cast<decltype(&::add_history)>(dlsym(FLibrary, "add_history"));
    FClearHistory = reinterpret_cast<decltype(&::clear_history)>(dlsym(FLibrary, "clear_history"));
    if (FReadLine == nullptr || FUsingHistory == nullptr || FAddHistory == nullptr || FClearHistory == nullptr) {
      FReadLine = nullptr;
      return;
    }
    FUsingHistory();
  }
  ~TLineEditor() {
    if (FReadLine != nullptr) FClearHistory();
    // The library stays loaded: its terminal handling may outlive the
    // session in handlers it installed.
  }
  TLineEditor(const TLineEditor&) = delete;
  TLineEditor& operator=(const TLineEditor&) = delete;

  // One typed line, or nullptr at Ctrl-D (or at Ctrl-C, with InterruptSeen).
  std::unique_ptr<char, decltype(&std::free)> ReadLine(const char* prompt) {
    if (FReadLine != nullptr) return {FReadLine(prompt), &std::free};
    std::cout << prompt << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) {
      std::cin.clear();
      return {nullptr, &std::free};
    }
    return {strdup(line.c_str()), &std::free};
  }
  void AddHistory(const char* line) {
    if (FReadLine != nullptr) FAddHistory(line);
  }

 private:
  void* FLibrary = nullptr;
  decltype(&::readline) FReadLine = nullptr;
  decltype(&::using_history) FUsingHistory = nullptr;
  decltype(&::add_history) FAddHistory = nullptr;
  decltype(&::clear_history) FClearHistory = nullptr;
};

}  // namespace

int RunTerminalSession(TZIXShell& shell, const std::string& banner, const TZIXTerminalReports& reports) {
  TakeTerminalCharacters();
  std::cout << banner << std::flush;
  TLineEditor editor;
  TInterruptHandler interrupts(shell);
  while (true) {
    InterruptSeen = 0;
    shell.ClearStop();
    auto line = editor.ReadLine(shell.HasPendingStatement() ? ContinuationPrompt : Prompt);
    if (line == nullptr) {
      std::cout << "\n" << std::flush;
      if (InterruptSeen == 0) return shell.HasPendingStatement() ? RunRest(shell, reports) : 0;
      shell.DiscardPending();
      continue;
    }
    const std::string text = line.get();
    if (text.find_first_not_of(" \t") != std::string::npos) editor.AddHistory(line.get());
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
  return 0;
}

std::optional<std::string> AskTerminalPassword(const std::string& prompt) {
  std::cerr << prompt << std::flush;
  struct termios typing {};
  const bool terminal = tcgetattr(STDIN_FILENO, &typing) == 0;
  struct termios hidden = typing;
  hidden.c_lflag &= ~tcflag_t(ECHO);
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden);
  // Ctrl-C ends the wait for the line (no SA_RESTART) and the echo comes
  // back; the handler the process had is restored after.
  struct sigaction stop {};
  struct sigaction previous {};
  stop.sa_handler = [](int) {};
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, &previous);
  std::string typed;
  bool ended = false;
  for (char character = 0; !ended;) {
    if (read(STDIN_FILENO, &character, 1) != 1) break;
    ended = character == '\n' || character == '\r';
    if (!ended) typed += character;
  }
  sigaction(SIGINT, &previous, nullptr);
  if (terminal) tcsetattr(STDIN_FILENO, TCSANOW, &typing);
  std::cerr << "\n" << std::flush;
  if (!ended || typed.empty()) return std::nullopt;
  return typed;
}
