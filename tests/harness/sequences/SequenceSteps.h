// What the statement-sequence suite hands to an engine and gets back: a
// step (a statement, a run of a prepared statement, or an action of a
// table component), the typed values it carries, and its outcome.
//
// A step holds its text twice, once in ZIX's dialect and once in SQLite's
// (the generator writes both; see SequenceGenerator.h). Both engines run
// it; their outcomes must be the same: both failed, or both ran with the
// same rows changed and the same result rows. Numbers are compared as
// numbers (an integer of one equals the same float of the other), floats
// to a relative 1e-9; rows as multisets, and in order along the result
// columns the step names as its ORDER BY.
//
// Steps and outcomes also travel as text to a second process
// (EncodeStep/DecodeStep, EncodeOutcome/DecodeOutcome).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace statement_sequences {

// One value: NULL, a number or a text.
struct TCell {
  enum TType : uint8_t { Null, Integer, Float, Text } Type = Null;
  int64_t IntegerValue = 0;
  double FloatValue = 0;
  std::string TextValue;

  static TCell OfNull() { return {}; }
  static TCell OfInteger(int64_t value) { return {TCell::Integer, value, 0, {}}; }
  static TCell OfFloat(double value) { return {TCell::Float, 0, value, {}}; }
  static TCell OfText(std::string value) { return {TCell::Text, 0, 0, std::move(value)}; }
  bool IsNumber() const { return Type == Integer || Type == Float; }
  double Number() const { return Type == Integer ? double(IntegerValue) : FloatValue; }
};

using TRow = std::vector<TCell>;

enum class TStepKind : uint8_t {
  // SQL through one of the query components kept for the run: ExecSQL,
  // or Open and read when the step has a result.
  Statement,
  Select,
  // A run of a prepared query component: its text stays, the parameters
  // (:p1, :p2, ...) take Params.
  PreparedSelect,
  PreparedStatement,
  // The prepared query component lets its statement go (SQLite does
  // nothing).
  Unprepare,
  // A table component kept open as the programs keep theirs: opened on
  // the table Target names (in the order of the index Columns names, if
  // any), read again, or closed.
  OpenTable,
  ReadTable,
  CloseTable,
  // Through the open table component: a row appended with Params as the
  // values of Columns; the row whose first column (the key) is Params[0]
  // found and deleted, or its column Columns[0] set to Params[1].
  AppendRow,
  DeleteRow,
  EditRow,
};

struct TStep {
  TStepKind Kind = TStepKind::Statement;
  // Query component, prepared query or table component; for SQL, -1 is
  // a query component made for the step alone.
  int32_t Slot = 0;
  std::string Zix;
  // The same for SQLite; empty when SQLite has nothing to do and ZIX must
  // refuse the step (a dialect rule, such as a table made inside a
  // transaction).
  std::string Sqlite;
  // The table of a table-component step.
  std::string Target;
  std::vector<std::string> Columns;
  std::vector<TCell> Params;
  // Result columns along which the rows must come in order.
  std::vector<int32_t> OrderColumns;
  // Whether the rows changed are compared (not for table statements,
  // where ZIX reports none).
  bool CompareChanges = true;
  // A read of a table component kept open while another process changed
  // its table's structure: ZIX may refuse it with ChangedTableCode where
  // SQLite reads.
  bool MayFindTableChanged = false;
};

// What ZIX answers a kept table component's read of a table another
// process changed since the component opened it.
constexpr int32_t ChangedTableCode = 20346;

struct TOutcome {
  bool Failed = false;
  std::string Error;
  int64_t Changes = 0;
  int32_t ColumnCount = 0;
  std::vector<TRow> Rows;
};

// "" when the two outcomes are the same for step, else what differs.
std::string OutcomeDifference(const TStep& step, const TOutcome& zix, const TOutcome& sqlite);

// A value, a row and an outcome as a person reads them.
std::string CellText(const TCell& cell);
std::string RowText(const TRow& row);
std::string OutcomeText(const TOutcome& outcome, size_t rowLimit = 8);

// The step as a line of a report: kind, slot and ZIX text, with the
// parameters of a run.
std::string StepText(const TStep& step);

std::string EncodeStep(const TStep& step);
TStep DecodeStep(const std::string& text);
std::string EncodeOutcome(const TOutcome& outcome);
TOutcome DecodeOutcome(const std::string& text);

}  // namespace statement_sequences
