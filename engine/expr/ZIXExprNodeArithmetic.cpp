/*
 * Evaluates arithmetic and string expression nodes and reports the result type and size from which
 * result columns are made. Each GetDataValue dispatches on Operator, evaluates its children
 * through their own GetDataValue, and writes the result into the node's Value, which it returns by
 * reference, so every evaluation overwrites the previous one. GetDataType mirrors the same
 * dispatch without evaluating anything. GetDataSize is not read-only: for a concatenation it wraps
 * operands in casts, and for SUBSTRING it may evaluate the count child.
 */
#include "engine/expr/ZIXExprNodeArithmetic.h"

#include "engine/expr/ZIXLexer.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/expr/ZIXExprFunctionValues.h"
#include "engine/expr/ZIXExprNodeFunctions.h"

namespace {

// The SQL word of a one-argument Double function.
const char* DoubleFunctionName(TZIXDataOperator op) {
  // A nullptr result also serves as a membership test: GetDataValue and GetDataType use it to tell
  // the eight Double functions from every other operator.
  switch (op) {
    case doACOS: return "ACOS";
    case doASIN: return "ASIN";
    case doATAN: return "ATAN";
    case doCOS: return "COS";
    case doSIN: return "SIN";
    case doEXP: return "EXP";
    case doLOG: return "LOG";
    case doSQRT: return "SQRT";
    default: return nullptr;
  }
}

bool IsIntegerFunction(TZIXDataOperator op) {
  // RAND is in this set although GetIntegerFunctionValue reads its argument as an integer rather
  // than as a Double.
  return op == doCEIL || op == doFLOOR || op == doRAND || op == doSIGN;
}

}  // namespace

tDecimalRoundingCtrl RoundingCtrlOfReservedWord(int32_t reservedWord) {
  switch (reservedWord) {
    case rwHALFEVEN: return drHalfEven;
    case rwHALFPOS: return drHalfPos;
    case rwHALFNEG: return drHalfNeg;
    case rwHALFDOWN: return drHalfDown;
    case rwHALFUP: return drHalfUp;
    case rwRNDNEG: return drRndNeg;
    case rwRNDPOS: return drRndPos;
    case rwRNDDOWN: return drRndDown;
    case rwRNDUP: return drRndUp;
    default: return drHalfEven;
  }
}

// ---------------------------------------------------------------------------
// Arithmetic

TZIXVariant& TZIXExprNodeArithmetic::GetDataValue() {
  switch (Operator) {
    case doADD: AddData(); break;
    case doSUB: SubData(); break;
    case doMUL: MulData(); break;
    case doDIV: DivData(); break;
    case doABS: AbsFunction(Value, Child(0).GetDataValue()); break;
    case doSQR: SqrFunction(Value, Child(0).GetDataValue()); break;
    case doPOWER: GetPOWERValue(); break;
    case doROUND: GetROUNDValue(); break;
    default:
      // Both tests run only for operators not handled above; since the two sets share no operator,
      // their order does not change the result.
      if (DoubleFunctionName(Operator))
        GetDoubleFunctionValue();
      else if (IsIntegerFunction(Operator))
        GetIntegerFunctionValue();
      else
        throw EZIXException(30121, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
  return Value;
}

void TZIXExprNodeArithmetic::AddData() {
  // Value starts as a copy of the first operand, and each further operand is folded into it from
  // the left, so a + b + c is computed as (a + b) + c.
  Value.Assign(Child(0).GetDataValue(), true);
  for (int32_t i = 1; i < ChildCount(); ++i) {
    const TZIXVariant& operand = Child(i).GetDataValue();
    // Two integers of one type cannot raise what CheckedAdd turns into
    // the engine's errors.
    if (!Value.AddSameTypeInteger(operand)) CheckedAdd(Value, operand);
  }
}

void TZIXExprNodeArithmetic::SubData() {
  Value.Assign(Child(0).GetDataValue(), true);
  try {
    // Only the first child is negated. An integer overflow, such as negating the lowest int32
    // value -2147483648, becomes the engine's math overflow for "-".
    Value.InvertValue();
  } catch (const EIntOverflow&) {
    RaiseMathOverflow("-");
  }
}

void TZIXExprNodeArithmetic::MulData() {
  Value.Assign(Child(0).GetDataValue(), true);
  for (int32_t i = 1; i < ChildCount(); ++i) CheckedMul(Value, Child(i).GetDataValue());
}

void TZIXExprNodeArithmetic::DivData() {
  Value.Assign(Child(0).GetDataValue(), true);
  // Only two operands are read; any further child is ignored.
  Value.Division(Child(1).GetDataValue());
}

double TZIXExprNodeArithmetic::ChildDouble(int32_t childNo) const { return Child(childNo).GetDataValue().AsDouble(); }

void TZIXExprNodeArithmetic::GetDoubleFunctionValue() {
  double result = MathFunction(DoubleFunctionName(Operator), ChildDouble(0));
  // Resetting the type before storing the result makes the node Double whatever an earlier
  // evaluation left in Value.
  Value.Clear(bftDouble);
  Value.SetAsDouble(result);
}

void TZIXExprNodeArithmetic::GetIntegerFunctionValue() {
  int32_t result = 0;
  switch (Operator) {
    case doCEIL: result = CeilFunction(ChildDouble(0)); break;
    case doFLOOR: result = FloorFunction(ChildDouble(0)); break;
    case doSIGN: result = SignFunction(ChildDouble(0)); break;
    // Only RAND reaches this branch, because GetDataValue sends here just the four operators that
    // IsIntegerFunction accepts.
    default: result = RandFunction(Child(0).GetDataValue().AsInteger()); break;
  }
  Value.Clear(bftSignedInt32);
  Value.SetAsInteger(result);
}

void TZIXExprNodeArithmetic::GetPOWERValue() {
  double base = ChildDouble(0);
  double result = PowerFunction(base, ChildDouble(1));
  Value.Clear(bftDouble);
  Value.SetAsDouble(result);
}

void TZIXExprNodeArithmetic::GetROUNDValue() {
  // The argument count chooses the form. ROUND(x) rounds to an integer, and ROUND(x, 2) rounds to
  // 2 digits half-even. ROUND(x, 2, w) takes its rule from the reserved word w, so HALFUP gives
  // drHalfUp. Any other count leaves Value as the last evaluation left it.
  switch (ChildCount()) {
    case 1: RoundToInteger(Value, Child(0).GetDataValue()); break;
    case 2: RoundToDigits(Value, Child(0).GetDataValue(), Child(1).GetDataValue(), drHalfEven); break;
    case 3: {
      tDecimalRoundingCtrl ctrl = RoundingCtrlOfReservedWord(Child(2).GetDataValue().AsInteger());
      RoundToDigits(Value, Child(0).GetDataValue(), Child(1).GetDataValue(), ctrl);
      break;
    }
    default: break;
  }
}

TZIXAdvancedFieldType TZIXExprNodeArithmetic::GetDataType() {
  switch (Operator) {
    case doABS:
    case doSQR: return Child(0).GetDataType();
    case doCEIL:
    case doFLOOR:
    case doRAND:
    case doSIGN: return aftInteger;
    // This matches GetROUNDValue: only the one-argument form rounds to an integer.
    case doROUND: return ChildCount() == 1 ? aftInteger : aftDouble;
    case doPOWER: return aftDouble;
    // Double functions report Double. Addition, subtraction, multiplication and division take the
    // base node's type.
    default: return DoubleFunctionName(Operator) ? aftDouble : TZIXExprNode::GetDataType();
  }
}

// ---------------------------------------------------------------------------
// Strings

bool TZIXExprNodeStringFunction::InitStringValue() {
  CopyAsString(Value, Child(0).GetDataValue());
  // The result is false when the copy is NULL, so callers skip case changes and trimming and leave
  // Value NULL.
  return !Value.IsNull();
}

TZIXVariant& TZIXExprNodeStringFunction::GetDataValue() {
  switch (Operator) {
    case doCONCAT: Concat(); break;
    case doUPPER:
      if (InitStringValue()) UpperCaseValue(Value);
      break;
    case doLOWER:
      if (InitStringValue()) LowerCaseValue(Value);
      break;
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
      // The first flag is true for TRIM and LTRIM, and the second for TRIM and RTRIM, so each
      // variant trims only its own side or sides.
      if (InitStringValue()) TrimValue(Value, Operator != doRTRIM, Operator != doLTRIM);
      break;
    case doLENGTH: {
      // The length is measured on the child's value directly, without copying it into Value.
      int32_t length = TextLength(Child(0).GetDataValue());
      Value.Clear(bftSignedInt32);
      Value.SetAsInteger(length);
      break;
    }
    case doPOS: {
      int32_t position = TextPosition(Child(0).GetDataValue(), Child(1).GetDataValue());
      Value.Clear(bftSignedInt32);
      Value.SetAsInteger(position);
      break;
    }
    case doSUBSTRING: Substring(); break;
    default: throw EZIXException(30131, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
  return Value;
}

// A NULL operand counts as empty text and any other as its text, so that
// the result is text whatever the operands are: the typed addition alone
// would turn a NULL text and a number into the number.
void TZIXExprNodeStringFunction::Concat() {
  InitStringValue();
  for (int32_t i = 1; i < ChildCount(); ++i) {
    TZIXVariant& operand = Child(i).GetDataValue();
    if (operand.IsNull()) continue;
    if (operand.IsStringDataType()) {
      Value.Add(operand);
      continue;
    }
    TZIXVariant text;
    // A non-text operand is first converted into a temporary text, so that the addition joins
    // texts.
    CopyAsString(text, operand);
    Value.Add(text);
  }
}

void TZIXExprNodeStringFunction::Substring() {
  // Start and count are read before the text is evaluated. Without a
  // count the part runs to the text's end: the text is evaluated once, and
  // its own length is the count (evaluating it again for its length would
  // double the work at every level of nested calls).
  int32_t start = Child(1).GetDataValue().AsInteger();
  bool countGiven = ChildCount() > 2;
  int32_t count = countGiven ? Child(2).GetDataValue().AsInteger() : 0;
  // A NULL text leaves Value NULL, although start and count have already been evaluated.
  if (!InitStringValue()) return;
  if (!countGiven) count = TextLength(Value);
  SubstringValue(Value, start, count);
}

TZIXAdvancedFieldType TZIXExprNodeStringFunction::GetDataType() {
  switch (Operator) {
    case doLENGTH:
    case doPOS: return aftInteger;
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM:
    case doSUBSTRING: {
      TZIXAdvancedFieldType type = Child(0).GetDataType();
      if (!IsMemoType(type)) return type;
      // The text of a memo keeps the memo's length, unless a count bounds
      // the part taken of it.
      if (Operator != doSUBSTRING || ChildCount() < 3) return MemoTypeOfText(type);
      // A bounded part of a wide CLOB becomes a wide string, and any other memo becomes a plain
      // string.
      return AdvancedFieldTypeToBaseFieldType(type) == bftWideClob ? aftWideString : aftString;
    }
    default: return TZIXExprNode::GetDataType();
  }
}

int32_t TZIXExprNodeStringFunction::GetDataSize() {
  // A memo has no size: it holds any text.
  if (Operator != doLENGTH && Operator != doPOS && IsMemoType(GetDataType())) return 0;
  switch (Operator) {
    case doCONCAT: {
      TZIXAdvancedFieldType type = GetDataType();
      int32_t size = 0;
      for (int32_t i = 0; i < ChildCount(); ++i) {
        // The casts are inserted into the tree itself before the sizes are read. The size is then
        // the sum of the operands' sizes: parts of 10 and 5 give 15.
        WrapInCast(*this, i, type);
        size += Child(i).GetDataSize();
      }
      return size;
    }
    case doUPPER:
    case doLOWER:
    case doTRIM:
    case doLTRIM:
    case doRTRIM: return Child(0).GetDataSize();
    case doSUBSTRING: {
      int32_t size = Child(0).GetDataSize();
      // A known source size is kept as it is. A zero size on a string type falls back to the count
      // argument's value, or else to DefaultCastStringLength.
      if (size != 0 || !IsStringFieldType(GetDataType())) return size;
      return ChildCount() > 2 ? Child(2).GetDataValue().AsInteger() : DefaultCastStringLength;
    }
    default: return 0;
  }
}
