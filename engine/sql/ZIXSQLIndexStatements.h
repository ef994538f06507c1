// CREATE [UNIQUE] INDEX and DROP INDEX.
//
// Both reach an existing table through a table component (and, for a
// table of another database file, a database component of a temporary
// name) and add or remove one index; the table component's errors pass
// on unchanged. Neither returns rows or changes RowsAffected.
//
//   CREATE [UNIQUE] INDEX name ON table "(" field {"," field} ")"
//     table: [MEMORY] [database "."] name [[AS] alias] [PASSWORD password]
//     field: name {ASC | DESC | CASE | NOCASE}, or PASSWORD password
//   DROP INDEX [database "."] table "." index [PASSWORD password]
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/ZIXSQLCommand.h"

// Errors of CREATE INDEX.
constexpr int32_t ZIXErrCreateIndexBlank = 30266;            // "Blank SQL command"
constexpr int32_t ZIXErrIndexKeywordAfterUnique = 30267;     // "'INDEX' keyword expected, ..."
constexpr int32_t ZIXErrIndexKeywordExpected = 30268;
constexpr int32_t ZIXErrIndexNameExpected = 30269;
constexpr int32_t ZIXErrOnKeywordExpected = 30270;           // the token after the name is no reserved word
constexpr int32_t ZIXErrOnKeywordWrongWord = 30271;          // another reserved word
constexpr int32_t ZIXErrIndexFieldsParenthesisExpected = 30273;
constexpr int32_t ZIXErrIndexFieldNameExpected = 30274;
constexpr int32_t ZIXErrIndexPasswordExpected = 30275;
constexpr int32_t ZIXErrIndexFieldSeparatorExpected = 30276;
// Errors of DROP INDEX.
constexpr int32_t ZIXErrDropIndexBlank = 30278;              // end of command after INDEX
constexpr int32_t ZIXErrDropIndexNameMissing = 30281;        // end of command after the second dot
constexpr int32_t ZIXErrDropIndexPasswordExpected = 30282;
constexpr int32_t ZIXErrDropIndexTableNameExpected = 30498;  // one name only: no table

class TZIXDDLCreateIndex : public TZIXSQLCommand {
 public:
  using TZIXSQLCommand::TZIXSQLCommand;
  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;

  bool Unique = false;
  std::string IndexName;
  std::string DatabaseFileName;
  std::string TableName;
  std::string TableAlias;
  std::u16string Password;
  bool InMemory = false;
  std::vector<TZIXIndexField> ZIXIndexFields;

 private:
  void ParseIndexFields();
  void ParseIndexFieldOptions(TZIXIndexField& field);
};

class TZIXDDLDropIndex : public TZIXSQLCommand {
 public:
  using TZIXSQLCommand::TZIXSQLCommand;
  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;

  std::string IndexName;
  std::string DatabaseFileName;
  std::string TableName;
  std::string TableAlias;
  std::u16string Password;
  bool InMemory = false;
};
