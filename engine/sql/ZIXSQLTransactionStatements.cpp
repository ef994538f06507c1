/*
 * Parses and runs START TRANSACTION, COMMIT [FLUSH] and ROLLBACK: each Parse checks the
 * statement's leading reserved words and raises a coded error for a blank command or a wrong word,
 * and each ExecSQL hands over to the query's database component.
 */
#include "engine/sql/ZIXSQLTransactionStatements.h"

#include "engine/dataset/ZIXDatabase.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/values/ZIXExcept.h"

namespace {

// Builds the token-expected error from the expected word and the found token's text, line and
// column.
[[noreturn]] void RaiseWordExpected(int32_t code, const char* word, const TToken& token) {
  throw EZIXException(code, ZIXTokenExpectedText, {word, token.Text, token.LineNum, token.ColumnNum});
}

}  // namespace

void TZIXSQLStartTransaction::Parse() {
  if (!GetCurrentToken()) throw EZIXException(ZIXErrStartBlank, "Blank SQL command");
  if (!IsReservedWord(Token(), rwSTART)) RaiseWordExpected(ZIXErrStartExpected, "START", Token());
  // START with nothing after it ends the text early and gets its own code, apart from START
  // followed by another word.
  if (!GetNextToken()) RaiseUnexpectedEnd(ZIXErrStartAlone);
  if (!IsReservedWord(Token(), rwTRANSACTION)) RaiseWordExpected(ZIXErrTransactionExpected, "TRANSACTION", Token());
}

void TZIXSQLStartTransaction::ExecSQL(TZIXQuery* query, bool, bool, bool&, TZIXAO*, TZIXCursor*) {
  query->DatabaseComponent().StartTransaction();
}

void TZIXSQLCommit::Parse() {
  // Cleared first so that parsing again does not keep a FLUSH from earlier text.
  FFlush = false;
  if (!GetCurrentToken()) throw EZIXException(ZIXErrCommitBlank, "Blank SQL command");
  if (!IsReservedWord(Token(), rwCOMMIT)) RaiseWordExpected(ZIXErrCommitExpected, "COMMIT", Token());
  // Reads every remaining token; a FLUSH anywhere sets the flag and any other word is skipped
  // without error.
  while (GetNextToken())
    if (IsReservedWord(Token(), rwFLUSH)) FFlush = true;
}

void TZIXSQLCommit::ExecSQL(TZIXQuery* query, bool, bool, bool&, TZIXAO*, TZIXCursor*) {
  query->DatabaseComponent().Commit(FFlush);
}

void TZIXSQLRollback::Parse() {
  if (!GetCurrentToken()) throw EZIXException(ZIXErrRollbackBlank, "Blank SQL command");
  if (!IsReservedWord(Token(), rwROLLBACK)) RaiseWordExpected(ZIXErrRollbackExpected, "ROLLBACK", Token());
}

void TZIXSQLRollback::ExecSQL(TZIXQuery* query, bool, bool, bool&, TZIXAO*, TZIXCursor*) {
  query->DatabaseComponent().Rollback();
}
