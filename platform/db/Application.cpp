/*
 * Supplies the silent application services and the switch that installs others. A file-local
 * TSilentApplication is the first target of CurrentApplication, Application() dereferences that
 * pointer, and TApplicationScope repoints it for its lifetime, then restores the pointer it found.
 * HandleCurrentException rethrows the exception in flight to sort it by type: EAbort is dropped,
 * standard exceptions go to the installed handler, and anything else reaches it as an Exception.
 */
#include "platform/db/Application.h"

#include <iostream>

#include "platform/os/Text.h"

namespace {

class TSilentApplication : public TApplicationServices {
 public:
  void HandleException(TComponent*, const std::exception& error) override {
    // An EAbort passed here directly, not through HandleCurrentException, is silent as well.
    if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
    std::cerr << "Exception: " << AnsiToUtf8(error.what()) << std::endl;
  }
  void ProcessMessages() override {}
  TModalResult MessageDlg(const std::u16string&, TMsgDlgType, TMsgDlgButtons buttons) override {
    return SilentAnswer(buttons);
  }
};

TSilentApplication SilentApplication;
TApplicationServices* CurrentApplication = &SilentApplication;

// The table is indexed by the TMsgDlgBtn value, so its order must follow the enum's: mbYes (0)
// gives mrYes, and mbClose (11) gives mrClose.
TModalResult ResultOf(TMsgDlgBtn button) {
  constexpr TModalResult results[] = {mrYes, mrNo,    mrOk,       mrCancel,   mrAbort, mrRetry,
                                      mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrHelp,  mrClose};
  return results[button];
}

}  // namespace

void Abort() { throw EAbort("Operation aborted"); }

TModalResult SilentAnswer(TMsgDlgButtons buttons) {
  // A box with Yes, No and Cancel gives mrNo. One with only Yes and Retry has none of the three,
  // so the second loop returns mrYes, the lowest button present.
  for (TMsgDlgBtn preferred : {mbNo, mbCancel, mbOK})
    if (buttons.Contains(preferred)) return ResultOf(preferred);
  for (int button = mbYes; button <= mbClose; ++button)
    if (buttons.Contains(TMsgDlgBtn(button))) return ResultOf(TMsgDlgBtn(button));
  return mrNone;
}

TApplicationServices& Application() { return *CurrentApplication; }

void HandleCurrentException(TComponent* sender) {
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& error) {
    Application().HandleException(sender, error);
  } catch (...) {
    Application().HandleException(sender, Exception("Unknown exception"));
  }
}

// Each scope restores only the pointer it saw, so nested scopes must end in reverse order of
// creation.
TApplicationScope::TApplicationScope(TApplicationServices& services) : FPrevious(CurrentApplication) {
  CurrentApplication = &services;
}

TApplicationScope::~TApplicationScope() { CurrentApplication = FPrevious; }
