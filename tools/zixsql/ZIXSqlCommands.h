// The shell's dot commands, typed at its prompt or given as arguments.
//
// A line whose first character (after blanks) is '.' is a command when no
// statement is open: its name and then words separated by blanks.
// ".help" lists them (ShellCommandsHelp); ".tables", ".schema [TABLE]"
// and ".check" read the database; ".headers on|off" and ".mode
// tabs|csv|column" set how results are written; ".verbose on|off" whether
// an error shows the engine's whole text; ".read FILE" runs a script file
// as -f does, a failure in it numbered by its statements and lines, as a
// person reading the file counts them; ".quit" (or ".exit") ends the
// session.
#pragma once

#include <cstdint>
#include <string>

#include "tools/zixsql/ZIXSqlShell.h"

enum class TZIXShellCommandResult : uint8_t {
  Done,
  Failed,   // the command ran and failed: ".check" found a problem, a
            // statement of ".read" failed (failure filled), or problem says why
  Quit,     // ".quit"
  Misused,  // no such command, or wrong words after it: problem says which
};

// Runs a command line; raises the engine's errors.
TZIXShellCommandResult RunShellCommand(TZIXShell& shell, const std::string& line, TZIXShellFailure& failure,
                                       std::string& problem);

// The line names a command there is (its words may still be wrong).
bool IsShellCommand(const std::string& line);

// The commands, one per line, as .help and --help show them.
const char* ShellCommandsHelp();
