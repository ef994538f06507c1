// A page store in memory for tests of the page cache and of what is built
// on it (B-trees, record and BLOB pages).
//
// Use:
//   TMemoryPageStore store;               // 4096-byte pages: 40-byte header, 4056 data bytes
//   TMemoryPageStore small(200);          // 200 data bytes per page, for deep B-trees
//   TMemoryPageStore bare(256, 0);        // no page header: data from byte 0
//   TZIXPage* page = store.AddPage(0, ptTableIndexPage);   // session 0
//   ... change page->PageData(), page->SetIsDirty(true) ...
//   store.PutPage(page);
//   store.ApplyChanges(0);                // or store.CancelChanges(0)
//   EXPECT_EQ(store.TakenPageCount(), 0); // every page taken was put back
//
// Stored images are copied in and out, as from a file: a page a session
// changes is not seen by another session before ApplyChanges. New pages get
// the lowest free page number, so a freed number is handed out again.
//
// Faults: FailReadAt(n), FailWriteAt(n) and FailRemoveAt(n) make the n-th
// read, write or removal from now fail once (1 = the next one). A failed
// read answers False with the invalid State in the header, as a database
// file does (the cache then raises 20299); CorruptReadAt(n) makes the n-th
// read fill the image with garbage and raise MemoryPageStoreChecksumError,
// as a page that fails its checksum does; a failed write raises
// EZIXException MemoryPageStoreWriteError, a failed removal
// MemoryPageStoreRemoveError, and neither changes the stored pages. Writing
// or freeing a page that is not allocated raises
// MemoryPageStoreNotAllocatedError.
//
// Other processes: SetMultiUser(true) makes the cache check shared pages
// against the stored State; WriteStoredPage() changes a stored image as
// another process's commit would (the State advances), FreeBehindCache()
// frees a page as another process would.
#pragma once

#include <cstring>
#include <vector>

#include "engine/storage/pages/ZIXPage.h"
#include "engine/values/ZIXExcept.h"

// The database file's page checksum error.
constexpr int32_t MemoryPageStoreChecksumError = 30446;
// The database file's page write error.
constexpr int32_t MemoryPageStoreWriteError = 10469;
// The database file's page State write, the first step of freeing a page.
constexpr int32_t MemoryPageStoreRemoveError = 20198;
// The temporary store's error for a page it cannot allocate.
constexpr int32_t MemoryPageStoreAddError = 20037;
// The in-memory store's "Page allocation not released".
constexpr int32_t MemoryPageStoreNotAllocatedError = 10393;

class TMemoryPageStore : public TZIXPageManager {
 public:
  explicit TMemoryPageStore(uint16_t pageDataSize = 4056, uint16_t pageHeaderSize = ZIXDiskPageHeaderSize) {
    FPageHeaderSize = pageHeaderSize;
    FPageDataSize = pageDataSize;
    FPageSize = uint16_t(pageHeaderSize + pageDataSize);
  }

  void FailReadAt(int32_t n) { FReadFault = n; }
  void CorruptReadAt(int32_t n) { FChecksumFault = n; }
  void FailWriteAt(int32_t n) { FWriteFault = n; }
  void FailRemoveAt(int32_t n) { FRemoveFault = n; }
  // The n-th new page fails, as a store out of memory or room would.
  void FailAddAt(int32_t n) { FAddFault = n; }
  void SetMultiUser(bool multiUser) { FMultiUser = multiUser; }

  bool IsAllocated(int32_t pageNo) const {
    return pageNo >= 0 && size_t(pageNo) < FAllocated.size() && FAllocated[size_t(pageNo)];
  }
  // The stored (committed) image of a page.
  const uint8_t* StoredPage(int32_t pageNo) const { return FImages.at(size_t(pageNo)).data(); }
  // Changes a stored image as another process's commit would.
  void WriteStoredPage(int32_t pageNo, uint32_t dataOffset, uint8_t value) {
    std::vector<uint8_t>& image = FImages.at(size_t(pageNo));
    image.at(FPageHeaderSize + dataOffset) = value;
    SetPageHeaderStateIfAny(image.data(), AdvancePageState(GetPageHeaderState(image.data())));
  }
  // Frees a page without the cache hearing of it, as another process would.
  void FreeBehindCache(int32_t pageNo) { InternalRemovePage(pageNo); }
  int32_t ReadCount() const { return FReadCount; }
  int32_t WriteCount() const { return FWriteCount; }
  int32_t StateReadCount() const { return FStateReadCount; }

 protected:
  void InternalAddPage(TZIXPage* page) override {
    if (Strikes(FAddFault)) throw EZIXException(MemoryPageStoreAddError, "Cannot allocate a page");
    int32_t pageNo = 0;
    while (IsAllocated(pageNo)) ++pageNo;
    if (size_t(pageNo) == FAllocated.size()) {
      FAllocated.push_back(false);
      FImages.emplace_back();
    }
    FAllocated[size_t(pageNo)] = true;
    FImages[size_t(pageNo)].assign(FPageSize, 0);
    ++FPageCount;
    page->SetPageNo(pageNo);
    page->AllocPageBuffer();
  }

  void InternalRemovePage(int32_t pageNo) override {
    if (Strikes(FRemoveFault)) throw EZIXException(MemoryPageStoreRemoveError, "Cannot free page %d", {pageNo});
    CheckAllocated(pageNo);
    FAllocated[size_t(pageNo)] = false;
    SetPageHeaderStateIfAny(FImages[size_t(pageNo)].data(), ZIXInvalidPageState);
    --FPageCount;
  }

  bool InternalReadPage(TZIXPage* page) override {
    ++FReadCount;
    if (!page->PageBuffer()) page->AllocPageBuffer();
    page->SetReloaded(true);
    if (Strikes(FReadFault) || !IsAllocated(page->PageNo())) {
      SetPageHeaderStateIfAny(page->PageBuffer(), ZIXInvalidPageState);
      return false;
    }
    std::memcpy(page->PageBuffer(), FImages[size_t(page->PageNo())].data(), FPageSize);
    if (Strikes(FChecksumFault)) {
      std::memset(page->PageData(), 0xEE, FPageDataSize);
      throw EZIXException(MemoryPageStoreChecksumError, "Decrypt page error. Check CRC failed. PageNo: %d",
                          {page->PageNo()});
    }
    return true;
  }

  void InternalWritePage(TZIXPage* page) override {
    if (Strikes(FWriteFault)) throw EZIXException(MemoryPageStoreWriteError, "Cannot write page %d", {page->PageNo()});
    CheckAllocated(page->PageNo());
    ++FWriteCount;
    SetPageHeaderStateIfAny(page->PageBuffer(), AdvancePageState(GetPageHeaderState(page->PageBuffer())));
    std::memcpy(FImages[size_t(page->PageNo())].data(), page->PageBuffer(), FPageSize);
  }

  int32_t InternalReadPageState(int32_t pageNo) override {
    ++FStateReadCount;
    if (!IsAllocated(pageNo) || FPageHeaderSize < ZIXDiskPageHeaderSize) return ZIXInvalidPageState;
    return GetPageHeaderState(FImages[size_t(pageNo)].data());
  }

 private:
  // Counts one call against a fault; True for the call that is to fail.
  static bool Strikes(int32_t& fault) { return fault > 0 && --fault == 0; }

  void CheckAllocated(int32_t pageNo) const {
    if (!IsAllocated(pageNo)) throw EZIXException(MemoryPageStoreNotAllocatedError, "Page allocation not released");
  }

  void SetPageHeaderStateIfAny(uint8_t* image, int32_t state) const {
    if (FPageHeaderSize >= ZIXDiskPageHeaderSize) SetPageHeaderState(image, state);
  }

  std::vector<bool> FAllocated;
  std::vector<std::vector<uint8_t>> FImages;
  int32_t FReadFault = 0;
  int32_t FWriteFault = 0;
  int32_t FRemoveFault = 0;
  int32_t FAddFault = 0;
  int32_t FChecksumFault = 0;
  int32_t FReadCount = 0;
  int32_t FWriteCount = 0;
  int32_t FStateReadCount = 0;
};
