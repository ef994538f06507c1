#include "engine/storage/file/ZIXFreeSpaceMap.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXDiskHeader.h"
#include "engine/values/ZIXExcept.h"
#include "engine/values/ZIXUnaligned.h"

namespace {

// Map pages start their first data byte at 1: a PFS page's own bit, an EAM
// page's first extent "not full".
constexpr uint8_t FirstMapByte = 1;
// EAM pair values.
constexpr uint8_t ExtentNotFull = 1;
constexpr uint8_t ExtentFull = 3;
// A pair with its high bit set counts as full when searching.
constexpr uint8_t PairFullBit = 2;

bool ByteHasNotFullPair(uint8_t value) {
  for (int32_t pair = 0; pair < 4; ++pair)
    if (((value >> (2 * pair)) & 3) < PairFullBit) return true;
  return false;
}

}  // namespace

TZIXDBHeaderLockHold::~TZIXDBHeaderLockHold() {
  try {
    FOwner.UnlockDBHeader();
  } catch (const std::exception&) {
    // The handle's locks are in doubt; the file object refuses further
    // locks and writes, which reports it.
  }
}

// --- Reservations -----------------------------------------------------------

bool TZIXPageReservations::Contains(int32_t pageNo) const { return NextFree(pageNo) != pageNo; }

int32_t TZIXPageReservations::NextFree(int32_t pageNo) const {
  auto run = FRuns.upper_bound(pageNo);
  if (run == FRuns.begin()) return pageNo;
  --run;
  return pageNo < run->second ? run->second : pageNo;
}

void TZIXPageReservations::Add(int32_t pageNo) {
  if (Contains(pageNo)) return;
  int32_t first = pageNo;
  int32_t end = pageNo + 1;
  auto next = FRuns.find(end);
  if (next != FRuns.end()) {
    end = next->second;
    FRuns.erase(next);
  }
  auto before = FRuns.lower_bound(pageNo);
  if (before != FRuns.begin() && std::prev(before)->second == pageNo) {
    std::prev(before)->second = end;
    return;
  }
  FRuns[first] = end;
}

void TZIXPageReservations::Remove(int32_t pageNo) {
  auto run = FRuns.upper_bound(pageNo);
  if (run == FRuns.begin()) return;
  --run;
  const int32_t first = run->first;
  const int32_t end = run->second;
  if (pageNo >= end) return;
  FRuns.erase(run);
  if (first < pageNo) FRuns[first] = pageNo;
  if (pageNo + 1 < end) FRuns[pageNo + 1] = end;
}

int32_t TZIXPageReservations::Highest() const { return FRuns.empty() ? -1 : FRuns.rbegin()->second - 1; }

namespace {

// n is divisible by d exactly when n times (2^64 / d, rounded up) wraps
// to less than that factor: exact for every 32-bit n and every d > 0.
uint64_t DivisibilityTest(int32_t divisor) { return divisor > 0 ? UINT64_MAX / uint64_t(divisor) + 1 : 0; }

bool IsDivisible(uint32_t number, uint64_t test) { return uint64_t(number) * test <= test - 1; }

// The pages one EAM page addresses: its pairs times the pages of an
// extent. A page number is an int32, and so is this count: a header whose
// page size and extent make more is refused before anything is sized by it.
int32_t EamPagesAddressedBy(uint16_t pageDataSize, int32_t pageCountInExtent) {
  const int64_t pages = int64_t(pageDataSize) * 4 * pageCountInExtent;
  if (pages <= 0 || pages > INT32_MAX)
    throw EZIXException(20237, "Invalid database format: %s",
                        {"PageCountInExtent " + std::to_string(pageCountInExtent) + " with PageSize " +
                         std::to_string(int32_t(pageDataSize) + ZIXDiskPageHeaderSize) +
                         " addresses more pages than a page number counts"});
  return int32_t(pages);
}

}  // namespace

TZIXDatabaseFreeSpaceManager::TZIXDatabaseFreeSpaceManager(TZIXMappedFile* file)
    : LFile(file),
      FPageCountInExtent(file->HeaderInMemory().PageCountInExtent),
      FPFSPage_PagesAddressed(int32_t(file->MapPageOwner().PageDataSize()) * 8),
      FEAMPage_ExtentsAddressed(int32_t(file->MapPageOwner().PageDataSize()) * 4),
      FEAMPage_PagesAddressed(EamPagesAddressedBy(file->MapPageOwner().PageDataSize(), FPageCountInExtent)),
      FPFSDivisibility(DivisibilityTest(FPFSPage_PagesAddressed)),
      FEAMDivisibility(DivisibilityTest(FEAMPage_PagesAddressed)),
      FLastUsedPageNo(file->HeaderInMemory().LastUsedPageNo),
      FTotalPageCount(file->HeaderInMemory().TotalPageCount) {
  if (FPageCountInExtent <= 0 || FPFSPage_PagesAddressed <= 0)
    throw EZIXException(20237, "Invalid database format");
}

// --- Positions --------------------------------------------------------------

int32_t TZIXDatabaseFreeSpaceManager::PfsPageNoForPfsPagePosition(int32_t position) const {
  return position * FPFSPage_PagesAddressed;
}

int32_t TZIXDatabaseFreeSpaceManager::PfsPageNoForPageNo(int32_t pageNo) const {
  return pageNo / FPFSPage_PagesAddressed * FPFSPage_PagesAddressed;
}

int32_t TZIXDatabaseFreeSpaceManager::GetLastPfsPagePosition() const {
  return std::max(FTotalPageCount - 1, 0) / FPFSPage_PagesAddressed;
}

int32_t TZIXDatabaseFreeSpaceManager::CorrectEamPageNo(int32_t pageNo) const {
  return pageNo % FPFSPage_PagesAddressed == 0 ? pageNo + 1 : pageNo;
}

int32_t TZIXDatabaseFreeSpaceManager::UncorrectEamPageNo(int32_t pageNo) const {
  return pageNo / FEAMPage_PagesAddressed * FEAMPage_PagesAddressed;
}

int32_t TZIXDatabaseFreeSpaceManager::EamPageNoForEamPagePosition(int32_t position) const {
  return CorrectEamPageNo(position * FEAMPage_PagesAddressed);
}

int32_t TZIXDatabaseFreeSpaceManager::EamPageNoToEamPagePosition(int32_t pageNo) const {
  return pageNo / FEAMPage_PagesAddressed;
}

int32_t TZIXDatabaseFreeSpaceManager::EamPageNoForPageNo(int32_t pageNo) const {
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
  first = int32_t(int64_t(extent) * FPageCountInExtent / FPFSPage_PagesAddressed);
  last = int32_t((int64_t(extent + 1) * FPageCountInExtent - 1) / FPFSPage_PagesAddressed);
  if (PfsPageNoForPfsPagePosition(first) >= FTotalPageCount) return false;
  while (last >= first && PfsPageNoForPfsPagePosition(last) >= FTotalPageCount) --last;
  return last >= first;
}

int32_t TZIXDatabaseFreeSpaceManager::GetAddPagesStep() const {
  if (FTotalPageCount == 0) return ZIXFirstGrowthStep;
  return std::max(FTotalPageCount / ZIXGrowthDivisor, FPageCountInExtent);
}

int32_t TZIXDatabaseFreeSpaceManager::GetDelPagesStep() const { return GetAddPagesStep(); }

bool TZIXDatabaseFreeSpaceManager::IsPagePfsOrEam(int32_t pageNo) const {
  if (pageNo < 0) return false;
  const auto divides = [](uint64_t test, int32_t number) { return IsDivisible(uint32_t(number), test); };
  return divides(FPFSDivisibility, pageNo) || divides(FEAMDivisibility, pageNo) ||
         (pageNo > 0 && divides(FPFSDivisibility, pageNo - 1) && divides(FEAMDivisibility, pageNo - 1));
}

void TZIXDatabaseFreeSpaceManager::CheckPageNoForSystemPages(int32_t pageNo) const {
  if (IsPagePfsOrEam(pageNo)) throw EZIXException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {pageNo});
}

// --- Map pages --------------------------------------------------------------

std::unique_ptr<TZIXPage> TZIXDatabaseFreeSpaceManager::NewPage(int32_t pageNo) const {
  auto page = std::make_unique<TZIXPage>(&LFile->MapPageOwner());
  page->SetPageNo(pageNo);
  page->AllocPageBuffer();
  return page;
}

TZIXPage& TZIXDatabaseFreeSpaceManager::ReadPage(int32_t pageNo, uint16_t wantedType, int32_t errorCode) {
  if (FInOperation) {
    auto kept = FMapPages.find(pageNo);
    if (kept != FMapPages.end()) {
      CheckPageType(GetPageHeaderType(kept->second.Page->PageBuffer()), wantedType, errorCode);
      return *kept->second.Page;
    }
  }
  std::unique_ptr<TZIXPage> page = NewPage(pageNo);
  // A failed read leaves a page whose type is not the wanted one, or one
  // marked invalid; both are refused here rather than used (nor kept).
  bool read = LFile->ReadMapPage(*page);
  if (!read) SetPageHeaderType(page->PageBuffer(), ptUnknownPage);
  CheckPageType(GetPageHeaderType(page->PageBuffer()), wantedType, errorCode);
  if (!FInOperation) {
    FLoosePage = std::move(page);
    return *FLoosePage;
  }
  TMapPage& kept = FMapPages[pageNo];
  kept.Page = std::move(page);
  return *kept.Page;
}

void TZIXDatabaseFreeSpaceManager::WritePage(TZIXPage& page) {
  if (!FInOperation) {
    LFile->WriteMapPage(page);
    return;
  }
  auto kept = FMapPages.find(page.PageNo());
  if (kept == FMapPages.end() || kept->second.Page.get() != &page) {
    LFile->WriteMapPage(page);
    return;
  }
  kept->second.Changed = true;
}

int32_t TZIXDatabaseFreeSpaceManager::WriteNewMapPage(int32_t pageNo, uint16_t pageType, uint8_t firstByte) {
  std::unique_ptr<TZIXPage> page = NewPage(pageNo);
  SetPageHeaderType(page->PageBuffer(), pageType);
  page->PageData()[0] = firstByte;
  if (!FInOperation) {
    LFile->WriteMapPage(*page);
    return pageNo;
  }
  TMapPage& kept = FMapPages[pageNo];
  kept.Page = std::move(page);
  kept.Changed = true;
  return pageNo;
}

void TZIXDatabaseFreeSpaceManager::WriteChangedMapPages() {
  // std::map keeps them in page order.
  for (auto& [pageNo, kept] : FMapPages) {
    if (!kept.Changed) continue;
    LFile->WriteMapPage(*kept.Page);
    kept.Changed = false;
  }
}

// --- Counters ---------------------------------------------------------------

void TZIXDatabaseFreeSpaceManager::ReReadPageCountVariables() {
  LFile->LoadDBHeader();
  FLastUsedPageNo = LFile->HeaderInMemory().LastUsedPageNo;
  FTotalPageCount = LFile->HeaderInMemory().TotalPageCount;
}

void TZIXDatabaseFreeSpaceManager::ReWritePageCountVariables() {
  TZIXDBHeader& header = LFile->HeaderInMemory();
  if (header.LastUsedPageNo == FLastUsedPageNo && header.TotalPageCount == FTotalPageCount) return;
  header.LastUsedPageNo = FLastUsedPageNo;
  header.TotalPageCount = FTotalPageCount;
  LFile->SaveDBHeader(true);
}

template <typename TWork>
auto TZIXDatabaseFreeSpaceManager::UnderHeaderLock(int32_t errorCode, TWork work) {
  LFile->TakeHeaderLock(errorCode);
  TZIXDBHeaderLockHold hold(*LFile);
  // The map pages kept are this operation's only.
  struct TOperation {
    TZIXDatabaseFreeSpaceManager& Owner;
    explicit TOperation(TZIXDatabaseFreeSpaceManager& owner) : Owner(owner) {
      Owner.FMapPages.clear();
      Owner.FInOperation = true;
    }
    ~TOperation() {
      Owner.FInOperation = false;
      Owner.FMapPages.clear();
    }
  } operation(*this);
  ReReadPageCountVariables();
  try {
    auto result = work();
    WriteChangedMapPages();
    ReWritePageCountVariables();
    return result;
  } catch (...) {
    // The map pages and the counters still go back, as they would have
    // had each change been written at once.
    try {
      WriteChangedMapPages();
    } catch (...) {
    }
    try {
      ReWritePageCountVariables();
    } catch (...) {
    }
    throw;
  }
}

bool TZIXDatabaseFreeSpaceManager::NoPageToReuse() const {
  return FNoPageToReuse && !LFile->SharedByProcesses() && FLastUsedPageNo == LFile->HeaderInMemory().LastUsedPageNo;
}

// --- Allocation -------------------------------------------------------------

int32_t TZIXDatabaseFreeSpaceManager::GetPage() {
  FNoPageToReuse = false;
  return UnderHeaderLock(20231, [this] {
    const TPageFilter notReserved = [this](int32_t pageNo) { return !FReservations.Contains(pageNo); };
    int32_t result = FindAndReusePage(notReserved);
    if (result != -1) {
      SetPageUsage(result, true);
    } else {
      result = FirstPageToGrowInto(notReserved);
      AddNewPageAndExtentFile(result);
    }
    if (FLastUsedPageNo < result) FLastUsedPageNo = result;
    return result;
  });
}

int32_t TZIXDatabaseFreeSpaceManager::ReservePage() {
  const TPageFilter claim = [this](int32_t pageNo) {
    return !FReservations.Contains(pageNo) && ClaimAcrossProcesses(pageNo);
  };
  if (NoPageToReuse()) {
    const int32_t result = FirstPageToGrowInto(claim);
    FReservations.Add(result);
    return result;
  }
  return UnderHeaderLock(20231, [this, &claim] {
    int32_t result = FindAndReusePage(claim);
    if (result == -1) {
      result = FirstPageToGrowInto(claim);
      FNoPageToReuse = !LFile->SharedByProcesses();
    }
    FReservations.Add(result);
    return result;
  });
}

void TZIXDatabaseFreeSpaceManager::ReleasePage(int32_t pageNo) {
  if (!FReservations.Contains(pageNo)) return;
  FNoPageToReuse = false;
  FReservations.Remove(pageNo);
  ReleaseClaimAcrossProcesses(pageNo);
}

void TZIXDatabaseFreeSpaceManager::UsePage(int32_t pageNo) { UsePages({pageNo}); }

void TZIXDatabaseFreeSpaceManager::UsePages(const std::vector<int32_t>& pageNos) {
  FNoPageToReuse = false;
  UnderHeaderLock(20231, [this, &pageNos] {
    for (int32_t pageNo : pageNos) CheckPageNoForSystemPages(pageNo);
    // The file grows once, for the commit's highest page: by a step, or by
    // just what the commit needs when that is more. Growing page by page
    // would add a step each time the pages reach the end, and leave up to
    // a step unused at the end of the file after a large commit.
    const auto highest = std::max_element(pageNos.begin(), pageNos.end());
    const bool grows = highest != pageNos.end() && *highest >= FTotalPageCount;
    if (grows) AddNewPageAndExtentFile(*highest);
    for (auto pageNo = pageNos.begin(); pageNo != pageNos.end(); ++pageNo) {
      if (!(grows && pageNo == highest)) SetPageUsage(*pageNo, true);
      if (FLastUsedPageNo < *pageNo) FLastUsedPageNo = *pageNo;
    }
    return 0;
  });
}

void TZIXDatabaseFreeSpaceManager::UseReservedPages(const std::vector<int32_t>& pageNos) {
  const bool noPageToReuse = FNoPageToReuse;
  UsePages(pageNos);
  for (int32_t pageNo : pageNos) {
    if (!FReservations.Contains(pageNo)) continue;
    FReservations.Remove(pageNo);
    try {
      ReleaseClaimAcrossProcesses(pageNo);
    } catch (const EZIXException&) {
    }
  }
  FNoPageToReuse = noPageToReuse;
}

bool TZIXDatabaseFreeSpaceManager::ClaimAcrossProcesses(int32_t pageNo) {
  // In single-user mode no other process writes the file.
  if (!LFile->SharedByProcesses()) return true;
  return LFile->LockPageReservation(pageNo);
}

void TZIXDatabaseFreeSpaceManager::ReleaseClaimAcrossProcesses(int32_t pageNo) {
  if (LFile->SharedByProcesses()) LFile->UnlockPageReservation(pageNo);
}

int32_t TZIXDatabaseFreeSpaceManager::FindAndReusePage(const TPageFilter& accept) {
  if (FLastUsedPageNo == -1) return -1;
  int32_t pageNo = FindExtentWithFreePages(GetLastEamPageNo(), accept);
  for (int32_t position = 0; pageNo == -1 && position < GetLastEamPagePosition(); ++position)
    pageNo = FindExtentWithFreePages(EamPageNoForEamPagePosition(position), accept);
  return pageNo;
}

int32_t TZIXDatabaseFreeSpaceManager::FindExtentWithFreePages(int32_t eamPageNo, const TPageFilter& accept) {
  const uint8_t* data = ReadPage(eamPageNo, ptEAMPage, 30423).PageData();
  const int32_t firstExtent = EamPageNoToEamPagePosition(eamPageNo) * FEAMPage_ExtentsAddressed;
  // The first extent that is not full leads to its PFS pages, each searched
  // whole; a free page there may be reserved, so the search goes on with
  // the next extent that lies past the PFS pages searched.
  for (int32_t index = 0; index < FEAMPage_ExtentsAddressed;) {
    const uint8_t byte = data[index / 4];
    if (byte == 0xFF || !ByteHasNotFullPair(byte)) {
      index = (index / 4 + 1) * 4;
      continue;
    }
    if (((byte >> (2 * (index % 4))) & 3) >= PairFullBit) {
      ++index;
      continue;
    }
    int32_t first = 0;
    int32_t last = 0;
    // Extents past the end of the file follow; none has a page to give.
    if (!PfsPositionsForExtentPosition(firstExtent + index, first, last)) return -1;
    for (int32_t position = first; position <= last; ++position) {
      const int32_t found = FindFreePageInPfsPage(position, accept);
      if (found != -1) return found;
    }
    const int64_t pastSearched = (int64_t(last) + 1) * FPFSPage_PagesAddressed;
    index = std::max(index + 1, int32_t((pastSearched + FPageCountInExtent - 1) / FPageCountInExtent) - firstExtent);
  }
  return -1;
}

int32_t TZIXDatabaseFreeSpaceManager::FindFreePageInPfsPage(int32_t position, const TPageFilter& accept) {
  const int32_t pfsPageNo = PfsPageNoForPfsPagePosition(position);
  const uint8_t* data = ReadPage(pfsPageNo, ptPFSPage, 30423).PageData();
  // Bits past the end of the file stand for no page.
  const int32_t bitCount = std::min(FPFSPage_PagesAddressed, FTotalPageCount - pfsPageNo);
  for (int32_t bitNo = 0; bitNo < bitCount;) {
    const uint8_t byte = data[bitNo / 8];
    if (byte == 0xFF) {
      bitNo = (bitNo / 8 + 1) * 8;
      continue;
    }
    if (byte & (1u << (bitNo % 8))) {
      ++bitNo;
      continue;
    }
    const int32_t pageNo = pfsPageNo + bitNo;
    const int32_t unreserved = FReservations.NextFree(pageNo);
    if (unreserved != pageNo) {
      bitNo = unreserved - pfsPageNo;
      continue;
    }
    if (accept(pageNo)) return pageNo;
    ++bitNo;
  }
  return -1;
}

int32_t TZIXDatabaseFreeSpaceManager::FirstPageToGrowInto(const TPageFilter& accept) {
  int32_t pageNo = std::max(FLastUsedPageNo, FReservations.Highest()) + 1;
  while (IsPagePfsOrEam(pageNo) || !accept(pageNo)) ++pageNo;
  return pageNo;
}

void TZIXDatabaseFreeSpaceManager::AddNewPageAndExtentFile(int32_t newPageNo) {
  const bool empty = FLastUsedPageNo == -1;
  const int32_t oldPfs = empty ? -1 : GetLastPfsPagePosition();
  const int32_t oldEam = empty ? -1 : GetLastEamPagePosition();
  int32_t step = GetAddPagesStep();
  if (FTotalPageCount + step <= newPageNo) step = newPageNo - FTotalPageCount + 1;
  // The last page of the file is never a map page.
  while (IsPagePfsOrEam(FTotalPageCount + step - 1)) ++step;
  LFile->ExtendFile(step);
  FTotalPageCount = LFile->HeaderInMemory().TotalPageCount;

  std::vector<int32_t> newPfsPages;
  std::vector<int32_t> newEamPages;
  for (int32_t position = oldPfs + 1; position <= GetLastPfsPagePosition(); ++position)
    newPfsPages.push_back(WriteNewMapPage(PfsPageNoForPfsPagePosition(position), ptPFSPage, FirstMapByte));
  for (int32_t position = oldEam + 1; position <= GetLastEamPagePosition(); ++position)
    newEamPages.push_back(WriteNewMapPage(EamPageNoForEamPagePosition(position), ptEAMPage, ExtentNotFull));
  FLastUsedPageNo = std::max(FLastUsedPageNo, newPageNo);
  for (int32_t eamPageNo : newEamPages) SetPageUsageToPFS(eamPageNo, true);
  for (int32_t pfsPageNo : newPfsPages) SetPageUsageToEAM(pfsPageNo, true);
  SetPageUsage(newPageNo, true);
}

void TZIXDatabaseFreeSpaceManager::SetPageUsage(int32_t pageNo, bool used) {
  SetPageUsageToPFS(pageNo, used);
  SetPageUsageToEAM(pageNo, used);
}

void TZIXDatabaseFreeSpaceManager::SetPageUsageToPFS(int32_t pageNo, bool used) {
  if (pageNo < 0 || pageNo >= FTotalPageCount)
    throw EZIXException(30430, "Page: %d cannot be addressed. TotalPageCount=%d", {pageNo, FTotalPageCount});
  TZIXPage& page = ReadPage(PfsPageNoForPageNo(pageNo), ptPFSPage, 30424);
  const int32_t bitNo = pageNo % FPFSPage_PagesAddressed;
  uint8_t& byte = page.PageData()[bitNo / 8];
  const uint8_t mask = uint8_t(1u << (bitNo % 8));
  if (used) {
    if (byte & mask) throw EZIXException(30425, "Page: %d already used", {pageNo});
    byte |= mask;
  } else {
    if (!(byte & mask)) throw EZIXException(30427, "Page: %d already free", {pageNo});
    byte &= uint8_t(~mask);
  }
  WritePage(page);
}

void TZIXDatabaseFreeSpaceManager::SetPageUsageToEAM(int32_t pageNo, bool) {
  if (pageNo < 0 || pageNo >= FTotalPageCount)
    throw EZIXException(30431, "Page: %d cannot be addressed. TotalPageCount=%d", {pageNo, FTotalPageCount});
  const int32_t extent = pageNo / FPageCountInExtent;
  int32_t usedCount = 0;
  int32_t freeCount = 0;
  for (int32_t member = extent * FPageCountInExtent;
       member < (extent + 1) * FPageCountInExtent && (usedCount == 0 || freeCount == 0); ++member)
    ++(GetPageUsageFromPFS(member) ? usedCount : freeCount);
  const uint8_t pair = usedCount > 0 && freeCount == 0 ? ExtentFull : ExtentNotFull;
  const int32_t index = extent % FEAMPage_ExtentsAddressed;
  // Read after the PFS pages: outside an operation one page at a time is kept.
  TZIXPage& page = ReadPage(EamPageNoForPageNo(pageNo), ptEAMPage, 30428);
  uint8_t& byte = page.PageData()[index / 4];
  const int32_t shift = 2 * (index % 4);
  const uint8_t changed = uint8_t((byte & ~(3u << shift)) | (pair << shift));
  if (changed == byte) return;
  byte = changed;
  WritePage(page);
}

bool TZIXDatabaseFreeSpaceManager::GetPageUsageFromPFS(int32_t pageNo) {
  const int32_t pfsPageNo = PfsPageNoForPageNo(pageNo);
  if (pfsPageNo > FLastUsedPageNo || pfsPageNo >= FTotalPageCount) return false;
  const uint8_t* data = ReadPage(pfsPageNo, ptPFSPage, 30430).PageData();
  const int32_t bitNo = pageNo % FPFSPage_PagesAddressed;
  return (data[bitNo / 8] >> (bitNo % 8)) & 1;
}

// --- Release ----------------------------------------------------------------

void TZIXDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
  FNoPageToReuse = false;
  UnderHeaderLock(20232, [this, pageNo] {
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
    TZIXPage& page = ReadPage(pfsPageNo, ptPFSPage, 30432);
    const uint8_t* data = page.PageData();
    int32_t byteNo = int32_t(page.PageDataSize()) - 1;
    // The free end of the map, past the file's pages, is passed a word at
    // a time: a delete that frees pages looks for the last used one after
    // each.
    constexpr int32_t wordSize = int32_t(sizeof(uint64_t));
    while (byteNo + 1 >= wordSize && LoadValue<uint64_t>(data + byteNo + 1 - wordSize) == 0) byteNo -= wordSize;
    for (; byteNo >= 0; --byteNo) {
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
  const int32_t cut = freeTail / step * step;
  const int32_t newTotal = FTotalPageCount - cut;
  // A map page that is cut off keeps its own used bit in a PFS page that
  // stays (only with an odd extent size); the bit goes with it, or the
  // page could not be made again when the file grows back.
  for (int32_t pageNo = newTotal; pageNo < FTotalPageCount; ++pageNo) {
    if (!IsPagePfsOrEam(pageNo) || PfsPageNoForPageNo(pageNo) >= newTotal) continue;
    if (pageNo % FPFSPage_PagesAddressed == 0) continue;
    TZIXPage& page = ReadPage(PfsPageNoForPageNo(pageNo), ptPFSPage, 30432);
    const int32_t bitNo = pageNo % FPFSPage_PagesAddressed;
    page.PageData()[bitNo / 8] &= uint8_t(~(1u << (bitNo % 8)));
    WritePage(page);
  }
  // What the operation changed goes to the file before its end is cut;
  // pages past the new end are not written again.
  WriteChangedMapPages();
  FMapPages.erase(FMapPages.lower_bound(newTotal), FMapPages.end());
  LFile->TruncateFile(cut);
  FTotalPageCount = LFile->HeaderInMemory().TotalPageCount;
}
