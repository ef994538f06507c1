/*
 * Finds the size by seeking to the end, then restoring the position.
 */
#include "platform/os/Stream.h"

int64_t TStream::GetSize() {
  int64_t position = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}
