// The engine's expression object: one tree of expression nodes, owned.
//
// Every layer that needs a condition or a computed value goes through it:
// the dataset layer (filters, Locate), the SQL processor (WHERE, HAVING and
// ON conditions, select lists, INSERT and UPDATE values, defaults) and the
// storage layer (record tests, index scan conditions). The expression binds
// its tree's field references to data, evaluates it, forwards aggregation
// and subquery calls to it, and rearranges it for the planner and the
// storage layer:
// - AND conditions are kept flat (an AND root has no AND child) and two
//   conditions are merged by AND;
// - a WHERE or HAVING condition is split among the relational operators
//   that can evaluate its parts, and equi-join conditions are taken out;
// - the parts an index can answer are offered as index scan conditions,
//   extended over multi-column indexes, and taken out of the tree while the
//   index answers for them. Nodes taken out stay owned by the expression
//   and go back into the tree when the scan returns them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/values/ZIXExprNodeConditions.h"

class TDataSet;
class TZIXIndexDefs;

class TZIXExpression {
 public:
  TZIXExpression();
  explicit TZIXExpression(std::unique_ptr<TZIXExprNode> rootNode);
  TZIXExpression(const TZIXExpression&) = delete;
  TZIXExpression& operator=(const TZIXExpression&) = delete;
  ~TZIXExpression();

  // Frees the tree.
  void Clear();
  TZIXExprNode* Root() const { return FRootExprNode.get(); }
  std::unique_ptr<TZIXExprNode> ExtractRoot() { return std::move(FRootExprNode); }

  // Evaluation: the root's value (none without a root); a NULL becomes
  // False unless trueFalseNullLogic. The value belongs to the root node.
  TZIXVariant* GetValue(bool trueFalseNullLogic);
  // The condition's truth with NULL as False; 30110 without a root.
  bool GetResult();
  TZIXAdvancedFieldType GetDataType();
  int32_t GetDataSize();
  int32_t GetPrecision();
  // No root, or a Boolean root without children.
  bool IsEmpty() const;
  bool IsField() const;
  // The root, or one of its direct children, is a field.
  bool IsFieldsExpression() const;
  // The root field's names; 30198 when the root is not a field.
  void GetFieldInfo(std::string& tableName, std::string& fieldName) const;
  bool CanBeUsedInGroupBy(const std::string& groupByFields);

  // Binding; each runs the root's PatchWideStrings afterwards.
  void AssignAO(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor);
  void AssignCursor(TZIXCursor* cursor, TZIXAO* parentQueryAO, TZIXCursor* parentCursor);
  void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields);

  // Aggregation and subqueries, forwarded to the root.
  bool IsAggregated();
  bool IsAggregatedCountAll();
  void Init();
  void Accumulate();
  void SetCountAll(int64_t recordCount);
  void ResetSubqueryFieldValues();
  TZIXVariant* GetSubqueryFieldValue(int32_t fieldNo);

  // Tree operations.

  // Flattens nested AND nodes of an AND root into the root: their parts
  // follow the root's other children.
  void MoveAndNodesToRoot();
  // The node becomes the root, or the root's last child.
  void AddNode(std::unique_ptr<TZIXExprNode> node);
  // ANDs expr's tree into this one and leaves expr empty.
  void AddAndMoveNodesFromExpression(TZIXExpression& expr);
  void ReplacePseudonyms(const std::vector<TZIXSelectListItem>& selectList);
  // Pushes the parts of the condition that ao can evaluate into ao's
  // filter, after serving ao's children first when allowRecurse (never the
  // inputs of an outer join). What no operator can take stays here.
  void ApplyFilterParts(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor, bool allowRecurse,
                        bool forHavingClause);
  // Takes out the equalities that link a field of ao1 with a field of ao2,
  // appending their first operands to fieldList1 and their second operands
  // to fieldList2 in order; the result is their number.
  int32_t ExtractJoinConditions(TZIXAO* ao1, TZIXAO* ao2, TZIXFields& fieldList1, TZIXFields& fieldList2);
  // Offers a condition for each index that a top-level comparison or IS
  // [NOT] NULL can serve (parts under OR, NOT and the other predicates are
  // not offered).
  void CreateIndexScanConditions(TZIXIndexDefs& indexDefs, TZIXScanSearchConditionArray& scanConditions,
                                 int32_t sessionID);
  void TryCreateIndexScanConditionsFromNode(TZIXExprNode& node, TZIXIndexDefs& indexDefs,
                                            TZIXScanSearchConditionArray& scanConditions, int32_t sessionID);
  // Adds at most one further key column to the condition; true when it did.
  bool ExtendMultiFieldIndexCondition(TZIXScanSearchCondition& scanCondition, TZIXIndexDef& indexDef);
  bool ExtendMultiFieldIndexConditionFromNode(TZIXExprNode& node, TZIXScanSearchCondition& scanCondition,
                                              TZIXIndexDef& indexDef);
  // Takes the nodes the chosen conditions (numbers 0 to 255; -1 for none)
  // were built from out of the tree, keeping them for ReturnExtractedNode.
  void RemoveExtractedNodes(TZIXScanSearchConditionArray& scanConditions, int32_t scanConditionNo,
                            int32_t scanEndConditionNo);
  // Puts a node taken out by RemoveExtractedNodes back (AddNode); nothing
  // for a node that is not out.
  void ReturnExtractedNode(TZIXExprNode* node);

  TZIXCursor* LCursor = nullptr;  // not owned: the cursor fields are created against
  TDataSet* LDataset = nullptr;   // not owned
  std::unique_ptr<TZIXExprNode> FRootExprNode;
  bool FCaseInsensitive = false;
  bool FPartialKey = false;
  bool F3ValueLogic = true;
  bool FInMemory = false;
  std::string FDatabaseName;
  std::string FSessionName;

 private:
  template <typename Visit>
  bool VisitIndexCandidates(TZIXExprNode& node, const Visit& visit);
  bool TakeOutNode(TZIXExprNode* node);

  // Nodes out of the tree while an index answers for them.
  std::vector<std::unique_ptr<TZIXExprNode>> FExtractedNodes;
};
