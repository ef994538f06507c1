// The free-space map of a database file.
//
// TZIXDatabaseFreeSpaceManager records which pages of a database file are in
// use and hands out page numbers. It keeps two kinds of map pages inside the
// file: PFS pages (one bit per page, 1 = used) and EAM pages (two bits per
// extent of PageCountInExtent pages: 3 = every page used, 1 = not full,
// 0 = never set). Allocation looks for a free page through the EAM pages
// first and the PFS pages second; when there is none it grows the file by a
// step and writes the map pages the new area needs. Freeing a page clears its
// bit and gives whole steps of unused pages at the end back to the file
// system.
//
// With D data bytes per page and E pages per extent, one PFS page covers
// P = D * 8 pages and sits at page k * P; one EAM page covers M = D * 4 * E
// pages and sits at q * M, or at q * M + 1 when q * M is a PFS position.
// Page 0 is the first PFS page, page 1 the first EAM page, and the first
// page ever handed out is page 2.
//
// The stored map holds committed state only. A session's new page is
// reserved (ReservePage): a page the stored map counts as free, or one past
// the end of the file, that no other session of this process nor (in
// multi-user mode, through a byte lock, ZIXDiskHeader.h) any other process
// holds. Nothing is written then. The session's commit records its pages
// (UsePage) and frees the released ones (FreePage) inside the commit's
// journal, growing and shrinking the file as it goes; a rollback only
// gives the reservations back (ReleasePage). So a failed write, a
// rollback or a process that dies before its commit leaves the map as it
// was, and a commit carries its map changes with its pages.
//
// Map pages never pass through the page cache or a session: they are read
// straight from the file, and changed only inside a commit, under the
// file-header lock of the file mapped (TZIXMappedFile below, which the page
// manager of ZIXDiskPageManager.h implements).
// Within one operation each map page is read once and kept, and the pages
// it changed are written back once, in page order, when it ends (UsePages
// records a whole commit's new pages so, reading each extent's usage pages
// once rather than once per page). Nothing of the stored map is cached
// between operations; the two page counters are reloaded from the file
// header at the start of each operation and written back at its end. The
// reservations live in memory only; the owner's database lock serialises
// every call.
//
// In single-user mode no other process changes the map, so once a search
// for a free page found none, the next reservation grows past the used
// and reserved pages at once, without the header lock or a map read, until
// something could give the map a free page again: a commit (UsePage,
// UsePages, FreePage, which also move the file's size) or a reservation
// given back.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/pages/ZIXPage.h"

struct TZIXDBHeader;

// Pages the file grows by when it has none yet.
constexpr int32_t ZIXFirstGrowthStep = 6;
// Whole-file steps grow and shrink by a tenth of the file, at least one extent.
constexpr int32_t ZIXGrowthDivisor = 10;

// What the free-space map needs of the database file whose pages it maps,
// so that the map knows nothing of the page manager that owns it and
// implements this: its map pages read and written straight from the file,
// the file header's in-memory copy with its load and save, the file-header
// lock, the pages' reservation locks between processes, and growing and
// shrinking the file.
//
// Lock rule: every operation of the map that searches or changes it runs
// whole under the file-header lock (TakeHeaderLock, given back through a
// TZIXDBHeaderLockHold on every path, an exception included): the header
// reloaded and saved, map pages read and written, the file grown or cut.
// Only a lone usage read (GetPageUsageFromPFS), the reservation locks and
// the header's in-memory copy are used without it.
class TZIXMappedFile {
 public:
  virtual ~TZIXMappedFile() = default;

  // The page manager the map's pages are made on (it sizes their buffers).
  virtual TZIXPageManager& MapPageOwner() = 0;
  // A page's stored bytes, checked and decrypted, past the page cache;
  // False when the file gave none whole.
  virtual bool ReadMapPage(TZIXPage& page) = 0;
  // Writes the page's bytes straight to the file (checksum, cipher).
  virtual void WriteMapPage(TZIXPage& page) = 0;

  // The file header as this process holds it.
  virtual TZIXDBHeader& HeaderInMemory() = 0;
  virtual void LoadDBHeader() = 0;
  virtual void SaveDBHeader(bool performExternalAppUpdateCheck) = 0;
  // Takes the file-header lock (re-entrant); errorCode when it cannot be
  // had.
  virtual void TakeHeaderLock(int32_t errorCode) = 0;
  // Gives back one taking of the file-header lock.
  virtual bool UnlockDBHeader() = 0;

  // Whether other processes may change the file at the same time.
  virtual bool SharedByProcesses() const = 0;
  // A page's reservation lock across processes: False when another
  // process holds the page.
  virtual bool LockPageReservation(int32_t pageNo) = 0;
  virtual bool UnlockPageReservation(int32_t pageNo) = 0;

  // Grows the file by pageCount pages and counts them in the in-memory
  // header (the caller saves it).
  virtual void ExtendFile(int32_t pageCount) = 0;
  // Cuts pageCount pages off the end and saves the header.
  virtual void TruncateFile(int32_t pageCount) = 0;
};

// Gives back one acquisition of a file's header lock when it leaves scope.
class TZIXDBHeaderLockHold {
 public:
  explicit TZIXDBHeaderLockHold(TZIXMappedFile& owner) : FOwner(owner) {}
  TZIXDBHeaderLockHold(const TZIXDBHeaderLockHold&) = delete;
  TZIXDBHeaderLockHold& operator=(const TZIXDBHeaderLockHold&) = delete;
  ~TZIXDBHeaderLockHold();

 private:
  TZIXMappedFile& FOwner;
};

// Page numbers this process handed out and has not committed or given
// back, kept as runs of consecutive numbers so that a search can step over
// a run at once.
class TZIXPageReservations {
 public:
  bool Contains(int32_t pageNo) const;
  // The first number from pageNo on that is not reserved.
  int32_t NextFree(int32_t pageNo) const;
  void Add(int32_t pageNo);
  void Remove(int32_t pageNo);
  // The highest number reserved; -1 when none is.
  int32_t Highest() const;

 private:
  // First number of each run -> one past its last.
  std::map<int32_t, int32_t> FRuns;
};

class TZIXDatabaseFreeSpaceManager {
 public:
  // Copies the extent size and both counters from the file's in-memory
  // header; the file outlives this object.
  explicit TZIXDatabaseFreeSpaceManager(TZIXMappedFile* file);

  // A page number for a new page, already recorded as used in the stored
  // map. The header lock not to be had: 20231.
  int32_t GetPage();
  // A page number for a session's new page, reserved for it and not
  // recorded in the map: the first free page of the stored map that nobody
  // reserved, else the first page past the used ones that nobody
  // reserved. The header lock not to be had: 20231.
  int32_t ReservePage();
  // Gives a reservation back (after the commit that recorded the page, or
  // for a page the session never committed).
  void ReleasePage(int32_t pageNo);
  // Records a reserved page as used, growing the file to hold it; a step
  // of a commit. The header lock not to be had: 20231; a used page: 30425.
  void UsePage(int32_t pageNo);
  // UsePage for each page, in one operation, but for the file's growth:
  // it grows once, for the highest page, by a step or by what the pages
  // need when that is more.
  void UsePages(const std::vector<int32_t>& pageNos);
  // UsePages for pages this process reserved, whose reservations then go
  // (a lock that will not go stays until the file closes). Recording them
  // frees no page, and the file grown for them holds free pages only past
  // them, where a reservation looks first: a search that found no page to
  // reuse before need not be made again, as after UsePages it is.
  void UseReservedPages(const std::vector<int32_t>& pageNos);
  bool IsPageReserved(int32_t pageNo) const { return FReservations.Contains(pageNo); }
  // One past the highest page this process reserved; 0 when none is.
  int32_t ReservedPageLimit() const { return FReservations.Highest() + 1; }
  // Records the page as free and may shrink the file. The header lock not
  // to be had: 20232; a free page: 30427.
  void FreePage(int32_t pageNo);
  // Raises 30434 when pageNo is a map page.
  void CheckPageNoForSystemPages(int32_t pageNo) const;
  // The page's PFS bit; False when its PFS page lies beyond the last used
  // page (it may not exist yet).
  bool GetPageUsageFromPFS(int32_t pageNo);
  bool IsPagePfsOrEam(int32_t pageNo) const;

  bool SuppressDBHeaderErrors() const { return FSuppressDBHeaderErrors; }
  void SetSuppressDBHeaderErrors(bool suppress) { FSuppressDBHeaderErrors = suppress; }
  int32_t AddPagesStep() const { return GetAddPagesStep(); }
  int32_t DelPagesStep() const { return GetDelPagesStep(); }

  // Position arithmetic; the counters are the working copies.
  int32_t PfsPagesAddressed() const { return FPFSPage_PagesAddressed; }
  int32_t EamPagesAddressed() const { return FEAMPage_PagesAddressed; }
  int32_t PageCountInExtent() const { return FPageCountInExtent; }
  int32_t PfsPageNoForPfsPagePosition(int32_t position) const;
  int32_t PfsPageNoForPageNo(int32_t pageNo) const;
  int32_t GetLastPfsPagePosition() const;
  int32_t CorrectEamPageNo(int32_t pageNo) const;
  int32_t UncorrectEamPageNo(int32_t pageNo) const;
  int32_t EamPageNoForEamPagePosition(int32_t position) const;
  int32_t EamPageNoToEamPagePosition(int32_t pageNo) const;
  int32_t EamPageNoForPageNo(int32_t pageNo) const;
  int32_t GetLastEamPagePosition() const;
  int32_t GetLastEamPageNo() const;
  bool PfsPositionsForExtentPosition(int32_t extent, int32_t& first, int32_t& last) const;
  int32_t GetAddPagesStep() const;
  int32_t GetDelPagesStep() const;

 private:
  // Whether a free page may be handed out (no session of this process
  // nor, for a reservation, another process holds it).
  using TPageFilter = std::function<bool(int32_t pageNo)>;
  int32_t FindAndReusePage(const TPageFilter& accept);
  int32_t FindExtentWithFreePages(int32_t eamPageNo, const TPageFilter& accept);
  int32_t FindFreePageInPfsPage(int32_t position, const TPageFilter& accept);
  // The first page past the used and reserved ones that no map page takes
  // and that accept takes.
  int32_t FirstPageToGrowInto(const TPageFilter& accept);
  // Grows the file by a step that holds newPageNo, writes the map pages
  // the new area needs and records newPageNo as used.
  void AddNewPageAndExtentFile(int32_t newPageNo);
  // A reservation of another process's reach: its lock on the page.
  bool ClaimAcrossProcesses(int32_t pageNo);
  void ReleaseClaimAcrossProcesses(int32_t pageNo);
  void SetPageUsage(int32_t pageNo, bool used);
  void SetPageUsageToPFS(int32_t pageNo, bool used);
  void SetPageUsageToEAM(int32_t pageNo, bool used);
  int32_t FindLastUsedPageNo();
  void TruncateFile();
  void ReReadPageCountVariables();
  void ReWritePageCountVariables();
  // Runs work under the header lock (errorCode when it cannot be had),
  // writing the counters back whatever happens.
  template <typename TWork>
  auto UnderHeaderLock(int32_t errorCode, TWork work);

  std::unique_ptr<TZIXPage> NewPage(int32_t pageNo) const;
  // The map page as the file holds it, or as this operation changed it;
  // wantedType checked with errorCode. Outside an operation it is read
  // again at each call and valid until the next.
  TZIXPage& ReadPage(int32_t pageNo, uint16_t wantedType, int32_t errorCode);
  // The page is to be written when the operation ends.
  void WritePage(TZIXPage& page);
  // A fresh map page of the type with its first data byte, to be written;
  // answers its number.
  int32_t WriteNewMapPage(int32_t pageNo, uint16_t pageType, uint8_t firstByte);
  // Writes the changed map pages of this operation, in page order.
  void WriteChangedMapPages();
  // Whether a reservation may skip the search (see the class comment).
  bool NoPageToReuse() const;

  TZIXMappedFile* LFile;
  int32_t FPageCountInExtent;
  int32_t FPFSPage_PagesAddressed;
  int32_t FEAMPage_ExtentsAddressed;
  int32_t FEAMPage_PagesAddressed;
  // Every page taken asks whether it is a map page: its number's
  // divisibility by the two spans is tested by one multiplication each
  // (DivisibilityTest) instead of a division each.
  uint64_t FPFSDivisibility;
  uint64_t FEAMDivisibility;
  int32_t FLastUsedPageNo;
  int32_t FTotalPageCount;
  bool FSuppressDBHeaderErrors = false;
  TZIXPageReservations FReservations;
  // The map pages of the running operation, and whether it changed each.
  struct TMapPage {
    std::unique_ptr<TZIXPage> Page;
    bool Changed = false;
  };
  std::map<int32_t, TMapPage> FMapPages;
  bool FInOperation = false;
  // A map page read outside an operation.
  std::unique_ptr<TZIXPage> FLoosePage;
  // The last search of a single-user reservation found no free page, and
  // nothing has changed the map or given a reservation back since.
  bool FNoPageToReuse = false;
};
