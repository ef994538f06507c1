/*
 * Tests TStream's derived Size and Position against TByteStream, an in-memory stream that
 * overrides Read, Write, Seek and SetSize and counts its seeks. Size must be found by seeking to
 * the end while keeping the position, and a stream that refuses to seek must give -1.
 */
#include "platform/os/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Bytes in memory behind the stream base, counting its seeks. A stream that
// refuses to seek (FSeekable false) answers -1 as the base allows.
class TByteStream : public TStream {
 public:
  explicit TByteStream(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}

  void SetSize(int64_t newSize) override { FBytes.resize(size_t(newSize)); }
  int64_t Read(void* buffer, int64_t count) override {
    // The count is clamped to the bytes left after the position, and to 0 once the position is at
    // or past the end.
    int64_t moved = std::clamp<int64_t>(int64_t(FBytes.size()) - FPosition, 0, count);
    std::memcpy(buffer, FBytes.data() + FPosition, size_t(moved));
    FPosition += moved;
    return moved;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    // A write past the end grows the vector first, so the copy stays inside it.
    if (FPosition + count > int64_t(FBytes.size())) FBytes.resize(size_t(FPosition + count));
    std::memcpy(FBytes.data() + FPosition, buffer, size_t(count));
    FPosition += count;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    ++FSeeks;
    if (!FSeekable) return -1;
    int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : int64_t(FBytes.size());
    // A target before the start is refused with -1, and the position does not move.
    if (base + offset < 0) return -1;
    FPosition = base + offset;
    return FPosition;
  }

  std::vector<uint8_t> FBytes;
  int64_t FPosition = 0;
  int32_t FSeeks = 0;
  bool FSeekable = true;
};

}  // namespace

TEST(Stream, SizeIsFoundAtTheEndAndThePositionKept) {
  TByteStream stream({1, 2, 3, 4, 5});
  stream.SetPosition(2);
  EXPECT_EQ(stream.Size(), 5);
  EXPECT_EQ(stream.Position(), 2);
  uint8_t byte = 0;
  EXPECT_EQ(stream.Read(&byte, 1), 1);
  EXPECT_EQ(byte, 3);
  // Writing past the end grows what the size sees.
  stream.SetPosition(5);
  const uint8_t more[3] = {6, 7, 8};
  EXPECT_EQ(stream.Write(more, 3), 3);
  EXPECT_EQ(stream.Size(), 8);
  EXPECT_EQ(stream.Position(), 8);
}

TEST(Stream, SizeAndPositionGoThroughSeek) {
  TByteStream stream({1, 2, 3});
  stream.FSeeks = 0;
  stream.Size();
  EXPECT_EQ(stream.FSeeks, 3);  // where it is, the end, back
  stream.FSeekable = false;
  // With seeking refused, both the size and the position take the -1 from Seek.
  EXPECT_EQ(stream.Size(), -1);
  EXPECT_EQ(stream.Position(), -1);
}

TEST(Stream, ShortReadsSayHowMuchWasThere) {
  TByteStream stream({9, 8});
  uint8_t bytes[4] = {};
  stream.SetPosition(1);
  // From position 1 of 2 bytes, a read of 4 returns 1; the next read returns 0 and the position
  // stays at 2.
  EXPECT_EQ(stream.Read(bytes, 4), 1);
  EXPECT_EQ(bytes[0], 8);
  EXPECT_EQ(stream.Read(bytes, 4), 0);
  EXPECT_EQ(stream.Position(), 2);
}
