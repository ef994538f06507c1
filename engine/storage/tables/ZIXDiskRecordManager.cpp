/*
 * Keeps one table's fixed-size records in slotted pages and walks them in page and slot order.
 * TZIXSmallRecordPage is a view over a taken page: the page data starts with a bitmap of used-slot
 * bits, and the equal-sized slots follow it. TZIXDiskRecordManager turns memory record buffers
 * into their disk form through the field manager. It finds pages through a B-tree record page
 * index that counts the records on each page, and it keeps a record count and a table state that
 * adds, updates, deletes and Empty advance. Navigation fills TZIXNavigationInfo, moving slot by
 * slot within a page and to neighbouring pages through the index. The bulk copy path fills new
 * pages in slot order, and the index learns of each such page only when FlushCopiedPage runs, so
 * FlushCopiedPage must follow the last AddCopiedRecord.
 */
#include "engine/storage/tables/ZIXDiskRecordManager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "engine/storage/file/ZIXDiskHeader.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

// Bits per bitmap byte.
constexpr int32_t BitsPerByte = 8;

// The highest State a page written by the engine carries; above it the page
// was freed or could not be read.
constexpr int32_t HighestWrittenPageState = 0x7FFFFFFD;

// Rounds the bit count up to whole bytes: 13 records give (13 + 7) / 8 = 2 bytes.
int32_t BitmapSize(int32_t maxRecordsOnPage) { return (maxRecordsOnPage + BitsPerByte - 1) / BitsPerByte; }

}  // namespace

int32_t RecordsOnPage(int32_t pageDataSize, int32_t recordSize) {
  // One bitmap bit per record, and one byte held back, so that the bitmap
  // (rounded up to whole bytes) and the slots always fit.
  if (recordSize <= 0 || pageDataSize <= 1) return 0;
  // Slot count n must satisfy n(8 * recordSize + 1) <= 8(pageDataSize - 1), worked in 64 bits so
  // the product cannot overflow. For example, 4096 data bytes and 100-byte records give 32760 /
  // 801 = 40 slots, which need 5 bitmap bytes plus 4000 slot bytes, 4005 in all.
  return int32_t((int64_t(BitsPerByte) * (pageDataSize - 1)) / (int64_t(BitsPerByte) * recordSize + 1));
}

// The add is done unsigned, so INT32_MAX steps to INT32_MIN without signed overflow. The value -1
// is skipped, so -2 steps to 0.
int32_t NextTableState(int32_t tableState) {
  int32_t next = int32_t(uint32_t(tableState) + 1u);
  return next == -1 ? 0 : next;
}

// ---------------------------------------------------------------------------
// Record page

TZIXSmallRecordPage::TZIXSmallRecordPage(TZIXPage* page, int32_t recordBufferSize, int32_t maxRecordsOnPage)
    : FRecordBufferSize(recordBufferSize), FMaxRecordsOnPage(maxRecordsOnPage),
      FRecordDataOffset(BitmapSize(maxRecordsOnPage)) {
  LPage = page;
  // The bitmap bytes plus every slot must fit in the page data, summed in 64 bits. A negative slot
  // count or slot size is rejected as well, with error 20140.
  if (maxRecordsOnPage < 0 || recordBufferSize < 0 ||
      FRecordDataOffset + int64_t(maxRecordsOnPage) * recordBufferSize > GetPageDataSize())
    throw EZIXException(20140, "Invalid number of records on page");
}

// Out-of-range slot numbers read as unused, so update, delete and read calls given such a number
// just answer false. Bits go low bit first: slot 10 is bit 2 of byte 1.
bool TZIXSmallRecordPage::IsSlotUsed(int32_t slotNo) const {
  if (slotNo < 0 || slotNo >= FMaxRecordsOnPage) return false;
  return (GetPageData()[slotNo / BitsPerByte] >> (slotNo % BitsPerByte)) & 1;
}

// No range check is made here; callers pass only slots already found inside the page. Each change
// marks the page dirty so that it is written.
void TZIXSmallRecordPage::SetSlotUsed(int32_t slotNo, bool used) {
  uint8_t& byte = GetPageData()[slotNo / BitsPerByte];
  const uint8_t bit = uint8_t(1u << (slotNo % BitsPerByte));
  byte = used ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
  SetIsDirty(true);
}

// Returns the slot's address just past the bitmap, with the offset computed in 64 bits. No range
// check is made.
uint8_t* TZIXSmallRecordPage::Slot(int32_t slotNo) const {
  return GetPageData() + FRecordDataOffset + int64_t(slotNo) * FRecordBufferSize;
}

// Steps by step (+1 forward, -1 backward) until the slot number leaves [0, FMaxRecordsOnPage),
// returning -1 when no used slot is met on the way.
int32_t TZIXSmallRecordPage::FindUsedSlot(int32_t slotNo, int32_t step) const {
  for (; slotNo >= 0 && slotNo < FMaxRecordsOnPage; slotNo += step)
    if (IsSlotUsed(slotNo)) return slotNo;
  return -1;
}

// firstFree lets a caller skip slots it knows are taken; a negative hint starts the search at slot
// 0. The first unused slot at or after the hint wins.
bool TZIXSmallRecordPage::FindUnusedRecordSlot(int32_t& slotNo, int32_t firstFree) const {
  for (int32_t candidate = std::max(firstFree, 0); candidate < FMaxRecordsOnPage; ++candidate)
    if (!IsSlotUsed(candidate)) {
      slotNo = candidate;
      return true;
    }
  return false;
}

int32_t TZIXSmallRecordPage::GetRecordCount() const {
  // Eight bytes of the bitmap at a time, then a byte at a time (a delete
  // counts what is left on its page); the bits past the last slot of a
  // partial last byte are not slots and do not count.
  const uint8_t* bitmap = GetPageData();
  const int32_t wholeBytes = FMaxRecordsOnPage / BitsPerByte;
  int32_t count = 0;
  int32_t byteNo = 0;
  // memcpy avoids an unaligned 64-bit read. popcount counts every bit of the word, so the byte
  // order of the copy does not change the total.
  for (; byteNo + int32_t(sizeof(uint64_t)) <= wholeBytes; byteNo += int32_t(sizeof(uint64_t))) {
    uint64_t word = 0;
    std::memcpy(&word, bitmap + byteNo, sizeof(word));
    count += std::popcount(word);
  }
  for (; byteNo < wholeBytes; ++byteNo) count += std::popcount(bitmap[byteNo]);
  const int32_t restBits = FMaxRecordsOnPage % BitsPerByte;
  // For 13 slots, wholeBytes is 1 and restBits is 5, so only the low five bits of byte 1 (mask
  // 0x1F) are counted.
  if (restBits > 0) count += std::popcount(uint8_t(bitmap[wholeBytes] & ((1u << restBits) - 1u)));
  return count;
}

// Copies a whole disk record buffer into the first unused slot, searching from slot 0. The new
// slot's ID comes back in recordID.
void TZIXSmallRecordPage::AddRecord(const uint8_t* recordBuffer, TZIXPageItemID& recordID) {
  std::memcpy(SlotToAdd(recordID), recordBuffer, size_t(FRecordBufferSize));
}

// Zeroes the bitmap and the bytes after the last slot, but leaves the slot bytes as they are. The
// copy path writes each slot whole, and FlushCopiedPage clears the slots it never fills.
void TZIXSmallRecordPage::PrepareToFill() {
  uint8_t* data = GetPageData();
  std::memset(data, 0, size_t(FRecordDataOffset));
  const int64_t slotsEnd = FRecordDataOffset + int64_t(FMaxRecordsOnPage) * FRecordBufferSize;
  std::memset(data + slotsEnd, 0, size_t(GetPageDataSize() - slotsEnd));
  SetIsDirty(true);
}

// Zeroes the slot bytes from slotNo to the last slot and leaves the bitmap alone. A slot number
// outside the page changes nothing.
void TZIXSmallRecordPage::ClearSlotsFrom(int32_t slotNo) {
  if (slotNo < 0 || slotNo >= FMaxRecordsOnPage) return;
  std::memset(Slot(slotNo), 0, size_t(int64_t(FMaxRecordsOnPage - slotNo) * FRecordBufferSize));
  SetIsDirty(true);
}

// Claims the slot by setting its bit, which also dirties the page, and hands back the slot address
// for the caller to write into. Throws 20141 when no slot at or after firstFree is unused;
// recordID.PageNo is set even then.
uint8_t* TZIXSmallRecordPage::SlotToAdd(TZIXPageItemID& recordID, int32_t firstFree) {
  recordID.PageNo = GetPageNo();
  int32_t slotNo = 0;
  if (!FindUnusedRecordSlot(slotNo, firstFree)) throw EZIXException(20141, "Cannot add record to page. Page is full");
  SetSlotUsed(slotNo, true);
  recordID.PageItemNo = uint16_t(slotNo);
  return Slot(slotNo);
}

// An unused slot answers false, and the page is left untouched and not dirtied.
bool TZIXSmallRecordPage::UpdateRecord(const uint8_t* recordBuffer, const TZIXPageItemID& recordID) {
  if (!IsSlotUsed(recordID.PageItemNo)) return false;
  std::memcpy(Slot(recordID.PageItemNo), recordBuffer, size_t(FRecordBufferSize));
  SetIsDirty(true);
  return true;
}

// The page is marked dirty before the caller writes through the returned pointer. An unused slot
// gives nullptr.
uint8_t* TZIXSmallRecordPage::SlotToRewrite(const TZIXPageItemID& recordID) {
  if (!IsSlotUsed(recordID.PageItemNo)) return nullptr;
  SetIsDirty(true);
  return Slot(recordID.PageItemNo);
}

// Only the bitmap bit is cleared; the slot's bytes stay on the page until something overwrites
// them.
bool TZIXSmallRecordPage::DeleteRecord(const TZIXPageItemID& recordID) {
  if (!IsSlotUsed(recordID.PageItemNo)) return false;
  SetSlotUsed(recordID.PageItemNo, false);
  return true;
}

bool TZIXSmallRecordPage::GetRecordBuffer(const TZIXPageItemID& recordID, uint8_t* recordBuffer) const {
  if (!IsSlotUsed(recordID.PageItemNo)) return false;
  std::memcpy(recordBuffer, Slot(recordID.PageItemNo), size_t(FRecordBufferSize));
  return true;
}

// A page with no used slot throws 20143, with the page number and its record count in the message.
void TZIXSmallRecordPage::GetFirstRecordID(TZIXPageItemID& recordID) const {
  recordID.PageNo = GetPageNo();
  const int32_t slotNo = FindUsedSlot(0, 1);
  if (slotNo < 0)
    throw EZIXException(20143, "Record not found. PageNo=%d, PageRecordCount=%d", {GetPageNo(), GetRecordCount()});
  recordID.PageItemNo = uint16_t(slotNo);
}

void TZIXSmallRecordPage::GetLastRecordID(TZIXPageItemID& recordID) const {
  recordID.PageNo = GetPageNo();
  const int32_t slotNo = FindUsedSlot(FMaxRecordsOnPage - 1, -1);
  if (slotNo < 0) throw EZIXException(20144, "Record not found");
  recordID.PageItemNo = uint16_t(slotNo);
}

bool TZIXSmallRecordPage::GetNextRecordID(TZIXPageItemID& recordID) const {
  recordID.PageNo = GetPageNo();
  // The search starts just past the current slot. The int32 sum cannot wrap even for PageItemNo
  // 65535, which simply lies past the slots.
  const int32_t slotNo = FindUsedSlot(int32_t(recordID.PageItemNo) + 1, 1);
  if (slotNo < 0) return false;
  recordID.PageItemNo = uint16_t(slotNo);
  return true;
}

bool TZIXSmallRecordPage::GetPriorRecordID(TZIXPageItemID& recordID) const {
  recordID.PageNo = GetPageNo();
  // A slot number beyond the page's slots has every slot below it.
  const int32_t from = std::min<int32_t>(int32_t(recordID.PageItemNo), FMaxRecordsOnPage) - 1;
  // PageItemNo 0 gives from = -1, so FindUsedSlot stops at once and the answer is false.
  const int32_t slotNo = FindUsedSlot(from, -1);
  if (slotNo < 0) return false;
  recordID.PageItemNo = uint16_t(slotNo);
  return true;
}

// recNoOnPage is a 0-based rank among used slots. With slots 2, 5 and 9 used, rank 1 gives slot 5.
// A rank at or beyond the page's record count throws 20146.
void TZIXSmallRecordPage::GetRecordID(int32_t recNoOnPage, TZIXPageItemID& recordID) const {
  recordID.PageNo = GetPageNo();
  int32_t seen = 0;
  for (int32_t slotNo = 0; slotNo < FMaxRecordsOnPage; ++slotNo) {
    if (!IsSlotUsed(slotNo)) continue;
    if (seen++ == recNoOnPage) {
      recordID.PageItemNo = uint16_t(slotNo);
      return;
    }
  }
  throw EZIXException(20146, "Record not found");
}

// Counts the used slots before the record's slot, giving its 0-based rank. The slot itself need
// not be used, and numbers past the slots count the whole page.
void TZIXSmallRecordPage::GetRecNoOnPage(const TZIXPageItemID& recordID, int32_t& recNoOnPage) const {
  recNoOnPage = 0;
  const int32_t end = std::min<int32_t>(recordID.PageItemNo, FMaxRecordsOnPage);
  for (int32_t slotNo = 0; slotNo < end; ++slotNo) recNoOnPage += IsSlotUsed(slotNo);
}

// ---------------------------------------------------------------------------
// Record manager

TZIXDiskRecordManager::TZIXDiskRecordManager(TZIXDiskPageManager* pageManager, TZIXBaseFieldManager* fieldManager,
                                             TZIXTableData* tableData)
    : FRecordPageIndex(std::make_unique<TZIXBTreeRecordPageIndex>(pageManager)),
      LPageManager(pageManager),
      LFieldManager(fieldManager),
      LTableData(tableData) {}

TZIXDiskRecordManager::~TZIXDiskRecordManager() = default;

// Answers -1 when no table data was given; that value is what new pages are stamped with and what
// pages are checked against.
int32_t TZIXDiskRecordManager::TableID() const { return LTableData ? LTableData->GetTableID() : -1; }

// Must run before the manager stores or reads anything. It sets the slot count from the page
// manager's data size and the disk record size, and throws 20174 when not even one record fits. It
// then resets the count and the table state, and sets one zeroed auto-increment value per field.
void TZIXDiskRecordManager::Init(int32_t recordBufferSize, int32_t diskRecordBufferSize, int32_t fieldCount) {
  const int32_t maxRecordsOnPage = RecordsOnPage(LPageManager->PageDataSize(), diskRecordBufferSize);
  if (maxRecordsOnPage <= 0)
    throw EZIXException(20174,
                        "Cannot create table. Record is too large to fit in current database page. Please increase "
                        "page size of database file or decrease record size");
  FRecordBufferSize = recordBufferSize;
  FDiskRecordBufferSize = diskRecordBufferSize;
  // One disk record of staging room, shared by AddRecord, the update and read paths, and the copy
  // path. Its contents last only until the next of those calls.
  FTempDiskRecordBuffer = ZIXMemoryBlock(diskRecordBufferSize, true);
  FMaxRecordsOnPage = maxRecordsOnPage;
  FRecordPageIndex->SetMaxRecordsOnPage(maxRecordsOnPage);
  FRecordCount = 0;
  FTableState = 0;
  FLastAutoIncValues.assign(size_t(std::max(fieldCount, 0)), 0);
}

// A fresh view is built for each use. The constructor throws 20140 if the slot sizes do not fit
// the page.
TZIXSmallRecordPage TZIXDiskRecordManager::View(TZIXPage* page) const {
  return TZIXSmallRecordPage(page, FDiskRecordBufferSize, FMaxRecordsOnPage);
}

// --- Saved state ------------------------------------------------------------

void TZIXDiskRecordManager::LoadMostUpdated(const uint8_t* buffer, int32_t bufferSize, int32_t& offset) {
  // ZIXRecordManagerMostUpdatedSize bytes must lie at offset within the buffer. The table state is
  // at +0 and the record count, as an unsigned 32-bit value, is at +4; offset moves past both.
  if (offset < 0 || int64_t(offset) + ZIXRecordManagerMostUpdatedSize > bufferSize)
    throw EZIXException(20164, "Invalid table header data");
  FTableState = LoadValue<int32_t>(buffer + offset);
  FRecordCount = int64_t(LoadValue<uint32_t>(buffer + offset + 4));
  offset += ZIXRecordManagerMostUpdatedSize;
}

void TZIXDiskRecordManager::SaveMostUpdated(uint8_t* buffer, int32_t bufferSize, int32_t& offset) const {
  if (offset < 0 || int64_t(offset) + ZIXRecordManagerMostUpdatedSize > bufferSize)
    throw EZIXException(20164, "Invalid table header data");
  StoreValue(buffer + offset, FTableState);
  // Only the low 32 bits of the record count are stored, matching the unsigned read in
  // LoadMostUpdated.
  StoreValue(buffer + offset + 4, uint32_t(uint64_t(FRecordCount)));
  offset += ZIXRecordManagerMostUpdatedSize;
}

// The index reads its root from the stream and reports bad data as 20164; SaveMetadata writes it
// back the same way.
void TZIXDiskRecordManager::LoadMetadata(TStream& stream) { FRecordPageIndex->LoadRoot(stream, 20164); }

void TZIXDiskRecordManager::SaveMetadata(TStream& stream) const { FRecordPageIndex->SaveRoot(stream, 20164); }

// The index is created under the internal session, not a caller's session.
void TZIXDiskRecordManager::CreateRecordPageIndex() { FRecordPageIndex->CreateIndex(ZIXInternalSessionID); }

// --- Changes ----------------------------------------------------------------

bool TZIXDiskRecordManager::AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TZIXPageItemID& recordID) {
  // The index is asked first for a page with room. A page it names must pass IsRecordPageValid, or
  // ZIXRecordPageDamagedError is thrown before anything is written.
  int32_t pageNo = -1;
  ZIXTakenPage page;
  if (FRecordPageIndex->FindPageForNewRecord(sessionID, pageNo)) {
    page = TakePageOfType(*LPageManager, sessionID, pageNo, ptTableRecordPage);
    // The index names only the table's pages; one that is not is damage.
    if (!IsRecordPageValid(*page.Get()))
      throw EZIXException(ZIXRecordPageDamagedError, "Record page of another table. Page No: %d", {pageNo});
  } else {
    // With no page that has room, a new record page is added and stamped with the table ID as its
    // object ID, which IsRecordPageValid and RebuildRecordPageIndex check later.
    page = ZIXTakenPage(LPageManager->AddPage(sessionID, ptTableRecordPage));
    SetPageHeaderObjectID(page->PageHeader(), TableID());
  }
  TZIXSmallRecordPage view = View(page.Get());
  LFieldManager->MemRecordBufferToDiskRecordBuffer(recordBuffer, FTempDiskRecordBuffer.Data());
  TZIXPageItemID newID{};
  view.AddRecord(FTempDiskRecordBuffer.Data(), newID);
  // The index is told that this page holds one more record.
  FRecordPageIndex->AddRecord(sessionID, page->PageNo(), 1);
  page.Put();
  // Counted only once the page and the index both hold the record.
  recordID = newID;
  ++FRecordCount;
  AdvanceTableState();
  return true;
}

// Holds the bulk copy path. FCopyPageNo, FCopyPage and FCopyPageRecords track the one page being
// filled; the page may be put back between calls and taken again by its number. The index learns
// of the page only in FlushCopiedPage.
void TZIXDiskRecordManager::AddCopiedRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                            const TZIXBaseFieldManager::TLayoutCopy& toDisk,
                                            TZIXPageItemID& recordID) {
  // The copy's page was new and empty, and only the copy fills it, slot
  // after slot: it is full when it holds as many records as it has slots.
  if (FCopyPageNo != -1 && FCopyPageRecords >= FMaxRecordsOnPage) FlushCopiedPage(sessionID);
  // A copy page put back by PutCopiedPage is taken again here by its number.
  if (FCopyPageNo != -1 && !FCopyPage)
    FCopyPage = TakePageOfType(*LPageManager, sessionID, FCopyPageNo, ptTableRecordPage);
  if (!FCopyPage) {
    // Each slot is written whole as a record comes; FlushCopiedPage zeroes
    // those the copy leaves empty.
    FCopyPage = ZIXTakenPage(LPageManager->AddPageToFill(sessionID, ptTableRecordPage));
    SetPageHeaderObjectID(FCopyPage->PageHeader(), TableID());
    FCopyPageNo = FCopyPage->PageNo();
    View(FCopyPage.Get()).PrepareToFill();
  }
  TZIXSmallRecordPage view = View(FCopyPage.Get());
  TZIXPageItemID newID{};
  // FCopyPageRecords is passed as the search start because the slots fill in order: after 3
  // records, slots 0 to 2 are used and the search starts at slot 3.
  if (toDisk.DestinationSize() == FDiskRecordBufferSize) {
    // The stored form fills the slot: made where it is kept (the copy
    // writes every byte of it and fails in nothing).
    toDisk.Copy(recordBuffer, view.SlotToAdd(newID, FCopyPageRecords));
  } else {
    // A stored form of another size goes through the staging buffer, and AddRecord finds the slot
    // by searching from slot 0.
    toDisk.Copy(recordBuffer, FTempDiskRecordBuffer.Data());
    view.AddRecord(FTempDiskRecordBuffer.Data(), newID);
  }
  ++FCopyPageRecords;
  recordID = newID;
  ++FRecordCount;
  AdvanceTableState();
}

// Returns the page but keeps FCopyPageNo and the count, so the next AddCopiedRecord carries on
// filling the same page.
void TZIXDiskRecordManager::PutCopiedPage() {
  if (FCopyPage) FCopyPage.Put();
}

void TZIXDiskRecordManager::FlushCopiedPage(int32_t sessionID) {
  // The copy's page was not zero-filled: the slots it leaves empty hold
  // what its buffer held before.
  if (FCopyPageNo != -1 && FCopyPageRecords > 0 && FCopyPageRecords < FMaxRecordsOnPage) {
    if (!FCopyPage) FCopyPage = TakePageOfType(*LPageManager, sessionID, FCopyPageNo, ptTableRecordPage);
    View(FCopyPage.Get()).ClearSlotsFrom(FCopyPageRecords);
  }
  PutCopiedPage();
  // The copy's page was added for it (AddCopiedRecord): no entry names it.
  if (FCopyPageRecords > 0) FRecordPageIndex->AddNewRecordPage(sessionID, FCopyPageNo, FCopyPageRecords);
  // Resetting both fields makes the next AddCopiedRecord start a new page.
  FCopyPageRecords = 0;
  FCopyPageNo = -1;
}

// A page outside the file or not the table's comes back empty from TakeValidPage, and the update
// then answers false.
bool TZIXDiskRecordManager::UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                         const TZIXPageItemID& recordID) {
  ZIXTakenPage page = TakeValidPage(sessionID, recordID.PageNo, ptTableRecordPage);
  return UpdateRecordOnPage(page, recordBuffer, recordID);
}

bool TZIXDiskRecordManager::UpdateHeldRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                             const TZIXPageItemID& recordID, ZIXTakenPage& held) {
  // A held page is reused only when it is the record's page; otherwise the page is taken anew,
  // exactly as UpdateRecord would take it.
  if (!held || held->PageNo() != recordID.PageNo) return UpdateRecord(sessionID, recordBuffer, recordID);
  // Taken as any type for the comparison: checked as UpdateRecord's take
  // checks it.
  CheckTakenPageType(*LPageManager, *held.Get(), ptTableRecordPage);
  return UpdateRecordOnPage(held, recordBuffer, recordID);
}

// Turns the memory record into its disk form and writes it to the slot. The page is put back
// whenever it was taken, and the table state advances only when a used slot was rewritten.
bool TZIXDiskRecordManager::UpdateRecordOnPage(ZIXTakenPage& page, const uint8_t* recordBuffer,
                                               const TZIXPageItemID& recordID) {
  // A record ID kept from before its page was freed and reused elsewhere
  // names no record of this table.
  if (!page) return false;
  TZIXSmallRecordPage view = View(page.Get());
  bool updated = false;
  if (LFieldManager->StoredRecordSize() == FDiskRecordBufferSize) {
    // The stored form fills the slot: made where it is kept, without a
    // copy between (nothing in the making fails).
    uint8_t* slot = view.SlotToRewrite(recordID);
    if (slot != nullptr) LFieldManager->MemRecordBufferToDiskRecordBuffer(recordBuffer, slot);
    updated = slot != nullptr;
  } else {
    LFieldManager->MemRecordBufferToDiskRecordBuffer(recordBuffer, FTempDiskRecordBuffer.Data());
    updated = view.UpdateRecord(FTempDiskRecordBuffer.Data(), recordID);
  }
  // The page is put back whether or not the slot was used.
  page.Put();
  if (updated) AdvanceTableState();
  return updated;
}

// Takes the page as UpdateRecord does; an empty result makes the delete answer false.
bool TZIXDiskRecordManager::DeleteRecord(int32_t sessionID, TZIXPageItemID& recordID) {
  ZIXTakenPage page = TakeValidPage(sessionID, recordID.PageNo, ptTableRecordPage);
  return DeleteRecordOnPage(sessionID, page, recordID);
}

bool TZIXDiskRecordManager::DeleteHeldRecord(int32_t sessionID, TZIXPageItemID& recordID, ZIXTakenPage& held) {
  // Reuses the caller's held page only when its number matches the record's page.
  if (!held || held->PageNo() != recordID.PageNo) return DeleteRecord(sessionID, recordID);
  CheckTakenPageType(*LPageManager, *held.Get(), ptTableRecordPage);
  return DeleteRecordOnPage(sessionID, held, recordID);
}

// Clears the slot's bit, counts what is left on the page and puts the page back. A page left with
// no records is removed through the page manager, and the index is then given the page's new
// count.
bool TZIXDiskRecordManager::DeleteRecordOnPage(int32_t sessionID, ZIXTakenPage& page, TZIXPageItemID& recordID) {
  if (!page) return false;
  TZIXSmallRecordPage view = View(page.Get());
  if (!view.DeleteRecord(recordID)) return false;
  const int32_t newItemCount = view.GetRecordCount();
  page.Put();
  if (newItemCount == 0) LPageManager->RemovePage(sessionID, recordID.PageNo);
  FRecordPageIndex->DeleteRecord(sessionID, recordID.PageNo, newItemCount);
  --FRecordCount;
  AdvanceTableState();
  return true;
}

// Collects every page the index names, in index order, so that the walk is complete before Empty
// removes any of them.
std::vector<int32_t> TZIXDiskRecordManager::IndexedPages(int32_t sessionID) {
  std::vector<int32_t> pages;
  int32_t pageNo = -1;
  if (!EdgeRecordPage(sessionID, true, pageNo)) return pages;
  do pages.push_back(pageNo);
  while (NeighbourRecordPage(sessionID, pageNo, true, pageNo));
  return pages;
}

// Removes each indexed page, empties the index and zeroes the count; the table state still
// advances.
void TZIXDiskRecordManager::Empty(int32_t sessionID) {
  for (int32_t pageNo : IndexedPages(sessionID)) LPageManager->RemovePage(sessionID, pageNo);
  FRecordPageIndex->EmptyIndex(sessionID);
  FRecordCount = 0;
  AdvanceTableState();
}

// Empties the table, then drops the index itself.
void TZIXDiskRecordManager::Delete(int32_t sessionID) {
  Empty(sessionID);
  FRecordPageIndex->DropIndex(sessionID);
}

// --- Fetching ---------------------------------------------------------------

bool TZIXDiskRecordManager::IsRecordPageValid(const TZIXPage& page) const {
  // When the free space manager suppresses header errors, every page passes this check.
  if (LPageManager->FreeSpaceManager() && LPageManager->FreeSpaceManager()->SuppressDBHeaderErrors()) return true;
  // Files of older versions carry no page stamps.
  if (LPageManager->DBHeader().Version < ZIXRepairVersion) return true;
  // A page counts as the table's only when its state is at or below HighestWrittenPageState, its
  // type is a table record page, and its object ID equals TableID().
  const uint8_t* header = page.PageHeader();
  return GetPageHeaderState(header) <= HighestWrittenPageState && GetPageHeaderType(header) == ptTableRecordPage &&
         GetPageHeaderObjectID(header) == TableID();
}

// Page 0 and negative numbers never count. A page lies in the file when it is below the header's
// total page count, is reserved in the free space map, or is below the page manager's current page
// count.
bool TZIXDiskRecordManager::LiesInFile(int32_t pageNo) const {
  if (pageNo <= 0) return false;
  return pageNo < LPageManager->DBHeader().TotalPageCount || LPageManager->FreeSpaceManager()->IsPageReserved(pageNo) ||
         pageNo < LPageManager->GetPageCount();
}

bool TZIXDiskRecordManager::EdgeRecordPage(int32_t sessionID, bool first, int32_t& pageNo) {
  const bool found = first ? FRecordPageIndex->GetFirstRecordPage(sessionID, pageNo)
                           : FRecordPageIndex->GetLastRecordPage(sessionID, pageNo);
  // A page number the index gives that lies outside the file is passed to RaiseDamagedPageChain.
  if (found && !LiesInFile(pageNo)) RaiseDamagedPageChain(pageNo);
  return found;
}

bool TZIXDiskRecordManager::NeighbourRecordPage(int32_t sessionID, int32_t fromPageNo, bool next, int32_t& pageNo) {
  // The page stepped from may have lost its last record since it was read:
  // it still reads as the table's until the commit frees it, but it has left
  // the index, and the walk goes on at the nearest page the table still has.
  const bool found = FRecordPageIndex->GetRecordPageBeyond(sessionID, fromPageNo, next, pageNo);
  if (found && !LiesInFile(pageNo)) RaiseDamagedPageChain(pageNo);
  return found;
}

// Answers an empty taken page, rather than throwing, for a page outside the file or one that fails
// IsRecordPageValid. ptAnyPage takes the page without a type check, and any other type goes
// through TakePageOfType.
ZIXTakenPage TZIXDiskRecordManager::TakeValidPage(int32_t sessionID, int32_t pageNo, uint16_t pageType) {
  // A page past the end of the file was freed and cut off.
  if (!LiesInFile(pageNo)) return ZIXTakenPage();
  ZIXTakenPage page = pageType == ptAnyPage ? ZIXTakenPage(LPageManager->GetPage(sessionID, pageNo, ptAnyPage, true))
                                            : TakePageOfType(*LPageManager, sessionID, pageNo, pageType);
  if (!IsRecordPageValid(*page.Get())) return ZIXTakenPage();
  return page;
}

// Throws notFoundCode when the slot is unused. A null RecordBuffer skips the conversion, but the
// ID, the position flags and grrOK are still set.
void TZIXDiskRecordManager::TakeRecord(const TZIXSmallRecordPage& page, TZIXNavigationInfo& navigationInfo,
                                       const TZIXPageItemID& recordID, int32_t notFoundCode) {
  if (!page.GetRecordBuffer(recordID, FTempDiskRecordBuffer.Data()))
    throw EZIXException(notFoundCode, "Record not found");
  if (navigationInfo.RecordBuffer)
    LFieldManager->DiskRecordBufferToMemRecordBuffer(FTempDiskRecordBuffer.Data(), navigationInfo.RecordBuffer);
  navigationInfo.RecordID = recordID;
  navigationInfo.FirstPosition = false;
  navigationInfo.LastPosition = false;
  navigationInfo.GetRecordResult = grrOK;
}

// With no records every request answers grrEOF. Otherwise FirstPosition is checked before
// LastPosition, and only then the mode.
void TZIXDiskRecordManager::GetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo) {
  if (FRecordCount == 0) {
    navigationInfo.GetRecordResult = grrEOF;
    return;
  }
  if (navigationInfo.FirstPosition) {
    GetFirstRecord(sessionID, navigationInfo);
  } else if (navigationInfo.LastPosition) {
    GetLastRecord(sessionID, navigationInfo);
  } else if (navigationInfo.GetRecordMode == grmNext) {
    GetNextRecord(sessionID, navigationInfo);
  } else if (navigationInfo.GetRecordMode == grmPrior) {
    GetPriorRecord(sessionID, navigationInfo);
  } else {
    GetCurrentRecord(sessionID, navigationInfo);
  }
}

// grrError is set first, so each early return (no edge page, or a page that is not the table's)
// leaves an error. A missing record is 20145 at the first edge and 20148 at the last.
void TZIXDiskRecordManager::FetchEdgeRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo, bool first) {
  navigationInfo.GetRecordResult = grrError;
  int32_t pageNo = -1;
  if (!EdgeRecordPage(sessionID, first, pageNo)) return;
  ZIXTakenPage page = TakeValidPage(sessionID, pageNo, ptAnyPage);
  if (!page) return;
  TZIXSmallRecordPage view = View(page.Get());
  TZIXPageItemID recordID{};
  if (first)
    view.GetFirstRecordID(recordID);
  else
    view.GetLastRecordID(recordID);
  TakeRecord(view, navigationInfo, recordID, first ? 20145 : 20148);
  page.Put();
}

// From before the first record, Prior is grrBOF, Current is grrError and Next reads the first
// record. Other modes leave the result as it was.
void TZIXDiskRecordManager::GetFirstRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo) {
  switch (navigationInfo.GetRecordMode) {
    case grmCurrent: navigationInfo.GetRecordResult = grrError; return;
    case grmPrior: navigationInfo.GetRecordResult = grrBOF; return;
    case grmNext: FetchEdgeRecord(sessionID, navigationInfo, true); return;
  }
}

// From after the last record, Next is grrEOF, Current is grrError and Prior reads the last record.
void TZIXDiskRecordManager::GetLastRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo) {
  switch (navigationInfo.GetRecordMode) {
    case grmCurrent: navigationInfo.GetRecordResult = grrError; return;
    case grmNext: navigationInfo.GetRecordResult = grrEOF; return;
    case grmPrior: FetchEdgeRecord(sessionID, navigationInfo, false); return;
  }
}

void TZIXDiskRecordManager::GetNextRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo) {
  // Each early return leaves grrEOF, including the case where the current page is no longer the
  // table's.
  navigationInfo.GetRecordResult = grrEOF;
  TZIXPageItemID recordID = navigationInfo.RecordID;
  ZIXTakenPage page = TakeValidPage(sessionID, recordID.PageNo, ptAnyPage);
  if (!page) return;
  TZIXSmallRecordPage view = View(page.Get());
  if (view.GetNextRecordID(recordID)) {
    TakeRecord(view, navigationInfo, recordID, 20145);
    return;
  }
  // The page number is read before the page is put back.
  const int32_t currentPageNo = page->PageNo();
  page.Put();
  int32_t nextPageNo = -1;
  if (!NeighbourRecordPage(sessionID, currentPageNo, true, nextPageNo)) return;
  // The next page is taken with a type check, so a wrong page throws instead of answering empty,
  // and an empty page throws 20143 from GetFirstRecordID.
  ZIXTakenPage next = TakePageOfType(*LPageManager, sessionID, nextPageNo, ptTableRecordPage);
  TZIXSmallRecordPage nextView = View(next.Get());
  nextView.GetFirstRecordID(recordID);
  TakeRecord(nextView, navigationInfo, recordID, 20146);
}

// Scans forward from the current position, or from the first page, and tests each stored image in
// place. When TakesAndGoesOn answers true the scan goes on past that record. The first record that
// passes is converted into RecordBuffer and becomes the position.
void TZIXDiskRecordManager::GetNextAcceptedRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                                                  const TZIXStoredRecordTest& test) {
  navigationInfo.GetRecordResult = grrEOF;
  if (FRecordCount == 0) return;
  ZIXTakenPage page;
  int32_t slotNo = -1;
  if (navigationInfo.FirstPosition) {
    // As the read of the first record: no valid first page is an error.
    navigationInfo.GetRecordResult = grrError;
    int32_t pageNo = -1;
    if (!EdgeRecordPage(sessionID, true, pageNo)) return;
    page = TakeValidPage(sessionID, pageNo, ptAnyPage);
    if (!page) return;
    navigationInfo.GetRecordResult = grrEOF;
  } else {
    page = TakeValidPage(sessionID, navigationInfo.RecordID.PageNo, ptAnyPage);
    if (!page) return;
    slotNo = int32_t(navigationInfo.RecordID.PageItemNo);
  }
  for (;;) {
    TZIXSmallRecordPage view = View(page.Get());
    // slotNo -1 marks a page entered from its start, where a page with no used slot is damage. The
    // current page simply running out moves the scan to the next page.
    const bool firstOfPage = slotNo < 0;
    slotNo = view.UsedSlotFrom(slotNo + 1);
    if (slotNo < 0 && firstOfPage)
      throw EZIXException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                          {view.GetPageNo(), view.GetRecordCount()});
    for (; slotNo >= 0; slotNo = view.UsedSlotFrom(slotNo + 1)) {
      if (!test.Accepts(view.RecordImage(slotNo))) continue;
      const TZIXPageItemID recordID{view.GetPageNo(), uint16_t(slotNo)};
      if (test.TakesAndGoesOn(recordID)) continue;
      if (navigationInfo.RecordBuffer != nullptr)
        LFieldManager->DiskRecordBufferToMemRecordBuffer(view.RecordImage(slotNo), navigationInfo.RecordBuffer);
      navigationInfo.RecordID = recordID;
      navigationInfo.FirstPosition = false;
      navigationInfo.LastPosition = false;
      navigationInfo.GetRecordResult = grrOK;
      return;
    }
    const int32_t currentPageNo = page->PageNo();
    page.Put();
    int32_t nextPageNo = -1;
    // With no next page the result stays grrEOF.
    if (!NeighbourRecordPage(sessionID, currentPageNo, true, nextPageNo)) return;
    page = TakePageOfType(*LPageManager, sessionID, nextPageNo, ptTableRecordPage);
    slotNo = -1;
  }
}

// Appends every remaining record of one page to run.Rows, one row of run.RowSize bytes each, with
// the record ID written at run.IDOffset. run.Next keeps the last ID so that the next call resumes
// after it. Answers false at the end of the table.
bool TZIXDiskRecordManager::GetRecordRun(int32_t sessionID, TZIXRecordRun& run) {
  if (FRecordCount == 0) return false;
  int32_t pageNo = -1;
  int32_t fromSlot = 0;
  if (run.AtStart) {
    if (!EdgeRecordPage(sessionID, true, pageNo)) return false;
  } else {
    pageNo = run.Next.PageNo;
    fromSlot = int32_t(run.Next.PageItemNo) + 1;
  }
  ZIXTakenPage page = TakeValidPage(sessionID, pageNo, ptAnyPage);
  // The first page not the table's is damage, as a read of the first
  // record finds it; the page of the last record read gone since, the end.
  if (!page && run.AtStart)
    throw EZIXException(ZIXRecordPageDamagedError, "Record page of another table. Page No: %d", {pageNo});
  if (!page) return false;
  TZIXSmallRecordPage view = View(page.Get());
  int32_t slotNo = view.UsedSlotFrom(fromSlot);
  if (slotNo < 0 && run.AtStart) throw EZIXException(20143, "Record not found. PageNo=%d, PageRecordCount=0", {pageNo});
  if (slotNo < 0) {
    // The page is done: the run is the next page's, which holds a record
    // while the index names it.
    const int32_t currentPageNo = page->PageNo();
    page.Put();
    if (!NeighbourRecordPage(sessionID, currentPageNo, true, pageNo)) return false;
    page = TakePageOfType(*LPageManager, sessionID, pageNo, ptTableRecordPage);
    view = View(page.Get());
    slotNo = view.UsedSlotFrom(0);
    if (slotNo < 0) throw EZIXException(20143, "Record not found. PageNo=%d, PageRecordCount=0", {pageNo});
  }
  // The ID template carries the page number; PageItemNo is set per row.
  TZIXPageItemID recordID{page->PageNo(), 0};
  const TZIXBaseFieldManager::TLayoutCopy& toMemory = LFieldManager->DiskToMemoryLayout();
  // Room for every slot left on the page at once, given back after. The
  // room is not zeroed: each row is written whole, the memory record by
  // the copy and the rest of the row (up to and past the ID) zeroed here.
  const size_t recordBytes = std::min(size_t(toMemory.DestinationSize()), run.RowSize);
  size_t end = run.Rows.size();
  // Grows Rows for every slot from slotNo to the end after the rows already held: 40 slots
  // starting at slot 10 add 30 rows. The resize after the loop trims Rows back to the rows
  // written.
  run.Rows.resize(end + size_t(FMaxRecordsOnPage - slotNo) * run.RowSize);
  for (; slotNo >= 0; slotNo = view.UsedSlotFrom(slotNo + 1), end += run.RowSize) {
    uint8_t* row = run.Rows.data() + end;
    toMemory.Copy(view.RecordImage(slotNo), row);
    std::memset(row + recordBytes, 0, run.RowSize - recordBytes);
    recordID.PageItemNo = uint16_t(slotNo);
    // The ID's bytes are copied raw into the row at IDOffset.
    std::memcpy(row + run.IDOffset, &recordID, sizeof recordID);
  }
  run.Rows.resize(end);
  page.Put();
  run.AtStart = false;
  run.Next = recordID;
  return true;
}

void TZIXDiskRecordManager::GetPriorRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo) {
  // grrError stays when the current page is gone; grrBOF is set once the page is found, and that
  // is the answer if no earlier page exists.
  navigationInfo.GetRecordResult = grrError;
  TZIXPageItemID recordID = navigationInfo.RecordID;
  {
    ZIXTakenPage page = TakeValidPage(sessionID, recordID.PageNo, ptAnyPage);
    if (page) {
      navigationInfo.GetRecordResult = grrBOF;
      TZIXSmallRecordPage view = View(page.Get());
      if (view.GetPriorRecordID(recordID)) {
        TakeRecord(view, navigationInfo, recordID, 20147);
        return;
      }
    }
  }
  if (navigationInfo.GetRecordResult == grrError) {
    // The current page is gone: the walk resumes at the table's last record.
    GetLastRecord(sessionID, navigationInfo);
    return;
  }
  int32_t priorPageNo = -1;
  if (!NeighbourRecordPage(sessionID, recordID.PageNo, false, priorPageNo)) return;
  // The prior page is taken with a type check, and its last record is read under code 20148.
  ZIXTakenPage prior = TakePageOfType(*LPageManager, sessionID, priorPageNo, ptTableRecordPage);
  TZIXSmallRecordPage priorView = View(prior.Get());
  priorView.GetLastRecordID(recordID);
  TakeRecord(priorView, navigationInfo, recordID, 20148);
}

// Answers grrError when the page is not the table's or the slot no longer holds a record.
void TZIXDiskRecordManager::GetCurrentRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo) {
  navigationInfo.GetRecordResult = grrError;
  ZIXTakenPage page = TakeValidPage(sessionID, navigationInfo.RecordID.PageNo, ptAnyPage);
  if (!page) return;
  TZIXSmallRecordPage view = View(page.Get());
  if (!view.IsSlotUsed(navigationInfo.RecordID.PageItemNo)) return;
  TakeRecord(view, navigationInfo, navigationInfo.RecordID, 20145);
}

bool TZIXDiskRecordManager::ReadFields(int32_t sessionID, const std::vector<TFieldsFetch>& fetches,
                                       const std::vector<TZIXFieldCopy>& copies) {
  // The field copy plan is built once and used for every fetch.
  const TZIXBaseFieldManager::TFieldsCopy fieldsCopy = LFieldManager->FieldsCopy(true, copies);
  return ForEachStoredImage(
      sessionID, fetches.size(), [&](size_t i) { return fetches[i].RecordID; },
      // The fields straight from the record's slot in the page.
      [&](size_t i, const uint8_t* image) { fieldsCopy.Copy(image, fetches[i].Image); });
}

// Visits the IDs in the given order and keeps one page taken while consecutive IDs share it. It
// answers false at the first ID whose page is not valid or whose slot is unused, after the earlier
// take calls have run.
bool TZIXDiskRecordManager::ForEachStoredImage(int32_t sessionID, size_t count,
                                               const std::function<TZIXPageItemID(size_t i)>& recordIDOf,
                                               const std::function<void(size_t i, const uint8_t* image)>& take) {
  ZIXTakenPage page;
  std::optional<TZIXSmallRecordPage> view;
  for (size_t i = 0; i < count; ++i) {
    const TZIXPageItemID recordID = recordIDOf(i);
    if (!page || page->PageNo() != recordID.PageNo) {
      // The view refers to the page, so it is dropped before the page is put back.
      view.reset();
      page.Put();
      page = TakeValidPage(sessionID, recordID.PageNo, ptAnyPage);
      if (!page) return false;
      view.emplace(View(page.Get()));
    }
    if (!view->IsSlotUsed(recordID.PageItemNo)) return false;
    take(i, view->RecordImage(recordID.PageItemNo));
  }
  return true;
}

bool TZIXDiskRecordManager::TestRecords(int32_t sessionID, const std::vector<TZIXPageItemID>& recordIDs,
                                        const TZIXStoredRecordTest& test, std::vector<uint8_t>& accepted) {
  // Every entry starts at 0, so entries after a failing ID stay 0 when the walk answers false.
  accepted.assign(recordIDs.size(), 0);
  return ForEachStoredImage(
      sessionID, recordIDs.size(), [&](size_t i) { return recordIDs[i]; },
      [&](size_t i, const uint8_t* image) { accepted[i] = test.Accepts(image) ? 1 : 0; });
}

bool TZIXDiskRecordManager::IsRecordGone(int32_t sessionID, const TZIXPageItemID& recordID) {
  // What GetRecordBuffer answers for grmCurrent: without records grrEOF,
  // else grrError for a page or slot that no longer holds the record.
  if (FRecordCount == 0) return false;
  ZIXTakenPage page = TakeValidPage(sessionID, recordID.PageNo, ptAnyPage);
  // An empty taken page means the page is outside the file or no longer the table's.
  return !page || !View(page.Get()).IsSlotUsed(recordID.PageItemNo);
}

// Answers nullopt when the table is empty, the page is not the table's or the slot is unused. Only
// on an equal record does keep receive the still-taken page, which UpdateHeldRecord and
// DeleteHeldRecord can reuse.
std::optional<bool> TZIXDiskRecordManager::StoredRecordEquals(int32_t sessionID, const TZIXPageItemID& recordID,
                                                              const uint8_t* memRecordBuffer, ZIXTakenPage* keep) {
  if (FRecordCount == 0) return std::nullopt;
  ZIXTakenPage page = TakeValidPage(sessionID, recordID.PageNo, ptAnyPage);
  if (!page) return std::nullopt;
  TZIXSmallRecordPage view = View(page.Get());
  if (!view.IsSlotUsed(recordID.PageItemNo)) return std::nullopt;
  // Compared where it lies: the page stays taken meanwhile.
  const bool equal = LFieldManager->DiskRecordEqualsMemRecord(view.RecordImage(recordID.PageItemNo), memRecordBuffer);
  if (equal && keep != nullptr) *keep = std::move(page);
  return equal;
}

// Orders by page number, then by slot, answering -1, 0 or 1.
int32_t TZIXDiskRecordManager::CompareRecordID(const TZIXPageItemID& recordID1, const TZIXPageItemID& recordID2) {
  if (recordID1.PageNo != recordID2.PageNo) return recordID1.PageNo > recordID2.PageNo ? 1 : -1;
  if (recordID1.PageItemNo != recordID2.PageItemNo) return recordID1.PageItemNo > recordID2.PageItemNo ? 1 : -1;
  return 0;
}

// Both arguments are ignored; the answer is always half the record count.
int64_t TZIXDiskRecordManager::GetApproximateRecNo(int32_t, const TZIXPageItemID&) { return FRecordCount / 2; }

// --- Record numbers ---------------------------------------------------------

void TZIXDiskRecordManager::SetRecNo(int32_t sessionID, int64_t recNo, TZIXPageItemID& recordID) {
  // recNo is 1-based and the index is given recNo - 1. For example, recNo 1 asks for position 0
  // and gets back a page and a 0-based rank on it.
  int32_t pageNo = -1;
  int32_t recNoOnPage = 0;
  FRecordPageIndex->GetRecordByRecNo(sessionID, recNo - 1, pageNo, recNoOnPage);
  ZIXTakenPage page = TakePageOfType(*LPageManager, sessionID, pageNo, ptTableRecordPage);
  View(page.Get()).GetRecordID(recNoOnPage, recordID);
  page.Put();
}

// Finds the record's 0-based rank on its page, lets the index turn it into a 0-based table
// position, then adds one to make it 1-based.
void TZIXDiskRecordManager::GetRecNo(int32_t sessionID, const TZIXPageItemID& recordID, int64_t& recNo) {
  int32_t recNoOnPage = 0;
  ZIXTakenPage page = TakePageOfType(*LPageManager, sessionID, recordID.PageNo, ptTableRecordPage);
  View(page.Get()).GetRecNoOnPage(recordID, recNoOnPage);
  page.Put();
  FRecordPageIndex->GetRecNoByRecord(sessionID, recordID.PageNo, recNoOnPage, recNo);
  ++recNo;
}

// --- Repair -----------------------------------------------------------------

void TZIXDiskRecordManager::RebuildRecordPageIndex(int32_t sessionID) {
  // The old index may be damaged: its pages are not trusted to be freed.
  FRecordPageIndex = std::make_unique<TZIXBTreeRecordPageIndex>(LPageManager);
  // The fresh index needs the slot count, as Init sets it, before it is created.
  FRecordPageIndex->SetMaxRecordsOnPage(FMaxRecordsOnPage);
  FRecordPageIndex->CreateIndex(sessionID);
  FRecordCount = 0;
  TZIXDatabaseFreeSpaceManager& map = *LPageManager->FreeSpaceManager();
  const int32_t pageCount = LPageManager->GetPageCount();
  // Page 0 is never scanned. Pages that are PFS or EAM pages, or that are neither marked used nor
  // reserved, are skipped.
  for (int32_t pageNo = 1; pageNo < pageCount; ++pageNo) {
    try {
      // Pages not yet committed are in use too.
      if (map.IsPagePfsOrEam(pageNo) || !(map.GetPageUsageFromPFS(pageNo) || map.IsPageReserved(pageNo))) continue;
      ZIXTakenPage page = TakePageOfType(*LPageManager, sessionID, pageNo, ptTableRecordPage);
      // The object ID and the full validity check must both match this table.
      if (GetPageHeaderObjectID(page->PageHeader()) != TableID() || !IsRecordPageValid(*page.Get())) continue;
      const int32_t count = View(page.Get()).GetRecordCount();
      page.Put();
      // A page with no used slot is left out of the index and adds nothing to the count.
      if (count == 0) continue;
      FRecordPageIndex->AddRecord(sessionID, pageNo, count);
      FRecordCount += count;
    } catch (const EZIXException&) {
      // A page that cannot be read or entered is left out of the table.
    }
  }
}

void TZIXDiskRecordManager::ValidateRecordPageIndex(int32_t sessionID) {
  // The count is checked as its low 32 bits, the same part SaveMostUpdated stores.
  FRecordPageIndex->Validate(sessionID, int64_t(uint32_t(uint64_t(FRecordCount))));
}
