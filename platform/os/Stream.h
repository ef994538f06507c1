// The platform's stream base class.
//
// A stream is a sequence of bytes with a position. Read and Write move up to
// Count bytes at the position, advance it by the bytes moved and return
// that number; fewer bytes than asked is how a stream says it could not do
// more, so callers that need every byte check the result. Seek returns the
// new position, or -1 when the stream cannot go there. Sizes, positions and
// counts are 64-bit.
#pragma once

#include <cstdint>

// Where a seek offset counts from.
enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // The size, found by seeking to the end and back.
  virtual int64_t GetSize();
  virtual void SetSize(int64_t newSize) = 0;
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Size() { return GetSize(); }
  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t position) { Seek(position, soBeginning); }
};
