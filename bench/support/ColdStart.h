// What the program benchmarks share: a program's cold start, timed from the
// spawn of a child process to its main window's first paint, and the median
// of a series of times.
//
// The benchmark starts itself again as a child (offscreen) with
// FirstPaintChildFlag and the program folder as its arguments; the child
// does what the program's start does, installs a TFirstPaint on its main
// window and runs the message loop. Once the window's first paint has run,
// the child writes PaintedLine to its standard output and ends at once, so
// that nothing after the paint (closing the database, freeing the windows)
// counts.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEvent>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench_support {

// The child's first argument; its second is the program folder.
inline constexpr char FirstPaintChildFlag[] = "--first-paint-child";
// What the child writes after the first paint.
inline constexpr char PaintedLine[] = "painted\n";

using TStopwatch = std::chrono::steady_clock;

inline double MillisecondsSince(TStopwatch::time_point start) {
  return std::chrono::duration<double, std::milli>(TStopwatch::now() - start).count();
}

// The middle value (the upper one of an even count).
inline double Median(std::vector<double> values) {
  if (values.empty()) throw std::runtime_error("a median of no times");
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The value below which the given share (0 to 1) of the values lie.
inline double Percentile(std::vector<double> values, double share) {
  if (values.empty()) throw std::runtime_error("a percentile of no times");
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

// Writes PaintedLine on the watched window's first paint and ends the
// process.
class TFirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      // Queued, so that the line is written after this paint has run.
      QMetaObject::invokeMethod(
          this,
          [] {
            (void)!write(STDOUT_FILENO, PaintedLine, std::strlen(PaintedLine));
            _exit(0);
          },
          Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }
};

// Milliseconds from spawning this program again as a first-paint child on
// folder to the child's line; the child runs offscreen. self is the child's
// argv[0]; the program itself is found through /proc, wherever it was
// started from.
inline double ColdStartMilliseconds(const char* self, const std::string& folder) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::string childSelf = self;
  std::string childFlag = FirstPaintChildFlag;
  std::string childFolder = folder;
  char* childArgs[] = {childSelf.data(), childFlag.data(), childFolder.data(), nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const TStopwatch::time_point start = TStopwatch::now();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, childArgs, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    throw std::runtime_error("spawn");
  }
  char line[32] = {};
  const ssize_t got = read(pipeEnds[0], line, sizeof line - 1);
  const double elapsed = MillisecondsSince(start);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (got <= 0 || std::string(line) != PaintedLine) throw std::runtime_error("the child painted nothing");
  return elapsed;
}

}  // namespace bench_support
