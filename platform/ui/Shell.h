// The shell service: opening links and documents, starting programs.
//
// Links come from the databases and from web feeds, so they are not
// trusted: only http, https and mailto links reach the desktop. Anything
// else (file:, javascript:, a local path, a link with control characters)
// is refused, and the caller is told by the result. A bare host name such
// as "www.example.com", as users type web sites, is opened as http.
//
// Documents are local files handed to the desktop's default program.
// Programs are started directly, never through a command interpreter: each
// argument reaches the program exactly as given, blanks and quotes
// included.
//
// Paths may use the programs' backslashes; they are mapped to the file
// system first (Paths.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TOpenResult { Opened, Refused, Failed };

// The link as it is to be opened (blanks around it removed, a bare host
// name given "http://"), or nothing when it may not be opened.
std::optional<std::u16string> OpenableLink(std::u16string_view link);

class TShell {
 public:
  virtual ~TShell() = default;

  TOpenResult OpenLink(std::u16string_view link);
  TOpenResult OpenDocument(std::u16string_view path);
  // True when the program was started.
  bool StartProcess(std::u16string_view program, const std::vector<std::u16string>& arguments);

 protected:
  // Called with checked links and mapped paths only.
  virtual bool DoOpenLink(const std::u16string& link) = 0;
  virtual bool DoOpenDocument(const std::string& path) = 0;
  virtual bool DoStartProcess(const std::string& program, const std::vector<std::u16string>& arguments) = 0;
};

// The desktop's own handlers; programs start detached from this process.
class TDesktopShell final : public TShell {
 protected:
  bool DoOpenLink(const std::u16string& link) override;
  bool DoOpenDocument(const std::string& path) override;
  bool DoStartProcess(const std::string& program, const std::vector<std::u16string>& arguments) override;
};

// Records what would have been opened or started; every call succeeds
// unless Succeed is false.
class TFakeShell final : public TShell {
 public:
  std::vector<std::u16string> OpenedLinks;
  std::vector<std::string> OpenedDocuments;
  struct TStart {
    std::string Program;
    std::vector<std::u16string> Arguments;
  };
  std::vector<TStart> Started;
  bool Succeed = true;

 protected:
  bool DoOpenLink(const std::u16string& link) override;
  bool DoOpenDocument(const std::string& path) override;
  bool DoStartProcess(const std::string& program, const std::vector<std::u16string>& arguments) override;
};
