// Damaged and random streams fed to every decoder. Nothing here checks what
// a damaged stream decodes to; the point is that every decoder either
// refuses it or returns bytes inside the buffer it was given, without a
// crash or a read or write outside its buffers (the sanitizer build checks
// that).
#include <gtest/gtest.h>

#include <random>

#include "engine/storage/codec/ZIXCompression.h"
#include "engine/storage/codec/ZIXPPM.h"
#include "tests/engine/storage/codec/CompressionTestData.h"

namespace {

struct Seed {
  TZIXCompressionAlgorithm Algorithm;
  Bytes Stream;
  int32_t Size;
};

// A PPM stream made with a small model memory: damaged streams keep their
// header, and every decode of one allocates the memory it names.
Bytes SmallPPMStream(const Bytes& input, int32_t maxOrder) {
  Bytes stream(input.size() + input.size() / 20 + 50);
  int32_t length = PPMCompressBuffer(input.data(), int32_t(input.size()), stream.data(), int32_t(stream.size()), 2,
                                     maxOrder);
  EXPECT_GT(length, 0);
  stream.resize(length);
  return stream;
}

std::vector<Seed> ValidStreams() {
  std::vector<Seed> seeds;
  Bytes document = DocumentMegabyte();
  const Bytes inputs[] = {Bytes{9}, RandomBytes(300, 31), RepetitiveBytes(2000),
                          Bytes(document.begin(), document.begin() + 6000)};
  const std::pair<TZIXCompressionAlgorithm, uint8_t> levels[] = {{acaZLIB, 1}, {acaZLIB, 9}, {acaBZIP, 1},
                                                                 {acaBZIP, 9}, {acaPPM, 1}};
  for (const auto& input : inputs) {
    for (const auto& [algorithm, mode] : levels) {
      TZIXHeapBuffer out;
      int32_t outSize = 0;
      EXPECT_TRUE(ZIXInternalCompressBuffer(algorithm, mode, input.data(), int32_t(input.size()), out, outSize));
      seeds.push_back({algorithm, Bytes(out.get(), out.get() + outSize), int32_t(input.size())});
    }
    for (int32_t maxOrder : {8, 16}) seeds.push_back({acaPPM, SmallPPMStream(input, maxOrder), int32_t(input.size())});
  }
  return seeds;
}

void Decode(TZIXCompressionAlgorithm algorithm, const Bytes& stream, int32_t expected) {
  TZIXHeapBuffer out;
  int32_t outSize = expected;
  if (ZIXInternalDecompressBuffer(algorithm, stream.data(), int32_t(stream.size()), out, outSize)) {
    ASSERT_TRUE(out);
    ASSERT_GT(outSize, 0);
    // Touch every byte handed out, so that the sanitizer sees a short
    // buffer.
    volatile uint8_t sum = 0;
    for (int32_t index = 0; index < outSize; ++index) sum = uint8_t(sum + out[index]);
  } else {
    ASSERT_FALSE(out);
    ASSERT_EQ(outSize, 0);
  }
}

int32_t ExpectedSize(const Seed& seed, std::mt19937& random) {
  switch (random() % 3) {
    case 0: return seed.Size;
    case 1: return 1 + int32_t(random() % 20000);
    default: return std::max(1, seed.Size - 1);
  }
}

}  // namespace

TEST(CompressionFuzz, MutatedStreamsNeverCrashADecoder) {
  std::mt19937 random(2024);
  for (const auto& seed : ValidStreams())
    for (int round = 0; round < 60; ++round)
      Decode(seed.Algorithm, Mutated(seed.Stream, random), ExpectedSize(seed, random));
}

TEST(CompressionFuzz, RandomStreamsNeverCrashADecoder) {
  std::mt19937 random(77);
  for (int round = 0; round < 300; ++round) {
    Bytes stream = RandomBytes(1 + random() % 400, random());
    auto algorithm = TZIXCompressionAlgorithm(1 + round % 3);
    // Most random PPM headers name another variant; give half of them the
    // right letter and a 1 or 2 MB model so that the model code runs.
    if (algorithm == acaPPM && stream.size() >= 4 && round % 2 == 0) {
      stream[0] = uint8_t(stream[0] & 0x1F);
      stream[1] = 0x60;
    }
    Decode(algorithm, stream, 1 + int32_t(random() % 5000));
  }
}

TEST(CompressionFuzz, PPMDecoderStaysInsideAnyOutputSize) {
  std::mt19937 random(5);
  Bytes input = RepetitiveBytes(3000);
  TZIXHeapBuffer stream;
  int32_t streamSize = 0;
  ASSERT_TRUE(ZIXInternalCompressBuffer(acaPPM, 3, input.data(), 3000, stream, streamSize));
  for (int round = 0; round < 40; ++round) {
    int32_t capacity = int32_t(random() % 4000);
    Bytes out(capacity + 32, 0xA5);
    int32_t decoded = PPMDecompressBuffer(stream.get(), streamSize, out.data(), capacity);
    EXPECT_EQ(decoded, capacity >= 3000 ? 3000 : -1) << capacity;
    EXPECT_EQ(Bytes(out.end() - 32, out.end()), Bytes(32, 0xA5)) << capacity;
  }
}
