// The table statements: CREATE TABLE, DROP TABLE, TRUNCATE TABLE,
// ALTER TABLE and RENAME TABLE.
//
// Each statement parses its command when it is made (MakeParsedCommand)
// and, when run, works through a table component of its own: it creates
// the table from the columns and indexes written, deletes or empties it,
// restructures it, or renames it or one of its columns. A table written
// with a database name before a dot is reached through a database
// component made for the statement alone, and the statement's password
// reaches only that database. The statements return no rows.
//
//   CREATE TABLE [IF NOT EXISTS] table "(" element {"," element} ")"
//   DROP TABLE [IF EXISTS] table
//   TRUNCATE [TABLE] table
//   ALTER TABLE table ADD "(" elements ")" | MODIFY "(" elements ")"
//     | DROP "(" name {"," name} ")" | DROP COLUMN name
//     | RENAME [COLUMN] old TO new | RENAME TO new
//   RENAME [TABLE] table TO new
//     table: [MEMORY] [database "."] name [[AS] alias] [PASSWORD password]
//     element: column type [options] | PRIMARY KEY [name] "(" fields ")"
//       | [UNIQUE] INDEX [name] "(" fields ")"
//
// Creating, deleting and renaming a table are refused inside a transaction
// of the session (the storage cannot roll a structure change back); outside
// one they are written to the file at once. A CREATE TABLE that fails part
// way leaves no table behind, and a failed ALTER TABLE leaves the table's
// definitions and rows as they were. ALTER TABLE ADD, DROP and MODIFY hold
// the table against every other process from the read of its definitions
// to the commit of the new table, which replaces the old one in one
// commit: other processes wait for it, or are told the table is locked,
// and then find the new layout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/ZIXLexer.h"
#include "engine/sql/ZIXSQLCommand.h"
#include "engine/sql/ZIXSQLFieldDefs.h"

class TZIXTable;
class TZIXDatabase;
class TZIXAdvFieldDef;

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
constexpr int32_t ZIXErrDDLAutoincEndExpected = 30290;
constexpr int32_t ZIXErrDDLIntegerOutOfRange = 30291;
constexpr int32_t ZIXErrDDLIntegerExpected = 30292;
constexpr int32_t ZIXErrDDLAutoincUnexpectedToken = 30294;
constexpr int32_t ZIXErrDDLAutoincUnsupportedType = 30295;
constexpr int32_t ZIXErrDDLDefaultUnparsable = 30297;
constexpr int32_t ZIXErrDDLDefaultTwice = 30299;
constexpr int32_t ZIXErrDDLIfWithoutNotForColumn = 30488;
constexpr int32_t ZIXErrDDLIfNotWithoutExistsForColumn = 30489;
// Errors of the statements' own words and of running them.
constexpr int32_t ZIXErrCreateTableBlank = 30249;            // "Blank SQL command" after TABLE
constexpr int32_t ZIXErrCreateTableIfWithoutNot = 30486;
constexpr int32_t ZIXErrCreateTableIfNotWithoutExists = 30487;
constexpr int32_t ZIXErrCreateTableExists = 30247;           // "Cannot create table. Table '%s' already exists"
constexpr int32_t ZIXErrCreateTableFailed = 30248;           // "Error creating table: '%s'"
constexpr int32_t ZIXErrDropTableBlank = 30251;
constexpr int32_t ZIXErrDropTableIfWithoutExists = 30485;
constexpr int32_t ZIXErrDropTableFailed = 30250;             // "Error dropping table: '%s'"
constexpr int32_t ZIXErrTruncateTableBlank = 30490;
constexpr int32_t ZIXErrTruncateTableFailed = 30491;         // "Error truncating table: '%s'"
constexpr int32_t ZIXErrAlterTableBlank = 30261;
constexpr int32_t ZIXErrAlterTypeWordExpected = 30252;       // another reserved word after the table
constexpr int32_t ZIXErrAlterTypeTokenExpected = 30253;      // a token that is no reserved word
constexpr int32_t ZIXErrAlterRenameColumnToExpected = 30352;
constexpr int32_t ZIXErrAlterFieldExists = 30351;            // "Field by name '%s' already exists"
constexpr int32_t ZIXErrAlterFieldNotFound = 30259;          // "Field '%s' not found"
constexpr int32_t ZIXErrRestructureFailed = 30347;           // "Restructure table error: '%s'"
constexpr int32_t ZIXErrAlterTableFailed = 30265;            // "Error altering table: '%s'"
constexpr int32_t ZIXErrRenameTableBlank = 30354;
constexpr int32_t ZIXErrRenameTableToExpected = 30355;

// What every table statement shares: the table it names, the columns and
// indexes it writes, and the table component it works through.
class TZIXDDLTableManipulation : public TZIXSQLCommand {
 public:
  // An index the statement writes (the storage engine's index class is
  // another). Without a name it is named after its kind and fields.
  struct TZIXIndex {
    std::string IndexName;
    bool Unique = false;
    bool Primary = false;
    std::vector<TZIXIndexField> IndexFields;
  };

  using TZIXSQLCommand::TZIXSQLCommand;
  ~TZIXDDLTableManipulation() override;

  // Checks that nothing follows the current token (30246).
  void Parse() override;

  std::u16string Password;
  // The database file written before a dot; empty for the query's own.
  std::string DatabaseName;
  std::string TableName;
  std::string TableAlias;
  TSQLFieldDefs SQLFieldDefs;
  std::vector<TZIXIndex> Indexes;
  // MEMORY was written before the table's name.
  bool InMemory() const { return IntoMemory; }

  // The element list: "(" column or index {"," column or index} ")".
  void ParseTableElementList();

 protected:
  // Past a table reference nothing may be left (30246).
  void CheckEndAfterTable();
  // The table reference into the statement's names.
  void ParseTableName();

  // The table component the statement works through; db is set for a
  // table of another database file, which the statement reaches through
  // a database component of its own. With fillFieldDefs the table's
  // advanced field definitions become the statement's columns.
  void CreateInternalZIXTable(TZIXQuery* query, std::unique_ptr<TZIXTable>& table, bool fillFieldDefs,
                              std::unique_ptr<TZIXDatabase>& db);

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
  // A text default with a character the column's 8-bit code page lacks
  // raises 30507 (ZIXErrValueCharacterLost).
  static void RefuseLostDefaultCharacters(const TZIXAdvFieldDef& advFieldDef);
  // Replaces the index definitions a table is created from by the
  // statement's indexes, and adds them to the restructure index
  // definitions, which keep the indexes the table already has.
  void AddIndexes(TZIXTable& table) const;

  // Advances to a token of any kind; the end of the command raises 30161.
  void GetRequiredNextToken();
  [[noreturn]] void RaiseTokenExpected(int32_t code, const std::string& expected) const;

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

class TZIXDDLCreateTable : public TZIXDDLTableManipulation {
 public:
  using TZIXDDLTableManipulation::TZIXDDLTableManipulation;
  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;
  void CreateTable(TZIXQuery* query);

  bool FCreateIfNotExists = false;
};

class TZIXDDLDropTable : public TZIXDDLTableManipulation {
 public:
  using TZIXDDLTableManipulation::TZIXDDLTableManipulation;
  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;
  void DropTable(TZIXQuery* query);
};

class TZIXDDLTruncateTable : public TZIXDDLTableManipulation {
 public:
  using TZIXDDLTableManipulation::TZIXDDLTableManipulation;
  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;
  void TruncateTable(TZIXQuery* query);
};

enum TAlterType : uint8_t { atAdd, atDrop, atModify, atRenameColumn, atRenameTable };

class TZIXDDLAlterTable : public TZIXDDLTableManipulation {
 public:
  using TZIXDDLTableManipulation::TZIXDDLTableManipulation;
  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;

  TAlterType AlterType = atAdd;
  // Kept for the statement's shape; no statement sets them.
  std::string NewPassword;
  bool NewEncrypted = false;
  std::unique_ptr<std::vector<std::string>> DropColumnNamesList;
  std::vector<std::string> RenameColumnOldNamesList;
  std::vector<std::string> RenameColumnNewNamesList;
  std::string NewTableName;

 protected:
  void ParseAlterTypeToken();
  void ParseRenameColumnsList();
  void AddColumn(TZIXTable& table);
  void DropColumn(TZIXTable& table);
  void Modify(TZIXTable& table);
  void RenameColumn(TZIXTable& table);

 private:
  // The change itself, whose errors ExecSQL reports as one.
  void Alter(TZIXTable& table);
  // Rebuilds the table to its restructure definitions; a failure raises
  // 30347 with the restructure's log.
  void Restructure(TZIXTable& table);
  // A restructure builds the new table under a temporary name and drops
  // it when it fails. When the failure also defeated dropping it, the
  // statement does: the names of such tables before the statement, so
  // that only its own goes. Both quietly do nothing when the database
  // cannot be read; the statement's error is what the caller sees.
  std::vector<std::string> TablesLeftByRestructure(TZIXDatabase* database) const;
  void DropTablesLeft(TZIXDatabase* database, const std::vector<std::string>& leftBefore) const;
};

// RENAME [TABLE] old TO new: ALTER TABLE old RENAME TO new.
class TZIXDDLRenameTable : public TZIXDDLAlterTable {
 public:
  using TZIXDDLAlterTable::TZIXDDLAlterTable;
  void Parse() override;
};
