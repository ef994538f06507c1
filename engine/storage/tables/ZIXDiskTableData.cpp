#include "engine/storage/tables/ZIXDiskTableData.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/storage/tables/ZIXDiskBlobManager.h"
#include "engine/storage/tables/ZIXDiskDatabaseData.h"
#include "engine/storage/pages/ZIXDiskFormat.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/tables/ZIXDiskRecordManager.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/btree/ZIXIndexManager.h"
#include "engine/storage/file/ZIXInternalFiles.h"
#include "engine/storage/tables/ZIXLocalBLOBStream.h"
#include "engine/storage/file/ZIXTableLocks.h"
#include "engine/storage/tables/ZIXTempEngine.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

int32_t SessionIDOf(const TZIXCursor& cursor) { return cursor.FSession ? cursor.FSession->FSessionID : 0; }
bool InTransaction(const TZIXCursor& cursor) { return cursor.FSession && cursor.FSession->FInTransaction; }
int32_t OpenTries(const TZIXCursor& cursor) { return cursor.FOpenOnce ? 1 : DiskTableLockBudget.OpenTries; }

// Holds the database's tables byte for a scope, unless told not to.
class TTablesLockHold {
 public:
  TTablesLockHold(TZIXDiskDatabaseData& data, bool take) : FData(take ? &data : nullptr) {
    if (FData) FData->LockTables();
  }
  ~TTablesLockHold() {
    if (!FData) return;
    try {
      FData->UnlockTables();
    } catch (...) {
      // The operation's own outcome is what the caller needs.
    }
  }
  TTablesLockHold(const TTablesLockHold&) = delete;
  TTablesLockHold& operator=(const TTablesLockHold&) = delete;

 private:
  TZIXDiskDatabaseData* FData;
};

// Sets a flag for a scope and puts the old value back.
class TFlagHold {
 public:
  TFlagHold(bool& flag, bool value) : FFlag(flag), FOld(flag) { FFlag = value; }
  ~TFlagHold() { FFlag = FOld; }
  TFlagHold(const TFlagHold&) = delete;
  TFlagHold& operator=(const TFlagHold&) = delete;

 private:
  bool& FFlag;
  bool FOld;
};

// The session's work with a table for a scope, as a guarded read marks
// it: while the session's locks keep other processes from changing the
// table and its counters were loaded under them, a cached page whose table
// state is the one loaded then is the file's page, and is not read again.
// Under any weaker lock every page is looked at as before.
class TWorkWithTable {
 public:
  TWorkWithTable(TZIXDiskTablePagesCacheManager& pages, int32_t sessionID, int32_t tableID)
      : FPages(pages), FSessionID(sessionID), FTableID(tableID) {
    FPages.BeginWorkWithTable(FSessionID, FTableID);
  }
  ~TWorkWithTable() {
    try {
      FPages.EndWorkWithTable(FSessionID, FTableID);
    } catch (...) {
      // The change's own outcome is what the caller needs.
    }
  }
  TWorkWithTable(const TWorkWithTable&) = delete;
  TWorkWithTable& operator=(const TWorkWithTable&) = delete;

 private:
  TZIXDiskTablePagesCacheManager& FPages;
  int32_t FSessionID;
  int32_t FTableID;
};

std::vector<uint8_t> StreamBytes(TZIXMemoryStream& stream) {
  std::vector<uint8_t> bytes(size_t(stream.GetSize()));
  stream.Seek(0, soBeginning);
  if (!bytes.empty()) stream.Read(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

}  // namespace

TZIXDiskTableLockBudget DiskTableLockBudget;

namespace {

thread_local int64_t TableLockRefusals = 0;

// Reads a table's counters file whole into buffer; False when it holds
// fewer bytes. Under a lock whose grant found no other process's commit
// since the file's pages were last read or checked, the cached pages are
// the file's, and their State is not read again. Apart from the load's
// common way, which finds the counters loaded and returns.
bool ReadCountersWhole(TZIXDiskPageManager& pages, TZIXInternalDBTransactedAccessFile& file, int32_t sessionID,
                       int32_t tableID, std::vector<uint8_t>& buffer) {
  TZIXCheckedPagesTrust trust(pages, pages.TablePagesCacheManager().CheckedUnderLock(sessionID, tableID));
  return file.ReadWholeFile(sessionID, buffer.data(), int32_t(buffer.size()));
}

}  // namespace

int64_t TZIXDiskTableData::TableLockRefusalsOfThisThread() { return TableLockRefusals; }

TZIXDiskTableReadCounters& DiskTableReadCounters() {
  static TZIXDiskTableReadCounters counters;
  return counters;
}

class TZIXDiskTableData::TWaitingCounters final : public IZIXDeferredChanges {
 public:
  explicit TWaitingCounters(TZIXDiskTableData& owner) : Owner(owner) {}
  void WriteDeferredChanges(int32_t sessionID) override { Owner.WriteDeferredCounters(sessionID); }
  void DropDeferredChanges(int32_t sessionID) noexcept override { Owner.DropDeferredCounters(sessionID); }

  TZIXDiskTableData& Owner;
  std::optional<int32_t> SessionID;
  std::vector<uint8_t> Bytes;
};

TZIXDiskTableData::TZIXDiskTableData(TZIXDiskDatabaseData& databaseData)
    : TZIXStorageTableData(&databaseData), FDiskDatabaseData(databaseData) {
  FPageManager = databaseData.PageManager();
}

TZIXDiskTableData::~TZIXDiskTableData() {
  ForgetUnsavedCounters();
  while (FStatementGuards > 0) FDiskDatabaseData.ReleaseGuardForStatement(FStatementGuards);
  // Indexes read their pages until they go; the BLOB manager's caches
  // belong to record buffers that are gone by now.
  FIndexManager.reset();
  FTemporaryPageManager.reset();
  FBlobManager.reset();
}

void TZIXDiskTableData::FreeIfNoCursorsConnected() {
  // Held on the database, which outlives this object.
  TZIXDatabaseLockHold hold(FDiskDatabaseData);
  if (FCursorList.empty()) FDiskDatabaseData.FreeTableData(this);
}

TZIXDiskPageManager& TZIXDiskTableData::DiskPages() const {
  TZIXDiskPageManager* pages = FDiskDatabaseData.DiskPageManager();
  if (pages == nullptr) throw EZIXException(20151, "Pointer is nil");
  return *pages;
}

bool TZIXDiskTableData::MultiUser() const { return FDiskDatabaseData.MultiUser(); }

TZIXDiskRecordManager& TZIXDiskTableData::DiskRecords() const {
  if (!FRecordManager) throw EZIXException(NoRecordManagerError, "Nil pointer occured");
  return static_cast<TZIXDiskRecordManager&>(*FRecordManager);
}

bool TZIXDiskTableData::HasBlobFields() const {
  return FFieldManager && !FFieldManager->BlobFieldNumbers().empty();
}

// ---------------------------------------------------------------------------
// Managers

void TZIXDiskTableData::CreateRecordManager() {
  FPageManager = &DiskPages();
  auto records = std::make_unique<TZIXDiskRecordManager>(&DiskPages(), FFieldManager.get(), this);
  records->Init(GetRecordBufferSize(), GetDiskRecordBufferSize(), FFieldManager->FFieldDefs->GetCount());
  FRecordManager = std::move(records);
}

void TZIXDiskTableData::CreateFieldManager(const TZIXFieldDefs& fieldDefs) {
  FFieldManager = MakeOwned<TZIXBaseFieldManager>(this);
  TZIXStorageTableData::CreateFieldManager(fieldDefs);
}

void TZIXDiskTableData::CreateIndexManager(const TZIXIndexDefs& indexDefs) {
  MakeIndexManager();
  TZIXStorageTableData::CreateIndexManager(indexDefs);
}

void TZIXDiskTableData::MakeIndexManager() {
  FIndexManager.reset();
  FTemporaryPageManager.reset();
  // Made when a temporary index first needs it, with the temporary files
  // setting of the open that made the managers (only a new load changes it).
  FIndexManager = MakeOwned<TZIXBaseIndexManager>(this, [this]() -> TZIXPageManager* {
    if (!FTemporaryPageManager) FTemporaryPageManager = std::make_unique<TZIXTemporaryPageManager>(FDisableTempFiles);
    return FTemporaryPageManager.get();
  });
}

void TZIXDiskTableData::CreateConstraintManager(const TZIXConstraintDefs& constraintDefs) {
  FConstraintManager = MakeOwned<TZIXBaseConstraintManager>(this);
  TZIXStorageTableData::CreateConstraintManager(constraintDefs);
}

void TZIXDiskTableData::CreateBlobManager() {
  FBlobManager = std::make_unique<TZIXDiskBlobManager>(&DiskPages(), FFieldManager.get(), FRecordManager.get());
}

int32_t TZIXDiskTableData::GetDiskRecordBufferSize() {
  const TZIXFieldDefs* defs = GetFieldDefs();
  if (defs == nullptr || defs->GetCount() == 0)
    throw EZIXException(NoDiskFieldsError, "Error creating table - no fields were specified");
  return defs->GetDiskRecordBufferSize();
}

void TZIXDiskTableData::MakeManagers() {
  FPageManager = &DiskPages();
  FFieldManager = MakeOwned<TZIXBaseFieldManager>(this);
  MakeIndexManager();
  FConstraintManager = MakeOwned<TZIXBaseConstraintManager>(this);
  FRecordManager = std::make_unique<TZIXDiskRecordManager>(&DiskPages(), FFieldManager.get(), this);
  CreateBlobManager();
}

void TZIXDiskTableData::FreeManagers() {
  ForgetUnsavedCounters();
  FRecordManager.reset();
  FConstraintManager.reset();
  FIndexManager.reset();
  FTemporaryPageManager.reset();
  FBlobManager.reset();
  FFieldManager.reset();
}

// ---------------------------------------------------------------------------
// Files and counters

void TZIXDiskTableData::CreateTableFiles() {
  TZIXDiskPageManager& pages = DiskPages();
  FTableLocksFile = std::make_unique<TZIXTableLocksFile>(&pages);
  FTableLocksFile->CreateFile(int32_t(FDiskDatabaseData.MaxSessionCount()));
  FTableMetadataFile = std::make_unique<TZIXInternalDBTransactedAccessFile>(pages, ptTableMetaDataPage);
  FTableMetadataFile->CreateFile(InternalSessionID);
  FTableMostUpdatedFile = std::make_unique<TZIXInternalDBTransactedAccessFile>(pages, ptTableMostUpdatedPage);
  FTableMostUpdatedFile->CreateFile(InternalSessionID);
}

void TZIXDiskTableData::OpenTableFiles(int32_t metadataFilePageNo, int32_t mostUpdatedFilePageNo,
                                       int32_t locksFilePageNo) {
  TZIXDirectAccessLayout locksFileLayout;
  OpenTableFiles(metadataFilePageNo, mostUpdatedFilePageNo, locksFilePageNo, locksFileLayout);
}

void TZIXDiskTableData::OpenTableFiles(int32_t metadataFilePageNo, int32_t mostUpdatedFilePageNo,
                                       int32_t locksFilePageNo, TZIXDirectAccessLayout& locksFileLayout) {
  TZIXDiskPageManager& pages = DiskPages();
  FTableLocksFile = std::make_unique<TZIXTableLocksFile>(&pages);
  FTableLocksFile->OpenFile(locksFilePageNo, locksFileLayout);
  OpenTransactedFiles(metadataFilePageNo, mostUpdatedFilePageNo);
}

void TZIXDiskTableData::OpenTransactedFiles(int32_t metadataFilePageNo, int32_t mostUpdatedFilePageNo) {
  TZIXDiskPageManager& pages = DiskPages();
  FTableMetadataFile = std::make_unique<TZIXInternalDBTransactedAccessFile>(pages, ptTableMetaDataPage);
  FTableMetadataFile->OpenFile(metadataFilePageNo);
  FTableMostUpdatedFile = std::make_unique<TZIXInternalDBTransactedAccessFile>(pages, ptTableMostUpdatedPage);
  FTableMostUpdatedFile->OpenFile(mostUpdatedFilePageNo);
}

void TZIXDiskTableData::DeleteTableFiles() {
  if (FTableLocksFile) FTableLocksFile->DeleteFile();
  if (FTableMetadataFile)
    FTableMetadataFile->DeleteFile(InternalSessionID, FTableMetadataFile->StartPageNo());
  if (FTableMostUpdatedFile)
    FTableMostUpdatedFile->DeleteFile(InternalSessionID, FTableMostUpdatedFile->StartPageNo());
}

void TZIXDiskTableData::FreeTableFiles() {
  ForgetUnsavedCounters();
  FTableLocksFile.reset();
  FTableMetadataFile.reset();
  FTableMostUpdatedFile.reset();
}

void TZIXDiskTableData::SaveMetadataFile(int32_t sessionID) {
  if (!FTableMetadataFile) throw EZIXException(NoMostUpdatedFileError, "Pointer is nil");
  FDiskDatabaseData.NoteStructureChange(sessionID);
  TZIXMemoryStream stream;
  FFieldManager->SaveMetadata(stream);
  FIndexManager->SaveMetadata(stream);
  FConstraintManager->SaveMetadata(stream);
  DiskRecords().SaveMetadata(stream);
  FBlobManager->SaveMetadata(stream);
  std::vector<uint8_t> bytes = StreamBytes(stream);
  FTableMetadataFile->WriteFile(sessionID, bytes.data(), int32_t(bytes.size()), acaZLIB, MetadataCompressionMode);
}

void TZIXDiskTableData::LoadMetadataFile(int32_t sessionID) { LoadMetadata(ReadMetadataFile(sessionID)); }

std::vector<uint8_t> TZIXDiskTableData::ReadMetadataFile(int32_t sessionID) {
  if (!FTableMetadataFile) throw EZIXException(NoMostUpdatedFileError, "Pointer is nil");
  int32_t size = 0, decompressedSize = 0;
  TZIXCompressionAlgorithm algorithm = acaNone;
  bool changed = false;
  FTableMetadataFile->GetFileSize(sessionID, size, decompressedSize, algorithm, changed, true);
  std::vector<uint8_t> bytes(size_t(std::max(decompressedSize, 0)));
  if (!bytes.empty()) FTableMetadataFile->ReadFile(sessionID, bytes.data(), int32_t(bytes.size()), true);
  return bytes;
}

void TZIXDiskTableData::LoadMetadata(const std::vector<uint8_t>& bytes,
                                     std::shared_ptr<const TZIXTableDefinitions>* parsed) {
  TZIXMemoryStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int64_t(bytes.size()));
  stream.Seek(0, soBeginning);
  FFieldManager->LoadMetadata(stream);
  FIndexManager->LoadMetadata(stream);
  FConstraintManager->LoadMetadata(stream);
  if (parsed != nullptr) *parsed = ParsedDefinitions(stream.Position());
  DiskRecords().LoadMetadata(stream);
  FBlobManager->LoadMetadata(stream);
}

std::shared_ptr<const TZIXTableDefinitions> TZIXDiskTableData::ParsedDefinitions(int64_t restOffset) const {
  auto definitions = std::make_shared<TZIXTableDefinitions>();
  try {
    auto fields = std::make_shared<TZIXFieldDefs>();
    fields->Assign(*FFieldManager->FFieldDefs);
    fields->ReferToOwnFields();
    definitions->Fields = std::move(fields);
    auto indexes = std::make_shared<TZIXIndexDefs>();
    indexes->Assign(*FIndexManager->FIndexDefs);
    definitions->Indexes = std::move(indexes);
    definitions->Constraints = FConstraintManager->FConstraintDefs.Shared();
  } catch (const Exception&) {
    // A copy checks what a parse does not (two indexes of one name, say):
    // such a table is parsed at every open, as it always was.
    return nullptr;
  }
  definitions->RestOffset = restOffset;
  return definitions;
}

void TZIXDiskTableData::LoadKeptMetadata(const TZIXTableFiles& kept) {
  const TZIXTableDefinitions* definitions = kept.Definitions.get();
  const int64_t size = int64_t(kept.Metadata.size());
  if (definitions == nullptr || definitions->Fields == nullptr || definitions->Indexes == nullptr ||
      definitions->Constraints == nullptr || definitions->RestOffset < 0 || definitions->RestOffset > size) {
    LoadMetadata(kept.Metadata);
    return;
  }
  FFieldManager->TakeDefinitions(definitions->Fields);
  FIndexManager->ShareIndexDefs(definitions->Indexes);
  FConstraintManager->FConstraintDefs.Share(definitions->Constraints);
  TZIXByteReadStream stream(kept.Metadata.data() + definitions->RestOffset, size - definitions->RestOffset);
  DiskRecords().LoadMetadata(stream);
  FBlobManager->LoadMetadata(stream);
}

void TZIXDiskTableData::CleanMostUpdated(int32_t sessionID) {
  if (!FTableMostUpdatedFile) throw EZIXException(NoMostUpdatedFileError, "Pointer is nil");
  FCountersSessionID.reset();
  FTableMostUpdatedFile->InitFileHeader(sessionID);
}

int32_t TZIXDiskTableData::MostUpdatedSize() const {
  return FFieldManager->MostUpdatedSize() + ZIXRecordManagerMostUpdatedSize;
}

void TZIXDiskTableData::BuildCounters(uint8_t* buffer, size_t size) const {
  // The two sections write every byte, as the check below makes sure.
  int32_t offset = 0;
  FFieldManager->SaveMostUpdated(buffer, offset);
  DiskRecords().SaveMostUpdated(buffer, int32_t(size), offset);
  if (offset != int32_t(size)) throw EZIXException(InvalidMostUpdatedError, "Invalid table header data");
}

void TZIXDiskTableData::WriteCounters(int32_t sessionID, const uint8_t* buffer, size_t size) {
  FCountersSessionID.reset();
  FTableMostUpdatedFile->WriteFile(sessionID, buffer, int32_t(size), acaNone, 0);
  DiskTableReadCounters().CountersWritten.fetch_add(1, std::memory_order_relaxed);
}

void TZIXDiskTableData::SaveMostUpdated(int32_t sessionID) {
  if (!FTableMostUpdatedFile) throw EZIXException(NoMostUpdatedFileError, "Pointer is nil");
  // Exactly the counters: a longer content would only carry stale bytes.
  // They are written at every change of a row outside a batch or a
  // transaction: a table of a few dozen columns keeps them on the stack
  // rather than in a block of the heap.
  const size_t size = size_t(MostUpdatedSize());
  std::array<uint8_t, 1024> onStack;
  std::vector<uint8_t> onHeap;
  if (size > onStack.size()) onHeap.resize(size);
  uint8_t* buffer = onHeap.empty() ? onStack.data() : onHeap.data();
  BuildCounters(buffer, size);
  WriteCounters(sessionID, buffer, size);
  // What the session's pages hold now is newer than what waited.
  if (WaitingCountersSession() == sessionID) ForgetUnsavedCounters();
  FLastUsedTableState = DiskRecords().FTableState;
  NoteCountersOf(sessionID);
}

std::optional<int32_t> TZIXDiskTableData::WaitingCountersSession() const {
  return FWaitingCounters ? FWaitingCounters->SessionID : std::nullopt;
}

void TZIXDiskTableData::DeferCounters(int32_t sessionID) {
  if (!FTableMostUpdatedFile) throw EZIXException(NoMostUpdatedFileError, "Pointer is nil");
  // One session's wait at a time (the sessions of a single-user file are
  // one): another's go to its pages first.
  const std::optional<int32_t> waiting = WaitingCountersSession();
  if (waiting && *waiting != sessionID) WriteUnsavedCounters();
  if (!FWaitingCounters) FWaitingCounters = std::make_unique<TWaitingCounters>(*this);
  // The bytes a save would write now: whatever memory takes on after
  // (an autoincrement value a refused row drew, another session's load)
  // is no part of them, as it would be no part of the file.
  std::vector<uint8_t>& bytes = FWaitingCounters->Bytes;
  const size_t size = size_t(MostUpdatedSize());
  if (bytes.size() != size) bytes.resize(size);
  BuildCounters(bytes.data(), bytes.size());
  if (!FWaitingCounters->SessionID) {
    DiskPages().AddDeferredChanges(FWaitingCounters.get());
    FWaitingCounters->SessionID = sessionID;
  }
  FLastUsedTableState = DiskRecords().FTableState;
  NoteCountersOf(sessionID);
}

void TZIXDiskTableData::WriteUnsavedCounters() {
  const std::optional<int32_t> waiting = WaitingCountersSession();
  if (!waiting) return;
  WriteCounters(*waiting, FWaitingCounters->Bytes.data(), FWaitingCounters->Bytes.size());
  ForgetUnsavedCounters();
}

void TZIXDiskTableData::ForgetUnsavedCounters() noexcept {
  if (!WaitingCountersSession()) return;
  FWaitingCounters->SessionID.reset();
  DiskPages().RemoveDeferredChanges(FWaitingCounters.get());
}

void TZIXDiskTableData::WriteDeferredCounters(int32_t sessionID) {
  if (WaitingCountersSession() == sessionID) WriteUnsavedCounters();
}

void TZIXDiskTableData::DropDeferredCounters(int32_t sessionID) noexcept {
  if (WaitingCountersSession() != sessionID) return;
  ForgetUnsavedCounters();
  // Memory may hold the dropped changes: the file is read before their
  // next use.
  FCountersSessionID.reset();
  FCountersStale = true;
}

void TZIXDiskTableData::TakeCounters(int32_t sessionID, const uint8_t* buffer, int32_t size) {
  if (LoadValue<int32_t>(buffer) != FFieldManager->FFieldDefs->GetCount())
    throw EZIXException(InvalidMostUpdatedError, "Invalid table header data");
  int32_t offset = 0;
  FFieldManager->LoadMostUpdated(buffer, size, offset);
  DiskRecords().LoadMostUpdated(buffer, size, offset);
  FLastUsedTableState = DiskRecords().FTableState;
  DiskPages().TablePagesCacheManager().SetIsMostUpdatedLoaded(sessionID, FTableID, FLastUsedTableState);
  FCountersStale = false;
  NoteCountersOf(sessionID);
}

bool TZIXDiskTableData::CountersCurrentFor(int32_t sessionID) const {
  return !FCountersStale && FCountersSessionID == sessionID &&
         FCountersViewGeneration == DiskPages().ViewGeneration();
}

void TZIXDiskTableData::NoteCountersOf(int32_t sessionID) {
  FCountersSessionID = sessionID;
  FCountersViewGeneration = DiskPages().ViewGeneration();
}

void TZIXDiskTableData::LoadMostUpdated(int32_t sessionID, bool forceRead) {
  if (!FTableMostUpdatedFile) throw EZIXException(NoMostUpdatedFileError, "Pointer is nil");
  TZIXDiskTablePagesCacheManager& bookkeeping = DiskPages().TablePagesCacheManager();
  const TZIXDiskTablePagesCacheManager::TMostUpdatedLoad load = bookkeeping.MostUpdatedLoad(sessionID, FTableID);
  const bool loadedBefore = !forceRead && load.Loaded;
  // The session held the table locked since it loaded them, or the
  // process holds the file's single-user claim: no other process changed
  // them, and when nothing of this process did either (no other session's
  // load or save, no commit, cancel or dropped pages) the file holds what
  // memory does. A multi-user statement reads every record under its lock,
  // each read asking here; a single-user insert asks at every row.
  const bool noOtherWriter = load.LoadedUnderLock ||
                             (!FDiskDatabaseData.MultiUser() && FDiskDatabaseData.SingleUserConnected());
  if (loadedBefore && CountersCurrentFor(sessionID) && noOtherWriter) return;
  // The session's pages would hold the bytes that wait; other sessions
  // never see its pages.
  if (WaitingCountersSession() == sessionID) {
    TakeCounters(sessionID, FWaitingCounters->Bytes.data(), int32_t(FWaitingCounters->Bytes.size()));
    return;
  }
  FCountersSessionID.reset();
  // The slot count must be the field count and the content long enough
  // for it; anything else is not this table's counters.
  const int32_t expected = MostUpdatedSize();
  std::vector<uint8_t> buffer(static_cast<size_t>(expected), 0);
  if (forceRead) {
    // Every open reads them so: the start page is taken once.
    if (!ReadCountersWhole(DiskPages(), *FTableMostUpdatedFile, sessionID, FTableID, buffer))
      throw EZIXException(InvalidMostUpdatedError, "Invalid table header data");
    TakeCounters(sessionID, buffer.data(), expected);
    return;
  }
  int32_t size = 0, decompressedSize = 0;
  TZIXCompressionAlgorithm algorithm = acaNone;
  bool changed = false;
  FTableMostUpdatedFile->GetFileSize(sessionID, size, decompressedSize, algorithm, changed, !loadedBefore);
  if (decompressedSize < expected) throw EZIXException(InvalidMostUpdatedError, "Invalid table header data");
  // The size check above synchronised the start page unless the counters
  // were loaded before; nothing was released since.
  FTableMostUpdatedFile->ReadFile(sessionID, buffer.data(), expected, changed, !loadedBefore);
  TakeCounters(sessionID, buffer.data(), expected);
}

// ---------------------------------------------------------------------------
// Repair

void TZIXDiskTableData::RebuildRecordPageIndex(int32_t sessionID) {
  if (DiskRecords().DiskRecordBufferSize() >= DiskPages().PageDataSize())
    throw EZIXException(LargeTableRepairError, "Cannot repair page index for large table. Table name: \"%s\"",
                        {FTableName});
  DiskRecords().RebuildRecordPageIndex(sessionID);
}

void TZIXDiskTableData::ValidateRecordPageIndex(TZIXCursor& cursor) {
  DiskRecords().ValidateRecordPageIndex(SessionIDOf(cursor));
}

void TZIXDiskTableData::ValidateAndRepairMostUpdatedAndRecordPageIndex(TZIXCursor& cursor) {
  const int32_t sessionID = SessionIDOf(cursor);
  try {
    LoadMostUpdated(sessionID, true);
    ValidateRecordPageIndex(cursor);
    return;
  } catch (const Exception&) {
    // Damaged counters or page index: rebuilt from the record pages below.
  }
  try {
    FFieldManager->InitLastAutoIncValues();
    RebuildRecordPageIndex(sessionID);
    SaveMetadataFile(sessionID);
    CleanMostUpdated(sessionID);
    SaveMostUpdated(sessionID);
    TZIXStorageTableData::ApplyChanges(sessionID, false);
  } catch (...) {
    DiskPages().CancelChanges(sessionID);
    throw;
  }
}

// ---------------------------------------------------------------------------
// Structure

void TZIXDiskTableData::CreateTable(TZIXCursor* cursor, TZIXFieldDefs& fieldDefs, TZIXIndexDefs& indexDefs,
                                    TZIXConstraintDefs& constraintDefs) {
  TZIXTableDataLock lock(*this);
  if (fieldDefs.GetCount() < 1)
    throw EZIXException(NoFieldDefsError, "Error creating table - no fields were specified");
  if (cursor != nullptr) {
    FTableName = cursor->FTableName;
    FDisableTempFiles = cursor->FDisableTempFiles;
  }
  FTableID = FDiskDatabaseData.GetNewObjectId();
  TTablesLockHold tables(FDiskDatabaseData, true);
  try {
    struct TFreeFiles {
      TZIXDiskTableData& Table;
      ~TFreeFiles() { Table.FreeTableFiles(); }
    } freeFiles{*this};
    CreateTableFiles();
    CreateFieldManager(fieldDefs);
    FFieldManager->CheckBLOBFieldDefs();
    CreateIndexManager(indexDefs);
    CreateConstraintManager(constraintDefs);
    CreateRecordManager();
    CreateBlobManager();
    SaveMostUpdated(InternalSessionID);
    DiskRecords().CreateRecordPageIndex();
    if (HasBlobFields()) FBlobManager->CreateBlobPageIndex();
    FIndexManager->CreateIndexesByIndexDefs(nullptr);
    SaveMetadataFile(InternalSessionID);
    FDiskDatabaseData.AddTable(FTableID, FTableName, FTableMetadataFile->StartPageNo(),
                           FTableMostUpdatedFile->StartPageNo(), FTableLocksFile->GetStartPageNo());
    DiskPages().ApplyChanges(InternalSessionID);
  } catch (...) {
    DiskPages().CancelChanges(InternalSessionID);
    FreeManagers();
    throw;
  }
}

void TZIXDiskTableData::LoadFilesAndMetadata(int32_t sessionID) {
  int32_t metadataPageNo = -1, mostUpdatedPageNo = -1, locksPageNo = -1;
  FDiskDatabaseData.OpenTable(FTableName, FTableID, metadataPageNo, mostUpdatedPageNo, locksPageNo);
  OpenTableFiles(metadataPageNo, mostUpdatedPageNo, locksPageNo);
  MakeManagers();
  const std::vector<uint8_t> metadata = ReadMetadataFile(sessionID);
  LoadMetadata(metadata);
  NoteLoadedMetadata(metadata);
  InitRecords();
}

void TZIXDiskTableData::NoteLoadedMetadata(const std::vector<uint8_t>& bytes) {
  FStructureUnchecked = false;
  FSuperseded = false;
  // Only a guarded reader looks at it again; a holder of the claim keeps
  // no copy.
  if (FDiskDatabaseData.ReadsGuarded())
    FLoadedMetadata = bytes;
  else
    FLoadedMetadata.clear();
}

bool TZIXDiskTableData::StillAsStored(const TZIXCursor& cursor) {
  // Nothing moved since the last look (always so for a holder of the claim).
  if (!FStructureUnchecked && !FSuperseded) return true;
  TZIXTableDataLock lock(*this);
  if (FSuperseded) return false;
  if (!FStructureUnchecked || !FDiskDatabaseData.ReadsGuarded() || !FTableMetadataFile) return true;
  FSuperseded = !StoredAsLoaded(SessionIDOf(cursor));
  FStructureUnchecked = false;
  return !FSuperseded;
}

bool TZIXDiskTableData::StoredAsLoaded(int32_t sessionID) {
  FDiskDatabaseData.BeginTableFilesRead();
  if (!FDiskDatabaseData.TableExists(FTableName)) return false;
  int32_t tableID = -1, metadataPageNo = -1, mostUpdatedPageNo = -1, locksPageNo = -1;
  FDiskDatabaseData.OpenTable(FTableName, tableID, metadataPageNo, mostUpdatedPageNo, locksPageNo);
  // Another table under the name (dropped and made anew, restructured):
  // the pages of this one may be anybody's now.
  if (tableID != FTableID || metadataPageNo != FTableMetadataFile->StartPageNo() ||
      mostUpdatedPageNo != FTableMostUpdatedFile->StartPageNo() ||
      locksPageNo != FTableLocksFile->GetStartPageNo())
    return false;
  // The same table: only a change of its structure writes its metadata.
  return ReadMetadataFile(sessionID) == FLoadedMetadata;
}

void TZIXDiskTableData::RaiseIfChangedByOtherProcess(const TZIXCursor& cursor) {
  if (StillAsStored(cursor)) return;
  throw EZIXException(ChangedByOtherProcessError,
                      "Table '%s' was changed by another process since it was opened; close it and open it again",
                      {FTableName});
}

void TZIXDiskTableData::LoadKeptFilesAndMetadata(int32_t sessionID, const TZIXTableFiles* kept) {
  // Kept files handed in are those whose locks file the open's lock was
  // taken on, opened from the same record: it stays as it is.
  const bool locksFileOpen =
      kept != nullptr && FTableLocksFile && FTableLocksFile->GetStartPageNo() == kept->LocksFilePageNo;
  if (kept == nullptr) kept = FDiskDatabaseData.KeptTableFiles(FTableName);
  if (kept != nullptr) {
    FTableID = kept->TableID;
    if (locksFileOpen) {
      OpenTransactedFiles(kept->MetadataFilePageNo, kept->MostUpdatedFilePageNo);
    } else {
      TZIXDirectAccessLayout locksFileLayout = kept->LocksFileLayout;
      OpenTableFiles(kept->MetadataFilePageNo, kept->MostUpdatedFilePageNo, kept->LocksFilePageNo,
                     locksFileLayout);
    }
    MakeManagers();
    LoadKeptMetadata(*kept);
    NoteLoadedMetadata(kept->Metadata);
    InitRecords();
    return;
  }
  const TZIXStoredState before = FDiskDatabaseData.BeginTableFilesRead();
  TZIXTableFiles files;
  FDiskDatabaseData.OpenTable(FTableName, files.TableID, files.MetadataFilePageNo, files.MostUpdatedFilePageNo,
                              files.LocksFilePageNo);
  FTableID = files.TableID;
  OpenTableFiles(files.MetadataFilePageNo, files.MostUpdatedFilePageNo, files.LocksFilePageNo,
                 files.LocksFileLayout);
  MakeManagers();
  files.Metadata = ReadMetadataFile(sessionID);
  LoadMetadata(files.Metadata, &files.Definitions);
  NoteLoadedMetadata(files.Metadata);
  InitRecords();
  FDiskDatabaseData.KeepTableFiles(FTableName, std::move(files), before);
}

void TZIXDiskTableData::InitRecords() {
  DiskRecords().Init(GetRecordBufferSize(), GetDiskRecordBufferSize(), FFieldManager->FFieldDefs->GetCount());
}

void TZIXDiskTableData::LoadTable(TZIXCursor& cursor, const TZIXTableFiles* kept) {
  FDisableTempFiles = cursor.FDisableTempFiles;
  // A table opened for repair is read from the file, whatever was kept.
  if (FIsRepairing || cursor.FIsRepairing)
    LoadFilesAndMetadata(SessionIDOf(cursor));
  else
    LoadKeptFilesAndMetadata(SessionIDOf(cursor), kept);
  if (FIsRepairing || cursor.FIsRepairing)
    ValidateAndRepairMostUpdatedAndRecordPageIndex(cursor);
  else
    LoadMostUpdated(SessionIDOf(cursor), true);
  FExclusive = cursor.FExclusive;
}

void TZIXDiskTableData::BeginInspection(int32_t sessionID) {
  TZIXTableDataLock lock(*this);
  try {
    LoadFilesAndMetadata(sessionID);
    LoadMostUpdated(sessionID, true);
  } catch (...) {
    EndInspection();
    throw;
  }
}

void TZIXDiskTableData::EndInspection() {
  TZIXTableDataLock lock(*this);
  FreeManagers();
  FreeTableFiles();
}

void TZIXDiskTableData::OpenTable(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  const TZIXLockType lockType = cursor.FExclusive ? ltX : ltIS;
  if (!FCursorList.empty()) {
    if (cursor.FExclusive && !FExclusive)
      throw EZIXException(OpenByOtherCursorsError,
                          "Cannot access table '%s' in exclusive mode. Table is open by another cursors",
                          {FTableName});
    // Another cursor of the process holds the table: its definition is
    // still the one loaded, unless another process changed it (a guarded
    // reader's).
    if (FStructureUnchecked || FSuperseded) RaiseIfChangedByOtherProcess(cursor);
    TZIXStorageTableData::OpenTable(cursor);
    if (!LockTable(SessionIDOf(cursor), lockType, OpenTries(cursor), DiskTableLockBudget.OpenDelay,
                   true)) {
      CloseTable(cursor);
      RaiseOpenRefused(cursor);
    }
  } else {
    try {
      if (MultiUser()) {
        LoadUnderLock(cursor, lockType);
      } else {
        // A guarded reader reads under the header byte, which keeps every
        // commit out, the other process's changes of tables too; the
        // tables byte is that process's to take, and waiting for it here
        // would hold up its commit, which waits for the header byte.
        TTablesLockHold tables(FDiskDatabaseData, !FDiskDatabaseData.ReadsGuarded());
        LoadTable(cursor);
      }
    } catch (...) {
      FreeManagers();
      FreeTableFiles();
      throw;
    }
    TZIXStorageTableData::OpenTable(cursor);
  }
  cursor.FTableLockedByCursor = true;
  TakeGuardedShareLockAtOpen(cursor, lockType);
}

void TZIXDiskTableData::TakeGuardedShareLockAtOpen(TZIXCursor& cursor, TZIXLockType lockType) {
  if (MultiUser() || !FDiskDatabaseData.ReadsGuarded() || !cursor.FShareLockAtOpen || lockType != ltIS) return;
  // The statement's hold of the header byte begins while the open's
  // holds it still: no commit comes between the layout loaded and the
  // statement's reads.
  cursor.FShareLockTakenAtOpen = LockTable(SessionIDOf(cursor), ltS, 1, 0, true);
}

void TZIXDiskTableData::RaiseOpenRefused(const TZIXCursor& cursor) const {
  if (cursor.FExclusive)
    throw EZIXException(ExclusiveLockedByUserError,
                        "Cannot access table '%s' in exclusive mode. Table is open by another user", {FTableName});
  throw EZIXException(TableLockedError, "Cannot open table '%s'. Table is locked", {FTableName});
}

std::pair<int32_t, int32_t> TZIXDiskTableData::ListedTable() {
  FDiskDatabaseData.BeginTableFilesRead();
  int32_t tableID = -1, metadataPageNo = -1, mostUpdatedPageNo = -1, locksPageNo = -1;
  FDiskDatabaseData.OpenTable(FTableName, tableID, metadataPageNo, mostUpdatedPageNo, locksPageNo);
  return {tableID, locksPageNo};
}

void TZIXDiskTableData::LoadUnderLock(TZIXCursor& cursor, TZIXLockType lockType) {
  if (LoadKeptUnderLock(cursor, lockType)) return;
  for (int32_t round = 1;; ++round) {
    std::pair<int32_t, int32_t> listed;
    {
      TTablesLockHold tables(FDiskDatabaseData, true);
      listed = ListedTable();
      FTableID = listed.first;
      FTableLocksFile = std::make_unique<TZIXTableLocksFile>(&DiskPages());
      FTableLocksFile->OpenFile(listed.second);
    }
    // The wait is made without the tables byte: whoever holds the table
    // may need it to finish.
    if (!TakeOpenLock(cursor, lockType, OpenTries(cursor))) {
      FreeTableFiles();
      RaiseOpenRefused(cursor);
    }
    try {
      TTablesLockHold tables(FDiskDatabaseData, true);
      // Whoever held the table may have replaced it (a restructure) or
      // dropped it meanwhile: the name must still name the table locked.
      if (ListedTable() == listed) {
        LoadTable(cursor);
        return;
      }
    } catch (...) {
      ReleaseOpenLock(cursor, lockType);
      throw;
    }
    ReleaseOpenLock(cursor, lockType);
    FreeTableFiles();
    if (round >= ZIXOpenNameRounds) RaiseOpenRefused(cursor);
  }
}

bool TZIXDiskTableData::LoadKeptUnderLock(TZIXCursor& cursor, TZIXLockType lockType) {
  if (FIsRepairing || cursor.FIsRepairing) return false;
  const TZIXTableFiles* kept = FDiskDatabaseData.PeekKeptTableFiles(FTableName);
  if (kept == nullptr) return false;
  const int32_t tableID = kept->TableID;
  const int32_t locksFilePageNo = kept->LocksFilePageNo;
  TZIXDirectAccessLayout locksFileLayout = kept->LocksFileLayout;
  FTableID = tableID;
  FTableLocksFile = std::make_unique<TZIXTableLocksFile>(&DiskPages());
  FTableLocksFile->OpenFile(locksFilePageNo, locksFileLayout);
  // One try: a table held by another process is waited for on the way
  // that looks its name up, which also finds a table replaced meanwhile.
  const uint64_t checksBefore = DiskPages().StateChecks();
  if (!TakeOpenLock(cursor, lockType, 1)) {
    FreeTableFiles();
    return false;
  }
  try {
    // The State the grant's check read, or one read now: while it shows
    // no other process's commit since the files were kept, the name still
    // names this table, as it did then, and the lock keeps it so.
    std::optional<int32_t> stateUnderLock;
    if (DiskPages().StateChecks() != checksBefore && DiskPages().CheckedState() >= 0)
      stateUnderLock = int32_t(DiskPages().CheckedState());
    kept = FDiskDatabaseData.KeptTableFiles(FTableName, stateUnderLock);
    if (kept != nullptr && kept->TableID == tableID && kept->LocksFilePageNo == locksFilePageNo) {
      LoadTable(cursor, kept);
      return true;
    }
  } catch (...) {
    ReleaseOpenLock(cursor, lockType);
    throw;
  }
  ReleaseOpenLock(cursor, lockType);
  FreeTableFiles();
  return false;
}

bool TZIXDiskTableData::TakeOpenLock(TZIXCursor& cursor, TZIXLockType lockType, int32_t tries) {
  const int32_t sessionID = SessionIDOf(cursor);
  cursor.FShareLockTakenAtOpen = false;
  // The statement's shared lock first, so that the open's ltIS needs no
  // byte of its own; taken only where it is free at once, as the
  // statement would otherwise have taken it.
  if (cursor.FShareLockAtOpen && lockType == ltIS && LockTable(sessionID, ltS, 1, 0, true)) {
    if (LockTable(sessionID, ltIS, 1, 0, true)) {
      cursor.FShareLockTakenAtOpen = true;
      return true;
    }
    UnlockQuietly(sessionID, ltS);
  }
  return LockTable(sessionID, lockType, tries, DiskTableLockBudget.OpenDelay, true);
}

void TZIXDiskTableData::ReleaseOpenLock(TZIXCursor& cursor, TZIXLockType lockType) noexcept {
  const int32_t sessionID = SessionIDOf(cursor);
  UnlockQuietly(sessionID, lockType);
  if (std::exchange(cursor.FShareLockTakenAtOpen, false)) UnlockQuietly(sessionID, ltS);
}

void TZIXDiskTableData::UnlockQuietly(int32_t sessionID, TZIXLockType lockType) noexcept {
  try {
    UnlockTable(sessionID, lockType, true);
  } catch (...) {
    // The error that ended the open is the one to report.
  }
}

void TZIXDiskTableData::CloseWithUnsavedCounters() {
  const std::optional<int32_t> waiting = WaitingCountersSession();
  if (!waiting) return;
  const int32_t sessionID = *waiting;
  try {
    WriteUnsavedCounters();
  } catch (...) {
    // Rows whose counters cannot reach the pages are never committed.
    ForgetUnsavedCounters();
    DiskPages().CancelChanges(sessionID);
    FreeManagers();
    FreeTableFiles();
    throw;
  }
}

void TZIXDiskTableData::CloseTable(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  const bool listed = std::find(FCursorList.begin(), FCursorList.end(), &cursor) != FCursorList.end();
  if (listed && FTableLocksFile && cursor.FTableLockedByCursor) {
    UnlockTable(SessionIDOf(cursor), cursor.FExclusive ? ltX : ltIS, true);
    cursor.FTableLockedByCursor = false;
  }
  // The open's lock went first: where the shared lock covered it, it had
  // no byte, and the shared lock now goes without handing one over. One
  // the open took that nobody took over goes too.
  const bool shareLock = std::exchange(cursor.FShareLockGoesWithClose, false) |
                         std::exchange(cursor.FShareLockTakenAtOpen, false);
  if (listed && FTableLocksFile && shareLock) UnlockTable(SessionIDOf(cursor), ltS, true);
  TZIXStorageTableData::CloseTable(cursor);
  if (FCursorList.empty()) {
    CloseWithUnsavedCounters();
    FreeManagers();
    FreeTableFiles();
  }
}

void TZIXDiskTableData::DeleteTable(TZIXCursor* cursor, bool designMode) {
  TZIXTableDataLock lock(*this);
  TZIXStorageTableData::DeleteTable(cursor, designMode);
  if (cursor == nullptr) throw EZIXException(NoRecordManagerError, "Nil pointer occured");
  TFlagHold exclusive(cursor->FExclusive, true);
  // The table is taken from every other session first, the tables byte
  // only then, so that nobody waits for that byte while this waits.
  OpenTable(*cursor);
  DeleteOpenTable(*cursor, nullptr);
}

void TZIXDiskTableData::DeleteReplacingBy(TZIXCursor& holder, const std::string& replacementName) {
  TZIXTableDataLock lock(*this);
  if (FCursorList.size() != 1 || FCursorList.front() != &holder || !holder.FExclusive)
    throw EZIXException(TableOpenOnDeleteError, "Cannot delete table '%s'. Table is open by another dataset",
                        {FTableName});
  DeleteOpenTable(holder, &replacementName);
}

void TZIXDiskTableData::DeleteOpenTable(TZIXCursor& cursor, const std::string* replacementName) {
  // Committed only when every step succeeded; otherwise the table stays
  // whole and nothing of the deletion reaches the file.
  try {
    TTablesLockHold tables(FDiskDatabaseData, true);
    DeleteAllIndexes(nullptr);
    FBlobManager->Delete(InternalSessionID);
    DiskRecords().Delete(InternalSessionID);
    // Given up while the tables byte is held: an opener that gets the
    // table now finds it gone once it has the byte.
    UnlockTable(SessionIDOf(cursor), ltX, true);
    cursor.FTableLockedByCursor = false;
    DeleteTableFiles();
    FreeTableFiles();
    CloseTable(cursor);
    FDiskDatabaseData.RemoveTable(FTableName);
    if (replacementName != nullptr) FDiskDatabaseData.RenameTable(*replacementName, FTableName);
    DiskPages().ApplyChanges(InternalSessionID);
  } catch (...) {
    DiskPages().CancelChanges(InternalSessionID);
    if (std::find(FCursorList.begin(), FCursorList.end(), &cursor) != FCursorList.end()) CloseTable(cursor);
    throw;
  }
}

void TZIXDiskTableData::EmptyTable(TZIXCursor* cursor) {
  TZIXTableDataLock lock(*this);
  if (cursor == nullptr) throw EZIXException(NoRecordManagerError, "Nil pointer occured");
  TFlagHold exclusive(cursor->FExclusive, true);
  OpenTable(*cursor);
  FDiskDatabaseData.NoteStructureChange(SessionIDOf(*cursor));
  struct TClose {
    TZIXDiskTableData& Table;
    TZIXCursor& Cursor;
    ~TClose() {
      try {
        Table.CloseTable(Cursor);
      } catch (...) {
      }
    }
  } close{*this, *cursor};
  const int32_t sessionID = SessionIDOf(*cursor);
  try {
    TZIXStorageTableData::EmptyTable(cursor);
    FBlobManager->Empty(sessionID);
    DiskRecords().Empty(sessionID);
    SaveMostUpdated(sessionID);
    ApplyChanges(sessionID, InTransaction(*cursor));
  } catch (...) {
    RaiseAfterFailedChange(*cursor);
  }
}

void TZIXDiskTableData::RenameTable(const std::string& newTableName, TZIXCursor* cursor) {
  TZIXTableDataLock lock(*this);
  if (cursor == nullptr) throw EZIXException(NoRecordManagerError, "Nil pointer occured");
  TFlagHold exclusive(cursor->FExclusive, true);
  // Opening exclusively proves that nobody else has the table open, and
  // keeps it so until the new name is committed.
  OpenTable(*cursor);
  try {
    TTablesLockHold tables(FDiskDatabaseData, true);
    FDiskDatabaseData.RenameTable(FTableName, newTableName);
    DiskPages().ApplyChanges(InternalSessionID);
  } catch (...) {
    DiskPages().CancelChanges(InternalSessionID);
    CloseTable(*cursor);
    throw;
  }
  CloseTable(*cursor);
  FTableName = newTableName;
}

void TZIXDiskTableData::RenameField(const std::string& fieldName, const std::string& newFieldName) {
  TZIXTableDataLock lock(*this);
  try {
    TZIXStorageTableData::RenameField(fieldName, newFieldName);
    SaveMetadataFile(InternalSessionID);
    DiskPages().ApplyChanges(InternalSessionID);
  } catch (...) {
    DiskPages().CancelChanges(InternalSessionID);
    throw;
  }
}

void TZIXDiskTableData::AddIndex(TZIXIndexDef& indexDef, TZIXCursor* cursor) {
  TZIXTableDataLock lock(*this);
  const int32_t sessionID = cursor ? SessionIDOf(*cursor) : InternalSessionID;
  const bool inTransaction = cursor && InTransaction(*cursor);
  try {
    TZIXStorageTableData::AddIndex(indexDef, cursor);
    if (!indexDef.FTemporary) SaveMetadataFile(sessionID);
    ApplyChanges(sessionID, inTransaction);
  } catch (...) {
    CancelChanges(sessionID, inTransaction);
    throw;
  }
}

void TZIXDiskTableData::DeleteIndex(int32_t indexID, TZIXCursor* cursor) {
  TZIXTableDataLock lock(*this);
  const TZIXIndexDefs* defs = GetIndexDefs();
  const auto* indexDef = defs ? static_cast<const TZIXIndexDef*>(defs->GetDefByObjectId(indexID)) : nullptr;
  const bool temporary = indexDef != nullptr && indexDef->FTemporary;
  TZIXStorageTableData::DeleteIndex(indexID, cursor);
  if (cursor == nullptr) return;
  if (!temporary) SaveMetadataFile(SessionIDOf(*cursor));
  ApplyChanges(SessionIDOf(*cursor), InTransaction(*cursor));
}

// ---------------------------------------------------------------------------
// Changes

void TZIXDiskTableData::ApplyChanges(int32_t sessionID, bool inTransaction) {
  TZIXStorageTableData::ApplyChanges(sessionID, inTransaction);
  if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(sessionID);
}

void TZIXDiskTableData::CancelChanges(int32_t sessionID, bool inTransaction) {
  TZIXStorageTableData::CancelChanges(sessionID, inTransaction);
  if (FTemporaryPageManager) FTemporaryPageManager->CancelChanges(sessionID);
  // Inside a transaction nothing of the file was dropped.
  if (!inTransaction) FollowDroppedChanges(sessionID);
}

void TZIXDiskTableData::Rollback(int32_t sessionID) {
  if (!FRecordManager) return;
  if (FTemporaryPageManager) FTemporaryPageManager->CancelChanges(sessionID);
  FollowDroppedChanges(sessionID);
}

void TZIXDiskTableData::FollowDroppedChanges(int32_t sessionID) noexcept {
  if (!FRecordManager) return;
  // Counters of the dropped changes that never reached the pages go too.
  DropDeferredCounters(sessionID);
  const int32_t stateBefore = DiskRecords().FTableState;
  bool reloaded = false;
  try {
    LoadMostUpdated(sessionID, true);
    reloaded = true;
  } catch (...) {
    // Read again before their next use; the change's own error is the one
    // reported.
    FCountersStale = true;
  }
  // The states of the dropped changes come again with later changes:
  // nothing a cursor built at one of them may pass for current then.
  if (!reloaded || DiskRecords().FTableState != stateBefore)
    for (TZIXCursor* cursor : FCursorList) {
      if (cursor->FRecordBitmap) cursor->FRecordBitmap->FTableState = -1;
      if (cursor->FIndexPositionCache) cursor->FIndexPositionCache->TableState = -1;
      cursor->FUniqueMatch.Held = false;
    }
  try {
    // Temporary indexes that took the dropped changes are built again from
    // the records left, now, as the next change goes into them unread.
    TZIXStorageTableData::Rollback(sessionID);
    if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(sessionID);
  } catch (...) {
    // Left stale: the next read that synchronises them builds them again.
  }
}

int64_t TZIXDiskTableData::LastAutoincValue(int32_t fieldNo, TZIXBaseSession& session) {
  TZIXTableDataLock lock(*this);
  return FFieldManager->GetLastAutoinc(session, fieldNo);
}

void TZIXDiskTableData::UndoFailedChange(TZIXCursor& cursor) noexcept {
  const int32_t sessionID = SessionIDOf(cursor);
  try {
    if (FBlobManager && cursor.FCurrentRecordBuffer) ClearModifiedBLOBFieldsInRecordBuffer(cursor.FCurrentRecordBuffer);
  } catch (...) {
  }
  try {
    // Inside a transaction the whole transaction goes: the database data
    // rolls back the pages and every table it lists; this table follows
    // below also when it is not listed yet.
    if (InTransaction(cursor)) cursor.FSession->Rollback();
    CancelChanges(sessionID, false);
  } catch (...) {
    // The change's own error is the one to report.
  }
}

void TZIXDiskTableData::RaiseAfterFailedChange(TZIXCursor& cursor) {
  const bool inTransaction = InTransaction(cursor);
  UndoFailedChange(cursor);
  if (!inTransaction) throw;
  try {
    throw;
  } catch (const EZIXException& error) {
    EZIXException rolledBack = error;
    rolledBack.SetMessage("The transaction was rolled back: " + error.Message());
    throw rolledBack;
  }
}

void TZIXDiskTableData::FinishChange(TZIXCursor& cursor) {
  // A batch and a transaction commit their rows at once: their counters
  // are written once, as the commit begins.
  const bool inTransaction = InTransaction(cursor);
  if (cursor.FBatchUpdate || inTransaction)
    DeferCounters(SessionIDOf(cursor));
  else
    SaveMostUpdated(SessionIDOf(cursor));
  if (!cursor.FBatchUpdate) ApplyChanges(SessionIDOf(cursor), inTransaction);
}

void TZIXDiskTableData::SynchronizeTemporary(TZIXCursor& cursor) {
  bool isChanged = false;
  if (FIndexManager) FIndexManager->SynchronizeTemporaryIndexes(cursor, isChanged);
  if (isChanged && FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionIDOf(cursor));
}

bool TZIXDiskTableData::InsertRecord(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  if (!FRecordManager) throw EZIXException(InsertNoRecordManagerError, "Nil pointer occured");
  if (cursor.FCurrentRecordBuffer == nullptr) throw EZIXException(InsertNoRecordBufferError, "Nil pointer occured");
  const int32_t sessionID = SessionIDOf(cursor);
  bool result = false;
  try {
    if (MultiUser()) SynchronizeTemporary(cursor);
    FBlobManager->WriteBlobs(sessionID, cursor.FCurrentRecordBuffer);
    TZIXPageItemID recordID{0, 0};
    result = DiskRecords().AddRecord(sessionID, cursor.FCurrentRecordBuffer, recordID);
    if (result) {
      cursor.CurrentRecordID = recordID;
      MarkInBitmap(cursor);
      FIndexManager->InsertRecord(cursor);
      cursor.FirstPosition = false;
      cursor.LastPosition = false;
      FinishChange(cursor);
    }
  } catch (...) {
    RaiseAfterFailedChange(cursor);
  }
  return result;
}

void TZIXDiskTableData::StoreCopiedRecord(TZIXCursor& cursor, bool enterIndexes, bool appendPages,
                                          const std::vector<int32_t>& blobFields,
                                          const TZIXBaseFieldManager::TLayoutCopy& toDisk) {
  TZIXTableDataLock lock(*this);
  if (!FRecordManager) throw EZIXException(InsertNoRecordManagerError, "Nil pointer occured");
  const int32_t sessionID = SessionIDOf(cursor);
  if (!blobFields.empty()) {
    if (appendPages)
      FBlobManager->WriteCopiedBlobsOf(sessionID, cursor.FCurrentRecordBuffer, blobFields);
    else
      FBlobManager->WriteBlobsOf(sessionID, cursor.FCurrentRecordBuffer, blobFields);
  }
  TZIXPageItemID recordID{0, 0};
  if (appendPages)
    DiskRecords().AddCopiedRecord(sessionID, cursor.FCurrentRecordBuffer, toDisk, recordID);
  else if (!DiskRecords().AddRecord(sessionID, cursor.FCurrentRecordBuffer, recordID))
    throw EZIXException(InsertNoRecordManagerError, "Cannot add record");
  cursor.CurrentRecordID = recordID;
  if (enterIndexes) FIndexManager->InsertRecord(cursor);
}

void TZIXDiskTableData::PutCopiedPage() {
  TZIXTableDataLock lock(*this);
  DiskRecords().PutCopiedPage();
}

void TZIXDiskTableData::ForgetCopiedBlobPage() noexcept {
  if (FBlobManager) FBlobManager->ForgetCopiedBlobPage();
}

void TZIXDiskTableData::SaveCopiedCounters(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  if (FBlobManager) FBlobManager->FlushCopiedBlobPage(SessionIDOf(cursor));
  DiskRecords().FlushCopiedPage(SessionIDOf(cursor));
  SaveMostUpdated(SessionIDOf(cursor));
}

void TZIXDiskTableData::CheckUpdateCursor(const TZIXCursor& cursor) const {
  if (!FRecordManager) throw EZIXException(UpdateNoRecordManagerError, "Nil pointer occured");
  if (cursor.FCurrentRecordBuffer == nullptr) throw EZIXException(UpdateNoRecordBufferError, "Nil pointer occured");
}

bool TZIXDiskTableData::StoreUpdatedRecord(TZIXCursor& cursor, int32_t sessionID, ZIXTakenPage* held,
                                           std::optional<bool> keysKept) {
  // The record keeps its ID, so an update of columns outside every index
  // (SET c = c + 1 over a table) leaves each entry where it is.
  const bool keysChange = keysKept ? !*keysKept : FIndexManager->UpdateChangesKeys(cursor);
  if (keysChange) FIndexManager->UpdateRecord(cursor, true);
  FBlobManager->WriteBlobs(sessionID, cursor.FCurrentRecordBuffer);
  const bool result =
      held != nullptr ? DiskRecords().UpdateHeldRecord(sessionID, cursor.FCurrentRecordBuffer, cursor.CurrentRecordID, *held)
                      : DiskRecords().UpdateRecord(sessionID, cursor.FCurrentRecordBuffer, cursor.CurrentRecordID);
  if (held != nullptr) held->Put();
  if (!result) throw EZIXException(CurrentRecordUnreadableError, "Cannot find record position in index");
  if (keysChange)
    FIndexManager->UpdateRecord(cursor, false);
  else
    FIndexManager->CountUpdateKeepingKeys();
  MarkInBitmap(cursor);
  FinishChange(cursor);
  return result;
}

bool TZIXDiskTableData::UpdateRecord(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  CheckUpdateCursor(cursor);
  const int32_t sessionID = SessionIDOf(cursor);
  bool result = false;
  try {
    std::optional<TWorkWithTable> work;
    if (MultiUser()) {
      LoadMostUpdated(sessionID);
      work.emplace(DiskPages().TablePagesCacheManager(), sessionID, FTableID);
      SynchronizeTemporary(cursor);
    }
    result = StoreUpdatedRecord(cursor, sessionID);
  } catch (...) {
    RaiseAfterFailedChange(cursor);
  }
  return result;
}

template <typename TWhenEqual>
std::optional<bool> TZIXDiskTableData::CompareStoredRecord(TZIXCursor& cursor, const uint8_t* shown,
                                                           TWhenEqual whenEqual) {
  TZIXTableDataLock lock(*this);
  const int32_t sessionID = SessionIDOf(cursor);
  std::optional<TWorkWithTable> work;
  if (MultiUser()) {
    // The writers' lock the caller holds was checked against other
    // processes' commits when it was granted, and keeps them out since:
    // no readers' lock of its own, as the change that follows takes none.
    LoadMostUpdated(sessionID);
    work.emplace(DiskPages().TablePagesCacheManager(), sessionID, FTableID);
  } else {
    RefreshStaleCounters(cursor);
  }
  ZIXTakenPage held;
  const std::optional<bool> same = DiskRecords().StoredRecordEquals(sessionID, cursor.CurrentRecordID, shown, &held);
  if (same && *same) whenEqual(sessionID, held);
  return same;
}

template <typename TChange>
TZIXDiskTableData::TStoredChange TZIXDiskTableData::ChangeStoredRecord(TZIXCursor& cursor, const uint8_t* shown,
                                                                       TChange change) {
  bool result = false;
  // The change as UpdateRecord or DeleteRecord makes it; the counters they
  // would reload are the ones the check just loaded, under the lock held
  // since.
  //
  // The record's page stays taken from the check to the change, whose image
  // is then the one compared: nothing in between can put another in its
  // place. Other processes commit nothing while the statement's writers'
  // lock on the table is held (and a single-user file has none). The cache
  // trims and drops only pages nobody uses, and writes and publishes pages
  // only at the change's finish, after the page is given back. A
  // temporary index rebuilt in between reads the table through the same
  // page object: it is read again in place only when clean and not vouched
  // for by the table state loaded for this work, as a second take would
  // read it. A failed change gives the page back before the rollback,
  // which drops the session's changed pages only when none is in use.
  const std::optional<bool> same = CompareStoredRecord(cursor, shown, [&](int32_t sessionID, ZIXTakenPage& held) {
    try {
      if (MultiUser()) SynchronizeTemporary(cursor);
      result = change(sessionID, held);
    } catch (...) {
      held = ZIXTakenPage();
      RaiseAfterFailedChange(cursor);
    }
  });
  if (!same) return TStoredChange::Gone;
  if (!*same) return TStoredChange::Modified;
  return result ? TStoredChange::Changed : TStoredChange::Refused;
}

TZIXDiskTableData::TStoredChange TZIXDiskTableData::UpdateStoredRecord(TZIXCursor& cursor, const uint8_t* shown,
                                                                       std::optional<bool> keysKept) {
  CheckUpdateCursor(cursor);
  return ChangeStoredRecord(cursor, shown, [&](int32_t sessionID, ZIXTakenPage& held) {
    return StoreUpdatedRecord(cursor, sessionID, &held, keysKept);
  });
}

bool TZIXDiskTableData::DeleteRecord(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  if (!FRecordManager) throw EZIXException(DeleteNoRecordManagerError, "Nil pointer occured");
  const int32_t sessionID = SessionIDOf(cursor);
  bool result = false;
  try {
    std::optional<TWorkWithTable> work;
    if (MultiUser()) {
      LoadMostUpdated(sessionID);
      work.emplace(DiskPages().TablePagesCacheManager(), sessionID, FTableID);
      SynchronizeTemporary(cursor);
    }
    result = RemoveRecord(cursor, sessionID, nullptr);
  } catch (...) {
    RaiseAfterFailedChange(cursor);
  }
  return result;
}

bool TZIXDiskTableData::RemoveRecord(TZIXCursor& cursor, int32_t sessionID, ZIXTakenPage* held) {
  // The neighbour that becomes current: the next record, else the prior.
  bool hasNeighbour = false;
  TZIXPageItemID neighbour{0, 0};
  if (!cursor.FNoPositionAfterDelete) {
    ZIXMemoryBlock saved = cursor.SavePosition();
    ZIXMemoryBlock scratch(cursor.FRecordBufferSize);
    uint8_t* own = cursor.FCurrentRecordBuffer;
    cursor.FCurrentRecordBuffer = scratch.Data();
    try {
      if (TZIXStorageTableData::GetRecordBuffer(cursor, grmNext) == grrOK) {
        hasNeighbour = true;
        neighbour = cursor.CurrentRecordID;
      } else {
        cursor.RestorePosition(saved);
        if (TZIXStorageTableData::GetRecordBuffer(cursor, grmPrior) == grrOK) {
          hasNeighbour = true;
          neighbour = cursor.CurrentRecordID;
        }
      }
    } catch (...) {
      cursor.FCurrentRecordBuffer = own;
      cursor.RestorePosition(saved);
      throw;
    }
    cursor.FCurrentRecordBuffer = own;
    cursor.RestorePosition(saved);
  }
  ClearBLOBFieldsInRecordBuffer(cursor.FCurrentRecordBuffer);
  FBlobManager->DeleteBlobs(sessionID, cursor.FCurrentRecordBuffer);
  // A record found stored as the buffer holds it gives the indexes its
  // keys from the buffer; where the buffer's BLOB values were just
  // cleared, from the record read again, as for any other delete.
  if (held != nullptr && !HasBlobFields())
    FIndexManager->DeleteStoredRecord(cursor);
  else
    FIndexManager->DeleteRecord(cursor);
  const int32_t tableState = DiskRecords().FTableState;
  TZIXPageItemID recordID = cursor.CurrentRecordID;
  const bool result = held != nullptr ? DiskRecords().DeleteHeldRecord(sessionID, recordID, *held)
                                      : DiskRecords().DeleteRecord(sessionID, recordID);
  if (held != nullptr) held->Put();
  if (!result) return false;
  const TZIXPageItemID deleted = cursor.CurrentRecordID;
  FinishChange(cursor);
  if (cursor.FRecordBitmap && cursor.FRecordBitmap->Active()) {
    TZIXRecordBitmap& bitmap = *cursor.FRecordBitmap;
    bitmap.HideRecord(deleted);
    // The bitmap saw every change up to this one: it stays current.
    if (bitmap.FTableState == tableState && !cursor.IsDistinctApplied())
      bitmap.FTableState = DiskRecords().FTableState;
  }
  if (!hasNeighbour) {
    cursor.FirstPosition = true;
    cursor.LastPosition = false;
  } else {
    cursor.FirstPosition = false;
    cursor.LastPosition = false;
    cursor.CurrentRecordID = neighbour;
  }
  return true;
}

TZIXDiskTableData::TStoredChange TZIXDiskTableData::DeleteStoredRecord(TZIXCursor& cursor, const uint8_t* shown) {
  if (!FRecordManager) throw EZIXException(DeleteNoRecordManagerError, "Nil pointer occured");
  return ChangeStoredRecord(cursor, shown, [&](int32_t sessionID, ZIXTakenPage& held) {
    return RemoveRecord(cursor, sessionID, &held);
  });
}

// ---------------------------------------------------------------------------
// Reads

void TZIXDiskTableData::RefreshStaleCounters(TZIXCursor& cursor) {
  if (FCountersStale && FRecordManager) LoadMostUpdated(SessionIDOf(cursor), true);
}

int64_t TZIXDiskTableData::FollowGuardedMoves(int64_t movesRead, bool stepsOn) {
  if (!FDiskDatabaseData.ReadsGuarded()) return movesRead;
  // Read under the database lock, whose hold saw the file's State.
  const int64_t moves = FDiskDatabaseData.GuardedMoves();
  if (stepsOn && movesRead != -1 && movesRead != moves)
    throw EZIXException(ReadAcrossCommitsError,
                        "Database was changed by another process while rows of table '%s' were read; read them "
                        "again from the start",
                        {FTableName});
  return moves;
}

template <typename TResult, typename TRead>
TResult TZIXDiskTableData::GuardedRead(TZIXCursor& cursor, int32_t lockedError, TResult refused, bool workBracket,
                                       bool syncTemporary, TRead read) {
  TZIXTableDataLock lock(*this);
  if (!MultiUser()) {
    if (FStructureUnchecked || FSuperseded) RaiseIfChangedByOtherProcess(cursor);
    RefreshStaleCounters(cursor);
    // A guarded reader learns of another process's changes only here; its
    // temporary indexes follow them as a multi-user reader's do.
    if (syncTemporary) SynchronizeTemporary(cursor);
    return read();
  }
  const int32_t sessionID = SessionIDOf(cursor);
  if (FReadRunDepth > 0 && FReadRunSessionID == sessionID) {
    // The run's lock, counters and work bracket stand for this read.
    if (syncTemporary) SynchronizeTemporary(cursor);
    return read();
  }
  if (!LockTable(sessionID, ltS, DiskTableLockBudget.ReadTries, DiskTableLockBudget.ReadDelay, true)) {
    if (lockedError == 0) return refused;
    throw EZIXException(lockedError, "Table is locked");
  }
  struct TRelease {
    TZIXDiskTableData& Table;
    int32_t SessionID;
    bool Work;
    ~TRelease() {
      try {
        if (Work) Table.DiskPages().TablePagesCacheManager().EndWorkWithTable(SessionID, Table.FTableID);
        Table.UnlockTable(SessionID, ltS, false);
      } catch (...) {
        // The read's own outcome is what the caller needs.
      }
    }
  } release{*this, sessionID, false};
  // A dead writer's half commit was rolled back, and pages another
  // process's commit made stale were dropped, when the lock manager
  // granted the session's lock on the table: while the session holds it
  // (this one, or a stronger one that covered it) no other process can
  // commit a change of the table, so each record read needs no look of
  // its own.
  LoadMostUpdated(sessionID);
  if (workBracket) {
    DiskPages().TablePagesCacheManager().BeginWorkWithTable(sessionID, FTableID);
    release.Work = true;
  }
  if (syncTemporary) SynchronizeTemporary(cursor);
  return read();
}

TZIXGetRecordResult TZIXDiskTableData::GetRecordBuffer(TZIXCursor& cursor, TZIXGetRecordMode getRecordMode) {
  const TZIXGetRecordResult result = GuardedRead(cursor, 0, grrError, true, true, [&] {
    // A read of the current record again leaves the walk where it stands.
    if (getRecordMode != grmCurrent)
      cursor.FGuardedMovesRead =
          FollowGuardedMoves(cursor.FGuardedMovesRead, !cursor.FirstPosition && !cursor.LastPosition);
    return TZIXStorageTableData::GetRecordBuffer(cursor, getRecordMode);
  });
  if (result == grrOK) DiskTableReadCounters().RecordsFetched.fetch_add(1, std::memory_order_relaxed);
  return result;
}

void TZIXDiskTableData::BeginPageRuns(bool growing) {
  TZIXTableDataLock lock(*this);
  DiskPages().BeginPageRuns(growing);
}

void TZIXDiskTableData::EndPageRuns() {
  TZIXTableDataLock lock(*this);
  DiskPages().EndPageRuns();
}

bool TZIXDiskTableData::ReadRecordRun(TZIXCursor& cursor, TZIXRecordRun& run) {
  const size_t before = run.Rows.size();
  const bool read = GuardedRead(cursor, TableLockedError, false, true, true, [&] {
    run.GuardedMovesRead = FollowGuardedMoves(run.GuardedMovesRead, !run.AtStart);
    return TZIXStorageTableData::ReadRecordRun(cursor, run);
  });
  if (read)
    DiskTableReadCounters().RecordsFetched.fetch_add(int64_t((run.Rows.size() - before) / run.RowSize),
                                                     std::memory_order_relaxed);
  return read;
}

std::optional<bool> TZIXDiskTableData::StoredRecordEquals(TZIXCursor& cursor, const uint8_t* shown) {
  return CompareStoredRecord(cursor, shown, [](int32_t, ZIXTakenPage&) {});
}

bool TZIXDiskTableData::BeginReadRun(int32_t sessionID) {
  TZIXTableDataLock lock(*this);
  if (!MultiUser() || (FReadRunDepth > 0 && FReadRunSessionID != sessionID)) return false;
  if (FReadRunDepth == 0) {
    if (!LockTable(sessionID, ltS, DiskTableLockBudget.ReadTries, DiskTableLockBudget.ReadDelay, true)) return false;
    try {
      LoadMostUpdated(sessionID);
      DiskPages().TablePagesCacheManager().BeginWorkWithTable(sessionID, FTableID);
    } catch (...) {
      UnlockTable(sessionID, ltS, true);
      throw;
    }
    FReadRunSessionID = sessionID;
  }
  ++FReadRunDepth;
  return true;
}

void TZIXDiskTableData::EndReadRun(int32_t sessionID) {
  TZIXTableDataLock lock(*this);
  if (FReadRunDepth == 0 || FReadRunSessionID != sessionID) return;
  if (--FReadRunDepth > 0) return;
  FReadRunSessionID = -1;
  DiskPages().TablePagesCacheManager().EndWorkWithTable(sessionID, FTableID);
  UnlockTable(sessionID, ltS, false);
}

bool TZIXDiskTableData::ReadAllInIndexOrder(TZIXCursor& cursor,
                                            const std::function<bool(const uint8_t* record)>& take) {
  return GuardedRead(cursor, 0, false, true, true, [&] {
    return TZIXStorageTableData::ReadAllInIndexOrder(cursor, [&](const uint8_t* record) {
      DiskTableReadCounters().RecordsFetched.fetch_add(1, std::memory_order_relaxed);
      return take(record);
    });
  });
}

bool TZIXDiskTableData::ReadFieldsInIndexOrder(TZIXCursor& cursor, const std::vector<TZIXFieldCopy>& copies,
                                               const uint8_t* blank, int32_t imageSize,
                                               const TZIXImageRunTake& takeRun) {
  return GuardedRead(cursor, 0, false, true, true, [&] {
    return TZIXStorageTableData::ReadFieldsInIndexOrder(
        cursor, copies, blank, imageSize, [&](const uint8_t* images, size_t count) {
          DiskTableReadCounters().RecordsFetched.fetch_add(int64_t(count), std::memory_order_relaxed);
          return takeRun(images, count);
        });
  });
}

bool TZIXDiskTableData::Locate(TZIXCursor& cursor, TZIXExpression* searchExpression) {
  return GuardedRead(cursor, LocateLockedError, false, true, true, [&] {
    cursor.FGuardedMovesRead = FollowGuardedMoves(cursor.FGuardedMovesRead, false);
    return TZIXStorageTableData::Locate(cursor, searchExpression);
  });
}

bool TZIXDiskTableData::FindKey(TZIXCursor& cursor, TZIXSearchCondition searchCondition) {
  return GuardedRead(cursor, FindKeyLockedError, false, true, true, [&] {
    cursor.FGuardedMovesRead = FollowGuardedMoves(cursor.FGuardedMovesRead, false);
    return TZIXStorageTableData::FindKey(cursor, searchCondition);
  });
}

void TZIXDiskTableData::SetRecNo(TZIXCursor& cursor, int64_t recNo) {
  GuardedRead(cursor, SetRecNoLockedError, false, true, true, [&] {
    cursor.FGuardedMovesRead = FollowGuardedMoves(cursor.FGuardedMovesRead, false);
    TZIXStorageTableData::SetRecNo(cursor, recNo);
    return true;
  });
}

int64_t TZIXDiskTableData::GetRecNo(TZIXCursor& cursor) {
  return GuardedRead(cursor, GetRecNoLockedError, int64_t(-1), true, true,
                     [&] { return TZIXStorageTableData::GetRecNo(cursor); });
}

int64_t TZIXDiskTableData::GetRecordCount(TZIXCursor& cursor) {
  TZIXTableDataLock lock(*this);
  if (!cursor.IsViewRestricted()) {
    RefreshStaleCounters(cursor);
    return TZIXStorageTableData::GetRecordCount(cursor);
  }
  // A filtered view is counted by reading every record into its bitmap:
  // as one read under the table's lock, where each page is checked
  // against the file once rather than at every record it holds.
  return GuardedRead(cursor, RecordCountLockedError, int64_t(0), true, false, [&] {
    // The count reads every record page in turn: in runs of pages, one
    // read of the file each.
    struct TRuns {
      TZIXDiskPageManager& Pages;
      explicit TRuns(TZIXDiskPageManager& pages) : Pages(pages) { Pages.BeginPageRuns(); }
      ~TRuns() { Pages.EndPageRuns(); }
    } runs(DiskPages());
    return TZIXStorageTableData::GetRecordCount(cursor);
  });
}

int64_t TZIXDiskTableData::InternalGetRecordCount(TZIXCursor& cursor) {
  return GuardedRead(cursor, RecordCountLockedError, int64_t(0), false, false,
                     [&] { return DiskRecords().FRecordCount; });
}

void TZIXDiskTableData::InternalSetRecNo(TZIXCursor& cursor, int64_t recNo) {
  GuardedRead(cursor, InternalSetRecNoLockedError, false, true, false, [&] {
    cursor.FGuardedMovesRead = FollowGuardedMoves(cursor.FGuardedMovesRead, false);
    DiskRecords().SetRecNo(SessionIDOf(cursor), recNo, cursor.CurrentRecordID);
    return true;
  });
}

int64_t TZIXDiskTableData::InternalGetRecNo(TZIXCursor& cursor) {
  return GuardedRead(cursor, InternalGetRecNoLockedError, int64_t(-1), true, false, [&] {
    int64_t recNo = -1;
    DiskRecords().GetRecNo(SessionIDOf(cursor), cursor.CurrentRecordID, recNo);
    return recNo;
  });
}

// ---------------------------------------------------------------------------
// Record bitmap numbering

int64_t TZIXDiskTableData::GetBitmapRecordCount(int32_t sessionID) {
  TZIXDiskRecordManager& records = DiskRecords();
  int32_t lastPageNo = -1;
  if (!records.EdgeRecordPage(sessionID, false, lastPageNo)) return 1;
  return (int64_t(lastPageNo) + 1) * records.MaxRecordsOnPage();
}

int64_t TZIXDiskTableData::GetBitmapRecNoByRecordID(const TZIXPageItemID& recordID) {
  return int64_t(recordID.PageNo) * DiskRecords().MaxRecordsOnPage() + recordID.PageItemNo;
}

TZIXPageItemID TZIXDiskTableData::GetRecordIDByBitmapRecNo(int64_t recordNo) {
  const int32_t perPage = DiskRecords().MaxRecordsOnPage();
  return {int32_t(recordNo / perPage), uint16_t(recordNo % perPage)};
}

// ---------------------------------------------------------------------------
// BLOB hooks

TZIXDiskBlobManager& TZIXDiskTableData::Blobs() const {
  if (!FBlobManager) throw EZIXException(NoRecordBufferError, "Nil pointer occured");
  return *FBlobManager;
}

const TZIXFieldDef& TZIXDiskTableData::BlobFieldDef(int32_t fieldNo) {
  const TZIXFieldDefs* defs = GetFieldDefs();
  if (defs == nullptr || fieldNo < 0 || fieldNo >= defs->GetCount() ||
      !IsBLOBFieldType(defs->GetDef(fieldNo)->FBaseFieldType))
    throw EZIXException(NoRecordBufferError, "Nil pointer occured");
  return *defs->GetDef(fieldNo);
}

std::unique_ptr<TZIXStream> TZIXDiskTableData::InternalCreateBlobStream(TZIXCursor& cursor, bool /*toInsert*/,
                                                                        int32_t fieldNo, TZIXBLOBOpenMode openMode) {
  TZIXTableDataLock lock(*this);
  if (FStructureUnchecked || FSuperseded) RaiseIfChangedByOtherProcess(cursor);
  const TZIXFieldDef& fieldDef = BlobFieldDef(fieldNo);
  TZIXDiskBlobManager& blobs = Blobs();
  if (fieldDef.FBLOBBlockSize == 0)
    throw EZIXException(BlobBlockSizeZeroError, "Stream block size = 0 is not allowed");
  auto raw = std::make_unique<TZIXTemporaryStream>(FDisableTempFiles);
  uint8_t* recordBuffer = cursor.FCurrentRecordBuffer;
  if (openMode == bomWrite || recordBuffer == nullptr || CheckNullFlag(fieldNo, recordBuffer))
    return CreateLocalBLOBStream(fieldDef, std::move(raw), nullptr, &cursor, openMode, fieldNo,
                                 BlobBlockSizeZeroError);
  try {
    TZIXPartialBLOBDescriptor stored{0, 0};
    blobs.CopyBlobFromRecordBufferToStream(SessionIDOf(cursor), recordBuffer, fieldNo, stored, *raw);
    if (stored.UncompressedSize < 0) throw EZIXException(InvalidBlobSizeError, "Invalid blob field size");
    return CreateLocalBLOBStream(fieldDef, std::move(raw), &stored, &cursor, openMode, fieldNo,
                                 BlobBlockSizeZeroError);
  } catch (...) {
    // A value that cannot be read is not kept in the buffer either.
    blobs.ClearBlobInRecordBuffer(recordBuffer, fieldNo, true);
    throw;
  }
}

bool TZIXDiskTableData::ReadBlobInPlace(TZIXCursor& cursor, int32_t fieldNo,
                                        const std::function<void(const uint8_t*, int64_t)>& read) {
  TZIXTableDataLock lock(*this);
  if (FStructureUnchecked || FSuperseded) RaiseIfChangedByOtherProcess(cursor);
  const TZIXFieldDef& fieldDef = BlobFieldDef(fieldNo);
  uint8_t* recordBuffer = cursor.FCurrentRecordBuffer;
  // A compressed value is decoded by the stream; a NULL, and every fault,
  // are the stream's to give and report as they always were.
  if (fieldDef.FBLOBCompressionAlgorithm != acaNone || fieldDef.FBLOBBlockSize <= 0 || recordBuffer == nullptr ||
      CheckNullFlag(fieldNo, recordBuffer))
    return false;
  TZIXDiskBlobManager& blobs = Blobs();
  const TZIXBlobCache* cache = nullptr;
  try {
    cache = blobs.LoadedFieldCache(SessionIDOf(cursor), recordBuffer, fieldNo);
  } catch (...) {
    // As the stream's: a value that cannot be read is not kept either.
    blobs.ClearBlobInRecordBuffer(recordBuffer, fieldNo, true);
    throw;
  }
  // What the stream checks of a stored uncompressed value before it reads
  // the first UncompressedSize bytes.
  if (cache == nullptr || cache->NumBlocks < 0 || cache->UncompressedSize < 0 ||
      cache->UncompressedSize > cache->CompressedSize())
    return false;
  read(cache->BlobData.Data(), cache->UncompressedSize);
  return true;
}

void TZIXDiskTableData::WriteBLOBFieldToRecordBuffer(TZIXCursor& cursor, int32_t fieldNo, TZIXStream& blobStream) {
  TZIXTableDataLock lock(*this);
  BlobFieldDef(fieldNo);
  auto* stream = dynamic_cast<TZIXLocalBLOBStream*>(&blobStream);
  if (stream == nullptr || cursor.FCurrentRecordBuffer == nullptr)
    throw EZIXException(NoRecordBufferError, "Nil pointer occured");
  // Whether the value was written is the local stream's to say: the
  // dataset-level stream marks it.
  if (!stream->Modified()) return;
  stream->CompressedStream().SetModified(true);
  Blobs().CopyBlobFromStreamToRecordBuffer(cursor.FCurrentRecordBuffer, fieldNo, stream->CompressedStream(),
                                           stream->RawStream());
}

void TZIXDiskTableData::GetDirectBlobData(TZIXCursor& cursor, int32_t fieldNo, uint8_t* recordBuffer,
                                          TZIXPartialTemporaryBLOBDescriptor& blobDescriptor,
                                          const uint8_t*& blobData) {
  TZIXTableDataLock lock(*this);
  if (recordBuffer == nullptr) throw EZIXException(NoRecordBufferError, "Nil pointer occured");
  Blobs().GetDirectBlobInfoFromRecordBuffer(SessionIDOf(cursor), recordBuffer, fieldNo, blobDescriptor, blobData);
}

void TZIXDiskTableData::SetDirectBlobData(TZIXCursor& cursor, int32_t fieldNo, uint8_t* recordBuffer,
                                          TZIXPartialTemporaryBLOBDescriptor& blobDescriptor,
                                          const uint8_t*& blobData) {
  TZIXTableDataLock lock(*this);
  if (recordBuffer == nullptr) throw EZIXException(NoRecordBufferError, "Nil pointer occured");
  Blobs().SetDirectBlobInfoFromRecordBuffer(SessionIDOf(cursor), recordBuffer, fieldNo, blobDescriptor, blobData);
}

void TZIXDiskTableData::FreeDirectBlobData(TZIXCursor&, int32_t fieldNo, uint8_t* recordBuffer,
                                           TZIXPartialTemporaryBLOBDescriptor&, const uint8_t*& blobData) {
  TZIXTableDataLock lock(*this);
  blobData = nullptr;
  if (recordBuffer != nullptr && FBlobManager) FBlobManager->ClearBlobInRecordBuffer(recordBuffer, fieldNo, false);
}

bool TZIXDiskTableData::CarryCopiedBlob(TZIXCursor& cursor, TZIXDiskTableData& source, TZIXCursor& sourceCursor,
                                        const uint8_t* sourceRow, uint8_t* recordBuffer, int32_t fieldNo,
                                        TZIXBlobReadHint& hint) {
  TZIXTableDataLock sourceLock(source);
  TZIXTableDataLock lock(*this);
  if (!FBlobManager || !source.FBlobManager) return false;
  return FBlobManager->CarryCopiedSmallBlob(SessionIDOf(cursor), *source.FBlobManager, SessionIDOf(sourceCursor),
                                            sourceRow, recordBuffer, fieldNo, hint);
}

void TZIXDiskTableData::ClearBLOBFieldInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo) {
  TZIXTableDataLock lock(*this);
  if (FBlobManager) FBlobManager->ClearBlobInRecordBuffer(recordBuffer, fieldNo, false);
}

void TZIXDiskTableData::ClearModifiedBLOBFieldsInRecordBuffer(uint8_t* recordBuffer) {
  TZIXTableDataLock lock(*this);
  const TZIXFieldDefs* defs = GetFieldDefs();
  if (!FBlobManager || defs == nullptr) return;
  for (int32_t fieldNo = 0; fieldNo < defs->GetCount(); ++fieldNo)
    if (IsBLOBFieldType(defs->GetDef(fieldNo)->FBaseFieldType))
      FBlobManager->ClearBlobInRecordBuffer(recordBuffer, fieldNo, true);
}

// ---------------------------------------------------------------------------
// Locks

bool TZIXDiskTableData::LockTable(int32_t sessionID, TZIXLockType lockType, int32_t tryCount, int32_t delay,
                                  bool allowXIRWAfterSIRW) {
  if (!MultiUser()) {
    if (lockType == ltS) FDiskDatabaseData.HoldGuardForStatement(FStatementGuards);
    return true;
  }
  if (!FTableLocksFile || !FDiskDatabaseData.TableLockManager()) throw EZIXException(20176, "Pointer is nil");
  const uint64_t checksBefore = DiskPages().StateChecks();
  const bool locked = FDiskDatabaseData.TableLockManager()->LockTable(sessionID, lockType, *FTableLocksFile, tryCount,
                                                                   delay, false, allowXIRWAfterSIRW);
  if (!locked) ++TableLockRefusals;
  if (!locked || (lockType != ltS && lockType != ltRW)) return locked;
  TZIXDiskTablePagesCacheManager& bookkeeping = DiskPages().TablePagesCacheManager();
  if (lockType == ltS) bookkeeping.TableIsSLocked(sessionID, FTableID);
  if (lockType == ltRW) bookkeeping.TableIsRWLocked(sessionID, FTableID);
  // The grant looked at the file's State under this lock (see CheckJournal).
  if (DiskPages().StateChecks() != checksBefore) bookkeeping.NoteCheckUnderLock(sessionID, FTableID);
  return locked;
}

bool TZIXDiskTableData::HoldsLockUntilTransactionEnd(int32_t sessionID) {
  if (!MultiUser() || !FTableLocksFile || !FDiskDatabaseData.TableLockManager()) return false;
  return FDiskDatabaseData.TableLockManager()->HoldsLockUntilTransactionEnd(sessionID, *FTableLocksFile);
}

bool TZIXDiskTableData::HoldsRecordLock(int32_t sessionID) {
  if (!MultiUser() || !FTableLocksFile || !FDiskDatabaseData.TableLockManager()) return false;
  return FDiskDatabaseData.TableLockManager()->HoldsRecordLock(sessionID, *FTableLocksFile);
}

bool TZIXDiskTableData::UnlockTable(int32_t sessionID, TZIXLockType lockType, bool ignoreIfNoLock) {
  if (!MultiUser()) {
    if (lockType == ltS && FStatementGuards > 0) FDiskDatabaseData.ReleaseGuardForStatement(FStatementGuards);
    return true;
  }
  if (!FTableLocksFile || !FDiskDatabaseData.TableLockManager()) throw EZIXException(20176, "Pointer is nil");
  const bool unlocked =
      FDiskDatabaseData.TableLockManager()->UnlockTable(sessionID, lockType, *FTableLocksFile, ignoreIfNoLock, false);
  if (unlocked && lockType == ltS) DiskPages().TablePagesCacheManager().TableIsSUnlocked(sessionID, FTableID);
  if (unlocked && lockType == ltRW) DiskPages().TablePagesCacheManager().TableIsRWUnlocked(sessionID, FTableID);
  return unlocked;
}

bool TZIXDiskTableData::LockRecord(int32_t sessionID, const TZIXPageItemID& recordID, int32_t tryCount,
                                   int32_t delay) {
  if (!MultiUser()) return true;
  if (!FTableLocksFile || !FDiskDatabaseData.TableLockManager()) throw EZIXException(20176, "Pointer is nil");
  return FDiskDatabaseData.TableLockManager()->LockRecord(sessionID, *FTableLocksFile, recordID, tryCount, delay);
}

bool TZIXDiskTableData::UnlockRecord(int32_t sessionID, const TZIXPageItemID& recordID) {
  if (!MultiUser()) return true;
  if (!FTableLocksFile || !FDiskDatabaseData.TableLockManager()) throw EZIXException(20176, "Pointer is nil");
  return FDiskDatabaseData.TableLockManager()->UnlockRecord(sessionID, *FTableLocksFile, recordID);
}

bool TZIXDiskTableData::IsRecordLocked(int32_t sessionID, const TZIXPageItemID& recordID) {
  if (!MultiUser()) return false;
  if (!FTableLocksFile || !FDiskDatabaseData.TableLockManager()) throw EZIXException(20176, "Pointer is nil");
  return FDiskDatabaseData.TableLockManager()->IsRecordLocked(sessionID, *FTableLocksFile, recordID);
}
