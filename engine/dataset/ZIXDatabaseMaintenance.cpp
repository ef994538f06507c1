// Maintenance of a database by copying every table into a new file:
// compacting, repair, password change and settings change.
//
// The database is opened alone before anything else is done, and held so
// until the copy has replaced it: no other process writes into a database
// about to be replaced, and none opens it between the copy and the
// replacement (closing first and then replacing would leave that gap, and
// what another process committed in it would go with the old file). While
// another process has the file open, the open fails with
// ZIXDatabaseInUseError and nothing is made; it never falls back to
// reading only, as other exclusive opens do. The replacement happens while
// the hold lasts: the new file, written under the database file's name
// plus ZIXMaintenanceFileSuffix, is synced and renamed over the database
// file (one atomic step), and the folder synced. A process killed at any
// point leaves either the old database whole or the new one whole under
// the name, and at most a ".tmp" that the next run removes.
#include <cerrno>
#include <memory>

#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXDlgWait.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXTable.h"
#include "engine/storage/pages/ZIXDatabaseData.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXJournal.h"
#include "engine/values/ZIXExcept.h"
#include "platform/db/DatabaseError.h"
#include "engine/values/ZIXTypes.h"
#include "platform/db/Application.h"
#include "platform/os/File.h"
#include "platform/os/Format.h"
#include "platform/os/OSError.h"
#include "platform/os/Environment.h"
#include "platform/os/Paths.h"
#include "platform/os/Text.h"

struct TZIXDatabase::TMaintenanceEvents {
  TZIXMaintenanceNotifyEvent Before;
  TZIXMaintenanceProgressEvent Progress;
  TZIXMaintenanceNotifyEvent After;
};

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void DeleteFileQuietly(const std::string& path) noexcept {
  try {
    if (FileSystem().FileExists(path)) FileSystem().DeleteFile(path);
  } catch (...) {
  }
}

std::string AppendLine(const std::string& log, const std::string& line) {
  return log.empty() ? line : log + "\r\n" + line;
}

}  // namespace

// --- Events and the wait dialog -------------------------------------------------

TZIXDatabase::TMaintenanceEvents TZIXDatabase::Events(const TZIXMaintenanceNotifyEvent& before,
                                                      const TZIXMaintenanceProgressEvent& progress,
                                                      const TZIXMaintenanceNotifyEvent& after, const char16_t* waitText,
                                                      bool showWindowAtOnce) {
  TMaintenanceEvents events;
  events.Before = [this, before, waitText, showWindowAtOnce](TZIXDatabase& sender) {
    if (before) {
      before(sender);
      return;
    }
    if (FSilentMode) return;
    FWait = std::make_unique<TWaitProgress>(waitText);
    if (showWindowAtOnce && FWait->Dialog()) FWait->Dialog()->ShowFormOnTimer();
    if (showWindowAtOnce) Application().ProcessMessages();
  };
  events.Progress = [this, progress, showWindowAtOnce](TZIXDatabase& sender, int32_t percentDone,
                                                      bool& continueWork) {
    if (progress) {
      progress(sender, percentDone, continueWork);
      return;
    }
    if (FSilentMode || !FWait) return;
    if (showWindowAtOnce && FWait->Dialog()) FWait->Dialog()->ShowFormOnTimer();
    continueWork = FWait->Progress(percentDone);
  };
  events.After = [this, after](TZIXDatabase& sender) {
    if (after) {
      after(sender);
      return;
    }
    if (!FSilentMode) FWait.reset();
  };
  return events;
}

// --- Checks --------------------------------------------------------------------

void TZIXDatabase::CheckNameSessionAndOpenOnce(bool inactive) {
  CheckDatabaseName();
  CheckSessionName(true);
  if (inactive) CheckInactive();
  else CheckConnected();
  // Opening once rolls a left-over journal back and proves the password.
  Open();
  Close();
}

TZIXDatabaseCopySettings TZIXDatabase::CurrentCopySettings() const {
  TZIXDatabaseCopySettings settings;
  settings.Password = FPassword;
  settings.CryptoAlgorithm = FCryptoAlgorithm;
  settings.PageSize = FPageSize;
  settings.PageCountInExtent = FPageCountInExtent;
  settings.MaxConnections = FMaxConnections;
  return settings;
}

void TZIXDatabase::CheckFreeSpace(const std::string& newDatabaseFileName) {
  const uint64_t available = FileSystem().AvailableSpace(FolderOf(NativePath(newDatabaseFileName)));
  // The file is held alone: its size is asked of the handle that holds it.
  TZIXDiskPageManager* pages = OwnDiskPages();
  const int64_t size = pages ? pages->DatabaseFile().GetSize()
                             : FileSystem().OpenFile(NativePath(FDatabaseFileName), TFileAccess::ReadOnly)->GetSize();
  if (size > 0 && uint64_t(size) > available)
    throw EZIXException(ZIXErrNotEnoughFreeSpace,
                        "There is not enough free space on drive to perform required operation with the "
                        "database file.");
}

void TZIXDatabase::CheckNoOtherSession() {
  // Exclusive keeps other processes out; another component of this process
  // shares the storage and would go on with the file that is replaced.
  TZIXDatabaseData* data = FOwnHandle ? FOwnHandle->DatabaseData() : nullptr;
  if (data && data->SessionCount() > 1) DatabaseErrorFmt("Database file '%s' is in use", {FDatabaseFileName}, this);
}

TZIXDiskPageManager* TZIXDatabase::OwnDiskPages() const {
  auto* data = dynamic_cast<TZIXDiskDatabaseData*>(FOwnHandle ? FOwnHandle->DatabaseData() : nullptr);
  return data ? data->DiskPageManager() : nullptr;
}

void TZIXDatabase::RemoveLeftoverFile(const std::string& path) {
  // A journal left beside it would be rolled back into the new copy.
  for (const std::string& leftover : {path + ZIXJournalSuffix, path})
    if (FileSystem().FileExists(leftover)) FileSystem().DeleteFile(leftover);
}

// --- The copy --------------------------------------------------------------------

bool TZIXDatabase::InternalCopyDatabase(const std::string& newDatabaseFileName, std::string& log,
                                        bool ignoreErrors, const TZIXDatabaseCopySettings& settings,
                                        const TMaintenanceEvents& events, TReplaceMode replace) {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  const bool savedExclusive = FExclusive;
  const bool savedSilentMode = FSilentMode;
  const bool savedReadOnly = FReadOnly;
  log.clear();
  if (events.Before) events.Before(*this);
  std::unique_ptr<TZIXDatabase> target;
  bool result = false;
  auto restore = [&] {
    target.reset();
    FExclusive = savedExclusive;
    FSilentMode = savedSilentMode;
    FReadOnly = savedReadOnly;
    if (events.After) events.After(*this);
  };
  try {
    // Held alone before anything is made: a file another process has open
    // is neither copied nor replaced, and nothing is left behind.
    OpenAlone();
    try {
      CheckNoOtherSession();
      if (replace != TReplaceMode::None) RemoveLeftoverFile(NativePath(newDatabaseFileName));
      CheckFreeSpace(newDatabaseFileName);
      target = CreateCopyTarget(newDatabaseFileName, log, ignoreErrors, settings);
      if (target && CopyTables(*target, log, ignoreErrors, events)) {
        bool continueWork = true;
        if (events.Progress) events.Progress(*this, 100, continueWork);
        if (TZIXDiskPageManager* pages = target->OwnDiskPages()) pages->SealUnjournaledBuild();
        target->Close();
        target->TruncateDatabase();
        result = ignoreErrors || log.empty();
        // A repair keeps what it saved; the other operations replace the
        // file only with a whole copy, and while it is still held.
        const bool whole = log.empty();
        if ((replace == TReplaceMode::WholeCopy && whole) || replace == TReplaceMode::WhatWasSaved)
          ReplaceDatabaseFile(NativePath(newDatabaseFileName));
      }
    } catch (...) {
      CloseAlone();
      throw;
    }
    CloseAlone();
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return result;
}

void TZIXDatabase::OpenAlone() {
  const bool silentMode = FSilentMode;
  FExclusive = true;
  FExclusiveRequired = true;
  FSilentMode = true;
  try {
    Open();
  } catch (...) {
    FExclusiveRequired = false;
    FSilentMode = silentMode;
    throw;
  }
  FExclusiveRequired = false;
  FSilentMode = silentMode;
  FHandle->SetSuppressDBHeaderErrors(true);
}

void TZIXDatabase::CloseAlone() {
  if (FHandle) FHandle->SetSuppressDBHeaderErrors(false);
  Close();
}

std::unique_ptr<TZIXDatabase> TZIXDatabase::CreateCopyTarget(const std::string& newDatabaseFileName,
                                                              std::string& log, bool ignoreErrors,
                                                              const TZIXDatabaseCopySettings& settings) {
  auto target = std::make_unique<TZIXDatabase>();
  try {
    target->SetSessionName(FSessionName);
    target->SetDatabaseName(GetTemporaryName("TempDatabase"));
    target->SetDatabaseFileName(newDatabaseFileName);
    target->SetPassword(settings.Password);
    target->SetCryptoAlgorithm(settings.CryptoAlgorithm);
    target->SetPageSize(settings.PageSize);
    target->SetPageCountInExtent(settings.PageCountInExtent);
    target->SetMaxConnections(settings.MaxConnections);
    target->SetSilentMode(true);
    target->CreateDatabase();
    target->Open();
    // Only a copy that must be whole goes without a journal: it is put in
    // place or kept only once sealed whole, and a failure throws it
    // away. A repair keeps what it saved, which a failed commit of a
    // later table must not have damaged.
    if (!ignoreErrors)
      if (TZIXDiskPageManager* pages = target->OwnDiskPages()) pages->BeginUnjournaledBuild();
  } catch (const std::exception& error) {
    log = Format("Create database error: '%s'", {std::string(error.what())});
    if (!ignoreErrors) throw EZIXException(ZIXErrCreateDatabase, log);
    return nullptr;
  }
  return target;
}

void TZIXDatabase::CopyTableInto(TZIXTable& table, TZIXDatabase& target, std::string& log, bool& continueWork,
                                 bool ignoreErrors, int32_t minProgress, int32_t maxProgress,
                                 const TMaintenanceEvents& events) {
  table.OnCopyProgress = [this, &events](TDataSet&, int32_t percentDone, bool& continueCopy) {
    if (events.Progress) events.Progress(*this, percentDone, continueCopy);
  };
  // The database shows one window for the whole operation.
  table.BeforeCopy = [](TDataSet&) {};
  table.AfterCopy = [](TDataSet&) {};
  table.CopyTable(table.TableName(), log, continueWork, target.DatabaseFileName(), target.Password(), ignoreErrors,
                  false, true, minProgress, maxProgress);
}

bool TZIXDatabase::CopyTables(TZIXDatabase& target, std::string& log, bool ignoreErrors,
                              const TMaintenanceEvents& events) {
  std::vector<std::string> tables;
  GetTablesList(tables);
  const int32_t count = int32_t(tables.size());
  for (int32_t i = 0; i < count; ++i) {
    bool continueWork = true;
    // What this table lost, or why it could not be copied; the copy's log
    // names each record left behind.
    std::string problem;
    try {
      TZIXTable table;
      table.SetSessionName(FSessionName);
      table.SetDatabaseName(FDatabaseName);
      table.SetTableName(tables[size_t(i)]);
      if (ignoreErrors) table.ValidateAndRepairMostUpdatedAndRecordPageIndex();
      // A source that must copy whole is taken as valid.
      table.SetCopiesRecordImages(!ignoreErrors);
      table.Open();
      table.Close();
      CopyTableInto(table, target, problem, continueWork, ignoreErrors, i * 100 / count, (i + 1) * 100 / count,
                    events);
      while (!problem.empty() && (problem.back() == '\n' || problem.back() == '\r')) problem.pop_back();
    } catch (const std::exception& error) {
      problem = error.what();
    }
    if (!problem.empty()) {
      const std::string line =
          Format("Problem occured while copying table '%s': '%s'", {tables[size_t(i)], problem});
      log = AppendLine(log, line);
      // A stop is no error: the operation just ends without its result.
      if (!ignoreErrors && continueWork) throw EZIXException(ZIXErrCopyTable, line);
    }
    if (!continueWork) return false;
  }
  return true;
}

void TZIXDatabase::ReplaceDatabaseFile(const std::string& newFilePath) {
  // The storage synced every commit; this covers the truncation too.
  {
    std::unique_ptr<TFile> copy = FileSystem().OpenFile(newFilePath, TFileAccess::ReadWrite);
    copy->Flush();
  }
  const std::string databasePath = NativePath(FDatabaseFileName);
  FileSystem().RenameFile(newFilePath, databasePath);
  FileSystem().SyncFolder(FolderOf(databasePath));
}

// --- Opening beside a copy ------------------------------------------------------

bool TZIXDatabase::CopyUnderWayElsewhere() const {
  if (FDatabaseFileName.empty() || !FileSystem().FileExists(NativePath(MaintenanceFileName()))) return false;
  try {
    FileSystem().ProbeOpen(NativePath(FDatabaseFileName), TFileAccess::ReadOnly, TFileShare::DenyNone);
    return false;
  } catch (const EOSError& error) {
    return error.ErrorCode() == EBUSY;
  }
}

void TZIXDatabase::ConnectBesideCopies() {
  for (int32_t tries = 1;; ++tries) {
    // A copy seen before or after the try explains a refusal; one that came
    // and went entirely within it cannot have refused it.
    const bool copyBefore = CopyUnderWayElsewhere();
    try {
      ConnectWithPasswordRetries();
      const bool refusedWriting = !FReadOnly && FOwnHandle->FReadOnly;
      if (!refusedWriting || !(copyBefore || CopyUnderWayElsewhere())) return;
      DestroyHandle();
    } catch (const EZIXException&) {
      if (!(copyBefore || CopyUnderWayElsewhere())) throw;
    }
    if (tries >= ZIXStandardLockTries)
      throw EZIXException(ZIXDatabaseInUseError,
                          "Database file '%s' is in use: another process is rebuilding the database (compact or "
                          "password change). Try again when it is done",
                          {FDatabaseFileName});
    Environment().Sleep(ZIXStandardLockDelay);
  }
}

void TZIXDatabase::RemoveCrashedCopy() noexcept {
  try {
    const std::string copy = NativePath(MaintenanceFileName());
    if (!FileSystem().FileExists(copy)) return;
    TZIXDatabaseData* data = FOwnHandle ? FOwnHandle->DatabaseData() : nullptr;
    if (!data || data->SessionCount() > 1) return;
    // Held alone while it goes: a copy that a handle still has open is
    // not debris.
    std::unique_ptr<TFile> held = FileSystem().OpenFile(copy, TFileAccess::ReadOnly, TFileShare::Exclusive);
    RemoveLeftoverFile(copy);
  } catch (const std::exception&) {
    // In use, or not this process's to remove: it stays for a later open.
  }
}

// --- The operations ----------------------------------------------------------------

bool TZIXDatabase::CopyIntoNewFile(const std::string& newDatabaseFileName, std::string& log, bool ignoreErrors,
                                   const TZIXDatabaseCopySettings& settings, const TMaintenanceEvents& events,
                                   TReplaceMode replace) {
  const std::string newPath = NativePath(newDatabaseFileName);
  bool done = false;
  try {
    done = InternalCopyDatabase(newDatabaseFileName, log, ignoreErrors, settings, events, replace);
  } catch (...) {
    DeleteFileQuietly(newPath);
    throw;
  }
  // A copy that replaced the file is gone from its ".tmp" name; any other
  // ".tmp" is a copy that was not put in place.
  if (!done || replace != TReplaceMode::None) DeleteFileQuietly(newPath);
  return done;
}

std::string TZIXDatabase::MaintenanceFileName() const { return FDatabaseFileName + ZIXMaintenanceFileSuffix; }

bool TZIXDatabase::CompactDatabase(const std::string& newDatabaseFileName) {
  CheckNameSessionAndOpenOnce(true);
  return Compact(newDatabaseFileName, TReplaceMode::None);
}

bool TZIXDatabase::CompactDatabase() {
  CheckNameSessionAndOpenOnce(true);
  return Compact(MaintenanceFileName(), TReplaceMode::WholeCopy);
}

bool TZIXDatabase::Compact(const std::string& newDatabaseFileName, TReplaceMode replace) {
  std::string log;
  const TMaintenanceEvents events =
      Events(BeforeCompact, OnCompactProgress, AfterCompact, WaitCompactDatabase, false);
  if (!CopyIntoNewFile(newDatabaseFileName, log, false, CurrentCopySettings(), events, replace))
    throw EZIXException(ZIXErrOperationFailed, "Operation %s failed: %s", {std::string("CompactDatabase"), log});
  return true;
}

bool TZIXDatabase::RepairDatabase(const std::string& newDatabaseFileName, std::string& log) {
  CheckNameSessionAndOpenOnce(false);
  return CopyIntoNewFile(newDatabaseFileName, log, true, CurrentCopySettings(), RepairEvents(), TReplaceMode::None);
}

std::string TZIXDatabase::RepairDatabase() {
  CheckNameSessionAndOpenOnce(false);
  std::string log;
  if (!CopyIntoNewFile(MaintenanceFileName(), log, true, CurrentCopySettings(), RepairEvents(),
                       TReplaceMode::WhatWasSaved) &&
      log.empty())
    log = "Unknown error";
  return log;
}

TZIXDatabase::TMaintenanceEvents TZIXDatabase::RepairEvents() {
  return Events(BeforeRepair, OnRepairProgress, AfterRepair, WaitRepairDatabase, true);
}

std::string TZIXDatabase::ChangePassword(const std::u16string& newPassword) {
  return ChangePassword(newPassword, FCryptoAlgorithm);
}

std::string TZIXDatabase::ChangePassword(const std::u16string& newPassword, TZIXCryptoAlgorithm newCryptoAlgorithm) {
  TZIXDatabaseCopySettings settings = CurrentCopySettings();
  settings.Password = newPassword;
  settings.CryptoAlgorithm = newCryptoAlgorithm;
  std::string log;
  const TMaintenanceEvents events =
      Events(BeforeChangePassword, OnChangePasswordProgress, AfterChangePassword, WaitChangePassword, false);
  if (!CopyIntoNewFile(MaintenanceFileName(), log, false, settings, events, TReplaceMode::WholeCopy)) {
    // Stopped by the user: nothing was replaced, and the log says so.
    if (log.empty()) log = "Terminated by User.";
    return log;
  }
  FPassword = newPassword;
  FCryptoAlgorithm = newCryptoAlgorithm;
  return log;
}

bool TZIXDatabase::ChangeDatabaseSettings(std::string& log, bool ignoreErrors, const std::u16string& newPassword,
                                          TZIXCryptoAlgorithm newCryptoAlgorithm, int32_t newPageSize,
                                          int32_t newPageCountInExtent, int32_t newMaxConnections) {
  CheckNameSessionAndOpenOnce(false);
  if (newMaxConnections <= 0)
    throw EZIXException(ZIXErrMaxConnections, "MaxConnections value must be positive ( >= 0)");
  TZIXDatabaseCopySettings settings;
  settings.Password = newPassword;
  settings.CryptoAlgorithm = newCryptoAlgorithm;
  settings.PageSize = newPageSize;
  settings.PageCountInExtent = newPageCountInExtent;
  settings.MaxConnections = newMaxConnections;
  const TMaintenanceEvents events = Events(BeforeChangeDatabaseSettings, OnChangeDatabaseSettingsProgress,
                                           AfterChangeDatabaseSettings, WaitChangeSettings, false);
  // With errors ignored a copy that lost something is not put in place.
  if (!CopyIntoNewFile(MaintenanceFileName(), log, ignoreErrors, settings, events, TReplaceMode::WholeCopy) ||
      !log.empty())
    return false;
  FPassword = newPassword;
  FCryptoAlgorithm = newCryptoAlgorithm;
  return true;
}
