/*
 * Checks a database file against its own free-space map and against the structures that name its
 * pages, filling a TZIXIntegrityReport. CheckDatabaseIntegrity holds the header lock and stops
 * early when the header cannot size the check. Otherwise TMapReader reads the PFS bits once into a
 * used-page table and checks file length, EAM pairs and LastUsedPageNo. Each walker then runs with
 * its own TWalkContext, all sharing one page-to-name map, and a used page no walker named becomes
 * a leak. The map check must run before the walkers, since their contexts read the table it fills.
 */
#include "engine/storage/file/ZIXIntegrity.h"

#include <map>
#include <sstream>

#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/file/ZIXFreeSpaceMap.h"
#include "engine/values/ZIXExcept.h"

namespace {

constexpr uint8_t PairFull = 3;
constexpr uint8_t PairNotFull = 1;

// The free-space map as stored: page types and bits, read once.
class TMapReader {
 public:
  TMapReader(TZIXDiskPageManager& manager, TZIXIntegrityReport& report)
      : FManager(manager), FMap(*manager.FreeSpaceManager()), FReport(report),
        FTotal(manager.DBHeader().TotalPageCount), FExtent(manager.DBHeader().PageCountInExtent) {}

  void Check() {
    CheckFileLength();
    ReadPfsBits();
    CheckEamPairs();
    CheckLastUsedPage();
  }

  // Page numbers outside the file count as free, so an extent that runs past the file counts only
  // its pages inside it.
  bool IsUsed(int32_t pageNo) const { return pageNo >= 0 && pageNo < FTotal && FUsed[size_t(pageNo)]; }
  int32_t Total() const { return FTotal; }

 private:
  // Faults are collected in the report and the check goes on, so one run lists them all.
  void Error(int32_t pageNo, const std::string& what) { FReport.Errors.push_back({pageNo, what}); }

  void CheckFileLength() {
    // Pages start after OffsetToFirstPage, so the expected length is that offset plus
    // TotalPageCount whole pages.
    const int64_t expected = FManager.OffsetToFirstPage() + int64_t(FTotal) * FManager.PageSize();
    const int64_t actual = FManager.DatabaseFile().GetSize();
    if (actual != expected)
      Error(-1, "file length " + std::to_string(actual) + " disagrees with the header's " + std::to_string(expected));
  }

  // The page's data area, or empty when its type is not the wanted one.
  std::vector<uint8_t> ReadMapPage(int32_t pageNo, uint16_t wantedType) {
    std::vector<uint8_t> image(FManager.PageSize());
    FManager.ReadPageRegion(image.data(), pageNo, 0, FManager.PageSize());
    const uint16_t found = GetPageHeaderType(image.data());
    if (found != wantedType) {
      Error(pageNo, "map page of type " + std::to_string(found) + " where type " + std::to_string(wantedType) +
                        " belongs");
      return {};
    }
    // Callers index only the data area, so the page header is dropped here.
    return std::vector<uint8_t>(image.begin() + FManager.PageHeaderSize(), image.end());
  }

  void ReadPfsBits() {
    FUsed.assign(size_t(FTotal), false);
    const int32_t span = FMap.PfsPagesAddressed();
    // A PFS page sits at every multiple of span and holds one bit per page it addresses, low bit
    // first: page pfs + 10 is bit 2 of data byte 1.
    for (int32_t pfs = 0; pfs < FTotal; pfs += span) {
      std::vector<uint8_t> data = ReadMapPage(pfs, ptPFSPage);
      // A PFS page of the wrong type leaves all its pages counted free, so walkers naming them
      // report them as free.
      if (data.empty()) continue;
      for (int32_t pageNo = pfs; pageNo < FTotal && pageNo < pfs + span; ++pageNo)
        FUsed[size_t(pageNo)] = (data[size_t((pageNo - pfs) / 8)] >> ((pageNo - pfs) % 8)) & 1;
    }
    // Map pages must themselves be marked used.
    for (int32_t pageNo = 0; pageNo < FTotal; ++pageNo)
      if (FMap.IsPagePfsOrEam(pageNo) && !FUsed[size_t(pageNo)]) Error(pageNo, "map page marked free in the map");
  }

  void CheckEamPairs() {
    const int32_t span = FMap.EamPagesAddressed();
    // An EAM page holds one two-bit pair per extent, four pairs to a byte.
    const int32_t extentsPerPage = span / FExtent;
    for (int32_t base = 0; base < FTotal; base += span) {
      // The map names where the EAM page for the span starting at base lies.
      const int32_t eam = FMap.CorrectEamPageNo(base);
      std::vector<uint8_t> data = ReadMapPage(eam, ptEAMPage);
      if (data.empty()) continue;
      for (int32_t extent = base / FExtent; extent * FExtent < FTotal && extent * FExtent < base + span; ++extent) {
        int32_t used = 0;
        for (int32_t pageNo = extent * FExtent; pageNo < (extent + 1) * FExtent; ++pageNo) used += IsUsed(pageNo);
        const int32_t index = extent % extentsPerPage;
        // Extent index 5 reads bits 2 and 3 of data byte 1.
        const uint8_t pair = (data[size_t(index / 4)] >> (2 * (index % 4))) & 3;
        // A full extent must say PairFull, a partly used one PairNotFull, and an unused one may
        // say either PairNotFull or 0.
        const bool right = used == FExtent ? pair == PairFull : used > 0 ? pair == PairNotFull : pair <= PairNotFull;
        if (!right)
          Error(eam, "extent " + std::to_string(extent) + " has pair " + std::to_string(pair) + " for " +
                         std::to_string(used) + " used pages");
      }
    }
  }

  void CheckLastUsedPage() {
    // Stays -1 when no page other than map pages is used; the header must then say -1 too.
    int32_t last = -1;
    for (int32_t pageNo = 0; pageNo < FTotal; ++pageNo)
      if (FUsed[size_t(pageNo)] && !FMap.IsPagePfsOrEam(pageNo)) last = pageNo;
    if (last != FManager.DBHeader().LastUsedPageNo)
      Error(-1, "LastUsedPageNo " + std::to_string(FManager.DBHeader().LastUsedPageNo) + ", highest used page " +
                    std::to_string(last));
  }

  TZIXDiskPageManager& FManager;
  TZIXDatabaseFreeSpaceManager& FMap;
  TZIXIntegrityReport& FReport;
  int32_t FTotal;
  int32_t FExtent;
  std::vector<bool> FUsed;
};

// The file header as stored, past the checks of a load.
TZIXDBHeader StoredHeaderOf(TZIXDiskPageManager& manager) {
  // Read straight from the file, so a header the load refused can still be described.
  uint8_t bytes[ZIXDBHeaderSize] = {};
  manager.DatabaseFile().ReadBuffer(bytes, 10464, manager.OffsetToDBHeader(), ZIXDBHeaderSize);
  TZIXDBHeader header{};
  header.LoadFrom(bytes);
  return header;
}

// Checks each page a walker names: in the file, no map page, used in the
// map, named once.
class TWalkContext : public TZIXWalkContext {
 public:
  TWalkContext(TZIXDiskPageManager& manager, const TMapReader& map, TZIXIntegrityReport& report,
               std::map<int32_t, std::string>& namedBy, std::string name)
      : FManager(manager), FMap(map), FReport(report), FNamedBy(namedBy), FName(std::move(name)) {}

  void NamePage(int32_t pageNo) override {
    // A bad page number is reported but still recorded below, so a second walker naming it is
    // reported as well.
    if (pageNo < 0 || pageNo >= FMap.Total() || FManager.FreeSpaceManager()->IsPagePfsOrEam(pageNo)) {
      Error(pageNo, "names a page that is a map page or lies outside the file");
    } else if (!FMap.IsUsed(pageNo)) {
      Error(pageNo, "names a page the map counts as free");
    }
    // The first walker to name a page keeps it in namedBy; each later one is reported with both
    // names.
    auto [entry, inserted] = FNamedBy.emplace(pageNo, FName);
    if (!inserted) FReport.Errors.push_back({pageNo, "named by both " + entry->second + " and " + FName});
  }
  void Error(int32_t pageNo, const std::string& what) override { FReport.Errors.push_back({pageNo, FName + " " + what}); }
  bool IsPageInUse(int32_t pageNo) const override {
    return pageNo >= 0 && pageNo < FMap.Total() && !FManager.FreeSpaceManager()->IsPagePfsOrEam(pageNo) &&
           FMap.IsUsed(pageNo);
  }

 private:
  TZIXDiskPageManager& FManager;
  const TMapReader& FMap;
  TZIXIntegrityReport& FReport;
  std::map<int32_t, std::string>& FNamedBy;
  std::string FName;
};

// Loads the header and tells what keeps it from sizing the check: a field
// that does not fit the open file, or more pages than the file holds.
std::string HeaderProblemOf(TZIXDiskPageManager& manager) {
  try {
    manager.LoadDBHeader();
  } catch (const EZIXException& error) {
    // Only exceptions with this code become a header problem; any other failure propagates to the
    // caller.
    if (error.NativeError != 20237) throw;
    return manager.HeaderProblem(StoredHeaderOf(manager));
  }
  const int64_t pageBytes = manager.DatabaseFile().GetSize() - manager.OffsetToFirstPage();
  // A file shorter than OffsetToFirstPage holds no pages. With room for 10 pages and
  // TotalPageCount 12, the check stops here.
  const int64_t pagesInFile = pageBytes < 0 ? 0 : pageBytes / manager.PageSize();
  const int32_t total = manager.DBHeader().TotalPageCount;
  if (total > pagesInFile)
    return "TotalPageCount " + std::to_string(total) + " is more than the " + std::to_string(pagesInFile) +
           " pages the file holds";
  return {};
}

}  // namespace

// Errors come first, then leaks; UnloadableTables adds no lines.
std::string TZIXIntegrityReport::Text() const {
  std::ostringstream text;
  for (const TZIXIntegrityError& error : Errors) text << "page " << error.PageNo << ": " << error.What << "\n";
  for (int32_t pageNo : Leaks) text << "page " << pageNo << ": leaked\n";
  return text.str();
}

TZIXIntegrityReport CheckDatabaseIntegrity(TZIXDiskPageManager& manager, const std::vector<TZIXPageWalker*>& walkers) {
  TZIXIntegrityReport report;
  // Taken before the header is loaded, so the header, the map and every walked page are read under
  // the lock.
  manager.TakeHeaderLock(20236);
  TZIXDBHeaderLockHold hold(manager);
  // A header whose counts cannot size the walk is the damage to report.
  const std::string problem = HeaderProblemOf(manager);
  if (!problem.empty()) {
    report.Errors.push_back({-1, "header: " + problem});
    return report;
  }
  TMapReader map(manager, report);
  map.Check();
  std::map<int32_t, std::string> namedBy;
  // Walkers run in the given order, which decides whose name a page keeps when two name it.
  for (TZIXPageWalker* walker : walkers) {
    TWalkContext context(manager, map, report, namedBy, walker->Name());
    walker->Walk(manager, context);
  }
  // Map pages are left out, since no walker names them.
  for (int32_t pageNo = 0; pageNo < map.Total(); ++pageNo)
    if (map.IsUsed(pageNo) && !manager.FreeSpaceManager()->IsPagePfsOrEam(pageNo) && !namedBy.count(pageNo))
      report.Leaks.push_back(pageNo);
  return report;
}
