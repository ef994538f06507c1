/*
 * Checks the replaceable environment. TEnvironmentScope swaps another TEnvironment in behind
 * Environment() and puts the previous one back when the scope ends. The default environment must
 * give varied random numbers, distinct ones in forked children, a clock that does not go back and
 * sleeps that really wait.
 */
#include "platform/os/Environment.h"

#include <gtest/gtest.h>

#include <set>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Counts random numbers up from 0, returns a fixed clock and memory size, and adds up requested
// sleep time instead of sleeping, so every result is known in advance.
class TCountingEnvironment : public TEnvironment {
 public:
  uint64_t Random64() override { return FNext++; }
  int64_t MonotonicMilliseconds() override { return 1000; }
  void Sleep(int32_t milliseconds) override { FSlept += milliseconds; }
  uint64_t AvailablePhysicalMemory() override { return 4096; }

  uint64_t FNext = 0;
  int64_t FSlept = 0;
};

TEST(EnvironmentTest, ScopeReplacesAndRestoresTheEnvironment) {
  TEnvironment* before = &Environment();
  EXPECT_EQ(before, &DefaultEnvironment());
  {
    TCountingEnvironment pinned;
    TEnvironmentScope scope(pinned);
    EXPECT_EQ(Environment().Random64(), 0u);
    EXPECT_EQ(Environment().Random64(), 1u);
    Environment().Sleep(25);
    EXPECT_EQ(pinned.FSlept, 25);
    EXPECT_EQ(Environment().AvailablePhysicalMemory(), 4096u);
    // After two draws the counter stands at 2, and RandomBelow(10) is expected to give that value.
    EXPECT_EQ(RandomBelow(10), 2u);
  }
  EXPECT_EQ(&Environment(), before);
}

TEST(EnvironmentTest, DefaultRandomNumbersVaryAndStayBelowTheBound) {
  std::set<uint64_t> seen;
  for (int i = 0; i < 100; ++i) {
    const uint64_t value = RandomBelow(7);
    EXPECT_LT(value, 7u);
    seen.insert(value);
  }
  EXPECT_GT(seen.size(), 3u);
}

// The first number a forked child draws, read back through a pipe.
uint64_t FirstNumberOfAChild() {
  int ends[2];
  if (::pipe(ends) != 0) return 0;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const uint64_t value = DefaultEnvironment().Random64();
    // _exit ends the child without running exit handlers. A failed pipe or read makes the function
    // return 0, which the test rejects.
    const bool written = ::write(ends[1], &value, sizeof(value)) == ssize_t(sizeof(value));
    ::_exit(written ? 0 : 1);
  }
  uint64_t value = 0;
  const bool read = ::read(ends[0], &value, sizeof(value)) == ssize_t(sizeof(value));
  ::close(ends[0]);
  ::close(ends[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return read ? value : 0;
}

TEST(EnvironmentTest, ForkedChildrenDrawNumbersOfTheirOwn) {
  // Drawing once first creates the generator, so the children inherit its state yet must still
  // draw numbers different from each other and from the parent.
  DefaultEnvironment().Random64();  // the generator exists before the forks
  const uint64_t first = FirstNumberOfAChild();
  const uint64_t second = FirstNumberOfAChild();
  const uint64_t parent = DefaultEnvironment().Random64();
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  EXPECT_NE(first, parent);
  EXPECT_NE(second, parent);
}

TEST(EnvironmentTest, DefaultClockNeverGoesBackAndSleepWaits) {
  const int64_t start = DefaultEnvironment().MonotonicMilliseconds();
  DefaultEnvironment().Sleep(5);
  EXPECT_GE(DefaultEnvironment().MonotonicMilliseconds() - start, 5);
  EXPECT_GT(DefaultEnvironment().AvailablePhysicalMemory(), 0u);
}

}  // namespace
