// Helpers of the operator tests: a database with tables made and filled
// through the table component, operator trees built by hand in the
// planner's calling order, select-list items, conditions parsed from text,
// and the rows a dataset shows.
//
// Use:
//   TOperatorFixture db;
//   db.MakeTable("T", {{"A", aftInteger}, {"S", aftString, 10}});
//   db.Fill("T", {{"1", "x"}, {"", "y"}});        // "" is NULL
//   auto expr = std::make_unique<TZIXAOTableExpr>(db.TableAO("T"));
//   auto list = Items({Field("A", "X")});
//   expr->SetResultFields(list, false);
//   db.Run(*expr);
//   db.Rows(*expr->ResultDataset());                 // {{"1"}, {""}}
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/expr/ZIXLexer.h"
#include "engine/sql/ZIXAOTable.h"
#include "engine/sql/ZIXRelationalAlgebra.h"
#include "platform/os/Text.h"
#include "tests/engine/dataset/DataSetTestSupport.h"

using TRow = std::vector<std::string>;
using TRows = std::vector<TRow>;

// The engine's code of the error action raises, or 0; message, when given,
// receives its text.
inline int32_t OperatorErrorOf(const std::function<void()>& action, std::string* message = nullptr) {
  try {
    action();
  } catch (const EZIXException& error) {
    if (message != nullptr) *message = error.what();
    return error.NativeError;
  }
  return 0;
}

inline TZIXSelectListItem Field(const std::string& name, const std::string& alias = "",
                                const std::string& table = "") {
  TZIXSelectListItem item;
  item.FieldName = name;
  item.Pseudonym = alias;
  item.TableName = table;
  return item;
}

inline TZIXSelectListItem AllFields(const std::string& table = "") {
  TZIXSelectListItem item;
  item.AllFields = true;
  item.TableName = table;
  return item;
}

// A condition or value parsed from text, its fields unbound.
inline std::unique_ptr<TZIXExpression> ParseSQLCondition(const std::string& text, bool value = false) {
  TZIXLexer lexer(AnsiToWide(text), nullptr, false);
  lexer.GetNextCommand();
  auto expression = std::make_unique<TZIXExpression>();
  if (value)
    expression->ParseForValueExpression(nullptr, &lexer);
  else
    expression->ParseForBooleanExpression(nullptr, &lexer);
  expression->LLex = nullptr;
  return expression;
}

// An expression item; the item hands its expression to the operator.
inline TZIXSelectListItem ExpressionItem(const std::string& text, const std::string& alias = "") {
  TZIXSelectListItem item;
  item.IsExpression = true;
  item.ValueExpr = ParseSQLCondition(text, true).release();
  item.Pseudonym = alias;
  return item;
}

// Frees the expressions an operator did not take over.
struct TSelectList {
  explicit TSelectList(std::vector<TZIXSelectListItem> items) : Items(std::move(items)) {}
  ~TSelectList() {
    for (TZIXSelectListItem& item : Items) delete item.ValueExpr;
  }
  std::vector<TZIXSelectListItem> Items;
};

class TOperatorFixture {
 public:
  TOperatorFixture() : Db("DSDB") {}

  void MakeTable(const std::string& name, const std::vector<TColumn>& columns,
                 const std::vector<TIndexColumns>& indexes = {}) {
    Db.CreateTable(name, columns, indexes);
  }

  // Appends rows given as texts, "" for NULL.
  void Fill(const std::string& name, const TRows& rows) {
    TZIXTable table;
    table.SetDatabaseName("DSDB");
    table.SetTableName(name);
    table.Open();
    // One commit for all the rows.
    Db.Database->StartTransaction();
    for (const TRow& row : rows) {
      table.Append();
      for (size_t column = 0; column < row.size(); ++column)
        if (!row[column].empty()) table.Fields(int32_t(column))->SetAsString(AnsiToWide(row[column]));
      table.Post();
    }
    Db.Database->Commit();
    table.Close();
  }

  std::unique_ptr<TZIXTable> TableComponent(const std::string& name) {
    auto table = std::make_unique<TZIXTable>();
    table->SetDatabaseName("DSDB");
    table->SetTableName(name);
    return table;
  }

  std::unique_ptr<TZIXAOTable> TableAO(const std::string& name, const std::string& alias = "") {
    return std::make_unique<TZIXAOTable>(name, alias, Db.Database.get(), TableComponent(name));
  }

  // Opens, locks, executes and unlocks the tree, as the planner does.
  static void Run(TZIXAOBase& root) {
    ASSERT_TRUE(root.OpenTables());
    ASSERT_TRUE(root.LockTables());
    root.Execute(true, nullptr, nullptr);
    EXPECT_TRUE(root.UnlockTables());
  }

  // The rows the dataset shows, every field as text ("" for NULL).
  static TRows Rows(TDataSet& dataSet) {
    TRows rows;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
      TRow row;
      for (int32_t column = 0; column < dataSet.FieldCount(); ++column)
        row.push_back(WideToAnsi(dataSet.Fields(column)->AsString()));
      rows.push_back(row);
    }
    return rows;
  }

  static std::vector<std::string> FieldNames(TDataSet& dataSet) {
    std::vector<std::string> names;
    for (int32_t column = 0; column < dataSet.FieldCount(); ++column)
      names.push_back(WideToAnsi(dataSet.Fields(column)->FieldName()));
    return names;
  }

  static size_t TemporaryTableCount() { return ZIXDefaultSession()->GetTableNames("TEMP").size(); }

  int32_t IndexCount(const std::string& name) {
    std::unique_ptr<TZIXTable> table = TableComponent(name);
    table->UpdateIndexDefs();
    return table->AdvIndexDefs().GetCount();
  }

  TDataSetFixture Db;
};
