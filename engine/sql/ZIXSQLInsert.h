// The INSERT statement: rows written into one table.
//
//   INSERT INTO [MEMORY] [database "."] table [PASSWORD password]
//     ["(" column {"," column} ")"]
//     ( VALUES "(" value {"," value} ")" {"," "(" value {"," value} ")"}
//     | SELECT ... | "(" SELECT ... ")" )
//
// The VALUES form stores one record per parenthesised row; the SELECT form
// runs its query, copies the result into a private temporary table (so a
// query over the target itself sees the table as it was) and copies that
// table record by record into the target. With a column list the values go
// to the named columns, without one to the table's columns in order.
//
// A prepared text's INSERT ... VALUES writes through the table component
// its processor keeps open from run to run (TZIXSQLProcessor::KeptTable).
//
// A statement is all or nothing. Every row's number of values is checked
// before any row is stored; outside a transaction the target is locked and
// the rows go in as one batch, which a failure discards; inside a
// transaction, and in an in-memory table (which has no batch to discard),
// the rows the statement had stored are deleted again before its error
// passes on, so the transaction is left as it was before the statement. A
// value that cannot be stored (its conversion, its range, a required
// column, a unique key) ends the statement with that error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/ZIXSQLCommand.h"

class TZIXExprNodeConst;
class TZIXExpression;
class TZIXSQLUnion;
class TZIXTable;

// Parse errors, each naming the offending token (or, at the end of the
// command, the position of the last token read).
constexpr int32_t ZIXErrInsertBlank = 30204;              // "Blank SQL command"
constexpr int32_t ZIXErrInsertEndAfterInsert = 30205;     // "Unexpected end of SQL command ..."
constexpr int32_t ZIXErrInsertIntoExpected = 30206;       // "Token '%s' expected, ..." (INTO)
constexpr int32_t ZIXErrInsertTableExpected = 30207;      // "Table name expected, ..."
constexpr int32_t ZIXErrInsertTableAfterMemory = 30208;
constexpr int32_t ZIXErrInsertEndAfterTable = 30209;
constexpr int32_t ZIXErrInsertTableAfterDot = 30493;
constexpr int32_t ZIXErrInsertPasswordExpected = 30210;   // "Quoted password expected ..."
constexpr int32_t ZIXErrInsertEndAfterPassword = 30211;
constexpr int32_t ZIXErrInsertQueryParenthesis = 20256;   // "Missing symbol ')' ..."
constexpr int32_t ZIXErrInsertFieldNameExpected = 2156;   // "Field name expected, ..."
constexpr int32_t ZIXErrInsertColumnListSymbol = 30212;   // "')' or ',' symbol expected, ..."
constexpr int32_t ZIXErrInsertEndAfterColumns = 30213;    // "Unexpected end of SQL command ..."
constexpr int32_t ZIXErrInsertValuesParenthesis = 30214;  // "'(' symbol expected, ..."
constexpr int32_t ZIXErrInsertEndInValues = 30203;        // "Unexpected end of SQL command ..."
constexpr int32_t ZIXErrInsertValueUnparsable = 30357;    // "Error parsing parameter '%s' ..."
// "Number of field names does not equal the number of field values: %d <>
// %d. Found at line %d, column %d": a row or a query whose number of values
// does not match the column list, or exceeds the table's columns.
constexpr int32_t ZIXErrInsertValueCount = 20259;
// "INSERT subselect cannot contain INTO clause. Found at line %d, column
// %d": the query of the SELECT form names a table of its own to fill.
constexpr int32_t ZIXErrInsertQueryInto = 30500;
// Run-time errors.
constexpr int32_t ZIXErrInsertParameterUndefined = 30356; // "Parameter Value undefined (FieldName='%s', Type='%s')"
constexpr int32_t ZIXErrInsertTableLocked = 20224;        // "Table is locked"
// "Error importing table. Cannot copy data due to error: %s": the query's
// result could not be copied whole into the statement's temporary table.
constexpr int32_t ZIXErrInsertQueryCopy = 30496;

class TZIXSQLInsert : public TZIXSQLCommand {
 public:
  // One parenthesised row of the VALUES form and where it was written.
  struct TValuesRow {
    std::vector<std::unique_ptr<TZIXExpression>> Values;
    // Per value: it is a parameter that was given no value.
    std::vector<bool> Undefined;
    // Per value: where it is written.
    std::vector<TZIXPlace> Places;
    int32_t LineNum = 0;
    int32_t ColumnNum = 0;
  };

  TZIXSQLInsert(TZIXLexer* lexer, TZIXQuery* query);
  ~TZIXSQLInsert() override;

  void Parse() override;
  void ExecSQL(TZIXQuery* query, bool isRoot, bool requestLive, bool& readOnly, TZIXAO* parentQueryAO,
               TZIXCursor* parentCursor) override;

  // The target; DatabaseFileName is the name written before a dot, empty
  // for the query's own database.
  std::string TableName;
  std::string DatabaseFileName;
  std::u16string Password;
  // The column list in written order; empty when none was written.
  std::vector<std::string> FieldNames;
  // Where the target's name and each listed column are written.
  TZIXPlace TablePlace;
  std::vector<TZIXPlace> FieldPlaces;
  // The rows of the VALUES form.
  std::vector<TValuesRow> FieldValues;
  // The query of the SELECT form; none for VALUES.
  std::unique_ptr<TZIXSQLUnion> InternalSelecter;
  bool InMemory() const { return IntoMemory; }
  // For a run again with new parameter values without parsing: the
  // constants of the one row of the VALUES form that parameters gave.
  // false where the statement is of another form (several rows, a query,
  // another database, a memory table, a password) or a value is more than
  // one constant, which a new value would not reach. Every run reads the
  // table's columns, defaults and keys anew, and leaves nothing behind
  // that a next run would see.
  bool ParamConstantsForRerun(std::vector<TZIXExprNodeConst*>& constants) const;

 private:
  // Parse steps, each from the current token.
  void ParseTarget();
  void ParseColumnListOrQuery();
  void ParseQuery();
  void ParseValuesList();
  // After a source: nothing but the end of the command, or the ')' of a
  // parenthesised query.
  void ParseAfterSource();
  // Advances; the end of the command raises endCode at the last token.
  void RequireNextToken(int32_t endCode);
  // 20259 with the two counts and a position.
  [[noreturn]] void RaiseValueCount(int32_t names, int32_t values, int32_t line, int32_t column) const;

  // Execution steps.
  void InsertInto(TZIXQuery* query, bool isRoot, bool& readOnly);
  // The VALUES form into the query's own database through the table the
  // processor keeps open between runs; false where it keeps none.
  bool InsertValuesIntoKeptTable(TZIXQuery* query, bool isRoot);
  void CheckRowsFitTable(TZIXTable& table) const;
  // Every listed column is the table's (30197 where one is written that
  // is not), and no value of VALUES reads a column (30197 at the first
  // such reference: no row is read); the listed columns' fields.
  std::vector<TField*> CheckNamesFitTable(TZIXTable& table) const;
  // The VALUES' check alone: whether a value reads a column is a matter
  // of the parsed text, so once passed it stays passed.
  void CheckValuesReadNoColumn() const;
  // The listed columns' fields in the table, in written order (30197 at
  // the first one the table lacks). A kept statement runs again and again
  // on one table: each name is first looked for where it was found last.
  void FindListedFields(TZIXTable& table, std::vector<TField*>& fields) const;
  // The field of value j of a row: the listed column, else the j-th.
  static TField& TargetField(TZIXTable& table, const std::vector<TField*>& listed, size_t j);
  void InsertValues(TZIXTable& table);
  void InsertValuesRow(TZIXTable& table, const std::vector<TField*>& listed, const TValuesRow& row);
  void InsertSelect(TZIXQuery* query, bool isRoot, bool& readOnly, TZIXTable& table);
  void CopyTemporaryRows(TZIXTable& source, TZIXTable& table, const std::vector<TField*>& listed);
  // Runs insertRows as one whole: under the target's table locks and in a
  // batch outside a transaction, and with the inserted rows taken out again
  // wherever a failure would otherwise leave them.
  // What the runs of one parse learned: the listed names as wide text,
  // where each was found last, and that the values read no column.
  mutable std::vector<std::u16string> FWideFieldNames;
  mutable std::vector<int32_t> FListedFieldIndexes;
  mutable bool FValuesReadNoColumn = false;
  template <typename TWork>
  void RunAtomically(TZIXTable& table, TWork insertRows);
  template <typename TWork>
  void RunInLockedBatch(TZIXTable& table, TWork insertRows);
  // Posts the record being inserted, counts it and remembers it for the
  // undoing of a failed statement.
  void PostInsertedRecord(TZIXTable& table);
  // Deletes the rows this run posted; what cannot be deleted stays, and
  // the statement's own error is the one reported.
  void RemoveInsertedRows(TZIXTable& table);

  // Where the query of the SELECT form begins, for its count error.
  int32_t FQueryLine = 0;
  int32_t FQueryColumn = 0;
  // The record of each row this run posted, while rows may have to be
  // taken out again.
  std::vector<std::vector<uint8_t>> FInsertedRows;
  bool FKeepInsertedRows = false;
};
