// Helpers of the table statement tests: a database file with its
// component, SQL run through a query component on it, and a description
// of a table (columns, indexes, rows) read by a second process that opens
// the file itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/Field.h"
#include "platform/os/ScratchFolder.h"
#include "platform/os/Text.h"
#include "tests/platform/os/ChildProcess.h"

namespace ddl_table_test_support {

struct TSQLError {
  int32_t Code = 0;
  std::string Message;
};

// The engine error an action raises; code 0 for none.
inline TSQLError SQLErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EZIXException& error) {
    return {error.NativeError, error.Message()};
  }
  return {};
}

inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The rows of an open dataset from its first, columns joined by '|', NULL
// as "~".
inline std::vector<std::string> DataRows(TDataSet& data) {
  std::vector<std::string> rows;
  for (data.First(); !data.Eof(); data.Next()) {
    std::string row;
    for (int32_t i = 0; i < data.FieldCount(); ++i) {
      TField* field = data.Fields(i);
      row += (i == 0 ? "" : "|") + (field->IsNull() ? std::string("~") : WideToUtf8(field->AsString()));
    }
    rows.push_back(row);
  }
  return rows;
}

// The rows of a SELECT run through a new query component on a database.
inline std::vector<std::string> RowsOf(const std::u16string& sql, const std::string& databaseName = "SQLDB") {
  auto query = std::make_unique<TZIXQuery>();
  query->SetDatabaseName(databaseName);
  query->SetSQL(sql);
  query->Open();
  std::vector<std::string> rows = DataRows(*query);
  query->Close();
  return rows;
}

// One line per column (name, type, size, required, default), one per
// index (name, fields, descending, case-insensitive, options), then the
// rows in physical order, values separated by '|'.
inline std::string DescribeTable(TZIXTable& table) {
  std::string text;
  table.InitFieldDefs();
  table.UpdateIndexDefs();
  for (int32_t i = 0; i < table.AdvFieldDefs().GetCount(); ++i) {
    const TZIXAdvFieldDef& field = *table.AdvFieldDefs().GetDef(i);
    text += "F " + field.FName + " " + AftToStr(field.FDataType) + " " + std::to_string(field.FSize) +
            (IsAutoincFieldType(field.FDataType) ? " increment=" + std::to_string(field.FAutoincIncrement) +
                                                       " initial=" + std::to_string(field.FAutoincInitialValue)
                                                 : "") +
            (field.FRequired ? " required" : "") +
            (field.FDefaultValue.IsNull() ? "" : " default=" + field.FDefaultValue.AsAnsiString()) + "\n";
  }
  for (int32_t i = 0; i < table.AdvIndexDefs().GetCount(); ++i) {
    const TZIXAdvIndexDef& index = *table.AdvIndexDefs().GetDef(i);
    text += "I " + index.FName + " (" + index.FFields + ") desc(" + index.FDescFields + ") nocase(" +
            index.FCaseInsFields + ")" + ((index.FOptions & ixPrimary) ? " primary" : "") +
            ((index.FOptions & ixUnique) ? " unique" : "") + "\n";
  }
  table.Open();
  for (table.First(); !table.Eof(); table.Next()) {
    for (int32_t i = 0; i < table.FieldCount(); ++i)
      text += (i ? "|" : "") + (table.Fields(i)->IsNull() ? std::string("null") : WideToAnsi(table.Fields(i)->AsString()));
    text += "\n";
  }
  table.Close();
  return text;
}

// Appends rows through the table component, one text per column in
// column order; the table is opened and closed again.
inline void AppendRows(TZIXTable& table, const std::vector<std::vector<std::u16string>>& rows) {
  table.Open();
  for (const auto& row : rows) {
    table.Append();
    for (size_t i = 0; i < row.size(); ++i) table.Fields(int32_t(i))->SetAsString(row[i]);
    table.Post();
  }
  table.Close();
}

// The description of a table as another process sees it after opening
// the file (by describe, DescribeTable unless given); "missing" when the
// table is not there.
inline std::string DescribeInAnotherProcess(const std::string& file, const std::string& tableName,
                                            std::string (*describe)(TZIXTable&) = DescribeTable) {
  TChildProcess child([&](TChildProcess& self) {
    std::string text;
    try {
      TZIXDatabase database;
      database.SetDatabaseName("READER");
      database.SetDatabaseFileName(file);
      database.SetMultiUser(true);
      database.Open();
      TZIXTable table;
      table.SetDatabaseName("READER");
      table.SetTableName(tableName);
      text = table.Exists() ? describe(table) : "missing";
      database.Close();
    } catch (const std::exception& error) {
      text = std::string("error: ") + error.what();
    }
    for (char c : text) self.Send(c == '\0' ? ' ' : c);
  });
  std::string text;
  for (char c = child.Receive(); c != '\0'; c = child.Receive()) text += c;
  child.WaitForExit();
  return text;
}

// A database file with its component and a query component on it.
class TSQLFixture {
 public:
  explicit TSQLFixture(const std::string& databaseName = "SQLDB") : FName(databaseName) {
    ZIXEngineStartup();
    File = Folder.File(databaseName + ".ZIX");
    Database = std::make_unique<TZIXDatabase>();
    Database->SetDatabaseName(databaseName);
    Database->SetDatabaseFileName(File);
    Database->SetMultiUser(true);
    Database->CreateDatabase();
    Database->Open();
  }
  ~TSQLFixture() {
    Query.reset();
    Database->Close();
  }
  TSQLFixture(const TSQLFixture&) = delete;
  TSQLFixture& operator=(const TSQLFixture&) = delete;

  // Runs a script through a new query component; setParams fills its
  // parameters first.
  void Exec(const std::u16string& sql, const std::function<void(TZIXQuery&)>& setParams = nullptr) {
    Query = std::make_unique<TZIXQuery>();
    Query->SetDatabaseName(FName);
    Query->SetSQL(sql);
    if (setParams) setParams(*Query);
    Query->ExecSQL();
  }
  TSQLError ErrorOf(const std::u16string& sql, const std::function<void(TZIXQuery&)>& setParams = nullptr) {
    return SQLErrorOf([&] { Exec(sql, setParams); });
  }
  // The rows of a query through a query component of their own, as
  // DataRows writes them.
  std::vector<std::string> Rows(const std::u16string& sql) {
    TZIXQuery query;
    query.SetDatabaseName(FName);
    query.SetSQL(sql);
    query.Open();
    std::vector<std::string> rows = DataRows(query);
    query.Close();
    return rows;
  }

  // The same rows sorted, for answers whose order no statement fixes.
  std::vector<std::string> SortedRows(const std::u16string& sql) {
    std::vector<std::string> rows = Rows(sql);
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // A closed table component on the fixture's database.
  std::unique_ptr<TZIXTable> Table(const std::string& name) {
    auto table = std::make_unique<TZIXTable>();
    table->SetDatabaseName(FName);
    table->SetTableName(name);
    return table;
  }
  // The engine shares one open file among the databases of a process, and
  // a forked child would inherit it: the file is closed here first, so
  // that the child opens it itself.
  std::string Describe(const std::string& table) {
    Query.reset();
    Database->Close();
    std::string text = DescribeInAnotherProcess(File, table);
    Database->Open();
    return text;
  }

  TScratchFolder Folder;
  std::string File;
  std::unique_ptr<TZIXDatabase> Database;
  std::unique_ptr<TZIXQuery> Query;

 private:
  std::string FName;
};

}  // namespace ddl_table_test_support
