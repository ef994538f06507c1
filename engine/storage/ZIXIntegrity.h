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
// so it sees one committed state and rolls back a hot journal first.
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

  bool IsClean() const { return Errors.empty() && Leaks.empty(); }
  // One line per error and leak, for test messages and tools.
  std::string Text() const;
};

using TZIXPageNamer = std::function<void(int32_t pageNo)>;
using TZIXIntegrityErrorReporter = std::function<void(int32_t pageNo, const std::string& what)>;

// A structure of the file that names the pages it holds. A structure that
// can also check what its pages hold overrides WalkAndCheck and reports
// what it finds wrong; the others name their pages with Walk.
class TZIXPageWalker {
 public:
  virtual ~TZIXPageWalker() = default;
  virtual std::string Name() const = 0;
  virtual void Walk(TZIXDiskPageManager&, const TZIXPageNamer&) {}
  virtual void WalkAndCheck(TZIXDiskPageManager& manager, const TZIXPageNamer& namePage,
                            const TZIXIntegrityErrorReporter&) {
    Walk(manager, namePage);
  }
};

TZIXIntegrityReport CheckDatabaseIntegrity(TZIXDiskPageManager& manager, const std::vector<TZIXPageWalker*>& walkers);
