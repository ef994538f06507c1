// Queries parse but do not run yet: the planner that turns them into
// relational operators is not part of this build, so running one refuses
// the statement as the processor did before queries were read at all.
#include "engine/sql/ZIXSQLProcessor.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/values/ZIXExcept.h"

namespace {

[[noreturn]] void RefuseQuery() {
  throw EZIXException(ZIXErrUnknownStatementWord, "SQL token expected, but '%s' found at line %d, column %d",
                      {std::string("SELECT"), 1, 1});
}

}  // namespace

void TZIXSQLUnion::BuildAOTree(TZIXQuery*, bool, TZIXAO*, TZIXCursor*, bool) { RefuseQuery(); }
void TZIXSQLUnion::ExecSQL(TZIXQuery*, bool, bool, bool&, TZIXAO*, TZIXCursor*) { RefuseQuery(); }
void TZIXSQLSelect::BuildAOTree(TZIXQuery*, bool, TZIXAO*, TZIXCursor*, bool) { RefuseQuery(); }
void TZIXSQLSelect::ExecSQL(TZIXQuery*, bool, bool, bool&, TZIXAO*, TZIXCursor*) { RefuseQuery(); }
