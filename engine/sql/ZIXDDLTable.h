// The table statements: CREATE TABLE, DROP TABLE, TRUNCATE TABLE,
// ALTER TABLE and RENAME TABLE.
//
// Each statement parses its command when it is constructed and, when run,
// works through a table component of its own: it creates the table from
// the columns and indexes written, deletes or empties it, restructures it,
// or renames it or one of its columns. A table written with a database
// name before a dot is reached through a database component opened for
// the statement alone, and the statement's password reaches only that
// database. The statements return no rows.
//
// Creating, deleting and renaming a table are refused inside a transaction
// of the session (the storage cannot roll a structure change back); outside
// one they are written to the file at once. A CREATE TABLE that fails part
// way leaves no table behind, and a failed ALTER TABLE leaves the table's
// definitions and rows as they were.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/ZIXLexer.h"
#include "engine/sql/ZIXSQLFieldDefs.h"

class TZIXTable;
class TZIXDatabase;
class TZIXAdvFieldDef;

// Messages of the table statements' errors.
constexpr const char* ZIXDDLTokenExpectedMessage = "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr const char* ZIXDDLEndOfCommandMessage = "Unexpected end of SQL command found at line %d, column %d";

// Codes of the table statements' errors; the parse errors carry the
// offending token's text, line and column.
constexpr int32_t ZIXErrDDLUnexpectedToken = 30246;          // a token after the statement
constexpr int32_t ZIXErrDDLElementListExpected = 30226;      // "(" before the columns
constexpr int32_t ZIXErrDDLFieldNameExpected = 30227;
constexpr int32_t ZIXErrDDLFieldTypeExpected = 30228;
constexpr int32_t ZIXErrDDLOptionEndExpected = 30229;        // ')' or ',' after a column option
constexpr int32_t ZIXErrDDLUnknownFieldType = 30232;
constexpr int32_t ZIXErrDDLLengthParenthesisExpected = 30233;
constexpr int32_t ZIXErrDDLLengthExpected = 30235;
constexpr int32_t ZIXErrDDLLengthEndExpected = 30236;
constexpr int32_t ZIXErrDDLNotWithoutWord = 30237;           // NOT followed by no reserved word
constexpr int32_t ZIXErrDDLNotWithoutNull = 2011;            // NOT followed by another reserved word
constexpr int32_t ZIXErrDDLIndexWordAfterUnique = 30267;
constexpr int32_t ZIXErrDDLIndexWordExpected = 30268;
constexpr int32_t ZIXErrDDLIndexNameExpected = 30269;
constexpr int32_t ZIXErrDDLIndexFieldExpected = 30274;
constexpr int32_t ZIXErrDDLAutoincEndExpected = 30290;
constexpr int32_t ZIXErrDDLIntegerOutOfRange = 30291;
constexpr int32_t ZIXErrDDLIntegerExpected = 30292;
constexpr int32_t ZIXErrDDLAutoincUnexpectedToken = 30294;
constexpr int32_t ZIXErrDDLAutoincUnsupportedType = 30295;
constexpr int32_t ZIXErrDDLDefaultUnparsable = 30297;
constexpr int32_t ZIXErrDDLDefaultTwice = 30299;
constexpr int32_t ZIXErrDDLIfWithoutNotForColumn = 30488;
constexpr int32_t ZIXErrDDLIfNotWithoutExistsForColumn = 30489;

// What every table statement shares: the table it names, the columns and
// indexes it writes, and the table component it works through.
class TZIXDDLTableManipulation {
 public:
  // One column of an index the statement writes.
  struct TZIXIndexField {
    std::string FieldName;
    bool desc = false;    // DESC
    bool nocase = false;  // NOCASE
  };
  // An index the statement writes (the storage engine's index class is
  // another). Without a name it is named after its kind and fields.
  struct TZIXIndex {
    std::string IndexName;
    bool Unique = false;
    bool Primary = false;
    std::vector<TZIXIndexField> IndexFields;
  };

  explicit TZIXDDLTableManipulation(TZIXLexer* lexer);
  virtual ~TZIXDDLTableManipulation();
  TZIXDDLTableManipulation(const TZIXDDLTableManipulation&) = delete;
  TZIXDDLTableManipulation& operator=(const TZIXDDLTableManipulation&) = delete;

  std::string Password;
  // The database file written before a dot; empty for the query's own.
  std::string DatabaseName;
  std::string TableName;
  std::string TableAlias;
  TSQLFieldDefs SQLFieldDefs;
  std::vector<TZIXIndex> Indexes;
  // MEMORY was written before the table's name.
  bool IntoMemory = false;

  // The element list: "(" column or index {"," column or index} ")".
  void ParseTableElementList();

 protected:
  // Checks that nothing follows the current token (30246).
  virtual void Parse();

  void FillColumnType(TSQLFieldDef& def);
  void ParseColumnRequared(TSQLFieldDef& def);
  void ParseDefaultValue(TSQLFieldDef& def);
  void ParseMinValue(TSQLFieldDef& def);
  void ParseMaxValue(TSQLFieldDef& def);
  void ParseFieldPrimaryKey(TSQLFieldDef& def);
  void ParseFieldUnique(TSQLFieldDef& def);
  void ParsePrimaryKey();
  void ParseIndex();
  void ParseIndexField(int32_t indexNo);
  void ParseIndexFields(int32_t indexNo);
  // The integer after the current token, which becomes current.
  int64_t ParseInteger();
  // ParseInteger for a value that must lie in 0..maximum (30291 outside).
  int64_t ParseIntegerUpTo(int64_t maximum);

  // Fills an advanced field definition with the name and every attribute
  // the statement wrote.
  static void FillAdvFieldDef(TZIXAdvFieldDef& advFieldDef, const TSQLFieldDef& sqlFieldDef);
  // Replaces the table's index definitions, and its restructure index
  // definitions, by the statement's indexes.
  void AddIndexes(TZIXTable& table) const;

  // Token steps.
  bool GetCurrentToken();
  bool GetNextToken();
  // Advances; at the end of the command raises 30161 unless code is -1; a
  // token whose kind is not in permittedTypes (when not empty) raises code
  // with pattern, formatted with the token's text, line and column.
  bool GetNextToken(TTokenTypes permittedTypes, int32_t code, const char* pattern);
  [[noreturn]] void RaiseAtToken(int32_t code, const char* pattern) const;
  [[noreturn]] void RaiseTokenExpected(int32_t code, const std::string& expected) const;

  TZIXLexer* LLex;
  TToken Token;

 private:
  void ParseColumn();
  void ParseColumnOptions(TSQLFieldDef& def);
  void ParseAutoincOptions(TSQLFieldDef& def);
  // After an option left on its last token: the next token must go on the
  // column or end it (30229).
  void NextColumnOptionToken();
  // A column-level key: an index on this column alone.
  void AddColumnIndex(const TSQLFieldDef& def, bool primary, bool unique);
  // The value of a MINVALUE or MAXVALUE option.
  void ParseBound(TZIXVariant& value, bool& written);
};
