// The small cipher routines.
#include "engine/storage/codec/ZIXDecUtil.h"

#include <gtest/gtest.h>

TEST(DecUtil, MemCompareGivesTheDifferenceOfTheFirstUnequalBytes) {
  const uint8_t a[] = {1, 2, 0xF0, 4};
  const uint8_t b[] = {1, 2, 0x10, 9};
  EXPECT_EQ(MemCompare(a, a, 4), 0);
  // The result is the signed difference of the first unequal pair: 0xF0 - 0x10 = 224, and -224 the
  // other way round.
  EXPECT_EQ(MemCompare(a, b, 4), 0xF0 - 0x10);
  EXPECT_EQ(MemCompare(b, a, 4), 0x10 - 0xF0);
  // Only the first two bytes are compared, and they match.
  EXPECT_EQ(MemCompare(a, b, 2), 0);
}

TEST(DecUtil, XORBuffersAndRotations) {
  uint8_t a[] = {0x0F, 0xF0, 0xAA};
  const uint8_t b[] = {0xFF, 0xFF, 0x0F};
  // The output may be the first input: 0x0F^0xFF=0xF0 and 0xAA^0x0F=0xA5.
  XORBuffers(a, b, 3, a);
  EXPECT_EQ(a[0], 0xF0);
  EXPECT_EQ(a[1], 0x0F);
  EXPECT_EQ(a[2], 0xA5);
  EXPECT_EQ(ROL(0x80000001u, 1), 0x00000003u);
  EXPECT_EQ(ROR(0x80000001u, 1), 0xC0000000u);
  EXPECT_EQ(SwapInteger(0x01020304u), 0x04030201u);
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(LoadLE32(bytes), 0x04030201u);
  EXPECT_EQ(LoadBE32(bytes), 0x01020304u);
}

TEST(DecUtil, WipeBufferFillsWithTheValue) {
  uint8_t data[5] = {1, 2, 3, 4, 5};
  // Only the first four bytes take the value; the fifth keeps 5.
  WipeBuffer(data, 4, 0xAA);
  EXPECT_EQ(data[0], 0xAA);
  EXPECT_EQ(data[3], 0xAA);
  EXPECT_EQ(data[4], 5);
}
