// Where the bytes of a database file go, for tools and benchmarks.
//
// AccountDatabasePages(data, sessionID) sorts every page of the file by
// what holds it and tells how full those pages are: for each table its
// record pages, the page-number tree over them, its shared and large BLOB
// pages with their page-number tree, and each permanent index; then the
// pages of the system files, the free pages (those at the end of the file
// apart) and the free-space map's own pages. A page's used bytes are those
// of its data area that hold something: a record page's slot bitmap and
// its used slots, a B-tree page's header and entries, a shared BLOB page's
// count and entries, a large BLOB's header, data and page list; the pages
// of the system files and of the map count as used whole. Record
// pages also give their content: the null flags and each value's own
// bytes, a text up to its end (with one terminating character) rather
// than its field's full width, a BLOB its 6-byte reference. The gap
// between used bytes and content is what fixed-width slots cost.
//
// It reads as the session sees the file, under the database lock, and
// assumes a file the integrity check finds in order: a page it cannot
// read counts under its structure with nothing used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TZIXDiskDatabaseData;

struct TZIXPageAccountLine {
  std::string Structure;
  int64_t Pages = 0;
  int64_t UsedBytes = 0;
  // Record pages only: the records' content; 0 elsewhere.
  int64_t ContentBytes = 0;
};

struct TZIXPageAccount {
  int32_t PageSize = 0;
  int32_t PageDataSize = 0;
  int64_t FileSize = 0;
  int64_t TotalPages = 0;
  // Free pages after the last used one; also counted in the free line.
  int64_t FreePagesAtEnd = 0;
  std::vector<TZIXPageAccountLine> Lines;

  // The line of a structure; a line with no pages when none is so named.
  TZIXPageAccountLine Line(const std::string& structure) const;
  // The pages of every line whose name starts with prefix.
  int64_t PagesOf(const std::string& prefix) const;
  // One line per structure (pages, megabytes, used bytes as a share of the
  // pages' data areas, and for records the content's share), then the
  // whole file.
  std::string Text() const;
};

TZIXPageAccount AccountDatabasePages(TZIXDiskDatabaseData& data, int32_t sessionID);
