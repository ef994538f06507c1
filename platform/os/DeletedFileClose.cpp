#include "platform/os/DeletedFileClose.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Lock rule: FMutex guards FPending, FClosing, FStopping and the start of
// FWorker. FOwner is read without it, so that a forked child, whose copy
// of the mutex may be held by a worker it does not have, never takes it.
class TBackgroundCloser {
 public:
  void Close(int handle) {
    const pid_t owner = FOwner.load(std::memory_order_acquire);
    if (owner != 0 && owner != ::getpid()) {
      CloseNow(handle);
      return;
    }
    std::unique_lock<std::mutex> lock(FMutex);
    // Once the exit has stopped the worker, what objects destroyed after
    // it close waits no longer for a thread.
    if (FStopping || (!FWorker.joinable() && !StartWorker())) {
      lock.unlock();
      CloseNow(handle);
      return;
    }
    try {
      FPending.push_back(handle);
    } catch (const std::bad_alloc&) {
      lock.unlock();
      CloseNow(handle);
      return;
    }
    FChanged.notify_all();
  }

  void WaitUntilIdle() {
    if (FOwner.load(std::memory_order_acquire) != ::getpid()) return;
    std::unique_lock<std::mutex> lock(FMutex);
    FChanged.wait(lock, [&] { return FPending.empty() && FClosing == 0; });
  }

  // At the process's exit: the worker closes what it holds and ends.
  void Stop() {
    if (FOwner.load(std::memory_order_acquire) != ::getpid()) return;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStopping = true;
      FChanged.notify_all();
    }
    FWorker.join();
  }

 private:
  static void CloseNow(int handle) { (void)::close(handle); }

  bool StartWorker() {
    try {
      FWorker = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    }
    FOwner.store(::getpid(), std::memory_order_release);
    std::atexit([] { Closer().Stop(); });
    return true;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
      FChanged.wait(lock, [&] { return FStopping || !FPending.empty(); });
      if (FPending.empty()) return;
      const int handle = FPending.front();
      FPending.pop_front();
      ++FClosing;
      lock.unlock();
      CloseNow(handle);
      lock.lock();
      --FClosing;
      FChanged.notify_all();
    }
  }

 public:
  // Never destroyed: the exit handler joins the worker, and a forked
  // child's exit must not meet a thread object for a thread it lacks.
  static TBackgroundCloser& Closer() {
    static TBackgroundCloser* const closer = new TBackgroundCloser;
    return *closer;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<int> FPending;
  int32_t FClosing = 0;
  bool FStopping = false;
  std::thread FWorker;
  // The process the worker runs in; 0 before it starts.
  std::atomic<pid_t> FOwner{0};
};

}  // namespace

void CloseDeletedFileInBackground(int handle) { TBackgroundCloser::Closer().Close(handle); }

void WaitForBackgroundCloses() { TBackgroundCloser::Closer().WaitUntilIdle(); }
