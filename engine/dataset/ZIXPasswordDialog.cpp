/*
 * Keeps the installed password prompt in one process-wide pointer, which nested scopes replace and
 * restore, and asks that prompt for a password; the typed copy is zeroed after the setter returns
 * or throws.
 */
#include "engine/dataset/ZIXPasswordDialog.h"

namespace {

TPasswordPrompt* InstalledPrompt = nullptr;

// Overwrites the characters so that the typed password does not linger in
// freed memory.
void Wipe(std::u16string& text) {
  // Writing through volatile stops the zeroing from being dropped as dead stores before clear().
  volatile char16_t* characters = text.data();
  for (size_t i = 0; i < text.size(); ++i) characters[i] = 0;
  text.clear();
}

}  // namespace

TPasswordPrompt* PasswordPrompt() { return InstalledPrompt; }

// Each scope restores the prompt it replaced, so nested scopes must end in reverse order.
TPasswordPromptScope::TPasswordPromptScope(TPasswordPrompt& prompt) : FPrevious(InstalledPrompt) {
  InstalledPrompt = &prompt;
}

TPasswordPromptScope::~TPasswordPromptScope() { InstalledPrompt = FPrevious; }

bool PasswordDialog(const std::function<void(const std::u16string&)>& setPassword,
                    const std::u16string& databaseName) {
  if (InstalledPrompt == nullptr) return false;
  std::optional<std::u16string> typed = InstalledPrompt->AskPassword(databaseName);
  if (!typed) return false;
  try {
    setPassword(*typed);
  } catch (...) {
    Wipe(*typed);
    throw;
  }
  Wipe(*typed);
  return true;
}
