/*
 * Links a dataset component to an engine cursor and passes the component's record, bookmark,
 * navigation, edit and index calls to that cursor. Opening follows a fixed chain: a database flag
 * attaches the database, a cursor is created or adopted, its field and index definitions are
 * converted, and the fields are bound. Each record buffer holds the record bytes, then at
 * FBookmarkOffset the record ID followed by a one-byte bookmark flag, and calculated fields after
 * the bookmark's tail. Definition lists for fields, advanced fields and restructuring are kept as
 * shared sources and converted only when first asked for. An edit's old values live in
 * FEditRecordBuffer, which after a successful post is kept as a spare for the next edit.
 */
#include "engine/dataset/ZIXDataSet.h"

#include <algorithm>
#include <cstring>

#include "engine/dataset/ZIXAdvDefs.h"
#include "engine/dataset/ZIXCursorHolds.h"
#include "engine/dataset/ZIXLocalEngine.h"
#include "engine/dataset/ZIXMain.h"
#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/storage/tables/ZIXLocalBLOBStream.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/db/Application.h"
#include "platform/db/Field.h"
#include "platform/os/Text.h"
#include "platform/os/TryFinally.h"

namespace {


// The record ID of a buffer that holds a record not yet posted.
constexpr TZIXPageItemID InsertedRecordID{-1, 0xFFFF};

}  // namespace

// ---------------------------------------------------------------------------
// The dataset-level BLOB stream

TZIXBLOBStream::TZIXBLOBStream(TField* field, TBlobStreamMode mode) {
  // Only a field whose dataset is a TZIXDataSet can have a stream; any other dataset raises an
  // error before anything is opened.
  auto* dataSet = dynamic_cast<TZIXDataSet*>(field->DataSet());
  if (dataSet == nullptr) throw EZIXException(ZIXErrNoCursorBlob, NilPointer);
  if (mode != bmRead && dataSet->ReadOnly()) throw EZIXException(ZIXErrBlobStreamReadOnly, "Dataset is in read only mode");
  // The field the dataset holds under that name is used from here on, both to open the cursor's
  // stream and later to close it and report the change.
  TField* current = dataSet->FieldByName(field->FieldName());
  FBLOBStream = dataSet->InternalCreateBlobStream(current, mode);
  // With no cursor stream the object stays empty: Read, Write and Seek return 0, SetSize does
  // nothing, and the destructor returns at once without closing or notifying.
  if (FBLOBStream == nullptr) return;
  SetBlockSize(FBLOBStream->BlockSize());
  // The local stream is told about this wrapper; the destructor clears the link again before the
  // BLOB is closed.
  if (auto* local = dynamic_cast<TZIXLocalBLOBStream*>(FBLOBStream)) local->SetUserBLOBStream(this);
  FField = current;
  FDataSet = dataSet;
  // Write mode starts from empty content: the position goes to 0 and Truncate cuts the size to
  // that position.
  if (mode == bmWrite) {
    FBLOBStream->SetPosition(0);
    Truncate();
  }
}

TZIXBLOBStream::~TZIXBLOBStream() {
  if (FBLOBStream == nullptr) return;
  // The modified state is read before CloseBlob, since closing frees the cursor's stream.
  FModified = FBLOBStream->Modified();
  if (auto* local = dynamic_cast<TZIXLocalBLOBStream*>(FBLOBStream)) local->SetUserBLOBStream(nullptr);
  // A destructor passes nothing on: failures go to the application's
  // exception service.
  try {
    // Closing and notifying are tried separately, so a failed close still lets a change notice go
    // out.
    FDataSet->CloseBlob(FField);
  } catch (...) {
    HandleCurrentException(FDataSet);
  }
  // Closing the field's BLOB freed the cursor's stream.
  FBLOBStream = nullptr;
  // Only a changed BLOB sends deFieldChange to the dataset's links.
  if (!FModified) return;
  try {
    FDataSet->DataEvent(deFieldChange, FieldInfo(FField));
  } catch (...) {
    HandleCurrentException(FDataSet);
  }
}

int64_t TZIXBLOBStream::Read(void* buffer, int64_t count) {
  return FBLOBStream != nullptr ? FBLOBStream->Read(buffer, count) : 0;
}

int64_t TZIXBLOBStream::Write(const void* buffer, int64_t count) {
  if (FBLOBStream == nullptr) return 0;
  int64_t written = FBLOBStream->Write(buffer, count);
  // A write that stores no bytes leaves the modified state as it was.
  if (written > 0) FBLOBStream->SetModified(true);
  return written;
}

int64_t TZIXBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FBLOBStream != nullptr ? FBLOBStream->Seek(offset, origin) : 0;
}

void TZIXBLOBStream::SetSize(int64_t newSize) {
  if (FBLOBStream == nullptr) return;
  FBLOBStream->SetSize(newSize);
  // The stream counts as changed only when the resize took effect, checked by reading the size
  // back.
  if (FBLOBStream->Size() == newSize) FBLOBStream->SetModified(true);
}

// Cuts at the current position, e.g. position 10 on a 50-byte BLOB leaves 10 bytes.
void TZIXBLOBStream::Truncate() { SetSize(Position()); }

int64_t TZIXBLOBStream::GetCompressedSize() {
  auto* local = dynamic_cast<TZIXLocalBLOBStream*>(FBLOBStream);
  // Streams other than the local kind report a compressed size of 0.
  return local != nullptr ? local->CompressedStream().GetCompressedSize() : 0;
}

// ---------------------------------------------------------------------------
// Creation

TZIXDataSet::TZIXDataSet() : FIndexDefs(this), FAdvIndexDefs(this), FRestructureIndexDefs(this) {}

TZIXDataSet::~TZIXDataSet() {
  CloseBeforeDestruction();
  // Freed through the memory manager directly rather than FreeRecordBuffer, so no call goes to a
  // cursor.
  if (FEditRecordBuffer != nullptr) MemoryManager.FreeAndNil(FEditRecordBuffer);
  FreeSpareEditRecordBuffer();
}

// Each caller passes its own error code, raised when no cursor is open.
TZIXCursor& TZIXDataSet::Cursor(int32_t missingCode) const {
  if (FHandle == nullptr) throw EZIXException(missingCode, NilPointer);
  return *FHandle;
}

// ---------------------------------------------------------------------------
// Properties and the database link

void TZIXDataSet::SetDatabaseName(const std::string& value) {
  // While the component is being read in, the name is stored without the inactive and
  // open-database checks and without a property-change event.
  if (HasState(csReading)) {
    FDatabaseName = value;
    FInMemory = SameName(value, ZIXMemoryDatabaseName);
    return;
  }
  // Setting the same name again changes nothing and sends no event.
  if (FDatabaseName == value) return;
  CheckInactive();
  // The name cannot change while a database is attached through the flags.
  if (FDatabase != nullptr) DatabaseError("Cannot perform this operation on an open database", this);
  FDatabaseName = value;
  FInMemory = SameName(value, ZIXMemoryDatabaseName);
  DataEvent(dePropertyChange, 0);
}

void TZIXDataSet::SetSessionName(const std::string& value) {
  CheckInactive();
  FSessionName = value;
  DataEvent(dePropertyChange, 0);
}

// Setting false only clears the flag and keeps the name; setting true sets the memory database
// name, which works FInMemory out again from it.
void TZIXDataSet::SetInMemory(bool value) {
  CheckInactive();
  FInMemory = value;
  if (value) SetDatabaseName(ZIXMemoryDatabaseName);
}

// Resolution order: the attached database's session, then the named session if found, then the
// default session; an unknown name falls back to the default.
TZIXSession* TZIXDataSet::DBSession() const {
  if (FDatabase != nullptr) return FDatabase->Session();
  TZIXSessionList* sessions = Sessions();
  if (sessions == nullptr) return nullptr;
  TZIXSession* named = FSessionName.empty() ? nullptr : sessions->FindSession(FSessionName);
  return named != nullptr ? named : ZIXDefaultSession();
}

// The list is cleared first and stays empty when no session is found.
void TZIXDataSet::GetDatabaseNameList(std::vector<std::string>& list) const {
  list.clear();
  TZIXSession* session = DBSession();
  if (session == nullptr) return;
  for (int32_t i = 0; i < session->DatabaseCount(); ++i) list.push_back(session->Databases(i)->DatabaseName());
}

// When the named session lacks the database but the default session has one of that name for the
// same owner, that database's CheckSessionName(true) is called.
void TZIXDataSet::CheckDBSessionName() {
  if (FSessionName.empty() || FDatabaseName.empty()) return;
  TZIXSession* session = Sessions()->List(FSessionName);
  if (session->DoFindDatabase(FDatabaseName, Owner()) != nullptr) return;
  TZIXSession* defaultSession = ZIXDefaultSession();
  TZIXDatabase* database = defaultSession != nullptr ? defaultSession->DoFindDatabase(FDatabaseName, Owner()) : nullptr;
  if (database != nullptr) database->CheckSessionName(true);
}

TZIXDatabase* TZIXDataSet::OpenDatabase() {
  if (!FSessionName.empty()) return Sessions()->List(FSessionName)->DoOpenDatabase(FDatabaseName, Owner());
  // The default session through its getter's one lock: the list's lookup
  // would take its own lock besides, at every open of every dataset.
  TZIXSession* session = ZIXDefaultSession();
  // Reached only with an empty session name, so the message shows that empty name.
  if (session == nullptr) throw EZIXException(ZIXErrInvalidSessionName, "Invalid session name '%s'", {FSessionName});
  return session->DoOpenDatabase(FDatabaseName, Owner());
}

// FDBFlags counts the reasons the dataset holds its database, one bit each: the database is opened
// when the first bit is set and closed when the last is cleared. E.g. with flags 0, setting
// dbfOpened opens the database and adds this dataset; setting a second flag only adds its bit.
// Setting a bit already set, clearing one already clear, or passing a flag out of range does
// nothing.
void TZIXDataSet::SetDBFlag(int32_t flag, bool value) {
  if (flag < 0 || flag >= ZIXDBFlagCount) return;
  uint16_t bit = uint16_t(1u << flag);
  if (value) {
    if ((FDBFlags & bit) != 0) return;
    // Only the change from no bits to some bits opens the database.
    if (FDBFlags == 0) {
      CheckDBSessionName();
      FDatabase = OpenDatabase();
      FDatabase->AddDataSet(this);
    }
    FDBFlags = uint16_t(FDBFlags | bit);
    return;
  }
  if ((FDBFlags & bit) == 0) return;
  FDBFlags = uint16_t(FDBFlags & ~bit);
  // Only clearing the last bit lets go of the database.
  if (FDBFlags != 0 || FDatabase == nullptr) return;
  TZIXDatabase* database = FDatabase;
  TZIXSession* session = database->Session();
  // With no session there is no lock to take or session close; the dataset is only detached.
  if (session == nullptr) {
    database->RemoveDataSet(this);
    FDatabase = nullptr;
    return;
  }
  // The session lock is held across detaching and closing, so both happen as one step for anyone
  // else holding that lock.
  TZIXSessionLockHold hold(*session);
  database->RemoveDataSet(this);
  FDatabase = nullptr;
  session->CloseDatabaseUnderLock(database);
}

// ---------------------------------------------------------------------------
// Opening and closing

void TZIXDataSet::SetActive(bool value) {
  // An edit or insert still open is cancelled in the cursor first, so its edit buffer is freed
  // before the close.
  if (!value && (State() == dsEdit || State() == dsInsert)) InternalCancel();
  TDataSet::SetActive(value);
}

void TZIXDataSet::OpenCursor(bool infoQuery) {
  if (FDatabaseName.empty()) DatabaseError("DatabaseName property is blank", this);
  // The database is held before any cursor is made; CloseCursor clears the flag again even when
  // its close fails.
  SetDBFlag(dbfOpened, true);
  FHandleFieldDefsRead = false;
  // On reopen a cursor still in FHandle is kept; otherwise an external cursor is taken as given,
  // or a new one is created and owned through FOwnedHandle.
  if (FHandle == nullptr) {
    if (FExternalHandle != nullptr) {
      FHandle = FExternalHandle;
      // A statement's private result table was read when its own component
      // opened it, and nobody else can change its columns: its definitions
      // stand as they were read (a projection since keeps its visible ones
      // anyway while this reads them).
      FHandleFieldDefsRead = FHandle->FPrivateTemporary && FHandle->FFieldDefs != nullptr &&
                             FHandle->FVisibleFieldDefs != nullptr && FHandle->FConstraintDefs != nullptr;
    } else {
      FOwnedHandle = CreateHandle();
      FHandle = FOwnedHandle.get();
    }
  }
  if (FHandle == nullptr) throw EZIXException(ZIXErrErrorCreatingHandle, "Error creating table handle");
  // The cursor's field stamp changes whenever its record layout does.
  SetFieldPlacesStamp(&FHandle->FFieldsStamp);
  // The cursor's open may have taken the lock already; it is this
  // dataset's from here on.
  FSharedLockTakenAtOpen = std::exchange(FTakeSharedLockAtOpen, false) &&
                           (std::exchange(FHandle->FShareLockTakenAtOpen, false) || FHandle->LockTable(ltS, 1, 0, true));
  // The shared lock is taken only when FTakeSharedLockAtOpen was set, and that request is cleared
  // either way; a lock the cursor already took is adopted by clearing its flag instead of locking
  // twice. If the inherited open throws, the lock taken here is released and the error passed on.
  try {
    TDataSet::OpenCursor(infoQuery);
    // Cleared so that any later field definition read goes to the cursor again.
    FHandleFieldDefsRead = false;
  } catch (...) {
    FHandleFieldDefsRead = false;
    ReleaseSharedLockTakenAtOpen();
    throw;
  }
}

// The flag is cleared before unlocking, so a second call never unlocks twice.
void TZIXDataSet::ReleaseSharedLockTakenAtOpen() {
  if (!FSharedLockTakenAtOpen) return;
  FSharedLockTakenAtOpen = false;
  try {
    FHandle->UnlockTable(ltS, true);
  } catch (...) {
    // The open's own error is the one reported; the lock goes with the cursor.
  }
}

// The cursor goes and the database flag is cleared even when the inherited close throws.
void TZIXDataSet::CloseCursor() {
  TryFinally([&] { TDataSet::CloseCursor(); },
             [&] {
               if (FHandle != nullptr) DestroyHandle();
               SetDBFlag(dbfOpened, false);
             });
}

// Index definitions are settled while the cursor still exists, and the field stamp pointer into
// the cursor is dropped before the cursor may be freed.
void TZIXDataSet::DestroyHandle() {
  SettleIndexDefsOfHandle();
  SetFieldPlacesStamp(nullptr);
  // Only an owned cursor is freed, with its projection flag cleared first.
  if (FHandle != FExternalHandle) {
    FHandle->FSettingProjection = false;
    FOwnedHandle.reset();
  }
  // An external cursor stays in FExternalHandle for the next open.
  FHandle = nullptr;
}

// Order matters: bookmark size and field definitions first, index info before fields are bound,
// then the cursor learns its dataset and the calculated field offset, and filters and range are
// set before PrepareCursor.
void TZIXDataSet::InternalOpen() {
  TZIXCursor& cursor = *FHandle;
  SetBookmarkSize(ZIXDataSetBookmarkSize);
  FieldDefs().SetUpdated(false);
  FieldDefs().Update();
  GetIndexInfo();
  FreeEditRecordBuffer();
  if (!DefaultFieldsToDefer()) SizeGuidFieldDefs();
  if (DefaultFields()) CreateDefaultFields();
  BindFields(true);
  cursor.Dataset = this;
  // Calculated fields start right after the bookmark's tail, matching ClearCalcFields and the
  // buffer size below.
  cursor.FCalculatedFieldsOffset = cursor.FBookmarkOffset + ZIXBookmarkTailSize;
  // Set, not added, so that reopening on the same cursor keeps the size.
  if (CalcFieldsSize() > 0) cursor.FRecordBufferSize = cursor.FRecordSize + CalcFieldsSize();
  if (Filtered())
    ActivateFilters();
  else
    DeactivateFilters();
  ResetCursorRange();
  PrepareCursor();
}

// Applied both when definitions are converted at open and after deferred ones are filled.
void TZIXDataSet::SizeGuidFieldDefs() {
  for (int32_t i = 0; i < FieldDefs().Count(); ++i)
    if (FieldDefs()[i].DataType() == ftGuid) FieldDefs()[i].SetSize(38);
}

// Fills FieldDefs from the sources kept by InternalInitFieldDefs when default fields were
// deferred; missing constraints convert as an empty set, and with no field source the list ends up
// empty.
void TZIXDataSet::FillDeferredFieldDefs() {
  const TZIXConstraintDefs none;
  TFieldDefs& defs = FieldDefs();
  // As the open's reading would have converted them: no change reported.
  defs.BeginInternalUpdate();
  TryFinally(
      [&] {
        defs.Clear();
        if (FDeferredFieldSource)
          ConvertZIXFieldDefsToFieldDefs(*FDeferredFieldSource,
                                         FDeferredConstraintSource ? *FDeferredConstraintSource : none, defs);
      },
      [&] { defs.EndInternalUpdate(); });
  // Both sources are released once used, so the defs stand as filled.
  FDeferredFieldSource.reset();
  FDeferredConstraintSource.reset();
  SizeGuidFieldDefs();
}

// Edit and key buffers are freed only while a cursor exists, since freeing goes through it; the
// spare is plain memory and is freed in any case.
void TZIXDataSet::InternalClose() {
  if (FHandle != nullptr) {
    FreeEditRecordBuffer();
    FreeKeyBuffers();
  }
  FreeSpareEditRecordBuffer();
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  SettleIndexDefsOfHandle();
  // Lists the restructure is still to copy go to it whole; those not yet
  // worked out go as the lists they come from.
  if (std::exchange(FRestructureFieldsPending, false)) {
    FRestructureFieldsAside = nullptr;
    FRestructureFieldSource = std::exchange(FAdvFieldSource, {});
    if (!FRestructureFieldSource) FRestructureFieldDefs.FDefsList.swap(FAdvFieldDefs.FDefsList);
  }
  // Index lists still owed to the restructure are handed over by swap in the same way.
  if (std::exchange(FRestructureIndexesPending, false))
    FRestructureIndexDefs.FDefsList.swap(FAdvIndexDefs.FDefsList);
  FAdvFieldSource = {};
  FAdvFieldDefs.Clear();
  FZIXFieldDefs.reset();
  FAdvIndexDefs.Clear();
  FZIXIndexDefs.Clear();
  FIndexFieldCount = 0;
  FIndexFieldMap.clear();
  FKeySize = 0;
}

// Without a cursor the definitions are only cleared.
void TZIXDataSet::InternalInitFieldDefs() {
  if (FHandle == nullptr) {
    FieldDefs().Clear();
    return;
  }
  TZIXCursor& cursor = *FHandle;
  if (!FIgnoreDesignMode) cursor.FIsDesignMode = IsDesignMode();
  try {
    // The cursor's read is skipped once when OpenCursor found an external statement's definitions
    // already read; the flag is cleared on both paths, and a failure leaves FieldDefs empty.
    if (!FHandleFieldDefsRead) cursor.InternalInitFieldDefs();
    FHandleFieldDefsRead = false;
  } catch (...) {
    FHandleFieldDefsRead = false;
    FieldDefs().Clear();
    throw;
  }
  // When GiveBackKeptFieldDefs returns true, nothing more is read or shared here.
  if (GiveBackKeptFieldDefs(cursor)) return;
  FZIXFieldDefs.Share(cursor.FVisibleFieldDefs);
  const TZIXConstraintDefs none;
  const TZIXConstraintDefs& constraints = cursor.FConstraintDefs != nullptr ? *cursor.FConstraintDefs : none;
  // Deferred definitions keep the shared sources for FillDeferredFieldDefs; otherwise they are
  // converted now.
  if (DefaultFieldsToDefer()) {
    // Read as they stand now when first asked for.
    FDeferredFieldSource.Share(cursor.FVisibleFieldDefs);
    FDeferredConstraintSource.Share(cursor.FConstraintDefs);
    DeferFieldDefs();
  } else {
    FieldDefs().Clear();
    ConvertZIXFieldDefsToFieldDefs(*cursor.FVisibleFieldDefs, constraints, FieldDefs());
  }
  // Damaged constraints fail the open, as the conversion below would.
  CheckConstraintColumns(*cursor.FFieldDefs, constraints);
  // The advanced definitions are not converted now: the shared sources are kept,
  // AdvFieldDefsAsRead works them out on first use, and the restructure list is marked to be
  // copied from them.
  FAdvFieldDefs.Clear();
  FAdvFieldSource.Visible.Share(cursor.FVisibleFieldDefs);
  FAdvFieldSource.Stored.Share(cursor.FFieldDefs);
  FAdvFieldSource.Constraints.Share(cursor.FConstraintDefs);
  FRestructureFieldsPending = true;
}

void TZIXDataSet::WorkOutAdvFieldDefs(const TAdvFieldSource& source, TZIXAdvFieldDefs& advFieldDefs) {
  const TZIXConstraintDefs none;
  ConvertZIXFieldDefsToAdvFieldDefs(*source.Visible, *source.Stored,
                                    source.Constraints ? *source.Constraints : none, advFieldDefs);
}

// The first call converts and drops the source; later calls return the same list until a new
// source is set.
TZIXAdvFieldDefs& TZIXDataSet::AdvFieldDefsAsRead() const {
  if (FAdvFieldSource) {
    WorkOutAdvFieldDefs(FAdvFieldSource, FAdvFieldDefs);
    FAdvFieldSource = {};
  }
  return FAdvFieldDefs;
}

void TZIXDataSet::ReadEngineIndexDefs(const TZIXIndexDefs& indexDefs) {
  // This read replaces whatever an open left to read.
  FIndexDefsOfHandlePending = false;
  // Converted in order: engine definitions to advanced ones, then advanced ones to the component's
  // index definitions.
  ConvertZIXIndexDefsToAdvIndexDefs(indexDefs, FAdvIndexDefs);
  ConvertAdvIndexDefsToIndexDefs(FAdvIndexDefs, FIndexDefs);
  FRestructureIndexesPending = true;
}

void TZIXDataSet::ConvertIndexDefsOfHandle() {
  const TZIXIndexDefs none;
  // No cursor, or no copied definitions, reads as an empty index list.
  const TZIXIndexDefs* indexDefs = FHandle != nullptr ? FHandle->IndexDefsAsCopied() : nullptr;
  ReadEngineIndexDefs(indexDefs != nullptr ? *indexDefs : none);
}

// During destruction a pending read is dropped, not performed.
void TZIXDataSet::SettleIndexDefsOfHandle() {
  if (HasState(csDestroying))
    FIndexDefsOfHandlePending = false;
  else
    ReadIndexDefsOfHandle();
}

// Exactly one source is used, checked in order: a pending copy takes the as-read advanced list, a
// kept source is worked out directly into the restructure list, a set-aside list is copied from
// its holder. Each is consumed once; with none the list is returned as it stands.
TZIXAdvFieldDefs& TZIXDataSet::RestructureFields() {
  if (std::exchange(FRestructureFieldsPending, false)) {
    FRestructureFieldSource = {};
    FRestructureFieldsAside = nullptr;
    FRestructureFieldDefs.Assign(AdvFieldDefsAsRead());
  } else if (FRestructureFieldSource) {
    WorkOutAdvFieldDefs(FRestructureFieldSource, FRestructureFieldDefs);
    FRestructureFieldSource = {};
  } else if (FRestructureFieldsAside != nullptr) {
    FRestructureFieldDefs.Assign(*std::exchange(FRestructureFieldsAside, nullptr));
  }
  return FRestructureFieldDefs;
}

TZIXAdvIndexDefs& TZIXDataSet::RestructureIndexes() {
  if (std::exchange(FRestructureIndexesPending, false)) FRestructureIndexDefs.Assign(AdvIndexDefsAsRead());
  return FRestructureIndexDefs;
}

// An empty static list stands in when no engine definitions are shared.
const TZIXFieldDefs& TZIXDataSet::ZIXFieldDefs() const {
  static const TZIXFieldDefs none;
  return FZIXFieldDefs ? *FZIXFieldDefs : none;
}

// AdvFieldDefsAsRead works out any pending source first, so the swap always moves converted lists.
void TZIXDataSet::ExchangeEngineFieldDefs(TZIXSharedDefs<TZIXFieldDefs>& fieldDefs, TZIXAdvFieldDefs& advFieldDefs) {
  FZIXFieldDefs.Swap(fieldDefs);
  AdvFieldDefsAsRead().FDefsList.swap(advFieldDefs.FDefsList);
}

// A pending restructure copy is pointed at the holder's list, which after the exchange below holds
// this dataset's as-read list; otherwise the restructure list is made now, before the dataset's
// lists are swapped out.
void TZIXDataSet::SetEngineFieldDefsAside(TZIXSharedDefs<TZIXFieldDefs>& fieldDefs, TZIXAdvFieldDefs& advFieldDefs) {
  // A restructure still to copy the list copies it from the holder when
  // first asked for: a statement's query is closed and opened again
  // without one.
  if (std::exchange(FRestructureFieldsPending, false)) {
    FRestructureFieldSource = {};
    AdvFieldDefsAsRead();
    FRestructureFieldsAside = &advFieldDefs;
  } else {
    RestructureFields();
  }
  ExchangeEngineFieldDefs(fieldDefs, advFieldDefs);
}

// Anything the restructure took from the holder is dropped, since the holder's list now comes
// back.
void TZIXDataSet::GiveBackEngineFieldDefs(TZIXSharedDefs<TZIXFieldDefs>& fieldDefs, TZIXAdvFieldDefs& advFieldDefs) {
  // The restructure copies anew from what comes back.
  FRestructureFieldsAside = nullptr;
  FRestructureFieldSource = {};
  ExchangeEngineFieldDefs(fieldDefs, advFieldDefs);
  FRestructureFieldsPending = true;
}

void TZIXDataSet::FreeEditRecordBuffer() { FreeRecordBuffer(FEditRecordBuffer); }

// The spare's cached BLOB data went when it was set aside; it is only the
// memory manager's block.
void TZIXDataSet::FreeSpareEditRecordBuffer() {
  if (FSpareEditRecordBuffer != nullptr) MemoryManager.FreeAndNil(FSpareEditRecordBuffer);
  FSpareEditRecordBufferSize = 0;
}

// A buffer holding the record's bytes, the rest of it clear as
// AllocateRecordBuffer gives it: the spare where it has the cursor's size,
// a new one otherwise. The spare's record bytes are written over, not
// cleared first.
TRecordBuffer TZIXDataSet::TakeEditRecordBuffer(TZIXCursor& cursor, const uint8_t* record) {
  // The spare is reused only when its recorded size equals the cursor's current buffer size. E.g.
  // spare 200, record 120, cursor buffer 200: bytes 120 to 199 are zeroed and the first 120 copied
  // from the record. A mismatched spare stays kept and a new block is allocated.
  const size_t recordSize = size_t(cursor.FRecordSize);
  TRecordBuffer buffer = nullptr;
  if (FSpareEditRecordBuffer == nullptr || FSpareEditRecordBufferSize != cursor.FRecordBufferSize) {
    buffer = cursor.AllocateRecordBuffer();
  } else {
    buffer = std::exchange(FSpareEditRecordBuffer, nullptr);
    FSpareEditRecordBufferSize = 0;
    const size_t bufferSize = size_t(cursor.FRecordBufferSize);
    if (bufferSize > recordSize) std::memset(buffer + recordSize, 0, bufferSize - recordSize);
  }
  std::memcpy(buffer, record, recordSize);
  return buffer;
}

// A finished edit's buffer is set aside for the next edit, what the cursor
// cached for it dropped as a free would drop it: a statement that edits
// row after row takes no block from the memory manager for each.
void TZIXDataSet::RetireEditRecordBuffer(TZIXCursor& cursor) {
  if (FEditRecordBuffer == nullptr) return;
  // Only one spare is kept: with one already there, the finished buffer is freed as usual.
  if (FSpareEditRecordBuffer != nullptr) {
    FreeEditRecordBuffer();
    return;
  }
  // Cached BLOB data is dropped through the cursor now, so the spare can later be freed with the
  // memory manager alone.
  cursor.ClearBlobsCacheInRecordBuffer(FEditRecordBuffer);
  FSpareEditRecordBuffer = FEditRecordBuffer;
  FSpareEditRecordBufferSize = cursor.FRecordBufferSize;
  FEditRecordBuffer = nullptr;
}

// ---------------------------------------------------------------------------
// Record buffers and bookmarks

TRecordBuffer TZIXDataSet::AllocRecordBuffer() { return Cursor(10052).AllocateRecordBuffer(); }

void TZIXDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (buffer == nullptr) return;
  // The cursor drops what its table cached for the buffer; without one the
  // block is only the memory manager's.
  if (FHandle != nullptr)
    FHandle->FreeRecordBuffer(buffer);
  else
    MemoryManager.FreeAndNil(buffer);
}

// The reported record size leaves out the bookmark tail.
int32_t TZIXDataSet::GetRecordSize() const { return Cursor(10055).FRecordSize - ZIXBookmarkTailSize; }

void TZIXDataSet::InternalInitRecord(TRecordBuffer buffer) { Cursor(10054).InternalInitRecord(buffer, true); }

// A new record is marked as inserted and given the not-yet-posted record ID after the inherited
// initialisation.
void TZIXDataSet::InitRecord(TRecordBuffer buffer) {
  TDataSet::InitRecord(buffer);
  SetBookmarkFlag(buffer, bfInserted);
  StoreValue(RecordIDAt(buffer), InsertedRecordID);
}

// The flag byte sits directly after the record ID in the bookmark area.
TBookmarkFlag TZIXDataSet::GetBookmarkFlag(TRecordBuffer buffer) const {
  if (buffer == nullptr) throw EZIXException(10059, NilPointer);
  TZIXCursor& cursor = Cursor(10060);
  return TBookmarkFlag(buffer[cursor.FBookmarkOffset + ZIXRecordIDSize]);
}

void TZIXDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  TZIXCursor& cursor = Cursor(10057);
  if (buffer == nullptr) throw EZIXException(10057, NilPointer);
  // Values past bfInserted are not stored; the buffer keeps its old flag.
  if (value > bfInserted) return;
  buffer[cursor.FBookmarkOffset + ZIXRecordIDSize] = uint8_t(value);
}

// Bookmark data is the record ID alone, ZIXRecordIDSize bytes copied from the bookmark area.
void TZIXDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) const {
  if (buffer == nullptr) throw EZIXException(10034, NilPointer);
  if (data == nullptr) throw EZIXException(10035, NilPointer);
  TZIXCursor& cursor = Cursor(10036);
  std::memcpy(data, buffer + cursor.FBookmarkOffset, ZIXRecordIDSize);
}

void TZIXDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
  TZIXCursor& cursor = Cursor(10058);
  if (buffer == nullptr) throw EZIXException(10061, NilPointer);
  // A null source leaves the buffer's bookmark unchanged.
  if (data == nullptr) return;
  std::memcpy(buffer + cursor.FBookmarkOffset, data, ZIXRecordIDSize);
}

void TZIXDataSet::InternalGotoBookmark(const void* bookmark) {
  if (bookmark == nullptr) throw EZIXException(10037, NilPointer);
  TZIXCursor& cursor = Cursor(10038);
  cursor.CurrentRecordID = LoadValue<TZIXPageItemID>(bookmark);
  // Clearing the end markers makes the cursor treat the position as a record rather than before
  // the first or after the last.
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  // Set here, the position starts a walk of its own.
  cursor.FGuardedMovesRead = -1;
}

void TZIXDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  TZIXCursor& cursor = Cursor(10046);
  if (buffer == nullptr) throw EZIXException(10047, NilPointer);
  InternalGotoBookmark(buffer + cursor.FBookmarkOffset);
}

// The cursor's order is cut to -1, 0 or 1, e.g. 7 gives 1; a non-empty bookmark sorts before an
// empty one, and two empty ones are equal.
int32_t TZIXDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
  TZIXCursor& cursor = Cursor(10063);
  if (!bookmark1.empty() && !bookmark2.empty()) {
    int32_t order = cursor.CompareRecordsOrder(LoadValue<TZIXPageItemID>(bookmark1.data()),
                                               LoadValue<TZIXPageItemID>(bookmark2.data()));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  }
  if (!bookmark1.empty()) return -1;
  if (!bookmark2.empty()) return 1;
  return 0;
}

// Too short a bookmark or no cursor gives false; otherwise the record is read into scratch memory
// with the position and current buffer restored by the holds, and the dataset's position is marked
// as changed because the cursor moves.
bool TZIXDataSet::BookmarkValid(const TBookmark& bookmark) {
  if (FHandle == nullptr || bookmark.size() < size_t(ZIXRecordIDSize)) return false;
  TZIXCursor& cursor = *FHandle;
  CursorPosChanged();
  TZIXPositionHold position(cursor);
  TZIXScratchBuffer scratch(cursor);
  TZIXCurrentBufferHold current(cursor, scratch.Get());
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  cursor.CurrentRecordID = LoadValue<TZIXPageItemID>(bookmark.data());
  return cursor.GetRecordBuffer(grmCurrent) == grrOK;
}

// Only a posted active record qualifies; the cursor is moved to it before reading into the
// caller's buffer.
bool TZIXDataSet::GetCurrentRecord(TRecordBuffer buffer) {
  if (FHandle == nullptr || IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return false;
  UpdateCursorPos();
  TZIXCurrentBufferHold current(*FHandle, buffer);
  return FHandle->GetRecordBuffer(grmCurrent) == grrOK;
}

void TZIXDataSet::ClearCalcFields(TRecordBuffer buffer) {
  if (buffer == nullptr) throw EZIXException(10039, NilPointer);
  TZIXCursor& cursor = Cursor(10040);
  if (CalcFieldsSize() > 0) std::memset(buffer + cursor.FCalculatedFieldsOffset, 0, size_t(CalcFieldsSize()));
}

// ---------------------------------------------------------------------------
// Navigation and counting

void TZIXDataSet::InternalFirst() { Cursor(10044).InternalFirst(); }
void TZIXDataSet::InternalLast() { Cursor(10045).InternalLast(); }

// An OK read stores the record ID and bfCurrent flag in the buffer, then clears and recomputes
// calculated fields; other failures raise only when doCheck is set, else return grError.
TGetResult TZIXDataSet::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) {
  TZIXCursor& cursor = Cursor(10041);
  TZIXGetRecordMode mode = getMode == gmNext ? grmNext : getMode == gmPrior ? grmPrior : grmCurrent;
  TZIXGetRecordResult result;
  {
    TZIXCurrentBufferHold current(cursor, buffer);
    result = cursor.GetRecordBuffer(mode);
  }
  switch (result) {
    case grrOK:
      StoreValue(RecordIDAt(buffer), cursor.CurrentRecordID);
      buffer[cursor.FBookmarkOffset + ZIXRecordIDSize] = uint8_t(bfCurrent);
      if (CalcFieldsSize() > 0) {
        ClearCalcFields(buffer);
        GetCalcFields(buffer);
      }
      return grOK;
    case grrBOF:
      return grBOF;
    case grrEOF:
      return grEOF;
    default:
      if (doCheck) throw EZIXException(ZIXErrCannotRetrieveRecord, "Cannot retrieve record");
      return grError;
  }
}

// Clamped to the int32 range, e.g. 3000000000 records report 2147483647.
int32_t TZIXDataSet::GetRecordCount() const {
  if (!Active()) return 0;
  int64_t count = Cursor(10056).GetRecordCount();
  return int32_t(std::min<int64_t>(count, INT32_MAX));
}

// Inserts give -1; in calculated-field state the calc buffer is used and its flag is not checked.
// The holds restore the cursor's position and buffer after the count.
int32_t TZIXDataSet::GetRecNo() const {
  if (State() == dsInsert) return -1;
  TZIXCursor& cursor = Cursor(10043);
  TRecordBuffer buffer = State() == dsCalcFields ? CalcBuffer() : (IsEmpty() ? nullptr : ActiveBuffer());
  if (buffer == nullptr) return -1;
  // The buffer of an insert being cancelled holds no stored record yet, and
  // the links hear of the browse state before it goes.
  if (State() != dsCalcFields && GetBookmarkFlag(buffer) != bfCurrent) return -1;
  TZIXCurrentBufferHold current(cursor, buffer);
  TZIXPositionHold position(cursor);
  cursor.FirstPosition = false;
  cursor.LastPosition = false;
  cursor.CurrentRecordID = LoadValue<TZIXPageItemID>(buffer + cursor.FBookmarkOffset);
  return int32_t(std::min<int64_t>(cursor.GetRecNo(), INT32_MAX));
}

// Browse mode is required, and the scroll events run around the move and centred resync.
void TZIXDataSet::SetRecNo(int32_t value) {
  TZIXCursor& cursor = Cursor(10042);
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  cursor.SetRecNo(int64_t(value));
  Resync(rmCenter);
  if (AfterScroll) AfterScroll(*this);
}

void TZIXDataSet::InternalRefresh() {
  if (!Active()) return;
  if (IsOnFilterRecordApplied()) Cursor(10042).DisableRecordBitmap();
  // The rows are read again as they are now, from the current one on.
  Cursor(10042).FGuardedMovesRead = -1;
}

// ---------------------------------------------------------------------------
// The edit cycle

bool TZIXDataSet::GetCanModify() const { return TDataSet::GetCanModify() && !FReadOnly; }

// A read-only dataset does not start an insert in the cursor.
void TZIXDataSet::InternalInsert() {
  if (!FReadOnly) Cursor(10054).InternalInsert();
}

void TZIXDataSet::InternalEdit() { EditActiveRecord(false); }

// The old values are copied into FEditRecordBuffer before the cursor's edit starts; postFollows
// picks InternalEditForPost. Any failure, including one reported through the cursor's error
// fields, frees that buffer and passes the error on.
void TZIXDataSet::EditActiveRecord(bool postFollows) {
  if (FReadOnly) return;
  TZIXCursor& cursor = Cursor(10065);
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) throw EZIXException(10067, NilPointer);
  FreeEditRecordBuffer();
  FEditRecordBuffer = TakeEditRecordBuffer(cursor, active);
  try {
    {
      TZIXCurrentBufferHold current(cursor, active);
      if (postFollows)
        cursor.InternalEditForPost();
      else
        cursor.InternalEdit();
    }
    Check(cursor.FErrorCode, cursor.FErrorMessage);
  } catch (...) {
    FreeEditRecordBuffer();
    throw;
  }
}

// The inherited checks run before the record goes to the cursor.
void TZIXDataSet::InternalPost() {
  TDataSet::InternalPost();
  PostToCursor();
}

void TZIXDataSet::PostToCursor() {
  if (!Active()) throw EZIXException(10029, "Dataset is not opened");
  if (State() != dsEdit && State() != dsInsert) throw EZIXException(10030, "Dataset is not in insert or edit mode");
  if (FReadOnly) throw EZIXException(ZIXErrPostReadOnly, "Dataset is in read only mode");
  TZIXCursor& cursor = Cursor(10048);
  bool editing = State() == dsEdit;
  {
    TZIXCurrentBufferHold current(cursor, GetActiveRecordBuffer());
    // An edit posts against the dataset's old-values buffer, an insert against the cursor's own
    // edit buffer.
    TZIXEditBufferHold edit(cursor, editing ? FEditRecordBuffer : cursor.FEditRecordBuffer);
    cursor.InternalPost(State() == dsInsert);
  }
  // A failed post keeps the old values for the next try.
  if (editing && cursor.FErrorCode == 0) RetireEditRecordBuffer(cursor);
  Check(cursor.FErrorCode, cursor.FErrorMessage);
}

// The append flag is ignored: the buffer is posted as an insert.
void TZIXDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  (void)append;
  if (!Active()) throw EZIXException(10075, "Dataset is not opened");
  if (State() != dsInsert) throw EZIXException(10076, "Dataset is not in insert or edit mode");
  if (FReadOnly) throw EZIXException(10077, "Dataset is in read only mode");
  TZIXCursor& cursor = Cursor(10078);
  {
    TZIXCurrentBufferHold current(cursor, buffer);
    cursor.InternalPost(true);
  }
  Check(cursor.FErrorCode, cursor.FErrorMessage);
}

// The old-values buffer is freed before the cursor cancels, told whether the record was an insert.
void TZIXDataSet::InternalCancel() {
  TZIXCursor& cursor = Cursor(10066);
  FreeEditRecordBuffer();
  {
    TZIXCurrentBufferHold current(cursor, ActiveBuffer());
    cursor.InternalCancel(State() == dsInsert);
  }
  Check(cursor.FErrorCode, cursor.FErrorMessage);
}

void TZIXDataSet::InternalDelete() {
  if (!Active()) throw EZIXException(10068, "Dataset is not opened");
  if (FReadOnly) throw EZIXException(ZIXErrDeleteReadOnly, "Dataset is in read only mode");
  TZIXCursor& cursor = Cursor(10070);
  TRecordBuffer active = ActiveBuffer();
  if (active == nullptr) throw EZIXException(10071, NilPointer);
  {
    TZIXCurrentBufferHold current(cursor, active);
    cursor.InternalDelete();
  }
  Check(cursor.FErrorCode, cursor.FErrorMessage);
}

// ---------------------------------------------------------------------------
// Rows in hand

namespace {

// The active record becomes the record in hand.
void PutRecordInHand(TDataSet& dataset, TRecordBuffer active, const uint8_t* record, int32_t recordSize) {
  // The caller's record replaces the active buffer's first recordSize bytes, only in browse mode
  // with at least one filled buffer.
  if (dataset.State() != dsBrowse) DatabaseError("Dataset not in browse mode", &dataset);
  if (active == nullptr || dataset.FilledBufferCount() == 0)
    DatabaseError("Cannot perform this operation on an empty dataset", &dataset);
  std::memcpy(active, record, size_t(recordSize));
}

}  // namespace

// The state is set to dsEdit directly after the cursor's edit-for-post has begun.
void TZIXDataSet::EditRecordInHand(const uint8_t* record) {
  PutRecordInHand(*this, ActiveBuffer(), record, Cursor(10065).FRecordSize);
  EditActiveRecord(true);
  SetState(dsEdit);
}

// Only the changed fields are checked for required values before posting, and the state returns to
// browse.
void TZIXDataSet::PostInPlace(const std::vector<TField*>& changed) {
  if (State() != dsEdit) throw EZIXException(10030, "Dataset is not in insert or edit mode");
  CheckRequiredFieldsOf(changed);
  PostToCursor();
  SetState(dsBrowse);
}

// FNoPositionAfterDelete holds only for this delete and is cleared on both paths.
void TZIXDataSet::DeleteRecordInHand(const uint8_t* record) {
  TZIXCursor& cursor = Cursor(10070);
  PutRecordInHand(*this, ActiveBuffer(), record, cursor.FRecordSize);
  cursor.FNoPositionAfterDelete = true;
  try {
    InternalDelete();
  } catch (...) {
    cursor.FNoPositionAfterDelete = false;
    throw;
  }
  cursor.FNoPositionAfterDelete = false;
}

// Key entry reads the current key buffer, old values read the saved edit buffer, and new values
// have no buffer here.
TRecordBuffer TZIXDataSet::GetActiveRecordBuffer() const {
  switch (State()) {
    case dsSetKey: return FKeyBuffer;
    case dsOldValue: return FEditRecordBuffer;
    case dsNewValue: return nullptr;
    default: return TDataSet::GetActiveRecordBuffer();
  }
}

// ---------------------------------------------------------------------------
// The current index and the key buffers

void TZIXDataSet::GetIndexInfo() {
  // Each index column maps to its visible field number plus one, and 0 when not visible. E.g.
  // columns B at def 2 and X not visible give map {3, 0}, and the key size is B's memory size
  // alone.
  TZIXCursor& cursor = *FHandle;
  FIndexFieldCount = 0;
  FIndexFieldMap.clear();
  FKeySize = 0;
  if (cursor.FIndexName.empty()) return;
  TZIXIndexDefs* indexDefs = cursor.GetIndexDefs();
  TZIXIndexDef* indexDef = indexDefs != nullptr ? indexDefs->GetIndexDefByName(cursor.FIndexName) : nullptr;
  if (indexDef == nullptr) throw EZIXException(ZIXErrIndexNotFound, "Cannot find index %s", {cursor.FIndexName});
  FIndexFieldCount = indexDef->GetColumnCount();
  for (int32_t column = 0; column < FIndexFieldCount; ++column) {
    const std::string& name = indexDef->GetIndexColumn(column).FFieldName;
    int32_t fieldNo = cursor.FVisibleFieldDefs->GetDefNumberByName(name);
    FIndexFieldMap.push_back(uint16_t(fieldNo + 1));
    if (fieldNo >= 0) FKeySize += cursor.FVisibleFieldDefs->GetDef(fieldNo)->FMemoryDataSize;
  }
}

bool TZIXDataSet::GetIsIndexField(TField* field) {
  // Fields numbered 0 or less never count, so the map's 0 entries cannot match.
  if (field->FieldNo() <= 0) return false;
  for (int32_t i = 0; i < FIndexFieldCount && i < int32_t(FIndexFieldMap.size()); ++i)
    if (FIndexFieldMap[size_t(i)] == field->FieldNo()) return true;
  return false;
}

bool TZIXDataSet::IsIndexApplied() const { return Cursor(10381).IsIndexApplied(); }

// The range is reset and the position synced before the index changes; index info is then rebuilt
// for the new index.
void TZIXDataSet::SwitchToIndex(const std::string& indexName) {
  TZIXCursor& cursor = Cursor(10381);
  ResetCursorRange();
  UpdateCursorPos();
  cursor.SetIndexName(indexName);
  FKeySize = 0;
  FIndexFieldCount = 0;
  GetIndexInfo();
}

void TZIXDataSet::InitKeyBuffer(uint8_t* buffer) {
  TZIXCursor& cursor = Cursor(10280);
  if (buffer == nullptr) throw EZIXException(10280, NilPointer);
  cursor.InternalInitKeyBuffer(buffer);
}

// Each key buffer is made on first use; if its initialisation fails it is freed and the slot left
// null.
uint8_t* TZIXDataSet::KeyBuffer(TZIXKeyIndex index) {
  uint8_t*& buffer = FKeyBuffers[index];
  if (buffer != nullptr) return buffer;
  TZIXCursor& cursor = Cursor(10281);
  buffer = cursor.AllocateKeyRecordBuffer();
  try {
    InitKeyBuffer(buffer);
  } catch (...) {
    MemoryManager.FreeAndNil(buffer);
    throw;
  }
  return buffer;
}

// FKeyBuffer is set to null along with the freed blocks.
void TZIXDataSet::FreeKeyBuffers() {
  for (uint8_t*& buffer : FKeyBuffers)
    if (buffer != nullptr) MemoryManager.FreeAndNil(buffer);
  FKeyBuffer = nullptr;
}

// A range buffer counts as set when its byte at FKeyOffset is nonzero. The result tells whether a
// range was set; if so, each existing buffer is initialised again, e.g. a set start with no end
// buffer yet reinitialises only the start.
bool TZIXDataSet::ResetCursorRange() {
  TZIXCursor& cursor = Cursor(10287);
  uint8_t* start = FKeyBuffers[kiCurRangeStart];
  uint8_t* end = FKeyBuffers[kiCurRangeEnd];
  bool startModified = start != nullptr && start[cursor.FKeyOffset] != 0;
  bool endModified = end != nullptr && end[cursor.FKeyOffset] != 0;
  if (!startModified && !endModified) {
    cursor.ResetRange();
    return false;
  }
  // A buffer not yet made is as a new one stands.
  for (uint8_t* buffer : {start, end})
    if (buffer != nullptr) InitKeyBuffer(buffer);
  cursor.ResetRange();
  return true;
}
