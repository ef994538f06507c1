/*
 * Walks a table's structures for the page-level integrity check, naming each page it reaches and
 * reporting what is wrong without stopping. B-trees are walked depth first from the root, with a
 * set of pages already seen and a depth limit. A page index (the record page index or the BLOB
 * page index) is walked as a tree first; then its entries are listed in order, and each listed
 * page is named and passed, with the value its entry stores, to a check that the caller supplies.
 * The record and BLOB walkers plug their own page checks into that walk, and the BLOB walker then
 * follows each large BLOB it was given through its page lists.
 */
#include "engine/storage/tables/ZIXTablePageWalkers.h"

#include <functional>
#include <set>

#include "engine/storage/btree/ZIXBTree.h"
#include "engine/storage/tables/ZIXDiskBlobManager.h"
#include "engine/storage/file/ZIXDiskPageManager.h"
#include "engine/storage/tables/ZIXDiskRecordManager.h"
#include "engine/values/ZIXExcept.h"

namespace {

std::string ErrorText(const std::exception& error) { return error.what(); }

// Names the page and its subtree; a page already seen (a tree that leads
// back into itself) or a tree deeper than any key path is reported.
void WalkSubtree(TZIXPageManager& pageManager, TZIXBTreeKeyRef& keyRef, int32_t pageNo, int32_t sessionID,
                 int32_t depth, std::set<int32_t>& seen, const TZIXPageNamer& namePage,
                 const TZIXIntegrityErrorReporter& reportError) {
  // Checked before naming, so a page that two parents lead to is named only once and its subtree
  // is not walked again.
  if (!seen.insert(pageNo).second) {
    reportError(pageNo, "index page reached twice");
    return;
  }
  if (depth >= ZIXKeyPathCapacity) {
    reportError(pageNo, "index deeper than a key path holds");
    return;
  }
  // Named before it is read, so an unreadable page still counts as used rather than as a leak.
  namePage(pageNo);
  std::vector<int32_t> children;
  try {
    std::unique_ptr<TZIXBTreePage> page = TZIXBTreePage::GetIndexPage(&pageManager, &keyRef, sessionID, pageNo);
    if (!page->IsLeaf())
      for (int32_t entryNo = 0; entryNo < page->EntryCount(); ++entryNo) children.push_back(page->ChildPageNo(entryNo));
    // The child numbers are taken and the page is given back before descending, so the recursion
    // does not keep one page per level.
    TZIXBTreePage::PutIndexPage(page);
  } catch (const std::exception& error) {
    reportError(pageNo, "index page unreadable: " + ErrorText(error));
    return;
  }
  // Recursion depth is bounded by ZIXKeyPathCapacity through the check above.
  for (int32_t child : children)
    WalkSubtree(pageManager, keyRef, child, sessionID, depth + 1, seen, namePage, reportError);
}

// Names the page index's own pages and every page it lists; check looks at
// each listed page with its value. Returns the sum of the values.
int64_t WalkPageIndex(TZIXDiskPageManager& manager, TZIXBTreePageIndex& index, int32_t sessionID,
                      const std::string& what, const TZIXPageNamer& namePage,
                      const TZIXIntegrityErrorReporter& reportError,
                      const std::function<void(int32_t pageNo, int32_t value)>& check) {
  // The index's own pages are named even when the listing below fails.
  WalkBTreePages(manager, *index.KeyRef(), index.RootPageNo(), sessionID, namePage, reportError);
  int64_t total = 0;
  if (index.RootPageNo() == -1) return total;
  try {
    TZIXKeyPath position;
    for (bool more = index.GetFirstPosition(sessionID, position); more;
         more = index.GetNextPosition(sessionID, position)) {
      const int32_t pageNo = index.GetPageNo(sessionID, position);
      const int32_t value = index.GetPageValue(sessionID, position);
      // A value counts toward the total even when its page's check throws.
      total += value;
      namePage(pageNo);
      // The inner catch lets one bad page be reported while the listing goes on; the outer catch
      // ends the listing when the index itself cannot be read, and returns the total so far.
      try {
        check(pageNo, value);
      } catch (const std::exception& error) {
        reportError(pageNo, what + " unreadable: " + ErrorText(error));
      }
    }
  } catch (const std::exception& error) {
    reportError(index.RootPageNo(), what + " index unreadable: " + ErrorText(error));
  }
  return total;
}

}  // namespace

void WalkBTreePages(TZIXPageManager& pageManager, TZIXBTreeKeyRef& keyRef, int32_t rootPageNo, int32_t sessionID,
                    const TZIXPageNamer& namePage, const TZIXIntegrityErrorReporter& reportError) {
  if (rootPageNo == -1) return;
  // A fresh set for each tree, so pages shared between two trees are not reported here; the
  // page-level check sees them named twice.
  std::set<int32_t> seen;
  WalkSubtree(pageManager, keyRef, rootPageNo, sessionID, 0, seen, namePage, reportError);
}

void TZIXBTreeWalker::WalkAndCheck(TZIXDiskPageManager& manager, const TZIXPageNamer& namePage,
                                   const TZIXIntegrityErrorReporter& reportError) {
  WalkBTreePages(manager, FKeyRef, FRootPageNo, FSessionID, namePage, reportError);
}

// ---------------------------------------------------------------------------
// Record pages

namespace {

void CheckRecordPage(TZIXDiskPageManager& manager, TZIXDiskRecordManager& recordManager, int32_t sessionID,
                     int32_t pageNo, int32_t indexCount, const TZIXIntegrityErrorReporter& reportError) {
  // Any page type is accepted on the read, so that a page of the wrong type can be reported
  // instead of failing the read.
  ZIXTakenPage page(manager.GetPage(sessionID, pageNo, ptAnyPage, true));
  const uint16_t type = GetPageHeaderType(page->PageHeader());
  if (type != ptTableRecordPage) {
    reportError(pageNo, "record page of type " + std::to_string(type));
    return;
  }
  const int32_t objectID = GetPageHeaderObjectID(page->PageHeader());
  // A page of another table is reported, yet its record count is still compared.
  if (objectID != recordManager.TableID())
    reportError(pageNo, "record page of table " + std::to_string(objectID) + ", not " +
                            std::to_string(recordManager.TableID()));
  TZIXSmallRecordPage view(page.Get(), recordManager.DiskRecordBufferSize(), recordManager.MaxRecordsOnPage());
  const int32_t count = view.GetRecordCount();
  if (count != indexCount)
    reportError(pageNo, "record page holds " + std::to_string(count) + " records, its index entry says " +
                            std::to_string(indexCount));
}

}  // namespace

void TZIXRecordPagesWalker::WalkAndCheck(TZIXDiskPageManager& manager, const TZIXPageNamer& namePage,
                                         const TZIXIntegrityErrorReporter& reportError) {
  TZIXBTreeRecordPageIndex& index = FRecordManager.RecordPageIndex();
  const int64_t total =
      WalkPageIndex(manager, index, FSessionID, "record page", namePage, reportError, [&](int32_t pageNo, int32_t value) {
        CheckRecordPage(manager, FRecordManager, FSessionID, pageNo, value, reportError);
      });
  // Compared only when the index has a root; the sum covers every entry listed, including those
  // whose page check failed.
  if (index.RootPageNo() != -1 && total != FRecordManager.RecordCount())
    reportError(-1, "record page index counts " + std::to_string(total) + " records, the table " +
                        std::to_string(FRecordManager.RecordCount()));
}

// ---------------------------------------------------------------------------
// BLOB pages

namespace {

void CheckSharedBlobPage(TZIXDiskPageManager& manager, int32_t sessionID, int32_t pageNo, int32_t allocatedSpace,
                         const TZIXIntegrityErrorReporter& reportError) {
  // Taken as any page type for the same reason as a record page, so that a wrong type is reported
  // rather than failing the read.
  ZIXTakenPage page(manager.GetPage(sessionID, pageNo, ptAnyPage, true));
  const uint16_t type = GetPageHeaderType(page->PageHeader());
  if (type != ptTableBlobPage) {
    reportError(pageNo, "blob page of type " + std::to_string(type));
    return;
  }
  TZIXSmallBlobPage view(page.Get());
  int32_t endOffset = 0;
  const std::vector<int32_t> offsets = view.EntryOffsets(endOffset);
  if (offsets.empty()) reportError(pageNo, "shared blob page without blobs");
  // The entries' bytes are the offset where the last entry ends, less the ZIXBlobCountSize bytes
  // before the first entry; the index entry's value must equal this.
  const int32_t used = endOffset - ZIXBlobCountSize;
  if (used != allocatedSpace)
    reportError(pageNo, "blob entries take " + std::to_string(used) + " bytes, the index says " +
                            std::to_string(allocatedSpace));
}

}  // namespace

void TZIXBlobPagesWalker::WalkSharedPages(TZIXDiskPageManager& manager, const TZIXPageNamer& namePage,
                                          const TZIXIntegrityErrorReporter& reportError) {
  WalkPageIndex(manager, FBlobManager.BlobPageIndex(), FSessionID, "blob page", namePage, reportError,
                [&](int32_t pageNo, int32_t value) {
                  CheckSharedBlobPage(manager, FSessionID, pageNo, value, reportError);
                });
}

void TZIXBlobPagesWalker::WalkLargeBlob(int32_t headerPageNo, const TZIXPageNamer& namePage,
                                        const TZIXIntegrityErrorReporter& reportError) {
  std::vector<int32_t> dataPages;
  std::vector<int32_t> listPages;
  try {
    FBlobManager.ReadLargeBlobPages(FSessionID, headerPageNo, dataPages, listPages);
  } catch (const std::exception& error) {
    reportError(headerPageNo, "large blob unreadable: " + ErrorText(error));
    return;
  }
  for (int32_t pageNo : dataPages) namePage(pageNo);
  for (size_t index = 0; index < listPages.size(); ++index)
    if (!(index == 0 && listPages[0] == dataPages.back())) namePage(listPages[index]);
}

void TZIXBlobPagesWalker::WalkAndCheck(TZIXDiskPageManager& manager, const TZIXPageNamer& namePage,
                                       const TZIXIntegrityErrorReporter& reportError) {
  WalkSharedPages(manager, namePage, reportError);
  // Only the large BLOBs that the records named are followed; their pages are not in the BLOB page
  // index.
  for (int32_t headerPageNo : FLargeBlobs) WalkLargeBlob(headerPageNo, namePage, reportError);
}
