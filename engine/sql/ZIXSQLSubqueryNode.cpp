#include "engine/sql/ZIXSQLSubqueryNode.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/dataset/ZIXCursorHolds.h"
#include "engine/expr/ZIXExprNodeConditions.h"
#include "engine/expr/ZIXExpressions.h"
#include "engine/expr/ZIXLexer.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/sql/ZIXSQLSelect.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXStream.h"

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
  // where it is written. A text that parsed before (the expression parser
  // tries alternatives that read the same subquery; an enclosing subquery
  // is parsed again whenever it is planned or run) is stepped over: parsing
  // it at every such reading would multiply the work at every level.
  if (std::optional<int32_t> end = LLex->KeptAnswer(FCommandNo, FTokenNo, qstEnd)) {
    LLex->SetCurrentTokenNo(*end);
    return;
  }
  MakeParsedCommand<TZIXSQLUnion>(LLex, LDataset);
  LLex->KeepAnswer(FCommandNo, FTokenNo, qstEnd, LLex->GetCurrentTokenNo());
}

template <typename Find>
int32_t TZIXSQLSubqueryNode::KeptAnswer(TQuestion question, const Find& find) {
  if (std::optional<int32_t> kept = LLex->KeptAnswer(FCommandNo, FTokenNo, question)) return *kept;
  int32_t answer = find();
  LLex->KeepAnswer(FCommandNo, FTokenNo, question, answer);
  return answer;
}

bool TZIXSQLSubqueryNode::Correlated() {
  if (!FCorrelated) FCorrelated = KeptAnswer(qstCorrelated, [&] { return !CopyPlacesAllConditions(nullptr); }) != 0;
  return *FCorrelated;
}

TZIXSQLSubqueryNode::~TZIXSQLSubqueryNode() { DropSubquery(); }

void TZIXSQLSubqueryNode::DropSubquery() {
  if (FResultRow != nullptr) FSubquery->GetResultCursor()->FreeRecordBuffer(FResultRow);
  FResultRow = nullptr;
  FSubquery.reset();
}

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
  // What needs no enclosing query can go with any.
  if (!Correlated()) return true;
  return ao != nullptr && CopyPlacesAllConditions(ao);
}

bool TZIXSQLSubqueryNode::CopyPlacesAllConditions(TZIXAO* ao) {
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
  return TZIXAdvancedFieldType(KeptAnswer(qstFirstColumnType, [&] {
    return int32_t(AskFirstColumn([](TZIXAO& root, int32_t fieldNo) { return root.GetFieldType(fieldNo); }));
  }));
}

int32_t TZIXSQLSubqueryNode::GetDataSize() {
  return KeptAnswer(qstFirstColumnSize, [&] {
    return AskFirstColumn([](TZIXAO& root, int32_t fieldNo) { return root.GetFieldSize(fieldNo); });
  });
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
  if (!Correlated() && FSubquery) return Check(check);
  struct TDropCorrelated {
    TZIXSQLSubqueryNode& Node;
    ~TDropCorrelated() {
      if (*Node.FCorrelated) Node.DropSubquery();
    }
  } dropCorrelated{*this};
  TEnclosingRow enclosingRow(LCursor, LCursorRecordBuffer);
  try {
    Execute();
  } catch (...) {
    // An uncorrelated subquery that failed runs again next time.
    DropSubquery();
    throw;
  }
  return Check(check);
}

void TZIXSQLSubqueryNode::Execute() {
  DropSubquery();
  FSubquery = Reparse();
  bool readOnly = true;
  ++SubqueryCounters().Executions;
  // An uncorrelated result is read again at every evaluation of the
  // enclosing condition: it is materialized once, since a live result
  // would test its own conditions (and evaluate the subqueries in them)
  // again at every read, multiplying the work at every level of nesting.
  // A correlated one runs for one evaluation and is read live.
  FSubquery->ExecSQL(LDataset, true, Correlated(), readOnly, LAO, LCursor);
  TZIXCursor* result = FSubquery->GetResultCursor();
  FResultRow = result->AllocateRecordBuffer();
  int32_t fieldCount = result->FVisibleFieldDefs->GetCount();
  if (FMustHaveOneField && fieldCount != 1)
    throw EZIXException(ZIXErrSubqueryFieldCount,
                        "Subquery must have only one result field, but subquery's FieldCount=%d", {fieldCount});
  if (FMustHaveOneRow) {
    if (!FirstRow()) throw EZIXException(ZIXErrSubqueryNoRow, "Subquery must have one row, but it contains 0 rows");
    if (ReadRow(grmNext))
      throw EZIXException(ZIXErrSubqueryTooManyRows, "Subquery must have only one row");
  }
}

bool TZIXSQLSubqueryNode::FirstRow() {
  FSubquery->GetResultCursor()->InternalFirst();
  return ReadRow(grmNext);
}

bool TZIXSQLSubqueryNode::ReadRow(TZIXGetRecordMode mode) {
  TZIXCursor& result = *FSubquery->GetResultCursor();
  TZIXCurrentBufferHold row(result, FResultRow);
  return result.GetRecordBuffer(mode) == grrOK;
}

void TZIXSQLSubqueryNode::ReadField(TZIXVariant& value, int32_t fieldNo) {
  TZIXCursor& result = *FSubquery->GetResultCursor();
  TZIXCurrentBufferHold row(result, FResultRow);
  if (!ReadBlobValue(result, value, fieldNo)) result.GetFieldValue(value, fieldNo, false);
}

bool TZIXSQLSubqueryNode::ReadBlobValue(TZIXCursor& result, TZIXVariant& value, int32_t fieldNo) {
  // A memo's or BLOB's bytes in the row only say where its value is kept:
  // the value is the text or the bytes, as an expression reads a column.
  if (result.FVisibleFieldDefs == nullptr || fieldNo < 0 || fieldNo >= result.FVisibleFieldDefs->GetCount())
    return false;
  const int32_t physicalNo = result.FVisibleFieldDefs->GetDef(fieldNo)->FFieldNoReference;
  const TZIXBaseFieldType type = result.FFieldDefs->GetDef(physicalNo)->FBaseFieldType;
  if (type != bftClob && type != bftWideClob && type != bftBlob) return false;
  value.Clear(type == bftClob ? bftVarchar : type == bftWideClob ? bftWideVarchar : bftBlob);
  if (CheckNullFlag(physicalNo, FResultRow)) return true;
  std::unique_ptr<TZIXStream> stream = result.CreateTableBlobReadStream(physicalNo);
  std::string bytes;
  if (stream != nullptr) {
    stream->SetPosition(0);
    bytes.resize(size_t(std::max<int64_t>(stream->Size(), 0)));
    const int64_t read = bytes.empty() ? 0 : stream->Read(bytes.data(), int64_t(bytes.size()));
    bytes.resize(size_t(std::max<int64_t>(read, 0)));
  }
  result.ClearBlobsCacheInRecordBuffer(FResultRow);
  if (type == bftBlob) {
    if (!bytes.empty()) value.SetData(bytes.data(), int32_t(bytes.size()), bftBlob, true);
  } else if (type == bftClob) {
    value.SetAsAnsiString(bytes);
  } else {
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    value.SetAsWideString(text);
  }
  return true;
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
    ReadField(FValue, 0);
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
      ReadField(*FFieldValues[fieldNo], int32_t(fieldNo));
    else
      FFieldValues[fieldNo]->SetNull();
  }
  return true;
}

bool TZIXSQLSubqueryNode::CheckExists() { return FirstRow(); }

bool TZIXSQLSubqueryNode::CheckIsValueIn() {
  // A search would find a NULL row for a NULL value; NULL equals nothing,
  // as in an IN list.
  if (LValueToCheck->IsNull()) return false;
  if (!Correlated() && FPriorResultInitialized &&
      LValueToCheck->Compare(FPriorValueToCheck, false, false, false) == cmprEqual)
    return FPriorResult;
  TZIXCursor* result = FSubquery->GetResultCursor();
  TZIXCurrentBufferHold row(*result, FResultRow);
  ++SubqueryCounters().Searches;
  bool found = result->Locate(result->FVisibleFieldDefs->GetDef(0)->FName, LValueToCheck->AsVariant(), false, false);
  if (!Correlated()) {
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
  TZIXCurrentBufferHold row(*result, FResultRow);
  bool anyMatch = result->IsAnyRecordMatchCondition(result->FVisibleFieldDefs->GetDef(0)->FName, op, *LValueToCheck);
  return FCompareQuantifier == qALL ? !anyMatch : anyMatch;
}
