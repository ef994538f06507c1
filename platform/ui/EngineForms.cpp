/*
 * Builds the engine's two windows from code and turns keys into clicks on their own buttons, so
 * any handler an adapter hangs on those buttons also runs for Escape and Enter. The wait window
 * can take the program's other windows out of use while it shows and give back exactly what it
 * took. The password window widens itself to fit its caption and asks modally.
 */
#include "platform/ui/EngineForms.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <algorithm>

TWaitWindow::TWaitWindow(QWidget* owner)
    : TForm(owner),
      lMessage(new TLabel(this)),
      btnCancel(new TButton(this)),
      pb(new QProgressBar(this)),
      btnBgMode(new TButton(this)),
      ShowTimer(new TTimer(this)) {
  // The window's texts are English, as the engine designed them.
  setLayoutDirection(Qt::LeftToRight);
  SetCaption(u"Please Wait...");
  SetBorderStyle(bsDialog);
  // Without a close button, the window ends only through its buttons or by code.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  SetStayOnTop(true);
  SetPosition(poScreenCenter);
  setCursor(Qt::WaitCursor);
  SetClientSize(312, 118);
  lMessage->SetCaption(u"Wait...");
  lMessage->setAlignment(Qt::AlignCenter);
  lMessage->setWordWrap(true);
  lMessage->setGeometry(8, 8, 296, 40);
  pb->setRange(0, 100);
  pb->setTextVisible(false);
  pb->setGeometry(8, 52, 296, 18);
  btnCancel->SetCaption(u"Abort");
  btnCancel->setDefault(true);
  btnCancel->setGeometry(48, 82, 100, 26);
  btnBgMode->SetCaption(u"Background Mode");
  btnBgMode->setGeometry(164, 82, 120, 26);
  ShowTimer->SetInterval(ShowDelayMilliseconds);
  ShowTimer->SetEnabled(false);
}

void TWaitWindow::keyPressEvent(QKeyEvent* event) {
  // Escape goes to Abort and stops there, so the form does not also act on it.
  if (event->key() == Qt::Key_Escape) {
    btnCancel->Click();
    return;
  }
  TForm::keyPressEvent(event);
}

void TWaitWindow::DisableOtherWindows() {
  // This is taken before any window is disabled, while the focus is still where the user left it.
  FActiveWindow = QApplication::activeWindow();
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window != this && window->isVisible() && window->isEnabled()) {
      window->setEnabled(false);
      FDisabled.emplace_back(window);
    }
}

void TWaitWindow::EnableOtherWindows() {
  // A window destroyed in the meantime reads as null through its QPointer and is skipped.
  for (const QPointer<QWidget>& window : FDisabled)
    if (window) window->setEnabled(true);
  FDisabled.clear();
  if (FActiveWindow) FActiveWindow->activateWindow();
  FActiveWindow = nullptr;
}

TPasswordWindow::TPasswordWindow(QWidget* owner)
    : TForm(owner),
      Label1(new TLabel(this)),
      Pass(new TEdit(this)),
      cbOk(new TButton(this)),
      cbCancel(new TButton(this)),
      lbName(new TLabel(this)) {
  setLayoutDirection(Qt::LeftToRight);
  SetCaption(u"Database authentication");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  constexpr int32_t DesignedWidth = 216;
  // Example: a caption 150 pixels wide needs 150 + 110 = 260, so the window is 260 wide and every
  // row widens by 44.
  const int32_t width =
      std::max(DesignedWidth, QFontMetrics(QApplication::font()).horizontalAdvance(windowTitle()) + TitleBarRoom);
  SetClientSize(width, 118);
  // The design's places, the rows stretched and the buttons kept centred
  // on a wider window.
  const int32_t widening = width - DesignedWidth;
  lbName->setAlignment(Qt::AlignCenter);
  lbName->setGeometry(8, 8, 200 + widening, 20);
  Label1->SetCaption(u"Password:");
  Label1->setGeometry(8, 40, 64, 20);
  Pass->SetPasswordChar(u'*');
  Pass->setGeometry(76, 38, 132 + widening, 22);
  cbOk->SetCaption(u"OK");
  cbOk->setDefault(true);
  // With a widening of 44 the buttons sit at 50 and 135, so the pair is centred at 130, half of
  // 260, just as the designed pair is centred at 108.
  cbOk->setGeometry(28 + widening / 2, 80, 75, 26);
  cbCancel->SetCaption(u"Cancel");
  cbCancel->setGeometry(113 + widening / 2, 80, 75, 26);
  // Setting the modal result ends the ShowModal that Ask runs.
  cbOk->OnClick = [this] { SetModalResult(mrOk); };
  cbCancel->OnClick = [this] { SetModalResult(mrCancel); };
}

void TPasswordWindow::keyPressEvent(QKeyEvent* event) {
  // The edit passes Enter on to its window, as a dialog's edits do.
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: cbOk->Click(); return;
    case Qt::Key_Escape: cbCancel->Click(); return;
    default: TForm::keyPressEvent(event);
  }
}

std::optional<std::u16string> TPasswordWindow::Ask(const std::u16string& databaseName) {
  Pass->clear();
  lbName->SetCaption(databaseName);
  // The focus goes to the edit before the modal run, so typing lands there.
  Pass->setFocus();
  bool ok = ShowModal() == mrOk;
  std::optional<std::u16string> typed;
  if (ok) typed = Pass->Text();
  // The edit is emptied straight away, so the password does not stay in the hidden window. Cancel
  // gives nothing, and OK on an empty edit gives an empty string.
  Pass->clear();
  return typed;
}
