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
  if (!DropColumnNamesList) return;
  for (const std::string& name : *DropColumnNamesList) table.RestructureFieldDefs().DeleteFieldDef(name);
}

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
  if (!table.RestructureTable(log))
    throw EZIXException(ZIXErrRestructureFailed, "Restructure table error: '%s'", {log});
}

std::vector<std::string> TZIXDDLAlterTable::TablesPutAside(TZIXDatabase* database) const {
  std::vector<std::string> aside;
  if (database == nullptr) return aside;
  // The restructure's temporary name: "OLD_", the table's name, "_" and a
  // GUID.
  const std::string prefix = AnsiUpper("OLD_" + TableName + "_");
  try {
    std::vector<std::string> tables;
    database->GetTablesList(tables);
    for (const std::string& name : tables)
      if (AnsiUpper(name).rfind(prefix, 0) == 0) aside.push_back(name);
  } catch (const std::exception&) {
    aside.clear();
  }
  return aside;
}

void TZIXDDLAlterTable::PutTableBack(TZIXDatabase* database, const std::vector<std::string>& asideBefore) const {
  if (database == nullptr) return;
  for (const std::string& name : TablesPutAside(database)) {
    if (std::find(asideBefore.begin(), asideBefore.end(), name) != asideBefore.end()) continue;
    try {
      auto tableOf = [&](const std::string& tableName) {
        auto table = std::make_unique<TZIXTable>();
        table->SetSessionName(database->SessionName());
        table->SetDatabaseName(database->DatabaseName());
        table->SetTableName(tableName);
        return table;
      };
      // Whatever holds the name now is the restructure's unfinished new
      // table: the old one, whole, takes its place.
      std::unique_ptr<TZIXTable> current = tableOf(TableName);
      if (current->Exists()) current->DeleteTable();
      tableOf(name)->RenameTable(TableName);
    } catch (const std::exception&) {
      // The old table keeps its rows under the temporary name.
    }
    return;
  }
}
