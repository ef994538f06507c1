// The first, last, next and prior positions of one B-tree.
//
// The trees built on B-tree pages (the record index and the page-number
// trees) walk from entry to entry the same way: take the root page, let it
// find or step the position, give the page back. They differ only in how
// they find their root and in the native error codes they raise, which
// each names once in a TZIXTreePositionErrors. Nothing here locks: the
// owning tree is used under its table's lock.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/btree/ZIXBTree.h"

// The codes one kind of tree raises while it walks.
struct TZIXTreePositionErrors {
  // The tree has no root page, for each of the four steps.
  int32_t FirstWithoutRoot;
  int32_t LastWithoutRoot;
  int32_t NextWithoutRoot;
  int32_t PriorWithoutRoot;
  // A position that cannot step.
  TZIXPositionStepErrors Next;
  TZIXPositionStepErrors Prior;
};

class TZIXBTreePositions {
 public:
  TZIXBTreePositions(const TZIXBTreePositions&) = delete;
  TZIXBTreePositions& operator=(const TZIXBTreePositions&) = delete;
  virtual ~TZIXBTreePositions() = default;

  // The first (last) entry of the tree; False when it is empty. The
  // position is cleared first.
  bool GetFirstPosition(int32_t sessionID, TZIXKeyPath& position);
  bool GetLastPosition(int32_t sessionID, TZIXKeyPath& position);
  // The entry after (before) the position; False at the end.
  bool GetNextPosition(int32_t sessionID, TZIXKeyPath& position);
  bool GetPriorPosition(int32_t sessionID, TZIXKeyPath& position);

 protected:
  explicit TZIXBTreePositions(const TZIXTreePositionErrors& errors) : FErrors(errors) {}

  // The root page, taken; a tree without one raises noRootCode.
  virtual std::unique_ptr<TZIXBTreePage> RootPage(int32_t sessionID, int32_t noRootCode) = 0;
  // Runs operation on the root page and gives the page back, also when the
  // operation fails.
  template <typename Operation>
  bool OnRoot(int32_t sessionID, int32_t noRootCode, Operation operation) {
    std::unique_ptr<TZIXBTreePage> root = RootPage(sessionID, noRootCode);
    bool result = operation(*root);
    TZIXBTreePage::PutIndexPage(root);
    return result;
  }

 private:
  TZIXTreePositionErrors FErrors;
};
