// Batch moves: the records of a source dataset appended to, updated in,
// deleted from or synchronised with this table.
//
// Records are matched on an index of this table: the one named by the
// caller, the current one, the first primary index, or one made on every
// field both datasets share and deleted again afterwards. A record that
// fails to move does not stop the move; once both datasets are back as
// they were (index, master source, controls, positions), the failures are
// reported together as one error naming how many records failed and what
// the first one's error was.
#include "engine/dataset/ZIXTable.h"

#include <cmath>

#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Text.h"
#include "platform/os/TryFinally.h"

namespace {

// Splits a list of names separated by semicolons or commas, trimming the spaces around each name
// and dropping empty entries. The ';' appended to the input flushes the last name. For example, "
// A; B ,,C" gives A, B and C.
std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> list;
  std::string name;
  for (char c : names + ";") {
    if (c == ';' || c == ',') {
      size_t first = name.find_first_not_of(' ');
      // The length runs from the first to the last non-space character, so " B " gives first 1,
      // last 2, length 2, which is "B".
      if (first != std::string::npos) list.push_back(name.substr(first, name.find_last_not_of(' ') - first + 1));
      name.clear();
    } else {
      name += c;
    }
  }
  return list;
}

// True when any entry matches the name under SameName's comparison.
bool ListsName(const std::vector<std::string>& list, const std::string& name) {
  for (const std::string& entry : list)
    if (SameName(entry, name)) return true;
  return false;
}

// A synchronisation visits the destination as the move left it, which
// may hold more records than the total counted before: the percentage
// stops at 100.
int32_t PercentOf(int64_t done, int64_t total) {
  // An empty or zero total also reports 100. Otherwise, done 1 of total 3 gives lround(33.3),
  // which is 33.
  if (total <= 0 || done >= total) return 100;
  return int32_t(std::lround(double(done) * 100.0 / double(total)));
}

}  // namespace

// ---------------------------------------------------------------------------
// What a move changes and gives back

// Both datasets as the move found them, given back whatever happens.
struct TZIXTable::TBatchMoveSaved {
  // Bookmarks stay empty for a dataset that was closed, and RestoreAfterBatchMove skips empty
  // ones.
  TBookmark SourcePosition;
  TBookmark DestinationPosition;
  std::string IndexFieldNames;
  std::string IndexName;
  TDataSource* MasterSource = nullptr;
  std::string SourceIndexFieldNames;
  std::string SourceIndexName;
  // Indexes FindOrCreateIndex made on this table for matching. Each one is deleted again on
  // restore.
  std::vector<std::string> CreatedIndexes;
  // An index made on the source table for the synchronising pass, deleted on restore.
  std::string CreatedSourceIndex;
  // Count of records MoveOneRecord could not move, and the message of the first one. BatchMove
  // reports both once everything is restored.
  int32_t FailedRecords = 0;
  std::string FirstError;
};

// Must run before anything else changes either dataset. It disables controls on both datasets and
// takes bookmarks only of open ones. It records the index and the master source, then detaches the
// master source and clears any index field names for the duration of the move.
void TZIXTable::SaveForBatchMove(TZIXDataSet& source, TBatchMoveSaved& saved) {
  DisableControls();
  source.DisableControls();
  if (source.Active()) saved.SourcePosition = source.GetBookmark();
  if (Active()) saved.DestinationPosition = GetBookmark();
  saved.IndexFieldNames = IndexFieldNames();
  saved.IndexName = IndexName();
  saved.MasterSource = MasterSource();
  SetMasterSource(nullptr);
  if (!saved.IndexFieldNames.empty()) SetIndexFieldNames(std::string());
}

// Index field names win over the index name, as SaveForBatchMove recorded whichever was set.
// Created indexes are deleted only after the saved index is current again. Controls are re-enabled
// in the finally part, so a failing restore step still leaves them enabled.
void TZIXTable::RestoreAfterBatchMove(TZIXDataSet& source, TBatchMoveSaved& saved) {
  TryFinally(
      [&] {
        if (!saved.IndexFieldNames.empty())
          SetIndexFieldNames(saved.IndexFieldNames);
        else
          SetIndexName(saved.IndexName);
        SetMasterSource(saved.MasterSource);
        for (const std::string& name : saved.CreatedIndexes) DeleteIndex(name);
        saved.CreatedIndexes.clear();
        if (!saved.CreatedSourceIndex.empty()) {
          if (auto* sourceTable = dynamic_cast<TZIXTable*>(&source))
            sourceTable->DeleteIndex(saved.CreatedSourceIndex);
          saved.CreatedSourceIndex.clear();
        }
      },
      [&] {
        // Controls that stayed disabled would never show the tables again.
        EnableControls();
        source.EnableControls();
      });
  // A saved record may have been deleted by the move, so each jump is guarded by BookmarkValid.
  if (!saved.SourcePosition.empty() && source.Active() && source.BookmarkValid(saved.SourcePosition))
    source.GotoBookmark(saved.SourcePosition);
  if (!saved.DestinationPosition.empty() && Active() && BookmarkValid(saved.DestinationPosition))
    GotoBookmark(saved.DestinationPosition);
}

// ---------------------------------------------------------------------------
// The destination and its matching index

void TZIXTable::PrepareBatchMoveDestination(TZIXDataSet& source, TZIXBatchMoveType moveType) {
  // For a copy, or when the table does not exist yet, the table takes the source's field and index
  // definitions and is created. Otherwise the existing table is only opened, with its structure
  // unchanged.
  if (moveType == bmtCopy || !Exists()) {
    Close();
    // Fetches the source's current field definitions before they are assigned.
    source.FieldDefs().Update();
    FieldDefs().Assign(&source.FieldDefs());
    IndexDefs().Assign(&source.IndexDefs());
    TakeRestructureCopies();
    AdvFieldDefsAsRead().Clear();
    AdvIndexDefsAsRead().Clear();
    // A copy replaces the table through the create, which keeps the old
    // one until the new one stands.
    CreateTable(true);
  }
  Open();
}

// The matching index is chosen in order: the caller's name, the index already applied, the first
// index flagged ixPrimary, then an ascending, "CASE" index over every field the source shares with
// this table. The shared fields are taken in the source's field order. Only an index
// FindOrCreateIndex reports as created is queued for deletion.
void TZIXTable::SelectMatchingIndex(TZIXDataSet& source, const std::string& indexName, TBatchMoveSaved& saved) {
  if (!indexName.empty()) {
    SetIndexName(indexName);
    return;
  }
  if (IsIndexApplied()) return;
  UpdateIndexDefs();
  for (int32_t i = 0; i < IndexDefs().Count(); ++i)
    if (IndexDefs()[i].Options() & ixPrimary) {
      SetIndexName(WideToAnsi(IndexDefs()[i].Name()));
      return;
    }
  std::vector<std::string> fields;
  for (int32_t i = 0; i < source.FieldCount(); ++i) {
    const std::u16string& name = source.Fields(i)->FieldName();
    if (FindField(name) != nullptr) fields.push_back(WideToAnsi(name));
  }
  bool created = false;
  std::string name = FindOrCreateIndex(fields, std::vector<std::string>(fields.size(), "ASC"),
                                       std::vector<std::string>(fields.size(), "CASE"), created);
  if (created) saved.CreatedIndexes.push_back(name);
  FIndexDefsUpdated = false;
  SetIndexName(name);
}

// Builds a key from the source's current record for each field of the current index. Index fields
// the source lacks are left as SetKey leaves them. GotoKey both reports a match and moves onto it,
// so the caller edits or deletes the matched record.
bool TZIXTable::FindBatchMoveRecord(TZIXDataSet& source) {
  SetKey();
  for (int32_t i = 0; i < IndexFieldCount(); ++i) {
    TField* keyField = IndexFields(i);
    TField* sourceField = source.FindField(keyField->FieldName());
    if (sourceField != nullptr) AssignField(sourceField, keyField);
  }
  return GotoKey();
}

// Copies by field name; source fields this table lacks are ignored.
void TZIXTable::CopyBatchMoveFields(TZIXDataSet& source) {
  for (int32_t i = 0; i < source.FieldCount(); ++i) {
    TField* sourceField = source.Fields(i);
    TField* destinationField = FindField(sourceField->FieldName());
    if (destinationField != nullptr) AssignField(sourceField, destinationField);
  }
}

// ---------------------------------------------------------------------------
// Moving the records

void TZIXTable::MoveOneRecord(TZIXDataSet& source, TZIXBatchMoveType moveType, TBatchMoveSaved& saved) {
  try {
    // A copy never looks for a match, so every source record is appended.
    bool found = moveType != bmtCopy && FindBatchMoveRecord(source);
    if (found) {
      switch (moveType) {
        case bmtAppendUpdate:
        case bmtUpdate:
        case bmtSynchronize:
          Edit();
          CopyBatchMoveFields(source);
          Post();
          break;
        case bmtDelete:
          Delete();
          break;
        // Any other move type leaves a matched record unchanged.
        default:
          break;
      }
    } else if (moveType != bmtDelete && moveType != bmtUpdate) {
      Append();
      CopyBatchMoveFields(source);
      Post();
    }
  } catch (const std::exception& error) {
    try {
      // Discards a pending Edit or Append so the next record starts from browse state.
      Cancel();
    } catch (const std::exception&) {
      // The record's own error is the one reported.
    }
    // The post-increment is 0 only on the first failure, so FirstError keeps that record's
    // message.
    if (saved.FailedRecords++ == 0) saved.FirstError = error.what();
  }
}

// Returns false when a progress handler clears goOn. The record reported at that moment is not
// moved, and BatchMove then skips the deletion pass.
bool TZIXTable::MoveBatchRecords(TZIXDataSet& source, TZIXBatchMoveType moveType, int64_t total,
                                 TBatchMoveSaved& saved) {
  // Counting from 1 makes the first record report its own share. With total 4 the reports are 25,
  // 50, 75 and 100.
  int64_t counter = 1;
  for (source.First(); !source.Eof(); source.Next(), ++counter) {
    bool goOn = true;
    InternalOnBatchMoveProgress(source, PercentOf(counter, total), goOn);
    if (!goOn) return false;
    MoveOneRecord(source, moveType, saved);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Synchronising: what the source lacks goes

bool TZIXTable::SourceHasDestinationRecord(TZIXDataSet& source, const std::vector<std::string>& keyFields) {
  // An engine table source is searched with a key on its current index, which
  // DeleteRecordsMissingFromSource set to match this table's. Any other dataset is searched with
  // Locate, using the names joined by ';' and a single value or a variant array of values. Both
  // take their values from this table's current record.
  auto* sourceTable = dynamic_cast<TZIXTable*>(&source);
  if (sourceTable != nullptr) {
    sourceTable->SetKey();
    for (const std::string& name : keyFields)
      AssignField(FieldByName(AnsiToWide(name)), sourceTable->FieldByName(AnsiToWide(name)));
    return sourceTable->GotoKey();
  }
  std::u16string names;
  std::vector<Variant> values;
  for (const std::string& name : keyFields) {
    if (!names.empty()) names += u";";
    names += AnsiToWide(name);
    values.push_back(FieldByName(AnsiToWide(name))->Value());
  }
  Variant key = values.size() == 1 ? values.front() : Variant::Array(values);
  return source.Locate(names, key, 0);
}

void TZIXTable::DeleteRecordsMissingFromSource(TZIXDataSet& source, int64_t counter, int64_t total,
                                               TBatchMoveSaved& saved) {
  // Works only when the destination's current index has an advanced definition; otherwise nothing
  // is deleted.
  const TZIXAdvIndexDef* index = AdvIndexDefsAsRead().Find(Handle()->FIndexName);
  if (index == nullptr) return;
  std::vector<std::string> keyFields = SplitFieldNames(index->FFields);
  std::vector<std::string> descFields = SplitFieldNames(index->FDescFields);
  std::vector<std::string> caseInsFields = SplitFieldNames(index->FCaseInsFields);
  auto* sourceTable = dynamic_cast<TZIXTable*>(&source);
  // The source table gets an index with the same fields, directions and case rules, so its key
  // search compares the way this table's index does. Its own index is recorded first for
  // RestoreSourceIndex.
  if (sourceTable != nullptr) {
    std::vector<std::string> directions;
    std::vector<std::string> cases;
    for (const std::string& name : keyFields) {
      directions.push_back(ListsName(descFields, name) ? "DESC" : "ASC");
      cases.push_back(ListsName(caseInsFields, name) ? "NO_CASE" : "CASE");
    }
    saved.SourceIndexFieldNames = sourceTable->IndexFieldNames();
    saved.SourceIndexName = sourceTable->IndexName();
    bool created = false;
    std::string name = sourceTable->FindOrCreateIndex(keyFields, directions, cases, created);
    if (created) saved.CreatedSourceIndex = name;
    sourceTable->FIndexDefsUpdated = false;
    sourceTable->SetIndexName(name);
  }
  try {
    First();
    while (!Eof()) {
      bool goOn = true;
      // The counter continues from the moving pass. With 3 source records and 5 destination
      // records, total is 8, and this pass starts at 4, that is 50%.
      InternalOnBatchMoveProgress(source, PercentOf(counter++, total), goOn);
      if (!goOn) break;
      // Delete leaves the cursor on the following record, so only a kept record calls Next.
      if (SourceHasDestinationRecord(source, keyFields))
        Next();
      else
        Delete();
    }
  } catch (...) {
    // The source's index is put back on both paths. The created index itself is deleted later, in
    // RestoreAfterBatchMove, once it is no longer current.
    RestoreSourceIndex(source, saved);
    throw;
  }
  RestoreSourceIndex(source, saved);
}

// As in RestoreAfterBatchMove, saved index field names win over the saved index name.
void TZIXTable::RestoreSourceIndex(TZIXDataSet& source, const TBatchMoveSaved& saved) {
  auto* sourceTable = dynamic_cast<TZIXTable*>(&source);
  if (sourceTable == nullptr) return;
  if (!saved.SourceIndexFieldNames.empty())
    sourceTable->SetIndexFieldNames(saved.SourceIndexFieldNames);
  else
    sourceTable->SetIndexName(saved.SourceIndexName);
}

// ---------------------------------------------------------------------------

void TZIXTable::BatchMove(TZIXDataSet& source, TZIXBatchMoveType moveType,
                          const std::string& dstTableIndexNameToIdentifyEqualRecords) {
  // The order is: save state, open the source, prepare the destination, choose the matching index,
  // count, then move. A copy needs no index because it never matches.
  TBatchMoveSaved saved;
  SaveForBatchMove(source, saved);
  bool eventsStarted = false;
  try {
    source.Open();
    PrepareBatchMoveDestination(source, moveType);
    source.First();
    if (moveType != bmtCopy) SelectMatchingIndex(source, dstTableIndexNameToIdentifyEqualRecords, saved);
    int64_t total = source.RecordCount();
    // A synchronisation also walks the destination in its deletion pass, so its records join the
    // total.
    if (moveType == bmtSynchronize) total += RecordCount();
    InternalBeforeBatchMove(source);
    eventsStarted = true;
    bool finished = MoveBatchRecords(source, moveType, total, saved);
    if (finished && moveType == bmtSynchronize)
      DeleteRecordsMissingFromSource(source, source.RecordCount() + 1, total, saved);
  } catch (...) {
    // The move's own error is the one the caller sees.
    try {
      // The after event fires only if the before event did. Errors from this cleanup are dropped
      // so the original error is rethrown.
      if (eventsStarted) InternalAfterBatchMove(source);
      RestoreAfterBatchMove(source, saved);
    } catch (const std::exception&) {
    }
    throw;
  }
  InternalAfterBatchMove(source);
  RestoreAfterBatchMove(source, saved);
  // Per-record failures are raised only after the events ended and both datasets were restored.
  if (saved.FailedRecords > 0)
    throw EZIXException(BatchMoveRecordsFailedError, "Batch move failed for %d record(s). First error: %s",
                        {saved.FailedRecords, saved.FirstError});
}
