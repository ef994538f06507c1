// The shell's hints: one line of plain words under an error.
//
// The engine's messages keep the texts its design gives them. Several of
// them are what a user of another SQL dialect meets first, and they say
// what was refused rather than what to write instead; others name a code
// or a signature where a person looks for a cause. For a failure the shell
// knows (the engine's message and code, the failing statement, the
// database file), HintFor gives the line that says it plainly, or none:
//
// - another dialect's habit the engine refuses: LIMIT n (TOP n), BEGIN
//   (START TRANSACTION), != (<>), SUBSTR (SUBSTRING(s FROM 2 FOR 3) or
//   SUBSTRING(s, 2, 3)), a type name it lacks (the names it has);
// - a character a column or a name cannot keep (which column types keep
//   it), shown as itself;
// - a database file another program holds (20094);
// - a file that is no database: a directory, an empty file, or other bytes
//   (the file's first bytes in hex beside the signature a database starts
//   with); an encrypted file opened without its password, or with a wrong
//   one;
// - what happened, where the message names the engine's own objects or
//   says it in the parser's terms: a duplicate key (the table, key columns
//   and the value given), a table that is not there, a column of a grouped
//   SELECT that is neither grouped nor aggregated, a SELECT without FROM, a
//   type without its size, a text that is no date or time, a reserved word
//   written as a name (how to quote it).
//
// ErrorCodeOf gives an error its native code, and an error the engine
// raised without one (a conversion of the field layer) the code of its
// kind, so that every message the shell reports carries a code.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

// What the shell knows of a failure.
struct TZIXHintSubject {
  std::string Message;       // the error's text, 8-bit in the engine's code page
  int32_t Code = 0;          // its native code; 0 for none
  std::u16string Statement;  // the failing statement; empty for the opening of the file
  std::string DatabaseFile;  // the file the shell opened or tried to open
  bool PasswordGiven = false;  // by --password or ZIXSQL_PASSWORD
  // Where in the statement the error is, from 1; 0 for nowhere known.
  int32_t Line = 0;
  int32_t Column = 0;
};

// The hint line (UTF-8, without "zixsql:" and without a line break), or
// none where the message says enough.
std::optional<std::string> HintFor(const TZIXHintSubject& subject);

// The native code of an engine error; for the field layer's refusals the
// code the engine gives the same refusal in a statement: 30507 for a
// character a column cannot keep, 30508 for a value its type cannot be
// made of; 0 for any other error.
int32_t ErrorCodeOf(const std::exception& error);
