/*
 * Keeps track of which database pages are in use, and grows or shrinks the file to match. Two
 * kinds of map page hold this state. PFS pages keep one bit per page, and EAM pages keep a two-bit
 * value per extent of FPageCountInExtent pages telling whether that extent is full. GetPage and
 * FreePage each run inside UnderHeaderLock, which rereads FLastUsedPageNo and FTotalPageCount from
 * the header first and writes them back afterwards, also when the work throws. Allocation and
 * release mark a page through SetPageUsage, which sets the PFS bit and then recounts the extent's
 * EAM value from the PFS bits.
 */
#include "engine/storage/ZIXFreeSpaceMap.h"

#include <algorithm>

#include "engine/storage/ZIXDiskPageManager.h"
#include "engine/values/ZIXExcept.h"

namespace {

// Map pages start their first data byte at 1: a PFS page's own bit, an EAM
// page's first extent "not full".
constexpr uint8_t FirstMapByte = 1;
// EAM pair values.
constexpr uint8_t ExtentNotFull = 1;
// Both bits of the pair set; SetPageUsageToEAM writes it only when every page of the extent has
// its PFS bit set.
constexpr uint8_t ExtentFull = 3;
// A pair with its high bit set counts as full when searching.
constexpr uint8_t PairFullBit = 2;

// True when at least one of the four two-bit pairs in the byte is below PairFullBit; for example,
// 0xAF has the pairs 3, 3, 2, 2 and gives false.
bool ByteHasNotFullPair(uint8_t value) {
  for (int32_t pair = 0; pair < 4; ++pair)
    if (((value >> (2 * pair)) & 3) < PairFullBit) return true;
  return false;
}

}  // namespace

TZIXDatabaseFreeSpaceManager::TZIXDatabaseFreeSpaceManager(TZIXDiskPageManager* pageManager)
    : LPageManager(pageManager),
      FPageCountInExtent(pageManager->FDBHeader.PageCountInExtent),
      FPFSPage_PagesAddressed(int32_t(pageManager->PageDataSize()) * 8),
      FEAMPage_ExtentsAddressed(int32_t(pageManager->PageDataSize()) * 4),
      FEAMPage_PagesAddressed(int32_t(pageManager->PageDataSize()) * 4 * FPageCountInExtent),
      FLastUsedPageNo(pageManager->FDBHeader.LastUsedPageNo),
      FTotalPageCount(pageManager->FDBHeader.TotalPageCount) {
  // Both values are divisors in every position calculation below, so zero is rejected here before
  // any of them can run.
  if (FPageCountInExtent <= 0 || FPFSPage_PagesAddressed <= 0)
    throw EZIXException(20237, "Invalid database format");
}

// --- Positions --------------------------------------------------------------

int32_t TZIXDatabaseFreeSpaceManager::PfsPageNoForPfsPagePosition(int32_t position) const {
  // PFS pages sit at whole multiples of the pages one PFS page addresses, so position 0 is page 0;
  // with 1024 data bytes, position 2 is page 16384.
  return position * FPFSPage_PagesAddressed;
}

int32_t TZIXDatabaseFreeSpaceManager::PfsPageNoForPageNo(int32_t pageNo) const {
  // Rounds down to the PFS page whose bitmap covers pageNo.
  return pageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
}

int32_t TZIXDatabaseFreeSpaceManager::GetLastPfsPagePosition() const {
  // An empty file (count 0) still gives position 0, because the count is clamped before the
  // division.
  return std::max(FTotalPageCount - 1, 0) / FPFSPage_PagesAddressed;
}

int32_t TZIXDatabaseFreeSpaceManager::CorrectEamPageNo(int32_t pageNo) const {
  // An EAM slot that falls on a PFS page moves one page up, so EAM position 0 is page 1, not page
  // 0.
  return pageNo % FPFSPage_PagesAddressed == 0 ? pageNo + 1 : pageNo;
}

int32_t TZIXDatabaseFreeSpaceManager::UncorrectEamPageNo(int32_t pageNo) const {
  // Rounds down to the uncorrected slot, which undoes the +1 of CorrectEamPageNo as well.
  return pageNo / FEAMPage_PagesAddressed * FEAMPage_PagesAddressed;
}

int32_t TZIXDatabaseFreeSpaceManager::EamPageNoForEamPagePosition(int32_t position) const {
  return CorrectEamPageNo(position * FEAMPage_PagesAddressed);
}

int32_t TZIXDatabaseFreeSpaceManager::EamPageNoToEamPagePosition(int32_t pageNo) const {
  return pageNo / FEAMPage_PagesAddressed;
}

int32_t TZIXDatabaseFreeSpaceManager::EamPageNoForPageNo(int32_t pageNo) const {
  // EAM page whose pairs cover the extent holding pageNo.
  return CorrectEamPageNo(EamPageNoForEamPagePosition(pageNo / FEAMPage_PagesAddressed));
}

int32_t TZIXDatabaseFreeSpaceManager::GetLastEamPagePosition() const {
  return std::max(FTotalPageCount - 1, 0) / FEAMPage_PagesAddressed;
}

int32_t TZIXDatabaseFreeSpaceManager::GetLastEamPageNo() const {
  return EamPageNoForEamPagePosition(GetLastEamPagePosition());
}

bool TZIXDatabaseFreeSpaceManager::PfsPositionsForExtentPosition(int32_t extent, int32_t& first,
                                                                 int32_t& last) const {
  // The extent's pages run from extent*FPageCountInExtent to the page before the next extent;
  // first and last are the PFS positions of those two ends. The int64 products keep large extent
  // numbers from overflowing.
  first = int32_t(int64_t(extent) * FPageCountInExtent / FPFSPage_PagesAddressed);
  last = int32_t((int64_t(extent + 1) * FPageCountInExtent - 1) / FPFSPage_PagesAddressed);
  // False when no PFS page for the extent exists yet; otherwise last is trimmed back to PFS pages
  // that lie inside the file.
  if (PfsPageNoForPfsPagePosition(first) >= FTotalPageCount) return false;
  while (last >= first && PfsPageNoForPfsPagePosition(last) >= FTotalPageCount) --last;
  return last >= first;
}

int32_t TZIXDatabaseFreeSpaceManager::GetAddPagesStep() const {
  // An empty file grows by the fixed first step; after that the step scales with the file size but
  // is never less than one extent.
  if (FTotalPageCount == 0) return ZIXFirstGrowthStep;
  return std::max(FTotalPageCount / ZIXGrowthDivisor, FPageCountInExtent);
}

// Shrinking uses the same step as growing, so TruncateFile only gives back whole steps.
int32_t TZIXDatabaseFreeSpaceManager::GetDelPagesStep() const { return GetAddPagesStep(); }

bool TZIXDatabaseFreeSpaceManager::IsPagePfsOrEam(int32_t pageNo) const {
  if (pageNo < 0) return false;
  const int32_t p = FPFSPage_PagesAddressed;
  const int32_t m = FEAMPage_PagesAddressed;
  // Matches PFS slots, uncorrected EAM slots, and the page just after a slot that is both, which
  // is where CorrectEamPageNo moves that EAM page.
  return pageNo % p == 0 || pageNo % m == 0 || ((pageNo - 1) % p == 0 && (pageNo - 1) % m == 0);
}

void TZIXDatabaseFreeSpaceManager::CheckPageNoForSystemPages(int32_t pageNo) const {
  if (IsPagePfsOrEam(pageNo)) throw EZIXException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {pageNo});
}

// --- Map pages --------------------------------------------------------------

std::unique_ptr<TZIXPage> TZIXDatabaseFreeSpaceManager::NewPage(int32_t pageNo) const {
  // A fresh buffer that is not read from disk; callers either read into it or fill it themselves.
  auto page = std::make_unique<TZIXPage>(LPageManager);
  page->SetPageNo(pageNo);
  page->AllocPageBuffer();
  return page;
}

std::unique_ptr<TZIXPage> TZIXDatabaseFreeSpaceManager::ReadPage(int32_t pageNo, uint16_t wantedType,
                                                                 int32_t errorCode) const {
  std::unique_ptr<TZIXPage> page = NewPage(pageNo);
  // A failed read leaves a page whose type is not the wanted one, or one
  // marked invalid; both are refused here rather than used.
  bool read = LPageManager->InternalReadPage(page.get());
  // Forcing an unknown type makes the type check below fail with errorCode for a failed read too.
  if (!read) SetPageHeaderType(page->PageBuffer(), ptUnknownPage);
  CheckPageType(GetPageHeaderType(page->PageBuffer()), wantedType, errorCode);
  return page;
}

void TZIXDatabaseFreeSpaceManager::WritePage(TZIXPage& page) const { LPageManager->InternalWritePage(&page); }

int32_t TZIXDatabaseFreeSpaceManager::WriteNewMapPage(int32_t pageNo, uint16_t pageType, uint8_t firstByte) const {
  std::unique_ptr<TZIXPage> page = NewPage(pageNo);
  SetPageHeaderType(page->PageBuffer(), pageType);
  // For a PFS page this sets its own used bit (bit 0 is the PFS page itself); for an EAM page it
  // marks its first extent as not full.
  page->PageData()[0] = firstByte;
  WritePage(*page);
  return pageNo;
}

// --- Counters ---------------------------------------------------------------

void TZIXDatabaseFreeSpaceManager::ReReadPageCountVariables() {
  // The header is reloaded from the page manager, so the cached counters match what was last
  // saved, not what was read at construction.
  LPageManager->LoadDBHeader();
  FLastUsedPageNo = LPageManager->FDBHeader.LastUsedPageNo;
  FTotalPageCount = LPageManager->FDBHeader.TotalPageCount;
}

void TZIXDatabaseFreeSpaceManager::ReWritePageCountVariables() {
  TZIXDBHeader& header = LPageManager->FDBHeader;
  // The header is saved only when a counter actually changed.
  if (header.LastUsedPageNo == FLastUsedPageNo && header.TotalPageCount == FTotalPageCount) return;
  header.LastUsedPageNo = FLastUsedPageNo;
  header.TotalPageCount = FTotalPageCount;
  LPageManager->SaveDBHeader(true);
}

template <typename TWork>
auto TZIXDatabaseFreeSpaceManager::UnderHeaderLock(int32_t errorCode, TWork work) {
  // The counters are reread only after the lock is taken, so the work starts from the header
  // values that hold under the lock.
  LPageManager->TakeHeaderLock(errorCode);
  TZIXDBHeaderLockHold hold(*LPageManager);
  ReReadPageCountVariables();
  try {
    auto result = work();
    ReWritePageCountVariables();
    return result;
  } catch (...) {
    // The counters still go back: map changes made before the failure are
    // already in the file.
    try {
      ReWritePageCountVariables();
    } catch (...) {
    }
    throw;
  }
}

// --- Allocation -------------------------------------------------------------

int32_t TZIXDatabaseFreeSpaceManager::GetPage() {
  // A freed page is reused before the file grows; either way the result raises FLastUsedPageNo if
  // it lies beyond it.
  return UnderHeaderLock(20231, [this] {
    int32_t result = FindAndReusePage();
    if (result == -1) result = AddNewPageAndExtentFile();
    if (FLastUsedPageNo < result) FLastUsedPageNo = result;
    return result;
  });
}

int32_t TZIXDatabaseFreeSpaceManager::FindAndReusePage() {
  // -1 means no page has ever been used, so there is nothing to reuse.
  if (FLastUsedPageNo == -1) return -1;
  // The last EAM page is searched first, then the earlier positions in order; the loop stops at
  // the first one that yields a page.
  int32_t pageNo = FindExtentWithFreePages(GetLastEamPageNo());
  for (int32_t position = 0; pageNo == -1 && position < GetLastEamPagePosition(); ++position)
    pageNo = FindExtentWithFreePages(EamPageNoForEamPagePosition(position));
  if (pageNo != -1) SetPageUsage(pageNo, true);
  return pageNo;
}

int32_t TZIXDatabaseFreeSpaceManager::FindExtentWithFreePages(int32_t eamPageNo) {
  int32_t extent = -1;
  {
    std::unique_ptr<TZIXPage> eamPage = ReadPage(eamPageNo, ptEAMPage, 30423);
    const uint8_t* data = eamPage->PageData();
    for (int32_t byteNo = 0; byteNo < int32_t(eamPage->PageDataSize()) && extent == -1; ++byteNo) {
      // Skips bytes whose four extents all count as full.
      if (data[byteNo] == 0xFF || !ByteHasNotFullPair(data[byteNo])) continue;
      int32_t pair = 0;
      while (((data[byteNo] >> (2 * pair)) & 3) >= PairFullBit) ++pair;
      // For example, byte 0x0F has pairs 3, 3, 0, 0, so pair 2 is picked and the extent is
      // byteNo*4+2 within this EAM page.
      extent = EamPageNoToEamPagePosition(eamPageNo) * FEAMPage_ExtentsAddressed + byteNo * 4 + pair;
    }
  }
  if (extent == -1) return -1;
  int32_t first = 0;
  int32_t last = 0;
  if (!PfsPositionsForExtentPosition(extent, first, last)) return -1;
  int32_t found = -1;
  // Each PFS page that covers the extent is scanned from its start for its lowest clear bit. found
  // keeps the hit from the last such page that has one.
  for (int32_t position = first; position <= last; ++position) {
    int32_t pfsPageNo = PfsPageNoForPfsPagePosition(position);
    std::unique_ptr<TZIXPage> pfsPage = ReadPage(pfsPageNo, ptPFSPage, 30423);
    const uint8_t* data = pfsPage->PageData();
    for (int32_t byteNo = 0; byteNo < int32_t(pfsPage->PageDataSize()); ++byteNo) {
      if (data[byteNo] == 0xFF) continue;
      int32_t bit = 0;
      while (data[byteNo] & (1u << bit)) ++bit;
      found = pfsPageNo + byteNo * 8 + bit;
      break;
    }
  }
  // A clear bit past the end of the file is refused, so the caller grows the file instead.
  return found != -1 && found < FTotalPageCount ? found : -1;
}

int32_t TZIXDatabaseFreeSpaceManager::AddNewPageAndExtentFile() {
  const bool empty = FLastUsedPageNo == -1;
  // -1 for an empty file, so the loops below write map pages from position 0.
  const int32_t oldPfs = empty ? -1 : GetLastPfsPagePosition();
  const int32_t oldEam = empty ? -1 : GetLastEamPagePosition();
  int32_t newPageNo = FLastUsedPageNo + 1;
  while (IsPagePfsOrEam(newPageNo)) ++newPageNo;
  int32_t step = GetAddPagesStep();
  // Makes the step large enough that the file ends right after newPageNo when the normal step
  // would not reach it.
  if (FTotalPageCount + step <= newPageNo) step = newPageNo - FTotalPageCount + 1;
  // The last page of the file is never a map page.
  while (IsPagePfsOrEam(FTotalPageCount + step - 1)) ++step;
  LPageManager->ExtendFile(step);
  // The count is taken from the header that ExtendFile updated, not computed here from step.
  FTotalPageCount = LPageManager->FDBHeader.TotalPageCount;

  std::vector<int32_t> newPfsPages;
  std::vector<int32_t> newEamPages;
  for (int32_t position = oldPfs + 1; position <= GetLastPfsPagePosition(); ++position)
    newPfsPages.push_back(WriteNewMapPage(PfsPageNoForPfsPagePosition(position), ptPFSPage, FirstMapByte));
  for (int32_t position = oldEam + 1; position <= GetLastEamPagePosition(); ++position)
    newEamPages.push_back(WriteNewMapPage(EamPageNoForEamPagePosition(position), ptEAMPage, ExtentNotFull));
  // Set before the marks below because GetPageUsageFromPFS treats PFS pages beyond FLastUsedPageNo
  // as all free, and the EAM recount must see the new PFS pages.
  FLastUsedPageNo = newPageNo;
  for (int32_t eamPageNo : newEamPages) SetPageUsageToPFS(eamPageNo, true);
  // New PFS pages already have their own bit set by WriteNewMapPage, so SetPageUsageToPFS would
  // throw "already used"; only their extents' EAM pairs are recounted.
  for (int32_t pfsPageNo : newPfsPages) SetPageUsageToEAM(pfsPageNo, true);
  SetPageUsage(newPageNo, true);
  return newPageNo;
}

void TZIXDatabaseFreeSpaceManager::SetPageUsage(int32_t pageNo, bool used) {
  SetPageUsageToPFS(pageNo, used);
  SetPageUsageToEAM(pageNo, used);
}

void TZIXDatabaseFreeSpaceManager::SetPageUsageToPFS(int32_t pageNo, bool used) {
  // Also refuses page numbers at or beyond the cached file size, so TotalPageCount must be current
  // before the call.
  if (pageNo < 0 || pageNo >= FTotalPageCount)
    throw EZIXException(30430, "Page: %d cannot be addressed. TotalPageCount=%d", {pageNo, FTotalPageCount});
  std::unique_ptr<TZIXPage> page = ReadPage(PfsPageNoForPageNo(pageNo), ptPFSPage, 30424);
  const int32_t bitNo = pageNo % FPFSPage_PagesAddressed;
  uint8_t& byte = page->PageData()[bitNo / 8];
  const uint8_t mask = uint8_t(1u << (bitNo % 8));
  if (used) {
    // Marking a page twice in the same direction throws instead of being ignored, which catches
    // double allocation and double free.
    if (byte & mask) throw EZIXException(30425, "Page: %d already used", {pageNo});
    byte |= mask;
  } else {
    if (!(byte & mask)) throw EZIXException(30427, "Page: %d already free", {pageNo});
    byte &= uint8_t(~mask);
  }
  WritePage(*page);
}

// The direction is not used; the pair is always recounted from the PFS bits of the whole extent.
void TZIXDatabaseFreeSpaceManager::SetPageUsageToEAM(int32_t pageNo, bool) {
  if (pageNo < 0 || pageNo >= FTotalPageCount)
    throw EZIXException(30431, "Page: %d cannot be addressed. TotalPageCount=%d", {pageNo, FTotalPageCount});
  std::unique_ptr<TZIXPage> page = ReadPage(EamPageNoForPageNo(pageNo), ptEAMPage, 30428);
  const int32_t extent = pageNo / FPageCountInExtent;
  int32_t usedCount = 0;
  int32_t freeCount = 0;
  // The count stops as soon as both a used and a free page have been seen, since the extent is
  // then not full whatever the rest hold.
  for (int32_t member = extent * FPageCountInExtent;
       member < (extent + 1) * FPageCountInExtent && (usedCount == 0 || freeCount == 0); ++member)
    ++(GetPageUsageFromPFS(member) ? usedCount : freeCount);
  // The extent is full only when every member page is used. Both an all-free extent and a mixed
  // one get ExtentNotFull.
  const uint8_t pair = usedCount > 0 && freeCount == 0 ? ExtentFull : ExtentNotFull;
  const int32_t index = extent % FEAMPage_ExtentsAddressed;
  uint8_t& byte = page->PageData()[index / 4];
  // For example, extent index 5 lives in data byte 1 at bits 2 and 3.
  const int32_t shift = 2 * (index % 4);
  const uint8_t changed = uint8_t((byte & ~(3u << shift)) | (pair << shift));
  // An unchanged pair skips the write.
  if (changed == byte) return;
  byte = changed;
  WritePage(*page);
}

bool TZIXDatabaseFreeSpaceManager::GetPageUsageFromPFS(int32_t pageNo) {
  const int32_t pfsPageNo = PfsPageNoForPageNo(pageNo);
  // Pages whose PFS page lies beyond the last used page or past the end of the file are reported
  // free without a read.
  if (pfsPageNo > FLastUsedPageNo || pfsPageNo >= FTotalPageCount) return false;
  std::unique_ptr<TZIXPage> page = ReadPage(pfsPageNo, ptPFSPage, 30430);
  const int32_t bitNo = pageNo % FPFSPage_PagesAddressed;
  return (page->PageData()[bitNo / 8] >> (bitNo % 8)) & 1;
}

// --- Release ----------------------------------------------------------------

void TZIXDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
  UnderHeaderLock(20232, [this, pageNo] {
    // The bit is cleared first so that the search below no longer finds this page.
    SetPageUsage(pageNo, false);
    FLastUsedPageNo = FindLastUsedPageNo();
    TruncateFile();
    return 0;
  });
}

int32_t TZIXDatabaseFreeSpaceManager::FindLastUsedPageNo() {
  if (FLastUsedPageNo == -1) return -1;
  for (int32_t position = GetLastPfsPagePosition(); position >= 0; --position) {
    const int32_t pfsPageNo = PfsPageNoForPfsPagePosition(position);
    std::unique_ptr<TZIXPage> page = ReadPage(pfsPageNo, ptPFSPage, 30432);
    const uint8_t* data = page->PageData();
    for (int32_t byteNo = int32_t(page->PageDataSize()) - 1; byteNo >= 0; --byteNo) {
      // Scans backwards over bytes and bits, so the highest used page that is not a map page is
      // returned; when only map pages are used the result is -1.
      if (data[byteNo] == 0) continue;
      for (int32_t bit = 7; bit >= 0; --bit) {
        const int32_t candidate = pfsPageNo + byteNo * 8 + bit;
        if ((data[byteNo] >> bit) & 1 && !IsPagePfsOrEam(candidate)) return candidate;
      }
    }
  }
  return -1;
}

void TZIXDatabaseFreeSpaceManager::TruncateFile() {
  const int32_t step = GetDelPagesStep();
  const int32_t freeTail = FTotalPageCount - FLastUsedPageNo - 1;
  if (freeTail < step) return;
  // Only whole steps are cut. For example, with 1000 pages, last used page 299 and step 256, the
  // free tail is 700, so 512 pages go and 488 remain.
  const int32_t cut = freeTail / step * step;
  const int32_t newTotal = FTotalPageCount - cut;
  // A map page that is cut off keeps its own used bit in a PFS page that
  // stays (only with an odd extent size); the bit goes with it, or the
  // page could not be made again when the file grows back.
  for (int32_t pageNo = newTotal; pageNo < FTotalPageCount; ++pageNo) {
    // Only map pages in the cut range whose own PFS page stays in the file need their bit cleared.
    if (!IsPagePfsOrEam(pageNo) || PfsPageNoForPageNo(pageNo) >= newTotal) continue;
    if (pageNo % FPFSPage_PagesAddressed == 0) continue;
    std::unique_ptr<TZIXPage> page = ReadPage(PfsPageNoForPageNo(pageNo), ptPFSPage, 30432);
    const int32_t bitNo = pageNo % FPFSPage_PagesAddressed;
    page->PageData()[bitNo / 8] &= uint8_t(~(1u << (bitNo % 8)));
    WritePage(*page);
  }
  LPageManager->TruncateFile(cut);
  // The count is taken back from the header that TruncateFile updated.
  FTotalPageCount = LPageManager->FDBHeader.TotalPageCount;
}
