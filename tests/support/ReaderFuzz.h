// A seeded mutating fuzzer for the readers of outside input (the news feed,
// RTF, the phone-book file, INI files).
//
// Each input is drawn from a seed of its own: a file of the reader's corpus
// (checked in beside its test, the hostile inputs once found among them)
// changed by one to eight mutations: bits flipped, bytes replaced, inserted
// or deleted, the reader's own tokens and boundary numbers put in, spans
// copied, a short span repeated up to tens of thousands of times (deep
// nesting, long lists), another file spliced in, the end cut off. The
// run's first seed and its count come from ZIX_READER_FUZZ_SEED and
// ZIX_READER_FUZZ_INPUTS (a short fixed run otherwise, shorter under the
// sanitizers); the first seed is printed before the run, and a check that
// fails prints the seed of its input, which ZIX_READER_FUZZ_SEED=<seed>
// ZIX_READER_FUZZ_INPUTS=1 replays alone. A crash prints the seed of the
// input being read from a signal handler before the process ends.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace reader_fuzz {

// The first seed of a run when ZIX_READER_FUZZ_SEED is unset.
inline constexpr uint64_t DefaultFirstSeed = 1;
// A mutated input grows to this many bytes at most, so that a repeated span
// makes a hostile input without making every input slow.
inline constexpr size_t MaxInputBytes = 512 * 1024;
// A repeated span is this long at most, and repeated a power of two times
// up to this one (most often a few times, now and then tens of thousands,
// as a hostile input nests or lists).
inline constexpr size_t MaxRepeatedSpan = 24;
inline constexpr size_t MaxRepeatsPowerOfTwo = 16;
// A failing input this short is shown in the report.
inline constexpr size_t ShownInputBytes = 512;
// Numbers that sit on the edges of the widths readers keep numbers in.
inline constexpr std::array<std::string_view, 12> BoundaryNumbers = {
    "0", "-1", "127", "255", "32767", "65535", "65536", "2147483647", "-2147483648", "4294967296",
    "9999999999", "99999999999999999999"};

// The seed of the input being read, for the crash handler.
inline volatile uint64_t CurrentSeed = 0;

inline void WriteDecimal(uint64_t value) {
  char digits[24];
  size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, digits + sizeof digits - count, count);
}

// Says which input was being read, then lets the signal end the process as
// it would have (async-signal-safe calls only).
inline void CrashHandler(int signal) {
  static const char prefix[] = "\nreader fuzz: crashed on the input of ZIX_READER_FUZZ_SEED=";
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, prefix, sizeof prefix - 1);
  WriteDecimal(CurrentSeed);
  written = write(STDERR_FILENO, " ZIX_READER_FUZZ_INPUTS=1\n", 26);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Handlers on a stack of their own, so that a stack overflow still reports.
// Under the sanitizers, which report a fault themselves and then abort,
// only the abort is caught.
inline void InstallCrashHandler() {
  static std::vector<char> alternateStack(1 << 16);
  stack_t stack{};
  stack.ss_sp = alternateStack.data();
  stack.ss_size = alternateStack.size();
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = CrashHandler;
  action.sa_flags = SA_ONSTACK;
#if defined(__SANITIZE_ADDRESS__)
  for (int signal : {SIGABRT}) sigaction(signal, &action, nullptr);
#else
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL}) sigaction(signal, &action, nullptr);
#endif
}

inline uint64_t EnvironmentNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// Every file of a corpus folder, in name order.
inline std::vector<std::string> ReadCorpus(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> files;
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

class TMutator {
 public:
  TMutator(std::vector<std::string> corpus, std::vector<std::string> tokens)
      : FCorpus(std::move(corpus)), FTokens(std::move(tokens)) {}

  // The input of one seed.
  std::string Input(uint64_t seed) const {
    std::mt19937_64 random(seed);
    std::string input = FCorpus.empty() ? std::string() : FCorpus[random() % FCorpus.size()];
    for (uint64_t count = 1 + random() % 8; count > 0; --count) Mutate(input, random);
    if (input.size() > MaxInputBytes) input.resize(MaxInputBytes);
    return input;
  }

 private:
  void Mutate(std::string& input, std::mt19937_64& random) const {
    const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
    const size_t rest = input.size() - at;
    switch (random() % 10) {
      case 0:
        if (rest > 0) input[at] = char(input[at] ^ (1 << random() % 8));
        break;
      case 1:
        if (rest > 0) input[at] = char(random());
        break;
      case 2: input.insert(at, RandomBytes(1 + random() % 8, random)); break;
      case 3: input.erase(at, 1 + random() % 16); break;
      case 4:
        if (!FTokens.empty()) input.insert(at, FTokens[random() % FTokens.size()]);
        break;
      case 5: input.insert(at, BoundaryNumbers[random() % BoundaryNumbers.size()]); break;
      case 6: input.insert(at, Span(input, random, 256)); break;
      case 7: {
        const std::string span = Span(input, random, MaxRepeatedSpan);
        const size_t repeats =
            std::min<size_t>(size_t(1) << random() % (MaxRepeatsPowerOfTwo + 1), MaxInputBytes / span.size());
        std::string run;
        for (size_t i = 0; i < repeats; ++i) run += span;
        input.insert(at, run);
        break;
      }
      case 8:
        if (!FCorpus.empty()) {
          const std::string& other = FCorpus[random() % FCorpus.size()];
          input = input.substr(0, at) + other.substr(other.empty() ? 0 : random() % other.size());
        }
        break;
      default: input.resize(at); break;
    }
  }

  static std::string RandomBytes(size_t count, std::mt19937_64& random) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i) bytes += char(random());
    return bytes;
  }

  static std::string Span(const std::string& input, std::mt19937_64& random, size_t longest) {
    if (input.empty()) return "<";
    const size_t from = random() % input.size();
    return input.substr(from, 1 + random() % std::min(longest, input.size() - from));
  }

  std::vector<std::string> FCorpus;
  std::vector<std::string> FTokens;
};

// A short input as C escapes, to be read in the report.
inline std::string Shown(const std::string& input) {
  if (input.size() > ShownInputBytes) return {};
  std::string shown = ": \"";
  for (char c : input) {
    if (c >= ' ' && c < 0x7F && c != '"' && c != '\\') {
      shown += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(uint8_t(c)));
      shown += escape;
    }
  }
  return shown + "\"";
}

// Reads shortInputs inputs (shortSanitizedInputs under the sanitizers), or
// ZIX_READER_FUZZ_INPUTS, through the check, which returns false when the
// reader broke one of its promises; the inputs read.
inline uint64_t Run(const char* reader, const TMutator& mutator, [[maybe_unused]] uint64_t shortInputs,
                    [[maybe_unused]] uint64_t shortSanitizedInputs, const std::function<bool(const std::string&)>& check) {
#if defined(__SANITIZE_ADDRESS__)
  const uint64_t fallback = shortSanitizedInputs;
#else
  const uint64_t fallback = shortInputs;
#endif
  const uint64_t first = EnvironmentNumber("ZIX_READER_FUZZ_SEED", DefaultFirstSeed);
  const uint64_t inputs = EnvironmentNumber("ZIX_READER_FUZZ_INPUTS", fallback);
  std::printf("reader fuzz %s: ZIX_READER_FUZZ_SEED=%llu ZIX_READER_FUZZ_INPUTS=%llu\n", reader,
              static_cast<unsigned long long>(first), static_cast<unsigned long long>(inputs));
  std::fflush(stdout);
  InstallCrashHandler();
  uint64_t failures = 0;
  for (uint64_t seed = first; seed < first + inputs; ++seed) {
    CurrentSeed = seed;
    const std::string input = mutator.Input(seed);
    std::string broken = "the check";
    bool kept = false;
    try {
      kept = check(input);
    } catch (const std::exception& error) {
      broken = std::string("an exception the reader never raises: ") + error.what();
    }
    if (!kept && ++failures <= 5)
      ADD_FAILURE() << reader << ": the input of ZIX_READER_FUZZ_SEED=" << seed << " ZIX_READER_FUZZ_INPUTS=1 ("
                    << input.size() << " bytes) broke " << broken << Shown(input);
  }
  EXPECT_EQ(failures, 0u) << reader;
  return inputs;
}

}  // namespace reader_fuzz
