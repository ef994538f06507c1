/*
 * Splits a dot-command line into blank-separated words, matches the first word and the number of
 * words after it against each command, and calls the shell's method for it. A line that matches
 * none returns Misused with a problem text that tells a known name used wrongly from an unknown
 * one. ".read" opens the script and runs it through the shell's RunStream; a failure there is
 * relabelled with the script's path and its own statement count.
 */
#include "tools/zixsql/ZIXSqlCommands.h"

#include <sstream>
#include <vector>

#include "tools/zixsql/ZIXSqlScriptFile.h"

namespace {

// Shared by .help, which writes it to the shell, and ShellCommandsHelp, which hands it out for
// --help.
constexpr char CommandsHelp[] =
    ".help                   this list\n"
    ".tables                 the tables' names\n"
    ".schema [TABLE]         CREATE TABLE of every table, or of one: columns, types,\n"
    "                        sizes, NOT NULL, primary key, indexes\n"
    ".check                  the integrity check of the whole file (\"ok\" or the problems)\n"
    ".pages                  the file's pages by table, index and kind: how many, how full\n"
    ".headers on|off         a line of column names before each result\n"
    ".mode tabs|csv|column   how rows are written (tabs: escaped, tab-separated;\n"
    "                        csv: RFC 4180; column: aligned under the names)\n"
    ".verbose on|off         with an error, the engine's whole text too\n"
    ".read FILE              run a script file\n"
    ".quit                   end (so do .exit and Ctrl-D)\n";

// Stream extraction splits on any whitespace, so a blank or empty line gives no words.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream stream(line);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// Sets problem and returns Misused, so each caller can do both in one return statement.
TZIXShellCommandResult Misused(std::string& problem, const std::string& why) {
  problem = why;
  return TZIXShellCommandResult::Misused;
}

// When the file cannot be opened, OpenScriptFile has already filled problem; failure is left as it
// was, and the result is still Failed.
TZIXShellCommandResult ReadScript(TZIXShell& shell, const std::string& path, TZIXShellFailure& failure,
                                  std::string& problem) {
  std::unique_ptr<std::istream> script = OpenScriptFile(path, problem);
  if (!script) return TZIXShellCommandResult::Failed;
  if (shell.RunStream(*script, failure)) return TZIXShellCommandResult::Done;
  failure.Source = path;
  // A file's report counts its own statements, as it counts its own lines.
  failure.StatementNo = failure.StatementInScript;
  return TZIXShellCommandResult::Failed;
}

}  // namespace

TZIXShellCommandResult RunShellCommand(TZIXShell& shell, const std::string& line, TZIXShellFailure& failure,
                                       std::string& problem) {
  const std::vector<std::string> words = Words(line);
  const std::string name = words.empty() ? std::string() : words[0];
  // The words after the name; an empty line counts as zero rather than wrapping below zero.
  const size_t arguments = words.size() - (words.empty() ? 0 : 1);
  // An inclusive range: ".schema a b" has 2 arguments, fails only(0, 1), and so reaches the "wrong
  // use" answer below.
  auto only = [&](size_t fewest, size_t most) { return arguments >= fewest && arguments <= most; };
  // Checked before any argument count, so words after .quit or .exit are ignored.
  if (name == ".quit" || name == ".exit") return TZIXShellCommandResult::Quit;
  if (name == ".help" && only(0, 0)) {
    shell.Write(CommandsHelp);
    return TZIXShellCommandResult::Done;
  }
  if (name == ".tables" && only(0, 0)) {
    shell.ListTables();
    return TZIXShellCommandResult::Done;
  }
  if (name == ".schema" && only(0, 1)) {
    shell.WriteSchema(arguments == 1 ? words[1] : std::string());
    return TZIXShellCommandResult::Done;
  }
  if (name == ".check" && only(0, 0))
    return shell.CheckIntegrity() ? TZIXShellCommandResult::Done : TZIXShellCommandResult::Failed;
  if (name == ".pages" && only(0, 0)) {
    shell.AccountPages();
    return TZIXShellCommandResult::Done;
  }
  if (name == ".headers" && only(1, 1) && (words[1] == "on" || words[1] == "off")) {
    shell.SetHeader(words[1] == "on");
    return TZIXShellCommandResult::Done;
  }
  if (name == ".verbose" && only(1, 1) && (words[1] == "on" || words[1] == "off")) {
    shell.SetVerbose(words[1] == "on");
    return TZIXShellCommandResult::Done;
  }
  TZIXShellMode mode;
  // The && order matters: mode is read only after ParseShellMode has returned true and filled it.
  if (name == ".mode" && only(1, 1) && ParseShellMode(words[1], mode)) {
    shell.SetMode(mode);
    return TZIXShellCommandResult::Done;
  }
  if (name == ".read" && only(1, 1)) return ReadScript(shell, words[1], failure, problem);
  if (IsShellCommand(name)) return Misused(problem, "wrong use of " + name + " (.help shows it)");
  // An empty line reaches this line too, giving "unknown command " with no name after it.
  return Misused(problem, "unknown command " + name + " (.help lists them)");
}

// Only the first word decides; the words after it are not checked here.
bool IsShellCommand(const std::string& line) {
  const std::vector<std::string> words = Words(line);
  if (words.empty()) return false;
  for (const char* known :
       {".help", ".tables", ".schema", ".check", ".pages", ".headers", ".mode", ".verbose", ".read", ".quit", ".exit"}) {
    if (words[0] == known) return true;
  }
  return false;
}

const char* ShellCommandsHelp() { return CommandsHelp; }
