// ALTER TABLE's changes to the columns: ADD, DROP and MODIFY, applied to
// the table's restructure definitions and then rebuilt into the table.
#include <algorithm>
#include <exception>
#include <memory>

#include "engine/dataset/ZIXAdvDefs.h"
#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXDDLTable.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"

// Adds each new column to the restructure definitions. With IF NOT EXISTS an existing name is
// skipped; otherwise it raises ZIXErrAlterFieldExists, after any columns listed before it have
// already been added. The statement's indexes follow.
void TZIXDDLAlterTable::AddColumn(TZIXTable& table) {
  TZIXAdvFieldDefs& fieldDefs = table.RestructureFieldDefs();
  for (int32_t i = 0; i < SQLFieldDefs.GetCount(); ++i) {
    const TSQLFieldDef& column = *SQLFieldDefs.GetDef(i);
    if (fieldDefs.Find(column.FieldName) != nullptr) {
      if (column.CreateIfNotExists) continue;
      throw EZIXException(ZIXErrAlterFieldExists, "Field by name '%s' already exists", {column.FieldName});
    }
    FillAdvFieldDef(*fieldDefs.AddFieldDef(), column);
  }
  AddIndexes(table);
}

void TZIXDDLAlterTable::DropColumn(TZIXTable& table) {
  // No DROP list means there is nothing to drop.
  if (!DropColumnNamesList) return;
  for (const std::string& name : *DropColumnNamesList) table.RestructureFieldDefs().DeleteFieldDef(name);
}

// FillAdvFieldDef overwrites only the attributes the statement gives, so changing a column's
// length keeps its type, default and limits. An unknown column raises ZIXErrAlterFieldNotFound.
void TZIXDDLAlterTable::Modify(TZIXTable& table) {
  for (int32_t i = 0; i < SQLFieldDefs.GetCount(); ++i) {
    const TSQLFieldDef& column = *SQLFieldDefs.GetDef(i);
    TZIXAdvFieldDef* fieldDef = table.RestructureFieldDefs().Find(column.FieldName);
    if (fieldDef == nullptr) throw EZIXException(ZIXErrAlterFieldNotFound, "Field '%s' not found", {column.FieldName});
    FillAdvFieldDef(*fieldDef, column);
  }
  AddIndexes(table);
}

void TZIXDDLAlterTable::Restructure(TZIXTable& table) {
  std::string log;
  // When the rebuild fails, the table's restructure log becomes the text of the error.
  if (!table.RestructureTable(log))
    throw EZIXException(ZIXErrRestructureFailed, "Restructure table error: '%s'", {log});
}

std::vector<std::string> TZIXDDLAlterTable::TablesLeftByRestructure(TZIXDatabase* database) const {
  std::vector<std::string> left;
  if (database == nullptr) return left;
  // Names are compared upper-cased, so a copy is found in whatever case the database lists it.
  const std::string prefix = AnsiUpper(TZIXTable::RestructurePrefix(TableName));
  try {
    std::vector<std::string> tables;
    database->GetTablesList(tables);
    for (const std::string& name : tables)
      if (AnsiUpper(name).rfind(prefix, 0) == 0) left.push_back(name);
  } catch (const std::exception&) {
    // If the tables cannot be listed, the list is empty, so nothing is dropped.
    left.clear();
  }
  return left;
}

void TZIXDDLAlterTable::DropTablesLeft(TZIXDatabase* database, const std::vector<std::string>& leftBefore) const {
  if (database == nullptr) return;
  for (const std::string& name : TablesLeftByRestructure(database)) {
    // Copies that existed before this statement are not touched; only those it left itself are
    // deleted, and each deletion's failure is ignored on its own.
    if (std::find(leftBefore.begin(), leftBefore.end(), name) != leftBefore.end()) continue;
    try {
      TZIXTable table;
      table.SetSessionName(database->SessionName());
      table.SetDatabaseName(database->DatabaseName());
      table.SetTableName(name);
      table.DeleteTable();
    } catch (const std::exception&) {
      // The unfinished copy stays under its temporary name; the table
      // keeps its name and rows.
    }
  }
}
