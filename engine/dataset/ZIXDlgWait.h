// The wait window of long database operations.
//
// Copying, importing, exporting, restructuring and batch-moving a table,
// and repairing, compacting, re-keying or re-configuring a database, show
// progress in a small window with an Abort button and a button that sends
// the program to the background. TfrmWait is the window's logic; the window
// itself (a Qt form in the programs, a fake in tests) is a TWaitDialogView,
// which also supplies the 500 ms timer and the application's minimise,
// restore and restore event, and which calls the logic's handlers when its
// timer fires, its buttons are pressed and it is shown or hidden.
//
// The window appears only when the operation takes longer than the delay
// and has not passed half of its work by then: Show only prepares it and
// starts the timer, and the timer shows it while it is not closed and the
// progress is at 50 percent or less. Abort (or Escape) sets Terminated,
// which the next progress report passes on as "stop". Background mode
// hides the window and minimises the program; restoring the program
// prepares the window again with the same message.
//
// TWaitProgress drives a window through one operation as the dataset layer
// does. Views come from the installed TWaitDialogFactory; without one
// (tools, tests, the engine's silent mode) no window is made and every
// progress report says "go on".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The window's texts.
inline constexpr char16_t WaitCaption[] = u"Please Wait...";
inline constexpr char16_t WaitInitialMessage[] = u"Wait...";
inline constexpr char16_t WaitAbortButton[] = u"Abort";
inline constexpr char16_t WaitBackgroundButton[] = u"Background Mode";

// The message of each operation.
inline constexpr char16_t WaitCopyTable[] = u"Copy Table...";
inline constexpr char16_t WaitImportTable[] = u"Import Table...";
inline constexpr char16_t WaitExportTable[] = u"Export Table...";
inline constexpr char16_t WaitRestructureTable[] = u"Restructure Table...";
inline constexpr char16_t WaitBatchMove[] = u"Batch Moving...";
inline constexpr char16_t WaitRepairDatabase[] = u"Repairing Database...";
inline constexpr char16_t WaitCompactDatabase[] = u"Compacting Database...";
inline constexpr char16_t WaitChangePassword[] = u"Changing Database Password...";
inline constexpr char16_t WaitChangeSettings[] = u"Changing Database Settings...";

// How long an operation runs before its window may appear.
constexpr int32_t WaitShowDelayMilliseconds = 500;
// Past this percentage the window no longer appears: the rest is short.
constexpr int32_t WaitShowLimitPercent = 50;

class TfrmWait;

class TWaitDialogView {
 public:
  virtual ~TWaitDialogView() = default;

  // Connects the window's timer, buttons and show and hide events to the
  // dialog's handlers.
  virtual void Bind(TfrmWait& dialog) = 0;
  virtual void SetMessageText(const std::u16string& text) = 0;
  // The progress bar, 0 to 100.
  virtual void SetProgressPosition(int32_t position) = 0;
  virtual void FocusAbortButton() = 0;
  // The timer of WaitShowDelayMilliseconds; while enabled it calls
  // ShowFormOnTimer.
  virtual void SetTimerEnabled(bool enabled) = 0;
  // Shows the window, not modal (then FormShow), or hides it (then
  // FormHide when it was visible).
  virtual void ShowWindow() = 0;
  virtual void HideWindow() = 0;
  // Disables the program's other windows, remembering them and the active
  // one; EnableOtherWindows enables them again and activates that one.
  virtual void DisableOtherWindows() = 0;
  virtual void EnableOtherWindows() = 0;
  virtual void MinimizeApplication() = 0;
  virtual void RestoreApplication() = 0;
  // The application's event for being restored from minimised.
  virtual std::function<void()> RestoreHandler() = 0;
  virtual void SetRestoreHandler(std::function<void()> handler) = 0;
  // Closes the window for good.
  virtual void CloseWindow() = 0;
};

class TfrmWait {
 public:
  explicit TfrmWait(std::unique_ptr<TWaitDialogView> view);
  TfrmWait(const TfrmWait&) = delete;
  TfrmWait& operator=(const TfrmWait&) = delete;

  // Prepares the window for an operation without showing it: the message,
  // Terminated cleared, the Abort button focused, the application's
  // restore event remembered, the timer started.
  void Show(const std::u16string& text);
  // Closes for good: the remembered restore event back, the window hidden,
  // the application restored.
  void Close();

  // The progress bar.
  int32_t Progress() const { return FProgress; }
  void SetProgress(int32_t percent);
  bool Terminated() const { return FTerminated; }
  bool IsShown() const { return FIsShown; }
  bool IsClosed() const { return FIsClosed; }
  const std::u16string& Message() const { return FMessage; }

  // The window's handlers.
  void ShowFormOnTimer();
  void FormShow();
  void FormHide();
  void btnCancelClick();
  void btnBgModeClick();
  // The program was restored from the background.
  void ApplicationRestored();

 private:
  std::unique_ptr<TWaitDialogView> FView;
  std::u16string FMessage;
  std::function<void()> FOldOnRestore;
  int32_t FProgress = 0;
  bool FIsShown = false;
  bool FIsClosed = false;
  bool FTerminated = false;
};

// Makes the windows; a program installs one with TWaitDialogScope.
class TWaitDialogFactory {
 public:
  virtual ~TWaitDialogFactory() = default;
  virtual std::unique_ptr<TWaitDialogView> CreateView() = 0;
};

// The installed factory, or nullptr.
TWaitDialogFactory* WaitDialogFactory();

class TWaitDialogScope {
 public:
  explicit TWaitDialogScope(TWaitDialogFactory& factory);
  TWaitDialogScope(const TWaitDialogScope&) = delete;
  TWaitDialogScope& operator=(const TWaitDialogScope&) = delete;
  ~TWaitDialogScope();

 private:
  TWaitDialogFactory* FPrevious;
};

// One operation's window: made, set to 0 and prepared with the
// operation's text when constructed, closed when destroyed.
class TWaitProgress {
 public:
  explicit TWaitProgress(const std::u16string& text);
  TWaitProgress(const TWaitProgress&) = delete;
  TWaitProgress& operator=(const TWaitProgress&) = delete;
  ~TWaitProgress();

  // Reports the percentage done; false when the user asked to stop.
  bool Progress(int32_t percent);
  // The window's logic; nullptr without a factory.
  TfrmWait* Dialog() const { return FDialog.get(); }

 private:
  std::unique_ptr<TfrmWait> FDialog;
};
