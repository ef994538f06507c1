// Runs an action in a child process under a time bound.
//
// Adversarial statements (deep nesting, long chains, huge sizes) must end
// with a result or a clean error however the engine mishandles them. The
// action runs in a forked child that hands back a text describing what came
// of it; a child that overruns its bound is killed and one that crashes is
// reported, without taking the test program down. The bounds catch hangs
// and runaway work; they do not measure speed, so they are many times what
// a quiet run takes, also under the sanitizers.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "engine/values/ZIXExcept.h"

struct TBoundedOutcome {
  enum TEnd : uint8_t { Finished, Crashed, TimedOut };
  TEnd End = Crashed;
  // What the action returned, or "error <code>: <message>" for an engine
  // error it raised; empty unless it finished.
  std::string Text;
  // The signal that ended a crashed child, or its exit status.
  int32_t Status = 0;
};

inline std::string Describe(const TBoundedOutcome& outcome) {
  switch (outcome.End) {
    case TBoundedOutcome::Finished: return outcome.Text;
    case TBoundedOutcome::TimedOut: return "timed out";
    case TBoundedOutcome::Crashed: break;
  }
  return "crashed (" + std::to_string(outcome.Status) + ")";
}

// The text a finished action hands back for an engine error.
inline std::string EngineErrorText(int32_t code, const std::string& message) {
  return "error " + std::to_string(code) + ": " + message;
}

inline TBoundedOutcome RunBounded(int32_t seconds, const std::function<std::string()>& action) {
  TBoundedOutcome outcome;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return outcome;
  pid_t child = fork();
  if (child < 0) return outcome;
  if (child == 0) {
    close(pipeEnds[0]);
    std::string text;
    try {
      text = action();
    } catch (const EZIXException& error) {
      text = EngineErrorText(error.NativeError, error.Message());
    } catch (const std::exception& error) {
      text = std::string("exception: ") + error.what();
    }
    for (size_t written = 0; written < text.size();) {
      ssize_t count = write(pipeEnds[1], text.data() + written, text.size() - written);
      if (count <= 0) _exit(2);
      written += size_t(count);
    }
    // No exit handlers: they belong to the test program.
    _exit(0);
  }
  close(pipeEnds[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string text;
  bool ended = false;
  while (!ended) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{pipeEnds[0], POLLIN, 0};
    int ready = poll(&readable, 1, int(left.count()));
    if (ready < 0) continue;
    if (ready == 0) break;
    char buffer[4096];
    ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
    if (count > 0)
      text.append(buffer, size_t(count));
    else
      ended = true;
  }
  close(pipeEnds[0]);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    outcome.End = TBoundedOutcome::TimedOut;
    return outcome;
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.End = TBoundedOutcome::Finished;
    outcome.Text = text;
  } else {
    outcome.Status = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
  }
  return outcome;
}
