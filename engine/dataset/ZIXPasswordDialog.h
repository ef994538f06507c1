// The password window: asks for a database password when opening a
// database failed with the wrong-password error.
//
// The window (caption "Database authentication", a "Password:" edit that
// shows "*" for each character, the database's name, OK and Cancel) is the
// installed TPasswordPrompt: a Qt form in the programs, a fake in tests.
// PasswordDialog asks it and hands the typed text to the caller's setter;
// the text goes nowhere else, and PasswordDialog wipes its own copy once
// the setter has it. Without a prompt (tools, tests, the engine's silent
// mode) nobody is asked and the answer is Cancel.
#pragma once

#include <functional>
#include <optional>
#include <string>

inline constexpr char16_t PasswordDialogCaption[] = u"Database authentication";
inline constexpr char16_t PasswordDialogLabel[] = u"Password:";
inline constexpr char16_t PasswordDialogOk[] = u"OK";
inline constexpr char16_t PasswordDialogCancel[] = u"Cancel";
inline constexpr char16_t PasswordDialogMaskCharacter = u'*';

class TPasswordPrompt {
 public:
  virtual ~TPasswordPrompt() = default;
  // Shows the modal window with an empty edit and databaseName; the typed
  // text when closed with OK, nothing when cancelled.
  virtual std::optional<std::u16string> AskPassword(const std::u16string& databaseName) = 0;
};

// The installed prompt, or nullptr.
TPasswordPrompt* PasswordPrompt();

class TPasswordPromptScope {
 public:
  explicit TPasswordPromptScope(TPasswordPrompt& prompt);
  TPasswordPromptScope(const TPasswordPromptScope&) = delete;
  TPasswordPromptScope& operator=(const TPasswordPromptScope&) = delete;
  ~TPasswordPromptScope();

 private:
  TPasswordPrompt* FPrevious;
};

// Asks for the password of databaseName; on OK stores the typed text
// (possibly empty) through setPassword and returns true; on Cancel, or
// without a prompt, leaves the password alone and returns false.
bool PasswordDialog(const std::function<void(const std::u16string&)>& setPassword,
                    const std::u16string& databaseName);
