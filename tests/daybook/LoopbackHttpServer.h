// A small HTTP server on the loopback interface, inside a test.
//
// It listens on a free port of 127.0.0.1 and serves from the thread that
// made it, so it answers while that thread handles events: the network
// service waits for its worker in an event loop on the calling thread, so
// a server made by the test answers the program's requests. Every
// connection is counted and every request recorded (method, path, body);
// the reply is the test's Respond, which may also hold the request
// unanswered for as long as the server lives.
//
// TRecordingNet wraps the real network service and records each call, so
// that a test also sees the attempts that reach no server.
#pragma once

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Text.h"
#include "platform/ui/Net.h"

namespace loopback_http {

struct TRequest {
  std::string Method;
  std::string Path;
  std::string Body;
};

struct TReply {
  int32_t Status = 200;
  std::string Body;
  // Never answered: the connection stays open and silent.
  bool Silent = false;
};

class TLoopbackHttpServer {
 public:
  TLoopbackHttpServer() {
    FServer.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&FServer, &QTcpServer::newConnection, [this] { Accept(); });
  }
  TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
  TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

  uint16_t Port() const { return FServer.serverPort(); }
  // "http://127.0.0.1:port", the server's origin.
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(Port()); }
  // Stops listening: later connections are refused.
  void Close() { FServer.close(); }
  // Lets the server take what has reached it by now.
  static void Settle() { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }

  // The reply to a request; 404 with an empty body when unset.
  std::function<TReply(const TRequest&)> Respond;
  std::vector<TRequest> Requests;
  int32_t Connections = 0;

 private:
  void Accept() {
    while (QTcpSocket* socket = FServer.nextPendingConnection()) {
      ++Connections;
      socket->setParent(&FServer);
      auto received = std::make_shared<std::string>();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
        const QByteArray chunk = socket->readAll();
        received->append(chunk.constData(), size_t(chunk.size()));
        if (TRequest request; Complete(*received, request)) {
          received->clear();
          Answer(*socket, request);
        }
      });
    }
  }

  // True, with request filled, once text holds a whole request.
  static bool Complete(const std::string& text, TRequest& request) {
    const size_t headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    const std::string head = text.substr(0, headEnd);
    size_t length = 0;
    const std::string lowered = AnsiLower(head);
    if (const size_t at = lowered.find("\r\ncontent-length:"); at != std::string::npos)
      length = size_t(std::stoul(head.substr(at + 17)));
    if (text.size() < headEnd + 4 + length) return false;
    const size_t methodEnd = head.find(' ');
    const size_t pathEnd = head.find(' ', methodEnd + 1);
    request.Method = head.substr(0, methodEnd);
    request.Path = head.substr(methodEnd + 1, pathEnd - methodEnd - 1);
    request.Body = text.substr(headEnd + 4, length);
    return true;
  }

  void Answer(QTcpSocket& socket, const TRequest& request) {
    Requests.push_back(request);
    TReply reply;
    reply.Status = 404;
    if (Respond) reply = Respond(request);
    if (reply.Silent) return;
    const std::string text = "HTTP/1.1 " + std::to_string(reply.Status) + " Reply\r\nContent-Type: text/plain\r\n" +
                             "Content-Length: " + std::to_string(reply.Body.size()) +
                             "\r\nConnection: close\r\n\r\n" + reply.Body;
    socket.write(text.data(), qint64(text.size()));
    socket.disconnectFromHost();
  }

  QTcpServer FServer;
};

// The real network service with every call recorded, in order: "PROBE
// host:port", "GET url", "POST url".
class TRecordingNet final : public TNet {
 public:
  explicit TRecordingNet(TNetLimits limits) : FNet(limits) {}

  THttpReply Get(std::u16string_view url) override {
    Calls.push_back("GET " + WideToUtf8(url));
    return FNet.Get(url);
  }
  THttpReply PostForm(std::u16string_view url, const TFormFields& fields) override {
    Calls.push_back("POST " + WideToUtf8(url));
    return FNet.PostForm(url, fields);
  }
  bool Probe(std::u16string_view host, uint16_t port) override {
    Calls.push_back("PROBE " + WideToUtf8(host) + ":" + std::to_string(port));
    return FNet.Probe(host, port);
  }
  std::unique_ptr<TDownloadedFile> Download(std::u16string_view url) override {
    Calls.push_back("GET " + WideToUtf8(url));
    return FNet.Download(url);
  }

  std::vector<std::string> Calls;

 private:
  TQtNet FNet;
};

}  // namespace loopback_http
