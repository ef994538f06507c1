// BLOB pages of a database file and the BLOB manager of a disk table.
//
// A BLOB field's value lives outside the record, in the form the compressed
// BLOB stream gives it (ZIXBlobStream.h): its compressed bytes, block count
// and uncompressed size. The manager neither compresses nor decompresses.
// In a memory record buffer the field takes 10 bytes: the 6-byte BLOB ID
// (page number, then item number) and a 4-byte handle of the field's cache
// in this manager (0: none); the disk record keeps the ID only. A handle is
// looked up in the manager's cache list before use, so a stale or copied
// record buffer never reaches a freed cache. PageNo 0 or -1 means no stored
// value.
//
// A value of CompressedSize bytes is small when CompressedSize + 24 <
// PageDataSize: it then shares a BLOB page (type 11) with others. Such a
// page's data starts with a 16-bit BlobCount, followed by the entries end to
// end: a 22-byte header (BlobID, NumBlocks, CompressedSize, UncompressedSize)
// and the data. The BLOB ID names the page and the entry's BlobID. A larger
// value takes pages of its own: a header page (the 22-byte header, a 10-byte
// link to the page list, data from offset 32), data pages filled from
// offset 0, and the list of those pages (header page first), stored right
// after the data when the last data page has room, else on new pages
// chained through the page header's NextPageNo. Its ID is the header page
// with item number 0xFFFF. A BLOB page index (ZIXBTreePageIndex.h) lists the
// shared pages with the bytes their entries take (22 + CompressedSize each).
//
// New BlobIDs are never 255 nor 0xFFFF: files written elsewhere may carry a
// shared BLOB with ID 255, which is told from a large one by looking at the
// page. Every size and number read from a page is checked before use (the
// entries must lie inside the page, a page list must name distinct BLOB
// pages inside the file, as many as the size needs); a damaged page raises
// ZIXBlobPageDamagedError and a large BLOB whose list fails the check is
// not freed.
//
// No lock of its own: the table data calls it under the database's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/storage/btree/ZIXBTreePageIndex.h"
#include "engine/storage/pages/ZIXPage.h"
#include "engine/values/ZIXBaseEngine.h"
#include "engine/values/ZIXMemory.h"

class TZIXDiskPageManager;
class TZIXCompressedBLOBStream;
class TStream;

// A BLOB page or page list that contradicts itself or the file.
constexpr int32_t ZIXBlobPageDamagedError = 20033;

// The item number of a large BLOB's ID.
constexpr uint16_t ZIXLargeBlobItemNo = 0xFFFF;
// A BlobID that older writers handed out on shared pages, and that a large
// BLOB's ID could be mistaken for; never handed out here.
constexpr uint16_t ZIXAmbiguousBlobID = 255;
// Bytes of a BLOB header, on a shared page or a large BLOB's header page.
constexpr int32_t ZIXBlobHeaderSize = 22;
// Bytes of a shared page's BlobCount.
constexpr int32_t ZIXBlobCountSize = 2;
// Bytes of the link to a large BLOB's page list, after its header.
constexpr int32_t ZIXPageListLinkSize = 10;
// Where a large BLOB's data starts on its header page.
constexpr int32_t ZIXLargeBlobDataOffset = ZIXBlobHeaderSize + ZIXPageListLinkSize;
// Bytes of one page number in a page list.
constexpr int32_t ZIXPageListEntrySize = 4;
// Where the cache handle lies in a BLOB field of a memory record buffer.
constexpr int32_t ZIXBlobCacheHandleOffset = 6;

#pragma pack(push, 1)
struct TZIXDiskBLOBHeader {
  uint16_t BlobID;
  int32_t NumBlocks;
  int64_t CompressedSize;    // bytes of BLOB data that follow
  int64_t UncompressedSize;
};
struct TZIXPageListLink {
  int32_t StartPageNo;
  uint16_t StartOffset;
  int32_t ItemCount;
};
#pragma pack(pop)
static_assert(sizeof(TZIXDiskBLOBHeader) == ZIXBlobHeaderSize);
static_assert(sizeof(TZIXPageListLink) == ZIXPageListLinkSize);

TZIXDiskBLOBHeader LoadBlobHeader(const uint8_t* at);
void StoreBlobHeader(uint8_t* at, const TZIXDiskBLOBHeader& header);
TZIXPageListLink LoadPageListLink(const uint8_t* at);
void StorePageListLink(uint8_t* at, const TZIXPageListLink& link);

// One BLOB field's value held for a record buffer: its compressed bytes
// (no block when there are none) and what the stream needs beside them.
struct TZIXBlobCache {
  int32_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  bool Modified = false;  // assigned by the dataset layer, not yet written
  ZIXMemoryBlock BlobData;

  int64_t CompressedSize() const { return BlobData ? BlobData.Size() : 0; }
};

// Where a read of a shared page's entries in their order stands: the page
// and the entry after the last one found (PageNo -1: none). The entries
// before it were checked when they were walked over.
struct TZIXBlobReadHint {
  int32_t PageNo = -1;
  int32_t Index = 0;
  int32_t Offset = 0;
};

// A shared BLOB page.
class TZIXSmallBlobPage : public TZIXPageController {
 public:
  explicit TZIXSmallBlobPage(TZIXPage* page);

  uint16_t GetBlobCount() const;
  void SetBlobCount(uint16_t value);
  // Where each entry starts in the page data, and after them where the
  // used bytes end; entries that do not lie inside the page raise
  // ZIXBlobPageDamagedError.
  std::vector<int32_t> EntryOffsets(int32_t& endOffset) const;
  // Where the used bytes end, checked as EntryOffsets checks them.
  int32_t EntriesEnd() const;
  // The entry's header and data; an index beyond the entries raises.
  uint8_t* BlobHeader(int32_t index) const;
  uint8_t* BlobData(int32_t index) const;
  // The entry of a BlobID, -1 when none.
  int32_t FindEntry(uint16_t blobID) const;
  // Where the entry of a BlobID starts in the page data, -1 when none;
  // only the entries up to it are checked.
  int32_t FindEntryOffset(uint16_t blobID) const;
  // FindEntryOffset that first tries the entry the hint names on this page:
  // a copy reads a page's values in the order they were stored, each then
  // without a walk from the first. The hint moves to the entry after the
  // one found. The caller does not change the page while it keeps a hint.
  int32_t FindEntryOffset(uint16_t blobID, TZIXBlobReadHint& hint) const;

  // BlobCount when free, else the next free ID upwards (0xFFFE wraps to
  // 0), never 255 or 0xFFFF; none free raises 20172.
  uint16_t GetNewBlobID() const;
  static uint16_t ChooseBlobID(uint16_t first, const std::function<bool(uint16_t)>& isTaken);

  // Appends an entry for the cache's value and names it.
  void AddBlob(const TZIXBlobCache& cache, TZIXPageItemID& pageItemID);
  // AddBlob on a page whose entries the caller knows: they end at
  // endOffset and their IDs are 0 up to the count less one (a page only
  // ever appended to, while the count was no reserved ID), so the entry
  // takes the count as AddBlob would, without the walk over the entries.
  // The caller has checked the room.
  void AppendBlobAt(const TZIXBlobCache& cache, int32_t endOffset, TZIXPageItemID& pageItemID);
  // AppendBlobAt for a stored entry of another page (header and data, its
  // BlobID replaced): the same bytes as for the cache the entry loads.
  void AppendEntryAt(const uint8_t* entry, int32_t endOffset, TZIXPageItemID& pageItemID);
  // Removes the entry, moving the ones after it down; blobSize gets its
  // 22 + CompressedSize. No such entry: 20171.
  void DeleteBlob(const TZIXPageItemID& pageItemID, int32_t& blobSize);
  // Fills the cache from the entry; False, cache untouched, when the page
  // has no such entry.
  bool ReadBlob(TZIXBlobCache& cache, const TZIXPageItemID& pageItemID) const;

 private:
  // Calls visit(index, offset) for each entry in page order after checking
  // it lies inside the page (else ZIXBlobPageDamagedError), until visit
  // gives false; the offset after the last entry walked.
  template <class TVisit>
  int32_t WalkEntries(TVisit&& visit) const;
  // The entry written at endOffset under blobID, and counted.
  void PutBlobAt(const TZIXBlobCache& cache, int32_t endOffset, uint16_t blobID, TZIXPageItemID& pageItemID);
};

class TZIXDiskBlobManager {
 public:
  // No caches, a BLOB page index without root.
  TZIXDiskBlobManager(TZIXDiskPageManager* pageManager, TZIXBaseFieldManager* fieldManager,
                      TZIXBaseRecordManager* recordManager);
  // Frees whatever caches are left; raises nothing (Close reports them).
  ~TZIXDiskBlobManager();
  TZIXDiskBlobManager(const TZIXDiskBlobManager&) = delete;
  TZIXDiskBlobManager& operator=(const TZIXDiskBlobManager&) = delete;

  // Raises 20150 while any cache is live: a record buffer still holds one.
  void Close() const;

  // The BLOB page index's root, 4 bytes (-1: none).
  void LoadMetadata(TStream& stream);
  void SaveMetadata(TStream& stream) const;
  void CreateBlobPageIndex();

  // Every BLOB of every record deleted, the index emptied (tables with
  // BLOB fields only). Delete also drops the index.
  void Empty(int32_t sessionID);
  void Delete(int32_t sessionID);

  // Loads a stored value into a new cache, unless the field has one.
  void ReadBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
  // Stores a modified cache (the old value deleted first) and releases it.
  void WriteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
  void WriteBlobs(int32_t sessionID, uint8_t* recordBuffer);
  // WriteBlob of each field named, which must be BLOB fields: a copy of
  // many records finds them once.
  void WriteBlobsOf(int32_t sessionID, uint8_t* recordBuffer, const std::vector<int32_t>& fieldNos);
  // WriteBlobsOf for a whole-table copy into this table, new and empty
  // when the copy began: a small value goes onto the shared page the copy
  // added last while that page has room by the index's rule, without the
  // search for room, which would try that page first (it is the last the
  // index lists). The index learns the page's new bytes at once, when the
  // copy leaves the page (a value that does not fit) or ends
  // (FlushCopiedBlobPage): nothing reads it meanwhile. The pages are those
  // WriteBlobsOf would fill.
  void WriteCopiedBlobsOf(int32_t sessionID, uint8_t* recordBuffer, const std::vector<int32_t>& fieldNos);
  void FlushCopiedBlobPage(int32_t sessionID);
  // A copy that failed leaves its pages to the session's cancel: what the
  // index was not told goes with them.
  void ForgetCopiedBlobPage() { FCopyPage = {}; }
  void DeleteBlob(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
  void DeleteBlobs(int32_t sessionID, uint8_t* recordBuffer);

  // The field's compressed bytes into stream; a NULL field writes nothing
  // and reports 0 blocks of size 0. A value that cannot be loaded: 20162.
  void CopyBlobFromRecordBufferToStream(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                                        TZIXPartialBLOBDescriptor& blobDescriptor, TStream& stream);
  // A modified BLOB stream becomes the field's new, modified cache; its
  // compressed bytes are the whole of compressedBytes, the stream it was
  // made over. An empty stream makes the field NULL.
  void CopyBlobFromStreamToRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo, TZIXCompressedBLOBStream& stream,
                                        TStream& compressedBytes);
  void ClearBlobInRecordBuffer(uint8_t* recordBuffer, int32_t fieldNo, bool forceClear);

  // The raw value of a field, borrowed from its cache (nil for NULL or
  // empty); a value that cannot be loaded: 20291.
  void GetDirectBlobInfoFromRecordBuffer(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                                         TZIXPartialTemporaryBLOBDescriptor& blobDescriptor,
                                         const uint8_t*& blobData);
  // A new modified cache holding a copy of the raw value.
  void SetDirectBlobInfoFromRecordBuffer(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo,
                                         const TZIXPartialTemporaryBLOBDescriptor& blobDescriptor,
                                         const uint8_t* blobData);

  // For a copy that writes its values as WriteCopiedBlobsOf: the source
  // record's small value of some bytes appended to the copy's page as its
  // stored entry, without a cache on either side, and the record buffer's
  // field naming it. False,
  // nothing changed, for any other value or where the page lacks room:
  // the caller carries it through caches.
  // The hint serves the reads of the source's pages during one copy.
  bool CarryCopiedSmallBlob(int32_t sessionID, TZIXDiskBlobManager& source, int32_t sourceSessionID,
                            const uint8_t* sourceRecord, uint8_t* recordBuffer, int32_t fieldNo,
                            TZIXBlobReadHint& hint);

  bool IsSmallBlob(int64_t blobSize) const;
  // Whether the page reads as a large BLOB's header page whose list length
  // fits its size; False on any failure.
  bool IsProbablyLargeBlob(int32_t sessionID, const TZIXPageItemID& pageItemID);
  // A large BLOB's data pages (header page first) and list pages, checked:
  // ZIXBlobPageDamagedError when the list does not hold. blobHeader, when
  // given, receives the BLOB's header.
  void ReadLargeBlobPages(int32_t sessionID, int32_t headerPageNo, std::vector<int32_t>& dataPages,
                          std::vector<int32_t>& listPages, TZIXDiskBLOBHeader* blobHeader = nullptr);

  // The field's cache, loaded from its page when it has none; nullptr for
  // a NULL field or one that names no stored value.
  const TZIXBlobCache* LoadedFieldCache(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);
  // The field's cache; nullptr when the record buffer names none.
  TZIXBlobCache* FindBlobCache(const uint8_t* recordBuffer, int32_t fieldNo) const;
  size_t LiveCacheCount() const { return FBlobCacheList.size(); }
  TZIXBTreeBlobPageIndex& BlobPageIndex() const { return PageIndex(); }
  TZIXDiskPageManager& PageManager() const { return *LPageManager; }

 private:
  const TZIXFieldDef& BlobField(int32_t fieldNo) const;
  bool IsFieldNull(const uint8_t* recordBuffer, int32_t fieldNo) const;
  void SetFieldNull(uint8_t* recordBuffer, int32_t fieldNo, bool isNull) const;
  bool HasBlobFields() const;
  void GetBlobInfo(const uint8_t* recordBuffer, int32_t fieldNo, TZIXPageItemID& pageItemID,
                   TZIXBlobCache*& blobCache) const;
  void SetBlobInfo(uint8_t* recordBuffer, int32_t fieldNo, const TZIXPageItemID& pageItemID) const;
  TZIXBlobCache& CreateBlobCache(uint8_t* recordBuffer, int32_t fieldNo);
  void FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo, bool forceClear);
  uint32_t NewHandle();
  // The field's cache, loaded from the page when it has none; nullptr for
  // a field that names no stored value.
  TZIXBlobCache* LoadedCache(int32_t sessionID, uint8_t* recordBuffer, int32_t fieldNo);

  // Runs the small or the large variant by the ID; for BlobID 255 the page
  // decides which runs first, and the other runs when that one raises.
  template <typename Small, typename Large>
  void Dispatch(int32_t sessionID, const TZIXPageItemID& pageItemID, Small small, Large large);
  void InternalReadBlob(int32_t sessionID, TZIXBlobCache& cache, const TZIXPageItemID& pageItemID);
  void InternalWriteBlob(int32_t sessionID, const TZIXBlobCache& cache, TZIXPageItemID& pageItemID);
  void InternalDeleteBlob(int32_t sessionID, TZIXPageItemID& pageItemID);
  void InternalReadSmallBlob(int32_t sessionID, TZIXBlobCache& cache, const TZIXPageItemID& pageItemID);
  void InternalReadLargeBlob(int32_t sessionID, TZIXBlobCache& cache, const TZIXPageItemID& pageItemID);
  void InternalWriteSmallBlob(int32_t sessionID, const TZIXBlobCache& cache, TZIXPageItemID& pageItemID);
  // A copy's small value onto its page (WriteCopiedBlobsOf); False when
  // there is none or the value does not fit it.
  bool AppendCopiedSmallBlob(int32_t sessionID, const TZIXBlobCache& cache, int32_t blobSize,
                             TZIXPageItemID& pageItemID);
  // The copy's page taken where a value of blobSize fits it; append(view,
  // endOffset) writes the entry where the copy knows the entries' end,
  // else walk(view) writes it after a walk; nullptr as walk refuses that.
  template <typename TAppend, typename TWalk>
  bool AppendToCopyPage(int32_t sessionID, int32_t blobSize, TAppend append, TWalk walk);
  // After the search for room added pageNo for a copy: the copy goes on
  // with it where it is the last page the index lists.
  void NoteCopiedBlobPage(int32_t sessionID, int32_t pageNo, int32_t blobSize);
  void InternalWriteLargeBlob(int32_t sessionID, const TZIXBlobCache& cache, TZIXPageItemID& pageItemID);
  void InternalDeleteSmallBlob(int32_t sessionID, const TZIXPageItemID& pageItemID);
  void InternalDeleteLargeBlob(int32_t sessionID, const TZIXPageItemID& pageItemID);

  // A large BLOB's header and link, checked against a file of pageCount
  // pages.
  void ReadBlobHeader(int32_t sessionID, int32_t pageCount, int32_t headerPageNo, TZIXDiskBLOBHeader& header,
                      TZIXPageListLink& link);
  // Data pages a large BLOB of this size takes.
  int64_t LargeBlobPageCount(int64_t compressedSize) const;
  void WriteBlobDataPageList(int32_t sessionID, const std::vector<int32_t>& dataPages, TZIXPage* lastDataPage,
                             int32_t endOffset, TZIXPageListLink& link);

  TZIXDiskPageManager* LPageManager;
  TZIXBaseFieldManager* LFieldManager;
  TZIXBaseRecordManager* LRecordManager;
  std::map<uint32_t, std::unique_ptr<TZIXBlobCache>> FBlobCacheList;
  // The page index, made when first used: a table without BLOB fields, or
  // one whose statement reads none, never asks for it. Until then its root
  // is the one the metadata holds.
  TZIXBTreeBlobPageIndex& PageIndex() const;
  mutable std::unique_ptr<TZIXBTreeBlobPageIndex> FBlobPageIndex;
  int32_t FIndexRootPageNo = -1;
  uint32_t FLastHandle = 0;
  // The shared page a copy fills (PageNo -1: none): its bytes in all and
  // those the index has not been told. The copy added the page and every
  // entry on it: while their IDs run from 0 up (Blobs of them; -1 once one
  // was chosen otherwise) they end at ZIXBlobCountSize + Bytes.
  struct TCopyPage {
    int32_t PageNo = -1;
    int32_t Bytes = 0;
    int32_t Unindexed = 0;
    int32_t Blobs = -1;
  };
  TCopyPage FCopyPage;
  bool FWritingCopiedBlobs = false;
};
