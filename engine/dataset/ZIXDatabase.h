// The database component: names and opens one database.
//
// A TZIXDatabase names a database file with its password, page settings
// and connection limits, or one of the built-in databases "MEMORY" and
// "TEMP". It belongs to a session, keeps the datasets that use it, and
// owns a local session as its handle while it is open. Opening checks that
// the file exists, connects the handle to the process's shared storage and
// asks for another password when the storage says the password is wrong,
// at most ZIXMaxPasswordPrompts times in one Open, and offers to repair a
// file that was not closed cleanly (to convert one of an old format)
// through the message-box service, unless silent. It also creates,
// deletes, renames and truncates database files, copies a database behind
// a program stub, and runs transactions. Compacting, repair, password and
// settings change copy every table into a new file that then replaces the
// database file in one atomic rename (ZIXDatabaseMaintenance.cpp).
//
// The password is the program's (a setting); it goes to the storage as
// 8-bit text through the one conversion and into no message or log.
//
// Lock rules. Opening, creating and name validation run inside the
// session's LockSession, so that two threads never make two storage
// objects for one file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/ZIXMain.h"
#include "engine/values/ZIXBase.h"
#include "platform/db/Component.h"

class TZIXDiskPageManager;
class TFile;
class TWaitProgress;
class TZIXDatabase;
class TZIXLocalSession;
class TZIXTable;

using TZIXMaintenanceNotifyEvent = std::function<void(TZIXDatabase& sender)>;
// PercentDone from 0 to 100; clearing Continue stops the operation.
using TZIXMaintenanceProgressEvent = std::function<void(TZIXDatabase& sender, int32_t percentDone, bool& continueWork)>;
// Asked when a file was not closed cleanly; DoRepair starts false.
using TZIXOnNeedRepairEvent = std::function<void(TZIXDatabase& sender, bool& doRepair)>;

// The new database of a maintenance copy.
struct TZIXDatabaseCopySettings {
  std::u16string Password;
  TZIXCryptoAlgorithm CryptoAlgorithm = craRijndael_128;
  int32_t PageSize = 0;
  int32_t PageCountInExtent = 0;
  int32_t MaxConnections = 0;
};

// The version the component reports: 7.5 with two decimals and a point,
// then one blank, under every locale.
inline constexpr char ZIXCurrentVersion[] = "7.50 ";

// One Open asks for at most this many passwords after a wrong one; the
// storage's wrong-password error then passes on.
constexpr int32_t ZIXMaxPasswordPrompts = 3;

// Defaults of a new component.
constexpr int32_t ZIXDefaultPageSize = 4096;
constexpr int32_t ZIXDefaultPageCountInExtent = 8;
constexpr int32_t ZIXDefaultMaxConnections = 500;

// Error codes of the database component.
constexpr int32_t ZIXErrWrongPassword = 30445;       // the storage's: the password does not open the file
constexpr int32_t ZIXErrPasswordInvalid = 20298;     // "Database password is invalid."
constexpr int32_t ZIXErrDatabaseAlreadyOpen = 20092; // "Cannot create database. Database is already open"
constexpr int32_t ZIXErrNotInTransaction = 20229;    // "Database is not within a transaction. ..."
// Maintenance by copying every table into a new file.
constexpr int32_t ZIXErrNotEnoughFreeSpace = 20303;  // the database file is larger than the target's free space
constexpr int32_t ZIXErrCreateDatabase = 30449;      // "Create database error: '%s'"
constexpr int32_t ZIXErrCopyTable = 20199;           // "Problem occured while copying table '%s': '%s'"
constexpr int32_t ZIXErrOperationFailed = 30456;     // "Operation %s failed: %s"
constexpr int32_t ZIXErrMaxConnections = 20274;      // "MaxConnections value must be positive ( >= 0)"
constexpr int32_t ZIXErrRepairOnOpen = 20238;        // "Cannot convert database to the new format. ..."

// A maintenance operation that replaces the database file writes the new
// database under the file's name with this suffix, then renames it over
// the file in one step.
inline constexpr char ZIXMaintenanceFileSuffix[] = ".tmp";
// Files of a format version below this one are converted, not repaired.
constexpr double ZIXConvertBelowVersion = 2.99;

// A dataset that uses a database; the database disconnects it on Close.
class TZIXDatabaseClient {
 public:
  virtual ~TZIXDatabaseClient() = default;
  virtual bool IsQuery() const = 0;
  // Closes the dataset; it removes itself from the database's list.
  virtual void DisconnectFromDatabase() = 0;
};

class TZIXDatabase : public TComponent {
 public:
  // A session owner makes that session the database's, any other the
  // default session.
  explicit TZIXDatabase(TComponent* owner = nullptr);
  ~TZIXDatabase() override;

  // Opening and closing.
  void Open();
  void Close();
  void CloseDataSets();
  bool Connected() const { return FHandle != nullptr; }
  void SetConnected(bool value);

  // Files.
  void CreateDatabase();
  void DeleteDatabase();
  void RenameDatabase(const std::string& newDatabaseFileName);
  void TruncateDatabase();
  void MakeExecutableDatabase(const std::string& exeStubFileName, const std::string& exeDbFileName);
  int32_t GetDBFileConnectionsCount();
  void FlushBuffers();
  void GetTablesList(std::vector<std::string>& list);
  bool TableExists(const std::string& tableName);
  bool Exists();

  // Transactions.
  void StartTransaction();
  void Commit(bool doFlushBuffers = true);
  void Rollback();
  bool InTransaction() const;

  // Maintenance: every table is copied into a new database file. The
  // forms without a file name replace the database file in one step (the
  // copy is written as the name plus ZIXMaintenanceFileSuffix, synced and
  // renamed over it), and only when the copy is whole, except that a repair
  // replaces it with what it saved. The database file is held alone from
  // before the copy until after it is replaced (not closed first and then
  // replaced: another process could open it and commit in between, into a
  // file about to go); while another process has it open, every operation
  // fails with ZIXDatabaseInUseError and changes nothing. A ".tmp" left by
  // an interrupted run is removed first. Compact raises 30456 on failure.
  bool CompactDatabase(const std::string& newDatabaseFileName);
  bool CompactDatabase();
  // The log names every table and record left behind; true when the copy
  // was made.
  bool RepairDatabase(const std::string& newDatabaseFileName, std::string& log);
  // Returns the log: empty when everything was saved.
  std::string RepairDatabase();
  // Password and CryptoAlgorithm take the new values only once the file
  // was replaced. Returns the log.
  std::string ChangePassword(const std::u16string& newPassword);
  std::string ChangePassword(const std::u16string& newPassword, TZIXCryptoAlgorithm newCryptoAlgorithm);
  bool ChangeDatabaseSettings(std::string& log, bool ignoreErrors, const std::u16string& newPassword,
                              TZIXCryptoAlgorithm newCryptoAlgorithm, int32_t newPageSize,
                              int32_t newPageCountInExtent, int32_t newMaxConnections);

  static std::string CurrentVersion() { return ZIXCurrentVersion; }

  // Properties.
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& value);
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string& value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value);
  const std::u16string& Password() const { return FPassword; }
  void SetPassword(const std::u16string& value) { FPassword = value; }
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool value);
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool value) { CheckInactive(); FHandleShared = value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool value) { CheckInactive(); FExclusive = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { CheckInactive(); FReadOnly = value; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool value) { CheckInactive(); FMultiUser = value; }
  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool value) { FSilentMode = value; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool value) { FDisableTempFiles = value; }
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t value) { CheckInactive(); FMaxConnections = value; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t value) { CheckInactive(); FPageSize = value; }
  int32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(int32_t value) { CheckInactive(); FPageCountInExtent = value; }
  TZIXCryptoAlgorithm CryptoAlgorithm() const { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(TZIXCryptoAlgorithm value) { CheckInactive(); FCryptoAlgorithm = value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool value) { FTemporary = value; }
  int32_t RefCount() const { return FRefCount; }
  TZIXSession* Session() const { return FSession; }
  TZIXBaseSession* Handle() const { return FHandle; }
  // Takes another open database's handle; it stays the other's.
  void SetHandle(TZIXBaseSession* value);

  // Asked after a wrong password: sets Password and Continue to try again.
  std::function<void(TZIXDatabase& sender, bool& continueOpening)> OnPassword;
  // Each maintenance operation's events; without them, and unless
  // SilentMode, the wait dialog shows the progress.
  TZIXMaintenanceNotifyEvent BeforeRepair, AfterRepair, BeforeCompact, AfterCompact;
  TZIXMaintenanceNotifyEvent BeforeChangePassword, AfterChangePassword;
  TZIXMaintenanceNotifyEvent BeforeChangeDatabaseSettings, AfterChangeDatabaseSettings;
  TZIXMaintenanceProgressEvent OnRepairProgress, OnCompactProgress, OnChangePasswordProgress;
  TZIXMaintenanceProgressEvent OnChangeDatabaseSettingsProgress;
  TZIXOnNeedRepairEvent OnNeedRepair;

  // The datasets that use this database; they add and remove themselves.
  int32_t DataSetCount() const { return int32_t(FDataSets.size()); }
  void AddDataSet(TZIXDatabaseClient* dataSet) { FDataSets.push_back(dataSet); }
  void RemoveDataSet(TZIXDatabaseClient* dataSet);

  // Checks.
  void CheckDatabaseName();
  void CheckActive();
  void CheckInactive();
  void CheckConnected();
  void CheckSessionName(bool required);
  void ValidateName(const std::string& name);

 private:
  friend class TZIXSession;
  void CreateHandle();
  void DestroyHandle() noexcept;
  void ConnectWithPasswordRetries();
  // Another process's compact, password or settings change holds the file
  // alone from before its copy appears beside the file until the copy has
  // replaced it. An open meanwhile is refused, or reads only where it was
  // to write; it waits for the copy as long as for the header lock
  // (ZIXStandardLockTries tries ZIXStandardLockDelay apart), then fails
  // with ZIXDatabaseInUseError saying that the database is being rebuilt.
  void ConnectBesideCopies();
  // True while the maintenance copy's file is beside the database and
  // another handle holds the database alone.
  bool CopyUnderWayElsewhere() const;
  // After an open for writing: what a crashed copy left beside the file
  // (the copy and its journal) goes, but only while this component is the
  // file's only user in the process (other processes are kept out by the
  // open itself) and no handle holds the copy's file open.
  void RemoveCrashedCopy() noexcept;
  bool AskPassword();
  void OpenInSession();
  // A restructure cut short by a crash or a kill leaves its new table under
  // its temporary name (TZIXTable::RestructureName) beside the table it
  // restructured; a writable open drops such tables. The table they came
  // from must be free to hold (TZIXTable::HoldStructure, tried once): no
  // restructure of it is then under way, here or in another process, and
  // a later one makes another name. A table in use is left for a later open.
  void DropInterruptedRestructures() noexcept;
  void DropInterruptedRestructure(const std::string& tableName, const std::string& leftName) noexcept;
  // A file that some handle, of this process or another, has open is in
  // use; the check keeps a removed or renamed file from being written on.
  // The file comes back held exclusively, so that nobody opens it before
  // the caller is done.
  std::unique_ptr<TFile> CheckFileNotInUse(const std::string& path);
  // The session freed while the database still names it.
  void SessionFreed(TZIXSession* session);

  // Repair and conversion asked for by Open.
  void RepairIfNeeded();
  void DoOnNeedRepair(bool& doRepair);
  void DoOnNeedConvert(bool& doRepair);
  void RepairBeforeOpen();

  // Maintenance (ZIXDatabaseMaintenance.cpp).
  struct TMaintenanceEvents;
  // Whether the copy replaces the database file: never, only when every
  // table was copied whole, or with whatever was saved (repair).
  enum class TReplaceMode : uint8_t { None, WholeCopy, WhatWasSaved };
  // Copies every table into newDatabaseFileName and, as replace says,
  // puts the copy in place of the database file while it is still held.
  // False when the copy was stopped, or (without ignoreErrors) incomplete.
  bool InternalCopyDatabase(const std::string& newDatabaseFileName, std::string& log, bool ignoreErrors,
                            const TZIXDatabaseCopySettings& settings, const TMaintenanceEvents& events,
                            TReplaceMode replace);
  // This database opened exclusively, silently and with the header's
  // errors suppressed, for a copy: held alone or not at all
  // (ZIXDatabaseInUseError); CloseAlone undoes it.
  void OpenAlone();
  void CloseAlone();
  // The new database of a copy, made and opened; nullptr when it could not
  // be made and errors are ignored (the log says why), 30449 otherwise.
  std::unique_ptr<TZIXDatabase> CreateCopyTarget(const std::string& newDatabaseFileName, std::string& log,
                                                 bool ignoreErrors, const TZIXDatabaseCopySettings& settings);
  // Copies one table with its indexes into target's file, progress
  // between minProgress and maxProgress.
  void CopyTableInto(TZIXTable& table, TZIXDatabase& target, std::string& log, bool& continueWork,
                     bool ignoreErrors, int32_t minProgress, int32_t maxProgress, const TMaintenanceEvents& events);
  bool CopyTables(TZIXDatabase& target, std::string& log, bool ignoreErrors, const TMaintenanceEvents& events);
  // InternalCopyDatabase; the new file is deleted when the copy failed
  // or was not put in place.
  bool CopyIntoNewFile(const std::string& newDatabaseFileName, std::string& log, bool ignoreErrors,
                       const TZIXDatabaseCopySettings& settings, const TMaintenanceEvents& events,
                       TReplaceMode replace);
  bool Compact(const std::string& newDatabaseFileName, TReplaceMode replace);
  TMaintenanceEvents RepairEvents();
  std::string MaintenanceFileName() const;
  void ReplaceDatabaseFile(const std::string& newFilePath);
  TZIXDatabaseCopySettings CurrentCopySettings() const;
  void CheckFreeSpace(const std::string& newDatabaseFileName);
  void RemoveLeftoverFile(const std::string& path);
  // The open database is this component's alone in the process.
  void CheckNoOtherSession();
  // The page manager of this open database's file; nullptr where it has
  // none (a database in memory).
  TZIXDiskPageManager* OwnDiskPages() const;
  void CheckNameSessionAndOpenOnce(bool inactive);
  TMaintenanceEvents Events(const TZIXMaintenanceNotifyEvent& before, const TZIXMaintenanceProgressEvent& progress,
                            const TZIXMaintenanceNotifyEvent& after, const char16_t* waitText, bool showWindowAtOnce);

  std::vector<TZIXDatabaseClient*> FDataSets;  // not owned
  bool FKeepConnection = true;
  bool FTemporary = false;
  bool FAcquiredHandle = false;
  bool FHandleShared = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  // The next open holds the file alone or fails (a maintenance copy's).
  bool FExclusiveRequired = false;
  int32_t FRefCount = 0;
  // Own handle, or one acquired from another database (FAcquiredHandle).
  std::unique_ptr<TZIXLocalSession> FOwnHandle;
  TZIXBaseSession* FHandle = nullptr;
  TZIXSession* FSession = nullptr;
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  std::u16string FPassword;
  TZIXCryptoAlgorithm FCryptoAlgorithm = craRijndael_128;
  int32_t FPageSize = ZIXDefaultPageSize;
  int32_t FPageCountInExtent = ZIXDefaultPageCountInExtent;
  bool FSilentMode = false;
  bool FNoRequestAutoRepair = false;
  bool FMultiUser = false;
  int32_t FMaxConnections = ZIXDefaultMaxConnections;
  bool FDisableTempFiles = false;
  // The wait dialog while a maintenance operation shows it.
  std::unique_ptr<TWaitProgress> FWait;
};
