// The table component's copy, import and export, and the events and wait
// dialog that every operation moving a table's worth of records shares.
#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/storage/tables/ZIXTableImageCopy.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXTypes.h"
#include "platform/db/Application.h"
#include "platform/os/Format.h"
#include "platform/os/Paths.h"
#include "platform/os/Text.h"
#include "platform/os/TryFinally.h"

namespace {

// Ends each line this file adds to a log.
constexpr char LogLineEnd[] = "\r\n";
// The name the first unnamed index of an import receives.
constexpr char16_t ImportedPrimaryIndexName[] = u"idxPrimaryKey";
// A copy of record images reports its progress at least every this many
// records, as a copy record by record does.
constexpr int64_t MaxRecordsBetweenReports = 30;
// Prefix of the name of the database component a copy opens.
constexpr char CopyDatabaseNamePrefix[] = "TempDb";

// The dataset's position, when it has one, to return to.
class TSavedPosition {
 public:
  // A bookmark is taken only from an open dataset.
  explicit TSavedPosition(TDataSet& dataSet) : FDataSet(dataSet) {
    if (dataSet.Active()) FBookmark = dataSet.GetBookmark();
    FWasActive = dataSet.Active();
  }
  bool WasActive() const { return FWasActive; }
  // Back to the saved record when the dataset was open, else closed.
  void Restore() {
    // A dataset that was closed is closed again, since the operations reopen it.
    if (!FWasActive) {
      FDataSet.Close();
      return;
    }
    FDataSet.Open();
    if (!FBookmark.empty() && FDataSet.BookmarkValid(FBookmark)) FDataSet.GotoBookmark(FBookmark);
  }

 private:
  TDataSet& FDataSet;
  TBookmark FBookmark;
  bool FWasActive = false;
};

std::string MessageOf(const std::exception& error) { return error.what(); }

}  // namespace

// ---------------------------------------------------------------------------
// Events and the wait dialog

bool TZIXTable::ShowsWaitDialog() {
  // Temporary tables never show the dialog. Otherwise the table's own database is used, or the
  // session's database of that name. The dialog shows when no database is found or that database
  // is not in silent mode.
  if (FTemporary) return false;
  TZIXDatabase* database = Database();
  if (database == nullptr) {
    TZIXSession* session = DBSession();
    if (session != nullptr) database = session->FindDatabase(DatabaseName());
  }
  return database == nullptr || !database->SilentMode();
}

void TZIXTable::InternalBeforeOperation(const TZIXDataSetNotifyEvent& handler, TDataSet& sender,
                                        const char16_t* waitText, bool processMessages) {
  // A user handler replaces the dialog entirely.
  if (handler) {
    handler(sender);
    return;
  }
  if (!ShowsWaitDialog() || WaitDialogFactory() == nullptr) return;
  // An operation inside another takes over the window.
  if (FWaitDialog != nullptr) FWaitDialog->Close();
  FWaitDialog = std::make_unique<TfrmWait>(WaitDialogFactory()->CreateView());
  FWaitDialog->SetProgress(0);
  FWaitDialog->Show(waitText);
  // Only the copy asks for this, letting the new dialog be drawn before the work starts.
  if (processMessages) Application().ProcessMessages();
}

void TZIXTable::InternalOnOperationProgress(const TZIXProgressEvent& handler, TDataSet& sender,
                                            int32_t percentDone, bool& continueWork) {
  // A user handler decides continueWork itself. Without a handler or a dialog, continueWork is
  // left as the caller set it.
  if (handler) {
    handler(sender, percentDone, continueWork);
    return;
  }
  if (FWaitDialog == nullptr) return;
  FWaitDialog->SetProgress(percentDone);
  // Processes pending messages so the dialog can update and register a stop, and continueWork
  // turns false once it reports Terminated.
  Application().ProcessMessages();
  continueWork = !FWaitDialog->Terminated();
}

void TZIXTable::InternalAfterOperation(const TZIXDataSetNotifyEvent& handler, TDataSet& sender) {
  if (handler) {
    handler(sender);
    return;
  }
  if (FWaitDialog == nullptr) return;
  // Moving the dialog out first leaves FWaitDialog null even if Close throws; the dialog is
  // destroyed at the end of this scope.
  std::unique_ptr<TfrmWait> dialog = std::move(FWaitDialog);
  dialog->Close();
}

void TZIXTable::InternalBeforeCopy(TDataSet& sender) {
  // Each operation binds its own handler properties and wait text to the shared before, progress
  // and after logic. Only the copy processes messages when it starts.
  InternalBeforeOperation(BeforeCopy, sender, WaitCopyTable, true);
}
void TZIXTable::InternalOnCopyProgress(TDataSet& sender, int32_t percentDone, bool& continueWork) {
  InternalOnOperationProgress(OnCopyProgress, sender, percentDone, continueWork);
}
void TZIXTable::InternalAfterCopy(TDataSet& sender) { InternalAfterOperation(AfterCopy, sender); }

void TZIXTable::InternalBeforeImport(TDataSet& sender) {
  InternalBeforeOperation(BeforeImport, sender, WaitImportTable, false);
}
void TZIXTable::InternalOnImportProgress(TDataSet& sender, int32_t percentDone, bool& continueWork) {
  InternalOnOperationProgress(OnImportProgress, sender, percentDone, continueWork);
}
void TZIXTable::InternalAfterImport(TDataSet& sender) { InternalAfterOperation(AfterImport, sender); }

void TZIXTable::InternalBeforeExport(TDataSet& sender) {
  InternalBeforeOperation(BeforeExport, sender, WaitExportTable, false);
}
void TZIXTable::InternalOnExportProgress(TDataSet& sender, int32_t percentDone, bool& continueWork) {
  InternalOnOperationProgress(OnExportProgress, sender, percentDone, continueWork);
}
void TZIXTable::InternalAfterExport(TDataSet& sender) { InternalAfterOperation(AfterExport, sender); }

void TZIXTable::InternalBeforeRestructure(TDataSet& sender) {
  InternalBeforeOperation(BeforeRestructure, sender, WaitRestructureTable, false);
}
void TZIXTable::InternalOnRestructureProgress(TDataSet& sender, int32_t percentDone, bool& continueWork) {
  InternalOnOperationProgress(OnRestructureProgress, sender, percentDone, continueWork);
}
void TZIXTable::InternalAfterRestructure(TDataSet& sender) { InternalAfterOperation(AfterRestructure, sender); }

void TZIXTable::InternalBeforeBatchMove(TDataSet& sender) {
  InternalBeforeOperation(BeforeBatchMove, sender, WaitBatchMove, false);
}
void TZIXTable::InternalOnBatchMoveProgress(TDataSet& sender, int32_t percentDone, bool& continueWork) {
  InternalOnOperationProgress(OnBatchMoveProgress, sender, percentDone, continueWork);
}
void TZIXTable::InternalAfterBatchMove(TDataSet& sender) { InternalAfterOperation(AfterBatchMove, sender); }

// ---------------------------------------------------------------------------
// Copying

std::string TZIXTable::DatabaseKey() {
  // A key naming where the table lives: fixed names for memory and temporary tables, the local
  // session's key, or the canonical path of the database file.
  if (InMemory()) return ZIXMemoryDatabaseName;
  if (FTemporary) return ZIXTemporaryDatabaseName;
  auto* session = dynamic_cast<TZIXLocalSession*>(Database()->Handle());
  return session != nullptr ? session->DatabaseKey() : CanonicalPath(Database()->DatabaseFileName());
}

// A copy onto the table itself would, with overwriting, replace the source
// by an empty table while reading it.
void TZIXTable::CheckNotCopyIntoItself(const std::string& newTableName, const std::string& destDatabaseFileName) {
  // A different table name can never collide.
  if (!SameName(newTableName, FTableName)) return;
  const std::string sourceKey = DatabaseKey();
  // An empty destination file name means the source's own database.
  std::string destinationKey = sourceKey;
  if (destDatabaseFileName == ZIXMemoryDatabaseName)
    destinationKey = ZIXMemoryDatabaseName;
  else if (!destDatabaseFileName.empty())
    destinationKey = CanonicalPath(destDatabaseFileName);
  if (destinationKey != sourceKey) return;
  throw EZIXException(CopyIntoItselfError, "Cannot copy table '%s.%s' into it self",
                      {destDatabaseFileName.empty() ? Database()->DatabaseFileName() : destDatabaseFileName,
                       newTableName});
}

// Returns false, and logs instead of throwing when ignoreErrors is set, if the table exists and
// overwriting is off, or if creating it fails. The new table is closed after the copy whatever
// happens.
bool TZIXTable::CopyIntoNewTable(TZIXTable& newTable, const std::string& destinationLabel, std::string& log,
                                 bool& continueCopy, bool ignoreErrors, bool overwriteExistingTable,
                                 int32_t minProgress, int32_t maxProgress) {
  const bool inMemory = newTable.InMemory();
  if (!overwriteExistingTable && newTable.Exists()) {
    const std::string database = inMemory ? std::string(ZIXMemoryDatabaseName) : destinationLabel;
    const std::string message = Format("Table '%s.%s' already exists", {database, newTable.TableName()});
    if (!ignoreErrors)
      throw EZIXException(inMemory ? CopyOntoExistingMemoryTableError : CopyOntoExistingTableError, message);
    log += message;
    return false;
  }
  try {
    // Replacing keeps the old table until the new one exists.
    newTable.CreateTable(overwriteExistingTable);
  } catch (const std::exception& error) {
    const std::string message = Format("Create table '%s.%s' error: '%s'",
                                       {inMemory ? std::string(ZIXMemoryDatabaseName) : destinationLabel,
                                        newTable.TableName(), MessageOf(error)});
    if (!ignoreErrors) throw EZIXException(CopyCreateTableError, message);
    log += message;
    return false;
  }
  bool copied = false;
  newTable.Open();
  // The finally part closes the new table even when the copy throws.
  TryFinally([&] { copied = CopyRecordsCommittedOnce(newTable, log, continueCopy, ignoreErrors, minProgress, maxProgress); },
             [&] { newTable.Close(); });
  return copied;
}

// The new table is nobody's until the copy ends, and committing each record
// on its own would sync the file once per record: what was copied is
// committed together at the end, also when records were skipped or the
// user stopped the copy, as a copy record by record would have kept them.
bool TZIXTable::CopyRecordsCommittedOnce(TZIXTable& newTable, std::string& log, bool& continueCopy,
                                         bool ignoreErrors, int32_t minProgress, int32_t maxProgress) {
  // All writes go into one batch update of the new table's cursor. Any exception cancels it before
  // rethrowing.
  TZIXCursor& cursor = *newTable.Handle();
  cursor.BeginBatchUpdate();
  bool copied = false;
  try {
    // With ignoreErrors, or when CopyRecordImages declines by returning false, the records are
    // copied one by one through InternalCopyRecords, with copy progress events.
    if (ignoreErrors || !CopyRecordImages(newTable, log, continueCopy, minProgress, maxProgress, copied))
      copied = InternalCopyRecords(*this, newTable, log, continueCopy, ignoreErrors, false,
                                 [this](TDataSet& sender, int32_t percentDone, bool& continueWork) {
                                   InternalOnCopyProgress(sender, percentDone, continueWork);
                                 },
                                 minProgress, maxProgress);
  } catch (...) {
    CancelBatchUpdateQuietly(cursor);
    throw;
  }
  try {
    cursor.EndBatchUpdate();
  } catch (const std::exception& error) {
    // Changes a failed commit left pending must not reach a later one.
    CancelBatchUpdateQuietly(cursor);
    if (!ignoreErrors) throw;
    // Unlike the other log messages here, this one carries its own line end.
    log += Format("Cannot copy data into table '%s': %s", {newTable.TableName(), MessageOf(error)}) + "\r\n";
    return false;
  }
  return copied;
}

// Returns false, having copied nothing, unless image copying is on, the table is unfiltered, both
// cursors are local with an unrestricted source view, both tables are disk table data with field
// definitions, and both share one record layout. When it returns true, the outcome is in copied.
bool TZIXTable::CopyRecordImages(TZIXTable& newTable, std::string& log, bool& continueCopy, int32_t minProgress,
                                 int32_t maxProgress, bool& copied) {
  if (!FCopiesRecordImages || Filtered()) return false;
  auto* sourceCursor = dynamic_cast<TZIXLocalCursor*>(Handle());
  auto* targetCursor = dynamic_cast<TZIXLocalCursor*>(newTable.Handle());
  if (sourceCursor == nullptr || targetCursor == nullptr || sourceCursor->IsViewRestricted()) return false;
  auto* source = dynamic_cast<TZIXDiskTableData*>(sourceCursor->TableData());
  auto* target = dynamic_cast<TZIXDiskTableData*>(targetCursor->TableData());
  if (source == nullptr || target == nullptr || !sourceCursor->FFieldDefs || !targetCursor->FFieldDefs ||
      !TZIXRecordImageCopy::SameRecordLayout(*sourceCursor->FFieldDefs, *targetCursor->FFieldDefs))
    return false;
  // Session ID 0 is used when the target cursor has no session.
  const int32_t sessionID = targetCursor->FSession != nullptr ? targetCursor->FSession->FSessionID : 0;
  // Nobody else knows the new file; one writers' lock covers the copy.
  if (!target->LockTable(sessionID, ltRW, DiskTableLockBudget.OpenTries, DiskTableLockBudget.OpenDelay, false))
    throw EZIXException(TZIXDiskTableData::TableLockedError, "Table '%s' is locked", {newTable.TableName()});
  TryFinally(
      [&] {
        // At least 1, so the divisions below never divide by zero.
        const int64_t recordCount = std::max<int64_t>(1, RecordCount());
        const int64_t progressRange = int64_t(maxProgress) - minProgress;
        // The gap is about one progress point's worth of records, kept between 1 and
        // MaxRecordsBetweenReports. With 1000 records over range 100 it is 11; with 10000 records
        // it is 101, clamped to 30.
        const int64_t reportEvery =
            std::clamp<int64_t>(recordCount / std::max<int64_t>(1, progressRange) + 1, 1, MaxRecordsBetweenReports);
        // Starting one gap below zero makes the first stored run report.
        int64_t reported = -reportEvery;
        TZIXRecordImageCopy copy(*sourceCursor, *source, *targetCursor, *target);
        TZIXRecordRun run;
        copied = true;
        while (sourceCursor->ReadRecordRun(run)) {
          copy.StoreRun(run);
          run.Rows.clear();
          if (copy.Copied() - reported < reportEvery) continue;
          reported = copy.Copied();
          // Capped at the counted total so the percentage never passes maxProgress. With 550 of
          // 1000 over 0 to 100 it reports 55.
          const int64_t done = std::min(reported, recordCount);
          InternalOnCopyProgress(*this,
                                 minProgress + int32_t(std::llround(double(done) * double(progressRange) /
                                                                    double(recordCount))),
                                 continueCopy);
          if (continueCopy) continue;
          // A stop keeps what was stored: the loop breaks, Finish still runs, and the batch update
          // is committed later.
          log += std::string("Terminated by User.") + LogLineEnd;
          copied = false;
          break;
        }
        // Runs also after a stop, completing the runs already stored.
        copy.Finish();
      },
      [&] { target->UnlockTable(sessionID, ltRW, true); });
  return true;
}

bool TZIXTable::CopyTable(const std::string& newTableName, std::string& log, bool& continueCopy,
                          const std::string& destDatabaseFileName, const std::u16string& destDatabasePassword,
                          bool ignoreErrors, bool overwriteExistingTable, bool copyIndexes, int32_t minProgress,
                          int32_t maxProgress) {
  // The table's position, or its closed state, is restored in the finally part.
  TSavedPosition position(*this);
  std::unique_ptr<TZIXDatabase> ownDatabase;
  bool result = false;
  TryFinally(
      [&] {
        // Reopening puts the table in a freshly opened state before the copy reads it.
        Close();
        Open();
        CheckNotCopyIntoItself(newTableName, destDatabaseFileName);
        const bool toMemory = destDatabaseFileName == ZIXMemoryDatabaseName;
        std::string destinationName = DatabaseName();
        std::string destinationLabel = Database()->DatabaseFileName();
        if (toMemory) {
          destinationName = ZIXMemoryDatabaseName;
          destinationLabel = ZIXMemoryDatabaseName;
        } else if (!destDatabaseFileName.empty()) {
          // A file destination gets its own database component with a temporary name, opened in
          // this table's session and closed and freed in the finally part.
          ownDatabase = std::make_unique<TZIXDatabase>();
          ownDatabase->SetSessionName(SessionName());
          ownDatabase->SetDatabaseName(GetTemporaryName(CopyDatabaseNamePrefix));
          ownDatabase->SetDatabaseFileName(destDatabaseFileName);
          ownDatabase->SetPassword(destDatabasePassword);
          // A silent copy asks for no password either.
          ownDatabase->SetSilentMode(Database()->SilentMode());
          try {
            ownDatabase->Open();
          } catch (const std::exception& error) {
            ownDatabase.reset();
            // With ignoreErrors the failure is logged and the copy ends with result false.
            if (!ignoreErrors) throw;
            // Without a destination there is nothing to copy into.
            log += MessageOf(error) + LogLineEnd;
            return;
          }
          destinationName = ownDatabase->DatabaseName();
          destinationLabel = destDatabaseFileName;
        }
        // Every field definition needs a field object to copy, so a missing one stops the copy
        // before the before-copy event.
        for (int32_t i = 0; i < FieldDefs().Count(); ++i)
          if (FindField(FieldDefs()[i].Name()) == nullptr)
            throw EZIXException(CopyFieldWithoutObjectError,
                                "Cannot copy table \"%s\". Field object for field \"%s\" is not created.",
                                {FTableName, FieldDefs()[i].Name()});
        InternalBeforeCopy(*this);
        TZIXTable newTable;
        newTable.SetSessionName(SessionName());
        newTable.SetTableName(newTableName);
        newTable.SetDatabaseName(destinationName);
        // Temporary and in-memory flags pass to the new table only when it stays in the source's
        // database.
        if (destDatabaseFileName.empty()) {
          if (FTemporary) newTable.SetTemporary(true);
          if (InMemory()) newTable.SetInMemory(true);
        }
        newTable.AdvFieldDefsAsRead().Assign(RestructureFields());
        // Indexes are copied only on request; fields always are.
        if (copyIndexes) newTable.AdvIndexDefsAsRead().Assign(RestructureIndexes(), true);
        result = CopyIntoNewTable(newTable, destinationLabel, log, continueCopy, ignoreErrors, overwriteExistingTable,
                                  minProgress, maxProgress);
      },
      [&] {
        // The after-copy event, position restore and database close run however the copy ended.
        InternalAfterCopy(*this);
        position.Restore();
        if (ownDatabase != nullptr) ownDatabase->Close();
        ownDatabase.reset();
      });
  return result;
}

bool TZIXTable::CopyTable(const std::string& newTableName, const std::string& destDatabaseFileName,
                          const std::u16string& destDatabasePassword) {
  std::string log;
  bool continueCopy = true;
  // No log, errors thrown, no overwrite, indexes copied, and the full 0 to 100 progress range.
  return CopyTable(newTableName, log, continueCopy, destDatabaseFileName, destDatabasePassword, false, false, true,
                   0, 100);
}

// ---------------------------------------------------------------------------
// Import and export

bool TZIXTable::CopyRecordsLocked(TDataSet& source, TDataSet& destination, std::string& log, const char* failure,
                                  void (TZIXTable::*progress)(TDataSet&, int32_t, bool&)) {
  std::string copyLog;
  bool continueCopy = true;
  InternalCopyRecords(source, destination, copyLog, continueCopy, true, false,
                      [this, progress](TDataSet& sender, int32_t percentDone, bool& continueWork) {
                        (this->*progress)(sender, percentDone, continueWork);
                      },
                      0, 100);
  if (copyLog.empty()) return true;
  log += Format(failure, {copyLog}) + LogLineEnd;
  return false;
}

// Replaces this table's structure with the source's. An engine dataset gives its advanced field
// and index definitions, and indexDefs is not used. Any other dataset gives its field definitions,
// with indexes taken only from indexDefs.
void TZIXTable::TakeStructureForImport(TDataSet& sourceTable, std::string& log, const TIndexDefs* indexDefs) {
  TakeRestructureCopies();
  IndexDefs().Clear();
  AdvIndexDefsAsRead().Clear();
  FieldDefs().Clear();
  AdvFieldDefsAsRead().Clear();
  if (auto* engineSource = dynamic_cast<TZIXDataSet*>(&sourceTable)) {
    engineSource->FieldDefs().Update();
    engineSource->UpdateIndexDefs();
    AdvFieldDefsAsRead().Assign(engineSource->AdvFieldDefsAsRead());
    AdvIndexDefsAsRead().Assign(engineSource->AdvIndexDefsAsRead(), true);
    return;
  }
  sourceTable.FieldDefs().Update();
  FieldDefs().Assign(&sourceTable.FieldDefs());
  if (indexDefs == nullptr) return;
  for (int32_t i = 0; i < indexDefs->Count(); ++i) {
    const TIndexDef& index = (*indexDefs)[i];
    // An index without fields is logged and skipped.
    if (index.Fields().empty()) {
      log += Format("Cannot import index '%s'. Index type is not supported, index skipped", {index.Name()});
      continue;
    }
    TIndexDef& copy = IndexDefs().Add(index.Name(), index.Fields(), index.Options());
    copy.SetDescFields(index.DescFields());
  }
  // Only the first unnamed index gets ImportedPrimaryIndexName; later unnamed indexes keep empty
  // names.
  for (int32_t i = 0; i < IndexDefs().Count(); ++i)
    if (IndexDefs()[i].Name().empty()) {
      IndexDefs()[i].SetName(ImportedPrimaryIndexName);
      break;
    }
}

// Returns true only when the log is unchanged, so any failure logged during the import makes the
// result false. The table must be closed on entry. A create failure is logged and returns false
// without opening the table.
bool TZIXTable::ImportTable(TDataSet& sourceTable, std::string& log, const TIndexDefs* indexDefs,
                            bool replaceExisting) {
  SetFiltered(false);
  const std::string logBefore = log;
  CheckInactive();
  TakeStructureForImport(sourceTable, log, indexDefs);
  try {
    CreateTable(replaceExisting);
  } catch (const std::exception& error) {
    log += Format("Error importing table. Cannot create table due to error: %s", {MessageOf(error)}) + LogLineEnd;
    return false;
  }
  TryFinally(
      [&] {
        Open();
        if (Handle() == nullptr) throw EZIXException(ImportNoCursorError, "Nil pointer occured");
        // The table data stays locked for the whole copy. The nested finally parts end the import
        // events, unlock, then close, in that order.
        Handle()->LockTableData();
        TryFinally(
            [&] {
              TryFinally(
                  [&] {
                    InternalBeforeImport(*this);
                    CopyRecordsLocked(sourceTable, *this, log,
                                      "Error importing table. Cannot copy data due to error: %s",
                                      &TZIXTable::InternalOnImportProgress);
                  },
                  [&] { InternalAfterImport(*this); });
            },
            [&] { Handle()->UnlockTableData(); });
      },
      [&] { Close(); });
  return log == logBefore;
}

bool TZIXTable::ImportTable(TDataSet& sourceTable) {
  std::string log;
  // The log is discarded; only the success flag is returned.
  return ImportTable(sourceTable, log);
}

// Returns true only when the log is unchanged. The destination is closed and given this table's
// field definitions, advanced ones for an engine dataset. Then createTable must create it from
// them, a failure of which is logged and ends the export.
bool TZIXTable::ExportTable(TDataSet& destinationTable, const std::function<void()>& createTable, std::string& log) {
  const std::string logBefore = log;
  destinationTable.Close();
  TSavedPosition position(*this);
  TryFinally(
      [&] {
        Close();
        Open();
        if (Handle() == nullptr) throw EZIXException(ExportNoCursorError, "Nil pointer occured");
        if (auto* engineDestination = dynamic_cast<TZIXDataSet*>(&destinationTable))
          engineDestination->AdvFieldDefs().Assign(AdvFieldDefsAsRead());
        else
          destinationTable.FieldDefs().Assign(&FieldDefs());
        try {
          createTable();
        } catch (const std::exception& error) {
          log += Format("Error exporting table. Cannot create table due to error: %s", {MessageOf(error)}) +
                 LogLineEnd;
          return;
        }
        try {
          destinationTable.Open();
          // Required flags are cleared on definitions and field objects so copied records are not
          // refused for empty values.
          for (int32_t i = 0; i < destinationTable.FieldDefs().Count(); ++i)
            destinationTable.FieldDefs()[i].SetRequired(false);
          for (TField* field : destinationTable.FieldList()) field->SetRequired(false);
        } catch (const std::exception& error) {
          log += Format("Error exporting table. Cannot open destination table due to error: %s", {MessageOf(error)}) +
                 LogLineEnd;
          return;
        }
        // The source data stays locked during the copy. The nested finally parts end the export
        // events and then unlock.
        Handle()->LockTableData();
        TryFinally(
            [&] {
              TryFinally(
                  [&] {
                    InternalBeforeExport(*this);
                    CopyRecordsLocked(*this, destinationTable, log,
                                      "Error exporting table. Cannot copy data due to error: %s",
                                      &TZIXTable::InternalOnExportProgress);
                  },
                  [&] { InternalAfterExport(*this); });
            },
            [&] { Handle()->UnlockTableData(); });
      },
      [&] { position.Restore(); });
  return log == logBefore;
}

bool TZIXTable::ExportTable(TDataSet& destinationTable, const std::function<void()>& createTable) {
  std::string log;
  // The log is discarded; only the success flag is returned.
  return ExportTable(destinationTable, createTable, log);
}
