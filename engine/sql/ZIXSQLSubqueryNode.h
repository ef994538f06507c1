// The subquery node: a parenthesised SELECT inside an expression.
//
// It serves a scalar subquery used as a value, the subqueries of IN, EXISTS
// and of ANY/ALL comparisons, and a row subquery that gives several values
// at once (UPDATE ... SET (columns) = (SELECT ...)). The node keeps no
// parsed query between uses: it remembers where the SELECT's text lies in
// the lexer's token stream and parses it again whenever it needs the
// query's structure or its rows.
//
// Where a subquery's text ends is found by its first parse, and whether it
// is correlated, and its first column's type and size, on a planned copy
// when first asked; the answers are kept with the lexer for its text. The
// text is read again, with nodes of its own, each time the enclosing query
// is parsed, planned or run, and finding the answers anew for every such
// copy would multiply the work at every level of nesting.
//
// An uncorrelated subquery (one that needs no column of the enclosing
// query) runs once per node: its result stays open until the node is
// freed, however often the expression is evaluated, and asking for the
// result's type or for where its conditions can go parses a copy of its
// own without touching that result. IN over such a result remembers the
// last value tested and its answer. A correlated subquery is parsed and
// run again at every evaluation, against the enclosing cursor's row.
//
// The node moves the shared lexer while it re-parses and puts it back
// afterwards; it must not be used while the same lexer is parsing
// something else.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/expr/ZIXExprNodeSubquery.h"

class TDataSet;
class TZIXLexer;
class TZIXQuery;
class TZIXSQLUnion;

// "Subquery must have only one result field, but subquery's FieldCount=%d"
constexpr int32_t ZIXErrSubqueryFieldCount = 20246;
// "Subquery must have only one row"
constexpr int32_t ZIXErrSubqueryTooManyRows = 20247;
// "Subquery must have one row, but it contains 0 rows"
constexpr int32_t ZIXErrSubqueryNoRow = 20249;

// How often subqueries ran and searched their results, counted over the
// process; tests read them to see that work is not repeated.
struct TZIXSubqueryCounters {
  int64_t Executions = 0;  // a subquery's SELECT executed
  int64_t Searches = 0;    // IN searched a result for a value
};
TZIXSubqueryCounters& SubqueryCounters();

class TZIXSQLSubqueryNode : public TZIXExprNodeSubquery {
 public:
  // Reads the SELECT at the lexer's current token, leaving the lexer after
  // it.
  TZIXSQLSubqueryNode(bool mustHaveOneField, bool mustHaveOneRow, TDataSet* dataset, TZIXLexer* lexer);
  ~TZIXSQLSubqueryNode() override;

  TZIXVariant& GetDataValue() override;
  void ResetSubqueryFieldValues() override;
  TZIXVariant* GetSubqueryFieldValue(int32_t fieldNo) override;
  void AssignAO(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) override;
  void AssignCursor(TZIXCursor* cursor, TZIXAO* parentQueryAO, TZIXCursor* parentCursor) override;
  void AssignCursorBuffer(uint8_t* buffer, bool applyToParentQueryFields) override;
  TZIXAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  // Whether the subquery's conditions can all be placed with ao as the
  // enclosing query's operator.
  bool CanBeAssigned(TZIXAO* ao, TZIXAO* parentQueryAO, TZIXCursor* parentCursor, bool forHavingClause) override;

  bool Exists() override;
  bool IsValueIn(const TZIXVariant& value) override;
  bool QuantifiedCompare(TZIXDataOperator op, TZIXQuantifier quantifier, const TZIXVariant& value) override;

  // The subquery needs a column of the enclosing query.
  bool Correlated();

 private:
  enum TCheck : uint8_t { chkDataValue, chkFieldValues, chkExists, chkIsValueIn, chkQuantifiedCompare };

  // Parses the subquery again from where it starts, the lexer put back
  // afterwards.
  std::unique_ptr<TZIXSQLUnion> Reparse();
  // Runs the subquery when it must run (correlated, or not yet run) and
  // answers the check on its result.
  bool RunQueryAndCheckResults(TCheck check);
  void Execute();
  bool Check(TCheck check);
  bool CheckGetDataValue();
  bool CheckGetFieldValues();
  bool CheckExists();
  bool CheckIsValueIn();
  bool CheckQuantifiedCompare();
  // The result's cursor on its first row; false when it has none.
  bool FirstRow();
  // Reads the result's next (or current) row into FResultRow; false when
  // there is none.
  bool ReadRow(TZIXGetRecordMode mode);
  // Field fieldNo of FResultRow.
  void ReadField(TZIXVariant& value, int32_t fieldNo);
  // A memo field's text into value (NULL for a NULL memo); false, nothing
  // read, for a field of another type.
  bool ReadBlobValue(TZIXCursor& result, TZIXVariant& value, int32_t fieldNo);
  // Frees the result row and the subquery.
  void DropSubquery();
  // The questions whose answers the lexer keeps for the subquery's text.
  // qstEnd: the token after the subquery's text.
  enum TQuestion : int32_t { qstEnd, qstCorrelated, qstFirstColumnType, qstFirstColumnSize };
  // The answer kept for the question, or the one `find` gives, then kept.
  template <typename Find>
  int32_t KeptAnswer(TQuestion question, const Find& find);
  // The type or size of the first visible column of a freshly planned copy.
  template <typename Answer>
  auto AskFirstColumn(const Answer& answer);
  // Whether a planned copy places all its conditions with ao as the
  // enclosing query's operator.
  bool CopyPlacesAllConditions(TZIXAO* ao);

  bool FMustHaveOneField;
  bool FMustHaveOneRow;
  TZIXVariant FValue;
  std::vector<std::unique_ptr<TZIXVariant>> FFieldValues;
  TZIXQuery* LDataset = nullptr;  // not owned
  TZIXLexer* LLex = nullptr;      // not owned
  TZIXAO* LAO = nullptr;          // not owned
  TZIXCursor* LCursor = nullptr;  // not owned
  uint8_t* LCursorRecordBuffer = nullptr;
  std::unique_ptr<TZIXSQLUnion> FSubquery;
  // The row the result's cursor reads into, owned: the cursor of a result
  // has no row buffer of its own.
  uint8_t* FResultRow = nullptr;
  int32_t FCommandNo = 0;
  int32_t FTokenNo = 0;
  const TZIXVariant* LValueToCheck = nullptr;
  TZIXVariant FPriorValueToCheck;
  bool FPriorResult = false;
  bool FPriorResultInitialized = false;
  TZIXDataOperator FCompareOperator = doUNDEFINED;
  TZIXQuantifier FCompareQuantifier = qUNDEFINED;
  // Known once Correlated was asked.
  std::optional<bool> FCorrelated;
};
