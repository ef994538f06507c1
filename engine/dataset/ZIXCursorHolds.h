// Scoped holds on a cursor's state, for the components that lend it
// buffers for one call.
//
// A component hands the cursor the buffer it works on as the cursor's
// current (or edit) record buffer just before a call; the holds put the
// cursor's own buffer back when they leave scope, so that the cursor never
// keeps, and never frees, a buffer it does not own. The position hold does
// the same for the cursor's position, and the scratch buffer frees a
// buffer of the cursor's layout (with the BLOB data its table cached for
// it) on every path.
#pragma once

#include <cstdint>

#include "engine/values/ZIXBase.h"
#include "engine/values/ZIXMemory.h"

// Puts a buffer in as the cursor's current record buffer and the previous
// one back when it leaves scope, so that the cursor never keeps (and never
// frees) a buffer the framework owns.
class TZIXCurrentBufferHold {
 public:
  TZIXCurrentBufferHold(TZIXCursor& cursor, uint8_t* buffer)
      : FCursor(cursor), FSaved(cursor.FCurrentRecordBuffer) {
    if (buffer != nullptr) cursor.FCurrentRecordBuffer = buffer;
  }
  TZIXCurrentBufferHold(const TZIXCurrentBufferHold&) = delete;
  TZIXCurrentBufferHold& operator=(const TZIXCurrentBufferHold&) = delete;
  ~TZIXCurrentBufferHold() { FCursor.FCurrentRecordBuffer = FSaved; }

 private:
  TZIXCursor& FCursor;
  uint8_t* FSaved;
};

// The same for the cursor's edit buffer (the old values a post compares).
class TZIXEditBufferHold {
 public:
  TZIXEditBufferHold(TZIXCursor& cursor, uint8_t* buffer) : FCursor(cursor), FSaved(cursor.FEditRecordBuffer) {
    cursor.FEditRecordBuffer = buffer;
  }
  TZIXEditBufferHold(const TZIXEditBufferHold&) = delete;
  TZIXEditBufferHold& operator=(const TZIXEditBufferHold&) = delete;
  ~TZIXEditBufferHold() { FCursor.FEditRecordBuffer = FSaved; }

 private:
  TZIXCursor& FCursor;
  uint8_t* FSaved;
};

// Saves the cursor's position and restores it when it leaves scope.
class TZIXPositionHold {
 public:
  explicit TZIXPositionHold(TZIXCursor& cursor) : FCursor(cursor), FPosition(cursor.SavePosition()) {}
  TZIXPositionHold(const TZIXPositionHold&) = delete;
  TZIXPositionHold& operator=(const TZIXPositionHold&) = delete;
  ~TZIXPositionHold() { FCursor.RestorePosition(FPosition); }

 private:
  TZIXCursor& FCursor;
  ZIXMemoryBlock FPosition;
};

// A scratch record buffer of the cursor, freed (with any BLOB data the
// table cached for it) when it leaves scope.
class TZIXScratchBuffer {
 public:
  explicit TZIXScratchBuffer(TZIXCursor& cursor) : FCursor(cursor), FBuffer(cursor.AllocateRecordBuffer()) {}
  TZIXScratchBuffer(const TZIXScratchBuffer&) = delete;
  TZIXScratchBuffer& operator=(const TZIXScratchBuffer&) = delete;
  ~TZIXScratchBuffer() {
    try {
      FCursor.FreeRecordBuffer(FBuffer);
    } catch (...) {
      // The block goes all the same.
      if (FBuffer != nullptr) MemoryManager.FreeAndNil(FBuffer);
    }
  }
  uint8_t* Get() const { return FBuffer; }

 private:
  TZIXCursor& FCursor;
  uint8_t* FBuffer;
};
