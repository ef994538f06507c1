/*
 * Tests the buffer-level bzip2 helpers. Compressed and Decompressed wrap BZCompressBuf and
 * BZDecompressBuf, each of which fills a TZIXHeapBuffer and a byte count that is then copied into
 * a Bytes vector. The cases round-trip small inputs, drive the decompressor past a size estimate
 * that is far too small, and check that bad block sizes and damaged streams raise the codec's
 * exceptions with a numbered message and leave the output buffer empty.
 */
#include "engine/storage/codec/ZIXBZip2.h"

#include <gtest/gtest.h>

#include "tests/engine/storage/codec/CompressionTestData.h"

namespace {

// Copies just the outBytes reported by the call out of the heap buffer.
Bytes Compressed(const Bytes& input, int32_t blockSize) {
  TZIXHeapBuffer out;
  int32_t outBytes = 0;
  BZCompressBuf(input.data(), int32_t(input.size()), out, outBytes, blockSize);
  return Bytes(out.get(), out.get() + outBytes);
}

// estimate is the output size guess; the tests pass the exact size, zero or one.
Bytes Decompressed(const Bytes& stream, int32_t estimate) {
  TZIXHeapBuffer out;
  int32_t outBytes = 0;
  BZDecompressBuf(stream.data(), int32_t(stream.size()), estimate, out, outBytes);
  return Bytes(out.get(), out.get() + outBytes);
}

}  // namespace

TEST(BZip2Buffers, RoundTripsEmptyAndSmallInputs) {
  for (const Bytes& input : {Bytes(), Bytes{7}, RandomBytes(3000, 21)}) {
    Bytes stream = Compressed(input, 9);
    EXPECT_EQ(Decompressed(stream, int32_t(input.size())), input);
    // With an estimate of zero the whole output must still come back, so the decompressor has to
    // grow its buffer by itself.
    EXPECT_EQ(Decompressed(stream, 0), input);
  }
}

TEST(BZip2Buffers, TooSmallEstimateRetriesWithLargerBuffers) {
  // 2 MB of one pattern compresses to a few hundred bytes, so even the
  // first retry step (ten times the input) is far too small.
  Bytes input = RepetitiveBytes(2 << 20);
  Bytes stream = Compressed(input, 1);
  ASSERT_LT(stream.size(), 10000u);
  // An estimate of one byte forces several retries before 2 MB fit.
  EXPECT_EQ(Decompressed(stream, 1), input);
}

TEST(BZip2Buffers, BlockSizeOutsideOneToNineRaises) {
  Bytes input = RepetitiveBytes(100);
  // 0 and 10 lie just outside the accepted range 1 to 9, one on each side.
  for (int32_t blockSize : {0, 10}) {
    TZIXHeapBuffer out;
    int32_t outBytes = 0;
    try {
      BZCompressBuf(input.data(), 100, out, outBytes, blockSize);
      ADD_FAILURE() << "block size " << blockSize << " was accepted";
    } catch (const EBZCompressionError& error) {
      EXPECT_STREQ(error.what(), "error -2");
    }
    // The failed call kept no buffer.
    EXPECT_FALSE(out);
  }
}

TEST(BZip2Buffers, DamagedStreamRaisesAndKeepsNothing) {
  Bytes stream = Compressed(RepetitiveBytes(5000), 9);
  struct Case {
    Bytes Stream;
    const char* Message;
  };
  Bytes badMagic = stream;
  badMagic[0] = 'X';
  Bytes badCrc = stream;
  badCrc[stream.size() - 6] ^= 0x40;  // inside the stream's combined CRC
  // Each case pairs one kind of damage with the numbered error it must raise: a wrong first byte,
  // a stream cut in half, and one flipped bit near the end.
  const Case cases[] = {{badMagic, "error -5"},
                        {Bytes(stream.begin(), stream.begin() + stream.size() / 2), "error -7"},
                        {badCrc, "error -4"}};
  for (const auto& c : cases) {
    TZIXHeapBuffer out;
    int32_t outBytes = 0;
    try {
      BZDecompressBuf(c.Stream.data(), int32_t(c.Stream.size()), 5000, out, outBytes);
      ADD_FAILURE() << c.Message << " not raised";
    } catch (const EBZDecompressionError& error) {
      EXPECT_STREQ(error.what(), c.Message);
    }
    // Whatever the error, no partial output is left in the buffer.
    EXPECT_FALSE(out);
  }
}
