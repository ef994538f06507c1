// The field part of a table data object.
//
// TZIXBaseFieldManager holds a table's field definitions and everything
// that follows from them alone: the conversion between the memory record
// buffer that cursors and managers use and the disk record that record
// pages store (the same NULL flags, then every field at its memory or disk
// offset), the comparison that tells whether another session changed a
// record, the last auto-increment value of every field and the new values
// it hands out, and the default values of a new record. The same class
// serves database-file, in-memory and temporary tables.
//
// The last auto-increment values are shared by every session of the
// process that uses the table (a database-file table reloads them from its
// most-updated file before each insertion); the value a session generated
// or stored last is kept among that session's named objects, so that
// GetLastAutoinc answers for the calling session. Nothing here locks: the
// table data's callers hold the database lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXBaseEngine.h"

// One field of a table's record put straight into a record image of
// another table's memory layout: the table's field number, the image's
// field number (its NULL flag) and the offset of its bytes there. Both
// fields hold the same type in the same size.
struct TZIXFieldCopy {
  int32_t SourceFieldNo = 0;
  int32_t DestFieldNo = 0;
  int32_t DestOffset = 0;
};

class TStream;

// A most-updated section whose entry count is negative or larger than the
// bytes given can hold.
constexpr int32_t ZIXMostUpdatedDamagedError = 10571;

class TZIXBaseFieldManager {
 public:
  explicit TZIXBaseFieldManager(TZIXTableData* tableData);
  TZIXBaseFieldManager(const TZIXBaseFieldManager&) = delete;
  TZIXBaseFieldManager& operator=(const TZIXBaseFieldManager&) = delete;
  virtual ~TZIXBaseFieldManager();

  // The definitions in the metadata stream's form; loading lays the fields
  // out and starts every auto-increment field at its initial value.
  void LoadMetadata(TStream& stream);
  // The same with definitions parsed and laid out before (by the two calls
  // below): shared, not copied.
  void TakeDefinitions(std::shared_ptr<const TZIXFieldDefs> fieldDefs);
  void SaveMetadata(TStream& stream) const;
  // The manager's section of the table's most-updated state, at offset
  // (which advances past it): the entry count (int32), then the last
  // auto-increment value of every field (int64), little-endian. A count
  // the bytes left cannot hold raises ZIXMostUpdatedDamagedError.
  void LoadMostUpdated(const uint8_t* buffer, int32_t bufferSize, int32_t& offset);
  void SaveMostUpdated(uint8_t* buffer, int32_t& offset) const;
  int32_t MostUpdatedSize() const;

  // Lays the fields out; each field's FFieldNoReference becomes its own
  // number.
  void RecalcFieldOffsets();
  // One entry per field: an auto-increment field's initial value, 0 for
  // the others.
  void InitLastAutoIncValues();

  // Both zero the whole destination, then copy the NULL flags and every
  // field's stored bytes between its disk and its memory offset.
  void DiskRecordBufferToMemRecordBuffer(const uint8_t* diskRecordBuffer, uint8_t* memRecordBuffer) const;
  void MemRecordBufferToDiskRecordBuffer(const uint8_t* memRecordBuffer, uint8_t* diskRecordBuffer) const;
  // The same conversion, either way, for many records in a row: the byte
  // ranges to copy worked out once (adjacent ones joined, so a record
  // whose fields take as many bytes on disk as in memory is one copy) and
  // zeroing only what they leave.
  class TLayoutCopy {
   public:
    // toMemory: from the disk layout into the memory layout, else back.
    TLayoutCopy(const TZIXFieldDefs& defs, bool toMemory);
    void Copy(const uint8_t* source, uint8_t* destination) const;
    // Whether every byte Copy would take from source equals the byte at
    // its place in destination: the NULL flags and each field's stored
    // bytes, nothing else.
    bool SameBytes(const uint8_t* source, const uint8_t* destination) const;
    // The bytes of the destination record that Copy writes, all from its
    // start.
    int32_t DestinationSize() const { return FDestinationSize; }

   private:
    struct TSpan {
      int32_t SourceOffset, DestinationOffset, Size;
    };
    std::vector<TSpan> FSpans;
    int32_t FDestinationSize = 0;
    bool FZeroFirst = false;
  };
  TLayoutCopy DiskToMemoryCopy() const { return TLayoutCopy(*FFieldDefs, true); }
  TLayoutCopy MemoryToDiskCopy() const { return TLayoutCopy(*FFieldDefs, false); }
  // DiskToMemoryCopy worked out once for the definitions as they are: a
  // read of the records a page at a time asks for it at every page.
  const TLayoutCopy& DiskToMemoryLayout() const { return Layout().ToMemory; }

  // The given fields of a record, in the disk (stored) or the memory
  // layout, into an image whose fields are all NULL and bytes zero, as a
  // full conversion and a copy of each field would leave them; for many
  // records in a row: each copy's NULL flag bits, offsets and size worked
  // out once.
  class TFieldsCopy {
   public:
    TFieldsCopy(const TZIXFieldDefs& defs, bool stored, const std::vector<TZIXFieldCopy>& copies);
    void Copy(const uint8_t* recordBuffer, uint8_t* destination) const;

   private:
    struct TStep {
      int32_t SourceFlagByte, DestFlagByte;
      uint8_t SourceFlagMask, DestFlagMask;
      int32_t SourceOffset, DestOffset, Size;
    };
    std::vector<TStep> FSteps;
  };
  TFieldsCopy FieldsCopy(bool stored, const std::vector<TZIXFieldCopy>& copies) const {
    return TFieldsCopy(*FFieldDefs, stored, copies);
  }
  // True when two memory record buffers hold the same record: equal NULL
  // flags and, byte for byte, the stored bytes of every field.
  bool CompareRecordBuffers(const uint8_t* recordBuffer1, const uint8_t* recordBuffer2) const;
  // The same comparison between a record in the disk layout and a memory
  // record buffer, without converting either.
  bool DiskRecordEqualsMemRecord(const uint8_t* diskRecordBuffer, const uint8_t* memRecordBuffer) const;
  // The numbers of the BLOB fields, in field order.
  const std::vector<int32_t>& BlobFieldNumbers() const { return Layout().BlobFieldNos; }
  // The bytes MemRecordBufferToDiskRecordBuffer writes, all from the
  // start of the stored record.
  int32_t StoredRecordSize() const { return Layout().ToDisk.DestinationSize(); }
  // Whether any field is a BLOB. Every BLOB field needs a block size
  // above 0 (10421 names the first that has none).
  bool BlobFieldsPresent() const;
  // Whether any field is an auto-increment field.
  bool AutoincFieldsPresent() const;
  // What a new table's BLOB fields must satisfy to store anything: a
  // block size above 0 (10421) and a compression mode from 1 to 9 when
  // compressed, at most 9 when not (20257).
  void CheckBLOBFieldDefs() const;

  // Adds the increment (0 counts as 1) to the field's last value and gives
  // it. Past a maximum other than 0, or past the 64-bit range, a cycled
  // field starts again at its minimum; any other raises 20160, keeping the
  // incremented value when there is one. 30402 / 30403: no such field.
  virtual int64_t GetNextAutoincVal(int32_t fieldNo);
  // Every non-BLOB field with a default gets it, cast to the field's type
  // (an expression default is evaluated for each record), and loses its
  // NULL flag. Fields without a default stay as they are.
  virtual void ApplyDefaultValuesToRecordBuffer(TZIXBaseSession& session, uint8_t* recordBuffer);
  // A NULL auto-increment field gets the next value; a given value raises
  // the field's last value when it is above it.
  virtual void ApplyAutoincsToRecordBuffer(TZIXBaseSession& session, uint8_t* recordBuffer);
  // The same for the fields AutoincFieldNumbers gave: a copy of many
  // records reads the definitions once instead of once per record.
  std::vector<int32_t> AutoincFieldNumbers() const;
  void ApplyAutoincsToFields(TZIXBaseSession& session, uint8_t* recordBuffer, const std::vector<int32_t>& fieldNos);
  // The next value, remembered in the session as the field's sequence value.
  virtual int64_t GetNextAutoinc(TZIXBaseSession& session, int32_t fieldNo);
  // The session's sequence value of the field; without one, 30012 in a
  // multi-user session, else the field's last value (0 for a field that
  // is not an auto-increment field).
  virtual int64_t GetLastAutoinc(TZIXBaseSession& session, int32_t fieldNo);
  // Makes a stored value above the field's last value the last value.
  void UpdateLastAutoinc(TZIXBaseSession& session, int32_t fieldNo, int64_t insertedValue);

  static bool IsAutoincField(const TZIXFieldDef& field);

  // Shared with the parse the database keeps and with the table's cursors;
  // changed only through Edit.
  TZIXSharedDefs<TZIXFieldDefs> FFieldDefs;
  TZIXTableData* FTableData;  // the owner
  std::vector<int64_t> FLastAutoIncValues;

 private:
  // What every changed row asks of the definitions, worked out once for
  // the list it was made from. It holds that list, so that Edit, finding
  // it shared, changes a copy: while the list read is the one held, the
  // layout is its own.
  struct TRecordLayout {
    explicit TRecordLayout(std::shared_ptr<const TZIXFieldDefs> defs);
    std::shared_ptr<const TZIXFieldDefs> Defs;
    TLayoutCopy ToDisk;
    TLayoutCopy ToMemory;
    std::vector<int32_t> BlobFieldNos;
  };
  const TRecordLayout& Layout() const {
    if (FLayout && FLayout->Defs.get() == FFieldDefs.get()) [[likely]]
      return *FLayout;
    return MakeLayout();
  }
  const TRecordLayout& MakeLayout() const;
  mutable std::unique_ptr<TRecordLayout> FLayout;

  const TZIXFieldDef& AutoincField(int32_t fieldNo, int32_t code) const;
  // One auto-increment field of the record, as ApplyAutoincsToRecordBuffer
  // treats each.
  void ApplyAutoinc(TZIXBaseSession& session, uint8_t* recordBuffer, int32_t fieldNo);
  void StoreSequenceValue(TZIXBaseSession& session, const TZIXFieldDef& field, int64_t value) const;
  // False when the default gives no value.
  bool WriteDefaultValue(const TZIXFieldDef& field, uint8_t* recordBuffer) const;
};
