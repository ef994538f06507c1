// The integrity check of a database file, for tests and tools.
//
// CheckDatabaseIntegrity accounts for every page of the file: a page is in
// order when it is a map page of the free-space map, or is used in the map
// and named by exactly one structure. Each structure stored in the file
// adds a walker that names its pages; the check itself walks the file and
// the map: the file length agrees with the header, map pages lie where the
// map says and have its types, each EAM pair says what the PFS bits of its
// extent say, and LastUsedPageNo is the highest used page that is no map
// page. Errors name the page (-1 for the file as a whole) and what is
// wrong; leaks are pages the map counts as used that nothing names.
//
// The check reads the stored bytes (not the cache) under the header lock,
// so it sees one committed state and rolls back a hot journal first. A
// header whose counts cannot size the walk (a negative page count, more
// pages than the file holds, a last used page outside the count, another
// page size or extent than the file's) is reported at page -1 as the one
// error, and nothing is walked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TZIXDiskPageManager;

struct TZIXIntegrityError {
  int32_t PageNo;
  std::string What;
};

struct TZIXIntegrityReport {
  std::vector<TZIXIntegrityError> Errors;
  std::vector<int32_t> Leaks;
  // The tables of the list that could not be loaded (each also one error):
  // their records, BLOBs and indexes are among the leaks.
  std::vector<std::string> UnloadableTables;

  bool IsClean() const { return Errors.empty() && Leaks.empty(); }
  // One line per error and leak, for test messages and tools.
  std::string Text() const;
};

// What a walker reports to while the check runs.
class TZIXWalkContext {
 public:
  virtual ~TZIXWalkContext() = default;
  // The page belongs to the walker's structure.
  virtual void NamePage(int32_t pageNo) = 0;
  // A fault of the structure itself (a chain that loops, leaves the file,
  // meets a free page or a page of another type); the walker goes no
  // further along it.
  virtual void Error(int32_t pageNo, const std::string& what) = 0;
  // Whether the stored map counts the page as used; False for map pages
  // and pages outside the file.
  virtual bool IsPageInUse(int32_t pageNo) const = 0;
};

// A structure of the file that names the pages it holds.
class TZIXPageWalker {
 public:
  virtual ~TZIXPageWalker() = default;
  virtual std::string Name() const = 0;
  virtual void Walk(TZIXDiskPageManager& manager, TZIXWalkContext& context) = 0;
};

using TZIXPageNamer = std::function<void(int32_t pageNo)>;
using TZIXIntegrityErrorReporter = std::function<void(int32_t pageNo, const std::string& what)>;

// A walker that checks what its pages hold as it names them. Its checks are
// also run on their own (the fuzz tests of damaged pages do), with any
// namer and reporter.
class TZIXCheckingPageWalker : public TZIXPageWalker {
 public:
  void Walk(TZIXDiskPageManager& manager, TZIXWalkContext& context) final {
    WalkAndCheck(
        manager, [&](int32_t pageNo) { context.NamePage(pageNo); },
        [&](int32_t pageNo, const std::string& what) { context.Error(pageNo, what); });
  }
  virtual void WalkAndCheck(TZIXDiskPageManager& manager, const TZIXPageNamer& namePage,
                            const TZIXIntegrityErrorReporter& reportError) = 0;
};

TZIXIntegrityReport CheckDatabaseIntegrity(TZIXDiskPageManager& manager, const std::vector<TZIXPageWalker*>& walkers);
