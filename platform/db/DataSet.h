// The generic dataset: a record set with a state machine and a window of
// record buffers, over a cursor that a subclass supplies.
//
// A subclass binds TDataSet to a real cursor through the record-buffer
// protocol: it allocates and frees record buffers, fetches the current,
// next or prior record into one (GetRecord), positions its cursor on a
// buffer's record or bookmark, and inserts, edits, posts, cancels and
// deletes the record of the active buffer. TDataSet does the rest:
// navigation, the states (browse, edit, insert, key setting, and the
// temporary states in which fields read another buffer), the events before
// and after each operation, calculated fields, bookmarks, and the
// notification of the data sources and links that show the data.
//
// The buffer window. The dataset keeps BufferCount buffers, as many as the
// largest BufferCount among the links of its data sources (at least one),
// so that a grid of N rows and a navigator can sit on one dataset. The
// first FilledBufferCount of them hold consecutive records of the cursor's
// order; ActiveRecord is the buffer of the current record. One more buffer,
// TempBuffer, lies past the filled ones and receives each record fetched.
// Moving within the window only moves ActiveRecord; moving past its edge
// fetches the next or prior record and, when the window is full, slides it
// by one, so the buffer left behind is reused. Bof is true after First or a
// move that stopped at the first record, Eof after Last or a move that
// stopped at the last; a refilled window (Resync) has neither.
//
// The open fills the window. An owner that positions the cursor itself
// before it reads a row (First, or a search of its own) may ask the next
// open to leave that read undone (DeferReadAtNextOpen): the record it
// would read is thrown away by that positioning. Until something refills
// the window, anything that looks at the window (Eof, Bof, IsEmpty, the
// buffers, a move, an edit, a bookmark) first does the read the open left,
// so no caller sees the difference.
//
// Such an owner may also ask the next open to leave the default fields
// unmade (DeferFieldsAtNextOpen), where it reads the record without them:
// the first to ask for a field (by number, name or list), and any state
// but browsing (an edit, an insert, a filter, a calculation), makes and
// binds them, so no caller sees the difference there either. The open's
// field definitions may wait in the same way (DeferFieldDefs), for the
// first to ask for them or for a field.
//
// Refilling. Resync builds the window again around the cursor's record:
// the current record (or, unless rmExact, the next or the prior one) goes
// to the buffer it was in (to the middle with rmCenter), the window fills
// with the records after it and then with those before it. Post, Cancel,
// Delete and Refresh refill this way, so the current record keeps its row.
// Insert opens a new buffer at the active row (Append after the last
// record); Cancel of an insert brings back the record that was current
// before and its row.
//
// Notification. Each change reaches every data source and its links as one
// data event: deUpdateState when the state changes, deDataSetScroll with
// the number of rows the window slid after a move, deDataSetChange after a
// refill, deRecordChange and deFieldChange for edits, deCheckBrowseMode
// before a move or a post, deUpdateRecord when a post collects pending
// edits from the controls. DisableControls holds them back (nested calls
// count); the last EnableControls sends one deDataSetChange (deLayoutChange
// when one was held back) and the state change, if any. The temporary
// states (SetTempState) send nothing.
//
// A subclass must close the dataset in its own destructor: the buffers and
// the cursor are the subclass's, and by the time TDataSet's destructor runs
// the subclass is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/FieldTypes.h"
#include "platform/db/Names.h"
#include "platform/os/Stream.h"
#include "platform/os/Variant.h"

class TDataSource;
class TField;
struct TFieldPlace;
class TIndexDef;
class TParams;

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc
};

// The states in which fields may be written.
bool IsWriteState(TDataSetState state);
// Edit, insert and key setting: the states a post or a cancel leaves.
bool IsEditState(TDataSetState state);

enum TDataEvent : uint8_t {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl
};

// The Info of a data event that names a field.
intptr_t FieldInfo(TField* field);
TField* InfoField(intptr_t info);

// A record buffer; the subclass decides its layout.
using TRecordBuffer = uint8_t*;
using TBookmark = std::vector<uint8_t>;

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

// Where a buffer's record stands: the platform's bookmark-flag order.
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

using TResyncMode = uint8_t;
constexpr TResyncMode rmExact = 0x01;   // the cursor's record must be there
constexpr TResyncMode rmCenter = 0x02;  // put it in the middle of the window

using TLocateOptions = uint8_t;
constexpr TLocateOptions loCaseInsensitive = 0x01;
constexpr TLocateOptions loPartialKey = 0x02;

using TFilterOptions = uint8_t;
constexpr TFilterOptions foCaseInsensitive = 0x01;
constexpr TFilterOptions foNoPartialCompare = 0x02;

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// What an error handler of Edit, Post or Delete asks for.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
enum TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };

// A failed update of a provider: the message of the error that caused it,
// with that error's code and the code of the previous failure.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(const std::string& message, int32_t errorCode, int32_t previousError)
      : EDatabaseError(message), ErrorCode(errorCode), PreviousError(previousError) {}
  int32_t ErrorCode;
  int32_t PreviousError;
};

class TDataSet : public TComponent {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

  TDataSet();
  ~TDataSet() override;

  // Opening and closing.
  bool Active() const { return FState != dsInactive; }
  virtual void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  bool Modified() const { return FModified; }
  bool Bof() const {
    ReadDeferredAtOpen();
    return FBOF;
  }
  bool Eof() const {
    ReadDeferredAtOpen();
    return FEOF;
  }
  bool IsEmpty() const {
    ReadDeferredAtOpen();
    return FRecordCount == 0 && FState != dsInsert;
  }
  bool CanModify() const { return GetCanModify(); }
  bool Found() const { return FFound; }
  bool DefaultFields() const { return FDefaultFields; }

  // Navigation; each checks browse mode first (posting or cancelling an
  // edit) and raises the before- and after-scroll events.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by distance records; returns how many it moved (negative
  // backward), fewer when it met the first or last record.
  int32_t MoveBy(int32_t distance);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  // The record's number from 1 in the cursor's order; -1 when unknown.
  int32_t RecNo() const { return GetRecNo(); }
  virtual void SetRecNo(int32_t value);
  // Records in the dataset; -1 when the cursor cannot count.
  int32_t RecordCount() const { return GetRecordCount(); }
  int32_t RecordSize() const { return GetRecordSize(); }
  // Moves to the first record whose keyFields (";"-separated) equal
  // keyValues (one value, or an array of one per field); false, without
  // moving, when there is none.
  virtual bool Locate(const std::u16string& keyFields, const Variant& keyValues, TLocateOptions options);
  // The values of resultFields in the first record whose keyFields equal
  // keyValues, read without moving; Null when there is none.
  virtual Variant Lookup(const std::u16string& keyFields, const Variant& keyValues,
                         const std::u16string& resultFields);

  // Editing.
  void Insert();
  void Append();
  // Edits the current record; on an empty dataset, inserts.
  void Edit();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void Refresh();
  // Clears the fields of the record being edited.
  void ClearFields();
  // Writes the controls' pending edits into the fields (deUpdateRecord).
  void UpdateRecord();
  // Leaves edit or insert state: posts when the record was modified,
  // cancels when not; posts a key being set.
  void CheckBrowseMode();
  void CheckActive() const;
  void CheckInactive();

  // Bookmarks.
  bool BookmarkAvailable() const;
  // Empty when no record is current.
  TBookmark GetBookmark() const;
  TBookmark Bookmark() const { return GetBookmark(); }
  void GotoBookmark(const TBookmark& bookmark);
  void SetBookmark(const TBookmark& bookmark) { GotoBookmark(bookmark); }
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // Negative, zero or positive as bookmark1 comes before, at or after
  // bookmark2 in the cursor's order.
  virtual int32_t CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2);

  // Controls.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }

  // Fields.
  int32_t FieldCount() const { return int32_t(MadeFields().size()); }
  TField* Fields(int32_t index) const { return MadeFields().at(size_t(index)); }
  const std::vector<TField*>& FieldList() const { return MadeFields(); }
  // nullptr for a name no field has (ASCII case ignored).
  TField* FindField(std::u16string_view fieldName) const;
  // A missing name raises EDatabaseError "Field '<name>' not found".
  TField* FieldByName(std::u16string_view fieldName) const;
  TField* FieldByNumber(int32_t fieldNo) const;
  // The fields named in a ";"-separated list, in its order.
  void GetFieldList(std::vector<TField*>& list, std::u16string_view fieldNames) const;
  void GetFieldNames(std::vector<std::u16string>& names) const;
  // One field's value, or an array of the values of several.
  Variant FieldValues(std::u16string_view fieldNames) const;
  void SetFieldValues(std::u16string_view fieldNames, const Variant& values);
  TFieldDefs& FieldDefs() { return MadeFieldDefs(); }
  const TFieldDefs& FieldDefs() const { return MadeFieldDefs(); }
  // Reads the field definitions: through the open cursor, or by opening it
  // for information only.
  virtual void InitFieldDefs();
  // Reads the index definitions; nothing here.
  virtual void UpdateIndexDefs() {}
  // A definition collection changed by someone else than the dataset.
  virtual void DefChanged(TPersistent* sender) { (void)sender; }
  // Bytes of the calculated-field area in a record buffer.
  int32_t CalcFieldsSize() const { return FCalcFieldsSize; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool value) { FAutoCalcFields = value; }

  // Reading and writing field data; see Field.h for the buffer forms.
  virtual bool GetFieldData(TField* field, void* buffer);
  virtual bool GetFieldData(TField* field, void* buffer, bool nativeFormat);
  virtual void SetFieldData(TField* field, const void* buffer);
  virtual void SetFieldData(TField* field, const void* buffer, bool nativeFormat);
  // Sets field, a plain TIntegerField (ftInteger, no MinValue or MaxValue of
  // its own), to value as SetAsInteger would, validation and change event
  // included, by a shorter way where the dataset has one: a statement that
  // stores a number into every row pays each layer of the general way per
  // row. False, with nothing done, where it has none.
  virtual bool SetIntegerDirectly(TField& field, int32_t value);
  // Converts a field value between its native form and the form its field
  // class reads (toNative: from the field's form to the native one).
  virtual void DataConvert(TField* field, const void* source, void* dest, bool toNative);
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  virtual void CloseBlob(TField* field) { (void)field; }
  virtual bool GetIsIndexField(TField* field) { (void)field; return false; }
  // Fetches the current record into buffer; false when there is none.
  virtual bool GetCurrentRecord(TRecordBuffer buffer);

  // Filters.
  const std::u16string& Filter() const { return FFilterText; }
  void SetFilter(const std::u16string& text) { SetFilterText(text); }
  virtual void SetFilterText(const std::u16string& value);
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool value);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions value);
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& value);

  // Links.
  // The master data source of a detail dataset; none here.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  TDataSource* DataSource() const { return GetDataSource(); }
  // The master's fields and this dataset's fields that a master-detail
  // link ties together; none here.
  virtual void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
    masterFields.clear();
    detailFields.clear();
  }
  // Whether dataSource leads, through masters, back to this dataset.
  bool IsLinkedTo(TDataSource* dataSource) const;
  // The sizes of the window; see the opening comment.
  int32_t BufferCount() const { return FBufferCount; }
  int32_t FilledBufferCount() const {
    ReadDeferredAtOpen();
    return FRecordCount;
  }
  int32_t ActiveRecord() const {
    ReadDeferredAtOpen();
    return FActiveRecord;
  }
  TRecordBuffer ActiveBuffer() const {
    ReadDeferredAtOpen();
    return FBuffers.empty() ? nullptr : FBuffers[size_t(FActiveRecord)];
  }
  TRecordBuffer Buffers(int32_t index) const {
    ReadDeferredAtOpen();
    return FBuffers.at(size_t(index));
  }
  // The next open leaves the window empty: the owner positions the cursor
  // (First or a search) before it reads a row. Only for a dataset no data
  // source shows (its controls would read the window at once).
  void DeferReadAtNextOpen() { FDeferReadAtOpen = true; }
  // The next open leaves its default fields to their first reader; for a
  // dataset no data source shows.
  void DeferFieldsAtNextOpen() { FDeferFieldsAtOpen = true; }
  // Whether the open left its default fields still to make.
  bool FieldsDeferred() const { return FFieldsDeferred; }
  TRecordBuffer TempBuffer() const;
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  // The buffer that the fields read in the current state (see the
  // state/buffer table in the .cpp); nullptr when none.
  virtual TRecordBuffer GetActiveRecordBuffer() const;
  // Sets the buffer count to what the links ask for.
  void UpdateBufferCount();
  void Resync(TResyncMode mode);
  // Positions the cursor on the active buffer's record.
  void UpdateCursorPos();
  // Forgets where the cursor stands, so that the next fetch positions it.
  void CursorPosChanged() { FCurrentRecord = -1; }
  // Sends a data event to the data sources (and handles field changes).
  virtual void DataEvent(TDataEvent event, intptr_t info);

  // Provider interface (a data packet's reader and writer). The defaults
  // say the dataset knows no SQL and no transactions.
  virtual bool PSIsSQLBased() { return false; }
  virtual bool PSIsSQLSupported() { return false; }
  virtual std::u16string PSGetQuoteChar() { return u"\""; }
  virtual bool PSInTransaction() { return false; }
  virtual void PSStartTransaction() {}
  virtual void PSEndTransaction(bool commit) { (void)commit; }
  // Runs a statement; the default raises "Not supported".
  virtual int32_t PSExecuteStatement(const std::u16string& sql, TParams* params);
  virtual void PSExecute();
  virtual bool PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta);
  // Starts the dataset again for a new packet; nothing here.
  virtual void PSReset() {}
  virtual void PSGetAttributes(std::vector<std::pair<std::u16string, Variant>>& list) { (void)list; }
  // The error to report for a failed update: e wrapped with the previous one.
  virtual std::unique_ptr<EUpdateError> PSGetUpdateException(const std::exception& e, EUpdateError* prev);
  virtual std::u16string PSGetTableName() { return u""; }
  virtual std::u16string PSGetKeyFields();
  virtual void PSSetCommandText(const std::u16string& commandText) { (void)commandText; }
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
  virtual std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions indexTypes);
  virtual TParams* PSGetParams() { return nullptr; }
  virtual void PSSetParams(TParams& params) { (void)params; }

  // Events.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // The record-buffer protocol the subclass implements.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) = 0;
  virtual int32_t GetRecordSize() const { return 0; }
  virtual void GetBookmarkData(TRecordBuffer buffer, void* data) const = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalHandleException();
  // Checks that every required data field has a value (EDatabaseError
  // "Field '<name>' must have a value"); a subclass calls it before it
  // writes the record.
  virtual void InternalPost();
  // InternalPost's check of the given fields alone, for a subclass that
  // writes a record whose other fields are as stored, and were checked
  // when they were stored.
  void CheckRequiredFieldsOf(const std::vector<TField*>& fields);
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
  virtual void InternalRefresh() {}
  virtual void InitRecord(TRecordBuffer buffer);
  virtual void ClearCalcFields(TRecordBuffer buffer) { (void)buffer; }
  virtual bool GetCanModify() const { return true; }
  virtual int32_t GetRecordCount() const { return -1; }
  virtual int32_t GetRecNo() const { return -1; }
  // The search behind FindFirst and its siblings: the first (or next)
  // record in the direction that the filters accept, which FindMode makes
  // the subclass apply even while Filtered is off.
  virtual bool FindRecord(bool restart, bool goForward);
  // InfoQuery only reads the field definitions.
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void DoOnNewRecord();

  // Services for subclasses.
  void SetState(TDataSetState value);
  TDataSetState SetTempState(TDataSetState value);
  void RestoreState(TDataSetState value);
  void SetModified(bool value) { FModified = value; }
  void SetFound(bool value) { FFound = value; }
  void SetBookmarkSize(int32_t size) { FBookmarkSize = size; }
  int32_t BookmarkSize() const { return FBookmarkSize; }
  // Fields from the definitions, binding to the record, and freeing.
  void CreateFields();
  // CreateFields, or where the open was asked to, nothing until a field is
  // first asked for.
  void CreateDefaultFields();
  // Whether this open leaves its default fields unmade: asked for, and
  // nothing else makes fields or reads them.
  bool DefaultFieldsToDefer() const { return FDeferFieldsAtOpen && FFields.empty() && FDataSources.empty(); }
  // The field definitions are left to FillDeferredFieldDefs, called when
  // first asked for; only while the default fields are deferred too.
  void DeferFieldDefs() { FFieldDefsDeferred = true; }
  virtual void FillDeferredFieldDefs() {}
  void BindFields(bool binding);
  void DestroyFields();
  void SetDefaultFields(bool value) { FDefaultFields = value; }
  // Computes the calculated (and lookup) fields of buffer in the
  // calculated-fields state.
  void GetCalcFields(TRecordBuffer buffer);
  virtual void CalculateFields(TRecordBuffer buffer);
  // Runs OnFilterRecord on the record in buffer in the filter state; Accept
  // starts true, and an exception from the handler goes to
  // InternalHandleException and leaves Accept as it was.
  bool FilterRecordWithHandler(TRecordBuffer buffer);
  TRecordBuffer FilterBuffer() const { return FFilterBuffer; }
  void SetFilterBuffer(TRecordBuffer buffer) { FFilterBuffer = buffer; }
  // True while FindRecord searches: filters apply even unfiltered.
  bool FindMode() const { return FFindMode; }
  // Generic search through TempBuffer from the first record; on success
  // the cursor stands on the record found and it is in TempBuffer.
  virtual bool LocateRecord(const std::u16string& keyFields, const Variant& keyValues, TLocateOptions options);
  void CheckCanModify() const;

  // Field places (TFieldPlace in Field.h): a subclass whose browse buffers
  // hold fields' values in their native form tells each such field where,
  // under the value of a stamp it owns and changes whenever its buffers are
  // laid out anew; a field reads there in browse state while the stamp
  // still has that value. nullptr (the default) turns the places off; the
  // stamp must live until it is replaced or turned off.
  void SetFieldPlacesStamp(const uint64_t* stamp) { FFieldPlacesStamp = stamp; }
  static void PlaceField(TField& field, const TFieldPlace& place, uint64_t stamp);
  // Whether PlaceField last told field a place under stamp.
  static bool FieldPlacedUnder(const TField& field, uint64_t stamp);
  // For a subclass's destructor: marks the dataset as being freed (so that
  // closing raises no events) and closes it while the subclass still exists.
  void CloseBeforeDestruction();

  void Loaded() override;

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;

  void AddDataSource(TDataSource* dataSource);
  void RemoveDataSource(TDataSource* dataSource);
  void AddField(TField* field);
  void RemoveField(TField* field);
  // A field of the dataset has a new name: the name index is made again
  // when next needed.
  void FieldRenamed() { FFieldIndexValid = false; }

  void DoInternalOpen();
  // The read an open asked by DeferReadAtNextOpen left undone, done now.
  void ReadDeferredAtOpen() const {
    if (FReadAtOpenPending) [[unlikely]]
      const_cast<TDataSet*>(this)->ReadLeftByOpen();
  }
  void ReadLeftByOpen();
  void SetBufListSize(int32_t value);
  void SetBufferCount(int32_t value);
  void AdjustFirstRecords(int32_t delta);
  void SetActiveRecord(int32_t value);
  void MoveBuffer(int32_t curIndex, int32_t newIndex);
  void ActivateBuffers();
  void ClearBuffers();
  void SetCurrentRecord(int32_t index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int32_t GetNextRecords();
  int32_t GetPriorRecords();
  void BeginInsertAppend();
  void EndInsertAppend();
  void RememberInsertOrigin();
  void ReturnToInsertOrigin();
  void CheckOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& errorEvent);
  void NotifyDataSources(TDataEvent event, intptr_t info);
  void CalculateLookupFields();
  void CheckRequiredFields();
  void Fire(const TDataSetNotifyEvent& event) { if (event) event(*this); }
  // The active browse buffer while the field places of stamp hold;
  // nullptr otherwise.
  friend class TField;
  TRecordBuffer PlacedFieldsRecord(uint64_t stamp) const {
    return FFieldPlacesStamp != nullptr && *FFieldPlacesStamp == stamp && FState == dsBrowse && FRecordCount > 0
               ? FBuffers[size_t(FActiveRecord)]
               : nullptr;
  }

  TDataSetState FState = dsInactive;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  int32_t FDisableCount = 0;
  bool FModified = false;
  bool FBOF = true;
  bool FEOF = true;
  bool FFound = false;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  bool FInternalOpenComplete = false;
  bool FDeferReadAtOpen = false;    // asked for the next open only
  bool FDeferFieldsAtOpen = false;  // asked for the next open only
  // The open's default fields are still to make (and bind).
  bool FFieldsDeferred = false;
  bool FMakingDeferredFields = false;  // while MakeDeferredFields makes them
  bool FFieldDefsDeferred = false;     // FillDeferredFieldDefs is still to run
  bool FReadAtOpenPending = false;  // the open's read is still to do
  bool FStreamedActive = false;
  bool FFindMode = false;
  bool FFiltered = false;
  TFilterOptions FFilterOptions = 0;
  std::u16string FFilterText;
  TFilterRecordEvent FOnFilterRecord;

  // The window: FBufferCount buffers plus the temporary one, filled from 0.
  std::vector<TRecordBuffer> FBuffers;
  int32_t FBufferCount = 0;
  int32_t FRecordCount = 0;
  int32_t FActiveRecord = 0;
  // The buffer whose record the cursor stands on; -1 when unknown.
  int32_t FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  TRecordBuffer FFilterBuffer = nullptr;
  int32_t FBookmarkSize = 0;
  int32_t FCalcFieldsSize = 0;

  // The record that was current when an insert began, and its row.
  TBookmark FInsertOrigin;
  int32_t FInsertOriginRow = 0;

  std::vector<TField*> FFields;  // not owned: a field's owner frees it
  // FFields, the fields the open left to their first reader made first.
  const std::vector<TField*>& MadeFields() const {
    if (FFieldsDeferred) const_cast<TDataSet*>(this)->MakeDeferredFields();
    return FFields;
  }
  void MakeDeferredFields();
  TFieldDefs& MadeFieldDefs() const {
    if (FFieldDefsDeferred) const_cast<TDataSet*>(this)->MakeDeferredFieldDefs();
    return const_cast<TFieldDefs&>(FFieldDefs);
  }
  void MakeDeferredFieldDefs();
  // FindField's index over many fields: the position in FFields of the
  // first field of each name. Made when first needed after a field left or
  // was renamed.
  struct TFieldNameAt {
    const TDataSet* DataSet;
    std::u16string_view operator()(int32_t position) const;
  };
  mutable TNameIndex<char16_t, TFieldNameAt> FFieldIndex{TFieldNameAt{this}, 0};
  mutable bool FFieldIndexValid = false;
  // Set while CreateFields adds a field whose name it has just looked for
  // and not found: AddField need not look again.
  bool FAddingUnnamedYet = false;
  std::vector<TDataSource*> FDataSources;  // not owned
  TFieldDefs FFieldDefs;
  const uint64_t* FFieldPlacesStamp = nullptr;  // the subclass's
};

