// Key searches, key ranges and the master-detail link of the table
// component.
//
// Every key lives in one of the dataset's six key buffers (lookup key,
// range start and end being edited, the range start and end applied, and
// the saved copy of the key being edited). A key buffer is a record buffer
// whose record-ID place holds the key header: Modified (1 byte), Exclusive
// (1 byte), FieldCount (int32, 0: every column of the current index). The
// cursor searches with the lookup key and tests records against the
// applied range.
#include <cstring>

#include "engine/dataset/ZIXTable.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"
#include "platform/db/DatabaseError.h"
#include "platform/os/Text.h"
#include "platform/os/TryFinally.h"

// Retry count and delay used when WithSharedTableLock takes the shared table lock after a search
// or a range change.
TZIXKeySearchLockBudget KeySearchLockBudget;

namespace {


// Where the parts of the key header lie, from the cursor's FKeyOffset.
constexpr int32_t KeyModifiedAt = 0;
constexpr int32_t KeyExclusiveAt = 1;
// FieldCount starts right after the two one-byte flags, so its address need not be aligned; it is
// only read and written through LoadValue and StoreValue.
constexpr int32_t KeyFieldCountAt = 2;

}  // namespace

// Takes a shared table lock within the KeySearchLockBudget and runs work whether or not the lock
// was obtained. The lock is released afterwards, even if work throws, but only when it was
// actually taken.
template <typename TWork>
void TZIXTable::WithSharedTableLock(TWork work) {
  TZIXCursor& cursor = *Handle();
  bool locked = cursor.LockTable(ltS, KeySearchLockBudget.Tries, KeySearchLockBudget.Delay, true);
  TryFinally(work, [&] {
    if (locked) cursor.UnlockTable(ltS, false);
  });
}

// A stored 0 stands for the whole current index: on a three-column index a stored 0 gives 3, while
// a stored 2 gives 2 and makes a partial key.
int32_t TZIXTable::KeyFieldCountOf(const uint8_t* keyBuffer) const {
  int32_t count = LoadValue<int32_t>(keyBuffer + Handle()->FKeyOffset + KeyFieldCountAt);
  return count != 0 ? count : IndexFieldCount();
}

// ---------------------------------------------------------------------------
// Key editing

void TZIXTable::SetKeyBuffer(TZIXKeyIndex position, bool clear) {
  // Copies the chosen buffer into kiSave before anything changes, so a Cancel can put it back. The
  // Modified state is taken from the buffer's own header, so EditKey reports whether that key was
  // changed before.
  TZIXCursor& cursor = Cursor(ZIXErrSetKeyBufferNoCursor);
  CheckBrowseMode();
  FKeyBuffer = KeyBuffer(position);
  std::memcpy(KeyBuffer(kiSave), FKeyBuffer, size_t(cursor.FKeyBufferSize));
  if (clear) InitKeyBuffer(FKeyBuffer);
  SetState(dsSetKey);
  SetModified(FKeyBuffer[cursor.FKeyOffset + KeyModifiedAt] != 0);
  DataEvent(deDataSetChange, 0);
}

// Commit records the Modified flag in the header; otherwise the copy made by SetKeyBuffer
// overwrites every edit. Both paths return the dataset to browse mode.
void TZIXTable::PostKeyBuffer(bool commit) {
  TZIXCursor& cursor = Cursor(ZIXErrPostKeyBufferNoCursor);
  // The controls write their pending edits into the key first.
  DataEvent(deCheckBrowseMode, 0);
  if (commit)
    FKeyBuffer[cursor.FKeyOffset + KeyModifiedAt] = Modified() ? 1 : 0;
  else
    std::memcpy(FKeyBuffer, KeyBuffer(kiSave), size_t(cursor.FKeyBufferSize));
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

// Each Set* call starts from a cleared key, while each Edit* call keeps the key's current values.
void TZIXTable::SetKey() { SetKeyBuffer(kiLookup, true); }
void TZIXTable::EditKey() { SetKeyBuffer(kiLookup, false); }
void TZIXTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TZIXTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TZIXTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TZIXTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

// The base step runs first. Key editing is committed here only when the dataset is still in
// dsSetKey after it; Cancel below does the same but discards the edit.
void TZIXTable::Post() {
  TZIXDataSet::Post();
  if (State() == dsSetKey) PostKeyBuffer(true);
}

void TZIXTable::Cancel() {
  TZIXDataSet::Cancel();
  if (State() == dsSetKey) PostKeyBuffer(false);
}

// Fills a key buffer directly, without a SetKey/Post pair. The temporary dsSetKey state makes the
// index fields write into FKeyBuffer, and TryFinally restores the state even if a SetValue throws.
// Two values on a three-column index store FieldCount 2. An empty vector stores 0, which
// KeyFieldCountOf reads as every column. More values than index columns fail in IndexFields.
void TZIXTable::SetKeyFields(TZIXKeyIndex position, const std::vector<Variant>& values) {
  TZIXCursor& cursor = Cursor(ZIXErrSetKeyFieldsNoCursor);
  if (!cursor.IsIndexApplied() || IndexFieldCount() == 0) DatabaseError("No index currently active", this);
  TDataSetState saved = SetTempState(dsSetKey);
  TryFinally(
      [&] {
        FKeyBuffer = KeyBuffer(position);
        InitKeyBuffer(FKeyBuffer);
        for (size_t i = 0; i < values.size(); ++i) IndexFields(int32_t(i))->SetValue(values[i]);
        uint8_t* header = FKeyBuffer + cursor.FKeyOffset;
        StoreValue(header + KeyFieldCountAt, int32_t(values.size()));
        header[KeyModifiedAt] = Modified() ? 1 : 0;
      },
      [&] { RestoreState(saved); });
}

uint8_t* TZIXTable::KeyHeader(int32_t missingCode) {
  TZIXCursor& cursor = Cursor(missingCode);
  if (State() != dsSetKey) DatabaseError("Dataset not in edit or insert mode", this);
  return FKeyBuffer + cursor.FKeyOffset;
}

bool TZIXTable::KeyExclusive() { return KeyHeader(ZIXErrGetKeyExclusiveNoCursor)[KeyExclusiveAt] != 0; }

void TZIXTable::SetKeyExclusive(bool value) {
  KeyHeader(ZIXErrSetKeyExclusiveNoCursor)[KeyExclusiveAt] = value ? 1 : 0;
}

int32_t TZIXTable::KeyFieldCount() {
  return LoadValue<int32_t>(KeyHeader(ZIXErrGetKeyFieldCountNoCursor) + KeyFieldCountAt);
}

void TZIXTable::SetKeyFieldCount(int32_t value) {
  StoreValue(KeyHeader(ZIXErrSetKeyFieldCountNoCursor) + KeyFieldCountAt, value);
}

// ---------------------------------------------------------------------------
// Index fields

TField* TZIXTable::IndexFields(int32_t index) {
  // The index is checked against both the index's column count and the length of the map, so a
  // short map cannot be read past its end.
  if (index < 0 || index >= IndexFieldCount() || size_t(index) >= IndexFieldMap().size())
    DatabaseError("Field index out of range", this);
  int32_t fieldNo = IndexFieldMap()[size_t(index)];
  TField* field = FieldByNumber(fieldNo);
  if (field == nullptr) {
    // The field number is 1-based, hence fieldNo - 1. The name stays empty when the definitions
    // cannot resolve it.
    std::string name;
    if (Handle() != nullptr && Handle()->FVisibleFieldDefs != nullptr && fieldNo > 0 &&
        fieldNo <= Handle()->FVisibleFieldDefs->GetCount())
      name = Handle()->FVisibleFieldDefs->GetDef(fieldNo - 1)->FName;
    DatabaseErrorFmt("Cannot access index field '%s'", {name}, this);
  }
  return field;
}

void TZIXTable::SetIndexFields(int32_t index, TField* value) { IndexFields(index)->Assign(value); }

// ---------------------------------------------------------------------------
// Searching

bool TZIXTable::GotoKey() {
  // BeforeScroll fires before the search, but AfterScroll fires only on a match. On a miss the
  // method returns false without a Resync.
  TZIXCursor& cursor = Cursor(ZIXErrGotoKeyNoCursor);
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  CursorPosChanged();
  uint8_t* key = KeyBuffer(kiLookup);
  cursor.FKeyBuffer = key;
  cursor.FKeyFieldCount = KeyFieldCountOf(key);
  if (!cursor.FindKey(scEqual)) return false;
  WithSharedTableLock([&] { Resync(rmExact | rmCenter); });
  if (AfterScroll) AfterScroll(*this);
  return true;
}

// Unlike GotoKey, this fires no scroll events and always repositions. A lookup key of 10 marked
// exclusive searches with scGreater, so it skips records whose key is 10.
void TZIXTable::GotoNearest() {
  TZIXCursor& cursor = Cursor(ZIXErrGotoNearestNoCursor);
  CheckBrowseMode();
  CursorPosChanged();
  uint8_t* key = KeyBuffer(kiLookup);
  cursor.FKeyBuffer = key;
  cursor.FKeyFieldCount = KeyFieldCountOf(key);
  bool exclusive = key[cursor.FKeyOffset + KeyExclusiveAt] != 0;
  bool found = cursor.FindKey(exclusive ? scGreater : scGreaterEqual);
  WithSharedTableLock([&] {
    // Past the last key: the window refills backwards from the end.
    if (!found) cursor.InternalLast();
    Resync(rmCenter);
  });
}

// Overwrites whatever lookup key an earlier SetKey or FindKey left.
bool TZIXTable::FindKey(const std::vector<Variant>& keyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, keyValues);
  return GotoKey();
}

void TZIXTable::FindNearest(const std::vector<Variant>& keyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, keyValues);
  GotoNearest();
}

// ---------------------------------------------------------------------------
// Ranges

bool TZIXTable::SetCursorRange() {
  // Returns false when both edited range keys match the applied ones, so callers skip
  // repositioning.
  TZIXCursor& cursor = Cursor(ZIXErrSetCursorRangeNoCursor);
  const size_t size = size_t(cursor.FKeyBufferSize);
  // Equal keys must have equal bytes for the comparison below.
  for (TZIXKeyIndex position : {kiRangeStart, kiCurRangeStart, kiRangeEnd, kiCurRangeEnd})
    cursor.ClearStringFieldsGarbage(KeyBuffer(position));
  uint8_t* start = KeyBuffer(kiRangeStart);
  uint8_t* end = KeyBuffer(kiRangeEnd);
  uint8_t* appliedStart = KeyBuffer(kiCurRangeStart);
  uint8_t* appliedEnd = KeyBuffer(kiCurRangeEnd);
  // Byte equality with the applied copies means the range is unchanged: the cursor is not touched
  // and false is returned.
  if (std::memcmp(start, appliedStart, size) == 0 && std::memcmp(end, appliedEnd, size) == 0) return false;
  std::memcpy(appliedStart, start, size);
  std::memcpy(appliedEnd, end, size);
  // The cursor tests against the applied copies, so that a range key
  // edited but not yet applied leaves the table's records as they are.
  cursor.ApplyRange(appliedStart, appliedEnd, KeyFieldCountOf(appliedStart), KeyFieldCountOf(appliedEnd),
                    appliedStart[cursor.FKeyOffset + KeyExclusiveAt] != 0,
                    appliedEnd[cursor.FKeyOffset + KeyExclusiveAt] != 0);
  return true;
}

// The start and end keys each keep their own field count, so they may cover different numbers of
// columns.
void TZIXTable::SetRange(const std::vector<Variant>& startValues, const std::vector<Variant>& endValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, startValues);
  SetKeyFields(kiRangeEnd, endValues);
  ApplyRange();
}

void TZIXTable::ApplyRange() {
  CheckBrowseMode();
  // The dataset moves to the first record only when the range actually changed.
  if (SetCursorRange()) WithSharedTableLock([&] { First(); });
}

void TZIXTable::CancelRange() {
  CheckBrowseMode();
  // The current position is recorded first so that Resync(0) can keep the current record once the
  // range is gone.
  UpdateCursorPos();
  if (ResetCursorRange()) WithSharedTableLock([&] { Resync(0); });
}

// ---------------------------------------------------------------------------
// The master link

std::unique_ptr<TMasterDataLink> TZIXTable::NewMasterLink() {
  // Both callbacks capture this, so the link must not outlive the table.
  auto link = std::make_unique<TMasterDataLink>(this);
  link->OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
  link->OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
  return link;
}

TDataSource* TZIXTable::MasterSource() const { return FMasterLink->DataSource(); }

void TZIXTable::SetMasterSource(TDataSource* value) {
  // A master source that is already linked back to this table is refused.
  if (IsLinkedTo(value)) DatabaseError("Circular datalinks are not allowed", this);
  FMasterLink->SetDataSource(value);
}

TDataSource* TZIXTable::GetDataSource() const { return FMasterLink->DataSource(); }

const std::u16string& TZIXTable::MasterFields() const { return FMasterLink->FieldNames(); }

void TZIXTable::SetMasterFields(const std::u16string& value) { FMasterLink->SetFieldNames(value); }

// Builds a start key from the master's values and copies it byte for byte into the end key. With a
// master value of 7 on the first index column, the start and end keys are both 7 with FieldCount
// 1, so only records with that prefix remain. The copy runs after the state is restored.
void TZIXTable::SetLinkRanges(const std::vector<TField*>& masterFields) {
  TZIXCursor& cursor = Cursor(ZIXErrSetLinkRangesNoCursor);
  TDataSetState saved = SetTempState(dsSetKey);
  TryFinally(
      [&] {
        FKeyBuffer = KeyBuffer(kiRangeStart);
        InitKeyBuffer(FKeyBuffer);
        uint8_t* header = FKeyBuffer + cursor.FKeyOffset;
        header[KeyModifiedAt] = 1;
        for (size_t i = 0; i < masterFields.size(); ++i) IndexFields(int32_t(i))->Assign(masterFields[i]);
        StoreValue(header + KeyFieldCountAt, int32_t(masterFields.size()));
      },
      [&] { RestoreState(saved); });
  std::memcpy(KeyBuffer(kiRangeEnd), KeyBuffer(kiRangeStart), size_t(cursor.FKeyBufferSize));
}

void TZIXTable::UpdateRange() { SetLinkRanges(FMasterLink->Fields()); }

// Rebuilds the link keys and applies them. ApplyRange moves to the first record only if the keys
// differ from the applied ones.
void TZIXTable::MasterChanged() {
  CheckBrowseMode();
  UpdateRange();
  ApplyRange();
}

// When the master is disabled, the link range is dropped.
void TZIXTable::MasterDisabled() { CancelRange(); }

// Only sets the cursor's range, without the First or Resync that ApplyRange and CancelRange do. It
// does nothing without an active link that has fields.
void TZIXTable::CheckMasterRange() {
  if (!FMasterLink->Active() || FMasterLink->Fields().empty()) return;
  SetLinkRanges(FMasterLink->Fields());
  SetCursorRange();
}

void TZIXTable::PrepareCursor() { CheckMasterRange(); }

// The i-th master field goes into the i-th index column, the same pairing that SetLinkRanges uses.
void TZIXTable::CopyMasterFieldsToNewRecord() {
  if (!FMasterLink->Active() || FMasterLink->Fields().empty()) return;
  const std::vector<TField*>& masterFields = FMasterLink->Fields();
  for (size_t i = 0; i < masterFields.size(); ++i) IndexFields(int32_t(i))->Assign(masterFields[i]);
}
