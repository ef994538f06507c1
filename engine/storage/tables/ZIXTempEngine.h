// The temporary store: tables of the "TEMP" database (results and scratch
// tables of the engine) and the temporary indexes of disk tables. It keeps
// what it can in memory and puts the rest in files of its own in the
// temporary folder, which vanish when they are freed; with temporary files
// disabled everything stays in memory and no file is ever made.
//
// How much stays in memory is fixed when a manager is made, from the
// memory manager's free-memory figure F (through the environment): a tenth
// of it. The limits are computed in 64 bits and clamped to 32-bit counts,
// and the record array to what one block of the memory manager can hold,
// so no figure of free memory, however large, overflows them.
//
// TZIXTemporaryPageManager: 4096-byte pages without a page header. A page
// numbered below the memory limit lives in a TZIXMemoryPageManager (handed
// out without copying); one at or above it lives in the page file at byte
// PageNo x 4096, whose first bytes are therefore never used. File page
// numbers are never reused; the file grows by half again of what it needs.
//
// TZIXTemporaryRecordManager: an append-only store of memory record
// buffers. Record n (from 0) is in the memory array while n is below the
// memory limit, else at byte (n - limit) x record size of the record file,
// or still in the file buffer, which holds up to RecordsPerPage records
// and is written out when it is full or when a record of the file side is
// read. A record's ID is its number as a 48-bit little-endian integer in
// the 6 bytes of the record ID, so IDs order like the records. A failure to
// grow the array or to write the file raises its error; the records already
// appended stay counted and readable, and the record being added is not
// added.
//
// TZIXTemporaryBLOBFile: the BLOB values of one temporary table, an
// append-only run of entries, each a 20-byte descriptor (NumBlocks 32-bit,
// UncompressedSize and CompressedSize 64-bit, little-endian) followed by
// CompressedSize bytes of compressed BLOB stream. A record keeps the
// offset of its entry; a new value is a new entry, and old entries stay
// until the table is emptied.
//
// None of these classes locks: the owning table data's lock (or, for a
// disk table's temporary indexes, that disk table's lock) covers every call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/tables/ZIXLocalBLOBStream.h"
#include "engine/storage/tables/ZIXMemEngine.h"
#include "engine/storage/pages/ZIXPage.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXTypes.h"

// The share of the free memory the temporary store may keep: 1 / this.
constexpr int64_t ZIXTemporaryMemoryShare = 10;
// Records per file buffer of the tables the TEMP database makes.
constexpr int32_t ZIXTemporaryRecordsPerPage = 10;
// Records the memory array of a TEMP table grows by, at least (by half
// again once that is more, since each growth copies the array).
constexpr int32_t ZIXTemporaryAllocRecordsBy = 1000;
// The first memory array of a TEMP table takes about this many bytes (at
// least one record, at most the step): most results are a few rows, and
// the array doubles from there up to the step.
constexpr int64_t ZIXTemporaryFirstArrayBytes = 4096;
// Bytes of a temporary BLOB entry's descriptor.
constexpr int32_t ZIXTemporaryBLOBDescriptorSize = 20;
// Bytes a temporary table's in-memory BLOB stream grows by.
constexpr int64_t ZIXTemporaryBLOBMemoryStep = 0x100000;
// The largest temporary record number: 48 bits.
constexpr int64_t ZIXMaxTemporaryRecordNo = (int64_t(1) << 47) - 1;

// The bytes the temporary store may keep in memory for a free-memory
// figure: 1 / ZIXTemporaryMemoryShare of it, never negative.
int64_t TemporaryMemoryBudget(int64_t freeMemorySize);

// A temporary record's number and its ID: the low 32 bits of the number
// are the page number, the next 16 the item number. In line, as a cursor
// stepping a result does both for every row.
inline TZIXPageItemID TemporaryRecordID(int64_t recordNo) {
  return {int32_t(uint32_t(uint64_t(recordNo) & 0xFFFFFFFFu)), uint16_t(uint64_t(recordNo) >> 32)};
}
inline int64_t TemporaryRecordNo(const TZIXPageItemID& recordID) {
  return int64_t(uint64_t(uint32_t(recordID.PageNo)) | (uint64_t(recordID.PageItemNo) << 32));
}

class TZIXTemporaryPageManager : public TZIXPageManager {
 public:
  explicit TZIXTemporaryPageManager(bool disableTempFiles);
  ~TZIXTemporaryPageManager() override;

  // The memory limit in pages for a free-memory figure.
  static int32_t MaxMemoryPageCountFor(int64_t freeMemorySize);

  int32_t MaxMemoryPageCount() const { return FMaxMemoryPageCount; }
  int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  bool HasTempPageFile() const { return FTempPageFile != nullptr; }
  int64_t TempPageFileSize() const { return FTempPageFile ? FTempPageFile->Size() : 0; }
  bool IsPageAllocated(int32_t pageNo) const;
  // Where a page of that number lives.
  bool IsMemoryPage(int32_t pageNo) const { return FDisableTempFiles || pageNo < FMaxMemoryPageCount; }

 protected:
  void InternalAddPage(TZIXPage* page) override;
  void InternalRemovePage(int32_t pageNo) override;
  bool InternalReadPage(TZIXPage* page) override;
  void InternalWritePage(TZIXPage* page) override;

 private:
  void AddFilePage(TZIXPage* page);
  void MarkAllocated(int32_t pageNo);
  void CheckAllocated(int32_t pageNo, int32_t errorCode) const;
  TZIXFileStream& TempPageFile();

  TZIXBitsArray FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;
  std::unique_ptr<TZIXFileStream> FTempPageFile;
  int32_t FMaxMemoryPageCount;
  std::unique_ptr<TZIXMemoryPageManager> FMemoryPageManager;
  bool FDisableTempFiles;
};

class TZIXTemporaryRecordManager : public TZIXBaseRecordManager {
 public:
  // A record size of 0 raises 10124; 0 records per page become 1, and no
  // more than fit one block of the memory manager.
  TZIXTemporaryRecordManager(int32_t recordBufferSize, int32_t recordsPerPage, int32_t allocRecordsBy,
                             bool disableTempFiles);
  ~TZIXTemporaryRecordManager() override;

  // The memory limit in records for a free-memory figure and record size.
  static int32_t MaxCachedRecordCountFor(int64_t freeMemorySize, int32_t recordBufferSize);

  void Empty(int32_t sessionID) override;
  // Raises when the array cannot grow or the file buffer cannot be
  // written; the record is then not added and nothing else changes.
  bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TZIXPageItemID& recordID) override;
  // Appends count records, record i the first record-size bytes at
  // images + i x imageStride, as count AddRecords in turn would (the
  // same numbers, the same raise, the records before a raise kept), with
  // the table state moved once. The ID of the last one goes to recordID.
  void AddRecords(const uint8_t* images, size_t count, size_t imageStride, TZIXPageItemID& recordID);
  // Temporary tables are append-only: both answer False.
  bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer, const TZIXPageItemID& recordID) override;
  bool DeleteRecord(int32_t sessionID, TZIXPageItemID& recordID) override;
  void GetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo) override;
  int32_t CompareRecordID(const TZIXPageItemID& recordID1, const TZIXPageItemID& recordID2) override;
  int64_t GetApproximateRecNo(int32_t sessionID, const TZIXPageItemID& recordID) override;

  // Copies record recordNo (from 0, below the record count) out.
  void ReadRecord(uint8_t* recordBuffer, int64_t recordNo);
  // Record recordNo (from 0, below the record count) where the memory
  // array holds it, to be read in place; nullptr for one of the file side.
  const uint8_t* RecordInMemory(int64_t recordNo) const {
    return InMemory(recordNo) ? FCache.Data() + recordNo * FRecordBufferSize : nullptr;
  }

  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  int32_t PageSize() const { return FPageSize; }
  int32_t CachedRecordCount() const { return FCachedRecordCount; }
  int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
  int32_t TempPageRecordCount() const { return FTempPageRecordCount; }
  int32_t MaxCachedRecordCount() const { return FMaxCachedRecordCount; }
  int32_t AllocRecordsBy() const { return FAllocRecordsBy; }
  bool HasTempPageFile() const { return FTempPageFile != nullptr; }
  int64_t TempPageFileSize() const { return FTempPageFile ? FTempPageFile->Size() : 0; }
  // The records the memory array may still grow to.
  int32_t MaxAllocatedRecordCount() const;

 private:
  bool InMemory(int64_t recordNo) const { return FDisableTempFiles || recordNo < FMaxCachedRecordCount; }
  void GrowCache();
  void SaveTempPage();
  TZIXFileStream& TempPageFile();

  int32_t FRecordsPerPage;
  int32_t FPageSize;
  int32_t FCachedRecordCount = 0;
  ZIXMemoryBlock FCache;
  int32_t FAllocatedRecordCount = 0;
  ZIXMemoryBlock FTempPage;
  int32_t FTempPageRecordCount = 0;
  std::unique_ptr<TZIXFileStream> FTempPageFile;
  int32_t FMaxCachedRecordCount;
  int32_t FAllocRecordsBy;
  bool FDisableTempFiles;
};

TZIXPartialTemporaryBLOBDescriptor LoadTemporaryBLOBDescriptor(const void* at);
void StoreTemporaryBLOBDescriptor(void* at, const TZIXPartialTemporaryBLOBDescriptor& descriptor);

class TZIXTemporaryBLOBFile : public TZIXBLOBFieldStore {
 public:
  // The native codes one caller raises for a failed seek and a short
  // transfer.
  struct TErrorCodes {
    int32_t Seek;
    int32_t Transfer;
  };

  // In memory only, with temporary files disabled.
  explicit TZIXTemporaryBLOBFile(bool disableTempFiles);
  ~TZIXTemporaryBLOBFile() override = default;

  // Appends an entry of the descriptor and its CompressedSize bytes from
  // data and returns the entry's offset. A failed append leaves the entries
  // before it as they were.
  int64_t Append(const TZIXPartialTemporaryBLOBDescriptor& descriptor, const uint8_t* data, TErrorCodes codes);
  // The same with the bytes read from the start of content.
  int64_t Append(const TZIXPartialTemporaryBLOBDescriptor& descriptor, TStream& content, TErrorCodes codes);
  // The descriptor of the entry at offset; a descriptor whose sizes do not
  // fit in the stream raises codes.Transfer.
  TZIXPartialTemporaryBLOBDescriptor ReadDescriptor(int64_t offset, TErrorCodes codes);
  // Copies the entry's bytes into target at its position.
  void CopyContent(int64_t offset, const TZIXPartialTemporaryBLOBDescriptor& descriptor, TStream& target,
                   TErrorCodes codes);
  // Drops every entry: the next entry starts a fresh stream.
  void Reset();

  // BLOB fields of memory record buffers: the field's first 8 bytes hold
  // the entry's offset while its NULL flag is clear.
  static bool FieldOffset(const uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                          int64_t& offset);
  // Each stored value is a new entry; old entries stay.
  std::unique_ptr<TZIXLocalBLOBStream> CreateBLOBStream(const uint8_t* recordBuffer, int32_t fieldNo,
                                                        const TZIXFieldDef& fieldDef, TZIXCursor* cursor,
                                                        bool toInsert, TZIXBLOBOpenMode openMode) override;
  void WriteBLOBField(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                      TZIXLocalBLOBStream& stream) override;
  ZIXMemoryBlock GetDirectBLOBData(const uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                                   TZIXPartialTemporaryBLOBDescriptor& descriptor) override;
  void SetDirectBLOBData(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                         const TZIXPartialTemporaryBLOBDescriptor& descriptor, const uint8_t* data) override;

  int64_t Size() { return FStream->Size(); }
  bool InMemory() const;

 private:
  // Writes the descriptor at the end and gives its offset.
  int64_t AppendDescriptor(const TZIXPartialTemporaryBLOBDescriptor& descriptor, TErrorCodes codes);
  static void CopyBytes(TStream& source, TStream& target, int64_t count, int32_t errorCode);

  std::unique_ptr<TZIXStream> FStream;
  bool FDisableTempFiles;
};
