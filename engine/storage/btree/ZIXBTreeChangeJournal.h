// One insert or delete of a B-tree, all or nothing.
//
// A change of a tree may touch several pages (a split reaches the new page,
// the right neighbour and the parent; a merge the neighbours and the
// parent), and any page it still has to read may fail to come in. A store
// that keeps a session's changes apart can throw them all away; a store
// whose pages change in place cannot, and a tree left half split is
// damaged for good. So the outermost insert or delete keeps a journal: the
// image of every page as it was when the change first took it, the pages
// it added, and the pages it releases (released only once the change has
// succeeded). When the change fails, every page gets its image back, the
// added pages are released, and the tree is as it was.
//
// An image is the page's bytes in use: its headers and its entries. The
// bytes past the last entry are never read (a delete leaves the old last
// entry's bytes there, an insert or a split writes an entry there before
// counting it), so what a failed change wrote there needs no undoing, and
// a leaf of a deleted key is copied only as far as it is filled.
//
// The journal hangs on the tree's key reference while the change runs, so
// that every page the change takes is noted; it holds one use of each
// noted page so that the image it restores is the page's own. Nothing
// here locks: the tree's callers hold the database lock.
//
// A new tree being built needs no images: nobody reads it before the
// build ends, and a build that fails gives the whole tree up, half-split
// pages and all. Its journal spans the whole build and keeps only the
// numbers of the pages it added, which a failure releases without walking
// the tree. Sorting a large result into a new index then copies no page
// image per key, where a change of a live tree copies one per page.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/storage/pages/ZIXPage.h"

class TZIXBTreeKeyRef;

class TZIXBTreeChangeJournal {
 public:
  // What the journal is for: one change of a live tree, undone page by
  // page, or the whole build of a new tree, given up page by page.
  enum class TKind { Change, NewTree };

  // Attaches itself to keyRef until it is destroyed.
  TZIXBTreeChangeJournal(TZIXBTreeKeyRef& keyRef, TZIXPageManager& pageManager, int32_t sessionID,
                         TKind kind = TKind::Change);
  // Gives every page its image back unless the change was committed.
  ~TZIXBTreeChangeJournal();
  TZIXBTreeChangeJournal(const TZIXBTreeChangeJournal&) = delete;
  TZIXBTreeChangeJournal& operator=(const TZIXBTreeChangeJournal&) = delete;

  // A page the change took: the first bytesInUse of it (every byte that
  // holds something read: its headers and entries, at most the page) are
  // kept the first time.
  void NoteTaken(TZIXPage* page, int32_t bytesInUse);
  // A page the change added; released again when the change fails.
  void NoteAdded(TZIXPage* page);
  // A page the change gives up; released when the change succeeds.
  void NoteRemoved(int32_t pageNo);
  // The change succeeded: the pages it gave up are released.
  void Commit();

  // Page images kept by every journal of the process, so far, and their
  // bytes.
  static int64_t ImagesKept() { return FImagesKept.load(); }
  static int64_t ImageBytesKept() { return FImageBytesKept.load(); }

 private:
  struct TNotedPage {
    ZIXTakenPage Page;  // one use, held until the journal ends
    std::vector<uint8_t> Image;
    int32_t ImageSize = 0;  // of Image, the bytes that hold the page
    bool WasDirty = false;
    bool Added = false;
  };

  bool IsNoted(const TZIXPage* page) const;
  void Note(TZIXPage* page, bool added, int32_t bytesInUse);
  void Rollback() noexcept;
  void GiveUpNewTree() noexcept;
  // The images go back to be reused by the next change of this thread.
  void ReturnImages() noexcept;

  static std::atomic<int64_t> FImagesKept;
  static std::atomic<int64_t> FImageBytesKept;

  TZIXBTreeKeyRef& FKeyRef;
  TZIXPageManager& FPageManager;
  int32_t FSessionID;
  std::vector<TNotedPage> FPages;
  std::vector<int32_t> FRemovedPageNumbers;
  // A new tree's pages, by number, in the order they were added.
  std::vector<int32_t> FAddedPageNumbers;
  TKind FKind;
  bool FCommitted = false;
};
