/*
 * Runs each step of the statement-sequence suite on one ZIX database component and on the query,
 * prepared-query and table components it keeps for the whole run, and returns what the engine did
 * as a TOutcome. Run sends statements and selects through RunStatement, and prepared steps through
 * RunPrepared; both end in RunOn. Every other kind goes to RunTable. Rows come back through
 * ReadRows and FieldCell, and parameters go in through SetParams. An engine exception is caught
 * and becomes a failed outcome through FailureOf. The constructor opens the database before it
 * makes any component, the destructor frees every component before closing it, and IntegrityReport
 * and Reopen work on that same database.
 */
#include "tests/harness/sequences/ZixSide.h"

#include <climits>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/sql/ZIXQuery.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/tables/ZIXTableIntegrity.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/Field.h"
#include "platform/db/Params.h"
#include "platform/os/Text.h"
#include "platform/os/Variant.h"

namespace statement_sequences {

namespace {

// The name the run's database component goes by in its session.
constexpr char DatabaseName[] = "SEQDB";

// NULL is tested first, so a null field never reads as 0 or "". The integer kinds come back as
// 64-bit integers and the float, currency and BCD kinds as floats. Every other type comes back as
// its string form in UTF-8.
TCell FieldCell(const TField& field) {
  if (field.IsNull()) return TCell::OfNull();
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      return TCell::OfInteger(field.AsLargeInt());
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return TCell::OfFloat(field.AsFloat());
    default:
      return TCell::OfText(WideToUtf8(field.AsString()));
  }
}

void ReadRows(TDataSet& dataSet, TOutcome& outcome) {
  // The column count comes from the dataset, not from a row, so an empty result still reports its
  // columns.
  outcome.ColumnCount = dataSet.FieldCount();
  for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
    TRow& row = outcome.Rows.emplace_back();
    for (int32_t column = 0; column < outcome.ColumnCount; ++column) row.push_back(FieldCell(*dataSet.Fields(column)));
  }
}

// A NULL parameter is typed as a text when its cell's Text says "text",
// else as an integer: both forms reach the engine from programs.
void SetParam(TParam& param, const TCell& value) {
  switch (value.Type) {
    case TCell::Null:
      param.Clear();
      // Clear leaves no type, so one is set: only a TextValue of "text" gives ftString.
      param.SetDataType(value.TextValue == "text" ? ftString : ftInteger);
      break;
    case TCell::Integer:
      // A value inside the 32-bit range binds as an integer, and any other as a large int. For
      // example, 3000000000 is above 2147483647, so it goes through SetAsLargeInt.
      if (value.IntegerValue >= INT32_MIN && value.IntegerValue <= INT32_MAX) {
        param.SetAsInteger(int32_t(value.IntegerValue));
      } else {
        param.SetAsLargeInt(value.IntegerValue);
      }
      break;
    case TCell::Float: param.SetAsFloat(value.FloatValue); break;
    case TCell::Text: param.SetAsString(Utf8ToWide(value.TextValue)); break;
  }
}

void SetParams(TZIXQuery& query, const std::vector<TCell>& params) {
  // Parameters are bound by position: params[0] binds :p1, params[1] binds :p2.
  for (size_t i = 0; i < params.size(); ++i) SetParam(query.ParamByName(u"p" + Utf8ToWide(std::to_string(i + 1))), params[i]);
}

void SetFieldValue(TField& field, const TCell& value) {
  switch (value.Type) {
    case TCell::Null: field.Clear(); break;
    // Unlike SetParam, a field always takes an integer as a large int, and NULL only clears it.
    case TCell::Integer: field.SetAsLargeInt(value.IntegerValue); break;
    case TCell::Float: field.SetAsFloat(value.FloatValue); break;
    case TCell::Text: field.SetAsString(Utf8ToWide(value.TextValue)); break;
  }
}

Variant CellVariant(const TCell& value) {
  switch (value.Type) {
    case TCell::Integer: return Variant(value.IntegerValue);
    case TCell::Float: return Variant(value.FloatValue);
    case TCell::Text: return Variant(Utf8ToWide(value.TextValue));
    case TCell::Null: break;
  }
  // A NULL cell, or any type not handled above, becomes a null Variant for Locate.
  return Variant::Null();
}

TOutcome FailureOf(const std::exception& error) {
  TOutcome outcome;
  outcome.Failed = true;
  // The error text starts with the engine's numeric code, so code and message are compared
  // together. EZIXException is tried before EZIXEngineError, and any other exception gives only
  // what().
  if (const auto* zix = dynamic_cast<const EZIXException*>(&error)) {
    outcome.Error = std::to_string(zix->NativeError) + " " + zix->Message();
  } else if (const auto* engine = dynamic_cast<const EZIXEngineError*>(&error)) {
    outcome.Error = std::to_string(engine->ErrorCode()) + " " + engine->ErrorMessage();
  } else {
    outcome.Error = error.what();
  }
  return outcome;
}

// Closes a dataset after a failure; a second failure there adds nothing
// to the first.
void CloseQuietly(TDataSet& dataSet) {
  try {
    if (dataSet.State() == dsInsert || dataSet.State() == dsEdit) dataSet.Cancel();
    dataSet.Close();
  } catch (const std::exception&) {
  }
}

}  // namespace

// The engine is started and the database opened before any component exists. Every query and table
// is bound by the shared DatabaseName.
TZixSide::TZixSide(const std::string& file, bool multiUser, bool create, TComponentCounts counts) {
  ZIXEngineStartup();
  FDatabase = std::make_unique<TZIXDatabase>();
  FDatabase->SetDatabaseName(DatabaseName);
  FDatabase->SetSessionName("Default");
  FDatabase->SetExclusive(false);
  FDatabase->SetMultiUser(multiUser);
  FDatabase->SetDatabaseFileName(file);
  if (create) FDatabase->CreateDatabase();
  FDatabase->Open();
  for (int32_t i = 0; i < counts.Queries; ++i) FQueries.push_back(std::make_unique<TZIXQuery>());
  for (int32_t i = 0; i < counts.Prepared; ++i) FPrepared.push_back(std::make_unique<TZIXQuery>());
  for (auto* list : {&FQueries, &FPrepared})
    for (auto& query : *list) query->SetDatabaseName(DatabaseName);
  for (int32_t i = 0; i < counts.Tables; ++i) {
    FTables.push_back(std::make_unique<TZIXTable>());
    FTables.back()->SetDatabaseName(DatabaseName);
  }
}

TZixSide::~TZixSide() {
  // The datasets go before the database they run on.
  FQueries.clear();
  FPrepared.clear();
  FTables.clear();
  FDatabase->Close();
}

TOutcome TZixSide::Run(const TStep& step) {
  switch (step.Kind) {
    case TStepKind::Statement:
    case TStepKind::Select: {
      const bool withResult = step.Kind == TStepKind::Select;
      // A slot of 0 or more reuses a kept query, so whatever that query holds from earlier steps
      // is exercised. A negative slot runs on a fresh query that is gone when the case ends.
      if (step.Slot >= 0) return RunStatement(*FQueries.at(size_t(step.Slot)), step, withResult);
      TZIXQuery fresh;
      fresh.SetDatabaseName(DatabaseName);
      return RunStatement(fresh, step, withResult);
    }
    case TStepKind::PreparedSelect: return RunPrepared(step, true);
    case TStepKind::PreparedStatement: return RunPrepared(step, false);
    case TStepKind::Unprepare: {
      TZIXQuery& query = *FPrepared.at(size_t(step.Slot));
      try {
        query.Close();
        query.UnPrepare();
      } catch (const std::exception& error) {
        return FailureOf(error);
      }
      // A successful unprepare returns an empty outcome with no rows and no changes.
      return {};
    }
    default: return RunTable(step);
  }
}

TOutcome TZixSide::RunStatement(TZIXQuery& query, const TStep& step, bool withResult) {
  return RunOn(query, withResult, [&] { query.SetSQL(Utf8ToWide(step.Zix)); });
}

TOutcome TZixSide::RunPrepared(const TStep& step, bool withResult) {
  TZIXQuery& query = *FPrepared.at(size_t(step.Slot));
  return RunOn(query, withResult, [&] {
    const std::u16string text = Utf8ToWide(step.Zix);
    // The text is set again only when it differs, and Prepare runs only when the query is
    // unprepared, so repeating a step reuses the query's earlier preparation. Parameters are bound
    // on every run.
    if (query.SQL() != text) query.SetSQL(text);
    if (!query.Prepared()) query.Prepare();
    SetParams(query, step.Params);
  });
}

TOutcome TZixSide::RunOn(TZIXQuery& query, bool withResult, const std::function<void()>& ready) {
  TOutcome outcome;
  try {
    // The query is closed before its text or parameters change. A select is closed again after its
    // rows are read, while a statement reports RowsAffected as its changes.
    query.Close();
    ready();
    if (withResult) {
      query.Open();
      ReadRows(query, outcome);
      query.Close();
    } else {
      query.ExecSQL();
      outcome.Changes = query.RowsAffected();
    }
  } catch (const std::exception& error) {
    // The query is left closed for the next step, and any error from closing it is dropped in
    // favour of the first.
    CloseQuietly(query);
    return FailureOf(error);
  }
  return outcome;
}

TOutcome TZixSide::RunTable(const TStep& step) {
  TZIXTable& table = *FTables.at(size_t(step.Slot));
  TOutcome outcome;
  try {
    switch (step.Kind) {
      case TStepKind::OpenTable:
        // Opening closes the table first, then indexes it by the first listed column, or by none
        // when no column is listed. It then falls through to read rows as ReadTable does, but
        // without a refresh. RecordCount becomes Changes.
        table.Close();
        table.SetTableName(step.Target);
        table.SetIndexName(step.Columns.empty() ? "" : step.Columns[0]);
        table.Open();
        [[fallthrough]];
      case TStepKind::ReadTable:
        if (step.Kind == TStepKind::ReadTable) table.Refresh();
        ReadRows(table, outcome);
        outcome.Changes = table.RecordCount();
        break;
      case TStepKind::CloseTable: table.Close(); break;
      case TStepKind::AppendRow:
        // Columns[i] takes Params[i]. Too few params throws out_of_range, which the catch below
        // reports as a failure.
        table.Append();
        for (size_t i = 0; i < step.Columns.size(); ++i)
          SetFieldValue(*table.FieldByName(Utf8ToWide(step.Columns[i])), step.Params.at(i));
        table.Post();
        outcome.Changes = 1;
        break;
      case TStepKind::DeleteRow:
      case TStepKind::EditRow:
        // No matching row is not a failure: the step ends with 0 changes. DeleteRow and EditRow
        // both locate by Columns[0] equal to Params[0], and EditRow sets Columns[1] to Params[1].
        if (!table.Locate(Utf8ToWide(step.Columns.at(0)), CellVariant(step.Params.at(0)), 0)) break;
        if (step.Kind == TStepKind::DeleteRow) {
          table.Delete();
        } else {
          table.Edit();
          SetFieldValue(*table.FieldByName(Utf8ToWide(step.Columns.at(1))), step.Params.at(1));
          table.Post();
        }
        outcome.Changes = 1;
        break;
      default: break;
    }
  } catch (const std::exception& error) {
    try {
      // A pending insert or edit is cancelled so later steps find the table browsing. Unlike
      // RunOn, the table stays open.
      if (table.State() == dsInsert || table.State() == dsEdit) table.Cancel();
    } catch (const std::exception&) {
    }
    return FailureOf(error);
  }
  return outcome;
}

std::string TZixSide::IntegrityReport() {
  auto* session = dynamic_cast<TZIXLocalSession*>(FDatabase->Handle());
  // Only a session backed by disk data can be checked. Any other store returns a message, which
  // the caller treats like a failed check.
  auto* data = session == nullptr ? nullptr : dynamic_cast<TZIXDiskDatabaseData*>(session->DatabaseData());
  if (data == nullptr) return "the database is not a file";
  TZIXIntegrityReport report = CheckDatabaseIntegrity(*data, session->FSessionID);
  return report.IsClean() ? "" : report.Text();
}

void TZixSide::Reopen() {
  std::vector<bool> open;
  // Which tables were active is noted before closing, so only those open again. Queries are closed
  // and stay closed.
  for (auto& table : FTables) {
    open.push_back(table->Active());
    table->Close();
  }
  for (auto* list : {&FQueries, &FPrepared})
    for (auto& query : *list) query->Close();
  FDatabase->Close();
  FDatabase->Open();
  for (size_t i = 0; i < FTables.size(); ++i) {
    if (!open[i]) continue;
    try {
      FTables[i]->Open();
    } catch (const EZIXException&) {
      // A guarded reader's component kept open while the other process
      // dropped its table or the index it reads by opens no more, as a
      // program's would not; it stays closed.
      if (!FDatabase->ReadOnly()) throw;
    }
  }
}

}  // namespace statement_sequences
