// Arithmetic and string nodes of expression trees.
//
// TZIXExprNodeArithmetic computes addition (two or more operands),
// negation (one operand: the parser writes a - b as a + (-b)),
// multiplication (two or more), division and the math functions ABS, ACOS,
// ASIN, ATAN, CEIL, COS, EXP, FLOOR, LOG, POWER, RAND, ROUND, SIGN, SIN, SQR
// and SQRT. TZIXExprNodeStringFunction computes concatenation, UPPER,
// LOWER, TRIM, LTRIM, RTRIM, LENGTH, POS/POSITION and SUBSTRING. Both declare
// the SQL type (and the string nodes the size) of their result, from which
// the SQL processor makes result columns.
//
// Operands meet in their common type. A NULL operand makes arithmetic NULL,
// while the math functions that read their argument as a number raise 30016
// for it (ABS keeps a NULL). No node yields a NaN or an infinity: domain
// errors raise 30135, overflows 30139 and a division by zero 30128.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/expr/ZIXDecimalRounding.h"
#include "engine/expr/ZIXExprNode.h"

class TZIXExprNodeArithmetic : public TZIXExprNode {
 public:
  using TZIXExprNode::TZIXExprNode;

  TZIXVariant& GetDataValue() override;
  TZIXAdvancedFieldType GetDataType() override;

 private:
  void AddData();
  void SubData();
  void MulData();
  void DivData();
  // The one-argument functions on a Double: ACOS, ASIN, ATAN, COS, SIN,
  // EXP, LOG, SQRT.
  void GetDoubleFunctionValue();
  void GetIntegerFunctionValue();
  void GetPOWERValue();
  void GetROUNDValue();
  // Child childNo's value read as a Double; 30016 for NULL.
  double ChildDouble(int32_t childNo) const;
};

class TZIXExprNodeStringFunction : public TZIXExprNode {
 public:
  using TZIXExprNode::TZIXExprNode;

  TZIXVariant& GetDataValue() override;
  TZIXAdvancedFieldType GetDataType() override;
  // For a concatenation, first wraps every operand of another type (that is
  // no cast already) in a cast to the node's type.
  int32_t GetDataSize() override;

 private:
  // Value := a copy of the first operand as a string; false when NULL.
  bool InitStringValue();
  void Concat();
  void Substring();
};

// The rounding rule that a reserved word names as ROUND's third argument;
// drHalfEven, ROUND's own rule, for a word that names none.
tDecimalRoundingCtrl RoundingCtrlOfReservedWord(int32_t reservedWord);
