#include "engine/storage/btree/ZIXBTreeChangeJournal.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/btree/ZIXBTree.h"
#include "engine/values/ZIXMemory.h"

std::atomic<int64_t> TZIXBTreeChangeJournal::FImagesKept{0};
std::atomic<int64_t> TZIXBTreeChangeJournal::FImageBytesKept{0};

namespace {

// Image buffers of ended changes, kept for the next change on the same
// thread. A change of a large tree copies its leaf for every insert, and
// with a transaction's thousands of pages held in memory a fresh heap
// block of a page's size costs more than the copy; a reused buffer keeps
// its capacity, so the copy into it allocates nothing.
class TImageBuffers {
 public:
  // Room for every buffer kept, so that giving one back never allocates.
  TImageBuffers() { FSpare.reserve(Capacity); }
  std::vector<uint8_t> Take() {
    if (FSpare.empty()) return {};
    std::vector<uint8_t> image = std::move(FSpare.back());
    FSpare.pop_back();
    return image;
  }
  void Give(std::vector<uint8_t>&& image) noexcept {
    if (!ZIXKeepsFreedBuffers || image.capacity() == 0 || FSpare.size() >= Capacity) return;
    FSpare.push_back(std::move(image));
  }

 private:
  // A change notes a leaf, its neighbours and the nodes a split reaches:
  // more than this many images at once is rare, and the rest are freed.
  static constexpr size_t Capacity = 16;
  std::vector<std::vector<uint8_t>> FSpare;
};

thread_local TImageBuffers ImageBuffers;

}  // namespace

TZIXBTreeChangeJournal::TZIXBTreeChangeJournal(TZIXBTreeKeyRef& keyRef, TZIXPageManager& pageManager,
                                               int32_t sessionID, TKind kind)
    : FKeyRef(keyRef), FPageManager(pageManager), FSessionID(sessionID), FKind(kind) {
  FKeyRef.FChangeJournal = this;
}

TZIXBTreeChangeJournal::~TZIXBTreeChangeJournal() {
  FKeyRef.FChangeJournal = nullptr;
  if (FCommitted) {
    ReturnImages();
    return;
  }
  if (FKind == TKind::NewTree)
    GiveUpNewTree();
  else
    Rollback();
  ReturnImages();
  // The uses held go back with FPages.
}

void TZIXBTreeChangeJournal::ReturnImages() noexcept {
  for (TNotedPage& noted : FPages) ImageBuffers.Give(std::move(noted.Image));
}

bool TZIXBTreeChangeJournal::IsNoted(const TZIXPage* page) const {
  return std::any_of(FPages.begin(), FPages.end(), [page](const TNotedPage& noted) { return noted.Page.Get() == page; });
}

void TZIXBTreeChangeJournal::Note(TZIXPage* page, bool added, int32_t bytesInUse) {
  if (IsNoted(page)) return;
  TNotedPage noted;
  noted.Added = added;
  noted.WasDirty = page->IsDirty();
  if (!added) {
    // A size out of the page's range keeps the whole page.
    const int32_t size = bytesInUse > 0 && bytesInUse <= page->PageSize() ? bytesInUse : page->PageSize();
    // A reused buffer keeps a whole page's room, so that filling it is
    // one copy of the bytes in use.
    noted.Image = ImageBuffers.Take();
    if (noted.Image.size() < size_t(page->PageSize())) noted.Image.resize(size_t(page->PageSize()));
    std::memcpy(noted.Image.data(), page->PageBuffer(), size_t(size));
    noted.ImageSize = size;
    ++FImagesKept;
    FImageBytesKept += size;
  }
  // The page is taken by the change, so it is found in the cache, not read.
  noted.Page = ZIXTakenPage(FPageManager.GetPage(FSessionID, page->PageNo(), ptTableIndexPage, false));
  FPages.push_back(std::move(noted));
}

void TZIXBTreeChangeJournal::NoteTaken(TZIXPage* page, int32_t bytesInUse) {
  if (FKind == TKind::NewTree) return;
  Note(page, false, bytesInUse);
}

void TZIXBTreeChangeJournal::NoteAdded(TZIXPage* page) {
  if (FKind == TKind::NewTree) {
    FAddedPageNumbers.push_back(page->PageNo());
    return;
  }
  Note(page, true, 0);
}

void TZIXBTreeChangeJournal::NoteRemoved(int32_t pageNo) { FRemovedPageNumbers.push_back(pageNo); }

void TZIXBTreeChangeJournal::Commit() {
  for (int32_t pageNo : FRemovedPageNumbers) FPageManager.RemovePage(FSessionID, pageNo);
  FCommitted = true;
}

void TZIXBTreeChangeJournal::Rollback() noexcept {
  for (auto noted = FPages.rbegin(); noted != FPages.rend(); ++noted) {
    TZIXPage* page = noted->Page.Get();
    if (noted->Added) {
      try {
        FPageManager.RemovePage(FSessionID, page->PageNo());
      } catch (...) {
        // The page stays allocated to the session, outside the tree; a
        // rollback of the session returns it.
      }
      continue;
    }
    std::memcpy(page->PageBuffer(), noted->Image.data(), size_t(noted->ImageSize));
    page->SetIsDirty(noted->WasDirty);
  }
}

void TZIXBTreeChangeJournal::GiveUpNewTree() noexcept {
  for (auto pageNo = FAddedPageNumbers.rbegin(); pageNo != FAddedPageNumbers.rend(); ++pageNo) {
    try {
      FPageManager.RemovePage(FSessionID, *pageNo);
    } catch (...) {
      // The page stays allocated to the session, outside any tree; a
      // rollback of the session returns it.
    }
  }
}
