// The shell at a terminal: a prompt, line editing and history (libedit),
// each statement run as soon as its ';' is typed, and the dot commands.
//
// The prompt is "zixsql> ", and "   ...> " while a statement is open. A
// line that starts with '.' when no statement is open is a dot command
// (ZIXSqlCommands.h). A failing statement or command is reported and the
// session goes on. Ctrl-C while a statement runs stops it (the engine rolls
// it back, and the shell an open transaction) and the statements typed
// after it on the same line; at the prompt it drops the line and the open
// statement. Ctrl-D or .quit ends the session. The history lasts the
// session: nothing of what was typed is written to disk.
#pragma once

#include <functional>
#include <string>

#include "tools/zixsql/ZIXSqlShell.h"

// How the session reports: a failed statement (source names the script it
// came from), and any other problem (a line of UTF-8 text).
struct TZIXTerminalReports {
  std::function<void(const TZIXShellFailure& failure, const std::string& source)> Failure;
  std::function<void(const std::string& problem)> Problem;
};

// Runs the session on stdin and stdout until Ctrl-D or .quit; the exit
// code is 0.
int RunTerminalSession(TZIXShell& shell, const std::string& banner, const TZIXTerminalReports& reports);
