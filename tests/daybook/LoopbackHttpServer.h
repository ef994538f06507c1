// A small HTTP server on 127.0.0.1 for the tests of what the programs fetch.
//
// It serves on a thread of its own until freed: every connection gets one
// request read (headers and a Content-Length body) and the same answer,
// or, when silent, no answer while the server lives. It counts the
// connections and keeps the requests, so that a test sees both what was
// asked and that nothing was. Every wait is bounded and short, so freeing
// the server is quick even when no client comes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback_http {

// Each wait of the server's thread, so that a stop is seen this soon.
constexpr int WaitStepMilliseconds = 20;
// A request that has not come whole after this many steps (2 s) is answered
// as it stands.
constexpr int RequestWaitSteps = 100;

// A new TCP socket bound to 127.0.0.1 on a port the system chooses.
inline int BindLoopback(uint16_t& port) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

inline bool Readable(int descriptor) {
  pollfd poller{descriptor, POLLIN, 0};
  return poll(&poller, 1, WaitStepMilliseconds) > 0;
}

// True once the request's headers and its Content-Length body are in.
inline bool RequestComplete(const std::string& request) {
  const size_t end = request.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::string headers = request.substr(0, end);
  for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t field = headers.find("content-length:");
  if (field == std::string::npos) return true;
  return request.size() >= end + 4 + std::stoul(headers.substr(field + 15));
}

}  // namespace loopback_http

class TLoopbackHttpServer {
 public:
  explicit TLoopbackHttpServer(std::string answer, bool silent = false)
      : FAnswer(std::move(answer)), FSilent(silent) {
    FListener = loopback_http::BindLoopback(FPort);
    listen(FListener, 8);
    FThread = std::thread([this] { Serve(); });
  }
  ~TLoopbackHttpServer() {
    FStop = true;
    FThread.join();
    close(FListener);
  }
  TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
  TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

  uint16_t Port() const { return FPort; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }
  int32_t Connections() const { return FConnections; }
  // The requests as received, in order (each complete once its client has
  // the answer).
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FRequests;
  }

 private:
  void Serve() {
    while (!FStop) {
      if (!loopback_http::Readable(FListener)) continue;
      const int connection = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      ++FConnections;
      Answer(connection);
      close(connection);
    }
  }

  void Answer(int connection) {
    std::string request;
    char buffer[4096];
    for (int step = 0; step < loopback_http::RequestWaitSteps && !FStop && !loopback_http::RequestComplete(request);
         ++step) {
      if (!loopback_http::Readable(connection)) continue;
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
    }
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FRequests.push_back(request);
    }
    if (FSilent) {
      // Holds the connection until the client gives up or the test ends.
      while (!FStop)
        if (loopback_http::Readable(connection) && read(connection, buffer, sizeof buffer) <= 0) break;
      return;
    }
    size_t sent = 0;
    while (sent < FAnswer.size()) {
      const ssize_t wrote = write(connection, FAnswer.data() + sent, FAnswer.size() - sent);
      if (wrote <= 0) break;
      sent += static_cast<size_t>(wrote);
    }
  }

  std::string FAnswer;
  bool FSilent;
  int FListener = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int32_t> FConnections{0};
  mutable std::mutex FMutex;
  std::vector<std::string> FRequests;
  std::thread FThread;
};

// A loopback port that nothing listens on: one just bound and let go.
inline uint16_t ClosedLoopbackPort() {
  uint16_t port = 0;
  close(loopback_http::BindLoopback(port));
  return port;
}

// A complete HTTP/1.1 answer with the status, the body and its type.
inline std::string HttpAnswer(const std::string& status, const std::string& contentType, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}
