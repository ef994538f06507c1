// The start-up entry service: a program started when the user logs in.
//
// On the desktop this is an autostart entry: "<title>.desktop" in the
// "autostart" folder of $XDG_CONFIG_HOME (else ~/.config). Its Exec line
// quotes each argument by the desktop-entry rules, so that a program path
// with blanks, quotes or "$" starts that very program. Removing an entry
// that does not exist is not an error. A title that is empty or would
// leave the folder ("/", "." or "..") raises EConvertError.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The Exec value for the program and its arguments, as written in the file.
std::string DesktopExecValue(std::u16string_view program, const std::vector<std::u16string>& arguments);

// The autostart folder, without a trailing slash.
std::string AutostartFolder();

class TStartupEntry {
 public:
  virtual ~TStartupEntry() = default;
  virtual void Add(std::u16string_view title, std::u16string_view program,
                   const std::vector<std::u16string>& arguments) = 0;
  virtual void Remove(std::u16string_view title) = 0;
  virtual bool Exists(std::u16string_view title) = 0;
};

class TXdgStartupEntry final : public TStartupEntry {
 public:
  void Add(std::u16string_view title, std::u16string_view program,
           const std::vector<std::u16string>& arguments) override;
  void Remove(std::u16string_view title) override;
  bool Exists(std::u16string_view title) override;

  // The entry's file for the title.
  static std::string EntryPath(std::u16string_view title);
};

class TFakeStartupEntry final : public TStartupEntry {
 public:
  void Add(std::u16string_view title, std::u16string_view program,
           const std::vector<std::u16string>& arguments) override;
  void Remove(std::u16string_view title) override;
  bool Exists(std::u16string_view title) override;

  // Title -> Exec value.
  std::map<std::u16string, std::string> Entries;
};
