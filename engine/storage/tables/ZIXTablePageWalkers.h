// The structures of a table, as the integrity check walks them.
//
// Each walker names the pages of one structure for CheckDatabaseIntegrity
// (ZIXIntegrity.h) and reports what it finds wrong in them:
// - TZIXBTreeWalker: every page of a B-tree (an index, a page index),
//   from its root down;
// - TZIXRecordPagesWalker: a table's record pages through its record page
//   index (and the index's own pages): each page of type 10, stamped with
//   the table's ID, holding as many records as the index says;
// - TZIXBlobPagesWalker: a table's shared BLOB pages through its BLOB page
//   index (and the index's pages), each page's entries end to end and using
//   the space the index says; and the large BLOBs the caller names, each
//   through its header and page list.
//
// The walkers read pages through the page manager as the given session
// sees them: a session without uncommitted changes sees what the file
// holds. A page that cannot be read is reported, never a reason to stop the
// check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/file/ZIXIntegrity.h"

class TZIXBTreeKeyRef;
class TZIXPageManager;
class TZIXDiskRecordManager;
class TZIXDiskBlobManager;

// Names every page of the B-tree at rootPageNo (none when it is -1).
void WalkBTreePages(TZIXPageManager& pageManager, TZIXBTreeKeyRef& keyRef, int32_t rootPageNo, int32_t sessionID,
                    const TZIXPageNamer& namePage, const TZIXIntegrityErrorReporter& reportError);

class TZIXBTreeWalker : public TZIXCheckingPageWalker {
 public:
  TZIXBTreeWalker(std::string name, TZIXBTreeKeyRef& keyRef, int32_t rootPageNo, int32_t sessionID)
      : FName(std::move(name)), FKeyRef(keyRef), FRootPageNo(rootPageNo), FSessionID(sessionID) {}
  std::string Name() const override { return FName; }
  void WalkAndCheck(TZIXDiskPageManager& manager, const TZIXPageNamer& namePage,
                    const TZIXIntegrityErrorReporter& reportError) override;

 private:
  std::string FName;
  TZIXBTreeKeyRef& FKeyRef;
  int32_t FRootPageNo;
  int32_t FSessionID;
};

class TZIXRecordPagesWalker : public TZIXCheckingPageWalker {
 public:
  TZIXRecordPagesWalker(std::string name, TZIXDiskRecordManager& recordManager, int32_t sessionID)
      : FName(std::move(name)), FRecordManager(recordManager), FSessionID(sessionID) {}
  std::string Name() const override { return FName; }
  void WalkAndCheck(TZIXDiskPageManager& manager, const TZIXPageNamer& namePage,
                    const TZIXIntegrityErrorReporter& reportError) override;

 private:
  std::string FName;
  TZIXDiskRecordManager& FRecordManager;
  int32_t FSessionID;
};

class TZIXBlobPagesWalker : public TZIXCheckingPageWalker {
 public:
  // largeBlobs: the header pages of the large BLOBs the table's records
  // name.
  TZIXBlobPagesWalker(std::string name, TZIXDiskBlobManager& blobManager, int32_t sessionID,
                      std::vector<int32_t> largeBlobs)
      : FName(std::move(name)), FBlobManager(blobManager), FSessionID(sessionID), FLargeBlobs(std::move(largeBlobs)) {}
  std::string Name() const override { return FName; }
  void WalkAndCheck(TZIXDiskPageManager& manager, const TZIXPageNamer& namePage,
                    const TZIXIntegrityErrorReporter& reportError) override;

 private:
  void WalkSharedPages(TZIXDiskPageManager& manager, const TZIXPageNamer& namePage,
                       const TZIXIntegrityErrorReporter& reportError);
  void WalkLargeBlob(int32_t headerPageNo, const TZIXPageNamer& namePage,
                     const TZIXIntegrityErrorReporter& reportError);

  std::string FName;
  TZIXDiskBlobManager& FBlobManager;
  int32_t FSessionID;
  std::vector<int32_t> FLargeBlobs;
};
