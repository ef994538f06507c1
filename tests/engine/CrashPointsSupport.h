// Where a crash test stops a process, and how many writes it has.
//
// A test counts the write calls of its work in a child (WriteCallsOf),
// then runs the work again in a child per crash point that the faulty
// file system stops at that write: whole, torn (the first half of the
// write reached the file) or with the writes since the last sync lost as
// a seed draws, as after a power cut. In ./test.sh a few writes spread
// over the work; with ZIX_CRASH_SWEEP=n every write, whole, torn and with
// n seeds of lost writes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/os/ChildProcess.h"
#include "tests/support/FaultyFileSystem.h"

// The write calls work makes, counted in a child process so the count's
// own files leave the parent's untouched; -1 when the child fails.
inline int64_t WriteCallsOf(const std::function<void()>& work) {
  TChildProcess counter([&work](TChildProcess& parent) {
    TFaultyFileSystem faulty;
    TFileSystemScope scope(faulty);
    work();
    for (char c : std::to_string(faulty.WriteCalls())) parent.Send(c);
    parent.Send('.');
  });
  std::string count;
  for (char c = counter.Receive(); c != '.' && c != '\0'; c = counter.Receive()) count += c;
  if (counter.WaitForExit() != 0 || count.empty()) return -1;
  return std::stoll(count);
}

struct TCrashPoint {
  int64_t Write;
  bool Torn;
  bool LosesUnsynced;
  uint32_t Seed;
};

// Without ZIX_CRASH_SWEEP: spread writes over total, whole and torn by
// turns, or, withLosses, whole, torn and losing the unsynced writes by
// turns.
inline std::vector<TCrashPoint> CrashPointsOf(int64_t total, int32_t spread = 10, bool withLosses = false) {
  std::vector<TCrashPoint> points;
  const char* sweep = std::getenv("ZIX_CRASH_SWEEP");
  if (sweep == nullptr) {
    for (int32_t point = 1; point <= spread; ++point) {
      const int64_t write = std::max<int64_t>(1, total * point / spread);
      if (!withLosses) {
        points.push_back({write, write % 2 == 0, false, 0});
        continue;
      }
      points.push_back({write, point % 3 == 1, point % 3 == 2, uint32_t(write)});
    }
    return points;
  }
  const int32_t seeds = std::max(1, std::atoi(sweep));
  for (int64_t write = 1; write <= total; ++write) {
    points.push_back({write, false, false, 0});
    points.push_back({write, true, false, 0});
    for (int32_t seed = 1; seed <= seeds; ++seed) points.push_back({write, false, true, uint32_t(write * 31 + seed)});
  }
  return points;
}
