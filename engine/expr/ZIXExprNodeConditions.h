// The nodes every condition evaluates through: comparisons and Boolean
// operators with the predicates.
//
// TZIXExprNodeComparison compares two operands (=, <>, >, <, >=, <=), or
// one operand with every row of a subquery (ANY, ALL). Under three-valued
// logic a NULL operand makes every comparison False; under two-valued logic
// NULL orders below every value and equals NULL. A comparison never yields
// NULL.
//
// TZIXExprNodeBoolean combines conditions (NOT, AND, OR, where NULL stands
// for unknown) and implements IN, NOT IN, EXISTS, BETWEEN, NOT BETWEEN,
// LIKE, NOT LIKE, IS NULL and IS NOT NULL. IN lists and BETWEEN compare
// strings ignoring case whatever the node's setting; plain comparisons and
// LIKE follow it.
//
// Both tell the storage layer which conditions an index can answer and turn
// those into index scan conditions; the comparison also recognises
// equi-join conditions between two relational operators.
#pragma once

#include <memory>
#include <string>

#include "engine/expr/ZIXExprNodeLeaves.h"
#include "engine/expr/ZIXScanKeyFit.h"
#include "engine/expr/ZIXExprNodeSubquery.h"

template <typename Char>
class TZIXLikePattern;

class TZIXExprNodeComparison : public TZIXExprNode {
 public:
  TZIXExprNodeComparison(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node1,
                         std::unique_ptr<TZIXExprNode> node2, bool trueFalseNullLogic, bool caseInsensitive,
                         bool partialKey);
  TZIXExprNodeComparison(TZIXDataOperator op, TZIXQuantifier quantifier, std::unique_ptr<TZIXExprNode> node1,
                         std::unique_ptr<TZIXExprNode> node2, bool trueFalseNullLogic, bool caseInsensitive,
                         bool partialKey);

  // A wide text constant compared with 8-bit text is spelt as the 8-bit
  // text keeps it (SpellAsCodePageText): now for a column or expression,
  // for each answer of a value subquery.
  void PatchWideStrings() override;
  TZIXVariant& GetDataValue() override;
  bool CanUseIndex(int32_t indexColumnNo, TZIXSearchCondition conditionSearchOperator, const TZIXIndexDef& indexDef,
                   int32_t sessionID) override;
  // 20055 without a field and a constant, 20054 when the field has no
  // cursor, 20057 for an index without columns.
  void AddAsIndexScanCondition(TZIXScanSearchConditionArray& scanConditions, const TZIXIndexDef& indexDef,
                               TZIXExpression* expression) override;
  bool AddIndexScanConditionIfUsable(TZIXScanSearchConditionArray& scanConditions, const TZIXIndexDef& indexDef,
                                     TZIXExpression* expression, int32_t sessionID) override;
  bool MayUseIndex(const TZIXIndexDef& indexDef, int32_t sessionID) override;
  void ExtendIndexScanCondition(TZIXScanSearchCondition& scanCondition, const TZIXIndexDef& indexDef,
                                TZIXExpression* expression) override;
  // An equality of two plain fields of this query, one found in each
  // operator; an ambiguous first (second) field raises 10404 (10405).
  bool IsJoinCondition(TZIXAO* ao1, TZIXAO* ao2) override;

  void GetDataValueByCompare();
  void GetDataValueByQuantifiedCompare();
  // The operand that can stand for an index column (a field of this query,
  // or the field inside UPPER or LOWER) and the one that can serve as its
  // key value. UPPER (LOWER) of a field counts only with a constant that is
  // all upper (lower) case, and then makes this comparison ignore case.
  void GetFieldAndConstNodes(TZIXExprNodeField*& fieldNode, TZIXExprNode*& constNode);
  // The argument of UPPER or LOWER, else the node itself, as a field node.
  static TZIXExprNodeField* GetFieldNode(TZIXExprNode* node);

  bool F3ValueLogic;
  TZIXQuantifier FQuantifier = qUNDEFINED;
  // The operand (0 or 1) that is a text constant compared with a value
  // subquery, whose type is known only from its answer; -1 for none.
  int32_t FConstantBesideSubquery = -1;

 private:
  bool FieldIsRightOperand(const TZIXExprNodeField* field) const;
  // The key and operator "field op key" that select what this comparison
  // selects with the constant's current value.
  TZIXScanKeyFit FitKeyOfConstant(const TZIXExprNodeField& field, TZIXExprNode& constant);
  // CanUseIndex up to the key's fit, which the callers ask next.
  bool ColumnTakesKeyOf(const TZIXExprNodeField* field, TZIXExprNode* constant, int32_t indexColumnNo,
                        TZIXSearchCondition conditionSearchOperator, const TZIXIndexDef& indexDef, int32_t sessionID);
  // The condition of the first index column for a usable fit.
  void AddScanCondition(TZIXScanSearchConditionArray& scanConditions, const TZIXIndexDef& indexDef,
                        TZIXExpression* expression, TZIXExprNodeField& field, const TZIXScanKeyFit& fit);
};

class TZIXExprNodeBoolean : public TZIXExprNode {
 public:
  TZIXExprNodeBoolean(bool caseInsensitive, bool partialKey);
  TZIXExprNodeBoolean(TZIXDataOperator op, bool caseInsensitive, bool partialKey, const std::string& escapeStr);
  TZIXExprNodeBoolean(TZIXDataOperator op, bool caseInsensitive, bool partialKey);
  TZIXExprNodeBoolean(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node, bool caseInsensitive,
                      bool partialKey);
  TZIXExprNodeBoolean(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node1,
                      std::unique_ptr<TZIXExprNode> node2, bool caseInsensitive, bool partialKey);
  TZIXExprNodeBoolean(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node1,
                      std::unique_ptr<TZIXExprNode> node2, std::unique_ptr<TZIXExprNode> node3,
                      bool caseInsensitive, bool partialKey);
  ~TZIXExprNodeBoolean() override;

  // A LIKE of an 8-bit column with a wide literal pattern matches 8-bit
  // strings: the pattern is cast to Varchar, as a comparison's literal is.
  void PatchWideStrings() override;
  // 30116 for an operator the node does not implement.
  TZIXVariant& GetDataValue() override;
  // IS NULL and IS NOT NULL of a field (or of UPPER or LOWER of one).
  bool CanUseIndex(int32_t indexColumnNo, TZIXSearchCondition conditionSearchOperator, const TZIXIndexDef& indexDef,
                   int32_t sessionID) override;
  // 20254 when the field has no cursor, 20255 for an index without columns.
  void AddAsIndexScanCondition(TZIXScanSearchConditionArray& scanConditions, const TZIXIndexDef& indexDef,
                               TZIXExpression* expression) override;
  bool MayUseIndex(const TZIXIndexDef& indexDef, int32_t sessionID) override;
  void ExtendIndexScanCondition(TZIXScanSearchCondition& scanCondition, const TZIXIndexDef& indexDef,
                                TZIXExpression* expression) override;

  void Like();
  // The LIKE's pattern tokenized for matching wide (8-bit) texts, as Like
  // matches with it: kept while the pattern value stays the same.
  const TZIXLikePattern<char16_t>& WideLikePattern(const TZIXVariant& pattern);
  const TZIXLikePattern<char>& AnsiLikePattern(const TZIXVariant& pattern);
  void bIn();
  void bInSubquery();
  void Between();
  void Exists();

  std::string EscapeStr;  // the ESCAPE text of a LIKE; empty when none

 private:
  struct TLikePatterns;

  TZIXExprNodeField* IndexedField() const;
  void SetResult(bool value);
  void NegateResult();
  TLikePatterns& LikePatternsFor(const TZIXVariant& pattern);

  std::unique_ptr<TLikePatterns> FLikePatterns;  // a LIKE's pattern, tokenized once
};

// The operator with its operands swapped (a < b is b > a), and the negated
// operator (NOT a < b is a >= b); doUNDEFINED for non-comparisons.
TZIXDataOperator ReverseComparisonOperator(TZIXDataOperator op);
TZIXDataOperator InvertComparisonOperator(TZIXDataOperator op);

// A node of the Boolean class with that operator.
bool IsBooleanNode(const TZIXExprNode* node, TZIXDataOperator op);
