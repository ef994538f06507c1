#include "engine/storage/file/ZIXHeldWrites.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// A file's bytes and which of them were written, kept the plain way.
struct TModel {
  std::string Bytes;
  std::vector<bool> Written;

  void Write(const std::string& bytes, int64_t position) {
    const size_t end = size_t(position) + bytes.size();
    if (Bytes.size() < end) {
      Bytes.resize(end, '\0');
      Written.resize(end, false);
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
      Bytes[size_t(position) + i] = bytes[i];
      Written[size_t(position) + i] = true;
    }
  }
  void CutAt(int64_t size) {
    if (Bytes.size() <= size_t(size)) return;
    Bytes.resize(size_t(size));
    Written.resize(size_t(size));
  }
  int64_t End() const {
    for (size_t at = Written.size(); at > 0; --at)
      if (Written[at - 1]) return int64_t(at);
    return 0;
  }
};

// Writes, overlapping, touching, apart and cuts drawn from a seed: every
// read laid over, the end and the ranges handed out match the plain model,
// and the ranges neither overlap nor touch and come from the end backwards.
TEST(HeldWrites, LaidOverReadsAndTheWrittenRangesMatchAPlainModel) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    TZIXHeldWrites held;
    TModel model;
    for (int32_t step = 0; step < 60; ++step) {
      if (random() % 10 == 0) {
        const int64_t size = int64_t(random() % 3000);
        held.CutAt(size);
        model.CutAt(size);
      } else {
        const int64_t position = int64_t(random() % 2500);
        std::string bytes(random() % 300 + 1, '\0');
        for (char& byte : bytes) byte = char('a' + random() % 26);
        held.Write(bytes.data(), position, int64_t(bytes.size()));
        model.Write(bytes, position);
      }
      ASSERT_EQ(held.End(), model.End()) << "step " << step;
      ASSERT_EQ(held.Empty(), model.End() == 0);
      // A read over the whole span, its stored bytes all '.'.
      std::string read(size_t(model.End()) + 10, '.');
      held.LayOver(read.data(), 0, int64_t(read.size()));
      for (size_t at = 0; at < read.size(); ++at) {
        const bool written = at < model.Written.size() && model.Written[at];
        ASSERT_EQ(read[at], written ? model.Bytes[at] : '.') << "step " << step << " byte " << at;
      }
      // A span is covered exactly when the model wrote every byte of it.
      for (int32_t probe = 0; probe < 20; ++probe) {
        const int64_t position = int64_t(random() % 2600);
        const int64_t count = int64_t(random() % 200 + 1);
        bool every = true;
        for (int64_t at = position; at < position + count; ++at)
          every = every && size_t(at) < model.Written.size() && model.Written[size_t(at)];
        ASSERT_EQ(held.Covers(position, count), every) << "step " << step << " at " << position << "+" << count;
      }
    }
    int64_t below = INT64_MAX;
    std::vector<bool> handedOut(size_t(model.End()), false);
    held.ForEachFromTheEnd([&](const std::string& bytes, int64_t position) {
      EXPECT_LT(position + int64_t(bytes.size()), below) << "ranges overlap, touch or come out of order";
      below = position;
      for (size_t i = 0; i < bytes.size(); ++i) {
        EXPECT_EQ(bytes[i], model.Bytes[size_t(position) + i]);
        handedOut[size_t(position) + i] = true;
      }
    });
    for (size_t at = 0; at < handedOut.size(); ++at) {
      if (model.Written[at]) {
        EXPECT_TRUE(handedOut[at]) << at;
      }
    }
  }
}

}  // namespace
