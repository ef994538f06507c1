/*
 * Carries out blocking HTTP GET and form POST requests, TCP probes and downloads. TQtNet's Get and
 * PostForm go through Request, which parses and checks the address and then hands Exchange to
 * RunOffThisThread. Exchange drives one reply with a local event loop, a deadline timer and a
 * running size check, and turns the outcome into a THttpReply. Download reuses Get and writes the
 * body with SaveDownload, whose TDownloadedFile deletes the file when destroyed. TFakeNet answers
 * from its Replies table, logs every call in Requests, and uses the same FormEncode and
 * SaveDownload as the real service.
 */
#include "platform/ui/Net.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "platform/os/Exceptions.h"
#include "platform/os/File.h"
#include "platform/os/Text.h"

namespace {

// Letters, digits and - . _ * go out as they are; every other byte is escaped by the caller.
bool IsUnreservedFormByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '*';
}

// Text is encoded as UTF-8 first, so "a b&ü" becomes "a+b%26%C3%BC": the space turns to '+', and
// '&' and each byte of 'ü' become %XX.
void AppendFormEncoded(std::string& out, std::u16string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : WideToUtf8(text)) {
    if (IsUnreservedFormByte(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High nibble first, then low, in upper-case hex: byte 0xC3 gives "%C3".
      out += hex[c >> 4];
      out += hex[c & 0x0F];
    }
  }
}

// Only web addresses are fetched: a file: or other address from a feed or
// a database must not read local files or reach other handlers.
bool IsWebUrl(const QUrl& url) {
  // A scheme alone is not enough: an address with no host fails, and so does ftp: or file: with
  // any host.
  return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

// The address as the network reads it: blanks around it dropped, strictly
// parsed.
QUrl ParseAddress(std::u16string_view url) {
  // In strict mode an address with characters that are not allowed is left invalid rather than
  // repaired, so IsWebUrl rejects it.
  return QUrl(QString::fromStdU16String(std::u16string(url)).trimmed(), QUrl::StrictMode);
}

// Runs work on a new thread and waits for it. The calling thread, when it
// runs the application's event loop, goes on painting and running timers
// meanwhile; user input is held back until the work is done.
void RunOffThisThread(std::function<void()> work) {
  // The thread runs the work once; the unique_ptr deletes it after the wait below has joined it.
  std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
  // The loop is run only on the application's main thread; with no application, or on any other
  // thread, the caller simply blocks in wait.
  if (QCoreApplication::instance() != nullptr &&
      QThread::currentThread() == QCoreApplication::instance()->thread()) {
    QEventLoop loop;
    // A queued connection posts the quit to this thread. It therefore still ends the loop when the
    // work finishes before exec starts, whereas a quit called before exec would be lost.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  } else {
    thread->start();
  }
  // Joins the thread on both paths, so anything the work wrote through captured references is
  // complete when this returns.
  thread->wait();
}

// One HTTP exchange on the calling (worker) thread, bounded in time and size.
THttpReply Exchange(const QUrl& url, const std::string* formBody, const TNetLimits& limits) {
  // The manager, loop and timers are made here on the worker thread, so their signals are
  // delivered by the loop run below on the same thread.
  THttpReply result;
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  QNetworkReply* reply = nullptr;
  if (formBody != nullptr) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    reply = manager.post(request, QByteArray::fromStdString(*formBody));
  } else {
    reply = manager.get(request);
  }
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  bool timedOut = false;
  bool tooLarge = false;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Abort makes the reply emit finished, which also quits the loop, so a time-out ends the wait in
  // the same way as a normal end.
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    timedOut = true;
    reply->abort();
  });
  // Each chunk is checked before it is appended, so Body never grows past MaxBodyBytes. With 16
  // MiB allowed and 16 MiB - 10 bytes held, a 20-byte chunk aborts the reply.
  QObject::connect(reply, &QNetworkReply::readyRead, [&] {
    QByteArray chunk = reply->readAll();
    if (static_cast<int64_t>(result.Body.size() + static_cast<size_t>(chunk.size())) > limits.MaxBodyBytes) {
      tooLarge = true;
      reply->abort();
      return;
    }
    result.Body.append(chunk.constData(), static_cast<size_t>(chunk.size()));
  });
  // One deadline covers connecting, sending and the whole reply, not each chunk.
  deadline.start(limits.RequestMilliseconds);
  // A reply that is already finished will not signal the loop, so exec is skipped.
  if (!reply->isFinished()) loop.exec();
  deadline.stop();
  // Bytes that arrived without a readyRead call are collected here, and the size check is made
  // again for them.
  if (!tooLarge && !timedOut) {
    QByteArray rest = reply->readAll();
    result.Body.append(rest.constData(), static_cast<size_t>(rest.size()));
    if (static_cast<int64_t>(result.Body.size()) > limits.MaxBodyBytes) tooLarge = true;
  }
  // The attribute is empty when no HTTP status came, and it converts to 0.
  result.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Time-out and size are tested before the network error, because the abort they caused also
  // leaves an error on the reply and would otherwise hide the reason.
  if (timedOut) {
    result.Error = "timed out";
  } else if (tooLarge) {
    result.Error = "reply too large";
  } else if (reply->error() != QNetworkReply::NoError) {
    result.Error = reply->errorString().toStdString();
  } else if (result.Status < 200 || result.Status > 299) {
    result.Error = "HTTP status " + std::to_string(result.Status);
  } else {
    result.Ok = true;
  }
  // A failed request returns no partial body, so callers can't act on half a reply.
  if (!result.Ok) result.Body.clear();
  delete reply;
  return result;
}

}  // namespace

bool IsWebAddress(std::u16string_view url) { return IsWebUrl(ParseAddress(url)); }

// Pairs keep their order and are joined with '&': {("q","a b"),("n","1")} gives "q=a+b&n=1". An
// empty list gives an empty body.
std::string FormEncode(const TFormFields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    AppendFormEncoded(body, name);
    body += '=';
    AppendFormEncoded(body, value);
  }
  return body;
}

// A destructor must not throw, so a failed delete is swallowed.
TDownloadedFile::~TDownloadedFile() {
  try {
    FileSystem().DeleteFile(FPath);
  } catch (const std::exception&) {
    // Already gone: nothing is left to remove.
  }
}

// The owner exists before the file is opened, so a failure in opening, writing or closing lets its
// destructor delete whatever was created.
std::unique_ptr<TDownloadedFile> SaveDownload(const std::string& body) {
  std::unique_ptr<TDownloadedFile> owner;
  try {
    owner = std::make_unique<TDownloadedFile>(FileSystem().CreateTemporaryFileName("download", ".tmp"));
    std::unique_ptr<TFile> file = FileSystem().OpenFile(owner->Path(), TFileAccess::WriteOnly);
    // The whole body is written at offset 0 of the new file.
    file->Write(body.data(), static_cast<int64_t>(body.size()), 0);
    file->Flush();
    file->Close();
    return owner;
  } catch (const std::exception&) {
    return nullptr;  // the owner removes what was made of the file
  }
}

// The address is checked before any thread starts, so a rejected address costs no request and
// leaves Status at 0.
THttpReply TQtNet::Request(std::u16string_view url, const std::string* formBody) {
  QUrl address = ParseAddress(url);
  THttpReply result;
  if (!IsWebUrl(address)) {
    result.Error = "not a web address";
    return result;
  }
  // The worker gets its own copy of the limits, taken before the thread starts.
  TNetLimits limits = FLimits;
  // result is written on the worker thread and read here only after RunOffThisThread has joined
  // it.
  RunOffThisThread([&] { result = Exchange(address, formBody, limits); });
  return result;
}

THttpReply TQtNet::Get(std::u16string_view url) { return Request(url, nullptr); }

THttpReply TQtNet::PostForm(std::u16string_view url, const TFormFields& fields) {
  std::string body = FormEncode(fields);
  return Request(url, &body);
}

bool TQtNet::Probe(std::u16string_view host, uint16_t port) {
  QString name = QString::fromStdU16String(std::u16string(host));
  bool connected = false;
  int32_t milliseconds = FLimits.ProbeMilliseconds;
  RunOffThisThread([&] {
    // Waited for in an event loop rather than with waitForConnected, whose
    // name lookup is not bounded by its time-out.
    QTcpSocket socket;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(milliseconds);
    socket.connectToHost(name, port);
    // connectToHost can fail or succeed at once; in either case the loop is skipped, because no
    // signal may follow to end it.
    if (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState)
      loop.exec();
    // If the deadline ended the loop while the socket was still looking up or connecting, the
    // probe counts as failed.
    connected = socket.state() == QAbstractSocket::ConnectedState;
    // abort drops the connection at once, without waiting for data to be flushed.
    socket.abort();
  });
  return connected;
}

// Only a successful reply is written to disk, so a failed Get leaves no file.
std::unique_ptr<TDownloadedFile> TQtNet::Download(std::u16string_view url) {
  THttpReply reply = Get(url);
  if (!reply.Ok) return nullptr;
  return SaveDownload(reply.Body);
}

// The request is recorded before the lookup, so misses appear in Requests too. The URL must match
// a key exactly, with no trimming.
THttpReply TFakeNet::Answer(std::string method, std::u16string_view url, std::string body) {
  Requests.push_back({std::move(method), std::u16string(url), std::move(body)});
  auto found = Replies.find(std::u16string(url));
  if (found != Replies.end()) return found->second;
  THttpReply missing;
  missing.Error = "no such address";
  return missing;
}

THttpReply TFakeNet::Get(std::u16string_view url) { return Answer("GET", url, ""); }

THttpReply TFakeNet::PostForm(std::u16string_view url, const TFormFields& fields) {
  return Answer("POST", url, FormEncode(fields));
}

bool TFakeNet::Probe(std::u16string_view host, uint16_t port) {
  // A probe is logged with host and port joined by ':', for example "example.org:80", and an empty
  // body.
  Requests.push_back({"PROBE", std::u16string(host) + u":" + Utf8ToWide(std::to_string(port)), ""});
  return Reachable;
}

// Writes a real temporary file, as TQtNet does, so tests that read or remove it see the same
// behaviour.
std::unique_ptr<TDownloadedFile> TFakeNet::Download(std::u16string_view url) {
  THttpReply reply = Get(url);
  if (!reply.Ok) return nullptr;
  return SaveDownload(reply.Body);
}
