// What an engine error says underneath its wrappers, for the shell's
// report.
//
// The engine's messages keep their texts and codes. Some of them wrap
// another: a copy through an internal table ("Error importing table.
// Cannot copy data due to error: ..." around "Error copying table
// \"TmpTableForInsert{...}\". Record #N was not imported due to error:
// ...") or the opening of a table ("Error on opening table \"t\"
// (InMemory = 0) in SQL query: ..."), each wrapper adding its own code.
// What a person needs first is the innermost message, the one that names
// the cause, with its own code: InnermostCause gives it, and the shell
// shows the whole text only when asked to (--verbose).
//
// The shell also reads two more things out of an error: whether the
// statement was cut off by the end of the input rather than wrong in
// itself (IsCutOffByTheEnd), and, for a value the engine could not read
// that neither the message nor the error's place names, the statement's
// literal it stands for (FindUnreadableValue).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/expr/ZIXLexer.h"

struct TZIXErrorCause {
  std::string Text;  // the innermost message, without its code
  int32_t Code = 0;  // its code; the error's own where it names none
};

// The innermost message of an engine message and its code; the message
// and code themselves when nothing wraps them.
TZIXErrorCause InnermostCause(const std::string& message, int32_t code);

// Whether the cause is a text error of the lexer, or a parse error the
// engine raised at the end of the statement's text.
bool IsCutOffByTheEnd(int32_t code, const std::string& message);

// The place (from 1, within the statement) of the literal a "Cannot cast
// from 'STRING' to ..." failure stands for: the first text literal that
// does not read as the type the message names. False, leaving line and
// column, when there is none.
bool FindUnreadableValue(const std::u16string& statement, const std::string& message, int32_t& line,
                         int32_t& column);

// The statement's tokens; none when it cannot be read.
std::vector<TToken> StatementTokens(const std::u16string& statement);
