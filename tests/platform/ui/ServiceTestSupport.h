// Helpers of the tests of the platform services: one application object for
// the whole test program, and a one-shot HTTP server on 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "tests/platform/ui/UiTestApplication.h"

// The test program's application (offscreen under ctest).
inline QApplication& ServiceTestApplication() { return UiTestApplication(); }

// Accepts one connection on 127.0.0.1, reads one request (headers and a
// Content-Length body) and answers it with Response; with Silent it answers
// nothing and holds the connection until freed. Every wait is bounded, so a
// test whose client never comes still ends.
class TLoopbackServer {
 public:
  explicit TLoopbackServer(std::string response, bool silent = false)
      : FResponse(std::move(response)), FSilent(silent) {
    FListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(FListener, 4);
    socklen_t length = sizeof address;
    getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length);
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TLoopbackServer() {
    FStop = true;
    FThread.join();
    close(FListener);
  }

  uint16_t Port() const { return FPort; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(FPort) + path; }
  // The request as received (valid once the client has its answer).
  std::string Request() const { return FRequest; }

 private:
  // Waits up to 10 s, in short steps so that freeing the server is quick.
  bool WaitReadable(int descriptor) {
    for (int step = 0; step < 200 && !FStop; ++step) {
      pollfd poller{descriptor, POLLIN, 0};
      if (poll(&poller, 1, 50) > 0) return true;
    }
    return false;
  }

  void Serve() {
    if (!WaitReadable(FListener)) return;
    int connection = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string request;
    char buffer[4096];
    while (!RequestComplete(request) && WaitReadable(connection)) {
      ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
    }
    FRequest = request;
    if (FSilent) {
      // Hold the connection until the client gives up or the test ends.
      while (!FStop && WaitReadable(connection))
        if (read(connection, buffer, sizeof buffer) <= 0) break;
    } else {
      size_t sent = 0;
      while (sent < FResponse.size()) {
        ssize_t wrote = write(connection, FResponse.data() + sent, FResponse.size() - sent);
        if (wrote <= 0) break;
        sent += static_cast<size_t>(wrote);
      }
    }
    close(connection);
  }

  static bool RequestComplete(const std::string& request) {
    size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::string headers = request.substr(0, end);
    for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t field = headers.find("content-length:");
    if (field == std::string::npos) return true;
    size_t length = std::stoul(headers.substr(field + 15));
    return request.size() >= end + 4 + length;
  }

  std::string FResponse;
  bool FSilent;
  int FListener = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::string FRequest;
  std::thread FThread;
};

// A complete HTTP/1.1 answer with the body.
inline std::string HttpResponse(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}
