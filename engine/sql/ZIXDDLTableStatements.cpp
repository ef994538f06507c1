// Parsing and running CREATE TABLE, DROP TABLE, TRUNCATE TABLE, ALTER
// TABLE and RENAME TABLE.
#include <exception>
#include <memory>

#include "engine/dataset/ZIXAdvDefs.h"
#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXDDLTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

namespace {

constexpr const char* BlankCommandMessage = "Blank SQL command";

// Runs work; an error escapes as code with pattern and the error's text.
template <typename TWork>
void WrapErrors(int32_t code, const char* pattern, TWork work) {
  try {
    work();
  } catch (const Exception& error) {
    throw EZIXException(code, pattern, {error.Message()});
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// CREATE TABLE [IF NOT EXISTS] table (elements)

void TZIXDDLCreateTable::Parse() {
  if (!GetNextToken()) throw EZIXException(ZIXErrCreateTableBlank, BlankCommandMessage);
  if (IsReservedWord(Token(), rwIF)) {
    GetRequiredNextToken();
    if (!IsReservedWord(Token(), rwNOT)) RaiseTokenExpected(ZIXErrCreateTableIfWithoutNot, "NOT");
    GetRequiredNextToken();
    if (!IsReservedWord(Token(), rwEXISTS)) RaiseTokenExpected(ZIXErrCreateTableIfNotWithoutExists, "EXISTS");
    FCreateIfNotExists = true;
    GetRequiredNextToken();
  }
  ParseTableName();
  ParseTableElementList();
  TZIXDDLTableManipulation::Parse();
}

void TZIXDDLCreateTable::ExecSQL(TZIXQuery* query, bool, bool, bool&, TZIXAO*, TZIXCursor*) {
  CreateTable(query);
}

void TZIXDDLCreateTable::CreateTable(TZIXQuery* query) {
  // The table goes before its database.
  std::unique_ptr<TZIXDatabase> db;
  std::unique_ptr<TZIXTable> table;
  CreateInternalZIXTable(query, table, true, db);
  if (table->Exists()) {
    if (FCreateIfNotExists) return;
    throw EZIXException(ZIXErrCreateTableExists, "Cannot create table. Table '%s' already exists", {TableName});
  }
  try {
    AddIndexes(*table);
    table->CreateTable();
  } catch (const Exception& error) {
    // What the failed creation left of the table goes with it; a table
    // another process created meanwhile is not ours to delete.
    auto* engineError = dynamic_cast<const EZIXException*>(&error);
    bool createdElsewhere =
        engineError != nullptr && engineError->NativeError == TZIXLocalCursor::CreateExistingTableError;
    try {
      if (!createdElsewhere && table->Exists()) table->DeleteTable();
    } catch (const std::exception&) {
      // The creation's error is the one to report.
    }
    throw EZIXException(ZIXErrCreateTableFailed, "Error creating table: '%s'", {error.Message()});
  }
}

// ---------------------------------------------------------------------------
// DROP TABLE [IF EXISTS] table

void TZIXDDLDropTable::Parse() {
  if (!GetNextToken()) throw EZIXException(ZIXErrDropTableBlank, BlankCommandMessage);
  if (IsReservedWord(Token(), rwIF)) {
    GetRequiredNextToken();
    if (!IsReservedWord(Token(), rwEXISTS)) RaiseTokenExpected(ZIXErrDropTableIfWithoutExists, "EXISTS");
    GetRequiredNextToken();
  }
  ParseTableName();
  CheckEndAfterTable();
}

void TZIXDDLDropTable::ExecSQL(TZIXQuery* query, bool, bool, bool&, TZIXAO*, TZIXCursor*) {
  DropTable(query);
}

void TZIXDDLDropTable::DropTable(TZIXQuery* query) {
  // The table goes before its database.
  std::unique_ptr<TZIXDatabase> db;
  std::unique_ptr<TZIXTable> table;
  CreateInternalZIXTable(query, table, true, db);
  WrapErrors(ZIXErrDropTableFailed, "Error dropping table: '%s'", [&] {
    if (table->Exists()) table->DeleteTable();
  });
}

// ---------------------------------------------------------------------------
// TRUNCATE [TABLE] table

void TZIXDDLTruncateTable::Parse() {
  if (!GetNextToken()) throw EZIXException(ZIXErrTruncateTableBlank, BlankCommandMessage);
  if (IsReservedWord(Token(), rwTABLE)) GetRequiredNextToken();
  ParseTableName();
  CheckEndAfterTable();
}

void TZIXDDLTruncateTable::ExecSQL(TZIXQuery* query, bool, bool, bool&, TZIXAO*, TZIXCursor*) {
  TruncateTable(query);
}

void TZIXDDLTruncateTable::TruncateTable(TZIXQuery* query) {
  // The table goes before its database.
  std::unique_ptr<TZIXDatabase> db;
  std::unique_ptr<TZIXTable> table;
  CreateInternalZIXTable(query, table, true, db);
  WrapErrors(ZIXErrTruncateTableFailed, "Error truncating table: '%s'", [&] { table->EmptyTable(); });
}

// ---------------------------------------------------------------------------
// ALTER TABLE table action

void TZIXDDLAlterTable::Parse() {
  if (!GetNextToken()) throw EZIXException(ZIXErrAlterTableBlank, BlankCommandMessage);
  ParseTableName();
  ParseAlterTypeToken();
  switch (AlterType) {
    case atAdd:
    case atModify:
      ParseTableElementList();
      break;
    case atDrop:
      // The word after DROP is "(" or COLUMN.
      GetNextToken();
      ParseColumnList(DropColumnNamesList);
      break;
    case atRenameColumn:
      ParseRenameColumnsList();
      break;
    case atRenameTable:
      NewTableName = NameTextAt(NameOf(Token()), Token());
      break;
  }
}

void TZIXDDLAlterTable::ParseAlterTypeToken() {
  const char* pattern = "ADD, DROP or MODIFY keyword expected, but '%s' found at line %d, column %d";
  if (!GetCurrentToken()) RaiseUnexpectedEnd();
  if (IsReservedWord(Token(), rwADD)) {
    AlterType = atAdd;
  } else if (IsReservedWord(Token(), rwDROP)) {
    AlterType = atDrop;
  } else if (IsReservedWord(Token(), rwMODIFY)) {
    AlterType = atModify;
  } else if (IsReservedWord(Token(), rwRENAME)) {
    GetRequiredNextToken();
    if (IsReservedWord(Token(), rwTO)) {
      AlterType = atRenameTable;
      GetRequiredNextToken();
    } else {
      AlterType = atRenameColumn;
      if (IsReservedWord(Token(), rwCOLUMN)) GetRequiredNextToken();
    }
    return;
  } else if (Token().TokenType == tktReservedWord) {
    RaiseAtToken(ZIXErrAlterTypeWordExpected, pattern);
  } else {
    RaiseAtToken(ZIXErrAlterTypeTokenExpected, pattern);
  }
  GetRequiredNextToken();
}

void TZIXDDLAlterTable::ParseRenameColumnsList() {
  RenameColumnOldNamesList.push_back(NameTextAt(NameOf(Token()), Token()));
  GetRequiredNextToken();
  if (!IsReservedWord(Token(), rwTO)) RaiseTokenExpected(ZIXErrAlterRenameColumnToExpected, "TO");
  GetRequiredNextToken();
  RenameColumnNewNamesList.push_back(NameTextAt(NameOf(Token()), Token()));
}

void TZIXDDLAlterTable::ExecSQL(TZIXQuery* query, bool, bool, bool&, TZIXAO*, TZIXCursor*) {
  // The table goes before its database.
  std::unique_ptr<TZIXDatabase> db;
  std::unique_ptr<TZIXTable> table;
  CreateInternalZIXTable(query, table, false, db);
  TZIXDatabase* database = db ? db.get() : query->FindDatabaseComponent();
  std::vector<std::string> leftBefore = TablesLeftByRestructure(database);
  WrapErrors(ZIXErrAlterTableFailed, "Error altering table: '%s'", [&] {
    try {
      // A restructure holds the table from before the definitions it
      // starts from are read until its new table is in place: nobody
      // changes the table in between. The renames hold it themselves.
      if (AlterType == atAdd || AlterType == atDrop || AlterType == atModify) table->HoldStructure();
      // Opening reads the definitions the restructure starts from.
      table->Open();
      table->Close();
      Alter(*table);
      table->ReleaseStructureHold();
    } catch (...) {
      table.reset();
      DropTablesLeft(database, leftBefore);
      throw;
    }
  });
}

void TZIXDDLAlterTable::Alter(TZIXTable& table) {
  switch (AlterType) {
    case atAdd:
      AddColumn(table);
      break;
    case atDrop:
      DropColumn(table);
      break;
    case atModify:
      Modify(table);
      break;
    case atRenameColumn:
      RenameColumn(table);
      return;
    case atRenameTable:
      table.RenameTable(NewTableName);
      return;
  }
  Restructure(table);
}

void TZIXDDLAlterTable::RenameColumn(TZIXTable& table) {
  for (size_t i = 0; i < RenameColumnOldNamesList.size(); ++i)
    table.RenameField(RenameColumnOldNamesList[i], RenameColumnNewNamesList[i]);
}

// ---------------------------------------------------------------------------
// RENAME [TABLE] table TO new

void TZIXDDLRenameTable::Parse() {
  if (!GetCurrentToken()) throw EZIXException(ZIXErrRenameTableBlank, BlankCommandMessage);
  AlterType = atRenameTable;
  ParseTableName();
  if (!IsReservedWord(Token(), rwTO)) RaiseTokenExpected(ZIXErrRenameTableToExpected, "TO");
  GetRequiredNextToken();
  NewTableName = NameTextAt(NameOf(Token()), Token());
}
