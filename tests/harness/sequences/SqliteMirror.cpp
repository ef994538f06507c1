/*
 * Runs SQL against an in-memory SQLite database and turns the result into a TOutcome that can be
 * compared with ZIX's. Run binds the parameters, steps through all rows, converts each column into
 * a TCell and, for statements that write, reports the number of rows changed. A failure at prepare
 * or at any step yields a failed outcome carrying SQLite's message.
 */
#include "tests/harness/sequences/SqliteMirror.h"

#include <sqlite3.h>

#include <stdexcept>

namespace statement_sequences {

namespace {

void Bind(sqlite3_stmt* statement, int position, const TCell& value) {
  switch (value.Type) {
    case TCell::Null: sqlite3_bind_null(statement, position); break;
    case TCell::Integer: sqlite3_bind_int64(statement, position, value.IntegerValue); break;
    case TCell::Float: sqlite3_bind_double(statement, position, value.FloatValue); break;
    case TCell::Text:
      sqlite3_bind_text(statement, position, value.TextValue.c_str(), int(value.TextValue.size()), SQLITE_TRANSIENT);
      break;
  }
}

// TEXT and any other storage class (BLOB) are read back as text.
TCell ColumnCell(sqlite3_stmt* statement, int column) {
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER: return TCell::OfInteger(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT: return TCell::OfFloat(sqlite3_column_double(statement, column));
    case SQLITE_NULL: return TCell::OfNull();
    default: return TCell::OfText(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
  }
}

}  // namespace

TSqliteMirror::TSqliteMirror() {
  if (sqlite3_open(":memory:", &FDatabase) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
  // Makes LIKE match letter case exactly.
  Run("PRAGMA case_sensitive_like = ON");
}

TSqliteMirror::~TSqliteMirror() { sqlite3_close(FDatabase); }

TOutcome TSqliteMirror::Run(const std::string& sql, const std::vector<TCell>& params) {
  TOutcome outcome;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(FDatabase, sql.c_str(), int(sql.size()), &statement, nullptr) != SQLITE_OK) {
    outcome.Failed = true;
    outcome.Error = sqlite3_errmsg(FDatabase);
    return outcome;
  }
  // By name where the text names them (:p1, :p2, ...), else in order.
  for (size_t i = 0; i < params.size(); ++i) {
    const int named = sqlite3_bind_parameter_index(statement, (":p" + std::to_string(i + 1)).c_str());
    // A parameter the text does not name by :pN is bound at position i + 1.
    Bind(statement, named > 0 ? named : int(i + 1), params[i]);
  }
  // Read-only statements report zero changes, because sqlite3_changes would otherwise return the
  // count from an earlier write.
  const bool changes = !sqlite3_stmt_readonly(statement);
  outcome.ColumnCount = sqlite3_column_count(statement);
  int result;
  while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
    TRow& row = outcome.Rows.emplace_back();
    for (int column = 0; column < outcome.ColumnCount; ++column) row.push_back(ColumnCell(statement, column));
  }
  if (result != SQLITE_DONE) {
    // Rows read before the error are dropped, so a failed outcome never carries partial rows.
    outcome = {};
    outcome.Failed = true;
    outcome.Error = sqlite3_errmsg(FDatabase);
  } else if (changes) {
    outcome.Changes = sqlite3_changes(FDatabase);
  }
  sqlite3_finalize(statement);
  return outcome;
}

}  // namespace statement_sequences
