// The shell at a terminal: a prompt, line editing and history (libedit),
// each statement run as soon as its ';' is typed, the dot commands, and
// the password prompt of an encrypted file.
//
// The prompt is "zixsql> ", and "   ...> " while a statement is open. A
// line that starts with '.' when no statement is open is a dot command
// (ZIXSqlCommands.h). A failing statement or command is reported and the
// session goes on. Ctrl-C while a statement runs stops it (the engine rolls
// it back, and the shell the whole of an open transaction) and the
// statements typed after it on the same line, and the shell says so in one
// line; at the prompt it drops the line and the open statement. Ctrl-D or
// .quit ends the session; Ctrl-D at the continuation prompt first runs the
// open statement as if its ';' had been typed, and reports text that is no
// whole statement as incomplete input (the exit code is then 1). The
// history lasts the session: nothing of what was typed is written to disk.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tools/zixsql/ZIXSqlShell.h"

// How the session reports: a failed statement (source names the script it
// came from), and any other problem (a line of UTF-8 text).
struct TZIXTerminalReports {
  std::function<void(const TZIXShellFailure& failure, const std::string& source)> Failure;
  std::function<void(const std::string& problem)> Problem;
};

// Runs the session on stdin and stdout until Ctrl-D or .quit; the exit
// code is 0, or 1 when the statement Ctrl-D ran failed.
int RunTerminalSession(TZIXShell& shell, const std::string& banner, const TZIXTerminalReports& reports);

// Asks the terminal on stdin for a password (the prompt on stderr), typed
// without echo; none at Ctrl-D, Ctrl-C or an empty line.
std::optional<std::string> AskTerminalPassword(const std::string& prompt);
