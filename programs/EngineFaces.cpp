/*
 * Gives the engine's wait window, password prompt, error codes and message boxes their Qt faces,
 * and installs them. TEngineFaces's constructor saves the application's error-code function and
 * message-box hook, then puts its own in their place; its scope members install the wait factory
 * and the password prompt, and the destructor restores the saved functions. A message-box request
 * becomes either a yes/no question or an error, warning or information box on the dialog service.
 * The wait view forwards the engine dialog's calls to a TWaitWindow and routes that window's
 * events back to the dialog.
 */
#include "programs/EngineFaces.h"

#include "engine/values/ZIXExcept.h"

namespace {

// The captions of the boxes, by kind.
constexpr char16_t WarningCaption[] = u"هشدار";
constexpr char16_t ErrorCaption[] = u"خطا";
constexpr char16_t InformationCaption[] = u"پیام";
constexpr char16_t ConfirmationCaption[] = u"تایید";

}  // namespace

std::optional<int32_t> EngineErrorCode(const std::exception& error) {
  // Engine exceptions are tried first, so an error that matches both casts yields its native code,
  // not the dataset result code.
  if (const auto* engineError = dynamic_cast<const EZIXException*>(&error)) return engineError->NativeError;
  if (const auto* datasetError = dynamic_cast<const EZIXEngineError*>(&error)) return datasetError->ErrorCode();
  return std::nullopt;
}

std::function<void()> ReportingErrors(std::function<void()> handler) {
  // The closure catches everything, including exceptions that do not derive from std::exception,
  // and it can be called any number of times.
  return [handler = std::move(handler)] {
    try {
      handler();
    } catch (...) {
      HandleCurrentException(nullptr);
    }
  };
}

std::u16string MessageBoxCaption(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return WarningCaption;
    case mtError: return ErrorCaption;
    case mtConfirmation: return ConfirmationCaption;
    case mtInformation:
    // mtInformation and mtCustom leave the switch, as does any value outside the enum, and all of
    // them get the information caption.
    case mtCustom: break;
  }
  return InformationCaption;
}

TModalResult AskThroughDialogs(TDialogs& dialogs, const TMessageBoxRequest& request) {
  const std::u16string caption = MessageBoxCaption(request.Type);
  // Yes and No together make a question whatever else the set holds: Yes, No and Cancel still
  // yields only mrYes or mrNo.
  if (request.Buttons.Contains(mbYes) && request.Buttons.Contains(mbNo))
    return dialogs.AskYesNo(request.Text, caption, request.Type) ? mrYes : mrNo;
  // Each kind of box with its icon: an error box (the engine's errors and
  // the program's own) with the error icon.
  if (request.Type == mtError)
    dialogs.ShowError(request.Text, caption);
  else if (request.Type == mtWarning)
    dialogs.ShowWarning(request.Text, caption);
  else
    dialogs.ShowInformation(request.Text, caption);
  // The one button the box has closed it.
  if (request.Buttons.Contains(mbOK) || request.Buttons.Empty()) return mrOk;
  // A box without OK, such as one with only Cancel, still shows as a plain box; SilentAnswer then
  // picks the result from that set of buttons.
  return SilentAnswer(request.Buttons);
}

TQtWaitView::TQtWaitView(TApplication& application)
    : FApplication(application), FWindow(std::make_unique<TWaitWindow>()) {}

TQtWaitView::~TQtWaitView() = default;

void TQtWaitView::Bind(TfrmWait& dialog) {
  // Each handler holds the dialog by reference, so the dialog must outlive this binding until
  // CloseWindow clears the handlers.
  FWindow->ShowTimer->OnTimer = [&dialog] { dialog.ShowFormOnTimer(); };
  FWindow->btnCancel->OnClick = [&dialog] { dialog.btnCancelClick(); };
  FWindow->btnBgMode->OnClick = [&dialog] { dialog.btnBgModeClick(); };
  FWindow->OnShow = [&dialog](TForm&) { dialog.FormShow(); };
  FWindow->OnHide = [&dialog](TForm&) { dialog.FormHide(); };
}

void TQtWaitView::SetMessageText(const std::u16string& text) { FWindow->SetMessage(text); }
void TQtWaitView::SetProgressPosition(int32_t position) { FWindow->SetProgress(position); }
void TQtWaitView::FocusAbortButton() { FWindow->FocusAbort(); }
void TQtWaitView::SetTimerEnabled(bool enabled) { FWindow->ShowTimer->SetEnabled(enabled); }
void TQtWaitView::ShowWindow() { FWindow->Show(); }
void TQtWaitView::HideWindow() { FWindow->Hide(); }
void TQtWaitView::DisableOtherWindows() { FWindow->DisableOtherWindows(); }
void TQtWaitView::EnableOtherWindows() { FWindow->EnableOtherWindows(); }
void TQtWaitView::MinimizeApplication() { FApplication.Minimize(); }
void TQtWaitView::RestoreApplication() { FApplication.Restore(); }
// Returns a copy of the application's current restore handler, so the caller can put it back later
// through SetRestoreHandler.
std::function<void()> TQtWaitView::RestoreHandler() { return FApplication.OnRestore; }
void TQtWaitView::SetRestoreHandler(std::function<void()> handler) { FApplication.OnRestore = std::move(handler); }

void TQtWaitView::CloseWindow() {
  // The dialog's handlers go with it: nothing may call back once closed.
  FWindow->ShowTimer->SetEnabled(false);
  // The timer is stopped first so that no tick arrives while closing; hiding happens while OnHide
  // is still bound, and only then are the handlers cleared.
  FWindow->Hide();
  FWindow->ShowTimer->OnTimer = nullptr;
  FWindow->btnCancel->OnClick = nullptr;
  FWindow->btnBgMode->OnClick = nullptr;
  FWindow->OnShow = nullptr;
  FWindow->OnHide = nullptr;
}

// Each call builds a fresh view with its own window; the factory keeps nothing of it.
std::unique_ptr<TWaitDialogView> TQtWaitFactory::CreateView() { return std::make_unique<TQtWaitView>(FApplication); }

TQtPasswordPrompt::TQtPasswordPrompt() = default;
TQtPasswordPrompt::~TQtPasswordPrompt() = default;

std::optional<std::u16string> TQtPasswordPrompt::AskPassword(const std::u16string& databaseName) {
  // The window is built on the first request and reused by every later one.
  if (!FWindow) FWindow = std::make_unique<TPasswordWindow>();
  // OnAsk runs before Ask enters its modal loop, so a test can arrange its answer in time.
  if (OnAsk) OnAsk(*FWindow);
  return FWindow->Ask(databaseName);
}

// Members are built in declaration order: the factory and FPrompt exist before the scopes that
// take them, and the old hooks are copied before they are replaced.
TEngineFaces::TEngineFaces(TApplication& application, TDialogs& dialogs)
    : FApplication(application),
      FOldErrorCodeOf(application.ErrorCodeOf),
      FOldMessageBoxHook(application.MessageBoxHook),
      FWaitFactory(application),
      FWaitScope(FWaitFactory),
      FPromptScope(FPrompt) {
  application.ErrorCodeOf = EngineErrorCode;
  // The hook holds the dialog service by reference, so that service must outlive this object.
  application.MessageBoxHook = [&dialogs](const TMessageBoxRequest& request) {
    return AskThroughDialogs(dialogs, request);
  };
}

TEngineFaces::~TEngineFaces() {
  // The body runs before any member is destroyed, so the saved functions are back in place before
  // the scopes go.
  FApplication.ErrorCodeOf = FOldErrorCodeOf;
  FApplication.MessageBoxHook = FOldMessageBoxHook;
}
