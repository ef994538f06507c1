// The program and its windows.
//
// TApplication is the running program on Qt: it makes the QApplication
// (right to left, as every window of the programs is Persian, with Qt's own
// Persian translations installed so that the standard print, file and
// colour dialogs speak Persian too, and with the programs' style, which
// keeps shortcut underlines off Persian words: ShortcutStyle), creates the
// windows in the order the program asks (the first becomes the main form),
// runs the message loop, and serves the dataset framework as its
// TApplicationServices: an exception that reaches the top of an event is
// shown in a Persian box with the engine's error code (the engine's errors
// keep their English text; the programs' own, UserMessage, are Persian), pending messages are
// processed on request, and questions are asked in message boxes. Terminate
// called while the windows are being created (a create handler that found
// no database) makes Run return at once.
//
// TForm is a window. Its geometry is applied as given, never mirrored: the
// programs' layouts already place things right to left. A form is a
// dialog, tool or borderless window, centred on the screen or put at the
// bottom right of the work area when first shown, and may stay on top. It
// runs modally with ShowModal, which returns the ModalResult that ended it.
// A window with a dialog or tool-window border keeps the size the program
// gives it: the window manager can neither resize nor maximise it, and the
// main form with such a border can still be minimised (the program's own
// minimise and the tray hide it that way). A notice that is never blocked
// takes clicks and keys while any other window of the program runs
// modally.
//
// Message boxes go through MessageBoxHook when one is installed (tests
// answer them without a window).
#pragma once

#include <QMessageBox>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/db/Application.h"
#include "platform/ui/Graphics.h"

class EFieldCharacterError;
class QApplication;
class QEventLoop;
class QTranslator;

enum TBorderStyle : uint8_t { bsSizeable, bsDialog, bsToolWindow, bsNone };
enum TPosition : uint8_t { poDesigned, poScreenCenter, poBottomRight };
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };

class TForm : public QWidget {
 public:
  explicit TForm(QWidget* owner = nullptr);
  ~TForm() override;

  std::u16string Caption() const;
  void SetCaption(const std::u16string& caption);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle style);
  TPosition Position() const { return FPosition; }
  // A new mode places the window again at its next show, so that a window
  // moved aside for one showing comes back where its mode puts it.
  void SetPosition(TPosition position) {
    FPosition = position;
    FPlaced = false;
  }
  bool StayOnTop() const { return FStayOnTop; }
  void SetStayOnTop(bool onTop);
  // A notice the user must be able to dismiss whatever else is open: no
  // modal window of the program (a message box included) blocks it.
  bool NeverBlocked() const { return FNeverBlocked; }
  void SetNeverBlocked(bool neverBlocked) { FNeverBlocked = neverBlocked; }
  TColor Color() const { return FColor; }
  void SetColor(TColor color);
  // Left, top, width and height, exactly as given.
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  void SetClientSize(int32_t width, int32_t height);
  // Only the region stays visible and clickable (a shaped window).
  void SetShape(const QRegion& region) { setMask(region); }

  void Show();
  void Hide() { hide(); }
  // Shows the form modally; returns the result that ended it.
  TModalResult ShowModal();
  bool Modal() const { return FModalLoop != nullptr; }
  TModalResult ModalResult() const { return FModalResult; }
  // A result other than mrNone ends a modal run.
  void SetModalResult(TModalResult result);
  // Asks OnCloseQuery, then OnClose; hides the form unless told otherwise
  // (caFree frees a form nobody else owns).
  void Close();

  std::function<void(TForm&)> OnCreate;
  std::function<void(TForm&)> OnShow;
  std::function<void(TForm&)> OnHide;
  std::function<void(TForm&, bool& canClose)> OnCloseQuery;
  std::function<void(TForm&, TCloseAction& action)> OnClose;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class TApplication;

  void ApplyWindowFlags();
  // Sets the size, and fixes it when the border keeps it.
  void ApplySize(int32_t width, int32_t height);
  void PlaceOnScreen();
  // Makes the window a transient child of the modal window that runs now,
  // which Qt never blocks, and again of the next one when that one hides.
  void FollowModalWindow();

  TBorderStyle FBorderStyle = bsSizeable;
  TPosition FPosition = poDesigned;
  TColor FColor = clBtnFace;
  bool FStayOnTop = false;
  bool FNeverBlocked = false;
  // The application's main form; set when the application adds it.
  bool FMainForm = false;
  bool FPlaced = false;
  // The application frees its forms at exit; closing only hides them.
  bool FOwnedByApplication = false;
  TModalResult FModalResult = mrNone;
  QEventLoop* FModalLoop = nullptr;  // the running modal loop; not owned
  QMetaObject::Connection FModalWatch;  // the followed modal window's hiding
};

// What a message box shows; the hook's answer is the button pressed.
struct TMessageBoxRequest {
  std::u16string Text;
  TMsgDlgType Type = mtInformation;
  TMsgDlgButtons Buttons;
};
using TMessageBoxHook = std::function<TModalResult(const TMessageBoxRequest&)>;

// The icon a message box of the kind shows.
QMessageBox::Icon MessageBoxIcon(TMsgDlgType type);

// The text of the box that reports an error: the message and, when the
// error carries one, the engine's code.
std::u16string ErrorBoxText(const std::u16string& message, std::optional<int32_t> code);

// What was refused when a field of 8-bit text could not keep a character:
// the character and the field, in Persian.
std::u16string CharacterRefusal(const EFieldCharacterError& error);

// What the user is told of an error that carries no engine code: a value
// a field or a conversion could not take, a character a field of 8-bit
// text cannot keep, and a picture that could not be read or written, in
// Persian; any other error's own message.
std::u16string UserMessage(const std::exception& error);

class TApplication : public TApplicationServices {
 public:
  // Makes the QApplication when none exists yet (tests share one).
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Creates a form owned by the application, calls its OnCreate and makes
  // the first one the main form. Creating forms after Terminate does
  // nothing and returns nullptr.
  template <class Form, class... Args>
  Form* CreateForm(Args&&... args) {
    if (FTerminated) return nullptr;
    auto form = std::make_unique<Form>(std::forward<Args>(args)...);
    Form* created = form.get();
    AddForm(std::move(form));
    return created;
  }
  TForm* MainForm() const { return FMainForm; }
  int32_t FormCount() const { return int32_t(FForms.size()); }
  TForm* Forms(int32_t index) const { return FForms.at(size_t(index)).get(); }

  // Shows the main form and runs the message loop until it is closed or
  // hidden, or Terminate; a minimise (which sends a hide event too) goes
  // on. Returns at once when already terminated.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  void Minimize();
  void Restore();
  bool Minimized() const { return FMinimized; }
  std::function<void()> OnMinimize;
  std::function<void()> OnRestore;
  // The path of the running program.
  std::u16string ExeName() const;

  void HandleException(TComponent* sender, const std::exception& error) override;
  void ProcessMessages() override;
  TModalResult MessageDlg(const std::u16string& message, TMsgDlgType type, TMsgDlgButtons buttons) override;

  // Tells the engine's error code of an exception; the program's adapter
  // installs it (this layer knows no engine class).
  std::function<std::optional<int32_t>(const std::exception&)> ErrorCodeOf;
  TMessageBoxHook MessageBoxHook;

 private:
  void AddForm(std::unique_ptr<TForm> form);
  void InstallQtTranslations();

  std::unique_ptr<QApplication> FOwnedApplication;
  // Qt's Persian texts; empty where the translations are not installed.
  std::vector<std::unique_ptr<QTranslator>> FTranslators;
  std::vector<std::unique_ptr<TForm>> FForms;
  TForm* FMainForm = nullptr;
  bool FTerminated = false;
  bool FMinimized = false;
  TApplicationScope FScope;
};
