// A dataset over rows held in memory, for tests of the dataset framework
// and of what stands on it.
//
// A TVectorTable keeps rows by an integer key (the first column, ID), in
// key order; several TVectorDataSets may share one table, so one can
// change rows under another. A record buffer holds, per column, a
// has-value byte and the value in the field's native form (a BLOB column
// a 4-byte handle of a cell the dataset owns), then the key as bookmark,
// the bookmark flag and the calculated-field area. The cursor stands
// before the first row, after the last, or on a key (which may have been
// deleted meanwhile: next and prior still find their neighbours).
//
// With PlaceFields on, each field read through GetFieldData in browse
// state is told where its value lies (TDataSet::PlaceField) under the
// stamp PlacesStamp, which a test changes to say the buffers were laid out
// anew; FieldDataCalls counts the reads that reached GetFieldData.
//
// Filtering runs OnFilterRecord on each row fetched while Filtered is on
// (or while FindRecord searches). Counters let tests see that every buffer
// was freed and how often the cursor was asked for records.
#pragma once

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/BlobField.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseError.h"
#include "platform/db/Field.h"

// One column of a table; Type and Size go to the field defs and to the probe field that Layout
// sizes the column's slot from.
struct TVectorColumn {
  std::u16string Name;
  TFieldType Type = ftInteger;
  int32_t Size = 0;
  bool Required = false;
};

using TVectorValue = std::optional<std::vector<uint8_t>>;
using TVectorRow = std::vector<TVectorValue>;

// Columns[i] describes entry i of every row. Rows are a std::map, so they iterate in key order,
// which GetRecord's next and prior steps depend on.
struct TVectorTable {
  std::vector<TVectorColumn> Columns;
  std::map<int32_t, TVectorRow> Rows;

  // Four raw bytes of the number in host order, the form IntOf and KeyOf read back.
  static TVectorValue Int(int32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
  }
  // A zero-filled value of size + 1 UTF-16 units with the text cut to size units. For example,
  // "abc" with size 5 gives 12 bytes: 6 of text, then zeros that also end it.
  static TVectorValue Text(const std::u16string& text, int32_t size) {
    std::vector<uint8_t> bytes(size_t(size + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), size_t(size)) * 2);
    return bytes;
  }
  // A null value reads as 0.
  static int32_t IntOf(const TVectorValue& value) {
    int32_t number = 0;
    if (value) std::memcpy(&number, value->data(), 4);
    return number;
  }
};

// Serves TDataSet's cursor and buffer hooks from a shared TVectorTable; the record layout is
// worked out by Layout when the dataset opens.
class TVectorDataSet : public TDataSet {
 public:
  // Nothing is laid out here; FOffsets and the sizes stay empty until InternalOpen.
  explicit TVectorDataSet(std::shared_ptr<TVectorTable> table) : FTable(std::move(table)) {}
  // Closing here lets InternalClose and FreeRecordBuffer run as this class's overrides, which a
  // base destructor could no longer reach.
  ~TVectorDataSet() override { CloseBeforeDestruction(); }

  TVectorTable& Table() { return *FTable; }
  // Read by GetCanModify.
  bool ReadOnly = false;
  // Buffers allocated minus buffers freed; GetRecordCount's and GetRecNo's scratch buffers count
  // while they live.
  int32_t LiveBuffers() const { return FLiveBuffers; }
  // Counts every GetRecord call in any mode, including calls that end in BOF, EOF or an error.
  int32_t FetchCount = 0;
  // Raised only after StoreRecord returned, so a post that raised a key or deletion error is not
  // counted.
  int32_t PostCount = 0;
  // The key of the record in a window buffer; NewRowKey for one being
  // inserted.
  static constexpr int32_t NewRowKey = INT32_MIN;
  // Reads the flag byte that follows the 4-byte key; a buffer flagged bfInserted holds no stored
  // key.
  int32_t BufferKey(int32_t index) const {
    TRecordBuffer buffer = Buffers(index);
    return buffer[FBookmarkOffset + 4] == bfInserted ? NewRowKey : KeyOf(buffer + FBookmarkOffset);
  }
  // The key the cursor stands on (or -1 before the first, -2 after the last).
  int32_t CursorKey() const { return FPosition == Position::On ? FKey : FPosition == Position::Bof ? -1 : -2; }

  bool PlaceFields = false;
  // Its address is handed to the framework by UsePlaces, so a test that changes the number changes
  // what the framework compares places against.
  uint64_t PlacesStamp = 1;
  int32_t FieldDataCalls = 0;
  // Must be called for the places to be kept under PlacesStamp; setting PlaceFields alone only
  // makes GetFieldData report places.
  void UsePlaces() {
    PlaceFields = true;
    SetFieldPlacesStamp(&PlacesStamp);
  }

  // Calculated fields sit in the calc area at their own Offset as a has-value byte plus DataSize
  // bytes; other fields use their column's slot. A null buffer only asks whether the field has a
  // value. A BLOB column has a value exactly when its cell is non-empty and is never placed.
  bool GetFieldData(TField* field, void* buffer) override {
    ++FieldDataCalls;
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) return false;
    if (field->InCalcArea()) {
      uint8_t* slot = record + FCalcOffset + field->Offset();
      if (slot[0] == 0) return false;
      if (buffer != nullptr) std::memcpy(buffer, slot + 1, size_t(field->DataSize()));
      return true;
    }
    // The column is taken as FieldNo minus one, matching the order in which InternalInitFieldDefs
    // adds the defs.
    size_t column = size_t(field->FieldNo() - 1);
    uint8_t* slot = record + FOffsets[column];
    if (IsBlobColumn(column)) return !Cell(slot).empty();
    // The place is reported before the null check, so null fields are placed too. With mask 0xFF
    // and NullWhen 0, the value counts as null when the has-value byte is zero, and the value's
    // bytes follow that byte.
    if (PlaceFields && State() == dsBrowse) {
      TFieldPlace place;
      place.NullByte = int32_t(FOffsets[column]);
      place.NullMask = 0xFF;
      place.NullWhen = 0;
      place.Offset = int32_t(FOffsets[column] + 1);
      place.Size = int32_t(FSizes[column]);
      PlaceField(*field, place, PlacesStamp);
    }
    if (slot[0] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, slot + 1, FSizes[column]);
    return true;
  }

  // Validate runs before anything is written, so a value it rejects leaves the slot unchanged. A
  // null buffer clears only the has-value byte and leaves the old value bytes in place. No
  // deFieldChange is raised while calculating, filtering or setting new values.
  void SetFieldData(TField* field, const void* buffer) override {
    if (!IsWriteState(State())) DatabaseError("Dataset not in edit or insert mode", this);
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) DatabaseError("No record to write", this);
    uint8_t* slot;
    size_t size;
    if (field->InCalcArea()) {
      slot = record + FCalcOffset + field->Offset();
      size = size_t(field->DataSize());
    } else {
      field->Validate(buffer);
      size_t column = size_t(field->FieldNo() - 1);
      slot = record + FOffsets[column];
      size = FSizes[column];
    }
    slot[0] = buffer != nullptr ? 1 : 0;
    if (buffer != nullptr) std::memcpy(slot + 1, buffer, size);
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue)
      DataEvent(deFieldChange, FieldInfo(field));
  }

  // Write modes need edit or insert state. With no active record, the stream reads and writes
  // nothing. bmWrite empties the cell first. A read stream gets no writer, so its writes return 0
  // and it raises no change event.
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override {
    if (mode != bmRead && State() != dsEdit && State() != dsInsert)
      DatabaseError("Dataset not in edit or insert mode", this);
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) return std::make_unique<TCellStream>(nullptr, nullptr, nullptr);
    std::vector<uint8_t>& cell = Cell(record + FOffsets[size_t(field->FieldNo() - 1)]);
    if (mode == bmWrite) cell.clear();
    return std::make_unique<TCellStream>(&cell, mode == bmRead ? nullptr : this, field);
  }

  // A bookmark to a row that another dataset on the same table deleted is no longer valid.
  bool BookmarkValid(const TBookmark& bookmark) override {
    return bookmark.size() == 4 && FTable->Rows.count(KeyOf(bookmark.data())) > 0;
  }

  // An empty bookmark sorts after any key: empty against key 3 gives 1, and two empties give 0.
  // Keys compare as signed integers.
  int32_t CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) override {
    if (bookmark1.empty() || bookmark2.empty()) return bookmark1.empty() ? (bookmark2.empty() ? 0 : 1) : -1;
    int32_t key1 = KeyOf(bookmark1.data());
    int32_t key2 = KeyOf(bookmark2.data());
    return key1 < key2 ? -1 : key1 > key2 ? 1 : 0;
  }

 protected:
  // The buffer comes zero-filled. Each BLOB column gets a new cell, and its slot holds handle =
  // the cell's index + 1. Handles are never reused, because FreeRecordBuffer resets cells without
  // removing their entries.
  TRecordBuffer AllocRecordBuffer() override {
    auto* buffer = new uint8_t[FBufferSize]();
    for (size_t column = 0; column < FOffsets.size(); ++column)
      if (IsBlobColumn(column)) {
        FCells.push_back(std::make_unique<std::vector<uint8_t>>());
        uint32_t handle = uint32_t(FCells.size());
        std::memcpy(buffer + FOffsets[column], &handle, 4);
      }
    ++FLiveBuffers;
    return buffer;
  }

  // Also nulls the caller's pointer.
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    for (size_t column = 0; column < FOffsets.size(); ++column)
      if (IsBlobColumn(column)) CellPointer(buffer + FOffsets[column]).reset();
    delete[] buffer;
    buffer = nullptr;
    --FLiveBuffers;
  }

  // gmCurrent reloads the row at FKey. gmNext takes the first key above FKey (upper_bound), and
  // gmPrior steps back from lower_bound to the last key below it, so a deleted FKey still has
  // neighbours: with keys 1 and 5 and FKey 3, next gives 5 and prior gives 1. Rows the filter
  // rejects are skipped. Running off either end moves the cursor to BOF or EOF.
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode getMode, bool doCheck) override {
    ++FetchCount;
    auto& rows = FTable->Rows;
    if (getMode == gmCurrent) {
      if (FPosition == Position::Bof) return grBOF;
      if (FPosition == Position::Eof) return grEOF;
      auto row = rows.find(FKey);
      if (row != rows.end() && Accepts(row->first, row->second, buffer)) return Fetched(buffer);
      if (doCheck) DatabaseError("Record not found", this);
      return grError;
    }
    if (getMode == gmNext) {
      if (FPosition == Position::Eof) return grEOF;
      auto row = FPosition == Position::Bof ? rows.begin() : rows.upper_bound(FKey);
      for (; row != rows.end(); ++row)
        if (Accepts(row->first, row->second, buffer)) return OnRow(row->first, buffer);
      FPosition = Position::Eof;
      return grEOF;
    }
    if (FPosition == Position::Bof) return grBOF;
    auto row = FPosition == Position::Eof ? rows.end() : rows.lower_bound(FKey);
    while (row != rows.begin()) {
      --row;
      if (Accepts(row->first, row->second, buffer)) return OnRow(row->first, buffer);
    }
    FPosition = Position::Bof;
    return grBOF;
  }

  // Only the column slots count; the bookmark, flag and calc area are left out.
  int32_t GetRecordSize() const override { return int32_t(FBookmarkOffset); }
  void GetBookmarkData(TRecordBuffer buffer, void* data) const override {
    std::memcpy(data, buffer + FBookmarkOffset, 4);
  }
  void SetBookmarkData(TRecordBuffer buffer, const void* data) override {
    if (data != nullptr) std::memcpy(buffer + FBookmarkOffset, data, 4);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) const override {
    return TBookmarkFlag(buffer[FBookmarkOffset + 4]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) override { buffer[FBookmarkOffset + 4] = value; }
  // Only moves the cursor; the next gmNext or gmPrior fetch then finds the first or last accepted
  // row.
  void InternalFirst() override { FPosition = Position::Bof; }
  void InternalLast() override { FPosition = Position::Eof; }
  // Does not check that the key exists; a later gmCurrent fetch raises or returns grError if it is
  // gone.
  void InternalGotoBookmark(const void* bookmark) override {
    FPosition = Position::On;
    FKey = KeyOf(bookmark);
  }
  void InternalSetToRecord(TRecordBuffer buffer) override { InternalGotoBookmark(buffer + FBookmarkOffset); }

  // Every column becomes null. BLOB cells are emptied but keep their handles, and the bookmark and
  // calc area are left unchanged.
  void InternalInitRecord(TRecordBuffer buffer) override {
    for (size_t column = 0; column < FOffsets.size(); ++column) {
      uint8_t* slot = buffer + FOffsets[column];
      if (IsBlobColumn(column)) {
        Cell(slot).clear();
        continue;
      }
      std::memset(slot, 0, FSizes[column] + 1);
    }
  }

  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const TVectorColumn& column : FTable->Columns)
      FieldDefs().Add(column.Name, column.Type, column.Size, column.Required);
  }

  // FOpen is set first so IsCursorOpen holds during the steps that follow. Layout runs after the
  // fields are created and bound, and it adds CalcFieldsSize() to the buffer size. The bookmark is
  // the 4-byte key.
  void InternalOpen() override {
    FOpen = true;
    FieldDefs().SetUpdated(false);
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    Layout();
    SetBookmarkSize(4);
    FPosition = Position::Bof;
  }

  // Undoes InternalOpen's field steps in reverse order.
  void InternalClose() override {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    FOpen = false;
  }

  bool IsCursorOpen() const override { return FOpen; }
  bool GetCanModify() const override { return !ReadOnly; }
  // Zeroing the whole area clears every calculated field's has-value byte.
  void ClearCalcFields(TRecordBuffer buffer) override {
    std::memset(buffer + FCalcOffset, 0, size_t(CalcFieldsSize()));
  }

  // Only checks that the row is still in the shared table; the buffer already holds its values.
  void InternalEdit() override {
    if (FTable->Rows.count(KeyOf(ActiveBuffer() + FBookmarkOffset)) == 0)
      DatabaseError("Record was deleted by another user", this);
  }

  // dsInsert decides between inserting a new row and replacing the row under the buffer's key.
  void InternalPost() override {
    TDataSet::InternalPost();
    StoreRecord(ActiveBuffer(), State() == dsInsert);
    ++PostCount;
  }

  // Always an insert; the position flag is ignored because rows are kept in key order.
  void InternalAddRecord(TRecordBuffer buffer, bool) override { StoreRecord(buffer, true); }

  // The cursor stays on the erased key so that next and prior find its neighbours.
  void InternalDelete() override {
    int32_t key = KeyOf(ActiveBuffer() + FBookmarkOffset);
    if (FTable->Rows.erase(key) == 0) DatabaseError("Record was deleted by another user", this);
    FPosition = Position::On;
    FKey = key;
  }

  // Without a filter or its handler, this is the table's size. Otherwise every row is loaded into
  // a scratch buffer, run through the filter, and the accepted rows are counted.
  int32_t GetRecordCount() const override {
    if (!Filtered() || !OnFilterRecord()) return int32_t(FTable->Rows.size());
    auto* self = const_cast<TVectorDataSet*>(this);
    TRecordBuffer scratch = self->AllocRecordBuffer();
    int32_t count = 0;
    for (const auto& [key, row] : FTable->Rows)
      if (self->Accepts(key, row, scratch)) ++count;
    self->FreeRecordBuffer(scratch);
    return count;
  }

  // One more than the number of accepted rows with a smaller key: with keys 2, 4 and 7 all
  // accepted, the record at 7 is number 3. Gives -1 while inserting, with no record, on an empty
  // dataset, or when the row is gone.
  int32_t GetRecNo() const override {
    TRecordBuffer record = State() == dsCalcFields ? CalcBuffer() : ActiveBuffer();
    if (State() == dsInsert || record == nullptr || IsEmpty()) return -1;
    int32_t key = KeyOf(record + FBookmarkOffset);
    if (FTable->Rows.count(key) == 0) return -1;
    auto* self = const_cast<TVectorDataSet*>(this);
    TRecordBuffer scratch = self->AllocRecordBuffer();
    int32_t number = 1;
    for (auto row = FTable->Rows.begin(); row != FTable->Rows.end() && row->first < key; ++row)
      if (self->Accepts(row->first, row->second, scratch)) ++number;
    self->FreeRecordBuffer(scratch);
    return number;
  }

 private:
  enum class Position { Bof, On, Eof };

  // Reads and writes through a BLOB cell; a write announces the field's
  // change when the stream is freed.
  class TCellStream : public TStream {
   public:
    // A null cell gives a stream over nothing; a null writer makes the stream read-only.
    TCellStream(std::vector<uint8_t>* cell, TVectorDataSet* writer, TField* field)
        : FCell(cell), FWriter(writer), FField(field) {}
    // One event covers all writes, and it is raised only if something was written.
    ~TCellStream() override {
      if (FModified && FWriter != nullptr) FWriter->DataEvent(deFieldChange, FieldInfo(FField));
    }
    // A resize does not set FModified, so truncating alone raises no change event.
    void SetSize(int64_t newSize) override {
      if (FCell != nullptr) FCell->resize(size_t(newSize));
    }
    // A position past the end leaves nothing to read and returns 0.
    int64_t Read(void* buffer, int64_t count) override {
      if (FCell == nullptr) return 0;
      int64_t available = std::max<int64_t>(0, int64_t(FCell->size()) - FPosition);
      int64_t read = std::min(count, available);
      if (read > 0) std::memcpy(buffer, FCell->data() + FPosition, size_t(read));
      FPosition += read;
      return read;
    }
    // Writing past the end grows the cell and zero-fills any gap: size 2, position 5, count 3
    // gives size 8, with bytes 2 to 4 zero.
    int64_t Write(const void* buffer, int64_t count) override {
      if (FCell == nullptr || FWriter == nullptr) return 0;
      if (FPosition + count > int64_t(FCell->size())) FCell->resize(size_t(FPosition + count));
      std::memcpy(FCell->data() + FPosition, buffer, size_t(count));
      FPosition += count;
      FModified = true;
      return count;
    }
    // A target before the start returns -1 and leaves the position unchanged.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
      int64_t size = FCell != nullptr ? int64_t(FCell->size()) : 0;
      int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : size;
      if (base + offset < 0) return -1;
      FPosition = base + offset;
      return FPosition;
    }

   private:
    std::vector<uint8_t>* FCell;
    TVectorDataSet* FWriter;
    TField* FField;
    int64_t FPosition = 0;
    bool FModified = false;
  };

  // memcpy reads the key from any alignment.
  static int32_t KeyOf(const void* bookmark) {
    int32_t key = 0;
    std::memcpy(&key, bookmark, 4);
    return key;
  }

  // Columns of these types keep their data in cells, and their slot holds a handle.
  bool IsBlobColumn(size_t column) const {
    TFieldType type = FTable->Columns[column].Type;
    return type == ftBlob || type == ftMemo || type == ftWideMemo || type == ftGraphic || type == ftFmtMemo;
  }

  // Handles start at 1; at() raises for a handle that no cell matches.
  std::unique_ptr<std::vector<uint8_t>>& CellPointer(const uint8_t* slot) {
    uint32_t handle = 0;
    std::memcpy(&handle, slot, 4);
    return FCells.at(handle - 1);
  }
  std::vector<uint8_t>& Cell(const uint8_t* slot) { return *CellPointer(slot); }

  // Each column takes a has-value byte plus its data size, or 4 for a BLOB handle. Then come the
  // 4-byte key, a flag byte and the calc area. With data sizes 4 and 22, the offsets are 0 and 5,
  // the bookmark is at 28 and the calc area at 33. The probe field is built only to learn a size.
  void Layout() {
    FOffsets.clear();
    FSizes.clear();
    size_t offset = 0;
    for (const TVectorColumn& column : FTable->Columns) {
      std::unique_ptr<TField> probe = CreateFieldForType(column.Type);
      probe->SetSize(column.Size);
      FOffsets.push_back(offset);
      FSizes.push_back(probe->IsBlob() ? 4 : size_t(probe->DataSize()));
      offset += 1 + FSizes.back();
    }
    FBookmarkOffset = offset;
    FCalcOffset = offset + 5;
    FBufferSize = FCalcOffset + size_t(CalcFieldsSize());
  }

  // Shorter values are zero-padded and longer ones cut to the slot. A null value clears the
  // has-value byte. The buffer is then marked as a current row with empty calculated fields.
  void LoadRow(int32_t key, const TVectorRow& row, TRecordBuffer buffer) {
    for (size_t column = 0; column < FOffsets.size(); ++column) {
      uint8_t* slot = buffer + FOffsets[column];
      const TVectorValue& value = row[column];
      if (IsBlobColumn(column)) {
        Cell(slot) = value.value_or(std::vector<uint8_t>());
        continue;
      }
      slot[0] = value ? 1 : 0;
      std::memset(slot + 1, 0, FSizes[column]);
      if (value && !value->empty()) std::memcpy(slot + 1, value->data(), std::min(value->size(), FSizes[column]));
    }
    std::memcpy(buffer + FBookmarkOffset, &key, 4);
    buffer[FBookmarkOffset + 4] = bfCurrent;
    ClearCalcFields(buffer);
  }

  // The row is loaded first so that the filter handler reads it through the buffer; FindRecord's
  // FindMode filters even when Filtered is off.
  bool Accepts(int32_t key, const TVectorRow& row, TRecordBuffer buffer) {
    LoadRow(key, row, buffer);
    if (!Filtered() && !FindMode()) return true;
    return FilterRecordWithHandler(buffer);
  }

  TGetResult OnRow(int32_t key, TRecordBuffer buffer) {
    FPosition = Position::On;
    FKey = key;
    return Fetched(buffer);
  }

  // Calculated fields are worked out on each row handed back as grOK.
  TGetResult Fetched(TRecordBuffer buffer) {
    GetCalcFields(buffer);
    return grOK;
  }

  // All checks come before the table changes, so a failed store leaves it as it was. A null ID
  // takes NextKey. An edit that changes the ID moves the row: with rows 1 and 4, editing row 4 to
  // ID 1 raises a key violation, and inserting with no ID stores key 5. An empty BLOB cell is
  // stored as null.
  void StoreRecord(TRecordBuffer buffer, bool inserting) {
    TVectorRow row;
    for (size_t column = 0; column < FOffsets.size(); ++column) {
      const uint8_t* slot = buffer + FOffsets[column];
      if (IsBlobColumn(column)) {
        const std::vector<uint8_t>& cell = Cell(slot);
        row.push_back(cell.empty() ? TVectorValue() : TVectorValue(cell));
      } else {
        row.push_back(slot[0] != 0 ? TVectorValue(std::vector<uint8_t>(slot + 1, slot + 1 + FSizes[column]))
                                   : TVectorValue());
      }
    }
    int32_t oldKey = inserting ? 0 : KeyOf(buffer + FBookmarkOffset);
    int32_t key = row[0] ? TVectorTable::IntOf(row[0]) : NextKey();
    row[0] = TVectorTable::Int(key);
    if (!inserting && FTable->Rows.count(oldKey) == 0) DatabaseError("Record was deleted by another user", this);
    if ((inserting || key != oldKey) && FTable->Rows.count(key) > 0) DatabaseError("Key violation", this);
    if (!inserting) FTable->Rows.erase(oldKey);
    FTable->Rows[key] = std::move(row);
    FPosition = Position::On;
    FKey = key;
  }

  // One past the largest key, or 1 for an empty table.
  int32_t NextKey() const { return FTable->Rows.empty() ? 1 : FTable->Rows.rbegin()->first + 1; }

  // Shared with other datasets, which may change rows between this dataset's calls.
  std::shared_ptr<TVectorTable> FTable;
  bool FOpen = false;
  Position FPosition = Position::Bof;
  // Meaningful only while FPosition is On.
  int32_t FKey = 0;
  std::vector<size_t> FOffsets;
  std::vector<size_t> FSizes;
  size_t FBookmarkOffset = 0;
  size_t FCalcOffset = 0;
  size_t FBufferSize = 0;
  int32_t FLiveBuffers = 0;
  // Entry handle - 1 holds the cell for that handle; freed cells stay as null entries.
  std::vector<std::unique_ptr<std::vector<uint8_t>>> FCells;
};
