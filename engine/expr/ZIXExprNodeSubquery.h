// A parenthesised SELECT inside an expression, as the condition nodes use
// it: the subquery of IN, EXISTS and of ANY/ALL comparisons.
//
// The node re-reads its SELECT through the SQL processor whenever it needs
// its rows; what it answers is declared here so that conditions can be
// evaluated over it, and the SQL processor's subquery node implements it.
#pragma once

#include "engine/expr/ZIXExprNode.h"

// The quantifier of a comparison with a subquery; qUNDEFINED for a plain
// comparison.
enum TZIXQuantifier : uint8_t { qUNDEFINED, qALL, qANY };

class TZIXExprNodeSubquery : public TZIXExprNode {
 public:
  TZIXExprNodeSubquery() : TZIXExprNode(true, false) {}
  TZIXExprNodeSubquery* AsSubquery() final { return this; }

  // The result has at least one row.
  virtual bool Exists() = 0;
  // The result's first column holds value (exact, case-sensitive match).
  virtual bool IsValueIn(const TZIXVariant& value) = 0;
  // value op ANY (some row) or ALL (every row) of the result's first
  // column; false for an empty result.
  virtual bool QuantifiedCompare(TZIXDataOperator op, TZIXQuantifier quantifier, const TZIXVariant& value) = 0;
};
