#include "engine/storage/codec/ZIXPPM.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/storage/codec/ZIXCompression.h"
#include "platform/os/Exceptions.h"
#include "tests/engine/storage/codec/CompressionTestData.h"

namespace {

Bytes PPMCompressed(const Bytes& input, int32_t mode) {
  TZIXHeapBuffer out;
  int32_t outSize = 0;
  PPMCompressBuf(input.data(), int32_t(input.size()), out, outSize, mode);
  return Bytes(out.get(), out.get() + outSize);
}

Bytes PPMDecompressed(const Bytes& stream, int32_t size) {
  TZIXHeapBuffer out;
  int32_t outSize = size;
  PPMDecompressBuf(stream.data(), int32_t(stream.size()), out, outSize);
  return Bytes(out.get(), out.get() + outSize);
}

uint32_t HeaderOf(const Bytes& stream) {
  return uint32_t(stream[0]) | uint32_t(stream[1]) << 8 | uint32_t(stream[2]) << 16 | uint32_t(stream[3]) << 24;
}

// Fixed text with a few noisy runs, made by its own generator so that the
// pinned digests below depend on nothing else.
Bytes PinnedInput() {
  static const char* const words[] = {"record ", "page ", "index ", "blob\r\n", "1403/01/01 ", "key ", "42 ", "zix "};
  Bytes input;
  uint32_t state = 1;
  while (input.size() < 300000) {
    state = state * 1103515245u + 12345u;
    uint32_t draw = state >> 16;
    if (draw % 97 == 0) {
      for (int index = 0; index < 16; ++index) input.push_back(uint8_t(state >> (index % 4 * 8)) ^ uint8_t(index * 37));
      continue;
    }
    const char* word = words[draw % 8];
    input.insert(input.end(), word, word + std::strlen(word));
  }
  return input;
}

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& error) {
    return error.Message();
  }
  return "";
}

}  // namespace

TEST(PPM, HeaderNamesOrderMemoryAndVariant) {
  Bytes input = RepetitiveBytes(1000);
  for (int32_t mode = 1; mode <= 9; ++mode) {
    uint32_t header = HeaderOf(PPMCompressed(input, mode));
    EXPECT_EQ(header & 15, uint32_t(PPM_MO[mode - 1] - 1)) << mode;
    EXPECT_EQ((header >> 4) & 255, uint32_t(PPM_SA[mode - 1] - 1)) << mode;
    EXPECT_EQ(header >> 12, 6u) << mode;
  }
  Bytes mode6 = PPMCompressed(input, 6);
  EXPECT_EQ(Bytes(mode6.begin(), mode6.begin() + 4), (Bytes{0x87, 0x61, 0x00, 0x00}));
}

TEST(PPM, ModesOutsideOneToNineAreClamped) {
  Bytes input = DocumentMegabyte();
  input.resize(50000);
  EXPECT_EQ(PPMCompressed(input, 0), PPMCompressed(input, 1));
  EXPECT_EQ(PPMCompressed(input, -3), PPMCompressed(input, 1));
  EXPECT_EQ(PPMCompressed(input, 12), PPMCompressed(input, 9));
}

TEST(PPM, EmptyInputCodesOnlyTheEnd) {
  Bytes stream(64);
  int32_t length = PPMCompressBuffer(nullptr, 0, stream.data(), 64, 2, 2);
  ASSERT_GE(length, 8);  // at least the header and the 4 flush bytes
  ASSERT_LE(length, 12);
  Bytes out(16, 0xEE);
  EXPECT_EQ(PPMDecompressBuffer(stream.data(), length, out.data(), 16), 0);
  EXPECT_EQ(out, Bytes(16, 0xEE));
}

TEST(PPM, SmallestModeRestartsTheModelAndStillRoundTrips) {
  // Random bytes at order 2 need far more than 2 MB of contexts, so the
  // model runs out of memory and starts again several times; the decoder
  // must restart at exactly the same bytes.
  Bytes input = RandomBytes(300000, 9);
  Bytes stream = PPMCompressed(input, 1);
  int32_t encoderRestarts = PPMLastRestartCount();
  EXPECT_GT(encoderRestarts, 2);
  EXPECT_LT(stream.size(), input.size() + input.size() / 20 + 50);
  EXPECT_EQ(PPMDecompressed(stream, int32_t(input.size())), input);
  EXPECT_EQ(PPMLastRestartCount(), encoderRestarts);
}

TEST(PPM, StreamsAreStable) {
  // Stored BLOBs must keep decoding: these digests pin the stream format
  // (model rules, memory accounting and coder) of every mode.
  const uint32_t expected[9] = {829844678u,  4204994383u, 1410369064u, 4290298005u, 1667580097u,
                                4063068549u, 578799825u,  25418282u,   507786110u};
  Bytes input = PinnedInput();
  for (int32_t mode = 1; mode <= 9; ++mode) {
    Bytes stream = PPMCompressed(input, mode);
    EXPECT_EQ(CRC32(0, stream.data(), uint32_t(stream.size())), expected[mode - 1])
        << "mode " << mode << " size " << stream.size();
  }
}

TEST(PPM, RestartPointsAreStable) {
  // Noise at the smallest mode: the model restarts several times, and where
  // it does is part of the format.
  Bytes input(200000);
  uint32_t state = 7;
  for (auto& byte : input) {
    state = state * 1103515245u + 12345u;
    byte = uint8_t(state >> 23);
  }
  Bytes stream = PPMCompressed(input, 1);
  EXPECT_GT(PPMLastRestartCount(), 0);
  EXPECT_EQ(CRC32(0, stream.data(), uint32_t(stream.size())), 3597631079u) << stream.size();
}

TEST(PPM, OtherVariantLetterIsRefused) {
  Bytes stream = PPMCompressed(RepetitiveBytes(100), 3);
  stream[1] = uint8_t((stream[1] & 0x0F) | 0x70);  // variant "H"
  EXPECT_EQ(MessageOf([&] { PPMDecompressed(stream, 100); }), "PPM Decompression error");
  EXPECT_EQ(MessageOf([&] { PPMDecompressed(Bytes{0x87, 0x61}, 100); }), "PPM Decompression error");
}

TEST(PPM, DecompressionNeedsTheSize) {
  Bytes stream = PPMCompressed(RepetitiveBytes(100), 3);
  EXPECT_EQ(MessageOf([&] { PPMDecompressed(stream, 0); }), "PPM DecpmpressBuf: OutSize must be set");
}

TEST(PPM, DecoderNeverWritesPastItsOutput) {
  Bytes input = DocumentMegabyte();
  input.resize(20000);
  Bytes stream = PPMCompressed(input, 4);
  // Room for one byte less than the stream codes, then a guard area.
  Bytes out(input.size() - 1 + 64, 0xEE);
  EXPECT_EQ(PPMDecompressBuffer(stream.data(), int32_t(stream.size()), out.data(), int32_t(input.size() - 1)), -1);
  EXPECT_EQ(Bytes(out.end() - 64, out.end()), Bytes(64, 0xEE));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 1000), Bytes(input.begin(), input.begin() + 1000));
  EXPECT_EQ(MessageOf([&] { PPMDecompressed(stream, int32_t(input.size() - 1)); }), "PPM Decompression error");
  // A larger area is fine: the stream codes its own end.
  EXPECT_EQ(PPMDecompressed(stream, int32_t(input.size() + 100)), input);
}

TEST(PPM, EncoderStopsAtTheEndOfItsOutputArea) {
  Bytes input = RandomBytes(5000, 13);
  Bytes area(6000);
  int32_t length = PPMCompressBuffer(input.data(), 5000, area.data(), 6000, 2, 2);
  ASSERT_GT(length, 5000);
  Bytes small(length - 1 + 64, 0xEE);
  EXPECT_EQ(PPMCompressBuffer(input.data(), 5000, small.data(), length - 1, 2, 2), 0);
  EXPECT_EQ(Bytes(small.end() - 64, small.end()), Bytes(64, 0xEE));
  EXPECT_EQ(PPMCompressBuffer(input.data(), 5000, small.data(), length, 2, 2), length);
}

TEST(PPM, ConcurrentCallsAreSerialised) {
  Bytes first = DocumentMegabyte();
  first.resize(150000);
  Bytes second = RepetitiveBytes(150000);
  auto roundTrip = [](const Bytes& input, int32_t mode, bool& same) {
    for (int repeat = 0; repeat < 3; ++repeat)
      same = PPMDecompressed(PPMCompressed(input, mode), int32_t(input.size())) == input;
  };
  bool firstSame = false;
  bool secondSame = false;
  std::thread worker(roundTrip, std::cref(first), 2, std::ref(firstSame));
  roundTrip(second, 7, secondSame);
  worker.join();
  EXPECT_TRUE(firstSame);
  EXPECT_TRUE(secondSame);
}
