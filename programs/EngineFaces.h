// The engine's windows and messages as the programs show them.
//
// The engine declares what it needs of a user interface and links none: a
// factory of wait windows for its long operations (ZIXDlgWait.h), a prompt
// for a database password (ZIXPasswordDialog.h), and the application
// services through which its errors and questions reach the user. This unit
// gives each of them its Qt face and installs them all for a program's
// run:
//
// - Errors and message boxes go through the program's dialog service, so
//   that a test answers them with fake dialogs: an error box shows the
//   message with the engine's native code ("کد خطا: 30445"); a box with
//   Yes and No is a yes/no question, any other an information box.
// - The wait window is a TWaitWindow driven by the engine's TfrmWait.
// - The password prompt is a TPasswordWindow shown modally.
//
// TEngineFaces installs the three for its lifetime and puts back what was
// installed before; the application and the dialog service outlive it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/dataset/ZIXDlgWait.h"
#include "engine/dataset/ZIXPasswordDialog.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/EngineForms.h"
#include "platform/ui/Forms.h"

// The engine's code of an error: the native code of an engine exception,
// the result code of a dataset-layer error, nothing for other errors.
std::optional<int32_t> EngineErrorCode(const std::exception& error);

// The handler with every error it raises reported through the application's
// exception handler: an error must never unwind through the window system's
// event dispatch, which cannot pass it on.
std::function<void()> ReportingErrors(std::function<void()> handler);

// The caption of a message box of each kind.
std::u16string MessageBoxCaption(TMsgDlgType type);

// Shows a message box request through the dialog service, with the icon
// of its kind, and returns the button that answered it.
TModalResult AskThroughDialogs(TDialogs& dialogs, const TMessageBoxRequest& request);

// The engine's wait window on a TWaitWindow of its own.
class TQtWaitView final : public TWaitDialogView {
 public:
  explicit TQtWaitView(TApplication& application);
  ~TQtWaitView() override;

  void Bind(TfrmWait& dialog) override;
  void SetMessageText(const std::u16string& text) override;
  void SetProgressPosition(int32_t position) override;
  void FocusAbortButton() override;
  void SetTimerEnabled(bool enabled) override;
  void ShowWindow() override;
  void HideWindow() override;
  void DisableOtherWindows() override;
  void EnableOtherWindows() override;
  void MinimizeApplication() override;
  void RestoreApplication() override;
  std::function<void()> RestoreHandler() override;
  void SetRestoreHandler(std::function<void()> handler) override;
  void CloseWindow() override;

  TWaitWindow& Window() { return *FWindow; }

 private:
  TApplication& FApplication;
  std::unique_ptr<TWaitWindow> FWindow;
};

class TQtWaitFactory final : public TWaitDialogFactory {
 public:
  explicit TQtWaitFactory(TApplication& application) : FApplication(application) {}
  std::unique_ptr<TWaitDialogView> CreateView() override;

 private:
  TApplication& FApplication;
};

// The engine's password prompt on a TPasswordWindow, made when first asked.
class TQtPasswordPrompt final : public TPasswordPrompt {
 public:
  TQtPasswordPrompt();
  ~TQtPasswordPrompt() override;
  std::optional<std::u16string> AskPassword(const std::u16string& databaseName) override;
  // The window, once it was asked for; nullptr before.
  TPasswordWindow* Window() const { return FWindow.get(); }
  // Called each time the window is about to be shown modally (tests answer
  // it from here).
  std::function<void(TPasswordWindow&)> OnAsk;

 private:
  std::unique_ptr<TPasswordWindow> FWindow;
};

class TEngineFaces {
 public:
  TEngineFaces(TApplication& application, TDialogs& dialogs);
  TEngineFaces(const TEngineFaces&) = delete;
  TEngineFaces& operator=(const TEngineFaces&) = delete;
  ~TEngineFaces();

  TQtPasswordPrompt& Prompt() { return FPrompt; }

 private:
  TApplication& FApplication;
  std::function<std::optional<int32_t>(const std::exception&)> FOldErrorCodeOf;
  TMessageBoxHook FOldMessageBoxHook;
  TQtWaitFactory FWaitFactory;
  TQtPasswordPrompt FPrompt;
  TWaitDialogScope FWaitScope;
  TPasswordPromptScope FPromptScope;
};
