// The Qt faces of the engine's two own windows: the progress window of
// long database operations and the password window.
//
// The logic of both lives with the engine; this layer links no engine
// library, so these are plain forms with the window's design (texts,
// sizes, buttons) and events, which each program's adapter wires to the
// engine's view interfaces.
//
// TWaitWindow: "Please Wait...", a dialog without border icons that stays
// on top, centred, 312 x 118, with an hourglass cursor; a centred
// word-wrapped message, the "Abort" button (default, and the one Escape
// presses), a progress bar from 0 to 100 and "Background Mode". Its timer
// of ShowDelayMilliseconds starts disabled. While shown it can disable the
// program's other windows and later enable them again and give the focus
// back to the window that had it.
//
// TPasswordWindow: "Database authentication", a centred dialog 118 high
// and 216 wide, or wider where the window manager's title bar needs room
// for the whole caption beside its buttons, with "Password:", an edit
// showing "*" per character, the database's name, "OK" (default: Enter
// presses it, also from the edit) and "Cancel" (Escape). Ask shows it modally with an empty
// edit and returns the typed text on OK; the edit is emptied again as soon
// as the text is taken.
#pragma once

#include <QPointer>
#include <QProgressBar>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TWaitWindow : public TForm {
 public:
  // How long an operation runs before the window may appear.
  static constexpr int32_t ShowDelayMilliseconds = 500;

  explicit TWaitWindow(QWidget* owner = nullptr);

  void SetMessage(const std::u16string& text) { lMessage->SetCaption(text); }
  void SetProgress(int32_t percent) { pb->setValue(percent); }
  int32_t Progress() const { return pb->value(); }
  void FocusAbort() { btnCancel->setFocus(); }
  // Disables every other visible window of the program, remembering them
  // and the active one; EnableOtherWindows undoes exactly that.
  void DisableOtherWindows();
  void EnableOtherWindows();
  int32_t DisabledWindowCount() const { return int32_t(FDisabled.size()); }

  TLabel* lMessage;
  TButton* btnCancel;
  QProgressBar* pb;
  TButton* btnBgMode;
  TTimer* ShowTimer;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::vector<QPointer<QWidget>> FDisabled;
  QPointer<QWidget> FActiveWindow;
};

class TPasswordWindow : public TForm {
 public:
  explicit TPasswordWindow(QWidget* owner = nullptr);

  // Shows the window modally for databaseName; the typed text on OK.
  std::optional<std::u16string> Ask(const std::u16string& databaseName);

  TLabel* Label1;
  TEdit* Pass;
  TButton* cbOk;
  TButton* cbCancel;
  TLabel* lbName;

  // The room a window manager's title bar takes besides the caption: its
  // icon and its buttons, with the spacing between them.
  static constexpr int32_t TitleBarRoom = 110;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};
