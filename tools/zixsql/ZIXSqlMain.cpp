// zixsql [OPTION]... DATABASE [SCRIPT | -f FILE | .COMMAND]...
//
// Runs SQL on a database file: each argument is a script, "-f FILE" reads
// one from a file ("-f -" from stdin), an argument that starts with '.' is
// a dot command; with none of them the script is read from stdin, and at
// a terminal the shell prompts and runs each statement as its ';' is
// typed. Options may stand anywhere among the arguments. The password may
// also come from the environment setting ZIXSQL_PASSWORD, which keeps it
// out of the process list; the shell writes it nowhere. At a terminal,
// with neither, a file that needs a password asks for it, typed without
// echo. A script, a file
// or stdin is read and run one statement at a time, so a text error late
// in it comes after the statements before it have run. The engine's
// messages and names are in its single-byte code page and are written as
// UTF-8. Exit codes: 0 done, 1 a statement or command failed, 2 usage.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/os/Text.h"
#include "tools/zixsql/ZIXSqlCommands.h"
#include "tools/zixsql/ZIXSqlReport.h"
#include "tools/zixsql/ZIXSqlScriptFile.h"
#include "tools/zixsql/ZIXSqlShell.h"
#include "tools/zixsql/ZIXSqlTerminal.h"

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
// What running an input returns for ".quit": the inputs after it are not
// run, and the shell ends with 0.
constexpr int QuitAsked = -1;

// The shell's version, which --version and the banner show.
constexpr char ShellVersion[] = "zixsql 1.0";

constexpr char UsageLine[] = "usage: zixsql [OPTION]... DATABASE [SCRIPT | -f FILE | .COMMAND]...\n";

constexpr char HelpText[] =
    "Runs SQL on a ZIX database file, which is made when it does not exist.\n"
    "\n"
    "Each SCRIPT argument, each -f FILE and each .COMMAND runs in the order given. With\n"
    "none of them the script is read from stdin; when stdin is a terminal the shell\n"
    "prompts, runs each statement as soon as its ';' is typed and takes the dot\n"
    "commands, with line editing and history. Options may stand anywhere.\n"
    "\n"
    "  --password TEXT   the database's password (encrypts a new file); without it\n"
    "                    the environment's ZIXSQL_PASSWORD, which keeps it out of the\n"
    "                    process list. The shell writes the password nowhere.\n"
    "  --header          a line of column names before each result\n"
    "  --mode MODE       tabs (the default), csv or column\n"
    "  --mark            a line #N before the output of statement N (from 1)\n"
    "  --verbose         with an error, the engine's whole text too (beside its\n"
    "                    innermost cause, which is always shown)\n"
    "  -f FILE           run the script in FILE; -f - reads stdin\n"
    "  --help            this text\n"
    "  --version         the shell's version\n"
    "\n"
    "Dot commands (as arguments, or typed at the prompt):\n"
    "%COMMANDS%"
    "\n"
    "Statements run one at a time as they are read: at the first failing one the\n"
    "shell stops (at a terminal it reports it and goes on), so an error late in a\n"
    "script (even an unterminated string) comes after the statements before it have\n"
    "run. Ctrl-C at a terminal stops the running statement, which is rolled back;\n"
    "inside a transaction the whole transaction is rolled back. Ctrl-D at the\n"
    "continuation prompt runs a statement that lacks only its ';'.\n"
    "\n"
    "Values: integers and floats as numbers, dates YYYY-MM-DD, times HH:MM:SS[.mmm],\n"
    "Booleans 1 and 0, bytes as hex. In tabs and column mode tab, CR, LF and\n"
    "backslash in a text are written \\t \\r \\n \\\\, NULL is NULL and a text that reads\n"
    "NULL is \\NULL; in csv mode NULL is an empty value. '' is stored as NULL: the\n"
    "engine keeps no empty text.\n"
    "\n"
    "At a terminal an encrypted file without --password or ZIXSQL_PASSWORD asks\n"
    "for its password.\n"
    "\n"
    "Exit codes: 0 done, 1 a statement or command failed, 2 wrong usage.\n";

// The password, kept out of every message the shell writes, and whether
// one was given (an empty one too), for the hint of a wrong one.
std::string GivenPassword;
bool PasswordGiven = false;

std::string Masked(std::string text) {
  if (GivenPassword.empty()) return text;
  for (size_t at = text.find(GivenPassword); at != std::string::npos; at = text.find(GivenPassword, at + 3))
    text.replace(at, GivenPassword.size(), "***");
  return text;
}

void Say(const std::string& text) { std::cerr << "zixsql: " << Masked(text) << "\n"; }

enum class TInputKind { Script, File, Command };

struct TInput {
  TInputKind Kind;
  std::string Text;
};

int Usage(const std::string& why) {
  Say(why);
  std::cerr << UsageLine << "zixsql --help tells more.\n";
  return ExitUsage;
}

void Help() {
  std::string text = HelpText;
  text.replace(text.find("%COMMANDS%"), 10, ShellCommandsHelp());
  std::cout << UsageLine << text;
}

int Report(const TZIXShell& shell, const TZIXShellFailure& failure, const std::string& source) {
  std::cerr << Masked(FailureReport(failure, {source, shell.DatabaseFile(), shell.Verbose(), PasswordGiven}));
  return ExitFailure;
}

int RunStream(TZIXShell& shell, std::istream& input, const std::string& source) {
  TZIXShellFailure failure;
  return shell.RunStream(input, failure) ? 0 : Report(shell, failure, source);
}

int RunCommand(TZIXShell& shell, const std::string& line) {
  TZIXShellFailure failure;
  std::string problem;
  switch (RunShellCommand(shell, line, failure, problem)) {
    case TZIXShellCommandResult::Done: return 0;
    case TZIXShellCommandResult::Quit: return QuitAsked;
    case TZIXShellCommandResult::Misused: return Usage(problem);
    case TZIXShellCommandResult::Failed:
      if (failure.StatementNo >= 0) return Report(shell, failure, failure.Source);
      if (!problem.empty()) Say(problem);
      return ExitFailure;
  }
  return ExitFailure;
}

int RunInput(TZIXShell& shell, const TInput& input) {
  switch (input.Kind) {
    case TInputKind::Script: {
      std::istringstream script(input.Text);
      return RunStream(shell, script, "argument");
    }
    case TInputKind::File: {
      if (input.Text == "-") return RunStream(shell, std::cin, "stdin");
      std::string problem;
      std::unique_ptr<std::istream> file = OpenScriptFile(input.Text, problem);
      if (!file) {
        Say(problem);
        return ExitFailure;
      }
      return RunStream(shell, *file, input.Text);
    }
    case TInputKind::Command:
      return RunCommand(shell, input.Text);
  }
  return 0;
}

// An argument that reads as an option rather than as SQL: a dash and a
// word, without blanks (a script that starts with a "--" comment has them).
bool LooksLikeOption(const std::string& argument) {
  return argument.size() > 1 && argument[0] == '-' && argument.find_first_of(" \t\r\n") == std::string::npos;
}

struct TArguments {
  TZIXShellOptions Options;
  std::vector<TInput> Inputs;
  bool PasswordGiven = false;
  bool Help = false;
  bool Version = false;
};

// Reads the arguments; a usage error returns its text.
std::string ReadArguments(int argc, char** argv, TArguments& read) {
  TZIXShellOptions& options = read.Options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&](std::string& into) {
      if (++i >= argc) return false;
      into = argv[i];
      return true;
    };
    std::string text;
    if (argument == "--password" || argument.rfind("--password=", 0) == 0) {
      if (argument == "--password" && !value(text)) return "--password needs a value";
      if (argument != "--password") text = argument.substr(11);
      GivenPassword = text;
      options.Password = Utf8ToWide(text);
      read.PasswordGiven = true;
    } else if (argument == "--header") {
      options.Header = true;
    } else if (argument == "--mark") {
      options.Mark = true;
    } else if (argument == "--verbose") {
      options.Verbose = true;
    } else if (argument == "--mode") {
      if (!value(text) || !ParseShellMode(text, options.Mode)) return "--mode needs tabs, csv or column";
    } else if (argument == "--help" || argument == "-h") {
      read.Help = true;
    } else if (argument == "--version") {
      read.Version = true;
    } else if (argument == "-f") {
      if (!value(text)) return "-f needs a file (- for stdin)";
      read.Inputs.push_back({TInputKind::File, text});
    } else if (LooksLikeOption(argument)) {
      return "unknown option " + argument;
    } else if (options.DatabaseFile.empty()) {
      if (argument.empty()) return "no database file";
      options.DatabaseFile = argument;
    } else if (!argument.empty() && argument[0] == '.') {
      read.Inputs.push_back({TInputKind::Command, argument});
    } else {
      read.Inputs.push_back({TInputKind::Script, argument});
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  TArguments arguments;
  const std::string misuse = ReadArguments(argc, argv, arguments);
  if (!misuse.empty()) return Usage(misuse);
  if (arguments.Help) {
    Help();
    return 0;
  }
  if (arguments.Version) {
    std::cout << ShellVersion << "\n";
    return 0;
  }
  TZIXShellOptions& options = arguments.Options;
  if (options.DatabaseFile.empty()) return Usage("no database file");
  if (!arguments.PasswordGiven) {
    if (const char* password = std::getenv("ZIXSQL_PASSWORD")) {
      GivenPassword = password;
      options.Password = Utf8ToWide(password);
    }
  }
  for (const TInput& input : arguments.Inputs) {
    if (input.Kind == TInputKind::Command && !IsShellCommand(input.Text))
      return Usage("unknown command " + input.Text);
  }
  PasswordGiven = arguments.PasswordGiven || std::getenv("ZIXSQL_PASSWORD") != nullptr;
  if (!PasswordGiven && isatty(STDIN_FILENO)) {
    options.AskPassword = [&options]() -> std::optional<std::u16string> {
      const std::optional<std::string> typed = AskTerminalPassword("Password for " + options.DatabaseFile + ": ");
      if (!typed) return std::nullopt;
      GivenPassword = *typed;
      return Utf8ToWide(*typed);
    };
  }
  try {
    TZIXShell shell(options, std::cout);
    shell.Open();
    if (arguments.Inputs.empty() && isatty(STDIN_FILENO)) {
      const std::string banner = std::string(ShellVersion) + " on " + options.DatabaseFile +
                                 ". End a statement with ';'; .help lists the commands, Ctrl-D ends.\n";
      const auto report = [&shell](const TZIXShellFailure& failure, const std::string& source) {
        Report(shell, failure, source);
      };
      return RunTerminalSession(shell, banner, {report, Say});
    }
    if (arguments.Inputs.empty()) return RunStream(shell, std::cin, "stdin");
    for (const TInput& input : arguments.Inputs) {
      int code = RunInput(shell, input);
      if (code == QuitAsked) return 0;
      if (code != 0) return code;
    }
  } catch (const Exception& error) {
    std::cout.flush();
    std::cerr << Masked(OpenFailureReport(error, {"", options.DatabaseFile, options.Verbose, PasswordGiven}));
    return ExitFailure;
  }
  return 0;
}
