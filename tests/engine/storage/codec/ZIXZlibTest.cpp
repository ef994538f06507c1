/*
 * Checks the zlib buffer codec: that ZLIBCompressBuf yields a complete zlib stream with no
 * trailing bytes, that ZLIBDecompressBuf restores input whatever size estimate it gets, that
 * refused streams come back empty without raising, and that a library error raises
 * ECompressionError carrying zlib's code. Deflated and Inflated wrap both calls into byte vectors.
 */
#include "engine/storage/codec/ZIXZlib.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "tests/engine/storage/codec/CompressionTestData.h"

namespace {

Bytes Deflated(const Bytes& input, uint8_t level = 6) {
  TZIXHeapBuffer out;
  int32_t outBytes = 0;
  ZLIBCompressBuf(input.data(), int32_t(input.size()), out, outBytes, level);
  return Bytes(out.get(), out.get() + outBytes);
}

Bytes Inflated(const Bytes& stream, int32_t estimate) {
  TZIXHeapBuffer out;
  // Starts at -1 so that a zero can only come from the call itself.
  int32_t outBytes = -1;
  ZLIBDecompressBuf(stream.data(), int32_t(stream.size()), estimate, out, outBytes);
  if (outBytes == 0) {
    EXPECT_FALSE(out);
  }
  // With no buffer the result is empty whatever outBytes holds.
  return out ? Bytes(out.get(), out.get() + outBytes) : Bytes();
}

}  // namespace

TEST(ZlibBuffers, EmptyInputGivesTheEmptyZlibStream) {
  Bytes stream = Deflated(Bytes());
  EXPECT_EQ(stream, (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(ZlibBuffers, OutputIsExactlyTheStream) {
  for (const Bytes& input : {Bytes{1, 2, 3}, RandomBytes(5000, 11), RepetitiveBytes(70000)}) {
    for (uint8_t level : {0, 1, 9}) {
      Bytes stream = Deflated(input, level);
      // Trailing space would show up as bytes after the Adler-32 trailer.
      z_stream probe{};
      ASSERT_EQ(inflateInit(&probe), Z_OK);
      // One spare byte, so the stream's end must come from the stream itself and not from running
      // out of room.
      Bytes sink(input.size() + 1);
      probe.next_in = stream.data();
      probe.avail_in = uInt(stream.size());
      probe.next_out = sink.data();
      probe.avail_out = uInt(sink.size());
      EXPECT_EQ(inflate(&probe, Z_FINISH), Z_STREAM_END);
      EXPECT_EQ(probe.avail_in, 0u);
      inflateEnd(&probe);
    }
  }
}

TEST(ZlibBuffers, DecompressesWithAnyEstimate) {
  Bytes input = RepetitiveBytes(300000);
  Bytes stream = Deflated(input);
  // Estimates of 0 and 1 make the output buffer grow many times; 1000000 is larger than the
  // 300000-byte result.
  for (int32_t estimate : {0, 1, 300000, 1000000}) EXPECT_EQ(Inflated(stream, estimate), input) << estimate;
}

TEST(ZlibBuffers, RefusedStreamGivesNothingWithoutRaising) {
  Bytes stream = Deflated(RepetitiveBytes(1000));
  Bytes notZlib = RandomBytes(100, 5);
  // A first byte of 0 gives a compression method other than deflate (8), so the header is refused.
  notZlib[0] = 0x00;
  EXPECT_TRUE(Inflated(notZlib, 0).empty());
  Bytes truncated(stream.begin(), stream.begin() + stream.size() / 2);
  EXPECT_TRUE(Inflated(truncated, 1000).empty());
  Bytes badChecksum = stream;
  // Flips one bit of the Adler-32 trailer.
  badChecksum.back() ^= 1;
  EXPECT_TRUE(Inflated(badChecksum, 1000).empty());
  EXPECT_TRUE(Inflated(Bytes(), 0).empty());
}

TEST(ZlibBuffers, PresetDictionaryStreamIsRefusedAtOnce) {
  // Header 78 BB announces a preset dictionary (id 0); inflate can never go
  // on without it, however much output space it is given.
  Bytes stream = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00};
  EXPECT_TRUE(Inflated(stream, 16).empty());
}

TEST(ZlibBuffers, LibraryErrorRaisesWithItsCode) {
  Bytes input = RepetitiveBytes(10);
  TZIXHeapBuffer out;
  int32_t outBytes = 0;
  try {
    // Level 10 is outside zlib's 0..9, so zlib returns Z_STREAM_ERROR (-2).
    ZLIBCompressBuf(input.data(), 10, out, outBytes, 10);
    FAIL() << "level 10 was accepted";
  } catch (const ECompressionError& error) {
    EXPECT_STREQ(error.what(), "error -2");
  }
  EXPECT_FALSE(out);
  EXPECT_EQ(outBytes, 0);
}
