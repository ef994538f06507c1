// Builders of expression trees and stand-ins for what expressions bind to:
// a relational operator over rows in memory, UPPER and LOWER nodes, and a
// subquery over a list of values.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/values/ZIXConverts.h"
#include "engine/expr/ZIXExpressions.h"
#include "platform/os/Text.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/engine/TestCursor.h"

using NodePtr = std::unique_ptr<TZIXExprNode>;

inline std::unique_ptr<TZIXExprNodeConst> Const(const TZIXVariant& value) {
  auto node = std::make_unique<TZIXExprNodeConst>();
  node->Value.Assign(value, true);
  return node;
}
inline std::unique_ptr<TZIXExprNodeConst> Const(int32_t value) { return Const(IntValue(value)); }
inline std::unique_ptr<TZIXExprNodeConst> Const(const char* text) { return Const(TextValue(text)); }
// A NULL of a type: an untyped NULL when none is given.
inline std::unique_ptr<TZIXExprNodeConst> Null(TZIXBaseFieldType type = bftUnknown) {
  return Const(TZIXVariant(type));
}
inline std::unique_ptr<TZIXExprNodeConst> Bool(bool value) {
  TZIXVariant logical;
  logical.SetAsBoolean(value);
  return Const(logical);
}

inline std::unique_ptr<TZIXExprNodeField> Field(TZIXCursor* cursor, const std::string& name,
                                                const std::string& table = "") {
  return std::make_unique<TZIXExprNodeField>(cursor, table, name);
}

inline NodePtr Cmp(TZIXDataOperator op, NodePtr left, NodePtr right, bool threeValued = true,
                   bool caseInsensitive = false, bool partialKey = false) {
  return std::make_unique<TZIXExprNodeComparison>(op, std::move(left), std::move(right), threeValued,
                                                  caseInsensitive, partialKey);
}

inline NodePtr Logic(TZIXDataOperator op, std::vector<NodePtr> children, bool caseInsensitive = true,
                     const std::string& escape = "") {
  auto node = std::make_unique<TZIXExprNodeBoolean>(op, caseInsensitive, false, escape);
  for (NodePtr& child : children) node->AddChild(std::move(child));
  return node;
}

template <typename... Nodes>
std::vector<NodePtr> List(Nodes... nodes) {
  std::vector<NodePtr> list;
  (list.push_back(std::move(nodes)), ...);
  return list;
}

// UPPER or LOWER of one operand, as the string functions compute them.
class TTestCaseNode : public TZIXExprNode {
 public:
  TTestCaseNode(TZIXDataOperator op, NodePtr operand) : TZIXExprNode(op, std::move(operand), true, false) {}

  TZIXVariant& GetDataValue() override {
    TZIXVariant& operand = Child(0).GetDataValue();
    Value.Clear();
    if (operand.IsNull()) return Value;
    std::u16string text = operand.AsWideString();
    Value.SetAsAnsiString(WideToAnsi(Operator == doUPPER ? WideUpper(text) : WideLower(text)));
    return Value;
  }
};

inline NodePtr Upper(NodePtr operand) { return std::make_unique<TTestCaseNode>(doUPPER, std::move(operand)); }
inline NodePtr Lower(NodePtr operand) { return std::make_unique<TTestCaseNode>(doLOWER, std::move(operand)); }

// A subquery whose result is one column of the given values.
class TTestSubquery : public TZIXExprNodeSubquery {
 public:
  explicit TTestSubquery(std::vector<TZIXVariant> rows) : FRows(std::move(rows)) {}

  TZIXVariant& GetDataValue() override { return Value; }
  bool Exists() override { return !FRows.empty(); }
  bool IsValueIn(const TZIXVariant& value) override {
    for (const TZIXVariant& row : FRows)
      if (row.Compare(value, false, false, false) == cmprEqual) return true;
    return false;
  }
  // Some row r with r op' value, as the result cursor is asked.
  bool QuantifiedCompare(TZIXDataOperator op, TZIXQuantifier quantifier, const TZIXVariant& value) override {
    if (FRows.empty()) return false;
    TZIXDataOperator rowOp = ReverseComparisonOperator(op);
    if (quantifier == qALL) rowOp = InvertComparisonOperator(rowOp);
    bool any = false;
    for (const TZIXVariant& row : FRows) {
      auto test = Cmp(rowOp, Const(row), Const(value), false);
      any = any || test->GetDataValue().AsBoolean();
    }
    return quantifier == qALL ? !any : any;
  }

 private:
  std::vector<TZIXVariant> FRows;
};

// A relational operator over rows in memory: columns with a table name,
// a name, a type and a size. Lookups count the operator's own columns
// and those of its children.
struct TTestColumn {
  std::string Table;
  std::string Name;
  TZIXAdvancedFieldType Type = aftInteger;
  int32_t Size = 4;
};

template <typename Base>
class TTestAOOf : public Base {
 public:
  TTestAOOf(std::initializer_list<TTestColumn> columns = {}) : FColumns(columns) {}

  int32_t FieldExists(const std::string& fieldName, const std::string& tableName, bool, TZIXIntegerArray* fieldNumbers,
                      bool, bool) override {
    int32_t count = 0;
    for (size_t columnNo = 0; columnNo < FColumns.size(); ++columnNo) {
      const TTestColumn& column = FColumns[columnNo];
      if (fieldName != "*" && AnsiUpper(column.Name) != AnsiUpper(fieldName)) continue;
      if (!tableName.empty() && AnsiUpper(column.Table) != AnsiUpper(tableName)) continue;
      if (fieldNumbers != nullptr) fieldNumbers->Append(int32_t(columnNo));
      ++count;
    }
    for (TZIXAO* child : {this->FLeftAO.get(), this->FRightAO.get()})
      if (child != nullptr) count += child->FieldExists(fieldName, tableName, false, nullptr, false, false);
    return count;
  }
  void GetFieldValue(TZIXVariant& value, int32_t fieldNo, bool, bool) override {
    value.Assign(Rows.at(CurrentRow).at(size_t(fieldNo)), true);
  }
  std::string GetFieldNameByColumnNo(int32_t columnNo) override { return FColumns.at(size_t(columnNo)).Name; }
  TZIXAdvancedFieldType GetFieldType(int32_t fieldNo) override { return FColumns.at(size_t(fieldNo)).Type; }
  int32_t GetFieldSize(int32_t fieldNo) override { return FColumns.at(size_t(fieldNo)).Size; }
  int32_t GetFieldPrecision(int32_t) override { return 0; }
  int32_t GetFieldNoByVisibleNumber(int32_t visibleFieldNo) override { return visibleFieldNo; }

  std::vector<std::vector<TZIXVariant>> Rows;
  size_t CurrentRow = 0;

 private:
  std::vector<TTestColumn> FColumns;
};

using TTestAO = TTestAOOf<TZIXAO>;
using TTestJoin = TTestAOOf<TZIXAOJoinBase>;

// The shape of a tree in a compact text: operators by name, fields by
// name, constants by value, children in parentheses.
inline std::string Shape(const TZIXExprNode* node) {
  if (node == nullptr) return "-";
  if (auto field = dynamic_cast<const TZIXExprNodeField*>(node))
    return field->FTableName.empty() ? field->FFieldName : field->FTableName + "." + field->FFieldName;
  if (dynamic_cast<const TZIXExprNodeConst*>(node) != nullptr)
    return node->Value.IsNull() ? "NULL" : node->Value.AsAnsiString();
  std::string text = GetOperatorName(node->Operator) + "(";
  for (int32_t childNo = 0; childNo < node->ChildCount(); ++childNo)
    text += (childNo > 0 ? ", " : "") + Shape(node->Children[size_t(childNo)].get());
  return text + ")";
}

inline std::string Shape(const TZIXExpression& expression) { return Shape(expression.Root()); }
