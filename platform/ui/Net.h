// The network service: HTTP requests, a TCP probe and file downloads.
//
// Every call waits for its answer, as the programs expect, but the I/O runs
// on a worker thread while the calling (user-interface) thread keeps
// handling paint events and timers; user input waits until the call
// returns, so that no second request starts from a click meanwhile. Every
// call has a time-out (TNetLimits) and a download a size limit, so a silent
// or endless server cannot hang the program or fill the disk.
//
// Only http and https addresses are fetched; anything else fails without a
// request. A download lands in a new private file in the temporary folder
// ($TMPDIR), which its TDownloadedFile removes when freed; a failed
// download leaves no file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TNetLimits {
  // A TCP connection attempt gives up after this long.
  int32_t ProbeMilliseconds = 2000;
  // A request (connection, sending, the whole reply) gives up after this long.
  int32_t RequestMilliseconds = 10000;
  // A reply body larger than this fails the request.
  int64_t MaxBodyBytes = 16 * 1024 * 1024;
};

struct THttpReply {
  bool Ok = false;      // a complete reply with a 2xx status
  int32_t Status = 0;   // the HTTP status, 0 when none came
  std::string Body;     // the reply body's bytes
  std::string Error;    // why Ok is false
};

// Form fields in the order they are sent.
using TFormFields = std::vector<std::pair<std::u16string, std::u16string>>;

// True when the address (blanks around it ignored) is one the network
// fetches: http or https with a host. Callers that must make no request for
// any other address ask this first.
bool IsWebAddress(std::u16string_view url);

// The fields as an application/x-www-form-urlencoded body (UTF-8).
std::string FormEncode(const TFormFields& fields);

// A downloaded file; the file goes when the object does.
class TDownloadedFile {
 public:
  explicit TDownloadedFile(std::string path) : FPath(std::move(path)) {}
  TDownloadedFile(const TDownloadedFile&) = delete;
  TDownloadedFile& operator=(const TDownloadedFile&) = delete;
  ~TDownloadedFile();
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

// The body written to a new file in the temporary folder; nothing (and no
// file) when it cannot be written.
std::unique_ptr<TDownloadedFile> SaveDownload(const std::string& body);

class TNet {
 public:
  virtual ~TNet() = default;

  virtual THttpReply Get(std::u16string_view url) = 0;
  virtual THttpReply PostForm(std::u16string_view url, const TFormFields& fields) = 0;
  // True when a TCP connection to host:port could be opened (it is closed
  // at once).
  virtual bool Probe(std::u16string_view host, uint16_t port) = 0;
  // The URL's body in a file, or nothing when the download failed.
  virtual std::unique_ptr<TDownloadedFile> Download(std::u16string_view url) = 0;
};

class TQtNet final : public TNet {
 public:
  explicit TQtNet(TNetLimits limits = {}) : FLimits(limits) {}

  THttpReply Get(std::u16string_view url) override;
  THttpReply PostForm(std::u16string_view url, const TFormFields& fields) override;
  bool Probe(std::u16string_view host, uint16_t port) override;
  std::unique_ptr<TDownloadedFile> Download(std::u16string_view url) override;

 private:
  THttpReply Request(std::u16string_view url, const std::string* formBody);

  TNetLimits FLimits;
};

// Replies from a table the test fills, keyed by URL (a URL missing from it
// fails); every request is recorded.
class TFakeNet final : public TNet {
 public:
  struct TRequest {
    std::string Method;  // "GET", "POST", "PROBE"
    std::u16string Url;
    std::string Body;
  };

  THttpReply Get(std::u16string_view url) override;
  THttpReply PostForm(std::u16string_view url, const TFormFields& fields) override;
  bool Probe(std::u16string_view host, uint16_t port) override;
  std::unique_ptr<TDownloadedFile> Download(std::u16string_view url) override;

  std::map<std::u16string, THttpReply> Replies;
  bool Reachable = true;
  std::vector<TRequest> Requests;

 private:
  THttpReply Answer(std::string method, std::u16string_view url, std::string body);
};
