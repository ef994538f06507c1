// The function words of the expression grammar and the nodes of arithmetic
// and string operators.
//
// This unit is the seam between the grammar and the function nodes: the
// grammar asks ParseFunction at each place that admits function words and
// makes its +, -, *, / and || nodes through NewArithmeticNode and
// NewStringFunctionNode. Until the function nodes are built, no function
// word is known and the operators raise the function nodes' own
// unknown-operator errors.
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXExpressions.h"

TZIXExprNodePtr TZIXExpression::ParseFunction(TZIXFunctionPlace /*place*/) {
  return nullptr;
}

std::unique_ptr<TZIXExprNode> NewArithmeticNode(TZIXDataOperator op) {
  throw EZIXException(30121, "Unknown operator: '%s'", {GetOperatorName(op)});
}

std::unique_ptr<TZIXExprNode> NewStringFunctionNode(TZIXDataOperator op) {
  throw EZIXException(30131, "Unknown operator: '%s'", {GetOperatorName(op)});
}
