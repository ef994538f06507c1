// What the shell writes about a failure: the lines under "zixsql:".
//
// A failed statement is reported on one line: the script it came from,
// its number, the line and column, and the innermost message the engine
// gave with that message's code (ZIXSqlCauses.h). Under it stands the
// statement's line with a caret under the column, as other shells show
// it; with verbose the engine's whole text follows ("zixsql: engine:"),
// and last the hint line where there is one (ZIXSqlHints.h). A statement
// a stop from outside ended is one line that says so and what was rolled
// back: the engine's wrappers of its stop say nothing a person needs.
// Input the end cut off is reported as incomplete.
#pragma once

#include <exception>
#include <string>

#include "tools/zixsql/ZIXSqlShell.h"

struct TZIXReportContext {
  std::string Source;        // the script the failure came from
  std::string DatabaseFile;  // the file the shell opened or tried to
  bool Verbose = false;      // the engine's whole text too
  bool PasswordGiven = false;
};

// The report of a failed statement, in UTF-8 lines each ending in '\n'.
std::string FailureReport(const TZIXShellFailure& failure, const TZIXReportContext& context);

// The report of a failure to open the database file, or of any other
// error outside a statement.
std::string OpenFailureReport(const std::exception& error, const TZIXReportContext& context);
