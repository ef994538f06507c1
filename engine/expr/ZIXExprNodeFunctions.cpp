/*
 * Evaluates the function nodes of an expression tree: CAST, CASE and COALESCE, date and time
 * functions, the system values LASTAUTOINC and ROWNUM, and a BLOB conversion. Each node computes
 * its result into its own Value and returns a reference to it. CASE owns its operands as children
 * but also keeps raw pointers to them by role. Its GetDataSize rewrites the tree by wrapping
 * branches in casts, then re-points those pointers. A LASTAUTOINC node opens its table when it is
 * built, so SetAutoIncTableOpener must install an opener before any such node is created.
 */
#include "engine/expr/ZIXExprNodeFunctions.h"

#include <algorithm>

#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/expr/ZIXExprFunctionValues.h"

namespace {

// Finds the child by address, not by value, and returns -1 when the node is not a child of parent.
int32_t IndexOfChild(const TZIXExprNode& parent, const TZIXExprNode* child) {
  for (int32_t i = 0; i < parent.ChildCount(); ++i)
    if (&parent.Child(i) == child) return i;
  return -1;
}

// The type of the values of the node's declared type; untyped when it
// declares none that can be determined.
TZIXBaseFieldType DeclaredValueType(TZIXExprNode& node) {
  // Any conversion failure becomes bftUnknown, so a CASE whose type cannot be resolved still
  // yields a NULL instead of raising.
  try {
    return ValueTypeOfFieldType(AdvancedFieldTypeToBaseFieldType(node.GetDataType()));
  } catch (const EZIXException&) {
    return bftUnknown;
  }
}

// A function-local static created on first use and shared by every system node; it stays empty
// until SetAutoIncTableOpener fills it.
TZIXAutoIncTableOpener& AutoIncTableOpener() {
  static TZIXAutoIncTableOpener opener;
  return opener;
}

}  // namespace

// ---------------------------------------------------------------------------
// CAST

TZIXExprNodeCast::TZIXExprNodeCast(std::unique_ptr<TZIXExprNode> node, TZIXAdvancedFieldType castType,
                                   std::unique_ptr<TZIXExprNode> castSizeNode)
    : TZIXExprNode(doCAST, std::move(node), FunctionCaseInsensitive, FunctionPartialKey),
      FCastType(castType),
      LCastSizeNode(castSizeNode.get()) {
  // The size operand is optional; without it LCastSizeNode stays null and the node has only the
  // one child.
  if (castSizeNode) AddChild(std::move(castSizeNode));
}

TZIXVariant& TZIXExprNodeCast::GetDataValue() {
  Value.Assign(Child(0).GetDataValue(), true);
  // A value that does not convert is the CAST's failure.
  AtPlace(Place, [&] { Value.Cast(AdvancedFieldTypeToBaseFieldType(FCastType)); });
  // Only string casts are cut to a length: the size operand's value, or DefaultCastStringLength
  // when no size was given.
  if (IsStringFieldType(FCastType)) {
    int32_t limit = LCastSizeNode ? LCastSizeNode->GetDataValue().AsInteger() : DefaultCastStringLength;
    TruncateText(Value, limit);
  }
  return Value;
}

int32_t TZIXExprNodeCast::GetDataSize() {
  // For non-string casts the reported size is the size operand's value, or 0 when there is none.
  if (!IsStringFieldType(FCastType)) return LCastSizeNode ? LCastSizeNode->GetDataValue().AsInteger() : 0;
  TZIXExprNode& operand = Child(0);
  // With no declared size, the size follows from the operand's own type and size.
  if (!LCastSizeNode) return CastStringSize(operand.GetDataType(), operand.GetDataSize());
  // A column is as wide as its size says for every row, so a declared size
  // far beyond what the operand's text can be would reserve all of it for
  // each value. Past the size of a text cast without one, the size is the
  // operand's longest text where that is known (not for BLOBs and bytes,
  // whose text has no such bound); up to it, the size stands as declared.
  int32_t declared = LCastSizeNode->GetDataValue().AsInteger();
  // Example: if CastStringSize gives 20 for an integer operand and the declared size is far above
  // the default, 20 is returned. A declared size at or below the default is returned unchanged.
  if (declared <= DefaultCastStringLength) return declared;
  TZIXAdvancedFieldType operandType = operand.GetDataType();
  bool bounded = operandType != aftUnknown && operandType != aftBytes && operandType != aftVarBytes &&
                 !IsBLOBFieldType(operandType);
  int32_t bound = bounded ? CastStringSize(operandType, operand.GetDataSize()) : 0;
  return bound > 0 && bound < declared ? bound : declared;
}

// Skipping a node that is already a cast, or already of the wanted type, means repeated calls
// never stack casts. After a wrap the slot holds the new cast, so a raw pointer to the old child
// no longer names the slot's node.
void WrapInCast(TZIXExprNode& node, int32_t childNo, TZIXAdvancedFieldType type) {
  TZIXExprNode& child = node.Child(childNo);
  if (dynamic_cast<TZIXExprNodeCast*>(&child) || child.GetDataType() == type) return;
  node.Children[size_t(childNo)] =
      std::make_unique<TZIXExprNodeCast>(std::move(node.Children[size_t(childNo)]), type, nullptr);
}

// ---------------------------------------------------------------------------
// CASE and COALESCE

TZIXExprNodeCase::TZIXExprNodeCase() : TZIXExprNode(FunctionCaseInsensitive, FunctionPartialKey) {}

// In a simple CASE the input expression is the first child, and it is evaluated once for each
// GetDataValue.
TZIXExprNodeCase::TZIXExprNodeCase(std::unique_ptr<TZIXExprNode> inputExpression)
    : TZIXExprNode(FunctionCaseInsensitive, FunctionPartialKey), FInputExpression(inputExpression.get()) {
  AddChild(std::move(inputExpression));
}

// Every COALESCE argument becomes both a child and a member of FCoalesceNodes, in argument order.
TZIXExprNodeCase::TZIXExprNodeCase(std::vector<std::unique_ptr<TZIXExprNode>> nodes)
    : TZIXExprNode(FunctionCaseInsensitive, FunctionPartialKey), FIsCoalesceExpression(true) {
  for (std::unique_ptr<TZIXExprNode>& node : nodes) {
    FCoalesceNodes.push_back(node.get());
    AddChild(std::move(node));
  }
}

// Each WHEN pairs with the result added at the same position; the order of these calls defines the
// branches.
void TZIXExprNodeCase::AddWhenExpression(std::unique_ptr<TZIXExprNode> node) {
  FWhenExpressions.push_back(node.get());
  AddChild(std::move(node));
}

void TZIXExprNodeCase::AddResultExpression(std::unique_ptr<TZIXExprNode> node) {
  FResultExpressions.push_back(node.get());
  AddChild(std::move(node));
}

void TZIXExprNodeCase::SetElseResultExpression(std::unique_ptr<TZIXExprNode> node) {
  FElseResultExpression = node.get();
  AddChild(std::move(node));
}

// A WHEN that yields NULL is not true, as in standard SQL.
bool TZIXExprNodeCase::SearchedWhenHolds(TZIXExprNode& when) {
  TZIXVariant& condition = when.GetDataValue();
  return !condition.IsNull() && condition.AsBoolean();
}

// Without a matching branch the NULL has the type the CASE declares, as
// a branch's NULL would: a NULL text plus a text is that text.
TZIXVariant& TZIXExprNodeCase::GetDataValue() {
  // Clearing first makes a COALESCE without arguments yield NULL.
  Value.Clear();
  if (FIsCoalesceExpression) {
    for (TZIXExprNode* node : FCoalesceNodes) {
      Value.Assign(node->GetDataValue(), true);
      // The first non-NULL value ends the search; if every argument is NULL, Value keeps the last
      // NULL.
      if (!Value.IsNull()) break;
    }
    return Value;
  }
  TZIXVariant* input = FInputExpression ? &FInputExpression->GetDataValue() : nullptr;
  // WHENs and results are matched by index, and a WHEN without a result is never tried.
  for (size_t i = 0; i < FWhenExpressions.size() && i < FResultExpressions.size(); ++i) {
    // A simple CASE matches only when the input compares equal to the WHEN value.
    bool matches = input ? input->Compare(FWhenExpressions[i]->GetDataValue(), false, true, false) == cmprEqual
                         : SearchedWhenHolds(*FWhenExpressions[i]);
    if (matches) {
      Value.Assign(FResultExpressions[i]->GetDataValue(), true);
      return Value;
    }
  }
  if (FElseResultExpression)
    Value.Assign(FElseResultExpression->GetDataValue(), true);
  else
    Value.Clear(DeclaredValueType(*this));
  return Value;
}

// Returns the addresses of the stored pointers, not the pointers themselves, so GetDataSize can
// point them at the casts that replace the branches.
std::vector<TZIXExprNode**> TZIXExprNodeCase::Branches() {
  std::vector<TZIXExprNode**> branches;
  std::vector<TZIXExprNode*>& members = FIsCoalesceExpression ? FCoalesceNodes : FResultExpressions;
  for (TZIXExprNode*& member : members) branches.push_back(&member);
  if (!FIsCoalesceExpression && FElseResultExpression) branches.push_back(&FElseResultExpression);
  return branches;
}

TZIXAdvancedFieldType TZIXExprNodeCase::GetDataType() {
  TZIXAdvancedFieldType type = aftUnknown;
  bool first = true;
  bool memoBranch = false;
  for (TZIXExprNode** branch : Branches()) {
    TZIXAdvancedFieldType branchType = (*branch)->GetDataType();
    memoBranch = memoBranch || IsMemoType(branchType);
    // The type is folded from left to right: the first branch's type, then the common type of that
    // result with each later branch.
    type = first ? branchType : GetCommonDataType(type, branchType, false);
    first = false;
  }
  // A branch that gives a memo gives texts of any length.
  if (memoBranch && IsStringFieldType(type)) return MemoTypeOfText(type);
  return type;
}

int32_t TZIXExprNodeCase::GetDataSize() {
  TZIXAdvancedFieldType type = GetDataType();
  // A memo holds every branch's text as it is (no cast makes a memo): a
  // branch of another width is brought to the memo's as it is stored.
  if (IsMemoType(type)) return 0;
  // The size is the widest branch after each branch has been cast to the common type. The tree
  // changes on the first call only; later calls find the casts already there and leave them in
  // place.
  int32_t size = 0;
  for (TZIXExprNode** branch : Branches()) {
    int32_t childNo = IndexOfChild(*this, *branch);
    WrapInCast(*this, childNo, type);
    *branch = &Child(childNo);
    size = std::max(size, (*branch)->GetDataSize());
  }
  return size;
}

// ---------------------------------------------------------------------------
// Dates

TZIXExprNodeDateFunction::TZIXExprNodeDateFunction(TZIXDataOperator op)
    : TZIXExprNode(op, FunctionCaseInsensitive, FunctionPartialKey) {}

// Only this constructor creates DateFormater, and TODATE and TOSTRING dereference it.
TZIXExprNodeDateFunction::TZIXExprNodeDateFunction(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node,
                                                   const std::u16string& formatStr)
    : TZIXExprNode(op, std::move(node), FunctionCaseInsensitive, FunctionPartialKey),
      DateFormater(std::make_unique<TDateFormater>(formatStr)) {}

TZIXExprNodeDateFunction::TZIXExprNodeDateFunction(TZIXDataOperator op, TZIXDateTimeExtractField extractField,
                                                   std::unique_ptr<TZIXExprNode> extractSource)
    : TZIXExprNode(op, std::move(extractSource), FunctionCaseInsensitive, FunctionPartialKey),
      ExtractDateTimeField(extractField) {}

TZIXVariant& TZIXExprNodeDateFunction::GetDataValue() {
  switch (Operator) {
    // The current-time operators read CurrentDateTime at each evaluation rather than once when the
    // node is built.
    case doSYSDATE: SetCurrentDateTime(Value, CurrentDateTime(), bftDateTime); break;
    case doCURRENT_DATE: SetCurrentDateTime(Value, CurrentDateTime(), bftDate); break;
    case doCURRENT_TIME: SetCurrentDateTime(Value, CurrentDateTime(), bftTime); break;
    case doTODATE: ToDateFunction(Value, Child(0).GetDataValue(), *DateFormater); break;
    case doTOSTRING: ToStringFunction(Value, Child(0).GetDataValue(), *DateFormater); break;
    case doEXTRACT: ExtractFunction(Value, Child(0).GetDataValue(), ExtractDateTimeField); break;
    default: throw EZIXException(30130, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
  return Value;
}

TZIXAdvancedFieldType TZIXExprNodeDateFunction::GetDataType() {
  switch (Operator) {
    case doSYSDATE: return aftDateTime;
    case doCURRENT_DATE: return aftDate;
    case doCURRENT_TIME: return aftTime;
    case doTODATE: return DateFormater->GetDataType();
    case doTOSTRING: return aftString;
    case doEXTRACT: return aftWord;
    default: throw EZIXException(30287, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
}

int32_t TZIXExprNodeDateFunction::GetDataSize() {
  // Only TOSTRING has a bounded text size, taken from the format; every other operator reports 0.
  return Operator == doTOSTRING ? DateFormater->GetStringMaxSize() : 0;
}

// ---------------------------------------------------------------------------
// System values

TZIXAutoIncTableOpener SetAutoIncTableOpener(TZIXAutoIncTableOpener opener) {
  // The previous opener is handed back so that the caller can restore it later.
  TZIXAutoIncTableOpener previous = std::move(AutoIncTableOpener());
  AutoIncTableOpener() = std::move(opener);
  return previous;
}

TZIXExprNodeSystem::TZIXExprNodeSystem(TZIXDataOperator op, const std::string& sessionName,
                                       const std::string& databaseName, const std::string& tableName,
                                       const std::string& columnName, bool inMemory)
    : TZIXExprNode(op, FunctionCaseInsensitive, FunctionPartialKey),
      FTableName(tableName),
      FColumnName(columnName),
      FInMemory(inMemory) {
  // Only LASTAUTOINC opens a table, and it does so here. It raises 30336 when no opener is
  // installed and 30337 when the column is not found.
  if (op != doLASTAUTOINC) return;
  if (!AutoIncTableOpener())
    throw EZIXException(30336, "Table '%s' cannot be opened: no table layer", {tableName});
  FTable = AutoIncTableOpener()(sessionName, databaseName, tableName, inMemory);
  FFieldType = FTable->FieldType(columnName);
  if (FFieldType == aftUnknown) throw EZIXException(30337, "Field '%s' not found", {columnName});
}

TZIXVariant& TZIXExprNodeSystem::GetDataValue() {
  switch (Operator) {
    case doLASTAUTOINC: LastAutoInc(); break;
    case doROWNUM: RowNum(); break;
    default: throw EZIXException(30338, "Unknown operator: '%s'", {GetOperatorName(Operator)});
  }
  return Value;
}

void TZIXExprNodeSystem::LastAutoInc() {
  // Value is typed by the column's field type before the 64-bit value is stored.
  Value.Clear(AdvancedFieldTypeToBaseFieldType(GetDataType()));
  Value.SetAsInt64(FTable->LastAutoincValue(FColumnName));
}

void TZIXExprNodeSystem::RowNum() {
  // Each evaluation counts as one more row, so every call yields the previous number plus one. The
  // check runs before the increment, so the counter never wraps past INT32_MAX.
  if (FRowNumValue == INT32_MAX) RaiseMathOverflow("ROWNUM");
  ++FRowNumValue;
  Value.Clear(bftSignedInt32);
  Value.SetAsInteger(FRowNumValue);
}

TZIXAdvancedFieldType TZIXExprNodeSystem::GetDataType() {
  switch (Operator) {
    case doLASTAUTOINC: return FFieldType;
    case doROWNUM: return aftInteger;
    default: return aftUnknown;
  }
}

// ---------------------------------------------------------------------------
// BLOBs

TZIXExprNodeBlob::TZIXExprNodeBlob(TZIXDataOperator op, std::unique_ptr<TZIXExprNode> node)
    : TZIXExprNode(op, std::move(node), FunctionCaseInsensitive, FunctionPartialKey) {}

// The operand's value is converted into Value by MimeToBinFunction on every evaluation.
TZIXVariant& TZIXExprNodeBlob::GetDataValue() {
  MimeToBinFunction(Value, Child(0).GetDataValue());
  return Value;
}
