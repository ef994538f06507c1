// Pages and the page cache.
//
// A page manager owns every page of one store (a database file, a temporary
// store, an in-memory store) that this process holds in memory. It keeps one
// shared cache of clean pages for all sessions and, per session, the pages
// that session changed and has not committed, with the page numbers it
// allocated and released in its current transaction. A session always sees
// its own changes; other sessions see the committed image until
// ApplyChanges writes the changes and puts them into the shared cache;
// CancelChanges throws them away and gives the allocated pages back.
//
// The base class does no I/O: the stores implement InternalAddPage,
// InternalRemovePage, InternalReadPage and InternalWritePage. Page-type
// classes view a page through a TZIXPageController, taking the page with
// GetPage or AddPage and giving it back with PutPage (ZIXTakenPage does the
// giving back when it leaves scope).
//
// Ownership: every TZIXPage the manager creates is owned by exactly one
// place, through a unique_ptr: the shared list, one session's dirty list, or
// the manager's retired pages (an older image that a session still holds
// after the cache moved on); a retired page is destroyed when its last user
// puts it back. So a page is in at most one list by construction, and
// moving it is taking it out of one and handing it to the other. Everything
// else (callers, ZIXTakenPage, page controllers) only borrows a page.
// Callers hold the owning database's lock around every call: the manager
// takes no lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/pages/ZIXDiskFormat.h"
#include "engine/values/ZIXTypes.h"

class TZIXPageManager;
class TZIXSortedPageList;
class TStream;

// The table state under which one session last validated a cached page.
struct TZIXPageTableStateInfo {
  int32_t TableState = 0;
  bool IsTableStateValueAssigned = false;
};

// One page image in memory and its bookkeeping in the cache.
class TZIXPage {
 public:
  explicit TZIXPage(TZIXPageManager* pageManager);
  ~TZIXPage();
  TZIXPage(const TZIXPage&) = delete;
  TZIXPage& operator=(const TZIXPage&) = delete;

  // A zero-filled buffer of PageSize bytes with an initialised header; an
  // own buffer of that size is cleared and kept.
  void AllocPageBuffer();
  // Writes the initial page header; a store without page header has none.
  void InitHeader();
  void ClearPageBuffer();
  // Frees an own buffer; a borrowed one is only let go.
  void FreeAndNilPageBuffer();
  // Grows the buffer to bufferSize bytes (at least PageSize), keeping the
  // image; a borrowed buffer is first copied into an own one.
  void EnlargePageBuffer(int32_t bufferSize);
  // Re-reads the image when another process has written the page since it
  // was cached (multi-user stores only). False when that re-read failed.
  bool Synchronize();

  bool GetTableState(int32_t sessionID, int32_t& tableState) const;
  void SetTableState(int32_t sessionID, int32_t tableState);

  TZIXPageManager* PageManager() const { return LPageManager; }
  uint8_t* PageHeader() const { return FPageBuffer; }
  uint16_t PageHeaderSize() const;
  uint8_t* PageData() const { return FPageBuffer ? FPageBuffer + PageHeaderSize() : nullptr; }
  uint16_t PageDataSize() const;
  uint16_t PageSize() const;
  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t pageNo) { FPageNo = pageNo; }
  uint8_t* PageBuffer() const { return FPageBuffer; }
  // Takes `buffer` as the page image, freeing an own buffer first. An own
  // buffer must be a block of the engine's MemoryManager.
  void SetPageBuffer(uint8_t* buffer, bool ownBuffer);
  bool OwnBuffer() const { return FOwnBuffer; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool isDirty) { FIsDirty = isDirty; }
  int32_t UseCount() const { return FUseCount; }
  bool Reloaded() const { return FReloaded; }
  void SetReloaded(bool reloaded) { FReloaded = reloaded; }
  bool EncryptionEnabled() const { return FEncryptionEnabled; }
  void SetEncryptionEnabled(bool enabled) { FEncryptionEnabled = enabled; }
  // The session that last took the page (its user while UseCount > 0).
  int32_t SessionID() const { return FSessionID; }

 private:
  friend class TZIXPageManager;
  friend class TZIXSortedPageList;

  // Whether the page owns a buffer of exactly PageSize bytes that the
  // manager allocated (the block's own size is not read: the buffer of a
  // page taken out of the cache is cold, and that read a cache miss).
  bool OwnsPageSizedBuffer() const { return FOwnBuffer && FPageBuffer && FPageSizedBuffer; }
  // Takes a new own buffer of PageSize bytes.
  void TakePageSizedBuffer(uint8_t* buffer);
  // Back to the state of a page just made, but for its own buffer, which
  // keeps the bytes of the page it held.
  void ResetForReuse();

  // A page kept for reuse is set back to these starting values by
  // ResetForReuse, field by field: a field added here is added there.
  TZIXPageManager* LPageManager;
  int32_t FPageNo = -1;
  uint8_t* FPageBuffer = nullptr;
  bool FOwnBuffer = true;
  // FPageBuffer is a block of PageSize bytes the page manager gave.
  bool FPageSizedBuffer = false;
  bool FIsDirty = false;
  int32_t FUseCount = 0;
  // The list that owns the page; kept by the list itself as it takes the
  // page in and hands it out.
  TZIXSortedPageList* FParentList = nullptr;
  // Neighbours in the owning list's release order, older and newer; kept
  // by the list.
  TZIXPage* FLRUOlder = nullptr;
  TZIXPage* FLRUNewer = nullptr;
  // The owning list's stamp of the page's last release.
  int64_t FLRUStamp = 0;
  int32_t FSessionID = -1;
  bool FReloaded = false;
  bool FEncryptionEnabled = true;
  // Set when the image could not be read or failed its check: such a page
  // is never served again nor written back.
  bool FReadFailed = false;
  // The manager's view generation when the image was last read from
  // storage or found to be storage's; 0: never.
  uint64_t FCheckedGeneration = 0;
  // Indexed by SessionID + 2 (session IDs start at -2).
  std::vector<TZIXPageTableStateInfo> FTableStates;
};

// The base of the classes that view one page (the B-tree page among them).
// Subclasses set LPage; the controller never owns the page.
class TZIXPageController {
 public:
  int32_t GetPageNo() const { return LPage->PageNo(); }
  void SetPageNo(int32_t pageNo) { LPage->SetPageNo(pageNo); }
  uint8_t* GetPageBuffer() const { return LPage->PageBuffer(); }
  bool GetOwnBuffer() const { return LPage->OwnBuffer(); }
  bool GetIsDirty() const { return LPage->IsDirty(); }
  // True: the page joins the session's changed pages and is written at commit.
  void SetIsDirty(bool isDirty) { LPage->SetIsDirty(isDirty); }
  int32_t GetUseCount() const { return LPage->UseCount(); }
  uint16_t GetPageSize() const { return LPage->PageSize(); }
  TZIXPageManager* GetPageManager() const { return LPage->PageManager(); }
  uint8_t* GetPageData() const { return LPage->PageData(); }
  uint16_t GetPageDataSize() const { return LPage->PageDataSize(); }
  void EnlargePageBuffer(int32_t newSize) { LPage->EnlargePageBuffer(newSize); }

 protected:
  TZIXPage* LPage = nullptr;
};

// Pages in ascending order of page number, each with a stamp that tells
// which was released least recently. Stamps only grow, so the pages are
// also linked from the oldest stamp to the newest: restamping and finding
// the page to evict take constant time. A longer list also remembers, by
// page number modulo a fixed size, the pages it last found, so that a page
// looked up again (a record page per record read, an index leaf per step)
// is found without the binary search; a page leaves that memo as it leaves
// the list. The list owns its pages: a page
// enters by Insert and leaves by Delete, which hands it to the caller;
// Clear, a smaller SetSize and the list's destruction destroy the pages
// they drop.
class TZIXSortedPageList {
 public:
  explicit TZIXSortedPageList(int32_t size = 0);
  TZIXSortedPageList(const TZIXSortedPageList&) = delete;
  TZIXSortedPageList& operator=(const TZIXSortedPageList&) = delete;
  ~TZIXSortedPageList();

  TZIXPage* Find(int32_t pageNo) const;
  int32_t FindPosition(int32_t pageNo) const;
  // Stamps the page as the most recent, inserts it by its number and takes
  // it over; returns it.
  TZIXPage* Insert(std::unique_ptr<TZIXPage> page);
  // Takes the page out of the list and hands it to the caller.
  std::unique_ptr<TZIXPage> Delete(int32_t pageNo);
  std::unique_ptr<TZIXPage> DeleteByPosition(int32_t itemNo);
  // Takes the given pages (pages of this list) out in one pass
  // over the arrays and hands them over; the pages kept keep their order
  // and stamps. Deleting them one by one closes up the arrays once each.
  std::vector<std::unique_ptr<TZIXPage>> DeletePages(const std::vector<TZIXPage*>& pages);
  // Pages at positions from newSize on are destroyed.
  void SetSize(int32_t newSize);
  // Destroys every page; the arrays stay allocated.
  void Clear();
  // Hands every page over in page-number order and leaves the list empty.
  std::vector<std::unique_ptr<TZIXPage>> TakeAll();
  void UpdateLRU(TZIXPage* page);
  // The walk from the least recently stamped page upward; nullptr at the
  // end. The page just found may be deleted during the walk.
  TZIXPage* FirstByLRU();
  TZIXPage* NextByLRU();

  int32_t Count() const { return ItemCount; }
  TZIXPage* PageAt(int32_t itemNo) const { return ValueItems[itemNo]; }
  int64_t StampAt(int32_t itemNo) const { return ValueItems[itemNo]->FLRUStamp; }
  int32_t AllocatedCount() const { return AllocItemCount; }

 private:
  // The index of pageNo, or where it belongs when it is not in the list.
  int32_t SearchPosition(int32_t pageNo) const;
  // Takes the page in as the newest stamped.
  void InsertByPosition(int32_t itemNo, int32_t key, std::unique_ptr<TZIXPage> page);
  void LinkNewest(TZIXPage* page);
  void Unlink(TZIXPage* page);
  // Destroys the pages at positions from `from` to the end.
  void DestroyFrom(int32_t from);
  // The memo's entry for pageNo, and its forgetting of the page at itemNo
  // as it leaves the list.
  struct TMemoEntry {
    int32_t PageNo = 0;
    TZIXPage* Page = nullptr;
  };
  TMemoEntry& MemoEntry(int32_t pageNo) const { return FMemo[size_t(uint32_t(pageNo)) & (MemoSize - 1)]; }
  void Forget(int32_t itemNo);

  // A list this long is searched through the memo; a shorter one's binary
  // search takes five steps or fewer and is about as quick.
  static constexpr int32_t MemoFromCount = 32;
  // Entries of the memo: a power of two, enough for the record and index
  // pages of a table of a few hundred thousand rows (16 bytes each).
  static constexpr size_t MemoSize = 4096;

  std::vector<int32_t> KeyItems;
  // The list owns the pages at positions below ItemCount (a null past it).
  // Plain pointers, so that an insert or a delete in the middle shifts the
  // array in one block move: shifting unique_ptrs moves them one at a
  // time, and a page read into a cache of thousands shifts hundreds.
  std::vector<TZIXPage*> ValueItems;
  // Empty until the list first grows to MemoFromCount pages.
  mutable std::vector<TMemoEntry> FMemo;
  int32_t ItemCount = 0;
  int32_t AllocItemCount = 0;
  // Growth and shrink steps: each doubles when used, up to MaxAllocBy.
  int32_t AllocBy = 1000;
  int32_t deAllocBy = 1000;
  int32_t MaxAllocBy = 10000;
  int64_t LRUCount = 0;
  TZIXPage* LRUOldest = nullptr;
  TZIXPage* LRUNewest = nullptr;
  // The page the walk by stamps visits next.
  TZIXPage* LRUNextInWalk = nullptr;
};

// What one session has changed and not yet committed.
struct TZIXSessionPageInfo {
  int32_t SessionID = -1;
  TZIXSortedPageList DirtyPages;
  // Pages allocated and released in the current transaction, in order.
  TZIXIntegerArray AddedPageNumbers{0, 10, 100};
  TZIXIntegerArray RemovedPageNumbers{0, 10, 100};
  // Changed pages of the current transaction were written before its
  // commit (WriteUnusedChangedPages): the transaction has changes even
  // when the lists above are empty.
  bool WrittenEarly = false;

  bool HasChanges() const {
    return WrittenEarly || DirtyPages.Count() > 0 || AddedPageNumbers.ItemCount > 0 ||
           RemovedPageNumbers.ItemCount > 0;
  }
};

// Changes a holder keeps in memory for a session and writes into that
// session's pages only once, before they are committed (a statement's
// table counters, instead of at every row it changes). The page manager
// has them written before it commits the session's pages and dropped as
// it cancels those pages, so a commit never takes the pages without them
// and a cancel never leaves them to be written later.
class IZIXDeferredChanges {
 public:
  virtual ~IZIXDeferredChanges() = default;
  // Writes them into the session's pages; an error stops the commit.
  virtual void WriteDeferredChanges(int32_t sessionID) = 0;
  // The session's pages are about to be cancelled: they go with them.
  virtual void DropDeferredChanges(int32_t sessionID) noexcept = 0;
};

class TZIXPageManager {
 public:
  TZIXPageManager();
  virtual ~TZIXPageManager();
  TZIXPageManager(const TZIXPageManager&) = delete;
  TZIXPageManager& operator=(const TZIXPageManager&) = delete;

  virtual int32_t GetPageCount();
  // Whether a cached page may be used without checking it against storage.
  virtual bool IsSafeNotToSyncPage(int32_t sessionID, TZIXPage* page);
  // Records, after a page was read or checked, under which state it was.
  virtual void UpdatePageTableState(int32_t sessionID, TZIXPage* page);
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream);

 protected:
  // Gives the page a new page number and an initialised buffer.
  virtual void InternalAddPage(TZIXPage* page) = 0;
  // The same for AddPageToFill: the buffer's header initialised, its data
  // area left to the caller. A store that cannot tell gives InternalAddPage.
  virtual void InternalAddPageToFill(TZIXPage* page) { InternalAddPage(page); }
  // Returns the page number to the store's free space.
  virtual void InternalRemovePage(int32_t pageNo) = 0;
  // Gives back a number the session added and now cancels; a store whose
  // additions reach storage only at commit just forgets it.
  virtual void InternalCancelAddedPage(int32_t pageNo) { InternalRemovePage(pageNo); }
  // Fills the page image (allocating a buffer when it has none); False
  // when the read failed.
  virtual bool InternalReadPage(TZIXPage* page) = 0;
  virtual void InternalWritePage(TZIXPage* page) = 0;
  // Bracket the commit's page writes: between them a store may gather the
  // writes of pages that follow each other and write them at once; the
  // finish writes what is gathered, the drop (after a failed write)
  // forgets it.
  virtual void StartPageWrites() {}
  virtual void FinishPageWrites() {}
  virtual void DropPageWrites() {}
  // Called by ApplyChanges once every page is freed and written and before
  // the pages become the shared images: a store that must make the commit
  // durable does it here, and a failure leaves the pages uncommitted.
  virtual void CompleteWrittenChanges(int32_t sessionID);
  // Called as a session is about to add a page: a store may write the
  // session's changed pages early here (WriteUnusedChangedPages).
  virtual void BeforeAddPage(TZIXSessionPageInfo&) {}
  // Writes the session's changed pages that nobody holds now, as a commit
  // writes them, and makes them shared images: the memory a transaction
  // holds stays bounded however many pages it changes. Nothing can take
  // them back and other sessions see them from then on, so only a store
  // that nobody else reads meanwhile and that is thrown away whole when
  // a transaction fails calls it. The numbers the session added and
  // released stay in its lists; a failed write leaves every page changed.
  void WriteUnusedChangedPages(TZIXSessionPageInfo& session);
  // A store's ApplyChanges calls the first before it looks at the
  // session's pages, its CancelChanges the second before it drops them.
  void WriteDeferredChanges(int32_t sessionID);
  void DropDeferredChanges(int32_t sessionID) noexcept;

 public:
  // Notes the page as released by the session; it is freed at commit.
  virtual void RemovePage(int32_t sessionID, int32_t pageNo);
  // The page, taken for the session: its own uncommitted image, else the
  // shared cached one, else the one read from storage.
  virtual TZIXPage* GetPage(int32_t sessionID, int32_t pageNo, uint16_t pageType,
                            bool synchronizeAllowed);
  // Commit: frees the released pages, writes the changed ones and makes
  // them the shared images.
  virtual void ApplyChanges(int32_t sessionID);

  // A new page for the session, taken, dirty.
  TZIXPage* AddPage(int32_t sessionID, uint16_t pageType);
  // AddPage for a caller that writes every byte of the page's data area
  // before it gives the page back: the data area is not zero-filled first
  // (a maintenance copy fills thousands of pages and wrote each twice).
  TZIXPage* AddPageToFill(int32_t sessionID, uint16_t pageType);
  // Gives back one use of a page taken by GetPage or AddPage.
  void PutPage(TZIXPage* page);
  // Rollback: discards the session's changes and frees its added pages.
  virtual void CancelChanges(int32_t sessionID);
  // Raises 20097 while a session has uncommitted pages; owners call it
  // before they free the manager (destruction itself discards them).
  void CheckAllChangesApplied() const;
  // A holder of deferred changes, listed from its first deferred change
  // until it wrote or dropped them (and at the latest until it goes).
  void AddDeferredChanges(IZIXDeferredChanges* holder);
  void RemoveDeferredChanges(IZIXDeferredChanges* holder) noexcept;

  // The shared capacity for this much free memory: one page per 64 KB,
  // at most MaxCacheCapacity, 0 for none.
  static int32_t CacheCapacityForFreeMemory(int64_t freeMemorySize);
  static constexpr int32_t MaxCacheCapacity = 1000;
  static constexpr int64_t FreeMemoryPerCachedPage = 65536;

  int32_t CacheCapacity() const { return FCacheCapacity; }
  void SetCacheCapacity(int32_t capacity) { FCacheCapacity = capacity < 0 ? 0 : capacity; }
  bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
  void SetIgnoreCRCErrors(bool ignore) { FIgnoreCRCErrors = ignore; }
  bool MultiUser() const { return FMultiUser; }
  uint16_t PageSize() const { return FPageSize; }
  uint16_t PageHeaderSize() const { return FPageHeaderSize; }
  uint16_t PageDataSize() const { return FPageDataSize; }
  const TZIXSortedPageList& SharedPages() const { return *FSharedPages; }
  // The session's bookkeeping; nullptr for a session never seen.
  const TZIXSessionPageInfo* SessionPages(int32_t sessionID) const;
  // Uses handed out by GetPage and AddPage and not yet given back.
  int64_t TakenPageCount() const { return FTakenPageCount; }
  // Moves whenever what a session reads from the store may have changed
  // other than through that session's own changed pages: a commit (tried),
  // a cancel, shared images dropped. A reader that keeps what it decoded
  // from pages may trust it while this has not moved.
  uint64_t ViewGeneration() const { return FViewGeneration; }
  // Drops every shared image nobody uses now, for a store another process
  // changed: any of them may be older than what storage holds. Images in
  // use stay with their users (and are checked page by page).
  void DropUnusedSharedPages();
  // While a trust is open (TZIXCheckedPagesTrust), a shared image read or
  // checked against storage in the current view generation is used as it
  // is. Only a caller that knows no other process wrote the pages it takes
  // since the generation began opens one: it holds a lock on them, and
  // after that lock was granted a look at the file's State found no other
  // process's commit (a store that finds one moves the generation).
  void BeginCheckedPagesTrust() { ++FCheckedPagesTrust; }
  void EndCheckedPagesTrust() { --FCheckedPagesTrust; }

 protected:
  // The 4-byte State of a page as storage holds it now; stores that other
  // processes may write override it. ZIXInvalidPageState: unknown.
  virtual int32_t InternalReadPageState(int32_t pageNo);
  // Gives a page without a buffer one of PageSize bytes for a read that
  // fills it: a buffer of a page the cache dropped when one is kept (a
  // scan past the cache drops a page for every page it reads), else a
  // new one; neither is filled, the read must write every byte. A page
  // that has its own such buffer (a spare one, see NewPage) keeps it.
  void AllocPageBufferForRead(TZIXPage& page);

  int32_t FCacheCapacity;
  std::unique_ptr<TZIXSortedPageList> FSharedPages;
  std::vector<std::unique_ptr<TZIXSessionPageInfo>> FSessions;
  uint16_t FPageSize = 0;
  uint16_t FPageHeaderSize = 0;
  uint16_t FPageDataSize = 0;
  int32_t FPageCount = 0;
  bool FMultiUser = false;
  bool FIgnoreCRCErrors = false;

 private:
  friend class TZIXPage;

  // A page object for a page to read or add: a spare one with its buffer
  // (not cleared: the read or the add writes it), else a new one without.
  std::unique_ptr<TZIXPage> NewPage();
  // Destroys a page the cache drops, or keeps it with its buffer for
  // NewPage: each fresh page buffer is a block to allocate and, cold, a
  // cache miss per line to fill, and each page object an allocation too.
  void RecyclePage(std::unique_ptr<TZIXPage> page) noexcept;
  // Spare pages beyond the lasting limit are destroyed.
  void TrimSparePages();
  size_t SparePageLimit() const;
  // AddPage, or with zeroed false AddPageToFill.
  TZIXPage* AddPageFilled(int32_t sessionID, uint16_t pageType, bool zeroed);

  // A full cache drops its oldest pages in batches of a sixteenth of its
  // capacity (none below 16 pages: then exactly down to the capacity), so
  // that the sorted list closes up once per batch, not once per page a
  // scan past the cache reads.
  static constexpr int32_t TrimBatchDivisor = 16;
  int32_t TrimBatch() const { return FCacheCapacity / TrimBatchDivisor; }

  // Pages the cache dropped, kept with their buffers until a read or an
  // add takes one: a trim batch's worth (and a few) suffice, since each
  // read takes one and each drop gives one back. An early write
  // (WriteUnusedChangedPages) drops about as many pages as its session
  // adds before the next one, so until the session commits or rolls back
  // that many are kept: memory its changed pages held anyway.
  static constexpr size_t MinSparePages = 4;
  std::vector<std::unique_ptr<TZIXPage>> FSparePages;
  size_t FEarlyWrittenPages = 0;
  // The pages a trim drops, kept to spare an allocation per batch.
  std::vector<TZIXPage*> FTrimmedPages;

  TZIXSessionPageInfo* AddNewSession(int32_t sessionID);
  TZIXSessionPageInfo* FindSession(int32_t sessionID) const;
  TZIXSessionPageInfo& FindOrAddSession(int32_t sessionID);
  // Takes the page out of the session's dirty list and the shared list.
  void RemovePageIfExists(TZIXSessionPageInfo& session, int32_t pageNo);
  // Returns the numbers to the store's free space (or, cancelling, gives
  // back added ones), dropping their pages.
  void FreePageNumbers(TZIXSessionPageInfo& session, TZIXIntegerArray& pageNumbers, bool cancelling);
  // A committed page becomes the shared image of its number.
  void PublishWrittenPage(std::unique_ptr<TZIXPage> page);
  // Reads a page that is not cached; it enters the shared list only when
  // the read and its check succeed.
  TZIXPage* ReadPageIntoCache(int32_t sessionID, int32_t pageNo, uint16_t pageType);
  // Brings a shared page up to date with storage when that is needed.
  void SynchronizeSharedPage(int32_t sessionID, TZIXPage* page, uint16_t pageType);
  // A shared page whose image could not be read or checked leaves the cache.
  void DropFailedSharedPage(TZIXPage* page);
  void CheckNotUsedByOtherSession(const TZIXPage* page, int32_t sessionID) const;
  void TakePage(TZIXPage* page, int32_t sessionID);
  // Drops the shared image of pageNo, if any, so a newer one can replace it.
  void RetireSharedPage(int32_t pageNo);
  // Destroys a page nobody uses; a page still in use is retired instead.
  void DiscardPage(std::unique_ptr<TZIXPage> page);
  // What happens to a retired page when its last user gives it back.
  void ReleaseRetiredPage(TZIXPage* page);
  void MoveToDirtyList(TZIXPage* page);
  void TrimSharedPages();
  bool HasPageInUseBy(int32_t sessionID) const;

  // Retired pages that are still in use; each is destroyed on its last PutPage.
  std::vector<std::unique_ptr<TZIXPage>> FRetiredPages;
  std::vector<IZIXDeferredChanges*> FDeferredChanges;
  int64_t FTakenPageCount = 0;

 protected:
  void NoteViewChange() { ++FViewGeneration; }

 private:
  // Whether the image was read or checked in this view generation and a
  // trust is open.
  bool IsTrustedAsChecked(const TZIXPage& page) const {
    return FCheckedPagesTrust > 0 && page.FCheckedGeneration == FViewGeneration;
  }

  uint64_t FViewGeneration = 0;
  int32_t FCheckedPagesTrust = 0;
};

// Opens a checked-pages trust of the manager for a scope, when trusted.
class TZIXCheckedPagesTrust {
 public:
  TZIXCheckedPagesTrust(TZIXPageManager& manager, bool trusted) : FManager(trusted ? &manager : nullptr) {
    if (FManager) FManager->BeginCheckedPagesTrust();
  }
  ~TZIXCheckedPagesTrust() {
    if (FManager) FManager->EndCheckedPagesTrust();
  }
  TZIXCheckedPagesTrust(const TZIXCheckedPagesTrust&) = delete;
  TZIXCheckedPagesTrust& operator=(const TZIXCheckedPagesTrust&) = delete;

 private:
  TZIXPageManager* FManager;
};

// Read on every access to a page's data: kept inline.
inline uint16_t TZIXPage::PageHeaderSize() const { return LPageManager->FPageHeaderSize; }
inline uint16_t TZIXPage::PageDataSize() const {
  return uint16_t(LPageManager->FPageSize - LPageManager->FPageHeaderSize);
}
inline uint16_t TZIXPage::PageSize() const { return LPageManager->FPageSize; }

// Holds one use of a page taken from its manager and gives it back when it
// leaves scope. Put() gives it back now and lets an error through, which
// the destructor cannot.
class ZIXTakenPage {
 public:
  ZIXTakenPage() = default;
  explicit ZIXTakenPage(TZIXPage* page) : FPage(page) {}
  ZIXTakenPage(ZIXTakenPage&& other) noexcept : FPage(other.Release()) {}
  ZIXTakenPage& operator=(ZIXTakenPage&& other) noexcept;
  ~ZIXTakenPage();

  TZIXPage* Get() const { return FPage; }
  TZIXPage* operator->() const { return FPage; }
  explicit operator bool() const { return FPage != nullptr; }
  TZIXPage* Release() {
    TZIXPage* page = FPage;
    FPage = nullptr;
    return page;
  }
  void Put();

 private:
  TZIXPage* FPage = nullptr;
};

// The page, taken for the session, whose header says it is of pageType.
// GetPage checks the type only when it reads the page from storage; a
// caller that will read or change the page by its type checks every
// image, cached or not (20153), unless the manager ignores such errors.
ZIXTakenPage TakePageOfType(TZIXPageManager& manager, int32_t sessionID, int32_t pageNo, uint16_t pageType);
// TakePageOfType's check of a page taken before, as any type.
void CheckTakenPageType(const TZIXPageManager& manager, const TZIXPage& page, uint16_t pageType);
