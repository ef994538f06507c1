// zixsql [--password TEXT] [--header] [--mark] DATABASE [SCRIPT | -f FILE | .COMMAND] ...
//
// Runs SQL on a database file: each argument is a script, "-f FILE" reads
// one from a file, ".tables" and ".check" are commands; with none of them
// the script is read from stdin. The password may also come from the
// environment setting ZIXSQL_PASSWORD, which keeps it out of the process
// list. A script, a file or stdin is read and run one statement at a
// time, so a text error late in it comes after the statements before it
// have run. The engine's messages and names are in its single-byte code
// page and are written as UTF-8. Exit codes: 0 done, 1 a statement or
// command failed, 2 usage.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/os/Text.h"
#include "tools/zixsql/ZIXSqlHints.h"
#include "tools/zixsql/ZIXSqlShell.h"

namespace {

constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

enum class TInputKind { Script, File, Command };

struct TInput {
  TInputKind Kind;
  std::string Text;
};

int Usage(const std::string& why) {
  std::cerr << "zixsql: " << why << "\n"
            << "usage: zixsql [--password TEXT] [--header] [--mark] DATABASE [SCRIPT | -f FILE | .COMMAND] ...\n"
            << "Statements run one at a time as they are read: at the first failing one the shell\n"
            << "stops, so an error late in a script (even an unterminated string) comes after the\n"
            << "statements before it have run.\n";
  return ExitUsage;
}

// The hint line under an error, where there is one (ZIXSqlHints.h).
void PrintHint(const TZIXHintSubject& subject) {
  if (std::optional<std::string> hint = HintFor(subject)) std::cerr << "zixsql: hint: " << *hint << "\n";
}

int Report(const TZIXShellFailure& failure, const std::string& source, const std::string& databaseFile) {
  std::cerr << "zixsql: " << source << ": statement " << failure.StatementNo << ", line " << failure.Line
            << ", column " << failure.Column << ": " << AnsiToUtf8(failure.Message) << "\n";
  PrintHint({failure.Message, failure.Code, failure.Statement, databaseFile});
  return ExitFailure;
}

int RunStream(TZIXShell& shell, std::istream& input, const std::string& source) {
  TZIXShellFailure failure;
  return shell.RunStream(input, failure) ? 0 : Report(failure, source, shell.DatabaseFile());
}

int RunInput(TZIXShell& shell, const TInput& input) {
  switch (input.Kind) {
    case TInputKind::Script: {
      std::istringstream script(input.Text);
      return RunStream(shell, script, "argument");
    }
    case TInputKind::File: {
      std::ifstream file(input.Text, std::ios::binary);
      if (!file) {
        std::cerr << "zixsql: cannot read " << input.Text << "\n";
        return ExitFailure;
      }
      return RunStream(shell, file, input.Text);
    }
    case TInputKind::Command:
      if (input.Text == ".tables") {
        shell.ListTables();
        return 0;
      }
      return shell.CheckIntegrity() ? 0 : ExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TZIXShellOptions options;
  std::vector<TInput> inputs;
  bool passwordGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (options.DatabaseFile.empty() && argument == "--password") {
      if (++i >= argc) return Usage("--password needs a value");
      options.Password = Utf8ToWide(argv[i]);
      passwordGiven = true;
    } else if (options.DatabaseFile.empty() && argument == "--header") {
      options.Header = true;
    } else if (options.DatabaseFile.empty() && argument == "--mark") {
      options.Mark = true;
    } else if (options.DatabaseFile.empty()) {
      if (argument.empty() || argument[0] == '-') return Usage("unknown option " + argument);
      options.DatabaseFile = argument;
    } else if (argument == "-f") {
      if (++i >= argc) return Usage("-f needs a file");
      inputs.push_back({TInputKind::File, argv[i]});
    } else if (argument == ".tables" || argument == ".check") {
      inputs.push_back({TInputKind::Command, argument});
    } else if (!argument.empty() && argument[0] == '.') {
      return Usage("unknown command " + argument);
    } else {
      inputs.push_back({TInputKind::Script, argument});
    }
  }
  if (options.DatabaseFile.empty()) return Usage("no database file");
  if (!passwordGiven) {
    if (const char* password = std::getenv("ZIXSQL_PASSWORD")) options.Password = Utf8ToWide(password);
  }
  try {
    TZIXShell shell(options, std::cout);
    shell.Open();
    if (inputs.empty()) return RunStream(shell, std::cin, "stdin");
    for (const TInput& input : inputs) {
      int code = RunInput(shell, input);
      if (code != 0) return code;
    }
  } catch (const Exception& error) {
    std::cout.flush();
    std::cerr << "zixsql: " << AnsiToUtf8(error.Message()) << "\n";
    PrintHint({error.Message(), ErrorCodeOf(error), u"", options.DatabaseFile});
    return ExitFailure;
  }
  return 0;
}
