/*
 * Drives a modal-style wait dialog through a TWaitDialogView, which TfrmWait uses for all display
 * while keeping its own state: message, progress, cancel flag, shown and closed flags.
 * TWaitProgress is the caller's handle: it builds a dialog from the factory installed by the
 * innermost TWaitDialogScope, feeds it percentages, and closes it when destroyed.
 */
#include "engine/dataset/ZIXDlgWait.h"

#include <algorithm>

#include "platform/db/Application.h"

namespace {

// Null unless a TWaitDialogScope is alive.
TWaitDialogFactory* InstalledFactory = nullptr;

}  // namespace

TfrmWait::TfrmWait(std::unique_ptr<TWaitDialogView> view) : FView(std::move(view)), FMessage(WaitInitialMessage) {
  FView->Bind(*this);
  FView->SetMessageText(FMessage);
}

void TfrmWait::Show(const std::u16string& text) {
  FMessage = text;
  FView->SetMessageText(text);
  FTerminated = false;
  FView->FocusAbortButton();
  // ApplicationRestored puts the old handler back before calling Show, so this records the
  // original handler again rather than the background-mode one.
  FOldOnRestore = FView->RestoreHandler();
  FIsShown = false;
  FIsClosed = false;
  FView->SetTimerEnabled(true);
}

void TfrmWait::SetProgress(int32_t percent) {
  // Out-of-range values are pinned, so 150 shows as 100 and -5 as 0.
  FProgress = std::clamp(percent, 0, 100);
  FView->SetProgressPosition(FProgress);
}

void TfrmWait::ShowFormOnTimer() {
  FView->SetTimerEnabled(false);
  // A dialog closed before the timer fired, or an operation already past WaitShowLimitPercent,
  // never shows its window.
  if (!FIsClosed && FProgress <= WaitShowLimitPercent) FView->ShowWindow();
  Application().ProcessMessages();
}

void TfrmWait::FormShow() {
  FView->SetTimerEnabled(false);
  FView->DisableOtherWindows();
  FIsShown = true;
}

void TfrmWait::FormHide() {
  FView->SetTimerEnabled(false);
  // Other windows are re-enabled only if FormShow disabled them.
  if (!FIsShown) return;
  FView->EnableOtherWindows();
  FIsShown = false;
}

void TfrmWait::btnCancelClick() { FTerminated = true; }

void TfrmWait::btnBgModeClick() {
  FView->SetRestoreHandler([this] { ApplicationRestored(); });
  FView->HideWindow();
  FView->MinimizeApplication();
  Application().ProcessMessages();
}

void TfrmWait::ApplicationRestored() {
  FView->SetRestoreHandler(FOldOnRestore);
  Show(FMessage);
  Application().ProcessMessages();
}

void TfrmWait::Close() {
  FView->SetRestoreHandler(FOldOnRestore);
  FView->SetTimerEnabled(false);
  FView->HideWindow();
  FView->RestoreApplication();
  FIsClosed = true;
  FView->CloseWindow();
}

TWaitDialogFactory* WaitDialogFactory() { return InstalledFactory; }

// Scopes must end in reverse order, since each restores the factory it replaced.
TWaitDialogScope::TWaitDialogScope(TWaitDialogFactory& factory) : FPrevious(InstalledFactory) {
  InstalledFactory = &factory;
}

TWaitDialogScope::~TWaitDialogScope() { InstalledFactory = FPrevious; }

TWaitProgress::TWaitProgress(const std::u16string& text) {
  // Without a factory there is no dialog, and Progress always answers true.
  if (InstalledFactory == nullptr) return;
  FDialog = std::make_unique<TfrmWait>(InstalledFactory->CreateView());
  FDialog->SetProgress(0);
  FDialog->Show(text);
  Application().ProcessMessages();
}

TWaitProgress::~TWaitProgress() {
  if (FDialog != nullptr) FDialog->Close();
}

bool TWaitProgress::Progress(int32_t percent) {
  if (FDialog == nullptr) return true;
  FDialog->SetProgress(percent);
  Application().ProcessMessages();
  // False once Cancel was clicked, telling the caller to stop.
  return !FDialog->Terminated();
}
