// A forked child process for tests of what several processes share.
//
// The child runs a function and then ends with _exit, never returning into
// the test framework. Before the function runs it closes every descriptor
// it inherited but its end of the two pipes, so that whatever it opens it
// opens itself: a child that used the parent's open files would share
// their locks and prove nothing. Test and child talk in single bytes or in
// texts over the pipes; the child's exit status is 0 when its function returned and 1
// when it raised.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

class TChildProcess {
 public:
  // Descriptors the child keeps its pipe ends on; every other one above
  // the standard three is closed.
  static constexpr int ChildReadDescriptor = 1000;
  static constexpr int ChildWriteDescriptor = 1001;

  explicit TChildProcess(const std::function<void(TChildProcess&)>& body) {
    // A message to a child that is already gone must fail the test that
    // sent it, not end the whole test program.
    ::signal(SIGPIPE, SIG_IGN);
    int toChild[2];
    int toParent[2];
    if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) throw std::runtime_error("pipe");
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork");
    if (FPid == 0) {
      ::dup2(toChild[0], ChildReadDescriptor);
      ::dup2(toParent[1], ChildWriteDescriptor);
      ::close_range(3, ChildReadDescriptor - 1, 0);
      ::close_range(ChildWriteDescriptor + 1, ~0U, 0);
      FRead = ChildReadDescriptor;
      FWrite = ChildWriteDescriptor;
      int status = 0;
      try {
        body(*this);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    ::close(toChild[0]);
    ::close(toParent[1]);
    FWrite = toChild[1];
    FRead = toParent[0];
  }

  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  ~TChildProcess() {
    ::close(FRead);
    ::close(FWrite);
    if (FPid > 0) Kill();
  }

  // From either side: one byte to the other.
  void Send(char message) {
    if (::write(FWrite, &message, 1) != 1) throw std::runtime_error("send");
  }
  void Send(bool answer) { Send(answer ? 'T' : 'F'); }
  // Waits for the other side's next byte; '\0' once it is gone.
  char Receive() {
    char message = 0;
    ssize_t got;
    do got = ::read(FRead, &message, 1);
    while (got < 0 && errno == EINTR);
    return got == 1 ? message : '\0';
  }
  // The test's side: how many of `message` the child sent in a row before
  // it sent something else or was gone.
  int64_t CountReceived(char message) {
    int64_t count = 0;
    while (Receive() == message) ++count;
    return count;
  }
  // A number, as decimal digits and a dot.
  void SendNumber(int64_t value) {
    for (char digit : std::to_string(value)) Send(digit);
    Send('.');
  }
  // The other side's number; INT64_MIN once it is gone without one.
  int64_t ReceiveNumber() {
    std::string text;
    for (char c = Receive(); c != '.' && c != '\0'; c = Receive()) text += c;
    return text.empty() ? INT64_MIN : std::stoll(text);
  }
  // From either side: a text of any length; the other side's next text,
  // nullopt once that side is gone.
  void SendText(const std::string& text) {
    const uint32_t length = uint32_t(text.size());
    WriteAll(&length, sizeof length);
    WriteAll(text.data(), text.size());
  }
  std::optional<std::string> ReceiveText() {
    uint32_t length = 0;
    if (!ReadAll(&length, sizeof length)) return std::nullopt;
    std::string text(length, '\0');
    if (!ReadAll(text.data(), length)) return std::nullopt;
    return text;
  }
  bool ReceiveAnswer() {
    char message = Receive();
    if (message != 'T' && message != 'F') throw std::runtime_error("no answer from the child");
    return message == 'T';
  }

  // The test's side: ends the child at once, the way a crash would.
  void Kill() {
    ::kill(FPid, SIGKILL);
    Reap();
  }
  // The test's side: the exit status once the child ended on its own.
  int WaitForExit() {
    int status = Reap();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int Reap() {
    int status = 0;
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
    return status;
  }

  void WriteAll(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      ssize_t written = ::write(FWrite, bytes, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) throw std::runtime_error("send");
      bytes += written;
      size -= size_t(written);
    }
  }
  bool ReadAll(void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
      ssize_t got = ::read(FRead, bytes, size);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      bytes += got;
      size -= size_t(got);
    }
    return true;
  }

  pid_t FPid = -1;
  int FRead = -1;
  int FWrite = -1;
};

// Makes the calling process a user without privileges when it runs as the
// superuser, who may write any file; a test child uses it to meet a file it
// may only read.
inline void BecomeUnprivileged() {
  constexpr uid_t Nobody = 65534;
  if (::geteuid() != 0) return;
  if (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0) throw std::runtime_error("setuid");
}
