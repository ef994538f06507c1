/*
 * Implements the operator's filter attachment: the first filter given is kept, and each later one
 * has its nodes moved into it.
 */
#include "engine/expr/ZIXRelationalOperator.h"

#include "engine/expr/ZIXExpressions.h"

TZIXAO::TZIXAO() = default;

TZIXAO::~TZIXAO() = default;

void TZIXAO::SetFilter(std::unique_ptr<TZIXExpression> filterExpr) {
  // An empty pointer leaves any attached filter unchanged.
  if (!filterExpr) return;
  if (!FFilterExpr)
    FFilterExpr = std::move(filterExpr);
  else
    FFilterExpr->AddAndMoveNodesFromExpression(*filterExpr);
}
