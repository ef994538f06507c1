#include "daybook/uUpdate.h"

#include <QUrl>
#include <vector>

#include "daybook/uDM.h"
#include "platform/db/Field.h"
#include "platform/os/File.h"
#include "platform/os/IniFile.h"
#include "platform/os/Text.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

namespace uupdate {

// The default ports of the two schemes the service may use.
constexpr uint16_t HttpPort = 80;
constexpr uint16_t HttpsPort = 443;

// Blanks and control characters around a reply are not part of it.
std::string_view TrimmedReply(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// The parts of a dotted version ("1.2.10"), each without leading zeros; no
// parts when the text is anything else. Parts stay digit strings, so that a
// part too long for any integer still compares rightly.
std::vector<std::string> VersionParts(std::string_view text) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (part.empty()) return {};
      const size_t first = part.find_first_not_of('0');
      parts.push_back(first == std::string::npos ? std::string() : part.substr(first));
      part.clear();
    } else if (text[i] >= '0' && text[i] <= '9') {
      part += text[i];
    } else {
      return {};
    }
  }
  return parts;
}

// Two digit strings without leading zeros, compared as numbers.
int32_t CompareDigits(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int32_t order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view start) {
  return text.size() >= start.size() && CompareText(text.substr(0, start.size()), start, true) == 0;
}

}  // namespace uupdate

TUpdateService UpdateServiceAt(std::u16string_view baseAddress) {
  const QUrl url(QString::fromStdU16String(std::u16string(baseAddress)).trimmed(), QUrl::StrictMode);
  TUpdateService service;
  const bool secure = url.scheme() == u"https";
  if (!url.isValid() || (url.scheme() != u"http" && !secure) || url.host().isEmpty()) return service;
  const int32_t port = url.port(secure ? uupdate::HttpsPort : uupdate::HttpPort);
  service.Host = url.host().toStdU16String();
  service.Port = uint16_t(port);
  QUrl origin;
  origin.setScheme(url.scheme());
  origin.setHost(url.host());
  origin.setPort(port);
  service.Origin = origin.toString(QUrl::FullyEncoded).toStdU16String();
  return service;
}

TUpdateService ReadUpdateService(const std::string& settingsPath) {
  return UpdateServiceAt(TIniFile(settingsPath).ReadString(UpdateSettingsSection, UpdateHostKey, u""));
}

TVersionCheck CompareVersionReply(std::string_view reply, std::u16string_view version) {
  const std::vector<std::string> offered = uupdate::VersionParts(uupdate::TrimmedReply(reply));
  const std::vector<std::string> own = uupdate::VersionParts(uupdate::TrimmedReply(WideToUtf8(version)));
  if (offered.empty() || own.empty()) return TVersionCheck::UpToDate;
  const std::string zero;
  for (size_t i = 0; i < std::max(offered.size(), own.size()); ++i) {
    const int32_t order =
        uupdate::CompareDigits(i < offered.size() ? offered[i] : zero, i < own.size() ? own[i] : zero);
    if (order != 0) return order > 0 ? TVersionCheck::Newer : TVersionCheck::UpToDate;
  }
  return TVersionCheck::UpToDate;
}

bool IsDownloadAddress(std::u16string_view address) {
  return uupdate::StartsWithIgnoringCase(address, u"http://") || uupdate::StartsWithIgnoringCase(address, u"https://");
}

bool DownloadURLFile(TNet& net, std::u16string_view url, const std::string& fileName) {
  const THttpReply reply = net.Get(url);
  if (!reply.Ok) return false;
  try {
    std::unique_ptr<TFile> file = FileSystem().CreateFile(fileName, false);
    file->Write(reply.Body.data(), static_cast<int64_t>(reply.Body.size()), 0);
    file->Flush();
    file->Close();
    return true;
  } catch (const std::exception&) {
    try {
      FileSystem().DeleteFile(fileName);
    } catch (const std::exception&) {
      // Never made: nothing to take back.
    }
    return false;
  }
}

// --- The data module's part ---------------------------------------------------

void TDM::UPDateAPP(TDialogs& dialogs, TApplication& application) {
  if (!FUpdateService.Configured() || !IsConnectedToInternet()) return;
  switch (CheckVersion()) {
    case TVersionCheck::NotChecked:
      return;
    case TVersionCheck::UpToDate:
      ReportInstall();
      return;
    case TVersionCheck::Newer:
      OfferNewVersion(dialogs);
      application.Terminate();
      return;
  }
}

bool TDM::IsConnectedToInternet() {
  if (!FUpdateService.Configured()) return false;
  for (int32_t attempt = 0; attempt < ConnectAttempts; ++attempt)
    if (Net().Probe(FUpdateService.Host, FUpdateService.Port)) return true;
  return false;
}

TVersionCheck TDM::CheckVersion() {
  if (!FUpdateService.Configured()) return TVersionCheck::NotChecked;
  const THttpReply reply =
      Net().PostForm(FUpdateService.Address(UpdateVersionPath), {{u"appname", u"velmora_win"}});
  if (!reply.Ok) return TVersionCheck::NotChecked;
  return CompareVersionReply(reply.Body, tbProperty.FieldByName(u"Version")->AsString());
}

bool TDM::InsSetup(const std::u16string& ver) {
  if (!FUpdateService.Configured()) return false;
  const THttpReply reply = Net().PostForm(FUpdateService.Address(InstallReportPath),
                                          {{u"mmanufacturer", u"Microsoft"},
                                           {u"mmodel", u"windows"},
                                           {u"msdkversion", ver},
                                           {u"version", ver},
                                           {u"appname", u"velmora_win"}});
  return reply.Ok && uupdate::TrimmedReply(reply.Body).find(InstallReportAccepted) != std::string_view::npos;
}

void TDM::ReportInstall() {
  if (tbProperty.FieldByName(u"InsSetup")->AsInteger() != 0 || Database.ReadOnly()) return;
  if (!InsSetup(tbProperty.FieldByName(u"Version")->AsString())) return;
  // The row may have been taken into edit (by the settings window) while the
  // report was on its way: that edit is the user's, and is neither posted
  // nor lost here. The report goes again at the next start.
  if (tbProperty.State() != dsBrowse) return;
  tbProperty.Edit();
  tbProperty.FieldByName(u"InsSetup")->SetAsInteger(1);
  tbProperty.Post();
}

void TDM::OfferNewVersion(TDialogs& dialogs) {
  if (dialogs.AskYesNo(NewVersionQuestion, NewVersionCaption, mtInformation)) {
    const std::u16string link = tbProperty.FieldByName(u"DownloadLink")->AsString();
    if (IsDownloadAddress(link)) Shell().OpenLink(link);
  }
  // Daybook ends now: an edit begun meanwhile is not posted half done.
  if (IsEditState(tbProperty.State())) tbProperty.Cancel();
}
