/*
 * Compares the outcomes of one step in ZIX and SQLite, turns values, rows, steps and outcomes into
 * report text, and packs steps and outcomes into byte strings for a second process.
 * OutcomeDifference walks a fixed order of checks: refusal, failure, changed rows, column count,
 * row count, multiset of rows, then order. The multiset check sorts both sides by SortKey and
 * compares them row by row with SameRow and SameCell. TWriter and TReader share one layout of raw
 * host-order integers, doubles and length-prefixed texts, so each Decode function must read fields
 * in the order its Encode function wrote them.
 */
#include "tests/harness/sequences/SequenceSteps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace statement_sequences {

namespace {

// Floats of the two engines agree when this close, relatively (the sums
// and averages of each add in their own order).
constexpr double FloatTolerance = 1e-9;

// NULL equals only NULL, and a number never equals a text. Two integers compare exactly; any other
// pair of numbers compares within a relative tolerance that never falls below an absolute 1e-9.
// For example, 1e12 and 1e12+500 are equal (1e-9 * 1e12 = 1000), and so are 0.0 and 1e-10.
bool SameCell(const TCell& a, const TCell& b) {
  if (a.Type == TCell::Null || b.Type == TCell::Null) return a.Type == b.Type;
  if (a.IsNumber() != b.IsNumber()) return false;
  if (!a.IsNumber()) return a.TextValue == b.TextValue;
  if (a.Type == TCell::Integer && b.Type == TCell::Integer) return a.IntegerValue == b.IntegerValue;
  const double x = a.Number();
  const double y = b.Number();
  return std::fabs(x - y) <= FloatTolerance * std::max({1.0, std::fabs(x), std::fabs(y)});
}

bool SameRow(const TRow& a, const TRow& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!SameCell(a[i], b[i])) return false;
  return true;
}

// A text that sorts rows the same way in both engines' results: whole
// numbers exactly, whichever type holds them, other floats rounded well
// inside the tolerance, so that two values the comparison takes as equal
// also sort together.
std::string SortKey(const TRow& row) {
  // Floats below this are whole numbers a 64-bit integer holds exactly.
  constexpr double ExactWhole = 9007199254740992.0;
  // Each cell adds a type digit and its value, ended by '|'. Integer 3 and float 3.0 both give
  // "13|", while 2.5 gives "1+2.500000000e+00|". Numbers share the digit 1 so that an integer and
  // a float of the same value sort together.
  std::string key;
  for (const TCell& cell : row) {
    char number[40];
    switch (cell.Type) {
      case TCell::Null: key += "0|"; break;
      case TCell::Integer: key += "1" + std::to_string(cell.IntegerValue) + "|"; break;
      case TCell::Float:
        if (std::fabs(cell.FloatValue) < ExactWhole && cell.FloatValue == std::floor(cell.FloatValue)) {
          key += "1" + std::to_string(int64_t(cell.FloatValue)) + "|";
        } else {
          std::snprintf(number, sizeof number, "1%+.9e|", cell.FloatValue);
          key += number;
        }
        break;
      case TCell::Text: key += "2" + cell.TextValue + "|"; break;
    }
  }
  return key;
}

// The order of the resulting keys only has to be the same on both sides, not meaningful. Sorting
// is stable, so rows with equal keys keep their order from the result.
std::vector<TRow> SortedRows(std::vector<TRow> rows) {
  std::vector<std::pair<std::string, TRow>> keyed;
  for (TRow& row : rows) keyed.emplace_back(SortKey(row), std::move(row));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TRow> sorted;
  for (auto& [key, row] : keyed) sorted.push_back(std::move(row));
  return sorted;
}

// The rows' values in the columns a step orders by.
std::vector<TRow> OrderKeys(const std::vector<TRow>& rows, const std::vector<int32_t>& columns) {
  // Rows are not reordered. Two results pass the order check when their rows tie on the ORDER BY
  // columns, even if those rows differ in other columns. An index past a row's end is skipped.
  std::vector<TRow> keys;
  for (const TRow& row : rows) {
    TRow& key = keys.emplace_back();
    for (int32_t column : columns)
      if (size_t(column) < row.size()) key.push_back(row[size_t(column)]);
  }
  return keys;
}

// Walks to the longer list's length, so a row present on one side only is reported with "(none)"
// for the other side. Returns "" when every row matches.
std::string FirstDifferentRows(const std::vector<TRow>& zix, const std::vector<TRow>& sqlite) {
  const size_t count = std::max(zix.size(), sqlite.size());
  for (size_t i = 0; i < count; ++i) {
    if (i < zix.size() && i < sqlite.size() && SameRow(zix[i], sqlite[i])) continue;
    return "row " + std::to_string(i) + ": ZIX " + (i < zix.size() ? RowText(zix[i]) : "(none)") + ", SQLite " +
           (i < sqlite.size() ? RowText(sqlite[i]) : "(none)");
  }
  return "";
}

// Appends raw bytes in the host's byte order and type widths, so the reading process must share
// both.
class TWriter {
 public:
  void Number(int64_t value) { Bytes(&value, sizeof value); }
  void Real(double value) { Bytes(&value, sizeof value); }
  void Text(const std::string& text) {
    Number(int64_t(text.size()));
    FText += text;
  }
  // All four fields are written whatever the type, so every cell has the same shape for
  // TReader::Cell.
  void Cell(const TCell& cell) {
    Number(cell.Type);
    Number(cell.IntegerValue);
    Real(cell.FloatValue);
    Text(cell.TextValue);
  }
  void Cells(const std::vector<TCell>& cells) {
    Number(int64_t(cells.size()));
    for (const TCell& cell : cells) Cell(cell);
  }
  std::string Take() { return std::move(FText); }

 private:
  void Bytes(const void* data, size_t size) { FText.append(static_cast<const char*>(data), size); }
  std::string FText;
};

// Holds a reference to the text, which must outlive the reader. Any read past the end throws
// instead of returning partial data.
class TReader {
 public:
  explicit TReader(const std::string& text) : FText(text) {}
  bool AtEnd() const { return FAt >= FText.size(); }
  int64_t Number() {
    int64_t value;
    Bytes(&value, sizeof value);
    return value;
  }
  double Real() {
    double value;
    Bytes(&value, sizeof value);
    return value;
  }
  std::string Text() {
    const size_t size = size_t(Number());
    if (FAt + size > FText.size()) throw std::runtime_error("a message cut short");
    std::string text = FText.substr(FAt, size);
    FAt += size;
    return text;
  }
  TCell Cell() {
    TCell cell;
    // The type arrives as an int64_t and is cast back without a range check.
    cell.Type = TCell::TType(Number());
    cell.IntegerValue = Number();
    cell.FloatValue = Real();
    cell.TextValue = Text();
    return cell;
  }
  std::vector<TCell> Cells() {
    std::vector<TCell> cells{};
    cells.resize(size_t(Number()));
    for (TCell& cell : cells) cell = Cell();
    return cells;
  }

 private:
  void Bytes(void* data, size_t size) {
    if (FAt + size > FText.size()) throw std::runtime_error("a message cut short");
    std::memcpy(data, FText.data() + FAt, size);
    FAt += size;
  }
  const std::string& FText;
  size_t FAt = 0;
};

// Returns "?" for a value outside the enum, such as one decoded from a bad message.
const char* KindName(TStepKind kind) {
  switch (kind) {
    case TStepKind::Statement: return "exec";
    case TStepKind::Select: return "select";
    case TStepKind::PreparedSelect: return "prepared select";
    case TStepKind::PreparedStatement: return "prepared exec";
    case TStepKind::Unprepare: return "unprepare";
    case TStepKind::OpenTable: return "open table";
    case TStepKind::ReadTable: return "read table";
    case TStepKind::CloseTable: return "close table";
    case TStepKind::AppendRow: return "append row";
    case TStepKind::DeleteRow: return "delete row";
    case TStepKind::EditRow: return "edit row";
  }
  return "?";
}

}  // namespace

std::string OutcomeDifference(const TStep& step, const TOutcome& zix, const TOutcome& sqlite) {
  // An empty SQLite text means ZIX must refuse the step. In that case any ZIX failure passes and
  // any ZIX success is a difference.
  if (step.Sqlite.empty()) return zix.Failed ? "" : "ZIX ran a step its dialect refuses";
  // The error must begin with the code followed by a space, so a code that merely appears inside
  // some other message does not match.
  if (step.MayFindTableChanged && zix.Failed && zix.Error.rfind(std::to_string(ChangedTableCode) + " ", 0) == 0)
    return "";
  if (zix.Failed != sqlite.Failed)
    return zix.Failed ? "ZIX failed (" + zix.Error + "), SQLite ran" : "SQLite failed (" + sqlite.Error + "), ZIX ran";
  // When both engines fail, the outcomes match; the error texts are never compared.
  if (zix.Failed) return "";
  if (step.CompareChanges && zix.Changes != sqlite.Changes)
    return "rows changed: ZIX " + std::to_string(zix.Changes) + ", SQLite " + std::to_string(sqlite.Changes);
  if (zix.ColumnCount != sqlite.ColumnCount)
    return "columns: ZIX " + std::to_string(zix.ColumnCount) + ", SQLite " + std::to_string(sqlite.ColumnCount);
  // The counts are reported first. The first differing sorted row is appended as an example.
  if (zix.Rows.size() != sqlite.Rows.size())
    return "rows: ZIX " + std::to_string(zix.Rows.size()) + ", SQLite " + std::to_string(sqlite.Rows.size()) + "; " +
           FirstDifferentRows(SortedRows(zix.Rows), SortedRows(sqlite.Rows));
  if (std::string rows = FirstDifferentRows(SortedRows(zix.Rows), SortedRows(sqlite.Rows)); !rows.empty())
    return rows;
  // The order check runs only once the multisets agree, and it looks only at the ORDER BY columns
  // of the unsorted rows.
  if (!step.OrderColumns.empty()) {
    std::string order =
        FirstDifferentRows(OrderKeys(zix.Rows, step.OrderColumns), OrderKeys(sqlite.Rows, step.OrderColumns));
    if (!order.empty()) return "order, " + order;
  }
  return "";
}

std::string CellText(const TCell& cell) {
  char number[40];
  switch (cell.Type) {
    case TCell::Null: return "NULL";
    case TCell::Integer: return std::to_string(cell.IntegerValue);
    // %.17g keeps enough digits to tell doubles apart. The "f" suffix separates float 3 ("3f")
    // from integer 3 ("3").
    case TCell::Float: std::snprintf(number, sizeof number, "%.17g", cell.FloatValue); return std::string(number) + "f";
    case TCell::Text: return "'" + cell.TextValue + "'";
  }
  return "?";
}

std::string RowText(const TRow& row) {
  std::string text = "(";
  for (size_t i = 0; i < row.size(); ++i) text += (i ? ", " : "") + CellText(row[i]);
  return text + ")";
}

std::string OutcomeText(const TOutcome& outcome, size_t rowLimit) {
  if (outcome.Failed) return "failed: " + outcome.Error;
  std::string text = "changed " + std::to_string(outcome.Changes) + ", " + std::to_string(outcome.Rows.size()) + " rows";
  // rowLimit caps only the rows that are shown; the count still gives the full number of rows.
  for (size_t i = 0; i < outcome.Rows.size() && i < rowLimit; ++i) text += " " + RowText(outcome.Rows[i]);
  return text;
}

std::string StepText(const TStep& step) {
  std::string text = std::string(KindName(step.Kind)) + " #" + std::to_string(step.Slot) + ": ";
  // Table-component steps carry no SQL, so the table name is shown in its place.
  text += step.Zix.empty() ? step.Target : step.Zix;
  if (!step.Columns.empty()) {
    text += " [";
    for (size_t i = 0; i < step.Columns.size(); ++i) text += (i ? ", " : "") + step.Columns[i];
    text += "]";
  }
  if (!step.Params.empty()) text += " with " + RowText(step.Params);
  return text;
}

// The field order here is the wire format and must match DecodeStep field for field.
std::string EncodeStep(const TStep& step) {
  TWriter writer;
  writer.Number(int64_t(step.Kind));
  writer.Number(step.Slot);
  writer.Text(step.Zix);
  writer.Text(step.Sqlite);
  writer.Text(step.Target);
  writer.Number(int64_t(step.Columns.size()));
  for (const std::string& column : step.Columns) writer.Text(column);
  writer.Cells(step.Params);
  writer.Number(step.CompareChanges);
  writer.Number(int64_t(step.OrderColumns.size()));
  for (int32_t column : step.OrderColumns) writer.Number(column);
  writer.Number(step.MayFindTableChanged);
  return writer.Take();
}

TStep DecodeStep(const std::string& text) {
  TReader reader(text);
  TStep step;
  step.Kind = TStepKind(reader.Number());
  step.Slot = int32_t(reader.Number());
  step.Zix = reader.Text();
  step.Sqlite = reader.Text();
  step.Target = reader.Text();
  step.Columns.resize(size_t(reader.Number()));
  for (std::string& column : step.Columns) column = reader.Text();
  step.Params = reader.Cells();
  // Booleans travel as 0 or 1 in a full int64_t.
  step.CompareChanges = reader.Number() != 0;
  step.OrderColumns.resize(size_t(reader.Number()));
  for (int32_t& column : step.OrderColumns) column = int32_t(reader.Number());
  // Logs written before the flag end here.
  step.MayFindTableChanged = !reader.AtEnd() && reader.Number() != 0;
  return step;
}

// Must stay in step with DecodeOutcome. Each row is a cell list with its own length.
std::string EncodeOutcome(const TOutcome& outcome) {
  TWriter writer;
  writer.Number(outcome.Failed);
  writer.Text(outcome.Error);
  writer.Number(outcome.Changes);
  writer.Number(outcome.ColumnCount);
  writer.Number(int64_t(outcome.Rows.size()));
  for (const TRow& row : outcome.Rows) writer.Cells(row);
  return writer.Take();
}

TOutcome DecodeOutcome(const std::string& text) {
  TReader reader(text);
  TOutcome outcome;
  outcome.Failed = reader.Number() != 0;
  outcome.Error = reader.Text();
  outcome.Changes = reader.Number();
  outcome.ColumnCount = int32_t(reader.Number());
  outcome.Rows.resize(size_t(reader.Number()));
  for (TRow& row : outcome.Rows) row = reader.Cells();
  return outcome;
}

}  // namespace statement_sequences
