// Record pages of a database file and the record manager of a disk table.
//
// A disk table keeps its records in fixed-size slots on record pages (page
// type 10, stamped with the table's ID in the header's ObjectID). The page
// data starts with a slot bitmap of B = ceil(MaxRecordsOnPage / 8) bytes
// (bit i of the page is bit i mod 8 of byte i div 8, set while slot i holds
// a record), followed by MaxRecordsOnPage slots of DiskRecordSize bytes.
// Deleting a record clears only its bit. TZIXSmallRecordPage is a short-lived
// view of one such page; it never owns the page.
//
// TZIXDiskRecordManager places records on pages, finds, reads, updates and
// deletes them by record ID (page number, slot), walks them in physical
// order (pages ascending, slots ascending), counts them and converts record
// numbers. Records go to and from their stored form through the table's
// field manager, the one conversion every table uses. Which pages the
// table uses and how many records each holds is kept in a record page
// index (ZIXBTreePageIndex.h); a page is in it exactly while it holds a
// record. The manager's state that the table saves is read and written as
// bytes: the index root for the metadata file, the table state and record
// count for the most-updated file.
//
// The table state only moves forward: every added, updated or deleted
// record and every Empty advances it (wrapping through unsigned arithmetic
// and skipping -1, which stands for "unknown" to its readers), so that a
// cached page or bitmap never passes as current after the table was
// emptied and refilled.
//
// Every number read from a page is checked before use: a slot number from a
// record ID at or beyond MaxRecordsOnPage names a free slot. A page whose
// bitmap disagrees with the page index raises the engine's error. A record
// ID whose page is no longer one of the table's (freed, cut off the file,
// or reused by another table) names no record: fetches answer as for a
// gone record, updates and deletes answer False and change nothing.
//
// No lock of its own: the table data calls it under the database's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/storage/btree/ZIXBTreePageIndex.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/pages/ZIXPage.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXMemory.h"

class TZIXDiskPageManager;
class TStream;
struct TZIXFieldCopy;

// A record page's bitmap and slots do not agree with what the table says
// of the page: a damaged page.
constexpr int32_t ZIXRecordPageDamagedError = 20032;

// The engine's internal session, in which table structure is written.
constexpr int32_t ZIXInternalSessionID = -2;

// Bytes the record manager adds to the table's most-updated file: the table
// state and the low 32 bits of the record count.
constexpr int32_t ZIXRecordManagerMostUpdatedSize = 8;

// Records of recordSize bytes that fit one page of pageDataSize data bytes
// with one bitmap bit each; 0 when not even one fits.
int32_t RecordsOnPage(int32_t pageDataSize, int32_t recordSize);

// The table state after one more change: wraps, and never becomes -1.
int32_t NextTableState(int32_t tableState);

class TZIXSmallRecordPage : public TZIXPageController {
 public:
  // Bitmap and slots larger than the page's data area raise 20140.
  TZIXSmallRecordPage(TZIXPage* page, int32_t recordBufferSize, int32_t maxRecordsOnPage);

  // The lowest free slot from the first one the caller knows may be free.
  bool FindUnusedRecordSlot(int32_t& slotNo, int32_t firstFree = 0) const;
  int32_t GetRecordCount() const;
  // The lowest free slot takes the record (none: 20141).
  void AddRecord(const uint8_t* recordBuffer, TZIXPageItemID& recordID);
  // The lowest free slot, taken for the record the caller then writes
  // into it whole (none: 20141).
  // firstFree: no slot below it is free, as on a page filled slot after
  // slot, whose next slot is its record count.
  uint8_t* SlotToAdd(TZIXPageItemID& recordID, int32_t firstFree = 0);
  // A page added to be filled (AddPageToFill) made ready for SlotToAdd
  // slot after slot: the bitmap and the bytes past the last slot zeroed,
  // the slots left to the records written whole into them.
  void PrepareToFill();
  // The slots from slotNo on, which no record took, zeroed as on a new page.
  void ClearSlotsFrom(int32_t slotNo);
  // False when the slot holds no record.
  bool UpdateRecord(const uint8_t* recordBuffer, const TZIXPageItemID& recordID);
  // The slot of the record, the page marked changed, for the caller to
  // write the record's new stored form into; nil when the slot holds none.
  uint8_t* SlotToRewrite(const TZIXPageItemID& recordID);
  bool DeleteRecord(const TZIXPageItemID& recordID);
  bool GetRecordBuffer(const TZIXPageItemID& recordID, uint8_t* recordBuffer) const;
  // The lowest (20143) or highest (20144) used slot.
  void GetFirstRecordID(TZIXPageItemID& recordID) const;
  void GetLastRecordID(TZIXPageItemID& recordID) const;
  // The neighbouring used slot; False at the page's end.
  bool GetNextRecordID(TZIXPageItemID& recordID) const;
  bool GetPriorRecordID(TZIXPageItemID& recordID) const;
  // The slot of the recNoOnPage-th used slot from 0 (none: 20146).
  void GetRecordID(int32_t recNoOnPage, TZIXPageItemID& recordID) const;
  // The number of used slots below the record's.
  void GetRecNoOnPage(const TZIXPageItemID& recordID, int32_t& recNoOnPage) const;

  bool IsSlotUsed(int32_t slotNo) const;
  int32_t RecordDataOffset() const { return FRecordDataOffset; }
  // The first used slot from slotNo up; -1 when none.
  int32_t UsedSlotFrom(int32_t slotNo) const { return FindUsedSlot(slotNo, 1); }
  // The stored form of the record in a slot, read in place.
  const uint8_t* RecordImage(int32_t slotNo) const { return Slot(slotNo); }

 private:
  void SetSlotUsed(int32_t slotNo, bool used);
  uint8_t* Slot(int32_t slotNo) const;
  // The first used slot from slotNo on in the direction; -1 when none.
  int32_t FindUsedSlot(int32_t slotNo, int32_t step) const;

  int32_t FRecordBufferSize;
  int32_t FMaxRecordsOnPage;
  int32_t FRecordDataOffset;
};

class TZIXDiskRecordManager : public TZIXBaseRecordManager {
 public:
  // An empty record page index over the page manager, no root yet.
  TZIXDiskRecordManager(TZIXDiskPageManager* pageManager, TZIXBaseFieldManager* fieldManager,
                        TZIXTableData* tableData);
  ~TZIXDiskRecordManager() override;

  void Empty(int32_t sessionID) override;
  // A failure leaves the counters and the page index as they were and
  // raises its cause; the pages it changed are the caller's to cancel.
  bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer, TZIXPageItemID& recordID) override;
  // A record of a whole-table copy into this table, new and empty when the
  // copy began: onto the page the copy filled last while it has a free
  // slot, else onto a new page, as AddRecord would place it, without a
  // search of the page index. The index learns each page's records at
  // once (FlushCopiedPage, at a page change and at the copy's end): nothing
  // reads it meanwhile. toDisk is this table's MemoryToDiskCopy, worked
  // out once for the whole copy. The page stays taken from one record to
  // the next (a run's records fill it in turn) until PutCopiedPage or
  // FlushCopiedPage gives it back.
  void AddCopiedRecord(int32_t sessionID, const uint8_t* recordBuffer,
                       const TZIXBaseFieldManager::TLayoutCopy& toDisk, TZIXPageItemID& recordID);
  // The page a copy fills given back, as it must be before the session
  // commits or cancels; the copy goes on with it at its next record.
  void PutCopiedPage();
  void FlushCopiedPage(int32_t sessionID);
  bool UpdateRecord(int32_t sessionID, const uint8_t* recordBuffer, const TZIXPageItemID& recordID) override;
  bool DeleteRecord(int32_t sessionID, TZIXPageItemID& recordID) override;
  void GetRecordBuffer(int32_t sessionID, TZIXNavigationInfo& navigationInfo) override;
  // The rest of one record page: the page is fetched once and each record
  // converted from its slot in place. A run that would start on a page no
  // longer the table's ends the read, as a step to the next record does.
  bool GetRecordRun(int32_t sessionID, TZIXRecordRun& run) override;
  bool TestsStoredRecords() const override { return true; }
  // Each page is taken once for the records of it that are tested.
  void GetNextAcceptedRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo,
                             const TZIXStoredRecordTest& test) override;
  // The record's slot is looked at, the record not read.
  bool IsRecordGone(int32_t sessionID, const TZIXPageItemID& recordID) override;
  // Whether the stored record of recordID holds what a memory record
  // buffer does (TZIXBaseFieldManager::CompareRecordBuffers), compared on
  // its page without converting it; nullopt where GetRecordBuffer's
  // grmCurrent finds no record.
  // With keep, an equal record's page stays taken there for
  // UpdateHeldRecord.
  std::optional<bool> StoredRecordEquals(int32_t sessionID, const TZIXPageItemID& recordID,
                                         const uint8_t* memRecordBuffer, ZIXTakenPage* keep = nullptr);
  // UpdateRecord on the page StoredRecordEquals kept, when held is the
  // record's page; the caller answers for its image being the stored one.
  bool UpdateHeldRecord(int32_t sessionID, const uint8_t* recordBuffer, const TZIXPageItemID& recordID,
                        ZIXTakenPage& held);
  // DeleteRecord likewise.
  bool DeleteHeldRecord(int32_t sessionID, TZIXPageItemID& recordID, ZIXTakenPage& held);

  // A record and the image its fields go into.
  struct TFieldsFetch {
    TZIXPageItemID RecordID;
    uint8_t* Image;
  };
  // The given fields of each record straight from its stored image into
  // its image (see TZIXBaseFieldManager::TFieldsCopy), the records in the
  // order of their pages so that each page is taken once for its run;
  // false, at the first, when a record is gone.
  bool ReadFields(int32_t sessionID, const std::vector<TFieldsFetch>& fetches,
                  const std::vector<TZIXFieldCopy>& copies);
  // Tests each record where its page holds it, accepted[i] set for the
  // i-th (1 accepted, 0 refused), a page taken once for a run of its
  // records; false, at the first, when a record is gone.
  bool TestRecords(int32_t sessionID, const std::vector<TZIXPageItemID>& recordIDs, const TZIXStoredRecordTest& test,
                   std::vector<uint8_t>& accepted);
  int32_t CompareRecordID(const TZIXPageItemID& recordID1, const TZIXPageItemID& recordID2) override;
  // Half the record count, whatever the record.
  int64_t GetApproximateRecNo(int32_t sessionID, const TZIXPageItemID& recordID) override;

  // Sizes the manager for the table's records: a record too large for one
  // page raises 20174. Counters start at 0.
  void Init(int32_t recordBufferSize, int32_t diskRecordBufferSize, int32_t fieldCount);

  // The most-updated part: table state, then the record count's low 32
  // bits; offset advances by 8. A buffer too short raises 20164.
  void LoadMostUpdated(const uint8_t* buffer, int32_t bufferSize, int32_t& offset);
  void SaveMostUpdated(uint8_t* buffer, int32_t bufferSize, int32_t& offset) const;
  // The metadata part: the record page index's root, 4 bytes.
  void LoadMetadata(TStream& stream);
  void SaveMetadata(TStream& stream) const;

  void CreateRecordPageIndex();
  // Empty, then the page index's pages are freed too.
  void Delete(int32_t sessionID);
  // Record numbers count from 1 in physical order.
  void SetRecNo(int32_t sessionID, int64_t recNo, TZIXPageItemID& recordID);
  void GetRecNo(int32_t sessionID, const TZIXPageItemID& recordID, int64_t& recNo);
  // A new page index from every used page of the file stamped for the
  // table; the record count follows. The table state stays.
  void RebuildRecordPageIndex(int32_t sessionID);
  // The index's counts must add up to the record count (20292).
  void ValidateRecordPageIndex(int32_t sessionID);
  bool IsRecordPageValid(const TZIXPage& page) const;

  void GetFirstRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo);
  void GetLastRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo);
  void GetNextRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo);
  void GetPriorRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo);
  void GetCurrentRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo);

  int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  int32_t DiskRecordBufferSize() const { return FDiskRecordBufferSize; }
  int32_t TableID() const;
  TZIXBTreeRecordPageIndex& RecordPageIndex() const { return *FRecordPageIndex; }
  // The record page index's first or last page, or the page after or
  // before fromPageNo: a walk in page-number order, each page beyond the
  // one before (TZIXBTreePageIndex::CheckWalkStep) and inside the file. A
  // page past the file (an index read through metadata gone stale, a
  // damaged file) raises ZIXPageChainDamagedError, so that no walk takes
  // more steps than the file has pages. False at the end.
  bool EdgeRecordPage(int32_t sessionID, bool first, int32_t& pageNo);
  bool NeighbourRecordPage(int32_t sessionID, int32_t fromPageNo, bool next, int32_t& pageNo);

 private:
  // A page of the file: below its count (the header in memory answers for
  // those; only beyond it is the file asked, since another process may
  // have grown it) or reserved by this process for a commit to come; page
  // 0 is the file's header.
  bool LiesInFile(int32_t pageNo) const;
  // Hands each record's stored image with its number i (of count, the
  // record recordIDOf(i)), a page taken once for a run of its records;
  // false, at the first, when a record is gone.
  bool ForEachStoredImage(int32_t sessionID, size_t count, const std::function<TZIXPageItemID(size_t i)>& recordIDOf,
                          const std::function<void(size_t i, const uint8_t* image)>& take);
  TZIXSmallRecordPage View(TZIXPage* page) const;
  // The page when it lies in the file and is one of the table's record
  // pages (of pageType, unless ptAnyPage); else none.
  ZIXTakenPage TakeValidPage(int32_t sessionID, int32_t pageNo, uint16_t pageType);
  bool UpdateRecordOnPage(ZIXTakenPage& page, const uint8_t* recordBuffer, const TZIXPageItemID& recordID);
  bool DeleteRecordOnPage(int32_t sessionID, ZIXTakenPage& page, TZIXPageItemID& recordID);
  // The first or last record of the index's first or last page, if that
  // page is a valid record page of the table.
  void FetchEdgeRecord(int32_t sessionID, TZIXNavigationInfo& navigationInfo, bool first);
  // The slot is copied out and converted; the position becomes the record.
  void TakeRecord(const TZIXSmallRecordPage& page, TZIXNavigationInfo& navigationInfo,
                  const TZIXPageItemID& recordID, int32_t notFoundCode);
  // Every page of the index, lowest number first.
  std::vector<int32_t> IndexedPages(int32_t sessionID);
  void AdvanceTableState() { FTableState = NextTableState(FTableState); }

  std::unique_ptr<TZIXBTreeRecordPageIndex> FRecordPageIndex;
  TZIXDiskPageManager* LPageManager;
  TZIXBaseFieldManager* LFieldManager;
  int32_t FMaxRecordsOnPage = 0;
  // The page a copy fills (-1: none) and its records not yet in the index.
  int32_t FCopyPageNo = -1;
  int32_t FCopyPageRecords = 0;
  // That page while a run of the copy's records is stored: a page taken
  // once per run instead of once per record. Nothing writes a page in use,
  // so an early write of the copy's other pages leaves it in memory.
  ZIXTakenPage FCopyPage;
  std::vector<int64_t> FLastAutoIncValues;
  int32_t FDiskRecordBufferSize = 0;
  ZIXMemoryBlock FTempDiskRecordBuffer;
  TZIXTableData* LTableData;
};
