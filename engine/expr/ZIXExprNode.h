// The base of every node of an expression tree.
//
// A node holds its operands (children, owned, in order), what it computes
// (Operator; doUNDEFINED where the node's class says it), its current
// result (Value) and two flags for the string comparisons it makes. The
// engine binds, evaluates, aggregates and plans a tree through 22 virtual
// operations; the base gives each its default, which mostly does the same
// for every child, and each node class overrides what it computes itself.
// Nodes move between owners (parent nodes, expressions, relational
// operators' filters) without being copied.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/expr/ZIXRelationalOperator.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXTypes.h"
#include "engine/values/ZIXVariant.h"

class TZIXCursor;
class TZIXExprNodeConst;
class TZIXExprNodeField;
class TZIXExprNodeSubquery;
class TZIXIndexDef;

class TZIXExprNode {
 public:
  TZIXExprNode(bool caseInsensitive, bool partialKey);
  TZIXExprNode(TZIXDataOperator op, bool caseInsensitive, bool partialKey);
  TZIXExprNode(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node, bool caseInsensitive, bool partialKey);
  TZIXExprNode(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node1, std::unique_ptr<TZIXExprNode> node2,
               bool caseInsensitive, bool partialKey);
  TZIXExprNode(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node1, std::unique_ptr<TZIXExprNode> node2,
               std::unique_ptr<TZIXExprNode> node3, bool caseInsensitive, bool partialKey);
  TZIXExprNode(const TZIXExprNode&) = delete;
  TZIXExprNode& operator=(const TZIXExprNode&) = delete;
  virtual ~TZIXExprNode();

  // The virtual operations, in the order of their slots.

  // Adjusts wide-string constants compared with 8-bit columns; runs after
  // every binding.
  virtual void PatchWideStrings();
  // Evaluates the node for the bound row into its value and returns it.
  virtual TZIXVariant& GetDataValue() = 0;
  virtual void ResetSubqueryFieldValues() {}
  virtual TZIXVariant* GetSubqueryFieldValue(int32_t /*fieldNo*/) { return nullptr; }
  // True as soon as one child is aggregated.
  virtual bool IsAggregated();
  virtual bool IsAggregatedCountAll() { return false; }
  virtual void Init();
  virtual void Accumulate();
  virtual void SetCountAll(int64_t /*recordCount*/) {}
  // Binding of field references: to a relational operator's current row,
  // to a cursor, or to a record buffer (the enclosing query's fields when
  // applyToParentQueryFields is set, else the query's own).
  virtual void AssignAO(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor);
  virtual void AssignCursor(TZIXCursor* cursor, TZIXAO* parentQueryAO, TZIXCursor* parentCursor);
  virtual void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields);
  // The children's types combined left to right into their common type;
  // 30283 without children or without a common type.
  virtual TZIXAdvancedFieldType GetDataType();
  // The sum of the children's sizes for a string concatenation or cast,
  // else 0.
  virtual int32_t GetDataSize();
  virtual int32_t GetPrecision() { return 0; }
  // Whether every field reference below can be bound to ao (or to the
  // enclosing query); true without children.
  virtual bool CanBeAssigned(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor, bool forHavingClause);
  // Whether this condition can restrict column indexColumnNo of the index,
  // the earlier columns being restricted as conditionSearchOperator says.
  virtual bool CanUseIndex(int32_t /*indexColumnNo*/, TZIXSearchCondition /*conditionSearchOperator*/,
                           const TZIXIndexDef& /*indexDef*/, int32_t /*sessionID*/) {
    return false;
  }
  // Appends a scan condition built from this node for the index's first
  // column.
  virtual void AddAsIndexScanCondition(TZIXScanSearchConditionArray& /*scanConditions*/,
                                       const TZIXIndexDef& /*indexDef*/, TZIXExpression* /*expression*/) {}
  // CanUseIndex for the index's first column, then AddAsIndexScanCondition
  // where it can; true when a condition was added. A node that reads its
  // constant's value for both does so once.
  virtual bool AddIndexScanConditionIfUsable(TZIXScanSearchConditionArray& scanConditions, const TZIXIndexDef& indexDef,
                                             TZIXExpression* expression, int32_t sessionID);
  // False only where no value of the node's constants lets it restrict the
  // index's first column (the column is not the index's, the index is
  // another session's): what holds while the tree and the index stay.
  virtual bool MayUseIndex(const TZIXIndexDef& /*indexDef*/, int32_t /*sessionID*/) { return true; }
  // Adds this node's key value as the next key field of the condition.
  virtual void ExtendIndexScanCondition(TZIXScanSearchCondition& /*scanCondition*/, const TZIXIndexDef& /*indexDef*/,
                                        TZIXExpression* /*expression*/) {}
  // Whether this is an equality linking a column of ao1 with one of ao2.
  virtual bool IsJoinCondition(TZIXAO* /*ao1*/, TZIXAO* /*ao2*/) { return false; }
  // Field references to a select-list alias take the aliased column.
  virtual void ReplacePseudonyms(const std::vector<TZIXSelectListItem>& selectList);
  // Whether the node uses only the ";"-separated group fields.
  virtual bool CanBeUsedInGroupBy(const std::string& groupByFields);
  // The node as a constant, a column reference or a subquery; null for
  // every other kind. The index planning asks this of each comparison's
  // operands on every run of a statement, where a search of the class
  // hierarchy would cost more than the comparison itself.
  virtual TZIXExprNodeConst* AsConst() { return nullptr; }
  virtual TZIXExprNodeField* AsField() { return nullptr; }
  virtual TZIXExprNodeSubquery* AsSubquery() { return nullptr; }

  int32_t ChildCount() const { return int32_t(Children.size()); }
  // Child childNo; a node without it is a malformed tree and raises
  // std::out_of_range.
  TZIXExprNode& Child(int32_t childNo) const;
  void AddChild(std::unique_ptr<TZIXExprNode> node);
  // Takes child childNo out of the list without freeing it.
  std::unique_ptr<TZIXExprNode> ExtractChild(int32_t childNo);

  std::vector<std::unique_ptr<TZIXExprNode>> Children;
  TZIXDataOperator Operator = doUNDEFINED;
  TZIXVariant Value;
  bool FCaseInsensitive;
  bool FPartialKey;
  // Where the node was written, for the nodes an error points at (a field
  // reference, a CAST); none for the others.
  TZIXPlace Place;

 protected:
  // A field of this query, or UPPER or LOWER of one: what an index column
  // can stand for.
  static bool CanUseNodeAsField(const TZIXExprNode* node);
  // A constant, or a field of the enclosing query (constant while a
  // subquery runs).
  static bool CanUseNodeAsConst(const TZIXExprNode* node);
  // Writes value into field fieldNo (a physical field) of the condition's
  // key buffer, counts the key field and remembers this node as its source.
  void FillScanCondition(const TZIXVariant& value, TZIXCursor& cursor, int32_t fieldNo, TZIXExpression* expression,
                         TZIXScanSearchCondition& scanCondition);
};

// The node as a constant, a column reference or a subquery; null for a null
// node and for any other kind.
inline TZIXExprNodeConst* ConstNodeOf(TZIXExprNode* node) { return node != nullptr ? node->AsConst() : nullptr; }
inline const TZIXExprNodeConst* ConstNodeOf(const TZIXExprNode* node) {
  return ConstNodeOf(const_cast<TZIXExprNode*>(node));
}
inline TZIXExprNodeField* FieldNodeOf(TZIXExprNode* node) { return node != nullptr ? node->AsField() : nullptr; }
inline const TZIXExprNodeField* FieldNodeOf(const TZIXExprNode* node) {
  return FieldNodeOf(const_cast<TZIXExprNode*>(node));
}
inline TZIXExprNodeSubquery* SubqueryNodeOf(TZIXExprNode* node) {
  return node != nullptr ? node->AsSubquery() : nullptr;
}

// The operator's text in messages: "=", "AND", "COUNT(*)", "||", ...;
// "unknown" for operators without one.
std::string GetOperatorName(TZIXDataOperator op);
