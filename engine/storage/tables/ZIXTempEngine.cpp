/*
 * Keeps the storage of temporary tables in memory up to a share of the free memory measured at
 * construction, and in a temporary file beyond it, unless temporary files are disabled.
 * TZIXTemporaryPageManager hands out memory pages until its page budget is used, then numbers
 * further pages in a file, tracking live pages in a bit map. TZIXTemporaryRecordManager appends
 * fixed-size records to one growing memory array until its budget, then collects further records a
 * page at a time and writes them to a file; it refuses updates and deletes. TZIXTemporaryBLOBFile
 * appends each BLOB to one stream as a descriptor followed by its compressed bytes, and the record
 * keeps the entry's offset.
 */
#include "engine/storage/tables/ZIXTempEngine.h"

#include <algorithm>
#include <cstring>

#include "engine/values/ZIXArrayGrowth.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

// Bits the page map grows by at least, so that adding pages one at a time
// reallocates it only now and then.
constexpr int32_t PageMapGrowth = 4096;

// Negative values become 0 and values past INT32_MAX become INT32_MAX.
int32_t ClampToInt32(int64_t value) { return int32_t(std::clamp<int64_t>(value, 0, INT32_MAX)); }

}  // namespace

int64_t TemporaryMemoryBudget(int64_t freeMemorySize) {
  // Integer division of the free memory by ZIXTemporaryMemoryShare; zero or negative free memory
  // gives no budget.
  return freeMemorySize > 0 ? freeMemorySize / ZIXTemporaryMemoryShare : 0;
}


// ---------------------------------------------------- TZIXTemporaryPageManager

TZIXTemporaryPageManager::TZIXTemporaryPageManager(bool disableTempFiles)
    : FMaxMemoryPageCount(MaxMemoryPageCountFor(MemoryManager.GetFreeMemorySize())),
      FMemoryPageManager(std::make_unique<TZIXMemoryPageManager>()),
      FDisableTempFiles(disableTempFiles) {
  // A page is all data with no header, so the page at number n lies at n * ZIXMemoryPageSize in
  // the file.
  FPageSize = ZIXMemoryPageSize;
  FPageDataSize = ZIXMemoryPageSize;
  FPageHeaderSize = 0;
}

TZIXTemporaryPageManager::~TZIXTemporaryPageManager() = default;

int32_t TZIXTemporaryPageManager::MaxMemoryPageCountFor(int64_t freeMemorySize) {
  // Whole pages only: a budget of two and a half pages' bytes allows 2 memory pages.
  return ClampToInt32(TemporaryMemoryBudget(freeMemorySize) / ZIXMemoryPageSize);
}

bool TZIXTemporaryPageManager::IsPageAllocated(int32_t pageNo) const {
  // FAllocatedPageCount is one past the highest number handed out and is never lowered by a
  // removal, so the bit is what tells a live page from a removed one.
  return pageNo >= 0 && pageNo < FAllocatedPageCount && FAllocatedPageMap.GetBit(pageNo);
}

void TZIXTemporaryPageManager::CheckAllocated(int32_t pageNo, int32_t errorCode) const {
  if (!IsPageAllocated(pageNo)) throw EZIXException(errorCode, "Page allocation not released");
}

TZIXFileStream& TZIXTemporaryPageManager::TempPageFile() {
  if (!FTempPageFile) {
    std::u16string fileName;
    // The file name that the call fills in is not kept; the stream is reached only through
    // FTempPageFile.
    FTempPageFile = CreateTemporaryFileStream(fileName);
  }
  return *FTempPageFile;
}

// Sets the bit of a page number, growing the map when needed.
void TZIXTemporaryPageManager::MarkAllocated(int32_t pageNo) {
  if (pageNo >= FAllocatedPageMap.Size()) {
    // At least PageMapGrowth bits more than now: from an empty map, page 0 gives 4096 bits, while
    // page 10000 of a 4096-bit map gives 10001.
    int64_t bits = std::max<int64_t>(int64_t(pageNo) + 1, int64_t(FAllocatedPageMap.Size()) + PageMapGrowth);
    FAllocatedPageMap.SetSize(ClampToInt32(bits));
  }
  FAllocatedPageMap.SetBit(pageNo, true);
}

void TZIXTemporaryPageManager::AddFilePage(TZIXPage* page) {
  if (FAllocatedPageCount == INT32_MAX) throw EZIXException(20037, "Page allocation not released");
  int32_t pageNo = FAllocatedPageCount;
  TZIXFileStream& file = TempPageFile();
  int64_t needed = (int64_t(pageNo) + 1) * ZIXMemoryPageSize;
  // Grows to half again what is needed: adding page 9 needs 10 pages' bytes and sets the file to
  // 15, so pages 10 to 14 need no resize.
  if (file.Size() < needed) file.SetSize(needed * 3 / 2);
  // The page gets a buffer of its own, which a later write of the page saves to the file.
  if (!page->PageBuffer() || !page->OwnBuffer()) page->AllocPageBuffer();
  // The count moves only after the bit is set, so a map that cannot grow leaves the count
  // unchanged.
  MarkAllocated(pageNo);
  FAllocatedPageCount = pageNo + 1;
  ++FPageCount;
  page->SetPageNo(pageNo);
}

void TZIXTemporaryPageManager::InternalAddPage(TZIXPage* page) {
  // With temporary files disabled every page stays in memory, whatever the budget.
  if (!FDisableTempFiles && FAllocatedPageCount >= FMaxMemoryPageCount) {
    AddFilePage(page);
    return;
  }
  FMemoryPageManager->InternalAddPage(page);
  int32_t pageNo = page->PageNo();
  // If the map cannot grow, the page is removed from the memory manager again, so the two never
  // disagree about a page.
  try {
    MarkAllocated(pageNo);
  } catch (...) {
    FMemoryPageManager->InternalRemovePage(pageNo);
    throw;
  }
  // A maximum, because the memory manager may hand out a number lower than one already in use.
  FAllocatedPageCount = std::max(FAllocatedPageCount, pageNo + 1);
  ++FPageCount;
}

void TZIXTemporaryPageManager::InternalRemovePage(int32_t pageNo) {
  CheckAllocated(pageNo, 10564);
  if (IsMemoryPage(pageNo)) FMemoryPageManager->InternalRemovePage(pageNo);
  // The file's space for a removed page is not reclaimed; only its bit is cleared.
  FAllocatedPageMap.SetBit(pageNo, false);
  --FPageCount;
}

bool TZIXTemporaryPageManager::InternalReadPage(TZIXPage* page) {
  int32_t pageNo = page->PageNo();
  CheckAllocated(pageNo, 10396);
  if (IsMemoryPage(pageNo)) return FMemoryPageManager->InternalReadPage(page);
  // A page past the memory budget can only be read once the file exists.
  if (!FTempPageFile) throw EZIXException(30482, "Invalid pointer");
  if (!page->PageBuffer() || !page->OwnBuffer()) page->AllocPageBuffer();
  // A page the file does not hold whole is a failed read, never old bytes.
  return FTempPageFile->Seek(int64_t(pageNo) * ZIXMemoryPageSize, soBeginning) ==
             int64_t(pageNo) * ZIXMemoryPageSize &&
         FTempPageFile->Read(page->PageBuffer(), ZIXMemoryPageSize) == ZIXMemoryPageSize;
}

void TZIXTemporaryPageManager::InternalWritePage(TZIXPage* page) {
  int32_t pageNo = page->PageNo();
  CheckAllocated(pageNo, 10397);
  if (IsMemoryPage(pageNo)) {
    FMemoryPageManager->InternalWritePage(page);
    return;
  }
  TZIXFileStream& file = TempPageFile();
  // The file is already there for any page that AddFilePage numbered.
  SetStreamPosition(file, int64_t(pageNo) * ZIXMemoryPageSize, 10565);
  SaveDataToStream(page->PageBuffer(), ZIXMemoryPageSize, file, 10566);
}

// -------------------------------------------------- TZIXTemporaryRecordManager

TZIXTemporaryRecordManager::TZIXTemporaryRecordManager(int32_t recordBufferSize, int32_t recordsPerPage,
                                                       int32_t allocRecordsBy, bool disableTempFiles)
    : FAllocRecordsBy(allocRecordsBy < 1 ? ZIXTemporaryAllocRecordsBy : allocRecordsBy),
      FDisableTempFiles(disableTempFiles) {
  // A record of no bytes would make the page arithmetic below divide by zero.
  if (recordBufferSize <= 0) throw EZIXException(10124, "Invalid record size = %d", {recordBufferSize});
  FRecordBufferSize = recordBufferSize;
  int32_t pageLimit = int32_t(ZIXMaxMemoryBlockSize / recordBufferSize);
  // At least one record per page, even when one record is larger than a memory block and pageLimit
  // is 0.
  FRecordsPerPage = std::clamp(recordsPerPage, 1, std::max(pageLimit, 1));
  FPageSize = int32_t(int64_t(FRecordsPerPage) * recordBufferSize);
  // The budget is fixed here from the free memory at construction, not measured again later.
  FMaxCachedRecordCount = MaxCachedRecordCountFor(MemoryManager.GetFreeMemorySize(), recordBufferSize);
  // The file buffer (FTempPage) is made with the file: a table that stays
  // in memory never needs it.
}

TZIXTemporaryRecordManager::~TZIXTemporaryRecordManager() = default;

int32_t TZIXTemporaryRecordManager::MaxCachedRecordCountFor(int64_t freeMemorySize, int32_t recordBufferSize) {
  if (recordBufferSize <= 0) return 0;
  int64_t count = TemporaryMemoryBudget(freeMemorySize) / recordBufferSize;
  // The array is one block of the memory manager.
  count = std::min<int64_t>(count, ZIXMaxMemoryBlockSize / recordBufferSize);
  return ClampToInt32(count);
}

int32_t TZIXTemporaryRecordManager::MaxAllocatedRecordCount() const {
  int32_t blockLimit = int32_t(ZIXMaxMemoryBlockSize / FRecordBufferSize);
  // The array never grows past FMaxCachedRecordCount unless temporary files are disabled, so the
  // records in the file always start at that record number.
  return FDisableTempFiles ? blockLimit : std::min(blockLimit, FMaxCachedRecordCount);
}

void TZIXTemporaryRecordManager::Empty(int32_t) {
  FCache = ZIXMemoryBlock();
  // The page buffer FTempPage is kept, and reused if a file is made again.
  FTempPageFile.reset();
  FRecordCount = 0;
  FTempPageRecordCount = 0;
  FCachedRecordCount = 0;
  FAllocatedRecordCount = 0;
  // FTableState changes with every change to the contents.
  ++FTableState;
}

// The array takes its new size whole or not at all.
void TZIXTemporaryRecordManager::GrowCache() {
  const int64_t first = std::max<int64_t>(1, ZIXTemporaryFirstArrayBytes / FRecordBufferSize);
  // The first growth takes ZIXTemporaryFirstArrayBytes worth of records (at least one); the growth
  // is capped at the allowed maximum, and a cap already reached leaves no room, so the call
  // throws.
  int64_t allocated = std::min<int64_t>(GrownFromSmallByStepOrHalf(FAllocatedRecordCount, FAllocRecordsBy, first),
                                        MaxAllocatedRecordCount());
  if (allocated <= FAllocatedRecordCount)
    throw EZIXException(10567, "Too many records in memory: %d", {int64_t(FAllocatedRecordCount)});
  int64_t bytes = allocated * FRecordBufferSize;
  if (FCache)
    MemoryManager.ReallocMem(FCache.Pointer(), bytes);
  else
    FCache = ZIXMemoryBlock(bytes);
  // Updated only once the memory was had, so a failed growth leaves the count matching the array.
  FAllocatedRecordCount = int32_t(allocated);
}

TZIXFileStream& TZIXTemporaryRecordManager::TempPageFile() {
  if (!FTempPageFile) {
    std::u16string fileName;
    // The buffer first: a file is never there without it.
    if (!FTempPage) FTempPage = ZIXMemoryBlock(FPageSize);
    FTempPageFile = CreateTemporaryFileStream(fileName);
  }
  return *FTempPageFile;
}

// The waiting records stay waiting and counted until they are written.
void TZIXTemporaryRecordManager::SaveTempPage() {
  if (FTempPageRecordCount == 0) return;
  if (FTempPageRecordCount > FRecordsPerPage)
    throw EZIXException(10126, "Invalid record count = %d. Limit is %d", {FTempPageRecordCount, FRecordsPerPage});
  TZIXFileStream& file = TempPageFile();
  // The file holds record n at slot n - FMaxCachedRecordCount, and the waiting records are the
  // last ones added: with a budget of 100 records, 130 records and 10 waiting, they are records
  // 120 to 129 at slots 20 to 29.
  int64_t firstWaiting = FRecordCount - FMaxCachedRecordCount - FTempPageRecordCount;
  SetStreamPosition(file, firstWaiting * FRecordBufferSize, 10128);
  int64_t bytes = int64_t(FTempPageRecordCount) * FRecordBufferSize;
  if (file.Write(FTempPage.Data(), bytes) != bytes) throw EZIXException(10125, "Error writing to stream");
  FTempPageRecordCount = 0;
}

bool TZIXTemporaryRecordManager::AddRecord(int32_t, const uint8_t* recordBuffer, TZIXPageItemID& recordID) {
  int64_t recordNo = FRecordCount;
  if (recordNo >= ZIXMaxTemporaryRecordNo)
    throw EZIXException(10568, "Too many records in temporary table: %d", {recordNo});
  // Memory while the array has room, while temporary files are disabled, or while the array may
  // still grow to its budget.
  bool toMemory = FCachedRecordCount < FAllocatedRecordCount || FDisableTempFiles ||
                  FAllocatedRecordCount < FMaxCachedRecordCount;
  if (toMemory) {
    if (FCachedRecordCount >= FAllocatedRecordCount) GrowCache();
    std::memcpy(FCache.Data() + recordNo * FRecordBufferSize, recordBuffer, size_t(FRecordBufferSize));
    ++FCachedRecordCount;
  } else {
    // The file is made before the first record waits for it, so that a
    // record never waits for a file that cannot be had.
    TempPageFile();
    // A full buffer is written before the new record is added, so it holds at most FRecordsPerPage
    // records and the last partial page waits until it is read or filled.
    if (FTempPageRecordCount == FRecordsPerPage) SaveTempPage();
    std::memcpy(FTempPage.Data() + int64_t(FTempPageRecordCount) * FRecordBufferSize, recordBuffer,
                size_t(FRecordBufferSize));
    ++FTempPageRecordCount;
  }
  recordID = TemporaryRecordID(recordNo);
  FRecordCount = recordNo + 1;
  ++FTableState;
  return true;
}

void TZIXTemporaryRecordManager::AddRecords(const uint8_t* images, size_t count, size_t imageStride,
                                            TZIXPageItemID& recordID) {
  // One record is the add itself.
  if (count == 1) {
    AddRecord(0, images, recordID);
    return;
  }
  size_t added = 0;
  // The records that go to the memory array, a stretch at a time (each
  // growth as AddRecord makes it); once the file holds records, or the
  // array may not grow, the rest one by one.
  while (added < count && FCachedRecordCount == FRecordCount) {
    if (FRecordCount >= ZIXMaxTemporaryRecordNo)
      throw EZIXException(10568, "Too many records in temporary table: %d", {FRecordCount});
    if (FCachedRecordCount >= FAllocatedRecordCount) {
      if (!FDisableTempFiles && FAllocatedRecordCount >= FMaxCachedRecordCount) break;
      GrowCache();
    }
    // Bounded by what is left to add, the free slots and the record number limit: adding 10 with 5
    // of 8 slots used copies 3, then grows the array or leaves the other 7 to AddRecord.
    const size_t room = size_t(std::min<int64_t>({int64_t(count - added),
                                                  int64_t(FAllocatedRecordCount) - FCachedRecordCount,
                                                  ZIXMaxTemporaryRecordNo - FRecordCount}));
    uint8_t* to = FCache.Data() + FRecordCount * FRecordBufferSize;
    const uint8_t* from = images + added * imageStride;
    // Packed images go over in one copy; otherwise one record at a time, skipping each image's
    // extra bytes.
    if (imageStride == size_t(FRecordBufferSize)) {
      std::memcpy(to, from, room * imageStride);
    } else {
      for (size_t i = 0; i < room; ++i, to += FRecordBufferSize, from += imageStride)
        std::memcpy(to, from, size_t(FRecordBufferSize));
    }
    FCachedRecordCount += int32_t(room);
    FRecordCount += int64_t(room);
    added += room;
    // The ID of the last record added is returned, as AddRecord would leave it.
    recordID = TemporaryRecordID(FRecordCount - 1);
    ++FTableState;
  }
  for (; added < count; ++added) AddRecord(0, images + added * imageStride, recordID);
}

// Temporary records are never changed in place; false tells the caller so.
bool TZIXTemporaryRecordManager::UpdateRecord(int32_t, const uint8_t*, const TZIXPageItemID&) { return false; }

bool TZIXTemporaryRecordManager::DeleteRecord(int32_t, TZIXPageItemID&) { return false; }

void TZIXTemporaryRecordManager::ReadRecord(uint8_t* recordBuffer, int64_t recordNo) {
  if (recordNo < 0 || recordNo >= FRecordCount) throw EZIXException(10127, "Error retrieving record");
  if (InMemory(recordNo)) {
    std::memcpy(recordBuffer, FCache.Data() + recordNo * FRecordBufferSize, size_t(FRecordBufferSize));
    return;
  }
  // Waiting records are written first, so that a record still in the page buffer is found in the
  // file.
  SaveTempPage();
  TZIXFileStream& file = TempPageFile();
  SetStreamPosition(file, (recordNo - FMaxCachedRecordCount) * FRecordBufferSize, 10129);
  LoadDataFromStream(recordBuffer, FRecordBufferSize, file, 10130);
}

void TZIXTemporaryRecordManager::GetRecordBuffer(int32_t, TZIXNavigationInfo& info) {
  // On a first or last position this number is not used; one of the branches below sets it.
  int64_t recordNo = TemporaryRecordNo(info.RecordID);
  TZIXGetRecordResult result = grrOK;
  if (FRecordCount == 0) {
    result = grrEOF;
  } else if (info.FirstPosition) {
    if (info.GetRecordMode == grmNext) {
      recordNo = 0;
      info.FirstPosition = false;
    } else {
      result = info.GetRecordMode == grmPrior ? grrBOF : grrError;
    }
  } else if (info.LastPosition) {
    if (info.GetRecordMode == grmPrior) {
      recordNo = FRecordCount - 1;
      info.LastPosition = false;
    } else {
      result = info.GetRecordMode == grmNext ? grrEOF : grrError;
    }
  } else {
    switch (info.GetRecordMode) {
      case grmCurrent:
        if (recordNo < 0 || recordNo >= FRecordCount) result = grrError;
        break;
      case grmNext:
        if (recordNo >= FRecordCount - 1)
          result = grrEOF;
        else
          ++recordNo;
        break;
      case grmPrior:
        if (recordNo <= 0)
          result = grrBOF;
        else
          recordNo = std::min(recordNo - 1, FRecordCount - 1);
        break;
    }
  }
  info.GetRecordResult = result;
  if (result == grrOK) ReadRecord(info.RecordBuffer, recordNo);
  // Set whatever the result, so that after EOF, BOF or an error the position stays where it was.
  info.RecordID = TemporaryRecordID(recordNo);
}

int32_t TZIXTemporaryRecordManager::CompareRecordID(const TZIXPageItemID& recordID1,
                                                    const TZIXPageItemID& recordID2) {
  int64_t recordNo1 = TemporaryRecordNo(recordID1);
  int64_t recordNo2 = TemporaryRecordNo(recordID2);
  if (recordNo1 == recordNo2) return 0;
  return recordNo1 > recordNo2 ? 1 : -1;
}

int64_t TZIXTemporaryRecordManager::GetApproximateRecNo(int32_t, const TZIXPageItemID& recordID) {
  int64_t recordNo = TemporaryRecordNo(recordID);
  // One-based: record 0 gives 1, and a position past the end gives -1.
  return recordNo < FRecordCount ? recordNo + 1 : -1;
}

// ------------------------------------------------------ TZIXTemporaryBLOBFile

TZIXPartialTemporaryBLOBDescriptor LoadTemporaryBLOBDescriptor(const void* at) {
  const auto* bytes = static_cast<const uint8_t*>(at);
  // NumBlocks as int32 at offset 0, then the uncompressed size at 4 and the compressed size at 12,
  // read unaligned.
  return {LoadValue<int32_t>(bytes), LoadValue<int64_t>(bytes + 4), LoadValue<int64_t>(bytes + 12)};
}

void StoreTemporaryBLOBDescriptor(void* at, const TZIXPartialTemporaryBLOBDescriptor& descriptor) {
  auto* bytes = static_cast<uint8_t*>(at);
  StoreValue(bytes, descriptor.NumBlocks);
  StoreValue(bytes + 4, descriptor.UncompressedSize);
  StoreValue(bytes + 12, descriptor.CompressedSize);
}

TZIXTemporaryBLOBFile::TZIXTemporaryBLOBFile(bool disableTempFiles) : FDisableTempFiles(disableTempFiles) {
  Reset();
}

void TZIXTemporaryBLOBFile::Reset() {
  // A memory stream when temporary files are disabled, otherwise a temporary stream; a reset drops
  // every entry, so offsets stored in records before it lose their meaning.
  if (FDisableTempFiles)
    FStream = std::make_unique<TZIXMemoryStream>(nullptr, ZIXTemporaryBLOBMemoryStep);
  else
    FStream = std::make_unique<TZIXTemporaryStream>(false);
}

bool TZIXTemporaryBLOBFile::InMemory() const {
  auto* temporary = dynamic_cast<const TZIXTemporaryStream*>(FStream.get());
  // Anything other than a temporary stream lives in memory.
  return !temporary || temporary->InMemory();
}

int64_t TZIXTemporaryBLOBFile::AppendDescriptor(const TZIXPartialTemporaryBLOBDescriptor& descriptor,
                                                TErrorCodes codes) {
  // Entries are only ever added at the end; the returned offset is what a record stores for its
  // field.
  int64_t offset = FStream->Size();
  SetStreamPosition(*FStream, offset, codes.Seek);
  uint8_t header[ZIXTemporaryBLOBDescriptorSize];
  StoreTemporaryBLOBDescriptor(header, descriptor);
  SaveDataToStream(header, ZIXTemporaryBLOBDescriptorSize, *FStream, codes.Transfer);
  return offset;
}

// Moves count bytes from source to target, each at its position.
void TZIXTemporaryBLOBFile::CopyBytes(TStream& source, TStream& target, int64_t count, int32_t errorCode) {
  // At least one byte even for an empty copy, at most DefaultMemoryBlockSize; a count of 0 runs no
  // loop.
  ZIXMemoryBlock chunk(std::clamp<int64_t>(count, 1, DefaultMemoryBlockSize));
  for (int64_t left = count; left > 0;) {
    int64_t part = std::min(left, chunk.Size());
    LoadDataFromStream(chunk.Data(), part, source, errorCode);
    SaveDataToStream(chunk.Data(), part, target, errorCode);
    left -= part;
  }
}

int64_t TZIXTemporaryBLOBFile::Append(const TZIXPartialTemporaryBLOBDescriptor& descriptor, const uint8_t* data,
                                      TErrorCodes codes) {
  int64_t offset = AppendDescriptor(descriptor, codes);
  // An empty content writes the descriptor alone.
  if (descriptor.CompressedSize > 0) SaveDataToStream(data, descriptor.CompressedSize, *FStream, codes.Transfer);
  return offset;
}

int64_t TZIXTemporaryBLOBFile::Append(const TZIXPartialTemporaryBLOBDescriptor& descriptor, TStream& content,
                                      TErrorCodes codes) {
  int64_t offset = AppendDescriptor(descriptor, codes);
  SetStreamPosition(content, 0, codes.Seek);
  CopyBytes(content, *FStream, descriptor.CompressedSize, codes.Transfer);
  return offset;
}

TZIXPartialTemporaryBLOBDescriptor TZIXTemporaryBLOBFile::ReadDescriptor(int64_t offset, TErrorCodes codes) {
  if (offset < 0)
    throw EZIXException(codes.Seek, "Cannot set stream position to %d. Position = %d, Size = %d",
                        {offset, FStream->Position(), FStream->Size()});
  SetStreamPosition(*FStream, offset, codes.Seek);
  uint8_t header[ZIXTemporaryBLOBDescriptorSize];
  LoadDataFromStream(header, ZIXTemporaryBLOBDescriptorSize, *FStream, codes.Transfer);
  TZIXPartialTemporaryBLOBDescriptor descriptor = LoadTemporaryBLOBDescriptor(header);
  // Bytes after the header to the end of the stream: at offset 60 of a 100-byte stream, room is 40
  // less the header size, and the compressed size may not exceed it.
  int64_t room = FStream->Size() - offset - ZIXTemporaryBLOBDescriptorSize;
  // A bad offset or a damaged header throws here instead of reading past the end of the stream.
  if (descriptor.NumBlocks < 0 || descriptor.UncompressedSize < 0 || descriptor.CompressedSize < 0 ||
      descriptor.CompressedSize > room)
    throw EZIXException(codes.Transfer, "Invalid BLOB entry at %d: %d bytes, %d left in the stream",
                        {offset, descriptor.CompressedSize, room});
  return descriptor;
}

void TZIXTemporaryBLOBFile::CopyContent(int64_t offset, const TZIXPartialTemporaryBLOBDescriptor& descriptor,
                                        TStream& target, TErrorCodes codes) {
  SetStreamPosition(*FStream, offset + ZIXTemporaryBLOBDescriptorSize, codes.Seek);
  CopyBytes(*FStream, target, descriptor.CompressedSize, codes.Transfer);
}

bool TZIXTemporaryBLOBFile::FieldOffset(const uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                                        int64_t& offset) {
  // No buffer, or a null field, means no entry.
  if (!recordBuffer || CheckNullFlag(fieldNo, recordBuffer)) return false;
  offset = LoadValue<int64_t>(recordBuffer + fieldDef.FMemoryOffset);
  return true;
}

std::unique_ptr<TZIXLocalBLOBStream> TZIXTemporaryBLOBFile::CreateBLOBStream(const uint8_t* recordBuffer,
                                                                             int32_t fieldNo,
                                                                             const TZIXFieldDef& fieldDef,
                                                                             TZIXCursor* cursor, bool toInsert,
                                                                             TZIXBLOBOpenMode openMode) {
  auto raw = std::make_unique<TZIXTemporaryStream>(FDisableTempFiles);
  int64_t offset = 0;
  // A new value, a write or a null field starts from an empty stream without a stored descriptor.
  if (toInsert || openMode == bomWrite || !FieldOffset(recordBuffer, fieldNo, fieldDef, offset))
    return CreateLocalBLOBStream(fieldDef, std::move(raw), nullptr, cursor, openMode, fieldNo, 0);
  constexpr TErrorCodes codes{10141, 10142};
  TZIXPartialTemporaryBLOBDescriptor entry = ReadDescriptor(offset, codes);
  // The entry's bytes are copied into a stream of their own, so that editing the value never
  // touches the shared stream.
  CopyContent(offset, entry, *raw, codes);
  TZIXPartialBLOBDescriptor stored{entry.NumBlocks, entry.UncompressedSize};
  return CreateLocalBLOBStream(fieldDef, std::move(raw), &stored, cursor, openMode, fieldNo, 0);
}

void TZIXTemporaryBLOBFile::WriteBLOBField(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                                           TZIXLocalBLOBStream& stream) {
  if (!stream.Modified()) return;
  // An empty value is stored as null, with no entry.
  if (stream.Size() == 0) {
    SetNullFlag(true, fieldNo, recordBuffer);
    return;
  }
  const TZIXBLOBDescriptor& blob = stream.CompressedStream().BLOBDescriptor();
  TZIXStream& raw = stream.RawStream();
  // A new entry each time: the field's earlier entry stays in the stream, and only the record's
  // offset changes.
  int64_t offset = Append({int32_t(blob.NumBlocks), blob.UncompressedSize, raw.Size()}, raw, {10422, 10145});
  StoreValue<int64_t>(recordBuffer + fieldDef.FMemoryOffset, offset);
  SetNullFlag(false, fieldNo, recordBuffer);
}

ZIXMemoryBlock TZIXTemporaryBLOBFile::GetDirectBLOBData(const uint8_t* recordBuffer, int32_t fieldNo,
                                                        const TZIXFieldDef& fieldDef,
                                                        TZIXPartialTemporaryBLOBDescriptor& descriptor) {
  descriptor = {0, 0, 0};
  int64_t offset = 0;
  if (!FieldOffset(recordBuffer, fieldNo, fieldDef, offset)) return ZIXMemoryBlock();
  constexpr TErrorCodes codes{10509, 10510};
  descriptor = ReadDescriptor(offset, codes);
  if (descriptor.CompressedSize == 0) return ZIXMemoryBlock();
  ZIXMemoryBlock data(descriptor.CompressedSize);
  // ReadDescriptor left the stream just past the header, so the compressed bytes are read from
  // there.
  LoadDataFromStream(data.Data(), descriptor.CompressedSize, *FStream, codes.Transfer);
  return data;
}

void TZIXTemporaryBLOBFile::SetDirectBLOBData(uint8_t* recordBuffer, int32_t fieldNo, const TZIXFieldDef& fieldDef,
                                              const TZIXPartialTemporaryBLOBDescriptor& descriptor,
                                              const uint8_t* data) {
  // A value of no uncompressed bytes is stored as null, with no entry.
  if (descriptor.UncompressedSize == 0) {
    SetNullFlag(true, fieldNo, recordBuffer);
    return;
  }
  int64_t offset = Append(descriptor, data, {10507, 10508});
  StoreValue<int64_t>(recordBuffer + fieldDef.FMemoryOffset, offset);
  SetNullFlag(false, fieldNo, recordBuffer);
}
