// Damaged and random BLOBs fed to the compressed BLOB stream. Nothing here
// checks what a damaged BLOB reads as; the point is that opening, reading,
// seeking, appending and truncating either work or raise the engine's error,
// and never crash, divide by zero or touch memory outside a buffer (the
// sanitizer build checks that). The stream is used on after each error, as
// a caller that catches it would.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/storage/codec/ZIXBlobStream.h"
#include "tests/engine/storage/codec/CompressionTestData.h"

namespace {

constexpr int32_t FuzzBlockSize = 300;

struct StoredBLOB {
  Bytes Image;
  TZIXBLOBDescriptor Descriptor;
  int Rounds;  // bzip2 and PPM cost much more per block under the sanitizer
};

StoredBLOB Store(TZIXCompressionAlgorithm algorithm, uint8_t mode, const Bytes& input, int rounds) {
  TZIXBLOBDescriptor descriptor{};
  descriptor.BlockSize = FuzzBlockSize;
  descriptor.CompressionAlgorithm = algorithm;
  descriptor.CompressionMode = mode;
  TZIXMemoryStream underlying;
  TZIXCompressedBLOBStream stream(underlying, descriptor, true, false);
  EXPECT_EQ(stream.Write(input.data(), int64_t(input.size())), int64_t(input.size()));
  return {Bytes(underlying.Buffer(), underlying.Buffer() + underlying.Size()), stream.BLOBDescriptor(), rounds};
}

std::vector<StoredBLOB> Seeds() {
  Bytes input = RepetitiveBytes(500);
  Bytes noise = RandomBytes(600, 11);
  input.insert(input.end(), noise.begin(), noise.end());
  return {Store(acaZLIB, 6, input, 150), Store(acaBZIP, 1, input, 20), Store(acaPPM, 1, input, 20),
          Store(acaNone, 0, input, 150)};
}

int64_t Interesting(std::mt19937& random, int64_t original) {
  const int64_t values[] = {0, -1, 1, original - 1, original + 1, INT32_MAX, INT64_MAX, INT64_MIN, FuzzBlockSize};
  if (random() % 3 == 0) return int64_t(random() % 5000);
  return values[random() % std::size(values)];
}

TZIXBLOBDescriptor MutatedDescriptor(TZIXBLOBDescriptor descriptor, std::mt19937& random) {
  switch (random() % 6) {
    case 0: descriptor.BlockSize = int32_t(Interesting(random, descriptor.BlockSize)); break;
    case 1: descriptor.NumBlocks = Interesting(random, descriptor.NumBlocks) % 64; break;
    case 2: descriptor.UncompressedSize = Interesting(random, descriptor.UncompressedSize); break;
    case 3: descriptor.StartPosition = Interesting(random, descriptor.StartPosition); break;
    case 4: descriptor.CompressionAlgorithm = TZIXCompressionAlgorithm(random() % 6); break;
    // Low modes only: the decoders have fuzz tests of their own, and high
    // PPM modes take a large model for every block.
    default: descriptor.CompressionMode = uint8_t(random() % 3); break;
  }
  return descriptor;
}

// Runs one step; an engine error is an answer like any other.
template <typename Step>
void Try(Step&& step) {
  try {
    step();
  } catch (const EZIXException&) {
  }
}

// Opens the BLOB and works on it at random.
void Exercise(const Bytes& image, const TZIXBLOBDescriptor& descriptor, std::mt19937& random) {
  TZIXMemoryStream underlying;
  if (!image.empty()) {
    ASSERT_EQ(underlying.Write(image.data(), int64_t(image.size())), int64_t(image.size()));
  }
  std::unique_ptr<TZIXCompressedBLOBStream> stream;
  try {
    stream = std::make_unique<TZIXCompressedBLOBStream>(underlying, descriptor, false, random() % 2 == 0);
  } catch (const EZIXException&) {
    return;
  }
  // Sizes in reach of a few blocks, so that a tiny block size does not make
  // one step compress thousands of blocks.
  const int64_t reach = std::min<int64_t>(1600, 4 * int64_t(std::max(descriptor.BlockSize, 1)) + 40);
  Bytes buffer(2000);
  for (int step = 0; step < 6; ++step) {
    switch (random() % 5) {
      case 0:
      case 1:
        Try([&] {
          stream->Seek(int64_t(random() % 1500) - 100, soBeginning);
          int64_t count = int64_t(random() % buffer.size());
          int64_t read = stream->Read(buffer.data(), count);
          ASSERT_GE(read, 0);
          ASSERT_LE(read, count);
        });
        break;
      case 2:
        Try([&] {
          stream->Seek(int64_t(random() % 200), soEnd);
          stream->Write(buffer.data(), int64_t(random() % reach));
        });
        break;
      case 3: Try([&] { stream->SetSize(stream->Size() + int64_t(random() % reach) - reach / 2); }); break;
      default: Try([&] { stream->GetCompressionRate(); }); break;
    }
  }
}

}  // namespace

TEST(CompressedBLOBStreamFuzz, DamagedBLOBsRaiseOrWork) {
  std::mt19937 random(2025);
  for (const auto& seed : Seeds()) {
    for (int round = 0; round < seed.Rounds; ++round) {
      bool damageImage = round % 3 != 1;
      bool damageDescriptor = round % 3 != 0;
      Bytes image = damageImage ? Mutated(seed.Image, random) : seed.Image;
      TZIXBLOBDescriptor descriptor = damageDescriptor ? MutatedDescriptor(seed.Descriptor, random) : seed.Descriptor;
      Exercise(image, descriptor, random);
    }
  }
}

TEST(CompressedBLOBStreamFuzz, RandomStreamsRaiseOrWork) {
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round) {
    Bytes image = RandomBytes(random() % 1500, random());
    TZIXBLOBDescriptor descriptor{};
    const int32_t blockSizes[] = {64, FuzzBlockSize, 4096};
    descriptor.BlockSize = blockSizes[random() % std::size(blockSizes)];
    descriptor.NumBlocks = random() % 6;
    descriptor.UncompressedSize = random() % 3000;
    // The headers are the target here; the decoders have fuzz tests of
    // their own.
    descriptor.CompressionAlgorithm = random() % 2 == 0 ? acaZLIB : acaNone;
    descriptor.CompressionMode = uint8_t(random() % 10);
    // Half of the images start with a header that fits the block size, so
    // that the checks after the header run too.
    if (round % 2 == 0 && image.size() >= CompressedStreamBlockHeaderSize) {
      int32_t compressedSize = int32_t(random() % image.size());
      TZIXCompressedStreamBlockHeader header{compressedSize, int32_t(1 + random() % descriptor.BlockSize),
                                             uint32_t(random()), CompressedStreamBlockHeaderSize + compressedSize};
      StoreCompressedStreamBlockHeader(image.data(), header);
    }
    Exercise(image, descriptor, random);
  }
}
