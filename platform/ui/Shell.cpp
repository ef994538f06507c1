#include "platform/ui/Shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

#include "platform/os/Paths.h"
#include "platform/os/Text.h"

namespace {

// Schemes the desktop may be asked to open.
constexpr std::u16string_view OpenableSchemes[] = {u"http", u"https", u"mailto"};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool HasControlCharacter(std::u16string_view text) {
  for (char16_t c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool IsHostCharacter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
         c == u'-';
}

// "www.example.com" or "example.com/path": a host name with a dot, before
// any "/", "?" or "#".
bool IsBareHostName(std::u16string_view link) {
  // The host is everything before the first "/", "?" or "#", or the whole link when there is none.
  // For example, "example.com/a" gives "example.com", which has a dot and only host characters,
  // while ".com" and "localhost" are refused.
  size_t end = link.find_first_of(u"/?#");
  std::u16string_view host = link.substr(0, end);
  if (host.empty() || host.find(u'.') == std::u16string_view::npos || host.front() == u'.' ||
      host.front() == u'-')
    return false;
  for (char16_t c : host)
    if (!IsHostCharacter(c)) return false;
  return true;
}

}  // namespace

std::optional<std::u16string> OpenableLink(std::u16string_view link) {
  while (!link.empty() && IsBlank(link.front())) link.remove_prefix(1);
  while (!link.empty() && IsBlank(link.back())) link.remove_suffix(1);
  // Tab, CR and LF inside the link count as control characters, so only the space needs its own
  // test; trimming has already taken blanks off both ends.
  if (link.empty() || HasControlCharacter(link) || link.find(u' ') != std::u16string_view::npos) return std::nullopt;
  size_t colon = link.find(u':');
  // No colon, or a first colon that comes after "/", "?" or "#", means the link has no scheme and
  // is tried as a bare host. "localhost:8080", however, takes "localhost" as its scheme and is
  // refused.
  if (colon == std::u16string_view::npos || link.substr(0, colon).find_first_of(u"/?#") != std::u16string_view::npos) {
    if (IsBareHostName(link)) return u"http://" + std::u16string(link);
    return std::nullopt;
  }
  std::u16string scheme = WideLower(link.substr(0, colon));
  std::u16string_view rest = link.substr(colon + 1);
  for (std::u16string_view allowed : OpenableSchemes) {
    if (scheme != allowed) continue;
    // A mailto link needs something after the colon.
    if (scheme == u"mailto") return rest.empty() ? std::nullopt : std::optional(std::u16string(link));
    // A web link names a host: "//" and at least one character of it.
    if (!rest.starts_with(u"//") || rest.size() == 2 || rest[2] == u'/') return std::nullopt;
    return std::u16string(link);
  }
  return std::nullopt;
}

TOpenResult TShell::OpenLink(std::u16string_view link) {
  std::optional<std::u16string> checked = OpenableLink(link);
  if (!checked) return TOpenResult::Refused;
  // Refused means the check failed and no handler was called; Failed means the handler reported
  // failure.
  return DoOpenLink(*checked) ? TOpenResult::Opened : TOpenResult::Failed;
}

TOpenResult TShell::OpenDocument(std::u16string_view path) {
  if (path.empty()) return TOpenResult::Refused;
  // Only an empty path is refused here; any other is mapped by NativePath, and the handler
  // decides.
  return DoOpenDocument(NativePath(path)) ? TOpenResult::Opened : TOpenResult::Failed;
}

bool TShell::StartProcess(std::u16string_view program, const std::vector<std::u16string>& arguments) {
  if (program.empty()) return false;
  return DoStartProcess(NativePath(program), arguments);
}

bool TDesktopShell::DoOpenLink(const std::u16string& link) {
  // StrictMode makes Qt reject a link it would otherwise repair, so such a link fails instead of
  // opening a different address.
  QUrl url(QString::fromStdU16String(link), QUrl::StrictMode);
  return url.isValid() && QDesktopServices::openUrl(url);
}

bool TDesktopShell::DoOpenDocument(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool TDesktopShell::DoStartProcess(const std::string& program, const std::vector<std::u16string>& arguments) {
  QStringList list;
  for (const std::u16string& argument : arguments) list.append(QString::fromStdU16String(argument));
  // The arguments go as a list, so no command interpreter splits or expands them; startDetached
  // reports whether the program started.
  return QProcess::startDetached(QString::fromStdString(program), list);
}

bool TFakeShell::DoOpenLink(const std::u16string& link) {
  // Every call is recorded, including when Succeed is false.
  OpenedLinks.push_back(link);
  return Succeed;
}

bool TFakeShell::DoOpenDocument(const std::string& path) {
  OpenedDocuments.push_back(path);
  return Succeed;
}

bool TFakeShell::DoStartProcess(const std::string& program, const std::vector<std::u16string>& arguments) {
  Started.push_back({program, arguments});
  return Succeed;
}
