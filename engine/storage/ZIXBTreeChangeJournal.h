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
// The journal hangs on the tree's key reference while the change runs, so
// that every page the change takes is noted; it holds one use of each
// noted page so that the image it restores is the page's own. Nothing
// here locks: the tree's callers hold the database lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/ZIXPage.h"

class TZIXBTreeKeyRef;

class TZIXBTreeChangeJournal {
 public:
  // Attaches itself to keyRef until it is destroyed.
  TZIXBTreeChangeJournal(TZIXBTreeKeyRef& keyRef, TZIXPageManager& pageManager, int32_t sessionID);
  // Gives every page its image back unless the change was committed.
  ~TZIXBTreeChangeJournal();
  TZIXBTreeChangeJournal(const TZIXBTreeChangeJournal&) = delete;
  TZIXBTreeChangeJournal& operator=(const TZIXBTreeChangeJournal&) = delete;

  // A page the change took: its image is kept the first time.
  void NoteTaken(TZIXPage* page);
  // A page the change added; released again when the change fails.
  void NoteAdded(TZIXPage* page);
  // A page the change gives up; released when the change succeeds.
  void NoteRemoved(int32_t pageNo);
  // The change succeeded: the pages it gave up are released.
  void Commit();

 private:
  struct TNotedPage {
    ZIXTakenPage Page;  // one use, held until the journal ends
    std::vector<uint8_t> Image;
    bool WasDirty = false;
    bool Added = false;
  };

  bool IsNoted(const TZIXPage* page) const;
  void Note(TZIXPage* page, bool added);
  void Rollback() noexcept;

  TZIXBTreeKeyRef& FKeyRef;
  TZIXPageManager& FPageManager;
  int32_t FSessionID;
  std::vector<TNotedPage> FPages;
  std::vector<int32_t> FRemovedPageNumbers;
  bool FCommitted = false;
};
