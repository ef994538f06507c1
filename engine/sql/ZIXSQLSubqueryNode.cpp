#include "engine/sql/ZIXSQLSubqueryNode.h"

#include <utility>

#include "engine/expr/ZIXExprNodeConditions.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/expr/ZIXLexer.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXExcept.h"

namespace {

// Puts the lexer back where it was when the guard was made.
class TLexerPosition {
 public:
  explicit TLexerPosition(TZIXLexer& lexer)
      : FLexer(lexer), FCommandNo(lexer.CurrentCommandNo()), FTokenNo(lexer.GetCurrentTokenNo()) {}
  ~TLexerPosition() {
    FLexer.SetCurrentCommandNo(FCommandNo);
    FLexer.SetCurrentTokenNo(FTokenNo);
  }
  TLexerPosition(const TLexerPosition&) = delete;
  TLexerPosition& operator=(const TLexerPosition&) = delete;

 private:
  TZIXLexer& FLexer;
  int32_t FCommandNo;
  int32_t FTokenNo;
};

// Makes the enclosing cursor show the row being evaluated while the
// subquery runs, and gives it its own row back afterwards, also after an
// error.
class TEnclosingRow {
 public:
  TEnclosingRow(TZIXCursor* cursor, uint8_t* row) : FCursor(cursor) {
    if (FCursor == nullptr) return;
    FSaved = FCursor->FCurrentRecordBuffer;
    if (row != nullptr) FCursor->FCurrentRecordBuffer = row;
  }
  ~TEnclosingRow() {
    if (FCursor != nullptr) FCursor->FCurrentRecordBuffer = FSaved;
  }
  TEnclosingRow(const TEnclosingRow&) = delete;
  TEnclosingRow& operator=(const TEnclosingRow&) = delete;

 private:
  TZIXCursor* FCursor;
  uint8_t* FSaved = nullptr;
};

std::unique_ptr<TZIXExprNodeSubquery> MakeSubqueryNode(bool mustHaveOneField, bool mustHaveOneRow,
                                                       TDataSet* dataset, TZIXLexer* lexer) {
  return std::make_unique<TZIXSQLSubqueryNode>(mustHaveOneField, mustHaveOneRow, dataset, lexer);
}

}  // namespace

TZIXSubqueryCounters& SubqueryCounters() {
  static TZIXSubqueryCounters counters;
  return counters;
}

void InstallSubqueryNodeMaker() { SubqueryNodeMaker = &MakeSubqueryNode; }

TZIXSQLSubqueryNode::TZIXSQLSubqueryNode(bool mustHaveOneField, bool mustHaveOneRow, TDataSet* dataset,
                                         TZIXLexer* lexer)
    : FMustHaveOneField(mustHaveOneField),
      FMustHaveOneRow(mustHaveOneRow),
      LDataset(dynamic_cast<TZIXQuery*>(dataset)),
      LLex(lexer),
      FCommandNo(lexer->CurrentCommandNo()),
      FTokenNo(lexer->GetCurrentTokenNo()) {
  // Parsing once moves the lexer past the subquery and reports its errors
  // where it is written.
  MakeParsedCommand<TZIXSQLUnion>(LLex, LDataset);
  FCorrelated = !CanBeAssigned(nullptr, nullptr, nullptr, false);
}

TZIXSQLSubqueryNode::~TZIXSQLSubqueryNode() = default;

std::unique_ptr<TZIXSQLUnion> TZIXSQLSubqueryNode::Reparse() {
  TLexerPosition position(*LLex);
  LLex->SetCurrentCommandNo(FCommandNo);
  LLex->SetCurrentTokenNo(FTokenNo);
  return MakeParsedCommand<TZIXSQLUnion>(LLex, LDataset);
}

void TZIXSQLSubqueryNode::AssignAO(TZIXAO* ao, TZIXAO* /*parentQueryAO*/, TZIXCursor* /*parentCursor*/) { LAO = ao; }

void TZIXSQLSubqueryNode::AssignCursor(TZIXCursor* cursor, TZIXAO* /*parentQueryAO*/, TZIXCursor* /*parentCursor*/) {
  LCursor = cursor;
  LCursorRecordBuffer = cursor != nullptr ? cursor->FCurrentRecordBuffer : nullptr;
}

void TZIXSQLSubqueryNode::AssignCursorBuffer(uint8_t* buffer, bool /*applyToParentQueryFields*/) {
  LCursorRecordBuffer = buffer;
}

bool TZIXSQLSubqueryNode::CanBeAssigned(TZIXAO* ao, TZIXAO* /*parentQueryAO*/, TZIXCursor* /*parentCursor*/,
                                        bool /*forHavingClause*/) {
  // A copy of its own: an executed result in FSubquery stays as it is.
  std::unique_ptr<TZIXSQLUnion> copy = Reparse();
  copy->BuildAOTree(LDataset, true, ao, nullptr, true);
  return copy->AllConditionsApplied();
}

template <typename Answer>
auto TZIXSQLSubqueryNode::AskFirstColumn(const Answer& answer) {
  std::unique_ptr<TZIXSQLUnion> copy = Reparse();
  copy->BuildAOTree(LDataset, true, nullptr, nullptr, true);
  TZIXAO& root = *copy->RootOperator();
  return answer(root, root.GetFieldNoByVisibleNumber(0));
}

TZIXAdvancedFieldType TZIXSQLSubqueryNode::GetDataType() {
  return AskFirstColumn([](TZIXAO& root, int32_t fieldNo) { return root.GetFieldType(fieldNo); });
}

int32_t TZIXSQLSubqueryNode::GetDataSize() {
  return AskFirstColumn([](TZIXAO& root, int32_t fieldNo) { return root.GetFieldSize(fieldNo); });
}

TZIXVariant& TZIXSQLSubqueryNode::GetDataValue() {
  RunQueryAndCheckResults(chkDataValue);
  return FValue;
}

void TZIXSQLSubqueryNode::ResetSubqueryFieldValues() { RunQueryAndCheckResults(chkFieldValues); }

TZIXVariant* TZIXSQLSubqueryNode::GetSubqueryFieldValue(int32_t fieldNo) {
  if (fieldNo < 0 || fieldNo >= int32_t(FFieldValues.size())) return nullptr;
  return FFieldValues[size_t(fieldNo)].get();
}

bool TZIXSQLSubqueryNode::Exists() { return RunQueryAndCheckResults(chkExists); }

bool TZIXSQLSubqueryNode::IsValueIn(const TZIXVariant& value) {
  LValueToCheck = &value;
  return RunQueryAndCheckResults(chkIsValueIn);
}

bool TZIXSQLSubqueryNode::QuantifiedCompare(TZIXDataOperator op, TZIXQuantifier quantifier,
                                            const TZIXVariant& value) {
  FCompareOperator = op;
  FCompareQuantifier = quantifier;
  LValueToCheck = &value;
  return RunQueryAndCheckResults(chkQuantifiedCompare);
}

bool TZIXSQLSubqueryNode::RunQueryAndCheckResults(TCheck check) {
  if (!FCorrelated && FSubquery) return Check(check);
  struct TDropCorrelated {
    TZIXSQLSubqueryNode& Node;
    ~TDropCorrelated() {
      if (Node.FCorrelated) Node.FSubquery.reset();
    }
  } dropCorrelated{*this};
  TEnclosingRow enclosingRow(LCursor, LCursorRecordBuffer);
  try {
    Execute();
  } catch (...) {
    // An uncorrelated subquery that failed runs again next time.
    FSubquery.reset();
    throw;
  }
  return Check(check);
}

void TZIXSQLSubqueryNode::Execute() {
  FSubquery = Reparse();
  bool readOnly = true;
  ++SubqueryCounters().Executions;
  FSubquery->ExecSQL(LDataset, true, true, readOnly, LAO, LCursor);
  TZIXCursor* result = FSubquery->GetResultCursor();
  int32_t fieldCount = result->FVisibleFieldDefs->GetCount();
  if (FMustHaveOneField && fieldCount != 1)
    throw EZIXException(ZIXErrSubqueryFieldCount,
                        "Subquery must have only one result field, but subquery's FieldCount=%d", {fieldCount});
  if (FMustHaveOneRow) {
    if (!FirstRow()) throw EZIXException(ZIXErrSubqueryNoRow, "Subquery must have one row, but it contains 0 rows");
    if (result->GetRecordBuffer(grmNext) == grrOK)
      throw EZIXException(ZIXErrSubqueryTooManyRows, "Subquery must have only one row");
  }
}

bool TZIXSQLSubqueryNode::FirstRow() {
  TZIXCursor* result = FSubquery->GetResultCursor();
  result->InternalFirst();
  return result->GetRecordBuffer(grmNext) == grrOK;
}

bool TZIXSQLSubqueryNode::Check(TCheck check) {
  switch (check) {
    case chkDataValue: return CheckGetDataValue();
    case chkFieldValues: return CheckGetFieldValues();
    case chkExists: return CheckExists();
    case chkIsValueIn: return CheckIsValueIn();
    case chkQuantifiedCompare: return CheckQuantifiedCompare();
  }
  return false;
}

bool TZIXSQLSubqueryNode::CheckGetDataValue() {
  if (FirstRow())
    FSubquery->GetResultCursor()->GetFieldValue(FValue, 0, false);
  else
    FValue.SetNull();
  return true;
}

bool TZIXSQLSubqueryNode::CheckGetFieldValues() {
  TZIXCursor* result = FSubquery->GetResultCursor();
  size_t fieldCount = size_t(result->FVisibleFieldDefs->GetCount());
  FFieldValues.resize(fieldCount);
  for (auto& value : FFieldValues)
    if (!value) value = std::make_unique<TZIXVariant>();
  bool found = FirstRow();
  for (size_t fieldNo = 0; fieldNo < fieldCount; ++fieldNo) {
    if (found)
      result->GetFieldValue(*FFieldValues[fieldNo], int32_t(fieldNo), false);
    else
      FFieldValues[fieldNo]->SetNull();
  }
  return true;
}

bool TZIXSQLSubqueryNode::CheckExists() { return FirstRow(); }

bool TZIXSQLSubqueryNode::CheckIsValueIn() {
  if (!FCorrelated && FPriorResultInitialized &&
      LValueToCheck->Compare(FPriorValueToCheck, false, false, false) == cmprEqual)
    return FPriorResult;
  TZIXCursor* result = FSubquery->GetResultCursor();
  ++SubqueryCounters().Searches;
  bool found = result->Locate(result->FVisibleFieldDefs->GetDef(0)->FName, LValueToCheck->AsVariant(), false, false);
  if (!FCorrelated) {
    FPriorResult = found;
    FPriorValueToCheck.Assign(*LValueToCheck);
    FPriorResultInitialized = true;
  }
  return found;
}

bool TZIXSQLSubqueryNode::CheckQuantifiedCompare() {
  // Over no rows both ALL and ANY are False.
  if (!FirstRow()) return false;
  TZIXDataOperator op = ReverseComparisonOperator(FCompareOperator);
  if (FCompareQuantifier == qALL) op = InvertComparisonOperator(op);
  TZIXCursor* result = FSubquery->GetResultCursor();
  bool anyMatch = result->IsAnyRecordMatchCondition(result->FVisibleFieldDefs->GetDef(0)->FName, op, *LValueToCheck);
  return FCompareQuantifier == qALL ? !anyMatch : anyMatch;
}
