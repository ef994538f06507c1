// The in-memory store: tables of the "MEMORY" database, which live only as
// long as the process and have no file.
//
// TZIXMemoryPageManager keeps index pages as 4096-byte blocks without a
// page header, one block per page number, and hands them out without
// copying: a page read from it borrows the stored block, so a change made
// through the page is in the store at once. Freed numbers are handed out
// again, lowest first, and their blocks are reused (zeroed). The temporary
// store keeps its memory pages in one of these too.
//
// TZIXMemoryRecordManager keeps a table's records in one growing block of
// fixed-size record buffers: a record's ID is its slot (page number = slot,
// item 0). A flag block beside it marks deleted slots; new records go after
// the last live slot, so slots in the middle are never reused and a table
// whose records were all deleted starts again at slot 0. Slots beyond the
// last one in use are always flagged deleted, so counting live slots never
// needs to know where the table ends. The slots grow by the table's step
// or by half again, whichever is more, since each growth copies the block.
// Growth either succeeds whole or leaves the table as it was and raises
// the memory manager's error.
//
// TZIXMemoryBLOBBlocks holds a memory table's BLOB values. A record buffer
// never holds a pointer: its BLOB field keeps a 32-bit handle that this
// table gives out, and every use of a handle is checked against the table,
// so a handle the table never gave out, or one already freed, raises
// instead of reaching freed memory. Each block holds a 12-byte header
// (NumBlocks 32-bit, UncompressedSize 64-bit, little-endian) followed by
// the bytes of the BLOB's compressed stream from its start.
//
// None of these classes locks: the owning table data's lock covers every
// call.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/storage/tables/ZIXLocalBLOBStream.h"
#include "engine/storage/pages/ZIXPage.h"
#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXTypes.h"

// Bytes of a page of the in-memory and temporary stores; no page header.
constexpr uint16_t ZIXMemoryPageSize = 4096;
// Page numbers the allocation map and the block array grow by.
constexpr int32_t ZIXMemoryPageAllocateBy = 50;
// Record slots a memory table adds per growth, at least.
constexpr int32_t ZIXMemoryAllocRecordsBy = 1000;
// Bytes of the header of a memory BLOB block: NumBlocks and UncompressedSize.
constexpr int32_t ZIXMemoryBLOBHeaderSize = 12;
// Bytes of a BLOB field's reference in a memory record buffer: the handle.
constexpr int32_t ZIXMemoryBLOBHandleSize = 4;
// The handle of no BLOB block.
constexpr uint32_t ZIXNoBLOBHandle = 0;

class TZIXTemporaryPageManager;

class TZIXMemoryPageManager : public TZIXPageManager {
 public:
  TZIXMemoryPageManager();
  ~TZIXMemoryPageManager() override;

  // Stream form: allocated page count, last page number handed out, growth
  // step (4 bytes each), page size and header size (2 each), page count
  // (4), the allocation map, then the block of every allocated number.
  void SaveToStream(TStream& stream) override;
  // Refuses a stream whose counts and sizes do not fit together; the
  // manager is unchanged then.
  void LoadFromStream(TStream& stream) override;

  int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
  int32_t LastAllocatedPageNo() const { return FLastAllocatedPageNo; }
  bool IsPageAllocated(int32_t pageNo) const;
  // The stored block of an allocated page number.
  const uint8_t* StoredPage(int32_t pageNo) const;

 protected:
  void InternalAddPage(TZIXPage* page) override;
  void InternalRemovePage(int32_t pageNo) override;
  bool InternalReadPage(TZIXPage* page) override;
  void InternalWritePage(TZIXPage* page) override;

 private:
  // The temporary store keeps its memory pages here and calls the four
  // operations above directly.
  friend class TZIXTemporaryPageManager;

  int32_t TakeFreePageNo();
  void GrowTo(int32_t pageNo);
  void CheckAllocated(int32_t pageNo, int32_t errorCode) const;

  TZIXBitsArray FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;
  int32_t FAllocateBy = ZIXMemoryPageAllocateBy;
  int32_t FLastAllocatedPageNo = -1;
  // No page number below this one is free: the search for a free number
  // starts here.
  int32_t FLowestFreeCandidate = 0;
  std::vector<ZIXMemoryBlock> FDataPtrs;
};

class TZIXMemoryRecordManager : public TZIXBaseRecordManager {
 public:
  // A record size of 0 raises 10011 (outside design mode).
  TZIXMemoryRecordManager(int32_t recordBufferSize, int32_t allocRecordsBy);
  ~TZIXMemoryRecordManager() override;

  void Empty(int32_t sessionID) override;
  // Raises the memory manager's error when the blocks cannot grow; the
  // table is then unchanged.
  bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TZIXPageItemID& recordID) override;
  bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer, const TZIXPageItemID& recordID) override;
  // The ID moves to the new last slot when the last one was deleted.
  bool DeleteRecord(int32_t sessionID, TZIXPageItemID& recordID) override;
  void GetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo) override;
  int32_t CompareRecordID(const TZIXPageItemID& recordID1, const TZIXPageItemID& recordID2) override;
  int64_t GetApproximateRecNo(int32_t sessionID, const TZIXPageItemID& recordID) override;

  // The slot of the live record with n live records before it; -1 when
  // there is none.
  int64_t FindRecord(int64_t n) const;
  // The record number (from 1) of a slot: the live slots up to it; -1 at
  // or beyond the allocated slots.
  int64_t GetTablePositionByRecordID(int64_t slot) const;
  bool IsSlotDeleted(int64_t slot) const;
  // The stored record buffer of a slot in use, for reading in place.
  const uint8_t* SlotBuffer(int64_t slot) const;

  int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
  int32_t FirstRecordID() const { return FFirstRecordID; }
  int32_t LastRecordID() const { return FLastRecordID; }
  bool NoRecordsDeleted() const { return FNoRecordsDeleted; }
  int64_t RecordBlockSize() const { return FRecordBuffer.Size(); }
  int64_t DeleteFlagBlockSize() const { return FDeleteFlagBuffer.Size(); }

 private:
  void Grow();
  int32_t NextLiveSlot(int32_t slot) const;
  int32_t PriorLiveSlot(int32_t slot) const;
  uint8_t* Slot(int64_t slot) const { return FRecordBuffer.Data() + slot * FRecordBufferSize; }
  void SetDeleted(int64_t slot, bool deleted);

  ZIXMemoryBlock FRecordBuffer;
  ZIXMemoryBlock FDeleteFlagBuffer;
  int32_t FAllocatedRecordCount = 0;
  int32_t FAllocRecordsBy;
  int32_t FFirstRecordID = 0;
  int32_t FLastRecordID = 0;
  bool FNoRecordsDeleted = true;
};

// The header of a memory BLOB block and of a temporary table's BLOB entry.
TZIXPartialBLOBDescriptor LoadPartialBLOBDescriptor(const void* at);
void StorePartialBLOBDescriptor(void* at, const TZIXPartialBLOBDescriptor& descriptor);

class TZIXMemoryBLOBBlocks : public TZIXBLOBFieldStore {
 public:
  TZIXMemoryBLOBBlocks() = default;
  TZIXMemoryBLOBBlocks(const TZIXMemoryBLOBBlocks&) = delete;
  TZIXMemoryBLOBBlocks& operator=(const TZIXMemoryBLOBBlocks&) = delete;
  ~TZIXMemoryBLOBBlocks() override = default;

  // Takes the block over, not yet named by a stored record, and gives its
  // handle: never ZIXNoBLOBHandle and never one in use.
  uint32_t Add(ZIXMemoryBlock block);
  // A new block of the header and compressedSize bytes.
  uint32_t AddBLOB(const TZIXPartialBLOBDescriptor& descriptor, const uint8_t* compressedData,
                   int64_t compressedSize);
  // The block of a handle in use; any other handle raises 10560.
  const ZIXMemoryBlock& Get(uint32_t handle) const;
  // Frees the block of a handle in use; any other handle raises 10561 and
  // frees nothing.
  void Free(uint32_t handle);
  bool Contains(uint32_t handle) const { return FBlocks.count(handle) != 0; }
  // Whether a stored record names the block (else it belongs to an edit).
  bool IsStored(uint32_t handle) const;
  // Frees every block.
  void Clear() { FBlocks.clear(); }
  size_t Count() const { return FBlocks.size(); }

  // BLOB fields of memory record buffers: the field's first 4 bytes hold
  // the handle while its NULL flag is clear.
  static uint32_t FieldHandle(const uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef);
  // The stored copy of a value is a block; a stream over it reads a copy
  // that never moves to a file. A new block replaces the one the field
  // named before, which is freed only when it belonged to this edit: a
  // stored record's block stays until a post replaces it.
  std::unique_ptr<TZIXLocalBLOBStream> CreateBLOBStream(const uint8_t* recordBuffer, int32_t fieldNo,
                                                        const TZIXFieldDef& fieldDef, TZIXCursor* cursor,
                                                        bool toInsert, TZIXBLOBOpenMode openMode) override;
  void WriteBLOBField(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                      TZIXLocalBLOBStream& stream) override;
  ZIXMemoryBlock GetDirectBLOBData(const uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                                   TZIXPartialTemporaryBLOBDescriptor& descriptor) override;
  void SetDirectBLOBData(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                         const TZIXPartialTemporaryBLOBDescriptor& descriptor, const uint8_t* data) override;

  // A record was stored (oldRecord nil for an insert): the blocks it names
  // become stored, and the old record's blocks it no longer names are freed.
  void PostRecord(const uint8_t* newRecord, const uint8_t* oldRecord, const TZIXFieldDefs& fieldDefs);
  // An edit was given up: the blocks it made are freed and their fields
  // made NULL; stored blocks stay.
  void DiscardRecord(uint8_t* recordBuffer, const TZIXFieldDefs& fieldDefs);
  // A stored record goes: every block it names is freed, its fields NULL.
  void FreeRecordBLOBs(uint8_t* recordBuffer, const TZIXFieldDefs& fieldDefs);

 private:
  struct TBlock {
    ZIXMemoryBlock Data;
    bool Stored = false;
  };

  // Sets the field to a new block's handle, or NULL for none.
  void ReplaceFieldBlock(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef, uint32_t handle);
  TBlock& Find(uint32_t handle, int32_t errorCode);

  std::unordered_map<uint32_t, TBlock> FBlocks;
  // The handle given out last; handles count up and wrap, skipping those
  // in use, so a freed handle comes back only after four billion others.
  uint32_t FLastHandle = ZIXNoBLOBHandle;
};
