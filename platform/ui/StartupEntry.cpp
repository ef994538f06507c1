/*
 * Writes, removes and checks autostart desktop entries, and builds their Exec line. A title is
 * converted to UTF-8 and checked before it names a file. The program path and each argument are
 * quoted by the Exec rules, and then the whole line is escaped once more as a string value.
 * TXdgStartupEntry writes through the file system layer. TFakeStartupEntry keeps title-to-Exec
 * pairs in a map using the same Exec builder, without checking the title.
 */
#include "platform/ui/StartupEntry.h"

#include <cstdlib>
#include <filesystem>

#include "platform/os/Exceptions.h"
#include "platform/os/File.h"
#include "platform/os/Paths.h"
#include "platform/os/Text.h"

namespace {

// Characters that make an Exec argument need double quotes.
constexpr std::string_view ReservedExecCharacters = " \t\n\"'\\><~|&;$*?#()`";
// Characters escaped with a backslash inside the double quotes.
constexpr std::string_view QuotedExecEscapes = "\"`$\\";

std::string QuoteExecArgument(const std::string& argument) {
  std::string out;
  // For example, "my app" becomes "\"my app\"", "a$b" becomes "\"a\$b\"", and "50%" becomes "50%%"
  // without quotes. An empty argument becomes "\"\"", so it still counts as an argument.
  bool needsQuotes = argument.empty() || argument.find_first_of(ReservedExecCharacters) != std::string::npos;
  if (needsQuotes) out += '"';
  for (char c : argument) {
    if (c == '%') {
      out += "%%";  // a lone % would start a field code
      continue;
    }
    if (needsQuotes && QuotedExecEscapes.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  if (needsQuotes) out += '"';
  return out;
}

// A desktop file's string values escape backslashes and line breaks once
// more, on top of the Exec quoting.
std::string EscapeStringValue(const std::string& value) {
  // This runs after quoting, so a backslash added there is doubled: the quoted "\"a\$b\"" is
  // written "\"a\\$b\"" in the file.
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string CheckedTitle(std::u16string_view title) {
  std::string name = WideToUtf8(title);
  // A title that is empty, "." or "..", or that holds "/" or a NUL, would name no file or one
  // outside the folder. Add, Remove and Exists all reach this check through EntryPath, so each of
  // them throws.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw EConvertError("'" + name + "' is not a valid start-up entry title");
  return name;
}

}  // namespace

std::string DesktopExecValue(std::u16string_view program, const std::vector<std::u16string>& arguments) {
  std::string line = QuoteExecArgument(NativePath(program));
  for (const std::u16string& argument : arguments) line += " " + QuoteExecArgument(WideToUtf8(argument));
  return EscapeStringValue(line);
}

std::string AutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  // An empty or relative XDG_CONFIG_HOME is passed over in favour of HOME/.config.
  if (config != nullptr && config[0] == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home != nullptr ? home : "") + "/.config";
  }
  return folder + "/autostart";
}

std::string TXdgStartupEntry::EntryPath(std::u16string_view title) {
  return AutostartFolder() + "/" + CheckedTitle(title) + ".desktop";
}

void TXdgStartupEntry::Add(std::u16string_view title, std::u16string_view program,
                           const std::vector<std::u16string>& arguments) {
  // EntryPath comes first, so a bad title throws before any folder is created.
  std::string path = EntryPath(title);
  std::filesystem::create_directories(AutostartFolder());
  std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeStringValue(CheckedTitle(title)) +
                     "\nExec=" + DesktopExecValue(program, arguments) + "\nX-GNOME-Autostart-enabled=true\n";
  std::unique_ptr<TFile> file = FileSystem().CreateFile(path, false);
  file->Write(text.data(), static_cast<int64_t>(text.size()), 0);
  file->Flush();
  file->Close();
}

void TXdgStartupEntry::Remove(std::u16string_view title) {
  std::string path = EntryPath(title);
  // Checking first makes removing a missing entry do nothing instead of failing.
  if (FileSystem().FileExists(path)) FileSystem().DeleteFile(path);
}

bool TXdgStartupEntry::Exists(std::u16string_view title) { return FileSystem().FileExists(EntryPath(title)); }

void TFakeStartupEntry::Add(std::u16string_view title, std::u16string_view program,
                            const std::vector<std::u16string>& arguments) {
  // Adding a title again replaces its Exec value.
  Entries[std::u16string(title)] = DesktopExecValue(program, arguments);
}

void TFakeStartupEntry::Remove(std::u16string_view title) { Entries.erase(std::u16string(title)); }

bool TFakeStartupEntry::Exists(std::u16string_view title) { return Entries.count(std::u16string(title)) != 0; }
