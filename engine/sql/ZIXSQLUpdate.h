// The UPDATE statement.
//
//   UPDATE [MEMORY] [database.]table [[AS] alias] [PASSWORD password]
//     SET column = value {, column = value} [WHERE condition]
//   UPDATE ... SET (column {, column}) = (row subquery) [WHERE condition]
//
// The rows are found by an internal SELECT * FROM table [WHERE condition],
// held in a lexer of the statement's own and run live: its result is the
// table seen through the condition. The statement first walks that result
// and fixes every matching row's bookmark and all of its new values,
// computed from the row's old values while the table is still as it was;
// only then are the values stored, through a second table component put
// on each row by bookmark. So each matching row changes exactly once, also
// when the walk follows an index on a changed column; SET a = b, b = a
// swaps; and subqueries, in SET and in WHERE, see the table as it was
// before the statement.
//
// Outside a transaction the table is locked for writing and the changes
// go in one batch. A table that cannot be locked is reported at once
// (20223); a batch that fails (a key violation, a record another session
// holds) is cancelled and the whole statement tried again, up to the
// attempts of TZIXSQLSettings, and the last failure is reported with no
// row changed. An in-memory table has no batch to cancel: there the
// statement is made once, and a failure puts the old values of the rows
// already changed back. Inside a transaction there is no batch and no retry: a
// failure leaves the rows already changed in the transaction, for the
// caller to roll back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZIXSQLCommand.h"
#include "engine/values/ZIXVariant.h"
#include "platform/db/DataSet.h"

class TZIXExpression;
class TZIXSQLSelect;

// Parse errors; each names the token, its line and column.
constexpr int32_t ZIXErrUpdateBlank = 30216;                 // "Blank SQL command"
constexpr int32_t ZIXErrUpdateTableNameExpected = 30217;
constexpr int32_t ZIXErrUpdateSetExpected = 30220;           // "Token 'SET' expected, ..."
constexpr int32_t ZIXErrUpdateEqualsExpected = 30221;        // after a SET column
constexpr int32_t ZIXErrUpdateCommaExpected = 30222;         // after a SET value
constexpr int32_t ZIXErrUpdateUnexpectedEnd = 30223;
constexpr int32_t ZIXErrUpdateParenthesisExpected = 30494;   // after the row form's columns
constexpr int32_t ZIXErrUpdateRowEqualsExpected = 30495;
// "End of SQL command expected, but '%s' found ...": words after the
// condition (GROUP BY, HAVING, ORDER BY, a set operation), which would
// make the rows another query's, or words after the row subquery.
constexpr int32_t ZIXErrUpdateEndExpected = 20260;
// "Table is locked": the write lock's passes ran out.
constexpr int32_t ZIXErrUpdateTableLocked = 20223;
// "Nil pointer occured": the internal query gave no live table.
constexpr int32_t ZIXErrUpdateNoLiveTable = 10543;

class TZIXSQLUpdate : public TZIXSQLCommand {
 public:
  TZIXSQLUpdate(TZIXLexer* lexer, TZIXQuery* query);
  ~TZIXSQLUpdate() override;

  // Reads the statement from its UPDATE word on and builds the internal
  // query.
  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;

  // What was read.
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  const std::string& TableName() const { return FTableName; }
  const std::string& TablePseudonym() const { return FTablePseudonym; }
  const std::u16string& Password() const { return FPassword; }
  bool InMemoryTable() const { return IntoMemory; }
  const std::vector<std::string>& FieldNames() const { return FFieldNames; }
  bool IsFieldValuesSubquery() const { return FIsFieldValuesSubquery; }
  // The internal query's tokens.
  const TZIXLexer& SelectLexer() const { return *FSelectLexer; }

 private:
  // One row to change: where it is, the stored record its SET values were
  // computed from, what its SET columns become and, where a failed
  // statement cannot be cancelled, what they were.
  struct TRowChange {
    TBookmark Bookmark;
    std::vector<uint8_t> Record;
    std::vector<TZIXVariant> Values;
    std::vector<TZIXVariant> OldValues;
  };

  // column, or table.column qualified by the table's own name.
  void ParseColumnReference();
  void ParseRowSubqueryForm();
  void ParseListForm();
  // Advances; the end of the command raises 30223.
  void RequireNextToken();
  [[noreturn]] void RaiseTokenExpected(int32_t code, const std::string& expected) const;
  // SELECT * FROM the table [WHERE what was written], parsed.
  void BuildInternalQuery(const TToken& tableToken);
  // A token the internal query left, or a clause after the condition.
  void CheckInternalQueryEnds();

  void RunUpdate(TZIXTable& live, TZIXTable& table);
  // One pass over the rows: all fixed first, then all stored.
  void RunTableLoop(TZIXTable& live, TZIXTable& table);
  std::vector<TRowChange> FixRows(TZIXTable& live, TZIXTable& table, const std::vector<TField*>& fields,
                                  bool keepOldValues);
  // The new values of the row the table is on.
  std::vector<TZIXVariant> ComputeValues(TZIXTable& table);
  // The new values of the record, read through the cursor, handed to
  // take in column order (each only for the call). With boundToCursor, the
  // value expressions were bound to the cursor by an earlier call and only
  // move to the record.
  // A template, so that each row's values reach take without a call
  // through a function object.
  template <typename TTake>
  void AppendValues(TZIXCursor& cursor, uint8_t* record, const TTake& take, bool boundToCursor = false);
  // The loop of a table whose rows are changed as records in hand
  // (ChangesRecordsInHand): each row is read once by the walk, then every
  // row's values are computed, then each is edited and posted in place.
  void StoreRecordsInHand(TZIXTable& live, TZIXTable& table, const std::vector<TField*>& fields);
  // Edits the row, sets the values and posts. With computedFrom, a row
  // the edit finds changed since then (another process committed a change
  // of it meanwhile) fails with the record-modified error: the values were
  // computed from the older record and would overwrite that change.
  void StoreRow(TZIXTable& table, const std::vector<TField*>& fields, const TBookmark& bookmark,
                const std::vector<TZIXVariant>& values, const std::vector<uint8_t>* computedFrom);
  // The SET columns of the table, in the written order; a name the table
  // has no column for raises 30197 where it is written.
  std::vector<TField*> FieldsToSet(TZIXTable& table) const;
  // Stores SET value k into its column; an error points at the value
  // written (at the column in the row form).
  void StoreValue(const TZIXVariant& value, TField& field, size_t k) const;
  // The same with the column type worked out once for the statement.
  void StoreValue(const TZIXVariant& value, TField& field, size_t k, TZIXAdvancedFieldType columnType) const;
  // Gives the first count rows their old values again, as far as it can.
  void PutBackOldValues(TZIXTable& table, const std::vector<TField*>& fields, const std::vector<TRowChange>& rows,
                        size_t count);

  std::string FDatabaseFileName;
  std::string FTableName;
  std::u16string FPassword;
  std::string FTablePseudonym;
  std::vector<std::string> FFieldNames;
  // Where each SET column is written.
  std::vector<TZIXPlace> FFieldPlaces;
  // One per SET column in the list form; none in the row form.
  std::vector<std::unique_ptr<TZIXExpression>> FFieldValues;
  // Where each value of the list form is written.
  std::vector<TZIXPlace> FValuePlaces;
  bool FIsFieldValuesSubquery = false;
  std::unique_ptr<TZIXExpression> FFieldValuesSubqueryExpr;
  // The internal query borrows the lexer, so it goes first.
  std::unique_ptr<TZIXLexer> FSelectLexer;
  std::unique_ptr<TZIXSQLSelect> InternalSelecter;
};
