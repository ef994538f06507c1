// The integrity check's walk over the system files of a database.
//
// TZIXSystemFilesWalker names, for CheckDatabaseIntegrity (ZIXIntegrity.h),
// every page of the system directory, the active-sessions file, the table
// list and, for every table the list holds, the chains of its metadata,
// most-updated and locks files. It follows each chain in the stored bytes
// (not the cache): a chain that loops back, leaves the file, meets a free
// page or meets a page of another type is reported and followed no
// further, and so is a directory or table list whose stored content does
// not fit its chain. The tables' records, BLOBs and indexes are walked by
// their own walkers.
#pragma once

#include <string>

#include "engine/storage/file/ZIXIntegrity.h"

class TZIXSystemFilesWalker : public TZIXPageWalker {
 public:
  std::string Name() const override { return "system files"; }
  void Walk(TZIXDiskPageManager& manager, TZIXWalkContext& context) override;
};
