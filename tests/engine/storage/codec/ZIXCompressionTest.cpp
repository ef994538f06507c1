/*
 * Checks the storage codec's checksum, algorithm-name lookup, compression dispatch and shared
 * last-error text. The checksum tests compare CRC32 against zlib's crc32, with the instruction
 * paths switched on and off. The dispatch tests round-trip every algorithm and level, and feed it
 * empty, unknown, truncated or garbage input. The last-error tests run failures and writes on
 * several threads and check that readers see only whole texts.
 */
#include "engine/storage/codec/ZIXCompression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/codec/ZIXZlib.h"
#include "tests/engine/storage/codec/CompressionTestData.h"

namespace {

// Start value 0 and no final complement, so chaining calls needs only the previous result as the
// next start.
uint32_t CrcOf(const std::string& text, uint32_t start = 0) {
  return CRC32(start, text.data(), uint32_t(text.size()));
}

// Compresses and decompresses through the dispatch, as a BLOB block is.
void ExpectRoundTrip(const AlgorithmLevel& level, const Bytes& input) {
  // Puts the algorithm, mode and input size into every failure below, since the caller loops over
  // many combinations.
  SCOPED_TRACE("algorithm " + std::to_string(level.Algorithm) + " mode " + std::to_string(level.Mode) +
               " size " + std::to_string(input.size()));
  TZIXHeapBuffer compressed;
  int32_t compressedSize = -1;
  // An ASSERT here leaves only this helper, so the caller's loop goes on to the next combination.
  ASSERT_TRUE(ZIXInternalCompressBuffer(level.Algorithm, level.Mode, input.data(), int32_t(input.size()),
                                        compressed, compressedSize));
  ASSERT_GT(compressedSize, 0);
  TZIXHeapBuffer restored;
  // The decompressor is given the expected size up front; the result must come back equal to it.
  int32_t restoredSize = int32_t(input.size());
  ASSERT_TRUE(ZIXInternalDecompressBuffer(level.Algorithm, compressed.get(), compressedSize, restored,
                                          restoredSize));
  ASSERT_EQ(restoredSize, int32_t(input.size()));
  EXPECT_EQ(Bytes(restored.get(), restored.get() + restoredSize), input);
}

}  // namespace

TEST(CRC32, HasNoComplements) {
  EXPECT_EQ(CrcOf("abc"), 0xCA6598D0u);
  // With the usual start value and final complement it is the common CRC-32,
  // which zlib computes independently.
  std::string text = "The quick brown fox jumps over the lazy dog";
  // zlib starts from all ones and complements its result. Passing 0xFFFFFFFF and complementing
  // here makes CRC32 the same computation.
  EXPECT_EQ(~CrcOf(text, 0xFFFFFFFFu),
            uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()))));
  // Without those complements the raw value differs from zlib's, so a caller mixing the two
  // conventions would be caught.
  EXPECT_NE(CrcOf("abc"), uint32_t(crc32(0, reinterpret_cast<const Bytef*>("abc"), 3)));
}

TEST(CRC32, ContinuesFromAPreviousValue) {
  EXPECT_EQ(CrcOf("def", CrcOf("abc")), CrcOf("abcdef"));
  // A zero length returns the start value untouched.
  EXPECT_EQ(CRC32(0x12345678u, "", 0), 0x12345678u);
}

// Eight bytes are taken at a time, the rest one by one: every length and
// start address gives zlib's CRC-32 (with its complements added here).
TEST(CRC32, AgreesWithZlibForEveryLengthAndAlignment) {
  std::vector<uint8_t> data(4200);
  // A non-constant byte pattern, so a misplaced byte changes the checksum.
  for (size_t index = 0; index < data.size(); ++index) data[index] = uint8_t(index * 7919 >> 3);
  auto agree = [&](size_t offset, size_t length) {
    return ~CRC32(0xFFFFFFFFu, data.data() + offset, uint32_t(length)) ==
           uint32_t(crc32(0, data.data() + offset, uInt(length)));
  };
  // Offsets 0 to 7 give every alignment of the eight-byte step. Lengths 0 to 40 give several steps
  // plus every leftover count.
  for (size_t offset = 0; offset < 8; ++offset)
    for (size_t length = 0; length <= 40; ++length) EXPECT_TRUE(agree(offset, length)) << offset << " " << length;
  // A long run from an unaligned start, and the whole buffer from an aligned one.
  EXPECT_TRUE(agree(3, 4096));
  EXPECT_TRUE(agree(0, data.size()));
}

// From 64 bytes on the processor's carry-less multiplication folds 16 bytes
// at a time and the table takes the rest: both ways give zlib's CRC-32 for
// every length around the fold's steps, start value and address.
TEST(CRC32, FoldedAndTableWaysAgreeWithZlib) {
  std::vector<uint8_t> data(4200);
  for (size_t index = 0; index < data.size(); ++index) data[index] = uint8_t(index * 2654435761u >> 13);
  std::vector<size_t> lengths;
  // 48 to 200 crosses the 64-byte threshold and many 16-byte fold steps with every remainder.
  for (size_t length = 48; length <= 200; ++length) lengths.push_back(length);
  for (size_t length : {255, 256, 257, 4056, 4095, 4096, 4097, 4184}) lengths.push_back(length);
  for (bool allowed : {true, false}) {
    // Returns the previous setting, which is put back after each pass.
    const bool before = AllowCRCInstructions(allowed);
    for (size_t offset : {0, 1, 7, 13})
      for (size_t length : lengths)
        for (uint32_t start : {0u, 0xFFFFFFFFu, 0x1234ABCDu}) {
          // zlib complements its argument on entry and its result on exit. Passing ~start and
          // complementing the result gives the raw register continued from start, which is CRC32's
          // convention.
          const uint32_t expected = ~uint32_t(crc32(~start, data.data() + offset, uInt(length)));
          ASSERT_EQ(CRC32(start, data.data() + offset, uint32_t(length)), expected)
              << "folded " << allowed << " offset " << offset << " length " << length << " start " << start;
        }
    AllowCRCInstructions(before);
  }
}

TEST(CompressionAlgorithmNames, LookUpIgnoresCase) {
  struct Case {
    const char* Name;
    TZIXCompressionAlgorithm Expected;
  };
  // Matching ignores case but not extra characters: "zlib " with its space and "BZIP2" are unknown
  // and map to acaNone, as do "LZMA" and the empty name.
  const Case cases[] = {{"zlib", acaZLIB}, {"ZLib", acaZLIB}, {"ZLIB", acaZLIB}, {"bzip", acaBZIP},
                        {"Ppm", acaPPM},   {"NONE", acaNone}, {"LZMA", acaNone}, {"", acaNone},
                        {"zlib ", acaNone}, {"BZIP2", acaNone}};
  for (const auto& c : cases) EXPECT_EQ(GetCompressionAlgorithm(c.Name), c.Expected) << c.Name;
  EXPECT_EQ(ZIXCompressionAlgorithmNames[acaNone], "NONE");
  EXPECT_EQ(ZIXCompressionAlgorithmNames[acaZLIB], "ZLIB");
  EXPECT_EQ(ZIXCompressionAlgorithmNames[acaBZIP], "BZIP");
  EXPECT_EQ(ZIXCompressionAlgorithmNames[acaPPM], "PPM");
}

TEST(CompressionDispatch, EveryAlgorithmAndLevelRoundTrips) {
  // One byte, 16 KiB of random bytes, 100000 repetitive bytes and a megabyte of document text.
  const Bytes inputs[] = {Bytes{0x5A}, RandomBytes(16384, 1), RepetitiveBytes(100000), DocumentMegabyte()};
  for (const auto& level : EveryAlgorithmAndLevel())
    for (const auto& input : inputs) ExpectRoundTrip(level, input);
}

TEST(CompressionDispatch, NothingToCompressCallsNoBackEnd) {
  Bytes input = RepetitiveBytes(100);
  TZIXHeapBuffer out;
  int32_t outSize = 99;
  // A zero input size fails before any back end runs. The size is reset from 99 to 0 and no buffer
  // is allocated.
  EXPECT_FALSE(ZIXInternalCompressBuffer(acaZLIB, 6, input.data(), 0, out, outSize));
  EXPECT_EQ(outSize, 0);
  EXPECT_FALSE(out);
  outSize = 99;
  // acaNone is not a compression: it reports false with size 0 rather than copying the input.
  EXPECT_FALSE(ZIXInternalCompressBuffer(acaNone, 6, input.data(), 100, out, outSize));
  EXPECT_EQ(outSize, 0);
  outSize = 100;
  EXPECT_FALSE(ZIXInternalDecompressBuffer(acaNone, input.data(), 100, out, outSize));
  EXPECT_EQ(outSize, 0);
  outSize = 100;
  // An empty stream fails even for PPM.
  EXPECT_FALSE(ZIXInternalDecompressBuffer(acaPPM, input.data(), 0, out, outSize));
}

TEST(CompressionDispatch, UnknownAlgorithmFails) {
  Bytes input = RepetitiveBytes(100);
  TZIXHeapBuffer out;
  int32_t outSize = 0;
  EXPECT_FALSE(ZIXInternalCompressBuffer(TZIXCompressionAlgorithm(7), 6, input.data(), 100, out, outSize));
  outSize = 100;
  EXPECT_FALSE(ZIXInternalDecompressBuffer(TZIXCompressionAlgorithm(7), input.data(), 100, out, outSize));
  EXPECT_EQ(outSize, 0);
}

TEST(CompressionDispatch, BackEndErrorsBecomeFalse) {
  Bytes input = RepetitiveBytes(1000);
  TZIXHeapBuffer out;
  int32_t outSize = 0;
  EXPECT_FALSE(ZIXInternalCompressBuffer(acaBZIP, 0, input.data(), 1000, out, outSize));  // block size 0
  EXPECT_FALSE(ZIXInternalCompressBuffer(acaZLIB, 10, input.data(), 1000, out, outSize));  // level 10
  // These checks follow the zlib call: its failure leaves size 0 and a null buffer.
  EXPECT_EQ(outSize, 0);
  EXPECT_FALSE(out);
  // Zero bytes: no zlib header, no bzip2 magic, not PPM variant "G".
  Bytes zeros(1000, 0);
  for (auto algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    outSize = 1000;
    // None of the three formats accepts an all-zero stream; each failure resets the size and
    // leaves no buffer.
    EXPECT_FALSE(ZIXInternalDecompressBuffer(algorithm, zeros.data(), 1000, out, outSize)) << int(algorithm);
    EXPECT_EQ(outSize, 0);
    EXPECT_FALSE(out);
  }
}

TEST(CompressionDispatch, TruncatedStreamsFail) {
  Bytes input = DocumentMegabyte();
  input.resize(200000);
  for (auto algorithm : {acaZLIB, acaBZIP, acaPPM}) {
    TZIXHeapBuffer compressed;
    int32_t compressedSize = 0;
    ASSERT_TRUE(ZIXInternalCompressBuffer(algorithm, 5, input.data(), int32_t(input.size()), compressed,
                                          compressedSize));
    TZIXHeapBuffer out;
    int32_t outSize = int32_t(input.size());
    // Half of the compressed bytes, with the full original size expected.
    bool done = ZIXInternalDecompressBuffer(algorithm, compressed.get(), compressedSize / 2, out, outSize);
    // A PPM stream cut in half may still decode to fewer bytes; it never
    // decodes to the whole input.
    EXPECT_TRUE(!done || outSize < int32_t(input.size())) << int(algorithm);
  }
}

TEST(CompressionDispatch, FailedZlibDecompressionTakesTheZlibText) {
  Bytes garbage = RandomBytes(64, 3);
  garbage[0] = 0x00;  // not a zlib header
  TZIXHeapBuffer out;
  int32_t outSize = 64;
  CompressionLastError.Set("earlier text");
  // A zlib failure copies zlib_last_error over CompressionLastError, replacing "earlier text".
  zlib_last_error.Set("InflateInit_ error: -4");
  EXPECT_FALSE(ZIXInternalDecompressBuffer(acaZLIB, garbage.data(), 64, out, outSize));
  EXPECT_EQ(ZIXCompressionGetLastError(), "InflateInit_ error: -4");
  zlib_last_error.Clear();
  EXPECT_FALSE(ZIXInternalDecompressBuffer(acaZLIB, garbage.data(), 64, out, outSize));
  // The copy happens even when the zlib text is empty, so the last error becomes empty rather than
  // keeping the older text.
  EXPECT_EQ(ZIXCompressionGetLastError(), "");
}

TEST(CompressionDispatch, FailedBzipOrPpmKeepsTheLastError) {
  Bytes garbage = RandomBytes(64, 4);
  garbage[1] = 0;  // not PPM variant "G"
  TZIXHeapBuffer out;
  CompressionLastError.Set("earlier text");
  for (auto algorithm : {acaBZIP, acaPPM}) {
    int32_t outSize = 64;
    // bzip2 and PPM failures do not write the last error, so the text set before the loop survives
    // both.
    EXPECT_FALSE(ZIXInternalDecompressBuffer(algorithm, garbage.data(), 64, out, outSize));
  }
  EXPECT_EQ(ZIXCompressionGetLastError(), "earlier text");
  CompressionLastError.Clear();
}

TEST(CompressionLastError, FailuresOnSeveralThreadsPassOnWholeTexts) {
  // Sessions fail to decompress at once while the zlib text changes: each
  // failure copies the zlib text under both guards, so every reader sees
  // one whole text.
  const std::string first(150, 'x');
  const std::string second(250, 'y');
  Bytes garbage = RandomBytes(64, 5);
  garbage[0] = 0x00;  // not a zlib header
  std::atomic<bool> done{false};
  std::thread setter([&] {
    // Alternates between texts of two lengths, so a torn copy would show as a mix or a wrong
    // length.
    for (int round = 0; !done; ++round) zlib_last_error.Set(round % 2 ? first : second);
  });
  auto failer = [&] {
    bool whole = true;
    for (int round = 0; round < 3000; ++round) {
      TZIXHeapBuffer out;
      int32_t outSize = 64;
      whole = whole && !ZIXInternalDecompressBuffer(acaZLIB, garbage.data(), 64, out, outSize);
      std::string seen = ZIXCompressionGetLastError();
      // An empty text is accepted as well as either whole text.
      whole = whole && (seen.empty() || seen == first || seen == second);
    }
    return whole;
  };
  std::vector<std::future<bool>> failers;
  for (int thread = 0; thread < 3; ++thread) failers.push_back(std::async(std::launch::async, failer));
  // All failers finish before the setter is stopped, so the zlib text keeps changing for their
  // whole run.
  for (std::future<bool>& result : failers) EXPECT_TRUE(result.get());
  done = true;
  setter.join();
  zlib_last_error.Clear();
  CompressionLastError.Clear();
}

TEST(CompressionLastError, ReadersSeeWholeTextsWhileOthersWrite) {
  // Long texts live on the heap: an unguarded string written by one thread
  // while another copies it would hand out freed memory.
  const std::string first(200, 'a');
  const std::string second(300, 'b');
  auto writer = [&](const std::string& text) {
    // Two writers alternate different lengths while the main thread reads the same number of
    // rounds.
    for (int round = 0; round < 20000; ++round) CompressionLastError.Set(text);
  };
  std::thread one(writer, std::cref(first));
  std::thread two(writer, std::cref(second));
  bool whole = true;
  for (int round = 0; round < 20000; ++round) {
    std::string seen = ZIXCompressionGetLastError();
    whole = whole && (seen.empty() || seen == first || seen == second);
  }
  one.join();
  two.join();
  EXPECT_TRUE(whole);
  CompressionLastError.Clear();
}
