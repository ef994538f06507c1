/*
 * Implements the page cache. TZIXPage holds one page image and its bookkeeping. TZIXSortedPageList
 * keeps pages sorted by number with an LRU chain and owns them through raw pointers.
 * TZIXPageManager routes requests through each session's dirty list, one shared list, and reads
 * from storage. GetPage looks in the session's dirty pages, then in the shared cache
 * (synchronising against the file's State in multi-user mode), then reads the page. Every GetPage
 * needs a matching PutPage, usually through ZIXTakenPage. ApplyChanges writes a session's dirty
 * pages and publishes them as shared; CancelChanges drops them. Pages dropped while in use wait in
 * FRetiredPages for their last PutPage.
 */
#include "engine/storage/pages/ZIXPage.h"

#include <algorithm>
#include <cstring>

#include "engine/values/ZIXMemory.h"
#include "engine/values/ZIXArrayGrowth.h"
#include "engine/values/ZIXExcept.h"
#include "platform/os/Environment.h"

// ---------------------------------------------------------------- TZIXPage

TZIXPage::TZIXPage(TZIXPageManager* pageManager) : LPageManager(pageManager) {}

TZIXPage::~TZIXPage() {
  // An owned buffer is handed to a ZIXMemoryBlock that goes out of scope at once, so it is freed
  // with that block; a borrowed buffer is left to its lender.
  if (FOwnBuffer && FPageBuffer) {
    ZIXMemoryBlock ownBuffer(FPageBuffer);
  }
}

void TZIXPage::AllocPageBuffer() {
  // A page-sized buffer the page already owns is zeroed and reused. Otherwise a new block is
  // taken, zero-filled because of the true argument.
  if (OwnsPageSizedBuffer())
    ClearPageBuffer();
  else
    TakePageSizedBuffer(static_cast<uint8_t*>(ZIXMemoryBlock(PageSize(), true).Release()));
  // Runs after the buffer is zeroed or freshly allocated, so every byte outside the header is
  // zero.
  InitHeader();
}

void TZIXPage::TakePageSizedBuffer(uint8_t* buffer) {
  // SetPageBuffer clears the page-sized flag, so the flag is set only afterwards. Only a buffer
  // exactly PageSize() long may be passed here.
  SetPageBuffer(buffer, true);
  FPageSizedBuffer = true;
}

void TZIXPage::ResetForReuse() {
  // Forgets the number, list, LRU links, session and checks of a former use. The buffer and its
  // ownership stay, so a spare page can lend its buffer or be reused whole.
  FPageNo = -1;
  FIsDirty = false;
  FUseCount = 0;
  FParentList = nullptr;
  FLRUOlder = nullptr;
  FLRUNewer = nullptr;
  FLRUStamp = 0;
  FSessionID = -1;
  FReloaded = false;
  FEncryptionEnabled = true;
  FReadFailed = false;
  FCheckedGeneration = 0;
  FTableStates.clear();
}

void TZIXPage::InitHeader() {
  // A store without a page header keeps its data from byte 0: writing a
  // header there would overwrite data (or run past a small page).
  if (PageHeaderSize() < ZIXDiskPageHeaderSize || !FPageBuffer) return;
  uint8_t* header = FPageBuffer;
  std::memcpy(header + offsetof(TZIXDiskPageHeader, Signature), ZIXPageSignature, 4);
  SetPageHeaderState(header, 0);
  SetPageHeaderType(header, ptUnknownPage);
  SetPageHeaderNextPageNo(header, -1);
  StoreValue<uint32_t>(header + offsetof(TZIXDiskPageHeader, CRC32), 0);
  // Zeroes CRCType, HashType, Cipherype and MACType, the four one-byte fields starting at offset
  // 18.
  std::memset(header + offsetof(TZIXDiskPageHeader, CRCType), 0, 4);
  StoreValue<int32_t>(header + offsetof(TZIXDiskPageHeader, ObjectID), -1);
  // RecordID is stored unaligned at offset 26 like every other field, never through a cast of the
  // buffer.
  StoreValue(header + offsetof(TZIXDiskPageHeader, RecordID), TZIXPageItemID{-1, 0});
}

void TZIXPage::ClearPageBuffer() {
  // Zeroes PageSize() bytes, so the buffer must be at least one page long.
  if (FPageBuffer) std::memset(FPageBuffer, 0, PageSize());
}

void TZIXPage::FreeAndNilPageBuffer() {
  if (FOwnBuffer && FPageBuffer) {
    void* buffer = FPageBuffer;
    // The pointer is cleared before the memory goes, so the page never refers to freed memory; a
    // borrowed buffer is only forgotten.
    FPageBuffer = nullptr;
    MemoryManager.FreeAndNilMem(buffer);
  }
  FPageBuffer = nullptr;
  FPageSizedBuffer = false;
}

void TZIXPage::SetPageBuffer(uint8_t* buffer, bool ownBuffer) {
  // Passing the current pointer again keeps it; any other pointer first frees an owned old buffer.
  // The page-sized flag is dropped until TakePageSizedBuffer sets it.
  if (buffer != FPageBuffer) FreeAndNilPageBuffer();
  FPageBuffer = buffer;
  FOwnBuffer = ownBuffer;
  FPageSizedBuffer = false;
}

void TZIXPage::EnlargePageBuffer(int32_t bufferSize) {
  if (!FPageBuffer) throw EZIXException(20038, "Invalid page buffer. Buffer is Nil");
  // A smaller size would cut the image, so only growth or an equal size is accepted.
  if (bufferSize < PageSize()) throw EZIXException(20039, "Invalid page modification");
  // An owned buffer grows through ReallocMem, which may move it, so FPageBuffer is taken back from
  // `buffer`.
  if (FOwnBuffer) {
    void* buffer = FPageBuffer;
    MemoryManager.ReallocMem(buffer, bufferSize);
    FPageBuffer = static_cast<uint8_t*>(buffer);
    // The flag stays true only for an exact page size: 2 × PageSize() gives false, and RecyclePage
    // will not hand that buffer out as a page buffer.
    FPageSizedBuffer = bufferSize == PageSize();
    return;
  }
  // A borrowed buffer is copied into a new zero-filled block, and the page then owns the copy; the
  // lender's memory is never resized or freed.
  ZIXMemoryBlock copy(bufferSize, true);
  std::memcpy(copy.Data(), FPageBuffer, PageSize());
  FPageBuffer = static_cast<uint8_t*>(copy.Release());
  FOwnBuffer = true;
  FPageSizedBuffer = bufferSize == PageSize();
}

bool TZIXPage::Synchronize() {
  TZIXPageManager& manager = *LPageManager;
  // Single-user mode, a store without a page header, or a missing buffer leaves nothing to
  // compare, and the image is used as it is.
  if (!manager.FMultiUser || PageHeaderSize() < ZIXDiskPageHeaderSize || !FPageBuffer) return true;
  // The State stored in the file is compared with the image's State: equal means the image is
  // current, different means it is read again.
  int32_t storedState = manager.InternalReadPageState(FPageNo);
  // An unreadable State keeps the image but leaves the invalid State in it,
  // so that the next check reads the page again.
  if (storedState == ZIXInvalidPageState || storedState == GetPageHeaderState(FPageBuffer)) {
    SetPageHeaderState(FPageBuffer, storedState);
    // Only a State actually read confirms the image. An invalid one stamps no generation, so the
    // page is not taken as checked.
    if (storedState != ZIXInvalidPageState) FCheckedGeneration = manager.FViewGeneration;
    return true;
  }
  // A failed re-read returns false; SynchronizeSharedPage then drops the page from the shared
  // list.
  if (!manager.InternalReadPage(this)) return false;
  // FCheckedGeneration records the view generation in which the image was last confirmed against
  // the file.
  FCheckedGeneration = manager.FViewGeneration;
  return true;
}

bool TZIXPage::GetTableState(int32_t sessionID, int32_t& tableState) const {
  // Slots follow the session manager's indexing, sessionID + 2. A session beyond the vector has no
  // state; otherwise the answer is the slot's assigned flag.
  int64_t index = int64_t(sessionID) + 2;
  if (index < 0 || index >= int64_t(FTableStates.size())) return false;
  tableState = FTableStates[size_t(index)].TableState;
  return FTableStates[size_t(index)].IsTableStateValueAssigned;
}

void TZIXPage::SetTableState(int32_t sessionID, int32_t tableState) {
  int64_t index = int64_t(sessionID) + 2;
  if (index < 0) return;  // no session has such an ID
  // The vector grows to cover the index: session 3 on an empty vector makes six slots.
  if (index >= int64_t(FTableStates.size())) FTableStates.resize(size_t(index) + 1);
  FTableStates[size_t(index)] = {tableState, true};
}

// ------------------------------------------------------ TZIXSortedPageList

TZIXSortedPageList::TZIXSortedPageList(int32_t size) { SetSize(size); }

TZIXSortedPageList::~TZIXSortedPageList() { DestroyFrom(0); }

int32_t TZIXSortedPageList::SearchPosition(int32_t pageNo) const {
  // Only the first ItemCount keys are live; the vector may be longer, up to AllocItemCount. Keys
  // [3, 8, 12] searched for 9 give position 2.
  auto end = KeyItems.begin() + ItemCount;
  return int32_t(std::lower_bound(KeyItems.begin(), end, pageNo) - KeyItems.begin());
}

int32_t TZIXSortedPageList::FindPosition(int32_t pageNo) const {
  int32_t position = SearchPosition(pageNo);
  // -1 when the number is absent, including when lower_bound lands past the live items.
  return position < ItemCount && KeyItems[position] == pageNo ? position : -1;
}

TZIXPage* TZIXSortedPageList::Find(int32_t pageNo) const {
  // Below MemoFromCount items a binary search is used directly. From there on, a memo slot chosen
  // by MemoEntry from the page number keeps the page last found there.
  if (ItemCount < MemoFromCount) {
    int32_t position = FindPosition(pageNo);
    return position < 0 ? nullptr : ValueItems[position];
  }
  // The memo is made on first need. Find is const, so FMemo can change here.
  if (FMemo.empty()) FMemo.resize(MemoSize);
  TMemoEntry& entry = MemoEntry(pageNo);
  // Several numbers can share a slot, so both Page and PageNo must match.
  if (entry.Page != nullptr && entry.PageNo == pageNo) return entry.Page;
  int32_t position = FindPosition(pageNo);
  if (position < 0) return nullptr;
  entry = {pageNo, ValueItems[position]};
  return entry.Page;
}

void TZIXSortedPageList::Forget(int32_t itemNo) {
  // Must run while slot itemNo still holds the leaving page and its key. The memo entry is cleared
  // only if it still names that page, because another number sharing the slot may have replaced
  // it.
  if (FMemo.empty()) return;
  const TZIXPage* page = ValueItems[itemNo];
  TMemoEntry& entry = MemoEntry(KeyItems[itemNo]);
  if (entry.Page == page) entry = TMemoEntry();
}

TZIXPage* TZIXSortedPageList::Insert(std::unique_ptr<TZIXPage> page) {
  TZIXPage* inserted = page.get();
  int32_t position = SearchPosition(inserted->PageNo());
  // The stamp comes from a counter that only rises, so a later insert or use always carries a
  // larger stamp.
  inserted->FLRUStamp = ++LRUCount;
  // No check for an existing page of the same number is made here. lower_bound puts the new page
  // before any equal key.
  InsertByPosition(position, inserted->PageNo(), std::move(page));
  return inserted;
}

void TZIXSortedPageList::InsertByPosition(int32_t itemNo, int32_t key, std::unique_ptr<TZIXPage> page) {
  int32_t oldCount = ItemCount;
  // Growing first makes room. SetSize to a larger count destroys nothing, so the shift below only
  // moves pointers.
  SetSize(oldCount + 1);
  std::move_backward(KeyItems.begin() + itemNo, KeyItems.begin() + oldCount,
                     KeyItems.begin() + oldCount + 1);
  std::move_backward(ValueItems.begin() + itemNo, ValueItems.begin() + oldCount,
                     ValueItems.begin() + oldCount + 1);
  KeyItems[itemNo] = key;
  // FParentList marks membership: UpdateLRU, DeletePages and PutPage tell a page's list from it
  // without a search.
  page->FParentList = this;
  LinkNewest(page.get());
  // The list takes ownership as a raw pointer, which DestroyFrom or a Delete gives up later.
  ValueItems[itemNo] = page.release();
}

void TZIXSortedPageList::LinkNewest(TZIXPage* page) {
  // The LRU chain runs from LRUOldest through FLRUNewer links to LRUNewest.
  page->FLRUOlder = LRUNewest;
  page->FLRUNewer = nullptr;
  (LRUNewest ? LRUNewest->FLRUNewer : LRUOldest) = page;
  LRUNewest = page;
}

void TZIXSortedPageList::Unlink(TZIXPage* page) {
  // A walk that would visit this page next moves on to its newer neighbour, so pages deleted
  // during a walk (as in DropUnusedSharedPages) never leave it on a detached link.
  if (LRUNextInWalk == page) LRUNextInWalk = page->FLRUNewer;
  (page->FLRUOlder ? page->FLRUOlder->FLRUNewer : LRUOldest) = page->FLRUNewer;
  (page->FLRUNewer ? page->FLRUNewer->FLRUOlder : LRUNewest) = page->FLRUOlder;
  page->FLRUOlder = page->FLRUNewer = nullptr;
}

std::unique_ptr<TZIXPage> TZIXSortedPageList::Delete(int32_t pageNo) {
  // An empty list and a missing number raise distinct errors, 20165 and 20166; the latter reports
  // the key and the count.
  if (ItemCount == 0) throw EZIXException(20165, "TSortedPageList.Delete - no elements in array!");
  int32_t position = FindPosition(pageNo);
  if (position < 0)
    throw EZIXException(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {pageNo, ItemCount});
  return DeleteByPosition(position);
}

std::unique_ptr<TZIXPage> TZIXSortedPageList::DeleteByPosition(int32_t itemNo) {
  // The memo is cleared first, while the slot still holds the page and its key.
  Forget(itemNo);
  // Ownership moves to the returned pointer, and the slot is emptied before the shift.
  std::unique_ptr<TZIXPage> page(ValueItems[itemNo]);
  ValueItems[itemNo] = nullptr;
  page->FParentList = nullptr;
  Unlink(page.get());
  std::move(KeyItems.begin() + itemNo + 1, KeyItems.begin() + ItemCount, KeyItems.begin() + itemNo);
  std::move(ValueItems.begin() + itemNo + 1, ValueItems.begin() + ItemCount, ValueItems.begin() + itemNo);
  ValueItems[ItemCount - 1] = nullptr;  // moved down: not destroyed by the shrink
  SetSize(ItemCount - 1);
  return page;
}

// Removes many pages in one compaction instead of one shift per page. Every page is checked before
// anything changes, so a stranger in `pages` throws with the list intact.
std::vector<std::unique_ptr<TZIXPage>> TZIXSortedPageList::DeletePages(const std::vector<TZIXPage*>& pages) {
  for (TZIXPage* page : pages)
    if (page->FParentList != this) throw EZIXException(20167, "Page not found");
  std::vector<std::unique_ptr<TZIXPage>> taken;
  taken.reserve(pages.size());
  // A page leaving is told by its parent, cleared here, as the pass below
  // meets it.
  for (TZIXPage* page : pages) {
    if (page->FParentList != this) continue;  // named twice
    Unlink(page);
    // A cleared FParentList marks the page as leaving for the compaction below.
    page->FParentList = nullptr;
  }
  int32_t kept = 0;
  for (int32_t itemNo = 0; itemNo < ItemCount; ++itemNo) {
    // Items [2, 5, 9] with page 5 leaving end as [2, 9], and `taken` holds page 5.
    if (ValueItems[itemNo]->FParentList != this) {
      Forget(itemNo);
      taken.emplace_back(ValueItems[itemNo]);
      ValueItems[itemNo] = nullptr;
      continue;
    }
    if (kept != itemNo) {
      KeyItems[kept] = KeyItems[itemNo];
      ValueItems[kept] = ValueItems[itemNo];
      ValueItems[itemNo] = nullptr;
    }
    ++kept;
  }
  // The positions from `kept` on hold no page now: nothing is destroyed.
  SetSize(kept);
  return taken;
}

void TZIXSortedPageList::Clear() {
  // The pages are destroyed, not returned. ItemCount is set directly, so the arrays keep their
  // allocation.
  DestroyFrom(0);
  ItemCount = 0;
}

std::vector<std::unique_ptr<TZIXPage>> TZIXSortedPageList::TakeAll() {
  std::vector<std::unique_ptr<TZIXPage>> pages;
  pages.reserve(size_t(ItemCount));
  // Pages are handed over in key order. Forget runs before the slot is nulled, because it reads
  // the slot's page.
  for (int32_t itemNo = 0; itemNo < ItemCount; ++itemNo) {
    ValueItems[itemNo]->FParentList = nullptr;
    Unlink(ValueItems[itemNo]);
    Forget(itemNo);
    pages.emplace_back(ValueItems[itemNo]);
    ValueItems[itemNo] = nullptr;
  }
  // The arrays stay allocated and every LRU link is undone, so the list is left empty but ready to
  // be reused.
  ItemCount = 0;
  return pages;
}

// Deletes the pages from `from` to the end but leaves ItemCount to the caller. Slots already
// nulled are skipped for unlinking, and deleting a null pointer does nothing.
void TZIXSortedPageList::DestroyFrom(int32_t from) {
  for (int32_t itemNo = from; itemNo < ItemCount; ++itemNo) {
    if (ValueItems[itemNo]) {
      Unlink(ValueItems[itemNo]);
      Forget(itemNo);
    }
    delete ValueItems[itemNo];
    ValueItems[itemNo] = nullptr;
  }
}

void TZIXSortedPageList::SetSize(int32_t newSize) {
  // Shrinking destroys the pages past newSize before the arrays change size.
  DestroyFrom(newSize);
  // Zero frees both arrays entirely.
  if (newSize == 0) {
    std::vector<int32_t>().swap(KeyItems);
    std::vector<TZIXPage*>().swap(ValueItems);
    AllocItemCount = 0;
  } else if (newSize > AllocItemCount) {
    // GrownAllocation picks the new capacity from AllocBy and MaxAllocBy, so growth comes in steps
    // rather than one slot at a time.
    AllocItemCount = GrownAllocation(AllocItemCount, newSize, AllocBy, MaxAllocBy);
    KeyItems.resize(size_t(AllocItemCount));
    ValueItems.resize(size_t(AllocItemCount));
  } else if (newSize < ItemCount && ShrinkAllocation(AllocItemCount, newSize, deAllocBy, MaxAllocBy)) {
    AllocItemCount = newSize;
    KeyItems.resize(size_t(newSize));
    KeyItems.shrink_to_fit();
    ValueItems.resize(size_t(newSize));
    ValueItems.shrink_to_fit();
  }
  ItemCount = newSize;
}

void TZIXSortedPageList::UpdateLRU(TZIXPage* page) {
  // The list keeps each page's parent: a page of this list is one of its
  // items, without a search.
  if (page->FParentList != this) throw EZIXException(20167, "Page not found");
  // The fresh stamp and the move to the newest end keep the oldest end for the least recently used
  // pages, which trims drop first.
  page->FLRUStamp = ++LRUCount;
  Unlink(page);
  LinkNewest(page);
}

TZIXPage* TZIXSortedPageList::FirstByLRU() {
  // The walk position lives in the list, so only one LRU walk may run at a time.
  LRUNextInWalk = LRUOldest;
  return NextByLRU();
}

TZIXPage* TZIXSortedPageList::NextByLRU() {
  TZIXPage* page = LRUNextInWalk;
  if (page) LRUNextInWalk = page->FLRUNewer;
  return page;
}

// --------------------------------------------------------- TZIXPageManager

TZIXPageManager::TZIXPageManager()
    : FCacheCapacity(CacheCapacityForFreeMemory(MemoryManager.GetFreeMemorySize())),
      FSharedPages(std::make_unique<TZIXSortedPageList>(0)) {}

// The lists own the pages and destroy them with themselves.
TZIXPageManager::~TZIXPageManager() = default;

void TZIXPageManager::AllocPageBufferForRead(TZIXPage& page) {
  // A page that already owns a page-sized buffer reads into it.
  if (page.OwnsPageSizedBuffer()) return;
  if (FSparePages.empty()) {
    // Not zero-filled: the read writes every byte, and a short one zeroes
    // what it did not read (a key lookup reads a page it has not seen in
    // nearly every statement, and the fill cost more than the read).
    page.TakePageSizedBuffer(static_cast<uint8_t*>(ZIXMemoryBlock(page.PageSize()).Release()));
    return;
  }
  // The newest spare gives its buffer, and its page object is destroyed as `spare` goes.
  std::unique_ptr<TZIXPage> spare = std::move(FSparePages.back());
  FSparePages.pop_back();
  page.TakePageSizedBuffer(spare->FPageBuffer);
  // Nulling the spare's pointer keeps its destruction from freeing the buffer now owned by `page`.
  spare->FPageBuffer = nullptr;
}

std::unique_ptr<TZIXPage> TZIXPageManager::NewPage() {
  // A spare is reused whole, buffer included, and comes already reset by RecyclePage.
  if (FSparePages.empty()) return std::make_unique<TZIXPage>(this);
  std::unique_ptr<TZIXPage> page = std::move(FSparePages.back());
  FSparePages.pop_back();
  return page;
}

size_t TZIXPageManager::SparePageLimit() const {
  // After an early write of many pages the limit rises to that count: writing 500 pages early
  // allows up to 500 spares until TrimSparePages resets it.
  return std::max(MinSparePages + size_t(TrimBatch()), FEarlyWrittenPages);
}

void TZIXPageManager::RecyclePage(std::unique_ptr<TZIXPage> page) noexcept {
  // The address sanitizer's build sees every page go; a buffer of another
  // size (enlarged, or borrowed) is not a page buffer to hand out.
  if (!ZIXKeepsFreedBuffers || FSparePages.size() >= SparePageLimit() || !page->OwnsPageSizedBuffer()) return;
  page->ResetForReuse();
  try {
    FSparePages.push_back(std::move(page));
  } catch (const std::bad_alloc&) {
    // Not kept: the page goes with `page`, as it would without spares.
  }
}

void TZIXPageManager::TrimSparePages() {
  FEarlyWrittenPages = 0;
  if (FSparePages.size() > SparePageLimit()) FSparePages.resize(SparePageLimit());
}

int32_t TZIXPageManager::CacheCapacityForFreeMemory(int64_t freeMemorySize) {
  // No free memory, or a negative reading, gives a cache of zero pages.
  if (freeMemorySize <= 0) return 0;
  // Free memory of ten times FreeMemoryPerCachedPage gives a ten-page cache, capped at
  // MaxCacheCapacity.
  return int32_t(std::min<int64_t>(freeMemorySize / FreeMemoryPerCachedPage, MaxCacheCapacity));
}

void TZIXPageManager::CheckAllChangesApplied() const {
  for (const auto& session : FSessions)
    if (session->DirtyPages.Count() > 0) throw EZIXException(20097, "Cannot free non-commited pages");
}

void TZIXPageManager::AddDeferredChanges(IZIXDeferredChanges* holder) {
  // A holder is kept once however often it is added.
  if (std::find(FDeferredChanges.begin(), FDeferredChanges.end(), holder) == FDeferredChanges.end())
    FDeferredChanges.push_back(holder);
}

void TZIXPageManager::RemoveDeferredChanges(IZIXDeferredChanges* holder) noexcept {
  // std::erase removes every entry equal to the holder.
  std::erase(FDeferredChanges, holder);
}

void TZIXPageManager::WriteDeferredChanges(int32_t sessionID) {
  // A holder that wrote its changes leaves the list: walk a copy.
  const std::vector<IZIXDeferredChanges*> holders = FDeferredChanges;
  for (IZIXDeferredChanges* holder : holders) holder->WriteDeferredChanges(sessionID);
}

// As the method is noexcept, a holder that throws here ends the program.
void TZIXPageManager::DropDeferredChanges(int32_t sessionID) noexcept {
  const std::vector<IZIXDeferredChanges*> holders = FDeferredChanges;
  for (IZIXDeferredChanges* holder : holders) holder->DropDeferredChanges(sessionID);
}

int32_t TZIXPageManager::GetPageCount() { return FPageCount; }

// The base manager never skips synchronisation, stores no table state, and reads and saves nothing
// from a stream.
bool TZIXPageManager::IsSafeNotToSyncPage(int32_t, TZIXPage*) { return false; }

void TZIXPageManager::UpdatePageTableState(int32_t, TZIXPage*) {}

void TZIXPageManager::LoadFromStream(TStream&) {}

void TZIXPageManager::SaveToStream(TStream&) {}

// The base manager reads no State, and the invalid State makes Synchronize keep the image without
// marking it checked.
int32_t TZIXPageManager::InternalReadPageState(int32_t) { return ZIXInvalidPageState; }

void TZIXPageManager::CompleteWrittenChanges(int32_t) {}

TZIXSessionPageInfo* TZIXPageManager::AddNewSession(int32_t sessionID) {
  // No check for an existing entry is made here; FindOrAddSession looks first.
  auto session = std::make_unique<TZIXSessionPageInfo>();
  session->SessionID = sessionID;
  FSessions.push_back(std::move(session));
  return FSessions.back().get();
}

TZIXSessionPageInfo* TZIXPageManager::FindSession(int32_t sessionID) const {
  // A linear search: the session list is walked for each lookup.
  for (const auto& session : FSessions)
    if (session->SessionID == sessionID) return session.get();
  return nullptr;
}

TZIXSessionPageInfo& TZIXPageManager::FindOrAddSession(int32_t sessionID) {
  TZIXSessionPageInfo* session = FindSession(sessionID);
  return session ? *session : *AddNewSession(sessionID);
}

const TZIXSessionPageInfo* TZIXPageManager::SessionPages(int32_t sessionID) const {
  return FindSession(sessionID);
}

void TZIXPageManager::RemovePage(int32_t sessionID, int32_t pageNo) {
  TZIXIntegerArray& removed = FindOrAddSession(sessionID).RemovedPageNumbers;
  // Freeing one number twice at commit would hand the page out twice later.
  if (!removed.IsValueExists(pageNo)) removed.Append(pageNo);
}

TZIXPage* TZIXPageManager::GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType,
                                   bool synchronizeAllowed) {
  // -1 is refused; any other ID gets a session entry on first use.
  if (sessionID == -1) throw EZIXException(20186, "Invalid Session ID");
  TZIXSessionPageInfo& session = FindOrAddSession(sessionID);
  // The session's own changed image comes first, so the session sees its uncommitted changes.
  TZIXPage* page = session.DirtyPages.Find(pageNo);
  if (!page) {
    page = FSharedPages->Find(pageNo);
    if (page) {
      // Checked before synchronising: the holder's image must not change.
      CheckNotUsedByOtherSession(page, sessionID);
      if (synchronizeAllowed) SynchronizeSharedPage(sessionID, page, pageType);
    } else {
      // A miss in both lists reads the page and adds it to the shared cache.
      page = ReadPageIntoCache(sessionID, pageNo, pageType);
    }
  }
  // Also guards pages found in the dirty list or freshly read.
  CheckNotUsedByOtherSession(page, sessionID);
  // TakePage makes this session the page's user, and each take needs its own PutPage.
  TakePage(page, sessionID);
  return page;
}

void TZIXPageManager::CheckNotUsedByOtherSession(const TZIXPage* page, int32_t sessionID) const {
  if (page->FUseCount > 0 && page->FSessionID != sessionID)
    throw EZIXException(20090, "Page is used by other session");
}

void TZIXPageManager::TakePage(TZIXPage* page, int32_t sessionID) {
  page->FSessionID = sessionID;
  ++page->FUseCount;
  ++FTakenPageCount;
}

[[noreturn]] static void RaisePageReadError(int32_t pageNo, uint16_t pageType) {
  throw EZIXException(20299, "Error reading database file page. Page No: %d, type %d",
                      {pageNo, int32_t(pageType)});
}

// The page is cached only after the read and the type check both succeed. On an exception the
// unique_ptr frees it, and nothing is left in the shared list.
TZIXPage* TZIXPageManager::ReadPageIntoCache(int32_t sessionID, int32_t pageNo, uint16_t pageType) {
  std::unique_ptr<TZIXPage> page = NewPage();
  page->FPageNo = pageNo;
  page->FSessionID = sessionID;
  if (!InternalReadPage(page.get()) || !page->FPageBuffer) RaisePageReadError(pageNo, pageType);
  // The type check is skipped when CRC errors are ignored, in a store without a page header, and
  // for ptAnyPage.
  if (!FIgnoreCRCErrors && FPageHeaderSize >= ZIXDiskPageHeaderSize && pageType != ptAnyPage) {
    uint16_t foundType = GetPageHeaderType(page->FPageBuffer);
    if (foundType != pageType)
      throw EZIXException(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                          {int32_t(pageType), int32_t(foundType)});
  }
  // A fresh read counts as checked in the current view generation.
  page->FCheckedGeneration = FViewGeneration;
  TZIXPage* cached = FSharedPages->Insert(std::move(page));
  UpdatePageTableState(sessionID, cached);
  return cached;
}

void TZIXPageManager::SynchronizeSharedPage(int32_t sessionID, TZIXPage* page, uint16_t pageType) {
  // A dirty image holds its user's change; reading over it would lose it.
  if (page->FIsDirty || IsSafeNotToSyncPage(sessionID, page) || IsTrustedAsChecked(*page)) return;
  bool synchronized = false;
  try {
    synchronized = page->Synchronize();
  } catch (...) {
    // The image is dropped before the error goes on, so the shared cache never serves a page whose
    // check failed.
    DropFailedSharedPage(page);
    throw;
  }
  if (!synchronized) {
    // The number is kept first, because dropping the page may reset it (RecyclePage sets FPageNo
    // to -1) or destroy it.
    int32_t pageNo = page->FPageNo;
    DropFailedSharedPage(page);
    RaisePageReadError(pageNo, pageType);
  }
  UpdatePageTableState(sessionID, page);
}

void TZIXPageManager::DropFailedSharedPage(TZIXPage* page) {
  // FReadFailed stops ReleaseRetiredPage from moving the image to a dirty list if the page is
  // still in use.
  page->FReadFailed = true;
  DiscardPage(FSharedPages->Delete(page->FPageNo));
}

TZIXPage* TZIXPageManager::AddPage(int32_t sessionID, uint16_t pageType) {
  // The zero-filled variant; AddPageToFill asks for a page its caller will fill entirely.
  return AddPageFilled(sessionID, pageType, true);
}

TZIXPage* TZIXPageManager::AddPageToFill(int32_t sessionID, uint16_t pageType) {
  return AddPageFilled(sessionID, pageType, false);
}

TZIXPage* TZIXPageManager::AddPageFilled(int32_t sessionID, uint16_t pageType, bool zeroed) {
  TZIXSessionPageInfo& session = FindOrAddSession(sessionID);
  BeforeAddPage(session);
  std::unique_ptr<TZIXPage> page = NewPage();
  if (zeroed)
    InternalAddPage(page.get());
  else
    InternalAddPageToFill(page.get());
  // -1 means InternalAddPage gave no number.
  if (page->FPageNo == -1) throw EZIXException(20064, "Invalid page number");
  // Recorded at once, so that a rollback returns the number whatever
  // happens below.
  session.AddedPageNumbers.Append(page->FPageNo);
  // The caller holds the new page once, matched by the FTakenPageCount rise below and a later
  // PutPage.
  page->FUseCount = 1;
  page->FIsDirty = true;
  page->FReloaded = false;
  if (FPageHeaderSize >= ZIXDiskPageHeaderSize && page->FPageBuffer) {
    SetPageHeaderType(page->FPageBuffer, pageType);
    // A random starting State below ZIXRandomPageStateLimit, so a reused number does not repeat a
    // State that a stale cached image might carry.
    SetPageHeaderState(page->FPageBuffer, int32_t(RandomBelow(ZIXRandomPageStateLimit)));
  }
  page->FSessionID = sessionID;
  // A shared image of this number is of a page freed and now reused.
  RetireSharedPage(page->FPageNo);
  ++FTakenPageCount;
  return session.DirtyPages.Insert(std::move(page));
}

void TZIXPageManager::PutPage(TZIXPage* page) {
  // Each PutPage undoes one take.
  --page->FUseCount;
  --FTakenPageCount;
  // FReloaded lasts only while the page is in use.
  if (page->FUseCount == 0) page->FReloaded = false;
  // A page in no list is a retired one, released from FRetiredPages when its last use ends.
  if (!page->FParentList) {
    if (page->FUseCount <= 0) ReleaseRetiredPage(page);
    return;
  }
  bool shared = page->FParentList == FSharedPages.get();
  // On the last release, a shared page changed in place moves to its user's dirty list, and an
  // unchanged one becomes newest for the LRU.
  if (page->FUseCount == 0 && shared) {
    if (page->FIsDirty)
      MoveToDirtyList(page);
    else
      FSharedPages->UpdateLRU(page);
  }
  // The parent is tested again because MoveToDirtyList may have moved the page. A cache of
  // capacity 1000 holding 1001 pages is trimmed.
  if (page->FParentList == FSharedPages.get() && FSharedPages->Count() > FCacheCapacity) TrimSharedPages();
}

void TZIXPageManager::MoveToDirtyList(TZIXPage* page) {
  // The session of the page's last user owns the change; no check for an image of that number
  // already in its dirty list is made here.
  TZIXSortedPageList& dirtyPages = FindOrAddSession(page->FSessionID).DirtyPages;
  dirtyPages.Insert(FSharedPages->Delete(page->FPageNo));
}

void TZIXPageManager::TrimSharedPages() {
  // Trims to one batch below capacity, so a trim is not needed at every PutPage: 1001 pages,
  // capacity 1000 and a batch of 50 give 51 to remove.
  int32_t excess = FSharedPages->Count() - (FCacheCapacity - TrimBatch());
  FTrimmedPages.clear();
  // The oldest pages go first, and pages in use are skipped.
  for (TZIXPage* page = FSharedPages->FirstByLRU(); page && excess > 0; page = FSharedPages->NextByLRU()) {
    if (page->FUseCount > 0) continue;
    FTrimmedPages.push_back(page);
    --excess;
  }
  // Pages are collected first and removed in one DeletePages, so the walk is not disturbed, and
  // the pages removed become spares.
  for (std::unique_ptr<TZIXPage>& dropped : FSharedPages->DeletePages(FTrimmedPages)) RecyclePage(std::move(dropped));
  FTrimmedPages.clear();
}

void TZIXPageManager::DropUnusedSharedPages() {
  // The view moves before the drop, so images checked earlier are no longer taken as current.
  NoteViewChange();
  for (TZIXPage* page = FSharedPages->FirstByLRU(); page; page = FSharedPages->NextByLRU()) {
    if (page->FUseCount > 0) continue;
    // Deleting during the walk is allowed because Unlink advances the walk past the page. These
    // pages are destroyed, not recycled.
    FSharedPages->Delete(page->FPageNo).reset();
  }
}

// Does nothing when no shared image of that number is cached.
void TZIXPageManager::RetireSharedPage(int32_t pageNo) {
  if (!FSharedPages->Find(pageNo)) return;
  DiscardPage(FSharedPages->Delete(pageNo));
}

void TZIXPageManager::DiscardPage(std::unique_ptr<TZIXPage> page) {
  // A page nobody uses goes with `page`; one in use waits for its last PutPage.
  if (page->FUseCount > 0)
    FRetiredPages.push_back(std::move(page));
  else
    RecyclePage(std::move(page));
}

// Only pages held in FRetiredPages are released here; any other page is ignored.
void TZIXPageManager::ReleaseRetiredPage(TZIXPage* page) {
  auto retired = std::find_if(FRetiredPages.begin(), FRetiredPages.end(),
                              [page](const std::unique_ptr<TZIXPage>& candidate) { return candidate.get() == page; });
  if (retired == FRetiredPages.end()) return;
  std::unique_ptr<TZIXPage> released = std::move(*retired);
  FRetiredPages.erase(retired);
  // Otherwise `released` destroys the page when the method returns.
  if (page->FIsDirty && !page->FReadFailed) {
    // Its user changed it after the cache moved on: the change stays the
    // session's, as it would had the page still been shared, unless the
    // session already has a newer image of that number.
    TZIXSortedPageList& dirtyPages = FindOrAddSession(page->FSessionID).DirtyPages;
    if (!dirtyPages.Find(page->FPageNo)) dirtyPages.Insert(std::move(released));
  }
}

// Scans the shared and retired pages. Dirty pages still in use are caught by CheckChangedPages.
bool TZIXPageManager::HasPageInUseBy(int32_t sessionID) const {
  auto usedBySession = [sessionID](const TZIXPage* page) {
    return page->FSessionID == sessionID && page->FUseCount > 0;
  };
  for (int32_t itemNo = 0; itemNo < FSharedPages->Count(); ++itemNo)
    if (usedBySession(FSharedPages->PageAt(itemNo))) return true;
  return std::any_of(FRetiredPages.begin(), FRetiredPages.end(),
                     [&](const std::unique_ptr<TZIXPage>& page) { return usedBySession(page.get()); });
}

void TZIXPageManager::RemovePageIfExists(TZIXSessionPageInfo& session, int32_t pageNo) {
  // Both the session's changed image and any shared image of the number go, because the number is
  // no longer the page it was.
  if (session.DirtyPages.Find(pageNo)) DiscardPage(session.DirtyPages.Delete(pageNo));
  RetireSharedPage(pageNo);
}

// Freeing [4, 7, 9] that fails at 9 leaves done = 2, and the list becomes [9].
void TZIXPageManager::FreePageNumbers(TZIXSessionPageInfo& session, TZIXIntegerArray& pageNumbers,
                                      bool cancelling) {
  // Numbers already freed leave the list when a later one fails, so that
  // trying again never frees one twice.
  int32_t done = 0;
  try {
    for (; done < pageNumbers.ItemCount; ++done) {
      // Cancelling returns numbers added by the session; otherwise it frees numbers the session
      // removed.
      if (cancelling)
        InternalCancelAddedPage(pageNumbers.Items[done]);
      else
        InternalRemovePage(pageNumbers.Items[done]);
      RemovePageIfExists(session, pageNumbers.Items[done]);
    }
  } catch (...) {
    std::copy(pageNumbers.Items.begin() + done, pageNumbers.Items.begin() + pageNumbers.ItemCount,
              pageNumbers.Items.begin());
    pageNumbers.SetSize(pageNumbers.ItemCount - done);
    throw;
  }
  // Every number is done, so the list is emptied.
  pageNumbers.SetSize(0);
}

namespace {

// An error code and message pair, so commit and cancel can report the same checks with their own
// codes.
struct PageError {
  int32_t Code;
  const char* Message;
};

// Every page of a dirty list must be dirty and given back.
void CheckChangedPages(const TZIXSortedPageList& dirtyPages, PageError notDirty, PageError inUse) {
  for (int32_t itemNo = 0; itemNo < dirtyPages.Count(); ++itemNo) {
    const TZIXPage* page = dirtyPages.PageAt(itemNo);
    if (!page->IsDirty()) throw EZIXException(notDirty.Code, notDirty.Message);
    if (page->UseCount() > 0) throw EZIXException(inUse.Code, inUse.Message);
  }
}

}  // namespace

void TZIXPageManager::ApplyChanges(int32_t sessionID) {
  // Checked first: a page still held could change while it is being written.
  if (HasPageInUseBy(sessionID)) throw EZIXException(20152, "Some session pages not released");
  // Moved before anything is written: a commit that fails half way moves it too.
  NoteViewChange();
  TZIXSessionPageInfo* session = FindSession(sessionID);
  // A session never seen has nothing to write.
  if (!session) return;
  TZIXSortedPageList& dirtyPages = session->DirtyPages;
  // Checked before anything is freed or written.
  CheckChangedPages(dirtyPages, {20085, "Invalid page"}, {20086, "Cannot write used page"});
  // Freeing first also drops the dirty images of removed numbers, so they are never written.
  FreePageNumbers(*session, session->RemovedPageNumbers, false);
  // A failed write leaves every page in the dirty list, still dirty: the
  // commit can be tried again or cancelled, and the shared cache never
  // holds an image that storage may not have.
  StartPageWrites();
  try {
    for (int32_t itemNo = 0; itemNo < dirtyPages.Count(); ++itemNo) InternalWritePage(dirtyPages.PageAt(itemNo));
    FinishPageWrites();
  } catch (...) {
    DropPageWrites();
    throw;
  }
  CompleteWrittenChanges(sessionID);
  // After the writes the added numbers are committed, and a later cancel must not return them.
  session->AddedPageNumbers.SetSize(0);
  session->WrittenEarly = false;
  // Written images become the shared ones, or are dropped when the cache is full.
  for (std::unique_ptr<TZIXPage>& page : dirtyPages.TakeAll()) PublishWrittenPage(std::move(page));
  // The early-write raise of the spare limit ends with the transaction.
  TrimSparePages();
}

void TZIXPageManager::WriteUnusedChangedPages(TZIXSessionPageInfo& session) {
  std::vector<TZIXPage*> unused;
  // Pages still held stay dirty for their holders.
  for (int32_t itemNo = 0; itemNo < session.DirtyPages.Count(); ++itemNo)
    if (session.DirtyPages.PageAt(itemNo)->FUseCount == 0) unused.push_back(session.DirtyPages.PageAt(itemNo));
  if (unused.empty()) return;
  // The view does not move: the session reads what it read before, and
  // the store that writes early has no other reader.
  StartPageWrites();
  try {
    for (TZIXPage* page : unused) InternalWritePage(page);
    FinishPageWrites();
  } catch (...) {
    DropPageWrites();
    throw;
  }
  session.WrittenEarly = true;
  // The spare limit rises so pages trimmed after a large early write can give back their buffers.
  FEarlyWrittenPages = std::max(FEarlyWrittenPages, unused.size());
  // The pages written leave the dirty list, so a later commit writes only what changed afterwards.
  for (std::unique_ptr<TZIXPage>& page : session.DirtyPages.DeletePages(unused)) PublishWrittenPage(std::move(page));
}

void TZIXPageManager::PublishWrittenPage(std::unique_ptr<TZIXPage> page) {
  // Cleared before publishing, so PutPage will not move the page back to a dirty list.
  page->FIsDirty = false;
  // The written image replaces any older shared one of that number; with
  // the cache full, the page is dropped and read again when next asked for.
  RetireSharedPage(page->FPageNo);
  if (FSharedPages->Count() < FCacheCapacity)
    FSharedPages->Insert(std::move(page));
  else
    RecyclePage(std::move(page));
}

void TZIXPageManager::CancelChanges(int32_t sessionID) {
  // The view moves before the drop, as at commit.
  NoteViewChange();
  TZIXSessionPageInfo* session = FindSession(sessionID);
  if (!session) return;
  TZIXSortedPageList& dirtyPages = session->DirtyPages;
  // Nothing is dropped if a page is clean or still held.
  CheckChangedPages(dirtyPages, {20087, "Invalid index page"}, {20088, "Cannot remove used page"});
  // The committed images are read again from storage when next asked for.
  dirtyPages.Clear();
  // Numbers the session added are returned to storage, and their cached images go with them.
  FreePageNumbers(*session, session->AddedPageNumbers, true);
  // Removals are forgotten without freeing anything, so those pages stay in use.
  session->RemovedPageNumbers.SetSize(0);
  session->WrittenEarly = false;
  TrimSparePages();
}

// ------------------------------------------------------------ ZIXTakenPage

ZIXTakenPage& ZIXTakenPage::operator=(ZIXTakenPage&& other) noexcept {
  if (this != &other) {
    // The old page moves into a temporary whose destructor puts it back after this page takes
    // `other`'s.
    ZIXTakenPage old(Release());
    FPage = other.Release();
  }
  return *this;
}

ZIXTakenPage::~ZIXTakenPage() {
  if (!FPage) return;
  // A failing PutPage must not escape the destructor.
  try {
    FPage->PageManager()->PutPage(FPage);
  } catch (...) {
    // PutPage fails only when the cache's own lists disagree; a destructor
    // cannot report that. Put() is for callers that want to hear of it.
  }
}

void ZIXTakenPage::Put() {
  // Release comes first, so the destructor will not put the page a second time, even when PutPage
  // throws.
  if (TZIXPage* page = Release()) page->PageManager()->PutPage(page);
}

ZIXTakenPage TakePageOfType(TZIXPageManager& manager, int32_t sessionID, int32_t pageNo, uint16_t pageType) {
  // If the type check throws, `page`'s destructor puts the page back.
  ZIXTakenPage page(manager.GetPage(sessionID, pageNo, pageType, true));
  CheckTakenPageType(manager, *page.Get(), pageType);
  return page;
}

void CheckTakenPageType(const TZIXPageManager& manager, const TZIXPage& page, uint16_t pageType) {
  // The same test as the one in ReadPageIntoCache, but run on every take, including pages found in
  // the dirty list or the shared cache.
  if (!manager.IgnoreCRCErrors() && manager.PageHeaderSize() >= ZIXDiskPageHeaderSize) {
    const uint16_t foundType = GetPageHeaderType(page.PageHeader());
    if (foundType != pageType)
      throw EZIXException(20153, "Invalid page type. Possible data corruption. Expecting type %d, but found %d",
                          {int32_t(pageType), int32_t(foundType)});
  }
}
