// The local cursor's editing, posting, cancelling and deleting under the
// table and record locks, and its BLOB streams (ZIXLocalCursor.h).
#include <cstring>

#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/storage/tables/ZIXConstraintManager.h"
#include "engine/storage/tables/ZIXDiskTableData.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/tables/ZIXLocalBLOBStream.h"
#include "engine/storage/tables/ZIXMemoryTables.h"
#include "engine/storage/tables/ZIXTableData.h"
#include "engine/storage/tables/ZIXTemporaryTables.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXInterrupt.h"
#include "platform/os/Environment.h"

namespace {

// The cursor's error code for the outcome of a change made where the
// stored record was compared, in the codes of the change's kind.
int32_t StoredChangeCode(TZIXDiskTableData::TStoredChange change, int32_t refused, int32_t gone, int32_t modified) {
  using TStoredChange = TZIXDiskTableData::TStoredChange;
  switch (change) {
    case TStoredChange::Changed: return lcrOK;
    case TStoredChange::Refused: return refused;
    case TStoredChange::Gone: return gone;
    case TStoredChange::Modified: return modified;
  }
  return refused;
}

// Holds the cursor's table data lock for a scope.
class TTableDataHold {
 public:
  explicit TTableDataHold(TZIXCursor& cursor) : FCursor(cursor) { FCursor.LockTableData(); }
  ~TTableDataHold() { FCursor.UnlockTableData(); }
  TTableDataHold(const TTableDataHold&) = delete;
  TTableDataHold& operator=(const TTableDataHold&) = delete;

 private:
  TZIXCursor& FCursor;
};

// The user's record buffer put aside while the stored record is read into
// the cursor's buffer, and put back on every path.
class TBufferAside {
 public:
  explicit TBufferAside(TZIXCursor& cursor)
      : FCursor(cursor), FCopy(static_cast<uint8_t*>(MemoryManager.GetMem(cursor.FRecordBufferSize))) {
    std::memcpy(FCopy, cursor.FCurrentRecordBuffer, size_t(cursor.FRecordBufferSize));
  }
  ~TBufferAside() {
    if (FPutBack) std::memcpy(FCursor.FCurrentRecordBuffer, FCopy, size_t(FCursor.FRecordBufferSize));
    MemoryManager.FreeAndNil(FCopy);
  }
  TBufferAside(const TBufferAside&) = delete;
  TBufferAside& operator=(const TBufferAside&) = delete;
  // The fresh record stays in the buffer.
  void KeepFresh() { FPutBack = false; }
  const uint8_t* Copy() const { return FCopy; }

 private:
  TZIXCursor& FCursor;
  uint8_t* FCopy;
  bool FPutBack = true;
};

bool InTransaction(const TZIXCursor& cursor) { return cursor.FSession != nullptr && cursor.FSession->FInTransaction; }

// Runs the work, then releases its locks on every path; a failing release
// after failed work leaves the work's error to report.
template <typename TWork, typename TRelease>
void RunThenRelease(TWork work, TRelease release) {
  try {
    work();
  } catch (...) {
    try {
      release();
    } catch (...) {
    }
    throw;
  }
  release();
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

bool TZIXLocalCursor::IsStoredRecordEqual(const uint8_t* stored, const uint8_t* shown) const {
  // Every stored field, shown or not, and nothing else: neither what a
  // buffer caches of its BLOBs nor its bookmark.
  return FTableData->FFieldManager->CompareRecordBuffers(stored, shown);
}

std::optional<bool> TZIXLocalCursor::StoredRecordMatches(const uint8_t* shown) {
  FirstPosition = false;
  LastPosition = false;
  // A filtered view's read also asks whether the record still shows.
  if (FDiskTableData != nullptr && !IsViewRestricted()) return FDiskTableData->StoredRecordEquals(*this, shown);
  TBufferAside aside(*this);
  const uint8_t* against = shown == FCurrentRecordBuffer ? aside.Copy() : shown;
  if (!RereadCurrentRecord()) return std::nullopt;
  return IsStoredRecordEqual(FCurrentRecordBuffer, against);
}

bool TZIXLocalCursor::LockTableWithSleeps(TZIXLockType lockType, int32_t attempts, int32_t sleepMS) {
  for (int32_t attempt = 1;; ++attempt) {
    if (FDiskTableData->LockTable(SessionID(), lockType, 1, 0, true)) return true;
    if (attempt >= attempts) return false;
    // A stop asked for ends the wait; nothing is changed yet.
    ThrowIfInterruptRequested();
    // Other cursors of the process share the table data: they may need
    // its lock to finish and release theirs.
    UnlockTableData();
    Environment().Sleep(sleepMS);
    LockTableData();
  }
}

// ---------------------------------------------------------------------------
// Edit and cancel

void TZIXLocalCursor::InternalEdit() { EditRecord(true); }

void TZIXLocalCursor::InternalEditForPost() { EditRecord(false); }

void TZIXLocalCursor::EditRecord(bool rereadRecord) {
  TTableDataHold hold(*this);
  FErrorCode = lcrOK;
  if (IsTemporaryTable()) {
    FErrorCode = lcrEditTemporary;
    return;
  }
  if (!MultiUserDisk()) return;
  CurrentRecordID = BookmarkOf(FCurrentRecordBuffer);
  if (FRowLocksHeldByStatement) {
    if (rereadRecord) RereadEditedRecord();
    return;
  }
  const TZIXPageItemID recordID = CurrentRecordID;
  const TZIXLockType lockType = InTransaction(*this) ? ltXIRW : ltSIRW;
  const TZIXLocalCursorLockBudget& budget = LocalCursorLockBudget;
  if (!FDiskTableData->LockTable(SessionID(), lockType, budget.EditTableTries, budget.EditTableDelay, true)) {
    FErrorCode = lcrTableLocked;
    return;
  }
  if (!FDiskTableData->LockRecord(SessionID(), recordID, budget.RecordTries, budget.RecordDelay)) {
    FDiskTableData->UnlockTable(SessionID(), lockType, false);
    FErrorCode = lcrRecordLocked;
    return;
  }
  if (!rereadRecord) return;
  // The re-read needs the readers' lock, which a writer of another
  // process may keep: that is a locked table, not a deleted record.
  if (!FDiskTableData->LockTable(SessionID(), ltS, budget.EditTableTries, budget.EditTableDelay, true)) {
    FDiskTableData->UnlockRecord(SessionID(), recordID);
    FDiskTableData->UnlockTable(SessionID(), lockType, false);
    FErrorCode = lcrTableLocked;
    return;
  }
  try {
    RereadEditedRecord();
  } catch (...) {
    FDiskTableData->UnlockTable(SessionID(), ltS, true);
    FDiskTableData->UnlockRecord(SessionID(), recordID);
    FDiskTableData->UnlockTable(SessionID(), lockType, true);
    throw;
  }
  FDiskTableData->UnlockTable(SessionID(), ltS, false);
  if (FErrorCode != lcrOK) {
    FDiskTableData->UnlockRecord(SessionID(), recordID);
    FDiskTableData->UnlockTable(SessionID(), lockType, false);
  }
}

// The edited record read again: the buffer takes the stored record when
// it is still the one shown, else keeps its own and the error says why.
void TZIXLocalCursor::RereadEditedRecord() {
  TBufferAside aside(*this);
  if (!RereadCurrentRecord())
    FErrorCode = lcrUpdateDeleted;
  else if (!IsStoredRecordEqual(FCurrentRecordBuffer, aside.Copy()))
    FErrorCode = lcrUpdateModified;
  else
    aside.KeepFresh();
}

void TZIXLocalCursor::InternalCancel(bool toInsert) {
  TTableDataHold hold(*this);
  FErrorCode = lcrOK;
  ClearBLOBStreams(true);
  if (FDiskTableData != nullptr) {
    FDiskTableData->ClearModifiedBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
    if (toInsert) FDiskTableData->ClearBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
  } else if (auto* memory = dynamic_cast<TZIXMemoryTableData*>(FTableData)) {
    DiscardEditedMemoryBLOBs(*memory);
  }
  if (!MultiUserDisk() || toInsert || FRowLocksHeldByStatement) return;
  CurrentRecordID = BookmarkOf(FCurrentRecordBuffer);
  FDiskTableData->UnlockRecord(SessionID(), CurrentRecordID);
  if (!InTransaction(*this)) FDiskTableData->UnlockTable(SessionID(), ltSIRW, true);
}

// A memory table gives back the BLOB values the edit made; the stored
// record's stay. A handle the table no longer has named a record another
// cursor deleted meanwhile: nothing is left to give back.
void TZIXLocalCursor::DiscardEditedMemoryBLOBs(TZIXMemoryTableData& memory) {
  const TZIXFieldDefs& fieldDefs = *FFieldDefs;
  for (int32_t fieldNo = 0; fieldNo < fieldDefs.GetCount(); ++fieldNo) {
    const TZIXFieldDef& field = *fieldDefs.GetDef(fieldNo);
    if (!IsBLOBFieldType(field.FBaseFieldType) || CheckNullFlag(fieldNo, FCurrentRecordBuffer)) continue;
    const uint32_t handle = TZIXMemoryBLOBBlocks::FieldHandle(FCurrentRecordBuffer, fieldNo, field);
    if (memory.BLOBs().Contains(handle)) memory.ClearBLOBFieldInRecordBuffer(FCurrentRecordBuffer, fieldNo);
  }
}

// ---------------------------------------------------------------------------
// Post

void TZIXLocalCursor::InternalPost(bool toInsert) {
  TTableDataHold hold(*this);
  FErrorCode = lcrOK;
  FErrorMessage.clear();
  if (FSession == nullptr || !FSession->FMultiUser || (FRowLocksHeldByStatement && !toInsert)) {
    DoInternalPost(toInsert);
    return;
  }
  const bool inTransaction = InTransaction(*this);
  const TZIXLockType lockType = inTransaction ? ltXIRW : ltRW;
  const TZIXLocalCursorLockBudget& budget = LocalCursorLockBudget;
  if (FDiskTableData != nullptr && !LockTableWithSleeps(lockType, budget.PostAttempts, budget.PostSleep)) {
    FErrorCode = lcrTableLocked;
    return;
  }
  auto release = [&]() {
    if (FDiskTableData == nullptr) return;
    if (!toInsert && FErrorCode != lcrConstraintFailed) {
      FDiskTableData->UnlockRecord(SessionID(), CurrentRecordID);
      FDiskTableData->UnlockTable(SessionID(), ltSIRW, inTransaction);
    }
    if (!inTransaction) FDiskTableData->UnlockTable(SessionID(), ltRW, false);
  };
  RunThenRelease([&] { DoInternalPost(toInsert); }, release);
}

void TZIXLocalCursor::AppendToTemporaryTable() {
  if (!IsTemporaryTable() || FSession == nullptr || !FBLOBStreams.empty()) {
    InternalPost(true);
    return;
  }
  FErrorCode = lcrOK;
  FErrorMessage.clear();
  // A table that keeps nothing but the record takes it as a run of one.
  auto& temporary = static_cast<TZIXTemporaryTableData&>(*FTableData);
  if (FCurrentRecordBuffer == nullptr ||
      !temporary.AppendRecords(*this, FCurrentRecordBuffer, 1, size_t(FRecordBufferSize))) {
    try {
      FTableData->FFieldManager->ApplyAutoincsToRecordBuffer(*FSession, FCurrentRecordBuffer);
    } catch (const Exception& error) {
      FErrorCode = lcrConstraintFailed;
      FErrorMessage = error.Message();
      return;
    }
    FErrorCode = FTableData->InsertRecord(*this) ? lcrOK : lcrInsertRefused;
  }
  SetBookmark(FCurrentRecordBuffer, CurrentRecordID, ZIXBookmarkFlagInserted);
}

void TZIXLocalCursor::AppendRunToTemporaryTable(const uint8_t* images, size_t count) {
  FErrorCode = lcrOK;
  FErrorMessage.clear();
  const size_t imageSize = size_t(FRecordBufferSize);
  if (IsTemporaryTable() && FSession != nullptr && FBLOBStreams.empty() &&
      static_cast<TZIXTemporaryTableData*>(FTableData)->AppendRecords(*this, images, count, imageSize))
    return;
  for (size_t i = 0; i < count && FErrorCode == lcrOK; ++i) {
    std::memcpy(FCurrentRecordBuffer, images + i * imageSize, imageSize);
    AppendToTemporaryTable();
  }
}

bool TZIXLocalCursor::PrepareForPost(bool toInsert, std::optional<bool>* keysKept) {
  try {
    if (toInsert) {
      // Other processes may have taken auto-increment values since.
      if (FDiskTableData != nullptr) FDiskTableData->LoadMostUpdated(SessionID(), FSession->FMultiUser);
      FTableData->FFieldManager->ApplyAutoincsToRecordBuffer(*FSession, FCurrentRecordBuffer);
    }
    if (!IsTemporaryTable() && FTableData->FConstraintManager) {
      const bool checkUnique = toInsert || !FBatchUpdate || DoUniqueAndPrimaryKeysCheckOnUpdate;
      FTableData->FConstraintManager->CheckConstraints(SessionID(), FCurrentRecordBuffer, OldRecordBuffer(), toInsert,
                                                       CurrentRecordID, true, checkUnique, keysKept);
    }
  } catch (const Exception& error) {
    FErrorCode = lcrConstraintFailed;
    FErrorMessage = error.Message();
    return false;
  }
  return true;
}

void TZIXLocalCursor::DoInternalPost(bool toInsert) {
  if (!toInsert) CurrentRecordID = BookmarkOf(FCurrentRecordBuffer);
  std::optional<bool> keysKept;
  if (!PrepareForPost(toInsert, &keysKept)) return;
  ClearBLOBStreams(true);
  if (toInsert) {
    FErrorCode = FTableData->InsertRecord(*this) ? lcrOK : lcrInsertRefused;
    SetBookmark(FCurrentRecordBuffer, CurrentRecordID, ZIXBookmarkFlagInserted);
    return;
  }
  CurrentRecordID = BookmarkOf(FCurrentRecordBuffer);
  if (FEditRecordBuffer != nullptr) {
    // The record as the edit began is at hand: the stored one is only
    // compared with it, on a disk table in the same step as the change.
    if (FDiskTableData != nullptr && !IsViewRestricted()) {
      FirstPosition = false;
      LastPosition = false;
      // The check compared this same edit buffer with the current one, and
      // the BLOB streams just closed hold no key column: its answer on the
      // keys stands for the change.
      FErrorCode = StoredChangeCode(FDiskTableData->UpdateStoredRecord(*this, FEditRecordBuffer, keysKept),
                                    lcrUpdateRefused, lcrUpdateDeleted, lcrUpdateModified);
      return;
    }
    const std::optional<bool> same = StoredRecordMatches(FEditRecordBuffer);
    if (!same)
      FErrorCode = lcrUpdateDeleted;
    else if (!*same)
      FErrorCode = lcrUpdateModified;
    else
      FErrorCode = FTableData->UpdateRecord(*this) ? lcrOK : lcrUpdateRefused;
    return;
  }
  // Without the old values, the stored record is what the user edited;
  // the indexes take the old entries from it.
  FEditRecordBuffer = AllocateRecordBuffer();
  try {
    bool found = false;
    {
      TBufferAside aside(*this);
      found = RereadCurrentRecord();
      if (found) std::memcpy(FEditRecordBuffer, FCurrentRecordBuffer, size_t(FRecordBufferSize));
    }
    if (!found)
      FErrorCode = lcrUpdateDeleted;
    else
      FErrorCode = FTableData->UpdateRecord(*this) ? lcrOK : lcrUpdateRefused;
  } catch (...) {
    TZIXCursor::FreeRecordBuffer(FEditRecordBuffer);
    throw;
  }
  TZIXCursor::FreeRecordBuffer(FEditRecordBuffer);
}

// ---------------------------------------------------------------------------
// Delete

void TZIXLocalCursor::InternalDelete() {
  TTableDataHold hold(*this);
  FErrorCode = lcrOK;
  CurrentRecordID = BookmarkOf(FCurrentRecordBuffer);
  if (FSession == nullptr || !FSession->FMultiUser || FDiskTableData == nullptr || FRowLocksHeldByStatement) {
    DoInternalDelete();
    return;
  }
  const bool inTransaction = InTransaction(*this);
  const TZIXLockType lockType = inTransaction ? ltXIRW : ltRW;
  const TZIXLocalCursorLockBudget& budget = LocalCursorLockBudget;
  if (!LockTableWithSleeps(lockType, budget.DeleteAttempts, budget.DeleteSleep)) {
    FErrorCode = lcrTableLocked;
    return;
  }
  const TZIXPageItemID recordID = CurrentRecordID;
  if (!FDiskTableData->LockRecord(SessionID(), recordID, budget.RecordTries, budget.RecordDelay)) {
    FDiskTableData->UnlockTable(SessionID(), lockType, false);
    FErrorCode = lcrRecordLocked;
    return;
  }
  auto release = [&]() {
    FDiskTableData->UnlockRecord(SessionID(), recordID);
    if (!inTransaction) FDiskTableData->UnlockTable(SessionID(), ltRW, false);
  };
  RunThenRelease([&] { DoInternalDelete(); }, release);
}

void TZIXLocalCursor::DoInternalDelete() {
  if (IsTemporaryTable()) {
    FErrorCode = lcrDeleteTemporary;
    return;
  }
  CurrentRecordID = BookmarkOf(FCurrentRecordBuffer);
  if (FDiskTableData != nullptr && !IsViewRestricted()) {
    // Compared with the stored record and deleted in one step, as a post.
    FirstPosition = false;
    LastPosition = false;
    FErrorCode = StoredChangeCode(FDiskTableData->DeleteStoredRecord(*this, FCurrentRecordBuffer), lcrDeleteRefused,
                                  lcrDeleteDeleted, lcrDeleteModified);
    return;
  }
  const std::optional<bool> same = StoredRecordMatches(FCurrentRecordBuffer);
  if (!same) {
    FErrorCode = lcrDeleteDeleted;
    return;
  }
  if (!*same) {
    FErrorCode = lcrDeleteModified;
    return;
  }
  FErrorCode = FTableData->DeleteRecord(*this) ? lcrOK : lcrDeleteRefused;
}

bool TZIXLocalCursor::IsRecordLocked() {
  TTableDataHold hold(*this);
  CurrentRecordID = BookmarkOf(FCurrentRecordBuffer);
  return FDiskTableData != nullptr && FDiskTableData->IsRecordLocked(SessionID(), CurrentRecordID);
}

// ---------------------------------------------------------------------------
// BLOB streams

TZIXStream* TZIXLocalCursor::InternalCreateBlobStream(bool toInsert, bool toEdit, int32_t fieldNo,
                                                      TZIXBLOBOpenMode openMode, bool canDoGetRecordBuffer) {
  TTableDataHold hold(*this);
  if (!MultiUserDisk()) return CreateStream(toInsert, fieldNo, openMode);
  const TZIXLocalCursorLockBudget& budget = LocalCursorLockBudget;
  // Reading nothing where a value is stored would lose it on the next
  // post: a table kept locked against readers is an error.
  if (!LockTable(ltS, budget.BLOBStreamTries, budget.BLOBStreamDelay, true))
    throw EZIXException(StreamTableLockedError, "Table is locked");
  TZIXStream* stream = nullptr;
  try {
    bool readable = true;
    if (!toInsert && !toEdit && canDoGetRecordBuffer && FBLOBStreams.empty()) {
      // The buffer takes the newest BLOB references of its record.
      ZIXMemoryBlock position = SavePosition();
      try {
        readable = RereadCurrentRecord();
      } catch (...) {
        RestorePosition(position);
        throw;
      }
      RestorePosition(position);
    }
    if (readable) stream = CreateStream(toInsert, fieldNo, openMode);
  } catch (...) {
    UnlockTable(ltS, false);
    throw;
  }
  UnlockTable(ltS, false);
  return stream;
}

TZIXStream* TZIXLocalCursor::CreateStream(bool toInsert, int32_t fieldNo, TZIXBLOBOpenMode openMode) {
  const int32_t visibleCount = FVisibleFieldDefs ? FVisibleFieldDefs->GetCount() : 0;
  if (fieldNo < 0 || fieldNo >= visibleCount)
    throw EZIXException(StreamFieldNoError, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, visibleCount});
  if (FTableData == nullptr || !FIsOpen) throw EZIXException(StreamClosedCursorError, "Nil pointer occured");
  const int32_t physicalNo = FVisibleFieldDefs->GetDef(fieldNo)->FFieldNoReference;
  if (openMode != bomRead) {
    for (const std::unique_ptr<TZIXStream>& open : FBLOBStreams) {
      auto* local = static_cast<TZIXLocalBLOBStream*>(open.get());
      if (local->FieldNo() == physicalNo && local->OpenMode() != bomRead)
        throw EZIXException(StreamSecondWriterError, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                            {physicalNo, FFieldDefs->GetDef(physicalNo)->FName});
    }
  }
  std::unique_ptr<TZIXStream> stream = FTableData->InternalCreateBlobStream(*this, toInsert, physicalNo, openMode);
  if (!stream) return nullptr;
  if (dynamic_cast<TZIXLocalBLOBStream*>(stream.get()) == nullptr)
    throw EZIXException(StreamClosedCursorError, "Nil pointer occured");
  FBLOBStreams.push_back(std::move(stream));
  return FBLOBStreams.back().get();
}

void TZIXLocalCursor::CloseStream(size_t streamNo) {
  std::unique_ptr<TZIXStream> owned = std::move(FBLOBStreams[streamNo]);
  FBLOBStreams.erase(FBLOBStreams.begin() + std::ptrdiff_t(streamNo));
  auto& local = static_cast<TZIXLocalBLOBStream&>(*owned);
  if (auto* linked = dynamic_cast<TZIXLinkedBLOBStream*>(local.UserBLOBStream())) linked->LocalStreamClosed();
  local.SetUserBLOBStream(nullptr);
  if (FTableData == nullptr) return;
  if (local.OpenMode() != bomRead) FTableData->WriteBLOBFieldToRecordBuffer(*this, local.FieldNo(), local);
  if (!local.Modified() && FDiskTableData != nullptr)
    FDiskTableData->ClearBLOBFieldInRecordBuffer(FCurrentRecordBuffer, local.FieldNo());
}

void TZIXLocalCursor::InternalCloseBLOB(int32_t fieldNo) {
  TTableDataHold hold(*this);
  const int32_t visibleCount = FVisibleFieldDefs ? FVisibleFieldDefs->GetCount() : 0;
  if (fieldNo < 0 || fieldNo >= visibleCount)
    throw EZIXException(CloseFieldNoError, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, visibleCount});
  if (!FIsOpen) throw EZIXException(CloseClosedCursorError, "Nil pointer occured");
  const int32_t physicalNo = FVisibleFieldDefs->GetDef(fieldNo)->FFieldNoReference;
  for (size_t streamNo = 0; streamNo < FBLOBStreams.size();) {
    if (static_cast<TZIXLocalBLOBStream&>(*FBLOBStreams[streamNo]).FieldNo() == physicalNo)
      CloseStream(streamNo);
    else
      ++streamNo;
  }
}

// The dataset-level streams belong to their users: each stream goes as
// InternalCloseBLOB closes it, and its user stream is told.
void TZIXLocalCursor::ClearBLOBStreams(bool writeOnly) {
  for (size_t streamNo = 0; streamNo < FBLOBStreams.size();) {
    auto& local = static_cast<TZIXLocalBLOBStream&>(*FBLOBStreams[streamNo]);
    if (writeOnly && local.OpenMode() == bomRead)
      ++streamNo;
    else
      CloseStream(streamNo);
  }
}

std::unique_ptr<TZIXStream> TZIXLocalCursor::CreateTableBlobReadStream(int32_t fieldNo) {
  return OpenTableData(NoSessionError).InternalCreateBlobStream(*this, false, fieldNo, bomRead);
}

bool TZIXLocalCursor::ReadTableBlobInPlace(int32_t fieldNo,
                                           const std::function<void(const uint8_t*, int64_t)>& read) {
  return OpenTableData(NoSessionError).ReadBlobInPlace(*this, fieldNo, read);
}
