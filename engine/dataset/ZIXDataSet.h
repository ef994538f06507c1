// The engine's dataset: the framework's record-buffer protocol over an
// engine cursor.
//
// TZIXDataSet binds TDataSet to a TZIXCursor that a subclass creates
// (CreateHandle): every record it shows is fetched by the cursor into a
// buffer the framework owns, and every change is handed to the cursor with
// that buffer. The dataset never reads pages itself. While open it holds
// its database component (found by DatabaseName in the session named
// SessionName) through the database flags, and is in that component's
// list of datasets.
//
// A record buffer is the cursor's layout followed by the dataset's own:
//   field values     the engine's memory record (NULL flags, then fields),
//                    up to the cursor's FBookmarkOffset
//   record ID        6 bytes: PageNo (int32), PageItemNo (uint16)
//   bookmark flag    1 byte, TBookmarkFlag (3: inserted)
//   calculated area  from FCalculatedFieldsOffset = FBookmarkOffset + 7,
//                    CalcFieldsSize bytes: per calculated or lookup field a
//                    has-value byte, then the field's DataSize bytes in the
//                    framework's own form. A wide-string field keeps its
//                    characters there, in place, so no buffer holds a
//                    pointer and a copied buffer shares nothing.
// A bookmark is 7 bytes of which the first 6, the record ID, are used; two
// bookmarks are ordered by the cursor, not by their bytes.
//
// Values pass between the fields and the cursor in the engine's field
// buffer form, except dates, times and date-times, which the dataset
// converts (ftDate: day number, ftTime: milliseconds, ftDateTime: the
// engine's {day, milliseconds} record, each from and to the framework's
// native form). BLOB fields are read and written through TZIXBLOBStream,
// which wraps the cursor's stream for the active record.
//
// Filters: the filter text becomes the cursor's filter expression, and an
// OnFilterRecord handler is called back by the cursor for every record it
// tests (InternalFilterRecord), with Accept starting true. A handler that
// raises is reported to the application's exception service and the scan
// goes on.
//
// The provider operations (PS...) keep the framework's defaults: no
// provider resolves updates through this dataset.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/dataset/ZIXAdvDefs.h"
#include "engine/dataset/ZIXDatabase.h"
#include "engine/dataset/ZIXLocalCursor.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXStream.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/FieldDefs.h"

// The message of a missing cursor, buffer or dataset where one is needed.
inline constexpr char NilPointer[] = "Nil pointer occured";

class TZIXDataSet;

// Bytes a record buffer adds after the field values: the record ID and the
// bookmark flag. A key buffer has the record ID's place for its header:
// Modified (1 byte), Exclusive (1 byte), FieldCount (int32).
constexpr int32_t ZIXRecordIDSize = 6;
constexpr int32_t ZIXBookmarkTailSize = ZIXRecordIDSize + 1;
// A dataset bookmark is the record ID and room for the flag.
constexpr int32_t ZIXDataSetBookmarkSize = ZIXBookmarkTailSize;

// The reasons for which a dataset holds its database component (bit n of
// the flags); a flag past 15 is ignored.
constexpr int32_t dbfOpened = 0;
constexpr int32_t dbfTable = 3;
constexpr int32_t dbfFieldList = 4;
constexpr int32_t dbfIndexList = 5;
constexpr int32_t dbfProvider = 10;
constexpr int32_t ZIXDBFlagCount = 16;

// The six key buffers, in this order.
enum TZIXKeyIndex : uint8_t { kiLookup, kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd, kiSave };
constexpr int32_t ZIXKeyBufferCount = 6;

// Error codes of the dataset that name no cursor ("Nil pointer occured").
constexpr int32_t ZIXErrNoCursorGetFieldData = 10050;
constexpr int32_t ZIXErrNoCursorSetFieldData = 10051;
constexpr int32_t ZIXErrNoCursorBlob = 10108;
// Other errors of the dataset.
constexpr int32_t ZIXErrNotInEditMode = 10007;          // "Dataset not in edit or insert mode"
constexpr int32_t ZIXErrCannotRetrieveRecord = 10026;   // "Cannot retrieve record"
constexpr int32_t ZIXErrErrorCreatingHandle = 20001;    // "Error creating table handle"
constexpr int32_t ZIXErrFieldNotInIndex = 20019;        // "Field %s is not in the current index"
constexpr int32_t ZIXErrPostReadOnly = 10032;           // "Dataset is in read only mode"
constexpr int32_t ZIXErrDeleteReadOnly = 10069;         // "Dataset is in read only mode"
constexpr int32_t ZIXErrBlobReadOnly = 10107;           // "Dataset is in read only mode"
constexpr int32_t ZIXErrBlobStreamReadOnly = 10106;     // the same, raised by the stream itself
constexpr int32_t ZIXErrBlobNotInEditMode = 10111;      // "Dataset not in edit or insert mode"
constexpr int32_t ZIXErrLocateClosed = 10271;           // "Cannot perform LOCATE on a closed dataset"
constexpr int32_t ZIXErrIndexNotFound = 10325;          // "Cannot find index %s"
// A copy meets a field definition that has no field object.
constexpr int32_t ZIXErrFieldTypeNotSupported = 10499;

// The events of the operations that move a table's worth of records
// (copy, import, export, restructure, batch move): before and after
// (DataSet: the table), and progress (Sender: the source dataset;
// PercentDone 0 to 100; setting Continue false asks the work to stop).
using TZIXDataSetNotifyEvent = std::function<void(TDataSet& dataSet)>;
using TZIXProgressEvent = std::function<void(TDataSet& sender, int32_t percentDone, bool& continueWork)>;

// The dataset-level stream of one BLOB field: wraps the cursor's stream
// for the active record and, when it is freed after data was written,
// closes the field's BLOB (which moves the data into the record buffer)
// and announces the field's change. Without a cursor stream (the record
// was deleted under it) it reads nothing and takes nothing.
class TZIXBLOBStream : public TZIXStream, public TZIXLinkedBLOBStream {
 public:
  // A mode other than reading on a read-only dataset raises 10106. A
  // write stream empties the BLOB at once.
  TZIXBLOBStream(TField* field, TBlobStreamMode mode);
  ~TZIXBLOBStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  // The size becomes the position.
  void Truncate();
  // Bytes of the compressed data; 0 without a cursor stream.
  int64_t GetCompressedSize();
  bool HasEngineStream() const { return FBLOBStream != nullptr; }
  // The cursor closed the stream beneath (a post or cancel with this one
  // still open): from now on it reads and takes nothing.
  void LocalStreamClosed() override { FBLOBStream = nullptr; }

 private:
  TField* FField = nullptr;
  TZIXDataSet* FDataSet = nullptr;
  TZIXStream* FBLOBStream = nullptr;  // the cursor's
};

class TZIXDataSet : public TDataSet, public TZIXDatabaseClient {
 public:
  TZIXDataSet();
  // A subclass closes the dataset in its own destructor (CloseBeforeDestruction).
  ~TZIXDataSet() override;

  // Properties.
  static std::string CurrentVersion() { return ZIXCurrentVersion; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& value);
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { CheckInactive(); FReadOnly = value; }
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool value) { FStoreDefs = value; }
  TZIXCursor* Handle() const { return FHandle; }
  // Asks the next open (that one only) to take the table's shared lock as
  // soon as its cursor exists, before the open's first read, and to keep
  // it. Tried once without waiting; when refused, the open goes on as
  // without the request and its reads wait as they always do.
  void TakeSharedLockAtNextOpen() { FTakeSharedLockAtOpen = true; }
  // Whether that open took the lock; the caller then owns it (and releases
  // it through the cursor): asking again answers false.
  bool TakeOverSharedLockOfOpen() { return std::exchange(FSharedLockTakenAtOpen, false); }
  TZIXDatabase* Database() const { return FDatabase; }
  TZIXSession* DBSession() const;
  TIndexDefs& IndexDefs() {
    ReadIndexDefsOfHandle();
    return FIndexDefs;
  }
  int32_t KeySize() const { return FKeySize; }
  int32_t IndexFieldCount() const { return FIndexFieldCount; }
  const std::vector<uint16_t>& IndexFieldMap() const { return FIndexFieldMap; }
  // The engine's definitions of the visible fields, read on open.
  const TZIXFieldDefs& ZIXFieldDefs() const;
  TZIXAdvFieldDefs& AdvFieldDefs() {
    RestructureFields();
    return AdvFieldDefsAsRead();
  }
  // The same, to read: the restructure's copy is not taken for it.
  const TZIXAdvFieldDefs& AdvFieldDefsToRead() const { return AdvFieldDefsAsRead(); }
  TZIXAdvIndexDefs& AdvIndexDefs() {
    RestructureIndexes();
    return AdvIndexDefsAsRead();
  }
  // The target of a restructure: a copy of the definitions as last read,
  // made when first asked for, since most opens never restructure.
  // Whatever changes FAdvFieldDefs or FAdvIndexDefs otherwise than by
  // reading them asks for both first, so that the copy is of what was read.
  TZIXAdvFieldDefs& RestructureFields();
  TZIXAdvIndexDefs& RestructureIndexes();
  void TakeRestructureCopies() {
    RestructureFields();
    RestructureIndexes();
  }
  void GetDatabaseNameList(std::vector<std::string>& list) const;
  bool IsOnFilterRecordApplied() const { return Filtered() && OnFilterRecord() != nullptr; }

  // TDataSet.
  void SetActive(bool value) override;
  bool GetFieldData(TField* field, void* buffer) override;
  using TDataSet::GetFieldData;
  void SetFieldData(TField* field, const void* buffer) override;
  using TDataSet::SetFieldData;
  // An INTEGER column the field shows as its own four bytes takes them
  // straight into the record being edited.
  bool SetIntegerDirectly(TField& field, int32_t value) override;
  // Where SetIntegerDirectly puts a field's values while the cursor's
  // fields keep their layout: a statement storing into many records finds
  // it once (DirectIntegerOf, nullopt for a field it does not take) and
  // then stores each value with SetIntegerAt, false when the dataset no
  // longer takes it that way.
  struct TDirectInteger {
    TField* Field = nullptr;
    int32_t FieldNo = 0;
    int32_t MemoryOffset = 0;
    uint64_t FieldsStamp = 0;
  };
  std::optional<TDirectInteger> DirectIntegerOf(TField& field);
  bool SetIntegerAt(const TDirectInteger& direct, int32_t value);
  void DataConvert(TField* field, const void* source, void* dest, bool toNative) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  void CloseBlob(TField* field) override;
  bool GetIsIndexField(TField* field) override;
  bool GetCurrentRecord(TRecordBuffer buffer) override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int32_t CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override;
  void SetRecNo(int32_t value) override;
  TRecordBuffer GetActiveRecordBuffer() const override;
  void SetFilterText(const std::u16string& value) override;
  void SetFilterOptions(TFilterOptions value) override;
  void SetFiltered(bool value) override;
  void SetOnFilterRecord(const TFilterRecordEvent& value) override;

  // The engine stream of a BLOB field for the active record (nil when the
  // cursor gives none); TZIXBLOBStream asks for it.
  TZIXStream* InternalCreateBlobStream(TField* field, TBlobStreamMode mode);
  // The cursor's test of one record: the OnFilterRecord handler in the
  // filter state, Accept starting true.
  bool InternalFilterRecord(TRecordBuffer buffer);

  // Index information.
  bool IsIndexApplied() const;
  void SwitchToIndex(const std::string& indexName);

  // Services for the SQL processor. Field numbers count the cursor's full
  // field list with directAccess, its visible list otherwise.
  void GetFieldValue(TZIXVariant& value, int32_t fieldNo, bool directAccess);
  void SetFieldValue(const TZIXVariant& value, int32_t fieldNo, bool directAccess);
  void CopyFieldValue(int32_t srcFieldNo, bool useDirectFieldAccess, int32_t destFieldNo, TZIXDataSet* destDataset);
  void SetSQLFilter(TZIXExpression* filterExpr, TZIXAO* parentQueryAO, TZIXCursor* parentCursor);
  // Shows only the named fields under their aliases; the dataset reopens
  // on the same cursor so that its fields follow.
  void ApplyProjection(const std::vector<std::string>& fieldNamesList, const std::vector<std::string>& aliasList);
  // The same for a dataset nothing outside its SQL operator sees (no data
  // source, no event): an open one in browse mode keeps its rows, only its
  // fields are made again, and it stands on its first row as after the
  // reopening.
  void ApplyOperatorProjection(const std::vector<std::string>& fieldNamesList,
                               const std::vector<std::string>& aliasList);
  bool IsDistinctApplied() const;

  // Changes of rows the caller has read already, for a statement that
  // fixes all of its rows before it changes any. The record given (a
  // stored record of this table in the cursor's layout, record ID
  // included, as another component of the same table read it) becomes the
  // active record without a read; the cursor then takes the row's locks
  // and checks that the stored record is still that one, as an edit, a
  // post or a delete always does. After the post or the delete the
  // dataset is neither moved nor read again: it shows only the record it
  // was handed. The dataset must be in browse state and show a record; a
  // table with BLOB fields must not come this way (a copied buffer would
  // share the other component's cached BLOB values).
  void EditRecordInHand(const uint8_t* record);
  // The post of a record in hand in which only the fields changed were
  // set: the others are the stored record's, which the post checks it is,
  // so only the changed ones are checked for a required value.
  void PostInPlace(const std::vector<TField*>& changed);
  void DeleteRecordInHand(const uint8_t* record);

  // Copies every record of source, from its first, into new records of
  // destination, field by field: by position in this dataset's target
  // structure when restructuringTable (fields keep their object ID across
  // a restructure, so renamed ones still match), else by name. Problems
  // go to log, one line each; with ignoreErrors a failing field or record
  // is logged and the copy goes on, else its error passes on. A record
  // that cannot be reached (a damaged page) is logged as skipped and the
  // copy goes on with the next one that can. progressEvent hears of the
  // work between minProgress and maxProgress; continueCopy false stops
  // it. False when anything was logged as lost or the copy was stopped.
  // The source ends where it was.
  bool InternalCopyRecords(TDataSet& source, TDataSet& destination, std::string& log, bool& continueCopy,
                           bool ignoreErrors, bool restructuringTable, const TZIXProgressEvent& progressEvent,
                           int32_t minProgress, int32_t maxProgress);

  // TZIXDatabaseClient.
  bool IsQuery() const override { return false; }
  void DisconnectFromDatabase() override { Disconnect(); }

  // New virtual operations.
  virtual void Disconnect() { Close(); }
  virtual void SetDBFlag(int32_t flag, bool value);
  bool DBFlag(int32_t flag) const { return flag >= 0 && flag < ZIXDBFlagCount && (FDBFlags >> flag) & 1u; }
  // Whether a flag other than flag is set: the flags read as one word.
  bool OtherDBFlagSet(int32_t flag) const {
    const uint32_t own = flag >= 0 && flag < ZIXDBFlagCount ? 1u << flag : 0u;
    return (FDBFlags & ~own) != 0;
  }

 protected:
  // The cursor a subclass opens; none here.
  virtual std::unique_ptr<TZIXCursor> CreateHandle() { return nullptr; }
  // CreateHandle read the new cursor's field definitions from its table:
  // the open that made it reads them no second time.
  void NoteHandleFieldDefsRead() { FHandleFieldDefsRead = true; }
  // Whether this open was asked to take the table's shared lock
  // (TakeSharedLockAtNextOpen): CreateHandle may have the cursor's open
  // take it (TZIXCursor::FShareLockAtOpen).
  bool SharedLockAskedAtOpen() const { return FTakeSharedLockAtOpen; }
  virtual void DestroyHandle();
  virtual void PrepareCursor() {}
  // A GUID's definition takes the size of its text form.
  void SizeGuidFieldDefs();
  void FillDeferredFieldDefs() override;
  // Called as the field definitions are read from an open cursor, before
  // they are converted: true when the dataset gave back the definitions it
  // kept from its last open instead (see TakeEngineFieldDefs); the base
  // keeps none.
  virtual bool GiveBackKeptFieldDefs(const TZIXCursor& cursor) {
    (void)cursor;
    return false;
  }
  // The engine's two forms of the field definitions exchanged with a
  // holder's: set aside at a close, given back at an open whose cursor has
  // the same columns (the restructure copy follows them back). The
  // FieldDefs they were converted to must not have changed in between.
  // Until then the holder keeps its lists as they were set aside, or asks
  // for RestructureFields before it changes or drops them.
  void SetEngineFieldDefsAside(TZIXSharedDefs<TZIXFieldDefs>& fieldDefs, TZIXAdvFieldDefs& advFieldDefs);
  void GiveBackEngineFieldDefs(TZIXSharedDefs<TZIXFieldDefs>& fieldDefs, TZIXAdvFieldDefs& advFieldDefs);

  // TDataSet protocol.
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override;
  int32_t GetRecordSize() const override;
  void GetBookmarkData(TRecordBuffer buffer, void* data) const override;
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalPost() override;
  // InternalPost once the required fields were checked.
  void PostToCursor();
  void InternalEdit() override;
  // The edit of the active record; with postFollows the cursor only takes
  // the edit's locks, as the post checks the stored record anyway.
  void EditActiveRecord(bool postFollows);
  void InternalInsert() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalRefresh() override;
  void InitRecord(TRecordBuffer buffer) override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  bool GetCanModify() const override;
  int32_t GetRecordCount() const override;
  int32_t GetRecNo() const override;
  bool FindRecord(bool restart, bool goForward) override;
  bool LocateRecord(const std::u16string& keyFields, const Variant& keyValues, TLocateOptions options) override;
  void OpenCursor(bool infoQuery) override;
  void ReleaseSharedLockTakenAtOpen();
  void CloseCursor() override;

  // Filters.
  void SetFilterData(const std::u16string& text, TFilterOptions options);
  void ActivateFilters();
  void DeactivateFilters();

  // The current index and the key buffers.
  void GetIndexInfo();
  bool ResetCursorRange();
  void FreeKeyBuffers();

  // Projections: goes to the first row, fields untouched, when the
  // projection would leave the open dataset's fields as they are (browse
  // mode only).
  bool ShowsAsIsInBrowseMode(const TZIXCursor& cursor, const std::vector<std::string>& fieldNamesList,
                             const std::vector<std::string>& aliasList);
  void InitKeyBuffer(uint8_t* buffer);
  // The key buffer at index, made (initialized, of the open cursor's key
  // size) at its first use: most opens, a query's result read once, set
  // no key and no range, and six buffers made and freed for each of them
  // cost more than reading its row.
  uint8_t* KeyBuffer(TZIXKeyIndex index);
  // The key being edited in the key-setting state.
  uint8_t* FKeyBuffer = nullptr;

  // The database link.
  TZIXDatabase* OpenDatabase();
  void CheckDBSessionName();

  TZIXCursor& Cursor(int32_t missingCode) const;
  // Marks a cursor handed in from outside (not owned, kept on close).
  void SetExternalHandle(TZIXCursor* cursor) { FExternalHandle = cursor; }

 private:
  friend class TZIXBLOBStream;
  // The table component reads and rebuilds the definitions below.
  friend class TZIXTable;

  // Where a record buffer's parts lie.
  uint8_t* RecordIDAt(TRecordBuffer buffer) const { return buffer + FHandle->FBookmarkOffset; }
  uint8_t* CalcFieldAt(TRecordBuffer buffer, const TField* field) const {
    return buffer + FHandle->FCalculatedFieldsOffset + field->Offset();
  }
  bool GetCalcFieldData(TField* field, void* buffer);
  void SetCalcFieldData(TField* field, const void* buffer, TRecordBuffer record);
  void ConvertToEngineForm(TFieldType type, void* buffer) const;
  // The engine's lists a components' field list is worked out from.
  struct TAdvFieldSource {
    TZIXSharedDefs<TZIXFieldDefs> Visible;
    TZIXSharedDefs<TZIXFieldDefs> Stored;
    TZIXSharedDefs<TZIXConstraintDefs> Constraints;
    explicit operator bool() const { return bool(Visible); }
  };
  static void WorkOutAdvFieldDefs(const TAdvFieldSource& source, TZIXAdvFieldDefs& advFieldDefs);
  void ExchangeEngineFieldDefs(TZIXSharedDefs<TZIXFieldDefs>& fieldDefs, TZIXAdvFieldDefs& advFieldDefs);
  // FAdvFieldDefs, first worked out from the lists the last open read where
  // that is still to be done.
  TZIXAdvFieldDefs& AdvFieldDefsAsRead() const;
  // The index lists of the handle's open, read into FAdvIndexDefs and
  // FIndexDefs where that is still to be done.
  void ReadIndexDefsOfHandle() {
    if (FIndexDefsOfHandlePending) ConvertIndexDefsOfHandle();
  }
  void ConvertIndexDefsOfHandle();
  // The components' index lists from the engine's.
  void ReadEngineIndexDefs(const TZIXIndexDefs& indexDefs);
  // When the handle goes: read them, unless nobody is left to ask.
  void SettleIndexDefsOfHandle();
  TZIXAdvIndexDefs& AdvIndexDefsAsRead() {
    ReadIndexDefsOfHandle();
    return FAdvIndexDefs;
  }
  // Bytes of the engine's field buffer form of a visible field.
  int32_t EngineFieldBufferSize(const TZIXCursor& cursor, int32_t fieldNo) const;
  // Where a visible field lies in the record and the size of its engine
  // buffer form, looked up once per layout of the cursor's fields rather
  // than at every read.
  struct TFieldRead {
    TZIXFieldPlace Place;
    int32_t EngineSize = 0;
    bool Known = false;  // false: the definitions name no such physical field
  };
  // The read of visible field fieldNo; nil for a number the cursor does
  // not show or a field it cannot place (the cursor's read raises then).
  const TFieldRead* FieldRead(TZIXCursor& cursor, int32_t fieldNo) {
    if (cursor.FFieldsStamp != 0 && cursor.FFieldsStamp == FFieldReadsStamp && fieldNo >= 0 &&
        size_t(fieldNo) < FFieldReads.size() && FFieldReads[size_t(fieldNo)].Known)
      return &FFieldReads[size_t(fieldNo)];
    return FieldReadAfterLayout(cursor, fieldNo);
  }
  // The same, the reads made again first when the cursor's fields were laid
  // out since they were made.
  const TFieldRead* FieldReadAfterLayout(TZIXCursor& cursor, int32_t fieldNo);
  // Tells field where it lies in the browse buffers (TDataSet::PlaceField)
  // when its bytes there are its value as the framework reads it.
  // True when it placed the field.
  bool PlaceFieldIfAsIs(TField& field, const TFieldRead& read, uint64_t stamp);
  // Places this dataset's other fields as their own first reads would.
  void PlaceOtherFields(TZIXCursor& cursor, const TField& placed);
  void ConvertToFrameworkForm(TFieldType type, void* buffer) const;
  // The platform field that reads or writes an SQL field number.
  TField* FieldForSQLFieldNo(int32_t fieldNo, bool directAccess) const;
  void ReadBlobIntoValue(TField* field, TZIXVariant& value, TZIXBaseFieldType baseType);
  // Writes a value into a BLOB field of the given storage type: a text's
  // characters alone, in a memo's width.
  static void WriteBlobValue(TField* field, const TZIXVariant& value, TZIXBaseFieldType fieldType);
  void FreeEditRecordBuffer();
  void FreeSpareEditRecordBuffer();
  TRecordBuffer TakeEditRecordBuffer(TZIXCursor& cursor, const uint8_t* record);
  void RetireEditRecordBuffer(TZIXCursor& cursor);
  void ConnectFilterRecord();
  void CheckBrowseModeIfActive();

  // The open cursor: FOwnedHandle's, or an external one (not owned) that
  // a projection keeps across a reopen.
  TZIXCursor* FHandle = nullptr;
  std::unique_ptr<TZIXCursor> FOwnedHandle;
  bool FTakeSharedLockAtOpen = false;
  bool FSharedLockTakenAtOpen = false;
  TZIXCursor* FExternalHandle = nullptr;
  // Set by NoteHandleFieldDefsRead, taken by the field definitions' read of
  // the open that made the cursor and dropped when that open ends.
  bool FHandleFieldDefsRead = false;
  std::string FSessionName;
  std::string FDatabaseName;
  int32_t FIndexFieldCount = 0;
  std::vector<uint16_t> FIndexFieldMap;
  int32_t FKeySize = 0;
  uint16_t FDBFlags = 0;
  TZIXDatabase* FDatabase = nullptr;  // held through the flags
  bool FInMemory = false;
  bool FReadOnly = false;
  bool FStoreDefs = false;
  // The record as it was when editing began; a cursor buffer.
  uint8_t* FEditRecordBuffer = nullptr;
  // A finished edit's buffer kept for the next edit (RetireEditRecordBuffer),
  // with the cursor's buffer size it was made for.
  uint8_t* FSpareEditRecordBuffer = nullptr;
  int32_t FSpareEditRecordBufferSize = 0;
  TZIXConstraintDefs FZIXConstraintDefs;
  TIndexDefs FIndexDefs;
  // Read on open from the cursor's visible fields, whose list it shares;
  // changed (for a table to make) only through Edit.
  TZIXSharedDefs<TZIXFieldDefs> FZIXFieldDefs;
  // The lists an open that deferred its field definitions converts them
  // from when they are first asked for (FillDeferredFieldDefs).
  TZIXSharedDefs<TZIXFieldDefs> FDeferredFieldSource;
  TZIXSharedDefs<TZIXConstraintDefs> FDeferredConstraintSource;
  TZIXIndexDefs FZIXIndexDefs;
  // The structure in the components' form, and the target of a restructure.
  // Both read only through their accessors while FIndexDefsOfHandlePending
  // says the open left them to be read from the handle's copy of the
  // table's indexes: a statement's table never asks for them.
  TZIXAdvIndexDefs FAdvIndexDefs;
  bool FIndexDefsOfHandlePending = false;
  // Read only through AdvFieldDefsAsRead: an open shares the engine's lists
  // in FAdvFieldSource and the conversion waits for the first reader, since
  // a statement's table is opened, read and closed without one.
  mutable TZIXAdvFieldDefs FAdvFieldDefs;
  mutable TAdvFieldSource FAdvFieldSource;
  // The lists the restructure's copy is still to be worked out from, where
  // the open ended before anyone read them.
  TAdvFieldSource FRestructureFieldSource;
  TZIXAdvIndexDefs FRestructureIndexDefs;
  TZIXAdvFieldDefs FRestructureFieldDefs;
  // The list the restructure's copy is still to be taken from, where a
  // close set it aside before anyone asked for the copy.
  const TZIXAdvFieldDefs* FRestructureFieldsAside = nullptr;
  // Whether the restructure's lists are still to be copied from the ones
  // last read.
  bool FRestructureFieldsPending = false;
  bool FRestructureIndexesPending = false;
  std::array<uint8_t*, ZIXKeyBufferCount> FKeyBuffers{};
  bool FIsRefreshing = false;
  bool FIgnoreDesignMode = false;
  // While FindRecord searches with Filtered off, the handler still applies.
  bool FFinding = false;
  // The field reads for the cursor fields of stamp FFieldReadsStamp.
  std::vector<TFieldRead> FFieldReads;
  uint64_t FFieldReadsStamp = 0;
};
