/*
 * Stores a table's BLOB field values on pages of the database file and moves them between those
 * pages and record buffers. A value is small when its compressed bytes, an entry header and a
 * page's count fit in one page. A small value becomes an entry on a shared page that
 * TZIXSmallBlobPage reads and writes, and the B-tree page index keeps each shared page's used
 * bytes so that new values find room. A larger value takes pages of its own: a header page that
 * also starts its data, further data pages, and a page list naming them, chained by next-page
 * links. A record buffer's field holds the stored value's page item ID and a handle into
 * FBlobCacheList; reads load the value into that cache, edits leave it there marked Modified, and
 * WriteBlobs stores each modified cache and frees it. During a table copy, appends go to the
 * copy's newest page without walking it, and FCopyPage holds its index update until
 * FlushCopiedBlobPage.
 */
#include "engine/storage/tables/ZIXDiskBlobManager.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/storage/codec/ZIXBlobStream.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/btree/ZIXFieldManager.h"
#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "engine/values/ZIXConverts.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXStream.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

// Bits per byte of a record's NULL flags.
constexpr int32_t BitsPerByte = 8;

// A table's metadata too short for the BLOB page index's root: its header
// data is damaged.
constexpr int32_t BlobMetadataError = 20164;

// Where an entry's header keeps its compressed size (after the BlobID and
// the block count), as StoreBlobHeader writes it.
constexpr int32_t BlobCompressedSizeAt = 6;

// The ID of a field that holds no stored value.
constexpr TZIXPageItemID NoBlobID{-1, 0xFFFF};

// A field names a stored value only when its page number is neither 0 nor -1, NoBlobID's page; the
// item number is not looked at.
bool NamesStoredValue(const TZIXPageItemID& pageItemID) { return pageItemID.PageNo != 0 && pageItemID.PageNo != -1; }

// Every fault found in a BLOB page's bytes leaves through this one error code, with the page
// number and the check that failed.
[[noreturn]] void RaiseDamaged(int32_t pageNo, const char* what) {
  throw EZIXException(ZIXBlobPageDamagedError, "Damaged blob page. Page No: %d, %s", {pageNo, what});
}

}  // namespace

// Header layout, read unaligned: BlobID (2 bytes) at 0, NumBlocks (4) at 2, CompressedSize (8) at
// 6, UncompressedSize (8) at 14, ending at byte 22.
TZIXDiskBLOBHeader LoadBlobHeader(const uint8_t* at) {
  return TZIXDiskBLOBHeader{LoadValue<uint16_t>(at), LoadValue<int32_t>(at + 2), LoadValue<int64_t>(at + 6),
                            LoadValue<int64_t>(at + 14)};
}

// Fields of the packed structs are copied out before they are stored: a
// reference to one may be misaligned.
void StoreBlobHeader(uint8_t* at, const TZIXDiskBLOBHeader& header) {
  StoreValue(at, uint16_t(header.BlobID));
  StoreValue(at + 2, int32_t(header.NumBlocks));
  StoreValue(at + 6, int64_t(header.CompressedSize));
  StoreValue(at + 14, int64_t(header.UncompressedSize));
}

// A large value's link to its page list, kept right after the header on its header page: the first
// list page at 0, the offset within it where the list starts at 4, and the number of data pages at
// 6.
TZIXPageListLink LoadPageListLink(const uint8_t* at) {
  return TZIXPageListLink{LoadValue<int32_t>(at), LoadValue<uint16_t>(at + 4), LoadValue<int32_t>(at + 6)};
}

// Same layout LoadPageListLink reads; WriteBlobDataPageList fills the link and
// InternalWriteLargeBlob stores it in the header page.
void StorePageListLink(uint8_t* at, const TZIXPageListLink& link) {
  StoreValue(at, int32_t(link.StartPageNo));
  StoreValue(at + 4, uint16_t(link.StartOffset));
  StoreValue(at + 6, int32_t(link.ItemCount));
}

// ---------------------------------------------------------------------------
// Shared BLOB page

TZIXSmallBlobPage::TZIXSmallBlobPage(TZIXPage* page) { LPage = page; }

// A shared page's data starts with its entry count (ZIXBlobCountSize bytes); entries follow back
// to back, each a header and then CompressedSize bytes, with no gaps between them.
uint16_t TZIXSmallBlobPage::GetBlobCount() const { return LoadValue<uint16_t>(GetPageData()); }

// Marks the page dirty, so every add or delete that changes the count gets the page written
// without setting the flag again.
void TZIXSmallBlobPage::SetBlobCount(uint16_t value) {
  StoreValue(GetPageData(), value);
  SetIsDirty(true);
}

// Visits entries in order, giving each its index and offset only after its header and data are
// checked to lie in the page; visit returns false to stop. Returns the offset just past the last
// entry visited, which after a full walk is where the next entry goes. Example: two entries of 10
// and 5 data bytes with header size H give offsets ZIXBlobCountSize and ZIXBlobCountSize + H + 10,
// and end ZIXBlobCountSize + 2H + 15.
template <class TVisit>
int32_t TZIXSmallBlobPage::WalkEntries(TVisit&& visit) const {
  const int64_t dataSize = GetPageDataSize();
  const uint8_t* data = GetPageData();
  const uint16_t count = GetBlobCount();
  // Every entry takes at least its header: a count beyond that is damage.
  if (ZIXBlobCountSize + int64_t(count) * ZIXBlobHeaderSize > dataSize) RaiseDamaged(GetPageNo(), "blob count");
  int64_t offset = ZIXBlobCountSize;
  for (int32_t index = 0; index < count; ++index) {
    if (offset + ZIXBlobHeaderSize > dataSize) RaiseDamaged(GetPageNo(), "blob entry");
    const int64_t size = LoadBlobHeader(data + offset).CompressedSize;
    // A negative or overlong size would move the next offset outside the page.
    if (size < 0 || size > dataSize - offset - ZIXBlobHeaderSize) RaiseDamaged(GetPageNo(), "blob size");
    const bool walkOn = visit(index, int32_t(offset));
    // The offset moves past the visited entry before a stop is honoured, so a stopped walk returns
    // the end of the entry it stopped at.
    offset += ZIXBlobHeaderSize + size;
    if (!walkOn) break;
  }
  return int32_t(offset);
}

// One offset per entry in page order; endOffset receives where the free space starts.
std::vector<int32_t> TZIXSmallBlobPage::EntryOffsets(int32_t& endOffset) const {
  std::vector<int32_t> offsets;
  offsets.reserve(GetBlobCount());
  endOffset = WalkEntries([&](int32_t, int32_t offset) {
    offsets.push_back(offset);
    return true;
  });
  return offsets;
}

int32_t TZIXSmallBlobPage::EntriesEnd() const {
  return WalkEntries([](int32_t, int32_t) { return true; });
}

// index is a position in the page, not a BlobID; each call walks every entry.
uint8_t* TZIXSmallBlobPage::BlobHeader(int32_t index) const {
  int32_t endOffset = 0;
  std::vector<int32_t> offsets = EntryOffsets(endOffset);
  if (index < 0 || index >= int32_t(offsets.size())) RaiseDamaged(GetPageNo(), "blob index");
  return GetPageData() + offsets[size_t(index)];
}

uint8_t* TZIXSmallBlobPage::BlobData(int32_t index) const { return BlobHeader(index) + ZIXBlobHeaderSize; }

// A scan reads a shared page's entries one after the other, so this walk
// is paid per row: it stops at the entry, without a list of offsets. The
// entries up to it are checked, so the entry read lies inside the page;
// the ones after it are checked when they are read or the page written.
int32_t TZIXSmallBlobPage::FindEntryOffset(uint16_t blobID) const {
  // Stops at the first entry with that ID; -1 when no entry has it.
  int32_t found = -1;
  WalkEntries([&](int32_t, int32_t offset) {
    if (LoadBlobHeader(GetPageData() + offset).BlobID == blobID) found = offset;
    return found < 0;
  });
  return found;
}

// hint remembers where the entry after the last one found starts, so a scan reading a page in
// order tests that single entry first and skips the walk. The hinted entry is taken only when its
// ID matches and its size fits the page; otherwise hint is cleared, the page is walked, and hint
// is set just past the entry found.
int32_t TZIXSmallBlobPage::FindEntryOffset(uint16_t blobID, TZIXBlobReadHint& hint) const {
  const int64_t dataSize = GetPageDataSize();
  // A hint for another page, with an index past the count, or with no room for a header is
  // ignored.
  if (hint.PageNo == GetPageNo() && hint.Index < GetBlobCount() && hint.Offset + int64_t(ZIXBlobHeaderSize) <= dataSize) {
    const TZIXDiskBLOBHeader header = LoadBlobHeader(GetPageData() + hint.Offset);
    if (header.BlobID == blobID && header.CompressedSize >= 0 &&
        header.CompressedSize <= dataSize - hint.Offset - ZIXBlobHeaderSize) {
      const int32_t found = hint.Offset;
      // Example: an entry at offset 2 with 30 data bytes and header size H leaves the hint at
      // index + 1 and offset 2 + H + 30.
      hint = {GetPageNo(), hint.Index + 1, int32_t(found + ZIXBlobHeaderSize + header.CompressedSize)};
      return found;
    }
  }
  int32_t found = -1;
  hint = {};
  WalkEntries([&](int32_t index, int32_t offset) {
    const TZIXDiskBLOBHeader header = LoadBlobHeader(GetPageData() + offset);
    if (header.BlobID != blobID) return true;
    found = offset;
    hint = {GetPageNo(), index + 1, int32_t(offset + ZIXBlobHeaderSize + header.CompressedSize)};
    return false;
  });
  return found;
}

// Gives the index of the first entry with that ID, yet walks and checks every entry of the page;
// -1 when none matches.
int32_t TZIXSmallBlobPage::FindEntry(uint16_t blobID) const {
  int32_t found = -1;
  WalkEntries([&](int32_t index, int32_t offset) {
    if (found < 0 && LoadBlobHeader(GetPageData() + offset).BlobID == blobID) found = index;
    return true;
  });
  return found;
}

// Tries IDs from first upward, wrapping to 0 once ZIXLargeBlobItemNo - 1 is reached, and never
// gives ZIXLargeBlobItemNo or ZIXAmbiguousBlobID, which Dispatch reads as large or uncertain
// values. 65536 tries cover every uint16 value, so reaching the throw means no ID was accepted.
uint16_t TZIXSmallBlobPage::ChooseBlobID(uint16_t first, const std::function<bool(uint16_t)>& isTaken) {
  uint16_t candidate = first;
  for (int32_t tried = 0; tried <= UINT16_MAX; ++tried) {
    if (candidate != ZIXLargeBlobItemNo && candidate != ZIXAmbiguousBlobID && !isTaken(candidate)) return candidate;
    candidate = candidate >= ZIXLargeBlobItemNo - 1 ? 0 : uint16_t(candidate + 1);
  }
  throw EZIXException(20172, "Invalid blob field ID");
}

// Collects the IDs in use on the page, sorts them, and lets ChooseBlobID search from the count
// upward.
uint16_t TZIXSmallBlobPage::GetNewBlobID() const {
  int32_t endOffset = 0;
  std::vector<int32_t> offsets = EntryOffsets(endOffset);
  // A page holds tens of BLOBs: a sorted array answers without a heap
  // block per ID.
  std::vector<uint16_t> taken;
  taken.reserve(offsets.size());
  for (int32_t offset : offsets) taken.push_back(LoadBlobHeader(GetPageData() + offset).BlobID);
  std::sort(taken.begin(), taken.end());
  return ChooseBlobID(GetBlobCount(),
                      [&](uint16_t id) { return std::binary_search(taken.begin(), taken.end(), id); });
}

void TZIXSmallBlobPage::AddBlob(const TZIXBlobCache& cache, TZIXPageItemID& pageItemID) {
  // The first ID GetNewBlobID tries is the count; on a page only ever
  // added to it is free, and one walk both finds the end and says so.
  const uint16_t first = GetBlobCount();
  // The reserved IDs are never usable, so a count equal to either goes straight to GetNewBlobID.
  bool firstTaken = first == ZIXLargeBlobItemNo || first == ZIXAmbiguousBlobID;
  const int32_t endOffset = WalkEntries([&](int32_t, int32_t offset) {
    // The first two bytes of an entry are its BlobID.
    if (LoadValue<uint16_t>(GetPageData() + offset) == first) firstTaken = true;
    return true;
  });
  // The header and data must fit between the last entry and the page data's end.
  if (endOffset + ZIXBlobHeaderSize + cache.CompressedSize() > GetPageDataSize())
    RaiseDamaged(GetPageNo(), "no room for the blob");
  // Only when the count is taken does GetNewBlobID walk the page a second time.
  PutBlobAt(cache, endOffset, firstTaken ? GetNewBlobID() : first, pageItemID);
}

// No walk: the caller supplies the end of the entries and the count serves as the ID, both tracked
// by AppendToCopyPage, which also checks room.
void TZIXSmallBlobPage::AppendBlobAt(const TZIXBlobCache& cache, int32_t endOffset, TZIXPageItemID& pageItemID) {
  PutBlobAt(cache, endOffset, GetBlobCount(), pageItemID);
}

// Copies a whole entry, header and data, from another page and then overwrites its BlobID with
// this page's count; the sizes in the header stay as copied.
void TZIXSmallBlobPage::AppendEntryAt(const uint8_t* entry, int32_t endOffset, TZIXPageItemID& pageItemID) {
  const uint16_t blobID = GetBlobCount();
  uint8_t* target = GetPageData() + endOffset;
  std::memcpy(target, entry, size_t(ZIXBlobHeaderSize + LoadBlobHeader(entry).CompressedSize));
  StoreValue(target, blobID);
  SetBlobCount(uint16_t(blobID + 1));
  pageItemID = TZIXPageItemID{GetPageNo(), blobID};
}

// Writes header then data at endOffset, raises the count and gives back this page with blobID;
// callers check room beforehand.
void TZIXSmallBlobPage::PutBlobAt(const TZIXBlobCache& cache, int32_t endOffset, uint16_t blobID,
                                  TZIXPageItemID& pageItemID) {
  const int64_t size = cache.CompressedSize();
  StoreBlobHeader(GetPageData() + endOffset, {blobID, cache.NumBlocks, size, cache.UncompressedSize});
  // A zero-length value is a header alone.
  if (size > 0) std::memcpy(GetPageData() + endOffset + ZIXBlobHeaderSize, cache.BlobData.Data(), size_t(size));
  SetBlobCount(uint16_t(GetBlobCount() + 1));
  pageItemID = TZIXPageItemID{GetPageNo(), blobID};
}

// Removes the entry by moving every byte after it down over it, so entries stay contiguous and
// each later entry's offset drops by blobSize; blobSize returns header plus data so the page index
// can be told how much was freed.
void TZIXSmallBlobPage::DeleteBlob(const TZIXPageItemID& pageItemID, int32_t& blobSize) {
  int32_t endOffset = 0;
  std::vector<int32_t> offsets = EntryOffsets(endOffset);
  const int32_t index = FindEntry(pageItemID.PageItemNo);
  if (index < 0) throw EZIXException(20171, "Cannot find blob field");
  uint8_t* entry = GetPageData() + offsets[size_t(index)];
  blobSize = int32_t(ZIXBlobHeaderSize + LoadBlobHeader(entry).CompressedSize);
  // following reaches the end of the page data, not of the last entry, so free bytes move down
  // too.
  const int32_t following = GetPageDataSize() - (offsets[size_t(index)] + blobSize);
  std::memmove(entry, entry + blobSize, size_t(following));
  SetBlobCount(uint16_t(GetBlobCount() - 1));
}

// Copies the entry's compressed bytes into the cache and marks it unmodified; false when no entry
// carries the ID.
bool TZIXSmallBlobPage::ReadBlob(TZIXBlobCache& cache, const TZIXPageItemID& pageItemID) const {
  const int32_t offset = FindEntryOffset(pageItemID.PageItemNo);
  if (offset < 0) return false;
  const uint8_t* entry = GetPageData() + offset;
  const TZIXDiskBLOBHeader header = LoadBlobHeader(entry);
  cache.NumBlocks = header.NumBlocks;
  cache.UncompressedSize = header.UncompressedSize;
  cache.Modified = false;
  // The old block is dropped first, so an empty value leaves BlobData empty rather than keeping
  // earlier bytes.
  cache.BlobData = ZIXMemoryBlock();
  if (header.CompressedSize > 0) {
    cache.BlobData = ZIXMemoryBlock(header.CompressedSize);
    std::memcpy(cache.BlobData.Data(), entry + ZIXBlobHeaderSize, size_t(header.CompressedSize));
  }
  return true;
}

// ---------------------------------------------------------------------------
// BLOB manager: life cycle and saved state

TZIXDiskBlobManager::TZIXDiskBlobManager(TZIXDiskPageManager* pageManager, TZIXBaseFieldManager* fieldManager,
                                         TZIXBaseRecordManager* recordManager)
    : LPageManager(pageManager),
      LFieldManager(fieldManager),
      LRecordManager(recordManager) {}

TZIXDiskBlobManager::~TZIXDiskBlobManager() = default;

// Raises while any cache is still in the list, that is while a record buffer may still hold a
// handle to it.
void TZIXDiskBlobManager::Close() const {
  if (!FBlobCacheList.empty()) throw EZIXException(20150, "Blob cache not released");
}

// Only the root page number is read; PageIndex builds the index object on first use, and an object
// built earlier is reopened here on the new root.
void TZIXDiskBlobManager::LoadMetadata(TStream& stream) {
  FIndexRootPageNo = TZIXBTreePageIndex::ReadRoot(stream, BlobMetadataError);
  if (FBlobPageIndex) FBlobPageIndex->OpenIndex(FIndexRootPageNo);
}

// A table whose index object was never built saves back the root number it loaded.
void TZIXDiskBlobManager::SaveMetadata(TStream& stream) const {
  if (FBlobPageIndex)
    FBlobPageIndex->SaveRoot(stream, BlobMetadataError);
  else
    TZIXBTreePageIndex::WriteRoot(stream, FIndexRootPageNo, BlobMetadataError);
}

// Goes through PageIndex, so the index object is created from the stored root before the new index
// is made.
void TZIXDiskBlobManager::CreateBlobPageIndex() { PageIndex().CreateIndex(-2); }

// Built on first call; a const method can assign the pointer, so the member is mutable.
TZIXBTreeBlobPageIndex& TZIXDiskBlobManager::PageIndex() const {
  if (!FBlobPageIndex) {
    FBlobPageIndex = std::make_unique<TZIXBTreeBlobPageIndex>(LPageManager);
    FBlobPageIndex->OpenIndex(FIndexRootPageNo);
  }
  return *FBlobPageIndex;
}

// ---------------------------------------------------------------------------
// Fields and caches

const TZIXFieldDef& TZIXDiskBlobManager::BlobField(int32_t fieldNo) const {
  // Checks every field number the public methods take: out of range or not a BLOB type raises
  // 10000, which is why several methods call it and drop the result.
  const TZIXFieldDefs& fields = *LFieldManager->FFieldDefs;
  if (fieldNo < 0 || fieldNo >= fields.GetCount() || !IsBLOBFieldType(fields.GetDef(fieldNo)->FBaseFieldType))
    throw EZIXException(10000, "Invalid field number - FieldNo = %d, FieldCount = %d", {fieldNo, fields.GetCount()});
  return *fields.GetDef(fieldNo);
}

bool TZIXDiskBlobManager::HasBlobFields() const { return !LFieldManager->BlobFieldNumbers().empty(); }

// The record buffer starts with one NULL bit per field, low bit first: field 10 is bit 2 of byte
// 1.
bool TZIXDiskBlobManager::IsFieldNull(const uint8_t* recordBuffer, int32_t fieldNo) const {
  return (recordBuffer[fieldNo / BitsPerByte] >> (fieldNo % BitsPerByte)) & 1;
}

void TZIXDiskBlobManager::SetFieldNull(uint8_t* recordBuffer, int32_t fieldNo, bool isNull) const {
  uint8_t& byte = recordBuffer[fieldNo / BitsPerByte];
  const uint8_t bit = uint8_t(1u << (fieldNo % BitsPerByte));
  byte = isNull ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
}

// A BLOB field's bytes hold the page item ID at their start and a cache handle at
// ZIXBlobCacheHandleOffset; a handle not in the list, such as the 0 FreeBlobCache stores, gives no
// cache.
void TZIXDiskBlobManager::GetBlobInfo(const uint8_t* recordBuffer, int32_t fieldNo, TZIXPageItemID& pageItemID,
                                      TZIXBlobCache*& blobCache) const {
  const uint8_t* field = recordBuffer + BlobField(fieldNo).FMemoryOffset;
  pageItemID = LoadValue<TZIXPageItemID>(field);
  auto found = FBlobCacheList.find(LoadValue<uint32_t>(field + ZIXBlobCacheHandleOffset));
  blobCache = found == FBlobCacheList.end() ? nullptr : found->second.get();
}

TZIXBlobCache* TZIXDiskBlobManager::FindBlobCache(const uint8_t* recordBuffer, int32_t fieldNo) const {
  TZIXPageItemID pageItemID{};
  TZIXBlobCache* cache = nullptr;
  GetBlobInfo(recordBuffer, fieldNo, pageItemID, cache);
  return cache;
}

void TZIXDiskBlobManager::SetBlobInfo(uint8_t* recordBuffer, int32_t fieldNo, const TZIXPageItemID& pageItemID) const {
  StoreValue(recordBuffer + BlobField(fieldNo).FMemoryOffset, pageItemID);
}

uint32_t TZIXDiskBlobManager::NewHandle() {
  // Handles are not reused while the counter lasts, so that a record
  // buffer keeping an old one finds nothing rather than another's cache.
  do ++FLastHandle;
  while (FLastHandle == 0 || FBlobCacheList.count(FLastHandle));
  return FLastHandle;
}

// The new handle overwrites any handle the field held, so a caller replacing a value frees the old
// cache first.
TZIXBlobCache& TZIXDiskBlobManager::CreateBlobCache(uint8_t* recordBuffer, int32_t fieldNo) {
  const TZIXFieldDef& field = BlobField(fieldNo);
  const uint32_t handle = NewHandle();
  TZIXBlobCache& cache = *FBlobCacheList.emplace(handle, std::make_unique<TZIXBlobCache>()).first->second;
  StoreValue(recordBuffer + field.FMemoryOffset + ZIXBlobCacheHandleOffset, handle);
  return cache;
}

// A modified cache holds a value not yet stored, so it is kept unless forceClear; WriteBlob clears
// Modified before freeing. The handle is zeroed only when the cache goes.
void TZIXDiskBlobManager::FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo, bool forceClear) {
  uint8_t* field = recordBuffer + BlobField(fieldNo).FMemoryOffset;
  auto found = FBlobCacheList.find(LoadValue<uint32_t>(field + ZIXBlobCacheHandleOffset));
  if (found == FBlobCacheList.end()) return;
  if (found->second->Modified && !forceClear) return;
  FBlobCacheList.erase(found);
  StoreValue(field + ZIXBlobCacheHandleOffset, uint32_t(0));
}

// Reads the stored value into a cache if the field has none, then returns whatever cache the field
// has; nullptr when nothing is stored and no cache exists.
TZIXBlobCache* TZIXDiskBlobManager::LoadedCache(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo) {
  ReadBlob(sessionID, recordBuffer, fieldNo);
  return FindBlobCache(recordBuffer, fieldNo);
}

void TZIXDiskBlobManager::ClearBlobInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo, bool forceClear) {
  if (recordBuffer && FindBlobCache(recordBuffer, fieldNo)) FreeBlobCache(recordBuffer, fieldNo, forceClear);
}

// ---------------------------------------------------------------------------
// Record buffer operations

void TZIXDiskBlobManager::ReadBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo) {
  // An existing cache wins over the stored value, so edits not yet written read back as edited; a
  // field naming no stored value gets no cache.
  TZIXPageItemID pageItemID{};
  TZIXBlobCache* cache = nullptr;
  GetBlobInfo(recordBuffer, fieldNo, pageItemID, cache);
  if (cache || !NamesStoredValue(pageItemID)) return;
  TZIXBlobCache& created = CreateBlobCache(recordBuffer, fieldNo);
  try {
    InternalReadBlob(sessionID, created, pageItemID);
  } catch (...) {
    // A failed read drops the half-filled cache and zeroes the handle, so the next read starts
    // over.
    FreeBlobCache(recordBuffer, fieldNo, true);
    throw;
  }
}

// Stores a modified cache: the old stored value is deleted first, then the new one written, and
// the field takes the new ID, or NoBlobID when nothing is stored. An unmodified or absent cache
// leaves the field as it is.
void TZIXDiskBlobManager::WriteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo) {
  TZIXPageItemID pageItemID{};
  TZIXBlobCache* cache = nullptr;
  GetBlobInfo(recordBuffer, fieldNo, pageItemID, cache);
  if (!cache || !cache->Modified) return;
  if (NamesStoredValue(pageItemID)) InternalDeleteBlob(sessionID, pageItemID);
  pageItemID = NoBlobID;
  // A NULL field stores nothing: DeleteBlob skips NULL fields, so a value
  // stored behind one could never be freed.
  if (cache->UncompressedSize > 0 && !IsFieldNull(recordBuffer, fieldNo))
    InternalWriteBlob(sessionID, *cache, pageItemID);
  SetBlobInfo(recordBuffer, fieldNo, pageItemID);
  // Modified is cleared before the free, so FreeBlobCache releases the cache and zeroes the
  // handle.
  cache->Modified = false;
  FreeBlobCache(recordBuffer, fieldNo, false);
}

void TZIXDiskBlobManager::WriteBlobs(int32_t sessionID, uint8_t* recordBuffer) {
  // Every insert and update passes here, most of them without a BLOB
  // field: the field manager knows which fields are BLOBs.
  WriteBlobsOf(sessionID, recordBuffer, LFieldManager->BlobFieldNumbers());
}

void TZIXDiskBlobManager::WriteBlobsOf(int32_t sessionID, uint8_t* recordBuffer, const std::vector<int32_t>& fieldNos) {
  for (int32_t fieldNo : fieldNos) WriteBlob(sessionID, recordBuffer, fieldNo);
}

void TZIXDiskBlobManager::WriteCopiedBlobsOf(int32_t sessionID, uint8_t* recordBuffer,
                                             const std::vector<int32_t>& fieldNos) {
  // Copy mode holds only for these writes: the guard's destructor turns it off even when a write
  // throws. FCopyPage lives on between calls, and the bytes appended to it reach the page index
  // only through FlushCopiedBlobPage.
  FWritingCopiedBlobs = true;
  struct TCopyModeEnd {
    bool& Writing;
    ~TCopyModeEnd() { Writing = false; }
  } modeEnd{FWritingCopiedBlobs};
  WriteBlobsOf(sessionID, recordBuffer, fieldNos);
}

// Adds the copy page's unindexed bytes to the page index in one call; FCopyPage is cleared before
// that call, so the page is forgotten even when the index update throws.
void TZIXDiskBlobManager::FlushCopiedBlobPage(int32_t sessionID) {
  const TCopyPage page = FCopyPage;
  FCopyPage = {};
  if (page.PageNo != -1 && page.Unindexed > 0) PageIndex().AddBlob(sessionID, page.Unindexed, page.PageNo);
}

void TZIXDiskBlobManager::DeleteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo) {
  // Frees the field's stored value and sets its ID to NoBlobID; a NULL field is skipped, as
  // WriteBlob stores nothing behind one. A cache stays but loses Modified, so WriteBlob will not
  // store it and a later free releases it.
  BlobField(fieldNo);
  if (IsFieldNull(recordBuffer, fieldNo)) return;
  TZIXPageItemID pageItemID{};
  TZIXBlobCache* cache = nullptr;
  GetBlobInfo(recordBuffer, fieldNo, pageItemID, cache);
  if (NamesStoredValue(pageItemID)) {
    InternalDeleteBlob(sessionID, pageItemID);
    SetBlobInfo(recordBuffer, fieldNo, NoBlobID);
  }
  if (cache) cache->Modified = false;
}

void TZIXDiskBlobManager::DeleteBlobs(int32_t sessionID, uint8_t* recordBuffer) {
  for (int32_t fieldNo : LFieldManager->BlobFieldNumbers()) DeleteBlob(sessionID, recordBuffer, fieldNo);
}

// Writes the field's compressed bytes to stream and its block count and uncompressed size to
// blobDescriptor; a NULL field gives zeros and writes nothing. The loaded cache stays attached to
// the record buffer.
void TZIXDiskBlobManager::CopyBlobFromRecordBufferToStream(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                                                           TZIXPartialBLOBDescriptor& blobDescriptor,
                                                           TStream& stream) {
  BlobField(fieldNo);
  if (IsFieldNull(recordBuffer, fieldNo)) {
    blobDescriptor = TZIXPartialBLOBDescriptor{0, 0};
    return;
  }
  TZIXBlobCache* cache = LoadedCache(sessionID, recordBuffer, fieldNo);
  // A non-NULL field that names no stored value and has no cache has nothing to read.
  if (!cache) throw EZIXException(20162, "Cannot read BLOB field value");
  if (cache->CompressedSize() > 0) SaveDataToStream(cache->BlobData.Data(), cache->CompressedSize(), stream, 20162);
  blobDescriptor = TZIXPartialBLOBDescriptor{cache->NumBlocks, cache->UncompressedSize};
}

// nullptr for a NULL field; the cache returned stays owned by the list.
const TZIXBlobCache* TZIXDiskBlobManager::LoadedFieldCache(int32_t sessionID, uint8_t* recordBuffer,
                                                           int32_t fieldNo) {
  BlobField(fieldNo);
  if (IsFieldNull(recordBuffer, fieldNo)) return nullptr;
  return LoadedCache(sessionID, recordBuffer, fieldNo);
}

// Replaces the field's value with the stream's compressed bytes in a new modified cache; nothing
// reaches the pages until WriteBlob. An unmodified stream changes nothing.
void TZIXDiskBlobManager::CopyBlobFromStreamToRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo,
                                                           TZIXCompressedBLOBStream& stream, TStream& compressedBytes) {
  BlobField(fieldNo);
  if (!stream.Modified()) return;
  const TZIXBLOBDescriptor& descriptor = stream.BLOBDescriptor();
  // The block count must fit the cache's int32 field.
  if (descriptor.NumBlocks < 0 || descriptor.NumBlocks > INT32_MAX)
    throw EZIXException(20248, "Invalid blob field size");
  // An earlier cache is dropped even when modified.
  FreeBlobCache(recordBuffer, fieldNo, true);
  TZIXBlobCache& cache = CreateBlobCache(recordBuffer, fieldNo);
  cache.Modified = true;
  cache.NumBlocks = int32_t(descriptor.NumBlocks);
  cache.UncompressedSize = descriptor.UncompressedSize;
  const int64_t size = compressedBytes.GetSize();
  if (size > 0) {
    cache.BlobData = ZIXMemoryBlock(size);
    compressedBytes.Seek(0, soBeginning);
    LoadDataFromStream(cache.BlobData.Data(), size, compressedBytes, 20162);
  }
  // The field becomes NULL exactly when the stream is empty.
  SetFieldNull(recordBuffer, fieldNo, stream.GetSize() <= 0);
}

// blobData points into the cache's block and stays usable only while that cache is in the list; a
// NULL field gives zeros and nullptr.
void TZIXDiskBlobManager::GetDirectBlobInfoFromRecordBuffer(int32_t sessionID, uint8_t* recordBuffer,
                                                            int32_t fieldNo,
                                                            TZIXPartialTemporaryBLOBDescriptor& blobDescriptor,
                                                            const uint8_t*& blobData) {
  BlobField(fieldNo);
  blobDescriptor = TZIXPartialTemporaryBLOBDescriptor{0, 0, 0};
  blobData = nullptr;
  if (IsFieldNull(recordBuffer, fieldNo)) return;
  TZIXBlobCache* cache = LoadedCache(sessionID, recordBuffer, fieldNo);
  if (!cache) throw EZIXException(20291, "Cannot read BLOB field value");
  blobDescriptor = TZIXPartialTemporaryBLOBDescriptor{cache->NumBlocks, cache->UncompressedSize,
                                                      cache->CompressedSize()};
  blobData = cache->BlobData.Data();
}

void TZIXDiskBlobManager::SetDirectBlobInfoFromRecordBuffer(int32_t, uint8_t* recordBuffer, int32_t fieldNo,
                                                            const TZIXPartialTemporaryBLOBDescriptor& blobDescriptor,
                                                            const uint8_t* blobData) {
  BlobField(fieldNo);
  // The compressed bytes must fit one memory block.
  if (blobDescriptor.CompressedSize > ZIXMaxMemoryBlockSize) throw EZIXException(20248, "Invalid blob field size");
  FreeBlobCache(recordBuffer, fieldNo, true);
  TZIXBlobCache& cache = CreateBlobCache(recordBuffer, fieldNo);
  cache.Modified = true;
  cache.NumBlocks = blobDescriptor.NumBlocks;
  cache.UncompressedSize = blobDescriptor.UncompressedSize;
  if (blobDescriptor.CompressedSize > 0) {
    cache.BlobData = ZIXMemoryBlock(blobDescriptor.CompressedSize);
    std::memcpy(cache.BlobData.Data(), blobData, size_t(blobDescriptor.CompressedSize));
  }
  // The field becomes NULL exactly when no compressed bytes are given.
  SetFieldNull(recordBuffer, fieldNo, blobDescriptor.CompressedSize <= 0);
}

// ---------------------------------------------------------------------------
// Whole table

void TZIXDiskBlobManager::Empty(int32_t sessionID) {
  // Frees the BLOBs of every record the record manager returns, then removes any pages the index
  // still lists and empties the index; the records are not touched here.
  if (!HasBlobFields()) return;
  ZIXMemoryBlock recordBuffer(LRecordManager->RecordBufferSize(), true);
  TZIXNavigationInfo info{grmNext, -1, {-1, 0}, recordBuffer.Data(), true, false, grrOK};
  // Reads with grmNext until the record manager stops answering grrOK.
  for (LRecordManager->GetRecordBuffer(sessionID, info); info.GetRecordResult == grrOK;
       LRecordManager->GetRecordBuffer(sessionID, info)) {
    DeleteBlobs(sessionID, recordBuffer.Data());
    info.GetRecordMode = grmNext;
  }
  // Pages the index still lists hold no record's BLOB: they go too.
  std::vector<int32_t> leftOver;
  TZIXKeyPath position;
  for (bool more = PageIndex().GetFirstPosition(sessionID, position); more;
       more = PageIndex().GetNextPosition(sessionID, position))
    leftOver.push_back(PageIndex().GetPageNo(sessionID, position));
  // Page numbers are gathered first, so no page is removed while the index is being walked.
  for (int32_t pageNo : leftOver) LPageManager->RemovePage(sessionID, pageNo);
  PageIndex().EmptyIndex(sessionID);
}

void TZIXDiskBlobManager::Delete(int32_t sessionID) {
  // Does nothing for a table without BLOB fields; otherwise empties and then drops the page index
  // itself.
  if (!HasBlobFields()) return;
  Empty(sessionID);
  PageIndex().DropIndex(sessionID);
}

// ---------------------------------------------------------------------------
// Stored values

bool TZIXDiskBlobManager::IsSmallBlob(int64_t blobSize) const {
  // Small when value, entry header and page count together stay strictly below the page data size:
  // with 4000 data bytes, a value is small while size + header + count < 4000.
  return blobSize + ZIXBlobHeaderSize + ZIXBlobCountSize < int64_t(LPageManager->PageDataSize());
}

template <typename Small, typename Large>
void TZIXDiskBlobManager::Dispatch(int32_t sessionID, const TZIXPageItemID& pageItemID, Small small, Large large) {
  // ZIXLargeBlobItemNo means large and any ID but ZIXAmbiguousBlobID means small. An ambiguous ID
  // tries the kind IsProbablyLargeBlob guesses and, if that raises EZIXException, the other; an
  // error from the second try propagates.
  if (pageItemID.PageItemNo == ZIXLargeBlobItemNo) return large();
  if (pageItemID.PageItemNo != ZIXAmbiguousBlobID) return small();
  const bool largeFirst = IsProbablyLargeBlob(sessionID, pageItemID);
  try {
    largeFirst ? large() : small();
  } catch (const EZIXException&) {
    largeFirst ? small() : large();
  }
}

void TZIXDiskBlobManager::InternalReadBlob(int32_t sessionID, TZIXBlobCache& cache,
                                           const TZIXPageItemID& pageItemID) {
  Dispatch(
      sessionID, pageItemID, [&] { InternalReadSmallBlob(sessionID, cache, pageItemID); },
      [&] { InternalReadLargeBlob(sessionID, cache, pageItemID); });
}

void TZIXDiskBlobManager::InternalDeleteBlob(int32_t sessionID, TZIXPageItemID& pageItemID) {
  Dispatch(
      sessionID, pageItemID, [&] { InternalDeleteSmallBlob(sessionID, pageItemID); },
      [&] { InternalDeleteLargeBlob(sessionID, pageItemID); });
  // Reached only when the delete did not throw; the caller's ID then names nothing.
  pageItemID = NoBlobID;
}

void TZIXDiskBlobManager::InternalWriteBlob(int32_t sessionID, const TZIXBlobCache& cache,
                                            TZIXPageItemID& pageItemID) {
  // Decided by compressed size alone, as IsSmallBlob rules.
  if (IsSmallBlob(cache.CompressedSize()))
    InternalWriteSmallBlob(sessionID, cache, pageItemID);
  else
    InternalWriteLargeBlob(sessionID, cache, pageItemID);
}

// --- Small BLOBs ------------------------------------------------------------

void TZIXDiskBlobManager::InternalReadSmallBlob(int32_t sessionID, TZIXBlobCache& cache,
                                                const TZIXPageItemID& pageItemID) {
  ZIXTakenPage page = TakePageOfType(*LPageManager, sessionID, pageItemID.PageNo, ptTableBlobPage);
  // Raises 20171 when the page has no entry with that ID.
  if (!TZIXSmallBlobPage(page.Get()).ReadBlob(cache, pageItemID))
    throw EZIXException(20171, "Cannot find blob field");
  page.Put();
}

void TZIXDiskBlobManager::InternalWriteSmallBlob(int32_t sessionID, const TZIXBlobCache& cache,
                                                 TZIXPageItemID& pageItemID) {
  // blobSize, header included, is what the page index counts per entry. In copy mode the copy page
  // is tried first; otherwise the index picks a page with room, or a new shared page is added.
  const int32_t blobSize = int32_t(cache.CompressedSize() + ZIXBlobHeaderSize);
  if (FWritingCopiedBlobs) {
    if (AppendCopiedSmallBlob(sessionID, cache, blobSize, pageItemID)) return;
    // The search for room reads the index: it learns the copy's bytes first.
    FlushCopiedBlobPage(sessionID);
  }
  int32_t pageNo = -1;
  ZIXTakenPage page;
  // FindPageForNewBlob answers false when no indexed page has room for blobSize bytes.
  const bool added = !PageIndex().FindPageForNewBlob(sessionID, blobSize, pageNo);
  if (added)
    page = ZIXTakenPage(LPageManager->AddPage(sessionID, ptTableBlobPage));
  else
    page = TakePageOfType(*LPageManager, sessionID, pageNo, ptTableBlobPage);
  TZIXSmallBlobPage view(page.Get());
  const int32_t endOffset = view.EntriesEnd();
  // Here the page index's byte count for the page and the page's own entries disagree; the error
  // shows both.
  if (int64_t(endOffset) + blobSize > view.GetPageDataSize())
    throw EZIXException(20290,
                        "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
                        "SizeInBlobPageIndex=%d",
                        {view.GetBlobCount(), endOffset, blobSize, view.GetPageDataSize(),
                         PageIndex().GetBlobPageAllocatedSpace(sessionID, page->PageNo())});
  view.AddBlob(cache, pageItemID);
  PageIndex().AddBlob(sessionID, blobSize, page->PageNo());
  pageNo = page->PageNo();
  page.Put();
  // A page added during a copy may become the copy page for the values that follow.
  if (FWritingCopiedBlobs && added) NoteCopiedBlobPage(sessionID, pageNo, blobSize);
}

void TZIXDiskBlobManager::NoteCopiedBlobPage(int32_t sessionID, int32_t pageNo, int32_t blobSize) {
  TZIXKeyPath last;
  // The page becomes the copy page only when the index's last position names it. AddBlob above
  // already indexed its first entry, so Bytes starts at blobSize and Unindexed at 0.
  if (!PageIndex().GetLastPosition(sessionID, last) || PageIndex().GetPageNo(sessionID, last) != pageNo)
    return;
  // A new page's first entry took ID 0.
  FCopyPage = TCopyPage{pageNo, blobSize, 0, 1};
}

bool TZIXDiskBlobManager::AppendCopiedSmallBlob(int32_t sessionID, const TZIXBlobCache& cache, int32_t blobSize,
                                                TZIXPageItemID& pageItemID) {
  // Where the copy page's end is known the value is written there with the count as its ID;
  // otherwise AddBlob walks the page.
  return AppendToCopyPage(
      sessionID, blobSize,
      [&](TZIXSmallBlobPage& view, int32_t endOffset) { view.AppendBlobAt(cache, endOffset, pageItemID); },
      [&](TZIXSmallBlobPage& view) {
        view.AddBlob(cache, pageItemID);
        return true;
      });
}

template <typename TAppend, typename TWalk>
bool TZIXDiskBlobManager::AppendToCopyPage(int32_t sessionID, int32_t blobSize, TAppend append, TWalk walk) {
  // The rule the search for room applies to the page's bytes in the index.
  if (FCopyPage.PageNo == -1 || !PageIndex().CanAddNewItem(FCopyPage.Bytes, blobSize) ||
      int64_t(FCopyPage.Bytes) + blobSize > UINT16_MAX)
    return false;
  ZIXTakenPage page = TakePageOfType(*LPageManager, sessionID, FCopyPage.PageNo, ptTableBlobPage);
  TZIXSmallBlobPage view(page.Get());
  // Each value appended to a page walked all its entries before; the
  // copy knows where they end while it chose every ID as AddBlob does.
  const uint16_t count = view.GetBlobCount();
  // The end is known only when the page's count equals the number of values the copy put there, so
  // nothing else was added, and the count is not a reserved ID AddBlob would skip.
  const bool known = count == FCopyPage.Blobs && count != ZIXAmbiguousBlobID && count != ZIXLargeBlobItemNo;
  // Example: after entries of 30 and 50 bytes, headers included, Bytes is 80, so the next entry
  // starts at ZIXBlobCountSize + 80.
  const int64_t endOffset = known ? ZIXBlobCountSize + int64_t(FCopyPage.Bytes) : view.EntriesEnd();
  // A page whose entries take more than the index says: the search for
  // room picks it too and raises.
  if (endOffset + blobSize > view.GetPageDataSize()) return false;
  if (known)
    append(view, int32_t(endOffset));
  else if (!walk(view))
    return false;
  page.Put();
  // The bytes count toward the page at once and toward the index only at the next flush.
  FCopyPage.Bytes += blobSize;
  FCopyPage.Unindexed += blobSize;
  // -1 never equals a page count, so once the end is unknown every later append to this page walks
  // it.
  FCopyPage.Blobs = known ? count + 1 : -1;
  return true;
}

bool TZIXDiskBlobManager::CarryCopiedSmallBlob(int32_t sessionID, TZIXDiskBlobManager& source,
                                               int32_t sourceSessionID, const uint8_t* sourceRecord,
                                               uint8_t* recordBuffer, int32_t fieldNo, TZIXBlobReadHint& hint) {
  // Copies a source field's stored small entry byte for byte onto this table's copy page, without
  // loading it into a cache, and points the destination field at it. Answers false and changes
  // nothing when the ordinary path must do the work: a source cache, a NULL or empty value, a
  // large or ambiguous ID, no entry found, a value too large here, or no room on the copy page.
  // hint lets consecutive rows read a source page in order without walking it.
  TZIXPageItemID sourceID{};
  TZIXBlobCache* cache = nullptr;
  source.GetBlobInfo(sourceRecord, fieldNo, sourceID, cache);
  if (cache != nullptr || source.IsFieldNull(sourceRecord, fieldNo) ||
      !NamesStoredValue(sourceID) || sourceID.PageItemNo == ZIXLargeBlobItemNo ||
      sourceID.PageItemNo == ZIXAmbiguousBlobID)
    return false;
  ZIXTakenPage page = TakePageOfType(*source.LPageManager, sourceSessionID, sourceID.PageNo, ptTableBlobPage);
  TZIXSmallBlobPage sourceView(page.Get());
  const int32_t offset = sourceView.FindEntryOffset(sourceID.PageItemNo, hint);
  if (offset < 0) return false;
  const uint8_t* entry = sourceView.GetPageData() + offset;
  const TZIXDiskBLOBHeader header = LoadBlobHeader(entry);
  // An empty value is stored as none, a large one on pages of its own.
  if (header.CompressedSize <= 0 || header.UncompressedSize <= 0 || !IsSmallBlob(header.CompressedSize))
    return false;
  TZIXPageItemID pageItemID{};
  const bool appended = AppendToCopyPage(
      sessionID, int32_t(header.CompressedSize + ZIXBlobHeaderSize),
      [&](TZIXSmallBlobPage& view, int32_t endOffset) { view.AppendEntryAt(entry, endOffset, pageItemID); },
      [](TZIXSmallBlobPage&) { return false; });
  page.Put();
  if (appended) SetBlobInfo(recordBuffer, fieldNo, pageItemID);
  return appended;
}

void TZIXDiskBlobManager::InternalDeleteSmallBlob(int32_t sessionID, const TZIXPageItemID& pageItemID) {
  ZIXTakenPage page = TakePageOfType(*LPageManager, sessionID, pageItemID.PageNo, ptTableBlobPage);
  TZIXSmallBlobPage view(page.Get());
  int32_t blobSize = 0;
  view.DeleteBlob(pageItemID, blobSize);
  // A page left with no entries is removed; the index is told of the freed bytes either way.
  const bool emptied = view.GetBlobCount() == 0;
  page.Put();
  if (emptied) LPageManager->RemovePage(sessionID, pageItemID.PageNo);
  PageIndex().DeleteBlob(sessionID, blobSize, pageItemID.PageNo);
}

// --- Large BLOBs ------------------------------------------------------------

int64_t TZIXDiskBlobManager::LargeBlobPageCount(int64_t compressedSize) const {
  // Pages a large value's data takes: the header page holds dataSize - ZIXLargeBlobDataOffset
  // bytes and each further page dataSize, rounded up; list pages are not counted. Example:
  // dataSize 1000, data offset 100, 2500 bytes: 900 on the header page and 1600 left, so 1 + (1600
  // + 999) / 1000 = 3 pages.
  const int64_t dataSize = LPageManager->PageDataSize();
  const int64_t onHeaderPage = dataSize - ZIXLargeBlobDataOffset;
  if (compressedSize <= onHeaderPage) return 1;
  return 1 + (compressedSize - onHeaderPage + dataSize - 1) / dataSize;
}

namespace {

// A page a large BLOB may name: inside the file of pageCount pages and not
// a map page.
void CheckBlobPageNo(TZIXDiskPageManager& manager, int32_t pageCount, int32_t pageNo, int32_t namedBy) {
  // Page 0, pages at or past the file's page count and free-space map pages are refused; namedBy
  // is the header page the error reports.
  if (pageNo <= 0 || pageNo >= pageCount || manager.FreeSpaceManager()->IsPagePfsOrEam(pageNo))
    RaiseDamaged(namedBy, "page list names a page outside the blob pages");
}

}  // namespace

void TZIXDiskBlobManager::ReadBlobHeader(int32_t sessionID, int32_t pageCount, int32_t headerPageNo,
                                         TZIXDiskBLOBHeader& header, TZIXPageListLink& link) {
  CheckBlobPageNo(*LPageManager, pageCount, headerPageNo, headerPageNo);
  ZIXTakenPage page = TakePageOfType(*LPageManager, sessionID, headerPageNo, ptTableBlobPage);
  header = LoadBlobHeader(page->PageData());
  link = LoadPageListLink(page->PageData() + ZIXBlobHeaderSize);
  page.Put();
  // The data must lie in pages of the file, and in one memory block.
  if (header.CompressedSize < 0 || header.CompressedSize > ZIXMaxMemoryBlockSize ||
      LargeBlobPageCount(header.CompressedSize) > pageCount)
    RaiseDamaged(headerPageNo, "blob size");
  if (link.ItemCount != LargeBlobPageCount(header.CompressedSize)) RaiseDamaged(headerPageNo, "page list length");
  if (link.StartOffset >= LPageManager->PageDataSize()) RaiseDamaged(headerPageNo, "page list offset");
}

void TZIXDiskBlobManager::ReadLargeBlobPages(int32_t sessionID, int32_t headerPageNo, std::vector<int32_t>& dataPages,
                                             std::vector<int32_t>& listPages, TZIXDiskBLOBHeader* blobHeader) {
  TZIXDiskBLOBHeader header{};
  TZIXPageListLink link{};
  const int32_t pageCount = LPageManager->GetPageCount();
  ReadBlobHeader(sessionID, pageCount, headerPageNo, header, link);
  const int32_t dataSize = LPageManager->PageDataSize();
  const size_t itemCount = size_t(link.ItemCount);
  dataPages.clear();
  listPages.clear();
  std::set<int32_t> data;
  int32_t pageNo = link.StartPageNo;
  int32_t offset = link.StartOffset;
  while (dataPages.size() < itemCount) {
    // Every list page but the first is filled from 0 and adds entries, so
    // a longer chain loops.
    if (listPages.size() > itemCount) RaiseDamaged(headerPageNo, "page list chain");
    CheckBlobPageNo(*LPageManager, pageCount, pageNo, headerPageNo);
    listPages.push_back(pageNo);
    ZIXTakenPage page = TakePageOfType(*LPageManager, sessionID, pageNo, ptTableBlobPage);
    // The first list page is read from the link's offset, later ones from 0.
    for (; offset + ZIXPageListEntrySize <= dataSize && dataPages.size() < itemCount; offset += ZIXPageListEntrySize) {
      const int32_t dataPageNo = LoadValue<int32_t>(page->PageData() + offset);
      CheckBlobPageNo(*LPageManager, pageCount, dataPageNo, headerPageNo);
      if (!data.insert(dataPageNo).second) RaiseDamaged(headerPageNo, "page list names a page twice");
      dataPages.push_back(dataPageNo);
    }
    // The next list page comes from the page header's next-page link.
    pageNo = GetPageHeaderNextPageNo(page->PageHeader());
    offset = 0;
    page.Put();
  }
  if (dataPages.front() != headerPageNo) RaiseDamaged(headerPageNo, "page list does not start with its header");
  std::set<int32_t> lists;
  for (size_t index = 0; index < listPages.size(); ++index) {
    // Only the first list page may also be the last data page, where InternalWriteLargeBlob starts
    // the list behind the data.
    const bool sharedWithData = index == 0 && listPages[0] == dataPages.back();
    if (!lists.insert(listPages[index]).second || (data.count(listPages[index]) && !sharedWithData))
      RaiseDamaged(headerPageNo, "page list chain");
  }
  // Every data page must be a BLOB page.
  for (int32_t dataPageNo : dataPages) TakePageOfType(*LPageManager, sessionID, dataPageNo, ptTableBlobPage).Put();
  if (blobHeader) *blobHeader = header;
}

bool TZIXDiskBlobManager::IsProbablyLargeBlob(int32_t sessionID, const TZIXPageItemID& pageItemID) {
  // Reads the page as if it were a large value's header page and checks that the list length fits
  // the size: above (ItemCount - 2) pages and below ItemCount pages. Example: dataSize 1000 and
  // ItemCount 3 accept sizes 1001 to 2999. An error while reading answers small.
  try {
    ZIXTakenPage page = TakePageOfType(*LPageManager, sessionID, pageItemID.PageNo, ptTableBlobPage);
    const TZIXDiskBLOBHeader header = LoadBlobHeader(page->PageData());
    const TZIXPageListLink link = LoadPageListLink(page->PageData() + ZIXBlobHeaderSize);
    page.Put();
    const int64_t dataSize = LPageManager->PageDataSize();
    return (int64_t(link.ItemCount) - 2) * dataSize < header.CompressedSize &&
           header.CompressedSize < int64_t(link.ItemCount) * dataSize;
  } catch (const EZIXException&) {
    return false;
  }
}

void TZIXDiskBlobManager::InternalReadLargeBlob(int32_t sessionID, TZIXBlobCache& cache,
                                                const TZIXPageItemID& pageItemID) {
  // Copies the data pages into one block in list order: the header page's part from
  // ZIXLargeBlobDataOffset, the rest from 0, up to CompressedSize bytes.
  TZIXDiskBLOBHeader header{};
  std::vector<int32_t> dataPages;
  std::vector<int32_t> listPages;
  ReadLargeBlobPages(sessionID, pageItemID.PageNo, dataPages, listPages, &header);
  ZIXMemoryBlock data;
  if (header.CompressedSize > 0) data = ZIXMemoryBlock(header.CompressedSize);
  int64_t done = 0;
  const int32_t dataSize = LPageManager->PageDataSize();
  for (size_t index = 0; index < dataPages.size() && done < header.CompressedSize; ++index) {
    const int32_t offset = index == 0 ? ZIXLargeBlobDataOffset : 0;
    const int64_t chunk = std::min<int64_t>(header.CompressedSize - done, dataSize - offset);
    ZIXTakenPage page = TakePageOfType(*LPageManager, sessionID, dataPages[index], ptTableBlobPage);
    std::memcpy(data.Data() + done, page->PageData() + offset, size_t(chunk));
    page.Put();
    done += chunk;
  }
  cache.NumBlocks = header.NumBlocks;
  cache.UncompressedSize = header.UncompressedSize;
  cache.Modified = false;
  cache.BlobData = std::move(data);
}

void TZIXDiskBlobManager::InternalWriteLargeBlob(int32_t sessionID, const TZIXBlobCache& cache,
                                                 TZIXPageItemID& pageItemID) {
  const int32_t dataSize = LPageManager->PageDataSize();
  const int64_t size = cache.CompressedSize();
  ZIXTakenPage headerPage(LPageManager->AddPage(sessionID, ptTableBlobPage));
  StoreBlobHeader(headerPage->PageData(), {ZIXLargeBlobItemNo, cache.NumBlocks, size, cache.UncompressedSize});
  std::vector<int32_t> dataPages{headerPage->PageNo()};
  ZIXTakenPage dataPage;
  TZIXPage* current = headerPage.Get();
  int32_t offset = ZIXLargeBlobDataOffset;
  int64_t done = 0;
  for (;;) {
    // At most the room left on the current page; a zero-length value takes the header page only.
    const int64_t chunk = std::min<int64_t>(size - done, dataSize - offset);
    if (chunk > 0) std::memcpy(current->PageData() + offset, cache.BlobData.Data() + done, size_t(chunk));
    done += chunk;
    offset += int32_t(chunk);
    if (done >= size) break;
    dataPage = ZIXTakenPage(LPageManager->AddPage(sessionID, ptTableBlobPage));
    current = dataPage.Get();
    dataPages.push_back(current->PageNo());
    offset = 0;
  }
  TZIXPageListLink link{};
  // The list may begin on the last data page, just behind its data.
  WriteBlobDataPageList(sessionID, dataPages, current, offset, link);
  StorePageListLink(headerPage->PageData() + ZIXBlobHeaderSize, link);
  dataPage.Put();
  headerPage.Put();
  pageItemID = TZIXPageItemID{dataPages.front(), ZIXLargeBlobItemNo};
}

void TZIXDiskBlobManager::WriteBlobDataPageList(int32_t sessionID, const std::vector<int32_t>& dataPages,
                                                TZIXPage* lastDataPage, int32_t endOffset, TZIXPageListLink& link) {
  const int32_t dataSize = LPageManager->PageDataSize();
  ZIXTakenPage listPage;
  TZIXPage* current = lastDataPage;
  int32_t offset = endOffset;
  // Only a page filled to its last byte moves the list's start to a new page; with fewer spare
  // bytes than one entry, the link points at them and entries begin on the next list page.
  if (offset >= dataSize) {
    listPage = ZIXTakenPage(LPageManager->AddPage(sessionID, ptTableBlobPage));
    current = listPage.Get();
    offset = 0;
  }
  link = TZIXPageListLink{current->PageNo(), uint16_t(offset), int32_t(dataPages.size())};
  size_t next = 0;
  for (;;) {
    for (; offset + ZIXPageListEntrySize <= dataSize && next < dataPages.size(); offset += ZIXPageListEntrySize)
      StoreValue(current->PageData() + offset, dataPages[next++]);
    current->SetIsDirty(true);
    if (next == dataPages.size()) break;
    ZIXTakenPage added(LPageManager->AddPage(sessionID, ptTableBlobPage));
    SetPageHeaderNextPageNo(current->PageHeader(), added->PageNo());
    listPage = std::move(added);
    current = listPage.Get();
    offset = 0;
  }
  listPage.Put();
}

void TZIXDiskBlobManager::InternalDeleteLargeBlob(int32_t sessionID, const TZIXPageItemID& pageItemID) {
  std::vector<int32_t> dataPages;
  std::vector<int32_t> listPages;
  // Nothing is freed unless the whole list holds.
  ReadLargeBlobPages(sessionID, pageItemID.PageNo, dataPages, listPages);
  for (int32_t pageNo : dataPages) LPageManager->RemovePage(sessionID, pageNo);
  // The first list page is skipped when it is also the last data page, already removed above.
  for (size_t index = 0; index < listPages.size(); ++index)
    if (!(index == 0 && listPages[0] == dataPages.back())) LPageManager->RemovePage(sessionID, listPages[index]);
}
