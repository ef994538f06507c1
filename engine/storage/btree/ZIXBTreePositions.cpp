/*
 * The four walking steps each run on the root page through OnRoot, which raises the tree's own
 * no-root code and gives the page back after the step. First and last start from a cleared
 * position.
 */
#include "engine/storage/btree/ZIXBTreePositions.h"

bool TZIXBTreePositions::GetFirstPosition(int32_t sessionID, TZIXKeyPath& position) {
  position.Clear();
  return OnRoot(sessionID, FErrors.FirstWithoutRoot,
                [&](TZIXBTreePage& root) { return root.GetFirstPosition(sessionID, position); });
}

bool TZIXBTreePositions::GetLastPosition(int32_t sessionID, TZIXKeyPath& position) {
  position.Clear();
  return OnRoot(sessionID, FErrors.LastWithoutRoot,
                [&](TZIXBTreePage& root) { return root.GetLastPosition(sessionID, position); });
}

bool TZIXBTreePositions::GetNextPosition(int32_t sessionID, TZIXKeyPath& position) {
  // Unlike first and last, the position is kept: the root steps it from where it stands and raises
  // the Next codes when it cannot.
  return OnRoot(sessionID, FErrors.NextWithoutRoot,
                [&](TZIXBTreePage& root) { return root.GetNextPosition(sessionID, position, FErrors.Next); });
}

bool TZIXBTreePositions::GetPriorPosition(int32_t sessionID, TZIXKeyPath& position) {
  return OnRoot(sessionID, FErrors.PriorWithoutRoot,
                [&](TZIXBTreePage& root) { return root.GetPriorPosition(sessionID, position, FErrors.Prior); });
}
