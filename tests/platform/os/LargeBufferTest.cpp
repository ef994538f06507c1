/*
 * Tests for TLargeBuffer. Appended pieces must arrive zeroed, and bytes written earlier must
 * survive every growth, whether the buffer starts small or reserves first. Appends that fit inside
 * a reservation must leave Data() where it was. A move hands the bytes over and leaves the source
 * empty with a null Data(). After Release, Size and Capacity read zero, and the buffer can be used
 * again.
 */
#include "platform/os/LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

// Fills each appended piece with a byte of its own and checks that every
// piece before is still there and each new one came zero.
struct TGrowthCase {
  const char* Name;
  size_t Reserved;  // 0: no reservation
  size_t Piece;
  size_t Pieces;
};

// The byte wraps modulo 256, so piece 37 gives 260 - 256 = 4.
uint8_t PieceByte(size_t piece) { return uint8_t(piece * 7 + 1); }

TEST(LargeBufferTest, AppendsKeepEarlierBytesAndComeZero) {
  const TGrowthCase cases[] = {
      {"small, on the heap", 0, 24, 40},
      {"from the heap into a mapping", 0, 4000, 300},
      {"mappings growing past several large pages", 0, 100000, 90},
      {"reserved first", 6 << 20, 64 << 10, 90},
  };
  for (const TGrowthCase& growth : cases) {
    SCOPED_TRACE(growth.Name);
    TLargeBuffer buffer;
    if (growth.Reserved > 0) buffer.Reserve(growth.Reserved);
    for (size_t piece = 0; piece < growth.Pieces; ++piece) {
      uint8_t* bytes = buffer.Append(growth.Piece);
      ASSERT_EQ(buffer.Size(), (piece + 1) * growth.Piece);
      // Data() is read again on each pass because growth may move the bytes; the returned pointer
      // must always point at the new tail.
      ASSERT_EQ(bytes, buffer.Data() + piece * growth.Piece);
      for (size_t at = 0; at < growth.Piece; ++at) ASSERT_EQ(bytes[at], 0) << "piece " << piece << " byte " << at;
      std::memset(bytes, PieceByte(piece), growth.Piece);
    }
    ASSERT_GE(buffer.Capacity(), buffer.Size());
    // Only every 997th byte of a piece is checked, so 24-byte pieces are checked only at their
    // first byte.
    for (size_t piece = 0; piece < growth.Pieces; ++piece)
      for (size_t at = 0; at < growth.Piece; at += 997)
        ASSERT_EQ(buffer.Data()[piece * growth.Piece + at], PieceByte(piece)) << "piece " << piece;
  }
}

TEST(LargeBufferTest, AppendsWithinTheReservationMoveNothing) {
  for (size_t reserved : {size_t(1000), size_t(5) << 20}) {
    TLargeBuffer buffer;
    buffer.Reserve(reserved);
    const uint8_t* start = buffer.Data();
    while (buffer.Size() + 100 <= reserved) buffer.Append(100);
    EXPECT_EQ(buffer.Data(), start) << reserved;
  }
}

TEST(LargeBufferTest, MovesHandTheBytesOverAndReleaseEmpties) {
  TLargeBuffer buffer;
  // 3 << 20 is 3 MiB, all set to 0x5A.
  std::memset(buffer.Append(3 << 20), 0x5A, 3 << 20);
  TLargeBuffer moved(std::move(buffer));
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.Data(), nullptr);
  ASSERT_EQ(moved.Size(), size_t(3) << 20);
  EXPECT_EQ(moved.Data()[(3 << 20) - 1], 0x5A);
  TLargeBuffer assigned;
  assigned.Append(10);
  // The target already holds 10 bytes of its own, which the move replaces.
  assigned = std::move(moved);
  EXPECT_EQ(assigned.Data()[0], 0x5A);
  assigned.Release();
  EXPECT_EQ(assigned.Size(), 0u);
  EXPECT_EQ(assigned.Capacity(), 0u);
  // Used again after the release, it starts empty and zero.
  EXPECT_EQ(assigned.Append(3 << 20)[12345], 0);
}

}  // namespace
