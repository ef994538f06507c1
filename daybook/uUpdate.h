// Daybook's update check, install report and file download: the parts that
// need no data module.
//
// The maker's update service is a setting, [Update] Host of Daybook.ini: a
// base address (http or https) whose host and port the connectivity test
// opens and whose origin the two fixed paths are posted to. Without it, or
// with an address that is not a web one, Daybook asks no service at all.
//
// The service's version reply is untrusted text. Only dotted digits that
// are numerically greater than this copy's version name a newer version;
// anything else (the same or an older version, an error or portal page, a
// version with letters in it) counts as up to date, so that a stray reply
// can never end Daybook at every start. The data module's TDM::UPDateAPP
// runs the check (uDM.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/Net.h"

// Daybook.ini's key of the update service's base address.
inline constexpr char16_t UpdateSettingsSection[] = u"Update";
inline constexpr char16_t UpdateHostKey[] = u"Host";
// The service's paths, under its origin.
inline constexpr char16_t UpdateVersionPath[] = u"/tovalin/update.php";
inline constexpr char16_t InstallReportPath[] = u"/tovalin/profile.php";
// The connectivity test gives up after this many failed connections.
constexpr int32_t ConnectAttempts = 3;
// The reply of the install report that means it was accepted, anywhere in
// the reply.
inline constexpr char InstallReportAccepted[] = "OK";
// The question asked when a newer version exists: two lines.
inline constexpr char16_t NewVersionQuestion[] =
    u"نسخه جدید تقویم Velmora آماده دانلود می باشد.\rآیا مایل به دانلود می باشید";
inline constexpr char16_t NewVersionCaption[] = u"Velmora";

// Where the update service is; Origin is empty when none is configured.
struct TUpdateService {
  // Scheme, host and port: "http://host:port".
  std::u16string Origin;
  std::u16string Host;
  uint16_t Port = 0;

  bool Configured() const { return !Origin.empty(); }
  // The origin followed by path.
  std::u16string Address(std::u16string_view path) const { return Origin + std::u16string(path); }
};

// The service at a base address: an http or https address with a host, its
// port given or the scheme's; anything else configures none.
TUpdateService UpdateServiceAt(std::u16string_view baseAddress);
// The service of the settings file at path; none without the file or key.
TUpdateService ReadUpdateService(const std::string& settingsPath);

// What the version check found.
enum class TVersionCheck { NotChecked, UpToDate, Newer };

// The reply, without surrounding blanks and control characters, compared
// with this copy's version: Newer only when it is dotted digits (as
// "1.2.10") greater, part by part, than version (missing parts are 0).
TVersionCheck CompareVersionReply(std::string_view reply, std::u16string_view version);

// True for an address the newer version's download may be opened at: one
// with the http or https scheme.
bool IsDownloadAddress(std::u16string_view address);

// Downloads url (http or https only) into fileName through net; false, with
// the error swallowed and no file written, when the download failed.
bool DownloadURLFile(TNet& net, std::u16string_view url, const std::string& fileName);
