/*
 * Keeps three in-memory table stores: pages, fixed-size records and BLOB blocks. The page manager
 * holds one zero-filled block per page number with a bit map of numbers in use; pages borrow their
 * stored block, a freed number keeps its block for reuse, and the store round-trips through a
 * stream. The record manager keeps records in one buffer with a deleted bit per slot, a record
 * ID's PageNo being its slot. BLOB blocks map nonzero handles to a header plus compressed bytes;
 * fields hold the handle, and a Stored flag marks posted blocks, which decides who frees them.
 */
#include "engine/storage/tables/ZIXMemEngine.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstring>

#include "engine/storage/file/ZIXDesignMode.h"
#include "engine/values/ZIXArrayGrowth.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXUnaligned.h"

// ------------------------------------------------------ TZIXMemoryPageManager

TZIXMemoryPageManager::TZIXMemoryPageManager() {
  // A page is all data with no header; LoadFromStream refuses a stream whose page size or header
  // size differs from these.
  FPageSize = ZIXMemoryPageSize;
  FPageDataSize = ZIXMemoryPageSize;
  FPageHeaderSize = 0;
  FPageCount = 0;
}

// The blocks and the map go with their members.
TZIXMemoryPageManager::~TZIXMemoryPageManager() = default;

bool TZIXMemoryPageManager::IsPageAllocated(int32_t pageNo) const {
  // The range test runs before GetBit, so a negative number or one past the map reads as
  // unallocated instead of reading outside the map.
  return pageNo >= 0 && pageNo < FAllocatedPageMap.Size() && FAllocatedPageMap.GetBit(pageNo);
}

void TZIXMemoryPageManager::CheckAllocated(int32_t pageNo, int32_t errorCode) const {
  if (!IsPageAllocated(pageNo)) throw EZIXException(errorCode, "Page allocation not released");
}

const uint8_t* TZIXMemoryPageManager::StoredPage(int32_t pageNo) const {
  CheckAllocated(pageNo, 10393);
  return FDataPtrs[size_t(pageNo)].Data();
}

int32_t TZIXMemoryPageManager::TakeFreePageNo() {
  // Scans from the hint up to the end of the map for the first clear bit. Only when every number
  // there is taken does it go one past the highest number ever allocated. For example, with 16
  // bits all set and 15 the last allocated, it returns 16, and GrowTo then makes room for it.
  for (int32_t pageNo = FLowestFreeCandidate; pageNo < FAllocatedPageMap.Size(); ++pageNo)
    if (!FAllocatedPageMap.GetBit(pageNo)) return pageNo;
  // Guards the +1 below against overflowing int32.
  if (FLastAllocatedPageNo == INT32_MAX) throw EZIXException(20037, "Page allocation not released");
  return FLastAllocatedPageNo + 1;
}

// Makes room for pageNo in the map and the block array, each grown by at
// least the step; new blocks are zero-filled.
void TZIXMemoryPageManager::GrowTo(int32_t pageNo) {
  if (pageNo >= FAllocatedPageMap.Size()) {
    // Grows by the step even when one more bit would do. For example, with 16 bits, a step of 8
    // and page 16 requested, bits = max(17, 24) = 24. The result is capped at INT32_MAX.
    int64_t bits = std::max<int64_t>(int64_t(pageNo) + 1, int64_t(FAllocatedPageMap.Size()) + FAllocateBy);
    FAllocatedPageMap.SetSize(int32_t(std::min<int64_t>(bits, INT32_MAX)));
  }
  if (size_t(pageNo) >= FDataPtrs.size()) {
    size_t length = std::max(size_t(pageNo) + 1, FDataPtrs.size() + size_t(FAllocateBy));
    // The block array never outgrows the map, so page numbers and blocks stay one to one.
    length = std::min(length, size_t(FAllocatedPageMap.Size()));
    FDataPtrs.reserve(length);
    while (FDataPtrs.size() < length) FDataPtrs.emplace_back(ZIXMemoryPageSize, true);
  }
  // SaveToStream writes this many blocks, free ones included.
  FAllocatedPageCount = FAllocatedPageMap.Size();
}

void TZIXMemoryPageManager::InternalAddPage(TZIXPage* page) {
  int32_t pageNo = TakeFreePageNo();
  GrowTo(pageNo);
  // A set bit here means the hint and the map disagree, so the page number is refused rather than
  // handed out twice.
  if (FAllocatedPageMap.GetBit(pageNo)) throw EZIXException(20037, "Page allocation not released");
  ZIXMemoryBlock& block = FDataPtrs[size_t(pageNo)];
  // A reused block still holds the page freed before; a new page starts
  // zeroed like a fresh one.
  std::memset(block.Data(), 0, ZIXMemoryPageSize);
  FAllocatedPageMap.SetBit(pageNo, true);
  ++FPageCount;
  // Numbers below pageNo were found taken by the scan, so the next scan can start after this one.
  FLowestFreeCandidate = pageNo + 1;
  FLastAllocatedPageNo = std::max(FLastAllocatedPageNo, pageNo);
  page->SetPageNo(pageNo);
  // The page is given the stored block itself, so nothing needs copying back unless the page later
  // holds a buffer of its own.
  page->SetPageBuffer(block.Data(), false);
}

void TZIXMemoryPageManager::InternalRemovePage(int32_t pageNo) {
  // Freeing only clears the bit and lowers the count. The block stays for reuse and is zeroed when
  // the number is taken again. FLastAllocatedPageNo is not lowered.
  CheckAllocated(pageNo, 10393);
  FAllocatedPageMap.SetBit(pageNo, false);
  --FPageCount;
  // Lowering the hint lets the next TakeFreePageNo reuse this number before any higher one.
  FLowestFreeCandidate = std::min(FLowestFreeCandidate, pageNo);
}

bool TZIXMemoryPageManager::InternalReadPage(TZIXPage* page) {
  // Reading never copies: the page is pointed at the stored block, and an unallocated number
  // raises 10392 instead of returning false.
  CheckAllocated(page->PageNo(), 10392);
  page->SetPageBuffer(FDataPtrs[size_t(page->PageNo())].Data(), false);
  return true;
}

void TZIXMemoryPageManager::InternalWritePage(TZIXPage* page) {
  CheckAllocated(page->PageNo(), 10393);
  // Copying is needed only when the page holds its own buffer, distinct from the stored block.
  uint8_t* stored = FDataPtrs[size_t(page->PageNo())].Data();
  // A page that borrows the stored block has nothing to copy.
  if (page->OwnBuffer() && page->PageBuffer() && page->PageBuffer() != stored)
    std::memcpy(stored, page->PageBuffer(), ZIXMemoryPageSize);
}

namespace {

// One field of the stream form, little-endian.
template <typename T>
void SaveField(TStream& stream, T value, int32_t errorCode) {
  uint8_t field[sizeof(T)];
  StoreValue(field, value);
  SaveDataToStream(field, sizeof(T), stream, errorCode);
}

template <typename T>
T LoadField(TStream& stream, int32_t errorCode) {
  uint8_t field[sizeof(T)];
  LoadDataFromStream(field, sizeof(T), stream, errorCode);
  return LoadValue<T>(field);
}

[[noreturn]] void RaiseInvalidPageStore(const char* what, int64_t value) {
  // Every rejected header value raises 10562, naming the field and the value found.
  throw EZIXException(10562, "Invalid page store in stream: %s = %d", {what, value});
}

}  // namespace

void TZIXMemoryPageManager::SaveToStream(TStream& stream) {
  // Layout: six header fields in this order, then the page map, then one full page for each number
  // up to the map size. LoadFromStream reads them back in the same order.
  SaveField<int32_t>(stream, FAllocatedPageCount, 10362);
  SaveField<int32_t>(stream, FLastAllocatedPageNo, 10363);
  SaveField<int32_t>(stream, FAllocateBy, 10364);
  SaveField<uint16_t>(stream, FPageSize, 10365);
  SaveField<uint16_t>(stream, FPageHeaderSize, 10366);
  SaveField<int32_t>(stream, FPageCount, 10367);
  FAllocatedPageMap.SaveToStream(stream);
  // Free numbers are written too, so the page bytes total FAllocatedPageCount times the page size
  // whatever the bits say.
  for (int32_t pageNo = 0; pageNo < FAllocatedPageCount; ++pageNo)
    SaveDataToStream(FDataPtrs[size_t(pageNo)].Data(), FPageSize, stream, 10368);
}

void TZIXMemoryPageManager::LoadFromStream(TStream& stream) {
  // Everything is read and checked into locals before any member changes, so a rejected stream
  // leaves the manager as it was.
  int32_t allocatedPageCount = LoadField<int32_t>(stream, 10369);
  int32_t lastAllocatedPageNo = LoadField<int32_t>(stream, 10370);
  int32_t allocateBy = LoadField<int32_t>(stream, 10371);
  uint16_t pageSize = LoadField<uint16_t>(stream, 10372);
  uint16_t pageHeaderSize = LoadField<uint16_t>(stream, 10373);
  int32_t pageCount = LoadField<int32_t>(stream, 10374);
  if (pageSize != ZIXMemoryPageSize) RaiseInvalidPageStore("page size", pageSize);
  if (pageHeaderSize != 0) RaiseInvalidPageStore("page header size", pageHeaderSize);
  if (allocateBy < 1) RaiseInvalidPageStore("allocation step", allocateBy);
  // Every page must be in the stream, checked before any block is made.
  if (allocatedPageCount < 0 ||
      int64_t(allocatedPageCount) * pageSize > stream.Size() - stream.Position())
    RaiseInvalidPageStore("allocated page count", allocatedPageCount);
  TZIXBitsArray map;
  map.LoadFromStream(stream);
  // One map bit per allocated page number, and one set bit for each page in use.
  if (map.Size() != allocatedPageCount) RaiseInvalidPageStore("bits in the page map", map.Size());
  if (pageCount != map.NonZeroBitCount()) RaiseInvalidPageStore("page count", pageCount);
  // -1 stands for a store in which nothing was ever allocated.
  if (lastAllocatedPageNo < -1 || lastAllocatedPageNo >= allocatedPageCount)
    RaiseInvalidPageStore("last allocated page", lastAllocatedPageNo);
  int32_t highestInUse = -1;
  for (int32_t pageNo = 0; pageNo < allocatedPageCount; ++pageNo)
    if (map.GetBit(pageNo)) highestInUse = pageNo;
  // Every page in use must lie at or below the last allocated number. Otherwise the number one
  // past it, which TakeFreePageNo can hand out, could already be in use.
  if (highestInUse > lastAllocatedPageNo) RaiseInvalidPageStore("last allocated page", lastAllocatedPageNo);
  std::vector<ZIXMemoryBlock> blocks;
  blocks.reserve(size_t(allocatedPageCount));
  for (int32_t pageNo = 0; pageNo < allocatedPageCount; ++pageNo) {
    blocks.emplace_back(ZIXMemoryPageSize, true);
    LoadDataFromStream(blocks.back().Data(), pageSize, stream, 10375);
  }
  // Cached images belong to the content being replaced.
  CheckAllChangesApplied();
  FSharedPages->Clear();
  // Shrinking to zero first drops every old bit before the map takes its new size; only the set
  // bits are then copied in.
  FAllocatedPageMap.SetSize(0);
  FAllocatedPageMap.SetSize(map.Size());
  for (int32_t pageNo = 0; pageNo < map.Size(); ++pageNo)
    if (map.GetBit(pageNo)) FAllocatedPageMap.SetBit(pageNo, true);
  FDataPtrs = std::move(blocks);
  FAllocatedPageCount = allocatedPageCount;
  FLastAllocatedPageNo = lastAllocatedPageNo;
  FAllocateBy = allocateBy;
  FPageCount = pageCount;
  // The hint restarts at 0 so the first free number is found by a full scan.
  FLowestFreeCandidate = 0;
}

// ---------------------------------------------------- TZIXMemoryRecordManager

TZIXMemoryRecordManager::TZIXMemoryRecordManager(int32_t recordBufferSize, int32_t allocRecordsBy)
    : FAllocRecordsBy(allocRecordsBy < 1 ? ZIXMemoryAllocRecordsBy : allocRecordsBy) {
  // A zero record size is accepted only in design mode; a negative size never is.
  if (recordBufferSize < 0 || (recordBufferSize == 0 && !IsDesignMode()))
    throw EZIXException(10011, "Invalid record size = %d", {recordBufferSize});
  FRecordBufferSize = recordBufferSize;
}

TZIXMemoryRecordManager::~TZIXMemoryRecordManager() = default;

void TZIXMemoryRecordManager::Empty(int32_t) {
  // Both buffers are dropped and every count goes back to zero; the state counter is bumped as on
  // every change here.
  FRecordBuffer = ZIXMemoryBlock();
  FDeleteFlagBuffer = ZIXMemoryBlock();
  FAllocatedRecordCount = 0;
  FRecordCount = 0;
  FFirstRecordID = 0;
  FLastRecordID = 0;
  ++FTableState;
}

bool TZIXMemoryRecordManager::IsSlotDeleted(int64_t slot) const {
  // A slot outside the allocated range counts as deleted, so callers need no separate bounds test.
  // A set flag bit means deleted.
  if (slot < 0 || slot >= FAllocatedRecordCount) return true;
  return CheckNullFlag(int32_t(slot), FDeleteFlagBuffer.Data());
}

void TZIXMemoryRecordManager::SetDeleted(int64_t slot, bool deleted) {
  SetNullFlag(deleted, int32_t(slot), FDeleteFlagBuffer.Data());
}

const uint8_t* TZIXMemoryRecordManager::SlotBuffer(int64_t slot) const {
  // A deleted or out-of-range slot raises 10019.
  if (IsSlotDeleted(slot)) throw EZIXException(10019, "Error retrieving record");
  return Slot(slot);
}

// Both blocks are made at their new sizes before either replaces the old
// one, so a refused allocation leaves the table exactly as it was.
void TZIXMemoryRecordManager::Grow() {
  int64_t allocated = GrownByStepOrHalf(FAllocatedRecordCount, FAllocRecordsBy);
  if (allocated > INT32_MAX) allocated = INT32_MAX;
  // Once the count is capped at INT32_MAX and no larger count is possible, the table is full and
  // 10563 is raised.
  if (allocated <= FAllocatedRecordCount) throw EZIXException(10563, "Too many records in memory table");
  // Computed in 64 bits: the memory manager refuses a block its 32-bit
  // size cannot describe.
  ZIXMemoryBlock records(allocated * FRecordBufferSize);
  // One flag bit per slot, rounded up to whole bytes: 20 slots give 3 bytes.
  ZIXMemoryBlock flags((allocated + 7) / 8);
  int64_t usedBytes = int64_t(FAllocatedRecordCount) * FRecordBufferSize;
  if (usedBytes > 0) std::memcpy(records.Data(), FRecordBuffer.Data(), size_t(usedBytes));
  int64_t usedFlagBytes = (int64_t(FAllocatedRecordCount) + 7) / 8;
  if (usedFlagBytes > 0) std::memcpy(flags.Data(), FDeleteFlagBuffer.Data(), size_t(usedFlagBytes));
  // Slots not yet used count as deleted (those in the last old byte were
  // set so by the growth that made them).
  std::memset(flags.Data() + usedFlagBytes, 0xFF, size_t(flags.Size() - usedFlagBytes));
  FRecordBuffer = std::move(records);
  FDeleteFlagBuffer = std::move(flags);
  FAllocatedRecordCount = int32_t(allocated);
}

bool TZIXMemoryRecordManager::AddRecord(int32_t, const uint8_t* recordBuffer, TZIXPageItemID& recordID) {
  // A new record goes right after the last live slot, or into slot 0 when the table is empty;
  // freed slots below the last are not reused. For example, with live slots 2 and 5, the new
  // record takes slot 6.
  int64_t slot = FRecordCount > 0 ? int64_t(FLastRecordID) + 1 : 0;
  if (slot >= FAllocatedRecordCount) Grow();
  std::memcpy(Slot(slot), recordBuffer, size_t(FRecordBufferSize));
  SetDeleted(slot, false);
  // For the first record, first and last are both set to its slot rather than compared with stale
  // values.
  FFirstRecordID = FRecordCount > 0 ? std::min(FFirstRecordID, int32_t(slot)) : int32_t(slot);
  FLastRecordID = FRecordCount > 0 ? std::max(FLastRecordID, int32_t(slot)) : int32_t(slot);
  ++FRecordCount;
  ++FTableState;
  // The slot number is the record ID; PageItemNo is always 0.
  recordID = {int32_t(slot), 0};
  return true;
}

bool TZIXMemoryRecordManager::UpdateRecord(int32_t, const uint8_t* recordBuffer, const TZIXPageItemID& recordID) {
  int32_t slot = recordID.PageNo;
  // A deleted slot keeps its place in the count of nothing: writing it
  // would bring back bytes nobody can read.
  if (FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID || IsSlotDeleted(slot)) return false;
  // The record is overwritten in place; its slot and position do not change.
  std::memcpy(Slot(slot), recordBuffer, size_t(FRecordBufferSize));
  ++FTableState;
  return true;
}

int32_t TZIXMemoryRecordManager::NextLiveSlot(int32_t slot) const {
  // A linear scan bounded by the last live slot; -1 means there is none after this slot.
  for (int64_t next = int64_t(slot) + 1; next <= FLastRecordID; ++next)
    if (!IsSlotDeleted(next)) return int32_t(next);
  return -1;
}

int32_t TZIXMemoryRecordManager::PriorLiveSlot(int32_t slot) const {
  // A linear scan bounded by the first live slot; -1 means there is none before this slot.
  for (int64_t prior = int64_t(slot) - 1; prior >= FFirstRecordID; --prior)
    if (!IsSlotDeleted(prior)) return int32_t(prior);
  return -1;
}

bool TZIXMemoryRecordManager::DeleteRecord(int32_t, TZIXPageItemID& recordID) {
  recordID.PageItemNo = 0;
  int32_t slot = recordID.PageNo;
  if (FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID || IsSlotDeleted(slot)) return false;
  SetDeleted(slot, true);
  --FRecordCount;
  if (FRecordCount > 0) {
    // When the first or last live record is deleted, the boundary moves to the nearest live slot,
    // so First and Last always name live slots while records remain.
    if (slot == FFirstRecordID) FFirstRecordID = NextLiveSlot(slot);
    if (slot == FLastRecordID) {
      FLastRecordID = PriorLiveSlot(slot);
      // The caller's ID is moved to the new last record, so a position that was at the end stays
      // on a live record.
      recordID.PageNo = FLastRecordID;
    }
  } else {
    FFirstRecordID = 0;
    FLastRecordID = 0;
  }
  // From here on, FindRecord and GetTablePositionByRecordID scan the flags instead of taking slot
  // and position as equal.
  FNoRecordsDeleted = false;
  ++FTableState;
  return true;
}

void TZIXMemoryRecordManager::GetRecordBuffer(int32_t, TZIXNavigationInfo& info) {
  // Starts as EOF, so an empty table gives EOF whatever the mode.
  info.GetRecordResult = grrEOF;
  if (FRecordCount == 0) return;
  int64_t found = -1;
  // At the before-first position, only Next moves, to the first live slot. Prior gives BOF and
  // Current gives an error.
  if (info.FirstPosition) {
    if (info.GetRecordMode == grmNext) {
      found = FFirstRecordID;
      info.FirstPosition = false;
    } else {
      info.GetRecordResult = info.GetRecordMode == grmPrior ? grrBOF : grrError;
      return;
    }
  } else if (info.LastPosition) {
    if (info.GetRecordMode == grmPrior) {
      found = FLastRecordID;
      info.LastPosition = false;
    } else {
      info.GetRecordResult = info.GetRecordMode == grmNext ? grrEOF : grrError;
      return;
    }
  } else {
    int32_t slot = info.RecordID.PageNo;
    switch (info.GetRecordMode) {
      case grmCurrent:
        if (slot < FFirstRecordID || slot > FLastRecordID || IsSlotDeleted(slot)) {
          info.GetRecordResult = grrError;
          return;
        }
        found = slot;
        break;
      case grmNext:
        // A slot before the first, for example one whose record was deleted, moves to the first
        // live record. No live record after the slot leaves the EOF result.
        found = slot < FFirstRecordID ? FFirstRecordID : NextLiveSlot(slot);
        if (found < 0) return;  // grrEOF
        break;
      case grmPrior:
        // In the other direction, a slot past the last moves to the last live record, and no live
        // record before the slot gives BOF.
        found = slot > FLastRecordID ? FLastRecordID : PriorLiveSlot(slot);
        if (found < 0) {
          info.GetRecordResult = grrBOF;
          return;
        }
        break;
    }
  }
  // Any std::exception from the copy is reported as 10019.
  try {
    std::memcpy(info.RecordBuffer, Slot(found), size_t(FRecordBufferSize));
  } catch (const std::exception&) {
    throw EZIXException(10019, "Error retrieving record");
  }
  info.RecordID = {int32_t(found), 0};
  info.GetRecordResult = grrOK;
}

int32_t TZIXMemoryRecordManager::CompareRecordID(const TZIXPageItemID& recordID1, const TZIXPageItemID& recordID2) {
  // Only PageNo is compared, since every record ID here has PageItemNo 0.
  if (recordID1.PageNo == recordID2.PageNo) return 0;
  return recordID1.PageNo > recordID2.PageNo ? 1 : -1;
}

int64_t TZIXMemoryRecordManager::GetApproximateRecNo(int32_t, const TZIXPageItemID& recordID) {
  int32_t slot = recordID.PageNo;
  // Gives -1 for an empty table or a slot outside the first-to-last range, and 1 when only one
  // record exists.
  if (FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID) return -1;
  if (FRecordCount == 1) return 1;
  double fraction = double(slot - FFirstRecordID) / double(FRecordCount);
  return int64_t(std::nearbyint(fraction * double(FLastRecordID - FFirstRecordID))) + 1;
}

namespace {

// Live (clear) bits of a flag byte.
constexpr int32_t LiveBitsOf(uint8_t flags) { return 8 - std::popcount(flags); }

}  // namespace

int64_t TZIXMemoryRecordManager::FindRecord(int64_t n) const {
  // Maps the 0-based live position n to its slot. Whole bytes are skipped by their count of clear
  // bits. Example: byte 0 = 00000101 (slots 0 and 2 deleted), n = 1: the byte holds 6 live
  // records, more than 1, so its bits are scanned. Bit 1 is live and counts as position 0; bit 3
  // is live and is position 1, so slot 3 is returned. Unused trailing slots were flagged deleted
  // by Grow, so they never count.
  if (n < 0 || n >= FRecordCount) return -1;
  if (FNoRecordsDeleted) return n;
  const uint8_t* flags = FDeleteFlagBuffer.Data();
  int64_t byteCount = (int64_t(FAllocatedRecordCount) + 7) / 8;
  int64_t liveBefore = 0;
  for (int64_t byteNo = 0; byteNo < byteCount; ++byteNo) {
    int32_t live = LiveBitsOf(flags[byteNo]);
    if (liveBefore + live > n) {
      for (int32_t bit = 0; bit < 8; ++bit) {
        if (flags[byteNo] & (1u << bit)) continue;
        if (liveBefore++ == n) return byteNo * 8 + bit;
      }
    }
    liveBefore += live;
  }
  return -1;
}

int64_t TZIXMemoryRecordManager::GetTablePositionByRecordID(int64_t slot) const {
  // Gives the 1-based position: the count of live slots up to and including this one. Example:
  // slots 0 and 2 deleted, slot 3: bits 0 to 3 hold live slots 1 and 3, giving 2. For a deleted
  // slot, only the live records before it are counted.
  if (slot < 0 || slot >= FAllocatedRecordCount) return -1;
  if (FNoRecordsDeleted) return slot + 1;
  const uint8_t* flags = FDeleteFlagBuffer.Data();
  int64_t live = 0;
  for (int64_t byteNo = 0; byteNo < slot / 8; ++byteNo) live += LiveBitsOf(flags[byteNo]);
  for (int64_t bit = 0; bit <= slot % 8; ++bit)
    if (!(flags[slot / 8] & (1u << bit))) ++live;
  return live;
}

// ------------------------------------------------------- TZIXMemoryBLOBBlocks

TZIXPartialBLOBDescriptor LoadPartialBLOBDescriptor(const void* at) {
  // The header is a 4-byte NumBlocks at offset 0, then an 8-byte UncompressedSize at offset 4.
  const auto* bytes = static_cast<const uint8_t*>(at);
  return {LoadValue<int32_t>(bytes), LoadValue<int64_t>(bytes + 4)};
}

void StorePartialBLOBDescriptor(void* at, const TZIXPartialBLOBDescriptor& descriptor) {
  auto* bytes = static_cast<uint8_t*>(at);
  StoreValue(bytes, descriptor.NumBlocks);
  StoreValue(bytes + 4, descriptor.UncompressedSize);
}

uint32_t TZIXMemoryBLOBBlocks::Add(ZIXMemoryBlock block) {
  // Counts up from the last handle issued and skips the no-handle value and any handle still in
  // use, so handles stay unique after uint32 wraps. A new block starts unstored.
  uint32_t handle = FLastHandle;
  do {
    ++handle;
  } while (handle == ZIXNoBLOBHandle || FBlocks.count(handle) != 0);
  FBlocks.emplace(handle, TBlock{std::move(block), false});
  FLastHandle = handle;
  return handle;
}

uint32_t TZIXMemoryBLOBBlocks::AddBLOB(const TZIXPartialBLOBDescriptor& descriptor, const uint8_t* compressedData,
                                       int64_t compressedSize) {
  // A block is the header followed by the compressed bytes; a BLOB with no compressed bytes is
  // header only.
  ZIXMemoryBlock block(ZIXMemoryBLOBHeaderSize + compressedSize);
  StorePartialBLOBDescriptor(block.Data(), descriptor);
  if (compressedSize > 0) std::memcpy(block.Data() + ZIXMemoryBLOBHeaderSize, compressedData, size_t(compressedSize));
  return Add(std::move(block));
}

TZIXMemoryBLOBBlocks::TBlock& TZIXMemoryBLOBBlocks::Find(uint32_t handle, int32_t errorCode) {
  auto found = FBlocks.find(handle);
  // An unknown handle raises the caller's error code.
  if (found == FBlocks.end()) throw EZIXException(errorCode, "Invalid BLOB handle = %d", {int64_t(handle)});
  return found->second;
}

const ZIXMemoryBlock& TZIXMemoryBLOBBlocks::Get(uint32_t handle) const {
  // The lookup changes nothing, so the const overload reuses Find.
  return const_cast<TZIXMemoryBLOBBlocks*>(this)->Find(handle, 10560).Data;
}

bool TZIXMemoryBLOBBlocks::IsStored(uint32_t handle) const {
  auto found = FBlocks.find(handle);
  return found != FBlocks.end() && found->second.Stored;
}

void TZIXMemoryBLOBBlocks::Free(uint32_t handle) {
  // Find raises 10561 for an unknown handle before anything is erased.
  ZIXMemoryBlock block = std::move(Find(handle, 10561).Data);
  FBlocks.erase(handle);
  block.Free();
}

uint32_t TZIXMemoryBLOBBlocks::FieldHandle(const uint8_t* recordBuffer, int32_t fieldNo,
                                           const TZIXFieldDef& fieldDef) {
  // A null buffer or a set NULL flag gives no handle, so the bytes of a NULL field are never read.
  if (!recordBuffer || CheckNullFlag(fieldNo, recordBuffer)) return ZIXNoBLOBHandle;
  return LoadValue<uint32_t>(recordBuffer + fieldDef.FMemoryOffset);
}

std::unique_ptr<TZIXLocalBLOBStream> TZIXMemoryBLOBBlocks::CreateBLOBStream(const uint8_t* recordBuffer,
                                                                            int32_t fieldNo,
                                                                            const TZIXFieldDef& fieldDef,
                                                                            TZIXCursor* cursor, bool toInsert,
                                                                            TZIXBLOBOpenMode openMode) {
  auto raw = std::make_unique<TZIXTemporaryStream>(true);
  uint32_t handle = FieldHandle(recordBuffer, fieldNo, fieldDef);
  // A new, empty BLOB is used when inserting, when opening for writing, or when the field is NULL.
  // Otherwise the stored compressed bytes are copied into the raw stream with their counts. A zero
  // block size raises 10420.
  if (toInsert || openMode == bomWrite || handle == ZIXNoBLOBHandle)
    return CreateLocalBLOBStream(fieldDef, std::move(raw), nullptr, cursor, openMode, fieldNo, 10420);
  const ZIXMemoryBlock& block = Get(handle);
  // A block shorter than its header cannot hold a descriptor and is refused.
  if (block.Size() < ZIXMemoryBLOBHeaderSize) throw EZIXException(10112, "Nil pointer occured");
  TZIXPartialBLOBDescriptor stored = LoadPartialBLOBDescriptor(block.Data());
  int64_t compressedSize = block.Size() - ZIXMemoryBLOBHeaderSize;
  if (compressedSize > 0) SaveDataToStream(block.Data() + ZIXMemoryBLOBHeaderSize, compressedSize, *raw, 10112);
  return CreateLocalBLOBStream(fieldDef, std::move(raw), &stored, cursor, openMode, fieldNo, 10420);
}

void TZIXMemoryBLOBBlocks::ReplaceFieldBlock(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                                             uint32_t handle) {
  uint32_t previous = FieldHandle(recordBuffer, fieldNo, fieldDef);
  // A block of this edit that nothing else names would be lost; a stored
  // record's block is the post's to free.
  if (previous != ZIXNoBLOBHandle && Contains(previous) && !IsStored(previous)) Free(previous);
  StoreValue<uint32_t>(recordBuffer + fieldDef.FMemoryOffset, handle);
  // The NULL flag is set exactly when the field holds no handle.
  SetNullFlag(handle == ZIXNoBLOBHandle, fieldNo, recordBuffer);
}

void TZIXMemoryBLOBBlocks::WriteBLOBField(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                                          TZIXLocalBLOBStream& stream) {
  if (!stream.Modified()) return;
  // Writing an empty BLOB makes the field NULL instead of storing a header-only block.
  if (stream.Size() == 0) {
    ReplaceFieldBlock(recordBuffer, fieldNo, fieldDef, ZIXNoBLOBHandle);
    return;
  }
  TZIXStream& raw = stream.RawStream();
  const TZIXBLOBDescriptor& descriptor = stream.CompressedStream().BLOBDescriptor();
  int64_t compressedSize = raw.Size();
  ZIXMemoryBlock block(ZIXMemoryBLOBHeaderSize + compressedSize);
  // The counts come from the compressed stream's descriptor; NumBlocks is narrowed to int32 to fit
  // the header.
  StorePartialBLOBDescriptor(block.Data(), {int32_t(descriptor.NumBlocks), descriptor.UncompressedSize});
  // Rewound because the compressed bytes start at position 0.
  raw.SetPosition(0);
  int64_t read = raw.Read(block.Data() + ZIXMemoryBLOBHeaderSize, compressedSize);
  if (read != compressedSize)
    throw EZIXException(10117,
                        "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
                        {int64_t(0), compressedSize, compressedSize, read});
  // The new block starts unstored; ReplaceFieldBlock frees this edit's previous block, if any.
  ReplaceFieldBlock(recordBuffer, fieldNo, fieldDef, Add(std::move(block)));
}

ZIXMemoryBlock TZIXMemoryBLOBBlocks::GetDirectBLOBData(const uint8_t* recordBuffer, int32_t fieldNo,
                                                       const TZIXFieldDef& fieldDef,
                                                       TZIXPartialTemporaryBLOBDescriptor& descriptor) {
  // Cleared first so that a NULL field reports zero counts.
  descriptor = {0, 0, 0};
  uint32_t handle = FieldHandle(recordBuffer, fieldNo, fieldDef);
  if (handle == ZIXNoBLOBHandle) return ZIXMemoryBlock();
  const ZIXMemoryBlock& block = Get(handle);
  if (block.Size() < ZIXMemoryBLOBHeaderSize) throw EZIXException(10511, "Nil pointer occured");
  TZIXPartialBLOBDescriptor stored = LoadPartialBLOBDescriptor(block.Data());
  descriptor = {stored.NumBlocks, stored.UncompressedSize, block.Size() - ZIXMemoryBLOBHeaderSize};
  // A header-only block still reports its counts but gives no bytes.
  if (descriptor.CompressedSize == 0) return ZIXMemoryBlock();
  // A copy the caller owns; the stored block is left untouched.
  ZIXMemoryBlock copy(descriptor.CompressedSize);
  std::memcpy(copy.Data(), block.Data() + ZIXMemoryBLOBHeaderSize, size_t(descriptor.CompressedSize));
  return copy;
}

void TZIXMemoryBLOBBlocks::SetDirectBLOBData(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                                             const TZIXPartialTemporaryBLOBDescriptor& descriptor,
                                             const uint8_t* data) {
  // Zero or negative compressed size makes the field NULL.
  if (descriptor.CompressedSize <= 0) {
    ReplaceFieldBlock(recordBuffer, fieldNo, fieldDef, ZIXNoBLOBHandle);
    return;
  }
  uint32_t handle = AddBLOB({descriptor.NumBlocks, descriptor.UncompressedSize}, data, descriptor.CompressedSize);
  ReplaceFieldBlock(recordBuffer, fieldNo, fieldDef, handle);
}

namespace {

// Calls visit(fieldNo, fieldDef) for every BLOB field.
template <typename Visit>
void ForEachBLOBField(const TZIXFieldDefs& fieldDefs, Visit visit) {
  for (int32_t fieldNo = 0; fieldNo < fieldDefs.GetCount(); ++fieldNo) {
    const TZIXFieldDef& fieldDef = *fieldDefs.GetDef(fieldNo);
    if (IsBLOBFieldType(fieldDef.FBaseFieldType)) visit(fieldNo, fieldDef);
  }
}

}  // namespace

void TZIXMemoryBLOBBlocks::PostRecord(const uint8_t* newRecord, const uint8_t* oldRecord,
                                      const TZIXFieldDefs& fieldDefs) {
  // Every handle is checked before anything changes hands.
  ForEachBLOBField(fieldDefs, [&](int32_t fieldNo, const TZIXFieldDef& fieldDef) {
    // The first pass only checks that both records' handles exist, so a bad handle raises 10560
    // before any block is marked or freed.
    for (const uint8_t* record : {newRecord, oldRecord}) {
      uint32_t handle = FieldHandle(record, fieldNo, fieldDef);
      if (handle != ZIXNoBLOBHandle) Find(handle, 10560);
    }
  });
  ForEachBLOBField(fieldDefs, [&](int32_t fieldNo, const TZIXFieldDef& fieldDef) {
    // Example: old handle 7 and new handle 9 mark 9 stored and free 7. The same handle 7 in both
    // stays stored. A null oldRecord gives no old handles, so nothing is freed.
    uint32_t newHandle = FieldHandle(newRecord, fieldNo, fieldDef);
    uint32_t oldHandle = FieldHandle(oldRecord, fieldNo, fieldDef);
    if (newHandle != ZIXNoBLOBHandle) Find(newHandle, 10560).Stored = true;
    if (oldHandle != ZIXNoBLOBHandle && oldHandle != newHandle) Free(oldHandle);
  });
}

void TZIXMemoryBLOBBlocks::DiscardRecord(uint8_t* recordBuffer, const TZIXFieldDefs& fieldDefs) {
  ForEachBLOBField(fieldDefs, [&](int32_t fieldNo, const TZIXFieldDef& fieldDef) {
    uint32_t handle = FieldHandle(recordBuffer, fieldNo, fieldDef);
    // Only blocks made during the edit are freed, through ReplaceFieldBlock, which also makes the
    // field NULL. Stored blocks belong to the posted record and stay.
    if (handle != ZIXNoBLOBHandle && Contains(handle) && !IsStored(handle))
      ReplaceFieldBlock(recordBuffer, fieldNo, fieldDef, ZIXNoBLOBHandle);
  });
}

void TZIXMemoryBLOBBlocks::FreeRecordBLOBs(uint8_t* recordBuffer, const TZIXFieldDefs& fieldDefs) {
  ForEachBLOBField(fieldDefs, [&](int32_t fieldNo, const TZIXFieldDef& fieldDef) {
    // Every handle is freed whether stored or not; an unknown one raises 10561. Only the NULL flag
    // is set, and the handle bytes are left as they were.
    uint32_t handle = FieldHandle(recordBuffer, fieldNo, fieldDef);
    if (handle == ZIXNoBLOBHandle) return;
    Free(handle);
    SetNullFlag(true, fieldNo, recordBuffer);
  });
}
